//===- VGPUAttributesTest.cpp - GPU attributes and the kernel test --------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vgpu;

namespace {

// Returns null when the text doesn't parse. The failure is recorded with ADD_FAILURE, which
// doesn't stop the test, so callers must check the result before using it.
std::unique_ptr<Module> parse(LLVMContext &Ctx, StringRef Text) {
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  if (!M) {
    std::string Msg;
    raw_string_ostream OS(Msg);
    Err.print("test", OS);
    ADD_FAILURE() << Msg;
  }
  return M;
}

// Serializes M to memory and reads it back into Ctx, which need not be M's own context.
// parseBitcodeFile reads function bodies eagerly, so the returned module doesn't depend on the
// local Buffer. Returns null when reading fails.
std::unique_ptr<Module> bitcodeRoundTrip(const Module &M, LLVMContext &Ctx) {
  SmallVector<char, 0> Buffer;
  raw_svector_ostream OS(Buffer);
  WriteBitcodeToFile(M, OS);
  Expected<std::unique_ptr<Module>> Back = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "bc"), Ctx);
  EXPECT_TRUE(bool(Back));
  return Back ? std::move(*Back) : nullptr;
}

// The list mixes usable and unusable entries: a function, a null operand, a global variable, and a
// function followed by an extra operand. afterSkipped comes behind the two unusable entries, so a
// reader that gave up at the first bad one would miss it. byAttr is a kernel by attribute alone
// and plain by neither route.
const char *KernelsIR = R"(
define void @byAttr() "kernel" { ret void }
define void @byList() { ret void }
define void @afterSkipped() { ret void }
define void @plain() { ret void }
@g = global i32 0
!opencl.kernels = !{!0, !1, !2, !3}
!0 = !{ptr @byList}
!1 = !{null}
!2 = !{ptr @g}
!3 = !{ptr @afterSkipped, !"extra"}
)";

TEST(VGPUAttributes, KernelTest) {
  LLVMContext Ctx;
  auto M = parse(Ctx, KernelsIR);
  ASSERT_TRUE(M);
  struct Case {
    const char *Name;
    bool Kernel;
  } Cases[] = {{"byAttr", true},
               {"byList", true},
               {"afterSkipped", true},
               {"plain", false}};
  for (const Case &C : Cases)
    EXPECT_EQ(isKernel(*M->getFunction(C.Name)), C.Kernel) << C.Name;

  // Without the named list only the attribute counts.
  M->eraseNamedMetadata(M->getNamedMetadata("opencl.kernels"));
  EXPECT_TRUE(isKernel(*M->getFunction("byAttr")));
  EXPECT_FALSE(isKernel(*M->getFunction("byList")));
  // This puts back an empty list, which must give the same answer as no list at all.
  M->getOrInsertNamedMetadata("opencl.kernels");
  EXPECT_FALSE(isKernel(*M->getFunction("byList")));
}

TEST(VGPUAttributes, TextOrder) {
  LLVMContext Ctx;
  AttrBuilder B(Ctx);
  // Added in the reverse of the expected order, so the text shows the printer's own ordering and
  // not the order of insertion.
  addGPUAttr(B, GPUAttr::ReadWrite);
  addGPUAttr(B, GPUAttr::WriteOnly);
  addGPUAttr(B, GPUAttr::Kernel);
  EXPECT_EQ(getAttributesAsString(AttributeSet::get(Ctx, B)),
            "kernel write_only read_write");

  // LLVM's own attributes first, alignment between the two GPU groups, the
  // Acc16Bit field as a number, the image marker not at all.
  AttrBuilder C(Ctx);
  addGPUAttr(C, GPUAttr::Queue);
  addGPUAttr(C, GPUAttr::WGSizeLimit1K);
  addGPUAttr(C, GPUAttr::Pipe);
  addGPUAttr(C, GPUAttr::KernelArgTypeVolatile);
  addGPUAttr(C, GPUAttr::ImageParam);
  setAcc16Bit(C, 2);
  C.addAlignmentAttr(16);
  C.addAttribute(Attribute::NoAlias);
  EXPECT_EQ(getAttributesAsString(AttributeSet::get(Ctx, C)),
            "noalias kernel_arg_type_volatile align 16 _pipe_ Acc16Bit 2 "
            "_1k_wg_size_limit_ _queue_");

  AttrBuilder Zero(Ctx);
  // Storing 0 after 2 clears the field: the set then prints as an empty string, not as "Acc16Bit
  // 0". The value 4 is refused with an exception.
  setAcc16Bit(Zero, 2);
  setAcc16Bit(Zero, 0);
  EXPECT_EQ(getAttributesAsString(AttributeSet::get(Ctx, Zero)), "");
  EXPECT_THROW(setAcc16Bit(Zero, 4), FatalError);
}

TEST(VGPUAttributes, Acc16BitValues) {
  LLVMContext Ctx;
  struct Case {
    const char *Value;
    unsigned Field;
  } Cases[] = {{"1", 1}, {"3", 3}, {"4", 0}, {"x", 0}, {"", 0}};
  // The reader is more lenient than the setter: text that is no number, or a number out of range
  // such as "4", reads as 0 and throws nothing.
  for (const Case &C : Cases) {
    AttrBuilder B(Ctx);
    // Writes the string attribute directly, because setAcc16Bit would throw on 4 and can't express
    // "x".
    B.addAttribute(Acc16BitAttrName, C.Value);
    EXPECT_EQ(getAcc16Bit(AttributeSet::get(Ctx, B)), C.Field) << C.Value;
  }
}

// The arguments pair qualifiers with parameters that do and don't support them. %misc must stay
// last: checkArguments finds it by position, and it has no row in ArgRows.
const char *ArgsIR = R"(
define void @k(ptr "vgpu.image" %img, ptr "vgpu.image" "write_only" %wimg,
               ptr "vgpu.image" "read_write" %rwimg, ptr %body,
               ptr "_pipe_" %rpipe, ptr "_pipe_" "write_only" %wpipe,
               i32 "rs_user" %notptr, ptr "rs_user" %user,
               ptr "kernel_arg_type_const" "kernel_arg_type_volatile" %cv,
               ptr "_pipe_" "kernel_arg_type_const" "kernel_arg_type_restrict" %pc,
               ptr "write_only" %wbody, i32 "vgpu.image" %intimg,
               ptr "rs_input" "rs_output" "_scale_" "_weight_image_" "_bvh_image_" "_queue_" %misc)
    "kernel" {
  ret void
}
)";

// Each row: argument name, read-only, write-only, read-write, pipe,
// read pipe, write pipe, rs_user, access qualifier, type qualifiers.
struct ArgRow {
  const char *Name;
  bool RO, WO, RW, Pipe, RPipe, WPipe, RSUser;
  unsigned Access, TypeQuals;
};
// An image or pipe without a qualifier counts as read: img and rpipe both have access 1. The
// read-only, write-only and read-write columns apply to images alone, so wpipe has 0 under
// write-only although its access is 2. Qualifiers on a plain pointer (wbody) or on an i32 (notptr,
// intimg) are ignored. For type qualifiers, const with volatile gives 5 in cv, while a pipe gives
// just 8, even in pc, which also carries const and restrict.
const ArgRow ArgRows[] = {
    {"img", 1, 0, 0, 0, 0, 0, 0, 1, 0},
    {"wimg", 0, 1, 0, 0, 0, 0, 0, 2, 0},
    {"rwimg", 0, 0, 1, 0, 0, 0, 0, 3, 0},
    {"body", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"rpipe", 0, 0, 0, 1, 1, 0, 0, 1, 8},
    {"wpipe", 0, 0, 0, 1, 0, 1, 0, 2, 8},
    {"notptr", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"user", 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {"cv", 0, 0, 0, 0, 0, 0, 0, 0, 5},
    {"pc", 0, 0, 0, 1, 1, 0, 0, 1, 8},
    {"wbody", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"intimg", 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Shared by the parsed function and its bitcode copy, so both must answer alike.
void checkArguments(const Function &F) {
  for (const ArgRow &R : ArgRows) {
    const Argument *A = nullptr;
    for (const Argument &Arg : F.args())
      if (Arg.getName() == R.Name)
        A = &Arg;
    // A fatal assertion returns from this function only, which is why it has to return void. The
    // calling test carries on after it.
    ASSERT_TRUE(A) << R.Name;
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(hasReadOnlyAccess(*A), R.RO);
    EXPECT_EQ(hasWriteOnlyAttr(*A), R.WO);
    EXPECT_EQ(hasReadWriteAttr(*A), R.RW);
    EXPECT_EQ(hasPipeAttr(*A), R.Pipe);
    EXPECT_EQ(isReadPipe(*A), R.RPipe);
    EXPECT_EQ(isWritePipe(*A), R.WPipe);
    EXPECT_EQ(hasRSUserAttr(*A), R.RSUser);
    EXPECT_EQ(getKernelArgAccessQualifier(*A), R.Access);
    EXPECT_EQ(getKernelArgTypeQualifiers(*A), R.TypeQuals);
  }
  // The last argument carries six unrelated attributes at once, so each query has to pick out its
  // own. The two negative checks below guard against queries that answer true for everything.
  const Argument &Misc = *F.getArg(F.arg_size() - 1);
  EXPECT_TRUE(hasRSInputAttr(Misc));
  EXPECT_TRUE(hasRSOutputAttr(Misc));
  EXPECT_TRUE(hasScaleAttr(Misc));
  EXPECT_TRUE(hasWeightImageAttr(Misc));
  EXPECT_TRUE(hasBVHImageAttr(Misc));
  EXPECT_TRUE(hasQueueAttr(Misc));
  EXPECT_FALSE(hasKernelArgConstAttr(Misc));
  EXPECT_FALSE(hasRSInputAttr(*F.getArg(0)));
  EXPECT_TRUE(isKernel(F));
}

TEST(VGPUAttributes, ArgumentQueries) {
  LLVMContext Ctx;
  auto M = parse(Ctx, ArgsIR);
  ASSERT_TRUE(M);
  checkArguments(*M->getFunction("k"));
}

TEST(VGPUAttributes, QueriesSurviveBitcode) {
  LLVMContext Ctx;
  auto M = parse(Ctx, ArgsIR);
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("k");
  // Function attributes are set through the API before writing, so the trip covers them as well as
  // the parameter attributes that came from the text.
  setAcc16Bit(F, 3);
  addGPUAttr(F, GPUAttr::UniformWGSize);

  // A second context makes the reader rebuild the attributes from the bitcode, with nothing shared
  // from Ctx.
  LLVMContext Other;
  auto Back = bitcodeRoundTrip(*M, Other);
  ASSERT_TRUE(Back);
  const Function &G = *Back->getFunction("k");
  checkArguments(G);
  EXPECT_EQ(getAcc16Bit(G.getAttributes().getFnAttrs()), 3u);
  EXPECT_EQ(getAttributesAsString(G.getAttributes().getFnAttrs()),
            "kernel Acc16Bit 3 uniformwgsize");
}

TEST(VGPUAttributes, Setters) {
  LLVMContext Ctx;
  auto M = parse(Ctx, "define void @f(ptr %p, i32 %i) { ret void }");
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("f");
  EXPECT_FALSE(isKernel(F));
  addGPUAttr(F, GPUAttr::Kernel);
  EXPECT_TRUE(isKernel(F));

  // The pointer is marked as an image before it gets its access qualifier, since a qualifier
  // counts on images and not on plain pointers, as the wbody row shows for write_only.
  markImageParam(*F.getArg(0));
  addGPUAttr(*F.getArg(0), GPUAttr::ReadWrite);
  EXPECT_TRUE(hasReadWriteAttr(*F.getArg(0)));
  // An i32 can't be an image parameter: marking it throws, and isImageParam still answers false
  // afterwards.
  EXPECT_THROW(markImageParam(*F.getArg(1)), FatalError);
  EXPECT_FALSE(isImageParam(*F.getArg(1)));
}

} // namespace
