// Texel values on the host: the 16-bit quantisation of every half value,
// its float neighbours, the values around 65504, NaN and the infinities;
// the integer texel fields packed and unpacked against C++ references.
// Also the component-wise select and the unsized-array-size entry.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Verifier.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <limits>
#include <random>

using namespace llvm;

namespace vglc_test {
namespace {

// What the quantisation must give: NaNs unchanged, magnitudes above 65504
// the infinity of their sign, everything else the half round trip.
uint32_t quantizeReference(uint32_t Bits) {
  float X = bitsFloat(Bits);
  // NaN has to leave first: both comparisons below are false for it, so it would fall through to
  // the half conversion, which may change its payload.
  if (std::isnan(X))
    return Bits;
  // 65504 is the largest finite half. Rounding to nearest would still bring 65505 up to just under
  // 65520 back to 65504, so the limit is tested before the conversion: 65505 gives infinity here.
  // An infinite input takes this exit too and keeps its sign.
  if (std::fabs(X) > 65504.0f)
    return floatBits(std::signbit(X) ? -INFINITY : INFINITY);
  // Widening a float to double is exact, so the one rounding happens in halfBits.
  return floatBits(float(halfValue(halfBits(double(X)))));
}

class IRGenTexelPacking : public IRGenTextureFixture {};

TEST_F(IRGenTexelPacking, QuantizeToF16OnEveryHalfValue) {
  LLVMIRGen &G = familyGenerator(1, 4, nullptr, true);
  Function *F = openFunction(G, "quantize", {G.floatTy});
  IROperand *R = G.emitQuantizeToF16(arguments(G, F, 0, 1));
  EXPECT_EQ(R->getPrecisionMode(), 0u);
  // The verifier runs before the JIT so that malformed IR ends the test with a message instead of
  // reaching code generation.
  ASSERT_FALSE(verifyModule(*G.module, &errs()));
  writeModule(*G.module, "IRGenTexelPacking", "quantize");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {R->info->getComponent(0)});
  ASSERT_TRUE(K.valid());
  std::vector<uint32_t> Inputs;
  // The 65536 patterns include 2048 with the top exponent (infinities and NaNs). The other 63488
  // add two neighbours, which makes 192512 inputs from this loop.
  for (uint32_t H = 0; H < 0x10000; ++H) {
    float V = float(halfValue(uint16_t(H)));
    uint32_t B = floatBits(V);
    Inputs.push_back(B);
    // For finite values the adjacent floats lie just off a representable half, where a wrong
    // rounding shows. The one above 65504 is 65504.00390625 and must already become infinity. NaN
    // has no neighbour to step to.
    if (!std::isnan(V) && !std::isinf(V)) {
      Inputs.push_back(floatBits(std::nextafter(V, INFINITY)));
      Inputs.push_back(floatBits(std::nextafter(V, -INFINITY)));
    }
  }
  // Besides the overflow limit, the list holds magnitudes that vanish in a half (1e-8 and FLT_MIN
  // give a zero of the same sign) and 3e-5, which is a subnormal half.
  for (float V : {65504.0f, 65505.0f, 65519.0f, 65520.0f, 65536.0f, 1e10f,
                  -65504.0f, -65520.0f, -1e30f, 1e-8f, -1e-8f, 3e-5f, 0.0f,
                  -0.0f, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, FLT_MIN})
    Inputs.push_back(floatBits(V));
  // The NaNs are pushed as integers because passing a signalling NaN through a float may set its
  // quiet bit before the kernel sees it.
  Inputs.push_back(0x7fc00000); // quiet NaN
  Inputs.push_back(0xffc12345); // negative NaN with payload
  Inputs.push_back(0x7f800001); // signalling NaN
  unsigned Failures = 0;
  for (uint32_t In : Inputs) {
    uint32_t Got = uint32_t(K.run({In})[0]);
    uint32_t Want = quantizeReference(In);
    // For two NaNs the quiet bit is masked out of the comparison: 0x7f800001 may come back as
    // 0x7fc00001. Sign and remaining payload must still agree.
    bool Same = Got == Want ||
                (std::isnan(bitsFloat(Want)) && std::isnan(bitsFloat(Got)) &&
                 (Got | 0x00400000) == (Want | 0x00400000));
    // The increment sits in the condition, so failures go on being counted after the first ten
    // have been printed.
    if (!Same && ++Failures <= 10)
      ADD_FAILURE() << std::hex << "input 0x" << In << " got 0x" << Got
                    << " want 0x" << Want;
  }
  EXPECT_EQ(Failures, 0u);
  // A 16-bit operand is returned as it is.
  IROperand *Half = floats(G, {1.5}, true);
  // The pointers are compared, so a converted copy with the same value would not pass.
  EXPECT_EQ(G.emitQuantizeToF16(Half), Half);
}

// The four 8-bit or two 16-bit fields of a word, signed or not.
std::vector<int64_t> unpackReference(uint32_t W, unsigned Code) {
  // Of the four unpacking codes, 134 and 135 hold bytes and 136 and 137 hold 16-bit fields; the
  // even one of each pair is signed.
  bool Signed = Code == 134 || Code == 136;
  unsigned Width = Code <= 135 ? 8 : 16;
  std::vector<int64_t> Out;
  for (unsigned I = 0; I < 32 / Width; ++I) {
    // Field 0 is the lowest. The shift is at most 24, below the word width, so it stays defined.
    uint32_t F = (W >> (Width * I)) & ((1u << Width) - 1);
    int64_t V = F;
    // A set top bit means the field stands for its value minus 2 to the Width. With code 136 the
    // word 0x8000ffff gives 0xffff - 65536 = -1 and 0x8000 - 65536 = -32768.
    if (Signed && (F >> (Width - 1)))
      V = int64_t(F) - (int64_t(1) << Width);
    Out.push_back(V);
  }
  return Out;
}

uint32_t packReference(const int64_t C[4], unsigned Code) {
  // Values saturate to the byte range and do not wrap. With code 130 the input {-200, 5, 300, -1}
  // becomes bytes 80, 05, 7f, ff, packed as 0xff7f0580.
  int64_t Lo = Code == 130 ? -128 : 0, Hi = Code == 130 ? 127 : 255;
  uint32_t W = 0;
  // Masking with 255 drops the sign extension of a negative value, which would otherwise overwrite
  // the higher bytes.
  for (unsigned I = 0; I < 4; ++I)
    W |= uint32_t(std::clamp(C[I], Lo, Hi) & 255) << (8 * I);
  return W;
}

TEST_F(IRGenTexelPacking, IntegerTexelsAgainstReferences) {
  // The seed is fixed and the engine's sequence is defined by the standard, so the random words
  // repeat from run to run.
  std::mt19937 Random(28);
  std::vector<uint32_t> Words = {0, 0xffffffff, 0x80808080, 0x7f7f7f7f,
                                 0x12345678, 0x8000ffff, 0x00ff00ff};
  for (int I = 0; I < 200; ++I)
    Words.push_back(uint32_t(Random()));
  JitHarness Jit;
  for (unsigned Code : {134u, 135u, 136u, 137u}) {
    SCOPED_TRACE(Code);
    LLVMIRGen &G = familyGenerator(1);
    Function *F = openFunction(G, "unpack", {G.i32Ty});
    IROperand *R = G.unpackIntegerTexel(arguments(G, F, 0, 1), Code);
    unsigned N = Code <= 135 ? 4 : 2;
    ASSERT_EQ(R->getComponentCount(), N);
    EXPECT_EQ(bool(R->flags & OperandUnsigned), Code == 135 || Code == 137);
    std::vector<const Value *> Out;
    for (unsigned I = 0; I < N; ++I)
      Out.push_back(R->info->getComponent(I));
    JitKernel K = Jit.compile(*F, Out);
    ASSERT_TRUE(K.valid());
    // References fit in 32 bits, so the low word of a result is compared as signed: byte 0x80 must
    // come back as -128 for code 134 and as 128 for code 135.
    for (uint32_t W : Words) {
      std::vector<uint64_t> Got = K.run({W});
      std::vector<int64_t> Want = unpackReference(W, Code);
      for (unsigned I = 0; I < N; ++I)
        EXPECT_EQ(int32_t(uint32_t(Got[I])), Want[I]) << std::hex << W << " " << I;
    }
  }
  // The sources are signed at both widths, for code 131 too: an i16 holding -300 (0xfed4) must
  // clamp to 0 and not to 255.
  for (unsigned Code : {130u, 131u})
    for (bool Short : {false, true}) {
      SCOPED_TRACE(std::to_string(Code) + (Short ? " i16" : " i32"));
      LLVMIRGen &G = familyGenerator(1);
      Type *T = Short ? G.i16Ty : G.i32Ty;
      Function *F = openFunction(G, "pack", {T, T, T, T});
      IROperand *R = G.packIntegerTexel(arguments(G, F, 0, 4), Code);
      ASSERT_EQ(R->getComponentCount(), 1u);
      EXPECT_TRUE(R->info->getComponent(0)->getType()->isIntegerTy(32));
      JitKernel K = Jit.compile(*F, {R->info->getComponent(0)});
      ASSERT_TRUE(K.valid());
      // The i32 range goes past 16 bits to expose a truncation before the clamp: 65541 cut to 16
      // bits would be 5, while the right byte is the upper limit. The i16 range crosses both
      // limits without overflowing the type.
      std::uniform_int_distribution<int> D(Short ? -400 : -100000,
                                           Short ? 400 : 100000);
      // The first ten rounds give the four components one common value, from -300 to 240 in steps
      // of 60; random draws follow.
      for (int I = 0; I < 300; ++I) {
        int64_t C[4];
        for (int64_t &X : C)
          X = I < 10 ? (I - 5) * 60 : D(Random);
        std::vector<uint64_t> In;
        // The argument slots are 64 bits wide, so a negative value is cut to the parameter's
        // width.
        for (int64_t X : C)
          In.push_back(uint64_t(X) & (Short ? 0xffff : 0xffffffff));
        EXPECT_EQ(uint32_t(K.run(In)[0]), packReference(C, Code))
            << C[0] << " " << C[1] << " " << C[2] << " " << C[3];
      }
    }
  LLVMIRGen &E = familyGenerator(1);
  // A float source cannot be unpacked, and packing needs four components; both cases throw.
  EXPECT_THROW(E.unpackIntegerTexel(floats(E, {1}), 134), vgpu::FatalError);
  EXPECT_THROW(E.packIntegerTexel(ints(E, {1, 2, 3}), 130), vgpu::FatalError);
}

// Per-component selects for a vector condition, one whole-value select for
// a scalar one.
TEST_F(IRGenTexelPacking, ComponentwiseSelect) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "sel", {G.i1Ty, G.i1Ty});
  IROperand *R = G.emitComponentwiseSelect(arguments(G, F, 0, 2),
                                           floats(G, {1, 2}, true),
                                           floats(G, {3, 4}, true));
  EXPECT_EQ(R->getComponentCount(), 2u);
  EXPECT_EQ(R->getPrecisionMode(), 3u);
  // Each select must take its own condition and its own pair: 1.0 or 3.0 under %0, 2.0 or 4.0
  // under %1.
  checkModule(*G.module, "IRGenTexelPacking", "select",
              "CHECK: select i1 %0, half 0xH3C00, half 0xH4200\n"
              "CHECK: select i1 %1, half 0xH4000, half 0xH4400\n");
}

// "$SSBOUnsizedArraySize (int32)" has one zeroed entry per storage block of
// the stage; a buffer's entry is the table's address plus four times the
// index the descriptor lookup gives.
TEST_F(IRGenTexelPacking, UnsizedArraySizeEntry) {
  LLVMIRGen &G = familyGenerator(1);
  Symbol *S = symbol("$SSBOUnsizedArraySize (int32)", 1, 0);
  IROperand *V = G.createUnsizedArraySizeVariable(S);
  // The new operand is also stored on the symbol, which is how later code can reach the table.
  EXPECT_EQ(S->operand, V);
  auto *GV = cast<GlobalVariable>(V->info->value);
  auto *Ty = cast<ArrayType>(GV->getValueType());
  EXPECT_EQ(int64_t(Ty->getNumElements()),
            int64_t(G.context->getResourceLimitForSlotType(8, G.stage)));
  EXPECT_TRUE(GV->getInitializer()->isNullValue());
  IROperand *Buffer = resource(G, 224, "ssbo", 24);
  // Binding 3 is set so that it can be recognised as the second argument of the descriptor lookup
  // below.
  Buffer->symbol->explicitBinding = 3;
  Value *Entry = G.emitUnsizedArrayLength(Buffer);
  EXPECT_TRUE(Entry->getType()->isPointerTy());
  // The shift by two turns the index into a byte offset of i32 entries: index 5 lands 20 bytes
  // past the table. The result is an address; nothing is loaded here.
  checkModule(*G.module, "IRGenTexelPacking", "unsized-array-size",
              "CHECK: [[I:%.*]] = call i32 "
              "@llvm.vgpu.get.sym.descriptor.info.i32(i32 0, i32 3, i32 7)\n"
              "CHECK: [[B:%.*]] = ptrtoint ptr {{.*}}@\"$SSBOUnsizedArraySize "
              "(int32)\" to i32\n"
              "CHECK: [[O:%.*]] = shl i32 [[I]], 2\n"
              "CHECK: [[S:%.*]] = add i32 [[B]], [[O]]\n"
              "CHECK: inttoptr i32 [[S]] to ptr\n");
  EXPECT_THROW(G.emitUnsizedArrayLength(ints(G, {1})), vgpu::FatalError);
}

// Without a table yet, the length query makes it as named constant 34 (an
// int array, one entry per storage block) once.
TEST_F(IRGenTexelPacking, UnsizedArraySizeTableIsANamedConstant) {
  LLVMIRGen &G = familyGenerator(1);
  IROperand *Buffer = resource(G, 224, "ssbo", 24);
  G.emitUnsizedArrayLength(Buffer);
  Symbol *T = G.findNamedConstantSymbol(34);
  ASSERT_TRUE(T);
  EXPECT_EQ(T->name, "$SSBOUnsizedArraySize (int32)");
  EXPECT_EQ(T->constantIndex, 34);
  EXPECT_EQ(int64_t(T->type.arraySize),
            int64_t(G.context->getResourceLimitForSlotType(8, G.stage)));
  ASSERT_TRUE(T->operand && T->operand->info);
  auto *GV = dyn_cast<GlobalVariable>(T->operand->info->value);
  ASSERT_TRUE(GV);
  // The list is measured after the first query has made the table, so the second buffer's query
  // must leave its length unchanged.
  size_t Listed = Symbols.getSymbolList(CategoryNamedConstant).size();
  G.emitUnsizedArrayLength(resource(G, 224, "ssbo2", 24));
  EXPECT_EQ(G.findNamedConstantSymbol(34), T);
  EXPECT_EQ(T->operand->info->value, GV);
  EXPECT_EQ(Symbols.getSymbolList(CategoryNamedConstant).size(), Listed);
  // LLVM renames a global whose name is taken by adding a suffix, so counting by prefix also
  // catches a duplicate table.
  unsigned Tables = 0;
  for (GlobalVariable &V : G.module->globals())
    Tables += V.getName().starts_with("$SSBOUnsizedArraySize");
  EXPECT_EQ(Tables, 1u);
  // Recorded once as a named constant, so that the link places it in the
  // named-constant block and the lowering reads it from there.
  unsigned Records = 0;
  // A missing metadata list leaves the count at zero, and the final expectation then fails.
  if (NamedMDNode *List =
          G.module->getNamedMetadata(vgpu::contract::CbLocations))
    for (MDNode *N : List->operands())
      if (mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0)) ==
          GV) {
        ++Records;
        auto *Words = dyn_cast<ConstantDataVector>(
            cast<ConstantAsMetadata>(N->getOperand(1))->getValue());
        ASSERT_TRUE(Words);
        EXPECT_EQ(Words->getElementAsInteger(0),
                  uint64_t(vgpu::contract::CbNamedConstant));
      }
  EXPECT_EQ(Records, 1u);
}

} // namespace
} // namespace vglc_test
