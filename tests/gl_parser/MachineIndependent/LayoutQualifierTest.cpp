//===- LayoutQualifierTest.cpp - Layout identifiers, geometry layouts -----===//
#include "QualifierFixture.h"

namespace {

// Checks how the parser takes in layout qualifiers: single identifiers with their values, whole
// geometry declarations, the array sizes that follow from them, locations, push constant blocks
// and atomic counter offsets. A test builds a parser with make for one stage and version, calls
// the parser P directly, then compares its state and the text from takeLog with what it expects.
// Taking the log also empties it, so a check covers the calls since the previous one. Identifiers
// leave values in P that later declarations and resolveIOArraySizes use, which makes the order of
// calls within a test matter.
enum : uint32_t { Vs = 0, Fs = 1, Gs = 2, Tcs = 3, Tes = 4, Cs = 5 };

class LayoutTest : public QualifierTest {
protected:
  // Starts from a fresh default spec on each call, so the returned item shows the effect of one
  // identifier. Values the parser keeps for the whole shader, such as computeLayout or numViews,
  // stay in P and carry over to the next call until make is run again.
  TTypeSpec id(const char *Identifier, int32_t Value) {
    TTypeSpec Item;
    P->handleLayoutQualifierId(Item, Identifier, Value, loc());
    return Item;
  }
  static std::string illegal(const std::string &Identifier) {
    return line(Identifier, "not a legal layout qualifier id");
  }
  // Builds a four-component float array. A Size of 0 stands for an array without a size yet. The
  // size goes into both the plain array size and the one-entry dimension list, because resolving
  // an array has to update the two together.
  TSlVariable *ioArray(const char *Name, uint32_t Q, uint32_t Size) {
    TSlType T(EbtFloat, Q, 4);
    T.setArray(true, int(Size));
    T.setArraySizes(newPoolObject<TArraySizes>(1, Size));
    return new TSlVariable(Name, T);
  }
};

TEST_F(LayoutTest, IdentifiersPerStage) {
  // Outside a fragment shader the index identifier writes these two lines, the specific reason and
  // then the general refusal. A fragment shader without the extension writes a requirement line in
  // front of both.
  const std::string BlendIndex =
      line("", "index layout qualifier only supported in fragment shaders of "
               "ES3.0+ with GL_EXT_blend_func_extended extension") +
      illegal("index");
  struct Case {
    uint32_t Stage, Version;
    bool Vulkan;
    const char *Identifier;
    // The complete expected log; an empty string means the identifier is accepted for that stage,
    // version and Vulkan setting.
    std::string Log;
  } Cases[] = {
      {Vs, 300, false, "location", ""},
      {Fs, 300, false, "component", ""},
      {Cs, 310, false, "binding", ""},
      {Gs, 310, false, "offset", ""},
      {Vs, 300, false, "set", illegal("set")},
      {Vs, 300, true, "set", ""},
      {Vs, 300, true, "constant_id", ""},
      {Vs, 300, true, "input_attachment_index",
       illegal("input_attachment_index")},
      {Fs, 300, true, "input_attachment_index", ""},
      {Vs, 300, false, "index", BlendIndex},
      {Fs, 300, false, "index",
       line("index",
            "requires extension GL_EXT_blend_func_extended to be enabled") +
           BlendIndex},
      {Fs, 300, false, "vertices", illegal("vertices")},
      {Fs, 300, false, "num_views", illegal("num_views")},
      {Tes, 310, false, "local_size_x", illegal("local_size_x")},
      {Gs, 310, false, "stream", illegal("stream")},
      {Gs, 310, false, "vertices", illegal("vertices")},
      {Tcs, 310, false, "max_vertices", illegal("max_vertices")},
      {Cs, 310, false, "local_size_w", illegal("local_size_w")},
      {Cs, 300, false, "local_size_w",
       line("", "compute shader is only supported in GLES 3.1 or above") +
           illegal("local_size_w")},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << C.Stage << " " << C.Version << " " << C.Identifier);
    // A new parser per row keeps the error state and stored layout values of one row out of the
    // next.
    make(C.Stage, C.Version, C.Vulkan);
    TTypeSpec Item = id(C.Identifier, 3);
    EXPECT_EQ(takeLog(), C.Log);
    // These fields are filled in for refused identifiers as well as accepted ones, so in this
    // table a refusal shows in the log alone.
    EXPECT_EQ(Item.position, loc());
    EXPECT_EQ(Item.qualifier, EvqConst);
    EXPECT_EQ(Item.precision, EbpHigh);
  }
}

TEST_F(LayoutTest, IdentifiersSetTheirValue) {
  make(Fs, 300, true);
  EXPECT_EQ(id("location", 4).location, 4);
  EXPECT_EQ(id("component", 2).component, 2);
  EXPECT_EQ(id("binding", 7).binding, 7);
  EXPECT_EQ(id("offset", 8).offset, 8);
  EXPECT_EQ(id("set", 1).set, 1);
  EXPECT_EQ(id("constant_id", 9).constantId, 9);
  EXPECT_EQ(id("input_attachment_index", 2).inputAttachmentIndex, 2);
  // This identifier writes to the parser's shared compute layout, index 1 for y, and leaves the
  // spec's own fields at -1, the value for "not given".
  TTypeSpec Plain = id("local_size_y_id", 5);
  EXPECT_EQ(P->computeLayout.localSizeIds[1], 5);
  EXPECT_EQ(Plain.location, -1);
  EXPECT_EQ(Plain.binding, -1);
  // The extension mask is split into 32-bit words, so bit 35 is bit 3 of word 1. Without it, index
  // in a fragment shader is refused, as the table in the test above shows.
  P->enabledExtensions[1] |= 1u << (35 - 32);
  EXPECT_EQ(id("index", 1).index, 1);
  // One check for all identifiers since make: a complaint from an earlier call would still be in
  // the log here.
  EXPECT_EQ(takeLog(), "");

  // num_views without the extension: the requirement's line, values kept.
  make(Vs, 300);
  TTypeSpec Views = id("num_views", 2);
  EXPECT_NE(takeLog().find("requires extension GL_OVR_multiview"),
            std::string::npos);
  EXPECT_TRUE(P->errorFlag);
  EXPECT_EQ(P->numViews, 2u);
  EXPECT_EQ(Views.viewCount, 2);
  EXPECT_EQ(Views.qualifier, EvqLayoutQualifierIn);
  // Below version 300 the version line is the whole log, with no extension line beside it, and the
  // value is stored all the same.
  make(Vs, 100);
  id("num_views", 2);
  EXPECT_EQ(takeLog(), line("num_views", "num_views layout qualifier needs "
                                         "version 300 or above"));
  EXPECT_EQ(P->numViews, 2u);
  make(Tes, 310);
  // With bit 26 of the first extension word set, the same identifier passes without a line and
  // leaves errorFlag clear.
  P->enabledExtensions[0] |= 1u << 26;
  id("num_views", 4);
  EXPECT_EQ(takeLog(), "");
  EXPECT_FALSE(P->errorFlag);
  EXPECT_EQ(P->numViews, 4u);
}

TEST_F(LayoutTest, ComputeLocalSize) {
  make(Cs, 310);
  // The limit takes three consecutive words, one per axis. The maximum is then read back through
  // the getter, so the checks below follow what the parser would see.
  for (unsigned I = 0; I < 3; ++I)
    Ctx->getLimits()[vglc::LimitMaxComputeWorkGroupSize + I] = 64;
  uint32_t Max[3];
  Ctx->getMaxComputeWorkGroupSize(Max);
  // A zero size is reported but still stored, and it still marks the fixed size as declared. That
  // matters at the end of this test, where x is given again.
  TTypeSpec X = id("local_size_x", 0);
  EXPECT_EQ(takeLog(), line("", "invalid local_size_x of 0"));
  EXPECT_EQ(P->computeLayout.localSize[0], 0u);
  EXPECT_EQ(X.qualifier, EvqLayoutQualifierIn);
  EXPECT_TRUE(P->computeLayout.fixedLocalSizeDeclared);

  id("local_size_y", 8);
  EXPECT_EQ(takeLog(), "");
  // A different second value is reported and then replaces the first: 8 becomes 16. Repeating 16
  // afterwards is therefore quiet.
  id("local_size_y", 16);
  EXPECT_EQ(takeLog(), line("local_size_y", "local group size value should be "
                                            "same if declared more than once"));
  EXPECT_EQ(P->computeLayout.localSize[1], 16u);
  id("local_size_y", 16);
  EXPECT_EQ(takeLog(), "");

  // One above the maximum, so with a maximum of 64 this passes 65. It is the first value for z,
  // which is why no redeclaration line appears, and the oversized value is kept.
  id("local_size_z", int32_t(Max[2] + 1));
  EXPECT_EQ(takeLog(), line("", "fixed local group size is greater than the "
                                "maximum size supported"));
  EXPECT_EQ(P->computeLayout.localSize[2], Max[2] + 1);

  P->computeLayout.variableLocalSizeDeclared = 1;
  // Two lines in a fixed order. x was given as 0 above, and that counts as a declaration, so 1
  // differs from it; the flag set by hand then adds the clash between fixed and variable sizes.
  id("local_size_x", 1);
  EXPECT_EQ(takeLog(),
            line("local_size_x", "local group size value should be same if "
                                 "declared more than once") +
                line("", "cannot declare fixed and variable work group sizes "
                         "at the same time"));
}

TEST_F(LayoutTest, TessellationAndGeometryValues) {
  make(Tcs, 310);
  EXPECT_EQ(id("vertices", 4).qualifier, EvqLayoutQualifierOut);
  EXPECT_EQ(P->tessLayout.outputPatchVertices, 4u);
  // The later count wins even though the mismatch is reported, so 3 replaces 4.
  id("vertices", 3);
  EXPECT_EQ(takeLog(), line("", "tessellation vertex count mismatch"));
  EXPECT_EQ(P->tessLayout.outputPatchVertices, 3u);

  // At 3.00 the extension requirement writes the only line.
  make(Tcs, 300);
  id("vertices", 4);
  EXPECT_NE(takeLog().find("requires extension GL_EXT_tessellation_shader"),
            std::string::npos);
  EXPECT_TRUE(P->errorFlag);

  make(Gs, 310);
  Ctx->getLimits()[vglc::LimitMaxGeometryOutputVertices] = 256;
  const std::string Repeated = line("", "layout qualifier value had been "
                                        "setup multiple times with different "
                                        "value.");
  // Zero is reported yet kept as the pending value. The unset marker is -1, not 0, so the
  // following 2 counts as a second, different value and draws the repeated-value line.
  id("invocations", 0);
  EXPECT_EQ(takeLog(),
            line("", "number of invocations should be a non-zero value"));
  id("invocations", 2);
  EXPECT_EQ(takeLog(), Repeated);
  EXPECT_EQ(P->geometryLayout.pendingInvocations, 2);
  int32_t MaxOut = Ctx->getMaxGeometryOutputVertices();
  id("max_vertices", MaxOut);
  EXPECT_EQ(takeLog(), "");
  // Breaks two rules at once. With a maximum of 256, 257 differs from the pending 256 and also
  // exceeds the limit, so both lines appear in that order, and 257 is what stays pending.
  id("max_vertices", MaxOut + 1);
  EXPECT_EQ(takeLog(), Repeated + line("", "max_vertices is greater than the "
                                           "maximum supported"));
  EXPECT_EQ(P->geometryLayout.pendingMaxVertices, MaxOut + 1);
}

TEST_F(LayoutTest, GeometryInputDeclarations) {
  make(Gs, 310);
  TSlVariable *Unsized = ioArray("a", EvqInput, 0);
  TSlVariable *Sized = ioArray("b", EvqInput, 4);
  TSlVariable *Block = ioArray("c", EvqInterfaceBlockIn, 0);
  TSlVariable *Output = ioArray("d", EvqOutput, 0);
  // Three arrays wait for a size and one already has size 4. The mix of plain input, input block
  // and output shows which of them a later resolve for inputs picks up.
  P->pendingUnsizedIOArrays = {Unsized, Block, Output};
  P->pendingSizedIOArrays = {Sized};

  TTypeSpec Decl = TTypeSpec::make(EbtVoid, EvqInput);
  Decl.position = loc();
  P->geometryLayout.pendingPrimitive = 1; // points
  // Moves the pending primitive into inputPrimitive and clears it to 0, the unset value for
  // primitives. It also rewrites the qualifier of Decl in place.
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(Decl.qualifier, EvqLayoutQualifierIn);
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 1u);
  EXPECT_EQ(P->geometryLayout.pendingPrimitive, 0u);
  EXPECT_EQ(takeLog(), "");

  // The previous call turned this into EvqLayoutQualifierIn, so it has to be put back before Decl
  // can serve as an input declaration again.
  Decl.qualifier = EvqInput;
  P->geometryLayout.pendingPrimitive = 4; // triangles
  P->geometryLayout.pendingInvocations = 3;
  // Triangles replace points although the mismatch is reported. The invocations value is committed
  // in the same call, and its pending slot goes back to -1.
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(),
            line("", "layout qualifier does not match existing one"));
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 4u);
  EXPECT_EQ(P->geometryLayout.invocations, 3);
  EXPECT_EQ(P->geometryLayout.pendingInvocations, -1);

  // Triangles give three vertices, so both unsized inputs, the block included, get size 3 and
  // leave the waiting list. The output array keeps size 0 and goes on waiting. The sized input is
  // compared instead: 4 is not 3, so it is reported, and it too leaves its list.
  P->resolveIOArraySizes(EvqInput);
  EXPECT_EQ(Unsized->getType().getArraySize(), 3);
  EXPECT_EQ((*Unsized->getType().getArraySizes())[0], 3u);
  EXPECT_EQ(Block->getType().getArraySize(), 3);
  EXPECT_EQ(Output->getType().getArraySize(), 0);
  EXPECT_EQ(P->pendingUnsizedIOArrays, std::vector<TSlVariable *>{Output});
  EXPECT_TRUE(P->pendingSizedIOArrays.empty());
  EXPECT_NE(takeLog().find("'' : Input/Output ArraySize dosn't match with "
                           "layout declaration"),
            std::string::npos);

  // A wrong primitive is reported and still recorded; none at all is
  // accepted only beside an invocations value.
  Decl.qualifier = EvqInput;
  P->geometryLayout.pendingPrimitive = 6; // line_strip
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(P->geometryLayout.inputPrimitive, 6u);
  const std::string BadInput =
      line("", "Not a correct geometry shader input primitive type.");
  EXPECT_EQ(takeLog(),
            BadInput +
                line("", "layout qualifier does not match existing one"));
  Decl.qualifier = EvqInput;
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(), BadInput);
  Decl.qualifier = EvqInput;
  // Repeats the invocations value already recorded, which makes a declaration without a primitive
  // acceptable and gives no mismatch.
  P->geometryLayout.pendingInvocations = 3;
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(LayoutTest, GeometryOutputDeclarations) {
  make(Gs, 310);
  TTypeSpec Decl = TTypeSpec::make(EbtVoid, EvqOutput);
  Decl.position = loc();
  const std::string BadOutput =
      line("", "Not a correct geometry shader output primitive type.");
  // Nothing is pending, so the missing primitive is reported, but the qualifier is still changed
  // to the output form.
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(), BadOutput);
  EXPECT_EQ(Decl.qualifier, EvqLayoutQualifierOut);

  Decl.qualifier = EvqOutput;
  P->geometryLayout.pendingPrimitive = 7;
  P->geometryLayout.pendingMaxVertices = 4;
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(P->geometryLayout.outputPrimitive, 7u);
  EXPECT_EQ(P->geometryLayout.maxVertices, 4);
  EXPECT_EQ(P->geometryLayout.pendingMaxVertices, -1);

  Decl.qualifier = EvqOutput;
  // A vertex count alone excuses the missing primitive. The one line logged comes from 5 differing
  // from the recorded 4.
  P->geometryLayout.pendingMaxVertices = 5;
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(), line("", "layout qualifier value had been setup "
                                "multiple times with different value."));
  Decl.qualifier = EvqOutput;
  P->geometryLayout.pendingPrimitive = 4; // triangles: not an output
  P->handleGeometryLayoutDeclaration(Decl);
  EXPECT_EQ(takeLog(),
            BadOutput +
                line("", "layout qualifier does not match existing one"));
  EXPECT_EQ(P->geometryLayout.outputPrimitive, 4u);
}

TEST_F(LayoutTest, ArraySizesOfTessellationLayouts) {
  make(Tcs, 310);
  Ctx->getLimits()[vglc::LimitMaxPatchVertices] = 32;
  TSlVariable *Out = ioArray("o", EvqInterfaceBlockOut, 0);
  TSlVariable *In = ioArray("i", EvqInput, 0);
  P->pendingUnsizedIOArrays = {Out, In};
  // In a control shader the identifier itself records the patch size, so outputs can be resolved
  // with no declaration step in between.
  id("vertices", 4);
  P->resolveIOArraySizes(EvqOutput);
  EXPECT_EQ(Out->getType().getArraySize(), 4);
  // Inputs take their size from the patch vertex limit, 32, not from the declared output count of
  // 4. After both calls neither direction has an array left waiting.
  P->resolveIOArraySizes(EvqInput);
  EXPECT_EQ(In->getType().getArraySize(), 32);
  EXPECT_TRUE(P->pendingUnsizedIOArrays.empty());
}

TEST_F(LayoutTest, LocationAndPlacementChecks) {
  const char *Attribute =
      "the location is not within attribute range [0, MAX_ATTRIBUTES-1]";
  const char *DrawBuffers = "the location is not in supported DrawBuffers "
                            "range [0, MAX_DRAWBUFFERS-1]";
  struct Case {
    uint32_t Stage;
    int32_t Location;
    // The In form is refused on output storage and the Out form on input storage; EvqConst asks
    // for no particular direction.
    uint32_t LayoutQ;
    // On a fragment output, location 8 is out of range with selector 0 or 6 but passes with 3.
    // Selector 6 is refused on a vertex output and on a fragment input.
    uint32_t Selector;
    uint32_t Storage;
    // Null means the pair is accepted and the log must stay empty.
    const char *Reason;
  } Cases[] = {
      {Vs, 16, EvqConst, 0, EvqInput, Attribute},
      {Vs, 15, EvqConst, 0, EvqInput, nullptr},
      {Vs, 0, EvqConst, 0, EvqInput, nullptr},
      // A vertex input without location gets one at link time.
      {Vs, -1, EvqConst, 0, EvqInput, nullptr},
      {Vs, 16, EvqConst, 0, EvqOutput, nullptr},
      {Fs, 8, EvqConst, 0, EvqOutput, DrawBuffers},
      {Fs, 7, EvqConst, 0, EvqOutput, nullptr},
      {Fs, -1, EvqConst, 0, EvqOutput, nullptr},
      {Fs, 8, EvqConst, 3, EvqOutput, nullptr},
      {Fs, 8, EvqConst, 6, EvqOutput, DrawBuffers},
      {Cs, 0, EvqLayoutQualifierIn, 0, EvqOutput,
       "certain layout qualifiers are allowed only for in"},
      {Cs, 0, EvqLayoutQualifierIn, 0, EvqInput, nullptr},
      {Tcs, 0, EvqLayoutQualifierOut, 0, EvqInput,
       "certain layout qualifiers are allowed only for out"},
      {Vs, 0, EvqConst, 6, EvqOutput,
       "yuv layout qualifier is allowed only for output of FS"},
      {Fs, 0, EvqConst, 6, EvqInput,
       "yuv layout qualifier is allowed only for output of FS"},
      {Fs, 0, EvqConst, 6, EvqOutput, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Stage << " location " << C.Location
                                    << " storage " << C.Storage);
    make(C.Stage, 310);
    P->checkLayoutLocation(
        list({layout(C.Location, C.LayoutQ, C.Selector), storage(C.Storage)}));
    EXPECT_EQ(takeLog(), C.Reason ? line("", C.Reason) : "");
  }
  // The merge runs the check for lists that start with a layout and end
  // with a storage qualifier.
  make(Vs, 310);
  merge({layout(16), storage(EvqInput)});
  EXPECT_EQ(takeLog(), line("", Attribute));
  // The same location 16 draws no line here because the list ends with a precision qualifier, so
  // the location check is not run.
  merge({layout(16), storage(EvqInput), precision(EbpHigh)});
  EXPECT_EQ(takeLog(), "");
}

TEST_F(LayoutTest, OnePushConstantBlock) {
  make(Vs, 310, true);
  EXPECT_EQ(P->checkPushConstantBlock(loc()), 0);
  // Set by hand to stand for a block declared earlier in the stage; the next check then returns 1
  // and logs the error.
  P->pushConstantBlockDeclared = 1;
  EXPECT_EQ(P->checkPushConstantBlock(loc()), 1);
  EXPECT_EQ(takeLog(),
            line("", "Only one push_constant block is allowed per stage."));
}

TEST_F(LayoutTest, AtomicCounterOffsets) {
  make(Vs, 310);
  // Returns the offset the parser settles on. An Offset of -1 asks for the next candidate of that
  // binding.
  auto counter = [&](int32_t Binding, int32_t Offset) {
    TTypeSpec D = TTypeSpec::make(EbtAtomicUint, EvqUniform);
    D.binding = Binding;
    D.offset = Offset;
    P->assignAtomicCounterOffset(D, loc());
    return D.offset;
  };
  // Moves the next candidate of a binding without placing a counter there.
  auto defaults = [&](int32_t Binding, int32_t Offset) {
    TTypeSpec L;
    L.binding = Binding;
    L.offset = Offset;
    P->setAtomicCounterDefaultOffset(L, loc());
  };
  const std::string Invalid = line("", "Invalid atomic counter binding/offset");

  // A counter takes 4 bytes, so binding 0 hands out 0, 4 and 8, while binding 1 has its own
  // sequence from 0. The default of 16 then skips 12.
  EXPECT_EQ(counter(0, -1), 0);
  EXPECT_EQ(counter(0, -1), 4);
  EXPECT_EQ(counter(0, -1), 8);
  EXPECT_EQ(counter(1, -1), 0);
  defaults(0, 16);
  EXPECT_EQ(counter(0, -1), 16);
  EXPECT_EQ(counter(0, -1), 20);
  EXPECT_EQ(takeLog(), "");

  // Explicit offsets: multiples of 4 not yet taken; the next counter
  // follows the explicit one.
  EXPECT_EQ(counter(2, 12), 12);
  EXPECT_EQ(counter(2, -1), 16);
  EXPECT_EQ(takeLog(), "");
  // Offset 6 is not a multiple of 4, offset 4 already belongs to the second counter of binding 0,
  // and binding 32 is out of range with or without an offset.
  counter(0, 6);
  EXPECT_EQ(takeLog(), Invalid);
  counter(0, 4);
  EXPECT_EQ(takeLog(), Invalid);
  counter(32, -1);
  EXPECT_EQ(takeLog(), Invalid);
  counter(32, 0);
  EXPECT_EQ(takeLog(), Invalid);

  // A default offset that is taken, misaligned or in a bad binding.
  const std::string InvalidBinding = line("", "Invalid atomic counter binding");
  defaults(0, 8);
  EXPECT_EQ(takeLog(), InvalidBinding);
  defaults(3, 2);
  EXPECT_EQ(takeLog(), InvalidBinding);
  defaults(32, -1);
  EXPECT_EQ(takeLog(), InvalidBinding);
  defaults(5, -1);
  EXPECT_EQ(takeLog(), "");

  // A default offset that an earlier counter passed: the next candidate
  // is taken.
  defaults(1, 0);
  counter(1, -1);
  EXPECT_EQ(takeLog(), InvalidBinding);
  // Counters land on 0 and 8, then the default goes back to 4. Placing one at 4 makes 8 the next
  // candidate, which is taken, so the last call reports a conflict and yields -1 instead of
  // searching on to 12.
  defaults(4, 0);
  EXPECT_EQ(counter(4, -1), 0);
  defaults(4, 8);
  EXPECT_EQ(counter(4, -1), 8);
  defaults(4, 4);
  EXPECT_EQ(counter(4, -1), 4);
  EXPECT_EQ(counter(4, -1), -1);
  EXPECT_EQ(takeLog(), line("", "Atomic counter offset conflict"));
}

} // namespace
