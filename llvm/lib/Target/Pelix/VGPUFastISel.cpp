//===- VGPUFastISel.cpp - The fast selector's frame -----------------------===//
//
// Construction, the opcode dispatcher, PHI lowering, static allocas and the
// small emitters. An instruction without a selector ends the request with
// "cannot select: " and its class; with "vgpu-isel-keep-going" (test tooling)
// its results are undefined instead and the refusal is counted on the target
// machine.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUUniformRegState.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrFlagsWord.h"

#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/InstructionCount.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

// Only refuse() and keepGoing() read this switch; when it is off, the first refused instruction
// reaches LLVMAssert.
static cl::opt<bool> KeepGoing(
    "vgpu-isel-keep-going", cl::Hidden, cl::init(false),
    cl::desc("Give instructions the selector refuses undefined results and "
             "go on (test tooling)"));

cl::opt<bool> NoDCVTFolding("no-dcvt-folding",
                            cl::desc("No destination conversion folding"),
                            cl::init(false));
cl::opt<bool> EnableSamplerVecCopyOpt(
    "enable-fastisel-veccpy",
    cl::desc("Disable vectorizing copys following samplers in fastisel"),
    cl::init(false), cl::Hidden);
cl::opt<bool>
    EnableUniformityTransfer("enable-uniformity-transfer",
                             cl::desc("Transfer uniformity from BC to MIR"),
                             cl::init(false), cl::Hidden);

bool VGPUFastISel::keepGoing() { return KeepGoing; }

VGPUFastISel *VGPU::createFastISel(FunctionLoweringInfo &FuncInfo,
                                   const TargetLibraryInfo *LibInfo) {
  return new VGPUFastISel(FuncInfo, LibInfo);
}

// The base class is told to skip target-independent selection, so an instruction is either handled
// by the target hook or refused. The target machine is held without const because the selector
// writes per-function state to it: the sync flag, function records, attributes and refusal counts.
VGPUFastISel::VGPUFastISel(FunctionLoweringInfo &FuncInfo,
                           const TargetLibraryInfo *LibInfo)
    : FastISel(FuncInfo, LibInfo, /*SkipTargetIndependentISel=*/true),
      VTM(const_cast<VGPUTargetMachine &>(
          static_cast<const VGPUTargetMachine &>(FuncInfo.MF->getTarget()))),
      ST(*VTM.getSubtargetImpl()), VII(*VTM.getInstrInfo()),
      DirectMode(VTM.getCompileFlags().OwnSelector != 0) {
  const Function &F = *FuncInfo.Fn;
  const Module &M = *F.getParent();
  // This comes before the calls below, which put the new function's sync flag, record and
  // attribute 18 on the same target machine.
  VTM.clearFunctionState();
  // The flag starts out true for each function; the exclusive and thread accesses set it to false
  // when they are selected.
  VTM.setMemorySyncFlag(true);

  // Shader flags.
  bool Mid = VGPU::isShaderKindInMidSet(M);
  // One bit per module property, bit 0 to bit 7 in the order written; the Flag masks tested
  // further down must match these positions. Bits 2 and 3 require Mid, so they never appear
  // without bit 1: a module with Mid and isShaderLanguage0 true and the other tests false gives 2
  // | 4 = 6.
  ShaderFlags = uint16_t(VGPU::isKind0Or2Or3(M)) | uint16_t(Mid) << 1 |
                uint16_t(Mid && VGPU::isShaderLanguage0(M)) << 2 |
                uint16_t(Mid && VGPU::isLang9OrLang4Kind13(M)) << 3 |
                uint16_t(VGPU::isKind1Or15(M)) << 4 |
                uint16_t(VGPU::isLang7Kind7(M)) << 5 |
                uint16_t(VGPU::isLang7Kind14(M)) << 6 |
                uint16_t(VGPU::isKind15(M)) << 7;
  ShaderLanguage = VGPU::getShaderLanguage(M);
  IsMk3OrLater = ST.getTripleGeneration() >= 5;
  const_cast<VGPUInstrInfo &>(VII).setShaderKind(VGPU::getShaderKind(M));

  if (!(ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14)))
    VTM.addFunctionRecord(F, nullptr);

  // The private-memory layout mode: no layout setting is given to this
  // target machine, so only the per-wave kernel rule can ask for mode 2.
  int64_t Layout = 0;
  if ((ShaderFlags & FlagLang7Kind7) && IsMk3OrLater &&
      F.hasFnAttribute("perwavepmlayoutsafe") && vgpu::isKernel(F))
    Layout = 2;
  VTM.setFunctionAttr(&F, 18, Layout);

  // Every instruction gets its record here: the map is sized once.
  Records.reserve(vgpu::instructionCount(F));
  for (const BasicBlock &BB : F) {
    ++NumBlocks;
    for (const Instruction &I : BB) {
      // Indexing the map inserts a zeroed record. With every instruction of the function present
      // from the start, later lookups insert nothing, and so cannot move the records that
      // getRecord() points to.
      Records[&I];
      if (DirectMode)
        if (auto *AI = dyn_cast<AllocaInst>(&I))
          assignStaticAllocaFrameIndex(AI);
    }
  }

  // Registers of system values, preassigned globals, symbols and the
  // scratch base.
  if (DirectMode) {
    declareSystemValueRegs();
    createGlobalRecordRegs();
    collectSymbols(M);
    if (VTM.getSelectorSettings().ScratchMemory) {
      // A 64-bit global pointer takes a register pair, a 32-bit one a single register.
      unsigned N = DL.getPointerSizeInBits(1) > 32 ? 2 : 1;
      ScratchBase = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
      if (N == 1)
        setRegGroupHint(ScratchBase, 3, 1, 0);
    }
  }
  // LLVM mode selects kernels too: their work-item registers and literals.
  if (!DirectMode && (ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14))) {
    declareSystemValueRegs();
    collectLiteralSymbols(M);
  }
}

// Deleting the selector runs the end-of-function work, so the machine function, FuncInfo and the
// target machine have to outlive it.
VGPUFastISel::~VGPUFastISel() { finishFunction(); }

// The pointer goes into a DenseMap and stays valid only while nothing is inserted. An instruction
// of another function would be inserted here as a new zero record and might move the others.
SelectionRecord *VGPUFastISel::getRecord(const Instruction *I) {
  return &Records[I];
}

// The registers of a value with a "uniform" mark keep its code for the
// machine passes.
static void noteIRUniformity(FunctionLoweringInfo &FuncInfo, MachineFunction &MF,
                             const Instruction *I, unsigned Code,
                             const DataLayout &DL) {
  if (!Code || I->getType()->isVoidTy())
    return;
  // A plain lookup, so that a value without a register does not get one just to carry a mark.
  auto It = FuncInfo.ValueMap.find(I);
  // Physical registers are left out because the group arithmetic below works on virtual register
  // indices.
  if (It == FuncInfo.ValueMap.end() || !It->second.isVirtual())
    return;
  std::map<unsigned, unsigned> &Map = getVGPUUniformRegState(MF).IRUniformity;
  // Each component is marked separately: a two-register value whose first register has virtual
  // index 7 marks indices 7 and 8. The bound check skips indices for which no register exists.
  unsigned N = countRegsForType(I->getType(), DL);
  for (unsigned K = 0; K != N; ++K) {
    Register R = Register::index2VirtReg(It->second.virtRegIndex() + K);
    if (R.virtRegIndex() < MF.getRegInfo().getNumVirtRegs())
      Map[R.id()] = Code;
  }
}

// FastISel's function of this name is not virtual, so a call through a FastISel reference does not
// come here; the driver has to hold a VGPUFastISel. In LLVM mode the base class does its own
// bookkeeping and then calls fastSelectInstruction() itself.
bool VGPUFastISel::selectInstruction(const Instruction *I) {
  if (!DirectMode)
    return FastISel::selectInstruction(I);
  // The emitters attach MIMD, which carries the debug location, to what they build. It is reset
  // after the selection so that code emitted between instructions does not inherit the location of
  // this one.
  MIMD = MIMetadata(*I);
  // An alloca emits no code here: the constructor has already given those with a constant count
  // their frame index.
  bool Done = isa<AllocaInst>(I) || fastSelectInstruction(I);
  MIMD = MIMetadata();
  if (Done)
    noteIRUniformity(FuncInfo, *MF, I, getUniformityFlag(I), DL);
  return Done;
}

// The text is both the error message and the key under which refusals are counted. The more
// specific causes are tested first: a load through address space 101 gives "address space 101",
// while one through address space 1 falls to the end and gives "load".
std::string VGPUFastISel::getRefusalClass(const Instruction *I) {
  if (auto *CB = dyn_cast<CallBase>(I)) {
    if (CB->isInlineAsm())
      return "call asm";
    // The callee is null for a call through a pointer, which is counted as "call indirect".
    const Function *Callee = CB->getCalledFunction();
    return "call " +
           (Callee ? Callee->getName().str() : std::string("indirect"));
  }
  // Memory in a named address space is lowered at link time.
  if (const Value *Ptr = getLoadStorePointerOperand(I))
    if (unsigned AS = Ptr->getType()->getPointerAddressSpace(); AS > 5)
      return "address space " + std::to_string(AS);
  if (auto *GEP = dyn_cast<GetElementPtrInst>(I))
    if (unsigned AS = GEP->getAddressSpace(); AS > 5)
      return "address space " + std::to_string(AS);
  // The operand is tested before the result, so a cast from address space 101 to 102 is named
  // after 101.
  if (isa<CastInst>(I))
    for (const Value *V : {static_cast<const Value *>(I->getOperand(0)),
                           static_cast<const Value *>(I)})
      if (V->getType()->isPointerTy())
        if (unsigned AS = V->getType()->getPointerAddressSpace(); AS > 5)
          return "address space " + std::to_string(AS);
  return I->getOpcodeName();
}

bool VGPUFastISel::refuse(const Instruction *I, const std::string &Class) {
  if (!KeepGoing) {
    std::string Msg = "cannot select: " + Class;
    ::LLVMAssert(Msg.c_str(), __FILE__, __LINE__);
  }
  ++VTM.getSelectionRefusals()[Class];
  if (!I || I->getType()->isVoidTy())
    return true;
  // Users are selected before definitions and may already read these registers, so each component
  // gets an IMPLICIT_DEF. Without them those reads would have no definition. If the value has no
  // register, the loop does not run.
  Register R = getRegForValue(I);
  unsigned N = countRegsForType(I->getType(), DL);
  for (unsigned K = 0; R && K != N; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::IMPLICIT_DEF), Register(R.id() + K));
  return true;
}

// There are two ways to refuse: a case without a selector returns refuse() with the detailed
// class, while a selector that leaves Done false is refused under the plain opcode name at the
// end. The saturate and conversion requests come from the instruction's record; blocks are
// selected from the terminator up, so the users have been handled by this point.
bool VGPUFastISel::fastSelectInstruction(const Instruction *I) {
  SelectionRecord &Rec = *getRecord(I);
  unsigned Saturate = Rec.getSaturate();
  bool Convert = Rec.getConvert();
  bool Done = false;
  switch (I->getOpcode()) {
  case Instruction::Ret:
    Done = selectRet(cast<ReturnInst>(I));
    break;
  case Instruction::Br:
    Done = selectBr(cast<BranchInst>(I), Saturate, Convert);
    break;
  case Instruction::Switch:
    Done = selectSwitch(cast<SwitchInst>(I), Saturate, Convert);
    break;
  case Instruction::Load:
  case Instruction::Store:
  case Instruction::GetElementPtr:
  case Instruction::ExtractElement:
  case Instruction::InsertElement:
  case Instruction::ShuffleVector:
  case Instruction::ExtractValue:
  case Instruction::BitCast:
  case Instruction::AddrSpaceCast:
  case Instruction::PtrToInt:
  case Instruction::IntToPtr:
    // Two answers come back: a false return is refused under the detailed class, while true with
    // Done left false goes to the refusal by opcode name below the switch.
    if (!selectMemoryInstruction(I, Done))
      return refuse(I, getRefusalClass(I));
    break;
  case Instruction::Add:
  case Instruction::FAdd:
    Done = selectAdd(I, Saturate, Convert);
    break;
  case Instruction::Sub:
  case Instruction::FSub:
    Done = selectSub(I, Saturate);
    break;
  case Instruction::FNeg: {
    // The absolute/negate move with the negate modifier on its source.
    MVT VT;
    // Only scalar f32 and f16 have a negate move here; an fneg of another type, such as double, is
    // refused as "fneg".
    if (!getLegalValueType(I->getType(), VT) ||
        (VT != MVT::f32 && VT != MVT::f16))
      return refuse(I, getRefusalClass(I));
    Register S = getRegForValue(I->getOperand(0));
    Register R = getRegForValue(I);
    // Leaving the switch with Done still false refuses the instruction below.
    if (!S || !R)
      break;
    uint64_t Flags = 1 | VGPUFlagsWord::Src1Modifier(VGPUFlagsWord::Negate);
    emitInst1(VT == MVT::f32 ? VGPU::FABSNEGr : VGPU::HFABSNEGr, R, S,
              setUniformityFlag(I, Flags));
    Done = true;
    break;
  }
  case Instruction::And:
  case Instruction::Or:
  case Instruction::Xor:
    Done = selectLogicOp(I, I->getOpcode());
    break;
  case Instruction::Shl:
  case Instruction::LShr:
  case Instruction::AShr:
    Done = selectShift(I, I->getOpcode());
    break;
  case Instruction::FPExt:
    Done = selectFPExt(I);
    break;
  case Instruction::ICmp:
  case Instruction::FCmp:
    Done = selectCmp(I);
    break;
  case Instruction::Select:
    Done = selectSelect(I);
    break;
  case Instruction::Call:
    // The two-bit saturate request becomes a plain flag here: 1, 2 and 3 all pass as true. Calls
    // do not use the common exit, so that a refusal names the callee and not just "call".
    Done = selectIntrinsicCall(cast<CallBase>(I), Saturate != 0, Convert);
    if (!Done)
      return refuse(I, getRefusalClass(I));
    return true;
  case Instruction::Mul:
  case Instruction::FMul:
    Done = selectMul(I, Saturate, Convert);
    break;
  case Instruction::UDiv:
  case Instruction::SDiv:
  case Instruction::FDiv:
    Done = selectDiv(I, Saturate);
    break;
  case Instruction::URem:
  case Instruction::SRem:
  case Instruction::FRem:
    Done = selectRem(I);
    break;
  case Instruction::Trunc:
    Done = selectIntCast(I, 111);
    break;
  case Instruction::ZExt:
    Done = selectIntCast(I, 109);
    break;
  case Instruction::SExt:
    Done = selectIntCast(I, 108);
    break;
  case Instruction::FPToUI:
  case Instruction::FPToSI:
    Done = selectFPToInt(I);
    break;
  case Instruction::UIToFP:
  case Instruction::SIToFP:
    Done = selectIntToFP(I);
    break;
  case Instruction::FPTrunc:
    Done = selectFPTrunc(I);
    break;
  default:
    // Arithmetic, memory, casts, compares, vector elements and calls have
    // their selectors elsewhere; what is not here is refused.
    return refuse(I, getRefusalClass(I));
  }
  if (!Done)
    return refuse(I, I->getOpcodeName());
  return true;
}

void VGPUFastISel::assignStaticAllocaFrameIndex(const AllocaInst *AI) {
  // An alloca whose count is not a constant gets no frame object and no entry in StaticAllocaMap.
  auto *Count = dyn_cast<ConstantInt>(AI->getArraySize());
  if (!Count)
    return;
  Type *Ty = AI->getAllocatedType();
  // For example, [4 x i32] with a count of 3 takes 16 * 3 = 48 bytes.
  uint64_t Size =
      DL.getTypeAllocSize(Ty).getFixedValue() * Count->getZExtValue();
  // MachineFrameInfo does not accept a stack object of size zero, so an empty type still occupies
  // one byte.
  if (Size == 0)
    Size = 1;
  // The stricter alignment wins: a type that prefers 8 in an alloca marked align 4 is placed at 8.
  Align A = std::max(DL.getPrefTypeAlign(Ty), AI->getAlign());
  int FI = MF->getFrameInfo().CreateStackObject(Size, A, false, AI);
  FuncInfo.StaticAllocaMap[AI] = FI;
}

// Works in two passes: first it creates the machine PHIs without operands at the top of the block,
// then it visits each machine predecessor and appends a register and block pair to each PHI. All
// blocks must have been selected before, since the incoming registers and the final machine
// predecessors are needed. False means that a type or value has no register form.
bool VGPUFastISel::lowerBlockPHIs(const BasicBlock *BB) {
  MachineBasicBlock *MBB = getMBB(BB);
  FuncInfo.MBB = MBB;
  struct PHIGroup {
    const PHINode *PN;
    unsigned Count;
    Register Reg;
  };
  SmallVector<PHIGroup, 8> PHIs;
  for (const PHINode &PN : BB->phis()) {
    MVT VT;
    // All types are checked before anything is built, so an unsupported one leaves the block
    // without half-made PHIs.
    if (!getLegalValueType(PN.getType(), VT))
      return false;
    PHIs.push_back({&PN, countRegsForType(PN.getType(), DL), Register()});
  }
  if (PHIs.empty())
    return true;

  SmallVector<MachineInstr *, 16> MPHIs;
  // The position is taken once, before the first selected instruction; inserting in front of it
  // keeps the PHIs in order and ahead of all other code.
  MachineBasicBlock::iterator Top = MBB->begin();
  for (PHIGroup &G : PHIs) {
    G.Reg = getRegForValue(G.PN);
    if (!G.Reg)
      return false;
    // One PHI is made per component, stored flat in MPHIs: if the first value has two components
    // and the second has one, they take entries 0 and 1, then 2.
    for (unsigned K = 0; K != G.Count; ++K)
      MPHIs.push_back(BuildMI(*MBB, Top, MIMetadata(*G.PN),
                              TII.get(TargetOpcode::PHI),
                              Register(G.Reg.id() + K)));
  }

  // The machine block that ends each IR predecessor's chain of blocks is the
  // machine predecessor its incoming values come from.
  DenseMap<const MachineBasicBlock *, const BasicBlock *> PredBlocks;
  // The map is keyed by the last machine block of a chain because a lowering may have split the
  // predecessor; the edge then leaves from the chain's end, not from its first block.
  for (const BasicBlock *PBB : predecessors(BB))
    PredBlocks[getChainEndBlock(PBB)] = PBB;
  SmallVector<MachineBasicBlock *, 4> Preds(MBB->predecessors());
  for (MachineBasicBlock *P : Preds) {
    FuncInfo.MBB = P;
    // Code that an incoming value still needs, such as a constant, goes ahead of the predecessor's
    // terminators, so that it is defined on the edge.
    FuncInfo.InsertPt = P->getFirstTerminator();
    setLastLocalValue(FuncInfo.InsertPt == P->begin()
                          ? nullptr
                          : &*std::prev(FuncInfo.InsertPt));
    // Registers cached for another block need not dominate this one, so each predecessor starts
    // with an empty map.
    LocalValueMap.clear();
    auto PIt = PredBlocks.find(P);
    const BasicBlock *PBB =
        PIt != PredBlocks.end() ? PIt->second : P->getBasicBlock();
    unsigned Index = 0;
    for (PHIGroup &G : PHIs) {
      int In = G.PN->getBasicBlockIndex(PBB);
      // The PHI has no entry for this predecessor. Index must still move past the group's PHIs, or
      // the following groups would append their operands to the wrong ones.
      if (In < 0) {
        Index += G.Count;
        continue;
      }
      Register R = getRegForValue(G.PN->getIncomingValue(In));
      if (!R)
        return false;
      for (unsigned K = 0; K != G.Count; ++K) {
        MachineInstrBuilder MIB(*MF, MPHIs[Index + K]);
        MIB.addReg(Register(R.id() + K)).addMBB(P);
      }
      Index += G.Count;
    }
  }
  // Only the block is restored. InsertPt still points into the last predecessor visited, so a
  // caller has to set it before emitting more code.
  FuncInfo.MBB = MBB;
  return true;
}

// The operand order is fixed: the definition, the sources as given, and the flags word as the last
// immediate. Each source is a value and a marker that says whether the value is a register number.
// A zero Dst emits no definition, for instructions without a result.
MachineInstr *VGPUFastISel::emitInst(unsigned Opc, Register Dst,
                                     ArrayRef<std::pair<int64_t, bool>> Srcs,
                                     uint64_t Flags) {
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  if (Dst)
    MIB.addReg(Dst, RegState::Define);
  for (const auto &[V, IsReg] : Srcs) {
    if (IsReg)
      MIB.addReg(Register(unsigned(V)));
    else
      MIB.addImm(V);
  }
  MIB.addImm(int64_t(Flags));
  return MIB;
}

// Imm is the flags word, not a source. An immediate source goes in Src0 with Src0IsReg false:
// emitInst1(VGPU::IMOVri, Hi, 0, 0, false) moves the constant 0 with flags 0.
MachineInstr *VGPUFastISel::emitInst1(unsigned Opc, Register Dst, int64_t Src0,
                                      uint64_t Imm, bool Src0IsReg) {
  return emitInst(Opc, Dst, {{Src0, Src0IsReg}}, Imm);
}

// Each source has its own marker: with Src0IsReg true and Src1IsReg false, Src1 = 12 and Imm = 1,
// the operands are Dst, the register, 12 and 1.
MachineInstr *VGPUFastISel::emitInst2(unsigned Opc, Register Dst, int64_t Src0,
                                      int64_t Src1, uint64_t Imm,
                                      bool Src0IsReg, bool Src1IsReg) {
  return emitInst(Opc, Dst, {{Src0, Src0IsReg}, {Src1, Src1IsReg}}, Imm);
}

MachineInstr *VGPUFastISel::emitInst3(unsigned Opc, Register Dst, int64_t Src0,
                                      int64_t Src1, int64_t Src2, uint64_t Imm,
                                      bool Src0IsReg, bool Src1IsReg,
                                      bool Src2IsReg) {
  return emitInst(
      Opc, Dst, {{Src0, Src0IsReg}, {Src1, Src1IsReg}, {Src2, Src2IsReg}}, Imm);
}

// This and the two variants below create exactly one register, so a result with several components
// needs a group made beforehand and emitInst().
Register VGPUFastISel::fastEmitInst1(unsigned Opc,
                                     const TargetRegisterClass *RC,
                                     int64_t Src0, uint64_t Imm,
                                     bool Src0IsReg) {
  Register R = createResultReg(RC);
  emitInst1(Opc, R, Src0, Imm, Src0IsReg);
  return R;
}

Register VGPUFastISel::fastEmitInst2(unsigned Opc,
                                     const TargetRegisterClass *RC,
                                     int64_t Src0, int64_t Src1, uint64_t Imm,
                                     bool Src0IsReg, bool Src1IsReg) {
  Register R = createResultReg(RC);
  emitInst2(Opc, R, Src0, Src1, Imm, Src0IsReg, Src1IsReg);
  return R;
}

Register VGPUFastISel::fastEmitInst3(unsigned Opc,
                                     const TargetRegisterClass *RC,
                                     int64_t Src0, int64_t Src1, int64_t Src2,
                                     uint64_t Imm, bool Src0IsReg,
                                     bool Src1IsReg, bool Src2IsReg) {
  Register R = createResultReg(RC);
  emitInst3(Opc, R, Src0, Src1, Src2, Imm, Src0IsReg, Src1IsReg, Src2IsReg);
  return R;
}

// The type test comes first and holds for calls too: llvm.vgpu.max on i32 does not qualify, and
// neither does an fadd of a vector type, since isFloatingPointTy() accepts scalars only.
bool VGPUFastISel::supportsSaturation(const Instruction *I) {
  if (!I->getType()->isFloatingPointTy())
    return false;
  switch (I->getOpcode()) {
  case Instruction::FAdd:
  case Instruction::FSub:
  case Instruction::FMul:
    return true;
  default:
    break;
  }
  for (const char *Name :
       {"llvm.vgpu.absneg", "llvm.vgpu.fceil", "llvm.vgpu.floor",
        "llvm.vgpu.mad", "llvm.vgpu.max", "llvm.vgpu.min", "llvm.vgpu.trunc"})
    if (isCallTo(I, Name))
      return true;
  return false;
}

// A block is created on first request, which allows branches to blocks not yet selected. It is
// appended to the function, so blocks made here are laid out in the order in which they are first
// asked for.
MachineBasicBlock *VGPUFastISel::getMBB(const BasicBlock *BB) {
  MachineBasicBlock *&MBB = FuncInfo.MBBMap[BB];
  if (!MBB) {
    MBB = MF->CreateMachineBasicBlock(BB);
    MF->push_back(MBB);
  }
  return MBB;
}

// The mask has one bit per component: a scalar gives 1, two elements give 3 and four give 15,
// while void writes nothing and gives 0.
unsigned VGPU::getComponentMaskForVT(MVT VT) {
  if (VT == MVT::isVoid)
    return 0;
  if (!VT.isVector()) {
    if (isSelectorScalarVT(VT))
      return 1;
  } else {
    MVT E = VT.getVectorElementType();
    unsigned N = VT.getVectorNumElements();
    bool Elem = E == MVT::i1 || E == MVT::i8 || E == MVT::i16 ||
                E == MVT::i32 || E == MVT::f16 || E == MVT::f32;
    // A single-element vector is accepted only for i1. Three elements, or wider element types such
    // as i64, end in the unreachable below, so callers must have legalized the type first.
    if (Elem && (N == 2 || N == 4 || (E == MVT::i1 && N == 1)))
      return N == 1 ? 1 : N == 2 ? 3 : 15;
  }
  VGPU_UNREACHABLE("no write mask for this value type");
}
