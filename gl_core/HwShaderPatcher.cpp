//===- HwShaderPatcher.cpp - Draw-time fixes of a linked shader -----------===//
//
// Instruction words are 64 bits, handled as a low and a high half. The
// fields the patches read and write:
//   high 29-31 category (0 flow/no-op, 1 move, 2 two-source ALU, 5 texture),
//   high 0-7 destination, 8-11 texture write mask, 12-14 result type,
//   high 19 dynamic texture index, 22-26 texture opcode, 21-26 ALU opcode,
//   high 27-28 flags kept on replacement,
//   low 25-31 static texture slot, 21-28 index register, 16-27 immediate.
//
//===----------------------------------------------------------------------===//
#include "gl_core/HwShaderPatcher.h"

#include "gl_core/Context.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace vglc;

namespace {

constexpr uint32_t CategoryTexture = 5;
constexpr uint32_t CategoryAlu2 = 2;
// The four gather opcodes run from 16 to 19 in component order, so an opcode less OpGather4R is
// the component it fetches, and OpGather4R plus a component from 0 to 3 gives the opcode back.
// patchGathers relies on both directions.
constexpr uint32_t OpGather4R = 16;
constexpr uint32_t OpGather4A = 19;
constexpr uint32_t OpShl = 54;
constexpr uint32_t OpShr = 55;
constexpr uint32_t NoOpHigh = 0x00000500;

// Why a patch fails: the message of the request's one line.
const char *const GatherMismatch =
    "a gather patch point does not match the code or the swizzles";
const char *const ExtractMismatch =
    "an RGB10A2 extraction point does not match the code or the swizzles";
const char *const StaticAstcMismatch =
    "a static ASTC patch point does not match the code";
const char *const DynamicAstcMismatch =
    "a dynamic ASTC patch point does not match the code";
const char *const R24Mismatch =
    "an R24Unorm patch point does not match the code or the slots run out";

uint32_t lo(uint64_t W) { return uint32_t(W); }
uint32_t hi(uint64_t W) { return uint32_t(W >> 32); }
uint64_t word(uint32_t Lo, uint32_t Hi) { return uint64_t(Hi) << 32 | Lo; }
uint32_t category(uint64_t W) { return hi(W) >> 29; }
uint32_t textureOpcode(uint64_t W) { return (hi(W) >> 22) & 0x1F; }
uint32_t aluOpcode(uint64_t W) { return (hi(W) >> 21) & 0x3F; }
uint32_t writeMask(uint64_t W) { return (hi(W) >> 8) & 0xF; }
uint32_t resultType(uint64_t W) { return (hi(W) >> 12) & 0x7; }
uint32_t destination(uint64_t W) { return hi(W) & 0xFF; }
uint32_t slotOf(uint64_t W) { return lo(W) >> 25; }
// Slot is cut to the seven bits of its field, so 130 would be stored as 2; the other bits of the
// instruction stay as they were.
uint64_t withSlot(uint64_t W, uint32_t Slot) {
  return word((lo(W) & 0x01FFFFFFu) | (Slot & 0x7F) << 25, hi(W));
}
bool isGather(uint64_t W) {
  uint32_t Op = textureOpcode(W);
  return Op >= OpGather4R && Op <= OpGather4A;
}
// Register fields: modulo 256 in high words, 4096 in low-word operands.
uint32_t rh(uint32_t R) { return R & 0xFF; }
uint32_t rl(uint32_t R) { return R & 0xFFF; }

// Slots First .. First+Count-1 as a 64-bit mask.
uint64_t slotSet(uint32_t First, uint32_t Count) {
  // The sum is taken in 64 bits so that a large First plus Count cannot wrap, and slots from 64 up
  // drop out: First 62 with Count 4 gives bits 62 and 63 only.
  uint64_t Mask = 0;
  for (uint64_t B = First; B < uint64_t(First) + Count && B < 64; ++B)
    Mask |= uint64_t(1) << B;
  return Mask;
}
// A slot of 64 or more counts as absent. The comparison has to come first, since shifting a 64-bit
// value by 64 or more is undefined.
bool inMask(uint64_t Mask, uint32_t Slot) {
  return Slot < 64 && (Mask >> Slot & 1);
}

// The patch points of one kind: count and array offset in the tree.
struct PointList {
  vcc::MetadataBlockView View;
  uint32_t Count = 0;
  uint32_t Array = 0;
  uint32_t ElementSize = 0;
  // Word W of element I; false outside the tree.
  bool get(uint32_t I, uint32_t W, uint32_t &V) const {
    if (I >= Count || Array == 0 || 4 * W >= ElementSize)
      return false;
    return vcc::readMetadataWord(
        View, uint64_t(Array) + uint64_t(I) * ElementSize + 4 * W, V);
  }
};

bool pointList(vcc::MetadataBlockView View, uint32_t CountAt, uint32_t ArrayAt,
               uint32_t ElementSize, PointList &Out) {
  Out.View = View;
  Out.ElementSize = ElementSize;
  if (!vcc::readMetadataWord(View, CountAt, Out.Count) ||
      !vcc::readMetadataWord(View, ArrayAt, Out.Array))
    return false;
  // An empty list passes whatever its offset word holds. Otherwise the whole array must lie inside
  // the tree, and the byte count is formed in 64 bits so that a huge count cannot wrap to a small
  // one.
  return Out.Count == 0 ||
         (Out.Array != 0 &&
          View.contains(Out.Array, uint64_t(Out.Count) * ElementSize));
}

} // namespace

// Finds the one swizzle that holds for a set of slots. Nibble C names the source of component C: 0
// to 3 a component, 4 the constant zero, 5 the constant one. Slots that no entry covers keep the
// identity 0x3210; entries that overlap the set but disagree give false, because one instruction
// can be rewritten in one way only.
bool HwShaderPatcher::swizzleOf(uint64_t Slots, uint32_t &Swizzle) const {
  Swizzle = 0x3210;
  bool Found = false;
  for (uint32_t I = 0; I < In->numTextureInfoMasks; ++I) {
    const VGLC_TEXTURE_INFO_MASK &M = In->textureInfoMasks[I];
    if (!(M.textureIndices & Slots))
      continue;
    if (Found && M.swizzle != Swizzle)
      return false;
    Swizzle = M.swizzle;
    Found = true;
  }
  return true;
}

// Applies the swizzle to each listed gather. A gather fetches one component, so a swizzle that
// maps it to another changes the opcode, and one that maps it to a constant replaces the gather
// with moves. It runs ahead of the ASTC patches, which depend on GatherBecameMoves and on the
// slots taken here.
bool HwShaderPatcher::patchGathers() {
  vcc::MetadataBlockView View(Tree, TreeSize);
  PointList Gathers;
  if (!pointList(View, HwRootGatherPatching, HwRootGatherPatching + 16, 16,
                 Gathers))
    return fail(GatherMismatch);
  llvm::DenseMap<uint32_t, uint32_t> Plain, AstcAlpha;
  const uint64_t N = Code.size();
  for (uint32_t G = 0; G < Gathers.Count; ++G) {
    uint32_t Offset, Texture, Count, Flags;
    if (!Gathers.get(G, 0, Offset) || !Gathers.get(G, 1, Texture) ||
        !Gathers.get(G, 2, Count) || !Gathers.get(G, 3, Flags))
      return fail(GatherMismatch);
    bool WA = Flags & 1;
    uint32_t S;
    // The word after the gather must exist at every point, since the constant case checks it and
    // may write a second move there.
    if (!swizzleOf(slotSet(Texture, Count), S) || uint64_t(Offset) + 1 >= N)
      return fail(GatherMismatch);
    uint64_t &I = Code[Offset];
    if (category(I) != CategoryTexture || !isGather(I))
      return fail(GatherMismatch);
    // With swizzle 0x3012 a gather of component 0 (opcode 16) picks nibble 0, which is 2, and so
    // becomes opcode 18; opcode 17 picks nibble 1 and stays 17.
    uint32_t M = (S >> (4 * (textureOpcode(I) - OpGather4R))) & 0xF;
    if (M > 5)
      return fail(GatherMismatch);
    if (M <= 3) {
      I = word(lo(I), (hi(I) & ~(0x1Fu << 22)) | (OpGather4R + M) << 22);
      // A point with flag bit 0 set keeps its texture slot and takes no new one; only its opcode
      // changes.
      if (WA)
        continue;
      // A texture can need two new slots: one for gathers that fetch alpha from an ASTC texture,
      // one for its other gathers. Each has its own map, so gathers of the same texture and sort
      // share a slot and GatherTextures gets one entry for the pair.
      bool Alpha = M == 3 && inMask(In->astcTextureIndices, Texture);
      auto &Map = Alpha ? AstcAlpha : Plain;
      auto It = Map.find(Texture);
      uint32_t Slot;
      if (It == Map.end()) {
        Slot = NextSlot++;
        Map[Texture] = Slot;
        GatherTextures.push_back({Texture, Slot, Alpha});
      } else {
        Slot = It->second;
      }
      I = withSlot(I, Slot);
      continue;
    }
    // A constant component: the gather becomes one or two moves.
    uint32_t Mask = writeMask(I);
    // Splits the write mask into runs of adjacent components, as one move fills consecutive
    // registers. Mask 1011 gives a run of two from component 0 and a run of one from component 3.
    // Four bits cannot hold more than two separate runs, so the arrays suffice.
    uint32_t Starts[2] = {}, Lengths[2] = {}, Runs = 0;
    for (uint32_t B = 0; B < 4;) {
      if (!(Mask >> B & 1)) {
        ++B;
        continue;
      }
      uint32_t Start = B;
      while (B < 4 && (Mask >> B & 1))
        ++B;
      Starts[Runs] = Start;
      Lengths[Runs] = B - Start;
      ++Runs;
    }
    if (Runs == 0)
      return fail(GatherMismatch);
    uint32_t Type = resultType(I);
    uint32_t K = 0;
    // Source 4 leaves K at zero. Source 5 needs a one in the form of the result type: 0x3F800000
    // is 1.0 as a 32-bit float, 0x3C00 is 1.0 as a 16-bit float, and the remaining types take the
    // integer 1. Flag bit 0 selects the other pair of float constants.
    if (M == 5)
      K = Type == 1   ? (WA ? 0x3B808081u : 0x3F800000u)
          : Type == 0 ? (WA ? 0x1C04u : 0x3C00u)
                      : 1u;
    uint32_t Dest = destination(I);
    // Builds the high half of a category 1 word: the type, the run length less one from bit 8, and
    // the first register. With destination 8 and mask 1011 the two moves start at registers 8 and
    // 11.
    auto Move = [&](uint32_t Run) {
      return 0x20400000u + Type * 0x44000u + ((Lengths[Run] - 1) % 4) * 0x100u +
             ((Dest + Starts[Run]) % 256);
    };
    uint64_t &Next = Code[Offset + 1];
    // The following word must be of category 0 with bits 23-26 and 8-10 clear, or a second move
    // could destroy a real instruction. The test applies even when one run needs no second word.
    if (hi(Next) & 0xE7800700u)
      return fail(GatherMismatch);
    // Bits 27-28 of the gather go to the first move alone, which stands where the gather stood.
    uint32_t Carried = hi(I) & 0x18000000u;
    I = word(K, Move(0) + Carried);
    if (Runs == 2)
      Next = word(K, Move(1));
    // Tells the ASTC patches that a listed read may no longer be a texture instruction; without it
    // they would take the move for a mismatch.
    GatherBecameMoves = true;
  }
  return true;
}

// Redirects the shifts that pull one component out of a packed RGB10A2 word. A left shift brings
// the field up against bit 31; a right shift of 22 leaves ten bits and one of 30 leaves two.
// Component 1, in bits 10-19, has 12 on the left and 22 on the right. The two-bit field is
// component 3, or component 0 when reversed. No texture slots are taken.
bool HwShaderPatcher::patchExtracts() {
  vcc::MetadataBlockView View(Tree, TreeSize);
  PointList Extracts;
  if (!pointList(View, HwRootGatherPatching + 4, HwRootGatherPatching + 20, 20,
                 Extracts))
    return fail(ExtractMismatch);
  // Shift amounts by component; columns: left, left reversed, right, right
  // reversed.
  static const uint32_t Shift[4][4] = {
      {22, 0, 22, 30}, {12, 2, 22, 22}, {2, 12, 22, 22}, {0, 22, 30, 22}};
  for (uint32_t E = 0; E < Extracts.Count; ++E) {
    uint32_t Offset, Component, Texture, Count, Flags;
    if (!Extracts.get(E, 0, Offset) || !Extracts.get(E, 1, Component) ||
        !Extracts.get(E, 2, Texture) || !Extracts.get(E, 3, Count) ||
        !Extracts.get(E, 4, Flags))
      return fail(ExtractMismatch);
    bool Left = Flags & 1, Right = Flags & 2, Reversed = Flags & 4;
    uint32_t S;
    if (!swizzleOf(slotSet(Texture, Count), S) || Offset >= Code.size())
      return fail(ExtractMismatch);
    uint64_t &I = Code[Offset];
    if (category(I) != CategoryAlu2 || Component > 3)
      return fail(ExtractMismatch);
    uint32_t M = (S >> (4 * Component)) & 0xF;
    if (M > 5)
      return fail(ExtractMismatch);
    auto D = [&](uint32_t C) -> uint32_t {
      if (Left)
        return Shift[C][Reversed ? 1 : 0];
      if (Right)
        return Shift[C][Reversed ? 3 : 2];
      return 0;
    };
    uint32_t Opcode = Left ? OpShl : Right ? OpShr : 0;
    // The instruction must be exactly the shift that the table gives for the unswizzled component,
    // immediate included, so a point that has drifted from the code is refused before anything is
    // overwritten.
    if (aluOpcode(I) != Opcode || ((lo(I) >> 28) & 3) != 2 || (lo(I) >> 30) ||
        (hi(I) & 0x0010E400u) != 0x00100000u ||
        ((lo(I) >> 16) & 0xFFF) != D(Component))
      return fail(ExtractMismatch);
    // Only the shift amount changes. With swizzle 0x3012, a left shift for component 0 goes from
    // 22 to 2, the amount of component 2.
    if (M <= 3) {
      I = word((lo(I) & ~(0xFFFu << 16)) | D(M) << 16, hi(I));
      continue;
    }
    // For a constant source the left shift becomes a category 0 word, as its result no longer
    // matters, and the right shift becomes a move of integer 0 or 1 into its old destination. Both
    // keep bits 27-28.
    if (Left)
      I = word(0, hi(I) & 0x18001300u);
    else if (Right)
      I = word(M == 5 ? 1 : 0, (hi(I) & 0x180033FFu) | 0x204CC000u);
    else
      return fail(ExtractMismatch);
  }
  return true;
}

// Gives each listed read of an ASTC texture a second read in the following word, which fetches
// only alpha through another slot. The copy's slot is Base plus the read's own slot: with Base 20,
// slot 3 is read again through slot 23.
bool HwShaderPatcher::patchStaticAstc(uint32_t Base) {
  vcc::MetadataBlockView View(Tree, TreeSize);
  PointList Reads;
  if (!pointList(View, HwRootAstcPatching, HwRootAstcPatching + 16, 8, Reads))
    return fail(StaticAstcMismatch);
  llvm::SmallVector<uint32_t, 8> Patched;
  for (uint32_t R = 0; R < Reads.Count; ++R) {
    uint32_t Offset, Texture;
    if (!Reads.get(R, 0, Offset) || !Reads.get(R, 1, Texture))
      return fail(StaticAstcMismatch);
    if (!inMask(In->astcTextureIndices, Texture))
      continue;
    uint32_t S;
    if (!swizzleOf(slotSet(Texture, 1), S) ||
        uint64_t(Offset) + 1 >= Code.size())
      return fail(StaticAstcMismatch);
    uint64_t Read = Code[Offset];
    if (category(Read) != CategoryTexture) {
      // patchGathers may already have turned this read into moves, which need no alpha copy. If it
      // made no moves at all, a word that is not a texture instruction means the point does not
      // fit the code.
      if (GatherBecameMoves)
        continue;
      return fail(StaticAstcMismatch);
    }
    // Gathers need nothing here: one that fetches ASTC alpha got its own slot in patchGathers.
    if (isGather(Read))
      continue;
    if (hi(Read) >> 19 & 1)
      return fail(StaticAstcMismatch);
    // Keep only the component that receives alpha.
    uint32_t Alpha = (S & 0xF) == 3          ? 1
                     : ((S >> 4) & 0xF) == 3 ? 2
                     : ((S >> 8) & 0xF) == 3 ? 4
                                             : 8;
    // The swizzle decides which register component gets alpha: 0x3210 gives mask 8, while 0x0123
    // gives mask 1. The mask is then cut to what the read writes, so the copy never writes a
    // component that the original left alone.
    uint32_t Mask = writeMask(Read) & Alpha;
    uint64_t Copy = withSlot(Read, Base + slotOf(Read));
    Code[Offset + 1] = word(lo(Copy), (hi(Copy) & ~(0xFu << 8)) | Mask << 8);
    Patched.push_back(Texture);
  }
  uint32_t Added = 0;
  for (uint32_t Texture : Patched) {
    // Several reads may use one texture, but the result lists it once.
    bool Seen = false;
    for (const PatchedStaticTexture &T : StaticAstcTextures)
      Seen |= T.SourceSlot == Texture;
    if (Seen)
      continue;
    StaticAstcTextures.push_back({Texture, Base + Texture});
    ++Added;
  }
  NextSlot = Base + Added;
  return true;
}

// Does for register-indexed reads what patchStaticAstc does for fixed slots. The slot is known
// only at run time, so the index register is changed ahead of the copied read, and the sequence
// fills the five words after the original.
bool HwShaderPatcher::patchDynamicAstc(uint32_t Base) {
  vcc::MetadataBlockView View(Tree, TreeSize);
  PointList Reads;
  if (!pointList(View, HwRootAstcPatching + 4, HwRootAstcPatching + 20, 12,
                 Reads))
    return fail(DynamicAstcMismatch);
  struct Range {
    uint32_t BaseTexture, Count;
  };
  llvm::SmallVector<Range, 8> Patched;
  for (uint32_t R = 0; R < Reads.Count; ++R) {
    uint32_t Offset, BaseTexture, Count;
    if (!Reads.get(R, 0, Offset) || !Reads.get(R, 1, BaseTexture) ||
        !Reads.get(R, 2, Count))
      return fail(DynamicAstcMismatch);
    if (Count == 0 || !inMask(In->astcTextureIndices, BaseTexture))
      continue;
    if (uint64_t(Offset) + 5 >= Code.size())
      return fail(DynamicAstcMismatch);
    // The range is recorded before the instruction is looked at, so it is reported even when its
    // read has already become moves.
    Patched.push_back({BaseTexture, Count});
    uint64_t Read = Code[Offset];
    if (category(Read) != CategoryTexture) {
      if (GatherBecameMoves)
        continue;
      return fail(DynamicAstcMismatch);
    }
    // The point must be a read with the dynamic-index bit set, and the top three low bits must be
    // clear because the index register is taken from the bits just below them.
    if ((lo(Read) >> 29) || !(hi(Read) >> 19 & 1))
      return fail(DynamicAstcMismatch);
    uint32_t Reg = (lo(Read) >> 21) & 0xFF;
    // Clearing the three lower mask bits leaves only the fourth component for the copy. An alpha
    // gather keeps its full mask, since all its results are alpha values.
    uint32_t AlphaHigh = textureOpcode(Read) == OpGather4A
                             ? hi(Read)
                             : hi(Read) & ~(0x7u << 8);
    // This word has Base as its immediate and Reg as both operand and destination, so the copy at
    // Offset + 3, still indexed by Reg, reaches the range reported as Base + BaseTexture.
    Code[Offset + 1] = word(0x20000000u + (Base % 4096) * 0x10000u + rl(Reg),
                            0x42201000u + rh(Reg));
    Code[Offset + 2] = word(0, NoOpHigh);
    Code[Offset + 3] = word(lo(Read), AlphaHigh);
    Code[Offset + 4] =
        word(0x20000000u + ((0u - Base) % 1024) * 0x10000u + rl(Reg),
             0x42201000u + rh(Reg));
    Code[Offset + 5] = word(0, NoOpHigh);
  }
  uint32_t Advance = 0;
  for (const Range &P : Patched) {
    bool Seen = false;
    for (const PatchedDynamicTexture &T : DynamicAstcTextures)
      Seen |= T.SourceSlotBase == P.BaseTexture;
    if (Seen)
      continue;
    DynamicAstcTextures.push_back(
        {P.BaseTexture, Base + P.BaseTexture, P.Count});
    Advance += P.Count;
  }
  NextSlot += Advance;
  return true;
}

// Replaces each listed sample whose texture and sampler are both marked R24 with a sequence that
// reads two values through a new slot and builds the result from them. It needs scratch registers,
// so the shader's register usage decides which sequence fits.
bool HwShaderPatcher::patchR24Unorm() {
  vcc::MetadataBlockView View(Tree, TreeSize);
  PointList Reads;
  if (!pointList(View, HwRootR24Patching, HwRootR24Patching + 16, 12, Reads))
    return fail(R24Mismatch);
  // F is the first register past those in use. When bit 0 of word 3 is set, word 1 counts too, two
  // to a register and rounded up: usage 5 and 13 gives F = 7.
  uint32_t F = RegisterUsage[0];
  if (RegisterUsage[3] & 1)
    F = std::max(F, (RegisterUsage[1] + 1) / 2);
  // When F is a multiple of four the last group of four has no register left. If the request sets
  // a register footprint, the reads then stay as they are and the patch still succeeds.
  if (In->allowedRegisterFootprint != 0 && F % 4 == 0)
    return true;
  // Registers left in the group of four that holds F: F = 5 leaves 3, F = 7 leaves 1, and F = 8
  // opens a new group with 4. F and Free are fixed for the whole loop, so all patched reads share
  // the same scratch registers.
  const uint32_t Free = 4 - F % 4;
  llvm::DenseMap<uint32_t, uint32_t> Slots;
  for (uint32_t R = 0; R < Reads.Count; ++R) {
    uint32_t Offset, Texture, Sampler;
    if (!Reads.get(R, 0, Offset) || !Reads.get(R, 1, Texture) ||
        !Reads.get(R, 2, Sampler))
      return fail(R24Mismatch);
    if (!inMask(In->r24UnormTextureIndices, Texture) ||
        !inMask(In->r24UnormSamplerIndices, Sampler))
      continue;
    if (uint64_t(Offset) + 9 >= Code.size())
      return fail(R24Mismatch);
    uint64_t Read = Code[Offset];
    // A "sam" with a static index, write mask x and a 32-bit float result.
    if ((hi(Read) & 0xE7C87F00u) != 0xA0C01100u)
      return fail(R24Mismatch);
    // The nine words after the read are checked for room before any is written, even though the
    // shorter sequence uses only six of them.
    for (uint32_t K = 1; K <= 9; ++K)
      if (hi(Code[Offset + K]) & 0xFF813700u)
        return fail(R24Mismatch);
    uint32_t Source = slotOf(Read);
    uint32_t Slot;
    // Reads through the same original slot share one new slot and one entry in the result.
    auto It = Slots.find(Source);
    if (It == Slots.end()) {
      Slot = NextSlot++;
      Slots[Source] = Slot;
      R24UnormTextures.push_back({Source, Slot});
    } else {
      Slot = It->second;
    }
    // The slot field has seven bits and the slot is merged below without a mask, so a larger
    // number would spill out of the field.
    if (Slot >= 128)
      return fail(R24Mismatch);
    RegisterUsage[0] = F + 1;
    const uint32_t D = destination(Read);
    const uint32_t NewLow = (lo(Read) & 0x01FFFFFFu) | Slot << 25;
    uint64_t *W = &Code[Offset];
    if (Free >= 2) {
      // Two scratch registers are free. The read puts its two values in F and T, T is shifted left
      // by 16 and combined with F, and D is filled from F. T can then be reused for the constant
      // that the last word combines with D.
      const uint32_t T = F + 1;
      W[0] = word(NewLow, (hi(Read) & ~0x7FFFu) | rh(F) | 0x300u | 0x3000u);
      W[1] = word(0x20100000u + rl(T), 0x56D80800u + rh(T));
      W[2] = word(rl(F) + rl(T) * 0x10000u, 0x42180800u + rh(F));
      W[3] = word(0x33800001u, 0x20444000u + rh(T));
      W[4] = word(rl(F), 0x208C4000u + rh(D));
      W[5] = word(0, 0x100);
      W[6] = word(rl(D) + rl(T) * 0x10000u, 0x40780C00u + rh(D));
    } else {
      // D and D+1 take the value; D+1 is saved in F meanwhile.
      const uint32_t E = D + 1;
      // One scratch register is free, so the read lands in D and E. The order matters: E is saved
      // in F before the read, and must be restored before F takes the constant. Bit 27 of the read
      // moves to this leading no-op and is cleared from the read itself.
      W[0] = word(0, NoOpHigh + (hi(Read) & 0x08000000u));
      W[1] = word(rl(E), 0x300CD000u + rh(F));
      W[2] = word(NewLow,
                  ((hi(Read) & ~0x7F00u) | 0x300u | 0x3000u) & ~0x08000000u);
      W[3] = word(0x20100000u + rl(E), 0x56D80800u + rh(E));
      W[4] = word(rl(D) + rl(E) * 0x10000u, 0x42180800u + rh(D));
      W[5] = word(rl(F), 0x200CC000u + rh(E));
      W[6] = word(0x33800001u, 0x20444000u + rh(F));
      W[7] = word(rl(D), 0x208C4000u + rh(D));
      W[8] = word(0, 0x100);
      W[9] = word(rl(D) + rl(F) * 0x10000u, 0x40780C00u + rh(D));
    }
  }
  return true;
}

// Runs the patches on a private copy of the code and leaves the code, slot lists and register
// usage in the members for patch to export. Everything from an earlier request is reset first, so
// one patcher can serve several. Returns 0 or PatchFailed.
uint32_t HwShaderPatcher::applyPatches(const VGLC_PATCHSHADER_INPUT &Input) {
  In = &Input;
  Code.clear();
  StaticAstcTextures.clear();
  DynamicAstcTextures.clear();
  GatherTextures.clear();
  R24UnormTextures.clear();
  GatherBecameMoves = false;
  Failure = nullptr;
  if (!Input.hwShaderMetadata)
    return failed("the request names no metadata tree");
  if ((Input.hwShaderCodeSize && !Input.hwShaderCode) ||
      (Input.numTextureInfoMasks && !Input.textureInfoMasks))
    return failed("the request names no code or no texture swizzles");
  // The tree's size is what its allocation record says.
  Tree = reinterpret_cast<const uint8_t *>(Input.hwShaderMetadata);
  std::memcpy(&TreeSize, Tree + 4, 4);
  vcc::MetadataBlockView View(Tree, TreeSize);

  // Only whole 64-bit words are kept: a size of 20 bytes gives two words.
  Code.resize(Input.hwShaderCodeSize / 8);
  if (!Code.empty())
    std::memcpy(Code.data(), Input.hwShaderCode, Code.size() * 8);

  // The texture-usage words are a bit set with one bit per slot, 32 to a word. Refusing a count of
  // zero also keeps Words - 1 from wrapping.
  uint32_t Words = 0, WordsAt = 0, Last = 0;
  if (!vcc::readMetadataWord(View, HwRootTextureUsage, Words) ||
      !vcc::readMetadataWord(View, HwRootTextureUsage + 4, WordsAt) ||
      Words == 0 || WordsAt == 0 ||
      !vcc::readMetadataWord(View, uint64_t(WordsAt) + 4 * uint64_t(Words - 1),
                             Last))
    return failed("the shader's metadata has no texture-usage words");
  const uint32_t L = uint32_t(Ctx->getLimitWord75());
  if (Input.patchSlotMode == 1 && uint64_t(L) >= 32 * uint64_t(Words)) {
    FirstSlot = L;
  } else {
    // Looks in the last usage word for the highest used slot at or above M and starts one past it,
    // or at M if there is none. With one word and L = 16, a used bit 20 gives slot 21, while bit 3
    // alone gives slot 16.
    uint32_t M = L % 32;
    FirstSlot = 32 * (Words - 1) + M;
    for (int32_t B = 31; B >= int32_t(M); --B)
      if (Last >> B & 1) {
        FirstSlot = 32 * (Words - 1) + uint32_t(B) + 1;
        break;
      }
  }
  NextSlot = FirstSlot;
  for (unsigned I = 0; I < 4; ++I)
    if (!vcc::readMetadataWord(View, HwRootRegisterUsage + 4 * I,
                               RegisterUsage[I]))
      return failed("the shader's metadata has no register usage");

  // Swizzle patches come first because they set GatherBecameMoves and move NextSlot. The first
  // patch that fails ends the request.
  if (!(Input.flags & VGLC_PATCH_DISABLE_GATHER_SWIZZLE) &&
      (!patchGathers() || !patchExtracts()))
    return PatchFailed;
  // Both ASTC patches get the same Base, taken after the gather slots, so static and dynamic
  // copies lie at the same distance from their source slots.
  const uint32_t Base = NextSlot;
  if (!(Input.flags & VGLC_PATCH_DISABLE_STATIC_ASTC) && !patchStaticAstc(Base))
    return PatchFailed;
  if (!(Input.flags & VGLC_PATCH_DISABLE_DYNAMIC_ASTC) &&
      !patchDynamicAstc(Base))
    return PatchFailed;
  if (!(Input.flags & VGLC_PATCH_DISABLE_R24_UNORM) && !patchR24Unorm())
    return PatchFailed;
  return 0;
}

// Applies the patches and then has the metadata library build the client's record from the
// patcher's members. Success returns 0; otherwise one line is printed and PatchFailed comes back.
uint32_t HwShaderPatcher::patch(HwShaderPatcher &Patcher,
                                const VGLC_PATCHSHADER_INPUT *Input,
                                VGLC_PATCHSHADER_RESULT *Result) {
  Context &Ctx = *Patcher.Ctx;
  // Every failure says why in one line: a driver tells a patch the shader
  // does not allow from a corrupt request.
  auto Refuse = [&](const char *Why) {
    Ctx.print((std::string("VGLCPatchShader: ") + Why + "\n").c_str());
    return PatchFailed;
  };
  if (!Input || !Result)
    return Refuse("null request or result record");
  if (Patcher.applyPatches(*Input) != 0)
    return Refuse(Patcher.getFailure() ? Patcher.getFailure()
                                       : "the patch cannot be applied");
  // The patched-shader record comes from the metadata builder.
  vcc::MetadataClientAllocator Allocator{
      &Ctx, [](void *Handle, uint32_t Size) {
        return clientAllocate(*static_cast<const Context *>(Handle),
                              VGLC_MEM_RECORD, Size, 1);
      },
      [](void *Handle, uint32_t Size, uint32_t Kind) {
        return clientAllocate(*static_cast<const Context *>(Handle), Kind,
                              Size, 1);
      }};
  vcc::MetadataContext Meta;
  // Passes the metadata library's messages to the context's print through a handle that is
  // released when this scope ends.
  MetadataReporterScope Reporter(Meta, Ctx);
  Meta.setClientAllocator(&Allocator);
  // The patched code and its texture slots, as the record fillers read them.
  llvm::SmallVector<vcc::MetadataPatchedSlot, 4> StaticAstc, R24;
  llvm::SmallVector<vcc::MetadataPatchedSlotRange, 4> DynamicAstc;
  llvm::SmallVector<vcc::MetadataPatchedGatherSlot, 4> Gathers;
  for (const PatchedStaticTexture &T : Patcher.StaticAstcTextures)
    StaticAstc.push_back({T.SourceSlot, T.PatchedSlot});
  for (const PatchedDynamicTexture &T : Patcher.DynamicAstcTextures)
    DynamicAstc.push_back({T.SourceSlotBase, T.PatchedSlotBase, T.NumTextures});
  for (const PatchedGatherTexture &T : Patcher.GatherTextures)
    Gathers.push_back({T.SourceSlot, T.PatchedSlot, T.IsLinearSRGBA ? 1u : 0u});
  for (const PatchedStaticTexture &T : Patcher.R24UnormTextures)
    R24.push_back({T.SourceSlot, T.PatchedSlot});
  // Results only points into Patcher and the local vectors, so these must stay unchanged until the
  // fill is done.
  vcc::MetadataPatchResults Results;
  Results.FamilyCode = uint32_t(Ctx.getFamily());
  Results.Words = Patcher.Code.data();
  Results.NumWords = uint32_t(Patcher.Code.size());
  std::memcpy(Results.RegisterUsage, Patcher.RegisterUsage,
              sizeof(Results.RegisterUsage));
  Results.StaticAstc = StaticAstc.data();
  Results.NumStaticAstc = uint32_t(StaticAstc.size());
  Results.DynamicAstc = DynamicAstc.data();
  Results.NumDynamicAstc = uint32_t(DynamicAstc.size());
  Results.Gathers = Gathers.data();
  Results.NumGathers = uint32_t(Gathers.size());
  Results.R24Unorm = R24.data();
  Results.NumR24Unorm = uint32_t(R24.size());
  Meta.setPatchResults(&Results);
  void *Block = nullptr;
  uint32_t Status =
      Meta.fill(vcc::VCC_METADATA_DESCRIPTOR_PATCHEDHWSHADER, &Block);
  // Only a record whose final size check failed is still handed out; any
  // other failed fill is released here, or no release function would take
  // it back.
  if ((Status & 1) && Status != vcc::MetadataDynamicSizeMismatch && Block) {
    if (Ctx.getFreeCallback())
      Ctx.getFreeCallback()(Ctx.getClientHandle(), Block);
    Block = nullptr;
  }
  if (Block)
    noteHandedOutRecord(Block);
  // This is the only write to Result, so a refusal further up leaves the caller's field as it was.
  Result->patchedShader = static_cast<VCC_METADATA_PATCHEDHWSHADER *>(Block);
  // A record that failed just its size check has already been stored, so the caller can get
  // PatchFailed together with a record that it must release.
  if (Status & 1)
    return Refuse("the patched-shader record could not be built");
  return 0;
}
