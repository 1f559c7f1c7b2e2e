//===- BuiltInDeclarers.h - Built-in function declarers ---------*- C++ -*-===//
//
// The per-instance declarers of the texture, image and atomic families that
// the lazy declaration runs for every sampler or image type of a family, and
// the eager declarations of the stage functions, the ESSL 1.00 texture
// functions and the atomic counters that the compile driver makes before the
// parse.
//
// Lazily declared overloads get no unique id and go into the level passed;
// eager ones take the table's next unique id and go into its innermost
// level.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_BUILTINDECLARERS_H
#define GL_PARSER_MACHINEINDEPENDENT_BUILTINDECLARERS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"

#include <cstdint>
#include <initializer_list>

class TSlFunction;
class TSlSymbolTable;
class TSlSymbolTableLevel;

// One parameter of a built-in: scalar or vector of Basic, qualifier `in`
// unless given, an array of ArraySize elements when ArraySize > 0.
struct TBuiltInParam {
  const char *name;
  uint32_t basic;
  int size = 1;
  uint32_t qualifier = EvqIn;
  int arraySize = 0;
};

// A function symbol with a temporary return type and the parameters, all
// without precision and with operator code Op.
TSlFunction *makeBuiltInFunction(const char *Name, uint32_t ReturnBasic,
                                 int ReturnSize, int32_t Op,
                                 std::initializer_list<TBuiltInParam> Params,
                                 uint64_t Extensions = 0);
// Gives F the next unique id of the table and enters it into the innermost
// level; an overload already there keeps its place.
void insertEagerBuiltIn(TSlSymbolTable &Table, TSlFunction *F);

//===----------------------------------------------------------------------===//
// Texture lookup families
//===----------------------------------------------------------------------===//

void declareTextureSize(uint32_t Sampler, int32_t Op, int ResultSize,
                        TSlSymbolTableLevel &Level, bool HasLod);
void declareTexture(uint32_t Sampler, uint32_t Result, int32_t Op,
                    int ResultSize, int CoordSize, TSlSymbolTableLevel &Level);
void declareTextureOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                          int ResultSize, int CoordSize, int OffsetSize,
                          TSlSymbolTableLevel &Level);
void declareTextureProj(uint32_t Sampler, uint32_t Result, int32_t Op,
                        int ResultSize, int CoordSize,
                        TSlSymbolTableLevel &Level);
void declareTextureProjOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                              int ResultSize, int CoordSize, int OffsetSize,
                              TSlSymbolTableLevel &Level);
void declareTextureLod(uint32_t Sampler, uint32_t Result, int32_t Op,
                       int ResultSize, int CoordSize,
                       TSlSymbolTableLevel &Level);
void declareTextureLodOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                             int ResultSize, int CoordSize, int OffsetSize,
                             TSlSymbolTableLevel &Level);
void declareTextureProjLod(uint32_t Sampler, uint32_t Result, int32_t Op,
                           int ResultSize, int CoordSize,
                           TSlSymbolTableLevel &Level);
void declareTextureProjLodOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                 int ResultSize, int CoordSize, int OffsetSize,
                                 TSlSymbolTableLevel &Level);
void declareTexelFetch(uint32_t Sampler, uint32_t Result, int32_t Op,
                       int ResultSize, int CoordSize,
                       TSlSymbolTableLevel &Level, bool HasLod, bool HasSample);
void declareTexelFetchOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                             int ResultSize, int CoordSize, int OffsetSize,
                             TSlSymbolTableLevel &Level);
void declareTextureGrad(uint32_t Sampler, uint32_t Result, int32_t Op,
                        int ResultSize, int CoordSize, int GradSize,
                        TSlSymbolTableLevel &Level);
void declareTextureGradOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                              int ResultSize, int CoordSize, int GradSize,
                              int OffsetSize, TSlSymbolTableLevel &Level);
void declareTextureProjGrad(uint32_t Sampler, uint32_t Result, int32_t Op,
                            int ResultSize, int CoordSize, int GradSize,
                            TSlSymbolTableLevel &Level);
void declareTextureProjGradOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                  int ResultSize, int CoordSize, int GradSize,
                                  int OffsetSize, TSlSymbolTableLevel &Level);
void declareTextureGather(uint32_t Sampler, uint32_t Result, int32_t Op,
                          int ResultSize, int CoordSize,
                          TSlSymbolTableLevel &Level);
void declareTextureGatherShadow(uint32_t Sampler, uint32_t Result, int32_t Op,
                                int ResultSize, int CoordSize,
                                TSlSymbolTableLevel &Level);
void declareTextureGatherOffset(uint32_t Sampler, uint32_t Result, int32_t Op,
                                int ResultSize, int CoordSize, int OffsetSize,
                                TSlSymbolTableLevel &Level);
void declareTextureGatherOffsets(uint32_t Sampler, uint32_t Result, int32_t Op,
                                 int ResultSize, int CoordSize, int OffsetSize,
                                 TSlSymbolTableLevel &Level);

//===----------------------------------------------------------------------===//
// Image and memory atomics
//===----------------------------------------------------------------------===//

void declareImageLoad(uint32_t Image, uint32_t Result, int32_t Op,
                      int ResultSize, int CoordSize, bool Sample,
                      TSlSymbolTableLevel &Level);
void declareImageStore(uint32_t Image, uint32_t Data, int32_t Op, int CoordSize,
                       int DataSize, bool Sample, TSlSymbolTableLevel &Level);
void declareImageSize(uint32_t Image, int ResultSize,
                      TSlSymbolTableLevel &Level);
void declareImageAtomics(uint32_t Image, uint32_t Data, int CoordSize,
                         bool Sample, TSlSymbolTableLevel &Level);
void declareMemoryAtomics(uint32_t Data, TSlSymbolTableLevel &Level);

//===----------------------------------------------------------------------===//
// Eager declarations
//===----------------------------------------------------------------------===//

void InitializeAtomicCounters(TSlSymbolTable &Table);
void InitializeTexture100Vertex(TSlSymbolTable &Table);
void InitializeTexture100Fragment(TSlSymbolTable &Table, bool Interpolate);
void InitializeGeometryBuiltIns(TSlSymbolTable &Table);
void InitializeBarrier(TSlSymbolTable &Table);
void InitializeDerivatives(TSlSymbolTable &Table);
void InitializeMemoryBarriers(TSlSymbolTable &Table, uint32_t Stage);
void InitializeBlockMatch(TSlSymbolTable &Table);

#endif // GL_PARSER_MACHINEINDEPENDENT_BUILTINDECLARERS_H
