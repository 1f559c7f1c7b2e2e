//===- VGPUCallGraphSCCPass.cpp - Kernel call-graph information -----------===//
//
// Visits the call graph bottom-up; every kernel (and "main") walks its
// callees, recording that they are reached from it, whether each is a leaf
// and how deep its calls go. A callee already on the walk path counts as a
// leaf of depth 0, so recursion ends. The kernel scan then records the facts
// that follow from the intrinsics each kernel calls.
//
//===----------------------------------------------------------------------===//

#include "VGPUCallGraphSCCPass.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/SCCIterator.h"
#include "llvm/Analysis/CallGraph.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// The pass manager identifies the pass by the address of ID, so its value does not matter.
char VGPUCallGraphSCCPass::ID = 0;

// A null TM is accepted here and caught by the assertion in runOnModule.
VGPUCallGraphSCCPass::VGPUCallGraphSCCPass(VGPUTargetMachine *TM)
    : ModulePass(ID), TM(TM) {}

void VGPUCallGraphSCCPass::getAnalysisUsage(AnalysisUsage &AU) const {
  // runOnModule fetches the call graph with getAnalysis, which works just for analyses that are
  // required here.
  AU.addRequired<CallGraphWrapperPass>();
  AU.setPreservesAll();
}

// The null test matters because the call graph has nodes without a function, for external callers
// and callees. Declarations are left out too, so a function that calls nothing but intrinsics
// stays a leaf.
static bool isWalked(const Function *F) {
  return F && !F->isDeclaration() && !F->hasPrivateLinkage();
}

// N must have a function, which isWalked ensures at both call sites. If main calls f and f calls
// g, the depths are 0 for g, 1 for f and 2 for main. A function reached along several paths is
// walked again each time, and its flag and depth are written anew.
unsigned VGPUCallGraphSCCPass::walkCallees(CallGraphNode *N,
                                           const Function *Kernel,
                                           std::set<const Function *> &Path) {
  Function *F = N->getFunction();
  Path.insert(F);
  unsigned Depth = 0;
  bool Calls = false;
  for (auto &Record : *N) {
    CallGraphNode *M = Record.second;
    Function *G = M->getFunction();
    if (!isWalked(G))
      continue;
    Calls = true;
    // The record is added before the path test, so a recursive callee is also noted as reached
    // from this kernel.
    TM->addFunctionRecord(*G, Kernel);
    unsigned D = Path.count(G) ? 0 : walkCallees(M, Kernel, Path);
    Depth = std::max(Depth, D + 1);
  }
  // Path holds the functions of the current chain and no others. Suppose A calls B and C, both
  // call D, and D calls E. If D stayed in the set after B's walk, C would see it as recursion and
  // get depth 1 instead of 2.
  Path.erase(F);
  TM->setLeafFlag(*F, !Calls);
  TM->setCallDepth(*F, Depth);
  return Depth;
}

static const Function *calledFunction(const Instruction &I) {
  auto *CB = dyn_cast<CallBase>(&I);
  return CB ? CB->getCalledFunction() : nullptr;
}

// The name test lets several kernels share one global. It has to allow internal linkage, because
// the global made here is internal; otherwise the second kernel would miss it and add another
// under a changed name.
static void addLockGlobal(Module &M, StringRef Name) {
  if (M.getGlobalVariable(Name, /*AllowInternal=*/true))
    return;
  Type *I32 = Type::getInt32Ty(M.getContext());
  new GlobalVariable(M, I32, /*isConstant=*/true, GlobalValue::InternalLinkage,
                     ConstantInt::get(I32, 0), Name, nullptr,
                     GlobalValue::NotThreadLocal, 3);
}

void VGPUCallGraphSCCPass::scanKernel(Function &F) {
  Module &M = *F.getParent();
  if (F.hasFnAttribute(Attribute::StackProtect))
    TM->setFunctionAttr(&F, 11, 0);
  if (F.hasFnAttribute(Attribute::StackProtectReq))
    TM->setFunctionAttr(&F, 20, 0);
  for (BasicBlock &BB : F) {
    for (Instruction &I : BB) {
      const Function *Callee = calledFunction(I);
      // Indirect calls have no known callee and are skipped. The scan covers the kernel's own body
      // and does not enter the functions it calls.
      if (!Callee)
        continue;
      StringRef Name = Callee->getName();
      if (Name == "llvm.opencl.get.local.linear.id" ||
          Name == "llvm.vgpu.get.fiber.id") {
        // This flag lives in the target machine's shared state, so one kernel that makes the call
        // sets it for the whole module.
        TM->getObjGenState().LocalLinearId = true;
      } else if (Name == "llvm.vgpu.sp.atomic.lock.ptr") {
        TM->setFunctionAttr(&F, 19, 1);
        addLockGlobal(M, "_CL_sp_atomic_lock_ptr");
      } else if (Name == "llvm.vgpu.sp.ex.lock.ptr") {
        TM->setFunctionAttr(&F, 19, 1);
        addLockGlobal(M, "_CL_sp_ex_lock_ptr");
      } else if (Name == "llvm.vgpu.internal.alloc.lm") {
        TM->setFunctionAttr(&F, 19, 1);
        if (!M.getGlobalVariable("_CL_extra_lm_var", /*AllowInternal=*/true))
          new GlobalVariable(M, PointerType::get(M.getContext(), 3),
                             /*isConstant=*/false, GlobalValue::ExternalLinkage,
                             nullptr, "_CL_extra_lm_var");
      } else if (Name == "llvm.vgpu.get.kek.device.queue.reg") {
        TM->setFunctionAttr(&F, 10, 0);
      } else if (Name == "llvm.opencl.reqd.work.group.size") {
        auto &CB = cast<CallBase>(I);
        if (CB.arg_size() < 3)
          VGPU_UNREACHABLE("VGPUCallGraphSCCPass: a work-group size call "
                           "with fewer than three arguments");
        auto *X = dyn_cast<ConstantInt>(CB.getArgOperand(0));
        auto *Y = dyn_cast<ConstantInt>(CB.getArgOperand(1));
        auto *Z = dyn_cast<ConstantInt>(CB.getArgOperand(2));
        // A size not known here leaves the defaults.
        if (X && Y && Z) {
          // Sizes 8, 8 and 4 give N = 256. That product is stored as attribute 5 and also feeds
          // the wave limit stored as attribute 4.
          uint64_t N = X->getZExtValue() * Y->getZExtValue() * Z->getZExtValue();
          bool Large = !(VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M));
          TM->setFunctionAttr(&F, 5, int64_t(N));
          TM->setFunctionAttr(
              &F, 4,
              VGPURegisterInfo::getMaxWavesForRegFootprint(
                  *TM->getSubtargetImpl(), unsigned(N), Large));
        }
        break;
      }
    }
  }
}

bool VGPUCallGraphSCCPass::runOnModule(Module &M) {
  if (!getResolver())
    VGPU_UNREACHABLE("VGPUCallGraphSCCPass: no analysis resolver");
  VGPU_ASSERT(TM, "VGPUCallGraphSCCPass: no target machine");
  CallGraph &CG = getAnalysis<CallGraphWrapperPass>().getCallGraph();
  unsigned Visited = 0, Kernels = 0, RootsWithCalls = 0;
  for (scc_iterator<CallGraph *> I = scc_begin(&CG); !I.isAtEnd(); ++I) {
    // One node stands for its whole strongly connected component, so functions that call each
    // other add 1 to Visited.
    CallGraphNode *N = (*I).front();
    Function *F = N->getFunction();
    if (!isWalked(F))
      continue;
    ++Visited;
    bool Kernel = vgpu::isKernel(*F);
    Kernels += Kernel;
    // A "main" that is not a kernel is still walked as a root. It can add to RootsWithCalls but
    // not to Kernels.
    if (!Kernel && F->getName() != "main")
      continue;
    TM->addFunctionRecord(*F, nullptr);
    std::set<const Function *> Path;
    walkCallees(N, F, Path);
    RootsWithCalls += TM->getCallDepth(*F) > 0;
  }
  // The marker needs at least two kernels and one root whose call depth is above 0, so the depths
  // must have been set by the walks before this point.
  TM->setCallGraphMarker(Kernels > 1 && RootsWithCalls ? 385 : 0);
  TM->setMultipleFunctions(VGPU::isKind0Or2Or3(M) ||
                           VGPU::isShaderKindInMidSet(M) || Visited > 1);
  // Kernels are taken from the module and not from the graph, so one with private linkage, which
  // isWalked rejects, is scanned as well.
  for (Function &F : M)
    if (!F.isDeclaration() && vgpu::isKernel(F))
      scanKernel(F);
  return false;
}

ModulePass *llvm::createVGPUCallGraphSCCPass(VGPUTargetMachine *TM) {
  return new VGPUCallGraphSCCPass(TM);
}

void llvm::initializeVGPUCallGraphSCCPassPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeCallGraphWrapperPassPass(R);
    // The registry keeps a pointer to this PassInfo and does not free it, so the object has to
    // live as long as the registry.
    R.registerPass(*new PassInfo(
        "VGPU Collect CallGraph information for Kernel Function",
        "VGPUCallGraphSCC", &VGPUCallGraphSCCPass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUCallGraphSCCPass>), false,
        false));
  });
}

void llvm::registerVGPUCallGraphPasses() {
  // This flag is separate from the one in the initializer, which runs inside this call_once.
  // Entering call_once again on the same flag from its own callback would deadlock.
  static std::once_flag Once;
  std::call_once(Once, [] {
    initializeVGPUCallGraphSCCPassPass(*PassRegistry::getPassRegistry());
    registerVGPUPassFactory("VGPUCallGraphSCCPass", [](const VGPUPassArgs &A) {
      return createVGPUCallGraphSCCPass(A.TM);
    });
    registerVGPUPassFactory("VGPURenderscriptPass", [](const VGPUPassArgs &A) {
      return createVGPURenderscriptPass(A.TM);
    });
  });
}
