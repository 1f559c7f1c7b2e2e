//===- VGPUIRTargetPasses.cpp - The full route's IR target passes ---------===//
//
// The code-generation driver's IR passes on the full route: scalarization
// and the target's IR optimisation (not for GL), the uniformity analysis and
// the preamble (kernels and the mid-set kinds), literal lowering, the
// RenderScript pass, complex-expression breaking and 64-bit emulation, the
// call-graph pass, and undef initialisation in a later manager.
//
//===----------------------------------------------------------------------===//

#include "VGPUIRTargetPasses.h"

#include "VGPULiteralLowering.h"
#include "VGPUPassConfig.h"
#include "VGPUPreambleTransform.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/UniformityAnalysis.h"

#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// Decides which IR passes run for a module and hands them to one of two pass managers, while also
// returning a list of what was tried. The module's kind and the settings choose the names; one
// shared step then creates each pass from the factory table, tests it against the stop name and
// adds it. The table must be filled first, because a name without a factory only yields an entry
// that is not Present. The functions at the end supply three of those factories and set the flag
// for direct selection.
std::vector<VGPUIRTargetEntry>
llvm::addVGPUIRTargetPasses(legacy::PassManagerBase &IR,
                            legacy::PassManagerBase &Late,
                            VGPUTargetMachine &TM, const Module &M,
                            const VGPUIRTargetSettings &S, bool *Cut) {
  std::vector<VGPUIRTargetEntry> List;
  bool Stopped = false;
  if (Cut)
    *Cut = false;
  auto Add = [&](const char *Name, unsigned Step, VGPUPassArgs Args) {
    if (Stopped)
      return;
    Args.TM = &TM;
    VGPUIRTargetEntry E;
    E.ClassName = Name;
    E.Step = Step;
    Pass *P = createVGPUPassByName(Name, Args);
    E.Present = P != nullptr;
    if (P)
      if (const PassInfo *PI =
              PassRegistry::getPassRegistry()->getPassInfo(P->getPassID()))
        E.Argument = PI->getPassArgument().str();
    // An absent or unregistered pass has an empty Argument, so without the check for an empty
    // StopName it would match a request that names no stop.
    if (!S.StopName.empty() &&
        (S.StopName == E.ClassName || S.StopName == E.Argument)) {
      Stopped = true;
      if (Cut)
        *Cut = true;
      // When stopping before the pass, no manager has taken P yet, so it is freed here, and it
      // gets no list entry. With StopAfter it is still added and listed, and Stopped turns away
      // every later call.
      if (!S.StopAfter) {
        delete P;
        return;
      }
    }
    // The manager owns P from the add on, which is why E is filled in beforehand.
    if (P) {
      legacy::PassManagerBase &PM = Step == 2 ? IR : Late;
      PM.add(P);
      if (S.VerifyEach)
        PM.add(createVerifierPass());
    }
    List.push_back(E);
  };
  bool Kind15 = VGPU::isKind15(M);
  bool Kernels = VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M);
  bool MidSet = VGPU::isShaderKindInMidSet(M);
  const VGPUSubtarget &ST = *TM.getSubtargetImpl();
  bool Is64 = ST.is64Bit();
  if (!Kind15) {
    Add("VGPUScalarization", 2, {});
    Add("OptimizeVGPU", 2, {});
  }
  if (Kernels || MidSet) {
    Add("UniformityAnalysisPass", 2, {});
    if (ST.getTripleGeneration() >= 6 && (CLEnablePreamble || S.Preamble)) {
      VGPUPassArgs A;
      // The sense is inverted: asking for bindless preloading passes 0, which the factory turns
      // into false.
      A.A = !S.BindlessCBPreload;
      A.B = 0;
      Add("VGPUPreambleTransformPass", 2, A);
    }
  }
  {
    VGPUPassArgs A;
    A.ConverterArg = S.LiteralData;
    A.A = S.LiteralArgument;
    A.B = 1;
    Add("VGPULiteralLoweringPass", 2, A);
  }
  if (VGPU::isLang7Kind14(M))
    Add("VGPURenderscriptPass", 2, {});
  // Only a kind-15 module on a 32-bit subtarget goes without this pass.
  if (!(Kind15 && !Is64))
    Add("VGPUBreakComplexExpr", 2, {});
  if (!Kind15)
    Add("VGPUI64EmulatePass", 2, {});
  if (Kernels || MidSet)
    Add("VGPUCallGraphSCCPass", 2, {});
  if (S.UndefInit && S.OptLevel != 0)
    Add("VGPUUndefInitialization", 4, {});
  return List;
}

void llvm::setVGPUDirectSelection(VGPUTargetMachine &TM, const Module &M) {
  unsigned Defined = 0;
  for (const Function &F : M)
    Defined += !F.isDeclaration();
  // The flag is written in both cases, so a kind-15 module with two definitions clears what an
  // earlier module set.
  TM.getCompileFlags().OwnSelector = VGPU::isKind15(M) && Defined == 1;
}

void llvm::registerVGPUConstFilePassFactories() {
  registerVGPUPassFactory("VGPULiteralLoweringPass", [](const VGPUPassArgs &A) {
    return createVGPULiteralLoweringPass(
        A.TM,
        const_cast<VGPULiteralDevice *>(
            static_cast<const VGPULiteralDevice *>(A.ConverterArg)),
        A.A, A.B != 0);
  });
  registerVGPUPassFactory("VGPUPreambleTransformPass",
                          [](const VGPUPassArgs &A) {
                            return createVGPUPreambleTransformPass(
                                A.TM, A.A != 0, A.B != 0);
                          });
  registerVGPUPassFactory("UniformityAnalysisPass", [](const VGPUPassArgs &A) {
    return createUniformityAnalysisPass(A.A != 0);
  });
}

void llvm::registerVGPUConstFilePasses() {
  static std::once_flag Once;
  // Only this entry point is guarded; the factory function can be called again by itself to put
  // its three entries back.
  std::call_once(Once, [] {
    PassRegistry &R = *PassRegistry::getPassRegistry();
    initializeVGPULiteralLoweringPassPass(R);
    initializeVGPUPreambleTransformPassPass(R);
    registerVGPUConstFilePassFactories();
  });
}
