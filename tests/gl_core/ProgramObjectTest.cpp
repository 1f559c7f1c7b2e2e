//===- ProgramObjectTest.cpp - The program object of a link ---------------===//
#include "gl_core/ProgramObject.h"

#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vglc;

namespace {

// Reads the first N 32-bit words of the object. N is not checked against O.size, so the tests
// assert the size before calling this.
std::vector<uint32_t> words(const ProgramObjectOut &O, unsigned N) {
  std::vector<uint32_t> W(N);
  for (unsigned I = 0; I < N; ++I)
    W[I] = vcc::readObjectWord(O.data + 4 * I);
  return W;
}

TEST(ProgramObject, EmptyBuilderIsTheHeaderAlone) {
  ProgramObjectBuilder B(6, 8);
  ProgramObjectOut O;
  B.finish(O);
  ASSERT_EQ(O.size, 48u);
  // Twelve words cover the whole 48-byte header. Words 2 and 3 hold the constructor arguments in
  // swapped order, 8 then 6, and word 6 is the section count, zero here.
  EXPECT_EQ(words(O, 12),
            (std::vector<uint32_t>{31, 0, 8, 6, 0, 48, 0, 0, 0, 0, 0, 0}));
}

TEST(ProgramObject, SectionsInTypeOrderAtAlignedOffsets) {
  uint8_t Descriptors[3][16];
  // Each row gets its own fill byte, so the final memcmp also catches rows that are swapped or
  // repeated.
  for (unsigned I = 0; I < 3; ++I)
    std::memset(Descriptors[I], int(0x10 + I), 16);
  uint8_t Other[16];
  std::memset(Other, 0xAB, 16);
  ProgramObjectBuilder B(6, 8);
  // Added out of order; a second section of a type replaces the first.
  B.addSection(ProgramDescriptorSection, Other, 1);
  B.addSection(7, Other, 1);
  B.addSection(ProgramDescriptorSection, Descriptors, 3);
  ProgramObjectOut O;
  B.finish(O);
  // 48 + 2 x 20 = 88 (a multiple of 8), then 16 bytes, then 48 bytes.
  ASSERT_EQ(O.size, 88u + 16u + 48u);
  // Three addSection calls leave two sections, because the replaced one is not counted.
  EXPECT_EQ(words(O, 7)[6], 2u);
  vcc::ShaderObjectReader R(O.data, O.size);
  ASSERT_TRUE(R.hasHeader());
  ASSERT_TRUE(R.hasSectionEntry(ProgramDescriptorSection));
  const uint8_t *Table = O.data + 48;
  EXPECT_EQ(vcc::readObjectWord(Table), 7u);
  EXPECT_EQ(vcc::readObjectWord(Table + 20), ProgramDescriptorSection);
  // A 20-byte table entry holds type, offset, size, element count and element size. Here the
  // offset is 88 + 16 = 104 and the size 3 x 16 = 48.
  EXPECT_EQ(vcc::readObjectWord(Table + 20 + 4), 104u);
  EXPECT_EQ(vcc::readObjectWord(Table + 20 + 8), 48u);
  EXPECT_EQ(vcc::readObjectWord(Table + 20 + 12), 3u);
  EXPECT_EQ(vcc::readObjectWord(Table + 20 + 16), 16u);
  EXPECT_EQ(std::memcmp(O.data + 104, Descriptors, 48), 0);
  EXPECT_EQ(std::memcmp(O.data + 88, Other, 16), 0);
}

TEST(ProgramObject, OddTableIsPaddedToEight) {
  uint8_t D[16] = {1};
  ProgramObjectBuilder B(6, 8);
  B.addSection(ProgramDescriptorSection, D, 1);
  ProgramObjectOut O;
  B.finish(O);
  // 48 + 20 = 68 rounds to 72; the data ends at 88.
  ASSERT_EQ(O.size, 88u);
  EXPECT_EQ(vcc::readObjectWord(O.data + 48 + 4), 72u);
  EXPECT_EQ(O.data[72], 1);
  // The four padding bytes at 68 to 71 must be written as zero.
  EXPECT_EQ(vcc::readObjectWord(O.data + 68), 0u);
}

} // namespace
