//===- SymbolLists.cpp - Keeping a stage's symbol lists with its module ---===//
//
// The records of a kind are kept with the active ones first; the routines
// here move records whole, never copy one over another, so the strings and
// blocks each record owns stay with it.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/LinkUtils.h"

#include "gl_core/Utils.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

using namespace vglc;
using namespace llvm;

namespace {

// Keeps a stage's symbol records in step with its module. Each list is an array with a count of
// active records in front; compaction and removal swap the records to keep forward and lower the
// count, so dropped ones stay in the array behind it. Other routines recognize dead input reads by
// their call chain and delete them with their global, or look up transform feedback captures by
// name. The last group reads the meta-information words out of a global, ORs in the resource slots
// the records use and writes the words back.
const char *requireName(const VGLC_GLSL_SYMBOL &R) {
  VGPU_ASSERT(R.name, "symbol record without a name");
  return R.name;
}

// Moves the records for which Keep holds to the front, in their order, and
// returns how many there are. Moved records are swapped whole.
template <typename Pred, typename Moved>
uint32_t partitionActive(VGLC_GLSL_SYMBOLDATA &Data, uint32_t Kind, Pred Keep,
                         Moved OnMove) {
  VGLC_GLSL_SYMBOL *Records = Data.symbols[Kind];
  uint32_t Count = Records ? Data.active[Kind] : 0;
  uint32_t Kept = 0;
  // Kept never passes I, so a swap moves a kept record forward and sends a dropped one back. With
  // x and y dropped, A x B y C becomes A B C y x: the kept ones hold their order, the dropped ones
  // may not.
  for (uint32_t I = 0; I < Count; ++I) {
    if (!Keep(Records[I]))
      continue;
    if (I != Kept) {
      std::swap(Records[I], Records[Kept]);
      // Called after the swap, with the addresses of both places, so that pointers into the array
      // can be corrected.
      OnMove(&Records[I], &Records[Kept]);
    }
    ++Kept;
  }
  return Kept;
}

bool isCallTo(const Value *V, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(V);
  // An indirect call has no called function and therefore matches no name.
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->getName() == Name;
}

bool isCallToAny(const Value *V, std::initializer_list<StringRef> Names) {
  for (StringRef N : Names)
    if (isCallTo(V, N))
      return true;
  return false;
}

const char *const RegisterReads[] = {"llvm.vgpu.global.fget.reg",
                                     "llvm.vgpu.global.iget.reg"};
const char *const Interpolations[] = {"llvm.vgpu.interpolate",
                                      "llvm.vgpu.ldlv"};
const char *const Combines[] = {
    "llvm.vgpu.fcombine2", "llvm.vgpu.fcombine3", "llvm.vgpu.fcombine4",
    "llvm.vgpu.icombine2", "llvm.vgpu.icombine3", "llvm.vgpu.icombine4"};

bool isRegisterRead(const Value *V) {
  return isCallToAny(V, {RegisterReads[0], RegisterReads[1]});
}
bool isInterpolation(const Value *V) {
  return isCallToAny(V, {Interpolations[0], Interpolations[1]});
}
bool isCombine(const Value *V) {
  for (const char *N : Combines)
    if (isCallTo(V, N))
      return true;
  return false;
}

// The element at Index of a constant initializer, as a 32-bit word.
uint32_t initializerWord(const Constant *Init, unsigned Index) {
  // The element is null when the index is out of range, which the assertion catches together with
  // non-integer elements. Wider integers are cut to their low 32 bits.
  const Constant *E = Init->getAggregateElement(Index);
  const auto *CI = dyn_cast_or_null<ConstantInt>(E);
  VGPU_ASSERT(CI, "meta-information word that is not an integer constant");
  return uint32_t(CI->getZExtValue());
}

} // namespace

void vglc::compactSymbolList(const Module &M, VGLC_GLSL_SYMBOLDATA &Data,
                             uint32_t Kind, bool CopiesOnly,
                             CaptureMap *Captures) {
  auto Passes = [&](const VGLC_GLSL_SYMBOL &R) {
    // Any one of these bits keeps a record whether or not the module still has a variable for it.
    // Otherwise the record must stand for a global that the module still contains.
    if ((R.linkWord & (LinkKeepBit | (1u << 13) | LinkPinnedBit)) ||
        (R.flags & QualCapturedBit))
      return true;
    return (R.flags & QualGlobalBit) &&
           M.getNamedGlobal(requireName(R)) != nullptr;
  };
  auto Keep = [&](const VGLC_GLSL_SYMBOL &R) {
    if (Passes(R))
      return true;
    // With CopiesOnly set, the pass drops just the position and point-size copies that fail the
    // test above and leaves other records alone. Without it, every record that fails is dropped.
    return CopiesOnly && !(R.linkWord & (LinkPositionCopyBit | LinkPointSizeCopyBit));
  };
  auto OnMove = [&](VGLC_GLSL_SYMBOL *From, VGLC_GLSL_SYMBOL *To) {
    // Capture entries point at records by address, so after a swap they would name the wrong
    // record. Both directions have to be handled in one step, since two separate passes would turn
    // the first change back.
    if (!Captures)
      return;
    // The records traded places: entries follow their record.
    for (auto &E : *Captures) {
      if (E.second->Record == From)
        E.second->Record = To;
      else if (E.second->Record == To)
        E.second->Record = From;
    }
  };
  if (Data.symbols[Kind])
    Data.active[Kind] = partitionActive(Data, Kind, Keep, OnMove);
}

void vglc::deactivateUnusedRecords(const Module &M, VGLC_GLSL_SYMBOLDATA &Data,
                                   uint32_t Kind) {
  VGLC_GLSL_SYMBOL *Records = Data.symbols[Kind];
  for (uint32_t I = 0; Records && I < Data.active[Kind]; ++I) {
    // A variable that is still declared but has no uses counts as unused, the same as one that is
    // gone.
    const GlobalVariable *G = M.getNamedGlobal(requireName(Records[I]));
    // Clears bits 14 and 24 and leaves the rest. The record keeps its place and the active count
    // does not change, so the list may be walked while this is done.
    if (!G || G->use_empty())
      Records[I].flags &= 0xFEFFBFFFu;
  }
}

std::vector<std::string> vglc::removeMarkedRecords(VGLC_GLSL_SYMBOLDATA &Data,
                                                   uint32_t Kind) {
  // The names are gathered before the partition, because afterwards the marked records lie behind
  // the active count. The set makes the result sorted and free of duplicates; a marked record
  // without a name is removed but not reported.
  std::set<std::string> Names;
  VGLC_GLSL_SYMBOL *Records = Data.symbols[Kind];
  for (uint32_t I = 0; Records && I < Data.active[Kind]; ++I)
    if ((Records[I].linkWord & LinkMarkedBit) && Records[I].name)
      Names.insert(Records[I].name);
  if (Records)
    Data.active[Kind] = partitionActive(
        Data, Kind,
        [](const VGLC_GLSL_SYMBOL &R) { return !(R.linkWord & LinkMarkedBit); },
        [](VGLC_GLSL_SYMBOL *, VGLC_GLSL_SYMBOL *) {});
  return {Names.begin(), Names.end()};
}

bool vglc::isSimpleInputReadChain(const CallInst *Read,
                                  bool StopAfterInterpolation) {
  // Accepts a register read whose result goes nowhere, or goes through exactly one interpolation
  // and one combine that nobody uses. A second use at any link means the value may matter, and the
  // answer is false.
  if (!Read || !isRegisterRead(Read))
    return false;
  if (Read->use_empty())
    return true;
  if (!Read->hasOneUse())
    return false;
  const User *Interp = *Read->user_begin();
  if (!isInterpolation(Interp))
    return false;
  // In this mode the interpolation itself must be dead. In the full mode a dead interpolation
  // without a combine is not accepted.
  if (StopAfterInterpolation)
    return Interp->use_empty();
  if (!Interp->hasOneUse())
    return false;
  const User *Combine = *Interp->user_begin();
  return isCombine(Combine) && Combine->use_empty();
}

bool vglc::isInputGlobalUnused(Module &M, const char *Name,
                               uint32_t ConsumerStage) {
  VGPU_ASSERT(Name, "input look-up without a name");
  GlobalVariable *G = M.getNamedGlobal(Name);
  // No variable means no input, so the answer is true with nothing to delete.
  if (!G)
    return true;
  // For these consumers a global that exists is taken as used, without a look at its users.
  if (ConsumerStage == VGLC_STAGE_TESS_CONTROL ||
      ConsumerStage == VGLC_STAGE_TESS_EVAL ||
      ConsumerStage == VGLC_STAGE_GEOMETRY)
    return false;
  Type *VT = G->getValueType();
  bool Scalar = VT->isFloatingPointTy() || VT->isIntegerTy();
  // All users are checked before anything is deleted, so a false answer leaves the module as it
  // was. A global without users passes the loop and is erased as well.
  for (const User *U : G->users()) {
    const auto *CI = dyn_cast<CallInst>(U);
    if (!CI)
      return false;
    // A scalar needs no combine, so its chain ends at the interpolation: the read is dead or feeds
    // a single dead interpolation.
    if (Scalar) {
      if (!isRegisterRead(CI))
        return false;
      if (CI->use_empty())
        continue;
      if (!CI->hasOneUse() || !isInterpolation(*CI->user_begin()) ||
          !CI->user_begin()->use_empty())
        return false;
    } else if (!isSimpleInputReadChain(CI, false)) {
      return false;
    }
  }
  // Every use is a dead read chain: delete the combines, then each chain.
  SmallVector<CallInst *, 8> Reads;
  // Collected first, since erasing a call changes the user list being walked.
  for (User *U : G->users())
    Reads.push_back(cast<CallInst>(U));
  SmallPtrSet<Instruction *, 8> CombinesErased;
  for (CallInst *Read : Reads)
    if (!Read->use_empty()) {
      auto *Interp = cast<Instruction>(*Read->user_begin());
      if (!Interp->use_empty()) {
        auto *Comb = cast<Instruction>(*Interp->user_begin());
        // Several reads can feed one combine. Dropping its operands frees all of their
        // interpolations at once, and the set makes sure it is erased a single time. Erasing must
        // go from the end of the chain to its start, because LLVM does not allow a value to be
        // deleted while it has uses.
        if (CombinesErased.insert(Comb).second)
          Comb->dropAllReferences();
      }
    }
  for (Instruction *Comb : CombinesErased)
    Comb->eraseFromParent();
  for (CallInst *Read : Reads) {
    if (!Read->use_empty()) {
      auto *Interp = cast<Instruction>(*Read->user_begin());
      Interp->eraseFromParent();
    }
    Read->eraseFromParent();
  }
  G->eraseFromParent();
  return true;
}

bool vglc::isCapturedByTransformFeedback(StringRef Name,
                                         const CaptureMap &Captures) {
  if (Captures.count(Name))
    return true;
  // The last bracket is the one split off, so "a[1][2]" is looked up as "a[1]" with index 2.
  size_t Open = Name.rfind('[');
  if (Open == StringRef::npos)
    return false;
  VGPU_ASSERT(Name.back() == ']', "indexed varying name without ']'");
  int32_t Index;
  // getAsInteger returns true on failure, so an index that is not a decimal number means not
  // captured.
  if (Name.slice(Open + 1, Name.size() - 1).getAsInteger(10, Index))
    return false;
  auto It = Captures.find(Name.substr(0, Open));
  if (It == Captures.end())
    return false;
  const TransformFeedbackEntry *E = It->second;
  // An entry with element -1 covers the whole array. For "v[2]" an entry "v" matches with element
  // -1 or 2, but not with element 1.
  return E->Element == -1 || E->Element == Index;
}

bool vglc::findInCaptureMap(StringRef Name, uint32_t Stage,
                            const StageCaptureLists &Map, uint32_t &Slot,
                            uint32_t &Component) {
  // A stage beyond the lists has no captures. Slot and Component are written on a match only, so
  // callers must not read them after false; of several entries with one name the first wins.
  if (Stage >= Map.size())
    return false;
  for (const CaptureSlot &E : Map[Stage])
    if (E.Name && Name == E.Name) {
      Slot = E.Slot;
      Component = E.Component;
      return true;
    }
  return false;
}

void vglc::takeOverSymbolData(VGLC_GLSL_SYMBOLDATA &Source,
                              VGLC_GLSL_SYMBOLDATA &Destination) {
  Destination = Source;
  // The assignment copies the pointers, not the records behind them. Clearing Source leaves
  // Destination as the one holder; the two must be different objects, or the data would be lost
  // here.
  Source = VGLC_GLSL_SYMBOLDATA{};
}

void vglc::initPositionRecord(VGLC_GLSL_SYMBOL &R, bool Copy) {
  R.flags |= Copy ? 0x1004000u : 0x400000u;
  // Replaces the type code in the second byte and keeps the dimension count in the lowest one.
  R.typeWord = (R.typeWord & ~0xFF00u) | 11u << 8;
  R.elementCount = (R.elementCount & 0xFFFF0000u) | 1;
  if (Copy) {
    R.linkWord |= LinkPositionCopyBit;
    R.layoutWord |= NoComponent;
  } else {
    // Only the low half of the location is replaced; a copy keeps the location it came with.
    R.location = (R.location & 0xFFFF0000u) | 9;
    R.bindingStride &= 0xFFFF;
  }
  R.layoutWord = (R.layoutWord & ~0xFFF0u) | 0x221u << 4;
}

void vglc::readGlobalIntArray(const GlobalVariable *G,
                              std::vector<uint32_t> &Words) {
  VGPU_ASSERT(G && G->hasInitializer(), "meta-information global missing");
  const Constant *Init = G->getInitializer();
  Type *T = Init->getType();
  unsigned N = 0;
  if (auto *AT = dyn_cast<ArrayType>(T))
    N = unsigned(AT->getNumElements());
  else if (auto *VT = dyn_cast<FixedVectorType>(T))
    N = VT->getNumElements();
  else
    VGPU_UNREACHABLE("meta-information global that is not an array");
  Words.assign(N, 0);
  // An all-zero initializer stores no elements, and the words are already 0 from the assign above.
  if (isa<ConstantAggregateZero>(Init))
    return;
  // Packed integers are read in place, not made into constants.
  if (auto *Seq = dyn_cast<ConstantDataSequential>(Init))
    if (Seq->getElementType()->isIntegerTy()) {
      for (unsigned I = 0; I < N; ++I)
        Words[I] = uint32_t(Seq->getElementAsInteger(I));
      return;
    }
  // Remaining forms, such as an array built from separate constants, go element by element.
  for (unsigned I = 0; I < N; ++I)
    Words[I] = initializerWord(Init, I);
}

void vglc::writeGlobalIntArray(GlobalVariable *G,
                               const std::vector<uint32_t> &Words) {
  VGPU_ASSERT(G, "meta-information global missing");
  Type *I32 = Type::getInt32Ty(G->getContext());
  // The meta-information globals are vectors of words; an array global
  // keeps its array form.
  if (auto *VT = dyn_cast<FixedVectorType>(G->getValueType())) {
    // An initializer must have exactly the type of its global, so the number of words cannot
    // change between reading and writing.
    VGPU_ASSERT(VT->getElementType() == I32 &&
                    VT->getNumElements() == Words.size(),
                "meta-information global of another size");
    G->setInitializer(ConstantDataVector::get(G->getContext(), Words));
    return;
  }
  std::vector<Constant *> Elems;
  for (uint32_t W : Words)
    Elems.push_back(ConstantInt::get(I32, W));
  auto *AT = ArrayType::get(I32, Words.size());
  VGPU_ASSERT(G->getValueType() == AT,
              "meta-information global of another size");
  G->setInitializer(ConstantArray::get(AT, Elems));
}

namespace {

// The slot masks of the meta-information words 8 to 22.
struct ResourceMasks {
  uint32_t Texture[4] = {}, ReadWrite[2] = {}, Read[2] = {}, Write[2] = {},
           Sampler[1] = {};
};

void markSlots(uint32_t *Mask, uint32_t Bits, uint32_t Slot, uint32_t N) {
  // 0xFF stands for no slot assigned. Slots at or past Bits are left out, which keeps the index
  // inside the mask. Slot 30 with a span of 4 in a 64-bit mask sets the top two bits of word 0 and
  // the lowest two of word 1.
  if (Slot == 0xFF)
    return;
  for (uint32_t S = Slot; S < Slot + N; ++S)
    if (S < Bits)
      Mask[S / 32] |= 1u << (S % 32);
}

uint32_t slotSpan(const VGLC_GLSL_SYMBOL &R) {
  return (R.flags & QualArrayBit) ? R.arraySize : 1u;
}

// A storage buffer read as a texture takes its texture slot, any other its
// read-write slot.
void markBufferBlocks(ResourceMasks &K, uint32_t Count,
                      const VGLC_GLSL_SYMBOL *Records) {
  for (uint32_t I = 0; Records && I < Count; ++I) {
    const VGLC_GLSL_SYMBOL &R = Records[I];
    // Bit 20 selects the texture slot in the second byte of the slots word; otherwise the
    // read-write slot in the top byte applies.
    if (R.flags & (1u << 20))
      markSlots(K.Texture, 128, (R.slots >> 8) & 0xFF, slotSpan(R));
    else
      markSlots(K.ReadWrite, 64, R.slots >> 24, slotSpan(R));
  }
}

void addResourceMasks(Module &M, const ResourceMasks &K) {
  GlobalVariable *G = M.getNamedGlobal(vgpu::contract::DXMetaInfo);
  std::vector<uint32_t> Words;
  readGlobalIntArray(G, Words);
  // Word 22 is the last one touched below, hence at least 23 words.
  VGPU_ASSERT(Words.size() >= 23, "meta-information array too short");
  // Bits are added and none cleared, so calls for different records may follow one another in any
  // order.
  Words[8] |= K.Sampler[0];
  for (unsigned I = 0; I < 4; ++I)
    Words[9 + I] |= K.Texture[I];
  for (unsigned I = 0; I < 2; ++I) {
    Words[17 + I] |= K.ReadWrite[I];
    Words[19 + I] |= K.Read[I];
    Words[21 + I] |= K.Write[I];
  }
  writeGlobalIntArray(G, Words);
}

} // namespace

void vglc::writeDXMetaInfoResources(Module &M, const VGLC_GLSL_SYMBOLDATA &Data) {
  ResourceMasks K;
  auto Each = [&](uint32_t Kind, auto Fn) {
    const VGLC_GLSL_SYMBOL *Records = Data.symbols[Kind];
    for (uint32_t I = 0; Records && I < Data.active[Kind]; ++I)
      Fn(Records[I], slotSpan(Records[I]));
  };
  Each(KindImage, [&](const VGLC_GLSL_SYMBOL &R, uint32_t N) {
    // An image without a read-write slot is bound like a texture and leaves the read and write
    // masks untouched.
    if (!(R.flags & QualReadWriteSlotBit)) {
      markSlots(K.Texture, 128, (R.slots >> 8) & 0xFF, N);
      return;
    }
    uint32_t Slot = R.slots >> 24;
    markSlots(K.ReadWrite, 64, Slot, N);
    bool RO = R.flags & QualReadOnlyBit, WO = R.flags & QualWriteOnlyBit;
    // With neither qualifier, or with both, the slot is marked as read and written. Read-only
    // marks the read mask alone, write-only the write mask alone.
    if (RO == WO || RO)
      markSlots(K.Read, 64, Slot, N);
    if (RO == WO || WO)
      markSlots(K.Write, 64, Slot, N);
  });
  markBufferBlocks(K, Data.active[KindBufferBlock],
                   Data.symbols[KindBufferBlock]);
  Each(KindSampler, [&](const VGLC_GLSL_SYMBOL &R, uint32_t N) {
    uint32_t Code = getBasicTypeCode(R);
    // The type code decides which slots count: 30 to 73 take a texture and a sampler slot, 97 to
    // 140 a texture slot, 141 a sampler slot. Other codes mark nothing.
    if (Code >= 30 && Code <= 73) {
      markSlots(K.Texture, 128, (R.slots >> 8) & 0xFF, N);
      markSlots(K.Sampler, 32, R.slots & 0xFF, N);
    } else if (Code >= 97 && Code <= 140) {
      markSlots(K.Texture, 128, (R.slots >> 8) & 0xFF, N);
    } else if (Code == 141) {
      markSlots(K.Sampler, 32, R.slots & 0xFF, N);
    }
  });
  addResourceMasks(M, K);
}

void vglc::writeBufferBlockMetaInfo(Module &M, uint32_t Count,
                                    const VGLC_GLSL_SYMBOL *Records) {
  ResourceMasks K;
  markBufferBlocks(K, Count, Records);
  addResourceMasks(M, K);
}

uint32_t vglc::getBufferTextureType(const Type *T) {
  if (!T)
    return 13;
  // The answer is 10 for 32-bit integers and 13 for the rest, floats and null included.
  if (const auto *IT = dyn_cast<IntegerType>(T))
    return IT->getBitWidth() == 32 ? 10 : 13;
  if (const auto *ST = dyn_cast<StructType>(T)) {
    // One 32-bit integer anywhere inside, nested arrays and vectors included, makes the whole
    // struct 10: { float, [4 x i32] } gives 10, { float, i16 } gives 13.
    for (const Type *E : ST->elements())
      if (getBufferTextureType(E) == 10)
        return 10;
    return 13;
  }
  if (const auto *AT = dyn_cast<ArrayType>(T))
    return getBufferTextureType(AT->getElementType());
  if (const auto *VT = dyn_cast<VectorType>(T))
    return getBufferTextureType(VT->getElementType());
  return 13;
}
