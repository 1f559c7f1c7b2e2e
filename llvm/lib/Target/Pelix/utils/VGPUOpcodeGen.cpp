//===- VGPUOpcodeGen.cpp - Instruction .td and tables from the opcode rows ===//
//
// Build-time generator: reads the master opcode table (VGPUOpcodes.def, one
// row per target opcode) and writes
//   VGPUGenInstrDefs.td      one TableGen record per opcode, for llvm-tblgen
//   VGPUGenOpcodeTables.inc  the operand-layout words, and per opcode its
//                            layout record, definition count, family, stem
//                            and form (the sibling key)
// Both files are rewritten only when their text changes, so that a rebuild
// that changes nothing runs no TableGen.
//
// Usage: vgpu-opcode-gen <output directory>
//
//===----------------------------------------------------------------------===//

#include "VGPUOpcodeDefRows.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = VGPUOpcodeDefRow;
const Row *const Rows = VGPUOpcodeDefRows;

int Failures = 0;

void fail(const std::string &Where, const std::string &What) {
  std::fprintf(stderr, "vgpu-opcode-gen: %s: %s\n", Where.c_str(),
               What.c_str());
  ++Failures;
}

std::vector<std::string> split(const std::string &Text, char Sep) {
  std::vector<std::string> Out;
  std::string Cur;
  for (char C : Text) {
    if (C == Sep) {
      if (!Cur.empty())
        Out.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  if (!Cur.empty())
    Out.push_back(Cur);
  return Out;
}

// "D,S:c0,c1,..." as the layout record's words, without the final 0.
std::vector<uint32_t> parseLayout(const Row &R) {
  std::string L = R.Layout;
  size_t Colon = L.find(':');
  std::vector<uint32_t> Words;
  if (Colon == std::string::npos) {
    fail(R.Name, "layout without ':'");
    return {0, 0};
  }
  for (const std::string &N : split(L.substr(0, Colon), ','))
    Words.push_back(std::stoul(N));
  for (const std::string &N : split(L.substr(Colon + 1), ','))
    Words.push_back(std::stoul(N));
  if (Words.size() < 2 || Words.size() != 2 + Words[0] + Words[1])
    fail(R.Name, "layout counts do not match D + S");
  return Words;
}

// The stem and form of a row: the family tag's second word is the stem, and
// the form is what the name adds after it.
void stemAndForm(const Row &R, std::string &Stem, std::string &Form) {
  std::vector<std::string> Tags = split(R.Family, ' ');
  Stem = Tags.size() > 1 ? Tags[1] : R.Name;
  std::string Name = R.Name;
  Form = Name.compare(0, Stem.size(), Stem) == 0 ? Name.substr(Stem.size())
                                                  : std::string();
}

std::string tdString(const std::string &S) {
  std::string Out = "\"";
  for (char C : S) {
    if (C == '"' || C == '\\')
      Out += '\\';
    if (C == '\t') {
      Out += "\\t";
      continue;
    }
    Out += C;
  }
  return Out + "\"";
}

std::string cString(const std::string &S) { return tdString(S); }

bool writeIfChanged(const std::string &Path, const std::string &Text) {
  {
    std::ifstream In(Path, std::ios::binary);
    if (In) {
      std::stringstream Old;
      Old << In.rdbuf();
      if (Old.str() == Text)
        return true;
    }
  }
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
  return bool(Out);
}

// How a print template refers to a machine operand; each style has an
// operand kind of its own in the .td (its print method and parser class).
enum RefStyle { Plain, Offset, Condition, Dimension, TypePair, InAddress };

bool isRegisterKind(const std::string &K) {
  return K != "i32imm" && K != "i64imm" && K != "MemImm" && K != "brtarget";
}

// The .td operand of kind K referred to with style S ("" when S is Plain).
std::string styledKind(const std::string &K, RefStyle S) {
  static const char *const Names[] = {"", "Off", "Cond", "Dim", "Pair", "Addr"};
  return S == Plain ? std::string() : "VGPU" + K + "_" + Names[S];
}

// The definitions of the styled operand kinds a row uses.
std::string styledKindDef(const std::string &K, RefStyle S) {
  static const char *const Print[] = {"printOperand", "printOperandWithOffset",
                                      "printCondition", "printImageDimension",
                                      "printTypePair", "printOperand"};
  static const char *const Parse[] = {"", "VGPUAddressOperand",
                                      "VGPUCondOperand", "VGPURegAddressOperand",
                                      "VGPUTypePairOperand", "VGPUAddressOperand"};
  std::string Out = "def " + styledKind(K, S) + " : ";
  std::string Type = "OPERAND_IMMEDIATE";
  if (isRegisterKind(K)) {
    bool Mem = K == "MemFullRC" || K == "MemHalfRC";
    Out += "RegisterOperand<" + (Mem ? K.substr(3) : K) + ">";
    Type = Mem ? "OPERAND_MEMORY" : "OPERAND_REGISTER";
  } else {
    Out += K == "i64imm" ? "Operand<i64>" : K == "brtarget" ? "Operand<OtherVT>"
                                                           : "Operand<i32>";
    if (K == "MemImm")
      Type = "OPERAND_MEMORY";
    else if (K == "brtarget")
      Type = "OPERAND_UNKNOWN";
  }
  Out += " {\n  let OperandType = \"" + Type + "\";\n  let PrintMethod = \"" +
         Print[S] + "\";\n  let ParserMatchClass = " + Parse[S] + ";\n}\n";
  return Out;
}

// Turns a print template into the instruction's assembly string (the
// generated writer puts the "\t" before it): the template with $n, $n+, cc($n), dim($n) and $Tn written as ${opN}. The
// condition and type-pair print methods write the dot before them. Styles
// gets the style of each operand the template refers to.
std::string assemblyString(const std::string &T, std::map<unsigned, RefStyle> &Styles,
                           const std::vector<std::string> &Kinds,
                           const std::string &Where) {
  std::string Out;
  bool InBrackets = false;
  auto readNumber = [&](size_t &I) {
    unsigned N = 0;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9')
      N = N * 10 + unsigned(T[I++] - '0');
    return N;
  };
  // A reference past the operands (IBARY's $5) has no operand to name: the
  // row gets no assembly string.
  bool Missing = false;
  auto refer = [&](unsigned N, RefStyle S) {
    if (N >= Kinds.size()) {
      Missing = true;
      return;
    }
    if (!Styles.emplace(N, S).second)
      fail(Where, "template refers to an operand twice");
    Out += "${op" + std::to_string(N) + "}";
  };
  for (size_t I = 0; I < T.size();) {
    bool Cond = T.compare(I, 4, "cc($") == 0, Dim = T.compare(I, 5, "dim($") == 0;
    if (Cond || Dim) {
      if (Cond && !Out.empty() && Out.back() == '.')
        Out.pop_back();
      I += Cond ? 4 : 5;
      unsigned N = readNumber(I);
      if (I < T.size() && T[I] == ')')
        ++I;
      refer(N, Cond ? Condition : Dimension);
      continue;
    }
    if (T[I] == '$' && I + 1 < T.size() &&
        (std::isdigit(static_cast<unsigned char>(T[I + 1])) || T[I + 1] == 'T')) {
      bool Pair = T[I + 1] == 'T';
      if (Pair && !Out.empty() && Out.back() == '.')
        Out.pop_back();
      I += Pair ? 2 : 1;
      unsigned N = readNumber(I);
      RefStyle S = Pair ? TypePair : Plain;
      if (!Pair && I < T.size() && T[I] == '+') {
        ++I;
        S = Offset;
      } else if (!Pair && InBrackets && N < Kinds.size() &&
                 (Kinds[N] == "MemFullRC" || Kinds[N] == "MemHalfRC" ||
                  Kinds[N] == "MemImm")) {
        S = InAddress;
      }
      refer(N, S);
      continue;
    }
    if (T[I] == '[' || T[I] == ']')
      InBrackets = T[I] == '[';
    if (T[I] == '{' || T[I] == '}' || T[I] == '|' || T[I] == '$' ||
        T[I] == '\\')
      fail(Where, "template holds a character the assembly string reserves");
    Out += T[I++];
  }
  if (Missing) {
    Styles.clear();
    return std::string();
  }
  return Out;
}

// The tokens of an assembly string after its mnemonic, split as the assembly
// matcher generator splits them: " \t," separate, "[]*!" stand alone, "."
// begins a token and ${...} is an operand.
void collectTokens(const std::string &S, std::set<std::string> &Tokens) {
  std::vector<std::string> Out;
  size_t Prev = 0;
  bool InTok = false;
  auto add = [&](size_t A, size_t B) {
    if (B > A)
      Out.push_back(S.substr(A, B - A));
  };
  for (size_t I = 0; I != S.size(); ++I) {
    char C = S[I];
    if (C == '.') {
      if (InTok)
        add(Prev, I);
      Prev = I;
      InTok = true;
    } else if (C == '[' || C == ']' || C == '*' || C == '!') {
      if (InTok)
        add(Prev, I);
      InTok = false;
      add(I, I + 1);
      Prev = I + 1;
    } else if (C == ' ' || C == '\t' || C == ',') {
      if (InTok)
        add(Prev, I);
      InTok = false;
      Prev = I + 1;
    } else if (C == '$') {
      if (InTok)
        add(Prev, I);
      InTok = false;
      size_t E = S.find('}', I);
      I = E;
      Prev = E + 1;
    } else {
      InTok = true;
    }
  }
  if (InTok)
    add(Prev, S.size());
  for (size_t K = 1; K < Out.size(); ++K)
    Tokens.insert(Out[K]);
}

// One operand list of the .td: kinds named op<N>, numbered across both lists.
std::string operandDag(const char *Kind, const char *Kinds, unsigned &Next,
                       bool &Variadic, const std::map<unsigned, RefStyle> &Styles,
                       std::set<std::string> &StyledKinds, std::string &Defs) {
  std::string Out = std::string("(") + Kind;
  bool First = true;
  for (const std::string &K : split(Kinds, ' ')) {
    Out += First ? " " : ", ";
    First = false;
    if (K == "variable_ops") {
      Out += "variable_ops";
      Variadic = true;
      continue;
    }
    // Immediates are our own operand kinds, so that their descriptors say
    // "immediate".
    std::string Td = K == "i32imm" ? "vgpuimm" : K == "i64imm" ? "vgpuflags" : K;
    auto It = Styles.find(Next);
    if (It != Styles.end() && It->second != Plain) {
      Td = styledKind(K, It->second);
      if (StyledKinds.insert(Td).second)
        Defs += styledKindDef(K, It->second);
    }
    Out += Td + ":$op" + std::to_string(Next++);
  }
  return Out + ")";
}

// N of a "TiedN" flag (N >= 1), else -1.
int tiedOperand(const std::string &Tag) {
  if (Tag.size() < 5 || Tag.compare(0, 4, "Tied") != 0)
    return -1;
  int N = 0;
  for (size_t K = 4; K != Tag.size(); ++K) {
    if (!std::isdigit(static_cast<unsigned char>(Tag[K])))
      return -1;
    N = N * 10 + (Tag[K] - '0');
  }
  return N >= 1 ? N : -1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vgpu-opcode-gen <output directory>\n");
    return 2;
  }
  std::string Dir = argv[1];
  const unsigned NumRows = VGPUNumOpcodeDefRows;

  // Layout records: record 0 is the one of LLVM's generic opcodes (no logical
  // operands); the others in the order of first use.
  std::vector<std::vector<uint32_t>> Records = {{0, 0}};
  std::map<std::vector<uint32_t>, unsigned> RecordIndex = {{{0, 0}, 0}};
  std::vector<unsigned> RowRecord(NumRows);
  std::set<std::string> Seen;
  std::string Prev;
  for (unsigned I = 0; I != NumRows; ++I) {
    const Row &R = Rows[I];
    if (!Seen.insert(R.Name).second)
      fail(R.Name, "duplicate row");
    if (!Prev.empty() && !(Prev < R.Name))
      fail(R.Name, "rows are not sorted by name");
    Prev = R.Name;
    if (R.Category < 0 || R.Category > 9)
      fail(R.Name, "category out of range");
    if (R.SubOpcode < 0 || R.SubOpcode > 63)
      fail(R.Name, "sub-opcode out of range");
    if (R.Fields & ~(((uint64_t(1) << 23) - 1) << 14))
      fail(R.Name, "fields outside bits 14-36");
    std::vector<uint32_t> W = parseLayout(R);
    auto It = RecordIndex.find(W);
    if (It == RecordIndex.end()) {
      It = RecordIndex.emplace(W, Records.size()).first;
      Records.push_back(W);
    }
    RowRecord[I] = It->second;
  }
  if (Records.size() > 4096)
    fail("layout", "more records than bits 51-62 can index");

  // The instruction records.
  std::ostringstream Td;
  std::string StyledDefs;
  std::set<std::string> StyledKinds, AsmTokens;
  Td << "// Generated by vgpu-opcode-gen from VGPUOpcodes.def; do not edit.\n\n";
  for (unsigned I = 0; I != NumRows; ++I) {
    const Row &R = Rows[I];
    unsigned Next = 0;
    bool VarOuts = false, VarIns = false;
    std::vector<std::string> Kinds;
    for (const char *List : {R.Outs, R.Ins})
      for (const std::string &K : split(List, ' '))
        if (K != "variable_ops")
          Kinds.push_back(K);
    // More definitions than the descriptor's 8-bit count: a fully variadic
    // row whose definitions our own table counts. It has no named operands
    // for an assembly string to refer to; like a template that refers past
    // the operands, it has no assembly string (and no matcher row) and is
    // printed from its template.
    bool FullyVariadic = split(R.Outs, ' ').size() > 255;
    std::map<unsigned, RefStyle> Styles;
    std::string Asm;
    if (!FullyVariadic)
      Asm = assemblyString(R.Print, Styles, Kinds, R.Name);
    if (!Asm.empty())
      collectTokens(Asm, AsmTokens);
    std::string Outs = operandDag("outs", R.Outs, Next, VarOuts, Styles,
                                  StyledKinds, StyledDefs);
    std::string Ins = operandDag("ins", R.Ins, Next, VarIns, Styles,
                                 StyledKinds, StyledDefs);
    std::vector<std::string> Flags = split(R.LLVMFlags, ' ');
    std::set<std::string> F(Flags.begin(), Flags.end());
    if (FullyVariadic) {
      Outs = "(outs)";
      Ins = "(ins variable_ops)";
    }
    uint64_t TSFlags = uint64_t(R.SubOpcode) | uint64_t(R.Category) << 6 |
                       uint64_t(R.FlagsOp ? 1 : 0) << 10 | R.Fields |
                       uint64_t(RowRecord[I]) << 51 |
                       uint64_t(R.ThreeSrc ? 1 : 0) << 63;
    Td << "def " << R.Name << " : VGPUInst<" << Outs << ", " << Ins << ", "
       << tdString(R.Print) << ", " << tdString(Asm) << "> {\n";
    if (Asm.empty())
      Td << "  let isCodeGenOnly = 1;\n";
    char Buf[32];
    std::snprintf(Buf, sizeof(Buf), "0x%016llx",
                  static_cast<unsigned long long>(TSFlags));
    Td << "  let TSFlags = " << Buf << ";\n";
    struct {
      const char *Tag, *Field;
    } const Bits[] = {{"Branch", "isBranch"},       {"Terminator", "isTerminator"},
                      {"Barrier", "isBarrier"},     {"Indirect", "isIndirectBranch"},
                      {"Return", "isReturn"},       {"Call", "isCall"},
                      {"MayLoad", "mayLoad"},       {"MayStore", "mayStore"},
                      {"SideEffects", "hasSideEffects"}, {"Pseudo", "isPseudo"}};
    for (const auto &B : Bits)
      if (F.count(B.Tag))
        Td << "  let " << B.Field << " = 1;\n";
    if (F.count("UsesSP"))
      Td << "  let Uses = [HW_SP];\n  let Defs = [HW_SP];\n";
    // TiedN: operand N is tied to the first definition (an accumulator the
    // instruction reads and writes).
    for (const std::string &Tag : Flags)
      if (tiedOperand(Tag) > 0)
        Td << "  let Constraints = \"$op" << tiedOperand(Tag)
           << " = $op0\";\n";
    Td << "}\n";
    for (const std::string &Tag : Flags) {
      bool Known = Tag == "UsesSP" || tiedOperand(Tag) > 0;
      for (const auto &B : Bits)
        Known |= Tag == B.Tag;
      if (!Known)
        fail(R.Name, "unknown LLVM flag " + Tag);
    }
  }

  // Our tables.
  std::ostringstream Inc;
  Inc << "// Generated by vgpu-opcode-gen from VGPUOpcodes.def; do not edit.\n\n";
  // The token texts of the assembly strings, for the matcher's views.
  Inc << "#ifdef GET_VGPU_ASM_TOKENS\n#undef GET_VGPU_ASM_TOKENS\n";
  Inc << "static const char *const VGPUAsmTokenTexts[] = {\n";
  for (const std::string &T : AsmTokens)
    Inc << "  " << cString(T) << ",\n";
  Inc << "};\n#endif\n\n";
  Inc << "#ifdef GET_VGPU_LAYOUT_WORDS\n#undef GET_VGPU_LAYOUT_WORDS\n";
  Inc << "static const uint32_t VGPULayoutWords[] = {\n";
  std::vector<unsigned> Offsets;
  unsigned Words = 0;
  for (const auto &W : Records) {
    Offsets.push_back(Words);
    Inc << " ";
    for (uint32_t V : W)
      Inc << " " << V << ",";
    Inc << " 0,\n";
    Words += W.size() + 1;
  }
  Inc << "};\n";
  Inc << "static const uint16_t VGPULayoutRecordOffsets[] = {";
  for (unsigned I = 0; I != Offsets.size(); ++I)
    Inc << (I % 16 ? " " : "\n  ") << Offsets[I] << ",";
  Inc << "\n};\n";
  Inc << "static constexpr unsigned VGPUNumLayoutRecords = " << Records.size()
      << ";\nstatic constexpr unsigned VGPUNumLayoutWords = " << Words
      << ";\n#endif\n\n";

  // Families and stems, each a sorted list of names.
  std::set<std::string> FamilySet, StemSet;
  std::vector<std::string> RowFamily(NumRows), RowStem(NumRows),
      RowForm(NumRows);
  for (unsigned I = 0; I != NumRows; ++I) {
    std::vector<std::string> Tags = split(Rows[I].Family, ' ');
    RowFamily[I] = Tags.empty() ? std::string() : Tags[0];
    stemAndForm(Rows[I], RowStem[I], RowForm[I]);
    FamilySet.insert(RowFamily[I]);
    StemSet.insert(RowStem[I]);
  }
  std::vector<std::string> Families(FamilySet.begin(), FamilySet.end());
  std::vector<std::string> Stems(StemSet.begin(), StemSet.end());
  auto indexOf = [](const std::vector<std::string> &V, const std::string &S) {
    return unsigned(std::lower_bound(V.begin(), V.end(), S) - V.begin());
  };
  Inc << "#ifdef GET_VGPU_FAMILY_NAMES\n#undef GET_VGPU_FAMILY_NAMES\n";
  Inc << "static const char *const VGPUFamilyNames[] = {\n";
  for (const std::string &S : Families)
    Inc << "  " << cString(S) << ",\n";
  Inc << "};\nstatic const char *const VGPUStemNames[] = {\n";
  for (const std::string &S : Stems)
    Inc << "  " << cString(S) << ",\n";
  Inc << "};\n#endif\n\n";

  // One row per target opcode, in name order; the opcode is the generated
  // enumerator, so nothing here depends on the enumeration's order.
  Inc << "#ifdef GET_VGPU_OPCODE_ROWS\n#undef GET_VGPU_OPCODE_ROWS\n";
  Inc << "// {opcode, layout record, definitions, family, stem, form, texture "
         "form, inferred}\n";
  Inc << "static const VGPUOpcodeRow VGPUOpcodeRows[] = {\n";
  for (unsigned I = 0; I != NumRows; ++I) {
    const Row &R = Rows[I];
    unsigned Defs = split(R.Outs, ' ').size();
    Inc << "  {VGPU::" << R.Name << ", " << RowRecord[I] << ", " << Defs
        << ", " << indexOf(Families, RowFamily[I]) << ", "
        << indexOf(Stems, RowStem[I]) << ", " << cString(RowForm[I]) << ", "
        << R.TexForm << ", " << (std::string(R.Source) == "inferred" ? 1 : 0)
        << "},\n";
  }
  Inc << "};\n#endif\n";

  if (Failures)
    return 1;
  std::string TdText = Td.str();
  TdText.insert(TdText.find("\n\n") + 2, StyledDefs + "\n");
  if (!writeIfChanged(Dir + "/VGPUGenInstrDefs.td", TdText) ||
      !writeIfChanged(Dir + "/VGPUGenOpcodeTables.inc", Inc.str())) {
    std::fprintf(stderr, "vgpu-opcode-gen: cannot write into %s\n",
                 Dir.c_str());
    return 1;
  }
  return 0;
}
