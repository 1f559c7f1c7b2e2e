//===- LLVMModuleUpdaterInterface.cpp - Outer interfaces of a program -----===//
//
// The inputs of a program's first stage and the outputs of its last face
// the application: vertex attributes, fragment outputs, the open interface
// of a separable program. Here they get their locations and components,
// checked against the device limits and each other; the built-in variables
// are placed behind the user locations, ESSL 1.00 attributes bound to one
// location are merged into one input, and clip and cull distances are
// combined into two output registers.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_core/Utils.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <map>
#include <set>

using namespace llvm;
using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Gives the interface variables of a stage their locations and components and rewrites the module
// to match. assignInterfaceLocations first reserves what is fixed by layout or client binding,
// then fits the rest into the gaps and hands the list to packInterfaceSymbols.
// assignBuiltInLocations starts at a location given by its caller, so the user interface has to be
// placed before it. Its last step joins clip and cull distances, and readCombinedClipCullElement
// finds an element in the result again. Placement is kept in the records themselves, which later
// steps read back.
int32_t signedComponent(const VGLC_GLSL_SYMBOL &R) {
  // Sign-extends the low four bits: 2 stays 2, while 15 becomes -1, which callers treat as no
  // component given.
  return int32_t(R.layoutWord << 28) >> 28;
}

void setComponent(VGLC_GLSL_SYMBOL &R, uint32_t Component) {
  R.layoutWord = (R.layoutWord & ~0xFu) | (Component & 0xF);
}

bool isActive(const VGLC_GLSL_SYMBOL &R) { return R.flags & QualActiveBit; }

uint32_t componentsOf(const VGLC_GLSL_SYMBOL &R) {
  return getComponentCount(getBasicTypeCode(R));
}

bool findClientBinding(const char *Name, uint32_t Stage,
                       const ClientBindings *Bindings, uint32_t &Location,
                       uint32_t &Component) {
  // Location and Component are written only on success. Lists of other stages are skipped, and the
  // first entry with the name wins.
  if (!Bindings || !Name)
    return false;
  for (uint32_t L = 0; Bindings->Lists && L < Bindings->Count; ++L) {
    const VGLC_LINK_RESERVED_LOCATION_LIST &List = Bindings->Lists[L];
    if (List.word != Stage)
      continue;
    for (uint32_t E = 0; List.entries && E < List.count; ++E)
      if (List.entries[E].name && StringRef(List.entries[E].name) == Name) {
        Location = List.entries[E].location;
        Component = List.entries[E].component;
        return true;
      }
  }
  return false;
}

// Occupancy of the locations of one call.
class LocationState {
public:
  // The vectors are indexed without a bounds check, so callers must test a range against the limit
  // before they ask about it.
  explicit LocationState(uint32_t Limit)
      : Bits(Limit, 0), Interpolation(Limit, 0), Class(Limit, 0) {}

  // Marks Count locations from Location, components [Component, +Width); a
  // collision leaves what was marked.
  bool reserve(uint32_t Location, uint32_t Count, uint32_t Component,
               uint32_t Width, uint32_t Interp, uint32_t TypeClass) {
    for (uint32_t L = Location; L < Location + Count; ++L) {
      if (!fits(L, Component, Width, Interp, TypeClass))
        return false;
      mark(L, Component, Width, Interp, TypeClass);
    }
    return true;
  }
  // Tests the whole range without marking it, which lets the first-fit search try one offset after
  // another with nothing to undo.
  bool isFree(uint32_t Location, uint32_t Count, uint32_t Component,
              uint32_t Width, uint32_t Interp, uint32_t TypeClass) const {
    for (uint32_t L = Location; L < Location + Count; ++L)
      if (!fits(L, Component, Width, Interp, TypeClass))
        return false;
    return true;
  }

private:
  bool fits(uint32_t L, uint32_t Component, uint32_t Width, uint32_t Interp,
            uint32_t TypeClass) const {
    // Variables may share a location only with equal interpolation and type class. A stored 0
    // means that nothing has set the value yet.
    if (Interpolation[L] && Interpolation[L] != Interp)
      return false;
    if (Class[L] && Class[L] != TypeClass)
      return false;
    // Width 2 at component 1 gives the mask 6, the second and third component. Component + Width
    // must not exceed 4.
    uint8_t Mask = uint8_t(((1u << Width) - 1) << Component);
    return !(Bits[L] & Mask);
  }
  void mark(uint32_t L, uint32_t Component, uint32_t Width, uint32_t Interp,
            uint32_t TypeClass) {
    Bits[L] |= uint8_t(((1u << Width) - 1) << Component);
    Interpolation[L] = Interp;
    Class[L] = TypeClass;
  }
  std::vector<uint8_t> Bits;
  std::vector<uint32_t> Interpolation;
  std::vector<uint32_t> Class;
};

// Interpolation code shifted by one so that 0 stays "free".
uint32_t interpolationKey(const VGLC_GLSL_SYMBOL &R) {
  return getInterpolationCode(R) + 1;
}

} // namespace

//===----------------------------------------------------------------------===//
// User interfaces
//===----------------------------------------------------------------------===//

unsigned LLVMModuleUpdater::assignInterfaceLocations(
    TInfoSink *Sink, uint32_t Direction, VGLC_GLSL_SYMBOLDATA &Data,
    const ClientBindings *Bindings, bool Packing, uint32_t &PackedCount,
    bool SkipInactive) {
  VGLC_GLSL_SYMBOL *Records = Data.symbols[Direction];
  uint32_t Count = Records ? Data.active[Direction] : 0;
  // With no records PackedCount keeps the value the caller gave it.
  if (Count == 0)
    return 0;
  bool Inputs = Direction == KindInput || Direction == KindPatchInput;
  // At these two interfaces the application sees the numbers, so the records are placed in their
  // given order. Other interfaces are sorted to fill the locations more tightly.
  bool ApiSide = (stage == VGLC_STAGE_VERTEX && Direction == KindInput) ||
                 (stage == VGLC_STAGE_FRAGMENT && Direction == KindOutput);
  bool VaryingSide = (stage == VGLC_STAGE_VERTEX && Direction == KindOutput) ||
                     (stage == VGLC_STAGE_FRAGMENT && Direction == KindInput);
  bool PackingMode = VaryingSide && Packing;
  bool DualSource = stage == VGLC_STAGE_FRAGMENT && Direction == KindOutput &&
                    module->getNamedMetadata(contract::HasDualSrcBlending);

  // Without a device the limit is 32 whatever the divisor. With one, a negative limit counts as 0,
  // and the divisor 4 turns components into locations: 128 components are 32 locations.
  auto Limit = [&](LimitWord W, unsigned Divisor = 1) {
    return device ? uint32_t(std::max(0, device->getLimit(W))) / Divisor : 32u;
  };
  uint32_t Max = 0;
  switch (stage) {
  case VGLC_STAGE_VERTEX:
    Max = Inputs ? Limit(LimitMaxVertexAttribs) : Limit(LimitMaxVertexOutputVectors);
    break;
  case VGLC_STAGE_TESS_CONTROL:
    Max = Inputs ? Limit(LimitMaxTessControlInputComponents, 4)
                 : Limit(LimitMaxTessControlOutputComponents, 4);
    break;
  case VGLC_STAGE_TESS_EVAL:
    Max = Inputs ? Limit(LimitMaxTessEvaluationInputComponents, 4)
                 : Limit(LimitMaxTessEvaluationOutputComponents, 4);
    break;
  case VGLC_STAGE_GEOMETRY:
    Max = Inputs ? Limit(LimitMaxGeometryInputComponents, 4)
                 : Limit(LimitMaxGeometryOutputComponents, 4);
    break;
  case VGLC_STAGE_FRAGMENT:
    Max = Inputs ? Limit(LimitMaxVertexOutputVectors) : Limit(LimitMaxDrawBuffers);
    break;
  default:
    break;
  }
  // With dual-source blending the table tracks the two source indices of location 0 rather than
  // draw buffers.
  if (DualSource)
    Max = 2;
  LocationState State(Max);
  const char *DirectionName = getSymbolTypeName(Direction);
  // The message goes to the info sink and, if there is one, to the device's print channel. The
  // closing line is added to the sink only. The result 4 is this method's error code.
  auto Report = [&](unsigned Code, const VGLC_GLSL_SYMBOL &R, bool Second) {
    std::string Line = std::string("Error: ") + DirectionName + " " +
                       (R.name ? R.name : "") + getInterfaceErrorMessage(Code) +
                       "\n";
    if (Sink)
      Sink->append(Line.c_str());
    if (device && device->Channel.Print)
      device->print(Line.c_str());
    if (Second && Sink)
      Sink->append("Error: Linking failed.");
    return 4u;
  };

  // Must run before the loop below: it gives the records their bound locations and marks those it
  // merged, so that their overlap is not reported as a conflict.
  if (stage == VGLC_STAGE_VERTEX && Direction == KindInput && languageVersion == 0)
    mergeAliasedAttributes(Records, Count, Direction, Bindings);

  std::vector<VGLC_GLSL_SYMBOL *> ToPack;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    uint32_t N;
    bool Separate = getSeparateElementCount(R, uint32_t(stage), Direction,
                                            *module, N);
    if (!Separate)
      N = Direction == KindPatchInput || Direction == KindPatchOutput
              ? std::max(1u, getElementCountLow(R))
              : std::max(1u, N);
    // Elements that nothing reads lose their globals before placement; matrix columns are left
    // alone.
    if (stage == VGLC_STAGE_FRAGMENT && Direction == KindInput && Separate &&
        !getMatrixColumnCount(getBasicTypeCode(R)))
      for (uint32_t E = 0; E < N; ++E) {
        std::string Name;
        buildElementName(Name, R.name, E);
        removeUnusedElementGlobal(Name);
      }
    // An inactive record is kept out of the packing list, yet a fixed location it has is still
    // checked and reserved below.
    if (!(SkipInactive && !isActive(R)))
      ToPack.push_back(&R);
    uint32_t Location = getLocation(R);
    int32_t Component = signedComponent(R);
    // A client binding counts only for a vertex input without a location in its layout, so the
    // layout takes precedence.
    if (Location == NoLocation && stage == VGLC_STAGE_VERTEX &&
        Direction == KindInput) {
      uint32_t L, C;
      if (findClientBinding(R.name, uint32_t(stage), Bindings, L, C)) {
        Location = L;
        Component = int32_t(C);
      }
    }
    // Records without a location wait for the search further down, which may use only what the
    // fixed ones leave free.
    if (Location == NoLocation)
      continue;
    uint32_t Reserved = Location;
    if (DualSource) {
      if (Location != 0)
        return Report(LinkOutOfRange, R, false);
      // Bits 20 to 23 of the layout word, sign-extended, are the source index. A negative index
      // turns into a huge unsigned number and fails the range test below.
      Reserved = uint32_t(int32_t(R.layoutWord << 8) >> 28);
    }
    uint32_t C = Component < 0 ? 0 : uint32_t(Component);
    // The first comparison has to come first: for a huge Reserved the sum in the second would wrap
    // round to a small number.
    if (Reserved >= Max || Reserved + N > Max)
      return Report(LinkOutOfRange, R, false);
    // Merged attributes carry this bit, set by mergeAliasedAttributes. They overlap on purpose, so
    // they skip the collision test.
    if (!(R.linkWord & (1u << 16))) {
      uint32_t Width = componentsOf(R);
      if (C > 3 || C + Width > 4)
        return Report(LinkOutOfRange, R, false);
      if (!State.reserve(Reserved, N, C, Width, interpolationKey(R),
                         getTypeClass(getBasicTypeCode(R))))
        return Report(LinkConflict, R, false);
    }
    // The location itself is written, not Reserved, so a dual-source output stays at location 0
    // whatever its index.
    setLocationHalf(R, Location);
    setComponent(R, C);
    // One placed record with this type code turns packing off for the whole call. The flag is read
    // only after this loop, so the order of the records does not matter.
    if (getBasicTypeCode(R) == 95)
      PackingMode = false;
  }

  auto ComponentsForSort = [](const VGLC_GLSL_SYMBOL *R) {
    uint32_t Code = getBasicTypeCode(*R);
    return Code > 29 ? 4u : getComponentCount(Code);
  };
  // Large arrays and wide types go first, while there is still unbroken room, and small ones fill
  // the gaps. The name settles ties, so distinct names give the same order however the records
  // were listed.
  if (!ApiSide)
    std::stable_sort(ToPack.begin(), ToPack.end(),
                     [&](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
                       uint32_t EA = getElementCountLow(*A),
                                EB = getElementCountLow(*B);
                       if (EA != EB)
                         return EA > EB;
                       uint32_t CA = ComponentsForSort(A), CB = ComponentsForSort(B);
                       if (CA != CB)
                         return CA > CB;
                       return StringRef(A->name ? A->name : "") <
                              StringRef(B->name ? B->name : "");
                     });

  for (VGLC_GLSL_SYMBOL *R : ToPack) {
    if (getLocation(*R) != NoLocation)
      continue;
    uint32_t N;
    bool Separate = getSeparateElementCount(*R, uint32_t(stage), Direction,
                                            *module, N);
    if (!Separate)
      N = Direction == KindPatchInput || Direction == KindPatchOutput
              ? std::max(1u, getElementCountLow(*R))
              : std::max(1u, N);
    uint32_t Width = componentsOf(*R);
    bool HasComponent = (R->layoutWord & 0xF) != NoComponent;
    uint32_t FirstOffset = 0, LastOffset = 0;
    // A given component pins the offset. Without packing, or for a record with one of the two copy
    // bits, a full location is claimed. Otherwise each offset that fits is tried: a vec2 can start
    // at component 0, 1 or 2.
    if (HasComponent) {
      FirstOffset = LastOffset = uint32_t(std::max(0, signedComponent(*R)));
    } else if (!PackingMode ||
               (R->linkWord & (LinkPositionCopyBit | LinkPointSizeCopyBit))) {
      Width = 4;
    } else {
      LastOffset = 4 - Width;
    }
    uint32_t Interp = interpolationKey(*R);
    uint32_t TypeClass = getTypeClass(getBasicTypeCode(*R));
    bool Placed = false;
    // First fit from location 0. With a vec3 in location 0, a float of the same interpolation and
    // type class goes to component 3 there when packing. The loop ends at the latest when N
    // locations no longer fit below Max.
    for (uint32_t L = 0; !Placed; ++L) {
      if (L + N > Max)
        return Report(LinkNoPlace, *R, true);
      for (uint32_t Offset = FirstOffset; Offset <= LastOffset; ++Offset)
        if (Offset + Width <= 4 &&
            State.isFree(L, N, Offset, Width, Interp, TypeClass)) {
          // Cannot fail, since isFree has just accepted the same arguments.
          State.reserve(L, N, Offset, Width, Interp, TypeClass);
          setLocationHalf(*R, L);
          setComponent(*R, Offset);
          Placed = true;
          break;
        }
    }
  }

  // The search assigned locations in order of size, so the list is put into location order before
  // packing.
  if (!ApiSide)
    std::stable_sort(ToPack.begin(), ToPack.end(),
                     [](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
                       return getLocation(*A) < getLocation(*B);
                     });
  if (stage == VGLC_STAGE_VERTEX && Direction == KindInput)
    dropUnrecordedAttributes(Records, Count);
  // A dual-source output needs room for two indices, which doubles the map; the size is at least 1
  // even for a limit of 0.
  InterfaceSlotMap Map(std::max(Max, 1u) * (DualSource ? 2 : 1));
  PackedCount = packInterfaceSymbols(*module, Direction, uint32_t(stage), Map,
                                     ToPack.data(), uint32_t(ToPack.size()),
                                     nullptr, this, PackingMode, true, apiFlag);
  return 0;
}

// Erases G with its entry reads, which only fill G again; false (and the
// module unchanged) when G has other uses.
static bool eraseUnreadAttribute(GlobalVariable *G) {
  // Works in two phases: the first only looks and gives up at the first use it does not know, the
  // second erases. Erasing during the check could leave the module half changed.
  SmallVector<StoreInst *, 2> Stores;
  for (User *U : G->users()) {
    if (auto *St = dyn_cast<StoreInst>(U)) {
      // G may also appear as the stored value, which means that its address escapes and it has to
      // stay.
      if (St->getPointerOperand() != G)
        return false;
      Stores.push_back(St);
      continue;
    }
    auto *CI = dyn_cast<CallInst>(U);
    Function *F = CI ? CI->getCalledFunction() : nullptr;
    if (!F || !(F->getName().starts_with("llvm.vgpu.global.fget.reg") ||
                F->getName().starts_with("llvm.vgpu.global.iget.reg")))
      return false;
    // A read feeds only element inserts on the way to the stores.
    SmallVector<const Value *, 8> Work{CI};
    while (!Work.empty()) {
      const Value *V = Work.pop_back_val();
      for (const User *W : V->users()) {
        if (auto *St = dyn_cast<StoreInst>(W)) {
          if (St->getPointerOperand() != G || St->getValueOperand() != V)
            return false;
        } else if (isa<InsertElementInst>(W)) {
          Work.push_back(W);
        } else {
          return false;
        }
      }
    }
  }
  // The stores go first, so that the values they held lose their uses and can be erased from the
  // last insert back to the reads.
  SmallVector<Instruction *, 16> Dead;
  for (StoreInst *St : Stores) {
    if (auto *I = dyn_cast<Instruction>(St->getValueOperand()))
      Dead.push_back(I);
    St->eraseFromParent();
  }
  SmallPtrSet<Instruction *, 16> Erased;
  while (!Dead.empty()) {
    Instruction *I = Dead.pop_back_val();
    // The set is asked first because an instruction can be on the list twice, and the second time
    // its pointer must not be followed. One that still has uses is skipped and listed again when a
    // later user of it is erased.
    if (Erased.count(I) || !I->use_empty())
      continue;
    for (Value *Op : I->operands())
      if (auto *OI = dyn_cast<Instruction>(Op))
        Dead.push_back(OI);
    Erased.insert(I);
    I->eraseFromParent();
  }
  // Reads whose values were never stored.
  SmallVector<Instruction *, 4> Reads;
  // Collected before erasing, since each erased read changes the user list being walked.
  for (User *U : G->users())
    if (auto *I = dyn_cast<Instruction>(U); I && I->use_empty())
      Reads.push_back(I);
  for (Instruction *I : Reads)
    I->eraseFromParent();
  // The global itself is left in the module. References from metadata are not uses, so its node in
  // the symbol list does not count here.
  return G->use_empty();
}

void LLVMModuleUpdater::dropUnrecordedAttributes(
    const VGLC_GLSL_SYMBOL *Records, uint32_t Count) {
  NamedMDNode *List = module->getNamedMetadata(contract::SymbolsInput);
  if (!List)
    return;
  // Inactive records count too, so only attributes without a record of their name are dropped.
  std::set<StringRef> Recorded;
  for (uint32_t I = 0; Records && I < Count; ++I)
    if (Records[I].name)
      Recorded.insert(Records[I].name);
  // An attribute without an active record is never placed: its node would
  // keep the declared location and alias a placed attribute's registers.
  SmallVector<GlobalVariable *, 4> Dropped;
  for (MDNode *N : List->operands()) {
    GlobalVariable *G = nodeGlobal(N);
    if (!G || contract::isNamedAddrSpace(G->getAddressSpace()))
      continue;
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    // The elements of a split array go by the array's name.
    StringRef Name = G->getName().split('[').first;
    // Only user inputs qualify: a nonzero type code in bits 8 to 15 keeps the attribute.
    if (Info.kind == contract::KindInput && !(Info.field4 & 0xFF00) &&
        !Recorded.count(Name))
      Dropped.push_back(G);
  }
  // The candidates were gathered beforehand because removeListNodes changes the list walked above.
  // An attribute with other uses keeps both its global and its node.
  for (GlobalVariable *G : Dropped)
    if (eraseUnreadAttribute(G))
      removeListNodes(*module, contract::SymbolsInput, G);
}

void LLVMModuleUpdater::removeUnusedElementGlobal(StringRef Name) {
  GlobalVariable *G = module->getGlobalVariable(Name, true);
  if (!G)
    return;
  // Gives up without a change if one use is not a register read or if a read's value is needed. A
  // global with no uses at all is erased as well.
  SmallVector<Instruction *, 4> Reads;
  for (User *U : G->users()) {
    auto *CI = dyn_cast<CallInst>(U);
    Function *F = CI ? CI->getCalledFunction() : nullptr;
    if (!F || !(F->getName().starts_with("llvm.vgpu.global.fget.reg") ||
                F->getName().starts_with("llvm.vgpu.global.iget.reg")) ||
        !CI->use_empty())
      return;
    Reads.push_back(CI);
  }
  for (Instruction *I : Reads)
    I->eraseFromParent();
  G->eraseFromParent();
}

//===----------------------------------------------------------------------===//
// Built-in interfaces
//===----------------------------------------------------------------------===//

unsigned LLVMModuleUpdater::assignBuiltInLocations(TInfoSink *Sink,
                                                   uint32_t Direction,
                                                   VGLC_GLSL_SYMBOLDATA &Data,
                                                   uint32_t FirstLocation,
                                                   bool Separable) {
  if (Direction != KindBuiltInInput && Direction != KindBuiltInOutput)
    VGPU_UNREACHABLE("built-in placement of a direction that is no built-in");
  VGLC_GLSL_SYMBOL *Records = Data.symbols[Direction];
  std::vector<VGLC_GLSL_SYMBOL *> List;
  // Records with none of the link word bits 12 to 14 set take no part. These bits also choose the
  // placement rule below.
  for (uint32_t I = 0; Records && I < Data.active[Direction]; ++I)
    if (Records[I].linkWord & (7u << 12))
      List.push_back(&Records[I]);
  if (List.empty())
    return 0;
  // The order matters, as the allocator hands out slots in the order of the requests.
  std::stable_sort(List.begin(), List.end(), compareLinkedFirst);
  BuiltInSlotAllocator Allocator(false, FirstLocation, VaryingLocationLimit,
                                 Separable);
  NamedMDNode *Symbols = module->getNamedMetadata(
      Direction == KindBuiltInInput ? contract::SymbolsInput
                                    : contract::SymbolsOutput);
  const VGLC_GLSL_SYMBOL *Clip = nullptr, *Cull = nullptr;
  for (VGLC_GLSL_SYMBOL *R : List) {
    uint32_t Id = getBuiltInId(*R);
    // An inactive clip or cull distance gets no slot and is also left out of the combined output
    // below.
    if ((Id == 1 || Id == 2) && !isActive(*R))
      continue;
    uint32_t Slot = 0, Start = 0;
    bool Placed;
    // Bit 12 takes precedence over bit 14; bit 13 alone leads to rule B.
    if (R->linkWord & (1u << 12))
      Placed = Allocator.placeRuleA(*R, Slot, Start);
    else if (R->linkWord & (1u << 14))
      Placed = Allocator.placeRuleC(*R, Slot, Start);
    else
      Placed = Allocator.placeRuleB(*R, Slot, Start);
    if (!Placed) {
      if (Sink)
        Sink->append("Error: Linking failed.");
      return 4;
    }
    // The record is updated before the call below, which is given the record and not the slot.
    setComponent(*R, Start);
    setLocationHalf(*R, Slot);
    writeBuiltInSymbolSlots(*R, *module, Direction, uint32_t(stage), Symbols);
    if (Id == 1)
      Clip = R;
    else if (Id == 2)
      Cull = R;
  }
  // Has to wait until the loop is done, because the address of a combined output is taken from the
  // location and component just written to the records.
  if (Direction == KindBuiltInOutput && (Clip || Cull))
    combineClipCullDistances(Clip, Cull, Separable);
  return 0;
}

void LLVMModuleUpdater::relocateBinningOutputs(VGLC_GLSL_SYMBOLDATA &Data) {
  // Starting at -1 makes the result right without user outputs too: Id 9 then goes to location 0
  // and Id 10 to location 1. With a highest user location of 4 they get 5 and 6.
  int32_t Highest = -1;
  NamedMDNode *Outputs = module->getNamedMetadata(contract::SymbolsOutput);
  for (unsigned I = 0; Outputs && I < Outputs->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(Outputs->getOperand(I), Info);
    // The layout word counts components, so it is divided by four to get the location.
    if (Info.kind == contract::KindOutput)
      Highest = std::max(Highest, int32_t((Info.layout & 0xFFFFF) >> 2));
  }
  VGLC_GLSL_SYMBOL *Records = Data.symbols[KindBuiltInOutput];
  for (uint32_t I = 0; Records && I < Data.active[KindBuiltInOutput]; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    uint32_t Id = getBuiltInId(R);
    if (Id != 9 && Id != 10)
      continue;
    uint32_t Location = uint32_t(Highest + (Id == 9 ? 1 : 2));
    // A record already in place keeps its component and its symbol node untouched.
    if (getLocation(R) == Location)
      continue;
    setLocationHalf(R, Location);
    setComponent(R, 0);
    writeBuiltInSymbolSlots(R, *module, KindBuiltInOutput, uint32_t(stage),
                            Outputs);
  }
}

//===----------------------------------------------------------------------===//
// Aliased vertex attributes
//===----------------------------------------------------------------------===//

void LLVMModuleUpdater::mergeAliasedAttributes(VGLC_GLSL_SYMBOL *Records,
                                               uint32_t Count,
                                               uint32_t Direction,
                                               const ClientBindings *Bindings) {
  // Ordered by location: the merged globals come out in a fixed order.
  std::map<uint32_t, std::vector<VGLC_GLSL_SYMBOL *>> ByLocation;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    uint32_t L, C;
    // Only attributes placed by a client binding can be merged here; a location from the layout
    // keeps a record out of the map.
    if (getLocation(R) != NoLocation ||
        !findClientBinding(R.name, VGLC_STAGE_VERTEX, Bindings, L, C))
      continue;
    uint32_t N;
    bool Separate = getSeparateElementCount(R, VGLC_STAGE_VERTEX, Direction,
                                            *module, N);
    if (!Separate)
      N = std::max(1u, N);
    // A record is listed under every location it covers, so a matrix of three columns bound to 2
    // shows up under 2, 3 and 4 and can meet another attribute in just one of them.
    for (uint32_t K = 0; K < N; ++K)
      ByLocation[L + K].push_back(&R);
    // From here on assignInterfaceLocations sees the record as placed and does not search for a
    // location.
    setLocationHalf(R, L);
    setComponent(R, C);
  }
  // Old reads and globals are kept until the loop is done: the insertion point is itself a
  // register read and may be one of those replaced, and a global may still be looked up for
  // another location.
  SmallVector<Instruction *, 16> OldReads;
  SmallVector<GlobalVariable *, 8> OldGlobals;
  for (auto &[L, List] : ByLocation) {
    // A location with a single attribute needs no merging and keeps its global.
    if (List.size() < 2)
      continue;
    uint32_t Width = 0;
    // The merged vector must reach the highest component used: a vec2 at component 0 and a vec2 at
    // component 1 need a width of 3.
    for (const VGLC_GLSL_SYMBOL *R : List)
      Width = std::max(Width, componentsOf(*R) +
                                  uint32_t(std::max(0, signedComponent(*R))));
    // The new reads go in front of the first float register read of the entry block, so that they
    // precede the reads of that kind whose uses they take over.
    Instruction *At = nullptr;
    if (mainFunction && !mainFunction->empty())
      for (Instruction &I : mainFunction->getEntryBlock())
        if (auto *CI = dyn_cast<CallInst>(&I))
          if (Function *F = CI->getCalledFunction();
              F && F->getName().starts_with("llvm.vgpu.global.fget.reg")) {
            At = CI;
            break;
          }
    if (!At)
      VGPU_UNREACHABLE("aliased attributes without a register read");
    GlobalVariable *First = module->getGlobalVariable(List[0]->name, true);
    NamedMDNode *Inputs = module->getNamedMetadata(contract::SymbolsInput);
    if (!First || !Inputs)
      VGPU_UNREACHABLE("aliased attribute without its global or list");
    uint32_t Kind = contract::KindInput;
    uint64_t Layout = 0;
    // The merged global inherits the kind and layout bits of the first attribute's node; its
    // location is replaced further down.
    for (MDNode *N : Inputs->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (Info.value == First) {
        Kind = Info.kind;
        Layout = Info.layout;
        break;
      }
    }
    // The scalar type comes from the first attribute, after peeling off array and vector. Reads of
    // another type are cast below.
    Type *E = First->getValueType();
    if (auto *AT = dyn_cast<ArrayType>(E))
      E = AT->getElementType();
    if (auto *VT = dyn_cast<VectorType>(E))
      E = VT->getElementType();
    // The name carries the component address, so location 3 gives the suffix 12. An existing
    // global of that name is reused.
    std::string Name = (Twine(contract::AliasingGVPrefix) + Twine(L * 4)).str();
    GlobalVariable *Merged = module->getGlobalVariable(Name, true);
    if (!Merged) {
      Merged = new GlobalVariable(*module, FixedVectorType::get(E, Width), false,
                                  GlobalValue::ExternalLinkage, nullptr, Name);
      Merged->setAlignment(Align(16));
    }
    // The low 20 bits become the address of component 0 of this location, even if the first
    // attribute started at a later component.
    Layout = (Layout & ~uint64_t(0xFFFFF)) | uint64_t(L * 4);
    uint32_t Format = (Width == 2 ? 34 : Width >= 3 ? 35 : 8) |
                      ((1u << Width) - 1) << contract::FormatMaskShift;
    addSymbol(Merged, uint32_t(Layout), uint32_t(Layout >> 32), Format, Width,
              Kind, 0, 0);
    auto *Read = cast<Function>(intrinsics.getTernaryI32(53, E, Merged->getType()));
    for (VGLC_GLSL_SYMBOL *R : List) {
      uint32_t C = uint32_t(std::max(0, signedComponent(*R)));
      uint32_t K = componentsOf(*R);
      std::string Source = R->name;
      // Matrix columns are globals of their own, so the one for this location is picked: for a
      // matrix at location 2, location 3 holds column 1.
      if (getMatrixColumnCount(getBasicTypeCode(*R))) {
        buildElementName(Source, R->name, L - getLocation(*R));
        if (!module->getGlobalVariable(Source, true))
          VGPU_UNREACHABLE("matrix attribute without its column");
      }
      GlobalVariable *G = module->getGlobalVariable(Source, true);
      SmallVector<CallInst *, 4> Old;
      if (G)
        collectRegisterReads(G, K, Old);
      // One scalar read per component, offset by where the attribute starts: a vec2 at component 1
      // reads components 1 and 2 of the merged global.
      for (uint32_t I = 0; I < K; ++I) {
        Value *Args[] = {Merged, ConstantInt::get(i32Ty, C + I),
                         ConstantInt::get(i32Ty, 1)};
        CallInst *New = emitIntrinsicCall(Read, Args, "", At, 0);
        if (I < Old.size() && Old[I]) {
          Value *V = New;
          // Aliased attributes may differ in scalar type, such as float and int. The register bits
          // stay the same, so a bit cast is enough, placed right after the new read.
          if (Old[I]->getType() != New->getType()) {
            auto *Cast = CastInst::CreateBitOrPointerCast(New, Old[I]->getType());
            Cast->insertAfter(New);
            V = Cast;
          }
          Old[I]->replaceAllUsesWith(V);
          if (!is_contained(OldReads, Old[I]))
            OldReads.push_back(Old[I]);
        }
      }
      // Tells assignInterfaceLocations that sharing this location is intended.
      R->linkWord |= 1u << 16;
      if (G && !is_contained(OldGlobals, G))
        OldGlobals.push_back(G);
    }
  }
  // Reads go before globals, since a global must have no uses left when it is erased.
  for (Instruction *I : OldReads)
    I->eraseFromParent();
  for (GlobalVariable *G : OldGlobals)
    eraseGlobal(G);
}

//===----------------------------------------------------------------------===//
// Clip and cull distances
//===----------------------------------------------------------------------===//

void LLVMModuleUpdater::buildCombinedClipCullOutput(
    const std::pair<const VGLC_GLSL_SYMBOL *, uint32_t> *Slots,
    uint32_t Index) {
  // The highest filled slot sets the width: with slots 0 and 2 filled the output is a vector of
  // three floats, and slot 1 is undefined. Slots must point to four entries, at least one of them
  // filled.
  int32_t Top = -1;
  for (int32_t S = 3; S >= 0; --S)
    if (Slots[S].first) {
      Top = S;
      break;
    }
  if (Top < 0)
    VGPU_UNREACHABLE("combined clip and cull output without a distance");
  uint32_t N = uint32_t(Top) + 1;
  Type *Ty = N == 1 ? floatTy : FixedVectorType::get(floatTy, N);
  GlobalVariable *Out = getOrCreateNamedGlobal(
      Index ? contract::CombinedClipCull1 : contract::CombinedClipCull0, false,
      Ty, contract::KindOutput, nullptr, false);
  const auto &[TopRecord, TopElement] = Slots[Top];
  // The address of the highest element, rounded down to the start of its vec4. For a record at
  // location 6, component 0, element 5 this is 29 & ~3 = 28, which is location 7.
  uint32_t Address = (getLocation(*TopRecord) * 4 +
                      uint32_t(std::max(0, signedComponent(*TopRecord))) +
                      TopElement) &
                     ~3u;
  uint32_t Format = (N == 1 ? 8 : N == 2 ? 34 : 35) |
                    (Index ? contract::TypeCodeCombinedClipCull1
                           : contract::TypeCodeCombinedClipCull0)
                        << contract::FormatTypeCodeShift |
                    ((1u << N) - 1) << contract::FormatMaskShift;
  addSymbol(Out, Address, 0, Format, N, contract::KindOutput, 0, 0);
  SmallVector<Value *, 4> Values;
  SmallVector<CallInst *, 4> Stores;
  SmallVector<GlobalVariable *, 4> Elements;
  for (uint32_t S = 0; S < N; ++S) {
    if (!Slots[S].first) {
      Values.push_back(UndefValue::get(floatTy));
      continue;
    }
    std::string Name;
    buildElementName(Name, Slots[S].first->name, Slots[S].second);
    GlobalVariable *G = module->getGlobalVariable(Name, true);
    // Each filled slot needs a register write, since its value is taken from there.
    CallInst *Store = G ? findRegisterWrite(G) : nullptr;
    if (!Store)
      VGPU_UNREACHABLE("clip or cull distance without its register write");
    Values.push_back(Store->getArgOperand(1));
    Stores.push_back(Store);
    Elements.push_back(G);
  }
  if (Values.size() != N || Stores.empty())
    VGPU_UNREACHABLE("combined clip and cull output of another size");
  // The vector is built in front of the write of the highest slot, so the values of the lower
  // slots must already be computed at that point.
  Instruction *At = Stores.back();
  Value *Combined = Values[0];
  if (N > 1) {
    Combined = UndefValue::get(Ty);
    for (uint32_t S = 0; S < N; ++S) {
      auto *Ins = InsertElementInst::Create(Combined, Values[S],
                                            ConstantInt::get(i32Ty, S));
      Ins->insertBefore(At);
      Combined = Ins;
    }
  }
  emitGlobalRegisterStore(Out, N, Combined, At, 0, 0);
  // The single writes go only after the combined one is in place, because it was inserted in front
  // of one of them.
  for (CallInst *St : Stores)
    St->eraseFromParent();
  // A distance global that is still used elsewhere stays in the module.
  for (GlobalVariable *G : Elements)
    if (G->use_empty())
      G->eraseFromParent();
}

void LLVMModuleUpdater::combineClipCullDistances(const VGLC_GLSL_SYMBOL *Clip,
                                                 const VGLC_GLSL_SYMBOL *Cull,
                                                 bool CullAtTop) {
  if (!Clip && !Cull)
    VGPU_UNREACHABLE("combining neither clip nor cull distances");
  // Slots 0 to 3 make up the first combined output, 4 to 7 the second. Clip distances fill them
  // from 0 up.
  std::pair<const VGLC_GLSL_SYMBOL *, uint32_t> Slots[8] = {};
  uint32_t ClipMask = 0, CullMask = 0;
  uint32_t ClipCount = Clip ? std::min(8u, Clip->arraySize) : 0;
  for (uint32_t I = 0; I < ClipCount; ++I) {
    Slots[I] = {Clip, I};
    ClipMask |= 1u << I;
  }
  if (Cull) {
    uint32_t CullCount = std::min(8u, Cull->arraySize);
    // With three cull distances and two clip distances, culls start at slot 5 when placed at the
    // top and at slot 2 otherwise. Those that would pass slot 7 are dropped.
    uint32_t Start = CullAtTop ? 8 - CullCount : ClipCount;
    for (uint32_t I = 0; I < CullCount && Start + I < 8; ++I) {
      Slots[Start + I] = {Cull, I};
      CullMask |= 1u << (Start + I);
    }
  }
  bool LowUsed = Slots[0].first || Slots[1].first || Slots[2].first ||
                 Slots[3].first;
  // If the lower four slots are empty, the upper four move into the first output and the mask
  // moves with them. Three culls at the top have the mask 0xE0, which becomes 0x0E, and the test
  // below then builds no second output.
  if (LowUsed) {
    buildCombinedClipCullOutput(Slots, 0);
  } else {
    buildCombinedClipCullOutput(Slots + 4, 0);
    CullMask >>= 4;
  }
  if ((CullMask | ClipMask) & 0xF0)
    buildCombinedClipCullOutput(Slots + 4, 1);
  uint32_t Words[contract::DXMetaInfoWords];
  // The words are read back as a whole and rewritten with two of them replaced, so the others keep
  // their values.
  GlobalVariable *Meta = readMetaInfoWords(*module, contract::DXMetaInfo, Words);
  Words[32] = ClipMask;
  Words[33] = CullMask;
  Meta->setInitializer(
      buildConstantIntVector(Words, contract::DXMetaInfoWords, *context));
}

Value *LLVMModuleUpdater::readCombinedClipCullElement(
    const VGLC_GLSL_SYMBOLDATA &Data, const VGLC_GLSL_SYMBOL &Record,
    uint32_t Element, bool CullAtTop) {
  const VGLC_GLSL_SYMBOL *Clip = nullptr;
  const VGLC_GLSL_SYMBOL *Outputs = Data.symbols[KindBuiltInOutput];
  for (uint32_t I = 0; Outputs && I < Data.active[KindBuiltInOutput]; ++I)
    if (getBuiltInId(Outputs[I]) == 1)
      Clip = &Outputs[I];
  // This has to repeat the placement of combineClipCullDistances, or the wrong component is read.
  // Three culls at the top without clip distances start at 4 - 3 = 1, as the upper half was moved
  // down; six start at 2, and three next to clip distances at 5.
  uint32_t Start = 0;
  if (getBuiltInId(Record) == 2) {
    uint32_t CullCount = Record.arraySize;
    if (CullAtTop)
      Start = !Clip && CullCount < 5 ? 4 - CullCount : 8 - CullCount;
    else
      Start = Clip ? Clip->arraySize : 0;
  }
  uint32_t S = Start + Element;
  GlobalVariable *Out = module->getGlobalVariable(
      S < 4 ? contract::CombinedClipCull0 : contract::CombinedClipCull1, true);
  // Null tells storeBuiltInOutputs to leave out the element, either because there is no combined
  // output or because nothing writes it.
  CallInst *Store = Out ? findRegisterWrite(Out) : nullptr;
  if (!Store)
    return nullptr;
  Value *V = Store->getArgOperand(1);
  // A combined output with a single distance is a plain float and has nothing to extract.
  if (!V->getType()->isVectorTy())
    return V;
  // The extract is placed at the register write, where the vector is known to be available. Slot 6
  // is component 2 of the second output.
  return emitExtractElement(V, int32_t(S & 3), "", Store);
}
