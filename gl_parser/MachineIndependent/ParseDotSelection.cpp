//===- ParseDotSelection.cpp - Dot selection and shift operands -----------===//
//
// base.name is a swizzle of a vector, a member of a structure, or a member
// of a uniform or buffer block reached through its instance name. Constant
// bases fold at once. Constant shift operands get the left operand's
// signedness.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

namespace {

// The index of the member named Field, or -1.
int findMember(const TTypeList &Members, llvm::StringRef Field) {
  // Members are compared in declaration order and the position found becomes the index operand of
  // the access node. Members without a name are passed over, but each entry must have a type.
  for (size_t I = 0; I < Members.size(); ++I) {
    TString *Name = Members[I].type->getFieldName();
    if (Name && llvm::StringRef(Name->data(), Name->size()) == Field)
      return static_cast<int>(I);
  }
  return -1;
}

} // namespace

// Dispatches on the base: vectors first, then matrices, structures and blocks. Most errors hand
// back Base so the parser still has a typed node to continue with; a null base and a matrix give
// null, which callers must expect.
TAstTypedNode *TParseContext::handleDotSelection(TAstTypedNode *Base,
                                                 llvm::StringRef Field,
                                                 TSourceLoc Location) {
  if (!Base)
    return nullptr;
  const TSlType &BaseType = Base->getType();
  // Reported without returning; the selection goes on with the element type, so the expression
  // still yields a node.
  if (Base->isArray())
    error(Location, "cannot apply dot operator to an array", ".", "%s", "");

  const bool ConstBase = BaseType.getQualifier() == EvqConst;
  // Scalars have size 1 and do not enter here, so a swizzle on a scalar falls through to the last
  // error of the function.
  if (!Base->isMatrix() && Base->getSize() >= 2) {
    TComponentSelection Selection{{0, 0, 0, 0}, 0};
    if (!parseSwizzle(Field, Base->getSize(), Selection, Location)) {
      // A refused swizzle is replaced by component 0, which keeps the following steps working on
      // valid indices while the error is marked.
      Selection = TComponentSelection{{0, 0, 0, 0}, 1};
      markError();
    }
    // The width comes from the number of letters, so v.xy has size 2 and v.x is a scalar. The
    // result is const exactly when the base is.
    TSlType Result(Base->getBasicType(), ConstBase ? EvqConst : EvqTemporary,
                   static_cast<int>(static_cast<uint8_t>(Field.size())));
    // A const-qualified base may still not be a constant node. In that case it takes the ordinary
    // swizzle path below instead of being folded.
    if (ConstBase && Base->getAsConstant()) {
      TAstTypedNode *Folded =
          selectConstantComponents(Selection, Base, Location);
      if (!Folded) {
        markError();
        return Base;
      }
      // A refused swizzle folds to component 0 alone, but the node is as
      // wide as its letters: every component gets that value, so whoever
      // reads the constant finds as many values as its type has.
      int32_t Width = Result.getSize();
      // With the refused two-letter swizzle v.xq the selection has count 1 and the width is 2, so
      // the first value is written twice into a new array.
      if (Selection.count < Width) {
        ConstantUnion *Values = newConstantArray(size_t(Width));
        const ConstantUnion *First =
            Folded->getAsConstant()->getUnionArrayPointer();
        for (int32_t I = 0; I < Width; ++I)
          Values[I] = First[0];
        Folded = astBuilder->buildConstant(Values, Result, Location);
      }
      Folded->setType(Result);
      Folded->setStorageClass(Base->getStorageClass());
      return Folded;
    }
    TAstAggregateNode *List = astBuilder->buildSwizzleList(Selection, Location);
    TAstTypedNode *Node =
        astBuilder->buildIndex(EOpVectorSwizzle, Base, List, Location);
    Node->setType(Result);
    Node->setStorageClass(Base->getStorageClass());
    return Node;
  }

  if (Base->isMatrix()) {
    error(Location, "Dot selection can not be applied on matrix",
          "Internal Error", "%s", "");
    return nullptr;
  }

  const uint32_t Basic = Base->getBasicType();
  TAstTypedNode *Node = nullptr;
  const TSlType *MemberType = nullptr;
  if (Basic == EbtStruct) {
    const TTypeList *Members = BaseType.getStruct();
    if (!Members) {
      error(Location, "structure has no fields", "Internal Error", "%s", "");
      return Base;
    }
    int Index = findMember(*Members, Field);
    if (Index < 0) {
      error(Location, " no such field in structure", Field, "%s", "");
      return Base;
    }
    MemberType = (*Members)[Index].type;
    if (ConstBase) {
      TAstTypedNode *Folded = selectConstantMember(Field, Base, Location);
      if (!Folded) {
        markError();
        return Base;
      }
      // The member type belongs to the structure and is shared by its other uses, so const is set
      // on a copy.
      TSlType Result = *MemberType;
      Result.setQualifier(EvqConst);
      Folded->setType(Result);
      Folded->setStorageClass(Base->getStorageClass());
      return Folded;
    }
    // The member's position travels as a constant int operand; for this operator it is an index
    // into the member list, not a byte offset.
    ConstantUnion *V = newConstantArray(1);
    V->setIConst(Index);
    TAstConstantNode *IndexNode =
        astBuilder->buildConstant(V, TSlType(EbtInt, EvqConst), Location);
    Node =
        astBuilder->buildIndex(EOpIndexDirectStruct, Base, IndexNode, Location);
  } else if ((Basic == EbtUniformBlock && version >= 300) ||
             (Basic == EbtBufferBlock && version >= 310)) {
    TAstSymbolNode *Symbol = Base->getAsSymbol();
    TString *TypeName = BaseType.getTypeName();
    llvm::StringRef BlockName =
        TypeName ? llvm::StringRef(TypeName->data(), TypeName->size()) : "";
    // For a block named Block with instance b, b.x is valid and Block.x is not. The base is
    // recognized as the block name when the symbol's name equals the name of its type.
    if (Symbol && Symbol->getName() == BlockName) {
      error(Location,
            "type name can't be used to access uniform/storage buffer members",
            BlockName, "%s", "");
      return Base;
    }
    const TTypeList *Members = BaseType.getStruct();
    if (!Members) {
      error(Location, "structure has no fields", "Internal Error", "%s", "");
      return Base;
    }
    int Index = findMember(*Members, Field);
    if (Index < 0) {
      error(Location, " no such field in Uniform/Storage Buffer Object", Field,
            "%s", "");
      return Base;
    }
    // A block type alone is not enough: the base must also carry the qualifier of a uniform or
    // storage block.
    uint32_t Q = BaseType.getQualifier();
    if (Q != EvqUniformBlock && Q != EvqShaderStorageObject) {
      error(Location, "Qualifier is not correct", Field, "%s", "");
      return Base;
    }
    MemberType = (*Members)[Index].type;
    ConstantUnion *V = newConstantArray(1);
    V->setIConst(Index);
    TAstConstantNode *IndexNode =
        astBuilder->buildConstant(V, TSlType(EbtInt, EvqConst), Location);
    // Storage buffers get their own operator, so later phases can tell a buffer access from a
    // uniform block access by the node alone.
    Node = astBuilder->buildIndex(Basic == EbtBufferBlock ? EOpIndexBuffer
                                                          : EOpIndexBlockMember,
                                  Base, IndexNode, Location);
  } else {
    error(Location,
          " field selection requires structure, vector, or matrix on left hand "
          "side",
          Field, "%s", "");
    return Base;
  }

  // Reached by non-constant structures and by blocks; both branches have set Node and MemberType
  // by now.
  Node->setStorageClass(Base->getStorageClass());
  // The type must be set before the memory bits, since replacing it afterwards would discard them.
  Node->setType(*MemberType);
  // Members of a readonly or writeonly block instance keep its qualifiers.
  Node->getType().setMemoryBits(BaseType.getMemoryBits());
  return Node;
}

// Changes the right operand when both sides are constants and their signedness differs. In every
// other case, null operands included, Right comes back as it is.
TAstTypedNode *TParseContext::convertShiftOperand(TAstTypedNode *Left,
                                                  TAstTypedNode *Right) {
  TAstConstantNode *L = Left ? Left->getAsConstant() : nullptr;
  TAstConstantNode *R = Right ? Right->getAsConstant() : nullptr;
  if (!L || !R || !L->getUnionArrayPointer() || !R->getUnionArrayPointer())
    return Right;
  // Signedness is taken from the first stored value, not from the node's type. Constants without a
  // value array were turned away above, so reading element 0 is valid.
  uint32_t LeftBasic = L->getUnionArrayPointer()[0].getType();
  uint32_t RightBasic = R->getUnionArrayPointer()[0].getType();
  int32_t Op;
  // For 1 << 2u the right side becomes the int 2, and for 1u << 2 it becomes the uint 2. Equal
  // types and pairs other than int and uint need no conversion here.
  if (LeftBasic == EbtInt && RightBasic == EbtUint)
    Op = EOpConstructInt;
  else if (LeftBasic == EbtUint && RightBasic == EbtInt)
    Op = EOpConstructUInt;
  else
    return Right;
  // The conversion goes through the ordinary constructor path and keeps the right operand's line,
  // so an error points at the shift count.
  return addConstructor(Right, Left->getType(), Op, Right->getLine());
}
