//===- ObjectLoaders.cpp - Section views of GPU objects by shader type ----===//
//
// Each loader clears the data words of its record, registers the outputs it
// wants in a fresh view and lets checkObjectType walk the section table. A
// section whose bytes lie outside the object is treated as missing, as the
// object reader does; so is an empty one (the writer lists all 56).
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/MetadataTool/ObjectLoaders.h"

#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

namespace vcc {
namespace {

// Each loader in this file passes this as the expected application type, so an object whose header
// holds another value is refused with 5.
constexpr uint32_t LoaderApplicationType = 4;

// Clears the data pointer at once but leaves the count as it was, so a count means something only
// if its data pointer is non-null after the walk. Registering one type twice would keep just the
// later output.
void want(ObjectView &V, uint32_t Type, const uint8_t **Data,
          uint32_t *Count = nullptr) {
  *Data = nullptr;
  V.DataOut[Type] = Data;
  V.CountOut[Type] = Count;
}

void registerCommon(ObjectView &V, LoaderCommonPart &C, const uint8_t **Data1) {
  want(V, 27, &C.Data27);
  want(V, 13, &C.Data13, &C.Count13);
  want(V, 20, &C.Data20);
  want(V, 17, &C.Data17);
  want(V, 19, &C.Data19);
  want(V, 1, Data1);
}

// StageType is the section of the stage's own word at offset 28 (0: none).
void registerStage(ObjectView &V, LoaderStagePart &P, uint32_t StageType) {
  want(V, 2, &P.Data2, &P.Count2);
  want(V, 3, &P.Data3, &P.Count3);
  want(V, 8, &P.Data8, &P.Count8);
  // Stays null when StageType is 0, which also means section 0 cannot be requested through this
  // parameter.
  P.StageData = nullptr;
  if (StageType)
    want(V, StageType, &P.StageData);
  // Stored before any check has run, so a non-null Object does not show that the object was
  // accepted; the loader's return value does.
  P.Object = V.Object;
}

// Takes the type found in the header, not the expected one, so the text names the loader that
// matches the object.
const char *shaderTypeHint(uint32_t Type) {
  switch (Type) {
  case ObjectVertexShader:
    return "Vertex Shader found, use LoadObjectFileDXVS\n";
  case ObjectPixelShader:
    return "Pixel Shader found, use LoadObjectFileDXPS\n";
  case ObjectComputeShader:
    return "Compute Shader found, use LoadObjectFileDXCS\n";
  case ObjectGeometryShader:
    return "Geometry Shader found, use LoadObjectFileDXGS\n";
  case ObjectHullShader:
    return "Hull Shader found, use LoadObjectFileDXHS\n";
  case ObjectDomainShader:
    return "Domain Shader found, use LoadObjectFileDXDS\n";
  default:
    return "Unknown Shader type found, library needs to be updated.\n";
  }
}

// Serves the vertex, pixel and hull records, which are one type. initObjectView has to come first,
// because it clears the tables that the register calls fill with addresses of R's fields.
template <typename Record>
uint32_t loadStaged(const ObjectSource *S, Record *R, uint32_t StageType,
                    uint32_t ShaderType) {
  ObjectView V;
  initObjectView(S, &V);
  registerCommon(V, R->Common, &R->Data1);
  registerStage(V, R->Stage, StageType);
  return checkObjectType(&V, LoaderApplicationType, ShaderType);
}

// The geometry and domain variant: the info section goes to StageInfo, and StageData stays null
// because registerStage gets 0.
template <typename Record>
uint32_t loadWithInfo(const ObjectSource *S, Record *R, uint32_t InfoType,
                      uint32_t ShaderType) {
  ObjectView V;
  initObjectView(S, &V);
  registerCommon(V, R->Common, &R->Data1);
  registerStage(V, R->Stage, 0);
  want(V, InfoType, &R->StageInfo);
  return checkObjectType(&V, LoaderApplicationType, ShaderType);
}

} // namespace

// A null source or null data ends up as size 0, which checkObjectType then refuses with 5, so the
// loaders need no null test of their own.
void initObjectView(const ObjectSource *S, ObjectView *V) {
  V->Object = S ? S->Data : nullptr;
  V->Size = S && S->Data ? S->Size : 0;
  for (uint32_t T = 0; T != NumShaderSections; ++T) {
    V->DataOut[T] = nullptr;
    V->CountOut[T] = nullptr;
  }
}

const uint8_t *getObjectElement(const uint8_t *const *AddressWord,
                                uint32_t Index, uint32_t ElementSize) {
  // Index is not compared with any count, so the caller must keep it in range. The product is
  // widened first: 0x10000 x 0x10000 would be 0 in 32 bits.
  return *AddressWord + uint64_t(Index) * ElementSize;
}

uint32_t checkObjectType(ObjectView *V, uint32_t ApplicationType,
                         uint32_t ShaderType) {
  if (!V->Object || V->Size < ShaderObjectHeaderSize) {
    logToolMessage("Object too small for its header or section table\n");
    return 5;
  }
  ShaderObjectHeader H = readShaderObjectHeader(V->Object);
  if (H.applicationType != ApplicationType) {
    logToolMessage(
        "Application Type mismatch, using wrong API to load object data?\n");
    return 5;
  }
  if (ShaderType != ObjectAnyShader && H.shaderType != ShaderType) {
    logToolMessage("Shader Type mismatch, using wrong API to load object data?\n");
    logToolMessage(shaderTypeHint(H.shaderType));
    return 5;
  }
  // Summed in 64 bits, since a client's count can wrap: 214748365 entries x 20 bytes is 4 in 32
  // bits and would pass the size test.
  uint64_t TableEnd = uint64_t(H.sectionTableOffset) +
                      uint64_t(H.sectionCount) * ShaderSectionEntrySize;
  if (TableEnd > V->Size) {
    logToolMessage("Object too small for its header or section table\n");
    return 5;
  }
  for (uint32_t I = 0; I != H.sectionCount; ++I) {
    ShaderObjectSectionEntry E = readShaderSectionEntry(
        V->Object + H.sectionTableOffset + uint64_t(I) * ShaderSectionEntrySize);
    // The range test must come first, as the type is read from the object and indexes DataOut.
    if (E.type >= NumShaderSections || !V->DataOut[E.type])
      continue;
    // A skipped section leaves its output null and the walk goes on, so the loader can still
    // return 0. If a type occurs twice, the last usable entry wins.
    if (!E.size || uint64_t(E.offset) + E.size > V->Size)
      continue;
    *V->DataOut[E.type] = V->Object + E.offset;
    if (V->CountOut[E.type])
      *V->CountOut[E.type] = E.count;
  }
  return 0;
}

uint32_t LoadObjectFileDXVS(const ObjectSource *S, VertexLoaderRecord *R) {
  return loadStaged(S, R, 0, ObjectVertexShader);
}

uint32_t LoadObjectFileDXPS(const ObjectSource *S, PixelLoaderRecord *R) {
  return loadStaged(S, R, SECT_PS_INFO, ObjectPixelShader);
}

uint32_t LoadObjectFileDXHS(const ObjectSource *S, HullLoaderRecord *R) {
  return loadStaged(S, R, SECT_HS_INFO, ObjectHullShader);
}

uint32_t LoadObjectFileDXGS(const ObjectSource *S, GeometryLoaderRecord *R) {
  return loadWithInfo(S, R, SECT_GS_INFO, ObjectGeometryShader);
}

uint32_t LoadObjectFileDXDS(const ObjectSource *S, DomainLoaderRecord *R) {
  return loadWithInfo(S, R, SECT_DS_INFO, ObjectDomainShader);
}

uint32_t LoadObjectFileDXCS(const ObjectSource *S, ComputeLoaderRecord *R) {
  ObjectView V;
  initObjectView(S, &V);
  registerCommon(V, R->Common, &R->Data1);
  want(V, SECT_CS_INFO, &R->Data26);
  return checkObjectType(&V, LoaderApplicationType, ObjectComputeShader);
}

} // namespace vcc
