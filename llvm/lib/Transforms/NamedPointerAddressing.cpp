//===- NamedPointerAddressing.cpp - Offsets and descriptor bases ----------===//
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// Turns addresses into integer byte offsets and supplies two constant variables together with
// their symbol-list entries. addressToOffset strips an address down to index terms and constants
// and returns the offset from the underlying base, which is not part of the result; new
// instructions go to Insert in the order they depend on each other. The two get functions create
// their variable on first use and return the same one later, and emitUAVDescBaseReads builds on
// the first of them.
Value *vgpu::addressToOffset(Module &M, Value *Address, Type *Ty,
                             function_ref<void(Instruction *)> Insert) {
  Type *I32 = Type::getInt32Ty(M.getContext());
  // Brings an integer to type Ty: constants are folded without an instruction, other values are
  // truncated or zero-extended by a cast.
  auto Fit = [&](Value *V) -> Value * {
    if (V->getType() == Ty)
      return V;
    if (auto *C = dyn_cast<ConstantInt>(V))
      return ConstantInt::get(Ty, C->getValue().zextOrTrunc(Ty->getIntegerBitWidth()));
    if (!V->getType()->isIntegerTy())
      VGPU_UNREACHABLE("address offset that is not an integer");
    auto *Cast = CastInst::CreateIntegerCast(V, Ty, false);
    Insert(Cast);
    return Cast;
  };
  if (!isa<Instruction>(Address) && !isa<ConstantExpr>(Address))
    return Fit(Address);
  Value *V = Address;
  // Peels ptrtoint and one added constant, as instructions or constant expressions. For
  // add(ptrtoint(p), 16), Extra becomes 16 and V becomes p.
  if (auto *Op = dyn_cast<Operator>(V); Op && Op->getOpcode() == Instruction::PtrToInt)
    V = Op->getOperand(0);
  int64_t Extra = 0;
  if (auto *Op = dyn_cast<Operator>(V); Op && Op->getOpcode() == Instruction::Add)
    if (auto *C = dyn_cast<ConstantInt>(Op->getOperand(1))) {
      Extra = C->getSExtValue();
      V = Op->getOperand(0);
      if (auto *P = dyn_cast<Operator>(V); P && P->getOpcode() == Instruction::PtrToInt)
        V = P->getOperand(0);
    }
  if (!V->getType()->isPointerTy()) {
    Value *Sum = Fit(V);
    if (Extra == 0)
      return Sum;
    auto *Add = BinaryOperator::CreateAdd(Sum, ConstantInt::get(Ty, Extra, true));
    Insert(Add);
    return Add;
  }
  // Address decomposition: constant byte offset and scaled indices.
  const DataLayout &DL = M.getDataLayout();
  APInt Constant(64, 0);
  // Iteration follows insertion order, so the emitted instructions do not depend on pointer
  // values.
  MapVector<Value *, APInt> Variable;
  Value *Base = V;
  // Nested GEPs add into the same Constant and Variable, so an index used twice ends up with its
  // scales summed. For an i32 GEP at index i on top of one at index 2, with Extra 16, Constant
  // ends as 24 and i has scale 4, giving smul24(i, 4) + 24.
  while (auto *GEP = dyn_cast<GEPOperator>(Base->stripPointerCasts())) {
    if (!GEP->collectOffset(DL, 64, Variable, Constant))
      VGPU_UNREACHABLE("address that cannot be decomposed");
    Base = GEP->getPointerOperand();
  }
  Constant += APInt(64, uint64_t(Extra), true);
  Value *Sum = nullptr;
  for (auto &[Index, Scale] : Variable) {
    Value *Term = Index;
    if (Term->getType() != I32) {
      auto *Cast = CastInst::CreateIntegerCast(Term, I32, true);
      Insert(Cast);
      Term = Cast;
    }
    if (Scale != 1) {
      Function *Mul = VI::getDeclaration(M, VI::vgpu_smul24, {I32});
      auto *Call = CallInst::Create(
          Mul, {Term, ConstantInt::get(I32, Scale.getSExtValue(), true)});
      Call->addFnAttr(Attribute::NoUnwind);
      Insert(Call);
      Term = Call;
    }
    if (!Sum) {
      Sum = Term;
      continue;
    }
    auto *Add = BinaryOperator::CreateAdd(Sum, Term);
    Insert(Add);
    Sum = Add;
  }
  // Without a variable index the offset is a plain constant and nothing is inserted.
  if (!Sum)
    return ConstantInt::get(Ty, Constant.getSExtValue(), true);
  if (!Constant.isZero()) {
    auto *Add = BinaryOperator::CreateAdd(
        Sum, ConstantInt::get(I32, Constant.getSExtValue(), true));
    Insert(Add);
    Sum = Add;
  }
  return Fit(Sum);
}

GlobalVariable *vgpu::getUAVDescBases(Module &M) {
  if (GlobalVariable *G = M.getNamedGlobal(contract::UAVDescBases))
    return G;
  LLVMContext &Ctx = M.getContext();
  auto *Ty = FixedVectorType::get(Type::getInt32Ty(Ctx), 256);
  auto *G = new GlobalVariable(M, Ty, /*isConstant=*/true,
                               GlobalValue::ExternalLinkage, nullptr,
                               contract::UAVDescBases);
  VGPUSymbolInfo Info;
  Info.value = G;
  Info.kind = contract::KindConstant;
  Info.field2 = 256;
  Info.layout = uint64_t(contract::SystemValueFlag) << 32 | 0x700;
  Info.field4 = 0xB404;
  // The entry is added only together with the variable, so repeated calls do not list it twice.
  M.getOrInsertNamedMetadata(contract::SymbolsConst)
      ->addOperand(VGPUSymbolInfo::createMDNode(Ctx, Info));
  return G;
}

GlobalVariable *vgpu::getConstRamViewIndex(Module &M, bool GenFlagB) {
  if (GlobalVariable *G = M.getNamedGlobal(contract::ConstRamViewID))
    return G;
  LLVMContext &Ctx = M.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  auto *G = new GlobalVariable(M, I32, /*isConstant=*/true,
                               GlobalValue::ExternalLinkage, nullptr,
                               contract::ConstRamViewID);
  VGPUTriple T(M.getTargetTriple());
  // Picks the low half of the layout: 8 with GenFlagB or on the 64-bit architecture of generation
  // 5, otherwise 24. GenFlagB has an effect only on the call that creates the variable.
  bool Low = GenFlagB || (T.getArch() == VGPUTriple::vgpu_64 &&
                          T.getChipGeneration() == 5);
  VGPUSymbolInfo Info;
  Info.value = G;
  Info.kind = contract::KindConstant;
  Info.field2 = 1;
  Info.layout = uint64_t(contract::SystemValueFlag) << 32 | (Low ? 8 : 24);
  Info.field4 = 0x4CE04;
  M.getOrInsertNamedMetadata(contract::SymbolsConst)
      ->addOperand(VGPUSymbolInfo::createMDNode(Ctx, Info));
  return G;
}

void vgpu::emitUAVDescBaseReads(Module &M, UAVDescriptorEntry &Entry,
                                Instruction *InsertBefore) {
  // The first slot is mandatory; the other three may be NoBuffer and then keep their fields as
  // they were.
  if (Entry.BufferIndex[0] == UAVDescriptorEntry::NoBuffer)
    VGPU_UNREACHABLE("descriptor entry without a first buffer");
  GlobalVariable *Table = getUAVDescBases(M);
  Type *I32 = Type::getInt32Ty(M.getContext());
  Function *Read = VI::getDeclaration(
      M, VI::vgpu_global_iget_reg,
      {I32, VI::OverloadType::pointerTo(Table->getValueType(),
                                        Table->getAddressSpace())});
  for (unsigned C = 0; C < 4; ++C) {
    uint32_t K = Entry.BufferIndex[C];
    if (K == UAVDescriptorEntry::NoBuffer)
      continue;
    Entry.IndexConstant[C] = ConstantInt::get(I32, K);
    // Buffer K owns four consecutive elements and slot C reads the one at C, so K = 3 with C = 2
    // reads element 14. The table has 256 elements, which covers K up to 63.
    auto *Call = CallInst::Create(
        Read, {Table, ConstantInt::get(I32, C + 4 * K), ConstantInt::get(I32, 1)});
    Call->addFnAttr(Attribute::NoUnwind);
    Call->insertBefore(InsertBefore);
    Entry.Read[C] = Call;
  }
}
