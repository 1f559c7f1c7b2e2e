//===- CodegenCopies.cpp - Aggregate copies and special stores -----------===//
//
// Structures, arrays and matrices copied to or from block memory follow the
// block layout (offsets, strides, row-major matrices) leaf by leaf; ordinary
// memory is addressed through element pointers. A structure assigned to or
// from the stage interface is assigned member by member, and a constant
// matrix stored into a buffer block is stored as constant vectors.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Bool, uint and float all count as not signed; the answer is only used to steer scalar
// conversions.
bool isSignedType(const TSlType &T) { return T.getBasicType() == EbtInt; }

} // namespace

// Address plus a byte offset (block memory).
Value *Codegen::blockAddressAt(Value *Address, uint32_t Offset, bool Precise,
                               bool Invariant) {
  // With offset 0 the address comes back unchanged: no instruction is built and no precise or
  // invariant mark is set.
  if (!Offset)
    return Address;
  // The sum is made in the integer type of the pointer's address space and cast back to a pointer
  // of that same space, so loads and stores through it still reach the same kind of memory.
  unsigned AS = Address->getType()->getPointerAddressSpace();
  IntegerType *IntTy = IRGenerator->getAddressIntType(AS);
  Value *I = IRGenerator->createCast(Instruction::PtrToInt, Address, IntTy);
  Value *S = IRGenerator->createBinaryOp(Instruction::Add, I,
                                         ConstantInt::get(IntTy, Offset));
  Value *P = IRGenerator->createCast(
      Instruction::IntToPtr, S,
      PointerType::get(*IRGenerator->llvmContext, AS));
  IRGenerator->setPreciseInvariant(P, Precise, Invariant);
  return P;
}

// V (scalar or vector) in the scalar type of To.
Value *Codegen::convertCopiedValue(Value *V, Type *To, bool SourceSigned,
                                   bool DestSigned) {
  // Covers int against uint as well, because LLVM integer types carry no sign.
  if (V->getType() == To)
    return V;
  auto *VT = dyn_cast<FixedVectorType>(V->getType());
  auto *TT = dyn_cast<FixedVectorType>(To);
  if (!VT && !TT) {
    Value *C = IRGenerator->createConversion(V, To, SourceSigned, DestSigned);
    if (!C)
      VGPU_UNREACHABLE("copied value does not convert");
    return C;
  }
  // A scalar is not spread over a vector and no vector is cut or padded; both sides must have the
  // same width.
  if (!VT || !TT || VT->getNumElements() != TT->getNumElements())
    VGPU_UNREACHABLE("copied vectors of different widths");
  // Vectors are converted lane by lane and put together again, so a three-component value costs
  // three conversions. The result starts undefined, but the loop fills all its lanes.
  Value *Out = UndefValue::get(TT);
  for (unsigned I = 0; I < VT->getNumElements(); ++I) {
    Value *E = IRGenerator->createExtractElement(V, I, 0);
    Value *C = IRGenerator->createConversion(E, TT->getElementType(),
                                             SourceSigned, DestSigned);
    if (!C)
      VGPU_UNREACHABLE("copied value does not convert");
    Out = IRGenerator->createInsertElementAt(Out, C, I);
  }
  return Out;
}

// Entry for callers that know only the front-end types. The null LLVM types make
// copyAggregateTyped derive both.
void Codegen::copyAggregate(Value *DestAddress, const TSlType &DestType,
                            bool DestInBlock, Value *SourceAddress,
                            const TSlType &SourceType, bool SourceInBlock) {
  copyAggregateTyped(DestAddress, nullptr, DestType, DestInBlock,
                     SourceAddress, nullptr, SourceType, SourceInBlock);
}

// Walks both sides in parallel down to vectors and scalars, where a value is loaded, converted and
// stored. The front-end types supply block offsets and strides; the LLVM types address ordinary
// memory. The two sides may therefore differ in layout and in scalar width, but not in shape.
void Codegen::copyAggregateTyped(Value *DestAddress, Type *DestIRType,
                                 const TSlType &DestType, bool DestInBlock,
                                 Value *SourceAddress, Type *SourceIRType,
                                 const TSlType &SourceType,
                                 bool SourceInBlock) {
  // At least one side must be block memory; a copy between two ordinary addresses has no business
  // here.
  if (!DestInBlock && !SourceInBlock)
    VGPU_UNREACHABLE("aggregate copy without a side in block memory");
  if (!DestAddress || !SourceAddress ||
      !DestAddress->getType()->isPointerTy() ||
      !SourceAddress->getType()->isPointerTy())
    VGPU_UNREACHABLE("aggregate copy without both addresses");
  // Block memory is laid out in 32-bit values.
  if (!DestIRType || DestInBlock)
    DestIRType = IRGenerator->getGLSLLLVMType(DestType.getArraySizes(),
                                              DestType, DestInBlock);
  // A block side always gets its type derived anew, even if one was passed. An ordinary side keeps
  // the type handed down by the caller, because that is how its memory was really built.
  if (!SourceIRType || SourceInBlock)
    SourceIRType = IRGenerator->getGLSLLLVMType(SourceType.getArraySizes(),
                                                SourceType, SourceInBlock);
  // Read from the destination type of the current level, so a member marked precise or invariant
  // passes that on to its own part of the copy.
  bool Precise = DestType.getFlagByte1(), Invariant = DestType.getFlagByte0();

  // Finds a part of an aggregate in either kind of memory. BlockOffset counts only for block
  // memory, the index and the LLVM type only for ordinary memory. Source addresses are never
  // marked precise or invariant.
  auto ElementAddress = [&](Value *Address, Type *IRType, const TSlType &T,
                            bool InBlock, unsigned I, uint32_t BlockOffset,
                            bool IsDest) -> Value * {
    if (InBlock)
      return blockAddressAt(Address, BlockOffset, IsDest && Precise,
                            IsDest && Invariant);
    Value *P = IRGenerator->createElementPointerAt(IRType, Address, I);
    if (IsDest)
      IRGenerator->setPreciseInvariant(P, Precise, Invariant);
    (void)T;
    return P;
  };
  // Stores go through here so that they carry the destination's precise and invariant marks; loads
  // carry none.
  auto Store = [&](Value *V, Value *Ptr) {
    StoreInst *S = IRGenerator->createStore(V, Ptr);
    IRGenerator->setPreciseInvariant(S, Precise, Invariant);
  };

  if (DestType.isArray()) {
    TSlType DestElement, SourceElement;
    TSlType::copyElementType(DestElement, DestType);
    TSlType::copyElementType(SourceElement, SourceType);
    auto *DestArray = dyn_cast<ArrayType>(DestIRType);
    auto *SourceArray = dyn_cast<ArrayType>(SourceIRType);
    if (!DestArray || !SourceArray)
      VGPU_UNREACHABLE("array copy without array types");
    // The byte distance between elements, asked for only on a block side. The 0 on an ordinary
    // side is never used, as that side goes by index. With a distance of 16, element 2 lies at
    // byte 32.
    uint32_t DestSize = DestInBlock ? IRGenerator->getTypeElementSize(DestType) : 0;
    uint32_t SourceSize =
        SourceInBlock ? IRGenerator->getTypeElementSize(SourceType) : 0;
    for (int I = 0; I < DestType.getArraySize(); ++I) {
      Value *D = ElementAddress(DestAddress, DestIRType, DestType, DestInBlock,
                                unsigned(I), uint32_t(I) * DestSize, true);
      Value *S = ElementAddress(SourceAddress, SourceIRType, SourceType,
                                SourceInBlock, unsigned(I),
                                uint32_t(I) * SourceSize, false);
      // The LLVM types are narrowed by one array level together with the front-end types, keeping
      // the two descriptions in step.
      copyAggregateTyped(D, DestArray->getElementType(), DestElement,
                         DestInBlock, S, SourceArray->getElementType(),
                         SourceElement, SourceInBlock);
    }
    return;
  }

  if (DestType.isStruct()) {
    TString *DN = DestType.getTypeName(), *SN = SourceType.getTypeName();
    // Both structures need the same name, or both must have none; one named and one nameless
    // structure do not match.
    if (!SourceType.isStruct() || (DN && SN && *DN != *SN) ||
        (!DN) != (!SN))
      VGPU_UNREACHABLE("structure copy between different structures");
    auto *DestStruct = dyn_cast<StructType>(DestIRType);
    auto *SourceStruct = dyn_cast<StructType>(SourceIRType);
    if (!DestStruct || !SourceStruct)
      VGPU_UNREACHABLE("structure copy without structure types");
    TTypeList &DF = *DestType.getStruct();
    TTypeList &SF = *SourceType.getStruct();
    if (DF.size() != SF.size())
      VGPU_UNREACHABLE("structure copy between different structures");
    // Each side looks up the member's offset in its own type. The same member may lie at byte 4 in
    // one block and at 16 in the other, so a single copy of the whole structure's bytes would not
    // do.
    for (unsigned I = 0; I < DF.size(); ++I) {
      Value *D = ElementAddress(
          DestAddress, DestIRType, DestType, DestInBlock, I,
          DestInBlock ? IRGenerator->getMemberOffset(DestType, I) : 0, true);
      Value *S = ElementAddress(
          SourceAddress, SourceIRType, SourceType, SourceInBlock, I,
          SourceInBlock ? IRGenerator->getMemberOffset(SourceType, I) : 0,
          false);
      copyAggregateTyped(D, DestStruct->getElementType(I), *DF[I].type,
                         DestInBlock, S, SourceStruct->getElementType(I),
                         *SF[I].type, SourceInBlock);
    }
    return;
  }

  // Only matrices, vectors and scalars get this far, so these describe the components to be
  // converted.
  bool SourceSigned = isSignedType(SourceType);
  bool DestSigned = isSignedType(DestType);

  if (DestType.isMatrix()) {
    if (!SourceType.isMatrix())
      VGPU_UNREACHABLE("matrix copy from a value that is no matrix");
    // K is the number of columns and R the number of rows, whichever way the matrix lies in
    // memory.
    unsigned K = unsigned(DestType.getSize());
    unsigned R = unsigned(DestType.getMatrixRows());
    auto *DestColumns = dyn_cast<ArrayType>(DestIRType);
    auto *SourceColumns = dyn_cast<ArrayType>(SourceIRType);
    if (!DestColumns || !SourceColumns)
      VGPU_UNREACHABLE("matrix copy without column types");
    auto *DestColumn = dyn_cast<FixedVectorType>(DestColumns->getElementType());
    auto *SourceColumn =
        dyn_cast<FixedVectorType>(SourceColumns->getElementType());
    if (!DestColumn || !SourceColumn)
      VGPU_UNREACHABLE("matrix copy without column vectors");
    Type *DestScalar = DestColumn->getElementType();
    bool DestRowMajor = DestType.isRowMajor();
    bool SourceRowMajor = SourceType.isRowMajor();

    // Turns columns into rows. With 2 columns of 3 rows, two column vectors are loaded and three
    // row vectors of two components are stored.
    if (DestRowMajor && !SourceRowMajor) {
      if (!DestInBlock)
        VGPU_UNREACHABLE("row-major matrix outside block memory");
      uint32_t SourceStride =
          SourceInBlock ? IRGenerator->getTypeMatrixStride(SourceType) : 0;
      // All columns are loaded before the first store, because every row needs one component from
      // each of them.
      SmallVector<Value *, 4> Columns;
      for (unsigned C = 0; C < K; ++C) {
        Value *P = ElementAddress(SourceAddress, SourceIRType, SourceType,
                                  SourceInBlock, C, C * SourceStride, false);
        Columns.push_back(IRGenerator->createLoad(SourceColumn, P));
      }
      // For a row-major matrix the stride separates rows, hence Row * DestStride below.
      uint32_t DestStride = IRGenerator->getTypeMatrixStride(DestType);
      auto *RowTy = FixedVectorType::get(DestScalar, K);
      for (unsigned Row = 0; Row < R; ++Row) {
        Value *V = UndefValue::get(RowTy);
        for (unsigned C = 0; C < K; ++C) {
          Value *E = IRGenerator->createExtractElement(Columns[C], Row, 0);
          E = convertCopiedValue(E, DestScalar, SourceSigned, DestSigned);
          V = IRGenerator->createInsertElementAt(V, E, C);
        }
        Store(V, blockAddressAt(DestAddress, Row * DestStride, Precise,
                                Invariant));
      }
      return;
    }

    // The source is row-major here, and the destination may be either. The components of one
    // column are not next to each other in the source, so they are loaded one at a time.
    if (SourceRowMajor) {
      if (!SourceInBlock)
        VGPU_UNREACHABLE("row-major matrix outside block memory");
      if (DestRowMajor && !DestInBlock)
        VGPU_UNREACHABLE("row-major matrix outside block memory");
      Type *SourceScalar = SourceColumn->getElementType();
      for (unsigned C = 0; C < K; ++C) {
        Value *Column = UndefValue::get(DestColumn);
        for (unsigned Row = 0; Row < R; ++Row) {
          // The helper gives the byte offset for a column and row according to the type's own
          // layout, so this loop needs no stride arithmetic.
          Value *P = blockAddressAt(
              SourceAddress, IRGenerator->getTypeComponentOffset(SourceType, C, Row),
              false, false);
          Value *E = IRGenerator->createLoad(SourceScalar, P);
          E = convertCopiedValue(E, DestScalar, SourceSigned, DestSigned);
          // In block memory each component is stored straight at its own offset, which suits
          // either order. In ordinary memory the components are gathered first, and the column is
          // stored once after its last row.
          if (DestInBlock)
            Store(E, blockAddressAt(
                         DestAddress,
                         IRGenerator->getTypeComponentOffset(DestType, C, Row),
                         Precise, Invariant));
          else
            Column = IRGenerator->createInsertElementAt(Column, E, Row);
        }
        if (!DestInBlock)
          Store(Column, ElementAddress(DestAddress, DestIRType, DestType,
                                       false, C, 0, true));
      }
      return;
    }

    // Both sides are column-major from here on, and a column is copied as a vector, which needs at
    // least two rows.
    if (R < 2)
      VGPU_UNREACHABLE("matrix with fewer than two rows");
    // Copies of the matrix types turned into the type of one column: the matrix mark goes and the
    // size becomes the row count. Everything else the types say is kept for the recursive call.
    TSlType DestVector(DestType), SourceVector(SourceType);
    DestVector.setMatrix(false);
    DestVector.setSize(int(R));
    SourceVector.setMatrix(false);
    SourceVector.setSize(SourceType.getMatrixRows());
    uint32_t DestStride =
        DestInBlock ? IRGenerator->getTypeMatrixStride(DestType) : 0;
    uint32_t SourceStride =
        SourceInBlock ? IRGenerator->getTypeMatrixStride(SourceType) : 0;
    for (unsigned C = 0; C < K; ++C) {
      Value *D = ElementAddress(DestAddress, DestIRType, DestType, DestInBlock,
                                C, C * DestStride, true);
      Value *S = ElementAddress(SourceAddress, SourceIRType, SourceType,
                                SourceInBlock, C, C * SourceStride, false);
      // The recursive call ends in the vector case below. The column types passed along matter for
      // an ordinary side; a block side derives its own from the vector type.
      copyAggregateTyped(D, DestColumn, DestVector, DestInBlock, S,
                         SourceColumn, SourceVector, SourceInBlock);
    }
    return;
  }

  auto *DestVectorTy = dyn_cast<FixedVectorType>(DestIRType);
  auto *SourceVectorTy = dyn_cast<FixedVectorType>(SourceIRType);
  // Also taken when only the LLVM type says vector, so that such a value is not loaded as a
  // scalar.
  if (DestType.isVector() || DestVectorTy) {
    if (!DestVectorTy || !SourceVectorTy)
      VGPU_UNREACHABLE("vector copy without vector types");
    if (DestVectorTy->getNumElements() != SourceVectorTy->getNumElements())
      VGPU_UNREACHABLE("vector copy between different widths");
    // Loaded in the source's type and converted afterwards, since the two memories may hold
    // different scalar widths.
    Value *V = IRGenerator->createLoad(SourceVectorTy, SourceAddress);
    Store(convertCopiedValue(V, DestVectorTy, SourceSigned, DestSigned),
          DestAddress);
    return;
  }
  // With vectors and aggregates ruled out on both sides, one scalar load and store finishes the
  // copy.
  if (DestIRType->isAggregateType() || SourceIRType->isAggregateType() ||
      SourceVectorTy)
    VGPU_UNREACHABLE("scalar copy without scalar types");
  Value *V = IRGenerator->createLoad(SourceIRType, SourceAddress);
  Store(convertCopiedValue(V, DestIRType, SourceSigned, DestSigned),
        DestAddress);
}

// Builds a small tree "left.member = right.member" for each member and dispatches it like a
// written assignment, so each member gets the handling its own type and storage need. No operand
// for the whole structure is left on the stack.
void Codegen::splitStructAssignment(TAstBinaryNode *N) {
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  auto *Right = N->getRight() ? N->getRight()->getAsTyped() : nullptr;
  if (!Left || !Right || !Left->isStruct() || !Right->isStruct())
    VGPU_UNREACHABLE("structure assignment between non-structures");
  // The left structure sets the member list; the right one is selected with the same indices.
  TTypeList &Fields = *Left->getType().getStruct();
  for (unsigned I = 0; I < Fields.size(); ++I) {
    ConstantUnion *Value = newConstantArray(1);
    Value[0].setIConst(int32_t(I));
    TSlType IntType(EbtInt, EvqConst);
    // One index node serves both selections of a member, just as the Left and Right nodes hang
    // under all the selections instead of being copied.
    auto *Index = new TAstConstantNode(Value, IntType);
    const TSlType &MemberType = *Fields[I].type;

    auto MakeSelection = [&](TAstTypedNode *Of) {
      TSlType T(MemberType);
      // The member type comes from the declaration, while memory bits and storage class come from
      // the side it is selected from. To and From can therefore differ in them although they name
      // the same member.
      T.setMemoryBits(Of->getType().getMemoryBits());
      auto *Sel = new TAstBinaryNode(EOpIndexDirectStruct, T);
      Sel->setLeft(Of);
      Sel->setRight(Index);
      Sel->setStorageClass(Of->getStorageClass());
      Sel->setLine(N->getLine());
      return Sel;
    };
    TAstBinaryNode *To = MakeSelection(Left);
    TAstBinaryNode *From = MakeSelection(Right);
    auto *Assign = new TAstBinaryNode(EOpAssign, MemberType);
    Assign->setLeft(To);
    Assign->setRight(From);
    Assign->setLine(N->getLine());
    // The member type is set again after promote, so it holds whatever type promote may have
    // settled on.
    Assign->promote();
    Assign->setType(MemberType);
    dispatch(Assign);
    // The member assignment's value is not the structure's.
    popOperand();
  }
}

// Writes the constant directly into the buffer, one vector store per column, or per row for a
// row-major matrix. The right side is never dispatched; its values are read from the node, so no
// operand or global is made for it. No result is pushed.
void Codegen::storeConstantMatrix(TAstBinaryNode *N) {
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  TAstConstantNode *Right =
      N->getRight() ? N->getRight()->getAsConstant() : nullptr;
  if (!Left || !Right || !Left->isMatrix() || Left->isArray() ||
      Left->getStorageClass() != EscBufferBlockMember ||
      Right->getBasicType() != Left->getBasicType() ||
      !Right->getUnionArrayPointer())
    VGPU_UNREACHABLE("constant matrix store of the wrong shape");
  dispatch(Left);
  IROperand *L = popOperand();
  if (!L) {
    // A missing destination is acceptable only if an error has already cleared Success; otherwise
    // it is an internal inconsistency.
    if (Success)
      VGPU_UNREACHABLE("constant matrix store without its destination");
    return;
  }
  Value *Address = L->info ? L->info->value : nullptr;
  if (!Address || !Address->getType()->isPointerTy())
    VGPU_UNREACHABLE("constant matrix store without the matrix address");
  const TSlType &T = Left->getType();
  uint32_t Stride = IRGenerator->getTypeMatrixStride(T);
  bool RowMajor = T.isRowMajor();
  unsigned K = unsigned(T.getSize()), R = unsigned(T.getMatrixRows());
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(T, Flags);
  bool Integer = Flags & (CreatorSigned | CreatorUnsigned);
  bool Precise = T.getFlagByte1(), Invariant = T.getFlagByte0();
  const ConstantUnion *Values = Right->getUnionArrayPointer();
  // Never less than 1, because the first value is read in any case, for its type and for the
  // diagonal.
  unsigned Available = unsigned(std::max(Right->getType().getComponentCount(), 1));

  auto Element = [&](unsigned C, unsigned Row) {
    // The values are column-major whatever the block's layout: with 3 rows, column 1 row 2 is
    // value 1 * 3 + 2 = 5.
    unsigned I = C * R + Row;
    // A folded constant holds every component; one value means a scalar
    // on the diagonal.
    uint32_t Word;
    // The type of the first value is the default, needed for elements that have no value of their
    // own.
    uint32_t Kind = Values[0].getType();
    if (I < Available) {
      Word = Values[I].getUConst();
      Kind = Values[I].getType();
    } else {
      // With a single value, element (0,0) reads it by index and the other diagonal elements take
      // it here; the rest become 0.
      Word = C == Row ? Values[0].getUConst() : 0;
    }
    // Precision code 3, the one constantPrecisionCode gives to types that are not sixteen-bit, is
    // fixed here because block memory holds 32-bit values.
    return IRGenerator->createScalarConstant(Integer, Kind, &Word, 3);
  };
  // Vectors is the number of stores and Width the components in each. For 2 columns of 3 rows that
  // is two stores of three, or three stores of two when row-major.
  unsigned Vectors = RowMajor ? R : K, Width = RowMajor ? K : R;
  for (unsigned V = 0; V < Vectors; ++V) {
    SmallVector<Constant *, 4> Parts;
    // Element expects the column first, so the two counters change places for a row-major matrix.
    for (unsigned W = 0; W < Width; ++W)
      Parts.push_back(RowMajor ? Element(W, V) : Element(V, W));
    Constant *Vec = ConstantVector::get(Parts);
    // The stride separates whichever vectors are stored, so with a stride of 16 the third one goes
    // to byte 32.
    Value *P = blockAddressAt(Address, V * Stride, Precise, Invariant);
    StoreInst *S = IRGenerator->createStore(Vec, P);
    IRGenerator->setPreciseInvariant(S, Precise, Invariant);
  }
}
