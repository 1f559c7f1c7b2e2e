//===- BuiltInArraySizingTest.cpp - Fragment data, gl_PerVertex, samplers -===//
#include "SemanticFixture.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

namespace {

// Checks how the parser context P sizes the fragment data arrays, validates gl_PerVertex members,
// counts sampler slots, and declares hidden samplers and struct variables. A test puts limits into
// Ctx and built-ins into level 0 of Table where it needs them. It then calls make(stage, version)
// for a new P, calls the method under test and reads back symbols, counters or the log. Ctx
// outlives P, so a limit changed by one compile would leak into the next unless P puts it back.
// The stages used are 0 vertex, 1 fragment, 2 geometry and 3 tessellation control.
class BuiltInArrayTest : public SemanticTest {
protected:
  // No constant value is given here, so a value that constantOf() reads later was stored by the
  // code under test.
  TSlVariable *builtIn(const char *Name, TSlType T) {
    auto *V = new TSlVariable(Name, T);
    Table->getLevel(0)->insert(V);
    return V;
  }
  void declareFragmentBuiltIns() {
    builtIn("gl_MaxDrawBuffers", type(EbtInt, 1, EvqConst));
    builtIn("gl_MaxDualSourceDrawBuffersEXT", type(EbtInt, 1, EvqConst));
    // The arrays start at 8 elements, so a size of 1 can only come from a sizing call, and an
    // array still at 8 has not been sized yet.
    builtIn("gl_FragData", arrayOf(type(EbtFloat, 4), {8}));
    builtIn("gl_LastFragData", arrayOf(type(EbtFloat, 4), {8}));
    builtIn("gl_SecondaryFragDataEXT", arrayOf(type(EbtFloat, 4), {8}));
  }
  // Gives -1 for a constant without a value, which cannot be confused with the 1 that sizing
  // stores. The name must already be declared, because the result of variable() is used without a
  // null check.
  int32_t constantOf(const char *Name) {
    ConstantUnion *C = variable(Name)->getConstPointer();
    return C ? C[0].getIConst() : -1;
  }
  static TTypeList *members(std::vector<std::pair<const char *, TSlType>> M) {
    return structOf("", std::move(M)).getStruct();
  }
};

TEST_F(BuiltInArrayTest, FragDataArraysGetOneElementForThisCompileOnly) {
  // Both limits differ from 1, so the checks can tell a lowered limit (1) from a restored one (4
  // and 2).
  Ctx->getLimits()[vglc::LimitMaxDrawBuffers] = 4;
  Ctx->getLimits()[vglc::LimitMaxDualSourceDrawBuffersEXT] = 2;
  declareFragmentBuiltIns();
  make(1, 100);
  ASSERT_TRUE(P->isFragDataSizingPending());
  P->declareFragDataArray();
  EXPECT_FALSE(P->isFragDataSizingPending());
  EXPECT_EQ(constantOf("gl_MaxDrawBuffers"), 1);
  EXPECT_EQ(variable("gl_FragData")->getType().getArraySize(), 1);
  EXPECT_EQ(variable("gl_LastFragData")->getType().getArraySize(), 1);
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 1);
  // The two sizings are independent: the secondary array keeps its 8 elements until its own call
  // below.
  EXPECT_EQ(variable("gl_SecondaryFragDataEXT")->getType().getArraySize(), 8);

  ASSERT_TRUE(P->isSecondaryFragDataSizingPending());
  P->declareSecondaryFragDataArray();
  EXPECT_FALSE(P->isSecondaryFragDataSizingPending());
  EXPECT_EQ(constantOf("gl_MaxDualSourceDrawBuffersEXT"), 1);
  EXPECT_EQ(variable("gl_SecondaryFragDataEXT")->getType().getArraySize(), 1);
  EXPECT_EQ(Ctx->getMaxDualSourceDrawBuffersEXT(), 1);

  // The end of the compile gives the next compile the device's limits.
  P.reset();
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 4);
  EXPECT_EQ(Ctx->getMaxDualSourceDrawBuffersEXT(), 2);
  make(1, 100);
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 4);
  EXPECT_EQ(P->getOptions().version, 100u);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(BuiltInArrayTest, VertexSizingOnlySetsTheConstant) {
  Ctx->getLimits()[vglc::LimitMaxDrawBuffers] = 4;
  // Only the constant is declared, without gl_FragData. Stage 0 accepts that, while the same table
  // makes stage 1 throw further down.
  builtIn("gl_MaxDrawBuffers", type(EbtInt, 1, EvqConst));
  make(0, 100);
  P->declareFragDataArray();
  EXPECT_EQ(constantOf("gl_MaxDrawBuffers"), 1);
  // Here the limit comes back through an explicit call while P is still alive, not through its
  // destruction.
  P->restoreDrawBufferLimits();
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 4);

  // Built-ins that must exist are internal errors when missing.
  make(1, 100);
  EXPECT_THROW(P->declareFragDataArray(), vgpu::FatalError);
  EXPECT_THROW(P->declareSecondaryFragDataArray(), vgpu::FatalError);
}

TEST_F(BuiltInArrayTest, PerVertexMemberCheck) {
  Ctx->getLimits()[vglc::LimitMaxClipDistances] = 8;
  Ctx->getLimits()[vglc::LimitMaxCullDistances] = 8;
  Ctx->getLimits()[vglc::LimitMaxCombinedClipAndCullDistances] = 8;
  make(2, 320);
  // Overwrites the three characters from index 7 of an expected log line with 9:2, the position
  // these messages carry. It works only while the text that line() puts there is exactly three
  // characters long.
  auto at = [](std::string L) { return L.replace(7, 3, "9:2"); };
  TSlType Float = type(EbtFloat);
  // With all three limits at 8, clip 4 plus cull 4 just fits, and clip 9 fails alone. Clip 5 plus
  // cull 4 passes each single limit but gives 9 in total. An int foo is wrong in name and type, a
  // float foo in name only. The expected log also fixes the order of the messages.
  struct Case {
    const char *Name;
    std::vector<std::pair<const char *, TSlType>> Members;
    bool Valid;
    std::string Log;
  } Cases[] = {
      {"all four",
       {{"gl_Position", type(EbtFloat, 4)},
        {"gl_PointSize", Float},
        {"gl_ClipDistance", arrayOf(Float, {4})},
        {"gl_CullDistance", arrayOf(Float, {4})}},
       true,
       ""},
      {"wrong position and name",
       {{"gl_Position", type(EbtFloat, 3)}, {"foo", type(EbtInt)}},
       false,
       at(line("", "gl_Position vector size is wrong!")) +
           at(line("foo", "gl_PerVertex member name is wrong!")) +
           at(line("foo", "gl_PerVertex member type is wrong!")) +
           at(line("", "Wrong gl_PerVertex field!"))},
      {"float foo",
       {{"foo", Float}},
       false,
       at(line("foo", "gl_PerVertex member name is wrong!")) +
           at(line("", "Wrong gl_PerVertex field!"))},
      {"vector point size",
       {{"gl_PointSize", type(EbtFloat, 2)}},
       false,
       at(line("", "gl_PointSize must be a scalar float!"))},
      {"clip too large",
       {{"gl_ClipDistance", arrayOf(Float, {9})}},
       false,
       at(line("", "gl_ClipDistance array size is wrong!"))},
      {"clip and cull above the combined limit",
       {{"gl_ClipDistance", arrayOf(Float, {5})},
        {"gl_CullDistance", arrayOf(Float, {4})}},
       false,
       at(line("", "total size of gl_ClipDistance/gl_CullDistance array size "
                   "exceed limit!"))},
      {"five members",
       {{"gl_Position", type(EbtFloat, 4)},
        {"gl_PointSize", Float},
        {"gl_ClipDistance", arrayOf(Float, {2})},
        {"gl_CullDistance", arrayOf(Float, {2})},
        {"gl_PointSize", Float}},
       false,
       at(line("", "gl_PerVertex type list is too long!"))},
  };
  for (Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Fresh outputs for each case, so nothing found in one member list carries over to the next.
    bool Flags[4] = {};
    int Clip = 0, Cull = 0;
    EXPECT_EQ(P->checkPerVertexMembers(members(C.Members), Flags, Clip, Cull),
              C.Valid);
    EXPECT_EQ(takeLog(), C.Log);
  }
  bool Flags[4] = {};
  int Clip = 0, Cull = 0;
  // Flags are indexed by member: 1 is set for gl_PointSize and 3 for gl_CullDistance. Clip stays 0
  // because that array is absent, and Cull takes the declared size 3.
  P->checkPerVertexMembers(members({{"gl_PointSize", Float},
                                    {"gl_CullDistance", arrayOf(Float, {3})}}),
                           Flags, Clip, Cull);
  EXPECT_FALSE(Flags[0]);
  EXPECT_TRUE(Flags[1]);
  EXPECT_FALSE(Flags[2]);
  EXPECT_TRUE(Flags[3]);
  EXPECT_EQ(Clip, 0);
  EXPECT_EQ(Cull, 3);
}

TEST_F(BuiltInArrayTest, SamplerSlotsOfStructs) {
  make(1, 310);
  // An array of two structs that hold three NV12 external samplers.
  TSlType Outer = arrayOf(
      structOf("S", {{"y", arrayOf(type(48), {3})}, {"f", type(EbtFloat)}}),
      {2});
  // Array sizes multiply through the struct: 2 structs times 3 samplers are 6 external samplers,
  // and at 2 slots each they take 12 slots. The float member adds nothing.
  P->countSamplerSlots(Outer, 1);
  EXPECT_EQ(P->externalSamplerCount, 6u);
  EXPECT_EQ(P->samplerSlotCount, 12u);

  make(1, 310);
  // The slots per sampler depend on its type: 1 for type 42, 2 for 45 and 3 for 47, so two of type
  // 47 take 6. The nested struct adds 1 for type 13 and 2 for type 46.
  struct {
    TSlType Type;
    uint32_t External, Slots;
  } Cases[] = {
      {type(13), 0, 1},
      {arrayOf(type(13), {2, 3}), 0, 6},
      {type(42), 1, 1},
      {arrayOf(type(47), {2}), 2, 6},
      {type(45), 1, 2},
      {type(60), 0, 1},
      {type(EbtFloat, 4), 0, 0},
      {structOf("T",
                {{"s", type(13)}, {"inner", structOf("U", {{"e", type(46)}})}}),
       1, 3},
  };
  for (auto &C : Cases) {
    // The counters add up over calls, so they are cleared before each case.
    P->externalSamplerCount = P->samplerSlotCount = 0;
    P->countSamplerSlots(C.Type, 1);
    EXPECT_EQ(P->externalSamplerCount, C.External) << C.Type.getBasicType();
    EXPECT_EQ(P->samplerSlotCount, C.Slots) << C.Type.getBasicType();
  }
  P->samplerSlotCount = 0;
  // The second argument multiplies the count: one sampler times 3 gives 3 slots.
  P->countSamplerSlots(type(13), 3);
  EXPECT_EQ(P->samplerSlotCount, 3u);
}

TEST_F(BuiltInArrayTest, FramebufferFetchSamplers) {
  make(1, 310);
  TSlType Color = arrayOf(type(EbtFloat, 4, EvqFragInOut), {4});
  Color.setPrecision(EbpMedium);
  auto *C = new TSlVariable("color", Color);
  // The sampler array takes its size from the argument 3, not from the 4 elements of the variable.
  // Precision is copied from the variable, and the slot count grows by 3.
  TSlVariable *S = P->declareInoutSampler(C, 3);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->getPlainName(), "$inoutSamplercolor");
  EXPECT_EQ(variable("$inoutSamplercolor"), S);
  EXPECT_EQ(S->getType().getBasicType(), 13u);
  EXPECT_EQ(S->getType().getQualifier(), EvqUniform);
  EXPECT_TRUE(S->getType().isArray());
  EXPECT_EQ(S->getType().getArraySize(), 3);
  EXPECT_EQ(S->getType().getPrecision(), EbpMedium);
  EXPECT_EQ(S->getVariableKind(), uint32_t(EvkDefaultUniform));
  EXPECT_EQ(P->samplerSlotCount, 3u);

  const std::pair<uint32_t, uint32_t> Kinds[] = {{EbtInt, 23}, {EbtUint, 30}};
  for (auto [Basic, Sampler] : Kinds) {
    std::string Name = "v" + std::to_string(Basic);
    // Name dies at the end of each pass, so the variable's name refers to a copy in the pool
    // instead.
    TString *Text = NewPoolTString(Name.data(), Name.size());
    auto *V = new TSlVariable(llvm::StringRef(Text->data(), Text->size()),
                              type(Basic, 4, EvqFragInOut));
    // Size 0 asks for a plain sampler. Each one still takes a slot, so the total goes from 3 to 5.
    TSlVariable *Declared = P->declareInoutSampler(V, 0);
    EXPECT_EQ(Declared->getType().getBasicType(), Sampler);
    EXPECT_FALSE(Declared->getType().isArray());
  }
  EXPECT_EQ(P->samplerSlotCount, 5u);
  EXPECT_EQ(takeLog(), "");

  // A second declaration of the same hidden name cannot happen.
  EXPECT_THROW(P->declareInoutSampler(C, 3), vgpu::FatalError);
  // An array of arrays is refused with an internal error, even though 4 matches its element count.
  auto *Grid = new TSlVariable("grid", arrayOf(type(EbtFloat, 4), {2, 2}));
  EXPECT_THROW(P->declareInoutSampler(Grid, 4), vgpu::FatalError);
}

TEST_F(BuiltInArrayTest, StructDeclaratorsOutsideVaryingsAreVariables) {
  make(3, 320);
  TTypeSpec Uniform = TTypeSpec::make(EbtStruct, EvqUniform);
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  // The specifier only points to S, so S has to live through both declarations.
  Uniform.structType = &S;
  P->declareVariableOrVarying(Uniform, loc(), "u", nullptr, false, false);
  ASSERT_NE(variable("u"), nullptr);
  EXPECT_FALSE(variable("u")->getType().isArray());

  // Tessellation control outputs are per-vertex arrays, not varyings.
  TTypeSpec Out = TTypeSpec::make(EbtStruct, EvqOutput);
  Out.structType = &S;
  auto *Sizes = newPoolObject<TArraySizes>(1, 4u);
  P->declareVariableOrVarying(Out, loc(), "o", Sizes, false, false);
  ASSERT_NE(variable("o"), nullptr);
  EXPECT_TRUE(variable("o")->getType().isArray());
}

} // namespace
