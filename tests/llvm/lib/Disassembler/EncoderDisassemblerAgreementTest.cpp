//===- EncoderDisassemblerAgreementTest.cpp - Two readings of one word ----===//
//
// Every row of the opcode table of categories 0-7 is built as a machine
// instruction of a scratch function, in a set of operand forms, for every
// chip generation (Mk1-Mk5, generation codes 0-4); the machine encoder
// encodes it and the disassembler reads the word back.
//
// For every build: the word's category field is the row's, its
// sub-operation field the row's hardware sub-operation, and the text ends
// in ";". At codes 0-3 the disassembler's mnemonic must be the assembly
// printer's for the same instruction after the documented spelling pairs,
// so must the operand text of categories 1-4 (lower case, without blanks)
// and the flags the word's category carries; at
// code 4 the text is a skeleton that names no register. Where vgpu-mc
// reads the generic form's listing line (prefix and text) back, the word it
// encodes must be the first.
//
// A form other than the generic one is reported where it disagrees and the
// generic form agrees. What cannot agree is listed in agreement-known.txt,
// one row, check and set of generation codes a line, each with its reason;
// a listed check that agrees fails too, so the list only shrinks. Rows the encoder
// refuses in a form are counted with the encoder's message, per category.
//
// VGLC_AGREEMENT_STRIDE takes every Nth row (the slice that runs in CI);
// VGLC_SWEEP_SLICES runs a third of the rows of one chip per gtest parameter
// (slices 0-2 Mk1, 3-5 Mk2, ...).
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"
#include "VgpuMcOutput.h"
#include "VGPUOpcodeDefRows.h"
#include "VGPURegisterInfo.h"

#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/IR/Constants.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/TargetRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef VGLC_AGREEMENT_STRIDE
#define VGLC_AGREEMENT_STRIDE 1
#endif
#ifndef VGLC_SWEEP_SLICES
#define VGLC_SWEEP_SLICES 15
#endif

namespace {

struct Chip {
  const char *Triple;
  unsigned Code;
};
const Chip Chips[] = {{"mk1av1-unknown-unknown", 0},
                      {"mk2av1-unknown-unknown", 1},
                      {"mk3av1-unknown-unknown", 2},
                      {"mk4kv1-unknown-unknown", 3},
                      {"mk5av1-unknown-unknown", 4}};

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

std::string lower(std::string S) {
  for (char &C : S)
    C = char(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// The leading parenthesised flags of a text and the mnemonic after them.
void splitFlags(const std::string &Text, std::set<std::string> &Flags,
                std::string &Mnemonic) {
  size_t I = Text.find_first_not_of(" \t");
  static const std::regex Flag("\\((sy|ss|jp|ul|eq|rpt[0-9]|nop[0-9])\\)");
  while (I != std::string::npos && I < Text.size() && Text[I] == '(') {
    size_t Close = Text.find(')', I);
    if (Close == std::string::npos ||
        !std::regex_match(Text.substr(I, Close + 1 - I), Flag))
      break;
    Flags.insert(Text.substr(I, Close + 1 - I));
    I = Text.find_first_not_of(" \t", Close + 1);
  }
  if (I == std::string::npos) {
    Mnemonic.clear();
    return;
  }
  size_t E = Text.find_first_of(" \t;", I);
  Mnemonic = Text.substr(I, E - I);
}

// The operands of a text: what follows the mnemonic, without the final
// ";", lower case and without blanks.
std::string operandsOf(const std::string &Text, const std::string &Mnemonic) {
  size_t I = Text.find(Mnemonic);
  std::string O =
      I == std::string::npos ? "" : Text.substr(I + Mnemonic.size());
  std::string Out;
  for (char C : O)
    if (C != ' ' && C != '\t' && C != ';')
      Out += char(std::tolower(static_cast<unsigned char>(C)));
  return Out;
}

std::vector<std::string> split(const char *S) {
  std::istringstream In(S);
  std::vector<std::string> Out;
  for (std::string W; In >> W;)
    Out.push_back(W);
  return Out;
}

// One operand form of the sweep.
struct Form {
  std::string Name;
  bool Half = false;    // full registers of categories 1-4 become half
  bool High = false;    // the highest register numbers
  const char *Reg = ""; // the first register source becomes this register
  bool SetImm = false;  // the immediate sources take Imm
  int Imm = 1;
  const char *Float = ""; // the immediate sources of a float row: f32, f16
  const char *Half16 = "";
  int Cond = -1;      // the condition operand of a compare
  uint64_t Flags = 0; // the instruction-flags immediate
};

std::vector<Form> forms() {
  std::vector<Form> F;
  F.push_back({"generic"});
  Form H{"half"};
  H.Half = true;
  F.push_back(H);
  Form Hi{"high"};
  Hi.High = true;
  F.push_back(Hi);
  for (const char *R : {"$cs9", "$ur1_b", "$sr1_b"}) {
    Form C{std::string("source ") + R};
    C.Reg = R;
    F.push_back(C);
  }
  for (int V : {0, -1024, 1023}) {
    Form I{"imm " + std::to_string(V)};
    I.SetImm = true;
    I.Imm = V;
    F.push_back(I);
  }
  // Built-in constants (0.5 and pi) as floating-point immediates.
  Form B5{"builtin 0.5"};
  B5.Float = "float 0.5";
  B5.Half16 = "half 0xH3800";
  F.push_back(B5);
  Form BPi{"builtin pi"};
  BPi.Float = "float 0x400921FB60000000";
  BPi.Half16 = "half 0xH4248";
  F.push_back(BPi);
  for (int C = 0; C <= 5; ++C) {
    Form K{"cond " + std::to_string(C)};
    K.Cond = C;
    F.push_back(K);
  }
  // (sy) 12, (ss) 13, (ul) 20, (jp) 21; repeat 14-16; (sat) 11; the two
  // nop bits 17-18 of an unrepeated instruction.
  Form Fl{"flags"};
  Fl.Flags = 1u << 12 | 1u << 13 | 1u << 20 | 1u << 21;
  F.push_back(Fl);
  for (unsigned R = 1; R <= 3; ++R) {
    Form P{"rpt" + std::to_string(R)};
    P.Flags = uint64_t(R) << 14;
    F.push_back(P);
  }
  Form S{"sat"};
  S.Flags = 1u << 11;
  F.push_back(S);
  Form N{"nop3"};
  N.Flags = 3u << 17;
  F.push_back(N);
  return F;
}

bool isFullKind(const std::string &K) {
  return K == "FullRC" || K == "MemFullRC";
}

// A machine operand of kind K in MIR text; empty when the builder has none.
std::string operandFor(const std::string &K, bool Def, unsigned Index,
                       const Form &F, bool Half) {
  static const char Comp[] = "abcd";
  std::string C(1, Comp[Index % 4]);
  unsigned N = F.High ? 47 - Index % 8 : Def ? 0 : 1 + Index % 8;
  if (isFullKind(K) || K == "HalfRC" || K == "MemHalfRC")
    return std::string(K == "HalfRC" || K == "MemHalfRC" || Half ? "$hr"
                                                                 : "$r") +
           std::to_string(N) + "_" + C;
  if (K == "PredRC")
    return "$p0_" + C;
  if (K == "HWRC")
    return "$hw_a0";
  if (K == "FullCC")
    return "$cs" + std::to_string(4 + Index);
  if (K == "i32imm" || K == "MemImm")
    return F.SetImm ? std::to_string(F.Imm) : "1";
  if (K == "i64imm")
    return std::to_string(F.Flags);
  if (K == "brtarget")
    return "%bb.1";
  return std::string();
}

struct Outcome {
  bool Built = false, Skipped = false;
  std::string Reason, Text, Printed;
  uint64_t Word = 0;
  uint32_t Gen = 0, Chip = 0;
};

// The machine-operand index of a compare's condition ("cc($N)").
int conditionOperand(const VGPUOpcodeDefRow &R) {
  const char *P = std::strstr(R.Print, "cc($");
  return P ? std::atoi(P + 4) : -1;
}

Outcome encodeRow(const VGPUOpcodeDefRow &R, const char *Triple,
                  const Form &F) {
  Outcome O;
  std::vector<std::string> Outs = split(R.Outs), Ins = split(R.Ins);
  bool Alu = R.Category >= 1 && R.Category <= 4;
  // A form that changes nothing of a row is not built again.
  bool HasFull = false, HasImm = false;
  for (const std::string &K : Outs)
    HasFull |= isFullKind(K);
  for (const std::string &K : Ins)
    HasFull |= isFullKind(K);
  for (size_t I = 0; I < Ins.size(); ++I)
    HasImm |= Ins[I] == "i32imm" && (I == 0 || Ins[I - 1] != "HWRC");
  int Cond = conditionOperand(R);
  // The flags where the category has them: the repeat in categories 1-4,
  // (sat) in 1-3, the nop count in the two ALUs.
  bool Repeat = (F.Flags >> 14) & 7, Sat = (F.Flags >> 11) & 1,
       Nop = (F.Flags >> 17) & 3;
  bool FloatRow = R.Name[0] == 'F' || std::strncmp(R.Name, "HF", 2) == 0;
  bool Builtin = *F.Float != 0;
  if ((F.Half && (!Alu || !HasFull)) || ((F.SetImm || *F.Reg) && !Alu) ||
      ((F.SetImm || Builtin) && !HasImm) || (Builtin && (!Alu || !FloatRow)) ||
      (F.Cond >= 0 && Cond < 0) || (Repeat && !Alu) ||
      (Sat && (!Alu || R.Category == 4)) ||
      (Nop && R.Category != 2 && R.Category != 3)) {
    O.Skipped = true;
    return O;
  }
  std::string Defs, Uses;
  unsigned Index = 0;
  bool Replaced = false;
  for (const std::string &K : Outs) {
    if (K == "variable_ops") {
      O.Reason = "variadic results";
      return O;
    }
    std::string Op = operandFor(K, true, Index++, F, F.Half && Alu);
    if (Op.empty()) {
      O.Reason = "no generic operand of kind " + K;
      return O;
    }
    Defs += (Defs.empty() ? "" : ", ") + Op;
  }
  for (size_t I = 0; I < Ins.size(); ++I) {
    const std::string &K = Ins[I];
    if (K == "variable_ops")
      break;
    std::string Op = operandFor(K, false, Index, F, F.Half && Alu);
    bool Offset = I > 0 && Ins[I - 1] == "HWRC";
    if (K == "i32imm" && (Offset || int(Index) == Cond))
      Op = int(Index) == Cond && F.Cond >= 0 ? std::to_string(F.Cond) : "1";
    else if (K == "i32imm" && Builtin)
      Op = R.Name[0] == 'H' ? F.Half16 : F.Float;
    if (*F.Reg && !Replaced && isFullKind(K)) {
      Op = F.Reg;
      Replaced = true;
    }
    ++Index;
    if (Op.empty()) {
      O.Reason = "no generic operand of kind " + K;
      return O;
    }
    Uses += (Uses.empty() ? " " : ", ") + Op;
  }
  if (*F.Reg && !Replaced) {
    O.Skipped = true;
    return O;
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
    std::string E = M.Fatal.empty() ? M.Sink : M.Fatal;
    O.Reason = "encoder: " + E.substr(0, E.find('\n'));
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
      Inst.addOperand(llvm::MCOperand::createReg(
          llvm::VGPURegisterInfo::toArchReg(MO.getReg())));
    else if (MO.isImm())
      Inst.addOperand(llvm::MCOperand::createImm(MO.getImm()));
    else if (MO.isFPImm())
      Inst.addOperand(llvm::MCOperand::createImm(int64_t(
          MO.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue())));
    else
      Inst.addOperand(llvm::MCOperand::createImm(1));
  }
  const llvm::Target &T = M.TM->getTarget();
  std::unique_ptr<llvm::MCInstPrinter> IP(T.createMCInstPrinter(
      M.TM->getTargetTriple(), 0, *M.TM->getMCAsmInfo(),
      *M.TM->getMCInstrInfo(), *M.TM->getMCRegisterInfo()));
  llvm::raw_string_ostream PS(O.Printed);
  try {
    IP->printInst(&Inst, 0, "", *M.TM->getMCSubtargetInfo(), PS);
  } catch (const std::exception &E) {
    O.Reason = std::string("printer: ") + E.what();
    return O;
  }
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

// A listing line waiting for vgpu-mc, and what it must give back.
struct ReadBackItem {
  const VGPUOpcodeDefRow *Row;
  unsigned Gen;
  uint32_t Chip;
  uint64_t Word;
  std::string Line;
  bool Read = false;
  uint64_t Back = 0;
  std::string Why;
};

// reassemble for many lines of one chip through one vgpu-mc process, a
// file a line, so that a refused line leaves the others be; a line the run
// gives nothing for (the process ended) goes through reassemble alone.
void reassembleAll(std::vector<ReadBackItem *> &Items) {
  constexpr size_t Batch = 256;
  for (size_t First = 0; First < Items.size(); First += Batch) {
    size_t Last = std::min(Items.size(), First + Batch);
    std::string Base = std::filesystem::temp_directory_path() /
                       ("vglc-agreement-" + std::to_string(::getpid()) + "-");
    char ChipText[16];
    std::snprintf(ChipText, sizeof(ChipText), "0x%08x", Items[First]->Chip);
    std::string Cmd = std::string(VGPU_MC_PATH) +
                      " --listing --encode --chip " + ChipText;
    std::vector<std::string> Paths;
    for (size_t K = First; K != Last; ++K) {
      Paths.push_back(Base + std::to_string(K - First) + ".l");
      std::ofstream Out(Paths.back());
      Out << Items[K]->Line << "\n";
      Cmd += " " + Paths.back();
    }
    Cmd += " 2>/dev/null";
    FILE *P = ::popen(Cmd.c_str(), "r");
    std::string Out;
    char Buf[4096];
    for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
      Out.append(Buf, N);
    if (P)
      ::pclose(P);
    for (size_t K = First; K != Last; ++K) {
      ReadBackItem &I = *Items[K];
      const std::string &Path = Paths[K - First];
      std::filesystem::remove(Path);
      std::string Lines;
      bool Refused = false;
      if (!vglc_test::vgpuMcSection(Out, Path, Lines, Refused)) {
        I.Read = reassemble(I.Line, I.Chip, I.Back, I.Why);
        continue;
      }
      unsigned Hi = 0, Lo = 0;
      if (Refused)
        I.Why = "not readable";
      else if (Lines.rfind("line ", 0) == 0)
        I.Why = "not expressible";
      else if (std::sscanf(Lines.c_str(), "%8x_%8x", &Hi, &Lo) != 2)
        I.Why = "no word";
      else {
        I.Read = true;
        I.Back = uint64_t(Hi) << 32 | Lo;
      }
    }
  }
}

unsigned bitsOf(uint32_t V, unsigned Lo, unsigned N) {
  return (V >> Lo) & ((1u << N) - 1);
}

// The sub-operation the word holds, read by the word format of its
// category; for a memory word in the extended form, the one in low bits
// 14-20 with high bits 22-26 clear.
bool subOperationMatches(uint64_t Word, int Category, int Sub) {
  uint32_t Lo = uint32_t(Word), Hi = uint32_t(Word >> 32);
  switch (Category) {
  case 0:
    return int(bitsOf(Hi, 23, 4) | bitsOf(Hi, 17, 1) << 4) == Sub;
  case 1:
    return int(bitsOf(Hi, 25, 2)) == Sub;
  case 2:
  case 4:
    return int(bitsOf(Hi, 21, 6)) == Sub;
  case 3:
    return int(bitsOf(Hi, 23, 4) | bitsOf(Lo, 13, 1) << 4) == Sub;
  case 5:
    return int(bitsOf(Hi, 22, 5)) == Sub;
  case 6:
    if (int(bitsOf(Hi, 22, 5)) == Sub)
      return true;
    return bitsOf(Lo, 22, 1) && bitsOf(Hi, 21, 1) && bitsOf(Hi, 22, 5) == 0 &&
           int(bitsOf(Lo, 14, 7)) == Sub;
  case 7:
    return int(bitsOf(Hi, 23, 4)) == Sub;
  }
  return false;
}

// The prefix flags a word of the category holds and the frame prints at
// the code: (sy), (jp) everywhere; (ss) in categories 0-4; (ul) in 1-3;
// the repeat in 0-4; the nop flags of an unrepeated ALU instruction.
bool carriesFlag(const std::string &Flag, int Category) {
  if (Flag == "(sy)" || Flag == "(jp)")
    return true;
  if (Flag == "(ss)")
    return Category <= 4;
  if (Flag == "(ul)")
    return Category >= 1 && Category <= 3;
  if (Flag.rfind("(rpt", 0) == 0)
    return Category <= 4; // category 0: the NOP's count

  if (Flag.rfind("(nop", 0) == 0)
    return Category == 2 || Category == 3;
  return false;
}

// A skeleton (generation code 4) names no register: no "r", "hr", "sr" or
// "c" with a number. The EFU prints its destination at every code.
bool namesRegister(const std::string &Text) {
  static const std::regex Reg("(^|[^a-z0-9_])(h?s?r|h?c)[0-9]");
  return std::regex_search(Text, Reg);
}

// agreement-known.txt: "ROW<TAB>CHECK<TAB>CODES<TAB>REASON", CODES a
// comma-separated list of generation codes.
struct Known {
  std::map<std::pair<std::string, std::string>, std::set<unsigned>> Codes;
  std::vector<std::string> Unreasoned;
};

Known knownDisagreements() {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/llvm/lib/Disassembler/agreement-known.txt");
  Known K;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::vector<std::string> F;
    std::stringstream S(Line);
    for (std::string Part; std::getline(S, Part, '\t');)
      F.push_back(Part);
    if (F.size() < 4 || F[3].empty()) {
      K.Unreasoned.push_back(Line);
      continue;
    }
    std::set<unsigned> &C = K.Codes[{F[0], F[1]}];
    std::stringstream CS(F[2]);
    for (std::string N; std::getline(CS, N, ',');)
      C.insert(unsigned(std::stoul(N)));
  }
  return K;
}

// Rows R (after the stride) with R % Parts == Part, on chips First to Last.
void sweepChips(unsigned First, unsigned Last, unsigned Part = 0,
                unsigned Parts = 1) {
  std::vector<Pair> Pairs = spellingPairs();
  Known K = knownDisagreements();
  EXPECT_TRUE(K.Unreasoned.empty())
      << "listed without a reason: " << K.Unreasoned.front();
  std::vector<Form> Forms = forms();
  bool List = std::getenv("VGLC_AGREEMENT_LIST") != nullptr;
  // (row, check) -> the codes where it disagrees.
  std::map<std::pair<std::string, std::string>, std::set<unsigned>> Seen;
  std::map<std::pair<std::string, std::string>, std::string> Example;
  std::set<std::string> Visited;
  std::map<int, unsigned> Covered, Refused;
  std::map<int, std::set<std::string>> ListedRows;
  std::map<std::string, unsigned> Reasons, NotBack;
  unsigned Builds = 0, ReadBack = 0;
  auto Differ = [&](const VGPUOpcodeDefRow &R, const std::string &Check,
                    unsigned Code, const std::string &What) {
    Seen[{R.Name, Check}].insert(Code);
    ListedRows[R.Category].insert(R.Name);
    Example.emplace(std::make_pair(std::string(R.Name), Check), What);
  };
  // The generic forms' listing lines, read back once the sweep is done.
  std::vector<ReadBackItem> ReadBackItems;
  unsigned Rows = 0;
  for (unsigned I = 0; I < VGPUNumOpcodeDefRows; ++I) {
    const VGPUOpcodeDefRow &R = VGPUOpcodeDefRows[I];
    if (R.Category < 0 || R.Category > 7)
      continue;
    if (Rows++ % VGLC_AGREEMENT_STRIDE != 0)
      continue;
    if ((Rows - 1) / VGLC_AGREEMENT_STRIDE % Parts != Part)
      continue;
    Visited.insert(R.Name);
    for (unsigned C = First; C <= Last; ++C) {
      const Chip &Ch = Chips[C];
      bool RowCovered = false, GenericAgree = true, GenericSub = true,
           GenericOperands = true;
      for (const Form &F : Forms) {
        Outcome O = encodeRow(R, Ch.Triple, F);
        if (O.Skipped)
          continue;
        if (!O.Built) {
          if (F.Name == "generic")
            ++Refused[R.Category];
          ++Reasons[F.Name + ": " + O.Reason.substr(0, 100)];
          continue;
        }
        ++Builds;
        RowCovered |= F.Name == "generic";
        SCOPED_TRACE(std::string(R.Name) + " (" + F.Name + ", code " +
                     std::to_string(O.Gen) + "): " + O.Text);
        EXPECT_EQ(O.Gen, Ch.Code);
        EXPECT_EQ(int(O.Word >> 61), R.Category) << "category field";
        ASSERT_FALSE(O.Text.empty());
        EXPECT_EQ(O.Text.back(), ';');
        std::set<std::string> DFlags, PFlags;
        std::string D, P;
        splitFlags(O.Text, DFlags, D);
        splitFlags(O.Printed, PFlags, P);
        std::string RawD = D, RawP = P;
        P = lower(P);
        bool Generic = F.Name == "generic";
        bool SubOk = subOperationMatches(O.Word, R.Category, R.SubOpcode);
        if (Generic)
          GenericSub = SubOk;
        if (!SubOk && (Generic || GenericSub)) {
          char B[64];
          std::snprintf(B, sizeof(B), "sub-operation field of %016llx",
                        (unsigned long long)O.Word);
          Differ(R, Generic ? "sub-operation" : "sub-operation " + F.Name,
                 O.Gen, B);
        }
        if (O.Gen >= 4) {
          std::string Body = O.Text;
          if (R.Category == 4)
            Body = Body.substr(std::min(Body.find(','), Body.size()));
          if (namesRegister(Body))
            Differ(R, "skeleton", O.Gen, F.Name + ": " + O.Text);
          continue;
        }
        for (const Pair &Pp : Pairs)
          if (D == Pp.Disassembler)
            D = Pp.Printer;
        // A form is listed where it disagrees and the generic form agrees.
        bool Agree = lower(D) == P;
        if (Generic)
          GenericAgree = Agree;
        if (!Agree && (Generic || GenericAgree))
          Differ(R, Generic ? "mnemonic" : "mnemonic " + F.Name, O.Gen,
                 "disassembler " + D + ", printer " + P);
        // The operands of the register categories, where the mnemonics
        // agree.
        if (Agree && R.Category >= 1 && R.Category <= 4) {
          std::string DO = operandsOf(O.Text, RawD),
                      PO = operandsOf(O.Printed, RawP);
          // The operand-modifier pairs, such as (clamp) for (sat).
          for (const Pair &Pp : Pairs)
            if (Pp.Disassembler[0] == '(')
              for (size_t At = DO.find(Pp.Disassembler);
                   At != std::string::npos;
                   At = DO.find(Pp.Disassembler, At + Pp.Printer.size()))
                DO.replace(At, Pp.Disassembler.size(), Pp.Printer);
          bool Same = DO == PO;
          if (Generic)
            GenericOperands = Same;
          if (!Same && (Generic || GenericOperands))
            Differ(R, Generic ? "operands" : "operands " + F.Name, O.Gen,
                   "disassembler " + DO + ", printer " + PO);
        }
        if (Generic || F.Flags != 0) {
          // The printer's prefix flags that the word holds, and the
          // start-block (sy) of Mk1 and Mk2; (sat) is the destination's.
          std::set<std::string> Want;
          for (const std::string &Fl : PFlags)
            if (carriesFlag(Fl, R.Category))
              Want.insert(Fl);
          if (O.Gen < 2)
            Want.insert("(sy)");
          bool DSat = O.Text.find("(sat)") != std::string::npos ||
                      O.Text.find("(clamp)") != std::string::npos;
          bool PSat = O.Printed.find("(sat)") != std::string::npos;
          if (DFlags != Want || DSat != PSat) {
            std::string G, Wt;
            for (const std::string &S : DFlags)
              G += S;
            for (const std::string &S : Want)
              Wt += S;
            Differ(R, "flags " + F.Name, O.Gen,
                   "disassembler " + G + (DSat ? " sat" : "") + ", printer " +
                       Wt + (PSat ? " sat" : ""));
          }
        }
        if (F.Name != "generic")
          continue;
        // As a listing line: the word's prefix, then the text.
        ReadBackItems.push_back(
            {&R, O.Gen, O.Chip, O.Word,
             vcc::formatListingPrefix(0, uint32_t(O.Word >> 32),
                                      uint32_t(O.Word)) +
                 O.Text,
             false, 0, {}});
      }
      if (RowCovered)
        ++Covered[R.Category];
    }
  }
  std::map<uint32_t, std::vector<ReadBackItem *>> ByChip;
  for (ReadBackItem &I : ReadBackItems)
    ByChip[I.Chip].push_back(&I);
  for (auto &[Chip, Items] : ByChip)
    reassembleAll(Items);
  for (const ReadBackItem &I : ReadBackItems) {
    if (!I.Read) {
      ++NotBack[I.Why];
      continue;
    }
    ++ReadBack;
    if (I.Back != I.Word) {
      char B[64];
      std::snprintf(B, sizeof(B), "word %016llx re-assembles to %016llx",
                    (unsigned long long)I.Word, (unsigned long long)I.Back);
      Differ(*I.Row, "word", I.Gen, B);
    }
  }
  // Every disagreement listed with its codes, and nothing listed that
  // agrees now (for the rows and codes this run visited).
  std::set<std::pair<std::string, std::string>> Keys;
  for (const auto &S : Seen)
    Keys.insert(S.first);
  for (const auto &L : K.Codes)
    if (Visited.count(L.first.first))
      Keys.insert(L.first);
  for (const auto &Key : Keys) {
    std::set<unsigned> Got, Want;
    if (Seen.count(Key))
      Got = Seen[Key];
    if (K.Codes.count(Key))
      for (unsigned C : K.Codes[Key])
        if (C >= Chips[First].Code && C <= Chips[Last].Code)
          Want.insert(C);
    if (Got == Want)
      continue;
    std::string G, Wt;
    for (unsigned C : Got)
      G += (G.empty() ? "" : ",") + std::to_string(C);
    for (unsigned C : Want)
      Wt += (Wt.empty() ? "" : ",") + std::to_string(C);
    ADD_FAILURE() << Key.first << " " << Key.second << ": disagrees at codes {"
                  << G << "}, listed at {" << Wt << "}"
                  << (Example.count(Key) ? ": " + Example[Key] : "");
    if (List)
      std::printf("LIST\t%s\t%s\t%s\t%s\n", Key.first.c_str(),
                  Key.second.c_str(), G.c_str(),
                  Example.count(Key) ? Example[Key].c_str() : "");
  }
  for (int C = 0; C <= 7; ++C)
    std::printf("category %d: %u row builds covered, %u refused in the "
                "generic form, %zu rows with listed checks\n",
                C, Covered[C], Refused[C], ListedRows[C].size());
  for (const auto &Rs : Reasons)
    std::printf("  refused: %u builds: %s\n", Rs.second, Rs.first.c_str());
  std::printf("%u builds, %zu checks listed as disagreeing, %u texts "
              "re-assembled",
              Builds, Seen.size(), ReadBack);
  for (const auto &N : NotBack)
    std::printf(", %u %s", N.second, N.first.c_str());
  std::printf("\n");
  if (VGLC_AGREEMENT_STRIDE == 1) {
    EXPECT_EQ(Rows, 1705u);
  }
}

#if VGLC_AGREEMENT_STRIDE == 1
// The whole sweep: each chip's rows in three slices.
class EncoderDisassemblerAgreementSweep
    : public testing::TestWithParam<unsigned> {};

TEST_P(EncoderDisassemblerAgreementSweep, EveryRowFormAndChip) {
  constexpr unsigned Parts = VGLC_SWEEP_SLICES / 5;
  static_assert(Parts * 5 == VGLC_SWEEP_SLICES, "slices per chip");
  unsigned C = GetParam() / Parts;
  sweepChips(C, C, GetParam() % Parts, Parts);
}

INSTANTIATE_TEST_SUITE_P(Chips, EncoderDisassemblerAgreementSweep,
                         testing::Range(0u, unsigned(VGLC_SWEEP_SLICES)));
#else
TEST(EncoderDisassemblerAgreement, EveryRowOfCategories0To7) {
  sweepChips(0, 4);
}
#endif

} // namespace
