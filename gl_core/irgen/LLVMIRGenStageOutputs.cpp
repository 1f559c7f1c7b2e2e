//===- LLVMIRGenStageOutputs.cpp - Output copies and small value builders -===//
//
// The transform-feedback copies of gl_Position and gl_PointSize (their own
// output symbols and slots), arrays of arrays built from flat element
// lists, component gathering at one width, the "invariant" tag and the
// marker call that keeps a register live to the end of the shader.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/SymbolManager.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <functional>

using namespace llvm;
namespace contract = vgpu::contract;

// Takes the next free slots from the manager and advances the counter by the type's slot count.
// The caller's Type is changed too, as its qualifier is set to 5. The location is set to -1, so
// the slot is carried by locationWord instead.
Symbol *LLVMIRGen::createStageOutputSymbol(SymbolType &Type,
                                           SymbolManager *Manager,
                                           bool IsPosition) {
  VGPU_ASSERT(Manager, "output copy without a symbol manager");
  Type.qualifier = 5;
  uint32_t First = Manager->outputSlotCounter;
  Symbol *Sym = Manager->createSymbol(Type, First);
  uint32_t Slots = Type.getSlotCount();
  Manager->outputSlotCounter += Slots;
  Manager->getSymbolList(CategoryOutput).push_back(Sym);
  Sym->setLocation(-1, -1);
  Sym->word6 = (Sym->word6 & 0xFFFF0000u) | (Slots & 0xFFFF);
  Sym->word1 |= IsPosition ? Symbol::Word1PositionTF : Symbol::Word1PointSizeTF;
  Sym->name = IsPosition ? "gl_Position$TF" : "gl_PointSize$TF";
  // The first slot fills 18 bits from bit 2 up. A counter of 4 gives 0x50000010.
  Sym->locationWord = 5u << 28 | (First & 0x3FFFF) << 2;
  Sym->addressWord = 0;
  Sym->storageClass = contract::KindOutput;
  // Bit 14 is the flag that the entry prologue tests as Flag0Interface.
  Sym->flags |= (1u << 14) | (1u << 24);
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, floatTy, Sym, nullptr, false, nullptr);
  IROperand *Op = createOperand(std::move(Info), 0);
  Op->flags &= ~OperandWordStorage;
  Sym->operand = Op;
  return Sym;
}

// Builds the array on the stack and assigns it element by element. Elements may hold one in-memory
// array per outermost index or a flat row-major list of leaves; the choice is made for each leaf.
// Out refers to the stack memory, not to a loaded value.
void LLVMIRGen::createArrayOfArraysValue(IRValueInfoPtr &Out,
                                         const SymbolType &Element,
                                         ArrayRef<uint32_t> Dims,
                                         ArrayRef<IROperand *> Elements,
                                         uint32_t Flags) {
  VGPU_ASSERT(!Dims.empty() && currentFunction,
              "array of arrays without dimensions or function");
  Type *ElemTy = getSymbolLLVMType(Element.fields, Element, false);
  Type *T = ElemTy;
  std::vector<Type *> Levels(Dims.size());
  // Types are built from the innermost dimension outwards, so Dims {2, 3} gives [2 x [3 x T]].
  for (size_t K = Dims.size(); K-- > 0;) {
    T = ArrayType::get(T, Dims[K]);
    Levels[K] = T;
  }
  AllocaInst *Stack = createAlloca(T);
  // An alloca in the entry block is made once per call of the function, even if the value is built
  // inside a loop.
  insertIntoEntryBlock(Stack);

  std::vector<uint32_t> Tuple(Dims.size(), 0);
  const size_t N = Dims.size();
  auto Visit = [&]() {
    SmallVector<Value *, 8> L1{zeroI32};
    uint32_t Flat = 0;
    for (size_t K = 0; K < N; ++K) {
      L1.push_back(getI32Constant(Tuple[K]));
      // For Dims {2, 3} and Tuple {1, 2}, Flat goes from 1 to 1 * 3 + 2 = 5. L1 is then {0, 1, 2}
      // for the destination and L2 is {0, 2} for a source array taken from Elements[1].
      Flat = Flat * Dims[K] + Tuple[K];
    }
    // Indices into element operand i0: the inner ones.
    SmallVector<Value *, 8> L2{zeroI32};
    for (size_t K = 1; K < N; ++K)
      L2.push_back(getI32Constant(Tuple[K]));
    IROperand *Source = nullptr;
    IROperand *Outer = Tuple[0] < Elements.size() ? Elements[Tuple[0]] : nullptr;
    if (Outer && Outer->info && Outer->info->value &&
        Outer->info->value->getType()->isPointerTy() &&
        isa_and_nonnull<ArrayType>(Outer->info->storageType)) {
      Type *Pointee = Outer->info->storageType;
      auto *G = GetElementPtrInst::Create(Pointee, Outer->info->value, L2);
      insertInstruction(G, nullptr, SafeMathNone);
      auto Info = makeInfo();
      Info->value = G;
      Info->storageType = GetElementPtrInst::getIndexedType(Pointee, L2);
      Info->componentCount = 1;
      if (auto *VT = dyn_cast<FixedVectorType>(Info->storageType))
        Info->componentCount = int32_t(VT->getNumElements());
      Source = createOperand(std::move(Info), 0);
      // The low nine flag bits are replaced by the caller's Flags, but whether the element is held
      // by value is taken over from the outer operand.
      Source->flags = (Source->flags & ~0x1FFu) | Flags |
                      (Outer->flags & OperandHeldByValue);
    } else {
      VGPU_ASSERT(Flat < Elements.size() && Elements[Flat],
                  "array of arrays without its element");
      Source = Elements[Flat];
    }
    auto *G = GetElementPtrInst::Create(T, Stack, L1);
    insertInstruction(G, nullptr, SafeMathNone);
    auto Info = makeInfo();
    Info->value = G;
    Info->storageType = ElemTy;
    Info->componentCount = 1;
    if (auto *VT = dyn_cast<FixedVectorType>(ElemTy))
      Info->componentCount = int32_t(VT->getNumElements());
    IROperand *Dest = createOperand(std::move(Info), 0);
    Dest->flags = (Dest->flags & ~0x1FFu) | Flags;
    emitAssign(Dest, Source);
  };
  // Row-major walk, i0 outermost.
  std::function<void(size_t)> Walk = [&](size_t K) {
    // A complete tuple triggers one assignment. A dimension of zero ends the walk without any.
    if (K == N) {
      Visit();
      return;
    }
    for (uint32_t I = 0; I < Dims[K]; ++I) {
      Tuple[K] = I;
      Walk(K + 1);
    }
  };
  Walk(0);
  Out = makeInfo();
  Out->value = Stack;
  Out->storageType = T;
  Out->componentCount = 1;
  // Only the outermost dimension is recorded here; the inner ones remain visible through
  // storageType.
  Out->arraySize = Dims[0];
}

// Gathers up to Count components from the operands in order and brings them to one width, 16 or 32
// bits. Surplus components are dropped, and a Count of zero returns an empty value.
void LLVMIRGen::convertImageTexel(IRValueInfoPtr &Out,
                                  ArrayRef<IROperand *> Operands,
                                  unsigned Count, uint32_t Mode) {
  Out = makeInfo();
  if (Count == 0)
    return;
  VGPU_ASSERT(Count <= MaxValueComponents, "too many texel components");
  bool Sixteen = Mode & (CreatorSixteenBit | CreatorEightBit);
  unsigned Gathered = 0;
  for (IROperand *Op : Operands) {
    if (Gathered >= Count)
      break;
    VGPU_ASSERT(Op && Op->info, "texel component without an operand");
    IRValueInfoPtr V;
    getOperandValue(Op, V);
    bool Boolean = Op->flags & OperandBoolean;
    bool SameClass = Sixteen ? Op->getPrecisionMode() != 0
                             : Op->getPrecisionMode() == 0;
    for (unsigned I = 0, E = unsigned(std::max(V->componentCount, 0));
         I < E && Gathered < Count; ++I) {
      Value *C = V->getComponent(I);
      // Booleans pass through as they are. Others are converted when the operand's precision mode
      // does not fit the requested width, and the component's own type decides between integer and
      // float.
      if (!Boolean && !SameClass) {
        Type *To = C->getType()->isIntegerTy()
                       ? static_cast<Type *>(Sixteen ? i16Ty : i32Ty)
                       : (Sixteen ? halfTy : floatTy);
        if (To != C->getType())
          C = createConversion(C, To, true, true);
      }
      Out->setComponent(Gathered++, C);
    }
  }
  // A single short operand is padded with its first component: x becomes (x, x, x, x) for a Count
  // of 4, and (x, y) becomes (x, y, x, x). Several operands that fall short are not padded, and
  // componentCount then stays below Count.
  if (Operands.size() == 1 && Gathered < Count) {
    VGPU_ASSERT(Gathered, "texel fill without a gathered component");
    for (unsigned I = Gathered; I < Count; ++I)
      Out->setComponent(I, Out->getComponent(0));
    Gathered = Count;
  }
  Out->componentCount = int32_t(Gathered);
}

// Null and values that are not instructions, such as constants, are ignored because they cannot
// carry metadata. In that case the shader flag is left alone too.
void LLVMIRGen::setInvariantMetadata(Value *V, bool Flag) {
  auto *I = dyn_cast_or_null<Instruction>(V);
  if (!I || !Flag)
    return;
  I->setMetadata(contract::Invariant,
                 MDNode::get(*llvmContext,
                             {ConstantAsMetadata::get(zeroI32)}));
  shaderFlags |= ShaderFlagInvariant;
}

// Placing the use in returnBlock keeps the value needed until the end of the shader. The marker is
// declared with the type of the first value passed, and later calls reuse that declaration, so
// they must pass the same type.
CallInst *LLVMIRGen::emitGlobalLastRegUse(Value *V) {
  VGPU_ASSERT(V, "last use of no value");
  VGPU_ASSERT(returnBlock, "last use without a return block");
  const char *Name = "llvm.vgpu.global.last.reg.vuse";
  GlobalValue *Known = module->getNamedValue(Name);
  Function *F = dyn_cast_or_null<Function>(Known);
  VGPU_ASSERT(!Known || F, "the last-use marker is not a function");
  if (!F)
    F = Function::Create(FunctionType::get(voidTy, {V->getType()}, false),
                         GlobalValue::ExternalLinkage, Name, module);
  auto *Call = CallInst::Create(F->getFunctionType(), F, {V});
  // The block may not have its terminator yet; the call is then appended at its end.
  if (Instruction *T = returnBlock->getTerminator())
    Call->insertBefore(T);
  else
    Call->insertInto(returnBlock, returnBlock->end());
  return Call;
}
