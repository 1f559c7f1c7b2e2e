//===- PrintShaderStats.cpp - The statistics report text ------------------===//
//
// An indented report of a statistics record: a preamble section when the
// shader has one, the main-body section and the resource figures. Lines
// that would show zero are left out.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/Support/raw_ostream.h"

#include <cstdio>

using namespace vcc;
using namespace vcc::stats;

namespace {

// One line of the report. Rpt is NoField for a single-value line; the
// preamble section uses PreFormat (or Format) unless Pre is NoField.
struct ReportLine {
  // A printf format that must agree with the repeat field beside it. With a real repeat field
  // printLine passes two ints and a double, with NoField it passes one int. The compiler can't
  // check the pairing because the format is not a literal at the snprintf call.
  const char *Format;
  // Field indices into the statistics record, not values. The table therefore holds nothing of any
  // one shader and can be shared by all reports.
  uint32_t Main, MainRpt;
  uint32_t Pre, PreRpt;
  // Null in nearly all rows. It is set only where the preamble section words or spaces its label
  // differently from the main body, and it must take the same arguments as Format.
  const char *PreFormat;
};

// Indexed by instruction kind, so the order must follow the enumeration that NumKinds closes. A
// missing entry still compiles and leaves a null format at the end of the array, while a dropped
// comma joins two neighbouring strings and shifts every later label by one.
const char *const KindFormats[NumKinds] = {
    "    - All Instructions: %8d,%8d (rpt), ratio %5.2f\n",
    "      - ALUs          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Half ALUs     : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Total NOPs    : %8d,%8d (rpt), ratio %5.2f\n",
    "      - NOPs          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Post-NOPs     : %8d,%8d (rpt), ratio %5.2f\n",
    "      - EFUs          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Half EFUs     : %8d,%8d (rpt), ratio %5.2f\n",
    "      - MOV class     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - MOVs        : %8d,%8d (rpt), ratio %5.2f\n",
    "          - FPConverts: %8d,%8d (rpt), ratio %5.2f\n",
    "        - Half MOVs   : %8d,%8d (rpt), ratio %5.2f\n",
    "        - MOVMsk      : %8d,%8d (rpt), ratio %5.2f\n",
    "      - CMP          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - MIN          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - MAX          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - RND          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - FLOOR        : %8d,%8d (rpt), ratio %5.2f\n",
    "      - CEIL         : %8d,%8d (rpt), ratio %5.2f\n",
    "      - SEL          : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Flat shading  : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Bary Inputs   : %8d,%8d (rpt), ratio %5.2f\n",
    "      - Initial Bary  : %8d,%8d (rpt), ratio %5.2f\n"};

// One value per line, since texture details have no repeat count. The leading spaces nest these
// rows under the "Texture Instrs" line, which buildReportLines pushes just before them.
const char *const TexFormats[NumTexDetails] = {
    "        - imm         : %8d\n",
    "        - imm_a       : %8d\n",
    "        - dyn         : %8d\n",
    "        - dyn_a       : %8d\n",
    "        - rck         : %8d\n",
    "        - lclamp      : %8d\n",
    "        - array       : %8d\n",
    "        - offset      : %8d\n",
    "        - proj        : %8d\n",
    "        - shadow      : %8d\n",
    "        - 3d          : %8d\n",
    "        - rpos        : %8d\n",
    "        - rinfo       : %8d\n",
    "        - dsx         : %8d\n",
    "        - dsxpp       : %8d\n",
    "        - dsy         : %8d\n",
    "        - dsypp       : %8d\n",
    "        - gather      : %8d\n",
    "        - gatherR     : %8d\n",
    "        - gatherG     : %8d\n",
    "        - gatherB     : %8d\n",
    "        - gatherA     : %8d\n",
    "        - gquad       : %8d\n",
    "        - gpixel      : %8d\n",
    "        - msaa        : %8d\n",
    "        - lod         : %8d\n",
    "        - bias        : %8d\n",
    "        - befkill     : %8d\n",
    "        - isam        : %8d\n",
    "        - fsam        : %8d\n",
    "        - conv        : %8d\n",
    "        - msconv      : %8d\n",
    "        - conv_pp     : %8d\n",
    "        - getbuf      : %8d\n",
    "        - getlod      : %8d\n",
    "        - getsize     : %8d\n",
    "        - getpos      : %8d\n",
    "        - getinfo     : %8d\n",
    "        - tcinv       : %8d\n",
    "        - img         : %8d\n",
    "        - hof         : %8d\n",
    "        - pcmn        : %8d\n",
    "        - sad         : %8d\n",
    "        - ssd         : %8d\n",
    "        - rbi         : %8d\n",
    "        - tpshfl      : %8d\n",
    "        - inittex     : %8d\n", "        - itex*const     : %8d\n"};

// Two counts and a ratio per operation, nested under "Loads/Stores". The operations that also have
// preamble counters must come first, because buildReportLines tells them apart by index alone.
const char *const MemFormats[NumMemOps] = {
    "        - ldc           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldck          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldgb          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldib          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldp           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldg           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldgk          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldl           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldlw          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldlv          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldgen         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - atomicg       : %8d,%8d (rpt), ratio %5.2f\n",
    "        - atomicl       : %8d,%8d (rpt), ratio %5.2f\n",
    "        - g2l           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - l2g           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stc           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stp           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stg           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stl           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stlw          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - sti           : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stib          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stgb          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stgen         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldca          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldgba         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - shfl          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - shflsame      : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldiba         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - ldga          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stiba         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stgba         : %8d,%8d (rpt), ratio %5.2f\n",
    "        - atomicga      : %8d,%8d (rpt), ratio %5.2f\n",
    "        - stga          : %8d,%8d (rpt), ratio %5.2f\n",
    "        - addrcalc      : %8d,%8d (rpt), ratio %5.2f\n",
    "        - bindlessi     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - bindlessu     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - bindlessd     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - getwid     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - getspid     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - pipr     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - pipc     : %8d,%8d (rpt), ratio %5.2f\n",
    "        - emit     : %8d,%8d (rpt), ratio %5.2f\n"};

const char *const SizeFormats[NumMemSizes] = {
    "        - ldcsize     : %8d\n",
    "        - ldgbsize    : %8d\n",
    "        - ldibsize    : %8d\n",
    "        - ldpsize     : %8d\n",
    "        - ldgsize     : %8d\n",
    "        - ldgksize     : %8d\n",
    "        - ldlsize     : %8d\n",
    "        - ldlwsize    : %8d\n",
    "        - ldlvsize    : %8d\n",
    "        - ldgensize   : %8d\n",
    "        - stpsize     : %8d\n",
    "        - stgsize     : %8d\n",
    "        - stlsize     : %8d\n",
    "        - stlwsize    : %8d\n",
    "        - stisize     : %8d\n",
    "        - stibsize    : %8d\n",
    "        - stgbsize    : %8d\n",
    "        - stgensize   : %8d\n",
    "        - ldcasize    : %8d\n",
    "        - ldgbasize   : %8d\n",
    "        - ldibasize   : %8d\n",
    "        - ldgasize    : %8d\n",
    "        - stcsize     : %8d\n",
    "        - stibasize   : %8d\n",
    "        - stgbasize   : %8d\n",
    "        - stgasize    : %8d\n",
    "        - memory_ldAllsize : %8d\n", "        - memory_stAllsize : %8d\n"};

// The indentation varies within this table because it is part of the text: the sync flag and SY
// rows sit one level further out than the instruction rows.
const char *const FlowFormats[NumFlow] = {
    "      - EI Position   : %8d\n",
    "      - Flow Instrs   : %8d\n",
    "      - PREDT Instrs  : %8d\n",
    "      - PREDE Instrs  : %8d\n",
    "      - PREDF Instrs  : %8d\n",
    "      - BRAA Instrs   : %8d\n",
    "      - BRAO Instrs   : %8d\n",
    "      - BRAC Instrs   : %8d\n",
    "      - Sync Instrs   : %8d\n",
    "      - Barriers      : %8d\n",
    "      - Fences        : %8d\n",
    "      - Sleeps        : %8d\n",
    "      - Data Cleans   : %8d\n",
    "      - Data Flushes  : %8d\n",
    "      - DataInvalidate: %8d\n",
    "      - InstInvalidate: %8d\n",
    "      - non-preempt st: %8d\n",
    "      - non-preempt end: %8d\n",
    "      - save callstack: %8d\n",
    "      - store callst  : %8d\n",
    "    - Short sync flags: %8d\n",
    "    - Long sync flags : %8d\n",
    "      - Loop/backedges: %8d\n",
    "    - SY before ei pos: %8d\n",
    "    - SY in lock region: %8d\n"};

const char *const ResourceFormats[NumResources] = {
    "    - Const Registers : %8d\n",
    "      - Const Buffers : %8d\n",
    "      - Compiler Defs : %8d\n",
    "    - CBs needing OOB : %8d\n",
    "    - CBs regs usable : %8d\n",
    "    - Full Registers  : %8d\n",
    "    - Half Registers  : %8d\n",
    "    - uGPR Registers  : %8d\n",
    "    - sGPR Registers  : %8d\n",
    "    - Unified Regs    : %8d\n",
    "    - Scratch space   : %8d\n",
    "    - Total footprint : %8d\n",
    "    - Single GPR Pool : %8d\n",
    "    - VPC Indices     : %8d\n",
    "    - Primitive Size  : %8d\n",
    "    - Wave sizes      : %8d\n",
    "    - Wave size mode  : %8d\n",
    "    - Max num of waves: %8d\n",
    "    - Early Preamble  : %8d\n", "    - Fiber Count     : %8d\n"};

// Lays out the report once, in print order. Both sections walk this same list, so moving a block
// here moves it in the preamble and in the main body. Each "base + index" sum relies on the fields
// of a group lying next to each other in the record, in the order of the matching format table.
std::vector<ReportLine> buildReportLines() {
  std::vector<ReportLine> Lines;
  // Each kind owns four counters: instructions and repeats, for the main body and for the
  // preamble. Half MOVs is the one kind whose preamble label is spelled differently.
  for (uint32_t K = 0; K != NumKinds; ++K)
    Lines.push_back({KindFormats[K], KindInstMain + K, KindRptMain + K,
                     KindInstPreamble + K, KindRptPreamble + K,
                     K == KHalfMOVs
                         ? "        - HalfMOVs    : %8d,%8d (rpt), ratio %5.2f\n"
                         : nullptr});
  Lines.push_back({"      - Texture Instrs: %8d,%8d (rpt), ratio %5.2f\n",
                   TexInstMain, TexRptMain, TexInstPreamble, TexRptPreamble,
                   nullptr});
  // The preamble field of a texture detail is looked up, not computed as base plus index. Where
  // the lookup gives NoField, the row appears in the main body only.
  for (uint32_t D = 0; D != NumTexDetails; ++D)
    Lines.push_back({TexFormats[D], TexDetailMain + D, NoField,
                     texDetailPreambleField(TexDetail(D)), NoField, nullptr});
  Lines.push_back({"      - Loads/Stores  : %8d,%8d (rpt), ratio %5.2f\n",
                   MemInstMain, MemRptMain, MemInstPreamble, MemRptPreamble,
                   nullptr});
  // Lock regions are reported for the main body only, hence NoField on the preamble side.
  Lines.push_back({"      - lock region   : %8d,%8d (rpt), ratio %5.2f\n",
                   LockInstMain, LockRptMain, NoField, NoField, nullptr});
  for (uint32_t M = 0; M != NumMemOps; ++M) {
    // Operations from NumMemOpsWithPreamble onwards have no preamble counters. Adding M to the
    // preamble base for them would read fields that belong to something else.
    bool Pre = M < NumMemOpsWithPreamble;
    Lines.push_back(
        {MemFormats[M], MemOpInstMain + M, MemOpRptMain + M,
         Pre ? MemOpInstPreamble + M : NoField,
         Pre ? MemOpRptPreamble + M : NoField,
         M == MLdgk ? "        - ldgk           : %8d,%8d (rpt), ratio %5.2f\n"
                    : nullptr});
  }
  for (uint32_t Z = 0; Z != NumMemSizes; ++Z)
    Lines.push_back({SizeFormats[Z], MemSizeMain + Z, NoField,
                     MemSizePreamble + Z, NoField, nullptr});
  for (uint32_t F = 0; F != NumFlow; ++F) {
    // Only some flow counters have a preamble twin, and those are packed under their own
    // numbering, so F can't serve as the offset. NoField has to be tested before the addition,
    // since FlowPreamble + NoField would wrap to an unrelated index and no longer compare equal to
    // NoField.
    uint32_t Side = flowSideIndex(Flow(F));
    Lines.push_back({FlowFormats[F], FlowMain + F, NoField,
                     Side == NoField ? NoField : FlowPreamble + Side, NoField,
                     nullptr});
  }
  // Resource figures describe the shader as a whole. With no preamble field they come out once, at
  // the end of the main body section.
  for (uint32_t R = 0; R != NumResources; ++R)
    Lines.push_back({ResourceFormats[R], ResourceBase + R, NoField, NoField,
                     NoField, nullptr});
  return Lines;
}

const std::vector<ReportLine> &reportLines() {
  // Built on the first call and kept for the life of the program. Initialization of a local static
  // is thread-safe, and the returned reference stays valid because the vector is const and never
  // rebuilt.
  static const std::vector<ReportLine> Lines = buildReportLines();
  return Lines;
}

// Writes one row, or nothing when its first value is zero. First and Rpt are field indices; Rpt
// may be NoField, but First must be a real field because get does no range check.
void printLine(llvm::raw_ostream &OS, const char *Format,
               const StaticOBJStats &S, uint32_t First, uint32_t Rpt) {
  uint32_t V = S.get(First);
  // Besides hiding empty rows, this keeps the division below from having a zero divisor. A row
  // with a zero count is dropped even if its repeat field is not zero.
  if (V == 0)
    return;
  // Large enough for the longest row: about 40 characters of fixed text, two ints of at most 11
  // characters and a ratio of at most 13.
  char Buf[128];
  if (Rpt == NoField) {
    // The cast matches %d and shows all-ones fields as -1. An EI Position still at its initial
    // value is not zero, so it is printed, as -1.
    std::snprintf(Buf, sizeof(Buf), Format, int32_t(V));
  } else {
    uint32_t R = S.get(Rpt);
    // Repeats per instruction, divided in single precision and widened only for the variadic call.
    // With V = 8 and R = 20 the row ends in "ratio  2.50".
    float Ratio = float(R) / float(V);
    std::snprintf(Buf, sizeof(Buf), Format, int32_t(V), int32_t(R),
                  double(Ratio));
  }
  OS << Buf;
}

} // namespace

void vcc::printShaderStats(const StaticOBJStats &S, llvm::raw_ostream *OS) {
  if (!OS)
    return;
  *OS << "\n- Instruction stats\n";
  // KindInstMain is both the base of the kind counters and the field of the first kind, "All
  // Instructions", so this reads the main body total. At zero the report ends here, without
  // preamble section or resource figures.
  if (S.get(KindInstMain) == 0) {
    *OS << "    - None\n";
    return;
  }
  const std::vector<ReportLine> &Lines = reportLines();
  // The same test on the preamble total, so a shader without a preamble gets no empty heading.
  if (S.get(KindInstPreamble) != 0) {
    *OS << "\n  - Preamble stats\n";
    for (const ReportLine &L : Lines)
      if (L.Pre != NoField)
        printLine(*OS, L.PreFormat ? L.PreFormat : L.Format, S, L.Pre,
                  L.PreRpt);
  }
  *OS << "\n  - Main Body stats\n";
  for (const ReportLine &L : Lines)
    printLine(*OS, L.Format, S, L.Main, L.MainRpt);
  // printLine drops zero rows, but the full register count is reported even at zero. It is written
  // here in the same column layout, and so comes after the other resource rows instead of in its
  // usual place.
  if (S.get(resourceField(RFullRegisters)) == 0) {
    *OS << "    ";
    *OS << "- Full Registers  ";
    *OS << ":        0\n";
  }
  // A record that covers more than one object gets no wave estimate.
  if (S.get(FieldObjectCount) > 1)
    return;
  if (S.showMaximalWaves()) {
    uint32_t Unified = S.get(resourceField(RUnifiedRegs));
    // A nonzero unified count is taken as it stands. Otherwise two half registers count as one
    // full register, rounded up: 5 full and 3 half give 5 + (3 + 1) / 2 = 7.
    uint32_t Regs = Unified ? Unified
                            : S.get(resourceField(RFullRegisters)) +
                                  (S.get(resourceField(RHalfRegisters)) + 1) / 2;
    // Guards the division by Regs below. The signed compare also rejects counts with the top bit
    // set.
    if (int32_t(Regs) >= 1) {
      uint32_t Gen = S.get(FieldGeneration);
      static const char *const Names[4] = {"Mk1", "Mk2", "Mk3", "Mk4"};
      // Integer division rounds the wave count down. With 7 registers, generation 3 gives 96 / 7 =
      // 13 and any other generation 64 / 7 = 9.
      uint32_t Base = Gen == 3 ? 96 : 64;
      // Generations count from 0, so 0 prints as Mk1 and 3 as Mk4. The bound keeps larger values
      // from indexing past the four names.
      const char *Name = Gen < 4 ? Names[Gen] : "other";
      char Buf[128];
      std::snprintf(Buf, sizeof(Buf), "    - Maximal Waves   : %8d (%s)\n",
                    int32_t(Base / Regs), Name);
      *OS << Buf;
    }
  }
}
