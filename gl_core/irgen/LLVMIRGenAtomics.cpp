//===- LLVMIRGenAtomics.cpp - Atomic built-ins -----------------------------===//
//
// Workgroup-shared memory takes the generic "llvm.atomic.*" calls, every
// other memory the GPU's ".oob" atomics. LLVM has no "llvm.atomic.*"
// intrinsics of its own any more: they are our intrinsics, declared by name
// (nounwind, no memory attribute) with the value and pointer types spelt in
// the name, because instruction selection matches them by name and address
// space. A vector component is reached by byte arithmetic on the address.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <string>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {
// AtomicAdd has no case of its own in the two switches below. Their default branch emits the add,
// so a code outside this list also becomes an add.
enum AtomicCode : unsigned {
  AtomicAdd = 532,
  AtomicMin = 533,
  AtomicMax = 534,
  AtomicAnd = 535,
  AtomicOr = 536,
  AtomicXor = 537,
  AtomicExchange = 538,
  AtomicCompSwap = 539,
};

// The first component of an operand, widened from 16 bits as the form asks.
Value *readWidened(LLVMIRGen &G, IROperand *Op, bool Generic) {
  IRValueInfoPtr Info;
  G.getOperandValue(Op, Info);
  // Only component 0 takes part, so a wider operand contributes its first component and nothing
  // else.
  Value *V = Info->getComponent(0);
  VGPU_ASSERT(V, "atomic operand without a value");
  if (V->getType()->isHalfTy())
    V = G.createCast(Instruction::FPExt, V, G.floatTy);
  else if (V->getType()->isIntegerTy() &&
           V->getType()->getIntegerBitWidth() < 32)
    V = G.createCast(Instruction::SExt, V, G.i32Ty);
  // The ".oob" intrinsics are declared on i32 alone, so a float travels as its bit pattern: 1.0
  // goes in as 0x3F800000. The generic form keeps the float, because its type becomes part of the
  // intrinsic's name.
  if (!Generic && V->getType()->isFloatTy())
    V = G.createCast(Instruction::BitCast, V, G.i32Ty);
  return V;
}

// The address of the word the memory operand names.
Value *atomicPointer(LLVMIRGen &G, IROperand *Memory, bool RequireRecord) {
  // Both callers need a value record. RequireRecord only decides which of the two messages reports
  // a missing one.
  VGPU_ASSERT(Memory && (Memory->info || !RequireRecord),
              "atomic memory operand without a value record");
  VGPU_ASSERT(Memory->info, "atomic memory operand without a value");
  const IRValueInfo &Info = *Memory->info;
  Value *Ptr = Info.value;
  Type *Pointee = Info.storageType;
  // Without an address in the record the operand has already been read, so the address is
  // recovered from the load that produced it.
  if (!Ptr) {
    Value *First = Info.getComponent(0);
    // A loaded vector is held as separate components, each expected to be an instruction whose
    // first operand is the vector. Component 0 as "extractelement %v, 0" leads back to %v, the
    // load. A single component is expected to be the load itself.
    if (Info.getComponentCount() >= 2)
      if (auto *I = dyn_cast_or_null<Instruction>(First))
        First = I->getNumOperands() ? I->getOperand(0) : nullptr;
    auto *Load = dyn_cast_or_null<LoadInst>(First);
    VGPU_ASSERT(Load, "atomic memory operand that does not lead to a load");
    Ptr = Load->getPointerOperand();
    // The loaded type stands in for the storage type: an i32 load returns at the check below,
    // while a vector load goes on to the component offset.
    Pointee = Load->getType();
  }
  VGPU_ASSERT(Ptr->getType()->isPointerTy(),
              "atomic memory operand that is no pointer");
  // The pointer already names a 32-bit word, so the swizzle must not move it a second time.
  if (Pointee && Pointee->isIntegerTy(32))
    return Ptr;
  // Components are four bytes apart: swizzle 2 adds 8 bytes to the address. Swizzle 0 needs no
  // arithmetic, and a value above 3 leaves the pointer as it is.
  uint32_t S = Memory->swizzle[0];
  if (S >= 1 && S <= 3) {
    unsigned AS = Ptr->getType()->getPointerAddressSpace();
    IntegerType *IntTy = G.getAddressIntType(AS);
    Value *Int = G.createCast(Instruction::PtrToInt, Ptr, IntTy);
    Value *Sum =
        G.createBinaryOp(Instruction::Add, Int, ConstantInt::get(IntTy, 4 * S));
    // Casting back to the original pointer type keeps the address space, which the callers read
    // from the result to choose the overload or build the name.
    Ptr = G.createCast(Instruction::IntToPtr, Sum, Ptr->getType());
  }
  return Ptr;
}

// Wraps the call's result as a one-component operand. Signedness is copied from the value operand,
// since an LLVM integer carries none and later operations must still tell int from uint.
IROperand *resultOperand(LLVMIRGen &G, Value *Result, IROperand *Value) {
  auto Info = G.makeInfo();
  Info->setComponent(0, Result);
  Info->componentCount = 1;
  return G.createOperandWithFlags(std::move(Info), false,
                                  Value->flags & OperandSigned,
                                  Value->flags & OperandUnsigned);
}
} // namespace

// Emits the form for memory that is not workgroup-shared. Only min and max depend on signedness;
// the other operations give the same bits for int and uint.
IROperand *LLVMIRGen::emitAtomicOob(IROperand *Memory, IROperand *Value,
                                    IROperand *Compare, unsigned Code) {
  bool Unsigned = Value->flags & OperandUnsigned;
  unsigned Id;
  switch (Code) {
  case AtomicMin:
    Id = Unsigned ? VI::vgpu_atomic_umin_oob : VI::vgpu_atomic_imin_oob;
    break;
  case AtomicMax:
    Id = Unsigned ? VI::vgpu_atomic_umax_oob : VI::vgpu_atomic_imax_oob;
    break;
  case AtomicAnd:
    Id = VI::vgpu_atomic_and_oob;
    break;
  case AtomicOr:
    Id = VI::vgpu_atomic_or_oob;
    break;
  case AtomicXor:
    Id = VI::vgpu_atomic_xor_oob;
    break;
  case AtomicExchange:
    Id = VI::vgpu_atomic_xchg_oob;
    break;
  case AtomicCompSwap:
    Id = VI::vgpu_atomic_cmp_xchg_oob;
    break;
  default:
    Id = VI::vgpu_atomic_add_oob;
    break;
  }
  // The parameter named Value hides the LLVM class inside this method, hence the qualified
  // llvm::Value.
  llvm::Value *V = readWidened(*this, Value, false);
  // Compare is ignored for the other codes. If a compare-exchange arrives without it, C stays null
  // and only five arguments reach the count check below instead of six.
  llvm::Value *C =
      Code == AtomicCompSwap && Compare ? readWidened(*this, Compare, false)
                                        : nullptr;
  llvm::Value *Ptr = atomicPointer(*this, Memory, true);
  unsigned AS = Ptr->getType()->getPointerAddressSpace();
  Function *F = VI::getDeclaration(
      *module, Id, {VI::OverloadType::pointerTo(i32Ty, AS), i32Ty});
  // The new value comes before the comparison here, the reverse of the generic form.
  SmallVector<llvm::Value *, 6> Args = {Ptr, V};
  if (C)
    Args.push_back(C);
  Args.append({zeroI32, zeroI32, oneI32});
  VGPU_ASSERT(Args.size() == F->getFunctionType()->getNumParams(),
              "atomic arguments do not match the intrinsic");
  return resultOperand(*this, createCallInst(F, Args, "", SafeMathNone),
                       Value);
}

// Emits the form for workgroup-shared memory. The operation and its signedness live in the name's
// stem, the types in its suffix, and no overload table is involved.
IROperand *LLVMIRGen::emitAtomicGeneric(IROperand *Memory, IROperand *Value,
                                        IROperand *Compare, unsigned Code) {
  bool Unsigned = Value->flags & OperandUnsigned;
  const char *Stem;
  switch (Code) {
  case AtomicMin:
    Stem = Unsigned ? "llvm.atomic.load.umin" : "llvm.atomic.load.min";
    break;
  case AtomicMax:
    Stem = Unsigned ? "llvm.atomic.load.umax" : "llvm.atomic.load.max";
    break;
  case AtomicAnd:
    Stem = "llvm.atomic.load.and";
    break;
  case AtomicOr:
    Stem = "llvm.atomic.load.or";
    break;
  case AtomicXor:
    Stem = "llvm.atomic.load.xor";
    break;
  case AtomicExchange:
    Stem = "llvm.atomic.swap";
    break;
  case AtomicCompSwap:
    Stem = "llvm.atomic.cmp.swap";
    break;
  default:
    Stem = "llvm.atomic.load.add";
    break;
  }
  // Checked before the operands are read, because the comparison is read without a further null
  // test.
  VGPU_ASSERT(Code != AtomicCompSwap || Compare,
              "compare-exchange without a comparison");
  llvm::Value *V = readWidened(*this, Value, true);
  llvm::Value *C =
      Code == AtomicCompSwap ? readWidened(*this, Compare, true) : nullptr;
  llvm::Value *Ptr = atomicPointer(*this, Memory, false);
  unsigned AS = Ptr->getType()->getPointerAddressSpace();
  Type *ValueTy = V->getType();
  std::string TyText = VI::getTypeText(ValueTy);
  // With "i32" as the type text, a signed min in address space 3 is named
  // "llvm.atomic.load.min.i32.p3i32".
  std::string Name = std::string(Stem) + "." + TyText + ".p" +
                     std::to_string(AS) + TyText;
  SmallVector<Type *, 3> Params = {Ptr->getType(), ValueTy};
  if (C)
    Params.push_back(ValueTy);
  auto *FT = FunctionType::get(ValueTy, Params, false);
  // An existing declaration has to be reused: LLVM renames a second function of the same name with
  // a suffix, and selection by name would then miss it.
  Function *F = module->getFunction(Name);
  if (!F) {
    F = Function::Create(FT, GlobalValue::ExternalLinkage, Name, module);
    // With no memory attribute LLVM must assume the call reads and writes memory, so it neither
    // drops nor merges such calls.
    F->addFnAttr(Attribute::NoUnwind);
  }
  VGPU_ASSERT(F->getFunctionType() == FT, "atomic declared with another type");
  SmallVector<llvm::Value *, 3> Args = {Ptr};
  // The comparison precedes the new value, unlike in the ".oob" form.
  if (C)
    Args.append({C, V});
  else
    Args.push_back(V);
  return resultOperand(*this, createCallInst(F, Args, "", SafeMathNone),
                       Value);
}

// The counter's address is base[binding] + stride * (index * 4 + offset),
// with the bases and the stride in two driver-filled named constants.
IROperand *LLVMIRGen::emitAtomicCounterOp(IROperand *Counter, unsigned Code) {
  VGPU_ASSERT(Counter && Counter->symbol, "atomic counter without a symbol");
  Symbol *Sym = Counter->symbol;
  // A binding of -1 means none was set. The binding indexes the base table, whose eight entries
  // serve bindings 0 to 7.
  VGPU_ASSERT(Sym->explicitBinding != -1, "atomic counter without a binding");
  bool Wide = is64Bit;
  // A 64-bit base is stored as two 32-bit words and is reinterpreted as one i64 after the load.
  Type *BaseTy = Wide ? v2i32Ty : i32Ty;
  auto *BasesTy = ArrayType::get(BaseTy, 8);
  ::SymbolType StrideType(StcScalar, 3, false, 6, 1, 0, 0, nullptr, nullptr,
                          4, 0, 0, 0, 0, 4, 0, 3);
  // The front-end type must describe the same storage as BasesTy: one dimension of eight entries,
  // 8 bytes apart when wide and 4 otherwise.
  auto *Dims = newPoolObject<TArraySizes>();
  Dims->assign(1, 8);
  ::SymbolType BasesType(Wide ? StcUVec2 : StcScalar, 3, true, 6, 8, 0, 0,
                         nullptr, Dims, 4, 0, 0, 0, 0, Wide ? 8 : 4, 0, 3);
  Value *Stride =
      createNamedConstantVariable(NcAtomicCounterStride, StrideType, i32Ty,
                                  zeroI32)
          ->info->value;
  Value *Bases = createNamedConstantVariable(
                     Wide ? NcAtomicCounterBases64 : NcAtomicCounterBases32,
                     BasesType, BasesTy, ConstantAggregateZero::get(BasesTy))
                     ->info->value;

  // With a discard guard, the loads, the address arithmetic and the atomic itself are emitted
  // inside the guarded block, and Join is where the two paths meet again.
  BasicBlock *Join = needsDiscardGuard() ? emitDiscardFooter() : nullptr;
  Value *Slot = createElementPointerAt(BasesTy, Bases, unsigned(Sym->explicitBinding));
  auto *Base = new LoadInst(BaseTy, Slot, "", false, Align(4));
  insertInstruction(Base, nullptr, SafeMathNone);
  Value *Address = Base;
  if (Wide)
    Address = createCast(Instruction::BitCast, Base, i64Ty);
  // A negative block offset counts as zero.
  uint32_t ByteOffset = Sym->blockOffset > 0 ? uint32_t(Sym->blockOffset) : 0;
  Value *Offset = getI32Constant(ByteOffset);
  // For index 3 and offset 8 the byte offset is 3 * 4 + 8 = 20. A stride of 2 makes it 40, so a
  // base of 0x1000 gives the address 0x1028.
  if (Value *Index = Counter->info ? Counter->info->dynamicIndex : nullptr) {
    // The index may be the address of a variable instead of its value, and is then loaded first.
    if (Index->getType()->isPointerTy()) {
      auto *L = new LoadInst(i32Ty, Index, "", false, Align(4));
      insertInstruction(L, nullptr, SafeMathNone);
      Index = L;
    }
    if (Index->getType() != i32Ty)
      Index = createCast(Instruction::SExt, Index, i32Ty);
    Offset = createBinaryOp(
        Instruction::Add,
        createBinaryOp(Instruction::Mul, Index, getI32Constant(4)), Offset);
  }
  auto *StrideValue = new LoadInst(i32Ty, Stride, "", false, Align(4));
  insertInstruction(StrideValue, nullptr, SafeMathNone);
  Value *Scaled = createBinaryOp(Instruction::Mul, StrideValue, Offset);
  // The scaled offset is a 32-bit product extended as unsigned, so 0x80000000 moves a 64-bit
  // address up, not down.
  if (Wide)
    Scaled = createCast(Instruction::ZExt, Scaled, i64Ty);
  Value *Sum = createBinaryOp(Instruction::Add, Address, Scaled);
  Type *WordTy = Wide ? static_cast<Type *>(i64Ty) : i32Ty;
  Value *Ptr =
      createCast(Instruction::IntToPtr, Sum, PointerType::get(*llvmContext, 1));
  Value *Result;
  // 529 increments and 530 decrements; any other code reads the counter.
  if (Code == 529 || Code == 530) {
    Function *F = VI::getDeclaration(
        *module, Code == 529 ? VI::vorx_atomic_inc : VI::vorx_atomic_dec,
        {i32Ty, VI::OverloadType::pointerTo(WordTy, 1)});
    Result = createCallInst(F, {Ptr}, "", SafeMathNone);
    // GLSL's decrement returns the value after the operation, so one is taken off the intrinsic's
    // result: 5 becomes 4, and 0 wraps to 0xFFFFFFFF.
    if (Code == 530)
      Result = createBinaryOp(Instruction::Sub, Result, oneI32);
  } else {
    // The pointer part of the name follows the address width, i64 or i32, while the value is i32
    // in both cases.
    std::string Name = "llvm.atomic.load.add.i32.p1" + VI::getTypeText(WordTy);
    auto *FT = FunctionType::get(i32Ty, {Ptr->getType(), i32Ty}, false);
    Function *F = module->getFunction(Name);
    if (!F) {
      F = Function::Create(FT, GlobalValue::ExternalLinkage, Name, module);
      F->addFnAttr(Attribute::NoUnwind);
    }
    // Adding zero reads the counter atomically and leaves it unchanged.
    Result = createCallInst(F, {Ptr, zeroI32}, "", SafeMathNone);
  }
  if (Join) {
    // The guarded block does not dominate what follows: the value meets a
    // zero from the discarded path, which nothing reads.
    BasicBlock *Guarded = insertBlock;
    emitBlock(Join);
    // A phi needs an entry for each predecessor of its block, so the list is taken from the
    // finished control flow. The 2 only reserves space.
    auto *Phi = PHINode::Create(Result->getType(), 2, "", Join);
    for (BasicBlock *Pred : predecessors(Join))
      Phi->addIncoming(Pred == Guarded ? Result
                                       : Constant::getNullValue(
                                             Result->getType()),
                       Pred);
    Result = Phi;
  }
  auto Info = makeInfo();
  Info->setComponent(0, Result);
  Info->componentCount = 1;
  // Counters are uint in GLSL, so the result is flagged unsigned.
  return createOperandWithFlags(std::move(Info), false, false, true);
}
