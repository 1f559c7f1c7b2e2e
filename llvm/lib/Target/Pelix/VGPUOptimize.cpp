//===- VGPUOptimize.cpp - Floating rewrites and address-offset folding ----===//

#include "VGPUOptimize.h"

#include "VGPUBreakComplexExprUtils.h"
#include "VGPUShaderKind.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/PassRegistry.h"
#include "llvm/Transforms/Utils/Local.h"

#include <mutex>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// ---------------------------------------------------------------------------
// Linear decomposition.

namespace {

// True means the result fits, the reverse of the builtin's return value. The result is written
// even on failure, so it may be used only after a true answer.
bool checkedMul(int64_t A, int64_t B, int64_t &R) {
  return !__builtin_mul_overflow(A, B, &R);
}
bool checkedAdd(int64_t A, int64_t B, int64_t &R) {
  return !__builtin_add_overflow(A, B, &R);
}

// A constant integer of at most 64 bits as a signed value.
bool constantValue(const Value *V, int64_t &C) {
  // Wider constants are refused because getSExtValue cannot represent them in general. The value
  // is signed: an 8-bit 255 comes back as -1.
  auto *CI = dyn_cast<ConstantInt>(V);
  if (!CI || CI->getBitWidth() > 64)
    return false;
  C = CI->getSExtValue();
  return true;
}

// Writes V as X * Scale + Offset and returns false only when a 64-bit step overflows. Being unable
// to look further is no failure: the answer is then V itself, set up first.
bool decompose(Value *V, const DataLayout &DL, bool NoWrap, unsigned Depth,
               VGPU::LinearExpression &L) {
  L = {V, 1, 0};
  // The depth limit bounds the recursion over long chains; the expression at the limit is taken as
  // an opaque X.
  if (Depth == 6)
    return true;
  int64_t C;
  VGPU::LinearExpression Inner;
  if (auto *BO = dyn_cast<BinaryOperator>(V)) {
    if (!constantValue(BO->getOperand(1), C))
      return true;
    Value *X = BO->getOperand(0);
    bool NSW = isa<OverflowingBinaryOperator>(BO) && BO->hasNoSignedWrap();
    switch (BO->getOpcode()) {
    // An or whose sides share no set bits equals an add, so (x << 2) | 3 is read as 4x + 3. If
    // this cannot be shown, V stays whole.
    case Instruction::Or: {
      auto *PD = dyn_cast<PossiblyDisjointInst>(BO);
      if (!(PD && PD->isDisjoint()) &&
          !haveNoCommonBitsSet(X, BO->getOperand(1), SimplifyQuery(DL)))
        return true;
      [[fallthrough]];
    }
    case Instruction::Add:
      // Under NoWrap an add must carry nsw. An or that got this far cannot carry between bits and
      // needs no such flag.
      if (NoWrap && BO->getOpcode() == Instruction::Add && !NSW)
        return true;
      if (!decompose(X, DL, NoWrap, Depth + 1, Inner))
        return false;
      L = Inner;
      return checkedAdd(L.Offset, C, L.Offset);
    case Instruction::Shl:
      // A shift is handled as a multiplication by a power of two. 1 << 63 does not fit a signed
      // 64-bit value, so 62 is the largest amount taken.
      if (C < 0 || C > 62)
        return true;
      C = int64_t(1) << C;
      [[fallthrough]];
    case Instruction::Mul:
      if (NoWrap && !NSW)
        return true;
      if (!decompose(X, DL, NoWrap, Depth + 1, Inner))
        return false;
      L = Inner;
      // The factor applies to the inner offset as well: (x + 3) * 4 becomes scale 4 and offset 12.
      return checkedMul(L.Scale, C, L.Scale) && checkedMul(L.Offset, C, L.Offset);
    default:
      return true;
    }
  }
  auto *Call = dyn_cast<CallInst>(V);
  unsigned Id = Call ? vgpu::getCalleeIntrinsicID(Call) : 0;
  if (!Id)
    return true;
  Value *X = nullptr;
  int64_t Mul = 0, Add = 0;
  // Accepts the constant on either side but needs the other side to be no constant. Two constants
  // leave X null and are refused.
  auto Factor = [&](Value *A, Value *B) {
    if (constantValue(B, Mul) && !isa<Constant>(A))
      X = A;
    else if (constantValue(A, Mul) && !isa<Constant>(B))
      X = B;
    // An operand of another width would need an extension.
    return X && X->getType() == V->getType();
  };
  if (Id == VI::vgpu_umad || Id == VI::vgpu_umad24 || Id == VI::vgpu_umad32) {
    if (!Factor(Call->getArgOperand(0), Call->getArgOperand(1)) ||
        !constantValue(Call->getArgOperand(2), Add))
      return true;
  } else if (Id == VI::vgpu_umul24 || Id == VI::vgpu_umul16) {
    if (!Factor(Call->getArgOperand(0), Call->getArgOperand(1)))
      return true;
  } else {
    return true;
  }
  // These calls carry no promise against wrapping, so under NoWrap the result stays whole.
  if (NoWrap)
    return true;
  if (!decompose(X, DL, NoWrap, Depth + 1, Inner))
    return false;
  L = Inner;
  // A umad of x, 8 and 4 gives scale 8 and offset 4, with the addend left outside the
  // multiplication.
  return checkedMul(L.Scale, Mul, L.Scale) &&
         checkedMul(L.Offset, Mul, L.Offset) && checkedAdd(L.Offset, Add, L.Offset);
}

} // namespace

VGPU::LinearExpression VGPU::decomposeLinearExpression(Value *V,
                                                       const DataLayout &DL,
                                                       bool NoWrap) {
  LinearExpression L;
  // Callers can rely on a positive scale and an offset of at least 0. For x - 4, written as an add
  // of -4, the offset would be negative, so the value comes back undivided.
  if (!decompose(V, DL, NoWrap, 0, L) || L.Scale <= 0 || L.Offset < 0)
    return {V, 1, 0};
  return L;
}

// ---------------------------------------------------------------------------
// The pass.

char OptimizeVGPU::ID = 0;

OptimizeVGPU::OptimizeVGPU() : ModulePass(ID) {}

StringRef OptimizeVGPU::getPassName() const { return "Optimize VGPU "; }

void OptimizeVGPU::getAnalysisUsage(AnalysisUsage &AU) const {
  // The rewrites replace instructions inside their blocks and leave the branches alone.
  AU.setPreservesCFG();
}

bool OptimizeVGPU::runOnModule(Module &M) {
  // The data layout pointer is valid only during this run and is reset at the end. The GEP rewrite
  // and the multiply builder depend on it.
  TargetData = &M.getDataLayout();
  NoGEPRewrite = VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M);
  bool Changed = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (auto It = BB.begin(); It != BB.end();) {
        // The iterator moves on before the rewrite, because the rewrite may delete the instruction
        // it was pointing at.
        Instruction *I = &*It++;
        Changed |= optimizeInstruction(I);
      }
  }
  TargetData = nullptr;
  return Changed;
}

namespace {

bool isFloat16or32(const Type *T) { return T->isHalfTy() || T->isFloatTy(); }

// Adding -0.0 leaves each operand as it is, including -0.0. Adding +0.0 would turn -0.0 into +0.0,
// so the sign has to be checked.
bool isNegativeZero(const Value *V) {
  auto *C = dyn_cast<ConstantFP>(V);
  return C && C->isZero() && C->isNegative();
}

// The factors of an FMul instruction or constant expression.
bool matchProduct(Value *V, Value *&X, Value *&Y) {
  // Operator covers both instructions and constant expressions. X and Y are written only on
  // success.
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::FMul)
    return false;
  X = Op->getOperand(0);
  Y = Op->getOperand(1);
  return true;
}

// a may replace W: a takes modifiers, or nothing reads W, or every reader
// takes modifiers.
bool mayDropUnit(Instruction *W, Value *A) {
  if (VGPU::acceptsSourceModifier(dyn_cast<Instruction>(A)))
    return true;
  return all_of(W->users(), [](User *U) {
    return VGPU::acceptsSourceModifier(dyn_cast<Instruction>(U));
  });
}

} // namespace

Value *OptimizeVGPU::rewriteFAdd(Instruction *W, IRBuilder<> &) {
  if (!isFloat16or32(W->getType()))
    return nullptr;
  Value *A = W->getOperand(0), *B = W->getOperand(1), *X, *Y;
  // The add goes away entirely if the modifier rule allows it; otherwise the code below still
  // tries to form a mad.
  if (isNegativeZero(B) && mayDropUnit(W, A))
    return A;
  if (A == B)
    return nullptr;
  Instruction *Mad;
  if (matchProduct(A, X, Y))
    Mad = VGPU::createMad(W, X, Y, B);
  else if (matchProduct(B, X, Y))
    Mad = VGPU::createMad(W, X, Y, A);
  else
    return nullptr;
  // A new instruction goes to the front of the worklist, so it is looked at before older entries.
  Worklist.push_front(Mad);
  return Mad;
}

Value *OptimizeVGPU::rewriteFSub(Instruction *W, IRBuilder<> &) {
  if (!isFloat16or32(W->getType()))
    return nullptr;
  Value *A = W->getOperand(0), *B = W->getOperand(1), *X, *Y;
  if (A == B)
    return nullptr;
  // -0.0 - b is exactly -b. A subtracted fabs is folded in as well: mode 2 takes the argument of
  // the fabs, mode 1 just negates.
  if (isNegativeZero(A)) {
    Instruction *N;
    if (auto *Abs = dyn_cast<IntrinsicInst>(B);
        Abs && Abs->getIntrinsicID() == Intrinsic::fabs)
      N = VGPU::createAbsNeg(W, Abs->getArgOperand(0), 2);
    else
      N = VGPU::createAbsNeg(W, B, 1);
    Worklist.push_front(N);
    return N;
  }
  Instruction *N, *Mad;
  // x*y - b becomes mad(x, y, -b), and a - x*y becomes mad(-x, y, a). Negating one factor negates
  // the product.
  if (matchProduct(A, X, Y)) {
    N = VGPU::createAbsNeg(W, B, 1);
    Mad = VGPU::createMad(W, X, Y, N);
  } else if (matchProduct(B, X, Y)) {
    N = VGPU::createAbsNeg(W, X, 1);
    Mad = VGPU::createMad(W, N, Y, A);
  } else {
    return nullptr;
  }
  Worklist.push_front(Mad);
  // The negation is pushed last, so it comes off the list before the mad that uses it.
  Worklist.push_front(N);
  return Mad;
}

Value *OptimizeVGPU::rewriteFMul(Instruction *W, IRBuilder<> &) {
  if (!isFloat16or32(W->getType()))
    return nullptr;
  // Only a constant on the right is recognised. Multiplying by 1.0 drops the operation where
  // modifiers allow, and by -1.0 becomes a negation.
  auto *C = dyn_cast<ConstantFP>(W->getOperand(1));
  if (!C)
    return nullptr;
  Value *A = W->getOperand(0);
  if (VGPU::isExactlyUnit(C, false))
    return mayDropUnit(W, A) ? A : nullptr;
  if (VGPU::isExactlyUnit(C, true)) {
    Instruction *N = VGPU::createAbsNeg(W, A, 1);
    Worklist.push_front(N);
    return N;
  }
  return nullptr;
}

Value *OptimizeVGPU::rewriteFDiv(Instruction *W, IRBuilder<> &B) {
  Value *A = W->getOperand(0), *D = W->getOperand(1);
  auto *C = dyn_cast<ConstantFP>(A);
  // 1/d becomes rcp(d), -1/d becomes rcp(-d), and another a/d becomes a * rcp(d). Unlike the other
  // three floating rewrites this one does not limit the type.
  if (C && VGPU::isExactlyUnit(C, false)) {
    Instruction *R = VGPU::createRcp(W, D);
    Worklist.push_front(R);
    return R;
  }
  if (C && VGPU::isExactlyUnit(C, true)) {
    Instruction *N = VGPU::createAbsNeg(W, D, 1);
    Instruction *R = VGPU::createRcp(W, N);
    Worklist.push_front(R);
    Worklist.push_front(N);
    return R;
  }
  Instruction *R = VGPU::createRcp(W, D);
  Value *Mul = B.CreateFMul(A, R);
  // The builder may fold the product to a value that is no instruction, which has no place on the
  // worklist.
  if (auto *MI = dyn_cast<Instruction>(Mul))
    Worklist.push_front(MI);
  Worklist.push_front(R);
  return Mul;
}

// ---------------------------------------------------------------------------
// Builders with a look-back.

Value *OptimizeVGPU::insertOrReuse(IRBuilder<> &B, Instruction *N,
                                   unsigned Window) {
  // Takes ownership of N, which is not yet in a block: it is either inserted or deleted in favour
  // of an identical earlier instruction. Callers must use the returned value, not N.
  BasicBlock *BB = B.GetInsertBlock();
  BasicBlock::iterator At = B.GetInsertPoint();
  if (!N->mayWriteToMemory() && !N->mayThrow()) {
    unsigned Seen = 0;
    // Searches backwards in the same block for at most Window instructions, so a match stands
    // before the insertion point and its value is available there.
    for (auto It = At; It != BB->begin() && Seen != Window; ++Seen) {
      --It;
      if (It->isIdenticalTo(N)) {
        N->deleteValue();
        return &*It;
      }
    }
  }
  return B.Insert(N);
}

Value *OptimizeVGPU::createCallCSE10(IRBuilder<> &B, Function *F, Value *A,
                                     Value *C) {
  return insertOrReuse(B, CallInst::Create(F, {A, C}), 10);
}

Value *OptimizeVGPU::createCallCSE16(IRBuilder<> &B, Function *F, Value *A,
                                     Value *C) {
  return insertOrReuse(B, CallInst::Create(F, {A, C}), 16);
}

Value *OptimizeVGPU::createGEPCSE16(IRBuilder<> &B, Type *SourceTy, Value *Ptr,
                                    ArrayRef<Value *> Indices) {
  // With a constant base and constant indices no instruction is needed; the result is a constant
  // expression.
  if (auto *P = dyn_cast<Constant>(Ptr))
    if (all_of(Indices, [](Value *V) { return isa<Constant>(V); })) {
      SmallVector<Constant *, 4> Idx;
      for (Value *V : Indices)
        Idx.push_back(cast<Constant>(V));
      return ConstantExpr::getGetElementPtr(SourceTy, P, Idx);
    }
  return insertOrReuse(B, GetElementPtrInst::Create(SourceTy, Ptr, Indices), 16);
}

Value *OptimizeVGPU::createMulCSE10(IRBuilder<> &B, Value *A, Value *C) {
  // Folding may return null, in which case the multiplication is built as an instruction after
  // all.
  if (isa<Constant>(A) && isa<Constant>(C))
    if (Constant *K = ConstantFoldBinaryOpOperands(
            Instruction::Mul, cast<Constant>(A), cast<Constant>(C), *TargetData))
      return K;
  return insertOrReuse(B, BinaryOperator::Create(Instruction::Mul, A, C), 10);
}

Value *OptimizeVGPU::createIntToPtrCSE16(IRBuilder<> &B, Value *V, Type *T) {
  if (auto *K = dyn_cast<Constant>(V))
    return ConstantExpr::getIntToPtr(K, T);
  return insertOrReuse(B, new IntToPtrInst(V, T), 16);
}

// ---------------------------------------------------------------------------
// Address offsets.

Value *OptimizeVGPU::rewriteGEP(GetElementPtrInst *W, IRBuilder<> &B) {
  // Moves constant and scaled parts of the indices out of the GEP into address calls. For 4-byte
  // elements and index 4x + 2, the GEP gets index 0, a product 16x is added, then the constant 8.
  if (NoGEPRewrite || !TargetData)
    return nullptr;
  auto *PT = dyn_cast<PointerType>(W->getType());
  if (!PT)
    return nullptr;
  unsigned AS = PT->getAddressSpace();
  if (AS != 1 && AS != 3)
    return nullptr;
  const DataLayout &DL = *TargetData;
  unsigned PtrBits = DL.getPointerSizeInBits(AS);
  Type *SrcTy = W->getSourceElementType();
  Module &M = *W->getModule();
  SmallVector<Value *, 4> L;
  SmallVector<Value *, 4> Extra;
  int64_t K = 0;
  bool Changed = false;
  for (Value *I : W->indices()) {
    L.push_back(I);
    // L holds the indices so far, ending in the current one, so S is the type that this index
    // steps over. A struct field number is no multiple of a size, so structs stop the rewrite.
    Type *S = GetElementPtrInst::getIndexedType(SrcTy, L);
    if (!S || S->isStructTy() || !S->isSized())
      return nullptr;
    int64_t Size = int64_t(DL.getTypeAllocSize(S).getFixedValue());
    Type *IT = I->getType();
    if (auto *C = dyn_cast<ConstantInt>(I)) {
      // A zero adds nothing and must not count as a change, or an already rewritten GEP would be
      // rewritten again.
      if (C->isZero())
        continue;
      // Negative indices step back: the index is signed.
      int64_t Step;
      if (C->getBitWidth() > 64 || !checkedMul(C->getSExtValue(), Size, Step) ||
          !checkedAdd(K, Step, K))
        return nullptr;
      // Index 5 over 4-byte elements adds 20 to K, and a zero takes its place so that the GEP
      // keeps its number of indices.
      L.back() = Constant::getNullValue(IT);
      Changed = true;
      continue;
    }
    if (!IT->isIntegerTy())
      return nullptr;
    // An index narrower than the pointer is sign-extended by the GEP. Splitting it is valid only
    // if the narrow arithmetic did not wrap, hence NoWrap.
    VGPU::LinearExpression LE = VGPU::decomposeLinearExpression(
        I, DL, IT->getIntegerBitWidth() < PtrBits);
    if (LE.Scale == 1 && LE.Offset == 0)
      continue;
    int64_t Off, Scaled;
    if (!checkedMul(LE.Offset, Size, Off) || !checkedAdd(K, Off, K) ||
        !checkedMul(LE.Scale, Size, Scaled))
      return nullptr;
    Changed = true;
    // With scale 1 only the offset is moved out; the remaining variable stays as the GEP index.
    if (LE.Scale == 1) {
      L.back() = LE.X;
      continue;
    }
    L.back() = Constant::getNullValue(IT);
    Constant *Factor = ConstantInt::get(IT, uint64_t(Scaled), true);
    if (AS == 3)
      Extra.push_back(createCallCSE10(
          B, VI::getDeclaration(M, VI::vgpu_umul24, {IT}), LE.X, Factor));
    else
      Extra.push_back(createMulCSE10(B, LE.X, Factor));
  }
  if (!Changed)
    return nullptr;
  Value *G = createGEPCSE16(B, SrcTy, W->getPointerOperand(), L);
  if (K)
    Extra.push_back(ConstantInt::get(Type::getIntNTy(M.getContext(), PtrBits),
                                     uint64_t(K), true));
  Type *GT = G->getType();
  Function *Calc = VI::getDeclaration(
      M, AS == 3 ? VI::vgpu_local_addr_calc : VI::vgpu_calc_addr, {GT, GT, GT});
  Value *Cur = G;
  for (Value *E : Extra) {
    // The address calls are declared with the pointer type for both arguments, so integer parts
    // are converted first.
    if (E->getType() != GT)
      E = createIntToPtrCSE16(B, E, GT);
    // The calls form a chain with the variable products first and the constant last, each adding
    // to the previous address.
    Cur = createCallCSE16(B, Calc, Cur, E);
  }
  return Cur;
}

bool OptimizeVGPU::optimizeInstruction(Instruction *I) {
  bool Changed = false;
  Worklist.clear();
  Worklist.push_back(I);
  while (!Worklist.empty()) {
    auto *W = dyn_cast_or_null<Instruction>(Worklist.front());
    Worklist.pop_front();
    // An entry may be null or no longer belong to a block by the time it is reached, and there is
    // then nothing to rewrite.
    if (!W || !W->getParent())
      continue;
    IRBuilder<> B(W);
    Value *New = nullptr;
    switch (W->getOpcode()) {
    case Instruction::FAdd:
      New = rewriteFAdd(W, B);
      break;
    case Instruction::FSub:
      New = rewriteFSub(W, B);
      break;
    case Instruction::FMul:
      New = rewriteFMul(W, B);
      break;
    case Instruction::FDiv:
      New = rewriteFDiv(W, B);
      break;
    case Instruction::GetElementPtr:
      New = rewriteGEP(cast<GetElementPtrInst>(W), B);
      break;
    default:
      break;
    }
    if (!New || New == W)
      continue;
    // The uses must move first: W is then dead and is removed along with operands that lose their
    // last use, such as a product now fused into a mad.
    W->replaceAllUsesWith(New);
    RecursivelyDeleteTriviallyDeadInstructions(W);
    Changed = true;
  }
  return Changed;
}

ModulePass *llvm::createOptimizeVGPUPass() { return new OptimizeVGPU(); }

void llvm::initializeOptimizeVGPUPass(PassRegistry &R) {
  static std::once_flag Once;
  // Repeated calls, even from several threads, register the pass a single time.
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo("Optimize Pelix BC instructions", "VGPUOptimize",
                                 &OptimizeVGPU::ID,
                                 PassInfo::NormalCtor_t(callDefaultCtor<OptimizeVGPU>),
                                 false, false));
  });
}
