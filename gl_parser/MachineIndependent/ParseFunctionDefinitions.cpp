//===- ParseFunctionDefinitions.cpp - Function headers and bodies ---------===//
//
// The grammar builds a function in steps: the header makes the TSlFunction
// and reserves the plain name, the closed parameter list is compared with an
// earlier declaration of the same signature, the opening brace starts the
// definition (scope, parameters, the rules of main) and the closing brace
// makes the function node. Struct parameters that hold samplers or textures
// are flattened into one parameter per opaque member, the way calls flatten
// their arguments. After the parse the call graph is searched for recursion
// and for callees without a body.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"
#include "llvm/ADT/DenseMap.h"

#include <string>
#include <vector>

// Passed with __LINE__ to LLVMAssert, so a failed internal check names its place in the parser.
#define VGLC_PARSE_FUNCTIONS_PATH                                              \
  "gl_parser/MachineIndependent/ParseFunctionDefinitions"

namespace {

// Compares shape, not precision or qualifier: vec3 against vec4 fails on the size, while highp
// float against mediump float passes.
bool sameReturnType(const TSlType &A, const TSlType &B) {
  if (A.getBasicType() != B.getBasicType() || A.getSize() != B.getSize() ||
      A.isMatrix() != B.isMatrix() || A.getMatrixRows() != B.getMatrixRows() ||
      A.isArray() != B.isArray())
    return false;
  if (A.isArray() && A.getArraySize() != B.getArraySize())
    return false;
  // Two structures match at once when they share a member list. Separate lists are compared by
  // type name alone, and a missing name on either side counts as a mismatch.
  if (A.getStruct() || B.getStruct()) {
    if (A.getStruct() == B.getStruct())
      return true;
    TString *NA = A.getTypeName();
    TString *NB = B.getTypeName();
    return NA && NB && *NA == *NB;
  }
  return true;
}

// V needs its unique id before this call, because the node takes the id from it here.
TAstSymbolNode *parameterNode(TSlVariable *V, TSourceLoc Location) {
  return TAstSymbolNode::create(V->getUniqueId(), V->getPlainName(),
                                V->getType(), V->getVariableKind(), Location,
                                V->isFragInOut() ? 1 : 0);
}

} // namespace

// Errors here are reported but do not stop the work: the caller gets a TSlFunction back in every
// case, so the parse can go on to the parameters and the body.
TSlFunction *TParseContext::handleFunctionHeader(const TTypeSpec &ReturnSpec,
                                                 llvm::StringRef Name,
                                                 TSourceLoc Location) {
  if (symbolTable->getLevelCount() >= 3)
    error(Location, "function declaration not in global scope", Name, "%s", "");
  if (ReturnSpec.qualifier != EvqTemporary && ReturnSpec.qualifier != EvqGlobal)
    error(Location, "no qualifiers allowed for function return",
          getQualifierName(ReturnSpec.qualifier), "%s", "");
  checkStructOrSamplerQualifier(Location, ReturnSpec);

  // Below version 300 an array return is refused whatever its size, and so is a structure holding
  // arrays. From 300 on only a missing size is refused: float[3] fails in version 100 and passes
  // in 300, while float[] fails in both.
  if (version < 300) {
    if (ReturnSpec.structType && ReturnSpec.basicType == EbtStruct) {
      if (structHasArrayMember(*ReturnSpec.structType))
        error(Location,
              "struct that has arrays is not allowed for function "
              "return",
              Name, "%s", "");
    } else if (ReturnSpec.array) {
      error(Location, "array is not allowed for function return", Name, "%s",
            "");
    }
  } else if (ReturnSpec.array && ReturnSpec.arraySize == 0) {
    error(Location, "unsized array is not allowed for function return", Name,
          "%s", "");
  }

  TSlType ReturnType(ReturnSpec);

  // The marker is a variable entered under the plain name, apart from the TSlFunction, which is
  // looked up by getName(). It lets overloads share a name while a clash with another kind of
  // global symbol is still noticed.
  auto *Marker = new TSlVariable(Name, ReturnType);
  Marker->setVariableKind(EvkOrdinary);
  Marker->setFunctionNameMarker(true);
  // This lookup has to come before the insert below, or it would find the new marker itself.
  // Finding a marker left by an earlier header of the same name is no error.
  if (TSlSymbol *Found = symbolTable->find(Name)) {
    auto *Variable =
        Found->isVariable() ? static_cast<TSlVariable *>(Found) : nullptr;
    if (Variable && Variable->getType().getQualifier() == EvqUniformBlock)
      error(Location, "function name redefines an Uniform Buffer name", Name,
            "%s", "");
    else if (!Variable || !Variable->isFunctionNameMarker())
      error(Location, "function name redefines a non-function global name",
            Name, "%s", "");
  }
  Marker->setUniqueId(symbolTable->nextUniqueId());
  symbolTable->insert(Marker);

  auto *Function = new TSlFunction(Name, ReturnType, 0);
  // handleFunctionEnd sets this back to 1 after the body.
  atGlobalScope = 0;
  return Function;
}

// Nothing is checked when the name is new or when the table already holds this very object; the
// comparison needs a second, separate declaration.
void TParseContext::checkOverloadConsistency(TSlFunction *Function,
                                             TSourceLoc Location) {
  TSlSymbol *Found = symbolTable->find(Function->getName());
  if (!Found || !Found->isFunction() || Found == Function)
    return;
  auto *Earlier = static_cast<TSlFunction *>(Found);

  if (!sameReturnType(Earlier->getReturnType(), Function->getReturnType()))
    error(Location, "overloaded functions must have the same return type",
          getBasicTypeName(Function->getReturnType().getBasicType()), "%s", "");

  const auto &Old = Earlier->getParameters();
  const auto &New = Function->getParameters();
  // The loop ends with the shorter list. The lengths can differ because
  // flattenOpaqueStructParameter appends parameters to a function that has been defined.
  for (size_t I = 0; I < Old.size() && I < New.size(); ++I) {
    uint32_t NewQ = New[I].type->getQualifier();
    if (Old[I].type->getQualifier() != NewQ)
      error(Location,
            "overloaded functions must have the same parameter "
            "qualifiers",
            getQualifierName(NewQ), "%s", "");
  }
}

// Two objects may describe the function. Declared is the table's entry and supplies the return
// type and the defined flag; Function comes from the header of this definition and supplies the
// parameter names used in the body.
void TParseContext::handleFunctionDefinition(TSlFunction *Function,
                                             TAstAggregateNode *&OutParameters,
                                             TSourceLoc Location) {
  TSlSymbol *Found = symbolTable->find(Function->getName());
  if (!Found || !Found->isFunction())
    LLVMAssert("function definition without a declared prototype",
               VGLC_PARSE_FUNCTIONS_PATH, __LINE__);
  auto *Declared = static_cast<TSlFunction *>(Found);

  if (Declared->isDefined())
    error(Location, "function already has a body", Function->getPlainName(),
          "%s", "");
  // Set on the table's entry, since checkCallGraph later reads this flag from callees to find
  // those without a body. A second body is reported above but still parsed.
  Declared->setDefined(true);
  currentFunction = Declared;

  if (Function->getPlainName() == "main") {
    if (Function->getParamCount())
      error(Location, "function cannot take any parameter(s)", "main", "%s",
            "");
    if (Declared->getReturnType().getBasicType() != EbtVoid)
      error(Location, "",
            getBasicTypeName(Declared->getReturnType().getBasicType()), "%s",
            "main function cannot return a value");
    mainFunction = Declared;
    mainDefined = 1;
  }

  // Counted before the push, so OuterLevel - 1 is the index of the enclosing level: with two
  // levels open the count is 2, the function's scope becomes level 2 and the enclosing one is
  // level 1.
  size_t OuterLevel = symbolTable->getLevelCount();
  symbolTable->push();
  // Cleared for this body and tested in handleFunctionEnd; a value left from the previous function
  // would hide a missing return.
  returnValueSeen = 0;
  currentReturnType = &Declared->getReturnType();

  auto *Parameters = new TAstAggregateNode();
  std::vector<TSlVariable *> OpaqueStructs;
  // Flattening adds parameters to the function; walk the declared ones only.
  std::vector<TSlParameter> Declaredparams(Function->getParameters().begin(),
                                           Function->getParameters().end());
  for (const TSlParameter &P : Declaredparams) {
    if (P.name && P.nameLength) {
      llvm::StringRef ParamName(P.name, P.nameLength);
      auto *V = new TSlVariable(ParamName, *P.type);
      V->setVariableKind(EvkOrdinary);
      V->setUniqueId(symbolTable->nextUniqueId());
      // A duplicate name is reported, yet its node is still added below, so the node list keeps
      // one entry per declared parameter.
      if (!symbolTable->insert(V))
        error(Location, "redefinition", ParamName, "%s", "");
      // Collected now and flattened after the loop, so the opaque members follow the declared
      // parameters. For f(S s, int n) with a sampler t in S, the order is s, n, s.t.
      if (P.type->getBasicType() == EbtStruct && containsOpaqueMember(*P.type))
        OpaqueStructs.push_back(V);
      Parameters->getSequence().push_back(parameterNode(V, Location));
    } else {
      // An unnamed parameter cannot be referred to, so it gets no symbol. Its node, with id 0 and
      // an empty name, still holds its position in the list.
      Parameters->getSequence().push_back(
          TAstSymbolNode::create(0, "", *P.type, EvkOrdinary, Location, 0));
    }
  }

  if (!OpaqueStructs.empty()) {
    for (TSlVariable *V : OpaqueStructs)
      flattenOpaqueStructParameter(Parameters, V->getPlainName(), V->getType(),
                                   Location, Function);
    if (OuterLevel < 1)
      LLVMAssert("no global level for a flattened function",
                 VGLC_PARSE_FUNCTIONS_PATH, __LINE__);
    // The added parameters make this a different signature from the declared one, so it gets an id
    // and a table entry of its own.
    Function->setUniqueId(symbolTable->nextUniqueId());
    // Calls resolve to this entry under its flattened name; it has a body.
    Function->setDefined(true);
    // The entry goes into the enclosing level. In the function's own scope it would disappear with
    // the pop in handleFunctionEnd, before later calls could find it.
    symbolTable->getLevel(OuterLevel - 1)->insert(Function);
  }

  TAstNode *List =
      astBuilder->setAggregateOperator(Parameters, EOpParameters, Location);
  OutParameters = List ? List->getAsAggregate() : nullptr;
  blockDepth = 0;
}

// Closes what handleFunctionDefinition opened, and so must follow it: one scope is popped here for
// the one pushed there. With a null Function it returns before touching any state.
TAstAggregateNode *TParseContext::handleFunctionEnd(TSlFunction *Function,
                                                    TAstAggregateNode *Params,
                                                    TAstNode *Body,
                                                    TSourceLoc Location) {
  if (!Function)
    return nullptr;
  // The flag covers the whole body, so one return with a value satisfies it; separate paths
  // through the body are not followed.
  if (currentReturnType && currentReturnType->getBasicType() != EbtVoid &&
      !returnValueSeen)
    error(Location,
          "function does not return a value:", Function->getPlainName(), "%s",
          "");

  currentFunction = nullptr;
  if (!symbolTable->getLevelCount())
    LLVMAssert("function scope popped with no level", VGLC_PARSE_FUNCTIONS_PATH,
               __LINE__);
  symbolTable->pop();

  TAstAggregateNode *Joined =
      astBuilder->appendToAggregate(Params, Body, Location, nullptr);
  TAstNode *Node =
      astBuilder->setAggregateOperator(Joined, EOpFunction, Location);
  TAstAggregateNode *Definition = Node ? Node->getAsAggregate() : nullptr;
  if (Definition) {
    // Read after flattening, so the node's name includes the added parameters and agrees with the
    // entry put into the enclosing level.
    Definition->setName(Function->getName());
    Definition->setType(Function->getReturnType());
    if (pragmaOptimize)
      Definition->setFirstFlag();
    if (pragmaDebug)
      Definition->setSecondFlag();
    Definition->copyPragmaTable(pragmaTable);
  }
  atGlobalScope = 1;
  return Definition;
}

bool TParseContext::isCurrentFunctionMain() const {
  return currentFunction && currentFunction->getPlainName() == "main";
}

// Looks through nested structures and stops at the first sampler-like member; a type that is
// neither sampler-like nor a structure gives false.
bool TParseContext::containsOpaqueMember(const TSlType &Type) {
  if (Type.isSamplerLike())
    return true;
  if (TTypeList *Members = Type.getStruct())
    for (const TTypeLine &M : *Members)
      if (M.type && containsOpaqueMember(*M.type))
        return true;
  return false;
}

// Recurses with a growing name until it meets a sampler-like type. A parameter s whose structure
// holds sampler2D t[2] yields s.t[0] and s.t[1]; other leaf types add nothing. A leaf is entered
// in three places: the current scope, the node list and the function's parameters.
TAstAggregateNode *TParseContext::flattenOpaqueStructParameter(
    TAstAggregateNode *Parameters, llvm::StringRef Name, const TSlType &Type,
    TSourceLoc Location, TSlFunction *Function) {
  if (Type.isArray()) {
    int Size = Type.getArraySize();
    // An array of size 0 runs no turn and so adds no parameter.
    for (int I = 0; I < Size; ++I) {
      TSlType Element;
      TSlType::copyElementType(Element, Type);
      std::string Sub = Name.str() + "[" + std::to_string(I) + "]";
      flattenOpaqueStructParameter(Parameters, Sub, Element, Location,
                                   Function);
    }
    return Parameters;
  }
  if (Type.getBasicType() == EbtStruct && Type.getStruct()) {
    // Members are taken in declaration order. Calls flatten their arguments in the same manner, so
    // a change of order here must be matched there.
    for (const TTypeLine &M : *Type.getStruct()) {
      TString *Field = M.type->getFieldName();
      std::string Sub = Name.str() + ".";
      if (Field)
        Sub.append(Field->data(), Field->size());
      flattenOpaqueStructParameter(Parameters, Sub, *M.type, Location,
                                   Function);
    }
    return Parameters;
  }
  if (Type.isSamplerLike()) {
    // Works on a copy, so that the qualifier change does not reach the member type inside the
    // structure.
    TSlType InType(Type);
    InType.setQualifier(EvqIn);
    // Symbols keep their name by reference: give it pool storage.
    TString *Stored = NewPoolTString(Name.data(), Name.size());
    auto *V = new TSlVariable(llvm::StringRef(Stored->data(), Stored->size()),
                              InType);
    V->setVariableKind(EvkOrdinary);
    V->setUniqueId(symbolTable->nextUniqueId());
    symbolTable->insert(V);
    Parameters->getSequence().push_back(parameterNode(V, Location));
    // The name stays empty because the symbol was already declared above; this entry serves the
    // signature.
    Function->addParameter({"", 0, new TSlType(InType)});
  }
  return Parameters;
}

// Depth-first search with an explicit stack. White is unvisited, Grey is on the current path,
// Black is finished. Returns true at the first recursion, and UndefinedCallee then covers just the
// calls seen so far.
bool TParseContext::checkCallGraph(TCallGraph &Graph, bool &UndefinedCallee) {
  enum Colour { White, Grey, Black };
  UndefinedCallee = false;
  llvm::DenseMap<TSlFunction *, Colour> Colours;
  for (auto &Entry : Graph)
    Colours[Entry.first] = White;

  // Each stack entry goes on from the callee it stopped at, so a caller
  // with many callees is not scanned again after each of them.
  using CalleeIterator = TCallGraph::mapped_type::const_iterator;
  struct Frame {
    TSlFunction *Function;
    CalleeIterator Next, End;
  };
  // Shared by functions without an entry in the graph. It is static so that the iterators in a
  // Frame stay valid after the lambda returns.
  static const TCallGraph::mapped_type NoCallees;
  auto frameOf = [&Graph](TSlFunction *F) {
    auto It = Graph.find(F);
    const TCallGraph::mapped_type &Callees =
        It == Graph.end() ? NoCallees : It->second;
    return Frame{F, Callees.begin(), Callees.end()};
  };
  std::vector<Frame> Stack;
  for (auto &Entry : Graph) {
    // Already finished from an earlier root.
    if (Colours[Entry.first] != White)
      continue;
    Stack.assign(1, frameOf(Entry.first));
    Colours[Entry.first] = Grey;
    while (!Stack.empty()) {
      // Fetched again on each turn, because push_back may move the frames and leave an old
      // reference dangling.
      Frame &Top = Stack.back();
      TSlFunction *Next = nullptr;
      while (Top.Next != Top.End) {
        TSlFunction *Callee = *Top.Next;
        // Advanced before the possible break, so the frame resumes behind this callee once the
        // callee is finished.
        ++Top.Next;
        if (!Callee->isDefined())
          UndefinedCallee = true;
        auto C = Colours.find(Callee);
        Colour Seen = C == Colours.end() ? White : C->second;
        // A Grey callee is still on the path, so the call closes a cycle; a function calling
        // itself is caught here too. A Black one is harmless: when a calls b and c and both call
        // d, the second visit to d is skipped.
        if (Seen == Grey)
          return true;
        if (Seen == White) {
          Next = Callee;
          break;
        }
      }
      if (Next) {
        Colours[Next] = Grey;
        Stack.push_back(frameOf(Next));
      } else {
        Colours[Top.Function] = Black;
        Stack.pop_back();
      }
    }
  }
  return false;
}
