//===- GrammarDeclarationActions.cpp - Functions, variables, the unit -----===//
//
// The rule actions that declare: function prototypes with their parameters,
// variable declarators with and without arrays and initializers, function
// definitions and the translation unit. The checks that depend on where a
// declarator stands in the grammar live here; the declarations themselves
// are the parse context's. Every declarator works on its own copy of the
// list's type, so one declarator's array shape never reaches the next.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"

#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

namespace {

// Values C.stage is compared with below. A stage not named here gets no arrayed input or output
// handling and no compute check from these rules.
enum : uint32_t {
  StageGeometry = 2,
  StageTessControl = 3,
  StageTessEval = 4,
  StageCompute = 5,
};

// Gives null both for a null node and for a node whose getAsTyped yields null, so a caller has to
// test the result before reading its type.
TAstTypedNode *typedNode(TAstNode *Node) {
  return Node ? Node->getAsTyped() : nullptr;
}

// Covers the stages whose plain inputs are arrays. Tessellation control also has arrayed outputs,
// which hasImplicitIOSize treats separately.
bool isArrayedIOStage(uint32_t Stage) {
  return Stage == StageGeometry || Stage == StageTessControl ||
         Stage == StageTessEval;
}

// Shader inputs and outputs whose outer size the stage fixes.
bool hasImplicitIOSize(uint32_t Stage, uint32_t Storage) {
  // Compares exact storage values, so the per-patch ones fall through to the last line and give
  // false: EvqPatchIn in tessellation evaluation is not EvqInput and has no implied size.
  if (Storage == EvqOutput)
    return Stage == StageTessControl;
  return Storage == EvqInput && isArrayedIOStage(Stage);
}

} // namespace

//===----------------------------------------------------------------------===//
// Prototypes and parameters
//===----------------------------------------------------------------------===//

TSlFunction *TGrammarActions::functionHeader(const TPublicType &ReturnType,
                                             TSourceLoc NameLine,
                                             llvm::StringRef Name) {
  // The parameter rules and closePrototype all accept a null function, so the rest of a prototype
  // can still be processed when the header yields none.
  return C.handleFunctionHeader(makeTypeSpec(ReturnType), Name, NameLine);
}

// A void type adds nothing whether or not it was named; namedParameter has already run its void
// check by the time the parameter arrives here. A null function is passed through unchanged.
TSlFunction *TGrammarActions::firstParameter(TSlFunction *Function,
                                             const TParamValue &Param) {
  // f(void) declares no parameter.
  if (Function && Param.type && Param.type->getBasicType() != EbtVoid)
    Function->addParameter({Param.name, Param.nameLength, Param.type});
  return Function;
}

// Void is legal only as the sole parameter, so once a comma has been seen it is an error. For
// f(int, void) the error is placed at the comma and the function keeps its one int parameter. The
// error is raised even when there is no function to add to.
TSlFunction *TGrammarActions::furtherParameter(TSlFunction *Function,
                                               TSourceLoc CommaLine,
                                               const TParamValue &Param) {
  if (!Param.type)
    return Function;
  if (Param.type->getBasicType() == EbtVoid) {
    C.error(CommaLine, "cannot be an argument type except for '(void)'", "void",
            "%s", "");
    return Function;
  }
  if (Function)
    Function->addParameter({Param.name, Param.nameLength, Param.type});
  return Function;
}

TSlFunction *TGrammarActions::closePrototype(TSlFunction *Function,
                                             TSourceLoc ParenLine) {
  if (!Function)
    return nullptr;
  // The overload check comes before the insert, and the unique id is set before it too, so the
  // record already carries its id when it is offered to the table.
  C.checkOverloadConsistency(Function, ParenLine);
  Function->setUniqueId(C.symbolTable->nextUniqueId());
  // An identical earlier declaration keeps its entry; this record is still
  // the one the definition or the statement goes on with.
  C.symbolTable->insert(Function);
  return Function;
}

void TGrammarActions::prototypeStatement(TSlFunction *Function,
                                         TSourceLoc SemicolonLine) {
  // Outside ESSL 1.00 a prototype statement only marks the parser as back at global scope;
  // repeated prototypes are not looked for.
  if (!Essl100) {
    C.atGlobalScope = 1;
    return;
  }
  if (!Function)
    return;
  // The mark goes on the entry the table holds, not on Function, because for a repeated prototype
  // the two can be different records. The first statement finds the byte 0 and sets it to 1; the
  // second finds 1 and is reported.
  TSlSymbol *Found = C.symbolTable->find(Function->getName());
  if (!Found || !Found->isFunction())
    return;
  // The function's spare byte records that a prototype statement declared
  // it; ESSL 1.00 refuses a second one.
  auto *Declared = static_cast<TSlFunction *>(Found);
  if (Declared->getAuxByte())
    C.error(SemicolonLine, "duplicated function declarations.",
            Function->getPlainName(), "%s", "");
  Declared->setAuxByte(1);
}

TGrammarActions::TParamValue
TGrammarActions::makeParameter(const TTypeSpec &Spec, llvm::StringRef Name) {
  TParamValue P;
  // The parameter keeps a pointer into the caller's text, not a copy, so that text must outlive
  // it. A StringRef need not end in a null character, so nameLength has to be used with the
  // pointer. An unnamed parameter has a null name and length 0.
  P.name = Name.empty() ? nullptr : const_cast<char *>(Name.data());
  P.nameLength = static_cast<uint32_t>(Name.size());
  // Each parameter gets a type object of its own, which lets the qualifier rules further down
  // change it in place without touching the type record it came from.
  P.type = new TSlType(Spec);
  return P;
}

TGrammarActions::TParamValue
TGrammarActions::namedParameter(const TPublicType &Type, TSourceLoc NameLine,
                                llvm::StringRef Name) {
  TTypeSpec Spec = makeTypeSpec(Type);
  // The results of both checks are ignored: the parameter is built either way, and a void one is
  // then left out by firstParameter or reported by furtherParameter.
  C.checkNotVoid(NameLine, Name, Spec);
  C.checkReservedName(NameLine, Name, false);
  return makeParameter(Spec, Name);
}

TGrammarActions::TParamValue
TGrammarActions::namedArrayParameter(TPublicType Type, TSourceLoc NameLine,
                                     llvm::StringRef Name, TArraySizes *Sizes) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkArrayOfArrays(NameLine, Spec);
  C.checkReservedName(NameLine, Name, false);
  // Remembers the dimension list before shaping. The comparison after the call is how success is
  // recognised here, since the call's result is not used; when the list is unchanged the parameter
  // goes on with its type unshaped.
  TArraySizes *Before = Spec.arraySizes;
  C.declareArrayVariable(Spec, Name, Sizes, NameLine, false, false, true);
  // The shaping ran to its end only when it set the dimension list.
  if (Spec.arraySizes != Before) {
    Spec.array = 1;
  }
  return makeParameter(Spec, Name);
}

TGrammarActions::TParamValue
TGrammarActions::essl100ArrayParameter(TPublicType Type, TSourceLoc NameLine,
                                       llvm::StringRef Name,
                                       TSourceLoc BracketLine, TAstNode *Size) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkArrayOfArrays(BracketLine, Spec);
  C.checkReservedName(NameLine, Name, false);
  // The result of the evaluation is ignored, so this starting value counts: if the evaluation
  // leaves Result alone, the parameter still becomes an array of one element.
  // essl100SizedArrayVariable differs and gives up on failure.
  int Result = 1;
  C.evaluateArraySize(BracketLine, typedNode(Size), Result);
  Spec.array = 1;
  Spec.arraySize = Result;
  return makeParameter(Spec, Name);
}

TGrammarActions::TParamValue
TGrammarActions::unnamedParameter(const TPublicType &Type) {
  return makeParameter(makeTypeSpec(Type), "");
}

// High precision stays as it is. Any other value is replaced by what getPrecisionForQualifier
// answers for the type's storage when asked with high as the second argument.
void TGrammarActions::parameterTypeSpecifier(TPublicType &Type) {
  if (Type.precision != EbpHigh)
    Type.precision = static_cast<uint16_t>(
        C.getPrecisionForQualifier(Type.storage, EbpHigh));
}

// With no qualifier written, a parameter is an input, as GLSL defines it.
void TGrammarActions::unqualifiedParameter(TParamValue &Param) {
  if (Param.type)
    Param.type->setQualifier(EvqIn);
}

void TGrammarActions::qualifiedParameter(TParamValue &Param,
                                         const TPublicType &Record) {
  if (!Param.type)
    return;
  TSlType &T = *Param.type;
  // Without a written precision the type keeps the specifier's.
  if (Record.precision != EbpUndefined) {
    // Uses the same rule as parameterTypeSpecifier, but for the parameter's current qualifier,
    // since setQualifier runs only further down. The precision as declared is kept separately as
    // the second precision, so resolving the first one does not lose it.
    T.setPrecision(Record.precision == EbpHigh
                       ? uint32_t(EbpHigh)
                       : C.getPrecisionForQualifier(T.getQualifier(), EbpHigh));
    T.setSecondPrecision(Record.declaredPrecision);
  }
  T.setFlagByte1(Record.precise != 0);
  T.setQualifier(Record.storage);
  // Runs last, when precision, precise flag and qualifier are already on the type it receives.
  C.checkSamplerOutputParameter(Record.typeLine, Record.storage, T);
}

void TGrammarActions::constParameterQualifier(TPublicType &Out, TSourceLoc Line) {
  // The record exists to carry the const storage; void merely fills the base type, as the
  // parameter brings its own type. Storage is set after initFresh so that the initialisation
  // cannot overwrite it.
  Out.initFresh(EbtVoid, Line, false, EbpHigh);
  Out.storage = EvqConst;
}

void TGrammarActions::essl100Parameter(TParamValue &Param, TSourceLoc Line,
                                       uint32_t ParamQualifier) {
  if (!Param.type)
    return;
  C.checkSamplerOutputParameter(Line, ParamQualifier, *Param.type);
  // EvqTemporary stands where essl100ConstParameter passes the storage of its const record, and so
  // says that no const was written.
  C.checkParameterQualifiers(Line, EvqTemporary, ParamQualifier, *Param.type);
}

void TGrammarActions::essl100ConstParameter(TParamValue &Param, TSourceLoc Line,
                                            const TPublicType &Record,
                                            uint32_t ParamQualifier) {
  if (Param.type)
    C.checkParameterQualifiers(Line, Record.storage, ParamQualifier,
                               *Param.type);
}

//===----------------------------------------------------------------------===//
// Variable declarations
//===----------------------------------------------------------------------===//

TAstNode *TGrammarActions::declarationStatement(TAstNode *List) {
  // The aggregate gathered by growDeclaration becomes a sequence once the statement is complete.
  // The list can be null, when no declarator left a node, and a node that is not an aggregate is
  // returned untouched.
  if (TAstAggregateNode *Agg = List ? List->getAsAggregate() : nullptr)
    Agg->setOp(EOpSequence);
  return List;
}

void TGrammarActions::declarationListHead(TSourceLoc Line,
                                          const TPublicType &Type) {
  // Outside ESSL 1.00, invariant is accepted on output storages only, so an invariant input or
  // uniform is reported here. ESSL 1.00 declarations skip the test.
  if (Essl100 || !Type.invariant)
    return;
  if (Type.storage != EvqVaryingOut && Type.storage != EvqOutput &&
      Type.storage != EvqPatchOut)
    C.error(Line, "Invalid declaration of 'invariant'", "", "%s", "");
}

void TGrammarActions::typeOnlyDeclaration(TPublicType &Type) {
  if (Essl100)
    return;
  // A declaration without a name still has an effect for atomic counters: layout(binding = 0,
  // offset = 4) uniform atomic_uint; sets the default offset that later counters start from.
  if (Type.basicType == EbtAtomicUint)
    C.setAtomicCounterDefaultOffset(makeTypeSpec(Type), Type.typeLine);
  if (Type.array && Type.arraySize == 0)
    C.error(Type.typeLine, "Unnamed unsized array declaration is not allowed!",
            "", "%s", "");
}

// True only for a struct in one of the shader interface storages. A float output or a uniform
// struct gives false and is declared as an ordinary variable.
bool TGrammarActions::routesToVaryingStruct(const TPublicType &Type) const {
  if (Essl100 || Type.basicType != EbtStruct)
    return false;
  switch (Type.storage) {
  case EvqVaryingIn:
  case EvqVaryingOut:
  case EvqInput:
  case EvqOutput:
  case EvqPatchIn:
  case EvqPatchOut:
    return true;
  default:
    return false;
  }
}

void TGrammarActions::plainVariable(TPublicType &Type, TSourceLoc NameLine,
                                    llvm::StringRef Name, bool Single) {
  // These checks look only at the type, which all declarators of a list share, so they run for the
  // first declarator and are not repeated for the later ones.
  if (!Essl100 && Single) {
    if (C.stage == StageCompute)
      C.checkComputeIO(Type.typeLine, makeTypeSpec(Type));
    // Inputs and outputs are exempt because their outer size may come from the stage. A
    // declaration such as uniform float[] a; has neither that nor an initializer and is reported.
    if (Type.storage != EvqInput && Type.storage != EvqOutput && Type.array &&
        Type.arraySize == 0)
      C.error(Type.typeLine,
              "Invalid empty array declaration, must followed by an "
              "initializer",
              "", "%s", "");
  }
  TTypeSpec Spec = makeTypeSpec(Type);
  if (!Essl100 && Type.basicType == EbtAtomicUint) {
    // Every counter of a list takes an offset of its own; the list's type
    // keeps the offset as written.
    C.assignAtomicCounterOffset(Spec, Type.typeLine);
    // Tests the declared precision, not the resolved one, so only a written lowp or mediump is
    // reported. The variable is declared all the same.
    if (Single && (Type.declaredPrecision == EbpLow ||
                   Type.declaredPrecision == EbpMedium))
      C.error(Type.typeLine, "Invalid precision on atomic uint type", "", "%s",
              "");
  }
  if (routesToVaryingStruct(Type)) {
    C.declareVariableOrVarying(Spec, NameLine, Name, nullptr, false, false);
    return;
  }
  C.declareVariable(Spec, Name, NameLine);
}

void TGrammarActions::sizedArrayVariable(TPublicType &Type, TSourceLoc NameLine,
                                         llvm::StringRef Name,
                                         TArraySizes *Sizes, bool Single) {
  TTypeSpec Spec = makeTypeSpec(Type);
  bool LaterCheck = false;
  if (Single) {
    if (C.stage == StageCompute)
      C.checkComputeIO(Type.typeLine, Spec);
    if (hasImplicitIOSize(C.stage, Type.storage)) {
      // Zero means that no layout has fixed the size yet. With an expected size of 3, a written
      // [4] is an error and [3] passes; with 0 nothing can be compared, and LaterCheck is set
      // instead. The error does not stop the declaration.
      uint32_t Expected = C.getImplicitIOArraySize(Type.storage);
      uint32_t Written = Sizes && !Sizes->empty() ? (*Sizes)[0] : 0;
      if (Expected && Expected != Written)
        C.error(Type.typeLine,
                "input/output array size doesn't match with layout "
                "declaration",
                "", "%s", "");
      // The layout that fixes the size comes later and checks it then.
      LaterCheck = Expected == 0;
    }
  }
  if (routesToVaryingStruct(Type)) {
    bool PerPatch = Type.storage == EvqPatchIn || Type.storage == EvqPatchOut;
    C.declareVariableOrVarying(Spec, NameLine, Name, Sizes, false,
                               LaterCheck && !PerPatch);
    return;
  }
  C.declareArrayVariable(Spec, Name, Sizes, NameLine, false, LaterCheck, false);
}

void TGrammarActions::unsizedIOArrayVariable(TPublicType &Type,
                                             TSourceLoc NameLine,
                                             llvm::StringRef Name,
                                             TSourceLoc BracketLine) {
  if (C.stage == StageCompute)
    C.checkComputeIO(Type.typeLine, makeTypeSpec(Type));
  // Only the arrayed stages can supply a size for empty brackets, so elsewhere nothing is declared
  // after the error.
  if (!isArrayedIOStage(C.stage)) {
    C.error(Type.typeLine,
            "input array without size supported for Tessellation shaders "
            "only",
            "", "%s", "");
    return;
  }
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(NameLine, Spec);
  C.checkConstInitialized(NameLine, Name, Spec);
  // The qualifier as it stands after the two checks is written back to the list's type, where
  // later declarators will read it. The array shape set further down stays in Spec.
  Type.storage = Spec.qualifier;
  if (C.checkArrayOfArrays(NameLine, Spec) ||
      C.checkArrayQualifier(NameLine, Spec))
    return;
  uint32_t Size = C.getImplicitIOArraySize(Spec.qualifier);
  // The size stays open only where a layout in the same shader can still supply it: geometry
  // inputs and tessellation control outputs. A geometry input declared before its layout gets size
  // 0 and OpenSize true; a tessellation evaluation input is never marked open.
  bool OpenSize =
      Size == 0 &&
      ((C.stage == StageGeometry && Spec.qualifier == EvqInput) ||
       (C.stage == StageTessControl && Spec.qualifier == EvqOutput));
  // Struct inputs of these two stages are declared through the varying path with a one-entry size
  // list, and return before the interface list below is touched.
  if (Spec.basicType == EbtStruct && Spec.qualifier == EvqInput &&
      (C.stage == StageGeometry || C.stage == StageTessControl)) {
    C.declareVariableOrVarying(Spec, NameLine, Name, newSizeList(int32_t(Size)),
                               false, false);
    return;
  }
  Spec.array = 1;
  Spec.arraySize = static_cast<int32_t>(Size);
  TSlVariable *V =
      C.insertArrayVariable(BracketLine, Name, Spec, OpenSize, false);
  // V is null when the insertion failed. Only plain inputs and outputs are recorded, and each one
  // after it has been declared.
  if (V && (Spec.qualifier == EvqInput || Spec.qualifier == EvqOutput))
    C.interfaceVariables.push_back(V);
}

void TGrammarActions::essl100SizedArrayVariable(TPublicType &Type,
                                                TSourceLoc NameLine,
                                                llvm::StringRef Name,
                                                TAstNode *Size) {
  int Result = 1;
  // A size that cannot be evaluated ends the declaration, so the name stays undeclared. Otherwise
  // the single value becomes the whole dimension list: a[3] is declared with the list {3}.
  if (C.evaluateArraySize(NameLine, typedNode(Size), Result))
    return;
  TTypeSpec Spec = makeTypeSpec(Type);
  C.declareArrayVariable(Spec, Name, newSizeList(Result), NameLine, false,
                         false, false);
}

void TGrammarActions::essl100UnsizedArrayVariable(TPublicType &Type,
                                                  TSourceLoc NameLine,
                                                  llvm::StringRef Name,
                                                  TSourceLoc BracketLine) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(NameLine, Spec);
  C.checkConstInitialized(NameLine, Name, Spec);
  Type.storage = Spec.qualifier;
  if (C.checkArrayOfArrays(BracketLine, Spec) ||
      C.checkArrayQualifier(BracketLine, Spec))
    return;
  Spec.array = 1;
  // Size 0 with the array flag set is how an unsized array is represented throughout these rules.
  // The variable handed back through V is not needed afterwards.
  Spec.arraySize = 0;
  TSlVariable *V = nullptr;
  C.checkArrayDeclaration(BracketLine, Name, Spec, V);
}

// The dimensions a declaration's type writes, outermost first, 0 for an
// unsized one; empty when the type is not an array.
static TArraySizes writtenDimensions(const TTypeSpec &Spec) {
  TArraySizes Dims;
  if (!Spec.array)
    return Dims;
  if (Spec.arraySizes && !Spec.arraySizes->empty())
    Dims = *Spec.arraySizes;
  else
    Dims.push_back(static_cast<uint32_t>(Spec.arraySize));
  // arraySize decides whether the outermost dimension is open, even if the list holds a number
  // there. A list {4, 3} with arraySize 0 gives {0, 3}, with arraySize 4 it stays {4, 3}, and no
  // list with arraySize 5 gives {5}.
  if (Spec.arraySize == 0 && !Dims.empty())
    Dims[0] = 0;
  return Dims;
}

// The first declarator starts a new aggregate around its initializer node, and later ones append
// to the list. A declarator that left no node changes nothing: the first then gives null and a
// later one returns the list as it was.
TAstNode *TGrammarActions::growDeclaration(TAstNode *List, TAstNode *Init,
                                           TSourceLoc GrowLine, bool Single) {
  if (Single)
    return Init ? C.astBuilder->wrapInAggregate(Init, GrowLine) : nullptr;
  if (!Init)
    return List;
  return C.astBuilder->appendToAggregate(List, Init, GrowLine, nullptr);
}

TAstNode *TGrammarActions::initializedVariable(
    const TPublicType &Type, TSourceLoc NameLine, llvm::StringRef Name,
    TAstNode *Initializer, TAstNode *List, TSourceLoc GrowLine, bool Single) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(NameLine, Spec);
  TAstTypedNode *Init = typedNode(Initializer);
  if (!Essl100 && Init) {
    if (Single) {
      // float[] a = ...: the initializer gives the sizes.
      if (Spec.array && Spec.arraySize == 0) {
        const TSlType &InitType = Init->getType();
        // For float[] a = float[2](1.0, 2.0) the written dimensions are {0}; once they are
        // accepted, the size 2 and the dimension list are taken from the initializer's type. This
        // must precede initializeVariable, which works from the completed Spec.
        if (C.checkImplicitDimensions(NameLine, writtenDimensions(Spec),
                                      InitType))
          return nullptr;
        Spec.arraySize = InitType.getArraySize();
        Spec.arraySizes = InitType.getArraySizes();
      }
    } else if (Init->getType().getArraySizes()) {
      // A later declarator of a list takes the initializer's array type; its
      // storage stays the list's.
      Spec.basicType = EbtFromInitializer;
    }
  }
  TAstNode *Out = nullptr;
  if (C.initializeVariable(NameLine, Name, Spec, Init, Out, nullptr))
    return nullptr;
  return growDeclaration(List, Out, GrowLine, Single);
}

TAstNode *TGrammarActions::initializedArray(
    TPublicType &Type, TSourceLoc NameLine, llvm::StringRef Name,
    TSourceLoc CheckLine, TArraySizes *Sizes, TAstNode *Initializer,
    TAstNode *List, TSourceLoc GrowLine, bool Single, bool Unsized) {
  // What the early exits return: the list built so far, so that a rejected declarator does not
  // discard its predecessors, or null when this is the first one.
  TAstNode *Kept = Single ? nullptr : List;
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(NameLine, Spec);
  if (C.checkArrayOfArrays(CheckLine, Spec) ||
      C.checkArrayQualifier(CheckLine, Spec))
    return Kept;
  TAstTypedNode *Init = typedNode(Initializer);
  // No size list means a single pair of empty brackets, while Unsized marks a list that is present
  // but leaves its shape to the initializer. In both cases the shape is read from the initializer.
  if (!Sizes || Unsized) {
    // The initializer's dimensions hold the type's own inner ones too; the
    // written ones must agree with them.
    if (Init) {
      TArraySizes Written;
      if (Sizes)
        Written = *Sizes;
      else
        Written.push_back(0);
      TArraySizes Own = writtenDimensions(Spec);
      // The declarator's dimensions go in front because they are the outer ones. For float[3] a[]
      // the written list starts as {0}, the type adds {3}, and the initializer is compared with
      // {0, 3}.
      Written.insert(Written.end(), Own.begin(), Own.end());
      if (C.checkImplicitDimensions(NameLine, Written, Init->getType()))
        return Kept;
      Spec.arraySize = Init->getType().getArraySize();
      Spec.arraySizes = Init->getType().getArraySizes();
    }
  } else {
    Spec.arraySizes = concatPoolLists(Spec.arraySizes, Sizes);
    Spec.arraySize = static_cast<int32_t>((*Spec.arraySizes)[0]);
  }
  Spec.array = 1;
  // The variable is inserted before its initializer is processed and then passed to
  // initializeVariable, which therefore works on this entry and does not declare the name itself.
  TSlVariable *V = C.insertArrayVariable(CheckLine, Name, Spec, false, false);
  if (!V)
    return Kept;
  C.checkNamedExtension(Type.typeLine, "GL_KRB_array_objects");
  TAstNode *Out = nullptr;
  if (C.initializeVariable(NameLine, Name, Spec, Init, Out, V))
    return nullptr;
  return growDeclaration(List, Out, GrowLine, Single);
}

TAstNode *TGrammarActions::essl100InitializedArray(
    TPublicType &Type, TSourceLoc NameLine, llvm::StringRef Name,
    TSourceLoc BracketLine, TAstNode *Size, TAstNode *Initializer, TAstNode *List,
    TSourceLoc GrowLine, bool Single) {
  TTypeSpec Spec = makeTypeSpec(Type);
  C.checkStructOrSamplerQualifier(NameLine, Spec);
  TAstTypedNode *Init = typedNode(Initializer);
  TSlVariable *V = nullptr;
  // Unlike initializedArray, a failed check does not return here: V stays null, Spec keeps its
  // unshaped type, and the initializer is still processed.
  if (!C.checkArrayOfArrays(BracketLine, Spec) &&
      !C.checkArrayQualifier(BracketLine, Spec)) {
    Spec.array = 1;
    if (!Size) {
      // Empty brackets take their size from the initializer's type, or 0 if there is no typed
      // initializer. With a written size, Result starts at 1 and keeps that value if the
      // evaluation does not set it.
      Spec.arraySize = Init ? Init->getType().getArraySize() : 0;
    } else {
      int Result = 1;
      C.evaluateArraySize(BracketLine, typedNode(Size), Result);
      Spec.arraySize = Result;
    }
    C.checkArrayDeclaration(BracketLine, Name, Spec, V);
  }
  C.checkNamedExtension(Type.typeLine, "GL_KRB_array_objects");
  // Without a variable the initializer declares the name itself.
  TAstNode *Out = nullptr;
  if (C.initializeVariable(NameLine, Name, Spec, Init, Out, V))
    return nullptr;
  return growDeclaration(List, Out, GrowLine, Single);
}

//===----------------------------------------------------------------------===//
// Function definitions and the translation unit
//===----------------------------------------------------------------------===//

void TGrammarActions::beginFunctionBody(TSlFunction *Function,
                                        TAstNode *&Parameters, TSourceLoc Line) {
  // Parameters is written in every case, and is null when there is no function. The grammar holds
  // it while the body is parsed and hands it to endFunctionBody, which converts it back to an
  // aggregate.
  TAstAggregateNode *List = nullptr;
  if (Function)
    C.handleFunctionDefinition(Function, List, Line);
  Parameters = List;
}

TAstNode *TGrammarActions::endFunctionBody(TSlFunction *Function,
                                           TAstNode *Parameters, TAstNode *Body,
                                           TSourceLoc Line) {
  TAstAggregateNode *List = Parameters ? Parameters->getAsAggregate() : nullptr;
  return C.handleFunctionEnd(Function, List, Body, Line);
}

TAstNode *TGrammarActions::translationUnit(TAstNode *Unit,
                                           TAstNode *Declaration, bool First) {
  // Runs for each top-level declaration, before that declaration is joined to the tree.
  C.reportPendingGlobalReference();
  TAstNode *Root =
      First ? Declaration
            : C.astBuilder->appendToAggregate(Unit, Declaration, 0, nullptr);
  // The root is renewed after every top-level declaration, so it covers everything parsed so far.
  // The first declaration is itself the root, with no aggregate around it; later ones are appended
  // to the unit.
  C.treeRoot = Root;
  return Root;
}

void TGrammarActions::setTreeRoot(TAstNode *Root) { C.treeRoot = Root; }
