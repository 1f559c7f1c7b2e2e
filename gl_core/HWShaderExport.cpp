//===- HWShaderExport.cpp - Hardware-shader and program metadata ----------===//
//
// The records a link hands back for a compiled object: the metadata tree of
// the stage, filled from the object by the shader-metadata library, with the
// shader's GLSL symbol data; and the program metadata of a program object.
//
//===----------------------------------------------------------------------===//
#include "gl_core/MetaDataExportGL.h"

#include "gl_core/Context.h"
#include "gl_core/MetaDataFree.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/VGPU/ClientHandles.h"

#include <cstring>

using namespace vglc;

MetadataReporterScope::MetadataReporterScope(vcc::MetadataContext &Meta,
                                             const Context &Ctx)
    : Handle(vgpu::registerClientBlock(const_cast<Context *>(&Ctx))) {
  Meta.setReporter(Handle, [](uint32_t H, const char *Text) {
    if (auto *C = static_cast<const Context *>(vgpu::resolveClientBlock(H)))
      C->print(Text);
  });
}

MetadataReporterScope::~MetadataReporterScope() {
  vgpu::releaseClientBlock(Handle);
}

namespace {

struct KindAllocator {
  Context *Ctx;
  uint32_t Kind;
};

void *allocateKind(void *Handle, uint32_t Size) {
  auto *A = static_cast<KindAllocator *>(Handle);
  return clientAllocate(*A->Ctx, A->Kind, Size, 1);
}

// Device memory of the shader handles, by their kinds.
void *allocateDevice(void *Handle, uint32_t Size, uint32_t Kind) {
  return clientAllocate(*static_cast<KindAllocator *>(Handle)->Ctx, Kind, Size,
                        1);
}

// Fills Layout over Object into *Out from client memory of Kind.
// A hardware shader's device memory takes the kinds of its handles; a
// program's takes the block's kind, as its release gives it back.
uint32_t fillFromObject(Context &Ctx, const vcc::MetadataDescriptor *Layout,
                        const void *Object, uint32_t Size, uint32_t Kind,
                        void **Out,
                        const vcc::MetadataObjectRecord *Stages = nullptr,
                        const char *InfoLog = nullptr) {
  KindAllocator Holder{&Ctx, Kind};
  vcc::MetadataClientAllocator Allocator{
      &Holder, allocateKind,
      Kind == VGLC_MEM_RECORD ? allocateDevice : nullptr};
  vcc::MetadataContext Meta;
  MetadataReporterScope Reporter(Meta, Ctx);
  Meta.setClientAllocator(&Allocator);
  Meta.setStatsMemo(&Ctx.statsMemo());
  Meta.setObject(static_cast<const uint8_t *>(Object), Size);
  if (Stages) {
    Meta.setProgramObjects(Stages);
    Meta.multiVariantAllocations = true;
  }
  if (InfoLog)
    Meta.setInfoLog(InfoLog);
  uint32_t Status = Meta.fill(Layout, Out);
  if (!(Status & 1))
    return 0;
  auto Release = [&](void *P) {
    if (P && Ctx.getFreeCallback())
      Ctx.getFreeCallback()(Ctx.getClientHandle(), P);
  };
  takeBackTreeHandle(*Out);
  Release(*Out);
  *Out = nullptr;
  // The device copies of a failed fill belong to no tree, in every slot
  // the fill went through.
  for (uint32_t Slot = 0; Slot < (Stages ? vcc::NumMetadataStageSlots : 1);
       ++Slot) {
    if (Stages)
      Meta.switchToStageSlot(Slot);
    for (vcc::MetadataAllocationSlot *S :
         {&Meta.codeAllocation(), &Meta.immediateCBAllocation(),
          &Meta.defaultCBAllocation()})
      if (S->Size && S->Handle) {
        Release(vgpu::resolveClientBlock(S->Handle));
        vgpu::releaseClientBlock(S->Handle);
        *S = vcc::MetadataAllocationSlot();
      }
  }
  return 1;
}

} // namespace

VGLC_METADATA_HWSHADER *MetaDataExportGL::exportHWShaderMetadata(
    uint32_t Stage, uint32_t ShaderVersion, const void *Object,
    uint32_t ObjectSize, const GLSLSymbolLists *Lists,
    uint32_t CastUniformsToFloat, uint32_t IsAdvancedBlendEnabled, uint32_t,
    uint32_t NumViews, uint8_t KindFilter) {
  const vcc::MetadataDescriptor *Layout = vcc::hwShaderStageLayout(Stage);
  if (!Layout || !Object)
    return nullptr;
  auto *Record = static_cast<VGLC_METADATA_HWSHADER *>(
      clientAllocate(*Ctx, VGLC_MEM_RECORD, sizeof(VGLC_METADATA_HWSHADER), 1));
  if (!Record)
    return nullptr;
  void *Tree = nullptr;
  if (fillFromObject(*Ctx, Layout, Object, ObjectSize, VGLC_MEM_RECORD,
                     &Tree) != 0) {
    if (Ctx->getFreeCallback())
      Ctx->getFreeCallback()(Ctx->getClientHandle(), Record);
    return nullptr;
  }
  Record->metadata = static_cast<uint32_t *>(Tree);
  if (SourceData) {
    // The record takes over the arrays and strings of the source.
    Record->symbols = *SourceData;
    std::memset(SourceData, 0, sizeof(*SourceData));
  } else if (!buildGLSLSymbolData(*this, &Record->symbols, Lists,
                                  KindFilter)) {
    releaseGLSLSymbolData(*Ctx, Record->symbols);
    takeBackTreeHandle(Tree);
    if (Ctx->getFreeCallback()) {
      Ctx->getFreeCallback()(Ctx->getClientHandle(), Tree);
      Ctx->getFreeCallback()(Ctx->getClientHandle(), Record);
    }
    return nullptr;
  }
  Record->shaderVersion = ShaderVersion;
  Record->numViews = NumViews;
  Record->shaderFlags =
      (CastUniformsToFloat ? 1u : 0u) | (IsAdvancedBlendEnabled ? 2u : 0u);
  noteHandedOutRecord(Record);
  return Record;
}

uint32_t MetaDataExportGL::fillProgramMetadata(
    void **Out, const void *Object, uint32_t Size,
    const vcc::MetadataObjectRecord *Stages, const char *InfoLog) {
  *Out = nullptr;
  if (!Object)
    return 1;
  uint32_t Status =
      fillFromObject(*Ctx, vcc::VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM, Object,
                     Size, VGLC_MEM_PROGRAM_BINARY, Out, Stages, InfoLog);
  // The program's stages have been read twice now: their texts go.
  Ctx->statsMemo().clear();
  return Status;
}

uint32_t vglc::getProgramStageSlot(uint32_t Stage, bool Binning) {
  switch (Stage) {
  case VGLC_STAGE_VERTEX:
    return Binning ? 3 : 2;
  case VGLC_STAGE_TESS_CONTROL:
    return Binning ? 5 : 4;
  case VGLC_STAGE_TESS_EVAL:
    return Binning ? 7 : 6;
  case VGLC_STAGE_GEOMETRY:
    return Binning ? 9 : 8;
  case VGLC_STAGE_FRAGMENT:
    return Binning ? NoProgramStageSlot : 10;
  case VGLC_STAGE_COMPUTE:
    return Binning ? NoProgramStageSlot : 11;
  default:
    return NoProgramStageSlot;
  }
}
