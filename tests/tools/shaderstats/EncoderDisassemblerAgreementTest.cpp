//===- EncoderDisassemblerAgreementTest.cpp - Two readings of one word ----===//
//
// Every row of the opcode table of categories 0-7 is built as a machine
// instruction of a scratch function, encoded by the machine encoder and
// disassembled. The word's category must be the row's, and the
// disassembler's mnemonic must be the assembly printer's for the same
// instruction after the documented spelling pairs; the rows where they
// differ today are listed in agreement-known.txt, and a listed row that
// agrees fails too, so the list only shrinks. Where vgpu-mc reads the
// disassembled text back, the word it encodes must be the first (or the
// row is listed with both words). Rows the generic builder cannot
// build, or the encoder refuses in the form built, are listed with the
// reason; the test prints per category the rows covered and listed.
//
// VGLC_AGREEMENT_STRIDE (a compile definition) takes every Nth row: the
// slice that runs in CI.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"
#include "VGPUOpcodeDefRows.h"

#include "tools/shaderstats/Disassembler.h"

#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/TargetRegistry.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef VGLC_AGREEMENT_STRIDE
#define VGLC_AGREEMENT_STRIDE 1
#endif

namespace {

struct Pair {
  std::string Disassembler, Printer;
};

// tools/vgpu-mc/spelling-pairs.txt: disassembler spelling, tab, printer
// spelling, tab, why; "#" starts a comment line.
std::vector<Pair> spellingPairs() {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tools/vgpu-mc/spelling-pairs.txt");
  std::vector<Pair> Pairs;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t T1 = Line.find('\t'), T2 = Line.find('\t', T1 + 1);
    if (T1 == std::string::npos)
      continue;
    Pairs.push_back({Line.substr(0, T1), Line.substr(T1 + 1, T2 - T1 - 1)});
  }
  return Pairs;
}

// The mnemonic of a disassembled text: the first word after the flags.
std::string disassembledMnemonic(const std::string &Text) {
  size_t I = 0;
  while (I < Text.size() && Text[I] == '(') {
    size_t Close = Text.find(')', I);
    if (Close == std::string::npos)
      break;
    I = Close + 1;
    while (I < Text.size() && Text[I] == ' ')
      ++I;
  }
  size_t E = Text.find_first_of(" ;", I);
  return Text.substr(I, E - I);
}

std::string lower(std::string S) {
  for (char &C : S)
    C = char(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string trimmed(const std::string &S) {
  size_t B = S.find_first_not_of(" \t");
  std::string T = B == std::string::npos ? "" : S.substr(B);
  std::replace(T.begin(), T.end(), '\t', ' ');
  return T;
}

// Rows whose disassembled mnemonic is not the printer's yet, one name a
// line with the two mnemonics (agreement-known.txt).
std::set<std::string> knownDisagreements(const std::string &Kind) {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/tools/shaderstats/agreement-known.txt");
  std::set<std::string> Names;
  std::string Line;
  while (std::getline(In, Line)) {
    size_t Tab = Line.find('\t');
    if (!Line.empty() && Line[0] != '#' && Tab != std::string::npos &&
        Line.compare(Tab + 1, Kind.size(), Kind) == 0)
      Names.insert(Line.substr(0, Tab));
  }
  return Names;
}

std::vector<std::string> split(const char *S) {
  std::istringstream In(S);
  std::vector<std::string> Out;
  for (std::string W; In >> W;)
    Out.push_back(W);
  return Out;
}

// A machine operand of kind K in MIR text; empty when the builder has none.
std::string operandFor(const std::string &K, bool Def, unsigned Index) {
  static const char Comp[] = "abcd";
  std::string C(1, Comp[Index % 4]);
  if (K == "FullRC" || K == "MemFullRC")
    return Def ? "$r0_" + C : "$r" + std::to_string(1 + Index % 8) + "_" + C;
  if (K == "HalfRC")
    return Def ? "$hr0_" + C : "$hr" + std::to_string(1 + Index % 8) + "_" + C;
  if (K == "PredRC")
    return "$p0_" + C;
  if (K == "HWRC")
    return "$hw_a0";
  if (K == "FullCC")
    return "$cs" + std::to_string(4 + Index);
  if (K == "i32imm" || K == "MemImm")
    return "1";
  if (K == "i64imm")
    return "0";
  if (K == "brtarget")
    return "%bb.1";
  return std::string();
}

struct Outcome {
  bool Built = false;
  std::string Reason, Text, Printed;
  uint64_t Word = 0;
  uint32_t Gen = 0, Chip = 0;
};

Outcome encodeRow(const VGPUOpcodeDefRow &R, const char *Triple) {
  Outcome O;
  std::vector<std::string> Outs = split(R.Outs), Ins = split(R.Ins);
  std::string Defs, Uses;
  unsigned Index = 0;
  for (const std::string &K : Outs) {
    if (K == "variable_ops") {
      O.Reason = "variadic results";
      return O;
    }
    std::string Op = operandFor(K, true, Index++);
    if (Op.empty()) {
      O.Reason = "no generic operand of kind " + K;
      return O;
    }
    Defs += (Defs.empty() ? "" : ", ") + Op;
  }
  for (const std::string &K : Ins) {
    if (K == "variable_ops")
      break;
    std::string Op = operandFor(K, false, Index++);
    if (Op.empty()) {
      O.Reason = "no generic operand of kind " + K;
      return O;
    }
    Uses += (Uses.empty() ? " " : ", ") + Op;
  }
  std::string Body = (Defs.empty() ? "" : Defs + " = ") + R.Name + Uses;
  std::string Mir = vgpu_test::mirWithBody(Body);
  // A branch target: a second block.
  size_t End = Mir.rfind("    END 0\n");
  Mir.insert(End, "  bb.1:\n");
  vgpu_test::MirModule M;
  if (!M.load(Mir, Triple)) {
    O.Reason = "machine IR: " + M.Error;
    return O;
  }
  if (!M.encode()) {
    std::string F = M.Fatal.empty() ? M.Sink : M.Fatal;
    O.Reason = "encoder: " + F.substr(0, F.find('\n'));
    return O;
  }
  std::vector<uint64_t> W = M.words();
  vcc::ShaderObjectReader Rd(M.Obj.Bytes.data(), M.Obj.Bytes.size());
  if (W.empty() || !Rd.hasHeader()) {
    O.Reason = "no code word";
    return O;
  }
  // The printer's text of the same instruction.
  llvm::MachineFunction *MF = M.function("main");
  const llvm::MachineInstr &MI = MF->front().front();
  llvm::MCInst Inst;
  Inst.setOpcode(MI.getOpcode());
  for (const llvm::MachineOperand &MO : MI.operands()) {
    if (MO.isReg())
      Inst.addOperand(llvm::MCOperand::createReg(MO.getReg()));
    else if (MO.isImm())
      Inst.addOperand(llvm::MCOperand::createImm(MO.getImm()));
    else
      Inst.addOperand(llvm::MCOperand::createImm(1));
  }
  const llvm::Target &T = M.TM->getTarget();
  std::unique_ptr<llvm::MCInstPrinter> IP(T.createMCInstPrinter(
      M.TM->getTargetTriple(), 0, *M.TM->getMCAsmInfo(),
      *M.TM->getMCInstrInfo(), *M.TM->getMCRegisterInfo()));
  llvm::raw_string_ostream PS(O.Printed);
  IP->printInst(&Inst, 0, "", *M.TM->getMCSubtargetInfo(), PS);
  PS.flush();
  O.Built = true;
  O.Word = W[0];
  O.Gen = Rd.header().generationCode;
  O.Chip = Rd.header().chipId;
  O.Text = vcc::disassembleInstruction(uint32_t(W[0]), uint32_t(W[0] >> 32),
                                       O.Gen);
  return O;
}

// The word vgpu-mc --listing --encode makes of Text for Chip: true with
// Word set, false with the reason (not expressible, not readable).
bool reassemble(const std::string &Text, uint32_t Chip, uint64_t &Word,
                std::string &Why) {
  std::string Path = std::filesystem::temp_directory_path() /
                     ("vglc-agreement-" + std::to_string(::getpid()) + ".l");
  {
    std::ofstream Out(Path);
    Out << Text << "\n";
  }
  char ChipText[16];
  std::snprintf(ChipText, sizeof(ChipText), "0x%08x", Chip);
  std::string Cmd = std::string(VGPU_MC_PATH) + " --listing --encode --chip " +
                    ChipText + " " + Path + " 2>/dev/null";
  FILE *P = ::popen(Cmd.c_str(), "r");
  std::string Out;
  char Buf[256];
  for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  int Rc = P ? ::pclose(P) : -1;
  std::filesystem::remove(Path);
  unsigned Hi = 0, Lo = 0;
  if (Rc != 0) {
    Why = "not readable";
    return false;
  }
  if (Out.rfind("line ", 0) == 0) {
    Why = "not expressible";
    return false;
  }
  if (std::sscanf(Out.c_str(), "%8x_%8x", &Hi, &Lo) != 2) {
    Why = "no word";
    return false;
  }
  Word = uint64_t(Hi) << 32 | Lo;
  return true;
}

TEST(EncoderDisassemblerAgreement, EveryRowOfCategories0To7) {
  std::vector<Pair> Pairs = spellingPairs();
  std::set<std::string> Known = knownDisagreements("disassembler");
  std::set<std::string> KnownWords = knownDisagreements("word");
  std::map<int, unsigned> Covered, Listed, Disagree;
  std::map<std::string, unsigned> NotBack;
  unsigned ReadBack = 0, WordDiffers = 0;
  std::map<std::string, unsigned> Reasons;
  unsigned Rows = 0, Agree = 0;
  for (unsigned I = 0; I < VGPUNumOpcodeDefRows; ++I) {
    const VGPUOpcodeDefRow &R = VGPUOpcodeDefRows[I];
    if (R.Category < 0 || R.Category > 7)
      continue;
    if (Rows++ % VGLC_AGREEMENT_STRIDE != 0)
      continue;
    Outcome O = encodeRow(R, "mk4kv1-unknown-unknown");
    if (!O.Built) {
      ++Listed[R.Category];
      ++Reasons[O.Reason.substr(0, 100)];
      continue;
    }
    ++Covered[R.Category];
    SCOPED_TRACE(std::string(R.Name) + ": " + O.Text);
    uint64_t Back = 0;
    std::string Why;
    if (reassemble(O.Text, O.Chip, Back, Why)) {
      ++ReadBack;
      if (Back != O.Word) {
        ++WordDiffers;
        EXPECT_TRUE(KnownWords.count(R.Name))
            << "re-assembled to " << std::hex << Back << " from " << O.Word;
        if (!KnownWords.count(R.Name) && std::getenv("VGLC_AGREEMENT_LIST"))
          std::printf("%s\tword %016llx re-assembles to %016llx\n", R.Name,
                      (unsigned long long)O.Word, (unsigned long long)Back);
      } else {
        EXPECT_FALSE(KnownWords.count(R.Name))
            << "listed as re-assembling to another word but does not";
      }
    } else {
      ++NotBack[Why];
    }
    EXPECT_EQ(int(O.Word >> 61), R.Category) << "category field";
    ASSERT_FALSE(O.Text.empty());
    EXPECT_EQ(O.Text.back(), ';');
    std::string D = disassembledMnemonic(O.Text);
    for (const Pair &P : Pairs)
      if (D == P.Disassembler)
        D = P.Printer;
    std::string P = lower(disassembledMnemonic(trimmed(O.Printed)));
    bool Listed = Known.count(R.Name) != 0;
    if (lower(D) == P) {
      ++Agree;
      EXPECT_FALSE(Listed) << "listed as disagreeing but agrees now";
    } else {
      ++Disagree[R.Category];
      EXPECT_TRUE(Listed) << "disassembler '" << D << "', printer '" << P
                          << "'";
      if (!Listed && std::getenv("VGLC_AGREEMENT_LIST"))
        std::printf("%s\tdisassembler %s, printer %s\n", R.Name, D.c_str(),
                    P.c_str());
    }
  }
  unsigned Total = 0;
  for (int C = 0; C <= 7; ++C) {
    std::printf("category %d: %u rows covered (%u with another mnemonic), "
                "%u listed\n",
                C, Covered[C], Disagree[C], Listed[C]);
    Total += Covered[C] + Listed[C];
  }
  for (const auto &Rs : Reasons)
    std::printf("  listed: %u rows: %s\n", Rs.second, Rs.first.c_str());
  std::printf("%u of %u rows agree\n", Agree, Total);
  std::printf("%u texts re-assembled (%u to another word)", ReadBack,
              WordDiffers);
  for (const auto &N : NotBack)
    std::printf(", %u %s", N.second, N.first.c_str());
  std::printf("\n");
  if (VGLC_AGREEMENT_STRIDE == 1) {
    EXPECT_EQ(Rows, 1705u);
  }
}

} // namespace
