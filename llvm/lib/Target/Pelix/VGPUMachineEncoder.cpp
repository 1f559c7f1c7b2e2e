//===- VGPUMachineEncoder.cpp - Machine instructions to GPU words ---------===//
//
// One 64-bit word per machine instruction, written in place into the code
// section of the object under construction. The category encoders fill the
// word's fields from the operand records; the usage figures and the flags
// the object writer reports are kept on the way. An encoding error prints
// "ENCODE FATAL ERROR (file:check: message" to the request's sink and ends
// the request.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPURegisterInfo.h"
#include "VGPUWalkAhead.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/Path.h"

#include <cstdio>

using namespace llvm;

using TII = VGPUInstrInfo;
using Rec = VGPUOperandRecord;

// Lowers a machine function to GPU words. encodeMachineFunction walks the blocks and hands each
// instruction to encodeInstr, which turns yield symbols into immediates and picks an encoder by
// category; a zero return writes no word and leaves InstrIndex as it was. The encoders read
// operands into records, turn the records into fields and OR these into W.Lo and W.Hi, and on the
// way the operand helpers raise the marks of registers and constants in use. Labels must be filled
// before the walk, because a flow target is its label's index minus InstrIndex. Memory words pass
// through a chain of field encoders that depend on their order.
static const char EncoderFile[] = "VGPUMachineEncoder.cpp";

// The do-while form makes the check a single statement, so it can be the whole body of an unbraced
// if, as several encoders use it. The condition is evaluated once, and the line reported is that
// of the failing check itself.
#define ENC_ASSERT(Cond)                                                       \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", EncoderFile, __LINE__);                                 \
  } while (false)

namespace {

uint64_t tsFlags(const MachineInstr &MI) { return MI.getDesc().TSFlags; }
bool tsBit(const MachineInstr &MI, unsigned N) { return (tsFlags(MI) >> N) & 1; }
// N has to stay below 64, since shifting the 64-bit one by 64 is undefined. The result is cut to
// 32 bits. With V = 0x30, Lo = 4 and N = 2 the shift leaves 3 and the mask keeps 3.
uint32_t bits(uint64_t V, unsigned Lo, unsigned N) {
  return uint32_t((V >> Lo) & ((uint64_t(1) << N) - 1));
}
bool isOpc(const MachineInstr &MI, std::initializer_list<unsigned> Ops) {
  for (unsigned O : Ops)
    if (MI.getOpcode() == O)
      return true;
  return false;
}

bool isReg(const Rec &R) { return R.Kind == Rec::Reg; }
// A global counts as an immediate because its address goes into the field as a number. Memory and
// block records do not count, though encodeSrcOperand accepts them.
bool isImmLike(const Rec &R) {
  return R.Kind == Rec::Imm || R.Kind == Rec::HalfFP || R.Kind == Rec::FP ||
         R.Kind == Rec::Global;
}
// A register record is relative by its relative register or by a bare nonzero offset, but a memory
// record by its relative register alone. That is why markPrivateOffset has to fill RelReg before a
// private address with an offset is treated as relative.
bool isRelative(const Rec &R) {
  return (R.Kind == Rec::Reg && (R.RelReg != ~0u || R.Offset != 0)) ||
         (R.Kind == Rec::Memory && R.RelReg != ~0u);
}
bool isConstClass(const Rec &R) {
  return R.Kind == Rec::Reg && R.RC && VGPURegisterInfo::isConstRegClass(R.RC);
}
// Constants under relative addressing are left out: encodeSrcOperand tells them apart by 0xC00
// inside the field, so they need no source type of their own.
bool isDirectConst(const Rec &R) { return isConstClass(R) && !isRelative(R); }
bool isHalfReg(const Rec &R) {
  return R.Kind == Rec::Reg && R.RC && VGPURegisterInfo::isHalfPrecisionRC(R.RC);
}
// An immediate or constant counts as full only for these.
bool immCountsFull(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FABSNEGi, VGPU::FCEILi, VGPU::FLOORi, VGPU::FRNDAZi,
                    VGPU::FRNDNEi, VGPU::FTRUNCi, VGPU::IABSNEGi});
}

// Built-in constants by single and half bit pattern of the magnitude.
const uint32_t SingleConsts[12] = {0,          0x3F000000, 0x3F800000, 0x40000000,
                                   0x402DF854, 0x40490FDB, 0x3EA2F983, 0x3F317218,
                                   0x3FB8AA3B, 0x3E9A209B, 0x40549A78, 0x40800000};
// The sign is dropped before the search and has to reach the word through the caller's negate
// modifier (see isNegativeFloat). 0xBF800000 becomes 0x3F800000 and gives index 2. A result of -1
// means the value cannot be written as a short operand, which the caller turns into a fatal error.
int singleConstIndex(uint32_t Bits) {
  uint32_t Mag = Bits & 0x7FFFFFFF;
  for (int I = 0; I != 12; ++I)
    if (SingleConsts[I] == Mag)
      return I;
  return -1;
}
// The index is stored beside each pattern because it is not the table position: 0x3DC4 and 0x3DC5
// both stand for index 8, which shifts the rows after them. The sign is dropped here too.
int halfConstIndex(uint16_t Bits) {
  static const struct {
    uint16_t Pattern;
    int Index;
  } Halves[] = {{0x0000, 0}, {0x3800, 1}, {0x3C00, 2},  {0x4000, 3},
                {0x4170, 4}, {0x4248, 5}, {0x3518, 6},  {0x398C, 7},
                {0x3DC4, 8}, {0x3DC5, 8}, {0x34D1, 9},  {0x42A5, 10},
                {0x4400, 11}};
  uint16_t Mag = Bits & 0x7FFF;
  for (const auto &H : Halves)
    if (H.Pattern == Mag)
      return H.Index;
  return -1;
}

// Bit 31 is the sign for half records as well, because their value is still a single-precision
// pattern until encodeSrcOperand converts it. Integers give false: their sign is part of the
// 11-bit two's complement field.
bool isNegativeFloat(const Rec &R) {
  if (R.Kind == Rec::FP || R.Kind == Rec::HalfFP)
    return (uint32_t(R.Value) >> 31) & 1;
  return false;
}

// Counts the set bits among the low four; a mask of 0b1011 gives 3. Higher bits are ignored.
unsigned writeMaskWidth(unsigned Mask) {
  unsigned N = 0;
  for (unsigned I = 0; I != 4; ++I)
    N += (Mask >> I) & 1;
  return N;
}

// The operand before the flags operand (the last explicit one).
const MachineOperand *beforeFlags(const MachineInstr &MI) {
  return TII::getOperandBeforeFlags(MI);
}

} // namespace

// Attribute bit 15 or a result type from 2 to 7 rules a read out before its sub-operation is
// looked at. After that, 0 to 6 and 20 to 23 need mask bit 3, 16 to 18 need attribute bit 14, and
// 19 needs nothing more. Sub-operation 3 with attributes 0 and type 1 qualifies with mask 0xF but
// not with mask 7.
bool VGPU::isPatchableTexRead(unsigned SubOp, unsigned Mask, uint64_t Attr,
                              unsigned Type) {
  if ((Attr >> 15) & 1 || (Type >= 2 && Type <= 7))
    return false;
  if ((SubOp <= 6 || (SubOp >= 20 && SubOp <= 23)) && (Mask & 8))
    return true;
  if (SubOp >= 16 && SubOp <= 18)
    return (Attr >> 14) & 1;
  return SubOp == 19;
}

// Target flag 19 tells whether the instruction has an attribute operand, and flag 24 whether it is
// the fifth explicit operand from the end instead of the second. Without the operand, or when it
// is no immediate, the result is 0, so callers see each attribute bit as clear.
uint64_t VGPU::getTexAttributes(const MachineInstr &MI) {
  int N = int(MI.getNumExplicitOperands());
  int Idx = tsBit(MI, 24) ? N - 5 : N - 2;
  if (tsBit(MI, 19) && Idx >= 0 && MI.getOperand(Idx).isImm())
    return uint64_t(MI.getOperand(Idx).getImm());
  return 0;
}

// ---------------------------------------------------------------------------
// Errors and usage.

void VGPUEncoderBase::fatalEncodeError(int Number, const char *Message) {
  static const char Format[] = "ENCODE FATAL ERROR (%s:%d: %s\n";
  // The first call only measures. The buffer gets one more character for the terminator snprintf
  // writes, and the resize below cuts it off again. The max keeps a negative error return from
  // becoming a huge size.
  int N = std::snprintf(nullptr, 0, Format, EncoderFile, Number, Message);
  std::string Line(size_t(std::max(N, 0)) + 1, '\0');
  std::snprintf(Line.data(), Line.size(), Format, EncoderFile, Number, Message);
  Line.resize(size_t(std::max(N, 0)));
  VGPUObjGenState &S = TM.getObjGenState();
  // Stored before the sink is called and before the assertion, so the text is in the state object
  // even when no sink is set.
  S.LastMessage = Line;
  if (S.MessageSink)
    S.MessageSink(Line);
  ::LLVMAssert("", EncoderFile, Number);
}

// The address is the global's offset in local memory. Offset 0 is a valid place; a negative one
// means the global was never placed, and that is fatal.
uint32_t VGPUEncoderBase::encodeGlobalAddress(const GlobalValue *GV) {
  int32_t Offset = TM.getLocalMemOffset(GV);
  if (Offset < 0)
    fatalEncodeError(277, "address of an unplaced global");
  return uint32_t(Offset);
}

// Field counts components, four to a register. Field 10 is register 2 and moves FullCompEnd to 11.
// From 192 on the registers are counted apart from the general ones: 197 gives (197 - 192) / 4 + 1
// = 2. There the class decides which count grows and must not be null, and an SGPR class also
// raises MaxFullReg by the index without the 192.
void VGPUEncoderBase::markFullRegUsed(uint32_t Field, const TargetRegisterClass *RC) {
  if (Field >= 192) {
    ENC_ASSERT(RC);
    uint32_t N = (Field - 192) / 4 + 1;
    if (VGPURegisterInfo::isSGPRClass(RC)) {
      UniformCountB = std::max(UniformCountB, N);
      MaxFullReg = std::max<int32_t>(MaxFullReg, int32_t((Field - 192) / 4));
    } else {
      UniformCountA = std::max(UniformCountA, N);
    }
    return;
  }
  MaxFullReg = std::max<int32_t>(MaxFullReg, int32_t(Field / 4));
  FullCompEnd = std::max(FullCompEnd, Field + 1);
}

// Same arithmetic as for full registers, but half registers have no range from 192 on, so such a
// field is an error here. MaxHalfReg is a register index, while HalfCompEnd is one past the last
// component.
void VGPUEncoderBase::markHalfRegUsed(uint32_t Field) {
  ENC_ASSERT(Field < 192);
  MaxHalfReg = std::max<int32_t>(MaxHalfReg, int32_t(Field / 4));
  HalfCompEnd = std::max(HalfCompEnd, Field + 1);
}

// C counts components, and so does MaxConst, unlike the register maxima, which count whole
// registers. With the limit flag set, components from 4 * ConstRegIndexLimit on leave no mark.
void VGPUEncoderBase::markConstUsed(uint32_t C) {
  if (ConstLimitFlag && C >= 4 * ConstRegIndexLimit)
    return;
  MaxConst = std::max<int32_t>(MaxConst, int32_t(C));
  ConstEnd = std::max(ConstEnd, C + 1);
}

// Records the use of a register field by its class.
static void markRegField(VGPUEncoderBase &E, uint32_t Field,
                         const TargetRegisterClass *RC) {
  // A record without a class leaves no mark, and neither does a class that passes none of the
  // tests below.
  if (!RC)
    return;
  if (VGPURegisterInfo::isConstRegClass(RC))
    E.markConstUsed(Field);
  else if (VGPURegisterInfo::isHalfPrecisionRC(RC) && VGPURegisterInfo::isGPRClass(RC))
    E.markHalfRegUsed(Field);
  else if (VGPURegisterInfo::isGPRClass(RC) || VGPURegisterInfo::isSGPROrUGPRClass(RC))
    E.markFullRegUsed(Field, RC);
}

// (ss) at hi 12 and (sy) at hi 28 (both only from a nonzero flags word) and
// (jp) at hi 27.
static uint32_t syncBits(uint64_t F) {
  uint32_t Hi = uint32_t(bits(F, 21, 1)) << 27;
  if (F)
    Hi |= uint32_t(bits(F, 13, 1)) << 12 | uint32_t(bits(F, 12, 1)) << 28;
  return Hi;
}

// The ALU slots of one instruction issued Repeat + 1 times.
static void countALUSlots(VGPUEncoderBase &E, bool Full, unsigned Repeat) {
  (Full ? E.FullALUSlots : E.HalfALUSlots) += Repeat + 1;
  // Slots grow with the repeats, but the single or repeated statistic counts the instruction once:
  // Repeat 3 adds four slots and one repeated instruction.
  E.Stats[Full ? VGPUEncoderBase::StatFullALU : VGPUEncoderBase::StatHalfALU] += Repeat + 1;
  ++E.Stats[Repeat ? VGPUEncoderBase::StatRepeated : VGPUEncoderBase::StatSingle];
}

// ---------------------------------------------------------------------------
// Operands.

uint32_t VGPUEncoderBase::encodeSrcOperand(const Rec &R, unsigned CompOffset,
                                           bool Wide) {
  // Wide is the form encodeMove asks for, where the source has the whole low word and values go in
  // as they are; otherwise the result is a 12-bit field. CompOffset affects the usage marks and
  // never the field: register 8 with CompOffset 3 returns 8 and marks component 11, the last one a
  // repeated instruction reads.
  switch (R.Kind) {
  case Rec::None:
    return 0;
  case Rec::Imm: {
    int64_t V = int64_t(R.Value);
    if (Wide)
      return uint32_t(V);
    // The range is that of an 11-bit two's complement number, so the mask below loses nothing: -1
    // becomes 0x7FF. The wide form has returned already and needs no limit.
    if (V < -1024 || V > 1023)
      fatalEncodeError(884, " Integer immediate operand is out of range of (-1024, 1023)");
    return uint32_t(V) & 0x7FF;
  }
  // The record holds a single-precision pattern, which is converted before anything else. A
  // converted value of 0xC000 loses its sign, matches 0x4000 at index 3 and becomes 0xC03; the
  // caller has to set the negate modifier.
  case Rec::HalfFP: {
    HalfFloatConverter C(0);
    C.convert(uint32_t(R.Value));
    if (Wide)
      return C.result();
    int I = halfConstIndex(C.result());
    if (I < 0)
      fatalEncodeError(888, "Float immediate operand is not a built-in constant");
    return 0xC00 | uint32_t(I);
  }
  // As for halves, but marked with 0x800: 0x40000000 has index 3 and becomes 0x803.
  case Rec::FP: {
    if (Wide)
      return uint32_t(R.Value);
    int I = singleConstIndex(uint32_t(R.Value));
    if (I < 0)
      fatalEncodeError(888, "Float immediate operand is not a built-in constant");
    return 0x800 | uint32_t(I);
  }
  case Rec::Reg: {
    uint32_t Reg = R.reg();
    if (!isRelative(R)) {
      // The stack pointer's place comes from StackPointerComponent and not from the record, and
      // its use is marked as a full register whatever class the record carries.
      if (Reg == VGPU::HW_SP) {
        markFullRegUsed(StackPointerComponent + CompOffset, &VGPU::FullRCRegClass);
        return StackPointerComponent;
      }
      // Predicates are legal sources in flow control only, and encodeFlow reads them itself
      // without coming through here.
      if (R.RC && VGPURegisterInfo::isPredClass(R.RC))
        fatalEncodeError(860, "Src operand can't be predicate register except BRANCH instruction ");
      if (VGPURegisterInfo::isA0Reg(Reg) && !isConstClass(R))
        fatalEncodeError(867, "address register can't be src operand in direct addressing");
      markRegField(*this, R.HWReg + CompOffset, R.RC);
      return R.HWReg;
    }
    bool Const = isConstClass(R);
    // The base must lie below 512 before the signed offset is added. The sum then wraps into ten
    // bits: base 4 with offset -8 gives 1020, and for a constant the field 0xFFC.
    if (R.HWReg >= 512)
      fatalEncodeError(841, "relative address offset overflow");
    uint32_t Field = uint32_t(int64_t(R.Offset) + R.HWReg) % 1024;
    // The element reached depends on a run-time address, so only the base of a relative constant
    // is marked. A relative register source leaves no mark here.
    if (Const)
      markConstUsed(R.HWReg);
    return (Const ? 0xC00 : 0x800) | Field;
  }
  case Rec::Memory:
  case Rec::Block:
    return 192;
  case Rec::Global: {
    const auto *GV = reinterpret_cast<const GlobalValue *>(uintptr_t(R.Value));
    // A null value, or a global that is no variable, gets the same fixed field as memory and block
    // operands. Only a global variable outside shader type 100 has its address looked up, with the
    // fatal error for an unplaced one.
    if (ShaderType == 100 || !isa_and_nonnull<GlobalVariable>(GV))
      return 192;
    return encodeGlobalAddress(GV);
  }
  default:
    ENC_ASSERT(false);
  }
  return 0;
}

// Returns the 8-bit destination field and marks the last register a repeated instruction writes:
// register 12 with a repeat of 2 returns 12 and marks 14. The repeat limit is checked before the
// missing-operand test, so it holds for instructions without a destination too.
uint32_t VGPUEncoderBase::encodeDstOperand(const MachineInstr &MI, const Rec &R,
                                           unsigned CategoryHint) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  // Hint 5 takes the count from bits 1 to 3 of the write mask in place of the repeat count, so a
  // mask of 0xF gives 3.
  unsigned Repeat = CategoryHint == 5 ? writeMaskWidth(bits(F, 1, 3))
                                      : TII::getRepeatCount(MI);
  if (Repeat > 3)
    fatalEncodeError(436, "Instruction repeat excess 3");
  if (R.Kind == Rec::None)
    return 0;
  uint32_t Reg = R.reg();
  uint32_t Field;
  // The relative test comes first, since base plus offset applies whatever the base register is.
  // The address registers and predicates return fixed codes (245, 244, 248 and up) at once and so
  // leave no usage mark.
  if (R.Kind == Rec::Reg && isRelative(R))
    Field = uint32_t(int64_t(R.Offset) + R.HWReg);
  else if (R.Kind == Rec::Reg && Reg == VGPU::HW_A1)
    return 245;
  else if (R.Kind != Rec::Reg)
    return 0;
  else if (Reg == VGPU::HW_SP)
    Field = StackPointerComponent;
  else if (VGPURegisterInfo::isA0Reg(Reg))
    return 244;
  else if (R.RC && VGPURegisterInfo::isPredClass(R.RC))
    return 248 + R.HWReg;
  else
    Field = R.HWReg;
  const TargetRegisterClass *RC = Reg == VGPU::HW_SP ? &VGPU::FullRCRegClass : R.RC;
  // For a relative destination the sum is not the register finally written, so nothing is marked.
  if (!isRelative(R))
    markRegField(*this, Field + Repeat, RC);
  return Field & 0xFF;
}

// Returns the whole value of a memory operand; the callers mask it and spread it over fields. An
// immediate gives its magnitude, so -5 gives 5. The marks are maxima, so the field encoders may
// ask for the same operand several times without changing the figures.
uint32_t VGPUEncoderBase::getOperandValue(const MachineInstr &MI, const Rec &R) {
  switch (R.Kind) {
  case Rec::Imm:
    return uint32_t(std::abs(int64_t(R.Value)));
  case Rec::Reg: {
    if (R.reg() == VGPU::HW_SP) {
      // Use of the stack pointer by these two application types is reported through StatusCode;
      // encoding goes on and the word is still produced.
      if (ApplicationType == 1 || ApplicationType == 3)
        TM.getObjGenState().StatusCode = 5;
      return StackPointerComponent;
    }
    // An access of N components marks its last one: base 8 with four components marks 11. A count
    // of 0 is taken as 1, which keeps the sum from falling below the base.
    unsigned N = std::max(1u, TII::getMemNumComponents(MI));
    markRegField(*this, R.HWReg + N - 1, R.RC);
    return R.HWReg;
  }
  case Rec::Global:
    return encodeGlobalAddress(
        reinterpret_cast<const GlobalValue *>(uintptr_t(R.Value)));
  case Rec::Memory:
    if (R.reg() == VGPU::HW_SP && (ApplicationType == 1 || ApplicationType == 3))
      TM.getObjGenState().StatusCode = 5;
    // A relative address yields its 13-bit two's complement offset; the base travels in BaseReg.
    // Offset -4 gives 0x1FFC, of which encodeMemAddrField stores 0xFC and encodeMemAddrHighField
    // 0x1F.
    if (R.RelReg != ~0u)
      return uint32_t(R.Offset) & 0x1FFF;
    return R.HWReg;
  default:
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Function driver and dispatch.

unsigned VGPUEncoderBase::encodeMachineFunction(MachineFunction &MF) {
  VGPUObjGenState &S = TM.getObjGenState();
  CurrentFunction = &MF.getFunction();
  CurrentStartBlock = getStartBlock(MF);
  if (S.PreambleOption && VGPUTargetMachine::findSHPEBlock(MF))
    PreambleBlock = true;
  // From Mk3 on, a function named main that is no kernel starts without the (sy) bit that other
  // functions get on their first instruction.
  bool NoStartSync = AtLeastMk3 && MF.getName() == "main" &&
                     !vgpu::isKernel(MF.getFunction());
  std::map<int64_t, VGPULineEntry> Lines;
  DebugLoc Previous;
  bool HavePrevious = false;
  // Encodes one instruction and appends its word. The early returns leave Cursor, WordsWritten and
  // InstrIndex alone, so an instruction without a word takes up no index and branch distances stay
  // right.
  auto encodeOne = [&](MachineBasicBlock &MBB, MachineInstr &MI) {
    VGPUInstrWord W;
    if (!encodeInstr(MI, W))
      return;
    // Hi 28 is the (sy) bit, forced here on the first instruction of the start block whatever its
    // own flags say.
    if (&MBB == CurrentStartBlock && &MI == &*MBB.begin() && !NoStartSync)
      W.Hi |= 1u << 28;
    // This test stands after encodeInstr on purpose: the initial-texture and constant records made
    // while encoding are kept, although the placeholder itself gets no word.
    if (AtLeastMk3 && S.OnlyPlaceholderCode &&
        isOpc(MI, {VGPU::IBARY, VGPU::ICONST, VGPU::ITEX, VGPU::ITEXMUL}))
      return;
    // Checked before the write, so the code section never receives more than CodeWordCount words.
    ENC_ASSERT(Cursor && WordsWritten < CodeWordCount);
    vcc::writeObjectWord(Cursor, W.Lo);
    vcc::writeObjectWord(Cursor + 4, W.Hi);
    Cursor += 8;
    ++WordsWritten;
    recordTexturePatchPoints(MI, W);
    if (EmitLineTable) {
      const DebugLoc &DL = MI.getDebugLoc();
      // A line entry is made where the location changes. An instruction without a location makes
      // none but still replaces Previous, so the same location coming back after it is recorded
      // again.
      if (!(HavePrevious && DL == Previous) && DL) {
        VGPULineEntry E;
        const DILocation *Loc = DL.get();
        if (const DIScope *Scope = Loc->getScope()) {
          std::string Path =
              lineTablePath(Scope->getDirectory(), Scope->getFilename());
          auto It = std::find(FileNames.begin(), FileNames.end(), Path);
          // The index is taken before push_back, which may move the vector's storage and
          // invalidate the iterator. For a new path the distance is the old size, the place where
          // the path is then added.
          E.File = int32_t(It - FileNames.begin());
          if (It == FileNames.end())
            FileNames.push_back(Path);
        }
        // The line keeps its low 24 bits, while the column saturates: column 300 is stored as 255.
        E.Line = Loc->getLine() & 0xFFFFFF;
        E.Column = std::min(Loc->getColumn(), 255u);
        E.Inlined = Loc->getInlinedAt() != nullptr;
        Lines[InstrIndex] = E;
      }
      Previous = DL;
      HavePrevious = true;
    }
    ++InstrIndex;
  };
  // The walk before noted every instruction in order, unless something has
  // changed them since: those ahead are asked for from its list, else
  // along the blocks' own.
  auto Seen = Walked.find(&MF);
  // With no earlier walk the list is null, both bounds given to Listed are null too, and the loop
  // below goes through the blocks themselves.
  const WalkedFunction *List = Seen == Walked.end() ? nullptr : &Seen->second;
  MachineInstr *const *At = List ? List->Instrs.data() : nullptr;
  VGPUListAhead Listed(At, At + (List ? List->Instrs.size() : 0), 8, 16);
  unsigned Block = 0;
  for (MachineBasicBlock &MBB : MF) {
    // For these application types EiPlaced is tracked per block. Without the reset, the assertions
    // in encodeALU2 and encodeMemSubOpField would fire on a block that follows one with the bit
    // already placed.
    if (AtLeastMk1 && (ApplicationType == 4 || ApplicationType == 6))
      EiPlaced = false;
    if (List) {
      // At is not reset between blocks: the list is one run for the whole function and BlockSizes
      // cuts it up. The sizes must therefore follow the block order and match the walk, or
      // instructions would be taken for those of a neighbouring block.
      for (MachineInstr *const *End = At + List->BlockSizes[Block++]; At != End;
           ++At) {
        Listed.step();
        encodeOne(MBB, **At);
      }
      continue;
    }
    VGPUWalkAhead Ahead(MBB);
    for (MachineInstr &MI : MBB) {
      Ahead.step();
      encodeOne(MBB, MI);
    }
  }
  // A function whose single entry names no file adds nothing to the line table. As soon as there
  // are two entries, all are copied, with or without a file.
  if (!(Lines.size() == 1 && Lines.begin()->second.File == -1))
    for (auto &L : Lines)
      LineMap[L.first] = L.second;
  // With initial textures in use, the function must have contained a BARYi, FLATi or varying load,
  // since these are what set BarySeen.
  if (S.InitialTexture && TM.InitialTextureCount && !BarySeen)
    ENC_ASSERT(false);
  if (NextInitialTexture)
    finishInitialTextureInfo();
  if (AtLeastMk4 && S.SecondTexture)
    mergeInitialTextureLoads();
  return 0;
}

// Returns 1 when W holds a word to write and 0 when the instruction has none.
unsigned VGPUEncoderBase::encodeInstr(MachineInstr &MI, VGPUInstrWord &W) {
  // Has to come first: the encoders below expect an immediate where a yield symbol stood, and
  // would otherwise look the symbol up as a global.
  fixupYieldSymbols(MI);
  unsigned Cat = TII::getInstrCategory(MI);
  // Categories 0 and 5 settle EndsWithSample in their own encoders: a sample sets it, and some
  // flow instructions may follow without clearing it. Anything else after the sample clears it
  // here.
  if (Cat != 0 && Cat != 5)
    EndsWithSample = false;
  switch (Cat) {
  case 0:
    if (!encodeFlow(MI, W))
      return 0;
    ++Stats[StatFlow];
    return 1;
  case 1:
    return encodeMove(MI, W), 1;
  case 2:
    return encodeALU2(MI, W), 1;
  case 3:
    return encodeALU3(MI, W), 1;
  case 4:
    return encodeEFU(MI, W), 1;
  case 5:
    return encodeTexture(MI, W), 1;
  case 6:
    ++Stats[StatMemory];
    return encodeMemory(MI, W), 1;
  case 7:
    return encodeBarrier(MI, W), 1;
  case 8:
    return encodePseudo(MI, W), 1;
  default:
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Category 0: flow control.

int64_t VGPUEncoderBase::resolveFlowTarget(const MachineInstr &MI, unsigned SubOp,
                                           bool Bit4) {
  // The result is a distance in instructions from this one: a label at 20 seen from index 25 gives
  // -5. Sub-operations without a target give 0. encodeFlow passes the low four bits and bit 4
  // apart, so sub-operation 20 arrives as 4 with Bit4 set.
  const MachineBasicBlock *Target = nullptr;
  std::string Callee;
  if (Bit4) {
    if (SubOp == 4 || SubOp == 5 || (SubOp == 7 && AtLeastMk4)) {
      ENC_ASSERT(MI.getNumOperands() > 0 && MI.getOperand(0).isMBB());
      Target = MI.getOperand(0).getMBB();
    }
  } else if (SubOp == 3) {
    // The callee is the first operand after the definitions. If that is no global there is no
    // label to look up and the offset is 0; a named callee without a label is fatal.
    unsigned Idx = TII::getNumDefs(MI);
    if (Idx < MI.getNumOperands() && MI.getOperand(Idx).isGlobal())
      Callee = MI.getOperand(Idx).getGlobal()->getName().str();
    else
      return 0;
    auto It = Labels.find(Callee);
    if (It == Labels.end())
      fatalEncodeError(1937, ("CALL target has no label: " + Callee).c_str());
    return It->second - InstrIndex;
  } else if (SubOp == 2) {
    ENC_ASSERT(MI.getNumOperands() > 0);
    const MachineOperand &Op = MI.getOperand(0);
    // An immediate here is an absolute instruction index, and is made relative in the same way as
    // a label.
    if (Op.isImm())
      return Op.getImm() - InstrIndex;
    if (Op.isMBB())
      Target = Op.getMBB();
  } else if (SubOp == 1) {
    Target = TII::getBranchTarget(MI);
  }
  if (!Target)
    return 0;
  // Each block that is branched to needs a label before encoding starts, since forward branches
  // are resolved at once and not patched later.
  auto It = Labels.find(getBlockLabel(*Target));
  ENC_ASSERT(It != Labels.end());
  return It->second - InstrIndex;
}

unsigned VGPUEncoderBase::encodeFlow(MachineInstr &MI, VGPUInstrWord &W) {
  VGPUObjGenState &S = TM.getObjGenState();
  unsigned Opc = MI.getOpcode();
  uint64_t F = TII::getInstrFlagsImm(MI);
  unsigned SubOp = TII::getHwSubOpcode(MI);
  if (Opc == VGPU::KILLFIBER && S.InitialTexture && TM.InitialTextureCount)
    ENC_ASSERT(BarySeen);
  // Only the first END counts. FirstEndIndex is one past it, thus the number of instructions up to
  // and including that END.
  if (Opc == VGPU::END && !EndSeen) {
    EndSeen = true;
    FirstEndIndex = InstrIndex + 1;
  }
  uint32_t Hi = 0;
  // Only the modifier value 1 sets hi 20; 2 and 3 leave it clear.
  if (F && bits(F, 4, 2) == 1)
    Hi |= 1u << 20;
  // A kill tests its predicate's component as a branch does.
  if (isOpc(MI, {VGPU::BALL, VGPU::BANY, VGPU::BRAA, VGPU::BRANCH, VGPU::BRAO,
                 VGPU::KILLFIBER})) {
    // The predicate gives just its component (0 to 3), in hi 21 and 22. BRAA and BRAO test a
    // second one, with its component in hi 14 and 15 and its modifier in hi 13.
    Rec P;
    TII::getSrcOperand(P, MI, 0, true, true);
    if (!isReg(P) || !P.RC || !VGPURegisterInfo::isPredClass(P.RC))
      fatalEncodeError(758, "BRANCH src0 has to be predicate register ");
    Hi |= (P.HWReg & 3) << 21;
    if (isOpc(MI, {VGPU::BRAA, VGPU::BRAO})) {
      ENC_ASSERT(AtLeastMk3);
      Rec Q;
      TII::getSrcOperand(Q, MI, 1, true, true);
      Hi |= (Q.HWReg & 3) << 14;
      Hi |= uint32_t(bits(F, 6, 1)) << 13;
    }
  }
  if (Opc == VGPU::GETLAST)
    Hi |= 1u << 21;
  // The sub-operation is split: its low four bits go to hi 23 to 26 and bit 4 to hi 17.
  // Sub-operation 20 becomes 4 in the first field with hi 17 set.
  Hi |= (SubOp & 15) << 23;
  Hi |= ((SubOp >> 4) & 1) << 17;
  if (SubOp == 1) {
    unsigned Cond = Opc == VGPU::BALL ? 5 : Opc == VGPU::BANY ? 4
                  : Opc == VGPU::BRAA ? 2 : Opc == VGPU::BRAC ? 3
                  : Opc == VGPU::BRAO ? 1 : 0;
    // Hi 5 to 7 tell the branch forms apart, a plain BRANCH being 0. BRAC also puts the low five
    // bits of its immediate into hi 0 to 4, where the other forms leave zeros.
    Hi |= Cond << 5;
    if (Opc == VGPU::BRAC)
      Hi |= uint32_t(MI.getNumOperands() && MI.getOperand(0).isImm()
                         ? MI.getOperand(0).getImm()
                         : 0) & 31;
  }
  if (SubOp == 0 && Opc == VGPU::NOP) {
    // The count is the number of extra cycles, so one NOP with count 2 stands for three. StatNop
    // therefore gets Count + 1, while StatFlow gets Count because encodeInstr adds the remaining
    // one.
    int64_t Count =
        MI.getNumOperands() && MI.getOperand(0).isImm() ? MI.getOperand(0).getImm() : 0;
    if (Count >= 7 || Count < 0)
      fatalEncodeError(1915, "number of nops exceed max of 6!");
    Hi |= uint32_t(Count) << 8;
    Hi |= uint32_t(bits(F, 28, 1)) << 16;
    Stats[StatNop] += uint32_t(Count) + 1;
    Stats[StatFlow] += uint32_t(Count);
  }
  if (SubOp == 5)
    ++KillCount;
  if (SubOp == 3)
    CallSeen = true;
  // Sub-operations 0 and 6, and those with bit 4 set, may stand after a final sample; the others
  // end that state.
  if (!(SubOp == 0 || SubOp == 6 || (SubOp & 16)))
    EndsWithSample = false;
  int64_t Offset = resolveFlowTarget(MI, SubOp & 15, (SubOp >> 4) & 1);
  uint32_t Lo = 0;
  // The reach of a branch depends on the chip. Mk1 allows a signed 16-bit distance and stores 16
  // bits, so -5 becomes 0xFFFB. Mk2 checks a signed 20-bit range but stores the whole 32-bit
  // value, 0xFFFFFFFB for -5. From Mk3 on the 32-bit value goes in without a range check.
  if (IsMk1) {
    if (Offset < -32768 || Offset > 32767)
      fatalEncodeError(1934, "Flow instruction target offset exceed the limit\n");
    Lo = uint32_t(Offset) & 0xFFFF;
  } else if (IsMk2) {
    if (Offset < -524288 || Offset > 524287)
      fatalEncodeError(1942, "Flow instruction target offset exceed the limit\n");
    Lo = uint32_t(Offset);
  } else if (AtLeastMk3) {
    Lo = uint32_t(Offset);
  }
  if (F)
    Hi |= uint32_t(bits(F, 13, 1)) << 12;
  Hi |= uint32_t(bits(F, 21, 1)) << 27;
  if (F)
    Hi |= uint32_t(bits(F, 12, 1)) << 28;
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// ---------------------------------------------------------------------------
// Categories 2 and 3: ALU.

namespace {
// The operand widths as the encoders need them: SrcFull feeds the full bit, and a difference
// between the two asks for a conversion bit in the sub-operations that have one.
struct Precision {
  bool SrcFull, DstFull;
};
// The source width is that of the first register among sources 0 and 1. An immediate next to a
// half register is thus half, and with no register at all the opcode decides through
// immCountsFull. A third source is not consulted, so encodeALU3 relies on the first two.
Precision getPrecision(const MachineInstr &MI, const Rec &S0, const Rec &S1,
                       const Rec &D) {
  Precision P;
  const Rec *First = isReg(S0) ? &S0 : isReg(S1) ? &S1 : nullptr;
  if (First && !isConstClass(*First))
    P.SrcFull = !isHalfReg(*First);
  else if (First)
    P.SrcFull = !(First->RC && First->RC->getID() == VGPU::HalfCCRegClassID);
  else
    P.SrcFull = immCountsFull(MI);
  if (D.Kind == Rec::None)
    P.DstFull = false;
  else if (isReg(D))
    P.DstFull = !isHalfReg(D);
  else
    P.DstFull = immCountsFull(MI);
  // Without a destination both widths read as half, so they cannot differ and no conversion bit is
  // set.
  if (D.Kind == Rec::None)
    P.SrcFull = false;
  return P;
}
// The two-bit type beside a source field: 2 immediate, 1 direct constant, 0 a register or anything
// relative, whose kind is in the field itself.
uint32_t srcType(const Rec &R) {
  if (isImmLike(R))
    return 2;
  return isDirectConst(R) ? 1 : 0;
}
} // namespace

unsigned VGPUEncoderBase::encodeALU2(MachineInstr &MI, VGPUInstrWord &W) {
  VGPUObjGenState &S = TM.getObjGenState();
  unsigned Opc = MI.getOpcode();
  uint64_t F = TII::getInstrFlagsImm(MI);
  // The gather-extract records of texture patch B come with the patch-point
  // sections; padTextureInstrs counts them.
  bool IsBaryFlat = isOpc(MI, {VGPU::BARYi, VGPU::FLATi});
  if (IsBaryFlat) {
    BarySeen = true;
    // Must happen before this instruction's word is built, since BARYi and FLATi count as users of
    // the quad from Mk3 on.
    if (AtLeastMk3)
      clearEndOfQuad();
    if (!S.InitialTexture)
      ENC_ASSERT(!EiPlaced);
  }
  Rec S0, S1, D;
  TII::getSrcOperand(S0, MI, 0, true, true);
  TII::getSrcOperand(S1, MI, 1, true, true);
  TII::getDstOperand(D, MI, 0, true, true);
  unsigned Repeat = TII::getRepeatCount(MI);
  if (Repeat > 3)
    fatalEncodeError(436, "Instruction repeat excess 3");
  Precision P = getPrecision(MI, S0, S1, D);
  // The (r) bits go into the word also unrepeated, where they are the
  // extra NOP cycles the flags' nop count asks for.
  bool R0 = bits(F, 17, 1), R1 = bits(F, 18, 1);
  unsigned SubOp = TII::getHwSubOpcode(MI);

  bool C0 = isImmLike(S0) || isDirectConst(S0), C1 = isImmLike(S1) || isDirectConst(S1);
  // Two constants are refused on any chip. One constant beside one immediate is allowed only with
  // chip feature 37, which the next test checks in both operand orders.
  if (isDirectConst(S0) && isDirectConst(S1))
    fatalEncodeError(1176, "Only one source operand of ALU2 can be located in constant memory");
  if (!((ChipFeatures >> 37) & 1)) {
    if (isDirectConst(S1) && isImmLike(S0))
      fatalEncodeError(1180, "Only one source operand of ALU2 can be in constant memory or immediate value");
    if (isImmLike(S1) && isDirectConst(S0))
      fatalEncodeError(1183, "Only one source operand of ALU2 can be in constant memory or immediate value");
  }
  (void)C0;
  (void)C1;

  // A built-in constant's index names only its magnitude, so the sign is folded into the negate
  // bit. XOR lets a negate modifier on a negative constant cancel out: modifier 1 with a negative
  // value gives 0.
  uint32_t Mod0 = bits(F, 4, 2) ^ (isNegativeFloat(S0) ? 1 : 0);
  uint32_t Mod1 = bits(F, 6, 2) ^ (isNegativeFloat(S1) ? 1 : 0);
  uint32_t F0 = encodeSrcOperand(S0, R0 ? Repeat : 0, false);
  // BARYi reads a pair in source 1, so the component after the named one is marked whatever the
  // repeat is.
  uint32_t F1 = encodeSrcOperand(S1, Opc == VGPU::BARYi ? 1 : (R1 ? Repeat : 0), false);
  // Both sources have the same shape, 16 bits apart: field in bits 0 to 11, type in 12 and 13,
  // modifiers in 14 and 15. Register 8 with the immediate 3 as source 1 gives 8 | 3 << 16 | 2 <<
  // 28 = 0x20030008.
  uint32_t Lo = (F0 & 0xFFF) | srcType(S0) << 12 | Mod0 << 14 | (F1 & 0xFFF) << 16 |
                srcType(S1) << 28 | Mod1 << 30;
  uint32_t Hi = encodeDstOperand(MI, D, 2);
  Hi |= (SubOp & 63) << 21 | 2u << 29;
  // FLAT's full bit is its destination's width itself (its source is the
  // location immediate): no conversion bit, or the word would name the
  // other half of the register file.
  bool Conversion = SubOp == 0 || SubOp == 3 || SubOp == 48 || SubOp == 49 ||
                    SubOp == 50 || (SubOp == 57 && Opc != VGPU::FLATi);
  // For other sub-operations a difference in width leaves the bit clear.
  if (P.SrcFull != P.DstFull && Conversion)
    Hi |= 1u << 14;
  Hi |= (Repeat & 3) << 8;
  Hi |= uint32_t(R0) << 11 | uint32_t(R1) << 19;
  if (F)
    Hi |= uint32_t(bits(F, 11, 1)) << 10;
  if (SubOp == 57) {
    ++BaryCount;
    // For sub-operation 57 the two (r) bits do not carry the flags' values: both are cleared, and
    // hi 11 then just says whether the instruction repeats.
    Hi &= ~(1u << 11 | 1u << 19);
    Hi |= uint32_t(Repeat != 0) << 11;
    // Flag bit 57 asks for hi 15, which may be placed once until EiPlaced is reset. A second
    // request would trip the assertion.
    if ((F >> 57) & 1) {
      ENC_ASSERT(!EiPlaced);
      Hi |= 1u << 15;
      EiPlaced = true;
    }
  } else if (!AtLeastMk2) {
    // Before Mk2 an integer immediate cannot advance with a repeat, so (r) on it is refused. An
    // unrepeated instruction passes, because there the bit only asks for NOP cycles.
    if (S0.Kind == Rec::Imm && R0 && Repeat)
      fatalEncodeError(1239, "The rpt of imm src0 operand of ALU2 must be 0");
    if (S1.Kind == Rec::Imm && R1 && Repeat)
      fatalEncodeError(1241, "The rpt of imm src1 operand of ALU2 must be 0");
  }
  // Every compare carries its condition: the integer compares (sub-
  // operations 20, 21, 33, 34) as well as the float ones, whose table rows
  // alone have target-flags bit 22.
  bool Compare = TII::isFloatCompare(MI) || SubOp == 5 || SubOp == 7 ||
                 SubOp == 20 || SubOp == 21 || SubOp == 33 || SubOp == 34;
  if (Compare) {
    // The condition is the operand just before the flags; its low three bits go to hi 16 to 18.
    const MachineOperand *C = beforeFlags(MI);
    if (C && C->isImm())
      Hi |= (uint32_t(C->getImm()) & 7) << 16;
  }
  if (Opc == VGPU::FLATi)
    Hi |= 1u << 18;
  // Sub-operation 62 uses the same three bits for its fourth operand.
  if (SubOp == 62 && MI.getNumOperands() > 3 && MI.getOperand(3).isImm())
    Hi |= (uint32_t(MI.getOperand(3).getImm()) & 7) << 16;
  // FLATi is measured by its destination and the rest by their sources. The 24-bit multiplies
  // below set the bit whatever their register widths are.
  if (IsBaryFlat && Opc == VGPU::FLATi ? P.DstFull : P.SrcFull)
    Hi |= 1u << 20;
  if (TII::isMul24(MI))
    Hi |= 1u << 20;
  // Sub-operation 57 has no use for flag bit 20 and leaves hi 13 clear.
  if (SubOp != 57)
    Hi |= uint32_t(bits(F, 20, 1)) << 13;
  Hi |= syncBits(F);
  // Mixed widths count as half slots: both sides must be full for a full one.
  countALUSlots(*this, P.SrcFull && P.DstFull, Repeat);
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// Three sources need more room than two fields of the low word: 0 and 2 get 12-bit fields there,
// while source 1 has just an 8-bit register field in the high word. That is why source 1 cannot be
// a constant.
unsigned VGPUEncoderBase::encodeALU3(MachineInstr &MI, VGPUInstrWord &W) {
  unsigned Opc = MI.getOpcode();
  uint64_t F = TII::getInstrFlagsImm(MI);
  Rec S0, S1, S2, D;
  TII::getSrcOperand(S0, MI, 0, true, true);
  TII::getSrcOperand(S1, MI, 1, true, true);
  TII::getSrcOperand(S2, MI, 2, true, true);
  TII::getDstOperand(D, MI, 0, true, true);
  unsigned Repeat = TII::getRepeatCount(MI);
  if (Repeat > 3)
    fatalEncodeError(436, "Instruction repeat excess 3");
  unsigned SubOp = TII::getHwSubOpcode(MI);
  ENC_ASSERT(SubOp != 31);
  if (isDirectConst(S1))
    fatalEncodeError(1379, "source1 operand of ALU3 can not be located in constant memory");
  // Sources 0 and 2 may both be constants or immediates, but then neither may be relative.
  bool K0 = isConstClass(S0) || isImmLike(S0), K2 = isConstClass(S2) || isImmLike(S2);
  if (K0 && K2 && (isRelative(S0) || isRelative(S2)))
    fatalEncodeError(1384, "ALU3 with 2 const operands can not be relative addressing");
  Precision P = getPrecision(MI, S0, S1, D);
  // Sources 0 and 1's (r) bits are also the unrepeated NOP cycles.
  bool R0 = bits(F, 17, 1), R1 = bits(F, 18, 1), R2 = bits(F, 19, 1) && Repeat;
  // Just the negate bit is kept, since the word has no room for the second modifier bit. The sign
  // of a float constant is folded in as in encodeALU2.
  uint32_t Neg0 = (bits(F, 4, 2) ^ (isNegativeFloat(S0) ? 1 : 0)) & 1;
  uint32_t Neg1 = (bits(F, 6, 2) ^ (isNegativeFloat(S1) ? 1 : 0)) & 1;
  uint32_t Neg2 = (bits(F, 8, 2) ^ (isNegativeFloat(S2) ? 1 : 0)) & 1;
  uint32_t F0 = encodeSrcOperand(S0, R0 ? Repeat : 0, false);
  uint32_t F2 = encodeSrcOperand(S2, R2 ? Repeat : 0, false);
  uint32_t F1 = 0;
  // A source 1 that is no register leaves its field at 0. For a register the use is marked here,
  // because it does not go through encodeSrcOperand.
  if (isReg(S1)) {
    F1 = S1.HWReg & 0xFF;
    markRegField(*this, S1.HWReg + (R1 ? Repeat : 0), S1.RC);
  }
  // The modifiers are scattered: sub-operation bit 4 in lo 13, (r) of source 1 in lo 15, negates
  // of sources 0, 1 and 2 in lo 14, 30 and 31. Sub-operation 24 puts 1 into lo 13 and 8 into hi 23
  // to 26.
  uint32_t Lo = (F0 & 0xFFF) | uint32_t(isDirectConst(S0) || isImmLike(S0)) << 12 |
                ((SubOp >> 4) & 1) << 13 | Neg0 << 14 | uint32_t(R1) << 15 |
                (F2 & 0xFFF) << 16 |
                uint32_t(isDirectConst(S2) || isImmLike(S2)) << 28 |
                uint32_t(R2) << 29 | Neg1 << 30 | Neg2 << 31;
  uint32_t Hi = encodeDstOperand(MI, D, 3) | (Repeat & 3) << 8 |
                uint32_t(R0) << 11 | F1 << 15 | (SubOp & 15) << 23 | 3u << 29;
  // Hi 14 has two meanings. For sub-operations 0 and 2 it says that the destination is full; for
  // 6, 7 and 24 to 28 that source and destination differ in width. Elsewhere it stays clear unless
  // the DP4ACC forms force it below.
  bool Conv = false;
  if (SubOp == 0 || SubOp == 2)
    Conv = P.DstFull;
  else if (SubOp == 1 || SubOp == 3)
    Conv = false;
  else if (P.SrcFull != P.DstFull)
    Conv = SubOp == 6 || SubOp == 7 || (SubOp >= 24 && SubOp <= 28);
  if (TII::isDP4ACCRegAcc(Opc))
    Conv = true;
  static const unsigned NoConv[] = {1, 3, 4, 5, 8, 9, 10, 11, 12, 17, 19, 20, 21};
  for (unsigned N : NoConv)
    if (Conv && SubOp == N)
      ENC_ASSERT(false);
  // These opcodes exist with the bit set only, so reaching this point without it means the operand
  // widths do not fit the opcode.
  if (!Conv && (isOpc(MI, {VGPU::IMAD16ara, VGPU::IMAD16arr, VGPU::IMAD16rra,
                           VGPU::IMAD16rrr, VGPU::UMAD16ara, VGPU::UMAD16arr,
                           VGPU::UMAD16rra, VGPU::UMAD16rrr}) ||
                TII::isDP4ACCRegAcc(Opc)))
    ENC_ASSERT(false);
  Hi |= uint32_t(Conv) << 14;
  // Sub-operations 24 to 28 use hi 10 for the source width; the others keep the destination
  // modifier, flag bit 11, there.
  if (SubOp >= 24 && SubOp <= 28)
    Hi |= uint32_t(P.SrcFull) << 10;
  else if (F)
    Hi |= uint32_t(bits(F, 11, 1)) << 10;
  if (SubOp == 29 && ((DebugOptions >> 33) & 1))
    Hi |= 1u << 10;
  // These forms give hi 10 to their sixth source instead, so the value set above is cleared first.
  // FWMM also takes lo 31, the negate bit of source 2 in other forms.
  if (TII::isWmm(Opc)) {
    Hi &= ~(1u << 10);
    Rec S5;
    TII::getSrcOperand(S5, MI, 5, false, false);
    Hi |= uint32_t(S5.Value != 0) << 10;
    if (Opc == VGPU::FWMM)
      Lo |= 1u << 31;
  }
  Hi |= uint32_t(bits(F, 20, 1)) << 13;
  Hi |= syncBits(F);
  countALUSlots(*this, P.SrcFull && P.DstFull, Repeat);
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// ---------------------------------------------------------------------------
// Category 1: moves, category 4: special functions.

unsigned VGPUEncoderBase::encodeMove(MachineInstr &MI, VGPUInstrWord &W) {
  unsigned Opc = MI.getOpcode();
  uint64_t F = TII::getInstrFlagsImm(MI);
  Rec S0, D;
  TII::getSrcOperand(S0, MI, 0, true, true);
  TII::getDstOperand(D, MI, 0, true, true);
  unsigned Repeat = TII::getRepeatCount(MI);
  // Unlike in the ALU encoders, (r) counts here only with a repeat; the bit does not carry NOP
  // cycles in a move.
  bool R0 = bits(F, 17, 1) && Repeat;
  if (TII::usesAddressRegister(MI))
    A0Used = true;
  unsigned SubOp = TII::getHwSubOpcode(MI);
  // The source has the whole low word, so a 32-bit immediate or float goes in unchanged and the
  // built-in constant table is not needed.
  uint32_t Lo = encodeSrcOperand(S0, R0 ? Repeat : 0, true);
  uint32_t Dst = encodeDstOperand(MI, D, 1);
  uint32_t Hi = Dst | (Repeat & 3) << 8 | uint32_t(R0) << 11;
  if (F)
    Hi |= uint32_t(bits(F, 11, 1)) << 10;
  Hi |= uint32_t(bits(F, 20, 1)) << 13;
  unsigned DstType = TII::getALU1Type(MI) & 7, SrcType = TII::getMovTypeHigh(MI) & 7;
  Hi |= DstType << 14;
  // A relative destination sets hi 17. Without feature 28 its field has to stay below 128.
  if (isRelative(D)) {
    Hi |= 1u << 17;
    if (!HasFeature28)
      ENC_ASSERT(Dst < 128);
  }
  unsigned S0Type = srcType(S0);
  // A float constant is read at the precision of its own file: half
  // constants lie two to a full register, so reading a full constant's
  // number as half (or the reverse) would read another slot.
  if (isDirectConst(S0) && SrcType != DstType && (SrcType <= 1 && DstType <= 1) &&
      ApplicationType != 2 && !TII::isF2HPD(MI))
    SrcType = S0.RC->getID() == VGPU::HalfCCRegClassID ? 0 : 1;
  Hi |= SrcType << 18 | S0Type << 21;
  Hi |= bits(F, 25, 2) << 23;
  Hi |= (SubOp & 3) << 25;
  Hi |= syncBits(F) | 1u << 29;
  // The number 244 is not enough to recognise a write to the address register, since a relative
  // destination's sum can give the same field; the register is tested as well. The source type of
  // such a move has to be 4.
  if (Dst == 244 && isReg(D) && VGPURegisterInfo::isA0Reg(D.reg())) {
    A0Written = true;
    if (TII::getMovTypeHigh(MI) != 4)
      fatalEncodeError(1502, "The data type of src0 must be signed half integer s16 for MOVA");
  }
  // These forms replace the low word by four 8-bit register numbers, source K at bit 8 * K, and
  // mark each one. The repeat field is fixed at 1 whatever the flags asked for.
  if (isOpc(MI, {VGPU::FGATrr, VGPU::IGATrr, VGPU::FSWZrr, VGPU::ISWZrr})) {
    Lo = 0;
    for (unsigned K = 0; K != 4; ++K) {
      Rec C;
      TII::getSrcOperand(C, MI, K, true, true);
      Lo |= (C.HWReg & 0xFF) << (8 * K);
      markRegField(*this, C.HWReg, C.RC);
    }
    Hi = (Hi & ~(3u << 8)) | 1u << 8;
  } else if (Opc == VGPU::MOVMSK) {
    // MOVMSK has its repeat field fixed at 3.
    Hi = (Hi & ~(3u << 8)) | 3u << 8;
  } else if (isOpc(MI, {VGPU::FMOVSra, VGPU::IMOVSra})) {
    Lo = (Lo & ~(0x1FFu << 23)) | 0x180u << 23;
  } else if (isOpc(MI, {VGPU::FMOVSri, VGPU::IMOVSri})) {
    // The immediate's low seven bits go to lo 23 to 29 and lo 31 tells this form from the register
    // one: 5 gives 5 << 23 | 1 << 31 = 0x82800000. It overwrites the top of the source field, so
    // it must follow encodeSrcOperand.
    const MachineOperand *Imm = beforeFlags(MI);
    uint32_t V = Imm && Imm->isImm() ? uint32_t(Imm->getImm()) & 0x7F : 0;
    Lo = (Lo & ~(0x1FFu << 23)) | V << 23 | 1u << 31;
  }
  // A move counts by its destination alone, so a half to full conversion takes full slots.
  countALUSlots(*this, !isHalfReg(D), Repeat);
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// Sources must be registers: immediates and constants are refused, as is the destination modifier,
// so the word needs neither source types nor hi 10. A missing second source passes and leaves its
// field at 0.
unsigned VGPUEncoderBase::encodeEFU(MachineInstr &MI, VGPUInstrWord &W) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  Rec S0, S1, D;
  TII::getSrcOperand(S0, MI, 0, true, true);
  TII::getSrcOperand(S1, MI, 1, true, true);
  TII::getDstOperand(D, MI, 0, true, true);
  if (isImmLike(S0))
    fatalEncodeError(1674, "The source0 operand of EFU can not be immediate");
  if (isConstClass(S0))
    fatalEncodeError(1677, "The source0 operand of EFU can not be const");
  if (isImmLike(S1))
    fatalEncodeError(1687, "The source1 operand of EFU can not be immediate");
  if (isConstClass(S1))
    fatalEncodeError(1689, "The source1 operand of EFU can not be const");
  if (F && bits(F, 11, 1))
    fatalEncodeError(1694, "The dst modifier is NOT allowed in EFU");
  unsigned Repeat = TII::getRepeatCount(MI);
  bool R0 = bits(F, 17, 1) && Repeat, R1 = bits(F, 18, 1) && Repeat;
  Precision P = getPrecision(MI, S0, S1, D);
  unsigned SubOp = TII::getHwSubOpcode(MI);
  uint32_t F0 = encodeSrcOperand(S0, R0 ? Repeat : 0, false);
  uint32_t F1 = encodeSrcOperand(S1, R1 ? Repeat : 0, false);
  uint32_t Lo = (F0 & 0xFFF) | bits(F, 4, 2) << 14 | (F1 & 0xFFF) << 16 |
                bits(F, 6, 2) << 30;
  uint32_t Hi = encodeDstOperand(MI, D, 4) | (Repeat & 3) << 8 |
                uint32_t(R0) << 11 | uint32_t(R1) << 19 |
                uint32_t(P.SrcFull != P.DstFull) << 14 |
                uint32_t(P.SrcFull) << 20 | (SubOp & 63) << 21 | 4u << 29;
  // Every compare carries its condition: the integer compares (sub-
  // operations 20, 21, 33, 34) as well as the float ones, whose table rows
  // alone have target-flags bit 22.
  bool Compare = TII::isFloatCompare(MI) || SubOp == 5 || SubOp == 7 ||
                 SubOp == 20 || SubOp == 21 || SubOp == 33 || SubOp == 34;
  if (Compare) {
    const MachineOperand *C = beforeFlags(MI);
    if (C && C->isImm())
      Hi |= (uint32_t(C->getImm()) & 7) << 16;
  }
  Hi |= syncBits(F);
  // These slots have a statistic of their own and are not added to the full or half ALU counts.
  Stats[StatEFU] += Repeat + 1;
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// ---------------------------------------------------------------------------
// Category 5: texture and sampling.

uint32_t VGPUEncoderBase::encodeTexDst(const Rec &R, unsigned WriteMask) {
  if (!isReg(R) || !WriteMask)
    return 0;
  // The lowest and highest written components.
  unsigned Low = 0, High = 3;
  // Both loops end because a zero mask has returned above.
  while (!((WriteMask >> Low) & 1))
    ++Low;
  while (!((WriteMask >> High) & 1))
    --High;
  // The record names the first component written, but the field wants the register where component
  // 0 would lie, so it steps back by Low. Register 9 with mask 0b0110 gives base 8 and marks 8 + 2
  // = 10.
  uint32_t Base = R.HWReg - Low;
  markRegField(*this, Base + High, R.RC);
  return Base & 0xFF;
}

// A texture source the form leaves out (its operands only null registers)
// reads as no operand.
static void getTexSource(Rec &R, const MachineInstr &MI, unsigned Src) {
  VGPUOperandDesc D;
  TII::getSrcOperandInfo(D, MI, Src);
  if (D.Kind == VGPUOperandDesc::RegList && D.Count == 0 && !D.Repeated &&
      !D.Incremented) {
    // The empty record makes encodeSrcOperand return 0 and mark nothing, where a null register
    // would have been read as a real one.
    R = Rec();
    return;
  }
  TII::getSrcOperand(R, MI, Src, true, true);
}

unsigned VGPUEncoderBase::encodeTexture(MachineInstr &MI, VGPUInstrWord &W) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  uint64_t Attr = VGPU::getTexAttributes(MI);
  // The derivatives (target flag 23) clear the end-of-quad bit, as BARYi
  // and FLATi do.
  if (AtLeastMk3 && TII::hasTSFlag23(MI))
    clearEndOfQuad();
  // Both figures are sticky for the encoder: one derivative anywhere sets them, and nothing here
  // clears them.
  uint8_t PerPixel = 0;
  if (TII::isDerivativeTexOp(MI, PerPixel)) {
    DerivativeUse = true;
    if (PerPixel)
      PerPixelDerivative = true;
  }
  Rec S0, S1, D;
  TII::getSrcOperand(S0, MI, 0, true, true);
  getTexSource(S1, MI, 1);
  TII::getDstOperand(D, MI, 0, true, true);
  unsigned SubOp = TII::getHwSubOpcode(MI) & 31;
  uint32_t Lo = 0, Hi = 0;
  // Forms without a source 0 (GETBUFi, GETINFOi: the resource is their only
  // source) leave its field clear.
  const uint8_t *Layout = TII::getTexFormCounts((TII::getTSFlags(MI.getOpcode()) >> 14) & 31);
  // Source 0 is a general register or an error. Lo 0 holds its width and lo 1 to 8 its number; the
  // mark covers the last of its components, so register 4 with three components marks 6.
  if (Layout[1] != 0) {
    if (!isReg(S0) || isDirectConst(S0))
      fatalEncodeError(2131, "source0 operand of TEX can only be GPR");
    Lo |= uint32_t(!isHalfReg(S0));
    uint32_t Count0 = std::max(1u, S0.count());
    Lo |= (S0.HWReg & 0xFF) << 1;
    markRegField(*this, S0.HWReg + Count0 - 1, S0.RC);
  }
  if (isDirectConst(S1))
    Hi |= 1u << 15;
  // Source 1 is encoded only when an attribute or the sub-operation calls for it. Otherwise lo 9
  // to 17 stay free for the other uses made of them further down.
  if ((Attr & 4) || (Attr & (1u << 13)) || SubOp == 1 || SubOp == 4 || SubOp == 5 ||
      SubOp == 8 || SubOp == 9 || SubOp == 29) {
    uint32_t F1 = encodeSrcOperand(S1, std::max(1u, S1.count()) - 1, false);
    Lo |= (F1 & 0xFFF) << 9;
  }
  if (AtLeastMk3 && (Attr & (1u << 13)))
    Lo |= 1u << 18;
  if (AtLeastMk4 && (Attr & (1u << 16)))
    Lo |= 1u << 18;
  unsigned Mask = bits(F, 0, 4);
  // Sub-operation 31 gets no destination field and no usage mark, though its mask is still
  // written.
  if (SubOp != 31)
    Hi |= encodeTexDst(D, Mask);
  Hi |= Mask << 8;
  unsigned Type = TII::getTexResultType(MI);
  Hi |= (Type & 7) << 12;
  if (SubOp == 10 || SubOp == 13)
    if (Type != 2)
      fatalEncodeError(2180, "The returned data type has to be 16-bit unsigned integer for GETSIZE and GETINFO");
  if (SubOp == 14 || SubOp == 15)
    if (Type != 1)
      fatalEncodeError(2185, "The dst data type has to be 32-bit float for DSX and DSY");
  const MachineOperand *Sam = TII::getTexResourceOperand0(MI);
  const MachineOperand *Tex = TII::getTexResourceOperand1(MI);
  // Sampler and texture: immediates in place, or (.s2en) a register or a
  // descriptor given by source 2.
  bool Descriptor = TII::usesResourceDescriptor(MI);
  uint32_t Kind = Descriptor ? TII::getOperandBeforeFlagsValue(MI) : 0;
  // A descriptor of kind 6 or 7 takes this path even when sampler and texture are immediates.
  // Other kinds do so only if one of the two is a register.
  bool S2en = (Sam && Sam->isReg()) || (Tex && Tex->isReg()) ||
              (Descriptor && (Kind == 6 || Kind == 7));
  // The register number is split over the sampler's and the texture's fields: 0x25 puts 5 into lo
  // 21 to 24 and 2 into lo 25 to 28. Source 2 is preferred, then a register operand. The result is
  // false when there is neither, and the caller then packs the immediates.
  auto samplerTextureRegister = [&]() {
    Rec S2;
    getTexSource(S2, MI, 2);
    const MachineOperand *RegOp = Sam && Sam->isReg() ? Sam : Tex && Tex->isReg() ? Tex : nullptr;
    uint32_t Field = isReg(S2) ? S2.HWReg
                     : RegOp   ? uint32_t(VGPURegisterInfo::getHWRegNum(RegOp->getReg()))
                               : 0;
    Lo |= (Field & 15) << 21 | ((Field >> 4) & 15) << 25;
    return isReg(S2) || RegOp;
  };
  if (S2en) {
    Hi |= 1u << 19;
    if (Descriptor) {
      ENC_ASSERT(SubOp != 30);
      if (Kind != 0 && Kind != 4)
        BindlessSeen = true;
      const MachineOperand *Fourth = TII::getFourthFromLastOperand(MI);
      const MachineOperand *Third = TII::getThirdFromLastOperand(MI);
      ENC_ASSERT(!(Fourth && Fourth->isImm() && Fourth->getImm() >= 5) &&
                 !(Third && Third->isImm() && Third->getImm() >= 5));
      // Without a register the immediates are packed by chip and kind. Mk3 takes sampler bits 4 to
      // 7 and texture bits 6 to 12; from Mk4 on, kind 6 takes the low four bits of each, and kind
      // 7 lets the sampler's low eight bits fill both fields.
      if (!samplerTextureRegister()) {
        uint32_t SamV = Sam && Sam->isImm() ? uint32_t(Sam->getImm()) : 0;
        uint32_t TexV = Tex && Tex->isImm() ? uint32_t(Tex->getImm()) : 0;
        if (IsMk3) {
          Lo |= ((SamV >> 4) & 15) << 21 | ((TexV >> 6) & 127) << 25;
        } else if (AtLeastMk4 && Kind == 6) {
          Lo |= (SamV & 15) << 21 | (TexV & 15) << 25;
        } else if (AtLeastMk4 && Kind == 7) {
          Lo |= (SamV & 0xFF) << 21;
        }
      }
      // The kind is stored twice: whole in lo 29 to 31 and, except for kind 4, again with bits 1
      // and 2 in lo 19 and 20 and bit 0 in hi 15. Kind 7 sets all of them.
      if (Kind != 4) {
        Lo |= ((Kind >> 1) & 3) << 19;
        Hi |= (Kind & 1) << 15;
      }
      Lo |= (Kind & 7) << 29;
    } else {
      samplerTextureRegister();
    }
  } else {
    // Immediate numbers are masked to four bits for the sampler and seven for the texture.
    if (Sam && Sam->isImm())
      Lo |= (uint32_t(Sam->getImm()) & 15) << 21;
    if (Tex && Tex->isImm())
      Lo |= (uint32_t(Tex->getImm()) & 127) << 25;
    if (const MachineOperand *Img = TII::getImgExtraOperand(MI)) {
      if (Img->isImm()) {
        ENC_ASSERT(SubOp == 30);
        // The extra image operand replaces the whole source 1 field. The variant code below is
        // ORed on top, so it has to come after this.
        Lo = (Lo & ~(0xFFFu << 9)) | (uint32_t(Img->getImm()) & 0xFFF) << 9;
      }
    }
    if (SubOp == 30) {
      uint32_t Or = isOpc(MI, {VGPU::IMGpcmn}) ? 0x400 : isOpc(MI, {VGPU::IMGsad}) ? 0x800
                  : isOpc(MI, {VGPU::IMGssd}) ? 0xC00 : 0;
      Lo |= (Or | 0x100) << 9;
    }
  }
  unsigned Opc = MI.getOpcode();
  bool IsConv = isOpc(MI, {VGPU::CONVi, VGPU::CONVr});
  const MachineOperand *Mode = IsConv ? TII::getTexModeOperand(MI) : nullptr;
  if (IsConv && AtLeastMk3) {
    ENC_ASSERT(Mode && Mode->isImm());
    int64_t V = Mode->getImm();
    // Modes 0 to 3 are spread over hi 16 and 17, with hi 21 set to say so: mode 2 sets hi 17 and
    // 21. Any other mode leaves the three bits clear.
    if (V >= 0 && V <= 3)
      Hi |= uint32_t(V & 1) << 16 | uint32_t((V >> 1) & 1) << 17 | 1u << 21;
  } else {
    Hi |= uint32_t(((Attr >> 5) & 3) != 0) << 16;
    Hi |= uint32_t((Attr >> 3) & 1) << 17;
  }
  // ISAM with a buffer or integer-coordinate attribute (chip feature 40).
  if (((ChipFeatures >> 40) & 1) && SubOp == 0 && ((Attr >> 8) & 1 || (Attr >> 19) & 1)) {
    // Takes back the hi 16 and 17 set from the attributes just above, so it cannot be moved before
    // them.
    Lo |= 1u << 18;
    Hi &= ~(1u << 16 | 1u << 17);
  }
  Hi |= uint32_t((Attr >> 2) & 1) << 20;
  Hi |= uint32_t((Attr >> 11) & 1) << 18;
  // Hi 18 is also set when exactly one of attribute bits 19 and 20 is; both together cancel out.
  if (!((Attr >> 11) & 1) && ((ChipFeatures >> 38) & 1) && SubOp == 0 &&
      (((Attr >> 19) & 1) != ((Attr >> 20) & 1)))
    Hi |= 1u << 18;
  bool PerPixelOp = (SubOp == 24 || SubOp == 25);
  if (PerPixelOp) {
    // For sub-operations 24 and 25, hi 21 comes from the third explicit operand from the end and
    // not from attribute bit 1.
    int N = int(MI.getNumExplicitOperands());
    if (N >= 3 && MI.getOperand(N - 3).isImm())
      Hi |= uint32_t(MI.getOperand(N - 3).getImm() & 1) << 21;
  } else if (!(IsConv && AtLeastMk3)) {
    Hi |= uint32_t((Attr >> 1) & 1) << 21;
  }
  // The offset form puts its immediate into the place of source 1 and sets hi 21 to announce it.
  // Hi 20, from attribute bit 2, must not be set at the same time.
  if (((ChipFeatures >> 41) & 1) && TII::isIsamO(Opc)) {
    int16_t Idx = TII::getIsamOffsetOperandIndex(Opc);
    if (Idx >= 0 && unsigned(Idx) < MI.getNumOperands() && MI.getOperand(Idx).isImm())
      Lo = (Lo & ~(0xFFFu << 9)) | (uint32_t(MI.getOperand(Idx).getImm()) & 0xFFF) << 9;
    ENC_ASSERT(!((Hi >> 20) & 1));
    Hi |= 1u << 21;
  }
  if (((ChipFeatures >> 44) & 1) && isOpc(MI, {VGPU::QUADBRCST, VGPU::QUADSHFL})) {
    const MachineOperand *Lane = beforeFlags(MI);
    // Only the lane's low two bits survive, at the top of the 12-bit field: lane 3 gives 0xC00,
    // lane 5 gives 0x400.
    if (Lane && Lane->isImm())
      Lo |= (uint32_t(Lane->getImm()) << 10 & 0xFFF) << 9;
    Hi |= 1u << 21;
  }
  Hi |= SubOp << 22;
  Hi |= uint32_t(bits(F, 21, 1)) << 27;
  if (F)
    Hi |= uint32_t(bits(F, 12, 1)) << 28;
  Hi |= 5u << 29;
  // Evaluated last, since it reads hi 16 in its final state. A plain sample sets it, any other
  // texture instruction clears it.
  EndsWithSample = SubOp == 3 && !((Hi >> 16) & 1);
  W.Lo = Lo;
  W.Hi = Hi;
  return 1;
}

// ---------------------------------------------------------------------------
// Category 6: memory.

// A memory instruction's operands, read once for all of its fields.
struct llvm::VGPUMemOperands {
  // For a store, Data holds the address written to, which is why getMemOps marks it with
  // StoreAddress. Third is the third source or, for a buffer store, the operand naming the buffer.
  Rec Data, Addr, Offset, Third;
  bool HasThird = false;
};

namespace {
// Sub-operation 28 is shared with the constant stores, which are encoded differently and have to
// be kept out.
bool isStgb(const MachineInstr &MI) {
  return TII::getHwSubOpcode(MI) == 28 && !TII::isConstStore(MI);
}
bool isBufferAtomic(const MachineInstr &MI) {
  bool G;
  return TII::isAtomicWithSpace(MI, G) && TII::isBufferMemAccess(MI);
}
// An extended instruction has its sub-operation in lo 14 to 21, because 32 and up do not fit the
// five bits at hi 22. Sub-operation 33 leaves hi 22 to 26 at 0 and puts 33 into the other field.
// The field encoders must agree on the answer, so they all ask this function.
bool isExtended(const MachineInstr &MI, bool AtLeastMk4) {
  unsigned S = TII::getHwSubOpcode(MI);
  if (S >= 32)
    return true;
  if (!AtLeastMk4)
    return false;
  return TII::isLdcInstr(MI) || TII::isLdgb(MI) || isStgb(MI) || S == 6 || S == 29 ||
         isBufferAtomic(MI) ||
         isOpc(MI, {VGPU::RESFMTi, VGPU::RESFMTr, VGPU::RESINFOi, VGPU::RESINFOr});
}
// A private address with a byte offset is relatively addressed: its base
// register goes into the base register field and its value is the 13-bit
// signed offset (a frame access lies at most 4096 bytes below the stack
// pointer; the pre-emit pass puts any other sum into a register). A store's
// plain address field is read at the width of the data, so an 8- or 16-bit
// store takes its full address register through the base field too, at
// offset 0.
void markPrivateOffset(const MachineInstr &MI, Rec &R, uint32_t SPField,
                       bool StoreAddress) {
  if (R.Kind != Rec::Memory || TII::getOpcodeCategory(MI.getOpcode()) != 6)
    return;
  unsigned S = TII::getHwSubOpcode(MI);
  if (S != 2 && S != 5)
    return;
  unsigned Type = TII::getMemDataType(MI) & 7;
  bool FullData = Type == 1 || Type == 3 || Type == 5;
  if (R.Offset == 0 && (FullData || !StoreAddress))
    return;
  // The limits are those of the 13-bit signed field; anything beyond would be cut silently when
  // getOperandValue masks it.
  ENC_ASSERT(R.Offset >= -4096 && R.Offset < 4096);
  // Filling RelReg is what makes isRelative true for the record, so all later field encoders
  // switch to the relative form. For the stack pointer the base is the caller's SPField.
  R.RelReg = R.reg();
  R.BaseReg = R.reg() == VGPU::HW_SP ? SPField : R.HWReg;
}
void getMemOps(const MachineInstr &MI, VGPUMemOperands &Ops, uint32_t SPField) {
  // These stores have the operand wanted for the data field as their second destination.
  if (TII::isXgStore(MI))
    TII::getDstOperand(Ops.Data, MI, 1, true, true);
  else
    TII::getDstOperand(Ops.Data, MI, 0, true, true);
  TII::getSrcOperand(Ops.Addr, MI, 0, true, true);
  TII::getSrcOperand(Ops.Offset, MI, 1, true, true);
  TII::getSrcOperand(Ops.Third, MI, 2, true, true);
  Ops.HasThird = Ops.Third.Kind != Rec::None;
  // A buffer store names its buffer in the offset operand that follows the
  // coordinates (then the mode, the count, the descriptor pair when there
  // is one, and the flags); its source list leaves that operand out.
  // (Coordinates of null registers only, those of a 1D image store, are no
  // such operand: the field stays 0.)
  if (!Ops.HasThird && !TII::isSrcOfNullRegs(MI, 2) && TII::isBufferMemAccess(MI) &&
      !TII::isMemLoad(MI) && !isBufferAtomic(MI)) {
    // The operand is found by counting from the end: with nine explicit operands and a descriptor
    // pair it is number 9 - 4 - 2 = 3. A negative index means that there is none.
    int Idx = int(MI.getNumExplicitOperands()) - 4 -
              (TII::usesResourceDescriptor(MI) ? 2 : 0);
    const MachineOperand *Op = Idx >= 0 ? &MI.getOperand(unsigned(Idx)) : nullptr;
    if (Op && Op->isImm()) {
      Ops.Third.Kind = Rec::Imm;
      Ops.Third.Value = uint64_t(Op->getImm());
    } else if (Op && Op->isReg() && Op->getReg().isPhysical()) {
      // The record is filled by hand because the source list does not know this operand. The class
      // is set too, since getOperandValue needs one to mark the register as used.
      Ops.Third.Kind = Rec::Reg;
      Ops.Third.Value = Op->getReg();
      Ops.Third.HWReg = uint32_t(VGPURegisterInfo::getHWRegNum(Op->getReg()));
      Ops.Third.RC = &VGPU::FullRCRegClass;
    }
    Ops.HasThird = Ops.Third.Kind != Rec::None;
  }
  markPrivateOffset(MI, Ops.Data, SPField, true);
  markPrivateOffset(MI, Ops.Addr, SPField, false);
}
} // namespace

void VGPUEncoderBase::encodeMemDataField(MachineInstr &MI,
                                         const VGPUMemOperands &O,
                                         VGPUInstrWord &W) {
  // The field's bits are cleared first and then set in layers: the common form, then what Mk3
  // changes, then what Mk4 changes. A later layer overwrites an earlier one, so their order
  // decides the result.
  W.Hi &= ~(0xFFu | 1u << 8 | 7u << 17 | 1u << 20);
  uint32_t Data = 0;
  if (isOpc(MI, {VGPU::PIPCr, VGPU::PIPCw, VGPU::PREFETCH}))
    Data = 0;
  else if (TII::isLdck(MI))
    Data = std::max(1u, TII::getMemNumComponents(MI)) - 1;
  else
    Data = getOperandValue(MI, O.Data);
  W.Hi |= Data & 0xFF;
  if (!TII::isBufferMemAccess(MI) && isRelative(O.Data))
    W.Hi |= 1u << 8;
  unsigned Type = TII::getMemDataType(MI) & 7;
  // A varying is loaded with the width of its register: a full register
  // takes 32-bit data, a half one 16-bit.
  if (TII::isLDLV(MI.getOpcode()) && O.Data.Kind == Rec::Reg)
    Type = isHalfReg(O.Data) ? 0 : 1;
  W.Hi |= Type << 17;
  bool G = false;
  uint32_t H20;
  // Hi 20 depends on the form: the direction of a pipe access, the address space of an atomic, and
  // for the rest whether the data operand is an immediate.
  if (isOpc(MI, {VGPU::PIPCw, VGPU::PIPRw}))
    H20 = 1;
  else if (isOpc(MI, {VGPU::PIPCr, VGPU::PIPRr, VGPU::PREFETCH}) || TII::isConstStore(MI))
    H20 = 0;
  else if (TII::isAtomicWithSpace(MI, G))
    H20 = G; // the space the predicate reports: set for global
  else
    H20 = O.Data.Kind == Rec::Imm;
  if (TII::isLdck(MI))
    H20 = 1;
  W.Hi |= H20 << 20;
  uint64_t F = TII::getInstrFlagsImm(MI);
  if (AtLeastMk3) {
    // From Mk3 on these forms use hi 8 for flag bit 30, so the relative bit set above is replaced.
    if (TII::isLdgb(MI) || TII::isHwSubOpcode6(MI) || TII::isAtomic(MI))
      W.Hi = (W.Hi & ~(1u << 8)) | uint32_t(bits(F, 30, 1)) << 8;
    // A store with a separate base puts the base register, fifth operand from the end, into the
    // data field and sets hi 20; without one hi 20 is cleared.
    if (TII::isGlobalPlainStore(MI)) {
      W.Hi = (W.Hi & ~(1u << 20)) | uint32_t(TII::isAtomicBA(MI)) << 20;
      if (TII::isAtomicBA(MI))
        if (const MachineOperand *B = TII::getFifthFromLastOperand(MI))
          if (B->isReg())
            W.Hi = (W.Hi & ~0xFFu) |
                   (uint32_t(VGPURegisterInfo::getHWRegNum(B->getReg())) & 0xFF);
    }
  }
  if (AtLeastMk4) {
    // For these stores the data field carries the address operand.
    if (TII::getHwSubOpcode(MI) == 29 || isStgb(MI))
      W.Hi = (W.Hi & ~0xFFu) | (getOperandValue(MI, O.Addr) & 0xFF);
    // A constant store's target number can exceed eight bits. For 0x123 this field takes 0x23, and
    // the 1 is written by encodeMemSrcField and encodeMemAddrHighField.
    if (TII::isConstStore(MI))
      W.Hi = (W.Hi & ~(0xFFu | 1u << 8)) | (O.Data.HWReg & 0xFF);
    if (TII::isLdcInstr(MI) && TII::isConstantSpaceMem(MI))
      W.Hi = (W.Hi & ~0xFFu) | ((std::max(1u, TII::getMemNumComponents(MI)) - 1) & 0xFF) |
             1u << 20;
  }
}

void VGPUEncoderBase::encodeMemSrcField(MachineInstr &MI,
                                        const VGPUMemOperands &O,
                                        VGPUInstrWord &W) {
  uint32_t Field = 0;
  bool Buffer = TII::isBufferMemAccess(MI);
  // For accesses that are not to buffers this field is the base register of a relative data
  // operand, the one markPrivateOffset filled in.
  if (!Buffer && isRelative(O.Data))
    Field = O.Data.BaseReg & 0xFF;
  if (Buffer && AtLeastMk2 && O.HasThird) {
    Field = getOperandValue(MI, O.Third) & 0xFF;
    // Hi 21 says that the third source is an immediate. encodeMemSyncField clears the bit later
    // and derives it again, so a change here alone has no effect on the word.
    if (AtLeastMk3)
      W.Hi = (W.Hi & ~(1u << 21)) | uint32_t(!isReg(O.Third)) << 21;
  }
  if (AtLeastMk4) {
    // From Mk4 on the choices are tried in this order. A buffer access that matches none of them
    // keeps the value found above, while any other access falls back to 0.
    if (TII::isConstStore(MI))
      Field = (O.Data.HWReg >> 8) & 0xFF;
    else if (isRelative(O.Data))
      Field = O.Data.BaseReg & 0xFF;
    else if (TII::usesResourceDescriptor(MI))
      Field = getOperandValue(MI, O.Third) & 0xFF;
    else if (TII::isShuffle(MI)) {
      ENC_ASSERT(O.Third.Kind == Rec::Imm);
      Field = uint32_t(O.Third.Value) & 0xFF;
    } else if (!Buffer)
      Field = 0;
    if (TII::isLdck(MI)) {
      Field = (O.Third.Kind == Rec::Imm ? uint32_t(O.Third.Value) : O.Third.HWReg) & 0xFF;
      W.Hi |= 1u << 21;
    }
  }
  W.Hi = (W.Hi & ~(0xFFu << 9)) | Field << 9;
}

void VGPUEncoderBase::encodeMemAddrField(MachineInstr &MI,
                                         const VGPUMemOperands &O,
                                         VGPUInstrWord &W) {
  // Covers lo 0, the address in lo 1 to 8, and lo 22. Lo 22 first means an immediate address; from
  // Mk3 on it also marks the extended form.
  W.Lo &= ~(0x1FFu | 1u << 22);
  W.Lo |= (getOperandValue(MI, O.Addr) & 0xFF) << 1;
  W.Lo |= uint32_t(O.Addr.Kind == Rec::Imm) << 22;
  if (!isBufferAtomic(MI))
    W.Lo |= uint32_t(isRelative(O.Addr));
  bool BA = TII::isAtomicBA(MI);
  bool Resource = TII::isResourceMemAccess(MI);
  if (AtLeastMk3) {
    // Lo 0 tells whether there is a separate base, but with opposite sense: these loads set it
    // when there is none, other resource accesses when there is one.
    if (TII::isLdgb(MI) || TII::isLdcInstr(MI))
      W.Lo = (W.Lo & ~1u) | uint32_t(!BA);
    else if (Resource)
      W.Lo = (W.Lo & ~1u) | uint32_t(BA);
    if (isOpc(MI, {VGPU::PIPCr, VGPU::PIPCw, VGPU::PIPRr, VGPU::PIPRw}))
      W.Lo |= 1;
    if (TII::isGlobalPlainLoad(MI)) {
      if (BA) {
        if (const MachineOperand *B = TII::getFifthFromLastOperand(MI))
          if (B->isReg())
            W.Lo = (W.Lo & ~(0xFFu << 1)) |
                   (uint32_t(VGPURegisterInfo::getHWRegNum(B->getReg())) & 0xFF) << 1;
        W.Lo |= 1u << 22;
      } else {
        W.Lo &= ~(1u << 22);
      }
    }
    if (TII::isLdcInstr(MI))
      W.Lo &= ~(1u << 22);
    // Must follow the clearing for LDC above: from Mk4 on LDC is extended too and needs lo 22 set
    // again. encodeMemAddrHighField reads the bit afterwards.
    if (isExtended(MI, AtLeastMk4))
      W.Lo |= 1u << 22;
  }
  // From Mk4 on the resource takes over the address field. A descriptor stores its kind in the top
  // three bits and a number below: kind 5 with number 3 gives 5 << 5 | 3 = 0xA3. Without a
  // descriptor, a register gives 0x20 for the UGPRC class and 0x40 for another.
  if (AtLeastMk4 && (Resource || TII::isLdcInstr(MI))) {
    uint32_t Field = 0;
    if (TII::usesResourceDescriptor(MI)) {
      uint32_t Kind = TII::getOperandBeforeFlagsValue(MI);
      if (Kind == 4 || Kind == 5 || Kind == 6) {
        const MachineOperand *T = TII::getThirdFromLastOperand(MI);
        uint32_t V = T && T->isImm() ? uint32_t(T->getImm())
                   : T && T->isReg() ? uint32_t(VGPURegisterInfo::getHWRegNum(T->getReg()))
                                     : 0;
        Field = Kind << 5 | (V & 31);
        (TII::isLdcInstr(MI) ? DescriptorUseLdc : DescriptorUse) = true;
      }
    } else if (isReg(O.Third)) {
      Field = (O.Third.RC && O.Third.RC->getID() == VGPU::UGPRCRegClassID ? 1u : 2u) << 5;
    }
    W.Lo = (W.Lo & ~(0xFFu << 1)) | Field << 1;
  }
  if (AtLeastMk4) {
    if (isStgb(MI) || TII::getHwSubOpcode(MI) == 29)
      W.Lo = (W.Lo & ~1u) | uint32_t(tsBit(MI, 35));
    else if (TII::isAtomic(MI))
      W.Lo |= 1;
  }
}

void VGPUEncoderBase::encodeMemOffsetField(MachineInstr &MI,
                                           const VGPUMemOperands &O,
                                           VGPUInstrWord &W) {
  unsigned S = TII::getHwSubOpcode(MI);
  W.Lo &= ~(0x1FFu << 23);
  uint32_t Off = getOperandValue(MI, O.Offset);
  // These five sub-operations leave the offset field at 0 unless the Mk3 part below fills it.
  if (!(S == 14 || S == 15 || S == 19 || S == 20 || S == 33)) {
    if (TII::isLdckImmImm(MI) || MI.getOpcode() == VGPU::LDCKir)
      ENC_ASSERT(Off < 256);
    W.Lo |= (Off & 0xFF) << 24;
    W.Lo |= uint32_t(O.Offset.Kind == Rec::Imm || TII::isPlainMemAccess(MI)) << 23;
  }
  if (AtLeastMk3) {
    // These bits lie at the top of the offset field, so the marks are added after the offset has
    // been written.
    if (TII::isXgLoad(MI) || TII::isXgStore(MI))
      W.Lo |= 1u << 31;
    if (TII::isThrgLoad(MI) || TII::isThrgStore(MI))
      W.Lo |= 1u << 30;
    bool Ranged = isOpc(MI, {VGPU::AINCRANGEgu32, VGPU::AINCRANGElu32,
                             VGPU::ADECRANGEgu32, VGPU::ADECRANGElu32});
    // These forms write their offset again even if their sub-operation was left out above. The
    // range atomics set lo 23 in any case, the others by the kind of the offset.
    if (isBufferAtomic(MI) || TII::isConstStore(MI) || Ranged) {
      W.Lo = (W.Lo & ~(0xFFu << 24)) | (Off & 0xFF) << 24;
      if (Ranged)
        W.Lo |= 1u << 23;
      else
        W.Lo = (W.Lo & ~(1u << 23)) |
               uint32_t(O.Offset.Kind == Rec::Imm || TII::isPlainMemAccess(MI)) << 23;
    }
  }
  if (AtLeastMk4 && ((DebugOptions >> 26) & 1) && TII::isShuffle(MI) && isReg(O.Offset))
    ENC_ASSERT(O.Offset.RC && O.Offset.RC->getID() == VGPU::UGPRCRegClassID);
}

void VGPUEncoderBase::encodeMemExtAddrField(MachineInstr &MI,
                                            const VGPUMemOperands &O,
                                            VGPUInstrWord &W) {
  // Lo 14 to 21 start out as the base register of a relative address. The steps below replace it
  // for buffers, and from Mk3 on the sub-operation number of an extended instruction takes its
  // place.
  uint32_t Field = isRelative(O.Addr) ? O.Addr.BaseReg & 0xFF : 0;
  if (AtLeastMk2 && TII::isBufferMemAccess(MI)) {
    if (TII::isMemLoad(MI))
      Field = O.Addr.BaseReg & 0xFF;
    else if (isBufferAtomic(MI) && !TII::isAtomicIncDec(MI)) {
      Rec S3;
      TII::getSrcOperand(S3, MI, 3, true, true);
      Field = S3.BaseReg & 0xFF;
    } else if (!isBufferAtomic(MI))
      Field = 0;
  }
  if (AtLeastMk3) {
    if (TII::isLdcInstr(MI) && O.Addr.Kind == Rec::Imm)
      Field = 0;
    if (isExtended(MI, AtLeastMk4))
      Field = TII::getHwSubOpcode(MI) & 0xFF;
  }
  if (AtLeastMk4) {
    // These two do not write their own sub-operation but fixed numbers, and resource accesses add
    // 0x80: for such a store 29 becomes 0x9D.
    if (isStgb(MI))
      Field = 29;
    if (TII::isLdgb(MI))
      Field = 6;
    if (TII::isResourceMemAccess(MI))
      Field |= 0x80;
  }
  W.Lo = (W.Lo & ~(0xFFu << 14)) | (Field & 0xFF) << 14;
}

void VGPUEncoderBase::encodeMemAddrHighField(MachineInstr &MI,
                                             const VGPUMemOperands &O,
                                             VGPUInstrWord &W) {
  uint32_t Field = 0;
  bool Buffer = TII::isBufferMemAccess(MI);
  // Holds bits 8 to 12 of the address, whose low eight are in encodeMemAddrField. Offset -4 is
  // 0x1FFC and gives 0x1F here. A relative data operand, the address of a private store, takes
  // precedence.
  if (O.Addr.Kind == Rec::Imm || isRelative(O.Addr))
    Field = (getOperandValue(MI, O.Addr) >> 8) & 31;
  if (!Buffer && isRelative(O.Data))
    Field = (getOperandValue(MI, O.Data) >> 8) & 31;
  if (MI.getOpcode() == VGPU::PREFETCH)
    Field = 0;
  if ((TII::isGlobalPlainLoad(MI) || TII::isGlobalPlainStore(MI)) && TII::isAtomicBA(MI)) {
    const MachineOperand *T3 = TII::getThirdFromLastOperand(MI);
    const MachineOperand *T4 = TII::getFourthFromLastOperand(MI);
    // With a separate base the field holds no address bits: it is the low five bits of the third
    // operand from the end, plus bits 1 and 2 of the fourth from the end at bits 3 and 4.
    Field = (T3 && T3->isImm() ? uint32_t(T3->getImm()) & 31 : 0);
    if (T4 && T4->isImm())
      Field |= ((uint32_t(T4->getImm()) >> 1) & 3) << 3;
  }
  unsigned S = TII::getHwSubOpcode(MI);
  bool K03 = TII::isResourceAccessOfKind0Or3(MI);
  // A buffer access has no high address part, so the field describes the data: component count
  // minus one in bits 3 and 4, the kind in bit 2 and the element code below. Four components give
  // 3 << 3 = 24 before the lower bits are added.
  if (AtLeastMk2 && Buffer) {
    unsigned N = std::max(1u, TII::getMemNumComponents(MI));
    Field = 0;
    if (TII::isMemLoad(MI) && S != 14 && S != 15) {
      if ((TII::isLdgb(MI) && !K03) || S == 6)
        Field = ((N - 1) & 3) << 3;
      else if (!TII::isLdgb(MI))
        Field = ((std::max(1u, O.Data.count()) - 1) & 3) << 3;
    } else if (!TII::isMemLoad(MI)) {
      Field = ((N - 1) & 3) << 3;
    }
    Field |= uint32_t(K03) << 2;
    Field |= TII::getBufferElementCode(MI);
  }
  if (AtLeastMk3 && TII::isLdcInstr(MI) && isReg(O.Data) && O.Data.RC &&
      VGPURegisterInfo::isUniformGPRClass(O.Data.RC))
    Field |= 1u << 2;
  if (AtLeastMk4) {
    if (TII::isResourceMemAccess(MI)) {
      Field = (Field & ~3u) | (TII::getImageAccessDim(MI) & 3);
      if (S == 14 || S == 15)
        Field &= ~4u;
    }
    if (S == 29 || isStgb(MI) || TII::isLdgb(MI) || S == 6)
      Field = (Field & ~4u) | uint32_t(K03) << 2;
    // Reads lo 22 as encodeMemAddrField left it, so that encoder has to run first. An LDC address
    // here is a small number below 4 and takes the two lowest bits.
    if (TII::isLdcInstr(MI) && ((W.Lo >> 22) & 1)) {
      if (TII::isLdck(MI)) {
        Field = 0;
      } else {
        uint32_t A = getOperandValue(MI, O.Addr);
        ENC_ASSERT(A < 4);
        Field = (Field & ~3u) | A;
      }
    }
    if (TII::isConstStore(MI))
      Field = (O.Data.HWReg >> 8) & 15;
  }
  W.Lo = (W.Lo & ~(31u << 9)) | (Field & 31) << 9;
}

void VGPUEncoderBase::updateResourceMasks(MachineInstr &MI) {
  bool Read = false, Write = false;
  // An atomic both reads and writes its resource. Other accesses count only when flag bit 62 is
  // set.
  if (TII::isAtomic(MI)) {
    Read = Write = true;
  } else if (TII::isResourceAccessOfKind0Or3(MI) &&
             ((TII::getInstrFlagsImm(MI) >> 62) & 1)) {
    unsigned S = TII::getHwSubOpcode(MI);
    if (TII::isLdgb(MI) || S == 6)
      Read = true;
    if (S == 29 || isStgb(MI))
      Write = true;
  }
  if (!Read && !Write)
    return;
  // The resource number is the second explicit operand from the end, or two further forward when a
  // descriptor pair stands between.
  int Idx = int(MI.getNumExplicitOperands()) - 2;
  if (TII::usesResourceDescriptor(MI))
    Idx -= 2;
  // A number that is not known until run time has to be taken for any resource, so all bits are
  // set. A known number outside 0 to 63 has no bit and marks nothing. Mk4 does not use the mask
  // and records just that there was an access.
  uint64_t Mask = ~uint64_t(0);
  if (Idx >= 0 && MI.getOperand(Idx).isImm()) {
    int64_t N = MI.getOperand(Idx).getImm();
    Mask = N >= 0 && N < 64 ? uint64_t(1) << N : 0;
  }
  if (IsMk3) {
    if (Read)
      ResourceReadMask |= Mask;
    if (Write)
      ResourceWriteMask |= Mask;
  } else if (IsMk4) {
    ResourceRead |= Read;
    ResourceWrite |= Write;
  }
}

void VGPUEncoderBase::encodeMemSubOpField(MachineInstr &MI, VGPUInstrWord &W) {
  unsigned S = TII::getHwSubOpcode(MI);
  // An extended instruction writes 0 here, since its number is in lo 14 to 21.
  uint32_t Field = isExtended(MI, AtLeastMk4) ? 0 : S & 31;
  if (AtLeastMk2) {
    // A varying load counts as an interpolation, as BARYi does, and likewise may not follow the
    // EiPlaced mark unless initial textures are on.
    if (TII::isLDLVInstr(MI)) {
      if (!TM.getObjGenState().InitialTexture)
        ENC_ASSERT(!EiPlaced);
      BarySeen = true;
    }
    if (Field == 29)
      StibSeen = true;
  }
  if (ApplicationType == 4 && TII::isResourceMemAccess(MI))
    updateResourceMasks(MI);
  if (AtLeastMk4 && (isStgb(MI) || TII::isLdgb(MI)))
    Field = 0;
  W.Hi = (W.Hi & ~(31u << 22)) | Field << 22;
}

void VGPUEncoderBase::encodeMemSyncField(MachineInstr &MI,
                                         const VGPUMemOperands &O,
                                         VGPUInstrWord &W) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  // Runs after the other field encoders and clears hi 21, which encodeMemSrcField may have set.
  // The value of that bit is decided here: flag bit 20, then the third source's kind, then the
  // extended and LDCK forms, which force it on.
  W.Hi &= ~(1u << 27 | 1u << 28 | 1u << 21 | 7u << 29);
  W.Hi |= uint32_t(bits(F, 21, 1)) << 27;
  if (F)
    W.Hi |= uint32_t(bits(F, 12, 1)) << 28;
  W.Hi |= uint32_t(bits(F, 20, 1)) << 21;
  W.Hi |= 6u << 29;
  if (IsMk2 && isBufferAtomic(MI))
    W.Hi |= 1u << 21;
  else if (AtLeastMk2 && O.HasThird)
    W.Hi = (W.Hi & ~(1u << 21)) | uint32_t(!isReg(O.Third)) << 21;
  if (AtLeastMk3 && isExtended(MI, AtLeastMk4))
    W.Hi |= 1u << 21;
  if (AtLeastMk4 && TII::isLdck(MI))
    W.Hi |= 1u << 21;
}

void VGPUEncoderBase::encodeBlockTransfer(MachineInstr &MI, VGPUInstrWord &W) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  unsigned Opc = MI.getOpcode();
  unsigned S = TII::getHwSubOpcode(MI);
  // Block transfers have a layout of their own and skip the chain of field encoders, so the word
  // starts from zero and no register use is marked here.
  W.Lo = W.Hi = 0;
  if (TII::isLdlBlock(Opc)) {
    Rec S0, S1, S2, D;
    TII::getSrcOperand(S0, MI, 0, true, true);
    TII::getSrcOperand(S1, MI, 1, true, true);
    TII::getSrcOperand(S2, MI, 2, true, true);
    TII::getDstOperand(D, MI, 0, true, true);
    // A null register as source 0 means an address given by offset: 0x123 is split into 0x23 at lo
    // 1 and 1 at lo 9, source 1 is the base at lo 14, and lo 22 marks the form.
    if (isReg(S0) && S0.reg() == VGPU::HW_NULL0) {
      uint32_t Off = uint32_t(S0.Offset);
      W.Lo |= (Off & 0xFF) << 1 | ((Off >> 8) & 31) << 9 | (S1.HWReg & 0xFF) << 14 |
              1u << 22;
    } else {
      W.Lo |= (S0.HWReg & 0xFF) << 1;
    }
    W.Lo |= (S2.HWReg & 0xFF) << 24;
    W.Hi |= (D.HWReg & 0xFF) | (S & 31) << 22;
  } else {
    Rec A, B, L;
    TII::getDstOperand(A, MI, 0, true, true);
    TII::getSrcOperand(B, MI, 0, true, true);
    TII::getSrcOperand(L, MI, 1, true, true);
    unsigned Size = std::max(1u, TII::getMemNumComponents(MI));
    // The size minus one shares its five bits with the fixed 0x1C: size 2 gives 1 | 0x1C = 0x1D.
    // The sub-operation goes in with 0x80 added.
    W.Lo |= (((Size - 1) | 0x1C) & 31) << 9 | ((S + 0x80) & 0xFF) << 14 | 1u << 22 |
            (L.HWReg & 0xFF) << 24;
    W.Hi |= (A.HWReg & 0xFF) | (B.HWReg & 0xFF) << 9 | 1u << 21;
  }
  W.Hi |= (TII::getMemDataType(MI) & 7) << 17 | uint32_t(bits(F, 21, 1)) << 27 |
          6u << 29;
  if (F)
    W.Hi |= uint32_t(bits(F, 12, 1)) << 28;
}

unsigned VGPUEncoderBase::encodeMemory(MachineInstr &MI, VGPUInstrWord &W) {
  if (TII::isBlockOrWmm(MI)) {
    encodeBlockTransfer(MI, W);
    return 1;
  }
  VGPUMemOperands O;
  getMemOps(MI, O, StackPointerComponent);
  // Before Mk4 a memory instruction cannot take a constant register as an operand, LDC being the
  // exception.
  if (!AtLeastMk4)
    for (const Rec *R : {&O.Addr, &O.Offset, &O.Data, &O.Third})
      ENC_ASSERT(!isConstClass(*R) || TII::isLdcInstr(MI));
  // The order counts. encodeMemAddrField sets lo 22, which encodeMemAddrHighField reads, and
  // encodeMemSyncField has the last word on hi 21. Each one clears its bits first, so the word
  // needs no preparation.
  encodeMemDataField(MI, O, W);
  encodeMemSrcField(MI, O, W);
  encodeMemAddrField(MI, O, W);
  encodeMemOffsetField(MI, O, W);
  encodeMemExtAddrField(MI, O, W);
  encodeMemAddrHighField(MI, O, W);
  encodeMemSubOpField(MI, W);
  encodeMemSyncField(MI, O, W);
  // A fourth source (chip feature 41): bits 5-6 of its value in lo 4-5, its
  // low five bits in hi 22-26.
  if (((ChipFeatures >> 41) & 1) && TII::hasSrc3Operand(MI.getOpcode())) {
    Rec S3;
    TII::getSrcOperand(S3, MI, 3, true, true);
    // The value is split after the chain has run, overwriting address bits and the sub-operation
    // field: 0x45 puts 2 into lo 4 and 5, and 5 into hi 22 to 26.
    uint32_t V = S3.Kind == Rec::Imm ? uint32_t(S3.Value) : getOperandValue(MI, S3);
    W.Lo = (W.Lo & ~(3u << 4)) | ((V >> 5) & 3) << 4;
    W.Hi = (W.Hi & ~(31u << 22)) | (V & 31) << 22;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Categories 7 and 8.

unsigned VGPUEncoderBase::encodeBarrier(MachineInstr &MI, VGPUInstrWord &W) {
  uint64_t F = TII::getInstrFlagsImm(MI);
  unsigned S = TII::getHwSubOpcode(MI);
  uint32_t Hi = (S & 15) << 23;
  // Hi 19 and up depend on the sub-operation: sleep length for 2, shared or not for cache
  // maintenance, the access kind for a fence. Other barriers leave 0.
  uint32_t Mode = 0;
  if (S == 2)
    Mode = TII::isLongSleep(MI) ? 1 : 0;
  else if (TII::isCacheMaintenance(MI))
    Mode = TII::isNotSharedCacheOp(MI) ? 1 : 0;
  else if (S == 1)
    Mode = TII::getFenceAccess(MI);
  Hi |= Mode << 19;
  if (AtLeastMk3 && S == 1 && TII::isNotSocScope(MI))
    Hi |= 1u << 17;
  unsigned Space = TII::getMemAddrSpace(MI);
  // Before Mk4 the address space goes into hi 21 and 22 as it is. From Mk4 on hi 22 is clear for
  // space 1 and set for any other, and hi 21 says that the fence is unscoped.
  if (!AtLeastMk4) {
    Hi |= (Space & 3) << 21;
  } else {
    bool Unscoped = TII::isUnscopedFence(MI);
    Hi |= (Space == 1 ? (Unscoped ? 1u : 0u) : (Unscoped ? 3u : 2u)) << 21;
  }
  Hi |= uint32_t(bits(F, 21, 1)) << 27;
  if (F)
    Hi |= uint32_t(bits(F, 12, 1)) << 28;
  W.Lo = 0;
  W.Hi = Hi | 7u << 29;
  return 1;
}

unsigned VGPUEncoderBase::encodePseudo(MachineInstr &MI, VGPUInstrWord &W) {
  VGPUObjGenState &S = TM.getObjGenState();
  if (MI.isInlineAsm())
    return encodeInlineAsm(MI, W);
  if (isOpc(MI, {VGPU::ITEX, VGPU::ITEXMUL}))
    DerivativeUse = true;
  if (MI.getOpcode() == VGPU::IBARY)
    ENC_ASSERT(S.InitialBary || S.SecondTexture);
  if (AtLeastMk3) {
    // The records are made only when the object has the section for them; a count of 0 means that
    // it was not laid out.
    if (isOpc(MI, {VGPU::ITEX, VGPU::ITEXMUL, VGPU::IBARY}) &&
        Sections[vcc::SECT_INIT_TEX_LOAD_TAB].count)
      recordInitialTextureLoad(MI);
    else if (MI.getOpcode() == VGPU::ICONST &&
             Sections[vcc::SECT_INIT_TEX_INFO].count)
      recordInitialConstant(MI);
  }
  // The word of a pseudo instruction is zero apart from the sync bits, taken from the last
  // explicit operand when that is an immediate.
  W.Lo = W.Hi = 0;
  unsigned N = MI.getNumExplicitOperands();
  if (N && MI.getOperand(N - 1).isImm()) {
    W.Hi |= syncBits(uint64_t(MI.getOperand(N - 1).getImm()));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Symbol fix-ups and inline assembly.

bool VGPUEncoderBase::fixupYieldSymbols(MachineInstr &MI) {
  bool Changed = false;
  // Found tells a missing label from one at index 0, as both give the value 0.
  auto label = [&](const std::string &L, bool &Found) -> int64_t {
    auto It = Labels.find(L);
    Found = It != Labels.end();
    return Found ? int64_t(int32_t(It->second)) : 0;
  };
  // Without a restore function the stack size is 0, which is the value the symbol then gets.
  auto restoreStack = [&]() -> int64_t {
    return YieldRestoreMF ? int64_t(YieldRestoreMF->getFrameInfo().getStackSize()) : 0;
  };
  for (MachineOperand &MO : MI.explicit_operands()) {
    if (!MO.isGlobal())
      continue;
    StringRef G = MO.getGlobal()->getName();
    bool Found = false;
    int64_t V;
    if (G == "YieldKernelEndAddr") {
      V = label("YieldKernelEndAddr", Found);
      ENC_ASSERT(Found);
      // The symbol means the last instruction before the label: a label at 40 gives 39. The
      // assertion above keeps a missing label from turning into -1.
      V -= 1;
    } else if (G == "YieldRetAddrArray") {
      // The operand's offset picks the yield point. When that label is missing, the first yield
      // point stands in for it. The address is one past the label, where execution resumes.
      V = label("Yield_" + std::to_string(MO.getOffset()), Found);
      if (!Found)
        V = label("Yield_0", Found);
      V += 1;
    } else if (G.starts_with("StackStartAddr") || G == "YieldRestoreFuncStackSize") {
      V = restoreStack();
    } else if (G == "YieldContextSize") {
      V = int64_t(TM.getObjGenState().YieldContextSize);
    } else if (G == "__vorx_internal_yield_restore") {
      V = label("__vorx_internal_yield_restore", Found);
    } else if (G == "__vorx_internal_yield_save" && MI.getOpcode() != VGPU::YIELD) {
      V = label("__vorx_internal_yield_save", Found);
    } else {
      // Other globals keep their symbol, which resolveFlowTarget and encodeGlobalAddress still
      // have to look up.
      continue;
    }
    MO.ChangeToImmediate(V);
    Changed = true;
  }
  return Changed;
}

unsigned VGPUEncoderBase::encodeInlineAsm(MachineInstr &MI, VGPUInstrWord &W) {
  unsigned AsmIdx = 0;
  // Implicit register operands may stand before the text; anything else there is an error.
  while (AsmIdx < MI.getNumOperands() && !MI.getOperand(AsmIdx).isSymbol()) {
    ENC_ASSERT(MI.getOperand(AsmIdx).isReg() && MI.getOperand(AsmIdx).isImplicit());
    ++AsmIdx;
  }
  ENC_ASSERT(AsmIdx < MI.getNumOperands());
  // Operand number -> machine operand: every register operand in order.
  std::vector<unsigned> OpMap;
  for (unsigned I = AsmIdx + 1; I < MI.getNumOperands(); ++I)
    if (MI.getOperand(I).isReg() && MI.getOperand(I).getReg().isPhysical()) {
      OpMap.push_back(I);
      unsigned R = MI.getOperand(I).getReg();
      // Registers named by the assembly are marked one component each, so that they count in the
      // usage figures. A register without a hardware number is passed over.
      int HW = VGPURegisterInfo::getHWRegNum(R);
      if (HW >= 0)
        markRegField(*this, uint32_t(HW), VGPURegisterInfo::getPhysRegClass(R));
    }
  StringRef Text = MI.getOperand(AsmIdx).getSymbolName();
  for (size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    // The scan ends at the first semicolon, or at a line break followed by a tab, so operand
    // references after that are not checked.
    if (C == ';' || (C == '\n' && I + 1 < Text.size() && Text[I + 1] == '\t'))
      break;
    if (C == '&') {
      size_t J = I + 1;
      if (J < Text.size() && Text[J] == '&')
        MI.emitError("Register ID '&' must with a variable. (double &)");
      else if (J >= Text.size() || Text[J] != '$')
        MI.emitError("Register ID '&' must with a variable.");
      continue;
    }
    if (C != '$')
      continue;
    // A doubled dollar sign is a literal one; the second is stepped over so that it is not read as
    // the start of an operand.
    if (I + 1 < Text.size() && Text[I + 1] == '$') {
      ++I;
      continue;
    }
    size_t J = I + 1;
    bool Brace = J < Text.size() && Text[J] == '{';
    if (Brace)
      ++J;
    size_t Start = J;
    uint64_t N = 0;
    // The bound on N stops the loop once 32 bits are exceeded, long before the 64-bit value could
    // overflow. The test below then reports it, and J == Start catches a dollar sign without
    // digits.
    while (J < Text.size() && isDigit(Text[J]) && N < (uint64_t(1) << 32))
      N = N * 10 + unsigned(Text[J++] - '0');
    if (J == Start || N >= (uint64_t(1) << 32)) {
      std::string Msg = "Bad $ operand number in inline asm string: '" + Text.str() + "'";
      VGPUObjGenState &S = TM.getObjGenState();
      S.LastMessage = Msg + "\n";
      if (S.MessageSink)
        S.MessageSink(S.LastMessage);
      ::LLVMAssert(Msg.c_str(), EncoderFile, __LINE__);
    }
    if (Brace && J < Text.size() && Text[J] == '}')
      ++J;
    if (J < Text.size() && Text[J] == '.')
      while (J + 1 < Text.size() && StringRef("xyzwXYZW").contains(Text[J + 1]))
        ++J;
    // One back, because the loop's own increment steps onto the first character after the
    // reference.
    I = J - 1;
  }
  W.Lo = W.Hi = 0;
  ::LLVMAssert("", EncoderFile, __LINE__);
}
