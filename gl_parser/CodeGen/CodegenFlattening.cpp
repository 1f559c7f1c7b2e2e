//===- CodegenFlattening.cpp - Interface flattening, opaque access paths -===//
//
// Members of stage-interface blocks and structures are variables of their
// own, named after their access path ("v.c", "v.s.x"); an access to one is
// replaced by a reference to that variable. Samplers inside uniform
// structures live in the structure's companion sampler array: a constant
// access chain to one becomes a constant index into that array. Also the
// records of a structure-typed interface variable's members and three
// predicates on access nodes.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t Bit(unsigned N) { return 1u << N; }
// Marks an empty half of the pair word, so 0 stays usable as a member number.
constexpr uint32_t PairNone = 0xFFFFu;

bool isIndexOp(int32_t Op) {
  return Op == EOpIndexDirect || Op == EOpIndexIndirect;
}

bool isInterfaceQualifier(uint32_t Q) {
  return Q == EvqVaryingIn || Q == EvqVaryingOut || Q == EvqInput ||
         Q == EvqOutput;
}

// Reads the first component only. Callers must already know that the node is a constant; a dynamic
// index ends in the unreachable.
int32_t constantValue(TAstNode *N) {
  TAstConstantNode *C = N ? N->getAsConstant() : nullptr;
  if (!C || !C->getUnionArrayPointer())
    VGPU_UNREACHABLE("access chain with a non-constant index");
  return C->getUnionArrayPointer()[0].getIConst();
}

// Gives back a new node on each call, so an index can be changed in a rebuilt access without
// touching the constant in the original tree.
TAstConstantNode *makeIntConstant(int32_t V) {
  ConstantUnion *Value = newConstantArray(1);
  Value[0].setIConst(V);
  TSlType T(EbtInt, EvqConst, 1);
  T.setPrecision(EbpUndefined);
  return new TAstConstantNode(Value, T);
}

std::string fieldName(const TSlType &T) {
  TString *Name = T.getFieldName();
  if (!Name)
    VGPU_UNREACHABLE("member type without its field name");
  return std::string(Name->data(), Name->size());
}

// The sign is tested before the conversion to size_t, where a negative member would turn into a
// large index.
const TSlType &memberType(const TSlType &Struct, int32_t Member) {
  TTypeList *Fields = Struct.getStruct();
  if (!Fields || Member < 0 || size_t(Member) >= Fields->size())
    VGPU_UNREACHABLE("member selection outside the structure");
  return *(*Fields)[size_t(Member)].type;
}

// A plain value counts as 1 and a negative size as 0. With two or more dimensions the sizes are
// multiplied, so [2][3] gives 6.
uint32_t elementCount(const TSlType &T) {
  if (!T.isArray())
    return 1;
  uint32_t N = uint32_t(std::max(T.getArraySize(), 0));
  if (const TArraySizes *D = T.getArraySizes(); D && D->size() >= 2) {
    N = 1;
    for (uint32_t X : *D)
      N *= X;
  }
  return N;
}

// Components a field takes for the running location of its structure.
uint32_t locationComponents(const TSlType &T) {
  uint32_t B = T.getBasicType();
  uint32_t C;
  if (B >= EbtStruct && B <= EbtBufferBlock)
    C = T.getStructSize();
  else
    C = uint32_t(T.getSize()) * (T.isMatrix() ? uint32_t(T.getMatrixRows()) : 1);
  // The larger of the two sizes is used, so an array declared without a size still counts by its
  // implicit one: 0 declared and 5 implicit gives a factor of 5.
  if (T.isArray())
    C *= std::max(elementCount(T), T.getImplicitArraySize());
  return C;
}

} // namespace

// The two varying qualifiers count in each stage. Plain inputs are left out in tessellation
// evaluation and plain outputs in tessellation control, so accesses to those keep their block
// form.
bool Codegen::isFlattenedInterfaceSymbol(TAstNode *N) const {
  TAstSymbolNode *S = N ? N->getAsSymbol() : nullptr;
  if (!S)
    return false;
  uint32_t Q = S->getQualifier();
  if (Q == EvqVaryingIn || Q == EvqVaryingOut)
    return true;
  if (Q == EvqInput)
    return getShaderKind() != EskTessEvaluation;
  if (Q == EvqOutput)
    return getShaderKind() != EskTessControl;
  return false;
}

// The name of the flattened variable that the member selection N reaches,
// for an object that is a symbol or a member selection of a symbol.
std::string Codegen::getFlattenedMemberName(TAstBinaryNode *N) {
  // The member's name is read from the type of the object, so the right operand must be a constant
  // member number. For v.c the result is "v.c"; for v.s.x the inner selection supplies the middle
  // part and gives "v.s.x". Deeper chains are not accepted.
  TAstNode *Object = N->getLeft();
  std::string Member = fieldName(memberType(
      Object->getAsTyped()->getType(), constantValue(N->getRight())));
  if (TAstSymbolNode *S = Object->getAsSymbol())
    return S->getName().str() + "." + Member;
  TAstBinaryNode *Inner = Object->getAsBinary();
  if (!Inner || Inner->getOp() != EOpIndexDirectStruct ||
      !Inner->getLeft()->getAsSymbol())
    VGPU_UNREACHABLE("flattened member without a symbol and member index");
  TAstSymbolNode *S = Inner->getLeft()->getAsSymbol();
  std::string InnerName = fieldName(
      memberType(S->getType(), constantValue(Inner->getRight())));
  return S->getName().str() + "." + InnerName + "." + Member;
}

// The name must already be in the symbol table as a variable. The new node carries that variable's
// unique id, so it refers to the declared variable and does not declare another.
TAstSymbolNode *Codegen::findFlattenedVariable(const std::string &Name) {
  TSlSymbolTable *Table = getSymbolTable();
  TSlSymbol *Found = Table ? Table->find(Name) : nullptr;
  if (!Found || !Found->isVariable())
    VGPU_UNREACHABLE("flattened interface member missing from the symbol table");
  auto *Var = static_cast<TSlVariable *>(Found);
  return new TAstSymbolNode(Var->getUniqueId(), Var->getPlainName(),
                            Var->getType());
}

// Visiting the variable stands in for visiting the access. N then takes the variable's type, so
// whoever reads N afterwards sees the type of what was really visited.
void Codegen::replaceWithFlattenedMember(TAstBinaryNode *N) {
  TAstSymbolNode *Variable = findFlattenedVariable(getFlattenedMemberName(N));
  visitSymbol(Variable, 0);
  N->setType(Variable->getType());
}

// True means the access has been dealt with and must not be visited again; false leaves it to the
// caller. Forms without an index (v.c, v.s.x) become a plain variable, and forms with one index
// (v[i].c, v.s[i].x, v[i].s.x) become that index applied to the flattened variable.
bool Codegen::flattenBlockMemberAccess(TAstBinaryNode *N) {
  if (!N || N->getOp() != EOpIndexDirectStruct || !N->getLeft())
    return false;
  TAstNode *Object = N->getLeft();
  if (isFlattenedInterfaceSymbol(Object)) {
    replaceWithFlattenedMember(N);
    return true;
  }
  TAstBinaryNode *Inner = Object->getAsBinary();
  if (!Inner)
    return false;
  if (Inner->getOp() == EOpIndexDirectStruct &&
      isFlattenedInterfaceSymbol(Inner->getLeft())) {
    replaceWithFlattenedMember(N);
    return true;
  }
  std::string Member =
      fieldName(memberType(Inner->getType(), constantValue(N->getRight())));
  std::string Name;
  // The node whose operator and index are reused below. It is the direct operand of N, except for
  // v[i].s.x, where the index lies one level further down.
  TAstBinaryNode *IndexNode = Inner;
  if (Inner->getOp() == EOpIndexDirectStruct) {
    // v[i].s.x: the same index into the flattened member array v.s.x.
    TAstBinaryNode *Idx =
        Inner->getLeft() ? Inner->getLeft()->getAsBinary() : nullptr;
    if (!Idx || !isIndexOp(Idx->getOp()) ||
        !isFlattenedInterfaceSymbol(Idx->getLeft()))
      return false;
    Name = Idx->getLeft()->getAsSymbol()->getName().str() + "." +
           fieldName(memberType(Idx->getType(),
                                constantValue(Inner->getRight()))) +
           "." + Member;
    IndexNode = Idx;
  } else if (!isIndexOp(Inner->getOp())) {
    return false;
  } else if (TAstNode *Indexed = Inner->getLeft();
             isFlattenedInterfaceSymbol(Indexed)) {
    // v[i].c: the same index into the flattened member array v.c (and
    // v.s[i].x into v.s.x).
    Name = Indexed->getAsSymbol()->getName().str() + "." + Member;
  } else if (TAstBinaryNode *Sel = Indexed ? Indexed->getAsBinary() : nullptr;
             Sel && Sel->getOp() == EOpIndexDirectStruct &&
             isFlattenedInterfaceSymbol(Sel->getLeft())) {
    // For v.s[i].x the selection under the index gives "v.s", and the member makes it "v.s.x".
    Name = getFlattenedMemberName(Sel) + "." + Member;
  } else {
    return false;
  }
  TAstSymbolNode *Variable = findFlattenedVariable(Name);
  // The index moves from the block to the member: v[i].c becomes (v.c)[i]. The operator is kept,
  // so a dynamic index stays dynamic, and the type is that of the original access.
  auto *Rebuilt = new TAstBinaryNode(IndexNode->getOp(), N->getType());
  Rebuilt->setLeft(Variable);
  TAstNode *Index = IndexNode->getRight();
  // A constant index is copied into a new node; a dynamic one is shared with the original tree.
  if (TAstConstantNode *C = Index ? Index->getAsConstant() : nullptr)
    Index = makeIntConstant(constantValue(C));
  Rebuilt->setRight(Index);
  Rebuilt->setPrecision(IndexNode->getPrecision());
  Rebuilt->setLine(N->getLine());
  // The new access goes through the normal dispatch, and N is neither visited nor given a new
  // type.
  dispatch(Rebuilt);
  return true;
}

// Walks the member's fields depth first. Only members without fields of their own are added to
// List; the record of a structure serves as the parent that hands its name, kind, flags and
// dimensions down.
void Codegen::declareStructMemberSymbols(Symbol *Parent,
                                         const TSlType &MemberTypeIn,
                                         uint32_t MemberNumber,
                                         std::vector<Symbol *> &List,
                                         int32_t &RunningLocation) {
  // The caller keeps its own running location; the members of a structure
  // member advance a copy.
  int32_t Location = RunningLocation;
  if (!Parent)
    VGPU_UNREACHABLE("member record without its parent");
  // A deep copy, because the array sizes are rewritten below and the declared type must not change
  // with them.
  TSlType *Member = TSlType::copyTypeDeep(MemberTypeIn);
  TArraySizes *ParentDims = Parent->type.arraySizes;
  // Fields of an arrayed parent become arrays themselves. Under a parent of size [3], a plain
  // float gets [3] and a float[2] gets [3][2], with the parent's dimension outermost.
  if (ParentDims && !ParentDims->empty()) {
    auto *Dims = newPoolObject<TArraySizes>();
    if (!Member->isArray()) {
      *Dims = *ParentDims;
    } else {
      Dims->push_back((*ParentDims)[0]);
      if (Member->getArraySizes() && !Member->getArraySizes()->empty())
        Dims->insert(Dims->end(), Member->getArraySizes()->begin(),
                     Member->getArraySizes()->end());
      else
        Dims->push_back(uint32_t(Member->getArraySize()));
    }
    Member->setArraySizes(Dims);
    Member->setArray(true, int((*Dims)[0]));
  } else if (Member->isArray()) {
    // A one-dimensional array may carry only its size. It gets a dimension list here, because the
    // record made from this type is the parent in the next call, which looks only at the list.
    if (!Member->getArraySizes() || Member->getArraySizes()->empty()) {
      auto *Dims = newPoolObject<TArraySizes>();
      Dims->push_back(uint32_t(Member->getArraySize()));
      Member->setArraySizes(Dims);
    }
    Member->setArray(true, int((*Member->getArraySizes())[0]));
  }

  SymbolType ST;
  // The symbol type is built from the adjusted member, so this has to follow the changes to its
  // dimensions.
  IRGenerator->makeSymbolType(ST, *Member);
  Symbol *Record = getSymbolManager().createSymbol(ST, Parent->getKind());
  std::string Field = fieldName(*Member);
  Record->name = Parent->name + "." + Field;

  // The pair word: low and high halves, 0xFFFF for none.
  uint32_t ParentLow = Parent->word5 & 0xFFFFu;
  uint32_t ParentHigh = Parent->word5 >> 16;
  uint32_t Low = PairNone, High = PairNone;
  // With bit 22 the low half holds the first-level member and the high half the second-level one.
  // Member 2 starts as 0xFFFF0002; its field 1 becomes 0x00010002 and gains bit 26. Anything
  // deeper finds bit 26 on its parent and inherits both halves.
  if (Parent->flags & Bit(22)) {
    Record->flags |= Bit(22);
    Record->flags |= Parent->flags & (Bit(25) | Bit(28));
    if (ParentLow == PairNone) {
      Low = MemberNumber;
    } else {
      Record->flags |= Bit(26);
      Low = ParentLow;
      High = (Parent->flags & Bit(26)) ? ParentHigh : MemberNumber;
    }
    Record->name2 = Parent->name2 + "." + Field;
  } else {
    // Without bit 22 the low half stays empty and the first-level member goes into the high half:
    // member 2 gives 0x0002FFFF, which all its descendants keep.
    Record->flags |= Bit(26);
    High = (Parent->flags & Bit(26)) ? ParentHigh : MemberNumber;
  }
  Record->word5 = (High & 0xFFFFu) << 16 | (Low & 0xFFFFu);
  // Bit 5 follows the parent in both directions, so it is also cleared when the parent lacks it.
  Record->flags = (Record->flags & ~Bit(5)) | (Parent->flags & Bit(5));

  // -1 means that no location was given; it is passed down unchanged and never advanced.
  if (Location != -1)
    Record->setLocation(Location, Record->getSignedComponent());

  TTypeList *Fields = Member->getStruct();
  if (!Fields) {
    List.push_back(Record);
    return;
  }
  for (uint32_t I = 0; I < Fields->size(); ++I) {
    const TSlType &FieldType = *(*Fields)[I].type;
    int32_t FieldLocation = Location;
    // The callee advances only its own copy, so the step to the next field has to be made here.
    declareStructMemberSymbols(Record, FieldType, I, List, FieldLocation);
    // The lower bound of 1 keeps the division away from zero. With a divisor of 1, a field of
    // three components moves the next field's location by 3.
    if (Location != -1)
      Location += int32_t(locationComponents(FieldType) /
                          uint32_t(std::max(Member->getSize(), 1)));
  }
}

TAstBinaryNode *Codegen::flattenOpaqueAccess(TAstBinaryNode *N,
                                             std::string &Path) {
  if (!N || !N->getLeft() || !N->getRight())
    VGPU_UNREACHABLE("opaque access without its operands");
  TAstNode *Left = N->getLeft();
  TAstBinaryNode *R;
  if (TAstSymbolNode *S = Left->getAsSymbol()) {
    // The structure symbol is visited for its side effects only. Any operand it pushes is dropped
    // again, so the operand stack is as deep as before.
    size_t Depth = getOperandDepth();
    visitSymbol(S, 0);
    if (getOperandDepth() > Depth)
      popOperand();
    TSlSymbol *Companion = S->getType().getSymbol2();
    if (!Companion || !Companion->isVariable())
      VGPU_UNREACHABLE("structure without its companion sampler array");
    auto *CompanionVar = static_cast<TSlVariable *>(Companion);
    auto *M = new TAstSymbolNode(CompanionVar->getUniqueId(),
                                 CompanionVar->getPlainName(),
                                 CompanionVar->getType());
    // The companion's type is copied and all its array information cleared, because the node built
    // here stands for one element and not for the array.
    TSlType Element(M->getType());
    Element.setArray(false);
    Element.setArraySize(0);
    Element.setArraySizes(nullptr);
    Element.setImplicitArraySize(0);
    Element.setQualifier(EvqTemporary);
    R = new TAstBinaryNode(EOpIndexDirect, Element);
    R->setLeft(M);
    // The index starts at 0 and is replaced at each level, including this one.
    R->setRight(makeIntConstant(0));
    R->setLine(N->getLine());
    Path = S->getName().str();
  } else {
    TAstBinaryNode *Inner = Left->getAsBinary();
    if (!Inner)
      VGPU_UNREACHABLE("opaque access on neither a symbol nor an access");
    R = flattenOpaqueAccess(Inner, Path);
  }
  int32_t K = constantValue(N->getRight());
  if (!R->getRight() || !R->getRight()->getAsConstant())
    VGPU_UNREACHABLE("companion index is not a constant");
  int32_t Slot = constantValue(R->getRight());

  uint32_t Offset;
  switch (N->getOp()) {
  case EOpIndexDirect:
    // The unit count is that of the indexed element, so it acts as the stride between elements.
    Offset = uint32_t(K) * IRGenerator->getSamplerUnitCount(N->getType());
    // Only structure elements add to the path. Indexing a sampler array leaves it at the member's
    // name, so s.t[2] is looked up below as "s.t".
    if (N->isStruct())
      Path += "[" + std::to_string(K) + "]";
    else if (!N->isSampler())
      VGPU_UNREACHABLE("indexed opaque element is neither structure nor sampler");
    break;
  case EOpIndexDirectStruct: {
    const TSlType &Struct = Left->getAsTyped()->getType();
    Offset = IRGenerator->getStructSlotCount(Struct, uint32_t(K));
    Path += "." + fieldName(memberType(Struct, K));
    break;
  }
  default:
    VGPU_UNREACHABLE("opaque access through an unexpected operator");
  }
  R->setRight(makeIntConstant(Slot + int32_t(Offset)));

  // The lookup runs at each level and matches only when the path built so far is the full name of
  // a record. The companion node then takes that member's basic type, since one array serves
  // members of different sampler types.
  for (Symbol *Record :
       getSymbolManager().getSymbolList(CategoryUniformSubElement))
    if (Record->name == Path) {
      TAstSymbolNode *M = R->getLeft()->getAsSymbol();
      TSlType &T = M->getType();
      T.setBasicType(Record->getBasicType());
      T.setMatrixRows(1);
      break;
    }
  return R;
}

// Accepts the variable itself or one index into an array variable; an access through a member or a
// second index is not tracked. The answer changes to false once the symbol is marked as written.
bool Codegen::isTrackedSymbolAccess(const TAstNode *CN) const {
  auto *N = const_cast<TAstNode *>(CN);
  TAstSymbolNode *S = N ? N->getAsSymbol() : nullptr;
  if (!S) {
    TAstBinaryNode *B = N ? N->getAsBinary() : nullptr;
    if (!B || !isIndexOp(B->getOp()) || !B->getLeft())
      return false;
    S = B->getLeft()->getAsSymbol();
    if (!S || !S->isArray())
      return false;
  }
  return S->isFragInOut() && !S->isWritten();
}

// Holds for the final element of at least two indexes, such as a[i][j]. A partial a[i] is still an
// array and is turned down, as is a member selection anywhere in the chain.
bool Codegen::isOpaqueArrayOfArraysElement(const TAstNode *CN) const {
  auto *N = const_cast<TAstNode *>(CN);
  TAstBinaryNode *B = N ? N->getAsBinary() : nullptr;
  if (!B || !isIndexOp(B->getOp()) || !B->isOpaque() || B->isArray())
    return false;
  TAstNode *Link = B->getLeft();
  // With the symbol directly below, there is just one index, so this is a plain array.
  if (!Link || Link->getAsSymbol())
    return false;
  // Goes down one index per turn and ends either at the symbol or at the first node that is not an
  // opaque index.
  while (true) {
    TAstBinaryNode *Index = Link ? Link->getAsBinary() : nullptr;
    if (!Index || !isIndexOp(Index->getOp()) || !Index->isOpaque())
      return false;
    Link = Index->getLeft();
    if (TAstSymbolNode *S = Link ? Link->getAsSymbol() : nullptr)
      return S->isOpaque();
  }
}

// The node's own qualifier is tried first, because an access need not carry the qualifier of its
// base. The walk follows left operands only and stops with false at any other operator, a swizzle
// for example.
bool Codegen::isInterfaceVariableAccess(const TAstNode *CN) const {
  auto *N = const_cast<TAstNode *>(CN);
  TAstTypedNode *T = N ? N->getAsTyped() : nullptr;
  if (!T)
    return false;
  if (isInterfaceQualifier(T->getQualifier()))
    return true;
  // Down the indexes and member selections to the base (v[i].s of an
  // arrayed block).
  for (TAstBinaryNode *B = N->getAsBinary();
       B && (isIndexOp(B->getOp()) || B->getOp() == EOpIndexDirectStruct);) {
    TAstTypedNode *Left = B->getLeft() ? B->getLeft()->getAsTyped() : nullptr;
    if (!Left)
      return false;
    if (isInterfaceQualifier(Left->getQualifier()))
      return true;
    // Becomes null at a symbol or another node that is not binary, which ends the loop.
    B = Left->getAsBinary();
  }
  return false;
}
