//===- FragmentBuiltInJoin.cpp - Built-in varyings into the fragment stage ===//
//
// After the user varyings of a pair are packed, the built-in outputs of the
// last vertex-processing stage meet the built-in inputs of the fragment
// stage: outputs nobody needs go, and the rest take the slots behind the
// user varyings. On the SPIR-V path a fragment built-in that the producer
// never writes reads as zero.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vglc;
using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Settles which built-ins pass from the last vertex-processing stage to the fragment stage and
// where they sit. It decides by the link bits of the records: unused outputs are deleted from the
// producer module, the remaining records are sorted by class and given slots from BaseSlots
// upward, and each slot is written to the record and to the module metadata. The steps depend on
// their order, because the join sets the bits that removal and placement read, and clip and cull
// distances are combined only after they have slots.
constexpr uint32_t DeactivateMask = 0xFEFFBFFFu;
// An active output with this bit gets a slot even when the fragment stage has no matching input.
constexpr uint32_t LinkAlonePlacedBit = 1u << 13;
// An input with this bit gets its own slot when it is not linked to an output.
constexpr uint32_t LinkConsumerPlacedBit = 1u << 14;
// Only protects an unmatched output from removal. It does not earn a slot by itself.
constexpr uint32_t LinkKeptAloneBit = 1u << 15;

const char *nameOf(const VGLC_GLSL_SYMBOL &R) { return R.name ? R.name : ""; }

bool calls(const User *U, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(U);
  return CI && CI->getCalledFunction() &&
         CI->getCalledFunction()->getName().starts_with(Name);
}

// The fragment input G that no producer writes: its reads become zero, its
// node leaves the input list and G leaves the module.
void replaceUnwrittenInput(Module &M, GlobalVariable *G) {
  // The list node goes first, while G still exists to be looked up by.
  LLVMModuleUpdater::removeListNodes(M, contract::SymbolsInput, G);
  // Instructions are collected and erased after the walks, since erasing them inside would
  // invalidate the user lists being iterated.
  std::vector<Instruction *> Erase;
  for (User *U : G->users()) {
    auto *Read = dyn_cast<CallInst>(U);
    if (!Read)
      VGPU_UNREACHABLE("unwritten fragment built-in used outside a call");
    for (User *RU : Read->users()) {
      auto *Use = cast<Instruction>(RU);
      if (calls(Use, "llvm.vgpu.interpolate")) {
        // An interpolated read yields a floating-point value, so its uses get 0.0 of the same
        // type.
        Use->replaceAllUsesWith(ConstantFP::get(Use->getType(), 0.0));
      } else if (calls(Use, "llvm.vgpu.ldlv")) {
        // A flat load is consumed through extracts, so the zero has to replace each extract and
        // not the load. Any other use stops the link as unreachable.
        for (User *E : Use->users()) {
          if (!isa<ExtractElementInst>(E))
            VGPU_UNREACHABLE("flat load of a built-in used outside an extract");
          E->replaceAllUsesWith(
              ConstantInt::get(Type::getInt32Ty(M.getContext()), 0));
          Erase.push_back(cast<Instruction>(E));
        }
      } else {
        VGPU_UNREACHABLE("unwritten fragment built-in read by an unknown call");
      }
      Erase.push_back(Use);
    }
    Erase.push_back(Read);
  }
  // References are dropped in a first pass so that the second can erase in any order, though the
  // collected instructions use one another.
  for (Instruction *I : Erase)
    I->dropAllReferences();
  for (Instruction *I : Erase)
    I->eraseFromParent();
  LLVMModuleUpdater::eraseGlobal(G);
}

// The first bit that is set decides: linked outputs sort first, then inputs placed alone, then
// outputs placed alone. A record both linked and marked for placement alone is class 1. Records
// with none of the bits answer 0, but placement does not collect them.
uint32_t placementClass(const VGLC_GLSL_SYMBOL &R) {
  if (R.linkWord & LinkLinkedBit)
    return 1;
  if (R.linkWord & LinkConsumerPlacedBit)
    return 2;
  if (R.linkWord & LinkAlonePlacedBit)
    return 3;
  return 0;
}

} // namespace

unsigned Linker::linkFragmentBuiltIns(uint32_t Position,
                                      LLVMModuleUpdater &Producer,
                                      uint32_t BaseSlots, bool &Changed) {
  VGLC_GLSL_SYMBOLDATA &S = symbolData[Position];
  VGLC_GLSL_SYMBOLDATA &T = symbolData[Position + 1];
  Module &SM = *modules[Position], &TM = *modules[Position + 1];
  VGLC_GLSL_SYMBOL *Outs = S.symbols[KindBuiltInOutput];
  VGLC_GLSL_SYMBOL *Ins = T.symbols[KindBuiltInInput];
  uint32_t OutCount = activeRecordCount(S, KindBuiltInOutput);
  uint32_t InCount = activeRecordCount(T, KindBuiltInInput);
  // Tries location and start component first when the record has a location, then the name.
  auto Lookup = [&](const VGLC_GLSL_SYMBOL &X) {
    int32_t Index = -1;
    return const_cast<VGLC_GLSL_SYMBOL *>(findCounterpart(
        X, KindBuiltInInput, Ins, InCount, false, &Index, true, true));
  };

  // 1. Join.
  std::vector<bool> Removable(OutCount, false);
  VGLC_GLSL_SYMBOL *Clip = nullptr, *Cull = nullptr;
  for (uint32_t J = 0; J < OutCount; ++J) {
    VGLC_GLSL_SYMBOL &O = Outs[J];
    uint32_t Id = getBuiltInId(O);
    // Inactive records with ids 1 and 2 are passed over, so Clip and Cull stay null unless the
    // distance is really in use.
    if (!(O.linkWord & LinkLinkedBit) ||
        (!(O.flags & QualActiveBit) && (Id == 1 || Id == 2)))
      continue;
    if (Id == 1)
      Clip = &O;
    else if (Id == 2)
      Cull = &O;
    VGLC_GLSL_SYMBOL *I = Lookup(O);
    if (!I) {
      // An unmatched output is removed unless one of the two bits protects it. A protected one
      // loses its linked mark, so that placement treats it as an output standing alone.
      if (!(O.linkWord & (LinkAlonePlacedBit | LinkKeptAloneBit)))
        Removable[J] = true;
      else
        O.linkWord &= ~LinkLinkedBit;
    } else if (getBuiltInId(*I) == 6) {
      // Marking the input keeps it out of InputList below. Its slot comes from the output, and it
      // must not get a second one.
      I->linkWord |= LinkLinkedBit;
    }
  }
  // 2. Clip and cull distances are linked together.
  if (Clip && Cull &&
      bool(Clip->linkWord & LinkLinkedBit) != bool(Cull->linkWord & LinkLinkedBit)) {
    // If only one of the two is linked, both become so and are placed by the same rule. A distance
    // marked here may have no fragment input, which the placement loop allows for.
    Clip->linkWord |= LinkLinkedBit;
    Cull->linkWord |= LinkLinkedBit;
  }

  // 3. Removal.
  bool AnyRemovable = false;
  std::vector<VGLC_GLSL_SYMBOL *> Candidates;
  for (uint32_t J = 0; J < OutCount; ++J) {
    VGLC_GLSL_SYMBOL &O = Outs[J];
    if (!Removable[J]) {
      Candidates.push_back(&O);
      continue;
    }
    AnyRemovable = true;
    uint32_t N = 0;
    bool Separate = getSeparateElementCount(O, stageCodes[Position],
                                            KindBuiltInOutput, SM, N);
    // No elements means there is no global to delete.
    if (N == 0)
      continue;
    if (!Separate) {
      Producer.deleteOutputGlobal(nameOf(O));
      continue;
    }
    // An output split into separate globals has one per element, and each must be deleted under
    // its own element name.
    std::string Element;
    for (uint32_t E = 0; E < N; ++E) {
      buildElementName(Element, nameOf(O), E);
      Producer.deleteOutputGlobal(Element);
    }
  }

  // 4. Fragment inputs.
  std::vector<VGLC_GLSL_SYMBOL *> List;
  std::vector<VGLC_GLSL_SYMBOL *> InputList;
  for (uint32_t K = 0; K < InCount; ++K) {
    VGLC_GLSL_SYMBOL &I = Ins[K];
    if (isSPIRV && getBuiltInId(I) == 3) {
      int32_t Index = -1;
      // The search runs against all active outputs, including those removed above.
      if (!findCounterpart(I, KindBuiltInOutput, Outs, OutCount, false, &Index,
                           true, true)) {
        // The mask clears bits 14 and 24 of the flags and leaves the others.
        I.flags &= DeactivateMask;
        // The second argument lets the lookup find globals with local linkage too.
        GlobalVariable *G = TM.getGlobalVariable(nameOf(I), true);
        if (!G)
          VGPU_UNREACHABLE("fragment built-in without its global");
        replaceUnwrittenInput(TM, G);
      }
    }
    // Linked inputs are excluded because they receive the slot of their output.
    if ((I.linkWord & LinkConsumerPlacedBit) && !(I.linkWord & LinkLinkedBit))
      InputList.push_back(&I);
  }

  // 5. Placement.
  for (VGLC_GLSL_SYMBOL *O : Candidates) {
    uint32_t Id = getBuiltInId(*O);
    bool Active = O->flags & QualActiveBit;
    if ((Active || (Id != 1 && Id != 2)) &&
        ((O->linkWord & LinkLinkedBit) ||
         (Active && (O->linkWord & LinkAlonePlacedBit))))
      List.push_back(O);
  }
  List.insert(List.end(), InputList.begin(), InputList.end());
  // The sort is stable, so records of equal class and location keep their collected order and the
  // slots come out the same on every run.
  std::stable_sort(List.begin(), List.end(),
                   [](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
                     uint32_t CA = placementClass(*A), CB = placementClass(*B);
                     if (CA != CB)
                       return CA < CB;
                     return A->location < B->location;
                   });
  // Starting at BaseSlots keeps the built-ins behind the slots that the user varyings already
  // took.
  BuiltInSlotAllocator Allocator(false, BaseSlots, VaryingLocationLimit,
                                 isSeparable);
  NamedMDNode *OutList = SM.getNamedMetadata(contract::SymbolsOutput);
  NamedMDNode *InList = TM.getNamedMetadata(contract::SymbolsInput);
  for (VGLC_GLSL_SYMBOL *X : List) {
    uint32_t Slot = 0, Start = 0;
    bool Placed;
    if (X->linkWord & LinkLinkedBit)
      Placed = Allocator.placeRuleA(*X, Slot, Start);
    else if (X->linkWord & LinkConsumerPlacedBit)
      Placed = Allocator.placeRuleC(*X, Slot, Start);
    else
      Placed = Allocator.placeRuleB(*X, Slot, Start);
    // The entries before this one have already been written to records and metadata when the link
    // fails here.
    if (!Placed) {
      reportLinkError(LinkOutOfRange, "input", nameOf(*X));
      infoSink->append("Error: Linking failed.");
      return 4;
    }
    // 6. The slot reaches both records and modules.
    setLocationHalf(*X, Slot);
    // Only the low four bits hold the start position: 0x125 with a Start of 2 becomes 0x122.
    X->layoutWord = (X->layoutWord & ~0xFu) | (Start & 0xF);
    // Such a record belongs to the fragment stage, so it is written to the input list and there is
    // no output to update.
    if (X->linkWord & LinkConsumerPlacedBit) {
      writeBuiltInSymbolSlots(*X, TM, KindBuiltInInput, stageCodes[Position + 1],
                              InList);
      continue;
    }
    writeBuiltInSymbolSlots(*X, SM, KindBuiltInOutput, stageCodes[Position],
                            OutList);
    if (!(X->linkWord & LinkLinkedBit))
      continue;
    VGLC_GLSL_SYMBOL *I = Lookup(*X);
    if (!I) {
      uint32_t Id = getBuiltInId(*X);
      // Ids 1 and 2 may be linked without an input, because one distance can take the mark from
      // the other.
      if (Id != 1 && Id != 2)
        VGPU_UNREACHABLE("linked built-in output without its fragment input");
      continue;
    }
    // Both sides are about to share one slot range, so their array lengths must agree.
    if ((X->flags & QualArrayBit) && X->arraySize != I->arraySize) {
      reportLinkError(LinkTypeMismatch, "input/output", nameOf(*X));
      infoSink->append("Error: Linking failed.");
      return 4;
    }
    setLocationHalf(*I, Slot);
    I->layoutWord = (I->layoutWord & ~0xFu) | (Start & 0xF);
    writeBuiltInSymbolSlots(*I, TM, KindBuiltInInput, stageCodes[Position + 1],
                            InList);
  }

  // 7. Clip and cull distances share their outputs.
  if (Clip || Cull)
    Producer.combineClipCullDistances(Clip, Cull, isSeparable);
  // 8.
  if (AnyRemovable || stageCodes[Position] == VGLC_STAGE_VERTEX)
    Changed = true;
  return 0;
}
