//===- Agreement.cpp - When two runs of one output agree -----------------===//
#include "Agreement.h"

#include "ExecConventions.h"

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

} // namespace

double valueOf(ValueKind K, uint32_t Bits) {
  if (K == ValueKind::Int)
    return double(int32_t(Bits));
  if (K == ValueKind::Half) {
    llvm::APFloat H(llvm::APFloat::IEEEhalf(), llvm::APInt(16, Bits & 0xFFFF));
    bool Lost;
    H.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven,
              &Lost);
    return H.convertToDouble();
  }
  return bitsFloat(Bits);
}

const Tolerance &toleranceOf(Precision P) { return Table[unsigned(P)]; }

void Spread::add(const StageRun &R) {
  if (Lanes.size() < R.Lanes.size())
    Lanes.resize(R.Lanes.size());
  ++Runs;
  for (size_t L = 0; L < R.Lanes.size(); ++L) {
    LaneSpread &S = Lanes[L];
    ++(R.Lanes[L].Killed ? S.Killed : S.Kept);
    for (const auto &[K, Bits] : R.Lanes[L].Outputs) {
      auto I = R.Info.find(K);
      ValueKind VK = I == R.Info.end() ? ValueKind::Float : I->second.Kind;
      if (VK == ValueKind::Int)
        continue;
      double V = valueOf(VK, Bits);
      if (std::isnan(V)) {
        S.NaN.insert(K);
        continue;
      }
      auto [It, New] = S.Range.try_emplace(K, V, V);
      if (!New) {
        It->second.first = std::fmin(It->second.first, V);
        It->second.second = std::fmax(It->second.second, V);
      }
    }
  }
}

bool withinSpread(ValueKind K, Precision P, const LaneSpread &S,
                  const OutputKey &Key, uint32_t B) {
  if (K == ValueKind::Int)
    return false;
  double Y = valueOf(K, B);
  if (std::isnan(Y))
    return S.NaN.count(Key) != 0;
  auto It = S.Range.find(Key);
  if (It == S.Range.end())
    return false;
  auto [Lo, Hi] = It->second;
  if (Y >= Lo && Y <= Hi)
    return true;
  if (std::isinf(Y))
    return false;
  // Widened by the bound at the nearer end.
  double X = Y < Lo ? Lo : Hi;
  if (std::isinf(X))
    return false;
  const Tolerance &T = toleranceOf(P);
  double D = std::fabs(X - Y);
  return D <= T.Absolute ||
         D <= T.Relative * std::fmax(std::fabs(X), std::fabs(Y));
}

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

namespace {

std::string outputName(const OutputKey &K) {
  return K.first + "[" + std::to_string(K.second) + "]";
}

std::string formatDouble(double V) {
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, "%.9g", V);
  return Buf;
}

} // namespace

bool compareLanes(
    const char *Stage, const std::string &Set, const StageRun &A,
    const std::vector<LaneOutputs> &B,
    const std::map<OutputKey, std::pair<unsigned, std::string>> *Writer,
    const char *NameA, const char *NameB, std::string &Line,
    const Spread *Sp, unsigned *BySpread) {
  auto differ = [&](const std::string &What, const std::string &VA,
                    const std::string &VB, const OutputKey *K,
                    const std::string &Missed = "") {
    Line = std::string("differ: ") + Stage + " output " + What + " set " +
           Set + ": " + NameA + " " + VA + " " + NameB + " " +
           VB;
    if (Writer && K) {
      auto W = Writer->find(*K);
      if (W != Writer->end())
        Line += " (instruction " + std::to_string(W->second.first) + ": " +
                W->second.second + ")";
    }
    if (!Missed.empty())
      Line += " (perturbed runs: " + Missed + ")";
    return false;
  };
  for (size_t L = 0; L < A.Lanes.size(); ++L) {
    const LaneOutputs &X = A.Lanes[L];
    if (L >= B.size())
      return differ("lane " + std::to_string(L), "runs", "none", nullptr);
    const LaneOutputs &Y = B[L];
    const LaneSpread *LS =
        Sp && L < Sp->Lanes.size() ? &Sp->Lanes[L] : nullptr;
    if (X.Killed != Y.Killed) {
      if (LS && (Y.Killed ? LS->Killed : LS->Kept)) {
        ++*BySpread;
      } else {
        std::string Missed;
        if (LS)
          Missed = "killed in " + std::to_string(LS->Killed) + " of " +
                   std::to_string(Sp->Runs);
        return differ("kill (lane " + std::to_string(L) + ")",
                      X.Killed ? "killed" : "kept",
                      Y.Killed ? "killed" : "kept", nullptr, Missed);
      }
    }
    // A lane the IR killed still ran to its end and wrote its outputs.
    if (Y.Killed)
      continue;
    for (const auto &[K, V] : X.Outputs) {
      auto It = Y.Outputs.find(K);
      auto Info = A.Info.find(K);
      ValueKind VK =
          Info != A.Info.end() ? Info->second.Kind : ValueKind::Float;
      Precision Pr = Info != A.Info.end() ? Info->second.Prec : Precision::High;
      if (It == Y.Outputs.end())
        return differ(outputName(K), formatValue(VK, V), "none", &K);
      if (valuesAgree(VK, Pr, V, It->second))
        continue;
      if (LS && withinSpread(VK, Pr, *LS, K, It->second)) {
        ++*BySpread;
        continue;
      }
      std::string Missed;
      if (LS && VK != ValueKind::Int) {
        auto R = LS->Range.find(K);
        Missed = R == LS->Range.end()
                     ? std::string("no number")
                     : "spread " + formatDouble(R->second.first) + " .. " +
                           formatDouble(R->second.second);
      }
      return differ(outputName(K), formatValue(VK, V),
                    formatValue(VK, It->second), &K, Missed);
    }
  }
  return true;
}

void addPerturbedRuns(IrStage &S, const ExecEnvironment &Env, uint64_t Seed,
                      unsigned Set, Spread &Out,
                      const std::function<void(StageRun &)> &Shape) {
  for (unsigned Run = 1; Run <= PerturbedRuns; ++Run) {
    S.setPerturbation(Seed * 0x10001 + Set, Run);
    StageRun P;
    std::string Why;
    // A moved value may leave what a run can take (an index, a loop
    // bound): such a run adds nothing.
    if (!S.run(Env, P, Why))
      continue;
    if (Shape)
      Shape(P);
    Out.add(P);
  }
  S.setPerturbation(0, 0);
}

} // namespace vglc_exec
