//===- IOBlockTest.cpp - IO blocks and varying structs --------------------===//
#include "SemanticFixture.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

namespace {

// Checks how input and output blocks and varying structs become symbols. A test picks a stage and
// version with make(), declares a block or struct from a hand-built member list, then reads back
// the log, the symbols found by name and the order of P->interfaceVariables. Taking the log also
// empties it, so each step's messages must be taken before the next step is checked. The last test
// stands apart and feeds types straight to countLocationSlots.
enum : uint32_t { Vs = 0, Fs = 1, Gs = 2, Tcs = 3 };

class IOBlockTest : public SemanticTest {
protected:
  // Sets both precision fields, because from version 310 a float block member without a precision
  // is an error and would spoil the empty-log checks. The type is taken by value, so the caller's
  // copy is unchanged.
  static TSlType hp(TSlType T) {
    T.setSecondPrecision(EbpHigh);
    T.setPrecision(EbpHigh);
    return T;
  }
  // The struct is a vehicle for its member list; the name "Blk" given here is dropped, and the
  // block's real name goes to the declaring call.
  static TTypeList *members(std::vector<std::pair<const char *, TSlType>> M) {
    return structOf("Blk", std::move(M)).getStruct();
  }
  // The basic type is void because a block's types come from its members. A location of -1 is
  // passed when the block has no explicit one.
  static TTypeSpec spec(uint32_t Q, int32_t Location = -1) {
    TTypeSpec S = TTypeSpec::make(EbtVoid, Q);
    S.location = Location;
    return S;
  }
  // Call this after make(): a later make() starts without the flag, as the last part of
  // BlockWithoutInstanceAndPrecisionRule relies on.
  void enableIoBlocks() { P->enabledExtensions[0] |= 1u << 10; }
  std::vector<std::string> interfaceNames() {
    std::vector<std::string> Out;
    for (TSlVariable *V : P->interfaceVariables)
      Out.push_back(V->getPlainName().str());
    return Out;
  }
};

TEST_F(IOBlockTest, FlattenedOutputBlockTakesRunningLocations) {
  make(Vs, 310);
  TSlType Mat3 = hp(TSlType(EbtFloat, EvqTemporary, 3, true, false, 3));
  // The qualifier merge gives an output block its default smooth.
  TTypeSpec Smooth = spec(EvqVaryingOut, 2);
  // Set by hand because the test calls the block function directly and so skips that merge.
  Smooth.interpolation[1] = 1;
  P->addInterfaceBlockInstance(Smooth, "Blk",
                               members({{"a", hp(type(EbtFloat, 4))},
                                        {"m", Mat3},
                                        {"b", hp(type(EbtFloat, 4))},
                                        {"i", hp(type(EbtInt, 2))}}),
                               "v", loc());
  EXPECT_EQ(takeLog(), "");
  // The list holds the flattened members in declaration order. The instance "v" is not in it,
  // though it can still be looked up as a symbol.
  EXPECT_EQ(interfaceNames(),
            (std::vector<std::string>{"v.a", "v.m", "v.b", "v.i"}));
  // Each member starts where the previous one ended: a takes 2, the three columns of m take 3 to
  // 5, b takes 6 and i takes 7.
  const std::pair<const char *, int32_t> Locations[] = {
      {"v.a", 2}, {"v.m", 3}, {"v.b", 6}, {"v.i", 7}};
  for (auto [Name, Location] : Locations)
    EXPECT_EQ(variable(Name)->getType().getLocation(), Location) << Name;
  // Smooth by default, but integers are flat.
  EXPECT_TRUE(variable("v.a")->getType().getFlagByte3());
  EXPECT_TRUE(variable("v.i")->getType().getFlagByte2());
  EXPECT_FALSE(variable("v.i")->getType().getFlagByte3());
  // Without the null check, the comparison below would also pass if both the symbol and the
  // member's back pointer were null.
  TSlVariable *V = variable("v");
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(variable("v.b")->getType().getBlockSymbol(), V);
  // The block name is a type name.
  EXPECT_TRUE(variable("Blk")->isUserType());
}

TEST_F(IOBlockTest, BlockWithoutInstanceAndPrecisionRule) {
  make(Fs, 310);
  enableIoBlocks();
  P->addInterfaceBlock(
      spec(EvqVaryingIn), "Blk",
      members({{"a", hp(type(EbtFloat, 4))}, {"b", hp(type(EbtFloat, 2))}}),
      loc());
  EXPECT_EQ(takeLog(), "");
  // With no instance name the members are visible under their bare names, and they have no block
  // symbol to point back to.
  EXPECT_EQ(interfaceNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(variable("a")->getType().getBlockSymbol(), nullptr);

  // From 3.10 a float member needs a precision.
  P->addInterfaceBlock(spec(EvqVaryingIn), "Blk2",
                       members({{"c", hp(type(EbtFloat))},
                                {"d", type(EbtFloat)},
                                {"e", hp(type(EbtFloat))}}),
                       loc());
  EXPECT_EQ(takeLog(), line("declaration", "either a default precision should "
                                           "be defined or a precision "
                                           "qualifier should be used"));
  // Members are declared one at a time and the first failure ends the loop: c came before the
  // faulty d and stays, e came after it and is never declared.
  EXPECT_NE(variable("c"), nullptr);
  EXPECT_EQ(variable("e"), nullptr);

  // Without the extension the requirement is reported.
  make(Vs, 310);
  P->addInterfaceBlock(spec(EvqVaryingOut), "Out",
                       members({{"o", hp(type(EbtFloat, 4))}}), loc());
  EXPECT_NE(takeLog().find("requires extension GL_EXT_shader_io_blocks"),
            std::string::npos);
}

TEST_F(IOBlockTest, VaryingStructMembers) {
  make(Vs, 300);
  TSlType S = structOf(
      "S", {{"arr", arrayOf(type(EbtFloat), {2})}, {"x", type(EbtFloat)}});
  TTypeSpec Spec = TTypeSpec::make(EbtStruct, EvqVaryingOut);
  Spec.structType = &S;
  P->declareVaryingStruct(Spec, loc(), "s", nullptr, false, false);
  EXPECT_EQ(
      takeLog(),
      "ERROR: 9:2: '' : varying struct cannot contain an array/struct \n");
  // The array is the first member, so nothing has been flattened when the error stops the walk;
  // the struct variable s itself still exists.
  EXPECT_EQ(interfaceNames(), std::vector<std::string>{});
  EXPECT_NE(variable("s"), nullptr);

  // The same error with the array last: x and y are already flattened by then and remain.
  TSlType T = structOf("T", {{"x", type(EbtFloat)},
                             {"y", type(EbtFloat, 2)},
                             {"arr", arrayOf(type(EbtFloat), {2})}});
  Spec.structType = &T;
  P->declareVaryingStruct(Spec, loc(), "t", nullptr, false, false);
  EXPECT_EQ(interfaceNames(), (std::vector<std::string>{"t.x", "t.y"}));
  EXPECT_EQ(variable("t.y")->getType().getMemberIndex(), 1);
  EXPECT_EQ(variable("t.y")->getType().getNameA(), "T");
  // Drops the messages of this declaration so that the next comparison sees its own text alone.
  takeLog();

  TTypeSpec NotStruct = TTypeSpec::make(EbtFloat, EvqVaryingOut);
  P->declareVaryingStruct(NotStruct, loc(), "f", nullptr, false, false);
  EXPECT_EQ(takeLog(), line("", "must be a struct"));

  // The member says uniform while the struct is declared as a varying output, and that conflict is
  // reported under the member's name.
  TSlType Mismatch = structOf("M", {{"q", type(EbtFloat, 1, EvqUniform)}});
  Spec.structType = &Mismatch;
  P->declareVaryingStruct(Spec, loc(), "m", nullptr, false, false);
  EXPECT_NE(takeLog().find("'q' : varying struct and member qualifier "
                           "mismatch"),
            std::string::npos);
}

TEST_F(IOBlockTest, PatchBlocksStayOneVariable) {
  make(Tcs, 320);
  P->addInterfaceBlockInstance(spec(EvqPatchOut), "P",
                               members({{"a", hp(type(EbtFloat, 4))}}), "p",
                               loc());
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(variable("p"), nullptr);
  // A patch block with an instance name is not flattened, so no "p.a" symbol exists.
  EXPECT_EQ(variable("p.a"), nullptr);

  // Needed for the form without an instance name; the named block above logged nothing without it.
  enableIoBlocks();
  size_t Before = P->interfaceVariables.size();
  P->addInterfaceBlock(
      spec(EvqPatchOut, 1), "Q",
      members({{"c", hp(type(EbtFloat, 4))}, {"d", hp(type(EbtFloat, 4))}}),
      loc());
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(variable("c"), nullptr);
  // Locations run on from the block's own: c has 1, so d gets 2. Neither is added to the interface
  // list, as the unchanged size below shows.
  EXPECT_EQ(variable("d")->getType().getLocation(), 2);
  EXPECT_EQ(P->interfaceVariables.size(), Before);
}

TEST_F(IOBlockTest, BlockNamesShareOnlyAcrossInAndOut) {
  make(Gs, 320);
  // One dimension of size 3, not three dimensions.
  auto *Three = newPoolObject<TArraySizes>(1, 3u);
  P->addInterfaceBlockArray(spec(EvqInput), "Data",
                            members({{"x", hp(type(EbtFloat))}}), "din", Three,
                            loc());
  P->addInterfaceBlockInstance(spec(EvqOutput), "Data",
                               members({{"y", hp(type(EbtFloat))}}), "dout",
                               loc());
  EXPECT_EQ(takeLog(), "");
  // The flattened member takes over the array size of its block: the scalar x of din[3] becomes an
  // array of 3.
  EXPECT_EQ(variable("din.x")->getType().getArraySize(), 3);
  EXPECT_NE(variable("dout.y"), nullptr);

  // A global that is no block, so reusing its name for an output block is a redefinition, unlike
  // the shared "Data" above.
  TTypeSpec Global = TTypeSpec::make(EbtFloat, EvqUniform);
  Global.precision = Global.declaredPrecision = EbpHigh;
  P->declareVariable(Global, "g", loc());
  P->addInterfaceBlockInstance(
      spec(EvqOutput), "g", members({{"z", hp(type(EbtFloat))}}), "go", loc());
  EXPECT_EQ(takeLog(), line("g", "redefinition", "varying struct or ioBlock"));
}

TEST_F(IOBlockTest, LocationSlotCounts) {
  make(Vs, 310);
  TSlType RowMajor(EbtFloat, EvqTemporary, 4, true, false, 2);
  // The same matrix costs four slots by columns but two when row-major, since the slots then count
  // its rows.
  RowMajor.setMatrixLayout(EmlRowMajor);
  TSlType Implicit = arrayOf(type(EbtFloat, 4), {2});
  // The implicit size wins over the declared one: five slots, not two.
  Implicit.setImplicitArraySize(5);
  const std::pair<TSlType, uint32_t> Cases[] = {
      {type(EbtFloat, 4), 1},
      {TSlType(EbtFloat, EvqTemporary, 4, true, false, 2), 4},
      {RowMajor, 2},
      {arrayOf(type(EbtFloat), {3}), 3},
      {arrayOf(type(EbtFloat), {2, 3}), 6},
      {Implicit, 5},
      {structOf("S",
                {{"a", type(EbtFloat)},
                 {"m", TSlType(EbtFloat, EvqTemporary, 3, true, false, 3)}}),
       4},
      {arrayOf(structOf("S", {{"a", type(EbtFloat)}, {"b", type(EbtInt)}}),
               {2}),
       4},
  };
  // Aggregates add up their parts: the struct with a float and a 3x3 matrix needs 1 + 3 = 4, and
  // two elements of a two-scalar struct need 2 * 2 = 4.
  for (const auto &[T, Slots] : Cases)
    EXPECT_EQ(countLocationSlots(T), Slots);
}

} // namespace
