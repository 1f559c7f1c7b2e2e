//===- CodegenConstants.cpp - Constant nodes and built-in constants ------===//
//
// Constant nodes become LLVM constants (aggregates inside functions through
// private "global_var" globals); the built-in limits and gl_HelperInvocation
// come from the IR generator.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitConstant(TAstConstantNode *Node) {
  (void)Node;
  reportNotGenerated("constant nodes");
  pushOperand(nullptr);
}

llvm::Constant *Codegen::buildConstant(TAstConstantNode *Node,
                                       llvm::Type *&Type) {
  (void)Node;
  Type = nullptr;
  return nullptr;
}

void Codegen::visitBuiltInConstant(uint32_t Code, uint32_t Flag,
                                   int32_t SpecId) {
  (void)Code;
  (void)Flag;
  (void)SpecId;
  reportNotGenerated("built-in constants");
  pushOperand(nullptr);
}
