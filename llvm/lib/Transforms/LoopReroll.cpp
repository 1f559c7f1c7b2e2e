//===- LoopReroll.cpp - Straight-line repetitions back into loops ---------===//
//
// A very long block that repeats one group of instructions, each group
// ending in a store, is rebuilt as a counted loop over one copy of the
// group. Integer constants that advance by a fixed step become arithmetic
// on the counter, values carried from one group to the next live in
// allocas, and with "reroll-aggregate" scalar allocas numbered along the
// groups become the elements of one array. The counter and the carried
// values are allocas; mem2reg, right after, makes them phis.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPULoopPasses.h"

#include "VGPUShaderKind.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>
#include <cstdint>

using namespace llvm;

static cl::opt<unsigned>
    RerollThreshold("reroll-threshold", cl::init(14000), cl::Hidden,
                    cl::desc("The cut-off point for automatic loop rerolling"));
static cl::opt<bool> RerollAggregate(
    "reroll-aggregate", cl::init(false), cl::Hidden,
    cl::desc("To vectorize scalarized allocas in order to reroll aggregately"));

namespace vgpu {

namespace {

constexpr unsigned MinPeriod = 20;
constexpr unsigned MaxStride = 19;
constexpr unsigned MinGroups = 4;

struct Candidate {
  unsigned Anchor, Period, Count;
};

enum class SlotKind : uint8_t { Unset, Constant, Invariant, Recurrence, Internal, Aggregate };

struct Slot {
  SlotKind Kind = SlotKind::Unset;
  bool Exact = false;         // a constant that must not vary
  int32_t Step = 0, Base = 0; // constants and aggregate numbers
  Value *Initial = nullptr;   // a recurrence's value in group 0
};

// Every instruction's place in the block, shared by all candidates. Most
// candidates fail before they ask, so the index is built on first use.
class BlockPositions {
public:
  explicit BlockPositions(ArrayRef<Instruction *> Insts) : Insts(Insts) {}
  // ~0u for an instruction of another block.
  unsigned find(const Instruction *I) {
    if (Map.empty()) {
      Map.reserve(Insts.size());
      for (unsigned P = 0; P < Insts.size(); ++P)
        Map[Insts[P]] = P;
    }
    auto It = Map.find(I);
    return It == Map.end() ? ~0u : It->second;
  }

private:
  ArrayRef<Instruction *> Insts;
  DenseMap<const Instruction *, unsigned> Map;
};

// One candidate's matching state; reset for the next candidate, so that its
// containers keep their storage.
class GroupMatcher {
public:
  GroupMatcher(ArrayRef<Instruction *> Insts, BlockPositions &Position)
      : Insts(Insts), Position(Position) {}

  void reset(const Candidate &Next) {
    C = Next;
    Slots.clear();
    Recurrences.clear();
    Numbers.clear();
    FirstAggregates.clear();
  }

  Instruction *at(unsigned G, unsigned J) const {
    return Insts[C.Anchor + 1 + G * C.Period + J];
  }
  unsigned groupOf(const Instruction *I) const {
    unsigned P = Position.find(I);
    if (P == ~0u || P <= C.Anchor)
      return ~0u;
    return (P - C.Anchor - 1) / C.Period;
  }
  // Matches group G against group 0. Group 1 adds the slots, one per
  // operand of group 0, as far as it matches: most candidates fail early.
  bool matchGroup(unsigned G);

  // Whether the values of group Last are used only inside it or are
  // recurrence results.
  bool lastGroupClosed(unsigned Last) const;

  ArrayRef<Instruction *> Insts;
  Candidate C{};
  BlockPositions &Position;
  // matchGroup's map from a group's instructions to group 0's.
  DenseMap<const Instruction *, const Instruction *> Counterpart;
  std::vector<Slot> Slots;
  // Group (current) instructions that carry a value to the next group, with
  // the slot that reads them.
  MapVector<Instruction *, unsigned> Recurrences;
  // Aggregate numbering: per alloca type, the number of each alloca.
  MapVector<Type *, DenseMap<AllocaInst *, unsigned>> Numbers;
  SmallVector<std::pair<unsigned, std::pair<AllocaInst *, AllocaInst *>>, 4>
      FirstAggregates;
};

bool sameSpecialData(const Instruction *A, const Instruction *B) {
  // An allocation in the loop body would allocate once per iteration.
  if (isa<AllocaInst>(A) || A->isEHPad())
    return false;
  if (A->getOpcode() != B->getOpcode() || A->getType() != B->getType() ||
      A->getNumOperands() != B->getNumOperands())
    return false;
  // Predicates, alignment, volatility, atomic orderings, GEP source types.
  if (!A->isSameOperationAs(B))
    return false;
  // Wrap and fast-math flags, exact.
  return A->getRawSubclassOptionalData() == B->getRawSubclassOptionalData();
}

// Operand positions that must stay constants: structure indices of an
// address computation and immediate arguments of a call.
bool mustStayConstant(const Instruction *I, unsigned Op) {
  if (const auto *GEP = dyn_cast<GetElementPtrInst>(I)) {
    if (Op < 2)
      return false;
    gep_type_iterator It = gep_type_begin(GEP);
    std::advance(It, Op - 1);
    return It.isStruct();
  }
  if (const auto *Call = dyn_cast<CallBase>(I))
    return Op < Call->arg_size() && Call->paramHasAttr(Op, Attribute::ImmArg);
  if (isa<SwitchInst>(I) || isa<ShuffleVectorInst>(I) ||
      isa<ExtractValueInst>(I) || isa<InsertValueInst>(I) || isa<AllocaInst>(I))
    return true;
  return false;
}

bool GroupMatcher::matchGroup(unsigned G) {
  Counterpart.clear();
  MapVector<Instruction *, unsigned> NewRecurrences;
  SmallVector<std::pair<unsigned, std::pair<AllocaInst *, AllocaInst *>>, 4> Pairs;
  SmallPtrSet<const Instruction *, 8> NotedRecurrences;
  unsigned T = 0;
  for (unsigned J = 0; J < C.Period; ++J) {
    Instruction *A = at(0, J), *B = at(G, J);
    if (!sameSpecialData(A, B))
      return false;
    Counterpart[B] = A;
    for (unsigned Op = 0; Op < A->getNumOperands(); ++Op, ++T) {
      Value *VA = A->getOperand(Op), *VB = B->getOperand(Op);
      if (T == Slots.size())
        Slots.emplace_back();
      Slot &S = Slots[T];
      if (VA->getType() != VB->getType())
        return false;
      auto *CA = dyn_cast<ConstantInt>(VA), *CB = dyn_cast<ConstantInt>(VB);
      if (CA && CB) {
        int32_t A32 = int32_t(CA->getValue().getZExtValue() & 0xFFFFFFFFu);
        int32_t B32 = int32_t(CB->getValue().getZExtValue() & 0xFFFFFFFFu);
        if (G == 1) {
          if (S.Kind != SlotKind::Unset)
            return false;
          S.Kind = SlotKind::Constant;
          S.Base = A32;
          S.Step = int32_t(uint32_t(B32) - uint32_t(A32));
          // The counter arithmetic is 32-bit: other widths, and positions
          // that need a constant, must not vary.
          unsigned W = CA->getBitWidth();
          S.Exact = (W != 1 && W != 8 && W != 16 && W != 32) || mustStayConstant(A, Op);
          if (S.Exact && CA != CB)
            return false;
        } else {
          // Narrow constants compare at their own width, as the loop
          // truncates the counter's value to it.
          unsigned W = CA->getBitWidth();
          uint32_t Mask = W >= 32 ? ~0u : (1u << W) - 1;
          uint32_t Want = uint32_t(S.Base) + uint32_t(G) * uint32_t(S.Step);
          if (S.Kind != SlotKind::Constant || (S.Exact && CA != CB) ||
              (uint32_t(B32) & Mask) != (Want & Mask))
            return false;
        }
        continue;
      }
      auto *IB = dyn_cast<Instruction>(VB);
      if (IB && Counterpart.count(IB)) {
        if (Counterpart[IB] != VA)
          return false;
        if (G == 1) {
          if (S.Kind != SlotKind::Unset)
            return false;
          S.Kind = SlotKind::Internal;
        } else if (S.Kind != SlotKind::Internal) {
          return false;
        }
        continue;
      }
      if (VA == VB) {
        if (G == 1) {
          if (S.Kind != SlotKind::Unset)
            return false;
          S.Kind = SlotKind::Invariant;
        } else if (S.Kind != SlotKind::Invariant) {
          return false;
        }
        continue;
      }
      if (IB && IB == at(G - 1, J)) {
        if (G == 1) {
          if (S.Kind != SlotKind::Unset)
            return false;
          S.Kind = SlotKind::Recurrence;
          S.Initial = VA;
        } else if (S.Kind != SlotKind::Recurrence) {
          return false;
        }
        NewRecurrences[B] = T;
        NotedRecurrences.insert(B);
        continue;
      }
      auto *AA = dyn_cast<AllocaInst>(VA), *AB = dyn_cast<AllocaInst>(VB);
      if (AA && AB && RerollAggregate && AA->getAllocatedType() == AB->getAllocatedType()) {
        if (G == 1) {
          if (S.Kind != SlotKind::Unset)
            return false;
          S.Kind = SlotKind::Aggregate;
          Pairs.push_back({T, {AA, AB}});
          continue;
        }
        if (S.Kind != SlotKind::Aggregate)
          return false;
        auto &Of = Numbers[AA->getAllocatedType()];
        auto ItA = Of.find(AA);
        if (ItA == Of.end())
          return false;
        auto ItB = Of.find(AB);
        unsigned NB = ItB == Of.end() ? unsigned(Of.size()) : ItB->second;
        if (int64_t(NB) != int64_t(ItA->second) + int64_t(G) * S.Step)
          return false;
        if (ItB == Of.end())
          Of[AB] = NB;
        continue;
      }
      return false;
    }
    // The previous group's value at this place feeds only its own group and
    // this group's recurrences.
    unsigned Prev = G - 1;
    for (User *U : at(Prev, J)->users()) {
      auto *UI = dyn_cast<Instruction>(U);
      if (!UI || (groupOf(UI) != Prev && !NotedRecurrences.count(UI)) ||
          UI->getParent() != A->getParent())
        return false;
    }
  }
  if (G == 1 && !Pairs.empty()) {
    // Group 0's allocas are numbered first, then group 1's.
    for (int Pass = 0; Pass < 2; ++Pass)
      for (auto &P : Pairs) {
        AllocaInst *AI = Pass == 0 ? P.second.first : P.second.second;
        auto &Of = Numbers[AI->getAllocatedType()];
        if (!Of.count(AI)) {
          unsigned N = unsigned(Of.size());
          Of[AI] = N;
        }
      }
    for (auto &P : Pairs) {
      auto &Of = Numbers[P.second.first->getAllocatedType()];
      Slots[P.first].Base = int32_t(Of[P.second.first]);
      Slots[P.first].Step = int32_t(Of[P.second.second]) - int32_t(Of[P.second.first]);
    }
  }
  Recurrences = std::move(NewRecurrences);
  return true;
}

bool GroupMatcher::lastGroupClosed(unsigned Last) const {
  for (unsigned J = 0; J < C.Period; ++J) {
    Instruction *I = at(Last, J);
    if (Recurrences.count(I))
      continue;
    for (User *U : I->users()) {
      auto *UI = dyn_cast<Instruction>(U);
      if (!UI || UI->getParent() != I->getParent() || groupOf(UI) != Last)
        return false;
    }
  }
  return true;
}

std::vector<Candidate> findCandidates(ArrayRef<unsigned> S, unsigned T) {
  std::vector<Candidate> Out;
  unsigned N = unsigned(S.size());
  if (N < 4)
    return Out;
  // Run[J]: how many steps of D from J on span the same distance as the
  // step from J, counted from the end once per stride.
  std::vector<unsigned> Run(N, 0);
  for (unsigned D = 1; D <= std::min(N / 4, MaxStride); ++D) {
    for (unsigned J = N - D; J-- > 0;)
      Run[J] = 1 + (J + 2 * D < N &&
                            S[J + 2 * D] - S[J + D] == S[J + D] - S[J]
                        ? Run[J + D]
                        : 0);
    for (unsigned I = 0; I + D < N; ++I) {
      if (S[N - 1] - S[I] < T)
        break;
      unsigned P = S[I + D] - S[I];
      if (P < MinPeriod)
        continue;
      // The last store of the run of equal steps, with two steps at least.
      unsigned K = Run[I] >= 2 ? I + Run[I] * D : I;
      if (K == I || S[K] - S[I] < T)
        continue;
      Out.push_back({S[I], P, (S[K] - S[I]) / P});
    }
  }
  // Most groups first; equal counts by anchor, then period.
  std::sort(Out.begin(), Out.end(), [](const Candidate &A, const Candidate &B) {
    if (A.Count != B.Count)
      return A.Count > B.Count;
    return A.Anchor != B.Anchor ? A.Anchor < B.Anchor : A.Period < B.Period;
  });
  return Out;
}

void rebuild(BasicBlock &BB, GroupMatcher &M, unsigned N) {
  Function &F = *BB.getParent();
  LLVMContext &Ctx = F.getContext();
  const DataLayout &DL = F.getParent()->getDataLayout();
  Type *I32 = Type::getInt32Ty(Ctx);
  BasicBlock &Entry = F.getEntryBlock();
  IRBuilder<> AtEntry(&Entry, Entry.getFirstInsertionPt());
  const Candidate &C = M.C;

  // Arrays for the numbered allocas, one per type.
  DenseMap<Type *, AllocaInst *> Arrays;
  for (auto &[Ty, Of] : M.Numbers)
    Arrays[Ty] = AtEntry.CreateAlloca(ArrayType::get(Ty, Of.size()),
                                      DL.getAllocaAddrSpace(), nullptr, "AllocaArray");

  BasicBlock *Next = BB.getNextNode();
  auto NewBlock = [&]() { return BasicBlock::Create(Ctx, "", &F, Next); };
  BasicBlock *Pre = NewBlock(), *Header = NewBlock(), *Body = NewBlock(),
             *Latch = NewBlock(), *Exit = NewBlock();

  AllocaInst *Ind = AtEntry.CreateAlloca(I32, DL.getAllocaAddrSpace(), nullptr, "indVar");
  IRBuilder<> B(Pre);
  DenseMap<unsigned, AllocaInst *> RecSlots;
  for (unsigned T = 0; T < M.Slots.size(); ++T) {
    const Slot &S = M.Slots[T];
    if (S.Kind != SlotKind::Recurrence)
      continue;
    AllocaInst *A = AtEntry.CreateAlloca(S.Initial->getType(), DL.getAllocaAddrSpace());
    RecSlots[T] = A;
    B.CreateStore(S.Initial, A);
  }
  B.CreateStore(ConstantInt::get(I32, 0), Ind);
  B.CreateBr(Header);

  B.SetInsertPoint(Header);
  Value *Cmp = B.CreateICmpSLT(B.CreateLoad(I32, Ind), ConstantInt::get(I32, N));
  B.CreateCondBr(Cmp, Body, Exit);

  // Exit: the carried results, then everything after the pattern.
  B.SetInsertPoint(Exit);
  for (auto &[I, T] : M.Recurrences)
    I->replaceAllUsesWith(B.CreateLoad(I->getType(), RecSlots[T]));
  unsigned End = C.Anchor + N * C.Period;
  for (unsigned P = End + 1; P < M.Insts.size(); ++P) {
    Instruction *I = M.Insts[P];
    I->removeFromParent();
    I->insertInto(Exit, Exit->end());
  }
  if (Instruction *Term = Exit->getTerminator())
    for (BasicBlock *Succ : successors(Term))
      Succ->replacePhiUsesWith(&BB, Exit);

  // Body: the counter's values, then group 0 rewritten.
  B.SetInsertPoint(Body);
  Value *Iv = B.CreateLoad(I32, Ind);
  std::vector<Value *> SlotValues(M.Slots.size(), nullptr);
  for (unsigned T = 0; T < M.Slots.size(); ++T) {
    const Slot &S = M.Slots[T];
    if ((S.Kind == SlotKind::Constant && S.Step != 0) || S.Kind == SlotKind::Aggregate)
      SlotValues[T] = B.CreateAdd(B.CreateMul(ConstantInt::get(I32, uint32_t(S.Step)), Iv),
                                  ConstantInt::get(I32, uint32_t(S.Base)));
  }
  unsigned T = 0;
  for (unsigned J = 0; J < C.Period; ++J) {
    Instruction *I = M.at(0, J);
    Instruction *Copy = I->clone();
    SmallVector<AllocaInst *, 2> StoreTo;
    for (unsigned Op = 0; Op < I->getNumOperands(); ++Op, ++T) {
      const Slot &S = M.Slots[T];
      Value *V = I->getOperand(Op);
      switch (S.Kind) {
      case SlotKind::Constant:
        if (S.Step != 0) {
          Value *X = SlotValues[T];
          if (V->getType() != I32)
            X = B.CreateTrunc(X, V->getType());
          Copy->setOperand(Op, X);
        }
        break;
      case SlotKind::Aggregate: {
        auto *AI = cast<AllocaInst>(V);
        AllocaInst *Arr = Arrays[AI->getAllocatedType()];
        Copy->setOperand(Op, B.CreateInBoundsGEP(Arr->getAllocatedType(), Arr,
                                                 {ConstantInt::get(I32, 0), SlotValues[T]}));
        break;
      }
      case SlotKind::Recurrence:
        Copy->setOperand(Op, B.CreateLoad(V->getType(), RecSlots[T]));
        StoreTo.push_back(RecSlots[T]);
        break;
      default:
        break;
      }
    }
    B.Insert(Copy);
    Copy->takeName(I);
    I->replaceAllUsesWith(Copy);
    for (AllocaInst *A : StoreTo)
      B.CreateStore(Copy, A);
  }
  B.CreateBr(Latch);

  B.SetInsertPoint(Latch);
  B.CreateStore(B.CreateAdd(B.CreateLoad(I32, Ind), ConstantInt::get(I32, 1)), Ind);
  B.CreateBr(Header);

  // Groups 0 to N-1 go, last first.
  for (unsigned P = End; P > C.Anchor; --P) {
    Instruction *I = M.Insts[P];
    I->dropAllReferences();
  }
  for (unsigned P = End; P > C.Anchor; --P) {
    Instruction *I = M.Insts[P];
    if (!I->use_empty())
      I->replaceAllUsesWith(PoisonValue::get(I->getType()));
    I->eraseFromParent();
  }
  BranchInst::Create(Pre, &BB);

  for (auto &[Ty, Of] : M.Numbers) {
    AllocaInst *Arr = Arrays[Ty];
    for (auto &[AI, Num] : Of) {
      IRBuilder<> At(AI);
      Value *E = At.CreateInBoundsGEP(Arr->getAllocatedType(), Arr,
                                      {ConstantInt::get(I32, 0), ConstantInt::get(I32, Num)});
      AI->replaceAllUsesWith(E);
      AI->eraseFromParent();
    }
  }
}

} // namespace

namespace {

// Asks for the memory of a candidate's first instruction in groups 0 and 1
// with their operand lists (Level 0), or of the values those operands name
// (Level 1, once the instructions are in): nearly every candidate is
// refused on them, and in a long block they lie far apart in memory. The
// prefetches are hints; level 1 reads only the operand lists of live
// instructions.
void prefetchCandidate(ArrayRef<Instruction *> Insts, const Candidate &C,
                       int Level) {
  for (size_t P : {size_t(C.Anchor) + 1, size_t(C.Anchor) + 1 + C.Period}) {
    if (P >= Insts.size())
      continue;
    const Instruction *I = Insts[P];
    if (Level == 0) {
      __builtin_prefetch(I);
      __builtin_prefetch(
          reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(I) - 64));
      continue;
    }
    for (const Use &U : I->operands())
      __builtin_prefetch(U.get());
  }
}

// Insts and Stores hold the block's instructions and its stores' places.
bool rerollCollected(BasicBlock &BB, unsigned Threshold,
                     ArrayRef<Instruction *> Insts, ArrayRef<unsigned> Stores) {
  // The block is unchanged until a candidate is rebuilt, so one index of
  // it serves every candidate.
  BlockPositions Position(Insts);
  GroupMatcher M(Insts, Position);
  std::vector<Candidate> Candidates = findCandidates(Stores, Threshold);
  constexpr size_t Ahead = 16;
  for (size_t K = 0; K < std::min(Candidates.size(), Ahead); ++K)
    prefetchCandidate(Insts, Candidates[K], 0);
  for (size_t K = 0; K < Candidates.size(); ++K) {
    if (K + Ahead < Candidates.size())
      prefetchCandidate(Insts, Candidates[K + Ahead], 0);
    if (K + Ahead / 2 < Candidates.size())
      prefetchCandidate(Insts, Candidates[K + Ahead / 2], 1);
    const Candidate &C = Candidates[K];
    if (C.Count < MinGroups)
      continue;
    M.reset(C);
    unsigned N = 1;
    for (; N < C.Count; ++N) {
      auto Numbers = M.Numbers;
      if (!M.matchGroup(N)) {
        M.Numbers = std::move(Numbers);
        break;
      }
    }
    if (N < MinGroups || uint64_t(N) * C.Period < Threshold)
      continue;
    // The loop gives no value for the last group's results other than the
    // carried ones.
    if (!M.lastGroupClosed(N - 1))
      continue;
    rebuild(BB, M, N);
    return true;
  }
  return false;
}

// One walk of the block gives its length and its instructions.
void collect(BasicBlock &BB, std::vector<Instruction *> &Insts,
             std::vector<unsigned> &Stores) {
  Insts.clear();
  Stores.clear();
  for (Instruction &I : BB) {
    if (isa<StoreInst>(I))
      Stores.push_back(unsigned(Insts.size()));
    Insts.push_back(&I);
  }
}

// Whether BB holds at least T instructions, counted no further than T.
bool hasAtLeast(const BasicBlock &BB, unsigned T) {
  unsigned N = 0;
  for (auto It = BB.begin(), E = BB.end(); N < T && It != E; ++It)
    ++N;
  return N >= T;
}

} // namespace

bool rerollBlock(BasicBlock &BB, unsigned Threshold) {
  std::vector<Instruction *> Insts;
  std::vector<unsigned> Stores;
  collect(BB, Insts, Stores);
  return rerollCollected(BB, Threshold, Insts, Stores);
}

bool rerollLoops(Function &F) {
  unsigned Kind = VGPU::getShaderKind(*F.getParent());
  unsigned T = Kind >= 8 && Kind <= 13 ? 1000 : unsigned(RerollThreshold);
  bool Changed = false;
  std::vector<Instruction *> Insts;
  std::vector<unsigned> Stores;
  // Blocks made by a reroll are visited in their turn; a block is listed
  // only when it is long enough (most are far shorter).
  for (BasicBlock *BB = &F.front(); BB; BB = BB->getNextNode()) {
    if (!hasAtLeast(*BB, T))
      continue;
    collect(*BB, Insts, Stores);
    Changed |= rerollCollected(*BB, T, Insts, Stores);
  }
  return Changed;
}

PreservedAnalyses LoopRerollPass::run(Function &F, FunctionAnalysisManager &) {
  return rerollLoops(F) ? PreservedAnalyses::none() : PreservedAnalyses::all();
}

} // namespace vgpu
