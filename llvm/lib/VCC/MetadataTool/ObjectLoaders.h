//===- ObjectLoaders.h - Section views of GPU objects by shader type -*- C++ -*-===//
//
// The loaders gather, for an object of one shader stage, the addresses of a
// fixed set of its sections and some element counts into a record whose
// layout depends on the stage. They share an object view (where each
// section's address and count should go), the type check and a walk over the
// section table. Messages go through logToolMessage.
//
// The object comes from a client, so the header and the section table must
// lie inside the object's stated size, and so must every section the walk
// hands out; anything else refuses the object.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATATOOL_OBJECTLOADERS_H
#define VGLC_VCC_METADATATOOL_OBJECTLOADERS_H

#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <cstdint>

namespace vcc {

// An object in memory: its bytes (they begin with the header) and its size.
struct ObjectSource {
  const uint8_t *Data;
  uint32_t Size;
};

// Where the walk stores each section's data address and element count; a
// null entry is not wanted.
struct ObjectView {
  const uint8_t *Object;
  uint32_t Size;
  const uint8_t **DataOut[NumShaderSections];
  uint32_t *CountOut[NumShaderSections];
};

// The part every loader record shares.
struct LoaderCommonPart {
  const uint8_t *Data27;
  const uint8_t *Data13;
  uint32_t Count13;
  const uint8_t *Data20;
  const uint8_t *Data17;
  const uint8_t *Data19;
};

// The stage part of the vertex, pixel, geometry, domain and hull records.
struct LoaderStagePart {
  const uint8_t *Data2;
  const uint8_t *Data3;
  const uint8_t *Data8;
  const uint8_t *Object;
  uint32_t Count2;
  uint32_t Count3;
  uint32_t Count8;
  // 0 for vertex, geometry and domain; data 25 for pixel, data 23 for hull.
  const uint8_t *StageData;
};

struct VertexLoaderRecord {
  LoaderStagePart Stage;
  LoaderCommonPart Common;
  const uint8_t *Data1;
};
using PixelLoaderRecord = VertexLoaderRecord;
using HullLoaderRecord = VertexLoaderRecord;

struct GeometryLoaderRecord {
  LoaderStagePart Stage;
  const uint8_t *StageInfo; // data 21 for geometry, data 24 for domain
  LoaderCommonPart Common;
  const uint8_t *Data1;
};
using DomainLoaderRecord = GeometryLoaderRecord;

struct ComputeLoaderRecord {
  const uint8_t *Data26;
  LoaderCommonPart Common;
  const uint8_t *Data1;
};

// Shader types of the object header; 100 as an expected type accepts all.
enum : uint32_t {
  ObjectVertexShader = 0,
  ObjectPixelShader = 1,
  ObjectComputeShader = 2,
  ObjectGeometryShader = 3,
  ObjectHullShader = 4,
  ObjectDomainShader = 5,
  ObjectAnyShader = 100,
};

uint32_t LoadObjectFileDXVS(const ObjectSource *S, VertexLoaderRecord *R);
uint32_t LoadObjectFileDXPS(const ObjectSource *S, PixelLoaderRecord *R);
uint32_t LoadObjectFileDXGS(const ObjectSource *S, GeometryLoaderRecord *R);
uint32_t LoadObjectFileDXDS(const ObjectSource *S, DomainLoaderRecord *R);
uint32_t LoadObjectFileDXHS(const ObjectSource *S, HullLoaderRecord *R);
uint32_t LoadObjectFileDXCS(const ObjectSource *S, ComputeLoaderRecord *R);

// Stores the object and clears both tables.
void initObjectView(const ObjectSource *S, ObjectView *V);

// The address in *AddressWord plus Index x ElementSize.
const uint8_t *getObjectElement(const uint8_t *const *AddressWord,
                                uint32_t Index, uint32_t ElementSize);

// Checks the header's application and shader type and, when they match,
// walks the section table into the registered outputs. 0, or 5 on a
// mismatch or an object whose header, table or sections lie outside it.
uint32_t checkObjectType(ObjectView *V, uint32_t ApplicationType,
                         uint32_t ShaderType);

} // namespace vcc

#endif // VGLC_VCC_METADATATOOL_OBJECTLOADERS_H
