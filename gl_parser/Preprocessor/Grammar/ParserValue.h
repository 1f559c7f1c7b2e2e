//===- ParserValue.h - The value record of the generated parsers -*- C++ -*-=//
//
// One record type is the scanner's out-value, every entry of the parser's
// value stack and the result of a rule action. It is a union whose views all
// begin with the location word, so `line` reads the same through any of
// them. The scanners write the token view `lex`; the actions write the
// nonterminal view `interm`, or `block` for the value of an interface block.
// The public type a value carries is not in the record: it lives in the parse
// context's TParseTypeStack at the value's stack depth, so that the record the
// parser copies on every shift and reduction stays a few words. Everything it
// points to lives in the compile's pool.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMAR_PARSERVALUE_H
#define GL_PARSER_PREPROCESSOR_GRAMMAR_PARSERVALUE_H

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/PublicType.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/QualifierList.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class TAstNode;
class TSlFunction;
class TSlSymbol;


union TParserValue {
  // Location: the source position (SourceLoc.h).
  TSourceLoc line;

  struct {
    TSourceLoc line;
    union {
      char *string; // IDENTIFIER, TYPE_NAME, FIELD_SELECTION (pool copy)
      int32_t i;    // INTCONSTANT, UINTCONSTANT (the 32-bit pattern)
      float f;      // FLOATCONSTANT
      uint8_t b;    // BOOLCONSTANT: 1 true, 0 false
    };
    uint32_t length;
    TSlSymbol *symbol; // the symbol found for IDENTIFIER or TYPE_NAME
  } lex;

  struct {
    TSourceLoc line;
    uint32_t op;
    TAstNode *node;
    TAstNode *node2;
    union {
      TSlFunction *function;
      struct {
        char *name; // null when unnamed
        uint32_t nameLength;
        TSlType *type;
      } param;
      uint32_t qualifierCode;
      int32_t arraySize;
      TArraySizes *arraySizes; // 0 for an unsized dimension
      TQualifierList *qualifierList;
      struct {
        TSlType *qualifier;
        TSourceLoc qualifierLine;
      };
      TTypeList *fieldList;
      struct {
        TSlType *field;
        TSourceLoc fieldLine;
      };
    };
  } interm;

  // The value of interface_block; its qualifier's public type stays at the
  // value's depth of the type stack.
  struct {
    TSourceLoc line;
    char *name;
    uint32_t nameLength;
    TTypeList *fields;
    TSourceLoc nameLine; // where the block name was written
  } block;
};

static_assert(std::is_trivially_copyable_v<TParserValue>,
              "the parser copies values with memcpy");
static_assert(offsetof(TParserValue, lex.line) == 0 &&
                  offsetof(TParserValue, interm.line) == 0 &&
                  offsetof(TParserValue, block.line) == 0,
              "every view starts with the location word");
static_assert(sizeof(TParserValue) <= 56,
              "the parser copies the record on every shift and reduction");

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_PARSERVALUE_H
