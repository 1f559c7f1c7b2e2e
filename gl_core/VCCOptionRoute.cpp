//===- VCCOptionRoute.cpp - LLVM option strings of the second door ---------===//
//
// The second entry point's LLVMOptionStrings go through the same parser as
// VGLCParseLLVMCompileOption, under the process-wide option lock.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMOptionParser.h"
#include "gl_core/VCCOptionRoute.h"

#include "llvm/lib/VCC/OptionProcessor/OptionProcessor.h"

namespace {

std::vector<std::string> parseUnderOptionLock(int Argc, char **Argv) {
  vglc::OptionLockScope Lock(vglc::OptionLockScope::Exclusive);
  return vglc::parseLLVMCompileOptions(Argc, Argv);
}

struct RegisterRoute {
  RegisterRoute() { vglc::installVCCOptionRoute(); }
} TheRoute;

} // namespace

void vglc::installVCCOptionRoute() {
  vcc::setLLVMOptionParser(parseUnderOptionLock);
}
