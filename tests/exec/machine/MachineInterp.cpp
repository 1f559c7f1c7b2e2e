//===- MachineInterp.cpp - Hardware shaders run on the host ---------------===//
//
// One instruction at a time for the lanes that wait at the lowest pending
// index. Every category is decoded from its fields; a field combination
// without a meaning here stops the run with "no semantics" and the
// instruction's listing.
//
//===----------------------------------------------------------------------===//
#include "MachineInterp.h"

#include "ExecConventions.h"
#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUMathEmulator.h"
#include "intrinsics/GPUNumberFormats.h"
#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace vglc_exec {

// A negative Index means the error belongs to no instruction, so the listing prefix is left out.
// With Index 12 the text reads "instruction 12: <listing>: <message>".
std::string MachineError::text() const {
  std::string S;
  if (Index >= 0)
    S = "instruction " + std::to_string(Index) + ": " + Listing + ": ";
  return S + Message;
}

namespace {

// Takes N bits of W from bit Lo up, as in fld(0x00345000, 12, 8) = 0x45. A width of 32 gets its
// own mask because shifting a 32-bit one by 32 is undefined.
inline uint32_t fld(uint32_t W, unsigned Lo, unsigned N) {
  return (W >> Lo) & (N >= 32 ? ~0u : ((1u << N) - 1));
}
inline bool bit(uint32_t W, unsigned B) { return (W >> B) & 1; }
// Moves the field's top bit to bit 31 and shifts back arithmetically, so bits above the field are
// dropped on the way. Bits must be 1 to 32. For ten bits, 0x3FF gives -1 and 0x200 gives -512.
inline int32_t sext(uint32_t V, unsigned Bits) {
  return int32_t(V << (32 - Bits)) >> (32 - Bits);
}
// Copies the bytes instead of casting the pointer, which would break the aliasing rule.
inline float f32(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

// Uses only the low 16 bits of H, so a caller may pass a value with other bits above them.
uint32_t halfToF32(uint32_t H) {
  vgpu::GPUHalf V;
  V.bits = uint16_t(H);
  uint32_t F = V.toFloatBits();
  // toFloatBits reads every NaN as the quiet NaN; keep the sign-free form.
  return F;
}
// A nonzero RoundField comes from a move's own rounding bits and wins over TowardZero: 1 is
// nearest even, 2 upward, 3 downward. Field 0 leaves the choice to TowardZero, which callers set
// from the generation.
uint32_t f32ToHalf(uint32_t F, bool TowardZero, uint32_t RoundField = 0) {
  uint32_t Mode = TowardZero ? vgpu::RoundTowardZero : vgpu::RoundNearestEven;
  if (RoundField == 2)
    Mode = vgpu::RoundTowardPositive;
  else if (RoundField == 3)
    Mode = vgpu::RoundTowardNegative;
  else if (RoundField == 1)
    Mode = vgpu::RoundNearestEven;
  vgpu::GPUHalf H(F, Mode, true);
  return H.bits;
}

// Built-in constants of a source field with bit 11 set (index in bits 0-3).
const uint32_t BuiltinF32[12] = {
    0,          0x3F000000, 0x3F800000, 0x40000000, 0x402DF854, 0x40490FDB,
    0x3EA2F983, 0x3F317218, 0x3FB8AA3B, 0x3E9A209B, 0x40549A78, 0x40800000};
// Indexed with the same number as BuiltinF32, bit 10 of the source field choosing between the two.
// The tables must keep one order and one length, since readSource makes a single bound check for
// both.
const uint32_t BuiltinF16[12] = {0,      0x3800, 0x3C00, 0x4000,
                                 0x4170, 0x4248, 0x3518, 0x398C,
                                 0x3DC5, 0x34D1, 0x42A5, 0x4400};

// The state of one invocation. Lanes share constants, local memory and planes through Impl, and
// hold everything else here. A lane is scheduled by its Pc until Done is set.
struct Lane {
  uint32_t R[FullComponents] = {};
  // Holds the half registers only while the pool is split. With a single pool they live inside R,
  // at the place halfPlace names, and this array stays unused.
  uint16_t H[HalfComponents] = {};
  bool P[4] = {};
  int32_t A[2] = {};
  // Used for generations 0 and 1. From generation 2 on, setUniform and uniform go to R instead,
  // because uniform component C is full component C there.
  uint32_t UR[UniformComponents] = {};
  // PrivSet has one mark per byte of Priv, and both must keep the same length. A private load of
  // an unmarked byte faults, so that reading scratch nobody wrote shows up instead of giving a
  // zero.
  std::vector<uint8_t> Priv, PrivSet;
  // Kept apart from the registers: run copies the pair into them at the start of a fragment run,
  // and only when HasIJ says it was given.
  uint32_t I = 0, J = 0;
  bool HasIJ = false;
  // The global and local invocation numbers. Run turns them into register contents for a compute
  // stage when HasIds is set.
  uint32_t Gid[3] = {}, Lid[3] = {};
  bool HasIds = false;
  // Counts instructions, not words: instruction Pc occupies words 2 Pc and 2 Pc + 1 of the code.
  uint32_t Pc = 0;
  std::vector<uint32_t> Returns;
  // Done takes the lane out of scheduling, by "end" or by a kill. A done lane keeps its registers,
  // and the derivatives of its quad still read them.
  bool Done = false, Killed = false;
};

// Thrown from anywhere inside an instruction and caught in run, which adds the index, the lane and
// the listing. Nothing outside run catches it, so the handlers must be entered from there.
struct Fault {
  std::string Message;
};

} // namespace

// The machine's state and one handler per instruction category. Run picks the lanes, stores the
// instruction in Lo, Hi and Index, and calls the handler with the list of active lanes; the
// handlers decode from those members instead of taking the words as arguments.
struct MachineInterp::Impl {
  // Two words per instruction, the low one first. loadCode drops an odd last word so that the
  // pairs stay whole.
  std::vector<uint32_t> Code;
  uint32_t Gen = 2;
  MachineStage Stage = MachineStage::Other;
  // The first full component of each register pair that receives (I, J) at the start of a fragment
  // run. The default is the pair at components 0 and 1.
  std::vector<uint32_t> BaryAt = {0};
  std::vector<Lane> Lanes{1};
  bool Pool = false;
  // Full components, with half constants packed two to a word. Reads past the end give zero, so
  // the vector need only reach the last constant that was set.
  std::vector<uint32_t> Const;
  uint32_t PrivWords = 0;
  // One block for all lanes. LocalSet marks the bytes that instructions wrote, which
  // writtenLocalWords reports; unlike private memory, a local load does not ask for the mark and
  // reads zero from untouched bytes.
  std::vector<uint8_t> Local, LocalSet;
  std::map<uint32_t, std::array<uint32_t, 3>> Planes;
  TextureFn Tex;
  BufferFn Buf;
  MachineInterp::EmitFn Emit;
  // Counts issued instructions, not lanes: one instruction run for four lanes together is one
  // step.
  uint64_t Steps = 0;
  uint32_t Kill = 0;
  // Built at the first EFU instruction and then kept, so programs without one do not pay for it.
  std::unique_ptr<vgpu::GPUMathEmulator> Emu;
  uint32_t GroupSize[3] = {1, 1, 1};
  // All ones means the shader does not take that number, and run then places nothing.
  uint32_t LocalIdReg = ~0u, GroupIdReg = ~0u;

  // The instruction being run.
  uint32_t Lo = 0, Hi = 0, Index = 0;

  bool mk1() const { return Gen <= 1; }
  // Whether a chsh (flow opcode 10) lies after instruction I.
  bool handOverFollows(uint32_t I) const {
    // Looks through the code in order, not along the branches, and skips the extended flow forms
    // (hi 17), whose opcode numbers mean other things.
    for (size_t J = I + 1; 2 * J + 1 < Code.size(); ++J) {
      uint32_t H = Code[2 * J + 1];
      if (fld(H, 29, 3) == 0 && !bit(H, 17) && fld(H, 23, 4) == 10)
        return true;
    }
    return false;
  }
  bool mk3() const { return Gen == 2 || Gen == 3; }
  // Generation 0 rounds toward zero in add, multiply, multiply-add and in narrowing to half. The
  // arithmetic handlers pass this flag on, so the rule is held in one place.
  bool towardZero() const { return Gen == 0; }

  [[noreturn]] void fault(const std::string &M) const { throw Fault{M}; }
  // The "no semantics" prefix is a contract: hasSemantics compares the start of the message with
  // it to tell an undefined instruction from one that failed on its operands. Changing the wording
  // here changes that answer.
  [[noreturn]] void noSemantics(const std::string &What) const {
    fault("no semantics: " + What);
  }

  // Registers -------------------------------------------------------------
  uint32_t getFull(const Lane &L, uint32_t C) const {
    if (C >= FullComponents)
      fault("full register component " + std::to_string(C) + " out of range");
    return L.R[C];
  }
  void putFull(Lane &L, uint32_t C, uint32_t V) {
    if (C >= FullComponents)
      fault("full register component " + std::to_string(C) + " out of range");
    L.R[C] = V;
  }
  uint32_t getHalf(const Lane &L, uint32_t C) const {
    if (C >= HalfComponents)
      fault("half register component " + std::to_string(C) + " out of range");
    if (!Pool)
      return L.H[C];
    // In a single pool a half is one 16-bit part of a full component, so a write to the full
    // register changes the half and the other way round.
    HalfPlace P = halfPlace(C, Gen);
    return (L.R[P.FullComp] >> (P.High ? 16 : 0)) & 0xFFFF;
  }
  void putHalf(Lane &L, uint32_t C, uint32_t V) {
    if (C >= HalfComponents)
      fault("half register component " + std::to_string(C) + " out of range");
    if (!Pool) {
      L.H[C] = uint16_t(V);
      return;
    }
    HalfPlace P = halfPlace(C, Gen);
    uint32_t Sh = P.High ? 16 : 0;
    // Replaces one 16-bit part and keeps the other, which belongs to a different half register.
    L.R[P.FullComp] =
        (L.R[P.FullComp] & ~(0xFFFFu << Sh)) | ((V & 0xFFFF) << Sh);
  }
  void putConst(uint32_t C, uint32_t V) {
    // The bound matches the 13-bit destination that constantStore decodes. It also keeps a stray
    // store from growing the vector without limit.
    if (C >= (1u << 13))
      fault("constant store to component " + std::to_string(C));
    if (C >= Const.size())
      Const.resize(C + 1);
    Const[C] = V;
  }
  uint32_t getConst(uint32_t C, bool Full) const {
    if (Full)
      return C < Const.size() ? Const[C] : 0;
    // Half constants: two per 32-bit word, low half first.
    uint32_t W = C / 2 < Const.size() ? Const[C / 2] : 0;
    // Half constant 5, for example, is the upper part of word 2. Like full constants, halves past
    // the end read as zero.
    return (C & 1) ? W >> 16 : W & 0xFFFF;
  }
  // A register of the general file by number and component, full or half;
  // 62 is p0, 48-55 the scalar registers of the Mk3 forms.
  uint32_t readReg(const Lane &L, uint32_t Num, uint32_t Comp,
                   bool Full) const {
    // A predicate reads as 1 or 0 in either width. This comes before the range checks because 62
    // lies above the general registers.
    if (Num == 62)
      return L.P[Comp] ? 1 : 0;
    if (mk3() && Num >= 48 && Num <= 55) {
      // Scalar component p shares storage with full component p.
      uint32_t C = (Num - 48) * 4 + Comp;
      // Scalar register 48 starts at full component 0 and register 55 ends at component 31. That
      // mapping exists for full components alone, so a half access has no meaning.
      if (!Full)
        noSemantics("half scalar register");
      return getFull(L, C);
    }
    if (Num >= 48)
      noSemantics("register number " + std::to_string(Num));
    return Full ? getFull(L, Num * 4 + Comp) : getHalf(L, Num * 4 + Comp);
  }
  void writeReg(Lane &L, uint32_t Num, uint32_t Comp, bool Full, uint32_t V) {
    if (Num == 62) {
      // Any nonzero value sets the predicate. A half write looks at its 16 bits only, so leftover
      // upper bits cannot turn a false result true.
      L.P[Comp] = Full ? V != 0 : (V & 0xFFFF) != 0;
      return;
    }
    if (Num == 63)
      return; // r63: the result is dropped
    if (mk3() && Num >= 48 && Num <= 55) {
      // The scalar registers overlap full components 0-31, as for reads.
      if (!Full)
        noSemantics("half scalar register");
      putFull(L, (Num - 48) * 4 + Comp, V);
      return;
    }
    if (Num >= 48)
      noSemantics("destination register number " + std::to_string(Num));
    if (Full)
      putFull(L, Num * 4 + Comp, V);
    else
      putHalf(L, Num * 4 + Comp, V);
  }
  // Register field (4 n + c) plus an advance, wrapping into the next
  // register's components.
  void splitField(uint32_t Field, uint32_t &Num, uint32_t &Comp) const {
    // Register fields are flat component numbers: 23 is component 3 of register 5, and advancing
    // by one gives 24, component 0 of register 6.
    Num = Field / 4;
    Comp = Field % 4;
  }

  // Source operands of categories 2-4 -----------------------------------
  // Kind 0 register, 1 constant, 2 immediate. Adv: repeat advance in
  // components. The result is a 32-bit pattern (half values in bits 0-15).
  uint32_t readSource(const Lane &L, uint32_t Kind, uint32_t Field, bool Full,
                      uint32_t Adv, bool Alu2Imm) const {
    // Returns the raw value without modifiers; callers apply negate and absolute value themselves,
    // since what those mean depends on the opcode.
    switch (Kind) {
    case 0: {
      if (bit(Field, 11)) {
        // A relative operand is a0.x plus a signed ten-bit offset plus the repeat advance. With
        // a0.x = 8, offset field 0x3FE (-2) and advance 1 it names component 7. The sum is made in
        // 64 bits so that it cannot wrap, and a negative one faults.
        int64_t Off = sext(fld(Field, 0, 10), 10);
        int64_t C = int64_t(L.A[0]) + Off + Adv;
        if (C < 0 || C >= (int64_t(1) << 20))
          fault("relative operand outside the file");
        if (bit(Field, 10))
          return getConst(uint32_t(C), Full);
        return Full ? getFull(L, uint32_t(C)) : getHalf(L, uint32_t(C));
      }
      uint32_t Num = fld(Field, 2, 10), Comp = fld(Field, 0, 2);
      if (mk3() && !(Num >= 48 && Num <= 55))
        Num &= 0xFF; // the last-use marker
      // A predicate source takes no repeat advance, so every repetition reads the same component.
      if (Num == 62)
        return readReg(L, 62, Comp, Full);
      // The advance is added to the flat component number, so a repeated operand runs on into the
      // next register instead of wrapping inside its own.
      uint32_t F = Num * 4 + Comp + Adv;
      uint32_t N2, C2;
      splitField(F, N2, C2);
      return readReg(L, N2, C2, Full);
    }
    case 1:
      // The whole field: a 10-bit constant number and its component.
      return getConst(fld(Field, 0, 12) + Adv, Full);
    case 2: {
      if (!Alu2Imm)
        return Field; // the whole field, as the ALU3 forms print it
      if (!bit(Field, 11)) {
        // The immediate is an 11-bit signed number, -1024 to 1023. Field 0x7FF is -1, which a half
        // operand sees as 0xFFFF.
        uint32_t V = uint32_t(sext(fld(Field, 0, 11), 11));
        return Full ? V : (V & 0xFFFF);
      }
      uint32_t Idx = fld(Field, 0, 4);
      if (Idx >= 12)
        noSemantics("built-in constant " + std::to_string(Idx));
      // The table is chosen by this bit and not by the operand's width, so a value may need
      // widening or narrowing after the lookup. A full operand using the half table gets the
      // rounded half value, widened.
      bool HalfTable = bit(Field, 10);
      if (Full)
        return HalfTable ? halfToF32(BuiltinF16[Idx]) : BuiltinF32[Idx];
      return HalfTable ? BuiltinF16[Idx]
                       : f32ToHalf(BuiltinF32[Idx], towardZero());
    }
    default:
      noSemantics("source kind 3");
    }
  }

  // Float helpers: values as f32 patterns, halves widened.
  uint32_t toF(uint32_t V, bool Full) const { return Full ? V : halfToF32(V); }
  // M is a source's two modifier bits: 2 clears the sign, 1 flips it. The order matters when both
  // are set, which gives -|x|. Working on the sign bit alone leaves a NaN's other bits as they
  // were.
  static uint32_t fmod_(uint32_t F, uint32_t M) {
    if (M & 2)
      F &= 0x7FFFFFFF;
    if (M & 1)
      F ^= 0x80000000;
    return F;
  }
  static uint32_t imod(uint32_t V, uint32_t M, bool Full) {
    // Two's complement throughout: the negation of the most negative value
    // is itself.
    uint32_t S = Full ? V : uint32_t(int32_t(int16_t(uint16_t(V))));
    if ((M & 2) && int32_t(S) < 0)
      S = 0u - S;
    if (M & 1)
      S = 0u - S;
    return Full ? S : S & 0xFFFF;
  }

  void alu2(std::vector<uint32_t> &Active);
  void alu3(std::vector<uint32_t> &Active);
  void efu(std::vector<uint32_t> &Active);
  void mov(std::vector<uint32_t> &Active);
  void tex(std::vector<uint32_t> &Active);
  void mem(std::vector<uint32_t> &Active);
  void memExtended(std::vector<uint32_t> &Active, uint32_t X);
  void bufferAccess(std::vector<uint32_t> &Active, bool Store);
  void atomic(std::vector<uint32_t> &Active, uint32_t Op);
  void constantLoad(std::vector<uint32_t> &Active);
  void constantStore(std::vector<uint32_t> &Active);
  void emitOrCut(std::vector<uint32_t> &Active, bool Cut);
  void parallelMove(std::vector<uint32_t> &Active);
  void moveMask(std::vector<uint32_t> &Active);
  uint32_t convert(uint32_t V, uint32_t ST, uint32_t DT, bool Sat,
                   uint32_t Round) const;
  uint32_t memThird(const Lane &L) const;
  uint32_t memFourth(const Lane &L) const;
  void flow(std::vector<uint32_t> &Active);

  // Private memory, byte addressed.
  void privStore(Lane &L, int64_t Addr, uint32_t Bytes, uint32_t V) {
    // The sign is tested before the cast to unsigned, where a negative address would look like a
    // huge one. The end of the access is tested too, so a word may not straddle the end of the
    // scratch.
    if (Addr < 0 || uint64_t(Addr) + Bytes > uint64_t(PrivWords) * 4)
      fault("private store at byte " + std::to_string(Addr) +
            " outside the scratch of " + std::to_string(PrivWords) + " words");
    for (uint32_t B = 0; B != Bytes; ++B) {
      // Bytes are stored lowest first, so a word may be written at one width and read back at
      // another.
      L.Priv[size_t(Addr) + B] = uint8_t(V >> (8 * B));
      L.PrivSet[size_t(Addr) + B] = 1;
    }
  }
  uint32_t privLoad(const Lane &L, int64_t Addr, uint32_t Bytes) const {
    if (Addr < 0 || uint64_t(Addr) + Bytes > uint64_t(PrivWords) * 4)
      fault("private load at byte " + std::to_string(Addr) +
            " outside the scratch of " + std::to_string(PrivWords) + " words");
    uint32_t V = 0;
    for (uint32_t B = 0; B != Bytes; ++B) {
      // One unwritten byte is enough to fail the whole load, even when its neighbours were stored.
      if (!L.PrivSet[size_t(Addr) + B])
        fault("private load of byte " + std::to_string(Addr + B) +
              " never written");
      V |= uint32_t(L.Priv[size_t(Addr) + B]) << (8 * B);
    }
    return V;
  }
};

// ALU2 -------------------------------------------------------------------
void MachineInterp::Impl::alu2(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 21, 6), Cond = fld(Hi, 16, 3);
  bool SrcFull = bit(Hi, 20);
  // Hi 14 asks for a result of the other width than the sources, here and in the ALU3 and EFU
  // handlers.
  bool DstFull = SrcFull != bit(Hi, 14);
  // The instruction runs Rpt + 1 times. The destination moves on by one component each time, a
  // source only when its own (r) bit is set; without a repeat those bits are ignored.
  uint32_t Rpt = fld(Hi, 8, 2);
  bool Inc1 = Rpt && bit(Hi, 11), Inc2 = Rpt && bit(Hi, 19);
  bool Sat = bit(Hi, 10);
  uint32_t K1 = fld(Lo, 12, 2), M1 = fld(Lo, 14, 2), F1 = fld(Lo, 0, 12);
  uint32_t K2 = fld(Lo, 28, 2), M2 = fld(Lo, 30, 2), F2 = fld(Lo, 16, 12);
  uint32_t DstField = fld(Hi, 0, 8);
  // For these opcodes the negate bit of a source means bitwise complement, so they bypass imod
  // below.
  bool Logic = Op == 28 || Op == 29 || Op == 31;
  bool FloatOp = Op <= 13;
  // The second field of these opcodes is not read, so whatever the word holds there cannot cause a
  // fault.
  bool OneSrc = Op == 4 || Op == 6 || (Op >= 9 && Op <= 13) || Op == 26 ||
                Op == 30 || Op == 51 || Op == 52 || Op == 53 || Op == 61 ||
                (Op == 60 && Gen != 0) || (Op == 57 && Cond == 4 && Gen >= 3);
  // Rejected before the lane loop, so an opcode without a meaning leaves the registers untouched.
  if (Op == 8 || Op == 14 || Op == 15 || Op == 27 || Op == 32 ||
      (Op >= 35 && Op <= 47) || Op == 58 || Op == 62 || Op == 63 ||
      (Op == 60 && Gen == 0))
    noSemantics("ALU2 opcode " + std::to_string(Op));
  if (Gen >= 3 && (Op == 62 || Op == 63))
    noSemantics("high/low sources");
  if (bit(Hi, 15) && Op != 57)
    noSemantics("(shr) destination");
  bool Cmp = Op == 5 || Op == 7 || Op == 20 || Op == 21 || Op == 33 || Op == 34;
  if (Cmp && Cond > 5)
    noSemantics("compare condition " + std::to_string(Cond));
  // (sat) on a float compare into p0 complements the predicate (see the
  // conventions); on any other compare it has no meaning.
  bool ToPred = DstField / 4 == 62 && (DstField + Rpt) / 4 == 62;
  // The flip is allowed only when every repetition lands in p0, which ToPred checks on the first
  // and last component. From field 250, one repeat ends at 251 and passes; two end at 252, outside
  // p0.
  bool InvertPred = Cmp && Sat && ToPred && (Op == 5 || Op == 7);
  if (Cmp && Sat && !InvertPred)
    noSemantics(ToPred ? "(sat) on an integer compare into p0"
                       : "(sat) on a compare into a register");

  // Repetitions are the outer loop, and each pass writes its results at once. A later pass
  // therefore sees what an earlier one wrote when the operands overlap the destination.
  for (uint32_t R = 0; R <= Rpt; ++R) {
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t A = readSource(L, K1, F1, SrcFull, Inc1 ? R : 0, true);
      uint32_t B = OneSrc || Op == 57
                       ? 0
                       : readSource(L, K2, F2, SrcFull, Inc2 ? R : 0, true);
      uint32_t Res = 0;
      // Tells the end of the loop whether Res must be rounded to half or just cut to 16 bits.
      bool ResFloat = false; // Res is an f32 pattern to narrow
      if (FloatOp || Op == 57) {
        // Halves are widened before the modifiers, so the float opcodes need one implementation on
        // f32 patterns for both widths.
        uint32_t FA = fmod_(toF(A, SrcFull), M1);
        uint32_t FB = fmod_(toF(B, SrcFull), M2);
        float X = f32(FA), Y = f32(FB);
        ResFloat = true;
        switch (Op) {
        case 0:
          Res = gpuAdd(FA, FB, towardZero());
          break;
        case 1:
          // A NaN operand loses to the other one, and two NaNs give the second. On a tie the first
          // operand is returned, which decides the sign when the operands are zeros of different
          // sign.
          Res = std::isnan(X) ? FB : std::isnan(Y) ? FA : (Y < X ? FB : FA);
          break;
        case 2:
          Res = std::isnan(X) ? FB : std::isnan(Y) ? FA : (Y > X ? FB : FA);
          break;
        case 3:
          Res = gpuMul(FA, FB, towardZero());
          break;
        case 4:
          Res = vgpu::floatSign(FA);
          break;
        case 6:
          Res = FA;
          break;
        case 9:
          Res = vgpu::floatFloor(FA, 0);
          break;
        case 10:
          Res = vgpu::floatCeil(FA, 0);
          break;
        case 11:
          Res = vgpu::floatRoundNE(FA, 0);
          break;
        case 12:
          Res = vgpu::floatRoundAZ(FA, 0);
          break;
        case 13:
          Res = vgpu::floatTrunc(FA, 0);
          break;
        case 5:
        case 7: {
          bool T = vgpu::gpuFloatCompare(FA, FB, false, Cond, false);
          if (InvertPred)
            T = !T;
          // A compare yields an integer pattern. Clearing the flag keeps it out of the float
          // narrowing, and out of the clamp below, because (sat) means the flipped predicate here.
          ResFloat = false;
          Res = Op == 5 ? (T ? CompareTrue : 0)
                        : (T ? vectorCompareTrue(DstFull) : 0);
          break;
        }
        case 57: {
          // (r) on the slot: each repetition interpolates the next one.
          uint32_t Slot = fld(F1, 0, 11) + (Inc1 ? R : 0);
          if (K1 != 2 || bit(F1, 11))
            noSemantics("interpolation slot not an immediate");
          auto It = Planes.find(Slot);
          if (It == Planes.end())
            fault("no plane for input slot " + std::to_string(Slot));
          if (Cond == 4 && Gen >= 3) {
            // The flat form takes the plane's first coefficient as it is and reads no (i, j).
            Res = It->second[0];
            break;
          }
          if (K2 != 0 || bit(F2, 11))
            noSemantics("bary.f with a non-register (i, j)");
          uint32_t IJ = fld(F2, 0, 10);
          uint32_t I = readReg(L, IJ / 4, IJ % 4, true);
          uint32_t J = readReg(L, (IJ + 1) / 4, (IJ + 1) % 4, true);
          Res = evalPlane(It->second[0], It->second[1], It->second[2], I, J);
          break;
        }
        }
        // The clamp is applied at single precision, before any narrowing to half.
        if (ResFloat && Sat)
          Res = vgpu::saturateFloat(Res);
      } else {
        uint32_t Mask = SrcFull ? 0xFFFFFFFFu : 0xFFFFu;
        uint32_t W = SrcFull ? 32 : 16;
        if (!Logic) {
          A = imod(A, M1, SrcFull);
          B = imod(B, M2, SrcFull);
        } else {
          if (M1 & 1)
            A = ~A & Mask;
          if (M2 & 1)
            B = ~B & Mask;
        }
        // Cuts both operands to the instruction's width, so the shifts, bit counts and unsigned
        // compares below can rely on clear upper bits for halves.
        A &= Mask;
        B &= Mask;
        int32_t SA = SrcFull ? int32_t(A) : int16_t(uint16_t(A));
        int32_t SB = SrcFull ? int32_t(B) : int16_t(uint16_t(B));
        auto cmp = [&](bool Signed) {
          // Compares in 64 bits, where both the signed and the unsigned reading of a 32-bit
          // operand fit, so one switch serves both.
          int64_t X = Signed ? SA : int64_t(A), Y = Signed ? SB : int64_t(B);
          switch (Cond) {
          case 0:
            return X < Y;
          case 1:
            return X <= Y;
          case 2:
            return X > Y;
          case 3:
            return X >= Y;
          case 4:
            return X == Y;
          default:
            return X != Y;
          }
        };
        switch (Op) {
        // Signed and unsigned addition give the same bits. The two opcodes differ only when the
        // result is widened below.
        case 16:
        case 17:
          Res = A + B;
          break;
        case 18:
        case 19:
          Res = A - B;
          break;
        case 20:
          Res = cmp(false) ? CompareTrue : 0;
          break;
        case 21:
          Res = cmp(true) ? CompareTrue : 0;
          break;
        case 33:
          Res = cmp(false) ? vectorCompareTrue(DstFull) : 0;
          break;
        case 34:
          Res = cmp(true) ? vectorCompareTrue(DstFull) : 0;
          break;
        case 22:
          Res = std::min(A, B);
          break;
        case 23:
          Res = uint32_t(std::min(SA, SB));
          break;
        case 24:
          Res = std::max(A, B);
          break;
        case 25:
          Res = uint32_t(std::max(SA, SB));
          break;
        case 26:
          Res = A;
          break;
        case 28:
          Res = A & B;
          break;
        case 29:
          Res = A | B;
          break;
        case 30:
          Res = ~A;
          break;
        case 31:
          Res = A ^ B;
          break;
        case 48:
          Res = SrcFull ? mulU24(A, B) : A * B;
          break;
        case 49:
          Res = SrcFull ? mulS24(A, B) : uint32_t(SA * SB);
          break;
        case 50:
          Res = mullU(A, B);
          break;
        case 51: {
          // Reverses the bits within the operand's width: half 0x0001 becomes 0x8000.
          uint32_t V = 0;
          for (uint32_t I = 0; I != W; ++I)
            if (bit(A, I))
              V |= 1u << (W - 1 - I);
          Res = V;
          break;
        }
        case 53: {
          // Counts leading zeros within the width, so half 0x0010 gives 11. Zero gives the full
          // width, 16 or 32.
          uint32_t N = 0;
          while (N < W && !bit(A, W - 1 - N))
            ++N;
          Res = N;
          break;
        }
        case 54:
          // A count of the width or more gives zero. The test is needed because such a shift of a
          // 32-bit value is undefined in C++. B is unsigned here, so a negative count also lands
          // in this case.
          Res = B >= W ? 0 : A << B;
          break;
        case 55:
          Res = B >= W ? 0 : A >> B;
          break;
        case 56:
          // The count stops at width - 1, where only copies of the sign are left: 0 or -1.
          Res = uint32_t(SA >> std::min<uint32_t>(B, W - 1));
          break;
        case 59:
          Res = B >= W ? 0 : (A >> B) & 1;
          break;
        case 60: {
          // Finds the lowest set bit, so 0x28 gives 3. With no bit set the result is all ones, not
          // the width.
          uint32_t N = 0;
          while (N < W && !bit(A, N))
            ++N;
          Res = N == W ? 0xFFFFFFFFu : N;
          break;
        }
        case 61: {
          uint32_t N = 0;
          for (uint32_t I = 0; I != W; ++I)
            N += bit(A, I);
          Res = N;
          break;
        }
        default:
          noSemantics("ALU2 opcode " + std::to_string(Op));
        }
        if (Sat)
          noSemantics("(sat) on an integer operation");
        // A width conversion of an integer result truncates or extends by
        // the operation's signedness.
        if (SrcFull != DstFull && !Cmp) {
          // Widening half 0xFFFE gives 0xFFFFFFFE for the signed opcodes and 0x0000FFFE for the
          // others. Compares are left out because their true value already depends on DstFull
          // where it needs to.
          bool Signed = Op == 17 || Op == 19 || Op == 21 || Op == 23 ||
                        Op == 25 || Op == 26 || Op == 49 || Op == 56;
          if (DstFull)
            Res = Signed ? uint32_t(int32_t(int16_t(uint16_t(Res))))
                         : (Res & 0xFFFF);
        }
      }
      // Float results are f32 patterns whatever the source width.
      uint32_t Out;
      if (ResFloat)
        Out = DstFull ? Res : f32ToHalf(Res, towardZero());
      else
        Out = DstFull ? Res : (Res & 0xFFFF);
      // The destination advances as a flat component: field 6 with two repeats writes components 2
      // and 3 of r1, then component 0 of r2.
      uint32_t D = DstField + R;
      writeReg(L, D / 4 == 62 ? 62 : D / 4, D % 4, DstFull, Out);
    }
  }
}

// ALU3 -------------------------------------------------------------------
void MachineInterp::Impl::alu3(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 23, 4);
  // Lo 13 has two meanings: an alternate opcode on generations 2 and 3, and a constant second
  // source on generations 0 and 1 (S2Const below).
  bool Alt = mk3() && bit(Lo, 13);
  if (Alt)
    noSemantics("ALU3 alternate opcode " + std::to_string(Op));
  if (Gen >= 4)
    noSemantics("ALU3 of generation " + std::to_string(Gen));
  bool H14 = bit(Hi, 14);
  bool SrcFull;
  // The opcode fixes the source width here, unlike ALU2 where a bit does. Opcodes 0 and 2 are the
  // exception and take it from hi 14, which for them sets the destination's width as well.
  switch (Op) {
  case 1:
  case 3:
  case 4:
  case 5:
  case 7:
  case 9:
  case 11:
  case 13:
  case 15:
    SrcFull = true;
    break;
  case 0:
  case 2:
    SrcFull = H14;
    break;
  default:
    SrcFull = false;
  }
  bool DstFull = (Op == 0 || Op == 2) ? SrcFull : (SrcFull != H14);
  uint32_t Rpt = fld(Hi, 8, 2);
  bool Inc1 = bit(Hi, 11) && Rpt, Inc2 = bit(Lo, 15) && Rpt,
       Inc3 = bit(Lo, 29) && Rpt;
  // Modifier rows: which modifier the flag of each source means.
  static const uint8_t RowMk1[16][4] = {
      {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1},
      {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 2}, {1, 1, 1, 2},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {1, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}};
  uint8_t Row[4];
  // Copied because the bit selects of generations 2 and 3 use a different row from the table's.
  std::memcpy(Row, RowMk1[Op], 4);
  // Gives the flags of sources 1 and 3 a meaning for these opcodes, so that a negated select is
  // refused below instead of having its flags ignored.
  if (mk3() && (Op == 8 || Op == 9)) {
    Row[0] = 1;
    Row[1] = 0;
    Row[2] = 1;
  }
  // The values follow the modifier encoding of fmod_ and imod: 1 negates, 2 takes the absolute
  // value. Each source has a single flag, and the row says which of the two it is.
  uint32_t Mod[3] = {bit(Lo, 14) ? Row[0] : 0u, bit(Lo, 30) ? Row[1] : 0u,
                     bit(Lo, 31) ? Row[2] : 0u};
  bool Sat = bit(Hi, 10) && Row[3] != 0;
  uint32_t K1 = bit(Lo, 12) ? 1 : 0, K3 = bit(Lo, 28) ? 1 : 0;
  uint32_t F1 = fld(Lo, 0, 12), F3 = fld(Lo, 16, 12);
  // Source 2 has an eight-bit field of its own, with no relative or immediate form, so it does not
  // go through readSource.
  uint32_t S2Field = fld(Hi, 15, 8); // register field of source 2
  bool S2Const = mk1() && bit(Lo, 13);
  uint32_t DstField = fld(Hi, 0, 8);
  for (uint32_t R = 0; R <= Rpt; ++R) {
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t A = readSource(L, K1, F1, SrcFull, Inc1 ? R : 0, false);
      uint32_t B;
      if (S2Const)
        B = getConst(S2Field + (Inc2 ? R : 0), SrcFull);
      else {
        uint32_t F = S2Field + (Inc2 ? R : 0);
        B = readReg(L, F / 4, F % 4, SrcFull);
      }
      uint32_t C = readSource(L, K3, F3, SrcFull, Inc3 ? R : 0, false);
      uint32_t Res;
      bool ResFloat = false;
      uint32_t Mask = SrcFull ? 0xFFFFFFFFu : 0xFFFFu;
      auto sx = [&](uint32_t V) {
        return SrcFull ? int32_t(V) : int32_t(int16_t(uint16_t(V)));
      };
      auto fm = [&](uint32_t V, uint32_t M) {
        return fmod_(toF(V, SrcFull), M);
      };
      auto im = [&](uint32_t V, uint32_t M) {
        return imod(V, M, SrcFull) & Mask;
      };
      switch (Op) {
      case 6:
      case 7:
        Res = gpuMad(fm(A, Mod[0]), fm(B, Mod[1]), fm(C, Mod[2]), towardZero());
        ResFloat = true;
        break;
      case 0:
        // Only the low 16 bits of A and B enter the product, also with full sources, while C is
        // added whole. A = 0x10003, B = 2 and C = 1 give 7.
        Res =
            (im(A, Mod[0]) & 0xFFFF) * (im(B, Mod[1]) & 0xFFFF) + im(C, Mod[2]);
        break;
      case 2:
        Res = uint32_t(int32_t(int16_t(im(A, Mod[0]))) *
                       int32_t(int16_t(im(B, Mod[1])))) +
              im(C, Mod[2]);
        break;
      case 1:
        Res = madshU16(im(A, Mod[0]), im(B, Mod[1]), im(C, Mod[2]));
        break;
      case 3:
        Res = madshM16(im(A, Mod[0]), im(B, Mod[1]), im(C, Mod[2]));
        break;
      case 4:
        Res = mulU24(im(A, Mod[0]), im(B, Mod[1])) + im(C, Mod[2]);
        break;
      case 5:
        Res = mulS24(im(A, Mod[0]), im(B, Mod[1])) + im(C, Mod[2]);
        break;
      case 8:
      case 9:
        if (Mod[0] || Mod[2])
          noSemantics("negated bit select");
        // Selects on any set bit of B, not on its sign. A and C are passed through unchanged.
        Res = (B & Mask) != 0 ? A : C;
        break;
      case 10:
      case 11:
        // Selects on the sign of B taken at the source width, so zero picks A and half 0x8000
        // picks C.
        Res = sx(B) >= 0 ? im(A, Mod[0]) : im(C, Mod[2]);
        break;
      case 12:
      case 13: {
        uint32_t FB = fm(B, Mod[1]);
        // A NaN picks C. Negative zero compares equal to zero and picks A, which a test of the
        // sign bit would get wrong.
        bool T = !std::isnan(f32(FB)) && f32(FB) >= 0.0f;
        Res = T ? fm(A, Mod[0]) : fm(C, Mod[2]);
        ResFloat = true;
        break;
      }
      default: { // 14, 15: sad
        // The difference is taken in 64 bits, since two 32-bit signed values can lie further apart
        // than 32 signed bits hold. A = 3, B = 5 and C = 10 give 12.
        int64_t D = int64_t(sx(im(A, Mod[0]))) - sx(im(B, Mod[1]));
        Res = uint32_t(D < 0 ? -D : D) + im(C, Mod[2]);
        break;
      }
      }
      uint32_t Out;
      if (ResFloat) {
        if (Sat)
          Res = vgpu::saturateFloat(Res);
        Out = DstFull ? Res : f32ToHalf(Res, towardZero());
      } else {
        if (bit(Hi, 10) && Row[3] != 0)
          noSemantics("(sat) on an integer multiply-add");
        // Opcodes 0 and 2 have equal source and destination widths. The others, when they widen an
        // integer result, extend it with zeros whatever their signedness.
        Out = DstFull ? Res : (Res & 0xFFFF);
        if (DstFull && !SrcFull && Op != 0 && Op != 2)
          Out = Res & 0xFFFF;
      }
      uint32_t D = DstField + R;
      writeReg(L, D / 4, D % 4, DstFull, Out);
    }
  }
}

// EFU --------------------------------------------------------------------
// The unit through the math emulator: opcodes 0-7 are its single-precision
// slots, 9-11 its half-precision ones. A half operand of a single-precision
// operation is widened and the result narrowed.
void MachineInterp::Impl::efu(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 21, 6);
  // Opcode 7 and the half-precision opcodes 9 to 11 exist on generations 2 and 3 only.
  if (Op > 11 || Op == 8 || (Op >= 7 && !mk3()))
    noSemantics("EFU opcode " + std::to_string(Op));
  if (!Emu)
    Emu = std::make_unique<vgpu::GPUMathEmulator>();
  bool SrcFull = bit(Hi, 20), DstFull = SrcFull != bit(Hi, 14);
  bool HalfOp = Op >= 9;
  if (HalfOp && SrcFull)
    noSemantics("half-precision EFU opcode on full sources");
  uint32_t Rpt = fld(Hi, 8, 2);
  bool Inc = bit(Hi, 11) && Rpt;
  uint32_t K = fld(Lo, 12, 2), M = fld(Lo, 14, 2), F = fld(Lo, 0, 12);
  uint32_t DstField = fld(Hi, 0, 8);
  for (uint32_t R = 0; R <= Rpt; ++R)
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t A = readSource(L, K, F, SrcFull, Inc ? R : 0, true);
      uint32_t Res;
      if (HalfOp) {
        // The modifiers work on the half's own sign bit (0x8000), because the half-precision slots
        // take the 16-bit pattern without widening.
        uint32_t HV = A & 0xFFFF;
        if (M & 2)
          HV &= 0x7FFF;
        if (M & 1)
          HV ^= 0x8000;
        Emu->run(HV, Op, &Res);
        Res &= 0xFFFF;
        if (DstFull)
          Res = halfToF32(Res);
      } else {
        // The modifiers are applied after widening, so the emulator sees a finished
        // single-precision operand.
        uint32_t X = fmod_(SrcFull ? A : halfToF32(A), M);
        Emu->run(X, Op, &Res);
        if (!DstFull)
          Res = f32ToHalf(Res, towardZero());
      }
      uint32_t Dst = DstField + R;
      writeReg(L, Dst / 4, Dst % 4, DstFull, Res);
    }
}

// Move and conversion ----------------------------------------------------
namespace {
// A type's lowest bit is its register width: odd types use full registers, even ones half
// registers. Type 7 is thus an 8-bit value in a full register and type 6 one in a half register.
bool typeFull(uint32_t T) { return T & 1; }
bool typeFloat(uint32_t T) { return T <= 1; }
bool typeSigned(uint32_t T) { return T == 4 || T == 5 || T == 6 || T == 7; }
} // namespace

// A move's conversion of V from source type ST to destination type DT.
uint32_t MachineInterp::Impl::convert(uint32_t V, uint32_t ST, uint32_t DT,
                                      bool Sat, uint32_t Round) const {
  // The cases go from no conversion, through float to float and float to integer, to an integer
  // source. Equal types are handled first so that a plain move copies the bits, NaNs included, and
  // ignores the rounding field.
  bool SFull = typeFull(ST), DFull = typeFull(DT);
  uint32_t Out;
  if (ST == DT) {
    Out = V;
    if (typeFloat(DT) && Sat)
      Out = DFull ? vgpu::saturateFloat(V)
                  : f32ToHalf(vgpu::saturateFloat(halfToF32(V)), false);
  } else if (typeFloat(ST) && typeFloat(DT)) {
    uint32_t F = SFull ? V : halfToF32(V);
    if (Sat)
      F = vgpu::saturateFloat(F);
    Out = DFull ? F : f32ToHalf(F, towardZero(), Round);
  } else if (typeFloat(ST)) {
    uint32_t F = SFull ? V : halfToF32(V);
    int64_t X;
    if (typeSigned(DT))
      X = floatToSigned(F, Round);
    else
      X = floatToUnsigned(F, Round);
    // Out-of-range floats are clamped to the destination type and do not wrap: 70000.0 moved to
    // type 2 gives 65535. The limits are 64-bit so that the signed and unsigned 32-bit ranges fit
    // one pair of variables.
    int64_t Lo_ = typeSigned(DT) ? (DFull ? INT32_MIN : -32768) : 0;
    int64_t Hi_ = typeSigned(DT) ? (DFull ? INT32_MAX : 32767)
                                 : (DFull ? int64_t(UINT32_MAX) : 65535);
    if (DT == 6 || DT == 7) {
      // Both 8-bit types share one signed range, whatever register width they use.
      Lo_ = -128;
      Hi_ = 127;
    }
    X = std::min(std::max(X, Lo_), Hi_);
    // Negative values stay in two's complement: -1 is 0xFFFFFFFF in a full register and 0xFFFF in
    // a half one.
    Out = uint32_t(X);
    if (!DFull)
      Out &= 0xFFFF;
  } else {
    // Integer source, read by its type.
    int64_t X;
    // The 8-bit source types read the lowest byte only, whatever the register holds above it.
    if (ST == 6 || ST == 7)
      X = int8_t(uint8_t(V));
    else if (SFull)
      X = typeSigned(ST) ? int64_t(int32_t(V)) : int64_t(V);
    else
      X = typeSigned(ST) ? int64_t(int16_t(uint16_t(V)))
                         : int64_t(V & 0xFFFF);
    if (typeFloat(DT)) {
      // An integer moved to half is rounded twice, first to single precision and then to half,
      // with the same rounding field in both steps.
      uint32_t F = typeSigned(ST) ? signedToFloat(int32_t(X), Round)
                                  : unsignedToFloat(uint32_t(X), Round);
      if (Sat)
        F = vgpu::saturateFloat(F);
      Out = DFull ? F : f32ToHalf(F, towardZero(), Round);
    } else {
      // Integer to integer truncates instead of clamping: 0x12345 moved to type 2 gives 0x2345.
      Out = uint32_t(X);
      // The 8-bit types keep the sign up to the register's width: byte 0x80 becomes 0xFFFFFF80 for
      // type 7 and 0xFF80 for type 6.
      if (DT == 6 || DT == 7)
        Out = uint32_t(int32_t(int8_t(uint8_t(Out))));
      if (!DFull)
        Out &= 0xFFFF;
    }
  }
  return Out;
}

void MachineInterp::Impl::mov(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 25, 2);
  if (Op == 2 && mk3()) {
    parallelMove(Active);
    return;
  }
  if (Op == 3 && Gen == 3 && bit(Hi, 26)) {
    moveMask(Active);
    return;
  }
  if (Op != 0)
    noSemantics(Op == 1   ? "movp: the text names a destination and a source, "
                            "but not what the packed result holds"
                : Op == 2 ? "swizzle family of the Mk1 forms"
                          : "movmsk with a source (the Mk3 forms): no meaning "
                            "is given for the mask it moves");
  uint32_t DT = fld(Hi, 14, 3), ST = fld(Hi, 18, 3), Kind = fld(Hi, 21, 2);
  uint32_t Round = fld(Hi, 23, 2);
  bool Sat = bit(Hi, 10), DstRel = bit(Hi, 17);
  uint32_t Rpt = mk3() && bit(Hi, 26) ? 0 : fld(Hi, 8, 2);
  bool Inc = bit(Hi, 11) && Rpt;
  uint32_t DNum = fld(Hi, 2, 6), DComp = fld(Hi, 0, 2);
  bool SFull = typeFull(ST), DFull = typeFull(DT);
  if (Kind == 3)
    noSemantics("source kind 3");
  bool Scalar = mk3() && DNum >= 48 && DNum <= 55;
  // Numbers 61 (a0) and 62 (p0) pass because they are handled in the loop. With a relative
  // destination these bits are part of an offset and name no register, so the test does not apply.
  if (!DstRel && !Scalar &&
      (DNum == 60 || DNum == 63 || (DNum >= 48 && DNum <= 59)))
    noSemantics("move to register number " + std::to_string(DNum));
  for (uint32_t R = 0; R <= Rpt; ++R)
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t V;
      if (Kind == 2) {
        // The whole low word is the immediate, which is how a full 32-bit value fits in one
        // instruction.
        V = Lo;
        if (!SFull)
          V &= 0xFFFF;
      } else if (Kind == 1) {
        V = getConst(Lo + (Inc ? R : 0), SFull);
      } else {
        // Goes through the ALU2 reader so that the relative register and constant forms work in a
        // move as well.
        V = readSource(L, 0, Lo & 0xFFF, SFull, Inc ? R : 0, true);
        if (!bit(Lo, 11) && (Lo >> 12) != 0)
          noSemantics("register number above 1023");
      }
      uint32_t Out = convert(V, ST, DT, Sat, Round);
      if (DstRel) {
        // The eight-bit offset of a relative destination is unsigned, unlike the signed ten-bit
        // one of a relative source. a0.x itself may be negative, so the sum is tested.
        int64_t C = int64_t(L.A[0]) + fld(Hi, 0, 8) + R;
        if (C < 0)
          fault("relative destination below the file");
        if (DFull)
          putFull(L, uint32_t(C), Out);
        else
          putHalf(L, uint32_t(C), Out);
        continue;
      }
      if (DNum == 61) {
        int32_t A = SFull ? int32_t(Out) : int32_t(int16_t(uint16_t(Out)));
        // Component 1 writes a1.x; any other component writes a0.x. A half is sign-extended so
        // that it can serve as a negative offset.
        L.A[DComp == 1 ? 1 : 0] = A;
        continue;
      }
      uint32_t D = DNum * 4 + DComp + R;
      // Repeated moves into p0 wrap within its four components, while general registers run on
      // into the next one.
      writeReg(L, DNum == 62 ? 62 : D / 4, DNum == 62 ? (DComp + R) & 3 : D % 4,
               DFull, Out);
    }
}

// movmsk.wN d: the active mask of the wave, N / 32 words from d on (the
// width is the sub-operation + 1 words). Bit i of word k is lane 32 k + i,
// set when that lane runs this instruction; a run is the draw's only wave
// (see the conventions: "movmsk"). Every active lane gets the same words.
void MachineInterp::Impl::moveMask(std::vector<uint32_t> &Active) {
  uint32_t Words = fld(Hi, 8, 2) + 1, DT = fld(Hi, 14, 3);
  if (DT != 3 || bit(Hi, 17) || bit(Hi, 10))
    noSemantics("movmsk other than u32 to a plain destination");
  // Every lane needs a bit of its own, so the run may not have more lanes than the mask has bits.
  if (Lanes.size() > 32 * Words)
    fault("movmsk of " + std::to_string(32 * Words) + " bits over " +
          std::to_string(Lanes.size()) + " lanes");
  uint32_t Mask[4] = {};
  // The mask is complete before the first register is written. With lanes 0 and 2 of a quad
  // active, word 0 is 5.
  for (uint32_t LI : Active)
    Mask[LI / 32] |= 1u << (LI % 32);
  uint32_t D = fld(Hi, 0, 8);
  for (uint32_t LI : Active)
    for (uint32_t K = 0; K != Words; ++K)
      writeReg(Lanes[LI], (D + K) / 4, (D + K) % 4, true, Mask[K]);
}

// swz, gat, sct: the four 8-bit fields of the low word name registers
// (component bits 0-1, number bits 2-7). All sources are read before any
// destination is written, so the copies happen together:
//  swz  d, f2, f0, f1   d = f0, f2 = f1;
//  gat  d, f0..f3       d, d+1, d+2, d+3 = f0, f1, f2, f3;
//  sct  d, f1..f3, f0   d, f1, f2, f3 = f0, f0+1, f0+2, f0+3.
// Each copy converts from the source type to the destination type as a
// move does.
void MachineInterp::Impl::parallelMove(std::vector<uint32_t> &Active) {
  if (!bit(Hi, 26))
    noSemantics("swizzle family without its sub-operation (hi 26 clear)");
  uint32_t Sub = fld(Hi, 8, 2);
  if (Sub == 3)
    noSemantics("swizzle sub-operation 3");
  uint32_t DT = fld(Hi, 14, 3), ST = fld(Hi, 18, 3);
  bool SFull = typeFull(ST), DFull = typeFull(DT);
  bool Sat = bit(Hi, 10);
  uint32_t Round = fld(Hi, 23, 2);
  uint32_t D = fld(Hi, 0, 8);
  // Four flat component fields of eight bits. Which are sources and which destinations depends on
  // the sub-operation below.
  uint32_t F[4] = {fld(Lo, 0, 8), fld(Lo, 8, 8), fld(Lo, 16, 8),
                   fld(Lo, 24, 8)};
  if (bit(Hi, 17))
    noSemantics("swizzle family with a relative destination");
  uint32_t Src[4], Dst[4], N;
  if (Sub == 0) {
    // With D = 0 and the fields 1, 0, 1 this copies component 1 to 0 and component 0 to 1, a swap
    // without a temporary.
    N = 2;
    Src[0] = F[0], Src[1] = F[1];
    Dst[0] = D, Dst[1] = F[2];
  } else if (Sub == 1) {
    N = 4;
    for (uint32_t K = 0; K != 4; ++K)
      Src[K] = F[K], Dst[K] = D + K;
  } else {
    N = 4;
    Dst[0] = D, Dst[1] = F[1], Dst[2] = F[2], Dst[3] = F[3];
    for (uint32_t K = 0; K != 4; ++K)
      Src[K] = F[0] + K;
  }
  for (uint32_t LI : Active) {
    Lane &L = Lanes[LI];
    // Holds all converted sources before the first write. Writing inside the reading loop would
    // break a swap, whose second copy would read the first one's result.
    uint32_t V[4];
    for (uint32_t K = 0; K != N; ++K)
      V[K] = convert(readReg(L, Src[K] / 4, Src[K] % 4, SFull), ST, DT, Sat,
                     Round);
    for (uint32_t K = 0; K != N; ++K)
      writeReg(L, Dst[K] / 4, Dst[K] % 4, DFull, V[K]);
  }
}

// Texture ----------------------------------------------------------------
void MachineInterp::Impl::tex(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 22, 5);
  if (Gen >= 4)
    noSemantics("texture of generation " + std::to_string(Gen));
  // .s2en: the sampler and texture come from registers. Modes 0 and 4 (the
  // uniform and the per-lane index) name a half register pair, the sampler
  // in the one the word names and the texture in the next (see the
  // conventions: ".s2en"); the descriptor modes have no meaning here.
  bool S2en = bit(Hi, 19);
  // These three bits are a mode only with .s2en. Without it they belong to the seven-bit texture
  // number decoded further down.
  uint32_t S2Mode = fld(Lo, 29, 3);
  if (S2en && mk1())
    noSemantics("texture with register-supplied sampler (.s2en) of the Mk1 "
                "forms");
  if (S2en && S2Mode != 0 && S2Mode != 4)
    noSemantics("texture with register-supplied sampler (.s2en) of mode " +
                std::to_string(S2Mode));
  // A written component K goes to DField + K, so the mask leaves gaps and does not pack the
  // result: mask 0xA writes DField + 1 and DField + 3.
  uint32_t Type = fld(Hi, 12, 3), WMask = fld(Hi, 8, 4);
  bool DFull = Type & 1;
  uint32_t DField = fld(Hi, 0, 8);
  bool SFull = bit(Lo, 0);
  uint32_t SField = fld(Lo, 1, 8);
  bool Is3D = bit(Hi, 16), Arr = bit(Hi, 17), Shadow = bit(Hi, 18),
       Offs = bit(Hi, 20);
  auto srcVal = [&](const Lane &L, uint32_t K) {
    uint32_t F = SField + K;
    uint32_t V = readReg(L, F / 4, F % 4, SFull);
    return V;
  };
  if (Op == 14 || Op == 15 || Op == 24 || Op == 25) {
    if (Op >= 24)
      noSemantics("dsxpp/dsypp");
    // Differences over the quad, one per written component.
    if (Stage != MachineStage::Fragment || Lanes.size() != QuadLanes)
      fault("derivative outside a fragment quad");
    // Computed for the whole quad before any lane is written, because a destination may overlap
    // the source its neighbours still read.
    std::vector<std::array<uint32_t, 4>> Res(QuadLanes);
    for (uint32_t K = 0; K != 4; ++K) {
      if (!bit(WMask, K))
        continue;
      uint32_t V[4];
      // Reads all four lanes, also those that are killed or waiting elsewhere; a difference needs
      // its neighbour's value whether or not that lane is active.
      for (uint32_t Q = 0; Q != QuadLanes; ++Q) {
        uint32_t X = srcVal(Lanes[Q], K);
        V[Q] = SFull ? X : halfToF32(X);
      }
      for (uint32_t Q = 0; Q != QuadLanes; ++Q)
        Res[Q][K] = Op == 14 ? quadDsx(V, Q) : quadDsy(V, Q);
    }
    for (uint32_t LI : Active)
      for (uint32_t K = 0; K != 4; ++K)
        if (bit(WMask, K)) {
          uint32_t D = DField + K;
          uint32_t Out =
              DFull ? Res[LI][K] : f32ToHalf(Res[LI][K], towardZero());
          writeReg(Lanes[LI], D / 4, D % 4, DFull, Out);
        }
    return;
  }
  // Indexed by the five-bit opcode, so it needs all 32 entries. The name goes into messages and
  // into the request.
  static const char *Names[32] = {
      "isam",     "isaml",    "isamm",   "sam",      "samb",     "saml",
      "samgq",    "getlod",   "conv",    "convm",    "getsize",  "getbuf",
      "getpos",   "getinfo",  "dsx",     "dsy",      "gather4r", "gather4g",
      "gather4b", "gather4a", "samgp0",  "samgp1",   "samgp2",   "samgp3",
      "dsxpp",    "dsypp",    "rgetpos", "rgetinfo", "tcinv",    "rbi",
      "img",      ""};
  bool Known = Op <= 5 || Op == 10 || Op == 11 || (Op >= 16 && Op <= 19);
  if (!Known)
    noSemantics(std::string("texture opcode ") + Names[Op]);
  // Whether the word has a second operand depends on the encoding family. Opcode 0, for instance,
  // has one in the ordinary form of later generations but not with .s2en or on generations 0 and
  // 1.
  bool HasSecond;
  if (S2en) // the operand rule of the register-supplied forms
    HasSecond = Op == 1 || Op == 4 || Op == 5 || Op == 8 || Op == 9 || Offs;
  else if (mk1())
    HasSecond = Op == 1 || Op == 4 || Op == 5 || Op == 8 || Op == 9 || Offs;
  else
    HasSecond =
        Op == 0 || Op == 1 || Op == 4 || Op == 5 || Op == 8 || Op == 9 ||
        Op == 29 ||
        (Offs && (Op == 2 || Op == 3 || Op == 6 || (Op >= 16 && Op <= 23)));
  if (!Tex)
    fault("texture read without a texture reader");
  for (uint32_t LI : Active) {
    Lane &L = Lanes[LI];
    TextureRequest Q;
    Q.Lane = LI;
    Q.Opcode = Op;
    Q.Name = Names[Op];
    if (S2en) {
      // A flat half component: the sampler number is in it and the texture number in the next,
      // which may belong to the following register.
      uint32_t P = fld(Lo, 23, 6) * 4 + fld(Lo, 21, 2);
      Q.Sampler = readReg(L, P / 4, P % 4, false);
      Q.Texture = readReg(L, (P + 1) / 4, (P + 1) % 4, false);
    } else {
      Q.Sampler = fld(Lo, 21, 4);
      Q.Texture = fld(Lo, 25, 7);
    }
    Q.Format = Type;
    Q.Is3D = Is3D;
    Q.Array = Arr;
    Q.Shadow = Shadow;
    Q.Offset = Offs;
    // getsize reads its level; getbuf has no coordinate.
    uint32_t N = Op == 10 ? 1 : Op == 11 ? 0 : 2 + Is3D + Arr + Shadow;
    // Two coordinates, plus one each for 3D, array and shadow, taken from consecutive components.
    // An array lookup with shadow has 4.
    Q.NumCoords = N;
    for (uint32_t K = 0; K != N; ++K) {
      uint32_t V = srcVal(L, K);
      // Opcodes 0, 1 and 10 take integers, so their values are passed as they are. For the others
      // a half coordinate is a float and is widened.
      Q.Coords[K] = SFull || Op == 0 || Op == 1 || Op == 10 ? V : halfToF32(V);
    }
    if (HasSecond) {
      uint32_t F2 = fld(Lo, 9, 12);
      Q.HasExtra = true;
      // The second operand is a constant with hi 15, an immediate with hi 21 on generations 2 and
      // 3, and a register otherwise. The constant bit is tested first and wins when both are set.
      if (bit(Hi, 15))
        Q.Extra = getConst(fld(F2, 2, 10), true);
      else if (mk3() && bit(Hi, 21))
        Q.Extra = F2;
      else {
        uint32_t Num = mk3() ? fld(Lo, 11, 6) : fld(Lo, 11, 10);
        Q.Extra = readReg(L, Num, fld(Lo, 9, 2), SFull);
      }
      // Opcode 1 gives its level as an integer, opcode 5 as a float that is converted here. Other
      // opcodes leave their operand in Extra for the reader to interpret.
      if (Op == 1)
        Q.Level = Q.Extra;
      else if (Op == 5)
        Q.Level = floatToUnsigned(SFull ? Q.Extra : halfToF32(Q.Extra), 0);
    }
    // The level of a size query arrives as its only coordinate.
    if (Op == 10)
      Q.Level = Q.Coords[0];
    uint32_t Texel[4] = {};
    if (!Tex(Q, Texel))
      fault(std::string("texture read refused (") + Q.Name + ")");
    // Writing starts after the reader has returned, so a destination may overlap the coordinates.
    // The reader supplies each component in the destination's format, and a half result is only
    // cut to 16 bits here.
    for (uint32_t K = 0; K != 4; ++K)
      if (bit(WMask, K)) {
        uint32_t D = DField + K;
        writeReg(L, D / 4, D % 4, DFull, DFull ? Texel[K] : Texel[K] & 0xFFFF);
      }
  }
}

// Load and store ---------------------------------------------------------
void MachineInterp::Impl::mem(std::vector<uint32_t> &Active) {
  if (!mk3())
    noSemantics("load/store of the Mk1 forms");
  uint32_t Op = fld(Hi, 22, 5), Type = fld(Hi, 17, 3);
  // The extended form: a second opcode in lo 14-20 replaces the main one;
  // code 2 knows 32-37 there, code 3 also 6, 14-26, 29 and 30. A word with
  // both bits whose second opcode is not one of these is an ordinary form.
  bool E = bit(Lo, 22) && bit(Hi, 21);
  // The forms are told apart in a fixed order: the atomic.b forms first, as they would otherwise
  // pass for extended or ordinary ones, then the extended opcodes, then the ordinary opcodes by
  // generation.
  uint32_t X = E ? fld(Lo, 14, 7) : 0;
  bool Atomic = Op >= 16 && Op <= 26;
  if ((Gen == 2 && Atomic && bit(Hi, 21)) ||
      (Gen == 3 && E && (Atomic || (bit(Lo, 21) && X >= 16 && X <= 26))))
    noSemantics("atomic.b form");
  if (E && ((X >= 32 && X <= 37) ||
            (Gen == 3 && (X == 6 || (X >= 14 && X <= 26) || X == 29 ||
                          X == 30)))) {
    memExtended(Active, X);
    return;
  }
  if (Atomic) {
    atomic(Active, Op);
    return;
  }
  if ((Gen == 2 && Op == 27) || Op == 6) {
    bufferAccess(Active, false);
    return;
  }
  // Opcode 28 is a buffer store on generation 2 and a store to the constant file on generation 3,
  // so the generation must be part of both tests.
  if ((Gen == 2 && Op == 28) || Op == 29) {
    bufferAccess(Active, true);
    return;
  }
  if (Gen == 3 && Op == 28) { // stc
    constantStore(Active);
    return;
  }
  if (Op == 30) {
    constantLoad(Active);
    return;
  }
  // The 32-bit types (1, 3, 5) move four bytes to or from a full register. The rest use half
  // registers and move two bytes, or one for types 6 and 7.
  bool T = Type == 1 || Type == 3 || Type == 5;
  uint32_t Bytes = T ? 4 : (Type == 6 || Type == 7) ? 1 : 2;
  uint32_t Count = bit(Lo, 23) ? fld(Lo, 24, 8) : 0;
  // The address is read as signed, so a negative one reaches the bounds check as negative and
  // faults there instead of wrapping.
  auto readAddrReg = [&](const Lane &L, uint32_t Num, uint32_t Comp) {
    return int64_t(int32_t(readReg(L, Num, Comp, true)));
  };
  if (Op == 0 || Op == 3) { // ldg, stg with a register address
    if (fld(Lo, 30, 2) != 0 || bit(Lo, 0) || bit(Lo, 22) || !bit(Lo, 23) ||
        (Op == 3 && (bit(Hi, 8) || bit(Hi, 20))))
      noSemantics("global access other than a register address");
    if (!Buf)
      fault("global access without a buffer callback");
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t DField = fld(Hi, 0, 8), SField = fld(Lo, 1, 8);
      // A load has its address in the source field and its values in the destination field; a
      // store has them the other way round.
      uint32_t AField = Op == 0 ? SField : DField;
      uint32_t VField = Op == 0 ? DField : SField;
      if (Bytes != 4)
        noSemantics("global access of a 16- or 8-bit type");
      // One buffer serves both directions: filled from registers before the callback of a store,
      // and copied to registers after that of a load.
      std::vector<uint32_t> Data(Count);
      BufferRequest Q;
      Q.Lane = LI;
      Q.Binding = GlobalBinding;
      Q.ByteOffset = readReg(L, AField / 4, AField % 4, true);
      Q.Count = Count;
      Q.Store = Op == 3;
      Q.Words = Data.data();
      if (Q.Store)
        for (uint32_t K = 0; K != Count; ++K)
          Data[K] = readReg(L, (VField + K) / 4, (VField + K) % 4, true);
      if (!Buf(Q))
        fault("global " + std::string(Q.Store ? "store" : "load") +
              " at byte " + std::to_string(Q.ByteOffset) + " refused");
      if (!Q.Store)
        for (uint32_t K = 0; K != Count; ++K)
          writeReg(L, (VField + K) / 4, (VField + K) % 4, true, Data[K]);
    }
    return;
  }
  // The two forms differ from the plain local ones in the opcode alone, so they are renamed and
  // share the code below.
  if (Op == 10)
    Op = 1; // ldlw: a local load
  if (Op == 11)
    Op = 4;                 // stlw: a local store
  if (Op == 2 || Op == 1) { // ldp, ldl
    if (!bit(Lo, 23))
      noSemantics("load with a register count");
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      // Three address forms: register plus signed 13-bit offset (lo 0), immediate (lo 22), or a
      // register alone. The address is worked out before the copy loop, so a load may overwrite
      // its own address register.
      int64_t Addr;
      if (bit(Lo, 0))
        Addr = readAddrReg(L, fld(Lo, 16, 6), fld(Lo, 14, 2)) +
               sext(fld(Lo, 1, 13), 13);
      else if (bit(Lo, 22))
        Addr = fld(Lo, 1, 13);
      else
        Addr = readAddrReg(L, fld(Lo, 3, 6), fld(Lo, 1, 2));
      uint32_t DField = fld(Hi, 0, 8);
      for (uint32_t K = 0; K != Count; ++K) {
        uint32_t V;
        int64_t A = Addr + int64_t(K) * Bytes;
        if (Op == 2)
          V = privLoad(L, A, Bytes);
        else {
          // Checked for each element, so elements before the failing one have already been written
          // to registers.
          if (A < 0 || uint64_t(A) + Bytes > Local.size())
            fault("local load at byte " + std::to_string(A) + " outside " +
                  std::to_string(Local.size()) + " bytes");
          V = 0;
          for (uint32_t B = 0; B != Bytes; ++B)
            V |= uint32_t(Local[size_t(A) + B]) << (8 * B);
        }
        // Type 7 extends the byte's sign and type 6 leaves the upper bits clear. The register
        // write then cuts the value to 16 bits: byte 0x80 becomes 0xFF80 or 0x0080.
        if (Bytes == 1 && Type == 7)
          V = uint32_t(int32_t(int8_t(uint8_t(V))));
        uint32_t D = DField + K;
        writeReg(L, D / 4, D % 4, T, T ? V : V & 0xFFFF);
      }
    }
    return;
  }
  if (Op == 5 || Op == 4) { // stp, stl
    if (!bit(Lo, 23))
      noSemantics("store with a register count");
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      int64_t Addr;
      // The offset is split over the two words, its low eight bits in hi 0-7 and the high five in
      // lo 9-13. Parts 0x34 and 0x12 give 0x1234, which is 4660 as an absolute address and -3532
      // as a signed offset.
      uint32_t Off13 = fld(Hi, 0, 8) | (fld(Lo, 9, 5) << 8);
      if (bit(Hi, 8))
        Addr = readAddrReg(L, fld(Hi, 11, 6), fld(Hi, 9, 2)) + sext(Off13, 13);
      else if (bit(Hi, 20))
        Addr = Off13;
      else {
        // The address register has the type's width.
        uint32_t V = readReg(L, fld(Hi, 2, 6), fld(Hi, 0, 2), T);
        Addr = T ? int64_t(int32_t(V)) : int64_t(int16_t(uint16_t(V)));
      }
      if (bit(Lo, 0) || bit(Lo, 22))
        noSemantics("store of an immediate or relative value");
      uint32_t SField = fld(Lo, 1, 8);
      for (uint32_t K = 0; K != Count; ++K) {
        uint32_t F = SField + K;
        uint32_t V = readReg(L, F / 4, F % 4, T);
        // Elements lie Bytes apart in memory but one component apart in registers, so a byte store
        // takes the low byte of each half register.
        int64_t A = Addr + int64_t(K) * Bytes;
        if (Op == 5)
          privStore(L, A, Bytes, V);
        else {
          if (A < 0 || uint64_t(A) + Bytes > Local.size())
            fault("local store at byte " + std::to_string(A) + " outside " +
                  std::to_string(Local.size()) + " bytes");
          for (uint32_t B = 0; B != Bytes; ++B) {
            Local[size_t(A) + B] = uint8_t(V >> (8 * B));
            LocalSet[size_t(A) + B] = 1;
          }
        }
      }
    }
    return;
  }
  if (Op == 31) { // ldlv: the three plane coefficients of a slot
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      uint32_t Slot;
      if (bit(Lo, 22))
        Slot = fld(Lo, 1, 13);
      else
        Slot = readReg(L, fld(Lo, 3, 6), fld(Lo, 1, 2), true);
      auto It = Planes.find(Slot);
      if (It == Planes.end())
        fault("no plane for input slot " + std::to_string(Slot));
      uint32_t DField = fld(Hi, 0, 8);
      // Without an immediate count all three coefficients are moved. The loop stops at three in
      // any case, since a plane has no more.
      uint32_t N = Count ? Count : 3;
      for (uint32_t K = 0; K != N && K != 3; ++K) {
        uint32_t D = DField + K;
        writeReg(L, D / 4, D % 4, true, It->second[K]);
      }
    }
    return;
  }
  noSemantics("load/store opcode " + std::to_string(Op));
}

// The operands of the buffer and constant forms, as the Mk3 forms list
// them: the third operand (lo 23 immediate, else the register of lo 24-31)
// and the fourth (hi 21 immediate, else the register of hi 9-16; the mode
// values 1, 2, 5 and 6 of lo 6-8 make it a register whatever hi 21 says).
uint32_t MachineInterp::Impl::memThird(const Lane &L) const {
  // Bits 2-7 of the field are the register number and bits 0-1 the component, when it is not an
  // immediate.
  uint32_t F = fld(Lo, 24, 8);
  return bit(Lo, 23) ? F : readReg(L, F >> 2, F & 3, true);
}
uint32_t MachineInterp::Impl::memFourth(const Lane &L) const {
  uint32_t Mode = fld(Lo, 6, 3), F = fld(Hi, 9, 8);
  // In code 2 the buffer forms keep a value or an offset in low bits 1-8:
  // bits 6-8 are no mode there.
  bool RegMode = Gen == 3 && (Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6);
  bool Imm = bit(Hi, 21) && !RegMode;
  return Imm ? F : readReg(L, F >> 2, F & 3, true);
}

void MachineInterp::Impl::bufferAccess(std::vector<uint32_t> &Active,
                                       bool Store) {
  // ldgb/ldib: destination hi 0-7, buffer element = third operand, buffer =
  // fourth; stgb/stib: the value is the source (lo 1-8, immediate when lo
  // 22 is set), element and buffer as for the loads. The address of the
  // word (g[...]: lo 14-21 and lo 1-8 of a load, hi 0-7 of a store) is the
  // buffer's base address, which a buffer per binding does not use.
  uint32_t Type = fld(Hi, 17, 3), Dim = fld(Lo, 9, 2);
  uint32_t Count = fld(Lo, 12, 2) + 1;
  // Each element moved is one full register, so the accepted types are the 32-bit ones (1, 3, 5).
  if (Type != 1 && Type != 3 && Type != 5)
    noSemantics("buffer access of a 16- or 8-bit type");
  // lo 9-10 take the buffer element code: on code 2 an untyped access
  // (a resource of nonzero kind) gets 3, or 0 where its element is no
  // register; neither names a coordinate beyond the element. The
  // coordinate counts 2 and 3 (codes 1 and 2) belong to the typed forms.
  if (Dim != 0 && !(Gen == 2 && Dim == 3 && !bit(Lo, 11)))
    noSemantics("buffer access of dimension " + std::to_string(Dim + 1));
  if (!Store && bit(Hi, 8))
    noSemantics("status-returning (.rck) buffer load");
  // The typed forms are the image accesses: the image's address comes from
  // its information constants, but whether the word names it by the
  // address register or by the coordinates, and how many components the
  // format moves (the count field is not written for them), is not given.
  if (bit(Lo, 11))
    noSemantics(std::string("typed ") + (Store ? "stgb" : "ldgb") +
                ": which of the address and the coordinates names the "
                "texel, and its component count, are not given");
  if (!Buf)
    fault("buffer access without a buffer callback");
  for (uint32_t LI : Active) {
    Lane &L = Lanes[LI];
    uint32_t Elem = memThird(L), Binding = memFourth(L);
    uint32_t Data[4] = {};
    BufferRequest Q;
    Q.Lane = LI;
    Q.Binding = Binding;
    Q.ByteOffset = Elem * 4;
    Q.Count = Count;
    Q.Store = Store;
    Q.Words = Data;
    // The 32-bit byte offset above would wrap for large elements and name a wrong word. The test
    // is made in 64 bits, before the callback sees the request.
    if (uint64_t(Elem) * 4 + uint64_t(Count) * 4 > 0xFFFFFFFFull)
      fault("buffer element " + std::to_string(Elem) + " past 4 GiB");
    if (Store) {
      uint32_t S = fld(Lo, 1, 8);
      // An immediate value is the same for every component, while a register source advances.
      for (uint32_t K = 0; K != Count; ++K)
        Data[K] = bit(Lo, 22) ? S
                              : readReg(L, (S + K) / 4, (S + K) % 4, true);
    }
    if (!Buf(Q))
      fault(std::string("buffer ") + (Store ? "store" : "load") +
            " of element " + std::to_string(Elem) + " of buffer " +
            std::to_string(Binding) + " refused");
    // The binding and element were read before this point, so a load may overwrite the registers
    // that held them.
    if (!Store) {
      uint32_t D = fld(Hi, 0, 8);
      for (uint32_t K = 0; K != Count; ++K)
        writeReg(L, (D + K) / 4, (D + K) % 4, true, Data[K]);
    }
  }
}

void MachineInterp::Impl::atomic(std::vector<uint32_t> &Active, uint32_t Op) {
  // atomic.<op>.g and .l, the ordinary form: the destination register
  // (hi 0-7) holds the value going in (a compare-exchange's compare in the
  // component after it) and takes the word before the operation. For .g
  // the source register (lo 1-8) is an address in the storage buffer's
  // part of global memory and the third operand (lo 23-31) the word's
  // element, as the buffer loads and stores name their word; for .l the
  // source register is the word's byte address in local memory. The lanes
  // take their turns in lane order.
  uint32_t Type = fld(Hi, 17, 3);
  if (Op == 19 || Op == 20)
    noSemantics(std::string(Op == 19 ? "atomic.inc" : "atomic.dec") +
                ": the range of the .ln and .rg forms is not given");
  if (Gen == 3 && bit(Hi, 21))
    noSemantics("atomic in the gen space");
  if (Type != 3 && Type != 5)
    noSemantics("atomic of a type other than u32 and s32");
  if (bit(Lo, 0) || bit(Lo, 22))
    noSemantics("atomic with a relative or an immediate address");
  // Signedness matters for minimum and maximum only; the other operations give the same bits
  // either way.
  bool Signed = Type == 5, Global = bit(Hi, 20);
  AtomicOp A;
  switch (Op) {
  case 16:
    A = AtomicOp::Add;
    break;
  case 17:
    A = AtomicOp::Sub;
    break;
  case 18:
    A = AtomicOp::Xchg;
    break;
  case 21:
    A = AtomicOp::CmpXchg;
    break;
  case 22:
    A = Signed ? AtomicOp::SMin : AtomicOp::UMin;
    break;
  case 23:
    A = Signed ? AtomicOp::SMax : AtomicOp::UMax;
    break;
  case 24:
    A = AtomicOp::And;
    break;
  case 25:
    A = AtomicOp::Or;
    break;
  default:
    A = AtomicOp::Xor;
    break;
  }
  if (Global && !Buf)
    fault("global atomic without a buffer callback");
  uint32_t D = fld(Hi, 0, 8), AField = fld(Lo, 1, 8);
  for (uint32_t LI : Active) {
    Lane &L = Lanes[LI];
    uint32_t Addr = readReg(L, AField / 4, AField % 4, true);
    // The operands are read before anything is written, because the old value replaces V in the
    // same register.
    uint32_t V = readReg(L, D / 4, D % 4, true);
    uint32_t C =
        A == AtomicOp::CmpXchg ? readReg(L, (D + 1) / 4, (D + 1) % 4, true) : 0;
    uint32_t Old = 0, New = 0;
    // The same request is sent twice for a global word, first to load it into Old and then, with
    // Store set, to write New. ByElement tells the callback that the word is named by a buffer
    // address and an element, not by the byte offset alone.
    BufferRequest Q;
    Q.Lane = LI;
    Q.Binding = GlobalBinding;
    Q.ByteOffset = Addr;
    Q.Count = 1;
    Q.Words = &Old;
    Q.ByElement = true;
    Q.Element = memThird(L);
    if (Global) {
      if (!Buf(Q))
        fault("atomic on element " + std::to_string(Q.Element) +
              " of the buffer at address " + std::to_string(Addr) + " refused");
    } else {
      if (Addr % 4)
        fault("local atomic at byte " + std::to_string(Addr) +
              ", not a multiple of 4");
      if (uint64_t(Addr) + 4 > Local.size())
        fault("local atomic at byte " + std::to_string(Addr) + " outside " +
              std::to_string(Local.size()) + " bytes");
      std::memcpy(&Old, &Local[Addr], 4);
    }
    atomicResult(A, Old, V, C, New);
    // A compare-exchange that does not match stores nothing, but still returns the old value.
    // Lanes take turns: three lanes adding 1 to a word holding 0 get 0, 1 and 2 and leave 3.
    if (A != AtomicOp::CmpXchg || Old == C) {
      if (Global) {
        Q.Store = true;
        Q.Words = &New;
        if (!Buf(Q))
          fault("atomic store to element " + std::to_string(Q.Element) +
                " refused");
      } else {
        std::memcpy(&Local[Addr], &New, 4);
        // Marks the word as written, so that writtenLocalWords reports atomics as it does stores.
        std::memset(&LocalSet[Addr], 1, 4);
      }
    }
    writeReg(L, D / 4, D % 4, true, Old);
  }
}

void MachineInterp::Impl::constantStore(std::vector<uint32_t> &Active) {
  // stc c[D], src, N: N consecutive full components from src into the
  // constant file from component D (hi 0-7 and lo 9-13); N is the third
  // operand's three-bit immediate (conventions: "stc").
  if (bit(Hi, 8) || bit(Hi, 20))
    noSemantics("stc to c[a1.x] or to an immediate address");
  if (bit(Lo, 22))
    noSemantics("stc of an immediate value");
  if (!bit(Lo, 23))
    noSemantics("stc with a register count");
  uint32_t D = fld(Hi, 0, 8) | (fld(Lo, 9, 5) << 8);
  uint32_t S = fld(Lo, 1, 8), Count = fld(Lo, 24, 3);
  // The constant file is shared, so when several lanes store different values, those of the last
  // lane in order remain. A count of zero stores nothing.
  for (uint32_t LI : Active)
    for (uint32_t K = 0; K != Count; ++K)
      putConst(D + K, readReg(Lanes[LI], (S + K) / 4, (S + K) % 4, true));
}

void MachineInterp::Impl::constantLoad(std::vector<uint32_t> &Active) {
  // ldc: Count full registers from hi 0-7, read from the constant buffer
  // named by the fourth operand at vec4 index = third operand, component
  // offset = lo 1-8. The absolute form clears the base register field
  // (lo 14-21); a base register is an address this model has no meaning for.
  if (Gen == 3 && !bit(Lo, 0))
    noSemantics("ldc without an address register");
  if (Gen == 3 && bit(Hi, 20))
    noSemantics("ldc into the constant file (c[a1.x])");
  if (fld(Lo, 14, 8) != 0)
    noSemantics("ldc with a base register (lo 14-21)");
  if (!Buf)
    fault("constant load without a buffer callback");
  uint32_t Count = fld(Lo, 12, 2) + 1, Off = fld(Lo, 1, 8);
  for (uint32_t LI : Active) {
    Lane &L = Lanes[LI];
    uint32_t Index = memThird(L), Slot = memFourth(L);
    // Below this bound Index * 16 still fits in 32 bits.
    if (Index >= (1u << 24))
      fault("constant index " + std::to_string(Index) + " past 256 MiB");
    uint32_t Data[4] = {};
    BufferRequest Q;
    Q.Lane = LI;
    Q.Binding = Slot;
    // The index counts vec4s and the offset components: index 3 with offset 2 is byte 56.
    Q.ByteOffset = Index * 16 + Off * 4;
    Q.Count = Count;
    // Constant buffer slots and storage bindings are numbered in the same field; this flag tells
    // the callback which kind is meant.
    Q.Constant = true;
    Q.Words = Data;
    if (!Buf(Q))
      fault("constant load of slot " + std::to_string(Slot) + " byte " +
            std::to_string(Q.ByteOffset) + " refused");
    uint32_t D = fld(Hi, 0, 8);
    for (uint32_t K = 0; K != Count; ++K)
      writeReg(L, (D + K) / 4, (D + K) % 4, true, Data[K]);
  }
}

void MachineInterp::Impl::memExtended(std::vector<uint32_t> &Active,
                                      uint32_t X) {
  // Of the codes that reach this point only 34, the emit, does anything. The others stop the run,
  // each with its own reason; they need no break because noSemantics does not return.
  switch (X) {
  case 34:
    emitOrCut(Active, false);
    return;
  case 6:
  case 29:
    // The extended buffer forms list no value or address register.
    noSemantics(std::string("extended ") + (X == 6 ? "ldib" : "stib") +
                ": the form names no data register for the value");
  case 35:
    noSemantics("endls: no operands and no lane state it is said to change");
  case 36:
  case 37:
    noSemantics(std::string(X == 36 ? "GetSPID" : "Getwid") +
                ": the processor or wave number has no value here");
  default:
    noSemantics("extended load/store opcode " + std::to_string(X));
  }
}

void MachineInterp::Impl::emitOrCut(std::vector<uint32_t> &Active, bool Cut) {
  if (!Emit)
    fault(std::string(Cut ? "cut" : "emit") + " without a geometry sink");
  for (uint32_t LI : Active)
    Emit(LI, Cut);
}

// Flow -------------------------------------------------------------------
void MachineInterp::Impl::flow(std::vector<uint32_t> &Active) {
  uint32_t Op = fld(Hi, 23, 4);
  // Run does not move Pc on for flow instructions, so each path here must set it or mark the lane
  // done. A path that did neither would repeat the instruction until the step limit.
  auto next = [&] {
    for (uint32_t LI : Active)
      Lanes[LI].Pc = Index + 1;
  };
  // The branch distance counts instructions from this one, and its field is 20, 32 or 16 bits wide
  // depending on the generation. At instruction 10 a distance of -3 leads to 7.
  int32_t Imm;
  if (Gen == 1)
    Imm = sext(Lo & 0xFFFFF, 20);
  else if (Gen == 2)
    Imm = int32_t(Lo);
  else
    Imm = sext(Lo & 0xFFFF, 16);
  auto target = [&](Lane &L) {
    int64_t T = int64_t(Index) + Imm;
    // The position just past the last instruction is accepted here; run reports it if a lane
    // really gets there.
    if (T < 0 || T > int64_t(Code.size() / 2))
      fault("branch target " + std::to_string(T) + " outside the code");
    L.Pc = uint32_t(T);
  };
  if (bit(Hi, 17)) {
    switch (Op) {
    case 5:
      // getone: one lane goes on with the next instruction, the others
      // branch (conventions: "getone").
      for (uint32_t LI : Active)
        if (LI == Active.front())
          Lanes[LI].Pc = Index + 1;
        else
          target(Lanes[LI]);
      return;
    case 7:
    case 8:
      // shps (yield in code 2) and shpe bracket the preamble, which this
      // run, the draw's only wave, needs (conventions: "preamble").
      next();
      return;
    default:
      noSemantics("extended flow opcode " + std::to_string(Op) + " (" +
                  vcc::getFlowExtMnemonic(Op, Gen) + ")");
    }
  }
  // True when the predicate differs from the negate bit, so Neg turns the test around.
  auto pred = [&](const Lane &L, bool Neg, uint32_t Comp) {
    return L.P[Comp] != Neg;
  };
  bool Neg1 = bit(Hi, 20);
  uint32_t C1 = fld(Hi, 21, 2);
  switch (Op) {
  case 0:
    next();
    return;
  case 1: {
    uint32_t Kind = mk3() ? fld(Hi, 5, 3) : 0;
    if (Kind == 3)
      noSemantics("brac: hi 0-4 hold its index, but what the index selects "
                  "is not given");
    if (Kind == 6)
      noSemantics("brax: its conditions (.ine .. .ufl) name no state the "
                  "lanes keep");
    if (Kind == 7)
      noSemantics("branch kind 7");
    bool Neg2 = bit(Hi, 13);
    uint32_t C2 = fld(Hi, 14, 2);
    // Both votes are taken over the active lanes before any lane moves. Lanes waiting at other
    // instructions or already done have no say.
    bool Any = false, All = true;
    for (uint32_t LI : Active) {
      bool V = pred(Lanes[LI], Neg1, C1);
      Any |= V;
      All &= V;
    }
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      bool Take;
      switch (Kind) {
      case 0:
        Take = pred(L, Neg1, C1);
        break;
      case 1:
        Take = pred(L, Neg1, C1) || pred(L, Neg2, C2);
        break;
      case 2:
        Take = pred(L, Neg1, C1) && pred(L, Neg2, C2);
        break;
      case 4:
        // Kinds 4 and 5 send all active lanes the same way: 4 when at least one predicate holds, 5
        // (the default case here) when all do.
        Take = Any;
        break;
      default:
        Take = All;
        break;
      }
      if (Take)
        target(L);
      else
        L.Pc = Index + 1;
    }
    return;
  }
  case 2:
    for (uint32_t LI : Active)
      target(Lanes[LI]);
    return;
  case 3:
    if (fld(Hi, 18, 2) == 1)
      noSemantics("call through PRCreg");
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      // Bounds the return stack, so that endless recursion ends in a clear fault. Each lane has
      // its own stack, as lanes may have come from different calls.
      if (L.Returns.size() >= 64)
        fault("calls nested deeper than 64");
      L.Returns.push_back(Index + 1);
      target(L);
    }
    return;
  case 4:
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      if (L.Returns.empty())
        fault("ret without a call");
      L.Pc = L.Returns.back();
      L.Returns.pop_back();
    }
    return;
  case 5: {
    uint32_t Kind = mk3() ? fld(Hi, 5, 3) : 0;
    if (Kind != 0)
      noSemantics("kill of branch kind " + std::to_string(Kind));
    for (uint32_t LI : Active) {
      Lane &L = Lanes[LI];
      // Lanes whose predicate fails go on with the next instruction. The others end at once and
      // are recorded in the kill mask, bit LI for lane LI.
      L.Pc = Index + 1;
      if (pred(L, Neg1, C1)) {
        L.Killed = true;
        L.Done = true;
        Kill |= 1u << LI;
      }
    }
    return;
  }
  case 6:
    // The vertex part's end of a merged vertex stage: the hand-over part
    // follows (conventions: "end of a merged vertex stage").
    if (Stage == MachineStage::Vertex && handOverFollows(Index)) {
      // Without this the lanes would stop at the first "end" and the second part of the merged
      // code would never run.
      next();
      return;
    }
    for (uint32_t LI : Active)
      Lanes[LI].Done = true;
    return;
  // Opcode 7 emits a vertex and opcode 8 cuts the strip; the sink learns which from the flag and
  // is called once per active lane, in lane order.
  case 7:
  case 8:
    next();
    emitOrCut(Active, Op == 8);
    return;
  case 9:
  case 10:
    // chmask, chsh: no operands; they hand the lanes over to the next stage
    // of a merged shader and change no register or memory of this one.
    next();
    return;
  default:
    noSemantics("flow opcode " + std::to_string(Op) + " (" +
                vcc::getFlowMnemonic(Op) + ")");
  }
}

// The object and the state ------------------------------------------------
MachineInterp::MachineInterp() : P(std::make_unique<Impl>()) {}
MachineInterp::~MachineInterp() = default;

// Loads the code first and then applies the records that are present: scratch size, register pool,
// and the compute inputs. A missing or short record is no error and leaves the matching setting as
// it was; a missing header or code section is.
bool MachineInterp::loadObject(const uint8_t *Data, size_t Size,
                               std::string &Err) {
  vcc::ShaderObjectReader R(Data, Size);
  if (!R.hasHeader()) {
    Err = "not a GPU object: no header";
    return false;
  }
  vcc::ShaderObjectSectionEntry E;
  if (!R.findSection(vcc::SECT_SHADER_CODE, E)) {
    Err = "GPU object without a code section";
    return false;
  }
  if (E.size % 8 != 0) {
    Err = "code section of " + std::to_string(E.size) +
          " bytes is not whole instructions";
    return false;
  }
  std::vector<uint32_t> W(E.size / 4);
  const uint8_t *At = R.sectionData(E);
  for (size_t I = 0; I != W.size(); ++I)
    W[I] = vcc::readObjectWord(At + 4 * I);
  loadCode(std::move(W), R.header().generationCode);
  // The shader record: scratch bytes (word 2) and the single pool (flags
  // word 8, bit 8).
  vcc::ShaderObjectSectionEntry SI;
  if (R.findSection(vcc::SECT_SHADER_INFO, SI)) {
    const uint8_t *Rec = R.element(SI, 0);
    // 36 bytes cover word 8, the last one read here. Shorter records are skipped as a whole.
    if (Rec && SI.size >= 36) {
      setPrivateWords(vcc::readObjectWord(Rec + 8) / 4);
      setSinglePool((vcc::readObjectWord(Rec + 32) >> 8) & 1);
    }
  }
  vcc::ShaderObjectSectionEntry CS;
  if (R.findSection(vcc::SECT_CS_INFO, CS)) {
    const uint8_t *Rec = R.element(CS, 0);
    if (Rec && CS.size >= 24) {
      uint32_t Size[3] = {vcc::readObjectWord(Rec),
                          vcc::readObjectWord(Rec + 4),
                          vcc::readObjectWord(Rec + 8)};
      // The argument order is the reverse of the record's: word 5 is the local number's register
      // and word 4 the group number's.
      setComputeRecord(Size, vcc::readObjectWord(Rec + 20),
                       vcc::readObjectWord(Rec + 16));
      // Word 7: the work group's local memory bytes.
      if (CS.size >= 32)
        setLocalBytes(std::min<uint32_t>(vcc::readObjectWord(Rec + 28),
                                         1u << 20));
    }
  }
  return true;
}

// Replaces code and generation, and leaves registers, memory and constants alone. Load before
// calling setHalf or setUniform, whose storage depends on the generation.
void MachineInterp::loadCode(std::vector<uint32_t> Words, uint32_t Generation) {
  Words.resize(Words.size() & ~size_t(1));
  P->Code = std::move(Words);
  P->Gen = Generation;
}

uint32_t MachineInterp::generation() const { return P->Gen; }
const std::vector<uint32_t> &MachineInterp::words() const { return P->Code; }
uint32_t MachineInterp::instructionCount() const {
  return uint32_t(P->Code.size() / 2);
}

std::string MachineInterp::listing(uint32_t Index) const {
  if (Index >= instructionCount())
    return "";
  return vcc::disassembleInstruction(P->Code[2 * Index], P->Code[2 * Index + 1],
                                     P->Gen);
}

void MachineInterp::setStage(MachineStage Stage, uint32_t Lanes) {
  P->Stage = Stage;
  // Starts with fresh lanes, so registers, predicates and invocation numbers set earlier are lost:
  // choose the stage before filling them in. At least one lane is always made.
  P->Lanes.assign(std::max<uint32_t>(Lanes, 1), Lane());
  // New lanes have empty scratch, so it is sized again from the count already known. That lets
  // setStage come before or after loadObject.
  setPrivateWords(P->PrivWords);
}
MachineStage MachineInterp::stage() const { return P->Stage; }
uint32_t MachineInterp::laneCount() const { return uint32_t(P->Lanes.size()); }
// Does not move halves that are already stored, so choose the pool before calling setHalf.
void MachineInterp::setSinglePool(bool On) { P->Pool = On; }
bool MachineInterp::singlePool() const { return P->Pool; }

// Like the other setters for lanes, it ignores indexes out of range, and the matching getters
// return zero. A wrong index in a test's setup therefore gives no error.
void MachineInterp::setFull(uint32_t L, uint32_t C, uint32_t Bits) {
  if (L < P->Lanes.size() && C < FullComponents)
    P->Lanes[L].R[C] = Bits;
}
uint32_t MachineInterp::full(uint32_t L, uint32_t C) const {
  return L < P->Lanes.size() && C < FullComponents ? P->Lanes[L].R[C] : 0;
}
void MachineInterp::setHalf(uint32_t L, uint32_t C, uint16_t Bits) {
  // Goes through putHalf so that the value lands where the instructions will look for it under the
  // current pool setting.
  if (L < P->Lanes.size() && C < HalfComponents)
    P->putHalf(P->Lanes[L], C, Bits);
}
uint16_t MachineInterp::half(uint32_t L, uint32_t C) const {
  return L < P->Lanes.size() && C < HalfComponents
             ? uint16_t(P->getHalf(P->Lanes[L], C))
             : 0;
}
void MachineInterp::setPredicate(uint32_t L, uint32_t C, bool V) {
  if (L < P->Lanes.size() && C < 4)
    P->Lanes[L].P[C] = V;
}
bool MachineInterp::predicate(uint32_t L, uint32_t C) const {
  return L < P->Lanes.size() && C < 4 && P->Lanes[L].P[C];
}
void MachineInterp::setAddress(uint32_t L, uint32_t I, int32_t V) {
  if (L < P->Lanes.size() && I < 2)
    P->Lanes[L].A[I] = V;
}
int32_t MachineInterp::address(uint32_t L, uint32_t I) const {
  return L < P->Lanes.size() && I < 2 ? P->Lanes[L].A[I] : 0;
}
void MachineInterp::setUniform(uint32_t L, uint32_t C, uint32_t Bits) {
  // From generation 2 on this overwrites full component C of the same lane, so a uniform and a
  // full register with the same number cannot both be set.
  if (L < P->Lanes.size() && C < UniformComponents)
    (P->Gen >= 2 ? P->Lanes[L].R[C] : P->Lanes[L].UR[C]) = Bits;
}
uint32_t MachineInterp::uniform(uint32_t L, uint32_t C) const {
  if (L >= P->Lanes.size() || C >= UniformComponents)
    return 0;
  return P->Gen >= 2 ? P->Lanes[L].R[C] : P->Lanes[L].UR[C];
}

void MachineInterp::setConstants(std::vector<uint32_t> Words) {
  P->Const = std::move(Words);
}
void MachineInterp::setConstant(uint32_t C, uint32_t Bits) {
  // Indexes beyond this bound are ignored, which caps the growth of the file. New words in between
  // read as zero.
  if (C >= (1u << 20))
    return;
  if (C >= P->Const.size())
    P->Const.resize(C + 1);
  P->Const[C] = Bits;
}
uint32_t MachineInterp::constant(uint32_t C) const {
  return C < P->Const.size() ? P->Const[C] : 0;
}

// Erases the scratch of all lanes and their marks, even when the size stays the same. Call it
// before setPrivate.
void MachineInterp::setPrivateWords(uint32_t Words) {
  P->PrivWords = Words;
  for (Lane &L : P->Lanes) {
    L.Priv.assign(size_t(Words) * 4, 0);
    L.PrivSet.assign(size_t(Words) * 4, 0);
  }
}
uint32_t MachineInterp::privateWords() const { return P->PrivWords; }
void MachineInterp::setPrivate(uint32_t L, uint32_t Word, uint32_t Bits) {
  if (L >= P->Lanes.size() || Word >= P->PrivWords)
    return;
  for (uint32_t B = 0; B != 4; ++B) {
    P->Lanes[L].Priv[4 * Word + B] = uint8_t(Bits >> (8 * B));
    P->Lanes[L].PrivSet[4 * Word + B] = 1;
  }
}
// False when the word is out of range or one of its bytes was never written. Bits may then hold
// part of the word and must not be used.
bool MachineInterp::privateWord(uint32_t L, uint32_t Word,
                                uint32_t &Bits) const {
  if (L >= P->Lanes.size() || Word >= P->PrivWords)
    return false;
  Bits = 0;
  for (uint32_t B = 0; B != 4; ++B) {
    if (!P->Lanes[L].PrivSet[4 * Word + B])
      return false;
    Bits |= uint32_t(P->Lanes[L].Priv[4 * Word + B]) << (8 * B);
  }
  return true;
}
void MachineInterp::setLocalBytes(uint32_t Bytes) {
  P->Local.assign(Bytes, 0);
  P->LocalSet.assign(Bytes, 0);
}
std::vector<uint32_t> MachineInterp::writtenLocalWords() const {
  std::vector<uint32_t> Out;
  // Lists a word by its index when all four of its bytes were written. Words stored in part, and
  // loose bytes at the end, are left out.
  for (size_t W = 0; W + 4 <= P->LocalSet.size(); W += 4)
    if (P->LocalSet[W] && P->LocalSet[W + 1] && P->LocalSet[W + 2] &&
        P->LocalSet[W + 3])
      Out.push_back(uint32_t(W / 4));
  return Out;
}
// Direct access for setup and inspection. Bytes changed through it are not marked, so contents put
// in beforehand do not count as written by the shader.
std::vector<uint8_t> &MachineInterp::local() { return P->Local; }

void MachineInterp::setInvocationId(uint32_t L, const uint32_t Global[3],
                                    const uint32_t Local[3]) {
  if (L >= P->Lanes.size())
    return;
  for (int I = 0; I != 3; ++I) {
    P->Lanes[L].Gid[I] = Global[I];
    P->Lanes[L].Lid[I] = Local[I];
  }
  P->Lanes[L].HasIds = true;
}

void MachineInterp::setComputeRecord(const uint32_t GroupSize[3],
                                     uint32_t LocalIdReg, uint32_t GroupIdReg) {
  for (int I = 0; I != 3; ++I)
    P->GroupSize[I] = GroupSize[I] ? GroupSize[I] : 1;
  P->LocalIdReg = LocalIdReg;
  P->GroupIdReg = GroupIdReg;
}

void MachineInterp::setPlane(uint32_t Slot, uint32_t C0, uint32_t C1,
                             uint32_t C2) {
  P->Planes[Slot] = {C0, C1, C2};
}
void MachineInterp::setBarycentric(uint32_t L, uint32_t I, uint32_t J) {
  if (L >= P->Lanes.size())
    return;
  P->Lanes[L].I = I;
  P->Lanes[L].J = J;
  P->Lanes[L].HasIJ = true;
}
void MachineInterp::setBarycentricRegisters(std::vector<uint32_t> First) {
  P->BaryAt = std::move(First);
}
void MachineInterp::setTextureReader(TextureFn Fn) { P->Tex = std::move(Fn); }
void MachineInterp::setBufferAccess(BufferFn Fn) { P->Buf = std::move(Fn); }
void MachineInterp::setEmitSink(EmitFn Fn) { P->Emit = std::move(Fn); }
uint32_t MachineInterp::killMask() const { return P->Kill; }
uint64_t MachineInterp::steps() const { return P->Steps; }

// Runs the lanes from instruction 0 until all are done, and returns false with Err filled at the
// first fault. Control state is reset at the start, but registers, constants and memory carry over
// from setup or an earlier run.
bool MachineInterp::run(MachineError &Err, uint64_t MaxSteps) {
  Impl &M = *P;
  M.Steps = 0;
  M.Kill = 0;
  for (Lane &L : M.Lanes) {
    L.Pc = 0;
    L.Returns.clear();
    L.Done = L.Killed = false;
    if (M.Stage == MachineStage::Fragment && L.HasIJ) {
      for (uint32_t C : M.BaryAt)
        if (C + 1 < FullComponents) {
          // Overwrites whatever the setters put into these registers, at the start of every run.
          L.R[C] = L.I;
          L.R[C + 1] = L.J;
        }
    }
    if (M.Stage == MachineStage::Compute && L.HasIds) {
      // Hardware numbers: full components below 192, uniform ones above.
      auto place = [&](uint32_t Reg, uint32_t K, uint32_t V) {
        if (Reg == ~0u)
          return;
        uint32_t H = Reg + K;
        if (H < FullComponents)
          L.R[H] = V;
        else if (H - FullComponents < UniformComponents)
          (M.Gen >= 2 ? L.R[H - FullComponents] : L.UR[H - FullComponents]) = V;
      };
      for (uint32_t K = 0; K != 3; ++K) {
        place(M.LocalIdReg, K, L.Lid[K]);
        // The group number follows from the two invocation numbers: global 13 with local 5 in
        // groups of 8 gives (13 - 5) / 8 = 1.
        place(M.GroupIdReg, K, (L.Gid[K] - L.Lid[K]) / M.GroupSize[K]);
      }
    }
  }
  uint32_t N = instructionCount();
  std::vector<uint32_t> Active;
  for (;;) {
    // Picking the lowest pending instruction lets lanes that fell behind catch up. With lanes at 4
    // and 9 the first runs alone until it reaches 9 or passes it; when the numbers meet, the lanes
    // go on together.
    uint32_t Pc = UINT32_MAX;
    for (const Lane &L : M.Lanes)
      if (!L.Done)
        Pc = std::min(Pc, L.Pc);
    if (Pc == UINT32_MAX)
      return true;
    Active.clear();
    for (uint32_t I = 0; I != M.Lanes.size(); ++I)
      if (!M.Lanes[I].Done && M.Lanes[I].Pc == Pc)
        Active.push_back(I);
    // Lanes running past the end are an error of the program. No instruction is named, because
    // there is none at this position.
    if (Pc >= N) {
      Err = MachineError();
      Err.Lane = Active.front();
      Err.Message = "ran past the last instruction without \"end\"";
      return false;
    }
    // The count is tested before the instruction runs, so at most MaxSteps are carried out. This
    // is what ends an endless loop.
    if (++M.Steps > MaxSteps) {
      Err = MachineError();
      Err.Index = int32_t(Pc);
      Err.Lane = Active.front();
      Err.Listing = listing(Pc);
      Err.Message =
          "more than " + std::to_string(MaxSteps) + " instructions issued";
      return false;
    }
    M.Index = Pc;
    M.Lo = M.Code[2 * Pc];
    M.Hi = M.Code[2 * Pc + 1];
    try {
      uint32_t Cat = fld(M.Hi, 29, 3);
      // Lanes move on before the handler runs, so the other categories need not deal with Pc. Flow
      // is left out because it sets Pc itself.
      if (Cat != 0)
        for (uint32_t LI : Active)
          M.Lanes[LI].Pc = Pc + 1;
      switch (Cat) {
      case 0:
        M.flow(Active);
        break;
      case 1:
        M.mov(Active);
        break;
      case 2:
        M.alu2(Active);
        break;
      case 3:
        M.alu3(Active);
        break;
      case 4:
        M.efu(Active);
        break;
      case 5:
        M.tex(Active);
        break;
      case 6:
        M.mem(Active);
        break;
      default: {
        // The accepted opcodes do nothing: one instruction finishes for all its lanes before the
        // next starts.
        uint32_t Op = fld(M.Hi, 23, 4);
        // Barriers and fences order memory; lanes in lock step need nothing.
        if (Op > 2 && Op != 4 && Op != 5 && Op != 6)
          M.noSemantics("barrier opcode " + std::to_string(Op));
        break;
      }
      }
    } catch (const Fault &F) {
      Err = MachineError();
      Err.Index = int32_t(Pc);
      // Names the first active lane, which need not be the one that faulted. Lanes handled before
      // the fault keep what they had already written.
      Err.Lane = Active.front();
      Err.Listing = listing(Pc);
      Err.Message = F.Message;
      return false;
    }
  }
}

// Answers whether the instruction means anything, not whether it works on given data. The trial
// run happens in a separate machine, so this one stays unchanged.
bool MachineInterp::hasSemantics(uint32_t Index, std::string &Why) const {
  // Runs the instruction alone on a scratch copy of the machine with every
  // register, constant and private byte defined.
  if (Index >= instructionCount()) {
    Why = "no such instruction";
    return false;
  }
  MachineInterp T;
  // The second instruction is an "end" (flow opcode 6), which stops the lanes after the one under
  // test.
  T.loadCode({P->Code[2 * Index], P->Code[2 * Index + 1], 0, 0x03000000u},
             P->Gen);
  // A fragment stage keeps its four lanes because derivatives need a whole quad. Other stages are
  // tried with one lane.
  T.P->Stage = P->Stage == MachineStage::Fragment ? MachineStage::Fragment
                                                  : MachineStage::Other;
  T.P->Lanes.assign(T.P->Stage == MachineStage::Fragment ? QuadLanes : 1,
                    Lane());
  T.P->Pool = P->Pool;
  T.setPrivateWords(1u << 12);
  // Marks the scratch as written, so a private load does not fault for lack of a store before it.
  for (Lane &L : T.P->Lanes)
    std::fill(L.PrivSet.begin(), L.PrivSet.end(), 1);
  T.setLocalBytes(1u << 16);
  // The real planes are copied first. The emplace below adds only the slots they lack, since it
  // never replaces an entry.
  T.P->Planes = P->Planes;
  for (uint32_t S = 0; S != 256; ++S)
    T.P->Planes.emplace(S, std::array<uint32_t, 3>{0, 0, 0});
  T.setTextureReader([](const TextureRequest &, uint32_t *) { return true; });
  T.setBufferAccess([](BufferRequest &) { return true; });
  T.setEmitSink([](uint32_t, bool) {});
  MachineError E;
  // Four steps are enough for the instruction and the "end" after it, and they stop an instruction
  // that branches to itself.
  if (T.run(E, 4))
    return true;
  Why = E.Message;
  // Any other failure, such as an address out of range or the step limit, comes from the made-up
  // operands and still counts as having a meaning. Why is filled in that case too, so callers
  // should look at the result first.
  return E.Message.rfind("no semantics", 0) != 0;
}

} // namespace vglc_exec
