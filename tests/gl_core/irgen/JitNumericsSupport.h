//===- JitNumericsSupport.h - Kernels, bounds and references -----*- C++ -*-===//
//
// Shared by the JIT numeric suites: one kernel per generator operation over
// fresh parameters, units in the last place, the pack references and the
// table of one-argument floating forms with their bounds and reasons.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_CORE_IRGEN_JITNUMERICSSUPPORT_H
#define VGLC_TESTS_GL_CORE_IRGEN_JITNUMERICSSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "JitHarness.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vglc_test {
using namespace llvm;

namespace jit_numerics {
// The kernel of one call of a generator operation over fresh parameters.
using EmitFn = std::function<IROperand *(LLVMIRGen &, std::vector<IROperand *>)>;

// One scalar parameter of a kernel: Ty reads its type from the generator that kernel() is given,
// so a Param can be written down before any type is at hand. Params are grouped into operands, one
// Param per component, and Flags counts only on the first Param of a group.
struct Param {
  Type *(*Ty)(LLVMIRGen &);
  uint32_t Flags;
};
inline Type *f32(LLVMIRGen &G) { return G.floatTy; }
inline Type *f16(LLVMIRGen &G) { return G.halfTy; }
inline Type *u32(LLVMIRGen &G) { return G.i32Ty; }
inline Type *u16(LLVMIRGen &G) { return G.i16Ty; }

// Each inner list of Operands becomes one operand and each of its Params one scalar argument. With
// {{p, q}, {r}}, arguments 0 and 1 form the first operand and argument 2 the second, so run()
// takes the input words in that flattened order and returns one word per component of the result.
inline JitKernel kernel(JitHarness &Jit, LLVMIRGen &G, const std::string &Name,
                 std::vector<std::vector<Param>> Operands, const EmitFn &Emit) {
  std::vector<Type *> Tys;
  for (auto &Op : Operands)
    for (Param &P : Op)
      Tys.push_back(P.Ty(G));
  Function *F = openFunction(G, Name, Tys);
  std::vector<IROperand *> Ops;
  // A runs on across operands and must follow the order in which Tys was filled; otherwise a value
  // would reach an operand with another parameter's type.
  unsigned A = 0;
  for (auto &Op : Operands) {
    std::vector<Value *> Vs;
    for (unsigned I = 0; I < Op.size(); ++I)
      Vs.push_back(F->getArg(A++));
    // The whole operand takes the flags of its first component; an empty group has none to read
    // and gets 0.
    Ops.push_back(valuesOperand(G, Vs, Op.empty() ? 0 : Op[0].Flags));
  }
  IROperand *Out = Emit(G, Ops);
  std::vector<const Value *> Results;
  for (Value *V : components(Out))
    Results.push_back(V);
  return Jit.compile(*F, Results);
}

// Units in the last place of V as a float (Sixteen: as a half), normal
// numbers' spacing below the smallest normal.
inline double ulpOf(double V, bool Sixteen) {
  int E = std::ilogb(V == 0 ? 1e-300 : V);
  int Min = Sixteen ? -14 : -126;
  return std::ldexp(1.0, std::max(E, Min) - (Sixteen ? 10 : 23));
}

// NaNs match whatever their sign or payload. The sign test is there because 0.0 == -0.0 holds
// although their bits differ.
inline bool sameBitsOrBothNaN(double A, double B) {
  return (std::isnan(A) && std::isnan(B)) ||
         (A == B && std::signbit(A) == std::signbit(B));
}
} // namespace jit_numerics

namespace jit_numerics {
// The GLSL ES definitions, rounding half to even as the GPU's roundne does.
inline uint32_t refPack(unsigned Code, const std::vector<float> &V) {
  auto Snorm = [](float X, float Scale) {
    float C = std::min(std::max(X, -1.0f), 1.0f);
    return uint32_t(int32_t(std::nearbyint(C * Scale)));
  };
  // max and min would pass a NaN through here, so it is turned into 0 before the conversion to an
  // integer.
  auto Unorm = [](float X, float Scale) {
    float C = std::isnan(X) ? 0.0f : std::min(std::max(X, 0.0f), 1.0f);
    return uint32_t(int32_t(std::nearbyint(C * Scale)));
  };
  switch (Code) {
  case 120:
    return (Snorm(V[0], 32767) & 0xFFFF) | Snorm(V[1], 32767) << 16;
  case 122:
    return (Unorm(V[0], 65535) & 0xFFFF) | Unorm(V[1], 65535) << 16;
  case 124:
    return halfBits(V[0]) | uint32_t(halfBits(V[1])) << 16;
  case 126:
    // A negative lane is sign-extended to 32 bits, so without the mask its high ones would
    // overwrite the lanes above. The top lane needs no mask, as the shift drops those bits.
    return (Snorm(V[0], 127) & 0xFF) | (Snorm(V[1], 127) & 0xFF) << 8 |
           (Snorm(V[2], 127) & 0xFF) << 16 | Snorm(V[3], 127) << 24;
  default:
    return (Unorm(V[0], 255) & 0xFF) | (Unorm(V[1], 255) & 0xFF) << 8 |
           (Unorm(V[2], 255) & 0xFF) << 16 | Unorm(V[3], 255) << 24;
  }
}
} // namespace jit_numerics

namespace jit_numerics {
// One one-argument form: its emission, its <cmath> reference, the domain
// sampled, and its bound at (x, reference) in the precision of the result.
struct FloatForm {
  const char *Name;
  std::function<IROperand *(LLVMIRGen &, IROperand *)> Emit;
  double (*Ref)(double);
  double Lo, Hi;
  double HalfHi; // the 16-bit form's domain ends here when not 0
  // Returns the largest allowed absolute difference from the reference R, not a count of ulps.
  std::function<double(double X, double R, bool Sixteen)> Bound;
  const char *Why;
};

// The allowance grows with |x| because a relative error in the exponent is multiplied by x in the
// result. At x = 10 it is 23 ulps of e^10, which is 23 * 2^-9 or about 0.045.
inline double glslExpBound(double X, double R, bool Sixteen) {
  return (3 + 2 * std::fabs(X)) * ulpOf(R, Sixteen);
}

inline const FloatForm FloatForms[] = {
    {"exp", [](LLVMIRGen &G, IROperand *O) { return G.emitExp(O); },
     [](double X) { return std::exp(X); }, -80, 80, 0, glslExpBound,
     "GLSL ES 3.20: (3 + 2|x|) ULP"},
    {"log", [](LLVMIRGen &G, IROperand *O) { return G.emitLog(O); },
     [](double X) { return std::log(X); }, 1e-30, 1e30, 0,
     [](double X, double R, bool Sixteen) {
       // Near x = 1 the logarithm goes to 0 and its ulps shrink with it, so a bound in ulps alone
       // would demand almost exact results. At x = 1 the absolute term is practically the whole
       // bound.
       bool Inside = X >= 0.5 && X <= 2.0;
       return 3 * ulpOf(R, Sixteen) +
              (Inside ? std::ldexp(1.0, Sixteen ? -11 : -21) : 0.0);
     },
     "GLSL ES 3.20: 3 ULP, absolute 2^-21 in [0.5, 2] (2^-11 for half)"},
    {"radians",
     [](LLVMIRGen &G, IROperand *O) { return G.emitRadiansDegrees(O, 60); },
     [](double X) { return X * M_PI / 180; }, -1e4, 1e4, 0,
     [](double, double R, bool Sixteen) { return 2 * ulpOf(R, Sixteen); },
     "the constant and the product each round once"},
    {"degrees",
     [](LLVMIRGen &G, IROperand *O) { return G.emitRadiansDegrees(O, 61); },
     [](double X) { return X * 180 / M_PI; }, -100, 100, 0,
     [](double, double R, bool Sixteen) { return 2 * ulpOf(R, Sixteen); },
     "the constant and the product each round once"},
    {"tan", [](LLVMIRGen &G, IROperand *O) { return G.emitTan(O); },
     [](double X) { return std::tan(X); }, -1.4, 1.4, 0,
     [](double, double R, bool Sixteen) { return 6 * ulpOf(R, Sixteen); },
     "sin, cos, the GPU rcp (1 ULP) and the product each round"},
    {"sinh", [](LLVMIRGen &G, IROperand *O) { return G.emitHyperbolic(O, 68); },
     [](double X) { return std::sinh(X); }, -10, 10, 0,
     [](double X, double, bool Sixteen) {
       // Near 0 the two exponentials cancel but keep their errors, so the ulp is taken at cosh(x),
       // which is at least 1, and not at the small result.
       return (4 + 2 * std::fabs(X)) * ulpOf(std::cosh(X), Sixteen);
     },
     "inherited: each exponential within the exp bound, which the "
     "difference keeps relative to cosh"},
    {"cosh", [](LLVMIRGen &G, IROperand *O) { return G.emitHyperbolic(O, 69); },
     [](double X) { return std::cosh(X); }, -10, 10, 0,
     [](double X, double R, bool Sixteen) {
       return (4 + 2 * std::fabs(X)) * ulpOf(R, Sixteen);
     },
     "inherited: each exponential within the exp bound"},
    {"tanh", [](LLVMIRGen &G, IROperand *O) { return G.emitHyperbolic(O, 70); },
     [](double X) { return std::tanh(X); }, -10, 10, 0,
     [](double X, double, bool Sixteen) {
       // The result stays within [-1, 1], so a fixed unit replaces the ulp of R, which would
       // vanish near 0. At x = 0 the float bound is 2^-20.
       return (4 + 2 * std::fabs(X)) * std::ldexp(1.0, Sixteen ? -10 : -22);
     },
     "inherited: the exponentials' error relative to their sum, absolute"},
    {"asinh",
     [](LLVMIRGen &G, IROperand *O) { return G.emitInverseHyperbolic(O, 71); },
     [](double X) { return std::asinh(X); }, -100, 100, 0,
     [](double X, double R, bool Sixteen) {
       // x + sqrt(x*x + 1) cancels for negative x in the 32-bit form.
       double U = std::fabs(X) + std::sqrt(X * X + 1);
       // For x < 0 the true sum is 1/U, so an absolute error in it is magnified by U when the
       // logarithm is taken. At x = -100, U is about 200 with an ulp of 2^-16, which allows about
       // 0.012.
       double Cancel = X < 0 && !Sixteen ? 4 * ulpOf(U, false) * U : 0;
       return Cancel + 4 * ulpOf(R, Sixteen) + std::ldexp(1.0, Sixteen ? -9 : -22);
     },
     "inherited from ln(x + sqrt(x^2 + 1)); the sum cancels for x < 0; "
     "half: u near 1 carries three 11-bit roundings into ln"},
    {"acosh",
     [](LLVMIRGen &G, IROperand *O) { return G.emitInverseHyperbolic(O, 72); },
     // In half x*x overflows from 256 on.
     [](double X) { return std::acosh(X); }, 1.5, 1000, 255,
     [](double, double R, bool Sixteen) {
       return 4 * ulpOf(R, Sixteen) + std::ldexp(1.0, Sixteen ? -10 : -22);
     },
     "inherited from ln(x + sqrt(x^2 - 1))"},
    {"atanh",
     [](LLVMIRGen &G, IROperand *O) { return G.emitInverseHyperbolic(O, 73); },
     [](double X) { return std::atanh(X); }, -0.9, 0.9, 0,
     [](double, double R, bool Sixteen) {
       // Around x = 0 the quotient is close to 1 and R close to 0, so the constant term carries
       // the bound there.
       return 4 * ulpOf(R, Sixteen) + std::ldexp(1.0, Sixteen ? -9 : -21);
     },
     "inherited from ln((1 + x) / (1 - x)) / 2; ln near 1 is absolute"},
    {"asin", [](LLVMIRGen &G, IROperand *O) { return G.emitAsinAcos(O, 65); },
     [](double X) { return std::asin(X); }, -1, 1, 0,
     [](double, double, bool Sixteen) { return Sixteen ? 2e-3 : 7e-5; },
     "the cubic times sqrt(1 - |x|) is within 6.8e-5 of acos on [0, 1]; "
     "half: its first steps and the result round to 11 bits (2^-10 at pi)"},
    {"acos", [](LLVMIRGen &G, IROperand *O) { return G.emitAsinAcos(O, 66); },
     [](double X) { return std::acos(X); }, -1, 1, 0,
     [](double, double, bool Sixteen) { return Sixteen ? 3e-3 : 7e-5; },
     "as asin; pi - r rounds to half at pi"},
    {"atan", [](LLVMIRGen &G, IROperand *O) { return G.emitAtan(O, nullptr); },
     [](double X) { return std::atan(X); }, -1e4, 1e4, 0,
     [](double, double, bool Sixteen) { return Sixteen ? 4e-3 : 1e-5; },
     "the rational form is within 6.5e-6 of atan on [0, 1], plus the "
     "reduction's roundings and the GPU rcp; half: 11-bit steps"},
};
} // namespace jit_numerics

using namespace jit_numerics;

} // namespace vglc_test

#endif // VGLC_TESTS_GL_CORE_IRGEN_JITNUMERICSSUPPORT_H
