//===- ProgramBinaryCorpusTest.cpp - Program binaries of linked programs --===//
//
// Every three.js program linked with its program binary; the binary is
// loaded back through VGLCLoadProgramBinary, and a loaded result must hold
// the hardware shaders of the link (shader types and metadata sizes), give
// the same binary when loaded twice, and validate against itself as a
// one-program pipeline without a log. A load that is refused must leave
// only its log. The test prints how far the corpus gets (links, loads,
// validations) and skips while no program loads.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "LinkProgramBinary.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace vglc_test;
namespace fs = std::filesystem;

namespace {

uint32_t blockSize(const void *Block) {
  uint32_t Size = 0;
  if (Block)
    std::memcpy(&Size, static_cast<const uint8_t *>(Block) + 4, 4);
  return Size;
}

struct HwShaders {
  std::vector<uint32_t> Types, Sizes;
  bool operator==(const HwShaders &O) const {
    return Types == O.Types && Sizes == O.Sizes;
  }
};

HwShaders hwShaders(const VGLC_LINKPROGRAM_RESULT &R) {
  HwShaders H;
  for (uint32_t I = 0; I < R.word0 && I < 9; ++I) {
    const VGLC_METADATA_HWSHADER *S = R.hwShaders[I];
    H.Types.push_back(S && S->metadata ? S->metadata[7] : ~0u);
    H.Sizes.push_back(S ? blockSize(S->metadata) : 0);
  }
  return H;
}

} // namespace

TEST(ProgramBinaryCorpus, ThreeProgramsRoundTrip) {
  std::vector<ApplicationShader> All = threeShaders();
  if (All.empty())
    GTEST_SKIP() << "no three.js corpus beside the repository";
  TestClient Client;
  Client.answerAsTypicalDevice();
  // A link that ends in a trapped internal error leaves blocks behind; the
  // loads are checked for leaks on their own below.
  Client.setCheckLeaks(false);
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_TRUE(Ctx);
  unsigned Programs = 0, Linked = 0, Loaded = 0, Validated = 0;
  std::map<std::string, unsigned> Refusals;
  for (size_t I = 0; I + 1 < All.size(); I += 2) {
    if (All[I].stage != 0 || All[I + 1].stage != 4)
      continue;
    ++Programs;
    std::string Id = fs::path(All[I].name).stem().string();
    HwShaders FromLink;
    std::string Stop;
    std::string Binary = linkProgramBinary(
        Client, Ctx, readTextFile(All[I].path), readTextFile(All[I + 1].path),
        Stop, 0,
        [&](const VGLC_LINKPROGRAM_RESULT &R) { FromLink = hwShaders(R); });
    if (Binary.empty()) {
      ++Refusals[Stop];
      continue;
    }
    ++Linked;
    size_t Before = Client.liveBlocks();
    VGLC_LINKPROGRAM_RESULT R{};
    unsigned Code = VGLCLoadProgramBinary(Ctx, Binary.data(),
                                          unsigned(Binary.size()), &R);
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    if (Code != 0) {
      EXPECT_EQ(Code, 1u) << Id;
      // A refused load leaves its log and nothing else.
      std::string Log = R.infoLog ? VGLCInfoLogText(R.infoLog) : "";
      EXPECT_EQ(Log, "Load program binary failed\n") << Id;
      VGLC_LINKPROGRAM_RESULT Rest = R;
      Rest.infoLog = nullptr;
      static const VGLC_LINKPROGRAM_RESULT Zero{};
      EXPECT_EQ(std::memcmp(&Rest, &Zero, sizeof(Rest)), 0) << Id;
      ++Refusals["load refused: " + Log.substr(0, Log.find('\n'))];
      freeVGLCLinkResult(&Release, R);
      EXPECT_EQ(Client.liveBlocks(), Before) << Id;
      continue;
    }
    ++Loaded;
    EXPECT_TRUE(hwShaders(R) == FromLink) << Id << ": other hardware shaders";
    // The loader works on its own copy: a second load of the same bytes
    // gives the same shaders.
    VGLC_LINKPROGRAM_RESULT Again{};
    EXPECT_EQ(VGLCLoadProgramBinary(Ctx, Binary.data(), unsigned(Binary.size()),
                                    &Again),
              0u)
        << Id;
    EXPECT_TRUE(hwShaders(Again) == hwShaders(R)) << Id;
    freeVGLCLinkResult(&Release, Again);
    // The program validates against itself.
    const VGLC_LINKPROGRAM_RESULT *One[1] = {&R};
    VGLC_VALIDATEPROGRAM_RESULT V{};
    unsigned VCode = VGLCValidateProgram(Ctx, 1, One, &V);
    std::string VLog = V.infoLog ? VGLCInfoLogText(V.infoLog) : "";
    EXPECT_EQ(VCode, 0u) << Id << ": " << VLog;
    EXPECT_EQ(V.infoLog, nullptr) << Id << ": " << VLog;
    Validated += VCode == 0;
    if (V.infoLog)
      freeVGLCMetaDataInfoLog(&Release, V.infoLog);
    freeVGLCLinkResult(&Release, R);
    EXPECT_EQ(Client.liveBlocks(), Before) << Id;
  }
  VGLCDestroyContext(Ctx);
  std::string Summary = std::to_string(Programs) + " programs, " +
                        std::to_string(Linked) + " linked with a binary, " +
                        std::to_string(Loaded) + " loaded back, " +
                        std::to_string(Validated) + " validated";
  for (const auto &[Log, N] : Refusals)
    Summary += "; " + std::to_string(N) + " x " + Log;
  std::printf("%s\n", Summary.c_str());
  if (Loaded == 0)
    GTEST_SKIP() << Summary;
}
