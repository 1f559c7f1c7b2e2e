//===- CodegenFunctions.cpp - Function definitions, parameters and calls --===//
//
// GLSL functions become IR functions: an aggregate, array or matrix result
// travels through a hidden first argument "result" (sret), every sampler or
// texture parameter is preceded by its handle argument "$sampler_sym", and
// out, inout and aggregate parameters are pointers. Calls pass arguments by
// qualifier (temporaries copied back for out and inout, copies for aliased
// inout aggregates) and mark the callee for inlining. Matrices of an
// explicit layout are passed through a "$formal" global that the start of
// main fills.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "llvm/IR/Attributes.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Compiler.h"

#include <set>

using namespace llvm;

// Lowers function definitions, parameter lists and calls to LLVM IR. buildFunctionSignature fixes
// the argument order for definitions and calls alike, and the name list, visitParameters and the
// call helpers must all follow it. A definition begins its IR function, dispatches its children
// and then closes the blocks left open. A call runs prepareCall, then for each argument
// beginCallArgument, the argument's visit and finishCallArgument, and at last finishCall. A
// CallState carries the collected arguments, the position in the signature and the pending copies
// back between these steps.
#define VGLC_FUNCTIONS_PATH "gl_parser/CodeGen/CodegenFunctions"

// The line is a parameter so that __LINE__ at the call names the check that failed and not this
// helper.
static void functionFault(const char *Message, int Line) {
  ::LLVMAssert(Message, VGLC_FUNCTIONS_PATH, Line);
}

// Aggregates that travel by pointer: arrays, structs and matrices.
static bool isAggregateType(const TSlType &T) {
  return T.isArray() || T.isStruct() || T.isMatrix();
}

static bool isSamplerOrTexture(const TSlType &T) { return T.isSamplerLike(); }

static bool isOutQualifier(uint32_t Q) { return Q == EvqOut || Q == EvqInOut; }

// Signature, definition and call all ask this one question; if they answered it differently, every
// argument would shift by one place.
static bool hasHiddenResult(const TSlType &Ret) {
  return Ret.getBasicType() != EbtVoid && isAggregateType(Ret);
}

// Compares only the part before the first dot, so "main" and "main.x" match while "mainImage" does
// not.
static bool isMainName(StringRef Mangled) {
  return Mangled.split('.').first == "main";
}

// A matrix whose layout is row_major, std140 or std430: its own type's, or
// for a member of an unnamed block the member's in the block type.
static bool hasExplicitMatrixLayout(TAstSymbolNode *Sym) {
  auto Explicit = [](const TSlType &T) {
    return T.isRowMajor() || T.isStd140() || T.isStd430();
  };
  const TSlType &T = Sym->getType();
  if (Explicit(T))
    return true;
  // The symbol's own type shows no explicit layout, so the member's declaration in the block is
  // consulted. A missing block or a member index out of range counts as no explicit layout.
  TSlVariable *Block = T.getBlockSymbol();
  TTypeList *Fields = Block ? Block->getType().getStruct() : nullptr;
  int32_t Member = T.getMemberIndex();
  if (!Fields || Member < 0 || size_t(Member) >= Fields->size())
    return false;
  return Explicit(*(*Fields)[size_t(Member)].type);
}

Type *Codegen::convertType(const TSlType &T) {
  LLVMIRGen &G = *IRGenerator;
  if (T.getBasicType() == EbtVoid)
    return G.voidTy;
  if (T.isArray())
    return G.getGLSLLLVMType(T.getArraySizes(), T, false);
  return G.getGLSLLLVMType(nullptr, T, false);
}

// Yields the hidden result pointer first, then one entry per parameter, or two for a sampler. A
// function returning a mat4 and taking (sampler, in float, out vec3) becomes void(ptr, ptr, ptr,
// float, ptr).
void Codegen::buildFunctionSignature(const TSlType &ReturnType,
                                     const std::vector<const TSlType *> &ParamTypes,
                                     Type *&IRReturnType,
                                     std::vector<Type *> &IRParamTypes) {
  LLVMIRGen &G = *IRGenerator;
  PointerType *Ptr = PointerType::get(*G.llvmContext, 0);
  IRParamTypes.clear();
  // Upper bound: every parameter a sampler with its handle, plus the hidden result.
  IRParamTypes.reserve(2 * ParamTypes.size() + 1);
  IRReturnType = convertType(ReturnType);
  if (hasHiddenResult(ReturnType)) {
    IRParamTypes.push_back(Ptr);
    IRReturnType = G.voidTy;
  }
  for (const TSlType *P : ParamTypes) {
    if (isSamplerOrTexture(*P))
      IRParamTypes.push_back(Ptr); // the handle, a pointer to the handle int
    if (isOutQualifier(P->getQualifier()) || isAggregateType(*P) ||
        isSamplerOrTexture(*P))
      IRParamTypes.push_back(Ptr);
    else
      IRParamTypes.push_back(convertType(*P));
  }
}

// The names gathered here run parallel to the IR parameter types, so both lists must gain their
// entries under the same conditions. The body is emitted by dispatching the children in order,
// after the IR function has been begun.
void Codegen::visitFunctionDefinition(TAstAggregateNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  const TSlType &Ret = Node->getType();
  auto &Children = Node->getSequence();
  TAstAggregateNode *Params =
      Children.empty() || !Children[0] ? nullptr : Children[0]->getAsAggregate();

  // The result operand: no value yet, the return type's flags and swizzle.
  uint32_t Flags = 0;
  if (Ret.getBasicType() != EbtVoid)
    G.getTypeOperandFlags(Ret, Flags);

  size_t ParamCount = Params ? Params->getSequence().size() : 0;
  std::vector<std::string> Names;
  Names.reserve(2 * ParamCount + 1);
  bool Hidden = hasHiddenResult(Ret);
  if (Hidden)
    Names.push_back("result");
  // The list describes one definition only, so entries from the previous function are dropped.
  DottedSamplerParameters.clear();
  std::vector<const TSlType *> Types;
  Types.reserve(ParamCount);
  if (Params)
    for (TAstNode *P : Params->getSequence()) {
      TAstSymbolNode *S = P ? P->getAsSymbol() : nullptr;
      if (!S)
        continue;
      if (isSamplerOrTexture(S->getType())) {
        Names.push_back("$sampler_sym");
        if (S->getName().contains('.'))
          DottedSamplerParameters.push_back(S);
      }
      Names.push_back(S->getName().str());
      Types.push_back(&S->getType());
    }

  CurrentReturnType = Ret;
  Type *IRRet = nullptr;
  std::vector<Type *> IRParams;
  buildFunctionSignature(Ret, Types, IRRet, IRParams);

  bool IsMain = isMainName(Node->getName());
  // Other functions keep their full name, because prepareCall looks them up in the module by
  // exactly that name.
  std::string IRName = IsMain ? std::string("main") : Node->getName().str();
  std::vector<StringRef> NameRefs(Names.begin(), Names.end());

  Function *F = G.module->getFunction(IRName);
  // A function without blocks is fine here: a call that came before the definition has declared
  // it. Only one that already has a body is a duplicate.
  if (F && !F->empty()) {
    reportInternalError("function defined twice");
    return;
  }
  G.earlyReturn = false;
  F = G.beginFunctionWithType(FunctionType::get(IRRet, IRParams, false),
                              IRName, NameRefs, IRRet, IsMain);
  G.inMain = IsMain;
  // Replaces the low nine flag bits of the return operand with those of the return type and keeps
  // the higher bits. With a hidden result there is no such value, so this is skipped.
  if (!Hidden && Ret.getBasicType() != EbtVoid && G.returnValueOperand)
    G.returnValueOperand->flags =
        (G.returnValueOperand->flags & ~0x1ffu) |
        (IROperand(IRGenerator->makeInfo(), Flags).flags & 0x1ffu);

  G.assignFlag = false;
  // A declaration made by an earlier call already carries the attribute, so it is added only when
  // absent.
  if (Hidden && !F->hasParamAttribute(0, Attribute::StructRet))
    F->addParamAttr(0, Attribute::getWithStructRetType(*G.llvmContext,
                                                       convertType(Ret)));

  for (size_t I = 0; I < Children.size(); ++I) {
    if (!Children[I])
      continue;
    // Values a child leaves behind are cut off afterwards, so that they can't be mistaken for
    // operands of the next child.
    size_t Depth = getOperandDepth();
    dispatch(Children[I]);
    cutOperandStack(Depth);
  }

  // Every block left open falls through to the return block.
  for (BasicBlock &BB : *F)
    if (!BB.getTerminator())
      BranchInst::Create(G.returnBlock, &BB);
  // Appended after the loop, since an open return block already in the list would be given a
  // branch to itself.
  G.appendBlock(G.returnBlock);

  if (IsMain) {
    // Remembered beyond this definition: later functions fall back on main's entry block as the
    // place for code between definitions.
    MainFunction = F;
    emitMainEpilogue();
  }

  // Between definitions code goes to main's prepared entry block.
  BasicBlock *Entry = G.scratchBlock
                          ? G.scratchBlock
                          : (MainFunction ? &MainFunction->getEntryBlock()
                                          : nullptr);
  // With neither a scratch block nor a main so far, the insertion point stays where it is.
  if (Entry)
    G.setInsertBlock(Entry);
  G.resetValueRecords();
  G.assignFlag = true;
  G.inMain = false;
}

// Walks the IR arguments in step with the parameter nodes, binding each parameter symbol to its
// argument. The cursor moves once per parameter and once more for a sampler's handle.
void Codegen::visitParameters(TAstAggregateNode *Node) {
  if (Node->getOp() != EOpParameters)
    functionFault("parameter list without its operator", __LINE__);
  LLVMIRGen &G = *IRGenerator;
  Function *F = G.currentFunction;
  Function::arg_iterator Cursor = F->arg_begin(), End = F->arg_end();
  // The hidden result has no parameter node, so it is stepped over before the walk starts.
  if (Cursor != End && Cursor->hasStructRetAttr())
    ++Cursor;
  for (TAstNode *P : Node->getSequence()) {
    TAstSymbolNode *S = P ? P->getAsSymbol() : nullptr;
    if (!S)
      continue;
    const TSlType &T = S->getType();
    // Cleared for each parameter, or the handle of an earlier sampler would still be set while a
    // later, ordinary parameter is visited.
    G.nextArgument = nullptr;
    if (isSamplerOrTexture(T)) {
      if (Cursor == End)
        functionFault("sampler parameter without its handle", __LINE__);
      G.nextArgument = &*Cursor;
      ++Cursor;
    }
    if (Cursor == End)
      functionFault("parameter without an argument", __LINE__);
    Argument *Arg = &*Cursor;
    G.currentArgument = Arg;

    size_t Depth = getOperandDepth();
    // The visit relies on currentArgument and nextArgument, so both are set before it. Its operand
    // is needed only for the store below.
    visitSymbol(S, 0);
    IROperand *Var = popOperand();
    cutOperandStack(Depth);
    // By-value parameters get storage of their own, filled from the argument, so the body can
    // write to them as GLSL allows. For the others the argument is itself a pointer and nothing is
    // stored.
    bool ByValue = !isAggregateType(T) && !isSamplerOrTexture(T) &&
                   !isOutQualifier(T.getQualifier());
    if (ByValue && Var && Var->info && Var->info->value)
      G.createStore(Arg, Var->info->value);
    else if (ByValue)
      checkOperand(nullptr, "by-value parameter without storage");
    ++Cursor;
  }
  // Reset so that symbols visited later in the body don't find a stale argument.
  G.currentArgument = nullptr;
  G.nextArgument = nullptr;
}

// The value record of a call's IR result.
static IROperand *makeCallResult(LLVMIRGen &G, CallInst *Call,
                                 const TSlType &Type) {
  auto Info = G.makeInfo();
  auto *VecTy = dyn_cast<FixedVectorType>(Call->getType());
  // A vector result is split into its components: a vec3 gives components 0 to 2 and a count of 3.
  // Scalars and matrices stay whole in component 0.
  if (VecTy && !Type.isMatrix()) {
    unsigned N = VecTy->getNumElements();
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, G.createExtractElement(Call, I, 0));
    Info->componentCount = int32_t(N);
  } else {
    Info->setComponent(0, Call);
    Info->componentCount = 1;
  }
  uint32_t Flags = 0;
  G.getTypeOperandFlags(Type, Flags);
  IROperand *Op = G.createOperand(std::move(Info), Flags);
  if (Type.isMatrix())
    Op->flags |= OperandHeldByValue;
  return Op;
}

// A stack variable of Ty in the entry block, with its own operand.
static IROperand *makeTemporary(LLVMIRGen &G, Type *Ty, uint32_t OperandFlags,
                                const IRValueInfo *Shape) {
  AllocaInst *Slot = G.createAlloca(Ty);
  // An alloca at the call site would take new stack on each pass if the call sits in a loop; in
  // the entry block it runs once.
  G.insertIntoEntryBlock(Slot);
  auto Info = G.makeInfo();
  Info->value = Slot;
  Info->storageType = Ty;
  Info->componentCount = 1;
  if (Shape) {
    Info->vectorSize = Shape->vectorSize;
    Info->arraySize = Shape->arraySize;
  }
  IROperand *Op = G.createOperand(std::move(Info), 0);
  // The low nine bits come from the operand being mirrored, except bit 7, which the mask 0x17f
  // leaves out. Higher bits stay as createOperand set them.
  Op->flags = (Op->flags & ~0x1ffu) | (OperandFlags & 0x17fu);
  return Op;
}

// A call recurses once a level of nested calls (through its arguments'
// visits): what it keeps lives in one CallState, and the work before and
// after each visit is in helpers, so that the frame that recurses is small.
void Codegen::visitFunctionCall(TAstAggregateNode *Node) {
  CallState S;
  if (!prepareCall(Node, S))
    return;
  auto &Args = Node->getSequence();
  for (size_t I = 0; I < Args.size(); ++I) {
    // A negative step abandons the call, 0 means the argument has already been added without a
    // visit, and 1 asks for the visit and finishCallArgument.
    int Step = beginCallArgument(Node, I, S);
    if (Step < 0)
      return;
    if (Step == 0)
      continue;
    dispatch(Args[I]);
    if (!finishCallArgument(Node, I, S))
      return;
  }
  finishCall(Node, S);
}

// Resolves the callee and makes sure its IR function exists. Nothing is emitted yet, so returning
// false leaves no partial call behind.
LLVM_ATTRIBUTE_NOINLINE bool Codegen::prepareCall(TAstAggregateNode *Node,
                                                  CallState &S) {
  if (Node->getOp() != EOpFunctionCall)
    functionFault("call without its operator", __LINE__);
  LLVMIRGen &G = *IRGenerator;
  Module &M = *G.module;
  StringRef Name = Node->getName();

  TSlSymbol *Found = getSymbolTable() ? getSymbolTable()->find(Name) : nullptr;
  TSlFunction *Callee =
      Found && Found->isFunction() ? static_cast<TSlFunction *>(Found) : nullptr;
  if (!Callee) {
    reportInternalError("call of an unknown function");
    return false;
  }
  const TSlType &Ret = Callee->getReturnType();
  bool Hidden = hasHiddenResult(Ret);

  Function *F = M.getFunction(Name);
  // The callee may be defined further down. It is declared here with the signature its definition
  // will build, and visitFunctionDefinition later finds that declaration by name.
  if (!F) {
    if (isMainName(Name))
      functionFault("call of main", __LINE__);
    std::vector<const TSlType *> Types;
    for (const TSlParameter &P : Callee->getParameters())
      Types.push_back(P.type);
    Type *IRRet = nullptr;
    std::vector<Type *> IRParams;
    buildFunctionSignature(Ret, Types, IRRet, IRParams);
    F = G.createFunction(FunctionType::get(IRRet, IRParams, false), Name,
                         false);
    // finishCall decides by this attribute, not by the GLSL type, whether to supply result
    // storage, so the declaration must have it from the start.
    if (Hidden)
      F->addParamAttr(0, Attribute::getWithStructRetType(*G.llvmContext,
                                                         convertType(Ret)));
  }

  auto &Args = Node->getSequence();
  TAstAggregateNode::TWordList &Quals = Node->getQualifierList();
  const auto &Formals = Callee->getParameters();
  if (Formals.size() != Args.size())
    functionFault("call with another argument count than its function",
                  __LINE__);

  // The same variable passed to two inout parameters.
  if (Args.size() > 1) {
    std::set<uint32_t> Seen;
    for (size_t I = 0; I < Args.size(); ++I) {
      TAstSymbolNode *Sym = Args[I] ? Args[I]->getAsSymbol() : nullptr;
      uint32_t Q = I < Quals.size() ? Quals[I] : uint32_t(EvqIn);
      // For f(a, a) with two inout parameters the second insert finds the id already present. The
      // flag then covers the whole call: every inout aggregate is passed as a copy.
      if (Sym && Q == EvqInOut && !Seen.insert(Sym->getId()).second)
        S.Aliasing = true;
    }
  }

  // Position 0 is the hidden result. finishCall puts its pointer in front only at the end, so
  // until then CallArgs is one entry shorter than FormalIndex suggests.
  if (Hidden || (F->arg_size() && F->hasParamAttribute(0, Attribute::StructRet)))
    S.FormalIndex = 1;
  S.F = F;
  S.Callee = Callee;
  return true;
}

// Works out qualifier, sampler state and IR type of one argument and stores them in the CallState
// for finishCallArgument, since the visit in between may run further calls with states of their
// own.
LLVM_ATTRIBUTE_NOINLINE int
Codegen::beginCallArgument(TAstAggregateNode *Node, size_t I, CallState &S) {
  LLVMIRGen &G = *IRGenerator;
  TAstNode *ArgNode = Node->getSequence()[I];
  const TSlType &T = *S.Callee->getParameters()[I].type;
  std::vector<Value *> &CallArgs = S.CallArgs;
  unsigned &FormalIndex = S.FormalIndex;
  Module &M = *G.module;
  TAstAggregateNode::TWordList &Quals = Node->getQualifierList();
  FunctionType *FT = S.F->getFunctionType();
  // The call node's qualifier list takes precedence; the formal's own qualifier fills in where the
  // list is too short.
  uint32_t Q = I < Quals.size() ? Quals[I] : T.getQualifier();
  S.Q = Q;
  bool Sampler = S.Sampler = isSamplerOrTexture(T);
  if (Sampler)
    ++FormalIndex; // the handle goes in front of the sampler
  if (FormalIndex >= FT->getNumParams())
    functionFault("call argument beyond the signature", __LINE__);
  // For pointer formals the IR signature holds just an opaque pointer, so the type behind it has
  // to be rebuilt from the GLSL type.
  bool PointerFormal = isOutQualifier(Q) || isAggregateType(T) || Sampler;
  Type *P = S.P =
      PointerFormal ? convertType(T) : FT->getParamType(FormalIndex);

  if (TAstConstantNode *C = ArgNode ? ArgNode->getAsConstant() : nullptr)
    C->setConstantPrecision(EbpHigh);

  // Matrices of an explicit layout: through the "$formal" global.
  TAstSymbolNode *Sym = ArgNode ? ArgNode->getAsSymbol() : nullptr;
  if (Sym && Sym->isMatrix() && hasExplicitMatrixLayout(Sym)) {
    std::string GName = Sym->getName().str() + "$formal";
    // Looked up by name, so several calls passing the same matrix share one global.
    auto *GV = dyn_cast<GlobalVariable>(M.getOrInsertGlobal(GName, P));
    if (!GV)
      functionFault("\"$formal\" name is not a global variable", __LINE__);
    // Defined here: nothing outside the shader provides it.
    if (GV->isDeclaration())
      GV->setInitializer(Constant::getNullValue(P));
    GV->setAlignment(Align(16));
    bool Known = false;
    for (auto &E : FormalGlobals)
      Known |= E.first == GV;
    // Registered once however many calls use it, so the list holds a single fill entry per global.
    if (!Known)
      FormalGlobals.push_back({GV, ArgNode});
    CallArgs.push_back(GV);
    // This path skips finishCallArgument, so it must add the argument and advance the position
    // itself.
    ++FormalIndex;
    return 0;
  }

  if (!ArgNode) {
    checkOperand(nullptr, "call argument missing");
    return -1;
  }
  return 1;
}

// Takes the visited argument off the operand stack and appends the IR value or values its
// parameter expects. Each successful path leaves FormalIndex at the next parameter; false stops
// the call before it is emitted.
LLVM_ATTRIBUTE_NOINLINE bool
Codegen::finishCallArgument(TAstAggregateNode *Node, size_t I, CallState &S) {
  LLVMIRGen &G = *IRGenerator;
  TAstNode *ArgNode = Node->getSequence()[I];
  const TSlType &T = *S.Callee->getParameters()[I].type;
  std::vector<Value *> &CallArgs = S.CallArgs;
  unsigned &FormalIndex = S.FormalIndex;
  std::vector<std::pair<IROperand *, IROperand *>> &CopyBack = S.CopyBack;
  uint32_t Q = S.Q;
  bool Sampler = S.Sampler;
  Type *P = S.P;
  bool Aliasing = S.Aliasing;
  TAstAggregateNode *ArgAgg = ArgNode->getAsAggregate();
  // A sampler built in place has no variable to refer to. Its value is popped, a new variable is
  // created and filled, and since createSamplerArgumentVariable pushes that variable, the ordinary
  // pop below picks it up.
  if (Sampler && ArgAgg && ArgAgg->getOp() == EOpConstructSampler) {
    IROperand *Constructed = popOperand();
    TAstTypedNode *Typed = ArgNode->getAsTyped();
    IROperand *Var = createSamplerArgumentVariable(Typed->getType());
    if (Constructed)
      G.emitConstructedSampler(Var, Constructed, false, false);
  }
  IROperand *Arg = popOperand();
  if (!Arg || !Arg->info) {
    checkOperand(nullptr, "call argument without a value");
    return false;
  }
  IRValueInfo &AI = *Arg->info;

  if (Sampler) {
    Value *Handle = AI.auxValue ? AI.auxValue : AI.value;
    if (!Handle)
      functionFault("sampler argument without a sampler reference",
                    __LINE__);
    CallArgs.push_back(Handle);
    // Falls back to the handle for the second argument too when no separate element pointer is
    // returned, because the signature always has two places for a sampler.
    Value *Storage = G.emitResourceElementArgument(&AI);
    CallArgs.push_back(Storage ? Storage : Handle);
    // Advanced once although two values were added: beginCallArgument has already counted the
    // handle.
    ++FormalIndex;
    return true;
  }

  // Scalars and vectors for out and inout. The callee writes through a pointer, so it needs an
  // address whose storage has exactly the formal's type.
  if (!isAggregateType(T) && isOutQualifier(Q)) {
    bool ArgIsVector =
        AI.storageType && AI.storageType->isVectorTy();
    bool ArgSixteen = (Arg->flags & OperandPrecisionMask) ==
                      uint32_t(PrecisionMode::Half);
    Type *Scalar = P->getScalarType();
    bool FormalSixteen = Scalar->isHalfTy() || Scalar->isIntegerTy(16);
    // The caller's address is passed directly only for a scalar of matching width that has one.
    // Vectors, a 16-bit value meeting a 32-bit formal or the reverse, and operands without an
    // address go through a temporary.
    bool Temp = P->isVectorTy() || ArgIsVector ||
                ArgSixteen != FormalSixteen || !AI.value;
    if (Temp) {
      IROperand *Tmp = makeTemporary(G, P, Arg->flags, nullptr);
      G.emitAssign(Tmp, Arg);
      // The pair is destination first, then source, as finishCall assigns them after the call.
      CopyBack.push_back({Arg, Tmp});
      CallArgs.push_back(Tmp->info->value);
    } else {
      CallArgs.push_back(AI.value);
    }
    ++FormalIndex;
    return true;
  }

  // What remains by value is scalars and vectors: the components are loaded, converted to the
  // formal's element type one by one and, for a vector, put together again.
  if (!isAggregateType(T)) {
    IRValueInfoPtr V;
    G.getOperandValue(Arg, V);
    auto *VT = dyn_cast<FixedVectorType>(P);
    unsigned N = VT ? VT->getNumElements() : 1;
    if (!V || V->getComponentCount() != N)
      functionFault("argument of another size than its parameter",
                    __LINE__);
    bool Signed = Arg->flags & OperandSigned;
    Type *Elem = P->getScalarType();
    // Every basic type but uint counts as signed for the conversion.
    bool DestSigned = !(T.getBasicType() == EbtUint);
    Value *Pass = nullptr;
    if (!VT) {
      Pass = G.createConversion(V->getComponent(0), Elem, Signed, DestSigned);
    } else {
      Pass = UndefValue::get(VT);
      for (unsigned C = 0; C < N; ++C)
        Pass = G.createInsertElementAt(
            Pass,
            G.createConversion(V->getComponent(C), Elem, Signed, DestSigned),
            C);
    }
    CallArgs.push_back(Pass);
    ++FormalIndex;
    return true;
  }

  // Arrays, structs and matrices.
  Value *Address = AI.value;
  // A matrix that exists only as a value, such as an expression's result, has no address, so it is
  // first written to an array temporary. Nothing is copied back from it.
  if (!Address && T.isMatrix() && P->isArrayTy()) {
    Address = G.createArrayTemporary(nullptr, nullptr, cast<ArrayType>(P), AI);
    CallArgs.push_back(Address);
    ++FormalIndex;
    return true;
  }
  if (!Address) {
    reportInternalError("aggregate argument without an address");
    return false;
  }
  // A copy is made when the pointer lies outside address space 0, which the formal pointers use;
  // for an in argument, so that the callee's writes stay hidden from the caller; and for inout
  // when two parameters name the same variable. Otherwise the caller's own storage is passed.
  bool Copy = Address->getType()->getPointerAddressSpace() != 0 ||
              Q == EvqIn || (Q == EvqInOut && Aliasing);
  if (Copy) {
    // The argument's storage type can differ from the formal's, so the copy is given both the
    // source and the destination type.
    Type *SourceTy = AI.storageType ? AI.storageType : P;
    Value *Local = G.createLocalVariable(nullptr, P, Address, SourceTy, 1,
                                         false, false);
    // Only out and inout copies are written back; an in copy is dropped after the call.
    if (isOutQualifier(Q)) {
      auto Info = IRGenerator->makeInfo();
      Info->value = Local;
      Info->storageType = P;
      Info->componentCount = 1;
      Info->vectorSize = AI.vectorSize;
      Info->arraySize = AI.arraySize;
      IROperand *LocalOp = G.createOperand(std::move(Info), 0);
      LocalOp->flags = (LocalOp->flags & ~0x1ffu) | (Arg->flags & 0x17fu);
      CopyBack.push_back({Arg, LocalOp});
    }
    CallArgs.push_back(Local);
  } else {
    CallArgs.push_back(Address);
  }
  ++FormalIndex;
  return true;
}

// Emits the call once all arguments are collected, then the copies back, and pushes the result
// last. A void function without a hidden result pushes nothing.
LLVM_ATTRIBUTE_NOINLINE void Codegen::finishCall(TAstAggregateNode *Node,
                                               CallState &S) {
  LLVMIRGen &G = *IRGenerator;
  Function *F = S.F;
  std::vector<Value *> &CallArgs = S.CallArgs;
  std::vector<std::pair<IROperand *, IROperand *>> &CopyBack = S.CopyBack;
  AllocaInst *ResultTemp = nullptr;
  Type *ResultTy = nullptr;
  if (F->arg_size() && F->hasParamAttribute(0, Attribute::StructRet)) {
    ResultTy = F->getParamStructRetType(0);
    if (!ResultTy || !(ResultTy->isStructTy() || ResultTy->isArrayTy()))
      functionFault("hidden result of neither struct nor array", __LINE__);
    ResultTemp = G.createAlloca(ResultTy);
    G.insertIntoEntryBlock(ResultTemp);
    // Put in front here because the hidden result is parameter 0 and the other arguments were
    // gathered without it.
    CallArgs.insert(CallArgs.begin(), ResultTemp);
  }

  F->addFnAttr(Attribute::AlwaysInline);
  F->addFnAttr(Attribute::InlineHint);
  CallInst *Call = G.createCall(F, CallArgs);
  // The call site repeats the attribute with the same type as the declaration, so both describe
  // the same pointee.
  if (ResultTemp)
    Call->addParamAttr(0, Attribute::getWithStructRetType(*G.llvmContext,
                                                          ResultTy));

  // Runs in argument order, so when one variable was passed twice, as in f(a, a), the later
  // parameter's value is the one that remains.
  for (auto &[ArgOp, Tmp] : CopyBack)
    G.emitAssign(ArgOp, Tmp);

  const TSlType &NodeType = Node->getType();
  if (!Call->getType()->isVoidTy()) {
    pushOperand(makeCallResult(G, Call, NodeType));
  } else if (ResultTemp) {
    // The result stays in the temporary and the operand refers to that storage, so no load of the
    // whole aggregate is needed here.
    auto Info = IRGenerator->makeInfo();
    Info->value = ResultTemp;
    Info->storageType = ResultTy;
    Info->componentCount = 1;
    if (NodeType.isMatrix()) {
      Info->vectorSize = uint32_t(NodeType.getMatrixRows());
      Info->arraySize = uint32_t(NodeType.getSize());
    }
    uint32_t Flags = 0;
    G.getTypeOperandFlags(NodeType, Flags);
    pushOperand(G.createOperand(std::move(Info), Flags));
  }
}

// Makes an unnamed sampler variable for a sampler constructed in an argument list. The operand is
// both returned, for filling, and pushed, for the caller to pop as the argument.
IROperand *Codegen::createSamplerArgumentVariable(const TSlType &T) {
  LLVMIRGen &G = *IRGenerator;
  SymbolManager *SM = G.symbolManager;
  if (!SM)
    functionFault("sampler variable without a symbol manager", __LINE__);
  SymbolType ST;
  G.makeSymbolType(ST, T);
  // Set whatever the source type's qualifier was, before the symbol is created from this type.
  ST.qualifier = EvqUniform;
  uint32_t Flags = 0;
  G.getTypeOperandFlags(T, Flags);

  // At the current sampler slot, which stays free: the slot counter does
  // not move and no slot is marked used.
  uint32_t Slot = SM->slotCounters[0];
  Symbol *Sym = SM->createSymbol(ST, 14);
  if (!Sym)
    functionFault("sampler variable symbol not made", __LINE__);
  Sym->word4 = int32_t(Slot);
  Sym->countWord = ST.getSlotCount();
  SM->getSymbolList(CategorySampler).push_back(Sym);
  Sym->flags |= (1u << 14) | (1u << 24);
  Sym->name.clear();
  Sym->locationWord = 0x60000000u;
  Sym->addressWord = 0x100000u;
  Sym->setKind(14);

  IRValueInfoPtr Info;
  G.createVariable(Info, "", G.samplerHandleType, Sym, nullptr, false, nullptr);
  // The type's flags are taken over except bit 6, which is masked out for this operand.
  IROperand *Op = G.createOperand(std::move(Info), Flags & ~(1u << 6), Sym);
  Sym->operand = Op;
  pushOperand(Op);
  return Op;
}
