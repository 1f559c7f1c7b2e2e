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
  const char *Format;
  uint32_t Main, MainRpt;
  uint32_t Pre, PreRpt;
  const char *PreFormat;
};

#define RPT ": %8d,%8d (rpt), ratio %5.2f\n"
#define ONE ": %8d\n"

const char *const KindFormats[NumKinds] = {
    "    - All Instructions" RPT, "      - ALUs          " RPT,
    "      - Half ALUs     " RPT, "      - Total NOPs    " RPT,
    "      - NOPs          " RPT, "      - Post-NOPs     " RPT,
    "      - EFUs          " RPT, "      - Half EFUs     " RPT,
    "      - MOV class     " RPT, "        - MOVs        " RPT,
    "          - FPConverts" RPT, "        - Half MOVs   " RPT,
    "        - MOVMsk      " RPT, "      - CMP          " RPT,
    "      - MIN          " RPT,  "      - MAX          " RPT,
    "      - RND          " RPT,  "      - FLOOR        " RPT,
    "      - CEIL         " RPT,  "      - SEL          " RPT,
    "      - Flat shading  " RPT, "      - Bary Inputs   " RPT,
    "      - Initial Bary  " RPT};

const char *const TexFormats[NumTexDetails] = {
    "        - imm         " ONE, "        - imm_a       " ONE,
    "        - dyn         " ONE, "        - dyn_a       " ONE,
    "        - rck         " ONE, "        - lclamp      " ONE,
    "        - array       " ONE, "        - offset      " ONE,
    "        - proj        " ONE, "        - shadow      " ONE,
    "        - 3d          " ONE, "        - rpos        " ONE,
    "        - rinfo       " ONE, "        - dsx         " ONE,
    "        - dsxpp       " ONE, "        - dsy         " ONE,
    "        - dsypp       " ONE, "        - gather      " ONE,
    "        - gatherR     " ONE, "        - gatherG     " ONE,
    "        - gatherB     " ONE, "        - gatherA     " ONE,
    "        - gquad       " ONE, "        - gpixel      " ONE,
    "        - msaa        " ONE, "        - lod         " ONE,
    "        - bias        " ONE, "        - befkill     " ONE,
    "        - isam        " ONE, "        - fsam        " ONE,
    "        - conv        " ONE, "        - msconv      " ONE,
    "        - conv_pp     " ONE, "        - getbuf      " ONE,
    "        - getlod      " ONE, "        - getsize     " ONE,
    "        - getpos      " ONE, "        - getinfo     " ONE,
    "        - tcinv       " ONE, "        - img         " ONE,
    "        - hof         " ONE, "        - pcmn        " ONE,
    "        - sad         " ONE, "        - ssd         " ONE,
    "        - rbi         " ONE, "        - tpshfl      " ONE,
    "        - inittex     " ONE, "        - itex*const     " ONE};

const char *const MemFormats[NumMemOps] = {
    "        - ldc           " RPT, "        - ldck          " RPT,
    "        - ldgb          " RPT, "        - ldib          " RPT,
    "        - ldp           " RPT, "        - ldg           " RPT,
    "        - ldgk          " RPT, "        - ldl           " RPT,
    "        - ldlw          " RPT, "        - ldlv          " RPT,
    "        - ldgen         " RPT, "        - atomicg       " RPT,
    "        - atomicl       " RPT, "        - g2l           " RPT,
    "        - l2g           " RPT, "        - stc           " RPT,
    "        - stp           " RPT, "        - stg           " RPT,
    "        - stl           " RPT, "        - stlw          " RPT,
    "        - sti           " RPT, "        - stib          " RPT,
    "        - stgb          " RPT, "        - stgen         " RPT,
    "        - ldca          " RPT, "        - ldgba         " RPT,
    "        - shfl          " RPT, "        - shflsame      " RPT,
    "        - ldiba         " RPT, "        - ldga          " RPT,
    "        - stiba         " RPT, "        - stgba         " RPT,
    "        - atomicga      " RPT, "        - stga          " RPT,
    "        - addrcalc      " RPT, "        - bindlessi     " RPT,
    "        - bindlessu     " RPT, "        - bindlessd     " RPT,
    "        - getwid     " RPT,    "        - getspid     " RPT,
    "        - pipr     " RPT,      "        - pipc     " RPT,
    "        - emit     " RPT};

const char *const SizeFormats[NumMemSizes] = {
    "        - ldcsize     " ONE, "        - ldgbsize    " ONE,
    "        - ldibsize    " ONE, "        - ldpsize     " ONE,
    "        - ldgsize     " ONE, "        - ldgksize     " ONE,
    "        - ldlsize     " ONE, "        - ldlwsize    " ONE,
    "        - ldlvsize    " ONE, "        - ldgensize   " ONE,
    "        - stpsize     " ONE, "        - stgsize     " ONE,
    "        - stlsize     " ONE, "        - stlwsize    " ONE,
    "        - stisize     " ONE, "        - stibsize    " ONE,
    "        - stgbsize    " ONE, "        - stgensize   " ONE,
    "        - ldcasize    " ONE, "        - ldgbasize   " ONE,
    "        - ldibasize   " ONE, "        - ldgasize    " ONE,
    "        - stcsize     " ONE, "        - stibasize   " ONE,
    "        - stgbasize   " ONE, "        - stgasize    " ONE,
    "        - memory_ldAllsize " ONE, "        - memory_stAllsize " ONE};

const char *const FlowFormats[NumFlow] = {
    "      - EI Position   " ONE, "      - Flow Instrs   " ONE,
    "      - PREDT Instrs  " ONE, "      - PREDE Instrs  " ONE,
    "      - PREDF Instrs  " ONE, "      - BRAA Instrs   " ONE,
    "      - BRAO Instrs   " ONE, "      - BRAC Instrs   " ONE,
    "      - Sync Instrs   " ONE, "      - Barriers      " ONE,
    "      - Fences        " ONE, "      - Sleeps        " ONE,
    "      - Data Cleans   " ONE, "      - Data Flushes  " ONE,
    "      - DataInvalidate" ONE, "      - InstInvalidate" ONE,
    "      - non-preempt st" ONE, "      - non-preempt end" ONE,
    "      - save callstack" ONE, "      - store callst  " ONE,
    "    - Short sync flags" ONE, "    - Long sync flags " ONE,
    "      - Loop/backedges" ONE, "    - SY before ei pos" ONE,
    "    - SY in lock region" ONE};

const char *const ResourceFormats[NumResources] = {
    "    - Const Registers " ONE, "      - Const Buffers " ONE,
    "      - Compiler Defs " ONE, "    - CBs needing OOB " ONE,
    "    - CBs regs usable " ONE, "    - Full Registers  " ONE,
    "    - Half Registers  " ONE, "    - uGPR Registers  " ONE,
    "    - sGPR Registers  " ONE, "    - Unified Regs    " ONE,
    "    - Scratch space   " ONE, "    - Total footprint " ONE,
    "    - Single GPR Pool " ONE, "    - VPC Indices     " ONE,
    "    - Primitive Size  " ONE, "    - Wave sizes      " ONE,
    "    - Wave size mode  " ONE, "    - Max num of waves" ONE,
    "    - Early Preamble  " ONE, "    - Fiber Count     " ONE};

#undef RPT
#undef ONE

std::vector<ReportLine> buildReportLines() {
  std::vector<ReportLine> Lines;
  for (uint32_t K = 0; K != NumKinds; ++K)
    Lines.push_back({KindFormats[K], KindInstMain + K, KindRptMain + K,
                     KindInstPreamble + K, KindRptPreamble + K,
                     K == KHalfMOVs
                         ? "        - HalfMOVs    : %8d,%8d (rpt), ratio %5.2f\n"
                         : nullptr});
  Lines.push_back({"      - Texture Instrs: %8d,%8d (rpt), ratio %5.2f\n",
                   TexInstMain, TexRptMain, TexInstPreamble, TexRptPreamble,
                   nullptr});
  for (uint32_t D = 0; D != NumTexDetails; ++D)
    Lines.push_back({TexFormats[D], TexDetailMain + D, NoField,
                     texDetailPreambleField(TexDetail(D)), NoField, nullptr});
  Lines.push_back({"      - Loads/Stores  : %8d,%8d (rpt), ratio %5.2f\n",
                   MemInstMain, MemRptMain, MemInstPreamble, MemRptPreamble,
                   nullptr});
  Lines.push_back({"      - lock region   : %8d,%8d (rpt), ratio %5.2f\n",
                   LockInstMain, LockRptMain, NoField, NoField, nullptr});
  for (uint32_t M = 0; M != NumMemOps; ++M) {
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
    uint32_t Side = flowSideIndex(Flow(F));
    Lines.push_back({FlowFormats[F], FlowMain + F, NoField,
                     Side == NoField ? NoField : FlowPreamble + Side, NoField,
                     nullptr});
  }
  for (uint32_t R = 0; R != NumResources; ++R)
    Lines.push_back({ResourceFormats[R], ResourceBase + R, NoField, NoField,
                     NoField, nullptr});
  return Lines;
}

const std::vector<ReportLine> &reportLines() {
  static const std::vector<ReportLine> Lines = buildReportLines();
  return Lines;
}

void printLine(llvm::raw_ostream &OS, const char *Format,
               const StaticOBJStats &S, uint32_t First, uint32_t Rpt) {
  uint32_t V = S.get(First);
  if (V == 0)
    return;
  char Buf[128];
  if (Rpt == NoField) {
    std::snprintf(Buf, sizeof(Buf), Format, int32_t(V));
  } else {
    uint32_t R = S.get(Rpt);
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
  if (S.get(KindInstMain) == 0) {
    *OS << "    - None\n";
    return;
  }
  const std::vector<ReportLine> &Lines = reportLines();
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
  if (S.get(resourceField(RFullRegisters)) == 0) {
    *OS << "    ";
    *OS << "- Full Registers  ";
    *OS << ":        0\n";
  }
  if (S.get(FieldObjectCount) > 1)
    return;
  if (S.showMaximalWaves()) {
    uint32_t Unified = S.get(resourceField(RUnifiedRegs));
    uint32_t Regs = Unified ? Unified
                            : S.get(resourceField(RFullRegisters)) +
                                  (S.get(resourceField(RHalfRegisters)) + 1) / 2;
    if (int32_t(Regs) >= 1) {
      uint32_t Gen = S.get(FieldGeneration);
      static const char *const Names[4] = {"Mk1", "Mk2", "Mk3", "Mk4"};
      uint32_t Base = Gen == 3 ? 96 : 64;
      const char *Name = Gen < 4 ? Names[Gen] : "other";
      char Buf[128];
      std::snprintf(Buf, sizeof(Buf), "    - Maximal Waves   : %8d (%s)\n",
                    int32_t(Base / Regs), Name);
      *OS << Buf;
    }
  }
}
