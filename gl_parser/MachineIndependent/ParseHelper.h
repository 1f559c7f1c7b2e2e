//===- ParseHelper.h - The parse context of one GLSL compile ----*- C++ -*-===//
//
// TParseContext is the state of one compile between the grammar and the rest
// of the front end: the symbol table, the syntax-tree builder and the info
// sink it works with, the options of the compile, the extension state, the
// default precisions per scope, the stage layouts the declarations collect and
// the bookkeeping of built-in uses that the driver hands to the code
// generator. Every semantic action of the grammar is one of its operations.
//
// The record lives on the compile driver's stack; its pool members go with
// the compile's pool, its heap members with the destructor.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_PARSEHELPER_H
#define GL_PARSER_MACHINEINDEPENDENT_PARSEHELPER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/Include/PublicType.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/CompileOptions.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/QualifierList.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vglc {
class DeviceInfo;
} // namespace vglc

class TAstBuilder;
class TInfoSink;
class TSlFunction;
class TSlSymbol;
class TSlSymbolTable;
class TSlVariable;
struct TComponentSelection;

// Calls between user functions: caller to the set of its callees.
using TCallGraph = std::map<TSlFunction *, llvm::SmallPtrSet<TSlFunction *, 4>>;

// Offsets handed out in one atomic-counter binding.
struct TAtomicCounterBinding {
  int32_t nextOffset = -1;
  uint8_t used = 0;
  std::vector<int32_t> usedOffsets;
};

// Clip and cull distance use, handed whole to the code generator.
struct TClipCullInfo {
  uint32_t clipMask = 0;
  uint32_t cullMask = 0;
  int32_t clipHighestIndex = -1;
  int32_t cullHighestIndex = -1;
  uint32_t clipSize = 0;
  uint32_t cullSize = 0;
  uint8_t clipUsed = 0;
  uint8_t cullUsed = 0;
  uint8_t dynamicIndex = 0;
};

// Tessellation layout: 3 means "not declared" for mode and spacing.
struct TTessLayout {
  uint32_t primitiveMode = 3;
  uint32_t spacing = 3;
  uint32_t ordering = 2;
  uint32_t pointMode = 0;
  uint32_t outputPatchVertices = 0;
};

// Geometry layout: pending values as the grammar collects them, then the
// committed ones; -1 and 0 mean not declared.
struct TGeometryLayout {
  uint32_t pendingPrimitive = 0;
  int32_t pendingInvocations = -1;
  int32_t pendingMaxVertices = -1;
  int32_t pendingWord = -1;
  uint32_t inputPrimitive = 0;
  uint32_t outputPrimitive = 0;
  int32_t invocations = -1;
  int32_t maxVertices = -1;
  int32_t lastWord = -1;
};

struct TComputeLayout {
  uint32_t localSize[3] = {1, 1, 1};
  int32_t localSizeDeclared[3] = {-1, -1, -1};
  uint8_t variableLocalSizeDeclared = 0;
  uint8_t fixedLocalSizeDeclared = 0;
  uint32_t sharedMemorySize = 0;
  int32_t localSizeIds[3] = {-1, -1, -1};
};

// The seven fragment layout bytes in their hand-over order.
// The sampler through which a framebuffer-fetch variable of InoutType is
// read ("$inoutSampler" and the variable's name), for ElementCount elements
// of an array.
TTypeSpec inoutSamplerSpec(const TSlType &InoutType, uint32_t ElementCount);
std::string inoutSamplerName(llvm::StringRef InoutName);

struct TFragmentLayout {
  uint8_t earlyFragmentTests = 0;
  uint8_t postDepthCoverage = 0;
  uint8_t fragDataOnlyDynamic = 0;
  uint8_t multipleOutputRefs = 0;
  uint8_t reserved = 0;
  uint8_t fetchRateEnabled = 0;
  uint8_t last = 0;
};
static_assert(sizeof(TFragmentLayout) == 7, "seven fragment layout bytes");

constexpr unsigned NumAtomicCounterBindings = 32;

// The location text of diagnostics: "line:column", or "line:? " when the
// column is 0.
void formatLocation(TSourceLoc Location, char (&Buffer)[64]);

// The compile's options are a base so that their fields read under their
// own names (version, vulkan, highpVariables, the precision codes, ...).
class TParseContext : public TParseContextBase, public TCompileOptions {
public:
  TParseContext(TSlSymbolTable &SymbolTable, TAstBuilder *Builder,
                uint32_t Stage, TInfoSink &Sink, const TCompileOptions &Options,
                vglc::DeviceInfo *Ctx);
  ~TParseContext() override;
  TParseContext(const TParseContext &) = delete;
  TParseContext &operator=(const TParseContext &) = delete;

  const TCompileOptions &getOptions() const { return *this; }
  TParseContext *getSemanticContext() override { return this; }

  //===--------------------------------------------------------------------===//
  // Diagnostics and extension requirements.
  //===--------------------------------------------------------------------===//
  void error(TSourceLoc Location, const char *Reason, llvm::StringRef Token,
             const char *ExtraFormat, ...) override
      __attribute__((format(printf, 5, 6)));
  void verror(TSourceLoc Location, const char *Reason, llvm::StringRef Token,
              const char *ExtraFormat, va_list Args);
  void markError() override { errorFlag = 1; }
  // "WARNING: <location>: <message>"; counts nothing.
  void warning(TSourceLoc Location, llvm::StringRef Message);
  // "INTERNAL ERROR: <location>: <message>"; counts nothing.
  void internalError(TSourceLoc Location, llvm::StringRef Message);
  int requireExtension(TSourceLoc Location, uint32_t FirstMask,
                       uint32_t SecondMask, llvm::StringRef Token);
  void initExtensionBehavior();
  int checkNamedExtension(TSourceLoc Location, llvm::StringRef Name);

  //===--------------------------------------------------------------------===//
  // What the preprocessor reads and writes.
  //===--------------------------------------------------------------------===//
  TInfoSink &getInfoSink() override { return *infoSink; }
  int getShaderVersion() const override { return version; }
  int getShaderStage() const override { return stage; }
  void setReachedEndOfInput(bool Reached) override {
    reachedEndOfInput = Reached;
  }
  bool getReachedEndOfInput() const override { return reachedEndOfInput; }
  bool getErrorFlag() const override { return errorFlag != 0; }
  int getErrorCount() const override { return static_cast<int>(numErrors); }
  bool isVulkanApi() const override { return vulkan != 0; }
  TSlSymbolTable &getSymbolTable() override { return *symbolTable; }
  const uint8_t *getExtensionAvailability() const override;
  uint64_t getEnabledExtensions() const override {
    return uint64_t(enabledExtensions[1]) << 32 | enabledExtensions[0];
  }
  void setEnabledExtensions(uint64_t Rows) override {
    enabledExtensions[0] = static_cast<uint32_t>(Rows);
    enabledExtensions[1] = static_cast<uint32_t>(Rows >> 32);
  }
  void setExtensionBehavior(unsigned Row, int Behavior) override;
  void setImplicitConversionsEnabled(bool Enabled) override {
    implicitConversionsEnabled = Enabled;
  }
  void setFramebufferFetchRateEnabled(bool Enabled) override {
    fragmentLayout.fetchRateEnabled = Enabled;
  }
  void setPragmaOptimize(bool On) override { pragmaOptimize = On; }
  void setPragmaDebug(bool On) override { pragmaDebug = On; }
  void setInvariantAll(bool On) override { invariantAllPragma = On; }
  void setFlatVaryingAllowed(bool On) override { flatVaryingAllowed = On; }
  void setPragmaTableEntry(llvm::StringRef Name,
                           llvm::StringRef Value) override;

  //===--------------------------------------------------------------------===//
  // Expression checks and reports.
  //===--------------------------------------------------------------------===//
  int checkLValue(TSourceLoc Location, llvm::StringRef Op, TAstNode *Node,
                  int32_t OpCode);
  int checkConstant(TAstNode *Node);
  int checkInteger(TAstNode *Node, llvm::StringRef Token);
  int checkGlobalScope(TSourceLoc Location, bool AtGlobalScope,
                       llvm::StringRef Token);
  int checkNotVoid(TSourceLoc Location, llvm::StringRef Identifier,
                   const TTypeSpec &Spec);
  int checkBooleanNode(TSourceLoc Location, TAstNode *Node);
  int checkBooleanType(TSourceLoc Location, const TTypeSpec &Spec);
  int checkSwitchBody(TAstAggregateNode *Statements);
  void reportConversionError(TSourceLoc Location, llvm::StringRef Op,
                             llvm::StringRef LeftType,
                             llvm::StringRef RightType);
  void reportUnaryOperatorError(TSourceLoc Location, llvm::StringRef Op,
                                llvm::StringRef OperandType);
  void reportBinaryOperatorError(TSourceLoc Location, llvm::StringRef Op,
                                 llvm::StringRef LeftType,
                                 llvm::StringRef RightType);

  // The dimensions an array declaration or constructor writes (0 for an
  // unsized one, outermost first) against the type that gives the sizes;
  // reports and returns 1 when they differ.
  int checkImplicitDimensions(TSourceLoc Location, const TArraySizes &Written,
                              const TSlType &Given);

  // Constructors.
  int checkConstructor(TSourceLoc Location, TAstNode *Arguments,
                       TSlFunction &Call, int32_t Op, TSlType &OutType);
  TAstTypedNode *addConstructor(TAstNode *Arguments, const TSlType &Type,
                                int32_t Op, TSourceLoc Location);
  TAstTypedNode *constructElement(TAstTypedNode *Argument,
                                  const TSlType &Expected, int ParamNumber,
                                  TSourceLoc Location, bool KeepArgument);
  TAstTypedNode *convertConstructorArgument(const TSlType &Type, int32_t Op,
                                            TAstTypedNode *Argument,
                                            TSourceLoc Location,
                                            bool KeepArgument);
  TAstTypedNode *foldConstructor(TAstAggregateNode *Aggregate,
                                 const TSlType &Type);

  // Component selection and constant indexing.
  int parseSwizzle(llvm::StringRef Letters, int VectorSize,
                   TComponentSelection &Out, TSourceLoc Location);
  TAstTypedNode *selectConstantComponents(const TComponentSelection &Selection,
                                          TAstTypedNode *Node,
                                          TSourceLoc Location);
  TAstTypedNode *selectConstantColumn(int Column, TAstTypedNode *Node,
                                      TSourceLoc Location);
  TAstTypedNode *selectConstantElement(int Element, TAstTypedNode *Node,
                                       TSourceLoc Location);
  TAstTypedNode *selectConstantMember(llvm::StringRef Member,
                                      TAstTypedNode *Node, TSourceLoc Location);

  // Type specifiers and declaration checks.
  int checkReservedName(TSourceLoc Location, llvm::StringRef Name,
                        bool PerVertexAllowed);
  int checkSamplerType(TSourceLoc Location, const TTypeSpec &Spec,
                       const char *Reason);
  int checkStructOrSamplerQualifier(TSourceLoc Location, const TTypeSpec &Spec);
  int checkComputeIO(TSourceLoc Location, const TTypeSpec &Spec);
  int checkSamplerOutputParameter(TSourceLoc Location, uint32_t ParamQualifier,
                                  const TSlType &ParamType);
  int checkParameterQualifiers(TSourceLoc Location, uint32_t TypeQualifier,
                               uint32_t ParamQualifier, TSlType &ParamType);
  int checkConstInitialized(TSourceLoc Location, llvm::StringRef Identifier,
                            TTypeSpec &Spec);
  int checkRepeatedQualifiers(TSourceLoc Location, llvm::StringRef Token,
                              const TTypeSpec &First, const TTypeSpec &Second);
  int checkBindingLimit(TSourceLoc Location, llvm::StringRef Identifier,
                        const TTypeSpec &Spec);
  int checkSubsampled(TSourceLoc Location, const TTypeSpec &Spec);

  // Array and variable symbols, initializers, declarations.
  // Refuses a variable (an array, a structure, a block) that the storage
  // of its qualifier cannot hold under the device's resource limits; true
  // after the error line.
  bool checkCapacity(TSourceLoc Location, llvm::StringRef Identifier,
                     const TSlType &Type);
  TSlVariable *insertArrayVariable(TSourceLoc Location,
                                   llvm::StringRef Identifier, TTypeSpec &Spec,
                                   bool PendingUnsized, bool PendingSized);
  int checkArrayDeclaration(TSourceLoc Location, llvm::StringRef Identifier,
                            TTypeSpec &Spec, TSlVariable *&Out);
  TSlVariable *insertVariable(TSourceLoc Location, llvm::StringRef Identifier,
                              TTypeSpec &Spec);
  int evaluateArraySize(TSourceLoc Location, TAstTypedNode *Size, int &OutSize);
  int checkArrayQualifier(TSourceLoc Location, const TTypeSpec &Spec);
  int checkArrayOfArrays(TSourceLoc Location, const TTypeSpec &Spec);
  int checkMemberArraySizes(const TTypeList &Members);
  int initializeVariable(TSourceLoc Location, llvm::StringRef Identifier,
                         TTypeSpec &Spec, TAstTypedNode *Initializer,
                         TAstNode *&OutNode, TSlVariable *Variable);
  // Reports a declaration of the type at TypeLine without the precision it
  // needs, once per type.
  void reportMissingPrecision(TSourceLoc TypeLine, TSourceLoc Location);
  void declareVariable(TTypeSpec &Spec, llvm::StringRef Name,
                       TSourceLoc Location);
  void declareArrayVariable(TTypeSpec &Spec, llvm::StringRef Name,
                            TArraySizes *Sizes, TSourceLoc Location,
                            bool PendingUnsized, bool PendingSized,
                            bool TypeOnly);
  void checkFragmentInout(TSlVariable *Variable, llvm::StringRef Name,
                          uint32_t Code, TSourceLoc Location);
  void declareNestedSamplers(const TSlType &StructType, llvm::StringRef Name,
                             TSlVariable *StructVariable);
  void reserveAtomicCounterArrayOffsets(TTypeSpec &Spec, uint32_t ElementCount,
                                        TSourceLoc Location);
  uint32_t getDefaultPrecision();
  uint32_t getScopeDefaultPrecision();

  // Dot selection and shift operands.
  TAstTypedNode *handleDotSelection(TAstTypedNode *Base, llvm::StringRef Field,
                                    TSourceLoc Location);
  TAstTypedNode *convertShiftOperand(TAstTypedNode *Left, TAstTypedNode *Right);

  //===--------------------------------------------------------------------===//
  // Variable references, indexing, calls and function definitions.
  //===--------------------------------------------------------------------===//
  TAstTypedNode *handleVariable(TSlSymbol *Symbol, llvm::StringRef Identifier,
                                TSourceLoc Location);
  TAstTypedNode *foldBuiltInConstant(TSlVariable *Variable, TSourceLoc Location);
  // The one function a call reaches through the conversions of the
  // implicit-conversions extension when no signature matches exactly; the
  // converted arguments replace the given ones. Null when none does, or when
  // more than one does (reported, Ambiguous set).
  TSlFunction *findConvertedOverload(const TSlFunction &Call,
                                     TAstNode *&Arguments, bool &BuiltIn,
                                     TSourceLoc Location, bool &Ambiguous);
  // A global-initializer reference that the scope refuses is reported when
  // the parse moves on, unless it turns out to be the array of a length()
  // call, which is a constant expression of its own.
  void reportPendingGlobalReference();
  // Outside functions an expression must be a constant one, unless the
  // extension for non-constant global initializers is on.
  bool globalExpressionsConstant() const;
  void dropPendingGlobalReference(TAstNode *LengthArray);
  TAstTypedNode *handleIndexExpression(TAstTypedNode *Base,
                                       TAstTypedNode *Index, TSourceLoc Location);
  void recordFragmentInoutIndex(TAstTypedNode *IndexNode);
  void collectFragmentInoutReads(TSlVariable *Variable, uint32_t &ElementMask,
                                 uint32_t &ElementCount);
  TAstTypedNode *handleFunctionCall(TSlFunction *Call, TAstNode *Arguments,
                                    TSourceLoc Location);
  static void addCallGraphEdge(TCallGraph &Graph, TSlFunction *Caller,
                               TSlFunction *Callee);
  TAstAggregateNode *flattenOpaqueStructArguments(TAstAggregateNode *Arguments,
                                                  TSourceLoc Location,
                                                  TSlFunction *Call);
  void checkImageCall(int32_t Op, const TSlType &ImageType, TSourceLoc Location);
  TSlFunction *handleFunctionHeader(const TTypeSpec &ReturnSpec,
                                    llvm::StringRef Name, TSourceLoc Location);
  void checkOverloadConsistency(TSlFunction *Function, TSourceLoc Location);
  void handleFunctionDefinition(TSlFunction *Function,
                                TAstAggregateNode *&OutParameters,
                                TSourceLoc Location);
  TAstAggregateNode *handleFunctionEnd(TSlFunction *Function,
                                       TAstAggregateNode *Parameters,
                                       TAstNode *Body, TSourceLoc Location);
  bool isCurrentFunctionMain() const;
  static bool containsOpaqueMember(const TSlType &Type);
  TAstAggregateNode *flattenOpaqueStructParameter(TAstAggregateNode *Parameters,
                                                  llvm::StringRef Name,
                                                  const TSlType &Type,
                                                  TSourceLoc Location,
                                                  TSlFunction *Function);
  static bool checkCallGraph(TCallGraph &Graph, bool &UndefinedCallee);

  //===--------------------------------------------------------------------===//
  // Qualifiers, layouts, blocks, per-vertex redeclaration, stage layouts.
  //===--------------------------------------------------------------------===//
  void addInterfaceBlock(const TTypeSpec &BlockSpec, llvm::StringRef BlockName,
                         TTypeList *Members, TSourceLoc Location);
  void addInterfaceBlockInstance(const TTypeSpec &BlockSpec,
                                 llvm::StringRef BlockName, TTypeList *Members,
                                 llvm::StringRef InstanceName,
                                 TSourceLoc Location);
  void addInterfaceBlockArray(const TTypeSpec &BlockSpec,
                              llvm::StringRef BlockName, TTypeList *Members,
                              llvm::StringRef InstanceName, TArraySizes *Sizes,
                              TSourceLoc Location);
  TSlType *makeBlockType(const TTypeSpec &Spec, llvm::StringRef BlockName,
                         TTypeList *Members, bool IsArray);
  TSlVariable *declareBlockVariable(uint32_t Storage, TSlType *BlockType,
                                    llvm::StringRef Name, TSourceLoc Location,
                                    int ArraySize);
  TSlType *checkBlockMember(TSlType &BlockType, uint32_t MemberIndex);
  void computeStructAlignment(TSlType &StructType, uint32_t Packing,
                              uint32_t MatrixLayout);
  void declareBlockWithoutInstance(const TTypeSpec &Spec,
                                   llvm::StringRef BlockName,
                                   TTypeList *Members, TSourceLoc Location);
  void declareBlockInstance(const TTypeSpec &Spec, llvm::StringRef BlockName,
                            TTypeList *Members, llvm::StringRef InstanceName,
                            TSourceLoc BlockLocation, TSourceLoc InstanceLocation);
  void declareBlockInstanceArray(const TTypeSpec &Spec,
                                 llvm::StringRef BlockName, TTypeList *Members,
                                 llvm::StringRef InstanceName,
                                 TArraySizes *Sizes, TSourceLoc BlockLocation,
                                 TSourceLoc InstanceLocation);
  bool isPerVertexOutputRedeclaration(llvm::StringRef BlockName,
                                      uint32_t Storage, TSourceLoc Location);
  bool isPerVertexInputArrayRedeclaration(llvm::StringRef BlockName,
                                          llvm::StringRef InstanceName,
                                          uint32_t Storage, TSourceLoc Location);
  void redeclarePerVertexArray(const TTypeSpec &BlockSpec, uint32_t Storage,
                               TTypeList *Members, llvm::StringRef InstanceName,
                               TSourceLoc Location);
  // Flags: position, point size, clip distance, cull distance.
  TTypeList *buildPerVertexMemberList(TTypeList *Members, bool (&Flags)[4],
                                      int &ClipSize, int &CullSize);
  void declarePerVertexOutputMembers(TTypeList *Canonical,
                                     const bool (&Flags)[4], int ClipSize,
                                     int CullSize);
  // The output gl_PerVertex without instance name, and gl_in with a size.
  void redeclarePerVertexOutput(llvm::StringRef BlockName, TTypeList *Members,
                                TSourceLoc Location);
  void redeclarePerVertexInputArray(llvm::StringRef InstanceName,
                                    TTypeList *Members, TArraySizes *Sizes,
                                    TSourceLoc Location);
  void declareIOBlock(const TTypeSpec &BlockSpec, TTypeList *Members,
                      llvm::StringRef InstanceName, TSourceLoc Location,
                      llvm::StringRef BlockName, TArraySizes *Sizes,
                      bool PendingUnsized, bool PendingSized);
  void declareVaryingStruct(TTypeSpec &Spec, TSourceLoc Location,
                            llvm::StringRef InstanceName, TArraySizes *Sizes,
                            bool PendingUnsized, bool PendingSized);
  void declareAnonymousIOBlock(TTypeSpec &Spec, TSourceLoc Location);
  TSlVariable *
  createIOMemberVariable(const TTypeSpec &StructSpec, TSlType *MemberType,
                         uint32_t MemberIndex, llvm::StringRef InstanceName,
                         TSourceLoc Location, TArraySizes *OuterSizes,
                         bool KeepOutOfInterfaceList, TSlVariable *ParentMember,
                         llvm::StringRef ParentName);
  void declareVaryingStructName(const TSlType &Type, llvm::StringRef Name,
                                TSourceLoc Location);
  void mergeLayoutValue(uint32_t &Slot, uint32_t Value, TSourceLoc Location);
  void setBlendSupport(uint32_t Equation, TSourceLoc Location);
  void finishGeometryLayout();
  void checkComputeLimits();
  void finishFragmentLayout();
  bool checkClipCullLimits();
  uint32_t getImplicitIOArraySize(uint32_t Which);
  void handleLayoutQualifierId(TTypeSpec &OutItem, llvm::StringRef Identifier,
                               int32_t Value, TSourceLoc Location);
  void handleGeometryLayoutDeclaration(TTypeSpec &Declaration);
  void resolveIOArraySizes(uint32_t StorageQualifier);
  void checkLayoutLocation(const TQualifierList &Qualifiers);
  int checkPushConstantBlock(TSourceLoc Location);
  void setAtomicCounterDefaultOffset(const TTypeSpec &LayoutItem,
                                     TSourceLoc Location);
  void assignAtomicCounterOffset(TTypeSpec &Declaration, TSourceLoc Location);
  void checkQualifierCombination(TTypeSpec &Out,
                                 const TQualifierList &Qualifiers);
  void checkQualifierOrder(const TQualifierList &Qualifiers);
  void handleParameterQualifiers(TTypeSpec &Out,
                                 const TQualifierList &Qualifiers);
  void handleQualifierRedeclaration(TTypeSpec &Record, TSlSymbol *Symbol,
                                    llvm::StringRef Name, TSourceLoc Location);
  uint32_t getDefaultIntPrecision();
  uint32_t getScopeDefaultIntPrecision();
  uint32_t getDefaultPrecisionForType(uint32_t BasicType);
  uint32_t getPrecisionForQualifier(uint32_t Qualifier, uint32_t Default);
  void declareVariableOrVarying(TTypeSpec &Spec, TSourceLoc Location,
                                llvm::StringRef Name, TArraySizes *Sizes,
                                bool PendingUnsized, bool PendingSized);
  bool isFragDataSizingPending() const { return fragDataSizingPending; }
  bool isSecondaryFragDataSizingPending() const {
    return secondaryFragDataSizingPending;
  }
  void declareFragDataArray();
  void declareSecondaryFragDataArray();
  // Puts back the draw-buffer limits that the fragment-data sizing lowered;
  // the destructor runs it at the end of the compile.
  void restoreDrawBufferLimits();
  bool checkPerVertexMembers(TTypeList *Members, bool (&Flags)[4],
                             int &ClipSize, int &CullSize);
  void countSamplerSlots(const TSlType &Type, uint32_t Multiplier);
  // The uniform sampler that reads a framebuffer-fetch variable; null, the
  // error reported, when no sampler reads the variable's type.
  TSlVariable *declareInoutSampler(TSlVariable *InoutVariable,
                                   uint32_t ElementCount);

  //===--------------------------------------------------------------------===//
  // The record. (preprocessor and grammarDriver come from the base.)
  //===--------------------------------------------------------------------===//
  TAstNode *treeRoot = nullptr;
  TSlType *currentReturnType = nullptr;
  TSlFunction *currentFunction = nullptr;
  TAstBuilder *astBuilder;
  TSlSymbolTable *symbolTable;
  TInfoSink *infoSink;
  uint32_t stage;
  vglc::DeviceInfo *resourceContext;
  uint8_t pragmaOptimize = 1;
  uint8_t pragmaDebug = 0;
  uint8_t invariantAllPragma = 0;
  uint8_t flatVaryingAllowed = 0;
  TPragmaTable pragmaTable;
  TCallGraph callGraph;
  TSlFunction *mainFunction = nullptr;
  std::vector<uint32_t> defaultIntPrecision;
  std::vector<uint32_t> defaultFloatPrecision;
  // Per opaque basic type, the default precision of each open scope.
  llvm::DenseMap<uint32_t, llvm::SmallVector<uint32_t, 4>>
      defaultOpaquePrecision;
  uint32_t defaultBlockPacking = EbpShared;
  uint32_t defaultMatrixLayout = EmlColumnMajor;
  TTessLayout tessLayout;
  TGeometryLayout geometryLayout;
  TComputeLayout computeLayout;
  TAtomicCounterBinding atomicCounterBindings[NumAtomicCounterBindings];
  TFragmentLayout fragmentLayout;
  uint32_t enabledExtensions[2] = {0, 0};
  uint32_t numViews = 0;
  uint32_t numErrors = 0;
  struct TPendingGlobalReference {
    TAstTypedNode *node = nullptr;
    TSourceLoc location = 0;
    std::string identifier;
    const char *reason = nullptr;
  } pendingGlobalReference;
  uint32_t blockDepth = 0;
  uint32_t nestingCounter = 0;
  std::vector<uint8_t> nestingFlagsA{0};
  std::vector<uint8_t> nestingFlagsB{0};
  // Enclosing switch statements, and per open switch whether it has a
  // default label already.
  uint32_t switchNestingLevel = 0;
  // Structure definitions whose member list is being parsed.
  uint32_t structNestingLevel = 0;
  // How many structures each structure type's member list nests, itself
  // included (see MaxStructNesting).
  std::map<const TTypeList *, uint32_t> structDepths;
  // Set while the member list of an interface block is parsed.
  uint8_t insideBlock = 0;
  std::vector<uint8_t> switchHasDefault;
  uint8_t returnSeen = 0;
  uint32_t flowControlDepth = 0;
  uint32_t extensionBehavior[kExtensionCount];
  uint8_t errorFlag = 0;
  uint8_t returnValueSeen = 0;
  uint8_t atGlobalScope = 1;
  uint8_t mainDefined = 0;
  uint8_t fragColorWritten = 0;
  uint8_t fragDataWritten = 0;
  uint8_t fragDataSizingPending = 1;
  uint8_t secondaryFragDataSizingPending = 1;
  uint8_t perVertexUsed = 0;
  uint8_t pushConstantBlockDeclared = 0;
  uint8_t fragDataIndexedWithZero = 0;
  uint8_t fragDataIndexedDynamically = 0;
  std::vector<TSlVariable *> interfaceVariables;
  uint32_t externalSamplerCount = 0;
  uint32_t samplerSlotCount = 0;
  uint32_t blendSupportMask = 0;
  uint32_t fragCoordReads = 0;
  uint32_t fragmentOutputRefs = 0;
  llvm::SmallPtrSet<TSlVariable *, 8> fragmentInoutVariables;
  TSlVariable *lastFragStencil = nullptr;
  TSlVariable *lastFragDepth = nullptr;
  std::vector<TAstTypedNode *> inoutIndexNodes;
  std::vector<TSlVariable *> pendingUnsizedIOArrays;
  std::vector<TSlVariable *> pendingSizedIOArrays;
  TClipCullInfo clipCull;
  uint8_t lazyBuiltInState[3] = {0, 0, 0};
  uint32_t vulkanBindingCounts[6] = {0, 0, 0, 0, 0, 0};
  std::vector<uint32_t> deferredLayoutCodes;
  // The device's MaxDrawBuffers and MaxDualSourceDrawBuffersEXT before the
  // fragment-data sizing lowered them; -1 while not lowered.
  int32_t savedDrawBufferLimits[2] = {-1, -1};

  // Bookkeeping of the grammar and the preprocessor.
  uint8_t reachedEndOfInput = 0;
  // The position of the last type the grammar found without the precision
  // it needs: the declaration of that type does not report it again.
  TSourceLoc missingPrecisionType = ~TSourceLoc(0);

  // The texture keywords that are also ESSL 1.00 function names (texture2D,
  // textureCube, texture3D) hold their Vulkan-only report until the next
  // token shows whether they begin a call: a call is one of the removed
  // function, reported once as such.
  struct TDeferredTypeError {
    bool pending = false;
    bool decided = false;
    bool call = false;
    TSourceLoc line = 0;
    const char *reason = nullptr;
    const char *token = nullptr;
    const char *spelling = nullptr;
  } deferredTypeError;
  void deferTypeError(TSourceLoc Line, const char *Reason, const char *Token,
                      const char *Spelling);
  void tokenScanned(bool LeftParen) override;
  // The keyword's spelling (and the report dropped) when the deferred
  // keyword at Line begins a call; otherwise null, and a pending report is
  // made now.
  const char *takeRemovedFunctionCall(TSourceLoc Line);
  // The stand-in value of a call to a function of ESSL 1.00 that later
  // versions removed: converting it is not reported again.
  TAstTypedNode *removedFunctionResult = nullptr;
  uint8_t implicitConversionsEnabled = 0;
  // The public types of the parser's values, by stack depth.
  TParseTypeStack parseTypes;
};

// Concatenation of two array-size lists: the second list's sizes, then the
// first's; either list alone when the other is missing.
TArraySizes *concatPoolLists(TArraySizes *First, TArraySizes *Second);
// Whether a sampler (not a texture, image or separate sampler) sits in the
// type or, for structures and uniform blocks, in any member.
bool containsSampler(const TSlType &Type);
// Whether any field of the structure, at any depth, is an array.
bool structHasArrayMember(const TSlType &Type);
// Dest becomes Src with its own copy of the structure's field list and of
// every field type.
void deepCopyType(TSlType &Dest, const TSlType &Src);
// The type text of a node for messages; empty for no node.
void typeTextOfNode(TString &Out, TAstTypedNode *Node);
// Makes Type a struct type with the fields, a pool copy of the name and the
// precision in both precision fields.
void initStructType(TSlType &Type, TTypeList *Fields, llvm::StringRef Name,
                    bool IsArray, uint32_t Precision);
// Location slots of a type: struct fields summed, a matrix's columns (rows
// when row-major), 1 otherwise, times the element count of an array.
uint32_t countLocationSlots(const TSlType &Type);

#endif // GL_PARSER_MACHINEINDEPENDENT_PARSEHELPER_H
