//===- DeclarationActionsTest.cpp - Declarators without initializer -------===//
#include "SemanticFixture.h"

namespace {

// Feeds type specifiers without initializers to declareVariable and declareArrayVariable and
// checks the result in three places: the error log, the symbol table and the counters and lists
// kept on the parse context P. Reading the log through takeLog() also empties it, so each check
// sees just the messages logged since the one before. Counters on P add up over the declarations
// of a test until make() starts a new context for a given stage and version, which is why the
// order of declarations matters. The last test calls the list, type-copy and precision helpers
// directly.
class DeclarationActionsTest : public SemanticTest {
protected:
  // Presets a declared precision so that float declarations in a fragment shader don't run into
  // the missing-precision error. A case that wants that error has to call TTypeSpec::make itself.
  static TTypeSpec spec(uint32_t Basic, uint32_t Q = EvqTemporary,
                        int Size = 1) {
    TTypeSpec S = TTypeSpec::make(Basic, Q, Size);
    S.declaredPrecision = EbpHigh;
    return S;
  }
  // Builds a size list with the outermost dimension first, so {2, 3} means two elements of three
  // each.
  static TArraySizes *sizes(std::vector<uint32_t> D) {
    return newPoolObject<TArraySizes>(D.begin(), D.end());
  }
};

TEST_F(DeclarationActionsTest, PlainDeclarations) {
  TTypeSpec C = spec(EbtFloat, EvqConst);
  // The error doesn't stop the declaration: "c" is still entered in the symbol table, with its
  // qualifier turned from const into temporary.
  P->declareVariable(C, "c", loc());
  EXPECT_EQ(takeLog(),
            line("c", "variables with qualifier 'const' must be initialized"));
  ASSERT_NE(variable("c"), nullptr);
  EXPECT_EQ(variable("c")->getType().getQualifier(), EvqTemporary);

  // 3.10 fragment shaders have no default float precision.
  make(1, 310);
  // Bypasses spec(), so declaredPrecision stays unset and the check for a default can fail.
  TTypeSpec F = TTypeSpec::make(EbtFloat);
  P->declareVariable(F, "f", loc());
  EXPECT_EQ(takeLog(), line("declaration", "either a default precision should "
                                           "be defined or a precision "
                                           "qualifier should be used"));
  // Unlike the uninitialized const above, a missing precision keeps the variable out of the symbol
  // table.
  EXPECT_EQ(variable("f"), nullptr);
  // An int without a precision is accepted in the same context, so the error concerns the float
  // and not the empty field as such.
  TTypeSpec I = TTypeSpec::make(EbtInt);
  P->declareVariable(I, "i", loc());
  EXPECT_EQ(takeLog(), "");
  EXPECT_NE(variable("i"), nullptr);

  // Interface variables and uniforms are listed; uniforms get their kind.
  make(0, 300);
  TTypeSpec Out = spec(EbtFloat, EvqOutput, 4);
  TTypeSpec U = spec(EbtFloat, EvqUniform);
  TTypeSpec T = spec(EbtFloat);
  P->declareVariable(Out, "o", loc());
  P->declareVariable(U, "u", loc());
  P->declareVariable(T, "t", loc());
  // Three declarations give two entries, in declaration order, because the plain temporary "t" is
  // not listed. The assertion must stop the test here, since the next lines index the list.
  ASSERT_EQ(P->interfaceVariables.size(), 2u);
  EXPECT_EQ(P->interfaceVariables[0], variable("o"));
  EXPECT_EQ(P->interfaceVariables[1], variable("u"));
  EXPECT_EQ(variable("u")->getVariableKind(), uint32_t(EvkDefaultUniform));

  // Per-patch structs may not hold arrays.
  make(3, 320);
  TSlType S = structOf("S", {{"a", arrayOf(type(EbtFloat), {2})}});
  TTypeSpec Patch = spec(EbtStruct, EvqPatchOut);
  // The specifier keeps a pointer to S, so S has to stay alive until the declaration is done.
  Patch.structType = &S;
  P->declareVariable(Patch, "p", loc());
  EXPECT_EQ(takeLog(), line("p", "",
                            "struct that has array is not allowed "
                            "for per-patch input/output"));
}

TEST_F(DeclarationActionsTest, ArrayDeclarations) {
  // Version 3.10 accepts arrays of arrays; the same kind of declaration is refused further down
  // under 3.00.
  make(1, 310);
  TTypeSpec F = spec(EbtFloat);
  // The array part of a specifier lives in two places, the full size list and the outer size given
  // to setArray, and both are filled here.
  F.arraySizes = sizes({3});
  F.setArray(3);
  // float[3] a[2]: the declarator's size is the outer one.
  P->declareArrayVariable(F, "a", sizes({2}), loc(), false, false, false);
  EXPECT_EQ(takeLog(), "");
  TSlVariable *A = variable("a");
  ASSERT_NE(A, nullptr);
  // getArraySize() gives the outer dimension alone. The full list is the declarator's {2} followed
  // by the type's {3}.
  EXPECT_EQ(A->getType().getArraySize(), 2);
  EXPECT_EQ(*A->getType().getArraySizes(), TArraySizes({2, 3}));

  TTypeSpec Only = spec(EbtInt);
  // With the last flag set, the sizes are written back into the specifier and no variable is
  // declared. The outer size becomes 4, the first entry of {4, 5}.
  P->declareArrayVariable(Only, "t", sizes({4, 5}), loc(), false, false, true);
  EXPECT_EQ(Only.arraySize, 4);
  EXPECT_EQ(*Only.arraySizes, TArraySizes({4, 5}));
  EXPECT_EQ(variable("t"), nullptr);

  // Two dimensions on a fragment output are refused even in 3.10, where the plain float above was
  // allowed to have them.
  TTypeSpec Out = spec(EbtFloat, EvqFragOut, 4);
  P->declareArrayVariable(Out, "o", sizes({2, 2}), loc(), false, false, false);
  EXPECT_EQ(takeLog(), line("o", "", "Do not support array of array output"));

  make(1, 300);
  TTypeSpec Nested = spec(EbtFloat);
  // The specifier already has one dimension, so the single size of the declarator makes it an
  // array of arrays.
  Nested.setArray(2);
  P->declareArrayVariable(Nested, "n", sizes({2}), loc(), false, false, false);
  // The message names the type, not the variable. The text is built after the call and so
  // describes the specifier as the call left it.
  std::string Text = TSlType(Nested).toString().c_str();
  EXPECT_EQ(takeLog(), line(Text, "cannot declare arrays of arrays"));
  EXPECT_EQ(variable("n"), nullptr);

  make(0, 300);
  // One dimension is enough for the refusal here, because it is the attribute qualifier that rules
  // out arrays.
  TTypeSpec Attr = spec(EbtFloat, EvqAttribute);
  P->declareArrayVariable(Attr, "at", sizes({2}), loc(), false, false, false);
  Text = TSlType(Attr).toString().c_str();
  EXPECT_EQ(takeLog(), line(Text, "cannot declare arrays of this qualifier"));

  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  TTypeSpec Varying = spec(EbtStruct, EvqVaryingOut);
  Varying.structType = &S;
  P->declareArrayVariable(Varying, "sv", sizes({2}), loc(), false, false,
                          false);
  EXPECT_EQ(takeLog(),
            line("sv", "", "array of struct varying is not supported"));
  // An array of varying structs is reported but still declared, whereas the nested array "n" above
  // is reported and dropped.
  EXPECT_NE(variable("sv"), nullptr);
}

TEST_F(DeclarationActionsTest, ClipDistanceRedeclaration) {
  make(1, 300);
  TTypeSpec In = spec(EbtFloat, EvqInput);
  // This bit has to be set on the new context before the declaration. With it the built-in name
  // passes without a message.
  P->enabledExtensions[0] |= 1u << 28;
  P->declareArrayVariable(In, "gl_ClipDistance", sizes({4}), loc(), false,
                          false, false);
  EXPECT_EQ(takeLog(), "");
  // The redeclaration leaves its size in clipCull and adds no variable under that name.
  EXPECT_EQ(P->clipCull.clipSize, 4u);
  EXPECT_EQ(variable("gl_ClipDistance"), nullptr);

  // A fresh context starts without the extension bit, so the second half needs no explicit reset.
  make(1, 300);
  TTypeSpec Cull = spec(EbtFloat, EvqInput);
  P->declareArrayVariable(Cull, "gl_CullDistance", sizes({2}), loc(), false,
                          false, false);
  // Without the extension it is an ordinary declaration, whose name is
  // reserved.
  EXPECT_EQ(takeLog(),
            line("gl_CullDistance",
                 "requires extension GL_EXT_clip_cull_distance to be enabled") +
                line("gl_CullDistance", "reserved built-in name"));
  // The refused redeclaration must not record its size of 2.
  EXPECT_EQ(P->clipCull.cullSize, 0u);
}

TEST_F(DeclarationActionsTest, FragmentInoutRules) {
  // Upper bound for the inout array size in the table below: 8 elements pass and 9 are refused.
  Ctx->getLimits()[vglc::LimitMaxDrawBuffers] = 8;
  const std::string BadType = "can not redefine the type of fragment inout";
  struct {
    // Basic type and component count are judged together: one int component is refused while four
    // pass, and two float components pass as well.
    uint32_t Basic;
    int Size;
    int Array; // 0: none
    std::string Expected;
  } const Cases[] = {
      {EbtFloat, 4, 9,
       line("io", "user defined fragment inout array size too big")},
      {EbtFloat, 4, 8, ""},
      {EbtInt, 1, 0, line("io", BadType)},
      {EbtInt, 4, 0, ""},
      {EbtFloat, 2, 0, ""},
  };
  for (const auto &C : Cases) {
    // Replaces the current scope, so that "io" can be declared again in the next round without
    // clashing with the previous one.
    Table->pop();
    Table->push();
    make(1, 300);
    TTypeSpec S = spec(C.Basic, EvqFragInOut, C.Size);
    if (C.Array)
      P->declareArrayVariable(S, "io", sizes({uint32_t(C.Array)}), loc(), false,
                              false, false);
    else
      P->declareVariable(S, "io", loc());
    EXPECT_EQ(takeLog(), C.Expected);
    // The refused rows are checked here too, so an inout variable has to exist after an error as
    // well.
    TSlVariable *V = variable("io");
    ASSERT_NE(V, nullptr);
    EXPECT_TRUE(V->isFragInOut());
    // The stored qualifier is the plain fragment output one. Being an inout shows just in the
    // variable's own flag and in fragmentInoutVariables, so code that looks at the qualifier alone
    // can't tell the two apart.
    EXPECT_EQ(V->getType().getQualifier(), EvqFragOut);
    EXPECT_TRUE(P->fragmentInoutVariables.count(V));
  }

  make(1, 100);
  TTypeSpec Last = spec(EbtFloat, EvqTemporary, 4);
  P->declareArrayVariable(Last, "gl_LastFragData", sizes({4}), loc(), false,
                          false, false);
  EXPECT_EQ(takeLog(), line("gl_LastFragData",
                            "can not redefine gl_LastFragData array size"));

  make(1, 300);
  // Breaks two rules at once, since the variable is neither global nor an int. Both messages are
  // expected, the scope one first.
  TTypeSpec Stencil = spec(EbtFloat, EvqTemporary);
  P->declareVariable(Stencil, "gl_LastFragStencilARM", loc());
  EXPECT_EQ(
      takeLog(),
      line("unknown qualifier", "gl_LastFragStencilARM or "
                                "gl_LastFragLastDepthARM is not declared "
                                "as global") +
          line("gl_LastFragStencilARM",
               "can not redefine gl_LastFragStencilARM as a non-int type"));
  // Both errors notwithstanding, the variable is declared, remembered in lastFragStencil and given
  // its special qualifier.
  EXPECT_EQ(P->lastFragStencil, variable("gl_LastFragStencilARM"));
  EXPECT_EQ(P->lastFragStencil->getType().getQualifier(),
            uint32_t(EvqLastFragStencilARM));
  // A global float meets both rules for the depth variable, so the log stays empty.
  TTypeSpec Depth = spec(EbtFloat, EvqGlobal);
  P->declareVariable(Depth, "gl_LastFragDepthARM", loc());
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(P->lastFragDepth, variable("gl_LastFragDepthARM"));
}

TEST_F(DeclarationActionsTest, SamplerCounters) {
  TTypeSpec External = spec(EbtSamplerExternalOES, EvqUniform);
  P->declareArrayVariable(External, "e", sizes({2}), loc(), false, false,
                          false);
  // An array counts once per element, in both counters.
  EXPECT_EQ(P->samplerSlotCount, 2u);
  EXPECT_EQ(P->externalSamplerCount, 2u);
  TTypeSpec Yv12 = spec(EbtSamplerExternalOESYV12, EvqUniform);
  P->declareVariable(Yv12, "y", loc());
  // One YV12 sampler takes three slots, 2 + 3 = 5, but adds just one to the external count, 2 + 1
  // = 3.
  EXPECT_EQ(P->samplerSlotCount, 5u);
  EXPECT_EQ(P->externalSamplerCount, 3u);
  TTypeSpec Grid = spec(EbtSampler2D, EvqUniform);
  P->declareArrayVariable(Grid, "g", sizes({2, 3}), loc(), false, false, false);
  // Nested dimensions multiply: 2 * 3 = 6 more slots, 5 + 6 = 11. A sampler2D leaves the external
  // count at 3.
  EXPECT_EQ(P->samplerSlotCount, 11u);
  EXPECT_EQ(P->externalSamplerCount, 3u);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(DeclarationActionsTest, UniformStructSamplersGetAHiddenArray) {
  // Samplers in this struct: one for a, one for b and three for c, five in all. The vector f adds
  // none.
  TSlType S = structOf("S", {{"a", type(EbtSampler2D)},
                             {"f", type(EbtFloat, 4)},
                             {"b", type(EbtSampler2D)},
                             {"c", arrayOf(type(EbtSampler2D), {3})}});
  TTypeSpec U = spec(EbtStruct, EvqUniform);
  U.structType = &S;
  P->declareVariable(U, "s", loc());
  EXPECT_EQ(takeLog(), "");
  TSlVariable *Var = variable("s");
  // The hidden array is found under the variable's name plus a suffix. GLSL identifiers can't
  // contain '$', so shader source can't declare the same name.
  TSlVariable *Hidden = variable("s$nestedSamplers");
  ASSERT_NE(Var, nullptr);
  ASSERT_NE(Hidden, nullptr);
  const TSlType &H = Hidden->getType();
  EXPECT_EQ(H.getBasicType(), uint32_t(EbtSampler2D));
  EXPECT_EQ(H.getQualifier(), uint32_t(EvqUniform));
  EXPECT_TRUE(H.isArray());
  EXPECT_EQ(H.getArraySize(), 5);
  EXPECT_EQ(Hidden->getVariableKind(), uint32_t(EvkDefaultUniform));
  // The two variables are linked both ways: the hidden type points to the struct variable, and the
  // struct variable's type points back through getSymbol2().
  EXPECT_EQ(H.getBlockSymbol(), Var);
  EXPECT_EQ(Var->getType().getSymbol2(), Hidden);
  // The samplers count once, although both the struct and its hidden array hold them.
  EXPECT_EQ(P->samplerSlotCount, 5u);

  // The companion belongs to this variable's own copy of the struct type.
  EXPECT_EQ(S.getSymbol2(), nullptr);

  // An array of the struct multiplies its samplers.
  TTypeSpec A = spec(EbtStruct, EvqUniform);
  A.structType = &S;
  P->declareArrayVariable(A, "t", sizes({2}), loc(), false, false, false);
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(variable("t$nestedSamplers"), nullptr);
  // Two structs of five samplers each need 10 elements. Together with the 5 slots of "s" the total
  // becomes 15.
  EXPECT_EQ(variable("t$nestedSamplers")->getType().getArraySize(), 10);
  EXPECT_EQ(variable("t")->getType().getSymbol2(),
            variable("t$nestedSamplers"));
  EXPECT_EQ(P->samplerSlotCount, 15u);

  // Without samplers nothing is hidden; a non-uniform struct is left alone.
  TSlType Plain = structOf("Q", {{"f", type(EbtFloat)}});
  TTypeSpec Q = spec(EbtStruct, EvqUniform);
  Q.structType = &Plain;
  P->declareVariable(Q, "q", loc());
  TTypeSpec L = spec(EbtStruct);
  L.structType = &S;
  P->declareVariable(L, "l", loc());
  EXPECT_EQ(variable("q$nestedSamplers"), nullptr);
  EXPECT_EQ(variable("l$nestedSamplers"), nullptr);
  EXPECT_EQ(P->samplerSlotCount, 15u);
}

TEST_F(DeclarationActionsTest, AtomicCounterArraysReserveEveryElement) {
  // Allows bindings 0 to 3, which covers the 0 and 2 used below and leaves 32 out of range.
  Ctx->getLimits()[vglc::LimitMaxAtomicCounterBuffers] = 4;
  make(1, 310);
  // Declares an array of counters and looks it up again. An offset of -1 means that the shader
  // gave none.
  auto counters = [&](const char *Name, int32_t Binding, int32_t Offset,
                      uint32_t Count) {
    TTypeSpec C = spec(EbtAtomicUint, EvqUniform);
    C.binding = Binding;
    C.offset = Offset;
    P->declareArrayVariable(C, Name, sizes({Count}), loc(), false, false,
                            false);
    return variable(Name);
  };
  const std::string Invalid = line("", "Invalid atomic counter binding/offset");

  // Binding 0, offset 4, three elements: 4, 8 and 12.
  TSlVariable *A = counters("a", 0, 4, 3);
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(P->atomicCounterBindings[0].usedOffsets,
            std::vector<int32_t>({4, 8, 12}));
  // This holds the last offset handed out, 12, and not the one to use next. The implicit counter
  // below therefore gets 12 + 4 = 16.
  EXPECT_EQ(P->atomicCounterBindings[0].nextOffset, 12);
  // The next implicit counter of the binding follows the last element.
  TTypeSpec Next = spec(EbtAtomicUint, EvqUniform);
  Next.binding = 0;
  P->assignAtomicCounterOffset(Next, loc());
  EXPECT_EQ(Next.offset, 16);

  // A later array whose second element lands on a taken offset stops there.
  counters("b", 0, 0, 3);
  EXPECT_EQ(takeLog(), Invalid);
  // Offset 0 was free and stays reserved although the array failed at its second element, which
  // wanted the taken offset 4. The 16 before it belongs to the implicit counter.
  EXPECT_EQ(P->atomicCounterBindings[0].usedOffsets,
            std::vector<int32_t>({4, 8, 12, 16, 0}));

  // Without an offset the array starts at the binding's next free offset,
  // and the declared variable records where it starts.
  TSlVariable *H = counters("h", 2, -1, 3);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(P->atomicCounterBindings[2].usedOffsets,
            std::vector<int32_t>({0, 4, 8}));
  ASSERT_NE(H, nullptr);
  // The stored type has the resolved start offset 0 in place of the -1 from the specifier.
  EXPECT_EQ(H->getType().getAuxWord7(), 0);

  // A binding out of range: refused by the first element's placement and by
  // the reservation of the others, then by the binding limit.
  counters("i", 32, 0, 2);
  EXPECT_EQ(takeLog(), Invalid + Invalid + line("i", "binding exceeds limit"));
}

TEST_F(DeclarationActionsTest, ListsTypesAndPrecisions) {
  TArraySizes *A = sizes({1, 2});
  TArraySizes *B = sizes({3});
  // When one list is null the other pointer comes back as it is, without a copy.
  EXPECT_EQ(concatPoolLists(nullptr, B), B);
  EXPECT_EQ(concatPoolLists(A, nullptr), A);
  TArraySizes *AB = concatPoolLists(A, B);
  // The second argument goes in front: {3} and then {1, 2}. The first list must not change.
  EXPECT_EQ(*AB, TArraySizes({3, 1, 2}));
  EXPECT_EQ(*A, TArraySizes({1, 2}));

  TSlType Inner = structOf("I", {{"x", arrayOf(type(EbtFloat), {2})}});
  TSlType Outer = structOf("O", {{"i", Inner}, {"f", type(EbtFloat)}});
  // Outer has no array member of its own. The answer comes from the array inside its nested
  // struct, so the search has to descend.
  EXPECT_TRUE(structHasArrayMember(Outer));
  EXPECT_FALSE(structHasArrayMember(structOf("F", {{"f", type(EbtFloat)}})));

  TSlType Copy;
  deepCopyType(Copy, Outer);
  // The copy needs its own field list, its own field types and its own lists for nested structs.
  // Sharing at any of these levels would let a change to the copy reach the source, as the write
  // to field "f" below would show.
  ASSERT_NE(Copy.getStruct(), Outer.getStruct());
  EXPECT_NE((*Copy.getStruct())[0].type, (*Outer.getStruct())[0].type);
  EXPECT_NE((*Copy.getStruct())[0].type->getStruct(), Inner.getStruct());
  EXPECT_EQ((*Copy.getStruct())[1].line, (*Outer.getStruct())[1].line);
  (*Copy.getStruct())[1].type->setBasicType(EbtInt);
  EXPECT_EQ((*Outer.getStruct())[1].type->getBasicType(), EbtFloat);
  // Source and target are the same object here, and the fields must survive that.
  deepCopyType(Outer, Outer);
  EXPECT_EQ(Outer.getStruct()->size(), 2u);

  make(1, 300);
  P->defaultFloatPrecision.push_back(EbpLow);
  EXPECT_EQ(P->getScopeDefaultPrecision(), uint32_t(EbpLow));
  EXPECT_EQ(P->getDefaultPrecision(), uint32_t(EbpLow));
  // Each step leaves the earlier settings in place, which shows the precedence: forced mediump
  // beats highp variables, and these beat the default of the scope.
  P->highpVariables = 1;
  EXPECT_EQ(P->getDefaultPrecision(), uint32_t(EbpHigh));
  P->mediumpForced = 1;
  EXPECT_EQ(P->getDefaultPrecision(), uint32_t(EbpMedium));
  P->defaultFloatPrecision.clear();
  // The scope lookup needs at least one entry; an empty list is a fatal error and not a message in
  // the log.
  EXPECT_THROW(P->getScopeDefaultPrecision(), vgpu::FatalError);
}

} // namespace
