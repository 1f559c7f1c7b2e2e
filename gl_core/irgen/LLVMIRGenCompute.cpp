//===- LLVMIRGenCompute.cpp - Compute and subgroup built-ins ---------------===//
//
// Work-group, invocation and subgroup built-ins are computed in the entry
// prologue from the work-item intrinsics, the declared local size (or its
// specialisation constants) and the chip's subgroup size, each value once
// per shader and kept in the compute layout record. The work-group size is
// declared once, before the first built-in.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {
// Computes work-group and subgroup built-ins and stores them in the shader's globals. The
// enumerators index the values of the compute layout record: the first four each start a run of
// three slots for x, y and z, the last three name single slots. emitComputeBuiltin fills a slot on
// first need and reuses it later, so derived values such as the global id or the subgroup id build
// on slots filled earlier. emitSerializedSubgroupCounter is independent of that record and emits a
// loop in which invocations update a shared counter one after another.
enum ComputeValue : unsigned {
  SizeValue = 0,
  GroupId = 3,
  LocalId = 6,
  GlobalId = 9,
  LocalIndex = 12,
  SubgroupInvocation = 13,
  SubgroupId = 14,
};

// Returns a reference so that a null slot can be tested and then filled in place. Null means the
// value has not been emitted yet.
Value *&slot(LLVMIRGen::ComputeLayoutInfo &L, unsigned I) {
  return L.values[I];
}

// Rounds up to the next power: 16 gives 4 and 20 gives 5. Shifting by the result divides exactly
// by N when N is a power of two.
unsigned log2Of(unsigned N) {
  unsigned L = 0;
  while ((1u << L) < N)
    ++L;
  return L;
}
} // namespace

// Values emitted by one call are reused by later ones, so each later InsertBefore must lie where
// the earlier instructions dominate it.
void LLVMIRGen::emitComputeBuiltin(uint32_t Code, GlobalVariable *Global,
                                   Instruction *InsertBefore) {
  // Subgroup built-ins of other stages see a work group of one.
  if (!computeLayoutInfo)
    computeLayoutInfo = std::make_unique<ComputeLayoutInfo>();
  ComputeLayoutInfo &L = *computeLayoutInfo;
  IRBuilder<> B(*llvmContext);
  placeBuilder(B, InsertBefore);
  auto HasSpec = [&](unsigned D) { return L.localSizeSpecIds[D] != ~0u; };

  // The x slot stands for all three, as they are filled together. This also ensures that the
  // required work-group size call is emitted once.
  if (!slot(L, SizeValue)) {
    for (unsigned D = 0; D < 3; ++D) {
      Constant *Size = getI32Constant(L.localSize[D]);
      if (HasSpec(D)) {
        // The declared size serves as the default of the specialisation constant. The flag set
        // here later stops the subgroup count from being folded at compile time.
        slot(L, SizeValue + D) = createSpecialConstantCall(
            L.localSizeSpecIds[D], VI::vgpu_get_special_const_int, Size,
            InsertBefore);
        localSizeUsesSpecConstants = true;
      } else {
        slot(L, SizeValue + D) = Size;
      }
    }
    Function *Reqd =
        VI::getDeclaration(*module, VI::opencl_reqd_work_group_size);
    B.CreateCall(Reqd, {slot(L, 0), slot(L, 1), slot(L, 2)});
  }
  // The check comes after the size declaration, so a code outside the range still gets the
  // work-group size declared and nothing else.
  if (Code < 44 || Code > 58)
    return;
  Value *Size[3] = {slot(L, 0), slot(L, 1), slot(L, 2)};
  auto *V3 = FixedVectorType::get(i32Ty, 3);
  auto GlobalOf = [&](const char *Name) {
    GlobalVariable *G = module->getGlobalVariable(Name, true);
    if (!G)
      G = new GlobalVariable(*module, V3, false, GlobalValue::ExternalLinkage,
                             nullptr, Name);
    return G;
  };
  // Relies on the three consecutive slots starting at First being filled.
  auto Vector = [&](unsigned First) {
    Value *V = UndefValue::get(V3);
    for (unsigned D = 0; D < 3; ++D)
      V = B.CreateInsertElement(V, slot(L, First + D), uint64_t(D));
    return V;
  };

  if (Code == 44) {
    VGPU_ASSERT(findNamedConstantSymbol(NcComputeNumWorkGroups),
                "gl_NumWorkGroups without its named constant");
    GlobalVariable *N = module->getGlobalVariable(
        getNamedConstantName(NcComputeNumWorkGroups), true);
    VGPU_ASSERT(N && Global, "gl_NumWorkGroups without its globals");
    B.CreateStore(B.CreateLoad(N->getValueType(), getNamedPointer(N)), Global);
    return;
  }
  // The global id needs the group id too, so whichever code comes first emits it. If a base is
  // available it is added per axis: base 4 and group 1 give 5.
  if ((Code == 46 || Code == 48) && !slot(L, GroupId)) {
    Value *Base = nullptr;
    if (Symbol *S = findNamedConstantSymbol(NcWorkgroupIDBase))
      if (S->operand && S->operand->info && S->operand->info->value)
        Base = B.CreateLoad(V3, S->operand->info->value);
    Function *F = VI::getDeclaration(*module, VI::opencl_get_group_id);
    for (unsigned D = 0; D < 3; ++D) {
      Value *C = B.CreateCall(F, {getI32Constant(D)});
      if (Base)
        C = B.CreateAdd(C, B.CreateExtractElement(Base, uint64_t(D)));
      slot(L, GroupId + D) = C;
    }
    B.CreateStore(Vector(GroupId),
                  Code == 46 ? Global : GlobalOf("gl_WorkGroupID"));
  } else if (Code == 46) {
    B.CreateStore(Vector(GroupId), Global);
  }
  if (Code >= 47) {
    if (!slot(L, LocalId)) {
      Function *F = VI::getDeclaration(*module, VI::opencl_get_local_id);
      // An axis of fixed size 1 can have no id but 0, so the call is saved. With a specialisation
      // constant the final size may differ from the declared one, and the call stays.
      for (unsigned D = 0; D < 3; ++D)
        slot(L, LocalId + D) = L.localSize[D] == 1 && !HasSpec(D)
                                   ? static_cast<Value *>(zeroI32)
                                   : B.CreateCall(F, {getI32Constant(D)});
      if (Code != 47)
        B.CreateStore(Vector(LocalId), GlobalOf("gl_LocalInvocationID"));
    }
    if (Code == 47)
      B.CreateStore(Vector(LocalId), Global);
  }
  if (Code == 48) {
    // Both inputs were filled above for this code. With local id 3, group 2 and size 8 the global
    // id is 3 + 2 * 8 = 19.
    if (!slot(L, GlobalId))
      for (unsigned D = 0; D < 3; ++D)
        slot(L, GlobalId + D) =
            B.CreateAdd(slot(L, LocalId + D),
                        B.CreateMul(slot(L, GroupId + D), Size[D]));
    B.CreateStore(Vector(GlobalId), Global);
    return;
  }
  if (Code == 47 || Code == 46)
    return;

  // Masking with S - 1 and shifting by Log2 act as remainder and quotient, which requires S to be
  // a power of two.
  unsigned S = getSubgroupSize();
  unsigned Log2 = log2Of(S);
  Value *Result = nullptr;
  if (Code == 53) {
    if (!localSizeUsesSpecConstants) {
      // Rounds up, as a partly filled subgroup still counts. Ten invocations in subgroups of four
      // give quotient 2, remainder 2, and so 3. The product is formed in 64 bits before the shift.
      uint64_t Total = uint64_t(L.localSize[0]) * L.localSize[1] * L.localSize[2];
      uint64_t Q = Total >> Log2;
      Result = ConstantInt::get(i32Ty, (Total & (S - 1)) ? Q + 1 : Q);
    } else {
      // The same rounding, emitted as instructions because the sizes are not known yet.
      Value *Total = B.CreateMul(B.CreateMul(Size[0], Size[1]), Size[2]);
      Value *Rem = B.CreateAnd(Total, S - 1);
      Value *Q = B.CreateLShr(Total, Log2);
      Result = B.CreateSelect(B.CreateICmpNE(Rem, zeroI32),
                              B.CreateAdd(Q, oneI32), Q);
    }
  } else {
    // The x axis runs fastest, then y, then z. For size 4x4x2 and id (1, 2, 1) the index is 1 + 1
    // * 16 + 2 * 4 = 25.
    if (!slot(L, LocalIndex)) {
      Value *XY = B.CreateMul(Size[0], Size[1]);
      slot(L, LocalIndex) = B.CreateAdd(
          slot(L, LocalId),
          B.CreateAdd(B.CreateMul(slot(L, LocalId + 2), XY),
                      B.CreateMul(slot(L, LocalId + 1), Size[0])));
    }
    Value *Index = slot(L, LocalIndex);
    // The low bits of the index give the place within the subgroup and the high bits the subgroup:
    // index 25 with S = 16 gives 9 and 1.
    if (Code != 49 && Code != 52 && !slot(L, SubgroupInvocation))
      slot(L, SubgroupInvocation) = B.CreateAnd(Index, S - 1);
    if (Code == 52 && !slot(L, SubgroupId))
      slot(L, SubgroupId) = B.CreateLShr(Index, Log2);
    // This may still be null for codes 49 and 52, whose cases do not read it.
    Value *I = slot(L, SubgroupInvocation);
    Instruction *At = InsertBefore;
    Value *Zero = Constant::getNullValue(v4i32Ty);
    switch (Code) {
    case 49: Result = Index; break;
    case 50: Result = I; break;
    case 52: Result = slot(L, SubgroupId); break;
    case 54: Result = emitSubgroupEqMask(I, S, Zero, At); break;
    case 55: Result = emitSubgroupGeMask(I, S, Zero, At); break;
    case 56: Result = emitSubgroupGeMask(B.CreateAdd(I, oneI32), S, Zero, At); break;
    case 57: Result = emitSubgroupLtMask(B.CreateAdd(I, oneI32), S, Zero, At); break;
    case 58: Result = emitSubgroupLtMask(I, S, Zero, At); break;
    default:
      VGPU_UNREACHABLE("compute built-in without a value");
    }
  }
  VGPU_ASSERT(Global, "compute built-in without its global");
  Type *Ty = Global->getValueType();
  // The global may be declared with 16 bits while the values are computed in 32.
  if (Ty == i16Ty && Result->getType() != i16Ty)
    Result = B.CreateTrunc(Result, i16Ty);
  B.CreateStore(Result, Global);
}

// Each invocation loops until it is elected, takes the counter's current value and stores back
// that value combined with its Step. The returned value is the one before its own step. With Add,
// a counter at 0 and steps 2, 3 and 4 taken in that order, the results are 0, 2 and 5 and the
// counter ends at 9.
Value *LLVMIRGen::emitSerializedSubgroupCounter(Value *Initial,
                                                Instruction::BinaryOps Op,
                                                Value *Step,
                                                Instruction *InsertBefore) {
  VGPU_ASSERT(Initial && Step && currentFunction,
              "subgroup counter without its values");
  Type *Ty = Initial->getType();
  GlobalVariable *U = module->getGlobalVariable("ugpr", true);
  if (!U)
    U = new GlobalVariable(*module, Ty, false, GlobalValue::InternalLinkage,
                           Constant::getNullValue(Ty), "ugpr", nullptr,
                           GlobalValue::NotThreadLocal, 5);
  Function *Barrier = VI::getDeclaration(*module, VI::vgpu_sub_group_barrier);
  Function *GetOne = VI::getDeclaration(*module, VI::vgpu_getone);
  Instruction *At = InsertBefore ? InsertBefore : getEntryInsertPoint();
  Value *BarrierArgs[] = {oneI32, getI32Constant(5)};

  // Result and Done live in memory because they are written in one block and read in others.
  AllocaInst *Result = createAlloca(Ty, "", At);
  AllocaInst *Done = createAlloca(i1Ty, "", At);
  new StoreInst(Initial, Result, At);
  new StoreInst(ConstantInt::getFalse(*llvmContext), Done, At);
  CallInst::Create(Barrier, BarrierArgs, "", At);

  BasicBlock *Head = At->getParent();
  BasicBlock *Tail = Head->splitBasicBlock(At, "");
  BasicBlock *Elect = BasicBlock::Create(*llvmContext, "elect", currentFunction, Tail);
  BasicBlock *Take = BasicBlock::Create(*llvmContext, "take", currentFunction, Tail);
  BasicBlock *Check = BasicBlock::Create(*llvmContext, "check", currentFunction, Tail);
  BasicBlock *Exit = BasicBlock::Create(*llvmContext, "exit", currentFunction, Tail);
  // Splitting the block left a branch from Head straight to Tail. It has to go first, since a
  // block can have just one terminator.
  Head->getTerminator()->eraseFromParent();
  BranchInst::Create(Elect, Head);

  CallInst *C = CallInst::Create(GetOne, {}, "", Elect);
  C->addFnAttr(Attribute::NoUnwind);
  // An invocation that was not elected skips the update and goes to the check.
  BranchInst::Create(Take, Check, C, Elect);

  // The old value must be saved before the counter is overwritten, as it is this invocation's
  // result.
  auto *V = new LoadInst(Ty, U, "", false, Align(4), Take);
  new StoreInst(V, Result, Take);
  new StoreInst(BinaryOperator::Create(Op, V, Step, "", Take), U, Take);
  new StoreInst(ConstantInt::getTrue(*llvmContext), Done, Take);
  BranchInst::Create(Check, Take);

  // The barrier stands between this round's store to the counter and the load of the next round.
  CallInst::Create(Barrier, BarrierArgs, "", Check)
      ->addFnAttr(Attribute::NoUnwind);
  auto *Sel = new LoadInst(i1Ty, Done, "bsel_val", false, Align(1), Check);
  // Invocations that are done leave the loop; the others go back for another election.
  BranchInst::Create(Exit, Elect, Sel, Check);

  CallInst::Create(Barrier, BarrierArgs, "", Exit);
  auto *R = new LoadInst(Ty, Result, "", false, getABIAlign(Ty), Exit);
  BranchInst::Create(Tail, Exit);

  // The code after the insertion point now belongs to Tail. If emission was under way in Head it
  // must move there, as Head already ends in a branch.
  if (insertBlock == Head)
    setInsertBlock(Tail);
  else
    resetValueRecords();
  return R;
}
