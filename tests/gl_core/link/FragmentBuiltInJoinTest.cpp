// The built-in join into the fragment stage on records and modules built
// here: which outputs are joined, removed or placed, the slot limit behind
// the user varyings, and the array-length check.
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "StageModuleFixture.h"

#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"

#include "llvm/AsmParser/Parser.h"

using namespace vglc_test;
using namespace llvm;

namespace {

// Drives the linker's fragment built-in join directly, with hand-made records and tiny parsed
// modules instead of compiled shaders. builtIn makes one record, and BuiltInPair owns the two
// modules, the log sink and the linker, and installs the records just before each join. The linker
// works on the caller's record vectors, so a test reads the outcome from three places: the return
// code with the log, the changed records, and the globals left in the modules. These bits of the
// link word steer whether an output is joined, placed without a partner or deleted.
constexpr uint32_t Linked = 1u << 12, Alone = 1u << 13, ByConsumer = 1u << 14;

VGLC_GLSL_SYMBOL builtIn(const char *Name, uint32_t Type, uint32_t Id,
                         uint32_t LinkWord, bool Active = true) {
  VGLC_GLSL_SYMBOL R = makeRecord(Name, Type, Active ? uint32_t(vglc::QualActiveBit) : 0u);
  // The upper half stays 0xFFFF, which reads as no location, and the lower half carries the
  // identifier: 7 gives 0xFFFF0007.
  R.location = 0xFFFF0000u | Id;
  R.linkWord = LinkWord;
  return R;
}

// A vertex and a fragment stage whose modules hold the named output and
// input globals.
class BuiltInPair {
public:
  // The linker takes the context and the sink in the initializer list, so both members must be
  // declared before it.
  BuiltInPair(const std::vector<const char *> &Outputs,
              const std::vector<const char *> &Inputs)
      : L(S.Ctx, &Sink) {
    vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT});
    std::string VS, FS;
    // Each global is a four-float vector whatever type its record states; these joins are driven
    // by the records and the names.
    for (const char *N : Outputs)
      VS += std::string("@\"") + N + "\" = global <4 x float> zeroinitializer\n";
    for (const char *N : Inputs)
      FS += std::string("@\"") + N + "\" = global <4 x float> zeroinitializer\n";
    VS += "define void @main() {\n  ret void\n}\n";
    FS += "define void @main() {\n  ret void\n}\n";
    Vertex = parse(VS);
    Fragment = parse(FS);
    // The linker gets plain pointers; the two unique_ptr members keep ownership.
    vglc::LinkerTestAccess::setModule(L, 0, Vertex.get());
    vglc::LinkerTestAccess::setModule(L, 1, Fragment.get());
  }
  // Both lists are taken by reference and must stay alive and unresized during the call, because
  // the linker changes the records in place. Base is the number of slots the user varyings already
  // occupy. The result is 0, or 4 with the reason in the log.
  unsigned join(std::vector<VGLC_GLSL_SYMBOL> &Outs,
                std::vector<VGLC_GLSL_SYMBOL> &Ins, uint32_t Base) {
    vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindBuiltInOutput, Outs);
    vglc::LinkerTestAccess::setRecords(L, 1, vglc::KindBuiltInInput, Ins);
    bool Changed = false;
    return L.linkFragmentBuiltIns(0, vglc::LinkerTestAccess::updater(L, 0), Base,
                                  Changed);
  }
  std::string log() const { return Sink.getText(); }

  // First member, hence destroyed last: the modules below belong to its LLVM context and must be
  // gone before it.
  StageModule S;
  TInfoSink Sink{TInfoSink::KeepText};
  vglc::FixtureLinker L;
  std::unique_ptr<Module> Vertex, Fragment;

private:
  std::unique_ptr<Module> parse(const std::string &Text) {
    SMDiagnostic Error;
    std::unique_ptr<Module> M =
        parseAssemblyString(Text, Error, *S.Ctx->getLLVMContext());
    // An EXPECT rather than an ASSERT, because a fatal assertion cannot return from a function
    // with a result.
    EXPECT_TRUE(M) << Error.getMessage().str();
    return M;
  }
};

TEST(FragmentBuiltInJoin, JoinedRemovedAndSkippedOutputs) {
  // Three vertex outputs take three different ways through one join; only gl_Layer has a reader in
  // the fragment stage.
  BuiltInPair P({"gl_ClipDistance", "gl_PointSize", "gl_Layer"}, {"gl_Layer"});
  std::vector<VGLC_GLSL_SYMBOL> Outs = {
      // Clip distances without the active bit: neither joined nor combined.
      builtIn("gl_ClipDistance", 0, 1, Linked, false),
      // Joined, no fragment input, neither placed alone nor kept: deleted.
      builtIn("gl_PointSize", 0, 10, Linked),
      // Joined with the fragment input of the same name.
      builtIn("gl_Layer", 11, 7, Linked)};
  Outs[0].flags |= vglc::QualArrayBit;
  // Marked as an array of two, as clip distances are, so that the missing active bit is what keeps
  // it out of the join.
  Outs[0].arraySize = 2;
  std::vector<VGLC_GLSL_SYMBOL> Ins = {
      builtIn("gl_Layer", 11, 7, Linked | ByConsumer)};
  ASSERT_EQ(P.join(Outs, Ins, 3), 0u) << P.log();
  EXPECT_TRUE(P.Vertex->getGlobalVariable("gl_ClipDistance", true));
  // Its record had the link bit but no reader, and neither of the bits that would have kept it.
  EXPECT_FALSE(P.Vertex->getGlobalVariable("gl_PointSize", true));
  EXPECT_TRUE(P.Vertex->getGlobalVariable("gl_Layer", true));
  // No combined clip/cull output appeared.
  for (GlobalVariable &G : P.Vertex->globals())
    EXPECT_FALSE(G.getName().contains("ClipCull")) << G.getName().str();
  // The layer takes the first slot behind the three user slots, on both
  // sides.
  EXPECT_EQ(vglc::getLocation(Outs[2]), 3u);
  EXPECT_EQ(vglc::getLocation(Ins[0]), 3u);
  EXPECT_EQ(vglc::getLocation(Outs[0]), vglc::NoLocation);
  // Deleting a global must leave a valid module behind.
  EXPECT_FALSE(verifyModule(*P.Vertex, &errs()));
}

// Three fragment inputs need three slots behind the user ones. From 29 they take 29, 30 and 31 and
// fit; from 30 the third, gl_C, would need 32, so the error names it alone.
TEST(FragmentBuiltInJoin, SlotLimitBehindUserVaryings) {
  struct Case {
    const char *Name;
    uint32_t Base;
    const char *Log;
  };
  const Case Cases[] = {
      {"29 user slots", 29, ""},
      {"30 user slots", 30,
       "Error: input gl_C location or component exceeds max allowed.\n"
       "Error: Linking failed."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    BuiltInPair P({}, {"gl_A", "gl_B", "gl_C"});
    std::vector<VGLC_GLSL_SYMBOL> Outs;
    std::vector<VGLC_GLSL_SYMBOL> Ins = {builtIn("gl_A", 11, 4, ByConsumer),
                                         builtIn("gl_B", 11, 5, ByConsumer),
                                         builtIn("gl_C", 11, 6, ByConsumer)};
    unsigned Code = P.join(Outs, Ins, C.Base);
    // An empty expected log stands for success with code 0, any other for code 4.
    EXPECT_EQ(Code, *C.Log ? 4u : 0u);
    EXPECT_EQ(P.log(), C.Log);
    if (!*C.Log) {
      // Proves that slot 31 is still usable, so the limit is not set one too low.
      EXPECT_EQ(vglc::getLocation(Ins[2]), 31u);
    }
  }
}

// The two records agree in type and identifier and both carry the array bit, so the length is the
// only thing that can separate them: 2 against 2 joins, 2 against 3 fails.
TEST(FragmentBuiltInJoin, ArrayLengthMismatch) {
  struct Case {
    const char *Name;
    uint32_t InputLength;
    const char *Log;
  };
  const Case Cases[] = {
      {"equal lengths", 2, ""},
      {"lengths differ", 3,
       "Error: input/output gl_Array type mismatch with other stage.\n"
       "Error: Linking failed."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    BuiltInPair P({"gl_Array"}, {"gl_Array"});
    std::vector<VGLC_GLSL_SYMBOL> Outs = {builtIn("gl_Array", 0, 8, Linked)};
    std::vector<VGLC_GLSL_SYMBOL> Ins = {builtIn("gl_Array", 0, 8, ByConsumer)};
    Outs[0].flags |= vglc::QualArrayBit;
    Ins[0].flags |= vglc::QualArrayBit;
    Outs[0].arraySize = 2;
    Ins[0].arraySize = C.InputLength;
    EXPECT_EQ(P.join(Outs, Ins, 0), *C.Log ? 4u : 0u);
    EXPECT_EQ(P.log(), C.Log);
  }
}

// Neither output has a fragment input. Bit 13 on gl_A and bit 15 on gl_B each save the global that
// would otherwise be deleted, as gl_PointSize is in the first test.
TEST(FragmentBuiltInJoin, AloneOrKeptOutputsStay) {
  BuiltInPair P({"gl_A", "gl_B"}, {});
  std::vector<VGLC_GLSL_SYMBOL> Outs = {builtIn("gl_A", 11, 4, Linked | Alone),
                                        builtIn("gl_B", 11, 5, Linked | (1u << 15))};
  std::vector<VGLC_GLSL_SYMBOL> Ins;
  ASSERT_EQ(P.join(Outs, Ins, 0), 0u) << P.log();
  EXPECT_TRUE(P.Vertex->getGlobalVariable("gl_A", true));
  EXPECT_TRUE(P.Vertex->getGlobalVariable("gl_B", true));
  // Without a partner the link bit goes; the one placed alone keeps a slot.
  EXPECT_FALSE(Outs[0].linkWord & Linked);
  EXPECT_FALSE(Outs[1].linkWord & Linked);
  // With no user slots in front, the output placed alone gets slot 0; the one that is merely kept
  // gets none.
  EXPECT_EQ(vglc::getLocation(Outs[0]), 0u);
  EXPECT_EQ(vglc::getLocation(Outs[1]), vglc::NoLocation);
}

} // namespace

namespace {

// A fragment built-in of id 3 that the producer does not write reads as
// zero on the SPIR-V path, through interpolation and through a flat load.
TEST(FragmentBuiltInJoin, UnwrittenBuiltInReadsZeroOnSpirvPath) {
  for (bool Spirv : {false, true}) {
    SCOPED_TRACE(Spirv ? "SPIR-V path" : "GLSL path");
    // Starts with empty stages; the fragment module is replaced below by one that reads the
    // built-in.
    BuiltInPair P({}, {});
    // One register read feeds both an interpolation and a flat load. Their results are added, so
    // the returned sum shows what each path was replaced by.
    const char *Text =
        "@gl_X = global float 0.0\n"
        "declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr, i32, i32)\n"
        "declare float @llvm.vgpu.interpolate.f32(float)\n"
        "declare <4 x i32> @llvm.vgpu.ldlv.v4i32(float)\n"
        "define float @main() {\n"
        "  %r = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @gl_X, i32 0, "
        "i32 1)\n"
        "  %i = call float @llvm.vgpu.interpolate.f32(float %r)\n"
        "  %l = call <4 x i32> @llvm.vgpu.ldlv.v4i32(float %r)\n"
        "  %e = extractelement <4 x i32> %l, i32 0\n"
        "  %f = sitofp i32 %e to float\n"
        "  %s = fadd float %i, %f\n"
        "  ret float %s\n}\n"
        "!vgpu.symbols.input = !{!0}\n"
        "!0 = !{ptr @gl_X, i32 2, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n";
    SMDiagnostic Error;
    P.Fragment = parseAssemblyString(Text, Error, *P.S.Ctx->getLLVMContext());
    ASSERT_TRUE(P.Fragment) << Error.getMessage().str();
    // The assignment above destroyed the module the linker knew, so the new one must be registered
    // before the join.
    vglc::LinkerTestAccess::setModule(P.L, 1, P.Fragment.get());
    vglc::LinkerTestAccess::setSpirv(P.L, Spirv);
    std::vector<VGLC_GLSL_SYMBOL> Outs;
    std::vector<VGLC_GLSL_SYMBOL> Ins = {builtIn("gl_X", 0, 3, 0)};
    ASSERT_EQ(P.join(Outs, Ins, 0), 0u) << P.log();
    EXPECT_FALSE(verifyModule(*P.Fragment, &errs()));
    // On the GLSL path the global, the active bit and the metadata node all stay; on the SPIR-V
    // path all three go together.
    EXPECT_EQ(bool(P.Fragment->getGlobalVariable("gl_X", true)), !Spirv);
    EXPECT_EQ(bool(Ins[0].flags & vglc::QualActiveBit), !Spirv);
    // The named list itself remains in both cases and only loses its entry.
    EXPECT_EQ(P.Fragment->getNamedMetadata("vgpu.symbols.input")->getNumOperands(),
              Spirv ? 0u : 1u);
    if (!Spirv)
      continue;
    // main now adds 0.0 and the conversion of 0.
    Function *Main = P.Fragment->getFunction("main");
    // Walks back from the return: its value is the sum, operand 0 comes from the interpolation and
    // operand 1 from the flat load.
    auto *Ret = cast<ReturnInst>(Main->getEntryBlock().getTerminator());
    auto *Sum = cast<BinaryOperator>(Ret->getReturnValue());
    auto *Zero = dyn_cast<ConstantFP>(Sum->getOperand(0));
    ASSERT_TRUE(Zero);
    EXPECT_TRUE(Zero->isZero());
    // The conversion is still an instruction and is not folded; only its input has become the
    // constant 0.
    auto *Conv = cast<SIToFPInst>(Sum->getOperand(1));
    EXPECT_TRUE(isa<ConstantInt>(Conv->getOperand(0)) &&
                cast<ConstantInt>(Conv->getOperand(0))->isZero());
    // The register read, the interpolation and the flat load were the only calls in main, so none
    // may be left.
    for (Instruction &I : instructions(*Main))
      EXPECT_FALSE(isa<CallInst>(I)) << "a read is left";
  }
}

} // namespace
