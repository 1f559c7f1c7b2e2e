//===- SPVCodegen.h - The SPIR-V code generator -----------------*- C++ -*-===//
//
// One SPVCodegen per parse of one SPIR-V module: the per-module state of the
// SPIR-V front end (id maps of names, decorations, types, values, symbols,
// functions and constants), one handler per opcode group, which the decoder
// calls instruction by instruction, and the pre-scan that checks the whole
// module before any handler runs. Handlers build IR through the shared IR
// generator; the symbols live in the code generator's SymbolManager and the
// types in its TypeManager, which it owns.
//
// Handlers take (first operand word, opcode, word count) and return 1 when
// the instruction was handled, 0 after reporting why it was not.
//
//===----------------------------------------------------------------------===//
#ifndef SPIR_V_CODEGEN_SPVCODEGEN_H
#define SPIR_V_CODEGEN_SPVCODEGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/Symbol.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class BasicBlock;
class CallInst;
class Function;
class GlobalVariable;
class Type;
class Value;
} // namespace llvm

class LLVMIRGen;
class SymbolManager;
class TypeManager;
class TInfoSink;
class IROperand;
class Symbol;
class SymbolType;
struct TypeRecord;
class SPVModuleChecker;
struct ImageDescription;

constexpr uint32_t SPVUnset = ~0u;

// The decorations of one id or struct member. Literal fields hold SPVUnset
// when not decorated.
struct SPVDecorationRecord {
  uint32_t flags = 0;
  std::unique_ptr<std::map<uint32_t, std::unique_ptr<SPVDecorationRecord>>>
      members;
  int32_t binding = -1;
  int32_t arrayStride = -1;
  uint32_t stream = SPVUnset, location = SPVUnset;
  uint32_t component = SPVUnset, index = SPVUnset;
  uint32_t descriptorSet = SPVUnset, offset = SPVUnset;
  uint32_t xfbBuffer = SPVUnset, xfbStride = SPVUnset;
  int32_t builtIn = -1;
  uint32_t funcParamAttr = SPVUnset;
  uint32_t fpRoundingMode = SPVUnset, fpFastMathMode = SPVUnset;
  uint32_t linkageAttributes = SPVUnset, specId = SPVUnset;
  uint32_t inputAttachmentIndex = SPVUnset, alignment = SPVUnset;
  uint32_t matrixStride = SPVUnset;

  // DescriptorSet and Index read as 0 when not decorated.
  uint32_t getDescriptorSet() const {
    return descriptorSet == SPVUnset ? 0 : descriptorSet;
  }
  uint32_t getIndex() const { return index == SPVUnset ? 0 : index; }
  const SPVDecorationRecord *getMember(uint32_t Member) const;
};

// Bits of SPVDecorationRecord::flags.
enum SPVDecorationFlag : uint32_t {
  DecoRelaxedPrecision = 1u << 0,
  DecoBlock = 1u << 1,
  DecoBufferBlock = 1u << 2,
  DecoRowMajor = 1u << 3,
  DecoColMajor = 1u << 4,
  DecoGLSLShared = 1u << 5,
  DecoGLSLPacked = 1u << 6,
  DecoInvariant = 1u << 12,
  DecoNonWritable = 1u << 18,
  DecoNonReadable = 1u << 19,
};

// Sets one decoration from its SPIR-V number and literals.
void applyDecoration(uint32_t Decoration, SPVDecorationRecord &Record,
                     const uint32_t *Literals, uint32_t LiteralCount);
// Copies the decorations Source sets into Target; members are not copied.
void mergeDecorations(SPVDecorationRecord &Target,
                      const SPVDecorationRecord &Source);

// The layout a typed load, store or copy follows; also the per-variable
// record of a variable.
struct SPVVariableRecord {
  uint32_t isBufferBacked = 0;
  uint32_t stride = 0;
  uint32_t rowMajor = 0;
};

struct SPVModuleLayout {
  uint32_t sectionEnd = ~0u;
  llvm::DenseMap<uint32_t, uint32_t> functionStarts;
};

struct SPVPhiRecord {
  IROperand *variable = nullptr;
  const uint32_t *instruction = nullptr;
};

// Enumerant mappers.
// The IR generator's shader stage code of an execution model, ~0u when the
// model has no stage here.
uint32_t mapExecutionModelToStage(uint32_t Model);
// 3 high or 2 medium from a decoration record (null: high).
uint32_t precisionFromDecorations(const SPVDecorationRecord *Record);
// Operator code of an image load or store; 0 for subpass data.
unsigned spvImageOperatorCode(const ImageDescription &Image, bool Load);

// ---- Variables, stage interface, blocks and uniforms ----
// The GLSL storage-qualifier code of a variable (BuiltIn -1: none).
uint32_t mapBuiltInToQualifier(int32_t BuiltIn, uint32_t StorageClass,
                               uint32_t Model);
// The symbol storage code a variable of StorageClass starts from.
uint32_t mapStorageClassToSymbolStorage(uint32_t StorageClass, uint32_t Model);
// Low word the GLSL layout format code (0 none), high word Format.
uint64_t mapImageFormat(uint32_t Format);

// What the plain road of one OpVariable decides before it builds the
// symbol, the variable and the operand.
struct SPVPlainVariable {
  uint32_t id = 0, typeId = 0, pointeeId = 0, storageClass = 0;
  const TypeRecord *pointee = nullptr;
  const SPVDecorationRecord *decorations = nullptr;
  int32_t builtIn = -1;
  uint32_t qualifier = 0, symbolStorage = 0, precision = 3;
  uint32_t valueFlags = 0, slotCount = 1;
  SymbolType type;
  bool opaque = false;
  IROperand *init = nullptr;
  bool initConstant = false;
  std::string name;
  llvm::Type *scalarTy = nullptr;
  Symbol *symbol = nullptr;
  uint32_t slot = 0;
  // The system-value code the symbol's kind takes (-1: its slot).
  int32_t systemValue = -1;
  // The slot word holds the slot as it is, not in component units.
  bool unscaledSlot = false;
  uint32_t interpolationMode = 0;
  bool nonFragmentPrimitiveId = false;
  bool userInput = false;
  bool varying = false;
  // -1 from the value flags, else the per-built-in setting.
  int smallType = -1;
  bool reducedAllowed = true;
  bool frontFacing = false;
  // The symbols entry was made by the storage-class step.
  bool finished = false;
};

// The transform-feedback defaults of one interface block.
struct SPVXfbDefaults {
  int64_t offset = -1;
  int64_t buffer = -1, stride = -1, stream = -1;
  std::vector<uint32_t> arrayCounts;
  std::vector<uint32_t> flatSizes;
};

// The walk over the members of one interface block.
struct SPVBlockWalk {
  uint32_t variableId = 0;
  int64_t locationCounter = -1;
  uint32_t storageClass = 0, precision = 3;
  const SPVDecorationRecord *variableDecorations = nullptr;
  std::vector<uint32_t> enclosingArrays;
  std::vector<uint32_t> path;
  std::vector<std::vector<uint32_t>> paths;
  SPVXfbDefaults xfb;
  bool isBlock = false, isArrayed = false;
};

class SPVCodegen {
public:
  using SpecConstantMap = std::map<uint32_t, uint32_t>;

  SPVCodegen(TInfoSink *InfoSink, LLVMIRGen *IRGen,
             const uint32_t ForceHighPrecision[7],
             const SpecConstantMap *SpecConstants,
             const void *InputAttachments);
  virtual ~SPVCodegen();
  SPVCodegen(const SPVCodegen &) = delete;
  SPVCodegen &operator=(const SPVCodegen &) = delete;

  // A fault of the module or a construct the front end does not translate:
  // appends "ERROR: ", Message and a newline; returns 1.
  virtual int reportError(llvm::StringRef Message);
  // Lines reportError has written (a refusal without one gets one).
  uint32_t errorsReported = 0;
  // Refuses the instruction by name: "Instruction <name> not supported".
  int reportUnsupported(uint32_t Opcode);
  virtual void setIdBound(uint32_t) {}
  // The pre-scan: checks the module and records functions, callees, spec
  // constants and the deferral flags. False when the module is refused.
  virtual bool beginModule(SPVModuleLayout &Layout);
  virtual int endModule();

  virtual int translateMisc(const uint32_t *Ops, uint32_t Opcode,
                            uint32_t Count);
  virtual int translateDebug(const uint32_t *Ops, uint32_t Opcode,
                             uint32_t Count);
  virtual int translateDecoration(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t Count);
  virtual int translateExtension(const uint32_t *Ops, uint32_t Opcode,
                                 uint32_t Count);
  virtual int translateModeSetting(const uint32_t *Ops, uint32_t Opcode,
                                   uint32_t Count);
  virtual int translateType(const uint32_t *Ops, uint32_t Opcode,
                            uint32_t Count);
  virtual int translateConstant(const uint32_t *Ops, uint32_t Opcode,
                                uint32_t Count);
  virtual int translateMemoryInstruction(const uint32_t *Ops, uint32_t Opcode,
                                         uint32_t Count);
  virtual int translateFunctionInstruction(const uint32_t *Ops,
                                           uint32_t Opcode, uint32_t Count);
  virtual int translateImageInstruction(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count);
  virtual int translateConversionInstruction(const uint32_t *Ops,
                                             uint32_t Opcode, uint32_t Count);
  virtual int translateCompositeInstruction(const uint32_t *Ops,
                                            uint32_t Opcode, uint32_t Count);
  virtual int translateArithmeticInstruction(const uint32_t *Ops,
                                             uint32_t Opcode, uint32_t Count);
  virtual int translateBitInstruction(const uint32_t *Ops, uint32_t Opcode,
                                      uint32_t Count);
  virtual int translateRelationalInstruction(const uint32_t *Ops,
                                             uint32_t Opcode, uint32_t Count);
  virtual int translateDerivativeInstruction(const uint32_t *Ops,
                                             uint32_t Opcode, uint32_t Count);
  virtual int translateControlFlowInstruction(const uint32_t *Ops,
                                              uint32_t Opcode, uint32_t Count);
  virtual int translateAtomicInstruction(const uint32_t *Ops, uint32_t Opcode,
                                         uint32_t Count);
  virtual int translatePrimitiveInstruction(const uint32_t *Ops,
                                            uint32_t Opcode, uint32_t Count);
  virtual int translateBarrierInstruction(const uint32_t *Ops, uint32_t Opcode,
                                          uint32_t Count);
  virtual int translateGroupInstruction(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count);
  virtual int translateDeviceEnqueueInstruction(const uint32_t *Ops,
                                                uint32_t Opcode,
                                                uint32_t Count);
  virtual int translatePipeInstruction(const uint32_t *Ops, uint32_t Opcode,
                                       uint32_t Count);
  // Fills Reachable (sorted ids) with the functions the entry function
  // reaches; 0 when no entry point was selected.
  virtual int markReachableFunctions(std::vector<uint32_t> &Reachable);
  virtual int translateGroupNonUniform(const uint32_t *Ops, uint32_t Opcode,
                                       uint32_t Count);
  virtual int translateFunction(const uint32_t *Ops, uint32_t Opcode);
  virtual int translateVariable(const uint32_t *Ops, uint32_t Opcode,
                                uint32_t Count);
  virtual int translateLoad(const uint32_t *Ops, uint32_t Opcode,
                            uint32_t Count);
  virtual int translateExtInst(const uint32_t *Ops, uint32_t Opcode,
                               uint32_t Count);
  // Called for vendor-range opcodes: 1 for those skipped, else a refusal.
  virtual int translateVendorInstruction(const uint32_t *Ops, uint32_t Opcode,
                                         uint32_t Count);

  // The 19 symbol lists, for the compiler's export.
  const std::vector<Symbol *> &getSymbolList(uint32_t Category);

  // ---- Shared readers ----
  // Reads the result type and id at Cursor and advances it two words.
  void readResultWithType(const uint32_t *&Cursor, uint32_t &TypeId,
                          uint32_t &ResultId, const TypeRecord *&Record);
  void readResult(const uint32_t *&Cursor, uint32_t &TypeId,
                  uint32_t &ResultId);
  // Checked getters: null after a report when the id lacks what is asked.
  IROperand *getValue(uint32_t Id);
  const TypeRecord *getTypeRecord(uint32_t Id);
  const TypeRecord *getTypeRecordOfKind(uint32_t Id, uint32_t Kind);
  const SPVDecorationRecord *getDecorations(uint32_t Id) const;
  SPVDecorationRecord &getOrCreateDecorations(uint32_t Id);
  // The result flags of an id of type TypeId: its scalar kind flags, and
  // the relaxed bit when the id is relaxed.
  uint32_t getResultFlags(uint32_t TypeId, uint32_t ResultId);
  bool isRelaxed(uint32_t Id) const;
  bool isAggregateRecord(const TypeRecord &R) const;

  // ---- Types ----
  void layoutStructMembers(uint32_t StructId);
  // ---- Typed memory ----
  // The IR type of the memory a pointer of Record reaches that holds
  // Stored (an operand's storage type): Stored when the natural layout holds
  // it in Record's shape (a relaxed variable keeps 16-bit components), else
  // null.
  llvm::Type *memoryTypeOf(const TypeRecord &Record, llvm::Type *Stored,
                           const SPVVariableRecord *Layout) const;
  // Typed copies go leaf by leaf: a module copies at most this many leaves
  // in all. withinCopyBudget counts R's leaves, or refuses the module once.
  static constexpr uint64_t MaxTypedCopyLeaves = 1u << 16;
  uint64_t typedCopyLeaves = 0;
  bool typedCopyBudgetReported = false;
  bool withinCopyBudget(const TypeRecord &R);
  // DestTy: the memory's IR type (null: Value's type).
  void storeTypedValue(const TypeRecord &Record, llvm::Value *Dest,
                       llvm::Value *Value, const SPVVariableRecord *Layout,
                       llvm::Type *DestTy = nullptr);
  // Ty: the memory's IR type (null: Record's full-precision type).
  llvm::Value *loadTypedValue(const TypeRecord &Record, llvm::Value *Source,
                              const SPVVariableRecord *Layout,
                              llvm::Type *Ty = nullptr);
  // Element by element from Source (of SourceRecord, SourceLayout) to Dest;
  // DestTy and SourceTy are the two memories' IR types (null: full
  // precision).
  void copyTypedMemory(const TypeRecord &DestRecord, llvm::Value *Dest,
                       const SPVVariableRecord *DestLayout,
                       const TypeRecord &SourceRecord, llvm::Value *Source,
                       const SPVVariableRecord *SourceLayout,
                       llvm::Type *DestTy = nullptr,
                       llvm::Type *SourceTy = nullptr);
  // A stack variable of TypeId in the entry block; its operand has Flags.
  IROperand *createLocalVariable(uint32_t TypeId, uint32_t Flags);
  // ---- Variables, stage interface, blocks and uniforms ----
  bool isInterfaceBlockVariable(const uint32_t *Ops);
  // False with the error set when the stage has no such built-in.
  bool checkStageBuiltIn(int32_t BuiltIn, uint32_t StorageClass);
  // False with the error set when the built-in's type is not the one every
  // module gives it (PerVertex: also as an array of it).
  bool checkBuiltInShape(int32_t BuiltIn, uint32_t TypeId, bool PerVertex);
  int translatePlainVariable(const uint32_t *Ops, uint32_t Opcode,
                             uint32_t Count);
  int translateFunctionVariable(SPVPlainVariable &V, uint32_t Count);
  // The plain road's steps after the storage-class step.
  int finishPlainVariable(SPVPlainVariable &V);
  // The precision of a variable of StorageClass (Decorations may be null).
  uint32_t variablePrecision(uint32_t StorageClass,
                             const SPVDecorationRecord *Decorations,
                             bool SampledImage) const;
  // Input and Output steps of the plain road; false after a report.
  bool declareStageVariable(SPVPlainVariable &V);
  // UniformConstant and AtomicCounter steps of the plain road.
  bool declareUniformVariable(SPVPlainVariable &V);
  // Mode 1 to 7 of the interpolation decorations of Record (2 without).
  static uint32_t interpolationModeOf(const SPVDecorationRecord *Record);
  // End of module: sample shading of gl_FragCoord, its pre-rotation in the
  // entry block, the point-size foveation constant.
  void finishFragmentPatching();
  // The context's GPU family code (0 without a context).
  uint32_t gpuFamily() const;
  // Appends a capture record to "tarn.transform.feedback".
  void appendTransformFeedback(Symbol *Sym, uint32_t Buffer, uint32_t Offset,
                               uint32_t Stride, uint32_t Stream,
                               const SPVXfbDefaults *Arrays);
  // The module global of a new variable: Name, or "$v<id>" (with its
  // location) when a global of that name exists already.
  std::string uniqueVariableName(const std::string &Name, uint32_t Id,
                                 const SPVDecorationRecord *Decorations);
  // Reports "'<Token>' : <Reason> <Detail> (<Op> at word <N>)" (Detail cut
  // at 399 characters).
  void reportTokenError(llvm::StringRef Reason, llvm::StringRef Token,
                        llvm::StringRef Detail = "");
  int translateBufferVariable(const uint32_t *Ops);
  void registerStorageBlock(Symbol *S);
  Symbol *createBufferBlockSymbol(uint32_t TypeId, uint32_t StorageClass,
                                  const SPVDecorationRecord *Variable,
                                  const SPVDecorationRecord *Struct,
                                  const std::string &Name);
  IROperand *createDynamicBlockElement(Symbol *Element, llvm::Value *Index);
  int translateInterfaceBlock(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count);
  bool createBlockMemberSymbols(uint32_t StructId, const TypeRecord &Struct,
                                SPVBlockWalk &Walk, const std::string &Prefix);
  Symbol *createInterfaceSymbol(uint32_t Code, const std::string &Name,
                                SymbolType &Type,
                                const SPVDecorationRecord &Member,
                                llvm::Type *Ty, uint32_t ValueFlags,
                                uint32_t SlotCount);
  void storeBlockInitializer(const std::vector<std::vector<uint32_t>> &Paths,
                             const std::vector<Symbol *> &Members,
                             const TypeRecord &Struct, IROperand *Init);
  uint32_t getFlatByteSize(const TypeRecord &Record) const;
  // Non-struct members, nested structs counted through; false (with a
  // report) for a record that is no struct.
  bool countStructLeaves(const TypeRecord &Record, uint32_t &Leaves);

  // ---- Functions ----
  int translateFunctionParameters(const uint32_t *Ops);
  Symbol *createOpaqueParameterSymbol(uint32_t ParameterId, uint32_t TypeId);
  int translateFunctionEnd();
  int translateFunctionCall(const uint32_t *Ops, uint32_t Count);
  int translateReturnValue(const uint32_t *Ops);
  // False (with the error reported) when an incoming value's type is not
  // the phi's.
  bool emitPhiCopies();
  void expandElectedStores();
  // ---- Control flow ----
  int translatePhi(const uint32_t *Ops, uint32_t Count);
  int translateLoopMerge(const uint32_t *Ops);
  int translateSelectionMerge(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count);
  int translateLabel(const uint32_t *Ops);
  int translateBranch(const uint32_t *Ops);
  int translateBranchConditional(const uint32_t *Ops);
  int translateSwitch(const uint32_t *Ops, uint32_t Opcode, uint32_t Count);
  // Whether the N operands Ids of the arithmetic Opcode fit its result
  // type TypeId (true for the opcodes without such a rule).
  bool arithmeticOperandsFit(uint32_t Opcode, uint32_t TypeId,
                             const uint32_t *Ids, unsigned N);
  // Refuses an array or struct of an element type it cannot hold.
  int refuseElementType(uint32_t Opcode);
  int refuseArithmeticOperands(uint32_t Opcode);
  // Whether the operands AId and BId of the comparison Opcode fit its
  // boolean result type TypeId.
  bool comparisonOperandsFit(uint32_t Opcode, uint32_t TypeId, uint32_t AId,
                             uint32_t BId);
  // Whether the N constituents Ids make a value of the composite type RT.
  bool compositeConstituentsFit(const TypeRecord &RT, const uint32_t *Ids,
                                uint32_t N);
  llvm::BasicBlock *getBlock(uint32_t Label);
  // Blocks named by branches of a function the translation left unfinished
  // belong to nothing: they go with the function that branches to them, or
  // are deleted when nothing does.
  void releaseUnplacedBlocks();
  // ---- Constants ----
  int translateScalarConstant(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count, bool Specialization);
  int translateConstantComposite(const uint32_t *Ops, uint32_t Opcode,
                                 uint32_t Count);
  int translateConstantNull(const uint32_t *Ops);

  // ---- Specialisation constants ----
  int translateSpecScalarConstant(const uint32_t *Ops, uint32_t Opcode);
  int translateSpecConstantComposite(const uint32_t *Ops, uint32_t Opcode,
                                     uint32_t Count);
  int translateSpecConstantOp(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count);
  // The symbol of a "$specConst_<id>" variable at the next constant slot.
  Symbol *createSpecConstantSymbol(uint32_t TypeId, uint32_t Id,
                                   uint32_t StorageCode);
  IROperand *createSpecConstantVariable(Symbol *S, llvm::Type *Ty,
                                        uint32_t Flags);
  // Stores the components of Value into the variable of type Ty.
  bool storeSpecConstantValue(IROperand *Var, llvm::Type *Ty,
                              IROperand *Value);
  // Records the integer result of a constant operation whose operands
  // have recorded values.
  void foldSpecConstantOp(uint32_t Operation, uint32_t Id,
                          const uint32_t *Args, uint32_t ArgCount);

  // ---- Images ----
  int translateSampledImage(const uint32_t *Ops);
  int translateImage(const uint32_t *Ops);
  int translateImageSampleOrQuery(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t Count, uint32_t FlagBits);
  int translateImageReadWrite(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count);
  int translateSubpassRead(uint32_t Id, uint32_t TypeId, uint32_t ImageId,
                           IROperand *Image, IROperand *Sample);
  IROperand *getImageOperand(uint32_t Id);
  const TypeRecord *imageTypeOf(uint32_t Id, bool &Sampled);
  int refuseImageOperand(uint32_t Opcode, uint32_t Bit);
  // "Invalid SPIR-V module: <Why> (<Opcode> at word <N>)"; returns 0. Used
  // for image and group instructions alike.
  int refuseInvalidModule(uint32_t Opcode, const std::string &Why);
  // The result and operand types of an image instruction; Ops follow the
  // result, Words of them. 1 when they fit, else 0 after the refusal.
  int checkImageOperandTypes(uint32_t Opcode, uint32_t TypeId,
                             const uint32_t *Ops, uint32_t Words, uint32_t F,
                             const ImageDescription &Desc);
  int checkStorageImageOperandTypes(uint32_t Opcode, uint32_t TypeId,
                                    const uint32_t *Ops, uint32_t Words,
                                    const ImageDescription &Desc);
  // The number of integer components of an integer scalar or vector id
  // (0 for any other id).
  unsigned integerComponents(uint32_t Id);
  int translateImageTexelPointer(const uint32_t *Ops);
  // ---- Atomics, barriers and primitives ----
  // The value of a constant id; false after a report naming What.
  bool readConstantWord(uint32_t Id, const char *What, uint32_t &Word);
  // A constant scope operand that names a scope.
  bool readScopeWord(uint32_t Id, const char *What, uint32_t &Scope);
  // Constant memory semantics with at most one ordering.
  bool readSemanticsWord(uint32_t Id, uint32_t &Semantics);
  void emitScopedMemoryBarrier(uint32_t Scope, uint32_t Semantics);
  void emitSemanticsBarriers(uint32_t Semantics);
  IROperand *wrapIntConstant(int32_t V);
  // ---- Non-uniform groups ----
  int translateGroupElect(uint32_t Id, uint32_t Flags);
  int translateGroupAllAny(const uint32_t *Args, uint32_t Opcode, uint32_t Id,
                           uint32_t Flags);
  int translateGroupAllEqual(const uint32_t *Args, uint32_t Id, uint32_t Flags);
  int translateGroupBroadcast(const uint32_t *Args, uint32_t Opcode,
                              uint32_t Id, uint32_t Flags);
  int translateGroupBallot(const uint32_t *Args, uint32_t Id, uint32_t Flags);
  int translateBallotBitExtract(const uint32_t *Args, uint32_t Opcode,
                                uint32_t Id, uint32_t Flags);
  int translateBallotBitCount(const uint32_t *Args, uint32_t Id,
                              uint32_t Flags);
  int translateBallotFindBit(const uint32_t *Args, uint32_t Opcode,
                             uint32_t Id, uint32_t Flags);
  int translateGroupShuffle(const uint32_t *Args, uint32_t Opcode, uint32_t Id,
                            uint32_t Flags);
  int translateGroupArithmetic(const uint32_t *Args, uint32_t ArgCount,
                               uint32_t Opcode, uint32_t Id, uint32_t Flags);
  int translateGroupQuad(const uint32_t *Args, uint32_t Opcode, uint32_t Id,
                         uint32_t Flags);
  void readGroupComponents(IROperand *Op,
                           llvm::SmallVectorImpl<llvm::Value *> &Out);
  IROperand *groupValueOperand(uint32_t Id,
                               llvm::SmallVectorImpl<llvm::Value *> &C);
  llvm::Value *readGroupSecondOperand(uint32_t Id);
  llvm::Value *loadSubgroupInvocation();
  llvm::Value *voteThroughBranch(llvm::Value *Vote);
  void bindGroupResult(uint32_t Id, llvm::ArrayRef<llvm::Value *> Components,
                       uint32_t Flags);
  llvm::Function *groupIntrinsic(unsigned Id,
                                 llvm::ArrayRef<vgpu::Intrinsic::OverloadType>
                                     Tys = {});
  llvm::Value *callGroupIntrinsic(llvm::Function *F,
                                  llvm::ArrayRef<llvm::Value *> Args);
  void adjustGroupPrecision(IROperand *Operand, uint32_t Flags,
                            llvm::SmallVectorImpl<llvm::Value *> &Results);
  // The ballot operand as <4 x i32>; null (reported) when it has another
  // type.
  llvm::Value *buildBallotVector(uint32_t BallotId);
  llvm::Value *widenToI32(llvm::Value *V);
  // Reports an operand of the current group instruction it does not take.
  int refuseGroupOperand(const std::string &Why);
  llvm::GlobalVariable *createUniformVariable(llvm::Type *Ty);
  // ---- Shared value emitters, conversions, composites, arithmetic ----
  // Operand words: result type, result id, (the opcode literal when
  // SpecOp), the operands. 1 when the result was bound, 0 otherwise.
  int emitBinaryOperation(const uint32_t *Ops, uint32_t Opcode,
                          uint32_t Count, bool SpecOp = false);
  int emitComparison(const uint32_t *Ops, uint32_t Opcode, uint32_t Count,
                     bool SpecOp = false);
  int emitLogicalBinary(const uint32_t *Ops, uint32_t Opcode, uint32_t Count,
                        bool SpecOp = false);
  int emitSelect(const uint32_t *Ops, uint32_t Opcode, uint32_t Count,
                 bool SpecOp = false);
  int emitVectorShuffle(const uint32_t *Ops, uint32_t Opcode, uint32_t Count,
                        bool SpecOp = false);
  int emitCompositeExtract(const uint32_t *Ops, uint32_t Opcode,
                           uint32_t Count, bool SpecOp = false);
  int emitCompositeInsert(const uint32_t *Ops, uint32_t Opcode,
                          uint32_t Count, bool SpecOp = false);
  IROperand *emitBitcast(IROperand *Operand, uint32_t ResultFlags,
                         const TypeRecord &Result, int TargetPrecision);
  // The precision field (0, -1 or -2) to convert an operand to.
  int chooseOperandPrecision(uint32_t OperandId, IROperand *Operand,
                             uint32_t ResultFlags, const TypeRecord &Result,
                             bool Bitcast);
  int is32BitNumericType(const TypeRecord &Record) const;
  int translateCompositeConstruct(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t Count);
  int translateVectorInsertDynamic(const uint32_t *Ops);
  int translateNegate(const uint32_t *Ops, uint32_t Opcode);
  int translateTwoOperandSpecial(const uint32_t *Ops, uint32_t Opcode);
  int translateSpecialUnary(const uint32_t *Ops, uint32_t Opcode);
  int translateAnyAll(const uint32_t *Ops, uint32_t Opcode);
  int translateFloatClassTest(const uint32_t *Ops, uint32_t Opcode);
  // The operand of an id: its symbol's (marked referenced) or its value;
  // null when it has neither.
  IROperand *findOperand(uint32_t Id, bool Mark = true);
  // Converts A or B (or both) to medium precision by the relaxation rule
  // of two-operand operations on the ids.
  void relaxOperandPair(IROperand *&A, IROperand *&B, uint32_t AId,
                        uint32_t BId, uint32_t ResultId);

  // ---- Access chains and memory instructions ----
  int translateAccessChain(const uint32_t *Ops, uint32_t Opcode,
                           uint32_t Count, bool SpecOp = false);
  int translateStore(const uint32_t *Ops, uint32_t Count);
  int translateCopyMemory(const uint32_t *Ops);
  int translateCopyObject(const uint32_t *Ops, uint32_t Opcode);
  int translateArrayLength(const uint32_t *Ops);
  bool refusePointerOperands(uint32_t Opcode, const TypeRecord *A,
                             const TypeRecord *B, bool ResultFits);
  int translatePointerComparison(const uint32_t *Ops, uint32_t Opcode);
  int translatePointerDiff(const uint32_t *Ops);
  llvm::Value *emitBufferPointerComparison(bool Equal, llvm::Value *A,
                                           llvm::Value *B);
  llvm::Value *emitBufferPointerDiff(llvm::Value *A,
                                     const TypeRecord &PointerType,
                                     llvm::Value *B);
  llvm::Value *getArrayStrideConstant(uint32_t Id, uint32_t Default);
  // The i32 byte offset of selecting element Index of a Record value;
  // null for kinds without one.
  llvm::Value *emitIndexByteOffset(const TypeRecord &Record,
                                   llvm::Value *Index,
                                   const SPVVariableRecord *Layout);
  // The element of an arrayed interface member symbol's operand at the
  // index ids (null when an index or the walk fails).
  IROperand *indexInterfaceMember(IROperand *Member,
                                  llvm::ArrayRef<uint32_t> IndexIds);
  void collectBlockMemberLeaves(uint32_t &LeafCount, uint32_t OwnerId,
                                const std::vector<Symbol *> &Members,
                                const TypeRecord &Struct,
                                std::vector<IROperand *> &Operands,
                                std::vector<const TypeRecord *> &LeafTypes,
                                std::vector<uint32_t> &Owners);
  llvm::Value *assembleBlockValue(const std::vector<IROperand *> &Operands,
                                  const std::vector<const TypeRecord *> &Types,
                                  const std::vector<uint32_t> &Owners,
                                  uint32_t LeafCount, llvm::Type *Aggregate,
                                  bool IsArray);
  const SPVVariableRecord *findVariableRecord(uint32_t Id) const;

  // ---- Function calls ----
  int prepareCallArguments(llvm::ArrayRef<uint32_t> ArgumentIds,
                           llvm::SmallVectorImpl<llvm::Value *> &Args);

  // ---- Extended instructions ----
  int translateGLSLStd450(const uint32_t *Ops, uint32_t ResultId,
                          uint32_t OperandCount, uint32_t ResultTypeId);

  // The image, coordinate and sample ids of an OpImageTexelPointer.
  struct SPVImageTexelPointer {
    uint32_t image = 0, coordinate = 0, sample = 0;
  };
  llvm::DenseMap<uint32_t, SPVImageTexelPointer> imageTexelPointers;

  // ---- State ----
  const uint32_t *moduleWords = nullptr;
  uint32_t moduleByteSize = 0;
  uint32_t idBound = 0;
  TInfoSink *infoSink = nullptr;
  uint32_t entryFunctionId = ~0u;
  const char *entryPointName = nullptr;
  bool deferralAllowed = false;
  bool deferForSpecConstArray = false;
  bool deferForSubpassInput = false;
  llvm::DenseMap<int32_t, const char *> builtinNames;
  LLVMIRGen *irGen = nullptr;

  llvm::DenseMap<uint32_t, const char *> names;
  llvm::DenseMap<uint32_t, const char *> strings;
  llvm::DenseMap<uint32_t, const char *> extInstImports;
  llvm::DenseMap<uint32_t, std::unique_ptr<SPVDecorationRecord>> decorations;
  llvm::DenseMap<uint32_t, const TypeRecord *> idTypes;
  llvm::DenseMap<uint32_t, uint32_t> functionTypes;
  llvm::DenseMap<uint32_t, uint32_t> functionControls;
  llvm::DenseMap<uint32_t, llvm::SmallVector<const uint32_t *, 4>>
      functionParameters;
  llvm::DenseMap<uint32_t, llvm::Function *> functions;
  llvm::DenseMap<uint32_t, Symbol *> symbols;
  llvm::DenseMap<uint32_t, IROperand *> values;
  llvm::DenseMap<uint32_t, uint32_t> variableStorageClasses;
  llvm::DenseMap<uint32_t, llvm::BasicBlock *> blocks;
  // The label being translated, and for each label the IR block that holds
  // its branch: an emit or a guard may have split the label's block.
  uint32_t currentLabel = 0;
  llvm::DenseMap<uint32_t, llvm::BasicBlock *> blockEnds;
  // Blocks made for a label before its OpLabel, while they may be unplaced.
  llvm::SmallPtrSet<llvm::BasicBlock *, 8> unplacedBlocks;
  llvm::DenseMap<uint32_t, llvm::BasicBlock *> selectionMerges;
  llvm::DenseMap<uint32_t, llvm::BasicBlock *> loopMerges;
  // Function id to the ids of the functions it calls, in call order.
  llvm::DenseMap<uint32_t, llvm::SmallVector<uint32_t, 4>> functionCallees;
  llvm::DenseMap<uint32_t, std::unique_ptr<SPVVariableRecord>> variableRecords;
  llvm::DenseMap<uint32_t, uint32_t> constantIntValues;
  llvm::DenseMap<uint32_t, uint32_t> constantFloatValues;
  llvm::DenseMap<uint32_t, uint32_t> specConstantIds;
  // Array types whose length is a plain constant, not a specialisation one.
  llvm::DenseSet<uint32_t> exactLengthArrays;
  llvm::DenseMap<uint32_t, uint32_t> idTypeIds;
  llvm::SmallSet<uint32_t, 8> entryInterfaceIds;
  // Interface ids the entry point lists more than once.
  llvm::SmallSet<uint32_t, 2> entryInterfaceRepeats;
  // Input and Output (bits 1 and 3) each hold one block of built-ins.
  uint32_t builtInBlockClasses = 0;
  // Module-level OpVariable ids: an interface id must be one of them.
  llvm::DenseSet<uint32_t> globalVariableIds;
  uint32_t sourceLanguage = 0, sourceVersion = 0;
  llvm::SmallVector<const char *, 4> sourceExtensions;
  llvm::SmallVector<const char *, 4> extensions;
  uint32_t addressingModel = 0, memoryModel = 0;
  uint32_t executionModel = 0;
  // The entry point's mode of each set of exclusive execution modes (origin,
  // geometry input and output, tessellation spacing, order and primitive),
  // one more than the mode; 0 while none is set.
  uint32_t exclusiveModes[6] = {};
  uint64_t capabilityMask = 0;
  std::unique_ptr<SymbolManager> symbolManager;
  std::unique_ptr<TypeManager> typeManager;
  bool positionDeclared = false;
  bool defaultRelaxedPrecision = false;
  Symbol *positionSymbol = nullptr, *pointSizeSymbol = nullptr;
  uint32_t currentFunctionId = ~0u;
  uint32_t localSize[3] = {1, 1, 1};
  int32_t localSizeSpecIds[3] = {-1, -1, -1};
  uint32_t tessPrimitive = 3, tessSpacing = 3, tessVertexOrder = 2;
  bool tessPointMode = false;
  uint32_t tessOutputVertices = 0;
  bool earlyFragmentTests = false;
  llvm::SmallVector<uint32_t, 4> phiIds;
  // gl_FrontFacing: its symbol keeps the 16-bit input the prologue fills;
  // loads read the boolean view of it.
  Symbol *frontFacingSymbol = nullptr;
  IROperand *frontFacingValue = nullptr;
  llvm::DenseMap<uint32_t, SPVPhiRecord> phiRecords;
  uint32_t forceHighPrecision[7] = {};
  uint32_t defaultPrecision[4] = {3, 3, 3, 3};
  llvm::SmallVector<llvm::CallInst *, 4> electedStoreCalls;
  bool functionEntryPending = false;
  uint32_t roundingModeRTE = 0;
  SpecConstantMap specConstantValues;
  const void *inputAttachmentInfo = nullptr;
  // Open constructs of the function being translated.
  uint32_t openSelections = 0, openLoops = 0;
  // Sampled image id to its sampler's symbol.
  llvm::DenseMap<uint32_t, Symbol *> sampledImageSamplers;
  // The word index of the instruction being translated (for refusals).
  uint32_t currentWord = 0;
  // ---- Variables, stage interface, blocks and uniforms ----
  // Interface-block variable id to its member symbols in flattening order
  // and their member index paths.
  llvm::DenseMap<uint32_t, std::vector<Symbol *>> interfaceBlockMembers;
  llvm::DenseMap<uint32_t, std::vector<std::vector<uint32_t>>>
      interfaceBlockPaths;
  // A struct reached through an arrayed interface (gl_in[i], vin[i]): the
  // index ids its member symbols still need.
  llvm::DenseMap<uint32_t, llvm::SmallVector<uint32_t, 2>>
      interfaceBlockIndexes;
  // Block-array variable id to the symbols of its elements.
  llvm::DenseMap<uint32_t, std::vector<Symbol *>> bufferBlockElements;
  uint32_t dynamicElementCounter = 0;
  uint32_t uniformBlockCount = 0, storageBlockCount = 0;
  // Running slot counters of the module's stage interface and resources.
  uint32_t inputSlotCounter = 0, outputSlotCounter = 0;
  uint32_t atomicCounterSlot = 0, defaultUniformMembers = 0;
  uint32_t storageBlockSlot = 0;
  // Slots of the module's constants (not the resource slots of samplers).
  uint32_t constantSlotCounter = 0;
  // The module's gl_FragCoord input, once declared.
  Symbol *fragCoordSymbol = nullptr;

private:
  void initBuiltinNames();
  bool scanInstruction(uint32_t Position, SPVModuleLayout &Layout,
                       bool SubpassCheck, llvm::DenseMap<uint32_t, bool> &Sets,
                       uint32_t &CurrentFunction);
  int translateEntryPoint(const uint32_t *Ops, uint32_t Count);
  int translateExecutionMode(const uint32_t *Ops, uint32_t Count);
  void recordLLVMType(uint32_t Id, llvm::Type *Ty);
  void storeTypedValueImpl(const TypeRecord &Record, llvm::Value *Dest,
                           llvm::Type *DestTy, llvm::Value *Value,
                           const SPVVariableRecord *Layout);
  llvm::Value *loadTypedValueImpl(const TypeRecord &Record,
                                  llvm::Value *Source, llvm::Type *Ty,
                                  const SPVVariableRecord *Layout);
  llvm::Value *convertScalar(llvm::Value *V, llvm::Type *Ty);
  llvm::Value *operandValue(IROperand *Op);
};

#endif // SPIR_V_CODEGEN_SPVCODEGEN_H
