//===- SymbolTableTest.cpp - Symbols and the symbol table -----------------===//
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "PoolFixture.h"
#include "gl_parser/MachineIndependent/AstOperator.h"

#include <cstring>
#include <string>

namespace {

// Exercises symbols and the scoped table that holds them: how keys are built and ordered, how a
// lookup walks from the innermost level out to level 0, and how symbols are cloned. A lookup that
// misses can call an installed declarer, which adds a built-in to level 0 before the search is
// repeated. The later tests declare the per-vertex built-ins for a stage and inspect the resulting
// symbols and block type. Levels must be pushed before anything is inserted, and the first one
// pushed is the built-in level.
class SymbolTableTest : public PoolTest {
protected:
  void TearDown() override {
    // The declarer is set for all tables, not for one, so it would outlive the test that installed
    // it. Without the reset, a later test's missed lookup would still call it.
    setBuiltInFunctionDeclarer(nullptr);
    PoolTest::TearDown();
  }
};

TSlVariable *var(const char *Name, TSlType T = TSlType(EbtFloat)) {
  return new TSlVariable(Name, T);
}

// Builds a function whose key depends on its parameters. The return type is a four-component float
// in each case and does not appear in the key. The list elements die with the caller's expression,
// so each type is copied into the pool before the parameter keeps a pointer to it.
TSlFunction *fn(const char *Name, std::initializer_list<TSlType> Params) {
  auto *F = new TSlFunction(Name, TSlType(EbtFloat, EvqTemporary, 4));
  for (const TSlType &P : Params)
    F->addParameter({"", 0, newPoolObject<TSlType>(P)});
  return F;
}

std::string str(llvm::StringRef S) { return S.str(); }

TEST_F(SymbolTableTest, LevelsAndShadowing) {
  TSlSymbolTable Table;
  // With no level pushed, both pop and insert are fatal errors rather than quiet failures.
  EXPECT_EQ(Table.getLevelCount(), 0u);
  EXPECT_THROW(Table.pop(), vgpu::FatalError);
  EXPECT_THROW(Table.insert(var("x")), vgpu::FatalError);

  Table.push(); // built-ins
  TSlVariable *BuiltIn = var("gl_FragColor");
  ASSERT_TRUE(Table.insert(BuiltIn));
  Table.push(); // globals
  TSlVariable *Global = var("x");
  ASSERT_TRUE(Table.insert(Global));
  Table.push(); // a block scope
  TSlVariable *Inner = var("gl_FragColor");
  ASSERT_TRUE(Table.insert(Inner));

  // The flags start with the opposite of the expected answers, so the checks fail if find leaves
  // them unwritten.
  bool IsBuiltIn = true, SameScope = false;
  EXPECT_EQ(Table.find("gl_FragColor", &IsBuiltIn, &SameScope), Inner);
  EXPECT_FALSE(IsBuiltIn);
  EXPECT_TRUE(SameScope);
  // The global is found one level below the current scope, so it is neither built in nor in the
  // same scope.
  EXPECT_EQ(Table.find("x", &IsBuiltIn, &SameScope), Global);
  EXPECT_FALSE(IsBuiltIn);
  EXPECT_FALSE(SameScope);
  EXPECT_EQ(Table.find("x"), Global); // out flags are optional

  // Dropping the block scope uncovers the built-in of the same name. Globals are now the current
  // level, so a hit in level 0 is not in the same scope.
  Table.pop();
  EXPECT_EQ(Table.find("gl_FragColor", &IsBuiltIn, &SameScope), BuiltIn);
  EXPECT_TRUE(IsBuiltIn);
  EXPECT_FALSE(SameScope);
  EXPECT_EQ(Table.find("nothing"), nullptr);
}

TEST_F(SymbolTableTest, DuplicateKeysKeepTheFirstSymbol) {
  TSlSymbolTableLevel *Level = new TSlSymbolTableLevel();
  TSlFunction *First = fn("f", {TSlType(EbtFloat, EvqTemporary, 3)});
  TSlFunction *Second = fn("f", {TSlType(EbtFloat, EvqTemporary, 3)});
  // The key is the plain name, a dot and a code for each parameter, here vf3 for a three-component
  // float. Both functions get the same key, so the second insert is refused and the first symbol
  // stays.
  EXPECT_EQ(str(First->getName()), "f.vf3");
  EXPECT_EQ(str(First->getPlainName()), "f");
  EXPECT_TRUE(Level->insert(First));
  EXPECT_FALSE(Level->insert(Second));
  EXPECT_EQ(Level->find("f.vf3"), First);
  // A different overload is a different key; a variable of the plain name
  // does not collide with either.
  EXPECT_TRUE(Level->insert(fn("f", {TSlType(EbtInt)})));
  // A variable's key is its plain name without a dot, so "f" is free beside "f.vf3". The level
  // ends with three entries: two overloads and one variable.
  EXPECT_TRUE(Level->insert(var("f")));
  EXPECT_FALSE(Level->insert(var("f")));
  EXPECT_EQ(Level->size(), 3u);
}

TEST_F(SymbolTableTest, KeysOrderBytewiseShorterFirst) {
  TSlSymbolTableLevel *Level = new TSlSymbolTableLevel();
  // Inserted out of order on purpose. "B" sorts first because its byte 0x42 is below 0x61 for "a",
  // and a prefix such as "ab" comes before "abc".
  for (const char *N : {"ab", "a", "b", "abc", "B"})
    Level->insert(var(N));
  std::string Order;
  for (auto &E : *Level)
    Order += E.first.str() + " ";
  EXPECT_EQ(Order, "B a ab abc b ");
}

// Keys alike in their first byte and length, and long keys that differ only
// past the 63rd byte, are told apart; a removed key is gone, and found
// again once entered again.
TEST_F(SymbolTableTest, KeysOfTheSameShape) {
  TSlSymbolTableLevel Level;
  // The three strings have 70, 71 and 64 bytes and agree over their whole common length, so only a
  // comparison past byte 63 that also looks at the length can separate them.
  const std::string Long(70, 'L'), Longer = Long + "x", Short(64, 'L');
  TSlVariable *Ab = var("ab");
  TSlVariable *L = var(Long.c_str());
  TSlVariable *Empty = var("");
  ASSERT_TRUE(Level.insert(Ab));
  ASSERT_TRUE(Level.insert(L));
  // A function without parameters still gets the trailing dot, so its key "ab." does not clash
  // with the variable "ab".
  TSlFunction *F = fn("ab", {});
  ASSERT_TRUE(Level.insert(F));
  EXPECT_EQ(Level.find("ab"), Ab);
  EXPECT_EQ(Level.find(Long), L);
  EXPECT_EQ(Level.find("ab."), F);
  // Each of these is close to a stored key: "ac" shares the first byte and length of "ab", and "a"
  // is its prefix. The empty string is a valid key, but its symbol is not inserted until after
  // this loop.
  for (llvm::StringRef Missing : {llvm::StringRef("ac"), llvm::StringRef("ba"),
                                  llvm::StringRef("a"), llvm::StringRef(""),
                                  llvm::StringRef(Longer),
                                  llvm::StringRef(Short)}) {
    EXPECT_EQ(Level.find(Missing), nullptr) << Missing.str();
    EXPECT_FALSE(Level.contains(Missing)) << Missing.str();
  }
  ASSERT_TRUE(Level.insert(Empty));
  EXPECT_EQ(Level.find(""), Empty);
  // Removal takes the symbol, not the key. The key is then free, so a new symbol can be entered
  // under it, and the other entries are untouched.
  Level.remove(Ab);
  EXPECT_EQ(Level.find("ab"), nullptr);
  EXPECT_FALSE(Level.contains("ab"));
  TSlVariable *Again = var("ab");
  ASSERT_TRUE(Level.insert(Again));
  EXPECT_EQ(Level.find("ab"), Again);
  EXPECT_TRUE(Level.contains(Long));
}

TEST_F(SymbolTableTest, OverloadKeysOfImageAndExternalSamplers) {
  // Gives the key of an overload that differs only in its first parameter. The result is an owned
  // string, so it can be compared after the function object is out of reach.
  auto key = [](uint32_t Basic) {
    return str(
        fn("imageLoad", {TSlType(Basic), TSlType(EbtInt, EvqTemporary, 2)})
            ->getName());
  };
  std::string F = key(EbtImage2DMS), I = key(EbtIImage2DMS),
              U = key(EbtUImage2DMS);
  // If any two of these keys were equal, the second overload would be refused as a duplicate when
  // inserted in the same level.
  EXPECT_NE(F, I);
  EXPECT_NE(F, U);
  EXPECT_NE(I, U);
  EXPECT_NE(U, key(EbtUImage2DMSArray));
  // The two sampler types share the code s21, so a level cannot hold separate overloads of one
  // function for them.
  EXPECT_EQ(key(EbtSampler2D), key(EbtSamplerExternalOES));
  EXPECT_EQ(key(EbtSampler2D), "imageLoad.s21.vi2");
}

// A stand-in for the lazy built-in declaration: declares "sinh.f1" into level
// 0 on the first lookup that misses.
int DeclarerCalls = 0;
// Counts each call, including those for names it does not know. True tells the lookup that
// something was added and a retry is worthwhile, while false leaves the miss as it is. The symbol
// goes straight into the built-in level whatever the current scope is, so it needs its id set
// here.
bool declareSinh(TSlSymbolTable &Table, llvm::StringRef Name, bool TestOnly) {
  ++DeclarerCalls;
  EXPECT_FALSE(TestOnly);
  if (Name != "sinh.f1")
    return false;
  TSlFunction *F = fn("sinh", {TSlType(EbtFloat)});
  F->setUniqueId(Table.nextUniqueId());
  Table.getBuiltInLevel()->insert(F);
  return true;
}

TEST_F(SymbolTableTest, FindRetriesAfterLazyDeclaration) {
  setBuiltInFunctionDeclarer(declareSinh);
  DeclarerCalls = 0;
  TSlSymbolTable Table;
  EXPECT_EQ(Table.find("sinh.f1"), nullptr); // no level yet: nothing to do
  EXPECT_EQ(DeclarerCalls, 0);
  // Two levels are needed so that the built-in level is not also the current scope. Otherwise
  // SameScope could not come out false.
  Table.push();
  Table.push();
  Table.insert(var("local"));

  bool IsBuiltIn = false, SameScope = true;
  TSlSymbol *S = Table.find("sinh.f1", &IsBuiltIn, &SameScope);
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->isFunction());
  EXPECT_TRUE(IsBuiltIn);
  EXPECT_FALSE(SameScope);
  EXPECT_EQ(DeclarerCalls, 1);
  // The second lookup finds it without declaring again.
  EXPECT_EQ(Table.find("sinh.f1"), S);
  EXPECT_EQ(DeclarerCalls, 1);
  // A miss that the declaration does not match stays a miss.
  EXPECT_EQ(Table.find("nosuch.f1"), nullptr);
  EXPECT_EQ(DeclarerCalls, 2);
  // A hit in a level needs no declaration.
  EXPECT_NE(Table.find("local"), nullptr);
  EXPECT_EQ(DeclarerCalls, 2);
}

TEST_F(SymbolTableTest, FamilyAvailability) {
  TSlSymbolTable Table;
  // A reference into the table, not a copy, so the entry added further down by a query is visible
  // through it.
  const auto &Map = Table.getFamilyAvailability();
  EXPECT_EQ(Map.size(), NumBuiltInFamilies);
  int Available = 0;
  for (uint32_t F = 0; F < NumBuiltInFamilies; ++F) {
    ASSERT_EQ(Map.count(F), 1u) << F;
    Available += Map.lookup(F);
  }
  // This is the number available before any version has been set.
  EXPECT_EQ(Available, 49);

  // Each row gives a family and whether version 100 offers it. Version 300 offers them all,
  // including those that version 100 switched off.
  struct {
    uint32_t Family;
    bool Essl100;
  } Cases[] = {{0, true},   {2, false},  {7, true},    {76, false}, // sinh
               {83, false}, {85, true},  {86, false},  {87, true},  {89, true},
               {91, true},  {93, false}, {113, false}, {114, false}};
  Table.setVersion(100);
  for (auto &C : Cases)
    EXPECT_EQ(Table.isBuiltInFamilyAvailable(C.Family), C.Essl100) << C.Family;
  // An unknown index is entered as unavailable.
  EXPECT_FALSE(Table.isBuiltInFamilyAvailable(500));
  // The query itself creates the entry, so the map grows when it is asked about an index it does
  // not hold.
  EXPECT_EQ(Map.count(500), 1u);

  // The version can be changed on a live table: families marked unavailable for 100 become
  // available again.
  Table.setVersion(300);
  for (auto &C : Cases)
    EXPECT_TRUE(Table.isBuiltInFamilyAvailable(C.Family)) << C.Family;
  EXPECT_TRUE(Table.isBuiltInFamilyAvailable(76));
}

TEST_F(SymbolTableTest, UniqueIdsStartAtOne) {
  TSlSymbolTable Table;
  // The counter holds the last id handed out, so 0 means none and is never a symbol's id from
  // nextUniqueId on a new table.
  EXPECT_EQ(Table.getUniqueIdCounter(), 0u);
  EXPECT_EQ(Table.nextUniqueId(), 1u);
  EXPECT_EQ(Table.nextUniqueId(), 2u);
}

TEST_F(SymbolTableTest, Dumps) {
  TSlType U(EbtFloat, EvqUniform, 1, false, true);
  U.setArraySize(8);
  TInfoSinkPair Sinks;
  var("u", U)->dump(Sinks);
  // Component counts are not printed for types: this three-component int reads "varying int", and
  // the four-component return type below reads "float". The function line then ends with the key,
  // which does carry the count.
  var("v", TSlType(EbtInt, EvqVaryingOut, 3))->dump(Sinks);
  fn("f", {TSlType(EbtFloat, EvqTemporary, 2)})->dump(Sinks);
  EXPECT_EQ(Sinks.debug.getText(),
            "u: uniform float[0]\nv: varying int\nf: float f.vf2\n");
  EXPECT_EQ(Sinks.info.getText(), "");
}

TEST_F(SymbolTableTest, VariableClone) {
  TSlVariable *V = var("c", TSlType(EbtInt, EvqConst));
  // The fields get values that a newly made variable would not be expected to have, so one that
  // clone forgets shows up below.
  V->setUniqueId(12);
  V->setRequiredExtensions(0x5);
  V->setUserType(true);
  V->setVariableKind(EvkUniformBlock);
  V->setFragInOut(true);
  V->setSharedBuiltIn(true);
  V->setFunctionNameMarker(true);
  // Raw bytes stand in for one constant value. The alignment matters because they are accessed
  // through a ConstantUnion pointer.
  alignas(8) unsigned char Value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  V->setConstPointer(reinterpret_cast<ConstantUnion *>(Value));

  TSlVariable *C = V->clone();
  EXPECT_NE(C, V);
  EXPECT_EQ(str(C->getPlainName()), "c");
  EXPECT_EQ(C->getUniqueId(), 12u);
  EXPECT_EQ(C->getRequiredExtensions(), 0x5u);
  EXPECT_TRUE(C->isUserType());
  EXPECT_EQ(C->getVariableKind(), uint32_t(EvkUniformBlock));
  EXPECT_TRUE(C->isFragInOut());
  // The one flag that is not carried over: a clone is no longer a shared built-in.
  EXPECT_FALSE(C->isSharedBuiltIn());
  EXPECT_TRUE(C->isFunctionNameMarker());
  EXPECT_EQ(C->getType().getQualifier(), uint32_t(EvqConst));
  // The constant is copied into storage of its own, so the pointers differ while the eight bytes
  // match.
  ASSERT_NE(C->getConstPointer(), V->getConstPointer());
  EXPECT_EQ(std::memcmp(C->getConstPointer(), Value, 8), 0);

  // Cloning a constant is supported for a single component only. A two-component constant with a
  // value is a fatal error, and so is a variable that already has a codegen slot.
  TSlVariable *Vec = var("v", TSlType(EbtInt, EvqConst, 2));
  Vec->setConstPointer(reinterpret_cast<ConstantUnion *>(Value));
  EXPECT_THROW(Vec->clone(), vgpu::FatalError);
  TSlVariable *Slotted = var("s");
  Slotted->setCodegenSlot(3);
  EXPECT_THROW(Slotted->clone(), vgpu::FatalError);
}

TEST_F(SymbolTableTest, FunctionCloneAndOperators) {
  TSlFunction *F = fn(
      "texture", {TSlType(EbtSampler2D), TSlType(EbtFloat, EvqTemporary, 2)});
  F->setUniqueId(3);
  F->setDefined(true);
  F->setAuxByte(1);
  F->setConstantOffsetParam(2);
  F->setNonConstantOffsetFlag(1);
  F->setBuiltInOp(EOpTextureSampler2D);
  TSlFunction *C = F->clone();
  EXPECT_EQ(str(C->getName()), "texture.s21.vf2");
  EXPECT_EQ(C->getBuiltInOp(), EOpTextureSampler2D);
  EXPECT_TRUE(C->isDefined());
  EXPECT_EQ(C->getAuxByte(), 1);
  EXPECT_EQ(C->getConstantOffsetParam(), 2);
  EXPECT_EQ(C->getNonConstantOffsetFlag(), 1u);
  ASSERT_EQ(C->getParamCount(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    // Parameter types are copied as well, so changing a type in the clone leaves the original
    // alone.
    EXPECT_NE(C->getParameters()[I].type, F->getParameters()[I].type);
    EXPECT_EQ(C->getParameters()[I].type->getBasicType(),
              F->getParameters()[I].type->getBasicType());
  }
  // -1 marks a function that has no constant offset parameter, since 0 would be a valid index.
  EXPECT_EQ(fn("g", {})->getConstantOffsetParam(), -1);

  TSlSymbolTableLevel *Level = new TSlSymbolTableLevel();
  Level->insert(fn("max", {TSlType(EbtFloat)}));
  Level->insert(fn("max", {TSlType(EbtInt)}));
  Level->insert(fn("min", {TSlType(EbtFloat)}));
  // Shares the prefix "max" but is a variable with another name, so setting the operator must pass
  // over it.
  Level->insert(var("max2"));
  Level->setOperatorByName("max", EOpMax);
  for (auto &E : *Level) {
    // The level mixes variables and functions, so the kind has to be tested before the cast.
    if (!E.second->isFunction())
      continue;
    auto *Fn = static_cast<TSlFunction *>(E.second);
    EXPECT_EQ(Fn->getBuiltInOp(), Fn->getPlainName() == "max" ? EOpMax : 0);
  }
  EXPECT_THROW(Level->setOperatorByName(nullptr, EOpMin), vgpu::FatalError);
}

TEST_F(SymbolTableTest, PerVertexBuiltInNames) {
  // The answer depends on the stage as well as the name: stage 3 knows only the arrays gl_in and
  // gl_out, stages 2 and 4 have gl_in beside the plain names, and stages 1 and 5 have none of
  // them.
  struct {
    uint32_t Language;
    const char *Name;
    bool Want;
  } Cases[] = {{0, "gl_Position", true},     {0, "gl_CullDistance", true},
               {0, "gl_in", false},          {0, "Position", false},
               {2, "gl_in", true},           {2, "gl_PointSize", true},
               {4, "gl_ClipDistance", true}, {3, "gl_in", true},
               {3, "gl_out", true},          {3, "gl_Position", false},
               {1, "gl_Position", false},    {5, "gl_in", false}};
  for (auto &C : Cases)
    EXPECT_EQ(isPerVertexBuiltInName(C.Language, C.Name), C.Want)
        << C.Language << " " << C.Name;
}

// One row of expectations for a stage. The names have to be written in key order, because they are
// compared with a walk over the level, which is sorted.
struct PerVertexCase {
  uint32_t Language;
  bool PointSize;
  std::vector<std::string> Names; // level 0 after declaring
};

TEST_F(SymbolTableTest, PerVertexDeclarationsByStage) {
  // As the compile driver calls it: point size for the vertex stage only,
  // clip and cull off, point size forced.
  PerVertexCase Cases[] = {
      {0, true, {"gl_PerVertex", "gl_PointSize", "gl_Position"}},
      {2, false, {"gl_PerVertex", "gl_PointSize", "gl_Position", "gl_in"}},
      {4, false, {"gl_PerVertex", "gl_PointSize", "gl_Position", "gl_in"}},
      {3, false, {"gl_PerVertex", "gl_in", "gl_out"}},
      {1, false, {}},
      {5, false, {}},
  };
  for (const PerVertexCase &C : Cases) {
    TSlSymbolTable Table;
    Table.push();
    declarePerVertexBuiltIns(Table, C.Language, 3, 4, C.PointSize, false, false,
                             0, 0, true);
    std::vector<std::string> Names;
    for (auto &E : *Table.getBuiltInLevel())
      Names.push_back(E.first.str());
    EXPECT_EQ(Names, C.Names) << C.Language;
    // One id is used for each declared symbol, and block members take none, so the counter equals
    // the number of names.
    EXPECT_EQ(Table.getUniqueIdCounter(), C.Names.size());
  }
}

TEST_F(SymbolTableTest, PerVertexBlockAndArrays) {
  TSlSymbolTable Table;
  Table.push();
  // 32 and 4 become the lengths of gl_in and gl_out, and 8 the length of the clip distance array.
  // Stage 3 gets no plain gl_Position variable, only the block and its two arrays.
  declarePerVertexBuiltIns(Table, 3, 32, 4, false, true, false, 8, 0, true);
  auto *Block = static_cast<TSlVariable *>(Table.find("gl_PerVertex"));
  ASSERT_NE(Block, nullptr);
  EXPECT_TRUE(Block->isUserType());
  const TSlType &BT = Block->getType();
  EXPECT_EQ(BT.getBasicType(), uint32_t(EbtStruct));
  EXPECT_EQ(BT.getQualifier(), uint32_t(EvqTemporary));
  EXPECT_FALSE(BT.isArray());
  EXPECT_EQ(BT.getNameA(), "gl_PerVertex");
  EXPECT_EQ(BT.getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(BT.getSecondPrecision(), uint32_t(EbpHigh));
  ASSERT_NE(BT.getStruct(), nullptr);
  ASSERT_EQ(BT.getStruct()->size(), 2u); // gl_Position, gl_ClipDistance
  const TSlType &Pos = *(*BT.getStruct())[0].type;
  EXPECT_EQ(Pos.getNameB(), "gl_Position");
  EXPECT_EQ(Pos.getQualifier(), uint32_t(EvqPosition));
  EXPECT_EQ(Pos.getSize(), 4);
  const TSlType &Clip = *(*BT.getStruct())[1].type;
  EXPECT_EQ(Clip.getQualifier(), uint32_t(EvqClipDistance));
  EXPECT_EQ(Clip.getArraySize(), 8);
  // Counted in components: 4 for gl_Position plus 8 for the clip distances.
  EXPECT_EQ(BT.getStructSize(), 12u);

  auto *In = static_cast<TSlVariable *>(Table.find("gl_in"));
  auto *Out = static_cast<TSlVariable *>(Table.find("gl_out"));
  ASSERT_NE(In, nullptr);
  ASSERT_NE(Out, nullptr);
  // Only gl_PerVertex names a type. The two arrays are ordinary variables whose type is that
  // block.
  EXPECT_FALSE(In->isUserType());
  EXPECT_EQ(In->getType().getQualifier(), uint32_t(EvqInterfaceBlockIn));
  EXPECT_EQ(Out->getType().getQualifier(), uint32_t(EvqInterfaceBlockOut));
  EXPECT_TRUE(In->getType().isArray());
  EXPECT_EQ(In->getType().getArraySize(), 32);
  EXPECT_EQ(Out->getType().getArraySize(), 4);
  EXPECT_EQ(In->getType().getNameC(), "gl_PerVertex");
  for (unsigned I = 8; I <= 10; ++I)
    EXPECT_EQ(In->getType().getFlagByte(I), 1) << I;
  EXPECT_EQ(In->getType().getFlagByte(5), 0);
  // The ids show the order of declaration: the block comes first because the arrays are built from
  // its type.
  EXPECT_EQ(Block->getUniqueId(), 1u);
  EXPECT_EQ(In->getUniqueId(), 2u);
  EXPECT_EQ(Out->getUniqueId(), 3u);
}

TEST_F(SymbolTableTest, PerVertexMemberVariables) {
  TSlSymbolTable Table;
  Table.push();
  // Point size is off for the block but forced as a variable, so gl_PointSize is declared without
  // being a member.
  declarePerVertexBuiltIns(Table, 2, 3, 0, false, false, false, 0, 0, true);
  auto *Pos = static_cast<TSlVariable *>(Table.find("gl_Position"));
  auto *Size = static_cast<TSlVariable *>(Table.find("gl_PointSize"));
  ASSERT_NE(Pos, nullptr);
  ASSERT_NE(Size, nullptr);
  // A variable that mirrors a block member records the block and member names joined by a dot.
  EXPECT_EQ(Pos->getType().getNameC(), "gl_PerVertex.gl_Position");
  EXPECT_EQ(Pos->getType().getPrecision(), uint32_t(EbpHigh));
  // The block of these stages has no gl_PointSize member.
  EXPECT_EQ(Size->getType().getNameCPtr(), nullptr);

  TSlSymbolTable Vertex;
  Vertex.push();
  // With point size switched on it becomes a block member, and the variable then carries the
  // joined name.
  declarePerVertexBuiltIns(Vertex, 0, 0, 0, true, false, false, 0, 0, true);
  auto *VSize = static_cast<TSlVariable *>(Vertex.find("gl_PointSize"));
  ASSERT_NE(VSize, nullptr);
  EXPECT_EQ(VSize->getType().getNameC(), "gl_PerVertex.gl_PointSize");
}

TEST_F(SymbolTableTest, RedeclaredPerVertexBlockIsKept) {
  TSlSymbolTable Table;
  Table.push();
  Table.push();
  // The shader's own block sits in level 1. Finding it there stops the declaration, so level 0
  // stays empty.
  TSlVariable *Own = var("gl_PerVertex");
  Table.insert(Own);
  declarePerVertexBuiltIns(Table, 0, 0, 0, true, false, false, 0, 0, true);
  EXPECT_EQ(Table.getBuiltInLevel()->size(), 0u);
  EXPECT_EQ(Table.find("gl_PerVertex"), Own);

  // Nor when the lazy declaration provides it.
  setBuiltInFunctionDeclarer([](TSlSymbolTable &T, llvm::StringRef Name, bool) {
    // Reports success only when the wanted name was inserted. The names looked up otherwise remain
    // misses.
    return Name == "gl_PerVertex" &&
           T.getBuiltInLevel()->insert(new TSlVariable(Name, TSlType()));
  });
  TSlSymbolTable Lazy;
  Lazy.push();
  declarePerVertexBuiltIns(Lazy, 0, 0, 0, true, false, false, 0, 0, true);
  // Just the block that the declarer inserted is present, with no gl_Position or gl_PointSize
  // added beside it.
  EXPECT_EQ(Lazy.getBuiltInLevel()->size(), 1u);
}

} // namespace
