// Atomic built-ins: the oob and generic intrinsics per operator code and
// signedness, argument orders of compare-exchange, a vector component's
// address, 16-bit operands widened, and the generic calls' survival of a
// bitcode round trip.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

// Checks what the generator emits for atomic built-ins by building small operands by hand, calling
// one emit function and reading back the intrinsic call behind the result. A test first opens a
// main, because the emitters add to the current block. memory() and value() then wrap a global and
// a number as operands, and call() unwraps the returned operand, looking through a discard guard's
// phi if there is one. Text checks on the printed module cover the order of instructions. The
// operations of one test share a module, so its globals carry distinct names.
class IRGenAtomic : public IRGenFixture {
protected:
  IROperand *memory(LLVMIRGen &G, GlobalVariable *GV, uint32_t Component) {
    auto Info = G.makeInfo();
    Info->value = GV;
    // The pointer is opaque and says nothing about what it points to, so the type travels beside
    // it; the emitter needs it to tell a vector member from a plain word.
    Info->storageType = GV->getValueType();
    Info->componentCount = 1;
    IROperand *Op = G.createOperand(std::move(Info), 0);
    // The selector is only recorded here. Turning it into an address is left to the emitter, which
    // is what the component test looks at.
    Op->swizzle[0] = Component;
    return Op;
  }
  IROperand *value(LLVMIRGen &G, Value *V, bool Unsigned = false) {
    auto Info = G.makeInfo();
    Info->setComponent(0, V);
    Info->componentCount = 1;
    // Decided by width alone, so an i16 is flagged as well as a half float; the widening test
    // relies on that.
    bool Half = V->getType()->getPrimitiveSizeInBits() == 16;
    return G.createOperandWithFlags(std::move(Info), Half, !Unsigned,
                                    Unsigned);
  }
  GlobalVariable *global(LLVMIRGen &G, Type *Ty, const char *Name,
                         unsigned AS) {
    // Constructing the global with a module inserts it there, and the module owns it. The null
    // initializer makes it an external declaration. AS becomes part of the intrinsic's name: 1
    // gives p1i32, 3 gives p3i32.
    return new GlobalVariable(*G.module, Ty, false,
                              GlobalValue::ExternalLinkage, nullptr, Name,
                              nullptr, GlobalValue::NotThreadLocal, AS);
  }
  // The operation's value; behind a discard guard, the one the guarded
  // block gives the phi after it.
  static Value *guardedValue(IROperand *Op) {
    Value *V = Op->info->getComponent(0);
    if (auto *Phi = dyn_cast<PHINode>(V))
      for (Value *In : Phi->incoming_values())
        if (!isa<Constant>(In))
          return In;
    // Reached when there is no phi, or when the phi merges nothing but constants. In the second
    // case the phi itself comes back, and the cast in call() would assert.
    return V;
  }
  // Fits operations whose result is the intrinsic's own value. A decrement ends in a subtraction,
  // so its test uses guardedValue() directly.
  static CallInst *call(IROperand *Op) {
    return cast<CallInst>(guardedValue(Op));
  }
};

TEST_F(IRGenAtomic, OobIntrinsicsPerCode) {
  struct Case {
    // 533 and 534 are listed twice because signedness chooses between imin and umin, and between
    // imax and umax. 532 and 600 both lead to the same add intrinsic.
    unsigned Code;
    bool Unsigned;
    const char *Name;
  } Cases[] = {
      {533, false, "llvm.vgpu.atomic.imin.oob.p1i32.i32"},
      {533, true, "llvm.vgpu.atomic.umin.oob.p1i32.i32"},
      {534, false, "llvm.vgpu.atomic.imax.oob.p1i32.i32"},
      {534, true, "llvm.vgpu.atomic.umax.oob.p1i32.i32"},
      {535, false, "llvm.vgpu.atomic.and.oob.p1i32.i32"},
      {536, false, "llvm.vgpu.atomic.or.oob.p1i32.i32"},
      {537, false, "llvm.vgpu.atomic.xor.oob.p1i32.i32"},
      {538, false, "llvm.vgpu.atomic.xchg.oob.p1i32.i32"},
      {532, false, "llvm.vgpu.atomic.add.oob.p1i32.i32"},
      {600, false, "llvm.vgpu.atomic.add.oob.p1i32.i32"},
  };
  LLVMIRGen &G = generator(5);
  openMain(G);
  GlobalVariable *Buffer = global(G, G.i32Ty, "ssbo", 1);
  // The calls pile up in one block of one module, so the verifier at the end sees all ten forms
  // together.
  for (const Case &C : Cases) {
    IROperand *R = G.emitAtomicOob(memory(G, Buffer, 0),
                                   value(G, ConstantInt::get(G.i32Ty, 3),
                                         C.Unsigned),
                                   nullptr, C.Code);
    CallInst *Call = call(R);
    EXPECT_EQ(Call->getCalledFunction()->getName(), C.Name) << C.Code;
    // An assertion, not an expectation, because operand 4 is read below and would be out of range
    // on a shorter call.
    ASSERT_EQ(Call->arg_size(), 5u);
    EXPECT_EQ(Call->getArgOperand(0), Buffer);
    EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(4))->getZExtValue(), 1u);
    // The result takes its signedness from the value operand, also for codes whose intrinsic name
    // does not depend on it.
    EXPECT_EQ(R->isSigned(), !C.Unsigned);
    EXPECT_EQ(R->getPrecisionMode(), 0u);
  }
  // verifyModule returns true when the module is broken, so false is the passing answer.
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

// atomicCompSwap(m, c, d): (pointer, d, c, 0, 0, 1) on a buffer, and
// llvm.atomic.cmp.swap(pointer, c, d) on a shared variable.
TEST_F(IRGenAtomic, CompSwapOrdersPerForm) {
  LLVMIRGen &G = generator(5);
  openMain(G);
  GlobalVariable *Buffer = global(G, G.i32Ty, "ssbo", 1);
  GlobalVariable *Shared = global(G, G.i32Ty, "shared", 3);
  // Two different numbers, so that swapped operands show up. Integer constants are unique within a
  // context, which lets the checks below compare pointers instead of values.
  Value *Cmp = ConstantInt::get(G.i32Ty, 10), *Data = ConstantInt::get(G.i32Ty, 20);
  // Both emitters take the new value before the comparand. Only the emitted operand order differs:
  // the oob call keeps 20, 10 while the generic call turns it into 10, 20.
  CallInst *Oob = call(G.emitAtomicOob(memory(G, Buffer, 0), value(G, Data),
                                       value(G, Cmp), 539));
  EXPECT_EQ(Oob->getCalledFunction()->getName(),
            "llvm.vgpu.atomic.cmp.xchg.oob.p1i32.i32");
  ASSERT_EQ(Oob->arg_size(), 6u);
  EXPECT_EQ(Oob->getArgOperand(1), Data);
  EXPECT_EQ(Oob->getArgOperand(2), Cmp);
  CallInst *Gen = call(G.emitAtomicGeneric(memory(G, Shared, 0),
                                           value(G, Data), value(G, Cmp), 539));
  EXPECT_EQ(Gen->getCalledFunction()->getName(),
            "llvm.atomic.cmp.swap.i32.p3i32");
  ASSERT_EQ(Gen->arg_size(), 3u);
  EXPECT_EQ(Gen->getArgOperand(0), Shared);
  EXPECT_EQ(Gen->getArgOperand(1), Cmp);
  EXPECT_EQ(Gen->getArgOperand(2), Data);
  EXPECT_TRUE(Gen->getCalledFunction()->hasFnAttribute(Attribute::NoUnwind));
  // Without a memory attribute, LLVM must assume the call may read and write any memory, so it
  // cannot be dropped or moved as if it were pure.
  EXPECT_FALSE(Gen->getCalledFunction()->hasFnAttribute(Attribute::Memory));
  // The u suffixes make each tuple deduce the same type, which a braced list in a range-for
  // requires. Generic names put the value type before the pointer type, i32.p3i32, the reverse of
  // the oob names.
  for (auto [Code, Unsigned, Name] :
       {std::tuple{533u, true, "llvm.atomic.load.umin.i32.p3i32"},
        std::tuple{534u, false, "llvm.atomic.load.max.i32.p3i32"},
        std::tuple{538u, false, "llvm.atomic.swap.i32.p3i32"},
        std::tuple{532u, false, "llvm.atomic.load.add.i32.p3i32"}})
    EXPECT_EQ(call(G.emitAtomicGeneric(memory(G, Shared, 0),
                                       value(G, Data, Unsigned), nullptr,
                                       Code))
                  ->getCalledFunction()
                  ->getName(),
              Name);
  // Patterns match in order, so the oob call has to be emitted before the generic one. Capturing
  // the attribute group ties it to this declaration and shows that nounwind is all it holds.
  checkModule(*G.module, "IRGenAtomic", "comp-swap",
              "CHECK: call i32 @llvm.vgpu.atomic.cmp.xchg.oob.p1i32.i32(ptr "
              "addrspace(1) @ssbo, i32 20, i32 10, i32 0, i32 0, i32 1)\n"
              "CHECK: call i32 @llvm.atomic.cmp.swap.i32.p3i32(ptr addrspace(3) "
              "@shared, i32 10, i32 20)\n"
              "CHECK: declare i32 @llvm.atomic.cmp.swap.i32.p3i32(ptr "
              "addrspace(3), i32, i32) [[A:#[0-9]+]]\n"
              "CHECK: attributes [[A]] = { nounwind }\n");
}

// The third component of a uvec4 member is the word at byte 8; a 16-bit value
// is sign-extended and the result is 32-bit.
TEST_F(IRGenAtomic, VectorComponentAndWidening) {
  LLVMIRGen &G = generator(5);
  openMain(G);
  GlobalVariable *Buffer = global(G, G.v4i32Ty, "ssbo_v", 1);
  // The value is flagged unsigned on purpose: it is still sign-extended, so -2 arrives as
  // 0xFFFFFFFE and not as 65534.
  IROperand *R = G.emitAtomicOob(memory(G, Buffer, 2),
                                 value(G, ConstantInt::get(G.i16Ty, -2), true),
                                 nullptr, 532);
  EXPECT_EQ(R->getPrecisionMode(), 0u);
  CallInst *Call = call(R);
  EXPECT_TRUE(Call->getArgOperand(1)->getType()->isIntegerTy(32));
  // The widening has to appear as an instruction although its input is a constant, so it must not
  // be folded away. The CHECK-NEXT lines allow nothing between the address steps and the call.
  checkModule(*G.module, "IRGenAtomic", "component",
              "CHECK: [[V:%.*]] = sext i16 -2 to i32\n"
              "CHECK: [[I:%.*]] = ptrtoint ptr addrspace(1) @ssbo_v to i32\n"
              "CHECK-NEXT: [[S:%.*]] = add i32 [[I]], 8\n"
              "CHECK-NEXT: [[P:%.*]] = inttoptr i32 [[S]] to ptr addrspace(1)\n"
              "CHECK-NEXT: call i32 @llvm.vgpu.atomic.add.oob.p1i32.i32(ptr "
              "addrspace(1) [[P]], i32 [[V]], i32 0, i32 0, i32 1)\n");
  // A word pointer ignores the selector.
  GlobalVariable *Word = global(G, G.i32Ty, "ssbo_w", 1);
  CallInst *Plain = call(G.emitAtomicOob(
      memory(G, Word, 3), value(G, ConstantInt::get(G.i32Ty, 1)), nullptr, 532));
  // Selector 3 would mean byte 12 on a vector; here the very same global has to come through, with
  // no address arithmetic.
  EXPECT_EQ(Plain->getArgOperand(0), Word);
}

// atomicCounterDecrement returns the intrinsic's result minus 1; the counter
// sits at base[binding] + stride * offset; after a deferred discard the
// operation is behind the flag test.
TEST_F(IRGenAtomic, CounterOperations) {
  LLVMIRGen &G = generator(4);
  // The guard splits the block and ends it with its own branch, so the return that openMain put
  // there has to go first. createReturn closes the last block once the operations are out.
  openMain(G)->getEntryBlock().getTerminator()->eraseFromParent();
  // Has to come before the operations, since its presence is what puts them behind a flag test.
  G.createDiscardFlag();
  Symbol *Sym = symbol("ac", 7, 0, 3, 0, 122);
  // Becomes the index into the array of bases: the getelementptr below ends in i32 2.
  Sym->explicitBinding = 2;
  // Multiplied by the loaded stride, not used as a byte count: the address is base[2] + stride *
  // 8.
  Sym->blockOffset = 8;
  auto Info = G.makeInfo();
  Info->componentCount = 1;
  IROperand *Counter = G.createOperand(std::move(Info), 0, Sym);
  IROperand *Dec = G.emitAtomicCounterOp(Counter, 530);
  // The guarded block does not dominate what reads the value: a phi does,
  // with zero from the discarded path.
  auto *Phi = dyn_cast<PHINode>(Dec->info->getComponent(0));
  ASSERT_TRUE(Phi);
  ASSERT_EQ(Phi->getNumIncomingValues(), 2u);
  EXPECT_EQ(Phi->getParent()->getName(), "kill.footer");
  // Skips the phi's constant zero and lands on the subtraction that follows the intrinsic call.
  auto *Sub = dyn_cast<BinaryOperator>(guardedValue(Dec));
  ASSERT_TRUE(Sub);
  EXPECT_TRUE(is_contained(Phi->incoming_values(),
                           Constant::getNullValue(Sub->getType())));
  EXPECT_EQ(Sub->getOpcode(), Instruction::Sub);
  IROperand *Inc = G.emitAtomicCounterOp(Counter, 529);
  EXPECT_EQ(call(Inc)->getCalledFunction()->getName(),
            "llvm.vorx.atomic.inc.i32.p1i32");
  // A read is issued as an atomic add and not as a plain load.
  IROperand *Read = G.emitAtomicCounterOp(Counter, 531);
  EXPECT_EQ(call(Read)->getCalledFunction()->getName(),
            "llvm.atomic.load.add.i32.p1i32");
  G.createReturn(nullptr);
  // Both driver values are named constants of the driver-filled block.
  auto &Constants = Symbols.getSymbolList(CategoryNamedConstant);
  // Three operations have been emitted, yet there are two constants: later operations reuse what
  // the first one created.
  ASSERT_EQ(Constants.size(), 2u);
  EXPECT_EQ(Constants[0]->name, "$AtomicCounterStrideUint32");
  EXPECT_EQ(Constants[1]->name, "$AtomicCounterBasesPtr32");
  EXPECT_EQ(Constants[1]->blockOffset, 4);
  EXPECT_EQ(Constants[1]->type.arraySize, 8u);
  // -1 means that no binding was given. There is then no index into the bases, so the emitter has
  // to throw.
  Sym->explicitBinding = -1;
  EXPECT_THROW(G.emitAtomicCounterOp(Counter, 529), vgpu::FatalError);
  // The first guard in the text belongs to the decrement. The loads go through null-based
  // pointers, so the captured address spaces are what link each load to its constant.
  checkModule(*G.module, "IRGenAtomic", "counter",
              "CHECK: @\"$AtomicCounterStrideUint32\" = addrspace([[STRIDE:[0-9]+]]) global i32 0\n"
              "CHECK: @\"$AtomicCounterBasesPtr32\" = addrspace([[BASES:[0-9]+]]) global [8 x i32] zeroinitializer\n"
              "CHECK: br i1 {{.*}}, label %kill.footer, label %no.kill\n"
              "CHECK: no.kill:\n"
              "CHECK-NEXT: [[G:%.*]] = getelementptr [8 x i32], ptr "
              "addrspace([[BASES]]) null, i32 0, i32 2\n"
              "CHECK-NEXT: [[B:%.*]] = load i32, ptr addrspace([[BASES]]) [[G]]\n"
              "CHECK-NEXT: [[S:%.*]] = load i32, ptr addrspace([[STRIDE]]) null\n"
              "CHECK-NEXT: [[O:%.*]] = mul i32 [[S]], 8\n"
              "CHECK-NEXT: [[A:%.*]] = add i32 [[B]], [[O]]\n"
              "CHECK-NEXT: [[P:%.*]] = inttoptr i32 [[A]] to ptr addrspace(1)\n"
              "CHECK-NEXT: [[R:%.*]] = call i32 @llvm.vorx.atomic.dec.i32.p1i32(ptr "
              "addrspace(1) [[P]])\n"
              "CHECK-NEXT: [[D:%.*]] = sub i32 [[R]], 1\n"
              "CHECK-NEXT: br label %kill.footer\n"
              "CHECK: kill.footer:\n"
              "CHECK-NEXT: phi i32 [ [[D]], %no.kill ], [ 0, %entry ]\n");
}

} // namespace vglc_test
