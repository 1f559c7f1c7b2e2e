//===- SPVCodegenCalls.cpp - Function calls -------------------------------===//
//
// OpFunctionCall: a callee not defined yet is declared under its final
// name, every callee is marked for inlining, an aggregate or buffer-pointer
// result comes back through a hidden stack variable passed first,
// arguments take the IR form the callee's parameters expect (aggregates by
// value, buffer pointers through a "$VkPointer" slot, sampler-like values
// preceded by their sampler half), and a difference in relaxed precision
// between the call and the callee is converted at the call.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVOperandFlags.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Attributes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// A scalar or vector converted component by component (signed).
Value *convertValueTo(LLVMIRGen &G, Value *V, Type *To) {
  // A scalar target takes one conversion. For a vector target the loop runs over the target's
  // component count, so V must be a vector with at least that many components.
  auto *VT = dyn_cast<FixedVectorType>(To);
  if (!VT)
    return G.createConversion(V, To, true, true);
  Value *R = UndefValue::get(VT);
  for (unsigned I = 0; I < VT->getNumElements(); ++I)
    R = G.createInsertElementAt(
        R,
        G.createConversion(G.createExtractElement(V, I, 0),
                           VT->getElementType(), true, true),
        I);
  return R;
}

// An image counts only when its sampled field is 1, the SPIR-V mark for an image used with a
// sampler. A storage image carries 2 there and so travels as a single argument.
bool isSamplerLikeRecord(const TypeRecord &R) {
  return R.kind == TypeSampler || R.kind == TypeSampledImage ||
         (R.kind == TypeImage && R.image && R.image->sampled == 1);
}
} // namespace

// Appends to Args in parameter order and returns 1, or returns 0 at the first argument that has no
// usable form, with Args possibly part filled. A sampler-like value adds two entries, so Args can
// be longer than ArgumentIds, and it is Args that must be compared with the IR parameter count.
int SPVCodegen::prepareCallArguments(ArrayRef<uint32_t> ArgumentIds,
                                     SmallVectorImpl<Value *> &Args) {
  for (uint32_t ArgId : ArgumentIds) {
    IROperand *A = findOperand(ArgId);
    const TypeRecord *T = idTypes.lookup(ArgId);
    if (!A || !T) {
      reportError("Invalid SPIR-V module: call argument " +
                  std::to_string(ArgId) + " has no value (OpFunctionCall at "
                  "word " + std::to_string(currentWord) + ")");
      return 0;
    }
    // One pointer level is looked through, so a pointer to a sampler gets the same two entries as
    // a sampler passed by value.
    const TypeRecord *Pointee =
        T->kind == TypePointer ? typeManager->getRecord(T->operands[0]) : T;
    if (Pointee && isSamplerLikeRecord(*Pointee)) {
      // The half is taken from the extra info first, then from the auxiliary value, and last from
      // the value itself. In that last case the same value can fill both entries.
      Value *Half = A->extraInfo && A->extraInfo->value ? A->extraInfo->value
                    : A->info->auxValue ? A->info->auxValue
                                        : A->info->value;
      VGPU_ASSERT(Half, "sampler-like argument without a sampler half");
      // translateFunctionCall compares argument types exactly and converts no pointers, so a half
      // in another address space has to be brought to address space 0 here.
      if (Half->getType()->isPointerTy() &&
          Half->getType()->getPointerAddressSpace() != 0)
        Half = irGen->createCast(Instruction::AddrSpaceCast, Half,
                                 PointerType::get(*irGen->llvmContext, 0));
      Args.push_back(Half);
    }
    Value *V = nullptr;
    if (irGen->isBufferPointerRecord(*T)) {
      // Each buffer-pointer argument gets a fresh slot and the slot's address is what is passed. A
      // plain pointer is wrapped by createVkPointer first, because the slot holds the wrapped
      // form.
      IROperand *Slot = irGen->createVkPointerSlot("");
      Value *P = A->info->value;
      if (P && !irGen->isVkPointerType(P->getType()))
        P = irGen->createVkPointer(P);
      irGen->storeVkPointer(P, Slot->info->value);
      V = Slot->info->value;
    } else if (irGen->isPointerTypeId(idTypeIds.lookup(ArgId))) {
      V = irGen->castVkPointerToWorkgroup(A->info->value);
    } else {
      switch (T->kind) {
      case TypeVector: {
        IRValueInfoPtr Vals;
        irGen->getOperandValue(A, Vals);
        unsigned N = Vals->getComponentCount();
        // Two or more components mean the vector is held in pieces and is rebuilt. With fewer, the
        // vector sits whole in one value: the operand's own value is preferred unless it is a
        // pointer, then the first component if that is a vector, then whichever of the two exists.
        if (N >= 2) {
          V = irGen->buildVector(*Vals, N);
        } else {
          Value *Slot = A->info->value;
          Value *First = Vals->getComponent(0);
          if (Slot && !Slot->getType()->isPointerTy())
            V = Slot;
          else if (First && First->getType()->isVectorTy())
            V = First;
          else
            V = Slot ? Slot : First;
        }
        break;
      }
      case TypeMatrix: {
        IRValueInfoPtr Vals;
        irGen->getOperandValue(A, Vals);
        // A matrix type holds its column count itself and its row count in the column type. Three
        // columns of two-component vectors give Cols 3 and Rows 2, passed on rows first.
        unsigned Cols = T->operands[1];
        unsigned Rows = typeManager->getRecord(T->operands[0])->operands[1];
        V = irGen->buildMatrixValue(*Vals, Rows, Cols);
        break;
      }
      case TypeImage:
      case TypeSampler:
      case TypeSampledImage:
      case TypePointer:
        V = A->info->value;
        break;
      case TypeArray:
      case TypeStruct:
        V = A->info->value;
        // An aggregate may be held as an address or as a value. The result of an earlier call that
        // returned a struct or array is an address, its result slot, so it is loaded here before
        // the copy below is made.
        if (V && V->getType()->isPointerTy()) {
          const SPVVariableRecord *L = findVariableRecord(ArgId);
          V = loadTypedValue(*T, V, L,
                             memoryTypeOf(*T, A->info->storageType, L));
        }
        break;
      default: {
        IRValueInfoPtr Vals;
        irGen->getOperandValue(A, Vals);
        V = Vals->getComponent(0);
        break;
      }
      }
    }
    if (!V)
      return reportUnsupported(uint32_t(spv::Op::OpFunctionCall));
    // An element of an array of samplers goes as its element number.
    if (Pointee && isSamplerLikeRecord(*Pointee) && V == A->info->value)
      V = irGen->emitResourceElementArgument(A->info.get());
    // The callee reads an aggregate parameter through a pointer: pass a
    // copy the call owns, in the callee's full-precision layout.
    if (isAggregateRecord(*T) && !V->getType()->isPointerTy()) {
      // The false asks for the full-precision type, whatever the precision of the value at hand. A
      // value in another layout is converted before the store, since the copy's type must equal
      // the stored type.
      Type *Ty = irGen->getOrCreateTypeForId(idTypeIds.lookup(ArgId), false);
      if (!Ty)
        return reportUnsupported(uint32_t(spv::Op::OpFunctionCall));
      if (V->getType() != Ty)
        V = irGen->convertAggregate(Ty, V, false, false);
      // The slot goes into the entry block so that a call inside a loop does not grow the stack on
      // each pass, while the store stays at the call. Writes by the callee reach only this copy.
      AllocaInst *Copy = irGen->createAlloca(Ty, "$aggArg");
      irGen->insertIntoEntryBlock(Copy);
      irGen->createStore(V, Copy);
      V = Copy;
    }
    Args.push_back(V);
  }
  return 1;
}

// Checks the call by SPIR-V type ids, prepares the arguments, finds or declares the callee, fits
// the arguments to its IR signature, and records the result under Id. Preparing comes before
// declaring, so a bad argument leaves no new function behind.
int SPVCodegen::translateFunctionCall(const uint32_t *Ops, uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  if (!RT)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  uint32_t CalleeId = Ops[0];
  // Count includes the opcode word, result type, result id and callee, hence the 4. A Count of 6
  // leaves two arguments, starting right after the callee id.
  SmallVector<uint32_t, 8> ArgumentIds(Ops + 1, Ops + 1 + (Count - 4));
  bool CallRelaxed = isRelaxed(Id) || defaultRelaxedPrecision;
  bool CalleeRelaxed = isRelaxed(CalleeId) || defaultRelaxedPrecision;

  // The call must match the callee's function type.
  auto FTId = functionTypes.find(CalleeId);
  const TypeRecord *FR = FTId == functionTypes.end()
                             ? nullptr
                             : typeManager->getRecord(FTId->second);
  bool Matches = FR && FR->kind == TypeFunction &&
                 FR->operands[0] == TypeId &&
                 FR->parameterTypes.size() == ArgumentIds.size();
  for (size_t I = 0; Matches && I < ArgumentIds.size(); ++I)
    Matches = idTypeIds.lookup(ArgumentIds[I]) == FR->parameterTypes[I];
  if (!Matches) {
    reportError("Invalid SPIR-V module: call does not match the callee's "
                "type (OpFunctionCall at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  SmallVector<Value *, 8> Args;
  if (!prepareCallArguments(ArgumentIds, Args))
    return 0;
  bool Hidden = isAggregateRecord(*RT) || irGen->isBufferPointerRecord(*RT);
  Function *F = functions.lookup(CalleeId);
  if (!F) {
    auto FT = functionTypes.find(CalleeId);
    // The signature is built with the callee's precision, not the call's, because calls of either
    // precision share the one function stored in functions.
    auto *Ty = dyn_cast_or_null<FunctionType>(
        FT == functionTypes.end()
            ? nullptr
            : irGen->getOrCreateTypeForId(FT->second, CalleeRelaxed));
    if (!Ty)
      return 0;
    F = irGen->createFunction(Ty, "$func" + std::to_string(CalleeId), false);
    // The attribute carries the type behind the opaque result pointer. The code below reads that
    // type back from the function to size the result slot.
    if (Hidden && F->arg_size()) {
      Type *Pointee = irGen->isBufferPointerRecord(*RT)
                          ? static_cast<Type *>(irGen->getVkPointerType())
                          : irGen->getOrCreateTypeForId(TypeId, CalleeRelaxed);
      F->addParamAttr(0, Attribute::getWithStructRetType(F->getContext(),
                                                         Pointee));
    }
    functions[CalleeId] = F;
  }
  F->addFnAttr(Attribute::AlwaysInline);
  F->addFnAttr(Attribute::InlineHint);

  Value *ResultSlot = nullptr;
  // The function's own attribute decides, so a callee found in functions and one declared just
  // above are handled alike. The slot must go in front before the counts are compared: a struct
  // result with one sampler and one float argument gives four entries.
  if (F->arg_size() && F->hasParamAttribute(0, Attribute::StructRet)) {
    AllocaInst *Slot =
        irGen->createAlloca(F->getParamStructRetType(0), "$aggRet");
    irGen->insertIntoEntryBlock(Slot);
    ResultSlot = Slot;
    Args.insert(Args.begin(), Slot);
  }
  FunctionType *FT = F->getFunctionType();
  if (FT->getNumParams() != Args.size())
    return reportUnsupported(uint32_t(spv::Op::OpFunctionCall));
  // Arguments that are no pointers take the callee's parameter type.
  for (unsigned I = 0; I < Args.size(); ++I) {
    Type *Want = FT->getParamType(I);
    if (Args[I]->getType() == Want)
      continue;
    if (Args[I]->getType()->isAggregateType() && Want->isAggregateType())
      Args[I] = irGen->convertAggregate(Want, Args[I], false, false);
    else if (!Args[I]->getType()->isPointerTy() && !Want->isPointerTy() &&
             !Args[I]->getType()->isAggregateType())
      Args[I] = convertValueTo(*irGen, Args[I], Want);
    // Pointers are not converted, so a pointer of the wrong type, or a pointer meeting a
    // non-pointer, ends here as unsupported.
    if (Args[I]->getType() != Want)
      return reportUnsupported(uint32_t(spv::Op::OpFunctionCall));
  }
  CallInst *Call = irGen->createCall(F, Args);
  if (!Call)
    return 0;
  // The call must carry the same struct-return attribute and type as the callee, since the
  // attribute is part of the calling convention.
  if (ResultSlot)
    Call->addParamAttr(0, Attribute::getWithStructRetType(
                              F->getContext(), F->getParamStructRetType(0)));
  if (RT->kind == TypeVoid)
    return 1;

  // Precision at the call: widen what a relaxed callee returns to a full
  // call, narrow what a full callee returns to a relaxed call.
  bool Integer = Flags & (CreatorSigned | CreatorUnsigned);
  // Works on one scalar. It returns C untouched when both sides have the same precision or C
  // already has the target type, so callers can apply it to each component without testing first.
  auto adjust = [&](Value *C) -> Value * {
    if (CallRelaxed == CalleeRelaxed)
      return C;
    Type *To = irGen->getScalarType(CallRelaxed, Integer);
    if (C->getType() == To)
      return C;
    bool Signed = Flags & CreatorSigned;
    return irGen->createConversion(C, To, Signed, Signed);
  };
  auto Info = irGen->makeInfo();
  bool Matrix = false;
  if (irGen->isBufferPointerRecord(*RT)) {
    Info->value = irGen->loadVkPointer(ResultSlot);
    Info->storageType = irGen->getVkPointerType();
    Info->componentCount = 1;
  } else if (irGen->isPointerTypeId(TypeId)) {
    Info->value = Call;
    Info->componentCount = 1;
  } else if (RT->kind == TypeVector) {
    unsigned N = RT->operands[1];
    // With equal precision the call's vector is kept whole. Otherwise each component is extracted,
    // converted and put into a vector of the call's precision, as the conversion handles scalars
    // only.
    if (CallRelaxed == CalleeRelaxed) {
      Info->value = Call;
      Info->storageType = Call->getType();
    } else {
      Type *Ty = irGen->getOrCreateTypeForId(TypeId, CallRelaxed);
      Value *V = UndefValue::get(Ty);
      for (unsigned I = 0; I < N; ++I)
        V = irGen->createInsertElementAt(
            V, adjust(irGen->createExtractElement(Call, I, 0)), I);
      Info->value = V;
      Info->storageType = Ty;
    }
    Info->componentCount = int32_t(N);
  } else if (RT->kind == TypeArray || RT->kind == TypeStruct) {
    // The operand holds the slot's address, not a loaded value. No conversion happens here, so
    // storageType must name the callee's layout for later loads to read the slot correctly.
    Info->value = ResultSlot;
    Info->storageType = F->getParamStructRetType(0);
    Info->componentCount = 1;
  } else if (RT->kind == TypeMatrix) {
    // The slot is an array of column vectors. Components are stored column after column: with
    // three rows, column 1 row 2 lands at 1 * 3 + 2 = 5.
    auto *AT = cast<ArrayType>(F->getParamStructRetType(0));
    auto *Col = cast<FixedVectorType>(AT->getElementType());
    unsigned Cols = unsigned(AT->getNumElements()), Rows = Col->getNumElements();
    for (unsigned C = 0; C < Cols; ++C) {
      Value *Column = irGen->createLoad(
          Col, irGen->createElementPointerAt(AT, ResultSlot, C));
      for (unsigned R = 0; R < Rows; ++R)
        Info->setComponent(C * Rows + R,
                           adjust(irGen->createExtractElement(Column, R, 0)));
    }
    Info->componentCount = int32_t(Cols * Rows);
    Info->vectorSize = Rows;
    Info->arraySize = Cols;
    Matrix = true;
  } else {
    Info->setComponent(0, adjust(Call));
    Info->componentCount = 1;
  }
  // By now the value has the call's precision, so the flag follows CallRelaxed, not the callee. It
  // has to be set before createOperand receives Flags.
  if (CallRelaxed)
    Flags |= CreatorSixteenBit;
  IROperand *R = irGen->createOperand(std::move(Info), Flags);
  // The components were read out of the slot, so the operand is marked as holding values instead
  // of an address.
  if (Matrix)
    R->flags |= OperandHeldByValue;
  values[Id] = R;
  return 1;
}
