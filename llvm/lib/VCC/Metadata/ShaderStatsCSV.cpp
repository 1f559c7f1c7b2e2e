//===- ShaderStatsCSV.cpp - Statistics as comma-separated values ----------===//

#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"

#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace vcc;
using namespace vcc::stats;

namespace {

// acc16bitMode is the record's flag byte, not a field.
constexpr uint32_t FlagByteColumn = ShaderStatsFlagByteColumn;

struct Column {
  const char *Name;
  uint32_t Field;
};

constexpr uint32_t inst(Kind K) { return KindInstMain + K; }
constexpr uint32_t rpt(Kind K) { return KindRptMain + K; }
constexpr uint32_t preInst(Kind K) { return KindInstPreamble + K; }
constexpr uint32_t preRpt(Kind K) { return KindRptPreamble + K; }
constexpr uint32_t tex(TexDetail D) { return TexDetailMain + D; }
constexpr uint32_t preTex(TexDetail D) { return texDetailPreambleField(D); }
constexpr uint32_t mem(MemOp M) { return MemOpInstMain + M; }
constexpr uint32_t memRpt(MemOp M) { return MemOpRptMain + M; }
constexpr uint32_t preMem(MemOp M) { return MemOpInstPreamble + M; }
constexpr uint32_t preMemRpt(MemOp M) { return MemOpRptPreamble + M; }
constexpr uint32_t res(Resource R) { return ResourceBase + R; }
constexpr uint32_t est(Estimate E) { return EstimateBase + E; }
constexpr uint32_t flow(Flow F) { return FlowMain + F; }

#define KIND(N, K) {N, inst(K)}, {N "_rpt", rpt(K)}
#define PREKIND(N, K) {"preamble_" N, preInst(K)}, {"preamble_" N "_rpt", preRpt(K)}
#define MEM(N, M) {"mem." N, mem(M)}, {"mem." N "_rpt", memRpt(M)}
#define PREMEM(N, M)                                                           \
  {"mem.preamble_" N, preMem(M)}, { "mem.preamble_" N "_rpt", preMemRpt(M) }

const Column Columns[NumShaderStatsCSVColumns - 1] = {
    KIND("all", KAllInstructions), KIND("alu", KALUs),
    KIND("half_alu", KHalfALUs), KIND("all_nop", KTotalNOPs),
    KIND("nop", KNOPs), KIND("post_nop", KPostNOPs), KIND("efu", KEFUs),
    KIND("half_efu", KHalfEFUs), KIND("move_class", KMOVClass),
    KIND("move", KMOVs), KIND("fpconvert", KFPConverts),
    KIND("half_move", KHalfMOVs), KIND("movmsk", KMOVMsk),
    KIND("flat_bary", KFlatShading), KIND("bary", KBaryInputs),
    KIND("initbary", KInitialBary), PREKIND("all", KAllInstructions),
    PREKIND("alu", KALUs), PREKIND("half_alu", KHalfALUs),
    PREKIND("efu", KEFUs), PREKIND("half_efu", KHalfEFUs),
    PREKIND("move", KMOVs), PREKIND("half_move", KHalfMOVs),
    {"texld", TexInstMain}, {"texld_rpt", TexRptMain},
    {"preamble_texld", TexInstPreamble}, {"preamble_texld_rpt", TexRptPreamble},
    {"tex.imm", tex(TImm)}, {"tex.imm_a", tex(TImmA)}, {"tex.dyn", tex(TDyn)},
    {"tex.dyn_a", tex(TDynA)}, {"tex.rck", tex(TRck)},
    {"tex.lclamp", tex(TLclamp)}, {"tex.arr", tex(TArray)},
    {"tex.offset", tex(TOffset)}, {"tex.proj", tex(TProj)},
    {"tex.shadow", tex(TShadow)}, {"tex.threed", tex(T3d)},
    {"tex.rpos", tex(TRpos)}, {"tex.rinfo", tex(TRinfo)},
    {"tex.dsx", tex(TDsx)}, {"tex.dsxpp", tex(TDsxpp)}, {"tex.dsy", tex(TDsy)},
    {"tex.dsypp", tex(TDsypp)}, {"tex.gather", tex(TGather)},
    {"tex.gatherR", tex(TGatherR)}, {"tex.gatherG", tex(TGatherG)},
    {"tex.gatherB", tex(TGatherB)}, {"tex.gatherA", tex(TGatherA)},
    {"tex.gquad", tex(TGquad)}, {"tex.gpixel", tex(TGpixel)},
    {"tex.msaa", tex(TMsaa)}, {"tex.lod", tex(TLod)}, {"tex.bias", tex(TBias)},
    {"tex.befkill", tex(TBefkill)}, {"tex.isam", tex(TIsam)},
    {"tex.fsam", tex(TFsam)}, {"tex.conv", tex(TConv)},
    {"tex.msconv", tex(TMsconv)}, {"tex.conv_pp", tex(TConvPP)},
    {"tex.getbuf", tex(TGetbuf)}, {"tex.getlod", tex(TGetlod)},
    {"tex.getsize", tex(TGetsize)}, {"tex.getpos", tex(TGetpos)},
    {"tex.getinfo", tex(TGetinfo)}, {"tex.tcinv", tex(TTcinv)},
    {"tex.img", tex(TImg)}, {"tex.hof", tex(THof)}, {"tex.pcmn", tex(TPcmn)},
    {"tex.sad", tex(TSad)}, {"tex.ssd", tex(TSsd)}, {"tex.rbi", tex(TRbi)},
    {"tex.tpshfl", tex(TTpshfl)}, {"tex.inittex", tex(TInittex)},
    {"tex.itexconst", tex(TItexConst)},
    {"tex.preamble_isam", preTex(TIsam)}, {"tex.preamble_fsam", preTex(TFsam)},
    {"tex.preamble_img", preTex(TImg)},
    {"tex.preamble_inittex", preTex(TInittex)},
    {"tex.preamble_itexconst", preTex(TItexConst)},
    {"memory", MemInstMain}, {"memory_rpt", MemRptMain},
    {"preamble_memory", MemInstPreamble},
    {"preamble_memory_rpt", MemRptPreamble}, {"lockR", LockInstMain},
    {"lockR_rpt", LockRptMain},
    MEM("ldc", MLdc), MEM("ldck", MLdck), MEM("ldgb", MLdgb),
    MEM("ldib", MLdib), MEM("ldp", MLdp), MEM("ldg", MLdg), MEM("ldgk", MLdgk),
    MEM("ldl", MLdl), MEM("ldlw", MLdlw), MEM("ldlv", MLdlv),
    MEM("ldgen", MLdgen), MEM("atomicg", MAtomicg), MEM("atomicl", MAtomicl),
    MEM("g2l", MG2l), MEM("l2g", ML2g), MEM("stc", MStc), MEM("stp", MStp),
    MEM("stg", MStg), MEM("stl", MStl), MEM("stlw", MStlw), MEM("sti", MSti),
    MEM("stib", MStib), MEM("stgb", MStgb), MEM("stgen", MStgen),
    MEM("ldca", MLdca), MEM("ldgba", MLdgba), MEM("shfl", MShfl),
    MEM("shflsame", MShflsame), MEM("ldiba", MLdiba), MEM("ldga", MLdga),
    MEM("stiba", MStiba), MEM("stgba", MStgba), MEM("atomicga", MAtomicga),
    MEM("stga", MStga), MEM("addr", MAddrcalc), MEM("bindlessi", MBindlessi),
    MEM("bindlessu", MBindlessu), MEM("bindlessd", MBindlessd),
    {"mem.getwid", MemOpInstMain + MGetwid},
    {"mem.getwid_rpt", MemOpRptMain + MGetwid},
    {"mem.getspid", MemOpInstMain + MGetspid},
    {"mem.getspid_rpt", MemOpRptMain + MGetspid},
    {"mem.pipr", MemOpInstMain + MPipr}, {"mem.pipr_rpt", MemOpRptMain + MPipr},
    {"mem.pipc", MemOpInstMain + MPipc}, {"mem.pipc_rpt", MemOpRptMain + MPipc},
    {"mem.emit", MemOpInstMain + MEmit}, {"mem.emit_rpt", MemOpRptMain + MEmit},
    PREMEM("ldc", MLdc), PREMEM("ldck", MLdck), PREMEM("stc", MStc),
    PREMEM("ldca", MLdca), PREMEM("bindlessi", MBindlessi),
    PREMEM("bindlessu", MBindlessu), PREMEM("bindlessd", MBindlessd),
    {"memory_ldAllsize", MemSizeMain + SLdAll},
    {"memory_stAllsize", MemSizeMain + SStAll},
    {"preamble_memory_ldAllsize", MemSizePreamble + SLdAll},
    {"preamble_memory_stAllsize", MemSizePreamble + SStAll},
    {"ei_pos", flow(FEIPosition)}, {"flow", flow(FFlow)},
    {"predt", flow(FPredT)}, {"prede", flow(FPredE)}, {"predf", flow(FPredF)},
    {"braa", flow(FBraa)}, {"brao", flow(FBrao)}, {"brac", flow(FBrac)},
    {"sync", flow(FSync)}, {"bar", flow(FBarriers)}, {"fence", flow(FFences)},
    {"sleep", flow(FSleeps)}, {"dccln", flow(FDataCleans)},
    {"dcflu", flow(FDataFlushes)}, {"dcinv", flow(FDataInvalidate)},
    {"icinv", flow(FInstInvalidate)}, {"nps", flow(FNonPreemptStart)},
    {"npe", flow(FNonPreemptEnd)}, {"stks", flow(FSaveCallstack)},
    {"stkr", flow(FStoreCallstack)}, {"ssync", flow(FShortSync)},
    {"lsync", flow(FLongSync)}, {"loop", flow(FLoopBackedges)},
    {"syei", flow(FSYBeforeEI)}, {"sya0", flow(FSYInLockRegion)},
    {"preamble_flow", FlowPreamble + flowSideIndex(FFlow)},
    {"preamble_ssync", FlowPreamble + flowSideIndex(FShortSync)},
    {"preamble_lsync", FlowPreamble + flowSideIndex(FLongSync)},
    {"const_reg_footprint", res(RConstRegisters)},
    {"const_reg_cbmapping", res(RConstBuffers)},
    {"const_reg_compiler_def", res(RCompilerDefs)},
    {"cb_with_ldc", res(RCBsNeedingOOB)},
    {"cb_needed_registers", res(RCBsRegsUsable)},
    {"reg_footprint", res(RFullRegisters)},
    {"half_reg_footprint", res(RHalfRegisters)},
    {"ugpr_footprint", res(RUGPRRegisters)},
    {"sgpr_footprint", res(RSGPRRegisters)},
    {"unified_reg_footprint", res(RUnifiedRegs)},
    {"scratch_footprint", res(RScratchSpace)},
    {"total_footprint", res(RTotalFootprint)},
    {"single_gpr_pool", res(RSingleGPRPool)},
    {"vpc_indices", res(RVPCIndices)}, {"prim_size", res(RPrimitiveSize)},
    {"wave_sizes", res(RWaveSizes)}, {"wave_size_mode", res(RWaveSizeMode)},
    {"max_number_of_waves", res(RMaxWaves)}, {"EP", res(REarlyPreamble)},
    {"fibcnt", res(RFiberCount)}, {"paq", est(ENoTextureOrMemory)},
    {"alu_cycles", est(EALUCycles)}, {"efu_cycles", est(EEFUCycles)},
    {"tex_cycles", est(ETextureCycles)}, {"mem_cycles", est(EMemoryCycles)},
    {"latency_cycles", est(ESyncCycles)},
    {"avg_cycles_per_wave", est(ECyclesPerWave)},
    {"throughput_per_sp", est(EFiberThroughput)},
    {"throughput_per_device", est(EGPUThroughput)},
    {"num_runs", FieldObjectCount}, {"arch", FieldGeneration},
    {"acc16bitMode", FlagByteColumn}};

#undef KIND
#undef PREKIND
#undef MEM
#undef PREMEM

} // namespace

bool vcc::shaderStatsCSVColumn(uint32_t I, const char *&Name,
                               uint32_t &Field) {
  if (I >= NumShaderStatsCSVColumns - 1)
    return false;
  Name = Columns[I].Name;
  Field = Columns[I].Field;
  return true;
}

void vcc::writeShaderStatsCSVHeader(llvm::raw_ostream &OS, bool Newline) {
  // The columns never change: the line is put together once.
  static const std::string Line = [] {
    std::string Text = "name";
    for (const Column &C : Columns)
      (Text += ',') += C.Name;
    return Text;
  }();
  OS << Line;
  if (Newline)
    OS << '\n';
}

void vcc::writeShaderStatsCSVRow(const StaticOBJStats &Stats,
                                 llvm::raw_ostream &OS, const char *Name,
                                 size_t NameLength, bool Newline) {
  // The row goes to the stream in one write: a string stream takes each
  // write on its own.
  llvm::SmallString<2048> Row;
  if (Name)
    Row.append(Name, Name + NameLength);
  for (const Column &C : Columns) {
    Row.push_back(',');
    uint32_t V = C.Field == FlagByteColumn ? uint32_t(Stats.flagByte())
                                           : Stats.get(C.Field);
    char Digits[10];
    char *End = Digits + sizeof(Digits), *P = End;
    do
      *--P = char('0' + V % 10);
    while (V /= 10);
    Row.append(P, End);
  }
  if (Newline)
    Row.push_back('\n');
  OS << Row.str();
}
