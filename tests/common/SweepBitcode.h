//===- SweepBitcode.h - The exported module of a sweep job ------*- C++ -*-===//
//
// Compiles a sweep job through the interface and takes the module out of
// its IR shader; reads that module back with a GPU target machine for it.
// For the backend's corpus tests.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SWEEPBITCODE_H
#define VGLC_TESTS_SWEEPBITCODE_H

#include "IRShaderBitcode.h"
#include "InterfaceSweep.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetOptions.h"

#include <functional>
#include <memory>
#include <string>

namespace vglc_test {

// The bitcode of J's exported module, or "" with Problem set.
inline std::string compileSweepJobToBitcode(TestClient &Client, void *Ctx,
                                            const SweepJob &J,
                                            std::string &Problem) {
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = compileSweepJob(Ctx, J, Result);
  std::string Bitcode;
  if (Code != 0 || !Result.irShader) {
    const char *Log = VGLCInfoLogText(Result.infoLog);
    std::string Text = Log ? Log : "";
    Problem = "no module (code " + std::to_string(Code) +
              "): " + Text.substr(0, Text.find('\n'));
  } else if (!vglc_tools::findBitcodeSection(Result.irShader->binary,
                                             Result.irShader->binarySize,
                                             Bitcode)) {
    Problem = "the IR shader holds no module";
  }
  releaseCompileResult(Client, Result);
  return Bitcode;
}

// A module read from bitcode into Ctx, with the target machine of its triple.
struct SweepModule {
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;
};

// False with Problem set when the bitcode or its triple is unusable.
inline bool loadSweepModule(const std::string &Bitcode, llvm::LLVMContext &Ctx,
                            SweepModule &Out, std::string &Problem) {
  llvm::Expected<std::unique_ptr<llvm::Module>> M =
      llvm::parseBitcodeFile(llvm::MemoryBufferRef(Bitcode, "module"), Ctx);
  if (!M) {
    Problem = "unreadable bitcode: " + llvm::toString(M.takeError());
    return false;
  }
  Out.M = std::move(*M);
  vgpu::setTargetTriple(Ctx, Out.M->getTargetTriple());
  std::string Err;
  const llvm::Target *T = llvm::lookupVGPUTarget(Out.M->getTargetTriple(), Err);
  if (!T) {
    Problem = "no target: " + Err;
    return false;
  }
  Out.TM.reset(static_cast<llvm::VGPUTargetMachine *>(T->createTargetMachine(
      Out.M->getTargetTriple(), "", "", llvm::TargetOptions(), std::nullopt)));
  return true;
}

// The simple pipeline on a loaded module (shader kind 15 where the module
// says so), cut where the stop options say: the printed MIR, or "" with
// Problem set. Inspect, when given, sees the driver (and through it the
// machine functions) before it goes, and may set Problem.
inline std::string runSimplePipelineCut(
    SweepModule &Loaded, std::string &Problem,
    const std::function<void(llvm::VGPUCodeGenDriverPass &)> &Inspect = {}) {
  llvm::Module &M = *Loaded.M;
  llvm::VGPUTargetMachine &TM = *Loaded.TM;
  TM.getCompileFlags().ShaderKind = llvm::VGPU::isKind15(M) ? 15 : 0;
  std::string MIR;
  llvm::raw_string_ostream OS(MIR);
  llvm::VGPUCodeGenDriverPass Driver(TM, nullptr, nullptr, 0);
  Driver.setCutOutput(&OS);
  try {
    Driver.runOnModule(M);
  } catch (const vgpu::FatalError &E) {
    Problem = std::string("fatal error: ") + E.what();
    return "";
  }
  if (!Driver.getFailure().empty()) {
    Problem = Driver.getFailure();
    return "";
  }
  if (Inspect)
    Inspect(Driver);
  return Problem.empty() ? MIR : "";
}

} // namespace vglc_test

#endif // VGLC_TESTS_SWEEPBITCODE_H
