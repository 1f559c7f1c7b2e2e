//===- VGPUOpcodeTableTest.cpp - The master opcode table and its checks ---===//
//
// Reads VGPUOpcodes.def directly and through the generated descriptors: the
// counts per category, the flags-operand and three-source bits, the
// operand-layout table, the names' numbering in byte order, and the opcode
// names that the rest of the backend uses.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUOpcodeDefRows.h"

#include "llvm/MC/MCInstrDesc.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace llvm;

namespace {

using DefRow = VGPUOpcodeDefRow;
const DefRow *const Rows = VGPUOpcodeDefRows;

// The target opcodes with their generated enumerators, in row order.
const unsigned Opcodes[] = {
#define VGPU_OPCODE(Name, ...) VGPU::Name,
#include "VGPUOpcodes.def"
};

constexpr unsigned NumRows = VGPUNumOpcodeDefRows;

std::vector<std::string> readWords(const std::string &File) {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/llvm/lib/Target/Pelix/" + File);
  std::vector<std::string> Words;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::istringstream S(Line);
    for (std::string W; S >> W;)
      Words.push_back(W);
  }
  return Words;
}

std::map<std::string, unsigned> opcodeByName() {
  std::map<std::string, unsigned> M;
  for (unsigned I = 0; I != NumRows; ++I)
    M[Rows[I].Name] = Opcodes[I];
  return M;
}

TEST(VGPUOpcodeTable, OneRowPerTargetOpcode) {
  EXPECT_EQ(NumRows, 1753u);
  EXPECT_EQ(unsigned(VGPU::INSTRUCTION_LIST_END), 295u + 1753u);
  std::set<unsigned> Seen(std::begin(Opcodes), std::end(Opcodes));
  EXPECT_EQ(Seen.size(), NumRows);
  for (unsigned I = 0; I != NumRows; ++I) {
    EXPECT_TRUE(VGPUInstrInfo::isTargetOpcode(Opcodes[I])) << Rows[I].Name;
    EXPECT_STREQ(VGPUInstrInfo::getOpcodeName(Opcodes[I]), Rows[I].Name);
    if (I) {
      EXPECT_LT(std::string(Rows[I - 1].Name), std::string(Rows[I].Name))
          << "rows out of byte order at " << Rows[I].Name;
    }
  }
  for (unsigned Opc = 0; Opc != 295; ++Opc)
    EXPECT_FALSE(VGPUInstrInfo::isTargetOpcode(Opc)) << Opc;
}

TEST(VGPUOpcodeTable, CountsPerCategory) {
  const unsigned Want[10] = {27, 75, 570, 226, 17, 141, 612, 38, 45, 3};
  unsigned Got[10] = {};
  for (unsigned Opc : Opcodes)
    ++Got[VGPUInstrInfo::getOpcodeCategory(Opc)];
  ++Got[VGPUInstrInfo::getOpcodeCategory(TargetOpcode::BUNDLE)];
  for (unsigned C = 0; C != 10; ++C)
    EXPECT_EQ(Got[C], Want[C]) << "category " << C;
  // The generated target flags carry the row's fields.
  for (unsigned I = 0; I != NumRows; ++I) {
    uint64_t TS = VGPUInstrInfo::getTSFlags(Opcodes[I]);
    EXPECT_EQ(int((TS >> 6) & 15), Rows[I].Category) << Rows[I].Name;
    EXPECT_EQ(int(TS & 63), Rows[I].SubOpcode) << Rows[I].Name;
    EXPECT_EQ(TS & (((uint64_t(1) << 23) - 1) << 14), Rows[I].Fields)
        << Rows[I].Name;
    EXPECT_EQ(TS & ((uint64_t(7) << 11) | (((uint64_t(1) << 14) - 1) << 37)),
              0u)
        << "bits 11-13 and 37-50 of " << Rows[I].Name;
  }
}

TEST(VGPUOpcodeTable, FlagsOperandAndThreeSourceBits) {
  const std::set<std::string> MoveRows = {
      "CVTi",     "CVTr",     "F2HPDi",   "F2HPDr",    "FGATrr",   "FMOVSra",
      "FMOVSri",  "FMOVar",   "FMOVra",   "FMOVri",    "FMOVrr",   "FSWZrr",
      "HFMOVar",  "HFMOVra",  "HFMOVri",  "HFMOVrr",   "HIMOVar",  "HIMOVra",
      "HIMOVri",  "HIMOVrr",  "IGATrr",   "IMOVA1i",   "IMOVA1r",  "IMOVSra",
      "IMOVSri",  "IMOVar",   "IMOVra",   "IMOVri",    "IMOVrr",   "ISWZrr",
      "MOVMSK",   "PREDMOVE", "READ_REG", "WRITE_REG", "ZEROINIT_HIREG"};
  ASSERT_EQ(MoveRows.size(), 35u);
  unsigned Bit10 = 0, Bit63 = 0;
  for (unsigned I = 0; I != NumRows; ++I) {
    const DefRow &R = Rows[I];
    bool Has = VGPUInstrInfo::hasFlagsOperandBit(Opcodes[I]);
    bool Three = VGPUInstrInfo::isThreeSourceMarked(Opcodes[I]);
    bool Want;
    switch (R.Category) {
    case 2:
    case 4:
      Want = true;
      break;
    case 3:
      Want = std::string(R.Name) != "FWMM" && std::string(R.Name) != "HFWMM";
      break;
    case 1:
      Want = MoveRows.count(R.Name);
      break;
    default:
      Want = false;
    }
    EXPECT_EQ(Has, Want) << "bit 10 of " << R.Name;
    bool WantThree = (R.Category == 3 && Want) ||
                     std::string(R.Name) == "BARYi" ||
                     std::string(R.Name) == "FLATi";
    EXPECT_EQ(Three, WantThree) << "bit 63 of " << R.Name;
    Bit10 += Has;
    Bit63 += Three;
    // A flags operand is the last declared operand.
    if (Has) {
      const MCInstrDesc &D = VGPUInstrInfo::getOpcodeDesc(Opcodes[I]);
      ASSERT_GT(D.getNumOperands(), 0u) << R.Name;
      EXPECT_EQ(D.operands()[D.getNumOperands() - 1].OperandType,
                MCOI::OPERAND_IMMEDIATE)
          << R.Name;
    }
  }
  EXPECT_EQ(Bit10, 570u + 17u + 224u + 35u);
  EXPECT_EQ(Bit63, 226u);
}

TEST(VGPUOpcodeTable, OperandLayoutRecords) {
  unsigned NumWords;
  const uint32_t *W = VGPUInstrInfo::getLayoutWords(NumWords);
  // Records of D, S, D + S counts and a terminating 0, back to back.
  unsigned Records = 0, Pos = 0;
  while (Pos < NumWords) {
    ASSERT_LE(Pos + 3 + W[Pos] + W[Pos + 1], NumWords);
    Pos += 2 + W[Pos] + W[Pos + 1];
    EXPECT_EQ(W[Pos], 0u) << "record " << Records << " not terminated";
    ++Pos;
    ++Records;
  }
  EXPECT_EQ(Records, VGPUInstrInfo::getNumLayoutRecords());
  EXPECT_EQ(Records, 96u);
  EXPECT_EQ(NumWords, 650u);

  // The telling records: {opcode, D, S, counts}.
  struct Case {
    unsigned Opc;
    std::vector<uint32_t> Want;
  } Cases[] = {
      {TargetOpcode::PHI, {0, 0}},
      {VGPU::FENCE, {0, 0}},
      {VGPU::END, {0, 0}},
      {VGPU::BAR, {0, 0}},
      {TargetOpcode::COPY, {1, 1, 1, 1}},
      {VGPU::FMOVrr, {1, 1, 1, 1}},
      {VGPU::FRCPr, {1, 1, 1, 1}},
      {VGPU::FADDrr, {1, 2, 1, 1, 1}},
      {VGPU::FADDri, {1, 2, 1, 1, 1}},
      {VGPU::ICMP32rr, {1, 2, 1, 1, 1}},
      {VGPU::CVTi, {1, 2, 1, 1, 1}},
      {VGPU::FADDar, {1, 2, 1, 3, 1}},
      {VGPU::AADDgs32, {1, 2, 1, 3, 1}},
      {VGPU::FMOVar, {1, 1, 3, 1}},
      {VGPU::FMAD32rrr, {1, 3, 1, 1, 1, 1}},
      {VGPU::BSELECTrrr, {1, 3, 1, 1, 1, 1}},
      {VGPU::FLOADg, {1, 2, 1, 2, 1}},
      {VGPU::FLOADp, {1, 2, 1, 2, 1}},
      {VGPU::FSTOREg, {1, 2, 2, 4, 1}},
      {VGPU::FSTOREp, {1, 2, 2, 4, 1}},
      {VGPU::MULTICOPY4rr, {1, 4, 4, 1, 1, 1, 1}},
      {VGPU::LDCK4ii, {1, 3, 16, 1, 1, 1}},
      {VGPU::LDCK128ii, {1, 3, 512, 1, 1, 1}},
      {VGPU::LDCK256ii, {1, 3, 1024, 1, 1, 1}},
      {VGPU::CALL_DYNAMIC, {8, 1, 4, 4, 4, 4, 4, 4, 4, 4, 1}},
      {VGPU::JUMP, {0, 1, 1}},
      {VGPU::BRAA, {0, 3, 1, 1, 1}},
      {VGPU::BRAO, {0, 3, 1, 1, 1}},
      {VGPU::BRAC, {0, 7, 1, 1, 1, 1, 1, 1, 1}},
      {VGPU::FSAMGPi, {1, 3, 4, 10, 4, 2}},
      {VGPU::FISAMOi, {1, 4, 4, 5, 4, 2, 1}},
      {VGPU::RESFMTi, {1, 3, 3, 0, 0, 1}},
  };
  for (const Case &C : Cases) {
    std::vector<uint32_t> Got = {VGPUInstrInfo::getNumDstOperands(C.Opc),
                                 VGPUInstrInfo::getNumSrcOperands(C.Opc)};
    const uint32_t *Counts = VGPUInstrInfo::getOperandLayoutCounts(C.Opc);
    for (unsigned K = 0; K != Got[0] + Got[1]; ++K)
      Got.push_back(Counts[K]);
    EXPECT_EQ(Got, C.Want) << VGPUInstrInfo::getOpcodeName(C.Opc);
  }
}

// Every logical operand's range, as kept per opcode, against the plain
// reading of the layout counts and the operand kinds.
TEST(VGPUOpcodeTable, LogicalRangesFollowTheLayoutCounts) {
  auto isRange = [](unsigned Kind) {
    return Kind == MCOI::OPERAND_IMMEDIATE || Kind == MCOI::OPERAND_REGISTER ||
           Kind == MCOI::OPERAND_MEMORY;
  };
  unsigned Checked = 0;
  for (unsigned Opc = 0; Opc != VGPU::INSTRUCTION_LIST_END; ++Opc) {
    unsigned D = VGPUInstrInfo::getNumDstOperands(Opc);
    unsigned S = VGPUInstrInfo::getNumSrcOperands(Opc);
    const uint32_t *Counts = VGPUInstrInfo::getOperandLayoutCounts(Opc);
    unsigned First = 0;
    for (unsigned K = 0; K != D + S; First += Counts[K], ++K) {
      unsigned Kind = VGPUInstrInfo::getMachineOperandKind(Opc, First);
      bool Present = Counts[K] != 0 && isRange(Kind);
      if (K < D && !Present && Counts[K] != 0)
        continue; // a destination of another kind is refused
      VGPUOperandRange R;
      if (K < D)
        VGPUInstrInfo::getDstOperandRange(R, Opc, K);
      else
        VGPUInstrInfo::getSrcOperandRange(R, Opc, K - D);
      const char *Name = VGPUInstrInfo::getOpcodeName(Opc);
      EXPECT_EQ(R.First, Present ? int(First) : -1) << Name << " operand " << K;
      EXPECT_EQ(R.End, Present ? int(First + Counts[K]) : -1) << Name << " operand " << K;
      EXPECT_EQ(R.Kind, Present ? Kind : 0u) << Name << " operand " << K;
      ++Checked;
    }
    VGPUOperandRange Past;
    VGPUInstrInfo::getSrcOperandRange(Past, Opc, S);
    EXPECT_EQ(Past.First, -1) << VGPUInstrInfo::getOpcodeName(Opc);
  }
  EXPECT_GT(Checked, 4000u);

  // A few read off by hand: {opcode, logical operand, first, end, kind}.
  struct Case {
    unsigned Opc, K;
    int First, End;
    unsigned Kind;
  } Cases[] = {
      {TargetOpcode::COPY, 1, 1, 2, MCOI::OPERAND_REGISTER},
      {VGPU::FADDrr, 2, 2, 3, MCOI::OPERAND_REGISTER},
      {VGPU::FADDri, 2, 2, 3, MCOI::OPERAND_IMMEDIATE},
      {VGPU::LDCK4ii, 0, 0, 16, MCOI::OPERAND_REGISTER},
      {VGPU::LDCK4ii, 3, 18, 19, MCOI::OPERAND_IMMEDIATE},
      {VGPU::FSTOREg, 0, 0, 2, MCOI::OPERAND_MEMORY},
      {VGPU::FSTOREg, 1, 2, 6, MCOI::OPERAND_REGISTER},
  };
  for (const Case &C : Cases) {
    VGPUOperandRange R;
    unsigned D = VGPUInstrInfo::getNumDstOperands(C.Opc);
    if (C.K < D)
      VGPUInstrInfo::getDstOperandRange(R, C.Opc, C.K);
    else
      VGPUInstrInfo::getSrcOperandRange(R, C.Opc, C.K - D);
    EXPECT_EQ(R.First, C.First) << VGPUInstrInfo::getOpcodeName(C.Opc);
    EXPECT_EQ(R.End, C.End) << VGPUInstrInfo::getOpcodeName(C.Opc);
    EXPECT_EQ(R.Kind, C.Kind) << VGPUInstrInfo::getOpcodeName(C.Opc);
  }
}

TEST(VGPUOpcodeTable, OldNumberingInByteOrder) {
  // A name's rank in byte order plus 15 (the generic opcodes before it).
  std::map<std::string, unsigned> Rank;
  for (unsigned I = 0; I != NumRows; ++I)
    Rank[Rows[I].Name] = I + 15;
  const std::pair<const char *, unsigned> Want[] = {
      {"AADDBAs32i", 15},   {"ADJCALLSTACKDOWN", 75}, {"ADJCALLSTACKUP", 76},
      {"FAKESTORE", 309},   {"FAKESTORE4", 310},      {"FAKESTOREv1", 311},
      {"FAKESTOREv2", 312}, {"FAKESTOREv3", 313},     {"FAKESTOREv4", 314},
      {"LDCAUii", 1263},    {"LDCrr", 1294},          {"USHFL16ii", 1649},
      {"USHFL32rr", 1656},  {"ZEROINIT_HIREG", 1767}};
  for (const auto &[Name, R] : Want) {
    ASSERT_TRUE(Rank.count(Name)) << Name;
    EXPECT_EQ(Rank[Name], R) << Name;
  }
  // The runs between the named ones are whole: LDCAUii to LDCrr are the 32
  // constant loads, USHFL16ii to USHFL32rr the eight shuffles.
  for (unsigned R = 1263; R <= 1294; ++R)
    EXPECT_EQ(std::string(Rows[R - 15].Name).substr(0, 3), "LDC") << R;
  for (unsigned R = 1649; R <= 1656; ++R)
    EXPECT_EQ(std::string(Rows[R - 15].Name).substr(0, 5), "USHFL") << R;
}

TEST(VGPUOpcodeTable, NamesTheBackendUsesArePresent) {
  std::map<std::string, unsigned> ByName = opcodeByName();
  std::vector<std::string> Names = readWords("backend-opcode-names.txt");
  ASSERT_GT(Names.size(), 1000u);
  for (const std::string &N : Names)
    EXPECT_TRUE(ByName.count(N)) << "opcode " << N << " missing";
  // Rows whose name no document uses are marked inferred, and only those.
  std::set<std::string> Used(Names.begin(), Names.end());
  for (unsigned I = 0; I != NumRows; ++I) {
    const VGPUOpcodeRow *Row = VGPUInstrInfo::getOpcodeRow(Opcodes[I]);
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(bool(Row->Inferred), !Used.count(Rows[I].Name)) << Rows[I].Name;
  }
}

TEST(VGPUOpcodeTable, ValidatorTablesNameTheirCategories) {
  std::map<std::string, unsigned> ByName = opcodeByName();
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/llvm/lib/Target/Pelix/validator-table-opcodes.txt");
  const std::map<std::string, std::pair<unsigned, unsigned>> Want = {
      {"MVnCVT", {1, 33}}, {"LDST", {6, 243}}, {"Texture", {5, 120}}};
  std::string Line;
  unsigned Tables = 0;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::istringstream S(Line);
    std::string Checker;
    S >> Checker;
    ASSERT_TRUE(Want.count(Checker)) << Checker;
    auto [Category, Count] = Want.at(Checker);
    std::set<std::string> Names;
    for (std::string N; S >> N;) {
      Names.insert(N);
      ASSERT_TRUE(ByName.count(N)) << Checker << " row " << N;
      EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(ByName[N]), Category)
          << Checker << " row " << N;
    }
    EXPECT_EQ(Names.size(), Count) << Checker;
    ++Tables;
  }
  EXPECT_EQ(Tables, 3u);
}

TEST(VGPUOpcodeTable, FamiliesAndSiblings) {
  EXPECT_STREQ(VGPUInstrInfo::getStemName(VGPU::FADDar), "FADD");
  EXPECT_STREQ(VGPUInstrInfo::getFamilyName(VGPU::FADDar), "ALU2");
  EXPECT_EQ(VGPUInstrInfo::getSiblingOpcode(VGPU::FADDar, "ri"),
            int(VGPU::FADDri));
  EXPECT_EQ(VGPUInstrInfo::getSiblingOpcode(VGPU::IMAD16ara, "rrr"),
            int(VGPU::IMAD16rrr));
  EXPECT_EQ(VGPUInstrInfo::getSiblingOpcode(VGPU::LDCK4ii, "rr"),
            int(VGPU::LDCK4rr));
  EXPECT_EQ(VGPUInstrInfo::getSiblingOpcode(VGPU::FRCPr, "i"), -1);
  EXPECT_EQ(VGPUInstrInfo::getSiblingOpcode(TargetOpcode::COPY, "rr"), -1);
  // "OREGCOPY2r ... OREGSCOPYr" is a family, not a range: the OREGMOV forms
  // between them in the numbering are of the same family tag.
  EXPECT_STREQ(VGPUInstrInfo::getFamilyName(VGPU::OREGMOV3r), "OREG");
  EXPECT_STREQ(VGPUInstrInfo::getFamilyName(VGPU::MULTICOPY2rr), "MULTICOPY");
}

} // namespace
