//===- CodegenAggregates.cpp - Aggregate operators
//--------------------------===//
//
// Aggregate nodes: calls, built-ins and matrix and struct constructors.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitAggregate(TAstAggregateNode *Node, uint32_t Direct) {
  (void)Node;
  (void)Direct;
  reportNotGenerated("aggregate nodes");
  pushOperand(nullptr);
}

void Codegen::emitMatrixConstructor(TAstAggregateNode *Node,
                                    TAstAggregateNode::TNodeList &Arguments) {
  (void)Node;
  (void)Arguments;
  reportNotGenerated("matrix constructors");
  pushOperand(nullptr);
}

void Codegen::emitStructConstructor(TAstAggregateNode *Node,
                                    TAstAggregateNode::TNodeList &Arguments) {
  (void)Node;
  (void)Arguments;
  reportNotGenerated("struct constructors");
  pushOperand(nullptr);
}

void Codegen::emitInterpolateAt(TAstAggregateNode *Node, uint32_t Op) {
  (void)Node;
  (void)Op;
  reportNotGenerated("interpolation built-ins");
  pushOperand(nullptr);
}

void Codegen::emitArrayLength(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("array lengths");
  pushOperand(nullptr);
}

TAstBinaryNode *Codegen::flattenArrayIndex(TAstBinaryNode *Node) {
  return Node;
}
