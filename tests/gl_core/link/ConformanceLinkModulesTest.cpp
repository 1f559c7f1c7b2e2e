// The stage-module link in process on every three.js program and every
// program of the conformance pass cases: after the pair loop and the
// lowering every stage module verifies, every fragment input sits where its
// vertex output sits, and an output no stage reads has left the vertex
// stage.
#include "InProcessPrograms.h"
#include "ParallelContexts.h"

#include "gl_core/link/LinkUtils.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"

#include <cstdio>
#include <map>

using namespace vglc_test;
using namespace llvm;

namespace {


// The slot field of each user interface node of List, by global name.
std::map<std::string, uint64_t> slotsByName(const Module &M, const char *List,
                                            uint32_t Kind) {
  std::map<std::string, uint64_t> Out;
  if (NamedMDNode *N = M.getNamedMetadata(List))
    for (MDNode *Node : N->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(Node, Info);
      auto *G = dyn_cast_or_null<GlobalVariable>(Info.value);
      if (G && Info.kind == Kind)
        Out[G->getName().str()] = Info.layout & 0xFFFFF;
    }
  return Out;
}

std::string checkJoined(vglc::Linker &L, TInfoSink &Sink) {
  llvm::Module *Out[vglc::MaxLinkStages] = {};
  unsigned Code = L.linkModules(Out, nullptr);
  std::string Log = Sink.getText();
  if (Code != 0)
    return "link: " + firstLine(Log);
  for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
    if (Out[I] != L.getModule(I))
      return "stage " + std::to_string(I) + " not handed out";
    std::string Report;
    raw_string_ostream OS(Report);
    if (verifyModule(*Out[I], &OS) || vgpu::verifyGPUAddressSpaces(*Out[I], &OS))
      return "stage " + std::to_string(I) + " broken: " + firstLine(OS.str());
  }
  if (L.getShaderCount() != 2 || L.getStageCode(0) != VGLC_STAGE_VERTEX ||
      L.getStageCode(1) != VGLC_STAGE_FRAGMENT)
    return "";
  Module &VS = *L.getModule(0), &FS = *L.getModule(1);
  std::map<std::string, uint64_t> Outputs = slotsByName(
      VS, vgpu::contract::SymbolsOutput, vgpu::contract::KindOutput);
  std::map<std::string, uint64_t> Inputs = slotsByName(
      FS, vgpu::contract::SymbolsInput, vgpu::contract::KindInput);
  const VGLC_GLSL_SYMBOLDATA &VD = L.getSymbolData(0), &FD = L.getSymbolData(1);
  // Every active user input of the fragment stage at its output's slot.
  for (uint32_t K = 0; K < vglc::activeRecordCount(FD, vglc::KindInput); ++K) {
    const VGLC_GLSL_SYMBOL &R = FD.symbols[vglc::KindInput][K];
    if (!(R.flags & vglc::QualActiveBit) || !R.name || !Inputs.count(R.name))
      continue;
    auto It = Outputs.find(R.name);
    if (It == Outputs.end())
      return std::string("input ") + R.name + " without its output";
    if (It->second != Inputs[R.name])
      return std::string("input ") + R.name + " at slot field " +
             std::to_string(Inputs[R.name]) + ", its output at " +
             std::to_string(It->second);
  }
  // A vertex output that is still a global is one the fragment stage reads.
  for (uint32_t K = 0; VD.symbols[vglc::KindOutput] && K < VD.allocated[vglc::KindOutput];
       ++K) {
    const VGLC_GLSL_SYMBOL &R = VD.symbols[vglc::KindOutput][K];
    if (!R.name || !VS.getGlobalVariable(R.name, true) ||
        (R.flags & vglc::QualCapturedBit))
      continue;
    bool Read = false;
    for (uint32_t J = 0; J < vglc::activeRecordCount(FD, vglc::KindInput); ++J) {
      const VGLC_GLSL_SYMBOL &I = FD.symbols[vglc::KindInput][J];
      Read |= I.name && std::string(I.name) == R.name &&
              (I.flags & vglc::QualActiveBit);
    }
    if (!Read)
      return std::string("output ") + R.name + " left without a reader";
  }
  return "";
}

void checkAll(const char *Name, const std::vector<Program> &Programs) {
  checkCorpus(Name, Programs, "through the stage joins",
              [](TestClient &Client, void *Ctx, const Program &P) {
                return linkProgramSteps(Client, Ctx, P, checkJoined);
              });
}

TEST(ConformanceLinkModules, ThreePrograms) {
  std::vector<Program> P = threePrograms();
  checkAll("three", P);
}

TEST(ConformanceLinkModules, Gles2PassPrograms) {
  checkAll("gles2.jsonl", passPrograms("gles2.jsonl"));
}

TEST(ConformanceLinkModules, Gles3PassPrograms) {
  checkAll("gles3.jsonl", passPrograms("gles3.jsonl"));
}

} // namespace
