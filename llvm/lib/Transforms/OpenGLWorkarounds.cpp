//===- OpenGLWorkarounds.cpp - IR patterns the GPU cannot run as written --===//
//
// Block information of image operations, texture promotion, forced
// texture-coordinate precision and the denormal flush of loaded values.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

unsigned calleeID(const Value *V) { return getCalleeIntrinsicID(V); }

// Both intrinsics are handled alike: the code below expects the block information in operand 5.
bool isImageCall(const Value *V) {
  unsigned Id = calleeID(V);
  return Id == VI::vgpu_img || Id == VI::vgpu_gfx_img;
}

void queueOnce(Instruction *I, SmallVectorImpl<Instruction *> &Erase,
               SmallPtrSetImpl<Instruction *> &Queued) {
  if (I && Queued.insert(I).second)
    Erase.push_back(I);
}

bool isFPExtToFloat(const User *U) {
  const auto *E = dyn_cast<FPExtInst>(U);
  return E && E->getType()->getScalarType()->isFloatTy();
}

// Every use widens the call to float, directly or through an extraction.
bool onlyWidenedToFloat(const CallInst *C) {
  // A call without users passes, and so does an extraction without users, as nothing there needs
  // the half value.
  for (const User *U : C->users()) {
    if (isFPExtToFloat(U))
      continue;
    const auto *X = dyn_cast<ExtractElementInst>(U);
    if (!X)
      return false;
    for (const User *XU : X->users())
      if (!isFPExtToFloat(XU))
        return false;
  }
  return true;
}

// The element count is kept: <4 x half> becomes <4 x float>, and a scalar half becomes float.
Type *withFloatElements(Type *Ty) {
  Type *F32 = Type::getFloatTy(Ty->getContext());
  if (auto *VT = dyn_cast<VectorType>(Ty))
    return VectorType::get(F32, VT->getElementCount());
  return F32;
}

// fpext(fptrunc(x)) -> x in the operand slot U; an fpext left without uses
// is queued for erasure (the walk may still hold it).
bool stripNarrowing(Use &U, SmallVectorImpl<Instruction *> &Erase,
                    SmallPtrSetImpl<Instruction *> &Queued) {
  auto *Ext = dyn_cast<FPExtInst>(U.get());
  if (!Ext)
    return false;
  auto *Trunc = dyn_cast<FPTruncInst>(Ext->getOperand(0));
  // The types must match for x to take the place of the fpext: float to half to float is stripped,
  // double to half to float is not.
  if (!Trunc || Trunc->getOperand(0)->getType() != Ext->getType())
    return false;
  U.set(Trunc->getOperand(0));
  // The fpext may feed other operands too, so it is queued once its last use is gone.
  if (Ext->use_empty())
    queueOnce(Ext, Erase, Queued);
  return true;
}

} // namespace

// Routes the value of L through an addition of 0.0 when some user is outside the accepted list. L
// is a load or, through the recursion, an extraction from one. One such user is enough: if a load
// feeds an fmul and a store, the store sets Unsafe and both then read the sum. Returns whether
// anything was changed.
bool OpenGLWorkarounds::flushLoad(Instruction *L,
                                  SmallVectorImpl<Instruction *> &Erase) {
  bool Changed = false;
  bool Unsafe = false;
  SmallVector<Instruction *, 4> Extracts;
  for (User *U : L->users()) {
    auto *I = dyn_cast<Instruction>(U);
    if (!I)
      continue;
    switch (I->getOpcode()) {
    case Instruction::FAdd:
    case Instruction::FSub:
    case Instruction::FMul:
    case Instruction::FDiv:
    case Instruction::FRem:
    case Instruction::FPTrunc:
    case Instruction::FCmp:
    case Instruction::PHI:
      continue;
    case Instruction::ExtractElement:
      Extracts.push_back(I);
      continue;
    default:
      break;
    }
    // Calls arrive here through the default case of the switch. mad, max and min are accepted like
    // the arithmetic instructions above.
    if (auto *C = dyn_cast<CallInst>(I)) {
      unsigned Id = calleeID(C);
      if (Id == VI::vgpu_mad || Id == VI::vgpu_max || Id == VI::vgpu_min)
        continue;
    }
    Unsafe = true;
  }
  // Extractions are judged by their own users. They are gathered first because the recursion may
  // clone an extraction, which adds a user to L while the loop above would still be walking that
  // list.
  for (Instruction *X : Extracts)
    Changed |= flushLoad(X, Erase);
  if (!Unsafe)
    return Changed;

  // The sum has to read a separate copy. replaceAllUsesWith below redirects the uses of L, so an
  // addition fed by L itself would end up using its own result.
  Instruction *Clone = L->clone();
  Clone->insertAfter(L);
  Type *Ty = L->getType();
  Instruction *Last;
  if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    // Pos moves along with each lane, giving the order clone, extract 0, add 0, insert 0, extract
    // 1 and so on, so each value is defined before it is used. With four lanes, Last is the fourth
    // insert, which holds the complete vector.
    Instruction *Pos = Clone;
    Value *Vec = UndefValue::get(VT);
    Type *I32 = Type::getInt32Ty(L->getContext());
    Constant *Zero = ConstantFP::get(VT->getElementType(), 0.0);
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane) {
      auto *X = ExtractElementInst::Create(Clone, ConstantInt::get(I32, Lane));
      X->insertAfter(Pos);
      auto *Add = BinaryOperator::CreateFAdd(X, Zero);
      Add->insertAfter(X);
      auto *Ins =
          InsertElementInst::Create(Vec, Add, ConstantInt::get(I32, Lane));
      Ins->insertAfter(Add);
      Vec = Ins;
      Pos = Ins;
    }
    Last = Pos;
  } else {
    Last = BinaryOperator::CreateFAdd(Clone, ConstantFP::get(Ty, 0.0));
    Last->insertAfter(Clone);
  }
  L->replaceAllUsesWith(Last);
  return true;
}

// Looks for image calls whose operand 5 was rebuilt as icreate_map2(and(extract(B), ..),
// binop(..)) from a vgpu_calculateBlockInfo call B, and passes B itself instead. The tests come
// before the first change, so a candidate that fails one keeps its operand.
void OpenGLWorkarounds::rewriteBlockInfoPattern(
    Function &F, SmallVectorImpl<Instruction *> &Erase,
    SmallPtrSetImpl<Instruction *> &Queued) {
  DenseMap<CallInst *, Value *> Mapped;
  SmallVector<Instruction *, 8> Noted;
  SmallPtrSet<Instruction *, 8> NotedSet;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (!isImageCall(&I))
        continue;
      auto *Img = cast<CallInst>(&I);
      VGPU_ASSERT(Img->arg_size() == 7, "image call without 7 arguments");
      auto *Map = dyn_cast<CallInst>(Img->getArgOperand(5));
      if (!Map || calleeID(Map) != VI::vgpu_icreate_map2)
        continue;
      // Several image calls can share one map. The first match records it and later calls take the
      // same B. The type test need not be repeated, because operand 5 is the same value in each of
      // them.
      auto It = Mapped.find(Map);
      if (It != Mapped.end()) {
        Img->setArgOperand(5, It->second);
        continue;
      }
      auto *And = dyn_cast<BinaryOperator>(Map->getArgOperand(0));
      if (!And || And->getOpcode() != Instruction::And)
        continue;
      auto *X = dyn_cast<ExtractElementInst>(And->getOperand(0));
      if (!X)
        continue;
      auto *B = dyn_cast<CallInst>(X->getVectorOperand());
      if (!B || calleeID(B) != VI::vgpu_calculateBlockInfo)
        continue;
      auto *Bin = dyn_cast<BinaryOperator>(Map->getArgOperand(1));
      if (!Bin)
        continue;
      // The image operation reads the block information as a whole.
      if (Img->getArgOperand(5)->getType() != B->getType())
        continue;
      Img->setArgOperand(5, B);
      Mapped[Map] = B;
      queueOnce(Map, Erase, Queued);
      queueOnce(And, Erase, Queued);
      queueOnce(Bin, Erase, Queued);
      // Extractions wait in Noted until the walk is done. One extraction may feed several
      // patterns, and its users have to come before it in the erase queue.
      if (NotedSet.insert(X).second)
        Noted.push_back(X);
      if (auto *BX = dyn_cast<ExtractElementInst>(Bin->getOperand(0)))
        if (NotedSet.insert(BX).second)
          Noted.push_back(BX);
    }
  for (Instruction *X : Noted)
    queueOnce(X, Erase, Queued);
}

// Hands the raw operand 0 of K to the image calls that use K directly, and adds last-use markers
// when one of them may be bypassed. The pattern rewrite comes first because it turns image calls
// that reached K through extractions into direct users, which the scan for Images then finds.
bool OpenGLWorkarounds::rewriteBlockInfo(
    CallInst *K, SmallVectorImpl<Instruction *> &Erase,
    SmallPtrSetImpl<Instruction *> &Queued) {
  Function &F = *K->getFunction();
  if (!blockInfoPatternDone &&
      any_of(K->users(), [](User *U) { return isa<ExtractElementInst>(U); })) {
    rewriteBlockInfoPattern(F, Erase, Queued);
    blockInfoPatternDone = true;
  }
  PostDominatorTree PDT(F);
  SmallVector<CallInst *, 4> Images;
  for (User *U : K->users())
    if (isImageCall(U))
      Images.push_back(cast<CallInst>(U));
  Value *Raw = K->getArgOperand(0);
  BasicBlock *Home = K->getParent();
  // An image call in Home, or in a block that post-dominates it, lies on each path from K to an
  // exit. One call outside such blocks is enough to ask for markers.
  bool Conditional = any_of(Images, [&](CallInst *C) {
    return !PDT.dominates(C->getParent(), Home);
  });
  if (Conditional) {
    // The raw block information must stay live up to where every image
    // operation has run. Without one common post-dominator (several exits)
    // each exit that an image operation reaches gets the marker.
    BasicBlock *Common = Home;
    // Example: Home branches to A and B, which meet in J, and A holds the image call. A does not
    // post-dominate Home, so Common becomes J. A null result means the blocks share just the
    // virtual root of the tree, and the loop then leaves it null.
    for (CallInst *C : Images)
      if (Common)
        Common = PDT.findNearestCommonDominator(Common, C->getParent());
    Module &M = *F.getParent();
    FunctionCallee LastUse = VI::getDeclaration(
        M, VI::vgpu_lastuse, {VI::OverloadType(Raw->getType())});
    // The first insertion point lies after the phis, which must stay at the head of their block.
    auto Insert = [&](BasicBlock *BB) {
      CallInst::Create(LastUse, {Raw}, "", BB->getFirstInsertionPt());
    };
    if (Common) {
      Insert(Common);
    } else {
      // Walks forward from the blocks of the image calls. Blocks already in Reached are not
      // expanded again, so the walk ends even when there are loops.
      SmallPtrSet<BasicBlock *, 8> Reached;
      SmallVector<BasicBlock *, 8> Work;
      for (CallInst *C : Images)
        Work.push_back(C->getParent());
      while (!Work.empty()) {
        BasicBlock *BB = Work.pop_back_val();
        if (!Reached.insert(BB).second)
          continue;
        append_range(Work, successors(BB));
      }
      // Going through F in block order, not through the pointer set, keeps the order of insertion
      // independent of addresses. A block without successors counts as an exit.
      for (BasicBlock &BB : F)
        if (Reached.count(&BB) && succ_empty(&BB))
          Insert(&BB);
    }
  }
  // Operand 5 alone is replaced. An image call that holds K in another operand as well remains a
  // user and keeps K from being queued.
  for (CallInst *C : Images)
    for (unsigned I = 0; I < C->arg_size(); ++I)
      if (I == 5 && C->getArgOperand(I) == K)
        C->setArgOperand(I, Raw);
  // A block-information call that still has users (other than the image
  // operations just rewritten) stays.
  if (K->use_empty() || all_of(K->users(), [&](User *U) {
        auto *I = dyn_cast<Instruction>(U);
        return I && Queued.count(I);
      }))
    queueOnce(K, Erase, Queued);
  return true;
}

// Rebuilds a half-valued call with a float result when its users do nothing but widen it. The new
// value replaces those fpext users, so the trip through half disappears. Returns the new call, or
// null if the call keeps its type.
CallInst *
OpenGLWorkarounds::promoteTexture(CallInst *C,
                                  SmallVectorImpl<Instruction *> &Erase) {
  Type *Ty = C->getType();
  if (!Ty->getScalarType()->isHalfTy() || !onlyWidenedToFloat(C))
    return nullptr;
  Module &M = *C->getModule();
  unsigned Id = calleeID(C);
  unsigned Overloads = std::min(4u, std::max(1u, VI::getMinOverloadCount(Id)));
  SmallVector<VI::OverloadType, 4> Tys{VI::OverloadType(withFloatElements(Ty))};
  for (unsigned I = 1; I < Overloads && I < C->arg_size(); ++I)
    Tys.push_back(VI::OverloadType(C->getArgOperand(I)->getType()));
  FunctionType *FT = VI::getType(M.getContext(), Id, Tys);
  if (FT->getNumParams() != C->arg_size())
    return nullptr;
  // A derivative takes its operand in its result type: the half operand is
  // widened with it.
  SmallVector<Value *, 8> Args(C->args());
  // For a derivative of <2 x half> the parameter is now <2 x float>, so its operand gets an fpext
  // in front of the call. A mismatch other than half to float gives up the promotion.
  for (unsigned I = 0; I < Args.size(); ++I) {
    Type *Want = FT->getParamType(I);
    if (Args[I]->getType() == Want)
      continue;
    if (!Args[I]->getType()->isFPOrFPVectorTy() ||
        Want->getScalarType() != Type::getFloatTy(M.getContext()) ||
        !Args[I]->getType()->getScalarType()->isHalfTy())
      return nullptr;
    Args[I] = new FPExtInst(Args[I], Want, "", C->getIterator());
  }
  Function *Decl = VI::getDeclaration(M, Id, Tys);
  CallInst *New = CallInst::Create(Decl, Args, "", C->getIterator());
  New->takeName(C);
  SmallVector<std::pair<unsigned, MDNode *>, 4> MDs;
  // getAllMetadata includes the debug location, so this loop carries it over as well.
  C->getAllMetadata(MDs);
  for (auto &[Kind, Node] : MDs)
    New->setMetadata(Kind, Node);
  SmallVector<User *, 4> Users(C->users());
  for (User *U : Users) {
    if (auto *X = dyn_cast<ExtractElementInst>(U)) {
      // An extraction from the old call yields half. The new one reads the promoted call, yields
      // float and stands in for the fpext users of the old one.
      auto *NX = ExtractElementInst::Create(New, X->getIndexOperand(), "",
                                            X->getIterator());
      NX->takeName(X);
      SmallVector<User *, 4> XUsers(X->users());
      for (User *XU : XUsers) {
        VGPU_ASSERT(isFPExtToFloat(XU), "unexpected user of a promoted call");
        XU->replaceAllUsesWith(NX);
        Erase.push_back(cast<Instruction>(XU));
      }
      // Queued after its fpext users, just as C is queued after the loop over its own users,
      // because erasure runs in this order.
      Erase.push_back(X);
      continue;
    }
    VGPU_ASSERT(isFPExtToFloat(U), "unexpected user of a promoted call");
    U->replaceAllUsesWith(New);
    Erase.push_back(cast<Instruction>(U));
  }
  Erase.push_back(C);
  return New;
}

// Lets a float coordinate use its components directly where they were narrowed and widened back.
// The coordinate is operand 2 of fsampler and operand 0 of the derivatives. Scalar coordinates,
// and vectors built in other ways than those below, stay as they are.
bool OpenGLWorkarounds::forceCoordinate(CallInst *C,
                                        SmallVectorImpl<Instruction *> &Erase,
                                        SmallPtrSetImpl<Instruction *> &Queued) {
  unsigned Id = calleeID(C);
  unsigned Index = Id == VI::vgpu_fsampler ? 2 : 0;
  if (Index >= C->arg_size())
    return false;
  Value *Coord = C->getArgOperand(Index);
  auto *VT = dyn_cast<VectorType>(Coord->getType());
  if (!VT || !VT->getElementType()->isFloatTy())
    return false;
  bool Changed = false;
  if (auto *Ins = dyn_cast<InsertElementInst>(Coord)) {
    // Operand 1 is the inserted scalar and operand 0 the vector beneath it, so the walk goes from
    // the last insertion back to the first. It ends at a base that is no insertelement.
    while (Ins) {
      Changed |= stripNarrowing(Ins->getOperandUse(1), Erase, Queued);
      Ins = dyn_cast<InsertElementInst>(Ins->getOperand(0));
    }
    return Changed;
  }
  unsigned MapId = calleeID(Coord);
  if (MapId == VI::vgpu_fcreate_map2 || MapId == VI::vgpu_fcreate_map3 ||
      MapId == VI::vgpu_fcreate_map4 || MapId == VI::vgpu_fcreate_map5 ||
      MapId == VI::vgpu_fcreate_map8 || MapId == VI::vgpu_fcreate_map10) {
    // A map call takes the components as separate arguments, so each argument is a slot to strip.
    auto *Map = cast<CallInst>(Coord);
    for (Use &U : Map->args())
      Changed |= stripNarrowing(U, Erase, Queued);
  }
  return Changed;
}

bool OpenGLWorkarounds::runOnFunction(Function &F) {
  if (F.isDeclaration())
    return false;
  SmallVector<Instruction *, 16> Erase;
  SmallPtrSet<Instruction *, 16> Queued;
  const Module &M = *F.getParent();
  bool Changed = false;
  // Work is a snapshot of the function, so instructions created on the way, such as the clones
  // made by flushLoad, are not visited. Its pointers stay valid because erasure waits until the
  // loop is done.
  SmallVector<Instruction *, 32> Work;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      Work.push_back(&I);
  for (Instruction *I : Work) {
    if (Queued.count(I))
      continue;
    if (auto *L = dyn_cast<LoadInst>(I)) {
      // A load is considered only if getNamedAddrSpaceBase gives a result for its address space.
      // The two flags then choose float and half loads separately, by element type.
      if (!getNamedAddrSpaceBase(M, L->getPointerAddressSpace()))
        continue;
      Type *Elt = L->getType()->getScalarType();
      if ((Elt->isFloatTy() && flushDenormFloatLoads) ||
          (Elt->isHalfTy() && flushDenormHalfLoads))
        Changed |= flushLoad(L, Erase);
      continue;
    }
    auto *C = dyn_cast<CallInst>(I);
    if (!C)
      continue;
    unsigned Id = calleeID(C);
    if (Id == VI::vgpu_calculateBlockInfo) {
      Changed |= rewriteBlockInfo(C, Erase, Queued);
      continue;
    }
    if (Id != VI::vgpu_dsx && Id != VI::vgpu_dsy && Id != VI::vgpu_fsampler)
      continue;
    if (!forceTexCoord && !enableTexturePromoteWA)
      continue;
    if (enableTexturePromoteWA)
      if (CallInst *New = promoteTexture(C, Erase)) {
        // C has to follow the promotion: the old call is queued for erasure, so a coordinate
        // stripped there would be lost.
        C = New;
        Changed = true;
      }
    if (forceTexCoord)
      Changed |= forceCoordinate(C, Erase, Queued);
  }
  for (Instruction *I : Erase)
    I->eraseFromParent();
  return Changed;
}

PreservedAnalyses OpenGLWorkaroundsPass::run(Function &F,
                                             FunctionAnalysisManager &) {
  return Impl.runOnFunction(F) ? PreservedAnalyses::none()
                               : PreservedAnalyses::all();
}

} // namespace vgpu
