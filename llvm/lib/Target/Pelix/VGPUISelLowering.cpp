//===- VGPUISelLowering.cpp - Target lowering of the GPU ------------------===//

#include "VGPUISelLowering.h"

#include "VGPUFastISel.h"
#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/CallingConvLower.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"

#include <string>

using namespace llvm;

#include "VGPUGenCallingConv.inc"

// Translates LLVM's generic DAG nodes and function boundaries into the target's own nodes. The
// constructor declares which types live in registers and which operations are Custom; the
// legalizer brings those to LowerOperation, which rebuilds them with the help of NodeBuilder.
// Arguments and return values are tied to registers or stack slots by the generated calling
// conventions, and their placement is also recorded in the function info and on the target
// machine, so lowering a function has effects beyond its DAG. The function here applies the kernel
// convention to a state that the caller owns.
void VGPU::analyzeKernelArguments(CCState &State,
                                  const SmallVectorImpl<ISD::InputArg> &Ins) {
  State.AnalyzeFormalArguments(Ins, CC_VGPU_Kernel);
}

VGPUTargetLowering::VGPUTargetLowering(const TargetMachine &TM,
                                       const VGPUSubtarget &ST)
    : TargetLowering(TM) {
  // Predicates only where a selector asks for them; the allocator leaves
  // the floating-point subclasses alone.
  addRegisterClass(MVT::i32, &VGPU::FullRCRegClass);
  addRegisterClass(MVT::f32, &VGPU::FullRCRegClass);
  addRegisterClass(MVT::i1, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::f16, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::i16, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::i8, &VGPU::ByteRCRegClass);
  // This derives the legal types and the promotion or expansion of the others from the classes
  // added so far, so it has to follow the last addRegisterClass. i64 has no class and is therefore
  // split into i32 parts.
  computeRegisterProperties(ST.getRegisterInfo());
  // Branches on combined conditions stay whole.
  setJumpIsExpensive(true);
  // A comparison result held in a wider register is exactly 0 or 1, which lets the combiner drop
  // masks and extensions of it.
  setBooleanContents(ZeroOrOneBooleanContent);
  setSchedulingPreference(Sched::RegPressure);

  // The generic nodes LowerOperation rewrites into target nodes.
  static const unsigned CustomOps[] = {
      ISD::Constant, ISD::ConstantFP, ISD::ADD,  ISD::SUB,  ISD::MUL,
      ISD::SDIV,     ISD::UDIV,       ISD::SREM, ISD::UREM, ISD::FADD,
      ISD::FMUL,     ISD::FDIV,       ISD::AND,  ISD::SRA,  ISD::SRL,
      ISD::ZERO_EXTEND, ISD::TRUNCATE, ISD::LOAD, ISD::STORE};
  for (MVT VT : {MVT::i8, MVT::i16, MVT::i32, MVT::f32})
    for (unsigned Op : CustomOps)
      setOperationAction(Op, VT, Custom);
  // Half arguments on the stack are loaded through the frame.
  setOperationAction(ISD::LOAD, MVT::f16, Custom);
  setOperationAction(ISD::STORE, MVT::f16, Custom);
  // Expanding these makes the legalizer split them into a comparison that yields a predicate and a
  // select or branch that reads it.
  for (MVT VT : {MVT::i8, MVT::i16, MVT::i32, MVT::f32}) {
    setOperationAction(ISD::SELECT_CC, VT, Expand);
    setOperationAction(ISD::BR_CC, VT, Expand);
  }
  setOperationAction(ISD::BR_JT, MVT::Other, Expand);
  setOperationAction(ISD::BRIND, MVT::Other, Expand);
  // Only real widenings are marked: i8 from i1, i16 from i1 and i8, and i32 from all three, which
  // makes six pairs with three extension kinds each.
  for (MVT VT : {MVT::i8, MVT::i16, MVT::i32})
    for (MVT From : {MVT::i1, MVT::i8, MVT::i16})
      if (From.bitsLT(VT)) {
        setLoadExtAction(ISD::EXTLOAD, VT, From, Custom);
        setLoadExtAction(ISD::ZEXTLOAD, VT, From, Custom);
        setLoadExtAction(ISD::SEXTLOAD, VT, From, Custom);
      }
}

bool VGPUTargetLowering::isLegalAddressingMode(const DataLayout &,
                                               const AddrMode &AM, Type *,
                                               unsigned,
                                               Instruction *I) const {
  // A global's address cannot be folded into a memory operand; it has to be in a register first.
  if (AM.BaseGV)
    return false;
  if (I && I->getMetadata("promote.to.buffer"))
    return AM.BaseOffs == 0 && AM.Scale == 0 && !AM.ScalableOffset;
  return !AM.ScalableOffset;
}

bool VGPUTargetLowering::isFPImmLegal(const APFloat &Imm, EVT VT,
                                      bool) const {
  // 0, 0.5, 1, 2, 4, e, pi, 1/pi, ln 2, log2 e, log10 2, log2 10; f16 has
  // both roundings of log2 e.
  static const uint32_t F32[] = {0x00000000, 0x3F000000, 0x3F800000,
                                 0x40000000, 0x40800000, 0x402DF854,
                                 0x40490FDB, 0x3EA2F983, 0x3F317218,
                                 0x3FB8AA3B, 0x3E9A209B, 0x40549A78};
  static const uint32_t F16[] = {0x0000, 0x3800, 0x3C00, 0x4000, 0x4400,
                                 0x4170, 0x4248, 0x3518, 0x398C, 0x3DC4,
                                 0x3DC5, 0x34D1, 0x42A5};
  auto In = [](ArrayRef<uint32_t> Table, uint32_t Bits) {
    return is_contained(Table, Bits);
  };
  // The raw bits are compared, not the values, so a table entry matches only its exact encoding.
  uint64_t Bits = Imm.bitcastToAPInt().getZExtValue();
  // Clearing the sign bit makes each entry cover its negative too: -1.0 is 0xBF800000, which masks
  // to 0x3F800000 and is found. The same holds for -0.0. The semantics are checked as well as VT
  // because the bits mean something else in another format.
  if (VT == MVT::f32 && &Imm.getSemantics() == &APFloat::IEEEsingle())
    return In(F32, uint32_t(Bits) & 0x7FFFFFFFu);
  if (VT == MVT::f16 && &Imm.getSemantics() == &APFloat::IEEEhalf())
    return In(F16, uint32_t(Bits) & 0x7FFFu);
  return false;
}

const char *VGPUTargetLowering::getTargetNodeName(unsigned Opcode) const {
  // Null tells LLVM that the opcode is not one of this target's. A number inside the range that
  // has no row below gets the fallback text at the end instead.
  if (Opcode < VGPUISD::FIRST_NUMBER || Opcode > VGPUISD::LAST_NUMBER)
    return nullptr;
#define NODE(N, Text)                                                          \
  case VGPUISD::N:                                                             \
    return Text;
  switch (static_cast<VGPUISD::NodeType>(Opcode)) {
    NODE(JUMP, "VGPU::jump")
    NODE(COPYTOREG, "VGPU::copytoreg")
    NODE(FADD, "VGPU::fadd")
    NODE(FMIN, "VGPU::fmin")
    NODE(FMAX, "VGPU::fmax")
    NODE(FMUL, "VGPU::fmul")
    NODE(IADD, "VGPU::iadd")
    NODE(INEG, "VGPU::ineg")
    NODE(AND, "VGPU::and")
    NODE(OR, "VGPU::or")
    NODE(XOR, "VGPU::xor")
    NODE(ICMPlt, "VGPU::ICMPlt")
    NODE(ICMPle, "VGPU::ICMPle")
    NODE(ICMPgt, "VGPU::ICMPgt")
    NODE(ICMPge, "VGPU::ICMPge")
    NODE(ICMPeq, "VGPU::ICMPeq")
    NODE(ICMPne, "VGPU::ICMPne")
    NODE(FCMPlt, "VGPU::FCMPlt")
    NODE(FCMPle, "VGPU::FCMPle")
    NODE(FCMPgt, "VGPU::FCMPgt")
    NODE(FCMPge, "VGPU::FCMPge")
    NODE(FCMPeq, "VGPU::FCMPeq")
    NODE(FCMPne, "VGPU::FCMPne")
    NODE(BSEL16, "VGPU::bsel16")
    NODE(BSEL32, "VGPU::bsel32")
    NODE(ISEL16, "VGPU::isel16")
    NODE(ISEL32, "VGPU::isel32")
    NODE(FSEL16, "VGPU::fsel16")
    NODE(FSEL32, "VGPU::fsel32")
    NODE(SIN, "VGPU::sin")
    NODE(COS, "VGPU::cos")
    NODE(RCP, "VGPU::rcp")
    NODE(RSQ, "VGPU::rsq")
    NODE(SQRT, "VGPU::sqrt")
    NODE(LOG, "VGPU::log")
    NODE(EXP, "VGPU::exp")
    NODE(MOVE, "VGPU::move")
    NODE(MOVE_I32, "VGPU::move.i32")
    NODE(MOVE_F32, "VGPU::move.f32")
    NODE(MOVE_F64, "VGPU::move.f64")
    NODE(MOVE_I16, "VGPU::move.i16")
    NODE(F2I, "VGPU::f2i")
    NODE(I2F, "VGPU::i2f")
    NODE(BRANCH, "VGPU::branch")
    NODE(MERGE, "VGPU::merge")
    NODE(RET, "VGPU::ret")
    NODE(JUMP_CB, "VGPU::jump_cb")
    NODE(KILL, "VGPU::kill")
    NODE(GETONE, "VGPU::getone")
    NODE(SAMPLE, "VGPU::sample")
    NODE(LOAD8Z, "VGPU::load8z")
    NODE(LOAD8S, "VGPU::load8s")
    NODE(LOAD16Z, "VGPU::load16z")
    NODE(LOAD16S, "VGPU::load16s")
    NODE(LOAD, "VGPU::load")
    NODE(STORE, "VGPU::store")
    NODE(STOREI, "VGPU::storei")
  default:
    break;
  }
#undef NODE
  return "unknown VGPU node";
}

TargetLowering::ConstraintType
VGPUTargetLowering::getConstraintType(StringRef Constraint) const {
  // The base class already treats "r" as a register class but not "f", so "f" is the one that
  // depends on this test.
  if (Constraint == "f" || Constraint == "r")
    return C_RegisterClass;
  return TargetLowering::getConstraintType(Constraint);
}

FastISel *
VGPUTargetLowering::createFastISel(FunctionLoweringInfo &FuncInfo,
                                   const TargetLibraryInfo *LibInfo) const {
  return VGPU::createFastISel(FuncInfo, LibInfo);
}

SDValue VGPUTargetLowering::LowerCall(CallLoweringInfo &,
                                      SmallVectorImpl<SDValue> &) const {
  VGPU_UNREACHABLE("VGPUTargetLowering: calls are not lowered through the DAG");
}

namespace {
// Builds target nodes with the trailing flags operand.
struct NodeBuilder {
  SelectionDAG &DAG;
  SDLoc DL;
  // The flags are a target constant so that the legalizer leaves them alone and they stay an
  // immediate operand.
  SDValue flags() const { return DAG.getTargetConstant(1, DL, MVT::i64); }
  // Callers pass only the real operands. An addition of a and b thus becomes a node with the three
  // operands a, b and flags, and nested calls give every inner node its own flags.
  SDValue get(unsigned Opc, EVT VT, ArrayRef<SDValue> Ops) const {
    SmallVector<SDValue, 4> All(Ops.begin(), Ops.end());
    All.push_back(flags());
    return DAG.getNode(Opc, DL, VT, All);
  }
  SDValue toFloat(SDValue V) const { return get(VGPUISD::I2F, MVT::f32, {V}); }
};
} // namespace

// Returning Op unchanged tells the legalizer to keep the node as it is; any other value replaces
// it. An operation marked Custom in the constructor needs a case here, or compilation ends in
// Unlisted.
SDValue VGPUTargetLowering::LowerOperation(SDValue Op, SelectionDAG &DAG) const {
  unsigned Opc = Op.getOpcode();
  EVT VT = Op.getValueType();
  NodeBuilder B{DAG, SDLoc(Op)};
  auto Unlisted = [&]() -> SDValue {
    std::string Msg =
        "Custom lowering code for this instruction is not implemented yet: " +
        std::to_string(Opc);
    VGPU_UNREACHABLE(Msg.c_str());
  };
  // Opcode 0 is a deleted node, and numbers from BUILTIN_OP_END on belong to targets. The nodes
  // built below are of that second sort and must not be sent through here again.
  if (Opc == 0 || Opc >= ISD::BUILTIN_OP_END)
    return Unlisted();
  switch (Opc) {
  case ISD::EntryToken:
  case ISD::TokenFactor:
  case ISD::CopyFromReg:
  case ISD::UNDEF:
  case ISD::USUBO_CARRY:
  case ISD::FSUB:
  case ISD::BUILD_VECTOR:
    return Op;
  case ISD::Constant: {
    // The constant is made a target constant because a generic one would come straight back to
    // this case. Narrow types carry it as i32: an i8 of 0xFF is sign-extended to -1, held as an
    // i32 immediate and moved by MOVE_I16 into an i8 result.
    SDValue C = DAG.getTargetConstant(
        cast<ConstantSDNode>(Op)->getSExtValue(), B.DL,
        VT == MVT::i8 || VT == MVT::i16 ? MVT::i32 : VT);
    unsigned Move = VT == MVT::i8 || VT == MVT::i16 ? VGPUISD::MOVE_I16
                                                    : VGPUISD::MOVE_I32;
    return B.get(Move, VT, {C});
  }
  case ISD::ConstantFP:
    // No move is built here, so the immediate can be folded into its user. Where it has to reach a
    // register, the CopyToReg case adds the move.
    return DAG.getTargetConstantFP(cast<ConstantFPSDNode>(Op)->getValueAPF(),
                                   B.DL, VT);
  case ISD::CopyToReg: {
    // The operands are chain, register and value. The value may have become a target constant
    // through the cases above, and an immediate cannot be the source of a register copy, so it
    // goes through a move first.
    SDValue V = Op.getOperand(2);
    unsigned Move = 0;
    if (V.getOpcode() == ISD::TargetConstant)
      Move = VGPUISD::MOVE_I32;
    else if (V.getOpcode() == ISD::TargetConstantFP)
      Move = VGPUISD::MOVE_F32;
    if (!Move)
      return Op;
    SDValue Moved = B.get(Move, V.getValueType(), {V});
    return DAG.getCopyToReg(Op.getOperand(0), B.DL,
                            cast<RegisterSDNode>(Op.getOperand(1))->getReg(),
                            Moved);
  }
  case ISD::ADD:
    return B.get(VGPUISD::IADD, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::SUB: {
    SDValue A = Op.getOperand(0), C = Op.getOperand(1);
    if (VT == MVT::f32)
      return B.get(VGPUISD::FADD, VT,
                   {A, B.get(VGPUISD::FNEG, MVT::f32, {C})});
    // Subtraction is addition of the negated operand: 5 - 3 becomes IADD of 5 and INEG of 3. The
    // f32 path above does the same with FNEG and FADD.
    return B.get(VGPUISD::IADD, VT, {A, B.get(VGPUISD::INEG, VT, {C})});
  }
  case ISD::MUL: {
    if (VT != MVT::i16)
      return Unlisted();
    SDValue P = B.get(VGPUISD::FMUL, MVT::f32,
                      {B.toFloat(Op.getOperand(0)), B.toFloat(Op.getOperand(1))});
    return B.get(VGPUISD::F2I, VT, {P});
  }
  case ISD::SDIV:
  case ISD::UDIV:
  case ISD::SREM:
  case ISD::UREM: {
    SDValue A = Op.getOperand(0), D = Op.getOperand(1);
    SDValue Q = B.get(
        VGPUISD::F2I, VT,
        {B.get(VGPUISD::FMUL, MVT::f32,
               {B.toFloat(A), B.get(VGPUISD::RCP, MVT::f32, {B.toFloat(D)})})});
    if (Opc == ISD::SDIV || Opc == ISD::UDIV)
      return Q;
    // The remainder is rebuilt from the quotient as A - Q * D: for A = 17 and D = 5, Q = 3 gives
    // QD = 15, and 17 + (-15) leaves 2.
    SDValue QD = B.get(VGPUISD::F2I, VT,
                       {B.get(VGPUISD::FMUL, MVT::f32,
                              {B.toFloat(Q), B.toFloat(D)})});
    return B.get(VGPUISD::IADD, VT, {A, B.get(VGPUISD::INEG, VT, {QD})});
  }
  case ISD::FADD:
    return B.get(VGPUISD::FADD, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::FMUL:
    return B.get(VGPUISD::FMUL, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::FDIV:
    return B.get(VGPUISD::FMUL, VT,
                 {Op.getOperand(0),
                  B.get(VGPUISD::RCP, VT, {Op.getOperand(1)})});
  case ISD::AND:
    return B.get(VGPUISD::AND, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::SRA:
    return B.get(VGPUISD::SRA, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::SRL:
    return B.get(VGPUISD::SRL, VT, {Op.getOperand(0), Op.getOperand(1)});
  case ISD::ZERO_EXTEND: {
    SDValue C = Op.getOperand(0);
    if (C.getValueType() != MVT::i1)
      return Unlisted();
    // A predicate has no bits to extend, so the result is picked by a select: 1 where it is true
    // and 0 where it is false.
    SDValue Cond = B.get(VGPUISD::MOVE, MVT::i1, {C});
    // i8 and i16 take the 16-bit select and i32 the 32-bit one; the two constants are i32
    // immediates in both cases.
    bool Half = VT.getSizeInBits() <= 16;
    return B.get(Half ? VGPUISD::BSEL16 : VGPUISD::BSEL32, VT,
                 {Cond, DAG.getTargetConstant(1, B.DL, MVT::i32),
                  DAG.getTargetConstant(0, B.DL, MVT::i32)});
  }
  case ISD::TRUNCATE: {
    // Truncation always goes to 16 bits first, and i8 then keeps the low byte by a mask: 0x51234
    // becomes 0x1234 and, masked with 255, 0x34.
    SDValue T = B.get(VGPUISD::TRUNC, MVT::i16, {Op.getOperand(0)});
    if (VT != MVT::i8)
      return T;
    return B.get(VGPUISD::AND, VT,
                 {T, DAG.getTargetConstant(255, B.DL, MVT::i32)});
  }
  case ISD::LOAD: {
    auto *L = cast<LoadSDNode>(Op);
    EVT MemVT = L->getMemoryVT();
    bool Signed = L->getExtensionType() == ISD::SEXTLOAD;
    // The width in memory picks the node, not the width of the result. An i1 counts as 8 bits, and
    // a load that is not sign-extending, including EXTLOAD and a plain narrow one, takes the
    // zero-extending form, which is a valid choice where the upper bits are unspecified.
    unsigned Node = VGPUISD::LOAD;
    if (MemVT.getSizeInBits() <= 8)
      Node = Signed ? VGPUISD::LOAD8S : VGPUISD::LOAD8Z;
    else if (MemVT.getSizeInBits() <= 16)
      Node = Signed ? VGPUISD::LOAD16S : VGPUISD::LOAD16Z;
    SDValue Ops[] = {L->getChain(), L->getBasePtr(),
                     DAG.getTargetConstant(0, B.DL, MVT::i32), B.flags()};
    SDValue R = DAG.getNode(Node, B.DL, DAG.getVTList(VT, MVT::Other), Ops);
    // A load has two results, the value and the chain. Both must be handed back, since later
    // memory operations hang on the chain of the old node.
    return DAG.getMergeValues({R, R.getValue(1)}, B.DL);
  }
  case ISD::STORE: {
    auto *S = cast<StoreSDNode>(Op);
    unsigned Node = S->isTruncatingStore() ? VGPUISD::STORE_TRUNC
                                           : VGPUISD::STORE;
    // The stored value comes before the address, after the chain; the constant 0 takes the same
    // offset place behind the address as in a load.
    SDValue Ops[] = {S->getChain(), S->getValue(), S->getBasePtr(),
                     DAG.getTargetConstant(0, B.DL, MVT::i32), B.flags()};
    return DAG.getNode(Node, B.DL, MVT::Other, Ops);
  }
  default:
    return Unlisted();
  }
}

// Argument lowering records what it places on the target machine.
VGPUTargetMachine &VGPUTargetLowering::getVGPUTargetMachine() const {
  return const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(getTargetMachine()));
}

Register VGPUTargetLowering::addLiveIn(MachineFunction &MF, MCRegister PReg,
                                       const TargetRegisterClass *RC) {
  MachineRegisterInfo &MRI = MF.getRegInfo();
  // A physical register that is already live in keeps its virtual register, and RC is not looked
  // at then. A second one would split the argument over two registers.
  if (Register V = MRI.getLiveInVirtReg(PReg))
    return V;
  return MF.addLiveIn(PReg, RC);
}

SDValue VGPUTargetLowering::LowerFormalArguments(
    SDValue Chain, CallingConv::ID CC, bool IsVarArg,
    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const {
  if (vgpu::isKernel(DAG.getMachineFunction().getFunction()))
    return lowerKernelArguments(Chain, CC, IsVarArg, Ins, DL, DAG, InVals);
  return lowerFunctionArguments(Chain, CC, IsVarArg, Ins, DL, DAG, InVals);
}

// The number of an argument's parts from Index on.
static unsigned remainingParts(const SmallVectorImpl<ISD::InputArg> &Ins,
                               unsigned Index) {
  // The count includes the part at Index itself and falls along an argument: with original indexes
  // 0, 1, 1, 2 it is 1, 2, 1, 1. Index must be below Ins.size() because its entry is read in the
  // loop condition.
  unsigned N = 0;
  for (unsigned I = Index; I != Ins.size() &&
                           Ins[I].OrigArgIndex == Ins[Index].OrigArgIndex;
       ++I)
    ++N;
  return N;
}

SDValue VGPUTargetLowering::lowerFunctionArguments(
    SDValue Chain, CallingConv::ID CC, bool IsVarArg,
    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const {
  MachineFunction &MF = DAG.getMachineFunction();
  const Function &F = MF.getFunction();
  VGPUTargetMachine &TM = getVGPUTargetMachine();
  // The info may not exist yet at this point, and it is written to without a null check below, so
  // it is created first.
  if (!MF.getInfo<VGPUMachineFunctionInfo>())
    MF.initTargetMachineFunctionInfo(*TM.getSubtargetImpl());
  auto *Info = MF.getInfo<VGPUMachineFunctionInfo>();
  MachineFrameInfo &MFI = MF.getFrameInfo();

  // The frame area of the shader kind.
  unsigned Kind = VGPU::getShaderKind(*F.getParent());
  bool NoArea = Kind <= 3 || Kind == 15;
  // The kinds fall into three groups: 0 to 3 and 15 reserve nothing, 4 to 6 and 8 to 13 reserve
  // one 4-byte slot, and whatever remains, such as 7 and 14, reserves two.
  bool OneSlot = (Kind >= 4 && Kind <= 6) || (Kind >= 8 && Kind <= 13);
  unsigned StackOffset = 0;
  if (OneSlot) {
    MFI.CreateFixedObject(4, 0, /*IsImmutable=*/true);
    Info->FixedFrameSize = 4;
  } else if (!NoArea) {
    MFI.CreateFixedObject(4, 0, /*IsImmutable=*/true);
    MFI.CreateFixedObject(4, 4, /*IsImmutable=*/true);
    Info->FixedFrameSize = 8;
    // Stack arguments begin behind the two slots: the first lies at offset 8, and if it is an i32
    // the next lies at 12.
    StackOffset = 8;
  }

  // This counts parts after type legalization, not the parameters in the IR: an i64 parameter
  // arrives as two i32 parts and counts twice.
  TM.setKernelArgCount(F, Ins.size());
  SmallVector<CCValAssign, 16> Locs;
  CCState State(CC, IsVarArg, MF, Locs, *DAG.getContext());
  State.AnalyzeFormalArguments(Ins, CC_VGPU);
  for (unsigned I = 0; I != Locs.size(); ++I) {
    // Locs and Ins are read in step, which relies on CC_VGPU giving each part exactly one
    // location.
    const CCValAssign &VA = Locs[I];
    MVT LocVT = VA.getLocVT();
    KernelArgRecord R;
    // The parts of a split argument share its name; the count of parts still to come, itself
    // included, tells them apart.
    R.Name = F.getArg(Ins[I].OrigArgIndex)->getName().str();
    uint32_t Count = remainingParts(Ins, I);
    if (VA.isRegLoc()) {
      const TargetRegisterClass *RC = LocVT == MVT::i32 || LocVT == MVT::f32
                                          ? &VGPU::FullRCRegClass
                                          : &VGPU::HalfRCRegClass;
      Register V = addLiveIn(MF, VA.getLocReg(), RC);
      // The function info keeps LLVM's register number while the record below keeps the
      // architectural one, so the two must not be mixed.
      Info->ArgRegs.push_back(VA.getLocReg());
      R.Kind = 1;
      R.Reg = VGPURegisterInfo::toArchReg(VA.getLocReg());
      TM.addKernelArgRecord(R, Count, 0);
      InVals.push_back(DAG.getCopyFromReg(Chain, DL, V, LocVT));
      continue;
    }
    unsigned Size = LocVT.getStoreSize();
    int FI = MFI.CreateFixedObject(Size, StackOffset, /*IsImmutable=*/true);
    // Kind 0 marks a stack argument, and Reg then holds its byte offset rather than a register
    // number. It has to be stored before StackOffset moves on.
    R.Kind = 0;
    R.Reg = StackOffset;
    StackOffset += Size;
    TM.addKernelArgRecord(R, Count, 0);
    SDValue Addr = DAG.getFrameIndex(FI, MVT::i32);
    InVals.push_back(DAG.getLoad(LocVT, DL, Chain, Addr,
                                 MachinePointerInfo::getFixedStack(MF, FI)));
  }
  // The chain goes back as it came. The copies and loads all hang on it side by side, which is
  // enough because the argument slots are immutable and their loads need no order among
  // themselves.
  return Chain;
}

SDValue VGPUTargetLowering::LowerReturn(
    SDValue Chain, CallingConv::ID CC, bool IsVarArg,
    const SmallVectorImpl<ISD::OutputArg> &Outs,
    const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
    SelectionDAG &DAG) const {
  MachineFunction &MF = DAG.getMachineFunction();
  auto *Info = MF.getInfo<VGPUMachineFunctionInfo>();
  SmallVector<CCValAssign, 8> Locs;
  CCState State(CC, IsVarArg, MF, Locs, *DAG.getContext());
  if (!State.CheckReturn(Outs, RetCC_VGPU))
    VGPU_UNREACHABLE("VGPUTargetLowering: too many return values");
  State.AnalyzeReturn(Outs, RetCC_VGPU);
  NodeBuilder B{DAG, DL};
  SDValue Glue;
  // The chain in slot 0 is only a first value; it is replaced after the loop, so that the return
  // comes after all the copies.
  SmallVector<SDValue, 8> RetOps{Chain, B.flags()};
  for (unsigned I = 0; I != Locs.size(); ++I) {
    const CCValAssign &VA = Locs[I];
    // A function without machine function info is still lowered, but its live-out registers are
    // not recorded.
    if (Info)
      Info->LiveOuts.push_back(VGPURegisterInfo::toArchReg(VA.getLocReg()));
    // Each value is moved in its own type, so that the move has a row.
    MVT VT = VA.getLocVT();
    unsigned Move = VT == MVT::f32   ? VGPUISD::MOVE_F32
                    : VT == MVT::f16 ? VGPUISD::MOVE_F16
                    : VT == MVT::i32 ? VGPUISD::MOVE_I32
                                     : VGPUISD::MOVE_I16;
    SDValue V = B.get(Move, VT, {OutVals[I]});
    // Glue is empty for the first copy and then links each copy to the one before, so that nothing
    // scheduled in between can overwrite a return register.
    Chain = DAG.getCopyToReg(Chain, DL, VA.getLocReg(), V, Glue);
    Glue = Chain.getValue(1);
    // Naming the register as an operand of the return keeps it live up to there; otherwise the
    // copy into it would look dead.
    RetOps.push_back(DAG.getRegister(VA.getLocReg(), VT));
  }
  RetOps[0] = Chain;
  // Glue has to be the last operand. A function that returns nothing makes no copy, so its return
  // node has just the chain and the flags.
  if (Glue)
    RetOps.push_back(Glue);
  return DAG.getNode(VGPUISD::RET, DL, MVT::Other, RetOps);
}
