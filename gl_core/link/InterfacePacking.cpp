//===- InterfacePacking.cpp - Packed slots of a stage's interface ---------===//
//
// Once the linker has chosen where a stage's interface and resource symbols
// go, the choice reaches the module here: every symbol-information node gets
// its slot, interface records get the mask of the slots they occupy, and the
// members of a shared slot are combined into one "$gv" global whose reads
// and writes replace theirs.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/LinkUtils.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/Utils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <algorithm>

using namespace llvm;
using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Decides how setSymbolInfoSlot counts: for these kinds a position is stored in components, four
// to a slot, while other kinds store the plain slot number.
bool isInterfaceKind(uint32_t Kind) {
  return Kind == KindInput || Kind == KindOutput || Kind == KindPatchInput ||
         Kind == KindPatchOutput || Kind == KindBuiltInInput ||
         Kind == KindBuiltInOutput;
}

int32_t startComponent(const VGLC_GLSL_SYMBOL &R) {
  // Sign-extends the low four bits of the layout word, so 0x2 gives 2 and 0xF gives -1. Callers
  // clamp a negative result to component 0.
  return int32_t(R.layoutWord << 28) >> 28;
}

// Operand 0 of a symbol node refers to its global. The result is null for a null node, a node
// without operands, or an operand that is not a global, so callers can compare or test it
// directly.
GlobalVariable *nodeGlobal(const MDNode *N) {
  return N && N->getNumOperands()
             ? mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0))
             : nullptr;
}

// One member of a shared slot.
struct SlotMember {
  VGLC_GLSL_SYMBOL *Record;
  std::string Name;
  // Null when the module has no global of this name. The member still takes up its components, so
  // the ones after it keep their place.
  GlobalVariable *Global;
  uint32_t Components;
};

// The combine intrinsic of a packed output: icreate/fcreate map2-4.
unsigned combineIndex(uint32_t Width, bool Integer, bool Is16) {
  // Each width has a 16-bit entry followed by a 32-bit one. Three 32-bit floats give 129 + 2 * 1 +
  // 1 = 132. The width has to be 2 to 4, which packSlot checks before it calls.
  unsigned First = Integer ? 123 : 129;
  return First + 2 * (Width - 2) + (Is16 ? 0 : 1);
}

// Replaces the members of one slot by a single global, its symbol record and its packed-list
// entry, then rewrites the reads or writes and erases the old globals. At least one member must
// have a global, because the first such member supplies the element type; packInterfaceSymbols
// checks this before calling.
void packSlot(Module &M, uint32_t Kind, uint32_t Stage, uint32_t Slot,
              std::vector<SlotMember> &Members, LLVMModuleUpdater &U,
              NamedMDNode *List) {
  LLVMContext &C = M.getContext();
  const SlotMember *First = nullptr;
  for (const SlotMember &Mb : Members)
    if (Mb.Global) {
      First = &Mb;
      break;
    }
  Type *E = First->Global->getValueType();
  if (auto *VT = dyn_cast<VectorType>(E))
    E = VT->getElementType();
  bool Is16 = LLVMModuleUpdater::is16BitType(E);
  bool Integer = E->isIntegerTy();
  uint32_t Width = 0;
  for (const SlotMember &Mb : Members)
    Width += Mb.Components;
  // A vertex input is fetched four components wide whatever its members cover. With a vec2 and a
  // float, the reads use components 0 to 2 of the four.
  if (Kind == KindInput && Stage == VGLC_STAGE_VERTEX)
    Width = 4;
  Type *PackedTy = Width == 1 ? E : FixedVectorType::get(E, Width);

  // The first member's own record gives the packed record its kind and
  // layout.
  vgpu::VGPUSymbolInfo Info;
  bool Found = false;
  for (MDNode *N : List->operands())
    if (nodeGlobal(N) == First->Global) {
      vgpu::decodeSymbolInfo(N, Info);
      Found = true;
      break;
    }
  uint32_t NodeKind = Found ? Info.kind : contract::KindOutput;
  uint64_t Layout = Found ? Info.layout : 0;
  // The low 20 bits take the position in components, so slot 3 becomes 12. The packed global
  // starts at component 0 of its slot, whatever the first member's own start was; the higher
  // layout bits are kept.
  Layout = (Layout & ~uint64_t(0xFFFFF)) | uint64_t(4 * Slot);
  GlobalVariable *Packed = U.getOrCreateNamedGlobal(
      ("$gv" + Twine(Slot)).str(), false, PackedTy, NodeKind, nullptr, false);
  // The mask has one bit per component: a width of 3 gives binary 111, shifted into place beside
  // the component format.
  uint32_t Format = ((1u << Width) - 1) << contract::FormatMaskShift |
                    LLVMModuleUpdater::getComponentFormat(Width, Is16, Integer);
  U.addSymbol(Packed, uint32_t(Layout), uint32_t(Layout >> 32), Format, Width,
              NodeKind, 0, 0);
  // The entry lists the packed global first and then the member names in component order. Names
  // are stored as strings, so they outlast the globals erased below, and members without a global
  // are listed too.
  SmallVector<Metadata *, 5> Ops{ValueAsMetadata::get(Packed)};
  for (const SlotMember &Mb : Members)
    Ops.push_back(MDString::get(C, Mb.Name));
  M.getOrInsertNamedMetadata(contract::SymbolsPacked)
      ->addOperand(MDNode::get(C, Ops));

  vgpu::IntrinsicCache &Cache = U.getIntrinsics();
  if (Kind == KindInput) {
    // Read intrinsic and read type.
    bool IntegerRead = Integer;
    Type *ReadTy = E;
    if (Stage == VGLC_STAGE_FRAGMENT) {
      // These bits lie above the 20 replaced earlier, so the mode is still the one in the first
      // member's record.
      uint32_t Mode = uint32_t(Layout >> 53) & 0xF;
      bool Flat = Mode == 1 && !U.getGenFlagA();
      // An integer input that is not read flat goes through the float type of the same width: i16
      // reads as half, i32 as float. The cast further down gives the old users their integer back.
      if (Integer && !Flat) {
        IntegerRead = false;
        ReadTy = Is16 ? Type::getHalfTy(C) : Type::getFloatTy(C);
      } else if (!Integer && Flat && U.getLinkOption()) {
        IntegerRead = true;
        ReadTy = Type::getInt32Ty(C);
      }
    }
    bool Read16 = LLVMModuleUpdater::is16BitType(ReadTy);
    // The table holds float reads at 52 (16-bit) and 53 (32-bit), integer reads at 54 and 55. The
    // choice follows the read type, which can differ from the element type after the fragment
    // rules above.
    unsigned Index = IntegerRead ? (Read16 ? 54 : 55) : (Read16 ? 52 : 53);
    auto *Read = cast<Function>(
        Cache.getTernaryI32(Index, ReadTy, Packed->getType()));
    Function *Main = U.getMainFunction();
    // Place for reads that have no predecessor to stand in front of. It is null when there is no
    // main function or its body is empty.
    Instruction *Point =
        Main && !Main->empty() ? &*Main->getEntryBlock().getFirstInsertionPt()
                               : nullptr;
    // Runs on across members: after a vec2 has taken 0 and 1, a following float reads component 2.
    uint32_t Component = 0;
    for (const SlotMember &Mb : Members) {
      SmallVector<CallInst *, 4> Old;
      if (Mb.Global)
        U.collectRegisterReads(Mb.Global, Mb.Components, Old);
      for (uint32_t K = 0; K < Mb.Components; ++K, ++Component) {
        CallInst *Prev = K < Old.size() ? Old[K] : nullptr;
        // The loop header still advances Component here, so a missing member leaves its components
        // unread instead of shifting the next member down.
        if (!Mb.Global)
          continue;
        Value *Args[] = {Packed,
                         ConstantInt::get(Type::getInt32Ty(C), Component),
                         ConstantInt::get(Type::getInt32Ty(C), 1)};
        CallInst *New = U.emitIntrinsicCall(Read, Args, "", Prev ? Prev : Point, 0);
        // A component that nothing read before still gets its new read; there is just no old
        // result to replace.
        if (!Prev)
          continue;
        Value *Result = New;
        // Old users expect the old type. When an i32 input is now read as float, a bit cast turns
        // the result back into i32 before the uses are redirected.
        if (Prev->getType() != New->getType()) {
          auto *Cast = CastInst::CreateBitOrPointerCast(New, Prev->getType());
          Cast->insertBefore(Prev);
          Result = Cast;
        }
        New->takeName(Prev);
        Prev->replaceAllUsesWith(Result);
        // The fallback place may be the very read that is about to be erased. Moving it to the new
        // read, which sits directly in front, keeps later insertions from using a deleted
        // instruction.
        if (Prev == Point)
          Point = New;
        Prev->eraseFromParent();
      }
    }
  } else {
    // The index arithmetic in combineIndex covers these widths alone; another width would select
    // an unrelated intrinsic.
    if (Width < 2 || Width > 4)
      VGPU_UNREACHABLE("packed output of another width than 2, 3 or 4");
    SmallVector<Value *, 4> Values;
    SmallVector<CallInst *, 4> Writes;
    for (const SlotMember &Mb : Members) {
      // Undefined values fill the components of a missing member, so the values after it stay in
      // their own lanes.
      if (!Mb.Global) {
        for (uint32_t K = 0; K < Mb.Components; ++K)
          Values.push_back(UndefValue::get(E));
        continue;
      }
      CallInst *W = U.findRegisterWrite(Mb.Global);
      if (!W)
        VGPU_UNREACHABLE("packed output without its register write");
      Value *V = W->getArgOperand(1);
      // The combine intrinsic takes one scalar per component, so a vector is split. The extracts
      // go in front of the old write, where the vector is already available.
      if (Mb.Components == 1 || !V->getType()->isVectorTy()) {
        Values.push_back(V);
      } else {
        for (uint32_t K = 0; K < Mb.Components; ++K)
          Values.push_back(U.emitExtractElement(V, int32_t(K), "", W));
      }
      Writes.push_back(W);
    }
    if (Writes.empty())
      VGPU_UNREACHABLE("packed output without writes");
    // The combined store goes to the end of the block holding the last member's write, after the
    // values computed in that block. Values written in other blocks have to dominate this point.
    Instruction *At = Writes.back()->getParent()->getTerminator();
    auto *Combine = cast<Function>(Cache.getUniform(
        PackedTy, E, combineIndex(Width, Integer, Is16), int(Width)));
    CallInst *Value = U.emitIntrinsicCall(Combine, Values, "", At, 0);
    U.emitGlobalRegisterStore(Packed, Width, Value, At, 0, 0);
    // The old writes go only now, since their operands and the last write's block were needed to
    // build the combined store. They must be gone before their globals are erased.
    for (CallInst *W : Writes)
      W->eraseFromParent();
  }
  for (SlotMember &Mb : Members)
    if (Mb.Global) {
      // The pointer is dead after the erase, so the member's field is cleared with it.
      LLVMModuleUpdater::eraseGlobal(Mb.Global);
      Mb.Global = nullptr;
    }
}

} // namespace

// Gives the symbol name of one array element: "color" with index 2 becomes "color[2]". It has to
// match the global's name exactly, because setSymbolInfoSlot finds nodes by comparing names.
void vglc::buildElementName(std::string &Out, StringRef Name, uint32_t Index) {
  Out = (Name + "[" + Twine(Index) + "]").str();
}

// Returns true when the array elements have symbols of their own, named by buildElementName. Count
// is set in both cases: on false, a count above 1 means one symbol that spans several elements.
bool vglc::getSeparateElementCount(const VGLC_GLSL_SYMBOL &R, uint32_t Stage,
                                   uint32_t Kind, const Module &M,
                                   uint32_t &Count) {
  Count = getElementCountLow(R);
  if (Kind == KindUniform)
    return false;
  bool Plain = Stage == VGLC_STAGE_VERTEX || Stage == VGLC_STAGE_FRAGMENT ||
               ((Kind == KindOutput || Kind == KindBuiltInOutput) &&
                (Stage == VGLC_STAGE_TESS_EVAL || Stage == VGLC_STAGE_GEOMETRY));
  if (Plain) {
    // The array bit matters for arrays of length one: their single symbol is still called
    // "name[0]", not "name".
    if (Count > 1 || (R.flags & QualArrayBit))
      return true;
    Count = 1;
    return false;
  }
  // Patch arrays remain one symbol, and Count keeps the full length so that the caller can reserve
  // that many slots.
  if (Kind == KindPatchInput || Kind == KindPatchOutput)
    return false;
  if (!R.name)
    VGPU_UNREACHABLE("interface record without a name");
  // The remaining interfaces may carry an outer array dimension. The global's type decides:
  // without an array type, the record counts as a single element.
  const GlobalVariable *G = M.getGlobalVariable(R.name, true);
  if (!G || !G->getValueType()->isArrayTy()) {
    Count = 1;
    return false;
  }
  // Divides out the outer length: 12 elements with a declared length of 3 leave 4. A zero length
  // leaves the count unchanged.
  if (R.declaredLength != 0)
    Count = Count / R.declaredLength;
  return false;
}

// Rewrites the location operand of an interpolation or a flat load. Indirect calls and calls to
// other functions are left as they are, so callers may pass any call that uses a read.
void vglc::updateLocationCall(CallInst &Call, uint32_t Location) {
  Function *F = Call.getCalledFunction();
  if (!F)
    return;
  unsigned Operand;
  if (F->getName().starts_with("llvm.vgpu.interpolate"))
    Operand = 2;
  else if (F->getName().starts_with("llvm.vgpu.ldlv"))
    Operand = 1;
  else
    return;
  Value *Old = Call.getArgOperand(Operand);
  if (!isa<ConstantInt>(Old))
    VGPU_UNREACHABLE("varying location that is no constant");
  Call.setArgOperand(Operand, ConstantInt::get(Old->getType(), Location));
}

namespace {

// The varying reads of an input global take the location its slot gives:
// each register read of component c feeds interpolations or flat loads (a
// 16-bit flat read through its sign extension) at Location + c.
void updateLocationCalls(GlobalVariable &G, uint32_t Location) {
  // Works on a copy of the user list, which grows as constant expressions add their own users. The
  // loop goes by index because appending can move the storage.
  SmallVector<User *, 8> Users(G.users());
  for (unsigned I = 0; I < Users.size(); ++I) {
    User *U = Users[I];
    if (isa<ConstantExpr>(U)) {
      Users.append(U->user_begin(), U->user_end());
      continue;
    }
    auto *Read = dyn_cast<CallInst>(U);
    Function *F = Read ? Read->getCalledFunction() : nullptr;
    if (!F || !(F->getName().starts_with("llvm.vgpu.global.fget.reg") ||
                F->getName().starts_with("llvm.vgpu.global.iget.reg")))
      continue;
    auto *C = dyn_cast<ConstantInt>(Read->getArgOperand(1));
    if (!C)
      continue;
    // For slot 2, component 1, Location is 9, so a read of component 1 belongs to location 10.
    uint32_t At = Location + uint32_t(C->getZExtValue());
    // Iterating over the live use list is fine here: updateLocationCall replaces a constant
    // operand and leaves the use of the read alone.
    for (User *V : Read->users()) {
      if (auto *Ext = dyn_cast<SExtInst>(V)) {
        for (User *W : Ext->users())
          if (auto *Call = dyn_cast<CallInst>(W))
            updateLocationCall(*Call, At);
      } else if (auto *Call = dyn_cast<CallInst>(V)) {
        updateLocationCall(*Call, At);
      }
    }
  }
}

} // namespace

// Writes a slot into each node whose global has the given name. Interface kinds store 4 * Slot +
// Component, so slot 2, component 1 becomes 9. A negative slot stores 0xFFFFF, meaning no slot. A
// null list is accepted and does nothing.
void vglc::setSymbolInfoSlot(Module &M, uint32_t Kind, NamedMDNode *List,
                             StringRef Name, int32_t Slot, uint32_t Component,
                             bool UpdateLocationCalls) {
  if (!List)
    return;
  uint32_t Value = 0xFFFFF;
  if (Slot >= 0)
    Value = (isInterfaceKind(Kind) ? 4 * uint32_t(Slot) + Component
                                   : uint32_t(Slot)) &
            0xFFFFF;
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    MDNode *N = List->getOperand(I);
    GlobalVariable *G = nodeGlobal(N);
    if (!G || G->getName() != Name)
      continue;
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    Info.layout = (Info.layout & ~uint64_t(0xFFFFF)) | Value;
    // An interpolated input's first varying component follows its slot.
    if (UpdateLocationCalls && Slot >= 0 &&
        Info.kind == contract::KindInterpolatedInput) {
      // Bits 44 to 51 hold the first varying component. The calls in the code are moved in the
      // same step; otherwise the record and the instructions would name different locations.
      Info.layout = (Info.layout & ~(uint64_t(0xFF) << 44)) |
                    uint64_t(Value & 0xFF) << 44;
      updateLocationCalls(*G, Value);
    }
    MDNode *New = vgpu::VGPUSymbolInfo::createMDNode(M.getContext(), Info);
    if (!New)
      VGPU_UNREACHABLE("symbol node that cannot be rebuilt");
    // Replacing the node in place keeps the length and order of the list, so the index stays
    // valid.
    List->setOperand(I, New);
  }
}

void vglc::writeResourceSymbolSlots(Module &M, uint32_t Kind, uint32_t Stage,
                                    uint32_t Count,
                                    const VGLC_GLSL_SYMBOL *Records,
                                    bool ReadOnlyAsTextures) {
  if (Kind != KindImage && Kind != KindAtomicCounter && Kind != KindBufferBlock)
    VGPU_UNREACHABLE("resource slots of a kind that is no resource");
  NamedMDNode *List = M.getNamedMetadata(
      Kind == KindBufferBlock ? contract::SymbolsBuffer : contract::SymbolsConst);
  if (!List)
    return;
  for (uint32_t I = 0; Records && I < Count; ++I) {
    const VGLC_GLSL_SYMBOL &R = Records[I];
    if (!R.name)
      continue;
    uint32_t Byte;
    // Each kind keeps its slot byte elsewhere: counters in the binding, images and buffer blocks
    // either in the read-write slot or in the second byte of the slots word, depending on their
    // flags.
    if (Kind == KindAtomicCounter)
      Byte = uint32_t(R.binding) & 0xFF;
    else if (Kind == KindImage)
      Byte = (R.flags & QualReadWriteSlotBit) ? getReadWriteSlot(R)
                                              : (R.slots >> 8) & 0xFF;
    else
      Byte = ReadOnlyAsTextures && (R.flags & (1u << 20))
                 ? (R.slots >> 8) & 0xFF
                 : getReadWriteSlot(R);
    // 0xFF marks a record without a slot and turns into -1, which setSymbolInfoSlot stores as
    // 0xFFFFF.
    int32_t Slot = Byte == 0xFF ? -1 : int32_t(Byte);
    (void)Stage;
    setSymbolInfoSlot(M, Kind, List, R.name, Slot, 0);
  }
}

// Elements of a separate array take consecutive slots from the record's location. Each slot below
// 32 is also added to the record's mask; without a location the nodes are reset and the mask is
// untouched.
void vglc::writeBuiltInSymbolSlots(VGLC_GLSL_SYMBOL &R, Module &M, uint32_t Kind,
                                   uint32_t Stage, NamedMDNode *List) {
  uint32_t Count;
  bool Separate = getSeparateElementCount(R, Stage, Kind, M, Count);
  uint32_t Location = getLocation(R);
  uint32_t Component = uint32_t(std::max(0, startComponent(R)));
  uint32_t Elements = Separate ? Count : 1;
  for (uint32_t E = 0; E < Elements; ++E) {
    std::string Name = R.name ? R.name : "";
    if (Separate)
      buildElementName(Name, R.name, E);
    if (Location == NoLocation) {
      setSymbolInfoSlot(M, Kind, List, Name, -1, 0);
      continue;
    }
    uint32_t Slot = Location + E;
    setSymbolInfoSlot(M, Kind, List, Name, int32_t(Slot), Component,
                      Kind == KindBuiltInInput && Stage == VGLC_STAGE_FRAGMENT);
    // The mask has 32 bits, and a shift by 32 or more would be undefined.
    if (Slot < 32)
      R.kindWord |= 1u << Slot;
  }
}

// Types 0, 1 and 3 keep only the low byte, so -1 becomes 0xFF, the value writeResourceSymbolSlots
// reads as no slot. Type 2 stores the whole number in the kind word.
void vglc::setRecordSlot(VGLC_GLSL_SYMBOL &R, uint32_t SlotType, int32_t Slot) {
  uint32_t Byte = uint32_t(Slot) & 0xFF;
  switch (SlotType) {
  case 0:
    R.slots = (R.slots & 0xFFFF00FFu) | Byte << 8;
    return;
  case 1:
    R.slots = (R.slots & 0xFFFFFF00u) | Byte;
    return;
  case 2:
    R.kindWord = uint32_t(Slot);
    return;
  case 3:
    setReadWriteSlot(R, Byte);
    return;
  default:
    VGPU_UNREACHABLE("slot of an unknown slot type");
  }
}

// Returns the matching flag bit itself, not 0 or 1: type 3 with its flag set gives 8. Types from 4
// up give 0.
uint32_t vglc::isBindlessSlotType(uint32_t SlotType, uint32_t BindlessFlags) {
  return SlotType < 4 ? BindlessFlags & (1u << SlotType) : 0;
}

// Clears assigned locations, except in records with flag bit 18 set, which keep theirs.
void vglc::resetInterfaceLocations(uint32_t Count, VGLC_GLSL_SYMBOL *Records) {
  for (uint32_t I = 0; Records && I < Count; ++I)
    if (!(Records[I].flags & (1u << 18)))
      setLocationHalf(Records[I], NoLocation);
}

// Works in two passes. The first gives each record or array element a slot, updates its symbol
// node and notes in a table who owns which component. The second, run only where slots may be
// shared, hands each slot with several members to packSlot. Returns the highest slot used plus
// one, or 0 when nothing was placed.
uint32_t vglc::packInterfaceSymbols(Module &M, uint32_t Kind, uint32_t Stage,
                                    InterfaceSlotMap &Map,
                                    VGLC_GLSL_SYMBOL *const *Records,
                                    uint32_t Count,
                                    const std::vector<bool> *Skip,
                                    LLVMModuleUpdater *Updater,
                                    bool ComponentPacking, bool UseSlotMap,
                                    bool PackAllStages) {
  const char *ListName = nullptr;
  if (Kind == KindInput || Kind == KindPatchInput)
    ListName = contract::SymbolsInput;
  else if (Kind == KindOutput || Kind == KindPatchOutput)
    ListName = contract::SymbolsOutput;
  else
    VGPU_UNREACHABLE("packing of a direction that is no interface");
  bool DualSource = Kind == KindOutput && Stage == VGLC_STAGE_FRAGMENT &&
                    M.getNamedMetadata(contract::HasDualSrcBlending);
  if (Count == 0)
    return 0;
  NamedMDNode *List = M.getNamedMetadata(ListName);

  struct Cell {
    VGLC_GLSL_SYMBOL *Record = nullptr;
    int32_t Element = -1;
  };
  Cell Table[32][4];
  int32_t Highest = -1;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = *Records[I];
    int32_t Component = startComponent(R);
    uint32_t Location = getLocation(R);
    bool Placed = Location != NoLocation && !(Skip && (*Skip)[I]);
    if (!Placed)
      Component = 0;
    uint32_t N;
    bool Separate = getSeparateElementCount(R, Stage, Kind, M, N);
    uint32_t Elements = Separate ? N : 1;
    uint32_t Covers = getComponentCount(getBasicTypeCode(R));
    for (uint32_t E = 0; E < Elements; ++E) {
      std::string Name = R.name ? R.name : "";
      if (Separate)
        buildElementName(Name, R.name, E);
      int32_t Slot = -1;
      if (Placed) {
        uint32_t Index = Location + E;
        // Dual-source outputs interleave: location 0 with index 0 goes to slot 0, location 0 with
        // index 1 to slot 1. The index is the signed field in bits 20 to 23 of the layout word.
        if (DualSource)
          Index = 2 * Index + uint32_t(int32_t(R.layoutWord << 8) >> 28);
        if (Stage == VGLC_STAGE_TESS_CONTROL || Kind == KindPatchInput ||
            Kind == KindPatchOutput || !UseSlotMap) {
          Slot = int32_t(Index);
        } else {
          if (Index >= Map.Slots.size())
            VGPU_UNREACHABLE("location beyond the slot map");
          // The first symbol at a location claims the lowest free slot, and later ones at that
          // location reuse it, which is how they come to share. The map belongs to the caller, so
          // assignments carry over between calls.
          if (Map.Slots[Index] < 0) {
            auto Free = std::find(Map.Free.begin(), Map.Free.end(), true);
            if (Free == Map.Free.end())
              VGPU_UNREACHABLE("no free packed slot");
            *Free = false;
            Map.Slots[Index] = int32_t(Free - Map.Free.begin());
          }
          Slot = Map.Slots[Index];
        }
      }
      uint32_t Start = uint32_t(std::max(0, Component));
      // Also runs for unplaced records, where Slot is -1, so that their nodes lose any earlier
      // slot.
      setSymbolInfoSlot(M, Kind, List, Name, Slot, Start,
                        Kind == KindInput && Stage == VGLC_STAGE_FRAGMENT);
      if (Slot < 0)
        continue;
      if (Slot < 32)
        for (uint32_t C = Start; C < Start + Covers && C < 4; ++C)
          Table[Slot][C] = {&R, Separate ? int32_t(E) : -1};
      // An array held in one symbol covers a slot per element. With three elements at slot 2, bits
      // 2 to 4 are set and Highest becomes 4.
      uint32_t Span = !Separate && N > 1 ? N : 1;
      for (uint32_t K = 0; K < Span; ++K)
        if (uint32_t(Slot) + K < 32)
          R.kindWord |= 1u << (uint32_t(Slot) + K);
      Highest = std::max(Highest, Slot + int32_t(Span) - 1);
    }
  }
  uint32_t Result = uint32_t(Highest + 1);

  bool Shared = (Kind == KindInput || Kind == KindOutput) && Updater &&
                ((ComponentPacking &&
                  ((Kind == KindInput && Stage == VGLC_STAGE_FRAGMENT) ||
                   (Kind == KindOutput && Stage == VGLC_STAGE_VERTEX))) ||
                 PackAllStages);
  if (!Shared)
    return Result;
  // The table has 32 rows, so the loop below could not index a higher slot.
  if (Highest >= 32)
    VGPU_UNREACHABLE("packed slot beyond 31");
  Module &UM = *Updater->getModule();
  NamedMDNode *UList = UM.getNamedMetadata(ListName);
  if (!UList)
    VGPU_UNREACHABLE("packing without the direction's symbol list");
  for (int32_t S = 0; S <= Highest; ++S) {
    std::vector<SlotMember> Members;
    bool LeaveAlone = false;
    uint32_t Sum = 0;
    for (uint32_t C = 0; C < 4;) {
      Cell &Entry = Table[S][C];
      if (!Entry.Record) {
        ++C;
        continue;
      }
      VGLC_GLSL_SYMBOL &R = *Entry.Record;
      // Records with a copy bit keep their slot to themselves, and the whole slot is skipped.
      if (R.linkWord & (LinkPositionCopyBit | LinkPointSizeCopyBit)) {
        if (!Members.empty())
          VGPU_UNREACHABLE("transform-feedback copy sharing a slot");
        LeaveAlone = true;
        break;
      }
      // Set provisionally for each member, and taken back below if the slot turns out to have just
      // one.
      R.linkWord |= LinkKeepBit;
      std::string Name = R.name ? R.name : "";
      if (Entry.Element >= 0)
        buildElementName(Name, R.name, uint32_t(Entry.Element));
      uint32_t Components = getComponentCount(getBasicTypeCode(R));
      Members.push_back(
          {&R, Name, UM.getGlobalVariable(Name, true), Components});
      Sum += Components;
      // Steps over all cells of this member so it is listed once; the minimum of 1 guarantees that
      // the loop advances.
      C += std::max(1u, Components);
    }
    if (LeaveAlone || Members.empty())
      continue;
    if (Sum >= 5)
      VGPU_UNREACHABLE("members of one slot with five or more components");
    if (Members.size() == 1) {
      Members[0].Record->linkWord &= ~LinkKeepBit;
      continue;
    }
    // packSlot takes its element type from a member with a global, so a slot with none is left
    // unpacked.
    if (std::none_of(Members.begin(), Members.end(),
                     [](const SlotMember &Mb) { return Mb.Global; }))
      continue;
    packSlot(UM, Kind, Stage, uint32_t(S), Members, *Updater, UList);
  }
  return Result;
}
