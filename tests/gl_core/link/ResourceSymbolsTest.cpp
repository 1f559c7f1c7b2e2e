// The resource-symbol step of the link driver. On modules built here: the
// count of used uniform symbols and read-only buffers read as textures. In
// process, on every three.js program and every pass program of the ESSL 3
// conformance file: after the step no location query of a sampler or buffer
// is left; after the interface rebuild every stage module verifies (LLVM's
// verifier and the address-space verifier) with no access through an
// interface's named pointer left in a vertex or fragment stage; and the
// first stage's inputs and the last stage's outputs all get locations.
#include "InProcessPrograms.h"
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "StageModuleFixture.h"

#include "ConformanceCases.h"
#include "InterfaceSweep.h"
#include "ParallelContexts.h"

#include "gl_core/link/Linker.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <cstdio>
#include <set>

using namespace vglc_test;
using namespace llvm;

namespace {

TEST(ResourceSymbols, CountsUsedUniformSymbols) {
  StageModule S;
  S.parse("@a = external global float\n@b = external global float\n"
          "@c = external global float\n"
          "define float @main() {\n  %x = load float, ptr @a\n"
          "  %y = load float, ptr @c\n  %z = fadd float %x, %y\n"
          "  ret float %z\n}\n"
          "!vgpu.symbols.const = !{!0, !1, !2}\n"
          "!0 = !{ptr @a, i32 14, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n"
          "!1 = !{ptr @b, i32 14, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n"
          "!2 = !{ptr @c, i32 1, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n",
          VGLC_STAGE_FRAGMENT);
  // Used and of kind 14: @a only.
  EXPECT_EQ(vglc::Linker::countUsedConstSymbolsOfKind14(*S.M), 1u);
}

//===----------------------------------------------------------------------===//
// Programs in process
//===----------------------------------------------------------------------===//

// Names of the records of Kind in D.
std::set<std::string> recordNames(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  std::set<std::string> Names;
  for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I)
    if (D.symbols[Kind][I].name)
      Names.insert(D.symbols[Kind][I].name);
  return Names;
}

std::string checkStage(vglc::Linker &L, uint32_t I) {
  Module *M = L.getModule(I);
  if (!M)
    return "no module";
  const VGLC_GLSL_SYMBOLDATA &D = L.getSymbolData(I);
  std::set<std::string> Resources = recordNames(D, vglc::KindSampler);
  for (const std::string &N : recordNames(D, vglc::KindBufferBlock))
    Resources.insert(N);
  for (Function &F : *M)
    for (Instruction &Inst : instructions(F))
      if (auto *CI = dyn_cast<CallInst>(&Inst))
        if (CI->getCalledFunction() &&
            CI->getCalledFunction()->getName().starts_with(
                "llvm.vgpu.get.sym.loc.by.enum") &&
            CI->arg_size() &&
            Resources.count(CI->getArgOperand(0)->getName().str()))
          return "query left on " + CI->getArgOperand(0)->getName().str();
  LLVMModuleUpdater &U = vglc::LinkerTestAccess::updater(L, I);
  U.rebuildInterfaceSymbols();
  std::string Report;
  raw_string_ostream OS(Report);
  if (verifyModule(*M, &OS) || vgpu::verifyGPUAddressSpaces(*M, &OS))
    return "broken module: " + firstLine(OS.str());
  uint32_t Stage = L.getStageCode(I);
  if (Stage != VGLC_STAGE_VERTEX && Stage != VGLC_STAGE_FRAGMENT)
    return "";
  std::set<const Value *> Interface;
  for (const char *List : {vgpu::contract::SymbolsInput, vgpu::contract::SymbolsOutput})
    if (NamedMDNode *N = M->getNamedMetadata(List))
      for (MDNode *Node : N->operands()) {
        vgpu::VGPUSymbolInfo Info;
        vgpu::decodeSymbolInfo(Node, Info);
        if (Info.value)
          Interface.insert(Info.value);
      }
  for (Function &F : *M)
    for (Instruction &Inst : instructions(F)) {
      Value *P = nullptr;
      if (auto *Ld = dyn_cast<LoadInst>(&Inst))
        P = Ld->getPointerOperand();
      else if (auto *St = dyn_cast<StoreInst>(&Inst))
        P = St->getPointerOperand();
      if (!P || !vgpu::contract::isNamedAddrSpace(P->getType()->getPointerAddressSpace()))
        continue;
      GlobalVariable *Base =
          vgpu::getNamedAddrSpaceBase(*M, P->getType()->getPointerAddressSpace());
      // Accesses whose base entry lost its global (the compile leaves a few)
      // are not the interface's.
      if (Base && Interface.count(Base)) {
        std::string Text;
        raw_string_ostream IS(Text);
        Inst.print(IS);
        return "access through an interface named pointer left (" +
               Base->getName().str() +
               "):" + IS.str();
      }
    }
  return "";
}

std::string checkProgram(TestClient &Client, void *Handle, const Program &P) {
  return linkProgramSteps(Client, Handle, P, [](vglc::Linker &L,
                                                TInfoSink &Sink) {
    std::string Problem;
    for (uint32_t I = 0; I < L.getShaderCount() && Problem.empty(); ++I)
      Problem = checkStage(L, I);
    uint32_t Size = 0;
    if (Problem.empty() &&
        (L.placeFirstStageInterface() || L.placeLastStageInterface(Size)))
      Problem = "placement: " + firstLine(Sink.getText());
    auto Unplaced = [&](uint32_t Position, uint32_t Kind) {
      const VGLC_GLSL_SYMBOLDATA &D = L.getSymbolData(Position);
      for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I)
        if ((D.symbols[Kind][I].flags & vglc::QualActiveBit) &&
            (D.symbols[Kind][I].location >> 16) == vglc::NoLocation)
          return true;
      return false;
    };
    uint32_t Last = L.getShaderCount() - 1;
    if (Problem.empty() && L.getStageCode(0) != VGLC_STAGE_COMPUTE &&
        (Unplaced(0, vglc::KindInput) || Unplaced(Last, vglc::KindOutput)))
      Problem = "an active input or output without a location";
    return Problem;
  });
}

void checkAll(const char *Name, const std::vector<Program> &Programs) {
  checkCorpus(Name, Programs,
              "through the resource step and the interface rebuild",
              checkProgram);
}

TEST(ResourceSymbols, ThreeProgramsInProcess) {
  std::vector<Program> P = threePrograms();
  checkAll("three", P);
  if (!P.empty()) {
    EXPECT_EQ(P.size(), 146u);
  }
}

TEST(ResourceSymbols, Gles3PassProgramsInProcess) {
  checkAll("gles3.jsonl", passPrograms("gles3.jsonl"));
}

} // namespace
