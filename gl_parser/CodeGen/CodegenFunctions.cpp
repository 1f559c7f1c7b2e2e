//===- CodegenFunctions.cpp - Functions, parameters and calls
//---------------===//
//
// Function signatures, definitions, parameters and calls.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

llvm::Type *Codegen::convertType(const TSlType &Type) {
  (void)Type;
  reportNotGenerated("type conversion");
  return nullptr;
}

void Codegen::buildFunctionSignature(const TSlType &ReturnType,
                                     const std::vector<const TSlType *> &Params,
                                     llvm::Type *&IRReturnType,
                                     std::vector<llvm::Type *> &IRParams) {
  (void)ReturnType;
  (void)Params;
  (void)IRReturnType;
  (void)IRParams;
  reportNotGenerated("function signatures");
}

void Codegen::visitFunctionDefinition(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("function definitions");
}

void Codegen::visitParameters(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("parameters");
}

void Codegen::visitFunctionCall(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("function calls");
  pushOperand(nullptr);
}

IROperand *Codegen::createSamplerArgumentVariable(const TSlType &Type) {
  (void)Type;
  reportNotGenerated("sampler arguments");
  return nullptr;
}
