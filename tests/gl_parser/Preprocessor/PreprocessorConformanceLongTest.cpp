//===- PreprocessorConformanceLongTest.cpp - Differential check -----------===//
//
// Runs the shader texts of the conformance suite's preprocessor cases through
// our preprocessor and through the Khronos reference preprocessor
// (glslangValidator -E) and compares the two: both accept or both refuse, and
// when both accept, the token texts agree once blanks and the directive lines
// that the reference keeps are removed. Intended differences are listed, with
// their reasons, in PreprocessorDifferences.txt.
//
// The full sweep runs with VGLC_LONG_FULL=1; by default every 16th shader.
//
//===----------------------------------------------------------------------===//
#include "PreprocessorHarness.h"

#include "ConformanceCases.h"
#include "llvm/Support/MemoryBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace pptest;

namespace {
const char *kReference = "/usr/bin/glslangValidator";

// One shader text to compare, with the language version and stage it is preprocessed under. The id
// is also the key looked up in the differences list and the name printed on failure.
struct ShaderUnit {
  std::string id; // case id + "." + stage
  std::string text;
  int version;
  int stage;
};

// Reads one case file and flattens its cases into units, one for each distinct shader text. Cases
// whose id lacks ".preprocessor." are passed over.
std::vector<ShaderUnit> loadUnits(const std::string &Path) {
  std::vector<ShaderUnit> Units;
  // Texts are compared without regard to stage or case, so a repeated text keeps the id of its
  // first occurrence. The set lives for one call, so a text found in both case files yields two
  // units.
  std::set<std::string> Seen;
  for (const vglc_test::ConformanceCase &Case :
       vglc_test::loadConformanceCases(Path)) {
    if (Case.id.find(".preprocessor.") == std::string::npos)
      continue;
    // A version text that begins with "3" runs as 300, so "310 es" would too; whatever else it
    // holds runs as 100.
    int Version = Case.glslVersion.rfind("3", 0) == 0 ? 300 : 100;
    int P = 0;
    for (const vglc_test::ConformanceProgram &Program : Case.programs) {
      for (const char *StageName : {"vert", "frag"}) {
        auto It = Program.stages.find(StageName);
        // A stage built from several strings is skipped, because the reference is given a single
        // file.
        if (It == Program.stages.end() || It->second.size() != 1)
          continue;
        const std::string &Text = It->second[0];
        if (!Seen.insert(Text).second)
          continue;
        // The first program adds no number: a case "x" with two programs gives "x.vert" and
        // "x.frag", then "x.1.vert" and "x.1.frag". The entries of the differences list depend on
        // this form.
        std::string UnitId =
            Case.id + (P ? "." + std::to_string(P) : "") + "." + StageName;
        Units.push_back(
            {UnitId, Text, Version, StageName[0] == 'v' ? Vertex : Fragment});
      }
      // Counts programs that yielded no unit as well, so the number in an id is the program's
      // position in the case and does not shift when a stage is skipped.
      ++P;
    }
  }
  return Units;
}

// Maps the unit id at the start of a line to the reason after the first blank. Empty lines and
// lines that begin with '#' are skipped, and a missing file gives an empty map, so each difference
// then counts as a failure.
std::map<std::string, std::string> loadDifferences() {
  std::map<std::string, std::string> Differences;
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/gl_parser/Preprocessor/PreprocessorDifferences.txt");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t Space = Line.find(' ');
    // A line without a blank is an id with an empty reason; substr(0, npos) then takes the whole
    // line.
    Differences[Line.substr(0, Space)] =
        Space == std::string::npos ? "" : Line.substr(Space + 1);
  }
  return Differences;
}

std::string withoutBlanks(const std::string &S) {
  std::string Out;
  for (char C : S)
    if (C != ' ' && C != '\t' && C != '\n' && C != '\r')
      Out += C;
  return Out;
}

// The scanner writes a decimal constant that begins with 0 with a doubled
// leading zero ("0.5" reaches the grammar as "00.5", the same value); the
// comparison drops the extra zero of such a floating-point text.
std::string withoutDoubledZero(const std::string &Text) {
  // The test for a point or exponent keeps integers as they are: "00.5" becomes "0.5", while "009"
  // stays.
  if (Text.size() > 2 && Text[0] == '0' && Text[1] == '0' &&
      Text.find_first_of(".eE") != std::string::npos)
    return Text.substr(1);
  return Text;
}

struct ReferenceResult {
  bool accepted = false;
  std::string text; // without directive lines and blanks
  std::string errors;
};

// Writes the text to a temporary file, runs the reference on it and sorts the output into token
// text and diagnostics. The process id and the unit index in the file name keep parallel threads
// and parallel test processes apart.
ReferenceResult runReference(const ShaderUnit &U, int Index) {
  std::string Path = "/tmp/vglc-pp-" + std::to_string(getpid()) + "-" +
                     std::to_string(Index) +
                     (U.stage == Vertex ? ".vert" : ".frag");
  {
    // The enclosing block closes the stream, and so flushes the text, before the command opens the
    // file.
    std::ofstream Out(Path, std::ios::binary);
    Out << U.text;
  }
  // Error output joins standard output, so one pipe carries tokens and messages; the loop below
  // separates them by their prefixes.
  std::string Command = std::string(kReference) + " -E " + Path + " 2>&1";
  ReferenceResult R;
  std::string Output;
  // If the pipe cannot be opened, accepted stays false and the unit counts as refused by the
  // reference.
  if (FILE *Pipe = popen(Command.c_str(), "r")) {
    char Buf[4096];
    size_t N;
    while ((N = fread(Buf, 1, sizeof(Buf), Pipe)) > 0)
      Output.append(Buf, N);
    int Status = pclose(Pipe);
    // Only a normal exit with code 0 gives status 0; an exit with another code or a death by
    // signal reads as a refusal.
    R.accepted = Status == 0;
  }
  std::remove(Path.c_str());
  std::istringstream Lines(Output);
  std::string Line, Kept;
  while (std::getline(Lines, Line)) {
    size_t First = Line.find_first_not_of(" \t");
    // The reference leaves directive lines in its output, whereas our side yields tokens alone.
    if (First != std::string::npos && Line[First] == '#')
      continue;
    if (Line.rfind("ERROR: ", 0) == 0 || Line.rfind("WARNING: ", 0) == 0) {
      R.errors += Line + "\n";
      continue;
    }
    // Lines are joined without a separator, as blanks and newlines are removed from the whole text
    // anyway.
    Kept += Line;
  }
  R.text = withoutBlanks(Kept);
  return R;
}

// The device offers every extension; its preamble announces them.
std::string preambleFor(int Version) {
  // Selects the bit of versionBits to test: 2 for version 300 and up, 1 for version 100.
  unsigned Bit = Version >= 300 ? 2 : 1;
  std::string Preamble;
  for (const TExtensionInfo &E : extensionTable)
    if (E.versionBits & Bit)
      Preamble += std::string("#define ") + E.name + " 1\n";
  // The added newline keeps the preamble non-empty even when no extension matches, so
  // preprocessStrings() runs it in either case.
  return Preamble + "\n";
}

std::string describe(const ShaderUnit &U, bool OurAccept,
                     const std::string &Ours, const ReferenceResult &Ref,
                     const std::string &Log) {
  std::ostringstream S;
  S << U.id << ": ours " << (OurAccept ? "accepts" : "refuses")
    << ", reference " << (Ref.accepted ? "accepts" : "refuses") << "\n";
  if (OurAccept && Ref.accepted)
    S << "  ours:      " << Ours << "\n  reference: " << Ref.text << "\n";
  if (!OurAccept)
    S << "  log: " << Log;
  if (!Ref.accepted)
    S << "  reference: " << Ref.errors;
  return S.str();
}
} // namespace

TEST(PreprocessorConformance, AgreesWithReferencePreprocessor) {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/conformance";
  if (access((Dir + "/gles2.jsonl").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no conformance cases in " << Dir;
  if (access(kReference, X_OK) != 0)
    GTEST_SKIP() << "no " << kReference;

  std::vector<ShaderUnit> All = loadUnits(Dir + "/gles2.jsonl");
  for (ShaderUnit &U : loadUnits(Dir + "/gles3.jsonl"))
    All.push_back(std::move(U));
  // Guards against a sweep that passes because the case files were read but hardly any unit
  // matched.
  ASSERT_GT(All.size(), 100u);

  const char *Full = std::getenv("VGLC_LONG_FULL");
  size_t Stride = Full && std::string(Full) == "1" ? 1 : 16;
  std::vector<const ShaderUnit *> Units;
  for (size_t I = 0; I < All.size(); I += Stride)
    Units.push_back(&All[I]);

  std::map<std::string, std::string> Differences = loadDifferences();
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::set<std::string> Differing;
  std::atomic<size_t> Next{0};
  // The body of each worker thread. Next++ hands out an index once, so no two threads take the
  // same unit, and a thread ends when the index passes the last unit.
  auto Work = [&] {
    for (size_t I = Next++; I < Units.size(); I = Next++) {
      const ShaderUnit &U = *Units[I];
      ReferenceResult Ref = runReference(U, int(I));
      Options O = U.version >= 300 ? essl3(300, U.stage) : essl100(U.stage);
      O.fragmentPrecisionHigh = true;
      O.preamble = preambleFor(U.version);
      Result R = preprocess(U.text, O);
      bool OurAccept = !R.hasError();
      // Texts are joined with nothing between them, to match a reference text that has lost its
      // blanks. A difference in where tokens are split, such as "+ +" against "++", therefore goes
      // unseen.
      std::string Ours;
      for (const FedToken &T : R.tokens)
        Ours += withoutDoubledZero(T.text);
      // When both refuse, the units agree whatever was output before the error; texts count only
      // when both accept.
      bool Agree = OurAccept == Ref.accepted &&
                   (!OurAccept || withoutBlanks(Ours) == Ref.text);
      // Held just for the bookkeeping; both preprocessors have already run, so the slow part stays
      // parallel.
      std::lock_guard<std::mutex> G(Lock);
      if (!Agree) {
        // Listed differences are recorded too, since the check for outdated entries below needs
        // them.
        Differing.insert(U.id);
        if (!Differences.count(U.id))
          Failures.push_back(describe(U, OurAccept, withoutBlanks(Ours), Ref,
                                      R.context.infoLog()));
      }
    }
  };
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back(Work);
  // Failures and Differing are read without the lock afterwards, which is valid only once the
  // workers have ended.
  for (std::thread &T : Threads)
    T.join();

  for (const std::string &F : Failures)
    ADD_FAILURE() << F;
  // A listed difference that no longer differs leaves the list.
  if (Stride == 1) {
    // Done in the full sweep only: with a stride of 16 most listed units are not run, and they
    // would look as if they agreed.
    for (const auto &D : Differences)
      EXPECT_TRUE(Differing.count(D.first))
          << D.first << " agrees now; remove it from the list";
  }
}
