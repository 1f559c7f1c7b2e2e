//===- FixtureJit.cpp - Run .ll fixtures before and after a pass ----------===//
#include "FixtureJit.h"

#include "llvm/Analysis/CFG.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/Support/SourceMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace llvm;

namespace vglc_test {

namespace {

// Size of the memory behind each pointer parameter. Every byte of it is compared after a trial, so
// a store at any offset inside it counts.
constexpr unsigned BufferBytes = 512;

// Values are masked to the lane's width when picked, so an i16 lane sees 0x80000000 as 0 and the
// last entry as 0xFFFF.
const uint64_t IntBoundaries[] = {0,      1,          0x7FFF, 0x8000,
                                  0xFFFF, 0x80000000, ~uint64_t(0)};
// No NaN: the GPU's compare-and-select forms order NaN as the hardware
// does, not as IR's unordered compares.
const double FloatBoundaries[] = {0.0,  1.0,     -1.0,     0.5,
                                  -0.0, 3.75, -1.0e10, INFINITY};

// A shift by 64 is undefined in C++, hence the separate case for full-width lanes. Bits = 8 gives
// 0xFF.
uint64_t widthMask(unsigned Bits) {
  return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1;
}

// Packs V into the low bits of a lane, rounded to the lane's own precision. Kinds other than Half
// and Float take the double's bits unchanged; laneValue is the inverse.
uint64_t floatLane(JitLane L, double V) {
  switch (L.K) {
  case JitLane::Half:
    return halfBits(V);
  case JitLane::Float:
    return floatBits(float(V));
  default: {
    uint64_t B;
    std::memcpy(&B, &V, 8);
    return B;
  }
  }
}

double laneValue(JitLane L, uint64_t B) {
  switch (L.K) {
  case JitLane::Half:
    return halfValue(uint16_t(B));
  case JitLane::Float:
    return bitsFloat(uint32_t(B));
  default: {
    double D;
    std::memcpy(&D, &B, 8);
    return D;
  }
  }
}

// Fused and reassociated forms round once where the original rounded twice.
bool closeEnough(JitLane L, uint64_t A, uint64_t B) {
  if (A == B)
    return true;
  // Integers and pointers must match bit for bit; only floating lanes get a tolerance.
  if (L.K == JitLane::Integer || L.K == JitLane::Pointer)
    return false;
  double X = laneValue(L, A), Y = laneValue(L, B);
  // NaNs with different payloads count as equal, since the subtraction below would never accept
  // them.
  if (std::isnan(X) && std::isnan(Y))
    return true;
  // The tolerance is relative to the larger magnitude: half values 100 and 100.5 pass, as 0.5 <=
  // 0.01 * 100.5. Zeros of opposite sign pass too, with a difference of 0.
  double Tol = L.K == JitLane::Half ? 1e-2 : 1e-5;
  return std::fabs(X - Y) <= Tol * std::max(std::fabs(X), std::fabs(Y));
}

// One return: the returned value, through a phi when there were several.
const Value *unifyReturns(Function &F) {
  // Collected before the exit block exists, so the new return is not among those rewritten.
  SmallVector<ReturnInst *, 4> Rets;
  for (BasicBlock &BB : F)
    if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
      Rets.push_back(R);
  // Null stands both for a function that never returns and for one that returns void; the caller
  // then asks for no result.
  if (Rets.empty())
    return nullptr;
  if (Rets.size() == 1)
    return Rets[0]->getReturnValue();
  BasicBlock *Exit = BasicBlock::Create(F.getContext(), "jit.return", &F);
  PHINode *Phi = nullptr;
  if (!F.getReturnType()->isVoidTy())
    Phi = PHINode::Create(F.getReturnType(), Rets.size(), "jit.result", Exit);
  // For a void function Phi is still null, which makes this a plain "ret void".
  ReturnInst::Create(F.getContext(), Phi, Exit);
  for (ReturnInst *R : Rets) {
    if (Phi)
      Phi->addIncoming(R->getReturnValue(), R->getParent());
    // The phi has taken the returned value by now, so the return can go. The branch replaces it as
    // the block's terminator.
    BranchInst::Create(Exit, R->getIterator());
    R->eraseFromParent();
  }
  return Phi;
}

// Lane of each parameter's first lane; the modulus of those used as shift
// amounts.
std::map<unsigned, unsigned> shiftLanes(const Function &F) {
  // Shifting by the bit width or more gives poison in IR, so such inputs could differ across a
  // correct pass. For (<4 x float>, i32 %n) with "shl i32 %x, %n" the map is {4: 32}, as the
  // vector takes lanes 0 to 3.
  std::map<unsigned, unsigned> Limits;
  unsigned Lane = 0;
  for (const Argument &A : F.args()) {
    for (const User *U : A.users()) {
      auto *I = dyn_cast<Instruction>(U);
      if (I && I->isShift() && I->getOperand(1) == &A && A.getType()->isIntegerTy())
        Limits[Lane] = I->getType()->getScalarSizeInBits();
    }
    auto *VT = dyn_cast<FixedVectorType>(A.getType());
    Lane += VT ? VT->getNumElements() : 1;
  }
  return Limits;
}

std::string describe(ArrayRef<uint64_t> In) {
  std::string S;
  for (uint64_t V : In) {
    char Buf[24];
    std::snprintf(Buf, sizeof(Buf), "%s0x%llx", S.empty() ? "" : ", ",
                  (unsigned long long)V);
    S += Buf;
  }
  return S;
}

} // namespace

std::unique_ptr<Module> loadFixture(LLVMContext &Ctx, const std::string &Name) {
  SMDiagnostic Err;
  auto M = parseAssemblyFile(std::string(VGLC_TRANSFORMS_FIXTURE_DIR) + "/" +
                                 Name,
                             Err, Ctx);
  if (!M)
    ADD_FAILURE() << Name << ": " << Err.getMessage().str();
  return M;
}

// Accepts only functions whose run ends and whose addresses come from parameters, globals or
// computed values. Why is set only when the result is false.
bool isRunnable(const Function &F, std::string &Why) {
  if (F.isDeclaration())
    return Why = "declaration", false;
  for (const Argument &A : F.args()) {
    Type *T = A.getType();
    if (auto *VT = dyn_cast<FixedVectorType>(T))
      T = VT->getElementType();
    // T is the element type for vectors, so <4 x half> passes. The pointer test looks at the whole
    // parameter, which keeps vectors of pointers out.
    if (!(T->isIntegerTy() && T->getIntegerBitWidth() <= 64) &&
        !T->isHalfTy() && !T->isFloatTy() && !T->isDoubleTy() &&
        !(T->isPointerTy() && !A.getType()->isVectorTy()))
      return Why = "parameter type", false;
  }
  // Without back edges each block runs at most once, so a trial cannot hang in a loop of this
  // function.
  SmallVector<std::pair<const BasicBlock *, const BasicBlock *>, 4> Edges;
  FindFunctionBackedges(F, Edges);
  if (!Edges.empty())
    return Why = "cycle", false;
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB) {
      if (isa<UnreachableInst>(I) || isa<AllocaInst>(I) || I.isEHPad() ||
          isa<InvokeInst>(I))
        return Why = "unreachable or alloca", false;
      if (auto *IB = dyn_cast<IndirectBrInst>(&I);
          IB && !isa<BlockAddress>(IB->getAddress()))
        return Why = "indirect branch to an address from outside", false;
      if (auto *CB = dyn_cast<CallBase>(&I)) {
        const Function *Callee = CB->getCalledFunction();
        if (!Callee || (Callee->isDeclaration() &&
                        !Callee->getName().starts_with("llvm.")))
          return Why = "call of an outside function", false;
        // Trap intrinsics are declarations named "llvm.", so the check above lets them through and
        // they need their own.
        if (CB->doesNotReturn() || Callee->getName().starts_with("llvm.trap") ||
            Callee->getName().starts_with("llvm.vgpu.vm.trap"))
          return Why = "trap", false;
      }
      // A null or other constant reaching a pointer phi or select could be dereferenced later,
      // where the load or store check below sees only the phi.
      if ((isa<PHINode>(I) || isa<SelectInst>(I)) &&
          I.getType()->isPointerTy())
        for (const Value *Op : I.operands())
          if (isa<Constant>(Op) && !isa<GlobalValue>(Op))
            return Why = "constant address", false;
      if (auto *G = dyn_cast<GetElementPtrInst>(&I))
        if (!G->hasAllConstantIndices())
          return Why = "variable address", false;
      // A load from @g passes, but one from null or from a constant expression at a nonzero offset
      // into @g does not.
      if (const Value *P = getLoadStorePointerOperand(&I))
        if (isa<Constant>(P->stripPointerCasts()) &&
            !isa<GlobalValue>(P->stripPointerCasts()))
          return Why = "constant address", false;
    }
  return true;
}

// Rewrites the returns of both functions, compiles each and runs them on the same inputs:
// boundaries, pairs of boundaries, then random values. It stops at the first difference and
// returns the number of trials run, the failing one included, or 0 when a kernel is missing.
unsigned expectSameResults(JitHarness &Jit, Function &Before, Function &After,
                           const FixtureRunOptions &Options) {
  std::string Name = Before.getName().str();
  const Value *RB = unifyReturns(Before), *RA = unifyReturns(After);
  std::vector<const Value *> ResB, ResA;
  if (RB)
    ResB.push_back(RB);
  if (RA)
    ResA.push_back(RA);
  JitKernel KB = Jit.compile(Before, ResB);
  JitKernel KA = Jit.compile(After, ResA);
  if (!KB.valid() || !KA.valid()) {
    ADD_FAILURE() << Name << ": no kernel";
    return 0;
  }
  const std::vector<JitLane> &Lanes = KB.inputs();
  std::map<unsigned, unsigned> Limits = shiftLanes(Before);
  unsigned NumPtr = 0;
  for (JitLane L : Lanes)
    NumPtr += L.K == JitLane::Pointer;
  std::vector<std::vector<uint8_t>> BufB(NumPtr, std::vector<uint8_t>(BufferBytes)),
      BufA = BufB;

  // The values the function compares and switches on are boundaries too:
  // there its branches part.
  std::vector<uint64_t> Ints(std::begin(IntBoundaries), std::end(IntBoundaries));
  // The cap of 24 values bounds the pair trials below at 24 * 24 = 576. Wider constants are
  // skipped because getZExtValue needs at most 64 bits.
  auto addInt = [&](const Value *V) {
    auto *CI = dyn_cast<ConstantInt>(V);
    if (CI && CI->getBitWidth() <= 64 && Ints.size() < 24 &&
        !is_contained(Ints, CI->getZExtValue()))
      Ints.push_back(CI->getZExtValue());
  };
  for (const BasicBlock &BB : Before)
    for (const Instruction &I : BB) {
      if (auto *C = dyn_cast<ICmpInst>(&I))
        addInt(C->getOperand(1));
      if (auto *SI = dyn_cast<SwitchInst>(&I))
        for (auto Case : SI->cases())
          addInt(Case.getCaseValue());
    }

  // The fixed seed gives every call the same random sequence, so a failure can be repeated.
  std::mt19937_64 Rng(45);
  const unsigned NI = Ints.size(), NF = std::size(FloatBoundaries);
  auto pick = [&](unsigned Lane, unsigned K, bool Random) -> uint64_t {
    JitLane L = Lanes[Lane];
    if (L.K == JitLane::Integer) {
      uint64_t V = Random ? Rng() : Ints[K % NI];
      // One random integer in four is swapped for a boundary, so that branches on exact values are
      // still reached.
      if (Random && (Rng() & 3) == 0)
        V = Ints[Rng() % NI];
      V &= widthMask(L.Bits);
      auto It = Limits.find(Lane);
      // The reduction comes after masking and applies to boundaries as well: 0xFFFF as an i32
      // shift amount becomes 31.
      return It == Limits.end() ? V : V % It->second;
    }
    double D = FloatBoundaries[K % NF];
    if (Random)
      D = (Rng() & 1) ? FloatBoundaries[Rng() % NF]
                      : std::ldexp(double(int64_t(Rng() % 2000001) - 1000000),
                                   int(Rng() % 40) - 30);
    return floatLane(L, D);
  };

  unsigned Trials = 0;
  unsigned Boundary = std::max(NI, NF);
  // Every boundary of lane 0 meets every boundary of lane 1, which the first phase cannot do
  // because it gives all lanes the same index.
  unsigned Pairs = Lanes.size() >= 2 ? Boundary * Boundary : 0;
  unsigned Total = Boundary + Pairs + Options.RandomTrials;
  for (unsigned T = 0; T < Total; ++T) {
    bool Random = T >= Boundary + Pairs;
    std::vector<uint64_t> In(Lanes.size());
    unsigned Ptr = 0;
    for (unsigned L = 0; L < Lanes.size(); ++L) {
      unsigned K = T;
      if (T >= Boundary && !Random) {
        unsigned P = T - Boundary;
        // With Boundary = 8, trial 19 has P = 11: lane 0 takes index 1, lane 1 index 3 and lane 2
        // index 1 + 2 = 3. pick wraps indexes past the end of its table.
        K = L == 0 ? P / Boundary : L == 1 ? P % Boundary : P / Boundary + L;
      }
      // Pointer lanes hold a buffer number here, which keeps host addresses out of the failure
      // message; runOne puts in the real address.
      In[L] = Lanes[L].K == JitLane::Pointer ? Ptr++ : pick(L, K, Random);
    }
    auto runOne = [&](const JitKernel &K,
                      std::vector<std::vector<uint8_t>> &Bufs,
                      std::string &State) {
      std::vector<uint64_t> Args = In;
      unsigned P = 0;
      for (unsigned L = 0; L < Lanes.size(); ++L)
        if (Lanes[L].K == JitLane::Pointer) {
          // Refilled before each run, so stores of an earlier trial cannot hide or cause a
          // difference.
          std::fill(Bufs[P].begin(), Bufs[P].end(), 0xA5);
          Args[L] = reinterpret_cast<uintptr_t>(Bufs[P++].data());
        }
      // State is reset before the run and read after it, so both kernels start alike and SB and SA
      // hold only their own effects.
      if (Options.ResetState)
        Options.ResetState();
      std::vector<uint64_t> Out = K.run(Args);
      if (Options.ReadState)
        State = Options.ReadState();
      return Out;
    };
    std::string SB, SA;
    std::vector<uint64_t> OB = runOne(KB, BufB, SB);
    std::vector<uint64_t> OA = runOne(KA, BufA, SA);
    ++Trials;
    // Stored bytes and state must match exactly; the floating tolerance covers returned lanes
    // only. The size check comes first because the loop indexes OA by OB's length.
    bool Same = OB.size() == OA.size() && BufB == BufA && SB == SA;
    for (unsigned I = 0; Same && I < OB.size(); ++I)
      Same = closeEnough(KB.outputs()[I], OB[I], OA[I]);
    if (!Same) {
      ADD_FAILURE() << Name << " on (" << describe(In) << "): before ("
                    << describe(OB) << ") " << SB << ", after ("
                    << describe(OA) << ") " << SA
                    << (BufB == BufA ? "" : ", stores differ");
      return Trials;
    }
  }
  return Trials;
}

} // namespace vglc_test
