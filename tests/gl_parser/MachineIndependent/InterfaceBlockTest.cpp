//===- InterfaceBlockTest.cpp - Block routing and gl_PerVertex ------------===//
#include "SemanticFixture.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

namespace {

// Checks which route a block declaration takes: uniform and buffer blocks, other storage that is
// refused, and redeclarations of gl_PerVertex with their own rules. A case starts with fresh(),
// sets any needed state on P, declares the block, and then examines the log, the symbol table and
// the recorded sizes. State carries over between declarations until the next fresh(), and several
// cases depend on that to provoke a redefinition. The log is emptied when taken, so each expected
// message belongs to the steps since the last take.
enum : uint32_t { Vs = 0, Fs = 1, Gs = 2, Tcs = 3, Tes = 4 };

class InterfaceBlockTest : public SemanticTest {
protected:
  // The base set-up must run first because it creates Ctx. The clip limit of 8 is what makes an
  // array of 9 fail later, while sizes such as 2 and 3 pass.
  void SetUp() override {
    SemanticTest::SetUp();
    Ctx->getLimits()[vglc::LimitMaxClipDistances] = 8;
    Ctx->getLimits()[vglc::LimitMaxCullDistances] = 8;
    Ctx->getLimits()[vglc::LimitMaxCombinedClipAndCullDistances] = 8;
    Ctx->getLimits()[vglc::LimitMaxPatchVertices] = 32;
  }
  static TTypeList *members(std::vector<std::pair<const char *, TSlType>> M) {
    return structOf("", std::move(M)).getStruct();
  }
  // A new symbol table per shader: the built-in level keeps redeclarations.
  TParseContext &fresh(uint32_t Stage, uint32_t Version) {
    // The old context goes before its table is replaced. Symbol pointers and flags from an earlier
    // shader must not be used after this call; set extensions and layout state again afterwards.
    P.reset();
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    return make(Stage, Version);
  }
  static TTypeSpec spec(uint32_t Q) { return TTypeSpec::make(EbtVoid, Q); }
  // One entry per dimension: {3} is a single dimension of size 3, {2, 2} is a two-dimensional
  // array.
  static TArraySizes *sizes(std::vector<uint32_t> S) {
    return newPoolObject<TArraySizes>(S.begin(), S.end());
  }
  static std::vector<std::string> names(const TTypeList &L) {
    std::vector<std::string> Out;
    for (const TTypeLine &Line : L)
      Out.push_back(Line.type->getNameB().str());
    return Out;
  }
  void enableIoBlocks() { P->enabledExtensions[0] |= 1u << 10; }
  // Gives the two known names their proper types; every other name, even a made-up one such as
  // "foo", becomes a float array of Clip elements. That lets a test vary the clip size or pass a
  // wrong member name with the same helper.
  TTypeList *perVertex(std::vector<const char *> Which, int Clip = 4) {
    std::vector<std::pair<const char *, TSlType>> M;
    for (const char *N : Which) {
      std::string S = N;
      if (S == "gl_Position")
        M.push_back({N, type(EbtFloat, 4)});
      else if (S == "gl_PointSize")
        M.push_back({N, type(EbtFloat)});
      else
        M.push_back({N, arrayOf(type(EbtFloat), {uint32_t(Clip)})});
    }
    return members(M);
  }
};

TEST_F(InterfaceBlockTest, RoutingOfUniformBuffersAndOtherStorage) {
  fresh(Gs, 320);
  P->addInterfaceBlock(spec(EvqUniform), "U",
                       members({{"first", arrayOf(type(EbtFloat), {0})},
                                {"second", arrayOf(type(EbtFloat), {0})}}),
                       loc());
  // A size of 0 means unsized. The message names the first member and not the last, and the block
  // is declared in spite of the error.
  EXPECT_EQ(takeLog(), "ERROR: 9:2: 'first' : Invalide unsized array "
                       "declaration! \n");
  ASSERT_NE(variable("second"), nullptr);
  // The block has no instance, so its member is looked up directly, and the variable kind tells
  // which route was taken.
  EXPECT_EQ(variable("second")->getVariableKind(), uint32_t(EvkUniformBlock));

  P->addInterfaceBlock(
      spec(EvqBuffer), "B",
      members({{"n", type(EbtUint)}, {"data", arrayOf(type(EbtFloat), {0})}}),
      loc());
  // An unsized array as the last member of a buffer block is accepted silently.
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(variable("data")->getVariableKind(), uint32_t(EvkBufferBlock));

  P->addInterfaceBlock(spec(EvqInput), "In", members({{"a", type(EbtFloat)}}),
                       loc());
  EXPECT_EQ(takeLog(), line("input", "block definitions are allowed only for "
                                     "uniforms/buffers"));
  P->addInterfaceBlockInstance(spec(EvqConst), "C",
                               members({{"a", type(EbtFloat)}}), "c", loc());
  EXPECT_EQ(takeLog(), line("const", "block definitions are allowed only for "
                                     "uniforms/buffers"));
  P->addInterfaceBlockInstance(spec(EvqUniform), "I",
                               members({{"a", type(EbtFloat)}}), "inst", loc());
  EXPECT_NE(variable("inst"), nullptr);

  // Null sizes stand for empty brackets. An ordinary block may not use them, and the refusal
  // leaves no "arr" behind, so the sized declaration below can reuse the name.
  P->addInterfaceBlockArray(spec(EvqUniform), "A",
                            members({{"a", type(EbtFloat)}}), "arr", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), line("", "IO Block wrong declaration"));
  EXPECT_EQ(variable("arr"), nullptr);
  P->addInterfaceBlockArray(spec(EvqBuffer), "A",
                            members({{"a", type(EbtFloat)}}), "arr", sizes({2}),
                            loc());
  ASSERT_NE(variable("arr"), nullptr);
  EXPECT_EQ(variable("arr")->getType().getArraySize(), 2);
  P->addInterfaceBlockArray(spec(EvqShared), "S",
                            members({{"a", type(EbtFloat)}}), "s", sizes({2}),
                            loc());
  EXPECT_NE(takeLog().find("block definitions are allowed only for "
                           "uniforms/buffers"),
            std::string::npos);
}

TEST_F(InterfaceBlockTest, OutputRedeclarationWithOnlyPointSize) {
  fresh(Vs, 320);
  enableIoBlocks();
  P->addInterfaceBlock(spec(EvqVaryingOut), "gl_PerVertex",
                       perVertex({"gl_PointSize"}), loc());
  EXPECT_EQ(takeLog(), "");
  TSlVariable *Block = Table->getPerVertexOutputBlock();
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Block->getType().getQualifier(), EvqInterfaceBlockOut);
  // The missing position is filled by a placeholder at the front, so gl_PointSize comes second in
  // the struct even though it was the only member declared.
  EXPECT_EQ(names(*Block->getType().getStruct()),
            (std::vector<std::string>{"$dummy_Position", "gl_PointSize"}));
  EXPECT_EQ(Table->getBuiltInLevel()->find("gl_PerVertex"), Block);

  TSlSymbol *PointSize = Table->getBuiltInLevel()->find("gl_PointSize");
  ASSERT_NE(PointSize, nullptr);
  const TSlType &T = static_cast<TSlVariable *>(PointSize)->getType();
  // The member's own symbol has index 0, its place in the list as written, although the
  // placeholder precedes it in the struct.
  EXPECT_EQ(T.getMemberIndex(), 0);
  EXPECT_EQ(T.getNameC(), "gl_PerVertex.gl_PointSize");
  // The symbol carries its specific built-in qualifier instead of the varying output of the block.
  EXPECT_EQ(T.getQualifier(), EvqPointSize);
  // The placeholder is not published as gl_Position. The table from fresh() has no built-ins
  // loaded, so a symbol found here could only come from the redeclaration.
  EXPECT_EQ(Table->getBuiltInLevel()->find("gl_Position"), nullptr);

  // A second redeclaration is refused; the block stays.
  EXPECT_FALSE(
      P->isPerVertexOutputRedeclaration("gl_PerVertex", EvqVaryingOut, loc()));
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex redefinition"));
  EXPECT_EQ(Table->getPerVertexOutputBlock(), Block);
}

TEST_F(InterfaceBlockTest, OutputRedeclarationChecks) {
  fresh(Fs, 320);
  EXPECT_FALSE(
      P->isPerVertexOutputRedeclaration("gl_PerVertex", EvqFragOut, loc()));
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex declared in wrong shader"));
  EXPECT_FALSE(P->isPerVertexOutputRedeclaration("Other", EvqFragOut, loc()));
  fresh(Gs, 320);
  // In the geometry stage the same name is an output redeclaration for EvqOutput but not for
  // EvqInput; the latter is a plain "no" with no message, since inputs have their own check.
  EXPECT_TRUE(
      P->isPerVertexOutputRedeclaration("gl_PerVertex", EvqOutput, loc()));
  EXPECT_FALSE(
      P->isPerVertexOutputRedeclaration("gl_PerVertex", EvqInput, loc()));
  EXPECT_EQ(takeLog(), "");

  // After a use: reported, still declared; clip and cull sizes recorded.
  fresh(Tes, 320);
  enableIoBlocks();
  // Must follow fresh(), which replaces the context holding this mark.
  P->perVertexUsed = 1;
  P->addInterfaceBlock(spec(EvqOutput), "gl_PerVertex",
                       perVertex({"gl_Position", "gl_ClipDistance"}, 3), loc());
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex declared after use"));
  EXPECT_EQ(P->clipCull.clipSize, 3u);
  EXPECT_NE(Table->getPerVertexOutputBlock(), nullptr);
  // Not inserted into the built-in level outside the vertex stage.
  EXPECT_EQ(Table->getBuiltInLevel()->find("gl_PerVertex"), nullptr);

  // Without the extension and with a bad member list.
  fresh(Vs, 320);
  // Nine clip distances exceed the limit of 8. Both messages come from this one call, so the
  // missing extension does not end the checking, but the bad list keeps the block from being
  // declared.
  P->addInterfaceBlock(spec(EvqVaryingOut), "gl_PerVertex",
                       perVertex({"gl_Position", "gl_ClipDistance"}, 9), loc());
  std::string Log = takeLog();
  EXPECT_NE(Log.find("requires extension GL_EXT_shader_io_blocks"),
            std::string::npos);
  EXPECT_NE(Log.find("gl_ClipDistance array size is wrong!"),
            std::string::npos);
  EXPECT_EQ(Table->getPerVertexOutputBlock(), nullptr);
}

TEST_F(InterfaceBlockTest, UnsizedGlInAndGlOut) {
  fresh(Gs, 320);
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_in", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), "");
  TSlVariable *In = variable("gl_in");
  ASSERT_NE(In, nullptr);
  // No input primitive is known yet, so the size stays 0 and the variable is put on the pending
  // list.
  EXPECT_EQ(In->getType().getArraySize(), 0);
  EXPECT_EQ(P->pendingUnsizedIOArrays, std::vector<TSlVariable *>{In});
  EXPECT_NE(Table->find("gl_PerVertex"), nullptr);

  fresh(Gs, 320);
  // With the primitive known beforehand the array needs no later sizing, so the pending list stays
  // empty.
  P->geometryLayout.inputPrimitive = 4; // triangles
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position", "gl_PointSize"}), "gl_in",
                            nullptr, loc());
  EXPECT_EQ(takeLog(), "");
  EXPECT_TRUE(P->pendingUnsizedIOArrays.empty());

  fresh(Tcs, 320);
  // An unsized gl_out takes its size from the declared number of output patch vertices, here 4.
  P->tessLayout.outputPatchVertices = 4;
  P->addInterfaceBlockArray(spec(EvqOutput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_out", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(Table->getPerVertexOutputBlock(), nullptr);
  EXPECT_EQ(variable("gl_out")->getType().getArraySize(), 4);

  fresh(Gs, 320);
  P->addInterfaceBlockArray(spec(EvqOutput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_out", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), line("", "gl_out[] can only be defined in TCS"));
  // Accepted after the refused gl_out, which shows that a refusal does not count as a declaration;
  // the identical call after it is then a redefinition.
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_in", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), "");
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_in", nullptr,
                            loc());
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex redefinition"));
  fresh(Vs, 320);
  // Calls the redeclaration step directly, with both a wrong stage and an unknown member. The
  // stage message must open the log, the member message follow, and the general one close it.
  P->redeclarePerVertexArray(spec(EvqInput), EvqInput,
                             perVertex({"gl_Position", "foo"}), "gl_in", loc());
  std::string Log = takeLog();
  EXPECT_EQ(Log.find(line("", "gl_in[] can only be defined in GS/TCS/TES")),
            0u);
  EXPECT_NE(Log.find("gl_PerVertex member name is wrong!"), std::string::npos);
  const std::string Wrong = line("", "gl_PerVertex wrong declaration");
  // Finding the last occurrence at size minus length proves that the log ends with this message.
  EXPECT_EQ(Log.rfind(Wrong), Log.size() - Wrong.size());
  EXPECT_EQ(variable("gl_in"), nullptr);
}

TEST_F(InterfaceBlockTest, SizedGlIn) {
  fresh(Tcs, 320);
  EXPECT_FALSE(P->isPerVertexInputArrayRedeclaration("gl_PerVertex", "gl_out",
                                                     EvqOutput, loc()));
  EXPECT_EQ(takeLog(),
            line("", "gl_in[..] redefinition is only allowed for in"));
  EXPECT_FALSE(P->isPerVertexInputArrayRedeclaration("gl_PerVertex", "pv",
                                                     EvqInput, loc()));
  EXPECT_EQ(takeLog(), line("", "Can not redeclare gl_out with array size"));
  // Accepted because the name, the instance gl_in and the input storage all match; each refusal
  // above changes the instance or the storage.
  EXPECT_TRUE(P->isPerVertexInputArrayRedeclaration("gl_PerVertex", "gl_in",
                                                    EvqInput, loc()));

  fresh(Gs, 320);
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position", "gl_ClipDistance"}, 2),
                            "gl_in", sizes({3}), loc());
  // Reported, yet the declaration goes on: the clip size 2 is recorded and gl_in exists with three
  // elements.
  EXPECT_EQ(takeLog(), line("gl_in", "gl_ClipDistance was used but extension "
                                     "is not enable!"));
  EXPECT_EQ(P->clipCull.clipSize, 2u);
  ASSERT_NE(variable("gl_in"), nullptr);
  EXPECT_EQ(variable("gl_in")->getType().getArraySize(), 3);
  EXPECT_EQ(variable("gl_in")->getType().getQualifier(), EvqInterfaceBlockIn);

  // Refused because the gl_in above was declared despite its message.
  EXPECT_FALSE(P->isPerVertexInputArrayRedeclaration("gl_PerVertex", "gl_in",
                                                     EvqInput, loc()));
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex redeclared multiple times"));

  // A bad size list is reported, not only counted.
  fresh(Tes, 320);
  // Cleared so that the flag checked below can only come from the next declaration.
  P->errorFlag = 0;
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_in", sizes({2, 2}),
                            loc());
  EXPECT_TRUE(P->errorFlag);
  EXPECT_EQ(takeLog(),
            line("", "gl_in[..] needs exactly one non-zero array size"));
  // The size list {2} is valid this time, so the earlier use is the sole reason for the refusal.
  // Unlike the output block, which is reported but still declared after a use, gl_in is not
  // declared at all.
  P->perVertexUsed = 1;
  P->addInterfaceBlockArray(spec(EvqInput), "gl_PerVertex",
                            perVertex({"gl_Position"}), "gl_in", sizes({2}),
                            loc());
  EXPECT_EQ(takeLog(), line("", "gl_PerVertex declared after use"));
  EXPECT_EQ(variable("gl_in"), nullptr);
}

} // namespace
