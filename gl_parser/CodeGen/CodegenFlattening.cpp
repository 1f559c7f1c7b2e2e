//===- CodegenFlattening.cpp - Interface block flattening
//-------------------===//
//
// Flattened interface-block members and opaque access chains.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

bool Codegen::flattenBlockMemberAccess(TAstBinaryNode *Node) {
  (void)Node;
  return false;
}

void Codegen::replaceWithFlattenedMember(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("flattened members");
  pushOperand(nullptr);
}

void Codegen::declareStructMemberSymbols(Symbol *Parent,
                                         const TSlType &MemberType,
                                         uint32_t Member,
                                         std::vector<Symbol *> &List,
                                         int32_t &Location) {
  (void)Parent;
  (void)MemberType;
  (void)Member;
  (void)List;
  (void)Location;
  reportNotGenerated("struct member records");
}

TAstBinaryNode *Codegen::flattenOpaqueAccess(TAstBinaryNode *Node,
                                             std::string &Path) {
  (void)Node;
  (void)Path;
  reportNotGenerated("opaque access chains");
  return nullptr;
}

bool Codegen::isTrackedSymbolAccess(const TAstNode *Node) const {
  (void)Node;
  return false;
}

bool Codegen::isOpaqueArrayOfArraysElement(const TAstNode *Node) const {
  (void)Node;
  return false;
}

bool Codegen::isInterfaceVariableAccess(const TAstNode *Node) const {
  (void)Node;
  return false;
}
