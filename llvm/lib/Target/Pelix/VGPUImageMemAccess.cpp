//===- VGPUImageMemAccess.cpp - Memory-side image accesses ---------------===//
//
// Images a shader may write are read and written through the memory side:
// LDIB loads, STIB stores and the image atomics. Before Mk4 the element
// address is computed from the driver's image constants (base, row pitch,
// slice pitch, element size at 1792 + 4s); from Mk4 on the hardware does it.
// The buffer-style load reads a texel through LDGB and widens one-channel
// formats to (r, 0, 0, 1).
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// Each image slot owns four consecutive 32-bit constants from here on, so slot 3 starts at 1792 +
// 12 = 1804. Offset 0 is the base, 1 scales the second coordinate, 2 the third and 3 the first.
constexpr unsigned ImageInfoBase = 1792;

bool hasBindlessUAV(const CallBase *CI) {
  return CI->getModule()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
}

// Element K of a constant integer vector argument.
uint64_t descriptorElement(const CallBase *CI, unsigned Arg, unsigned K,
                           const char *What) {
  // A call with too few arguments yields a null C here and is caught by the same assertion as a
  // non-constant operand, with the caller's message.
  auto *C = Arg < CI->arg_size() ? dyn_cast<Constant>(CI->getArgOperand(Arg))
                                 : nullptr;
  VGPU_ASSERT(C && C->getType()->isVectorTy() &&
                  C->getType()->getScalarType()->isIntegerTy(),
              What);
  // getAggregateElement gives null for an index past the vector's end, hence the null-tolerant
  // cast. An undef element is not a ConstantInt either, so it also ends in the assertion.
  auto *E = dyn_cast_or_null<ConstantInt>(C->getAggregateElement(K));
  VGPU_ASSERT(E, What);
  return E->getZExtValue();
}

} // namespace

// Coordinate counts and the descriptor flag of the dimension codes.
unsigned vgpuImageCoordCount(uint64_t D0, bool Atomic) {
  switch (D0) {
  case 1:
  case 3:
  case 4:
    return 1;
  case 2:
  case 5:
  case 6:
  case 8:
  case 10:
    return 2;
  // Codes 15 and 16 are accepted for loads and stores but rejected for atomics, which is the sole
  // use of the Atomic parameter.
  case 15:
    VGPU_ASSERT(!Atomic, "an image atomic of dimension code 15");
    return 2;
  case 7:
  case 9:
  case 11:
  case 12:
  case 13:
  case 14:
    return 3;
  case 16:
    VGPU_ASSERT(!Atomic, "an image atomic of dimension code 16");
    return 3;
  default:
    VGPU_UNREACHABLE("an image dimension code outside the table");
  }
}

// buildImageMemAccess turns this flag into bit 62 of the immediate that closes the memory
// instruction.
bool vgpuImageDescriptorFlag(uint64_t D0) {
  return (D0 >= 6 && D0 <= 10) || D0 == 15 || D0 == 16;
}

// Selects between the opcode families with and without an "A" and between the address operand
// forms, so the selectors and buildImageMemAccess must get the same answer. Before Mk4 a true
// result still leaves the pitch arithmetic to this code; just the base is left out of the sum.
bool VGPUFastISel::hasImageHWAddress() const {
  unsigned G = ST.getTripleGeneration();
  if (isMk4OrLater())
    return true;
  // A 64-bit target qualifies from generation 5 on its own; a 32-bit one also needs the named
  // metadata, of which only the presence counts.
  return G >= 5 && (ST.is64Bit() || FuncInfo.Fn->getParent()->getNamedMetadata(
                                        "vgpu_uav_hwaddr_calc"));
}

// Zero is both a possible slot and the result for a global that is not listed. A caller that must
// tell the two apart passes Found.
uint32_t VGPUFastISel::getGlobalImageSlot(const GlobalVariable *G,
                                          bool *Found) {
  if (Found)
    *Found = false;
  const NamedMDNode *NMD =
      FuncInfo.Fn->getParent()->getNamedMetadata("vgpu.symbols.const");
  if (!NMD)
    return 0;
  for (const MDNode *N : NMD->operands()) {
    if (!N || N->getNumOperands() == 0)
      continue;
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    // Symbols are matched by the identity of the global, not by name, and the first match ends the
    // search.
    if (Info.value != G)
      continue;
    if (Found)
      *Found = true;
    // The slot is the low 20 bits of the layout word; a layout of 0x300005 gives slot 5.
    return uint32_t(Info.layout) & 0xFFFFF;
  }
  return 0;
}

// Common back end of the load, store and atomic selectors. It works in the order widen
// coordinates, compute the address, prepare atomic data, then append operands in the fixed order
// the instruction expects. A is rewritten on the way (Coords, and Data for atomics from Mk4 on),
// so callers should not reuse its fields afterwards.
void VGPUFastISel::buildImageMemAccess(const CallBase *CI,
                                       VGPUImageMemAccess &A) {
  bool HW = hasImageHWAddress();
  bool Mk4 = isMk4OrLater();
  bool Bindless = hasBindlessUAV(CI);
  // The same value is passed to the multiply and add steps of the address and as the last operand
  // of the memory instruction. With the descriptor flag set it is 0x400000000000000F.
  const int64_t Last = 15 | (A.Descriptor ? int64_t(1) << 62 : 0);
  unsigned N = A.NumCoords;

  // Half coordinates are widened first.
  if (getRegClassOf(A.Coords) == &VGPU::HalfRCRegClass) {
    Register W = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
    for (unsigned K = 0; K != N; ++K)
      emitInst(VGPU::CVTr, Register(W.id() + K),
               {reg(Register(A.Coords.id() + K)), imm(0x405)}, 0);
    // Coord below reads A.Coords when it is called, so this replacement is what makes the address
    // arithmetic and the coordinate operands use the widened registers.
    A.Coords = W;
  }
  auto Coord = [&](unsigned K) { return Register(A.Coords.id() + K); };

  // The element address before Mk4.
  Register Addr, Addr2;
  if (!Mk4) {
    // The image constants are picked by a slot number known at compile time. With RegResource set,
    // A.Slot is a register id instead and could not index them.
    VGPU_ASSERT(!A.RegResource, "an image in a register on a chip that "
                                "computes the element address");
    MCRegister K = VGPURegisterInfo::fromArchReg(
        VGPUTargetMachine::getClassRegister(&VGPU::FullCCRegClass,
                                            ImageInfoBase + 4 * A.Slot));
    auto C = [&](unsigned J) { return reg(Register(K.id() + J)); };
    auto Fresh = [&]() {
      return MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    };
    Register T;
    // For two or three coordinates the sum is x * C(3) + y * C(1) + z * C(2), built one term at a
    // time. With x = 2, y = 3, an element size of 4 and a row pitch of 256 it gives 8 + 768 = 776.
    if (N >= 2) {
      Register T1 = Fresh();
      emitInst(VGPU::IMUL24rr, T1, {reg(Coord(0)), C(3)}, Last);
      Register T2 = T1;
      if (N == 3) {
        T2 = Fresh();
        emitInst(VGPU::IMAD24rrr, T2, {C(1), reg(Coord(1)), reg(T1)}, Last);
      }
      T = Fresh();
      if (N == 3)
        emitInst(VGPU::IMAD24rrr, T, {C(2), reg(Coord(2)), reg(T2)}, Last);
      else
        emitInst(VGPU::IMAD24rrr, T, {C(1), reg(Coord(1)), reg(T1)}, Last);
      // The base constant joins the sum only when the hardware-address form is not used; otherwise
      // the address stays relative to the image.
      if (!HW) {
        Register S = Fresh();
        emitInst(VGPU::IADDrr, S, {C(0), reg(T)}, Last);
        T = S;
      }
    } else {
      // With one coordinate there are no pitch terms, so a single multiply-add can take in the
      // base as well.
      T = Fresh();
      if (HW)
        emitInst(VGPU::IMUL24rr, T, {reg(Coord(0)), C(3)}, Last);
      else
        emitInst(VGPU::IMAD24rrr, T, {C(3), reg(Coord(0)), C(0)}, Last);
    }
    static const unsigned WordAddressed[] = {
        VGPU::FLDGBAi, VGPU::FLDGBAr, VGPU::ILDGBAi, VGPU::ILDGBAr,
        VGPU::ULDGBAi, VGPU::ULDGBAr, VGPU::STGBAi,  VGPU::STGBAr};
    // Atomics and the LDGB and STGB forms with a hardware address take it in words, so the byte
    // offset is divided by four: 776 becomes 194. The LDIB and STIB forms keep the byte offset.
    if (HW && (A.Atomic || is_contained(WordAddressed, A.Opcode))) {
      Register S = Fresh();
      emitInst(VGPU::ISHRri, S, {reg(T), imm(2)}, 0);
      T = S;
    }
    // T is a register here, not a number, so Imm starts out false, unlike the slot folding in the
    // selectors. The offset is applied after the shift, to the address in its final unit.
    bool Imm = false;
    T = Register(unsigned(addResourceOffset(T.id(), A.Offset, Imm)));
    if (HW) {
      // The hardware-address form has two address operands. On 64-bit targets they are a low and a
      // high register, and the high half is zero because the computed offset has 32 bits.
      if (ST.is64Bit()) {
        Register P = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::COPY), P)
            .addReg(T);
        emitInst(VGPU::IMOVri, Register(P.id() + 1), {imm(0)}, 0);
        Addr = P;
        Addr2 = Register(P.id() + 1);
      } else {
        Register P = Fresh();
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::COPY), P)
            .addReg(T);
        // There is no high half on a 32-bit target, so both address operands name the same
        // register.
        Addr = Addr2 = P;
      }
    } else {
      Addr = T;
    }
  }

  // Atomics from Mk4 on define a group whose second member carries data.
  Register Q;
  // The group is laid out as result, value and, for compare-exchange, comparison. The data has to
  // be copied into members 1 and 2 before the atomic is built, and A.Data is then pointed at
  // member 1 so that the operand loop below reads the copies.
  if (A.Atomic && Mk4) {
    Q = createVirtualRegs(&VGPU::FullRCRegClass, A.CmpXchg ? 3 : 2, 3);
    emitCopy(Register(Q.id() + 1), A.Data, false, false, 0);
    if (A.CmpXchg)
      emitCopy(Register(Q.id() + 2), Register(A.Data.id() + 1), false, false,
               0);
    A.Data = Register(Q.id() + 1);
  }

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(A.Opcode));
  // Appends one of three address forms: two undefined null registers from Mk4 on, a register pair
  // with hardware addressing, or a register plus A.AddressImm. AddressImm therefore has an effect
  // only in the last form. WithHWImm adds the zero immediate that loads and stores carry in the
  // first two forms and atomics do not.
  auto AddAddress = [&](bool WithHWImm) {
    if (Mk4) {
      MIB.addReg(VGPU::HW_NULL0, RegState::Undef)
          .addReg(VGPU::HW_NULL0, RegState::Undef);
      if (WithHWImm)
        MIB.addImm(0);
    } else if (HW) {
      MIB.addReg(Addr).addReg(Addr2);
      if (WithHWImm)
        MIB.addImm(0);
    } else {
      MIB.addReg(Addr).addImm(A.AddressImm);
    }
  };
  // Definitions must come first in a machine instruction, so an atomic or load appends its results
  // before the address, while a store starts with the address and then lists its data.
  if (A.Atomic) {
    MIB.addReg(Q ? Q : A.AtomicResult, RegState::Define);
    AddAddress(false);
  } else if (A.Store) {
    AddAddress(true);
    // A store has four data operands. A one-component store becomes value, HW_NULL0, HW_NULL1,
    // HW_NULL2; since there are three pads, DataCount must be at least 1.
    static const unsigned Pad[] = {VGPU::HW_NULL0, VGPU::HW_NULL1,
                                   VGPU::HW_NULL2};
    for (unsigned K = 0; K != 4; ++K)
      if (K < A.DataCount)
        MIB.addReg(Register(A.Data.id() + K));
      else
        MIB.addReg(Pad[K - A.DataCount], RegState::Undef);
  } else {
    // A load defines four registers. Unwanted components go to null registers marked dead, which
    // relies on the HW_NULL registers being numbered consecutively.
    for (unsigned K = 0; K != 4; ++K)
      if (K < A.DataCount)
        MIB.addReg(Register(A.Data.id() + K), RegState::Define);
      else
        MIB.addReg(VGPU::HW_NULL0 + (K - A.DataCount),
                   RegState::Define | RegState::Dead);
    AddAddress(true);
  }
  // Three coordinate operands are present whatever the dimension; the missing ones are undefined
  // null registers.
  for (unsigned K = 0; K != 3; ++K)
    if (K < N)
      MIB.addReg(Coord(K));
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  // A.Slot has two meanings: a register id when RegResource is set, otherwise the slot number
  // itself.
  if (A.RegResource)
    MIB.addReg(Register(unsigned(A.Slot)));
  else
    MIB.addImm(int64_t(A.Slot));
  if (A.Atomic)
    for (unsigned K = 0; K != A.DataCount; ++K)
      MIB.addReg(Register(A.Data.id() + K));
  // The count operand is 1 for atomics, including compare-exchange, whose DataCount is 2.
  MIB.addImm(A.KindImm).addImm(A.Atomic ? 1 : A.DataCount);
  // Bit 36 of the instruction's target flags marks the opcodes that have the index and mode
  // operands; adding them to another opcode would shift its last operand.
  if (((TII.get(A.Opcode).TSFlags >> 36) & 1)) {
    int64_t Index = 0;
    // The index must be a constant even if the module lacks the bindless metadata, although its
    // value is used only when the metadata is there.
    if (A.BindlessIndex) {
      auto *C = dyn_cast<ConstantInt>(A.BindlessIndex);
      VGPU_ASSERT(C, "an image bindless index that is not a constant");
      if (Bindless)
        Index = C->getSExtValue();
    }
    // The mode is 0 for an immediate slot, 1 for a uniform register and 2 for a non-uniform one,
    // plus 4 for bindless modules. A uniform register in a bindless module gives 5.
    int64_t Mode = A.RegResource ? (isResourceOperandUniform(CI) ? 1 : 2) : 0;
    MIB.addImm(Index).addImm(Mode + (Bindless ? 4 : 0));
  }
  MIB.addImm(Last);
  // The old memory value arrives in the first member of the group and is moved to the register
  // that users of the call already refer to.
  if (Q)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            A.AtomicResult)
        .addReg(Q);
}

// The image slot of a load or store: a listed global, or the UAV register
// two copies behind the traced kernel argument.
static const char *const NotUAV = "an image whose resource register is not "
                                  "a UAV register";

// Serves the image load intrinsics and the loads recognised by Name. Argument 3 must be a constant
// descriptor in both cases, but signedness and coordinate count come from it only for the
// intrinsics.
bool VGPUFastISel::selectImageMemLoad(const CallBase *CI, StringRef Name) {
  VGPU_ASSERT(ST.getTripleGeneration() >= 5,
              "a memory-side image load before generation 5");
  const Value *Img = CI->getArgOperand(0);
  uint64_t Slot = 0;
  if (auto *G = dyn_cast<GlobalVariable>(Img)) {
    Slot = getGlobalImageSlot(G);
  } else {
    VGPU_ASSERT(isa<Instruction>(Img), "an image that is not an instruction");
    Register R = getRegForValue(traceValueSource(Img));
    // A negative result means that the copies behind the traced value do not lead to a UAV
    // register.
    int S = findSlotChain(R, [](const TargetRegisterClass *RC) {
      return RC == &VGPU::UAVRCRegClass;
    });
    VGPU_ASSERT(S >= 0, NotUAV);
    Slot = unsigned(S);
  }
  VGPU_ASSERT(CI->getType()->isVectorTy(),
              "an image load whose result is not a vector");
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  setRegGroupHint(Res, 3, 4, 0);
  bool Intrinsic = isCallTo(CI, "llvm.vgpu.image.load") ||
                   isCallTo(CI, "llvm.vgpu.opencl.image.load");
  uint64_t D0 = descriptorElement(
      CI, 3, 0, "an image load whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 3, 1, "an image load whose descriptor is not a constant vector");

  bool HW = hasImageHWAddress();
  Type *E = CI->getType()->getScalarType();
  // For an intrinsic, bit 2 or bit 5 of the second descriptor element means unsigned. The result
  // matters for integer elements only.
  bool Unsigned = Intrinsic ? (D1 & 36) != 0
                            : Name.ends_with("u") || Name.ends_with("u.f") ||
                                  Name.ends_with("u.i");
  unsigned Opc;
  if (E->isHalfTy())
    Opc = HW ? VGPU::HFLDIBAi : VGPU::HFLDIBi;
  else if (E->isIntegerTy())
    Opc = Unsigned ? (HW ? VGPU::ULDIBAi : VGPU::ULDIBi)
                   : (HW ? VGPU::ILDIBAi : VGPU::ILDIBi);
  else
    Opc = HW ? VGPU::FLDIBAi : VGPU::FLDIBi;

  VGPUImageMemAccess A;
  bool Plain = isCallTo(CI, "llvm.vgpu.image.load");
  // A non-constant resource offset makes the slot itself a register, so the opcode must change
  // from its immediate form to the register twin. Imm starts true because Slot is still a number
  // at this point.
  if (Plain && CI->arg_size() > 5 && !isa<ConstantInt>(CI->getArgOperand(5)) &&
      !(ShaderFlags & FlagLang7Kind7)) {
    bool Imm = true;
    Slot = addResourceOffset(Slot, CI->getArgOperand(5), Imm);
    static const std::pair<unsigned, unsigned> Twins[] = {
        {VGPU::HFLDIBAi, VGPU::HFLDIBAr}, {VGPU::ULDIBAi, VGPU::ULDIBAr},
        {VGPU::ILDIBAi, VGPU::ILDIBAr},   {VGPU::FLDIBAi, VGPU::FLDIBAr},
        {VGPU::HFLDIBi, VGPU::HFLDIBr},   {VGPU::ULDIBi, VGPU::ULDIBr},
        {VGPU::ILDIBi, VGPU::ILDIBr},     {VGPU::FLDIBi, VGPU::FLDIBr}};
    unsigned Twin = 0;
    for (auto [I, R] : Twins)
      if (I == Opc)
        Twin = R;
    VGPU_ASSERT(Twin, "a dynamic image slot for an opcode without a twin");
    Opc = Twin;
    A.RegResource = true;
  }

  Register X = getRegForValue(CI->getArgOperand(1));
  VGPU_ASSERT(X, "image coordinates without a register");
  MVT CVT;
  if (!getLegalValueType(CI->getArgOperand(1)->getType(), CVT))
    CVT = MVT::i32;
  copyToGPR(X, CVT);
  unsigned N;
  if (Intrinsic) {
    N = vgpuImageCoordCount(D0, false);
  } else {
    StringRef Kind = Name;
    // The longer prefix has to be tried first, because the shorter one is also a prefix of it and
    // would leave ".no.sampler." in front of the dimension.
    Kind.consume_front("llvm.opencl.read.image.no.sampler.");
    Kind.consume_front("llvm.opencl.read.image");
    // "2a" is tested before "2", which would match it too. A kind starting with "2d" gives 2
    // coordinates, one starting with "2a" gives 3.
    N = Kind.starts_with("3") || Kind.starts_with("2a") ? 3
        : Kind.starts_with("1a") || Kind.starts_with("2") ? 2
                                                          : 1;
  }
  if (N >= 2)
    setRegGroupHint(X, 3, N, 0);

  if (Plain) {
    A.BindlessIndex = CI->arg_size() > 4 ? CI->getArgOperand(4) : nullptr;
    // A register offset was folded into the slot above.
    if (!A.RegResource && CI->arg_size() > 5)
      A.Offset = CI->getArgOperand(5);
  }
  A.Slot = Slot;
  A.Coords = X;
  A.Data = Res;
  A.DataCount = 4;
  A.Opcode = Opc;
  A.NumCoords = N;
  A.Descriptor = vgpuImageDescriptorFlag(D0);
  A.KindImm = Intrinsic && D0 == 3 ? 3 : 0;
  buildImageMemAccess(CI, A);
  return true;
}

// Loads into full registers G and then narrows or moves the wanted components to Res. G and Res
// are the same group when the result is full width and the format has more than one channel.
bool VGPUFastISel::selectImageBufferLoad(const CallBase *CI, uint64_t D0,
                                         uint64_t D1) {
  const Value *Img = CI->getArgOperand(0);
  uint64_t Slot;
  if (auto *G = dyn_cast<GlobalVariable>(Img)) {
    Slot = getGlobalImageSlot(G);
  } else {
    VGPU_ASSERT(isa<Instruction>(Img), "an image that is not an instruction");
    Register R = getRegForValue(traceValueSource(Img));
    int S = findSlotChain(R, [](const TargetRegisterClass *RC) {
      return RC == &VGPU::UAVRCRegClass;
    });
    VGPU_ASSERT(S >= 0, NotUAV);
    Slot = unsigned(S);
  }
  auto *VT = dyn_cast<FixedVectorType>(CI->getType());
  VGPU_ASSERT(VT, "a buffer-style image load whose result is not a vector");
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  unsigned M = VT->getNumElements();
  Type *E = VT->getElementType();
  bool IsInt = E->isIntegerTy();
  bool One = D1 & 256;
  bool HalfRes = getRegClassOf(Res) == &VGPU::HalfRCRegClass;
  Register G = Res;
  if (One || HalfRes)
    G = createVirtualRegs(&VGPU::FullRCRegClass, M, 3);

  bool HW = hasImageHWAddress();
  unsigned Opc = IsInt ? ((D1 & 36) ? (HW ? VGPU::ULDGBAi : VGPU::ULDGBi)
                                    : (HW ? VGPU::ILDGBAi : VGPU::ILDGBi))
                       : (HW ? VGPU::FLDGBAi : VGPU::FLDGBi);

  unsigned N = vgpuImageCoordCount(D0, false);
  Register X = getRegForValue(CI->getArgOperand(1));
  VGPU_ASSERT(X, "image coordinates without a register");
  // Coordinates in general registers of the result's representation.
  Register C = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  MVT CE = IsInt ? MVT::i32 : MVT::f32;
  for (unsigned K = 0; K != N; ++K) {
    Register R(X.id() + K);
    copyToGPR(R, CE);
    coerceRegToVT(CE, R, CE);
    emitInst(IsInt ? VGPU::IMOVrr : VGPU::FMOVrr, Register(C.id() + K),
             {reg(R)}, 0);
  }
  int64_t Kind = ST.getTripleGeneration() >= 4 && D0 == 3 ? 3 : 0;

  // Bit 13 takes precedence over bit 12: four loads, two loads, or a single one if neither is set.
  unsigned Loads = (D1 & 8192) ? 4 : (D1 & 4096) ? 2 : 1;
  const Value *Index = CI->arg_size() > 4 ? CI->getArgOperand(4) : nullptr;
  const Value *Offset = CI->arg_size() > 5 ? CI->getArgOperand(5) : nullptr;
  const TargetRegisterClass *DataRC = getRegClassOf(G);
  for (unsigned L = 0; L != Loads; ++L) {
    VGPUImageMemAccess A;
    A.BindlessIndex = Index;
    A.Offset = Offset;
    A.Slot = Slot;
    A.Coords = C;
    // With several loads, each one defines a four-register group of its own and only the first
    // component is kept. Load 2 uses address immediate 8 and supplies element 2.
    A.Data = Loads == 1 ? G : createVirtualRegs(DataRC, 4, 3);
    A.DataCount = 4;
    A.Opcode = Opc;
    A.NumCoords = N;
    A.Descriptor = vgpuImageDescriptorFlag(D0);
    A.KindImm = Kind;
    // Without the hardware-address flag the address immediate steps over
    // the elements; with it each load reads the same address (the element
    // offset is not expressed in the address pair).
    A.AddressImm = 4 * L;
    Register Data = A.Data;
    buildImageMemAccess(CI, A);
    // A load past the width of the result is still emitted, but its value is not moved anywhere.
    if (Loads != 1 && L < M)
      emitInst(IsInt ? VGPU::IMOVrr : VGPU::FMOVrr, Register(G.id() + L),
               {reg(Data)}, 0);
  }

  if (HalfRes) {
    VGPU_ASSERT(G != Res, "a narrowing into the load's own registers");
    int64_t Code = !IsInt ? 0x100 : (D1 & 36) ? 0x302 : 0x504;
    // For a one-channel format just the first component is converted; the fill loop below writes
    // the others.
    for (unsigned K = 0; K != (One ? 1u : std::min(M, 4u)); ++K)
      emitInst(VGPU::CVTr, Register(Res.id() + K),
               {reg(Register(G.id() + K)), imm(Code)}, 0);
  } else if (One) {
    VGPU_ASSERT(G != Res, "a narrowing into the load's own registers");
    emitInst(IsInt ? VGPU::IMOVrr : VGPU::FMOVrr, Res, {reg(G)}, 0);
  }
  if (One) {
    for (unsigned K = 1; K < std::min(M, 4u); ++K) {
      Register D(Res.id() + K);
      // Components 1 and 2 become zero and component 3 becomes one, so a two-element result ends
      // up as (r, 0). The float cases use the bit patterns of 1.0, 0x3C00 for half and 0x3F800000
      // for single.
      int64_t V = K == 3 ? 1 : 0;
      if (IsInt)
        emitInst(HalfRes ? VGPU::HIMOVri : VGPU::IMOVri, D, {imm(V)}, 0);
      else if (HalfRes)
        emitInst(VGPU::HFMOVri, D, {imm(V ? 0x3C00 : 0)}, 0);
      else
        emitInst(VGPU::FMOVri, D, {imm(V ? 0x3F800000 : 0)}, 0);
    }
  }
  return true;
}

// Resolves the slot, brings the data to the width the opcode takes, and chooses the opcode from
// the descriptor bits before handing over to buildImageMemAccess.
bool VGPUFastISel::selectImageStore(const CallBase *CI) {
  VGPU_ASSERT(ST.getTripleGeneration() >= 4, "an image store on Mk1");
  const Value *Img = CI->getArgOperand(0);
  uint64_t Slot;
  if (auto *G = dyn_cast<GlobalVariable>(Img)) {
    Slot = getGlobalImageSlot(G);
  } else {
    VGPU_ASSERT(isa<Instruction>(Img), "an image that is not an instruction");
    Register R = getRegForValue(traceValueSource(Img));
    // Unlike the loads, a store also accepts a slot that was traced to an image-read register.
    int S = findSlotChain(R, [](const TargetRegisterClass *RC) {
      return RC == &VGPU::UAVRCRegClass || RC == &VGPU::ImageReadRCRegClass;
    });
    VGPU_ASSERT(S >= 0, NotUAV);
    Slot = unsigned(S);
  }
  bool Imm = true;
  const Value *Off = CI->arg_size() > 6 ? CI->getArgOperand(6) : nullptr;
  // If the offset is not foldable, Imm comes back false and Slot is a register id from then on.
  // This decides both the opcode form and A.RegResource below.
  Slot = addResourceOffset(Slot, Off, Imm);

  const Value *Data = CI->getArgOperand(3);
  auto *VT = dyn_cast<FixedVectorType>(Data->getType());
  VGPU_ASSERT(VT, "image store data that is not a vector");
  uint64_t D0 = descriptorElement(
      CI, 4, 0, "an image store whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 4, 1, "an image store whose descriptor is not a constant vector");
  bool One = VT->getNumElements() == 1 || (D1 & 256);
  bool Mk4 = isMk4OrLater();
  // The buffer form needs bits 6 and 7 of the second descriptor element to be equal: 0 and 192
  // qualify, 64 does not. It is not used from Mk4 on.
  bool Buffer = !(ShaderFlags & FlagLang7Kind7) &&
                ((D1 >> 6) & 1) == ((D1 >> 7) & 1) && !Mk4;

  Register V = getRegForValue(Data);
  VGPU_ASSERT(V, "image store data without a register");
  Type *E = VT->getElementType();
  MVT DVT;
  if (!getLegalValueType(Data->getType(), DVT))
    DVT = E->isFloatingPointTy() ? MVT::v4f32 : MVT::v4i32;
  copyToGPR(V, DVT);
  unsigned Count = One ? 1 : VT->getNumElements();
  if (!One)
    setRegGroupHint(V, 3, 4, 0);
  bool Float = E->isFloatingPointTy();
  bool UnsignedData = D1 & 36;
  bool Packed = D1 & 16384;
  // Half data stays narrow only from Mk4 on with bit 14 set, the case that selects a packed opcode
  // below. Otherwise it is widened component by component.
  if (getRegClassOf(V) == &VGPU::HalfRCRegClass && (!Mk4 || !Packed)) {
    Register W = Count > 1 ? createVirtualRegs(&VGPU::FullRCRegClass, Count, 3)
                           : MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    int64_t Code = Float ? 0x001 : UnsignedData ? 0x203 : 0x405;
    for (unsigned K = 0; K != Count; ++K)
      emitInst(VGPU::CVTr, Register(W.id() + K),
               {reg(Register(V.id() + K)), imm(Code)}, 0);
    V = W;
  }

  bool HW = hasImageHWAddress();
  unsigned Opc;
  // The buffer form is chosen before the element type is looked at. Without hardware addressing
  // there are no packed or HUSTIB variants, so those descriptor bits have no influence on the
  // opcode there.
  if (Buffer)
    Opc = HW ? VGPU::STGBAi : VGPU::STGBi;
  else if (!HW)
    Opc = Float ? VGPU::FSTIBi : UnsignedData ? VGPU::USTIBi : VGPU::ISTIBi;
  else if (Float)
    Opc = Packed ? VGPU::FSTIBAPi : VGPU::FSTIBAi;
  else if (UnsignedData && (D1 & 32))
    Opc = Packed ? VGPU::HUSTIBAPi : VGPU::HUSTIBAi;
  else if (UnsignedData)
    Opc = Packed ? VGPU::USTIBAPi : VGPU::USTIBAi;
  else
    Opc = Packed ? VGPU::ISTIBAPi : VGPU::ISTIBAi;
  // The names chosen above end in "i", so changing the last letter gives the register form, as in
  // FSTIBAi to FSTIBAr. A name that is not found gives 0 and is caught by the assertion.
  if (!Imm) {
    std::string Name = VGPUInstrInfo::getOpcodeName(Opc);
    Name.back() = 'r';
    Opc = VGPUInstrInfo::findOpcodeByName(Name);
    VGPU_ASSERT(Opc, "an image store opcode without a register form");
  }

  unsigned N = vgpuImageCoordCount(D0, false);
  Register X = getRegForValue(CI->getArgOperand(1));
  VGPU_ASSERT(X, "image coordinates without a register");
  MVT CVT;
  if (!getLegalValueType(CI->getArgOperand(1)->getType(), CVT))
    CVT = MVT::i32;
  copyToGPR(X, CVT);
  if (N >= 2)
    setRegGroupHint(X, 3, N, 0);

  VGPUImageMemAccess A;
  A.BindlessIndex = CI->arg_size() > 5 ? CI->getArgOperand(5) : nullptr;
  A.Slot = Slot;
  A.Coords = X;
  A.Data = V;
  A.DataCount = Count;
  A.Opcode = Opc;
  A.NumCoords = N;
  A.Descriptor = vgpuImageDescriptorFlag(D0);
  A.Store = true;
  A.RegResource = !Imm;
  A.KindImm = D0 == 3 ? 3 : 0;
  buildImageMemAccess(CI, A);
  return true;
}

// Handles operations 1 to 8 on a global image. Only operation 8, compare-exchange, takes two data
// registers.
bool VGPUFastISel::selectImageAtomic(const CallBase *CI) {
  VGPU_ASSERT(ST.getTripleGeneration() >= 4, "an image atomic on Mk1");
  auto *G = dyn_cast<GlobalVariable>(CI->getArgOperand(0));
  VGPU_ASSERT(G, "an image atomic whose image is not a global variable");
  uint64_t Slot = getGlobalImageSlot(G);
  auto *OpC = CI->arg_size() > 5 ? dyn_cast<ConstantInt>(CI->getArgOperand(5))
                                 : nullptr;
  VGPU_ASSERT(OpC, "an image atomic whose operation is not a constant");
  uint64_t Op = OpC->getZExtValue();
  uint64_t D0 = descriptorElement(
      CI, 4, 0, "an image atomic whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 4, 1, "an image atomic whose descriptor is not a constant vector");
  bool HW = hasImageHWAddress();
  // Signedness affects just minimum and maximum, and only a second descriptor element of exactly 2
  // counts as signed; the other operations use one opcode for both.
  bool Signed = D1 == 2;
  unsigned Opc;
  switch (Op) {
  case 1: Opc = HW ? VGPU::AADDBAs32i : VGPU::AADDBs32i; break;
  case 2:
    Opc = HW ? (Signed ? VGPU::AMINBAs32i : VGPU::AMINBAu32i)
             : (Signed ? VGPU::AMINBs32i : VGPU::AMINBu32i);
    break;
  case 3:
    Opc = HW ? (Signed ? VGPU::AMAXBAs32i : VGPU::AMAXBAu32i)
             : (Signed ? VGPU::AMAXBs32i : VGPU::AMAXBu32i);
    break;
  case 4: Opc = HW ? VGPU::AANDBAs32i : VGPU::AANDBs32i; break;
  case 5: Opc = HW ? VGPU::AORBAs32i : VGPU::AORBs32i; break;
  case 6: Opc = HW ? VGPU::AXORBAs32i : VGPU::AXORBs32i; break;
  case 7: Opc = HW ? VGPU::AXCHGBAs32i : VGPU::AXCHGBs32i; break;
  case 8: Opc = HW ? VGPU::ACMPXCHGBAs32i : VGPU::ACMPXCHGBs32i; break;
  default:
    VGPU_UNREACHABLE("an image atomic operation outside 1 to 8");
  }
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  // The data is argument 3 (W, W + 1 for compare-exchange). The IR
  // generator's form passes scalars: the value in argument 2 and the
  // comparison in argument 3; reading argument 3 alone would operate on
  // the comparison, so the value comes from argument 2 there.
  const Value *Data = CI->getArgOperand(3);
  Register W;
  // A vector operand already holds the value and the comparison in neighbouring registers, so it
  // can be used as it is.
  if (Data->getType()->isVectorTy()) {
    W = getRegForValue(Data);
    if (!W)
      return false;
    copyToGPR(W, MVT::v2i32);
  } else {
    Register V = getRegForValue(CI->getArgOperand(2));
    if (!V)
      return false;
    copyToGPR(V, MVT::i32);
    if (Op == 8) {
      Register C = getRegForValue(Data);
      if (!C)
        return false;
      copyToGPR(C, MVT::i32);
      // The value goes first and the comparison second, the order in which the data operands are
      // appended. Separate scalars have no guaranteed neighbouring registers, hence the copies.
      W = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
      emitCopy(W, V, false, false, 0);
      emitCopy(Register(W.id() + 1), C, false, false, 0);
    } else {
      W = V;
    }
  }

  unsigned N = vgpuImageCoordCount(D0, true);
  Register X = getRegForValue(CI->getArgOperand(1));
  VGPU_ASSERT(X, "image coordinates without a register");
  Register C = N > 1 ? createVirtualRegs(&VGPU::FullRCRegClass, N, 3)
                     : MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // Coordinates are copied as 32-bit integers into registers of their own, consecutive when there
  // is more than one.
  for (unsigned K = 0; K != N; ++K) {
    Register R(X.id() + K);
    copyToGPR(R, MVT::i32);
    coerceRegToVT(MVT::i32, R, MVT::i32);
    emitInst(VGPU::IMOVrr, Register(C.id() + K), {reg(R)}, 0);
  }

  VGPUImageMemAccess A;
  A.BindlessIndex = CI->arg_size() > 6 ? CI->getArgOperand(6) : nullptr;
  A.Offset = CI->arg_size() > 7 ? CI->getArgOperand(7) : nullptr;
  A.Slot = Slot;
  A.Coords = C;
  A.Data = W;
  A.DataCount = Op == 8 ? 2 : 1;
  A.Opcode = Opc;
  A.NumCoords = N;
  A.Descriptor = vgpuImageDescriptorFlag(D0);
  A.Atomic = true;
  A.AtomicResult = Res;
  // This flag makes the result group three registers long from Mk4 on and must agree with a
  // DataCount of 2, or the comparison would be read from a register outside the group.
  A.CmpXchg = Op == 8;
  buildImageMemAccess(CI, A);
  return true;
}
