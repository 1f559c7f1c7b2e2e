//===- Agreement.cpp - When two runs of one output agree -----------------===//
#include "Agreement.h"

#include "llvm/ADT/APFloat.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace vglc_exec {

namespace {

// How far two correct orders of the same GPU operations may drift apart.
// A program's output is a chain of a few hundred operations at most, each
// rounding once; reassociated sums and fused or split multiply-adds change
// each rounding by at most half an ulp, and cancellation lifts the drift of
// a chain to its largest intermediate value, which the environment keeps
// near the outputs' own size (inputs in [-2, 2], texels in [0, 1]). The
// transcendental unit is within a few ulps of the true function.
const Tolerance Table[] = {
    // highp: 24-bit significand; a power (exp2 of a product with a log2)
    // turns the log2's absolute error into a relative one of the result,
    // so 2^-10 leaves 13 bits for the drift.
    {1.0 / 1024, 1.0 / 1024,
     "highp float: 24-bit significand, drift of reordered chains and powers "
     "under 2^-10"},
    // mediump: 11-bit significand when evaluated in half; 2^-6 leaves 4
    // bits for the drift.
    {1.0 / 64, 1.0 / 64,
     "mediump float: half's 11-bit significand, drift under 2^-6"},
    // lowp: GLSL ES asks 8 bits over [-2, 2]; half evaluates it.
    {1.0 / 32, 1.0 / 32, "lowp float: 2^-8 over [-2, 2], half's drift on top"},
};

double valueOf(ValueKind K, uint32_t Bits) {
  if (K == ValueKind::Half) {
    llvm::APFloat H(llvm::APFloat::IEEEhalf(), llvm::APInt(16, Bits & 0xFFFF));
    bool Lost;
    H.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven,
              &Lost);
    return H.convertToDouble();
  }
  return bitsFloat(Bits);
}

} // namespace

const Tolerance &toleranceOf(Precision P) { return Table[unsigned(P)]; }

bool valuesAgree(ValueKind K, Precision P, uint32_t A, uint32_t B) {
  if (K == ValueKind::Int)
    return A == B;
  double X = valueOf(K, A), Y = valueOf(K, B);
  if (std::isnan(X) || std::isnan(Y))
    return std::isnan(X) && std::isnan(Y);
  if (std::isinf(X) || std::isinf(Y))
    return X == Y;
  const Tolerance &T = toleranceOf(P);
  double D = std::fabs(X - Y);
  return D <= T.Absolute ||
         D <= T.Relative * std::fmax(std::fabs(X), std::fabs(Y));
}

std::string formatValue(ValueKind K, uint32_t Bits) {
  char Buf[48];
  if (K == ValueKind::Int)
    std::snprintf(Buf, sizeof Buf, "%d", int32_t(Bits));
  else
    std::snprintf(Buf, sizeof Buf, "%.9g", valueOf(K, Bits));
  return Buf;
}

void nameByLocation(const StageRun &Reference, StageRun &B) {
  std::map<int, std::string> At;
  for (const auto &[K, I] : Reference.Info)
    if (I.Location >= 0)
      At.emplace(I.Location, K.first);
  auto rename = [&](const OutputKey &K, const OutputInfo *I) {
    if (!I || I->Location < 0)
      return K;
    auto It = At.find(I->Location);
    return It == At.end() ? K : OutputKey(It->second, K.second);
  };
  std::map<OutputKey, OutputInfo> Info;
  for (const auto &[K, I] : B.Info)
    Info[rename(K, &I)] = I;
  for (LaneOutputs &L : B.Lanes) {
    std::map<OutputKey, uint32_t> Out;
    for (const auto &[K, V] : L.Outputs) {
      auto I = B.Info.find(K);
      Out[rename(K, I == B.Info.end() ? nullptr : &I->second)] = V;
    }
    L.Outputs = std::move(Out);
  }
  B.Info = std::move(Info);
}

void dropLocatedOutputs(StageRun &R) {
  for (auto It = R.Info.begin(); It != R.Info.end();) {
    if (It->second.Location < 0) {
      ++It;
      continue;
    }
    for (LaneOutputs &L : R.Lanes)
      L.Outputs.erase(It->first);
    It = R.Info.erase(It);
  }
}

} // namespace vglc_exec
