//===- vgpu-llc.cpp - GPU backend driver ----------------------------------===//
//
// Reads a .ll module and runs the simple or the full backend pipeline on it;
// --pass-order lists the passes in running order instead, one class name per
// line followed by its notes (absent, conditional).
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <algorithm>
#include <memory>

using namespace llvm;

static cl::OptionCategory LLCCat("vgpu-llc options");
static cl::opt<std::string> InputFile(cl::Positional, cl::desc("<input .ll>"),
                                      cl::init("-"), cl::cat(LLCCat));
static cl::opt<std::string> Pipeline("pipeline",
                                     cl::desc("simple or full"),
                                     cl::init("simple"), cl::cat(LLCCat));
static cl::opt<bool> PassOrder("pass-order",
                               cl::desc("List the passes in running order"),
                               cl::cat(LLCCat));

int main(int argc, char **argv) {
  cl::HideUnrelatedOptions(LLCCat);
  cl::ParseCommandLineOptions(argc, argv, "GPU backend driver\n");
  if (Pipeline != "simple" && Pipeline != "full") {
    errs() << "vgpu-llc: --pipeline must be simple or full\n";
    return 1;
  }
  initializeVGPUTarget();
  LLVMContext Ctx;
  SMDiagnostic Diag;
  std::unique_ptr<Module> M = parseIRFile(InputFile, Diag, Ctx);
  if (!M) {
    Diag.print("vgpu-llc", errs());
    return 1;
  }
  std::string Err;
  const Target *T = lookupVGPUTarget(M->getTargetTriple(), Err);
  if (!T) {
    errs() << "vgpu-llc: " << Err << "\n";
    return 1;
  }
  std::unique_ptr<TargetMachine> TMBase(T->createTargetMachine(
      M->getTargetTriple(), "", "", TargetOptions(), std::nullopt));
  if (!TMBase) {
    errs() << "vgpu-llc: no target machine for '" << M->getTargetTriple()
           << "'\n";
    return 1;
  }
  auto &TM = static_cast<VGPUTargetMachine &>(*TMBase);
  TM.getCompileFlags().ShaderKind = VGPU::isKind15(*M) ? 15 : 0;

  if (Pipeline == "simple") {
    VGPUCodeGenDriverPass Driver(TM, nullptr, nullptr, 0);
    Driver.buildPassList(VGPU::isKind15(*M), VGPU::isShaderKindInMidSet(*M));
    if (PassOrder) {
      Driver.printPassOrder(outs());
      return 0;
    }
    std::vector<std::string> Absent = Driver.getAbsentPasses();
    if (!Absent.empty()) {
      errs() << "vgpu-llc: " << getAbsentPassesMessage(Absent) << "\n";
      return 1;
    }
    Driver.runOnModule(*M);
    return 0;
  }

  legacy::PassManager PM;
  raw_null_ostream Null;
  buffer_ostream Out(Null);
  bool Failed = TM.addPassesToEmitFile(PM, Out, nullptr,
                                       CodeGenFileType::ObjectFile, true);
  const std::vector<std::string> &Absent = getVGPUFullPipelineAbsent();
  if (PassOrder) {
    for (const std::string &N : getVGPUFullPipelineOrder()) {
      outs() << N;
      if (std::find(Absent.begin(), Absent.end(), N) != Absent.end())
        outs() << "\tabsent";
      outs() << "\n";
    }
    return 0;
  }
  if (!Absent.empty()) {
    errs() << "vgpu-llc: " << getAbsentPassesMessage(Absent) << "\n";
    return 1;
  }
  if (Failed) {
    errs() << "vgpu-llc: the target cannot emit this module\n";
    return 1;
  }
  PM.run(*M);
  return 0;
}
