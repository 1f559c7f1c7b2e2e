//===- AtomTableTest.cpp - Token codes and the exported atom texts --------===//
#include "gl_parser/Preprocessor/AtomTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Checks the lookup from text to token code and the one from code to text, first on fixed samples
// and then on the records exported through AtomTable.def. The two must be inverses for each
// record, and -1 means that a text has no code. The last test pins which codes count as built-in
// macros.
TEST(AtomTable, CodeOfText) {
  struct Case {
    std::string text;
    int code;
  } Cases[] = {
      {"defined", CPP_ATOM_defined},
      {"define", CPP_ATOM_define},
      {"definedx", -1},
      {">>=", CPP_RIGHT_SHIFT_ASSIGN},
      {"<<=", CPP_LEFT_SHIFT_ASSIGN},
      {"><", -1},
      {"__LINE__", CPP_ATOM___LINE__},
      {"__line__", -1},
      {"ifdef", 518},
      {"GL_ES", 530},
      {"GL_LOWEST_BUILTIN", 524},
      {"x", 120},
      {"\xff", 255},
      {"", -1},
      {"~~", -1}, // first character outside 33..124
      {"||", CPP_OR_OP},
      {"|=", CPP_OR_ASSIGN},
      {"%>", CPP_RIGHT_BRACE},
      {"main", -1},
  };
  // A single character is its own code: "x" gives 120 and "\xff" gives 255. Read as a signed char,
  // the latter would give -1 and look like a failed lookup.
  for (const Case &C : Cases)
    EXPECT_EQ(cppAtomFromText(C.text.data(), unsigned(C.text.size())), C.code)
        << "'" << C.text << "'";
}

TEST(AtomTable, TextOfCode) {
  EXPECT_EQ(cppAtomText(286), "%>");
  EXPECT_EQ(cppAtomText(286).size(), 2u);
  EXPECT_EQ(cppAtomText(533), "GL_FRAGMENT_PRECISION_HIGH");
  EXPECT_EQ(cppAtomText(533).size(), 26u);
  EXPECT_EQ(cppAtomText(CPP_OR_OP), "||");
  EXPECT_EQ(cppAtomText(CPP_ATOM_error), "error");
}

TEST(AtomTable, ExportedRecordsMatchTheirCodes) {
  struct Record {
    const TCppAtomString *record;
    int code;
  } Records[] = {
#define CPP_ATOM_RECORD(NAME, TEXT) {&NAME##_string, NAME},
#include "gl_parser/Preprocessor/AtomTable.def"
#undef CPP_ATOM_RECORD
  };
  // A fixed count, so adding or removing a record in the .def file has to be matched here.
  EXPECT_EQ(sizeof(Records) / sizeof(Records[0]), 47u);
  for (const Record &R : Records) {
    ASSERT_NE(R.record->text, nullptr);
    EXPECT_EQ(R.record->length, std::strlen(R.record->text)) << R.record->text;
    EXPECT_EQ(cppAtomFromText(R.record->text, R.record->length), R.code)
        << R.record->text;
    EXPECT_EQ(cppAtomText(R.code), R.record->text);
  }
  EXPECT_EQ(CPP_RIGHT_SHIFT_ASSIGN_string.length, 3u);
  EXPECT_STREQ(CPP_OR_OP_string.text, "||");
}

TEST(AtomTable, BuiltinRangeExcludesLowestBuiltin) {
  EXPECT_FALSE(cppIsBuiltinAtom(CPP_ATOM_GL_LOWEST_BUILTIN));
  // The loop relies on the built-in atoms having consecutive codes from the first to the last
  // name; an unrelated atom placed between them would fail.
  for (int Code = CPP_ATOM___LINE__;
       Code <= CPP_ATOM_GL_FRAGMENT_PRECISION_HIGH; ++Code)
    EXPECT_TRUE(cppIsBuiltinAtom(Code)) << cppAtomText(Code).str();
  EXPECT_FALSE(cppIsBuiltinAtom(CPP_ATOM_error));
}
} // namespace
