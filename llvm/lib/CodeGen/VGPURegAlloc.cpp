//===- VGPURegAlloc.cpp - The greedy allocator pass -----------------------===//
//
// Set-up per function, the selection of one live range, the live-range-edit
// callbacks, the options and the registry entry.
//
//===----------------------------------------------------------------------===//

#include "VGPURegAlloc.h"
#include "VGPURegAllocInternal.h"

#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/EdgeBundles.h"
#include "llvm/CodeGen/LiveDebugVariables.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/LiveStacks.h"
#include "llvm/CodeGen/MachineBlockFrequencyInfo.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/RegAllocRegistry.h"
#include "llvm/CodeGen/SlotIndexes.h"
#include "llvm/CodeGen/Spiller.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"

#include <mutex>

using namespace llvm;

cl::opt<SplitEditor_ComplementSpillMode> llvm::VGPUSplitSpillMode(
    "vgpu-split-spill-mode", cl::Hidden, cl::Optional,
    cl::desc("Spill mode for splitting live ranges"),
    cl::values(clEnumValN(SM_Default, "default", "Default"),
               clEnumValN(SM_Size, "size", "Optimize for size"),
               clEnumValN(SM_Speed, "speed", "Optimize for speed")),
    cl::init(SM_Default));
cl::opt<bool> llvm::VGPUVectorizeMayVec("vectorize-mayvec", cl::Hidden,
                                        cl::Optional,
                                        cl::desc("vectorize mayvec."),
                                        cl::init(true));
cl::opt<bool> llvm::VGPUAvoidShortSyncs(
    "vgpu-regalloc-avoid-short-syncs", cl::Hidden, cl::Optional,
    cl::desc("Avoid short-syncs due to war hazards for efu/tex/ldst instructions."),
    cl::init(true));

static RegisterRegAlloc VGPURegAllocEntry("vgpu-regalloc",
                                          "vgpu greedy register allocator",
                                          createVGPURegAlloc);
[[maybe_unused]] static const bool VGPURegAllocChoice = [] {
  addRegAllocChoice("vgpu-regalloc", createVGPURegAlloc,
                    "vgpu greedy register allocator");
  return true;
}();

char VGPURegAlloc::ID = 0;

// LLVM's own option, read by name (it keeps its value in an external
// location).
bool llvm::verifyRegAlloc() {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("verify-regalloc");
  if (It == Opts.end())
    return false;
  return static_cast<cl::opt<bool, true> *>(It->second)->getValue();
}

static void verifyFunction(MachineFunction &MF, const char *Banner) {
  MF.verify(nullptr, Banner, /*AbortOnError=*/true);
}

void llvm::VGPU::getStorageSharingRegs(const VGPUTargetMachine &TM,
                                       unsigned PhysReg, bool MergedRegFile,
                                       SmallVectorImpl<uint16_t> &List) {
  TM.getOverlapListWithSelf(List, PhysReg, MergedRegFile);
}

VGPURegAlloc::VGPURegAlloc() : MachineFunctionPass(ID) {
  registerVGPURegAlloc();
}

VGPURegAlloc::~VGPURegAlloc() {
  for (VectorGroup *G : Groups)
    delete G;
}

void VGPURegAlloc::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
  AU.addRequired<AAResultsWrapperPass>();
  AU.addPreserved<AAResultsWrapperPass>();
  AU.addRequired<LiveIntervalsWrapperPass>();
  AU.addPreserved<LiveIntervalsWrapperPass>();
  AU.addRequired<SlotIndexesWrapperPass>();
  AU.addPreserved<SlotIndexesWrapperPass>();
  AU.addRequired<LiveDebugVariables>();
  AU.addPreserved<LiveDebugVariables>();
  AU.addRequired<LiveStacks>();
  AU.addPreserved<LiveStacks>();
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  AU.addPreserved<MachineDominatorTreeWrapperPass>();
  AU.addRequired<MachineLoopInfoWrapperPass>();
  AU.addPreserved<MachineLoopInfoWrapperPass>();
  AU.addRequired<VirtRegMap>();
  AU.addPreserved<VirtRegMap>();
  AU.addRequired<LiveRegMatrix>();
  AU.addPreserved<LiveRegMatrix>();
  AU.addRequired<MachineBlockFrequencyInfoWrapperPass>();
  AU.addPreserved<MachineBlockFrequencyInfoWrapperPass>();
  AU.addRequired<EdgeBundles>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool VGPURegAlloc::runOnMachineFunction(MachineFunction &F) {
  auto *FI = F.getInfo<VGPUMachineFunctionInfo>();
  if (FI->RegAllocState == 1)
    return false;
  MF = &F;
  TM = static_cast<VGPUTargetMachine *>(
      const_cast<LLVMTargetMachine *>(&F.getTarget()));
  TII = F.getSubtarget().getInstrInfo();
  TRI = F.getSubtarget().getRegisterInfo();
  MRI = &F.getRegInfo();
  if (F.getFunction().getName() == "__vorx_preallocRegisterFunc")
    return true;
  if (verifyRegAlloc())
    verifyFunction(F, "Before vgpu greedy register allocator");
  const Module &M = *F.getFunction().getParent();
  MergedRegFile = TM->usesPreallocRegisterFunc(M);

  VRM = &getAnalysis<VirtRegMap>();
  LIS = &getAnalysis<LiveIntervalsWrapperPass>().getLIS();
  Matrix = &getAnalysis<LiveRegMatrix>();
  if (!MRI->reservedRegsFrozen())
    MRI->freezeReservedRegs();
  RegClassInfo.runOnMachineFunction(F);
  ClassOrders.clear();

  TM->updateRegisterBudgetForFunction(F);
  Flags = &TM->getCompileFlags();
  // A footprint beyond the full file (the chip's 64) is held to the file:
  // the encoder refuses more than 192 components, as in the other
  // allocators.
  RegBudget = Flags->RegisterBudget ? std::min(4 * Flags->RegisterBudget, 192u)
                                    : 192;
  FullRegBase = VGPU::R0_a;
  HalfRegBase = VGPU::HR0_a;
  IsKind1Or15 = VGPU::isKind1Or15(M);
  IsKind0Or2Or3 = VGPU::isKind0Or2Or3(M);
  IsMidSetKind = VGPU::isShaderKindInMidSet(M);
  IsLang7Kind7 = VGPU::isLang7Kind7(M);
  IsLang7Kind14 = VGPU::isLang7Kind14(M);
  CallGraphReg = TM->getCallGraphMarker();

  // Registers that an instruction addresses relatively: their whole group.
  RelAddrRegs.clear();
  for (MachineBasicBlock &MBB : F)
    for (MachineInstr &MI : MBB) {
      if (MI.isBundledWithPred())
        continue;
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::FMOVar && Opc != VGPU::HFMOVar && Opc != VGPU::HIMOVar &&
          Opc != VGPU::IMOVar)
        continue;
      if (!MI.getOperand(0).isReg() || !MI.getOperand(0).getReg().isVirtual())
        continue;
      Register R = MI.getOperand(0).getReg();
      unsigned K = getHintKind(R);
      RA_CHECK(K == 1 || K == 3 || K == 4 || K == 5, 1434);
      uint32_t W = getHintWord(R);
      unsigned After = W & 0xFF, Pos = (W >> 8) & 0xFF;
      for (unsigned I = R.virtRegIndex() - Pos, E = R.virtRegIndex() + After;
           I <= E; ++I)
        RelAddrRegs[Register::index2VirtReg(I)] = 0;
    }

  VRAI = std::make_unique<VirtRegAuxInfo>(
      F, *LIS, *VRM, getAnalysis<MachineLoopInfoWrapperPass>().getLI(),
      getAnalysis<MachineBlockFrequencyInfoWrapperPass>().getMBFI());
  if (!Flags->NoSpillWeights)
    VRAI->calculateSpillWeightsAndHints();
  SpillerInstance.reset(createInlineSpiller(*this, F, *VRM, *VRAI));

  Bundles = &getAnalysis<EdgeBundles>();
  MBFI = &getAnalysis<MachineBlockFrequencyInfoWrapperPass>().getMBFI();
  SA = std::make_unique<VGPUSplitAnalysis>(F, *LIS);
  SE = std::make_unique<VGPUSplitEditor>(F, *LIS, *VRM, *TII);
  IntfCache.init(F, *LIS, *Matrix, *TRI,
                 [this](unsigned P, SmallVectorImpl<uint16_t> &S) {
                   VGPU::getStorageSharingRegs(*TM, P, MergedRegFile, S);
                 });
  SpillPlacer.init(F, *Bundles, *MBFI);
  NumSplitRanges = NumSpilledRanges = NumEvictedRanges = 0;
  LastRegionCandidates = 0;
  SplitGroupLog.clear();

  ExtraRegInfo.assign(MRI->getNumVirtRegs(), ExtraInfo());
  NextCascade = 1;
  VRegInfos.assign(MRI->getNumVirtRegs(), nullptr);

  // Same-register partners under the root of their hint chain, by register
  // number.
  SameRegPartners.clear();
  PhysRegPartners.clear();
  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    Register R = Register::index2VirtReg(I);
    if (!LIS->hasInterval(R) || getHintKind(R) != 10)
      continue;
    Register Root = getHintWord(R);
    for (unsigned Steps = 0; Root.isVirtual() && getHintKind(Root) == 10 &&
                             Steps <= E;
         ++Steps)
      Root = getHintWord(Root);
    SameRegPartners[Root].insert(&LIS->getInterval(R));
  }

  allocatePhysRegs();
  releaseMemory();
  return true;
}

void VGPURegAlloc::releaseMemory() {
  SpillerInstance.reset();
  SE.reset();
  SA.reset();
  JointUses.clear();
  VRAI.reset();
  ExtraRegInfo.clear();
  VRegInfos.clear();
  HazardSegments.clear();
  while (!Queue.empty())
    Queue.pop();
  for (VectorGroup *G : Groups)
    delete G;
  Groups.clear();
  Records.Reset();
}

LiveRangeStage VGPURegAlloc::getStage(Register R) const {
  unsigned I = R.virtRegIndex();
  return I < ExtraRegInfo.size() ? ExtraRegInfo[I].Stage : RS_New;
}

void VGPURegAlloc::setStage(Register R, LiveRangeStage S) {
  unsigned I = R.virtRegIndex();
  if (I >= ExtraRegInfo.size())
    ExtraRegInfo.resize(MRI->getNumVirtRegs());
  ExtraRegInfo[I].Stage = S;
}

unsigned VGPURegAlloc::getCascade(Register R) const {
  unsigned I = R.virtRegIndex();
  return I < ExtraRegInfo.size() ? ExtraRegInfo[I].Cascade : 0;
}

unsigned VGPURegAlloc::getHintKind(Register R) const {
  return VGPUInstrInfo::getRegHint(*MF, R).Kind;
}

uint32_t VGPURegAlloc::getHintWord(Register R) const {
  return VGPUInstrInfo::getRegHint(*MF, R).Word;
}

unsigned VGPURegAlloc::getRegAllocPref(Register R) const {
  VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, R);
  if (H.Kind != 0 && H.Kind != 12)
    return 0;
  Register P = H.Word;
  if (P.isVirtual())
    return VRM->hasPhys(P) ? unsigned(VRM->getPhys(P)) : 0u;
  return P.isPhysical() ? unsigned(P) : 0u;
}

VRegAllocInfo *VGPURegAlloc::getVRegAllocInfo(Register R) {
  RA_CHECK(R.isVirtual(), 1255);
  unsigned I = R.virtRegIndex();
  if (I >= VRegInfos.size())
    VRegInfos.resize(I + 1, nullptr);
  if (!VRegInfos[I])
    VRegInfos[I] = new (Records.Allocate<VRegAllocInfo>()) VRegAllocInfo();
  return VRegInfos[I];
}

ArrayRef<MCPhysReg>
VGPURegAlloc::getClassOrder(const TargetRegisterClass *RC) const {
  auto It = ClassOrders.find(RC->getID());
  if (It != ClassOrders.end())
    return It->second;
  SmallVector<MCPhysReg, 0> &O = ClassOrders[RC->getID()];
  for (MCPhysReg R : RegClassInfo.getOrder(RC))
    if (Reserved.empty() || !Reserved.test(R))
      O.push_back(R);
  return O;
}

unsigned VGPURegAlloc::Order::next() {
  if (!Started) {
    Started = true;
    Pos = 0;
    if (Hint)
      return Hint;
  }
  while (Pos < Regs.size()) {
    unsigned R = Regs[Pos++];
    if (R != Hint)
      return R;
  }
  return 0;
}

VGPURegAlloc::Order VGPURegAlloc::makeOrder(const LiveInterval &V) const {
  Order O;
  const TargetRegisterClass *RC = MRI->getRegClass(V.reg());
  O.Regs = getClassOrder(RC);
  VGPURegHint H = VGPUInstrInfo::getRegHint(*MF, V.reg());
  if (H.Kind == 0 || H.Kind == 12) {
    Register P = H.Word;
    if (P.isVirtual())
      P = VRM->hasPhys(P) ? Register(VRM->getPhys(P)) : Register();
    if (P.isPhysical() && RC->contains(P) && !MRI->isReserved(P) &&
        (Reserved.empty() || !Reserved.test(P)))
      O.Hint = P;
  }
  return O;
}

MCRegister VGPURegAlloc::selectOrSplit(LiveInterval &V,
                                       SmallVectorImpl<Register> &NewVRegs) {
  UsableRegs.clear();
  BitVector Usable;
  if (LIS->checkRegMaskInterference(V, Usable))
    for (unsigned R : Usable.set_bits())
      UsableRegs.push_back(R);
  Order O = makeOrder(V);
  if (MCRegister P = tryAssign(V, O, NewVRegs))
    return P;
  if (getStage(V.reg()) != RS_Split)
    if (MCRegister P = tryEvict(V, O, NewVRegs, ~0u))
      return P;
  RA_CHECK(NewVRegs.empty(), 3293);
  LiveRangeStage S = getStage(V.reg());
  if (S == RS_New || S == RS_Assign) {
    setStage(V.reg(), RS_Split);
    NewVRegs.push_back(V.reg());
    return 0;
  }
  if (S == RS_Done || !V.isSpillable())
    return ~0u;
  if (MCRegister P = trySplit(V, O, NewVRegs))
    return P;
  if (!NewVRegs.empty())
    return 0;
  LiveRangeEdit LRE(&V, NewVRegs, *MF, *LIS, VRM, this);
  spiller().spill(LRE);

  ++NumSpilledRanges;
  for (Register R : NewVRegs)
    if (getStage(R) == RS_New)
      setStage(R, RS_Done);
  if (verifyRegAlloc())
    verifyFunction(*MF, "After spilling");
  return 0;
}

bool VGPURegAlloc::LRE_CanEraseVirtReg(Register R) {
  if (!VRM->hasPhys(R))
    return false;
  VRegAllocInfo *Info = R.virtRegIndex() < VRegInfos.size()
                            ? VRegInfos[R.virtRegIndex()]
                            : nullptr;
  RA_CHECK(!(Info && Info->Group && Info->Group->Mode == 0), 820);
  MCRegister P = VRM->getPhys(R);
  unassign(LIS->getInterval(R), P);
  releaseFootprint(R, P);
  return true;
}

void VGPURegAlloc::LRE_WillShrinkVirtReg(Register R) {
  if (!VRM->hasPhys(R))
    return;
  VRegAllocInfo *Info = R.virtRegIndex() < VRegInfos.size()
                            ? VRegInfos[R.virtRegIndex()]
                            : nullptr;
  if (Info && Info->Group && Info->Group->Mode == 0)
    return;
  MCRegister P = VRM->getPhys(R);
  LiveInterval &LI = LIS->getInterval(R);
  unassign(LI, P);
  releaseFootprint(R, P);
  enqueue(&LI);
}

void VGPURegAlloc::LRE_DidCloneVirtReg(Register New, Register Old) {
  if (Old.virtRegIndex() >= ExtraRegInfo.size())
    return;
  ExtraRegInfo[Old.virtRegIndex()].Stage = RS_Assign;
  if (New.virtRegIndex() >= ExtraRegInfo.size())
    ExtraRegInfo.resize(New.virtRegIndex() + 1);
  ExtraRegInfo[New.virtRegIndex()] = ExtraRegInfo[Old.virtRegIndex()];
}

FunctionPass *llvm::createVGPURegAlloc() { return new VGPURegAlloc(); }

INITIALIZE_PASS_BEGIN(VGPURegAlloc, "vgpu-regalloc", "Greedy Register Allocator",
                      false, false)
INITIALIZE_PASS_DEPENDENCY(LiveDebugVariables)
INITIALIZE_PASS_DEPENDENCY(SlotIndexesWrapperPass)
INITIALIZE_PASS_DEPENDENCY(LiveIntervalsWrapperPass)
INITIALIZE_PASS_DEPENDENCY(LiveStacks)
INITIALIZE_PASS_DEPENDENCY(MachineDominatorTreeWrapperPass)
INITIALIZE_PASS_DEPENDENCY(MachineLoopInfoWrapperPass)
INITIALIZE_PASS_DEPENDENCY(VirtRegMap)
INITIALIZE_PASS_DEPENDENCY(LiveRegMatrix)
INITIALIZE_PASS_DEPENDENCY(EdgeBundles)
INITIALIZE_PASS_DEPENDENCY(MachineBlockFrequencyInfoWrapperPass)
INITIALIZE_PASS_END(VGPURegAlloc, "vgpu-regalloc", "Greedy Register Allocator",
                    false, false)

void llvm::registerVGPURegAlloc() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry &R = *PassRegistry::getPassRegistry();
    initializeCore(R);
    initializeCodeGen(R);
    initializeVGPURegAllocPass(R);
    registerVGPUPassFactory("VGPURegAlloc",
                            [](const VGPUPassArgs &) -> Pass * {
                              return new VGPURegAlloc();
                            });
  });
}
