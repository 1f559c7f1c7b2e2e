//===- CodegenImages.cpp - Image built-in calls --------------------------===//
//
// Image loads and stores, image atomics, the block-matching built-ins and
// the block-information built-in: each generates its arguments in order,
// pops them in reverse and asks the IR generator for the operation. A store
// in a shader that discards through the flag variable sits behind the
// discard test, so that a discarded fragment writes nothing.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

// True for the load codes 503 and 504 and for the store codes 514 and 515, which sit 11 higher.
// For these, emitImageBuiltin pops one more operand between the value and the coordinates.
bool hasSampleOperand(unsigned Code) {
  return Code == 503 || Code == 504 || Code == 514 || Code == 515;
}

} // namespace

void Codegen::dispatchArguments(TAstAggregateNode *N) {
  for (TAstNode *Argument : N->getSequence())
    dispatch(Argument);
}

// The operand stack holds the image, the coordinates, an optional sample and, for a store, the
// value, so the pops run from the last back to the first. Code 514, for example, pops four
// operands, while code 498 pops two.
void Codegen::emitImageBuiltin(TAstAggregateNode *N, uint32_t Code) {
  // Codes 498 to 508 load, 509 to 519 store.
  bool ReturnsValue = Code >= 498 && Code <= 508;
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(N->getType(), Flags);
  dispatchArguments(N);
  IROperand *Value = ReturnsValue ? nullptr : popOperand();
  IROperand *Sample = hasSampleOperand(Code) ? popOperand() : nullptr;
  IROperand *Coordinates = popOperand();
  IROperand *Image = popOperand();
  // A reported error may leave operands missing, so this test comes before the null checks; a null
  // while Success still holds is an internal fault.
  if (!Success)
    return;
  if (!Image || !Coordinates || (!ReturnsValue && !Value))
    VGPU_UNREACHABLE("image access without its arguments");
  // Loads skip the guard because they write nothing. The store has to be emitted between the
  // footer and the placing of Join, where the code after the store continues.
  if (!ReturnsValue && IRGenerator->needsDiscardGuard()) {
    BasicBlock *Join = IRGenerator->emitDiscardFooter();
    IRGenerator->emitImageLoadStore(Code, Image, Coordinates, Sample, Value,
                                    false, nullptr);
    IRGenerator->emitBlock(Join);
    return;
  }
  IROperand *Result = IRGenerator->emitImageLoadStore(
      Code, Image, Coordinates, Sample, Value, ReturnsValue, nullptr);
  if (ReturnsValue && Result)
    pushOperand(Result);
}

void Codegen::emitImageAtomicBuiltin(TAstAggregateNode *N, uint32_t Code) {
  dispatchArguments(N);
  size_t Arguments = N->getSequence().size();
  IROperand *Data = popOperand();
  IROperand *Compare = nullptr;
  // The compare value lies under the data on the stack. Taking it off the count lets one test find
  // the sample in both forms: with code 528, five arguments count as four and include a sample,
  // four count as three and do not.
  if (Code == 528) {
    Compare = popOperand();
    --Arguments;
  }
  // The sample has to leave the stack here, or the next pop would take it for the coordinates.
  IROperand *Sample = Arguments >= 4 ? popOperand() : nullptr;
  (void)Sample;
  IROperand *Coordinates = popOperand();
  IROperand *Image = popOperand();
  if (!Success)
    return;
  if (!Image || !Coordinates || !Data || (Code == 528 && !Compare))
    VGPU_UNREACHABLE("image atomic without its arguments");
  LLVMIRGen::ImageAccess Access;
  Access.image = Image;
  Access.coordinates = Coordinates;
  Access.symbol = Image->symbol;
  if (IROperand *Result =
          IRGenerator->emitImageAtomic(Code, Access, Data, Compare))
    pushOperand(Result);
}

void Codegen::emitGfxImageBuiltin(TAstAggregateNode *N, uint32_t Code) {
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(N->getType(), Flags);
  dispatchArguments(N);
  // The block size comes last and exists only in the five-argument form; with four arguments the
  // top of the stack is already the reference coordinates.
  IROperand *BlockSize =
      N->getSequence().size() == 5 ? popOperand() : nullptr;
  IROperand *ReferenceCoords = popOperand();
  IROperand *Reference = popOperand();
  IROperand *TargetCoords = popOperand();
  IROperand *Target = popOperand();
  if (!Success)
    return;
  if (!Target || !TargetCoords || !Reference || !ReferenceCoords)
    VGPU_UNREACHABLE("block match without its arguments");
  if (IROperand *Result = IRGenerator->emitGfxImageAccess(
          Target, TargetCoords, Reference, ReferenceCoords, BlockSize, Code,
          Flags & CreatorSixteenBit))
    pushOperand(Result);
}

void Codegen::emitBlockInfoBuiltin(TAstAggregateNode *N) {
  IRGenerator->moduleFeatures |= 1u << 11;
  dispatchArguments(N);
  IROperand *Second = popOperand();
  IROperand *First = popOperand();
  if (!Success)
    return;
  if (!First || !Second)
    VGPU_UNREACHABLE("block information without its arguments");
  if (IROperand *Result = IRGenerator->emitCalcBlockInfo(First, Second))
    pushOperand(Result);
}
