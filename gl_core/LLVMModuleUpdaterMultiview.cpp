//===- LLVMModuleUpdaterMultiview.cpp - The view index at link time ------===//
//
// Multiview programs read the view index as the input "gl_ViewID_OVR" (or
// from constant memory as "$constRam_viewID"): the per-view foveation
// arrays are indexed by it, a view outside the view mask writes a zero
// position, and a stage in front of the last vertex stage may read it once
// so that the hardware provides it.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "intrinsics/VGPUIntrinsics.h"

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
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {

// Codes are compared with the second-lowest byte of a symbol record's field4, so they have to fit
// in eight bits.
constexpr uint32_t PositionCode = 152;
constexpr uint32_t ViewIndexCode = 206;

const char *const PerViewArrays[] = {
    "$FragCoordFovScaleFactorVec2Array", "$FragCoordFovOffsetVec2Array",
    "$SubpassFragCoordFovScaleFactorVec2Array",
    "$SubpassFragCoordFovOffsetVec2Array", "$FragmentSizeUVec2Array",
    "$PointSizeFovScaleFactorFloat32Array"};

// Gives the first global of the list whose code matches: a field4 of 0x9801 has 0x98, or 152, in
// bits 8 to 15. A missing list and a list without a match both give null, which callers must
// handle.
GlobalVariable *findByCode(const Module &M, const char *List, uint32_t Code) {
  const NamedMDNode *N = M.getNamedMetadata(List);
  for (unsigned I = 0; N && I < N->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N->getOperand(I), Info);
    if (((Info.field4 >> 8) & 0xFF) == Code && Info.value)
      return Info.value;
  }
  return nullptr;
}

Function *findMain(Module &M) {
  Function *F = M.getFunction("main");
  VGPU_ASSERT(F && !F->isDeclaration(), "stage module without its main");
  return F;
}

// A read of the i32 input G at component 0 before At.
CallInst *readInput(Module &M, GlobalVariable *G, Instruction *At) {
  LLVMContext &C = M.getContext();
  Type *I32 = Type::getInt32Ty(C);
  Function *Read =
      VI::getDeclaration(M, VI::vgpu_global_iget_reg,
                         {I32, VI::OverloadType::pointerTo(I32, 0)});
  IRBuilder<> B(At);
  // The intrinsic is declared for a pointer in address space 0, so a global that lives elsewhere
  // is cast first.
  Value *Ptr = G->getAddressSpace() == 0
                   ? static_cast<Value *>(G)
                   : B.CreateAddrSpaceCast(G, PointerType::get(C, 0));
  CallInst *Call =
      B.CreateCall(Read, {Ptr, ConstantInt::get(I32, 0), ConstantInt::get(I32, 1)});
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

} // namespace

// Redirects loads through the null pointers of named address spaces to the element of the current
// view. The module stays unchanged if neither a complete pair nor a single array is present, or if
// the list of address-space bases is missing.
void LLVMModuleUpdater::lowerFoveationConstants() {
  // Serves as a set of the arrays found; the mapped value equals the key.
  std::map<const GlobalVariable *, GlobalVariable *> Arrays;
  auto Has = [&](const char *Name) {
    GlobalVariable *G = module->getGlobalVariable(Name, true);
    if (G)
      Arrays[G] = G;
    return G != nullptr;
  };
  // Every array found is recorded, also when its partner is missing.
  bool Frag0 = Has(PerViewArrays[0]), Frag1 = Has(PerViewArrays[1]);
  bool Sub0 = Has(PerViewArrays[2]), Sub1 = Has(PerViewArrays[3]);
  bool Frag = Frag0 && Frag1;
  bool Subpass = Sub0 && Sub1;
  bool Size = Has(PerViewArrays[4]);
  bool Point = Has(PerViewArrays[5]);
  NamedMDNode *Bases = module->getNamedMetadata(contract::NamedAddrSpaceBases);
  if (!(Frag || Subpass || Size || Point) || !Bases)
    return;
  LLVMContext &C = module->getContext();
  Type *I32 = Type::getInt32Ty(C);

  // The pointer the view index is loaded through.
  Value *Ptr = nullptr;
  Type *LoadTy = I32;
  if (bound.viewIdGlobal) {
    Ptr = bound.viewIdGlobal;
  } else {
    GlobalVariable *G = addViewIDInput();
    VGPU_ASSERT(Bases->getNumOperands() <= 8388607u,
                "named address spaces exhausted");
    // The index of the new named address space is the operand count before the record is added:
    // with three records present it is 3. Taking the count after addOperand would name a space
    // that has no record.
    unsigned AS = contract::NamedAddrSpaceBit | Bases->getNumOperands();
    Bases->addOperand(MDNode::get(C, {ValueAsMetadata::get(G)}));
    Ptr = ConstantPointerNull::get(PointerType::get(C, AS));
  }
  Function *Main = findMain(*module);
  Instruction *At = &*Main->getEntryBlock().getFirstNonPHIOrDbgOrAlloca();
  Instruction *ViewIndex;
  // An existing view index load is moved to the top of main's entry block, so that its value is
  // available to the array loads after it.
  if (auto *L = dyn_cast_or_null<LoadInst>(bound.viewIdLoad)) {
    L->moveBefore(At);
    ViewIndex = L;
  } else {
    ViewIndex = new LoadInst(LoadTy, Ptr, "", At);
  }

  // Loads of the per-view arrays take the view's element.
  std::map<unsigned, GlobalVariable *> SpaceOf;
  for (unsigned I = 0; I < Bases->getNumOperands(); ++I) {
    vgpu::VGPUNamedPointer R;
    // A record's position in the list is its address-space index, which ties a null pointer's
    // address space back to the array it stands for.
    if (vgpu::decodeNamedPointer(Bases->getOperand(I), R) && R.value &&
        Arrays.count(R.value))
      SpaceOf[contract::NamedAddrSpaceBit | I] = R.value;
  }
  for (Function &F : *module)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *L = dyn_cast<LoadInst>(&I);
        auto *Null = L ? dyn_cast<ConstantPointerNull>(L->getPointerOperand())
                       : nullptr;
        // The view index may itself be loaded through such a null pointer and must not be indexed
        // by its own result.
        if (!Null || L == ViewIndex)
          continue;
        auto It = SpaceOf.find(Null->getType()->getAddressSpace());
        if (It == SpaceOf.end())
          continue;
        Value *Index = ViewIndex;
        IRBuilder<> B(L);
        // A reused load may have another integer width, while the element index is built as i32.
        if (Index->getType() != I32)
          Index = B.CreateZExtOrTrunc(Index, I32);
        // The leading 0 steps through the pointer and the second index selects the element: for
        // 8-byte elements view 1 reads at byte 8. The new instructions go in front of L, so the
        // walk over the block remains valid.
        L->setOperand(0, B.CreateInBoundsGEP(It->second->getValueType(), Null,
                                             {ConstantInt::get(I32, 0), Index}));
      }
}

// Rewrites the value operand of the position write and leaves the write in place, so a masked view
// still writes a position.
void LLVMModuleUpdater::maskPositionByView(uint32_t ViewMask) {
  GlobalVariable *Position =
      findByCode(*module, contract::SymbolsOutput, PositionCode);
  VGPU_ASSERT(Position, "multiview stage without its position output");
  GlobalVariable *Input =
      findByCode(*module, contract::SymbolsInput, ViewIndexCode);
  Function *Main = findMain(*module);
  CallInst *Write = nullptr;
  // The search covers main's last block and takes the first position write there. Pointer casts
  // are stripped because the write may address the output through a cast.
  for (Instruction &I : Main->back()) {
    auto *CI = dyn_cast<CallInst>(&I);
    Function *F = CI ? CI->getCalledFunction() : nullptr;
    if (F && F->getName().starts_with("llvm.vgpu.global.fset.reg") &&
        CI->getArgOperand(0)->stripPointerCasts() == Position) {
      Write = CI;
      break;
    }
  }
  VGPU_ASSERT(Write, "multiview stage without its position write");
  // An input that already carries the view index is reused, which avoids a second one.
  GlobalVariable *View = Input ? Input : addViewIDInput();
  CallInst *Index =
      readInput(*module, View, &*Main->getEntryBlock().getFirstInsertionPt());
  IRBuilder<> B(Write);
  Type *I32 = Index->getType();
  // With a mask of 5, view 2 gives bit 4 and 4 & 5 is nonzero, so the position is kept; view 1
  // gives bit 2 and 2 & 5 is 0, so zero is written.
  Value *Bit = B.CreateShl(ConstantInt::get(I32, 1), Index);
  Value *Enabled = B.CreateICmpNE(
      B.CreateAnd(Bit, ConstantInt::get(I32, ViewMask)), ConstantInt::get(I32, 0));
  Value *V = Write->getArgOperand(1);
  Write->setArgOperand(
      1, B.CreateSelect(Enabled, V, Constant::getNullValue(V->getType())));
}

void LLVMModuleUpdater::readViewIndexAtExit() {
  Function *Main = findMain(*module);
  // The result has no user; the read itself is the purpose. It stands before the terminator of
  // main's last block.
  readInput(*module, addViewIDInput(), Main->back().getTerminator());
}

GlobalVariable *LLVMModuleUpdater::getConstRamViewIndex() {
  return vgpu::getConstRamViewIndex(*module, genFlagB);
}
