//===- VGPUKernelArgTypesTest.cpp - Type sizes of the constant layout -----===//

#include "VGPUTestMachineFunction.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;
using TM_ = VGPUTargetMachine;

namespace {

// Checks the sizes, element types and component counts that VGPUTargetMachine reports, against
// tables worked out by hand. Two of the tests parse the Globals module, look its symbols up by
// name and pass the values or their types to the queries; the third needs no IR and feeds in
// machine value types directly.
class VGPUKernelArgTypeSizes : public MachineInstrTest {
public:
  std::unique_ptr<Module> parse(const char *IR) {
    SMDiagnostic Err;
    std::unique_ptr<Module> Mod = parseAssemblyString(IR, Err, Ctx);
    // EXPECT does not end the test, so a parse error still returns a null module and callers must
    // stop on it with ASSERT_TRUE.
    EXPECT_TRUE(Mod) << Err.getMessage().str();
    return Mod;
  }
};

// The layout makes address space 1 pointers 64 bits wide. getElementBits is handed this layout and
// reports 64 for the leading pointer of @sp; getPointeeStoreSize takes no layout and is expected
// to give 4 for @p1.
const char *const Globals = R"(
target datalayout = "e-p:32:32-p1:64:64-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n32"
%S = type { i8, i32 }
%Empty = type {}
@i16 = global i16 0
@v3 = global <3 x float> zeroinitializer
@arr = global [4 x <2 x half>] zeroinitializer
@s = global %S zeroinitializer
@p0 = global ptr null
@p1 = global ptr addrspace(1) null
@v2i64 = global <2 x i64> zeroinitializer
@sp = global { ptr addrspace(1), float } zeroinitializer
define void @k(ptr addrspace(2) %a, ptr %b, i32 %c) {
  %x = load i32, ptr addrspace(2) %a
  ret void
}
)";

// Sizes include padding: @arr is 4 * (2 * 2) = 16 bytes, and @s is i8, three bytes of padding and
// i32, 8 in all. An unknown pointee gives 0, not an error.
TEST_F(VGPUKernelArgTypeSizes, PointeeStoreSizes) {
  auto Mod = parse(Globals);
  ASSERT_TRUE(Mod);
  Function *K = Mod->getFunction("k");
  struct Case {
    const Value *V;
    uint64_t Bytes;
  } Cases[] = {
      {Mod->getGlobalVariable("i16"), 2},
      {Mod->getGlobalVariable("v3"), 16}, // 12 bytes rounded up to its alignment
      {Mod->getGlobalVariable("arr"), 16},
      {Mod->getGlobalVariable("s"), 8},
      {Mod->getGlobalVariable("p0"), 4},
      {Mod->getGlobalVariable("p1"), 4}, // the pointer width of address space 1 of our layout
      {K->getArg(0), 4},                 // the type of its first load
      {K->getArg(1), 0},                 // nothing tells its pointee
      {K->getArg(2), 0},                 // not a pointer
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.V->getName().str());
    EXPECT_EQ(TM->getPointeeStoreSize(C.V), C.Bytes);
  }
}

TEST_F(VGPUKernelArgTypeSizes, ElementSizesAndSimpleTypes) {
  auto Mod = parse(Globals);
  ASSERT_TRUE(Mod);
  const DataLayout &L = Mod->getDataLayout();
  // Globals are opaque pointers, so the stored type has to come from getValueType; getType would
  // give ptr for each of them.
  auto Ty = [&](const char *G) { return Mod->getGlobalVariable(G)->getValueType(); };
  struct Case {
    const char *Global;
    uint64_t Bytes, Bits;
  } Cases[] = {
      {"arr", 2, 16}, {"s", 1, 8}, {"v2i64", 8, 64}, {"sp", 8, 64}, {"p0", 4, 32},
  };
  // Arrays and vectors are peeled down to one scalar, and a struct answers with its first member:
  // @arr goes to <2 x half>, then half, giving 2 bytes and 16 bits.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Global);
    EXPECT_EQ(TM_::getElementStoreSize(Ty(C.Global), L), C.Bytes);
    EXPECT_EQ(TM_::getElementBits(Ty(C.Global), L), C.Bits);
  }
  Type *Empty = StructType::getTypeByName(Ctx, "Empty");
  ASSERT_TRUE(Empty);
  // With no first member there is nothing to measure, and that ends in a fatal error instead of a
  // size of 0.
  EXPECT_THROW(TM_::getElementStoreSize(Empty, L), vgpu::FatalError);

  EXPECT_EQ(TM_::getValueSimpleVT(Mod->getGlobalVariable("arr")), MVT(MVT::f16));
  EXPECT_EQ(TM_::getValueSimpleVT(Mod->getGlobalVariable("v2i64")), MVT(MVT::i64));
  // Unlike the element queries above, this one does not look into a struct: the default MVT()
  // means no simple type.
  EXPECT_EQ(TM_::getValueSimpleVT(Mod->getGlobalVariable("s")), MVT());
  EXPECT_EQ(TM_::getValueSimpleVT(Mod->getFunction("k")->getArg(2)), MVT(MVT::i32));
  EXPECT_EQ(TM_::getValueSimpleVT(Mod->getFunction("k")->getArg(1)), MVT());
  EXPECT_EQ(TM_::getScalarSimpleVT(FixedVectorType::get(Type::getInt32Ty(Ctx), 4)),
            MVT(MVT::i32));
  EXPECT_EQ(TM_::getScalarSimpleVT(Type::getIntNTy(Ctx, 24)), MVT());
}

TEST_F(VGPUKernelArgTypeSizes, ComponentCountsAndTypes) {
  struct Case {
    MVT VT;
    uint32_t Count;
    MVT Component;
  } Cases[] = {
      {MVT::i64, 2, MVT::i32},   {MVT::f32, 1, MVT::f32},   {MVT::f64, 1, MVT::f64},
      {MVT::v4i64, 8, MVT::i32}, {MVT::v3f32, 3, MVT::f32}, {MVT::i1, 1, MVT::i8},
      {MVT::v4i1, 4, MVT::i8},   {MVT::v2f16, 2, MVT::f16},
  };
  // An i64 counts as two i32 components, so v4i64 gives 4 * 2 = 8, while f64 stays whole. An i1 is
  // held as one i8.
  for (const Case &C : Cases) {
    SCOPED_TRACE(EVT(C.VT).getEVTString());
    EXPECT_EQ(TM_::getTypeComponentCount(C.VT), C.Count);
    EXPECT_EQ(TM_::getComponentVT(C.VT), C.Component);
  }
}

} // namespace
