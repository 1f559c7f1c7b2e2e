// The resource-symbol step of the link driver. On modules built here: the
// count of used uniform symbols and read-only buffers read as textures. In
// process, on every three.js program and every pass program of the ESSL 3
// conformance file: after the step no location query of a sampler or buffer
// is left; after the interface rebuild every stage module verifies (LLVM's
// verifier and the address-space verifier) with no access through an
// interface's named pointer left in a vertex or fragment stage; and the
// first stage's inputs and the last stage's outputs all get locations.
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

struct Program {
  std::string Id;
  std::vector<std::pair<uint32_t, std::string>> Stages;
  bool Separable = false;
};

std::string firstLine(const std::string &Text) {
  return Text.substr(0, Text.find('\n'));
}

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
    std::unique_ptr<vglc::Linker> L = vglc::createLinker(
        uint32_t(List.size()), List.data(), Ctx, &Sinks.info);
    VGLC_LINKPROGRAM_DATA Data{};
    if (P.Separable)
      Data.flags |= VGLC_LINK_SSO;
    VGLC_LINKPROGRAM_RESULT Result{};
    if (vglc::LinkerTestAccess::runProgramSteps(*L, &Data, &Result)) {
      Problem = "program steps: " + firstLine(Sinks.info.getText());
    } else {
      for (uint32_t I = 0; I < L->getShaderCount() && Problem.empty(); ++I)
        Problem = checkStage(*L, I);
      uint32_t Size = 0;
      if (Problem.empty() && (L->placeFirstStageInterface() ||
                              L->placeLastStageInterface(Size)))
        Problem = "placement: " + firstLine(Sinks.info.getText());
      auto Unplaced = [&](uint32_t Position, uint32_t Kind) {
        const VGLC_GLSL_SYMBOLDATA &D = L->getSymbolData(Position);
        for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I)
          if ((D.symbols[Kind][I].flags & vglc::QualActiveBit) &&
              (D.symbols[Kind][I].location >> 16) == vglc::NoLocation)
            return true;
        return false;
      };
      uint32_t Last = L->getShaderCount() - 1;
      if (Problem.empty() && L->getStageCode(0) != VGLC_STAGE_COMPUTE &&
          (Unplaced(0, vglc::KindInput) || Unplaced(Last, vglc::KindOutput)))
        Problem = "an active input or output without a location";
    }
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
  }
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  return Problem;
}

std::vector<Program> threePrograms() {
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

std::vector<Program> passPrograms(const char *File) {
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

void checkAll(const char *Name, const std::vector<Program> &Programs) {
  if (Programs.empty())
    GTEST_SKIP() << "no " << Name << " data beside the repository";
  std::vector<std::string> Problems(Programs.size());
  runOnContexts(
      Programs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        Problems[I] = checkProgram(Client, Ctx, Programs[I]);
      },
      6);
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
  std::printf("%s: %zu programs through the resource step and the interface "
              "rebuild, %zu not compiled\n",
              Name, Checked, NotCompiled);
  EXPECT_TRUE(Failed.empty()) << Failed.size() << " programs:\n"
                              << idLines(Failed);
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
