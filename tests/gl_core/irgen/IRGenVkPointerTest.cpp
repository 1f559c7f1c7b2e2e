// Buffer pointers and driver-constant globals: the "$VkPointer" layout and
// its construction, advancing, the load and store forms per chip and
// option, the workgroup cast, and the two driver globals made once.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Each test builds pointer values in a fresh module and compares the printed IR with ordered CHECK
// lines, next to direct checks on types and callee names. The helper provides the buffer they
// start from, a global in address space 1, which is why the expected intrinsic names end in p1i8.
// The module owns the global, and LLVM renames a second "buf" made in the same module.
class IRGenVkPointer : public IRGenFixture {
protected:
  static Value *bufferPointer(LLVMIRGen &G) {
    auto *GV = new GlobalVariable(*G.module, G.i32Ty, false,
                                  GlobalValue::ExternalLinkage, nullptr, "buf",
                                  nullptr, GlobalValue::NotThreadLocal, 1);
    return GV;
  }
};

TEST_F(IRGenVkPointer, BuildAdvanceLoadStoreAndCast) {
  // The cases hold the address of these options, so they must outlive the loop.
  VGLC_SHADER_OPTIONS AddressForm = optionsWith(1u << 4);
  struct Case {
    const VGLC_SHADER_OPTIONS *Options;
    const char *Load, *Store;
  } Cases[] = {
      {nullptr, "llvm.vgpu.ldgb.i32.i32", "llvm.vgpu.stgb.i32.i32"},
      {&AddressForm, "llvm.vgpu.ldgba.i32.i32", "llvm.vgpu.stgba.i32.i32"},
  };
  for (const Case &C : Cases) {
    LLVMIRGen &G = generator(5, C.Options, true);
    openMain(G);
    StructType *T = G.getVkPointerType();
    // The type is made once per generator and then returned again.
    EXPECT_EQ(G.getVkPointerType(), T);
    EXPECT_EQ(T->getName(), "$VkPointer");
    ASSERT_EQ(T->getNumElements(), 5u);
    EXPECT_TRUE(T->getElementType(4)->isPointerTy());
    Value *P = G.createVkPointer(bufferPointer(G));
    // Advancing by 12 bytes updates two fields: field 0 counts 4-byte elements and grows by 3,
    // while field 3 counts bytes and grows by 12. The add instructions in the CHECK text show
    // both.
    Value *Q = G.advanceVkPointer(P, 12);
    auto *Load = cast<CallInst>(G.emitPointerLoad(Q, G.i32Ty));
    EXPECT_EQ(Load->getCalledFunction()->getName(), C.Load);
    auto *Store = G.emitPointerStore(Q, G.oneI32);
    EXPECT_EQ(Store->getCalledFunction()->getName(), C.Store);
    Value *W = G.castVkPointerToWorkgroup(bufferPointer(G));
    EXPECT_EQ(W->getType()->getPointerAddressSpace(), 3u);
    // A structure cannot be loaded through such a pointer in one call and is refused.
    EXPECT_THROW(G.emitPointerLoad(Q, StructType::get(G.i32Ty)),
                 vgpu::FatalError);
    // The CHECK lines match in order: the five queries that fill the fields, the two advances,
    // then the workgroup cast. S and O capture the extracted fields so that each add is tied to
    // its own field.
    checkModule(*G.module, "IRGenVkPointer",
                C.Options ? "address-form" : "offset-form",
                "CHECK: call i32 @llvm.vgpu.vkptr.get.ssbo.offset.p1i8(\n"
                "CHECK: call i32 @llvm.vgpu.vkptr.get.binding.set.p1i8(\n"
                "CHECK: call i32 @llvm.vgpu.vkptr.get.bindless.offset.p1i8(\n"
                "CHECK: call i32 @llvm.vgpu.vkptr.get.offset.p1i8(\n"
                "CHECK: call ptr @llvm.vgpu.vkptr.get.base.address.p1i8(\n"
                "CHECK: [[S:%.*]] = extractvalue %\"$VkPointer\" {{.*}}, 0\n"
                "CHECK: [[O:%.*]] = extractvalue %\"$VkPointer\" {{.*}}, 3\n"
                "CHECK: add i32 [[S]], 3\n"
                "CHECK: add i32 [[O]], 12\n"
                "CHECK: addrspacecast ptr addrspace(1) {{.*}} to ptr "
                "addrspace(3)\n");
  }
}

TEST_F(IRGenVkPointer, DriverConstantsAreMadeOnce) {
  LLVMIRGen &G = generator(0);
  GlobalVariable *D = G.getDrawParametersGlobal();
  EXPECT_EQ(G.getDrawParametersGlobal(), D);
  EXPECT_EQ(D->getValueType(), G.v4i32Ty);
  EXPECT_TRUE(D->isConstant());
  EXPECT_FALSE(D->hasInitializer());
  GlobalVariable *T = G.getFramebufferTimeGlobal();
  EXPECT_EQ(T->getValueType(), FixedVectorType::get(G.floatTy, 2));
  NamedMDNode *Const = G.module->getNamedMetadata(contract::SymbolsConst);
  ASSERT_TRUE(Const);
  // Three getter calls leave two entries, because the repeated request for the draw parameters
  // registers nothing new.
  EXPECT_EQ(Const->getNumOperands(), 2u);
  // The fixture's Mk3 part (family 2, legacy mode) takes the second counter.
  EXPECT_EQ(G.slotCounterA, 1u);
  // The counter starts at 5 and each of the two globals takes one slot.
  EXPECT_EQ(G.slotCounterB, 7u);
  checkModule(*G.module, "IRGenVkPointer", "driver-constants",
              "CHECK: @\"$drawParameters\" = external constant <4 x i32>\n"
              "CHECK: @\"$constRam_framebufferTime\" = external constant <2 x "
              "float>\n");
}

// The first counter from family 3 on, and on family 2 out of legacy mode
// (option word 0 bit 11); the second otherwise.
TEST_F(IRGenVkPointer, DriverConstantsCountByFamily) {
  const struct {
    int32_t Family;
    uint32_t Word0;
    // One global is made per case, so from the starting values 1 and 5 exactly one counter moves:
    // (2, 5) when the first is used, (1, 6) when the second is.
    uint32_t A, B;
  } Cases[] = {{1, 1u << 11, 1, 6}, {2, 0, 1, 6}, {2, 1u << 11, 2, 5},
               {3, 0, 2, 5}, {4, 0, 2, 5}};
  for (const auto &C : Cases) {
    LLVMIRGen &G = familyGenerator(C.Family, C.Word0);
    G.getDrawParametersGlobal();
    EXPECT_EQ(G.slotCounterA, C.A) << C.Family << " " << C.Word0;
    EXPECT_EQ(G.slotCounterB, C.B) << C.Family << " " << C.Word0;
  }
}

// The structure is stored whole but read back one field at a time, each loaded value being
// inserted into a new structure.
TEST_F(IRGenVkPointer, SlotsAndReadingBackFieldByField) {
  LLVMIRGen &G = generator(5, nullptr, true);
  Function *F = openMain(G);
  IROperand *Slot = G.createVkPointerSlot("p");
  ASSERT_TRUE(Slot && Slot->info);
  auto *A = cast<AllocaInst>(Slot->info->value);
  EXPECT_EQ(A->getAllocatedType(), G.getVkPointerType());
  // The slot goes to the entry block, and the CHECK-NEXT below requires it to be the first
  // instruction there.
  EXPECT_EQ(A->getParent(), &F->getEntryBlock());
  G.createStore(G.createVkPointer(bufferPointer(G)), A);
  Value *Back = G.loadVkPointer(A);
  EXPECT_EQ(Back->getType(), G.getVkPointerType());
  // The source must be a pointer, so an integer constant is fatal.
  EXPECT_THROW(G.loadVkPointer(G.oneI32), vgpu::FatalError);
  // Fields 1 and 4 stand for the rest: an i32 field and the pointer field.
  checkModule(*G.module, "IRGenVkPointer", "slot",
              "CHECK: entry:\nCHECK-NEXT: %p = alloca %\"$VkPointer\"\n"
              "CHECK: store %\"$VkPointer\" {{.*}}, ptr %p\n"
              "CHECK: [[F1:%.*]] = getelementptr %\"$VkPointer\", ptr %p, i32 0, i32 1\n"
              "CHECK-NEXT: load i32, ptr [[F1]]\n"
              "CHECK: [[F4:%.*]] = getelementptr %\"$VkPointer\", ptr %p, i32 0, i32 4\n"
              "CHECK-NEXT: [[B:%.*]] = load ptr, ptr [[F4]]\n"
              "CHECK-NEXT: insertvalue %\"$VkPointer\" {{.*}}, ptr [[B]], 4\n");
}

} // namespace vglc_test
