//===- ShaderRequest.h - What lower layers read of a request ----*- C++ -*-===//
//
// The IR generator and the front ends sit below the context and the
// compilers. What they read of a request and of the device it runs on comes
// through the two types here, never through Compiler or Context:
//
//  - DeviceInfo, a record the context fills: the chip, its target features,
//    triples and data layouts, the limit block the client reported, the
//    client's message channel and the front end's parser object. It points
//    into the context's own storage, so a limit the front end lowers is
//    lowered for the request, as the context's would be.
//  - ShaderRequest, the interface of one shader's request, implemented by
//    Compiler: the options, the shader data, the IR generator it owns, the
//    client buffer and the module hand-over.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_SHADERREQUEST_H
#define GL_CORE_IRGEN_SHADERREQUEST_H

#include "gl_core/ShaderOptions.h"
#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <cstdint>
#include <string>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

class LLVMIRGen;
class TInfoSink;
class TParserObject;

namespace vglc {

// Words of the resource-limit block.
enum LimitWord : unsigned {
  LimitMaxVertexAttribs = 0,
  LimitMaxVertexUniformVectors = 1,
  LimitMaxVaryingVectors = 2,
  LimitMaxVertexTextureImageUnits = 3,
  LimitMaxCombinedTextureImageUnits = 4,
  LimitMaxFragmentTextureImageUnits = 5,
  LimitMaxFragmentUniformVectors = 6,
  LimitMaxDrawBuffers = 7,
  LimitMaxDualSourceDrawBuffersEXT = 8,
  LimitMaxUniformBuffers = 9,
  LimitMaxAtomicCounterBuffers = 10,
  LimitMaxBufferBlocks = 11,
  LimitMaxInputBlocks = 12,
  LimitMaxOutputBlocks = 13,
  LimitMaxVertexOutputVectors = 14,
  LimitMaxFragmentInputVectors = 15,
  LimitMinProgramTexelOffset = 16,
  LimitMaxProgramTexelOffset = 17,
  LimitMaxImageUnits = 18,
  LimitWord19 = 19,
  LimitMaxTessControlTextureImageUnits = 20,
  LimitMaxTessEvaluationTextureImageUnits = 21,
  LimitMaxGeometryTextureImageUnits = 22,
  LimitMaxComputeTextureImageUnits = 23,
  LimitMaxVertexImageUniforms = 24,
  LimitMaxTessControlImageUniforms = 25,
  LimitMaxTessEvaluationImageUniforms = 26,
  LimitMaxGeometryImageUniforms = 27,
  LimitMaxFragmentImageUniforms = 28,
  LimitMaxComputeImageUniforms = 29,
  LimitMaxCombinedImageUniforms = 30,
  LimitMaxGeometryInputComponents = 31,
  LimitMaxGeometryOutputComponents = 32,
  LimitMaxGeometryUniformComponents = 33,
  LimitMaxGeometryTotalOutputComponents = 34,
  LimitMaxGeometryOutputVertices = 35,
  LimitMaxTessControlInputComponents = 36,
  LimitMaxTessControlOutputComponents = 37,
  LimitMaxTessControlUniformComponents = 38,
  LimitMaxTessControlTotalOutputComponents = 39,
  LimitMaxTessEvaluationInputComponents = 40,
  LimitMaxTessEvaluationOutputComponents = 41,
  LimitMaxTessEvaluationUniformComponents = 42,
  LimitMaxTessPatchComponents = 43,
  LimitMaxPatchVertices = 44,
  LimitMaxTessGenLevel = 45,
  LimitMaxCombinedShaderOutputResources = 46,
  LimitMaxViewports = 47,
  LimitMaxClipDistances = 48,
  LimitMaxCullDistances = 49,
  LimitMaxCombinedClipAndCullDistances = 50,
  LimitMaxComputeUniformComponents = 51,
  LimitMaxVertexAtomicCounters = 52,
  LimitMaxTessControlAtomicCounters = 53,
  LimitMaxTessEvaluationAtomicCounters = 54,
  LimitMaxGeometryAtomicCounters = 55,
  LimitMaxFragmentAtomicCounters = 56,
  LimitMaxComputeAtomicCounters = 57,
  LimitMaxCombinedAtomicCounters = 58,
  LimitMaxVertexAtomicCounterBuffers = 59,
  LimitMaxTessControlAtomicCounterBuffers = 60,
  LimitMaxTessEvaluationAtomicCounterBuffers = 61,
  LimitMaxGeometryAtomicCounterBuffers = 62,
  LimitMaxFragmentAtomicCounterBuffers = 63,
  LimitMaxComputeAtomicCounterBuffers = 64,
  LimitMaxCombinedAtomicCounterBuffers = 65,
  LimitMaxAtomicCounterBindings = 66,
  LimitMaxAtomicCounterBufferSize = 67,
  LimitMaxTransformFeedbackBuffers = 68,
  LimitMaxTransformFeedbackInterleavedComponents = 69,
  LimitMaxUniformLocations = 70,
  LimitMaxComputeBufferBlocks = 71,
  LimitMaxUniformBlockSize = 72,
  LimitMaxBufferBlockSize = 73,
  LimitMaxSamples = 74,
  LimitWord75 = 75,
  LimitMaxComputeSharedMemorySize = 76,
  LimitMaxComputeWorkGroupInvocations = 77,
  LimitMaxComputeWorkGroupCount = 78, // three words
  LimitMaxComputeWorkGroupSize = 81,  // three words
  LimitWord84 = 84,
  LimitViewLimit = 85,
};
constexpr unsigned NumLimitWords = 86;
constexpr unsigned NumSettingWords = 42;
// Value of the view limit; it is not queried.
constexpr int32_t ViewLimit = 16;

// Resource slot types of getResourceLimitForSlotType.
enum ResourceSlotType : unsigned {
  SlotTypeUniformBuffer = 2,
  SlotTypeTexture = 4,
  SlotTypeImage = 6,
  SlotTypeAtomicCounterBuffer = 7,
  SlotTypeBufferBlock = 8,
};

// The limit of a resource slot type in a stage, read from a limit block; any
// other type is a fatal assertion.
int32_t resourceLimitForSlotType(const int32_t *Limits, unsigned SlotType,
                                 unsigned Stage);

// LLVM 19 refuses the leading "X-" of our data-layout strings; this gives
// the layout without it.
llvm::StringRef toLLVMDataLayout(llvm::StringRef Layout);

// The module name of a request without a control record or name.
constexpr const char *UnnamedRequestName = "temp";

// The module name of a request: the control record's name up to its first
// ".spv", or UnnamedRequestName without a control record or name.
std::string moduleNameFromControl(const VGLC_COMPILE_CONTROL *Control);

// The named readers of a limit block, shared by Context and DeviceInfo.
// Derived supplies getLimit(Word).
template <typename Derived> class DeviceLimits {
public:
  int32_t getMaxVertexAttribs() const { return limit(LimitMaxVertexAttribs); }
  int32_t getMaxVertexUniformVectors() const {
    return limit(LimitMaxVertexUniformVectors);
  }
  int32_t getMaxVertexTextureImageUnits() const {
    return limit(LimitMaxVertexTextureImageUnits);
  }
  int32_t getMaxCombinedTextureImageUnits() const {
    return limit(LimitMaxCombinedTextureImageUnits);
  }
  int32_t getMaxFragmentTextureImageUnits() const {
    return limit(LimitMaxFragmentTextureImageUnits);
  }
  int32_t getMaxFragmentUniformVectors() const {
    return limit(LimitMaxFragmentUniformVectors);
  }
  int32_t getMaxDrawBuffers() const { return limit(LimitMaxDrawBuffers); }
  int32_t getMaxDualSourceDrawBuffersEXT() const {
    return limit(LimitMaxDualSourceDrawBuffersEXT);
  }
  int32_t getMaxUniformBuffers() const { return limit(LimitMaxUniformBuffers); }
  int32_t getMaxVertexOutputVectors() const {
    return limit(LimitMaxVertexOutputVectors);
  }
  int32_t getMaxFragmentInputVectors() const {
    return limit(LimitMaxFragmentInputVectors);
  }
  int32_t getMinProgramTexelOffset() const {
    return limit(LimitMinProgramTexelOffset);
  }
  int32_t getMaxProgramTexelOffset() const {
    return limit(LimitMaxProgramTexelOffset);
  }
  int32_t getMaxImageUnits() const { return limit(LimitMaxImageUnits); }
  int32_t getMaxTessControlTextureImageUnits() const {
    return limit(LimitMaxTessControlTextureImageUnits);
  }
  int32_t getMaxTessEvaluationTextureImageUnits() const {
    return limit(LimitMaxTessEvaluationTextureImageUnits);
  }
  int32_t getMaxGeometryTextureImageUnits() const {
    return limit(LimitMaxGeometryTextureImageUnits);
  }
  int32_t getMaxComputeTextureImageUnits() const {
    return limit(LimitMaxComputeTextureImageUnits);
  }
  int32_t getMaxVertexImageUniforms() const {
    return limit(LimitMaxVertexImageUniforms);
  }
  int32_t getMaxTessControlImageUniforms() const {
    return limit(LimitMaxTessControlImageUniforms);
  }
  int32_t getMaxTessEvaluationImageUniforms() const {
    return limit(LimitMaxTessEvaluationImageUniforms);
  }
  int32_t getMaxGeometryImageUniforms() const {
    return limit(LimitMaxGeometryImageUniforms);
  }
  int32_t getMaxFragmentImageUniforms() const {
    return limit(LimitMaxFragmentImageUniforms);
  }
  int32_t getMaxComputeImageUniforms() const {
    return limit(LimitMaxComputeImageUniforms);
  }
  int32_t getMaxCombinedImageUniforms() const {
    return limit(LimitMaxCombinedImageUniforms);
  }
  int32_t getMaxGeometryInputComponents() const {
    return limit(LimitMaxGeometryInputComponents);
  }
  int32_t getMaxGeometryOutputComponents() const {
    return limit(LimitMaxGeometryOutputComponents);
  }
  int32_t getMaxGeometryUniformComponents() const {
    return limit(LimitMaxGeometryUniformComponents);
  }
  int32_t getMaxGeometryTotalOutputComponents() const {
    return limit(LimitMaxGeometryTotalOutputComponents);
  }
  int32_t getMaxGeometryOutputVertices() const {
    return limit(LimitMaxGeometryOutputVertices);
  }
  int32_t getMaxTessControlInputComponents() const {
    return limit(LimitMaxTessControlInputComponents);
  }
  int32_t getMaxTessControlOutputComponents() const {
    return limit(LimitMaxTessControlOutputComponents);
  }
  int32_t getMaxTessControlUniformComponents() const {
    return limit(LimitMaxTessControlUniformComponents);
  }
  int32_t getMaxTessControlTotalOutputComponents() const {
    return limit(LimitMaxTessControlTotalOutputComponents);
  }
  int32_t getMaxTessEvaluationInputComponents() const {
    return limit(LimitMaxTessEvaluationInputComponents);
  }
  int32_t getMaxTessEvaluationOutputComponents() const {
    return limit(LimitMaxTessEvaluationOutputComponents);
  }
  int32_t getMaxTessEvaluationUniformComponents() const {
    return limit(LimitMaxTessEvaluationUniformComponents);
  }
  int32_t getMaxTessPatchComponents() const {
    return limit(LimitMaxTessPatchComponents);
  }
  int32_t getMaxPatchVertices() const { return limit(LimitMaxPatchVertices); }
  int32_t getMaxTessGenLevel() const { return limit(LimitMaxTessGenLevel); }
  int32_t getMaxCombinedShaderOutputResources() const {
    return limit(LimitMaxCombinedShaderOutputResources);
  }
  int32_t getMaxClipDistances() const { return limit(LimitMaxClipDistances); }
  int32_t getMaxCullDistances() const { return limit(LimitMaxCullDistances); }
  int32_t getMaxCombinedClipAndCullDistances() const {
    return limit(LimitMaxCombinedClipAndCullDistances);
  }
  int32_t getMaxComputeUniformComponents() const {
    return limit(LimitMaxComputeUniformComponents);
  }
  int32_t getMaxVertexAtomicCounters() const {
    return limit(LimitMaxVertexAtomicCounters);
  }
  int32_t getMaxTessControlAtomicCounters() const {
    return limit(LimitMaxTessControlAtomicCounters);
  }
  int32_t getMaxTessEvaluationAtomicCounters() const {
    return limit(LimitMaxTessEvaluationAtomicCounters);
  }
  int32_t getMaxGeometryAtomicCounters() const {
    return limit(LimitMaxGeometryAtomicCounters);
  }
  int32_t getMaxFragmentAtomicCounters() const {
    return limit(LimitMaxFragmentAtomicCounters);
  }
  int32_t getMaxComputeAtomicCounters() const {
    return limit(LimitMaxComputeAtomicCounters);
  }
  int32_t getMaxCombinedAtomicCounters() const {
    return limit(LimitMaxCombinedAtomicCounters);
  }
  int32_t getMaxVertexAtomicCounterBuffers() const {
    return limit(LimitMaxVertexAtomicCounterBuffers);
  }
  int32_t getMaxTessControlAtomicCounterBuffers() const {
    return limit(LimitMaxTessControlAtomicCounterBuffers);
  }
  int32_t getMaxTessEvaluationAtomicCounterBuffers() const {
    return limit(LimitMaxTessEvaluationAtomicCounterBuffers);
  }
  int32_t getMaxGeometryAtomicCounterBuffers() const {
    return limit(LimitMaxGeometryAtomicCounterBuffers);
  }
  int32_t getMaxFragmentAtomicCounterBuffers() const {
    return limit(LimitMaxFragmentAtomicCounterBuffers);
  }
  int32_t getMaxComputeAtomicCounterBuffers() const {
    return limit(LimitMaxComputeAtomicCounterBuffers);
  }
  int32_t getMaxCombinedAtomicCounterBuffers() const {
    return limit(LimitMaxCombinedAtomicCounterBuffers);
  }
  int32_t getMaxAtomicCounterBindings() const {
    return limit(LimitMaxAtomicCounterBindings);
  }
  int32_t getMaxAtomicCounterBufferSize() const {
    return limit(LimitMaxAtomicCounterBufferSize);
  }
  int32_t getMaxUniformLocations() const {
    return limit(LimitMaxUniformLocations);
  }
  int32_t getMaxUniformBlockSize() const {
    return limit(LimitMaxUniformBlockSize);
  }
  int32_t getMaxSamples() const { return limit(LimitMaxSamples); }
  int32_t getLimitWord75() const { return limit(LimitWord75); }
  int32_t getMaxComputeSharedMemorySize() const {
    return limit(LimitMaxComputeSharedMemorySize);
  }
  int32_t getMaxComputeWorkGroupInvocations() const {
    return limit(LimitMaxComputeWorkGroupInvocations);
  }
  int32_t getViewLimit() const { return limit(LimitViewLimit); }
  void getMaxComputeWorkGroupCount(uint32_t Out[3]) const {
    for (unsigned I = 0; I < 3; ++I)
      Out[I] = static_cast<uint32_t>(limit(LimitMaxComputeWorkGroupCount + I));
  }
  void getMaxComputeWorkGroupSize(uint32_t Out[3]) const {
    for (unsigned I = 0; I < 3; ++I)
      Out[I] = static_cast<uint32_t>(limit(LimitMaxComputeWorkGroupSize + I));
  }

private:
  int32_t limit(unsigned Word) const {
    return static_cast<const Derived &>(*this).getLimit(Word);
  }
};

// The device of a request as the layers below the context see it. Context
// fills one (Context::getDeviceInfo); a default record has no limit block
// and must not be read.
class DeviceInfo : public DeviceLimits<DeviceInfo> {
public:
  E_VGLC_ASICFAMILIY getFamily() const { return Family; }
  uint32_t getChipId() const { return ChipId; }
  uint32_t getChipRevision() const { return ChipRevision; }
  vgpu::VGPUTargetFeatures &getTargetFeatures() const { return *Features; }
  const char *getTargetTriple(bool Is64Bit) const {
    return Triples[Is64Bit ? 1 : 0];
  }
  // One of the four data-layout strings (with their "X-" prefix; see
  // toLLVMDataLayout).
  const char *getDataLayout(bool Is64Bit, bool IsSPIRV) const {
    return DataLayouts[(IsSPIRV ? 2 : 0) + (Is64Bit ? 1 : 0)];
  }

  int32_t *getLimits() const { return Limits; }
  int32_t getLimit(unsigned Word) const { return Limits[Word]; }
  int32_t getResourceLimitForSlotType(unsigned SlotType, unsigned Stage) const {
    return resourceLimitForSlotType(Limits, SlotType, Stage);
  }
  // The front end lowers these to 1 while it declares the fragment outputs;
  // the context asks the client for them again before the next request.
  void clearMaxDrawBuffers() const { Limits[LimitMaxDrawBuffers] = 1; }
  void clearMaxDualSourceDrawBuffers() const {
    Limits[LimitMaxDualSourceDrawBuffersEXT] = 1;
  }

  // Writes Text through the client's print callback.
  void print(const char *Text) const { Channel.Print(Channel.Handle, Text); }
  vgpu::ClientChannel getClientChannel() const { return Channel; }

  // The context's parser object, built on first use (null when the context
  // cannot build one).
  TParserObject *getParser() const {
    return GetParser ? GetParser(ParserOwner) : nullptr;
  }

  E_VGLC_ASICFAMILIY Family{};
  uint32_t ChipId = 0;
  uint32_t ChipRevision = 0;
  vgpu::VGPUTargetFeatures *Features = nullptr;
  const char *Triples[2] = {};
  const char *DataLayouts[4] = {};
  int32_t *Limits = nullptr;
  vgpu::ClientChannel Channel;
  TParserObject *(*GetParser)(void *Owner) = nullptr;
  void *ParserOwner = nullptr;
};

// Shader version code of a module without shader data (printed as unknown).
constexpr uint32_t UnknownShaderVersion = 5;

// The shader-data words read from and written to "vtarn_shader_data".
struct ShaderData {
  uint32_t Version = UnknownShaderVersion;
  uint8_t CastUniformsToFloat = 0;
  uint8_t IsAdvancedBlendEnabled = 0;
  uint32_t NumViews = 0;
};

// One shader's request as the IR generator and the front ends see it.
// Compiler implements it.
class ShaderRequest {
public:
  virtual ~ShaderRequest() = default;

  // The device the request runs on; null when the request has no context.
  virtual DeviceInfo *getDevice() = 0;
  virtual const VGLC_SHADER_OPTIONS *getOptions() const = 0;
  ShaderOptions options() const { return ShaderOptions(getOptions()); }
  virtual bool isSpirvInput() const = 0;
  virtual llvm::LLVMContext *getLLVMContext() const = 0;
  virtual TInfoSink *getInfoSink() const = 0;
  // Appends "Internal compiler error: " and Message to the info sink.
  virtual void reportInternalError(const char *Message) = 0;
  // The SPIR-V front end met a fragment kill.
  virtual void setSpirvKill(bool V) = 0;
  virtual ShaderData &getShaderData() = 0;
  // Replaces the client buffer with a new block of Size bytes from the
  // plain allocate callback; null when the client fails.
  virtual void *allocateClientBuffer(uint32_t Size) = 0;

  virtual LLVMIRGen *getIRGenerator() const = 0;
  // The request takes IRGen (deleting the one it had).
  virtual void setIRGenerator(LLVMIRGen *Gen) = 0;
  // Takes Generated (the front end's module) as the request's module and
  // writes its shader-data, chip-marker and constant-store-limit metadata.
  virtual void finishModule(llvm::Module *Generated) = 0;
  virtual llvm::Module *takeModule() = 0;
};

} // namespace vglc

#endif // GL_CORE_IRGEN_SHADERREQUEST_H
