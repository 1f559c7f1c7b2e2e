//===- ParseBlocks.cpp - Uniform and buffer blocks ------------------------===//
//
// Builds the type of a uniform or buffer block with its memory layout,
// checks every member against the block rules, computes the base alignment
// of struct members under std140 and std430, and declares the block
// variable, the symbol that reserves the block name and, for a block
// without instance name, one global per member.
//
// Only the base alignment of struct members is decided here; member offsets
// and strides are laid out by the code generator from these alignments.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <algorithm>

// Turns a parsed block declaration into one block type plus the symbols that expose it. The block
// type is built first from the spec. Each member is then checked in place, taking packing, matrix
// layout, precision and memory bits from the block, and struct members get an alignment on the
// way. The block type is finally translated back into a spec so that the block variable can be
// inserted like any other variable. Errors are mostly reported without stopping, so later steps
// also run on a rejected block. The member check must run once per member, because it writes
// values that it would reject on a second pass.
#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if. The
// reported path is the fixed string above, while the line number is that of the use.
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {

// Used as the message itself, with the name of the rejected type supplied through the "%s"
// argument.
const char *const MemberTypeMessage =
    "ubo/ssbo member type can only be int/uint, float, vector, or matrix. It "
    "can not be: ";

// Vectors and matrices pass too: they carry the basic type of their components, and their shape
// sits in the size and the matrix flag.
bool isScalarKind(uint32_t Basic) {
  return Basic == EbtFloat || Basic == EbtInt || Basic == EbtBool ||
         Basic == EbtUint;
}

// Base alignment in bytes of a vector. Three components align like four: 3 gives index 1 and so
// 16, while 2 gives 8. A scalar must not come here, since 1 would index before the table; the
// caller handles size 1 itself.
uint32_t vectorAlignment(int Components) {
  VGLC_PARSE_ASSERT(Components >= 2 && Components <= 4,
                    "vector dimension outside 2..4");
  static const uint32_t Alignments[] = {8, 16, 16};
  return Alignments[Components - 2];
}

// The result is a view into the field's own string, not a copy. A field without a name yields an
// empty view.
llvm::StringRef fieldName(const TSlType &T) {
  TString *Name = T.getFieldName();
  return Name ? llvm::StringRef(Name->data(), Name->size()) : "";
}

// The returned view points at the pool copy, so a symbol named with it does not depend on the
// caller's buffer.
llvm::StringRef poolCopy(llvm::StringRef Name) {
  TString *S = NewPoolTString(Name.data(), Name.size());
  VGLC_PARSE_ASSERT(S, "no pool memory for a symbol name");
  return llvm::StringRef(S->data(), S->size());
}

} // namespace

// Overwrites the whole type, so anything set on it before the call is lost. Both precisions start
// out equal; makeBlockType replaces them afterwards.
void initStructType(TSlType &Type, TTypeList *Fields, llvm::StringRef Name,
                    bool IsArray, uint32_t Precision) {
  Type = TSlType(EbtStruct, EvqTemporary, 1, false, IsArray);
  Type.setStruct(Fields);
  // A failed allocation is logged by the name setter; the type goes on
  // without a name.
  Type.setNameA(Name.data(), Name.size());
  Type.setPrecision(Precision);
  Type.setSecondPrecision(Precision);
}

// Starts from a plain struct type and then retypes it as a buffer or uniform block. A layout error
// is reported but a complete type is still returned, so callers need no null check.
TSlType *TParseContext::makeBlockType(const TTypeSpec &Spec,
                                      llvm::StringRef BlockName,
                                      TTypeList *Members, bool IsArray) {
  auto *Block = new TSlType();
  initStructType(*Block, Members, BlockName, IsArray, getDefaultPrecision());

  bool Buffer = Spec.qualifier == EvqBuffer;
  bool PushConstant = Spec.layoutSelector == ElsPushConstant;
  // Packing is settled in three steps, the last one winning: the context default, then under
  // Vulkan std430 for buffers and push constants or std140 for other blocks, then whatever the
  // declaration spells out. A Vulkan push constant block declared std140 therefore ends up std140.
  uint32_t Packing = defaultBlockPacking;
  if (vulkan) {
    Packing = Buffer || PushConstant ? EbpStd430 : EbpStd140;
    if (Spec.blockPacking == EbpShared || Spec.blockPacking == EbpPacked)
      error(Spec.position, "Vulkan block layout can only be std140 or std430",
            BlockName, "%s", "");
  }
  if (Spec.blockPacking != EbpNone)
    Packing = Spec.blockPacking;
  Block->setBlockPacking(Packing);
  Block->setMatrixLayout(Spec.matrixLayout != EmlNone ? Spec.matrixLayout
                                                      : defaultMatrixLayout);
  // declareBlockVariable reads words 7 and 8 back as offset and set, so the two methods must agree
  // on this assignment.
  Block->setAuxWord6(Spec.binding);
  Block->setAuxWord7(Spec.offset);
  Block->setAuxWord8(Spec.set);
  Block->setMemoryBits(Spec.memoryQualifiers);
  // Replaces the default precision given by initStructType. checkBlockMember copies this value to
  // the members, so they become high precision as well.
  Block->setPrecision(EbpHigh);
  Block->setSecondPrecision(Spec.declaredPrecision);

  if (Buffer) {
    Block->setBasicType(EbtBufferBlock);
    Block->setQualifier(EvqShaderStorageObject);
  } else {
    Block->setBasicType(EbtUniformBlock);
    Block->setQualifier(EvqUniformBlock);
    // Remembers the push constant case in the type, where the spec is no longer at hand;
    // declareBlockVariable turns it back into a layout selector.
    Block->setByte14(PushConstant);
    // Push constants are exempt because std430 is the packing chosen for them above under Vulkan.
    if (Spec.blockPacking == EbpStd430 && !PushConstant)
      error(Spec.position, "UBO block layout can not be std430", BlockName,
            "%s", "");
  }
  return Block;
}

// Stores in the struct type the largest alignment among its fields, recursing into nested structs.
// It also writes precision, packing and matrix layout into the field types, so it must work on a
// type that no other declaration shares. Example: a float and a vec2 give 8 under std430, and 16
// under std140 after the final rounding.
void TParseContext::computeStructAlignment(TSlType &StructType,
                                           uint32_t Packing,
                                           uint32_t MatrixLayout) {
  TTypeList *Fields = StructType.getStruct();
  VGLC_PARSE_ASSERT(Fields, "struct type without field list");
  // The floor of 4 is also the result for an empty struct, before std140 rounds it to 16.
  uint32_t Alignment = 4;
  for (TTypeLine &Line : *Fields) {
    TSlType &F = *Line.type;
    F.setPrecision(StructType.getPrecision());
    F.setBlockPacking(Packing);
    if (F.isMatrix() && F.getMatrixLayout() == EmlNone)
      F.setMatrixLayout(MatrixLayout);

    // Stays at 4 for a rejected field type, and for scalar-kind fields when the packing is neither
    // std140 nor std430.
    uint32_t FieldAlignment = 4;
    uint32_t Basic = F.getBasicType();
    if (isScalarKind(Basic)) {
      VGLC_PARSE_ASSERT(!F.getStruct(), "scalar-kind field with a field list");
      uint32_t VectorAlignment = 4;
      // A matrix aligns like the vectors it is stored as: its rows when row major, its columns
      // otherwise. With 2 columns and 3 rows, column major uses a 3-vector and gives 16, row major
      // a 2-vector and gives 8.
      if (F.isMatrix())
        VectorAlignment =
            vectorAlignment(F.isRowMajor() ? F.getSize() : F.getMatrixRows());
      else if (F.getSize() > 1)
        VectorAlignment = vectorAlignment(F.getSize());
      // Under std140 an array element is aligned to at least 16, so a float array gives 16; under
      // std430 the same array stays at 4.
      if (Packing == EbpStd140)
        FieldAlignment = F.isArray() ? 16 : VectorAlignment;
      else if (Packing == EbpStd430)
        FieldAlignment = VectorAlignment;
    } else if (F.getStruct()) {
      // The recursive call must come first, since it stores the alignment that the next line
      // reads.
      computeStructAlignment(F, Packing, MatrixLayout);
      FieldAlignment = F.getStructAlignment();
    } else {
      error(Line.line, MemberTypeMessage, fieldName(F), "%s",
            getBasicTypeName(Basic));
    }
    Alignment = std::max(Alignment, FieldAlignment);
  }
  // Rounds up to a multiple of 16: 4 and 8 become 16, and 16 stays as it is.
  if (Packing == EbpStd140)
    Alignment = (Alignment + 15) & ~15u;
  StructType.setStructAlignment(Alignment);
}

// Returns the type now listed for the member. For a struct member this is a fresh copy, so a
// pointer taken from the list before the call no longer refers to the block's member.
TSlType *TParseContext::checkBlockMember(TSlType &BlockType,
                                         uint32_t MemberIndex) {
  TTypeList &Members = *BlockType.getStruct();
  VGLC_PARSE_ASSERT(MemberIndex < Members.size(), "no such block member");
  TTypeLine &Line = Members[MemberIndex];
  TSlType *Member = Line.type;
  bool Uniform = BlockType.getBasicType() == EbtUniformBlock;
  uint32_t Own = Uniform ? EvqUniform : EvqBuffer;
  llvm::StringRef Field = fieldName(*Member);
  uint32_t Q = Member->getQualifier();
  const char *QName = getQualifierName(Q);

  // A member may repeat the storage qualifier of its block; EvqTemporary is the other accepted
  // value.
  if (Q != EvqTemporary && Q != Own)
    error(Line.line, "Wrong UBO/SSBO member type qualifier", QName, "%s",
          Field.str().c_str());

  Member->setPrecision(BlockType.getPrecision());
  // Only the second precision is filled from the scope here; the first one has just been taken
  // from the block.
  if (Uniform && Member->getBasicType() == EbtFloat &&
      Member->getDeclaredPrecision() == EbpUndefined)
    Member->setSecondPrecision(getScopeDefaultPrecision());

  // The alignment pass writes into the fields of the struct. Working on a deep copy keeps those
  // writes out of other uses of the same struct type, for example a second block with a different
  // packing.
  if (Member->getStruct()) {
    auto *Copy = new TSlType();
    deepCopyType(*Copy, *Member);
    Line.type = Member = Copy;
  }

  // Must be tested before the block's own packing is stored in the member just below, or the
  // inherited value would be reported as if the user had written it.
  if (Member->getBlockPacking() != EbpNone)
    error(Line.line,
          "Block layout qualifiers cannot be used on member "
          "declaration",
          QName, "%s", Field.str().c_str());
  Member->setBlockPacking(BlockType.getBlockPacking());
  // A layout written on the member wins over the block's.
  if (Member->getMatrixLayout() == EmlNone)
    Member->setMatrixLayout(BlockType.getMatrixLayout());
  // Bits are only added, so a member keeps its own memory qualifiers and gains those of the block.
  Member->setMemoryBits(Member->getMemoryBits() | BlockType.getMemoryBits());

  // A binding of -1 means that none was given.
  if (Member->getBinding() != -1)
    error(Line.line, "SSBO/UBO member can not take binding id", QName, "%s",
          Field.str().c_str());

  uint32_t Basic = Member->getBasicType();
  if (Member->getStruct())
    computeStructAlignment(*Member, BlockType.getBlockPacking(),
                           Member->getMatrixLayout());
  else if (!isScalarKind(Basic))
    error(Line.line, MemberTypeMessage, Field, "%s", getBasicTypeName(Basic));
  return Member;
}

// Rebuilds a spec from the finished block type, because insertVariable takes a spec rather than a
// type. An ArraySize of 0 means a single block, not an empty array. Returns null after reporting
// the error when the symbol cannot be inserted.
TSlVariable *TParseContext::declareBlockVariable(uint32_t Storage,
                                                 TSlType *BlockType,
                                                 llvm::StringRef Name,
                                                 TSourceLoc Location,
                                                 int ArraySize) {
  TTypeSpec Spec;
  Spec.basicType = BlockType->getBasicType();
  Spec.qualifier = BlockType->getQualifier();
  Spec.size = BlockType->getSize();
  Spec.matrix = BlockType->isMatrix();
  Spec.matrixRows = BlockType->getMatrixRows();
  Spec.location = BlockType->getLocation();
  Spec.binding = BlockType->getBinding();
  Spec.offset = BlockType->getAuxWord7();
  Spec.set = BlockType->getAuxWord8();
  Spec.blockPacking = BlockType->getBlockPacking();
  Spec.matrixLayout = BlockType->getMatrixLayout();
  Spec.memoryQualifiers = BlockType->getMemoryBits();
  if (BlockType->getByte14())
    Spec.layoutSelector = ElsPushConstant;
  Spec.precision = static_cast<uint16_t>(BlockType->getPrecision());
  Spec.declaredPrecision =
      static_cast<uint16_t>(BlockType->getDeclaredPrecision());
  Spec.structType = BlockType;
  if (ArraySize != 0)
    Spec.setArray(ArraySize);

  TSlVariable *V = insertVariable(Location, Name, Spec);
  if (!V) {
    error(Location, "UBO/SSBO symbol creation failed", Name, "%s", "");
    return nullptr;
  }
  V->getType().setByte14(BlockType->getByte14());
  V->setVariableKind(Storage == EvqUniform ? EvkUniformBlock : EvkBufferBlock);
  interfaceVariables.push_back(V);
  // Draws one extra id per array element and discards it, so an array of 3 moves the id counter on
  // by three.
  for (int I = 0; I < ArraySize; ++I)
    symbolTable->nextUniqueId();
  return V;
}

// The block variable itself takes the block name here, so no separate name symbol is made. It is
// declared before the members because each member global stores a link to it.
void TParseContext::declareBlockWithoutInstance(const TTypeSpec &Spec,
                                                llvm::StringRef BlockName,
                                                TTypeList *Members,
                                                TSourceLoc Location) {
  TSlType *Block = makeBlockType(Spec, BlockName, Members, false);
  TSlVariable *BlockVariable =
      declareBlockVariable(Spec.qualifier, Block, BlockName, Location, 0);
  bool Uniform = Spec.qualifier == EvqUniform;
  uint32_t MemberQualifier =
      Uniform ? EvqUniformBlockMember : EvqBufferBlockMember;
  for (uint32_t I = 0; I < Members->size(); ++I) {
    // The returned type must be used from here on, as a struct member has just been replaced by
    // its copy.
    TSlType *Member = checkBlockMember(*Block, I);
    TSourceLoc Pos = (*Members)[I].line;
    llvm::StringRef Name = fieldName(*Member);
    checkReservedName(Pos, Name, false);

    TTypeSpec MemberSpec;
    MemberSpec.basicType = Member->getBasicType();
    MemberSpec.qualifier = MemberQualifier;
    MemberSpec.size = Member->getSize();
    MemberSpec.matrix = Member->isMatrix();
    MemberSpec.matrixRows = Member->getMatrixRows();
    MemberSpec.array = Member->isArray();
    MemberSpec.arraySize = Member->getArraySize();
    MemberSpec.arraySizes = Member->getArraySizes();
    MemberSpec.precision = static_cast<uint16_t>(Member->getPrecision());
    MemberSpec.declaredPrecision =
        static_cast<uint16_t>(Member->getDeclaredPrecision());
    // The member is named alone in the tree: its own type carries the
    // packing and matrix layout it has in the block.
    MemberSpec.blockPacking = Member->getBlockPacking();
    MemberSpec.matrixLayout = Member->getMatrixLayout();
    if (Member->getStruct())
      MemberSpec.structType = Member;
    // Has to follow checkBlockMember, which would report this qualifier as a wrong one.
    Member->setQualifier(MemberQualifier);

    TSlVariable *V = insertVariable(Pos, poolCopy(Name), MemberSpec);
    // A member that cannot be inserted is skipped, and the remaining members are still declared.
    if (!V)
      continue;
    V->setVariableKind(Uniform ? EvkUniformBlock : EvkBufferBlock);
    V->getType().setBlockSymbol(BlockVariable);
    // The index is the member's position in the block's list, which together with the block symbol
    // leads from the global back to its storage.
    V->getType().setMemberIndex(static_cast<int32_t>(I));
  }
}

// Reserves the block name in the innermost scope.
static void declareBlockNameSymbol(TParseContext &P, const TSlType &Block,
                                   llvm::StringRef BlockName,
                                   TSourceLoc Location) {
  // Inserted straight into the scope level instead of through insertVariable, so a name clash
  // comes back as a failed insert and is reported here.
  auto *Symbol = new TSlVariable(poolCopy(BlockName), Block, true);
  Symbol->setUniqueId(P.symbolTable->nextUniqueId());
  if (!P.symbolTable->getInnermostLevel()->insert(Symbol))
    P.error(Location, "redefinition", BlockName, "%s", "UBO");
}

// Members are checked before either symbol is made, so both are created from a block whose member
// layouts and struct alignments are settled.
void TParseContext::declareBlockInstance(const TTypeSpec &Spec,
                                         llvm::StringRef BlockName,
                                         TTypeList *Members,
                                         llvm::StringRef InstanceName,
                                         TSourceLoc BlockLocation,
                                         TSourceLoc InstanceLocation) {
  TSlType *Block = makeBlockType(Spec, BlockName, Members, false);
  for (uint32_t I = 0; I < Members->size(); ++I)
    checkBlockMember(*Block, I);
  declareBlockNameSymbol(*this, *Block, BlockName, BlockLocation);
  declareBlockVariable(Spec.qualifier, Block, InstanceName, InstanceLocation,
                       0);
}

void TParseContext::declareBlockInstanceArray(
    const TTypeSpec &Spec, llvm::StringRef BlockName, TTypeList *Members,
    llvm::StringRef InstanceName, TArraySizes *Sizes, TSourceLoc BlockLocation,
    TSourceLoc InstanceLocation) {
  TSlType *Block = makeBlockType(Spec, BlockName, Members, true);
  // Runs before the size checks, so member errors are reported even when the array size is
  // rejected. In that case no symbol is declared at all.
  for (uint32_t I = 0; I < Members->size(); ++I)
    checkBlockMember(*Block, I);
  // Every failure writes its line: an unnamed failure would leave the user
  // with an error count and nothing to read.
  if (!Sizes || Sizes->size() != 1) {
    error(InstanceLocation, "block instance arrays must have one dimension",
          InstanceName, "%s", "");
    return;
  }
  // A zero must not get through, because declareBlockVariable would take it for a block that is
  // not an array.
  if ((*Sizes)[0] == 0) {
    error(InstanceLocation, "block instance array size must not be 0",
          InstanceName, "%s", "");
    return;
  }
  declareBlockNameSymbol(*this, *Block, BlockName, BlockLocation);
  declareBlockVariable(Spec.qualifier, Block, InstanceName, InstanceLocation,
                       static_cast<int>((*Sizes)[0]));
}
