// Every half through frexp, ldexp and modf, run on the host and compared
// with the exact results (the long suite).
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

#include <cmath>

using namespace llvm;

namespace vglc_test {

// Compiles one kernel holding frexp, ldexp and modf of a half, then runs it over the 16-bit
// patterns, skipping NaNs, with six shifts per value. Expected results come from the host's double
// functions; double holds each half and each scaled value exactly, so rounding happens just once,
// in the conversion back to half. Frexp and modf store their second results in module globals,
// which the kernel loads after all three operations are emitted.
class IRGenFloatDecomposition : public IRGenFixture {
protected:
  JitHarness Jit;
};

TEST_F(IRGenFloatDecomposition, EveryHalf) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "every", {G.halfTy, G.i16Ty});
  IROperand *X = valuesOperand(G, {F->getArg(0)}, Half);
  IROperand *E = valuesOperand(G, {F->getArg(1)}, S | Half);
  IROperand *Exp = globalOperand(G, G.i16Ty, "exp", S | Half);
  IROperand *Whole = globalOperand(G, G.halfTy, "whole", Half);
  Value *Sig = G.emitFrexp(X, Exp, -1)->info->getComponent(0);
  Value *Scaled = G.emitLdexp(X, E)->info->getComponent(0);
  Value *Frac = G.emitModf(X, Whole, -1)->info->getComponent(0);
  JitKernel K = Jit.compile(
      *F, {Sig, G.createLoad(G.i16Ty, G.module->getNamedGlobal("exp")), Scaled,
           Frac, G.createLoad(G.halfTy, G.module->getNamedGlobal("whole"))});
  ASSERT_TRUE(K.valid());
  unsigned Failures = 0;
  // The bound is tested once per bit pattern, so the six shifts of one value can carry the count
  // from 19 to 25.
  for (uint32_t Bits = 0; Bits < 0x10000 && Failures < 20; ++Bits) {
    double V = halfValue(uint16_t(Bits));
    if (std::isnan(V))
      continue;
    for (int32_t Shift : {-20, -1, 0, 1, 7, 20}) {
      // The shift travels as a zero-extended 16-bit word: -20 is passed as 0xFFEC.
      std::vector<uint64_t> O = K.run({Bits, uint64_t(uint16_t(int16_t(Shift)))});
      int WantExp = 0;
      // The C library leaves the exponent of an infinity unspecified, so 0 is expected explicitly.
      double WantSig = std::isinf(V) ? V : std::frexp(V, &WantExp);
      double WantWhole = std::isinf(V) ? V : std::trunc(V);
      bool Ok = halfValue(uint16_t(O[0])) == WantSig &&
                int16_t(O[1]) == WantExp &&
                O[2] == halfBits(std::ldexp(V, Shift)) &&
                halfValue(uint16_t(O[4])) == WantWhole &&
                (std::isinf(V) || halfValue(uint16_t(O[3])) == V - WantWhole);
      // frexp(-0.0) keeps the sign of the zero.
      if (Bits == 0x8000)
        Ok = Ok && O[0] == 0x8000;
      if (!Ok) {
        ++Failures;
        ADD_FAILURE() << "half 0x" << std::hex << Bits << std::dec << " shift "
                      << Shift << ": " << halfValue(uint16_t(O[0])) << " "
                      << int16_t(O[1]) << " " << halfValue(uint16_t(O[2]))
                      << " " << halfValue(uint16_t(O[3])) << " "
                      << halfValue(uint16_t(O[4]));
      }
    }
  }
}

} // namespace vglc_test
