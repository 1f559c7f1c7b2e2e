//===- ProgramObjectsTest.cpp - Objects out of a program binary ----------===//
#include "ProgramObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vglc_tools;

namespace {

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

  void object(uint32_t ShaderType, char Tag) {
    std::string O(52, '\0');
    putWord(O, 0, 31);
    putWord(O, 8, ShaderType);
    O[48] = Tag;
    Sections.push_back({2, O});
  }
  void other(uint32_t Type) { Sections.push_back({Type, std::string(16, 'x')}); }

  std::string build() const {
    size_t Table = 80, Data = Table + 32 * Sections.size();
    std::string B(Data, '\0');
    putWord(B, 0, 0xB10BCACEu);
    putWord(B, 4, 11);
    putWord(B, 8, uint32_t(Sections.size()));
    putWord(B, 12, uint32_t(Table));
    for (size_t I = 0; I != Sections.size(); ++I) {
      putWord(B, Table + 32 * I, Sections[I].Type);
      putWord(B, Table + 32 * I + 4, uint32_t(B.size()));
      putWord(B, Table + 32 * I + 8, uint32_t(Sections[I].Data.size()));
      putWord(B, Table + 32 * I + 12, 1);
      B += Sections[I].Data;
    }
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
  EXPECT_FALSE(listProgramObjects(Good.data(), 79, Out, Error));
  EXPECT_FALSE(listProgramObjects(nullptr, 0, Out, Error));
}

} // namespace
