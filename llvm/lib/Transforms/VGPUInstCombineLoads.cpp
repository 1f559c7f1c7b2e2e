//===- VGPUInstCombineLoads.cpp - Narrow vector loads as 32-bit words -----===//
//
// A global load of eight or sixteen 8-bit or 16-bit elements, most of which
// are read one by one (or that is stored whole), becomes a load of 32-bit
// words that shifts and truncations take apart. A load through a cast into
// the generic address space reads through the cast's source.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/Utils/Local.h"

using namespace llvm;

static cl::opt<bool> EnableVLoadOpt("enable-vload-opt",
                                    cl::desc("Enable vload optimization"),
                                    cl::init(true), cl::Hidden);

namespace vgpu {

Value *InstCombiner::unpackWordsToVector(InstCombiner &IC, LoadInst *L,
                                         FixedVectorType *V) {
  IRBuilder<> &B = IC.builder();
  auto *WordTy = cast<FixedVectorType>(L->getType());
  unsigned M = WordTy->getNumElements();
  unsigned N = V->getNumElements();
  Type *E = V->getElementType();
  unsigned Bits = unsigned(E->getPrimitiveSizeInBits().getFixedValue());
  unsigned K = 32 / Bits;
  Value *R = UndefValue::get(V);
  auto ToElement = [&](Value *X) -> Value * {
    if (E->isHalfTy())
      return B.CreateBitCast(B.CreateTrunc(X, B.getInt16Ty(), "trunc"), E,
                             "bitcast");
    if (X->getType() != E)
      return B.CreateTrunc(X, E, "trunc");
    return X;
  };
  for (unsigned W = 0; W < M; ++W) {
    Value *X = B.CreateExtractElement(L, B.getInt32(W), "extract");
    unsigned Base = W * K;
    if (Base >= N)
      break;
    unsigned Count = std::min(N - Base, K);
    R = B.CreateInsertElement(R, ToElement(X), B.getInt32(Base), "result");
    for (unsigned I = 1; I < Count; ++I) {
      Value *Y = B.CreateLShr(X, B.getInt32(I * Bits), "lshr");
      R = B.CreateInsertElement(R, ToElement(Y), B.getInt32(Base + I),
                                "result");
    }
  }
  return R;
}

Value *InstCombiner::repackVectorLoad(InstCombiner &IC, LoadInst *LI) {
  if (LI->use_empty() || LI->getPointerAddressSpace() != 1)
    return nullptr;
  auto *V = dyn_cast<FixedVectorType>(LI->getType());
  if (!V)
    return nullptr;
  unsigned N = V->getNumElements();
  unsigned Bits =
      unsigned(V->getElementType()->getPrimitiveSizeInBits().getFixedValue());
  if (N < 5 || Bits == 0 || Bits > 31)
    return nullptr;
  // Whole elements in whole words only.
  if (32 % Bits != 0 || (Bits * N) % 32 != 0)
    return nullptr;
  bool Stored = false;
  SmallSet<uint64_t, 16> Indices;
  for (User *U : LI->users()) {
    if (auto *EE = dyn_cast<ExtractElementInst>(U)) {
      if (auto *C = dyn_cast<ConstantInt>(EE->getIndexOperand()))
        Indices.insert(C->getLimitedValue());
    } else if (auto *SI = dyn_cast<StoreInst>(U);
               SI && SI->getValueOperand() == LI) {
      Stored = true;
      break;
    }
  }
  if (!Stored && 2 * Indices.size() < N)
    return nullptr;
  IRBuilder<> &B = IC.builder();
  auto *WordTy = FixedVectorType::get(B.getInt32Ty(), Bits * N / 32);
  // The word load keeps the old one's alignment, ordering, volatility and
  // the metadata that still applies to its type.
  LoadInst *Words = B.CreateAlignedLoad(WordTy, LI->getPointerOperand(),
                                        LI->getAlign(), LI->isVolatile());
  Words->setOrdering(LI->getOrdering());
  Words->setSyncScopeID(LI->getSyncScopeID());
  copyMetadataForLoad(*Words, *LI);
  Words->takeName(LI);
  return unpackWordsToVector(IC, Words, V);
}

bool InstCombiner::visitLoadInst(LoadInst &LI) {
  if (!IsGPU)
    return false;
  if (LI.isSimple() && EnableVLoadOpt)
    if (Value *R = repackVectorLoad(*this, &LI)) {
      replace(LI, R);
      return true;
    }
  // A load through a cast into the generic space reads the cast's source.
  auto *ASC = dyn_cast<AddrSpaceCastInst>(LI.getPointerOperand());
  if (!ASC || ASC->getDestAddressSpace() != 4)
    return false;
  LI.setOperand(LI.getPointerOperandIndex(), ASC->getPointerOperand());
  return true;
}

} // namespace vgpu
