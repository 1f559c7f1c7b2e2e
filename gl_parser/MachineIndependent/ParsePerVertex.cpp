//===- ParsePerVertex.cpp - gl_PerVertex, gl_in and gl_out redeclaration --===//
//
// A shader may redeclare the built-in per-vertex block to say which members
// it uses and to size the clip and cull arrays: as an output block without
// instance name, as gl_in (with or without size) or as gl_out. The
// redeclaration builds the canonical member list and has the symbol table
// declare the block, the arrays and the members in place of the lazily
// declared built-ins; it must come before any use of them.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <string>

#define VGLC_PARSE_HELPER_PATH "gl_parser/MachineIndependent/ParseHelper"
#define VGLC_PARSE_ASSERT(Cond, Msg)                                           \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_PARSE_HELPER_PATH, __LINE__);                   \
  } while (false)

namespace {
// Both rows lie in the first extension word, so they are tested and requested with a plain shift.
constexpr unsigned RowShaderIoBlocks = 10;
constexpr unsigned RowClipCullDistance = 28;

// Builds one float member of the canonical block: Size is the component count, 4 for the position
// and 1 for the others. The name is passed with its length because a StringRef need not end in a
// zero byte.
TSlType *canonicalMember(uint32_t Qualifier, int Size, bool Array,
                         int ArraySize, llvm::StringRef Name) {
  auto *T = new TSlType(EbtFloat, Qualifier, Size, false, Array);
  if (Array)
    T->setArraySize(ArraySize);
  T->setNameB(Name.data(), Name.size());
  return T;
}

// Returns 0 while the input primitive is unknown, which sends the array to the list of unsized
// ones.
uint32_t primitiveVertices(uint32_t Primitive) {
  static const uint32_t Counts[] = {0, 1, 2, 4, 3, 6};
  return Primitive >= 1 && Primitive <= 5 ? Counts[Primitive] : 0;
}
} // namespace

// True only for a valid first redeclaration of the output block. False covers both "not this case"
// and "already reported", so the caller continues with ordinary block handling either way.
bool TParseContext::isPerVertexOutputRedeclaration(llvm::StringRef BlockName,
                                                   uint32_t Storage,
                                                   TSourceLoc Location) {
  if (BlockName != "gl_PerVertex")
    return false;
  // Checked before the stage and storage, so once the output block exists any further gl_PerVertex
  // without an instance name is reported.
  if (symbolTable->getPerVertexOutputBlock()) {
    error(Location, "gl_PerVertex redefinition", "", "%s", "");
    return false;
  }
  // The same output carries EvqVaryingOut in a vertex shader but EvqOutput in the later stages.
  // Tessellation control is refused because its output block is redeclared through gl_out.
  if (stage == EskVertex)
    return Storage == EvqVaryingOut;
  if (stage == EskGeometry || stage == EskTessEvaluation)
    return Storage == EvqOutput;
  error(Location, "gl_PerVertex declared in wrong shader", "", "%s", "");
  return false;
}

// Recognizes the form with a written array size, which only gl_in may have. As with the output
// test, false may follow an error line.
bool TParseContext::isPerVertexInputArrayRedeclaration(
    llvm::StringRef BlockName, llvm::StringRef InstanceName, uint32_t Storage,
    TSourceLoc Location) {
  if ((stage != EskGeometry && stage != EskTessControl &&
       stage != EskTessEvaluation) ||
      BlockName != "gl_PerVertex")
    return false;
  if (Storage != EvqInput) {
    error(Location, "gl_in[..] redefinition is only allowed for in", "", "%s",
          "");
    return false;
  }
  if (InstanceName != "gl_in") {
    error(Location, "Can not redeclare gl_out with array size", "", "%s", "");
    return false;
  }
  // The input block is tracked by its name in the symbol table, the output block by its own slot.
  // One shader can therefore redeclare both.
  if (symbolTable->find("gl_PerVertex")) {
    error(Location, "gl_PerVertex redeclared multiple times", "", "%s", "");
    return false;
  }
  return true;
}

// Turns the shader's members into a list with a fixed order: position, point size, clip, cull.
// Flags and the two sizes are filled by the member check and reused by the callers; null means
// that the check failed.
TTypeList *TParseContext::buildPerVertexMemberList(TTypeList *Members,
                                                   bool (&Flags)[4],
                                                   int &ClipSize,
                                                   int &CullSize) {
  if (!checkPerVertexMembers(Members, Flags, ClipSize, CullSize))
    return nullptr;
  auto *List = newPoolObject<TTypeList>();
  // The position entry is added even if the shader left it out, under a dummy name. Entry 0 is
  // thus always the position, which declarePerVertexOutputMembers depends on.
  List->push_back(
      {canonicalMember(EvqPosition, 4, false, 0,
                       Flags[0] ? "gl_Position" : "$dummy_Position"),
       0});
  if (Flags[1])
    List->push_back(
        {canonicalMember(EvqPointSize, 1, false, 0, "gl_PointSize"), 0});
  if (Flags[2])
    List->push_back(
        {canonicalMember(EvqClipDistance, 1, true, ClipSize, "gl_ClipDistance"),
         0});
  if (Flags[3])
    List->push_back(
        {canonicalMember(EvqCullDistance, 1, true, CullSize, "gl_CullDistance"),
         0});
  return List;
}

// Declares each redeclared member as a variable of its own, since a block without an instance name
// exposes its members directly. Flags and list must come from the same buildPerVertexMemberList
// call.
void TParseContext::declarePerVertexOutputMembers(TTypeList *Canonical,
                                                  const bool (&Flags)[4],
                                                  int ClipSize, int CullSize) {
  static const char *const Names[] = {"gl_Position", "gl_PointSize",
                                      "gl_ClipDistance", "gl_CullDistance"};
  size_t Entry = 0; // canonical list entry of member I
  int32_t Index = 0;
  for (int I = 0; I < 4; ++I) {
    // The position entry is always there, named or dummy.
    bool InList = I == 0 || Flags[I];
    if (!InList)
      continue;
    // The entry is consumed before the flag is tested, so a dummy position is stepped over and not
    // mistaken for the next member. With only point size and cull distance present, they are read
    // from entries 1 and 2.
    TSlType *MemberType = (*Canonical)[Entry++].type;
    if (!Flags[I])
      continue;
    // The qualified name and the member index go on a copy, as the entry in the canonical list
    // keeps its plain name.
    TSlType T(*MemberType);
    if (I == 2)
      T.setArray(true, ClipSize);
    if (I == 3)
      T.setArray(true, CullSize);
    std::string Qualified = std::string("gl_PerVertex.") + Names[I];
    // A failed allocation is logged by the setter and leaves no name.
    T.setNameC(Qualified.data(), Qualified.size());
    T.setMemberIndex(Index++);
    // The variable is found by its bare name, such as gl_Position, while its type holds the name
    // with the block prefix.
    auto *V = new TSlVariable(Names[I], T);
    V->setUniqueId(symbolTable->nextUniqueId());
    symbolTable->getBuiltInLevel()->insert(V);
  }
}

// Use before redeclaration and a missing extension are reported but do not stop the work here;
// only a failed member check does.
void TParseContext::redeclarePerVertexOutput(llvm::StringRef BlockName,
                                             TTypeList *Members,
                                             TSourceLoc Location) {
  if (perVertexUsed)
    error(Location, "gl_PerVertex declared after use", "", "%s", "");
  if (requireExtension(Location, 1u << RowShaderIoBlocks, 0, BlockName))
    errorFlag = 1;
  bool Flags[4] = {};
  int ClipSize = 0, CullSize = 0;
  TTypeList *Canonical =
      buildPerVertexMemberList(Members, Flags, ClipSize, CullSize);
  // Unlike the gl_in and gl_out paths, this adds no error line of its own.
  if (!Canonical)
    return;
  TSlVariable *Block = TSlSymbolTable::makePerVertexBlock(
      Canonical, Flags[1], Flags[2], Flags[3], ClipSize, CullSize);
  // The block is made without regard to direction, so the caller has to mark it as output.
  Block->getType().setQualifier(EvqInterfaceBlockOut);
  Block->getType().setPrecision(getDefaultPrecision());
  Block->getType().setSecondPrecision(getDefaultPrecision());
  // Filling this slot is what makes a later redeclaration count as a redefinition.
  symbolTable->setPerVertexOutputBlock(Block);
  // Only the vertex stage enters the block by name. The later stages also have gl_in, whose
  // redeclaration is refused when gl_PerVertex is already found in the table.
  if (stage == EskVertex) {
    Block->setUniqueId(symbolTable->nextUniqueId());
    symbolTable->getBuiltInLevel()->insert(Block);
  }
  declarePerVertexOutputMembers(Canonical, Flags, ClipSize, CullSize);
  // Sizes are recorded only for members the shader listed; otherwise the earlier values stand.
  if (Flags[2])
    clipCull.clipSize = static_cast<uint32_t>(ClipSize);
  if (Flags[3])
    clipCull.cullSize = static_cast<uint32_t>(CullSize);
}

// The clip and cull arrays of gl_in and gl_out need their extension; the
// sizes are recorded anyway.
static void recordClipCull(TParseContext &P, llvm::StringRef InstanceName,
                           const bool (&Flags)[4], int ClipSize, int CullSize,
                           TSourceLoc Location) {
  // Row 28 is bit 28 of the first extension word.
  bool Enabled = (P.enabledExtensions[0] >> RowClipCullDistance) & 1;
  // Only a listed member needs the extension, so a block with just position and point size passes.
  if (Flags[2] && !Enabled)
    P.error(Location, "gl_ClipDistance was used but extension is not enable!",
            InstanceName, "%s", "");
  if (Flags[3] && !Enabled)
    P.error(Location, "gl_CullDistance was used but extension is not enable!",
            InstanceName, "%s", "");
  if (Flags[2])
    P.clipCull.clipSize = static_cast<uint32_t>(ClipSize);
  if (Flags[3])
    P.clipCull.cullSize = static_cast<uint32_t>(CullSize);
}

// Here every failure ends the redeclaration, so gl_in is never half replaced. The block and the
// array are declared only after all checks have passed.
void TParseContext::redeclarePerVertexInputArray(llvm::StringRef InstanceName,
                                                 TTypeList *Members,
                                                 TArraySizes *Sizes,
                                                 TSourceLoc Location) {
  if (perVertexUsed) {
    error(Location, "gl_PerVertex declared after use", "", "%s", "");
    return;
  }
  // Every failure writes its line, the size shape included.
  if (!Sizes || Sizes->size() != 1 || (*Sizes)[0] == 0) {
    // Further dimensions and a written size of 0 are both refused, since the first entry is used
    // below as the array size.
    error(Location, "gl_in[..] needs exactly one non-zero array size", "", "%s",
          "");
    return;
  }
  bool Flags[4] = {};
  int ClipSize = 0, CullSize = 0;
  TTypeList *Canonical =
      buildPerVertexMemberList(Members, Flags, ClipSize, CullSize);
  if (!Canonical) {
    error(Location, "gl_PerVertex wrong declaration", "", "%s", "");
    return;
  }
  recordClipCull(*this, InstanceName, Flags, ClipSize, CullSize, Location);
  // The block and the array are built from the same member list, flags and sizes, so the elements
  // of gl_in match the block.
  symbolTable->declarePerVertexBlock(Canonical, Flags[1], Flags[2], Flags[3],
                                     ClipSize, CullSize);
  symbolTable->declarePerVertexArray(
      "gl_in", EvqInterfaceBlockIn, static_cast<int>((*Sizes)[0]), Canonical,
      Flags[1], Flags[2], Flags[3], ClipSize, CullSize);
}

// Handles gl_in[] and gl_out[] with empty brackets. The first checks only report; work stops at a
// failed member check or, further down, at an instance name that is neither of the two.
void TParseContext::redeclarePerVertexArray(const TTypeSpec &BlockSpec,
                                            uint32_t Storage,
                                            TTypeList *Members,
                                            llvm::StringRef InstanceName,
                                            TSourceLoc Location) {
  bool In = InstanceName == "gl_in";
  bool Out = InstanceName == "gl_out";
  if (In) {
    // Input and output are each compared with their own record, so redeclaring gl_in does not
    // block gl_out.
    if (symbolTable->find("gl_PerVertex"))
      error(Location, "gl_PerVertex redefinition", "", "%s", "");
    if (stage != EskGeometry && stage != EskTessControl &&
        stage != EskTessEvaluation)
      error(Location, "gl_in[] can only be defined in GS/TCS/TES", "", "%s",
            "");
  } else if (Out) {
    if (symbolTable->getPerVertexOutputBlock())
      error(Location, "gl_PerVertex redefinition", "", "%s", "");
    if (stage != EskTessControl)
      error(Location, "gl_out[] can only be defined in TCS", "", "%s", "");
  } else {
    error(Location, "gl_PerVertex wrong declaration", "", "%s", "");
  }

  // Derives the size from the stage: patch outputs use the declared vertex count, patch inputs the
  // maximum, geometry inputs the primitive. It remains 0 if that layout has not been read or the
  // stage has no such array.
  uint32_t Size = 0;
  if (stage == EskTessControl)
    Size = Storage == EvqOutput
               ? tessLayout.outputPatchVertices
               : static_cast<uint32_t>(resourceContext->getMaxPatchVertices());
  else if (stage == EskGeometry && Storage == EvqInput)
    Size = primitiveVertices(geometryLayout.inputPrimitive);
  else if (stage == EskTessEvaluation && Storage == EvqInput)
    Size = static_cast<uint32_t>(resourceContext->getMaxPatchVertices());

  bool Flags[4] = {};
  int ClipSize = 0, CullSize = 0;
  TTypeList *Canonical =
      buildPerVertexMemberList(Members, Flags, ClipSize, CullSize);
  if (!Canonical) {
    error(Location, "gl_PerVertex wrong declaration", "", "%s", "");
    return;
  }
  recordClipCull(*this, InstanceName, Flags, ClipSize, CullSize, Location);

  // An input block is registered under its name, an output block only in its slot; the
  // redefinition tests above look in the same two places.
  if (In) {
    symbolTable->declarePerVertexBlock(Canonical, Flags[1], Flags[2], Flags[3],
                                       ClipSize, CullSize);
  } else if (Out) {
    TSlVariable *Block = TSlSymbolTable::makePerVertexBlock(
        Canonical, Flags[1], Flags[2], Flags[3], ClipSize, CullSize);
    Block->getType().setQualifier(EvqInterfaceBlockOut);
    symbolTable->setPerVertexOutputBlock(Block);
  } else {
    // Any other instance name was already reported above, so no array is declared for it.
    return;
  }
  TSlVariable *Array = symbolTable->declarePerVertexArray(
      In ? "gl_in" : "gl_out", In ? EvqInterfaceBlockIn : EvqInterfaceBlockOut,
      static_cast<int>(Size), Canonical, Flags[1], Flags[2], Flags[3], ClipSize,
      CullSize);
  // An array of size 0 waits here until resolveIOArraySizes gives it the size of the layout. A
  // geometry gl_in[] declared before its primitive code 5 is completed to 6 elements that way.
  if (Size == 0 && Array)
    pendingUnsizedIOArrays.push_back(Array);
}
