//===- VGPUIRContract.h - Names and numbers modules carry -------*- C++ -*-===//
//
// Front ends, IR generator, linker, lowering passes and backend share no side
// structure: what one tells another travels inside the module, in named
// metadata, special globals, instruction metadata and named address spaces.
// Every name and number of that contract is spelled here once; code elsewhere
// takes it from here. The spellings are the format itself, typos included
// ("vgpu_enable_mulitple_position", "$ShareGLobalSize").
//
// A "combine" group (the 2 to 4 instructions of one vector result) is one
// distinct node G = !{i32 count}; every member carries !combine !{G, i32
// component}. setCombineGroup and getCombineGroup are the only writer and
// reader of that form.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_IRMETA_VGPUIRCONTRACT_H
#define LLVM_IRMETA_VGPUIRCONTRACT_H

#include "llvm/ADT/ArrayRef.h"

#include <cstdint>

namespace llvm {
class Instruction;
class LLVMContext;
class Metadata;
class MDNode;
class Module;
class Value;
} // namespace llvm

namespace vgpu {
namespace contract {

// ---- Named address spaces -------------------------------------------------
constexpr const char *NamedAddrSpaceBases = "vgpu.named_addrspace.bases";
// Address space of entry i of the bases list: NamedAddrSpaceBit | i.
constexpr uint32_t NamedAddrSpaceBit = 0x800000;
constexpr uint32_t MaxNamedAddrSpaces = 0x800000;
inline bool isNamedAddrSpace(uint32_t AS) { return AS & NamedAddrSpaceBit; }
inline uint32_t getNamedAddrSpaceIndex(uint32_t AS) {
  return AS & ~NamedAddrSpaceBit;
}
// Spaces the named-pointer lowering rebinds entries to.
constexpr uint32_t GlobalAddrSpace = 1;
constexpr uint32_t LocalAddrSpace = 3;

// ---- Symbol lists ---------------------------------------------------------
constexpr const char *SymbolsConst = "vgpu.symbols.const";
// The uniform block that holds a stage's named constants.
constexpr const char *NamedConstantBlockName = "$NamedConstantUBO";
constexpr const char *SymbolsInput = "vgpu.symbols.input";
constexpr const char *SymbolsOutput = "vgpu.symbols.output";
constexpr const char *SymbolsBuffer = "vgpu.symbols.buffer";
constexpr const char *SymbolsShared = "vgpu.symbols.shared";
constexpr const char *SymbolsInterpolateAt = "vgpu.symbols.interpolate.at";
constexpr const char *SymbolsPacked = "vgpu.symbols.packed";
constexpr const char *SymbolsUnsigned = "vgpu.symbols.unsigned";
constexpr const char *PreambleConst = "vgpu.preamble.const";

// Symbol kinds (operand 1 of a symbol node) with a fixed meaning.
enum SymbolKind : uint32_t {
  KindConstant = 1,
  KindInput = 2,
  KindOutput = 3,
  KindSystemValueInput = 4,
  KindPositionOutput = 5,
  KindInterpolatedInput = 9,
  KindBindlessImageElement = 15,
  KindBarycentricInput = 13,
  KindUniform = 14,
  KindReadOnlyBufferImage = 23,
  KindBuffer = 24,
  KindFunctionLocal = 25,
  KindShared = 26,
  KindUniform27 = 27,
};

// Operand 3 high word: bit 20 marks a system value.
constexpr uint32_t SystemValueFlag = 0x100000;
// Format word: component format in bits 0-7, type code in 8-15, component
// mask from bit 18.
constexpr unsigned FormatTypeCodeShift = 8;
constexpr unsigned FormatMaskShift = 18;

// Type codes (format word bits 8-15) with a fixed meaning.
enum TypeCode : uint32_t {
  TypeCodeBarycentricFirst = 9, // 9 + index, six of them
  TypeCodeSeparateOutput = 130,
  TypeCodeSpecialInput139 = 139,
  TypeCodePrimitiveID = 140,
  TypeCodeSpecialInput141 = 141,
  TypeCodeSampleID = 144,
  TypeCodeTessCoord = 145,
  TypeCodePosition = 152,
  TypeCodeReservedOutput153 = 153,
  TypeCodeReservedOutput154 = 154,
  TypeCodeRelPatchId = 162,
  TypeCodeMisc = 166,
  TypeCodeOutMisc = 167,
  TypeCodeVertexCounter = 177,
  TypeCodeViewID = 206,
  TypeCodePerViewPosition = 207,
  TypeCodeCombinedClipCull0 = 208,
  TypeCodeCombinedClipCull1 = 209,
};

// ---- Constant store, uniform blocks and buffers ---------------------------
constexpr const char *CbLocations = "vtarn_cb_locations";
constexpr const char *DefaultUboSize = "vtarn_default_ubo_size";
constexpr const char *ConstantStoreLimits = "vgpu.constant_store.limits";
constexpr const char *ConstantStoreUsed = "vgpu.constant_store.used";
constexpr const char *ConstantStoreReserved = "vgpu.constant_store.reserved";
constexpr const char *ConstantStoreLdcUsed = "vgpu.constant_store.ldc.used";
constexpr const char *ConstantStoreRegIndexLimits =
    "vgpu.constant_store.reg.index.limits";
constexpr const char *EnableSharedConstant = "vgpu.enable.shared.constant";
constexpr const char *CbUsageData = "vgpu_cbusagedata";
constexpr const char *BindlessCb = "vgpu.bindless.cb";
constexpr const char *BindlessUav = "vgpu.bindless.uav";
constexpr const char *BindlessSampler = "vgpu.bindless.sampler";
constexpr const char *ConstructedSampler = "vtarn.constructed.sampler";
constexpr const char *ReadOnlySsbo = "vgpu.read.only.ssbo";
constexpr const char *NotAllResourcesBound = "vgpu.not.all.resources.bound";
constexpr const char *NoBasePointers = "vgpu_no_base_pointers";
constexpr const char *UavSizesInElements = "vgpu_uav_sizes_in_elements";
constexpr const char *UavHwAddrCalc = "vgpu_uav_hwaddr_calc";
constexpr const char *GlobalScratchMemUsed = "vgpu.global.scratch.mem.used";
constexpr const char *LocalScratchMemUsed = "vgpu.local.scratch.mem.used";
constexpr const char *GvMapping = "vgpu.gv.mapping";
constexpr const char *CbScs = "vgpu.cb.scs";

// String attribute of a memory-held script global that takes no usage word
// (its parameters' roles are the rs_input, rs_output and rs_user
// attributes).
constexpr const char *RSNoUsageAttr = "vgpu.rs.nousage";

// Word 1 of a constant-buffer record.
enum CbRecordKind : uint32_t {
  CbNamedConstant = 14,
  CbDefaultBlockMember = 15,
  CbMarksProgram = 19,
};
constexpr uint32_t CbDynamicIndexBit = 1u << 27;
constexpr unsigned CbRecordWords = 7;

// ---- Stage interface ------------------------------------------------------
constexpr const char *TcsIO = "vtarn_tcs_io";
constexpr const char *TesIO = "vtarn_tes_io";
constexpr const char *GsIO = "vtarn_gs_io";
constexpr const char *TcsOutputReadBack = "vgpu.tcs.output.read.back";
constexpr const char *OutputPerVertexSize = "vgpu.output.gl.pervertex.size";
constexpr const char *InputPerVertexSize = "vgpu.input.gl.pervertex.size";
constexpr const char *PreviousVertexSize = "vgpu.previous.vertex.size";
constexpr const char *TcsInputControlPoints = "vgpu.tcs.input.controlpoints";
constexpr const char *TcsGsVertexCount = "vgpu.tcsgs.vertex.count";
constexpr const char *TesReadTessFactorSize =
    "vgpu.glsl.tes.read.tessfactor.size";
constexpr const char *NeedReservePrimitiveID = "vgpu.need.reserve.primitiveID";
constexpr const char *PerVertexType = "vgpu.gl.per.vertex.type";
constexpr const char *TransformFeedback = "tarn.transform.feedback";
constexpr const char *EnableMultiplePosition = "vgpu_enable_mulitple_position";
constexpr const char *DummyGs = "vgpu.dummy.gs";
constexpr const char *InvariantPosition = "vgpu.invariant.position";
constexpr const char *InvariantPointSize = "vgpu.invariant.pointsize";
constexpr const char *InvariantFragCoord = "vgpu.invariant.fragcoord";
constexpr const char *InvariantPointCoord = "vgpu.invariant.pointcoord";
constexpr const char *GlueCode = "vgpu_gluecode";
// Bytes of one vertex until the link sets the per-vertex sizes.
constexpr uint32_t DefaultPerVertexSize = 64;

// I/O kinds of the stage-interface records.
enum IOKind : uint32_t {
  IOInvocationID = 0,
  IOBlockInput = 2,
  IOBlockOutput = 3,
  IOInput = 4,
  IOOutput = 5,
  IOTessLevelOuter = 8,
  IOTessLevelInner = 9,
  IOPatchVerticesIn = 11,
};

// ---- Meta-information globals (<N x i32>, alignment 16) -------------------
constexpr const char *DXMetaInfo = "__vorx_DXMetaInfo";
constexpr const char *HSMetaInfo = "__vorx_HSMetaInfo";
constexpr const char *DSMetaInfo = "__vorx_DSMetaInfo";
constexpr const char *GSMetaInfo = "__vorx_GSMetaInfo";
constexpr const char *PSMetaInfo = "__vorx_PSMetaInfo";
constexpr unsigned DXMetaInfoWords = 42;
constexpr unsigned HSMetaInfoWords = 14;
constexpr unsigned DSMetaInfoWords = 7;
constexpr unsigned GSMetaInfoWords = 11;
constexpr unsigned PSMetaInfoWords = 12;
// Word 25 of __vorx_DXMetaInfo, bit 3: the primitive identifier is read.
constexpr unsigned DXMetaInfoUsageWord = 25;
constexpr uint32_t DXMetaInfoPrimitiveIDBit = 1u << 3;

// ---- Shader identity and flags --------------------------------------------
constexpr const char *ShaderLang = "__vorx_gShaderLang";
constexpr const char *ChipID = "__vorx_gChipID";
constexpr const char *Mediump = "vgpu_mediump";
constexpr const char *SimulateVrs = "vgpu.simulate.vrs";
constexpr const char *Binning = "vgpu_binning";
constexpr const char *ShaderData = "vtarn_shader_data";
constexpr const char *HasDualSrcBlending = "vtarn_has_dual_src_blending";
constexpr const char *HasSpecConst = "vtarn_has_spec_const";
constexpr const char *HasSubgroup = "vtarn_has_subgroup";
constexpr const char *ForceFragmentFrequency = "vtarn_force_fragment_frequency";
constexpr const char *Mk1ClipPlanes = "vgpu_mk1_clipplanes";
constexpr const char *InstanceBasedPerWaveUniform =
    "vgpu.use.instance.based.perwave.uniform";
constexpr const char *TexSamInLoop = "vgpu.tex.sam.in.loop";
constexpr const char *TexSamInLoopUnrollIfPossible =
    "vgpu.tex.sam.in.loop.unroll.if.possible";
constexpr const char *TexSamInLoopIfNotUnroll =
    "vgpu.tex.sam.in.loop.if.not.unroll";
constexpr const char *LinkError = "vgpu.glsl.link.error";
constexpr const char *AddrSpaceAliasSet = "vgpu.glsl.addrspace.alias.set";
constexpr const char *AddrSpaceCoherentVolatileSet =
    "vgpu.glsl.addrspace.coherent.volatile.set";
constexpr const char *OpenCLKernels = "opencl.kernels";
constexpr const char *ModuleDebugInfo = "vdebugger.moduledebuginfo";

// Element 0 of __vorx_gShaderLang; LangOther also stands for a module
// without the global.
enum ShaderLanguage : uint32_t {
  LangVertex = 0,
  LangFragment = 1,
  LangGeometry = 2,
  LangCompute = 7,
  LangTessControl = 8,
  LangTessEval = 9,
  LangOther = 10,
};
// Element 1 as the IR generator writes it.
constexpr uint32_t ShaderKindGL = 15;
// The language code the IR generator writes for an interface stage code.
uint32_t getShaderLanguageForStage(unsigned Stage);
// The constant-store limit of a stage (interface stage code 0-5) when the
// compile request gives none; -1 for any other code.
int32_t getDefaultConstantStoreLimit(unsigned Stage);
// The GL drivers' step before the backend: a GL module without the
// constant-store limit gets its stage's default, the stage taken from the
// language code. False when the module keeps what it had.
bool addDefaultConstantStoreLimit(llvm::Module &M);
// Element 0 of the module's __vorx_gShaderLang (LangOther without it).
uint32_t getModuleShaderLanguage(const llvm::Module &M);

// ---- Special globals and functions ----------------------------------------
constexpr const char *MainFunction = "main";
constexpr const char *PreallocRegisterFunc = "__vorx_preallocRegisterFunc";
constexpr const char *YieldSave = "__vorx_internal_yield_save";
constexpr const char *YieldRestore = "__vorx_internal_yield_restore";
constexpr const char *Discard = "__vorx_Discard";
constexpr const char *RT0WriteTest = "__vorx_RT0_Write_Test";
constexpr const char *BarycentricPrefix = "__vorx_BARY_Coordinate";
constexpr const char *const BarycentricNames[6] = {
    "__vorx_BARY_Coordinate_center",
    "__vorx_BARY_Coordinate_center_non_persp",
    "__vorx_BARY_Coordinate_centroid",
    "__vorx_BARY_Coordinate_centroid_non_persp",
    "__vorx_BARY_Coordinate_sample",
    "__vorx_BARY_Coordinate_sample_non_persp"};
constexpr const char *DX11ICBInfo = "__vorx_DX11ICBInfo";
constexpr const char *RsLocalRandSeed = "__vorx_rs_local_rand_seed";
constexpr const char *PrimitiveID = "gl_PrimitiveID";
constexpr const char *ViewID = "gl_ViewID_OVR";
constexpr const char *SampleID = "gl_SampleID";
constexpr const char *Misc = "vMisc";
constexpr const char *RelPatchId = "vRelPatchId";
constexpr const char *VertexCounter = "vCnt";
constexpr const char *PositionTF = "gl_Position$TF";
constexpr const char *PointSizeTF = "gl_PointSize$TF";
constexpr const char *Position = "gl_Position";
constexpr const char *CombinedClipCull0 = "gl_CombinedClipCullDistances0";
constexpr const char *CombinedClipCull1 = "gl_CombinedClipCullDistances1";
constexpr const char *AliasingGVPrefix = "$aliasingGV";
constexpr const char *NamedConstantUBO = "$NamedConstantUBO";
constexpr const char *UAVDescBases = "$UAVDescBases";
constexpr const char *CbAddresses = "cb_addresses";
constexpr const char *ReadOnlyBufferImageSuffix = "Image";
constexpr const char *ConstRamViewID = "$constRam_viewID";
constexpr const char *SharedGlobalSize = "$ShareGLobalSize";
constexpr const char *WorkGroupID = "gl_WorkGroupID";
constexpr const char *NumWorkGroups = "gl_NumWorkGroups";
// Geometry-stage emission state.
constexpr const char *EmitCounter = "emit_counter";
constexpr const char *EmitFlag = "emit_flag";
constexpr const char *GsFiberId = "gs_fiber_id";
constexpr const char *GsInstanceId = "gs_instance_id";
constexpr const char *OutMisc = "oMisc";
constexpr const char *CutStatusPrefix = "cut_status_";
constexpr const char *RtArrayPrefix = "rt_array_";
constexpr const char *ViewPortPrefix = "view_port_";
constexpr const char *GsExitBlock = "gs_exit_bb";
constexpr uint32_t EmitCounterEnd = 1000000;

// ---- Intrinsic calls between compiler stages -----------------------------
constexpr const char *GetSymLocByEnum = "llvm.vgpu.get.sym.loc.by.enum";
constexpr const char *CombineTextureSampler =
    "llvm.vgpu.combine.texture.sampler";
constexpr const char *DynamicUboIndex = "llvm.vgpu.dynamic.ubo.index";
constexpr const char *DynamicSsboIndex = "llvm.vgpu.dynamic.ssbo.index";
constexpr const char *GetSpecialConstInt = "llvm.vgpu.get.special.const.int";
constexpr const char *GetSpecialConstFloat =
    "llvm.vgpu.get.special.const.float";
constexpr const char *ReqdWorkGroupSize = "llvm.opencl.reqd.work.group.size";
constexpr const char *VkPtrPrefix = "llvm.vgpu.vkptr.";

// ---- Instruction metadata -------------------------------------------------
constexpr const char *Precise = "precise";
constexpr const char *Invariant = "invariant";
constexpr const char *Uniform = "uniform";
constexpr const char *PromoteToBuffer = "promote.to.buffer";
constexpr const char *Combine = "combine";
constexpr const char *FPTruncMark = "vgpu.fptrunc";
constexpr const char *UniformValue = "uniform.value";
constexpr const char *ReadOnlyGlobalUniformLoad =
    "read_only_global_uniform_load";
// Every instruction metadata kind of the library, in the order each LLVM
// context registers them when it is made: bitcode lists a context's kinds,
// so a module's bytes must not depend on what was compiled before it.
constexpr const char *InstructionMetadataKinds[] = {
    Precise, Invariant, Uniform, PromoteToBuffer, Combine, FPTruncMark,
    UniformValue, ReadOnlyGlobalUniformLoad};
// Positions in that list of the kinds read per instruction.
constexpr unsigned PromoteToBufferKindIndex = 3;
constexpr unsigned CombineKindIndex = 4;
constexpr unsigned MinCombineGroup = 2;
constexpr unsigned MaxCombineGroup = 4;

// Writes one combine group: the group node !{i32 N} and !combine !{G, i32 i}
// on member i. A group of fewer than two or more than four values, or with
// a value that is not an instruction, gets nothing. Returns the group node
// or null.
llvm::MDNode *setCombineGroup(llvm::ArrayRef<llvm::Value *> Members);
// The same with the !combine kind and Numbers[i] = i32 i as metadata (0 to
// MaxCombineGroup) looked up once by a writer that tags many groups.
llvm::MDNode *setCombineGroup(llvm::ArrayRef<llvm::Value *> Members,
                              unsigned Kind,
                              llvm::ArrayRef<llvm::Metadata *> Numbers);

// The group of an instruction: its group node, its component and the
// group's member count. False when I carries no well-formed !combine.
struct CombineMember {
  llvm::MDNode *Group = nullptr;
  unsigned Component = 0;
  unsigned Count = 0;
};
bool getCombineGroup(const llvm::Instruction &I, CombineMember &Out);

// A marker: named metadata whose presence alone is the information.
void setMarker(llvm::Module &M, const char *Name);
bool hasMarker(const llvm::Module &M, const char *Name);

} // namespace contract
} // namespace vgpu

#endif // LLVM_IRMETA_VGPUIRCONTRACT_H
