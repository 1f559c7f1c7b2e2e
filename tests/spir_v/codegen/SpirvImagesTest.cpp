//===- SpirvImagesTest.cpp - Image and sampler instructions ----------------===//
//
// Storage-image reads and writes on module variables, read back from the
// printed module before any optimisation; refusals of the image operands
// that have no translation.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/Symbol.h"
#include "spir_v/codegen/SPVCodegen.h"

#include "ScopedTempDir.h"
#include "SpirvConformanceModules.h"
#include "SpirvTestSupport.h"

#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace vglc_spirv_test;

namespace {

// The pattern is an ECMAScript regex searched for anywhere in IR, so literal dots, dollar signs
// and parentheses in it must be escaped. Patterns that span operands use [^\n]* to stay within one
// printed instruction.
bool contains(const std::string &IR, const std::string &Pattern) {
  return std::regex_search(IR, std::regex(Pattern));
}

// M after LLVM's instcombine, printed.
std::string folded(Module &M) {
  // The pass rewrites M in place, so the module differs afterwards from any text printed earlier.
  // A caller needs a module that is still alive, which is why the test below sets keepModule
  // before it parses.
  FunctionPassManager FPM;
  FPM.addPass(InstCombinePass());
  runFunctionPasses(M, std::move(FPM));
  std::string Text;
  raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return Text;
}

// Declarations shared by the tests that build on withMain or this block. %void and %fnvoid are
// used but not declared here: the compute or fragment wrapper has to supply them. The operand
// before the format tells the two kinds of image apart: 2 is a storage image, read and written
// without a sampler (%img, %img3), and 1 is an image used with a sampler (%tex). Constants are
// small and distinct so that a swapped component shows in the expected text.
const char *const ImageTypes = R"(
%float = OpTypeFloat 32
%int = OpTypeInt 32 1
%v4 = OpTypeVector %float 4
%v3 = OpTypeVector %float 3
%v2 = OpTypeVector %float 2
%v2i = OpTypeVector %int 2
%v3i = OpTypeVector %int 3
%img = OpTypeImage %float 2D 0 0 0 2 Rgba32f
%img3 = OpTypeImage %float 3D 0 0 0 2 Rgba32f
%tex = OpTypeImage %float 2D 0 0 0 1 Unknown
%stex = OpTypeSampledImage %tex
%ptr = OpTypePointer UniformConstant %img
%ptr3 = OpTypePointer UniformConstant %img3
%ptrt = OpTypePointer UniformConstant %stex
%var = OpVariable %ptr UniformConstant
%var3 = OpVariable %ptr3 UniformConstant
%vart = OpVariable %ptrt UniformConstant
%f0 = OpConstant %float 0
%f1 = OpConstant %float 1
%f2 = OpConstant %float 2
%f3 = OpConstant %float 3
%i0 = OpConstant %int 0
%i1 = OpConstant %int 1
%i2 = OpConstant %int 2
%i3 = OpConstant %int 3
%i5 = OpConstant %int 5
%i6 = OpConstant %int 6
%i7 = OpConstant %int 7
%t3 = OpConstantComposite %v3 %f1 %f2 %f3
%c = OpConstantComposite %v2i %i5 %i6
%o = OpConstantComposite %v2i %i1 %i2
%c3 = OpConstantComposite %v3i %i5 %i6 %i7
%o3 = OpConstantComposite %v3i %i1 %i2 %i3
%uv = OpConstantComposite %v2 %f1 %f2
)";

// Decorations have to come before the types in a SPIR-V module, so they are kept apart from
// ImageTypes and passed to the wrapper separately. The text ends in a newline, which lets a test
// append further decorations directly.
const char *const Bindings = R"(OpDecorate %var DescriptorSet 0
OpDecorate %var Binding 0
OpDecorate %var3 DescriptorSet 0
OpDecorate %var3 Binding 1
OpDecorate %vart DescriptorSet 0
OpDecorate %vart Binding 2
)";

// Wraps Code in a main that has already loaded the 2D storage image as %i, the 3D one as %j and
// the sampled image as %s. Code must not define these ids again and must end in a newline. Tests
// that need more types insert them before the text "%main = OpFunction", since types may not
// follow a function.
std::string withMain(const std::string &Code) {
  return std::string(ImageTypes) +
         "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n"
         "%i = OpLoad %img %var\n%j = OpLoad %img3 %var3\n"
         "%s = OpLoad %stex %vart\n" +
         Code + "OpReturn\nOpFunctionEnd\n";
}

} // namespace

using SpirvImages = SpirvFixture;

// The coordinates and texels are constants on purpose: after folding, the widening and the added
// offsets can be read as plain numbers in the printed calls.
TEST_F(SpirvImages, WritesWidenTexelsAndReadsMoveByTheirOffset) {
  // A vec3 texel is written (x, y, z, z); a ConstOffset moves as many
  // leading coordinate components as it has, three for a 3D image.
  std::vector<uint32_t> W = assemble(compute(Bindings, withMain(R"(
OpImageWrite %i %c %t3
%r = OpImageRead %v4 %i %c ConstOffset %o
%r3 = OpImageRead %v4 %j %c3 ConstOffset %o3
OpImageWrite %i %c %r
OpImageWrite %j %c3 %r3
)")));
  ASSERT_TRUE(validates(W));
  // Must be set before parse, because folded works on the module itself and not on the printed
  // text in O.ir.
  keepModule = true;
  Outcome O = parse(W, 5);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  ASSERT_TRUE(O.module);
  // Folded, the texel and the coordinates are the constants they stand for
  // (the texels read are written back to keep the reads).
  std::string IR = folded(*O.module);
  // %t3 is (1, 2, 3), so the fourth component repeats the 3. The coordinate is the plain %c, (5,
  // 6), as the write has no offset, and the undef after it is the sample that a single-sampled
  // image lacks.
  EXPECT_TRUE(contains(
      IR, R"(image\.store[^\n]*<2 x i32> <i32 5, i32 6>, i32 undef, <4 x float> <float 1\.0+e\+00, float 2\.0+e\+00, float 3\.0+e\+00, float 3\.0+e\+00>)"))
      << IR;
  // %c plus %o, by component: 5 + 1 = 6 and 6 + 2 = 8.
  EXPECT_TRUE(contains(IR, R"(image\.load\.v4f32\.p0i32\.v2i32\(ptr [^,]+, <2 x i32> <i32 6, i32 8>,)"))
      << IR;
  // %c3 plus %o3: 5 + 1 = 6, 6 + 2 = 8 and 7 + 3 = 10. The third component shows that the offset
  // is not cut to two for a 3D image.
  EXPECT_TRUE(contains(IR, R"(image\.load\.v4f32\.p0i32\.v3i32\(ptr [^,]+, <3 x i32> <i32 6, i32 8, i32 10>,)"))
      << IR;
}

// Runs the same module with a gather and with an ordinary sample. The second pass is the control:
// it shows that the flag comes from the gather and not from the sampler's declaration.
TEST_F(SpirvImages, GatherMarksItsImage) {
  for (bool Gather : {true, false}) {
    uint32_t Flags = 0;
    // The flags are copied out while the compiler's symbol table can be reached. OpName below
    // gives the variable the name "tex", and the search is for a substring, so a decorated form of
    // the name is found too. If no symbol matches, Flags stays 0 and the gather pass fails.
    inspect = [&](vglc::VGLCompiler &C) {
      for (auto &[Id, S] : C.getCodegen()->symbols)
        if (S && S->name.find("tex") != std::string::npos)
          Flags = S->flags;
    };
    std::string Code =
        Gather ? "%g = OpImageGather %v4 %s %uv %i0\n"
               : "%g = OpImageSampleExplicitLod %v4 %s %uv Lod %f0\n";
    std::vector<uint32_t> W = assemble(
        fragment("OpName %vart \"tex\"\n" + std::string(Bindings),
                 withMain(Code)));
    ASSERT_TRUE(validates(W));
    Outcome O = parse(W, 4);
    // The callback holds a reference to this iteration's Flags, so it is dropped before an ASSERT
    // can leave the test or the loop body ends.
    inspect = nullptr;
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    // Bit 17 of the symbol's flags must be set for the gather and clear for the sample.
    EXPECT_EQ((Flags & 0x20000u) != 0, Gather) << Code;
  }
}

// Each case must stop the translation with code 2 and a log equal to exactly one error line, so a
// second message or a changed wording fails too.
TEST_F(SpirvImages, OperandsWithoutATranslationAreRefusedByName) {
  struct Case {
    const char *Code, *Caps, *Line;
  } Cases[] = {
      {"%r = OpImageRead %v4 %i %c Lod %i0\n", "",
       "Image operand Lod of OpImageRead not supported"},
      {"OpImageWrite %i %c %t3 Lod %i0\n", "",
       "Image operand Lod of OpImageWrite not supported"},
      {"%r = OpImageSampleImplicitLod %v4 %s %uv MinLod %f0\n",
       "OpCapability MinLod\n",
       "Image operand MinLod of OpImageSampleImplicitLod not supported"},
      {"%r = OpImageQueryFormat %int %i\n", "OpCapability Kernel\n",
       "Instruction OpImageQueryFormat not supported"},
      {"%a = OpLoad %srect %varrect\n%r = OpImageSampleImplicitLod %v4 %a %uv\n",
       "OpCapability SampledRect\n",
       "Image dimensionality Rect of OpImageSampleImplicitLod not supported"},
  };
  for (const Case &C : Cases) {
    std::string Body = withMain(C.Code);
    // The Rect types go into the body of every case, though just the last one uses them. They need
    // %float from ImageTypes and must precede the function, hence the insertion right before main.
    Body.insert(Body.find("%main = OpFunction"),
                "%rect = OpTypeImage %float Rect 0 0 0 1 Unknown\n"
                "%srect = OpTypeSampledImage %rect\n"
                "%prect = OpTypePointer UniformConstant %srect\n"
                "%varrect = OpVariable %prect UniformConstant\n");
    std::string Text = fragment(Bindings, Body);
    // "OpCapability Shader\n" is 12 + 1 + 6 + 1 = 20 characters long, so the extra capability
    // lands on the line after it, among the other capabilities at the head of the module. An empty
    // Caps leaves the text unchanged.
    Text.insert(Text.find("OpCapability Shader\n") + 20, C.Caps);
    std::vector<uint32_t> W = assemble(Text);
    Outcome O = parse(W, 4);
    EXPECT_EQ(O.code, 2u) << C.Code;
    EXPECT_EQ(O.log, errorLine(C.Line)) << C.Code;
  }
}

// Operands the validator refuses and the translation relies on: each is
// refused with its line, for the image instructions and the texel pointers
// of the image atomics.
TEST_F(SpirvImages, MalformedOperandsAreRefused) {
  // Extra declarations for the broken operands: pointers of the wrong storage class (%puni) or to
  // a vector (%pvec) beside a proper texel pointer type (%ptex), a separate sampler and texture,
  // and a multisampled texture. They refer to %v2i, %float and %tex, so they must follow
  // ImageTypes.
  const char *Types = R"(%uint = OpTypeInt 32 0
%u0 = OpConstant %uint 0
%u1 = OpConstant %uint 1
%uimg = OpTypeImage %uint 2D 0 0 0 2 R32ui
%ptru = OpTypePointer UniformConstant %uimg
%varu = OpVariable %ptru UniformConstant
%ptex = OpTypePointer Image %uint
%pvec = OpTypePointer Image %v2i
%puni = OpTypePointer Uniform %uint
%smp = OpTypeSampler
%ptrsmp = OpTypePointer UniformConstant %smp
%varsmp = OpVariable %ptrsmp UniformConstant
%ptrtex = OpTypePointer UniformConstant %tex
%vartex = OpVariable %ptrtex UniformConstant
%mstex = OpTypeImage %float 2D 0 0 1 1 Unknown
%smstex = OpTypeSampledImage %mstex
%ptrms = OpTypePointer UniformConstant %smstex
%varms = OpVariable %ptrms UniformConstant
)";
  // Line is matched as a substring and stops after the opcode's name, which leaves the rest of the
  // message open. In the component cases the counts come from the operands: %c has 2 components
  // where the 3D image %j takes 3, and the scalar %i5 counts as 1 where %varu takes 2.
  struct Case {
    const char *Code, *Line;
  } Cases[] = {
      {"%a = OpLoad %tex %vartex\n%b = OpLoad %smp %varsmp\n"
       "%r = OpSampledImage %v4 %a %b\n",
       "the result is no sampled image type (OpSampledImage"},
      {"%a = OpLoad %smstex %varms\n%r = OpImageSampleImplicitLod %v4 %a %uv\n",
       "a multisampled image is sampled (OpImageSampleImplicitLod"},
      {"%a = OpImage %tex %s\n%r = OpImageQuerySize %v2i %a\n",
       "the image has levels: its size takes a level (OpImageQuerySize"},
      {"%a = OpImage %tex %i0\n", "is not an image (OpImage"},
      {"%a = OpImage %img %i\n", "the operand is no sampled image (OpImage"},
      {"%r = OpImageQuerySize %v3i %i\n",
       "the result is no 2-component integer (OpImageQuerySize"},
      {"%r = OpImageRead %v4 %i %uv\n",
       "the coordinate is no integer (OpImageRead"},
      {"OpImageWrite %i %i %t3\n", "the coordinate is no integer (OpImageWrite"},
      {"OpImageWrite %j %c %t3\n",
       "the coordinate has 2 components, the image takes 3 (OpImageWrite"},
      {"OpImageWrite %i %c %c\n",
       "the texel is not of the image's sampled type (OpImageWrite"},
      {"%t = OpImageTexelPointer %puni %varu %c %u0\n",
       "the result is no pointer of class Image (OpImageTexelPointer"},
      {"%t = OpImageTexelPointer %pvec %varu %c %u0\n",
       "the result does not point to a scalar (OpImageTexelPointer"},
      {"%t = OpImageTexelPointer %ptex %varu %i5 %u0\n",
       "the coordinate has 1 components, the image takes 2 (OpImageTexelPointer"},
      {"%t = OpImageTexelPointer %ptex %varu %uv %u0\n",
       "the coordinate is no integer (OpImageTexelPointer"},
      {"%t = OpImageTexelPointer %ptex %varu %c %u1\n",
       "the sample of a single-sampled image is not 0 (OpImageTexelPointer"},
      {"%t = OpImageTexelPointer %ptex %varu %c %ptex\n",
       "the sample is no integer scalar (OpImageTexelPointer"},
  };
  for (const Case &C : Cases) {
    std::string Body = withMain(C.Code);
    Body.insert(Body.find("%main = OpFunction"), Types);
    std::string Text = fragment(Bindings, Body);
    // The size queries among the cases need ImageQuery. With it declared, they are refused for the
    // operand under test and not for a lacking capability. The 20 is again the length of the
    // Shader line.
    Text.insert(Text.find("OpCapability Shader\n") + 20,
                "OpCapability ImageQuery\n");
    std::vector<uint32_t> W = assemble(Text);
    // Confirms that the module really is malformed. A case that the validator accepted would
    // belong with the valid but untranslated operands above.
    EXPECT_FALSE(validates(W)) << C.Code;
    Outcome O = parse(W, 4);
    EXPECT_EQ(O.code, 2u) << C.Code;
    // rfind with position 0 can match at the start of the log alone, so this is a test for the
    // prefix.
    EXPECT_EQ(O.log.rfind("ERROR: Invalid SPIR-V module: ", 0), 0u) << O.log;
    EXPECT_NE(O.log.find(C.Line), std::string::npos) << C.Code << O.log;
  }
}

// A combined image-sampler passed to a function (as a pointer, the way
// glslang's OpenGL output passes it): the callee takes the sampler half as
// the resource's address and looks its handles up through it, for a plain
// and a depth-compare sample alike.
TEST_F(SpirvImages, SamplerParameterLooksUpTheCallersResource) {
  // The two forms differ in result type: the depth-compare sample yields one float, which is
  // spread over a vec4 so that both can share the callee's return type.
  for (const char *Sample :
       {"%r = OpImageSampleImplicitLod %v4 %ls %uv\n",
        "%rd = OpImageSampleDrefImplicitLod %float %ls %uv %f1\n"
        "%r = OpCompositeConstruct %v4 %rd %rd %rd %rd\n"}) {
    SCOPED_TRACE(Sample);
    // withMain is not used, since a second function is needed. The callee has the numeric id %200
    // because that number appears in the name of the emitted function, $func200, which the
    // patterns below look for.
    std::string Code = std::string(ImageTypes) +
                       "%fns = OpTypeFunction %v4 %ptrt\n"
                       "%main = OpFunction %void None %fnvoid\n%entry = OpLabel\n"
                       "%c0 = OpFunctionCall %v4 %200 %vart\n"
                       "OpReturn\nOpFunctionEnd\n"
                       "%200 = OpFunction %v4 None %fns\n"
                       "%p = OpFunctionParameter %ptrt\n%l = OpLabel\n"
                       "%ls = OpLoad %stex %p\n" +
                       Sample + "OpReturnValue %r\nOpFunctionEnd\n";
    std::string Text = fragment(Bindings, Code);
    // A depth-compare sample needs a depth image. The replaced text is 30 characters long and ends
    // with the Depth operand, so the 0 becomes 1 and the operands after it stay as they are.
    if (std::string(Sample).find("Dref") != std::string::npos)
      Text.replace(Text.find("%tex = OpTypeImage %float 2D 0"), 30,
                   "%tex = OpTypeImage %float 2D 1");
    std::vector<uint32_t> W = assemble(Text);
    ASSERT_TRUE(validates(W));
    Outcome O = parse(W, 4);
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    // The one SPIR-V parameter becomes two pointers, the sampler half first.
    EXPECT_TRUE(contains(O.ir, R"(define [^\n]*@"\$func200"\(ptr %"\$sampler_sym", ptr %"\$param\d+"\))"))
        << O.ir;
    // The caller passes its uniform's variable as the sampler half.
    EXPECT_TRUE(contains(O.ir, R"(call [^\n]*@"\$func200"\(ptr @"\$v\d+", ptr )"))
        << O.ir;
    // The lookup must go through the callee's own parameter. A lookup through the global variable
    // would tie the function to one caller's resource.
    EXPECT_TRUE(contains(O.ir, R"(get\.sym\.loc\.by\.enum[^\n]*\(ptr %"\$sampler_sym")"))
        << O.ir;
  }
}

// A multisampled image read and write pass their Sample operand on as the
// access's sample; a single-sampled access has none.
TEST_F(SpirvImages, MultisampledAccessesPassTheirSample) {
  // The 1 in front of the 2 marks the image as multisampled, and the 2 makes it a storage image.
  std::string Types = std::string(ImageTypes) +
                      "%ms = OpTypeImage %float 2D 0 0 1 2 Rgba32f\n"
                      "%ptrms = OpTypePointer UniformConstant %ms\n"
                      "%varms = OpVariable %ptrms UniformConstant\n";
  std::string Text = compute(
      std::string(Bindings) + "OpDecorate %varms DescriptorSet 0\n"
                              "OpDecorate %varms Binding 3\n",
      Types + R"(%main = OpFunction %void None %fnvoid
%entry = OpLabel
%m = OpLoad %ms %varms
%i = OpLoad %img %var
%r = OpImageRead %v4 %m %c Sample %i3
OpImageWrite %m %c %r Sample %i5
%p = OpImageRead %v4 %i %c
OpImageWrite %i %c %p
OpReturn
OpFunctionEnd
)",
      "OpCapability StorageImageMultisample\n");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validates(W));
  Outcome O = parse(W, 5);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // This matches the unfolded text, where the coordinate is a named value. [^,]+ would not span a
  // constant vector, which has a comma inside.
  EXPECT_TRUE(contains(O.ir, R"(image\.load[^\n]*\(ptr [^,]+, <2 x i32> [^,]+, i32 3,)")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(image\.store[^\n]*\(ptr [^,]+, <2 x i32> [^,]+, i32 5,)")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(image\.load[^\n]*\(ptr [^,]+, <2 x i32> [^,]+, i32 undef,)")) << O.ir;
  EXPECT_TRUE(contains(O.ir, R"(image\.store[^\n]*\(ptr [^,]+, <2 x i32> [^,]+, i32 undef,)")) << O.ir;
}

// A subpass read without a Sample operand reads the fragment's own sample
// (gl_SampleID) unless its input attachment is read directly: sample mode 1,
// or mode 0 when the framebuffer is fetched without per-sample shading on a
// chip that defers subpass inputs.
TEST_F(SpirvImages, SubpassReadTakesTheSampleUnlessReadDirectly) {
  // The module is written out in full because a subpass image needs the InputAttachment capability
  // and an InputAttachmentIndex decoration. The read has no Sample operand, which leaves the
  // choice of sample to the translation.
  const std::string Text = R"(OpCapability Shader
OpCapability InputAttachment
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpDecorate %in InputAttachmentIndex 0
OpDecorate %in DescriptorSet 0
OpDecorate %in Binding 0
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%float = OpTypeFloat 32
%int = OpTypeInt 32 1
%v4 = OpTypeVector %float 4
%v2i = OpTypeVector %int 2
%sub = OpTypeImage %float SubpassData 0 0 0 2 Unknown
%ptr = OpTypePointer UniformConstant %sub
%in = OpVariable %ptr UniformConstant
%i0 = OpConstant %int 0
%at = OpConstantComposite %v2i %i0 %i0
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%s = OpLoad %sub %in
%r = OpImageRead %v4 %s %at
OpReturn
OpFunctionEnd
)";
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validates(W));
  // Bit 21 of the target's capability bits tells whether subpass inputs are deferred. It decides
  // the expected result of one case, so the test holds for either kind of chip.
  bool Defers = (Ctx->getTargetFeatures().getCapabilityBits() >> 21) & 1;
  // Direct means that no gl_SampleID is expected. Mode 1 reads directly even without the fetch.
  // Mode 0 does so just with the fetch on, sample shading off and a chip that defers; turning
  // shading on brings gl_SampleID back. Mode 2 uses the sample despite the fetch.
  const struct {
    uint32_t Mode;
    bool FetchViaSP, SampleShading, Direct;
  } Cases[] = {
      {1, false, false, true},
      {0, false, false, false},
      {0, true, false, Defers},
      {0, true, true, false},
      {2, true, false, false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << " fetch "
                                    << C.FetchViaSP << " shading "
                                    << C.SampleShading);
    // The middle word carries the sample mode under test. The fixture is given a pointer to this
    // local array, so the parse has to happen within the same iteration.
    uint32_t Table[3] = {1, C.Mode, 0};
    inputAttachments = Table;
    // The fetch is switched by bit 11 of option word 2 and sample shading by bit 5 of option word
    // 1. Both words are written in every case, with 0 for off.
    Prepare = [&](VGLC_SRCSHADER &R) {
      R.options.allVGLCOptions[2] = C.FetchViaSP ? 1u << 11 : 0;
      R.options.allVGLCOptions[1] = C.SampleShading ? 1u << 5 : 0;
    };
    // At link time: no deferral, the table applies.
    Outcome O = parse(W, 4, true);
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    // The symbol's presence stands for the use of the fragment's own sample. For {0, true, false}
    // it must be absent if the chip defers and present otherwise.
    EXPECT_EQ(O.hasSymbol("gl_SampleID"), !C.Direct);
  }
  // The hook and the table pointer refer to locals of the loop body, so neither may stay set after
  // it.
  Prepare = nullptr;
  inputAttachments = nullptr;
}

namespace {
// The target-intrinsic calls of main, in order, with their values' names
// left out: the lookups a module makes.
std::string lookupCalls(const Module &M) {
  std::string Text;
  const Function *F = M.getFunction("main");
  if (!F)
    return Text;
  for (const BasicBlock &B : *F)
    for (const Instruction &I : B) {
      auto *Call = dyn_cast<CallInst>(&I);
      // getCalledFunction returns null for an indirect call, so such calls are skipped together
      // with those outside the llvm.vgpu. prefix.
      const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
      if (!Callee || !Callee->getName().starts_with("llvm.vgpu."))
        continue;
      std::string Line;
      raw_string_ostream OS(Line);
      OS << Callee->getName() << "(";
      for (const Use &A : Call->args()) {
        // Constants are printed with type and value, which is how the flag words enter the
        // comparison. Other operands become %_, since value names and numbering differ between the
        // two roads. A global variable is a Constant in LLVM too, so its name is printed and has
        // to agree.
        if (isa<Constant>(A.get()))
          A.get()->printAsOperand(OS, true);
        else
          OS << "%_";
        OS << ", ";
      }
      OS << ")\n";
      Text += Line;
    }
  return Text;
}
} // namespace

// Each sampling instruction's operands (Lod, Bias, Grad, offsets, Sample,
// Dref, gathers and size queries) set the flag word that gives the same
// lookups as the GLSL road's function of the same shader; each form is a
// lookup of its own.
TEST_F(SpirvImages, FlagWordsGiveTheGlslRoadsLookups) {
  if (!vglc_test::haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  // Each entry is placed inside vec4( ... ), so it may yield a vec4, a float as the shadow lookups
  // do, or a size filled up with two zeros. t, m and s are the plain, multisampled and shadow
  // samplers declared in the shader below.
  static const char *const Calls[] = {
      "texture(t, uv)",
      "texture(t, uv, 1.5)",
      "textureLod(t, uv, 2.0)",
      "textureGrad(t, uv, vec2(1.0), uv)",
      "textureOffset(t, uv, ivec2(1, 2))",
      "textureLodOffset(t, uv, 1.0, ivec2(1, -1))",
      "texelFetch(t, ivec2(uv), 1)",
      "texelFetch(m, ivec2(uv), 3)",
      "textureGather(t, uv, 2)",
      "textureGatherOffsets(t, uv, ivec2[4](ivec2(1), ivec2(2), ivec2(3), "
      "ivec2(4)))",
      "texture(s, vec3(uv, 0.5))",
      "textureLod(s, vec3(uv, 0.5), 0.0)",
      "vec4(textureSize(t, 1), 0, 0)",
      "vec4(textureSize(m), 0, 0)",
  };
  vglc_test::ScopedTempDir Dir("vglc-spirv-flags");
  std::string Sources = Dir.path() + "/src";
  std::filesystem::create_directories(Sources);
  std::vector<std::string> Texts;
  for (size_t I = 0; I < std::size(Calls); ++I) {
    std::string Text =
        std::string("#version 310 es\n#extension GL_EXT_gpu_shader5 : "
                    "require\nprecision highp float;\n"
                    "uniform highp sampler2D t;\nuniform highp sampler2DMS m;\n"
                    "uniform highp sampler2DShadow s;\n"
                    "layout(location = 0) out vec4 f;\nin vec2 uv;\n"
                    "void main() { f = vec4(") +
        Calls[I] + "); }\n";
    char Name[16];
    // Modules are matched to calls by index. The zero padding keeps the order of names equal to
    // the order of calls: c02 sorts before c10, where c2 would not. The .frag ending tells glslang
    // the stage.
    std::snprintf(Name, sizeof Name, "c%02zu.frag", I);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before glslang reads it.
    std::ofstream(Sources + "/" + Name) << Text;
    Texts.push_back(Text);
  }
  // The shaders give no location for uv and no bindings for the samplers. --aml and --amb let
  // glslang assign them, and -G selects OpenGL semantics.
  std::vector<vglc_test::SpirvConformanceModule> Modules =
      vglc_test::glslangStageModules(Sources, Dir.path() + "/work",
                                     "-G --aml --amb --glsl-version 310es");
  // A missing module would shift the pairs, and a call would then be compared with another call's
  // lookups.
  ASSERT_EQ(Modules.size(), std::size(Calls));
  // This test makes its own client and context, and the local Ctx hides the fixture's. Both
  // requests of a pair go through that same context, so they are compiled for the same device
  // answers.
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  std::set<std::string> Seen;
  for (size_t I = 0; I < Modules.size(); ++I) {
    SCOPED_TRACE(Calls[I]);
    std::string FromSpirv, FromGlsl;
    VGLC_SRCSHADER R{};
    R.stage = 4;
    R.source = Modules[I].words.data();
    // The size is in bytes: 4 for each SPIR-V word here, one for each character in the GLSL
    // request below.
    R.sourceSize = uint32_t(Modules[I].words.size() * 4);
    R.options.apiType = 1;
    R.options.entryPoint = "main";
    // The text is taken inside the callback, while the module is at hand, and no reference to the
    // module is kept.
    InterfaceOutcome S = compileRequest(
        Client, Ctx, R, [&](const Module &M) { FromSpirv = lookupCalls(M); });
    ASSERT_EQ(S.code, 0u) << S.log;
    VGLC_SRCSHADER G{};
    G.stage = 4;
    G.source = Texts[I].c_str();
    G.sourceSize = uint32_t(Texts[I].size());
    InterfaceOutcome O = compileRequest(
        Client, Ctx, G, [&](const Module &M) { FromGlsl = lookupCalls(M); });
    ASSERT_EQ(O.code, 0u) << O.log;
    // Without this, two modules in which no lookup was found would compare equal and the case
    // would pass without testing a thing.
    EXPECT_NE(FromSpirv, "");
    EXPECT_EQ(FromSpirv, FromGlsl);
    // insert reports false for a text already seen. This catches an operand lost on both roads: if
    // the bias 1.5 were dropped, for example, the second call would give the same lookups as the
    // first, and the comparison above would still hold.
    EXPECT_TRUE(Seen.insert(FromSpirv).second) << "the lookup of another form";
  }
  VGLCDestroyContext(Ctx);
}
