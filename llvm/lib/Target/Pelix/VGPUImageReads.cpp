//===- VGPUImageReads.cpp - Image reads, writes, loads and queries -------===//
//
// OpenCL image reads become texture samples (a read-write image goes to the
// memory side), writes become STI stores on Mk1 and STIB stores later. The
// image load intrinsic picks a sample, a sample with explicit level of
// detail or gradients, the typed memory load or the buffer-style load from
// its descriptor; the query intrinsic asks GETSIZE/GETINFO or RESINFO/RESFMT.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <string>

using namespace llvm;

unsigned vgpuImageCoordCount(uint64_t D0, bool Atomic);
bool vgpuImageDescriptorFlag(uint64_t D0);

namespace {

// A scalar counts as one component. So does a scalable vector, since the cast accepts fixed
// vectors alone.
unsigned componentCount(Type *T) {
  auto *V = dyn_cast<FixedVectorType>(T);
  return V ? V->getNumElements() : 1;
}

// 0 for a uniform instruction or a null constant, 4 otherwise.
int64_t uniformMode(const Value *V) {
  // An argument or a null pointer falls through both tests and gives 4, as does a constant other
  // than zero.
  if (auto *I = dyn_cast_or_null<Instruction>(V))
    return vgpu::isMarkedUniform(I) ? 0 : 4;
  if (auto *C = dyn_cast_or_null<Constant>(V))
    return C->isNullValue() ? 0 : 4;
  return 4;
}

// An index past the last argument gives null instead of an out-of-range access, so callers can ask
// for optional arguments.
const ConstantInt *constIntArg(const CallBase *CI, unsigned K) {
  return K < CI->arg_size() ? dyn_cast<ConstantInt>(CI->getArgOperand(K))
                            : nullptr;
}

// Reads one element of a constant integer vector argument, zero-extended. A short argument list, a
// non-constant vector and an undefined element all end in the assertion with the caller's text
// What, so callers use the number without a further test.
uint64_t descriptorElement(const CallBase *CI, unsigned Arg, unsigned K,
                           const char *What) {
  auto *C = Arg < CI->arg_size() ? dyn_cast<Constant>(CI->getArgOperand(Arg))
                                 : nullptr;
  VGPU_ASSERT(C && C->getType()->isVectorTy() &&
                  C->getType()->getScalarType()->isIntegerTy(),
              What);
  auto *E = dyn_cast_or_null<ConstantInt>(C->getAggregateElement(K));
  VGPU_ASSERT(E, What);
  return E->getZExtValue();
}

bool isArrayCode(uint64_t D0) {
  return D0 == 2 || D0 == 5 || D0 == 7 || D0 == 9 || D0 == 14 || D0 == 16;
}

// Texture type flags of the sample paths of the image load.
int64_t loadTypeFlags(uint64_t D0) {
  // Here 64 replaces 128 for codes 11 and 12, where the image operations add it. Code 11 gives 64,
  // code 2 gives 136 and code 1 gives 128.
  return (D0 == 11 || D0 == 12 ? 64 : 128) +
         (D0 == 2 || D0 == 5 || D0 == 7 || D0 == 9 || D0 == 13 || D0 == 14 ||
                  D0 == 16
              ? 8
              : 0);
}

// Per dimension code of the query intrinsic: texture type flags, the count
// of kind 8, the image kind codes of RESINFO and RESFMT.
int64_t queryTypeFlags(uint64_t D0) {
  // This is not interchangeable with loadTypeFlags: code 13 gives 64 here and 136 there, and code
  // 14 gives 72 here and 136 there.
  return (D0 >= 11 && D0 <= 14 ? 64 : 128) + (isArrayCode(D0) ? 8 : 0);
}
unsigned querySizeCount(uint64_t D0) {
  // The table starts at code 6, so code 11 reads N[5] = 3. Codes below 6 or above 16 have one
  // size. Layers are not counted; the caller adds them for array codes.
  static const unsigned N[] = {2, 2, 2, 2, 2, 3, 3, 2, 2, 1, 2};
  return D0 >= 6 && D0 <= 16 ? N[D0 - 6] : 1;
}
const int64_t ResInfoKind[] = {2, 0, 1, 3, 0, 1, 1, 2, 1,
                               2, 2, 2, 2, 2, 2, 2, 2};
const int64_t ResFmtKind[] = {0, 0, 1, 3, 0, 0, 1, 2, 0,
                              0, 0, 2, 0, 0, 0, 0, 2};
// Codes from 17 up are outside both tables and get a fixed answer, 2 here and 0 for the format
// query, so an unknown code cannot index past the end.
int64_t resInfoKind(uint64_t D0) { return D0 < 17 ? ResInfoKind[D0] : 2; }
int64_t resFmtKind(uint64_t D0) { return D0 < 17 ? ResFmtKind[D0] : 0; }

bool isUnsignedName(StringRef Name) {
  return Name.ends_with("u") || Name.ends_with("u.f") || Name.ends_with("u.i");
}

// The image kind of an OpenCL read or write name: 1D, 1D array, buffer,
// 2D, 2D array or 3D, by the suffix after the stem.
StringRef imageSuffix(StringRef Name) {
  // The longest stem has to be tried first: the plain read stem is also a prefix of the no-sampler
  // stem, and taking it first would leave ".no.sampler." in front of the suffix. A name without a
  // known stem comes back unchanged.
  for (StringRef P : {"llvm.opencl.read.image.no.sampler.",
                      "llvm.opencl.read.image", "llvm.opencl.write.image"})
    if (Name.consume_front(P))
      break;
  return Name;
}
unsigned openCLCoordCount(StringRef Name) {
  // The "2a" test must come before the plain "2" test, which would match it as well and lose the
  // layer coordinate. Thus "2a" gives 3, "1a" and other names with "2" give 2, and the remaining
  // suffixes give 1.
  StringRef S = imageSuffix(Name);
  if (S.starts_with("3") || S.starts_with("2a"))
    return 3;
  if (S.starts_with("1a") || S.starts_with("2"))
    return 2;
  return 1;
}
bool isOneDArray(StringRef Name) { return imageSuffix(Name).starts_with("1a"); }

// The presence of the metadata is what counts; its operands are not read.
bool hasBindlessUAV(const CallBase *CI) {
  return CI->getModule()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
}

} // namespace

// The sample instruction of the OpenCL read and of the image load.
struct VGPUFastISel::ImageSample {
  // Resources: immediate slots, or texture and sampler registers.
  bool Immediate = false;
  // When Immediate is false, a slot here may be -1 from a failed chain walk, and the registers
  // below are what the instruction uses.
  int64_t TexSlot = 0, SamplerSlot = 0;
  Register TexReg, SamplerReg;
  const Value *ResourceOffset = nullptr;
  // Coordinates (argument), the reorder of (x, layer) into (x, 0, layer).
  const Value *Coords = nullptr;
  // Callers set this for one-dimensional images with a layer, and the image load also for codes 1
  // and 3, whose missing layer is then filled with 0.
  bool InsertZero = false;
  bool CopyToGPR = false;
  bool UnsignedResult = false;
  int64_t TypeFlags = 128;
  const Value *UniformSource = nullptr;
  // The extra value of the result's group hint and the count cleared.
  unsigned ClearCount = 4;
};

// Emits the sample described by S. Callers fill in the resources and coordinates; this method pads
// the coordinates, applies the resource offset, and builds the opcode name from result type,
// coordinate type and resource form. S is changed on the way: an offset in a register replaces
// TexReg, and SamplerReg may be filled.
bool VGPUFastISel::emitImageSample(const CallBase *CI, ImageSample &S) {
  VTM.incrementTextureCount();
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  // L and T count the unused components at the low and high end. A used mask of 6 gives L = 1, T =
  // 1 and Span = 2. When no component is used both counts can reach 4, and the test on L + T keeps
  // the unsigned subtraction from wrapping.
  unsigned M = getUsedComponentMask(CI);
  unsigned L = countLowUnusedComponents(M, 4);
  unsigned T = countHighUnusedComponents(M, 4);
  unsigned Span = L + T <= 4 ? 4 - T - L : 0;
  // A partial result drops its old hints first, since a group of four would tie registers that
  // this instruction does not define. The new group starts at the first used component.
  if (Span != 4)
    clearRegHints(Res, S.ClearCount);
  if (Span)
    setRegGroupHint(Register(Res.id() + L), 3, Span, L);

  VGPU_ASSERT(S.Coords, "an image read without coordinates");
  Type *CT = S.Coords->getType();
  bool FloatCoords = CT->getScalarType()->isFloatingPointTy();
  bool FloatResult = CI->getType()->getScalarType()->isFloatingPointTy();
  // The prefix has one letter for float coordinates and two for integer ones. A float result gives
  // "F" or "FI", an unsigned one "U" or "UI", a signed one "I" or "II". With "SAM" and the
  // resource letter, a float result at integer coordinates with slots is "FISAMi".
  std::string Name = FloatCoords ? "" : "I";
  Name.insert(0, FloatResult ? "F" : S.UnsignedResult ? "U" : "I");
  if (!FloatCoords && FloatResult)
    Name = "FI";
  else if (!FloatCoords)
    Name = S.UnsignedResult ? "UI" : "II";
  Name += "SAM";

  Register W = getRegForValue(S.Coords);
  VGPU_ASSERT(W, "image coordinates without a register");
  MVT CVT;
  if (!getLegalValueType(CT, CVT))
    CVT = FloatCoords ? MVT::f32 : MVT::i32;
  if (S.CopyToGPR)
    copyToGPR(W, CVT);
  unsigned N = componentCount(CT);
  MVT E = VTM.getComponentVT(CVT);
  const TargetRegisterClass *RC = getRegClassOf(W);
  // A scalar needs a second register beside it, and coordinates in constant registers cannot be
  // used in place, so both are copied into a fresh block. A scalar x becomes (x, 0) and N becomes
  // 2, which also guarantees that the zero insertion below finds a second register to read.
  if (N == 1 || VGPURegisterInfo::isConstRegClass(RC)) {
    const TargetRegisterClass *NewRC = E.getSizeInBits() > 16
                                           ? &VGPU::FullRCRegClass
                                           : &VGPU::HalfRCRegClass;
    unsigned K = std::max(N, 2u);
    Register C = createVirtualRegs(NewRC, K, 0);
    unsigned Mov = VII.getMoveOpcode(E.SimpleTy, false, false, false);
    for (unsigned J = 0; J != N; ++J)
      emitInst(Mov, Register(C.id() + J), {reg(Register(W.id() + J))}, 1);
    if (N == 1)
      emitInst(VII.getMoveOpcode(E.SimpleTy, true, false, false),
               Register(C.id() + 1), {imm(0)}, 1);
    N = K;
    W = C;
  }
  setRegGroupHint(W, 3, N, 0);
  if (S.InsertZero) {
    // The new block takes the class of W, so the half or full form of the moves fits both sides.
    // The integer moves are used for float coordinates too, since the bits are just copied.
    const TargetRegisterClass *WRC = getRegClassOf(W);
    bool Half = WRC == &VGPU::HalfRCRegClass;
    Register Z = createVirtualRegs(WRC, N + 1, 3);
    emitInst(Half ? VGPU::HIMOVrr : VGPU::IMOVrr, Z, {reg(W)}, 0);
    emitInst(Half ? VGPU::HIMOVri : VGPU::IMOVri, Register(Z.id() + 1),
             {imm(0)}, 0);
    emitInst(Half ? VGPU::HIMOVrr : VGPU::IMOVrr, Register(Z.id() + 2),
             {reg(Register(W.id() + 1))}, 0);
    W = Z;
    N = 3;
  }

  int64_t TexSlot = S.TexSlot;
  bool Immediate = S.Immediate;
  Register Pair;
  // The offset may turn a slot into a register: addResourceOffset reports this through Imm, and
  // its result is then a register number instead of a slot.
  if (Immediate) {
    bool Imm = true;
    uint64_t V = addResourceOffset(uint64_t(TexSlot), S.ResourceOffset, Imm);
    if (Imm) {
      TexSlot = int64_t(V);
    } else {
      // A register offset names the texture by register.
      Immediate = false;
      S.TexReg = Register(unsigned(V));
      // The register form takes texture and sampler as a pair, so once the texture moves to a
      // register the sampler slot has to be loaded into one as well.
      if (!S.SamplerReg)
        S.SamplerReg = materializeIntConstant(MVT::i32, uint64_t(S.SamplerSlot));
    }
  }
  if (!Immediate) {
    VGPU_ASSERT(S.TexReg && S.SamplerReg,
                "an image sample without resource registers");
    Register TexR = S.TexReg;
    // The two flags are equal only if the sample started out in register form. If the offset has
    // just forced that form, it is already part of TexReg, and adding it here would count it
    // twice.
    if (S.ResourceOffset && S.Immediate == Immediate) {
      bool Imm = false;
      TexR = Register(
          unsigned(addResourceOffset(TexR.id(), S.ResourceOffset, Imm)));
    }
    Pair = buildResourceRegPair(false, TexR, S.SamplerReg);
  }
  Name += Immediate ? "i" : "r";
  unsigned Opc = VGPUInstrInfo::findOpcodeByName(Name);
  VGPU_ASSERT(Opc, "an image sample opcode outside the table");

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  unsigned NextNull = 0;
  // Unused components at either end go to null registers, with a new one for each dead result.
  // Unused components in the middle still get their result register: a mask of 5 defines
  // components 0, 1 and 2 and leaves just component 3 to a null.
  for (unsigned K = 0; K != 4; ++K)
    if (K >= L && K < 4 - T)
      MIB.addReg(Register(Res.id() + K), RegState::Define);
    else
      MIB.addReg(VGPU::HW_NULL0 + NextNull++,
                 RegState::Define | RegState::Dead);
  Register X = W;
  MIB.addReg(X);
  // The row has room for three coordinates. Missing ones are undefined null registers, which keeps
  // the operand count fixed for any N.
  for (unsigned K = 1; K != 3; ++K)
    if (K < N)
      MIB.addReg(Register(W.id() + K));
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  MIB.addReg(VGPU::HW_NULL0, RegState::Undef)
      .addReg(VGPU::HW_NULL0, RegState::Undef);
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(X);
  if (Immediate)
    MIB.addImm(S.SamplerSlot).addImm(TexSlot);
  else
    MIB.addReg(Pair).addReg(Register(Pair.id() + 1));
  MIB.addImm(S.TypeFlags);
  // Bit 24 of the instruction's flags marks opcodes that have three more immediates, the last of
  // which is the uniform mode. Adding them to other opcodes would shift the mask out of its place.
  if ((TII.get(Opc).TSFlags >> 24) & 1)
    MIB.addImm(0).addImm(0).addImm(uniformMode(S.UniformSource));
  MIB.addImm(M & 15);
  return true;
}

// The texture and sampler of a kernel read: the traced argument's slot
// chain, a constant sampler's slot, or a sampler register.
static bool isSamplerRC(const TargetRegisterClass *RC) {
  return VGPURegisterInfo::isSamplerClass(RC);
}

// Sends a read-write kernel image to selectImageMemLoad and turns the rest into an ImageSample. In
// a kernel module the texture and sampler are looked up as slots first, with registers as the
// fallback; the other supported module kind passes both as registers.
bool VGPUFastISel::selectOpenCLImageRead(const CallBase *CI, StringRef Name) {
  bool NoSampler = Name.starts_with("llvm.opencl.read.image.no.sampler.");
  if (ShaderFlags & FlagLang7Kind7) {
    VGPU_ASSERT(CI->arg_size() && isa<Instruction>(CI->getArgOperand(0)),
                "an image read whose image is not an instruction");
    const Argument *A = traceValueSource(CI->getArgOperand(0));
    if (vgpu::hasReadWriteAttr(*A))
      return selectImageMemLoad(CI, Name);
  }
  ImageSample S;
  // A suffix starting with "3" gives 64, "1a" and "2a" give 136, and the others give 128.
  S.TypeFlags = (imageSuffix(Name).starts_with("3") ? 64 : 128) +
                (isOneDArray(Name) || imageSuffix(Name).starts_with("2a") ? 8
                                                                          : 0);
  S.UnsignedResult = isUnsignedName(Name);
  S.InsertZero = isOneDArray(Name);
  S.UniformSource = CI->arg_size() > 1 ? CI->getArgOperand(1) : nullptr;
  // Without a sampler argument the coordinates move up from argument 2 to argument 1.
  unsigned CoordArg = NoSampler ? 1 : 2;
  VGPU_ASSERT(CI->arg_size() > CoordArg, "an image read without coordinates");
  S.Coords = CI->getArgOperand(CoordArg);
  if (ShaderFlags & FlagLang7Kind7) {
    const Argument *A = traceValueSource(CI->getArgOperand(0));
    Register R = getRegForValue(A);
    VGPU_ASSERT(R, "an image argument without a register");
    S.TexReg = R;
    int TexSlot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
    S.TexSlot = TexSlot;
    const Value *Sampler = NoSampler ? nullptr : CI->getArgOperand(1);
    bool SamplerSlotKnown = true;
    // A read without a sampler uses the slot of sampler value 0, which it shares with reads that
    // pass a constant 0.
    if (!Sampler) {
      S.SamplerSlot = getSamplerSlot(0);
    } else if (auto *C = dyn_cast<ConstantInt>(Sampler)) {
      S.SamplerSlot = getSamplerSlot(C->getZExtValue());
    } else {
      S.SamplerReg = getRegForValue(Sampler);
      VGPU_ASSERT(S.SamplerReg, "a sampler without a register");
      int SS = findSlotChain(S.SamplerReg, isSamplerRC);
      SamplerSlotKnown = SS >= 0;
      S.SamplerSlot = SS;
    }
    // Slots are used if both are known. When the texture has none but the sampler is a constant,
    // the sampler's slot number is loaded into a register so that the pair can be built.
    S.Immediate = TexSlot >= 0 && SamplerSlotKnown;
    if (!S.Immediate && !S.SamplerReg)
      S.SamplerReg = materializeIntConstant(MVT::i32, uint64_t(S.SamplerSlot));
  } else if (ShaderFlags & FlagLang7Kind14) {
    S.TexReg = getRegForValue(CI->getArgOperand(0));
    S.SamplerReg = getRegForValue(CI->getArgOperand(1));
    S.Coords = CI->getArgOperand(2);
  } else {
    VGPU_UNREACHABLE("an OpenCL image read outside a kernel module");
  }
  return emitImageSample(CI, S);
}

// Emits an STI store, which reads its address as a pair of 16-bit registers and names the image by
// slot or register. Coordinates are therefore narrowed or padded to two half registers before the
// instruction is built.
bool VGPUFastISel::selectOpenCLImageWriteMk1(const CallBase *CI,
                                             StringRef Name) {
  VGPU_ASSERT(CI->arg_size() > 2 && isa<Instruction>(CI->getArgOperand(0)),
              "an image write whose image is not an instruction");
  const Argument *Arg = traceValueSource(CI->getArgOperand(0));
  Register R = getRegForValue(Arg);
  Register Cd = getRegForValue(CI->getArgOperand(1));
  Register V = getRegForValue(CI->getArgOperand(2));
  if (!R || !Cd || !V)
    return false;
  int Slot = -1;
  // Slot stays -1 for an argument with no usable definition, which leads to the register form. The
  // live-in test comes first because such a register has no defining instruction yet and would
  // otherwise look undefined.
  const MachineInstr *D = R.isVirtual() ? MRI.getVRegDef(R) : nullptr;
  // An undefined argument (a run without argument lowering) has no chain;
  // a lowered one is a live-in register, defined only after selection.
  if (MRI.getLiveInPhysReg(R) || (D && !D->isImplicitDef())) {
    VGPU_ASSERT(!D || (D->getNumOperands() > 1 && D->getOperand(1).isReg()),
                "an image argument defined by no register copy");
    Slot = findSlotChain(R, [](const TargetRegisterClass *RC) {
      return RC == &VGPU::ImageWriteRCRegClass;
    });
  }
  bool Float = CI->getArgOperand(2)->getType()->getScalarType()
                   ->isFloatingPointTy();
  bool FullColor = getRegClassOf(V) == &VGPU::FullRCRegClass;
  // The register class of the colour decides between the 16-bit and 32-bit stores. The 16-bit
  // integer store has one opcode for both signs, so the name's unsigned suffix matters for 32-bit
  // colours alone.
  const char *Stem = !FullColor ? (Float ? "HSTI16" : "ISTI16")
                     : Float    ? "FSTI32"
                     : isUnsignedName(Name) ? "USTI32"
                                            : "ISTI32";
  unsigned Opc = VGPUInstrInfo::findOpcodeByName(std::string(Stem) +
                                                 (Slot >= 0 ? "i" : "r"));
  VGPU_ASSERT(Opc, "an Mk1 image store opcode outside the table");
  // The register form reads a 16-bit image register, so a 32-bit one is narrowed first. With a
  // slot the register is not used and needs no conversion.
  if (Slot < 0 && getRegClassOf(R) == &VGPU::FullRCRegClass) {
    Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    emitInst(VGPU::CVTr, H, {reg(R), imm(0x504)}, 0);
    R = H;
  }
  Register P = Cd;
  // 32-bit coordinates are converted one by one, and a single coordinate gets 0 as its second
  // half. Half coordinates with two or more components are used as they are.
  if (getRegClassOf(Cd) == &VGPU::FullRCRegClass) {
    P = createVirtualRegs(&VGPU::HalfRCRegClass, 2, 3);
    emitInst(VGPU::CVTr, P, {reg(Cd), imm(0x504)}, 0);
    if (componentCount(CI->getArgOperand(1)->getType()) >= 2)
      emitInst(VGPU::CVTr, Register(P.id() + 1),
               {reg(Register(Cd.id() + 1)), imm(0x504)}, 0);
    else
      emitInst(VGPU::HIMOVri, Register(P.id() + 1), {imm(0)}, 0);
  } else if (componentCount(CI->getArgOperand(1)->getType()) < 2) {
    // A half 1D coordinate has no second register: pad it with 0.
    P = createVirtualRegs(&VGPU::HalfRCRegClass, 2, 3);
    emitInst(VGPUInstrInfo::getMoveOpcodeForRegClass(&VGPU::HalfRCRegClass,
                                                     false, false, false),
             P, {reg(Cd)}, 1);
    emitInst(VGPU::HIMOVri, Register(P.id() + 1), {imm(0)}, 0);
  }
  for (Register G : {P, V}) {
    // Groups of kind 2 or 3 set earlier are kept; replacing them could break a grouping that
    // another instruction asked for.
    unsigned K = VII.getRegHint(*MF, G).Kind;
    if (K != 2 && K != 3)
      setRegGroupHint(G, 3, 4, 0);
  }
  // The STI row: the address (the coordinate pair's base register, offset
  // 0), the four colour registers, the slot or resource register and the
  // flags. The pair's second register is read with the first.
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  MIB.addReg(P).addImm(0);
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(V.id() + K));
  if (Slot >= 0)
    MIB.addImm(Slot);
  else
    MIB.addReg(R);
  MIB.addImm(15);
  // The instruction has no explicit field for the second coordinate. Without this implicit use its
  // definition would have no reader and could be removed, or its register reused before the store.
  MIB.addReg(Register(P.id() + 1), RegState::Implicit);
  return true;
}

// Resolves the image to a UAV slot or a register, widens half colours for the older generations,
// and leaves the instruction itself to buildImageMemAccess.
bool VGPUFastISel::selectOpenCLImageWrite(const CallBase *CI, StringRef Name) {
  VGPU_ASSERT(ST.getTripleGeneration() >= 4, "an image write on Mk1");
  VGPU_ASSERT(CI->arg_size() > 2 && isa<Instruction>(CI->getArgOperand(0)),
              "an image write whose image is not an instruction");
  const Argument *Arg = traceValueSource(CI->getArgOperand(0));
  Register AR = getRegForValue(Arg);
  VGPU_ASSERT(AR, "an image argument without a register");
  // Two defining copies behind the argument: a UAV slot, or the register.
  Register R = AR;
  // Both definitions have to be register copies for R to change. If a step is missing, R stays the
  // argument's own register and the write takes the register form.
  if (const MachineInstr *D1 = AR.isVirtual() ? MRI.getVRegDef(AR) : nullptr)
    if (D1->getNumOperands() > 1 && D1->getOperand(1).isReg() &&
        D1->getOperand(1).getReg().isVirtual())
      if (const MachineInstr *D2 = MRI.getVRegDef(D1->getOperand(1).getReg()))
        if (D2->getNumOperands() > 1 && D2->getOperand(1).isReg())
          R = D2->getOperand(1).getReg();
  bool Imm = R.isPhysical() && getRegClassOf(R) == &VGPU::UAVRCRegClass;
  VGPU_ASSERT(Imm || ST.getTripleGeneration() >= 5,
              "an image write through a register before generation 5");

  const Value *Color = CI->getArgOperand(2);
  auto *VT = dyn_cast<FixedVectorType>(Color->getType());
  VGPU_ASSERT(VT, "an image write whose colour is not a vector");
  Register V = getRegForValue(Color);
  if (!V)
    return false;
  setRegGroupHint(V, 3, 4, 0);
  Type *E = VT->getElementType();
  bool Unsigned = isUnsignedName(Name);
  // Before generation 5, colours in half registers are widened to 32 bits first. The codes read
  // destination in the low byte and source above it: 0x203 zero-extends and 0x405 sign-extends, so
  // the name's sign suffix decides how the upper bits are filled.
  if (getRegClassOf(V) == &VGPU::HalfRCRegClass &&
      ST.getTripleGeneration() < 5) {
    Register W = createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
    int64_t Code = E->isFloatingPointTy() ? 0x001 : Unsigned ? 0x203 : 0x405;
    for (unsigned K = 0; K != VT->getNumElements(); ++K)
      emitInst(VGPU::CVTr, Register(W.id() + K),
               {reg(Register(V.id() + K)), imm(Code)}, 0);
    V = W;
  }
  bool HW = hasImageHWAddress();
  // The opcode name is put together from element type, address form and resource form. An i32
  // colour under an unsigned name, with hardware addresses and a slot, gives "USTIBAi".
  std::string Stem = E->isHalfTy()    ? "HFSTIB"
                     : E->isFloatTy() ? "FSTIB"
                     : Unsigned       ? "USTIB"
                                      : "ISTIB";
  if (HW)
    Stem += "A";
  unsigned Opc = VGPUInstrInfo::findOpcodeByName(Stem + (Imm ? "i" : "r"));
  VGPU_ASSERT(Opc, "an image write opcode outside the table");

  unsigned N = openCLCoordCount(Name);
  Register X = getRegForValue(CI->getArgOperand(1));
  VGPU_ASSERT(X, "image coordinates without a register");
  copyToGPR(X, MVT::i32);
  setRegGroupHint(X, 3, N, 0);
  // The catalogue's write has no descriptor: no descriptor flag then.
  uint64_t D0 =
      CI->arg_size() > 4
          ? descriptorElement(CI, 4, 0,
                              "an image write whose descriptor is not a "
                              "constant vector")
          : 0;

  VGPUImageMemAccess A;
  A.BindlessIndex = CI->arg_size() > 5 ? CI->getArgOperand(5) : nullptr;
  // Slot has two meanings, told apart by RegResource: a hardware slot number when it is false, a
  // register number when it is true. The two fields must be set together.
  A.Slot = Imm ? uint64_t(VGPURegisterInfo::getHWRegNum(R.id())) : R.id();
  A.Coords = X;
  A.Data = V;
  A.DataCount = 4;
  A.Opcode = Opc;
  A.NumCoords = N;
  A.Descriptor = vgpuImageDescriptorFlag(D0);
  A.Store = true;
  A.RegResource = !Imm;
  buildImageMemAccess(CI, A);
  return true;
}

// Chooses the instruction from the second descriptor element and the shader kind. Bits 512 and
// 1024 are tested first, so a level of detail or gradients take precedence over the image's access
// kind. What no branch claims falls through to a plain sample.
bool VGPUFastISel::selectImageLoad(const CallBase *CI, StringRef Name) {
  uint64_t D0 = descriptorElement(
      CI, 3, 0, "an image load whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 3, 1, "an image load whose descriptor is not a constant vector");
  bool Gen5 = ST.getTripleGeneration() >= 5;
  if (D1 & (512 | 1024)) {
    // Both bits: a level of detail with the gradient layout asks for
    // operands no opcode has.
    if ((D1 & 512) && (D1 & 1024))
      return refuse(CI, "call " + Name.str() +
                            " with both level of detail and gradients");
    return selectImageLoadLodGrad(CI);
  }
  if (ShaderFlags & FlagLang7Kind7) {
    VGPU_ASSERT(isa<Instruction>(CI->getArgOperand(0)),
                "an image load whose image is not an instruction");
    const Argument *A = traceValueSource(CI->getArgOperand(0));
    // A read-write kernel image takes the memory load from generation 5 on; on earlier generations
    // it continues to the sample path below.
    if (Gen5 && vgpu::hasReadWriteAttr(*A))
      return selectImageMemLoad(CI, Name);
  } else if (((D1 >> 6) & 1) == ((D1 >> 7) & 1)) {
    bool Bit8 = (ShaderFlags & FlagKind15) &&
                VTM.getSelectorSettings().Kind15BudgetCheck;
    if (Bit8 && Gen5)
      return selectImageMemLoad(CI, Name);
    return selectImageBufferLoad(CI, D0, D1);
  }

  ImageSample S;
  S.TypeFlags = loadTypeFlags(D0);
  S.UnsignedResult = D1 & 36;
  S.CopyToGPR = true;
  // These codes have one spatial coordinate, so the sample needs a 0 in second place: (x, layer)
  // becomes (x, 0, layer), and a lone x becomes (x, 0, 0).
  S.InsertZero = D0 == 1 || D0 == 2 || D0 == 3;
  S.Coords = CI->getArgOperand(1);
  S.UniformSource = CI->getArgOperand(1);
  S.ClearCount = componentCount(CI->getType());
  // Argument 5 is taken as a resource offset for this intrinsic alone. For another one it stays
  // null and the slot is used unchanged.
  if (isCallTo(CI, "llvm.vgpu.image.load") && CI->arg_size() > 5)
    S.ResourceOffset = CI->getArgOperand(5);
  const Value *Img = CI->getArgOperand(0);
  if (ShaderFlags & FlagKind1Or15) {
    // A graphics image is a global with a slot of its own, so the immediate form applies and no
    // register is looked up. Sampler slot 0 is passed with it.
    auto *G = dyn_cast<GlobalVariable>(Img);
    VGPU_ASSERT(G, "a graphics image that is not a global variable");
    S.Immediate = true;
    S.TexSlot = getGlobalImageSlot(G);
    S.SamplerSlot = 0;
  } else if (ShaderFlags & FlagLang7Kind7) {
    const Argument *A = traceValueSource(Img);
    Register R = getRegForValue(A);
    VGPU_ASSERT(R, "an image argument without a register");
    S.TexReg = R;
    int TexSlot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
    S.TexSlot = TexSlot;
    const Value *Sampler = CI->getArgOperand(2);
    bool Known = true;
    // A constant sampler has a slot by definition, so Known stays true. A sampler in a register
    // counts as known if its chain ends in a sampler register.
    if (auto *C = dyn_cast<ConstantInt>(Sampler)) {
      S.SamplerSlot = getSamplerSlot(C->getZExtValue());
    } else {
      S.SamplerReg = getRegForValue(Sampler);
      VGPU_ASSERT(S.SamplerReg, "a sampler without a register");
      int SS = findSlotChain(S.SamplerReg, isSamplerRC);
      Known = SS >= 0;
      S.SamplerSlot = SS;
    }
    S.Immediate = TexSlot >= 0 && Known;
    if (!S.Immediate && !S.SamplerReg)
      S.SamplerReg = materializeIntConstant(MVT::i32, uint64_t(S.SamplerSlot));
  } else if (ShaderFlags & FlagLang7Kind14) {
    S.TexReg = getRegForValue(Img);
    S.SamplerReg = getRegForValue(CI->getArgOperand(2));
  } else {
    VGPU_UNREACHABLE("an image sample in a shader without resource registers");
  }
  return emitImageSample(CI, S);
}

// Emits the sample with a level of detail, or with gradients when bit 1024 is set. Both share the
// resource lookup and the result handling and differ in the register lists: First holds the
// coordinates, with the gradients behind them in the gradient form, and Second holds the level of
// detail.
bool VGPUFastISel::selectImageLoadLodGrad(const CallBase *CI) {
  VGPU_ASSERT(ShaderFlags & FlagLang7Kind7,
              "an image load with level of detail outside a kernel");
  uint64_t D0 = descriptorElement(
      CI, 3, 0, "an image load whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 3, 1, "an image load whose descriptor is not a constant vector");
  bool Grad = D1 & 1024;
  VTM.incrementTextureCount();
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  unsigned M = getUsedComponentMask(CI);
  unsigned L = countLowUnusedComponents(M, 4);
  unsigned T = countHighUnusedComponents(M, 4);
  unsigned Span = L + T <= 4 ? 4 - T - L : 0;
  // A single used component needs no group, so its hints are left alone. Two or three are grouped
  // from the first used one: a mask of 6 gives a group of 2 that starts at component 1.
  if (Span == 2 || Span == 3) {
    clearRegHints(Res, 4);
    setRegGroupHint(Register(Res.id() + L), 3, Span, L);
  } else if (Span == 4) {
    setRegGroupHint(Res, 3, 4, 0);
  }

  const Value *CV = CI->getArgOperand(1);
  bool FloatCoords = CV->getType()->getScalarType()->isFloatingPointTy();
  bool FloatResult = CI->getType()->getScalarType()->isFloatingPointTy();
  VGPU_ASSERT(FloatCoords || !Grad, "image gradients of integer coordinates");
  // The result letter comes first, followed by "I" for integer coordinates. An unsigned result at
  // float coordinates with a level of detail and slots gives "USAMLi".
  std::string Name = FloatCoords ? (FloatResult ? "F" : (D1 & 36) ? "U" : "I")
                                 : (FloatResult ? "FI" : (D1 & 36) ? "UI" : "II");
  Name += Grad ? "SAMGQ" : "SAML";

  // Resources: the traced texture, the sampler of argument 2.
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  Register R = getRegForValue(A);
  VGPU_ASSERT(R, "an image argument without a register");
  int TexSlot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
  int64_t SamplerSlot = 0;
  Register SamplerReg;
  bool Known = true;
  if (auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(2))) {
    SamplerSlot = getSamplerSlot(C->getZExtValue());
  } else {
    SamplerReg = getRegForValue(CI->getArgOperand(2));
    VGPU_ASSERT(SamplerReg, "a sampler without a register");
    int SS = findSlotChain(SamplerReg, isSamplerRC);
    Known = SS >= 0;
    SamplerSlot = SS;
  }
  bool Immediate = TexSlot >= 0 && Known;
  Name += Immediate ? "i" : "r";
  unsigned Opc = VGPUInstrInfo::findOpcodeByName(Name);
  VGPU_ASSERT(Opc, "an image sample opcode outside the table");
  Register Pair;
  if (!Immediate) {
    if (!SamplerReg)
      SamplerReg = materializeIntConstant(MVT::i32, uint64_t(SamplerSlot));
    Pair = buildResourceRegPair(false, R, SamplerReg);
  }

  Register W = getRegForValue(CV);
  VGPU_ASSERT(W, "image coordinates without a register");
  unsigned N = componentCount(CV->getType());
  const TargetRegisterClass *RC = getRegClassOf(W);
  // Coordinates in constant or uniform registers are copied to general ones. RC is read again
  // afterwards because the zero insertion and the gradient block below allocate registers of this
  // class.
  if (VGPURegisterInfo::isConstRegClass(RC) ||
      VGPURegisterInfo::isUniformGPRClass(RC)) {
    copyToGPR(W, FloatCoords ? MVT::f32 : MVT::i32);
    RC = getRegClassOf(W);
  }
  if (D0 == 1 || D0 == 2 || D0 == 3) {
    bool Half = RC == &VGPU::HalfRCRegClass;
    Register Z = createVirtualRegs(RC, N + 1, 3);
    emitInst(Half ? VGPU::HIMOVrr : VGPU::IMOVrr, Z, {reg(W)}, 0);
    emitInst(Half ? VGPU::HIMOVri : VGPU::IMOVri, Register(Z.id() + 1),
             {imm(0)}, 0);
    // A single coordinate yields (x, 0) and N = 2; there is no layer to move, and reading W + 1
    // would go past the value. Two coordinates yield (x, 0, layer) and N = 3.
    if (N >= 2)
      emitInst(Half ? VGPU::HIMOVrr : VGPU::IMOVrr, Register(Z.id() + 2),
               {reg(Register(W.id() + 1))}, 0);
    W = Z;
    N = N + 1;
  }

  SmallVector<Register, 10> First, Second;
  if (!Grad) {
    // Up to five coordinates and four registers of the level of detail are taken. Places that stay
    // empty are filled with null registers when the instruction is built.
    for (unsigned K = 0; K != N && K < 5; ++K)
      First.push_back(Register(W.id() + K));
    const Value *Lod = CI->getArgOperand(4);
    Register LR = getRegForValue(Lod);
    VGPU_ASSERT(LR, "a level of detail without a register");
    unsigned LN = componentCount(Lod->getType());
    if (LN >= 2)
      setRegGroupHint(LR, 3, LN, 0);
    for (unsigned K = 0; K != LN && K < 4; ++K)
      Second.push_back(Register(LR.id() + K));
  } else {
    const Value *GX = CI->getArgOperand(4), *GY = CI->getArgOperand(5);
    unsigned GN = componentCount(GX->getType());
    // The gradient form wants its inputs in one consecutive block: four places for coordinates,
    // then the x gradient, then the y gradient. With three components each that is 4 + 3 + 3 = 10
    // registers, otherwise 4 + 2 + 2 = 8.
    Register G = createVirtualRegs(RC, GN == 3 ? 10 : 8, 0);
    auto At = [&](unsigned K) { return Register(G.id() + K); };
    for (unsigned K = 0; K != 4; ++K) {
      // Coordinates beyond N are set to 0 so that the gradients start at place 4 whatever the
      // dimension.
      if (K < N)
        emitInst(FloatCoords ? VGPU::FMOVrr : VGPU::IMOVrr, At(K),
                 {reg(Register(W.id() + K))}, 0);
      else
        emitInst(FloatCoords ? VGPU::FMOVri : VGPU::IMOVri, At(K), {imm(0)},
                 0);
    }
    Register XR = getRegForValue(GX), YR = getRegForValue(GY);
    VGPU_ASSERT(XR && YR, "image gradients without registers");
    auto Put = [&](unsigned K, Register Src) {
      emitInst(VGPU::FMOVrr, At(K), {reg(Src)}, 0);
    };
    auto Zero = [&](unsigned K) { emitInst(VGPU::FMOVri, At(K), {imm(0)}, 0); };
    // A one-component gradient is padded to two, giving dx, 0, dy, 0 in places 4 to 7. Three
    // components put x in places 4 to 6 and y in 7 to 9.
    if (GN == 1) {
      Put(4, XR), Zero(5), Put(6, YR), Zero(7);
    } else if (GN == 2) {
      Put(4, XR), Put(5, Register(XR.id() + 1));
      Put(6, YR), Put(7, Register(YR.id() + 1));
    } else {
      for (unsigned K = 0; K != 3; ++K) {
        Put(4 + K, Register(XR.id() + K));
        Put(7 + K, Register(YR.id() + K));
      }
    }
    for (unsigned K = 0; K != (GN == 3 ? 10u : 8u); ++K)
      First.push_back(At(K));
  }
  // The number of operand places depends on the opcode, not on how many are filled: an 8-register
  // gradient block is followed by two null registers.
  unsigned FirstSlots = Grad ? 10 : 5;

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  unsigned NextNull = 0;
  for (unsigned K = 0; K != 4; ++K)
    if (K >= L && K < 4 - T)
      MIB.addReg(Register(Res.id() + K), RegState::Define);
    else
      MIB.addReg(VGPU::HW_NULL0 + NextNull++,
                 RegState::Define | RegState::Dead);
  for (unsigned K = 0; K != FirstSlots; ++K)
    if (K < First.size())
      MIB.addReg(First[K]);
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  // Second is empty in the gradient form, so these four places are then all null registers.
  for (unsigned K = 0; K != 4; ++K)
    if (K < Second.size())
      MIB.addReg(Second[K]);
    else
      MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  if (Immediate)
    MIB.addImm(SamplerSlot).addImm(TexSlot);
  else
    MIB.addReg(Pair).addReg(Register(Pair.id() + 1));
  // The gradient opcodes have one more immediate in front of the type flags. Leaving it out would
  // move every later operand by one place.
  if (Grad)
    MIB.addImm(0);
  MIB.addImm(loadTypeFlags(D0)).addImm(0).addImm(0).addImm(uniformMode(CV));
  MIB.addImm(M & 15);
  return true;
}

// The image query intrinsic.

namespace {
struct QueryResource {
  bool Immediate = false;
  uint64_t Value = 0; // a slot, or a register number
};
} // namespace

// Finds the resource of a query: a global by its symbol slot, an argument by its slot chain, or
// the argument's register if the chain gives none. The selectors below read Immediate to choose
// between the two opcode forms.
static QueryResource getQueryResource(VGPUFastISel &F, const CallBase *CI) {
  QueryResource Q;
  const Value *Img = CI->getArgOperand(0);
  if (auto *G = dyn_cast<GlobalVariable>(Img)) {
    bool Found = false;
    Q.Value = F.getGlobalImageSlot(G, &Found);
    // A global the symbol list does not name has no slot to query.
    VGPU_ASSERT(Found, "an image global missing from vgpu.symbols.const");
    Q.Immediate = true;
  } else {
    VGPU_ASSERT(isa<Instruction>(Img),
                "an image query whose image is not an instruction");
    Register R = F.getRegForValue(F.traceValueSource(Img));
    VGPU_ASSERT(R, "an image argument without a register");
    int S = F.findSlotChain(R, VGPURegisterInfo::isResourceClass);
    Q.Immediate = S >= 0;
    Q.Value = S >= 0 ? uint64_t(S) : R.id();
  }
  const Value *Off = CI->arg_size() > 4 ? CI->getArgOperand(4) : nullptr;
  // The offset is applied last and can clear Immediate, in which case Value has become a register
  // number. Value must therefore not be read without checking the flag.
  Q.Value = F.addResourceOffset(Q.Value, Off, Q.Immediate);
  return Q;
}

// Splits queries by kind and by side. Kinds 6, 7 and 9 ask about the format, the others about the
// size, and each group has a texture-side and a memory-side instruction. Mk1 and read-only images
// use the texture side.
bool VGPUFastISel::selectImageQuery(const CallBase *CI) {
  auto *QC = constIntArg(CI, 2);
  VGPU_ASSERT(QC && QC->getValue().getActiveBits() <= 64,
              "an image query whose kind is not a constant");
  uint32_t Q = uint32_t(QC->getZExtValue());
  uint64_t D0 = descriptorElement(
      CI, 1, 0, "an image query whose descriptor is not a constant vector");
  uint64_t D1 = descriptorElement(
      CI, 1, 1, "an image query whose descriptor is not a constant vector");
  bool Gen5 = ST.getTripleGeneration() >= 5;
  // True for D1 = 64 and false for D1 = 192, since bit 128 must be clear.
  bool Bit6Only = !(D1 & 128) && (D1 & 64);
  if (Gen5 && Bit6Only && D0 == 3 && (ShaderFlags & FlagKind15)) {
    selectGetBuf(CI, true);
    return true;
  }
  const Argument *A = nullptr;
  if (!isa<GlobalVariable>(CI->getArgOperand(0))) {
    VGPU_ASSERT(isa<Instruction>(CI->getArgOperand(0)),
                "an image query whose image is not an instruction");
    A = traceValueSource(CI->getArgOperand(0));
  }
  // A global has no argument to inspect, so A is null and the image does not count as read-only.
  bool ReadOnly = A && vgpu::hasReadOnlyAccess(*A);
  if (Q == 6 || Q == 7 || Q == 9)
    return ST.isMk1() || ReadOnly ? selectImageQueryByGetInfo(CI)
                                  : selectImageQueryByResFmt(CI);
  // Outside kernels bit 6 alone is enough to choose the texture side, because a graphics image
  // carries no access attribute that could tell. This does not apply to the format queries above.
  if (ST.isMk1() || ReadOnly || (Bit6Only && !(ShaderFlags & FlagLang7Kind7)))
    return selectImageQueryByGetSize(CI);
  return selectImageQueryByResInfo(CI);
}

// GETINFO returns four 16-bit answers. They go to a temporary half block, and the one that the
// kind asks for is widened into the result.
bool VGPUFastISel::selectImageQueryByGetInfo(const CallBase *CI) {
  QueryResource R = getQueryResource(*this, CI);
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  Register H = createVirtualRegs(&VGPU::HalfRCRegClass, 4, 3);
  int64_t Mode = uniformMode(CI->getArgOperand(1));
  Register P;
  // The register form wants a texture and sampler pair. A query has no sampler, so the image's
  // register fills both places.
  if (!R.Immediate)
    P = buildResourceRegPair(false, Register(unsigned(R.Value)),
                             Register(unsigned(R.Value)));
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(R.Immediate ? VGPU::GETINFOi : VGPU::GETINFOr));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(H.id() + K), RegState::Define);
  if (R.Immediate)
    MIB.addImm(int64_t(R.Value));
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  MIB.addImm(0).addImm(0).addImm(Mode).addImm(15);
  uint32_t Q = uint32_t(constIntArg(CI, 2)->getZExtValue());
  // Kind 7 takes answer 0, kind 6 answer 1 and kind 9 answer 2. The value 4 lies outside the block
  // and marks a kind that the dispatcher should not have sent here.
  unsigned Src = Q == 6 ? 1 : Q == 7 ? 0 : Q == 9 ? 2 : 4;
  VGPU_ASSERT(Src != 4, "a format query of another kind");
  emitInst(VGPU::CVTr, Res, {reg(Register(H.id() + Src)), imm(0x405)}, 0);
  return true;
}

bool VGPUFastISel::selectImageQueryByResFmt(const CallBase *CI) {
  VGPU_ASSERT(!ST.isMk1(), "a memory-side image query on Mk1");
  QueryResource R = getQueryResource(*this, CI);
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  uint64_t D0 = descriptorElement(CI, 1, 0, "an image query descriptor");
  int64_t K = resFmtKind(D0);
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  auto *IC = constIntArg(CI, 3);
  VGPU_ASSERT(IC, "an image query whose bindless index is not a constant");
  bool Bindless = hasBindlessUAV(CI);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(R.Immediate ? VGPU::RESFMTi : VGPU::RESFMTr));
  // The third result is not needed, so it goes to a null register marked dead, while the first two
  // land in a temporary pair.
  MIB.addReg(D, RegState::Define)
      .addReg(Register(D.id() + 1), RegState::Define)
      .addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead);
  if (R.Immediate)
    MIB.addImm(int64_t(R.Value));
  else
    MIB.addReg(Register(unsigned(R.Value)));
  // The bindless index and its flag value 4 are passed together, and both are 0 when the module
  // has no bindless metadata, whatever argument 3 holds.
  MIB.addImm(K).addImm(K).addImm(Bindless ? IC->getSExtValue() : 0)
      .addImm(Bindless ? 4 : 0)
      .addImm(15);
  uint32_t Q = uint32_t(constIntArg(CI, 2)->getZExtValue());
  unsigned Opc = VII.getMoveOpcode(MVT::i32, false, false, false);
  emitInst(Opc, Res, {reg(Register(D.id() + (Q == 7 ? 0 : 1)))}, 15);
  return true;
}

// GETSIZE returns 16-bit sizes in components 0 to 2 and the layer count in component 3. The switch
// copies what the kind asks for into the 32-bit result, so the answer's place in the result can
// differ from its place in the block.
bool VGPUFastISel::selectImageQueryByGetSize(const CallBase *CI) {
  QueryResource R = getQueryResource(*this, CI);
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  uint64_t D0 = descriptorElement(CI, 1, 0, "an image query descriptor");
  uint32_t Q = uint32_t(constIntArg(CI, 2)->getZExtValue());
  VGPU_ASSERT(Q >= 1 && Q <= 8 && Q != 6 && Q != 7,
              "a size query of a kind outside the table");
  int64_t F = ST.isMk1() ? 0 : queryTypeFlags(D0);
  Register N = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  // The instruction reads a register pair in front of the resource; it is given zeros, which have
  // to be emitted before it.
  emitInst(VGPU::IMOVri, N, {imm(0)}, 0);
  emitInst(VGPU::IMOVri, Register(N.id() + 1), {imm(0)}, 0);
  int64_t Mode = uniformMode(CI->getArgOperand(1));
  Register H = createVirtualRegs(&VGPU::HalfRCRegClass, 4, 3);
  Register P;
  if (!R.Immediate)
    P = buildResourceRegPair(false, Register(unsigned(R.Value)),
                             Register(unsigned(R.Value)));
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(R.Immediate ? VGPU::GETSIZEi : VGPU::GETSIZEr));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(H.id() + K), RegState::Define);
  MIB.addReg(N).addReg(Register(N.id() + 1));
  if (R.Immediate)
    MIB.addImm(int64_t(R.Value));
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  MIB.addImm(F).addImm(0).addImm(0).addImm(Mode).addImm(15);
  // Moves one answer to 32 bits with sign extension (0x405). To counts in the result, From in the
  // half block.
  auto Widen = [&](unsigned To, unsigned From, int64_t X) {
    emitInst(VGPU::CVTr, Register(Res.id() + To),
             {reg(Register(H.id() + From)), imm(0x405)}, X);
  };
  switch (Q) {
  case 1: Widen(0, 0, 0); break;
  case 2: Widen(0, 1, 0); break;
  case 3: Widen(0, 2, 15); break;
  case 5: Widen(0, 3, 15); break;
  case 4:
    for (unsigned K = 0; K != componentCount(CI->getType()); ++K)
      Widen(K, K, 0);
    break;
  default: {
    // Kind 8 packs the answers without gaps: first the sizes, then the layer count directly behind
    // them. Code 7 has two sizes, so layers move from component 3 to 2; code 2 has one size, so
    // they move to 1.
    unsigned Count = querySizeCount(D0);
    for (unsigned K = 0; K != Count; ++K)
      Widen(K, K, 0);
    if (isArrayCode(D0))
      Widen(Count, 3, 0);
    break;
  }
  }
  return true;
}

// The memory-side counterpart of the size query. Its answers are already 32 bits wide, so they are
// moved and not converted, and there are three of them where GETSIZE has four.
bool VGPUFastISel::selectImageQueryByResInfo(const CallBase *CI) {
  VGPU_ASSERT(!ST.isMk1(), "a memory-side image query on Mk1");
  QueryResource R = getQueryResource(*this, CI);
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  uint64_t D0 = descriptorElement(CI, 1, 0, "an image query descriptor");
  uint32_t Q = uint32_t(constIntArg(CI, 2)->getZExtValue());
  VGPU_ASSERT(Q >= 1 && Q <= 5, "a size query of a kind outside the table");
  int64_t K = resInfoKind(D0);
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, 3, 3);
  auto *IC = constIntArg(CI, 3);
  VGPU_ASSERT(IC, "an image query whose bindless index is not a constant");
  bool Bindless = hasBindlessUAV(CI);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(R.Immediate ? VGPU::RESINFOi : VGPU::RESINFOr));
  for (unsigned J = 0; J != 3; ++J)
    MIB.addReg(Register(D.id() + J), RegState::Define);
  // The mode tells how the resource is named: 0 for a slot, 1 for a uniform register, 2 for one
  // that may differ between threads. Bindless adds 4, so a non-uniform register in a bindless
  // module gives 6.
  int64_t Mode;
  if (R.Immediate) {
    MIB.addImm(int64_t(R.Value));
    Mode = Bindless ? 4 : 0;
  } else {
    MIB.addReg(Register(unsigned(R.Value)));
    Mode = (isResourceOperandUniform(CI) ? 1 : 2) + (Bindless ? 4 : 0);
  }
  MIB.addImm(K).addImm(K).addImm(Bindless ? IC->getSExtValue() : 0)
      .addImm(Mode)
      .addImm(15);
  unsigned Opc = VII.getMoveOpcode(MVT::i32, false, false, false);
  auto Move = [&](unsigned To, unsigned From) {
    emitInst(Opc, Register(Res.id() + To), {reg(Register(D.id() + From))}, 15);
  };
  switch (Q) {
  case 1: Move(0, 0); break;
  case 2: Move(0, 1); break;
  case 3: Move(0, 2); break;
  // The layer count of a one-dimensional array is component 1.
  case 5: Move(0, D0 == 2 || D0 == 5 ? 1 : 2); break;
  default: {
    // Kind 4 is the one that gets here, since the assertion above limits Q to 5 and the other
    // kinds have their own cases. It fills as many components as the result type has: a
    // four-component result takes three moves and one zero.
    unsigned C = componentCount(CI->getType());
    for (unsigned J = 0; J != std::min(C, 3u); ++J)
      Move(J, J);
    // RESINFO has three answers: a fourth component is 0.
    for (unsigned J = 3; J < C; ++J)
      emitInst(VGPU::IMOVri, Register(Res.id() + J), {imm(0)}, 0);
    break;
  }
  }
  return true;
}
