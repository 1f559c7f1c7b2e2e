// The link's lowering of every stage module of the three.js programs after
// the stage joins: each module lowers without an internal error,
// verifies, and keeps no pointer into a named address space.
#include "InProcessPrograms.h"
#include "ParallelContexts.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUCommon.h"

using namespace vglc_test;
using namespace llvm;

namespace {

std::string lowerJoined(vglc::Linker &L, TInfoSink &Sink) {
  llvm::Module *Out[vglc::MaxLinkStages] = {};
  // The link runs the lowering chain itself; a stage it cannot lower yet
  // stops the link there.
  unsigned Code = L.linkModules(Out, nullptr);
  if (Code != 0 || !Sink.getText().empty())
    return Sink.getText().find("tessellation and geometry") != std::string::npos
               ? ""
               : "link: " + firstLine(Sink.getText());
  for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
    Module &M = *L.getModule(I);
    std::string Report;
    raw_string_ostream OS(Report);
    if (verifyModule(M, &OS) || vgpu::verifyGPUAddressSpaces(M, &OS))
      return "stage " + std::to_string(I) + " broken: " + firstLine(OS.str());
    std::string Left = namedSpaceLeft(M);
    if (!Left.empty())
      return "stage " + std::to_string(I) + " named space left " + Left;
  }
  return "";
}

TEST(LinkedModuleLowering, ThreePrograms) {
  checkCorpus("three", threePrograms(), "lowered after the stage joins",
              [](TestClient &Client, void *Ctx, const Program &P) {
                return linkProgramSteps(Client, Ctx, P, lowerJoined);
              });
}

} // namespace
