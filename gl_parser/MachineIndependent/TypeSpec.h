//===- TypeSpec.h - The declaration record of the grammar -------*- C++ -*-===//
//
// TTypeSpec is what the grammar knows of a declaration before a symbol
// exists: the qualifiers, the layout values and the type as written. The
// declaration actions turn it into a TSlType (TSlType's constructor from a
// TTypeSpec) once their checks have passed.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_TYPESPEC_H
#define GL_PARSER_MACHINEINDEPENDENT_TYPESPEC_H

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/SourceLoc.h"

#include <cstdint>

class TTypeSpec {
public:
  uint32_t basicType = EbtVoid;
  uint32_t qualifier = EvqTemporary;
  uint32_t itemKind = EqiNone;
  int32_t size = 1;
  int32_t matrixRows = 1;
  uint8_t matrix = 0;
  uint8_t array = 0;
  int32_t arraySize = 0;
  TArraySizes *arraySizes = nullptr;
  // The structure's type for struct specifiers, null otherwise.
  TSlType *structType = nullptr;
  // Where the first qualifier or layout identifier was written.
  TSourceLoc position = 0;
  uint32_t layoutSelector = 0;
  uint32_t blockPacking = 0;
  uint32_t matrixLayout = 0;
  uint32_t baseAlignment = 4;
  uint32_t imageFormat = 0;
  uint32_t memoryQualifiers = 0;
  // Free for the grammar; the conversion does not read it.
  uint32_t grammarWord = 0;
  uint8_t invariant = 0;
  uint8_t precise = 0;
  uint8_t interpolation[3] = {0, 0, 0};
  uint8_t auxiliary[6] = {0, 0, 0, 0, 0, 0};
  uint16_t precision = EbpUndefined;
  uint16_t declaredPrecision = EbpUndefined;
  int32_t location = -1;
  int32_t component = -1;
  int32_t binding = -1;
  int32_t offset = -1;
  int32_t index = -1;
  int32_t layoutValue = -1;
  uint8_t explicitOffsets = 0;
  int32_t set = -1;
  int32_t inputAttachmentIndex = -1;
  int32_t constantId = -1;
  int32_t viewCount = -1;
  uint8_t subsampled = 0;
  // IO-block declarations mark the specs of the block's members.
  uint8_t ioBlockMember = 0;
  uint8_t ioBlockArrayed = 0;
  uint8_t ioBlockNamed = 0;

  // A plain type: basic type, storage and vector size.
  static TTypeSpec make(uint32_t Basic, uint32_t Qualifier = EvqTemporary,
                        int Size = 1) {
    TTypeSpec S;
    S.basicType = Basic;
    S.qualifier = Qualifier;
    S.size = Size;
    return S;
  }
  void setArray(int Size) {
    array = 1;
    arraySize = Size;
  }
};

#endif // GL_PARSER_MACHINEINDEPENDENT_TYPESPEC_H
