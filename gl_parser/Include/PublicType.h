//===- PublicType.h - The type a declaration is building --------*- C++ -*-===//
//
// While the grammar reduces type specifiers and qualifiers it builds the type
// in a TPublicType: a plain record kept beside the parser's value stack
// (TParseTypeStack), one per stack depth, so that a shift or a reduction
// copies only the small value record. TSlType is made from it once the type
// is complete. A type keyword starts it "fresh" (initFresh); every qualifier
// rule then fills its own fields.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_PUBLICTYPE_H
#define GL_PARSER_INCLUDE_PUBLICTYPE_H

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/SourceLoc.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

struct TPublicType {
  uint32_t basicType;
  uint32_t storage;
  // The kind of single qualifier a qualifier-list entry stands for
  // (TSlQualifierItem), 0 for an ordinary type.
  uint32_t qualifierKind;
  uint32_t size;
  uint32_t matrixRows;
  uint8_t matrix;
  uint8_t array;
  uint32_t arraySize;
  TArraySizes *arraySizes;
  TSlType *userDef;
  TSourceLoc typeLine;
  uint32_t layoutKind;
  uint32_t blockPacking;
  uint32_t matrixLayout;
  // Carried into the type unchanged; no rule reads it.
  uint32_t carriedWord;
  uint32_t imageFormat;
  uint32_t memoryQualifiers;
  uint8_t invariant;
  uint8_t precise;
  uint8_t flat;
  uint8_t smooth;
  uint8_t noperspective;
  uint8_t centroid;
  uint8_t sample;
  uint8_t patch;
  uint16_t precision;
  uint16_t declaredPrecision;
  int32_t layoutLocation;
  int32_t layoutComponent;
  int32_t layoutBinding;
  int32_t layoutOffset;
  int32_t layoutIndex;
  // No rule sets it.
  int32_t unsetLayoutId;
  uint8_t layoutPushConstant;
  int32_t layoutSet;
  int32_t layoutInputAttachmentIndex;
  int32_t layoutConstantId;
  int32_t layoutNumViews;
  uint8_t layoutSubsampled;

  // The value a type keyword gives: the basic type at Line, global storage
  // at global scope (temporary inside a function), the given precision and
  // every other field unset.
  void initFresh(uint32_t BasicType, TSourceLoc Line, bool GlobalScope,
                 uint16_t Precision) {
    basicType = BasicType;
    storage = GlobalScope ? EvqGlobal : EvqTemporary;
    qualifierKind = EqiNone;
    size = 1;
    matrixRows = 1;
    matrix = 0;
    array = 0;
    arraySize = 0;
    arraySizes = nullptr;
    userDef = nullptr;
    typeLine = Line;
    layoutKind = 0;
    blockPacking = EbpNone;
    matrixLayout = EmlNone;
    carriedWord = 4;
    imageFormat = 0;
    memoryQualifiers = 0;
    invariant = precise = flat = smooth = noperspective = centroid = sample =
        patch = 0;
    precision = Precision;
    declaredPrecision = EbpUndefined;
    layoutLocation = layoutComponent = layoutBinding = layoutOffset =
        layoutIndex = unsetLayoutId = -1;
    layoutPushConstant = 0;
    layoutSet = layoutInputAttachmentIndex = layoutConstantId = layoutNumViews =
        -1;
    layoutSubsampled = 0;
  }
};

// The parser copies values with memcpy and keeps them in a union.
static_assert(std::is_trivially_copyable_v<TPublicType> &&
                  std::is_trivially_default_constructible_v<TPublicType>,
              "TPublicType must stay a plain record");

// The public types of a parse's values, indexed by the value's depth on the
// parser's value stack. A value keeps its depth from the reduction that makes
// it until it is popped, so the record at that depth is its own: a rule's
// result takes the depth of its first symbol, and an action that makes the
// result's type from a later symbol copies that record down. Records above
// the stack's top are stale; every rule that starts a type fills it first.
class TParseTypeStack {
public:
  // The records for depths 0 to Top, valid until the next call.
  TPublicType *reach(size_t Top) {
    if (Top >= Types.size())
      Types.resize(Top < 32 ? 64 : 2 * Top);
    return Types.data();
  }

private:
  std::vector<TPublicType> Types;
};

#endif // GL_PARSER_INCLUDE_PUBLICTYPE_H
