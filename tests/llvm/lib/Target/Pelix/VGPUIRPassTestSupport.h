//===- VGPUIRPassTestSupport.h - IR fixtures for the backend's IR passes -===//
//
// A module parsed from IR text with the GPU triple and a shader kind, a target
// machine for it, and FileCheck-like checks on the printed result: each entry
// of a check list must appear after the previous one; an entry that starts
// with "NOT:" must appear nowhere.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUIRPASSTESTSUPPORT_H
#define VGLC_TESTS_VGPUIRPASSTESTSUPPORT_H

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUIRPasses.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vglc_test {

struct IRPassFixture {
  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;

  explicit IRPassFixture(const char *Triple = "mk4kv1-unknown-unknown") {
    llvm::initializeVGPUTarget();
    std::string Err;
    const llvm::Target *T = llvm::lookupVGPUTarget(Triple, Err);
    EXPECT_TRUE(T) << Err;
    TM.reset(static_cast<llvm::VGPUTargetMachine *>(T->createTargetMachine(
        Triple, "", "", llvm::TargetOptions(), std::nullopt)));
    vgpu::setTargetTriple(Ctx, Triple);
  }

  // Body holds globals, declarations and functions; the shader-kind global
  // names language Lang and kind Kind.
  bool parse(const std::string &Body, unsigned Kind = 15, unsigned Lang = 1) {
    std::string Text = "@__vorx_gShaderLang = constant <4 x i32> <i32 " +
                       std::to_string(Lang) + ", i32 " + std::to_string(Kind) +
                       ", i32 0, i32 0>\n" + Body;
    llvm::SMDiagnostic Diag;
    M = llvm::parseAssemblyString(Text, Diag, Ctx);
    EXPECT_TRUE(M) << Diag.getLineNo() << ": " << Diag.getMessage().str();
    if (!M)
      return false;
    M->setDataLayout(TM->createDataLayout());
    vgpu::attachIntrinsicAttributes(*M);
    return true;
  }

  // Runs selection preparation on every defined function; true on a change.
  bool prepare() {
    std::unique_ptr<llvm::FunctionPass> P(
        llvm::createVGPUISelPreparePass(TM.get(), false));
    bool Changed = false;
    for (llvm::Function &F : *M)
      if (!F.isDeclaration())
        Changed |= P->runOnFunction(F);
    return Changed;
  }

  std::string text() const {
    std::string S;
    llvm::raw_string_ostream OS(S);
    M->print(OS, nullptr);
    return S;
  }

  bool verified() const {
    std::string S;
    llvm::raw_string_ostream OS(S);
    bool Broken = llvm::verifyModule(*M, &OS);
    EXPECT_FALSE(Broken) << OS.str();
    return !Broken;
  }
};

// Sets a boolean LLVM option for the scope.
struct ScopedOption {
  llvm::cl::opt<bool> &O;
  bool Saved;
  ScopedOption(llvm::cl::opt<bool> &Opt, bool V) : O(Opt), Saved(Opt) { O = V; }
  ~ScopedOption() { O = Saved; }
};

// One row of a pass's fixture table: the module, the checks on the result
// and whether the pass reports a change.
struct IRPassCase {
  const char *Name;
  const char *IR;
  std::vector<std::string> Checks;
  bool Changes;
};

// Checks Lines against Text in order (see above); the failure shows Text.
inline void expectChecks(const std::string &Text,
                         const std::vector<std::string> &Lines,
                         const std::string &Label) {
  size_t Pos = 0;
  for (const std::string &L : Lines) {
    if (L.rfind("NOT:", 0) == 0) {
      EXPECT_EQ(Text.find(L.substr(4)), std::string::npos)
          << Label << ": found '" << L.substr(4) << "' in\n" << Text;
      continue;
    }
    size_t At = Text.find(L, Pos);
    EXPECT_NE(At, std::string::npos)
        << Label << ": no '" << L << "' after offset " << Pos << " in\n"
        << Text;
    if (At == std::string::npos)
      return;
    Pos = At + L.size();
  }
}

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUIRPASSTESTSUPPORT_H
