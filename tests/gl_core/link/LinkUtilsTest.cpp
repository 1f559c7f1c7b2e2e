//===- LinkUtilsTest.cpp - Record comparisons, placement, list upkeep -----===//
#include "LinkFixture.h"

#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

using namespace vglc;
using vglc_test::makeRecord;
using vglc_test::setRecordLocation;

namespace {

//===----------------------------------------------------------------------===//
// Interface comparison
//===----------------------------------------------------------------------===//

TEST(InterfaceComparison, LocationsUnderStrictAndLooseRules) {
  // Both records start with the same name and type, so only the location can make the comparisons
  // below differ. setRecordLocation writes the upper half of the location word: location 1 turns
  // 0xFFFF0000 into 0x00010000.
  VGLC_GLSL_SYMBOL O = makeRecord("pos", 11), I = makeRecord("pos", 11);
  setRecordLocation(O, 1);
  setRecordLocation(I, 2);
  auto Cmp = [&](bool Strict) {
    return compareInterfaceRecords(O, I, KindOutput, VGLC_STAGE_VERTEX,
                                   VGLC_STAGE_FRAGMENT, 1, false, true, Strict);
  };
  // Locations 1 and 2 are both explicit and unequal, which is code 7 under either rule set.
  // ReporterLine below shows the text that goes with 7.
  EXPECT_EQ(Cmp(true), 7u);
  EXPECT_EQ(Cmp(false), 7u);
  // An upper half of 0xFFFF means no location. With a location on one side alone, strict rules
  // still report 7 while loose rules accept the pair.
  I.location = 0xFFFF0000u; // the consumer has no location
  EXPECT_EQ(Cmp(true), 7u);
  EXPECT_EQ(Cmp(false), 0u);
  // Interpolation counts from ESSL 3; invariance only in ESSL 1.00.
  VGLC_GLSL_SYMBOL Flat = makeRecord("v", 11, (1u << 14) | 1u);
  // The two records differ in the low flag bits alone, 1 against 2, which hold the interpolation.
  VGLC_GLSL_SYMBOL Smooth = makeRecord("v", 11, (1u << 14) | 2u);
  EXPECT_EQ(compareInterfaceRecords(Flat, Smooth, KindOutput, 0, 4, 1, false,
                                    true, true),
            9u);
  EXPECT_EQ(compareInterfaceRecords(Flat, Smooth, KindOutput, 0, 4, 0, false,
                                    true, true),
            0u);
  // The interpolation still differs here, yet the result is 16 and not 9: with version argument 0
  // that difference is passed over and the invariance set on one side is what gets reported.
  Flat.flags |= QualInvariantBit;
  EXPECT_EQ(compareInterfaceRecords(Flat, Smooth, KindOutput, 0, 4, 0, false,
                                    true, true),
            16u);
}

TEST(InterfaceComparison, ResourcePrecisionByVersion) {
  VGLC_GLSL_SYMBOL A = makeRecord("b", 14), B = makeRecord("b", 14);
  // The precision sits from bit 12 of layoutWord, above the 0xF that makeRecord stores, so the
  // words become 0x200F and 0x100F and differ in nothing else.
  A.layoutWord |= 2u << 12;
  B.layoutWord |= 1u << 12;
  EXPECT_EQ(compareResourceRecords(A, B, KindSampler, 2, true), 0u);
  // The precision difference gives code 8 for version argument 1 with the last argument true.
  // Changing either one, as the calls before and after do, makes the same pair match.
  EXPECT_EQ(compareResourceRecords(A, B, KindSampler, 1, true), 8u);
  EXPECT_EQ(compareResourceRecords(A, B, KindSampler, 1, false), 0u);
  VGLC_GLSL_SYMBOL C = makeRecord("b", 11), D = makeRecord("b", 17);
  EXPECT_EQ(compareUniformRecords(C, D, 1, true, true, true), 10u);
  // C becomes an array of type 11 while D is rebuilt as a plain 11. The basic types now agree, so
  // this 10 comes from the array bit, showing that both kinds of type difference share one code.
  C.flags |= QualArrayBit;
  D = makeRecord("b", 11);
  EXPECT_EQ(compareUniformRecords(C, D, 1, true, true, true), 10u);
}

// Each list entry can be found by a different key: "second" by location 4, "x" by its binding 2 or
// its name. X carries the name of one entry and the location of another, so the entry returned
// tells which key the search used.
TEST(InterfaceComparison, CounterpartByLocationBindingAndName) {
  VGLC_GLSL_SYMBOL List[] = {makeRecord("first", 11), makeRecord("second", 11),
                             makeRecord("x", 11)};
  setRecordLocation(List[1], 4);
  List[2].binding = 2;
  VGLC_GLSL_SYMBOL X = makeRecord("x", 11);
  setRecordLocation(X, 4);
  // Index starts without a value, so findCounterpart has to write it on each path that is checked
  // afterwards.
  int32_t Index;
  // With matching by location on, location 4 wins over the name: X is called "x" but its
  // counterpart is "second". The next call turns that off and the name leads to List[2].
  EXPECT_EQ(findCounterpart(X, KindOutput, List, 3, false, &Index, true, false),
            &List[1]);
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(findCounterpart(X, KindOutput, List, 3, false, &Index, false, false),
            &List[2]);
  X.binding = 2;
  EXPECT_EQ(findCounterpart(X, KindSampler, List, 3, true, &Index, false, false),
            &List[2]);
  // The binding search does not fall back to the name, as List[2] is still called "x". Nor does -1
  // pair with -1: the first two entries have no binding either and are not returned.
  X.binding = -1;
  EXPECT_EQ(findCounterpart(X, KindSampler, List, 3, true, &Index, false, false),
            nullptr);
  // A failed search stores -1, so a caller cannot take an index left by an earlier search for a
  // match.
  EXPECT_EQ(Index, -1);
}

TEST(InterfaceComparison, ReporterLine) {
  TInfoSink Sink;
  reportInterfaceError(&Sink, 7, "output", "pos", nullptr);
  // Kind and name are each followed by a space even when empty, which is why the expected second
  // line has three spaces after "Error:". The sink appends, so both lines are compared as one
  // text.
  reportInterfaceError(&Sink, 1, "", "", nullptr);
  EXPECT_EQ(Sink.getText(),
            "Error: output pos location or component mismatch with other "
            "stage.\nError:   location or component exceeds max allowed.\n");
}

// The name "t" is a uniform in one stage and a sampler in the other, which the check refuses. Once
// both stages list it as a uniform the check passes although the types are 11 and 31, so type
// differences are left to the record comparisons.
TEST(InterfaceComparison, NameChecksAcrossKinds) {
  VGLC_GLSL_SYMBOL U = makeRecord("t", 11), S = makeRecord("t", 31);
  VGLC_GLSL_SYMBOLDATA A{}, B{};
  A.symbols[KindUniform] = &U;
  A.active[KindUniform] = 1;
  B.symbols[KindSampler] = &S;
  B.active[KindSampler] = 1;
  EXPECT_FALSE(checkCrossKindNames(A, B));
  B.symbols[KindUniform] = &S;
  B.active[KindUniform] = 1;
  // The sampler pointer stays set while its count drops to 0. The active count, not the pointer,
  // decides whether a list takes part.
  B.active[KindSampler] = 0;
  EXPECT_TRUE(checkCrossKindNames(A, B));
}

TEST(InterfaceComparison, IndexedNames) {
  VGLC_GLSL_SYMBOL List[] = {makeRecord("v", 11), makeRecord("w[3]", 11)};
  std::vector<const VGLC_GLSL_SYMBOL *> Out;
  // -7 is a value no subscript could give, so the 3 expected below must have been taken from
  // "w[3]" by the call.
  int32_t Index = -7;
  EXPECT_TRUE(findRecordsByIndexedName("w[3]", List, 2, Out, Index, false));
  EXPECT_EQ(Out.size(), 1u);
  EXPECT_EQ(Index, 3);
  Out.clear();
  EXPECT_FALSE(findRecordsByIndexedName("u[1]", List, 2, Out, Index, false));
  EXPECT_TRUE(isValidStagePair(VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT));
  // The pair is ordered, producer first, so swapping a valid pair makes it invalid. Tessellation
  // control straight to geometry fails too, as the evaluation stage has to lie between them.
  EXPECT_FALSE(isValidStagePair(VGLC_STAGE_FRAGMENT, VGLC_STAGE_VERTEX));
  EXPECT_FALSE(isValidStagePair(VGLC_STAGE_TESS_CONTROL, VGLC_STAGE_GEOMETRY));
}

//===----------------------------------------------------------------------===//
// Location allocation
//===----------------------------------------------------------------------===//

TEST(LocationAllocation, VaryingReservation) {
  // The maps carry state from call to call, so the order of the reservations matters. In these
  // calls the arguments after the map are interpolation code, class, location limit, location,
  // location count, start component and component count. Results are 0 for success, 1 for out of
  // range and 2 for a conflict.
  VaryingLocationMaps M;
  // vec3 at component 2 leaves the location.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 0, 1, 2, 3, false), 1u);
  // Two locations from 31 would need 31 and 32, but a limit of 32 ends at 31.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 31, 2, -1, 4, false), 1u);
  // Two vec2 of the same interpolation and class share a location.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 0, 1, 0, 2, false), 0u);
  // Components 2 and 3 are still free although the refused vec3 asked for them, so a refused
  // reservation must leave no mark in the maps.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 0, 1, 2, 2, false), 0u);
  // Location 0 is now full. Component 2 lies within range but is taken, hence the conflict code 2
  // rather than 1.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 0, 1, 2, 1, false), 2u);
  // Another interpolation code never shares, whatever the components.
  EXPECT_EQ(reserveVaryingLocation(M, 2, 2, 32, 1, 1, 0, 1, false), 0u);
  // Component 3 of location 1 is free, as component 0 alone was reserved there. The refusal comes
  // from interpolation code 1 meeting code 2.
  EXPECT_EQ(reserveVaryingLocation(M, 1, 2, 32, 1, 1, 3, 1, false), 2u);
  int32_t Loc = -1, Start = -1;
  // Passing -1 for location and start lets the search choose. Location 0 is full and location 1
  // belongs to interpolation code 2, so a whole vec4 first fits at location 2, component 0.
  EXPECT_EQ(findVaryingLocation(M, 1, 2, 32, Loc, 1, Start, 4, true), 0u);
  EXPECT_EQ(Loc, 2);
  EXPECT_EQ(Start, 0);
}

TEST(LocationAllocation, UniformLocations) {
  // The set covers locations 0 to 7. After 2 and 3 are reserved, asking for 3 again conflicts (2),
  // and two locations from 7 would reach 8 and leave the range (1).
  UniformLocationSet Set(8);
  EXPECT_EQ(reserveUniformLocations(Set, 2, 2), 0u);
  EXPECT_EQ(reserveUniformLocations(Set, 3, 1), 2u);
  EXPECT_EQ(reserveUniformLocations(Set, 7, 2), 1u);
  int32_t First = -1;
  // The gap at 0 and 1 is too short for three, so the run starts at 4. A successful search also
  // reserves what it finds: with 4 to 6 and then 0 and 1 taken, 7 alone is left and the last
  // request for two ends with code 3.
  EXPECT_EQ(findUniformLocations(Set, First, 3), 0u);
  EXPECT_EQ(First, 4);
  First = -1;
  EXPECT_EQ(findUniformLocations(Set, First, 2), 0u);
  EXPECT_EQ(First, 0);
  First = -1;
  EXPECT_EQ(findUniformLocations(Set, First, 2), 3u);
}

TEST(LocationAllocation, BuiltInSlots) {
  // The low half of the location word holds the built-in's id, 1 for clip and 2 for cull
  // distances, while the upper 0xFFFF still says that no location was given.
  VGLC_GLSL_SYMBOL Clip = makeRecord("gl_ClipDistance", 0, QualArrayBit);
  Clip.location = 0xFFFF0001u;
  Clip.arraySize = 6;
  VGLC_GLSL_SYMBOL Cull = makeRecord("gl_CullDistance", 0, QualArrayBit);
  Cull.location = 0xFFFF0002u;
  Cull.arraySize = 2;
  uint32_t Slot, Start;
  {
    BuiltInSlotAllocator A(false, 3, 32, false);
    EXPECT_TRUE(A.placeRuleA(Clip, Slot, Start));
    EXPECT_EQ(Slot, 3u);
    // Six floats counted from the start of slot 3 fill it and components 0 and 1 of slot 4. The
    // two cull distances are expected right behind them, at component 2 of slot 4.
    EXPECT_TRUE(A.placeRuleA(Cull, Slot, Start));
    EXPECT_EQ(Slot, 4u); // base + 1
    EXPECT_EQ(Start, 2u);
  }
  {
    // Without component packing a built-in never starts mid-location.
    VGLC_GLSL_SYMBOL Size = makeRecord("gl_PointSize", 0);
    Size.location = 0xFFFF000Au;
    VGLC_GLSL_SYMBOL Next = makeRecord("next", 11);
    Next.location = 0xFFFF0003u;
    BuiltInSlotAllocator A(false, 0, 32, false);
    // Slot and Start are shared by all calls, so the checks below see the place of Next. Size is a
    // lone scalar in slot 0, and the components it leaves unused are not given out.
    A.placeRuleA(Size, Slot, Start);
    EXPECT_TRUE(A.placeRuleA(Next, Slot, Start));
    EXPECT_EQ(Slot, 1u);
    EXPECT_EQ(Start, 0u);
  }
  {
    // This allocator is fresh and has placed no clip distances, yet cull still lands in slot 1 at
    // component 2. The place under rule B therefore does not depend on an earlier call.
    BuiltInSlotAllocator A(false, 0, 32, true);
    EXPECT_TRUE(A.placeRuleB(Cull, Slot, Start));
    EXPECT_EQ(Slot, 1u);
    EXPECT_EQ(Start, 2u);
  }
}

//===----------------------------------------------------------------------===//
// Symbol-list routines
//===----------------------------------------------------------------------===//

class SymbolListRoutines : public ::testing::Test {
protected:
  // The constructor that takes a module inserts the global there and the module owns it, so
  // nothing here deletes the result. Without an initializer it is a declaration; a test that needs
  // a definition sets one.
  llvm::GlobalVariable *global(const char *Name) {
    return new llvm::GlobalVariable(M, llvm::Type::getFloatTy(C), false,
                                    llvm::GlobalValue::ExternalLinkage,
                                    nullptr, Name);
  }
  // The context must stay declared before the module: members are destroyed in reverse order, and
  // a module may not outlive its context.
  llvm::LLVMContext C;
  llvm::Module M{"m", C};
};

// Two records stay for different reasons: "live" has a global of its name in the module, while
// "captured" has none and stays for its captured bit.
TEST_F(SymbolListRoutines, CompactionKeepsLiveAndCapturedRecords) {
  global("live");
  std::vector<VGLC_GLSL_SYMBOL> Records = {
      makeRecord("dead", 0, QualGlobalBit), makeRecord("live", 0, QualGlobalBit),
      makeRecord("captured", 0, QualCapturedBit), makeRecord("gone", 0, QualGlobalBit)};
  VGLC_GLSL_SYMBOLDATA D{};
  D.symbols[KindOutput] = Records.data();
  D.active[KindOutput] = D.allocated[KindOutput] = 4;
  CaptureMap Captures;
  TransformFeedbackEntry E;
  // The capture entry points into the record array itself. Compaction moves that record from index
  // 2 to 1, so it has to redirect the pointer too, or the entry would describe whatever then
  // occupies index 2.
  E.Record = &Records[2];
  Captures["captured"] = &E;
  compactSymbolList(M, D, KindOutput, false, &Captures);
  ASSERT_EQ(D.active[KindOutput], 2u);
  EXPECT_STREQ(Records[0].name, "live");
  EXPECT_STREQ(Records[1].name, "captured");
  EXPECT_EQ(E.Record, &Records[1]);
  // Nothing live: nothing stays.
  D.active[KindOutput] = 1;
  // The global "live" still exists, but a record with neither the global nor the captured bit is
  // dropped. A null capture map is accepted.
  Records[0].flags = 0;
  compactSymbolList(M, D, KindOutput, false, nullptr);
  EXPECT_EQ(D.active[KindOutput], 0u);
}

TEST_F(SymbolListRoutines, MarkedRecordsAndDeactivation) {
  std::vector<VGLC_GLSL_SYMBOL> Records = {makeRecord("b", 0), makeRecord("a", 0),
                                           makeRecord("c", 0)};
  Records[0].linkWord = Records[2].linkWord = LinkMarkedBit;
  VGLC_GLSL_SYMBOLDATA D{};
  D.symbols[KindPatchOutput] = Records.data();
  D.active[KindPatchOutput] = 3;
  // The removed names come back in list order, and the unmarked "a" moves down to index 0. The
  // deactivation step below relies on that when it sets the flags of Records[0].
  std::vector<std::string> Removed = removeMarkedRecords(D, KindPatchOutput);
  EXPECT_EQ(Removed, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(D.active[KindPatchOutput], 1u);
  EXPECT_STREQ(Records[0].name, "a");

  // The initializer turns the global into a definition, and no instruction uses it. Deactivation
  // then clears both the active and the global bit but leaves the record in the list.
  global("a")->setInitializer(llvm::ConstantFP::get(llvm::Type::getFloatTy(C), 0.0));
  Records[0].flags = QualActiveBit | QualGlobalBit;
  deactivateUnusedRecords(M, D, KindPatchOutput);
  EXPECT_EQ(Records[0].flags & (QualActiveBit | QualGlobalBit), 0u);
}

TEST_F(SymbolListRoutines, CaptureAndMetaInfoArrays) {
  CaptureMap Captures;
  TransformFeedbackEntry E;
  E.Element = 2;
  // The map is keyed by the bare name, with the captured element in the entry. "v[2]" is therefore
  // split before the lookup and compared with Element, whereas plain "v" matches whatever the
  // element is.
  Captures["v"] = &E;
  EXPECT_TRUE(isCapturedByTransformFeedback("v[2]", Captures));
  EXPECT_FALSE(isCapturedByTransformFeedback("v[1]", Captures));
  EXPECT_TRUE(isCapturedByTransformFeedback("v", Captures));

  auto *AT = llvm::ArrayType::get(llvm::Type::getInt32Ty(C), 4);
  auto *G = new llvm::GlobalVariable(M, AT, false,
                                     llvm::GlobalValue::ExternalLinkage,
                                     llvm::ConstantAggregateZero::get(AT), "w");
  std::vector<uint32_t> Words;
  readGlobalIntArray(G, Words);
  EXPECT_EQ(Words, (std::vector<uint32_t>{0, 0, 0, 0}));
  // The all-zero array is a ConstantAggregateZero with no stored elements; one non-zero word
  // forces another constant form. Reading before and after the write covers both.
  Words[3] = 0x10000000u;
  writeGlobalIntArray(G, Words);
  std::vector<uint32_t> Back;
  readGlobalIntArray(G, Back);
  EXPECT_EQ(Back, Words);

  VGLC_GLSL_SYMBOL P{};
  initPositionRecord(P, false);
  // The flags are compared whole, so the new record must not have the active bit 14 set. Id 9 and
  // type 11 mark it as the vec4 position.
  EXPECT_EQ(P.flags, 0x400000u);
  EXPECT_EQ(P.location & 0xFFFF, 9u);
  EXPECT_EQ((P.typeWord >> 8) & 0xFF, 11u);
  EXPECT_EQ((P.layoutWord >> 4) & 0xFFF, 0x221u);
}

TEST_F(SymbolListRoutines, UnusedInputChainsAreDeleted) {
  // A scalar input read and interpolated into nothing goes away with its
  // reads; one whose value is used stays, and so does the module.
  auto *F32 = llvm::Type::getFloatTy(C);
  auto *I32 = llvm::Type::getInt32Ty(C);
  // The declarations carry the intrinsic names, so the reads can be built by hand without
  // compiling a shader. The first operand of each read is the input global, which ties the call
  // chain to its name.
  auto *Read = llvm::Function::Create(
      llvm::FunctionType::get(F32, {llvm::PointerType::get(C, 0), I32}, false),
      llvm::GlobalValue::ExternalLinkage, "llvm.vgpu.global.fget.reg", M);
  auto *Interp = llvm::Function::Create(
      llvm::FunctionType::get(F32, {F32}, false),
      llvm::GlobalValue::ExternalLinkage, "llvm.vgpu.interpolate", M);
  auto *Main = llvm::Function::Create(llvm::FunctionType::get(F32, false),
                                      llvm::GlobalValue::ExternalLinkage,
                                      "main", M);
  llvm::IRBuilder<> B(llvm::BasicBlock::Create(C, "entry", Main));
  llvm::GlobalVariable *Dead = global("dead");
  llvm::GlobalVariable *Used = global("used");
  B.CreateCall(Interp, {B.CreateCall(Read, {Dead, B.getInt32(0)})});
  llvm::Value *Kept =
      B.CreateCall(Interp, {B.CreateCall(Read, {Used, B.getInt32(0)})});
  // Returning the value is the one thing that tells the two chains apart: it gives the second
  // interpolation a use, while the first has none.
  B.CreateRet(Kept);
  // The query has a side effect: when it answers true for an existing global it has also erased
  // the global with its reads. Asking again would then take the path of a missing name, which
  // counts as unused as well.
  EXPECT_TRUE(isInputGlobalUnused(M, "dead", VGLC_STAGE_FRAGMENT));
  EXPECT_EQ(M.getNamedGlobal("dead"), nullptr);
  EXPECT_FALSE(isInputGlobalUnused(M, "used", VGLC_STAGE_FRAGMENT));
  EXPECT_NE(M.getNamedGlobal("used"), nullptr);
  EXPECT_FALSE(isInputGlobalUnused(M, "used", VGLC_STAGE_GEOMETRY));
  EXPECT_TRUE(isInputGlobalUnused(M, "missing", VGLC_STAGE_FRAGMENT));
}

} // namespace
