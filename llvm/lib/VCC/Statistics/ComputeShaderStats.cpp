//===- ComputeShaderStats.cpp - Statistics of a compiled object -----------===//
//
// Reads a GPU object through the metadata context: the register footprint
// and wave configuration of the shader-information section, every
// instruction of the shader code with loop weights, the constant, stage and
// fragment-input sections, and for Mk3 and Mk4 a cycle and throughput
// estimate. The caller's record is written only on success.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/VCC/Statistics/StatsInternal.h"

#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/ADT/bit.h"

#include <algorithm>

using namespace vcc;
using namespace vcc::stats;
using statsdetail::word;

// Fills the footprint and wave fields from one shader-information element. Add chooses between
// summing into the record and overwriting it, but the early-preamble mark, wave size, wave mode
// and fiber count are overwritten either way, since a sum of them would have no meaning.
void statsdetail::addShaderInfo(StaticOBJStats &S, const uint8_t *E,
                                bool Add) {
  auto Put = [&](Resource R, uint32_t V) {
    if (Add)
      S.add(resourceField(R), V);
    else
      S.set(resourceField(R), V);
  };
  uint32_t Full = word(E, 3), Half = word(E, 4), Flags = word(E, 8);
  bool Single = Flags & 0x100;
  // With a single pool two half registers share the space of one full register, so the larger
  // demand decides; with separate pools the demands add up. Full 5 and Half 7 give max(4, 5) = 5
  // in a single pool and 5 + 4 = 9 otherwise.
  uint32_t Unified = Single ? std::max((Half + 1) / 2, Full)
                            : Full + (Half + 1) / 2;
  Put(RFullRegisters, Full);
  Put(RHalfRegisters, Half);
  Put(RUGPRRegisters, word(E, 12));
  Put(RSGPRRegisters, word(E, 13));
  Put(RScratchSpace, word(E, 2));
  Put(RSingleGPRPool, Single ? 1 : 0);
  Put(RUnifiedRegs, Unified);
  // Each unified register costs 16 on top of the scratch word: scratch 32 with 9 unified registers
  // gives 176.
  Put(RTotalFootprint, word(E, 2) + 16 * Unified);
  // Word 15 is the wave count the footprint allows; word 16 the wave word:
  // the register-file mode above the wave granule.
  uint32_t Waves = word(E, 15);
  Put(RMaxWaves, Waves);
  // The value 2 must be in place before the instruction walk: flowCategory stores 1 at a shps only
  // while this field is still 0, so a 2 set here survives.
  if (Flags & 0x8000)
    S.set(resourceField(REarlyPreamble), 2);
  // A word of 0x00020040 splits into size 64 and mode 2; with 8 waves the fiber count is 64 * 2 *
  // 8 = 1024.
  uint32_t Sizes = word(E, 16) & 0xFFFF, Mode = word(E, 16) >> 16;
  S.set(resourceField(RWaveSizes), Sizes);
  S.set(resourceField(RWaveSizeMode), Mode);
  S.set(resourceField(RFiberCount), Sizes * Mode * Waves);
}

// Start and size are each rounded up to units of four. The register count keeps the furthest end
// over all ranges, while the sizes are summed. Word 0 = 10 and word 6 = 6 give size 2 and end 3 +
// 2 = 5.
void statsdetail::addConstantRange(StaticOBJStats &S, const uint8_t *E) {
  uint32_t Size = (word(E, 6) + 3) / 4;
  uint32_t Regs = (word(E, 0) + 3) / 4 + Size;
  uint32_t F = resourceField(RConstRegisters);
  S.set(F, std::max(S.get(F), Regs));
  S.add(resourceField(word(E, 3) > 17 ? RCompilerDefs : RConstBuffers), Size);
}

void statsdetail::addConstantBuffer(StaticOBJStats &S, const uint8_t *E) {
  // Counts the clear bits among the low 20: a mask of 0xFFFF0 has 16 set bits and adds 4.
  uint32_t Clear = 20 - uint32_t(llvm::popcount(word(E, 0) & 0xFFFFF));
  S.add(resourceField(RCBsNeedingOOB), Clear);
  S.add(resourceField(RCBsRegsUsable), word(E, 1));
}

// Overwrites rather than adds, so with several elements the last one decides.
void statsdetail::addStageInfo(StaticOBJStats &S, const uint8_t *E) {
  S.set(resourceField(RPrimitiveSize), word(E, 36));
}

// Books one initial fetch element. Kinds 1 to 5 go to the main texture counters but not to the
// weighted ones, which is why computeEstimate adds TInittex back in. Kind 0 counts barycentric
// inputs, and any other kind reaches only the constant check at the end.
void statsdetail::addInitialFetch(StaticOBJStats &S, const uint8_t *E) {
  uint32_t Kind = word(E, 6);
  if (Kind >= 1 && Kind <= 5) {
    S.add(texDetailField(TInittex), 1);
    S.add(TexRptMain, 1);
    S.add(TexInstMain, 1);
  } else if (Kind == 0) {
    // The repeat side grows by the number of set bits in the low two, 0 to 2, while the
    // instruction side grows by one even when neither is set.
    S.add(kindRptField(KInitialBary),
          uint32_t(llvm::popcount(word(E, 4) & 3)));
    S.add(kindInstField(KInitialBary), 1);
  }
  if (word(E, 7) != 0)
    S.add(texDetailField(TItexConst), 1);
}

namespace {

// Units, ALU width, memory width and core factor of a generation and model.
struct EstimateConfig {
  uint32_t Units, ALUWidth, MemWidth, CoreFactor;
};

// Generation 2 has one configuration and skips the chip lookup. A chip that is not found, or whose
// model has no case here, gets the general configuration at the end.
EstimateConfig estimateConfig(uint32_t Gen, uint32_t ChipId) {
  if (Gen == 2)
    return {2, 64, 8, 4};
  const vgpu::ChipModelInfo *M = vgpu::findChipModel(ChipId);
  if (M) {
    switch (M->Model) {
    case vgpu::ChipModel::Mk4b:
      return {2, 64, 8, 1};
    case vgpu::ChipModel::Mk4l:
      return {3, 384, 48, 2};
    case vgpu::ChipModel::Mk4m:
      return {2, 256, 32, 3};
    case vgpu::ChipModel::Mk4o:
      return {3, 384, 48, 4};
    default:
      break;
    }
  }
  return {2, 256, 32, 2};
}

// Rounds up, so ceilDiv(5, 2) is 3; a zero divisor yields 0 instead of trapping.
uint32_t ceilDiv(uint32_t X, uint32_t Y) { return Y ? (X + Y - 1) / Y : 0; }

uint32_t clampToU32(double V) {
  // Written as a negated comparison so that NaN also ends up as 0. Both range checks must precede
  // the cast, because converting an out-of-range double to an integer is undefined.
  if (!(V > 0))
    return 0;
  if (V >= 4294967295.0)
    return 0xFFFFFFFFu;
  return uint32_t(V);
}

// Turns the weighted counters into cycle figures. It reads the wave fields of addShaderInfo, the
// weighted counts of the instruction walk and the initial fetch count, so it has to run after all
// of them.
void computeEstimate(StaticOBJStats &S, uint32_t Gen, uint32_t ChipId) {
  EstimateConfig C = estimateConfig(Gen, ChipId);
  uint32_t F = S.get(resourceField(RWaveSizes)) *
               S.get(resourceField(RWaveSizeMode));
  uint32_t W = S.get(resourceField(RMaxWaves));
  // Lanes are per unit: width 256 over 2 units gives 128 ALU lanes, and memory width 32 gives 16
  // EFU lanes. Half-precision work gets twice the lanes, so 256 fibers take two passes for a full
  // operation and one for a half operation.
  uint32_t ALULanes = C.ALUWidth / C.Units, EFULanes = C.MemWidth / C.Units;
  auto Wtd = [&](Kind K) { return S.get(KindRptWeighted + K); };

  uint32_t NoTexMem = S.get(TexRptMain) == 0 && S.get(MemRptMain) == 0;
  uint32_t WavesPerUnit = ceilDiv(W, C.Units);
  uint32_t ALU = WavesPerUnit *
                 ((Wtd(KALUs) + Wtd(KMOVs)) * ceilDiv(F, ALULanes) +
                  (Wtd(KHalfALUs) + Wtd(KHalfMOVs)) * ceilDiv(F, 2 * ALULanes));
  uint32_t EFU = WavesPerUnit * (Wtd(KEFUs) * ceilDiv(F, EFULanes) +
                                 Wtd(KHalfEFUs) * ceilDiv(F, 2 * EFULanes));
  // The shift divides by 32 after the multiplication, so the remainder is dropped once: 3 weighted
  // fetches plus 1 initial fetch at 128 fibers give 4 * 128 / 32 = 16.
  uint32_t Tex =
      ((S.get(TexRptWeighted) + S.get(texDetailField(TInittex))) * F) >> 5;
  uint32_t Mem = S.get(MemRptWeighted) * F / C.MemWidth;
  uint32_t Sync = S.get(FlowWeighted + flowSideIndex(FLongSync)) *
                  S.get(FieldLongSyncCost);
  // The largest of the five figures stands for the whole shader; they are not summed.
  uint32_t M = std::max({ALU, EFU, Tex, Mem, Sync});

  S.set(estimateField(ENoTextureOrMemory), NoTexMem);
  S.set(estimateField(EALUCycles), ALU);
  S.set(estimateField(EEFUCycles), EFU);
  S.set(estimateField(ETextureCycles), Tex);
  S.set(estimateField(EMemoryCycles), Mem);
  S.set(estimateField(ESyncCycles), Sync);
  // Without a wave count there is nothing to divide by: the per-wave and
  // throughput figures stay zero.
  if (W == 0)
    return;
  // Rounds up in 64 bits, so a large M cannot wrap the sum. M = 80 with 16 waves gives 5 cycles
  // per wave.
  uint32_t PerWave = uint32_t((uint64_t(M) + W - 1) / W);
  S.set(estimateField(ECyclesPerWave), PerWave);
  uint32_t Fiber;
  // When M is 0 the right side is W - 1, so the test holds and the wave count itself becomes the
  // throughput.
  if (W > M + W - 1)
    Fiber = W;
  else if (PerWave == 0)
    Fiber = 0;
  else
    Fiber = clampToU32(double(F) * 1000000.0 / double(PerWave));
  S.set(estimateField(EFiberThroughput), Fiber);
  // A zero fiber throughput is reported as the largest 32-bit value. Otherwise the core factor
  // scales it: 128 fibers at 5 cycles give 25600000, and a factor of 2 makes that 51200000.
  S.set(estimateField(EGPUThroughput),
        Fiber ? Fiber * C.CoreFactor : 0xFFFFFFFFu);
}

// The words each element must hold for the fields read.
bool elementsHold(const ShaderObjectSectionEntry &E, uint32_t Words) {
  // A count of 0 passes whatever the element size. Any other count needs four bytes per word, so
  // asking for 37 words means at least 148 bytes.
  return E.count == 0 || E.elementSize >= 4 * Words;
}

} // namespace

// Looks up the sections, checks their element sizes, then fills a local record in a fixed order:
// shader information, instructions, the remaining sections, the estimate. Bit 0 of a lookup result
// ends the run at once; other result bits are gathered and returned along with a filled record.
uint32_t vcc::computeShaderStats(MetadataContext &Ctx, StaticOBJStats &Out) {
  const ShaderObjectHeader *H = Ctx.getObjectHeader();
  if (!H) {
    Ctx.report("Unable to read object header, compilation failed?\n");
    return MetadataInvalidInput;
  }
  const uint8_t *Info = nullptr, *Consts = nullptr, *Code = nullptr,
                *Inputs = nullptr, *CBs = nullptr, *Stage = nullptr;
  ShaderObjectSectionEntry ConstsE, CodeE, InputsE, CBsE, StageE, InfoE;
  uint32_t Result = 0;
  struct Lookup {
    uint32_t Type;
    const uint8_t **Data;
    ShaderObjectSectionEntry *Entry;
  } Lookups[] = {{SECT_SHADER_INFO, &Info, nullptr},
                 {SECT_CONST_BUF_TAB, &Consts, &ConstsE},
                 {SECT_SHADER_CODE, &Code, &CodeE},
                 {SECT_INPUT_SYM_TAB, &Inputs, &InputsE},
                 {SECT_CB_USAGE, &CBs, &CBsE},
                 {SECT_STAGE_INFO, &Stage, &StageE}};
  for (const Lookup &L : Lookups) {
    Result |= Ctx.findSection(L.Type, L.Data, L.Entry);
    if (Result & 1)
      return Result;
  }
  // The single shader-information element, for its size.
  Ctx.findSection(SECT_SHADER_INFO, &Info, &InfoE);
  // Only this shader type has its inputs and initial fetches read, so only here are their element
  // sizes checked and the fetch table looked up.
  bool Pixel = H->shaderType == 1;
  const uint8_t *Fetches = nullptr;
  ShaderObjectSectionEntry FetchesE;
  if (Pixel) {
    Result |= Ctx.findSection(SECT_INIT_TEX_LOAD_TAB, &Fetches, &FetchesE);
    if (Result & 1)
      return Result;
  }
  // Elements too short for the words read are not trusted.
  if (!elementsHold(InfoE, 16) || !elementsHold(ConstsE, 7) ||
      !elementsHold(CodeE, 2) || !elementsHold(CBsE, 2) ||
      !elementsHold(StageE, 37) || (Pixel && !elementsHold(InputsE, 35)) ||
      (Pixel && !elementsHold(FetchesE, 8))) {
    Ctx.report("Inconsistent object data found.\n");
    return Result | MetadataMajorMismatch;
  }

  StaticOBJStats S;
  // Must precede the walk, because the instruction decoders read FieldGeneration to choose bit
  // positions and opcode meanings.
  S.set(FieldGeneration, H->generationCode);
  S.set(FieldObjectCount, 1);
  statsdetail::addShaderInfo(S, Info, /*Add=*/false);

  // Two words per instruction, low then high, copied to one array because loop detection needs the
  // whole code at once. The vector starts zeroed, so words after a null element stay 0.
  std::vector<uint32_t> Words(2 * size_t(CodeE.count));
  for (uint32_t I = 0; I != CodeE.count; ++I) {
    const uint8_t *E = MetadataContext::getSectionElement(Code, CodeE, I);
    if (!E)
      break;
    Words[2 * I] = word(E, 0);
    Words[2 * I + 1] = word(E, 1);
  }
  StatsLoopState Loops;
  // Loops are found for the whole code first; the walk below then opens and closes them as the
  // index rises one by one.
  detectShaderLoops(Loops, Words.data(), CodeE.count);
  for (uint32_t I = 0; I != CodeE.count; ++I)
    accumulateInstructionStats(SECT_SHADER_CODE, &Words[2 * I], S, &Loops,
                               int32_t(I));

  for (uint32_t I = 0; I != ConstsE.count; ++I)
    if (const uint8_t *E = MetadataContext::getSectionElement(Consts, ConstsE, I))
      statsdetail::addConstantRange(S, E);
  for (uint32_t I = 0; I != CBsE.count; ++I)
    if (const uint8_t *E = MetadataContext::getSectionElement(CBs, CBsE, I))
      statsdetail::addConstantBuffer(S, E);
  for (uint32_t I = 0; I != StageE.count; ++I)
    if (const uint8_t *E = MetadataContext::getSectionElement(Stage, StageE, I))
      statsdetail::addStageInfo(S, E);

  if (Pixel) {
    uint32_t VPC = 0;
    for (uint32_t I = 0; I != InputsE.count; ++I) {
      const uint8_t *E = MetadataContext::getSectionElement(Inputs, InputsE, I);
      if (!E || word(E, 22) != 7)
        continue;
      uint32_t W20 = word(E, 20), W21 = word(E, 21), W34 = word(E, 34);
      // Bit 28 of word 21 selects an explicit 8-bit location. Otherwise the location is four times
      // the low 20 bits of word 20, plus a two-bit component: 3 and 2 give 14.
      uint32_t Loc = (W21 & (1u << 28)) ? (W21 >> 12) & 255
                                        : ((W20 & 0xFFFFF) * 4) | ((W21 >> 26) & 3);
      // The span grows with the position of the highest set bit, not with the number of set bits:
      // 0b1000 and 0b1111 both give 8 + 4 = 12. With location 14 the candidate is 26, and the
      // largest candidate is kept.
      uint32_t Span = W34 == 0 ? 8 : 8 + (32 - llvm::countl_zero(W34));
      VPC = std::max(VPC, Span + Loc);
    }
    S.set(resourceField(RVPCIndices), VPC);
    // Running after the walk keeps these fetches out of TBefkill, which flowCategory copies from
    // the main texture counter.
    for (uint32_t I = 0; I != FetchesE.count; ++I)
      if (const uint8_t *E =
              MetadataContext::getSectionElement(Fetches, FetchesE, I))
        statsdetail::addInitialFetch(S, E);
  }

  // Other generations get no estimate, so their estimate fields keep the values the record started
  // with.
  if (H->generationCode == 2 || H->generationCode == 3)
    computeEstimate(S, H->generationCode, H->chipId);
  Out = S;
  return Result;
}
