//===- MultiViewExpansion.cpp - One position per view --------------------===//
//
// The expansion is possible when no output but the position depends on the
// view index: a walk back from the other outputs' register writes in the
// last block of "main" refuses at the view-index load, at memory the view
// may change (storage buffers, images) and at values of no known origin;
// uniforms, inputs and register reads are allowed. Branches a phi depends on
// are walked through their terminators.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/MultiViewExpansion.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/CtrlDepGraph.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "intrinsics/VGPUIntrinsics.h"

#include <map>
#include <string>

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// Turns the single position output of a multiview shader into one output per view by wrapping the
// body of "main" in a loop over the views. runOnModule drives it: initialize finds "main" and the
// loads of the view index, canExpand applies the limits and the dependence walk, and expand
// rewrites the module. The order matters, since the later steps use members that initialize sets
// and the block shape that canExpand has checked. The refusals come before the first edit.
constexpr uint32_t ViewIndexCode = 206;
constexpr uint32_t PositionCode = 152;
constexpr uint32_t PerViewPositionFormat = 3985187;
constexpr unsigned ViewLimitWord = 10;
constexpr unsigned ReservedSlotsFlag = 19;

// The type code is the second lowest byte of field4. PerViewPositionFormat is 0x3CCF23, so the
// entries that expand adds have code 207 and do not match PositionCode (152) in a later scan.
uint32_t typeCode(const VGPUSymbolInfo &Info) { return (Info.field4 >> 8) & 0xFF; }

// Whether V calls the intrinsic Name (any of its typed instances).
bool callsNamed(const Value *V, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F)
    return false;
  StringRef N = F->getName();
  // The dot keeps longer names apart: for "llvm.vgpu.image.load", a callee
  // "llvm.vgpu.image.load.x" matches and "llvm.vgpu.image.loadx" does not.
  return N == Name || (N.starts_with(Name) && N.size() > Name.size() &&
                       N[Name.size()] == '.');
}

bool callsAny(const Value *V, std::initializer_list<StringRef> Names) {
  for (StringRef N : Names)
    if (callsNamed(V, N))
      return true;
  return false;
}

bool isRegisterWrite(const Value *V) {
  return callsAny(V, {"llvm.vgpu.global.fset.reg", "llvm.vgpu.global.iset.reg",
                      "llvm.vgpu.scalar.fset.reg", "llvm.vgpu.scalar.iset.reg"});
}

GlobalVariable *writeTarget(const CallInst *CI) {
  return dyn_cast<GlobalVariable>(
      CI->getArgOperand(0)->stripPointerCasts());
}

std::vector<VGPUSymbolInfo> decodeList(const NamedMDNode *List) {
  std::vector<VGPUSymbolInfo> Out;
  for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
    VGPUSymbolInfo Info;
    decodeSymbolInfo(List->getOperand(I), Info);
    Out.push_back(Info);
  }
  return Out;
}

} // namespace

// False means the pass cannot go on: there is no "main" with a body, or another function loads the
// view index. A missing view-index input is no obstacle and gives true with an empty load list.
bool MultiViewExpansionPass::initialize(Module &M) {
  module = &M;
  basesList = M.getNamedMetadata(contract::NamedAddrSpaceBases);
  mainFunction = nullptr;
  for (Function &F : M)
    if (!F.isDeclaration() && F.getName() == "main") {
      mainFunction = &F;
      break;
    }
  // Drops what an earlier run left behind; after expand the load list holds pointers to erased
  // instructions.
  viewIndexInput = nullptr;
  viewIndexLoads.clear();
  for (const VGPUSymbolInfo &Info :
       decodeList(M.getNamedMetadata(contract::SymbolsInput)))
    if (typeCode(Info) == ViewIndexCode) {
      viewIndexInput = Info.value;
      break;
    }
  if (!mainFunction)
    return false;
  if (!viewIndexInput)
    return true;
  // A pointer into a named address space is tied to its variable by the address space number, so
  // the base is looked up there; other pointers are traced to their underlying object.
  auto ReadsViewIndex = [&](const LoadInst &L) {
    const Value *P = L.getPointerOperand();
    unsigned AS = P->getType()->getPointerAddressSpace();
    if (contract::isNamedAddrSpace(AS))
      return getNamedAddrSpaceBase(M, AS) == viewIndexInput;
    return getUnderlyingObject(P) == viewIndexInput;
  };
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *L = dyn_cast<LoadInst>(&I); L && ReadsViewIndex(*L)) {
          // A read outside "main" would keep the view index after the
          // input is gone.
          if (&F != mainFunction)
            return false;
          viewIndexLoads.push_back(L);
        }
  return true;
}

bool MultiViewExpansionPass::isViewIndependent() {
  std::set<const GlobalVariable *> CbGlobals, Inputs;
  if (NamedMDNode *Cb = module->getNamedMetadata(contract::CbLocations))
    for (MDNode *N : Cb->operands()) {
      VGPUNamedPointer R;
      if (decodeNamedPointer(N, R) && R.value)
        CbGlobals.insert(R.value);
    }
  for (const VGPUSymbolInfo &Info :
       decodeList(module->getNamedMetadata(contract::SymbolsInput)))
    if (Info.value)
      Inputs.insert(Info.value);
  GlobalVariable *Position = nullptr;
  for (const VGPUSymbolInfo &Info :
       decodeList(module->getNamedMetadata(contract::SymbolsOutput)))
    if (typeCode(Info) == PositionCode && Info.value)
      Position = Info.value;

  SmallPtrSet<const Value *, 32> Visited;
  SmallVector<const Value *, 32> Work;
  SmallPtrSet<const Value *, 2> ViewLoads(viewIndexLoads.begin(),
                                           viewIndexLoads.end());
  // Returns false to refuse an operand. One seen before is accepted at once, which also ends
  // cycles through phis; a new instruction is queued and judged when it is popped.
  auto Look = [&](const Value *Op) {
    if (!Visited.insert(Op).second)
      return true;
    if (isa<Instruction>(Op)) {
      Work.push_back(Op);
      return true;
    }
    // This test has to precede the one for constants, since a GlobalVariable is itself a Constant
    // and would be accepted there.
    if (isa<GlobalVariable>(Op))
      return false;
    // A branch's targets carry no value.
    return isa<Constant>(Op) || isa<Function>(Op) || isa<BasicBlock>(Op);
  };
  for (Instruction &I : mainFunction->back())
    if (isRegisterWrite(&I)) {
      auto *CI = cast<CallInst>(&I);
      if (writeTarget(CI) != Position && CI->arg_size() > 1 &&
          !Look(CI->getArgOperand(1)))
        return false;
    }
  while (!Work.empty()) {
    const Value *V = Work.pop_back_val();
    if (ViewLoads.count(V))
      return false;
    // A register read ends its path here. Going on to its operands would refuse it, because the
    // register is a global variable.
    if (callsAny(V, {"llvm.vgpu.global.fget.reg", "llvm.vgpu.global.iget.reg"}))
      continue;
    if (callsAny(V, {"llvm.vgpu.image.atomics", "llvm.vgpu.image.load",
                     "llvm.vgpu.ldgba", "llvm.vgpu.ldiba",
                     "llvm.vgpu.atomic64.add.oob", "llvm.vgpu.atomic64.and.oob",
                     "llvm.vgpu.atomic64.cmp.xchg.oob",
                     "llvm.vgpu.atomic64.dec.oob", "llvm.vgpu.atomic64.imax.oob",
                     "llvm.vgpu.atomic64.imin.oob", "llvm.vgpu.atomic64.inc.oob",
                     "llvm.vgpu.atomic64.or.oob", "llvm.vgpu.atomic64.umax.oob",
                     "llvm.vgpu.atomic64.umin.oob", "llvm.vgpu.atomic64.xchg.oob",
                     "llvm.vgpu.atomic64.xor.oob"}))
      return false;
    const auto *I = cast<Instruction>(V);
    // A load through a named address space is judged by its base: variables from CbLocations or
    // the input list pass, another known base is refused. A load straight from a global variable
    // is refused below, when Look meets the pointer operand.
    if (const auto *L = dyn_cast<LoadInst>(I)) {
      unsigned AS = L->getPointerAddressSpace();
      if (contract::isNamedAddrSpace(AS))
        if (const GlobalVariable *G = getNamedAddrSpaceBase(*module, AS))
          if (!CbGlobals.count(G) && !Inputs.count(G))
            return false;
    }
    for (const Value *Op : I->operands())
      if (!Look(Op))
        return false;
    // A phi's value also depends on which edge was taken, so the terminator controlling an
    // incoming block is queued and its condition is walked like an operand. Visited keeps a shared
    // terminator from being queued twice.
    if (const auto *Phi = dyn_cast<PHINode>(I))
      for (const BasicBlock *B : Phi->blocks())
        if (BasicBlock *Branch = controlDeps ? controlDeps->lookup(B) : nullptr)
          if (Instruction *T = Branch->getTerminator();
              T && Visited.insert(T).second)
            Work.push_back(T);
  }
  return true;
}

bool MultiViewExpansionPass::canExpand() {
  if (stage == 3)
    return false;
  bool HaveLimits = chipFeatures && chipFeatures->hasTable();
  int32_t Limit = HaveLimits ? chipFeatures->getValue(ViewLimitWord) : 0;
  if (HaveLimits && int32_t(numViews) > Limit)
    return false;
  std::vector<VGPUSymbolInfo> Outputs =
      decodeList(module->getNamedMetadata(contract::SymbolsOutput));
  // Some outputs take slots from the view limit. Codes 153 and 154 share one slot, and 154 counts
  // only with a variable behind it. With a limit of 8 and codes 154, 208 and 209 present, Reserved
  // is 3, so 5 views pass and 6 are refused.
  if (HaveLimits && chipFeatures->hasFlag0(ReservedSlotsFlag)) {
    bool Has153 = false, Has154 = false, Has208 = false, Has209 = false;
    for (const VGPUSymbolInfo &Info : Outputs) {
      uint32_t Code = typeCode(Info);
      Has154 |= Code == 154 && Info.value;
      Has153 |= Code == 153;
      Has208 |= Code == 208;
      Has209 |= Code == 209;
    }
    int32_t Reserved = (Has154 || Has153) + Has208 + Has209;
    if (int32_t(numViews) > Limit - Reserved)
      return false;
  }
  // The loop runs from the one exit at the end of "main".
  for (BasicBlock &BB : *mainFunction)
    if (isa<ReturnInst>(BB.getTerminator()) != (&BB == &mainFunction->back()))
      return false;
  std::set<const GlobalVariable *> Others;
  for (const VGPUSymbolInfo &Info : Outputs)
    if (Info.value && typeCode(Info) != PositionCode)
      Others.insert(Info.value);
  // With the position as the sole output, nothing else could differ between views, so the cap and
  // the walk below are skipped.
  if (Others.empty())
    return true;
  // The per-view positions share the cap of 32 with the other outputs: 28 others leave room for 4
  // views.
  if (Others.size() + numViews > 32)
    return false;
  return viewIndexLoads.empty() || isViewIndependent();
}

void MultiViewExpansionPass::expand() {
  LLVMContext &C = module->getContext();
  NamedMDNode *Outputs = module->getNamedMetadata(contract::SymbolsOutput);
  VGPU_ASSERT(Outputs, "multiview stage without its output list");
  VGPUSymbolInfo PositionInfo;
  int PositionIndex = -1, Code130Index = -1;
  for (unsigned I = 0; I < Outputs->getNumOperands(); ++I) {
    VGPUSymbolInfo Info;
    decodeSymbolInfo(Outputs->getOperand(I), Info);
    if (typeCode(Info) == PositionCode && PositionIndex < 0) {
      PositionInfo = Info;
      PositionIndex = int(I);
    } else if (typeCode(Info) == 130 && Code130Index < 0) {
      Code130Index = int(I);
    }
  }
  GlobalVariable *P = PositionIndex >= 0 ? PositionInfo.value : nullptr;
  VGPU_ASSERT(P, "multiview stage without its position");

  // One output per view.
  Type *Vec4 = FixedVectorType::get(Type::getFloatTy(C), 4);
  std::vector<GlobalVariable *> Views;
  for (uint32_t I = 0; I < numViews; ++I) {
    std::string Name = "gl_Position[" + std::to_string(I) + "]";
    GlobalVariable *G = module->getNamedGlobal(Name);
    // An existing variable of that name is reused. The assert matters because LLVM would silently
    // rename a new global whose name is taken.
    if (!G) {
      VGPU_ASSERT(!module->getNamedValue(Name),
                  "per-view position name taken by something else");
      G = new GlobalVariable(*module, Vec4, false, GlobalValue::ExternalLinkage,
                             UndefValue::get(Vec4), Name, nullptr,
                             GlobalValue::NotThreadLocal, P->getAddressSpace());
    }
    Views.push_back(G);
    // The entry copies the position's, with its own variable and format. The layout advances by 4
    // per view, so view 2 sits 8 above the original position.
    VGPUSymbolInfo Info = PositionInfo;
    Info.value = G;
    Info.field4 = PerViewPositionFormat;
    Info.layout += 4 * uint64_t(I);
    Outputs->addOperand(VGPUSymbolInfo::createMDNode(C, Info));
  }
  // The entry with code 130 moves up by the growth of the position: one became numViews, so with 4
  // views its layout rises by 12.
  if (Code130Index >= 0) {
    VGPUSymbolInfo Info;
    decodeSymbolInfo(Outputs->getOperand(unsigned(Code130Index)), Info);
    Info.layout += 4 * uint64_t(numViews - 1);
    Outputs->setOperand(unsigned(Code130Index),
                        VGPUSymbolInfo::createMDNode(C, Info));
  }

  // entry -> body... -> exit.
  Function &F = *mainFunction;
  BasicBlock *Entry = &F.getEntryBlock();
  BasicBlock *Last = &F.back();
  // The order of the two splits matters when "main" is a single block. The first gives Exit just
  // the return; the second then moves the rest into FirstBody and leaves Entry with a branch. Last
  // is now that emptied Entry, so LastBody has to be FirstBody.
  BasicBlock *Exit = Last->splitBasicBlock(Last->getTerminator());
  BasicBlock *FirstBody = Entry->splitBasicBlock(Entry->begin());
  BasicBlock *LastBody = Last == Entry ? FirstBody : Last;
  IRBuilder<> B(Entry->getTerminator());
  ArrayType *ArrayTy = ArrayType::get(Vec4, numViews);
  AllocaInst *Array = B.CreateAlloca(ArrayTy);

  B.SetInsertPoint(Exit->getTerminator());
  IntegerType *I32 = Type::getInt32Ty(C);
  Function *Write = VI::getDeclaration(
      *module, VI::vgpu_global_fset_reg,
      {VI::OverloadType::pointerTo(Vec4, P->getAddressSpace()), Vec4});
  for (uint32_t I = 0; I < numViews; ++I) {
    Value *V;
    // A view whose mask bit is clear gets a zero position, though its iteration still runs. With
    // mask 5 and 3 views, views 0 and 2 load their slots and view 1 is zero.
    if (useViewMask && !(viewMask >> I & 1))
      V = Constant::getNullValue(Vec4);
    else
      V = B.CreateLoad(Vec4, B.CreateConstInBoundsGEP2_32(ArrayTy, Array, 0, I));
    CallInst *Call = B.CreateCall(
        Write, {Views[I], V, ConstantInt::get(I32, 0), ConstantInt::get(I32, 4)});
    Call->addFnAttr(Attribute::NoUnwind);
  }

  // Stack slots and register reads run once (a read whose operands the
  // body computes stays).
  for (auto It = FirstBody->begin(); It != FirstBody->end();) {
    Instruction &I = *It++;
    // A read may move if its instruction operands are already in Entry. The block is visited in
    // order, so a read that depends on one just moved can follow it.
    bool Read =
        callsAny(&I, {"llvm.vgpu.global.fget.reg", "llvm.vgpu.global.iget.reg"});
    if (Read)
      for (const Value *Op : I.operands())
        if (auto *OI = dyn_cast<Instruction>(Op); OI && OI->getParent() != Entry)
          Read = false;
    if (isa<AllocaInst>(I) || Read)
      I.moveBefore(Entry->getTerminator());
  }
  // The other outputs are written once, at the exit.
  CallInst *PositionWrite = nullptr;
  Instruction *OthersAt = &*Exit->getFirstNonPHIIt();
  for (auto It = LastBody->begin(); It != LastBody->end();) {
    Instruction &I = *It++;
    if (!isRegisterWrite(&I))
      continue;
    auto *CI = cast<CallInst>(&I);
    // The position write stays to supply the value for the array slot. The other writes run after
    // the loop with the last iteration's values, which canExpand has found independent of the
    // view.
    if (writeTarget(CI) == P && !PositionWrite)
      PositionWrite = CI;
    else
      CI->moveBefore(OthersAt);
  }
  VGPU_ASSERT(PositionWrite, "multiview stage without its position write");

  // The loop over the views.
  B.SetInsertPoint(FirstBody, FirstBody->begin());
  // Counts the views from 0. The old entry block had no predecessors, so Entry and LastBody are
  // the two incoming edges.
  PHINode *View = B.CreatePHI(I32, 2);
  View->addIncoming(ConstantInt::get(I32, 0), Entry);
  LastBody->getTerminator()->eraseFromParent();
  B.SetInsertPoint(LastBody);
  Value *Slot = B.CreateInBoundsGEP(ArrayTy, Array,
                                    {ConstantInt::get(I32, 0), View});
  B.CreateStore(PositionWrite->getArgOperand(1), Slot);
  // The test follows the body, so the body runs at least once. With 2 views, Next is 1 and the
  // loop repeats, then 2 and control leaves for Exit.
  Value *Next = B.CreateAdd(View, ConstantInt::get(I32, 1));
  Value *More = B.CreateICmpULT(Next, ConstantInt::get(I32, numViews));
  B.CreateCondBr(More, FirstBody, Exit);
  View->addIncoming(Next, LastBody);

  // The loads become the loop counter, resized when the input is read with another integer width.
  // View dominates them, since the whole old body lies inside the loop.
  for (LoadInst *L : viewIndexLoads) {
    Value *Index = View;
    if (L->getType() != I32) {
      IRBuilder<> At(L);
      Index = At.CreateZExtOrTrunc(View, L->getType());
    }
    L->replaceAllUsesWith(Index);
    L->eraseFromParent();
  }
  PositionWrite->eraseFromParent();
  // Removes a variable only when no real use is left; metadata references do not count as uses.
  // Null is accepted because a module may have no view-index input.
  auto EraseGlobal = [&](GlobalVariable *G) {
    if (!G)
      return;
    // Named-space bases and symbol nodes keep a null in its place.
    G->removeDeadConstantUsers();
    if (G->use_empty())
      G->eraseFromParent();
  };
  EraseGlobal(viewIndexInput);
  EraseGlobal(P);
}

bool MultiViewExpansionPass::runOnModule(
    Module &M, function_ref<const CtrlDepGraph *(Function &)> GetGraph) {
  if (!initialize(M))
    return false;
  // Needs the mainFunction that initialize has found. The graph describes the blocks before expand
  // splits them, so it serves the checks and not the rewrite.
  controlDeps = GetGraph(*mainFunction);
  if (!canExpand())
    return false;
  expand();
  M.getOrInsertNamedMetadata(MultiplePositionMarker);
  return true;
}

MultiViewExpansionPass
createMultiViewExpansionPass(const VGPUTargetFeatures *ChipFeatures,
                             uint32_t Stage, uint32_t NumViews,
                             bool UseViewMask, uint32_t ViewMask) {
  return MultiViewExpansionPass(ChipFeatures, Stage, NumViews, UseViewMask,
                                ViewMask);
}

PreservedAnalyses MultiViewExpansionModulePass::run(Module &M,
                                                    ModuleAnalysisManager &AM) {
  FunctionAnalysisManager &FAM =
      AM.getResult<FunctionAnalysisManagerModuleProxy>(M).getManager();
  bool Changed = Impl.runOnModule(M, [&](Function &F) -> const CtrlDepGraph * {
    return FAM.getResult<CtrlDepAnalysis>(F).Graph.get();
  });
  return Changed ? PreservedAnalyses::none() : PreservedAnalyses::all();
}

} // namespace vgpu
