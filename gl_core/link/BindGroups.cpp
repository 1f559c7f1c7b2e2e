//===- BindGroups.cpp - Resource symbols bound through bind groups -------===//
//
// A SPIR-V program's pipeline layout gives each resource of a stage its
// hardware slot or bindless descriptor offset: the groups are matched by
// descriptor set, binding and stage, the slots land in the symbol records
// and in the module's symbol lists, and the stage's meta information learns
// which bindless kinds the stage uses.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"

#include <string>
#include <vector>

using namespace vglc;
using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Walks the stages one by one and, for images, samplers, buffer blocks and uniform blocks in that
// order, finds the bind group of each active record, then writes the slot or descriptor offset
// into the record and the module's metadata. Meanwhile it gathers the slot types, image slots and
// access modes in use, which for SPIR-V end up in the stage's meta-information array. Records in
// symbolData change in place, so the passes that run after a kind's loop see the new values.
constexpr uint32_t ExplicitBindingBit = 1u << 14;
constexpr uint32_t CombinedElement = 7;
constexpr uint32_t DescribedElement = 8;

// The index in brackets that ends Name ("blk[3]" gives 3), or 0.
uint32_t bracketIndex(StringRef Name) {
  if (!Name.ends_with("]"))
    return 0;
  size_t Open = Name.rfind('[');
  // getAsInteger answers true when the text is not a decimal number, so a name like "blk[]" takes
  // the 0 path. With "blk[2][3]" the last pair of brackets counts and the result is 3.
  uint32_t Index = 0;
  if (Open == StringRef::npos ||
      Name.slice(Open + 1, Name.size() - 1).getAsInteger(10, Index))
    return 0;
  return Index;
}

int32_t descriptorSetOf(const VGLC_GLSL_SYMBOL &R) {
  // Sign-extends the low four bits: 2 stays 2, while 0xF becomes -1. The bind group and range
  // lookups compare against this signed value.
  return int32_t(getDescriptorSetBits(R) << 28) >> 28;
}

// "vtarn_cb_locations" keeps a block's constant-buffer slot in word 1 (the
// dynamic-index bit stays) and, for a bindless block, its descriptor offset
// in word 2.
void setConstantBufferLocation(Module &M, NamedMDNode *List, StringRef Name,
                               int32_t Slot, uint32_t Offset) {
  // The second argument lets the lookup find globals with internal linkage as well.
  GlobalVariable *G = M.getGlobalVariable(Name, true);
  if (!List || !G)
    return;
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    vgpu::VGPUNamedPointer R;
    if (!vgpu::decodeNamedPointer(List->getOperand(I), R) || R.value != G)
      continue;
    // A slot of -1 means bindless: word 1 is then left alone and the offset goes to word 2. With a
    // real slot, word 2 keeps its old value.
    if (Slot >= 0)
      R.word1 = (R.word1 & contract::CbDynamicIndexBit) | uint32_t(Slot);
    else
      R.word2 = Offset;
    LLVMContext &C = M.getContext();
    uint32_t Words[7] = {R.word1, R.word2, R.word3, R.word4,
                         R.word5, R.word6, R.word7};
    // The changed words go into a new node that takes the old one's place in the list. All seven
    // are written, so the untouched ones carry over.
    List->setOperand(
        I, MDNode::get(C, {ValueAsMetadata::get(G),
                           ConstantAsMetadata::get(ConstantDataVector::get(
                               C, ArrayRef<uint32_t>(Words)))}));
  }
}

} // namespace

// Adds one metadata node per read-only buffer block that still has its global. It compares
// R.binding directly, so it must run after collectBindGroupSymbols has turned a binding of -1 into
// 0 for these records.
void Linker::readBuffersThroughBindlessRanges(uint32_t Position) {
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  Module &M = *modules[Position];
  LLVMContext &C = M.getContext();
  for (uint32_t K = 0; K < activeRecordCount(D, KindBufferBlock); ++K) {
    const VGLC_GLSL_SYMBOL &R = D.symbols[KindBufferBlock][K];
    GlobalVariable *G = R.name ? M.getGlobalVariable(R.name, true) : nullptr;
    if (!(R.flags & QualReadOnlyBit) || !G)
      continue;
    SmallVector<Metadata *, 3> Ops{ValueAsMetadata::get(G)};
    // The first range with the same set and binding supplies the extra operands. Without a match
    // the node holds the global alone.
    for (uint32_t B = 0; bindlessRanges && B < bindlessRangeCount; ++B) {
      const VGLC_BINDLESS_RANGE &Range = bindlessRanges[B];
      if (int32_t(Range.descriptorSet) != descriptorSetOf(R) ||
          int32_t(Range.binding) != R.binding)
        continue;
      for (uint32_t V : Range.values)
        Ops.push_back(ConstantAsMetadata::get(
            ConstantInt::get(llvm::Type::getInt32Ty(C), V)));
      break;
    }
    M.getOrInsertNamedMetadata(contract::ReadOnlySsbo)
        ->addOperand(MDNode::get(C, Ops));
  }
}

// Returns 0, or 4 at the first record with an explicit binding that no bind group covers. On that
// failure, the records and modules handled so far keep their changes.
unsigned Linker::collectBindGroupSymbols() {
  for (uint32_t I = 0; I < shaderCount; ++I) {
    Module *M = modules[I];
    if (!M)
      continue;
    VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    LLVMModuleUpdater &U = updaters[I];
    ShaderOptions Options(&shaders[I]->options);
    bool Seen[10] = {};
    uint64_t ImageSlots = 0;
    bool NotReadOnly = false, NotWriteOnly = false;
    // Counted before the steps below change the module, and stored in word 38 at the end.
    uint16_t UsedConst = countUsedConstSymbolsOfKind14(*M);
    if (bindlessFlags & BindlessConstantBuffers)
      contract::setMarker(*M, contract::BindlessCb);
    if (bindlessFlags & BindlessReadWriteBuffers)
      contract::setMarker(*M, contract::BindlessUav);
    // Shifting a 32-bit value by 32 or more is undefined, so such a stage code gets an empty mask
    // and matches no bind group.
    uint32_t StageBit = stageCodes[I] < 32 ? 1u << stageCodes[I] : 0;

    for (uint32_t Kind : {KindImage, KindSampler, KindBufferBlock,
                          KindUniformBlock}) {
      bool CbMode = Kind == KindUniformBlock;
      bool BufferMode = Kind == KindBufferBlock;
      NamedMDNode *List = M->getNamedMetadata(
          CbMode ? contract::CbLocations
                 : BufferMode ? contract::SymbolsBuffer : contract::SymbolsConst);
      uint32_t Count = activeRecordCount(D, Kind);
      for (uint32_t K = 0; K < Count; ++K) {
        VGLC_GLSL_SYMBOL &R = D.symbols[Kind][K];
        if (CbMode && isSkippedBlockSlot(R.kindWord))
          continue;
        // Written back into the record, so later readers see binding 0 as well.
        if (R.binding == -1)
          R.binding = 0;
        uint32_t Binding = uint32_t(R.binding);
        int32_t Set = descriptorSetOf(R);

        const VGLC_BIND_GROUP *Kept[2] = {};
        int32_t Slots[2] = {-1, -1};
        uint32_t Offsets[2] = {};
        unsigned KeptCount = 0;
        // One matching group is enough unless the first is a combined element, which needs a
        // second group for the other half of the pair. The search stops at two.
        for (uint32_t G = 0; G < bindGroupCount && KeptCount < 2; ++G) {
          const VGLC_BIND_GROUP &B = bindGroups[G];
          if (B.elementOffset != Binding || int32_t(B.bindlessIndex) != Set ||
              !(B.shaderStageMask & StageBit))
            continue;
          bool Bindless = isBindlessSlotType(B.slotType, bindlessFlags);
          Offsets[KeptCount] = Bindless ? B.hwSlot : 0;
          Slots[KeptCount] = Bindless ? -1 : int32_t(B.hwSlot);
          Kept[KeptCount++] = &B;
          if (KeptCount == 1 && B.elementType != CombinedElement)
            break;
        }
        // Puts the texture half, slot type 0, in front whatever the order of the groups, and keeps
        // the three arrays in step.
        if (KeptCount == 2 && Kept[0]->slotType != 0) {
          std::swap(Kept[0], Kept[1]);
          std::swap(Slots[0], Slots[1]);
          std::swap(Offsets[0], Offsets[1]);
        }
        // A record without a group is an error if its binding was explicit; otherwise it is passed
        // over.
        if (KeptCount == 0) {
          if (R.flags & ExplicitBindingBit) {
            infoSink->append(
                "Error: Bind group info mismatches the shader source for "
                "symbol ");
            infoSink->append(R.name ? R.name : "");
            infoSink->append("\n");
            return 4;
          }
          continue;
        }
        StringRef Name = R.name ? R.name : "";
        int32_t Slot = Slots[0];
        uint32_t Offset = Offsets[0];
        if (Kept[0]->elementType == CombinedElement) {
          VGPU_ASSERT(KeptCount == 2,
                      "combined texture and sampler without its partner");
          const VGLC_BIND_GROUP &Tex = *Kept[0], &Smp = *Kept[1];
          // Bindless halves get slot -1, but the descriptor offsets receive the hardware slots in
          // either case.
          setRecordSlot(R, 0,
                        (bindlessFlags & BindlessTextures) ? -1
                                                           : int32_t(Tex.hwSlot));
          setRecordSlot(R, 1,
                        (bindlessFlags & BindlessSamplers) ? -1
                                                           : int32_t(Smp.hwSlot));
          R.descriptorOffset[0] = Tex.hwSlot;
          R.descriptorOffset[1] = Smp.hwSlot;
          Seen[0] = Seen[1] = true;
          U.recordSamplerGroup(&R, Smp.samplerTriples, Smp.elementCount);
        } else {
          const VGLC_BIND_GROUP &B = *Kept[0];
          // Elements of a block array are separate records that share one group, so the bracket
          // index is added to the base: with base 5, "blk[3]" gets 8, as a slot or as a bindless
          // offset.
          if (BufferMode || CbMode) {
            uint32_t Index = bracketIndex(Name);
            if (Slot == -1)
              Offset += Index;
            else
              Slot += int32_t(Index);
            if (BufferMode)
              R.typeWord = (R.typeWord & 0x00FFFFFFu) |
                           ((B.unsizedArrayIndex + Index) & 0xFF) << 24;
          }
          setRecordSlot(R, B.slotType, Slot);
          R.descriptorOffset[0] = R.descriptorOffset[1] = Offset;
          if (B.slotType < 10)
            Seen[B.slotType] = true;
          if (Kind == KindImage) {
            // Access 1 leaves NotReadOnly clear and access 2 leaves NotWriteOnly clear; 0 and 3
            // set both.
            uint32_t Access = (R.flags >> 8) & 3;
            NotReadOnly |= Access != 1;
            NotWriteOnly |= Access != 2;
          }
          uint32_t Type = getBasicTypeCode(R);
          if (Type == 0x43 || Type == 0x44 || Type == 0x45 ||
              B.elementType == DescribedElement) {
            // Runs after the general assignment because it replaces the second descriptor offset
            // set there with 0.
            setRecordSlot(R, 1, (bindlessFlags & BindlessTextures) ? -1 : 0);
            R.descriptorOffset[1] = 0;
            if (B.elementType == DescribedElement)
              descriptorRecords.push_back(
                  {{R.auxiliary, B.bindlessIndex, B.elementOffset, B.hwSlot}});
          }
          if (B.slotType == 1)
            U.recordSamplerGroup(&R, B.samplerTriples, B.elementCount);
        }
        if (CbMode)
          setConstantBufferLocation(*M, List, Name, Slot, Offset);
        else
          setSymbolInfoSlot(*M, Kind, List, Name,
                            Slot == -1 ? int32_t(Offset) : Slot, 0);
        // One bit per image slot below 64. Slot 35, for example, ends up as bit 3 of word 24.
        if (Kind == KindImage && isSPIRV && Slot != -1 && R.kindWord == 0 &&
            Slot < 64)
          ImageSlots |= uint64_t(1) << Slot;
      }

      if (Kind == KindBufferBlock)
        LLVMModuleUpdater::updateBufferBlockMetaInfo(*M, Count,
                                                     D.symbols[KindBufferBlock],
                                                     KindBufferBlock);
      if (Kind == KindBufferBlock && Options.enableUseTextureForROSSBO()) {
        if (isSPIRV)
          readBuffersThroughBindlessRanges(I);
        else
          readBuffersAsTextures(I);
      }
      if (Kind == KindImage) {
        // Both calls take the records with the slots and descriptor offsets the loop has just
        // stored.
        U.lowerBindlessImageIndices(Count, D.symbols[KindImage]);
        U.lowerBindlessUAVs(Count, D.symbols[KindImage]);
      }
      if (Kind != KindUniformBlock)
        writeDXMetaInfoResources(*M, D);
    }

    if (!isSPIRV)
      continue;
    U.resolveSymbolDescriptorInfo(
        reinterpret_cast<const uint32_t *>(bindGroups), bindGroupCount);
    GlobalVariable *Meta = M->getNamedGlobal(contract::DXMetaInfo);
    VGPU_ASSERT(Meta, "stage without its meta information");
    std::vector<uint32_t> Words;
    readGlobalIntArray(Meta, Words);
    VGPU_ASSERT(Words.size() > 38, "meta-information array too short");
    if ((bindlessFlags & BindlessConstantBuffers) && Seen[2])
      Words[25] |= 0x20000;
    // Only image records feed the two access flags. A lone image with access 1 adds 0x1040000, one
    // with access 2 adds 0x2040000, and buffer blocks by themselves add 0x40000.
    if ((bindlessFlags & BindlessReadWriteBuffers) && Seen[3]) {
      Words[25] |= NotWriteOnly ? 0x1040000 : 0x40000;
      if (NotReadOnly)
        Words[25] |= 0x2000000;
    }
    if ((bindlessFlags & BindlessTextures) && Seen[0])
      Words[25] |= 0x8000;
    if ((bindlessFlags & BindlessSamplers) && Seen[1])
      Words[25] |= 0x10000;
    if (ImageSlots) {
      Words[23] = uint32_t(ImageSlots);
      Words[24] = uint32_t(ImageSlots >> 32);
    }
    Words[38] = UsedConst;
    writeGlobalIntArray(Meta, Words);
  }
  return 0;
}
