// Binary operand preparation, the arithmetic, bitwise and shift operators,
// negation, selection, the bool tests, the call/compare/load builders and
// the precision changes of operands; one module of them against its golden
// file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {


// Builds small functions through LLVMIRGen and inspects the instructions that its operator
// emitters leave behind. A test typically opens a function over a fixed parameter list, wraps
// parameters or constants as operands carrying sign and precision flags, and hands them to an
// emitter together with a numeric operator code. It then reads the components of the returned
// operand, or the opcodes of the entry block in order, so the sequence of emission is part of what
// is checked. The generator carries state from call to call, such as its shader flags and
// insertion place, which is why some checks must directly follow the call they concern.
class IRGenOperators : public IRGenFixture {
protected:
  // A function of parameters i32 a, i32 b, float x, float y, i16 p, i16 q,
  // half h, half k.
  Function *params(LLVMIRGen &G, const char *Name) {
    // Tests and their tables address the parameters by bare position (2 is x, 4 is p, 6 is h), so
    // a new one belongs at the end; inserting it earlier would silently change operand types.
    return openFunction(G, Name,
                        {G.i32Ty, G.i32Ty, G.floatTy, G.floatTy, G.i16Ty,
                         G.i16Ty, G.halfTy, G.halfTy});
  }
  static Value *arg(Function *F, unsigned I) { return F->getArg(I); }
  // The entry block is already closed while operators are emitted and new code lands in front of
  // its terminator, so the newest instruction is the terminator's predecessor. The result is null
  // if the terminator stands alone.
  static const Instruction *lastInstruction(const Function *F) {
    const BasicBlock &BB = F->getEntryBlock();
    return BB.getTerminator()->getPrevNode();
  }
};

// The code alone does not settle the opcode: the sign flags on the operands pick between the
// signed, unsigned and float forms. Code 32 gives UDiv with U and SDiv with S, and code 91 gives
// URem with U but FRem with no flag.
TEST_F(IRGenOperators, OperatorCodesSelectTheirOpcode) {
  struct Row {
    unsigned Code;
    uint32_t Flags;
    unsigned Opcode;
  };
  // Codes 561 and 562 go against the pattern of the other shifts: 561 is a logical shift even on
  // signed operands and 562 an arithmetic one even on unsigned operands, so there the code decides
  // and not the flag.
  const Row Rows[] = {
      {29, S, Instruction::Add},    {200, 0, Instruction::FAdd},
      {30, S, Instruction::Sub},    {201, 0, Instruction::FSub},
      {31, S, Instruction::Mul},    {47, 0, Instruction::FMul},
      {202, U, Instruction::Mul},   {204, 0, Instruction::FMul},
      {32, U, Instruction::UDiv},   {32, S, Instruction::SDiv},
      {207, 0, Instruction::FDiv},  {91, U, Instruction::URem},
      {208, S, Instruction::SRem},  {91, 0, Instruction::FRem},
      {33, U, Instruction::LShr},   {213, S, Instruction::AShr},
      {34, S, Instruction::Shl},    {212, U, Instruction::Shl},
      {35, S, Instruction::And},    {209, U, Instruction::And},
      {36, S, Instruction::Or},     {210, U, Instruction::Or},
      {37, S, Instruction::Xor},    {52, S, Instruction::Xor},
      {211, U, Instruction::Xor},   {561, S, Instruction::LShr},
      {562, U, Instruction::AShr},
  };
  LLVMIRGen &G = generator(4);
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    Function *F = params(G, ("op" + std::to_string(R.Code)).c_str());
    // A row without a sign flag is a float row and takes parameters 2 and 3; any flag selects the
    // i32 parameters 0 and 1.
    bool Int = R.Flags != 0;
    IROperand *A = valuesOperand(G, {arg(F, Int ? 0 : 2)}, R.Flags);
    IROperand *B = valuesOperand(G, {arg(F, Int ? 1 : 3)}, R.Flags);
    IROperand *Out = G.emitBinaryArithmetic(A, B, R.Code, false);
    EXPECT_EQ(lastInstruction(F)->getOpcode(), R.Opcode);
    // The component must be the very instruction emitted last, which also shows that no conversion
    // was appended after the operation when both operands share a type.
    EXPECT_EQ(Out->info->getComponent(0), lastInstruction(F));
    // The result inherits the operands' signedness, because a following operator chooses its own
    // opcode from these flags.
    EXPECT_EQ(Out->flags & (S | U), R.Flags);
  }
  Function *F = params(G, "unknown");
  IROperand *A = valuesOperand(G, {arg(F, 0)}, S);
  // An unlisted code raises a FatalError instead of falling back to some opcode; 560 is tried
  // because it lies right beside the accepted 561.
  EXPECT_THROW(G.emitBinaryArithmetic(A, A, 99, false), vgpu::FatalError);
  EXPECT_THROW(G.emitBinaryArithmetic(A, A, 560, false), vgpu::FatalError);
}

TEST_F(IRGenOperators, DivisionByConstantsBecomesMultiplication) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "div");
  Value *X = arg(F, 2);
  Constant *Two = ConstantFP::get(G.floatTy, 2.0);
  // The single divisor component is spread over the three components of the dividend, so three
  // multiplications are expected.
  IROperand *V = G.emitBinaryArithmetic(valuesOperand(G, {X, X, X}),
                                        valuesOperand(G, {Two}), 32, false);
  ASSERT_EQ(V->info->componentCount, 3);
  for (Value *C : components(V)) {
    auto *I = cast<BinaryOperator>(C);
    EXPECT_EQ(I->getOpcode(), Instruction::FMul);
    // The second operand is the folded reciprocal 1 / 2.0 = 0.5, which is exact in binary and can
    // be compared directly.
    EXPECT_EQ(cast<ConstantFP>(I->getOperand(1))->getValueAPF().convertToFloat(),
              0.5f);
  }
  // One divisor component that is not a constant keeps the division.
  IROperand *W = G.emitBinaryArithmetic(valuesOperand(G, {X, X}),
                                        valuesOperand(G, {Two, arg(F, 3)}), 32,
                                        false);
  // The first component, divided by the constant 2.0, stays an FDiv as well: one variable divisor
  // component disables the rewrite for its neighbours.
  for (Value *C : components(W))
    EXPECT_EQ(cast<Instruction>(C)->getOpcode(), Instruction::FDiv);

  // Integer division of an integer-as-float shader truncates.
  IROperand *T = G.emitBinaryArithmetic(valuesOperand(G, {X}),
                                        valuesOperand(G, {arg(F, 3)}), 207,
                                        true);
  // With the last argument true the component is the truncation call and not the division, so 7.0
  // / 2.0 would yield 3.0 as an integer division does.
  auto *Trunc = dyn_cast<CallInst>(T->info->getComponent(0));
  ASSERT_TRUE(Trunc);
  EXPECT_EQ(Trunc->getCalledFunction()->getName(), "llvm.vgpu.trunc.f32");
}

// For x / sqrt(y), API type 1 gives x * rsq(y), while types 0 and 2 keep the plain division. The
// loop runs all three values so that the rewrite cannot leak into the neighbouring types.
TEST_F(IRGenOperators, DivisionBySqrtUsesRsqUnderApiTypeOne) {
  for (uint32_t Api : {0u, 1u, 2u}) {
    SCOPED_TRACE(Api);
    VGLC_SHADER_OPTIONS O = optionsWith(0, 0, 0, 0, Api);
    LLVMIRGen &G = generator(4, &O);
    Function *F = params(G, "rsq");
    Function *Sqrt =
        Intrinsic::getDeclaration(G.module, Intrinsic::sqrt, {G.floatTy});
    // The divisor has to be a genuine call of the sqrt intrinsic, since the rewrite looks at the
    // instruction that produced it.
    Value *Root = G.createCall1(Sqrt, arg(F, 3), "", 0);
    IROperand *R = G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 2)}),
                                          valuesOperand(G, {Root}), 32, false);
    auto *I = cast<Instruction>(R->info->getComponent(0));
    if (Api == 1) {
      EXPECT_EQ(I->getOpcode(), Instruction::FMul);
      auto *Rsq = cast<CallInst>(I->getOperand(1));
      EXPECT_EQ(Rsq->getCalledFunction()->getName(), "llvm.vgpu.rsq.f32");
      // rsq receives the argument of the square root, not its result; passing Root would take the
      // root twice.
      EXPECT_EQ(Rsq->getArgOperand(0), arg(F, 3));
    } else {
      EXPECT_EQ(I->getOpcode(), Instruction::FDiv);
      EXPECT_EQ(I->getOperand(1), Root);
    }
    // The assignment form never rewrites.
    IROperand *D = G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 2)}),
                                          valuesOperand(G, {Root}), 207, false);
    EXPECT_EQ(cast<Instruction>(D->info->getComponent(0))->getOpcode(),
              Instruction::FDiv);
  }
}

// When precisions differ, a relaxed operand gives way and is narrowed to the other's width;
// without that flag the narrower operand is widened. The same float and half inputs therefore give
// a half sum in the first case and a float sum in the second.
TEST_F(IRGenOperators, RelaxedOperandsNarrowOthersWiden) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "mix");
  IROperand *Relaxed =
      G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 2)}, OperandRelaxed),
                             valuesOperand(G, {arg(F, 6)}, Half), 29, false);
  auto *Sum = cast<Instruction>(Relaxed->info->getComponent(0));
  EXPECT_TRUE(Sum->getType()->isHalfTy());
  EXPECT_TRUE(isa<FPTruncInst>(Sum->getOperand(0)));
  // signedMode reports the precision as a number: -1 for this half result, 0 for the full-width
  // sum further down.
  EXPECT_EQ(LLVMIRGen::signedMode(Relaxed->flags), -1);

  IROperand *Wide = G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 2)}),
                                           valuesOperand(G, {arg(F, 6)}, Half),
                                           29, false);
  auto *WSum = cast<Instruction>(Wide->info->getComponent(0));
  EXPECT_TRUE(WSum->getType()->isFloatTy());
  EXPECT_TRUE(isa<FPExtInst>(WSum->getOperand(1)));
  EXPECT_EQ(LLVMIRGen::signedMode(Wide->flags), 0);

  // A bool carried as an int becomes a test, then the integer's width.
  IROperand *Flag = valuesOperand(G, {arg(F, 0)}, OperandBoolean);
  // The i32 behind the flag may hold any nonzero value for true, so it cannot be added as it is.
  // It is first reduced to a comparison with zero: a carrier of 5 contributes 1 to the sum, not 5.
  IROperand *Mixed = G.emitBinaryArithmetic(
      Flag, valuesOperand(G, {arg(F, 1)}, S), 29, false);
  auto *Add = cast<Instruction>(Mixed->info->getComponent(0));
  EXPECT_EQ(Add->getOpcode(), Instruction::Add);
  // Zero extension makes true count as 1; a sign extension of the i1 would make it -1.
  auto *Ext = dyn_cast<ZExtInst>(Add->getOperand(0));
  ASSERT_TRUE(Ext);
  auto *Test = dyn_cast<ICmpInst>(Ext->getOperand(0));
  ASSERT_TRUE(Test);
  EXPECT_EQ(Test->getPredicate(), CmpInst::ICMP_NE);
  // The conversion writes to the operand passed in: Flag itself has gained the sign flag after the
  // call, which matters to a caller that uses it again.
  EXPECT_TRUE(Flag->flags & S);
}

// A signed remainder of 16-bit operands is widened to i32, computed there and cut back, so the
// result keeps the i16 type its operands had.
TEST_F(IRGenOperators, NarrowSignedRemainderIsComputedOnI32) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "rem");
  IROperand *R = G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 4)}, Half | S),
                                        valuesOperand(G, {arg(F, 5)}, Half | S),
                                        91, false);
  // Both sign extensions come before the remainder, because a zero extension would turn -7 into
  // 65529 and change the result. The terminator is not part of the list that shape returns.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"sext", "sext", "srem", "trunc"}));
  EXPECT_TRUE(R->info->getComponent(0)->getType()->isIntegerTy(16));

  Function *F2 = params(G, "rem32");
  G.emitBinaryArithmetic(valuesOperand(G, {arg(F2, 0)}, S),
                         valuesOperand(G, {ConstantInt::get(G.i32Ty, 7)}, S),
                         91, false);
  // Operands that are already i32 need no casts, even with a constant divisor, so the block holds
  // the remainder alone.
  EXPECT_EQ(shape(F2->getEntryBlock()), (std::vector<std::string>{"srem"}));
}

// A byte can travel in an i16 or an i32, and the upper bits of that carrier are not relied on. The
// shifted value is therefore sign-extended from bit 7 inside its carrier before the actual shift.
TEST_F(IRGenOperators, EightBitShiftsSignExtendTheByteInEitherCarrier) {
  LLVMIRGen &G = generator(4);
  for (bool Wide : {false, true}) {
    SCOPED_TRACE(Wide);
    Function *F = params(G, Wide ? "shl32" : "shl16");
    Value *X = arg(F, Wide ? 0 : 4), *Y = arg(F, Wide ? 1 : 5);
    IROperand *R = G.emitBinaryArithmetic(valuesOperand(G, {X, X}, Byte | S),
                                          valuesOperand(G, {Y}, Byte | S), 34,
                                          false);
    // Two arithmetic shifts for two components means that just the shifted value is re-extended;
    // the shift amount adds none.
    EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::AShr), 2u);
    for (Value *C : components(R)) {
      auto *Shift = cast<BinaryOperator>(C);
      EXPECT_EQ(Shift->getOpcode(), Instruction::Shl);
      auto *Back = cast<BinaryOperator>(Shift->getOperand(0));
      EXPECT_EQ(Back->getOpcode(), Instruction::AShr);
      // The distance is the carrier width less the eight bits of the byte: 32 - 8 = 24 and 16 - 8
      // = 8.
      EXPECT_EQ(cast<ConstantInt>(Back->getOperand(1))->getZExtValue(),
                Wide ? 24u : 8u);
    }
  }
  // The byte 0xF0 shifted right by one gives -8 in both carriers.
  Function *F = openFunction(G, "fold");
  std::vector<Value *> Results;
  for (IntegerType *Ty : {G.i16Ty, G.i32Ty}) {
    // In the i16 carrier 0x00F0 becomes 0xF000 and then 0xFFF0, which is -16, and shifting that
    // right by one gives -8. Without the extension 0xF0 would be read as 240 and give 120.
    IROperand *R = G.emitBinaryArithmetic(
        valuesOperand(G, {ConstantInt::get(Ty, 0xF0)}, Byte | S),
        valuesOperand(G, {ConstantInt::get(Ty, 1)}, Byte | S), 33, false);
    Results.push_back(R->info->getComponent(0));
  }
  // The operands are constants and the function has no parameters, so the emitted shifts can be
  // evaluated completely.
  std::vector<Constant *> Folded = foldValues(G, *F, Results);
  ASSERT_EQ(Folded.size(), 2u);
  EXPECT_EQ(intValue(Folded[0]), -8);
  EXPECT_EQ(intValue(Folded[1]), -8);
}

// A scalar on the left is spread over the vector on the right. The four multiplications are tagged
// as members of one group, each with its own index and the total count.
TEST_F(IRGenOperators, BroadcastScalarResultsShareOneCombineGroup) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "broadcast");
  Value *X = arg(F, 2);
  IROperand *R = G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 3)}),
                                        valuesOperand(G, {X, X, X, X}), 31,
                                        false);
  ASSERT_EQ(R->info->componentCount, 4);
  MDNode *Group = nullptr;
  for (unsigned I = 0; I < 4; ++I) {
    contract::CombineMember M;
    ASSERT_TRUE(contract::getCombineGroup(
        *cast<Instruction>(R->info->getComponent(I)), M));
    EXPECT_EQ(M.Component, I);
    EXPECT_EQ(M.Count, 4u);
    // The node of component 0 is the reference; the members belong together because they share
    // this same metadata node, not merely equal contents.
    if (I == 0)
      Group = M.Group;
    EXPECT_EQ(M.Group, Group);
    // The scalar stays the first operand of every product, so spreading it does not swap the
    // operand order.
    EXPECT_EQ(cast<Instruction>(R->info->getComponent(I))->getOperand(0),
              arg(F, 3));
  }
  // A component that is not an instruction leaves the values untagged.
  IRValueInfo Loose;
  // The constant in slot 1 can carry no instruction metadata. Grouping is dropped for the whole
  // value then, although slot 0 holds an instruction that could be tagged.
  Loose.setComponent(0, R->info->getComponent(0));
  Loose.setComponent(1, ConstantFP::get(G.floatTy, 1.0));
  Loose.componentCount = 2;
  G.tagCombineGroup(Loose);
  EXPECT_EQ(Loose.combineGroup, nullptr);
}

TEST_F(IRGenOperators, MatricesNegationAndSelection) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "matrix");
  Value *X = arg(F, 2), *Y = arg(F, 3);
  IROperand *M = valuesOperand(G, {X, Y, X, Y}, OperandHeldByValue);
  // valuesOperand yields a flat list, so the 2x2 shape is set by hand. The sum with a scalar must
  // carry over both sizes and the held-by-value flag, or its four components would no longer read
  // as a matrix.
  M->info->vectorSize = 2;
  M->info->arraySize = 2;
  IROperand *Sum = G.emitBinaryArithmetic(M, valuesOperand(G, {Y}), 29, false);
  EXPECT_TRUE(Sum->flags & OperandHeldByValue);
  EXPECT_EQ(Sum->info->vectorSize, 2u);
  EXPECT_EQ(Sum->info->arraySize, 2u);
  EXPECT_EQ(Sum->info->componentCount, 4);

  IROperand *Neg = G.emitNegate(valuesOperand(G, {X, Y}));
  for (Value *C : components(Neg)) {
    auto *I = cast<BinaryOperator>(C);
    EXPECT_EQ(I->getOpcode(), Instruction::FSub);
    // Negation subtracts from -0.0, because 0.0 - x would give +0.0 for x = +0.0 instead of -0.0.
    EXPECT_TRUE(cast<ConstantFP>(I->getOperand(0))->isNegativeZeroValue());
  }
  IROperand *INeg = G.emitNegate(valuesOperand(G, {arg(F, 0)}, S));
  EXPECT_EQ(cast<Instruction>(INeg->info->getComponent(0))->getOpcode(),
            Instruction::Sub);
  EXPECT_TRUE(INeg->flags & S);
  IROperand *NegM = G.emitNegate(M);
  EXPECT_TRUE(NegM->flags & OperandHeldByValue);

  Value *Cond = G.convertToBool(arg(F, 0), false);
  // The one-component true operand is spread to the three components of the other, so each select
  // has X as its true value.
  IROperand *Sel = G.emitSelectValues(Cond, valuesOperand(G, {X}),
                                      valuesOperand(G, {X, Y, Y}));
  ASSERT_EQ(Sel->info->componentCount, 3);
  for (Value *C : components(Sel))
    EXPECT_EQ(cast<SelectInst>(C)->getTrueValue(), X);

  // Entries not listed are null, which makes the fourth slot of the two used rows a gap that must
  // not reach the operand.
  Value *Table[4][4] = {{X, Y, X}, {Y, X, Y}};
  // Five rows exceed the four that the table holds, so the size has to be rejected before any
  // entry is read.
  EXPECT_THROW(G.createMatrixOperand(Table, 5, 3, 0), vgpu::FatalError);
  IROperand *Built = G.createMatrixOperand(Table, 2, 3, -1);
  // Components are packed by the used length of three: index 3 is Table[1][0] = Y and index 4 is
  // Table[1][1] = X. A stride of four would put the null Table[0][3] at index 3.
  EXPECT_EQ(Built->info->getComponent(3), Y);
  EXPECT_EQ(Built->info->getComponent(4), X);
  EXPECT_EQ(Built->getPrecisionMode(), Half);
}

// The test against zero depends on the type of the value, and Negate flips the predicate instead
// of adding a second instruction, except for an i1, which has no comparison to flip and gets an
// xor.
TEST_F(IRGenOperators, ConvertToBoolByValueType) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "tobool");
  struct Row {
    Value *V;
    bool Negate;
    std::string Shape;
  };
  Value *Ptr = ConstantPointerNull::get(PointerType::get(*G.llvmContext, 0));
  Value *B1 = G.convertToBool(arg(F, 0), false);
  // The float predicates handle NaN consistently: une is true for NaN and the negated oeq is
  // false, so the two stay exact opposites.
  const Row Rows[] = {
      {arg(F, 0), false, "icmp ne"}, {arg(F, 4), true, "icmp eq"},
      {arg(F, 2), false, "fcmp une"}, {arg(F, 6), true, "fcmp oeq"},
      {Ptr, false, "icmp ne"},       {B1, true, "xor"},
  };
  for (const Row &R : Rows) {
    Value *T = G.convertToBool(R.V, R.Negate);
    ASSERT_TRUE(T->getType()->isIntegerTy(1));
    // The rows share one function, so the last entry of the shape belongs to the conversion just
    // made.
    EXPECT_EQ(shape(F->getEntryBlock()).back(), R.Shape);
  }
  // An i1 that needs no negation is returned as it is, with no new instruction.
  EXPECT_EQ(G.convertToBool(B1, false), B1);
  EXPECT_THROW(G.convertToBool(nullptr, false), vgpu::FatalError);
  // A vector has no single truth value and is refused like a null value; callers have to convert
  // component by component.
  EXPECT_THROW(G.convertToBool(UndefValue::get(G.v4i32Ty), false),
               vgpu::FatalError);
}

// The operator code names the conversion while the operand's flags and type choose the
// instructions. Code 26 gives zext, sext or fpext for an unsigned, signed or float source.
TEST_F(IRGenOperators, PrecisionCodesCastBetweenModes) {
  struct Row {
    unsigned Code;
    uint32_t Flags;
    unsigned Arg;
    std::vector<std::string> Shape;
    int Mode;
  };
  // Byte to 16 bits (code 23) still needs a shl/ashr pair although the carrier remains i16, since
  // its upper half may not match the sign. Mode counts down with width: 0 for full, -1 for 16-bit
  // and -2 for byte results.
  const Row Rows[] = {
      {23, Byte | S, 4, {"shl", "ashr"}, -1},
      {24, Byte | S, 4, {"shl", "ashr", "sext"}, 0},
      {24, Byte | U, 4, {"and", "zext"}, 0},
      {25, Half | S, 4, {"shl", "ashr"}, -2},
      {26, Half | U, 4, {"zext"}, 0},
      {26, Half | S, 4, {"sext"}, 0},
      {26, Half, 6, {"fpext"}, 0},
      {27, 0, 2, {"fptrunc"}, -1},
      {27, S, 0, {"trunc"}, -1},
      {28, S, 0, {"trunc", "shl", "ashr"}, -2},
  };
  LLVMIRGen &G = generator(4);
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    Function *F = params(G, ("prec" + std::to_string(R.Code)).c_str());
    IROperand *Op = valuesOperand(G, {arg(F, R.Arg)}, R.Flags);
    IROperand *Out = G.emitPrecisionConversion(Op, R.Code, 0);
    // A conversion builds a new operand and leaves its input usable at the old precision; the new
    // one also has no symbol attached, being a temporary.
    EXPECT_NE(Out, Op);
    EXPECT_EQ(shape(F->getEntryBlock()), R.Shape);
    EXPECT_EQ(LLVMIRGen::signedMode(Out->flags), R.Mode);
    EXPECT_EQ(Out->flags & (S | U), R.Flags & (S | U));
    EXPECT_EQ(Out->symbol, nullptr);
  }
  Function *F = params(G, "same");
  IROperand *Op = valuesOperand(G, {arg(F, 6)}, Half);
  // When the requested mode is the one the operand already has, the same pointer comes back, so
  // callers cannot count on a fresh copy.
  EXPECT_EQ(G.convertOperandPrecision(Op, -1, 0), Op);
}

// Each component is treated on its own: one already of the target type is passed on, a constant is
// folded, and any other value gets a cast instruction.
TEST_F(IRGenOperators, ComponentCastsFoldConstantsUnlessRounding) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "casts");
  IRValueInfo Src;
  Src.setComponent(0, ConstantFP::get(G.halfTy, 1.5));
  Src.setComponent(1, ConstantFP::get(G.floatTy, 2.0));
  Src.setComponent(2, arg(F, 2));
  Src.componentCount = 3;
  Src.vectorSize = 3;
  IRValueInfoPtr Out;
  G.castValueComponents(Src, Out, G.halfTy, Instruction::FPTrunc, 0, 0);
  // This component is a half already, and an FPTrunc from half to half would be invalid IR.
  EXPECT_EQ(Out->getComponent(0), Src.getComponent(0));
  EXPECT_TRUE(isa<ConstantFP>(Out->getComponent(1)));
  EXPECT_TRUE(isa<FPTruncInst>(Out->getComponent(2)));
  EXPECT_EQ(Out->componentCount, 3);
  EXPECT_EQ(Out->vectorSize, 3u);

  IRValueInfo Floats;
  Floats.setComponent(0, ConstantFP::get(G.floatTy, 2.0));
  Floats.componentCount = 1;
  // With a rounding argument of 1 even the constant 2.0 becomes a call, because folding is skipped
  // as soon as a rounding mode is requested.
  G.castValueComponents(Floats, Out, G.halfTy, Instruction::FPTrunc, 1, 0);
  auto *Call = dyn_cast<CallInst>(Out->getComponent(0));
  ASSERT_TRUE(Call);
  EXPECT_TRUE(
      Call->getCalledFunction()->getName().starts_with("llvm.vorx.f322f16"));

  // convertValueList: in place, constants folded, the first gap ends it.
  Value *List[4] = {ConstantInt::get(G.i16Ty, -3), arg(F, 4), nullptr,
                    arg(F, 5)};
  // The i16 constant -3 is sign-extended to the i32 -3; zero extension would give 65533. The null
  // at index 2 stops the walk, so index 3 keeps its i16 parameter.
  G.convertValueList(List, 4, false, true, nullptr);
  EXPECT_EQ(intValue(dyn_cast<Constant>(List[0])), -3);
  EXPECT_TRUE(List[0]->getType()->isIntegerTy(32));
  EXPECT_TRUE(isa<SExtInst>(List[1]));
  EXPECT_EQ(List[3], arg(F, 5));
}

TEST_F(IRGenOperators, BuildersTagAndPlace) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "builders");
  Function *Sqrt =
      Intrinsic::getDeclaration(G.module, Intrinsic::sqrt, {G.floatTy});
  CallInst *Plain = G.createCall1(Sqrt, arg(F, 2), "r", 0);
  EXPECT_TRUE(Plain->hasFnAttr(Attribute::NoUnwind));
  // This has to be checked before the calls below, which set these bits on the generator and not
  // just on their own call.
  EXPECT_EQ(G.shaderFlags & (ShaderFlagPrecise | ShaderFlagInvariant), 0u);
  G.createCall2(Intrinsic::getDeclaration(G.module, Intrinsic::pow,
                                          {G.floatTy}),
                arg(F, 2), arg(F, 3), "p", SafeMathPrecise);
  EXPECT_TRUE(G.shaderFlags & ShaderFlagPrecise);
  G.createCall1(Sqrt, arg(F, 3), "", SafeMathInvariant);
  EXPECT_TRUE(G.shaderFlags & ShaderFlagInvariant);
  Function *Kill = cast<Function>(
      G.module->getOrInsertFunction("llvm.vgpu.kill", G.voidTy).getCallee());
  // The last argument is the instruction to insert before. With the load below placed before
  // First, the block reads load, kill, sqrt, the reverse of the order of creation.
  CallInst *First = G.createCall0(Kill, "", 0, Plain);
  EXPECT_EQ(First->getNextNode(), Plain);
  auto *GV = new GlobalVariable(*G.module, G.floatTy, false,
                                GlobalValue::ExternalLinkage, nullptr, "g");
  LoadInst *L = G.createLoad(G.floatTy, GV, "l", First);
  EXPECT_EQ(L->getNextNode(), First);
  // Without a position the compare goes to the end of the block, after the load it uses, so the
  // operand still dominates it.
  Value *C = G.createCompare(Instruction::FCmp, CmpInst::FCMP_OLT, L,
                             arg(F, 2), "c");
  EXPECT_EQ(cast<Instruction>(C)->getNextNode(),
            F->getEntryBlock().getTerminator());
}

// One function runs the main paths in a row, and its printed module is compared with the stored
// text. Changing the order of these calls changes that text.
TEST_F(IRGenOperators, GoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "operators");
  Function *F = params(G, "arithmetic");
  Value *X = arg(F, 2), *Y = arg(F, 3);
  IROperand *V3 = valuesOperand(G, {X, Y, X});
  IROperand *Scaled = G.emitBinaryArithmetic(
      V3, valuesOperand(G, {ConstantFP::get(G.floatTy, 2.0)}), 32, false);
  IROperand *Sum = G.emitBinaryArithmetic(Scaled, valuesOperand(G, {Y}), 29,
                                          false);
  IROperand *Neg = G.emitNegate(Sum);
  IROperand *Mixed =
      G.emitBinaryArithmetic(valuesOperand(G, {X}, OperandRelaxed),
                             valuesOperand(G, {arg(F, 6)}, Half), 31, false);
  IROperand *Rem = G.emitBinaryArithmetic(
      valuesOperand(G, {arg(F, 4), arg(F, 5)}, Half | S),
      valuesOperand(G, {arg(F, 5)}, Half | S), 91, false);
  IROperand *Shift =
      G.emitBinaryArithmetic(valuesOperand(G, {arg(F, 0), arg(F, 1)}, Byte | S),
                             valuesOperand(G, {arg(F, 1)}, Byte | S), 33,
                             false);
  // The product is a half, since the relaxed operand was narrowed, and code 26 widens it to a
  // float again.
  IROperand *Wide = G.emitPrecisionConversion(Mixed, 26, 0);
  std::vector<Value *> Keep;
  // Scaled and Sum are not listed, as they are reached through the operands of Neg.
  for (IROperand *Op : {Neg, Wide, Rem, Shift})
    for (Value *V : components(Op))
      Keep.push_back(V);
  keepValues(G, Keep, "out");
  expectGolden(*G.module, "operators-arithmetic");
}

} // namespace vglc_test
