//===- ParseFunctionCalls.cpp - Function calls, length() and constructors -===//
//
// The grammar's single action for a call expression. Calls resolve by exact
// mangled signature (no argument conversion); built-ins are declared lazily by
// the lookup. Built-in operators get their placement, interpolant, atomic,
// offset and image checks; user calls get the out/inout and array-parameter
// checks and an edge in the call graph. Struct arguments holding samplers or
// textures are flattened the same way as definitions flatten parameters.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <functional>
#include <vector>

// Given to LLVMAssert together with __LINE__ as the source position of a failed assertion.
#define VGLC_PARSE_CALLS_PATH "gl_parser/MachineIndependent/ParseFunctionCalls"

namespace {

// The texture lookups of ESSL 1.00 and its extensions, which ESSL 3.00
// replaced, with the names that took their place.
struct TRemovedFunction {
  // Compared with the plain name of a call and not with its mangled signature, so every overload
  // of the function is covered by one row.
  const char *name;
  const char *successor;
};
constexpr TRemovedFunction RemovedFunctions[] = {
    {"texture2D", "texture"},
    {"texture2DProj", "textureProj"},
    {"texture2DLod", "textureLod"},
    {"texture2DProjLod", "textureProjLod"},
    {"textureCube", "texture"},
    {"textureCubeLod", "textureLod"},
    {"texture3D", "texture"},
    {"texture3DProj", "textureProj"},
    {"texture3DLod", "textureLod"},
    {"texture3DProjLod", "textureProjLod"},
    {"texture2DLodEXT", "textureLod"},
    {"texture2DProjLodEXT", "textureProjLod"},
    {"textureCubeLodEXT", "textureLod"},
    {"texture2DGradEXT", "textureGrad"},
    {"texture2DProjGradEXT", "textureProjGrad"},
    {"textureCubeGradEXT", "textureGrad"},
    {"shadow2DEXT", "texture"},
    {"shadow2DProjEXT", "textureProj"},
};

// Returns null for a name that was not replaced. handleFunctionCall asks only after the symbol
// lookup failed and the version is at least 300, so the table affects the error text and not which
// function is called.
const char *successorOf(llvm::StringRef Name) {
  for (const TRemovedFunction &F : RemovedFunctions)
    if (Name == F.name)
      return F.successor;
  return nullptr;
}

// Serves two purposes: it marks a call as the length() method, and it is the operator of the node
// built when the length is known only at run time.
constexpr int32_t OpLengthMethod = 543;

// The argument list of a call: an operator-less aggregate holds one child per
// argument; any other node is the only argument.
TAstAggregateNode *argumentList(TAstNode *Arguments) {
  // The operator test matters for a single argument that is itself an aggregate. In f(vec2(a, b))
  // the constructor node has its own operator, so it counts as one argument and its children are
  // not mistaken for two.
  TAstAggregateNode *Agg = Arguments ? Arguments->getAsAggregate() : nullptr;
  return Agg && Agg->getOp() == EOpNull ? Agg : nullptr;
}

TAstNode *argumentAt(TAstNode *Arguments, size_t I) {
  if (TAstAggregateNode *List = argumentList(Arguments))
    return I < List->getSequence().size() ? List->getSequence()[I] : nullptr;
  return I == 0 ? Arguments : nullptr;
}

TAstTypedNode *typedArgumentAt(TAstNode *Arguments, size_t I) {
  TAstNode *N = argumentAt(Arguments, I);
  return N ? N->getAsTyped() : nullptr;
}

// Finds the extension's position in the table, which is also its bit number in the masks that
// requireExtension takes. Looking it up by name keeps the caller correct if rows are moved.
uint32_t gpuShader5Row() {
  for (unsigned I = 0; I < kExtensionCount; ++I)
    if (llvm::StringRef(extensionTable[I].name) == "GL_EXT_gpu_shader5")
      return I;
  VGPU_ASSERT(false, "GL_EXT_gpu_shader5 missing from the extension table");
  return 0;
}

// Whether Node selects the last member of its block.
bool isLastBlockMember(TAstTypedNode *Node) {
  // A member selection keeps the block on its left and the member's index as a constant on its
  // right. For a block { int n; float data[]; } selecting data gives index 1, and 1 + 1 equals the
  // 2 members, so it is the last one; n gives 0 + 1 and is not.
  if (TAstBinaryNode *Select = Node->getAsBinary()) {
    TAstTypedNode *Left =
        Select->getLeft() ? Select->getLeft()->getAsTyped() : nullptr;
    TAstTypedNode *Right =
        Select->getRight() ? Select->getRight()->getAsTyped() : nullptr;
    TAstConstantNode *Member = Right ? Right->getAsConstant() : nullptr;
    if (Left && Member && Member->getUnionArrayPointer() &&
        Left->getType().getStruct()) {
      int Index = Member->getUnionArrayPointer()[0].getIConst();
      return Index + 1 == static_cast<int>(Left->getType().getStruct()->size());
    }
    return false;
  }
  // A member of a block without instance name knows its block.
  const TSlType &T = Node->getType();
  TSlVariable *Block = T.getBlockSymbol();
  // A negative member index or a missing block means the node is not a block member at all.
  if (!Block || T.getMemberIndex() < 0 || !Block->getType().getStruct())
    return false;
  return T.getMemberIndex() + 1 ==
         static_cast<int>(Block->getType().getStruct()->size());
}

} // namespace

// Records that Caller uses Callee. handleFunctionCall adds edges for user functions only, after
// the call has been resolved, so Callee is the declared function and not the temporary Call
// object.
void TParseContext::addCallGraphEdge(TCallGraph &Graph, TSlFunction *Caller,
                                     TSlFunction *Callee) {
  if (!Callee)
    LLVMAssert("call graph edge without a callee", VGLC_PARSE_CALLS_PATH,
               __LINE__);
  Graph[Caller].insert(Callee);
}

// Appends each sampler-like value found inside a struct argument as an extra argument, and its
// type as an extra parameter of Call. The struct arguments keep their places. Both lists grow in
// the same order, and the added parameters change Call's signature, so this has to run before the
// symbol lookup. For a struct s with "sampler2D t[2]; float f;" it appends s.t[0] and s.t[1],
// while f adds nothing.
TAstAggregateNode *TParseContext::flattenOpaqueStructArguments(
    TAstAggregateNode *Arguments, TSourceLoc Location, TSlFunction *Call) {
  // The structs are collected first because Walk appends to the very sequence this loop iterates
  // over, which could invalidate its iterators.
  std::vector<TAstTypedNode *> Structs;
  for (TAstNode *Child : Arguments->getSequence()) {
    TAstTypedNode *Typed = Child ? Child->getAsTyped() : nullptr;
    if (Typed && Typed->getBasicType() == EbtStruct &&
        containsOpaqueMember(Typed->getType()))
      Structs.push_back(Typed);
  }

  // Each selection gets its own copy of the expression, so the generated nodes do not share one
  // subtree. If clone returns null, the original node is used.
  auto Copy = [](TAstTypedNode *N) {
    TAstTypedNode *C = N->clone();
    return C ? C : N;
  };
  // A std::function and not a plain lambda, because the body calls itself by name for nested
  // arrays and structs.
  std::function<void(TAstTypedNode *, const TSlType &)> Walk =
      [&](TAstTypedNode *Expr, const TSlType &Type) {
        // Arrays come first: each element is walked with the element type, so an array of structs
        // is expanded element by element before its members are.
        if (Type.isArray()) {
          for (int I = 0; I < Type.getArraySize(); ++I) {
            ConstantUnion *K = newConstantArray(1);
            K->setIConst(I);
            TAstTypedNode *Index = astBuilder->buildConstant(
                K, TSlType(EbtInt, EvqConst), Location);
            TAstTypedNode *Element =
                handleIndexExpression(Copy(Expr), Index, Location);
            if (!Element)
              LLVMAssert("flattening an opaque struct argument: index failed",
                         VGLC_PARSE_CALLS_PATH, __LINE__);
            TSlType ElementType;
            TSlType::copyElementType(ElementType, Type);
            Walk(Element, ElementType);
          }
          return;
        }
        if (Type.getBasicType() == EbtStruct && Type.getStruct()) {
          for (const TTypeLine &M : *Type.getStruct()) {
            TString *Field = M.type->getFieldName();
            llvm::StringRef Name =
                Field ? llvm::StringRef(Field->data(), Field->size()) : "";
            TAstTypedNode *Member =
                handleDotSelection(Copy(Expr), Name, Location);
            if (!Member)
              LLVMAssert("flattening an opaque struct argument: selection "
                         "failed",
                         VGLC_PARSE_CALLS_PATH, __LINE__);
            // Members are walked in declaration order. That order decides the order of the added
            // parameters and so the signature the lookup sees; it must stay the same as the one
            // used when function definitions are flattened.
            Walk(Member, *M.type);
          }
          return;
        }
        if (Type.isSamplerLike()) {
          // The parameter and its argument must be added together, otherwise parameter positions
          // and argument positions drift apart.
          Call->addParameter({"", 0, new TSlType(Type)});
          Arguments->getSequence().push_back(Copy(Expr));
        }
      };
  for (TAstTypedNode *S : Structs)
    Walk(S, S->getType());
  return Arguments;
}

// Checks an image built-in against the layout format and the access qualifiers of its first
// argument. It only reports, so one call can produce several errors, and the caller goes on to
// build the node.
void TParseContext::checkImageCall(int32_t Op, const TSlType &ImageType,
                                   TSourceLoc Location) {
  // The three tests rely on the load, store and atomic operators each forming a contiguous block
  // in the enum.
  bool Store = Op >= EOpImageStore1D && Op <= EOpImageStoreCubeArray;
  bool Load = Op >= EOpImageLoad1D && Op <= EOpImageLoadCubeArray;
  bool Atomic = Op >= EOpImageAtomicAdd && Op <= EOpImageAtomicCompSwap;

  uint32_t Format = ImageType.getAuxWord12();
  // Without a format the checks below have nothing to compare, so this error stands alone.
  if (Format == 0) {
    error(Location, "all images have to define layout format", "", "%s", "");
    return;
  }
  bool ReadOnly = ImageType.testQualifierFlag(EmqReadOnly);
  bool WriteOnly = ImageType.testQualifierFlag(EmqWriteOnly);
  // The two flags are equal when the image has neither qualifier or both. Such an image may be
  // read and written, and only formats 3, 9 and 13 are accepted for it; format 7 would need
  // exactly one of the qualifiers.
  if (ReadOnly == WriteOnly && Format != 3 && Format != 9 && Format != 13)
    error(Location, "unsupported format on read/write image", "", "%s", "");
  if (ReadOnly && Store)
    error(Location, "invalid store on RO image", "", "%s", "");
  else if (WriteOnly && Load)
    error(Location, "invalid load on WO image", "", "%s", "");
  if ((ReadOnly || WriteOnly) && Atomic)
    error(Location, "invalid atomic op on WO or RO image", "", "%s", "");

  // The format ranges follow the component type of the image: 6 to 9 for signed, 10 to 13 for
  // unsigned and 1 to 5 for the rest. Format 9 on an unsigned image is therefore a mismatch.
  bool Fits;
  if (ImageType.isSignedIntegerImage())
    Fits = Format >= 6 && Format <= 9;
  else if (ImageType.isUnsignedIntegerImage())
    Fits = Format >= 10 && Format <= 13;
  else
    Fits = Format >= 1 && Format <= 5;
  if (!Fits)
    error(Location, "image layout format and type mismatch", "", "%s", "");
}

// Runs after the exact lookup failed and tries the signatures that implicit conversions could
// produce. With one match it replaces the affected arguments by converted nodes, sets BuiltIn and
// returns the function. With two different matches it reports the call and sets Ambiguous, which
// tells the caller not to add a "no matching function" error. In the other cases it returns null.
TSlFunction *TParseContext::findConvertedOverload(const TSlFunction &Call,
                                                  TAstNode *&Arguments,
                                                  bool &BuiltIn,
                                                  TSourceLoc Location,
                                                  bool &Ambiguous) {
  // Each argument may keep its type or take one the extension converts it
  // to; every combination but the exact one is tried by its signature.
  const TVector<TSlParameter> &Params = Call.getParameters();
  const size_t N = Params.size();
  // Bounds the search. An argument has at most three choices, so eight arguments give at most 3^8
  // - 1 = 6560 lookups.
  constexpr size_t MaxConvertedArguments = 8;
  if (N == 0 || N > MaxConvertedArguments)
    return nullptr;
  std::vector<std::vector<TSlType>> Choices(N);
  for (size_t I = 0; I < N; ++I) {
    const TSlType &T = *Params[I].type;
    // Index 0 is the unchanged type; the code below relies on a pick of 0 meaning "no conversion".
    Choices[I].push_back(T);
    for (uint32_t To : {uint32_t(EbtUint), uint32_t(EbtFloat)}) {
      TSlType C = T;
      C.setBasicType(To);
      // The copy also took over the cached mangled name of the old type. It is cleared so that the
      // probe's signature is formed from the new basic type.
      C.setMangledNameCache(nullptr);
      if (astBuilder->convertsByExtension(T, C))
        Choices[I].push_back(C);
    }
  }

  TSlFunction *Found = nullptr;
  bool FoundBuiltIn = false;
  std::vector<size_t> Pick(N, 0), FoundPick;
  for (;;) {
    size_t I = 0;
    while (I < N && ++Pick[I] == Choices[I].size())
      Pick[I++] = 0;
    if (I == N)
      break;
    TSlFunction Probe(Call.getPlainName(), Call.getReturnType());
    for (size_t J = 0; J < N; ++J)
      Probe.addParameter({nullptr, 0, &Choices[J][Pick[J]]});
    bool IsBuiltIn = false;
    TSlSymbol *S = symbolTable->find(Probe.getName(), &IsBuiltIn);
    if (!S || !S->isFunction())
      continue;
    auto *F = static_cast<TSlFunction *>(S);
    // An out or inout parameter takes its argument as it is.
    bool Fits = F->getParamCount() == N;
    for (size_t J = 0; Fits && J < N; ++J) {
      uint32_t Q = F->getParameters()[J].type->getQualifier();
      // A converted argument is a temporary value, so writing back through it would not reach the
      // caller's variable.
      Fits = Pick[J] == 0 || (Q != EvqOut && Q != EvqInOut);
    }
    // Reaching the same function through another combination is not an ambiguity; the first
    // combination found is kept.
    if (!Fits || F == Found)
      continue;
    // With overloads f(uint) and f(float), a call with an int finds the first through pick 1 and
    // the second through pick 2. Conversions are not ranked, so this is an error.
    if (Found) {
      error(Location,
            "ambiguous function call: more than one overload matches through "
            "implicit conversions",
            Call.getPlainName(), "%s", "");
      Ambiguous = true;
      return nullptr;
    }
    Found = F;
    FoundBuiltIn = IsBuiltIn;
    FoundPick = Pick;
  }
  if (!Found)
    return nullptr;

  // The arguments are touched only now, after the whole search, so an ambiguous or failed search
  // leaves them as they were.
  TAstAggregateNode *List = argumentList(Arguments);
  for (size_t J = 0; J < N; ++J) {
    if (FoundPick[J] == 0)
      continue;
    TAstTypedNode *Arg = typedArgumentAt(Arguments, J);
    TAstTypedNode *Converted =
        Arg ? astBuilder->convertNode(EOpNull, Choices[J][FoundPick[J]], Arg,
                                      false)
            : nullptr;
    if (!Converted)
      return nullptr;
    // A lone argument has no list that could hold the new node, so the caller's pointer, passed by
    // reference, is replaced.
    if (List)
      List->getSequence()[J] = Converted;
    else
      Arguments = Converted;
  }
  BuiltIn = FoundBuiltIn;
  return Found;
}

// Holds back a type error until the next tokens show whether the name is used as a call. There is
// room for one error, so one still pending is printed first. Spelling is kept as a pointer and
// must stay valid until the error is taken or printed.
void TParseContext::deferTypeError(TSourceLoc Line, const char *Reason,
                                   const char *Token, const char *Spelling) {
  // The all-ones location stands for no call, so the comparison with the stored line fails and the
  // pending error is printed.
  if (deferredTypeError.pending)
    takeRemovedFunctionCall(~TSourceLoc(0));
  deferredTypeError = {true, false, false, Line, Reason, Token, Spelling};
}

// Expects to be told about the tokens after the deferral. The first one decides: a left
// parenthesis keeps the error waiting for takeRemovedFunctionCall, anything else prints it at
// once. Tokens after the decision change nothing.
void TParseContext::tokenScanned(bool LeftParen) {
  TDeferredTypeError &D = deferredTypeError;
  if (!D.pending || D.decided)
    return;
  D.decided = true;
  D.call = LeftParen;
  if (!LeftParen)
    takeRemovedFunctionCall(~TSourceLoc(0));
}

// Settles the pending error in one of two ways. If the name turned out to be a call at this
// location, the error is dropped and the spelling is returned, so the call can be handled by name.
// Otherwise the error is printed and null is returned.
const char *TParseContext::takeRemovedFunctionCall(TSourceLoc Line) {
  TDeferredTypeError &D = deferredTypeError;
  if (!D.pending)
    return nullptr;
  // Cleared before either outcome, so an error is delivered once even though several places ask
  // for it.
  D.pending = false;
  if (D.decided && D.call && D.line == Line)
    return D.spelling;
  error(D.line, D.reason, D.token, "%s", "");
  return nullptr;
}

// Turns a parsed call into a tree node. Call is a temporary description built from the argument
// types; Fn, found later in the symbol table, is the real function. The method handles length()
// first, then constructors, then looks up the signature and separates built-in operators from
// ordinary calls. Paths that return the finished node delete Call, so the caller must not use it
// afterwards. A null result means no usable node could be built.
TAstTypedNode *TParseContext::handleFunctionCall(TSlFunction *Call,
                                                 TAstNode *Arguments,
                                                 TSourceLoc Location) {
  if (!Call || (!Arguments && Call->getParamCount()))
    return nullptr;

  if (fragmentLayout.fetchRateEnabled &&
      Call->getPlainName() == "interpolateAtSample")
    error(Location,
          "interpolateAtSample cannot be used with "
          "GL_VORX_shader_framebuffer_fetch_rate extension",
          "interpolateAtSample", "%s", "");

  // On the call description itself an operator is present only for length() and constructors. For
  // named functions it is EOpNull, and the operator is read from Fn after the lookup.
  int32_t CallOp = Call->getBuiltInOp();

  if (CallOp == OpLengthMethod) {
    TAstTypedNode *Array = Arguments ? Arguments->getAsTyped() : nullptr;
    if (!Array) {
      errorFlag = 1;
      return nullptr;
    }
    TAstTypedNode *Result;
    auto ConstantInt = [&](int V) {
      ConstantUnion *C = newConstantArray(1);
      C->setIConst(V);
      return astBuilder->buildConstant(C, TSlType(EbtInt, EvqConst), Location);
    };
    // A sized array has its length folded at once: for float a[4], a.length() becomes the constant
    // int 4 and the array expression is not kept.
    if (Array->getType().getArraySize() != 0) {
      Result = ConstantInt(Array->getType().getArraySize());
    } else if (version < 300 ||
               Array->getStorageClass() != EscBufferBlockMember) {
      error(Location, "", Call->getPlainName(), "%s",
            "array must be declared with a size before using this method");
      // The error is already reported; the constant 0 gives the surrounding expression an int to
      // go on with.
      Result = ConstantInt(0);
    } else if (isLastBlockMember(Array)) {
      // The last member of a buffer block may be unsized, with its length known only at run time.
      // The array stays as operand, and the result is a temporary int and not a constant.
      TAstNode *N =
          astBuilder->setAggregateOperator(Array, OpLengthMethod, Location);
      Result = N->getAsTyped();
      Result->setType(TSlType(EbtInt, EvqTemporary));
    } else {
      Result = ConstantInt(0);
    }
    delete Call;
    return Result;
  }

  if (CallOp != EOpNull) {
    // Constructor.
    if (!Arguments) {
      errorFlag = 1;
      return nullptr;
    }
    // checkConstructor fills this in; a nonzero result from it means the constructor was refused,
    // and then no node is built here.
    TSlType Type(EbtVoid);
    TAstTypedNode *Node = nullptr;
    if (!checkConstructor(Location, Arguments, *Call, CallOp, Type))
      Node = addConstructor(Arguments, Type, CallOp, Location);
    if (!Node) {
      errorFlag = 1;
      // After a failed constructor an empty aggregate with the same operator takes its place, so
      // the grammar still receives a node with a type.
      Node = astBuilder->setAggregateOperator(nullptr, CallOp, Location)
                 ->getAsTyped();
    }
    Node->setType(Type);
    delete Call;
    return Node;
  }

  // Result for a call that cannot be resolved: the compile is marked as failed, and a constant 0.0
  // lets parsing continue and find further errors.
  auto Recovery = [&]() -> TAstTypedNode * {
    errorFlag = 1;
    ConstantUnion *Zero = newConstantArray(1);
    Zero->setFConst(0.0f);
    return astBuilder->buildConstant(Zero, TSlType(EbtFloat, EvqConst),
                                     Location);
  };

  // Only noted during the loop and acted on after it, because flattening adds parameters to the
  // list being walked. Subsampled is needed again further down.
  bool OpaqueStruct = false;
  bool Subsampled = false;
  for (const TSlParameter &P : Call->getParameters()) {
    if (P.type->getBasicType() == EbtStruct && containsOpaqueMember(*P.type))
      OpaqueStruct = true;
    if (P.type->getByte15())
      Subsampled = true;
  }
  if (OpaqueStruct) {
    TAstAggregateNode *List = argumentList(Arguments);
    // Flattening appends arguments, so a lone argument is first wrapped in a list.
    if (!List)
      List =
          astBuilder->appendToAggregate(nullptr, Arguments, Location, nullptr);
    Arguments = flattenOpaqueStructArguments(List, Location, Call);
  }

  bool BuiltIn = false;
  // Must come after flattening, because getName() now covers the added sampler parameters.
  TSlSymbol *Symbol = symbolTable->find(Call->getName(), &BuiltIn);
  if (!Symbol && astBuilder->extensionConversionsOn()) {
    bool Ambiguous = false;
    Symbol =
        findConvertedOverload(*Call, Arguments, BuiltIn, Location, Ambiguous);
    // The ambiguity has been reported already, so the "no matching function" error below is
    // bypassed.
    if (Ambiguous)
      return Recovery();
  }
  if (!Symbol) {
    const char *Successor =
        version >= 300 ? successorOf(Call->getPlainName()) : nullptr;
    if (!Successor) {
      error(Location, "no matching overloaded function found",
            Call->getPlainName(), "%s", "");
      return Recovery();
    }
    std::string Reason = "no such function in this version (ESSL 1.00 only; "
                         "use " +
                         std::string(Successor) + ")";
    error(Location, Reason.c_str(), Call->getPlainName(), "%s", "");
    removedFunctionResult = Recovery();
    return removedFunctionResult;
  }
  // The extension set is a 64-bit mask passed as low and high halves: bit 35 arrives as bit 3 of
  // the second word.
  uint64_t Required = Symbol->getRequiredExtensions();
  if (requireExtension(Location, static_cast<uint32_t>(Required),
                       static_cast<uint32_t>(Required >> 32),
                       Symbol->getPlainName()))
    return Recovery();
  if (!Symbol->isFunction()) {
    error(Location, "function name expected", Call->getPlainName(), "%s", "");
    return Recovery();
  }
  auto *Fn = static_cast<TSlFunction *>(Symbol);
  llvm::StringRef FnName = Fn->getPlainName();

  // Fn and not Call is recorded, since Call is deleted before this method returns.
  if (!BuiltIn)
    addCallGraphEdge(callGraph, currentFunction, Fn);

  if (Subsampled) {
    if (version < 300 && FnName != "texture2D")
      error(Location, "", Call->getPlainName(), "%s",
            "samplers specified with subsampled layout can only be used with "
            "texture2D function.");
    else if (version >= 300 && FnName != "texture")
      error(Location, "", Call->getPlainName(), "%s",
            "samplers specified with subsampled layout can only be used with "
            "texture function.");
  }

  int32_t Op = Fn->getBuiltInOp();
  // Built-ins with an operator become a unary or aggregate node carrying it. Built-ins without one
  // continue below as ordinary calls.
  if (BuiltIn && Op != EOpNull) {
    if (Op >= EOpAtomicAdd && Op <= EOpAtomicCompSwap) {
      TAstTypedNode *First = typedArgumentAt(Arguments, 0);
      bool Ok = false;
      if (First) {
        uint32_t S = First->getStorageClass();
        Ok = S == EscBufferBlockMember || S == EscShared;
        // If the operand itself has another storage class, its container is tried, so an element
        // or member selected from a buffer block member is accepted. This looks one level to the
        // left.
        if (!Ok)
          if (TAstBinaryNode *B = First->getAsBinary())
            if (TAstTypedNode *L =
                    B->getLeft() ? B->getLeft()->getAsTyped() : nullptr)
              Ok = L->getStorageClass() == EscBufferBlockMember;
      }
      if (!Ok)
        error(Location, "", FnName, "%s",
              "atomic memory function argument is not shared/SSBO variable");
    }

    if (Op == EOpBarrier && stage == 3) {
      // One message at most is given, the first that applies. returnSeen and flowControlDepth
      // describe the parser's position right now, so the test has to run while the call is being
      // parsed.
      const char *Text = nullptr;
      if (!isCurrentFunctionMain())
        Text = "barrier() can only be placed in the function main()";
      else if (returnSeen)
        Text = "barrier() can't be at any point after a return statement";
      else if (flowControlDepth)
        Text = "barrier() can't be called in flow control.";
      if (Text)
        error(Location, "", "", "%s", Text);
    }

    int32_t OffsetParam = Fn->getConstantOffsetParam();
    // A negative index means this function has no offset that must be constant.
    if (OffsetParam >= 0) {
      TAstTypedNode *Offset = typedArgumentAt(Arguments, OffsetParam);
      bool Ok = Offset && Offset->getQualifier() == EvqConst;
      // A non-constant offset is tolerated where the function allows it, provided
      // GL_EXT_gpu_shader5 is available. An array of offsets gets no such exception.
      if (!Ok && Offset && Fn->getNonConstantOffsetFlag() &&
          !Offset->isArray()) {
        // Places the row's bit in the right mask word: row 5 gives 1 << 5 in the first, row 35
        // gives 1 << 3 in the second.
        uint32_t Row = gpuShader5Row();
        Ok = !requireExtension(Location, Row < 32 ? 1u << Row : 0,
                               Row < 32 ? 0 : 1u << (Row - 32),
                               getBasicTypeName(Offset->getBasicType()));
      }
      if (!Ok)
        error(Location, "", FnName, "%s", "offset must be constant");
    }

    if (Op >= EOpInterpolateAtCentroid && Op <= EOpInterpolateAtOffset) {
      TAstTypedNode *Interpolant = typedArgumentAt(Arguments, 0);
      if (!Interpolant)
        return nullptr;
      auto IsInput = [](TAstNode *N) {
        TAstTypedNode *T = N ? N->getAsTyped() : nullptr;
        return T && (T->getQualifier() == EvqVaryingIn ||
                     T->getQualifier() == EvqVRSPosition);
      };
      const char *Text = nullptr;
      // An input v and an element v[i] are accepted. A swizzle such as v.x gets its own message,
      // and other binary nodes, struct member selection among them, are refused.
      if (TAstBinaryNode *B = Interpolant->getAsBinary()) {
        if (B->getOp() == EOpVectorSwizzle)
          Text = "component selection cannot be used for interpolant";
        else if ((B->getOp() != EOpIndexDirect &&
                  B->getOp() != EOpIndexIndirect) ||
                 !IsInput(B->getLeft()))
          Text = "interpolant must be varying input";
      } else if (!IsInput(Interpolant)) {
        Text = "interpolant must be varying input";
      }
      if (Text)
        error(Location, "", FnName, "%s", Text);
    }

    TAstTypedNode *Node = nullptr;
    size_t Params = Fn->getParamCount();
    if (Params == 1) {
      TAstTypedNode *Unary = astBuilder->buildUnary(Op, Arguments, Location);
      if (!Unary) {
        if (TAstTypedNode *A = Arguments ? Arguments->getAsTyped() : nullptr)
          error(A->getLine(), " wrong operand type", "Internal Error",
                "built in unary operator function.  Type: %s",
                A->getType().toString().c_str());
        errorFlag = 1;
        return nullptr;
      }
      // The declared return type replaces whatever the builder derived. That also overwrites the
      // qualifier, so a folded result is marked constant again right after.
      Unary->setType(Fn->getReturnType());
      if (Unary->getAsConstant())
        Unary->getType().setQualifier(EvqConst);
      Node = Unary;
    } else if (Params >= 2 || version < 300) {
      TAstAggregateNode *List = argumentList(Arguments);
      // Tells whether the result may count as constant; one argument that is not a constant node
      // is enough to clear it.
      bool AllConstant = true;
      if (List) {
        for (TAstNode *Child : List->getSequence()) {
          TAstTypedNode *T = Child ? Child->getAsTyped() : nullptr;
          if (!T || !T->getAsConstant())
            AllConstant = false;
        }
      } else if (Arguments) {
        TAstTypedNode *T = Arguments->getAsTyped();
        AllConstant = T && T->getAsConstant();
      }
      // Image built-ins are checked on their arguments before the node is built from them.
      if (version >= 300 && List && List->getSequence().size() >= 2) {
        TAstTypedNode *First = List->getSequence()[0]
                                   ? List->getSequence()[0]->getAsTyped()
                                   : nullptr;
        if (First && First->isImage())
          checkImageCall(Op, First->getType(), Location);
      }
      Node = astBuilder->setAggregateOperator(Arguments, Op, Location)
                 ->getAsTyped();
      // A copy, because the qualifier is changed for this call and the type stored in Fn serves
      // other calls as well.
      TSlType Ret(Fn->getReturnType());
      if (AllConstant || Node->getAsConstant())
        Ret.setQualifier(EvqConst);
      Node->setType(Ret);
    } else {
      Node = astBuilder->setAggregateOperator(Arguments, Op, Location)
                 ->getAsTyped();
      Node->setType(Fn->getReturnType());
    }
    // Carries the subsampled property of the arguments over to the node. A result that is not an
    // aggregate, such as a unary or folded one, has no such flag and is left alone.
    if (Subsampled)
      if (TAstAggregateNode *Agg = Node->getAsAggregate())
        Agg->setSecondFlag();
    delete Call;
    return Node;
  }

  // User functions, and built-ins the device left without an operator.
  bool Redefined = false;
  // From version 300 on, a function whose signature names a built-in is refused. The name is tried
  // directly because built-ins are declared only when asked for, so their absence from the table
  // proves nothing.
  if (version >= 300 &&
      declareBuiltInFunctionByName(*symbolTable, Fn->getName(), true)) {
    error(Location, "", FnName, "%s",
          "can't redefine/overload built-in functions!");
    Redefined = true;
  }
  // Skipped when the first test has already reported, so one call does not give two errors for the
  // same conflict.
  if (!Redefined && symbolTable->getLevelCount() &&
      symbolTable->getBuiltInLevel()->contains(Fn->getName()))
    error(Location, "", FnName, "%s", "can't redefine built-in functions!");

  TAstAggregateNode *CallNode =
      astBuilder->setAggregateOperator(Arguments, EOpFunctionCall, Location)
          ->getAsAggregate();
  VGPU_ASSERT(CallNode, "a function call folded to a constant");
  CallNode->setType(Fn->getReturnType());
  if (!BuiltIn)
    CallNode->setFirstFlag();
  // The mangled signature, not the plain name, so the node identifies the exact overload.
  CallNode->setName(Fn->getName());

  const auto &Params = Fn->getParameters();
  for (size_t I = 0; I < Params.size(); ++I) {
    const TSlType &PT = *Params[I].type;
    TAstNode *ArgNode = I < CallNode->getSequence().size()
                            ? CallNode->getSequence()[I]
                            : nullptr;
    TAstTypedNode *Arg = ArgNode ? ArgNode->getAsTyped() : nullptr;
    uint32_t Q = PT.getQualifier();
    if (Q == EvqOut || Q == EvqInOut) {
      // The argument receives a value when the function returns, so it must pass the same test as
      // the left side of an assignment. The check also records the variable as written.
      if (checkLValue(Arg ? Arg->getLine() : Location, "assign", Arg,
                      EOpAssign)) {
        if (Arg)
          error(Arg->getLine(),
                "Constant value cannot be passed for 'out' or 'inout' "
                "parameters.",
                "Error", "%s", "");
        errorFlag = 1;
        return nullptr;
      }
    }
    if (version >= 300 && PT.getArraySizes() &&
        (!Arg || Arg->getType().getArraySizes())) {
      if (!Arg) {
        errorFlag = 1;
      } else {
        const TArraySizes &PD = *PT.getArraySizes();
        const TArraySizes &AD = *Arg->getType().getArraySizes();
        // The number of dimensions is compared first, which makes the indexing below valid. For a
        // parameter [2][3] and an argument [2][4] the counts agree and dimension 1 is reported;
        // each differing dimension gets its own error.
        if (PD.size() != AD.size()) {
          error(Arg->getLine(), "array parameters dimension mismatches.",
                "Error", "%s", "");
        } else {
          for (size_t D = 0; D < PD.size(); ++D)
            if (PD[D] != AD[D])
              error(Arg->getLine(),
                    "array parameters dimension size mismatches.", "Error",
                    "%s", "");
        }
      }
    }
    CallNode->getQualifierList().push_back(Q);
    CallNode->getThirdList().push_back(PT.getPrecision());
  }
  delete Call;
  return CallNode;
}
