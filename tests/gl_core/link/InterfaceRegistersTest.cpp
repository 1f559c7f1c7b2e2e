// Interface variables turned into global registers on modules built here:
// element globals of an output array, reads per component, the default
// position; the interpolation of fragment inputs with their barycentric
// reads and "combine" groups, flat loads and the tessellation coordinate;
// and the transform-feedback capture code.
#include "LinkFixture.h"
#include "StageModuleFixture.h"

#include "gl_core/link/LinkUtils.h"

#include "gl_core/irgen/NamedConstants.h"

#include "llvm/IR/IntrinsicInst.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace vglc_test;
using namespace llvm;

namespace {

// A symbol node of the module text: global, kind, count, operand 3 (low
// and high word), format word.
std::string node(const char *Id, const char *Global, uint32_t Kind,
                 uint32_t Count, uint32_t Low, uint32_t High, uint32_t Format) {
  // High must be widened before the shift, because shifting a 32-bit value by 32 is undefined. The
  // result is printed as one decimal i64 operand.
  uint64_t Layout = uint64_t(High) << 32 | Low;
  return std::string("!") + Id + " = !{ptr @" + Global + ", i32 " +
         std::to_string(Kind) + ", i32 " + std::to_string(Count) + ", i64 " +
         std::to_string(Layout) + ", i32 " + std::to_string(Format) +
         ", i32 0, i32 undef, i32 0, i32 0, i32 0}\n";
}

TEST(InterfaceRegisters, OutputArrayStoreAndComponentReads) {
  StageModule S;
  // The entries of the bases list belong to address spaces counted from 8388608: the first entry,
  // "out", is 8388608 and the second, "in", is 8388609. The store's byte offset 32 selects element
  // 2, as each vec4 takes 16 bytes.
  LLVMModuleUpdater &U = S.parse(
      "@out = global [3 x <4 x float>] zeroinitializer, align 16\n"
      "@in = global <3 x float> zeroinitializer, align 16\n"
      "define void @main() {\n"
      "  %v = load <3 x float>, ptr addrspace(8388609) null\n"
      "  %x = extractelement <3 x float> %v, i32 0\n"
      "  %y = extractelement <3 x float> %v, i32 1\n"
      "  %z = extractelement <3 x float> %v, i32 2\n"
      "  %s = fadd float %x, %y\n  %t = fadd float %s, %z\n"
      "  %w = insertelement <4 x float> zeroinitializer, float %t, i32 0\n"
      "  store <4 x float> %w, ptr addrspace(8388608) inttoptr (i32 32 to ptr "
      "addrspace(8388608))\n"
      "  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0, !1}\n"
      "!vgpu.symbols.output = !{!2}\n!vgpu.symbols.input = !{!3}\n"
      "!0 = !{ptr @out}\n!1 = !{ptr @in}\n" +
          node("2", "out", 3, 4, 8, 0, 0x3C0023) +
          node("3", "in", 2, 3, 0, 0, 0x1C0023),
      VGLC_STAGE_FRAGMENT);
  U.rebuildInterfaceSymbols();
  EXPECT_EQ(S.verify(), "");
  std::string T = S.text();
  // Element globals at operand 3 + 0, 4 and 8; the store writes element 2.
  std::vector<vgpu::VGPUSymbolInfo> Out = S.symbols(vgpu::contract::SymbolsOutput);
  // The array's own node stays in the list with a null value, followed by one node per element, so
  // code that walks the list must expect null entries.
  ASSERT_EQ(Out.size(), 4u);
  EXPECT_EQ(Out[0].value, nullptr);
  EXPECT_EQ(Out[0].field4, 0x3C0023u);
  // The element addresses are 8, 12 and 16, one location of four components apart.
  for (unsigned I = 0; I < 3; ++I) {
    EXPECT_EQ(Out[1 + I].value, S.global("out[" + std::to_string(I) + "]"));
    EXPECT_EQ(uint32_t(Out[1 + I].layout), 8 + 4 * I);
  }
  std::vector<CallInst *> Writes = S.calls("llvm.vgpu.global.fset.reg");
  // Only the element that is stored to gets a write; the other two are declared but not written.
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0]->getArgOperand(0), S.global("out[2]"));
  // Three reads "_0" to "_2", no insert chain for the constant extracts.
  std::vector<CallInst *> Reads = S.calls("llvm.vgpu.global.fget.reg");
  ASSERT_EQ(Reads.size(), 3u);
  for (unsigned I = 0; I < 3; ++I)
    EXPECT_EQ(Reads[I]->getName(), "reg_in_" + std::to_string(I));
  EXPECT_EQ(T.find("insertelement <3 x float>"), std::string::npos) << T;
  // No access through the interface address space may remain once the registers are in place.
  EXPECT_EQ(T.find("addrspace(8388609)"), std::string::npos) << T;
}

// A float input loaded in an integer type (the optimizer folds the
// bit-cast of the value into the load): the reads keep the variable's type
// and are bit-cast back, whether extracts take them one by one or the
// whole vector is rebuilt.
TEST(InterfaceRegisters, LoadInAnotherTypeIsBitCastBack) {
  for (bool WholeVector : {false, true}) {
    SCOPED_TRACE(WholeVector);
    StageModule S;
    // The whole-vector form stores the loaded value unchanged, so it has to be rebuilt from its
    // components. The other form extracts component 1 only, so that read can be replaced directly.
    std::string Use =
        WholeVector
            ? "  store <2 x i32> %v, ptr addrspace(8388608) null\n"
            : "  %x = extractelement <2 x i32> %v, i32 1\n"
              "  %f = sitofp i32 %x to float\n"
              "  %o = insertelement <2 x float> zeroinitializer, float %f, "
              "i32 0\n"
              "  %b = bitcast <2 x float> %o to <2 x i32>\n"
              "  store <2 x i32> %b, ptr addrspace(8388608) null\n";
    // The global is a float vector and the load an integer vector of the same size, so the type of
    // the reads must come from the global and not from the load.
    LLVMModuleUpdater &U = S.parse(
        "@out = global <2 x float> zeroinitializer, align 16\n"
        "@in = global <2 x float> zeroinitializer, align 16\n"
        "define void @main() {\n"
        "  %v = load <2 x i32>, ptr addrspace(8388609) null\n" + Use +
            "  ret void\n}\n"
            "!vgpu.named_addrspace.bases = !{!0, !1}\n"
            "!vgpu.symbols.output = !{!2}\n!vgpu.symbols.input = !{!3}\n"
            "!0 = !{ptr @out}\n!1 = !{ptr @in}\n" +
            node("2", "out", 3, 2, 0, 0, 0xC0022) +
            node("3", "in", 2, 2, 4, 0, 0xC0022),
        VGLC_STAGE_VERTEX);
    U.rebuildInterfaceSymbols();
    EXPECT_EQ(S.verify(), "");
    // Both forms give one read per component, although the extract form uses only component 1.
    EXPECT_EQ(S.calls("llvm.vgpu.global.fget.reg").size(), 2u);
    std::string T = S.text();
    EXPECT_NE(T.find("bitcast"), std::string::npos) << T;
    EXPECT_EQ(T.find("addrspace(8388609)"), std::string::npos) << T;
  }
}

TEST(InterfaceRegisters, DefaultPositionOnlyWhenNeverWritten) {
  for (bool Writes : {false, true}) {
    SCOPED_TRACE(Writes);
    StageModule S;
    // The explicit write stores zeros on purpose: its value then differs from the default
    // position, and the check below can tell which of the two was written.
    std::string Body =
        Writes ? "  store <4 x float> zeroinitializer, ptr addrspace(8388608) "
                 "null\n"
               : "";
    LLVMModuleUpdater &U = S.parse(
        "@gl_Position = global <4 x float> zeroinitializer, align 16\n"
        "define void @main() {\n" + Body + "  ret void\n}\n"
        "!vgpu.named_addrspace.bases = !{!0}\n!vgpu.symbols.output = !{!1}\n"
        "!0 = !{ptr @gl_Position}\n" +
            node("1", "gl_Position", 5, 4, 0x10000000, 5, 0x3C9823),
        VGLC_STAGE_VERTEX);
    U.rebuildInterfaceSymbols();
    EXPECT_EQ(S.verify(), "");
    std::vector<CallInst *> W = S.calls("llvm.vgpu.global.fset.reg");
    // There is exactly one write either way, the shader's own or the default. A second one would
    // mean that the default had overridden a position the shader set.
    ASSERT_EQ(W.size(), 1u);
    auto *V = dyn_cast<Constant>(W[0]->getArgOperand(1));
    // Non-null means the default with its 1 in the last component; null means the shader's zeros
    // were kept.
    ASSERT_TRUE(V);
    // The default is (0, 0, 0, 1), tagged invariant.
    EXPECT_EQ(!V->isNullValue(), !Writes);
    EXPECT_EQ(W[0]->getArgOperand(0), S.global("gl_Position"));
    // Nodes whose value is null are left over from the rebuild, so only the live ones are counted.
    unsigned Live = 0;
    for (const vgpu::VGPUSymbolInfo &I : S.symbols(vgpu::contract::SymbolsOutput))
      Live += I.value != nullptr;
    EXPECT_EQ(Live, 1u);
  }
}

// A fragment input @v of Ty read whole; mode m and first component f in
// operand 3's high word.
std::string fragmentInput(const char *Ty, uint32_t Mode, uint32_t First,
                          uint32_t Count, const char *Second = nullptr) {
  // The optional second input uses the same type and mode as the first.
  std::string Text = std::string("@v = global ") + Ty +
                     " zeroinitializer, align 16\n";
  if (Second)
    Text += std::string("@w = global ") + Ty + " zeroinitializer, align 16\n";
  Text += std::string("define ") + Ty + " @main() {\n  %a = load " + Ty +
          ", ptr addrspace(8388608) null\n";
  if (Second)
    Text += std::string("  %b = load ") + Ty + ", ptr addrspace(8388609) null\n";
  // Without a second input both base entries name @v, so the list refers only to globals that
  // exist. The value of @w is loaded but not returned.
  Text += std::string("  ret ") + Ty + " %a\n}\n"
          "!vgpu.named_addrspace.bases = !{!0, !1}\n"
          "!vgpu.symbols.input = !{!2" + (Second ? ", !3" : "") + "}\n"
          "!0 = !{ptr @v}\n!1 = !{ptr @" + (Second ? "w" : "v") + "}\n" +
          node("2", "v", 9, Count, 0, Mode << 21 | First << 12, 0x1C0023);
  // The second input starts four components after the first, so the two do not overlap.
  if (Second)
    Text += node("3", "w", 9, Count, 4, Mode << 21 | (First + 4) << 12, 0x1C0023);
  return Text;
}

TEST(InputInterpolation, ModesPickCoordinateAndCode) {
  struct Case {
    const char *Name;
    uint32_t Mode;
    const char *Coordinate;
    uint64_t Code;
  };
  // Mode is what operand 3 carries in; Coordinate and Code are what must come out. The flat float
  // case still goes through the interpolation call, with the center coordinate and code 0.
  const Case Cases[] = {
      {"smooth", 2, "__vorx_BARY_Coordinate_center", 1},
      {"centroid noperspective", 5, "__vorx_BARY_Coordinate_centroid_non_persp", 4},
      {"sample", 6, "__vorx_BARY_Coordinate_sample", 6},
      {"flat float", 1, "__vorx_BARY_Coordinate_center", 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    LLVMModuleUpdater &U =
        S.parse(fragmentInput("<3 x float>", C.Mode, 8, 3), VGLC_STAGE_FRAGMENT);
    U.rebuildInterfaceSymbols();
    EXPECT_EQ(S.verify(), "");
    std::vector<CallInst *> Calls = S.calls("llvm.vgpu.interpolate.f32");
    // One call per component of the vec3. The count is asserted because the loop below indexes the
    // calls.
    ASSERT_EQ(Calls.size(), 3u);
    // The group of the first call is the reference: all three calls must be in the same group,
    // which marks them as parts of one vector.
    vgpu::contract::CombineMember First;
    ASSERT_TRUE(vgpu::contract::getCombineGroup(*Calls[0], First));
    // Argument 0 is the interpolation code and argument 2 the component address, which runs 8, 9,
    // 10 from the first component 8.
    for (unsigned K = 0; K < 3; ++K) {
      EXPECT_EQ(cast<ConstantInt>(Calls[K]->getArgOperand(0))->getZExtValue(),
                C.Code);
      EXPECT_EQ(cast<ConstantInt>(Calls[K]->getArgOperand(2))->getZExtValue(),
                8 + K);
      EXPECT_EQ(cast<ConstantInt>(Calls[K]->getArgOperand(3))->getZExtValue(), 2u);
      vgpu::contract::CombineMember M;
      ASSERT_TRUE(vgpu::contract::getCombineGroup(*Calls[K], M));
      EXPECT_EQ(M.Group, First.Group);
    }
    ASSERT_NE(S.global(C.Coordinate), nullptr);
    // The coordinate is passed as a value read from its register, so the call must use the result
    // of that read and not the global.
    EXPECT_EQ(Calls[0]->getArgOperand(4),
              S.calls("llvm.vgpu.global.fget.reg.v2f32").at(0));
  }
}

TEST(InputInterpolation, SharedCoordinateScalarsAndFlatIntegers) {
  StageModule S;
  // Two scalar inputs of mode 2, at component addresses 0 and 4.
  LLVMModuleUpdater &U = S.parse(fragmentInput("float", 2, 0, 1, "w"),
                                 VGLC_STAGE_FRAGMENT);
  U.rebuildInterfaceSymbols();
  EXPECT_EQ(S.verify(), "");
  // Two inputs of one mode: one barycentric read at the top of "main"; a
  // scalar carries no "combine".
  std::vector<CallInst *> Bary = S.calls("llvm.vgpu.global.fget.reg.v2f32");
  ASSERT_EQ(Bary.size(), 1u);
  // As the first instruction of the entry block the read dominates every use, which is what allows
  // both inputs to share it.
  EXPECT_EQ(&S.M->getFunction("main")->getEntryBlock().front(), Bary[0]);
  for (CallInst *C : S.calls("llvm.vgpu.interpolate.f32")) {
    vgpu::contract::CombineMember M;
    EXPECT_FALSE(vgpu::contract::getCombineGroup(*C, M));
  }
  // A flat int on a chip without the first generation flag: one ldlv.
  StageModule F;
  // Mode 1 as before, but with an integer type: here the value is loaded and not interpolated.
  LLVMModuleUpdater &V =
      F.parse(fragmentInput("i32", 1, 4, 1), VGLC_STAGE_FRAGMENT);
  V.rebuildInterfaceSymbols();
  EXPECT_EQ(F.verify(), "");
  EXPECT_EQ(F.calls("llvm.vgpu.ldlv").size(), 1u);
  // The name without a type suffix is used so that interpolation calls of other types would be
  // found too.
  EXPECT_TRUE(F.calls("llvm.vgpu.interpolate").empty());
  EXPECT_EQ(F.calls("llvm.vgpu.global.iget.reg").size(), 1u);
}

TEST(InputInterpolation, TessellationCoordinateByDomain) {
  for (uint32_t Domain : {2u, 3u}) {
    SCOPED_TRACE(Domain);
    StageModule S;
    // Word 1 of the evaluation meta information selects the domain; the loop sets it to 2 for
    // triangles and to 3 for the other case.
    LLVMModuleUpdater &U = S.parse(
        "@__vorx_DSMetaInfo = constant <7 x i32> <i32 0, i32 " +
            std::to_string(Domain) +
            ", i32 0, i32 0, i32 1, i32 0, i32 0>\n"
            "@gl_TessCoord = global <3 x float> zeroinitializer, align 16\n"
            "define <3 x float> @main() {\n"
            "  %c = load <3 x float>, ptr addrspace(8388608) null\n"
            "  ret <3 x float> %c\n}\n"
            "!vgpu.named_addrspace.bases = !{!0}\n!vgpu.symbols.input = !{!1}\n"
            "!0 = !{ptr @gl_TessCoord}\n" +
            node("1", "gl_TessCoord", 4, 3, 0, 0, 0x1C9123),
        VGLC_STAGE_TESS_EVAL);
    U.rebuildInterfaceSymbols();
    EXPECT_EQ(S.verify(), "");
    std::string T = S.text();
    bool Triangles = Domain == 2;
    // In a triangle the three coordinates add up to 1, so the third is computed by subtracting
    // from 1. The other domain has no such subtraction.
    EXPECT_EQ(T.find("fsub float 1.000000e+00") != std::string::npos, Triangles)
        << T;
    auto *Ret = cast<ReturnInst>(S.M->getFunction("main")->back().getTerminator());
    // The returned vector is built by inserts, the last of which adds the third component. For
    // triangles that is a computed value, otherwise a constant.
    auto *Ins = dyn_cast<InsertElementInst>(Ret->getReturnValue());
    ASSERT_TRUE(Ins);
    EXPECT_EQ(isa<ConstantFP>(Ins->getOperand(1)), !Triangles);
  }
}

// The named constants the capture code loads, placed one after another.
class PlainLink : public NamedConstantLinker {
public:
  // The two unnamed parameters are ignored; only the type code and the dimensions affect the
  // placement.
  NamedConstantPlacement placeNamedConstant(uint32_t, const char *,
                                            uint32_t TypeCode,
                                            ArrayRef<uint32_t> Dims) override {
    return layoutNamedConstant(Size, TypeCode, Dims);
  }
  // The running size starts at 0 and lives in the object, so the constants of several capture
  // calls follow on from each other only if they use the same linker.
  uint32_t Size = 0;
};

TEST(TransformFeedbackCapture, ByBufferSkippingUncapturedWithOneCounter) {
  StageModule S;
  const char *Text =
      "@a = global <4 x float> zeroinitializer, align 16\n"
      "@b = global <4 x float> zeroinitializer, align 16\n"
      "@c = global float 0.0, align 4\n"
      "declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr, <4 x float>, i32, i32)\n"
      "declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr, float, i32, i32)\n"
      "define void @main() {\n"
      "  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @a, <4 x float> "
      "<float 1.0, float 1.0, float 1.0, float 1.0>, i32 0, i32 4)\n"
      "  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @b, <4 x float> "
      "<float 2.0, float 2.0, float 2.0, float 2.0>, i32 0, i32 4)\n"
      "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @c, float "
      "3.0, i32 0, i32 1)\n"
      "  ret void\n}\n";
  LLVMModuleUpdater &U = S.parse(Text, VGLC_STAGE_VERTEX);
  // Three outputs, each with its own constant in the module: 1.0 for "a", 2.0 for "b" and 3.0 for
  // "c". A captured store can thus be traced to its variable by its value.
  VGLC_GLSL_SYMBOL A = makeRecord("a", 11), B = makeRecord("b", 11),
                   C = makeRecord("c", 0);
  uint32_t Strides[4] = {32, 16, 0, 0};
  // "a" goes to buffer 1 and "b" to buffer 0, so the list order is the reverse of the buffer
  // order. The all-ones buffer of "c" means that it is not captured.
  CapturedVarying V[] = {{&A, 1, 0, 0xFFFFFFFFu},
                         {&B, 0, 16, 0xFFFFFFFFu},
                         {&C, 0xFFFFFFFFu, 0, 0xFFFFFFFFu}};
  PlainLink Link;
  U.emitTransformFeedback(V, Strides, Link);
  // A second call without varyings must reuse the "vCnt" input; adding another would make the size
  // check below fail.
  U.emitTransformFeedback({}, Strides, Link);
  EXPECT_EQ(S.verify(), "");
  // Buffer 0 (b) is written first, @c not at all; one "vCnt" input.
  std::vector<vgpu::VGPUSymbolInfo> Inputs = S.symbols(vgpu::contract::SymbolsInput);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_EQ(Inputs[0].value, S.global("vCnt"));
  EXPECT_EQ(Inputs[0].field4, 0x4B104u);
  // Takes the first block in function order whose name starts with "tf.capture", as there may be
  // several.
  BasicBlock *Capture = nullptr;
  for (BasicBlock &BB : *S.M->getFunction("main"))
    if (!Capture && BB.getName().starts_with("tf.capture"))
      Capture = &BB;
  ASSERT_TRUE(Capture);
  std::vector<StoreInst *> Stores;
  for (Instruction &I : *Capture)
    if (auto *St = dyn_cast<StoreInst>(&I))
      Stores.push_back(St);
  // One store for each captured variable; a third would mean that "c" had been captured.
  ASSERT_EQ(Stores.size(), 2u);
  // Reads the first lane of a stored constant vector, enough to identify the variable because all
  // its lanes are equal.
  auto Lane = [](StoreInst *St) {
    return cast<ConstantFP>(cast<Constant>(St->getValueOperand())
                                ->getAggregateElement(0u))
        ->getValueAPF()
        .convertToFloat();
  };
  // The 2.0 of "b" comes first although "a" leads the list, so the stores are ordered by buffer.
  EXPECT_EQ(Lane(Stores[0]), 2.0f);
  EXPECT_EQ(Lane(Stores[1]), 1.0f);
  EXPECT_EQ(Stores[0]->getPointerAddressSpace(), 1u);
  // The outputs are still written after the capture, whatever the branch.
  EXPECT_EQ(S.calls("llvm.vgpu.global.fset.reg").size(), 2u);
  // The capture code must have created a global for each of the three named constants it loads.
  EXPECT_NE(S.global(getNamedConstantName(28)), nullptr);
  EXPECT_NE(S.global(getNamedConstantName(13)), nullptr);
  EXPECT_NE(S.global(getNamedConstantName(14)), nullptr);
}

TEST(TransformFeedbackCapture, OpenCasesAreInternalErrors) {
  StageModule S;
  // A "main" with nothing but a return, so the capture code finds no output write to work from.
  LLVMModuleUpdater &U =
      S.parse("define void @main() {\n  ret void\n}\n", VGLC_STAGE_VERTEX);
  PlainLink Link;
  uint32_t Strides[4] = {};
  // No register writes at the end of "main".
  EXPECT_THROW(U.emitTransformFeedback({}, Strides, Link), vgpu::FatalError);
}

} // namespace

namespace {

TEST(InterfaceRegisters, OutputsRemovedByNameOrRegisterWrite) {
  StageModule S;
  // "a" is written through a register call. "b" is stored to twice through the first base entry,
  // once by a null pointer and once by an integer cast of 0, and "c" once through the second
  // entry.
  LLVMModuleUpdater &U = S.parse(
      "@a = global <2 x float> zeroinitializer\n@b = global float 0.0\n"
      "@c = global float 0.0\n"
      "declare void @llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr, <2 x float>, i32, i32)\n"
      "define void @main() {\n"
      "  call void @llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr @a, <2 x float> "
      "zeroinitializer, i32 0, i32 2)\n"
      "  store float 1.0, ptr addrspace(8388608) null\n"
      "  store float 2.0, ptr addrspace(8388608) inttoptr (i32 0 to ptr "
      "addrspace(8388608))\n"
      "  store float 3.0, ptr addrspace(8388609) null\n"
      "  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0, !1}\n!0 = !{ptr @b}\n!1 = !{ptr @c}\n",
      VGLC_STAGE_TESS_CONTROL);
  // Succeeds for "a", which has a register write, and erases both the write and the global. "b" is
  // written only by plain stores, so the call returns false and leaves it for the removal by name.
  EXPECT_TRUE(U.eraseRegisterOutput("a"));
  EXPECT_FALSE(U.eraseRegisterOutput("b"));
  // Must remove both spellings of the address along with the global; a store that was missed would
  // show up in the count below.
  U.eraseNamedOutputs({"b"});
  EXPECT_EQ(S.verify(), "");
  EXPECT_EQ(S.global("a"), nullptr);
  EXPECT_EQ(S.global("b"), nullptr);
  EXPECT_NE(S.global("c"), nullptr);
  EXPECT_TRUE(S.calls("llvm.vgpu.global.fset.reg").empty());
  unsigned Stores = 0;
  for (Instruction &I : instructions(*S.M->getFunction("main")))
    Stores += isa<StoreInst>(I);
  // Only the store to "c" is left, so the removal does not reach into the neighbouring address
  // space.
  EXPECT_EQ(Stores, 1u);
}

} // namespace
