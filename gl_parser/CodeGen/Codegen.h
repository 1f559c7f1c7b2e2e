//===- Codegen.h - The GLSL code generator as a compile handle --*- C++ -*-===//
//
// The stage factory makes one Codegen per shader; the compile driver holds it
// as the shader's compile handle. Before the tree is generated, the driver
// hands the generator what the parse found (interface variables, sampler
// counts, the stage's layout, fragment framebuffer-fetch samplers, the clip
// and cull record, the options); each operation keeps what it is given.
// Generating IR needs an IR generator attached to the handle: a handle
// without one only serves the syntax-tree blob path.
//
// Stage subclasses accept the layout record of their stage; the base traps on
// the others.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_CODEGEN_CODEGEN_H
#define GL_PARSER_CODEGEN_CODEGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/CompileOptions.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vglc {
class ShaderRequest;
} // namespace vglc

namespace llvm {
class AllocaInst;
class BasicBlock;
class Function;
class Instruction;
class Constant;
class GlobalVariable;
class SwitchInst;
class Type;
class Value;
} // namespace llvm

class ConstantUnion;
class IROperand;
class IRValueInfo;
class IRValueInfoPtr;
class LLVMIRGen;
class TSlFunction;

// What the driver recorded for one fragment inout array.
struct TInoutArrayInfo {
  uint32_t readMask = 0;
  uint32_t declaredSize = 0;
};

// The advanced-blend record the main epilogue hands the entry prologue.
struct AdvancedBlendInfo;

class Codegen : public TShHandle {
public:
  // RequestStage in the request's numbering (0 vertex ... 4 fragment,
  // 5 compute).
  Codegen(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version);
  ~Codegen() override;

  // --- core: walk, dispatch, operand stack, errors (file Codegen.cpp) ---
  // Generates IR for the tree: the stage hooks around the walk, then the
  // module records. True when no internal error was reported. Without an IR
  // generator this is a fatal error.
  bool run(TAstNode *Root) override;
  bool compile(TAstNode *Root) { return run(Root); }
  // Binds the generator, hands it the symbol manager and, when the options
  // ask for it, switches on its unsigned-integer marking.
  void setIRGenerator(LLVMIRGen *Generator);
  // Generates one node; a kind outside 1..8 is fatal.
  void dispatch(TAstNode *Node);
  void pushOperand(IROperand *Op) { Operands.push_back(Op); }
  // The top of the operand stack, removed; null when it is empty.
  IROperand *popOperand();
  size_t getOperandDepth() const { return Operands.size(); }
  // A recoverable error: "Internal compiler error: " Message "\n" to the
  // info sink, and the compile fails. The walk goes on.
  void reportInternalError(llvm::StringRef Message);
  bool isSucceeded() const { return Success; }
  // A null operand that a consumer met: nothing to emit after a reported
  // error (returns false), a fatal error when none was reported.
  bool checkOperand(const IROperand *Op, const char *What);
  // Marks the sub-element symbols (uniform or buffer list) whose names
  // match Pattern; "[*]" in the pattern matches any bracketed index. In
  // prefix mode a name that starts with the pattern matches.
  void markSubElementsUsed(llvm::StringRef Pattern, bool Uniform, bool Prefix);
  void getOperandFlags(const TAstTypedNode *Node, uint32_t &Flags) const;
  // Leaves of a type: 1 for a non-aggregate, the sum over the fields of a
  // struct or block, times every array dimension.
  static uint32_t countLeafElements(const TSlType &Type);
  // A symbol node whose fragment-inout byte is set and written byte clear,
  // or a constant or dynamic index on an array of such a symbol.
  static bool isMarkedReference(const TAstNode *Node);
  // Head words of the symbol manager (counters of the interface slots).
  uint32_t &headWord(unsigned Word);
  SymbolManager &getSymbolManager() { return *Symbols; }
  // The symbol made for a front-end id, or null.
  Symbol *findCachedSymbol(uint32_t Id) const;
  // The IR kind of a request stage (0 vertex, 1 fragment, 2 geometry,
  // 3 tess. control, 4 tess. evaluation, 5 compute).
  static uint32_t irKindOfStage(uint32_t RequestStage);
  uint32_t getIRKind() const { return irKindOfStage(Stage); }
  const std::vector<TAstNode *> &getMarkedReferences() const {
    return MarkedReferences;
  }
  void visitUnnamedBlockMember(TAstSymbolNode *Node);
  void visitRedirectedSymbol(TAstSymbolNode *Node);

  // --- symbols, built-in constants, constants, uniform declarations
  // (files CodegenSymbols.cpp, CodegenConstants.cpp,
  // CodegenDeclarations.cpp) ---
  // Pushes the operand of a variable, creating it on its first reference.
  // A non-zero Flag leaves the first computation of gl_FragCoord to the
  // caller.
  void visitSymbol(TAstSymbolNode *Node, uint32_t Flag);
  // Codes 63 (gl_HelperInvocation) and 103..163; SpecId -1 for none.
  void visitBuiltInConstant(uint32_t Code, uint32_t Flag, int32_t SpecId);
  void visitConstant(TAstConstantNode *Node);
  // The LLVM constant of a constant node; its type in Type. A vector's
  // lane constants go to Lanes when it is given.
  llvm::Constant *
  buildConstant(TAstConstantNode *Node, llvm::Type *&Type,
                llvm::SmallVectorImpl<llvm::Constant *> *Lanes = nullptr);
  // The members of a built-in or per-patch block or a tessellation array.
  void recordInterfaceMembers(Symbol *Sym, const TSlType &Type,
                              uint32_t Qualifier);
  // The uniform branch of the symbol visit (qualifier 6): the Symbol, its
  // storage class set and its first slot in Slot; Type may have its
  // precision raised. The block branch (qualifier 10).
  Symbol *declareUniform(TAstSymbolNode *Node, TSlType &Type, SymbolType &SType,
                         uint32_t &Slot);
  Symbol *declareUniformBlock(TAstSymbolNode *Node, const TSlType &Type);
  // Whether a uniform block (each of an array of blocks) is larger than the
  // device allows; Sym is the block's record, whose layout size is checked.
  bool exceedsUniformBlockLimit(const TSlType &Type, const Symbol *Sym) const;
  void reportResourceLimit(TAstSymbolNode *Node, const TSlType &Type,
                           const Symbol *Sym);
  // Steps of the symbol visit.
  void declareSymbol(TAstSymbolNode *Node, uint32_t Flag);
  void finishNewSymbol(TAstSymbolNode *Node, const TSlType &Type, Symbol *Sym,
                       uint32_t Qualifier, uint32_t StorageClass, int Category,
                       uint32_t Slot, bool Unscaled, bool Interpolated,
                       llvm::Type *Scalar, uint32_t OperandFlags,
                       uint32_t Flag);
  void finishBuiltInValue(TAstSymbolNode *Node, Symbol *Sym, uint32_t Qualifier,
                          uint32_t Flag);
  void recordLaterReference(TAstSymbolNode *Node, Symbol *Sym);
  IROperand *referenceOperand(Symbol *Sym, uint32_t Qualifier);
  void prepareNamedConstantBuiltIn(uint32_t Qualifier, bool First);
  void ensureNamedConstant(uint32_t Index, const SymbolType &Type,
                           llvm::Type *Ty, llvm::Constant *Init);
  uint32_t builtInArraySize(uint32_t Qualifier) const;
  // The first slot from a head-word counter, which advances by the
  // symbol's slot count (also written into its count word).
  uint32_t takeSlots(unsigned Word, Symbol *Sym);
  void takeSlotCount(Symbol *Sym);
  // The variable of a symbol, made by the storage class of its third
  // interface word.
  void createStorage(IRValueInfoPtr &Info, Symbol *Sym,
                     llvm::Type *Scalar);
  // The four layout values of a type into a symbol.
  static void copyLayoutValues(Symbol *Sym, const TSlType &Type);
  // The target's generation code (0 for the first generation).
  uint32_t generationCode() const;
  // A cache hit on a default-block member.
  void recordUniformUse(Symbol *Sym, const TSlType &Type);

  // --- uniform and block symbol records (file CodegenSymbolRecords.cpp) ---
  void declareListedVariables();
  // The record of a leaf member of a block; null for an aggregate member.
  Symbol *flattenBlockMembers(const TSlType &Type, const std::string &Name,
                              const std::string &InstanceName,
                              uint32_t ByteOffset, Symbol *Block,
                              uint32_t &MemberCounter, uint32_t &OpaqueSlots);
  Symbol *makeBlockMemberSymbol(const TSlType &Type, const std::string &Name,
                                const std::string &InstanceName,
                                uint32_t ByteOffset, Symbol *Block,
                                uint32_t &MemberCounter, uint32_t &OpaqueSlots);
  // The operand of element Index of an array in memory, with its record;
  // null after an error.
  IROperand *getUniformArrayElement(IROperand *Base, uint32_t Index,
                                    TAstNode *BaseNode, TAstNode *IndexNode);
  // Visits a block array and its index; pushes the selected block.
  void indexUniformBlockArray(TAstBinaryNode *Node);
  // The access name of a symbol, constant-index and member chain.
  bool getAccessPathName(TAstNode *Node, std::string &Name);
  void makeNodeSymbolType(SymbolType &Out, const TAstTypedNode *Node);
  std::vector<Symbol *> &getSymbolList(uint32_t Category);
  static bool isPlainToAggregateIndex(const TSlType &BaseType,
                                      const TSlType &ElementType);

  // --- image built-ins (file CodegenImages.cpp) ---
  void emitImageBuiltin(TAstAggregateNode *Node, uint32_t Op);
  void emitImageAtomicBuiltin(TAstAggregateNode *Node, uint32_t Op);
  void emitGfxImageBuiltin(TAstAggregateNode *Node, uint32_t Op);
  void emitBlockInfoBuiltin(TAstAggregateNode *Node);

  // --- binary operators and assignments (file CodegenBinary.cpp) ---
  void visitBinary(TAstBinaryNode *Node);

  // --- swizzles and element access (file CodegenAccess.cpp) ---
  void visitSwizzle(TAstBinaryNode *Node);
  void visitDirectIndex(TAstBinaryNode *Node);
  void visitIndirectIndex(TAstBinaryNode *Node);
  TAstNode *opaqueMemberIndex(TAstBinaryNode *N, TAstTypedNode *Left,
                              TAstTypedNode *Right);
  void nameDynamicElement(TAstBinaryNode *N, TAstTypedNode *Left, Symbol *BS,
                          IROperand *IndexOp, IROperand *Element);
  void visitStructMember(TAstBinaryNode *Node);

  // --- block access (file CodegenBlockAccess.cpp) ---
  void visitBlockConstantAccess(TAstBinaryNode *Node);
  void visitBlockIndirectIndex(TAstBinaryNode *Node);

  // --- aggregate copies and special stores (file CodegenCopies.cpp) ---
  void copyAggregate(llvm::Value *Dest, const TSlType &DestType,
                     bool DestInBlock, llvm::Value *Source,
                     const TSlType &SourceType, bool SourceInBlock);
  void splitStructAssignment(TAstBinaryNode *Node);
  void storeConstantMatrix(TAstBinaryNode *Node);

  // --- logical operators (file CodegenLogical.cpp) ---
  void visitLogicalOp(TAstBinaryNode *Node);
  void emitConditionBranches(TAstNode *Node, llvm::BasicBlock *TrueBlock,
                             llvm::BasicBlock *FalseBlock);

  // --- interface-block flattening and access chains
  // (file CodegenFlattening.cpp) ---
  bool flattenBlockMemberAccess(TAstBinaryNode *Node);
  void replaceWithFlattenedMember(TAstBinaryNode *Node);
  void declareStructMemberSymbols(Symbol *Parent, const TSlType &MemberType,
                                  uint32_t Member, std::vector<Symbol *> &List,
                                  int32_t &Location);
  TAstBinaryNode *flattenOpaqueAccess(TAstBinaryNode *Node, std::string &Path);
  bool isTrackedSymbolAccess(const TAstNode *Node) const;
  bool isOpaqueArrayOfArraysElement(const TAstNode *Node) const;
  bool isInterfaceVariableAccess(const TAstNode *Node) const;

  // --- functions, parameters and calls (file CodegenFunctions.cpp) ---
  llvm::Type *convertType(const TSlType &Type);
  void buildFunctionSignature(const TSlType &ReturnType,
                              const std::vector<const TSlType *> &Params,
                              llvm::Type *&IRReturnType,
                              std::vector<llvm::Type *> &IRParams);
  void visitFunctionDefinition(TAstAggregateNode *Node);
  void visitParameters(TAstAggregateNode *Node);
  void visitFunctionCall(TAstAggregateNode *Node);
  // What a call keeps from its start to its end, and between the two halves
  // of an argument's work.
  struct CallState {
    llvm::Function *F = nullptr;
    TSlFunction *Callee = nullptr;
    unsigned FormalIndex = 0;
    bool Aliasing = false;
    std::vector<llvm::Value *> CallArgs;
    std::vector<std::pair<IROperand *, IROperand *>> CopyBack;
    // The current argument.
    uint32_t Q = 0;
    bool Sampler = false;
    llvm::Type *P = nullptr;
  };
  bool prepareCall(TAstAggregateNode *Node, CallState &S);
  int beginCallArgument(TAstAggregateNode *Node, size_t I, CallState &S);
  bool finishCallArgument(TAstAggregateNode *Node, size_t I, CallState &S);
  void finishCall(TAstAggregateNode *Node, CallState &S);
  IROperand *createSamplerArgumentVariable(const TSlType &Type);

  // --- statements and control flow (file CodegenStatements.cpp) ---
  void visitSequence(TAstAggregateNode *Node);
  void visitSelection(TAstSelectionNode *Node);
  void emitIfElse(TAstSelectionNode *Node);
  // The exits and values of a conditional's two arms.
  struct ConditionalArms {
    llvm::BasicBlock *ThenExit = nullptr, *ElseExit = nullptr;
    IROperand *ThenOp = nullptr, *ElseOp = nullptr;
  };
  llvm::Value *popConditionTest();
  void emitConditionalArm(llvm::BasicBlock *Block, TAstNode *Body,
                          llvm::BasicBlock *End, bool IsValue,
                          llvm::BasicBlock *&Exit, IROperand *&Result);
  void mergeConditionalValues(TAstSelectionNode *Node,
                              const ConditionalArms &Arms);
  void emitSwitch(TAstSelectionNode *Node);
  void emitSwitchBody(TAstNode *Body, llvm::SwitchInst *Switch);
  void visitLoop(TAstLoopNode *Node);
  void visitBranch(TAstBranchNode *Node);
  TAstBranchNode *findJump(TAstNode *Node, bool FirstOnly);

  // --- finishing main (file CodegenMain.cpp) ---
  void emitMainEpilogue();
  void emitFormalGlobalInitializers();
  IROperand *createReservedBlendSampler();
  Symbol *createBlendValueSymbol(llvm::StringRef Name, bool Scalar);

  // --- per-stage generators (file CodegenStages.cpp) ---
  // The stage hooks around the walk; empty unless a stage needs them.
  virtual void beginShader();
  virtual void endShader();
  void setBlockLayoutDefaults(const uint8_t *Record);
  void setSymbolManagerWord(uint32_t Value);

  // --- unary operators and texture calls (files CodegenUnary.cpp,
  // CodegenTextures.cpp) ---
  void visitUnary(TAstUnaryNode *Node);
  // Generates the call's arguments, emits the lookup, pushes the result.
  void emitTextureCall(TAstOperatorNode *Node, uint32_t Flags, uint32_t Extra);
  void emitSubpassLoad(TAstOperatorNode *Node, bool HasLast, bool HasSample);
  // The inverse of an operand already generated; not pushed.
  IROperand *emitMatrixInverse(TAstNode *Node, IROperand *Operand);

  // --- framebuffer-fetch reads (file CodegenFramebuffer.cpp) ---
  IROperand *getUnpatchedFragCoord();
  // The current pixel value of an output operand; not pushed.
  IROperand *emitFramebufferRead(IROperand *Operand, const TSlType &Type);
  void emitMarkedReferenceRead(TAstNode *Node);
  // Element I of an inout array's remap vector: the running number of the
  // used elements below I, or -1 for an unused element; null for an array
  // without one.
  const std::vector<int32_t> *getArrayElementRemap(llvm::StringRef Name) const;

  // --- aggregate operators and matrix and struct constructors
  // (file CodegenAggregates.cpp) ---
  // Direct is 1 for a texture call assigned to a fragment output.
  void visitAggregate(TAstAggregateNode *Node, uint32_t Direct);
  void emitMatrixConstructor(TAstAggregateNode *Node,
                             TAstAggregateNode::TNodeList &Arguments);
  void emitStructConstructor(TAstAggregateNode *Node,
                             TAstAggregateNode::TNodeList &Arguments);
  llvm::AllocaInst *makeConstructorTemporary(const TSlType &T,
                                             llvm::Type *&Ty);
  void storeConstructorArgument(const TSlType &T, llvm::Type *Ty,
                                llvm::AllocaInst *Temp, unsigned I,
                                TAstNode *Arg);
  void pushConstructorResult(const TSlType &T, llvm::Type *Ty,
                             llvm::AllocaInst *Temp);
  void emitInterpolateAt(TAstAggregateNode *Node, uint32_t Op);
  void emitArrayLength(TAstAggregateNode *Node);
  TAstBinaryNode *flattenArrayIndex(TAstBinaryNode *Node);
  // The form word of a texture built-in's operator code; false for a code
  // that is no texture built-in.
  static bool getTextureFormWord(int32_t Op, uint32_t &Word);
  // The built-ins with several arguments that go straight to an emitter.
  void emitBuiltinWithArguments(TAstAggregateNode *Node);

  // --- constructors and constant values (file CodegenConstructors.cpp) ---
  void constructVector(TAstAggregateNode *Node,
                       TAstAggregateNode::TNodeList &Arguments);
  // Generates a constructor's arguments in order; false after a failure.
  bool dispatchArguments(TAstAggregateNode::TNodeList &Args);
  // The halves of constructVector and emitMatrixConstructor around their
  // arguments; kept out of line so that their frames are not on the stack
  // while the arguments are generated.
  LLVM_ATTRIBUTE_NOINLINE bool
  vectorConstructorFoldsArguments(TAstAggregateNode *Node);
  LLVM_ATTRIBUTE_NOINLINE void
  finishVectorConstructor(TAstAggregateNode *Node,
                          TAstAggregateNode::TNodeList &Args, size_t Depth);
  LLVM_ATTRIBUTE_NOINLINE void
  finishMatrixConstructor(TAstAggregateNode *Node,
                          TAstAggregateNode::TNodeList &Args, size_t Depth);
  void foldConstantArguments(TAstAggregateNode::TNodeList &Arguments);
  void reverseTopOperands(unsigned Count);
  void constructSampler(TAstAggregateNode *Node,
                        TAstAggregateNode::TNodeList &Arguments);
  void constructMatrixFromMatrix(llvm::Value *Dest, unsigned Columns,
                                 unsigned Rows, uint32_t Flags);
  llvm::Constant *makeScalarConstant(const ConstantUnion *Values,
                                     unsigned &Index, const TSlType &Type,
                                     llvm::Type *&IRType);
  // With Lanes, the scalar constants of the lanes are kept there too.
  llvm::Constant *
  makeVectorConstant(const ConstantUnion *Values, unsigned &Index,
                     const TSlType &Type, llvm::Type *&IRType,
                     llvm::SmallVectorImpl<llvm::Constant *> *Lanes = nullptr);
  llvm::Constant *makeMatrixConstant(const ConstantUnion *Values,
                                     unsigned &Index, const TSlType &Type,
                                     llvm::Type *&IRType);
  llvm::Constant *makeStructConstant(const ConstantUnion *Values,
                                     unsigned &Index, const TSlType &Type,
                                     llvm::Type *&IRType);
  llvm::Constant *makeArrayConstant(const ConstantUnion *Values,
                                    unsigned &Index, const TSlType &Type,
                                    llvm::Type *&IRType, TArraySizes *Dims,
                                    std::vector<unsigned> &Positions);
  // A structure, matrix, vector or scalar element; fatal for other types.
  llvm::Constant *makeElementConstant(const ConstantUnion *Values,
                                      unsigned &Index, const TSlType &Type,
                                      llvm::Type *&IRType);
  // The constant of a whole value of Type, from its first element on.
  llvm::Constant *makeConstant(const ConstantUnion *Values, const TSlType &Type,
                               llvm::Type *&IRType);
  // The operand flag bits of a creator flag word.
  static uint32_t operandFlagsOf(uint32_t CreatorFlags);
  // Operand flag of a constant value.
  static constexpr uint32_t OperandConstantValue = 1u << 10;

  // --- hand-over from the compile driver (file Codegen.cpp) ---
  // The hand-over keeps the handle's operation names: setDeclaredSymbols
  // takes the interface variables, setReadOnlyImageUnitStart the sampler
  // slot count, setDeferFragCoord whether gl_FragCoord is read twice or more,
  // addReplacementVariable an inout variable's framebuffer-fetch sampler,
  // setArrayElementRemap an inout array's read mask and declared size,
  // setFirst/SecondRedirectionVariable the gl_LastFragStencilARM and
  // gl_LastFragDepthARM samplers, prepareDiscardVariable whether the shader
  // discards, prepareRenderTargetWriteTest whether gl_FragData is only
  // indexed dynamically, setStageSettings the clip and cull record, and
  // getFragmentOptionBlock (fragment only) the fragment layout bytes.
  // Appends the front end's global variables to the generator's list and
  // declares every variable of the list (their symbols and records).
  void setDeclaredSymbols(const std::vector<TSlVariable *> &List) override {
    InterfaceVariables.insert(InterfaceVariables.end(), List.begin(),
                              List.end());
    if (IRGenerator)
      declareListedVariables();
  }
  void setReadOnlyImageUnitStart(uint32_t Start) override;
  void setDeferFragCoord(bool Defer) override { FragCoordReused = Defer; }
  void addReplacementVariable(const char *Name, uint32_t Length,
                              TSlVariable *Var) override;
  void setFirstRedirectionVariable(TSlVariable *Var) override {
    LastFragStencilSampler = Var;
  }
  void setSecondRedirectionVariable(TSlVariable *Var) override {
    LastFragDepthSampler = Var;
  }
  void setArrayElementRemap(const char *Name, uint32_t Length,
                            uint32_t UsedMask, uint32_t ElementCount) override;
  // With Enable, on targets that lower discard through a flag, creates the
  // discard flag global.
  void prepareDiscardVariable(bool Enable) override;
  // With Enable, creates the render-target-0 write-test global.
  void prepareRenderTargetWriteTest(bool Enable) override;
  // The clip and cull record; before it arrives words 2 and 3 hold -1.
  void setStageSettings(const uint8_t *Block) override;
  void setCompileOptions(const TCompileOptions &O);

  uint32_t getLanguageVersion() const { return Version; }
  // ESSL 1.00 variant (vertex and fragment below version 300).
  bool isEssl100Variant() const { return Essl100Variant; }
  const TCompileOptions &getCompileOptions() const { return CompileOptions; }

  // Fields the compile driver writes directly.
  uint32_t DumpOptions = 0;
  uint32_t ExternalSamplerCount = 0;
  uint32_t BlendSupportMask = 0;
  vglc::ShaderRequest *Compiler = nullptr;
  LLVMIRGen *IRGenerator = nullptr;
  void setDeferredLayoutCodes(const std::vector<uint32_t> &Codes) {
    LinkErrors = Codes;
  }
  const std::vector<uint32_t> &getDeferredLayoutCodes() const {
    return LinkErrors;
  }

  // What the driver handed over, for the generator (and tests).
  const std::vector<TSlVariable *> &getInterfaceVariables() const {
    return InterfaceVariables;
  }
  uint32_t getSamplerSlotCount() const { return SamplerSlotCount; }
  bool isFragCoordReused() const { return FragCoordReused; }
  bool isDiscardUsed() const { return DiscardUsed; }
  bool isRT0WriteTest() const { return RT0WriteTest; }
  TSlVariable *getLastFragStencilSampler() const {
    return LastFragStencilSampler;
  }
  TSlVariable *getLastFragDepthSampler() const { return LastFragDepthSampler; }
  const std::map<std::string, TSlVariable *> &getInoutSamplers() const {
    return InoutSamplers;
  }
  const std::map<std::string, TInoutArrayInfo> &getInoutArrays() const {
    return InoutArrays;
  }
  const std::array<uint8_t, 32> &getStageSettings() const {
    return StageSettings;
  }
  bool hasStageSettings() const { return StageSettingsSet; }
  // How often the generator was asked to compile a tree.
  unsigned getCompileCalls() const { return CompileCalls; }

protected:
  uint32_t Version;
  bool Essl100Variant;

  // --- core state (file Codegen.cpp) ---
  // Cleared by every reported internal error; never set again.
  bool Success = true;
  // Every expression visit pushes one operand; consumers pop in reverse.
  std::vector<IROperand *> Operands;
  std::unique_ptr<SymbolManager> Symbols;
  // Head words of the symbol manager that the allocators of the IR
  // generator do not keep (see headWord).
  uint32_t HeadWords[17] = {};
  // Address-space ids written as the alias and coherent-volatile sets.
  std::vector<uint32_t> AliasSet;
  std::vector<uint32_t> CoherentVolatileSet;
  // Symbol nodes (and indices into them) that the fragment epilogue reads
  // from the framebuffer, in tree order.
  std::vector<TAstNode *> MarkedReferences;
  // Depth of member accesses around the current symbol visit.
  uint32_t MemberAccessDepth = 0;
  // A word the function-definition visit sets and the branch visit reads.
  uint32_t FunctionWord = 0;

  // --- symbols, constants, declarations state ---
  // Front-end symbol id to its Symbol; lookups only. Keyed by the id
  // widened, so that every 32-bit id is a valid key.
  llvm::DenseMap<uint64_t, Symbol *> SymbolCache;
  // One operand per built-in constant code (63..163), filled lazily; the
  // plain value, before any specialization-constant override.
  IROperand *BuiltInConstants[164] = {};
  // The private "global_var" made for an aggregate constant datum, keyed by
  // the uniqued LLVM constant: [0] 16-bit, [1] 32-bit. Lookups only.
  llvm::DenseMap<llvm::Constant *, llvm::GlobalVariable *> ConstantGlobals[2];
  // Used-element masks of the framebuffer-read sampler arrays by name.
  std::map<std::string, uint32_t> SamplerMasks;
  // Running index of external samplers.
  uint32_t ExternalSamplerIndex = 0;
  // The gl_FragCoord operand, for the fragment epilogue.
  IROperand *FragCoordOperand = nullptr;
  bool PositionWritten = false;
  // How many of the listed variables are declared.
  size_t ListedDeclared = 0;
  // Running number of the "$UADI_" records of dynamic block indices.
  uint32_t DynamicBlockIndexCount = 0;
  // Per-patch outputs seen, for the tessellation-control subclass.
  bool TrackPatchOutputs = false;
  std::vector<TAstSymbolNode *> PatchOutputNodes;

  TCompileOptions CompileOptions;
  std::vector<TSlVariable *> InterfaceVariables;
  uint32_t SamplerSlotCount = 0;
  bool FragCoordReused = false;
  bool DiscardUsed = false;
  bool RT0WriteTest = false;
  TSlVariable *LastFragStencilSampler = nullptr;
  TSlVariable *LastFragDepthSampler = nullptr;
  std::map<std::string, TSlVariable *> InoutSamplers;
  std::map<std::string, TInoutArrayInfo> InoutArrays;
  std::array<uint8_t, 32> StageSettings;
  bool StageSettingsSet = false;
  unsigned CompileCalls = 0;

  // --- image built-ins, expressions, block access, copies, logical
  // operators, flattening state (t30b's files) ---
  // Per-patch outputs (symbol word1 bit 8) are stored only with this set.
  bool StoreAllPatchOutputs = false;
  // The transform-feedback copies of gl_Position and gl_PointSize ("$TF"
  // outputs), made with those built-ins on targets of generation 0 and 1.
  Symbol *PositionCopySymbol = nullptr;
  Symbol *PointSizeCopySymbol = nullptr;
  // The boolean slot of the outermost short-circuit expression; nested
  // ones share it.
  llvm::Value *ShortCircuitTemp = nullptr;

public:
  // Copies as copyAggregate, with the IR types the addresses point to
  // (null: derived from the GLSL types).
  void copyAggregateTyped(llvm::Value *DestAddress, llvm::Type *DestIRType,
                          const TSlType &DestType, bool DestInBlock,
                          llvm::Value *SourceAddress, llvm::Type *SourceIRType,
                          const TSlType &SourceType, bool SourceInBlock);

protected:
  uint8_t fragmentOptionByte(unsigned I);
  bool isBufferWriteGuarded() const;
  void emitCompoundStore(TAstTypedNode *Left, IROperand *L, IROperand *Result);
  void emitPlainAssignment(TAstBinaryNode *N, TAstTypedNode *Left, IROperand *L,
                           TAstTypedNode *Right, IROperand *R);
  Symbol *makeElementSymbol(Symbol *Base, const TSlType &Type,
                            const std::string &Name);
  Symbol *makeElementSymbol(Symbol *Base, const SymbolType &ST,
                            const TSlType &Type, const std::string &Name);
  void markReflectionEntry(const std::string &Name);
  Symbol *findReflectionEntry(const std::string &Name, bool Uniform);
  bool resolveOpaqueByName(TAstBinaryNode *N);
  uint32_t getBlockStride(const TSlType &BaseType);
  IROperand *loadRowMajorColumn(IROperand *Base, const TSlType &BaseType,
                                int32_t ConstantColumn,
                                llvm::Value *DynamicColumn);
  IROperand *finishBlockOperand(IROperand *Element, TAstTypedNode *N,
                                Symbol *Sym);
  llvm::Value *blockAddressAt(llvm::Value *Address, uint32_t Offset,
                              bool Precise, bool Invariant);
  llvm::Value *convertCopiedValue(llvm::Value *V, llvm::Type *To,
                                  bool SourceSigned, bool DestSigned);
  llvm::Value *getBooleanValue(IROperand *Op);
  void storeShortCircuitValue(llvm::Value *V);
  llvm::Value *loadShortCircuitValue();
  void dispatchArguments(TAstAggregateNode *N);
  bool isFlattenedInterfaceSymbol(TAstNode *N) const;
  std::string getFlattenedMemberName(TAstBinaryNode *N);
  TAstSymbolNode *findFlattenedVariable(const std::string &Name);

  // --- functions, statements, main, stages state (t31a's files) ---
public:
  // Cuts the operand stack back to Depth operands.
  void cutOperandStack(size_t Depth);
  // Where start-of-main code goes: the entry insertion marker, else the
  // first instruction of main's entry block that is not an alloca.
  llvm::Instruction *getStartOfMainPoint();
  // The one-vertex output patch flag (tessellation control, layout
  // vertices = 1), read by the end of main.
  bool isOneVertexOutputPatch() const { return OneVertexOutputPatch; }
  // Set by the tessellation, geometry and compute generators at the end
  // of the walk: the success of the walk.
  bool isCompiled() const { return Compiled; }
  const std::array<uint8_t, 31> &getBlockLayoutDefaults() const {
    return BlockLayoutDefaults;
  }
  uint32_t getSymbolManagerWord() const { return SymbolManagerWord; }

protected:
  // The return type of the function being generated.
  TSlType CurrentReturnType;
  // Sampler parameters of the current function whose name contains '.'.
  std::vector<TAstSymbolNode *> DottedSamplerParameters;
  // The "$formal" globals with the argument node that fills each, in the
  // order of their first use.
  std::vector<std::pair<llvm::GlobalVariable *, TAstNode *>> FormalGlobals;
  // The definition of main, generated after everything else.
  TAstAggregateNode *DeferredMain = nullptr;
  llvm::Function *MainFunction = nullptr;
  uint32_t ConditionalNesting = 0;
  uint32_t LoopNesting = 0;
  bool OneVertexOutputPatch = false;
  bool Compiled = false;
  // A zero 64-bit word, two words of -1, fifteen zero bytes.
  std::array<uint8_t, 31> BlockLayoutDefaults{
      {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
  uint32_t SymbolManagerWord = 0;

  // --- unary, textures, framebuffer, aggregates, constructors state
  // (t31b's files) ---
  void getBinRelativeConstants(IROperand *&BinCoord, IROperand *&BinScale);
  // The loaded value of gl_SampleID as a one-component operand.
  IROperand *loadSampleID();
  // A copy of Type without its array fields.
  static TSlType elementTypeOf(const TSlType &Type);
  // "$unpatchedFragCoord", made on the first request.
  IROperand *UnpatchedFragCoord = nullptr;
  // The "$YUVConversionMat4Array" variable, made once per shader.
  IROperand *YuvCoefficients = nullptr;
  // Remap vectors and used-element masks of inout output arrays by name.
  std::map<std::string, std::vector<int32_t>> ElementRemaps;
  std::map<std::string, uint32_t> UsedElementMasks;
};

// The fragment generator keeps the seven fragment layout bytes; byte 5 is
// the framebuffer-fetch-rate flag.
class CodegenFragment : public Codegen {
public:
  CodegenFragment(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssFragment, Version) {}
  uint8_t *getFragmentOptionBlock() override { return FragmentLayout.data(); }
  void setFragmentLayout(uint32_t Word, uint16_t Value, uint8_t Byte) override;

  void beginShader() override;
  void endShader() override;

private:
  std::array<uint8_t, 7> FragmentLayout{};
};

class CodegenGeometry : public Codegen {
public:
  CodegenGeometry(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssGeometry, Version) {}
  void setGeometryLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 36> &getGeometryLayout() const { return Layout; }

  void beginShader() override;
  void endShader() override;

private:
  std::array<uint8_t, 36> Layout{};
};

class CodegenTess : public Codegen {
public:
  CodegenTess(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version)
      : Codegen(Sink, RequestStage, Version) {}
  void setTessLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 20> &getTessLayout() const { return Layout; }

  void beginShader() override;
  void endShader() override;

private:
  std::array<uint8_t, 20> Layout{};
};

class CodegenCompute : public Codegen {
public:
  CodegenCompute(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssCompute, Version) {}
  void setComputeLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 44> &getComputeLayout() const { return Layout; }

  void beginShader() override;
  void endShader() override;

private:
  std::array<uint8_t, 44> Layout{};
};

// The advanced-blend record the end of main hands the entry prologue:
// fourteen words, all zero when the shader does not blend.
struct AdvancedBlendInfo {
  IROperand *maskOperand;        // named constant 33, the equation mask
  IROperand *reservedSampler;    // "$reservedSampler4AdvancedBlending"
  IROperand *unpatchedFragCoord; // "$unpatchedFragCoord"
  IROperand *sampleID;           // gl_SampleID
  IROperand *renderTargetInfo;   // the rgetinfo component
  IROperand *binCoordHelper;     // "$BinCoordHelperIvec4", or none
  IROperand *binScale;           // "$BinScaleIvec2", or none
  Symbol *srcModulate;
  Symbol *srcSourceOver;
  Symbol *blend;
  Symbol *weight;
  Symbol *dst;
  uint32_t zero;
  uint32_t equationMask;
};

// The generator of a request stage (0 to 5) for a shader of Version, with
// the thread's info sink; null for a stage above 5.
Codegen *createStageCodegen(uint32_t RequestStage, uint32_t Version);
void destroyStageCodegen(Codegen *Generator);

// The options as the handle's 92-byte block holds them.
TShCompileOptions toHandleOptions(const TCompileOptions &O);

#endif // GL_PARSER_CODEGEN_CODEGEN_H
