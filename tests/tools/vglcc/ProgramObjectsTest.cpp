//===- ProgramObjectsTest.cpp - Objects out of a program binary ----------===//
#include "ProgramObjects.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace vglc_tools;

namespace {

// Stores V least significant byte first, whatever the host's byte order. At is a byte offset, and
// B must already hold At + 4 bytes, since the string is not grown here.
void putWord(std::string &B, size_t At, uint32_t V) {
  for (unsigned I = 0; I != 4; ++I)
    B[At + I] = char((V >> (8 * I)) & 0xFF);
}

// A program binary: header, one 32-byte entry per section, then the data.
// Each object is 48 bytes of header (shader type in word 2) and a tag byte.
struct BinaryBuilder {
  struct Section {
    uint32_t Type;
    std::string Data;
  };
  std::vector<Section> Sections;

  // The tag sits at byte 48, the first byte after the header, so a test can tell which object's
  // bytes came back even when two share a shader type. Section type 2 is what marks the data as an
  // object.
  void object(uint32_t ShaderType, char Tag) {
    std::string O(52, '\0');
    putWord(O, 0, 31);
    putWord(O, 8, ShaderType);
    O[48] = Tag;
    Sections.push_back({2, O});
  }
  // Adds a section that is not an object when Type is anything but 2; its 16 bytes would be too
  // short for an object header.
  void other(uint32_t Type) { Sections.push_back({Type, std::string(16, 'x')}); }

  // Lays the sections out back to back in the order they were added, with offsets counted from the
  // start of the binary. Two objects put the table at 80, the data at 80 + 2 * 32 = 144 and 196,
  // and the end at 248.
  std::string build() const {
    size_t Table = 80, Data = Table + 32 * Sections.size();
    std::string B(Data, '\0');
    putWord(B, 0, 0xB10BCACEu);
    putWord(B, 4, 11);
    putWord(B, 8, uint32_t(Sections.size()));
    putWord(B, 12, uint32_t(Table));
    for (size_t I = 0; I != Sections.size(); ++I) {
      putWord(B, Table + 32 * I, Sections[I].Type);
      // B.size() is this section's offset only until its data is appended below, so the entry has
      // to be written first.
      putWord(B, Table + 32 * I + 4, uint32_t(B.size()));
      putWord(B, Table + 32 * I + 8, uint32_t(Sections[I].Data.size()));
      putWord(B, Table + 32 * I + 12, 1);
      B += Sections[I].Data;
    }
    // The total is known only once all the data is in, so these two header words are filled last.
    putWord(B, 24, uint32_t(B.size()));
    putWord(B, 28, uint32_t(B.size()));
    return B;
  }
};

TEST(ProgramObjects, NamesObjectsByPlaceAndStage) {
  BinaryBuilder P;
  P.other(3);
  P.object(1, 'f');
  P.other(4);
  P.object(0, 'v');
  P.object(0, 'b');
  P.object(4, 'h');
  P.object(9, 'z');
  std::string B = P.build();
  std::vector<ProgramObject> Out;
  std::string Error;
  ASSERT_TRUE(listProgramObjects(B.data(), uint32_t(B.size()), Out, Error))
      << Error;
  // The leading number counts objects, not sections: 'f' is in section 1 but is named 0. A second
  // object of type 0 becomes the binning variant, and a type without a stage name keeps its
  // number.
  const std::vector<std::pair<std::string, char>> Expected = {
      {"0-PS.o", 'f'}, {"1-VS.o", 'v'}, {"2-VS-binning.o", 'b'},
      {"3-HS.o", 'h'}, {"4-type9.o", 'z'}};
  ASSERT_EQ(Out.size(), Expected.size());
  for (size_t I = 0; I != Out.size(); ++I) {
    EXPECT_EQ(Out[I].Name, Expected[I].first);
    ASSERT_EQ(Out[I].Bytes.size(), 52u);
    EXPECT_EQ(Out[I].Bytes[48], Expected[I].second) << Out[I].Name;
  }
}

TEST(ProgramObjects, RefusesBinariesThatDoNotHoldTheirObjects) {
  BinaryBuilder P;
  P.object(0, 'v');
  P.object(1, 'f');
  const std::string Good = P.build();
  // Each case overwrites one word of the 248-byte good binary. Two of them catch 32-bit
  // arithmetic: 0x10000000 entries of 32 bytes wrap to 0, and offset 144 plus size 0xFFFFFFF0
  // wraps to 128, which would both seem to fit. The second object moved to 240 would end at 292.
  struct Case {
    const char *What;
    size_t At;
    uint32_t Value;
    const char *Error;
  } Cases[] = {
      {"magic", 0, 0xBCBCBCBCu, "not a program binary"},
      {"version", 4, 10, "not a program binary"},
      {"table past the end", 12, uint32_t(Good.size()) + 4,
       "section table outside the binary"},
      {"count past the end", 8, 0x10000000u,
       "section table outside the binary"},
      {"second object's offset", 80 + 32 + 4, uint32_t(Good.size()) - 8,
       "object 1 outside the binary"},
      {"first object's size", 80 + 8, 0xFFFFFFF0u, "object 0 outside the binary"},
      {"first object's header", 80 + 8, 20, "object 0 has no header"},
  };
  for (const Case &C : Cases) {
    std::string B = Good;
    putWord(B, C.At, C.Value);
    std::vector<ProgramObject> Out;
    std::string Error;
    EXPECT_FALSE(listProgramObjects(B.data(), uint32_t(B.size()), Out, Error))
        << C.What;
    EXPECT_EQ(Error, C.Error) << C.What;
  }
  std::vector<ProgramObject> Out;
  std::string Error;
  // One byte less than the 80-byte header, although the buffer behind the pointer is complete.
  EXPECT_FALSE(listProgramObjects(Good.data(), 79, Out, Error));
  EXPECT_FALSE(listProgramObjects(nullptr, 0, Out, Error));
}

} // namespace

namespace {

// An object of a 48-byte header and a table of Entries (type, offset,
// size), Tail bytes of data behind it.
std::string objectWithTable(
    const std::vector<std::array<uint32_t, 3>> &Entries, size_t Tail) {
  // Data begins at 48 + 20 * Entries.size(), so callers must pass offsets that match: 88 for two
  // entries, 68 for one. The last two words of each entry stay zero.
  std::string O(48 + 20 * Entries.size() + Tail, '\0');
  putWord(O, 0, 31);
  putWord(O, 16, 2);
  putWord(O, 20, 48);
  putWord(O, 24, uint32_t(Entries.size()));
  for (size_t I = 0; I != Entries.size(); ++I)
    for (unsigned W = 0; W != 3; ++W)
      putWord(O, 48 + 20 * I + 4 * W, Entries[I][W]);
  return O;
}

TEST(ProgramObjects, CodeOfAnObject) {
  // The object is 88 + 24 = 112 bytes long, and the type 10 section, its code, fills the last 16.
  // The type 1 entry comes first so that the code has to be found by type, not by position.
  std::string O = objectWithTable({{1, 88, 8}, {10, 96, 16}}, 24);
  for (size_t I = 0; I != 16; ++I)
    O[96 + I] = char(I);
  std::string Code, Error;
  uint32_t Gen = 0;
  ASSERT_TRUE(objectCode(O, Code, Gen, Error)) << Error;
  EXPECT_EQ(Gen, 2u);
  EXPECT_EQ(Code, O.substr(96, 16));

  // Truncated and corrupt objects are refused by name.
  struct Case {
    // Cutting at 100 keeps the whole table, which ends at 88, but loses part of the code at 96 to
    // 112. In the third object, offset 76 plus size 0xFFFFFFF0 wraps to 60 in 32 bits, inside its
    // 76 bytes, so a wrapped sum would accept it.
    std::string Object, Error;
  } Bad[] = {
      {O.substr(0, 40), "the object has no header"},
      {O.substr(0, 100), "the object's code lies outside it"},
      {objectWithTable({{10, 76, 0xFFFFFFF0u}}, 8),
       "the object's code lies outside it"},
      {objectWithTable({{1, 68, 8}}, 8), "the object has no code section"},
  };
  putWord(Bad[0].Object, 0, 31);
  std::string Huge = O;
  // The count alone is changed; that many 20-byte entries cannot fit in 112 bytes, so the table is
  // refused before any code section is looked for.
  putWord(Huge, 24, 0x10000000);
  std::string HugeError;
  EXPECT_FALSE(objectCode(Huge, Code, Gen, HugeError));
  EXPECT_EQ(HugeError, "the object's section table lies outside it");
  for (const Case &C : Bad) {
    Error.clear();
    EXPECT_FALSE(objectCode(C.Object, Code, Gen, Error));
    EXPECT_EQ(Error, C.Error);
  }
}

// A hardware shader's metadata block: size in word 1, shader type at 28,
// SHADER_STATS (length, offset) at 268.
TEST(ProgramObjects, RecordsOfAHardwareShader) {
  std::string Text = "name,all,all_rpt\nfs,3,0\n";
  std::string B(300 + Text.size(), '\0');
  // The readers receive only a pointer, so this size word is their one bound on the block; the
  // later cases shrink it while the string keeps its full length.
  putWord(B, 4, uint32_t(B.size()));
  putWord(B, 28, 4);
  putWord(B, 268, uint32_t(Text.size()));
  putWord(B, 272, 300);
  B.replace(300, Text.size(), Text);
  EXPECT_EQ(hwShaderType(B.data()), 4u);
  EXPECT_EQ(hwShaderStatsText(B.data()), Text);
  // A truncated record: the text runs past the block, or the block ends
  // before the record.
  std::string Cut = B;
  // One byte too many: 300 + 25 is 325, against a block of 324.
  putWord(Cut, 268, uint32_t(Text.size() + 1));
  EXPECT_EQ(hwShaderStatsText(Cut.data()), "");
  putWord(Cut, 4, 200);
  EXPECT_EQ(hwShaderStatsText(Cut.data()), "");
  // A size of 20 ends the block before the type word at 28, so the result is all ones, the same as
  // for a null block.
  putWord(Cut, 4, 20);
  EXPECT_EQ(hwShaderType(Cut.data()), 0xFFFFFFFFu);
  EXPECT_EQ(hwShaderType(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(hwShaderStatsText(nullptr), "");
}

} // namespace
