// The float forms and the pack and unpack built-ins over every Stride-th
// 32-bit pattern (VGLC_LONG_FULL=1: every one), against the same references
// and bounds as JitNumerics' fixed sample.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTestSupport.h"
#include "JitNumericsSupport.h"

#include "../../intrinsics/LongSweep.h"

#include <cmath>

using namespace llvm;

namespace vglc_test {

// Runs kernels built by kernel() on raw 32-bit words and compares each decoded result with a host
// reference. One test walks the FloatForms table and skips inputs outside a form's domain; the
// other feeds the same word to the pack and unpack kernels. Failures are counted in full but only
// the first few are printed, so the final check on the count decides the outcome.
class JitNumericsSweep : public IRGenFixture {
protected:
  JitHarness Jit;
};

TEST_F(JitNumericsSweep, FloatFormsOverTheFloats) {
  for (const FloatForm &Form : FloatForms) {
    SCOPED_TRACE(std::string(Form.Name) + ": " + Form.Why);
    LLVMIRGen &G = generator(4);
    JitKernel K = kernel(Jit, G, Form.Name, {{{f32, 0}}},
                         [&](LLVMIRGen &G, std::vector<IROperand *> O) {
                           return Form.Emit(G, O[0]);
                         });
    // An invalid kernel ends the whole test, so the forms after it in the table are not run.
    ASSERT_TRUE(K.valid());
    unsigned Bad = 0, Seen = 0;
    vgpu_test::sweep32(1u << 16, [&](uint32_t Bits) {
      double X = bitsFloat(Bits);
      // Written as a negated range test so that NaN patterns are dropped along with values outside
      // the domain.
      if (!(X >= Form.Lo && X <= Form.Hi))
        return;
      ++Seen;
      // Got first holds the raw result word as a number, which a double represents exactly; the
      // next line decodes it as a float.
      double R = Form.Ref(X), Got = K.run({Bits})[0];
      Got = bitsFloat(uint32_t(Got));
      double B = Form.Bound(X, R, false);
      // The negated comparison makes a NaN result fail. Bad goes up on every failure, while the
      // message stops after five per form.
      if (!(std::fabs(Got - R) <= B) && Bad++ < 5)
        ADD_FAILURE() << Form.Name << "(" << X << ") = " << Got << ", want "
                      << R << " within " << B;
    });
    EXPECT_EQ(Bad, 0u) << Seen << " inputs";
    // A domain that no swept pattern hits would otherwise pass without testing anything.
    EXPECT_GT(Seen, 0u);
  }
}

TEST_F(JitNumericsSweep, PackAndUnpackOverTheWords) {
  LLVMIRGen &G = generator(4);
  // Odd codes unpack and even codes pack. Code is captured by value because the returned lambda
  // outlives this call.
  auto Emit = [](unsigned Code) {
    return [Code](LLVMIRGen &G, std::vector<IROperand *> O) {
      return Code & 1 ? G.emitUnpackBuiltin(O[0], Code)
                      : G.emitPackBuiltin(O[0], Code);
    };
  };
  JitKernel PackHalf = kernel(Jit, G, "ph", {{{f32, 0}, {f32, 0}}}, Emit(124));
  JitKernel PackS = kernel(Jit, G, "ps", {{{f32, 0}, {f32, 0}}}, Emit(120));
  JitKernel PackU8 =
      kernel(Jit, G, "pu8", {std::vector<Param>(4, {f32, 0})}, Emit(128));
  JitKernel UnpackU8 = kernel(Jit, G, "uu8", {{{u32, U}}}, Emit(129));
  JitKernel UnpackS16 = kernel(Jit, G, "us16", {{{u32, U}}}, Emit(121));
  ASSERT_TRUE(PackHalf.valid() && PackS.valid() && PackU8.valid() &&
              UnpackU8.valid() && UnpackS16.valid());
  unsigned Bad = 0;
  auto Check = [&](bool Ok, const char *What, uint32_t Bits) {
    if (!Ok && Bad++ < 5)
      ADD_FAILURE() << What << " of " << std::hex << Bits;
  };
  // The tolerance is relative, so an expected 0 must come out as exactly 0.
  auto Near = [](double Got, double Want) {
    return std::fabs(Got - Want) <= std::ldexp(std::fabs(Want), -23);
  };
  vgpu_test::sweep32(1u << 16, [&](uint32_t Bits) {
    float X = bitsFloat(Bits);
    // The multiplier is odd, so the wrapping product maps different words to different partners
    // and the second lane varies with the first.
    uint32_t Other = Bits * 2654435761u;
    float Y = bitsFloat(Other);
    // The pack checks need two numbers; the unpack checks below take every word, also those that
    // are NaN as floats.
    if (!std::isnan(X) && !std::isnan(Y)) {
      Check(PackHalf.run({Bits, Other})[0] == refPack(124, {X, Y}), "packHalf2x16",
            Bits);
      Check(PackS.run({Bits, Other})[0] == refPack(120, {X, Y}), "packSnorm2x16",
            Bits);
      Check(PackU8.run({Bits, Other, Bits, Other})[0] ==
                refPack(128, {X, Y, X, Y}),
            "packUnorm4x8", Bits);
    }
    std::vector<uint64_t> U = UnpackU8.run({Bits});
    std::vector<uint64_t> S = UnpackS16.run({Bits});
    for (unsigned L = 0; L < 4; ++L)
      Check(Near(bitsFloat(uint32_t(U[L])), ((Bits >> (8 * L)) & 0xFF) / 255.0),
            "unpackUnorm4x8", Bits);
    // The cast to int16_t restores the lane's sign. The lane 0x8000 gives -32768 / 32767, just
    // below -1, hence the clamp.
    for (unsigned L = 0; L < 2; ++L)
      Check(Near(bitsFloat(uint32_t(S[L])),
                 std::max(int16_t(Bits >> (16 * L)) / 32767.0, -1.0)),
            "unpackSnorm2x16", Bits);
  });
  EXPECT_EQ(Bad, 0u);
}

} // namespace vglc_test
