// The program binary: link results built by the tests written and read back
// with every field equal, the layout and size of the edge cases, and the
// refusal of every truncation, every flipped byte and every resealed
// corruption of offsets, counts and the chain of related entries.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/ProgramBinary.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/VGPU/ClientHandles.h"

#include "SampleLinkResults.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vglc;
using vglc_test::SampleLinkResult;
using vglc_test::SampleProgramShape;
using vglc_test::SampleShaderShape;
using vglc_test::TestClient;

namespace {

uint32_t word(const std::vector<uint8_t> &B, uint32_t At) {
  uint32_t V = 0;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}
void setWord(std::vector<uint8_t> &B, uint32_t At, uint32_t V) {
  std::memcpy(B.data() + At, &V, 4);
}
void reseal(std::vector<uint8_t> &B) {
  setWord(B, BhChecksum, 0);
  setWord(B, BhChecksum, computeBinaryChecksum(B.data(), uint32_t(B.size())));
}
uint32_t entry(uint32_t I) { return BinaryHeaderSize + BinarySectionEntrySize * I; }

// The bytes a shader's strings and lists take (as the IR-shader binary
// reserves them).
uint64_t stringRoom(const VGLC_GLSL_SYMBOLDATA &D) {
  uint64_t Room = 0;
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    for (uint32_t I = 0; I < D.active[K]; ++I) {
      const VGLC_GLSL_SYMBOL &S = D.symbols[K][I];
      for (const char *T : {S.name, S.ioBlockName, S.structName})
        if (T)
          Room += getStringSlotSize(std::strlen(T));
      if (S.arraySizes)
        Room += getArrayListRoom(S.typeWord & 0xFF);
    }
  return Room;
}

class ProgramBinary : public ::testing::Test {
protected:
  ProgramBinary() : Ctx(VGLCCreateContext(&Client.interface())) {}
  ~ProgramBinary() override { VGLCDestroyContext(Ctx); }

  std::vector<uint8_t> write(SampleLinkResult &S) {
    return vglc_test::writeSampleProgramBinary(Ctx, S);
  }
  // A vertex and fragment program with symbols, feedback, driver data, a
  // program object and a log.
  std::vector<uint8_t> sampleBinary() {
    SampleProgramShape Shape;
    Shape.Shaders = {{VGLC_STAGE_VERTEX, false, 2, 0x7FFFF, 2, 1},
                     {VGLC_STAGE_FRAGMENT, false, 2, 0x7FFFF}};
    Shape.DriverDataBytes = 5;
    Shape.WithProgramObject = true;
    Shape.InfoLog = "WARNING: 0:3: a line\n";
    Sample = vglc_test::buildSampleLinkResult(Shape);
    return write(*Sample);
  }
  unsigned read(const std::vector<uint8_t> &B) {
    // A block of exactly the binary's size.
    std::unique_ptr<uint8_t[]> Copy(new uint8_t[B.size() ? B.size() : 1]);
    if (!B.empty())
      std::memcpy(Copy.get(), B.data(), B.size());
    ProgramBinaryContents Out;
    return readProgramBinary(Copy.get(), uint32_t(B.size()), Out);
  }

  TestClient Client;
  void *Ctx;
  std::unique_ptr<SampleLinkResult> Sample;
};

TEST_F(ProgramBinary, EveryFieldSurvivesTheRoundTrip) {
  for (const SampleProgramShape &Shape : vglc_test::sampleProgramShapes()) {
    std::unique_ptr<SampleLinkResult> S = vglc_test::buildSampleLinkResult(Shape);
    std::vector<uint8_t> B = write(*S);
    ASSERT_FALSE(B.empty());
    ProgramBinaryContents Out;
    ASSERT_EQ(readProgramBinary(B.data(), uint32_t(B.size()), Out), 0u);
    EXPECT_EQ(Out.Flags.KindWord, Shape.Flags.KindWord);
    EXPECT_EQ(Out.Flags.FirstFlag, Shape.Flags.FirstFlag);
    EXPECT_EQ(Out.Flags.ShaderFlagBits, Shape.Flags.ShaderFlagBits);
    EXPECT_EQ(Out.Flags.SecondWord, Shape.Flags.SecondWord);
    EXPECT_EQ(Out.Flags.SingleCommandStream, Shape.Flags.SingleCommandStream);
    EXPECT_EQ(Out.Flags.SpirvFlag, Shape.Flags.SpirvFlag);
    ASSERT_EQ(Out.Shaders.size(), S->Shaders.size());
    for (size_t I = 0; I < Out.Shaders.size(); ++I) {
      SCOPED_TRACE("shader " + std::to_string(I));
      const ProgramBinaryShader &R = Out.Shaders[I];
      const vglc_test::SampleShader &W = S->Shaders[I];
      ASSERT_EQ(R.Object.Size, W.Object.size());
      EXPECT_EQ(std::memcmp(R.Object.Data, W.Object.data(), W.Object.size()), 0);
      EXPECT_EQ(vglc_test::describeSymbolDataDifference(W.Record.symbols,
                                                        R.Symbols),
                "");
      uint32_t Stage = Shape.Shaders[I].Stage;
      EXPECT_EQ(R.HasStageInfo, getStageInfoOffset(Stage) != 0);
      EXPECT_EQ(R.StageInfo.Outputs, W.TfOutputs);
      EXPECT_EQ(R.StageInfo.Buffers, W.TfBuffers);
    }
    EXPECT_EQ(std::vector<uint8_t>(
                  static_cast<const uint8_t *>(Out.DriverData.Data),
                  static_cast<const uint8_t *>(Out.DriverData.Data) +
                      Out.DriverData.Size),
              S->DriverData);
    EXPECT_EQ(Out.HasProgramObject, Shape.WithProgramObject);
    if (Out.HasProgramObject) {
      ASSERT_EQ(Out.ProgramObject.Size, S->ProgramObject.size());
      EXPECT_EQ(std::memcmp(Out.ProgramObject.Data, S->ProgramObject.data(),
                            S->ProgramObject.size()),
                0);
    }
    EXPECT_EQ(Out.InfoLog.str(), Shape.InfoLog);
  }
}

TEST_F(ProgramBinary, ValidBinaryLoadsThroughTheRequest) {
  // With a program object: its metadata's device memory goes back with the
  // result (the client reports any block left).
  std::vector<uint8_t> B = sampleBinary();
  ASSERT_FALSE(B.empty());
  VGLC_LINKPROGRAM_RESULT R{};
  ASSERT_EQ(VGLCLoadProgramBinary(Ctx, B.data(), unsigned(B.size()), &R), 0u)
      << Client.printed();
  // Both stages come back with their metadata filled from their objects.
  unsigned Shaders = 0;
  for (const VGLC_METADATA_HWSHADER *H : R.hwShaders)
    if (H) {
      ++Shaders;
      EXPECT_NE(H->metadata, nullptr);
    }
  EXPECT_EQ(Shaders, 2u);
  EXPECT_NE(R.programMetadata, nullptr);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, R);
}

TEST_F(ProgramBinary, SizeFollowsTheLayout) {
  for (const SampleProgramShape &Shape : vglc_test::sampleProgramShapes()) {
    std::unique_ptr<SampleLinkResult> S = vglc_test::buildSampleLinkResult(Shape);
    std::vector<uint8_t> B = write(*S);
    const uint64_t N = S->Shaders.size();
    const uint64_t Sections = 3 * N + 3 + (Shape.WithProgramObject ? 1 : 0);
    uint64_t Size = 80 + 32 * Sections + ((Shape.DriverDataBytes + 7) & ~7u) +
                    S->ProgramObject.size() + 16;
    if (!Shape.InfoLog.empty())
      Size += (Shape.InfoLog.size() + 9) & ~size_t(7);
    for (const vglc_test::SampleShader &Sh : S->Shaders) {
      uint64_t Records = 0;
      for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
        Records += Sh.Record.symbols.active[K];
      Size += Sh.Object.size() + 76 + 148 * Records +
              stringRoom(Sh.Record.symbols);
      uint32_t Type = word(Sh.Tree, 28);
      if (getStageInfoOffset(Type))
        Size += 20 + 4 * (Sh.TfOutputs.size() + Sh.TfBuffers.size());
    }
    EXPECT_EQ(B.size(), Size);
    EXPECT_EQ(word(B, BhTotalSize), B.size());
    EXPECT_EQ(word(B, BhCheckedSize), B.size());
    EXPECT_EQ(word(B, BhSectionCount), Sections);
    EXPECT_EQ(word(B, BhKindWord) & 0xFFFF,
              (N << 8) + Shape.Flags.KindWord);
  }
}

TEST_F(ProgramBinary, SectionTablesOfTheEdgeCases) {
  auto Types = [&](const std::vector<uint8_t> &B) {
    std::vector<uint32_t> T;
    for (uint32_t I = 0; I < word(B, BhSectionCount); ++I)
      T.push_back(word(B, entry(I)));
    return T;
  };
  // One compute shader: 6 sections, 7 with a program object.
  SampleProgramShape Compute;
  Compute.Shaders = {{VGLC_STAGE_COMPUTE}};
  std::unique_ptr<SampleLinkResult> S = vglc_test::buildSampleLinkResult(Compute);
  std::vector<uint8_t> B = write(*S);
  EXPECT_EQ(Types(B), (std::vector<uint32_t>{2, 4, 6, 5, 10, 3}));
  // No stage information for compute; an empty log has length 0 and no slot.
  EXPECT_EQ(word(B, entry(2) + BsCount), 0u);
  uint32_t Ref = word(B, entry(4) + BsOffset);
  EXPECT_EQ(word(B, Ref + 4), 0u);
  EXPECT_EQ(word(B, entry(3) + BsSize), stringRoom(S->Shaders[0].Record.symbols));
  // The chain: object -> symbols -> stage information.
  EXPECT_EQ(word(B, entry(0) + BsRelated), entry(1));
  EXPECT_EQ(word(B, entry(1) + BsRelated), entry(2));
  EXPECT_EQ(word(B, entry(2) + BsRelated), 0u);

  Compute.WithProgramObject = true;
  Compute.InfoLog = "x";
  S = vglc_test::buildSampleLinkResult(Compute);
  B = write(*S);
  EXPECT_EQ(Types(B), (std::vector<uint32_t>{2, 4, 6, 5, 10, 11, 3}));
  Ref = word(B, entry(4) + BsOffset);
  EXPECT_EQ(word(B, Ref), word(B, entry(3) + BsOffset));
  EXPECT_EQ(word(B, Ref + 4), 2u);

  // A vertex shader, its in-place binning variant and a fragment shader:
  // three objects, and the single command stream in bit 0 of word 56.
  SampleProgramShape Binning;
  Binning.Shaders = {{VGLC_STAGE_VERTEX}, {VGLC_STAGE_VERTEX, true}, {}};
  Binning.Flags.SingleCommandStream = true;
  S = vglc_test::buildSampleLinkResult(Binning);
  B = write(*S);
  EXPECT_EQ(word(B, BhSectionCount), 12u);
  EXPECT_EQ(word(B, PbStreamWord) & 1, 1u);
  ProgramBinaryContents Out;
  ASSERT_EQ(readProgramBinary(B.data(), uint32_t(B.size()), Out), 0u);
  EXPECT_EQ(Out.Shaders.size(), 3u);
  EXPECT_TRUE(Out.Flags.SingleCommandStream);
}

TEST_F(ProgramBinary, TenShadersAreRefused) {
  SampleProgramShape Shape;
  Shape.Shaders.assign(9, SampleShaderShape{VGLC_STAGE_FRAGMENT, false, 0});
  std::unique_ptr<SampleLinkResult> S = vglc_test::buildSampleLinkResult(Shape);
  std::vector<uint8_t> B = write(*S);
  ASSERT_FALSE(B.empty());
  EXPECT_EQ(read(B), 0u);
  // A header claiming ten is refused before anything else is read.
  setWord(B, BhKindWord, (word(B, BhKindWord) & ~0xFF00u) | 10u << 8);
  reseal(B);
  EXPECT_EQ(read(B), 1u);
  // The writer does not write ten.
  S->Result.word0 = 10;
  S->Pieces.push_back(S->Pieces[0]);
  EXPECT_TRUE(write(*S).empty());
}

TEST_F(ProgramBinary, EveryTruncationAndFlippedByteIsRefused) {
  std::vector<uint8_t> B = sampleBinary();
  ASSERT_EQ(read(B), 0u);
  for (size_t Size = 0; Size < B.size(); ++Size)
    ASSERT_EQ(read(std::vector<uint8_t>(B.begin(), B.begin() + Size)), 1u)
        << "truncated to " << Size;
  for (size_t I = 0; I < B.size(); ++I) {
    std::vector<uint8_t> C = B;
    C[I] ^= 0x5A;
    ASSERT_EQ(read(C), 1u) << "byte " << I;
  }
}

TEST_F(ProgramBinary, ResealedCorruptionsAreRefused) {
  const std::vector<uint8_t> B = sampleBinary();
  const uint32_t Size = uint32_t(B.size());
  // Entries: 0-2 vertex, 3-5 fragment, 6 strings, 7 log, 8 program, 9 driver.
  struct Case {
    const char *Name;
    std::function<void(std::vector<uint8_t> &)> Apply;
  } Cases[] = {
      {"object without related entry",
       [](auto &C) { setWord(C, entry(0) + BsRelated, 0); }},
      {"object related to the string entry",
       [](auto &C) { setWord(C, entry(0) + BsRelated, entry(6)); }},
      {"related entry between two entries",
       [](auto &C) { setWord(C, entry(0) + BsRelated, entry(1) + 4); }},
      {"related entry past the table",
       [](auto &C) { setWord(C, entry(0) + BsRelated, entry(40)); }},
      {"symbols related to an object",
       [](auto &C) { setWord(C, entry(1) + BsRelated, entry(3)); }},
      {"object shorter than its header",
       [](auto &C) { setWord(C, entry(0) + BsSize, 16); }},
      {"object outside the binary",
       [&](auto &C) { setWord(C, entry(0) + BsOffset, Size - 8); }},
      {"object size past the end",
       [](auto &C) { setWord(C, entry(3) + BsSize, 0xFFFFFFF0u); }},
      {"symbol count past the end",
       [](auto &C) { setWord(C, entry(1) + BsCount, 0x01000000u); }},
      {"symbol count against the count block",
       [](auto &C) { setWord(C, entry(1) + BsCount, word(C, entry(1) + BsCount) - 1); }},
      {"symbol record size",
       [](auto &C) { setWord(C, entry(4) + BsSize, 96); }},
      {"string offset outside",
       [&](auto &C) {
         setWord(C, word(C, entry(1) + BsOffset) + 76, Size + 4);
       }},
      {"string without its NUL",
       [&](auto &C) {
         setWord(C, word(C, entry(1) + BsOffset) + 76, Size - 2);
         C[Size - 1] = 'x';
         C[Size - 2] = 'x';
       }},
      {"array-size list past the end",
       [&](auto &C) {
         uint32_t Rec = word(C, entry(1) + BsOffset) + 76 + 100;
         setWord(C, Rec + 20, Size - 4);
         setWord(C, Rec + 80, word(C, Rec + 80) | 0xFF);
       }},
      {"block-member slot of another record",
       [&](auto &C) {
         uint32_t Rec = word(C, entry(1) + BsOffset) + 76;
         setWord(C, Rec + 12, Rec);
       }},
      {"stage-information list outside its section",
       [](auto &C) {
         uint32_t Info = word(C, entry(2) + BsOffset);
         setWord(C, Info + 12, Info + word(C, entry(2) + BsSize));
       }},
      {"stage-information head past its section",
       [](auto &C) { setWord(C, entry(2) + BsSize, 8); }},
      {"log text outside",
       [&](auto &C) { setWord(C, word(C, entry(7) + BsOffset), Size - 1); }},
      {"log length past the end",
       [&](auto &C) { setWord(C, word(C, entry(7) + BsOffset) + 4, Size); }},
      {"driver data outside",
       [&](auto &C) { setWord(C, entry(9) + BsOffset, Size); }},
      {"program object outside",
       [&](auto &C) { setWord(C, entry(8) + BsSize, Size); }},
      {"section table outside",
       [](auto &C) { setWord(C, BhSectionCount, 0x10000000u); }},
      {"section table elsewhere",
       [](auto &C) { setWord(C, BhSectionTable, 84); }},
      {"one object more than the header counts",
       [](auto &C) { setWord(C, BhKindWord, word(C, BhKindWord) - 0x100); }},
      {"format version", [](auto &C) { C[6] = 1; }},
  };
  for (const Case &C : Cases) {
    std::vector<uint8_t> Copy = B;
    C.Apply(Copy);
    reseal(Copy);
    EXPECT_EQ(read(Copy), 1u) << C.Name;
  }
}

// An object that names device memory placed before the fill (a non-zero
// size word of a constant buffer in SECT_STAGE_INFO or of the code in
// SECT_PREALLOC_CODE) is refused: its handle word would make the release
// of the loaded records take back a block of someone else, here the code of
// a result loaded before.
TEST_F(ProgramBinary, ObjectsNamingPlacedDeviceMemoryAreRefused) {
  const std::vector<uint8_t> B = sampleBinary();
  VGLC_LINKPROGRAM_RESULT First{};
  ASSERT_EQ(VGLCLoadProgramBinary(Ctx, const_cast<uint8_t *>(B.data()),
                                  unsigned(B.size()), &First),
            0u)
      << Client.printed();
  VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES Held;
  std::memcpy(&Held,
              reinterpret_cast<const char *>(First.hwShaders[0]->metadata) +
                  VGLC_HWROOT_SHADER_HANDLES,
              sizeof(Held));
  const uint32_t Victim = Held.hwShader.allocationHandle;
  ASSERT_NE(Victim, 0u);
  void *const VictimBlock = vgpu::resolveClientBlock(Victim);
  ASSERT_NE(VictimBlock, nullptr);

  struct Case {
    const char *Name;
    uint32_t Section, SizeWord, HandleWord;
  } Cases[] = {{"immediate constant buffer", vcc::SECT_STAGE_INFO, 6, 4},
               {"default constant buffer", vcc::SECT_STAGE_INFO, 28, 26},
               {"preallocated code", vcc::SECT_PREALLOC_CODE, 2, 0}};
  for (uint32_t Shader : {0u, 1u})
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " of shader " +
                   std::to_string(Shader));
      std::vector<uint8_t> Copy = B;
      uint32_t Object = word(Copy, entry(3 * Shader) + BsOffset);
      vcc::ShaderObjectReader Reader(Copy.data() + Object,
                                     word(Copy, entry(3 * Shader) + BsSize));
      vcc::ShaderObjectSectionEntry E;
      ASSERT_TRUE(Reader.findSection(C.Section, E));
      setWord(Copy, Object + E.offset + 4 * C.SizeWord, 64);
      setWord(Copy, Object + E.offset + 4 * C.HandleWord, Victim);
      reseal(Copy);
      EXPECT_EQ(read(Copy), 1u);
      VGLC_LINKPROGRAM_RESULT R{};
      EXPECT_EQ(VGLCLoadProgramBinary(Ctx, Copy.data(), unsigned(Copy.size()),
                                      &R),
                1u);
      ASSERT_NE(R.infoLog, nullptr);
      EXPECT_NE(std::string(VGLCInfoLogText(R.infoLog))
                    .find("Load program binary failed"),
                std::string::npos);
      for (const VGLC_METADATA_HWSHADER *H : R.hwShaders)
        EXPECT_EQ(H, nullptr);
      VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
      freeVGLCLinkResult(&All, R);
      EXPECT_EQ(vgpu::resolveClientBlock(Victim), VictimBlock);
    }
  // The first result still holds all of its blocks (the client fails the
  // test on a release of a block it no longer has).
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, First);
}

// The metadata trees of a load name themselves through the process-wide
// handle table; a released result, and a load that runs out of client
// memory at any allocation, leave no handle behind that would name freed
// memory.
TEST_F(ProgramBinary, NoHandleOutlivesItsBlock) {
  const std::vector<uint8_t> B = sampleBinary();
  const unsigned Handles = vgpu::liveClientBlocks();
  size_t Start = Client.allocationCount();
  VGLC_LINKPROGRAM_RESULT R{};
  ASSERT_EQ(VGLCLoadProgramBinary(Ctx, const_cast<uint8_t *>(B.data()),
                                  unsigned(B.size()), &R),
            0u);
  const long Allocations = long(Client.allocationCount() - Start);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, R);
  EXPECT_EQ(vgpu::liveClientBlocks(), Handles);
  for (long N = 0; N < Allocations; ++N) {
    SCOPED_TRACE("allocation " + std::to_string(N) + " refused");
    VGLC_LINKPROGRAM_RESULT F{};
    Client.refuseAllocationAt(N);
    // The info log's own record may be the one refused: the load stands.
    VGLCLoadProgramBinary(Ctx, const_cast<uint8_t *>(B.data()),
                          unsigned(B.size()), &F);
    Client.refuseAllocationAt(-1);
    freeVGLCLinkResult(&All, F);
    EXPECT_EQ(vgpu::liveClientBlocks(), Handles);
  }
}

// The transform-feedback block of a loaded vertex shader names its lists by
// client handle. A binary that stores no stage information for it must not
// leave there what the fill wrote (offsets of the tree's own stream-out
// lists), which the release would take for handles.
TEST_F(ProgramBinary, VertexShaderWithoutStoredStageInformation) {
  std::vector<uint8_t> B = sampleBinary();
  // One stream-out element in the vertex object (read from the zeros of its
  // stage information), and no stage information stored for it.
  uint32_t Object = word(B, entry(0) + BsOffset);
  vcc::ShaderObjectReader Reader(B.data() + Object, word(B, entry(0) + BsSize));
  vcc::ShaderObjectSectionEntry Stage;
  ASSERT_TRUE(Reader.findSection(vcc::SECT_STAGE_INFO, Stage));
  const uint8_t *SO = Reader.sectionEntryAddress(vcc::SECT_RESERVED_53);
  ASSERT_NE(SO, nullptr);
  uint32_t SOEntry = uint32_t(SO - B.data());
  setWord(B, SOEntry + 4, Stage.offset);
  setWord(B, SOEntry + 8, 24);
  setWord(B, SOEntry + 12, 1);
  setWord(B, SOEntry + 16, 24);
  setWord(B, entry(2) + BsCount, 0);
  setWord(B, entry(2) + BsSize, 0);
  reseal(B);
  VGLC_LINKPROGRAM_RESULT R{};
  ASSERT_EQ(VGLCLoadProgramBinary(Ctx, B.data(), unsigned(B.size()), &R), 0u)
      << Client.printed();
  const uint32_t *Root = R.hwShaders[0]->metadata;
  const uint32_t At = getStageInfoOffset(VGLC_STAGE_VERTEX) / 4;
  for (uint32_t W = 1; W < 5; ++W)
    EXPECT_EQ(Root[At + W], 0u) << "word " << W;
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, R);
}

} // namespace
