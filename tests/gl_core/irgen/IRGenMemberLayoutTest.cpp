// Symbol types from front-end types and block member layout: type codes,
// member offsets and sizes (std140, std430, packed, row-major, explicit
// offsets, nested structs) against glslangValidator's reflection, sampler
// units, the slot allocators and their masks, named block symbols.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"
#include "ScopedTempDir.h"

#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"

#include <cstdio>
#include <functional>
#include <map>

using namespace llvm;

namespace vglc_test {

// Builds front-end types by hand, hands them to LLVMIRGen and compares the type codes, offsets,
// sizes, slots and symbols that come back. The helpers stamp the current Packing on each type they
// make, so a test sets Packing first and builds its types afterwards. Expected numbers are written
// out, except in the reflection test, which takes them from a run of glslangValidator. The
// generator is made once and then shared by the helpers and the test body, so its counters and
// symbol lists carry over from one call to the next.
class IRGenMemberLayout : public IRGenFixture {
protected:
  // Read when a type is built. Changing it later does not alter types that already exist.
  uint32_t Packing = LayoutStd140;

  TSlType *scalar(uint32_t Basic = 1) {
    auto *T = new TSlType(Basic, 0, 1, false, false, 1);
    finish(*T);
    return T;
  }
  TSlType *vec(int N, uint32_t Basic = 1) {
    auto *T = new TSlType(Basic, 0, N, false, false, 1);
    finish(*T);
    return T;
  }
  TSlType *mat(int Cols, int Rows, bool RowMajor = false) {
    // The column count goes where a vector has its size and the row count comes last. The layout
    // is set after finish(), which would otherwise reset it to column-major.
    auto *T = new TSlType(1, 0, Cols, true, false, Rows);
    finish(*T);
    T->setMatrixLayout(RowMajor ? EmlRowMajor : EmlColumnMajor);
    return T;
  }
  TSlType *array(TSlType *T, int N) {
    // Changes T itself and returns it, so each use needs a type of its own. The same holds for
    // offset().
    T->setArray(true, N);
    return T;
  }
  TSlType *offset(TSlType *T, int32_t Offset) {
    // Has to come after finish(), which writes -1 to this word for a member without an explicit
    // offset.
    T->setAuxWord7(Offset);
    return T;
  }
  // A struct (basic type 123) or a block (124 uniform, 125 buffer) of the
  // members; its alignment is what the parser gives it.
  TSlType *aggregate(std::vector<TSlType *> Members, uint32_t Basic = 123,
                     bool Explicit = false) {
    auto *Fields = newPoolObject<TTypeList>();
    for (TSlType *M : Members)
      Fields->push_back({M, 0});
    auto *T = new TSlType(Basic, 0, 1, false, false, 1);
    finish(*T);
    T->setStruct(Fields);
    T->setByte12(Explicit);
    // The structure alignment is the largest base alignment among the members, and at least 4.
    uint32_t Align = 4;
    LLVMIRGen &G = gen();
    for (TSlType *M : Members) {
      ::SymbolType S;
      G.makeSymbolType(S, *M);
      // Codes 44 to 157 are left out of the alignment. The sampler codes expected in TypeCodes,
      // such as 65, 74 and 105, fall in that range, while nested structs at 158 still count.
      if (S.typeCode < 44 || S.typeCode >= 158)
        Align = std::max(Align, S.getBaseAlignment());
    }
    // std140 rounds a structure's alignment up to a multiple of 16: 4 becomes (4 + 15) / 16 * 16 =
    // 16, and 16 stays as it is.
    if (Packing == LayoutStd140)
      Align = (Align + 15) / 16 * 16;
    T->setStructAlignment(Align);
    return T;
  }
  void finish(TSlType &T) {
    T.setPrecision(3);
    T.setSecondPrecision(3);
    T.setBlockPacking(Packing);
    T.setMatrixLayout(EmlColumnMajor);
    T.setAuxWord7(-1);
  }
  LLVMIRGen &gen() {
    // Made on first use, because aggregate() already needs a generator to work out member
    // alignments.
    if (!G)
      G = &generator(4);
    return *G;
  }
  LLVMIRGen *G = nullptr;
};

TEST_F(IRGenMemberLayout, TypeCodes) {
  LLVMIRGen &Gen = gen();
  struct Case {
    TSlType *T;
    // The first code applies without native integers, where an integer vector gets the code of the
    // float vector of its size: 1 for ivec2, against 7 with them. Floats, matrices, samplers and
    // structs keep one code in both modes.
    uint16_t Code, CodeWithIntegers;
  } Cases[] = {
      {scalar(), 0, 0},      {vec(3), 2, 2},          {vec(4, 4), 3, 12},
      {vec(2, 2), 1, 7},     {mat(2, 2), 35, 35},     {mat(3, 4), 40, 40},
      {mat(4, 3), 42, 42},   {scalar(13), 65, 65},    {scalar(48), 74, 74},
      {scalar(22), 91, 91},  {scalar(63), 134, 134},  {scalar(121), 192, 192},
      {scalar(50), 105, 105}, {aggregate({scalar()}), 158, 158},
      {aggregate({scalar()}, 124), 159, 159},
      {aggregate({scalar()}, 125), 224, 224},
  };
  for (bool Integers : {false, true}) {
    Gen.nativeIntegers = Integers;
    for (const Case &C : Cases) {
      ::SymbolType S;
      Gen.makeSymbolType(S, *C.T);
      EXPECT_EQ(S.typeCode, Integers ? C.CodeWithIntegers : C.Code)
          << C.T->getBasicType() << " " << C.T->getSize();
    }
  }
}

TEST_F(IRGenMemberLayout, OffsetsUnderEachPacking) {
  struct Case {
    uint32_t Packing;
    std::vector<uint32_t> Offsets;
    uint32_t Size;
  } Cases[] = {
      {LayoutStd140, {0, 16, 28}, 32},
      {LayoutStd430, {0, 16, 28}, 32},
      {LayoutPacked, {0, 4, 16}, 20},
  };
  for (const Case &C : Cases) {
    // Set before aggregate() runs, so that the members and the struct carry the same packing.
    Packing = C.Packing;
    TSlType *S = aggregate({scalar(), vec(3), scalar()});
    for (unsigned I = 0; I != 3; ++I)
      EXPECT_EQ(gen().getMemberOffset(*S, I), C.Offsets[I]) << C.Packing;
    // An index equal to the member count gives the size of the struct. For std140 the last float
    // ends at 28 + 4 = 32, which is already a multiple of 16; packed ends at 16 + 4 = 20.
    EXPECT_EQ(gen().getMemberOffset(*S, 3), C.Size) << C.Packing;
    ::SymbolType ST;
    gen().makeSymbolType(ST, *S);
    EXPECT_EQ(ST.byteSize, C.Size);
    EXPECT_EQ(ST.memberSlotCount, 3u);
    EXPECT_EQ(ST.memberVectorCount, 2u); // the first float packs with vec3
  }
  // Unpacked (layout 0) structs take their size from the data layout.
  Packing = LayoutNone;
  TSlType *U = aggregate({scalar(), vec(3), scalar()});
  ::SymbolType UT;
  gen().makeSymbolType(UT, *U);
  // The vec3 is aligned as its element here, so it follows the float at 4 and ends at 16: 4 + 12 +
  // 4 = 20 bytes without padding.
  EXPECT_EQ(UT.byteSize, 20u);
  EXPECT_EQ(gen().getIndexedOffset(*U, 2), 16u);
}

TEST_F(IRGenMemberLayout, ExplicitOffsetsAndOpaqueMembers) {
  Packing = LayoutStd140;
  // An explicit offset below the running one is used as it is, then rounded
  // up to the member's alignment.
  TSlType *S = aggregate({vec(4), offset(vec(2), 4), offset(scalar(), 40),
                          scalar(13), scalar()},
                         124, true);
  // The vec4 ends at 16, but the explicit 4 wins over it and is rounded up to 8, the alignment of
  // a vec2.
  EXPECT_EQ(gen().getMemberOffset(*S, 1), 8u);
  EXPECT_EQ(gen().getMemberOffset(*S, 2), 40u);
  // The sampler does not advance the offset.
  EXPECT_EQ(gen().getMemberOffset(*S, 3), 44u);
  EXPECT_EQ(gen().getMemberOffset(*S, 4), 44u);
  // The last float ends at 44 + 4 = 48, a multiple of 16, so the block needs no padding at its
  // end.
  EXPECT_EQ(gen().getMemberOffset(*S, 5), 48u);
  // Sampler units: an NV12 array of 3 takes 6, a YV12 one 3, a struct the
  // sum of its members.
  EXPECT_EQ(gen().getSamplerUnitCount(*array(scalar(48), 3)), 6u);
  EXPECT_EQ(gen().getSamplerUnitCount(*scalar(47)), 3u);
  EXPECT_EQ(gen().getSamplerUnitCount(*S), 1u);
  EXPECT_EQ(gen().getStructSlotCount(*S, 4), 1u);
  EXPECT_EQ(gen().getStructSlotCount(*S, 3), 0u);
}

// Member offsets and block sizes of std140 and std430 blocks with nested
// structs, arrays, row-major matrices and explicit offsets, against
// glslangValidator's reflection. Its block size is the end of the last
// member; ours is padded to the block's alignment.
TEST_F(IRGenMemberLayout, AgreesWithGlslangReflection) {
  struct Member {
    const char *Decl;
    const char *Use;
    std::function<TSlType *()> Make;
  };
  // Each entry pairs a GLSL declaration with an expression that reads it and a function that
  // builds the matching type. Building is put off until Make is called, so the same table serves
  // both packings.
  auto MembersFor = [&]() {
    return std::vector<Member>{
        {"float a", "a", [&] { return scalar(); }},
        {"vec3 b", "b.x", [&] { return vec(3); }},
        {"vec2 c", "c.x", [&] { return vec(2); }},
        {"layout(row_major) mat2x3 d", "d[0].x", [&] { return mat(2, 3, true); }},
        {"mat3x2 e", "e[0].x", [&] { return mat(3, 2); }},
        {"float f[3]", "f[1]", [&] { return array(scalar(), 3); }},
        {"S g", "g.x", [&] { return aggregate({scalar(), vec(3)}); }},
        {"vec3 h[2]", "h[1].x", [&] { return array(vec(3), 2); }},
        {"layout(row_major) mat4x3 i", "i[0].x", [&] { return mat(4, 3, true); }},
        {"layout(offset = 448) float j", "j",
         [&] { return offset(scalar(), 448); }},
        {"ivec2 k", "k.x", [&] { return vec(2, 2); }},
    };
  };
  vglc_test::ScopedTempDir Scratch("vglc-member-layout");
  std::string Path = Scratch.path() + "/shader.frag";
  {
    // The inner scope closes the stream, which flushes the shader to disk before the validator
    // opens it.
    std::ofstream Out(Path);
    Out << "#version 450\nstruct S { float x; vec3 y; };\n";
    for (const char *Block : {"std140", "std430"}) {
      // The fourth character tells the two apart: '1' in std140, '4' in std430. Block + 3 is then
      // the number alone, which gives the names B140 and b140.
      bool Uniform = Block[3] == '1';
      Out << "layout(" << Block << ", binding = " << (Uniform ? 0 : 1) << ") "
          << (Uniform ? "uniform" : "buffer") << " B" << Block + 3 << " {\n";
      for (const Member &M : MembersFor())
        Out << "  " << M.Decl << ";\n";
      Out << "} b" << Block + 3 << ";\n";
    }
    // main() reads every member, as reflection lists only what the shader uses. The extra term
    // g.y.x brings in the second member of the nested struct.
    Out << "layout(location = 0) out vec4 o;\nvoid main() {\n  o = vec4(0.0";
    for (const char *Instance : {"b140", "b430"}) {
      for (const Member &M : MembersFor())
        Out << " + float(" << Instance << "." << M.Use << ")";
      Out << " + " << Instance << ".g.y.x";
    }
    Out << ");\n}\n";
  }
  std::string Command = "glslangValidator -l -q \"" + Path + "\" 2>/dev/null";
  FILE *Pipe = popen(Command.c_str(), "r");
  // Covers a pipe that cannot be opened. When only the tool is missing, the shell still starts,
  // and the check after pclose skips the test.
  if (!Pipe)
    GTEST_SKIP() << "glslangValidator cannot be run";
  std::map<std::string, uint32_t> Offsets, Sizes;
  char Line[512];
  while (std::fgets(Line, sizeof(Line), Pipe)) {
    char Name[128];
    int Offset, Size;
    // The type field is matched but not stored, so a full match counts three values. The width of
    // 127 leaves room for the terminating zero in Name.
    if (std::sscanf(Line, "%127[^:]: offset %d, type %*x, size %d", Name,
                    &Offset, &Size) == 3) {
      // A block is listed with a negative offset and its size is kept; a member has a real offset.
      if (Offset >= 0)
        Offsets[Name] = uint32_t(Offset);
      else
        Sizes[Name] = uint32_t(Size);
    }
  }
  int Status = pclose(Pipe);
  if (Offsets.empty() || Status != 0)
    GTEST_SKIP() << "no reflection from glslangValidator";

  for (uint32_t Layout : {LayoutStd140, LayoutStd430}) {
    Packing = Layout;
    std::string Block = Layout == LayoutStd140 ? "B140" : "B430";
    std::vector<TSlType *> Types;
    std::vector<Member> Members = MembersFor();
    for (const Member &M : Members)
      Types.push_back(M.Make());
    // Built as explicit because member j carries an offset; the -1 in the other members leaves
    // them to the running offset.
    TSlType *B = aggregate(Types, Layout == LayoutStd140 ? 124 : 125, true);
    for (unsigned I = 0; I != Members.size(); ++I) {
      std::string Decl = Members[I].Decl;
      // Takes the text after the last space and cuts it at a bracket: "float f[3]" gives "f[3]"
      // and then "f".
      std::string Name = Decl.substr(Decl.rfind(' ') + 1);
      Name = Name.substr(0, Name.find('['));
      // Reflection names the leaves of a struct and not the struct itself. The first leaf, g.x,
      // lies where g begins.
      std::string Key = Block + "." + Name + (Name == "g" ? ".x" : "");
      ASSERT_TRUE(Offsets.count(Key)) << Key;
      EXPECT_EQ(gen().getMemberOffset(*B, I), Offsets[Key]) << Key;
      if (Name == "g") {
        // This local G hides the fixture's generator pointer; gen() still uses the field.
        TSlType *G = (*B->getStruct())[I].type;
        EXPECT_EQ(gen().getMemberOffset(*B, I) + gen().getMemberOffset(*G, 1),
                  Offsets[Block + ".g.y"]);
      }
    }
    ASSERT_TRUE(Sizes.count(Block));
    uint32_t Align = Layout == LayoutStd140 ? 16 : B->getStructAlignment();
    // Rounds the reflected size up to the block's alignment before comparing. Here j ends at 452,
    // k is aligned to 456 and ends at 464, which is already a multiple of 16.
    EXPECT_EQ(gen().getMemberOffset(*B, unsigned(Members.size())),
              (Sizes[Block] + Align - 1) / Align * Align)
        << Block;
  }
}

TEST_F(IRGenMemberLayout, SlotAllocatorsAndTheirMasks) {
  LLVMIRGen &Gen = gen();
  ::SymbolManager &M = *Gen.symbolManager;
  // Starting at 30 makes four slots straddle a word: 30 and 31 are the top bits of one mask word,
  // 32 and 33 the lowest bits of the next.
  M.slotCounters[0] = 30;
  EXPECT_EQ(Gen.allocateResourceSlots(4, false), 30u);
  EXPECT_EQ(M.slotCounters[0], 34u);
  EXPECT_EQ(M.slotCounters[1], 4u);
  EXPECT_EQ(Gen.dxMetaInfo[8], 3u << 30); // 32 and 33 are beyond word 8
  EXPECT_EQ(Gen.dxMetaInfo[9], 3u << 30);
  EXPECT_EQ(Gen.dxMetaInfo[10], 3u);
  // With true, only the first counter moves: the second stays at 4 and word 10 gains no bit for
  // slot 34.
  EXPECT_EQ(Gen.allocateResourceSlots(1, true), 34u);
  EXPECT_EQ(M.slotCounters[1], 4u);
  EXPECT_EQ(Gen.dxMetaInfo[10], 3u);

  // Texture units up to 127 (words 9 to 12), UAV units up to 63 (17, 18).
  Symbol *Two = symbol("t", 4, 65, 3, 0, 13, {2});
  // An array of two takes units 126 and 127, the last that the mask can hold: 126 - 96 = 30, so
  // they are the top two bits of word 12. The next pair is still handed out but must leave words
  // 13 to 16 untouched.
  uint32_t Counter = 126;
  EXPECT_EQ(Gen.allocateUnitsFromCounter(Two, Counter), 126u);
  EXPECT_EQ(Counter, 128u);
  EXPECT_EQ(Gen.dxMetaInfo[12], 3u << 30);
  EXPECT_EQ(Gen.allocateUnitsFromCounter(Two, Counter), 128u);
  for (unsigned W = 13; W <= 16; ++W)
    EXPECT_EQ(Gen.dxMetaInfo[W], 0u);
  // The same edge for the second units: 62 and 63 are the top bits of word 18, and 64 and 65 get
  // numbers but no bits.
  M.slotCounters[2] = 62;
  EXPECT_EQ(Gen.allocateSecondUnits(Two), 62u);
  EXPECT_EQ(Gen.allocateSecondUnits(Two), 64u);
  EXPECT_EQ(M.slotCounters[2], 66u);
  EXPECT_EQ(Gen.dxMetaInfo[18], 3u << 30);
  for (unsigned W = 19; W <= 24; ++W)
    EXPECT_EQ(Gen.dxMetaInfo[W], 0u);
}

TEST_F(IRGenMemberLayout, NamedBlockSymbols) {
  LLVMIRGen &Gen = gen();
  Gen.symbolManager->spirvSymbolCode = 13;
  TSlType *A = aggregate({vec(4)}, 124);
  Symbol *First = Gen.getOrCreateNamedSymbol("A", A, 0, nullptr);
  // Asking again for the same name returns the symbol made before. The list size of three further
  // down also depends on this, as a second A would make it four.
  EXPECT_EQ(Gen.getOrCreateNamedSymbol("A", A, 0, nullptr), First);
  EXPECT_EQ(First->getKind(), 13u);
  EXPECT_EQ(First->declaringSymbol, First);
  Symbol *Second =
      Gen.getOrCreateNamedSymbol("B", aggregate({vec(4)}, 124), 0, nullptr);
  EXPECT_EQ(Second->getKind(), 20u); // 14 to 19 are skipped
  TSlType *X = aggregate({vec(4)}, 124, true);
  // The explicit block gets 19 although 20 has just been given out, so its code does not come from
  // the running one.
  EXPECT_EQ(Gen.getOrCreateNamedSymbol("X", X, 0, nullptr)->getKind(), 19u);
  EXPECT_EQ(Gen.symbolManager->getSymbolList(CategoryUniformBlock).size(), 3u);

  Symbol *D = Gen.getOrCreateNamedSymbol("$Default", nullptr, 15, nullptr);
  // A null type is accepted for this name and yields a uniform block with an array size of 0.
  EXPECT_EQ(D->type.typeCode, StcUniformBlock);
  EXPECT_EQ(D->type.arraySize, 0u);
  EXPECT_EQ(D->flags & ((1u << 14) | (1u << 24)), (1u << 14) | (1u << 24));
  GlobalVariable *Global = Gen.module->getGlobalVariable("$Default");
  ASSERT_TRUE(Global);
  EXPECT_EQ(Global->getAlign()->value(), 1u);
  checkModule(*Gen.module, "IRGenMemberLayout", "default-block",
              "CHECK: @\"$Default\" = {{.*}}i32{{.*}}align 1\n");
}

TEST_F(IRGenMemberLayout, MemberSymbolsOfSpirvBlocks) {
  LLVMIRGen &Gen = gen();
  TypeManager Types;
  // createMemberSymbols looks up type ids in this table, so it has to be installed before the
  // call.
  Gen.typeManager = &Types;
  Types.addFloat(1, 0);
  Types.addVector(2, 1, 2);
  Types.addArray(3, 2, 4);
  Types.addStruct(4, {{1, {0}}, {3, {16}}}, 0); // struct Inner
  // Type 5 holds a float at 0, Inner at 16 and a vec2 at 96; type 6 below is an array of three of
  // them.
  Types.addStruct(5, {{1, {0}}, {4, {16}}, {2, {96}}}, 0);
  Types.setMemberName(5, 0, "a");
  Types.setMemberName(5, 1, "inner");
  Types.setMemberName(4, 0, "x");
  // Member 2 of 5 and member 1 of 4 carry no name.
  Types.addArray(6, 5, 3);
  ::SymbolType BlockType;
  Types.fillSymbolType(BlockType, 5, 10, 3, 0, nullptr);
  Symbol *Block = Gen.symbolManager->createSymbol(BlockType, 20);
  Block->name = "B";

  // Passes the array id 6, not the struct id 5. The members are still created once, not once for
  // each of the three elements.
  Gen.createMemberSymbols(6, "B", "b", Block, false);
  auto &Members = Gen.symbolManager->getSymbolList(CategoryUniformSubElement);
  // Names follow the path through the structs, and an unnamed member gets $member and its index.
  // Offsets count from the directly enclosing struct: the array in Inner is listed at 16, not at
  // 16 + 16 = 32.
  struct Want {
    const char *Name, *Instance, *TypeName;
    int32_t Offset;
  } Expected[] = {
      {"B.a", "b.a", "B.$type0", 0},
      {"B.inner.x", "b.inner.x", "B.$type1.$type0", 0},
      {"B.inner.$member1", "b.inner.$member1", "B.$type1.$type1", 16},
      {"B.$member2", "b.$member2", "B.$type2", 96},
  };
  // Members appear in declaration order, with a nested struct replaced by its own members, so four
  // symbols come from three members.
  ASSERT_EQ(Members.size(), std::size(Expected));
  for (size_t I = 0; I != Members.size(); ++I) {
    SCOPED_TRACE(Expected[I].Name);
    EXPECT_EQ(Members[I]->name, Expected[I].Name);
    EXPECT_EQ(Members[I]->name3, Expected[I].Instance);
    EXPECT_EQ(Members[I]->name2, Expected[I].TypeName);
    EXPECT_EQ(Members[I]->blockOffset, Expected[I].Offset);
    EXPECT_EQ(Members[I]->parentBlock, Block);
    EXPECT_EQ(Members[I]->getKind(), 20u);
  }
  EXPECT_EQ(Members[2]->type.arraySize, 4u); // vec2[4]
  EXPECT_TRUE(Gen.symbolManager->getSymbolList(CategoryBufferSubElement).empty());

  // A struct flagged whole is one symbol; its sampler members take units.
  ImageDescription Image;
  Image.sampled = 1;
  Image.dim = Dim2D;
  Types.addImage(7, Image);
  Types.addSampledImage(8, 7);
  Types.addArray(9, 8, 2);
  TypeRecord &Whole = Types.addStruct(10, {{1, {0}}, {9, {0}}}, 0);
  // Set before createMemberSymbols runs, as the flag decides whether the struct is split into its
  // members.
  Whole.flags = TypeFlagWholeStruct;
  Types.setMemberName(10, 0, "s");
  ::SymbolType StorageType;
  Types.fillSymbolType(StorageType, 10, 14, 3, 0, nullptr);
  Symbol *Storage = Gen.symbolManager->createSymbol(StorageType, 21);
  // A start of 5 makes the slot use visible: the array of two samplers takes 5 and 6, so the
  // symbol records 5 and the counter ends at 7.
  Gen.symbolManager->slotCounters[1] = 5;
  Gen.createMemberSymbols(10, "S", "", Storage, true);
  auto &Arrays = Gen.symbolManager->getSymbolList(CategoryUniformBlockArray);
  ASSERT_EQ(Arrays.size(), 1u);
  EXPECT_EQ(Arrays[0]->name, "s");
  EXPECT_EQ(Arrays[0]->type.typeCode, StcStruct);
  EXPECT_EQ(Arrays[0]->word4, 5);
  EXPECT_EQ(Gen.symbolManager->slotCounters[1], 7u);
  EXPECT_TRUE(Gen.symbolManager->getSymbolList(CategoryBufferSubElement).empty());

  Symbol *NotBlock = symbol("v", 0, StcVec2);
  EXPECT_THROW(Gen.createMemberSymbols(5, "V", "", NotBlock, false),
               vgpu::FatalError);
  // The block symbol is valid here, but type 1 is a float and has no members; the call before it
  // fails because a vec2 symbol is not a block.
  EXPECT_THROW(Gen.createMemberSymbols(1, "B", "", Block, false),
               vgpu::FatalError);
}

} // namespace vglc_test
