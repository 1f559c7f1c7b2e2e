//===- VGPUFastISelTest.cpp - The fast selector's registers and emitters ===//
//
// Register groups and their hints, selection records and fix-ups, constant
// materialisation, source-modifier folds, and the small emitters (address
// register, combines, coercion, copies out of constant and uniform files),
// each on a selector set up for a function of IR text.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Word packs two counts: the low byte is how many registers of the group follow this one, the next
// byte is its position. In a group of four, 0x102 is position 1 with two registers after it, and
// 0x300 is the last.
struct Hint {
  uint32_t Kind, Word;
};

// Walks ids upward from First, so it also relies on the group being consecutive. Want's length
// sets how many registers are checked. Nothing past it is looked at, and a mismatch does not stop
// the later comparisons.
void expectHints(SelectorFixture &F, Register First, std::vector<Hint> Want) {
  for (unsigned K = 0; K != Want.size(); ++K) {
    VGPURegHint H = F.hint(Register(First.id() + K));
    EXPECT_EQ(H.Kind, Want[K].Kind) << "register " << K;
    EXPECT_EQ(H.Word, Want[K].Word) << "register " << K;
  }
}

TEST(FastISelFrameRegisters, InstructionResultsGetConsecutiveGroups) {
  SelectorFixture F;
  // A failed parse has to end the test here, because everything below dereferences instructions
  // looked up by name.
  ASSERT_TRUE(
      F.parse("define void @main() {\n"
              "  %v4 = fadd <4 x float> zeroinitializer, zeroinitializer\n"
              "  %v8 = fadd <8 x float> zeroinitializer, zeroinitializer\n"
              "  %w = add i64 1, 2\n"
              "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // Four floats: four FullRC registers, each knowing the ones after it and
  // its position.
  Register V4 = S.getRegForValue(F.inst("v4"));
  // Results of a float operation carry kind 6. The integer pair further down carries kind 3 with
  // the same word layout.
  expectHints(F, V4, {{6, 3}, {6, 0x102}, {6, 0x201}, {6, 0x300}});
  EXPECT_EQ(F.MF->getRegInfo().getRegClass(V4), &VGPU::FullRCRegClass);
  EXPECT_EQ(S.lookupValueReg(F.inst("v4")), V4);
  // Eight registers and no hints.
  Register V8 = S.getRegForValue(F.inst("v8"));
  // Holds because the checks in between create no register. Another getRegForValue of a new value
  // placed before this one would shift the id.
  EXPECT_EQ(V8.id(), V4.id() + 4);
  for (unsigned K = 0; K != 8; ++K)
    EXPECT_EQ(F.hint(Register(V8.id() + K)).Kind, 0u);
  // An i64 is a vector-group pair.
  Register W = S.getRegForValue(F.inst("w"));
  // Two registers: the low half has one after it (1), the high half is at position 1 with none
  // after it (0x100).
  expectHints(F, W, {{3, 1}, {3, 0x100}});
  // A register asked for again is the same one.
  EXPECT_EQ(S.getRegForValue(F.inst("v4")), V4);
}

// A value that feeds a combine call cannot get its register alone, since the combine reads
// consecutive registers. The first request therefore allocates for the whole operand list.
TEST(FastISelFrameRegisters, CombinedScalarsAreMadeTogether) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "declare void @llvm.vgpu.fcombine3.f32(float, float, float)\n"
      "declare void @llvm.vgpu.icombine3.i32(i32, i32, i32)\n"
      "define void @main() {\n"
      "  %a = fadd float 1.0, 2.0\n"
      "  %b = fadd float 3.0, 4.0\n"
      "  %c = fadd float 5.0, 6.0\n"
      "  call void @llvm.vgpu.fcombine3.f32(float %a, float %b, float %c)\n"
      "  %x = add i32 1, 2\n"
      "  %y = add i32 3, 4\n"
      "  call void @llvm.vgpu.icombine3.i32(i32 %x, i32 7, i32 %y)\n"
      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // Asking for the middle one gives all three consecutive registers.
  Register B = S.getRegForValue(F.inst("b"));
  // A lookup, not a request: it finds a register only because asking for %b has already made the
  // group. Using getRegForValue here would hide a failure to do so.
  Register A = S.lookupValueReg(F.inst("a"));
  ASSERT_TRUE(A);
  EXPECT_EQ(B.id(), A.id() + 1);
  EXPECT_EQ(S.lookupValueReg(F.inst("c")).id(), A.id() + 2);
  // The hints follow operand order, not the order of asking: %a is position 0 although %b was
  // requested first.
  expectHints(F, A, {{6, 2}, {6, 0x101}, {6, 0x200}});
  // An integer constant among the combined values gets no register.
  Register X = S.getRegForValue(F.inst("x"));
  Register Y = S.lookupValueReg(F.inst("y"));
  // The operands are %x, 7, %y, yet %y comes directly after %x: the constant is skipped and leaves
  // no gap in the ids.
  EXPECT_EQ(Y.id(), X.id() + 1);
  // The call returns void and so has no name to look up. It is reached as the instruction after
  // %y, and the cast asserts if the IR text is reordered.
  auto *Combine = cast<CallInst>(F.inst("y")->getNextNode());
  EXPECT_FALSE(S.lookupValueReg(Combine->getArgOperand(1)));
}

TEST(FastISelFrameRegisters, ComposePairTakesTheExtractedRegisters) {
  // Under 64-bit addressing only.
  SelectorFixture F("mk4kv1_64-unknown-unknown");
  ASSERT_TRUE(
      F.parse("declare i64 @llvm.vgpu.compose.i64(i32, i32)\n"
              "define void @main() {\n"
              "  %v = add <2 x i32> zeroinitializer, zeroinitializer\n"
              "  %lo = extractelement <2 x i32> %v, i32 0\n"
              "  %hi = extractelement <2 x i32> %v, i32 1\n"
              "  %q = call i64 @llvm.vgpu.compose.i64(i32 %lo, i32 %hi)\n"
              "  %l2 = extractelement <2 x i32> %v, i32 0\n"
              "  %h2 = extractelement <2 x i32> %v, i32 1\n"
              "  %q2 = call i64 @llvm.vgpu.compose.i64(i32 %h2, i32 %l2)\n"
              "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // The halves are asked for before the compose call, so that the call finds two registers already
  // assigned that it can take over.
  Register Lo = S.getRegForValue(F.inst("lo"));
  Register Hi = S.getRegForValue(F.inst("hi"));
  // Reuse needs the high half directly after the low half, so without this the next check would
  // mean nothing.
  ASSERT_EQ(Hi.id(), Lo.id() + 1);
  // The i64 takes the id of its low half, so no copy is needed to build it.
  EXPECT_EQ(S.getRegForValue(F.inst("q")), Lo);
  expectHints(F, Lo, {{3, 1}, {3, 0x100}});
  // Swapped halves are no pair: the call gets a pair of its own.
  Register L2 = S.getRegForValue(F.inst("l2"));
  Register H2 = S.getRegForValue(F.inst("h2"));
  // These two are adjacent as well, so the refusal below comes from the operand order (%h2, %l2)
  // and not from the spacing.
  ASSERT_EQ(H2.id(), L2.id() + 1);
  Register Q2 = S.getRegForValue(F.inst("q2"));
  EXPECT_NE(Q2, L2);
  EXPECT_NE(Q2, H2);
}

// Registers handed out earlier may already sit in emitted instructions when a value is remapped.
// The map entry changes at once, while the old ids are recorded in RegFixups and replaced later in
// one pass.
TEST(FastISelFrameRegisters, RemappedGroupsBecomeFixupsThatChain) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n"
                      "  %w = add i64 1, 2\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  Instruction *W = F.inst("w");
  Register A = S.getRegForValue(W);
  Register B = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  // The last argument is the number of registers in the group: with 2, both A and A + 1 get an
  // entry, each pointing at the register with the same offset in B.
  S.updateValueMap(W, B, 2);
  EXPECT_EQ(S.lookupValueReg(W), B);
  EXPECT_EQ(F.FuncInfo->RegFixups.lookup(A), B);
  EXPECT_EQ(F.FuncInfo->RegFixups.lookup(Register(A.id() + 1)),
            Register(B.id() + 1));
  // A second remap: A -> B -> C, and applying rewrites A's uses to C.
  Register C = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  S.updateValueMap(W, C, 2);
  // Gives A and C a definition each. B gets none, because it only serves as the middle link of the
  // chain.
  for (Register R : {A, C})
    S.emitInst1(VGPU::IMOVri, R, 0, 1, false);
  // The one instruction that reads A. After the fix-ups its source has to be C, not B.
  S.emitInst1(VGPU::IMOVrr, S.createVirtualRegs(&VGPU::FullRCRegClass, 1, 0), A,
              0);
  VGPU::applyRegFixups(*F.FuncInfo, F.MF->getRegInfo());
  // reg_empty holds only if neither a definition nor a use is left, so the move that defined A
  // must have been rewritten too, not just the copy that read it.
  EXPECT_TRUE(F.MF->getRegInfo().reg_empty(A));
  // B would show up here if the replacement stopped after one step of A -> B -> C.
  EXPECT_TRUE(F.MF->getRegInfo().reg_empty(B));
  // The use iterator skips definitions, so the moves that write C do not count. The single use is
  // the copy that used to read A.
  EXPECT_EQ(std::distance(F.MF->getRegInfo().use_begin(C),
                          F.MF->getRegInfo().use_end()),
            1);
}

// Each constant is split into register-sized parts with one move for each. For 2^32 + 2 the low
// word is 2 and the high word is 1, so the moves load 2 and then 1. An undefined value is loaded
// as zero of its type.
TEST(FastISelFrameConstants, ConstantsBecomeMovesIntoGroups) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  LLVMContext &C = F.Ctx;
  struct Case {
    Constant *K;
    std::vector<std::string> Checks;
    // Registers the constant may create in total. A scratch register beyond the result group makes
    // the count fail.
    unsigned Regs;
  } Cases[] = {
      // 2^32 + 2: two 32-bit moves, low half first.
      {ConstantInt::get(Type::getInt64Ty(C), (uint64_t(1) << 32) + 2),
       {"fullrc = IMOVri 2, 1", "fullrc = IMOVri 1, 1"},
       2},
      {ConstantDataVector::get(C, ArrayRef<float>({1.0f, 2.0f, 3.0f, 4.0f})),
       {"fullrc = FMOVri float 1.000000e+00, 1", "FMOVri float 2.000000e+00, 1",
        "FMOVri float 3.000000e+00, 1", "FMOVri float 4.000000e+00, 1"},
       4},
      {UndefValue::get(Type::getFloatTy(C)),
       {"fullrc = FMOVri float 0.000000e+00, 1"},
       1},
      {UndefValue::get(Type::getInt32Ty(C)), {"fullrc = IMOVri 0, 1"}, 1},
      {UndefValue::get(Type::getInt64Ty(C)), {"IMOVri 0, 1", "IMOVri 0, 1"}, 2},
      {ConstantInt::getTrue(C), {"halfrc = HIMOVri 1, 1"}, 1},
      {ConstantFP::get(Type::getHalfTy(C), 1.5),
       {"halfrc = HFMOVri half 0xH3E00, 1"},
       1},
      {ConstantPointerNull::get(PointerType::get(C, 1)),
       {"fullrc = IMOVri 0, 1"},
       1},
  };
  for (const Case &K : Cases) {
    // Drops the moves of the previous case, so that the text matched below holds only this
    // constant's instructions.
    F.MF->front().clear();
    // Clearing the block does not give virtual registers back, so the number made by a case is a
    // difference and not a total.
    unsigned Before = F.MF->getRegInfo().getNumVirtRegs();
    Register R = S.fastMaterializeConstant(K.K);
    std::string Label;
    // The stream is a temporary that ends with this statement, so Label is complete before the
    // checks use it.
    raw_string_ostream(Label) << *K.K;
    expectChecks(F.mir(), K.Checks, Label);
    EXPECT_EQ(F.MF->getRegInfo().getNumVirtRegs() - Before, K.Regs) << Label;
    // Materialised groups have kind 3 even for four floats, unlike the fadd results with kind 6. A
    // single register has no neighbours to describe and keeps kind 0.
    for (unsigned I = 0; I != K.Regs; ++I)
      EXPECT_EQ(F.hint(Register(R.id() + I)).Kind, K.Regs > 1 ? 3u : 0u)
          << Label;
  }
}

TEST(FastISelFrameConstants, ScalarEmitters) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  // An i64 with a destination writes the pair and creates nothing: all 64
  // bits into D, the high half into D + 1.
  Register D = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  // Taken after D is made, so the pair itself is not counted against the emitter.
  unsigned Before = MRI.getNumVirtRegs();
  EXPECT_EQ(S.materializeIntConstant(MVT::i64, 0x700000005ull, D), D);
  EXPECT_EQ(MRI.getNumVirtRegs(), Before);
  // 0x700000005 is 7 * 2^32 + 5 = 30064771077, the immediate of the first move. Shifting right by
  // 32 leaves 7 for the second.
  expectChecks(F.mir(), {"IMOVri 30064771077, 1", "IMOVri 7, 1"}, "i64 into D");
  // Looks the move up through the register it defines, which ties the 7 to D + 1. The text match
  // above does not say which register each move writes.
  EXPECT_EQ(MRI.getVRegDef(Register(D.id() + 1))->getOperand(1).getImm(), 7);
  // Types the emitters do not handle: nothing emitted.
  F.MF->front().clear();
  EXPECT_FALSE(S.materializeFPConstant(
      MVT::f64,
      cast<ConstantFP>(ConstantFP::get(Type::getDoubleTy(F.Ctx), 1.0))));
  // The type decides, not the value: a small integer is still refused when the requested type is a
  // float.
  EXPECT_FALSE(S.materializeIntConstant(MVT::f32, 1));
  EXPECT_TRUE(F.MF->front().empty());
  // LLVM's hooks forward to them.
  EXPECT_TRUE(S.fastEmit_i(MVT::i16, MVT::i16, 0, 9));
  expectChecks(F.mir(), {"halfrc = HIMOVri 9, 1"}, "fastEmit_i");
}

// The mask has one bit for each component, so n components give 2^n - 1: two give 3, four give 15.
// Void has no component and gives 0.
TEST(FastISelFrameConstants, WriteMasksOfValueTypes) {
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::f32), 1u);
  // The mask counts components and not registers: an i64 takes a register pair but is one
  // component.
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::i64), 1u);
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::v2f32), 3u);
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::v4i16), 15u);
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::v1i1), 1u);
  EXPECT_EQ(VGPU::getComponentMaskForVT(MVT::isVoid), 0u);
  // Types without a mask raise a fatal error instead of returning 0, which would be mistaken for
  // the void result.
  EXPECT_THROW(VGPU::getComponentMaskForVT(MVT::v2i64), vgpu::FatalError);
  EXPECT_THROW(VGPU::getComponentMaskForVT(MVT::f64), vgpu::FatalError);
}

// The third argument is the set of modifiers the operand position allows and the result is the set
// folded: 1 is negation, 2 is absolute value, 3 is both. A fold happens only if all needed bits
// are allowed. Successful folds change the records, so the order of the calls matters.
TEST(FastISelFrameFolds, SourceModifiersFoldByWhatThePositionAllows) {
  SelectorFixture F;
  ASSERT_TRUE(
      F.parse("declare float @llvm.vgpu.absneg.f32(float, i32)\n"
              "declare float @llvm.fabs.f32(float)\n"
              "define float @main(float %x) {\n"
              "  %neg = call float @llvm.vgpu.absneg.f32(float %x, i32 1)\n"
              "  %both = call float @llvm.vgpu.absneg.f32(float %x, i32 2)\n"
              "  %abs = call float @llvm.fabs.f32(float %x)\n"
              "  %u = fadd float %neg, %both\n"
              "  %v = fadd float %abs, %u\n"
              "  ret float %v\n}\n"));
  VGPUFastISel &S = F.selector();
  Instruction *U = F.inst("u"), *V = F.inst("v");
  bool Folded;
  // abs-then-neg needs both modifiers: not folded, count unchanged.
  EXPECT_EQ(S.foldSourceModifier(U, 1, 1, false, Folded), 0u);
  EXPECT_FALSE(Folded);
  // A refused fold must leave the count alone, or the source could be taken for folded away while
  // its register is still needed.
  EXPECT_EQ(S.getRecord(F.inst("both"))->getFoldCount(), 0u);
  EXPECT_EQ(S.foldSourceModifier(U, 1, 3, false, Folded), 3u);
  EXPECT_TRUE(Folded);
  EXPECT_EQ(S.getRecord(F.inst("both"))->getFoldCount(), 1u);
  // %both has a single use, in %u, and that use is now folded, so no reader of its register
  // remains.
  EXPECT_FALSE(S.hasUnfoldedUses(F.inst("both"), false));
  // Negation alone; the no-absneg flag keeps it.
  EXPECT_EQ(S.foldSourceModifier(U, 0, 1, true, Folded), 0u);
  // Same operand and same allowed set as the call before. Only the flag differs, so the flag alone
  // blocked that fold.
  EXPECT_EQ(S.foldSourceModifier(U, 0, 1, false, Folded), 1u);
  // fabs whatever the flag, only where abs is allowed.
  EXPECT_EQ(S.foldSourceModifier(V, 0, 1, true, Folded), 0u);
  // The flag is still set and the fold goes through, so for fabs only the allowed set counts: 1
  // gave nothing, 2 gives 2.
  EXPECT_EQ(S.foldSourceModifier(V, 0, 2, true, Folded), 2u);
  // A source that is no instruction, and a user that is folded away itself.
  EXPECT_EQ(S.foldSourceModifier(F.inst("neg"), 0, 3, false, Folded), 0u);
  // %u has one use, in %v, so a count of 1 marks it as folded away. The next call repeats one that
  // returned 3 earlier and now gets 0. This stays last because it changes %u for any later fold.
  S.addFoldCount(U, 1);
  EXPECT_EQ(S.foldSourceModifier(U, 1, 3, false, Folded), 0u);
}

// An offset too large for the relative access is partly moved into the index. One step of 512 is
// tried first: 700 - 512 = 188 and -600 + 512 = -88. For 5000 one step is not enough, so the whole
// offset is loaded and added, and 0 remains. 100 is left as it is.
TEST(FastISelFrameEmitters, AddressRegisterOffsets) {
  struct Case {
    int32_t Offset;
    std::vector<std::string> Checks;
    // What the caller still has to encode in the access itself. Together with the amount added to
    // the index it must equal Offset.
    int32_t After;
  } Cases[] = {
      {700,
       {"= IADDri %0:fullrc, 512, 0", "halfrc = CVTr %1, 1284, 1",
        "= IMOVAr %2"},
       188},
      {-600,
       {"= ISUBri %0:fullrc, 512, 0", "halfrc = CVTr %1, 1284, 1", "= IMOVAr"},
       -88},
      {5000,
       {"= IMOVri 5000, 1", "= IADDrr %0:fullrc, %2, 0", "CVTr %1, 1284",
        "= IMOVAr"},
       0},
      {100,
       {"NOT:IADD", "NOT:ISUB", "halfrc = CVTr %0:fullrc, 1284, 1",
        "= IMOVAr %1"},
       100},
  };
  for (const Case &K : Cases) {
    // A new fixture for each case restarts virtual register numbering, which the %0, %1 and %2 in
    // the expected text depend on.
    SelectorFixture F;
    ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
    VGPUFastISel &S = F.selector();
    // Must be the first virtual register created, since the expected text names the index as %0.
    Register Index =
        F.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass);
    // The emitter writes the remaining offset back through the pointer, so it works on a copy and
    // the table entry keeps the input.
    int32_t Offset = K.Offset;
    S.emitMoveToAddressReg(Index, nullptr, &Offset, 0);
    EXPECT_EQ(Offset, K.After) << K.Offset;
    const std::vector<std::string> &Checks = K.Checks;
    expectChecks(F.mir(), Checks, "offset " + std::to_string(K.Offset));
  }
}

TEST(FastISelFrameEmitters, AddressRegisterConstantBaseAndHalfIndex) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  // c[500] + 20 leaves the relative range: base c[0], offset 520, then 8
  // after an addition of 512.
  Register Base =
      VGPURegisterInfo::fromArchReg(VGPURegisterInfo::FullSlotBase + 500);
  Register Index = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  int32_t Offset = 20;
  S.emitMoveToAddressReg(Index, &Base, &Offset, 0);
  // The base is rewritten through its pointer too. The slot number 500 has moved into the offset,
  // so a caller has to use the new base together with the new offset.
  EXPECT_EQ(VGPURegisterInfo::toArchReg(Base), VGPURegisterInfo::FullSlotBase);
  // 500 + 20 = 520, and one step of 512 into the index leaves 8.
  EXPECT_EQ(Offset, 8);
  expectChecks(F.mir(), {"IADDri %0:fullrc, 512, 0", "IMOVAr"}, "c[500]+20");
  // A virtual constant base without its fixed-register hint cannot be
  // moved to constant register 0.
  Register VBase = MRI.createVirtualRegister(&VGPU::FullCCRegClass);
  // Set again because the previous call changed it. 600 is out of range, which is what forces the
  // attempt to move the base.
  Offset = 600;
  EXPECT_THROW(S.emitMoveToAddressReg(Index, &VBase, &Offset, 0),
               vgpu::FatalError);
  // A half-precision index in range: the address move alone.
  F.MF->front().clear();
  // The address move takes a half register. A full index needs a CVTr first, while this one can be
  // used directly.
  Register Half = MRI.createVirtualRegister(&VGPU::HalfFRCRegClass);
  Offset = 7;
  S.emitMoveToAddressReg(Half, nullptr, &Offset, 2);
  EXPECT_EQ(F.MF->front().size(), 1u);
  expectChecks(F.mir(), {"= IMOVAr %"}, "half index");
}

TEST(FastISelFrameEmitters, CombinesCoercionsAndCopies) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  MachineBasicBlock &MBB = F.MF->front();
  Register R = S.createVirtualRegs(&VGPU::FullRCRegClass, 3, 0);
  // One register: nothing to combine.
  EXPECT_FALSE(S.emitCombine({R}));
  EXPECT_TRUE(MBB.empty());
  EXPECT_TRUE(S.emitCombine({R, Register(R.id() + 1), Register(R.id() + 2)}));
  ASSERT_EQ(MBB.size(), 1u);
  const MachineInstr &CV = MBB.back();
  EXPECT_EQ(CV.getOpcode(), unsigned(VGPU::COMBINEVEC3));
  // Three sources and one immediate, with no result operand: the combine works on its source
  // registers in place.
  ASSERT_EQ(CV.getNumOperands(), 4u);
  for (unsigned I = 0; I != 3; ++I)
    EXPECT_TRUE(CV.getOperand(I).isReg() && CV.getOperand(I).isUse());
  // The immediate is 15 for three sources as well, not a mask of 7 fitted to their number.
  EXPECT_EQ(CV.getOperand(3).getImm(), 15);
  // The combine also ties its sources into one group with kind 6 hints, the same layout that
  // combined scalars get when they are allocated together.
  expectHints(F, R, {{6, 2}, {6, 0x101}, {6, 0x200}});
  EXPECT_THROW(S.emitCombine({R, R, R, R, R}), vgpu::FatalError);

  // Coercion: a full register to i16 is one conversion into HalfRC; a
  // register that already holds the type stays.
  MBB.clear();
  Register Full = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // coerceRegToVT replaces the register it is given, so a copy is passed and Full stays available
  // for comparison and reuse.
  Register C = Full;
  // The arguments are the wanted type, the register and the type it holds now. Equal types leave
  // both the register and the block untouched.
  S.coerceRegToVT(MVT::i32, C, MVT::i32);
  EXPECT_EQ(C, Full);
  EXPECT_TRUE(MBB.empty());
  S.coerceRegToVT(MVT::i16, C, MVT::i32);
  EXPECT_EQ(MRI.getRegClass(C), &VGPU::HalfRCRegClass);
  expectChecks(F.mir(), {"halfrc = CVTr %", ", 1284, 1"}, "to i16");
  Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
  S.coerceRegToVT(MVT::f32, H, MVT::f16);
  // The i16 conversion is still in the block, but its result is halfrc, so the fullrc text can
  // only match the new instruction.
  expectChecks(F.mir(), {"fullrc = CVTr %", ", 1, 1"}, "f16 to f32");

  // Copies: a general register stays; a uniform four-component value is
  // moved into a FullRC group.
  MBB.clear();
  Register G = Full;
  // The register class settles this, not the type: a register already in FullRC is returned
  // without a move, even for a four-component type.
  S.copyToGPR(G, MVT::v4f32);
  EXPECT_EQ(G, Full);
  EXPECT_TRUE(MBB.empty());
  Register U = MRI.createVirtualRegister(&VGPU::UGPRCRegClass);
  // Virtual register ids are handed out in sequence, so these three directly follow U and complete
  // its group. Nothing else may be created between them, because the copy reads U to U + 3.
  for (int I = 0; I != 3; ++I)
    MRI.createVirtualRegister(&VGPU::UGPRCRegClass);
  Register Moved = U;
  S.copyToGPR(Moved, MVT::v4f32);
  EXPECT_EQ(MBB.size(), 4u);
  EXPECT_EQ(MRI.getRegClass(Moved), &VGPU::FullRCRegClass);
  // A copied group gets kind 3, as materialised constants do, and not the kind 6 of a combine.
  expectHints(F, Moved, {{3, 3}, {3, 0x102}, {3, 0x201}, {3, 0x300}});
  unsigned K = 0;
  for (const MachineInstr &MI : MBB) {
    EXPECT_EQ(MI.getOpcode(), unsigned(VGPU::FMOVrr));
    // Component K has to be read from U + K, so the order of the moves is checked along with their
    // number.
    EXPECT_EQ(MI.getOperand(1).getReg().id(), U.id() + K++);
  }
}

} // namespace

namespace {

TEST(FastISelFrameImmediates, SignednessDecidesWhatFitsTenBits) {
  const char *Triples[] = {"mk1av1-unknown-unknown", "mk3av1-unknown-unknown",
                           "mk4kv1-unknown-unknown", "mk5av1-unknown-unknown"};
  // Guards the test itself: if all listed chips had the immediate flag, the case without it would
  // pass unexercised.
  bool SawNoFlag = false;
  for (const char *Triple : Triples) {
    SelectorFixture F(Triple);
    ASSERT_TRUE(F.parse("define void @main(i32 %x) {\n"
                        "  %a = add i32 %x, -512\n"
                        "  %b = and i32 %x, -512\n"
                        "  %c = icmp ult i32 %x, 1023\n"
                        "  %d = icmp slt i32 %x, 1023\n"
                        "  ret void\n}\n"));
    VGPUFastISel &S = F.selector();
    Instruction *A = F.inst("a"), *B = F.inst("b"), *C = F.inst("c"),
                *D = F.inst("d");
    // The user decides how its constant is read: add and the signed compare take it as signed, and
    // and the unsigned compare as unsigned.
    EXPECT_TRUE(VGPUFastISel::hasSignedImmediate(A));
    EXPECT_FALSE(VGPUFastISel::hasSignedImmediate(B));
    EXPECT_FALSE(VGPUFastISel::hasSignedImmediate(C));
    EXPECT_TRUE(VGPUFastISel::hasSignedImmediate(D));
    // LLVM keeps one object for equal constants in a context, so %a and %b share this -512, and %c
    // and %d share the 1023. Different answers for them below can come only from the instruction.
    auto *M512 = cast<ConstantInt>(A->getOperand(1));
    auto *P1023 = cast<ConstantInt>(C->getOperand(1));
    // Ten signed bits cover -512 to 511, ten unsigned bits 0 to 1023. Both constants sit on an
    // edge: -512 fits only as signed, since its unsigned reading is 4294966784, and 1023 fits only
    // as unsigned.
    EXPECT_TRUE(VGPUFastISel::fitsImmediate(M512, 10, true));
    EXPECT_FALSE(VGPUFastISel::fitsImmediate(M512, 10, false));
    EXPECT_TRUE(VGPUFastISel::fitsImmediate(P1023, 10, false));
    EXPECT_FALSE(VGPUFastISel::fitsImmediate(P1023, 10, true));
    const vgpu::VGPUTargetFeatures &Features =
        F.TM->getSubtargetImpl()->getVGPUTriple().getGPUFeatures();
    // hasTable comes first so that the flag is not queried for a chip without a table. Such a chip
    // counts as having no flag.
    bool Flag = Features.hasTable() && Features.hasFlag1(5);
    SawNoFlag |= !Flag;
    // Without the chip's immediate flag no constant is an ALU operand.
    EXPECT_EQ(S.isLegalImmediateOperand(M512, A), Flag) << Triple;
    // Expected to fail whatever the flag is, because an and reads -512 as a large unsigned number.
    EXPECT_FALSE(S.isLegalImmediateOperand(B->getOperand(1), B)) << Triple;
    EXPECT_EQ(S.isLegalImmediateOperand(P1023, C), Flag) << Triple;
    EXPECT_FALSE(S.isLegalImmediateOperand(P1023, D)) << Triple;
    // Operand 1 is an instruction here, which lives in a register and cannot be an immediate.
    EXPECT_FALSE(S.isLegalImmediateOperand(A, A)) << Triple;
  }
  EXPECT_TRUE(SawNoFlag);
}

} // namespace

namespace {

TEST(FastISelFrameRegisters, UsedAndUnusedComponents) {
  EXPECT_EQ(VGPUFastISel::countHighUnusedComponents(0b0011, 4), 2u);
  EXPECT_EQ(VGPUFastISel::countLowUnusedComponents(0b1100, 4), 2u);
  // An empty mask gives 3 and not 4, so at least one component is left to a group of four. For a
  // group of one the same limit gives 0.
  EXPECT_EQ(VGPUFastISel::countLowUnusedComponents(0, 4), 3u);
  EXPECT_EQ(VGPUFastISel::countHighUnusedComponents(0, 4), 3u);
  EXPECT_EQ(VGPUFastISel::countHighUnusedComponents(0, 1), 0u);
  SelectorFixture F;
  ASSERT_TRUE(
      F.parse("define float @main(i32 %i) {\n"
              "  %v = fadd <4 x float> zeroinitializer, zeroinitializer\n"
              "  %a = extractelement <4 x float> %v, i32 1\n"
              "  %b = extractelement <4 x float> %v, i32 3\n"
              "  %dead = extractelement <4 x float> %v, i32 0\n"
              "  %w = fadd <4 x float> zeroinitializer, zeroinitializer\n"
              "  %c = extractelement <4 x float> %w, i32 %i\n"
              "  %u = fadd <4 x float> zeroinitializer, zeroinitializer\n"
              "  %s = fadd float %a, %b\n"
              "  %t = fadd float %s, %c\n"
              "  ret float %t\n}\n"));
  VGPUFastISel &S = F.selector();
  // Extracted components with uses; an unused extract does not count.
  EXPECT_EQ(S.getUsedComponentMask(F.inst("v")), 0b1010u);
  // A computed index uses every component.
  EXPECT_EQ(S.getUsedComponentMask(F.inst("w")), 0b1111u);
  // No instruction reads %u, so the mask is empty, in contrast to %w, whose one extract cannot be
  // tied to a component.
  EXPECT_EQ(S.getUsedComponentMask(F.inst("u")), 0u);
  // A scalar has a single component, so a use of it sets bit 0 alone.
  EXPECT_EQ(S.getUsedComponentMask(F.inst("s")), 1u);
}

} // namespace
