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

// One operand list of the .td: kinds named op<N>, numbered across both lists.
std::string operandDag(const char *Kind, const char *Kinds, unsigned &Next,
                       bool &Variadic) {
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
    Out += Td + ":$op" + std::to_string(Next++);
  }
  return Out + ")";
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
  Td << "// Generated by vgpu-opcode-gen from VGPUOpcodes.def; do not edit.\n\n";
  for (unsigned I = 0; I != NumRows; ++I) {
    const Row &R = Rows[I];
    unsigned Next = 0;
    bool VarOuts = false, VarIns = false;
    std::string Outs = operandDag("outs", R.Outs, Next, VarOuts);
    std::string Ins = operandDag("ins", R.Ins, Next, VarIns);
    std::vector<std::string> Flags = split(R.LLVMFlags, ' ');
    std::set<std::string> F(Flags.begin(), Flags.end());
    // More definitions than the descriptor's 8-bit count: a fully variadic
    // row whose definitions our own table counts.
    if (split(R.Outs, ' ').size() > 255) {
      Outs = "(outs)";
      Ins = "(ins variable_ops)";
    }
    uint64_t TSFlags = uint64_t(R.SubOpcode) | uint64_t(R.Category) << 6 |
                       uint64_t(R.FlagsOp ? 1 : 0) << 10 | R.Fields |
                       uint64_t(RowRecord[I]) << 51 |
                       uint64_t(R.ThreeSrc ? 1 : 0) << 63;
    Td << "def " << R.Name << " : VGPUInst<" << Outs << ", " << Ins << ", "
       << tdString(R.Print) << "> {\n";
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
    Td << "}\n";
    for (const std::string &Tag : Flags) {
      bool Known = Tag == "UsesSP";
      for (const auto &B : Bits)
        Known |= Tag == B.Tag;
      if (!Known)
        fail(R.Name, "unknown LLVM flag " + Tag);
    }
  }

  // Our tables.
  std::ostringstream Inc;
  Inc << "// Generated by vgpu-opcode-gen from VGPUOpcodes.def; do not edit.\n\n";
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
  if (!writeIfChanged(Dir + "/VGPUGenInstrDefs.td", Td.str()) ||
      !writeIfChanged(Dir + "/VGPUGenOpcodeTables.inc", Inc.str())) {
    std::fprintf(stderr, "vgpu-opcode-gen: cannot write into %s\n",
                 Dir.c_str());
    return 1;
  }
  return 0;
}
