//===- CodegenAccess.cpp - Swizzles and element access on values ---------===//
//
// Swizzles, constant and dynamic indexes and member selections whose base
// is not in a uniform or buffer block. A swizzle or a constant index into a
// vector narrows the operand's selectors and emits nothing; an element of
// memory gets its own address; an element of values held in registers gets
// those values. Opaque members of structures are not addressable: they are
// resolved by name into the structure's companion sampler array.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/Compiler.h"

using namespace llvm;

namespace {

constexpr uint32_t ActiveBits = 0x4000u | 0x1000000u;
// word1: stage input (copied to elements), any-index element.
constexpr uint32_t Word1StageInput = 1u << 2;
// Marks an element picked by a run-time index, named "x[*]". visitStructMember hands the bit on,
// so x[i].m still counts as an any-index access.
constexpr uint32_t Word1AnyIndex = 1u << 7;

// Reads the first value of a constant node as a signed integer. A missing or non-constant node
// stops the generator, but the range is not checked here: a negative value comes back as it is.
int32_t constantIndexOf(TAstNode *N) {
  TAstConstantNode *C = N ? N->getAsConstant() : nullptr;
  if (!C || !C->getUnionArrayPointer())
    VGPU_UNREACHABLE("index is not a constant");
  return C->getUnionArrayPointer()[0].getIConst();
}

// True for a scalar, vector or matrix taken whole; float[4] gives false although its elements are
// numeric.
bool isPlainNumeric(const TSlType &T) {
  return T.isNumeric() && !T.isArray() && !T.isStruct();
}

} // namespace

Symbol *Codegen::makeElementSymbol(Symbol *Base, const TSlType &Type,
                                   const std::string &Name) {
  SymbolType ST;
  IRGenerator->makeSymbolType(ST, Type);
  return makeElementSymbol(Base, ST, Type, Name);
}

// Makes a new symbol for a part of Base. Binding, location, flags and parent links are copied, so
// the part still belongs to the same declaration, while precision, layout and word3 come from the
// accessed type. With a null Base the symbol gets kind 25 and nothing is copied.
Symbol *Codegen::makeElementSymbol(Symbol *Base, const SymbolType &ST,
                                   const TSlType &Type,
                                   const std::string &Name) {
  Symbol *S = getSymbolManager().createSymbol(ST, Base ? Base->getKind() : 25);
  S->name = Name;
  if (Base) {
    S->flags = Base->flags;
    S->word1 = Base->word1;
    S->storageClass = Base->storageClass;
    S->explicitBinding = Base->explicitBinding;
    S->locationWord = Base->locationWord;
    S->kindAndLocation = Base->kindAndLocation;
    S->componentWord = Base->componentWord;
    S->packedInfo = Base->packedInfo;
    S->declaringSymbol = Base->declaringSymbol;
    S->parentBlock = Base->parentBlock;
    S->word4 = Base->word4;
  }
  // The layout of the accessed type: precision, majorness, packing and the
  // memory qualifiers.
  S->type.basicWord = (S->type.basicWord & 0x0FFFFFFFu) |
                      (Type.getPrecision() & 0xF) << 28;
  // The top byte of basicWord is rewritten in two nibbles: precision in bits 28 to 31, matrix
  // layout in bits 24 to 27. Precision 2 with layout 1 gives 0x21 there and leaves the lower 24
  // bits as they were.
  S->type.basicWord = (S->type.basicWord & ~(0xFu << 24)) |
                      (Type.getMatrixLayout() & 0xF) << 24;
  S->type.layoutWord = (S->type.layoutWord & ~0xF0u) |
                       (Type.getBlockPacking() & 0xF) << 4;
  // Assigned, not merged: word3 of Base is not inherited, so the write-only bit depends on the
  // accessed type alone.
  S->word3 = Type.hasQualifierFlag4() ? Symbol::Word3WriteOnly : 0;
  return S;
}

void Codegen::markReflectionEntry(const std::string &Name) {
  for (Symbol *S : getSymbolManager().getSymbolList(CategoryUniformSubElement))
    if (S->name == Name) {
      S->flags |= ActiveBits;
      return;
    }
  // An unlisted member has no record to mark; the access does not need it.
}

// Composes this swizzle with the lanes the operand already has. For v.zw.y the base holds {2, 3,
// empty, empty}; selector 1 picks base lane 1, so the result is {3, empty, empty, empty}.
void Codegen::visitSwizzle(TAstBinaryNode *N) {
  dispatch(N->getLeft());
  IROperand *Base = popOperand();
  if (!Base) {
    // A missing operand is an internal error only while Success holds. Once it is false, the visit
    // ends quietly; the index and member visits follow the same rule.
    if (Success)
      VGPU_UNREACHABLE("swizzle without its base");
    return;
  }
  // The narrowing is done on a copy, so whoever else holds Base keeps its lanes.
  IROperand *Copy = IRGenerator->createOperandCopy(*Base);
  Copy->valueRecord = Base->valueRecord;
  uint32_t Lanes[4] = {EmptyLane, EmptyLane, EmptyLane, EmptyLane};
  TAstAggregateNode *Selectors =
      N->getRight() ? N->getRight()->getAsAggregate() : nullptr;
  if (!Selectors)
    VGPU_UNREACHABLE("swizzle without its selectors");
  bool ReadsW = false;
  unsigned I = 0;
  for (TAstNode *C : Selectors->getSequence()) {
    // An operand has four lanes, so further selectors are ignored. Lanes not reached, and
    // selectors outside 0 to 3, stay EmptyLane.
    if (I == 4)
      break;
    int32_t V = constantIndexOf(C);
    if (V >= 0 && V <= 3)
      Lanes[I] = Base->swizzle[V];
    ReadsW |= V == 3;
    ++I;
  }
  std::copy(Lanes, Lanes + 4, Copy->swizzle);
  Copy->flags &= ~uint32_t(OperandBypassRecords);
  if (ReadsW && N->getLeft()->getAsTyped() &&
      N->getLeft()->getAsTyped()->getQualifier() == EvqFragCoord)
    IRGenerator->fragCoordKeepAlive = true;
  pushOperand(Copy);
}

// An opaque array or member inside a structure: the sampler of that name.
bool Codegen::resolveOpaqueByName(TAstBinaryNode *N) {
  std::string Path;
  // Parameters whose name is itself a whole path, such as "s.tex", come first. On a match the
  // access turns into a visit of that parameter, and N takes over its type for those who read N
  // later.
  if (!DottedSamplerParameters.empty() && getAccessPathName(N, Path)) {
    for (TAstSymbolNode *P : DottedSamplerParameters)
      if (P->getName() == Path) {
        visitSymbol(P, 0);
        N->setType(P->getType());
        return true;
      }
  }
  Path.clear();
  TAstBinaryNode *Replacement = flattenOpaqueAccess(N, Path);
  markReflectionEntry(Path);
  // The replacement has to index a symbol directly: a sampler index whose left side is no symbol
  // would be sent back here by visitDirectIndex.
  dispatch(Replacement);
  return true;
}

void Codegen::visitDirectIndex(TAstBinaryNode *N) {
  if (isOpaqueArrayOfArraysElement(N)) {
    dispatch(flattenArrayIndex(N));
    return;
  }
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  if (!Left)
    VGPU_UNREACHABLE("index without its base");
  // s.tex[2] is resolved by name; a plain tex[2], whose left side is a symbol, carries on below as
  // an ordinary array element.
  if (N->isSampler() && !Left->getAsSymbol()) {
    resolveOpaqueByName(N);
    return;
  }
  dispatch(Left);
  int32_t Index = constantIndexOf(N->getRight());
  IROperand *Base = popOperand();
  if (!Base) {
    if (Success)
      VGPU_UNREACHABLE("index without its base operand");
    return;
  }
  if (Base->symbol)
    Base->symbol->markElementUsed(uint32_t(Index));

  // The pointer test has to come before the OperandHeldByValue test further down.
  // finishMatrixConstructor returns a matrix that has that flag and yet lives in memory, and its
  // columns must be addressed, not read as components.
  IRValueInfo *BI = Base->info.get();
  // An element of an array in memory.
  if (BI && BI->value && BI->value->getType()->isPointerTy() &&
      BI->storageType && BI->storageType->isArrayTy()) {
    IROperand *Element =
        getUniformArrayElement(Base, uint32_t(Index), Left, N);
    if (!Element) {
      if (Success)
        VGPU_UNREACHABLE("array element without its operand");
      return;
    }
    if (Symbol *ES = Element->symbol) {
      Symbol *BS = Base->symbol;
      if (ES->type.typeCode >= StcSampler1D &&
          ES->type.typeCode <= StcSamplerLast && BS) {
        // The upper half of kindAndLocation holds four bits above a twelve-bit location. The
        // element keeps its own lower half, takes the four bits from the base and gets the base
        // location plus the index: 0x2005 with location 5 and index 3 gives 0x2008.
        uint32_t Loc = (BS->getLocation() + uint32_t(Index)) & 0xFFFFF;
        ES->kindAndLocation = (ES->kindAndLocation & 0xFFFFu) |
                              (((BS->kindAndLocation >> 16) & 0xF000u) |
                               (Loc & 0x0FFFu))
                                  << 16;
        ES->componentWord = BS->componentWord;
        if (Left->isSampler() && N->isSampler() &&
            Left->getBasicType() != N->getBasicType()) {
          // When base and element disagree on the basic type of the sampler, the base's type wins,
          // together with the base's array sizes.
          SymbolType Remade;
          IRGenerator->makeSymbolType(Remade, Left->getType());
          if (BS->type.arraySizes)
            Remade.setArraySizes(BS->type.arraySizes);
          ES->type = Remade;
        }
        // -1 stands for no explicit binding; the element then keeps the value it already has.
        if (BS->explicitBinding != -1)
          ES->explicitBinding = BS->explicitBinding;
      } else if (BS && BS->getBasicType() == EbtAtomicUint) {
        ES->explicitBinding = BS->explicitBinding;
        // Atomic counters lie four bytes apart. The low 16 bits move and a carry is cut off, so
        // the high half cannot change: 0x00010008 with index 3 becomes 0x00010014.
        ES->blockOffset = int32_t((uint32_t(BS->blockOffset) & 0xFFFF0000u) |
                                  ((uint32_t(BS->blockOffset) + 4u * uint32_t(Index)) &
                                   0xFFFFu));
        ES->setBasicType(BS->getBasicType());
      } else if (BS && (BS->word1 & Word1StageInput)) {
        ES->word1 |= Word1StageInput;
      }
    }
    pushOperand(Element);
    return;
  }

  if (!BI)
    VGPU_UNREACHABLE("index into an operand without values");

  // An element of values held in registers (a matrix or array by value).
  if (Base->flags & OperandHeldByValue) {
    auto Info = IRGenerator->makeInfo();
    // Components lie in one flat list, element after element. For a matrix with three rows, index
    // 2 reads components 6, 7 and 8. A vectorSize of 0 means one component per element.
    unsigned PerElement = BI->vectorSize ? BI->vectorSize : 1;
    // When the whole aggregate is at hand as one array value, a single extract fetches the
    // element. It then counts as one component, although the default swizzle below still spans
    // PerElement lanes.
    if (BI->cachedVector && BI->cachedVector->getType()->isArrayTy()) {
      Info->setComponent(0, IRGenerator->createExtractValue(
                                BI->cachedVector, {unsigned(Index)}));
      Info->componentCount = 1;
    } else {
      for (unsigned C = 0; C < PerElement; ++C)
        Info->setComponent(C, BI->getComponent(unsigned(Index) * PerElement + C));
      Info->componentCount = int32_t(PerElement);
    }
    IROperand *Op = IRGenerator->createOperandWithMode(
        std::move(Info), PrecisionMode(Base->getPrecisionMode()), false, false);
    Op->flags |= Base->flags & (OperandSigned | OperandUnsigned |
                                OperandRelaxed | OperandWordStorage);
    getDefaultSwizzle(PerElement, Op->swizzle);
    pushOperand(Op);
    return;
  }

  // A component of a vector: a narrower swizzle, no instruction.
  if (Index < 0 || Index >= 4)
    VGPU_UNREACHABLE("vector index of four or more");
  IROperand *Copy = IRGenerator->createOperandCopy(*Base);
  Copy->valueRecord = Base->valueRecord;
  // The index goes through the base's lanes: for v.wzyx[1] the base holds {3, 2, 1, 0}, so lane 2
  // of v is selected.
  uint32_t Selected = Base->swizzle[Index];
  Copy->swizzle[0] = Selected;
  Copy->swizzle[1] = Copy->swizzle[2] = Copy->swizzle[3] = EmptyLane;
  Copy->flags &= ~uint32_t(OperandBypassRecords);
  pushOperand(Copy);
}

void Codegen::visitIndirectIndex(TAstBinaryNode *N) {
  if (isOpaqueArrayOfArraysElement(N)) {
    dispatch(flattenArrayIndex(N));
    return;
  }
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  auto *Right = N->getRight() ? N->getRight()->getAsTyped() : nullptr;
  if (!Left || !Right)
    VGPU_UNREACHABLE("index without its operands");

  if (N->isSampler() && !Left->getAsSymbol()) {
    dispatch(opaqueMemberIndex(N, Left, Right));
    return;
  }

  // The left side goes first, so its operand lies under the index and the pops run in the opposite
  // order.
  dispatch(Left);
  dispatch(Right);
  IROperand *IndexOp = popOperand();
  IROperand *Base = popOperand();
  if (!Success)
    return;
  if (!Base || !IndexOp)
    VGPU_UNREACHABLE("dynamic index without its operands");
  IROperand *Element = IRGenerator->emitDynamicIndex(Base, IndexOp);
  // Naming comes after the element is emitted because it replaces Element->symbol. It also runs
  // when no element came back, since it records uses as well.
  if (Base->symbol)
    nameDynamicElement(N, Left, Base->symbol, IndexOp, Element);
  if (Element)
    pushOperand(Element);
}

// Kept out of visitIndirectIndex, which recurses once a level of nested
// indexes: the frame that recurses holds no strings.
//
// s.tex[i]: the companion array at the first slot of s.tex plus i.
LLVM_ATTRIBUTE_NOINLINE TAstNode *
Codegen::opaqueMemberIndex(TAstBinaryNode *N, TAstTypedNode *Left,
                           TAstTypedNode *Right) {
  auto *LeftAccess = Left->getAsBinary();
  if (!LeftAccess)
    VGPU_UNREACHABLE("opaque access without its structure");
  std::string Path;
  TAstBinaryNode *Start = flattenOpaqueAccess(LeftAccess, Path);
  // Start indexes the companion array at the slot where s.tex begins. With first slot 4 and i
  // equal to 2, the sum reads slot 6.
  auto *Sum = new TAstBinaryNode(EOpAdd, Right->getType());
  Sum->setLeft(Right);
  Sum->setRight(Start->getRight());
  // The sum was given the type of the index, whose qualifier may say uniform or constant; the
  // computed value is neither.
  Sum->getType().setQualifier(EvqTemporary);
  auto *Replacement = new TAstBinaryNode(EOpIndexIndirect, N->getType());
  Replacement->setLeft(Start->getLeft());
  Replacement->setRight(Sum);
  markSubElementsUsed(Path + "[*]", true, false);
  return Replacement;
}

LLVM_ATTRIBUTE_NOINLINE void
Codegen::nameDynamicElement(TAstBinaryNode *N, TAstTypedNode *Left,
                            Symbol *BS, IROperand *IndexOp,
                            IROperand *Element) {
  uint32_t Q = Left->getQualifier();
  if (Q == EvqFragData || Q == EvqSecondaryFragDataEXT) {
    if (fragmentOptionByte(2))
      IRGenerator->recordRenderTarget0WriteTest(IndexOp);
  }
  // The index is not known here, so the whole range of the array counts as used.
  if (Left->isArray())
    BS->markElementsUsed(0, BS->type.arraySize);
  std::string Name = BS->name + "[*]";
  Symbol *ES;
  // For an interface block the symbol type is copied from the base instead of being built from the
  // node; precision and layout still come from the node.
  if (Q == EvqInterfaceBlockIn || Q == EvqInterfaceBlockOut)
    ES = makeElementSymbol(BS, BS->type, N->getType(), Name);
  else
    ES = makeElementSymbol(BS, N->getType(), Name);
  ES->word1 |= Word1AnyIndex;
  if (MemberAccessDepth == 1 && N->isStruct())
    markSubElementsUsed(Name + (N->isArray() ? "[" : "."), true, true);
  if (Element)
    Element->symbol = ES;
}

void Codegen::visitStructMember(TAstBinaryNode *N) {
  if (flattenBlockMemberAccess(N))
    return;
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  if (!Left)
    VGPU_UNREACHABLE("member selection without its base");
  if (N->isSampler() && !Left->getAsSymbol()) {
    resolveOpaqueByName(N);
    return;
  }
  dispatch(Left);
  int32_t Member = constantIndexOf(N->getRight());
  IROperand *Base = popOperand();
  if (!Base) {
    if (Success)
      VGPU_UNREACHABLE("member selection without its base operand");
    return;
  }
  const TSlType &BaseType = Left->getType();
  TTypeList *Fields = BaseType.getStruct();
  // One member number serves both the field list and the LLVM structure, so the two must hold the
  // same members in the same order. The pointer path checks the bound again on the LLVM type.
  if (!Fields || Member < 0 || size_t(Member) >= Fields->size())
    VGPU_UNREACHABLE("member selection outside the structure");
  const TSlType &MemberType = *(*Fields)[size_t(Member)].type;
  SymbolType ST;
  IRGenerator->makeSymbolType(ST, N->getType());

  llvm::StringRef Field = MemberType.getFieldName()
                              ? llvm::StringRef(MemberType.getFieldName()->data(),
                                                MemberType.getFieldName()->size())
                              : llvm::StringRef();
  Symbol *BS = Base->symbol;
  // A base without a symbol, such as the result of a structure constructor, gives the bare field
  // name. The member then gets no symbol either, and no use is marked.
  std::string Name = BS ? BS->name + "." + Field.str() : Field.str();
  Symbol *MS = nullptr;
  if (BS) {
    uint32_t Q = BaseType.getQualifier();
    if (Q == EvqInterfaceBlockIn || Q == EvqInterfaceBlockOut)
      ST.qualifier = BS->type.qualifier;
    // Below an any-index element the name already holds "[*]", which the
    // marking takes as a pattern.
    if (!BaseType.isSamplerLike() && !N->isOpaque() && !N->isStruct() &&
        !isPlainNumeric(BaseType) && isPlainNumeric(N->getType()) &&
        MemberAccessDepth == 1)
      markSubElementsUsed(Name, true, false);
    if (MemberAccessDepth == 1 && N->isStruct())
      markSubElementsUsed(Name + (N->isArray() ? "[" : "."), true, true);
    MS = makeElementSymbol(BS, ST, N->getType(), Name);
    MS->word1 = (MS->word1 & ~Word1AnyIndex) | (BS->word1 & Word1AnyIndex);
  }

  IRValueInfo *BI = Base->info.get();
  Value *Address = BI ? (BI->value ? BI->value : BI->getComponent(0)) : nullptr;
  if (!Address)
    VGPU_UNREACHABLE("member selection without a base address or value");
  auto Info = IRGenerator->makeInfo();
  Type *MemberTy = nullptr;
  if (Address->getType()->isPointerTy()) {
    // The structure is taken from storageType, not from the pointer, so an operand in memory must
    // have it set.
    auto *StructTy = dyn_cast_or_null<StructType>(BI->storageType);
    if (!StructTy || unsigned(Member) >= StructTy->getNumElements())
      VGPU_UNREACHABLE("member selection on a pointer without its structure");
    Value *P = IRGenerator->createElementPointerAt(StructTy, Address,
                                                   unsigned(Member));
    bool Precise = BS && BS->isPrecise();
    bool Invariant = BS && BS->isInvariant();
    IRGenerator->setPreciseInvariant(P, Precise, Invariant);
    MemberTy = StructTy->getElementType(unsigned(Member));
    Info->value = P;
    Info->storageType = MemberTy;
  } else {
    // A structure held as a value has no address to step from. The member is extracted and kept as
    // component 0, with no storageType recorded.
    Value *V = IRGenerator->createExtractValue(Address, {unsigned(Member)});
    MemberTy = V->getType();
    Info->setComponent(0, V);
  }
  Info->componentCount = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(MemberTy))
    Info->componentCount = int32_t(VT->getNumElements());
  bool Matrix = N->isMatrix() && !N->isArray();
  if (Matrix) {
    // A mat2x3 member gets vectorSize 3 for its rows and arraySize 2 for its columns, the same
    // shape finishMatrixConstructor records.
    Info->vectorSize = uint32_t(N->getMatrixRows());
    Info->arraySize = uint32_t(N->getSize());
  }
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(N->getType(), Flags);
  // Default-uniform members are read at full precision.
  if (N->getStorageClass() == EscDefaultUniform)
    Flags &= ~uint32_t(CreatorSixteenBit);
  IROperand *Op = IRGenerator->createOperand(std::move(Info), Flags, MS);
  if (N->isVector() && !N->isArray())
    getDefaultSwizzle(unsigned(N->getSize()), Op->swizzle);
  if (Matrix)
    Op->flags |= OperandHeldByValue;
  Op->flags |= Base->flags & OperandWordStorage;
  // A member declared highp keeps its width (see visitSymbol).
  if (N->getType().getSecondPrecision() != EbpHigh)
    Op->flags |= Base->flags & OperandRelaxed;
  pushOperand(Op);
}
