//===- GuardedPathsTest.cpp - Paths a driver turns on, on real programs ---===//
//
// Each test turns on one path that a default link of the corpora never
// enters, the way a driver turns it on (option bits, debug-control bits,
// link flags, interface calls, library options), links the three.js
// programs (and the conformance programs where the construct occurs) and
// asks of every link:
//   - that it succeeds and every object passes the checks of
//     CorpusObjects.h;
//   - that the path ran: the test counts the entry it names (a pass in the
//     link's timing report, an interface call's result, what the path
//     leaves in the objects) and fails when no program reached it.
// A program that fails must be listed in tests/gl_core/guarded-paths-known.txt
// ("Path/program id", tab, reason); a listed one that passes fails the test.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "CorpusObjects.h"
#include "ParallelContexts.h"
#include "ProgramObjects.h"
#include "TestClient.h"

#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

// What a path adds to a link: its settings, the chip, and a look at each
// linked program that returns a problem ("" for none) and adds to the
// count of the entry it reached.
struct PathRun {
  LinkSettings Settings;
  vglc_tools::DeviceChip Chip = vglc_tools::defaultDeviceChip();
  // Library options for the run ("-name=value"), and the values that undo
  // them afterwards.
  std::vector<std::string> LLVMOptions, LLVMDefaults;
  std::function<std::string(const CorpusProgram &, const LinkedProgram &,
                            unsigned &Reached)>
      Check;
  // Called with the raw result of a link that succeeded; adds to Reached.
  std::function<std::string(TestClient &, void *Ctx,
                            const VGLC_LINKPROGRAM_RESULT &, unsigned &Reached)>
      OnResult;
};

vglc_tools::ClientSettings optionBits(std::initializer_list<const char *> Names) {
  vglc_tools::ClientSettings S;
  std::string Error;
  for (const char *N : Names)
    EXPECT_TRUE(vglc_tools::applyClientOption(N, S, Error)) << Error;
  return S;
}

// Sets library options through the exported entry (one context serves:
// they hold for the process).
void setLibraryOptions(const std::vector<std::string> &Options) {
  if (Options.empty())
    return;
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  std::vector<std::string> Copies = Options;
  std::vector<char *> Argv;
  for (std::string &O : Copies)
    Argv.push_back(&O[0]);
  EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx, int(Argv.size()), Argv.data()), 0u)
      << "the library refuses one of its options";
  VGLCDestroyContext(Ctx);
}

// How many times Pass ran in a link's timing report.
unsigned timedRuns(const std::string &Report, const std::string &Pass) {
  unsigned N = 0;
  std::string Key = "timer!wall_time!" + Pass + ",";
  for (size_t At = Report.find(Key); At != std::string::npos;
       At = Report.find(Key, At + 1))
    ++N;
  return N;
}

// The listing of every object of a link, one text.
std::string listings(const LinkedProgram &L) {
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error, Text;
  if (!vglc_tools::listProgramObjects(L.Binary.data(), uint32_t(L.Binary.size()),
                                      Objects, Error))
    return "";
  llvm::raw_string_ostream OS(Text);
  for (const vglc_tools::ProgramObject &O : Objects) {
    std::string Code;
    uint32_t Gen = 0;
    if (!vglc_tools::objectCode(O.Bytes, Code, Gen, Error))
      continue;
    std::vector<uint32_t> Words(Code.size() / 4);
    std::memcpy(Words.data(), Code.data(), 4 * Words.size());
    vcc::printShaderListingToStream(OS, Words.data(),
                                    uint32_t(4 * Words.size()), Gen);
  }
  return OS.str();
}

unsigned countWord(const std::string &Text, const std::string &Word) {
  unsigned N = 0;
  for (size_t At = Text.find(Word); At != std::string::npos;
       At = Text.find(Word, At + Word.size()))
    ++N;
  return N;
}

void runPath(const std::string &Path, const std::string &Entry,
             const std::vector<CorpusProgram> &Corpus, const PathRun &Run) {
  if (Corpus.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  ASSERT_TRUE(validateSimplePipeline())
      << "the library has no option vgpu-validate-simple";
  ASSERT_TRUE(enableMeaningChecks())
      << "the library has no option vgpu-meaning-checks";
  setLibraryOptions(Run.LLVMOptions);
  std::map<std::string, std::string> Known = loadReasonList(
      std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/guarded-paths-known.txt",
      '\t');
  struct Outcome {
    std::string Problem;
    // The path's own check, reported once the objects pass theirs.
    std::string Checked;
    ProgramListings Listings;
    unsigned Reached = 0;
    bool Ran = false;
  };
  std::vector<Outcome> Out(Corpus.size());
  runWorkers(
      Corpus.size(),
      [&](auto &Next) {
        TestClient Client(Run.Chip.ChipId, Run.Chip.Family);
        Client.answerAsTypicalDevice();
        void *Ctx = VGLCCreateContext(&Client.interface());
        for (size_t I; Ctx && (I = Next()) < Corpus.size();) {
          Outcome &O = Out[I];
          LinkSettings S = Run.Settings;
          if (Run.OnResult)
            S.OnResult = [&](void *C, const VGLC_LINKPROGRAM_RESULT &R) {
              O.Problem = Run.OnResult(Client, C, R, O.Reached);
            };
          LinkedProgram L = linkCorpusProgram(Client, Ctx, Corpus[I], S);
          O.Ran = true;
          std::string First = L.Log.substr(0, L.Log.find('\n'));
          if (!L.Compiled) {
            O.Problem = "does not compile: " + First;
            continue;
          }
          if (L.Code != 0) {
            size_t At = L.Log.find("rror");
            std::string Line =
                At == std::string::npos
                    ? First
                    : L.Log.substr(L.Log.rfind('\n', At) + 1,
                                   L.Log.find('\n', At) - L.Log.rfind('\n', At) - 1);
            O.Problem = "link code " + std::to_string(L.Code) + ": " + Line;
            continue;
          }
          if (!O.Problem.empty())
            continue;
          // The entry counts also when an object fails its checks.
          O.Checked = Run.Check ? Run.Check(Corpus[I], L, O.Reached) : "";
          O.Problem = linkedObjectsProblem(L, O.Listings);
        }
        if (Ctx)
          VGLCDestroyContext(Ctx);
      },
      8);
  setLibraryOptions(Run.LLVMDefaults);
  std::vector<ProgramListings *> Pending;
  for (Outcome &O : Out)
    Pending.push_back(&O.Listings);
  reassembleListings(Pending);
  for (Outcome &O : Out) {
    ObjectCounts C;
    if (O.Problem.empty())
      O.Problem = O.Listings.problem(C);
    if (O.Problem.empty())
      O.Problem = O.Checked;
  }

  unsigned Reached = 0, Programs = 0, Listed = 0;
  std::vector<std::string> Unexpected, Stale;
  for (size_t I = 0; I != Corpus.size(); ++I) {
    ASSERT_TRUE(Out[I].Ran) << "a worker could not create its context";
    std::string Id = Path + "/" + Corpus[I].Id;
    bool IsListed = Known.count(Id) != 0;
    Listed += IsListed;
    Reached += Out[I].Reached;
    Programs += Out[I].Reached != 0;
    if (Out[I].Problem.empty() && IsListed)
      Stale.push_back(Id);
    else if (!Out[I].Problem.empty() && !IsListed)
      Unexpected.push_back(Id + ": " + Out[I].Problem);
  }
  std::printf("%s: %zu programs, %u known; %s reached %u times in %u "
              "programs\n",
              Path.c_str(), Corpus.size(), Listed, Entry.c_str(), Reached,
              Programs);
  std::fflush(stdout);
  EXPECT_TRUE(Unexpected.empty())
      << Unexpected.size() << " programs fail and are not listed:\n"
      << idLines(Unexpected);
  EXPECT_TRUE(Stale.empty()) << Stale.size()
                             << " listed programs pass; remove them:\n"
                             << idLines(Stale);
  EXPECT_GT(Reached, 0u) << Entry << " was never reached: the path no longer "
                         << "runs";
}

// The option-gated passes: each links every three.js program; the entry is
// the pass in the timing report, or what the pass leaves in the code.
struct GatedOption {
  const char *Name;
  std::vector<const char *> Bits;
  std::vector<std::string> LLVMOptions, LLVMDefaults;
  const char *Pass;     // counted in the timing report, or null
  const char *CodeWord; // counted in the listings, or null
  vglc_tools::DeviceChip Chip;
};

// Test names and their parameter print the option's name.
void PrintTo(const GatedOption &G, std::ostream *OS) { *OS << G.Name; }

class GuardedPaths : public ::testing::TestWithParam<GatedOption> {};

// A check that counts the runs of one pass in the timing report.
PathRun timedPass(const std::string &Pass) {
  PathRun R;
  R.Settings.TimingReport = true;
  R.Check = [Pass](const CorpusProgram &, const LinkedProgram &L,
                   unsigned &Reached) {
    Reached += timedRuns(L.TimingReport, Pass);
    return std::string();
  };
  return R;
}

// The validator, switched on by the validate bit of the debug-control word,
// on both pipelines: every stage reports that it passed, the full
// pipeline's stages through the validator pass. A complaint fails the link.
TEST_F(GuardedPaths, Validator) {
  PathRun R = timedPass("VGPUInstructionValidator");
  R.Settings.Options.DebugControl = VGLC_DEBUG_VALIDATE;
  auto Timed = R.Check;
  R.Check = [Timed](const CorpusProgram &P, const LinkedProgram &L,
                    unsigned &Reached) {
    unsigned Passed = countWord(L.Log, "PASSED");
    if (Passed != L.Metadata.size())
      return std::to_string(Passed) + " stages validated of " +
             std::to_string(L.Metadata.size());
    return Timed(P, L, Reached);
  };
  runPath("Validator", "VGPUInstructionValidator (validate bit)",
          threeCorpusPrograms(), R);
}

// No GL program selects the greedy allocator (the full pipeline takes the
// global one): the test forces it with the library's -regalloc option.
TEST_F(GuardedPaths, GreedyAllocatorForced) {
  PathRun R = timedPass("VGPURegAlloc");
  R.LLVMOptions = {"-regalloc=vgpu-regalloc"};
  R.LLVMDefaults = {"-regalloc=default"};
  runPath("GreedyAllocatorForced", "VGPURegAlloc (forced by -regalloc)",
          threeCorpusPrograms(), R);
}

// Every link's program binary loads back through VGLCLoadProgramBinary into
// the same hardware-shader records, program metadata and binary.
TEST_F(GuardedPaths, ProgramBinaryLoad) {
  PathRun R;
  R.OnResult = [](TestClient &Client, void *Ctx,
                  const VGLC_LINKPROGRAM_RESULT &Linked,
                  unsigned &Reached) -> std::string {
    if (!Linked.programBinary)
      return "the link made no program binary";
    std::string Copy(static_cast<const char *>(Linked.programBinary),
                     Linked.programBinarySize);
    VGLC_LINKPROGRAM_RESULT Loaded{};
    unsigned Code = VGLCLoadProgramBinary(Ctx, &Copy[0], uint32_t(Copy.size()),
                                          &Loaded);
    std::string Problem;
    if (Code != 0)
      Problem = "VGLCLoadProgramBinary gives " + std::to_string(Code);
    else if (Loaded.word0 != Linked.word0)
      Problem = std::to_string(Loaded.word0) + " hardware shaders loaded for " +
                std::to_string(Linked.word0);
    // The trees hold their own addresses: records compare by what they
    // say, not by their bytes.
    for (uint32_t I = 0; Problem.empty() && I < Linked.word0 && I < 9; ++I) {
      const VGLC_METADATA_HWSHADER *A = Linked.hwShaders[I];
      const VGLC_METADATA_HWSHADER *B = Loaded.hwShaders[I];
      std::string At = "hardware shader " + std::to_string(I) + ": ";
      if (!A || !B || !A->metadata || !B->metadata)
        Problem = At + "no record";
      else if (copyMetadataBlock(A->metadata).size() !=
               copyMetadataBlock(B->metadata).size())
        Problem = At + "the metadata loads with another size";
      else if (vglc_tools::hwShaderType(A->metadata) !=
                   vglc_tools::hwShaderType(B->metadata) ||
               vglc_tools::hwShaderStatsText(A->metadata) !=
                   vglc_tools::hwShaderStatsText(B->metadata))
        Problem = At + "the shader type or statistics load otherwise";
      else if (A->shaderVersion != B->shaderVersion ||
               A->shaderFlags != B->shaderFlags)
        Problem = At + "the version or flags load otherwise";
      for (uint32_t K = 0; Problem.empty() && K < VGLC_NUM_SYMBOL_KINDS; ++K)
        if (A->symbols.active[K] != B->symbols.active[K])
          Problem = At + "symbol kind " + std::to_string(K) +
                    " loads with another count";
    }
    if (Problem.empty() && copyMetadataBlock(Loaded.programMetadata).size() !=
                               copyMetadataBlock(Linked.programMetadata).size())
      Problem = "the program metadata loads with another size";
    if (Problem.empty() && Loaded.programBinary &&
        std::string(static_cast<const char *>(Loaded.programBinary),
                    Loaded.programBinarySize) != Copy)
      Problem = "the loaded result holds another program binary";
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, Loaded);
    Reached += Problem.empty();
    return Problem;
  };
  runPath("ProgramBinaryLoad", "VGLCLoadProgramBinary", threeCorpusPrograms(),
          R);
}

// Separable programs: the three.js programs and the separable conformance
// cases linked with the SSO flag, each validated alone by
// VGLCValidateProgram.
TEST_F(GuardedPaths, SeparableValidation) {
  std::vector<CorpusProgram> Programs = threeCorpusPrograms();
  for (const char *File : {"gles3.jsonl"})
    for (CorpusProgram &P : conformanceCorpusPrograms(File))
      if (P.Separable)
        Programs.push_back(std::move(P));
  for (CorpusProgram &P : Programs)
    P.Separable = true;
  PathRun R;
  R.OnResult = [](TestClient &Client, void *Ctx,
                  const VGLC_LINKPROGRAM_RESULT &Linked,
                  unsigned &Reached) -> std::string {
    const VGLC_LINKPROGRAM_RESULT *List[1] = {&Linked};
    VGLC_VALIDATEPROGRAM_RESULT V{};
    unsigned Code = VGLCValidateProgram(Ctx, 1, List, &V);
    std::string Log = V.infoLog ? VGLCInfoLogText(V.infoLog) : "";
    if (V.infoLog) {
      VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
      freeVGLCMetaDataInfoLog(&Release, V.infoLog);
    }
    if (Code != 0)
      return "VGLCValidateProgram gives " + std::to_string(Code) + ": " +
             Log.substr(0, Log.find('\n'));
    ++Reached;
    return std::string();
  };
  runPath("SeparableValidation", "VGLCValidateProgram", Programs, R);
}

// A timed run with unsafe math.
PathRun unsafeMathRun(const std::string &Pass) {
  PathRun R = timedPass(Pass);
  R.Settings.Options = optionBits({"enableUnSafeMath"});
  return R;
}

// Invariance propagation: the conformance programs that declare an
// invariant output, compiled with unsafe math (the GL optimiser then
// spreads exactness back from the invariant computations).
TEST_F(GuardedPaths, InvariancePropagation) {
  std::vector<CorpusProgram> Programs;
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"})
    for (CorpusProgram &P : conformanceCorpusPrograms(File))
      if (P.ShouldLink &&
          std::any_of(P.Shaders.begin(), P.Shaders.end(), [](const auto &S) {
            return S.second.find("invariant ") != std::string::npos;
          }))
        Programs.push_back(std::move(P));
  runPath("InvariancePropagation", "Propagate_Invariant", Programs,
          unsafeMathRun("Propagate_Invariant"));
}

// Precision propagation: no corpus program says `precise`, so one ESSL 3.20
// program does (glslangValidator accepts it): a precise output computed
// through a precise local, compiled with unsafe math.
TEST_F(GuardedPaths, PrecisePropagation) {
  CorpusProgram P;
  P.Id = "precise/multiply_add_chain";
  P.Shaders = {{VGLC_STAGE_VERTEX,
                "#version 320 es\nin vec4 pos;\nin vec4 w;\nuniform vec4 k;\n"
                "precise out vec4 v;\nvoid main() {\n"
                "  precise float s = pos.x * w.x + pos.y * w.y;\n"
                "  v = pos * k + vec4(s);\n  gl_Position = pos * w.z + k;\n}\n"},
               {VGLC_STAGE_FRAGMENT,
                "#version 320 es\nprecision highp float;\nin vec4 v;\n"
                "out vec4 o;\nvoid main() { o = v * 0.5 + 0.25; }\n"}};
  runPath("PrecisePropagation", "Propagate_Precise", {P},
          unsafeMathRun("Propagate_Precise"));
}

// Patching: programs linked with the ASTC and R24Unorm patch records,
// each texture-reading hardware shader patched as a driver patches it when
// every texture is an sRGB ASTC or R24Unorm one behind point samplers and
// every texture has a swizzle (identity: the gathers still move to their
// extra slots). A shader that reads no texture has nothing to patch and is
// refused (32); every other refusal fails.
TEST_F(GuardedPaths, Patching) {
  PathRun R;
  R.Settings.Options = optionBits({"enableASTCPatching", "enableR24UnormPatching"});
  R.OnResult = [](TestClient &Client, void *Ctx,
                  const VGLC_LINKPROGRAM_RESULT &Linked,
                  unsigned &Reached) -> std::string {
    std::vector<vglc_tools::ProgramObject> Objects;
    std::string Error;
    if (!vglc_tools::listProgramObjects(Linked.programBinary,
                                        Linked.programBinarySize, Objects,
                                        Error))
      return "program binary: " + Error;
    VGLC_TEXTURE_INFO_MASK Swizzle{};
    Swizzle.swizzle = 0x3210;
    Swizzle.textureIndices = ~uint64_t(0);
    for (uint32_t I = 0; I < Linked.word0 && I < Objects.size(); ++I) {
      std::string Code;
      uint32_t Gen = 0;
      if (!vglc_tools::objectCode(Objects[I].Bytes, Code, Gen, Error))
        return Objects[I].Name + ": " + Error;
      VGLC_PATCHSHADER_INPUT In{};
      In.astcTextureIndices = ~uint64_t(0);
      In.textureInfoMasks = &Swizzle;
      In.numTextureInfoMasks = 1;
      In.r24UnormTextureIndices = ~uint64_t(0);
      In.r24UnormSamplerIndices = ~uint64_t(0);
      In.hwShaderMetadata = Linked.hwShaders[I]->metadata;
      In.hwShaderCode = Code.data();
      In.hwShaderCodeSize = uint32_t(Code.size());
      VGLC_PATCHSHADER_RESULT Out{};
      unsigned Result = VGLCPatchShader(Ctx, &In, &Out);
      VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
      if (Out.patchedShader)
        freeVGLCMetaDataPatchedHwShader(&Release, Out.patchedShader);
      if (Result == 0 && Out.patchedShader) {
        ++Reached;
        continue;
      }
      std::vector<uint32_t> Words(Code.size() / 4);
      std::memcpy(Words.data(), Code.data(), 4 * Words.size());
      std::string Text;
      llvm::raw_string_ostream OS(Text);
      vcc::printShaderListingToStream(OS, Words.data(),
                                      uint32_t(4 * Words.size()), Gen);
      OS.flush();
      if (Result == 32 && countWord(Text, "sam") + countWord(Text, "gather") == 0)
        continue;
      return Objects[I].Name + ": VGLCPatchShader gives " +
             std::to_string(Result);
    }
    return std::string();
  };
  runPath("Patching", "VGLCPatchShader", threeCorpusPrograms(), R);
}

// Binning: with doBinningVS every vertex shader gets its binning variant,
// a hardware shader of its own ("-binning" object) or the vertex shader
// itself when binning would change nothing.
TEST_F(GuardedPaths, Binning) {
  PathRun R;
  R.Settings.Options = optionBits({"doBinningVS"});
  R.Check = [](const CorpusProgram &, const LinkedProgram &L,
               unsigned &Reached) {
    std::vector<vglc_tools::ProgramObject> Objects;
    std::string Error;
    vglc_tools::listProgramObjects(L.Binary.data(), uint32_t(L.Binary.size()),
                                   Objects, Error);
    for (const vglc_tools::ProgramObject &O : Objects)
      Reached += O.Name.find("-binning") != std::string::npos;
    return std::string();
  };
  runPath("Binning", "binning variant objects", threeCorpusPrograms(), R);
}

// The three.js vertex stages as multiview stages of two views whose
// position alone depends on the view: the extension and the view count
// after the version line, and an offset of the position by the view index
// at the end of main (its last closing brace).
std::vector<CorpusProgram> multiviewCorpusPrograms() {
  std::vector<CorpusProgram> Programs = threeCorpusPrograms();
  for (CorpusProgram &P : Programs) {
    P.Files.clear();
    for (auto &[Stage, Text] : P.Shaders) {
      if (Stage != VGLC_STAGE_VERTEX)
        continue;
      size_t Line = Text.find('\n');
      size_t End = Text.find_last_of('}');
      if (Text.rfind("#version", 0) != 0 || Line == std::string::npos ||
          End == std::string::npos || End < Line)
        continue;
      Text.insert(End, "\tgl_Position.x += float(gl_ViewID_OVR) * 0.25;\n");
      Text.insert(Line + 1, "#extension GL_OVR_multiview2 : require\n"
                            "layout(num_views = 2) in;\n");
    }
  }
  return Programs;
}

// The value after "Name:" in a metadata dump, from At on; -1 for none.
long dumpedField(const std::string &Text, const std::string &Name, size_t At) {
  size_t F = Text.find(Name + ":", At);
  if (F == std::string::npos)
    return -1;
  return std::strtol(Text.c_str() + F + Name.size() + 1, nullptr, 10);
}

// Multiview with one position per view, as a driver asks for it on a chip
// with multiview (an Mk4e part): the stereo and multi-position options.
// The expansion counts where a hardware shader's stereo record says it
// writes one position per view and holds two positions; a record that says
// so with another count is a problem.
TEST_F(GuardedPaths, MultiviewExpansion) {
  PathRun R;
  R.Chip = vglc_tools::DeviceChip{0x06060500u, 3};
  R.Settings.Options =
      optionBits({"enableHWStereoRendering", "enableMultiPositionOutput"});
  R.Settings.LinkDumps = VGLC_DUMP_HW_SHADERS;
  R.OnResult = [](TestClient &Client, void *, const VGLC_LINKPROGRAM_RESULT &,
                  unsigned &Reached) {
    std::string Dump = Client.printed();
    Client.clearRecords();
    const std::string Record = "[ORVANE_STEREO_RENDERING_INFO]";
    for (size_t At = Dump.find(Record); At != std::string::npos;
         At = Dump.find(Record, At + 1)) {
      if (dumpedField(Dump, "useMultiPositionOutput", At) != 1)
        continue;
      long Views = dumpedField(Dump, "numViews", At);
      long Positions = dumpedField(Dump, "numPositionOutputs", At);
      if (Views != 2 || Positions != 2)
        return "a stereo record with multiple positions gives " +
               std::to_string(Views) + " views and " +
               std::to_string(Positions) + " positions";
      ++Reached;
    }
    return std::string();
  };
  runPath("MultiviewExpansion", "MultiView Expansion Pass",
          multiviewCorpusPrograms(), R);
}

// With read-only buffers read as textures (enableUseTextureForROSSBO), the
// storage buffers no stage writes are marked read-only in the link's symbol
// data (qualifier bit 8). No corpus program declares a storage buffer:
// these ESSL 3.10 programs (glslangValidator accepts them) have buffers
// read only and buffers written by a store or an atomic.
struct BufferProgram {
  CorpusProgram P;
  std::vector<std::string> ReadOnly; // the buffer records marked
};

std::vector<BufferProgram> bufferPrograms() {
  const char *Vertex = "#version 310 es\nin vec4 pos;\nout vec2 uv;\n"
                       "void main() { uv = pos.xy; gl_Position = pos; }\n";
  std::vector<BufferProgram> B(2);
  B[0].P.Id = "buffers/compute_copy";
  B[0].P.Shaders = {
      {VGLC_STAGE_COMPUTE,
       "#version 310 es\nlayout(local_size_x = 8) in;\n"
       "layout(std430, binding = 0) buffer Src { vec4 v[]; } src;\n"
       "layout(std430, binding = 1) buffer Dst { vec4 v[]; } dst;\n"
       "layout(std430, binding = 2) buffer Scale { float k; } scale;\n"
       "void main() {\n  uint i = gl_GlobalInvocationID.x;\n"
       "  dst.v[i] = src.v[i] * scale.k;\n}\n"}};
  B[0].ReadOnly = {"Src", "Scale"};
  B[1].P.Id = "buffers/fragment_atomic";
  B[1].P.Shaders = {
      {VGLC_STAGE_VERTEX, Vertex},
      {VGLC_STAGE_FRAGMENT,
       "#version 310 es\nprecision highp float;\nin vec2 uv;\n"
       "out vec4 o;\n"
       "layout(std430, binding = 0) buffer Params { vec4 tint; } params;\n"
       "layout(std430, binding = 1) buffer Hits { uint n; } hits;\n"
       "void main() {\n  atomicAdd(hits.n, 1u);\n"
       "  o = params.tint * vec4(uv, 0.0, 1.0);\n}\n"}};
  B[1].ReadOnly = {"Params"};
  return B;
}

TEST_F(GuardedPaths, ReadOnlyStorageBuffers) {
  {
    for (const BufferProgram &B : bufferPrograms()) {
      PathRun R;
      R.Settings.Options = optionBits({"enableUseTextureForROSSBO"});
      std::vector<std::string> Expected = B.ReadOnly;
      std::sort(Expected.begin(), Expected.end());
      R.OnResult = [Expected](TestClient &, void *,
                              const VGLC_LINKPROGRAM_RESULT &L,
                              unsigned &Reached) {
        std::vector<std::string> Marked, Seen;
        for (uint32_t I = 0; I < L.word0 && I < 9; ++I) {
          const VGLC_METADATA_HWSHADER *H = L.hwShaders[I];
          if (!H)
            continue;
          const VGLC_GLSL_SYMBOLDATA &D = H->symbols;
          const uint32_t Kind = 8; // BufferBlock
          for (uint32_t K = 0; K < D.active[Kind] && D.symbols[Kind]; ++K) {
            const VGLC_GLSL_SYMBOL &Sym = D.symbols[Kind][K];
            std::string Name = Sym.name ? Sym.name : "";
            Seen.push_back(Name);
            if (Sym.flags & (1u << 8))
              Marked.push_back(Name);
          }
        }
        std::sort(Marked.begin(), Marked.end());
        Marked.erase(std::unique(Marked.begin(), Marked.end()), Marked.end());
        if (Marked != Expected) {
          std::string Text = "read-only buffers:";
          for (const std::string &M : Marked)
            Text += " " + M;
          Text += "; buffer records:";
          for (const std::string &S : Seen)
            Text += " " + S;
          return Text;
        }
        Reached += unsigned(Marked.size());
        return std::string();
      };
      runPath("ReadOnlyStorageBuffers", "read-only buffer records", {B.P}, R);
    }
  }
}

TEST_P(GuardedPaths, OptionGatedPass) {
  const GatedOption &G = GetParam();
  PathRun R;
  R.Chip = G.Chip;
  std::string Error;
  for (const char *B : G.Bits)
    EXPECT_TRUE(vglc_tools::applyClientOption(B, R.Settings.Options, Error))
        << Error;
  R.Settings.TimingReport = G.Pass != nullptr;
  R.LLVMOptions = G.LLVMOptions;
  R.LLVMDefaults = G.LLVMDefaults;
  std::string Pass = G.Pass ? G.Pass : "", Word = G.CodeWord ? G.CodeWord : "";
  R.Check = [Pass, Word](const CorpusProgram &, const LinkedProgram &L,
                         unsigned &Reached) {
    if (!Pass.empty())
      Reached += timedRuns(L.TimingReport, Pass);
    if (!Word.empty())
      Reached += countWord(listings(L), Word);
    return std::string();
  };
  runPath(G.Name, G.Pass ? G.Pass : G.CodeWord, threeCorpusPrograms(), R);
}

// An Mk4 part: the generation with predication.
const vglc_tools::DeviceChip Mk4{0x06060100u, 3};
const vglc_tools::DeviceChip Mk3 = vglc_tools::defaultDeviceChip();

const GatedOption GatedOptions[] = {
    {"Predication", {"enablePredication"}, {}, {}, nullptr, "predt", Mk4},
    // The preamble paths run LLVM's machine verifier as well; the preamble
    // is made from family code 3 (Mk4) on.
    {"Preamble",
     {"enablePreamble"},
     {"-verify-machineinstrs"},
     {"-verify-machineinstrs=false"},
     "VGPUEarlyPreamble",
     nullptr,
     Mk4},
    {"EarlyPreamble",
     {"enablePreamble", "enableEarlyPreamble"},
     {"-verify-machineinstrs"},
     {"-verify-machineinstrs=false"},
     "VGPUEarlyPreamble",
     nullptr,
     Mk4},
    {"LocalMemorySpill",
     {"enableLocalMemorySpill"},
     {},
     {},
     "VGPULMSpiller",
     nullptr,
     Mk3},
    {"SafeModeNops",
     {"enableSafeModeNop"},
     {},
     {},
     "VGPUNopInserterVariant",
     nullptr,
     Mk3},
    {"UniformRegisterPromotion",
     {},
     {"-uppf-enable=true"},
     {"-uppf-enable=false"},
     "VGPUUGPRPromote",
     nullptr,
     Mk3},
    // The fragment stages' texture promotion: the GL optimiser's
    // workarounds pass, timed in each compile's report.
    {"TexturePromoteWorkaround",
     {"enableTexturePromoteWA"},
     {},
     {},
     "OpenGL_Workarounds_Pass",
     nullptr,
     Mk3},
    // The link packs the fragment stage's inputs.
    {"FragmentInputPacking",
     {"enableFSInputPacking"},
     {},
     {},
     "VCC_Pack_PS_Inputs",
     nullptr,
     Mk3},
    {"MachineCodeHoisting",
     {},
     {"-disable-machine-gch=false"},
     {"-disable-machine-gch=true"},
     "MachineGlobalCodeHoisting",
     nullptr,
     Mk3},
};

// The preamble hands its results to the main body with stores to the
// constant file. Mk4 has them (shps, stc, shpe); on Mk3 the same word is a
// buffer store, so there the option leaves the objects as they are without
// it.
TEST(GuardedPathsPreamble, OnlyOnChipsThatStoreToTheConstantFile) {
  CorpusProgram P;
  P.Id = "uniform_pow";
  P.Shaders = {{0, "#version 300 es\nin vec4 p;\nin vec2 uv;\nout vec2 vuv;\n"
                   "void main() { vuv = uv; gl_Position = p; }\n"},
               {4, "#version 300 es\nprecision highp float;\nuniform vec4 u;\n"
                   "in vec2 vuv;\nout vec4 o;\nvoid main() {\n"
                   "  vec3 c = pow(u.xyz, vec3(2.2)) * 0.5 + u.w;\n"
                   "  o = vec4(c * vuv.x, vuv.y);\n}\n"}};
  auto link = [&](const vglc_tools::DeviceChip &Chip, bool Preamble) {
    TestClient Client(Chip.ChipId, Chip.Family);
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    EXPECT_NE(Ctx, nullptr);
    LinkSettings S;
    if (Preamble)
      S.Options = optionBits({"enablePreamble"});
    LinkedProgram L = Ctx ? linkCorpusProgram(Client, Ctx, P, S) : LinkedProgram();
    if (Ctx)
      VGLCDestroyContext(Ctx);
    EXPECT_EQ(L.Code, 0u) << L.Log;
    return listings(L);
  };
  const vglc_tools::DeviceChip Mk3 = vglc_tools::defaultDeviceChip();
  const vglc_tools::DeviceChip Mk4{0x06060100u, 3};
  std::string On4 = link(Mk4, true);
  EXPECT_GT(countWord(On4, "shps"), 0u) << On4;
  EXPECT_GT(countWord(On4, "stc c[32], "), 0u) << On4;
  EXPECT_GT(countWord(On4, "shpe"), 0u) << On4;
  std::string On3 = link(Mk3, true), Off3 = link(Mk3, false);
  for (const char *W : {"shps", "shpe", "stgb", "stc"})
    EXPECT_EQ(countWord(On3, W), 0u) << W << " in\n" << On3;
  EXPECT_EQ(On3, Off3);
}

INSTANTIATE_TEST_SUITE_P(
    , GuardedPaths, ::testing::ValuesIn(GatedOptions),
    [](const ::testing::TestParamInfo<GatedOption> &I) {
      return std::string(I.param.Name);
    });

} // namespace
