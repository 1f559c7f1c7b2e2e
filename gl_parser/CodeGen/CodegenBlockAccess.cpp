//===- CodegenBlockAccess.cpp - Access into uniform and buffer blocks ----===//
//
// Members, elements and matrix columns of block memory are addressed by
// byte offsets from the block layout; each access gets a symbol named by
// the reflection name of the sub-element it reaches ("blk.m", "blk.arr[2]",
// "buf.data[0]" for an unsized array, "blk.arr[*]" for a run-time index),
// and the reflection records it uses are marked active.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"

#include <string>

using namespace llvm;

namespace {

constexpr uint32_t ActiveBits = 0x4000u | 0x1000000u;
// This bit travels along an access chain: visitBlockIndirectIndex sets it on the symbol for
// "arr[*]", and a constant access further out, such as ".x", takes it over from its base.
constexpr uint32_t Word1AnyIndex = 1u << 7;

bool isPlainNumeric(const TSlType &T) {
  return T.isNumeric() && !T.isArray() && !T.isStruct();
}

bool isOpaqueOrImage(const TSlType &T) {
  return T.isSamplerLike() || T.isImage() || T.isAtomicCounter();
}

bool isBlockType(const TSlType &T) {
  return T.getBasicType() == EbtUniformBlock ||
         T.getBasicType() == EbtBufferBlock;
}

// The member number is a signed index cast to unsigned, so -1 arrives as 4294967295 and fails the
// same upper-bound test as an index that is too large.
std::string fieldNameOf(const TSlType &Struct, uint32_t Member) {
  TTypeList *Fields = Struct.getStruct();
  if (!Fields || Member >= Fields->size())
    VGPU_UNREACHABLE("member selection outside the block or structure");
  TString *Name = (*Fields)[Member].type->getFieldName();
  if (!Name)
    VGPU_UNREACHABLE("member without its field name");
  // Built from pointer and length, so the copy does not rely on a terminating zero.
  return std::string(Name->data(), Name->size());
}

} // namespace

// The stride between the elements of an array base (first dimension equal
// to the array size) or the columns of a matrix base.
uint32_t Codegen::getBlockStride(const TSlType &BaseType) {
  // Arrays are tested before matrices because an array of matrices is both, and its first index
  // steps over whole matrices, not columns. With dimensions {3, 2} the array size has to be 3, the
  // count of the outermost elements; a flattened 6 would be rejected.
  if (BaseType.isArray()) {
    if (BaseType.getArraySizes() && !BaseType.getArraySizes()->empty() &&
        (*BaseType.getArraySizes())[0] != uint32_t(BaseType.getArraySize()))
      VGPU_UNREACHABLE("array of arrays with inconsistent dimensions");
    return IRGenerator->getTypeElementSize(BaseType);
  }
  if (BaseType.isMatrix())
    return IRGenerator->getTypeMatrixStride(BaseType);
  VGPU_UNREACHABLE("indexed block member is neither array nor matrix");
}

// The column of a row-major matrix: one scalar load per row, Index the
// column (a constant or a run-time value).
IROperand *Codegen::loadRowMajorColumn(IROperand *Base,
                                       const TSlType &BaseType,
                                       int32_t ConstantColumn,
                                       Value *DynamicColumn) {
  // A row-major matrix stores each row contiguously, so the components of a column lie one matrix
  // stride apart and cannot be addressed as one vector. The result therefore holds loaded values
  // instead of an address.
  Value *Address = Base->info ? Base->info->value : nullptr;
  if (!Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("row-major column without the matrix address");
  uint32_t Stride = IRGenerator->getTypeMatrixStride(BaseType);
  // The row count recorded in the operand wins over the one in the type; finishBlockOperand fills
  // it in for a single matrix. Zero means it was not recorded.
  unsigned Rows = Base->info->vectorSize ? Base->info->vectorSize
                                         : unsigned(BaseType.getMatrixRows());
  bool Precise = BaseType.getFlagByte1(), Invariant = BaseType.getFlagByte0();
  bool Integer = BaseType.getBasicType() == EbtInt ||
                 BaseType.getBasicType() == EbtUint ||
                 BaseType.getBasicType() == EbtBool;
  Type *Scalar = IRGenerator->getScalarType(false, Integer);
  Value *Dynamic = nullptr;
  if (DynamicColumn) {
    // The constant takes the type of the index, as both operands of an LLVM multiplication must
    // have the same type. Four is the byte size of one scalar in a row.
    Value *Four = ConstantInt::get(DynamicColumn->getType(), 4);
    Dynamic = IRGenerator->createBinaryOp(Instruction::Mul, DynamicColumn, Four);
    IRGenerator->setPreciseInvariant(Dynamic, Precise, Invariant);
  }
  auto Info = IRGenerator->makeInfo();
  for (unsigned K = 0; K < Rows; ++K) {
    // With a stride of 16 and constant column 2, rows 0, 1 and 2 load from bytes 8, 24 and 40. For
    // a run-time column the constant part is just 0, 16 and 32, and Dynamic adds four times the
    // index; ConstantColumn is then ignored.
    int32_t Offset = int32_t(K * Stride) + (DynamicColumn ? 0 : 4 * ConstantColumn);
    Info->setComponent(K, IRGenerator->loadAtByteOffset(
                              Address, Scalar, Offset, Dynamic, Precise,
                              Invariant));
  }
  Info->componentCount = int32_t(Rows);
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(BaseType, Flags);
  // The components were loaded as scalars four bytes apart, so a 16-bit flag derived from the
  // declared type would not match them.
  Flags &= ~uint32_t(CreatorSixteenBit);
  IROperand *Op = IRGenerator->createOperand(std::move(Info), Flags);
  getDefaultSwizzle(Rows, Op->swizzle);
  return Op;
}

// The operand of a block element at a byte offset from the base, with the
// flags of the accessed type.
IROperand *Codegen::finishBlockOperand(IROperand *Element, TAstTypedNode *N,
                                       Symbol *Sym) {
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(N->getType(), Flags);
  // Block memory holds 32-bit values.
  Flags &= ~uint32_t(CreatorSixteenBit);
  // The matrix shape below is written into a new info, not into the one owned by Element. The row
  // count set there is what loadRowMajorColumn reads when this matrix is indexed next.
  auto Info = IRGenerator->makeInfo(*Element->info);
  bool Matrix = N->isMatrix() && !N->isArray();
  if (Matrix) {
    Info->vectorSize = uint32_t(N->getMatrixRows());
    Info->arraySize = uint32_t(N->getSize());
  }
  IROperand *Op = IRGenerator->createOperand(std::move(Info), Flags, Sym);
  // The swizzle of the element is the starting point; a single vector then replaces it with the
  // default for its own size.
  std::copy(Element->swizzle, Element->swizzle + 4, Op->swizzle);
  if (N->isVector() && !N->isArray())
    getDefaultSwizzle(unsigned(N->getSize()), Op->swizzle);
  // Block members are stored highp; their declared precision decides
  // whether a partner's narrower width may be taken.
  if (N->getStorageClass() == EscUniformBlockMember &&
      N->getType().getSecondPrecision() != EbpHigh)
    Op->flags |= OperandRelaxed;
  // Applies to a single matrix alone; an array of matrices does not get this flag.
  if (Matrix)
    Op->flags |= OperandHeldByValue;
  return Op;
}

// Compares whole names and returns the first match. A hit also marks the record active, so call
// this for real accesses and not as a mere query. Null is a normal answer, which the caller meets
// by making a symbol of its own.
Symbol *Codegen::findReflectionEntry(const std::string &Name, bool Uniform) {
  for (Symbol *S : getSymbolManager().getSymbolList(
           Uniform ? CategoryUniformSubElement : CategoryBufferSubElement))
    if (S->name == Name) {
      S->flags |= ActiveBits;
      return S;
    }
  return nullptr;
}

// Handles an element of a block array, a column of a row-major matrix, a member, and an element or
// column at a fixed stride, in that order. The last two share one path: name and byte offset are
// worked out together, then the operand is built from the address of the base.
void Codegen::visitBlockConstantAccess(TAstBinaryNode *N) {
  int32_t Op = N->getOp();
  uint32_t Storage = N->getStorageClass();
  if ((Storage != EscUniformBlockMember && Storage != EscBufferBlockMember &&
       Op != EOpIndexBlockMember && Op != EOpIndexBuffer) ||
      (Op != EOpIndexDirect && Op != EOpIndexDirectStruct &&
       Op != EOpIndexBlockMember && Op != EOpIndexBuffer))
    VGPU_UNREACHABLE("constant block access of the wrong kind");
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  TAstConstantNode *IndexNode =
      N->getRight() ? N->getRight()->getAsConstant() : nullptr;
  if (!Left || !IndexNode || !IndexNode->getUnionArrayPointer())
    VGPU_UNREACHABLE("block access without a constant index");
  int32_t Index = IndexNode->getUnionArrayPointer()[0].getIConst();
  const TSlType &BaseType = Left->getType();
  bool Uniform = Storage == EscUniformBlockMember;

  // ubos[1]: the element block is a symbol of its own.
  if (isBlockType(BaseType) && BaseType.isArray()) {
    TAstSymbolNode *BlockArray = Left->getAsSymbol();
    if (!BlockArray)
      VGPU_UNREACHABLE("element of an array of blocks without its symbol");
    // The name of the block type is preferred to that of the variable: with type name Lights and
    // index 1 the element is "Lights[1]". The symbol's own name serves when the type has none.
    std::string Name =
        (BaseType.getTypeName()
             ? std::string(BaseType.getTypeName()->data(),
                           BaseType.getTypeName()->size())
             : BlockArray->getName().str()) +
        "[" + std::to_string(Index) + "]";
    // The added one keeps element 0 apart from the array itself: for an array with id 40, elements
    // 0 and 2 get ids 41 and 43.
    auto *Element = new TAstSymbolNode(BlockArray->getId() + uint32_t(Index) + 1,
                                       Name, N->getType());
    Element->setStorageClass(Left->getStorageClass());
    visitSymbol(Element, 0);
    return;
  }

  // EOpIndexBuffer serves both uses, so the base type decides: an array or matrix is indexed by
  // stride, while another base has a member selected.
  bool IsMember = Op == EOpIndexDirectStruct || Op == EOpIndexBlockMember ||
                  (Op == EOpIndexBuffer && !BaseType.isArray() &&
                   !BaseType.isMatrix());
  // An array of row-major matrices is left out: indexing it selects a whole matrix, which still
  // has an address and takes the general path below.
  if (!IsMember && BaseType.isMatrix() && BaseType.isRowMajor() &&
      !BaseType.isArray()) {
    dispatch(Left);
    IROperand *Base = popOperand();
    if (!Base) {
      // A missing operand is accepted after a reported error; with Success still set it breaks the
      // rule that a dispatched child leaves its operand.
      if (Success)
        VGPU_UNREACHABLE("row-major matrix without its operand");
      return;
    }
    pushOperand(loadRowMajorColumn(Base, BaseType, Index, nullptr));
    return;
  }

  dispatch(Left);
  IROperand *Base = popOperand();
  if (!Base) {
    if (Success)
      VGPU_UNREACHABLE("block access without its base operand");
    return;
  }
  Symbol *BS = Base->symbol;
  if (!BS)
    VGPU_UNREACHABLE("block access without its base symbol");
  std::string Name;
  uint32_t Offset;
  int32_t MemberIndex;
  if (IsMember) {
    if (BaseType.isVector())
      VGPU_UNREACHABLE("member selection on a vector in a block");
    Name = BS->name + "." + fieldNameOf(BaseType, uint32_t(Index));
    Offset = IRGenerator->getMemberOffset(BaseType, uint32_t(Index));
    MemberIndex = Index;
  } else {
    // An unsized array is named by element 0 whatever the index, while the offset keeps the real
    // one. With a stride of 16, buf.data[5] is named "buf.data[0]" but addressed at byte 80.
    if (BaseType.isUnsizedArray()) {
      if (Storage != EscBufferBlockMember)
        VGPU_UNREACHABLE("unsized array outside a buffer block");
      Name = BS->name + "[0]";
    } else {
      Name = BS->name + "[" + std::to_string(Index) + "]";
    }
    Offset = uint32_t(Index) * getBlockStride(BaseType);
    // An element or column has no member number, so -1 is passed in its place.
    MemberIndex = -1;
  }
  IRValueInfo *BI = Base->info.get();
  if (!BI || !BI->value || !BI->value->getType()->isPointerTy())
    VGPU_UNREACHABLE("block access without the base address");
  bool Precise = BaseType.getFlagByte1(), Invariant = BaseType.getFlagByte0();
  IROperand *Element = IRGenerator->getMemberOperandAtOffset(
      BI->value, BI->storageType, int32_t(Offset), MemberIndex, Precise,
      Invariant);

  Symbol *Sym = nullptr;
  // Below a run-time index the name contains "[*]", so no single record is looked up; the bit is
  // passed on and the records are marked through markSubElementsUsed instead.
  bool AnyIndex = BS->word1 & Word1AnyIndex;
  const TSlType &NodeType = N->getType();
  // The lookup is for the step that first reaches a plain numeric value. When the base is already
  // one, as for a column of blk.m, the base was looked up under its own name during
  // dispatch(Left).
  if (!isOpaqueOrImage(BaseType) && !isOpaqueOrImage(NodeType) &&
      !N->isStruct() && !isPlainNumeric(BaseType) &&
      isPlainNumeric(NodeType) && !AnyIndex)
    Sym = findReflectionEntry(Name, Uniform);
  // Without its record (a block whose members were not listed) the access
  // still gets a symbol of its own: the code does not depend on the list.
  if (!Sym) {
    Sym = makeElementSymbol(BS, NodeType, Name);
    // Cleared first and set again just for a base that has it, so the bit reflects the base
    // whatever the new symbol started with.
    Sym->word1 &= ~Word1AnyIndex;
    if (AnyIndex) {
      Sym->word1 |= Word1AnyIndex;
      if (isPlainNumeric(NodeType))
        markSubElementsUsed(Name, Uniform, false);
    }
  }
  // At depth 1 no enclosing access narrows the structure further, so its parts are marked by
  // prefix: "blk.s." for a structure, "blk.s[" for an array of them. At greater depth, as for
  // blk.s in blk.s.x, the outer access does its own marking.
  if (MemberAccessDepth == 1 && N->isStruct())
    markSubElementsUsed(Name + (N->isArray() ? "[" : "."), Uniform, true);
  pushOperand(finishBlockOperand(Element, N, Sym));
}

void Codegen::visitBlockIndirectIndex(TAstBinaryNode *N) {
  uint32_t Storage = N->getStorageClass();
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  auto *Right = N->getRight() ? N->getRight()->getAsTyped() : nullptr;
  if ((Storage != EscUniformBlockMember && Storage != EscBufferBlockMember) ||
      N->getOp() != EOpIndexIndirect || !Left || !Right ||
      !(Left->isArray() || Left->isMatrix()))
    VGPU_UNREACHABLE("dynamic block access of the wrong kind");
  const TSlType &BaseType = Left->getType();
  bool Uniform = Storage == EscUniformBlockMember;

  // ubos[i]: the selected block, base and index generated once.
  if (Left->getAsSymbol() && BaseType.getBasicType() == EbtUniformBlock) {
    // Leaves before the dispatches below, which would otherwise generate base and index a second
    // time.
    indexUniformBlockArray(N);
    return;
  }

  dispatch(Left);
  dispatch(Right);
  // Operands come off in reverse order: the index was dispatched last, so it is popped first.
  IROperand *IndexOp = popOperand();
  IROperand *Base = popOperand();
  if (!Success)
    return;
  if (!Base || !IndexOp || !Base->info || !Base->info->value ||
      !Base->info->value->getType()->isPointerTy())
    VGPU_UNREACHABLE("dynamic block access without the base address");
  IRValueInfoPtr IndexValues;
  IRGenerator->getOperandValue(IndexOp, IndexValues);
  Value *Index = IndexValues ? IndexValues->getComponent(0) : nullptr;
  if (!Index)
    VGPU_UNREACHABLE("dynamic block access without the index value");
  // The address computation takes a 32-bit integer. A floating-point index is truncated toward
  // zero, 2.7 becoming 2, and another integer type is sign-extended, so a narrow -1 stays -1.
  if (Index->getType()->isFloatingPointTy())
    Index = IRGenerator->createCast(Instruction::FPToSI, Index,
                                    IRGenerator->i32Ty);
  else if (Index->getType() != IRGenerator->i32Ty)
    Index = IRGenerator->createCast(Instruction::SExt, Index,
                                    IRGenerator->i32Ty);

  if (BaseType.isMatrix() && BaseType.isRowMajor() && !BaseType.isArray()) {
    // The zero is a placeholder: with a run-time column the constant one is not used.
    pushOperand(loadRowMajorColumn(Base, BaseType, 0, Index));
    return;
  }

  uint32_t Stride = getBlockStride(BaseType);
  IROperand *Element = IRGenerator->getStridedElementOperand(
      Base->info->value, Base->info->storageType, Index, Stride, false, false);

  Symbol *BS = Base->symbol;
  std::string Name = (BS ? BS->name : std::string()) + "[*]";
  Symbol *Sym = makeElementSymbol(BS, N->getType(), Name);
  Sym->word4 = -1;
  // Later steps of the chain see this bit on their base and skip the lookup by exact name, since
  // which element is reached is not known until run time.
  Sym->word1 |= Word1AnyIndex;
  if (isPlainNumeric(N->getType()) && !isOpaqueOrImage(N->getType()))
    markSubElementsUsed(Name, Uniform, false);
  // Same rule as for constant access, with the run-time index in the prefix: blk.arr[i] taken as a
  // whole structure marks "blk.arr[*].".
  if (MemberAccessDepth == 1 && N->isStruct())
    markSubElementsUsed(Name + (N->isArray() ? "[" : "."), Uniform, true);
  pushOperand(finishBlockOperand(Element, N, Sym));
}
