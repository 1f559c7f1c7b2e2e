//===- DeclarationChecksTest.cpp - Specifier conversion and checks --------===//
#include "SemanticFixture.h"

namespace {

using DeclarationChecksTest = SemanticTest;

// Leaves the precision unset. That does no harm here, because these tests call single checks
// instead of declaring variables.
TTypeSpec spec(uint32_t Basic, uint32_t Qualifier = EvqTemporary,
               int Size = 1) {
  return TTypeSpec::make(Basic, Qualifier, Size);
}

TEST_F(DeclarationChecksTest, SpecifierBecomesType) {
  TSlType S = structOf("Light", {{"c", type(EbtFloat, 3)}});
  // Array size, binding and location get different numbers, and the two precisions differ as well,
  // so a conversion that mixes up two of them fails.
  TTypeSpec Spec = spec(EbtStruct, EvqUniform);
  Spec.structType = &S;
  Spec.setArray(4);
  Spec.binding = 3;
  Spec.location = 2;
  Spec.invariant = 1;
  // Sets one interpolation slot and one auxiliary slot, and leaves the others at their defaults.
  Spec.interpolation[1] = 1;
  Spec.auxiliary[0] = 1;
  Spec.precision = EbpMedium;
  Spec.declaredPrecision = EbpHigh;
  Spec.memoryQualifiers = 1u << EmqWriteOnly;
  Spec.subsampled = 1;
  TSlType T(Spec);
  EXPECT_EQ(T.getBasicType(), EbtStruct);
  EXPECT_EQ(T.getQualifier(), EvqUniform);
  EXPECT_TRUE(T.isArray());
  EXPECT_EQ(T.getArraySize(), 4);
  // The field list is shared with the struct by pointer, while the type name is a separate string
  // with the same text.
  EXPECT_EQ(T.getStruct(), S.getStruct());
  ASSERT_NE(T.getTypeName(), nullptr);
  EXPECT_NE(T.getTypeName(), S.getTypeName());
  EXPECT_EQ(*T.getTypeName(), "Light");
  EXPECT_EQ(T.getBinding(), 3);
  EXPECT_EQ(T.getLocation(), 2);
  EXPECT_TRUE(T.getFlagByte0());
  EXPECT_TRUE(T.getFlagByte3());
  EXPECT_TRUE(T.getFlagByte5());
  EXPECT_EQ(T.getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(T.getDeclaredPrecision(), uint32_t(EbpHigh));
  EXPECT_TRUE(T.hasQualifierFlag4());
  EXPECT_EQ(T.getByte15(), 1);
  // A type made from a specifier is not a struct member, so it has no index.
  EXPECT_EQ(T.getMemberIndex(), -1);
}

TEST_F(DeclarationChecksTest, ReservedNames) {
  struct {
    uint32_t Stage;
    const char *Name;
    // Third argument of the check. It lets gl_PerVertex through in the one row that sets it, and
    // the same name is refused without it.
    bool PerVertex;
    // Expected return value, and also whether a message is logged. Whether a gl_ name passes
    // depends on the stage: gl_LastFragData is accepted in stage 1 and refused in stage 0. Names
    // with a double underscore, or without the exact gl_ prefix, are left alone.
    bool Refused;
  } const Cases[] = {
      {0, "gl_Foo", false, true},
      {0, "gl_FragColor", false, false},
      {2, "gl_SecondaryFragColorEXT", false, false},
      {1, "gl_LastFragData", false, false},
      {0, "gl_LastFragData", false, true},
      {1, "gl_LastFragStencilARM", false, false},
      {3, "gl_LastFragDepthARM", false, true},
      {2, "gl_PerVertex", true, false},
      {2, "gl_PerVertex", false, true},
      {0, "my__name", false, false},
      {0, "g_l", false, false},
  };
  for (const auto &C : Cases) {
    make(C.Stage, 310);
    EXPECT_EQ(P->checkReservedName(loc(), C.Name, C.PerVertex), C.Refused)
        << C.Name;
    EXPECT_EQ(takeLog(),
              C.Refused ? line(C.Name, "reserved built-in name") : "");
  }
  // While the built-ins are declared every name passes.
  Table->pop();
  // One scope down, the table is at the level of the built-ins, so the name refused in the first
  // row above now passes.
  EXPECT_EQ(P->checkReservedName(loc(), "gl_Foo", false), 0);
  // Undoes the pop, so the table leaves the test at the depth it had on entry.
  Table->push();
}

TEST_F(DeclarationChecksTest, StructuresAndSamplersByQualifier) {
  TSlType WithSampler = structOf("S", {{"t", type(EbtSampler2D)}});
  TSlType Plain = structOf("P", {{"f", type(EbtFloat)}});
  // Takes the struct by reference because the specifier stores its address. Both structs have to
  // outlive the table of cases.
  auto structSpec = [](TSlType &S, uint32_t Q) {
    TTypeSpec Spec = spec(EbtStruct, Q);
    Spec.structType = &S;
    return Spec;
  };
  struct {
    // Matters for varying structs: the same specifier is refused under 100 and accepted under 300.
    uint32_t Version;
    // The sampler rule also looks inside structs: a struct with a sampler member passes as a
    // uniform and fails as an input.
    TTypeSpec Spec;
    std::string Expected;
  } const Cases[] = {
      {300, structSpec(WithSampler, EvqUniform), ""},
      {300, structSpec(WithSampler, EvqInput),
       line("structure", "samplers must be uniform",
            "(structure contains a sampler)")},
      {300, structSpec(Plain, EvqAttribute),
       line("attribute", "cannot be used with a structure")},
      {300, structSpec(Plain, EvqFragOut),
       line("fragout", "cannot be used with a structure")},
      {100, structSpec(Plain, EvqVaryingOut),
       line("varying", "cannot be used with a structure")},
      {300, structSpec(Plain, EvqVaryingOut), ""},
      {300, spec(EbtSampler3D, EvqTemporary),
       line("sampler3D", "samplers must be uniform")},
      {300, spec(EbtSampler2D, EvqUniform), ""},
      // Textures and images are not samplers here.
      {300, spec(EbtImage2D, EvqTemporary), ""},
  };
  for (const auto &C : Cases) {
    make(1, C.Version);
    // A return value of 1 and a logged message have to go together.
    EXPECT_EQ(P->checkStructOrSamplerQualifier(loc(), C.Spec),
              C.Expected.empty() ? 0 : 1);
    EXPECT_EQ(takeLog(), C.Expected);
  }
}

TEST_F(DeclarationChecksTest, ParameterAndMiscellaneousChecks) {
  EXPECT_EQ(P->checkComputeIO(loc(), spec(EbtFloat, EvqInput)), 1);
  EXPECT_EQ(P->checkComputeIO(loc(), spec(EbtFloat, EvqShared)), 0);
  // Read after both calls, so it also proves that the shared variable logged nothing.
  EXPECT_EQ(takeLog(),
            line("", "compute shader cannot have user-defined input/output"));

  // The rule covers textures too, though its message speaks of samplers. As an input parameter the
  // sampler is fine.
  EXPECT_EQ(P->checkSamplerOutputParameter(loc(), EvqOut, type(EbtTexture2D)),
            1);
  EXPECT_EQ(P->checkSamplerOutputParameter(loc(), EvqIn, type(EbtSampler2D)),
            0);
  EXPECT_EQ(takeLog(),
            line("texture2D", "samplers cannot be output parameters"));

  // The check writes its result into this type, so the same object is passed to each call.
  TSlType Param = type(EbtFloat);
  // The first qualifier is the one on the type and the second is the direction. Const is refused
  // together with out, and uniform in the later call is refused even with in.
  EXPECT_EQ(P->checkParameterQualifiers(loc(), EvqConst, EvqOut, Param), 1);
  EXPECT_EQ(takeLog(), line("const", "qualifier not allowed with ", "out"));
  EXPECT_EQ(P->checkParameterQualifiers(loc(), EvqUniform, EvqIn, Param), 1);
  EXPECT_EQ(takeLog(),
            line("uniform", "qualifier not allowed on function parameter"));
  EXPECT_EQ(P->checkParameterQualifiers(loc(), EvqConst, EvqIn, Param), 0);
  // An accepted call stores the combined qualifier: const with in becomes read-only const, and no
  // qualifier with inout becomes inout.
  EXPECT_EQ(Param.getQualifier(), EvqConstReadOnly);
  EXPECT_EQ(P->checkParameterQualifiers(loc(), EvqTemporary, EvqInOut, Param),
            0);
  EXPECT_EQ(Param.getQualifier(), EvqInOut);

  TTypeSpec C = spec(EbtFloat, EvqConst);
  EXPECT_EQ(P->checkConstInitialized(loc(), "c", C), 1);
  // The check changes the caller's specifier, so whatever runs after it sees a temporary and no
  // longer a const.
  EXPECT_EQ(C.qualifier, EvqTemporary);
  EXPECT_EQ(takeLog(),
            line("c", "variables with qualifier 'const' must be initialized"));
}

TEST_F(DeclarationChecksTest, RepeatedVaryingQualifiers) {
  // Makes a specifier that differs from a default one in these five flags alone.
  auto q = [](uint8_t Invariant, uint8_t Precise, uint8_t I0, uint8_t I1,
              uint8_t I2) {
    TTypeSpec S;
    S.invariant = Invariant;
    S.precise = Precise;
    S.interpolation[0] = I0;
    S.interpolation[1] = I1;
    S.interpolation[2] = I2;
    return S;
  };
  const std::string Same =
      line("varying", "", "multiple same type qualifiers not allowed");
  const std::string Mismatch =
      line("varying", "", "Interpolation qualifiers mismatch");
  struct {
    // Rows three and four differ just in the second interpolation flag of B, and that flag alone
    // decides whether a mismatch is reported. The fifth row has the same interpolation flags as
    // the third but no shared invariant flag, and passes.
    TTypeSpec A, B;
    std::string Expected;
  } const Cases[] = {
      {q(1, 0, 0, 0, 0), q(1, 1, 0, 0, 0), Same},
      {q(1, 0, 0, 0, 0), q(0, 1, 0, 0, 0), ""},
      {q(1, 0, 1, 0, 0), q(1, 0, 0, 1, 1), Mismatch},
      {q(1, 0, 1, 0, 0), q(1, 0, 0, 0, 1), ""},
      {q(1, 0, 1, 0, 0), q(0, 1, 0, 1, 1), ""},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(P->checkRepeatedQualifiers(loc(), "varying", C.A, C.B),
              C.Expected.empty() ? 0 : 1);
    EXPECT_EQ(takeLog(), C.Expected);
  }
}

TEST_F(DeclarationChecksTest, BindingLimits) {
  Ctx->getLimits()[vglc::LimitMaxFragmentTextureImageUnits] = 16;
  Ctx->getLimits()[vglc::LimitMaxUniformBuffers] = 12;
  // Storage blocks have one limit for compute shaders and another for the rest. Binding 4
  // therefore fails in stage 1, while binding 7 passes in stage 5.
  Ctx->getLimits()[vglc::LimitMaxBufferBlocks] = 4;
  Ctx->getLimits()[vglc::LimitMaxComputeBufferBlocks] = 8;
  // An array size of 0 leaves the specifier a non-array.
  auto bound = [](uint32_t Basic, uint32_t Q, int Binding, int Array = 0) {
    TTypeSpec S = TTypeSpec::make(Basic, Q);
    S.binding = Binding;
    if (Array)
      S.setArray(Array);
    return S;
  };
  const std::string Refused = line("t", "binding exceeds limit");
  struct {
    uint32_t Stage;
    // Valid bindings run from 0 to the limit minus one, so for uniform blocks 11 passes and 12
    // fails. A binding of -1 means none was given, and a plain float uniform is not checked, even
    // with 500.
    TTypeSpec Spec;
    bool Refused;
  } const Cases[] = {
      {1, bound(EbtSampler2D, EvqUniform, 15), false},
      // binding 15 of a two-element array reaches 16.
      {1, bound(EbtSampler2D, EvqUniform, 15, 2), true},
      {1, bound(EbtSampler2D, EvqUniform, -1), false},
      {1, bound(EbtFloat, EvqUniform, 500), false},
      {1, bound(EbtFloat, EvqUniformBlock, 11), false},
      {1, bound(EbtFloat, EvqUniformBlock, 12), true},
      {1, bound(EbtFloat, EvqShaderStorageObject, 4), true},
      {5, bound(EbtFloat, EvqShaderStorageObject, 7), false},
  };
  for (const auto &C : Cases) {
    make(C.Stage, 310);
    EXPECT_EQ(P->checkBindingLimit(loc(), "t", C.Spec), C.Refused ? 1 : 0);
    EXPECT_EQ(takeLog(), C.Refused ? Refused : "");
  }

  // Vulkan counts the bindings used: two arrays of 2 count 4.
  Ctx->getLimits()[vglc::LimitMaxFragmentTextureImageUnits] = 4;
  // The limit was lowered to 4 first, so that the second array is enough to reach it.
  make(1, 310, true);
  EXPECT_EQ(
      P->checkBindingLimit(loc(), "t", bound(EbtSampler2D, EvqUniform, 0, 2)),
      0);
  EXPECT_EQ(P->vulkanBindingCounts[1], 2u);
  EXPECT_EQ(
      P->checkBindingLimit(loc(), "t", bound(EbtSampler2D, EvqUniform, 0, 2)),
      1);
  // The refused array is counted all the same. The first call passed with a count of 2, and the
  // second fails once the count reaches the limit of 4.
  EXPECT_EQ(P->vulkanBindingCounts[1], 4u);
  EXPECT_EQ(takeLog(), Refused);
}

TEST_F(DeclarationChecksTest, SubsampledSamplers) {
  const char *const Es2 =
      "layout(subsampled) is not supported with this sampler type, only "
      "supported samplers for ES2.0 are sampler2D and samplerExternalOES";
  const char *const Es3 =
      "layout(subsampled) is not supported with this sampler type, only "
      "supported samplers for ES3.0+ are [i/u]sampler2D, [i/u]sampler2DArray, "
      "and samplerExternalOES";
  struct {
    uint32_t Version;
    uint32_t Basic;
    // Null means that the type is accepted. isampler2DArray appears under both versions because it
    // is refused in 100 and allowed in 300.
    const char *Expected;
  } const Cases[] = {
      {100, EbtSampler2D, nullptr},   {100, EbtSamplerExternalOES, nullptr},
      {100, EbtISampler2DArray, Es2}, {300, EbtISampler2DArray, nullptr},
      {300, EbtUSampler2D, nullptr},  {300, EbtSampler3D, Es3},
  };
  for (const auto &C : Cases) {
    make(1, C.Version);
    TTypeSpec S = TTypeSpec::make(C.Basic, EvqUniform);
    // Without the flag even an unsupported type passes. The log is read after both calls, so a
    // message from this one would be noticed.
    EXPECT_EQ(P->checkSubsampled(loc(), S), 0);
    S.subsampled = 1;
    EXPECT_EQ(P->checkSubsampled(loc(), S), C.Expected ? 1 : 0);
    EXPECT_EQ(takeLog(),
              C.Expected ? line(getBasicTypeName(C.Basic), C.Expected) : "");
  }
}

} // namespace
