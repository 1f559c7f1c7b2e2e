//===- GPUCodeGenPrepare.cpp - GPU code-generation preparation ------------===//
//
// The early pass runs before LLVM's CodeGenPrepare and the late pass after
// it. LLVM 19 does not let a pass reach into its CodeGenPrepare, so the
// GPU's steps sit in front of and behind it rather than interleaved with its
// per-instruction work.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/GPUCodeGenPrepare.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Pass.h"
#include "llvm/PassRegistry.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/GPUInstructionRewriter.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>
#include <mutex>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// The lowest and the highest identifier of a family of 31; the catalogue
// keeps each family in one run.
struct FamilyRun {
  // Both bounds are inclusive, so a family of 31 has Last - First == 30.
  unsigned First, Last;
};

// Takes the minimum and maximum, so the order of the array does not matter. Being constexpr, the
// result can be checked at compile time.
template <size_t N> constexpr FamilyRun runOf(const unsigned (&Ids)[N]) {
  FamilyRun R{Ids[0], Ids[0]};
  for (unsigned Id : Ids) {
    R.First = std::min(R.First, Id);
    R.Last = std::max(R.Last, Id);
  }
  return R;
}

// Lists the members with suffixes 2 to 32, which makes 31 identifiers. A member absent from the
// catalogue stops the build.
#define VGPU_FAMILY(P)                                                         \
  {VI::P##2,  VI::P##3,  VI::P##4,  VI::P##5,  VI::P##6,  VI::P##7,           \
   VI::P##8,  VI::P##9,  VI::P##10, VI::P##11, VI::P##12, VI::P##13,          \
   VI::P##14, VI::P##15, VI::P##16, VI::P##17, VI::P##18, VI::P##19,          \
   VI::P##20, VI::P##21, VI::P##22, VI::P##23, VI::P##24, VI::P##25,          \
   VI::P##26, VI::P##27, VI::P##28, VI::P##29, VI::P##30, VI::P##31,          \
   VI::P##32}

constexpr unsigned FCombine[] = VGPU_FAMILY(vgpu_fcombine);
constexpr unsigned ICombine[] = VGPU_FAMILY(vgpu_icombine);
constexpr unsigned FCreateMap[] = VGPU_FAMILY(vgpu_fcreate_map);
constexpr unsigned ICreateMap[] = VGPU_FAMILY(vgpu_icreate_map);
#undef VGPU_FAMILY

constexpr FamilyRun FCombineRun = runOf(FCombine);
constexpr FamilyRun ICombineRun = runOf(ICombine);
constexpr FamilyRun FCreateMapRun = runOf(FCreateMap);
constexpr FamilyRun ICreateMapRun = runOf(ICreateMap);
// The range test in inRun relies on this. 31 distinct identifiers from 100 to 130 leave no room
// for a foreign one; an intrinsic placed among them would stretch the difference to 31 and stop
// the build.
static_assert(FCombineRun.Last - FCombineRun.First == 30 &&
                  ICombineRun.Last - ICombineRun.First == 30 &&
                  FCreateMapRun.Last - FCreateMapRun.First == 30 &&
                  ICreateMapRun.Last - ICreateMapRun.First == 30,
              "each family must occupy one run of 31 identifiers");

bool inRun(FamilyRun R, unsigned Id) { return Id >= R.First && Id <= R.Last; }

// The chip id is consulted only after the triple is known to name a GPU target.
bool isGPUMk3OrLater(const VGPUTriple &T) {
  return T.getArch() != VGPUTriple::UnknownArch && T.isGPUTarget() &&
         isMk3OrLater(T.getChipID());
}

// The scalar of a type: a vector's element type, any other type itself.
Type *scalarOf(Type *T) {
  return T->isVectorTy() ? cast<VectorType>(T)->getElementType() : T;
}

// Strips a vector, then one array level, then a vector inside it: [4 x <2 x i32>] gives i32, but
// [2 x [3 x i32]] gives [3 x i32], which the i32 tests below reject.
Type *arrayScalar(Type *T) {
  T = scalarOf(T);
  if (T->isArrayTy())
    T = scalarOf(T->getArrayElementType());
  return T;
}

// Accepts allocas built from i32 alone. [8 x {i32, [4 x i32]}] passes, since one array level is
// stripped both around the struct and in its fields. A float, a pointer, an empty struct or a
// struct nested as a field does not pass.
bool allocaFitsPerWaveLayout(const AllocaInst &AI) {
  Type *A = scalarOf(AI.getAllocatedType());
  bool Sized = (A->isStructTy() || A->isArrayTy() || A->isVectorTy()) &&
               A->isSized();
  if (!A->isFloatingPointTy() && !A->isIntegerTy() && !A->isPointerTy() &&
      !Sized)
    return false;
  A = arrayScalar(A);
  if (auto *ST = dyn_cast<StructType>(A))
    if (ST->getNumElements() > 0)
      return llvm::all_of(ST->elements(), [](Type *E) {
        return arrayScalar(E)->isIntegerTy(32);
      });
  return A->isIntegerTy(32);
}

} // namespace

bool isCombineIntrinsic(unsigned Id) {
  return inRun(FCombineRun, Id) || inRun(ICombineRun, Id);
}

bool isCreateMapIntrinsic(unsigned Id) {
  return inRun(FCreateMapRun, Id) || inRun(ICreateMapRun, Id);
}

// Constants and arguments count as single-use at once. Otherwise uses are counted rather than
// distinct users: a value read by a combine and one add passes, while mul x, x counts twice and
// fails. A value with no uses passes too.
bool hasOneUseIgnoringCombines(const Value *V) {
  if (!isa<Instruction>(V))
    return true;
  unsigned Others = 0;
  for (const User *U : V->users()) {
    const auto *CI = dyn_cast<CallInst>(U);
    const Function *F = CI ? CI->getCalledFunction() : nullptr;
    if (F && isCombineIntrinsic(getIntrinsicID(*F)))
      continue;
    if (++Others > 1)
      return false;
  }
  return true;
}

void GPUCodeGenPrepare::markOperandsUniform(Instruction *I) {
  unsigned Mark = getUniformMark(I) == 1 ? 1 : 0;
  for (Value *Op : I->operands()) {
    auto *OI = dyn_cast<Instruction>(Op);
    if (!OI)
      continue;
    // Calls to functions with a body are left unmarked and their arguments are not visited from
    // here. Intrinsics, other declarations and indirect calls go on to be marked.
    if (auto *CI = dyn_cast<CallInst>(OI))
      if (Function *F = CI->getCalledFunction(); F && !F->isDeclaration())
        continue;
    if (OI->getMetadata(UniformMDName))
      continue;
    // The mark is set before the recursion, so that a cycle through a phi meets a marked
    // instruction and stops.
    setUniformMark(OI, Mark);
    markOperandsUniform(OI);
  }
}

// Looks at all blocks, not just the entry, and holds for a function without allocas.
bool GPUCodeGenPrepare::allocasFitPerWaveLayout(const Function &F) {
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB)
      if (const auto *AI = dyn_cast<AllocaInst>(&I))
        if (!allocaFitsPerWaveLayout(*AI))
          return false;
  return true;
}

bool GPUCodeGenPrepare::markBlock(BasicBlock &BB) {
  if (!isUniformAnalysisEnabled())
    return false;
  // Marking starts from instructions that already carry the metadata; it adds metadata only, so
  // the block can be walked directly.
  for (Instruction &I : BB)
    if (I.getMetadata(UniformMDName))
      markOperandsUniform(&I);
  return false;
}

// Repeats marking and rewriting until a whole round changes nothing, so it ends only if the
// rewriter eventually reports no change for the instructions it is given.
bool GPUCodeGenPrepare::runOnFunction(Function &F) {
  if (F.isDeclaration())
    return false;
  const VGPUTriple &T = getTargetTriple(F.getContext());
  bool Changed = false;
  bool MadeChange = true;
  while (MadeChange) {
    MadeChange = false;
    for (BasicBlock &BB : F) {
      // Marks are spread again in each round, so that instructions created by the previous one can
      // receive them before being rewritten.
      markBlock(BB);
      // The rewriter may erase or replace instructions, so the block is walked through a snapshot.
      // A handle becomes null on deletion and follows a replacement, possibly to a constant, hence
      // the dyn_cast_or_null. Instructions added meanwhile wait for the next round.
      SmallVector<WeakTrackingVH, 64> Insts;
      for (Instruction &I : BB)
        Insts.push_back(&I);
      for (WeakTrackingVH &VH : Insts)
        if (auto *I = dyn_cast_or_null<Instruction>(VH))
          if (GPUInstructionRewriter(*I).run())
            MadeChange = true;
    }
    Changed |= MadeChange;
  }
  // Checked after the loop, so the answer describes the allocas that remain after rewriting.
  if (isGPUMk3OrLater(T) && allocasFitPerWaveLayout(F))
    addGPUAttr(F, GPUAttr::PerWavePMLayoutSafe);
  return Changed;
}

static const char *const PromotedMDName = "promote.to.buffer";

// Returns the Use rather than the value, so that callers can replace the address in place. For a
// store it is the pointer operand, never the stored value. Null means an unmarked instruction or
// one that is neither a load nor a store.
static Use *promotedAddress(Instruction &I) {
  if (!I.getMetadata(PromotedMDName))
    return nullptr;
  if (auto *L = dyn_cast<LoadInst>(&I))
    return &L->getOperandUse(LoadInst::getPointerOperandIndex());
  if (auto *S = dyn_cast<StoreInst>(&I))
    return &S->getOperandUse(StoreInst::getPointerOperandIndex());
  return nullptr;
}

// Hides a marked access's address behind an ssa_copy call, so that address matching in LLVM's
// CodeGenPrepare stops at the call instead of folding the computation into the access. Run it once
// per function: a second run would wrap the copy again, and unpinPromotedAddresses strips one
// layer.
bool GPUCodeGenPrepare::pinPromotedAddresses(Function &F) {
  bool Changed = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      Use *U = promotedAddress(I);
      // Arguments, globals and constants have no computation to hide.
      if (!U || !isa<Instruction>(U->get()))
        continue;
      Function *Copy = llvm::Intrinsic::getDeclaration(
          F.getParent(), llvm::Intrinsic::ssa_copy, {U->get()->getType()});
      // The copy goes in front of I, behind the iterator, so the loop does not visit it.
      U->set(CallInst::Create(Copy, {U->get()}, "", I.getIterator()));
      Changed = true;
    }
  return Changed;
}

bool GPUCodeGenPrepare::unpinPromotedAddresses(Function &F) {
  bool Changed = false;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      Use *U = promotedAddress(I);
      auto *II = U ? dyn_cast<IntrinsicInst>(U->get()) : nullptr;
      if (!II || II->getIntrinsicID() != llvm::Intrinsic::ssa_copy)
        continue;
      U->set(II->getArgOperand(0));
      // The copy may have gained other users, so it is erased only when this was the last one. It
      // is not the instruction the loop stands on, so the iterator stays valid.
      if (II->use_empty())
        II->eraseFromParent();
      Changed = true;
    }
  return Changed;
}

// Makes a single round over each block, with the same kind of snapshot as runOnFunction because
// the multiply is erased below.
bool GPUCodeGenPrepare::runLateOnFunction(Function &F) {
  if (F.isDeclaration() || !getTargetTriple(F.getContext()).isGPUTarget())
    return false;
  bool Changed = false;
  for (BasicBlock &BB : F) {
    markBlock(BB);
    SmallVector<WeakTrackingVH, 64> Insts;
    for (Instruction &I : BB)
      Insts.push_back(&I);
    for (WeakTrackingVH &VH : Insts) {
      auto *I = dyn_cast_or_null<Instruction>(VH);
      if (!I)
        continue;
      // A sunk address scaled by a power of two: a shift.
      if (I->getOpcode() == Instruction::Mul &&
          I->getName().starts_with("sunkaddr")) {
        auto *K = dyn_cast<ConstantInt>(I->getOperand(1));
        // Zero is not a power of two, and a factor of 1 would give a useless shift by 0. A factor
        // of 8 becomes a shift by 3.
        if (K && K->getValue().isPowerOf2() && !K->isOne()) {
          auto *Shl = BinaryOperator::CreateShl(
              I->getOperand(0),
              ConstantInt::get(I->getType(), K->getValue().logBase2()), "",
              I->getIterator());
          Shl->takeName(I);
          Shl->setDebugLoc(I->getDebugLoc());
          // The new shift has no mark of its own, so the multiply's is carried over before the
          // multiply goes away.
          if (MDNode *MD = I->getMetadata(UniformMDName))
            Shl->setMetadata(UniformMDName, MD);
          I->replaceAllUsesWith(Shl);
          I->eraseFromParent();
          Changed = true;
          continue;
        }
      }
      Changed |= rewriteMaskedShiftAmount(*I);
    }
  }
  return Changed;
}

// Runs the rewriting alone; pinning of promoted addresses is done in the legacy wrapper.
PreservedAnalyses GPUCodeGenPreparePass::run(Function &F,
                                             FunctionAnalysisManager &) {
  bool Changed = GPUCodeGenPrepare().runOnFunction(F);
  return Changed ? PreservedAnalyses::none() : PreservedAnalyses::all();
}

PreservedAnalyses GPUCodeGenPrepareLatePass::run(Function &F,
                                                 FunctionAnalysisManager &) {
  bool Changed = GPUCodeGenPrepare().runLateOnFunction(F);
  if (!Changed)
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  // Swapping a multiply for a shift leaves the blocks and their edges alone, so analyses of the
  // control flow graph stay valid.
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

namespace {

struct GPUCodeGenPrepareLegacy : FunctionPass {
  static char ID;
  GPUCodeGenPrepareLegacy() : FunctionPass(ID) {
    initializeGPUCodeGenPreparePass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override {
    return "GPU code-generation preparation";
  }
  bool runOnFunction(Function &F) override {
    bool Changed = GPUCodeGenPrepare().runOnFunction(F);
    // Pinning comes after the rewriter, which thus sees the bare addresses. The call stands left
    // of the || so that it runs even when Changed is already true.
    return GPUCodeGenPrepare::pinPromotedAddresses(F) || Changed;
  }
};

struct GPUCodeGenPrepareLateLegacy : FunctionPass {
  static char ID;
  GPUCodeGenPrepareLateLegacy() : FunctionPass(ID) {
    initializeGPUCodeGenPrepareLatePass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override {
    return "GPU code-generation preparation, late part";
  }
  bool runOnFunction(Function &F) override {
    // The copies are removed first, so that the late steps work on the real addresses.
    bool Changed = GPUCodeGenPrepare::unpinPromotedAddresses(F);
    return GPUCodeGenPrepare().runLateOnFunction(F) || Changed;
  }
};

// The pass registry identifies a pass by the address of its ID; the value 0 has no meaning.
char GPUCodeGenPrepareLegacy::ID = 0;
char GPUCodeGenPrepareLateLegacy::ID = 0;

// Plain functions returning Pass *, the constructor type that PassInfo takes.
Pass *makeEarly() { return new GPUCodeGenPrepareLegacy(); }
Pass *makeLate() { return new GPUCodeGenPrepareLateLegacy(); }

} // namespace

} // namespace vgpu

FunctionPass *llvm::createGPUCodeGenPreparePass() {
  return new vgpu::GPUCodeGenPrepareLegacy();
}

FunctionPass *llvm::createGPUCodeGenPrepareLatePass() {
  return new vgpu::GPUCodeGenPrepareLateLegacy();
}

// The wrapper's constructor calls this for each instance, while the registry accepts an ID only
// once, hence the once_flag. The PassInfo is never freed, because the registry keeps referring to
// it. The two false arguments say that the pass is neither CFG-only nor an analysis.
void llvm::initializeGPUCodeGenPreparePass(PassRegistry &Registry) {
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    Registry.registerPass(*new PassInfo(
        "GPU code-generation preparation", "vgpu-codegenprepare",
        &vgpu::GPUCodeGenPrepareLegacy::ID, vgpu::makeEarly, false, false));
  });
}

// Has its own once_flag, so the two passes register independently and in either order.
void llvm::initializeGPUCodeGenPrepareLatePass(PassRegistry &Registry) {
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    Registry.registerPass(*new PassInfo(
        "GPU code-generation preparation, late part",
        "vgpu-codegenprepare-late", &vgpu::GPUCodeGenPrepareLateLegacy::ID,
        vgpu::makeLate, false, false));
  });
}
