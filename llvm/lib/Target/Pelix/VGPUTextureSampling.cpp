//===- VGPUTextureSampling.cpp - Texture sampling and gather -------------===//
//
// The sampling and gather intrinsics become one texture-unit instruction:
// four destination slots, the coordinate and extra-operand slots, the
// resource (slot immediates or a register pair), the type flags, the info
// parameters, the resource mode and the flags word. Slots that carry
// nothing name the null registers. The record-based sampler takes its slots
// from the target machine's register records.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTextureRoadUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;
using namespace llvm::VGPUTexRoad;

extern cl::opt<bool> EnableSamplerVecCopyOpt;

namespace {




// The opcodes of one sampling group: float, signed and unsigned results,
// each with the immediate and the register resource.
struct SampleGroup {
  unsigned Opc[3][2];
};
#define VGPU_SAMPLE_GROUP(F, I, U)                                             \
  {{{VGPU::F##i, VGPU::F##r}, {VGPU::I##i, VGPU::I##r}, {VGPU::U##i, VGPU::U##r}}}
#define VGPU_NO_GROUP                                                          \
  {{{0, 0}, {0, 0}, {0, 0}}}

// By mode 0 to 6: fetches, samples, the GP forms of mode 6; 0 is fatal.
const SampleGroup FetchGroups[7] = {
    VGPU_SAMPLE_GROUP(FISAM, IISAM, UISAM), VGPU_NO_GROUP,
    VGPU_SAMPLE_GROUP(FISAML, IISAML, UISAML), VGPU_NO_GROUP, VGPU_NO_GROUP,
    VGPU_SAMPLE_GROUP(FISAMM, IISAMM, UISAMM), VGPU_NO_GROUP};
const SampleGroup SampleGroups[7] = {
    VGPU_SAMPLE_GROUP(FSAM, ISAM, USAM), VGPU_SAMPLE_GROUP(FSAMB, ISAMB, USAMB),
    VGPU_SAMPLE_GROUP(FSAML, ISAML, USAML), VGPU_NO_GROUP, VGPU_NO_GROUP,
    VGPU_NO_GROUP, VGPU_SAMPLE_GROUP(FSAMGQ, ISAMGQ, USAMGQ)};
const SampleGroup GPGroup = VGPU_SAMPLE_GROUP(FSAMGP, ISAMGP, USAMGP);
const SampleGroup GatherGroups[4] = {
    VGPU_SAMPLE_GROUP(FGATHER4R, IGATHER4R, UGATHER4R),
    VGPU_SAMPLE_GROUP(FGATHER4G, IGATHER4G, UGATHER4G),
    VGPU_SAMPLE_GROUP(FGATHER4B, IGATHER4B, UGATHER4B),
    VGPU_SAMPLE_GROUP(FGATHER4A, IGATHER4A, UGATHER4A)};

// The record-based sampler's immediate forms by mode, float, signed and
// unsigned; 0 is fatal.
const unsigned SamplerOpcodes[7][3] = {
    {VGPU::FSAMi, VGPU::ISAMi, VGPU::USAMi},
    {VGPU::FSAMBi, VGPU::ISAMBi, VGPU::USAMBi},
    {VGPU::FSAMLi, VGPU::ISAMLi, VGPU::USAMLi},
    {0, 0, 0},
    {0, 0, 0},
    {VGPU::FISAMMi, VGPU::IISAMMi, VGPU::UISAMMi},
    {VGPU::FSAMGQi, VGPU::FSAMGQi, VGPU::FSAMGQi}};
const unsigned SamplerGQOpcodes[7][3] = {
    {VGPU::FSAMGQi, VGPU::ISAMGQi, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {VGPU::FSAMGQi, VGPU::FSAMGQi, VGPU::FSAMGQi}};

bool isSAMGQ(unsigned Opc) {
  for (const unsigned *Row : SampleGroups[6].Opc)
    if (Row[0] == Opc || Row[1] == Opc)
      return true;
  return false;
}

bool isWideCoordForm(unsigned Opc) {
  if (isSAMGQ(Opc))
    return true;
  for (const unsigned *Row : GPGroup.Opc)
    if (Row[0] == Opc || Row[1] == Opc)
      return true;
  return false;
}

// L (result registers) and fc (first used component) of a used mask.
void resultSpan(unsigned U, unsigned &L, unsigned &FC) {
  L = U > 7 ? 4 : U >= 4 ? 3 : U > 1 ? 2 : 1;
  FC = (U & 1) ? 0 : (U & 2) ? 1 : (U & 4) ? 2 : 3;
}

} // namespace

unsigned VGPUFastISel::getSampleOpcode(unsigned Mode, bool Float, bool Half,
                                       bool Sample, bool Signed,
                                       bool Immediate, bool GPForm,
                                       bool Gather) {
  unsigned Kind = Float ? 0 : Signed ? 1 : 2;
  unsigned Form = Immediate ? 0 : 1;
  // No half-result gather is asked for: the sampling routine passes false.
  VGPU_ASSERT(!Half, "a half-result gather");
  unsigned Opc = 0;
  if (Gather) {
    VGPU_ASSERT(Mode < 4, "a gather of a component other than 0 to 3");
    Opc = GatherGroups[Mode].Opc[Kind][Form];
  } else if (Mode < 7) {
    const SampleGroup &G = Sample ? (Mode == 6 && GPForm ? GPGroup
                                                         : SampleGroups[Mode])
                                  : FetchGroups[Mode];
    Opc = G.Opc[Kind][Form];
  }
  VGPU_ASSERT(Opc, "a sampling mode without an opcode");
  return Opc;
}

bool VGPUFastISel::selectSample(const CallBase *CI) {
  bool Gather =
      isCallTo(CI, "llvm.vgpu.gather4") || isCallTo(CI, "llvm.vgpu.gather4rck");
  bool GPForm = isCallTo(CI, "llvm.vgpu.samplergp") ||
                isCallTo(CI, "llvm.vgpu.samplergprck");
  bool Sample = isCallTo(CI, "llvm.vgpu.fsampler") ||
                isCallTo(CI, "llvm.vgpu.fsamplerrck") || GPForm ||
                isCallTo(CI, "llvm.vgpu.mk2samplergq") ||
                isCallTo(CI, "llvm.vgpu.mk2samplergqrck");

  auto *ModeC = dyn_cast<ConstantInt>(CI->getArgOperand(0));
  VGPU_ASSERT(ModeC, "a sampling mode that is not an integer constant");
  const Value *Res = CI->getArgOperand(1);
  VGPU_ASSERT(isa<Constant>(Res) || isa<Instruction>(Res),
              "a sampling resource that is neither a constant nor an "
              "instruction");
  if (CI->arg_size() < 5)
    return false;
  const Value *Coord = CI->getArgOperand(2);
  const Value *Extra = CI->getArgOperand(3);
  MVT ResVT, CoordVT, ExtraVT, ResourceVT;
  if (!getLegalValueType(CI->getType(), ResVT) ||
      !getLegalValueType(Coord->getType(), CoordVT) ||
      !getLegalValueType(Extra->getType(), ExtraVT) ||
      !getLegalValueType(Res->getType(), ResourceVT))
    return false;
  unsigned Mode = unsigned(ModeC->getZExtValue());

  bool Dynamic = !isa<Constant>(Res);
  uint64_t Texture = 0, Sampler = 0;
  if (!Dynamic && !cast<Constant>(Res)->isNullValue()) {
    auto *K = dyn_cast<ConstantDataVector>(Res);
    auto *KV = dyn_cast<ConstantVector>(Res);
    if (!K && !KV)
      return false;
    const Constant *E0 = K ? K->getElementAsConstant(0) : KV->getOperand(0);
    const Constant *E1 = K ? K->getElementAsConstant(1) : KV->getOperand(1);
    VGPU_ASSERT(isa<ConstantInt>(E0) && isa<ConstantInt>(E1),
                "a sampling resource vector of non-integer slots");
    Texture = cast<ConstantInt>(E0)->getZExtValue();
    Sampler = cast<ConstantInt>(E1)->getZExtValue();
  }

  ResourceInfo Info;
  readResourceInfo(CI->getArgOperand(getResourceInfoOperandIndex(CI)), Info);
  Info.ResourceMode = getResourceMode(Info, Res, !Dynamic);
  uint32_t F = Info.TypeFlags;

  Register D = getRegForValue(CI, &VGPU::FullRCRegClass);
  const TargetRegisterClass *CoordRC =
      Coord->getType()->getScalarSizeInBits() == 32 ? &VGPU::FullRCRegClass
                                                    : &VGPU::HalfRCRegClass;
  unsigned U = (F & 0x1000) ? 1 : getUsedComponentMask(CI);
  if (U == 0)
    return true; // an unused result: nothing to sample
  if (!D)
    return false;
  unsigned L, FC;
  resultSpan(U, L, FC);
  if (!(F & 0x1000)) {
    // Only the result's own registers lose their group.
    if (L - FC != 4)
      clearRegHints(D, std::min(4u, getNumRegsForValue(CI)));
    setRegGroupHint(Register(D.id() + FC), 3, L - FC, FC);
  }

  unsigned Opc = getSampleOpcode(Mode, CI->getType()->isFPOrFPVectorTy(),
                                 false, Sample, F & 0x400, !Dynamic, GPForm,
                                 Gather);

  Register Q = getRegForValue(Coord, CoordRC);
  if (!Q)
    return false;
  copyToGPR(Q, CoordVT);
  unsigned NC = componentCount(Coord->getType());
  if (ST.hasSingleCoordIntSample() && (F & 0x100) &&
      (Opc == VGPU::ISAMi || Opc == VGPU::ISAMr))
    NC = 1;

  Register X = VGPU::HW_NULL0;
  unsigned M = 0;
  if (!isa<UndefValue>(Extra) &&
      ((F & 0x4) || Mode == 1 || Mode == 2 || (F & 0x2000))) {
    X = getRegForValue(Extra);
    if (!X)
      return false;
    copyToGPR(X, ExtraVT);
    M = componentCount(Extra->getType());
  }

  Register P;
  if (Dynamic) {
    VGPU_ASSERT(componentCount(Res->getType()) == 2,
                "a sampling resource in registers without two components");
    Register R = getRegForValue(Res);
    if (!R)
      return false;
    P = buildResourceRegPair(Info.Mode != 0, R, Register(R.id() + 1));
  }

  // Mk1 fetches with a level of detail take the coordinates shifted by it.
  if (ST.isMk1() && !(ShaderFlags & (FlagKind0Or2Or3 | FlagKind1Or15)) &&
      (Opc == VGPU::FISAMLi || Opc == VGPU::FISAMLr || Opc == VGPU::IISAMLi ||
       Opc == VGPU::IISAMLr || Opc == VGPU::UISAMLi ||
       Opc == VGPU::UISAMLr)) {
    VGPU_ASSERT(F & 0x1c0, "a Mk1 fetch with a level of detail of no "
                           "texture dimension");
    VGPU_ASSERT(M != 0, "a Mk1 fetch with a level of detail without one");
    unsigned K = (F & 0x40) ? 3 : 2;
    Register N = createVirtualRegs(CoordRC, NC, 0);
    unsigned Mov =
        VGPUInstrInfo::getMoveOpcodeForRegClass(CoordRC, false, false, false);
    for (unsigned I = 0; I != NC; ++I) {
      Register To(N.id() + I), From(Q.id() + I);
      if (I < K)
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ISHLrr),
                To)
            .addReg(From)
            .addReg(Register(X.id() + M - 1))
            .addImm(1);
      else
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Mov), To)
            .addReg(From)
            .addImm(1);
    }
    Q = N;
  }

  // 16-bit integer results are written in full registers and narrowed.
  Register W;
  Type *Elem = CI->getType()->getScalarType();
  if (ST.hasSampleResultWidening() && Elem->isIntegerTy(16))
    W = createVirtualRegs(&VGPU::FullRCRegClass, L - FC, 3);

  // The coordinates and the extra operand are read as runs of consecutive
  // registers: tie them, as the sampler's form does.
  if (NC >= 2)
    setRegGroupHint(Q, 3, NC, 0);
  if (M >= 2)
    setRegGroupHint(X, 3, M, 0);

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  unsigned NextNull = 0;
  for (unsigned I = 0; I != 4; ++I) {
    if (I >= FC && I + 1 <= L)
      MIB.addReg(W ? Register(W.id() + I - FC) : Register(D.id() + I),
                 RegState::Define);
    else
      MIB.addReg(Register(VGPU::HW_NULL0 + NextNull++),
                 RegState::Define | RegState::Dead);
  }
  Register Filler(VGPU::HW_NULL0 + NextNull);
  unsigned CoordSlots = isWideCoordForm(Opc) ? 10 : 5;
  for (unsigned I = 0; I != CoordSlots; ++I)
    MIB.addReg(I < NC ? Register(Q.id() + I) : Filler,
               I < NC ? 0 : RegState::Undef);
  VGPUOperandRange SR;
  VGPUInstrInfo::getSrcOperandRange(SR, Opc, 1);
  unsigned S = SR.End > SR.First ? unsigned(SR.End - SR.First) : 4;
  for (unsigned I = 0; I != S; ++I)
    MIB.addReg(I < M ? Register(X.id() + I) : Filler,
               I < M ? 0 : RegState::Undef);
  if (Dynamic)
    MIB.addReg(P).addReg(Register(P.id() + 1));
  else
    MIB.addImm(int64_t(Sampler)).addImm(int64_t(Texture));
  if (isWideCoordForm(Opc))
    MIB.addImm(0);

  MachineInstr *Sam = MIB;
  for (unsigned I = FC; W && I < L; ++I)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CVTr),
            Register(D.id() + I))
        .addReg(Register(W.id() + I - FC))
        .addImm(0x504)
        .addImm(0);

  // Keep-alive uses of the coordinates for shader patching.
  const VGPUObjGenState &Obj = VTM.getObjGenState();
  bool FromInterpolation = false;
  if (ST.getTripleGeneration() >= 5 && !isMainEntryBlock(FuncInfo.MBB) &&
      isCreateMapCall(Coord)) {
    auto *Map = cast<CallBase>(Coord);
    auto *Inner = dyn_cast<CallBase>(Map->getArgOperand(0));
    FromInterpolation = isCallTo(Inner, "llvm.vgpu.interpolate");
  }
  if (FromInterpolation) {
    VGPU_ASSERT(NC <= 64, "keep-alive uses of more than 64 coordinates");
    VGPU_ASSERT(NC >= 1, "keep-alive uses without a coordinate");
    static const unsigned Extend[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                      VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
    for (unsigned I = 0; I < NC;) {
      unsigned N = std::min(4u, NC - I);
      MachineInstrBuilder E = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                      TII.get(Extend[N - 1]));
      for (unsigned K = 0; K != N; ++K)
        E.addReg(Register(Q.id() + I + K));
      E.addImm(0);
      I += N;
    }
  }

  uint64_t High = 0;
  if (Obj.TexturePatchB && (F & (1u << 14))) {
    unsigned A = CI->arg_size();
    VGPU_ASSERT(CI->getNumOperands() >= 4,
                "patch bytes on a sampling call of fewer than four operands");
    auto *PA = dyn_cast<ConstantInt>(CI->getArgOperand(A - 2));
    auto *PB = dyn_cast<ConstantInt>(CI->getArgOperand(A - 1));
    VGPU_ASSERT(PA && PB, "patch bytes that are not integer constants");
    uint64_t BA = PA->getZExtValue() & 0xff, BB = PB->getZExtValue() & 0xff;
    VGPU_ASSERT(BB != 0, "a last patch byte of 0");
    High = BA << 9 | BB << 17;
  }
  uint64_t Low = (U & 15) | ((F & 0x1000) ? 1u << 30 : 0);
  MachineInstrBuilder(*MF, Sam)
      .addImm(int64_t(F))
      .addImm(Info.Param2)
      .addImm(Info.Param3)
      .addImm(Info.ResourceMode)
      .addImm(int64_t(High << 32 | Low));
  return true;
}

bool VGPUFastISel::selectSampler(const CallBase *CI) {
  bool GQ = isCallTo(CI, "llvm.vgpu.samplergq");
  auto *ModeC = dyn_cast<ConstantInt>(CI->getArgOperand(0));
  VGPU_ASSERT(ModeC, "a sampler mode that is not an integer constant");
  auto *FlagsC = dyn_cast<ConstantInt>(CI->getArgOperand(5));
  VGPU_ASSERT(FlagsC, "sampler type flags that are not an integer constant");
  VTM.incrementTextureCount();
  MVT ResVT, CoordVT, ExtraVT;
  const Value *Coord = CI->getArgOperand(3), *Extra = CI->getArgOperand(4);
  if (!getLegalValueType(CI->getType(), ResVT) ||
      !getLegalValueType(Coord->getType(), CoordVT) ||
      !getLegalValueType(Extra->getType(), ExtraVT))
    return false;

  auto SlotOf = [&](const Value *V, uint32_t &Slot) {
    Register R = getRegForValue(V);
    VGPU_ASSERT(R, "a sampler or texture operand without a register");
    VGPUValueRecord Rec;
    if (!VTM.lookupRegRecord(R.id(), Rec))
      return false;
    VGPU_ASSERT(Rec.SecondMark & (1u << 20),
                "a sampler or texture record without its slot mark");
    Slot = Rec.FirstMark & 0xfffff;
    return true;
  };
  uint32_t SamplerSlot, TextureSlot;
  if (!SlotOf(CI->getArgOperand(1), SamplerSlot) ||
      !SlotOf(CI->getArgOperand(2), TextureSlot))
    return false;

  uint64_t Mode = ModeC->getZExtValue();
  int64_t F = FlagsC->getSExtValue();
  unsigned Kind = CI->getType()->isFPOrFPVectorTy() ? 0 : (F & 0x400) ? 1 : 2;
  VGPU_ASSERT(Mode < 7, "a sampler mode outside the opcode table");
  unsigned Opc = GQ ? SamplerGQOpcodes[Mode][Kind] : SamplerOpcodes[Mode][Kind];
  VGPU_ASSERT(Opc, "a sampler mode without an opcode");

  Register D = getRegForValue(CI);
  if (!D)
    return false;
  unsigned U = getUsedComponentMask(CI);
  unsigned L = 4, FC = 0;
  if (ShaderFlags & FlagKind1Or15)
    resultSpan(U, L, FC);
  if (L - FC != 4)
    clearRegHints(D, std::min(4u, getNumRegsForValue(CI)));
  setRegGroupHint(Register(D.id() + FC), 3, L - FC, FC);

  // Operands out of the constant file are copied component by component.
  auto OutOfConst = [&](const Value *V, MVT VT, Register R) {
    if (!VGPURegisterInfo::isConstRegClass(getRegClassOf(R)))
      return R;
    MVT EVT = VGPUTargetMachine::getComponentVT(VT);
    const TargetRegisterClass *RC = getRegClassForVT(EVT);
    unsigned N = componentCount(V->getType());
    Register C = createVirtualRegs(RC, N, 0);
    unsigned Mov = VGPUInstrInfo::getMoveOpcode(EVT.SimpleTy, false, false,
                                                false);
    for (unsigned K = 0; K != N; ++K)
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Mov),
              Register(C.id() + K))
          .addReg(Register(R.id() + K))
          .addImm(1);
    return C;
  };
  Register Q = getRegForValue(Coord);
  if (!Q)
    return false;
  Q = OutOfConst(Coord, CoordVT, Q);
  unsigned NC = componentCount(Coord->getType());
  setRegGroupHint(Q, 3, NC, 0);

  bool Needed = Mode == 1 || Mode == 2 || (F & 0x4);
  Register X;
  unsigned M = 0;
  if (Mode == 2 && isa<ConstantAggregateZero>(Extra)) {
    M = componentCount(Extra->getType());
    X = createVirtualRegs(&VGPU::FullRCRegClass, M, 3);
    for (unsigned K = 0; K != M; ++K)
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri),
              Register(X.id() + K))
          .addImm(0)
          .addImm(0);
  } else if (Needed) {
    X = getRegForValue(Extra);
    if (!X)
      return false;
    X = OutOfConst(Extra, ExtraVT, X);
    M = componentCount(Extra->getType());
    setRegGroupHint(X, 3, M, 0);
  }

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  unsigned NextNull = 0;
  for (unsigned I = 0; I != 4; ++I) {
    if (I >= FC && I + 1 <= L)
      MIB.addReg(Register(D.id() + I), RegState::Define);
    else
      MIB.addReg(Register(VGPU::HW_NULL0 + NextNull++),
                 RegState::Define | RegState::Dead);
  }
  unsigned CoordSlots = (GQ || isSAMGQ(Opc)) ? 10 : 5;
  for (unsigned I = 0; I != CoordSlots; ++I) {
    if (I < NC)
      MIB.addReg(Register(Q.id() + I));
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Kill | RegState::Undef);
  }
  VGPUOperandRange SR;
  VGPUInstrInfo::getSrcOperandRange(SR, Opc, 1);
  unsigned S = SR.End > SR.First ? unsigned(SR.End - SR.First) : 4;
  for (unsigned I = 0; I != S; ++I) {
    if (X && I < M)
      MIB.addReg(Register(X.id() + I));
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Kill | RegState::Undef);
  }
  MIB.addImm(SamplerSlot).addImm(TextureSlot);
  if (isSAMGQ(Opc))
    MIB.addImm(0);
  const Value *SamplerV = CI->getArgOperand(1);
  auto *SI = dyn_cast<Instruction>(SamplerV);
  bool Uniform = (SI && vgpu::isMarkedUniform(SI)) ||
                 (isa<Constant>(SamplerV) &&
                  cast<Constant>(SamplerV)->isNullValue());
  MIB.addImm(F).addImm(0).addImm(0).addImm(Uniform ? 0 : 4).addImm(U & 15);

  // The extracted components, copied in runs.
  if (EnableSamplerVecCopyOpt && (getRecord(CI)->Word0 & (1u << 19))) {
    MVT EVT = VGPUTargetMachine::getComponentVT(ResVT);
    uint16_t Mov = uint16_t(
        VGPUInstrInfo::getMoveOpcode(EVT.SimpleTy, false, false, false));
    SmallVector<CopyRun, 4> Runs;
    for (const User *Us : CI->users()) {
      auto *UI = dyn_cast<Instruction>(Us);
      VGPU_ASSERT(UI, "a sampler result used by a constant");
      auto *EE = dyn_cast<ExtractElementInst>(UI);
      if (!EE || countNonCombineUses(EE) == 0)
        continue;
      auto *K = dyn_cast<ConstantInt>(EE->getIndexOperand());
      VGPU_ASSERT(K, "a sampler component at an index that is not constant");
      if (!hasUnfoldedUses(EE, false))
        continue;
      CopyRun R;
      R.Dst = getRegForValue(EE).id();
      R.Src = D.id() + unsigned(K->getZExtValue());
      R.Imm = Mov;
      Runs.push_back(R);
    }
    emitCopyRuns(Runs);
  }
  return true;
}

bool VGPUFastISel::selectGetSamplerValue(const CallBase *CI) {
  if (!ST.isMk1())
    return true;
  Register D = getRegForOperand(CI);
  const Value *V = CI->getArgOperand(0);
  if (auto *C = dyn_cast<ConstantInt>(V)) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), D)
        .addImm(C->getSExtValue())
        .addImm(0);
    return true;
  }
  auto *A = dyn_cast<Argument>(V);
  VGPU_ASSERT(A, "a sampler value that is neither a constant nor an argument");
  const VGPUArgRecord *Rec = VTM.findNamedArgRecord(A->getName());
  VGPU_ASSERT(Rec, "a sampler argument without an argument record");
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVrr), D)
      .addReg(getPhysRegOfClass(&VGPU::FullCCRegClass, Rec->Word))
      .addImm(0);
  return true;
}
