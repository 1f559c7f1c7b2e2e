//===- PackPSInputs.cpp - Dense input slots of a fragment stage -----------===//
//
// Runs last in the lowering of a linked fragment stage. Every read of an
// input register is accounted for first; only then are the registers laid
// out again, so that a read the pass does not understand leaves the module
// untouched.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/PackPSInputs.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

constexpr uint32_t PackedKind = 9;
// The position takes bits 44 to 51 of layout and the flag bit 60, clear of the low 20 bits that
// hold the absolute component.
constexpr unsigned PackedPositionShift = 44;
constexpr uint64_t PackedPositionMask = 0xFFull << PackedPositionShift;
constexpr uint64_t PackedFlag = 1ull << 60;

unsigned intrinsicOf(const CallInst &C) {
  const Function *F = C.getCalledFunction();
  return F && F->isIntrinsic() ? getIntrinsicID(*F) : 0;
}

bool isRegisterRead(unsigned Id) {
  return Id == VI::vgpu_global_fget_reg || Id == VI::vgpu_global_iget_reg;
}

// Counts four components per register: 13 is component 1 of register 3, from 13 & 3 and 13 >> 2.
uint32_t absoluteComponent(const VGPUSymbolInfo &Info) {
  return uint32_t(Info.layout & 0xFFFFF);
}

uint32_t packedPosition(const VGPUSymbolInfo &Info) {
  return uint32_t((Info.layout & PackedPositionMask) >> PackedPositionShift);
}

unsigned componentsOf(const Type *T) {
  if (const auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

} // namespace

// Loads the whole input list on the first call and returns null for a global without a symbol.
// Later calls insert nothing into SymbolMap, so returned pointers hold until runOnModule clears
// it. Order is the index in the metadata list.
PackPSInputs::SymbolEntry *PackPSInputs::lookupSymbol(GlobalVariable *G) {
  if (!SymbolsLoaded) {
    SymbolsLoaded = true;
    NamedMDNode *List = M->getOrInsertNamedMetadata(contract::SymbolsInput);
    for (unsigned I = 0; I < List->getNumOperands(); ++I) {
      SymbolEntry E;
      decodeSymbolInfo(List->getOperand(I), E.Info);
      if (!E.Info.value)
        continue;
      E.Node = List->getOperand(I);
      E.Order = I;
      SymbolMap[E.Info.value] = E;
    }
  }
  auto It = SymbolMap.find(G);
  return It == SymbolMap.end() ? nullptr : &It->second;
}

// Records one call in RegisterMap, or sets Abandoned when a read cannot be traced to a constant
// range of a known symbol. ldlv and interpolate carry an absolute location and take a register
// read as their source, which supplies the global, the first component and the count.
void PackPSInputs::collectRead(CallInst &Call) {
  unsigned Id = intrinsicOf(Call);
  if (!Id)
    return;
  CallInst *Source = nullptr;
  ConstantInt *Location = nullptr;
  if (Id == VI::vgpu_ldlv || Id == VI::vgpu_interpolate) {
    unsigned SourceOp = Id == VI::vgpu_ldlv ? 0 : 1;
    Location = dyn_cast<ConstantInt>(Call.getArgOperand(SourceOp + 1));
    Source = dyn_cast<CallInst>(Call.getArgOperand(SourceOp));
    if (!Location || !Source || !intrinsicOf(*Source)) {
      Abandoned = true;
      return;
    }
  } else if (isRegisterRead(Id)) {
    // In this mode a register read counts through the ldlv or interpolate call that uses it. One
    // without users is noted for removal.
    if (InterpolatedReadsOnly) {
      if (Call.use_empty())
        DeadReads.push_back(&Call);
      return;
    }
    Source = &Call;
  } else {
    return;
  }
  if (!isRegisterRead(intrinsicOf(*Source))) {
    Abandoned = true;
    return;
  }
  auto *G = dyn_cast<GlobalVariable>(Source->getArgOperand(0)->stripPointerCasts());
  auto *First = dyn_cast<ConstantInt>(Source->getArgOperand(1));
  auto *Count = dyn_cast<ConstantInt>(Source->getArgOperand(2));
  SymbolEntry *S = G && First && Count ? lookupSymbol(G) : nullptr;
  if (!S) {
    Abandoned = true;
    return;
  }
  // A symbol of another kind is not packed, so its read is passed over without abandoning the
  // module.
  if (S->Info.kind != PackedKind)
    return;
  uint32_t Absolute = absoluteComponent(S->Info);
  // With Absolute 13 and First 1, the location operand must be 14.
  if (Location && Location->getZExtValue() != First->getZExtValue() + Absolute)
    VGPU_UNREACHABLE("input read at a location its register read does not give");
  RegisterEntry &R = RegisterMap[Absolute >> 2];
  if (!InterpolatedReadsOnly)
    R.Width = std::max(R.Width, componentsOf(G->getValueType()));
  // End is where this read stops within the register: component 1, First 1 and Count 2 give 4.
  // Width is thus at least the starting component of each recorded input, which
  // assignPackedPositions relies on when it subtracts.
  unsigned End = (Absolute & 3) + unsigned(First->getZExtValue()) +
                 unsigned(Count->getZExtValue());
  R.Width = std::max(R.Width, End);
  // A plain register read creates the entry too, although it joins neither list, so its symbol
  // still receives a packed position.
  auto &Entry = R.Inputs[S->Order];
  Entry.first = G;
  if (Id == VI::vgpu_interpolate)
    Entry.second.Interpolations.push_back(&Call);
  else if (Id == VI::vgpu_ldlv)
    Entry.second.VaryingLoads.push_back(&Call);
}

// Lays the registers end to end, each taking Width components, and writes the positions to the
// symbol metadata. If register 0 has width 2 and register 3 follows, absolute component 13 gets
// position 2 + 1 = 3. Returns true if a register moved or a symbol shrank.
bool PackPSInputs::assignPackedPositions() {
  unsigned Next = 0;
  bool Changed = false;
  for (auto &[Register, R] : RegisterMap) {
    if (!Changed)
      Changed = Next != 4 * Register;
    for (auto &[Order, Entry] : R.Inputs) {
      (void)Order;
      SymbolEntry &S = *lookupSymbol(Entry.first);
      unsigned C = unsigned(S.Info.layout & 3);
      // Components past the last one read are cut off: start 1, field2 3 and Width 2 leave field2
      // at 1.
      if (R.Width < C + S.Info.field2) {
        S.Info.field2 = R.Width - C;
        Changed = true;
      }
      uint64_t Position = C + Next;
      // The low bits keep the absolute component, which rewriteReads needs to work out its shift.
      S.Info.layout = (S.Info.layout & ~PackedPositionMask) |
                      (Position << PackedPositionShift) | PackedFlag;
      MDNode *New = VGPUSymbolInfo::createMDNode(S.Node->getContext(), S.Info);
      if (New && New != S.Node) {
        // Uniqued nodes have no tracked uses: the list takes the new one.
        NamedMDNode *List = M->getOrInsertNamedMetadata(contract::SymbolsInput);
        for (unsigned I = 0; I < List->getNumOperands(); ++I)
          if (List->getOperand(I) == S.Node)
            List->setOperand(I, New);
        S.Node = New;
      }
    }
    Next += R.Width;
  }
  return Changed;
}

// Has to run after assignPackedPositions, whose new layouts it takes from the cached symbols.
// Absolute 13 at position 3 gives a Shift of 10, so a read at location 14 moves to 4. The register
// reads keep their operands, since First counts from the start of the global.
void PackPSInputs::rewriteReads() {
  for (auto &[Register, R] : RegisterMap) {
    (void)Register;
    for (auto &[Order, Entry] : R.Inputs) {
      (void)Order;
      const VGPUSymbolInfo &Info = lookupSymbol(Entry.first)->Info;
      int64_t Shift = int64_t(absoluteComponent(Info)) - int64_t(packedPosition(Info));
      if (Shift == 0)
        continue;
      auto Move = [&](CallInst *Call, unsigned Op) {
        auto *Old = dyn_cast<ConstantInt>(Call->getArgOperand(Op));
        if (!Old)
          VGPU_UNREACHABLE("input read whose location is no constant");
        // APInt subtraction wraps at the operand's width, so a negative Shift moves the location
        // up.
        Call->setArgOperand(Op, ConstantInt::get(Old->getType(),
                                                 Old->getValue() - uint64_t(Shift)));
      };
      for (CallInst *Call : Entry.second.Interpolations)
        Move(Call, 2);
      for (CallInst *Call : Entry.second.VaryingLoads)
        Move(Call, 1);
    }
  }
  NamedMDNode *List = M->getOrInsertNamedMetadata(contract::SymbolsInput);
  // Gathered before the replacement, because replaceAllUsesWith also updates metadata that refers
  // to the global, and the loop below is reading that metadata.
  SmallVector<GlobalVariable *, 8> Unread;
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    VGPUSymbolInfo Info;
    decodeSymbolInfo(List->getOperand(I), Info);
    if (!Info.value || Info.kind != PackedKind)
      continue;
    auto It = RegisterMap.find(absoluteComponent(Info) >> 2);
    if (It == RegisterMap.end() || It->second.Width == 0)
      Unread.push_back(Info.value);
  }
  for (GlobalVariable *G : Unread)
    G->replaceAllUsesWith(ConstantPointerNull::get(G->getType()));
}

bool PackPSInputs::runOnModule(Module &Mod) {
  M = &Mod;
  // State from an earlier module is dropped. SymbolsLoaded must be reset together with SymbolMap,
  // or lookups would search an empty map.
  Abandoned = SymbolsLoaded = false;
  RegisterMap.clear();
  SymbolMap.clear();
  DeadReads.clear();
  if (contract::getModuleShaderLanguage(Mod) != contract::LangFragment)
    return false;
  for (Function &F : Mod) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *Call = dyn_cast<CallInst>(&I)) {
          collectRead(*Call);
          if (Abandoned)
            return false;
        }
  }
  // Positions are recorded in eight bits; a layout that needs more is left
  // alone.
  unsigned Next = 0;
  // Repeats the arithmetic of assignPackedPositions without writing, so a layout that does not fit
  // is turned down before a call is erased or a symbol changed. Position 255 still fits.
  for (const auto &[Register, R] : RegisterMap) {
    (void)Register;
    for (const auto &[Order, Entry] : R.Inputs) {
      (void)Order;
      if ((lookupSymbol(Entry.first)->Info.layout & 3) + Next > 255)
        return false;
    }
    Next += R.Width;
  }
  bool Changed = !DeadReads.empty();
  for (CallInst *Call : DeadReads)
    Call->eraseFromParent();
  DeadReads.clear();
  if (RegisterMap.empty())
    return Changed;
  bool Moved = assignPackedPositions();
  if (Moved)
    rewriteReads();
  // True even when nothing moved, because the positions and the flag have been written to the
  // symbols.
  return true;
}

PreservedAnalyses PackPSInputsPass::run(Module &M, ModuleAnalysisManager &) {
  if (!Impl.runOnModule(M))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
