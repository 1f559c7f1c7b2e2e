//===- VGPUBufferIntrinsics.cpp - Buffer and global-array accesses --------===//
//
// Buffer loads and stores (a pointer, or an explicit address pair), the
// buffer atomics and the indexed global-array loads and stores. Each call
// becomes one memory instruction with a few copies around it. On Mk4 and
// later the address-pair forms read no address registers (HW_NULL0 twice).
// Buffer instructions with a resource descriptor carry the bindless index
// (0 without "vgpu.bindless.uav") and the offset kind: 0 or 4 for a constant
// offset, 1/5 (uniform) or 2/6 for an offset register.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace llvm;

namespace {

// Named metadata belongs to the module, so the answer is the same for each buffer call in it. Its
// mere presence counts; its operands are not read.
bool hasBindlessUAV(const CallBase *CI) {
  return CI->getModule()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
}

// Argument K as a constant that fits in 64 bits.
int64_t constantArg(const CallBase *CI, unsigned K, const char *What) {
  // An index past the last argument gives a null C, so a missing argument and a non-constant one
  // both stop at the assertion below with the caller's text.
  auto *C = K < CI->arg_size() ? dyn_cast<ConstantInt>(CI->getArgOperand(K))
                               : nullptr;
  VGPU_ASSERT(C, What);
  // The check counts the bits the value needs, not the width of its type: an i128 holding 5
  // passes. It must come first because getSExtValue cannot return a value that needs more than 64
  // bits.
  VGPU_ASSERT(C->getValue().getSignificantBits() <= 64,
              "a buffer operand constant wider than 64 bits");
  // The value is sign-extended, so an i8 constant 255 comes back as -1.
  return C->getSExtValue();
}

// The bindless-index immediate: argument K (a constant) with the
// bindless-UAV flag, else 0. A call without that argument gives 0.
int64_t bindlessIndex(const CallBase *CI, unsigned K, bool Bindless) {
  if (K >= CI->arg_size())
    return 0;
  // The argument is read even when Bindless is false, so a non-constant index asserts in either
  // case and the flag only decides whether the value or 0 is returned.
  int64_t V = constantArg(CI, K, "a buffer access whose bindless index is "
                                 "not a constant");
  return Bindless ? V : 0;
}

// The register form that follows an immediate-offset form.
unsigned registerForm(unsigned Opc) {
  // The two forms are paired by name alone: they differ in the last letter, so FLDGBi becomes
  // FLDGBr. The selectors must switch the opcode before they fetch its descriptor, because the
  // offset operand changes from an immediate to a register.
  std::string Name = VGPUInstrInfo::getOpcodeName(Opc);
  VGPU_ASSERT(!Name.empty() && Name.back() == 'i',
              "a buffer opcode without an immediate-offset form");
  Name.back() = 'r';
  // A result of 0 means that no opcode has that name. An opcode added to the tables below
  // therefore needs an "r" twin, or its first use with a variable offset asserts.
  unsigned R = VGPUInstrInfo::findOpcodeByName(Name);
  VGPU_ASSERT(R, "a buffer opcode without a register form");
  return R;
}

// True when bits 6 to 9 of the flags equal CatMemory and bit 36 is set. The selectors append the
// bindless index and the offset kind just for such instructions, so this test decides how many
// operands are added.
bool usesDescriptor(const MCInstrDesc &D) {
  return ((D.TSFlags >> 6) & 15) == CatMemory &&
         ((D.TSFlags >> 36) & 1);
}

// Uniform has no effect on a constant offset. In each of the three cases the bindless kind is the
// plain kind plus 4.
unsigned offsetKind(bool Register, bool Uniform, bool Bindless) {
  if (!Register)
    return Bindless ? 4 : 0;
  if (Uniform)
    return Bindless ? 5 : 1;
  return Bindless ? 6 : 2;
}

unsigned componentCount(Type *T) {
  // Whatever is not a fixed vector counts as one component, so a scalar and a one-element vector
  // are handled alike.
  auto *V = dyn_cast<FixedVectorType>(T);
  return V ? V->getNumElements() : 1;
}

// The undef flag marks a read that needs no earlier definition; the null register fills an operand
// slot without carrying a value.
void addNull(MachineInstrBuilder &MIB) {
  MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
}

// Definitions: First + k for the Used components, the null registers in the
// rest of the four.
void addLoadDefs(MachineInstrBuilder &MIB, Register First, unsigned Used) {
  // With Used = 2 the four definitions are First, First + 1, HW_NULL0 and HW_NULL0 + 1. The
  // fillers are distinct registers and marked dead because nothing reads them. First must start a
  // run of at least Used consecutive registers.
  for (unsigned K = 0; K != 4; ++K)
    if (K < Used)
      MIB.addReg(Register(First.id() + K), RegState::Define);
    else
      MIB.addReg(VGPU::HW_NULL0 + (K - Used), RegState::Define | RegState::Dead);
}

// One row per load intrinsic. Opc and UForm serve ordinary elements, Half and HalfU 16-bit ones,
// and 0 stands for a form that does not exist. Rck makes the load define a single component and
// changes its component count and its final flag operand.
struct BufferLoadRow {
  const char *Name;
  unsigned Opc, UForm, Half, HalfU;
  bool Rck;
};

// Two rules hold for the rows. A row with a Half opcode also needs HalfU, which is picked without
// a test for 0. The ldiba and ldibrcka rows need UForm, since their selector takes it without
// falling back to Opc. The opcodes are immediate-offset forms, as registerForm requires.
const BufferLoadRow BufferLoadRows[] = {
    {"llvm.vgpu.fldgb", VGPU::FLDGBi, VGPU::ULDGBi, 0, 0, false},
    {"llvm.vgpu.fldgba", VGPU::FLDGBAi, VGPU::ULDGBAi, 0, 0, false},
    {"llvm.vgpu.fldgbrck", VGPU::FLDGBRCKi, VGPU::ULDGBRCKi, 0, 0, true},
    {"llvm.vgpu.fldgbrcka", VGPU::FLDGBRCKAi, VGPU::ULDGBRCKAi, 0, 0, true},
    {"llvm.vgpu.fldiba", VGPU::FLDIBAi, VGPU::ULDIBAi, VGPU::HFLDIBAi,
     VGPU::HULDIBAi, false},
    {"llvm.vgpu.fldibrcka", VGPU::FLDIBRCKAi, VGPU::ULDIBRCKAi, 0, 0, true},
    {"llvm.vgpu.ldgb", VGPU::ILDGBi, 0, 0, 0, false},
    {"llvm.vgpu.ldgba", VGPU::ILDGBAi, VGPU::ULDGBAi, 0, 0, false},
    {"llvm.vgpu.ldgbrck", VGPU::ILDGBRCKi, 0, 0, 0, true},
    {"llvm.vgpu.ldgbrcka", VGPU::ILDGBRCKAi, 0, 0, 0, true},
    // The I/U selector picks these (1024: the I form).
    {"llvm.vgpu.ldiba", VGPU::ILDIBAi, VGPU::ULDIBAi, VGPU::HILDIBAi,
     VGPU::HULDIBAi, false},
    {"llvm.vgpu.ldibrcka", VGPU::ILDIBRCKAi, VGPU::ULDIBRCKAi, 0, 0, true},
};

// The kind fixes how many data arguments follow argument 0: one for Value, two for
// CompareExchange, none for NoValue. selectBufferAtomic derives the places of the coordinate, the
// address words and the bindless index from it.
enum class AtomicKind { Value, CompareExchange, NoValue };

struct BufferAtomicRow {
  const char *Op; // the name between "atomic." or "atomic64." and ".oob"
  // A 0 in UPointer or UPair means that there is no U form, and the selector then keeps Pointer or
  // Pair.
  unsigned Pointer, Pair, UPointer, UPair;
  AtomicKind Kind;
};

const BufferAtomicRow BufferAtomicRows[] = {
    {"add", VGPU::AADDBs32i, VGPU::AADDBAs32i, VGPU::AADDBu32i,
     VGPU::AADDBAu32i, AtomicKind::Value},
    {"and", VGPU::AANDBs32i, VGPU::AANDBAs32i, 0, 0, AtomicKind::Value},
    {"cmp.xchg", VGPU::ACMPXCHGBs32i, VGPU::ACMPXCHGBAs32i, 0, 0,
     AtomicKind::CompareExchange},
    {"dec", VGPU::ADECBs32i, VGPU::ADECBAs32i, 0, 0, AtomicKind::NoValue},
    {"imax", VGPU::AMAXBs32i, VGPU::AMAXBAs32i, 0, 0, AtomicKind::Value},
    {"imin", VGPU::AMINBs32i, VGPU::AMINBAs32i, 0, 0, AtomicKind::Value},
    {"inc", VGPU::AINCBs32i, VGPU::AINCBAs32i, 0, 0, AtomicKind::NoValue},
    {"or", VGPU::AORBs32i, VGPU::AORBAs32i, 0, 0, AtomicKind::Value},
    {"umax", VGPU::AMAXBu32i, VGPU::AMAXBAu32i, 0, 0, AtomicKind::Value},
    {"umin", VGPU::AMINBu32i, VGPU::AMINBAu32i, 0, 0, AtomicKind::Value},
    {"xchg", VGPU::AXCHGBs32i, VGPU::AXCHGBAs32i, 0, 0, AtomicKind::Value},
    {"xor", VGPU::AXORBs32i, VGPU::AXORBAs32i, 0, 0, AtomicKind::Value},
};

} // namespace

// The selectors use the answer to decide whether the address comes from explicit words or from a
// pointer. A 64-bit atomic is recognized by its prefix and suffix, so a new one needs no entry
// here; a new load or store has to be listed.
bool VGPUFastISel::isAddressPairIntrinsic(unsigned ID) {
  StringRef N = vgpu::Intrinsic::getBaseName(ID);
  if (N.starts_with("llvm.vgpu.atomic64.") && N.ends_with(".oob"))
    return true;
  static const char *const Names[] = {
      "llvm.vgpu.fldga",    "llvm.vgpu.fldgba",   "llvm.vgpu.fldgbrcka",
      "llvm.vgpu.fldiba",   "llvm.vgpu.fldibrcka", "llvm.vgpu.fstga",
      "llvm.vgpu.fstiba",   "llvm.vgpu.ildga",    "llvm.vgpu.ldgba",
      "llvm.vgpu.ldgbrcka", "llvm.vgpu.ldiba",    "llvm.vgpu.ldibrcka",
      "llvm.vgpu.stga",     "llvm.vgpu.stgba",    "llvm.vgpu.stiba",
      "llvm.vgpu.uldga"};
  // The match is on the whole name, so llvm.vgpu.fldgb is not taken for llvm.vgpu.fldgba.
  return any_of(Names, [&](const char *S) { return N == S; });
}

Register VGPUFastISel::getBufferOperandReg(const Value *V) {
  Register R = getRegForOperand(V);
  VGPU_ASSERT(R, "a buffer operand without a register");
  MVT VT;
  // A type without a legal value type is passed on to copyToGPR as i32.
  if (!getLegalValueType(V->getType(), VT))
    VT = MVT::i32;
  copyToGPR(R, VT);
  return R;
}

// The low word ends up in R and the high word in R + 1. Callers depend on that layout: they take
// the second address register as the first one's number plus 1.
Register VGPUFastISel::buildAddressPair(const Value *Low, const Value *High) {
  Register R = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  for (unsigned K = 0; K != 2; ++K) {
    Register Want(R.id() + K);
    Register Got = getRegForValue(K ? High : Low, &VGPU::FullRCRegClass, Want);
    VGPU_ASSERT(Got, "an address word without a register");
    // Want is just a request. A value that already lives in another register comes back in that
    // one, and without this move its half of the pair would stay undefined.
    if (Got != Want)
      emitInst1(VGPU::IMOVrr, Want, Got, 0);
  }
  setRegGroupHint(R, 3, 2, 0);
  return R;
}

// The copies make two unrelated registers adjacent, A in R and B in R + 1. A and B may be the same
// register, and neither is changed.
Register VGPUFastISel::copyToRegPair(Register A, Register B) {
  Register R = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  for (unsigned K = 0; K != 2; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::COPY), Register(R.id() + K))
        .addReg(K ? B : A);
  return R;
}

// This must run before the address operands are added, because it may rewrite the record that
// addBufferAddress reads. An absolute address of 4096, for example, becomes a register holding
// 4096 with offset 0. Base kinds other than Absolute and RegBase assert.
Register VGPUFastISel::getBufferBaseReg(AddressRecord &A) {
  if (A.BaseKind == AddressRecord::Absolute) {
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVri, T, A.AbsoluteValue, 0, false);
    A.BaseKind = AddressRecord::RegBase;
    A.Base = T;
    // The register now holds the whole address, so an offset left in the record would be added on
    // top of it.
    A.Offset = 0;
  }
  VGPU_ASSERT(A.BaseKind == AddressRecord::RegBase && A.Base,
              "a buffer address without a base register");
  // A physical base register is used as it is.
  if (A.Base.isVirtual())
    copyConstRegToGPR(A.Base);
  return A.Base;
}

// The address operands: the null pair on Mk4 and later, the address pair,
// or the base register and offset of the address record.
static void addBufferAddress(MachineInstrBuilder &MIB, bool Null, Register A,
                             Register A2, const AddressRecord *Rec,
                             int64_t Imm, bool WithImm) {
  // Null wins over the other address arguments, so A and A2 may be left unset when it is true.
  if (Null) {
    addNull(MIB);
    addNull(MIB);
  } else if (!Rec) {
    MIB.addReg(A).addReg(A2);
  } else {
    MIB.addReg(A);
    if (Rec->GV)
      MIB.addGlobalAddress(Rec->GV, Rec->Offset);
    else
      MIB.addImm(Rec->Offset);
    // The record's own offset already fills the immediate slot. Going on to the code below would
    // add one operand too many for callers that pass WithImm.
    return;
  }
  if (WithImm)
    MIB.addImm(Imm);
}

// Three coordinate uses: K, K+1, K+2 as far as the coordinates go, the
// last one repeated.
static void addCoordinates(MachineInstrBuilder &MIB, Register K, unsigned N) {
  // With N = 2 the uses are K, K + 1, K + 1, and with N = 1 they are K three times. An N of 0 is
  // treated like 1, which keeps N - 1 from wrapping around.
  for (unsigned J = 0; J != 3; ++J)
    MIB.addReg(Register(K.id() + std::min(J, N ? N - 1 : 0)));
}

// Arguments 1, 2 and 3 are the coordinate or index, the offset and the access mode. An
// address-pair call adds the address immediate as argument 4 and the address words as 5 and 6. The
// opcode is settled first, then the registers are prepared, and the instruction is built last
// because its operands must be added in order.
bool VGPUFastISel::selectBufferLoad(const CallBase *CI) {
  const BufferLoadRow *Row = nullptr;
  for (const BufferLoadRow &B : BufferLoadRows)
    if (isCallTo(CI, B.Name))
      Row = &B;
  VGPU_ASSERT(Row, "a buffer load outside the opcode table");
  bool Pair = isAddressPairIntrinsic(vgpu::getCalleeIntrinsicID(CI));
  bool Mk4 = isMk4OrLater(), Is64 = ST.is64Bit();
  bool Bindless = hasBindlessUAV(CI);
  int64_t Mode =
      constantArg(CI, 3, "a buffer load whose access mode is not a constant");
  Type *Elem = CI->getType()->getScalarType();
  bool Half = Elem->isIntegerTy(16) || Elem->isHalfTy();
  bool IB =
      isCallTo(CI, "llvm.vgpu.ldiba") || isCallTo(CI, "llvm.vgpu.ldibrcka");

  unsigned Opc;
  if (IB) {
    bool I = constantArg(CI, 7, "an I/U selector that is not a constant") ==
             1024;
    // An i16 ldiba with selector 1024 gives HILDIBAi and with another selector HULDIBAi. ldibrcka
    // has no Half opcode, so its 16-bit loads use the ordinary pair of opcodes.
    Opc = Half && Row->Half ? (I ? Row->Half : Row->HalfU)
                            : (I ? Row->Opc : Row->UForm);
  } else {
    // A U form needs both subtarget support and access mode 1. With both, a float fldiba becomes
    // ULDIBAi, while ldgb stays ILDGBi because its row has no U form.
    bool WantU = ST.hasULoadForms() && Mode == 1;
    if (Half && Row->Half)
      Opc = WantU ? Row->HalfU : Row->Half;
    else
      Opc = WantU && Row->UForm ? Row->UForm : Row->Opc;
  }

  const Value *Off = CI->getArgOperand(2);
  auto *OffC = dyn_cast<ConstantInt>(Off);
  Register OffReg;
  if (!OffC) {
    Opc = registerForm(Opc);
    OffReg = getBufferOperandReg(Off);
  }
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a buffer load without a result register");

  Register A, A2;
  int64_t AddrImm = 0;
  AddressRecord Rec;
  if (Pair) {
    // The immediate is read before the Mk4 test because it is emitted there too, after the two
    // null registers.
    AddrImm = constantArg(CI, 4, "an address-pair load whose address "
                                 "immediate is not a constant");
    if (!Mk4) {
      if (Is64) {
        A = buildAddressPair(CI->getArgOperand(5), CI->getArgOperand(6));
        A2 = Register(A.id() + 1);
      } else {
        // A 32-bit target has one address word, which fills both address operands.
        A = A2 = getBufferOperandReg(CI->getArgOperand(5));
      }
    }
  } else {
    if (!computeAddress(CI->getArgOperand(0), Rec, 13, true))
      return false;
    A = getBufferBaseReg(Rec);
  }

  unsigned M = componentCount(CI->getType());
  // Modes 0 and 3 read argument 1 as a coordinate vector; the other modes read it as a single
  // index. The choice also decides which registers get the group hint and what component count is
  // emitted.
  bool Coords = Mode == 0 || Mode == 3;
  Register K, I, P;
  unsigned N = 1;
  if (Coords) {
    K = getBufferOperandReg(CI->getArgOperand(1));
    N = componentCount(CI->getArgOperand(1)->getType());
    if (N >= 2)
      setRegGroupHint(K, 3, N, 0);
  } else {
    if (M >= 2)
      setRegGroupHint(R, 3, M, 0);
    I = getBufferOperandReg(CI->getArgOperand(1));
    if (Mode == 2 && Mk4) {
      // A load without an address word pairs the index with 0.
      Register W = CI->arg_size() > 5
                       ? getBufferOperandReg(CI->getArgOperand(5))
                       : materializeIntConstant(MVT::i32, 0);
      P = copyToRegPair(I, W);
    }
  }

  const MCInstrDesc &Desc = TII.get(Opc);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, Desc);
  // The result's components; the null registers fill the four (the
  // single-component forms define the first only).
  addLoadDefs(MIB, R, Row->Rck ? 1 : std::min(M, 4u));
  addBufferAddress(MIB, Pair && Mk4, A, A2, Pair ? nullptr : &Rec, AddrImm,
                   true);
  if (Coords)
    addCoordinates(MIB, K, N);
  else if (P)
    MIB.addReg(P).addReg(Register(P.id() + 1)).addReg(I);
  else
    MIB.addReg(I).addReg(I).addReg(I);
  if (OffC)
    MIB.addImm(OffC->getSExtValue());
  else
    MIB.addReg(OffReg);
  // Coordinate modes carry a fixed count of 4, or 1 for an Rck row, whatever the result type is. A
  // two-component load in mode 1 carries 2.
  MIB.addImm(Mode).addImm(Coords ? (Row->Rck ? 1 : 4) : M);
  if (usesDescriptor(Desc)) {
    MIB.addImm(bindlessIndex(CI, IB && Mk4 ? 8 : 7, Bindless));
    MIB.addImm(offsetKind(!OffC, isResourceOperandUniform(CI), Bindless));
  }
  MIB.addImm(Row->Rck ? (1 | int64_t(1) << 30) : 1);
  return true;
}

// Arguments 1 to 4 are the value, the coordinate, the offset and the access mode. What follows
// depends on the intrinsic, so the positions of the address words and the bindless index are
// worked out per form.
bool VGPUFastISel::selectBufferStore(const CallBase *CI) {
  bool Pair = isAddressPairIntrinsic(vgpu::getCalleeIntrinsicID(CI));
  bool Mk4 = isMk4OrLater(), Is64 = ST.is64Bit();
  bool Bindless = hasBindlessUAV(CI);
  const Value *Val = CI->getArgOperand(1);
  unsigned K = componentCount(Val->getType());
  bool GBA = isCallTo(CI, "llvm.vgpu.stgba");
  bool GB = GBA || isCallTo(CI, "llvm.vgpu.stgb");
  // stgba has no I/U selector, so its address words are arguments 5 and 6. The other pair stores
  // hold the selector in argument 5 and the words in 6 and 7. For a pointer store the position is
  // 0, the pointer itself.
  unsigned AddrPos = GBA ? 5 : Pair ? 6 : 0;

  unsigned Opc;
  if (GB) {
    Opc = Pair ? VGPU::STGBAi : VGPU::STGBi;
  } else {
    Type *E = Val->getType()->getScalarType();
    // The selector is read on demand, for integer elements alone. Reading it up front would assert
    // on stgba, where argument 5 is an address word and need not be constant.
    auto IForm = [&]() {
      return constantArg(CI, 5, "an I/U selector that is not a constant") ==
             1024;
    };
    if (E->isIntegerTy(16))
      Opc = IForm() ? (Pair ? VGPU::HISTIBAi : VGPU::HISTIBi)
                    : (Pair ? VGPU::HUSTIBAi : VGPU::HUSTIBi);
    else if (E->isIntegerTy(32))
      Opc = IForm() ? (Pair ? VGPU::ISTIBAi : VGPU::ISTIBi)
                    : (Pair ? VGPU::USTIBAi : VGPU::USTIBi);
    else if (E->isFloatTy())
      Opc = Pair ? VGPU::FSTIBAi : VGPU::FSTIBi;
    else
      Opc = Pair ? VGPU::HFSTIBAi : VGPU::HFSTIBi;
  }
  int64_t Mode =
      constantArg(CI, 4, "a buffer store whose access mode is not a constant");
  AddressRecord Rec;
  Register A, A2;
  if (!Pair) {
    // A pointer that computeAddress cannot describe ends the selection here, before the value and
    // the coordinate are put into registers.
    if (!computeAddress(CI->getArgOperand(0), Rec, 13, false))
      return false;
    A = getBufferBaseReg(Rec);
  }
  Register D = getBufferOperandReg(Val);
  if (K >= 2)
    setRegGroupHint(D, 3, K, 0);

  const Value *Off = CI->getArgOperand(3);
  auto *OffC = dyn_cast<ConstantInt>(Off);
  Register OffReg;
  if (!OffC) {
    Opc = registerForm(Opc);
    OffReg = getBufferOperandReg(Off);
  }
  if (Pair && !Mk4) {
    if (Is64) {
      A = buildAddressPair(CI->getArgOperand(AddrPos),
                           CI->getArgOperand(AddrPos + 1));
      A2 = Register(A.id() + 1);
    } else {
      A = A2 = getBufferOperandReg(CI->getArgOperand(AddrPos));
    }
  }

  const Value *Coord = CI->getArgOperand(2);
  Register C, P;
  unsigned N = componentCount(Coord->getType());
  if (Mode == 2 && Mk4)
    P = copyToRegPair(getBufferOperandReg(Coord),
                      getBufferOperandReg(CI->getArgOperand(AddrPos)));
  else
    C = getBufferOperandReg(Coord);

  const MCInstrDesc &Desc = TII.get(Opc);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, Desc);
  // The store forms have no address immediate of their own: 0.
  addBufferAddress(MIB, Pair && Mk4, A, A2, Pair ? nullptr : &Rec, 0, true);
  // The instruction has four data slots whatever the value's width: a two-component value gives D,
  // D + 1 and two null registers.
  for (unsigned J = 0; J != 4; ++J)
    if (J < K)
      MIB.addReg(Register(D.id() + J));
    else
      addNull(MIB);
  if (P) {
    MIB.addReg(P).addReg(Register(P.id() + 1));
    addNull(MIB);
  } else {
    // Modes 0 and 3 pass up to three coordinates, so a four-component vector loses its last one.
    // Other modes pass one. Unlike in loads, the unused slots get the null register and not a
    // repeat of the last coordinate.
    unsigned Used = Mode == 0 || Mode == 3 ? std::min(N, 3u) : 1;
    for (unsigned J = 0; J != 3; ++J)
      if (J < Used)
        MIB.addReg(Register(C.id() + J));
      else
        addNull(MIB);
  }
  if (OffC)
    MIB.addImm(OffC->getSExtValue());
  else
    MIB.addReg(OffReg);
  MIB.addImm(Mode).addImm(K);
  if (usesDescriptor(Desc)) {
    // The bindless index follows the second address word, so it sits one place earlier for stgba,
    // which lacks the selector.
    MIB.addImm(bindlessIndex(CI, GBA ? 7 : 8, Bindless));
    MIB.addImm(offsetKind(!OffC, isResourceOperandUniform(CI), Bindless));
  }
  MIB.addImm(0);
  return true;
}

// The array base: the pointer's register, a pair in 64-bit mode (a pointer
// made in another block is copied from the start of its copy chain on
// generation 5 and later).
Register VGPUFastISel::prepareArrayBase(const Value *Ptr) {
  Register B = getRegForOperand(Ptr);
  VGPU_ASSERT(B, "a global-array access without a base register");
  if (!ST.is64Bit()) {
    copyToGPR(B, MVT::i32);
    return B;
  }
  // When address space 1 has 64-bit pointers, the high half of the base is in register B + 1.
  // Otherwise there is no such half to copy, and the new pair gets 0 there.
  bool Wide = DL.getPointerSizeInBits(1) == 64;
  MachineInstr *Def = B.isVirtual() ? MRI.getVRegDef(B) : nullptr;
  unsigned Gen = ST.getTripleGeneration();
  // The copy is for a base defined in another block. A generation of 0xFF is excluded although it
  // passes the lower bound.
  if (Def && Def->getParent() != FuncInfo.MBB && Gen >= 5 && Gen != 0xFF) {
    // The walk goes back through copies and stops at the first definition that is not a copy, or
    // at a copy from a physical register, whose virtual result is then returned. Both halves are
    // traced separately because each may have its own chain.
    auto Root = [&](Register R) {
      while (MachineInstr *D = MRI.getVRegDef(R)) {
        if (!D->isCopy() || !D->getOperand(1).getReg().isVirtual())
          break;
        R = D->getOperand(1).getReg();
      }
      return R;
    };
    Register N = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::COPY), N)
        .addReg(Root(B));
    if (Wide)
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(TargetOpcode::COPY), Register(N.id() + 1))
          .addReg(Root(Register(B.id() + 1)));
    else
      emitInst1(VGPU::IMOVri, Register(N.id() + 1), 0, 0, false);
    return N;
  }
  copyConstPairToGPR(B, Wide);
  return B;
}

// A constant index turns into ordinary loads at fixed byte offsets, one per component. A variable
// index uses the array instruction, which takes up to four components at a time and leaves out
// chunks whose components are unused.
bool VGPUFastISel::selectGlobalArrayLoad(const CallBase *CI) {
  Type *Elem = CI->getType()->getScalarType();
  unsigned Bits = DL.getTypeSizeInBits(Elem);
  bool F = isCallTo(CI, "llvm.vgpu.fldga"), I = isCallTo(CI, "llvm.vgpu.ildga");
  unsigned Opc = Bits == 8    ? (I ? VGPU::ILDGA8 : VGPU::ULDGA8)
                 : Bits == 16 ? (F ? VGPU::FLDGA16 : VGPU::ULDGA16)
                 : Bits == 32 ? (F ? VGPU::FLDGA32 : VGPU::ULDGA32)
                              : 0;
  VGPU_ASSERT(Opc, "a global-array load of a width other than 8, 16 and 32 "
                   "bits");
  unsigned N = componentCount(CI->getType());
  unsigned Mask = getUsedComponentMask(CI);
  const Value *Index = CI->getArgOperand(1);
  auto *IndexC = dyn_cast<ConstantInt>(Index);
  Register X;
  // A constant index is folded into the byte offset, so a register is made for it just in the
  // variable case.
  if (!IndexC)
    X = getBufferOperandReg(Index);
  Register B = prepareArrayBase(CI->getArgOperand(0));
  int64_t S = constantArg(CI, 2, "a global-array stride that is not a "
                                 "constant");
  int64_t O = constantArg(CI, 3, "a global-array element offset that is not "
                                 "a constant");
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a global-array load without a result register");
  bool Is64 = ST.is64Bit();
  unsigned Size = Bits / 8;

  if (IndexC) {
    MVT VT;
    if (!getLegalValueType(Elem, VT))
      return false;
    // Stride and element offset count elements, and the shift turns them into bytes. For i32 with
    // O = 1, index 3 and S = 4 this is (1 + 12) << 2 = 52.
    int64_t Byte = (O + IndexC->getSExtValue() * S) << Log2_32(Size);
    bool Mask8 = Opc == VGPU::ULDGA8;
    const TargetRegisterClass *RC = getRegClassOf(R);
    // Byte loads go to temporaries first, because the AND with 255 below writes the real result
    // register. The other widths load straight into the result.
    Register T = Mask8 ? createVirtualRegs(RC, N, 3) : Register();
    SmallVector<Register, 4> Group;
    AddressRecord A;
    A.BaseKind = AddressRecord::RegBase;
    A.Base = B;
    A.AddrSpace = CI->getArgOperand(0)->getType()->getPointerAddressSpace();
    for (unsigned J = 0; J != N; ++J) {
      Register Dst(R.id() + J);
      Register Into = Mask8 ? Register(T.id() + J) : Dst;
      A.Offset = int32_t(Byte);
      if (!emitLoad(CI, VT, A, 0, false, &Into, false, false))
        return false;
      // The result's register class picks the 32-bit or the 16-bit AND. The mask clears the bits
      // above the loaded byte.
      if (Mask8)
        emitInst2(RC == &VGPU::FullRCRegClass ? VGPU::ANDri : VGPU::HANDri,
                  Dst, Into, 255, 1, true, false);
      Byte += Size;
      if (isMk4OrLater()) {
        Group.push_back(Dst);
        // Results are combined in groups of four, and the last group may be shorter: six
        // components give groups of four and two.
        if (Group.size() == 4 || J + 1 == N) {
          emitCombine(Group);
          Group.clear();
        }
      }
    }
  } else {
    for (unsigned C = 0; 4 * C < N; ++C) {
      unsigned Chunk = (Mask >> (4 * C)) & 15;
      if (!Chunk)
        continue;
      // The load spans the first to the last used component of the chunk. A chunk of binary 0110
      // gives First 1 and Count 2, while 1001 gives Count 4 because the gap is loaded too. An
      // empty chunk has to be skipped above, since it has no first or last bit.
      unsigned First = countr_zero(Chunk), Last = 31 - countl_zero(Chunk);
      unsigned Count = Last - First + 1;
      Register Idx = X;
      if (C) {
        Idx = MRI.createVirtualRegister(getRegClassOf(X));
        // The index is multiplied by the stride, so moving on by 4 * C elements takes 4 * C / S
        // index steps: with S = 4 the second chunk adds 1, with S = 1 it adds 4. A stride of 0
        // adds nothing, which also avoids dividing by zero.
        emitInst2(VGPU::IADDri, Idx, X, S ? int64_t(4 * C) / S : 0, 0, true,
                  false);
      }
      // The definitions start at the first used component, and the element offset below is raised
      // by the same First, so each component still lands in its own result register.
      Register Def(R.id() + 4 * C + First);
      MachineInstrBuilder MIB =
          BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
      addLoadDefs(MIB, Def, Count);
      MIB.addReg(B)
          .addReg(Is64 ? Register(B.id() + 1) : B)
          .addReg(Idx)
          .addImm(S)
          .addImm(O + First)
          .addImm(Count)
          .addImm(1);
      if (Count >= 2)
        setRegGroupHint(Def, 3, Count, 0);
    }
  }
  if (Is64)
    setRegGroupHint(B, 3, 2, 0);
  return true;
}

bool VGPUFastISel::selectGlobalArrayStore(const CallBase *CI) {
  const Value *Val = CI->getArgOperand(0);
  Type *Elem = Val->getType()->getScalarType();
  unsigned K = componentCount(Val->getType());
  Register D = getBufferOperandReg(Val);
  if (K >= 2)
    setRegGroupHint(D, 3, K, 0);
  Register B = prepareArrayBase(CI->getArgOperand(1));
  int64_t S = constantArg(CI, 3, "a global-array stride that is not a "
                                 "constant");
  int64_t O = constantArg(CI, 4, "a global-array element offset that is not "
                                 "a constant");
  bool Is64 = ST.is64Bit();
  const Value *Index = CI->getArgOperand(2);
  // A constant index needs no array instruction: the whole value goes out in one plain store. Its
  // type must therefore be legal as a unit, or the selection returns false.
  if (auto *IndexC = dyn_cast<ConstantInt>(Index)) {
    MVT VT;
    if (!getLegalValueType(Val->getType(), VT))
      return false;
    AddressRecord A;
    A.BaseKind = AddressRecord::RegBase;
    A.Base = B;
    A.AddrSpace = CI->getArgOperand(1)->getType()->getPointerAddressSpace();
    // For i16 with O = 2, index 5 and S = 2 the byte offset is (2 + 10) * 2 = 24.
    A.Offset = int32_t((O + IndexC->getSExtValue() * S) *
                       int64_t(DL.getTypeSizeInBits(Elem) / 8));
    if (!emitStore(VT, D, A, false, false, false, false, CI))
      return false;
    if (Is64)
      setRegGroupHint(B, 3, 2, 0);
    return true;
  }
  unsigned Bits = DL.getTypeSizeInBits(Elem);
  bool F = isCallTo(CI, "llvm.vgpu.fstga");
  unsigned Opc = Bits == 8    ? VGPU::ISTGA8
                 : Bits == 16 ? (F ? VGPU::FSTGA16 : VGPU::ISTGA16)
                 : Bits == 32 ? (F ? VGPU::FSTGA32 : VGPU::ISTGA32)
                              : 0;
  VGPU_ASSERT(Opc, "a global-array store of a width other than 8, 16 and 32 "
                   "bits");
  Register X = getBufferOperandReg(Index);
  int64_t Flags = K >= 2 ? 0x20001 : 1;
  Register Idx = X;
  // Chunks of four components; each further chunk's index is four more.
  for (unsigned C = 0; C == 0 || 4 * C < K; ++C) {
    if (C) {
      Register Next = MRI.createVirtualRegister(getRegClassOf(X));
      emitInst2(VGPU::IADDri, Next, Idx, 4, Flags, true, false);
      Idx = Next;
    }
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
    MIB.addReg(B).addReg(Is64 ? Register(B.id() + 1) : B);
    // For a six-component value the second chunk stores D + 4 and D + 5, fills two slots with the
    // null register and carries a count of 2.
    for (unsigned J = 4 * C; J != 4 * C + 4; ++J)
      if (J < K)
        MIB.addReg(Register(D.id() + J));
      else
        addNull(MIB);
    MIB.addReg(Idx)
        .addImm(S)
        .addImm(O)
        .addImm(std::min<int64_t>(int64_t(K) - 4 * C, 4))
        .addImm(Flags);
  }
  if (Is64)
    setRegGroupHint(B, 3, 2, 0);
  return true;
}

bool VGPUFastISel::selectBufferAtomic(const CallBase *CI) {
  const Function *Fn = CI->getCalledFunction();
  // An indirect call has no called function and ends up with ID 0, which the assertion rejects.
  unsigned ID = Fn ? vgpu::getIntrinsicID(*Fn) : 0;
  VGPU_ASSERT(ID, "a buffer atomic that is not a direct intrinsic call");
  StringRef Base = vgpu::Intrinsic::getBaseName(ID);
  bool Pair64 = Base.starts_with("llvm.vgpu.atomic64.");
  // The prefix and an optional ".oob" are cut off to get the table key: llvm.vgpu.atomic64.add.oob
  // becomes "add". The prefix is removed by length, so a pointer form is expected to begin with
  // "llvm.vgpu.atomic.".
  StringRef Op = Base.drop_front(std::strlen(Pair64 ? "llvm.vgpu.atomic64."
                                                    : "llvm.vgpu.atomic."));
  Op.consume_back(".oob");
  const BufferAtomicRow *Row = nullptr;
  for (const BufferAtomicRow &B : BufferAtomicRows)
    if (Op == B.Op)
      Row = &B;
  if (!Row) {
    errs() << *CI << "\n";
    VGPU_UNREACHABLE("a buffer atomic outside the opcode table");
  }
  bool Mk4 = isMk4OrLater(), Is64 = ST.is64Bit();
  bool Bindless = hasBindlessUAV(CI);
  unsigned NArgs = CI->arg_size();
  VGPU_ASSERT(NArgs >= (Pair64 ? 7u : 4u), "a buffer atomic without its "
                                           "operands");
  // Mode and offset are counted from the end because the number of data arguments varies. A 64-bit
  // add with eight arguments has its offset at 3 and its mode at 4, right after coordinate 2, and
  // its address words at 5 and 6.
  unsigned ModeIdx = Pair64 ? NArgs - 4 : NArgs - 1;
  unsigned OffIdx = Pair64 ? NArgs - 5 : NArgs - 2;
  int64_t Mode = constantArg(CI, ModeIdx, "a buffer atomic whose access mode "
                                          "is not a constant");
  bool WantU = ST.hasULoadForms() && Mode == 1;
  unsigned Opc =
      Pair64 ? (WantU && Row->UPair ? Row->UPair : Row->Pair)
             : (WantU && Row->UPointer ? Row->UPointer : Row->Pointer);
  AtomicKind Kind = Row->Kind;
  bool Cmp = Kind == AtomicKind::CompareExchange;
  unsigned CoordIdx = Kind == AtomicKind::NoValue ? 1 : Cmp ? 3 : 2;
  unsigned LowIdx = CoordIdx + 3, BindlessIdx = CoordIdx + 5;

  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a buffer atomic without a result register");
  Register V, W;
  if (Kind != AtomicKind::NoValue)
    V = getBufferOperandReg(CI->getArgOperand(1));
  if (Cmp)
    W = getBufferOperandReg(CI->getArgOperand(2));

  // Chips before Mk4 read the address: the pair of the address words (the
  // low word twice on a 32-bit target) or the pointer's address record.
  Register A, A2;
  AddressRecord Rec;
  if (!Mk4) {
    if (Pair64) {
      if (Is64) {
        A = buildAddressPair(CI->getArgOperand(LowIdx),
                             CI->getArgOperand(LowIdx + 1));
        A2 = Register(A.id() + 1);
      } else {
        A = A2 = getBufferOperandReg(CI->getArgOperand(LowIdx));
      }
    } else {
      if (!computeAddress(CI->getArgOperand(0), Rec, 13, false))
        return false;
      A = getBufferBaseReg(Rec);
    }
  }

  Register G = R;
  auto Copy = [&](Register Dst, Register Src) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::COPY), Dst)
        .addReg(Src);
  };
  if (Mk4 && Kind != AtomicKind::NoValue) {
    // Result, value and compare value in consecutive registers.
    unsigned Count = Cmp ? 3 : 2;
    // Nothing has to be copied when the operands already follow the result register, the value in
    // R + 1 and the compare value in R + 2.
    bool InPlace = V.id() == R.id() + 1 && (!Cmp || W.id() == R.id() + 2);
    if (!InPlace) {
      Register T = createVirtualRegs(&VGPU::FullRCRegClass, Count, 3);
      Copy(Register(T.id() + 1), V);
      if (Cmp)
        Copy(Register(T.id() + 2), W);
      V = Register(T.id() + 1);
      // The instruction now defines T instead of R, so the first register of the group needs no
      // copy beforehand. The result is moved to R after the instruction.
      G = T;
    }
    setRegGroupHint(G, 3, Count, 0);
  } else if (Cmp) {
    // The compare value is later added as V + 1, so both must be adjacent registers of the full
    // class. If they are not, they are moved into two registers created back to back; W itself is
    // not read again.
    if (W.id() != V.id() + 1 || MRI.getRegClass(V) != &VGPU::FullRCRegClass) {
      Register V2 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      Register W2 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst1(VGPU::FMOVrr, V2, V, 0);
      emitInst1(VGPU::FMOVrr, W2, W, 0);
      V = V2;
    }
    setRegGroupHint(V, 3, 2, 0);
  }

  const Value *Off = CI->getArgOperand(OffIdx);
  auto *OffC = dyn_cast<ConstantInt>(Off);
  Register OffReg;
  if (!OffC) {
    Opc = registerForm(Opc);
    OffReg = getBufferOperandReg(Off);
  }
  const Value *Coord = CI->getArgOperand(CoordIdx);
  Register K = getBufferOperandReg(Coord);
  unsigned N = componentCount(Coord->getType());
  if (N >= 2)
    setRegGroupHint(K, 3, N, 0);
  Register P;
  if (Mode == 2 && Mk4 && N == 1) {
    // The increment, the decrement and the pointer forms have no address
    // word: their coordinate's partner holds 0.
    Register Partner = Kind != AtomicKind::NoValue && Pair64
                           ? getBufferOperandReg(CI->getArgOperand(LowIdx))
                           : materializeIntConstant(MVT::i32, 0);
    P = copyToRegPair(K, Partner);
  }

  const MCInstrDesc &Desc = TII.get(Opc);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, Desc, G);
  addBufferAddress(MIB, Mk4, A, A2, Mk4 || Pair64 ? nullptr : &Rec, 0, false);
  // The pair form repeats the partner in the third slot, whereas a plain coordinate repeats its
  // last component.
  if (P)
    MIB.addReg(P).addReg(Register(P.id() + 1)).addReg(Register(P.id() + 1));
  else
    addCoordinates(MIB, K, N);
  if (OffC)
    MIB.addImm(OffC->getSExtValue());
  else
    MIB.addReg(OffReg);
  if (Kind != AtomicKind::NoValue)
    MIB.addReg(V);
  if (Cmp)
    MIB.addReg(Register(V.id() + 1));
  MIB.addImm(Mode).addImm(1);
  if (usesDescriptor(Desc)) {
    // The pointer form has no bindless index argument, so its operand is 0 even when the module
    // has the flag.
    MIB.addImm(Pair64 ? bindlessIndex(CI, BindlessIdx, Bindless) : 0);
    MIB.addImm(offsetKind(!OffC, isResourceOperandUniform(CI), Bindless));
  }
  MIB.addImm(0);
  // This copy has to follow the atomic, which has just defined G; users of the call read R.
  if (G != R)
    Copy(R, G);
  return true;
}
