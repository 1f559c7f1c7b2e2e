//===- ScannerTablesTest.cpp - Keywords, numbers and names of both scanners
//===//
//
// The scanners run on real preprocessed text: keyword codes by version and
// Vulkan flag, reserved words, number conversion and its reports, fields,
// the type-name protocol, identifier lengths and token locations.
//
//===----------------------------------------------------------------------===//
#include "ScanHarness.h"

#include "Essl100Parser.h"
#include "Essl3Parser.h"
#include "gl_parser/Preprocessor/Grammar/ScannerState.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/Support/Error.h"

#include <cmath>
#include <cstring>

using namespace scantest;

namespace {

// The two fixtures add nothing to PoolTest; they just sort the tests by scanner. The split isn't
// strict: some Essl3Scanner tests also run the ESSL 1.00 scanner, to show where it differs.
class Essl3Scanner : public PoolTest {};
class Essl100Scanner : public PoolTest {};

// The quote that closes the reported word is part of this string, and so is the trailing blank.
// For `class` the expected line is built as "ERROR: 0:1: 'class' : Reserved word. ".
const std::string Reserved = "' : Reserved word. ";

// One word scanned alone. The version and the Vulkan flag go into the Context, and `setsAfterType`
// is compared with the parse state's lexAfterType after the scan. Rows with code 0 never reach
// that comparison, so their last field has no effect.
struct KeywordCase {
  const char *word;
  int version;
  bool vulkan;
  int code;           // 0: reported as a reserved word
  bool setsAfterType; // the keyword starts a type
};

// The same word can appear in several rows, because its code depends on the version or the Vulkan
// flag: `buffer` is a plain name at 300 and a keyword at 310, while `sampler1D` is refused at 320
// without Vulkan and is a type at 300 with it.
TEST_F(Essl3Scanner, KeywordsByVersionAndVulkan) {
  const KeywordCase Cases[] = {
      {"attribute", 300, false, ESSL3_ATTRIBUTE, false},
      {"varying", 300, false, ESSL3_VARYING, false},
      {"buffer", 300, false, ESSL3_IDENTIFIER, false},
      {"buffer", 310, false, ESSL3_BUFFER, false},
      {"shared", 300, false, ESSL3_SHARED, false},
      {"float", 300, false, ESSL3_FLOAT, true},
      {"atomic_uint", 300, false, ESSL3_ATOMIC_UINT, true},
      {"mat4x3", 300, false, ESSL3_MAT4X3, true},
      {"usamplerCubeArray", 300, false, ESSL3_USAMPLERCUBEARRAY, true},
      {"samplerExternalOES", 300, false, ESSL3_SAMPLEREXTERNALOES, true},
      {"__samplerExternal2DY2YEXT", 300, false, ESSL3_SAMPLEREXTERNAL2DY2YEXT,
       true},
      {"textureExternalOES", 300, false, ESSL3_TEXTUREEXTERNALOES, true},
      {"__textureExternal2DY2YEXT", 300, false, ESSL3_TEXTUREEXTERNAL2DY2YEXT,
       true},
      {"itexture2DMSArray", 300, false, ESSL3_ITEXTURE2DMSARRAY, true},
      {"uimageBuffer", 300, false, ESSL3_UIMAGEBUFFER, true},
      {"isubpassInputMS", 300, false, ESSL3_ISUBPASSINPUTMS, true},
      {"yuvCscStandardEXT", 300, false, ESSL3_YUVCSCSTANDARDEXT, true},
      {"lowp", 300, false, ESSL3_LOW_PRECISION, false},
      {"highp", 300, false, ESSL3_HIGH_PRECISION, false},
      {"precise", 300, false, ESSL3_PRECISE, false},
      // Gated by the version.
      {"noperspective", 300, false, 0, false},
      {"noperspective", 310, false, ESSL3_NOPERSPECTIVE, false},
      // Gated by the Vulkan API.
      {"sampler1D", 320, false, 0, false},
      {"sampler1D", 300, true, ESSL3_SAMPLER1D, true},
      {"usampler1DArray", 300, true, ESSL3_USAMPLER1DARRAY, true},
      {"sampler", 320, false, ESSL3_IDENTIFIER, false},
      {"sampler", 300, true, ESSL3_SAMPLER, true},
      {"samplerShadow", 300, false, ESSL3_SAMPLERSHADOW, true},
      // Reserved words.
      {"class", 300, false, 0, false},
      {"superp", 300, true, 0, false},
      {"sampler2DRect", 300, false, 0, false},
      {"isampler2DRect", 300, false, 0, false},
      {"image1DArray", 300, false, 0, false},
      {"active", 300, false, 0, false},
      {"sampler2DNV21", 300, false, 0, false},
      {"resource", 320, true, 0, false},
      // Shadow image names are not reserved in any ESSL 3.x version.
      {"image2DShadow", 300, false, ESSL3_IDENTIFIER, false},
      {"image1DArrayShadow", 320, false, ESSL3_IDENTIFIER, false},
      {"image1DShadow", 310, true, ESSL3_IDENTIFIER, false},
      // Near misses stay identifiers.
      {"floats", 300, false, ESSL3_IDENTIFIER, false},
      {"Float", 300, false, ESSL3_IDENTIFIER, false},
  };
  for (const KeywordCase &K : Cases) {
    SCOPED_TRACE(std::string(K.word) + " at " + std::to_string(K.version) +
                 (K.vulkan ? " (Vulkan)" : ""));
    // A fresh Context per row is needed because the scan leaves state behind, such as
    // lexAfterType, which would change how the next word is read.
    Context C(K.version, K.vulkan);
    ScanRun R = scan3(C, K.word);
    // A reserved word is reported and yields no token, so the parser sees an empty input and the
    // run ends with result 1. The log size is asserted before the first entry is read.
    if (K.code == 0) {
      EXPECT_TRUE(R.tokens.empty());
      ASSERT_EQ(R.log.size(), 1u);
      EXPECT_EQ(R.log[0], "ERROR: 0:1: '" + std::string(K.word) + Reserved);
      EXPECT_EQ(R.result, 1);
      continue;
    }
    ASSERT_EQ(R.tokens.size(), 1u);
    EXPECT_EQ(R.tokens[0].code, K.code);
    EXPECT_EQ(R.tokens[0].line, 1u);
    // The source is a single word, so the flag still holds what that word left. `float` leaves it
    // set, and `lowp`, a qualifier, leaves it clear.
    EXPECT_EQ(C.parse.lexAfterType, K.setsAfterType);
    EXPECT_TRUE(R.log.empty());
  }
}

// The ESSL 1.00 counterpart of the keyword table, with version 100 in each row. The sets cut both
// ways: `switch` is a keyword of later versions but reserved here, while `active` is reserved in
// ESSL 3.x and an ordinary name here.
TEST_F(Essl100Scanner, KeywordsAndReservedWords) {
  const KeywordCase Cases[] = {
      {"attribute", 100, false, ESSL100_ATTRIBUTE, false},
      {"flat", 100, false, ESSL100_FLAT, false},
      {"layout", 100, false, ESSL100_LAYOUT, false},
      {"samplerCube", 100, false, ESSL100_SAMPLERCUBE, true},
      {"samplerExternalOES", 100, false, ESSL100_SAMPLEREXTERNALOES, true},
      {"mat4", 100, false, ESSL100_MAT4, true},
      {"bool", 100, false, ESSL100_BOOL, true},
      {"mediump", 100, false, ESSL100_MEDIUM_PRECISION, false},
      // ESSL 3.x keywords that are plain names here.
      {"uint", 100, false, ESSL100_IDENTIFIER, false},
      {"mat2x3", 100, false, ESSL100_IDENTIFIER, false},
      {"sampler2DArray", 100, false, ESSL100_IDENTIFIER, false},
      {"case", 100, false, ESSL100_IDENTIFIER, false},
      {"centroid", 100, false, ESSL100_IDENTIFIER, false},
      {"precise", 100, false, ESSL100_IDENTIFIER, false},
      {"noperspective", 100, false, ESSL100_IDENTIFIER, false},
      // ESSL 3.x reserved words that are plain names here.
      {"active", 100, false, ESSL100_IDENTIFIER, false},
      {"isampler2DRect", 100, false, ESSL100_IDENTIFIER, false},
      {"sampler2DNV21", 100, false, ESSL100_IDENTIFIER, false},
      // Reserved here; the Vulkan flag changes nothing.
      {"switch", 100, false, 0, false},
      {"default", 100, false, 0, false},
      {"volatile", 100, true, 0, false},
      {"sampler2DShadow", 100, false, 0, false},
      {"sampler1D", 100, true, 0, false},
      {"packed", 100, false, 0, false},
      {"superp", 100, false, 0, false},
  };
  for (const KeywordCase &K : Cases) {
    SCOPED_TRACE(K.word);
    Context C(K.version, K.vulkan);
    ScanRun R = scan100(C, K.word);
    if (K.code == 0) {
      EXPECT_TRUE(R.tokens.empty());
      ASSERT_EQ(R.log.size(), 1u);
      EXPECT_EQ(R.log[0], "ERROR: 0:1: '" + std::string(K.word) + Reserved);
      continue;
    }
    ASSERT_EQ(R.tokens.size(), 1u);
    EXPECT_EQ(R.tokens[0].code, K.code);
    EXPECT_EQ(C.parse.lexAfterType, K.setsAfterType);
    EXPECT_TRUE(R.log.empty());
  }
}

// Both words share one token code, so the value in `b` is what tells them apart.
TEST_F(Essl3Scanner, BooleanConstants) {
  Context C(300);
  ScanRun R = scan3(C, "true false");
  ASSERT_EQ(R.tokens.size(), 2u);
  EXPECT_EQ(R.tokens[0].code, ESSL3_BOOLCONSTANT);
  EXPECT_EQ(R.tokens[0].b, 1);
  EXPECT_EQ(R.tokens[1].code, ESSL3_BOOLCONSTANT);
  EXPECT_EQ(R.tokens[1].b, 0);
}

// `value` is the signed reading of the stored 32 bits, for unsigned constants too: 4294967295 has
// all bits set and is written as -1.
struct NumberCase {
  const char *text;
  int code; // 0: reported with `reason`, and the input ends
  int32_t value;
  // With code 0 this is the report's text. In the ESSL 1.00 table a non-null reason on an accepted
  // number marks that a warning is expected; its own text ("w") is not compared.
  const char *reason;
};

// A constant without suffix may use all 32 bits, so 2147483648 is accepted and reads back as
// INT32_MIN. The limit is 2^32 - 1 in each base: 037777777777 is that value and passes,
// 040000000000 is 4 * 8^10 = 2^32 and fails. The wording differs too: plain decimals report
// "Integer overflow", while hex, octal and suffixed ones report "Unsigned integer overflow".
TEST_F(Essl3Scanner, IntegerConstants) {
  const NumberCase Cases[] = {
      {"2147483647", ESSL3_INTCONSTANT, 2147483647, nullptr},
      {"2147483648", ESSL3_INTCONSTANT, INT32_MIN, nullptr},
      {"4294967295", ESSL3_INTCONSTANT, -1, nullptr},
      {"0xFFFFFFFF", ESSL3_INTCONSTANT, -1, nullptr},
      {"0x1Fu", ESSL3_UINTCONSTANT, 31, nullptr},
      {"2147483648u", ESSL3_UINTCONSTANT, INT32_MIN, nullptr},
      {"4294967295U", ESSL3_UINTCONSTANT, -1, nullptr},
      {"0", ESSL3_INTCONSTANT, 0, nullptr},
      {"0u", ESSL3_UINTCONSTANT, 0, nullptr},
      {"017", ESSL3_INTCONSTANT, 15, nullptr},
      {"07u", ESSL3_UINTCONSTANT, 7, nullptr},
      {"037777777777", ESSL3_INTCONSTANT, -1, nullptr},
      {"4294967296", 0, 0, "Integer overflow: "},
      {"99999999999999999999999", 0, 0, "Integer overflow: "},
      {"0x100000000", 0, 0, "Unsigned integer overflow: "},
      {"4294967296u", 0, 0, "Unsigned integer overflow: "},
      {"040000000000", 0, 0, "Unsigned integer overflow: "},
      {"09", 0, 0, "Invalid Octal number."},
      {"0778u", 0, 0, "Invalid Octal number."},
  };
  for (const NumberCase &N : Cases) {
    SCOPED_TRACE(N.text);
    Context C(300);
    // The identifier after the number shows whether the input ended.
    ScanRun R = scanRaw<Scanning3>(C, {N.text, "after"});
    if (N.code == 0) {
      EXPECT_TRUE(R.tokens.empty());
      ASSERT_EQ(R.log.size(), 1u);
      // The scanner puts a blank after the reason, so the overflow reasons, which already end in
      // one, are followed by two blanks in the log.
      EXPECT_EQ(R.log[0], "ERROR: 0:1: '" + std::string(N.text) +
                              "' : " + N.reason + " ");
      EXPECT_EQ(R.result, 1);
      continue;
    }
    // Two tokens mean that the number was accepted and scanning went on to `after`. A refused
    // number leaves none, not even the name behind it.
    ASSERT_EQ(R.tokens.size(), 2u);
    EXPECT_EQ(R.tokens[0].code, N.code);
    EXPECT_EQ(R.tokens[0].i, N.value);
    EXPECT_TRUE(R.log.empty());
  }
}

// ESSL 1.00 clamps where ESSL 3.x keeps the bits: 4294967295 gives 2147483647 here and -1 there.
// Clamping is not an error, so the token is still delivered and the following name is scanned. A
// bad octal digit, as in 09, does end the input.
TEST_F(Essl100Scanner, IntegerConstantsKeepTheirDocumentedValue) {
  const NumberCase Cases[] = {
      {"2147483647", ESSL100_INTCONSTANT, 2147483647, nullptr},
      {"0x7fffffff", ESSL100_INTCONSTANT, 2147483647, nullptr},
      {"010", ESSL100_INTCONSTANT, 8, nullptr},
      {"0", ESSL100_INTCONSTANT, 0, nullptr},
      // Too large: the value stays 2147483647, now with a warning.
      {"2147483648", ESSL100_INTCONSTANT, 2147483647, "w"},
      {"4294967295", ESSL100_INTCONSTANT, 2147483647, "w"},
      {"0xFFFFFFFF", ESSL100_INTCONSTANT, 2147483647, "w"},
      {"99999999999999999999999", ESSL100_INTCONSTANT, 2147483647, "w"},
      {"09", 0, 0, "Invalid Octal number."},
  };
  for (const NumberCase &N : Cases) {
    SCOPED_TRACE(N.text);
    Context C(100);
    ScanRun R = scanRaw<Scanning100>(C, {N.text, "after"});
    if (N.code == 0) {
      EXPECT_TRUE(R.tokens.empty());
      ASSERT_EQ(R.log.size(), 1u);
      EXPECT_EQ(R.log[0], "ERROR: 0:1: '" + std::string(N.text) +
                              "' : " + N.reason + " ");
      continue;
    }
    ASSERT_EQ(R.tokens.size(), 2u);
    EXPECT_EQ(R.tokens[0].code, N.code);
    EXPECT_EQ(R.tokens[0].i, N.value);
    // A warning is told from an error in three ways: its prefix, the missing trailing blank, and
    // the error flag, which must stay clear so that the shader still compiles.
    if (N.reason) {
      ASSERT_EQ(R.log.size(), 1u);
      EXPECT_EQ(R.log[0], "WARNING: 0:1: '" + std::string(N.text) +
                              "' : Integer overflow: the value is stored as "
                              "2147483647");
      EXPECT_FALSE(R.errorFlag);
    } else {
      EXPECT_TRUE(R.log.empty());
    }
  }
}

// `codes` lists the whole token sequence because a suffix may not belong to the number: "1.5lf"
// gives the constant 1.5 and then an identifier. A leading zero doesn't make 08.5 octal, and
// values outside the float range become infinity (1e40) or zero (1e-50) without a report.
TEST_F(Essl3Scanner, FloatConstantsAndSuffixes) {
  struct Case {
    const char *text;
    std::vector<int> codes;
    float value;
  } Cases[] = {
      {"1.5f", {ESSL3_FLOATCONSTANT}, 1.5f},
      {"1e5F", {ESSL3_FLOATCONSTANT}, 1e5f},
      {".5e-3", {ESSL3_FLOATCONSTANT}, 0.5e-3f},
      {"2.", {ESSL3_FLOATCONSTANT}, 2.0f},
      {"0.1", {ESSL3_FLOATCONSTANT}, 0.1f},
      {"08.5", {ESSL3_FLOATCONSTANT}, 8.5f},
      {"1.5lf", {ESSL3_FLOATCONSTANT, ESSL3_IDENTIFIER}, 1.5f},
      {"1e40", {ESSL3_FLOATCONSTANT}, INFINITY},
      {"1e-50", {ESSL3_FLOATCONSTANT}, 0.0f},
  };
  for (const Case &F : Cases) {
    SCOPED_TRACE(F.text);
    Context C(300);
    ScanRun R = scanRaw<Scanning3>(C, {F.text});
    // The assertion also guarantees that a first token exists before its value is read. The value
    // comparison after it is exact, with no tolerance.
    ASSERT_EQ(codes(R), F.codes);
    EXPECT_EQ(R.tokens[0].f, F.value);
    EXPECT_TRUE(R.log.empty());
  }
}

// Every literal converts to the float of its correctly rounded double,
// whether its digits and exponent are short or not: round-half cases, the
// 53-bit and 19-digit mantissa limits, exponents around 22, and random
// literals of every shape the scanners pass on.
TEST(FloatConversion, MatchesTheCorrectlyRoundedDouble) {
  // The reference takes two roundings, text to double and then double to float, and convertFloat
  // must reproduce both. For 1.000000059604644775390625, which is 1 + 2^-24, the double is exact
  // and the cast meets a tie between 1 and the next float, which goes to the even one, 1.0.
  auto Reference = [](const std::string &Text) {
    llvm::APFloat V(llvm::APFloat::IEEEdouble());
    auto Status = V.convertFromString(Text, llvm::APFloat::rmNearestTiesToEven);
    EXPECT_TRUE(bool(Status)) << Text;
    if (!Status) {
      // An llvm::Expected that holds an error must have that error taken and consumed; in builds
      // with LLVM's checks, dropping it would abort the whole test program instead of failing this
      // one literal.
      llvm::consumeError(Status.takeError());
      return 0.0f;
    }
    return static_cast<float>(V.convertToDouble());
  };
  // Values on both sides of a limit are paired. 9007199254740993 is 2^53 + 1, a tie between two
  // doubles that goes to 9007199254740992. 3.4028235e38 gives the largest float and 3.4028236e38
  // infinity; 1.4e-45 gives the smallest denormal and 7e-46, just under half of it, gives zero.
  std::vector<std::string> Texts = {
      "0.0", "0.", ".0", "000.000", "1.0", "0.1", "0.3", "2.5e-1",
      "9007199254740992", "9007199254740993", "9007199254740993.0e-5",
      "1234567890123456789", "12345678901234567890", "0.00000000000000000001",
      "1e22", "1e23", "1e-22", "1e-23", "4.5e21", "3.4028235e38",
      "3.4028236e38", "1.17549435e-38", "1.4e-45", "7e-46", "1e400",
      "1e-400", "1e+5", "0.16777217e8", "16777217.0", "0.1e1000",
      "3.14159265358979323846", "1.00000011920928955078125",
      "1.000000059604644775390625", "0e999999999"};
  // The seed is fixed, so each run tests the same literals and a failure can be repeated.
  uint64_t Seed = 0x243f6a8885a308d3ull;
  // A linear congruential step that relies on unsigned wraparound. The result comes from the high
  // bits, since the low bits of such a generator repeat after short periods, and it lies in 0 to
  // Bound - 1.
  auto Next = [&Seed](unsigned Bound) {
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned((Seed >> 33) % Bound);
  };
  for (int I = 0; I < 20000; ++I) {
    std::string T;
    // Point ranges from 0 to Digits. With 3 digits, 0 gives ".ddd" and 1 gives "d.dd"; 3 is never
    // met in the loop, so the line after it adds a final dot in about half the cases and otherwise
    // leaves a bare "ddd".
    unsigned Digits = 1 + Next(22), Point = Next(Digits + 1);
    for (unsigned D = 0; D < Digits; ++D) {
      if (D == Point)
        T += '.';
      T += char('0' + Next(10));
    }
    if (Point == Digits)
      T += Next(2) ? "." : "";
    if (Next(2)) {
      T += Next(2) ? "e" : "E";
      // The sign is a minus in about a third of the cases, a plus in another third, and absent in
      // the rest. Exponents run from 0 to 39, so both sides of 22 are covered.
      T += Next(3) == 0 ? "-" : Next(2) ? "+" : "";
      T += std::to_string(Next(40));
    }
    Texts.push_back(T);
  }
  for (const std::string &T : Texts) {
    float Want = Reference(T), Got = scanner::convertFloat(T);
    uint32_t WantBits, GotBits;
    // The bits are compared because == would take 0.0 and -0.0 as equal and would never match a
    // NaN.
    std::memcpy(&WantBits, &Want, 4);
    std::memcpy(&GotBits, &Got, 4);
    EXPECT_EQ(GotBits, WantBits) << T;
    // convertFloat takes the text with its suffix still attached, so a trailing `f` must not
    // change the result.
    EXPECT_EQ(scanner::convertFloat(T + "f"), Got) << T;
  }
}

// The same spellings that are one token in ESSL 3.x split here: four inputs give seven tokens,
// because "1.5f", "3u" and "0x1Fu" each leave their last letter as an identifier.
TEST_F(Essl100Scanner, NumbersTakeNoSuffix) {
  Context C(100);
  ScanRun R = scanRaw<Scanning100>(C, {"1.5f", "3u", ".5e-3", "0x1Fu"});
  ASSERT_EQ(codes(R),
            (std::vector<int>{ESSL100_FLOATCONSTANT, ESSL100_IDENTIFIER,
                              ESSL100_INTCONSTANT, ESSL100_IDENTIFIER,
                              ESSL100_FLOATCONSTANT, ESSL100_INTCONSTANT,
                              ESSL100_IDENTIFIER}));
  EXPECT_EQ(R.tokens[0].f, 1.5f);
  EXPECT_EQ(R.tokens[1].text, "f");
  EXPECT_EQ(R.tokens[2].i, 3);
  EXPECT_EQ(R.tokens[3].text, "u");
  EXPECT_EQ(R.tokens[4].f, 0.5e-3f);
  EXPECT_EQ(R.tokens[5].i, 31);
  EXPECT_EQ(R.tokens[6].text, "u");
  EXPECT_TRUE(R.log.empty());
}

TEST_F(Essl3Scanner, FieldsAndPunctuation) {
  Context C(300);
  // After a dot the scanner looks for a field before it looks up keywords, so `float` comes back
  // as a field selection with its text. The two-character spellings <: :> <% %> give the same
  // codes as the brackets and braces they stand for.
  ScanRun R = scan3(C, "v.float <: :> <% %> a.xyz++");
  EXPECT_EQ(codes(R), (std::vector<int>{
                          ESSL3_IDENTIFIER, ESSL3_DOT, ESSL3_FIELD_SELECTION,
                          ESSL3_LEFT_BRACKET, ESSL3_RIGHT_BRACKET,
                          ESSL3_LEFT_BRACE, ESSL3_RIGHT_BRACE, ESSL3_IDENTIFIER,
                          ESSL3_DOT, ESSL3_FIELD_SELECTION, ESSL3_INC_OP}));
  EXPECT_EQ(R.tokens[2].text, "float");
  EXPECT_EQ(R.tokens[9].text, "xyz");
  EXPECT_TRUE(R.log.empty());

  // A separate number after the dot is not a field.
  Context D(300);
  // In field position a number is refused as an unknown character and the input ends there, so the
  // parser gets the name and the dot but no integer constant.
  ScanRun Number = scan3(D, "v. 5");
  EXPECT_EQ(codes(Number), (std::vector<int>{ESSL3_IDENTIFIER, ESSL3_DOT}));
  ASSERT_EQ(Number.log.size(), 1u);
  EXPECT_EQ(Number.log[0], "ERROR: 0:1: '5' : Unknown char ");
}

// After a type, the next name is the one being declared, so even the struct name S comes back as
// an identifier. A semicolon, an equal sign or an opening brace or parenthesis ends that state. A
// comma ends it only inside parentheses: in "S a , S" the second S is another declarator, while in
// "( S a , S b )" it is the type of the next parameter.
TEST_F(Essl3Scanner, TypeNamesFollowTheAfterTypeProtocol) {
  struct Case {
    const char *text;
    std::vector<int> codes;
  } Cases[] = {
      {"S s", {ESSL3_TYPE_NAME, ESSL3_IDENTIFIER}},
      {"S S", {ESSL3_TYPE_NAME, ESSL3_IDENTIFIER}},
      {"float S", {ESSL3_FLOAT, ESSL3_IDENTIFIER}},
      {"S a , S",
       {ESSL3_TYPE_NAME, ESSL3_IDENTIFIER, ESSL3_COMMA, ESSL3_IDENTIFIER}},
      {"( S a , S b )",
       {ESSL3_LEFT_PAREN, ESSL3_TYPE_NAME, ESSL3_IDENTIFIER, ESSL3_COMMA,
        ESSL3_TYPE_NAME, ESSL3_IDENTIFIER, ESSL3_RIGHT_PAREN}},
      {"S s ; S",
       {ESSL3_TYPE_NAME, ESSL3_IDENTIFIER, ESSL3_SEMICOLON, ESSL3_TYPE_NAME}},
      {"float f = S",
       {ESSL3_FLOAT, ESSL3_IDENTIFIER, ESSL3_EQUAL, ESSL3_TYPE_NAME}},
      {"vec2 { S", {ESSL3_VEC2, ESSL3_LEFT_BRACE, ESSL3_TYPE_NAME}},
      {"vec2 ( S", {ESSL3_VEC2, ESSL3_LEFT_PAREN, ESSL3_TYPE_NAME}},
      // gl_PerVertex is never a type name, but it counts as one.
      {"gl_PerVertex S", {ESSL3_IDENTIFIER, ESSL3_IDENTIFIER}},
      {"v", {ESSL3_IDENTIFIER}},
  };
  for (const Case &T : Cases) {
    SCOPED_TRACE(T.text);
    // Each row starts with the same three declared names and a clear after-type state; a row such
    // as "float S" would otherwise affect the one after it.
    Context C(300);
    C.declareStruct("S");
    C.declareStruct("gl_PerVertex");
    C.declareVariable("v");
    ScanRun R = scan3(C, T.text);
    EXPECT_EQ(codes(R), T.codes);
    // Declared names carry their symbol, new ones none.
    for (const Scanned &S : R.tokens) {
      if (S.code == ESSL3_TYPE_NAME || S.code == ESSL3_IDENTIFIER) {
        bool Declared = S.text == "S" || S.text == "gl_PerVertex" ||
                        S.text == "v";
        // The symbol depends on the lookup and not on the token code. In "S S" the second token is
        // an identifier and still carries the symbol, while `s` in "S s" has none.
        EXPECT_EQ(S.symbol != nullptr, Declared) << S.text;
      }
    }
  }

  // ESSL 1.00 has no gl_PerVertex exception.
  Context C(100);
  C.declareStruct("gl_PerVertex");
  // Here the first gl_PerVertex is a type name like other structs, and the second is an identifier
  // because it follows a type.
  ScanRun R = scan100(C, "gl_PerVertex gl_PerVertex");
  EXPECT_EQ(codes(R),
            (std::vector<int>{ESSL100_TYPE_NAME, ESSL100_IDENTIFIER}));
}

// The limit is inclusive: 1024 characters pass and 1025 are reported. The long name is still
// delivered whole and scanning goes on to `x`, so the error shows in the log and in the result but
// not in the token count.
TEST_F(Essl3Scanner, IdentifierLengthLimit) {
  Context C(300);
  std::string Ok(1024, 'a'), Long(1025, 'b');
  ScanRun R = scan3(C, Ok + " " + Long + " x");
  ASSERT_EQ(R.tokens.size(), 3u);
  EXPECT_EQ(R.tokens[0].text, Ok);
  EXPECT_EQ(R.tokens[1].code, ESSL3_IDENTIFIER);
  EXPECT_EQ(R.tokens[1].text, Long);
  ASSERT_EQ(R.log.size(), 1u);
  EXPECT_EQ(R.log[0], "ERROR: 0:1: '" + Long +
                          "' : Identifiers can't be more than 1024 "
                          "characters. ");
  EXPECT_EQ(R.result, 1);

  // The ESSL 1.00 scanner has no such limit, so 2000 characters pass without a report.
  Context D(100);
  std::string VeryLong(2000, 'c');
  ScanRun Essl100 = scan100(D, VeryLong);
  ASSERT_EQ(Essl100.tokens.size(), 1u);
  EXPECT_EQ(Essl100.tokens[0].text, VeryLong);
  EXPECT_TRUE(Essl100.log.empty());
}

// The name before the bad character is delivered and the one after it is not. The expected line is
// searched for in the log, which may hold further reports.
TEST_F(Essl3Scanner, UnknownCharactersEndTheInput) {
  for (const char *Text : {"@", "\\", "`"}) {
    SCOPED_TRACE(Text);
    Context C(300);
    ScanRun R = scan3(C, std::string("a ") + Text + " b");
    EXPECT_EQ(codes(R), std::vector<int>{ESSL3_IDENTIFIER});
    EXPECT_TRUE(R.errorFlag);
    bool Found = false;
    for (const std::string &L : R.log)
      Found |= L == "ERROR: 0:1: '" + std::string(Text) + "' : Unknown char ";
    EXPECT_TRUE(Found) << ::testing::PrintToString(R.log);
  }
}

TEST_F(Essl3Scanner, TokensCarryTheLocationWord) {
  Context C(300);
  // The driver is created here, not inside a scan helper, because the source is passed as two
  // strings; the tokens it collected are then copied into the result.
  Scanning3 D;
  ScanRun R = compile(D, C, {"float\n\nx\n", "y . z"});
  R.tokens = D.tokens;
  ASSERT_EQ(R.tokens.size(), 5u);
  EXPECT_EQ(R.tokens[0].line, 1u);
  EXPECT_EQ(R.tokens[1].line, 3u);
  EXPECT_EQ(R.tokens[2].line, makeSourceLoc(1, 1));
  EXPECT_EQ(R.tokens[3].code, ESSL3_DOT);
  EXPECT_EQ(R.tokens[4].line, makeSourceLoc(1, 1));
}

} // namespace
