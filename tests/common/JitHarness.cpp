//===- JitHarness.cpp - Run generated functions on the host --------------===//
//
// The copy is made in the source context (a module of its own, globals and
// called functions mapped by name, instruction metadata dropped), moved to
// a context of the JIT through bitcode, and there every GPU declaration is
// replaced by a plain function that spills its operands into a word array
// and calls the dispatcher with its binding record. The dispatcher asks the
// bound function, the GPU folder and the harness's own meanings in turn.
//
//===----------------------------------------------------------------------===//
#include "JitHarness.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/ExecutionEngine/Orc/ExecutionUtils.h"
#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/ExecutionEngine/Orc/ThreadSafeModule.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

using namespace llvm;

namespace vglc_test {

//===-- Numbers -----------------------------------------------------------===//

uint32_t floatBits(float V) {
  // The bytes are copied because reading a float through a uint32_t pointer would break C++
  // aliasing rules. 1.0f gives 0x3F800000.
  uint32_t B;
  std::memcpy(&B, &V, 4);
  return B;
}

float bitsFloat(uint32_t Bits) {
  float V;
  std::memcpy(&V, &Bits, 4);
  return V;
}

// Goes through APFloat, so no host half type is needed. The conversion rounds once, straight from
// double; Lost is required by the call and ignored. 1.0 gives 0x3C00, and 65520.0, halfway past
// the largest half 65504, rounds to infinity.
uint16_t halfBits(double V) {
  APFloat H(V);
  bool Lost = false;
  H.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
  return uint16_t(H.bitcastToAPInt().getZExtValue());
}

// Widening is exact, since a double can hold each half value, so the rounding mode has no effect
// here.
double halfValue(uint16_t Bits) {
  APFloat H(APFloat::IEEEhalf(), APInt(16, Bits));
  bool Lost = false;
  H.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
  return H.convertToDouble();
}

namespace {

// A shift by 64 is undefined in C++, hence the separate case for full width. widthMask(16) is
// 0xFFFF and widthMask(0) is 0, which ownBitfieldInsert relies on for an empty field.
uint64_t widthMask(unsigned Bits) {
  return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1;
}

// Reads the low bits of a word as a number. Integers and pointers share the default case and come
// out unsigned, so an 8-bit 0xFF is 255.0; values above 2^53 may be rounded by the double.
double laneValue(JitLane T, uint64_t Raw) {
  switch (T.K) {
  case JitLane::Half:
    return halfValue(uint16_t(Raw));
  case JitLane::Float:
    return bitsFloat(uint32_t(Raw));
  case JitLane::Double: {
    double D;
    std::memcpy(&D, &Raw, 8);
    return D;
  }
  default:
    return double(Raw & widthMask(T.Bits));
  }
}

// The inverse of laneValue, with the result in the low bits of the word. Integers go through
// int64_t, so fractions are cut toward zero and -1.0 in an 8-bit lane becomes 0xFF; V must fit
// int64_t for that conversion to be defined.
uint64_t laneBits(JitLane T, double V) {
  switch (T.K) {
  case JitLane::Half:
    return halfBits(V);
  case JitLane::Float:
    return floatBits(float(V));
  case JitLane::Double: {
    uint64_t B;
    std::memcpy(&B, &V, 8);
    return B;
  }
  default:
    return uint64_t(int64_t(V)) & widthMask(T.Bits);
  }
}

// A copyable initializer names no global.
bool namesNoGlobal(const Constant *C) {
  // mapGlobal reuses an initializer as it stands, so a global nested anywhere in it would still
  // point into the source module. The block address test must come before the operand walk,
  // because a block operand is not a Constant and the cast below would fail.
  if (isa<GlobalValue>(C) || isa<BlockAddress>(C))
    return false;
  for (const Use &U : C->operands())
    if (!namesNoGlobal(cast<Constant>(U.get())))
      return false;
  return true;
}

// Gives the key used for family bindings and for ownMeanings. Names the GPU table knows get their
// base name from it; others lose trailing type parts, so "llvm.clz.i32" becomes "llvm.clz".
std::string familyName(StringRef Name) {
  if (unsigned ID = vgpu::lookupIntrinsicID(Name.data(), Name.size()))
    if (ID >= vgpu::Intrinsic::FirstVGPUIntrinsic)
      return vgpu::Intrinsic::getBaseName(ID).str();
  // LLVM's own and unknown names: drop the type suffixes.
  SmallVector<StringRef, 8> Parts;
  Name.split(Parts, '.');
  while (Parts.size() > 2) {
    StringRef Last = Parts.back();
    // A type suffix is one of four letters followed by a digit, as in i32, f16, v4f32 or p0. The
    // first part from the end that does not fit stops the loop, and two parts are kept in any
    // case.
    bool Suffix = Last.size() >= 2 &&
                  (Last[0] == 'i' || Last[0] == 'f' || Last[0] == 'v' ||
                   Last[0] == 'p') &&
                  std::isdigit(static_cast<unsigned char>(Last[1]));
    if (!Suffix)
      break;
    Parts.pop_back();
  }
  std::string Out;
  for (unsigned I = 0; I < Parts.size(); ++I)
    Out += (I ? "." : "") + Parts[I].str();
  return Out;
}

// LLVM reports not_intrinsic for an "llvm." name it does not know, which is what tells a GPU
// declaration from LLVM's own.
bool isVendorDeclaration(const Function &F) {
  return F.isDeclaration() && F.getName().starts_with("llvm.") &&
         F.getIntrinsicID() == Intrinsic::not_intrinsic;
}

//===-- The harness's own meanings ----------------------------------------===//

bool isNaNLane(const JitHostCall &C, unsigned I) {
  return std::isnan(C.f(I));
}

// Chooses an operand and copies its bits instead of a computed value, so nothing is rounded. A NaN
// on one side gives the other operand, two NaNs give operand 1, and equal values, including zeros
// of different sign, give operand 0.
bool ownMinMax(JitHostCall &C, bool Max) {
  JitLane T = C.resultType();
  if (T.K == JitLane::Integer)
    return false;
  if (isNaNLane(C, 0)) {
    C.setRaw(C.raw(1));
    return true;
  }
  if (isNaNLane(C, 1)) {
    C.setRaw(C.raw(0));
    return true;
  }
  double A = C.f(0), B = C.f(1);
  bool TakeB = Max ? A < B : A > B;
  C.setRaw(C.raw(TakeB ? 1 : 0));
  return true;
}

// Operand 1 wins only when strictly better, so ties return operand 0. Signedness matters to the
// comparison alone: for 8-bit 0xFF and 1, the signed maximum is 1 and the unsigned one 0xFF.
bool ownIntMinMax(JitHostCall &C, bool Max, bool Signed) {
  bool Less = Signed ? C.s(0) < C.s(1) : C.u(0) < C.u(1);
  bool Greater = Signed ? C.s(0) > C.s(1) : C.u(0) > C.u(1);
  C.setInt(C.u((Max ? Less : Greater) ? 1 : 0));
  return true;
}

// Operand 1 selects the mode: 0 clears the sign, 1 flips it, 2 sets it. Only the sign bit changes,
// so NaNs and zeros need no special case. For a half, mode 0 turns 0xBC00 (-1.0) into 0x3C00.
bool ownAbsNeg(JitHostCall &C) {
  JitLane T = C.resultType();
  uint64_t Sign = uint64_t(1) << (T.Bits - 1);
  uint64_t X = C.raw(0);
  switch (C.u(1)) {
  case 0:
    X &= ~Sign;
    break;
  case 1:
    X ^= Sign;
    break;
  case 2:
    X |= Sign;
    break;
  default:
    return false;
  }
  C.setRaw(X);
  return true;
}

// Same modes as ownAbsNeg, on a sign-extended integer. setInt cuts the result back to the lane
// width, so the absolute value of an 8-bit -128 is 128, stored as 0x80, which reads as -128 again.
bool ownIntAbsNeg(JitHostCall &C) {
  int64_t X = C.s(0);
  switch (C.u(1)) {
  case 0:
    C.setInt(uint64_t(X < 0 ? -X : X));
    return true;
  case 1:
    C.setInt(uint64_t(-X));
    return true;
  case 2:
    C.setInt(uint64_t(X < 0 ? X : -X));
    return true;
  default:
    return false;
  }
}

// NaN and negative input give +0.0. Values inside the range keep their exact bits, and so does
// -0.0, because it does not compare below zero.
bool ownClamp(JitHostCall &C) {
  double X = C.f(0);
  if (std::isnan(X) || X < 0.0)
    C.setF(0.0);
  else if (X > 1.0)
    C.setF(1.0);
  else
    C.setRaw(C.raw(0));
  return true;
}

// A NaN fails the comparison and selects operand 2, while -0.0 passes it and selects operand 1.
bool ownSelGE(JitHostCall &C) {
  C.setRaw(C.raw(C.f(0) >= 0.0 ? 1 : 2));
  return true;
}

// The bit index wraps at the operand width, so index 33 of a 32-bit value reads bit 1. The wrap
// also keeps the shift within the range C++ defines.
bool ownGetBit(JitHostCall &C) {
  unsigned W = C.operandType(0).Bits;
  C.setInt((C.u(0) >> (C.u(1) % W)) & 1);
  return true;
}

// Operands are field width, offset, inserted value and base. With width 4, offset 8, value 0xA and
// base 0xFFFF in 32 bits, the mask is 0xF00 and the result 0xFAFF. Width and offset wrap at the
// lane width, so a width of 32 counts as 0 and leaves the base unchanged.
bool ownBitfieldInsert(JitHostCall &C) {
  unsigned W = C.resultType().Bits;
  uint64_t Bits = C.u(0) % W, Offset = C.u(1) % W;
  uint64_t Mask = (widthMask(unsigned(Bits)) << Offset) & widthMask(W);
  C.setInt((C.u(3) & ~Mask) | ((C.u(2) << Offset) & Mask));
  return true;
}

bool ownBitReverse(JitHostCall &C) {
  unsigned W = C.resultType().Bits;
  uint64_t X = C.u(0), R = 0;
  for (unsigned I = 0; I < W; ++I)
    R |= ((X >> I) & 1) << (W - 1 - I);
  C.setInt(R);
  return true;
}

// a*b rounded, then + c rounded: both exact in double before the rounding
// for half operands; for float ones through float arithmetic.
bool ownMad(JitHostCall &C) {
  JitLane T = C.resultType();
  if (T.K == JitLane::Float) {
    // volatile forces the product to be stored as a float before the addition. Without it the host
    // compiler could fuse the two steps into one and skip the first rounding.
    volatile float P = float(C.f(0)) * float(C.f(1));
    volatile float R = P + float(C.f(2));
    C.setF(R);
    return true;
  }
  if (T.K != JitLane::Half)
    return false;
  // The trip through halfBits is the first rounding; setF does the second when it stores the sum.
  double P = halfValue(halfBits(C.f(0) * C.f(1)));
  C.setF(P + C.f(2));
  return true;
}

// Evaluates Fn in double and rounds to the result type in setF. Integer results are refused, which
// dispatch then reports as a missing value.
bool ownUnary(JitHostCall &C, double (*Fn)(double)) {
  if (C.resultType().K == JitLane::Integer)
    return false;
  C.setF(Fn(C.f(0)));
  return true;
}

double rcpOf(double X) { return 1.0 / X; }
double rsqOf(double X) { return 1.0 / std::sqrt(X); }
double fractOf(double X) { return X - std::floor(X); }
double roundNEOf(double X) { return std::nearbyint(X); }
// NaN and zeros of either sign give +0.0.
double signOf(double X) {
  return std::isnan(X) ? 0.0 : X > 0 ? 1.0 : X < 0 ? -1.0 : 0.0;
}

// Each scalar operand becomes the result lane of the same index, so the counts must match.
bool ownCreateMap(JitHostCall &C) {
  if (C.numOperands() != C.numResultLanes())
    return false;
  for (unsigned I = 0; I < C.numOperands(); ++I)
    C.setRaw(C.raw(I), I);
  return true;
}

// Reports success without setting a lane, so a result, if there is one, keeps the zeros dispatch
// put there.
bool ownMarker(JitHostCall &) { return true; }

// Built once on first use and not changed after that, because binding records keep pointers to its
// values. Keys have the form familyName returns.
const StringMap<JitHostFunction> &ownMeanings() {
  static const StringMap<JitHostFunction> Table = [] {
    StringMap<JitHostFunction> T;
    T["llvm.vgpu.max"] = [](JitHostCall &C) { return ownMinMax(C, true); };
    T["llvm.vgpu.min"] = [](JitHostCall &C) { return ownMinMax(C, false); };
    T["llvm.vgpu.imax"] = [](JitHostCall &C) {
      return ownIntMinMax(C, true, true);
    };
    T["llvm.vgpu.imin"] = [](JitHostCall &C) {
      return ownIntMinMax(C, false, true);
    };
    T["llvm.vgpu.umax"] = [](JitHostCall &C) {
      return ownIntMinMax(C, true, false);
    };
    T["llvm.vgpu.umin"] = [](JitHostCall &C) {
      return ownIntMinMax(C, false, false);
    };
    T["llvm.vgpu.absneg"] = ownAbsNeg;
    T["llvm.vgpu.iabsneg"] = ownIntAbsNeg;
    T["llvm.vgpu.clamp"] = ownClamp;
    T["llvm.vgpu.selge"] = ownSelGE;
    T["llvm.vgpu.getbit"] = ownGetBit;
    T["llvm.vgpu.bfi"] = ownBitfieldInsert;
    T["llvm.vgpu.bfrev"] = ownBitReverse;
    T["llvm.vgpu.mad"] = ownMad;
    T["llvm.vgpu.rcp"] = [](JitHostCall &C) { return ownUnary(C, rcpOf); };
    T["llvm.vgpu.rsq"] = [](JitHostCall &C) { return ownUnary(C, rsqOf); };
    T["llvm.vgpu.floor"] = [](JitHostCall &C) {
      return ownUnary(C, [](double X) { return std::floor(X); });
    };
    T["llvm.vgpu.fceil"] = [](JitHostCall &C) {
      return ownUnary(C, [](double X) { return std::ceil(X); });
    };
    T["llvm.vgpu.trunc"] = [](JitHostCall &C) {
      return ownUnary(C, [](double X) { return std::trunc(X); });
    };
    T["llvm.vgpu.fract"] = [](JitHostCall &C) { return ownUnary(C, fractOf); };
    T["llvm.vgpu.roundne"] = [](JitHostCall &C) {
      return ownUnary(C, roundNEOf);
    };
    T["llvm.vgpu.sign"] = [](JitHostCall &C) { return ownUnary(C, signOf); };
    for (unsigned N = 2; N <= 10; ++N) {
      std::string K = std::to_string(N);
      T["llvm.vgpu.fcreate.map" + K] = ownCreateMap;
      T["llvm.vgpu.icreate.map" + K] = ownCreateMap;
    }
    for (unsigned N = 2; N <= 32; ++N) {
      std::string K = std::to_string(N);
      T["llvm.vgpu.fcombine" + K] = ownMarker;
      T["llvm.vgpu.icombine" + K] = ownMarker;
    }
    return T;
  }();
  return Table;
}

} // namespace

//===-- Host calls --------------------------------------------------------===//

uint64_t JitHostCall::raw(unsigned I, unsigned Lane) const {
  return Operands[I][Lane];
}

double JitHostCall::f(unsigned I, unsigned Lane) const {
  return laneValue(OperandTypes[I], Operands[I][Lane]);
}

uint64_t JitHostCall::u(unsigned I, unsigned Lane) const {
  return Operands[I][Lane] & widthMask(OperandTypes[I].Bits);
}

// Copies the lane's top bit into all higher bits: an 8-bit 0x80 becomes -128. At 64 bits there is
// nothing to extend, and the test on W also avoids relying on a mask with no room above it.
int64_t JitHostCall::s(unsigned I, unsigned Lane) const {
  unsigned W = OperandTypes[I].Bits;
  uint64_t V = u(I, Lane);
  if (W < 64 && (V >> (W - 1)) & 1)
    V |= ~widthMask(W);
  return int64_t(V);
}

// The other setters end here, so this is where result words are kept zero above the lane width. A
// lane past the end is ignored, which lets callers loop over operand lanes without checking the
// result's count.
void JitHostCall::setRaw(uint64_t Bits, unsigned Lane) {
  if (Lane < Results.size())
    Results[Lane] = Bits & widthMask(ResultType.Bits);
}

void JitHostCall::setF(double V, unsigned Lane) {
  setRaw(laneBits(ResultType, V), Lane);
}

void JitHostCall::setInt(uint64_t V, unsigned Lane) { setRaw(V, Lane); }

// Copies bits with no conversion between types; setRaw cuts wider operands and drops surplus
// lanes.
void JitHostCall::setOperand(unsigned I) {
  for (unsigned L = 0; L < Operands[I].size(); ++L)
    setRaw(Operands[I][L], L);
}

//===-- Kernels -----------------------------------------------------------===//

// JIT code has no function-type prologue for the sanitizer to check.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
std::vector<uint64_t> JitKernel::run(ArrayRef<uint64_t> Args) const {
  // Sized and zeroed before the checks, so an invalid kernel or a wrong argument count still
  // returns one zero per output.
  std::vector<uint64_t> Out(Outputs.size(), 0);
  if (!Entry)
    return Out;
  if (Args.size() != Inputs.size()) {
    ADD_FAILURE() << "kernel takes " << Inputs.size() << " inputs, given "
                  << Args.size();
    return Out;
  }
  // The extra word in each array gives the kernel a real address even with no inputs or no
  // outputs. The one in Out is removed again after the call.
  std::vector<uint64_t> In(Args.begin(), Args.end());
  In.push_back(0); // never empty
  Out.push_back(0);
  Entry(In.data(), Out.data());
  Out.pop_back();
  for (unsigned I = 0; I < Out.size(); ++I)
    Out[I] &= widthMask(Outputs[I].Bits);
  return Out;
}

std::vector<double> JitKernel::call(ArrayRef<double> Args) const {
  std::vector<uint64_t> In;
  for (unsigned I = 0; I < Args.size() && I < Inputs.size(); ++I)
    In.push_back(laneBits(Inputs[I], Args[I]));
  // Passes a wrong count on to run, which reports it. With three arguments for two inputs, In
  // grows from two words to three so that the mismatch is seen.
  if (Args.size() != Inputs.size())
    In.resize(Args.size());
  std::vector<uint64_t> Raw = run(In);
  std::vector<double> Out;
  for (unsigned I = 0; I < Raw.size(); ++I)
    Out.push_back(laneValue(Outputs[I], Raw[I]));
  return Out;
}

//===-- The harness -------------------------------------------------------===//

struct JitHarness::Impl {
  // Describes one GPU declaration of one compiled kernel. The trampoline holds the record's
  // address as a constant, so a record must neither move nor be freed while kernels of this
  // harness can run.
  struct Binding {
    Impl *Owner = nullptr;
    std::string Name;
    std::vector<JitLane> OperandTypes;
    std::vector<unsigned> OperandLanes;
    JitLane ResultType;
    unsigned ResultLanes = 0;
    // User and Own point at values stored in UserBindings and in the ownMeanings table; the record
    // does not own them.
    const JitHostFunction *User = nullptr;
    const JitHostFunction *Own = nullptr;
    Function *FoldDecl = nullptr; // in a fold context
    // llvm.canonicalize: flush denormals of the result type.
    bool Canonicalize = false;
    bool Flush = false;
    bool Used = false;
  };

  std::unique_ptr<orc::LLJIT> J;
  // Records point at the values in here. StringMap allocates each entry separately, so adding
  // further names does not move existing ones.
  StringMap<JitHostFunction> UserBindings;
  // A deque, because appending at its end leaves references to earlier elements valid; a vector
  // would move the records that compiled code points to.
  std::deque<Binding> Bindings;
  // One context per kernel for the folder, with that kernel's target.
  std::vector<LLVMContext *> FoldContexts;
  std::vector<std::unique_ptr<Module>> FoldModules;
  std::map<std::string, void *> Globals;
  // Numbers the kernels, so that trampolines and JIT dylibs get names of their own.
  unsigned Kernels = 0;

  // The order matters. The JIT goes first, while the records its code refers to still exist, and
  // the modules go before the contexts that own their types and constants. The contexts are raw
  // pointers and are freed by hand.
  ~Impl() {
    J.reset();
    FoldModules.clear();
    for (LLVMContext *C : FoldContexts)
      vgpu::destroyContext(C);
  }

  static void dispatch(Binding *B, const uint64_t *In, uint64_t *Out);
  bool fold(const Binding &B, JitHostCall &C) const;
  static bool canonicalize(const Binding &B, JitHostCall &C);
};

// Rebuilds the operands as constants of the fold context and asks the GPU folder. False means no
// value, which sends dispatch on to the harness's own meaning; a pointer operand always ends that
// way, as an address has no constant form here.
bool JitHarness::Impl::fold(const Binding &B, JitHostCall &C) const {
  if (!B.FoldDecl)
    return false;
  LLVMContext &Ctx = B.FoldDecl->getContext();
  SmallVector<Constant *, 8> Ops;
  for (unsigned I = 0; I < C.numOperands(); ++I) {
    JitLane L = C.operandType(I);
    if (L.K == JitLane::Pointer)
      return false;
    SmallVector<Constant *, 8> Lanes;
    for (unsigned K = 0; K < C.numLanes(I); ++K) {
      uint64_t R = C.raw(I, K);
      switch (L.K) {
      case JitLane::Integer:
        Lanes.push_back(ConstantInt::get(Type::getIntNTy(Ctx, L.Bits), R));
        break;
      case JitLane::Half:
        Lanes.push_back(
            ConstantFP::get(Ctx, APFloat(APFloat::IEEEhalf(), APInt(16, R))));
        break;
      case JitLane::Float:
        Lanes.push_back(ConstantFP::get(
            Ctx, APFloat(APFloat::IEEEsingle(), APInt(32, R))));
        break;
      default:
        Lanes.push_back(ConstantFP::get(
            Ctx, APFloat(APFloat::IEEEdouble(), APInt(64, R))));
        break;
      }
    }
    // The shape must match the parameter types compile gave FoldDecl: a vector for several lanes,
    // a plain scalar for one.
    Ops.push_back(B.OperandLanes[I] > 1 ? ConstantVector::get(Lanes)
                                        : Lanes[0]);
  }
  Constant *R = vgpu::ConstantFoldCall(B.FoldDecl, Ops, nullptr);
  // Undef and poison, which LLVM derives from UndefValue, carry no definite bits to compare, so
  // they count as no value.
  if (!R || isa<UndefValue>(R))
    return false;
  for (unsigned K = 0; K < B.ResultLanes; ++K) {
    Constant *E = B.ResultLanes > 1 ? R->getAggregateElement(K) : R;
    if (auto *CI = dyn_cast_or_null<ConstantInt>(E))
      C.setRaw(CI->getZExtValue(), K);
    else if (auto *CF = dyn_cast_or_null<ConstantFP>(E))
      C.setRaw(CF->getValueAPF().bitcastToAPInt().getZExtValue(), K);
    else
      return false;
  }
  return true;
}

// Works on the bit fields, so the host's own denormal setting plays no part. The exponent width is
// what the sign and fraction leave: 16 - 1 - 10 = 5 for half. A float 0x7F800001 becomes the quiet
// NaN 0x7FC00001, and with Flush a half 0x8001 becomes 0x8000.
bool JitHarness::Impl::canonicalize(const Binding &B, JitHostCall &C) {
  JitLane T = C.resultType();
  unsigned Mant = T.K == JitLane::Half ? 10 : T.K == JitLane::Float ? 23 : 52;
  unsigned Exp = T.Bits - 1 - Mant;
  for (unsigned K = 0; K < C.numLanes(0); ++K) {
    uint64_t X = C.raw(0, K);
    uint64_t ExpBits = (X >> Mant) & widthMask(Exp);
    uint64_t Frac = X & widthMask(Mant);
    if (ExpBits == widthMask(Exp) && Frac)
      X |= uint64_t(1) << (Mant - 1); // quiet
    else if (ExpBits == 0 && Frac && B.Flush)
      X &= uint64_t(1) << (T.Bits - 1); // keep the sign
    C.setRaw(X, K);
  }
  return true;
}

// Compiled code enters here through a trampoline. In holds the operand lanes in parameter order,
// one word each, and Out takes the result lanes.
void JitHarness::Impl::dispatch(Binding *B, const uint64_t *In,
                                uint64_t *Out) {
  JitHostCall C;
  C.Name = B->Name;
  C.OperandTypes = B->OperandTypes;
  unsigned Slot = 0;
  for (unsigned I = 0; I < B->OperandTypes.size(); ++I) {
    C.Operands.emplace_back(In + Slot, In + Slot + B->OperandLanes[I]);
    // Clears what lies above the lane width, so that raw() returns zero-extended bits whatever the
    // caller left there.
    for (uint64_t &W : C.Operands.back())
      W &= widthMask(B->OperandTypes[I].Bits);
    Slot += B->OperandLanes[I];
  }
  C.ResultType = B->ResultType;
  C.Results.assign(B->ResultLanes, 0);
  // Set before the outcome is known, so a call that ends without a value is still listed by
  // calledHostFunctions.
  B->Used = true;
  bool Done;
  // A bound function has the last word: if it returns false, neither the folder nor the own
  // meaning is tried. The folder comes before the own meaning because || stops at the first
  // success.
  if (B->User)
    Done = (*B->User)(C);
  else if (B->Canonicalize)
    Done = canonicalize(*B, C);
  else
    Done = B->Owner->fold(*B, C) || (B->Own && (*B->Own)(C));
  // The failure is recorded but the kernel runs on, with zeros in the lanes nobody set.
  if (!Done) {
    std::string Ops;
    for (unsigned I = 0; I < C.numOperands(); ++I)
      for (unsigned K = 0; K < C.numLanes(I); ++K)
        Ops += (Ops.empty() ? "" : ", ") + std::to_string(C.raw(I, K));
    ADD_FAILURE() << "GPU function " << B->Name
                  << " has no host value for the operands (bits) " << Ops;
  }
  for (unsigned K = 0; K < C.Results.size(); ++K)
    Out[K] = C.Results[K];
}

JitHarness::JitHarness() : P(std::make_unique<Impl>()) {
  static std::once_flag Once;
  // Target registration is global to the process, so it is done once however many harnesses a test
  // creates.
  std::call_once(Once, [] {
    InitializeNativeTarget();
    InitializeNativeTargetAsmPrinter();
  });
  auto J = orc::LLJITBuilder().create();
  // On failure J stays null, which compile checks first and answers with an invalid kernel.
  if (!J) {
    ADD_FAILURE() << "no host JIT: " << toString(J.takeError());
    return;
  }
  P->J = std::move(*J);
}

JitHarness::~JitHarness() = default;

void JitHarness::bind(StringRef Name, JitHostFunction Fn) {
  P->UserBindings[Name] = std::move(Fn);
}

void *JitHarness::global(StringRef Name) const {
  auto It = P->Globals.find(Name.str());
  return It == P->Globals.end() ? nullptr : It->second;
}

std::vector<std::string> JitHarness::calledHostFunctions() const {
  // The set sorts the names and merges repeats, since the same GPU function has a separate record
  // in each kernel that calls it.
  std::set<std::string> Names;
  for (const Impl::Binding &B : P->Bindings)
    if (B.Used)
      Names.insert(B.Name);
  return std::vector<std::string>(Names.begin(), Names.end());
}

namespace {

// Copies functions of one module into another of the same context.
class FunctionCopier {
public:
  explicit FunctionCopier(Module &Dst) : Dst(Dst) {}

  std::string Error;
  // Public because compile enters the argument mappings before cloning and looks up the copied
  // results afterwards.
  ValueToValueMapTy VMap;

  // Src itself becomes To: its block addresses name To's blocks.
  void mapSelf(const Function &Src, Function *To) {
    // Marking Src as seen stops mapConstant from creating a second function for it, so this has to
    // run before mapGlobals.
    Seen.insert(&Src);
    VMap[&Src] = To;
  }

  // Maps every global Src's body names, copying defined callees too.
  bool mapGlobals(const Function &Src) {
    for (const BasicBlock &BB : Src)
      for (const Instruction &I : BB)
        for (const Use &U : I.operands())
          if (auto *C = dyn_cast<Constant>(U.get()))
            if (!mapConstant(C))
              return false;
    return true;
  }

  // Clones Src's body into Dst (same shape); arguments must be mapped.
  void cloneBody(const Function &Src, Function *To) {
    SmallVector<Instruction *, 64> Made;
    for (const BasicBlock &BB : Src) {
      BasicBlock *NB = BasicBlock::Create(To->getContext(), BB.getName(), To);
      VMap[&BB] = NB;
      for (const Instruction &I : BB) {
        Instruction *NI = I.clone();
        if (I.hasName())
          NI->setName(I.getName());
        // The attachments are collected first because removing one changes the set being walked.
        SmallVector<std::pair<unsigned, MDNode *>, 4> MDs;
        NI->getAllMetadata(MDs);
        for (auto &KV : MDs)
          NI->setMetadata(KV.first, nullptr);
        NI->setDebugLoc(DebugLoc());
        NI->insertInto(NB, NB->end());
        VMap[&I] = NI;
        Made.push_back(NI);
      }
    }
    // Operands are rewritten only once every block and instruction has its copy, because phis and
    // branches may refer to ones that come later. RF_None does not tolerate unmapped local values,
    // so the arguments need their mapping beforehand.
    for (Instruction *NI : Made)
      RemapInstruction(NI, VMap, RF_None);
  }

  // Bodies of the defined callees found by mapGlobals.
  bool copyPending() {
    // Mapping one body can queue further callees, so the loop runs until the whole call graph is
    // copied. Seen lets each function in only once, which ends the loop for recursive calls too.
    while (!Pending.empty()) {
      auto [Src, To] = Pending.back();
      Pending.pop_back();
      for (unsigned I = 0; I < Src->arg_size(); ++I)
        VMap[Src->getArg(I)] = To->getArg(I);
      if (!mapGlobals(*Src))
        return false;
      cloneBody(*Src, To);
    }
    return true;
  }

private:
  bool mapConstant(const Constant *C) {
    // Recorded before descending, so shared constants are walked once and no global is created
    // twice.
    if (!Seen.insert(C).second)
      return true;
    // Tested before the operand walk, so the initializer of a global variable is not followed;
    // mapGlobal decides what becomes of it.
    if (auto *GV = dyn_cast<GlobalValue>(C))
      return mapGlobal(GV);
    // A block address's other operand is a block, mapped with the body.
    if (auto *BA = dyn_cast<BlockAddress>(C))
      return mapConstant(BA->getFunction());
    for (const Use &U : C->operands())
      if (!mapConstant(cast<Constant>(U.get())))
        return false;
    return true;
  }

  bool mapGlobal(const GlobalValue *GV) {
    if (auto *F = dyn_cast<Function>(GV)) {
      // Declarations stay external to be replaced or resolved later, while defined callees become
      // internal and wait in Pending for their bodies.
      Function *NF = Function::Create(
          F->getFunctionType(),
          F->isDeclaration() ? GlobalValue::ExternalLinkage
                             : GlobalValue::InternalLinkage,
          F->getName(), &Dst);
      if (F->isDeclaration())
        NF->setAttributes(F->getAttributes());
      else
        Pending.push_back({F, NF});
      VMap[F] = NF;
      return true;
    }
    if (auto *G = dyn_cast<GlobalVariable>(GV)) {
      Constant *Init =
          G->hasInitializer() && namesNoGlobal(G->getInitializer())
              ? const_cast<Constant *>(G->getInitializer())
              : Constant::getNullValue(G->getValueType());
      // External linkage lets the JIT lookup find the variable by name, and dropping the constant
      // flag allows tests to write to it. A global without an initializer becomes a zeroed
      // definition, so nothing is left to resolve.
      auto *NG = new GlobalVariable(
          Dst, G->getValueType(), /*isConstant=*/false,
          GlobalValue::ExternalLinkage, Init, G->getName(), nullptr,
          GlobalValue::NotThreadLocal, G->getAddressSpace());
      NG->setAlignment(G->getAlign());
      VMap[G] = NG;
      return true;
    }
    // Reached by the remaining kinds of global, such as aliases.
    Error = "unsupported global " + GV->getName().str();
    return false;
  }

  Module &Dst;
  SmallPtrSet<const Constant *, 32> Seen;
  std::vector<std::pair<const Function *, Function *>> Pending;
};

} // namespace

// Copies F, moves the copy to a JIT context, binds its GPU calls and links it. Each failure is
// reported and returns K with a null Entry, though its input and output lists may already be
// filled.
JitKernel JitHarness::compile(const Function &F,
                              ArrayRef<const Value *> Results) {
  JitKernel K;
  if (!P->J)
    return K;
  std::string Label = "JIT of " + F.getName().str() + ": ";
  LLVMContext &SrcCtx = F.getContext();

  // Inputs and outputs.
  for (const Argument &A : F.args()) {
    JitLane L;
    unsigned Lanes;
    if (!shapeOf(A.getType(), L, Lanes)) {
      ADD_FAILURE() << Label << "unsupported parameter type";
      return K;
    }
    // Vectors are spread out: a parameter of four floats adds four inputs.
    K.Inputs.insert(K.Inputs.end(), Lanes, L);
  }
  for (const Value *R : Results) {
    JitLane L;
    unsigned Lanes;
    if (!R || !shapeOf(R->getType(), L, Lanes)) {
      ADD_FAILURE() << Label << "unsupported result";
      return K;
    }
    // Instructions and arguments have to belong to F, since only its values get a mapping into the
    // copy. Constants are accepted from anywhere.
    const auto *I = dyn_cast<Instruction>(R);
    const auto *A = dyn_cast<Argument>(R);
    if ((I && I->getFunction() != &F) || (A && A->getParent() != &F) ||
        (!I && !A && !isa<Constant>(R))) {
      ADD_FAILURE() << Label << "a result is not a value of the function";
      return K;
    }
    K.Outputs.insert(K.Outputs.end(), Lanes, L);
  }

  // The copy, in the source context.
  auto Copy = std::make_unique<Module>("vglc.jit", SrcCtx);
  FunctionCopier Copier(*Copy);
  SmallVector<Type *, 8> Params(F.getFunctionType()->params().begin(),
                                F.getFunctionType()->params().end());
  Type *PtrTy = PointerType::get(SrcCtx, 0);
  // The output array goes last, so the original parameters keep their indices.
  Params.push_back(PtrTy);
  Function *Body = Function::Create(
      FunctionType::get(F.getReturnType(), Params, false),
      GlobalValue::InternalLinkage, "vglc_jit_body", *Copy);
  for (unsigned I = 0; I < F.arg_size(); ++I)
    Copier.VMap[F.getArg(I)] = Body->getArg(I);
  // Block addresses of F must name the copy's blocks (a call of F itself
  // still goes to a plain copy where F takes none).
  if (any_of(F, [](const BasicBlock &BB) { return BB.hasAddressTaken(); }))
    Copier.mapSelf(F, Body);
  // Has to come before cloneBody: the remapping there needs the copied globals in VMap, or
  // operands would go on naming the source module.
  if (!Copier.mapGlobals(F)) {
    ADD_FAILURE() << Label << Copier.Error;
    return K;
  }
  Copier.cloneBody(F, Body);
  if (!Copier.copyPending()) {
    ADD_FAILURE() << Label << Copier.Error;
    return K;
  }
  for (BasicBlock &BB : *Body) {
    auto *Ret = dyn_cast<ReturnInst>(BB.getTerminator());
    if (!Ret)
      continue;
    // Stores go right before the return. Slot starts at 0 for every return because a run reaches
    // just one of them, and each must fill the whole output array.
    IRBuilder<> B(Ret);
    unsigned Slot = 0;
    for (const Value *R : Results)
      Slot = storeLanes(B, MapValue(R, Copier.VMap), Body->getArg(F.arg_size()),
                        Slot);
  }
  // Gives every kernel the one signature EntryFn expects, whatever F's type. It unpacks the input
  // words, passes the output array through and ignores the value Body returns.
  Function *Entry = Function::Create(
      FunctionType::get(Type::getVoidTy(SrcCtx), {PtrTy, PtrTy}, false),
      GlobalValue::ExternalLinkage, "vglc_jit_entry", *Copy);
  {
    IRBuilder<> B(BasicBlock::Create(SrcCtx, "entry", Entry));
    SmallVector<Value *, 8> Args;
    unsigned Slot = 0;
    for (const Argument &A : F.args())
      Args.push_back(loadLanes(B, A.getType(), Entry->getArg(0), Slot));
    Args.push_back(Entry->getArg(1));
    B.CreateCall(Body, Args);
    B.CreateRetVoid();
  }
  std::string VerifyText;
  raw_string_ostream VerifyOS(VerifyText);
  // verifyModule returns true when the module is broken.
  if (verifyModule(*Copy, &VerifyOS)) {
    ADD_FAILURE() << Label << "the copy does not verify: " << VerifyText;
    return K;
  }

  // Into a context of the JIT.
  SmallVector<char, 0> Buffer;
  {
    raw_svector_ostream OS(Buffer);
    WriteBitcodeToFile(*Copy, OS);
  }
  // Types and constants belong to one context, so the module is serialized and parsed again
  // instead of moved. The context is declared ahead of the module so that an early return destroys
  // the module first.
  auto JitCtx = std::make_unique<LLVMContext>();
  auto Parsed = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "vglc.jit"),
      *JitCtx);
  if (!Parsed) {
    ADD_FAILURE() << Label << toString(Parsed.takeError());
    return K;
  }
  std::unique_ptr<Module> M = std::move(*Parsed);
  M->setTargetTriple(P->J->getTargetTriple().str());
  M->setDataLayout(P->J->getDataLayout());

  // A fold context with the source's target.
  LLVMContext *FoldCtx = vgpu::createContext();
  // Handed to the harness at once, since the folder uses these declarations each time a kernel
  // runs, long after compile has returned.
  P->FoldContexts.push_back(FoldCtx);
  vgpu::setTargetTriple(*FoldCtx, vgpu::getTargetTriple(SrcCtx).str());
  P->FoldModules.push_back(std::make_unique<Module>("vglc.jit.fold", *FoldCtx));
  Module &FoldM = *P->FoldModules.back();

  // GPU declarations become host functions.
  std::vector<Function *> Declarations;
  // Collected before anything is changed, because the loop further down erases declarations and
  // adds functions to the same module.
  for (Function &D : *M)
    if (isVendorDeclaration(D) ||
        (D.isDeclaration() &&
         D.getIntrinsicID() == Intrinsic::canonicalize && !D.use_empty()))
      Declarations.push_back(&D);
  unsigned Kernel = ++P->Kernels;
  bool Mapped = true;
  for (Function *D : Declarations) {
    Impl::Binding &B = P->Bindings.emplace_back();
    B.Owner = P.get();
    B.Name = D->getName().str();
    std::string Family = familyName(B.Name);
    FunctionType *FT = D->getFunctionType();
    bool Shaped = true;
    SmallVector<Type *, 8> FoldParams;
    for (Type *T : FT->params()) {
      JitLane L;
      unsigned Lanes;
      Shaped &= shapeOf(T, L, Lanes);
      B.OperandTypes.push_back(L);
      B.OperandLanes.push_back(Lanes);
      // The signature is rebuilt with types of the fold context, as LLVM does not allow types of
      // two contexts to be mixed.
      Type *FT1 = laneType(*FoldCtx, L);
      FoldParams.push_back(Lanes > 1 ? FixedVectorType::get(FT1, Lanes) : FT1);
    }
    Type *FoldRet = Type::getVoidTy(*FoldCtx);
    if (!FT->getReturnType()->isVoidTy()) {
      Shaped &= shapeOf(FT->getReturnType(), B.ResultType, B.ResultLanes);
      Type *RT = laneType(*FoldCtx, B.ResultType);
      FoldRet = B.ResultLanes > 1 ? FixedVectorType::get(RT, B.ResultLanes) : RT;
    }
    if (!Shaped) {
      ADD_FAILURE() << Label << "GPU function " << B.Name
                    << " has a type the harness cannot pass";
      // Continues with the next declaration, so one compile names every GPU function that cannot
      // be used.
      Mapped = false;
      continue;
    }
    // The full instance name is tried first, so a binding for one type overrides a binding for the
    // whole family.
    auto Bound = P->UserBindings.find(B.Name);
    if (Bound == P->UserBindings.end())
      Bound = P->UserBindings.find(Family);
    if (Bound != P->UserBindings.end())
      B.User = &Bound->second;
    auto Own = ownMeanings().find(Family);
    if (Own != ownMeanings().end())
      B.Own = &Own->second;
    if (D->getIntrinsicID() == Intrinsic::canonicalize) {
      B.Canonicalize = true;
      // The mode is read from the source function F, because Body is created without its
      // attributes. Copied callees share the same record and so follow F's mode too.
      DenormalMode Mode = F.getDenormalMode(
          laneType(SrcCtx, B.ResultType)->getFltSemantics());
      B.Flush = Mode.Output != DenormalMode::IEEE;
    } else if (!B.User) {
      Function *FD = Function::Create(
          FunctionType::get(FoldRet, FoldParams, false),
          GlobalValue::ExternalLinkage, B.Name, FoldM);
      if (vgpu::canConstantFoldCallTo(FD))
        B.FoldDecl = FD;
    }
    if (!B.User && !B.Own && !B.FoldDecl && !B.Canonicalize) {
      ADD_FAILURE() << Label << "unmapped vendor call " << B.Name;
      Mapped = false;
      continue;
    }
    // The plain function that stands for the declaration.
    makeTrampoline(*D,
                   "vglc_host_" + std::to_string(Kernel) + "_" +
                       std::to_string(P->Bindings.size()),
                   reinterpret_cast<uintptr_t>(&Impl::dispatch), &B);
    // The trampoline has taken over all uses, so the declaration can go, and no "llvm." symbol is
    // left for the linker to look for.
    D->eraseFromParent();
  }
  if (!Mapped)
    return K;
  std::string JitVerify;
  raw_string_ostream JitVerifyOS(JitVerify);
  if (verifyModule(*M, &JitVerifyOS)) {
    ADD_FAILURE() << Label << "the host module does not verify: " << JitVerify;
    return K;
  }
  // Gathered now because the module is handed over to the JIT below and can no longer be read
  // afterwards.
  std::vector<std::string> GlobalNames;
  for (GlobalVariable &G : M->globals())
    if (G.hasName())
      GlobalNames.push_back(G.getName().str());

  // Each kernel has a dylib of its own, since they all define vglc_jit_entry and may share names
  // of globals.
  auto JD = P->J->createJITDylib("kernel" + std::to_string(Kernel));
  if (!JD) {
    ADD_FAILURE() << Label << toString(JD.takeError());
    return K;
  }
  char Prefix = P->J->getDataLayout().getGlobalPrefix();
  // Offers the compiler's runtime routines to the linker. A host without this library is no error
  // here, but the Error must still be consumed, as LLVM aborts on unchecked ones in checked
  // builds.
  if (auto Gcc = orc::DynamicLibrarySearchGenerator::Load("libgcc_s.so.1",
                                                          Prefix))
    JD->addGenerator(std::move(*Gcc));
  else
    consumeError(Gcc.takeError());
  if (auto Err = P->J->addIRModule(
          *JD, orc::ThreadSafeModule(std::move(M), std::move(JitCtx)))) {
    ADD_FAILURE() << Label << toString(std::move(Err));
    return K;
  }
  // The lookup is what makes the JIT compile and link the module, so unresolved symbols show up
  // here and not in addIRModule.
  auto Sym = P->J->lookup(*JD, "vglc_jit_entry");
  if (!Sym) {
    ADD_FAILURE() << Label << toString(Sym.takeError());
    return K;
  }
  // A later kernel with a global of the same name replaces the address stored by an earlier one.
  for (const std::string &G : GlobalNames) {
    auto A = P->J->lookup(*JD, G);
    if (A)
      P->Globals[G] = A->toPtr<void *>();
    else
      consumeError(A.takeError());
  }
  // Set last, so valid() is true only for a kernel that passed every step.
  K.Entry = Sym->toPtr<JitKernel::EntryFn>();
  return K;
}

} // namespace vglc_test
