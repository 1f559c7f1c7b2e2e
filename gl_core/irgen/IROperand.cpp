//===- IROperand.cpp - Operands of the IR generator -----------------------===//
#include "gl_core/irgen/IROperand.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Value.h"

#include <algorithm>

// Holds the values that pass through the IR generator and answers questions about their width and
// lane order. A store builds descriptions in its arena and takes them back on a free list when the
// owning pointer drops them. An operand pairs a description with a flag word and a swizzle. The
// swizzle is worked out from the description's component count during construction, so a count
// changed later does not reach it.
llvm::Value *IRValueInfo::getComponent(unsigned I) const {
  if (I >= MaxValueComponents)
    VGPU_UNREACHABLE("");
  return Components[I];
}

void IRValueInfo::setComponent(unsigned I, llvm::Value *V) {
  if (I >= MaxValueComponents)
    VGPU_UNREACHABLE("");
  Components[I] = V;
}

// Arrays are peeled off until a vector or scalar is left: a pointer whose storageType is [3 x <4 x
// float>] gives 4. Scalars and pointers without a storage type give 1.
static unsigned storageVectorWidth(const IRValueInfo &Info) {
  llvm::Type *Ty = Info.value->getType();
  if (Ty->isPointerTy()) {
    Ty = Info.storageType;
    if (!Ty)
      return 1;
  }
  while (auto *A = llvm::dyn_cast<llvm::ArrayType>(Ty))
    Ty = A->getElementType();
  if (auto *V = llvm::dyn_cast<llvm::FixedVectorType>(Ty))
    return V->getNumElements();
  return 1;
}

unsigned IRValueInfo::getComponentCount() const {
  // A count of 1 does not settle the width: with a <4 x float> value the type decides and the
  // result is 4.
  if (componentCount >= 2)
    return unsigned(componentCount);
  if (!value)
    return unsigned(std::max(componentCount, 0));
  return storageVectorWidth(*this);
}

IRValueInfoPtr IRValueInfoStore::make() {
  return IRValueInfoPtr(new (take()) IRValueInfo(), this);
}

IRValueInfoPtr IRValueInfoStore::make(const IRValueInfo &Other) {
  return IRValueInfoPtr(new (take()) IRValueInfo(Other), this);
}

// Gives raw memory, which may still hold an old description, so both make functions construct a
// new object in it.
void *IRValueInfoStore::take() {
  if (Free.empty())
    return Arena.Allocate<IRValueInfo>();
  IRValueInfo *P = Free.back();
  Free.pop_back();
  return P;
}

void IRValueInfoStore::release(IRValueInfo *Info) {
  if (!Retired)
    Free.push_back(Info);
}

void getDefaultSwizzle(unsigned N, uint32_t Lanes[4]) {
  for (unsigned I = 0; I < 4; ++I)
    Lanes[I] = I < N ? I : EmptyLane;
}

// The scan ends at the first empty lane, so later lanes are not looked at: {0, 1, 4, 2} passes.
bool isIdentitySwizzle(const uint32_t Lanes[4]) {
  for (unsigned I = 0; I < 4 && Lanes[I] != EmptyLane; ++I)
    if (Lanes[I] != I)
      return false;
  return true;
}

uint32_t makeOperandFlags(uint32_t Word, bool EightBit, bool Signed,
                          bool Unsigned) {
  Word &= ~(CreatorEightBit | CreatorSigned | CreatorUnsigned);
  if (EightBit)
    Word |= CreatorEightBit;
  if (Signed)
    Word |= CreatorSigned;
  if (Unsigned)
    Word |= CreatorUnsigned;
  return Word;
}

IROperand::IROperand() = default;

IROperand::IROperand(IRValueInfoPtr Info, uint32_t CreatorFlags,
                     Symbol *Sym)
    : symbol(Sym), info(std::move(Info)) {
  // The eight-bit flag wins when both width flags are set, which gives mode 2 rather than 3.
  uint32_t Mode = CreatorFlags & CreatorEightBit    ? 2
                  : CreatorFlags & CreatorSixteenBit ? 3
                                                     : 0;
  flags = Mode;
  if (CreatorFlags & CreatorSigned)
    flags |= OperandSigned;
  if (CreatorFlags & CreatorUnsigned)
    flags |= OperandUnsigned;
  if (CreatorFlags & CreatorBoolean)
    flags |= OperandBoolean;
  setDefaultSwizzle();
}

IROperand::IROperand(IRValueInfoPtr Info, PrecisionMode Mode,
                     bool Signed, bool Unsigned, Symbol *Sym)
    : symbol(Sym), info(std::move(Info)) {
  flags = uint32_t(Mode) & OperandPrecisionMask;
  if (Signed)
    flags |= OperandSigned;
  if (Unsigned)
    flags |= OperandUnsigned;
  setDefaultSwizzle();
}

IROperand::IROperand(IRValueInfoPtr Info, bool SixteenBit,
                     bool Signed, bool Unsigned, Symbol *Sym)
    : IROperand(std::move(Info),
                SixteenBit ? PrecisionMode::Half : PrecisionMode::Full, Signed,
                Unsigned, Sym) {}

// The copies come from the stores that made the originals. The mask 0x1FF drops
// OperandBypassRecords and the owner bit, and valueRecord stays null, so the copy shares no cached
// components with its source.
IROperand::IROperand(const IROperand &Other)
    : symbol(Other.symbol),
      info(Other.info ? Other.info.getStore()->make(*Other.info) : nullptr),
      extraInfo(Other.extraInfo
                    ? Other.extraInfo.getStore()->make(*Other.extraInfo)
                    : nullptr),
      flags(Other.flags & 0x1FF) {
  std::copy(Other.swizzle, Other.swizzle + 4, swizzle);
}

// Each reset calls into the store of its description, so that store must still be alive here.
IROperand::~IROperand() {
  extraInfo.reset();
  info.reset();
}

void IROperand::setDefaultSwizzle() {
  // With no components the initial {0, 1, 2, 3} stays in place, and isDefaultSwizzle tests for
  // just that when the count is 0.
  unsigned N = info ? std::min(info->getComponentCount(), 4u) : 0;
  if (N >= 1)
    getDefaultSwizzle(N, swizzle);
}

unsigned IROperand::getComponentCount() const {
  if (!info)
    return 0;
  // This path is not capped at 4: a count of 16 is returned whole, so code that indexes the four
  // swizzle lanes clamps it first.
  if (info->componentCount >= 2)
    return unsigned(info->componentCount);
  // For an operand held by value the stored count of 0 or 1 is the answer, and the type is not
  // consulted.
  unsigned N = flags & OperandHeldByValue
                   ? unsigned(std::max(info->componentCount, 0))
                   : info->getComponentCount();
  return std::min(N, 4u);
}

bool IROperand::hasNoEmptyLane() const {
  unsigned N = std::min(getComponentCount(), 4u);
  for (unsigned I = 0; I < N; ++I)
    if (swizzle[I] == EmptyLane)
      return false;
  return true;
}

bool IROperand::isDefaultSwizzle() const {
  uint32_t Lanes[4];
  unsigned N = std::min(getComponentCount(), 4u);
  if (N == 0)
    return swizzle[0] == 0 && swizzle[1] == 1 && swizzle[2] == 2 &&
           swizzle[3] == 3;
  getDefaultSwizzle(N, Lanes);
  return std::equal(Lanes, Lanes + 4, swizzle);
}
