//===- ParseInterfaceBlocks.cpp - Interface block routing -----------------===//
//
// The three block declaration actions of the grammar (no instance name, a
// plain instance name, an instance array) check what every block shares and
// hand the block to its kind: uniform and buffer blocks, the redeclared
// gl_PerVertex, or input, output and patch blocks. Per-vertex block arrays
// without size get the size the stage layout implies.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"

namespace {
// Bit position in the first extension mask word, so the request passes 1u << 10.
constexpr unsigned RowShaderIoBlocks = 10;

// Vertex count that sizes per-vertex arrays: code 3 gives 4 and code 4 gives 3. Codes outside 1 to
// 5, including 0 for a layout not seen yet, give 0, which the callers below treat as "size not
// known".
uint32_t primitiveVertices(uint32_t Primitive) {
  static const uint32_t Counts[] = {0, 1, 2, 4, 3, 6};
  return Primitive >= 1 && Primitive <= 5 ? Counts[Primitive] : 0;
}
} // namespace

// The first unsized array member is reported; a buffer block's last member
// may be unsized.
static void checkUnsizedMembers(TParseContext &P, uint32_t Storage,
                                const TTypeList &Members) {
  for (size_t I = 0; I < Members.size(); ++I) {
    const TSlType &M = *Members[I].type;
    // Leaving the loop here skips nothing else, since this is the last member.
    if (Storage == EvqBuffer && I + 1 == Members.size())
      break;
    // An array size of 0 stands for empty brackets.
    if (M.isArray() && M.getArraySize() == 0) {
      // The member may have no name; the error then carries an empty token.
      TString *Name = M.getFieldName();
      P.error(Members[I].line, "Invalide unsized array declaration!",
              Name ? llvm::StringRef(Name->data(), Name->size()) : "", "%s",
              "");
      return;
    }
  }
}

static void reportNotABlockStorage(TParseContext &P, uint32_t Storage,
                                   TSourceLoc Location) {
  P.error(Location, "block definitions are allowed only for uniforms/buffers",
          getQualifierName(Storage), "%s", "");
}

// Errors do not end the routing by themselves: a block with a bad member is still declared, so
// later uses of its names can be resolved.
void TParseContext::addInterfaceBlock(const TTypeSpec &BlockSpec,
                                      llvm::StringRef BlockName,
                                      TTypeList *Members, TSourceLoc Location) {
  uint32_t Storage = BlockSpec.qualifier;
  checkUnsizedMembers(*this, Storage, *Members);
  // This must come before the switch, because in geometry and tessellation evaluation shaders a
  // gl_PerVertex output would otherwise be declared as an ordinary block. A false result may also
  // follow an error line, and the block then takes the ordinary route.
  if (isPerVertexOutputRedeclaration(BlockName, Storage, Location)) {
    redeclarePerVertexOutput(BlockName, Members, Location);
    return;
  }
  switch (Storage) {
  case EvqUniform:
  case EvqBuffer:
    declareBlockWithoutInstance(BlockSpec, BlockName, Members, Location);
    return;
  case EvqVaryingIn:
  case EvqVaryingOut:
  case EvqPatchIn:
  case EvqPatchOut:
    break;
  // Only these two stages may write such outputs without an instance name. In tessellation
  // control, per-vertex outputs are arrays and so need one.
  case EvqOutput:
    if (stage == EskGeometry || stage == EskTessEvaluation)
      break;
    reportNotABlockStorage(*this, Storage, Location);
    return;
  default:
    reportNotABlockStorage(*this, Storage, Location);
    return;
  }
  // A non-zero result means the extension is missing. The error flag is raised, but the block is
  // declared all the same.
  if (requireExtension(Location, 1u << RowShaderIoBlocks, 0, BlockName))
    errorFlag = 1;
  declareIOBlock(BlockSpec, Members, "", Location, BlockName, nullptr, false,
                 false);
}

// A single named instance is never a gl_PerVertex redeclaration, so the storage qualifier alone
// picks the route.
void TParseContext::addInterfaceBlockInstance(const TTypeSpec &BlockSpec,
                                              llvm::StringRef BlockName,
                                              TTypeList *Members,
                                              llvm::StringRef InstanceName,
                                              TSourceLoc Location) {
  uint32_t Storage = BlockSpec.qualifier;
  checkUnsizedMembers(*this, Storage, *Members);
  switch (Storage) {
  case EvqUniform:
  case EvqBuffer:
    // The block and its instance share one source position, hence the repeated argument.
    declareBlockInstance(BlockSpec, BlockName, Members, InstanceName, Location,
                         Location);
    return;
  case EvqVaryingIn:
  case EvqVaryingOut:
  case EvqInput:
  case EvqOutput:
  case EvqPatchIn:
  case EvqPatchOut:
    declareIOBlock(BlockSpec, Members, InstanceName, Location, BlockName,
                   nullptr, false, false);
    return;
  default:
    reportNotABlockStorage(*this, Storage, Location);
    return;
  }
}

// A null Sizes means empty brackets, and the size is then derived from the stage. With Sizes
// given, the written size is compared with the layout where the stage fixes one.
void TParseContext::addInterfaceBlockArray(
    const TTypeSpec &BlockSpec, llvm::StringRef BlockName, TTypeList *Members,
    llvm::StringRef InstanceName, TArraySizes *Sizes, TSourceLoc Location) {
  uint32_t Storage = BlockSpec.qualifier;
  checkUnsizedMembers(*this, Storage, *Members);
  bool Tessellation = stage == EskTessControl || stage == EskTessEvaluation;

  if (!Sizes) {
    if (BlockName == "gl_PerVertex") {
      redeclarePerVertexArray(BlockSpec, Storage, Members, InstanceName,
                              Location);
      return;
    }
    // Only per-vertex inputs and outputs have a size the stage can imply; for other storage the
    // block is dropped after the error.
    if (Storage != EvqInput && Storage != EvqOutput) {
      error(Location, "IO Block wrong declaration", "", "%s", "");
      return;
    }
    bool Input = Storage == EvqInput;
    uint32_t Size = 0;
    bool Waits = false;
    if (Tessellation && Input)
      Size = static_cast<uint32_t>(resourceContext->getMaxPatchVertices());
    else if (stage == EskTessControl)
      Size = tessLayout.outputPatchVertices;
    else if (stage == EskGeometry && Input)
      Size = primitiveVertices(geometryLayout.inputPrimitive);
    if (Size == 0) {
      // The layout that sizes these arrays may still come.
      Waits = (stage == EskTessControl && !Input) ||
              (stage == EskGeometry && Input);
      // A tessellation evaluation output may stay at size 0 without an error. A geometry output,
      // or either direction in a vertex shader, is reported, yet still declared with size 0.
      if (!Waits && !(stage == EskTessEvaluation && !Input))
        error(Location, "Non-zero positive array size needs to be specified",
              "", "%s", "");
    }
    // One dimension whose entry is Size, which stays 0 while the layout is awaited.
    auto *One = newPoolObject<TArraySizes>(1, Size);
    declareIOBlock(BlockSpec, Members, InstanceName, Location, BlockName, One,
                   Waits, false);
    return;
  }

  // Tested before the switch, which would take a sized gl_in for an ordinary input block.
  if (isPerVertexInputArrayRedeclaration(BlockName, InstanceName, Storage,
                                         Location)) {
    redeclarePerVertexInputArray(InstanceName, Members, Sizes, Location);
    return;
  }
  // Agreement says that the stage fixes the size; Expected is that size, or 0 while the layout is
  // still to come. Both are needed to tell "no rule" from "rule not known yet".
  uint32_t Expected = 0;
  bool Agreement = false;
  switch (Storage) {
  case EvqVaryingIn:
  case EvqVaryingOut:
  case EvqPatchIn:
  case EvqPatchOut:
    break;
  case EvqUniform:
  case EvqBuffer:
    declareBlockInstanceArray(BlockSpec, BlockName, Members, InstanceName,
                              Sizes, Location, Location);
    return;
  case EvqInput:
    if (stage == EskGeometry) {
      Agreement = true;
      Expected = primitiveVertices(geometryLayout.inputPrimitive);
    } else if (Tessellation) {
      Agreement = true;
      Expected = static_cast<uint32_t>(resourceContext->getMaxPatchVertices());
    }
    break;
  // Only tessellation control ties its output arrays to a layout; in other stages the written size
  // is taken without comparison.
  case EvqOutput:
    if (stage == EskTessControl) {
      Agreement = true;
      Expected = tessLayout.outputPatchVertices;
    }
    break;
  default:
    reportNotABlockStorage(*this, Storage, Location);
    return;
  }
  bool Waits = false;
  if (Agreement) {
    // With input primitive code 4 Expected is 3, so a written size of 4 is reported here. If the
    // primitive is not declared yet, Expected is 0 and the comparison is put off through Waits.
    // Only the first dimension counts.
    if (Expected == 0)
      Waits = true;
    else if (!Sizes->empty() && (*Sizes)[0] != Expected)
      error(Location,
            "input/output array size doesn't match with layout declaration", "",
            "%s", "");
  }
  // The last flag marks a sized array still to be compared; the flag before it, used in the
  // unsized branch, marks an array still to be sized.
  declareIOBlock(BlockSpec, Members, InstanceName, Location, BlockName, Sizes,
                 false, Waits);
}
