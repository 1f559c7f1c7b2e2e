//===- StaticOBJStatsFields.h - Field indices of the statistics -*- C++ -*-===//
//
// The 727 32-bit fields of a statistics record by name. Counters come in
// blocks (main, preamble, weighted; repeat and instruction counts); each
// block's base and the index of an item within it are named here, and the
// report, the CSV writer and the metadata fillers use nothing else.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_STATISTICS_STATICOBJSTATSFIELDS_H
#define VGLC_VCC_STATISTICS_STATICOBJSTATSFIELDS_H

#include <cstdint>

namespace vcc {
namespace stats {

// The 23 kinds, index within each block of 23.
enum Kind : uint32_t {
  KAllInstructions = 0,
  KALUs,
  KHalfALUs,
  KTotalNOPs,
  KNOPs,
  KPostNOPs,
  KEFUs,
  KHalfEFUs,
  KMOVClass,
  KMOVs,
  KFPConverts,
  KHalfMOVs,
  KMOVMsk,
  KCMP,
  KMIN,
  KMAX,
  KRND,
  KFLOOR,
  KCEIL,
  KSEL,
  KFlatShading,
  KBaryInputs,
  KInitialBary,
  NumKinds
};

// Texture details in main order (48); the preamble and weighted blocks
// leave befkill out.
enum TexDetail : uint32_t {
  TImm = 0, TImmA, TDyn, TDynA, TRck, TLclamp, TArray, TOffset, TProj,
  TShadow, T3d, TRpos, TRinfo, TDsx, TDsxpp, TDsy, TDsypp, TGather, TGatherR,
  TGatherG, TGatherB, TGatherA, TGquad, TGpixel, TMsaa, TLod, TBias, TBefkill,
  TIsam, TFsam, TConv, TMsconv, TConvPP, TGetbuf, TGetlod, TGetsize, TGetpos,
  TGetinfo, TTcinv, TImg, THof, TPcmn, TSad, TSsd, TRbi, TTpshfl, TInittex,
  TItexConst, NumTexDetails
};

// Load/store operations (43); the preamble and weighted blocks hold the
// first 38, the last five have weighted fields of their own.
enum MemOp : uint32_t {
  MLdc = 0, MLdck, MLdgb, MLdib, MLdp, MLdg, MLdgk, MLdl, MLdlw, MLdlv,
  MLdgen, MAtomicg, MAtomicl, MG2l, ML2g, MStc, MStp, MStg, MStl, MStlw, MSti,
  MStib, MStgb, MStgen, MLdca, MLdgba, MShfl, MShflsame, MLdiba, MLdga,
  MStiba, MStgba, MAtomicga, MStga, MAddrcalc, MBindlessi, MBindlessu,
  MBindlessd, MGetwid, MGetspid, MPipr, MPipc, MEmit, NumMemOps
};
constexpr uint32_t NumMemOpsWithPreamble = 38;

// Load/store sizes (28).
enum MemSize : uint32_t {
  SLdc = 0, SLdgb, SLdib, SLdp, SLdg, SLdgk, SLdl, SLdlw, SLdlv, SLdgen, SStp,
  SStg, SStl, SStlw, SSti, SStib, SStgb, SStgen, SLdca, SLdgba, SLdiba, SLdga,
  SStc, SStiba, SStgba, SStga, SLdAll, SStAll, NumMemSizes
};

// Flow and sync counters (25), main order.
enum Flow : uint32_t {
  FEIPosition = 0, FFlow, FPredT, FPredE, FPredF, FBraa, FBrao, FBrac, FSync,
  FBarriers, FFences, FSleeps, FDataCleans, FDataFlushes, FDataInvalidate,
  FInstInvalidate, FNonPreemptStart, FNonPreemptEnd, FSaveCallstack,
  FStoreCallstack, FShortSync, FLongSync, FLoopBackedges, FSYBeforeEI,
  FSYInLockRegion, NumFlow
};

// Resources (20), filled from the object.
enum Resource : uint32_t {
  RConstRegisters = 0, RConstBuffers, RCompilerDefs, RCBsNeedingOOB,
  RCBsRegsUsable, RFullRegisters, RHalfRegisters, RUGPRRegisters,
  RSGPRRegisters, RUnifiedRegs, RScratchSpace, RTotalFootprint,
  RSingleGPRPool, RVPCIndices, RPrimitiveSize, RWaveSizes, RWaveSizeMode,
  RMaxWaves, REarlyPreamble, RFiberCount, NumResources
};

// The estimate (9).
enum Estimate : uint32_t {
  ENoTextureOrMemory = 0, EALUCycles, EEFUCycles, ETextureCycles,
  EMemoryCycles, ESyncCycles, ECyclesPerWave, EFiberThroughput,
  EGPUThroughput, NumEstimates
};

// Field indices.
enum Field : uint32_t {
  FieldLongSyncCost = 0,
  FieldGeneration = 1,
  KindRptMain = 2,
  KindRptPreamble = 25,
  KindRptWeighted = 48,
  TexRptMain = 71,
  TexRptPreamble = 72,
  TexRptWeighted = 73,
  TexDetailMain = 74,
  TexDetailPreamble = 122,
  TexDetailWeighted = 169,
  FieldBefkillWeighted = 216,
  MemRptMain = 217,
  MemRptPreamble = 218,
  MemRptWeighted = 219,
  LockRptMain = 220,
  LockRptWeighted = 221,
  // non-preempt st, non-preempt end, save callstack, store callst.
  NonPreemptWeighted = 222,
  MemOpRptMain = 226,
  MemOpRptPreamble = 269,
  MemOpRptWeighted = 307,
  MemOpRptWeightedTail = 345,
  MemSizeMain = 350,
  MemSizePreamble = 378,
  MemSizeWeighted = 406,
  FlowMain = 434,
  FieldEIPosition = 434,
  FlowPreamble = 459,
  FlowWeighted = 476,
  ResourceBase = 493,
  // Loop/backedges, SY before ei pos, SY in lock region.
  LoopSyncWeighted = 513,
  EstimateBase = 516,
  KindInstMain = 525,
  KindInstPreamble = 548,
  KindInstWeighted = 571,
  TexInstMain = 594,
  TexInstPreamble = 595,
  TexInstWeighted = 596,
  MemInstMain = 597,
  MemInstPreamble = 598,
  MemInstWeighted = 599,
  LockInstMain = 600,
  LockInstWeighted = 601,
  MemOpInstMain = 602,
  MemOpInstPreamble = 645,
  MemOpInstWeighted = 683,
  MemOpInstWeightedTail = 721,
  FieldObjectCount = 726,
  NumStatsFields = 727
};

constexpr uint32_t resourceField(Resource R) { return ResourceBase + R; }
constexpr uint32_t estimateField(Estimate E) { return EstimateBase + E; }
constexpr uint32_t flowField(Flow F) { return FlowMain + F; }
constexpr uint32_t kindInstField(Kind K) { return KindInstMain + K; }
constexpr uint32_t kindRptField(Kind K) { return KindRptMain + K; }
constexpr uint32_t texDetailField(TexDetail D) { return TexDetailMain + D; }
constexpr uint32_t memOpRptField(MemOp M) { return MemOpRptMain + M; }
constexpr uint32_t memOpInstField(MemOp M) { return MemOpInstMain + M; }
constexpr uint32_t memSizeField(MemSize S) { return MemSizeMain + S; }

// No such field (a counter without that view).
constexpr uint32_t NoField = 0xFFFFFFFFu;

// The preamble and weighted texture detail fields (NoField for befkill in
// the preamble; befkill's weighted field stands apart).
constexpr uint32_t texDetailPreambleField(TexDetail D) {
  return D == TBefkill ? NoField
                       : TexDetailPreamble + (D < TBefkill ? D : D - 1);
}
constexpr uint32_t texDetailWeightedField(TexDetail D) {
  return D == TBefkill ? FieldBefkillWeighted
                       : TexDetailWeighted + (D < TBefkill ? D : D - 1);
}

// Flow counters in the preamble and weighted blocks of 17: Flow Instrs to
// InstInvalidate, then the short and long sync flags.
constexpr uint32_t flowSideIndex(Flow F) {
  return (F >= FFlow && F <= FInstInvalidate) ? F - FFlow
         : F == FShortSync                    ? 15
         : F == FLongSync                     ? 16
                                              : NoField;
}

static_assert(TexDetailMain + NumTexDetails == TexDetailPreamble, "");
static_assert(TexDetailPreamble + NumTexDetails - 1 == TexDetailWeighted, "");
static_assert(MemOpRptMain + NumMemOps == MemOpRptPreamble, "");
static_assert(MemOpRptWeighted + NumMemOpsWithPreamble ==
                  MemOpRptWeightedTail, "");
static_assert(MemOpRptWeightedTail + 5 == MemSizeMain, "");
static_assert(MemSizeWeighted + NumMemSizes == FlowMain, "");
static_assert(FlowWeighted + 17 == ResourceBase, "");
static_assert(EstimateBase + NumEstimates == KindInstMain, "");
static_assert(MemOpInstWeightedTail + 5 == FieldObjectCount, "");
static_assert(FlowMain + flowField(FSYInLockRegion) - FlowMain == 458, "");

} // namespace stats
} // namespace vcc

#endif // VGLC_VCC_STATISTICS_STATICOBJSTATSFIELDS_H
