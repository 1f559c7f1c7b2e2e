//===- CodegenSymbols.cpp - Variable declarations and references ---------===//
//
// The symbol visit: on the first reference to a front-end symbol it makes
// the variable's Symbol and storage by the symbol's qualifier; every
// reference pushes the variable's one operand.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/LLVMIRGen.h"

void Codegen::visitSymbol(TAstSymbolNode *Node, uint32_t Flag) {
  (void)Flag;
  (void)Node;
  reportNotGenerated("symbol nodes");
  pushOperand(nullptr);
}

void Codegen::recordInterfaceMembers(Symbol *Sym, const TSlType &Type,
                                     uint32_t Qualifier) {
  (void)Sym;
  (void)Type;
  (void)Qualifier;
}

Symbol *Codegen::createMemberSymbol(const TSlType &MemberType, uint32_t Index,
                                    uint32_t Category, int32_t Location) {
  (void)MemberType;
  (void)Index;
  (void)Category;
  (void)Location;
  return nullptr;
}

void Codegen::makeNodeSymbolType(SymbolType &Out, const TAstTypedNode *Node) {
  IRGenerator->makeSymbolType(Out, Node->getType());
}
