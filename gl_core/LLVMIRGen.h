//===- LLVMIRGen.h - The IR builder both front ends drive -------*- C++ -*-===//
//
// One LLVMIRGen per shader: the GLSL and the SPIR-V code generator call its
// builder operations while they walk their input. It owns the module until
// a caller takes it, binds an embedded LLVMModuleUpdater to it so that the
// IR contract is written through one place, caches the types and constants
// its operations use, owns every operand it hands out and its value
// records, and keeps the per-shader state (insertion point, stage records,
// usage flags) of the other operations.
//
// Placement: an instruction goes to the end of insertBlock (before its
// terminator when it has one) and is tagged by the safe-math rule, unless
// the caller names an instruction to insert before; then it is untagged.
//
// The operations live in one file per concern: LLVMIRGen.cpp (construction),
// LLVMIRGenPrimitives.cpp (placement, tagging, calls, casts),
// LLVMIRGenOperands.cpp (operands and value records) and
// LLVMIRGenConversions.cpp (scalar conversions, 8-bit wrapping).
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LLVMIRGEN_H
#define GL_CORE_LLVMIRGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/IROperand.h"
#include "gl_core/LLVMModuleUpdater.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instruction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace llvm {
class BasicBlock;
class CallInst;
class Constant;
class ConstantFP;
class ConstantInt;
class DataLayout;
class Function;
class GlobalVariable;
class IntegerType;
class LLVMContext;
class Module;
class NamedMDNode;
class StoreInst;
class AllocaInst;
class Type;
class Value;
} // namespace llvm

namespace vglc {
class Compiler;
class Context;
} // namespace vglc

class Symbol;
class SymbolManager;

// Bits of LLVMIRGen::shaderFlags.
enum ShaderFlag : uint32_t {
  ShaderFlagImageInfo = 1u << 1,
  ShaderFlagCall = 1u << 2,
  ShaderFlagPrecise = 1u << 5,
  ShaderFlagInvariant = 1u << 6,
  ShaderFlagAggregateStack = 1u << 7,
  ShaderFlagEmitVertex = 1u << 8,
  ShaderFlagFlushDenorm16 = 1u << 9,
  ShaderFlagFlushDenorm32 = 1u << 10,
  ShaderFlagWorkarounds = 1u << 11,
};

// Safe-math modes of the primitives.
enum SafeMathMode : int {
  SafeMathNone = 0,
  SafeMathInvariant = 1,
  SafeMathPrecise = 2,
};

class LLVMIRGen {
public:
  // The geometry stage's per-stream emission globals.
  struct GeometryRecord {
    std::map<unsigned, llvm::GlobalVariable *> cutStatus;
    std::map<unsigned, llvm::GlobalVariable *> renderTargetArray;
    std::map<unsigned, llvm::GlobalVariable *> viewPort;
  };
  struct TessEvalRecord {
    llvm::BasicBlock *returnBlock = nullptr;
  };
  struct ComputeRecord {
    uint32_t localSize[3] = {};
    int32_t localSizeSpecIds[3] = {-1, -1, -1};
  };

  // Builds the module of one shader. HonourMediump is the negation of the
  // request's forced high precision for variables.
  LLVMIRGen(vglc::Compiler *Owner, unsigned Stage, const char *ModuleName,
            bool HonourMediump);
  ~LLVMIRGen();
  LLVMIRGen(const LLVMIRGen &) = delete;
  LLVMIRGen &operator=(const LLVMIRGen &) = delete;

  // Hands the module over; the generator no longer deletes it.
  llvm::Module *takeModule();
  const llvm::DataLayout &getDataLayout() const;

  // ---- Instruction primitives ----
  llvm::Value *createExtractElement(llvm::Value *Vector, unsigned Base,
                                    unsigned Offset,
                                    llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createInsertElement(llvm::Value *Vector, llvm::Value *Element,
                                   llvm::Value *Index,
                                   llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createInsertElementAt(llvm::Value *Vector,
                                     llvm::Value *Element, unsigned Index,
                                     llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *buildVector(const IRValueInfo &Info, unsigned Count,
                           llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createBinaryOp(llvm::Instruction::BinaryOps Opcode,
                              llvm::Value *Left, llvm::Value *Right,
                              llvm::StringRef Name = "");
  llvm::Value *createSelect(llvm::Value *Condition, llvm::Value *TrueValue,
                            llvm::Value *FalseValue,
                            llvm::StringRef Name = "");
  // FPTrunc of a float to half with a rounding mode becomes the
  // llvm.vorx.f322f16 call.
  llvm::Value *createCast(llvm::Instruction::CastOps Opcode, llvm::Value *V,
                          llvm::Type *DestTy, unsigned RoundingMode = 0,
                          llvm::StringRef Name = "",
                          llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createExtractValue(llvm::Value *Aggregate,
                                  llvm::ArrayRef<unsigned> Indices,
                                  llvm::StringRef Name = "",
                                  llvm::Instruction *InsertBefore = nullptr);
  llvm::StoreInst *createStore(llvm::Value *V, llvm::Value *Ptr,
                               llvm::Instruction *InsertBefore = nullptr);
  // getelementptr AggregateTy, Ptr, i32 0, Index.
  llvm::Value *createElementPointer(llvm::Type *AggregateTy, llvm::Value *Ptr,
                                    llvm::Value *Index,
                                    llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createElementPointerAt(llvm::Type *AggregateTy,
                                      llvm::Value *Ptr, unsigned Index,
                                      llvm::Instruction *InsertBefore = nullptr);
  // Not placed unless InsertBefore is given (see insertIntoEntryBlock).
  llvm::AllocaInst *createAlloca(llvm::Type *Ty, llvm::StringRef Name = "",
                                 llvm::Instruction *InsertBefore = nullptr);
  // First in the entry block of currentFunction.
  void insertIntoEntryBlock(llvm::Instruction *I);
  // Appended to Block (null: insertBlock) in Mode.
  void insertInstruction(llvm::Instruction *I, llvm::BasicBlock *Block,
                         int Mode);
  // Appended in mode 0; records a call and invalidates the value records.
  llvm::CallInst *createCall(llvm::Function *Callee,
                             llvm::ArrayRef<llvm::Value *> Args);
  llvm::CallInst *createCallInst(llvm::Function *Callee,
                                 llvm::ArrayRef<llvm::Value *> Args,
                                 llvm::StringRef Name, int Mode);
  // Before Position in Block; Block itself as Position means its end.
  llvm::CallInst *createCallBefore(llvm::Function *Callee,
                                   llvm::ArrayRef<llvm::Value *> Args,
                                   llvm::BasicBlock *Block,
                                   llvm::Value *Position, llvm::StringRef Name,
                                   int Mode);
  void setPreciseInvariant(llvm::Value *V, bool Precise, bool Invariant);
  llvm::Type *getScalarType(bool SixteenBit, bool Integer) const;
  bool isWorkgroupPointer(llvm::Type *Ty) const;

  // ---- Operands and value records ----
  IROperand *createOperand(std::unique_ptr<IRValueInfo> Info,
                           uint32_t CreatorFlags, Symbol *Sym = nullptr);
  IROperand *createOperandWithMode(std::unique_ptr<IRValueInfo> Info,
                                   PrecisionMode Mode, bool Signed,
                                   bool Unsigned, Symbol *Sym = nullptr);
  IROperand *createOperandWithFlags(std::unique_ptr<IRValueInfo> Info,
                                    bool SixteenBit, bool Signed,
                                    bool Unsigned, Symbol *Sym = nullptr);
  IROperand *createOperandCopy(const IROperand &Other);
  IROperand *createEmptyOperand();
  ValueRecord *createValueRecord();
  // Invalidates every value record.
  void resetValueRecords();
  size_t getOperandCount() const { return operands.size(); }
  const std::vector<std::unique_ptr<ValueRecord>> &getValueRecords() const {
    return valueRecords;
  }

  // ---- Conversions ----
  // Conversions of more than one instruction; none is defined, so null.
  llvm::Value *createSpecialConversion(llvm::Value *V, llvm::Type *DestTy,
                                       bool SourceSigned, bool DestSigned);
  // Booleans convert as unsigned; appended to Block (null: insertBlock).
  llvm::Value *createConversion(llvm::Value *V, llvm::Type *DestTy,
                                bool SourceSigned, bool DestSigned,
                                llvm::BasicBlock *Block = nullptr);
  // Renormalises the components of an 8-bit-mode integer operand: signed
  // ones shift left and back (8 for i16, 24 for i32), others mask 8 bits.
  void wrapEightBitIntegers(const IROperand &Operand, IRValueInfo &Values,
                            bool TreatAsSigned);

  // ---- State ----
  unsigned stage;
  vglc::Compiler *compiler;
  vglc::Context *context = nullptr;
  llvm::LLVMContext *llvmContext = nullptr;
  llvm::Module *module = nullptr;
  LLVMModuleUpdater moduleUpdater;
  vgpu::IntrinsicCache *intrinsicCache = nullptr;
  llvm::NamedMDNode *tcsIO = nullptr;
  llvm::NamedMDNode *tesIO = nullptr;
  llvm::NamedMDNode *gsIO = nullptr;
  bool nativeIntegers = false;

  llvm::IntegerType *i1Ty = nullptr;
  llvm::IntegerType *i32Ty = nullptr;
  llvm::IntegerType *i16Ty = nullptr;
  llvm::IntegerType *i8Ty = nullptr;
  llvm::IntegerType *i64Ty = nullptr;
  llvm::Type *floatTy = nullptr;
  llvm::Type *halfTy = nullptr;
  llvm::Type *voidTy = nullptr;
  llvm::Type *v4i32Ty = nullptr;
  llvm::Type *v2i16Ty = nullptr;
  llvm::Type *v2i32Ty = nullptr;
  // i32 with bindless textures, else i16.
  llvm::IntegerType *samplerHandleType = nullptr;
  uint32_t resourceWord = 0;

  llvm::ConstantInt *zeroI32 = nullptr;
  llvm::ConstantInt *zeroI64 = nullptr;
  llvm::ConstantInt *zeroI16 = nullptr;
  llvm::ConstantInt *oneI32 = nullptr;
  llvm::ConstantInt *oneI16 = nullptr;
  llvm::ConstantFP *zeroF32 = nullptr;
  llvm::ConstantFP *negZeroF32 = nullptr;
  llvm::ConstantFP *zeroF16 = nullptr;
  llvm::ConstantFP *oneF32 = nullptr;
  llvm::ConstantFP *oneF16 = nullptr;
  llvm::ConstantFP *negOneF32 = nullptr;
  llvm::ConstantFP *negOneF16 = nullptr;
  llvm::ConstantInt *i16_255 = nullptr;
  llvm::ConstantInt *i32_255 = nullptr;
  llvm::ConstantInt *i16_8 = nullptr;
  llvm::ConstantInt *i32_16 = nullptr;
  llvm::ConstantInt *i32_24 = nullptr;

  llvm::Function *currentFunction = nullptr;
  llvm::BasicBlock *insertBlock = nullptr;
  llvm::BasicBlock *returnBlock = nullptr;
  bool assignFlag = true;
  IROperand *returnValueOperand = nullptr;
  bool functionStarted = false;
  bool sampleShading = false;

  // Home of instructions built before any function exists; becomes the
  // entry block of the entry function.
  llvm::BasicBlock *scratchBlock = nullptr;
  bool entryOpen = false;

  std::unique_ptr<GeometryRecord> geometryRecord;
  std::unique_ptr<TessEvalRecord> tessEvalRecord;
  std::unique_ptr<ComputeRecord> computeRecord;

  bool is64Bit = false;
  uint32_t dxMetaInfo[42] = {};
  uint32_t gsMetaInfo[11] = {};
  uint32_t dsMetaInfo[7] = {};
  uint32_t hsMetaInfo[14] = {};
  uint32_t psMetaInfo[12] = {};
  uint32_t metaInfoTail[2] = {};

  unsigned combineKind = 0;
  uint32_t shaderFlags = 0;
  SymbolManager *symbolManager = nullptr;
  llvm::StringMap<Symbol *> namedSymbols;
  bool removeEdgeCaseCheck = false;
  bool forceMediumpPrecision = false;
  uint32_t slotCounterA = 1;
  uint32_t slotCounterB = 5;
  bool emitFlagEnabled = false;
  uint32_t streamMask = 1;

private:
  void appendInstruction(llvm::Instruction *I, llvm::Instruction *InsertBefore,
                         int Mode);
  void applyOperatorFastMath(llvm::Instruction *I) const;
  // Tags I in Mode and records precise and invariant tags.
  void tagInMode(llvm::Instruction *I, int Mode);
  IROperand *keep(std::unique_ptr<IROperand> Op);

  std::vector<std::unique_ptr<IROperand>> operands;
  std::vector<IROperand *> cachedOperands;
  std::vector<std::unique_ptr<ValueRecord>> valueRecords;
};

#endif // GL_CORE_LLVMIRGEN_H
