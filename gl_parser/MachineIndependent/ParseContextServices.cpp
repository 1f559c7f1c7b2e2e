//===- ParseContextServices.cpp - Semantic services not built yet ---------===//
//
// The semantic actions of the parse context whose checks are not built yet.
// Each one ends the request through the fatal-error trap, so that a shader
// that reaches one never compiles as if the check had passed. Each moves to
// its own file when it is built.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"

#include <string>

#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"

[[noreturn]] static void notBuiltYet(const char *Service) {
  std::string Message(Service);
  Message += " is not built yet";
  LLVMAssert(Message.c_str(), VGLC_PARSE_HELPER_PATH, __LINE__);
}

TAstTypedNode *TParseContext::handleVariable(TSlSymbol *Symbol,
                                             llvm::StringRef Identifier,
                                             uint32_t Location) {
  notBuiltYet("TParseContext::handleVariable");
}

TAstTypedNode *TParseContext::foldBuiltInConstant(TSlVariable *Variable,
                                                  uint32_t Location) {
  notBuiltYet("TParseContext::foldBuiltInConstant");
}

TAstTypedNode *TParseContext::handleIndexExpression(TAstTypedNode *Base,
                                                    TAstTypedNode *Index,
                                                    uint32_t Location) {
  notBuiltYet("TParseContext::handleIndexExpression");
}

void TParseContext::recordFragmentInoutIndex(TAstTypedNode *IndexNode) {
  notBuiltYet("TParseContext::recordFragmentInoutIndex");
}

void TParseContext::collectFragmentInoutReads(TSlVariable *Variable,
                                              uint32_t &ElementMask,
                                              uint32_t &ElementCount) {
  notBuiltYet("TParseContext::collectFragmentInoutReads");
}

TAstTypedNode *TParseContext::handleFunctionCall(TSlFunction *Call,
                                                 TAstNode *Arguments,
                                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleFunctionCall");
}

void TParseContext::addCallGraphEdge(TCallGraph &Graph, TSlFunction *Caller,
                                     TSlFunction *Callee) {
  notBuiltYet("TParseContext::addCallGraphEdge");
}

TAstAggregateNode *TParseContext::flattenOpaqueStructArguments(
    TAstAggregateNode *Arguments, uint32_t Location, TSlFunction *Call) {
  notBuiltYet("TParseContext::flattenOpaqueStructArguments");
}

void TParseContext::checkImageCall(int32_t Op, const TSlType &ImageType,
                                   uint32_t Location) {
  notBuiltYet("TParseContext::checkImageCall");
}

TSlFunction *TParseContext::handleFunctionHeader(const TTypeSpec &ReturnSpec,
                                                 llvm::StringRef Name,
                                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleFunctionHeader");
}

void TParseContext::checkOverloadConsistency(TSlFunction *Function,
                                             uint32_t Location) {
  notBuiltYet("TParseContext::checkOverloadConsistency");
}

void TParseContext::handleFunctionDefinition(TSlFunction *Function,
                                             TAstAggregateNode *&OutParameters,
                                             uint32_t Location) {
  notBuiltYet("TParseContext::handleFunctionDefinition");
}

TAstAggregateNode *
TParseContext::handleFunctionEnd(TSlFunction *Function,
                                 TAstAggregateNode *Parameters, TAstNode *Body,
                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleFunctionEnd");
}

bool TParseContext::isCurrentFunctionMain() const {
  notBuiltYet("TParseContext::isCurrentFunctionMain");
}

bool TParseContext::containsOpaqueMember(const TSlType &Type) {
  notBuiltYet("TParseContext::containsOpaqueMember");
}

TAstAggregateNode *TParseContext::flattenOpaqueStructParameter(
    TAstAggregateNode *Parameters, llvm::StringRef Name, const TSlType &Type,
    uint32_t Location, TSlFunction *Function) {
  notBuiltYet("TParseContext::flattenOpaqueStructParameter");
}

bool TParseContext::checkCallGraph(TCallGraph &Graph, bool &UndefinedCallee) {
  notBuiltYet("TParseContext::checkCallGraph");
}






































void TParseContext::handleQualifierRedeclaration(TTypeSpec &Record,
                                                 TSlSymbol *Symbol,
                                                 llvm::StringRef Name,
                                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleQualifierRedeclaration");
}










