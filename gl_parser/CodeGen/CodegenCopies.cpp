//===- CodegenCopies.cpp - Aggregate copies and special stores
//--------------===//
//
// Copies between block memory and ordinary memory, struct assignments and
// constant matrix stores.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::copyAggregate(llvm::Value *Dest, const TSlType &DestType,
                            bool DestInBlock, llvm::Value *Source,
                            const TSlType &SourceType, bool SourceInBlock) {
  (void)Dest;
  (void)DestType;
  (void)DestInBlock;
  (void)Source;
  (void)SourceType;
  (void)SourceInBlock;
  reportNotGenerated("aggregate copies");
}

void Codegen::splitStructAssignment(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("struct assignments");
  pushOperand(nullptr);
}

void Codegen::storeConstantMatrix(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("constant matrix stores");
  pushOperand(nullptr);
}
