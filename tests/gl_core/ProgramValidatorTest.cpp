// Separable-program validation over link results built here: the version
// rule, precision compared only across several link results, captured and
// unmatched varyings, a last compute stage left out of every comparison and
// the cross-kind name check, with the exact info-log lines.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ProgramValidator.h"
#include "gl_core/link/ESZLinker.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "MetadataBlockBuilder.h"
#include "TestClient.h"

#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace vglc;
using vglc_test::TestClient;

namespace {

// Value-initialising leaves every field not set here at zero. The location goes in the upper 16
// bits of its word, so location 3 is stored as 0x30000 and location 0 as 0. The name is kept as a
// bare pointer, which is why callers pass string literals.
VGLC_GLSL_SYMBOL record(const char *Name, uint32_t Location = NoLocation) {
  VGLC_GLSL_SYMBOL R{};
  R.name = const_cast<char *>(Name);
  R.flags = QualActiveBit;
  R.location = Location << 16;
  R.binding = -1;
  return R;
}

// One link result of the stages added to it.
struct Program {
  // Deques, because growing one at its end does not move the elements already there. Result and
  // the records hold raw pointers into these containers, and those must survive later calls to
  // stage and add. A copied Program would still point into the source object's storage, so the
  // tests pass Programs by address.
  std::deque<std::vector<uint8_t>> Trees;
  std::deque<VGLC_METADATA_HWSHADER> Records;
  std::deque<std::vector<VGLC_GLSL_SYMBOL>> Arrays;
  VGLC_LINKPROGRAM_RESULT Result{};

  // word0 is both the number of stages and the index of the next free slot, so stages appear to
  // the validator in the order of the calls. The returned reference stays valid when more stages
  // are added.
  VGLC_METADATA_HWSHADER &stage(uint32_t Type, uint32_t Version = 1,
                                uint32_t Flags = 0) {
    vglc_test::MetadataBlockBuilder B(vcc::hwShaderStageLayout(Type));
    // The stage type and flags go only into the metadata block, at byte offsets 28 and 32. The
    // record itself has no copy of them here.
    B.writeWord(28, Type);
    B.writeWord(32, Flags);
    Trees.push_back(B.finish());
    VGLC_METADATA_HWSHADER &R = Records.emplace_back();
    R = {};
    R.shaderVersion = Version;
    R.metadata = reinterpret_cast<uint32_t *>(Trees.back().data());
    Result.hwShaders[Result.word0++] = &R;
    return R;
  }
  // The active count equals the allocated count even for a record without the active bit, so such
  // a record is still within the range the validator walks. A second call for the same stage and
  // kind replaces the first list.
  void add(VGLC_METADATA_HWSHADER &R, uint32_t Kind,
           std::vector<VGLC_GLSL_SYMBOL> List) {
    std::vector<VGLC_GLSL_SYMBOL> &A = Arrays.emplace_back(std::move(List));
    R.symbols.symbols[Kind] = A.data();
    R.symbols.active[Kind] = R.symbols.allocated[Kind] = uint32_t(A.size());
  }
};

// Client is declared before Ctx because members are initialised in declaration order and the
// context is created from the client's interface. The destructor body runs before members are
// destroyed, so the client is still alive when the context goes.
class ProgramValidatorTest : public ::testing::Test {
protected:
  ProgramValidatorTest()
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {}
  ~ProgramValidatorTest() override { VGLCDestroyContext(Ctx); }

  // Each call makes a new sink, so log() covers the latest validation alone. A test that checks
  // several programs has to read the log before validating the next one.
  unsigned validate(std::vector<const Program *> Programs) {
    std::vector<const VGLC_LINKPROGRAM_RESULT *> Results;
    for (const Program *P : Programs)
      Results.push_back(&P->Result);
    Sink = std::make_unique<TInfoSink>();
    ProgramValidator V(unsigned(Results.size()), Results.data(), Ctx,
                       Sink.get());
    return V.validate();
  }
  std::string log() const { return std::string(Sink->c_str(), Sink->size()); }
  // The message text follows the name directly, so any separator between them has to come from
  // getInterfaceErrorMessage.
  static std::string line(const char *Direction, const char *Name,
                          unsigned Code) {
    return std::string("Error: ") + Direction + " " + Name +
           getInterfaceErrorMessage(Code) + "\n";
  }

  TestClient Client;
  Context *Ctx;
  std::unique_ptr<TInfoSink> Sink;
};

// Versions 1 and 2 mix in either order, while 0 beside a nonzero version gives code 8. The pairs
// are tried with the odd one in the vertex and in the fragment stage, so the rule cannot depend on
// stage order.
TEST_F(ProgramValidatorTest, VersionCodes) {
  struct Case {
    uint32_t A, B;
    unsigned Code;
  } Cases[] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 8}, {2, 0, 8}};
  for (const Case &C : Cases) {
    Program Vs, Fs;
    Vs.stage(VGLC_STAGE_VERTEX, C.A);
    Fs.stage(VGLC_STAGE_FRAGMENT, C.B);
    EXPECT_EQ(validate({&Vs, &Fs}), C.Code) << C.A << " " << C.B;
    EXPECT_EQ(log(), C.Code ? "Error: shader version mismatch\n" : "");
  }
}

TEST_F(ProgramValidatorTest, PrecisionIsComparedAcrossLinkResultsOnly) {
  VGLC_GLSL_SYMBOL Out = record("v", 0), In = record("v", 0);
  // The two sides differ only in the field that starts at bit 12 of the layout word: 0x2000 for
  // the output and 0x1000 for the input. Name and location agree, so precision is the one thing
  // left to report.
  Out.layoutWord = 2u << 12;
  In.layoutWord = 1u << 12;
  Program One;
  One.add(One.stage(VGLC_STAGE_VERTEX), KindOutput, {Out});
  One.add(One.stage(VGLC_STAGE_FRAGMENT), KindInput, {In});
  EXPECT_EQ(validate({&One}), 0u);
  EXPECT_EQ(log(), "");

  // The same two records, now one per link result, turn a pass into code 8. The line names the
  // output side.
  Program Vs, Fs;
  Vs.add(Vs.stage(VGLC_STAGE_VERTEX), KindOutput, {Out});
  Fs.add(Fs.stage(VGLC_STAGE_FRAGMENT), KindInput, {In});
  EXPECT_EQ(validate({&Vs, &Fs}), 8u);
  EXPECT_EQ(log(), line("output", "v", LinkPrecisionMismatch));
}

TEST_F(ProgramValidatorTest, UnmatchedVaryings) {
  VGLC_GLSL_SYMBOL Captured = record("c"), Plain = record("p");
  Captured.flags |= QualCapturedBit;
  // A captured output may lack its input.
  Program A;
  A.add(A.stage(VGLC_STAGE_VERTEX), KindOutput, {Captured});
  A.stage(VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(validate({&A}), 0u);
  // Any other unmatched output ends the check at once.
  Program B;
  // With p and q both unmatched, the expected log has p's line alone: q is not reached and no
  // summary line follows.
  B.add(B.stage(VGLC_STAGE_VERTEX), KindOutput, {Plain, record("q")});
  B.stage(VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(validate({&B}), 8u);
  EXPECT_EQ(log(), line("output", "p", LinkNotInNextStage));
  // Unmatched active inputs are each reported, then the summary line.
  Program C;
  C.stage(VGLC_STAGE_VERTEX);
  // Placed between w and z, so the log shows that it is passed over without ending the walk.
  VGLC_GLSL_SYMBOL Inactive = record("i");
  Inactive.flags = 0;
  C.add(C.stage(VGLC_STAGE_FRAGMENT), KindInput,
        {record("w"), Inactive, record("z")});
  EXPECT_EQ(validate({&C}), 8u);
  EXPECT_EQ(log(), line("input", "w", LinkNotInPreviousStage) +
                       line("input", "z", LinkNotInPreviousStage) +
                       "Error: Validation failed.\n");
  // Across link results the inactive one counts too.
  Program Vs, Fs;
  // The record skipped inside a single link result is reported here, since the active bit no
  // longer excuses an input once its producer is in another link result.
  Vs.stage(VGLC_STAGE_VERTEX);
  Fs.add(Fs.stage(VGLC_STAGE_FRAGMENT), KindInput, {Inactive});
  EXPECT_EQ(validate({&Vs, &Fs}), 8u);
  EXPECT_EQ(log(), line("input", "i", LinkNotInPreviousStage) +
                       "Error: Validation failed.\n");
}

TEST_F(ProgramValidatorTest, ComputeStages) {
  Program Cs;
  // The output x has no following stage to consume it, and a compute stage on its own still
  // passes.
  Cs.add(Cs.stage(VGLC_STAGE_COMPUTE), KindOutput, {record("x")});
  EXPECT_EQ(validate({&Cs}), 0u);
  // A last compute stage is left out: its sampler may share a block's name.
  Program Vs, Fs;
  // The block and the samplers below share the name u but are of different symbol kinds, which is
  // what the cross-kind check looks for.
  VGLC_GLSL_SYMBOL Block = record("u");
  Block.kindWord = 1;
  Vs.add(Vs.stage(VGLC_STAGE_VERTEX), KindUniformBlock, {Block});
  Fs.stage(VGLC_STAGE_FRAGMENT);
  Program Last;
  Last.add(Last.stage(VGLC_STAGE_COMPUTE), KindSampler, {record("u")});
  EXPECT_EQ(validate({&Vs, &Fs, &Last}), 0u);
  EXPECT_EQ(log(), "");
  // Between two graphics stages the same names fail without a line.
  Program Fs2;
  Fs2.add(Fs2.stage(VGLC_STAGE_FRAGMENT), KindSampler, {record("u")});
  // Code 8 comes with an empty log, so an empty log alone does not mean that validation passed.
  EXPECT_EQ(validate({&Vs, &Fs2}), 8u);
  EXPECT_EQ(log(), "");
}

TEST_F(ProgramValidatorTest, BindingsPastTheLimit) {
  uint32_t PerStage = 0, Total = 0;
  // The limit is read from the device info rather than written as a number, so the test follows
  // whatever the client reports.
  getStageResourceLimits(Ctx->getDeviceInfo(), VGLC_STAGE_VERTEX, KindSampler,
                         PerStage, Total);
  VGLC_GLSL_SYMBOL Sampler = record("s");
  // The first binding outside the range. If Total were 16, binding 16 with one element would be
  // refused and binding 15, tried below, accepted.
  Sampler.binding = int32_t(Total);
  Sampler.elementCount = 1;
  Program P;
  P.add(P.stage(VGLC_STAGE_VERTEX), KindSampler, {Sampler});
  P.stage(VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(validate({&P}), 8u);
  EXPECT_EQ(log(), line("Sampler", "s", LinkOutOfRange) +
                       "Error: Validation failed.\n");
  Sampler.binding = int32_t(Total) - 1;
  Program Q;
  Q.add(Q.stage(VGLC_STAGE_VERTEX), KindSampler, {Sampler});
  EXPECT_EQ(validate({&Q}), 0u);
}

TEST_F(ProgramValidatorTest, BinningVariantsAreSkipped) {
  Program P;
  P.stage(VGLC_STAGE_VERTEX);
  P.stage(VGLC_STAGE_VERTEX, 1, 1);
  P.stage(VGLC_STAGE_FRAGMENT);
  // The validator is built directly here because validate() keeps its instance to itself and the
  // stage queries are needed. Of three stages, the middle one has flag 1 and is dropped, so index
  // 1 is the fragment stage and index 2 is already past the end.
  std::vector<const VGLC_LINKPROGRAM_RESULT *> R = {&P.Result};
  TInfoSink S;
  ProgramValidator V(1, R.data(), Ctx, &S);
  EXPECT_EQ(V.getStageCount(), 2u);
  EXPECT_EQ(V.getStageType(1), uint32_t(VGLC_STAGE_FRAGMENT));
  EXPECT_EQ(V.getStageType(2), NoStageType);
}

} // namespace
