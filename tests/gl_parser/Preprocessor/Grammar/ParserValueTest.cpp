//===- ParserValueTest.cpp - The parser's value record --------------------===//
#include "gl_parser/Preprocessor/Grammar/ParserValue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The location is written through one member and read back through the lexer, intermediate and
// block views, so its place in each of them has to stay the same.
TEST(ParserValue, EveryViewSharesTheLocationWord) {
  TParserValue V;
  std::memset(&V, 0, sizeof(V));
  V.line = makeSourceLoc(2, 70005);
  EXPECT_EQ(V.lex.line, makeSourceLoc(2, 70005));
  EXPECT_EQ(V.interm.line, makeSourceLoc(2, 70005));
  // The constant values overlay the identifier text.
  V.lex.i = -7;
  // The byte view reads the low byte of the integer: -7 & 0xFF is 249.
  EXPECT_EQ(V.lex.b, uint8_t(-7 & 0xFF));
  // Storing a constant must leave the location word untouched, so the two may not overlap.
  EXPECT_EQ(V.line, makeSourceLoc(2, 70005));
  // The interface-block view shares it too.
  EXPECT_EQ(V.block.line, makeSourceLoc(2, 70005));
}

TEST(ParseTypeStack, ReachKeepsTheRecordsBelowTheTop) {
  TParseTypeStack Stack;
  // reach(3) makes index 3 usable, not just three records.
  TPublicType *Types = Stack.reach(3);
  Types[3].initFresh(EbtInt, 7, true, EbpHigh);
  Types[0].initFresh(EbtFloat, 9, false, EbpLow);
  // Growing far past the first block keeps what was written.
  Types = Stack.reach(5000);
  // Types was fetched again after the growth, because the records may have moved and the earlier
  // pointer must not be used.
  EXPECT_EQ(Types[3].basicType, uint32_t(EbtInt));
  EXPECT_EQ(Types[3].typeLine, 7u);
  EXPECT_EQ(Types[0].precision, EbpLow);
  Types[5000].initFresh(EbtBool, 11, true, EbpHigh);
  EXPECT_EQ(Stack.reach(5000)[5000].basicType, uint32_t(EbtBool));
}

TEST(PublicType, FreshValues) {
  TPublicType T;
  // The fill pattern makes any checked field that initFresh() skips show up as garbage.
  std::memset(&T, 0xAB, sizeof(T));
  T.initFresh(EbtFloat, 0x10003, /*GlobalScope=*/true, EbpMedium);
  EXPECT_EQ(T.basicType, uint32_t(EbtFloat));
  EXPECT_EQ(T.storage, uint32_t(EvqGlobal));
  EXPECT_EQ(T.qualifierKind, 0u);
  EXPECT_EQ(T.size, 1u);
  EXPECT_EQ(T.matrixRows, 1u);
  // Or-ing the flags gives zero only if every one of them is zero.
  EXPECT_EQ(T.matrix | T.array, 0);
  EXPECT_EQ(T.arraySize, 0u);
  EXPECT_EQ(T.arraySizes, nullptr);
  EXPECT_EQ(T.userDef, nullptr);
  EXPECT_EQ(T.typeLine, 0x10003u);
  EXPECT_EQ(T.layoutKind | T.blockPacking | T.matrixLayout, 0u);
  EXPECT_EQ(T.carriedWord, 4u);
  EXPECT_EQ(T.imageFormat | T.memoryQualifiers, 0u);
  EXPECT_EQ(T.invariant | T.precise | T.flat | T.smooth | T.noperspective |
                T.centroid | T.sample | T.patch,
            0);
  EXPECT_EQ(T.precision, EbpMedium);
  EXPECT_EQ(T.declaredPrecision, EbpUndefined);
  // Unset ids are -1 because 0 is a valid layout value.
  for (int32_t Id :
       {T.layoutLocation, T.layoutComponent, T.layoutBinding, T.layoutOffset,
        T.layoutIndex, T.unsetLayoutId, T.layoutSet,
        T.layoutInputAttachmentIndex, T.layoutConstantId, T.layoutNumViews})
    EXPECT_EQ(Id, -1);
  EXPECT_EQ(T.layoutPushConstant | T.layoutSubsampled, 0);

  // A second call on the used record must replace the storage and the precision.
  T.initFresh(EbtInt, 1, /*GlobalScope=*/false, EbpHigh);
  EXPECT_EQ(T.storage, uint32_t(EvqTemporary));
  EXPECT_EQ(T.precision, EbpHigh);
}

} // namespace
