//===- LLVMIRGenTexelValues.cpp - Small value emitters of resources -------===//
//
// Clamp and component-wise select, the resource information query, the
// entry of a storage buffer in the unsized-array-size table, the integer
// texel fields of packed image formats and the 16-bit quantisation of
// 32-bit floats.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TextureTables.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace vglc::texture;
namespace VI = vgpu::Intrinsic;
namespace contract = vgpu::contract;

namespace {
// The slots name the 16-bit entry of a pair; getCachedIntrinsic adds one for the 32-bit entry, so
// slot 30 serves i16 and 31 serves i32.
constexpr unsigned SlotIMax16 = 30;
constexpr unsigned SlotIMin16 = 36;
constexpr unsigned SlotFabs16 = 149;
constexpr unsigned SlotSign16 = 141;
constexpr uint32_t NcUnsizedArraySize = 34;
constexpr unsigned SlotTypeBufferBlock = 8;

// Entries of the unsized-array size table: one per storage block the stage
// may use.
uint32_t unsizedArrayEntries(const LLVMIRGen &G) {
  // The limit stays signed until it is raised to at least 1. Cast first, a limit of -1 would
  // become 4294967295 entries, and a limit of 0 would give an empty array.
  int32_t Limit =
      G.context->getResourceLimitForSlotType(SlotTypeBufferBlock, G.stage);
  return uint32_t(std::max(Limit, 1));
}

// Named constant 34: an int array of unsizedArrayEntries elements.
Symbol *getUnsizedArraySizeSymbol(LLVMIRGen &G) {
  // createUnsizedArraySizeVariable takes its element count from the same function, so the symbol's
  // declared size and the global's array type agree.
  uint32_t N = unsizedArrayEntries(G);
  TArraySizes *Dims = newPoolObject<TArraySizes>();
  Dims->assign(1, N);
  SymbolType T(StcScalar, 3, true, 6, N, 0, 0, nullptr, Dims, 2, 0, 0, 0, 0, 4,
               0, 3);
  return G.getNamedConstantSymbol(NcUnsizedArraySize, T);
}
constexpr uint32_t LargestHalfBits = 0x477FE000; // 65504.0
constexpr uint32_t PositiveInfinityBits = 0x7f800000;

// Tells whether V is a scalar constant equal to X. Null and non-constant values answer false, so
// callers may pass any component. X has to be a whole number for the integer branch, which
// compares after a cast to int64_t.
bool isConstantOf(Value *V, double X) {
  if (auto *C = dyn_cast_or_null<ConstantInt>(V))
    return C->getSExtValue() == int64_t(X);
  if (auto *F = dyn_cast_or_null<ConstantFP>(V)) {
    // The wanted value is first brought to the constant's own format, since a bitwise comparison
    // across formats fails: 1.0 has to become 0x3C00 to match a half. Being bitwise, the test also
    // keeps -0.0 apart from 0.0.
    APFloat Want(X);
    bool Lost = false;
    Want.convert(F->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven,
                 &Lost);
    return F->getValueAPF().bitwiseIsEqual(Want);
  }
  return false;
}
} // namespace

// Clamps by taking the maximum with Low and then the minimum with High. Bounds that are constant 0
// and 1 throughout become one unary builtin instead.
IROperand *LLVMIRGen::emitClamp(IROperand *X, IROperand *Low, IROperand *High,
                                bool NaNAware) {
  if (!X || !Low || !High)
    VGPU_UNREACHABLE("");
  SmallVector<Value *, 4> L, H;
  readComponents(Low, L);
  readComponents(High, H);
  // Empty bounds must not count as a match, because the loops below would leave the flag true for
  // them. One differing component is enough to clear it, such as a high bound of (1, 1, 2).
  bool Saturate = !L.empty() && !H.empty();
  for (Value *V : L)
    Saturate = Saturate && isConstantOf(V, 0.0);
  for (Value *V : H)
    Saturate = Saturate && isConstantOf(V, 1.0);
  if (Saturate)
    return emitUnaryMathBuiltin(X, 95);
  // The order decides what crossed bounds give: X = 5, Low = 8, High = 3 goes to 8 and then to 3,
  // so High wins.
  return emitMinMax(emitMinMax(X, Low, 94, NaNAware), High, 93, NaNAware);
}

// Selects between A and B by a scalar or a vector condition. The vector form takes its width and
// signedness from A alone, so A and B are expected to share a type.
IROperand *LLVMIRGen::emitComponentwiseSelect(IROperand *Condition,
                                              IROperand *A, IROperand *B) {
  if (!Condition || !A || !B)
    VGPU_UNREACHABLE("");
  SmallVector<Value *, 4> C;
  readComponents(Condition, C);
  // A single condition chooses between the whole operands, whatever their component count.
  if (C.size() == 1)
    return emitSelectValues(convertToBool(C[0], false), A, B);
  SmallVector<Value *, 4> VA, VB;
  readComponents(A, VA);
  readComponents(B, VB);
  // Operands wider than the condition are accepted and their extra components dropped; narrower
  // ones would be read past their end in the loop.
  if (VA.size() < C.size() || VB.size() < C.size())
    VGPU_UNREACHABLE("");
  auto Info = makeInfo();
  for (unsigned I = 0; I < C.size(); ++I) {
    auto *S = SelectInst::Create(convertToBool(C[I], false), VA[I], VB[I]);
    insertInstruction(S, nullptr, SafeMathNone);
    Info->setComponent(I, S);
  }
  Info->componentCount = int32_t(C.size());
  // Precision mode 3 marks a 16-bit operand. Either sign flag on A makes the result an integer.
  return createOperandWithFlags(std::move(Info), A->getPrecisionMode() == 3,
                                A->flags & (OperandSigned | OperandUnsigned),
                                A->flags & OperandUnsigned);
}

// Queries the image through its texture handle and returns one integer: element 3 of the answer if
// Element3 is set, else element 2.
IROperand *LLVMIRGen::emitImageInfoQuery(IROperand *Image, uint32_t Flags,
                                         bool Element3) {
  Value *Resource = getResourceVariable(Image);
  if (!Resource)
    VGPU_UNREACHABLE("");
  shaderFlags |= ShaderFlagImageInfo;
  Value *Handle =
      emitResourceHandle(Resource, emitResourceAddress(Image->info.get()), 2);
  Function *GetInfo = getNamedQueryFunction(
      "llvm.vgpu.getinfo", FixedVectorType::get(samplerHandleType, 4),
      {samplerHandleType, v4i32Ty});
  Value *R = createCallInst(GetInfo, {Handle, Constant::getNullValue(v4i32Ty)},
                            "", SafeMathNone);
  Value *E = createExtractElement(R, Element3 ? 3 : 2, 0);
  // The answer's elements are as wide as a handle, so the requested width may differ either way.
  // Widening fills with zeros: 0x8000 becomes 32768, not a negative number.
  bool Sixteen = Flags & FlagResult16;
  if (!Sixteen && E->getType() != i32Ty)
    E = createCast(Instruction::ZExt, E, i32Ty);
  else if (Sixteen && E->getType() != i16Ty)
    E = createCast(Instruction::Trunc, E, i16Ty);
  auto Info = makeInfo();
  Info->setComponent(0, E);
  Info->componentCount = 1;
  return createOperandWithFlags(std::move(Info), Sixteen, true, false);
}

// Creates or finds the global behind the size table and ties it to its symbol. Passing null makes
// the function fetch the symbol itself.
IROperand *LLVMIRGen::createUnsizedArraySizeVariable(Symbol *Sym) {
  if (!Sym)
    Sym = getUnsizedArraySizeSymbol(*this);
  auto *Ty = ArrayType::get(i32Ty, unsizedArrayEntries(*this));
  GlobalVariable *GV = moduleUpdater.getOrCreateNamedGlobal(
      Sym->name, false, Ty, contract::KindConstant, Constant::getNullValue(Ty),
      false);
  if (!GV)
    VGPU_UNREACHABLE("");
  // A named constant like the others: its symbol node and its constant-buffer
  // record, which the link places and the lowering reads.
  if (Sym->constantIndex >= 0) {
    registerInterfaceSymbol(Sym);
    addSymbolCbLocation(Sym);
  }
  // The record keeps the global's address as its value and the array type as its storage type,
  // since the pointer alone does not tell the element layout.
  auto Info = makeInfo();
  Info->value = GV;
  Info->storageType = GV->getValueType();
  Info->componentCount = 1;
  IROperand *Op = createOperandWithFlags(std::move(Info), false, true, false, Sym);
  // Storing the operand on the symbol lets emitUnsizedArrayLength reuse the table on later calls.
  Sym->operand = Op;
  return Op;
}

// Returns a pointer to the buffer's entry in the size table, not the length; the caller still has
// to load it. The entry's index comes from a descriptor query whose result is known only as an IR
// value.
Value *LLVMIRGen::emitUnsizedArrayLength(IROperand *Buffer) {
  Value *BufferValue = getResourceVariable(Buffer);
  if (!BufferValue || !BufferValue->getType()->isPointerTy())
    VGPU_UNREACHABLE("unsized-array length of a buffer that is no pointer");
  Symbol *Table = getUnsizedArraySizeSymbol(*this);
  // The operand counts as ready only if it carries a value; otherwise the variable is created now.
  IROperand *TableOp = Table->operand && Table->operand->info &&
                               Table->operand->info->value
                           ? Table->operand
                           : createUnsizedArraySizeVariable(Table);
  auto *Sizes = dyn_cast<GlobalVariable>(TableOp->info->value);
  VGPU_ASSERT(Sizes, "unsized-array size table is no global");
  // The buffer's index among the stage's storage blocks.
  Symbol *Sym = Buffer->symbol;
  // Bits 16 to 19 of the component word: 0x00050003 gives 5. A buffer without a symbol uses 0 here
  // and for the binding, as does a negative explicit binding.
  uint32_t Field = Sym ? (Sym->componentWord >> 16) & 0xF : 0;
  uint32_t Binding = Sym && Sym->explicitBinding >= 0
                         ? uint32_t(Sym->explicitBinding)
                         : 0;
  Function *Lookup =
      VI::getDeclaration(*module, VI::vgpu_get_sym_descriptor_info, {i32Ty});
  Value *Index = createCallInst(
      Lookup,
      {getI32Constant(Field), getI32Constant(Binding), getI32Constant(7)}, "",
      SafeMathNone);
  // The address is computed as an integer, whose width has to fit the table's address space.
  Type *IntPtr = getAddressIntType(Sizes->getAddressSpace());
  Value *Base = createCast(Instruction::PtrToInt, Sizes, IntPtr);
  // Entries are i32, so the index is scaled by four: index 3 gives byte 12. The offset is then
  // widened with zeros if addresses are wider than 32 bits.
  Value *Offset = createBinaryOp(Instruction::Shl, Index, getI32Constant(2));
  if (Offset->getType() != IntPtr)
    Offset = createCast(Instruction::ZExt, Offset, IntPtr);
  Value *Sum = createBinaryOp(Instruction::Add, Base, Offset);
  return createCast(Instruction::IntToPtr, Sum, Sizes->getType());
}

// Splits one 32-bit word into integer components, lowest bits first. Codes 134 and 135 hold four
// 8-bit fields, 136 and 137 two 16-bit fields; the even codes are signed.
IROperand *LLVMIRGen::unpackIntegerTexel(IROperand *Texel, unsigned Code) {
  if (Code < 134 || Code > 137 || !Texel)
    VGPU_UNREACHABLE("");
  SmallVector<Value *, 4> V;
  readComponents(Texel, V);
  if (V.empty() || !V[0]->getType()->isIntegerTy(32))
    VGPU_UNREACHABLE("integer texel that is not one 32-bit word");
  Value *W = V[0];
  bool Signed = Code == 134 || Code == 136;
  unsigned Width = Code <= 135 ? 8 : 16;
  unsigned Count = 32 / Width;
  auto Info = makeInfo();
  for (unsigned I = 0; I < Count; ++I) {
    Value *F;
    if (Signed) {
      // The field moves to the top of the word so that the arithmetic shift copies its sign bit.
      // Field 1 of 8 bits in 0x0000FF00 goes up by 16 to 0xFF000000, then down by 24 to -1. The
      // topmost field needs no first shift.
      unsigned Up = 32 - Width * (I + 1);
      F = Up ? createBinaryOp(Instruction::Shl, W, getI32Constant(Up)) : W;
      F = createBinaryOp(Instruction::AShr, F, getI32Constant(32 - Width));
    } else {
      // Unsigned fields move down and are masked: field 1 of 16 bits in 0x80000001 is 0x8000, read
      // as 32768. Field 0 needs the mask alone.
      F = I ? createBinaryOp(Instruction::LShr, W, getI32Constant(Width * I))
            : W;
      F = createBinaryOp(Instruction::And, F,
                         Width == 8 ? i32_255 : getI32Constant(65535));
    }
    Info->setComponent(I, F);
  }
  Info->componentCount = int32_t(Count);
  return createOperandWithFlags(std::move(Info), false, true, !Signed);
}

// Packs four integer components into one word, component 0 in the lowest byte. Each is first
// clamped, to -128..127 for code 130 and 0..255 for code 131, so large values saturate instead of
// wrapping.
IROperand *LLVMIRGen::packIntegerTexel(IROperand *Texel, unsigned Code) {
  if ((Code != 130 && Code != 131) || !Texel)
    VGPU_UNREACHABLE("");
  SmallVector<Value *, 4> V;
  readComponents(Texel, V);
  if (V.size() != 4)
    VGPU_UNREACHABLE("integer texel of other than four components");
  // Clamping runs at the operand's own width, so the bounds and both intrinsics have to use the
  // same type T.
  bool Sixteen = Texel->getPrecisionMode() == 3;
  Type *T = Sixteen ? (Type *)i16Ty : i32Ty;
  Function *Max = getCachedIntrinsic(SlotIMax16, Sixteen, T, {T, T});
  Function *Min = getCachedIntrinsic(SlotIMin16, Sixteen, T, {T, T});
  Value *Low = ConstantInt::get(T, Code == 130 ? -128 : 0, true);
  Value *High = ConstantInt::get(T, Code == 130 ? 127 : 255);
  Value *C[4];
  for (unsigned I = 0; I < 4; ++I) {
    Value *X = convertWidth(V[I], T);
    X = createCallInst(Max, {X, Low}, "", SafeMathNone);
    X = createCallInst(Min, {X, High}, "", SafeMathNone);
    if (Sixteen) {
      // Widening comes after the clamp. Sign extension suits both codes, because 0..255 is
      // non-negative in i16.
      auto *Ext = CastInst::Create(Instruction::SExt, X, i32Ty);
      insertInstruction(Ext, nullptr, SafeMathNone);
      X = Ext;
    }
    C[I] = X;
  }
  // The low byte is masked because a negative value would overwrite its neighbour: Lo = -1 and Hi
  // = 2 must give 0x2FF. High bits of Hi are left in and removed below.
  auto Pair = [&](Value *Lo, Value *Hi) {
    Value *Shifted = createBinaryOp(Instruction::Shl, Hi, getI32Constant(8));
    Value *Masked = createBinaryOp(Instruction::And, Lo, i32_255);
    return createBinaryOp(Instruction::Or, Shifted, Masked);
  };
  // Shifting by 16 pushes out the sign bits left in the upper pair; the lower pair needs the mask.
  // With components 1 and -1 that pair is 0xFFFFFF01 and becomes 0xFF01.
  Value *High16 = createBinaryOp(Instruction::Shl, Pair(C[2], C[3]), i32_16);
  Value *Low16 =
      createBinaryOp(Instruction::And, Pair(C[0], C[1]), getI32Constant(65535));
  auto Info = makeInfo();
  Info->setComponent(0, createBinaryOp(Instruction::Or, High16, Low16));
  Info->componentCount = 1;
  return createOperandWithFlags(std::move(Info), false, true, true);
}

// Reduces 32-bit values to what 16 bits can hold but keeps the 32-bit type. Operands of precision
// mode 3 are returned as they are.
IROperand *LLVMIRGen::emitQuantizeToF16(IROperand *Op) {
  if (!Op)
    VGPU_UNREACHABLE("");
  if (Op->getPrecisionMode() == 3)
    return Op;
  SmallVector<Value *, 4> V;
  readComponents(Op, V);
  bool EightBit = Op->getPrecisionMode() == 2;
  Function *Fabs = getCachedIntrinsic(SlotFabs16, false, floatTy, {floatTy});
  Function *Sign = getCachedIntrinsic(SlotSign16, false, floatTy, {floatTy});
  Value *Infinity = ConstantFP::get(
      *llvmContext, APFloat(APFloat::IEEEsingle(), APInt(32, PositiveInfinityBits)));
  auto Info = makeInfo();
  for (unsigned I = 0; I < V.size(); ++I) {
    Value *X = V[I];
    if (X->getType()->isIntegerTy()) {
      // 8-bit carriers widen as signed values; integers round-trip 16 bits.
      if (EightBit || X->getType()->getScalarSizeInBits() != 32)
        X = convertWidth(X, i32Ty);
      // Keeps the low 16 bits and sign-extends them: 70000 becomes 4464 and 40000 becomes -25536.
      Value *Q = createCast(Instruction::SExt,
                            createCast(Instruction::Trunc, X, i16Ty), i32Ty);
      Info->setComponent(I, Q);
      continue;
    }
    X = convertWidth(X, floatTy);
    // The round trip through half rounds the value; the selects below replace it for NaN and for
    // magnitudes beyond 65504.
    Value *Q = createCast(Instruction::FPExt,
                          createCast(Instruction::FPTrunc, X, halfTy), floatTy);
    Value *A = createCast(Instruction::BitCast,
                          createCallInst(Fabs, {X}, "", SafeMathNone), i32Ty);
    // Non-negative floats order like their bit patterns, so an integer comparison is enough.
    // 65505.0 counts as too big, although rounding to nearest would bring it back to 65504.
    Value *Big = createCompare(Instruction::ICmp, CmpInst::ICMP_UGT, A,
                               getI32Constant(LargestHalfBits));
    // A value is unordered with itself only if it is NaN. NaN patterns also exceed the limit
    // above, so this select has to be the outermost or NaN would turn into the infinity product.
    Value *NaN = createCompare(Instruction::FCmp, CmpInst::FCMP_UNO, X, X);
    // Gives infinity with the sign of X, so -70000 becomes negative infinity. For zero the product
    // would be NaN, but the select takes it only for big magnitudes.
    Value *Signed = createBinaryOp(
        Instruction::FMul, createCallInst(Sign, {X}, "", SafeMathNone), Infinity);
    Info->setComponent(I, createSelect(NaN, X, createSelect(Big, Signed, Q)));
  }
  Info->componentCount = int32_t(V.size());
  return createOperandWithFlags(std::move(Info), false,
                                Op->flags & OperandSigned,
                                Op->flags & OperandUnsigned);
}
