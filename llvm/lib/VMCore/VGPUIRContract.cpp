//===- VGPUIRContract.cpp - Writers and readers of contract forms ---------===//
//
// The combine-group form, the markers and the language code of a stage.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Type.h"

using namespace llvm;

namespace vgpu {
namespace contract {

uint32_t getModuleShaderLanguage(const Module &M) {
  const GlobalVariable *GV = M.getGlobalVariable(ShaderLang, true);
  if (!GV || !GV->hasInitializer())
    return LangOther;
  const auto *CDS = dyn_cast<ConstantDataSequential>(GV->getInitializer());
  if (!CDS || CDS->getNumElements() == 0)
    return LangOther;
  return uint32_t(CDS->getElementAsInteger(0));
}

uint32_t getShaderLanguageForStage(unsigned Stage) {
  switch (Stage) {
  case 0:
    return LangVertex;
  case 1:
    return LangTessControl;
  case 2:
    return LangTessEval;
  case 3:
    return LangGeometry;
  case 4:
    return LangFragment;
  case 5:
    return LangCompute;
  default:
    return LangOther;
  }
}

int32_t getDefaultConstantStoreLimit(unsigned Stage) {
  static const int32_t Limits[6] = {208, 32, 48, 32, 192, 192};
  return Stage < 6 ? Limits[Stage] : -1;
}

bool addDefaultConstantStoreLimit(Module &M) {
  if (M.getNamedMetadata(ConstantStoreLimits))
    return false;
  auto *G = M.getNamedGlobal(ShaderLang);
  auto *Init = G && G->hasInitializer()
                   ? dyn_cast<ConstantDataVector>(G->getInitializer())
                   : nullptr;
  if (!Init || Init->getNumElements() < 2 ||
      !Init->getElementType()->isIntegerTy(32) ||
      Init->getElementAsInteger(1) != ShaderKindGL)
    return false;
  uint64_t Lang = Init->getElementAsInteger(0);
  for (unsigned Stage = 0; Stage != 6; ++Stage)
    if (getShaderLanguageForStage(Stage) == Lang) {
      LLVMContext &Ctx = M.getContext();
      M.getOrInsertNamedMetadata(ConstantStoreLimits)
          ->addOperand(MDNode::get(
              Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                       Type::getInt32Ty(Ctx),
                       getDefaultConstantStoreLimit(Stage), true))}));
      return true;
    }
  return false;
}

static Metadata *i32MD(LLVMContext &Ctx, uint32_t V) {
  return ConstantAsMetadata::get(
      ConstantInt::get(Type::getInt32Ty(Ctx), V));
}

static bool isCombinable(ArrayRef<Value *> Members) {
  if (Members.size() < MinCombineGroup || Members.size() > MaxCombineGroup)
    return false;
  for (Value *V : Members)
    if (!V || !isa<Instruction>(V))
      return false;
  return true;
}

MDNode *setCombineGroup(ArrayRef<Value *> Members, unsigned Kind,
                        ArrayRef<Metadata *> Numbers) {
  if (!isCombinable(Members) || Numbers.size() <= Members.size())
    return nullptr;
  LLVMContext &Ctx = Members.front()->getContext();
  MDNode *Group = MDNode::getDistinct(Ctx, {Numbers[Members.size()]});
  for (unsigned I = 0; I < Members.size(); ++I)
    cast<Instruction>(Members[I])
        ->setMetadata(Kind, MDNode::get(Ctx, {Group, Numbers[I]}));
  return Group;
}

MDNode *setCombineGroup(ArrayRef<Value *> Members) {
  if (!isCombinable(Members))
    return nullptr;
  LLVMContext &Ctx = Members.front()->getContext();
  Metadata *Numbers[MaxCombineGroup + 1];
  for (unsigned I = 0; I <= Members.size(); ++I)
    Numbers[I] = i32MD(Ctx, I);
  return setCombineGroup(Members, Ctx.getMDKindID(Combine),
                         ArrayRef<Metadata *>(Numbers, Members.size() + 1));
}

static bool readI32(const MDOperand &Op, unsigned &Out) {
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Op);
  if (!C || C->getBitWidth() > 64)
    return false;
  Out = uint32_t(C->getZExtValue());
  return true;
}

static_assert(InstructionMetadataKinds[CombineKindIndex] == Combine &&
                  InstructionMetadataKinds[PromoteToBufferKindIndex] ==
                      PromoteToBuffer,
              "kind positions out of step with the list");

bool getCombineGroup(const Instruction &I, CombineMember &Out) {
  Out = CombineMember();
  // Most instructions carry no tag: no kind lookup for them.
  if (!I.hasMetadataOtherThanDebugLoc())
    return false;
  MDNode *Tag =
      I.getMetadata(getInstructionKindID(I.getContext(), CombineKindIndex));
  if (!Tag || Tag->getNumOperands() != 2)
    return false;
  auto *Group = dyn_cast_or_null<MDNode>(Tag->getOperand(0).get());
  unsigned Component = 0, Count = 0;
  if (!Group || !Group->isDistinct() || Group->getNumOperands() != 1 ||
      !readI32(Tag->getOperand(1), Component) ||
      !readI32(Group->getOperand(0), Count) || Count < MinCombineGroup ||
      Count > MaxCombineGroup || Component >= Count)
    return false;
  Out.Group = Group;
  Out.Component = Component;
  Out.Count = Count;
  return true;
}

void setMarker(Module &M, const char *Name) { M.getOrInsertNamedMetadata(Name); }

bool hasMarker(const Module &M, const char *Name) {
  return M.getNamedMetadata(Name) != nullptr;
}

} // namespace contract
} // namespace vgpu
