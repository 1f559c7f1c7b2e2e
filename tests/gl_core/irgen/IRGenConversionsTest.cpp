// Conversions between bool, int, uint and float with and without native
// integers, and the bit-preserving casts with and without a change of
// component count; one module of them against its golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace vglc_test {


// Checks numeric conversions in three ways: by the opcodes an entry block gains, by the constants
// a result folds to, and by the stored text of a module. A test opens a function, wraps its
// arguments or some constants as operands, converts them, and reads back instructions, flags and
// component types. Where integers are to be real integer values, nativeIntegers is switched on
// before anything is emitted, since it changes what the same conversion code produces. LLVM
// integer types carry no sign, so int and uint differ in the operand's S and U flags, which the
// tests compare alongside the opcodes.
class IRGenConversions : public IRGenFixture {
protected:
  // Parameters i32, i16, float, half, i1.
  Function *params(LLVMIRGen &G, const std::string &Name) {
    return openFunction(G, Name,
                        {G.i32Ty, G.i16Ty, G.floatTy, G.halfTy, G.i1Ty});
  }
};

// Each row gets a function of its own, so the entry block holds the instructions of that single
// conversion and can be compared as a whole.
TEST_F(IRGenConversions, ConversionCodesWithNativeIntegers) {
  struct Row {
    unsigned Code;
    // Index into the parameter list of params(): 0 is i32, 1 is i16, 2 is float, 3 is half and 4
    // is i1. It has to agree with Flags, so the i16 and half rows also carry Half.
    unsigned Arg;
    uint32_t Flags;
    // Requested precision, which must come back unchanged when signedMode() reads the result's
    // flags. With -2 a float to int conversion gains an "and" that keeps the low byte.
    int Target;
    std::vector<std::string> Shape;
    // Compared under the mask S | U alone, so 0 stands for a result that is neither int nor uint,
    // and other flag bits are free to differ.
    uint32_t ResultBits;
  };
  // A bool can arrive as i1, i32 or float. An i1 feeds the select directly, while the other two
  // are first tested against zero, hence the extra icmp or fcmp. Codes 21 and 22 have an empty
  // shape because int and uint share their bits and just the flag changes.
  const Row Rows[] = {
      {15, 4, 0, 0, {"select"}, 0},
      {15, 0, S, -1, {"icmp ne", "select"}, 0},
      {15, 2, 0, 0, {"fcmp one", "select"}, 0},
      {16, 0, S, 0, {"sitofp"}, 0},
      {16, 1, Half | S, -1, {"sitofp"}, 0},
      {19, 0, U, 0, {"uitofp"}, 0},
      {17, 2, 0, 0, {"fptosi"}, S},
      {17, 3, Half, -2, {"fptosi", "and"}, S},
      {20, 2, 0, 0, {"fptoui"}, S | U},
      {21, 0, S, 0, {}, U},
      {22, 0, U, 0, {}, S},
      {18, 4, 0, 0, {"select"}, S},
      {18, 4, 0, -1, {"select"}, S},
      {18, 0, S, -1, {"trunc"}, S},
  };
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    Function *F = params(G, "c" + std::to_string(R.Code));
    IROperand *Out = G.emitConversion(
        valuesOperand(G, {F->getArg(R.Arg)}, R.Flags), R.Code, R.Target);
    EXPECT_EQ(shape(F->getEntryBlock()), R.Shape);
    EXPECT_EQ(Out->flags & (S | U), R.ResultBits);
    EXPECT_EQ(LLVMIRGen::signedMode(Out->flags), R.Target);
  }
  // The constructor's low-precision result applies to bool sources only.
  Function *F = params(G, "ctor");
  // The last argument asks for low precision in both constructor calls. The i1 source yields a
  // half, while the i32 source below still yields a full float.
  IROperand *B = G.emitConversionConstructor(
      valuesOperand(G, {F->getArg(4)}), 15, true);
  EXPECT_TRUE(B->info->getComponent(0)->getType()->isHalfTy());
  IROperand *I = G.emitConversionConstructor(
      valuesOperand(G, {F->getArg(0)}, S), 16, true);
  EXPECT_TRUE(I->info->getComponent(0)->getType()->isFloatTy());
  // 22 is the highest code converted in these tests; 23 has to raise an error and not fall through
  // to some default conversion.
  EXPECT_THROW(G.emitConversion(valuesOperand(G, {F->getArg(0)}), 23, 0),
               vgpu::FatalError);
}

// With integers held as floats, int and uint conversions have nothing to do: the very same Value
// must come back, and neither S nor U may be set, since the value is still a float.
TEST_F(IRGenConversions, WithoutNativeIntegersIntegersStayFloats) {
  LLVMIRGen &G = generator(4);
  Function *F = params(G, "nonative");
  // The one argument is used for both components, so anything emitted per component shows up
  // twice.
  IROperand *X = valuesOperand(G, {F->getArg(2), F->getArg(2)});
  for (unsigned Code : {16u, 19u, 21u, 22u}) {
    IROperand *Out = G.emitConversion(X, Code, 0);
    EXPECT_EQ(Out->info->getComponent(0), F->getArg(2));
    EXPECT_EQ(Out->flags & (S | U), 0u);
  }
  // If the terminator is also the first instruction, the four conversions added nothing. This has
  // to be checked before the next conversion puts instructions into the same block.
  EXPECT_TRUE(F->getEntryBlock().getTerminator() ==
              &F->getEntryBlock().front());
  // int(f) is the trunc built-in; no fptosi.
  IROperand *T = G.emitConversion(X, 17, 0);
  EXPECT_EQ(shape(F->getEntryBlock()),
            (std::vector<std::string>{"llvm.vgpu.trunc.f32",
                                      "llvm.vgpu.trunc.f32"}));
  // The two trunc calls are tied together by a combine group, although each works on one scalar.
  EXPECT_NE(T->info->combineGroup, nullptr);
  // int(b) of a bool carried as a float tests it and selects 1.0 or 0.0.
  Function *FB = params(G, "boolf");
  // A fresh function keeps the trunc calls above out of the shape compared here.
  IROperand *B = G.emitConversion(valuesOperand(G, {FB->getArg(2)}), 18, 0);
  EXPECT_EQ(shape(FB->getEntryBlock()),
            (std::vector<std::string>{"fcmp one", "select"}));
  EXPECT_TRUE(B->info->getComponent(0)->getType()->isFloatTy());
}

// Opcodes alone do not show rounding or masking, so constants are converted and folded. Truncation
// goes toward zero: -2.75 becomes -2, not -3.
TEST_F(IRGenConversions, ConversionsFoldToTheirValues) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  Function *F = openFunction(G, "fold");
  // Wraps one constant, converts it and returns component 0, so each list entry below gives one
  // result at the same index in R.
  auto Conv = [&](Constant *C, uint32_t Flags, unsigned Code, int Target) {
    return G.emitConversion(valuesOperand(G, {C}, Flags), Code, Target)
        ->info->getComponent(0);
  };
  std::vector<Constant *> R = foldValues(
      G, *F,
      {Conv(ConstantFP::get(G.floatTy, -2.75), 0, 17, 0),
       Conv(ConstantFP::get(G.floatTy, 2.75), 0, 17, 0),
       Conv(ConstantFP::get(G.floatTy, 300.5), 0, 17, -2),
       Conv(ConstantInt::getTrue(*G.llvmContext), 0, 15, 0),
       Conv(ConstantInt::get(G.i32Ty, 0), S, 15, 0),
       Conv(ConstantInt::get(G.i32Ty, -7), S, 16, 0)});
  ASSERT_EQ(R.size(), 6u);
  EXPECT_EQ(intValue(R[0]), -2);
  EXPECT_EQ(intValue(R[1]), 2);
  // 300.5 truncates to 300, or 0x12C; the byte mask leaves 0x2C, which is 44.
  EXPECT_EQ(intValue(R[2]), 300 & 255);
  EXPECT_EQ(fpValue(R[3]), 1.0);
  EXPECT_EQ(fpValue(R[4]), 0.0);
  EXPECT_EQ(fpValue(R[5]), -7.0);

  // Without native integers int(f) folds through the trunc built-in.
  LLVMIRGen &H = generator(4);
  Function *FH = openFunction(H, "foldtrunc");
  Value *T = H.emitConversion(
                  valuesOperand(H, {ConstantFP::get(H.floatTy, -2.75)}), 17, 0)
                 ->info->getComponent(0);
  // The result is still a float here, so it is read with fpValue, unlike the integer results
  // above.
  EXPECT_EQ(fpValue(foldValues(H, *FH, {T})[0]), -2.0);
}

TEST_F(IRGenConversions, BitCastsOfEqualCounts) {
  struct Row {
    unsigned Code;
    unsigned Arg;
    uint32_t Flags;
    // Mode 0 brings 16-bit sources to 32 bits before the cast; -1 leaves a half at its own width,
    // so the bitcast stands alone.
    int Mode;
    std::vector<std::string> Shape;
    uint32_t ResultBits;
  };
  // Widening follows the source: fpext for a half, sext for a signed and zext for an unsigned i16.
  // Code 101 goes between int and uint and emits nothing, but swaps the flag: S gives U and U
  // gives S.
  const Row Rows[] = {
      {102, 2, 0, 0, {"bitcast"}, S},
      {103, 2, 0, 0, {"bitcast"}, S | U},
      {104, 0, S, 0, {"bitcast"}, 0},
      {105, 0, U, 0, {"bitcast"}, 0},
      {102, 3, Half, 0, {"fpext", "bitcast"}, S}, // widened to highp
      {104, 1, Half | S, 0, {"sext", "bitcast"}, 0},
      {105, 1, Half | U, 0, {"zext", "bitcast"}, 0},
      {102, 3, Half, -1, {"bitcast"}, S},
      {101, 0, S, 0, {}, U},
      {101, 0, U, 0, {}, S},
  };
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Code);
    Function *F = params(G, "b" + std::to_string(R.Code));
    // The final -1 asks for no particular component count, so one component goes in and one comes
    // out. The packing test passes 1 or 2 there.
    IROperand *Out = G.emitBitcastBuiltin(
        valuesOperand(G, {F->getArg(R.Arg)}, R.Flags), R.Code, R.Mode, -1);
    EXPECT_EQ(shape(F->getEntryBlock()), R.Shape);
    EXPECT_EQ(Out->flags & (S | U), R.ResultBits);
  }
  Function *F = params(G, "bad");
  // 99 and 106 sit directly outside the range 100 to 105 that these tests use, so both ends of the
  // range are covered.
  EXPECT_THROW(G.emitBitcastBuiltin(valuesOperand(G, {F->getArg(0)}), 99, 0, -1),
               vgpu::FatalError);
  EXPECT_THROW(G.emitBitcastBuiltin(valuesOperand(G, {F->getArg(0)}), 106, 0, -1),
               vgpu::FatalError);
  IROperand *Same = G.emitFloatIntBitcast(valuesOperand(G, {F->getArg(2)}), 102);
  EXPECT_TRUE(Same->info->getComponent(0)->getType()->isIntegerTy(32));
}

// Changing the component count moves bits between components, so the order matters: component 0
// takes the low bits when packing and comes from the low bits when unpacking.
TEST_F(IRGenConversions, PackingAndUnpackingPutComponentZeroLowest) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  Function *F = openFunction(G, "pack");
  // Two halves 1.0 (0x3C00) and -2.0 (0xC000) into one 32-bit value.
  IROperand *Pair = valuesOperand(G, {ConstantFP::get(G.halfTy, 1.0),
                                      ConstantFP::get(G.halfTy, -2.0)},
                                  Half);
  IROperand *Packed = G.emitBitcastBuiltin(Pair, 101, 0, 1);
  ASSERT_EQ(Packed->info->componentCount, 1);
  // Two bytes 0x1F0 (only 0xF0 counts) and 0x12 into one 16-bit value.
  IROperand *Bytes = valuesOperand(G, {ConstantInt::get(G.i16Ty, 0x1F0),
                                       ConstantInt::get(G.i16Ty, 0x12)},
                                   Byte | U);
  // Each byte is masked before it is shifted: 0x1F0 & 0xFF is 0xF0, and 0x12 << 8 is 0x1200,
  // together 0x12F0. Without the mask the stray bit 8 of the first byte would reach the second
  // one's place.
  IROperand *PackedBytes = G.emitBitcastBuiltin(Bytes, 101, -1, 1);
  // And back: one 32-bit value into two halves.
  IROperand *Word = valuesOperand(G, {ConstantInt::get(G.i32Ty, 0xC0003C00)},
                                  U);
  // This word is the packed result from above, so unpacking has to return the original 1.0 and
  // -2.0.
  IROperand *Halves = G.emitBitcastBuiltin(Word, 100, -1, 2);
  IROperand *Ints = G.emitBitcastBuiltin(Word, 101, -1, 2);
  std::vector<Constant *> R = foldValues(
      G, *F,
      {Packed->info->getComponent(0), PackedBytes->info->getComponent(0),
       Halves->info->getComponent(0), Halves->info->getComponent(1),
       Ints->info->getComponent(0), Ints->info->getComponent(1)});
  ASSERT_EQ(R.size(), 6u);
  // The casts drop the sign extension of intValue; 0xC0003C00 has its top bit set and would
  // otherwise compare as a negative number.
  EXPECT_EQ(uint32_t(intValue(R[0])), 0xC0003C00u);
  EXPECT_EQ(uint16_t(intValue(R[1])), 0x12F0u);
  EXPECT_EQ(fpValue(R[2]), 1.0);
  EXPECT_EQ(fpValue(R[3]), -2.0);
  EXPECT_EQ(uint16_t(intValue(R[4])), 0x3C00u);
  EXPECT_EQ(uint16_t(intValue(R[5])), 0xC000u);
  EXPECT_EQ(Ints->flags & (S | U), S); // the source was unsigned
}

TEST_F(IRGenConversions, GoldenModule) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "conversions");
  G.nativeIntegers = true;
  Function *F = params(G, "conversions");
  std::vector<Value *> Keep;
  // Collects components in call order, which fixes the order of the values in the golden text. The
  // six operands give 3 + 1 + 1 + 1 + 1 + 2 = 9 values, so adding or moving a Take changes the
  // expected module.
  auto Take = [&](IROperand *Op) {
    for (Value *V : components(Op))
      Keep.push_back(V);
  };
  Value *X = F->getArg(2);
  Take(G.emitConversion(valuesOperand(G, {X, X, X}), 17, 0));
  Take(G.emitConversion(valuesOperand(G, {F->getArg(3)}, Half), 17, -2));
  Take(G.emitConversion(valuesOperand(G, {F->getArg(0)}, S), 15, 0));
  Take(G.emitConversion(valuesOperand(G, {F->getArg(4)}), 18, 0));
  Take(G.emitBitcastBuiltin(
      valuesOperand(G, {F->getArg(3), F->getArg(3)}, Half), 101, 0, 1));
  Take(G.emitBitcastBuiltin(valuesOperand(G, {F->getArg(0)}, S), 100, -1, 2));
  keepValues(G, Keep, "out");
  expectGolden(*G.module, "operators-conversions");
}

} // namespace vglc_test
