//===- LLVMIRGenPrimitives.cpp - Placement and safe-math tagging ----------===//
//
// Every instruction of the generator is created and placed here: at the end
// of the insertion block (before its terminator) and tagged in the caller's
// safe-math mode, or untagged before a named instruction. The primitives
// keep shaderFlags current.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/ShaderRequest.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Creators build an instruction and hand it to appendInstruction, which places it before a named
// instruction with no tag, or passes it to insertInstruction for the insertion block and a mode
// tag. newCall only builds a call; createCall, createCallInst and createCallBefore each place it
// in their own way. applyOperatorFastMath sets or clears the fast-math flags of binary operators
// and of instructions put into the entry block. The shaderFlags bits are only ever added here, so
// one precise, invariant, call or aggregate-stack instruction marks the whole shader.
void LLVMIRGen::appendInstruction(Instruction *I, Instruction *InsertBefore,
                                  int Mode) {
  if (InsertBefore) {
    I->insertBefore(InsertBefore);
    return;
  }
  insertInstruction(I, nullptr, Mode);
}

void LLVMIRGen::insertInstruction(Instruction *I, BasicBlock *Block,
                                  int Mode) {
  BasicBlock *BB = Block ? Block : insertBlock;
  if (!BB) {
    // An instruction that sits in no block has no owner, so it is deleted before the abort. One
    // that already has a parent still belongs to that block and is left alone.
    if (!I->getParent())
      I->deleteValue();
    VGPU_UNREACHABLE("");
  }
  // A terminator must stay the last instruction of its block, so code added to a closed block goes
  // in front of it. An open block simply grows at its end.
  if (Instruction *Term = BB->getTerminator())
    I->insertBefore(Term);
  else
    I->insertInto(BB, BB->end());
  tagInMode(I, Mode);
}

// The mode is written to the instruction whatever its value, but only the invariant and precise
// modes leave a mark in shaderFlags.
void LLVMIRGen::tagInMode(Instruction *I, int Mode) {
  moduleUpdater.setSafeMathMode(I, Mode);
  if (Mode == SafeMathInvariant)
    shaderFlags |= ShaderFlagInvariant;
  else if (Mode == SafeMathPrecise)
    shaderFlags |= ShaderFlagPrecise;
}

// Every call of the generator is nounwind; a void call has no name. The
// attribute list is uniqued in the context, so it is built once.
CallInst *LLVMIRGen::newCall(Function *Callee, ArrayRef<Value *> Args,
                             StringRef Name) {
  if (!Callee)
    VGPU_UNREACHABLE("");
  auto *Call = CallInst::Create(Callee->getFunctionType(), Callee, Args,
                                Callee->getReturnType()->isVoidTy() ? ""
                                                                    : Name);
  LLVMContext &Ctx = Call->getContext();
  // An attribute list belongs to one LLVMContext, so the cached list is keyed by the context's
  // address and rebuilt when a call comes from another context.
  if (noUnwindCallContext != &Ctx) {
    noUnwindCallAttributes =
        AttributeList().addFnAttribute(Ctx, Attribute::NoUnwind);
    noUnwindCallContext = &Ctx;
  }
  // This replaces the whole attribute list of the call, so further call-site attributes have to be
  // added after newCall returns.
  Call->setAttributes(noUnwindCallAttributes);
  return Call;
}

// The request's own fast-math switch, decided again for operators.
void LLVMIRGen::applyOperatorFastMath(Instruction *I) const {
  // Integer, i1 and pointer results carry no fast-math flags and return early. That is why
  // insertIntoEntryBlock can pass an alloca through here.
  if (!I->getType()->isFPOrFPVectorTy())
    return;
  vglc::ShaderOptions Options = compiler->options();
  bool Fast = Options && (Options.enableUnSafeMath() || Options.enableFastMath());
  bool HalfOperand = false;
  // One half operand, scalar or vector, is enough to turn the flags off. A half FMul therefore
  // stays strict even when the options ask for fast math, while a float FMul gets the flags.
  for (const Use &Op : I->operands())
    if (Op->getType()->getScalarType()->isHalfTy())
      HalfOperand = true;
  if (Fast && !HalfOperand)
    setUnsafeAlgebra(*I);
  else
    clearUnsafeAlgebra(*I);
}

Value *LLVMIRGen::createExtractElement(Value *Vector, unsigned Base,
                                       unsigned Offset,
                                       Instruction *InsertBefore) {
  // Base and Offset are simply added: Base 4 with Offset 2 reads lane 6. The sum has to stay below
  // the vector's element count, since a lane past the end yields poison.
  auto *I = ExtractElementInst::Create(Vector, getI32Constant(Base + Offset));
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createInsertElement(Value *Vector, Value *Element,
                                      Value *Index,
                                      Instruction *InsertBefore) {
  auto *I = InsertElementInst::Create(Vector, Element, Index);
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createInsertElementAt(Value *Vector, Value *Element,
                                        unsigned Index,
                                        Instruction *InsertBefore) {
  return createInsertElement(Vector, Element, getI32Constant(Index),
                             InsertBefore);
}

Value *LLVMIRGen::buildVector(const IRValueInfo &Info, unsigned Count,
                              Instruction *InsertBefore) {
  // The cached vector is reused only at exactly the requested width. With a cached vector of four
  // and a Count of 3, a new vector is built from the components.
  if (auto *VT = dyn_cast_or_null<FixedVectorType>(
          Info.cachedVector ? Info.cachedVector->getType() : nullptr))
    if (VT->getNumElements() == Count)
      return Info.cachedVector;
  // A count of one gives the bare scalar, not a one-lane vector. This comes before the check of
  // component 0, so an unset component reaches the caller as null.
  if (Count == 1)
    return Info.getComponent(0);
  if (Count == 0 || Count > MaxValueComponents || !Info.getComponent(0))
    VGPU_UNREACHABLE("");
  // Component 0 alone decides the element type, so the other components must have that same type
  // for the inserts to be valid.
  Value *Vec = UndefValue::get(
      FixedVectorType::get(Info.getComponent(0)->getType(), Count));
  for (unsigned I = 0; I < Count; ++I)
    Vec = createInsertElementAt(Vec, Info.getComponent(I), I, InsertBefore);
  return Vec;
}

Value *LLVMIRGen::createBinaryOp(Instruction::BinaryOps Opcode, Value *Left,
                                 Value *Right, StringRef Name) {
  if (!Left || !Right)
    VGPU_UNREACHABLE("");
  auto *I = BinaryOperator::Create(Opcode, Left, Right, Name);
  appendInstruction(I, nullptr, SafeMathNone);
  // The flags are decided after placement, and the operator's operands decide them along with the
  // options.
  applyOperatorFastMath(I);
  return I;
}

Value *LLVMIRGen::createSelect(Value *Condition, Value *TrueValue,
                               Value *FalseValue, StringRef Name) {
  auto *I = SelectInst::Create(Condition, TrueValue, FalseValue, Name);
  appendInstruction(I, nullptr, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createCast(Instruction::CastOps Opcode, Value *V,
                             Type *DestTy, unsigned RoundingMode,
                             StringRef Name, Instruction *InsertBefore) {
  // The intrinsic is used only for scalar float to scalar half with a non-zero rounding mode. Mode
  // 0, a vector or a double source falls through to the plain cast, which ignores RoundingMode.
  if (Opcode == Instruction::FPTrunc && DestTy->isHalfTy() &&
      RoundingMode != 0 && V->getType()->isFloatTy()) {
    Function *Convert = vgpu::Intrinsic::getDeclaration(
        *module, vgpu::Intrinsic::vorx_f322f16, {halfTy, floatTy});
    Value *Args[] = {V, ConstantInt::getFalse(*llvmContext),
                     ConstantInt::get(i8Ty, RoundingMode)};
    CallInst *Call = newCall(Convert, Args, Name);
    appendInstruction(Call, InsertBefore, SafeMathNone);
    return Call;
  }
  auto *I = CastInst::Create(Opcode, V, DestTy, Name);
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createExtractValue(Value *Aggregate,
                                     ArrayRef<unsigned> Indices,
                                     StringRef Name,
                                     Instruction *InsertBefore) {
  auto *I = ExtractValueInst::Create(Aggregate, Indices, Name);
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

StoreInst *LLVMIRGen::createStore(Value *V, Value *Ptr,
                                  Instruction *InsertBefore) {
  auto *I =
      new StoreInst(V, Ptr, /*isVolatile=*/false, getABIAlign(V->getType()));
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createElementPointer(Type *AggregateTy, Value *Ptr,
                                       Value *Index,
                                       Instruction *InsertBefore) {
  // The leading zero steps through the pointer itself, and the second index picks the element
  // inside AggregateTy. For a struct type that second index must be a constant, as
  // createElementPointerAt supplies.
  Value *Indices[] = {zeroI32, Index};
  auto *I = GetElementPtrInst::Create(AggregateTy, Ptr, Indices);
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

Value *LLVMIRGen::createElementPointerAt(Type *AggregateTy, Value *Ptr,
                                         unsigned Index,
                                         Instruction *InsertBefore) {
  return createElementPointer(AggregateTy, Ptr, getI32Constant(Index),
                              InsertBefore);
}

// Without InsertBefore the alloca comes back unplaced, unlike the results of the other creators.
// The caller then has to put it in a block, for instance with insertIntoEntryBlock.
AllocaInst *LLVMIRGen::createAlloca(Type *Ty, StringRef Name,
                                    Instruction *InsertBefore) {
  auto *I = new AllocaInst(Ty, getDataLayout().getAllocaAddrSpace(), oneI32,
                           getPrefAlign(Ty), Name);
  if (Ty->isArrayTy() || Ty->isStructTy())
    shaderFlags |= ShaderFlagAggregateStack;
  if (InsertBefore)
    I->insertBefore(InsertBefore);
  return I;
}

// Each instruction goes to the very front of the entry block, so a later one lands ahead of an
// earlier one. Its operands must therefore not be instructions of this function.
void LLVMIRGen::insertIntoEntryBlock(Instruction *I) {
  if (!currentFunction || currentFunction->empty())
    VGPU_UNREACHABLE("");
  applyOperatorFastMath(I);
  BasicBlock &Entry = currentFunction->getEntryBlock();
  I->insertInto(&Entry, Entry.begin());
}

CallInst *LLVMIRGen::createCall(Function *Callee, ArrayRef<Value *> Args) {
  CallInst *Call = newCall(Callee, Args, "");
  appendInstruction(Call, nullptr, SafeMathNone);
  // Only this variant marks the shader as containing a call and resets the value records.
  // createCallInst and createCallBefore do neither, so choosing between them changes more than
  // name and mode.
  shaderFlags |= ShaderFlagCall;
  resetValueRecords();
  return Call;
}

CallInst *LLVMIRGen::createCallInst(Function *Callee, ArrayRef<Value *> Args,
                                    StringRef Name, int Mode) {
  CallInst *Call = newCall(Callee, Args, Name);
  insertInstruction(Call, nullptr, Mode);
  return Call;
}

CallInst *LLVMIRGen::createCallBefore(Function *Callee, ArrayRef<Value *> Args,
                                      BasicBlock *Block, Value *Position,
                                      StringRef Name, int Mode) {
  auto *At = dyn_cast_or_null<Instruction>(Position);
  // Position is either Block itself, meaning its end, or an instruction inside Block. A null
  // Position, or an instruction of another block, stops here before a call is built.
  if (!Block || (Position != Block && (!At || At->getParent() != Block)))
    VGPU_UNREACHABLE("");
  CallInst *Call = newCall(Callee, Args, Name);
  // This appends at the very end without looking for a terminator, so Block must still be open
  // when it is passed as its own position.
  if (Position == Block)
    Call->insertInto(Block, Block->end());
  else
    Call->insertBefore(At);
  tagInMode(Call, Mode);
  return Call;
}

// Constants, arguments and null are ignored, as only instructions take a mode. With both requests
// the invariant mode is set after the precise one, and both bits end up in shaderFlags.
void LLVMIRGen::setPreciseInvariant(Value *V, bool Precise, bool Invariant) {
  if (!isa_and_nonnull<Instruction>(V))
    return;
  if (Precise) {
    moduleUpdater.setSafeMathMode(V, SafeMathPrecise);
    shaderFlags |= ShaderFlagPrecise;
  }
  if (Invariant) {
    moduleUpdater.setSafeMathMode(V, SafeMathInvariant);
    shaderFlags |= ShaderFlagInvariant;
  }
}

// LLVM integer types have no sign, so signed and unsigned share i16 or i32 and callers must track
// signedness themselves.
Type *LLVMIRGen::getScalarType(bool SixteenBit, bool Integer) const {
  if (Integer)
    return SixteenBit ? static_cast<Type *>(i16Ty) : i32Ty;
  return SixteenBit ? halfTy : floatTy;
}

// For input that is not SPIR-V the answer is false whatever the address space, and a null type is
// accepted and gives false.
bool LLVMIRGen::isWorkgroupPointer(Type *Ty) const {
  return compiler->isSpirvInput() && Ty && Ty->isPointerTy() &&
         Ty->getPointerAddressSpace() == vgpu::contract::LocalAddrSpace;
}
