//===- SpirvVariablesTest.cpp - Variables, stage interface, uniforms ------===//
//
// OpVariable of every storage class on assembly fixtures: the interface
// filter, names, initializers, refusals; user varyings and built-ins with
// their slots, interpolation modes, capture records and marks; default-block
// uniforms, samplers, images and atomic counters with their slots.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"

using namespace vglc_spirv_test;

namespace {

// Scalar and vector types shared by the fixtures below. The string starts and ends with a line
// break, so further declarations can be appended directly, but those must not declare the same
// types again.
const char *const Floats = R"(
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%int = OpTypeInt 32 1
%uint = OpTypeInt 32 0
)";

// The globals named by the first operands of a named metadata's nodes.
std::vector<std::string> globalsOf(vglc::VGLCompiler &C, const char *Name) {
  // A missing named metadata gives an empty list. Nodes without operands are skipped, and so are
  // nodes whose first operand is null or not a value. The names come out in node order, and a
  // repeated global is listed again.
  std::vector<std::string> Out;
  if (NamedMDNode *N = C.getModule()->getNamedMetadata(Name))
    for (MDNode *Op : N->operands())
      if (Op->getNumOperands())
        if (auto *V = dyn_cast_or_null<ValueAsMetadata>(Op->getOperand(0).get()))
          Out.push_back(V->getValue()->getName().str());
  return Out;
}

} // namespace

// ---- Variables ----

using SpirvVariables = SpirvFixture;

TEST_F(SpirvVariables, InterfaceFilterNamesAndInitializers) {
  // The entry point's interface lists only %7 and %8. %vi and %dropped are both inputs left out of
  // it, and they differ in that %vi is a built-in while %dropped has a user location. %30 is a
  // Private float that carries the debug name of the built-in.
  std::string Text = stageModule(
      "", "Vertex", "%7 %8", "",
      "OpName %20 \"g\"\nOpName %21 \"g\"\nOpName %30 \"gl_VertexIndex\"\n",
      "OpDecorate %7 Location 2\nOpDecorate %vi BuiltIn VertexIndex\n"
      "OpDecorate %dropped Location 5\nOpDecorate %8 Location 3\n",
      std::string(Floats) + R"(
%po = OpTypePointer Output %v4
%pi = OpTypePointer Input %v4
%pii = OpTypePointer Input %int
%pp = OpTypePointer Private %float
%pf = OpTypePointer Function %float
%c15 = OpConstant %float 1.5
%c25 = OpConstant %float 2.5
%7 = OpVariable %po Output
%8 = OpVariable %po Output
%30 = OpVariable %pp Private
%vi = OpVariable %pii Input
%dropped = OpVariable %pi Input
%20 = OpVariable %pp Private %c15
%21 = OpVariable %pp Private
)",
      R"(
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%local = OpVariable %pf Function %c25
OpReturn
OpFunctionEnd
)");
  std::vector<uint32_t> W = assemble(Text);
  // The fixture has to be valid SPIR-V first, so that what the parse does with it says something
  // about the parse and not about a malformed module.
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // An unnamed variable with a location; a built-in the stage keeps
  // without an interface entry; an input missing from it is dropped.
  EXPECT_TRUE(O.hasSymbol("$v7_loc2"));
  // %8 has no debug name either, so its symbol name is made of its id and its location, like that
  // of %7.
  EXPECT_TRUE(O.hasSymbol("$v8_loc3"));
  EXPECT_TRUE(O.hasSymbol("gl_VertexIndex"));
  // Every symbol is searched, not just one expected name, because a kept %dropped would have its
  // location in its name whatever id the assembler gave it.
  for (const SymbolView &S : O.symbols)
    EXPECT_EQ(S.name.find("_loc5"), std::string::npos) << S.name;
  // Two variables of one debug name keep two globals.
  EXPECT_TRUE(O.hasSymbol("g"));
  // %20 is declared first and keeps "g". %21 asks for the same name and falls back to one made
  // from its id.
  EXPECT_TRUE(O.hasSymbol("$v21"));
  EXPECT_NE(O.ir.find("@g = "), std::string::npos) << O.ir;
  EXPECT_NE(O.ir.find("@\"$v21\" = "), std::string::npos) << O.ir;
  // A variable named as a later built-in leaves the name to the built-in.
  EXPECT_TRUE(O.hasSymbol("$v30"));
  // Cuts out the one line that defines the global. The built-in is an integer and %30 is a float,
  // so "float" on this line would mean that the Private variable had taken the name.
  size_t At = O.ir.find("@gl_VertexIndex = ");
  ASSERT_NE(At, std::string::npos) << O.ir;
  std::string BLine = O.ir.substr(At);
  BLine = BLine.substr(0, BLine.find('\n'));
  EXPECT_EQ(BLine.find("float"), std::string::npos) << BLine;
  // The constant initializer is the global's; the function variable
  // stores its constant where it is declared.
  std::string GLine = O.ir.substr(O.ir.find("@g = "));
  // The pattern "@g = " includes the blank and the equals sign, so it can't match the start of a
  // longer name such as @gl_VertexIndex.
  GLine = GLine.substr(0, GLine.find('\n'));
  EXPECT_NE(GLine.find("1.5"), std::string::npos) << GLine;
  // LLVM prints this constant in exponent form, so 2.5 from the source is searched for as
  // 2.500000e+00.
  EXPECT_NE(O.ir.find("store float 2.500000e+00"), std::string::npos) << O.ir;
}

TEST_F(SpirvVariables, PerVertexArraysAndGeometryPrimitiveId) {
  // Both members of the block are built-ins, and the array has three elements to match the
  // Triangles input mode. %prim is declared but is not listed in the interface given to
  // stageModule below, and it is still expected to have a symbol.
  const char *Geometry = R"(
%arr3 = OpTypeArray %v4 %u3
%pv = OpTypeStruct %v4 %float
%pvs = OpTypeArray %pv %u3
%ppv = OpTypePointer Input %pvs
%pii = OpTypePointer Input %int
%in = OpVariable %ppv Input
%prim = OpVariable %pii Input
)";
  std::string Text = stageModule(
      "OpCapability Geometry\n", "Geometry", "%in",
      "OpExecutionMode %main Triangles\nOpExecutionMode %main OutputPoints\n"
      "OpExecutionMode %main OutputVertices 1\n",
      "",
      "OpMemberDecorate %pv 0 BuiltIn Position\n"
      "OpMemberDecorate %pv 1 BuiltIn PointSize\nOpDecorate %pv Block\n"
      "OpDecorate %prim BuiltIn PrimitiveId\n",
      std::string(Floats) + "%u3 = OpConstant %uint 3\n" + Geometry);
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  // Stage 3 goes with the Geometry execution model, as stage 1 does with TessellationControl
  // further down.
  Outcome O = parse(W, 3);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // The per-vertex array takes the plain road whole.
  EXPECT_EQ(O.symbol("gl_in").storageClass, 4u);
  // A separate gl_Position symbol would mean that the block had been split into its members.
  EXPECT_FALSE(O.hasSymbol("gl_Position"));
  // The geometry stage's primitive id: slot 2 unscaled, bit 20.
  const SymbolView &P = O.symbol("gl_PrimitiveIDIn");
  EXPECT_EQ(P.slot(), 2u);
  EXPECT_TRUE(P.addressWord & (1u << 20));

  // A tessellation control output block array stays whole too.
  std::string Tesc = stageModule(
      "OpCapability Tessellation\n", "TessellationControl", "%outs",
      "OpExecutionMode %main OutputVertices 3\n", "OpName %outs \"outs\"\n",
      "OpDecorate %blk Block\nOpDecorate %outs Location 0\n",
      std::string(Floats) + R"(
%u3 = OpConstant %uint 3
%blk = OpTypeStruct %v4
%blks = OpTypeArray %blk %u3
%pb = OpTypePointer Output %blks
%outs = OpVariable %pb Output
)");
  Outcome T = parse(assemble(Tesc), 1);
  ASSERT_EQ(T.code, 0u) << T.log;
  // A split block would have symbols named after its members, in the form "outs.f0" for member 0.
  // The whole array under the variable's own name, with no such symbol, shows that it was not
  // split.
  EXPECT_TRUE(T.hasSymbol("outs"));
  EXPECT_FALSE(T.hasSymbol("outs.f0"));
}

TEST_F(SpirvVariables, RefusedByName) {
  // One module for each refusal: what labels a failure, stage is the number passed to parse and
  // must fit the module's execution model, and line is the message expected in the log through
  // errorLine.
  struct Case {
    const char *what;
    unsigned stage;
    std::string text;
    const char *line;
  } Cases[] = {
      {"storage class without a road", 4,
       fragment("", std::string(Floats) + "%pw = OpTypePointer Image %float\n"
                                          "%w = OpVariable %pw Image\n" +
                        EmptyMain),
       "Storage class Image not supported"},
      {"BuiltIn on a Private variable", 4,
       fragment("OpDecorate %p BuiltIn FragDepth\n",
                std::string(Floats) + "%pp = OpTypePointer Private %float\n"
                                      "%p = OpVariable %pp Private\n" +
                    EmptyMain),
       "a BuiltIn on a Private variable is not supported"},
      {"tessellation levels below two", 1,
       stageModule("OpCapability Tessellation\n", "TessellationControl", "%t",
                   "OpExecutionMode %main OutputVertices 3\n", "",
                   "OpDecorate %t BuiltIn TessLevelOuter\nOpDecorate %t Patch\n",
                   std::string(Floats) + "%u1 = OpConstant %uint 1\n"
                                         "%a1 = OpTypeArray %float %u1\n"
                                         "%pa = OpTypePointer Output %a1\n"
                                         "%t = OpVariable %pa Output\n"),
       "a tessellation level array of fewer than two elements"},
      {"vertex input block", 0,
       stageModule("", "Vertex", "%b", "", "OpName %b \"vIn\"\n",
                   "OpDecorate %s Block\nOpDecorate %b Location 0\n",
                   std::string(Floats) + "%s = OpTypeStruct %v4\n"
                                         "%ps = OpTypePointer Input %s\n"
                                         "%b = OpVariable %ps Input\n"),
       "Interface block member vIn.f0 not supported"},
  };
  for (const Case &C : Cases) {
    // The modules are assembled and parsed without the validModule check that accepted fixtures go
    // through, so each refusal here is the parse's own.
    Outcome O = parse(assemble(C.text), C.stage);
    EXPECT_NE(O.code, 0u) << C.what;
    EXPECT_NE(O.log.find(errorLine(C.line)), std::string::npos)
        << C.what << ": " << O.log;
  }
  // Sampled images are told from storage images by the image's Sampled 1.
  for (const char *Sampled : {"0", "2"}) {
    // The operand after "2D 0 0 0" is Sampled. In SPIR-V, 0 leaves the use open until run time and
    // 2 marks a storage image; with either one, wrapping the image in OpTypeSampledImage is
    // refused.
    Outcome O = parse(
        assemble(fragment("", std::string(Floats) +
                                  "%img = OpTypeImage %float 2D 0 0 0 " +
                                  Sampled + " Rgba8\n"
                                  "%si = OpTypeSampledImage %img\n" +
                                  EmptyMain)),
        4);
    // This refusal is checked for the exact code 2, where the table above accepts any code but 0.
    EXPECT_EQ(O.code, 2u);
    // The message repeats the Sampled value and goes on with a word position. The search stops
    // before that position, so the test doesn't depend on the layout of the module.
    EXPECT_NE(O.log.find("a sampled image of an image with Sampled " +
                         std::string(Sampled) +
                         " is not supported (OpTypeSampledImage at word"),
              std::string::npos)
        << O.log;
  }
  // A per-vertex block whose second member is no built-in is flattened,
  // with the message.
  std::string Mixed = stageModule(
      "OpCapability Geometry\n", "Geometry", "%in",
      "OpExecutionMode %main Triangles\nOpExecutionMode %main OutputPoints\n"
      "OpExecutionMode %main OutputVertices 1\n",
      "", "OpMemberDecorate %pv 0 BuiltIn Position\nOpDecorate %pv Block\n"
          "OpMemberDecorate %pv 1 Location 0\n",
      std::string(Floats) + "%u3 = OpConstant %uint 3\n"
                            "%pv = OpTypeStruct %v4 %v4\n"
                            "%pvs = OpTypeArray %pv %u3\n"
                            "%ppv = OpTypePointer Input %pvs\n"
                            "%in = OpVariable %ppv Input\n");
  // Compare the gl_in fixture, whose members are all built-ins and which stays whole. One member
  // with a Location is enough to change that. Only the message is checked here, and the return
  // code is left open.
  Outcome M = parse(assemble(Mixed), 3);
  EXPECT_NE(M.log.find(errorLine("Struct/IO of this type is not supported.")),
            std::string::npos)
      << M.log;
}

// ---- Stage inputs and outputs ----

using SpirvStageIO = SpirvFixture;

TEST_F(SpirvStageIO, OutputSlotsAndInvariantPlainPosition) {
  // %a is an array of two vectors, so it takes locations 0 and 1, and %b starts at location 2.
  // %pos has no location and stands between %b and %c in the declarations, so a built-in that used
  // up a slot would show in the slot of %c.
  std::string Text = stageModule(
      "", "Vertex", "%a %b %pos %c", "",
      "OpName %a \"a\"\nOpName %b \"b\"\nOpName %c \"c\"\n",
      "OpDecorate %a Location 0\nOpDecorate %b Location 2\n"
      "OpDecorate %c Location 3\nOpDecorate %pos BuiltIn Position\n"
      "OpDecorate %pos Invariant\n",
      std::string(Floats) + R"(
%u2 = OpConstant %uint 2
%a2 = OpTypeArray %v4 %u2
%pa = OpTypePointer Output %a2
%po = OpTypePointer Output %v4
%a = OpVariable %pa Output
%b = OpVariable %po Output
%pos = OpVariable %po Output
%c = OpVariable %po Output
)");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // Slots in component units: two slots, one, then gl_Position at the
  // counter without advancing it.
  EXPECT_EQ(O.symbol("a").slot(), 0u);
  // Each location is four components wide. %a fills components 0 to 7, so %b starts at 8 and ends
  // at 11. gl_Position then reports 12, and %c, at location 3, reports 12 too.
  EXPECT_EQ(O.symbol("b").slot(), 8u);
  const SymbolView &P = O.symbol("gl_Position");
  EXPECT_EQ(P.slot(), 12u);
  EXPECT_EQ(P.kind, 9u);
  // The position is a lone variable in this module, yet its second name places it in gl_PerVertex,
  // the block that holds it in GLSL.
  EXPECT_EQ(P.name2, "gl_PerVertex.gl_Position");
  EXPECT_EQ(O.symbol("c").slot(), 12u);
  // A plain gl_Position keeps its Invariant like a block member does.
  EXPECT_TRUE(P.flags & Symbol::FlagInvariant);
  // The decoration is expected twice: as a flag on the symbol and as metadata in the module.
  EXPECT_NE(O.ir.find("!vgpu.invariant.position"), std::string::npos);
}

TEST_F(SpirvStageIO, InterpolationModesOfFragmentInputs) {
  // Flat wins over Centroid, so "Flat Centroid" stays at mode 1, and Centroid wins over Sample, so
  // "Centroid Sample" equals plain Centroid at 3. NoPerspective selects a separate mode for each
  // sampling place: 2 becomes 4, 3 becomes 5 and 6 becomes 7.
  struct Case {
    const char *decorations;
    uint32_t mode;
    bool noPerspective;
  } Cases[] = {{"", 2, false},
               {"Flat", 1, false},
               {"Flat Centroid", 1, false},
               {"Centroid", 3, false},
               {"NoPerspective", 4, true},
               {"NoPerspective Centroid", 5, true},
               {"Sample", 6, false},
               {"NoPerspective Sample", 7, true},
               {"Centroid Sample", 3, false}};
  for (const Case &C : Cases) {
    std::string Decorations = "OpDecorate %in Location 1\n";
    std::string D = C.decorations;
    // Each word of the row becomes a decoration of its own: "NoPerspective Sample" appends two
    // OpDecorate lines. The empty string skips the loop, and the input is left with its Location
    // only.
    for (size_t P = 0; P < D.size();) {
      size_t E = D.find(' ', P);
      if (E == std::string::npos)
        E = D.size();
      Decorations += "OpDecorate %in " + D.substr(P, E - P) + "\n";
      P = E + 1;
    }
    // The Sample decoration depends on the SampleRateShading capability. It is declared for every
    // row, so that the decorations remain the only difference between the modules.
    std::string Text = "OpCapability SampleRateShading\n" + std::string(Header) +
                       "OpEntryPoint Fragment %main \"main\" %in\n"
                       "OpExecutionMode %main OriginUpperLeft\n"
                       "OpName %in \"in\"\n" + Decorations +
                       "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                       Floats + "%pi = OpTypePointer Input %v4\n"
                                "%in = OpVariable %pi Input\n" +
                       EmptyMain;
    Outcome O = parse(assemble(Text), 4);
    ASSERT_EQ(O.code, 0u) << C.decorations << ": " << O.log;
    const SymbolView &S = O.symbol("in");
    EXPECT_EQ(S.interpolationMode(), C.mode) << C.decorations;
    // The flag follows NoPerspective alone: rows that have it set the bit whether the input is
    // also Centroid or Sample, and the other rows leave it clear.
    EXPECT_EQ(bool(S.flags & 4), C.noPerspective) << C.decorations;
    EXPECT_EQ(S.location, 1u);
  }
}

TEST_F(SpirvStageIO, ViewIndexUnsignedOutputsAndCapture) {
  // Two variables, %30 and %31, carry the same ViewIndex built-in. Of the outputs, only %x has the
  // capture decorations, with buffer 0, stride 16 and offset 8, and %y is the control.
  std::string Text = "OpCapability MultiView\nOpCapability TransformFeedback\n" +
                     std::string(Header) +
                     "OpEntryPoint Vertex %main \"main\" %30 %31 %x %y\n"
                     "OpExecutionMode %main Xfb\n"
                     "OpName %x \"x\"\nOpName %y \"y\"\n"
                     "OpDecorate %30 BuiltIn ViewIndex\n"
                     "OpDecorate %31 BuiltIn ViewIndex\n"
                     "OpDecorate %x Location 0\nOpDecorate %x XfbBuffer 0\n"
                     "OpDecorate %x XfbStride 16\nOpDecorate %x Offset 8\n"
                     "OpDecorate %y Location 1\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%piu = OpTypePointer Input %uint
%po = OpTypePointer Output %v4
%30 = OpVariable %piu Input
%31 = OpVariable %piu Input
%x = OpVariable %po Output
%y = OpVariable %po Output
)" + EmptyMain;
  // The MultiView capability comes from this extension, so the module has to declare it to pass
  // the validity check below.
  Text = withExtension(Text, "SPV_KHR_multiview");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  std::map<std::string, std::vector<uint64_t>> Records;
  bool SameView = false;
  // The capture records and the symbol table are reached through the compiler, so they are read
  // inside the hook. symbols[30] is tested for null first, because two missing symbols would also
  // compare equal.
  inspect = [&](vglc::VGLCompiler &C) {
    SPVCodegen &G = *C.getCodegen();
    Records = captureRecords(C);
    SameView = G.symbols[30] && G.symbols[30] == G.symbols[31];
  };
  Outcome O = parse(W, 0);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  EXPECT_TRUE(SameView);
  // One record in all: %y is an output of the same stage, but it has no capture decorations and
  // must not appear.
  ASSERT_EQ(Records.size(), 1u);
  // The 8 and the 16 are the Offset and the XfbStride that decorate %x.
  EXPECT_EQ(Records["x"], (std::vector<uint64_t>{0, 8, 16, 0, 0}));
  EXPECT_TRUE(O.symbol("x").flags & (1u << 15));
  EXPECT_FALSE(O.symbol("y").flags & (1u << 15));

  // Without the Xfb mode an Offset captures nothing.
  std::string NoXfb = Text;
  // 26 is the length of the erased line with its line break, so it has to change together with
  // that text. The hook set above is still installed and refills Records and SameView, which are
  // not read again.
  NoXfb.erase(NoXfb.find("OpExecutionMode %main Xfb\n"), 26);
  Outcome N = parse(assemble(NoXfb), 0);
  ASSERT_EQ(N.code, 0u) << N.log;
  EXPECT_EQ(N.ir.find("tarn.transform.feedback"), std::string::npos);

  // Unsigned fragment outputs are listed, signed ones are not.
  std::string Frag = fragment(
      "OpDecorate %u Location 0\nOpDecorate %s Location 1\n",
      std::string(Floats) + R"(
%uv4 = OpTypeVector %uint 4
%iv4 = OpTypeVector %int 4
%pu = OpTypePointer Output %uv4
%ps = OpTypePointer Output %iv4
%u = OpVariable %pu Output
%s = OpVariable %ps Output
)" + EmptyMain);
  // The fixture's entry point line ends right after the quoted name, so the two outputs are added
  // to its interface there. 7 is the length of the quoted name plus the line break.
  Frag.replace(Frag.find("\"main\"\n"), 7, "\"main\" %u %s\n");
  std::vector<std::string> Unsigned;
  // Replaces the earlier hook, so this parse fills only the list of unsigned outputs.
  inspect = [&](vglc::VGLCompiler &C) {
    Unsigned = globalsOf(C, "vgpu.symbols.unsigned");
  };
  Outcome F = parse(assemble(Frag), 4);
  ASSERT_EQ(F.code, 0u) << F.log;
  ASSERT_EQ(Unsigned.size(), 1u);
  // %u has no debug name and its id is chosen by the assembler, so the full name can't be written
  // down. The start "$v" and the "_loc0" part are enough to tell it from the signed output at
  // location 1.
  EXPECT_EQ(Unsigned[0].rfind("$v", 0), 0u);
  EXPECT_NE(Unsigned[0].find("_loc0"), std::string::npos);
}

TEST_F(SpirvStageIO, FragmentBuiltInsAndPatchingOptions) {
  // One module, parsed four times below with different options. Since the words stay the same,
  // each difference between the results comes from the option bits.
  std::string Text = std::string(Header) +
                     "OpEntryPoint Fragment %main \"main\" %ff %fc %sm\n"
                     "OpExecutionMode %main OriginUpperLeft\n"
                     "OpDecorate %ff BuiltIn FrontFacing\nOpDecorate %ff Flat\n"
                     "OpDecorate %fc BuiltIn FragCoord\n"
                     "OpDecorate %sm BuiltIn SampleMask\nOpDecorate %sm Flat\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%bool = OpTypeBool
%u1 = OpConstant %uint 1
%ia1 = OpTypeArray %int %u1
%pb = OpTypePointer Input %bool
%pv = OpTypePointer Input %v4
%pm = OpTypePointer Input %ia1
%ff = OpVariable %pb Input
%fc = OpVariable %pv Input
%sm = OpVariable %pm Input
)" + EmptyMain;
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // The 16-bit face input read as a 32-bit boolean.
  EXPECT_NE(O.ir.find("icmp sge i16"), std::string::npos) << O.ir;
  // The baseline without options: gl_FragCoord has mode 4 and there is no sample index. The sample
  // shading parse below is read against these two checks.
  EXPECT_EQ(O.symbol("gl_FragCoord").interpolationMode(), 4u);
  EXPECT_FALSE(O.hasSymbol("gl_SampleID"));

  // Sample shading: the sample index exists and gl_FragCoord is read per
  // sample.
  Prepare = [](VGLC_SRCSHADER &R) {
    R.options.allVGLCOptions[1] |= 1u << 5;
  };
  Outcome S = parse(W, 4);
  ASSERT_EQ(S.code, 0u) << S.log;
  EXPECT_TRUE(S.hasSymbol("gl_SampleID"));
  // 7 is the mode that the table in InterpolationModesOfFragmentInputs has for NoPerspective with
  // Sample, where the baseline has the 4 of NoPerspective alone.
  EXPECT_EQ((S.symbol("gl_FragCoord").addressWord >> 21) & 0xF, 7u);

  // Pre-rotation patches gl_FragCoord in the entry block.
  Prepare = [](VGLC_SRCSHADER &R) {
    R.options.allVGLCOptions[2] |= 1u << 18;
  };
  Outcome P = parse(W, 4);
  ASSERT_EQ(P.code, 0u) << P.log;
  EXPECT_TRUE(P.verified);
  EXPECT_NE(P.ir.find("$FragCoordRotMat2"), std::string::npos);
  // Checks the first parse, made without the option, so the rotation matrix is shown to come from
  // the option and not from the use of gl_FragCoord.
  EXPECT_EQ(O.ir.find("$FragCoordRotMat2"), std::string::npos);

  // Pre-rotation and foveation together are refused.
  Prepare = [](VGLC_SRCSHADER &R) {
    // Bit 18 alone was accepted just above, so the refusal is due to adding bit 10.
    R.options.allVGLCOptions[2] |= (1u << 18) | (1u << 10);
  };
  Outcome B = parse(W, 4);
  EXPECT_NE(B.code, 0u);
  EXPECT_NE(B.log.find(errorLine("gl_FragCoord with both pre-rotation and "
                                 "foveation patching is not supported")),
            std::string::npos)
      << B.log;
}

// gl_FrontFacing arrives as a 16-bit word, at least 0 for a front face: the
// prologue fills the face global at 16 bits, and what the shader reads is
// the sign test of that global, made after the prologue's store.
TEST_F(SpirvStageIO, FrontFacingIsTheSignOfTheFaceWord) {
  keepModule = true;
  // The shader loads the face flag and writes 1 or -1 from it, so the flag is really read and the
  // load of the global has a user to inspect.
  std::string Text = std::string(Header) +
                     "OpEntryPoint Fragment %main \"main\" %ff %o\n"
                     "OpExecutionMode %main OriginUpperLeft\n"
                     "OpDecorate %ff BuiltIn FrontFacing\nOpDecorate %ff Flat\n"
                     "OpDecorate %o Location 0\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%bool = OpTypeBool
%pb = OpTypePointer Input %bool
%pf = OpTypePointer Output %float
%ff = OpVariable %pb Input
%o = OpVariable %pf Output
%one = OpConstant %float 1
%mone = OpConstant %float -1
%main = OpFunction %void None %fnvoid
%e = OpLabel
%f = OpLoad %bool %ff
%s = OpSelect %float %f %one %mone
OpStore %o %s
OpReturn
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  // The second argument also lets the lookup find a global with internal linkage; without it such
  // a global would come back as null.
  GlobalVariable *Face = O.module->getGlobalVariable("gl_FrontFacing", true);
  ASSERT_TRUE(Face);
  const StoreInst *Fill = nullptr;
  const ICmpInst *Test = nullptr;
  // The block is walked in execution order. Fill is therefore set at a load only if the store
  // stands before it, and that is what the check inside the loop relies on.
  for (const Instruction &I : O.module->getFunction("main")->getEntryBlock()) {
    if (const auto *S = dyn_cast<StoreInst>(&I);
        S && S->getPointerOperand() == Face)
      Fill = S;
    const auto *L = dyn_cast<LoadInst>(&I);
    if (!L || L->getPointerOperand() != Face)
      continue;
    EXPECT_TRUE(Fill) << "the face global is read before the prologue fills it"
                      << O.ir;
    // With a single use, the first user is the only one, so no other instruction can read the raw
    // 16-bit word past the comparison.
    ASSERT_TRUE(L->hasOneUse()) << O.ir;
    // Becomes null if the user is not an integer comparison, which the assertion on Test after the
    // loop then reports.
    Test = dyn_cast<ICmpInst>(*L->user_begin());
  }
  ASSERT_TRUE(Fill) << O.ir;
  EXPECT_TRUE(Fill->getValueOperand()->getType()->isIntegerTy(16)) << O.ir;
  ASSERT_TRUE(Test) << O.ir;
  // The comparison has to be signed. The word 0 passes as a front face, while 0xFFFF is -1 and
  // fails; an unsigned test against 0 would hold for every word.
  EXPECT_EQ(Test->getPredicate(), CmpInst::ICMP_SGE) << O.ir;
  const auto *Zero = dyn_cast<ConstantInt>(Test->getOperand(1));
  EXPECT_TRUE(Zero && Zero->isZero()) << O.ir;
}

// An output written before an early return of main leaves on that path
// too: the stage epilogue stores it in the return block, where every return
// meets, not in the last block of the body.
TEST_F(SpirvStageIO, OutputsLeaveOnEveryReturnPath) {
  keepModule = true;
  // main has two returns. For a negative %c it stores 1 and leaves from %a; otherwise it branches
  // to %m, stores 2 and leaves there. An epilogue placed only in %m would lose the 1.
  std::string Text = std::string(Header) +
                     "OpEntryPoint Fragment %main \"main\" %c %o\n"
                     "OpExecutionMode %main OriginUpperLeft\n"
                     "OpName %o \"o\"\n"
                     "OpDecorate %c Location 0\nOpDecorate %o Location 0\n"
                     "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
                     Floats + R"(
%bool = OpTypeBool
%pi = OpTypePointer Input %float
%po = OpTypePointer Output %float
%c = OpVariable %pi Input
%o = OpVariable %po Output
%zero = OpConstant %float 0
%one = OpConstant %float 1
%two = OpConstant %float 2
%main = OpFunction %void None %fnvoid
%e = OpLabel
%x = OpLoad %float %c
%t = OpFOrdLessThan %bool %x %zero
OpSelectionMerge %m None
OpBranchConditional %t %a %m
%a = OpLabel
OpStore %o %one
OpReturn
%m = OpLabel
OpStore %o %two
OpReturn
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W, 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  GlobalVariable *Out = O.module->getGlobalVariable("o", true);
  ASSERT_TRUE(Out) << O.ir;
  // The copies of the output to the interface: stores of a load of @o.
  unsigned Copies = 0;
  // Goes through every block, because the copy could have been placed on either path or in the
  // common return block.
  for (const BasicBlock &B : *O.module->getFunction("main"))
    for (const Instruction &I : B) {
      const auto *S = dyn_cast<StoreInst>(&I);
      const auto *L = S ? dyn_cast<LoadInst>(S->getValueOperand()) : nullptr;
      // The shader's own stores to the output store constants, so they have no load as their value
      // and are skipped. What remains are stores whose value was just read from the output global.
      if (!L || L->getPointerOperand() != Out)
        continue;
      ++Copies;
      EXPECT_TRUE(isa<ReturnInst>(B.getTerminator()))
          << "the output leaves in a block that not every return passes\n"
          << O.ir;
    }
  // Exactly one copy, in a block that ends with the return: both paths have to meet there. None
  // would mean that the output never leaves, and two would mean a copy made separately on
  // different paths.
  EXPECT_EQ(Copies, 1u) << O.ir;
}

// ---- Uniforms and resources ----

using SpirvUniforms = SpirvFixture;

TEST_F(SpirvUniforms, DefaultBlockMembersAndResourceSlots) {
  // %a, %b and %c are plain values in UniformConstant without a binding and end up in the default
  // block. The others are opaque resources or the counter, each with a Binding. %tex is an array
  // of four, and %raw has no format and is marked NonReadable.
  std::string Text = fragment(
      "OpName %a \"a\"\nOpName %b \"b\"\nOpName %c \"c\"\n"
      "OpName %tex \"tex\"\nOpName %tex2 \"tex2\"\nOpName %smp \"smp\"\n"
      "OpName %img \"img\"\nOpName %raw \"raw\"\nOpName %ac \"ac\"\n"
      "OpDecorate %tex Binding 1\nOpDecorate %tex DescriptorSet 0\n"
      "OpDecorate %tex2 Binding 5\nOpDecorate %tex2 DescriptorSet 0\n"
      "OpDecorate %smp Binding 6\nOpDecorate %smp DescriptorSet 0\n"
      "OpDecorate %img Binding 0\nOpDecorate %img DescriptorSet 0\n"
      "OpDecorate %raw Binding 1\nOpDecorate %raw DescriptorSet 0\n"
      "OpDecorate %raw NonReadable\n"
      "OpDecorate %ac Binding 1\nOpDecorate %ac Offset 8\n",
      std::string(Floats) + R"(
%m2c = OpTypeVector %float 2
%m2 = OpTypeMatrix %m2c 2
%pcf = OpTypePointer UniformConstant %float
%pcv = OpTypePointer UniformConstant %v4
%pcm = OpTypePointer UniformConstant %m2
%a = OpVariable %pcf UniformConstant
%b = OpVariable %pcv UniformConstant
%c = OpVariable %pcm UniformConstant
%i2d = OpTypeImage %float 2D 0 0 0 1 Unknown
%si = OpTypeSampledImage %i2d
%u4 = OpConstant %uint 4
%sa = OpTypeArray %si %u4
%psa = OpTypePointer UniformConstant %sa
%psi = OpTypePointer UniformConstant %si
%tex = OpVariable %psa UniformConstant
%tex2 = OpVariable %psi UniformConstant
%sampler = OpTypeSampler
%ps = OpTypePointer UniformConstant %sampler
%smp = OpVariable %ps UniformConstant
%st = OpTypeImage %float 2D 0 0 0 2 Rgba16f
%pst = OpTypePointer UniformConstant %st
%img = OpVariable %pst UniformConstant
%stu = OpTypeImage %float 2D 0 0 0 2 Unknown
%pstu = OpTypePointer UniformConstant %stu
%raw = OpVariable %pstu UniformConstant
%pac = OpTypePointer AtomicCounter %uint
%ac = OpVariable %pac AtomicCounter
)" + EmptyMain);
  // The counter's storage class needs the first capability, and writing to %raw, whose format is
  // Unknown, the second. Both go in front of the text, where SPIR-V wants them.
  Text = "OpCapability AtomicStorage\nOpCapability StorageImageWriteWithoutFormat\n" +
         Text;
  Outcome O = parse(assemble(Text), 4);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified);
  // Plain uniforms: members 0, 1, 2 of the one default block.
  const SymbolView &A = O.symbol("a"), &B = O.symbol("b"), &C = O.symbol("c");
  // The upper half of memberWord is the member's index in the block, and it follows the order of
  // declaration.
  EXPECT_EQ(A.memberWord >> 16, 0u);
  EXPECT_EQ(B.memberWord >> 16, 1u);
  EXPECT_EQ(C.memberWord >> 16, 2u);
  // Checked before the comparisons, since three null pointers would also be equal to one another.
  ASSERT_TRUE(A.declaring);
  EXPECT_EQ(A.declaring, B.declaring);
  EXPECT_EQ(A.declaring, C.declaring);
  EXPECT_EQ(O.symbol("$DefaultUBO").self, A.declaring);
  EXPECT_EQ(A.storageClass, 1u);
  // Sampler slots 0 to 3, then 4; a separate sampler is storage 27.
  EXPECT_EQ(O.symbol("tex").slot(), 0u);
  // Slots count samplers and not bindings: the array at binding 1 takes slots 0 to 3, so the next
  // sampler has slot 4 although its binding is 5. A slot copied from the decoration would be 5.
  EXPECT_EQ(O.symbol("tex2").slot(), 4u);
  EXPECT_EQ(O.symbol("tex").storageClass, 14u);
  EXPECT_EQ(O.symbol("tex").binding, 1);
  EXPECT_EQ(O.symbol("tex2").binding, 5);
  EXPECT_EQ(O.symbol("smp").storageClass, 27u);
  // Storage images: the layout format, storage 15, the image flag.
  EXPECT_EQ(O.symbol("img").imageFormat, 2u);
  // The Unknown format gives 0, while the Rgba16f of %img gives 2.
  EXPECT_EQ(O.symbol("raw").imageFormat, 0u);
  EXPECT_EQ(O.symbol("img").storageClass, 15u);
  EXPECT_TRUE(O.symbol("img").flags & (1u << 19));
  // Bits 8 and 9 are the read-only and write-only flags that ImageAccessQualifiers checks. %img
  // has no qualifier, so both have to be clear.
  EXPECT_FALSE(O.symbol("img").flags & (3u << 8));
  // The atomic counter's binding and byte offset.
  EXPECT_EQ(O.symbol("ac").binding, 1);
  EXPECT_EQ(O.symbol("ac").atomicOffset, 8);
  EXPECT_EQ(O.symbol("ac").storageClass, 11u);
  // The request exports the symbols of every kind.
  InterfaceOutcome R = compileModule(Client, Ctx, assemble(Text), 4);
  EXPECT_EQ(R.code, 0u) << R.log;
  EXPECT_TRUE(R.verified);
}

TEST_F(SpirvUniforms, ImageAccessQualifiers) {
  // The access qualifier of the image type sets the read-only or the
  // write-only flag (the validator takes it only from kernels).
  struct Case {
    // The qualifier is appended directly to the format name, so each non-empty value starts with a
    // blank of its own.
    const char *access;
    uint32_t flags;
  } Cases[] = {{"", 0}, {" ReadOnly", 1u << 8}, {" WriteOnly", 1u << 9}};
  for (const Case &C : Cases) {
    std::string Text = fragment(
        "OpName %img \"img\"\nOpDecorate %img Binding 0\n"
        "OpDecorate %img DescriptorSet 0\n",
        std::string(Floats) + "%st = OpTypeImage %float 2D 0 0 0 2 Rgba8" +
            C.access + "\n%pst = OpTypePointer UniformConstant %st\n"
                       "%img = OpVariable %pst UniformConstant\n" +
            EmptyMain);
    Outcome O = parse(assemble(Text), 4);
    ASSERT_EQ(O.code, 0u) << C.access << ": " << O.log;
    // Masking both bits makes the check work in both directions: the expected flag has to be set
    // and the opposite one clear, and the row without a qualifier allows neither.
    EXPECT_EQ(O.symbol("img").flags & (3u << 8), C.flags) << C.access;
    // The Rgba8 format gives 4 in every row, so the qualifier that follows it must not disturb how
    // the format is read.
    EXPECT_EQ(O.symbol("img").imageFormat, 4u);
  }
}
