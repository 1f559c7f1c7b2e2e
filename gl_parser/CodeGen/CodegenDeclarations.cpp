//===- CodegenDeclarations.cpp - Uniform and uniform block declarations --===//
//
// The uniform branches of the symbol visit: storage images, atomic
// counters, samplers and textures take their slots from their own
// counters; other uniforms are members of "$DefaultUBO"; a uniform block
// is a named symbol whose size is checked against the device's limit.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {
// Both bits are set together, once when a sampler or texture is declared and again by
// recordUniformUse. The other kinds of uniform leave declareUniform without them.
constexpr uint32_t FlagUsed = (1u << 24) | (1u << 14);

bool isStorageImageCode(uint32_t Code) {
  return Code >= StcImage1D && Code <= StcImageLast;
}
bool isSamplerCode(uint32_t Code) {
  return (Code >= StcSampler1D && Code <= StcSamplerLast) ||
         Code == StcSeparateSampler;
}
bool isTextureCode(uint32_t Code) {
  return Code >= StcTexture1D && Code <= 152;
}
bool isExternalSamplerCode(uint32_t Code) { return Code >= 68 && Code <= 75; }

// Replaces the lower 16 bits and keeps the upper half, so two values can share one word. Low is
// cut to 16 bits: 0x12345 is stored as 0x2345.
void setLow(int32_t &Word, uint32_t Low) {
  Word = int32_t((uint32_t(Word) & 0xFFFF0000u) | (Low & 0xFFFF));
}
// The counterpart for the upper half. The shift binds tighter than the or, so High 3 on a word of
// 0x0000FFFF gives 0x0003FFFF.
void setHigh(int32_t &Word, uint32_t High) {
  Word = int32_t((uint32_t(Word) & 0xFFFFu) | (High & 0xFFFF) << 16);
}
void setCount(Symbol *Sym, uint32_t Count) {
  Sym->countWord = (Sym->countWord & 0xFFFF0000u) | (Count & 0xFFFF);
}
} // namespace

// Each branch creates the symbol, sets Slot, puts the symbol on the list of its category and
// returns. The tests run in order and the last part takes whatever none of them matched, so a new
// opaque kind needs its own branch before it.
Symbol *Codegen::declareUniform(TAstSymbolNode *Node, TSlType &Type,
                                SymbolType &ST, uint32_t &Slot) {
  LLVMIRGen &G = *IRGenerator;
  uint32_t Code = ST.typeCode;

  if (isStorageImageCode(Code)) {
    // The slot is not known yet because the allocators below take the symbol itself; 0 stands in
    // until setKind.
    Symbol *Sym = Symbols->createSymbol(ST, 0);
    // An image that carries both qualifiers does not count as read-only here, although both flag
    // bits are still set further down.
    bool ReadOnly = Type.testQualifierFlag(EmqReadOnly) &&
                    !Type.testQualifierFlag(EmqWriteOnly);
    if (ReadOnly && getOptions().words[1] != 1) {
      Slot = G.allocateUnitsFromCounter(Sym, headWord(11));
    } else {
      // Bit 19 records that the slot came from the second set of units, so a slot number alone
      // does not tell which set it belongs to.
      Slot = G.allocateSecondUnits(Sym);
      Sym->flags |= 1u << 19;
    }
    Sym->setKind(Slot);
    setCount(Sym, Sym->type.getSlotCount());
    copyLayoutValues(Sym, Type);
    Sym->explicitBinding = Type.getAuxWord6();
    setLow(Sym->pairB[0], uint32_t(Type.getAuxWord7()));
    // Only bits 4 to 7 are replaced; a value of 3 becomes 0x30 and the neighbouring bits stay.
    Sym->componentWord = (Sym->componentWord & ~0xF0u) |
                         (uint32_t(Type.getAuxWord8()) & 0xF) << 4;
    Sym->setLocation(Type.getAuxWord4(), -1);
    if (Type.testQualifierFlag(EmqReadOnly))
      Sym->flags |= 1u << 8;
    if (Type.testQualifierFlag(EmqWriteOnly))
      Sym->flags |= 1u << 9;
    // The layout format (0 none, 1 rgba32f ... 13 r32ui) for its record.
    Sym->exportInfo.imageFormat = uint32_t(Type.getAuxWord12()) & 0xFF;
    Symbols->getSymbolList(CategoryImage).push_back(Sym);
    Sym->storageClass = 15;
    return Sym;
  }

  if (Type.getBasicType() == EbtAtomicUint) {
    // This has to stay a reference, since the addition below advances the shared counter in place.
    // With the counter at 2 and an array of three, Slot is 2 and the next atomic counter starts at
    // 5.
    uint32_t &Counter = headWord(13);
    Slot = Counter;
    Symbol *Sym = Symbols->createSymbol(ST, Slot);
    Counter += Sym->type.getSlotCount();
    Sym->explicitBinding = Type.getAuxWord6();
    setLow(Sym->pairB[0], uint32_t(Type.getAuxWord7()));
    setCount(Sym, Sym->type.getSlotCount());
    Symbols->getSymbolList(CategoryAtomicCounter).push_back(Sym);
    Sym->storageClass = 11;
    return Sym;
  }

  if (isSamplerCode(Code) || isTextureCode(Code)) {
    Symbol *Sym;
    uint32_t Count;
    if (isTextureCode(Code)) {
      // The symbol is created with the counter's value as it stands before the allocation, so the
      // two calls must keep this order.
      Sym = Symbols->createSymbol(ST, headWord(10));
      Count = Sym->type.getSlotCount();
      Slot = G.allocateUnitsFromCounter(Sym, headWord(10));
    } else {
      Sym = Symbols->createSymbol(ST, headWord(8));
      Count = Sym->type.getSlotCount();
      // A type with this byte set takes no slots from the allocator and reports slot 0; its count
      // is still recorded on the symbol.
      if (Type.getByte13()) {
        Slot = 0;
      } else {
        // On generation code 0 an external sampler reserves three slots whatever its type says,
        // and the same 3 is stored as the symbol's count below.
        if (isExternalSamplerCode(Code) && generationCode() == 0)
          Count = 3;
        Slot = G.allocateResourceSlots(Count, Type.isVendorSampler());
      }
    }
    Sym->explicitBinding = Type.getAuxWord6();
    setLow(Sym->pairB[0], 0);
    Sym->componentWord = (Sym->componentWord & ~0xF0u) |
                         (uint32_t(Type.getAuxWord8()) & 0xF) << 4;
    setCount(Sym, Count);
    Sym->setLocation(Type.getAuxWord4(), -1);
    if (Node->getSecondFlag()) {
      // The framebuffer-read samplers of inout outputs: their used-element
      // mask, by the output's name.
      Sym->flags |= 1u << 27;
      llvm::StringRef Name = Node->getName();
      // The mask is keyed by the output's own name, which is what follows the first 13 characters
      // of the sampler's name. A name no longer than that gives an empty key.
      std::string Output =
          Name.size() > 13 ? Name.substr(13).str() : std::string();
      Sym->wordsA[1] = SamplerMasks[Output];
    }
    if (Type.hasSamplerAuxWord11())
      Sym->wordB = Type.getAuxWord11();
    Symbols->getSymbolList(CategorySampler).push_back(Sym);
    // External samplers are numbered among themselves in the order of their declaration, apart
    // from their slots.
    if (isExternalSamplerCode(Code))
      Sym->pairA[1] = int32_t(ExternalSamplerIndex++);
    // Samplers and textures are marked used as soon as they are declared, without waiting for
    // recordUniformUse.
    Sym->flags |= FlagUsed;
    Sym->storageClass = 14;
    return Sym;
  }

  // A member of the default uniform block.
  Symbol *Block = G.getOrCreateNamedSymbol("$DefaultUBO", nullptr, 15, nullptr);
  // 15 is also the value reported in Slot, the same for each member, so members are told apart by
  // the running number stored below and not by slot.
  Symbol *Sym = Symbols->createSymbol(ST, 15);
  Sym->declaringSymbol = Block;
  Sym->blockOffset = -1;
  Sym->setLocation(Type.getAuxWord4(), Type.getAuxWord5());
  uint32_t Leaves = countLeafElements(Type);
  // The leaf count goes into both halves: 5 leaves give 0x00050005.
  Sym->countWord = (Leaves & 0xFFFF) | (Leaves & 0xFFFF) << 16;
  copyLayoutValues(Sym, Type);
  Sym->word1 |= 1u << 6;
  setHigh(Sym->pairB[1], headWord(4)++);
  Symbols->getSymbolList(CategoryUniform).push_back(Sym);
  Slot = 15;
  Sym->storageClass = 1;
  return Sym;
}

// The symbol is found or created by name and is returned even when the block is too large, so the
// visit can go on; the failure is kept in Success.
Symbol *Codegen::declareUniformBlock(TAstSymbolNode *Node,
                                     const TSlType &Type) {
  LLVMIRGen &G = *IRGenerator;
  Symbol *Sym = G.getOrCreateNamedSymbol(Node->getName(), &Type, 0, nullptr);
  if (!Type.isArray() && exceedsUniformBlockLimit(Type, Sym))
    reportResourceLimit(Node, Type, Sym);
  copyLayoutValues(Sym, Type);
  // Only the upper half receives the leaf count; the lower half keeps what the symbol already
  // held.
  Sym->countWord = (Sym->countWord & 0xFFFFu) | countLeafElements(Type) << 16;
  Sym->storageClass = 1;
  return Sym;
}

// The block past the device's limit, in the words the parser's own limit
// checks use; the compile goes on and fails at its end.
void Codegen::reportResourceLimit(TAstSymbolNode *Node, const TSlType &Type,
                                  const Symbol *Sym) {
  // This comes before the sink test so that the compile fails even when there is nowhere to write
  // the message.
  Success = false;
  if (!InfoSink)
    return;
  uint64_t Components = Type.getSaturatedComponentCount();
  // The product is held at the maximum where multiplying by four would wrap, so a huge block is
  // never reported as a small one.
  uint64_t Need = Components > UINT64_MAX / 4 ? UINT64_MAX : Components * 4;
  // Padding can make the laid-out size the larger one: under std140 a float[4] has 16 bytes of
  // components but takes 64. The message names the greater of the two.
  if (Sym)
    Need = std::max<uint64_t>(Need, Sym->type.getSizeInBytes());
  // The context is not tested here; the call in declareUniformBlock is reached only after
  // exceedsUniformBlockLimit has found one.
  int32_t Max = IRGenerator->context->getMaxUniformBlockSize();
  std::string Message = "'";
  vgpu::appendEscapedMessageBytes(Message, Node->getName());
  Message += "' : array too large for the device's resource limits (" +
             std::to_string(Need) + " bytes, at most " + std::to_string(Max) +
             ")";
  writeSinkLine(*InfoSink, "ERROR: ", Node->getLine(), Message.c_str());
}

// Without a context, or with a negative limit, nothing counts as too large.
bool Codegen::exceedsUniformBlockLimit(const TSlType &Type,
                                       const Symbol *Sym) const {
  if (!IRGenerator->context)
    return false;
  int32_t Max = IRGenerator->context->getMaxUniformBlockSize();
  if (Max < 0)
    return false;
  // Every block of an array of blocks holds the members once. Four bytes a
  // component is the least any layout takes, and is measured where the
  // layout's 32-bit size would wrap.
  TSlType Block;
  if (Type.isArray())
    TSlType::copyElementType(Block, Type);
  const TSlType &One = Type.isArray() ? Block : Type;
  uint64_t Components = One.getSaturatedComponentCount();
  // The limit is divided instead of multiplying the count, which cannot overflow. With a limit of
  // 65536 bytes, 16384 components pass and 16385 do not.
  if (Components > uint64_t(Max) / 4)
    return true;
  // The symbol's size is compared only for a single block, since for an array it would not be the
  // size of one block. Max is not negative here, so the cast keeps its value.
  return !Type.isArray() && Sym && Sym->type.getSizeInBytes() > uint32_t(Max);
}

// The variable itself is marked on each call. Its parts are marked only outside a member access,
// where the whole variable is meant; inside one, marking them here would count members the shader
// does not touch.
void Codegen::recordUniformUse(Symbol *Sym, const TSlType &Type) {
  Sym->flags |= FlagUsed;
  if (MemberAccessDepth != 0)
    return;
  // The separator is part of the text passed: "lights[" for an array, "light." for a single
  // structure. Neither is the start of an unrelated name such as "lightsOn".
  if (Type.getStruct())
    markSubElementsUsed(Sym->name + (Type.isArray() ? "[" : "."), true, true);
  // The highest index is marked, element 3 for an array of four. An array without a positive size
  // is skipped, as 0 - 1 would become a huge unsigned index.
  if (Type.isArray() && Type.getArraySize() > 0)
    Sym->markElementUsed(uint32_t(Type.getArraySize() - 1));
}
