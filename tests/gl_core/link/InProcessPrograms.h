//===- InProcessPrograms.h - Corpus programs for in-process links -*- C++ -*-===//
//
// The three.js programs (one per vertex/fragment pair of the bench corpus)
// and the programs of a conformance file's pass cases, as stage texts to
// compile and link in process. Both lists are empty without the data.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_INPROCESSPROGRAMS_H
#define VGLC_TESTS_INPROCESSPROGRAMS_H

#include "ConformanceCases.h"
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "ParallelContexts.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "gl_core/Context.h"
#include "gl_core/ContextLinkRequest.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vglc_test {

struct Program {
  std::string Id;
  std::vector<std::pair<uint32_t, std::string>> Stages;
  bool Separable = false;
};

inline std::string firstLine(const std::string &Text) {
  return Text.substr(0, Text.find('\n'));
}

inline std::vector<Program> threePrograms() {
  std::map<std::string, Program> ByName;
  for (const ApplicationShader &S : threeShaders()) {
    std::string Base = S.name.substr(0, S.name.rfind('.'));
    Program &P = ByName[Base];
    P.Id = "three/" + Base;
    P.Stages.push_back({S.stage, readTextFile(S.path)});
  }
  std::vector<Program> Out;
  for (auto &[Name, P] : ByName) {
    std::sort(P.Stages.begin(), P.Stages.end(),
              [](const auto &A, const auto &B) { return A.first < B.first; });
    Out.push_back(std::move(P));
  }
  return Out;
}

inline std::vector<Program> passPrograms(const char *File) {
  std::vector<Program> Out;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Out;
  for (const ConformanceCase &C : loadConformanceCases(Dir + "/" + File)) {
    if (C.expect != "pass")
      continue;
    for (size_t I = 0; I < C.programs.size(); ++I) {
      Program P;
      P.Id = C.id + "#" + std::to_string(I);
      P.Separable = C.separable;
      for (const auto &[Name, Texts] : C.programs[I].stages)
        for (const std::string &Text : Texts)
          P.Stages.push_back({interfaceStage(Name), Text});
      Out.push_back(std::move(P));
    }
  }
  return Out;
}

// Compiles P's stages on Ctx and runs the link driver through its program
// steps in process; Check then looks at the linker (its info sink's text at
// hand). Returns "not compiled", "program steps: <first line>", or what
// Check returns.
template <typename CheckFn>
std::string linkProgramSteps(TestClient &Client, void *Handle, const Program &P,
                             CheckFn Check) {
  auto *Ctx = static_cast<vglc::Context *>(Handle);
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  std::string Problem;
  for (const auto &[Stage, Text] : P.Stages) {
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options.allVGLCOptions[0] = StrictConversions;
    Request.source = Text.c_str();
    Request.sourceSize = uint32_t(Text.size() + 1);
    VGLC_COMPILETOIR_RESULT R{};
    unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &R);
    Results.push_back(R);
    if (Code != 0 || !R.irShader) {
      Problem = "not compiled";
      break;
    }
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.irShader = R.irShader;
    Shaders.push_back(S);
  }
  if (Problem.empty()) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    vgpu::setTargetTriple(*Ctx->getLLVMContext(), Ctx->getTargetTriple(false));
    TInfoSinkPair Sinks;
    vgpu::SlotScope SinkSlot(*Ctx->getLLVMContext(), vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Sinks));
    VGLC_LINKPROGRAM_DATA Data{};
    if (P.Separable)
      Data.flags |= VGLC_LINK_SSO;
    std::unique_ptr<vglc::Linker> L =
        vglc::createLinker(std::make_unique<vglc::ContextLinkRequest>(
            *Ctx, uint32_t(List.size()), List.data(), &Data, &Sinks.info));
    VGLC_LINKPROGRAM_RESULT Result{};
    if (vglc::LinkerTestAccess::runProgramSteps(*L, &Data, &Result))
      Problem = "program steps: " + firstLine(Sinks.info.getText());
    else
      Problem = Check(*L, Sinks.info);
    L.reset();
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
  }
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return Problem;
}

// Runs Check (TestClient &, void *context, const Program &) -> problem on
// every program on parallel contexts and fails the test with the programs
// that have a problem; "not compiled" is counted apart. Skips without data.
// The contexts are of chip ChipId and family code Family.
template <typename CheckFn>
void checkCorpus(const char *Name, const std::vector<Program> &Programs,
                 const char *Passed, CheckFn Check,
                 uint32_t ChipId = 0x05050100, int32_t Family = 2) {
  if (Programs.empty())
    GTEST_SKIP() << "no " << Name << " data beside the repository";
  std::vector<std::string> Problems(Programs.size());
  runOnContexts(
      Programs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        Problems[I] = Check(Client, Ctx, Programs[I]);
      },
      6, ChipId, Family);
  std::vector<std::string> Failed;
  size_t Checked = 0, NotCompiled = 0;
  for (size_t I = 0; I < Programs.size(); ++I) {
    if (Problems[I] == "not compiled")
      ++NotCompiled;
    else if (!Problems[I].empty())
      Failed.push_back(Programs[I].Id + ": " + Problems[I]);
    else
      ++Checked;
  }
  std::printf("%s: %zu programs %s, %zu not compiled\n", Name, Checked, Passed,
              NotCompiled);
  EXPECT_TRUE(Failed.empty()) << Failed.size() << " programs:\n"
                              << idLines(Failed);
}

// The first instruction operand or global left in a named address space,
// as text; empty when the module has none.
inline std::string namedSpaceLeft(const llvm::Module &M) {
  auto Named = [](const llvm::Type *T) {
    return T->isPointerTy() &&
           vgpu::contract::isNamedAddrSpace(T->getPointerAddressSpace());
  };
  for (const llvm::GlobalVariable &G : M.globals())
    if (Named(G.getType()))
      return "global " + G.getName().str();
  for (const llvm::Function &F : M)
    for (const llvm::Instruction &I : llvm::instructions(F))
      for (const llvm::Value *Op : I.operands())
        if (Named(Op->getType())) {
          std::string S;
          llvm::raw_string_ostream OS(S);
          I.print(OS);
          return "in " + F.getName().str() + ":" + OS.str();
        }
  return "";
}

} // namespace vglc_test

#endif // VGLC_TESTS_INPROCESSPROGRAMS_H
