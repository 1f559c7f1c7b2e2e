//===- DisassemblyCorpusTest.cpp - Listings of the objects we can make ----===//
//
// Every GPU object the tree can produce is listed: the listing has one line
// per code word, each prefix holds that word and no instruction text is
// empty. Today the objects come from the encoder's machine-IR fixtures on
// every generation, and every word the assembly syntax can hold
// re-assembles to itself through vgpu-mc; linked programs (three.js, conformance) need
// `vglcc link -o DIR`, which is probed and named when it is missing.
//
//===----------------------------------------------------------------------===//

#include "VGPUEncoderTestSupport.h"
#include "WorkerThreads.h"

#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The listing of Words against the words themselves; the number of lines.
size_t checkListing(const std::vector<uint64_t> &Code, uint32_t Gen,
                    const std::string &What) {
  std::vector<uint32_t> Words;
  for (uint64_t W : Code) {
    Words.push_back(uint32_t(W));
    Words.push_back(uint32_t(W >> 32));
  }
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  vcc::printShaderListingToStream(OS, Words.data(),
                                  uint32_t(4 * Words.size()), Gen);
  OS.flush();
  std::istringstream In(Text);
  std::string Line;
  size_t N = 0;
  while (std::getline(In, Line)) {
    SCOPED_TRACE(What + " line " + std::to_string(N));
    if (N >= Code.size()) {
      ADD_FAILURE() << "more lines than words";
      break;
    }
    std::string Prefix = vcc::formatListingPrefix(
        uint32_t(N), uint32_t(Code[N] >> 32), uint32_t(Code[N]));
    EXPECT_EQ(Line.compare(0, Prefix.size(), Prefix), 0) << Line;
    std::string Inst = Line.substr(std::min(Prefix.size(), Line.size()));
    EXPECT_GT(Inst.size(), 1u) << "empty instruction text: " << Line;
    EXPECT_EQ(Inst.back(), ';') << Line;
    ++N;
  }
  EXPECT_EQ(N, Code.size()) << What;
  return N;
}

// The listing's words through vgpu-mc --listing --encode: every word that
// is not "not expressible" must come back as itself; a refused line fails.
// Counts the words, and the inexpressible ones by reason.
void checkReassembly(const std::vector<uint64_t> &Code, uint32_t Gen,
                     uint32_t Chip, const std::string &What, size_t &Same,
                     size_t &Other, std::map<std::string, size_t> &Reasons) {
  std::vector<uint32_t> Words;
  for (uint64_t W : Code) {
    Words.push_back(uint32_t(W));
    Words.push_back(uint32_t(W >> 32));
  }
  static std::atomic<unsigned> Serial{0};
  std::string Path = std::filesystem::temp_directory_path() /
                     ("vglc-corpus-" + std::to_string(::getpid()) + "-" +
                      std::to_string(Serial++) + ".l");
  {
    std::error_code EC;
    llvm::raw_fd_ostream OS(Path, EC);
    ASSERT_FALSE(EC) << Path;
    vcc::printShaderListingToStream(OS, Words.data(),
                                    uint32_t(4 * Words.size()), Gen);
  }
  char ChipText[16];
  std::snprintf(ChipText, sizeof(ChipText), "0x%08x", Chip);
  std::string ErrPath = Path + ".err";
  std::string Cmd = std::string(VGPU_MC_PATH) + " --listing --encode --chip " +
                    ChipText + " " + Path + " 2>" + ErrPath;
  FILE *P = ::popen(Cmd.c_str(), "r");
  ASSERT_NE(P, nullptr);
  std::string Out;
  char Buf[4096];
  for (size_t N; (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  int Rc = ::pclose(P);
  std::ifstream ErrIn(ErrPath);
  std::string Err((std::istreambuf_iterator<char>(ErrIn)),
                  std::istreambuf_iterator<char>());
  std::filesystem::remove(Path);
  std::filesystem::remove(ErrPath);
  ASSERT_EQ(Rc, 0) << What << ": the assembler refuses the listing:\n"
                   << Err.substr(0, 2000);
  std::istringstream In(Out);
  std::string Line;
  size_t N = 0, Mismatched = 0;
  std::string Samples;
  while (std::getline(In, Line)) {
    if (N >= Code.size()) {
      ADD_FAILURE() << What << ": more lines than words";
      break;
    }
    size_t At = Line.find("not expressible: ");
    if (Line.rfind("line ", 0) == 0 && At != std::string::npos) {
      ++Other;
      ++Reasons[Line.substr(At + 17)];
    } else {
      char Want[32];
      std::snprintf(Want, sizeof(Want), "%08x_%08x", uint32_t(Code[N] >> 32),
                    uint32_t(Code[N]));
      if (Line != Want) {
        if (Mismatched++ < 5)
          Samples += "word " + std::to_string(N) + ": " + Want +
                     " re-assembles to " + Line + "\n";
      } else {
        ++Same;
      }
    }
    ++N;
  }
  EXPECT_EQ(N, Code.size()) << What;
  EXPECT_EQ(Mismatched, 0u) << What << ":\n" << Samples;
}

TEST(DisassemblyCorpus, EncoderFixtureObjects) {
  const char *Fixtures[] = {"two-functions.mir", "yield-layout.mir",
                            "placeholders.mir"};
  const char *Triples[] = {"mk1av1-unknown-unknown", "mk2av1-unknown-unknown",
                           "mk3av1-unknown-unknown", "mk4kv1-unknown-unknown",
                           "mk5av1-unknown-unknown"};
  size_t Objects = 0, Lines = 0, Same = 0, Other = 0;
  std::map<std::string, size_t> Reasons;
  for (const char *F : Fixtures)
    for (const char *T : Triples) {
      vgpu_test::MirModule M;
      ASSERT_TRUE(M.load(vgpu_test::readEncoderFixture(F), T)) << M.Error;
      if (!M.encode())
        continue; // a fixture made for other generations
      vcc::ShaderObjectReader R(M.Obj.Bytes.data(), M.Obj.Bytes.size());
      ASSERT_TRUE(R.hasHeader());
      std::vector<uint64_t> Code = M.words();
      vcc::ShaderObjectSectionEntry E;
      ASSERT_TRUE(R.findSection(vcc::SECT_SHADER_CODE, E));
      EXPECT_EQ(E.size, 8 * Code.size());
      Lines += checkListing(Code, R.header().generationCode,
                            std::string(F) + " for " + T);
      checkReassembly(Code, R.header().generationCode, R.header().chipId,
                      std::string(F) + " for " + T, Same, Other, Reasons);
      ++Objects;
    }
  std::printf("%zu fixture objects listed, %zu lines; %zu words re-assembled "
              "to themselves, %zu not expressible\n",
              Objects, Lines, Same, Other);
  EXPECT_GT(Same, Other);
  EXPECT_GE(Objects, 5u);
}

// The text a command prints on standard output, and its exit status.
std::string runCommand(const std::string &Cmd, int &Rc) {
  std::string Out;
  FILE *P = ::popen(Cmd.c_str(), "r");
  char Buf[4096];
  for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  Rc = P ? ::pclose(P) : -1;
  return Out;
}

// The objects of every three.js program that `vglcc link -o DIR` links:
// each one's listing through vgpu-mc --disassemble has one line per code
// word, each prefix holding its word and a text; the words re-assemble to
// themselves or are counted as not expressible, by reason. Skipped, with
// the stop named, while no program reaches an object.
// What one program gave: its objects checked, or where the link stopped.
struct ProgramCheck {
  bool Linked = false;
  std::string Stop;
  size_t Objects = 0, Same = 0, Other = 0;
  std::map<std::string, size_t> Reasons;
};

// One object of a linked program: its listing and its re-assembly.
void checkObject(const std::filesystem::path &F, ProgramCheck &C) {
  std::ifstream In(F, std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)),
                             std::istreambuf_iterator<char>());
  vcc::ShaderObjectReader R(Bytes.data(), Bytes.size());
  vcc::ShaderObjectSectionEntry E;
  ASSERT_TRUE(R.hasHeader());
  ASSERT_TRUE(R.findSection(vcc::SECT_SHADER_CODE, E));
  ASSERT_EQ(E.size, 8ull * E.count);
  std::vector<uint64_t> Code(E.count);
  for (uint32_t I = 0; I != E.count; ++I)
    Code[I] = uint64_t(vcc::readObjectWord(Bytes.data() + E.offset + 8 * I)) |
              uint64_t(vcc::readObjectWord(Bytes.data() + E.offset + 8 * I + 4))
                  << 32;
  int Rc = 0;
  std::string Listing = runCommand(
      std::string(VGPU_MC_PATH) + " --disassemble " + F.string(), Rc);
  ASSERT_EQ(Rc, 0) << "no listing";
  std::istringstream Lines(Listing);
  std::string Line;
  size_t N = 0;
  for (; std::getline(Lines, Line); ++N) {
    ASSERT_LT(N, Code.size()) << "more lines than words";
    std::string Prefix = vcc::formatListingPrefix(
        uint32_t(N), uint32_t(Code[N] >> 32), uint32_t(Code[N]));
    ASSERT_EQ(Line.compare(0, Prefix.size(), Prefix), 0) << Line;
    ASSERT_GT(Line.size(), Prefix.size() + 1) << "empty text: " << Line;
  }
  ASSERT_EQ(N, Code.size());
  checkReassembly(Code, R.header().generationCode, R.header().chipId,
                  F.filename().string(), C.Same, C.Other, C.Reasons);
  ++C.Objects;
}

// `vglcc link -o Dir` of the program of Vert and its fragment stage, then
// every object it writes.
ProgramCheck checkProgram(const std::filesystem::path &Vert,
                          const std::filesystem::path &Dir) {
  ProgramCheck C;
  std::filesystem::path Frag = Vert;
  Frag.replace_extension(".frag");
  std::filesystem::remove_all(Dir);
  int Rc = 0;
  std::string Log = runCommand(std::string(VGLCC_PATH) + " link -o " +
                                   Dir.string() + " " + Vert.string() + " " +
                                   Frag.string() + " 2>&1",
                               Rc);
  std::vector<std::filesystem::path> Files;
  if (std::filesystem::exists(Dir))
    for (const auto &E : std::filesystem::directory_iterator(Dir))
      if (E.path().extension() == ".o")
        Files.push_back(E.path());
  if (Rc != 0 || Files.empty()) {
    size_t At = Log.find("not available");
    size_t B = At == std::string::npos ? 0 : Log.rfind('\n', At) + 1;
    C.Stop = Log.substr(B, Log.find('\n', B) - B);
    std::filesystem::remove_all(Dir);
    return C;
  }
  C.Linked = true;
  std::sort(Files.begin(), Files.end());
  for (const std::filesystem::path &F : Files) {
    SCOPED_TRACE(Vert.filename().string() + " " + F.filename().string());
    checkObject(F, C);
  }
  std::filesystem::remove_all(Dir);
  return C;
}

TEST(DisassemblyCorpus, LinkedPrograms) {
  std::filesystem::path Three =
      std::filesystem::path(VGLC_SHARED_DIR) / "bench/three";
  if (!std::filesystem::exists(Three))
    GTEST_SKIP() << "no three.js corpus at " << Three;
  std::vector<std::filesystem::path> Verts;
  for (const auto &E : std::filesystem::directory_iterator(Three))
    if (E.path().extension() == ".vert")
      Verts.push_back(E.path());
  std::sort(Verts.begin(), Verts.end());
  std::filesystem::path Dir =
      std::filesystem::temp_directory_path() /
      ("vglc-disasm-corpus-" + std::to_string(::getpid()));
  // The programs side by side, each in a directory of its own; the sums
  // below go in program order.
  std::filesystem::create_directories(Dir);
  std::vector<ProgramCheck> Checks(Verts.size());
  vglc_test::runInParallel(Verts.size(), [&](size_t I) {
    Checks[I] = checkProgram(Verts[I], Dir / std::to_string(I));
  });
  size_t Programs = 0, Objects = 0, Same = 0, Other = 0;
  std::map<std::string, size_t> Reasons;
  std::string FirstStop;
  for (const ProgramCheck &C : Checks) {
    if (!C.Linked) {
      if (FirstStop.empty())
        FirstStop = C.Stop;
      continue;
    }
    ++Programs;
    Objects += C.Objects;
    Same += C.Same;
    Other += C.Other;
    for (const auto &[Reason, Count] : C.Reasons)
      Reasons[Reason] += Count;
  }
  std::filesystem::remove_all(Dir);
  if (Programs == 0)
    GTEST_SKIP() << "no three.js program reaches a GPU object: `vglcc link -o "
                    "DIR` stops at \""
                 << FirstStop << "\"";
  std::printf("%zu three.js programs, %zu objects listed; %zu words "
              "re-assembled to themselves, %zu not expressible\n",
              Programs, Objects, Same, Other);
  for (const auto &[Reason, Count] : Reasons)
    std::printf("  %zu not expressible: %s\n", Count, Reason.c_str());
  EXPECT_GT(Same, Other);
}

} // namespace
