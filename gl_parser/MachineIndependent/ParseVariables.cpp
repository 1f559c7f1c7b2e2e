//===- ParseVariables.cpp - Array and variable symbols --------------------===//
//
// Every variable of a shader enters the symbol table through one of two
// operations: one for arrays (also the redeclaration of an array declared
// without a size) and one for everything else. Beside them, the checks the
// grammars run on array declarators.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "gl_core/irgen/ShaderRequest.h"

#include <algorithm>
#include <cinttypes>

namespace {

// Turns each declarator into a variable of the innermost symbol level, or reports why it cannot.
// The two insert operations run their checks on the specifier first, build the symbol with
// createVariable, give it a unique id and insert it. Only then is its size measured, by
// checkCapacity against the budget that storageCapacity picks for the qualifier and stage. An
// array name already declared in the same scope takes another path: its existing symbol is
// completed in place. A null result therefore does not prove that the name is undeclared. The
// int-returning checks answer 0 for acceptance and 1 after reporting an error.
bool invariantAllowed(uint32_t Q) {
  return Q == EvqVaryingIn || Q == EvqVaryingOut || Q == EvqOutput ||
         Q == EvqPatchOut;
}

// Symbols keep their name by reference: the grammar's text does not live
// as long as the pool.
llvm::StringRef poolName(llvm::StringRef Name) {
  TString *S = NewPoolTString(Name.data(), Name.size());
  VGPU_ASSERT(S, "no pool memory for a symbol name");
  return llvm::StringRef(S->data(), S->size());
}

// The division test runs before the product is used, so a wrapped value never escapes. With A =
// 2^62 and B = 4 the true product 2^64 would wrap to 0; here A exceeds Saturated / 4, and the
// result is 2^63 - 1. The test of B keeps the division away from zero.
uint64_t saturatedProduct(uint64_t A, uint64_t B) {
  constexpr uint64_t Saturated = UINT64_MAX / 2;
  return B && A > Saturated / B ? Saturated : std::min(A * B, Saturated);
}

// The most components (bytes for shared variables and blocks) that storage
// of qualifier
// Q can hold in the stage under the device's limits; 0 when no limit
// applies.
uint64_t storageCapacity(const vglc::DeviceInfo &Ctx, uint32_t Stage,
                         uint32_t Q) {
  // Limits are read as signed numbers. A negative one becomes 0, which callers treat as "no
  // limit", instead of turning into a huge unsigned capacity.
  auto L = [&](unsigned Word) {
    return uint64_t(std::max<int32_t>(0, Ctx.getLimit(Word)));
  };
  switch (Q) {
  case EvqUniform: {
    // Indexed by stage number, so the order of the entries must follow the numbering of the
    // stages.
    static const unsigned Words[6] = {
        vglc::LimitMaxVertexUniformVectors,
        vglc::LimitMaxFragmentUniformVectors,
        vglc::LimitMaxGeometryUniformComponents,
        vglc::LimitMaxTessControlUniformComponents,
        vglc::LimitMaxTessEvaluationUniformComponents,
        vglc::LimitMaxComputeUniformComponents};
    if (Stage >= 6)
      return 0;
    // The first two entries count vectors of four components, the others count components already:
    // a limit of 256 vectors gives 1024 components.
    return Stage <= 1 ? 4 * L(Words[Stage]) : L(Words[Stage]);
  }
  case EvqShared:
    return L(vglc::LimitMaxComputeSharedMemorySize);
  // A single uniform block is measured by its layout when IR is generated;
  // each block of an array of them is measured here.
  case EvqUniformBlock:
    return L(vglc::LimitMaxUniformBlockSize);
  case EvqShaderStorageObject:
    return L(vglc::LimitMaxBufferBlockSize);
  case EvqAttribute:
  case EvqVaryingIn:
  case EvqVaryingOut:
  case EvqCentroidIn:
  case EvqCentroidOut:
  case EvqInput:
  case EvqOutput:
  case EvqPatchIn:
  case EvqPatchOut: {
    // Whatever the stage and direction: the largest interface budget of
    // any stage, for every vertex of a patch.
    uint64_t Vectors = std::max(
        {L(vglc::LimitMaxVertexAttribs), L(vglc::LimitMaxVaryingVectors),
         L(vglc::LimitMaxVertexOutputVectors),
         L(vglc::LimitMaxFragmentInputVectors)});
    uint64_t Components = std::max(
        {4 * Vectors, L(vglc::LimitMaxGeometryInputComponents),
         L(vglc::LimitMaxGeometryOutputComponents),
         L(vglc::LimitMaxTessControlInputComponents),
         L(vglc::LimitMaxTessControlOutputComponents),
         L(vglc::LimitMaxTessEvaluationInputComponents),
         L(vglc::LimitMaxTessEvaluationOutputComponents),
         L(vglc::LimitMaxTessPatchComponents)});
    // A patch vertex limit of 0 must not wipe out the whole budget, hence the factor of at least
    // 1. With 128 components and 32 patch vertices the capacity is 4096.
    return Components * std::max<uint64_t>(1, L(vglc::LimitMaxPatchVertices));
  }
  default:
    return 0;
  }
}

} // namespace

// Returns true only after reporting an error. Without device information, or for a qualifier with
// no capacity, any size is accepted.
bool TParseContext::checkCapacity(TSourceLoc Location,
                                  llvm::StringRef Identifier,
                                  const TSlType &Type) {
  if (!resourceContext)
    return false;
  uint32_t Q = Type.getQualifier();
  uint64_t Capacity = storageCapacity(*resourceContext, stage, Q);
  if (Capacity == 0)
    return false;
  if (Q == EvqUniformBlock && !Type.isArray())
    return false;
  // A block's limit holds for each block of an array of blocks.
  bool Block = Q == EvqUniformBlock || Q == EvqShaderStorageObject;
  uint64_t Need;
  if (Block && Type.isArray()) {
    // Three blocks of 3000 components each need 12000 bytes apiece and pass a limit of 16384,
    // although together they take 36000. Arrays that are not blocks are counted whole in the other
    // branch.
    TSlType Element;
    TSlType::copyElementType(Element, Type);
    Need = Element.getSaturatedComponentCount();
  } else {
    Need = Type.getSaturatedComponentCount();
  }
  bool Bytes = Block || Q == EvqShared;
  // Block and shared memory limits are in bytes, at 4 bytes per component. The product saturates
  // because Need may already be a saturated count.
  if (Bytes)
    Need = saturatedProduct(Need, 4);
  if (Need <= Capacity)
    return false;
  error(Location, "array too large for the device's resource limits",
        Identifier, "(%" PRIu64 " %s, at most %" PRIu64 ")", Need,
        Bytes ? "bytes" : "components", Capacity);
  return true;
}

// Creates the variable with its shared-memory accounting; an array
// variable's type is an array whatever the specifier says.
static TSlVariable *createVariable(TParseContext &P, llvm::StringRef Identifier,
                                   const TTypeSpec &Spec, bool IsArray) {
  auto *V = new TSlVariable(poolName(Identifier), TSlType(Spec));
  if (IsArray)
    V->getType().setArray(true, Spec.arraySize);
  // Comes after setArray, so that the component count is taken from the final type. A shared
  // variable of 400 components adds 1600 bytes to the compute layout's total.
  if (Spec.qualifier == EvqShared) {
    V->setVariableKind(EvkShared);
    P.computeLayout.sharedMemorySize +=
        4 * V->getType().getTotalComponentCount();
  }
  return V;
}

// PendingUnsized lets an array through without a size and queues it in pendingUnsizedIOArrays;
// PendingSized queues a new array in pendingSizedIOArrays. If both are set, the unsized list wins.
// Neither flag has an effect on a redeclaration, which returns the symbol found.
TSlVariable *TParseContext::insertArrayVariable(TSourceLoc Location,
                                                llvm::StringRef Identifier,
                                                TTypeSpec &Spec,
                                                bool PendingUnsized,
                                                bool PendingSized) {
  if (checkBindingLimit(Location, Identifier, Spec) ||
      checkSubsampled(Location, Spec)) {
    markError();
    return nullptr;
  }
  // Reported without returning: the variable is still declared, so that later uses of it resolve.
  if (Spec.invariant && !invariantAllowed(Spec.qualifier))
    error(Location,
          "'invariant' is only legal type-qualifer for shader outputs and "
          "varyings",
          "Error", "%s", "");

  bool SameScope = false;
  // Only a match in the same scope is a redeclaration. A name found in an outer scope is hidden by
  // a new variable.
  TSlSymbol *Found = symbolTable->find(Identifier, nullptr, &SameScope);
  if (Found && SameScope) {
    if (!Found->isVariable()) {
      error(Location, "variable expected", Identifier, "%s", "");
      return nullptr;
    }
    auto *V = static_cast<TSlVariable *>(Found);
    TSlType &Old = V->getType();
    if (!Old.isArray()) {
      error(Location, "redeclaring non-array as array", Identifier, "%s", "");
      return nullptr;
    }
    // Only an array still without a size can be completed; repeating the same size is refused too.
    if (Old.getArraySize() >= 1) {
      error(Location, "redeclaration of array with size", Identifier, "%s", "");
      return nullptr;
    }
    // Compares the element types alone: basic type, vector size, matrix shape and structure. The
    // array sizes are dealt with below.
    TSlType New(Spec);
    if (New.getBasicType() != Old.getBasicType() ||
        New.getSize() != Old.getSize() || New.isMatrix() != Old.isMatrix() ||
        New.getMatrixRows() != Old.getMatrixRows() ||
        New.getStruct() != Old.getStruct()) {
      error(Location, "redeclaration of array with a different type",
            Identifier, "%s", "");
      return nullptr;
    }
    const int32_t NewSize = Spec.arraySize;
    // The variable's type heads the chain of the types that index it.
    for (TSlType *T = &Old; T; T = T->getImplicitSizeLink()) {
      if (int64_t(T->getImplicitArraySize()) > NewSize) {
        error(Location, "higher index value already used for the array",
              Identifier, "%s", "");
        return nullptr;
      }
      if (T->getImplicitSizeLink() == &Old)
        break;
    }
    // Types handed out while the array had no size must learn it as well, or they would disagree
    // with the variable. The head is set separately below, and stays unsized when the new size is
    // 0.
    for (TSlType *T = Old.getImplicitSizeLink(); T && T != &Old;
         T = T->getImplicitSizeLink())
      T->setArray(true, NewSize);
    if (NewSize != 0)
      Old.setArray(true, NewSize);
    if (Old.getBasicType() == EbtVoid) {
      error(Location, "illegal use of type 'void'", Identifier, "%s", "");
      return nullptr;
    }
    return V;
  }

  // Tested only for new names: a redeclaration has returned above and skips this check.
  if (checkReservedName(Location, Identifier, false))
    return nullptr;
  TSlVariable *V = createVariable(*this, Identifier, Spec, true);
  // Besides pending arrays, only outputs of stage 4 may lack a size. The test stands before the
  // insertion, so a refused array never enters the table.
  if (!PendingUnsized && Spec.arraySize < 1 &&
      !(Spec.qualifier == EvqOutput && stage == 4)) {
    error(Location, "Non-zero positive array size needs to be specified",
          Identifier, "%s", "");
    return nullptr;
  }

  V->setUniqueId(symbolTable->nextUniqueId());
  if (!symbolTable->getInnermostLevel()->insert(V)) {
    error(Location, "INTERNAL ERROR inserting new symbol", Identifier, "%s",
          "");
    return nullptr;
  }
  if (PendingUnsized)
    pendingUnsizedIOArrays.push_back(V);
  else if (PendingSized)
    pendingSizedIOArrays.push_back(V);
  // The variable stays declared, so that its uses are not reported again.
  if (checkCapacity(Location, Identifier, V->getType()))
    return nullptr;

  // Runs after the insertion, so a void array is reported and yields null, yet its name stays in
  // the table.
  if (Spec.basicType == EbtVoid) {
    error(Location, "illegal use of type 'void'", Identifier, "%s", "");
    return nullptr;
  }
  return V;
}

// Passes neither pending flag, so the declarator must carry a size unless it is an output of stage
// 4 or redeclares an array.
int TParseContext::checkArrayDeclaration(TSourceLoc Location,
                                         llvm::StringRef Identifier,
                                         TTypeSpec &Spec, TSlVariable *&Out) {
  Out = insertArrayVariable(Location, Identifier, Spec, false, false);
  return Out ? 0 : 1;
}

TSlVariable *TParseContext::insertVariable(TSourceLoc Location,
                                           llvm::StringRef Identifier,
                                           TTypeSpec &Spec) {
  if (checkReservedName(Location, Identifier, false) ||
      checkSubsampled(Location, Spec) ||
      checkBindingLimit(Location, Identifier, Spec)) {
    markError();
    return nullptr;
  }
  // Spec.array tells whether the specifier itself is an array, as in "in vec4[] v". EvqPatchIn and
  // EvqPatchOut are separate qualifiers and match neither this test nor the next, so patch
  // variables need not be arrays.
  if ((stage == 2 || stage == 4) && Spec.qualifier == EvqInput && !Spec.array) {
    error(Location, "TessEvaluation/Geometry input has to be declared as array",
          Identifier, "%s", "");
    return nullptr;
  }
  if (stage == 3 &&
      (Spec.qualifier == EvqInput || Spec.qualifier == EvqOutput) &&
      !Spec.array) {
    error(Location, "TessControl input/output has to be declared as array",
          Identifier, "%s", "");
    return nullptr;
  }
  if (Spec.invariant && !invariantAllowed(Spec.qualifier))
    error(Location,
          "'invariant' is only legal type-qualifer for shader outputs and "
          "varyings",
          "Error", "%s", "");

  TSlVariable *V = createVariable(*this, Identifier, Spec, false);
  V->setUniqueId(symbolTable->nextUniqueId());
  // No lookup comes first here: a second declaration of the name in this level shows up as a
  // failed insertion.
  if (!symbolTable->getInnermostLevel()->insert(V)) {
    error(Location, "redefinition", Identifier, "%s", "");
    return nullptr;
  }
  if (Spec.basicType == EbtVoid) {
    error(Location, "illegal use of type 'void'", Identifier, "%s", "");
    return nullptr;
  }
  // A structure or a block may hold more than its storage can; the
  // variable stays declared, so that its uses are not reported again.
  checkCapacity(Location, Identifier, V->getType());
  // Returned even when checkCapacity has reported an error, whereas insertArrayVariable returns
  // null in that case.
  return V;
}

int TParseContext::evaluateArraySize(TSourceLoc Location, TAstTypedNode *Size,
                                     int &OutSize) {
  // Set before any check, so that a caller going on after an error still has a positive size to
  // work with.
  OutSize = 1;
  TAstConstantNode *C = Size ? Size->getAsConstant() : nullptr;
  if (!C || !C->getUnionArrayPointer()) {
    // Vulkan sizes that are not folded here (specialisation constants) are
    // taken as 8.
    if (vulkan) {
      OutSize = 8;
      return 0;
    }
    error(Location, "array size must be a constant expression", "", "%s", "");
    return 1;
  }
  uint32_t B = C->getBasicType();
  if (B != EbtInt && B != EbtUint) {
    error(Location, "array size must be an integer expression", "", "%s", "");
    return 1;
  }
  // The size is held in a signed 32-bit integer, so 2147483647 is the largest that can pass the
  // test below.
  int32_t Value = C->getUnionArrayPointer()[0].getIConst();
  if (Value <= 0) {
    error(Location, "array size must be a positive integer", "", "%s", "");
    return 1;
  }
  OutSize = Value;
  return 0;
}

int TParseContext::checkArrayQualifier(TSourceLoc Location,
                                       const TTypeSpec &Spec) {
  if (Spec.qualifier != EvqAttribute)
    return 0;
  TString Text = TSlType(Spec).toString();
  error(Location, "cannot declare arrays of this qualifier",
        llvm::StringRef(Text.data(), Text.size()), "%s", "");
  return 1;
}

// Spec.array is set when the specifier already is an array, so the declarator's own brackets add a
// second dimension, as in "float[2] a[3]". This is accepted from version 310 on.
int TParseContext::checkArrayOfArrays(TSourceLoc Location,
                                      const TTypeSpec &Spec) {
  if (!Spec.array || version >= 310)
    return 0;
  TString Text = TSlType(Spec).toString();
  error(Location, "cannot declare arrays of arrays",
        llvm::StringRef(Text.data(), Text.size()), "%s", "");
  return 1;
}

// A size of 0 marks an unsized member. Only the first one is reported, with an empty name if the
// field has none.
int TParseContext::checkMemberArraySizes(const TTypeList &Members) {
  for (const TTypeLine &Member : Members) {
    if (!Member.type->isArray() || Member.type->getArraySize() != 0)
      continue;
    TString *Name = Member.type->getFieldName();
    error(Member.line, "Invalide unsized array declaration!",
          Name ? llvm::StringRef(Name->data(), Name->size()) : "", "%s", "");
    return 1;
  }
  return 0;
}
