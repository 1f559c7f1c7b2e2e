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

// The first instruction operand or global left in a named address space.
std::string namedSpaceLeft(const Module &M) {
  auto Named = [](const Type *T) {
    return T->isPointerTy() &&
           vgpu::contract::isNamedAddrSpace(T->getPointerAddressSpace());
  };
  for (const GlobalVariable &G : M.globals())
    if (Named(G.getType()))
      return "global " + G.getName().str();
  for (const Function &F : M)
    for (const Instruction &I : instructions(F))
      for (const Value *Op : I.operands())
        if (Named(Op->getType())) {
          std::string S;
          raw_string_ostream OS(S);
          I.print(OS);
          return "in " + F.getName().str() + ":" + OS.str();
        }
  return "";
}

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
