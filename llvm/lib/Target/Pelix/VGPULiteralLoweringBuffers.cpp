//===- VGPULiteralLoweringBuffers.cpp - Constant buffers and the preamble -===//
//
// The parts of literal lowering that move constant-buffer data into the
// constant file: range matching for the binning shader ("vgpu.cb.scs"),
// preamble promotion of uniform loads, and the collection, selection,
// emission and rewriting of the promoted constant-buffer ranges.
//
//===----------------------------------------------------------------------===//

#include "VGPULiteralLowering.h"

#include "VGPUPreambleTransform.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// At the default of 0 both comparisons with this count in emitCBRecords are false, so no load is
// held back for it.
static cl::opt<unsigned> PromoteAllLDCUBut(
    "PromoteAllLDCUBut",
    cl::desc("Keep this many uniform constant loads as uniform loads"),
    cl::init(0), cl::Hidden);

namespace {

bool isConstantLoad(unsigned ID) {
  return ID == VI::vgpu_fldc || ID == VI::vgpu_ildc ||
         ID == VI::vgpu_sized_fldc || ID == VI::vgpu_sized_ildc ||
         ID == VI::vgpu_sized_dyn_fldc || ID == VI::vgpu_sized_dyn_ildc;
}

CallInst *asConstantLoad(Instruction &I) {
  auto *CI = dyn_cast<CallInst>(&I);
  return CI && isConstantLoad(vgpu::getCalleeIntrinsicID(CI)) ? CI : nullptr;
}

// Null stands both for an operand the call does not have and for one that is no constant, so
// callers may probe the operands of a shorter load form without checking the count first.
const ConstantInt *constArg(const CallInst *CI, unsigned K) {
  return K < CI->arg_size() ? dyn_cast<ConstantInt>(CI->getArgOperand(K))
                            : nullptr;
}

MDNode *intsNode(LLVMContext &Ctx, ArrayRef<Metadata *> Ops) {
  return MDNode::get(Ctx, Ops);
}

// The value is taken as signed, so markers such as -1 and negative offsets can be passed as they
// are.
Metadata *i32MD(LLVMContext &Ctx, int64_t V) {
  return ConstantAsMetadata::get(
      ConstantInt::get(Type::getInt32Ty(Ctx), uint64_t(V), true));
}

// The sum is formed in 64 bits and clamped, so a very hot range stays at the top instead of
// wrapping to a small weight: 0xfffffff0 plus 0x20 gives 0xffffffff.
uint32_t satAdd(uint32_t A, uint64_t B) {
  uint64_t S = uint64_t(A) + B;
  return S > 0xffffffffu ? 0xffffffffu : uint32_t(S);
}

unsigned vectorWidth(const Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

// Value is written only when the result is true. A node without operands, or one whose first
// operand is no integer constant, counts as unmarked.
bool isUniformMarked(const Instruction *I, unsigned &Value) {
  MDNode *N = I->getMetadata("uniform");
  if (!N || !N->getNumOperands())
    return false;
  auto *C = mdconst::dyn_extract<ConstantInt>(N->getOperand(0));
  if (!C)
    return false;
  Value = unsigned(C->getZExtValue());
  return true;
}

// True when every path from the function's entry to its exit runs through BB. The entry block
// itself qualifies.
bool postDominatesEntry(PostDominatorTree &PDT, const BasicBlock *BB) {
  return PDT.dominates(BB, &BB->getParent()->getEntryBlock());
}

// The blocks holding a direct call of a function of Mod whose identifier
// Wanted takes: a walk that looks only at such calls reads no other block.
template <typename PredT>
SmallPtrSet<const BasicBlock *, 16> blocksCalling(Module &Mod, PredT Wanted) {
  // The set holds plain block pointers, so it is good only while the caller deletes no block. A
  // function that is merely passed as an argument does not count, hence the test of the called
  // operand.
  SmallPtrSet<const BasicBlock *, 16> Blocks;
  for (Function &G : Mod) {
    if (G.use_empty() || !Wanted(vgpu::getIntrinsicID(G)))
      continue;
    for (User *U : G.users())
      if (auto *CI = dyn_cast<CallInst>(U); CI && CI->getCalledOperand() == &G)
        Blocks.insert(CI->getParent());
  }
  return Blocks;
}

} // namespace

static void forwardPreambleStores(Module &Mod);

// Tags each constant load that falls inside a listed range with its offset relative to that range.
// The loads themselves are not changed, and the result tells whether any tag was set. The list's
// last operand is not read as a range, so a list of fewer than two operands holds none.
bool VGPULiteralLoweringPass::matchCBRanges(Function &F) {
  NamedMDNode *SCS = M->getNamedMetadata("vgpu.cb.scs");
  if (!SCS || SCS->getNumOperands() < 2)
    return false;
  LLVMContext &Ctx = M->getContext();
  bool Any = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      CallInst *CI = asConstantLoad(I);
      if (!CI)
        continue;
      const ConstantInt *B = constArg(CI, 2), *Size = constArg(CI, 5);
      if (!B || !Size)
        continue;
      const ConstantInt *OffC = constArg(CI, 1);
      int64_t Off = OffC ? OffC->getSExtValue() : 0;
      // A load with a constant offset covers one unit at that offset. A dynamic one is taken to
      // start at 0 and to cover its size operand divided by Chunk.
      int64_t N = OffC ? 1 : Size->getSExtValue() / int64_t(Chunk);
      for (unsigned J = 0; J + 1 < SCS->getNumOperands(); ++J) {
        MDNode *R = SCS->getOperand(J);
        int64_t V[4] = {0, 0, 0, 0};
        for (unsigned K = 0; K != 4 && K < R->getNumOperands(); ++K)
          if (auto *C = mdconst::dyn_extract<ConstantInt>(R->getOperand(K)))
            V[K] = C->getSExtValue();
        // The entry must name the same buffer and hold the whole access. With a start of 8 and a
        // length of 4, offset 11 fits because 11 + 1 is 12, while offset 12 does not. The first
        // entry that fits wins.
        if (V[1] != B->getSExtValue() || Off < V[2] || V[2] + V[3] < Off + N)
          continue;
        CI->setMetadata("promote.ldc.scs",
                        intsNode(Ctx, {i32MD(Ctx, Off - V[2]), i32MD(Ctx, V[0]),
                                       i32MD(Ctx, V[3])}));
        Any = true;
        break;
      }
    }
  return Any;
}

// Works in two steps: it gathers candidate loads from all functions without touching the IR, then
// hoists them and gives each used result of their users a constant register that the preamble
// fills. It has to run before collectCBLoads, which skips the loads left in PreambleCandidates.
// The list is cleared before the early return, so no handles of an earlier module survive.
void VGPULiteralLoweringPass::promotePreambleConstants(Module &Mod) {
  PreambleCandidates.clear();
  VGPUConstFileState &S = tm().getConstFileState();
  if (!MidSet || !S.Preamble)
    return;
  std::vector<CallInst *> Candidates;
  for (Function &F : Mod) {
    if (F.isDeclaration())
      continue;
    PostDominatorTree PDT(F);
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        CallInst *CI = asConstantLoad(I);
        if (!CI)
          continue;
        auto *A = CI->arg_size() > 7
                      ? dyn_cast<Instruction>(CI->getArgOperand(7))
                      : nullptr;
        bool Always = postDominatesEntry(PDT, &BB);
        unsigned U = 0;
        // The handle is itself computed, so the loads it depends on matter rather than this one.
        // Such a handle is followed only when the load runs on every path, the handle is marked
        // uniform with 0 or 3 and the offset is constant.
        if (Always && A && isUniformMarked(A, U) && (U == 0 || U == 3) &&
            constArg(CI, 1)) {
          SmallVector<Instruction *, 8> Work{A};
          SmallPtrSet<Instruction *, 16> Seen{A};
          std::vector<CallInst *> Noted;
          CallInst *Only = nullptr;
          // Walks backwards over the operands that lead to the handle. A PHI ends the walk with
          // the load itself as the sole candidate, and a feeding load that does not run on every
          // path ends it with that feeding load. If neither turns up, all the feeding loads seen
          // become candidates.
          while (!Work.empty() && !Only) {
            Instruction *X = Work.pop_back_val();
            if (isa<PHINode>(X)) {
              Only = CI;
              break;
            }
            if (CallInst *L = asConstantLoad(*X)) {
              if (!S.AllLoads && !postDominatesEntry(PDT, L->getParent())) {
                Only = L;
                break;
              }
              Noted.push_back(L);
            }
            // Seen keeps shared operands from being visited twice and lets the walk end when
            // instructions form a cycle.
            for (Value *Op : X->operands())
              if (auto *OI = dyn_cast<Instruction>(Op))
                if (Seen.insert(OI).second)
                  Work.push_back(OI);
          }
          if (Only)
            Candidates.push_back(Only);
          else
            Candidates.insert(Candidates.end(), Noted.begin(), Noted.end());
        } else if (Always && !A) {
        } else if (!Always && !A && S.AllLoads) {
        } else {
          Candidates.push_back(CI);
        }
      }
  }
  // Ordered and without repeats.
  std::sort(Candidates.begin(), Candidates.end());
  // Several handles can depend on the same load, which would then be listed more than once.
  Candidates.erase(std::unique(Candidates.begin(), Candidates.end()),
                   Candidates.end());
  VGPU::VGPUPreambleTransformPass Mover(nullptr, false, false);
  LLVMContext &Ctx = Mod.getContext();
  for (CallInst *L : Candidates)
    PreambleCandidates.emplace_back(L);
  for (WeakVH &H : PreambleCandidates) {
    auto *L = dyn_cast_or_null<CallInst>(H);
    if (!L)
      continue;
    VGPU_ASSERT(L->arg_size() > 7,
                "VGPULiteralLowering: a preamble candidate without offset or "
                "handle");
    // Operand 1 is the offset and operand 7 the handle. With both constant, neither has to be
    // computed before the load can run in the preamble.
    if (!constArg(L, 1) || !constArg(L, 7))
      continue;
    Instruction *P = Mover.hoistIntoPreamble(L, true, false, true);
    if (!P)
      continue;
    L->replaceAllUsesWith(P);
    L->eraseFromParent();
    // The set now names the moved load, which collection leaves alone.
    H = P;
    Changed = true;
    // What is kept in a register is the result of each instruction that uses the load, not the
    // loaded value. Users whose own result is unused, such as stores, have nothing to keep.
    for (User *Us : make_early_inc_range(P->users())) {
      auto *UI = dyn_cast<Instruction>(Us);
      if (!UI || UI->use_empty())
        continue;
      auto *G = new GlobalVariable(
          Mod, UI->getType(), false, GlobalValue::InternalLinkage,
          Constant::getNullValue(UI->getType()),
          "preamble_" + UI->getName() + Twine(Used), nullptr,
          GlobalValue::NotThreadLocal, 2);
      // Each result takes one component at the present end of the store, and that count also goes
      // into the global's name.
      uint32_t Offset = uint32_t(Used);
      ++Used;
      vgpu::VGPUSymbolInfo R;
      R.value = G;
      R.kind = 29;
      R.field2 = 1;
      // The low 20 bits carry the offset and bit 52 is set beside them. emitCBRecords packs its
      // symbols the same way.
      R.layout = (Offset & 0xfffff) | uint64_t(1) << 52;
      R.field4 = UI->getType()->isIntOrIntVectorTy() ? 4 : 8;
      Mod.getOrInsertNamedMetadata("vgpu.preamble.const")
          ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(Ctx, R));
      // This store is only the pattern for the one in the preamble. It sits directly after the
      // value it stores, is handed to the mover and is erased once the other uses have been
      // redirected.
      auto *St = new StoreInst(UI, G, UI->getNextNode());
      St->setMetadata("uniform", MDNode::get(Ctx, {i32MD(Ctx, 3)}));
      Mover.hoistIntoPreamble(St, true, false, false);
      addConstSymbol(G, false, 29, nullptr, Offset, true);
      // Read where the main body starts, after the preamble has stored it.
      CallInst *End = Mover.getOrCreatePreambleMarkers(*UI->getFunction()).second;
      // The end marker's block leads to the main body through its first successor.
      BasicBlock *Main = End->getParent()->getTerminator()->getSuccessor(0);
      CallInst *Read =
          createConstRegRead(G, nullptr, 1, &*Main->getFirstInsertionPt());
      // The temporary store is left out so that it keeps the computed value as its operand and
      // does not end up storing what was just read from the same global.
      UI->replaceUsesWithIf(Read, [&](Use &Use) { return Use.getUser() != St; });
      St->eraseFromParent();
    }
  }
  // Whatever is placed next starts on a Chunk boundary: with a Chunk of 16, a count of 18 becomes
  // 32 and a count of 32 stays.
  Used = (Used + int32_t(Chunk) - 1) / int32_t(Chunk) * int32_t(Chunk);
}

// Records that a load stays in memory. Buffer is -1 when the load's buffer is no constant. The
// device flag and the named node are then still set, but no bit of the mask can be cleared.
void VGPULiteralLoweringPass::markNotPromoted(Module &Mod, int32_t Buffer) {
  if (Device)
    Device->NotPromoted = true;
  // Creating the node is enough. No operand is added, so its presence is the whole message.
  Mod.getOrInsertNamedMetadata("vgpu.constant_store.ldc.used");
  if (Buffer >= 0 && Buffer < 20)
    PromotedMask &= ~(1u << Buffer);
}

// Defined here because the header only forward-declares the analysis types, and the unique_ptr
// members need them complete to be destroyed.
VGPULiteralLoweringPass::LoopAnalyses::~LoopAnalyses() = default;

// Keeps the analyses of one function at a time. Collection goes function by function, so they are
// built once for all loads of a function, and asking for another function drops them. A returned
// reference is therefore good only until the next call with a different function.
VGPULiteralLoweringPass::LoopAnalyses &
VGPULiteralLoweringPass::loopAnalyses(Function &F) {
  if (Loops && Loops->F == &F)
    return *Loops;
  Loops = std::make_unique<LoopAnalyses>();
  Loops->F = &F;
  // The order of construction matters: loop info is built from the dominator tree, and scalar
  // evolution holds references to the four analyses made before it. Members are destroyed in
  // reverse order of declaration, so scalar evolution goes first.
  Loops->TLII = std::make_unique<TargetLibraryInfoImpl>(
      Triple(F.getParent()->getTargetTriple()));
  Loops->TLI = std::make_unique<TargetLibraryInfo>(*Loops->TLII);
  Loops->AC = std::make_unique<AssumptionCache>(F);
  Loops->DT = std::make_unique<DominatorTree>(F);
  Loops->LI = std::make_unique<LoopInfo>(*Loops->DT);
  Loops->SE = std::make_unique<ScalarEvolution>(F, *Loops->TLI, *Loops->AC,
                                                *Loops->DT, *Loops->LI);
  // Scalar evolution works out a counter carried through nested or
  // successive loops by recursion through each of them: past these bounds
  // (those of the loop passes) a trip count query could overflow a driver
  // worker's stack, so the loads weigh 4 per level instead.
  constexpr unsigned MaxCountedDepth = 64, MaxCountedLoops = 128;
  unsigned Count = 0;
  Loops->CountTrips = true;
  for (const Loop *L : Loops->LI->getLoopsInPreorder())
    if (++Count > MaxCountedLoops || L->getLoopDepth() > MaxCountedDepth) {
      Loops->CountTrips = false;
      break;
    }
  return *Loops;
}

// Fills Usage from the loads that remain after preamble promotion. Loads are only recorded here.
// selectCBRecords then decides which ranges fit, and emitCBRecords places them.
void VGPULiteralLoweringPass::collectCBLoads(Module &Mod) {
  bool Eligible = Mod.getNamedMetadata("vgpu_no_base_pointers") ||
                  (Mod.getNamedGlobal("cb_addresses") && !Mod.global_empty());
  if (!Eligible)
    return;
  bool PreambleFlag = tm().getConstFileState().Preamble;
  SmallPtrSet<Value *, 16> Moved;
  // A handle whose load has been erased reads as null and is passed over.
  for (WeakVH &H : PreambleCandidates)
    if (H)
      Moved.insert(H);
  SmallPtrSet<const BasicBlock *, 16> Holding = blocksCalling(Mod, isConstantLoad);
  for (Function &F : Mod) {
    if (F.isDeclaration() || Holding.empty())
      continue;
    for (BasicBlock &BB : F) {
      if (!Holding.count(&BB))
        continue;
      bool InPreamble = false;
      for (Instruction &I : BB) {
        unsigned ID = calleeIntrinsicID(I);
        if (PreambleFlag && ID == VI::vgpu_preamble_begin)
          InPreamble = true;
        if (PreambleFlag && ID == VI::vgpu_preamble_end)
          InPreamble = false;
        CallInst *CI = asConstantLoad(I);
        if (CI && !Moved.count(CI))
          addCBLoad(Mod, CI, InPreamble);
      }
    }
  }
  // The analyses describe the IR as it is now. The later steps add, move and erase instructions,
  // so they must not outlive the collection.
  Loops.reset();
}

// Sorts one load into the record of its buffer and range, or marks its buffer as not promoted.
// Every return before the lookup in Usage leaves the load out of the records, so it gets no
// promotion mark later.
void VGPULiteralLoweringPass::addCBLoad(Module &Mod, CallInst *CI,
                                        bool InPreamble) {
  VGPUConstFileState &S = tm().getConstFileState();
  const ConstantInt *BC = constArg(CI, 2);
  if (!BC) {
    markNotPromoted(Mod, -1);
    return;
  }
  int32_t B = int32_t(BC->getSExtValue());
  bool Bindless = Mod.getNamedMetadata("vgpu.bindless.cb");
  if ((PromotionDisabled && B != 19) ||
      (!S.Preamble && Bindless && B != 14 && B != 19)) {
    markNotPromoted(Mod, B);
    return;
  }
  // The buffer number starts at bit 5, leaving the low bits for the bindless form of the key
  // below.
  uint32_t Key = uint32_t(B) << 5;
  int32_t Slot = -1, HandleId = 0;
  int64_t Handle = -1;
  bool DynHandle = false;
  if (Bindless && CI->arg_size() >= 8) {
    const ConstantInt *SC = constArg(CI, 6);
    Slot = SC ? int32_t(SC->getSExtValue()) : -1;
    Value *HV = CI->getArgOperand(7);
    if (auto *HC = dyn_cast<ConstantInt>(HV)) {
      Handle = HC->getSExtValue();
    } else if (isa<Instruction>(HV) && MidSet && !InPreamble) {
      DynHandle = true;
      // Numbers start at 1, so the 0 of a fresh map entry means that no number has been given yet.
      // Loads sharing one handle value get the same number and can share a record.
      int32_t &Id = HandleIds[HV];
      if (!Id)
        Id = NextHandleId++;
      HandleId = Id;
      Handle = HandleId;
    } else {
      markNotPromoted(Mod, B);
      return;
    }
    if (Slot != -1) {
      VGPU_ASSERT(B == 0, "VGPULiteralLowering: a bindless slot outside buffer 0");
      VGPU_ASSERT(Slot < 6, "VGPULiteralLowering: a bindless slot of 6 or more");
      if (!DynHandle && Handle >= (int64_t(1) << 28)) {
        markNotPromoted(Mod, B);
        return;
      }
      // Bit 0 tells this form from a plain buffer key, bits 1 to 3 hold the slot, bit 4 the
      // dynamic flag and the handle follows from bit 5. The buffer is 0 here, so it adds no bits.
      // Slot 2 with constant handle 3 gives 1 + 4 + 96 = 101, whereas plain buffer 3 has the key
      // 96. Bit 4 keeps handle number 3 apart from the literal handle 3.
      Key |= 1u | (uint32_t(Slot) & 7) << 1 | (DynHandle ? 1u << 4 : 0);
      if (Handle != -1)
        Key |= uint32_t(Handle) << 5;
    }
  }
  const ConstantInt *OffC = constArg(CI, 1);
  int32_t Range, Extent, MaxVec4;
  if (OffC) {
    // The offset counts components and the range is the index of its vec4. With a Vec4Unit of 4,
    // offset 10 belongs to range 2.
    Range = int32_t(OffC->getSExtValue()) / int32_t(Vec4Unit);
    Extent = int32_t(Chunk);
    MaxVec4 = Range;
  } else {
    if (!DynamicCaching) {
      markNotPromoted(Mod, B);
      return;
    }
    const ConstantInt *SizeC = constArg(CI, 5);
    VGPU_ASSERT(SizeC, "VGPULiteralLowering: a dynamic constant load of no "
                       "constant size");
    // The operand is in bytes, the record in components. For 96 bytes, a Chunk of 16 and a
    // Vec4Unit of 4, Size is 24, Extent is rounded up to 32 and MaxVec4 is 5.
    int32_t Size = int32_t(SizeC->getSExtValue()) / 4;
    if (B == 15 && MidSet)
      if (GlobalVariable *G = Mod.getNamedGlobal("__vorx_DX11ICBInfo"))
        if (auto *AT = dyn_cast<ArrayType>(G->getValueType()))
          Size = int32_t(AT->getNumElements());
    Range = 0;
    Extent = (Size + int32_t(Chunk) - 1) / int32_t(Chunk) * int32_t(Chunk);
    MaxVec4 = Size / int32_t(Vec4Unit) - 1;
    // A dynamic index needs the whole buffer in the store, so in a shader a buffer as large as the
    // limit is turned down at once instead of competing with the other ranges.
    if (Shader && Extent >= Limit) {
      markNotPromoted(Mod, B);
      return;
    }
  }
  CBEntry &E = Usage[Key];
  if (!OffC && !E.Dynamic) {
    // The whole buffer: the ranges so far fold into one record.
    VGPUCBUsageRecord Whole;
    for (auto &[Idx, R] : E.Ranges) {
      Whole.Weight = satAdd(Whole.Weight, R.Weight);
      Whole.Loads.insert(Whole.Loads.end(), R.Loads.begin(), R.Loads.end());
    }
    // Only weights and loads are carried over. The fold's size and highest index come from the
    // present load further down.
    E.Ranges.clear();
    E.Ranges[0] = Whole;
    E.Dynamic = true;
  }
  // Once a buffer is held whole, later loads with constant offsets join its single record as well.
  if (E.Dynamic)
    Range = 0;
  VGPUCBUsageRecord &R = E.Ranges[Range];
  // A dynamic load may enlarge the record to its extent. A load with a constant offset only sets
  // the size of a record that has none yet.
  R.Size = std::max(R.Size, E.Dynamic && !OffC ? Extent : R.Size ? R.Size : Extent);
  R.MaxVec4 = std::max(R.MaxVec4, MaxVec4);
  // The weight grows with the uses of the result and its number of components. A vec4 load with 3
  // uses counts 12, and an unused load adds nothing. At loop depth 2 with an unknown trip count,
  // the factor is 16 and the 12 becomes 192.
  uint64_t Add = uint64_t(CI->getNumUses()) * vectorWidth(CI->getType());
  if (Creator) {
    LoopAnalyses &A = loopAnalyses(*CI->getFunction());
    if (Loop *L = A.LI->getLoopFor(CI->getParent())) {
      // The innermost loop's trip count when known, else 4 per level.
      uint64_t Factor = A.CountTrips ? A.SE->getSmallConstantTripCount(L) : 0;
      unsigned Depth = L->getLoopDepth();
      // Four per level is a shift by twice the depth. From depth 16 on the factor would no longer
      // fit in 32 bits, so it is capped there.
      if (!Factor)
        Factor = Depth > 15 ? 0xffffffffu : uint64_t(1) << (2 * Depth);
      Add *= Factor;
    }
  }
  R.Weight = satAdd(R.Weight, Add);
  if (B >= 15)
    R.Weight /= 2;
  if (B == 19 && Kind15)
    R.Weight = 0;
  // A negative MinOffset19 means that none has been seen. emitCBRecords asserts that it was set
  // before it places a shared range of buffer 19.
  if (B == 19 && SharedConstants && OffC) {
    int32_t O = int32_t(OffC->getSExtValue());
    if (MinOffset19 < 0 || O < MinOffset19)
      MinOffset19 = O;
  }
  R.Buffer = B;
  R.First = E.Dynamic ? 0 : Range;
  R.Last = E.Dynamic ? std::max(0, Extent / int32_t(Vec4Unit) - 1) : Range;
  R.Slot = Slot;
  R.Handle = Handle;
  R.HandleId = HandleId;
  R.DynamicHandle = DynHandle;
  R.Loads.push_back(CI);
}

// Picks the records that fit, then joins neighbouring ranges of the same buffer and handle. Used
// and Used19 are only read here, since emitCBRecords advances them when it gives out the places.
void VGPULiteralLoweringPass::selectCBRecords(Module &Mod) {
  std::vector<VGPUCBUsageRecord> All;
  for (auto &[Key, E] : Usage)
    for (auto &[Idx, R] : E.Ranges)
      All.push_back(R);
  std::stable_sort(All.begin(), All.end(),
                   [](const VGPUCBUsageRecord &A, const VGPUCBUsageRecord &B) {
                     // Weights are compared per component, and a record without a size counts as 0
                     // instead of dividing by zero. The integer division makes close values equal:
                     // 32 and 40 over 16 components are both 2, and the buffer number then
                     // decides.
                     uint32_t WA = A.Size ? A.Weight / uint32_t(A.Size) : 0;
                     uint32_t WB = B.Size ? B.Weight / uint32_t(B.Size) : 0;
                     if (WA != WB)
                       return WA < WB;
                     return A.Buffer < B.Buffer;
                   });
  LLVMContext &Ctx = Mod.getContext();
  int32_t Taken = 0, Taken19 = 0;
  bool Missed = false;
  for (VGPUCBUsageRecord &R : All) {
    bool Shared19 = R.Buffer == 19 && SharedConstants;
    int32_t &T = Shared19 ? Taken19 : Taken;
    int32_t Base = Shared19 ? Used19 : Used;
    // A record that does not fit does not end the search. With 32 components left and sizes 16, 32
    // and 16 in this order, the first and the third are taken. Shared ranges of buffer 19 are
    // counted against their own total.
    if (Base + T + R.Size <= Limit) {
      T += R.Size;
      Selected.push_back(R);
      continue;
    }
    unsigned U;
    if (UniformLoad && !R.Loads.empty() &&
        isUniformMarked(R.Loads.front(), U))
      R.Loads.front()->setMetadata("uniform.load",
                                   MDNode::get(Ctx, {i32MD(Ctx, 0)}));
    if (!Missed) {
      Missed = true;
      if (Device)
        Device->NotPromoted = true;
      Mod.getOrInsertNamedMetadata("vgpu.constant_store.ldc.used");
    }
    // One range left in memory is enough to clear the buffer's bit, even if other ranges of it
    // were selected.
    if (R.Buffer >= 0 && R.Buffer < 20)
      PromotedMask &= ~(1u << R.Buffer);
    UnpromotedCount += R.Size;
  }
  std::stable_sort(Selected.begin(), Selected.end(),
                   [](const VGPUCBUsageRecord &A, const VGPUCBUsageRecord &B) {
                     if (A.Handle != -1 && B.Handle != -1) {
                       if (A.Slot != B.Slot)
                         return A.Slot < B.Slot;
                       if (A.HandleId != B.HandleId)
                         return A.HandleId < B.HandleId;
                       if (A.Handle != B.Handle)
                         return A.Handle < B.Handle;
                     }
                     if (A.Buffer != B.Buffer)
                       return A.Buffer < B.Buffer;
                     return A.First < B.First;
                   });
  std::vector<VGPUCBUsageRecord> Merged;
  for (VGPUCBUsageRecord &R : Selected) {
    if (!Merged.empty()) {
      VGPUCBUsageRecord &P = Merged.back();
      // Ranges join only when nothing but the index differs and the next one starts right after
      // the last. Ranges 2 and 3 become one record, while 2 and 4 stay apart.
      if (P.Buffer == R.Buffer && P.Slot == R.Slot && P.Handle == R.Handle &&
          P.HandleId == R.HandleId && P.DynamicHandle == R.DynamicHandle &&
          P.Last + 1 == R.First) {
        P.Weight = satAdd(P.Weight, R.Weight);
        P.Loads.insert(P.Loads.end(), R.Loads.begin(), R.Loads.end());
        if (P.Buffer == 19)
          P.Size = (P.Size + int32_t(Chunk) - 1) / int32_t(Chunk) * int32_t(Chunk);
        P.Size += R.Size;
        P.Last = R.Last;
        P.MaxVec4 = std::max(P.MaxVec4, R.MaxVec4);
        continue;
      }
    }
    Merged.push_back(R);
  }
  Selected = std::move(Merged);
}

// Gives every selected record a global, a place in the store and a symbol, and marks its loads
// with all three facts a later reader needs: relative offset, global and size. Ranges with a
// bindless slot also get preamble calls that fill their registers.
void VGPULiteralLoweringPass::emitCBRecords(Module &Mod, bool BindlessAware) {
  LLVMContext &Ctx = Mod.getContext();
  // The mask starts with all twenty bits set, so the pair is left out only when every buffer lost
  // its bit and no unpromoted component was counted.
  if (PromotedMask != 0 || UnpromotedCount != 0) {
    Constant *V = ConstantDataVector::get(
        Ctx, ArrayRef<uint32_t>{PromotedMask, uint32_t(UnpromotedCount)});
    Mod.getOrInsertNamedMetadata("vgpu_cbusagedata")
        ->addOperand(MDNode::get(Ctx, {ConstantAsMetadata::get(V)}));
  }
  bool BindlessMode = BindlessAware && Mod.getNamedMetadata("vgpu.bindless.cb");
  unsigned UniformMarked = 0, Counted = 0;
  for (VGPUCBUsageRecord &R : Selected) {
    if (R.Loads.empty() || (BindlessAware && R.Size == 0))
      continue;
    CallInst *First = R.Loads.front();
    // The count is compared before the record's loads are added, so whole records are skipped and
    // the total may pass the option. With a setting of 4 and records of 3 loads each, two records
    // are skipped.
    if (BindlessAware && UniformLoad && First->getMetadata("uniform.load") &&
        Counted < PromoteAllLDCUBut) {
      Counted += R.Loads.size();
      continue;
    }
    unsigned FirstID = vgpu::getCalleeIntrinsicID(First);
    bool FloatDesc = FirstID == VI::vgpu_fldc || FirstID == VI::vgpu_sized_fldc ||
                     FirstID == VI::vgpu_sized_dyn_fldc;
    int64_t ByteOffset = int64_t(R.First) * Chunk * 4;
    bool Shared19 = R.Buffer == 19 && SharedConstants;
    if (Shared19) {
      VGPU_ASSERT(MinOffset19 >= 0,
                  "VGPULiteralLowering: no smallest offset of buffer 19");
      ByteOffset = int64_t(MinOffset19) * Vec4Unit * 4;
    }
    SmallVector<uint32_t, 12> Words = {0, 0, 0, uint32_t(R.Buffer),
                                       uint32_t(ByteOffset), 0,
                                       uint32_t(R.Size), 0, 0, 0, 0, 0};
    Constant *Init;
    if (FloatDesc) {
      // The float form holds the numbers converted, not their bit patterns: buffer 3 is stored as
      // 3.0. The kind of the record's first load decides the form for the whole record.
      SmallVector<float, 12> Fs;
      for (uint32_t W : Words)
        Fs.push_back(float(W));
      Init = ConstantDataVector::get(Ctx, ArrayRef<float>(Fs));
    } else {
      Init = ConstantDataVector::get(Ctx, ArrayRef<uint32_t>(Words));
    }
    std::string Name = "cb" + std::to_string(R.Buffer) + "_";
    if (BindlessAware)
      Name += std::string(R.Handle != -1 ? "bindless" : "nonbindless") + "_";
    // The name ends in the first and last component of the range. Ranges 2 to 3 with a Vec4Unit of
    // 4 give "8_15".
    Name += std::to_string(R.First * int32_t(Vec4Unit)) + "_" +
            std::to_string((R.Last + 1) * int32_t(Vec4Unit) - 1);
    auto *G = new GlobalVariable(Mod, Init->getType(), true,
                                 GlobalValue::InternalLinkage, Init, Name);
    int32_t &Counter = Shared19 ? Used19 : Used;
    // Both the start and the new end are rounded up to whole vec4 registers. With a Vec4Unit of 4,
    // a counter of 10 and a size of 5, the range starts at 12 and the counter moves to 20.
    int32_t Offset = (Counter + int32_t(Vec4Unit) - 1) / int32_t(Vec4Unit) *
                     int32_t(Vec4Unit);
    Counter = (Offset + R.Size + int32_t(Vec4Unit) - 1) / int32_t(Vec4Unit) *
              int32_t(Vec4Unit);
    if (Shared19)
      Offset = R.First * int32_t(Chunk) + 2016;
    bool Kind29 = BindlessMode && R.Slot != -1;
    vgpu::VGPUSymbolInfo S;
    S.value = G;
    S.kind = Kind29 ? 29 : 17;
    S.field2 = uint32_t(R.Size);
    S.layout = (uint32_t(Offset) & 0xfffff) | uint64_t(1) << 52;
    S.field4 = 4;
    S.field5 = Kind29 ? uint32_t(-1) : 0;
    Mod.getOrInsertNamedMetadata("vgpu.symbols.const")
        ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(Ctx, S));
    Changed = true;
    for (CallInst *L : R.Loads) {
      const ConstantInt *OffC = constArg(L, 1);
      // The offset within the range, in components: a load at offset 10 in a range starting at
      // vec4 2 gets 10 - 8 = 2. A dynamic load counts from offset 0.
      int64_t Rel = (OffC ? OffC->getSExtValue() : 0) -
                    int64_t(R.First) * Vec4Unit;
      MDNode *Mark = MDNode::get(Ctx, {i32MD(Ctx, Rel), ValueAsMetadata::get(G),
                                       i32MD(Ctx, R.Size)});
      L->setMetadata("promote.ldc", Mark);
      if (Kind29)
        L->setMetadata("ldck.use", Mark);
      unsigned U;
      if (!BindlessAware && UniformLoad && isUniformMarked(L, U) &&
          UniformMarked < PromoteAllLDCUBut) {
        L->setMetadata("uniform.load", MDNode::get(Ctx, {i32MD(Ctx, 0)}));
        ++UniformMarked;
      }
    }
    if (Kind29) {
      // The range is loaded by the preamble, 256 vec4 registers a call.
      VGPU::VGPUPreambleTransformPass Mover(nullptr, false, false);
      // The count runs from the range's first vec4 to the highest one used, but covers at least
      // the record's full size.
      int32_t V = (R.MaxVec4 - R.First) + 1;
      V = std::max(V, (R.Size + int32_t(Vec4Unit) - 1) / int32_t(Vec4Unit));
      Function *Decl = VI::getDeclaration(Mod, VI::vgpu_noptr_ldck);
      Value *HandleV = First->getArgOperand(7);
      Instruction *HoistedHandle = nullptr;
      // A count of 600 makes three calls of 256, 256 and 88 registers. Each call passes the same
      // base register, and Start tells where its part begins.
      for (int32_t Start = 0; Start < V; Start += 256) {
        int32_t N = std::min(256, V - Start);
        Value *H = HandleV;
        // A computed handle must be available in the preamble before the calls that take it. It is
        // hoisted once and shared by all calls of the range.
        if (auto *HI = dyn_cast<Instruction>(HandleV)) {
          if (!HoistedHandle)
            HoistedHandle = Mover.hoistIntoPreamble(HI, true, false, true);
          H = HoistedHandle ? HoistedHandle : HandleV;
        }
        auto *Call = CallInst::Create(
            Decl,
            {ConstantInt::get(I32, Offset / 4),
             ConstantInt::get(I32, R.First * int32_t(Vec4Unit) + Start),
             ConstantInt::get(I32, R.Buffer), ConstantInt::get(I32, Start),
             ConstantInt::get(I32, N), ConstantInt::get(I32, R.Slot), H},
            "", First);
        Call->setMetadata("ldck.def", MDNode::get(Ctx, {ValueAsMetadata::get(G)}));
        Instruction *Moved = Mover.hoistIntoPreamble(Call, false, false, false);
        VGPU_ASSERT(Moved, "VGPULiteralLowering: a range load that cannot "
                           "move into the preamble");
        // The mover leaves the call it was given in place, so the pattern in the main body has to
        // go.
        Call->eraseFromParent();
      }
    }
  }
  if (BindlessMode)
    forwardPreambleStores(Mod);
}

// Register reads of a global that the preamble stores are its stored value,
// from the first begin marker up to its end marker.
static void forwardPreambleStores(Module &Mod) {
  for (Function &F : Mod) {
    Instruction *Begin = nullptr;
    for (Instruction &I : instructions(F))
      if (vgpu::getCalleeIntrinsicID(&I) == VI::vgpu_preamble_begin) {
        Begin = &I;
        break;
      }
    if (!Begin)
      continue;
    DenseMap<const GlobalVariable *, Value *> Stored;
    std::vector<Instruction *> Dead;
    BasicBlock *BB = Begin->getParent();
    // The iterator is advanced before the instruction is looked at. At the end of a block the walk
    // goes on only through a single successor, because past a branch a recorded store need not
    // have run.
    for (auto It = std::next(Begin->getIterator());;) {
      if (It == BB->end()) {
        // The preamble may go on in the block its terminator leads to.
        Instruction *T = BB->getTerminator();
        if (!T || T->getNumSuccessors() != 1)
          break;
        BB = T->getSuccessor(0);
        It = BB->begin();
        continue;
      }
      Instruction &I = *It++;
      unsigned ID = vgpu::getCalleeIntrinsicID(&I);
      if (ID == VI::vgpu_preamble_end)
        break;
      // A later store to the same global replaces the earlier entry, so a read sees the last value
      // stored before it.
      if (auto *St = dyn_cast<StoreInst>(&I))
        if (auto *G = dyn_cast<GlobalVariable>(St->getPointerOperand()))
          Stored[G] = St->getValueOperand();
      if (ID == VI::vgpu_global_fget_reg || ID == VI::vgpu_global_iget_reg) {
        auto *G = dyn_cast<GlobalVariable>(cast<CallInst>(I).getArgOperand(0));
        Value *V = G ? Stored.lookup(G) : nullptr;
        // A read of another type than the stored value is kept, since it could not be replaced
        // without a conversion.
        if (V && V->getType() == I.getType()) {
          I.replaceAllUsesWith(V);
          Dead.push_back(&I);
        }
      }
    }
    for (Instruction *I : Dead)
      I->eraseFromParent();
    // Only the first function that has a begin marker is treated.
    return;
  }
}

// Turns the dynamic loads that were not promoted into sized loads of a full vec4, from which the
// wanted components are extracted. It relies on the "promote.ldc" marks, so it must run after
// emitCBRecords. Otherwise promoted loads would be rewritten too.
void VGPULiteralLoweringPass::rewriteDynamicLoads(Module &Mod) {
  if (PromotionDisabled)
    return;
  std::vector<CallInst *> Old;
  SmallPtrSet<const BasicBlock *, 16> Holding =
      blocksCalling(Mod, [](unsigned ID) {
        return ID == VI::vgpu_sized_dyn_fldc || ID == VI::vgpu_sized_dyn_ildc;
      });
  for (Function &F : Mod)
    for (BasicBlock &BB : F) {
      if (Holding.empty())
        break;
      if (!Holding.count(&BB))
        continue;
      for (Instruction &I : BB) {
        unsigned ID = calleeIntrinsicID(I);
        if ((ID == VI::vgpu_sized_dyn_fldc || ID == VI::vgpu_sized_dyn_ildc) &&
            !I.getMetadata("promote.ldc"))
          Old.push_back(cast<CallInst>(&I));
      }
    }
  // The loads were gathered beforehand, so creating new calls here does not disturb the walk over
  // the blocks.
  for (CallInst *CI : Old) {
    bool IsFloat = vgpu::getCalleeIntrinsicID(CI) == VI::vgpu_sized_dyn_fldc;
    Type *Elem = CI->getType()->getScalarType();
    auto *Vec4 = FixedVectorType::get(Elem, 4);
    Value *Addr = CI->getArgOperand(0);
    IRBuilder<> B(CI);
    Value *Off = CI->getArgOperand(1);
    Value *AddrInt = B.CreatePtrToInt(Addr, I32);
    // The offset counts components and the address bytes. Offset 6 moves the address by 24, and
    // the vec4 index passed beside it is 6 >> 2 = 1.
    Value *Sum = B.CreateAdd(AddrInt, B.CreateShl(Off, 2));
    Value *NewAddr = B.CreateIntToPtr(Sum, Addr->getType());
    SmallVector<Value *, 8> Args = {NewAddr, B.CreateLShr(Off, 2)};
    // The operands from buffer on are handed over unchanged.
    for (unsigned K = 2; K < CI->arg_size(); ++K)
      Args.push_back(CI->getArgOperand(K));
    Function *Decl = VI::getDeclaration(
        Mod, IsFloat ? VI::vgpu_sized_fldc : VI::vgpu_sized_ildc,
        {Vec4, Addr->getType()});
    CallInst *New = B.CreateCall(Decl, Args);
    Value *Result;
    if (auto *VT = dyn_cast<FixedVectorType>(CI->getType())) {
      Result = UndefValue::get(VT);
      // The result is rebuilt lane by lane from lane 0 of the vec4, so users keep seeing a value
      // of the old type.
      for (unsigned K = 0; K != VT->getNumElements(); ++K)
        Result = B.CreateInsertElement(Result, B.CreateExtractElement(New, K), K);
    } else {
      Result = B.CreateExtractElement(New, uint64_t(0));
    }
    CI->replaceAllUsesWith(Result);
    Changed = true;
  }
  for (CallInst *CI : Old)
    CI->eraseFromParent();
}
