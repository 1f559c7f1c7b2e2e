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






































void TParseContext::handleQualifierRedeclaration(TTypeSpec &Record,
                                                 TSlSymbol *Symbol,
                                                 llvm::StringRef Name,
                                                 uint32_t Location) {
  notBuiltYet("TParseContext::handleQualifierRedeclaration");
}










