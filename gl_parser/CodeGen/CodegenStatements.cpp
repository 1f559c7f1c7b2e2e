//===- CodegenStatements.cpp - Statements and control flow
//------------------===//
//
// Sequences, selections, switches, loops and branches.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::visitSequence(TAstAggregateNode *Node) {
  (void)Node;
  reportNotGenerated("sequences");
}

void Codegen::visitSelection(TAstSelectionNode *Node) {
  (void)Node;
  reportNotGenerated("selection nodes");
}

void Codegen::emitIfElse(TAstSelectionNode *Node) {
  (void)Node;
  reportNotGenerated("if statements");
}

void Codegen::emitSwitch(TAstSelectionNode *Node) {
  (void)Node;
  reportNotGenerated("switch statements");
}

void Codegen::emitSwitchBody(TAstNode *Body, llvm::SwitchInst *Switch) {
  (void)Body;
  (void)Switch;
  reportNotGenerated("switch bodies");
}

void Codegen::visitLoop(TAstLoopNode *Node) {
  (void)Node;
  reportNotGenerated("loop nodes");
}

void Codegen::visitBranch(TAstBranchNode *Node) {
  (void)Node;
  reportNotGenerated("branch nodes");
}

TAstBranchNode *Codegen::findJump(TAstNode *Node, bool FirstOnly) {
  (void)Node;
  (void)FirstOnly;
  return nullptr;
}
