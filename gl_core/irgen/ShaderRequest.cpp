//===- ShaderRequest.cpp - What the lower layers read of a request --------===//
#include "gl_core/irgen/ShaderRequest.h"

#include "llvm/VGPU/VGPUAssert.h"

// Stage matters only for buffer blocks; texture slots use the fragment limit in every stage.
int32_t vglc::resourceLimitForSlotType(const int32_t *Limits, unsigned SlotType,
                                       unsigned Stage) {
  switch (SlotType) {
  case SlotTypeUniformBuffer:
    return Limits[LimitMaxUniformBuffers];
  case SlotTypeTexture:
    return Limits[LimitMaxFragmentTextureImageUnits];
  case SlotTypeImage:
    return Limits[LimitMaxImageUnits];
  case SlotTypeAtomicCounterBuffer:
    return Limits[LimitMaxAtomicCounterBuffers];
  case SlotTypeBufferBlock:
    return Stage == VGLC_STAGE_COMPUTE ? Limits[LimitMaxComputeBufferBlocks]
                                       : Limits[LimitMaxBufferBlocks];
  }
  VGPU_UNREACHABLE("no resource limit for this slot type");
}

// The result is a view into the caller's string, which must outlive it. A layout without the
// prefix comes back unchanged.
llvm::StringRef vglc::toLLVMDataLayout(llvm::StringRef Layout) {
  Layout.consume_front("X-");
  return Layout;
}

std::string vglc::moduleNameFromControl(const VGLC_COMPILE_CONTROL *Control) {
  if (!Control || !Control->name)
    return UnnamedRequestName;
  llvm::StringRef Name(Control->name);
  // Without ".spv", find returns npos and substr keeps the whole name. "blur.spv.opt" becomes
  // "blur".
  size_t Spv = Name.find(".spv");
  return Name.substr(0, Spv).str();
}
