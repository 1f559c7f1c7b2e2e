//===- ProgramValuesTest.cpp - What linked programs read and write --------===//
//
// The io_* programs of tests/gl_core/programs linked by a vglcc process and
// read back from their listings and GPU objects:
//   - no stage touches private memory outside its scratch size (these
//     programs have none, so no private load or store at all);
//   - every constant register an instruction reads is filled by the
//     constant table or a constant-buffer descriptor, and each literal of
//     the program sits in the constant table at the register the code
//     reads it from;
//   - the colour output of a fragment stage is in its output table with a
//     register that the code writes, and that register carries the value
//     the program computes where it is a constant;
//   - a vertex output is written from the input register its attribute
//     has, not from another stage variable;
//   - a compute stage that writes a storage buffer says so in its records.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

struct Instr {
  std::string Text; // "mov.f32f32 r0.x, (0.150000)"
};

struct Stage {
  std::string Name; // "0-PS"
  std::vector<Instr> Code;
  std::string Metadata;
  std::string Object;
};

struct Symbol {
  std::string Name;
  uint32_t Location = 0, Kind = 0, Vec4 = 0, Semantic = 0, Scalars = 0;
  uint32_t Channel[4] = {4, 4, 4, 4};
};

struct Linked {
  std::string Log;
  std::vector<Stage> Stages;
  const Stage *stage(const std::string &Suffix) const {
    for (const Stage &S : Stages)
      if (S.Name.size() >= Suffix.size() &&
          S.Name.compare(S.Name.size() - Suffix.size(), Suffix.size(),
                         Suffix) == 0)
        return &S;
    return nullptr;
  }
};

// Links tests/gl_core/programs/NAME with vglcc and splits its output.
Linked link(const std::string &Name) {
  Linked L;
  fs::path Dir = fs::path(VGLC_SOURCE_DIR) / "tests/gl_core/programs" / Name;
  fs::path Work = fs::temp_directory_path() /
                  ("vglc-values-" + std::to_string(::getpid()) + "-" + Name);
  fs::remove_all(Work);
  std::vector<std::string> Files;
  for (const char *Ext : {".vert", ".frag", ".comp"})
    if (fs::exists(Dir / (Name + Ext)))
      Files.push_back((Dir / (Name + Ext)).string());
  std::string Cmd = std::string(VGLCC_PATH) + " link --disassemble --metadata -o '" +
                    Work.string() + "'";
  for (const std::string &F : Files)
    Cmd += " '" + F + "'";
  Cmd += " 2>&1";
  if (FILE *P = ::popen(Cmd.c_str(), "r")) {
    char Buf[4096];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0)
      L.Log.append(Buf, N);
    ::pclose(P);
  }
  std::istringstream In(L.Log);
  std::string Line;
  static const std::regex Head("^== (\\S+) ==$");
  static const std::regex Word("^ *[0-9]+\\[[0-9a-f]{8}_[0-9a-f]{8}\\] (.*);$");
  Stage *Cur = nullptr;
  std::smatch M;
  while (std::getline(In, Line)) {
    if (std::regex_match(Line, M, Head)) {
      L.Stages.push_back({M[1], {}, {}, {}});
      Cur = &L.Stages.back();
      Cur->Object = readFile(Work / (Cur->Name + ".o"));
      continue;
    }
    if (!Cur)
      continue;
    if (std::regex_match(Line, M, Word))
      Cur->Code.push_back({M[1]});
    else
      Cur->Metadata += Line + "\n";
  }
  fs::remove_all(Work);
  return L;
}

uint32_t word(const uint8_t *P, unsigned I) {
  return vcc::readObjectWord(P + 4 * I);
}

// The elements of one section of an object: (address, element size).
std::vector<const uint8_t *> elements(const std::string &Object, uint32_t Type,
                                      uint32_t Size) {
  std::vector<const uint8_t *> Out;
  vcc::ShaderObjectReader R(reinterpret_cast<const uint8_t *>(Object.data()),
                            Object.size());
  vcc::ShaderObjectSectionEntry E;
  if (!R.hasHeader() || !R.findSection(Type, E) || !E.count)
    return Out;
  for (uint32_t I = 0; I != E.count; ++I)
    if (const uint8_t *P = R.element(E, I); P && uint64_t(I + 1) * Size <= E.size)
      Out.push_back(P);
  return Out;
}

std::vector<Symbol> symbols(const Stage &S, uint32_t Type) {
  std::vector<Symbol> Out;
  for (const uint8_t *P : elements(S.Object, Type, 168)) {
    Symbol Y;
    Y.Name = std::string(reinterpret_cast<const char *>(P),
                         strnlen(reinterpret_cast<const char *>(P), 80));
    Y.Location = word(P, 20) & 0xFFFFF;
    Y.Kind = word(P, 22);
    Y.Vec4 = word(P, 23);
    Y.Semantic = word(P, 33);
    Y.Scalars = word(P, 32);
    for (unsigned I = 0; I != 4; ++I)
      Y.Channel[I] = word(P, 26 + I);
    Out.push_back(Y);
  }
  return Out;
}

// Scalar register of component C: the group runs on from its first
// channel (a group that starts at .y ends in the next vec4 register).
uint32_t scalarReg(const Symbol &S, unsigned C) {
  return 4 * S.Vec4 + S.Channel[0] + C;
}

const Symbol *findSymbol(const std::vector<Symbol> &T, const std::string &N) {
  for (const Symbol &S : T)
    if (S.Name == N)
      return &S;
  return nullptr;
}

// Scalar constant register -> bits, from the constant table.
std::map<uint32_t, uint32_t> constantTable(const Stage &S) {
  std::map<uint32_t, uint32_t> Out;
  for (const uint8_t *P : elements(S.Object, vcc::SECT_CONST_TAB, 40))
    Out[word(P, 4)] = word(P, 0);
  return Out;
}

// Scalar constant registers that something fills before the shader runs.
std::set<uint32_t> filledConstants(const Stage &S) {
  std::set<uint32_t> Out;
  for (auto &[Reg, Bits] : constantTable(S))
    Out.insert(Reg);
  for (const uint8_t *P : elements(S.Object, vcc::SECT_CONST_BUF_TAB, 48))
    for (uint32_t I = 0; I != word(P, 6); ++I)
      Out.insert(word(P, 0) + I);
  return Out;
}

unsigned componentIndex(char C) { return C == 'w' ? 3 : unsigned(C - 'x'); }

std::string mnemonic(const Instr &I) {
  std::string T = I.Text;
  while (!T.empty() && T[0] == '(') // (nop3), (rpt1), (ss)...
    T.erase(0, T.find(')') + 1);
  T.erase(0, T.find_first_not_of(' '));
  return T.substr(0, T.find(' '));
}

// The operands after the mnemonic, split at ", ".
std::vector<std::string> operands(const Instr &I) {
  std::string T = I.Text;
  while (!T.empty() && T[0] == '(')
    T.erase(0, T.find(')') + 1);
  T.erase(0, T.find_first_not_of(' '));
  std::vector<std::string> Out;
  size_t At = T.find(' ');
  if (At == std::string::npos)
    return Out;
  T = T.substr(At + 1);
  size_t Start = 0;
  while (true) {
    size_t Comma = T.find(", ", Start);
    Out.push_back(T.substr(Start, Comma - Start));
    if (Comma == std::string::npos)
      break;
    Start = Comma + 2;
  }
  return Out;
}

unsigned repeatOf(const Instr &I) {
  size_t R = I.Text.find("(rpt");
  return R == std::string::npos ? 0 : unsigned(std::stoul(I.Text.substr(R + 4)));
}

// Full registers "rN.c" written by an instruction (first operand; a repeat
// writes the following components too, a texture's "(xyzw)" mask the
// components it names).
std::vector<uint32_t> writtenRegs(const Instr &I) {
  std::vector<uint32_t> Out;
  static const std::regex Reg("^((\\([a-z0-9]+\\))*)r([0-9]+)\\.([xyzw])$");
  static const std::regex Mask("\\(([xyzw]+)\\)");
  std::vector<std::string> Ops = operands(I);
  std::string M = mnemonic(I);
  std::smatch X;
  if (Ops.empty() || M.rfind("st", 0) == 0 || M.rfind("cmps", 0) == 0 ||
      !std::regex_match(Ops[0], X, Reg))
    return Out;
  uint32_t First = 4 * uint32_t(std::stoul(X[3])) + componentIndex(X[4].str()[0]);
  std::string Prefix = X[1];
  std::smatch W;
  if (std::regex_search(Prefix, W, Mask)) {
    for (char C : W[1].str())
      Out.push_back(First + componentIndex(C));
    return Out;
  }
  for (unsigned K = 0; K <= repeatOf(I); ++K)
    Out.push_back(First + K);
  return Out;
}

// Index of the last instruction before the first "end" that writes R.
int lastWriter(const Stage &S, uint32_t R) {
  int Last = -1;
  for (size_t I = 0; I != S.Code.size(); ++I) {
    if (mnemonic(S.Code[I]) == "end")
      break;
    for (uint32_t W : writtenRegs(S.Code[I]))
      if (W == R)
        Last = int(I);
  }
  return Last;
}

uint32_t floatBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

const char *const Programs[] = {
    "io_constant_colour",  "io_uniform_attribute", "io_uniform_branch",
    "io_texture_literal",  "io_smooth_flat",       "io_compute_global_id"};

class ProgramValues : public ::testing::TestWithParam<const char *> {};

// Private memory, constant reads and colour outputs of every stage.
TEST_P(ProgramValues, ReadsAndWritesWhatTheRecordsName) {
  Linked L = link(GetParam());
  ASSERT_FALSE(L.Stages.empty()) << L.Log;
  static const std::regex Scratch("scratchSizeInDWORDs: *([0-9]+)");
  static const std::regex ConstRead("(^|[ (\\[])c([0-9]+)\\.([xyzw])");
  for (const Stage &S : L.Stages) {
    SCOPED_TRACE(S.Name);
    ASSERT_FALSE(S.Object.empty());
    std::smatch M;
    ASSERT_TRUE(std::regex_search(S.Metadata, M, Scratch));
    EXPECT_EQ(M[1], "0");
    std::set<uint32_t> Filled = filledConstants(S);
    for (const Instr &I : S.Code) {
      std::string Op = mnemonic(I);
      EXPECT_TRUE(Op.rfind("stp", 0) != 0 && Op.rfind("ldp", 0) != 0)
          << "private access without scratch: " << I.Text;
      std::vector<std::string> Ops = operands(I);
      for (size_t K = 1; K < Ops.size(); ++K)
        for (std::sregex_iterator It(Ops[K].begin(), Ops[K].end(), ConstRead),
             E;
             It != E; ++It) {
          uint32_t R = 4 * uint32_t(std::stoul((*It)[2])) +
                       componentIndex((*It)[3].str()[0]);
          EXPECT_TRUE(Filled.count(R))
              << "c" << (*It)[2] << "." << (*It)[3] << " read by '" << I.Text
              << "' is filled by nothing";
        }
    }
    if (S.Name.find("PS") == std::string::npos)
      continue;
    std::vector<Symbol> Out = symbols(S, vcc::SECT_OUTPUT_SYM_TAB);
    const Symbol *Colour = findSymbol(Out, "fragColor");
    ASSERT_NE(Colour, nullptr) << "no colour output in the output table";
    EXPECT_EQ(Colour->Location, 0u);
    ASSERT_EQ(Colour->Scalars, 4u);
    for (unsigned C = 0; C != 4; ++C)
      EXPECT_GE(lastWriter(S, scalarReg(*Colour, C)), 0)
          << "component " << C << " of the colour output is never written";
    static const std::regex Targets(
        "fsRenderTargetOutputs: [^\n]*\n +numSymbols: +1\n");
    EXPECT_TRUE(std::regex_search(S.Metadata, Targets));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProgramValues,
                         ::testing::ValuesIn(Programs));

// The colour register's components are the program's constants, as
// immediates or as constant registers the table fills with their bits.
TEST(ProgramValuesOf, ConstantColour) {
  Linked L = link("io_constant_colour");
  const Stage *PS = L.stage("PS");
  ASSERT_NE(PS, nullptr) << L.Log;
  std::vector<Symbol> Out = symbols(*PS, vcc::SECT_OUTPUT_SYM_TAB);
  const Symbol *Colour = findSymbol(Out, "fragColor");
  ASSERT_NE(Colour, nullptr);
  std::map<uint32_t, uint32_t> Table = constantTable(*PS);
  const float Want[4] = {0.15f, 0.35f, 0.55f, 0.85f};
  static const std::regex Imm("^\\(([-0-9.e]+)\\)$");
  static const std::regex Const("^c([0-9]+)\\.([xyzw])$");
  for (unsigned C = 0; C != 4; ++C) {
    SCOPED_TRACE(C);
    int W = lastWriter(*PS, scalarReg(*Colour, C));
    ASSERT_GE(W, 0);
    const Instr &I = PS->Code[size_t(W)];
    ASSERT_EQ(mnemonic(I).rfind("mov", 0), 0u) << I.Text;
    ASSERT_EQ(repeatOf(I), 0u) << I.Text;
    std::string Src = operands(I).at(1);
    std::smatch M;
    if (std::regex_match(Src, M, Imm)) {
      EXPECT_FLOAT_EQ(std::stof(M[1]), Want[C]) << I.Text;
    } else {
      ASSERT_TRUE(std::regex_match(Src, M, Const)) << I.Text;
      uint32_t R = 4 * uint32_t(std::stoul(M[1])) + componentIndex(M[2].str()[0]);
      ASSERT_TRUE(Table.count(R)) << I.Text;
      EXPECT_EQ(Table[R], floatBits(Want[C])) << I.Text;
    }
  }
}

// Each literal of an arithmetic sits in the constant table, and the code
// reads it from that register (not from a register the table leaves 0).
TEST(ProgramValuesOf, LiteralsReadWhereTheTablePutsThem) {
  const struct {
    const char *Program;
    std::vector<float> Literals;
  } Cases[] = {{"io_uniform_branch", {3.7f, 1.3f}},
               {"io_texture_literal", {2.5f, 0.75f}}};
  static const std::regex ConstRead("c([0-9]+)\\.([xyzw])");
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Program);
    Linked L = link(K.Program);
    const Stage *PS = L.stage("PS");
    ASSERT_NE(PS, nullptr) << L.Log;
    std::map<uint32_t, uint32_t> Table = constantTable(*PS);
    std::set<uint32_t> Read;
    for (const Instr &I : PS->Code)
      for (std::sregex_iterator It(I.Text.begin(), I.Text.end(), ConstRead), E;
           It != E; ++It)
        Read.insert(4 * uint32_t(std::stoul((*It)[1])) +
                    componentIndex((*It)[2].str()[0]));
    for (float F : K.Literals) {
      SCOPED_TRACE(F);
      bool Found = false;
      for (auto &[Reg, Bits] : Table)
        if (Bits == floatBits(F)) {
          Found = true;
          EXPECT_TRUE(Read.count(Reg)) << "the literal at c" << Reg / 4
                                       << "." << "xyzw"[Reg % 4]
                                       << " is read by no instruction";
        }
      EXPECT_TRUE(Found) << "the literal is not in the constant table";
    }
  }
}

// A vertex output is moved from the input register of its own attribute:
// with two attributes and a varying, and beside a flat integer varying.
TEST(ProgramValuesOf, VertexOutputsComeFromTheirAttributes) {
  const struct {
    const char *Program;
    std::vector<std::pair<const char *, const char *>> Pairs; // out, in
  } Cases[] = {{"io_uniform_attribute", {{"vColor", "aColor"}}},
               {"io_smooth_flat", {{"vColor", "aColor"}, {"vIds", "aIds"}}},
               {"io_texture_literal", {{"vUv", "aUv"}}}};
  static const std::regex Reg("^(\\(r\\))?r([0-9]+)\\.([xyzw])$");
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Program);
    Linked L = link(K.Program);
    const Stage *VS = L.stage("VS");
    ASSERT_NE(VS, nullptr) << L.Log;
    std::vector<Symbol> In = symbols(*VS, vcc::SECT_INPUT_SYM_TAB);
    std::vector<Symbol> Out = symbols(*VS, vcc::SECT_OUTPUT_SYM_TAB);
    for (auto [OutName, InName] : K.Pairs) {
      SCOPED_TRACE(OutName);
      const Symbol *O = findSymbol(Out, OutName), *A = findSymbol(In, InName);
      ASSERT_NE(O, nullptr);
      ASSERT_NE(A, nullptr);
      ASSERT_EQ(O->Scalars, A->Scalars);
      for (unsigned C = 0; C != O->Scalars; ++C) {
        uint32_t Dst = scalarReg(*O, C);
        uint32_t Src = scalarReg(*A, C);
        int W = lastWriter(*VS, Dst);
        if (W < 0) { // the output shares the attribute's register
          EXPECT_EQ(Dst, Src);
          continue;
        }
        const Instr &I = VS->Code[size_t(W)];
        ASSERT_EQ(mnemonic(I).rfind("mov", 0), 0u) << I.Text;
        std::smatch M;
        std::string S = operands(I).at(1);
        ASSERT_TRUE(std::regex_match(S, M, Reg)) << I.Text;
        uint32_t From = 4 * uint32_t(std::stoul(M[2])) +
                        componentIndex(M[3].str()[0]);
        // A repeated move reads the next source components in turn.
        std::vector<uint32_t> Wr = writtenRegs(I);
        From += uint32_t(std::find(Wr.begin(), Wr.end(), Dst) - Wr.begin());
        EXPECT_EQ(From, Src) << I.Text;
        EXPECT_LT(lastWriter(*VS, Src), W)
            << "the attribute register is overwritten before the move";
      }
    }
  }
}

// A compute stage that writes a storage buffer at binding 0.
TEST(ProgramValuesOf, ComputeBufferWriteIsRecorded) {
  Linked L = link("io_compute_global_id");
  const Stage *CS = L.stage("CS");
  ASSERT_NE(CS, nullptr) << L.Log;
  bool Store = false;
  for (const Instr &I : CS->Code)
    Store |= mnemonic(I).rfind("stgb", 0) == 0;
  EXPECT_TRUE(Store);
  static const std::regex Uses("\n +usesUAVs: +1\n");
  static const std::regex Mask("uavUsageMask: [^\n]*\n +numWords: +1\n"
                               "[^\n]*\n +words\\[0\\]: +0x1\n");
  EXPECT_TRUE(std::regex_search(CS->Metadata, Uses));
  EXPECT_TRUE(std::regex_search(CS->Metadata, Mask));
}

} // namespace
