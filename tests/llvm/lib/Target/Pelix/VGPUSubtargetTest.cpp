//===- VGPUSubtargetTest.cpp - Features, processors and chip queries ------===//

#include "VGPUSubtarget.h"

#include "gtest/gtest.h"

using namespace llvm;
using vgpu::ChipModel;
using vgpu::makeChipID;

namespace {

// Checks what a subtarget derives from its triple, processor name and feature string, and what it
// derives from the device chip set afterwards. The feature word depends on the processor and the
// edits in the feature string. Wave counts, wave mode and bank limits are asked for after
// setDeviceChipID, because a subtarget starts with chip 0 and then answers with fallback figures.
// The last test reads the chip sizes straight from a chip id, without a subtarget.
TEST(VGPUSubtarget, ProcessorFeatureWords) {
  struct Case {
    const char *CPU;
    uint64_t Word;
  } Cases[] = {{"mk2", 0x30d},    {"mk3", 0xbff},    {"mk3_64", 0xbff},
               {"mk4", 0xbff},    {"mk4_64", 0xbff}, {"mk5", 0xbff},
               {"mk5_64", 0xbff}, {"mk6", 0xbff},    {"mk6_64", 0xbff},
               {"mk7", 0xbff},    {"mk7_64", 0xbff}, {"pelix", 0x400}};
  // The triple stays the same for all rows, so differences between the words come from the
  // processor name alone.
  for (const Case &C : Cases) {
    VGPUSubtarget ST("mk4kv1-mobile-win32", C.CPU, "");
    EXPECT_EQ(ST.getFeatureWord(), C.Word) << C.CPU;
  }
  VGPUSubtarget Mk2("mk2av1-mobile-win32", "mk2", "");
  EXPECT_TRUE(Mk2.isDX11());
  EXPECT_TRUE(Mk2.isShare4Mode());
  EXPECT_FALSE(Mk2.supportsInitialTexture());
  EXPECT_TRUE(Mk2.hasClzWorkAround());
  // The feature string after the processor's features.
  VGPUSubtarget Edited("mk4kv1-mobile-win32", "pelix",
                       "+SupportInitialTexture,-TexSrc1InGPR,+SVM");
  // The processor pelix starts with 0x400. The minus entry clears that bit and the two plus
  // entries set one bit each, leaving 0xa0.
  EXPECT_EQ(Edited.getFeatureWord(), 0xa0u);
  EXPECT_TRUE(Edited.supportsInitialTexture());
  EXPECT_EQ(VGPU::NumSubtargetFeatures, 12u);
}

TEST(VGPUSubtarget, Generations) {
  VGPUSubtarget Mk4("mk4kv1_64-mobile-win32", "mk4_64", "");
  EXPECT_TRUE(Mk4.isMk4());
  EXPECT_FALSE(Mk4.isMk3());
  EXPECT_TRUE(Mk4.is64Bit());
  // Of the three arguments, the triple is the one that mentions mk1.
  VGPUSubtarget Mk1("mk1av1-mobile-win32", "pelix", "");
  EXPECT_TRUE(Mk1.isMk1());
  EXPECT_FALSE(Mk1.is64Bit());
}

TEST(VGPUSubtarget, WavesOnMk4k) {
  VGPUSubtarget ST("mk4kv1-mobile-win32", "mk4", "");
  ST.setDeviceChipID(makeChipID(ChipModel::Mk4k, 0));
  // The expected counts fit 192 components shared out among waves: 192 / 12 = 16, 192 / 13 rounds
  // down to 14, and a double wave takes twice the registers, 192 / 24 = 8.
  EXPECT_EQ(ST.getMaxWavesForRegs(12, 1), 16u);
  EXPECT_EQ(ST.getMaxWavesForRegs(13, 1), 14u);
  EXPECT_EQ(ST.getMaxWavesForRegs(12, VGPUSubtarget::DoubleWave), 8u);
  // Zero registers must not lead to a division by zero; on this chip the answer is the wave limit,
  // 16.
  EXPECT_EQ(ST.getMaxWavesForRegs(0, 1), 16u);
  EXPECT_EQ(ST.getRegFileSize(), 12288u);
  EXPECT_EQ(ST.getRegFileComponents(), 192u);
  EXPECT_EQ(ST.getMaxRegComponents(), 192u);
  // 49 registers exceed L = 48: a fragment shader needs single-size waves.
  EXPECT_EQ(ST.getRequiredWaveMode(1, 49, 0, false, false), 1u);
  EXPECT_EQ(ST.getRequiredWaveMode(1, 48, 0, false, false), 0u);
  // These languages answer 1 with a single register, so the register limit is not what decides for
  // them.
  for (unsigned Lang : {0u, 2u, 8u, 9u, 10u})
    EXPECT_EQ(ST.getRequiredWaveMode(Lang, 1, 0, true, true), 1u) << Lang;
  EXPECT_FALSE(ST.isWorkgroupRegLimited(256));
  EXPECT_FALSE(ST.isModelSetA());
  EXPECT_FALSE(ST.needsCrossFiberCheck(7, 0));
  EXPECT_EQ(ST.getBankReadLimit(), std::make_pair(3u, 3u));

  VGPUSubtarget L("mk4lv1-mobile-win32", "mk4", "");
  L.setDeviceChipID(makeChipID(ChipModel::Mk4l, 0));
  // The answer for zero registers depends on the chip: 30 here against 16 on Mk4k.
  EXPECT_EQ(L.getMaxWavesForRegs(0, 1), 30u);
  VGPUSubtarget J("mk4jv1-mobile-win32", "mk4", "");
  J.setDeviceChipID(makeChipID(ChipModel::Mk4j, 0));
  EXPECT_TRUE(J.isModelSetA());
}

TEST(VGPUSubtarget, BeforeTheDeviceChipAndBelowMk3) {
  // Device chip 0: register-file size 2048 and the wave size.
  VGPUSubtarget ST("mk3lv1-mobile-win32", "mk3", "");
  EXPECT_EQ(ST.getDeviceChipID(), 0u);
  EXPECT_EQ(ST.getWaveGranule(1), 32u);
  EXPECT_EQ(ST.getMaxWavesForRegs(4, 1), 2048u / (4 * 32));
  // With chip 0 there is no wave limit to fall back on, and zero registers give 0.
  EXPECT_EQ(ST.getMaxWavesForRegs(0, 1), 0u);
  EXPECT_FALSE(ST.isModelSetA());
  EXPECT_EQ(ST.getRequiredWaveMode(7, 25, 0, false, false), 1u);
  // A 257-invocation workgroup is register-limited below Mk4.
  EXPECT_TRUE(ST.isWorkgroupRegLimited(257));
  EXPECT_FALSE(ST.isWorkgroupRegLimited(256));
  EXPECT_TRUE(ST.needsCrossFiberCheck(7, 0));
  EXPECT_FALSE(ST.needsCrossFiberCheck(15, 1));
  // The same subtarget gets a new chip, and the next answers must follow it rather than keep those
  // of chip 0.
  ST.setDeviceChipID(makeChipID(ChipModel::Mk3m, 0));
  EXPECT_EQ(ST.getBankReadLimit(), std::make_pair(2u, 1u));
  ST.setDeviceChipID(makeChipID(ChipModel::Mk3l, 0));
  EXPECT_EQ(ST.getBankReadLimit(), std::make_pair(1u, 1u));
  EXPECT_EQ(ST.getMaxWavesForRegs(16, 1), 8u); // min(16, 64 / 16 * 2)
  EXPECT_TRUE(ST.isWorkgroupRegLimited(257));
  ST.setCrossFiberExempt(true);
  EXPECT_FALSE(ST.needsCrossFiberCheck(7, 0));

  VGPUSubtarget Mk2("mk2av1-mobile-win32", "mk2", "");
  Mk2.setDeviceChipID(makeChipID(ChipModel::Mk2c, 0));
  EXPECT_EQ(Mk2.getRegFileSize(), 4096u);
  // Although a chip is set, this generation still divides the register file by registers times
  // wave size: 4096 / 256 = 16.
  EXPECT_EQ(Mk2.getMaxWavesForRegs(8, 1), 4096u / (8 * 32));
  EXPECT_EQ(Mk2.getMaxWavesForRegs(0, 1), 0u);
  EXPECT_TRUE(Mk2.isWorkgroupRegLimited(257));
  VGPUSubtarget Mk1("mk1bv1-mobile-win32", "pelix", "");
  // A single wave here is 16 wide, half the 32 of the mk3 subtarget above, so the double wave
  // reaches 32.
  EXPECT_EQ(Mk1.getWaveGranule(1), 16u);
  EXPECT_EQ(Mk1.getWaveGranule(VGPUSubtarget::DoubleWave), 32u);
  EXPECT_EQ(Mk1.getRegFileSize(), 2048u);
}

TEST(VGPUSubtarget, ChipSizesFromTheChipTable) {
  VGPUChipSizes S = VGPUSubtarget::getChipSizes(makeChipID(ChipModel::Mk3n, 0));
  EXPECT_EQ(S.RegFileSize, 6144u);
  EXPECT_EQ(S.PoolRegs, 96u);
  EXPECT_EQ(S.ClusterFactor, 2u);
  EXPECT_EQ(S.WaveModeRegLimit, 48u);
  // Models without a row take their generation's figures.
  S = VGPUSubtarget::getChipSizes(makeChipID(ChipModel::Mk1c, 0));
  EXPECT_EQ(S.RegFileSize, 1024u);
  EXPECT_EQ(S.WaveModeRegLimit, 24u);
  S = VGPUSubtarget::getChipSizes(0x08000000);
  EXPECT_EQ(S.RegFileSize, 2048u);
  EXPECT_EQ(S.PoolRegs, 48u);
}

} // namespace
