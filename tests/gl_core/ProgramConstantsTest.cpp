//===- ProgramConstantsTest.cpp - Literals, constant reads, output records ===//
//
// The programs of tests/gl_core/programs/consts_* and records_* linked by
// vglcc and read back from their listings, objects and metadata:
//   - every constant register an instruction reads is filled by the
//     constant table or a constant-buffer descriptor (the default block's
//     too, whose loads are float loads);
//   - each literal is read from a register whose table entry holds its
//     bits (or is an immediate of the listing);
//   - a fragment stage names each colour output at its render target;
//   - a compute stage that writes a storage buffer says it uses UAVs.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <gtest/gtest.h>

#include <cmath>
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

struct Stage {
  std::string Name; // "0-PS"
  std::vector<std::string> Code;
  std::string Metadata;
  std::string Object;
};

struct Linked {
  std::string Log;
  std::vector<Stage> Stages;
  const Stage *stage(const std::string &Kind) const {
    for (const Stage &S : Stages)
      if (S.Name.size() > Kind.size() &&
          S.Name.compare(S.Name.size() - Kind.size(), Kind.size(), Kind) == 0)
        return &S;
    return nullptr;
  }
};

std::string fileText(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Links tests/gl_core/programs/NAME with vglcc: per hardware shader its
// listing, its metadata text and its object.
Linked link(const std::string &Name) {
  Linked L;
  fs::path Dir = fs::path(VGLC_SOURCE_DIR) / "tests/gl_core/programs" / Name;
  fs::path Work = fs::temp_directory_path() /
                  ("vglc-consts-" + std::to_string(::getpid()) + "-" + Name);
  fs::remove_all(Work);
  std::string Cmd = std::string(VGLCC_PATH) +
                    " link --disassemble --metadata -o '" + Work.string() + "'";
  for (const auto &E : fs::directory_iterator(Dir))
    if (E.path().filename() != "glslang-verdict")
      Cmd += " '" + E.path().string() + "'";
  if (FILE *P = ::popen((Cmd + " 2>&1").c_str(), "r")) {
    char Buf[4096];
    for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, P)) > 0;)
      L.Log.append(Buf, N);
    ::pclose(P);
  }
  std::istringstream In(L.Log);
  static const std::regex Head("^== (\\S+) ==$");
  static const std::regex Word("^ *[0-9]+\\[[0-9a-f]{8}_[0-9a-f]{8}\\] (.*);$");
  Stage *Cur = nullptr;
  std::smatch M;
  for (std::string Line; std::getline(In, Line);) {
    if (std::regex_match(Line, M, Head)) {
      L.Stages.push_back({M[1], {}, {}, fileText(Work / (M[1].str() + ".o"))});
      Cur = &L.Stages.back();
    } else if (Cur && std::regex_match(Line, M, Word)) {
      Cur->Code.push_back(M[1]);
    } else if (Cur) {
      Cur->Metadata += Line + "\n";
    }
  }
  fs::remove_all(Work);
  return L;
}

// The elements of a section of an object.
std::vector<const uint8_t *> elements(const std::string &Object, uint32_t Type,
                                      uint32_t Size) {
  std::vector<const uint8_t *> Out;
  vcc::ShaderObjectReader R(reinterpret_cast<const uint8_t *>(Object.data()),
                            Object.size());
  vcc::ShaderObjectSectionEntry E;
  if (!R.hasHeader() || !R.findSection(Type, E))
    return Out;
  for (uint32_t I = 0; I != E.count; ++I)
    if (const uint8_t *P = R.element(E, I); P && uint64_t(I + 1) * Size <= E.size)
      Out.push_back(P);
  return Out;
}

uint32_t word(const uint8_t *P, unsigned I) {
  return vcc::readObjectWord(P + 4 * I);
}

// Scalar constant register -> bits, from the constant table.
std::map<uint32_t, uint32_t> constantTable(const Stage &S) {
  std::map<uint32_t, uint32_t> Out;
  for (const uint8_t *P : elements(S.Object, vcc::SECT_CONST_TAB, 40))
    Out[word(P, 4)] = word(P, 0);
  return Out;
}

// Scalar constant registers the table or a descriptor fills.
std::set<uint32_t> filledConstants(const Stage &S) {
  std::set<uint32_t> Out;
  for (auto &[Reg, Bits] : constantTable(S))
    Out.insert(Reg);
  for (uint32_t T : {vcc::SECT_CONST_BUF_TAB, vcc::SECT_CB_CACHE})
    for (const uint8_t *P : elements(S.Object, T, 48))
      for (uint32_t I = 0; I != word(P, 6) && I != 4096; ++I)
        Out.insert(word(P, 0) + I);
  return Out;
}

// The constant registers ("c3.y") an instruction reads.
std::vector<uint32_t> constantReads(const std::string &Instr) {
  std::vector<uint32_t> Out;
  static const std::regex Const("(^|[ ()\\[,])c([0-9]+)\\.([xyzw])");
  for (std::sregex_iterator It(Instr.begin(), Instr.end(), Const), E; It != E;
       ++It)
    Out.push_back(4 * uint32_t(std::stoul((*It)[2])) +
                  uint32_t(std::string("xyzw").find((*It)[3].str()[0])));
  return Out;
}

uint32_t floatBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

std::string regName(uint32_t R) {
  return "c" + std::to_string(R / 4) + "." + "xyzw"[R % 4];
}

TEST(ProgramConstants, LiteralsAreReadWhereTheTablePutsThem) {
  const struct {
    const char *Program;
    std::vector<float> Literals;
  } Cases[] = {{"consts_uniform_branch", {2.0f, 1.0f}},
               {"consts_srgb", {0.41667f, 1.055f, 12.92f}}};
  static const std::regex Imm("\\((-?[0-9.]+)\\)");
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Program);
    Linked L = link(K.Program);
    const Stage *PS = L.stage("PS");
    ASSERT_NE(PS, nullptr) << L.Log;
    std::map<uint32_t, uint32_t> Table = constantTable(*PS);
    std::set<uint32_t> Filled = filledConstants(*PS);
    // The bits each instruction reads from constant registers, and its
    // immediates.
    std::set<uint32_t> ReadBits;
    std::set<float> Immediates;
    for (const std::string &I : PS->Code) {
      for (uint32_t R : constantReads(I)) {
        EXPECT_TRUE(Filled.count(R))
            << regName(R) << " read by '" << I << "' is filled by nothing";
        if (auto It = Table.find(R); It != Table.end())
          ReadBits.insert(It->second);
      }
      for (std::sregex_iterator It(I.begin(), I.end(), Imm), E; It != E; ++It)
        Immediates.insert(std::stof((*It)[1]));
    }
    for (float F : K.Literals) {
      bool AsImmediate = false;
      for (float V : Immediates)
        AsImmediate |= std::fabs(V - F) < 1e-6f;
      EXPECT_TRUE(AsImmediate || ReadBits.count(floatBits(F)))
          << "no instruction reads the literal " << F
          << " from a register whose table entry holds it";
    }
  }
}

// The default block of float uniforms is copied from its buffer into the
// registers the code reads the uniforms from.
TEST(ProgramConstants, FloatUniformBlockIsCopied) {
  Linked L = link("consts_uniform_branch");
  const Stage *PS = L.stage("PS");
  ASSERT_NE(PS, nullptr) << L.Log;
  static const std::regex Entry(
      "numVec4Regs: +([0-9]+)\n +targetVecReg: +([0-9]+)\n +sourceSlot: +15 ");
  std::smatch M;
  ASSERT_TRUE(std::regex_search(PS->Metadata, M, Entry)) << PS->Metadata;
  EXPECT_GE(std::stoul(M[1]), 1u);
}

TEST(ProgramRecords, FragmentColourOutputsAtTheirTargets) {
  const struct {
    const char *Program;
    std::vector<std::pair<const char *, uint32_t>> Outputs; // name, target
  } Cases[] = {{"records_two_outputs", {{"colour", 0}, {"complement", 1}}},
               {"consts_srgb", {{"fragColor", 0}}}};
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Program);
    Linked L = link(K.Program);
    const Stage *PS = L.stage("PS");
    ASSERT_NE(PS, nullptr) << L.Log;
    std::map<std::string, uint32_t> Targets;
    for (const uint8_t *P : elements(PS->Object, vcc::SECT_OUTPUT_SYM_TAB, 168))
      if (word(P, 33) == 0) // a render-target colour
        Targets[std::string(reinterpret_cast<const char *>(P),
                            strnlen(reinterpret_cast<const char *>(P), 80))] =
            word(P, 20) & 0xFFFFF;
    for (auto [Name, Target] : K.Outputs) {
      ASSERT_TRUE(Targets.count(Name)) << Name << " is not in the output table";
      EXPECT_EQ(Targets[Name], Target) << Name;
    }
    std::regex Count("numRenderTargets: +" + std::to_string(K.Outputs.size()) +
                     "\n");
    EXPECT_TRUE(std::regex_search(PS->Metadata, Count)) << PS->Metadata;
  }
}

TEST(ProgramRecords, StorageBufferWriteUsesUAVs) {
  Linked L = link("records_storage_compute");
  const Stage *CS = L.stage("CS");
  ASSERT_NE(CS, nullptr) << L.Log;
  bool Store = false;
  for (const std::string &I : CS->Code)
    Store |= I.rfind("stgb", 0) == 0;
  EXPECT_TRUE(Store);
  static const std::regex Uses("\n +usesUAVs: +1\n");
  static const std::regex Mask("uavUsageMask: [^\n]*\n +numWords: +1\n"
                               "[^\n]*\n +words\\[0\\]: +0x1\n");
  EXPECT_TRUE(std::regex_search(CS->Metadata, Uses));
  EXPECT_TRUE(std::regex_search(CS->Metadata, Mask));
}

} // namespace
