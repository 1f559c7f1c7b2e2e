// Symbol types (layout sizes, alignments, strides and slot counts, also
// against glslangValidator's reflection of std140 and std430 blocks), symbols
// and their manager, and the named-constant table.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Dimension lists live in the thread's pool.
class PoolScope {
public:
  // A pool that the thread already has is used as it is; only a pool made here sets Own.
  PoolScope() {
    if (!getCurrentPoolAllocatorIfSet()) {
      createThreadPool();
      Own = true;
    }
  }
  // Own keeps this from destroying a pool that was there before the scope began and that other
  // code on the thread may still be using.
  ~PoolScope() {
    if (Own)
      destroyThreadPool();
  }

private:
  bool Own = false;
};

// An empty list gives null, which makeType turns into "not an array". A list such as {0} is not
// empty and stays an array, an unsized one.
TArraySizes *dims(std::initializer_list<uint32_t> L) {
  if (L.size() == 0)
    return nullptr;
  TArraySizes *D = newPoolObject<TArraySizes>();
  D->assign(L.begin(), L.end());
  return D;
}

// The array flag and arraySize both follow from Dims: {2, 3} sets the flag and an arraySize of 2,
// {0} sets the flag and an arraySize of 0, and no dimensions give no flag and 1. Precision is
// fixed at 3 because 0 is refused for anything but a struct.
SymbolType makeType(uint16_t Code, uint32_t Layout, bool RowMajor = false,
                    std::initializer_list<uint32_t> Dims = {},
                    uint32_t Basic = 1) {
  TArraySizes *D = dims(Dims);
  return SymbolType(Code, 3, D != nullptr, 0, D ? (*D)[0] : 1, 0, 0, nullptr, D,
                    Basic, 0, 0, Layout,
                    RowMajor ? MatrixRowMajor : MatrixColumnMajor, 4, 0, 0);
}

} // namespace

// The suites are named after the records, so they live in a namespace of
// their own and reach the records as ::SymbolType and ::SymbolManager.
namespace vglc_test {

// The pool is a member, so dimension lists made in a test body stay valid until the test object is
// destroyed.
class SymbolTypeSuite : public ::testing::Test {
protected:
  PoolScope Pool;
};

// One row of the layout table. Size covers the whole array, and Stride is what getMatrixStride
// gives, which is 0 for tightly laid out non-matrices but can be 16 for a plain vector.
struct SizeCase {
  uint16_t Code;
  uint32_t Layout;
  bool RowMajor;
  std::vector<uint32_t> Dims;
  uint32_t Size, Alignment, Stride;
};

// Inside this namespace the name hides the record, which is why the tests write ::SymbolType for
// the type under test.
class SymbolType : public SymbolTypeSuite {};

TEST_F(SymbolType, SizesAlignmentsAndStrides) {
  const uint32_t Tight = LayoutPacked, S140 = LayoutStd140, S430 = LayoutStd430;
  // For code 36, a mat2x3, a row-major matrix stores three rows of two floats. Under std140 each
  // row is padded to 16 bytes, 3 * 16 = 48; under std430 a row takes 8, 3 * 8 = 24. Column-major
  // it stores two columns of three floats, each padded to 16 in both layouts, so 32, while the
  // packed layout keeps 12 per column and gives 24.
  SizeCase Cases[] = {
      // A vec3 alone is 12 bytes everywhere; its arrays stride 12 or 16.
      {2, Tight, false, {}, 12, 4, 0},
      {2, S140, false, {}, 12, 16, 16},
      {2, S430, false, {}, 12, 16, 0},
      {2, Tight, false, {2}, 24, 4, 0},
      {2, S140, false, {2}, 32, 16, 16},
      {2, S430, false, {2}, 32, 16, 0},
      // The row-major mat2x3 of the layouts: 48 / 24 / 32.
      {36, S140, true, {}, 48, 16, 16},
      {36, S430, true, {}, 24, 8, 8},
      {36, S140, false, {}, 32, 16, 16},
      {36, S430, false, {}, 32, 16, 16},
      {36, Tight, false, {}, 24, 4, 12},
      {35, S140, false, {}, 32, 16, 16},
      {35, S430, false, {}, 16, 8, 8},
      {38, S430, false, {}, 24, 8, 8},
      {38, S430, true, {}, 32, 16, 16},
      {41, S140, true, {}, 32, 16, 16},
      {42, S430, false, {}, 64, 16, 16},
      {39, Tight, false, {}, 36, 4, 12},
      // Scalars: the std140 array stride, the matrix stride of 16 there.
      {0, S140, false, {3}, 48, 16, 16},
      {0, S430, false, {3}, 12, 4, 0},
      {0, Tight, false, {}, 4, 4, 0},
      // Unsized arrays count one element; several dimensions multiply.
      {1, S430, false, {0}, 8, 8, 0},
      {0, Tight, false, {2, 3}, 24, 4, 0},
  };
  for (const SizeCase &C : Cases) {
    TArraySizes *D = nullptr;
    // D stays null for a case without dimensions, so the flag and the list given to the
    // constructor agree.
    if (!C.Dims.empty()) {
      D = newPoolObject<TArraySizes>();
      D->assign(C.Dims.begin(), C.Dims.end());
    }
    ::SymbolType T(C.Code, 3, D != nullptr, 0, D ? (*D)[0] : 1, 0, 0, nullptr,
                   D, 1, 0, 0, C.Layout,
                   C.RowMajor ? MatrixRowMajor : MatrixColumnMajor, 4, 0, 0);
    // The rows share the expectations below, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << "code " << C.Code << " layout "
                                    << C.Layout << " row-major " << C.RowMajor
                                    << " dims " << C.Dims.size());
    EXPECT_EQ(T.getSizeInBytes(), C.Size);
    EXPECT_EQ(T.getBaseAlignment(), C.Alignment);
    EXPECT_EQ(T.getMatrixStride(), C.Stride);
  }
  // A 64-bit scalar is 8 bytes and 8-aligned in every layout.
  ::SymbolType D = makeType(0, LayoutPacked, false, {}, BasicType64BitScalar);
  EXPECT_EQ(D.getSizeInBytes(), 8u);
  EXPECT_EQ(D.getBaseAlignment(), 8u);
}

// Slots follow the storage order and vectors do not. Code 36 has two columns and three rows:
// column-major it takes 2 slots, row-major 3, and its vector count is 2 both times. Array
// dimensions multiply, so {2, 3} gives 6, and an unsized dimension counts as one. Some codes take
// a slot but no vector, and others take neither.
TEST_F(SymbolType, SlotAndVectorCounts) {
  struct Case {
    uint16_t Code;
    bool RowMajor;
    std::vector<uint32_t> Dims;
    uint32_t Slots, Vectors;
  } Cases[] = {
      {0, false, {}, 1, 1},      {3, false, {}, 1, 1},
      {5, false, {}, 0, 0},      {36, false, {}, 2, 2},
      {36, true, {}, 3, 2},      {41, true, {}, 2, 4},
      {0, false, {2, 3}, 6, 6},  {0, false, {0}, 1, 1},
      {74, false, {}, 2, 1},     {73, false, {}, 3, 1},
      {71, false, {2}, 4, 2},    {65, false, {}, 1, 1},
      {163, false, {}, 1, 0},    {105, false, {}, 1, 0},
      {224, false, {}, 0, 0},    {200, false, {}, 0, 0},
  };
  for (const Case &C : Cases) {
    TArraySizes *D = nullptr;
    if (!C.Dims.empty()) {
      D = newPoolObject<TArraySizes>();
      D->assign(C.Dims.begin(), C.Dims.end());
    }
    ::SymbolType T(C.Code, 3, D != nullptr, 0, D ? (*D)[0] : 1, 0, 0, nullptr,
                   D, 1, 0, 0, LayoutStd140,
                   C.RowMajor ? MatrixRowMajor : MatrixColumnMajor, 4, 0, 0);
    EXPECT_EQ(T.getSlotCount(), C.Slots) << C.Code;
    EXPECT_EQ(T.getVectorCount(), C.Vectors) << C.Code;
  }
  // One dimension: arraySize counts, not the list entry.
  ::SymbolType A = makeType(0, LayoutStd140, false, {3});
  // The list still says 3, so an answer of 7 can only come from arraySize.
  A.arraySize = 7;
  EXPECT_EQ(A.getSlotCount(), 7u);
  // Structs count their non-opaque members as the front end summed them.
  ::SymbolType S(StcStruct, 0, false, 0, 1, 5, 4, nullptr, nullptr, 123, 0, 0,
                 LayoutStd140, 0, 16, 0, 0);
  // The 20 bytes are rounded up to the struct's alignment of 16, which gives the 32 expected
  // below. The 5 slots and 4 vectors are the two counts handed to the constructor.
  S.byteSize = 20;
  EXPECT_EQ(S.getSlotCount(), 5u);
  EXPECT_EQ(S.getVectorCount(), 4u);
  EXPECT_EQ(S.getSizeInBytes(), 32u);
  EXPECT_EQ(S.getBaseAlignment(), 16u);
}

TEST_F(SymbolType, MatrixElementOffsets) {
  ::SymbolType CM = makeType(36, LayoutStd140); // mat2x3, columns of 16
  // The arguments are column, then row. Column 1 starts at 16 and row 2 is two floats further: 16
  // + 2 * 4 = 24.
  EXPECT_EQ(CM.getMatrixElementOffset(1, 2), 24u);
  ::SymbolType RM = makeType(36, LayoutStd430, true); // rows of 8
  // With rows stored one after another the same element is found through its row first: 2 * 8 + 1
  // * 4 = 20.
  EXPECT_EQ(RM.getMatrixElementOffset(1, 2), 20u);
  EXPECT_EQ(CM.getMatrixColumns(), 2u);
  EXPECT_EQ(CM.getMatrixRows(), 3u);
  // Columns run from 0 to 1 and rows from 0 to 2, so each call goes one past its own limit while
  // the other index is valid. A type that is not a matrix is refused even for element (0, 0).
  EXPECT_THROW(CM.getMatrixElementOffset(2, 0), vgpu::FatalError);
  EXPECT_THROW(CM.getMatrixElementOffset(0, 3), vgpu::FatalError);
  EXPECT_THROW(makeType(2, LayoutStd140).getMatrixElementOffset(0, 0),
               vgpu::FatalError);
}

TEST_F(SymbolType, ConstructionAndArraySizes) {
  // Precision 0 is only a struct's.
  EXPECT_THROW(::SymbolType(2, 0, false, 0, 1, 0, 0, nullptr, nullptr, 1, 0, 0,
                            0, 0, 4, 0, 0),
               vgpu::FatalError);
  // A list needs the array flag, and its first entry is the size.
  EXPECT_THROW(::SymbolType(2, 3, false, 0, 1, 0, 0, nullptr, dims({2}), 1, 0,
                            0, 0, 0, 4, 0, 0),
               vgpu::FatalError);
  // The flag is set here, but arraySize 4 disagrees with the list's first entry 2.
  EXPECT_THROW(::SymbolType(2, 3, true, 0, 4, 0, 0, nullptr, dims({2}), 1, 0,
                            0, 0, 0, 4, 0, 0),
               vgpu::FatalError);
  ::SymbolType A(2, 3, true, 0, 4, 0, 0, nullptr, nullptr, 1, 0, 0, 0, 0, 4, 0,
                 2);
  // With the array flag set and no list given, the constructor makes a one-entry list from
  // arraySize, so later code can rely on the list for every array.
  ASSERT_NE(A.arraySizes, nullptr);
  EXPECT_EQ(*A.arraySizes, TArraySizes({4}));
  EXPECT_EQ(A.reserved, -1);
  EXPECT_EQ(A.getPrecision(), 3u);
  // The constructor's last argument is the second precision, kept apart from the first.
  EXPECT_EQ(A.getSecondPrecision(), 2u);

  ::SymbolType B = makeType(0, LayoutStd430);
  // B starts as a plain float without a list. The first call makes it an array, and the second
  // must replace the size, not add a dimension.
  B.setArraySize(5);
  EXPECT_EQ(*B.arraySizes, TArraySizes({5}));
  B.setArraySize(6);
  EXPECT_EQ(B.arraySize, 6u);
  EXPECT_EQ(B.getElementSize(), 4u);
  ::SymbolType C = makeType(0, LayoutStd430, false, {2, 3});
  // A single size cannot describe two dimensions, so the call throws; a whole new list has to be
  // given instead.
  EXPECT_THROW(C.setArraySize(4), vgpu::FatalError);
  C.setArraySizes(dims({9, 2}));
  // arraySize follows the first entry of the new list. The element is what one step of that outer
  // dimension covers, two floats, hence the 8 bytes below.
  EXPECT_EQ(C.arraySize, 9u);
  EXPECT_EQ(C.getElementSize(), 8u);
  // An unsized vec3 array's element under std430 is its 16-byte stride.
  ::SymbolType U = makeType(2, LayoutStd430, false, {0});
  EXPECT_EQ(U.getElementSize(), 16u);
  // The size stays 0 as the mark of an unsized array, even though size and slot counts treat it as
  // one element.
  EXPECT_EQ(U.arraySize, 0u);
}

// Member offsets of std140 and std430 blocks, laid out member after member
// with our sizes and alignments, against glslangValidator's reflection.
TEST_F(SymbolType, LayoutsAgreeWithGlslangReflection) {
  // Code, RowMajor and Dims must describe the same type as Decl. The member's name is later cut
  // out of Decl after its last space, so the name and its array suffix must come last and hold no
  // space. Use must name a scalar, because the shader converts each one with float().
  struct Member {
    const char *Decl;
    uint16_t Code;
    bool RowMajor;
    std::vector<uint32_t> Dims;
    const char *Use;
  } Members[] = {
      {"float m0", 0, false, {}, "m0"},
      {"vec3 m1", 2, false, {}, "m1.x"},
      {"vec2 m2", 1, false, {}, "m2.x"},
      {"layout(row_major) mat2x3 m3", 36, true, {}, "m3[0].x"},
      {"mat2x3 m4", 36, false, {}, "m4[0].x"},
      {"float m5", 0, false, {}, "m5"},
      {"mat2 m6", 35, false, {}, "m6[0].x"},
      {"layout(row_major) mat2x4 m7", 37, true, {}, "m7[0].x"},
      {"mat3x2 m8", 38, false, {}, "m8[0].x"},
      {"layout(row_major) mat3x2 m9", 38, true, {}, "m9[0].x"},
      {"mat3 m10", 39, false, {}, "m10[0].x"},
      {"layout(row_major) mat3x4 m11", 40, true, {}, "m11[0].x"},
      {"mat4x2 m12", 41, false, {}, "m12[0].x"},
      {"layout(row_major) mat4x2 m13", 41, true, {}, "m13[0].x"},
      {"mat4x3 m14", 42, false, {}, "m14[0].x"},
      {"layout(row_major) mat4x3 m15", 42, true, {}, "m15[0].x"},
      {"float m16[3]", 0, false, {3}, "m16[1]"},
      {"vec2 m17[2]", 1, false, {2}, "m17[1].x"},
      {"vec3 m18[2]", 2, false, {2}, "m18[1].x"},
      {"ivec3 m19", 8, false, {}, "m19.x"},
      {"mat4 m20", 43, false, {}, "m20[0].x"},
      {"float m21", 0, false, {}, "m21"},
  };
  vglc_test::ScopedTempDir Scratch("vglc-layout-reflection");
  std::string Path = Scratch.path() + "/shader.frag";
  {
    // The enclosing scope closes the stream, so the whole shader is on disk before the command
    // below reads it.
    std::ofstream Out(Path);
    Out << "#version 310 es\nprecision highp float;\n";
    // The fourth character tells the two apart: "std140" has '1' there and becomes a uniform block
    // at binding 0, "std430" becomes a buffer block at binding 1. Block + 3 is the bare number, so
    // the blocks are B140 and B430 and their instances b140 and b430.
    for (const char *Block : {"std140", "std430"}) {
      Out << "layout(" << Block << ", binding = "
          << (Block[3] == '1' ? 0 : 1) << ") "
          << (Block[3] == '1' ? "uniform" : "buffer") << " B" << Block + 3
          << " {\n";
      for (const Member &M : Members)
        Out << "  " << M.Decl << ";\n";
      Out << "} b" << Block + 3 << ";\n";
    }
    // Every member of both blocks is read into the output, which keeps them live for the
    // reflection; a member that is not reported would fail the lookup below.
    Out << "out vec4 o;\nvoid main() {\n  o = vec4(0.0";
    for (const char *Instance : {"b140", "b430"})
      for (const Member &M : Members)
        Out << " + float(" << Instance << "." << M.Use << ")";
    Out << ");\n}\n";
  }
  std::string Command =
      "glslangValidator -l -q \"" + Path + "\" 2>/dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  // popen fails only when the shell cannot be started. A validator that is not installed shows up
  // later, as a failing status with no offsets.
  if (!Pipe)
    GTEST_SKIP() << "glslangValidator cannot be run";
  std::map<std::string, uint32_t> Offsets;
  char Line[512];
  while (std::fgets(Line, sizeof(Line), Pipe)) {
    char Name[128];
    int Offset;
    // The name is everything before the first colon, cut at 127 characters to leave room for the
    // terminator, so "B140.m0: offset 0," is stored under "B140.m0". Both fields must be read
    // before Offset is looked at, and entries with a negative offset are not block members and are
    // dropped.
    if (std::sscanf(Line, "%127[^:]: offset %d,", Name, &Offset) == 2 &&
        Offset >= 0)
      Offsets[Name] = uint32_t(Offset);
  }
  // The pipe is closed before the decision to skip, so that it is released on either path and the
  // exit status is known.
  int Status = pclose(Pipe);
  if (Offsets.empty() || Status != 0)
    GTEST_SKIP() << "no reflection from glslangValidator";

  // Differences we keep on purpose, with their reason: none so far.
  const std::set<std::string> Known = {};
  for (uint32_t Layout : {LayoutStd140, LayoutStd430}) {
    std::string Block = Layout == LayoutStd140 ? "B140." : "B430.";
    // Each block is laid out from offset 0 again.
    uint32_t End = 0;
    for (const Member &M : Members) {
      TArraySizes *D = nullptr;
      if (!M.Dims.empty()) {
        D = newPoolObject<TArraySizes>();
        D->assign(M.Dims.begin(), M.Dims.end());
      }
      ::SymbolType T(M.Code, 3, D != nullptr, 0, D ? (*D)[0] : 1, 0, 0,
                     nullptr, D, 1, 0, 0, Layout,
                     M.RowMajor ? MatrixRowMajor : MatrixColumnMajor, 4, 0, 0);
      uint32_t Align = T.getBaseAlignment();
      // The end of the previous member is rounded up to this member's alignment. After the float
      // m0, End is 4; the vec3 m1 has alignment 16, so it goes to (4 + 15) / 16 * 16 = 16 and End
      // becomes 28, not 32, which leaves its last four bytes to a following member that fits.
      uint32_t Offset = (End + Align - 1) / Align * Align;
      End = Offset + T.getSizeInBytes();
      // The text after the last space is the declared name, so "float m16[3]" gives "B140.m16[3]".
      std::string Key = Block + std::string(M.Decl).substr(
                                    std::string(M.Decl).rfind(' ') + 1);
      // Cuts off the array suffix, leaving "B140.m16". Without a bracket, find returns npos and
      // the key is kept whole.
      Key = Key.substr(0, Key.find('['));
      auto It = Offsets.find(Key);
      // This must stop the test, since the iterator is dereferenced next.
      ASSERT_NE(It, Offsets.end()) << Key;
      if (!Known.count(Key)) {
        EXPECT_EQ(Offset, It->second) << Key;
      }
    }
  }
}

// It hides the record of the same name in this namespace, and it brings the pool that makeType
// needs for its lists.
class SymbolManager : public SymbolTypeSuite {};

TEST_F(SymbolManager, SymbolsStartFromTheirType) {
  ::SymbolManager Manager;
  ::SymbolType T = makeType(2, LayoutStd140, false, {4});
  T.qualifier = 20;
  T.basicWord |= 0x5Au << 8;
  T.layoutWord |= 1u << 9; // invariant
  Symbol *S = Manager.createSymbol(T, 9);
  EXPECT_EQ(Manager.getSymbolCount(), 1u);
  EXPECT_EQ(S->getKind(), 9u);
  // All bits set in the 16-bit location means that none has been given; the component starts with
  // all its bits set too.
  EXPECT_EQ(S->getLocation(), 0xFFFFu);
  EXPECT_EQ(S->componentWord, 0xFFu);
  // The qualifier 20 fills the low bits, and the 0x5A placed in bits 8 to 15 of basicWord comes
  // out in the top byte.
  EXPECT_EQ(S->packedInfo, 20u | 0x81u << 16 | 0x5Au << 24);
  // Each flag is derived from the type: the invariant bit of layoutWord, the array flag and the
  // std140 layout.
  EXPECT_EQ(S->flags, Symbol::FlagInvariant | Symbol::FlagArray |
                          Symbol::FlagStd140Like);
  EXPECT_EQ(S->blockOffset, -1);
  EXPECT_EQ(S->constantIndex, -1);
  EXPECT_EQ(S->explicitBinding, -1);
  // A uniform block of kind 14 or 15 is not an array symbol.
  ::SymbolType Block = makeType(159, LayoutStd430, false, {2});
  // The same type is used for both symbols below, so only the kind can make the difference in the
  // array flag.
  Block.qualifier = 10;
  EXPECT_EQ(Manager.createSymbol(Block, 14)->flags & Symbol::FlagArray, 0u);
  EXPECT_NE(Manager.createSymbol(Block, 16)->flags & Symbol::FlagArray, 0u);
  // Creating lists nothing; lists are per category.
  for (uint32_t C = 0; C < NumSymbolCategories; ++C)
    EXPECT_TRUE(Manager.getSymbolList(C).empty());
  // Putting a symbol in a list is left to the caller. getSymbolList returns the list itself, so
  // the push is seen by the next call.
  Manager.getSymbolList(CategoryNamedConstant).push_back(S);
  EXPECT_EQ(Manager.getSymbolList(CategoryNamedConstant).size(), 1u);
  EXPECT_TRUE(Manager.getSymbolList(CategoryUniform).empty());
  // An index past the last category is fatal instead of reading beyond the lists.
  EXPECT_THROW(Manager.getSymbolList(19), vgpu::FatalError);
}

TEST_F(SymbolManager, LocationsAndUsedElements) {
  ::SymbolManager Manager;
  // A component of -1 with a real location means component 0, while a location of -1 leaves both
  // unset and the symbol not explicit. Only the low four bits of the component are kept, so 17
  // becomes 1.
  struct Case {
    int32_t Location, Component;
    uint32_t WantLocation, WantComponent;
    bool Explicit;
  } Cases[] = {
      {5, -1, 5, 0, true},
      {-1, -1, 0xFFFF, 15, false},
      {3, 2, 3, 2, true},
      {0, 17, 0, 1, true},
  };
  for (const Case &C : Cases) {
    Symbol *S = Manager.createSymbol(makeType(0, 0), 2);
    S->setLocation(C.Location, C.Component);
    EXPECT_EQ(S->getLocation(), C.WantLocation) << C.Location;
    EXPECT_EQ(S->getComponent(), C.WantComponent) << C.Location;
    // The component shares its word with another four-bit field, which setLocation must leave at
    // its initial value, just as it must leave the kind alone.
    EXPECT_EQ(S->componentWord >> 4, 0xFu);
    EXPECT_EQ((S->flags & Symbol::FlagExplicitLocation) != 0, C.Explicit);
    EXPECT_EQ(S->getKind(), 2u);
  }
  Symbol *S = Manager.createSymbol(makeType(0, 0), 2);
  // The answer is true for locations 0 and 3 and turns false at 4, so it is not a test for
  // location 0 alone.
  for (int32_t L : {0, 3}) {
    S->setLocation(L, 0);
    EXPECT_TRUE(S->isInFirstLocation()) << L;
  }
  S->setLocation(4, 0);
  EXPECT_FALSE(S->isInFirstLocation());
  // -1 stands for no element used, which 0 could not, being a valid index.
  EXPECT_EQ(S->getMaxUsedIndex(), -1);
  // The indices come out of order and 3 comes twice; the list must still end up sorted and without
  // duplicates.
  for (uint32_t I : {3u, 1u, 3u, 7u, 0u})
    S->markElementUsed(I);
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  // Each pair holds the first and last index, both included, so 0 and 1 share one range while 3
  // and 7 stand alone.
  EXPECT_EQ(S->usedIndices, (Ranges{{0, 1}, {3, 3}, {7, 7}}));
  EXPECT_EQ(S->getMaxUsedIndex(), 7);
  // Ranges merge with what they overlap or touch, and cost one entry
  // whatever their length.
  S->markElementsUsed(2, 1);
  // The arguments are a start and a count. Index 2 touches both {0, 1} and {3, 3}, so the three
  // join into one range.
  EXPECT_EQ(S->usedIndices, (Ranges{{0, 3}, {7, 7}}));
  S->markElementsUsed(5, 1u << 28);
  // The last index is 5 + 2^28 - 1 = 2^28 + 4. The new range swallows {7, 7}, but index 4 is still
  // unused, so {0, 3} stays apart.
  EXPECT_EQ(S->usedIndices, (Ranges{{0, 3}, {5, (1u << 28) + 4}}));
  S->markElementsUsed(UINT32_MAX - 1, 8);
  // Eight elements from here would run past 32 bits, so the end stops at UINT32_MAX instead of
  // wrapping round. The result is 64 bits wide and signed, which lets it hold both this index and
  // -1.
  EXPECT_EQ(S->getMaxUsedIndex(), int64_t(UINT32_MAX));
  S->markElementsUsed(9, 0);
  // A count of 0 marks nothing; without a check for it, start + count - 1 would give an end before
  // the start.
  EXPECT_EQ(S->usedIndices.size(), 3u);
}

TEST_F(SymbolManager, ExplicitBindings) {
  ::SymbolManager Manager;
  Symbol *Block = Manager.createSymbol(makeType(159, LayoutStd430), 1);
  Symbol *Member = Manager.createSymbol(makeType(0, LayoutStd430), 1);
  Member->parentBlock = Block;
  // A member asks its parent block, and it is fatal to ask when the block is not marked as a
  // binding holder.
  EXPECT_THROW(Member->hasExplicitBinding(), vgpu::FatalError);
  Block->word1 |= Symbol::Word1BindingHolder;
  EXPECT_FALSE(Member->hasExplicitBinding());
  // For a std430 block the answer depends on whether the block has been given a location.
  Block->setLocation(2, 0);
  EXPECT_TRUE(Member->hasExplicitBinding());
  Symbol *Std140 = Manager.createSymbol(makeType(159, LayoutStd140), 1);
  Std140->word1 |= Symbol::Word1BindingHolder;
  // A std140 block that holds a binding counts as explicit without any location.
  Member->parentBlock = Std140;
  EXPECT_TRUE(Member->hasExplicitBinding());

  Symbol *Loose = Manager.createSymbol(makeType(0, 0), 5);
  // With neither a parent block nor a declaring symbol there is nothing to ask, which is fatal and
  // not simply false.
  EXPECT_THROW(Loose->hasExplicitBinding(), vgpu::FatalError);
  Symbol *Declaring = Manager.createSymbol(makeType(159, 0), 14);
  Loose->declaringSymbol = Declaring;
  EXPECT_FALSE(Loose->hasExplicitBinding());
  // A declaring symbol's explicitBinding starts at -1, meaning none, so the answer was false until
  // now.
  Declaring->explicitBinding = 3;
  EXPECT_TRUE(Loose->hasExplicitBinding());
}

TEST_F(SymbolManager, ImplicitArrayMembersTakeTheirUsedSize) {
  TTypeList *Fields = newPoolObject<TTypeList>();
  auto *Sized = new TSlType(EbtFloat, EvqTemporary, 1, false, true);
  Sized->setArraySize(3);
  auto *UsedUnsized = new TSlType(EbtFloat, EvqTemporary, 4, false, true);
  UsedUnsized->setQualifier(97);
  auto *UnusedUnsized = new TSlType(EbtFloat, EvqTemporary, 1, false, true);
  UnusedUnsized->setQualifier(98);
  // The unused array sits between the two others, so the test also shows that the member after a
  // removed one is still sized and that the order is kept.
  Fields->push_back({Sized, 1});
  Fields->push_back({UnusedUnsized, 2});
  Fields->push_back({UsedUnsized, 3});
  TSlType Block(EbtFloat);
  Block.setStruct(Fields);
  ImplicitArrayUsage Usage;
  // This entry belongs to the member with qualifier 97. The one with qualifier 98 has no use
  // recorded, so that member is taken out of the block.
  Usage.kinds[0].used = true;
  Usage.kinds[0].maxIndex = 5;
  Symbol::sizeImplicitArrayMembers(Block, Usage);
  ASSERT_EQ(Fields->size(), 2u);
  EXPECT_EQ((*Fields)[0].type, Sized);
  EXPECT_EQ((*Fields)[1].type, UsedUnsized);
  // The highest index used is 5, so the array needs 5 + 1 = 6 elements. Size and dimension list
  // must both say so.
  EXPECT_EQ(UsedUnsized->getArraySize(), 6);
  ASSERT_NE(UsedUnsized->getArraySizes(), nullptr);
  EXPECT_EQ(*UsedUnsized->getArraySizes(), TArraySizes({6}));
}

TEST_F(SymbolManager, NamedConstantTable) {
  // The strings are compared character by character, so they must match the table exactly,
  // spelling included. An index past the last constant gives the fixed fallback strings and never
  // null.
  struct Case {
    uint32_t Index;
    const char *Name, *Description;
  } Cases[] = {
      {0, "$FragCoordRotMat2", "Transposed Screen Rotation Matrix"},
      {27, "$TessPatchDisableVPrimUint32",
       "Tessellation Patch Disable PrimtiveID Store"},
      {34, "$SSBOUnsizedArraySize (int32)", "SSBO unsized array size (int32)"},
      {35, "$SharedMemGlobalBasePtr32",
       "Compute Shared Variable GLobal Base Pointer (32-bit)"},
      {54, "WorkgroupIDBase", "Workgroup ID base in device dispatch"},
      {57, "PositionRotationMat2", "Position Rotation Matrix"},
      {66, "$FragInvocationCountEXTUint32",
       "to get fragment invocation count for "
       "GL_EXT_fragment_invocation_density"},
      {67, "UnknownName", "Unknown Description"},
      {0xFFFFFFFFu, "UnknownName", "Unknown Description"},
  };
  for (const Case &C : Cases) {
    EXPECT_STREQ(getNamedConstantName(C.Index), C.Name) << C.Index;
    EXPECT_STREQ(getNamedConstantDescription(C.Index), C.Description)
        << C.Index;
  }
  // Only 54 to 57 lack the "$"; every name is distinct.
  std::set<std::string> Names;
  for (uint32_t I = 0; I < NumNamedConstants; ++I) {
    Names.insert(getNamedConstantName(I));
    // The fallback name has no "$" either, so an entry missing from the table outside 54 to 57
    // would fail here too.
    EXPECT_EQ(getNamedConstantName(I)[0] == '$', I < 54 || I > 57) << I;
  }
  EXPECT_EQ(Names.size(), size_t(NumNamedConstants));
}

} // namespace vglc_test
