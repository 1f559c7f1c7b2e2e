//===- VGPUInstructionSelector.cpp - The instruction selection pass -------===//
//
// "VGPU Instruction selection": for each machine function, reserve the fixed
// stack slots of the shader kind, make one machine block per IR block, drive
// a VGPUFastISel over the reachable blocks in reverse post-order (each block
// bottom-up), lower the PHIs of every block, and apply the register fix-ups
// that selection recorded. It runs in both pipelines whenever the
// direct-selection flag is set; no SelectionDAG is built.
//
// LLVM's FunctionLoweringInfo::set would make blocks and PHIs of its own
// through a SelectionDAG, so the lowering information is filled here; the
// selector gets library information with every library function unavailable.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/FunctionLoweringInfo.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/DebugProgramInstruction.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <memory>
#include <mutex>

using namespace llvm;

namespace llvm {

class VGPUInstructionSelector : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Instruction selection";

  VGPUInstructionSelector() : VGPUMachineFunctionPass(ID) {}

  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<AAResultsWrapperPass>();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  void reserveFixedFrame(MachineFunction &MF, unsigned Kind);
};

} // namespace llvm

char VGPUInstructionSelector::ID = 0;

FunctionPass *llvm::createVGPUInstructionSelectorPass() {
  return new VGPUInstructionSelector();
}

void llvm::initializeVGPUInstructionSelectorPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo(
        VGPUInstructionSelector::PassName, "VGPUInstructionSelector",
        &VGPUInstructionSelector::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUInstructionSelector>), false,
        false));
  });
}

void llvm::registerVGPUInstructionSelector() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    initializeVGPUInstructionSelectorPass(*PassRegistry::getPassRegistry());
    registerVGPUPassFactory("VGPUInstructionSelector",
                            [](const VGPUPassArgs &) {
                              return createVGPUInstructionSelectorPass();
                            });
  });
}

// Kinds 0 to 3 keep no fixed slot; the mid-set kinds and 15 one 4-byte slot;
// the kernels (7, 14) and every other code two.
void VGPUInstructionSelector::reserveFixedFrame(MachineFunction &MF,
                                                unsigned Kind) {
  if (Kind <= 3)
    return;
  MachineFrameInfo &MFI = MF.getFrameInfo();
  bool One = Kind == 15 || VGPU::isKindCodeInMidSet(Kind);
  MFI.CreateFixedObject(4, 0, /*IsImmutable=*/true);
  if (!One)
    MFI.CreateFixedObject(4, 4, /*IsImmutable=*/true);
  MF.getInfo<VGPUMachineFunctionInfo>()->FixedFrameSize = One ? 4 : 8;
}

void VGPU::applyRegFixups(FunctionLoweringInfo &FuncInfo,
                          MachineRegisterInfo &MRI) {
  for (const auto &[From, ToFirst] : FuncInfo.RegFixups) {
    Register To = ToFirst;
    // A chain From -> A -> B rewrites From to B; a cycle stops.
    for (unsigned Steps = 0; Steps != FuncInfo.RegFixups.size(); ++Steps) {
      auto It = FuncInfo.RegFixups.find(To);
      if (It == FuncInfo.RegFixups.end())
        break;
      To = It->second;
    }
    if (From != To)
      MRI.replaceRegWith(From, To);
  }
}

namespace {
// The old debug format for the scope. A block with no debug marker converts
// to nothing either way: it only takes the flag, so that the walk back
// visits just the blocks that held records.
class IntrinsicDebugFormat {
  Function &F;
  bool WasNew;
  SmallVector<BasicBlock *, 0> Converted;

public:
  explicit IntrinsicDebugFormat(Function &F)
      : F(F), WasNew(F.IsNewDbgInfoFormat) {
    if (!WasNew)
      return;
    F.IsNewDbgInfoFormat = false;
    for (BasicBlock &BB : F) {
      if (any_of(BB, [](const Instruction &I) { return I.DebugMarker; })) {
        BB.convertFromNewDbgValues();
        Converted.push_back(&BB);
      } else {
        BB.setNewDbgInfoFormatFlag(false);
      }
    }
  }
  ~IntrinsicDebugFormat() {
    if (!WasNew)
      return;
    // Selection adds no IR block or instruction: the blocks come in the
    // same order.
    F.IsNewDbgInfoFormat = true;
    auto Next = Converted.begin();
    for (BasicBlock &BB : F) {
      if (Next != Converted.end() && *Next == &BB) {
        BB.convertToNewDbgValues();
        ++Next;
      } else {
        BB.setNewDbgInfoFormatFlag(true);
      }
    }
  }
};
} // namespace

bool VGPUInstructionSelector::runOnMachineFunction(MachineFunction &MF) {
  const Function &F = MF.getFunction();
  MachineRegisterInfo *MRI = &MF.getRegInfo();
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  if (!MF.getInfo<VGPUMachineFunctionInfo>())
    MF.initTargetMachineFunctionInfo(*TM.getSubtargetImpl());
  reserveFixedFrame(MF, VGPU::getShaderKind(*F.getParent()));
  // LLVM 19's debug records are selected as the intrinsic calls they stand
  // for; the function gets its records back afterwards.
  IntrinsicDebugFormat DbgFormat(const_cast<Function &>(F));

  auto FuncInfo = std::make_unique<FunctionLoweringInfo>();
  FuncInfo->Fn = &F;
  FuncInfo->MF = &MF;
  FuncInfo->TLI = TM.getTargetLowering();
  FuncInfo->RegInfo = MRI;
  FuncInfo->BPI = nullptr;
  FuncInfo->UA = nullptr;
  FuncInfo->CanLowerReturn = true;
  FuncInfo->SplitCSR = false;
  for (const BasicBlock &BB : F) {
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock(&BB);
    FuncInfo->MBBMap[&BB] = MBB;
    MF.push_back(MBB);
    if (BB.hasAddressTaken())
      MBB->setAddressTakenIRBlock(const_cast<BasicBlock *>(&BB));
  }

  TargetLibraryInfoImpl TLII(Triple(F.getParent()->getTargetTriple()));
  TLII.disableAllFunctions();
  TargetLibraryInfo LibInfo(TLII, &F);
  std::unique_ptr<VGPUFastISel> ISel(VGPU::createFastISel(*FuncInfo, &LibInfo));

  ReversePostOrderTraversal<const Function *> RPOT(&F);
  for (const BasicBlock *BB : RPOT) {
    FuncInfo->VisitedBBs.insert(BB);
    FuncInfo->MBB = FuncInfo->MBBMap[BB];
    FuncInfo->InsertPt = FuncInfo->MBB->getFirstNonPHI();
    ISel->startNewBlock();
    for (auto It = BB->rbegin(), End = BB->rend(); It != End; ++It) {
      if (isa<PHINode>(*It))
        break;
      ISel->recomputeInsertPt();
      if (!ISel->selectInstruction(&*It))
        VGPU_UNREACHABLE("VGPUInstructionSelector: an instruction was not "
                         "selected");
    }
    // Constants materialised in this block are not visible in the next.
    ISel->finishBasicBlock();
  }
  // Unreached blocks keep their empty machine blocks; their PHIs are lowered
  // like every other.
  for (const BasicBlock &BB : F)
    if (!ISel->lowerBlockPHIs(&BB))
      VGPU_UNREACHABLE("VGPUInstructionSelector: a PHI without a legal type or "
                       "an incoming register");

  VGPU_ASSERT(&MF.getRegInfo() == MRI,
              "VGPUInstructionSelector: the machine register info changed");
  VGPU::applyRegFixups(*FuncInfo, *MRI);
  FuncInfo->clear();
  // The end-of-function work runs before the selector goes, so that a fatal
  // error in it leaves the destructor with nothing to do.
  ISel->finishFunction();
  ISel.reset();
  return false;
}
