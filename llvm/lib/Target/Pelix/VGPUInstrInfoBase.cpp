//===- VGPUInstrInfoBase.cpp - Descriptor and operand-layout accessors ----===//
//
// The process-wide instruction-information record, our per-opcode rows, and
// the accessors over the target flags and the operand-layout table. Every
// accessor is a plain read of constant tables.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/MC/MCInstrDesc.h"
#include "llvm/MC/MCInstrInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <type_traits>

using namespace llvm;

#define GET_INSTRINFO_MC_DESC
#include "VGPUGenInstrInfo.inc"

#define GET_VGPU_LAYOUT_WORDS
#define GET_VGPU_FAMILY_NAMES
#define GET_VGPU_OPCODE_ROWS
#include "VGPUGenOpcodeTables.inc"

namespace {

constexpr unsigned VGPUNumOpcodes = VGPU::INSTRUCTION_LIST_END;
constexpr unsigned VGPUNumRows = std::size(VGPUOpcodeRows);

// The opcode of each (stem, form) pair, sorted for lookup.
struct Sibling {
  unsigned Stem;
  const char *Form;
  unsigned Opcode;
};

bool siblingBefore(const Sibling &A, const Sibling &B) {
  if (A.Stem != B.Stem)
    return A.Stem < B.Stem;
  return std::strcmp(A.Form, B.Form) < 0;
}

// A logical operand's machine-operand range [First, End) and kind; First
// -1 for an operand of no components, and Other for one whose first
// operand is of a kind outside ranges (refused for a destination).
struct OperandSlot {
  int16_t First, End;
  uint8_t Kind;
  bool Other;
};

// Every member is trivially constructible, so the object is zero-filled
// before any code of the process runs and build() is the only writer.
struct Tables {
  MCInstrInfo Info;
  const VGPUOpcodeRow *RowOf[VGPUNumOpcodes];
  VGPUOpcodeFacts Facts[VGPUNumOpcodes];
  // Each opcode's operand-layout record; null where its index is out of range.
  const uint32_t *LayoutOf[VGPUNumOpcodes];
  // Each opcode's logical operands (destinations first): their ranges, at
  // SlotsOf[Opc] in Slots; built with the layout records, for the opcodes
  // that have one.
  unsigned SlotsOf[VGPUNumOpcodes];
  const struct OperandSlot *Slots;
  unsigned FirstTarget;
  unsigned CopyRecord; // the record of COPY: one destination, one source
  Sibling Siblings[VGPUNumRows];
  unsigned NumSiblings;
};
static_assert(std::is_trivially_default_constructible_v<Tables> &&
                  std::is_trivially_destructible_v<Tables>,
              "the opcode tables must need no constructor at load");

Tables T;
VGPUInstrInfoRecord Record; // constant-initialised
std::atomic<bool> Built{false};
std::mutex BuildLock;

// The kind of machine operand Idx of Opc, from the descriptors and rows.
unsigned machineOperandKind(const Tables &Tb, unsigned Opc, unsigned Idx) {
  if (Opc == TargetOpcode::COPY)
    return MCOI::OPERAND_REGISTER;
  const MCInstrDesc &D = Tb.Info.get(Opc);
  if (Idx < D.getNumOperands())
    return D.operands()[Idx].OperandType;
  // A fully variadic row (more definitions than the descriptor can count):
  // its definitions are registers, then come the two form letters' sources
  // and immediates.
  const VGPUOpcodeRow *Row = Opc < VGPUNumOpcodes ? Tb.RowOf[Opc] : nullptr;
  if (!Row || Row->NumDefs <= 255)
    return MCOI::OPERAND_UNKNOWN;
  if (Idx < Row->NumDefs)
    return MCOI::OPERAND_REGISTER;
  unsigned K = Idx - Row->NumDefs;
  if (K < std::strlen(Row->Form))
    return Row->Form[K] == 'r' ? MCOI::OPERAND_REGISTER
                               : MCOI::OPERAND_IMMEDIATE;
  return MCOI::OPERAND_IMMEDIATE;
}

bool isRangeKind(unsigned Kind) {
  return Kind == MCOI::OPERAND_IMMEDIATE || Kind == MCOI::OPERAND_REGISTER ||
         Kind == MCOI::OPERAND_MEMORY;
}

void buildOperandSlots() {
  unsigned Total = 0;
  for (unsigned Opc = 0; Opc != VGPUNumOpcodes; ++Opc)
    if (const uint32_t *W = T.LayoutOf[Opc])
      Total += W[0] + W[1];
  // Built once for the process and never released, as the tables it joins.
  OperandSlot *Slots = new OperandSlot[Total ? Total : 1];
  unsigned At = 0;
  for (unsigned Opc = 0; Opc != VGPUNumOpcodes; ++Opc) {
    T.SlotsOf[Opc] = At;
    const uint32_t *W = T.LayoutOf[Opc];
    if (!W)
      continue;
    unsigned First = 0;
    for (unsigned K = 0, E = W[0] + W[1]; K != E; ++K) {
      unsigned N = W[2 + K];
      unsigned Kind = N ? machineOperandKind(T, Opc, First) : 0;
      OperandSlot &S = Slots[At + K];
      S = {-1, -1, 0, false};
      if (N && isRangeKind(Kind))
        S = {int16_t(First), int16_t(First + N), uint8_t(Kind), false};
      else if (N)
        S.Other = true;
      First += N;
    }
    At += W[0] + W[1];
  }
  T.Slots = Slots;
}

// The VGPUOpcodeGroup bits of a row's family and stem.
uint8_t opcodeGroups(const VGPUOpcodeRow *Row) {
  if (!Row)
    return 0;
  StringRef Family = VGPUFamilyNames[Row->Family];
  StringRef Stem = VGPUStemNames[Row->Stem];
  uint8_t G = 0;
  if (Family == "SHFL")
    G |= VGPUOpcodeGroup::Shuffle;
  if (Family == "LDC") {
    G |= VGPUOpcodeGroup::Ldc;
    if (Stem.starts_with("LDCK"))
      G |= Stem == "LDCK" ? VGPUOpcodeGroup::Ldck
                          : VGPUOpcodeGroup::Ldck | VGPUOpcodeGroup::LdckMulti;
  }
  return G;
}

void build() {
  InitVGPUMCInstrInfo(&T.Info);
  Record.Descs = &T.Info;
  Record.NameIndex = VGPUInstrNameIndices;
  Record.NameLengths = nullptr;
  Record.NameText = VGPUInstrNameData;
  Record.NumOpcodes = VGPUNumOpcodes;
  T.FirstTarget = VGPUNumOpcodes;
  T.NumSiblings = 0;
  for (const VGPUOpcodeRow &R : VGPUOpcodeRows) {
    T.RowOf[R.Opcode] = &R;
    T.FirstTarget = std::min(T.FirstTarget, R.Opcode);
    T.Siblings[T.NumSiblings++] = {R.Stem, R.Form, R.Opcode};
  }
  for (unsigned Opc = 0; Opc != VGPUNumOpcodes; ++Opc)
    T.Facts[Opc] = {T.Info.get(Opc).TSFlags, T.RowOf[Opc] != nullptr,
                    opcodeGroups(T.RowOf[Opc])};
  // Of two rows with the same stem and form the later one is found.
  std::stable_sort(T.Siblings, T.Siblings + T.NumSiblings, siblingBefore);
  T.CopyRecord = 0;
  for (unsigned I = 0; I != VGPUNumLayoutRecords; ++I) {
    const uint32_t *W = VGPULayoutWords + VGPULayoutRecordOffsets[I];
    if (W[0] == 1 && W[1] == 1 && W[2] == 1 && W[3] == 1) {
      T.CopyRecord = I;
      break;
    }
  }
  for (unsigned Opc = 0; Opc != VGPUNumOpcodes; ++Opc) {
    unsigned I = 0;
    if (Opc == TargetOpcode::COPY)
      I = T.CopyRecord;
    else if (T.RowOf[Opc])
      I = (T.Facts[Opc].TSFlags >> VGPUTSFlags::LayoutShift) &
          VGPUTSFlags::LayoutMask;
    T.LayoutOf[Opc] = I < VGPUNumLayoutRecords
                          ? VGPULayoutWords + VGPULayoutRecordOffsets[I]
                          : nullptr;
  }
  buildOperandSlots();
}

// The target's registration builds the tables (a program that reads them
// without registering the target builds them at its first read); once built,
// a read is a plain load.
const Tables &initialised() {
  if (LLVM_UNLIKELY(!Built.load(std::memory_order_acquire)))
    initVGPUInstrInfoRecord();
  return T;
}

} // namespace

void llvm::initVGPUInstrInfoRecord() {
  if (Built.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> Lock(BuildLock);
  if (Built.load(std::memory_order_relaxed))
    return;
  build();
  vgpu_detail::OpcodeFacts.store(T.Facts, std::memory_order_release);
  Built.store(true, std::memory_order_release);
}

std::atomic<const VGPUOpcodeFacts *> llvm::vgpu_detail::OpcodeFacts{nullptr};

const VGPUOpcodeFacts *llvm::vgpu_detail::buildOpcodeFacts() {
  initVGPUInstrInfoRecord();
  return OpcodeFacts.load(std::memory_order_acquire);
}

void llvm::vgpu_detail::opcodeOutsideTable() {
  VGPU_UNREACHABLE("opcode outside the descriptor table");
}

const VGPUInstrInfoRecord &llvm::getVGPUInstrInfoRecord() {
  initialised();
  return Record;
}

const MCInstrDesc &VGPUInstrInfo::getOpcodeDesc(unsigned Opc) {
  VGPU_ASSERT(Opc < VGPUNumOpcodes, "opcode outside the descriptor table");
  return initialised().Info.get(Opc);
}

const char *VGPUInstrInfo::getOpcodeName(unsigned Opc) {
  const VGPUInstrInfoRecord &R = getVGPUInstrInfoRecord();
  VGPU_ASSERT(Opc < R.NumOpcodes, "opcode outside the descriptor table");
  return R.NameText + R.NameIndex[Opc];
}

const VGPUOpcodeRow *VGPUInstrInfo::getOpcodeRow(unsigned Opc) {
  return Opc < VGPUNumOpcodes ? initialised().RowOf[Opc] : nullptr;
}

int VGPUInstrInfo::getSiblingOpcode(unsigned Opc, const char *Form) {
  const VGPUOpcodeRow *Row = getOpcodeRow(Opc);
  if (!Row)
    return -1;
  const Tables &Tb = initialised();
  const Sibling Key{Row->Stem, Form, 0};
  const Sibling *End = Tb.Siblings + Tb.NumSiblings;
  const Sibling *It = std::upper_bound(Tb.Siblings, End, Key, siblingBefore);
  if (It == Tb.Siblings || siblingBefore(It[-1], Key))
    return -1;
  return int(It[-1].Opcode);
}

const char *VGPUInstrInfo::getFamilyName(unsigned Opc) {
  const VGPUOpcodeRow *Row = getOpcodeRow(Opc);
  return Row ? VGPUFamilyNames[Row->Family] : "";
}

const char *VGPUInstrInfo::getStemName(unsigned Opc) {
  const VGPUOpcodeRow *Row = getOpcodeRow(Opc);
  return Row ? VGPUStemNames[Row->Stem] : "";
}

unsigned VGPUInstrInfo::getHwSubOpcodeOf(unsigned Opc) {
  return getTSFlags(Opc) & VGPUTSFlags::SubOpcodeMask;
}

unsigned VGPUInstrInfo::getHwSubOpcode(const MachineInstr &MI) {
  return getHwSubOpcodeOf(MI.getOpcode());
}

unsigned VGPUInstrInfo::getDescHwSubOpcode(const MCInstrDesc &Desc) {
  return Desc.TSFlags & VGPUTSFlags::SubOpcodeMask;
}

unsigned VGPUInstrInfo::getOpcodeTypeField(unsigned Opc) {
  return (getTSFlags(Opc) >> 14) & 7;
}

unsigned VGPUInstrInfo::getOpcodeMemDataType(unsigned Opc) {
  return (getTSFlags(Opc) >> 23) & 7;
}

bool VGPUInstrInfo::isVectorLoadOpcode(unsigned Opc) {
  return (getTSFlags(Opc) >> 31) & 1;
}

bool VGPUInstrInfo::hasFlagsOperandBit(unsigned Opc) {
  return getTSFlags(Opc) & VGPUTSFlags::HasFlagsOperand;
}

bool VGPUInstrInfo::isThreeSourceMarked(unsigned Opc) {
  return getTSFlags(Opc) & VGPUTSFlags::ThreeSource;
}

const uint32_t *VGPUInstrInfo::getLayoutWords(unsigned &NumWords) {
  NumWords = VGPUNumLayoutWords;
  return VGPULayoutWords;
}

unsigned VGPUInstrInfo::getNumLayoutRecords() { return VGPUNumLayoutRecords; }

unsigned VGPUInstrInfo::getLayoutRecordIndex(unsigned Opc) {
  if (Opc == TargetOpcode::COPY)
    return initialised().CopyRecord;
  if (!isTargetOpcode(Opc))
    return 0;
  unsigned I = (getTSFlags(Opc) >> VGPUTSFlags::LayoutShift) &
               VGPUTSFlags::LayoutMask;
  VGPU_ASSERT(I < VGPUNumLayoutRecords, "operand-layout index out of range");
  return I;
}

// The record's words: D, S, then D + S counts.
static const uint32_t *layoutRecord(unsigned Opc) {
  if (Opc < VGPUNumOpcodes)
    if (const uint32_t *W = initialised().LayoutOf[Opc])
      return W;
  return VGPULayoutWords +
         VGPULayoutRecordOffsets[VGPUInstrInfo::getLayoutRecordIndex(Opc)];
}

unsigned VGPUInstrInfo::getNumDstOperands(unsigned Opc) {
  return layoutRecord(Opc)[0];
}

unsigned VGPUInstrInfo::getNumSrcOperands(unsigned Opc) {
  return layoutRecord(Opc)[1];
}

const uint32_t *VGPUInstrInfo::getOperandLayoutCounts(unsigned Opc) {
  return layoutRecord(Opc) + 2;
}

unsigned VGPUInstrInfo::getMachineOperandKind(unsigned Opc, unsigned Idx) {
  VGPU_ASSERT(Opc == TargetOpcode::COPY || Opc < VGPUNumOpcodes,
              "opcode outside the descriptor table");
  return machineOperandKind(initialised(), Opc, Idx);
}

// The range of logical operand K (destinations first) of an opcode whose
// layout record is W, for the opcodes without slots; R starts empty. Fatal
// when a kind outside 1-3 must not occur (destinations).
static void logicalRange(VGPUOperandRange &R, unsigned Opc, const uint32_t *W,
                         unsigned K, bool Fatal) {
  if (K >= W[0] + W[1])
    return;
  const uint32_t *Counts = W + 2;
  if (Counts[K] == 0)
    return;
  unsigned First = 0;
  for (unsigned I = 0; I != K; ++I)
    First += Counts[I];
  unsigned Kind = VGPUInstrInfo::getMachineOperandKind(Opc, First);
  if (!isRangeKind(Kind)) {
    if (Fatal)
      VGPU_UNREACHABLE("destination operand of unknown kind");
    return;
  }
  R.First = int16_t(First);
  R.End = int16_t(First + Counts[K]);
  R.Kind = Kind;
}

static void fromSlot(VGPUOperandRange &R, const OperandSlot &S) {
  R.First = S.First;
  R.End = S.End;
  R.Kind = S.Kind;
}

void VGPUInstrInfo::getSrcOperandRange(VGPUOperandRange &R, unsigned Opc,
                                       unsigned Src) {
  R = VGPUOperandRange();
  const Tables &Tb = initialised();
  if (const uint32_t *W = Opc < VGPUNumOpcodes ? Tb.LayoutOf[Opc] : nullptr) {
    if (Src < W[1])
      fromSlot(R, Tb.Slots[Tb.SlotsOf[Opc] + W[0] + Src]);
    return;
  }
  const uint32_t *W = layoutRecord(Opc);
  if (Src < W[1])
    logicalRange(R, Opc, W, W[0] + Src, false);
}

void VGPUInstrInfo::getDstOperandRange(VGPUOperandRange &R, unsigned Opc,
                                       unsigned Dst) {
  R = VGPUOperandRange();
  const Tables &Tb = initialised();
  if (const uint32_t *W = Opc < VGPUNumOpcodes ? Tb.LayoutOf[Opc] : nullptr) {
    if (Dst >= W[0])
      return;
    const OperandSlot &S = Tb.Slots[Tb.SlotsOf[Opc] + Dst];
    if (S.Other)
      VGPU_UNREACHABLE("destination operand of unknown kind");
    fromSlot(R, S);
    return;
  }
  const uint32_t *W = layoutRecord(Opc);
  if (Dst < W[0])
    logicalRange(R, Opc, W, Dst, true);
}

void VGPUInstrInfo::getLogicalOperandRange(VGPUOperandRange &R, unsigned Opc,
                                           unsigned MOIdx) {
  R = VGPUOperandRange();
  const uint32_t *W = layoutRecord(Opc);
  unsigned Start = 0;
  for (unsigned K = 0, E = W[0] + W[1]; K != E; ++K) {
    unsigned End = Start + W[2 + K];
    if (End > MOIdx) {
      R.First = int16_t(Start);
      R.End = int16_t(End);
      R.Kind = getMachineOperandKind(Opc, MOIdx);
      return;
    }
    Start = End;
  }
}

unsigned VGPUInstrInfo::getLogicalOperandIndex(unsigned Opc, unsigned MOIdx,
                                               bool *IsFirst) {
  const uint32_t *W = layoutRecord(Opc);
  unsigned Start = 0, E = W[0] + W[1];
  for (unsigned K = 0; K != E; ++K) {
    unsigned End = Start + W[2 + K];
    if (End > MOIdx) {
      if (IsFirst)
        *IsFirst = MOIdx == Start;
      return K;
    }
    Start = End;
  }
  if (IsFirst)
    *IsFirst = false;
  return E;
}

unsigned VGPUInstrInfo::getOpcodeNumDefs(unsigned Opc) {
  const VGPUOpcodeRow *Row = getOpcodeRow(Opc);
  if (Row && Row->NumDefs > 255)
    return Row->NumDefs;
  return getOpcodeDesc(Opc).getNumDefs();
}

unsigned VGPUInstrInfo::getNumDefs(const MachineInstr &MI) {
  return getOpcodeNumDefs(MI.getOpcode());
}

void llvm::initVGPUMCInstrInfo(MCInstrInfo *II) { InitVGPUMCInstrInfo(II); }
