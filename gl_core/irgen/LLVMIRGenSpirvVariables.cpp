//===- LLVMIRGenSpirvVariables.cpp - SPIR-V variable operations -----------===//
//
// What the SPIR-V front end's variables need of the generator beyond the
// GLSL path: the boolean view of gl_FrontFacing and uniform block symbols
// of type-manager records.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

IROperand *LLVMIRGen::convertFrontFacing(IROperand *FrontFacing) {
  VGPU_ASSERT(FrontFacing && FrontFacing->info && FrontFacing->info->value &&
                  insertBlock,
              "gl_FrontFacing without its variable");
  IRValueInfo &Raw = *FrontFacing->info;
  AllocaInst *Slot = createAlloca(i32Ty, "");
  if (currentFunction)
    insertIntoEntryBlock(Slot);
  else
    Slot->insertInto(insertBlock, insertBlock->begin());
  // The interface's 16-bit face value is at least 0 for a front face.
  Value *Wide = createLoad(i16Ty, Raw.value);
  Value *Set = createCompare(Instruction::ICmp, CmpInst::ICMP_SGE, Wide,
                             ConstantInt::get(i16Ty, 0));
  Value *Word = createCast(Instruction::ZExt, Set, i32Ty);
  createStore(Word, Slot);
  auto Info = makeInfo();
  Info->value = Slot;
  Info->storageType = i32Ty;
  Info->componentCount = 1;
  IROperand *Op = createOperand(std::move(Info), CreatorBoolean | CreatorSigned,
                                FrontFacing->symbol);
  Op->flags |= OperandBoolean;
  return Op;
}

Symbol *LLVMIRGen::createUniformBlockSymbol(StringRef Name,
                                            const TypeRecord &Record,
                                            const SymbolType &Type,
                                            bool PushConstant) {
  return createBlockSymbolForId(Name, Record, Type, PushConstant);
}
