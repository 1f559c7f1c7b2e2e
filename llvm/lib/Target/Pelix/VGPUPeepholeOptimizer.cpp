//===- VGPUPeepholeOptimizer.cpp - Pass, options, drivers, deferred edits -===//

#include "VGPUPeepholeOptimizer.h"
#include "VGPUSHPEReach.h"

#include "VGPUInstrInfo.h"
#include "VGPUPreRAMIRVerifier.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// Registered in this order; the last two are visible.
cl::opt<bool> llvm::DisableInOutOverlap(
    "disable-inout-overlap",
    cl::desc("Disable optimizing input and output register overlapping."),
    cl::init(false), cl::Hidden);
cl::opt<bool> llvm::DisableVetorizeSamplerCopys(
    "disable-vectorize-sampler-copys",
    cl::desc("Disable vectorizing copys following samplers"), cl::init(false),
    cl::Hidden);
cl::opt<bool> llvm::CmpSelOptEnable("cmp-sel-enable",
                                    cl::desc("Enable cmp/sel opt"),
                                    cl::init(true), cl::Hidden);
cl::opt<bool> llvm::ClConstOptEnable("cl-const-enable",
                                     cl::desc("Enable cl constant opt"),
                                     cl::init(true), cl::Hidden);
cl::opt<float> llvm::ALUDominationRatio(
    "alu-dominance-ratio",
    cl::desc("Set a ratio to decide if a function is ALU-dominated or not"),
    cl::init(0.025f), cl::Hidden);
cl::opt<bool> llvm::DisableCVTopt("disable-cvtopt", cl::desc("Disable CVT opt."),
                                  cl::init(false), cl::Hidden);
cl::opt<unsigned> llvm::ITexCount("itex-count", cl::desc("ITex count"),
                                  cl::init(4), cl::Hidden);
cl::opt<bool> llvm::ITEX_CheckKill("itex-check-kill",
                                   cl::desc("ITex check kill"), cl::init(true),
                                   cl::Hidden);
cl::opt<bool> llvm::EnableAddrOpt("enable-addropt",
                                  cl::desc("Enable peephole address opt"),
                                  cl::init(true), cl::Hidden);
cl::opt<bool> llvm::EnableFoldingRelAddrMove(
    "enable-reladdr-fold", cl::desc("Enable folding relative addressing"),
    cl::init(true), cl::Hidden);
cl::opt<bool> llvm::EnableDelSat(
    "enable-del-sat", cl::desc("Enable remvoing unnecessary saturation MIRs"),
    cl::init(false), cl::Hidden);
cl::opt<bool> llvm::EnableDeadChannelElimination(
    "enable-dche", cl::desc("Enable dead channel elimination"), cl::init(true),
    cl::Hidden);
cl::opt<bool> llvm::EnableGlobalLoadCombineHintFix(
    "enable-global-load-combine-hintfix",
    cl::desc("Fix non-contiguos registers in global load combine"),
    cl::init(true), cl::Hidden);
cl::opt<bool> llvm::DisablePreambleLDCOpt(
    "disable-preamble-ldc-opt",
    cl::desc("Disable LDC/LDC.k optimizations in preamble section"),
    cl::init(true), cl::Hidden);
cl::opt<float> llvm::SGPRInputThresHold(
    "sgpr-th", cl::desc("Set a threshold for input sGPRs."), cl::init(0.0f),
    cl::Hidden);
static cl::opt<unsigned> MinCSENum("min-cse-num",
                                   cl::desc("Run CSE on = this <N>"),
                                   cl::init(0), cl::ZeroOrMore);
unsigned llvm::MaxCSE = 4294967295u;
static cl::opt<unsigned, true> MaxCSENum("max-cse-num",
                                         cl::desc("Run CSE on <= this <N>"),
                                         cl::location(llvm::MaxCSE),
                                         cl::init(4294967295u), cl::ZeroOrMore);

static cl::opt<bool> RequiredOnly(
    "vgpu-peephole-required-only",
    cl::desc("Run only the peephole rewrites later stages need (multiply and "
             "subgroup expansion, source legalisation)"),
    cl::init(false), cl::Hidden);

bool llvm::isPeepholeRequiredOnly() { return RequiredOnly; }

static cl::opt<bool> PrintPeepholeCounts(
    "vgpu-peephole-counts",
    cl::desc("Write the rewrites of each pattern per function to the "
             "diagnostics (one request at a time)"),
    cl::init(false), cl::Hidden);

namespace {

// The counters by name, in the order PeepholeCounts declares them.
std::vector<std::pair<const char *, uint64_t>> peepholeCountValues() {
  PeepholeCounts &C = getPeepholeCounts();
  std::vector<std::pair<const char *, uint64_t>> V;
#define VGPU_COUNT(F) V.push_back({#F, C.F.load()});
  VGPU_COUNT(GeneralMultiplies) VGPU_COUNT(SubgroupExpansions)
  VGPU_COUNT(LegalisationCopies) VGPU_COUNT(CSEMerges) VGPU_COUNT(ZeroMoves)
  VGPU_COUNT(ShiftCombines) VGPU_COUNT(NegatedShifts) VGPU_COUNT(RedundantA0Moves)
  VGPU_COUNT(ConstVectors) VGPU_COUNT(RematerializedMoves) VGPU_COUNT(ConstRegForwards)
  VGPU_COUNT(AbsNegFolds) VGPU_COUNT(ConstRegCopies) VGPU_COUNT(SaturationsRemoved)
  VGPU_COUNT(MultiplyAdds) VGPU_COUNT(SelectsAsLogic) VGPU_COUNT(LocalAddrFolds)
  VGPU_COUNT(CopiesCoalesced) VGPU_COUNT(ImmOffsets) VGPU_COUNT(LocalStoreAddrs)
  VGPU_COUNT(FakeStoreSinks) VGPU_COUNT(RelAddrFolds) VGPU_COUNT(A0Narrowed)
  VGPU_COUNT(TexA1Offsets) VGPU_COUNT(DescriptorForms) VGPU_COUNT(GradientA1Samples)
  VGPU_COUNT(PreambleLoads) VGPU_COUNT(GroupLoadsDropped) VGPU_COUNT(PairMovesRemoved)
  VGPU_COUNT(DeadChannels) VGPU_COUNT(GlobalLoadGroups)
#undef VGPU_COUNT
  return V;
}

} // namespace

void PeepholeCounts::reset() {
  for (auto &S : Shapes)
    S = 0;
  for (std::atomic<uint64_t> *C :
       {&GeneralMultiplies, &SubgroupExpansions, &LegalisationCopies,
        &CSEMerges, &ZeroMoves, &ShiftCombines, &NegatedShifts,
        &RedundantA0Moves, &ConstVectors, &RematerializedMoves,
        &ConstRegForwards, &AbsNegFolds, &ConstRegCopies, &SaturationsRemoved,
        &MultiplyAdds, &SelectsAsLogic, &LocalAddrFolds, &CopiesCoalesced,
        &ImmOffsets, &LocalStoreAddrs, &FakeStoreSinks, &RelAddrFolds,
        &A0Narrowed, &TexA1Offsets, &DescriptorForms, &GradientA1Samples,
        &PreambleLoads, &GroupLoadsDropped, &PairMovesRemoved, &DeadChannels,
        &GlobalLoadGroups, &InitialTextures, &InitialTextureMuls, &InitialBarys,
        &InitialConsts, &BooleansWidened, &ChainsFolded, &SamplerCopyGroups,
        &ConstCondBranches, &AndOrBranches, &ScalarInputs, &InOutTies})
    *C = 0;
}

PeepholeCounts &llvm::getPeepholeCounts() {
  static PeepholeCounts C;
  return C;
}

char VGPUPeepholeOptimizer::ID = 0;

VGPUPeepholeOptimizer::VGPUPeepholeOptimizer(unsigned Mode, bool LocalCSE)
    : VGPUMachineFunctionPass(ID), InitialTextureLimit(ITexCount),
      InitialTextureMax(ITexCount), PeepholeMode(Mode), RunLocalCSE(LocalCSE) {}

unsigned VGPUPeepholeOptimizer::generation() const {
  unsigned G = ST->getTripleGeneration();
  return G == 0xFF ? 0 : G;
}
bool VGPUPeepholeOptimizer::isMk3OrLater() const { return generation() >= 5; }
bool VGPUPeepholeOptimizer::isMk4OrLater() const { return generation() >= 6; }

const TargetRegisterClass *VGPUPeepholeOptimizer::classOf(Register R) const {
  if (R.isVirtual())
    return MRI->getRegClass(R);
  return TRI->getMinimalPhysRegClass(R.asMCReg());
}

Register VGPUPeepholeOptimizer::newFull() const {
  return MRI->createVirtualRegister(&VGPU::FullRCRegClass);
}

bool VGPUPeepholeOptimizer::runOnMachineFunction(MachineFunction &Fn) {
  if (isMIRVerifierEnabled())
    verifyPreRAMachineIR(makePreRAMIRVerifier(Fn, 31));
  MF = &Fn;
  TM = static_cast<VGPUTargetMachine *>(
      const_cast<LLVMTargetMachine *>(&Fn.getTarget()));
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  TII = static_cast<const VGPUInstrInfo *>(ST->getInstrInfo());
  TRI = &TII->getRegisterInfo();
  MRI = &Fn.getRegInfo();
  if (Fn.getName() == "__vorx_preallocRegisterFunc")
    return false;
  const Module &M = *Fn.getFunction().getParent();
  IsLang7Kind14 = VGPU::isLang7Kind14(M);
  IsLang7Kernel = VGPU::isLang7Kind7(M) || IsLang7Kind14;
  IsKind1Or15 = VGPU::isKind1Or15(M);
  IsKind0Or2Or3 = VGPU::isKind0Or2Or3(M);
  IsMidSetKind = VGPU::isShaderKindInMidSet(M);
  IsKind15 = VGPU::isKind15(M);
  ShaderLanguage = VGPU::getShaderLanguage(M);
  HasFunctionAttr21 = TM->getFunctionAttr(&Fn.getFunction(), 21) != 0;
  if (IsLang7Kernel && HasFunctionAttr21 && isMk4OrLater())
    RunLocalCSE = true;
  PreambleBlocks.clear();
  SmallPtrSet<const MachineBasicBlock *, 16> ReachSHPE;
  findBlocksReachingSHPE(Fn, ReachSHPE);
  for (MachineBasicBlock &MBB : Fn)
    if (ReachSHPE.count(&MBB))
      PreambleBlocks.insert(&MBB);
  ExitBlock = nullptr;
  std::vector<std::pair<const char *, uint64_t>> Before;
  if (PrintPeepholeCounts)
    Before = peepholeCountValues();
  // What this instance rewrote in the function ("vgpu-peephole-counts").
  auto PrintCounts = [&] {
    if (!PrintPeepholeCounts)
      return;
    std::string Text = "peephole " + std::to_string(PeepholeMode) + ": " +
                       Fn.getName().str() + ":";
    auto After = peepholeCountValues();
    for (size_t I = 0; I != After.size(); ++I)
      if (uint64_t D = After[I].second - Before[I].second)
        Text += std::string(" ") + After[I].first + " " + std::to_string(D);
    Text += "\n";
    VGPUObjGenState &S = TM->getObjGenState();
    if (S.MessageSink)
      S.MessageSink(Text);
    else
      S.LastMessage = Text;
  };
  if (PeepholeMode == 0) {
    runPeepholes(Fn);
    PrintCounts();
    return true;
  }
  if (PeepholeMode == 1) {
    runFunctionPhase(Fn);
    PrintCounts();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Deferred edits.

void VGPUPeepholeOptimizer::applyPendingChanges(bool KeepKindedRegs) {
  for (auto It = PendingInsert.rbegin(); It != PendingInsert.rend(); ++It) {
    MachineInstr *Anchor = It->first;
    Anchor->getParent()->insert(Anchor->getIterator(), It->second);
  }
  PendingInsert.clear();
  SmallPtrSet<MachineInstr *, 16> Erased;
  for (MachineInstr *MI : PendingErase)
    if (Erased.insert(MI).second && MI->getParent())
      MI->eraseFromParent();
  PendingErase.clear();
  for (auto It = PendingRegReplace.rbegin(); It != PendingRegReplace.rend();
       ++It) {
    Register Old = It->first, New = It->second;
    if (Old == New)
      continue;
    VGPU_ASSERT(Old.isVirtual(), "a physical register queued for replacement");
    if (KeepKindedRegs) {
      VGPU_ASSERT(New.isVirtual(),
                  "a physical register kept for a kinded replacement");
      unsigned Kind = TM->getRegHint(*MF, Old).Kind;
      if (Kind == 1 || Kind == 3 || Kind == 4 || Kind == 5) {
        MachineInstr *Def = MRI->getVRegDef(New);
        VGPU_ASSERT(Def, "a replacement register without a definition");
        bool Full = !VGPURegisterInfo::isHalfPrecisionRC(classOf(New));
        MachineBasicBlock &B = *Def->getParent();
        auto At = std::next(Def->getIterator());
        while (At != B.end() && At->isPHI())
          ++At;
        BuildMI(B, At, Def->getDebugLoc(),
                TII->get(Full ? VGPU::IMOVrr : VGPU::HIMOVrr), Old)
            .addReg(New)
            .addImm(1);
        continue;
      }
    }
    if (New.isVirtual())
      VGPU_ASSERT(MRI->constrainRegClass(New, MRI->getRegClass(Old)),
                  "a replacement register of an incompatible class");
    MRI->replaceRegWith(Old, New);
  }
  PendingRegReplace.clear();
}

// ---------------------------------------------------------------------------
// Constant values of registers.

bool VGPUPeepholeOptimizer::getFloatBitsOfConstReg(Register R,
                                                   uint32_t &V) const {
  if (!R.isVirtual() || !VGPURegisterInfo::isConstRegClass(MRI->getRegClass(R)))
    return false;
  VGPUValueRecord Rec;
  if (!TM->lookupRegRecord(R.id(), Rec))
    return false;
  auto *GV = dyn_cast_or_null<GlobalVariable>(Rec.V);
  if (!GV || !GV->isConstant() || !GV->hasInitializer())
    return false;
  auto *C = dyn_cast<ConstantFP>(GV->getInitializer());
  if (!C)
    return false;
  V = uint32_t(C->getValueAPF().bitcastToAPInt().getZExtValue());
  return true;
}

static bool intOfConstRecord(const VGPUTargetMachine &TM,
                             const MachineRegisterInfo &MRI, Register R,
                             uint32_t &V) {
  if (!R.isVirtual() || !VGPURegisterInfo::isConstRegClass(MRI.getRegClass(R)))
    return false;
  VGPUValueRecord Rec;
  if (!TM.lookupRegRecord(R.id(), Rec))
    return false;
  auto *GV = dyn_cast_or_null<GlobalVariable>(Rec.V);
  if (!GV || !GV->isConstant() || !GV->hasInitializer())
    return false;
  auto *C = dyn_cast<ConstantInt>(GV->getInitializer());
  if (!C || C->getBitWidth() > 32)
    return false;
  V = uint32_t(C->getSExtValue());
  return true;
}

bool VGPUPeepholeOptimizer::getIntConstOfReg(Register R, uint32_t &V) const {
  if (intOfConstRecord(*TM, *MRI, R, V))
    return true;
  if (!R.isVirtual())
    return false;
  const MachineInstr *Def = MRI->getVRegDef(R);
  if (!Def)
    return false;
  if (Def->getOpcode() == VGPU::IMOVrr && Def->getOperand(1).isReg())
    return intOfConstRecord(*TM, *MRI, Def->getOperand(1).getReg(), V);
  if (Def->getOpcode() == VGPU::IMOVri && Def->getOperand(1).isImm()) {
    V = uint32_t(Def->getOperand(1).getImm());
    return true;
  }
  return false;
}

bool VGPUPeepholeOptimizer::getFloatConstOfReg(Register R, uint32_t &V) const {
  if (getFloatBitsOfConstReg(R, V))
    return true;
  if (!R.isVirtual())
    return false;
  const MachineInstr *Def = MRI->getVRegDef(R);
  if (!Def)
    return false;
  if (Def->getOpcode() == VGPU::FMOVrr && Def->getOperand(1).isReg())
    return getFloatBitsOfConstReg(Def->getOperand(1).getReg(), V);
  if (Def->getOpcode() == VGPU::FMOVri) {
    const MachineOperand &MO = Def->getOperand(1);
    if (MO.isFPImm()) {
      APFloat F = MO.getFPImm()->getValueAPF();
      bool Lost;
      F.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Lost);
      V = uint32_t(F.bitcastToAPInt().getZExtValue());
      return true;
    }
    if (MO.isImm()) {
      V = uint32_t(MO.getImm());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The per-instruction driver.

namespace {

using Pos = VGPUPeepholeOptimizer::Pos;

// A forward walk in which the pattern may not erase what it is given.
template <typename Fn> void plainWalk(MachineBasicBlock &MBB, Fn F) {
  for (Pos I = MBB.begin(); I != MBB.end(); ++I)
    F(I);
}

// After a change the instruction now following the previous one is offered
// again.
template <typename Fn> void retryWalk(MachineBasicBlock &MBB, Fn F) {
  Pos Prev = MBB.end();
  Pos I = MBB.begin();
  while (I != MBB.end()) {
    if (F(I)) {
      I = Prev == MBB.end() ? MBB.begin() : std::next(Prev);
      continue;
    }
    Prev = I;
    ++I;
  }
}

// The pattern leaves the position at which the walk goes on.
template <typename Fn> void positionedWalk(MachineBasicBlock &MBB, Fn F) {
  for (Pos I = MBB.begin(); I != MBB.end();) {
    Pos Walk = I;
    F(Walk);
    I = Walk == MBB.end() ? Walk : std::next(Walk);
  }
}

} // namespace

bool VGPUPeepholeOptimizer::runPeepholes(MachineFunction &Fn) {
  // 1.
  InitialBarySource = nullptr;
  MF = &Fn;
  bool Req = RequiredOnly;
  // 2.
  if (!Req)
    optimizePreambleLDC();
  // 3.
  if (!Req && isMk3OrLater() && !IsLang7Kernel && !IsLang7Kind14)
    for (MachineBasicBlock &MBB : Fn) {
      for (Pos I = MBB.begin(); I != MBB.end();) {
        Pos Out;
        if (!moveTexResourceOffsetToA1(I, Out))
          Out = std::next(I);
        I = Out;
      }
      for (Pos I = MBB.begin(); I != MBB.end();) {
        Pos Out;
        if (!convertResourceDescriptorForm(I, Out))
          Out = std::next(I);
        I = Out;
      }
    }
  // 4.
  if (!Req && isMk3OrLater() && IsKind15)
    for (MachineBasicBlock &MBB : Fn) {
      plainWalk(MBB, [&](Pos I) { convertGradientSampleToA1(I); });
      applyPendingChanges(false);
    }
  // 5.
  if (!Req && !DisableCVTopt)
    runConversionFolds();
  // 6.
  buildValueRangeTable();
  // 7. Local addresses fold in the mid-set kinds once they are allocated.
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  bool MadOpt = CF.Mad != 0;
  bool FoldLocal = IsMidSetKind && TM->isLocalMemAllocated();
  const auto &Features = ST->getVGPUTriple().getGPUFeatures();
  bool ImmOffsetFeature = Features.hasTable() && Features.hasFlag1(9);
  // 8.
  KernelInstrCount = KernelTexCount = KernelNonALUCount = 0;
  // 9.
  for (MachineBasicBlock &MBB : Fn) {
    // a. The first block in layout order that ends the shader.
    if (!ExitBlock)
      for (auto It = Fn.rbegin(); It != Fn.rend(); ++It) {
        MachineBasicBlock &B = *It;
        if (B.empty() || B.back().getOpcode() == VGPU::BRANCH)
          continue;
        for (const MachineInstr &MI : B)
          if (MI.getOpcode() == VGPU::END || MI.getOpcode() == VGPU::RETn) {
            ExitBlock = &B;
            break;
          }
      }
    // b. Reverse walk; a pattern that rewrites the instruction hands the
    // new one to the next pattern, and the walk goes on above it.
    if (!Req)
      for (auto It = MBB.rbegin(); It != MBB.rend();) {
        MachineInstr *Cur = &*It;
        if ((IsKind1Or15 || IsKind0Or2Or3) && !DisableVetorizeSamplerCopys &&
            VGPUInstrInfo::isTargetOpcode(Cur->getOpcode()) &&
            VGPUInstrInfo::isTexSample(*Cur)) {
          It = vectorizeSamplerCopies(It);
          if (It == MBB.rend())
            break;
          Cur = &*It;
        }
        auto Offer = [&](MachineInstr *N) {
          if (N)
            Cur = N;
        };
        if (MadOpt)
          Offer(formMultiplyAdd(*Cur));
        if (FoldLocal)
          Offer(foldLocalAddrImm(*Cur));
        if (EnableDelSat)
          Offer(removeRedundantSaturation(*Cur));
        if (CmpSelOptEnable)
          Offer(optimizeCmpSelect(*Cur));
        It = std::next(MachineBasicBlock::reverse_iterator(Cur));
      }
    // c.
    if (RunLocalCSE || EnableAddrOpt || EnableFoldingRelAddrMove) {
      resetBlockTable(CSEKeys);
      resetBlockTable(ValueNumber);
      resetBlockTable(DefInstr);
      resetBlockTable(InstrIndex);
      resetBlockTable(FirstUseDistance);
      CSEImmTable.Count = CSEFloatTable.Count = 0;
      PendingErase.clear();
      PendingRegReplace.clear();
      PendingInsert.clear();
    }
    // d.
    if (!Req)
      retryWalk(MBB, [&](Pos &I) { return coalesceCopy(I); });
    // e.
    if (!Req && ImmOffsetFeature)
      plainWalk(MBB, [&](Pos I) { foldImmOffsetIntoLoad(*I); });
    // f.
    if (!Req)
      plainWalk(MBB, [&](Pos I) { foldLocalStoreAddress(*I); });
    // g.
    if (!Req && RunLocalCSE && MBB.size() <= 9999) {
      resetBlockTable(InstrIndex);
      reserveBlockCSETables(MBB.size());
      unsigned N = 0;
      for (MachineInstr &MI : MBB)
        InstrIndex[&MI] = ++N;
      LastA1Imm = 65536;
      positionedWalk(MBB, [&](Pos &Walk) {
        runLocalCSE(Walk, std::next(Walk), false);
      });
      applyPendingChanges(false);
    }
    // h.
    if (!Req) {
      plainWalk(MBB, [&](Pos I) { forwardConstRegMove(I); });
      applyPendingChanges(false);
    }
    // i.
    if (!Req && isMk3OrLater() &&
        (CF.BracBitTest || CF.BracBuffer15 || CF.BracBuffers0To13)) {
      plainWalk(MBB, [&](Pos I) { formConstCondBranch(I); });
      applyPendingChanges(false);
    }
    // j.
    if (!Req && isMk3OrLater()) {
      plainWalk(MBB, [&](Pos I) { formAndOrBranch(I); });
      applyPendingChanges(false);
    }
    // k.
    if (!Req && !IsKind1Or15)
      for (Pos I = MBB.begin(); I != MBB.end();)
        foldAbsNegIntoUses(I++);
    // l.
    if (!Req) {
      retryWalk(MBB, [&](Pos &I) { return dropLocalLoadFromCombineVec(I); });
      applyPendingChanges(false);
    }
    // m, n. The pattern leaves the position the walk goes on from.
    auto GroupWalk = [&](auto Pattern) {
      for (Pos I = MBB.begin(); I != MBB.end();) {
        Pos W = I;
        if (Pattern(W))
          I = W;
        else
          ++I;
      }
      applyPendingChanges(false);
    };
    if (!Req && IsMidSetKind && isMk4OrLater())
      GroupWalk([&](Pos &W) { return removeRedundantPairMoves(W); });
    if (!Req && EnableDeadChannelElimination)
      GroupWalk([&](Pos &W) { return eliminateDeadChannels(W); });
    // o.
    if (!Req && EnableGlobalLoadCombineHintFix)
      plainWalk(MBB, [&](Pos I) { fixGlobalLoadCombineRegs(*I); });
    // p. Of two IMOVAr from one register only the first stays.
    if (!Req && EnableFoldingRelAddrMove) {
      plainWalk(MBB, [&](Pos I) { foldRelAddrMove(I); });
      applyPendingChanges(false);
      Register Last;
      for (MachineInstr &MI : MBB) {
        if (MI.getOpcode() != VGPU::IMOVAr || !MI.getOperand(1).isReg())
          continue;
        Register R = MI.getOperand(1).getReg();
        if (R == Last) {
          PendingErase.push_back(&MI);
          ++getPeepholeCounts().RedundantA0Moves;
        } else {
          Last = R;
        }
      }
      applyPendingChanges(false);
    }
    // q. The main pattern chain.
    retryWalk(MBB, [&](Pos &I) {
      if (!Req && IsKind15 && EnableAddrOpt)
        narrowA0AddressShift(*I);
      if (expandI32Mul(I))
        return true;
      if (Req)
        return false;
      bool Changed = false;
      if (IsLang7Kernel || IsLang7Kind14) {
        Pos W = I;
        Changed = foldZeroMove(0, W);
        if (!Changed) {
          W = I;
          Changed = combineImmShifts(0, W);
        }
      } else if (IsMidSetKind) {
        Pos W = I;
        Changed = foldZeroMove(0, W);
      }
      if (!Changed && isMk4OrLater()) {
        Pos W = I;
        foldNegatedShiftAmount(0, W);
        W = I;
        foldNegIntoDP4Acc(W);
      }
      return Changed;
    });
    // r.
    if (RunLocalCSE || EnableAddrOpt)
      applyPendingChanges(false);
    // s. A branch marked for P0_a takes it.
    if (!MBB.empty()) {
      MachineInstr &Br = MBB.back();
      if (Br.getOpcode() == VGPU::BRANCH && Br.getOperand(0).isReg() &&
          Br.getOperand(0).getReg().isVirtual() &&
          MRI->getRegClass(Br.getOperand(0).getReg()) == &VGPU::PredRCRegClass &&
          Br.getOperand(Br.getNumExplicitOperands() - 1).isImm() &&
          (uint64_t(Br.getOperand(Br.getNumExplicitOperands() - 1).getImm()) >>
               59 &
           1))
        MRI->replaceRegWith(Br.getOperand(0).getReg(), VGPU::P0_a);
    }
    // t.
    if (IsLang7Kernel)
      for (MachineInstr &MI : MBB) {
        unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
        ++KernelInstrCount;
        KernelTexCount += Cat == 5;
        KernelNonALUCount += Cat == 4 || Cat == 5 || Cat == 6;
      }
  }
  // 10.
  if (IsLang7Kernel)
    TM->setALUDominated(KernelTexCount == 0 &&
                        float(ALUDominationRatio) * float(KernelInstrCount) >
                            float(KernelNonALUCount));
  else if (!Req && CF.UseSimplePipeline && !Fn.empty())
    sinkFakeStoreMoves(Fn.back());
  // 11.
  if (!Req && IsKind1Or15 && !DisableInOutOverlap)
    resolveInOutOverlap();
  // 12.
  if (!Req && IsKind15 && ShaderLanguage == 0 && CF.SGPRVertexAttributes &&
      CF.enableSGPR && ST->hasSGPRSupport())
    assignScalarRegs();
  // 13.
  if (!Req && IsMidSetKind)
    propagateConstRegCopies();
  // 14.
  CopyMap.clear();
  for (MachineBasicBlock &MBB : Fn)
    for (MachineInstr &MI : MBB) {
      if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) ||
          VGPUInstrInfo::getInstrCategory(MI) != 1 ||
          MI.getDesc().getNumDefs() != 1 || MI.getNumOperands() < 2 ||
          !MI.getOperand(0).isReg() || !MI.getOperand(1).isReg() ||
          !MI.getOperand(0).getReg().isVirtual())
        continue;
      Register D = MI.getOperand(0).getReg();
      CopyMap[{MI.getOperand(1).getReg(), MRI->getRegClass(D)}] = D;
    }
  // 15.
  for (MachineBasicBlock &MBB : Fn)
    for (Pos I = MBB.begin(); I != MBB.end(); ++I)
      legalizeConstSources(*I);
  return true;
}

// ---------------------------------------------------------------------------
// The function-level phase.

void VGPUPeepholeOptimizer::computeMainProgramCounts() {
  FakeMoveCount = BaryCount = FullALUCount = HalfALUCount = 0;
  MachineBasicBlock *Entry = VGPUTargetMachine::findSHPESuccessor(*MF);
  if (!Entry)
    return;
  for (auto It = Entry->getIterator(); It != MF->end(); ++It)
    for (MachineInstr &MI : *It) {
      unsigned Opc = MI.getOpcode();
      if (Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
          Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri) {
        Register R = MI.getOperand(0).isReg() ? MI.getOperand(0).getReg()
                                              : Register();
        if (!R || !VGPURegisterInfo::isConstRegClass(classOf(R)))
          ++FakeMoveCount;
        continue;
      }
      if (Opc == VGPU::BARYi) {
        ++BaryCount;
        continue;
      }
      if (!VGPUInstrInfo::isTargetOpcode(Opc))
        continue;
      unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opc);
      if (Cat != 2 && Cat != 3)
        continue;
      if (VGPUInstrInfo::getTSFlags(Opc) >> 14 & 1)
        ++FullALUCount;
      else
        ++HalfALUCount;
    }
}

void VGPUPeepholeOptimizer::cleanUpA1Writes() {
  for (MachineBasicBlock &MBB : *MF) {
    MachineInstr *Pending = nullptr;
    for (auto It = MBB.begin(); It != MBB.end();) {
      MachineInstr &MI = *It++;
      if (MI.getOpcode() == VGPU::IMOVA1i || MI.getOpcode() == VGPU::IMOVA1r) {
        if (Pending)
          Pending->eraseFromParent();
        Pending = &MI;
        continue;
      }
      if (VGPUInstrInfo::readsAddressRegA1(MI))
        Pending = nullptr;
    }
  }
}

void VGPUPeepholeOptimizer::runFunctionPhase(MachineFunction &Fn) {
  MF = &Fn;
  const VGPUCompileFlags &CF = TM->getCompileFlags();
  bool Req = isPeepholeRequiredOnly();
  // 1.
  bool InterpOnlyPath = CF.InitialBaryInterpOnly && !CF.InitialBary;
  // 2.
  InitialBarySource = nullptr;
  InitialBarySlots.reset();
  InitialAnchor = nullptr;
  // 3.
  EntryInsertPoint = nullptr;
  if (!Fn.empty() && !Fn.front().empty()) {
    MachineBasicBlock &B = Fn.front();
    Pos I = B.begin();
    if (!VGPUInstrInfo::isPseudoOrGeneric(*I)) {
      EntryInsertPoint = &*I;
    } else {
      while (std::next(I) != B.end() &&
             VGPUInstrInfo::isPseudoOrGeneric(*std::next(I)))
        ++I;
      EntryInsertPoint = &*I;
    }
  }
  // 4.
  if (!Req && !DisableCVTopt && !IsLang7Kernel)
    runConversionFolds();
  // 5, 6.
  computeMainProgramCounts();
  if (uint32_t Div = CF.initialTextureThreshold)
    InitialTextureLimit =
        std::min((FullALUCount + HalfALUCount / 2) / Div + 1, InitialTextureMax);
  // 7. The main entry block only.
  MachineBasicBlock *Main = VGPUTargetMachine::findSHPESuccessor(Fn);
  bool Kinds = IsKind1Or15 || IsMidSetKind || IsKind0Or2Or3;
  if (Main && !Req) {
    // a.
    if (Kinds && CF.InitialTexture && ST->supportsInitialTexture()) {
      bool KillSeen = false;
      for (Pos I = Main->begin(); I != Main->end();) {
        if (VGPUInstrInfo::isTargetOpcode(I->getOpcode()) &&
            VGPUInstrInfo::isTexSample(*I) && !KillSeen &&
            TM->InitialTextureCount < InitialTextureLimit) {
          Pos Out;
          if (formInitialTexture(I, Out)) {
            I = Out;
            continue;
          }
        } else if (I->getOpcode() == VGPU::KILLFIBER && ITEX_CheckKill) {
          KillSeen = true;
        }
        ++I;
      }
    }
    // b.
    if (isMk4OrLater() && CF.InitialTextureMul && !Main->empty())
      for (Pos I = Main->begin(); I != Main->end(); ++I)
        if (I->getOpcode() == VGPU::ITEX) {
          Pos Out;
          if (formInitialTextureMul(I, Out))
            break;
        }
    // c.
    bool BaryKinds = Kinds && CF.InitialBary;
    if (InterpOnlyPath)
      formInitialBarys(*Main, true);
    bool Proceed = BaryKinds;
    const auto &Features = ST->getVGPUTriple().getGPUFeatures();
    if (Features.hasTable() && Features.hasFlag1(27)) {
      unsigned M = TM->getRegisterBudget() == 1 ? 8 : 16;
      Proceed = BaryKinds && M * (std::max(BaryCount, 8u) + FakeMoveCount) <=
                                 HalfALUCount + 2 * FullALUCount;
    }
    if (Proceed) {
      if (isMk4OrLater()) {
        formInitialBarys(*Main, false);
      } else {
        bool BaryKillSeen = false;
        for (Pos I = Main->begin(); I != Main->end();) {
          if (I->getOpcode() == VGPU::KILLFIBER)
            BaryKillSeen = true;
          if (I->getOpcode() == VGPU::BARYi && !BaryKillSeen &&
              TM->InitialTextureCount < InitialTextureMax &&
              !VGPUInstrInfo::isFlat(*I)) {
            Pos Out;
            if (formInitialBaryFromBary(I, Out)) {
              I = Out;
              continue;
            }
          }
          ++I;
        }
      }
    }
  }
  // 8.
  if (Main)
    for (auto B = Main->getIterator(); B != Fn.end(); ++B)
      for (Pos I = B->begin(); I != B->end();) {
        unsigned Opc = I->getOpcode();
        if (Opc == VGPU::ITEX || Opc == VGPU::IBARY) {
          Pos N = std::next(I);
          InitialAnchor = N == B->end() ? nullptr : &*N;
          if (Opc == VGPU::IBARY && isMk4OrLater() &&
              TM->InitialTextureCount == 2) {
            Pos Out;
            if (joinInitialBaryResults(I, Out)) {
              I = Out;
              continue;
            }
          }
        }
        ++I;
      }
  // 9.
  if (!Req)
    runConstVectorCSE(Fn);
  // 10.
  if (isMk4OrLater() && InitialBarySource)
    extendBarySourceUses(InterpOnlyPath);
  // 11.
  if (isMk3OrLater() && TM->InitialTextureCount != 0)
    cleanUpA1Writes();
  // 12.
  TM->InitialConstFormed = !Req && isMk4OrLater() && CF.InitialConst &&
                           ShaderLanguage == 1 && formInitialConst();
  // 13.
  if (isMk3OrLater() && TM->InitialTextureCount != 0)
    anchorInitialBaryResults();
  // 14.
  if (IsMidSetKind && !Req)
    if (Main)
      for (auto B = Main->getIterator(); B != Fn.end(); ++B)
        for (Pos It = B->begin(); It != B->end(); ++It)
          rematerializeImmediateMove(It);
  // 15.
  expandSubgroupArithmetic();
}

void VGPUPeepholeOptimizer::runConversionFolds() {
  widenBooleanLogic();
  PendingErase.clear();
  PendingRegReplace.clear();
  VRegBits.clear();
  VRegBits.resize(MRI->getNumVirtRegs());
  SmallVector<MachineInstr *, 64> Heads;
  for (MachineBasicBlock &MBB : *MF)
    for (MachineInstr &MI : MBB)
      Heads.push_back(&MI);
  for (MachineInstr *MI : Heads)
    if (MI->getParent())
      foldConversionChain(*MI);
  applyPendingChanges(true);
}

// ---------------------------------------------------------------------------

FunctionPass *llvm::createVGPUPeepholeOptimizerPass(unsigned PeepholeMode,
                                                    bool RunLocalCSE) {
  return new VGPUPeepholeOptimizer(PeepholeMode, RunLocalCSE);
}

void llvm::registerVGPUPeepholeOptimizer() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "VGPU Peephole Optimizer", "VGPUPeepholeOptimizer",
        &VGPUPeepholeOptimizer::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUPeepholeOptimizer>), false,
        false));
    registerVGPUPassFactory("VGPUPeepholeOptimizer", [](const VGPUPassArgs &A) {
      return createVGPUPeepholeOptimizerPass(A.A, A.B != 0);
    });
  });
}
