//===- ParseIOBlocks.cpp - IO blocks and varying structs ------------------===//
//
// Input, output and patch blocks and struct-typed varyings. Blocks that stay
// arrays of per-vertex or per-patch records are one variable; every other
// block and every varying struct is flattened into one interface variable
// per member, with a dotted name, its own interpolation and a location from
// a running counter.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <algorithm>
#include <string>

#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
// The do/while wrapper makes the macro act as one statement, so it can stand under an unbraced if.
// The reported path is the fixed string above, while __LINE__ is the line that uses the macro.
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {
enum : uint32_t { StageGeometry = 2, StageTessControl = 3, StageTessEval = 4 };

// A type without a field name gives an empty string. Otherwise the result points into the type's
// own TString and copies nothing.
llvm::StringRef fieldName(const TSlType &T) {
  TString *Name = T.getFieldName();
  return Name ? llvm::StringRef(Name->data(), Name->size()) : "";
}

// Flag bytes 2 to 4 hold the three interpolation flags and bytes 5 and 6 the two auxiliary ones,
// the same layout createIOMemberVariable copies from. One set byte is enough to count as a
// qualifier of the member's own.
bool hasOwnInterpolation(const TSlType &T) {
  for (unsigned I = 2; I <= 6; ++I)
    if (T.getFlagByte(I))
      return true;
  return false;
}

// Basic types that must have a precision from version 310 on. The ranges are raw values of the
// basic type enum, so renumbering that enum means changing them here too.
bool isPrecisionBasic(uint32_t B) {
  return B == EbtFloat || (B >= 5 && B <= 48) || (B >= 89 && B <= 121);
}
} // namespace

// Counts locations recursively: a scalar or vector takes one, a struct the sum of its fields, and
// an array multiplies what its element takes. A struct of one vec4 and one three-slot matrix takes
// 1 + 3 = 4, and an array of two such structs takes 8.
uint32_t countLocationSlots(const TSlType &Type) {
  uint32_t Slots = 1;
  if (const TTypeList *Fields = Type.getStruct()) {
    Slots = 0;
    for (const TTypeLine &F : *Fields)
      Slots += countLocationSlots(*F.type);
  } else if (Type.isMatrix()) {
    Slots = static_cast<uint32_t>(Type.isRowMajor() ? Type.getMatrixRows()
                                                    : Type.getSize());
  }
  if (Type.isArray()) {
    uint32_t Elements = static_cast<uint32_t>(Type.getArraySize());
    const TArraySizes *Dims = Type.getArraySizes();
    // With two or more dimensions the element count is their product, so [2][3] gives 6. A single
    // dimension keeps the value from getArraySize().
    if (Dims && Dims->size() >= 2) {
      Elements = 1;
      for (uint32_t D : *Dims)
        Elements *= D;
    }
    // The larger of the implicit size and the declared size wins, so an array whose declared size
    // is still 0 counts by its implicit size. If both are 0 the result is 0 and a running location
    // does not move.
    Slots *= std::max(Type.getImplicitArraySize(), Elements);
  }
  return Slots;
}

// Enters the block's name in the symbol table's innermost level, so that a later clash with it is
// found. A name already held by an input or output struct is accepted, and that first entry stays
// as it is.
void TParseContext::declareVaryingStructName(const TSlType &Type,
                                             llvm::StringRef Name,
                                             TSourceLoc Location) {
  TSlSymbol *Found = symbolTable->find(Name);
  if (!Found) {
    // The name handed to the symbol points at this pool text and not at the caller's buffer.
    TString *Text = NewPoolTString(Name.data(), Name.size());
    VGLC_PARSE_ASSERT(Text, "no pool memory for a symbol name");
    auto *Symbol = new TSlVariable(llvm::StringRef(Text->data(), Text->size()),
                                   Type, true);
    Symbol->setUniqueId(symbolTable->nextUniqueId());
    symbolTable->getInnermostLevel()->insert(Symbol);
    return;
  }
  // Patch blocks do not pass this test: a name held by one, by a variable of another kind or by
  // something that is no variable falls through to the redefinition error.
  if (Found->isVariable()) {
    const TSlType &T = static_cast<TSlVariable *>(Found)->getType();
    // An input and an output block may share their name.
    if (T.getBasicType() == EbtStruct &&
        (T.getQualifier() == EvqInput || T.getQualifier() == EvqOutput))
      return;
  }
  error(Location, "redefinition", Name, "%s", "varying struct or ioBlock");
}

// Builds the struct type and a specifier for the whole block, registers the block's name, then
// picks one of three routes: flattening through declareVaryingStruct, separate members through
// declareAnonymousIOBlock, or one variable for the block.
void TParseContext::declareIOBlock(const TTypeSpec &BlockSpec,
                                   TTypeList *Members,
                                   llvm::StringRef InstanceName,
                                   TSourceLoc Location, llvm::StringRef BlockName,
                                   TArraySizes *Sizes, bool PendingUnsized,
                                   bool PendingSized) {
  uint32_t Storage = BlockSpec.qualifier;
  auto *Struct = new TSlType();
  // A block without a name of its own takes the instance name as its type name.
  // createIOMemberVariable later reads that type name to build the members' qualified names.
  initStructType(*Struct, Members, BlockName.empty() ? InstanceName : BlockName,
                 false, getDefaultPrecision());
  Struct->setAuxWord4(BlockSpec.location);
  Struct->setAuxWord5(BlockSpec.component);
  Struct->setQualifier(Storage);

  TTypeSpec Spec;
  Spec.basicType = EbtStruct;
  Spec.qualifier = Storage;
  Spec.structType = Struct;
  Spec.position = Location;
  Spec.array = Sizes != nullptr;
  // This flag is what tells declareVaryingStruct and createIOMemberVariable that they handle a
  // block and not a plain varying struct. It permits array and struct members, explicit member
  // locations and interpolation qualifiers on members.
  Spec.ioBlockMember = 1;
  Spec.ioBlockArrayed = Sizes != nullptr;
  Spec.ioBlockNamed = !InstanceName.empty();
  Spec.location = BlockSpec.location;
  Spec.component = BlockSpec.component;
  for (int I = 0; I < 3; ++I)
    Spec.interpolation[I] = BlockSpec.interpolation[I];
  Spec.auxiliary[0] = BlockSpec.auxiliary[0];
  Spec.auxiliary[1] = BlockSpec.auxiliary[1];
  Spec.precision = EbpHigh;
  Spec.declaredPrecision = BlockSpec.declaredPrecision;

  declareVaryingStructName(*Struct, BlockName, Location);

  // The choice depends on stage and direction together. A tessellation control shader's output
  // block stays one variable, while its input block is flattened.
  bool StaysOne = (stage == StageTessEval && Storage == EvqInput) ||
                  (stage == StageTessControl && Storage == EvqOutput) ||
                  Storage == EvqPatchIn || Storage == EvqPatchOut;
  if (!StaysOne) {
    declareVaryingStruct(Spec, Location, InstanceName, Sizes, PendingUnsized,
                         PendingSized);
    return;
  }
  if (InstanceName.empty()) {
    declareAnonymousIOBlock(Spec, Location);
    return;
  }
  // The block variable is an interface-block member under the block's name,
  // so that the stages match it whatever the instance is called.
  Spec.auxiliary[3] = 1;
  if (Sizes)
    declareArrayVariable(Spec, InstanceName, Sizes, Location, PendingUnsized,
                         PendingSized, false);
  else
    declareVariable(Spec, InstanceName, Location);
  // The variable is fetched by name because the calls above hand nothing back here. The checks
  // cover a name that does not lead to a variable.
  TSlSymbol *Declared = symbolTable->find(InstanceName);
  if (Declared && Declared->isVariable() && !BlockName.empty())
    static_cast<TSlVariable *>(Declared)->getType().setNameC(BlockName.data(),
                                                           BlockName.size());
}

// Where the next member's location goes: the variable takes the running
// location and the counter moves past its slots.
static void placeMember(TParseContext &P, TSlVariable *V,
                        const TSlType &MemberType, bool PerVertexArray,
                        int32_t &Running) {
  // -1 means that no location has been given so far. The counter then stays at -1, and the
  // variable keeps what it has, until a member brings an explicit location.
  if (Running == -1)
    return;
  V->getType().setAuxWord4(Running);
  // V's type includes the block's outer dimension, which per-vertex interfaces do not count. A
  // vec4 in a geometry input block of [3] therefore takes one slot by MemberType, not three. With
  // Running at 2, a four-slot matrix gets 2 and the next member 6.
  Running += static_cast<int32_t>(
      countLocationSlots(PerVertexArray ? MemberType : V->getType()));
}

// Flattens a block or varying struct: after the checks it copies the type, inserts a variable for
// the whole if there is an instance name, then creates one variable per member and places each in
// turn. An error that ends the loop leaves the variables created before it in place.
void TParseContext::declareVaryingStruct(TTypeSpec &Spec, TSourceLoc Location,
                                         llvm::StringRef InstanceName,
                                         TArraySizes *Sizes,
                                         bool PendingUnsized,
                                         bool PendingSized) {
  if (checkStructOrSamplerQualifier(Location, Spec))
    return;
  if (checkConstInitialized(Location, InstanceName, Spec))
    return;
  if (Spec.basicType != EbtStruct || !Spec.structType) {
    error(Location, "must be a struct", "", "%s", "");
    return;
  }
  // createIOMemberVariable writes the storage qualifier into the member types, so it must work on
  // a copy. On the shared type, a struct declared first as input and then as output would fail the
  // qualifier check below.
  auto *Copy = new TSlType();
  deepCopyType(*Copy, *Spec.structType);
  Spec.structType = Copy;
  if (!Sizes) {
    Spec.array = 0;
    Spec.arraySize = 0;
  } else {
    Spec.array = 1;
    Spec.ioBlockArrayed = 1;
    // Only the outermost dimension goes into arraySize; the full list is in arraySizes. An empty
    // list gives 0.
    Spec.arraySize = Sizes->empty() ? 0 : static_cast<int32_t>((*Sizes)[0]);
    Spec.arraySizes = Sizes;
  }

  // Stays null without an instance name, and the members' block symbol is then null as well.
  TSlVariable *StructVariable = nullptr;
  if (!InstanceName.empty()) {
    StructVariable = insertVariable(Location, InstanceName, Spec);
    if (!StructVariable) {
      error(Location, "Varying IO struct var creation failed", InstanceName,
            "%s", "");
      return;
    }
    // The two pending lists hold different things: the variable for the whole struct goes on the
    // sized list, while for an unsized block the member variables go on the unsized list below.
    if (PendingSized && !PendingUnsized)
      pendingSizedIOArrays.push_back(StructVariable);
  }

  bool IOBlock = Spec.ioBlockMember;
  uint32_t Storage = Spec.qualifier;
  // Interfaces whose outer array dimension runs over vertices. placeMember leaves that dimension
  // out of the slot count for them.
  bool PerVertexArray = (Storage == EvqInput &&
                         (stage == StageGeometry || stage == StageTessControl ||
                          stage == StageTessEval)) ||
                        (Storage == EvqOutput && stage == StageTessControl);
  int32_t Running = Spec.location;
  TTypeList &Members = *Copy->getStruct();
  for (uint32_t I = 0; I < Members.size(); ++I) {
    TSlType *Member = Members[I].type;
    llvm::StringRef Field = fieldName(*Member);
    uint32_t Q = Member->getQualifier();
    // EvqTemporary stands for a member without a storage qualifier of its own. A mismatch is
    // reported, but the member is still processed.
    if (Q != EvqTemporary && Q != Storage)
      error(Members[I].line, "varying struct and member qualifier mismatch",
            Field, "%s", "");
    if (!IOBlock && (Member->isArray() || Member->getStruct())) {
      error(Members[I].line, "varying struct cannot contain an array/struct",
            "", "%s", "");
      break;
    }
    // An explicit member location restarts the counter, and later members follow on from it. In a
    // block at location 1 holding three vec4 members, the second with location 5, they get 1, 5
    // and 6.
    if (IOBlock && Member->getLocation() != -1)
      Running = Member->getLocation();

    bool Failed = false;
    if (!Member->getStruct()) {
      TSlVariable *V = createIOMemberVariable(
          Spec, Member, I, InstanceName, Location, Sizes, false, nullptr, "");
      if (!V)
        break;
      V->getType().setBlockSymbol(StructVariable);
      if (PendingUnsized)
        pendingUnsizedIOArrays.push_back(V);
      placeMember(*this, V, *Member, PerVertexArray, Running);
      continue;
    }
    // A struct member of an IO block: one variable per field.
    auto *Parent = new TSlVariable(Field, *Member);
    // With an instance name, Parent never enters the symbol table; it only hands its interpolation
    // flags to the field variables.
    if (InstanceName.empty()) {
      // Without an instance name the member itself is a name of the stage.
      Parent->getType().setQualifier(Storage);
      Parent->setUniqueId(symbolTable->nextUniqueId());
      if (!symbolTable->getInnermostLevel()->insert(Parent))
        error(Members[I].line, "redefinition", Field, "%s", "");
    }
    // The fields of an array member keep its dimensions after the block's.
    TArraySizes *FieldSizes = Sizes;
    // A new list is built because Sizes is shared by the other members and must not grow. A block
    // of [3] with a struct member of [2] gives its fields the dimensions 3, 2.
    if (Member->isArray()) {
      FieldSizes = newPoolObject<TArraySizes>();
      if (Sizes)
        FieldSizes->insert(FieldSizes->end(), Sizes->begin(), Sizes->end());
      for (size_t D = 0, N = Member->getArrayDimensionCount(); D < N; ++D)
        FieldSizes->push_back(Member->getArrayDimension(D));
    }
    TTypeList &Fields = *Member->getStruct();
    // Splitting goes one level deep: a field that is itself a struct becomes one variable of
    // struct type.
    for (uint32_t J = 0; J < Fields.size(); ++J) {
      TSlVariable *V =
          createIOMemberVariable(Spec, Fields[J].type, J, InstanceName,
                                 Location, FieldSizes, false, Parent, Field);
      if (!V) {
        // The break leaves only the field loop; Failed carries the stop on to the member loop.
        Failed = true;
        break;
      }
      V->getType().setBlockSymbol(StructVariable);
      if (PendingUnsized)
        pendingUnsizedIOArrays.push_back(V);
      placeMember(*this, V, *Fields[J].type, PerVertexArray, Running);
    }
    if (Failed)
      break;
  }
}

// Handles blocks that are not flattened but have no instance name: each member becomes a variable
// under its bare field name. Struct members are not split here, and the variables are not added to
// interfaceVariables.
void TParseContext::declareAnonymousIOBlock(TTypeSpec &Spec,
                                            TSourceLoc Location) {
  if (checkStructOrSamplerQualifier(Location, Spec))
    return;
  if (Spec.basicType != EbtStruct || !Spec.structType) {
    error(Location, "must be a struct", "", "%s", "");
    return;
  }
  auto *Copy = new TSlType();
  deepCopyType(*Copy, *Spec.structType);
  Spec.structType = Copy;
  Spec.array = 0;
  Spec.arraySize = 0;

  int32_t Running = Spec.location;
  TTypeList &Members = *Copy->getStruct();
  for (uint32_t I = 0; I < Members.size(); ++I) {
    TSlType *Member = Members[I].type;
    uint32_t Q = Member->getQualifier();
    if (Q != EvqTemporary && Q != Spec.qualifier)
      error(Members[I].line, "varying struct and member qualifier mismatch",
            fieldName(*Member), "%s", "");
    if (Member->getLocation() != -1)
      Running = Member->getLocation();
    TSlVariable *V = createIOMemberVariable(Spec, Member, I, "", Location,
                                            nullptr, true, nullptr, "");
    if (!V)
      break;
    V->getType().setBlockSymbol(nullptr);
    // No outer dimensions were passed for these variables, so the slots are counted from the
    // variable's full type.
    placeMember(*this, V, *Member, false, Running);
  }
}

// Builds a specifier from the member's type and the enclosing declaration, then inserts the
// variable under its dotted name. It returns null for a missing precision or a failed insertion,
// and callers stop there; the other errors are reported and creation goes on.
TSlVariable *TParseContext::createIOMemberVariable(
    const TTypeSpec &StructSpec, TSlType *MemberType, uint32_t MemberIndex,
    llvm::StringRef InstanceName, TSourceLoc Location, TArraySizes *OuterSizes,
    bool KeepOutOfInterfaceList, TSlVariable *ParentMember,
    llvm::StringRef ParentName) {
  const TSlType &M = *MemberType;
  llvm::StringRef Field = fieldName(M);
  bool IOBlock = StructSpec.ioBlockMember;
  if (version >= 310 && M.getDeclaredPrecision() == EbpUndefined &&
      isPrecisionBasic(M.getBasicType())) {
    error(Location,
          "either a default precision should be defined or a precision "
          "qualifier should be used",
          "declaration", "%s", "");
    return nullptr;
  }
  // Only the field's own name is checked, before the instance and parent names are joined to it.
  checkReservedName(Location, Field, false);

  TTypeSpec Spec;
  Spec.basicType = M.getBasicType();
  Spec.qualifier = StructSpec.qualifier;
  Spec.size = M.getSize();
  Spec.matrix = M.isMatrix();
  Spec.matrixRows = M.getMatrixRows();
  Spec.matrixLayout = M.getMatrixLayout();
  Spec.precision = static_cast<uint16_t>(M.getPrecision());
  Spec.declaredPrecision = static_cast<uint16_t>(M.getDeclaredPrecision());
  Spec.location = M.getLocation();
  Spec.component = M.getAuxWord5();
  // This changes the caller's type object, which is why the callers pass members of a deep copy.
  MemberType->setQualifier(StructSpec.qualifier);

  // Outer dimensions come first, then the member's own: outer 3 and member [2] give the list 3, 2
  // and an arraySize of 3. The list is always new, so neither source list is altered.
  if (OuterSizes || M.isArray()) {
    if (!IOBlock && M.isArray())
      error(Location, "Varying struct cannot contain an array member", Field,
            "%s", "");
    auto *Dims = newPoolObject<TArraySizes>();
    if (OuterSizes)
      Dims->insert(Dims->end(), OuterSizes->begin(), OuterSizes->end());
    if (M.isArray()) {
      if (M.getArraySizes())
        Dims->insert(Dims->end(), M.getArraySizes()->begin(),
                     M.getArraySizes()->end());
      else
        Dims->push_back(static_cast<uint32_t>(M.getArraySize()));
    }
    Spec.array = 1;
    Spec.arraySize = Dims->empty() ? 0 : static_cast<int32_t>((*Dims)[0]);
    Spec.arraySizes = Dims;
  }
  if (M.getStruct()) {
    if (!IOBlock)
      error(Location, "Varying struct cannot contain an struct member", Field,
            "%s", "");
    auto *Copy = new TSlType();
    deepCopyType(*Copy, M);
    Spec.structType = Copy;
  }

  // An empty ParentName marks a member that sits directly in the block. Only such a member may
  // carry interpolation qualifiers; a field of a struct member or of a plain varying struct may
  // not.
  bool DirectBlockMember = IOBlock && ParentName.empty();
  bool Own = hasOwnInterpolation(M);
  if (Own && !DirectBlockMember)
    error(Location,
          "struct member may not contain qualifiers other than precision "
          "qualifier",
          Field, "%s", "");
  // The sources are tried in order: the member's own flags, the struct member around it, then the
  // block. They are not merged, so one qualifier on the member replaces the block's whole set.
  if (Own) {
    for (int I = 0; I < 3; ++I)
      Spec.interpolation[I] = M.getFlagByte(2 + I);
    Spec.auxiliary[0] = M.getFlagByte(5);
    Spec.auxiliary[1] = M.getFlagByte(6);
  } else if (ParentMember) {
    const TSlType &PT = ParentMember->getType();
    for (int I = 0; I < 3; ++I)
      Spec.interpolation[I] = PT.getFlagByte(2 + I);
    Spec.auxiliary[0] = PT.getFlagByte(5);
    Spec.auxiliary[1] = PT.getFlagByte(6);
  } else if (DirectBlockMember) {
    for (int I = 0; I < 3; ++I)
      Spec.interpolation[I] = StructSpec.interpolation[I];
    Spec.auxiliary[0] = StructSpec.auxiliary[0];
    Spec.auxiliary[1] = StructSpec.auxiliary[1];
  }
  // Integers cannot be interpolated, so this overrides whatever was chosen above and must come
  // after it.
  if (Spec.basicType == EbtInt || Spec.basicType == EbtUint) {
    Spec.interpolation[0] = 1;
    Spec.interpolation[1] = 0;
    Spec.interpolation[2] = 0;
  }

  // Empty parts are skipped together with their dot: instance v, member m and field f give
  // "v.m.f", and without an instance name the result is "m.f".
  std::string Name;
  for (llvm::StringRef Part : {InstanceName, ParentName, Field}) {
    if (Part.empty())
      continue;
    if (!Name.empty())
      Name += '.';
    Name += Part.str();
  }
  TSlVariable *V = insertVariable(Location, Name, Spec);
  if (!V) {
    error(Location, "Varying IO member var creation failed", Name, "%s", "");
    return nullptr;
  }
  V->getType().setBlockSymbol(nullptr);
  // For a block Blk with instance v and field uv, the variable is called "v.uv" in the symbol
  // table but carries "Blk.uv" as its NameC.
  if (IOBlock && StructSpec.structType) {
    // Stages match the members of an interface block by the block's name and
    // the member's, whatever the instance is called.
    if (TString *Block = StructSpec.structType->getTypeName()) {
      std::string Qualified(Block->data(), Block->size());
      for (llvm::StringRef Part : {ParentName, Field})
        if (!Part.empty())
          Qualified += "." + Part.str();
      V->getType().setFlagByte(8, 1);
      V->getType().setNameC(Qualified.data(), Qualified.size());
    }
  }
  // A plain varying struct's member records its index and the struct's type name instead of a
  // qualified name.
  if (!IOBlock) {
    V->getType().setMemberIndex(static_cast<int32_t>(MemberIndex));
    if (StructSpec.structType)
      if (TString *TypeName = StructSpec.structType->getTypeName())
        V->getType().setNameA(TypeName->data(), TypeName->size());
  }
  // Variables are appended as they are created, so the list follows declaration order.
  if (!KeepOutOfInterfaceList)
    interfaceVariables.push_back(V);
  return V;
}
