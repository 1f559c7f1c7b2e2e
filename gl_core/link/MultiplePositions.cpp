//===- MultiplePositions.cpp - Positions per view and packed inputs -------===//
//
// Whether the fragment stage of a program may have its inputs packed and
// its producer's positions placed per view: only a plain, non-separable
// program without transform feedback and without inputs whose place the
// fragment stage or the link fixes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <map>

using namespace vglc;
namespace contract = vgpu::contract;

namespace {

constexpr uint32_t FSInputPackingBit = 1u << 12;

// Whether List of M holds a node with a global of built-in code Code.
bool hasSymbolOfCode(const llvm::Module &M, const char *List, uint32_t Code) {
  llvm::NamedMDNode *N = M.getNamedMetadata(List);
  for (unsigned I = 0; N && I < N->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N->getOperand(I), Info);
    if (Info.value && ((Info.field4 >> 8) & 0xFF) == Code)
      return true;
  }
  return false;
}

} // namespace

bool Linker::canUseMultiplePosition(int32_t Position) const {
  if (Position < 0 || uint32_t(Position) >= shaderCount || isSeparable)
    return false;
  uint32_t I = uint32_t(Position);
  if (stageCodes[I] != VGLC_STAGE_FRAGMENT ||
      !(shaders[I]->options.allVGLCOptions[2] & FSInputPackingBit))
    return false;
  const llvm::Module &F = *modules[I];
  if (isSPIRV ? F.getNamedMetadata("tarn.transform.feedback") != nullptr
              : linkData && linkData->count != 0)
    return false;
  const VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
  for (uint32_t K = 0; K < activeRecordCount(D, KindBuiltInInput); ++K)
    if (D.symbols[KindBuiltInInput][K].linkWord & ((1u << 12) | (1u << 14)))
      return false;
  if (hasSymbolOfCode(F, contract::SymbolsInput, 206))
    return false;
  if (I > 0) {
    const llvm::Module &P = *modules[I - 1];
    if (stageCodes[I - 1] == VGLC_STAGE_GEOMETRY &&
        hasSymbolOfCode(P, contract::SymbolsOutput, 153))
      return false;
    if (hasSymbolOfCode(P, contract::SymbolsOutput, 154))
      return false;
  }
  return !F.getNamedMetadata("vgpu.symbols.interpolate.at");
}

namespace {

constexpr uint64_t SlotFieldShift = 32 + 12;
constexpr uint64_t SlotFieldMask = uint64_t(0xFF) << SlotFieldShift;
constexpr uint64_t PlacedSlotBit = uint64_t(1) << (32 + 28);
constexpr uint32_t VaryingKind = 9;

uint32_t builtInCode(const vgpu::VGPUSymbolInfo &Info) {
  return (Info.field4 >> 8) & 0xFF;
}
uint32_t locationField(const vgpu::VGPUSymbolInfo &Info) {
  return uint32_t(Info.layout) & 0xFFFFF;
}
uint32_t slotField(const vgpu::VGPUSymbolInfo &Info) {
  return uint32_t((Info.layout & SlotFieldMask) >> SlotFieldShift);
}
// Puts Info's node in place of operand I of List (the nodes are uniqued, so
// the list holds the new one).
void replaceSymbolNode(llvm::NamedMDNode &List, unsigned I,
                       const vgpu::VGPUSymbolInfo &Info) {
  List.setOperand(I, vgpu::VGPUSymbolInfo::createMDNode(
                         List.getParent()->getContext(), Info));
}
void placeInSlot(vgpu::VGPUSymbolInfo &Info, uint32_t Slot) {
  Info.layout = (Info.layout & ~SlotFieldMask) |
                (uint64_t(Slot & 0xFF) << SlotFieldShift) | PlacedSlotBit;
}

} // namespace

void Linker::assignPositionSlots(llvm::Module &Producer, llvm::Module &Fragment) {
  // The fragment inputs already given a slot, by location.
  std::map<uint32_t, uint32_t> InputSlots;
  if (llvm::NamedMDNode *In = Fragment.getNamedMetadata(contract::SymbolsInput))
    for (llvm::MDNode *N : In->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (Info.kind == VaryingKind && (Info.layout & PlacedSlotBit))
        InputSlots.emplace(locationField(Info), slotField(Info));
    }

  llvm::NamedMDNode *Outputs = Producer.getNamedMetadata(contract::SymbolsOutput);
  if (!Outputs)
    return;
  // The outputs no input placed, by location (list order among equals).
  std::multimap<uint32_t, unsigned> Kept;
  bool Matched = false;
  uint32_t HighestSlot = 0, HighestField4 = 0;
  bool HasPosition = false;
  for (unsigned I = 0; I < Outputs->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(Outputs->getOperand(I), Info);
    HasPosition |= builtInCode(Info) == 130;
    if (!Info.value)
      continue;
    auto It = InputSlots.find(locationField(Info));
    if (It == InputSlots.end()) {
      Kept.emplace(locationField(Info), I);
      continue;
    }
    uint32_t Slot = It->second;
    placeInSlot(Info, Slot);
    replaceSymbolNode(*Outputs, I, Info);
    InputSlots.erase(It);
    if (!Matched || Slot > HighestSlot) {
      HighestSlot = Slot;
      HighestField4 = Info.field4;
    }
    Matched = true;
  }

  uint32_t Base = Matched ? HighestSlot + HighestField4 : 0;
  uint32_t Views = 1;
  if (positionFlags[5]) {
    uint32_t Words[contract::DXMetaInfoWords];
    LLVMModuleUpdater::readMetaInfoWords(Producer, contract::DXMetaInfo, Words);
    Views = Words[30];
  }
  uint32_t S = Base + 4 * Views;
  uint32_t Running = Base;
  for (const auto &[Location, I] : Kept) {
    (void)Location;
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(Outputs->getOperand(I), Info);
    uint32_t Slot = slotField(Info);
    switch (builtInCode(Info)) {
    case 130:
      Slot = S;
      break;
    case 152:
    case 207:
      Slot = Running;
      Running += 4;
      break;
    case 208:
      Slot = HasPosition ? S + 1 : S;
      break;
    case 209:
      Slot = HasPosition ? S + 5 : S + 4;
      break;
    default:
      break;
    }
    placeInSlot(Info, Slot);
    replaceSymbolNode(*Outputs, I, Info);
  }
}
