//===- ParseInitializers.cpp - Declarations with an initializer -----------===//
//
// A declarator with an initializer becomes an assignment node, or, for a
// const variable, a value array kept in the variable itself and no node.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <algorithm>
#include <string>

namespace {

// The ranges are inclusive and test raw basic type values, so renumbering that enumeration changes
// which types must have a precision.
bool needsPrecision(const TSlType &T) {
  uint32_t B = T.getBasicType();
  return B == EbtFloat || (B >= 5 && B <= 48) || (B >= 89 && B <= 121);
}

// Builds the string from pointer and length. The temporary lives until the end of the full
// expression, long enough for a caller to pass its c_str() to error.
std::string textOf(const TSlType &T) {
  TString S = T.toString();
  return std::string(S.data(), S.size());
}

// Identity of the declared and the initializer's element: vector size,
// matrix shape and structure.
bool sameElementShape(const TSlType &A, const TSlType &B) {
  // Basic type and array dimensions are not compared here; each caller checks those itself.
  if (A.getSize() != B.getSize() || A.isMatrix() != B.isMatrix() ||
      A.getMatrixRows() != B.getMatrixRows())
    return false;
  // Two types without a structure also pass here, both pointers being null. Distinct structure
  // objects still match below if both have a type name and the names are equal.
  if (A.getStruct() == B.getStruct())
    return true;
  return A.getTypeName() && B.getTypeName() &&
         *A.getTypeName() == *B.getTypeName();
}

bool sameInitializerType(const TSlType &A, const TSlType &B) {
  if (A.getBasicType() != B.getBasicType() || !sameElementShape(A, B) ||
      A.isArray() != B.isArray())
    return false;
  // Reached only when both types are arrays or neither is.
  return TSlType::sameArrayDimensions(A, B);
}

} // namespace

// Returns 1 after reporting a mismatch, otherwise 0. A written dimension of 0 accepts whatever
// size the initializer has: {0, 3} fits {2, 3}, but {0, 3} against {2, 4} is an error.
int TParseContext::checkImplicitDimensions(TSourceLoc Location,
                                           const TArraySizes &Written,
                                           const TSlType &Given) {
  // An initializer that is no array is refused by the initializer checks.
  if (!Given.isArray())
    return 0;
  bool Fits = Written.size() == Given.getArrayDimensionCount();
  // Fits is tested first, so lists of different length never enter the loop and no dimension past
  // the end of either is read.
  for (size_t I = 0; Fits && I < Written.size(); ++I)
    Fits = Written[I] == 0 || Written[I] == Given.getArrayDimension(I);
  if (Fits)
    return 0;
  error(Location, "array dimensions do not match those of the initializer", "",
        "%s", "");
  return 1;
}

// A declared dimension list one entry short takes the initializer's
// outermost size; any other difference in length is reported.
static TArraySizes *matchDimensions(TParseContext &P, TSourceLoc Location,
                                    TSlType &VarType, const TSlType &InitType,
                                    uint32_t Q) {
  // Sizes are not compared here: lists of equal length come back unchanged even if their entries
  // differ, and a missing list on either side ends the matching.
  TArraySizes *Dims = VarType.getArraySizes();
  const TArraySizes *InitDims = InitType.getArraySizes();
  if (!Dims || !InitDims || Dims->size() == InitDims->size())
    return Dims;
  if (Dims->size() + 1 == InitDims->size()) {
    // Declared {3} with an initializer of {2, 3} becomes {2, 3}. The result is a new pool list
    // installed in VarType; the old list is left as it was.
    auto *NewDims = newPoolObject<TArraySizes>();
    NewDims->push_back(InitDims->front());
    NewDims->insert(NewDims->end(), Dims->begin(), Dims->end());
    VarType.setArraySizes(NewDims);
    return NewDims;
  }
  P.error(Location, " non-matching dimension for const array initializer ",
          getQualifierName(Q), "%s", "");
  return Dims;
}

// Declares the variable if the caller passes none, then gives it its initial value. OutNode is set
// only for a non-const variable; a const one succeeds with 0 and a null OutNode. Without an
// initializer nothing is declared and the result is 0.
int TParseContext::initializeVariable(
    TSourceLoc Location, llvm::StringRef Identifier, TTypeSpec &Spec,
    TAstTypedNode *Initializer, TAstNode *&OutNode, TSlVariable *Variable) {
  OutNode = nullptr;
  if (!Initializer)
    return 0;

  TSlType Declared(Spec);
  if (Spec.basicType == EbtFromInitializer) {
    // The initializer's type brings its own qualifier, so the declared one is put back. Otherwise
    // a constant initializer would make a plain variable const.
    Declared = Initializer->getType();
    Declared.setQualifier(Spec.qualifier);
  }
  // Tested before the symbol is inserted, so a failure here does not declare the name.
  if (version >= 310 && Declared.getDeclaredPrecision() == EbpUndefined &&
      needsPrecision(Declared)) {
    error(Location,
          "either a default precision should be defined or a precision "
          "qualifier should be used",
          "declaration", "%s", "");
    return 1;
  }

  if (!Variable) {
    if (checkReservedName(Location, Identifier, false))
      return 1;
    if (Spec.basicType == EbtVoid) {
      error(Location, "illegal use of type 'void'", Identifier, "%s", "");
      return 1;
    }
    // The name is copied to pool memory, so the reference handed to the variable does not depend
    // on the caller's buffer.
    TString *Name = NewPoolTString(Identifier.data(), Identifier.size());
    VGPU_ASSERT(Name, "no pool memory for a symbol name");
    Variable =
        new TSlVariable(llvm::StringRef(Name->data(), Name->size()), Declared);
    Variable->setUniqueId(symbolTable->nextUniqueId());
    // Once this succeeds the name stays declared, even if a later check returns 1.
    if (!symbolTable->getInnermostLevel()->insert(Variable)) {
      error(Location, "redefinition", Identifier, "%s", "");
      return 1;
    }
  }

  // VarType refers to the variable's own type, so changes below alter the symbol itself. Q is a
  // copy and keeps the original qualifier after VarType is demoted.
  TSlType &VarType = Variable->getType();
  const uint32_t Q = VarType.getQualifier();
  if (vulkan && VarType.isSampler()) {
    // A mismatch is reported without returning, and this branch bypasses the qualifier check
    // below.
    if (!Initializer->isSampler() ||
        Initializer->getBasicType() != VarType.getBasicType())
      error(Location, " cannot construct sampler type with the constructor", "",
            "%s", "");
  } else if (Q >= EvqConst && Q != EvqConst) {
    // Qualifiers ordered after EvqConst end here; EvqConst and those before it may take an
    // initializer.
    error(Location, " cannot initialize this type of qualifier ",
          getQualifierName(Q), "%s", "");
    return 1;
  }

  // The implicit-conversions extension converts the initializer first, so
  // that a constant keeps its values in the variable's type.
  if (astBuilder->convertsByExtension(Initializer->getType(), VarType))
    if (TAstTypedNode *Converted =
            astBuilder->convertNode(EOpNull, VarType, Initializer, false))
      Initializer = Converted;
  // Bound after the conversion, because Initializer may now be a different node.
  const TSlType &InitType = Initializer->getType();
  if (Q != EvqConst) {
    if (VarType.isArray() && !InitType.isArray()) {
      error(Location, " the initializer is not a valid array", "", "%s", "");
      return 1;
    }
    // The returned list is not needed, but the call may extend VarType, so it has to come before
    // the symbol node is created from that type.
    if (VarType.isArray())
      matchDimensions(*this, Location, VarType, InitType, Q);
    TAstSymbolNode *Symbol = TAstSymbolNode::create(
        Variable->getUniqueId(), Variable->getPlainName(), VarType,
        Variable->getVariableKind(), Location, Variable->isFragInOut());
    TAstTypedNode *Assign = astBuilder->buildAssign(
        EOpAssign, Symbol, Initializer, Location, vulkan != 0);
    if (!Assign) {
      std::string Left = textOf(VarType), Right = textOf(InitType);
      // For removedFunctionResult no conversion message is given; the failure is only marked.
      if (Initializer != removedFunctionResult)
        reportConversionError(Location, "=", Left, Right);
      else
        markError();
      return 1;
    }
    OutNode = Assign;
    return 0;
  }

  if (Initializer->getQualifier() != Q) {
    error(Location, " assigning non-constant to", "=", "'%s'",
          textOf(VarType).c_str());
    // With no constant values stored, the variable must not remain const, so it is demoted to a
    // temporary. The later const failures do the same.
    VarType.setQualifier(EvqTemporary);
    return 1;
  }
  // The size must be filled in before the comparison below, which needs equal entries: an unsized
  // array given three elements would otherwise compare 0 with 3.
  if (VarType.isArray() && VarType.getArraySize() == 0)
    VarType.setArraySize(InitType.getArraySize());

  TArraySizes *Dims = matchDimensions(*this, Location, VarType, InitType, Q);
  const TArraySizes *InitDims = InitType.getArraySizes();

  bool Matches;
  if (VarType.isArray()) {
    // The element shape takes part too: a value array of another shape
    // would not have the variable's length.
    Matches = InitType.isArray() &&
              VarType.getBasicType() == InitType.getBasicType() &&
              sameElementShape(VarType, InitType);
    // Compares from the outermost dimension inward, so {2, 3} does not match {3, 2}. If either
    // list is missing, only the outermost sizes are compared.
    if (Matches && Dims && InitDims)
      Matches = Dims->size() <= InitDims->size() &&
                std::equal(Dims->begin(), Dims->end(), InitDims->begin());
    else if (Matches)
      Matches = VarType.getArraySize() == InitType.getArraySize();
  } else {
    Matches = sameInitializerType(VarType, InitType);
  }
  if (!Matches) {
    error(Location, " non-matching types for const initializer ",
          getQualifierName(Q), "%s", "");
    VarType.setQualifier(EvqTemporary);
    return 1;
  }

  const uint32_t Needed = VarType.getTotalComponentCount();
  if (TAstConstantNode *C = Initializer->getAsConstant()) {
    ConstantUnion *Source = C->getUnionArrayPointer();
    // Guards against adopting an array with fewer values than the variable's type spans; a longer
    // one is accepted.
    if (Source && InitType.getTotalComponentCount() >= Needed) {
      if (Needed == 1 && !VarType.isStruct()) {
        // A single value is copied into the variable's own one-element array, which is reused if
        // present. Anything larger, and every structure, shares the constant node's array, so
        // writing through one would change the other.
        if (!Variable->getConstPointer())
          Variable->setConstPointer(newConstantArray(1));
        Variable->getConstPointer()[0] = Source[0];
      } else {
        Variable->setConstPointer(Source);
      }
      return 0;
    }
  } else if (TAstSymbolNode *S = Initializer->getAsSymbol()) {
    // A constant named by a symbol node carries no values here, so they are taken from the
    // variable found under that name, and its array is shared.
    TSlSymbol *Found = symbolTable->find(S->getName());
    if (!Found) {
      error(Location, " undefined symbol", "=", "'%s'",
            textOf(VarType).c_str());
      return 1;
    }
    // A symbol that is not a variable yields null and falls through to the error at the end.
    auto *Source =
        Found->isVariable() ? static_cast<TSlVariable *>(Found) : nullptr;
    if (Source && Source->getConstPointer() &&
        Source->getType().getTotalComponentCount() >= Needed) {
      Variable->setConstPointer(Source->getConstPointer());
      return 0;
    }
  }
  // No values to take (or too few): the variable stays an ordinary one.
  error(Location, " cannot assign to", "=", "'%s'", textOf(VarType).c_str());
  VarType.setQualifier(EvqTemporary);
  return 1;
}
