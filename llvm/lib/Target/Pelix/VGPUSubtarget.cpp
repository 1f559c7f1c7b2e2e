//===- VGPUSubtarget.cpp - The GPU subtarget ------------------------------===//

#include "VGPUSubtarget.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/Support/MathExtras.h"

using namespace llvm;

#define GET_SUBTARGETINFO_MC_DESC
#include "VGPUGenSubtargetInfo.inc"

#define GET_SUBTARGETINFO_TARGET_DESC
#define GET_SUBTARGETINFO_CTOR
#include "VGPUGenSubtargetInfo.inc"

namespace {

// Answers what the backend asks about the chip from three sources: the parsed features, the
// triple's chip and a device chip stored later. Construction parses the features, packs them into
// one word and takes the workaround words from the triple's chip; setDeviceChipID later replaces
// those words with the device chip's. Size queries go through getChipSizes, which prefers a
// model's row and falls back to figures by generation, and the wave queries build on it and on
// getWaveGranule. While no device chip is stored, its generation reads as 0 and the fallback
// figures apply.
struct SizesRow {
  vgpu::ChipModel Model;
  VGPUChipSizes Sizes;
};

// Each row follows the field order of VGPUChipSizes, so the macro's arguments and the struct must
// change together.
const SizesRow SizeRows[] = {
#define VGPU_CHIP_SIZES(Enum, RF, RC, P, F, M, L)                              \
  {vgpu::ChipModel::Enum, {RF, RC, P, F, M, L}},
#include "llvm/VGPU/VGPUChipModels.def"
};

} // namespace

VGPUSubtarget::VGPUSubtarget(StringRef TT, StringRef CPU, StringRef FS)
    : VGPUGenSubtargetInfo(vgpu::VGPUTriple(TT).getLLVMTriple(), CPU, CPU, FS),
      TargetTriple(TT) {
  if (TargetTriple.isGPUTarget())
    TripleGeneration = TargetTriple.getChipGeneration();
  ParseSubtargetFeatures(CPU, CPU, FS);
  FeatureWord = packFeatureBits(getFeatureBits());
  // The masks test features 8, 9 and 7 of the packed word; a feature list whose order shifts
  // changes what these flags read.
  DX11 = FeatureWord & 0x100;
  Share4 = FeatureWord & 0x200;
  InitialTexture = FeatureWord & 0x80;
  clearDeviceChipID();
}

void VGPUSubtarget::clearDeviceChipID() {
  DeviceChipID = 0;
  ChipFeatureFlags = 0;
  Workarounds[0] = Workarounds[1] = 0;
  if (TargetTriple.isGPUTarget())
    initChipWorkarounds(uint32_t(TargetTriple.getChipID()));
}

// Each feature index becomes a bit position, so the word has room for 64 features.
uint64_t VGPUSubtarget::packFeatureBits(const FeatureBitset &Bits) {
  uint64_t Word = 0;
  for (unsigned I = 0; I != VGPU::NumSubtargetFeatures; ++I)
    if (Bits[I])
      Word |= uint64_t(1) << I;
  return Word;
}

// Recomputes both workaround words, so values put in with setWorkaroundWord or taken from the
// triple's chip are lost; set single words after this call.
void VGPUSubtarget::setDeviceChipID(uint32_t ChipID) {
  DeviceChipID = ChipID;
  ChipFeatureFlags = 0;
  vgpu::addChipCapabilityBits(&ChipFeatureFlags, ChipID);
  initChipWorkarounds(ChipID);
}

// By generation: the bits every chip of it has. Bits of single models are
// set by whoever knows the model.
void VGPUSubtarget::initChipWorkarounds(uint32_t ChipID) {
  Workarounds[0] = Workarounds[1] = 0;
  // The top byte of a chip id is its generation. Generations without a case keep both words at
  // zero.
  switch (ChipID >> 24) {
  case 3:
    Workarounds[0] |= NopBetweenLoadAndFlow;
    break;
  case 6:
    Workarounds[0] |= SerializeTexture;
    break;
  default:
    break;
  }
}

bool VGPUSubtarget::is64Bit() const {
  return TargetTriple.getArch() == vgpu::VGPUTriple::vgpu_64;
}

VGPUChipSizes VGPUSubtarget::getChipSizes(uint32_t ChipID) {
  unsigned Gen = ChipID >> 24;
  // Generations outside 3 to 7, including the 0 of an unset device id, get one fixed set of
  // figures without a model lookup.
  if (Gen < 3)
    return {2048, 96, 48, 1, 16, 24};
  if (Gen > 7)
    return {2048, 96, 48, 1, 16, 24};
  if (const vgpu::ChipModelInfo *Info = vgpu::findChipModel(ChipID))
    for (const SizesRow &R : SizeRows)
      if (R.Model == Info->Model)
        return R.Sizes;
  // A chip with no row of its own gets figures by generation: for generation 5 that is 2048, 96,
  // 64, 1, 16 and 32.
  VGPUChipSizes S;
  S.RegFileSize = Gen == 3 ? 1024 : Gen == 6 ? 12288 : 2048;
  S.RegComponents = Gen < 6 ? 96 : 128;
  S.PoolRegs = 64;
  S.ClusterFactor = 1;
  S.WaveLimit = 16;
  S.WaveModeRegLimit = Gen <= 4 ? 24 : 32;
  return S;
}

unsigned VGPUSubtarget::getRegFileSize() const {
  if (isMk1())
    return getChipSizes(TargetTriple.getChipID()).RegFileSize;
  return getChipSizes(DeviceChipID).RegFileSize;
}

// Triple and device chip may differ in generation; the tests run from the oldest upwards, so the
// older rule wins. With triple generation 6 and device generation 4, a double wave gives 32 * 2 =
// 64.
unsigned VGPUSubtarget::getWaveGranule(unsigned Kind) const {
  unsigned Mult = Kind == DoubleWave ? 2 : 1;
  unsigned TGen = getTripleGeneration(), DGen = getDeviceGeneration();
  auto either = [&](unsigned G) { return TGen == G || DGen == G; };
  auto tripleMultiplier = [&]() -> unsigned {
    const vgpu::VGPUTargetFeatures &F = TargetTriple.getGPUFeatures();
    // Without a feature table, or with a value of zero or less, the multiplier is 1, so the
    // granule cannot become zero and is fit to divide by.
    if (!F.hasTable())
      return 1;
    int32_t W = F.getValue(15);
    return W > 0 ? unsigned(W) : 1;
  };
  const vgpu::ChipModelInfo *TM = vgpu::findChipModel(TargetTriple.getChipID());
  // Must precede the generation 3 rule, which would give this model 8 instead of 16.
  if (TGen == 3 && TM && TM->Model == vgpu::ChipModel::Mk1b)
    return 16 * Mult;
  if (either(3))
    return 8 * Mult;
  if (either(4) || either(5))
    return 32 * Mult;
  if (either(6))
    return 32 * tripleMultiplier() * Mult;
  if (either(7)) {
    const vgpu::ChipModelInfo *DM = vgpu::findChipModel(DeviceChipID);
    if (DM && DM->Model == vgpu::ChipModel::Mk5a)
      return 16 * Mult;
    return 32 * tripleMultiplier() * Mult;
  }
  return 32 * Mult;
}

unsigned VGPUSubtarget::getRegFileComponents() const {
  if (getTripleGeneration() < 6)
    return 96;
  return getChipSizes(DeviceChipID).RegComponents;
}

unsigned VGPUSubtarget::getMaxWavesForRegs(unsigned Regs, unsigned Kind) const {
  VGPUChipSizes S = getChipSizes(DeviceChipID);
  // Zero registers means zero waves here but the full wave limit on generation 5 and up, so
  // callers cannot treat the two alike.
  if (getDeviceGeneration() < 5) {
    if (Regs == 0)
      return 0;
    return getRegFileSize() / (Regs * getWaveGranule(Kind));
  }
  if (Regs == 0)
    return S.WaveLimit;
  unsigned K = Kind == DoubleWave ? 2 : 1;
  // The division rounds down before the cluster factor multiplies: a pool of 64 with 10 registers
  // in double waves gives 64 / 20 = 3, then 3 * F.
  return std::min(S.WaveLimit, S.PoolRegs / (Regs * K) * S.ClusterFactor);
}

unsigned VGPUSubtarget::getMaxWavesForWorkgroup(unsigned Regs,
                                                unsigned Invocations,
                                                unsigned PerWorkgroup,
                                                bool Limit, unsigned Kind,
                                                bool Ignore) const {
  unsigned W = getMaxWavesForRegs(Regs, Kind);
  if (Invocations == 0 || !Limit || Ignore)
    return W;
  unsigned G = divideCeil(Invocations, getWaveGranule(Kind));
  unsigned M = getChipSizes(DeviceChipID).WaveLimit;
  const vgpu::VGPUTargetFeatures &F = TargetTriple.getGPUFeatures();
  // On this path the register bound W plays no part; only the wave limit and the waves the
  // workgroup needs count.
  if (!F.hasTable() || !F.hasFlag1(58 - 32))
    return std::min(M, G);
  unsigned X = M;
  if (PerWorkgroup != 0) {
    int32_t V = F.getValue(18);
    // With a value of 70, 32 per workgroup and G = 2, this is (2 + 1) * 2 = 6. A negative value
    // counts as 0, so X is at least G.
    X = (unsigned(V > 0 ? V : 0) / PerWorkgroup + 1) * G;
  }
  return std::min({M, X, W});
}

unsigned VGPUSubtarget::getRequiredWaveMode(unsigned Language, unsigned Regs,
                                            unsigned Invocations,
                                            bool CheckWorkgroup,
                                            bool CheckRegFile) const {
  if (Language != 7 && Language != 1)
    return 1;
  VGPUChipSizes S = getChipSizes(DeviceChipID);
  unsigned L = getDeviceGeneration() < 5 ? 24 : S.WaveModeRegLimit;
  if (Regs > L)
    return 1;
  if (CheckRegFile) {
    unsigned F = S.ClusterFactor, K = 2;
    if (F != 2 && F != 3) {
      F = 1;
      K = 4;
    }
    // With a cluster factor of 1, a file of 2048 and a double granule of 64, the quotient is 2048
    // / 256 = 8, so 9 registers already give mode 1.
    if (getRegFileSize() / F / (K * getWaveGranule(DoubleWave)) < Regs)
      return 1;
  }
  if (!CheckWorkgroup)
    return 0;
  // A single granule of 32 and a limit of 16 cover 512 invocations: 512 gives 0 and 513 gives 2.
  return getWaveGranule(1) * S.WaveLimit < Invocations ? 2 : 0;
}

bool VGPUSubtarget::isWorkgroupRegLimited(unsigned Invocations) const {
  if (Invocations <= 256)
    return false;
  if (getDeviceGeneration() < 6)
    return true;
  unsigned D = getWaveGranule(DoubleWave);
  unsigned F = getChipSizes(DeviceChipID).ClusterFactor;
  unsigned Waves = divideCeil(divideCeil(Invocations, D), F);
  // With a file of 12288, D = 64 and F = 2, 1000 invocations need 16 waves, 8 per cluster; 6144 /
  // 512 = 12 is just enough, so the result is false.
  return getRegFileSize() / F / (D * Waves) < 12;
}

bool VGPUSubtarget::needsCrossFiberCheck(unsigned Kind, unsigned WaveMode) const {
  // 0xFF means the triple names no chip; it must not pass for a new generation, so the check stays
  // on.
  if (getTripleGeneration() >= 6 && getTripleGeneration() != 0xFF)
    return false;
  if (CrossFiberExempt)
    return false;
  return !(Kind == 15 && WaveMode == 1);
}

namespace {
// Mk4j, Mk4m, Mk4n, Mk4p, Mk5a and Mk5b, whatever the revision.
bool isModelOfSetA(uint32_t ChipID) {
  const vgpu::ChipModelInfo *M = vgpu::findChipModel(ChipID);
  // Id 0 stands for no device chip and is refused whatever the lookup returns for it.
  if (!M || ChipID == 0)
    return false;
  using vgpu::ChipModel;
  switch (M->Model) {
  case ChipModel::Mk4j: case ChipModel::Mk4m: case ChipModel::Mk4n:
  case ChipModel::Mk4p: case ChipModel::Mk5a: case ChipModel::Mk5b:
    return true;
  default:
    return false;
  }
}
} // namespace

bool VGPUSubtarget::isModelSetA() const { return isModelOfSetA(DeviceChipID); }

// The U forms go by the model of the triple's chip.
bool VGPUSubtarget::hasULoadForms() const {
  return isModelOfSetA(TargetTriple.getChipID());
}

std::pair<unsigned, unsigned> VGPUSubtarget::getBankReadLimit() const {
  if (!isMk3())
    return {3, 3};
  const vgpu::ChipModelInfo *M = vgpu::findChipModel(DeviceChipID);
  // The triple decides whether the Mk3 rule applies, but the device chip decides the limit; with
  // no known device model it is 1.
  return {M && M->Model == vgpu::ChipModel::Mk3m ? 2u : 1u, 1u};
}

MCSubtargetInfo *llvm::createVGPUMCSubtargetInfoFor(const Triple &TT,
                                                    StringRef CPU,
                                                    StringRef FS) {
  return createVGPUMCSubtargetInfoImpl(TT, CPU, CPU, FS);
}
