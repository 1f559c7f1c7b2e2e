//===- VGPUSubtarget.h - The GPU subtarget ----------------------*- C++ -*-===//
//
// The generated features and processors of the target, and every question the
// backend asks about the chip: its generation, register file, wave sizes, how
// many waves fit, which wave mode a shader needs. Two chips are known here:
// the triple chip (from the target triple) and the device chip id that the
// target machine stores after construction (0 until then); each query reads
// the one its description names.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SUBTARGET_H
#define VGPU_SUBTARGET_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUTargetDesc.h"

#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <utility>

#define GET_SUBTARGETINFO_HEADER
#include "VGPUGenSubtargetInfo.inc"

namespace llvm {

// The register-file and wave figures of one chip model.
struct VGPUChipSizes {
  unsigned RegFileSize;
  unsigned RegComponents;
  unsigned PoolRegs;      // P
  unsigned ClusterFactor; // F
  unsigned WaveLimit;     // M
  unsigned WaveModeRegLimit; // L
};

class VGPUSubtarget : public VGPUGenSubtargetInfo {
  bool DX11 = false;
  bool Share4 = false;
  bool InitialTexture = false;
  uint64_t FeatureWord = 0;
  uint32_t NegationFoldWord = 0;
  bool SampleResultWidening = false;
  bool SingleCoordIntSample = false;
  uint32_t DeviceChipID = 0;
  vgpu::VGPUTriple TargetTriple;
  // The triple's generation, read once: the triple does not change.
  unsigned TripleGeneration = 0xFF;
  bool CrossFiberExempt = false;
  uint64_t ChipFeatureFlags = 0;
  bool SkipOverlapCheck = false;
  uint32_t Workarounds[2] = {0, 0};
  bool MadSrc2Quirk = false, ImgSadSync = false, MinProgramLength = false;
  uint32_t SubtargetFlagWord = 0;
  // The description objects of the target machine that owns this subtarget.
  const TargetInstrInfo *InstrInfo = nullptr;
  const TargetRegisterInfo *RegInfo = nullptr;
  const TargetFrameLowering *FrameLowering = nullptr;
  const TargetLowering *Lowering = nullptr;

#define GET_SUBTARGETINFO_MACRO(ATTRIBUTE, DEFAULT, GETTER) bool ATTRIBUTE = DEFAULT;
#include "VGPUGenSubtargetInfo.inc"

public:
  // Wave kinds: 2 is the double-size wave, any other the single-size wave.
  static constexpr unsigned DoubleWave = 2;

  VGPUSubtarget(StringRef TT, StringRef CPU, StringRef FS);

  void ParseSubtargetFeatures(StringRef CPU, StringRef TuneCPU, StringRef FS);

  // LLVM's passes ask the subtarget for the target machine's objects.
  void setTargetObjects(const TargetInstrInfo *TII,
                        const TargetRegisterInfo *TRI,
                        const TargetFrameLowering *TFL,
                        const TargetLowering *TLI) {
    InstrInfo = TII;
    RegInfo = TRI;
    FrameLowering = TFL;
    Lowering = TLI;
  }
  const TargetInstrInfo *getInstrInfo() const override { return InstrInfo; }
  const TargetRegisterInfo *getRegisterInfo() const override { return RegInfo; }
  const TargetFrameLowering *getFrameLowering() const override {
    return FrameLowering;
  }
  const TargetLowering *getTargetLowering() const override { return Lowering; }
  // Sunk addresses are integer arithmetic, not getelementptrs.
  bool addrSinkUsingGEPs() const override { return false; }

#define GET_SUBTARGETINFO_MACRO(ATTRIBUTE, DEFAULT, GETTER)                    \
  bool GETTER() const { return ATTRIBUTE; }
#include "VGPUGenSubtargetInfo.inc"

  // The feature word: bit i is feature i of the alphabetical list.
  uint64_t getFeatureWord() const { return FeatureWord; }
  // The same packing for any processor and feature string.
  static uint64_t packFeatureBits(const FeatureBitset &Bits);
  bool isDX11() const { return DX11; }
  bool isShare4Mode() const { return Share4; }
  bool supportsInitialTexture() const { return InitialTexture; }

  // Bits 19 and 24 of the selector's negation-fold word: the gt-form select
  // intrinsics then fold no negation of their condition. Clear by default;
  // nothing sets the word yet.
  // Sampled 16-bit integer results written through full registers and
  // narrowed; clear unless set.
  bool hasSampleResultWidening() const { return SampleResultWidening; }
  void setSampleResultWidening(bool V) { SampleResultWidening = V; }
  // Integer samples that read one coordinate of a one-dimensional texture;
  // clear unless set.
  bool hasSingleCoordIntSample() const { return SingleCoordIntSample; }
  void setSingleCoordIntSample(bool V) { SingleCoordIntSample = V; }
  uint32_t getNegationFoldWord() const { return NegationFoldWord; }
  void setNegationFoldWord(uint32_t W) { NegationFoldWord = W; }
  bool foldsNoGtNegation() const {
    return (NegationFoldWord >> 19 & 1) || (NegationFoldWord >> 24 & 1);
  }

  uint32_t getDeviceChipID() const { return DeviceChipID; }
  // Stores the device chip and fills the chip feature flags from it.
  void setDeviceChipID(uint32_t ChipID);
  // Back to no device chip, as built: no chip flags, the triple chip's
  // workarounds.
  void clearDeviceChipID();
  uint64_t getChipFeatureFlags() const { return ChipFeatureFlags; }
  bool getCrossFiberExempt() const { return CrossFiberExempt; }
  // Set: the def-use overlap check of instruction groups is skipped.
  bool getSkipOverlapCheck() const { return SkipOverlapCheck; }
  void setSkipOverlapCheck(bool V) { SkipOverlapCheck = V; }
  void setCrossFiberExempt(bool V) { CrossFiberExempt = V; }

  // Chip workaround words (two words of per-chip bits) and the hazard
  // model's chip rules; filled from the chip identifier.
  enum Workaround0 : uint32_t {
    NopBetweenLoadAndFlow = 1u << 0,
    AddrRegOrderCheck = 1u << 1,
    DuplicateConstStore = 1u << 22,
    SerializeTexture = 1u << 28,
    HalfRepeatRestriction = 1u << 30,
    EntryAddrRegInit = 1u << 31,
  };
  enum Workaround1 : uint32_t {
    NopAfterPredicateEnd = 1u << 0,
    SerializeGenericLoad = 1u << 2,
    WholeCacheOps = 1u << 5,
  };
  void initChipWorkarounds(uint32_t ChipID);
  uint32_t getWorkaroundWord(unsigned W) const { return Workarounds[W & 1]; }
  void setWorkaroundWord(unsigned W, uint32_t V) { Workarounds[W & 1] = V; }
  bool hasMadSrc2Quirk() const { return MadSrc2Quirk; }
  bool needsImgSadSync() const { return ImgSadSync; }
  bool needsMinProgramLength() const { return MinProgramLength; }
  void setHazardRules(bool MadQuirk, bool ImgSad, bool MinLength) {
    MadSrc2Quirk = MadQuirk;
    ImgSadSync = ImgSad;
    MinProgramLength = MinLength;
  }
  const vgpu::VGPUTriple &getVGPUTriple() const { return TargetTriple; }

  bool is64Bit() const;
  // Generation number of the triple chip (3 Mk1 ... 7 Mk5), 0xFF without one.
  unsigned getTripleGeneration() const { return TripleGeneration; }
  unsigned getDeviceGeneration() const { return DeviceChipID >> 24; }
  bool isMk1() const { return getTripleGeneration() == 3; }
  bool isMk2() const { return getTripleGeneration() == 4; }
  bool isMk3() const { return getTripleGeneration() == 5; }
  bool isMk4() const { return getTripleGeneration() == 6; }
  bool isMk5() const { return getTripleGeneration() == 7; }
  // The chip models with the U forms of the buffer loads and atomics.
  bool hasULoadForms() const;
  // Whether stores to global memory ask for a device fence after them (the
  // post-store fence flags); no chip of the feature tables sets them.
  bool hasPostStoreFence() const { return false; }
  // The subtarget flag word; bit 0x4000 (KillNopHazard): a NOP goes between
  // KILL or KILLFIBER and an ALU instruction of the hazard query. No chip
  // table sets it; clear unless set.
  static constexpr uint32_t KillNopHazardBit = 0x4000;
  uint32_t getSubtargetFlagWord() const { return SubtargetFlagWord; }
  void setSubtargetFlagWord(uint32_t W) { SubtargetFlagWord = W; }
  bool hasKillNopHazard() const { return SubtargetFlagWord & KillNopHazardBit; }

  // The figures of a chip id: its model's row, else its generation's.
  static VGPUChipSizes getChipSizes(uint32_t ChipID);

  unsigned getRegFileSize() const;
  unsigned getWaveGranule(unsigned Kind) const;
  unsigned getRegFileComponents() const;
  unsigned getMaxRegComponents() const { return 192; }
  unsigned getMaxWavesForRegs(unsigned Regs, unsigned Kind) const;
  unsigned getMaxWavesForWorkgroup(unsigned Regs, unsigned Invocations,
                                   unsigned PerWorkgroup, bool Limit,
                                   unsigned Kind, bool Ignore) const;
  unsigned getRequiredWaveMode(unsigned Language, unsigned Regs,
                               unsigned Invocations, bool CheckWorkgroup,
                               bool CheckRegFile) const;
  bool isWorkgroupRegLimited(unsigned Invocations) const;
  bool needsCrossFiberCheck(unsigned Kind, unsigned WaveMode) const;
  bool isModelSetA() const;
  // {limit, second word}: 3 off Mk3; on Mk3 2 for Mk3m and 1 for the others.
  std::pair<unsigned, unsigned> getBankReadLimit() const;
};

} // namespace llvm

#endif // VGPU_SUBTARGET_H
