//===- MetadataCorpusTest.cpp - Stage metadata of corpus objects ----------===//
//
// Every three.js stage and every distinct pass shader of ../shared/conformance
// on the encoder corpus's road (selection, allocation, copy expansion, the
// module encoder). Each object that comes out fills the hardware-shader
// layout of its stage under strict validation; the block passes the block
// check and prints; without loop weights its texture-sampling count is no
// more than the statistics' texture instructions; a second fill in another
// context gives the same bytes. Stages that stop before the encoder are the encoder
// corpus's concern.
//
//===----------------------------------------------------------------------===//
#include "VGPUCorpusMachineCode.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "gl_core/ESZCompiler.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace llvm;
using namespace vglc_test;
using namespace vcc;

namespace {

std::vector<uint8_t> encodeAllocated(const std::string &MIR) {
  vgpu_test::MirModule M;
  if (!M.load(MIR, tripleOf(MIR).c_str()) || !M.encode() || !M.Sink.empty())
    return {};
  return M.Obj.Bytes;
}

// Device memory with handles counted per fill, so that two fills of one
// object give the same block.
struct DeviceMemory {
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  uint32_t NextHandle = 100;
  std::string Messages;
  MetadataPipelineInterface Interface{0, nullptr, allocate, nullptr};
  static thread_local DeviceMemory *Current;
  static void *allocate(uint32_t, uint32_t Size, uint32_t, uint32_t,
                        uint32_t *Handle) {
    DeviceMemory *M = Current;
    M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]());
    *Handle = M->NextHandle++;
    return M->Blocks.back().get();
  }
};
thread_local DeviceMemory *DeviceMemory::Current;

void collect(uint32_t, const char *Text) {
  DeviceMemory::Current->Messages += Text;
}

// The block of one fill, or a problem.
std::string fillStage(const std::vector<uint8_t> &Obj,
                      const MetadataDescriptor *Layout,
                      std::vector<uint8_t> &Block) {
  DeviceMemory Memory;
  DeviceMemory::Current = &Memory;
  MetadataContext Ctx;
  Ctx.strictValidation = true;
  Ctx.setReporter(0, collect);
  Ctx.setPipelineInterface(&Memory.Interface);
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  void *Out = nullptr;
  uint32_t Status = Ctx.fill(Layout, &Out);
  DeviceMemory::Current = nullptr;
  if (Status != 0 || !Out)
    return "fill status " + std::to_string(Status) + ": " + Memory.Messages;
  const auto *B = static_cast<const uint8_t *>(Out);
  Block.assign(B, B + Ctx.totalSize());
  return "";
}

std::string objectProblem(const std::vector<uint8_t> &Obj, bool LoopSamples,
                          double &Micros, size_t &OutBytes) {
  const MetadataDescriptor *Layout = objectStageLayout(Obj.data(), Obj.size());
  if (!Layout)
    return "no stage layout for the object's header";
  std::vector<uint8_t> Block, Again;
  auto Start = std::chrono::steady_clock::now();
  std::string Problem = fillStage(Obj, Layout, Block);
  Micros += std::chrono::duration<double, std::micro>(
                std::chrono::steady_clock::now() - Start)
                .count();
  if (!Problem.empty())
    return Problem;
  OutBytes += Block.size();
  std::string Error;
  MetadataBlockView View(Block.data(), Block.size());
  if (validateMetadataBlock(View, Layout, &Error) != MetadataOk)
    return "block check: " + Error;
  std::string Dump;
  MetadataToolContext Tool;
  Tool.CallbackHandle = &Dump;
  Tool.DebugStringCallback = [](MetadataToolCallbackHandle H, const char *T) {
    *static_cast<std::string *>(H) += T;
  };
  Tool.MetadataDescriptorList = Layout;
  Tool.MetadataBlob = View;
  if ((dumpMetadataBlob(Tool) & 1) || Dump.find("profilerStats") == std::string::npos)
    return "the block does not print";

  // numTexSamInst counts texture samples, a part of the texture
  // instructions the statistics count, unless the module weighs samples in
  // loops by their trip counts.
  MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  StaticOBJStats S;
  if (computeShaderStats(Ctx, S) & 1)
    return "no statistics";
  // shaderBehavior lies at 136 of every stage layout, numTexSamInst at 8.
  uint32_t Behavior;
  std::memcpy(&Behavior, Block.data() + 136 + 8, 4);
  using namespace stats;
  uint32_t Texture = S.get(TexInstMain) + S.get(TexInstPreamble);
  if (!LoopSamples && Behavior > Texture)
    return "numTexSamInst " + std::to_string(Behavior) + " above the " +
           std::to_string(Texture) + " texture instructions";

  if (!(Problem = fillStage(Obj, Layout, Again)).empty())
    return "second fill: " + Problem;
  if (Again != Block)
    return "a second fill gives other bytes";
  return "";
}

void runCorpus(const std::vector<SweepJob> &Jobs) {
  if (Jobs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  initializeVGPUTarget();
  std::vector<std::string> Problems;
  std::vector<uint8_t> Checked(Jobs.size(), 0);
  std::vector<size_t> OutBytes(Jobs.size());
  std::vector<double> Micros(Jobs.size());
  {
    StopAfterSelector Stop;
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    vglc::GLSLIRGenerationScope On;
    Problems = runSweepJobs(
        Jobs.size(),
        [&](TestClient &Client, void *Ctx, size_t I) -> std::string {
          std::string Problem;
          std::string Bitcode =
              compileSweepJobToBitcode(Client, Ctx, Jobs[I], Problem);
          std::string MIR = Bitcode.empty() ? "" : selectModule(Bitcode, Problem);
          std::string Allocated = MIR.empty() ? "" : allocateModule(MIR, Problem);
          std::vector<uint8_t> Obj =
              Allocated.empty() ? std::vector<uint8_t>() : encodeAllocated(Allocated);
          if (Obj.empty())
            return "";
          Checked[I] = 1;
          bool LoopSamples =
              Allocated.find("vgpu.tex.sam.in.loop") != std::string::npos;
          return objectProblem(Obj, LoopSamples, Micros[I], OutBytes[I]);
        },
        3);
  }
  size_t Objects = 0, TotalBytes = 0;
  double TotalMicros = 0;
  std::string Failures;
  for (size_t I = 0; I != Jobs.size(); ++I) {
    if (!Problems[I].empty())
      Failures += "  " + Jobs[I].Id + ": " + Problems[I] + "\n";
    if (!Checked[I])
      continue;
    ++Objects;
    TotalBytes += OutBytes[I];
    TotalMicros += Micros[I];
  }
  std::printf("%zu stages: %zu objects filled; %.1f microseconds and %.0f "
              "metadata bytes per stage\n",
              Jobs.size(), Objects, Objects ? TotalMicros / Objects : 0.0,
              Objects ? double(TotalBytes) / Objects : 0.0);
  EXPECT_TRUE(Failures.empty()) << "failures:\n" << Failures;
}

TEST(MetadataCorpus, ThreeStages) { runCorpus(threeStageJobs()); }

TEST(MetadataCorpus, ConformanceStages) {
  std::vector<SweepJob> Jobs = conformancePassJobs("gles2.jsonl", "gles2/");
  for (SweepJob &J : conformancePassJobs("gles3.jsonl", "gles3/"))
    Jobs.push_back(std::move(J));
  runCorpus(Jobs);
}

} // namespace
