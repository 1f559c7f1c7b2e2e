//===- SPVCodegenFunctions.cpp - Functions, control flow, typed memory ----===//
//
// SPIR-V functions become IR functions ("main" for the entry function,
// "$func<id>" otherwise); an aggregate or buffer-pointer result travels
// through a hidden first "$aggRet" argument with the struct-return
// attribute, and a sampled parameter brings a "$sampler_sym" argument.
// Labels become blocks (made ahead of their label when a branch or merge
// names them first), merges push the construct stack, phis become stack
// variables written at the end of each parent block when the function
// ends. Typed loads and stores walk a type record under the natural or an
// explicit byte layout.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Attributes.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// Turns the scoped opcode enum into the plain number that reportUnsupported takes and that raw
// module words are compared with.
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }
} // namespace

// ---- Functions ----

int SPVCodegen::translateFunctionInstruction(const uint32_t *Ops,
                                             uint32_t Opcode, uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpFunction:
    return translateFunction(Ops, Opcode);
  case spv::Op::OpFunctionParameter:
    return translateFunctionParameters(Ops);
  case spv::Op::OpFunctionEnd:
    return translateFunctionEnd();
  case spv::Op::OpFunctionCall:
    return translateFunctionCall(Ops, Count);
  default:
    return reportUnsupported(Opcode);
  }
}

// A parameter for which this holds takes two IR arguments, the sampler and then the image.
// translateFunction names the arguments by this test and translateFunctionParameters consumes them
// by it, so a change here shifts both in step.
static bool isSamplerLike(const TypeRecord &R) {
  return R.kind == TypeSampler || R.kind == TypeSampledImage ||
         (R.kind == TypeImage && R.image && R.image->sampled == 1);
}

// Builds the argument names, fetches the IR function type and opens the function. The parameters
// get their operands later, in translateFunctionParameters. The names must follow the order of the
// IR arguments, because they are handed over as a plain list.
int SPVCodegen::translateFunction(const uint32_t *Ops, uint32_t) {
  // The first label clears this flag after linking the block left open here to its own block.
  functionEntryPending = true;
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  uint32_t FunctionTypeId = Ops[1];
  uint32_t Flags = getResultFlags(TypeId, Id);
  currentFunctionId = Id;
  bool IsEntry = Id == entryFunctionId;
  std::string Name = IsEntry ? "main" : "$func" + std::to_string(Id);
  const TypeRecord *Ret = getTypeRecord(TypeId);
  if (!Ret)
    return 0;
  // translateReturnValue repeats this test to choose between the hidden result slot and an
  // ordinary return, so the two must stay the same.
  bool Aggregate = isAggregateRecord(*Ret) || irGen->isBufferPointerRecord(*Ret);

  std::vector<std::string> ArgNames;
  if (Aggregate)
    ArgNames.push_back("$aggRet");
  // One or two names per parameter, after the hidden result. A struct-returning function with an
  // unnamed sampled image 7 and an unnamed float 8 gets "$aggRet", "$sampler_sym", "$param7",
  // "$param8".
  for (const uint32_t *P : functionParameters.lookup(Id)) {
    const TypeRecord *PT = getTypeRecord(P[0]);
    if (!PT)
      return 0;
    // A pointer is looked through by one level, so a pointer to a sampled image brings its sampler
    // argument as the image itself would.
    const TypeRecord *Pointee =
        PT->kind == TypePointer ? typeManager->getRecord(PT->operands[0]) : PT;
    if (Pointee && isSamplerLike(*Pointee))
      ArgNames.push_back("$sampler_sym");
    auto N = names.find(P[1]);
    ArgNames.push_back(N != names.end() ? std::string(N->second)
                                        : "$param" + std::to_string(P[1]));
  }
  bool Relaxed = isRelaxed(Id) || defaultRelaxedPrecision;
  Type *Ty = irGen->getOrCreateTypeForId(FunctionTypeId, Relaxed);
  auto *FT = dyn_cast_or_null<FunctionType>(Ty);
  if (!FT)
    return reportUnsupported(op(spv::Op::OpFunction));
  // A function of this name may be there already, but it is taken over only while it has the same
  // type and no body. A second definition is refused.
  if (Function *Existing = irGen->module->getFunction(Name))
    if (Existing->getFunctionType() != FT || !Existing->empty())
      return reportUnsupported(op(spv::Op::OpFunction));
  SmallVector<StringRef, 8> Refs(ArgNames.begin(), ArgNames.end());
  Type *ReturnTy = FT->getReturnType();
  Function *F = irGen->beginFunctionWithType(FT, Name, Refs, ReturnTy, IsEntry);
  if (!IsEntry)
    F->addFnAttr(Attribute::AlwaysInline);
  if (Aggregate) {
    Type *Pointee =
        irGen->getOrCreateTypeForId(TypeId, Relaxed);
    // A buffer pointer result travels as the pointer itself, so the slot has the pointer's type
    // and not the type made for the id.
    if (irGen->isBufferPointerRecord(*Ret))
      Pointee = irGen->getVkPointerType();
    F->addParamAttr(0, Attribute::getWithStructRetType(F->getContext(),
                                                       Pointee));
  }
  // The return operand of a non-aggregate result.
  auto Info = irGen->makeInfo();
  IROperand *RetOp = irGen->createOperand(std::move(Info), Flags);
  (void)RetOp;
  functions[Id] = F;
  // Stays off while the body is translated; translateFunctionEnd turns it on again.
  irGen->assignFlag = false;
  // Constructs a malformed function left open do not reach into this one.
  for (uint32_t I = 0; I < openSelections + openLoops; ++I)
    irGen->popBlockScope();
  // translateLabel pops a scope only while these counts are above zero. A count left over from the
  // previous function would make it pop scopes that this function never pushed.
  openSelections = openLoops = 0;
  return 1;
}

// Does nothing until the last parameter of the function arrives and then handles the whole list at
// once, so that one running index can walk the IR arguments. With parameters 5, 6 and 7, the calls
// for 5 and 6 return at once and the call for 7 creates all three operands.
int SPVCodegen::translateFunctionParameters(const uint32_t *Ops) {
  auto It = functionParameters.find(currentFunctionId);
  if (It == functionParameters.end() || It->second.empty() ||
      It->second.back()[1] != Ops[1])
    return 1;
  Function *F = functions.lookup(currentFunctionId);
  if (!F)
    return reportUnsupported(op(spv::Op::OpFunctionParameter));
  // The hidden result argument belongs to no SPIR-V parameter, so the walk starts behind it.
  unsigned Arg = F->arg_size() && F->hasParamAttribute(0, Attribute::StructRet)
                     ? 1
                     : 0;
  for (const uint32_t *P : It->second) {
    uint32_t TypeId = P[0], Id = P[1];
    const TypeRecord *PT = getTypeRecord(TypeId);
    if (!PT)
      return 0;
    idTypes[Id] = PT;
    idTypeIds[Id] = TypeId;
    uint32_t Flags = 0;
    typeManager->getScalarKindFlags(TypeId, Flags);
    if (defaultRelaxedPrecision)
      Flags |= CreatorSixteenBit;
    const TypeRecord *Pointee =
        PT->kind == TypePointer ? typeManager->getRecord(PT->operands[0]) : PT;
    auto Info = irGen->makeInfo();
    bool Opaque = Pointee && (isSamplerLike(*Pointee) || Pointee->kind == TypeImage);
    if (Pointee && isSamplerLike(*Pointee)) {
      // The sampler comes before its image, as in the names of translateFunction. Taking them the
      // other way round would swap the two values.
      if (Arg >= F->arg_size())
        return reportUnsupported(op(spv::Op::OpFunctionParameter));
      Info->auxValue = F->getArg(Arg++);
    }
    if (Arg >= F->arg_size())
      return reportUnsupported(op(spv::Op::OpFunctionParameter));
    Value *A = F->getArg(Arg++);
    // A relaxed function takes its value parameters at 16 bits.
    Type *Scalar = A->getType()->getScalarType();
    // The IR argument decides here, whatever the decorations of the parameter say, so the flags
    // agree with the value that is really passed.
    if (Scalar->isHalfTy() || Scalar->isIntegerTy(16))
      Flags |= CreatorSixteenBit;
    // A pointer parameter reads the caller's Function variable, which is
    // narrowed to 16 bits when its precision is medium: the parameter's own
    // precision (glslang gives both the parameter's) picks the same type.
    bool NarrowPointee = false;
    if (PT->kind == TypePointer && !Opaque && Pointee &&
        Pointee->kind != TypePointer && !irGen->isBufferPointerId(PT->operands[0])) {
      uint32_t PointeeFlags = 0;
      typeManager->getScalarKindFlags(PT->operands[0], PointeeFlags);
      // An 8-bit pointee keeps its width; taking it for a 16-bit one would read it with the wrong
      // type.
      NarrowPointee =
          variablePrecision(uint32_t(spv::StorageClass::Function), getDecorations(Id),
                            false) == 2 &&
          !(PointeeFlags & CreatorEightBit);
      if (NarrowPointee)
        Flags |= CreatorSixteenBit;
    }
    // Pointers and aggregates are kept whole, with no components set. For a pointer the storage
    // type is that of the pointee, since the value is an address to load through.
    if (PT->kind == TypePointer || isAggregateRecord(*PT)) {
      Info->value = A;
      Info->storageType = PT->kind == TypePointer
                              ? irGen->getPointeeTypeForId(TypeId, NarrowPointee)
                              : irGen->getOrCreateTypeForId(TypeId, false);
      Info->componentCount = 1;
    } else {
      Info->setComponent(0, A);
      Info->value = A;
      Info->storageType = A->getType();
      Info->componentCount =
          PT->kind == TypeVector ? int32_t(PT->operands[1]) : 1;
      // Vectors are split at once, so that users can pick single components. The loop stops at
      // MaxValueComponents, the room in the value info.
      if (PT->kind == TypeVector)
        for (unsigned I = 0; I < PT->operands[1] && I < MaxValueComponents;
             ++I)
          Info->setComponent(I, irGen->createExtractElement(A, I, 0));
    }
    if (PT->kind == TypeMatrix) {
      Info->vectorSize = PT->operands[2];
      Info->arraySize = PT->operands[1];
    }
    IROperand *Operand;
    // Opaque parameters are found through a symbol. Symbol and operand point to each other, so
    // that lookups by either way reach the same value.
    if (Opaque) {
      Symbol *S = createOpaqueParameterSymbol(Id, TypeId);
      Operand = irGen->createOperand(std::move(Info), 1, S);
      S->operand = Operand;
    } else {
      Operand = irGen->createOperand(std::move(Info), Flags);
      // Marks a matrix that is a value and not an address, which keeps operandValue from returning
      // it by its early exit for whole aggregates.
      if (PT->kind == TypeMatrix)
        Operand->flags |= OperandHeldByValue;
    }
    values[Id] = Operand;
  }
  return 1;
}

// Makes a symbol for an image or sampler parameter, so that it can be used like a declared
// variable. It is registered under the parameter's id; the caller attaches the operand.
Symbol *SPVCodegen::createOpaqueParameterSymbol(uint32_t ParameterId,
                                                uint32_t TypeId) {
  const TypeRecord *R = typeManager->getRecord(TypeId);
  uint32_t ValueType = TypeId;
  // The symbol describes the object pointed to, not the pointer. The pointer's storage class is
  // noted on the side, as the symbol has a fixed one.
  if (R && R->kind == TypePointer) {
    variableStorageClasses[ParameterId] = R->operands[1];
    ValueType = R->operands[0];
  }
  uint32_t Precision = precisionFromDecorations(getDecorations(ParameterId));
  SymbolType Type;
  typeManager->fillSymbolType(Type, ValueType, 25, Precision, Precision,
                              nullptr);
  Symbol *S = symbolManager->createSymbol(Type, 0);
  S->word1 |= Symbol::Word1Parameter;
  auto N = names.find(ParameterId);
  const TypeRecord *V = typeManager->getRecord(ValueType);
  S->name = N != names.end() ? std::string(N->second)
            : (V && V->kind == TypeImage ? "$paramImage" : "$paramSampler") +
                  std::to_string(ParameterId);
  S->locationWord = 0x90000000u;
  S->addressWord = 1;
  S->storageClass = 25;
  symbols[ParameterId] = S;
  return S;
}

// Closes the function in a fixed order: the last open block is ended, the return block placed, the
// phi copies written, and then the elected stores expanded. The expansion splits blocks, and a
// copy placed afterwards by the recorded block ends could land ahead of the value it stores.
int SPVCodegen::translateFunctionEnd() {
  if (irGen->blockNeedsTerminator())
    irGen->createBranch(irGen->returnBlock);
  // The return block is appended after the body's blocks, unless something has placed it before.
  if (irGen->returnBlock && !irGen->returnBlock->getParent())
    irGen->appendBlockToFunction(irGen->returnBlock);
  // The copies have to wait until here because a phi may name a parent that comes later in the
  // module, as the back edge of a loop does.
  if (!emitPhiCopies())
    return 0;
  phiRecords.clear();
  phiIds.clear();
  expandElectedStores();
  // The expanded calls are erased, so the list would otherwise keep dangling pointers into the
  // next function.
  electedStoreCalls.clear();
  // Blocks named by branches but never labelled belong to nothing; a
  // checked module has none. The placed ones are the function's now.
  unplacedBlocks.remove_if([](BasicBlock *B) { return B->getParent(); });
  irGen->assignFlag = true;
  currentFunctionId = ~0u;
  return 1;
}

// Gives the single IR value an operand stands for: an address or aggregate as it is, a scalar as
// its first component, a longer value as a vector rebuilt from the selected components. The result
// is null when the operand has no info or holds no value.
Value *SPVCodegen::operandValue(IROperand *Op) {
  if (!Op || !Op->info)
    return nullptr;
  Value *Whole = Op->info->value;
  // Addresses and aggregates travel whole.
  if (Whole && (Whole->getType()->isPointerTy() ||
                Whole->getType()->isAggregateType()) &&
      !(Op->flags & OperandHeldByValue))
    return Whole;
  // The selected components, through the operand's swizzle.
  IRValueInfoPtr V;
  irGen->getOperandValue(Op, V);
  unsigned N = V->getComponentCount();
  Value *First = V->getComponent(0);
  // Some values were never split into components; for them the whole value is the answer.
  if (!First)
    return Whole;
  if (N <= 1)
    return First;
  return irGen->buildVector(*V, N);
}

// Writes the result either through the hidden first argument or into the function's return slot,
// then branches to the common return block. No return instruction is made here.
int SPVCodegen::translateReturnValue(const uint32_t *Ops) {
  IROperand *V = getValue(Ops[0]);
  if (!V)
    return 0;
  // The type recorded under the function's own id is its result type.
  const TypeRecord *Ret = idTypes.lookup(currentFunctionId);
  const TypeRecord *VT = idTypes.lookup(Ops[0]);
  if (!Ret || !VT)
    return reportUnsupported(op(spv::Op::OpReturnValue));
  Function *F = irGen->currentFunction;
  if (isAggregateRecord(*Ret) || irGen->isBufferPointerRecord(*Ret)) {
    if (!F || !F->arg_size() || !F->hasParamAttribute(0, Attribute::StructRet))
      return reportUnsupported(op(spv::Op::OpReturnValue));
    Value *Dest = F->getArg(0);
    Value *Addr = V->info->value;
    // The result slot holds the callee's return type (relaxed or not).
    Type *DestTy = memoryTypeOf(*Ret, F->getParamStructRetType(0), nullptr);
    // A non-constant address is copied from memory to memory, each side under its own layout,
    // since the source may be a variable with explicit offsets. Everything else is stored as one
    // value.
    if (Addr && Addr->getType()->isPointerTy() && !isa<Constant>(Addr)) {
      auto Record = variableRecords.find(Ops[0]);
      const SPVVariableRecord *Layout =
          Record == variableRecords.end() ? nullptr : Record->second.get();
      copyTypedMemory(*Ret, Dest, nullptr, *VT, Addr, Layout, DestTy,
                      memoryTypeOf(*VT, V->info->storageType, Layout));
    } else {
      Value *Whole = V->info->value;
      // A matrix may be held as separate columns in the components, so it is put together again
      // before it can be stored whole.
      if (VT->kind == TypeMatrix && V->info->componentCount >= 2)
        Whole = irGen->buildMatrixValue(*V->info, VT->operands[2],
                                        VT->operands[1]);
      if (!Whole)
        return reportUnsupported(op(spv::Op::OpReturnValue));
      storeTypedValue(*Ret, Dest, Whole, nullptr, DestTy);
    }
    irGen->createBranch(irGen->returnBlock);
    return 1;
  }
  Value *R = operandValue(V);
  // A relaxed value returned from a full function (or the other way)
  // changes width.
  if (R && F && R->getType() != F->getReturnType() &&
      R->getType()->getScalarType()->isFloatingPointTy() ==
          F->getReturnType()->getScalarType()->isFloatingPointTy()) {
    Type *To = F->getReturnType();
    bool Signed = V->flags & OperandSigned;
    if (auto *VT = dyn_cast<FixedVectorType>(To)) {
      auto *RT = dyn_cast<FixedVectorType>(R->getType());
      // Vectors are converted one element at a time: a <3 x half> returned as <3 x float> takes
      // three extracts, three conversions and three inserts. Differing element counts are left
      // alone and end in the type check below.
      if (RT && RT->getNumElements() == VT->getNumElements()) {
        Value *C = UndefValue::get(VT);
        for (unsigned I = 0; I < VT->getNumElements(); ++I)
          C = irGen->createInsertElementAt(
              C,
              irGen->createConversion(irGen->createExtractElement(R, I, 0),
                                      VT->getElementType(), Signed, Signed),
              I);
        R = C;
      }
    } else if (!R->getType()->isVectorTy() && !To->isAggregateType()) {
      R = irGen->createConversion(R, To, Signed, Signed);
    }
  }
  // Whatever the conversion above could not match is refused here, before a store of the wrong
  // type is made.
  if (!R || !F || R->getType() != F->getReturnType())
    return reportUnsupported(op(spv::Op::OpReturnValue));
  // The return slot of beginFunctionBody holds the value.
  if (irGen->returnValueOperand && irGen->returnValueOperand->info &&
      irGen->returnValueOperand->info->value)
    irGen->createStore(R, irGen->returnValueOperand->info->value);
  irGen->createBranch(irGen->returnBlock);
  return 1;
}

// Writes, for each phi of the function, one store per parent block into the phi's variable.
// Returns false after reporting an operand of the wrong type. The insertion block is restored on
// both ways out.
bool SPVCodegen::emitPhiCopies() {
  BasicBlock *Saved = irGen->insertBlock;
  for (uint32_t PhiId : phiIds) {
    auto It = phiRecords.find(PhiId);
    if (It == phiRecords.end())
      continue;
    const SPVPhiRecord &Rec = It->second;
    // The high half of an instruction's first word is its length in words.
    uint32_t Words = Rec.instruction[0] >> 16;
    // Word 1 is the type, word 2 the result, and pairs of value and parent start at word 3. A phi
    // of 7 words has the pairs at words 3 and 5, and the loop ends at 7.
    for (uint32_t I = 3; I + 1 < Words; I += 2) {
      uint32_t ValueId = Rec.instruction[I], Parent = Rec.instruction[I + 1];
      // The copy stores the value into the phi's variable as it is.
      // An operand of no type (a label, a type) is no value either.
      const TypeRecord *VT = idTypes.lookup(ValueId);
      // Records are compared by address, so the operand must have the very type record of the
      // result. An id without a type passes if a symbol or a value is known for it.
      if (VT ? VT != typeManager->getRecord(Rec.instruction[1])
             : !symbols.lookup(ValueId) && !values.lookup(ValueId)) {
        reportError("Invalid SPIR-V module: phi operand type differs from "
                    "the result type (OpPhi at word " +
                    std::to_string(Rec.instruction - moduleWords) + ")");
        irGen->setInsertBlock(Saved);
        return false;
      }
      // Code emitted for a label may have spread over several IR blocks, so the copy goes where
      // that code ended. The label's first block serves when no end was recorded.
      BasicBlock *B = blockEnds.lookup(Parent);
      if (!B)
        B = blocks.lookup(Parent);
      // A parent that was never placed cannot pass control to the phi and needs no copy.
      if (!B || !B->getParent())
        continue;
      irGen->setInsertBlock(B);
      IROperand *Source = nullptr;
      if (Symbol *S = symbols.lookup(ValueId))
        Source = S->operand;
      if (!Source)
        Source = values.lookup(ValueId);
      if (!Source || !Source->info)
        continue;
      Value *V = operandValue(Source);
      Value *Dest = Rec.variable->info->value;
      if (!V || !Dest)
        continue;
      // A boolean comparison (i1) goes into the variable's 32-bit boolean
      // storage as 0 or 1: the phi's load reads the whole word.
      Type *Want = Rec.variable->info->storageType;
      auto *VV = dyn_cast<FixedVectorType>(V->getType());
      auto *WV = Want ? dyn_cast<FixedVectorType>(Want) : nullptr;
      // Both sides must be scalars, or vectors of equal length: <2 x i1> widens to <2 x i32>. Zero
      // extension turns true into 1, where sign extension would give all ones.
      if (Want && V->getType()->isIntOrIntVectorTy(1) &&
          Want->isIntOrIntVectorTy() && Want->getScalarSizeInBits() > 1 &&
          (VV ? WV && WV->getNumElements() == VV->getNumElements() : !WV))
        V = irGen->createCast(Instruction::ZExt, V, Want);
      // The store goes in front of the terminator, so that it runs before control leaves the
      // parent.
      Instruction *Term = B->getTerminator();
      irGen->createStore(V, Dest, Term);
    }
  }
  irGen->setInsertBlock(Saved);
  return true;
}

// Replaces each recorded call by a branch around a plain store. Operand 0 is the destination,
// operand 1 the condition and operand 2 the value; the mask form has no operand 2 and stores the
// active mask.
void SPVCodegen::expandElectedStores() {
  Module &M = *irGen->module;
  for (CallInst *Call : electedStoreCalls) {
    Function *Callee = Call->getCalledFunction();
    if (!Callee)
      continue;
    StringRef Name = Callee->getName();
    bool MovMsk = Name.starts_with("llvm.vgpu.subgroup.istore.movmsk");
    // The mask store has no value operand.
    if (Call->arg_size() != (MovMsk ? 2u : 3u))
      continue;
    if (!MovMsk && !Name.starts_with("llvm.vgpu.subgroup.fstore.perwave") &&
        !Name.starts_with("llvm.vgpu.subgroup.istore.perwave"))
      continue;
    BasicBlock *Head = Call->getParent();
    // The split moves the call and everything after it into the footer. A later call from the same
    // block is then found there, because its parent is read anew on each turn.
    BasicBlock *Footer = Head->splitBasicBlock(Call, "getone_footerBlock");
    BasicBlock *True = BasicBlock::Create(M.getContext(), "getone_trueBlock",
                                          Head->getParent(), Footer);
    // splitBasicBlock ends the head with a plain jump to the footer. It has to go before the
    // conditional branch is added, since a block holds one terminator.
    Head->getTerminator()->eraseFromParent();
    Value *Cond = Call->getArgOperand(1);
    // A condition wider than one bit counts as true when it is not zero, as a branch takes only an
    // i1.
    if (!Cond->getType()->isIntegerTy(1))
      Cond = new ICmpInst(Head, ICmpInst::ICMP_NE, Cond,
                          Constant::getNullValue(Cond->getType()));
    BranchInst::Create(True, Footer, Cond, Head);
    Value *Stored = MovMsk ? nullptr : Call->getArgOperand(2);
    if (MovMsk) {
      Function *Mask = vgpu::Intrinsic::getDeclaration(
          M, vgpu::Intrinsic::vgpu_subgroup_get_active_mask);
      // The mask is read inside the true block, so only on the path that stores it.
      Stored = CallInst::Create(Mask, {}, "", True);
    }
    Value *Dest = Call->getArgOperand(0);
    new StoreInst(Stored, Dest, True);
    BranchInst::Create(Footer, True);
    Function *Barrier = vgpu::Intrinsic::getDeclaration(
        M, vgpu::Intrinsic::vgpu_sub_group_barrier);
    Type *I32 = Type::getInt32Ty(M.getContext());
    // The barrier stands in the footer, where both paths meet, so it is reached whether or not the
    // store was done.
    CallInst::Create(Barrier,
                     {ConstantInt::get(I32, 1), ConstantInt::get(I32, 5)}, "",
                     Call->getIterator());
    // The call is erased last: its operands and its position were needed up to here.
    Call->eraseFromParent();
  }
}

// ---- Control flow ----

BasicBlock *SPVCodegen::getBlock(uint32_t Label) {
  // The reference points into the map, so assigning the new block also records it. Later branches
  // to the label and the label itself then find the same block.
  BasicBlock *&B = blocks[Label];
  if (!B) {
    B = irGen->createDetachedBlock("");
    unplacedBlocks.insert(B);
  }
  return B;
}

void SPVCodegen::releaseUnplacedBlocks() {
  // Only blocks never placed are left in the set: a placed block belongs to
  // its function and may be gone with it.
  SmallVector<BasicBlock *, 8> Unplaced;
  for (BasicBlock *B : unplacedBlocks)
    if (!B->getParent())
      Unplaced.push_back(B);
  unplacedBlocks.clear();
  // What they hold lets go first, so that only placed code still uses them.
  for (BasicBlock *B : Unplaced)
    B->dropAllReferences();
  for (BasicBlock *B : Unplaced) {
    Function *Owner = nullptr;
    // An instruction in a function may still branch to a block that was never labelled. Such a
    // block moves into that function and gets an unreachable terminator, which keeps the branch
    // valid.
    for (Use &U : B->uses())
      if (auto *I = dyn_cast<Instruction>(U.getUser()))
        if ((Owner = I->getFunction()))
          break;
    if (Owner) {
      B->insertInto(Owner);
      if (!B->getTerminator())
        new UnreachableInst(B->getContext(), B);
      continue;
    }
    // LLVM does not allow a value to be deleted while it is used, so the remaining uses are
    // cleared first.
    while (!B->use_empty())
      B->use_begin()->set(nullptr);
    delete B;
  }
}

int SPVCodegen::translateControlFlowInstruction(const uint32_t *Ops,
                                                uint32_t Opcode,
                                                uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpPhi:
    return translatePhi(Ops, Count);
  case spv::Op::OpLoopMerge:
    return translateLoopMerge(Ops);
  case spv::Op::OpSelectionMerge:
    return translateSelectionMerge(Ops, Opcode, Count);
  case spv::Op::OpLabel:
    return translateLabel(Ops);
  case spv::Op::OpBranch:
    // Noted before the terminator is made: this is the block in which the label's code ends, and
    // emitPhiCopies puts its stores there.
    blockEnds[currentLabel] = irGen->insertBlock;
    return translateBranch(Ops);
  case spv::Op::OpBranchConditional:
    blockEnds[currentLabel] = irGen->insertBlock;
    return translateBranchConditional(Ops);
  case spv::Op::OpSwitch:
    blockEnds[currentLabel] = irGen->insertBlock;
    return translateSwitch(Ops, Opcode, Count);
  case spv::Op::OpKill: {
    // Only a fragment invocation can be discarded.
    if (executionModel != 4) {
      reportError("Invalid SPIR-V module: OpKill outside a fragment shader "
                  "(OpKill at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
    irGen->hasKill = true;
    irGen->compiler->setSpirvKill(true);
    irGen->emitKill(ConstantInt::getTrue(*irGen->llvmContext));
    // Code after a kill still needs a well-formed way out, so the block jumps to the innermost
    // open merge block, or to the return block outside all constructs.
    BasicBlock *Target = irGen->blockScopes.empty() ? irGen->returnBlock
                                                    : irGen->blockScopes.back();
    irGen->createBranch(Target);
    return 1;
  }
  case spv::Op::OpReturn: {
    // A return of the entry function before its last block is an early
    // one: the stage epilogue then goes into the return block, where every
    // return meets, not into the last block translated.
    uint32_t Next = currentWord + 1;
    // OpReturn is one word long, so the next word starts the next instruction. The bound is
    // checked before that word is read.
    if (currentFunctionId == entryFunctionId && moduleWords &&
        (Next >= moduleByteSize / 4 ||
         (moduleWords[Next] & 0xFFFF) != uint32_t(spv::Op::OpFunctionEnd)))
      irGen->earlyReturn = true;
    irGen->createBranch(irGen->returnBlock);
    return 1;
  }
  case spv::Op::OpReturnValue:
    return translateReturnValue(Ops);
  case spv::Op::OpUnreachable: {
    Function *F = functions.lookup(currentFunctionId);
    if (!F)
      return reportUnsupported(Opcode);
    Type *R = F->getReturnType();
    // The block needs a terminator although it is never reached, so it returns an undefined value,
    // or nothing from a void function.
    irGen->emitReturn(R->isVoidTy() ? nullptr : UndefValue::get(R));
    return 1;
  }
  default:
    return reportUnsupported(Opcode);
  }
}

// Creates the variable and loads it where the phi stands; the stores follow in emitPhiCopies.
// Users see the loaded value. Two phis that swap values in a loop therefore work, since each copy
// stores what was loaded and not what another copy has just written.
int SPVCodegen::translatePhi(const uint32_t *Ops, uint32_t Count) {
  // Ops starts behind the opcode word. The record keeps the start of the instruction, so that the
  // length and the pairs can be read again when the function ends.
  const uint32_t *Instruction = Ops - 1;
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, defaultRelaxedPrecision);
  if (!Ty || Ty->isVoidTy() || R->kind == TypeFunction)
    return reportUnsupported(op(spv::Op::OpPhi));
  uint32_t Flags = getResultFlags(TypeId, Id) | defaultRelaxedPrecision;
  phiIds.push_back(Id);
  IROperand *Var = createLocalVariable(TypeId, Flags);
  phiRecords[Id] = {Var, Instruction};
  auto *Load =
      new LoadInst(Ty, Var->info->value, "", false, irGen->getABIAlign(Ty));
  irGen->insertInstruction(Load, nullptr, 0);
  auto Info = irGen->makeInfo();
  Info->value = Load;
  Info->storageType = Ty;
  if (R->kind == TypeVector) {
    Info->componentCount = int32_t(R->operands[1]);
    for (unsigned I = 0; I < R->operands[1] && I < MaxValueComponents; ++I)
      Info->setComponent(I, irGen->createExtractElement(Load, I, 0));
  } else {
    Info->setComponent(0, Load);
    Info->componentCount = 1;
  }
  if (R->kind == TypeMatrix) {
    Info->vectorSize = R->operands[2];
    Info->arraySize = R->operands[1];
  }
  IROperand *Op = irGen->createOperand(std::move(Info), Flags);
  if (R->kind == TypeMatrix)
    Op->flags |= OperandHeldByValue;
  values[Id] = Op;
  (void)Count;
  return 1;
}

// Opens a scope that ends when the label of the merge block is translated. The continue target is
// not needed here; its block is made when a branch or its label names it.
int SPVCodegen::translateLoopMerge(const uint32_t *Ops) {
  // A branch may have named the merge block already.
  BasicBlock *Merge = getBlock(Ops[0]);
  loopMerges[Ops[0]] = Merge;
  irGen->pushBlockScope(Merge);
  ++openLoops;
  irGen->shaderFlags |= 0x10;
  return 1;
}

int SPVCodegen::translateSelectionMerge(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  // The checker has made sure the branch follows.
  uint32_t Next = Ops[Count - 1] & 0xFFFF;
  // OpBranchConditional is 250 and OpSwitch 251, so setting the lowest bit maps exactly these two
  // onto 251.
  if ((Next | 1) != op(spv::Op::OpSwitch))
    return reportUnsupported(Opcode);
  BasicBlock *Merge = getBlock(Ops[0]);
  selectionMerges[Ops[0]] = Merge;
  irGen->pushBlockScope(Merge);
  ++openSelections;
  return 1;
}

// Places the label's block, links it to the function's entry if it is the first, closes the
// construct that merges here and makes it the insertion block.
int SPVCodegen::translateLabel(const uint32_t *Ops) {
  uint32_t L = Ops[0];
  currentLabel = L;
  BasicBlock *B = blocks.lookup(L);
  bool Existed = B != nullptr;
  if (B) {
    if (!B->getParent())
      irGen->appendBlockToFunction(B);
    unplacedBlocks.erase(B);
  } else {
    // In the module's order: an unreferenced block (unreachable, which is
    // valid) must not go before a merge block that is not placed yet.
    B = irGen->createDetachedBlock("");
    irGen->appendBlockToFunction(B);
    blocks[L] = B;
  }
  if (functionEntryPending) {
    // This has to come before the insertion block changes, as the branch belongs at the end of the
    // entry block.
    irGen->createBranch(B);
    functionEntryPending = false;
  }
  if (Existed) {
    // A merge instruction makes its block ahead of the label, so a block first made here cannot
    // close a construct.
    if (selectionMerges.count(L) && openSelections) {
      irGen->popBlockScope();
      --openSelections;
    }
    if (loopMerges.count(L) && openLoops) {
      irGen->popBlockScope();
      --openLoops;
    }
  }
  irGen->setInsertBlock(B);
  return 1;
}

int SPVCodegen::translateBranch(const uint32_t *Ops) {
  irGen->createBranch(getBlock(Ops[0]));
  return 1;
}

int SPVCodegen::translateBranchConditional(const uint32_t *Ops) {
  IROperand *C = getValue(Ops[0]);
  if (!C)
    return 0;
  Value *V = operandValue(C);
  const TypeRecord *CT = idTypes.lookup(Ops[0]);
  // A specialisation constant is read from its variable.
  if (V && V->getType()->isPointerTy() && C->info->storageType &&
      C->info->storageType->isIntegerTy())
    V = irGen->createLoad(C->info->storageType, V);
  if (!V || !CT || CT->kind != TypeBool || !V->getType()->isIntegerTy())
    return reportUnsupported(op(spv::Op::OpBranchConditional));
  BasicBlock *T = getBlock(Ops[1]), *F = getBlock(Ops[2]);
  // A block that already ended gets no second terminator. The targets were looked up before, so
  // their blocks exist all the same.
  if (!LLVMIRGen::isBlockOpen(irGen->insertBlock))
    return 1;
  irGen->createCondBranchIn(irGen->insertBlock, T, F, V);
  return 1;
}

int SPVCodegen::translateSwitch(const uint32_t *Ops, uint32_t Opcode,
                                uint32_t Count) {
  // OpSelectionMerge stands directly in front and is three words long. From the selector, one word
  // back is the switch's opcode word, two back the selection control and three back the merge
  // label.
  uint32_t MergeLabel = Ops[-3];
  IROperand *S = getValue(Ops[0]);
  if (!S)
    return 0;
  Value *V = operandValue(S);
  const TypeRecord *ST = idTypes.lookup(Ops[0]);
  if (!V || !ST || ST->kind != TypeInteger || !V->getType()->isIntegerTy())
    return reportUnsupported(Opcode);
  BasicBlock *Default = Ops[1] == MergeLabel ? selectionMerges.lookup(MergeLabel)
                                             : nullptr;
  if (!Default)
    Default = getBlock(Ops[1]);
  if (!LLVMIRGen::isBlockOpen(irGen->insertBlock))
    return 1;
  // 64-bit selectors carry their literals in two words; cases narrowed to
  // the IR width must stay distinct.
  unsigned Step = ST->operands[1] == 64 ? 3 : 2;
  auto *IT = cast<IntegerType>(V->getType());
  // The opcode word, the selector and the default are not part of the cases. A 32-bit switch of 9
  // words leaves 6, which is 3 cases of a literal and a label.
  uint32_t Words = Count - 3;
  SwitchInst *SI = irGen->createSwitch(V, Default, Words / Step);
  SmallPtrSet<ConstantInt *, 16> Seen;
  for (uint32_t I = 2; I + Step <= Count - 1; I += Step) {
    uint64_t Lit = Ops[I];
    if (Step == 3)
      Lit |= uint64_t(Ops[I + 1]) << 32;
    // The literal is cut to the selector's IR width: at 16 bits, 0xFFFFFFFF becomes 0xFFFF. With
    // 32 bits, the 64-bit literals 1 and 0x100000001 both become 1.
    auto *Case = ConstantInt::get(IT, Lit & (IT->getBitWidth() >= 64
                                                 ? ~uint64_t(0)
                                                 : (uint64_t(1) << IT->getBitWidth()) - 1));
    // LLVM keeps one object per constant of a type, so equal addresses mean equal cases. A switch
    // must not hold the same case twice.
    if (!Seen.insert(Case).second) {
      reportError("Instruction OpSwitch not supported: case literals collide "
                  "at the 32-bit width");
      return 0;
    }
    SI->addCase(Case, getBlock(Ops[I + Step - 1]));
  }
  return 1;
}
