// The IR shape of min, max, abs, the bit-field built-ins, pack and unpack,
// the exponential, power and hyperbolic forms, fma, cross, mod and the
// inverse trigonometric forms: intrinsic variants by kind and precision,
// the shortcuts and chains, the edge-case selects, the constant tables, and
// golden modules of each family. The numbers are JitNumerics' concern.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "gl_core/irgen/BuiltinConstants.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace llvm;
namespace BC = builtin_constants;

namespace vglc_test {

// Drives the built-in emitters of LLVMIRGen one call at a time and compares the instructions they
// leave behind with expected names, counts and orders. A test takes a generator from gen(), opens
// a function whose parameters stand in for shader values, wraps those in operands with
// valuesOperand, calls an emitter, and then reads the entry block of that function. Counts cover
// the whole block, so a second emission into the same function adds to the first; tests either
// open a new function or allow for the running total. Flags such as removeEdgeCaseCheck and
// shaderFlags live on the generator and have to be set before the emitter runs. The last test
// compares complete modules with golden text, where the order of emitter calls matters as well.
class IRGenBuiltins : public IRGenFixture {
protected:
  // Counts exact matches in the list of called names, so the type suffix takes part: a call to
  // llvm.exp2.f16 does not count towards llvm.exp2.f32. A name that is never called gives 0.
  static unsigned countCalls(const Function *F, const std::string &Name) {
    std::vector<std::string> C = calls(F);
    return unsigned(std::count(C.begin(), C.end(), Name));
  }
  // Returns the parameters in signature order, so a whole signature can become one operand: three
  // float parameters turn into the vec3 that the cross product needs.
  static std::vector<Value *> args(Function *F) {
    std::vector<Value *> Out;
    for (Argument &A : F->args())
      Out.push_back(&A);
    return Out;
  }
  // A generator whose operand values come from function parameters.
  LLVMIRGen &gen(uint32_t ApiType = 0) {
    // ApiType reaches the generator twice, once inside the options and once as the flag that is
    // true only for 1. The two must agree, which is why tests go through this helper to get the
    // SPIR-V behaviour.
    VGLC_SHADER_OPTIONS O = optionsWith(0, 0, 0, 0, ApiType);
    LLVMIRGen &G = generator(4, &O, ApiType == 1);
    // Set after construction and before any emitter is called, so that the integer operands below
    // are handled as real integers.
    G.nativeIntegers = true;
    return G;
  }
};

// Compares encodings instead of values, so a constant that is off by one unit in the last place
// fails even when it prints the same.
TEST_F(IRGenBuiltins, ConstantTablesHoldTheNearestFloats) {
  // Copies the four bytes with memcpy because reading a float through an integer pointer would
  // break the aliasing rules.
  auto Bits = [](float V) {
    uint32_t B;
    std::memcpy(&B, &V, 4);
    return B;
  };
  // Each expected word pins one float exactly. AsinC0 (0x3fc90da4) and HalfPi (0x3fc90fdb) are
  // close but not equal, so one cannot replace the other, while Pi and HalfPi differ by just one
  // exponent step, 0x00800000.
  const std::pair<float, uint32_t> Table[] = {
      {BC::PackFormats[1].Scale, 0x38000100}, {BC::PackFormats[3].Scale, 0x37800080},
      {BC::PackFormats[7].Scale, 0x3c010204}, {BC::PackFormats[9].Scale, 0x3b808081},
      {BC::Log2E, 0x3fb8aa3b},     {BC::Ln2, 0x3f317218},
      {BC::PiOver180, 0x3c8efa35}, {BC::D180OverPi, 0x42652ee1},
      {BC::AsinC0, 0x3fc90da4},    {BC::AsinC1, 0xbe593484},
      {BC::AsinC2, 0x3d981626},    {BC::AsinC3, 0xbc996e30},
      {BC::HalfPi, 0x3fc90fdb},    {BC::Pi, 0x40490fdb},
      {BC::AsinLimit32, 0x2a800000}, {BC::AsinLimit16, 0x3d214518},
      {BC::AtanK1, 0x3edcf805},    {BC::AtanK2, 0x3f43b24e},
      {BC::AtanK3, 0x3d6ee04d},    {BC::AtanNaN32, 0x4cff0000},
      {BC::AtanNaN16, 0x46f80000}, {BC::AtanHugeX, 0x7e800000},
      {BC::AtanPoly[0], 0x3f7fffb7}, {BC::AtanPoly[1], 0xbeaa7e45},
      {BC::AtanPoly[2], 0x3e4854c9}, {BC::AtanPoly[3], 0xbdf84c31},
      {BC::AtanPoly[4], 0x3d6b6d55}, {BC::AtanPoly[5], 0xbc5cdd30},
  };
  for (auto [V, B] : Table)
    EXPECT_EQ(Bits(V), B) << V;
  // The unpack scales are the floats nearest the reciprocals.
  EXPECT_EQ(BC::PackFormats[1].Scale, float(1.0 / 32767));
  // The quotient is computed in double and rounded once to float. Unsigned formats divide by the
  // largest n-bit value, 65535 or 255, and signed ones by the largest positive value, 32767 or
  // 127.
  EXPECT_EQ(BC::PackFormats[3].Scale, float(1.0 / 65535));
  EXPECT_EQ(BC::PackFormats[7].Scale, float(1.0 / 127));
  EXPECT_EQ(BC::PackFormats[9].Scale, float(1.0 / 255));
  for (unsigned I = 0; I < 10; ++I)
    EXPECT_EQ(BC::PackFormats[I].Code, 120 + I);
}

// Runs max, min and abs over the six combinations of kind and width, and checks both the intrinsic
// names and the flags that the results carry.
TEST_F(IRGenBuiltins, MinMaxAbsPickTheVariantByKindAndPrecision) {
  // Flags describe the operand to the emitter, while Sixteen and Integer choose the LLVM type of
  // the parameters. The two descriptions must match within a row, because the emitters see both.
  struct Row {
    uint32_t Flags;
    bool Sixteen, Integer;
    const char *Max, *Min, *Abs;
  };
  // Signedness changes the max and min names but not the abs name: signed and unsigned rows both
  // expect iabsneg. Width changes all three.
  const Row Rows[] = {
      {0, false, false, "llvm.vgpu.max.f32", "llvm.vgpu.min.f32",
       "llvm.vgpu.absneg.f32"},
      {Half, true, false, "llvm.vgpu.max.f16", "llvm.vgpu.min.f16",
       "llvm.vgpu.absneg.f16"},
      {S, false, true, "llvm.vgpu.imax.i32", "llvm.vgpu.imin.i32",
       "llvm.vgpu.iabsneg.i32"},
      {S | Half, true, true, "llvm.vgpu.imax.i16", "llvm.vgpu.imin.i16",
       "llvm.vgpu.iabsneg.i16"},
      {U, false, true, "llvm.vgpu.umax.i32", "llvm.vgpu.umin.i32",
       "llvm.vgpu.iabsneg.i32"},
      {U | Half, true, true, "llvm.vgpu.umax.i16", "llvm.vgpu.umin.i16",
       "llvm.vgpu.iabsneg.i16"},
  };
  LLVMIRGen &G = gen();
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Max);
    // Built from the row's two booleans, so the parameter type fits the flags put on the operands
    // below.
    Type *T = G.getScalarType(R.Sixteen, R.Integer);
    Function *F = openFunction(G, std::string("mm.") + R.Max, {T, T});
    // A is (x, y) and B is (y, x). With two components each emitter has to call its intrinsic
    // twice, which is why every name appears as a pair in the expected list.
    IROperand *A = valuesOperand(G, {F->getArg(0), F->getArg(1)}, R.Flags);
    IROperand *B = valuesOperand(G, {F->getArg(1), F->getArg(0)}, R.Flags);
    // Code 94 selects max and 93 selects min. The final argument turns on the NaN-aware form, left
    // off here so that no selects are involved.
    IROperand *Mx = G.emitMinMax(A, B, 94, false);
    IROperand *Mn = G.emitMinMax(A, B, 93, false);
    IROperand *Ab = G.emitAbs(A);
    // The list is ordered, so it also shows that one emitter finishes both of its components
    // before the next emitter starts.
    EXPECT_EQ(calls(F), (std::vector<std::string>{R.Max, R.Max, R.Min, R.Min,
                                                  R.Abs, R.Abs}));
    for (IROperand *Out : {Mx, Mn, Ab}) {
      // The mask keeps the two signedness bits and the low two bits, where the precision mode
      // sits. A result must have the same kind and precision as its operands; other flags are
      // ignored.
      EXPECT_EQ(Out->flags & (S | U | 3), R.Flags);
      EXPECT_EQ(Out->info->componentCount, 2);
    }
    // abs is intrinsic(x, 0).
    auto *Call = cast<CallInst>(Ab->info->getComponent(0));
    // The cast demands a ConstantInt, so the second argument is an integer zero in the float rows
    // too, not a floating-point zero.
    EXPECT_TRUE(cast<ConstantInt>(Call->getArgOperand(1))->isZero());
  }
  Function *F = openFunction(G, "bad", {G.floatTy, G.i32Ty});
  IROperand *X = valuesOperand(G, {F->getArg(0)});
  // 95 is the first code after the min and max pair and has to be refused instead of being treated
  // as one of them.
  EXPECT_THROW(G.emitMinMax(X, X, 95, false), vgpu::FatalError);
  IROperand *I = valuesOperand(G, {F->getArg(1)}, S);
  // Integers have no NaN, so asking for the NaN-aware form of an integer min is an error and not a
  // silent fallback to the plain form.
  EXPECT_THROW(G.emitMinMax(I, I, 93, true), vgpu::FatalError);
}

// Covers the GLSL form max(vec4, float), where the second operand has fewer components than the
// first.
TEST_F(IRGenBuiltins, MaxOfVectorAndScalarRepeatsTheScalar) {
  LLVMIRGen &G = gen();
  Function *F = openFunction(G, "mx", {G.floatTy, G.floatTy});
  IROperand *V = valuesOperand(G, std::vector<Value *>(4, F->getArg(0)));
  IROperand *Out = G.emitMinMax(V, valuesOperand(G, {F->getArg(1)}), 94, false);
  // Stops the test here on a wrong count, since the loop below reads components 0 to 3.
  ASSERT_EQ(Out->info->componentCount, 4);
  // All four calls must take the parameter itself as their second argument, so the scalar is
  // reused directly and no copy is made of it.
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_EQ(cast<CallInst>(Out->info->getComponent(I))->getArgOperand(1),
              F->getArg(1));
}

// Checks the selects that make min return the number when one side is NaN. If both sides are NaN,
// the outer select returns A, so the result is still NaN.
TEST_F(IRGenBuiltins, NanAwareMinMaxSelectsTheOtherSide) {
  LLVMIRGen &G = gen(1);
  Function *F = openFunction(G, "nmin", {G.floatTy, G.floatTy});
  Value *X = F->getArg(0), *Y = F->getArg(1);
  // The operands are swapped between components, A = (X, Y) and B = (Y, X), so a select that took
  // its value from the wrong side would show up as the wrong parameter.
  IROperand *Out =
      G.emitMinMax(valuesOperand(G, {X, Y}), valuesOperand(G, {Y, X}), 93, true);
  // Per component: min, then A's NaN test picks B, B's NaN test picks A.
  auto *Last = cast<SelectInst>(Out->info->getComponent(1));
  EXPECT_EQ(Last->getTrueValue(), Y); // A1 = Y when B1 = X is NaN
  auto *Inner = cast<SelectInst>(Last->getFalseValue());
  // The inner select answers for A being NaN and gives B1, which is X. It hangs on the false side
  // of the outer select, so it matters only when B1 is a number.
  EXPECT_EQ(Inner->getTrueValue(), X);
  EXPECT_EQ(cast<CallInst>(Inner->getFalseValue())
                ->getCalledFunction()
                ->getName(),
            "llvm.vgpu.min.f32");
  // Two components with two NaN tests each make four compares. The min call itself adds none.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FCmp), 4u);
}

// Follows the bit-field emitters through their width changes: which operands are widened or
// narrowed, what the working width is, and which precision and kind the result reports.
TEST_F(IRGenBuiltins, BitfieldShapes) {
  LLVMIRGen &G = gen(1);
  // The i32 and i16 parameters let one function serve the 32-bit and the 16-bit extraction. The
  // shift counts are read after the first extraction alone, before the second adds its own.
  Function *F = openFunction(G, "bits", {G.i32Ty, G.i16Ty, G.i32Ty, G.i32Ty});
  Value *V = F->getArg(0), *H = F->getArg(1);
  // Extract: unsigned-extraction under SPIR-V picks the logical shift even
  // for a signed value; the result keeps the value's mode and kind.
  IROperand *E = G.emitBitfieldExtract(valuesOperand(G, {V}, S),
                                       valuesOperand(G, {F->getArg(2)}),
                                       valuesOperand(G, {F->getArg(3)}), true);
  // Both right shifts are logical although the value is marked signed, so the high bits of the
  // field are filled with zeros.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::LShr), 2u);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::AShr), 0u);
  EXPECT_TRUE(E->flags & S);
  // A 16-bit value brings the 32-bit offset and bits down to i16.
  IROperand *E16 = G.emitBitfieldExtract(valuesOperand(G, {H}, Half | S),
                                         valuesOperand(G, {F->getArg(2)}),
                                         valuesOperand(G, {F->getArg(3)}), false);
  // The type and the mode are checked separately, since an i16 value under a 32-bit mode, or the
  // reverse, would mislead later users of the operand.
  EXPECT_TRUE(E16->info->getComponent(0)->getType()->isIntegerTy(16));
  EXPECT_EQ(E16->getPrecisionMode(), Half);

  // Insert: 16-bit base and insert widen, then narrow back.
  Function *FI = openFunction(G, "bfi", {G.i16Ty, G.i16Ty, G.i32Ty});
  // The base has one component and the insert two, so the base is repeated and the result has two
  // components.
  IROperand *I16 = G.emitBitfieldInsert(
      valuesOperand(G, {FI->getArg(0)}, Half | U),
      valuesOperand(G, {FI->getArg(1), FI->getArg(1)}, Half | U),
      valuesOperand(G, {FI->getArg(2)}), valuesOperand(G, {FI->getArg(2)}),
      false);
  // Only the 32-bit intrinsic is expected, once per result component. The 16-bit inputs are
  // therefore extended before the call and truncated after it.
  EXPECT_EQ(countCalls(FI, "llvm.vgpu.bfi.i32"), 2u);
  EXPECT_EQ(I16->info->componentCount, 2);
  EXPECT_TRUE(I16->info->getComponent(1)->getType()->isIntegerTy(16));
  EXPECT_EQ(I16->getPrecisionMode(), Half);
  EXPECT_TRUE(I16->flags & U);

  // Reverse of a 16-bit value without the keep flag is bracketed by shifts
  // of 8 and narrowed; with it, one bfrev and a 32-bit result.
  Function *FR = openFunction(G, "rev", {G.i16Ty});
  // Shifting left by 8 puts the 16 bits in the middle of the word, bits 8 to 23, which a 32-bit
  // reversal maps onto themselves. Take 1: the shift moves it to bit 8, the reversal to bit 23,
  // and the right shift to bit 15, giving 0x8000. Copies of the sign above bit 23 land in bits 0
  // to 7 and are shifted out.
  IROperand *R16 =
      G.emitBitfieldReverse(valuesOperand(G, {FR->getArg(0)}, Half), false);
  EXPECT_EQ(shape(FR->getEntryBlock()),
            (std::vector<std::string>{"sext", "shl", "llvm.vgpu.bfrev.i32",
                                      "lshr", "trunc"}));
  // Walks backwards from the result: the truncation, the right shift, the bfrev call, then the
  // left shift feeding it, whose second operand is the amount.
  EXPECT_EQ(cast<ConstantInt>(
                cast<Instruction>(cast<CallInst>(
                                      cast<Instruction>(
                                          cast<Instruction>(
                                              R16->info->getComponent(0))
                                              ->getOperand(0))
                                          ->getOperand(0))
                                      ->getArgOperand(0))
                    ->getOperand(1))
                ->getZExtValue(),
            8u);
  EXPECT_EQ(R16->getPrecisionMode(), Half);
  Function *FK = openFunction(G, "revk", {G.i16Ty});
  // With the keep flag the value is not centred, so its reversed bits end up in the top half of
  // the word: an input of 1 becomes bit 31. The result must then be reported as 32-bit, since
  // narrowing would drop those bits.
  IROperand *RK =
      G.emitBitfieldReverse(valuesOperand(G, {FK->getArg(0)}, Half), true);
  EXPECT_EQ(shape(FK->getEntryBlock()),
            (std::vector<std::string>{"sext", "llvm.vgpu.bfrev.i32"}));
  EXPECT_EQ(RK->getPrecisionMode(), 0u);
  Function *F8 = openFunction(G, "rev8", {G.i16Ty});
  G.emitBitfieldReverse(valuesOperand(G, {F8->getArg(0)}, Byte), false);
  // The second instruction is the left shift, as the extension comes first. Eight bits are centred
  // by a shift of 12: bit 0 moves to 12, is reversed to 19, and returns as bit 7 after a right
  // shift by 12.
  auto *Shl = cast<BinaryOperator>(&*std::next(F8->getEntryBlock().begin()));
  EXPECT_EQ(cast<ConstantInt>(Shl->getOperand(1))->getZExtValue(), 12u);

  // bitCount of an 8-bit value masks the low byte; results are signed.
  Function *FC = openFunction(G, "cnt", {G.i16Ty, G.i32Ty});
  // The byte lives in an i16 whose upper half may hold copies of the sign. Without the mask, -1
  // stored as 0xffff would count 16 bits instead of 8.
  IROperand *C8 = G.emitBitCount(valuesOperand(G, {FC->getArg(0)}, Byte));
  IROperand *C32 = G.emitBitCount(valuesOperand(G, {FC->getArg(1)}, U));
  EXPECT_EQ(shape(FC->getEntryBlock()),
            (std::vector<std::string>{"and", "llvm.ctpop.i16",
                                      "llvm.ctpop.i32"}));
  // The count of a byte is computed in i16, so it is reported in the 16-bit mode and no longer as
  // a byte.
  EXPECT_EQ(C8->getPrecisionMode(), Half);
  EXPECT_TRUE(C8->flags & S);
  EXPECT_EQ(C32->getPrecisionMode(), 0u);
  // The operand was unsigned, so both halves of the check matter: the signed bit has to be set and
  // the unsigned one cleared.
  EXPECT_TRUE((C32->flags & S) && !(C32->flags & U));
}

// Pack codes are the even numbers from 120 to 128 and unpack codes the odd ones from 121 to 129.
// The test checks the working precision of both directions and the operands each refuses.
TEST_F(IRGenBuiltins, PackPrecisionAndUnpackForms) {
  LLVMIRGen &G = gen();
  Function *P = openFunction(G, "pack", {G.halfTy});
  // One parameter repeated four times is enough, because the checks count calls and do not look at
  // the packed value.
  std::vector<Value *> H4(4, P->getArg(0));
  // packUnorm4x8 of a mediump vec4 in half, packUnorm2x16 in float.
  G.emitPackBuiltin(valuesOperand(G, H4, Half), 128);
  EXPECT_EQ(countCalls(P, "llvm.vgpu.clamp.f16"), 4u);
  EXPECT_EQ(countCalls(P, "llvm.vgpu.roundne.f16"), 4u);
  // A scale of 255 fits easily in a half, whose significand has 11 bits, so the four components
  // are not widened.
  EXPECT_EQ(countOpcode(P->getEntryBlock(), Instruction::FPExt), 0u);
  // A scale of 65535 is above the largest finite half, 65504, so the same half inputs have to be
  // widened before they are scaled.
  IROperand *W = G.emitPackBuiltin(
      valuesOperand(G, {P->getArg(0), P->getArg(0)}, Half), 122);
  // This is a running total for the function. It was 0 after the first pack, so both extensions
  // belong to the second one.
  EXPECT_EQ(countOpcode(P->getEntryBlock(), Instruction::FPExt), 2u);
  EXPECT_EQ(countCalls(P, "llvm.vgpu.clamp.f32"), 2u);
  EXPECT_EQ(W->info->componentCount, 1);
  EXPECT_TRUE(W->info->getComponent(0)->getType()->isIntegerTy(32));
  // The packed word is unsigned and 32 bits wide, whatever precision the inputs had.
  EXPECT_TRUE(W->flags & U);
  EXPECT_EQ(W->getPrecisionMode(), 0u);
  // Snorm clamps with max then min.
  Function *SN = openFunction(G, "snorm", {G.floatTy});
  G.emitPackBuiltin(valuesOperand(G, {SN->getArg(0), SN->getArg(0)}), 120);
  std::vector<std::string> C = calls(SN);
  // Looks at the first three calls only, which belong to component 0; the second component follows
  // with its own.
  EXPECT_EQ(std::vector<std::string>(C.begin(), C.begin() + 3),
            (std::vector<std::string>{"llvm.vgpu.max.f32", "llvm.vgpu.min.f32",
                                      "llvm.vgpu.roundne.f32"}));
  // Code 120 packs two components, so a single one is refused instead of being repeated.
  EXPECT_THROW(G.emitPackBuiltin(valuesOperand(G, {SN->getArg(0)}), 120),
               vgpu::FatalError);
  // Four components would suit a 4x8 format, but 121 is an unpack code and the pack emitter does
  // not accept it.
  EXPECT_THROW(G.emitPackBuiltin(valuesOperand(G, H4), 121), vgpu::FatalError);

  // unpackHalf2x16 stays in half; a 16-bit word is widened first.
  Function *U16 = openFunction(G, "unpack", {G.i32Ty, G.i16Ty, G.floatTy});
  IROperand *Hf = G.emitUnpackBuiltin(valuesOperand(G, {U16->getArg(0)}, U), 125);
  EXPECT_EQ(Hf->getPrecisionMode(), Half);
  EXPECT_EQ(Hf->info->componentCount, 2);
  EXPECT_TRUE(Hf->info->getComponent(1)->getType()->isHalfTy());
  EXPECT_EQ(countOpcode(U16->getEntryBlock(), Instruction::FPExt), 0u);
  // No canonicalize appears because the flush flag is not set on this generator. The second
  // generator below shows the opposite case.
  EXPECT_EQ(countCalls(U16, "llvm.canonicalize.f16"), 0u);
  // Code 127 gives four full floats. The operand's 16-bit mode describes the word being read and
  // must not carry over to the result.
  IROperand *Sn = G.emitUnpackBuiltin(
      valuesOperand(G, {U16->getArg(1)}, Half | U), 127);
  EXPECT_EQ(Sn->info->componentCount, 4);
  EXPECT_EQ(Sn->getPrecisionMode(), 0u);
  EXPECT_TRUE(Sn->info->getComponent(3)->getType()->isFloatTy());
  // The operand was unsigned, but the results are floats, so neither signedness bit may remain.
  EXPECT_FALSE(Sn->flags & (S | U));
  // GLSL takes exactly one integer component.
  EXPECT_THROW(G.emitUnpackBuiltin(valuesOperand(G, {U16->getArg(0),
                                                     U16->getArg(0)}, U),
                                   125),
               vgpu::FatalError);
  // A float operand is refused even though its component count is right.
  EXPECT_THROW(G.emitUnpackBuiltin(valuesOperand(G, {U16->getArg(2)}), 129),
               vgpu::FatalError);
  // 124 is a pack code, the mirror image of the 121 case above.
  EXPECT_THROW(G.emitUnpackBuiltin(valuesOperand(G, {U16->getArg(0)}), 124),
               vgpu::FatalError);

  // Under the 16-bit flush mode each half goes through canonicalize; the
  // SPIR-V path unpacks component 0 of a wider operand.
  LLVMIRGen &V = gen(1);
  // Has to be set before the emitter runs, because the emitter decides at that moment whether to
  // add the canonicalize calls.
  V.shaderFlags |= ShaderFlagFlushDenorm16;
  Function *FF = openFunction(V, "flush", {V.i32Ty, V.i32Ty});
  // The operand has two words but only the first is unpacked. Two canonicalize calls stand for the
  // two halves of that word; four would mean that both words were read.
  IROperand *Fl = V.emitUnpackBuiltin(
      valuesOperand(V, {FF->getArg(0), FF->getArg(1)}, U), 125);
  EXPECT_EQ(countCalls(FF, "llvm.canonicalize.f16"), 2u);
  // The component itself is the canonicalize call, so nothing is done to the half after the flush.
  EXPECT_EQ(cast<CallInst>(Fl->info->getComponent(0))
                ->getCalledFunction()
                ->getName(),
            "llvm.canonicalize.f16");
}

// Constant exponents that need few multiplications become chains of them, other cases use exp2(y *
// log2(x)), and a few constant bases or exponents give a constant or a single call.
TEST_F(IRGenBuiltins, PowShortcutsAndChains) {
  struct Row {
    double Exponent;
    unsigned FMuls;
    std::vector<std::string> Calls;
  };
  // Squaring doubles the exponent and one more multiplication by x adds 1. So 8 is three
  // squarings, 9 is those three and one by x, and 5 is two and one. Six fits neither pattern and
  // takes the general path, where the one multiplication is y * log2(x).
  const Row Rows[] = {
      {1.0, 0, {}},
      {2.0, 1, {}},
      {3.0, 2, {}},
      {4.0, 2, {}},
      {5.0, 3, {}},
      {8.0, 3, {}},
      {9.0, 4, {}},
      {6.0, 1, {"llvm.log2.f32", "llvm.exp2.f32"}},
  };
  LLVMIRGen &G = gen();
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Exponent);
    Function *F = openFunction(G, "pow", {G.floatTy});
    IROperand *Out =
        G.emitPow(valuesOperand(G, {F->getArg(0)}),
                  valuesOperand(G, {ConstantFP::get(G.floatTy, R.Exponent)}));
    EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FMul), R.FMuls);
    EXPECT_EQ(calls(F), R.Calls);
    // For an exponent of 1 the operand's own value comes back, so no instruction is emitted at
    // all.
    if (R.Exponent == 1.0) {
      EXPECT_EQ(Out->info->getComponent(0), F->getArg(0));
    }
  }
  Function *F = openFunction(G, "pow.special", {G.floatTy, G.halfTy});
  Value *X = F->getArg(0);
  // x^0 is 1 even for x = 0; 1^y is 1; 0^y is 0; 2^y is exp2 alone.
  IROperand *Zero = G.emitPow(valuesOperand(G, {ConstantFP::get(G.floatTy, 0.0)}),
                              valuesOperand(G, {ConstantFP::get(G.floatTy, 0.0)}));
  // This input matches both the zero-exponent and the zero-base rule. The answer 1.0 shows that
  // the exponent's rule wins; the other would give 0.
  EXPECT_EQ(fpValue(cast<Constant>(Zero->info->getComponent(0))), 1.0);
  IROperand *One = G.emitPow(valuesOperand(G, {ConstantFP::get(G.floatTy, 1.0)}),
                             valuesOperand(G, {X}));
  EXPECT_EQ(fpValue(cast<Constant>(One->info->getComponent(0))), 1.0);
  IROperand *Nil = G.emitPow(valuesOperand(G, {ConstantFP::get(G.floatTy, 0.0)}),
                             valuesOperand(G, {X}));
  EXPECT_EQ(fpValue(cast<Constant>(Nil->info->getComponent(0))), 0.0);
  // Covers the three cases above together, and must stay ahead of the next pow, which does add a
  // call to this function.
  EXPECT_TRUE(calls(F).empty());
  G.emitPow(valuesOperand(G, {ConstantFP::get(G.floatTy, 2.0)}),
            valuesOperand(G, {X}));
  EXPECT_EQ(calls(F), (std::vector<std::string>{"llvm.exp2.f32"}));
  // The logarithm of a base of 2 is 1, so the multiplication by it disappears along with the log2
  // call.
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FMul), 0u);
  // An exponent under a cast, or an element of a constant vector, counts.
  Function *FC = openFunction(G, "pow.cast", {G.halfTy});
  Value *Two = G.createCast(Instruction::FPExt, ConstantFP::get(G.halfTy, 2.0),
                            G.floatTy);
  auto *Vec = ConstantVector::get({ConstantFP::get(G.floatTy, 3.0),
                                   ConstantFP::get(G.floatTy, 9.0)});
  // Element 1 of the vector is 9.0 and element 0 is 3.0. They need different numbers of
  // multiplications, so the count below also shows that the right element was read.
  Value *Nine = G.createExtractElement(Vec, 1, 0);
  G.emitPow(valuesOperand(G, {G.createCast(Instruction::FPExt, FC->getArg(0),
                                           G.floatTy)}),
            valuesOperand(G, {Two}));
  // Remembered because the next pow goes into the same block and the count keeps growing.
  unsigned Before = countOpcode(FC->getEntryBlock(), Instruction::FMul);
  EXPECT_EQ(Before, 1u);
  G.emitPow(valuesOperand(G, {G.createCast(Instruction::FPExt, FC->getArg(0),
                                           G.floatTy)}),
            valuesOperand(G, {Nine}));
  // Four more multiplications belong to the exponent 9. Reading element 0 by mistake would have
  // added only two.
  EXPECT_EQ(countOpcode(FC->getEntryBlock(), Instruction::FMul), Before + 4);
  // pow(vec3, float) repeats the exponent; a mismatched count is fatal.
  Function *FV = openFunction(G, "pow.vec", {G.floatTy, G.floatTy});
  IROperand *V3 = valuesOperand(G, std::vector<Value *>(3, FV->getArg(0)));
  IROperand *P3 = G.emitPow(V3, valuesOperand(G, {FV->getArg(1)}));
  EXPECT_EQ(P3->info->componentCount, 3);
  // The general path runs once per component, each time with the same exponent parameter.
  EXPECT_EQ(countCalls(FV, "llvm.exp2.f32"), 3u);
  // Only an exponent with one component is repeated; two against three has no meaning.
  EXPECT_THROW(G.emitPow(V3, valuesOperand(G, {FV->getArg(1), FV->getArg(1)})),
               vgpu::FatalError);
}

// The divisions of one vector mod carry a shared group mark with a count and a component number,
// so that they can be recognised later as parts of one operation.
TEST_F(IRGenBuiltins, ModTiesVectorDivisionsTogether) {
  LLVMIRGen &G = gen();
  Function *F = openFunction(G, "mod", {G.floatTy, G.floatTy});
  std::vector<Value *> V4(4, F->getArg(0));
  IROperand *M = G.emitFMod(valuesOperand(G, V4), valuesOperand(G, {F->getArg(1)}),
                            false);
  std::vector<Instruction *> Divs;
  for (Instruction &I : F->getEntryBlock())
    if (I.getOpcode() == Instruction::FDiv)
      Divs.push_back(&I);
  ASSERT_EQ(Divs.size(), 4u);
  vgpu::contract::CombineMember First;
  // Returns false for an instruction without a mark and fills in the second argument otherwise, so
  // First is only read after this assertion.
  ASSERT_TRUE(vgpu::contract::getCombineGroup(*Divs[0], First));
  EXPECT_EQ(First.Count, 4u);
  for (unsigned I = 0; I < 4; ++I) {
    vgpu::contract::CombineMember Mb;
    ASSERT_TRUE(vgpu::contract::getCombineGroup(*Divs[I], Mb));
    EXPECT_EQ(Mb.Group, First.Group);
    EXPECT_EQ(Mb.Component, I);
    // The scalar divisor is used by all four divisions without copies.
    EXPECT_EQ(Divs[I]->getOperand(1), F->getArg(1));
  }
  // Floor gives the GLSL result, x - y * floor(x / y): mod(-1, 3) is -1 + 3 = 2. The truncating
  // form below keeps the sign of x and gives -1 for the same input.
  EXPECT_EQ(countCalls(F, "llvm.vgpu.floor.f32"), 4u);
  EXPECT_EQ(M->info->componentCount, 4);
  // A float gets no group; OpFRem truncates.
  Function *F1 = openFunction(G, "rem", {G.floatTy});
  G.emitFMod(valuesOperand(G, {F1->getArg(0)}), valuesOperand(G, {F1->getArg(0)}),
             true);
  vgpu::contract::CombineMember None;
  // Reads the first instruction of the block, so it relies on the division being emitted before
  // anything else.
  EXPECT_FALSE(vgpu::contract::getCombineGroup(F1->getEntryBlock().front(), None));
  EXPECT_EQ(calls(F1), (std::vector<std::string>{"llvm.vgpu.trunc.f32"}));
}

// Counts the work of fma and cross first, then runs a table of one-operand forms at both widths.
TEST_F(IRGenBuiltins, FmaCrossAndTheExponentialForms) {
  LLVMIRGen &G = gen();
  // fma of mediump operands: widened, one mad per component, narrowed.
  Function *F = openFunction(G, "fma", {G.halfTy, G.halfTy});
  IROperand *A = valuesOperand(G, {F->getArg(0), F->getArg(1)}, Half);
  // The same operand is passed three times and still widened each time: two components by three
  // operands make the six extensions counted below.
  IROperand *R = G.emitFma(A, A, A);
  EXPECT_EQ(countCalls(F, "llvm.vgpu.mad.f32"), 2u);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPExt), 6u);
  EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::FPTrunc), 2u);
  EXPECT_EQ(R->getPrecisionMode(), Half);
  EXPECT_TRUE(R->info->getComponent(1)->getType()->isHalfTy());

  Function *C = openFunction(G, "cross", {G.floatTy, G.floatTy, G.floatTy});
  // The three float parameters together form one vec3.
  IROperand *V = valuesOperand(G, args(C));
  IROperand *X = G.emitCross(V, V);
  // Each of the three components is a difference of two products, which makes six multiplications
  // and three subtractions. Nothing is shared or folded, even though both operands are the same
  // vector.
  EXPECT_EQ(countOpcode(C->getEntryBlock(), Instruction::FMul), 6u);
  EXPECT_EQ(countOpcode(C->getEntryBlock(), Instruction::FSub), 3u);
  EXPECT_EQ(X->info->componentCount, 3);
  // A component count other than three is refused; a scalar is not repeated here as it is for max
  // or pow.
  EXPECT_THROW(G.emitCross(valuesOperand(G, {C->getArg(0)}), V),
               vgpu::FatalError);

  // Each form's intrinsics in both precisions.
  struct Row {
    const char *Name;
    // A std::function lets lambdas that capture the generator, some with an extra code argument,
    // sit side by side in one table.
    std::function<IROperand *(IROperand *)> Emit;
    std::vector<std::string> Calls; // 32-bit names; ".f16" for 16-bit
  };
  // Math identities explain the short lists: e^x is 2^(x * log2 e), a natural log is a scaled
  // log2, radians is a plain multiplication, tan is sin times the reciprocal of cos, and sinh
  // needs e^x and e^-x.
  const Row Rows[] = {
      {"exp", [&](IROperand *O) { return G.emitExp(O); }, {"llvm.exp2"}},
      {"log", [&](IROperand *O) { return G.emitLog(O); }, {"llvm.log2"}},
      {"radians", [&](IROperand *O) { return G.emitRadiansDegrees(O, 60); }, {}},
      {"tan", [&](IROperand *O) { return G.emitTan(O); },
       {"llvm.sin", "llvm.cos", "llvm.vgpu.rcp"}},
      {"sinh", [&](IROperand *O) { return G.emitHyperbolic(O, 68); },
       {"llvm.exp2", "llvm.exp2"}},
      {"acosh", [&](IROperand *O) { return G.emitInverseHyperbolic(O, 72); },
       {"llvm.sqrt", "llvm.vgpu.absneg", "llvm.log2"}},
  };
  for (const Row &Rw : Rows)
    for (bool Sixteen : {false, true}) {
      SCOPED_TRACE(std::string(Rw.Name) + (Sixteen ? " f16" : " f32"));
      Type *T = Sixteen ? G.halfTy : G.floatTy;
      Function *E = openFunction(G, Rw.Name, {T});
      IROperand *Out =
          Rw.Emit(valuesOperand(G, {E->getArg(0)}, Sixteen ? Half : 0));
      std::vector<std::string> Want;
      // The table stores names without a width, and the suffix added here turns one row into the
      // expectation for both precisions.
      for (const std::string &N : Rw.Calls)
        Want.push_back(N + (Sixteen ? ".f16" : ".f32"));
      EXPECT_EQ(calls(E), Want);
      // None of these forms may change precision: a half operand gives a half result in mode and
      // in type.
      EXPECT_EQ(Out->getPrecisionMode(), Sixteen ? Half : 0u);
      EXPECT_TRUE(Out->info->getComponent(0)->getType() == T);
    }
  // Each emitter accepts only its own codes. Note that 70 and 71 are neighbours: the first belongs
  // to the hyperbolic emitter, the second to the inverse one.
  EXPECT_THROW(G.emitRadiansDegrees(V, 62), vgpu::FatalError);
  EXPECT_THROW(G.emitHyperbolic(V, 71), vgpu::FatalError);
  EXPECT_THROW(G.emitInverseHyperbolic(V, 70), vgpu::FatalError);
}

// Emits tanh, atanh and two-operand atan with the checks kept and with them removed, and counts
// the instructions that exist only for the checks.
TEST_F(IRGenBuiltins, EdgeCaseChecksComeAndGoWithTheSetting) {
  for (bool Remove : {false, true}) {
    SCOPED_TRACE(Remove);
    LLVMIRGen &G = gen();
    // Set on a generator fetched anew for each round, before the first emitter call, so that all
    // three forms see the same setting.
    G.removeEdgeCaseCheck = Remove;
    Function *F = openFunction(G, "tanh", {G.floatTy});
    G.emitHyperbolic(valuesOperand(G, {F->getArg(0)}), 70);
    EXPECT_EQ(countOpcode(F->getEntryBlock(), Instruction::Select),
              Remove ? 0u : 2u);
    // Opened as a new function so that the selects of tanh are not added to those of atanh.
    Function *H = openFunction(G, "atanh", {G.floatTy});
    G.emitInverseHyperbolic(valuesOperand(G, {H->getArg(0)}), 73);
    EXPECT_EQ(countOpcode(H->getEntryBlock(), Instruction::Select),
              Remove ? 0u : 1u);
    // atan without checks: no sign calls, only the polynomial.
    Function *A = openFunction(G, "atan2", {G.floatTy, G.floatTy});
    // With the checks on, the two operands lead to two sign-bit reads and one selge; with them off
    // both kinds of call are gone.
    G.emitAtan(valuesOperand(G, {A->getArg(0)}), valuesOperand(G, {A->getArg(1)}));
    EXPECT_EQ(countCalls(A, "llvm.vgpu.getbit.i32"), Remove ? 0u : 2u);
    EXPECT_EQ(countCalls(A, "llvm.vgpu.selge.f32"), Remove ? 0u : 1u);
  }
}

// Checks the sign helper and the three-operand call helper first, then the asin, acos and atan
// emitters.
TEST_F(IRGenBuiltins, InverseTrigShapesAndSignOne) {
  LLVMIRGen &G = gen();
  Function *F = openFunction(G, "sign", {G.floatTy, G.halfTy});
  Value *S32 = G.createSignOne(F->getArg(0), false);
  Value *S16 = G.createSignOne(F->getArg(1), true);
  // The sign is read from the bit pattern and not by a compare, so -0.0 yields -1, where a test
  // for less than zero would yield 1.
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"bitcast", "llvm.vgpu.getbit.i32",
                                      "select", "bitcast",
                                      "llvm.vgpu.getbit.i16", "select"}));
  auto *Sel = cast<SelectInst>(S32);
  EXPECT_EQ(fpValue(cast<Constant>(Sel->getTrueValue())), -1.0);
  EXPECT_EQ(fpValue(cast<Constant>(Sel->getFalseValue())), 1.0);
  // Bit 31 is the sign bit of a 32-bit float. The select gives -1 when it is set.
  EXPECT_EQ(cast<ConstantInt>(cast<CallInst>(Sel->getCondition())->getArgOperand(1))
                ->getZExtValue(),
            31u);
  EXPECT_TRUE(S16->getType()->isHalfTy());
  EXPECT_EQ(fpValue(cast<Constant>(cast<SelectInst>(S16)->getTrueValue())), -1.0);

  // createCall3: a nounwind call; modes 2 and 1 record precise and
  // invariant use.
  for (int Mode : {0, 1, 2}) {
    SCOPED_TRACE(Mode);
    // Cleared in each round, so that a flag recorded for one mode cannot satisfy the check for the
    // next.
    G.shaderFlags = 0;
    // Any function taking three floats would do here; the checks concern how the call is made and
    // recorded, not what it computes.
    auto *SelGE = cast<Function>(
        G.intrinsicCache->getUniform(G.floatTy, G.floatTy, 148, 3));
    CallInst *C3 = G.createCall3(SelGE, F->getArg(0), F->getArg(0),
                                 F->getArg(0), "", Mode);
    EXPECT_TRUE(C3->doesNotThrow());
    // The helper has to place the call at the generator's current insertion point, not just create
    // it.
    EXPECT_EQ(C3->getParent(), G.insertBlock);
    EXPECT_EQ(G.shaderFlags & (ShaderFlagPrecise | ShaderFlagInvariant),
              Mode == 2 ? ShaderFlagPrecise
                        : Mode == 1 ? ShaderFlagInvariant : 0u);
  }

  // asin and acos: the square root in float even for half operands, the
  // result back in half.
  for (unsigned Code : {65u, 66u}) {
    SCOPED_TRACE(Code);
    Function *A = openFunction(G, "asin", {G.halfTy});
    IROperand *R = G.emitAsinAcos(valuesOperand(G, {A->getArg(0)}, Half), Code);
    EXPECT_EQ(countCalls(A, "llvm.sqrt.f32"), 1u);
    EXPECT_EQ(countCalls(A, "llvm.vgpu.selge.f32"), 1u);
    // The min still runs at the operand's own half width, while the square root and selge run in
    // float, so the widening happens for part of the work only.
    EXPECT_EQ(countCalls(A, "llvm.vgpu.min.f16"), 1u);
    EXPECT_EQ(R->getPrecisionMode(), Half);
    EXPECT_TRUE(R->info->getComponent(0)->getType()->isHalfTy());
  }
  // 67 is the next code after asin and acos and has to be refused.
  EXPECT_THROW(G.emitAsinAcos(valuesOperand(G, {F->getArg(0)}), 67),
               vgpu::FatalError);
  // atan2 with a scalar x repeats it; the division runs in float.
  Function *A2 = openFunction(G, "atan2h", {G.halfTy, G.halfTy});
  IROperand *R = G.emitAtan(valuesOperand(G, {A2->getArg(0), A2->getArg(0)}, Half),
                            valuesOperand(G, {A2->getArg(1)}, Half));
  EXPECT_EQ(R->info->componentCount, 2);
  EXPECT_EQ(R->getPrecisionMode(), Half);
  // The division is a multiplication by a reciprocal. There are two reciprocals, one per
  // component, and they are 32-bit although both operands are half.
  EXPECT_EQ(countCalls(A2, "llvm.vgpu.rcp.f32"), 2u);
}

// One module per family, built without fast math.
TEST_F(IRGenBuiltins, GoldenModules) {
  {
    // Each family has its own generator and module name, so a change in one emitter disturbs one
    // golden file and not all three.
    LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-minmax-bits");
    G.nativeIntegers = true;
    Function *F = openFunction(G, "bits", {G.floatTy, G.halfTy, G.i32Ty, G.i16Ty});
    // Results are gathered in emission order and handed to keepValues in one go. Changing the
    // order of the calls below changes the golden text.
    std::vector<Value *> Keep;
    auto Add = [&](IROperand *Op) {
      for (Value *V : components(Op))
        Keep.push_back(V);
    };
    IROperand *Fv = valuesOperand(G, {F->getArg(0), F->getArg(0)});
    IROperand *Hv = valuesOperand(G, {F->getArg(1)}, Half);
    IROperand *Iv = valuesOperand(G, {F->getArg(2)}, S);
    IROperand *Sv = valuesOperand(G, {F->getArg(3)}, Half | U);
    Add(G.emitMinMax(Fv, valuesOperand(G, {F->getArg(0)}), 94, false));
    Add(G.emitMinMax(Hv, Hv, 93, true));
    Add(G.emitMinMax(Iv, Iv, 93, false));
    Add(G.emitAbs(Fv));
    Add(G.emitAbs(Iv));
    Add(G.emitBitfieldExtract(Iv, Iv, Iv, false));
    Add(G.emitBitfieldInsert(Iv, Iv, Iv, Iv, false));
    Add(G.emitBitfieldReverse(Sv, false));
    Add(G.emitBitCount(Sv));
    // Has to run before the comparison, since what it adds is part of the module being compared.
    keepValues(G, Keep, "out");
    expectGolden(*G.module, "builtins-minmax-bits");
  }
  {
    LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-pack");
    // Set before any unpack, so the golden text records the canonicalize calls of the half unpack.
    G.shaderFlags |= ShaderFlagFlushDenorm16;
    Function *F = openFunction(G, "pack", {G.floatTy, G.halfTy, G.i32Ty});
    std::vector<Value *> Keep;
    std::vector<Value *> F4(4, F->getArg(0)), H4(4, F->getArg(1));
    // These formats take two components and give one word each; the 4x8 formats in the next loop
    // take four.
    for (unsigned Code : {120u, 122u, 124u})
      Keep.push_back(G.emitPackBuiltin(valuesOperand(G, {F4[0], F4[1]}), Code)
                         ->info->getComponent(0));
    for (unsigned Code : {126u, 128u})
      Keep.push_back(G.emitPackBuiltin(valuesOperand(G, H4, Half), Code)
                         ->info->getComponent(0));
    // Each unpack reads the same 32-bit word and gives two or four components, all of which are
    // kept.
    for (unsigned Code : {121u, 123u, 125u, 127u, 129u})
      for (Value *V : components(
               G.emitUnpackBuiltin(valuesOperand(G, {F->getArg(2)}, U), Code)))
        Keep.push_back(V);
    keepValues(G, Keep, "out");
    expectGolden(*G.module, "builtins-pack");
  }
  {
    LLVMIRGen &G = generator(4, nullptr, false, true, "builtins-exp-trig");
    Function *F = openFunction(G, "maths", {G.floatTy, G.floatTy, G.halfTy});
    IROperand *X = valuesOperand(G, {F->getArg(0)});
    IROperand *Y = valuesOperand(G, {F->getArg(1)});
    IROperand *H = valuesOperand(G, {F->getArg(2)}, Half);
    // The elements of a braced list are evaluated from left to right, which fixes the instruction
    // order; arguments of an ordinary call would give no such guarantee. The null second operand
    // of emitAtan selects the one-operand form.
    std::vector<IROperand *> Outs = {
        G.emitExp(X),           G.emitLog(X),
        G.emitRadiansDegrees(X, 61), G.emitTan(X),
        G.emitHyperbolic(X, 70), G.emitInverseHyperbolic(H, 71),
        G.emitInverseHyperbolic(X, 73), G.emitPow(X, Y),
        G.emitFMod(valuesOperand(G, {F->getArg(0), F->getArg(1)}), Y, false),
        G.emitFma(X, Y, X),     G.emitAsinAcos(X, 65),
        G.emitAsinAcos(H, 66),  G.emitAtan(Y, nullptr),
        G.emitAtan(Y, X)};
    std::vector<Value *> Keep;
    for (IROperand *O : Outs)
      for (Value *V : components(O))
        Keep.push_back(V);
    // One call for all results, after the last emitter, so their uses follow the computations in
    // the golden text.
    keepValues(G, Keep, "out");
    expectGolden(*G.module, "builtins-exp-trig");
  }
}

} // namespace vglc_test
