//===- LLVMIRGenOperands.cpp - Operand factories and value records --------===//
//
// The generator owns every operand it hands out and every value record; both
// live until the generator is destroyed. A value record holds the
// components of a vector read once; it is valid until the insertion block
// changes or a call is generated.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include <type_traits>

IROperand *LLVMIRGen::createOperand(IRValueInfoPtr Info,
                                    uint32_t CreatorFlags, Symbol *Sym) {
  return keep(std::move(Info), CreatorFlags, Sym);
}

IROperand *LLVMIRGen::createOperandWithMode(IRValueInfoPtr Info,
                                            PrecisionMode Mode, bool Signed,
                                            bool Unsigned, Symbol *Sym) {
  return keep(std::move(Info), Mode, Signed, Unsigned, Sym);
}

IROperand *LLVMIRGen::createOperandWithFlags(IRValueInfoPtr Info,
                                             bool SixteenBit, bool Signed,
                                             bool Unsigned, Symbol *Sym) {
  return keep(std::move(Info), SixteenBit, Signed, Unsigned, Sym);
}

IROperand *LLVMIRGen::createOperandCopy(const IROperand &Other) {
  return keep(Other);
}

IROperand *LLVMIRGen::createEmptyOperand() {
  return keep();
}

ValueRecord *LLVMIRGen::createValueRecord() {
  static_assert(std::is_trivially_destructible_v<ValueRecord>,
                "records are freed with their arena, never destroyed");
  valueRecords.push_back(new (recordStore.Allocate<ValueRecord>())
                             ValueRecord());
  // Its maker may fill it directly: the next reset sees it.
  noteCaching(valueRecords.back());
  return valueRecords.back();
}

void LLVMIRGen::resetValueRecords() {
  for (ValueRecord *R : cachingRecords) {
    R->cachedMask = 0;
    R->cachedValue = nullptr;
    R->valid = false;
    R->listed = false;
  }
  cachingRecords.clear();
}
