//===- CodegenSymbolRecords.cpp - Uniform and block symbol records -------===//
//
// The records of declared variables, of the leaf members of uniform and
// buffer blocks, of constant-index array elements, and access path names.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/SymbolManager.h"

void Codegen::declareListedVariables() {}

Symbol *Codegen::flattenBlockMembers(const TSlType &Type,
                                     const std::string &Name,
                                     const std::string &InstanceName,
                                     uint32_t ByteOffset, Symbol *Block,
                                     uint32_t &MemberCounter,
                                     uint32_t &OpaqueSlots) {
  (void)Type;
  (void)Name;
  (void)InstanceName;
  (void)ByteOffset;
  (void)Block;
  (void)MemberCounter;
  (void)OpaqueSlots;
  return nullptr;
}

Symbol *Codegen::makeBlockMemberSymbol(const TSlType &Type,
                                       const std::string &Name,
                                       const std::string &InstanceName,
                                       uint32_t ByteOffset, Symbol *Block,
                                       uint32_t &MemberCounter,
                                       uint32_t &OpaqueSlots) {
  (void)Type;
  (void)Name;
  (void)InstanceName;
  (void)ByteOffset;
  (void)Block;
  (void)MemberCounter;
  (void)OpaqueSlots;
  return nullptr;
}

IROperand *Codegen::getUniformArrayElement(IROperand *Base, uint32_t Index,
                                           TAstNode *BaseNode,
                                           TAstNode *IndexNode) {
  (void)Base;
  (void)Index;
  (void)BaseNode;
  (void)IndexNode;
  reportNotGenerated("uniform array elements");
  return nullptr;
}

void Codegen::indexUniformBlockArray(TAstBinaryNode *Node) {
  (void)Node;
  reportNotGenerated("uniform block arrays");
  pushOperand(nullptr);
}

bool Codegen::getAccessPathName(TAstNode *Node, std::string &Name) {
  (void)Node;
  (void)Name;
  return false;
}

std::vector<Symbol *> &Codegen::getSymbolList(uint32_t Category) {
  return Symbols->getSymbolList(Category);
}

bool Codegen::isPlainToAggregateIndex(const TSlType &BaseType,
                                      const TSlType &ElementType) {
  (void)BaseType;
  (void)ElementType;
  return true;
}
