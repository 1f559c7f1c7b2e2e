//===- CodegenSymbolRecords.cpp - Uniform and block symbol records -------===//
//
// The records of declared variables, of the leaf members of uniform and
// buffer blocks, of constant-index array elements, and access path names.
//
// A member record keeps its member number in indexWords[0]; a buffer block
// with an unsized array member keeps that member's byte offset and element
// size in indexWords[1] and indexWords[2] of its record.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "llvm/IR/DerivedTypes.h"

#include <string>

// Turns declared shader variables into symbol records and operands, and names and builds the
// pieces reached by indexing them. The declaration pass visits the listed variables not yet
// handled and, for uniform aggregates and blocks, walks the type tree recursively so that leaf
// members end up as records in the symbol manager's per-category lists. That walk carries a byte
// offset, a name prefix and two running counters down through the recursion, and the block's own
// record must exist and be linked before it starts. Indexing works later on operands: a constant
// index yields an element record derived from the base, while a dynamic index into a uniform block
// array yields a fresh block record whose address is selected at run time. These paths share the
// symbol manager, the IR generator and the operand stack, on which pushes and pops must balance.
#define VGLC_CODEGEN_PATH "gl_parser/CodeGen/CodegenSymbolRecords"

namespace {
constexpr uint32_t FlagActive = (1u << 12) | (1u << 13) | (1u << 24);
// The same bit is part of FlagActive, so a record with this bit set is not necessarily an array
// element; the other two bits tell the cases apart.
constexpr uint32_t FlagArrayElement = 1u << 13;
constexpr uint32_t Word1SameName = 1u << 10;

// Callers rely on control not coming back: many of them go straight on to use the pointer or type
// they have just tested. The unreachable marker makes any return from LLVMAssert undefined
// behaviour.
[[noreturn]] void fatal(const char *Message, int Line) {
  ::LLVMAssert(Message, VGLC_CODEGEN_PATH, Line);
  __builtin_unreachable();
}

bool isOpaque(const TSlType &T) {
  return T.isSamplerLike() || T.isImage() || T.isAtomicCounter();
}

// A leaf of a block's member tree: a numeric or sampler type, not an
// array.
// A member of a basic type, or an array of one: a single record whatever the
// array's size.
bool isLeaf(const TSlType &T) {
  return !T.getStruct() && (T.isNumeric() || T.isSamplerLike());
}

// Elements of all dimensions of an array type (1 for a non-array).
uint32_t elementCount(const TSlType &T) {
  // With a list of dimensions the result is their product, so float[2][3] gives 6. Without a list
  // the single array size is used.
  if (!T.isArray())
    return 1;
  if (const TArraySizes *Dims = T.getArraySizes()) {
    uint32_t N = 1;
    for (uint32_t D : *Dims)
      N *= D;
    return N;
  }
  return uint32_t(T.getArraySize());
}

std::string indexed(const std::string &Name, uint64_t Index) {
  return Name + "[" + std::to_string(Index) + "]";
}

// A block is recorded under its type name, and the variable's own name steps in when the type has
// none.
std::string typeName(const TSlType &T, llvm::StringRef Fallback) {
  if (TString *N = T.getTypeName())
    return std::string(N->data(), N->size());
  return Fallback.str();
}

bool isStorageBlockRecord(const Symbol *S) {
  return S->type.typeCode == StcBufferBlock || S->type.qualifier == 14;
}

// The record of an array of blocks' element, whose parent block is the
// array's own record.
bool isBlockArrayElement(const Symbol *S) {
  // A null parent and a record that is its own parent both mean "not an element". The second form
  // is the one indexUniformBlockArray creates.
  return S->parentBlock && S->parentBlock != S;
}
} // namespace

void Codegen::declareListedVariables() {
  // Records must be created in the symbol manager that this object owns, so the generator is
  // attached again if it currently points at a different one.
  if (IRGenerator && IRGenerator->symbolManager != Symbols.get())
    setIRGenerator(IRGenerator);
  // Each listed variable is declared once, however often this runs.
  while (ListedDeclared < InterfaceVariables.size()) {
    // The cursor moves on before any work is done, so null, opaque and refused entries are also
    // consumed and are not looked at again on a later run.
    TSlVariable *Var = InterfaceVariables[ListedDeclared++];
    if (!Var)
      continue;
    TSlType Type = Var->getType();
    if (isOpaque(Type))
      continue;
    uint32_t Q = Type.getQualifier();
    uint32_t Id = Var->getUniqueId();
    llvm::StringRef Name = Var->getPlainName();
    auto Visit = [&](uint32_t NodeId, const std::string &NodeName,
                     const TSlType &NodeType) {
      // A temporary symbol node sends the variable through the ordinary symbol visit. The operand
      // this leaves on the stack is popped at once, so the stack is as deep afterwards as before.
      visitSymbol(TAstSymbolNode::create(NodeId, NodeName, NodeType, 0, 0, 0),
                  0);
      return popOperand();
    };

    if (Q == EvqVaryingIn || Q == EvqVaryingOut || Q == EvqInput ||
        Q == EvqOutput) {
      Visit(Id, Name.str(), Type);
      continue;
    }
    if (Q == EvqUniform) {
      TSlType::setHighPrecisionDeep(Type, 3);
      IROperand *Op = Visit(Id, Name.str(), Type);
      // A numeric uniform, arrays of one included, is complete with the record just made.
      // Structures and arrays of them go on to have their members enumerated.
      if (Type.isNumeric() && !Type.getStruct())
        continue;
      if (!Type.getStruct() && !Type.isArray())
        fatal("a listed uniform without its aggregate description", __LINE__);
      if (!Op || !Op->symbol)
        continue;
      uint32_t Members = 0, Opaque = 0;
      // Flattening may only add records, so a lower count afterwards means the table was damaged
      // on the way.
      size_t Before = Symbols->getSymbolCount();
      flattenBlockMembers(Type, Name.str(), Name.str(), 0, Op->symbol, Members,
                          Opaque);
      if (Symbols->getSymbolCount() < Before)
        fatal("the member records of a listed uniform went missing", __LINE__);
      continue;
    }
    if (Q != EvqUniformBlock && Q != EvqShaderStorageObject)
      fatal("a listed variable of no declarable kind", __LINE__);

    std::string Block = typeName(Type, Name);
    // A uniform block the device cannot hold was refused when it was
    // declared; its members are not enumerated (there may be billions).
    if (Type.isArray()) {
      // The array as a whole gets a record named with empty brackets under the variable's own id,
      // and the elements take the ids that follow. An array Lights of 3 with id 40 gives
      // "Lights[]" as 40, then "Lights[0]", "Lights[1]" and "Lights[2]" as 41, 42 and 43.
      IROperand *ArrayOp = Visit(Id, Block + "[]", Type);
      Symbol *ArraySym = ArrayOp ? ArrayOp->symbol : nullptr;
      if (ArraySym)
        ArraySym->flags |= FlagActive;
      // This test comes after the array's record is made, so the array itself stays known even
      // when its elements are not enumerated.
      if (Q == EvqUniformBlock && exceedsUniformBlockLimit(Type, nullptr))
        continue;
      TSlType Element;
      TSlType::copyElementType(Element, Type);
      uint32_t Count = uint32_t(Type.getArraySize());
      for (uint32_t I = 0; I < Count; ++I) {
        std::string ElementName = indexed(Block, I);
        IROperand *Op = Visit(Id + I + 1, ElementName, Element);
        if (!Op || !Op->symbol)
          continue;
        // The link has to be in place before flattening, because makeBlockMemberSymbol reads it to
        // decide whether members belong to the array's record or to this one.
        Op->symbol->parentBlock = ArraySym;
        // Both counters start again for each element, so a given member has the same member number
        // in every element of the array.
        uint32_t Members = 0, Opaque = 0;
        flattenBlockMembers(Element, ElementName, Name.str(), 0, Op->symbol,
                            Members, Opaque);
      }
      continue;
    }
    IROperand *Op = Visit(Id, Block, Type);
    if (!Op || !Op->symbol ||
        (Q == EvqUniformBlock && exceedsUniformBlockLimit(Type, Op->symbol)))
      continue;
    // A block without an instance name (its variable takes the block's
    // name): its members are named as the shader names them, unprefixed.
    bool Unnamed = Block == Name;
    // The mark must be set before flattening, since members copy it from the block's record as
    // they are created. With a block Material and a member color, the member is named "color" here
    // and "Material.color" otherwise.
    if (Unnamed)
      Op->symbol->word1 |= Word1SameName;
    uint32_t Members = 0, Opaque = 0;
    flattenBlockMembers(Type, Unnamed ? std::string() : Block, Name.str(), 0,
                        Op->symbol, Members, Opaque);
  }
}

// Walks one type depth first, adding offsets and extending the name on the way down. For an array
// of structures at offset 16 with a stride of 32, a field at offset 8 in element 2 lands at 16 + 2
// * 32 + 8 = 88, with a name such as "B.items[2].f". The leaf's record is returned when the type
// is itself a leaf; arrays and structures that had to be taken apart return null, their records
// being reachable through the lists. The two counters are references, so numbering runs on across
// the whole tree.
Symbol *Codegen::flattenBlockMembers(const TSlType &Type,
                                     const std::string &Name,
                                     const std::string &InstanceName,
                                     uint32_t ByteOffset, Symbol *Block,
                                     uint32_t &MemberCounter,
                                     uint32_t &OpaqueSlots) {
  if (!Block)
    fatal("block members without their block", __LINE__);
  bool Storage = isStorageBlockRecord(Block);
  uint32_t Category =
      Storage ? CategoryBufferSubElement : CategoryUniformSubElement;

  // This test must come before the array test: an array of a basic type is meant to stay one
  // record and not be split into elements.
  if (isLeaf(Type)) {
    Symbol *Leaf = makeBlockMemberSymbol(Type, Name, InstanceName, ByteOffset,
                                         Block, MemberCounter, OpaqueSlots);
    // Samplers keep only the upper half of this word; the lower 16 bits are cleared after the
    // record was created with its running slot.
    if (Leaf->type.typeCode >= StcSampler1D &&
        Leaf->type.typeCode <= StcSamplerLast)
      Leaf->kindAndLocation &= 0xFFFF0000u;
    if (Storage)
      Leaf->flags |= 1u << 23;
    Symbols->getSymbolList(Category).push_back(Leaf);
    return Leaf;
  }

  LLVMIRGen &G = *IRGenerator;
  if (Type.isArray()) {
    TSlType Element;
    TSlType::copyElementType(Element, Type);
    uint32_t Stride = G.getTypeElementSize(Type);
    bool Unsized = Type.isUnsizedArray();
    // An unsized array is described by its element 0 alone, since its length is not known here.
    uint32_t Count = Unsized ? 1 : uint32_t(Type.getArraySize());
    for (uint32_t I = 0; I < Count; ++I) {
      Symbol *Leaf = flattenBlockMembers(Element, indexed(Name, I),
                                         InstanceName, ByteOffset + I * Stride,
                                         Block, MemberCounter, OpaqueSlots);
      // An element that is a structure returned null above, so the records beneath it do not
      // receive these flags.
      if (Leaf && Unsized) {
        if (!Storage)
          fatal("an unsized array in a uniform block", __LINE__);
        Leaf->flags |= (1u << 14) | (1u << 21) | (1u << 24);
      }
    }
    return nullptr;
  }

  const TTypeList *Fields = Type.getStruct();
  if (!Fields)
    fatal("a block member of no layout", __LINE__);
  // This looks at the type being walked, not at the enclosing block, so it holds for direct
  // members of a buffer block and not for fields of structures nested inside it.
  bool StorageType = Type.getBasicType() == EbtBufferBlock;
  for (uint32_t I = 0; I < Fields->size(); ++I) {
    const TSlType &Field = *(*Fields)[I].type;
    uint32_t FieldOffset = G.getMemberOffset(Type, I);
    std::string FieldName = Field.getFieldName()
                                ? std::string(Field.getFieldName()->data(),
                                              Field.getFieldName()->size())
                                : std::string();
    std::string Member = Name.empty() ? FieldName : Name + "." + FieldName;
    // A structure that is a direct member gets a record of its own in addition to those of its
    // leaves, and it enters the list ahead of them. It takes no member number, as the counter is
    // left alone.
    if (StorageType && Field.getStruct()) {
      SymbolType ST;
      G.makeSymbolType(ST, Field);
      Symbol *Record = Symbols->createSymbol(ST, Block->getKind());
      Record->name = Member;
      Record->name2 = InstanceName;
      Record->blockOffset = int32_t(ByteOffset + FieldOffset);
      Record->flags |= (1u << 14) | (1u << 23) | (1u << 24);
      Record->parentBlock = Record->declaringSymbol = Block;
      Symbols->getSymbolList(CategoryBufferSubElement).push_back(Record);
    }
    // The block's record keeps the start and element size of its unsized array. With a uint at
    // offset 0 followed by a vec4 array at offset 16 with 16-byte elements, both words become 16.
    if (Storage && Field.isUnsizedArray()) {
      Block->indexWords[1] = int32_t(ByteOffset + FieldOffset);
      Block->indexWords[2] = int32_t(G.getTypeElementSize(Field));
      Block->flags |= 1u << 21;
    }
    flattenBlockMembers(Field, Member, InstanceName, ByteOffset + FieldOffset,
                        Block, MemberCounter, OpaqueSlots);
  }
  return nullptr;
}

// Creates the record of one leaf and advances the counters, but leaves it to the caller to put the
// record in a list.
Symbol *Codegen::makeBlockMemberSymbol(const TSlType &Type,
                                       const std::string &Name,
                                       const std::string &InstanceName,
                                       uint32_t ByteOffset, Symbol *Block,
                                       uint32_t &MemberCounter,
                                       uint32_t &OpaqueSlots) {
  if (!Block)
    fatal("a block member without its block", __LINE__);
  SymbolType ST;
  IRGenerator->makeSymbolType(ST, Type);
  uint32_t Slot = Block->getKind();
  // Samplers take consecutive slots from the running counter, moving it by as many slots as their
  // type needs. Other members share the slot of their block.
  if (Type.isSamplerLike()) {
    Slot = OpaqueSlots;
    OpaqueSlots += ST.getSlotCount();
  }
  Symbol *Sym = Symbols->createSymbol(ST, Slot);
  Sym->name = Name;
  Sym->name2 = InstanceName;
  copyLayoutValues(Sym, Type);
  Sym->blockOffset = int32_t(ByteOffset);
  Sym->indexWords[0] = int32_t(MemberCounter);
  if (Type.isUnsizedArray()) {
    if (!isStorageBlockRecord(Block))
      fatal("an unsized array member of a uniform block", __LINE__);
    Sym->flags |= (1u << 14) | (1u << 21) | (1u << 24);
  }
  // Members of an element of a block array point to two records: the parent is the array as a
  // whole, and the declaring symbol is the particular element. In a single block both links lead
  // to the block itself.
  if (isBlockArrayElement(Block)) {
    Symbol *Array = Block->parentBlock;
    if (!Array->isBlock() || !Block->isBlock())
      fatal("a block array element of inconsistent records", __LINE__);
    Sym->parentBlock = Array;
    Sym->declaringSymbol = Block;
  } else {
    Sym->parentBlock = Sym->declaringSymbol = Block;
    if (Block->word1 & Word1SameName)
      Sym->word1 |= Word1SameName;
  }
  // The number advances by elements, not by records. For float a, vec4 b[3], float c the member
  // numbers are 0, 1 and 4.
  MemberCounter += elementCount(Type);
  return Sym;
}

// True when the first type is a structure or otherwise not numeric while the second is a plain
// numeric one. Opaque types on either side give false.
bool Codegen::isPlainToAggregateIndex(const TSlType &BaseType,
                                      const TSlType &ElementType) {
  if (isOpaque(BaseType) || isOpaque(ElementType) || ElementType.getStruct())
    return false;
  if (BaseType.isNumeric() && !BaseType.getStruct())
    return false;
  return ElementType.isNumeric();
}

// Builds the operand and record for one element picked by a constant index. The element type comes
// from the syntax node when there is one, because it carries the full type, and otherwise from the
// base's record. Null is returned when the base operand fails its check or the index is out of
// range, so callers have to test the result.
IROperand *Codegen::getUniformArrayElement(IROperand *Base, uint32_t Index,
                                           TAstNode *BaseNode,
                                           TAstNode *IndexNode) {
  LLVMIRGen &G = *IRGenerator;
  if (!checkOperand(Base, "an indexed array"))
    return nullptr;
  Symbol *BaseSym = Base->symbol;

  // The element's type and the number of elements of the outer level.
  SymbolType ST;
  uint32_t Outer = 0;
  bool StillArray = false;
  TAstTypedNode *BaseTyped = BaseNode ? BaseNode->getAsTyped() : nullptr;
  if (BaseTyped) {
    const TSlType &BaseType = BaseTyped->getType();
    TSlType Element;
    if (BaseType.isArray()) {
      TSlType::copyElementType(Element, BaseType);
      // Only the outermost dimension is peeled off and used as the bound. For float a[2][3] the
      // bound is 2, the element is float[3], and the result still counts as an array.
      Outer = BaseType.getArraySizes() && !BaseType.getArraySizes()->empty()
                  ? (*BaseType.getArraySizes())[0]
                  : uint32_t(BaseType.getArraySize());
      StillArray = Element.isArray();
    } else if (BaseType.isMatrix()) {
      // A column of a matrix in memory.
      Element = BaseType;
      // A matrix is indexed by column: the bound is its column count and the element a vector as
      // long as its row count. A matrix of 3 columns and 2 rows gives a bound of 3 and a
      // two-component vector.
      Element.setMatrix(false);
      Element.setSize(BaseType.getMatrixRows());
      Element.setMatrixRows(1);
      Outer = uint32_t(BaseType.getSize());
    } else {
      fatal("a constant element of no array", __LINE__);
    }
    G.makeSymbolType(ST, Element);
  } else if (BaseSym) {
    ST = BaseSym->type;
    Outer = ST.arraySize;
    if (ST.arraySizes && ST.arraySizes->size() > 1) {
      // ST is a copy whose size list is still the one the base's record points to, so the
      // remaining dimensions go into a new list and the base's type stays intact.
      auto *Inner = newPoolObject<TArraySizes>();
      Inner->assign(ST.arraySizes->begin() + 1, ST.arraySizes->end());
      ST.arraySizes = nullptr;
      ST.setArraySizes(Inner);
      StillArray = true;
    } else {
      ST.arraySizes = nullptr;
      ST.arraySize = 1;
    }
  } else {
    fatal("an array element of nothing", __LINE__);
  }
  // The index is unsigned, so a negative constant converted to it becomes a huge value and is
  // rejected here too. A bound of 0 rejects every index.
  if (Index >= Outer) {
    // Nothing is built with an index outside the array.
    reportInternalError("Error: array indexing out of boundary");
    return nullptr;
  }

  Symbol *Element;
  if (!BaseSym) {
    // With no base record there is nothing to inherit, so the element gets no name here and starts
    // at slot 0.
    Element = Symbols->createSymbol(ST, 0);
    if (StillArray)
      Element->flags |= FlagArrayElement;
  } else {
    std::string Name = indexed(BaseSym->name, Index);
    TAstTypedNode *IndexTyped = IndexNode ? IndexNode->getAsTyped() : nullptr;
    if (BaseTyped && IndexTyped &&
        isPlainToAggregateIndex(BaseTyped->getType(), IndexTyped->getType()))
      fatal("an array element of inconsistent types", __LINE__);
    // The strings passed end before any index or field name, so the marking is not limited to the
    // element selected here.
    if (MemberAccessDepth == 1 && ST.typeCode == StcStruct) {
      markSubElementsUsed(BaseSym->name + "[", true, true);
      markSubElementsUsed(BaseSym->name + ".", true, true);
    }
    // Elements lie one after another in slots. With a base at slot 4 and 2 slots per element,
    // element 3 starts at 4 + 2 * 3 = 10.
    Element = Symbols->createSymbol(ST, BaseSym->getKind() +
                                            ST.getSlotCount() * Index);
    if (StillArray)
      Element->flags |= FlagArrayElement;
    Element->name = Name;
    Element->locationWord = BaseSym->locationWord;
    Element->addressWord = BaseSym->addressWord;
    Element->storageClass = BaseSym->storageClass;
    Element->word1 |= BaseSym->word1 & (1u << 7);
    if (ST.typeCode >= StcImage1D && ST.typeCode <= StcImageLast)
      Element->flags |= BaseSym->flags & ((1u << 8) | (1u << 9));
  }

  IROperand *Op;
  // If the base already has a value, the element is taken out of that value; otherwise the new
  // operand refers to the element through the base.
  if (BaseNode && Base->info && Base->info->value) {
    Op = G.createEmptyOperand();
    Op->info = G.getAggregateElement(*Base, int32_t(Index));
    // The lanes of the element: a vector's, one for a scalar, those of
    // the vectors of an array of vectors.
    llvm::Type *Stored = Op->info ? Op->info->storageType : nullptr;
    // One array level is stripped before counting lanes, so an array of four 3-component vectors
    // gets the swizzle of 3 lanes.
    if (auto *AT = llvm::dyn_cast_or_null<llvm::ArrayType>(Stored))
      Stored = AT->getElementType();
    if (auto *VT = llvm::dyn_cast_or_null<llvm::FixedVectorType>(Stored))
      getDefaultSwizzle(VT->getNumElements(), Op->swizzle);
    else if (Stored && !Stored->isStructTy())
      getDefaultSwizzle(1, Op->swizzle);
  } else {
    Op = G.getArrayElementOperand(Base, Index);
    if (ST.isVector())
      getDefaultSwizzle(ST.getVectorSize(), Op->swizzle);
  }
  Op->symbol = Element;
  Op->flags |= 4;
  // The two low flags are passed on as a pair: if the base has just one of them, the element gets
  // neither.
  if ((Base->flags & 3) == 3)
    Op->flags |= 3;
  else
    Op->flags &= ~3u;
  const uint32_t Copied =
      (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8);
  // These bits are cleared first, so the element takes exactly the base's settings and nothing the
  // creating call may have set remains.
  Op->flags = (Op->flags & ~Copied) | (Base->flags & Copied);
  if (ST.isMatrix())
    Op->flags |= OperandHeldByValue;
  if (BaseSym)
    Element->word1 |= BaseSym->word1 & (1u << 8);
  return Op;
}

// Handles a block array indexed by a run-time value. No existing element record can stand for the
// result, so every successful call makes a new block record and ties it to the address selected by
// the index. Exactly one operand is pushed on each path that returns.
void Codegen::indexUniformBlockArray(TAstBinaryNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  TAstTypedNode *Left =
      Node->getLeft() ? Node->getLeft()->getAsTyped() : nullptr;
  if (!Left || Left->getQualifier() != EvqUniformBlock)
    fatal("a dynamic block index into no uniform block array", __LINE__);
  // Each operand is popped right after its own dispatch, so the index expression starts with the
  // stack as it was found.
  dispatch(Left);
  IROperand *Blocks = popOperand();
  dispatch(Node->getRight());
  IROperand *Index = popOperand();
  if (!checkOperand(Blocks, "a uniform block array") ||
      !checkOperand(Index, "a block index")) {
    // A null is pushed even on failure, because the consumer of this expression will pop one
    // operand regardless.
    pushOperand(nullptr);
    return;
  }
  Symbol *BlockSym = Blocks->symbol;
  if (!BlockSym)
    fatal("a uniform block array without its record", __LINE__);

  TSlType Element;
  TSlType::copyElementType(Element, Left->getType());
  SymbolType ST;
  G.makeSymbolType(ST, Element);
  Symbol *Sym = Symbols->createSymbol(ST, BlockSym->getKind());
  // The running counter keeps names apart when the same array is indexed several times: the first
  // two uses of an array Lights could be "$UADI_Lights0" and "$UADI_Lights1".
  Sym->name = "$UADI_" + typeName(Left->getType(), BlockSym->name) +
              std::to_string(DynamicBlockIndexCount++);
  Sym->blockOffset = 0;
  Sym->countWord = (Sym->countWord & 0xFFFF0000u) | 1;
  // Being its own parent makes the record a block in its own right, so isBlockArrayElement is
  // false for it.
  Sym->parentBlock = Sym;
  Sym->word1 |= 1u << 7;
  // Bits 4 to 7 of the layout are taken from the array's record, while the rest stays as derived
  // from the element type.
  Sym->type.layoutWord = (Sym->type.layoutWord & ~(0xFu << 4)) |
                         (BlockSym->type.layoutWord & (0xFu << 4));
  // The lower half stays the new record's own, and the upper half is taken from the array's
  // record.
  Sym->kindAndLocation =
      (Sym->kindAndLocation & 0xFFFFu) | (BlockSym->kindAndLocation & ~0xFFFFu);
  Symbols->getSymbolList(CategoryUniformBlock).push_back(Sym);

  Sym->storageClass = 1;
  IRValueInfoPtr Storage;
  createStorage(Storage, Sym, G.floatTy);
  G.addSymbolCbLocation(Sym, true);
  IRValueInfoPtr IndexValue;
  G.getOperandValue(Index, IndexValue);
  llvm::Value *I = IndexValue ? IndexValue->getComponent(0) : nullptr;
  if (!I)
    fatal("a dynamic block index without its value", __LINE__);
  // The selection starts from the storage just created for the new record and keeps its pointer
  // type, so the result can replace the plain block address in the operand.
  llvm::Value *Selected =
      G.emitDynamicUboIndex(Storage->value, I, Storage->value->getType());

  auto Info = IRGenerator->makeInfo();
  Info->value = Selected;
  Info->storageType = Storage->storageType;
  Info->componentCount = 1;
  IROperand *Op = G.createOperand(std::move(Info), 0, Sym);
  Op->flags |= Blocks->flags & OperandRelaxed;
  Sym->operand = Op;
  pushOperand(Op);
}

// Rebuilds the textual path of an expression by recursing to the root symbol and appending on the
// way back. For lights[2].color the name grows from "lights" to "lights[2]" to "lights[2].color".
// Any other kind of node, a dynamic index included, makes the whole path fail. The checks at each
// level come before the recursion, so on failure Name is left unchanged.
bool Codegen::getAccessPathName(TAstNode *Node, std::string &Name) {
  if (!Node)
    return false;
  if (TAstSymbolNode *S = Node->getAsSymbol()) {
    Name = S->getName().str();
    return true;
  }
  TAstBinaryNode *B = Node->getAsBinary();
  if (!B)
    return false;
  if (B->getOp() == EOpIndexDirect) {
    TAstConstantNode *C =
        B->getRight() ? B->getRight()->getAsConstant() : nullptr;
    if (!C)
      fatal("a constant index that is no constant", __LINE__);
    if (!getAccessPathName(B->getLeft(), Name))
      return false;
    Name = indexed(Name, uint64_t(C->getUnionArrayPointer()[0].getIConst()));
    return true;
  }
  if (B->getOp() == EOpIndexDirectStruct) {
    TAstTypedNode *Left = B->getLeft() ? B->getLeft()->getAsTyped() : nullptr;
    TAstConstantNode *C =
        B->getRight() ? B->getRight()->getAsConstant() : nullptr;
    if (!Left || !C || !Left->getType().getStruct())
      return false;
    const TTypeList &Fields = *Left->getType().getStruct();
    // The right operand is the field's position in the structure, not its name, so it is checked
    // against the field count before being used.
    int32_t Field = C->getUnionArrayPointer()[0].getIConst();
    if (Field < 0 || size_t(Field) >= Fields.size())
      return false;
    TString *FieldName = Fields[size_t(Field)].type->getFieldName();
    if (!FieldName || !getAccessPathName(B->getLeft(), Name))
      return false;
    Name += "." + std::string(FieldName->data(), FieldName->size());
    return true;
  }
  return false;
}

// The reference leads to the symbol manager's own list, so changes made through it are seen by
// other users of that category.
std::vector<Symbol *> &Codegen::getSymbolList(uint32_t Category) {
  return Symbols->getSymbolList(Category);
}
