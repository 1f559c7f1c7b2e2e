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
#ifndef GL_CORE_IRGEN_LLVMIRGEN_H
#define GL_CORE_IRGEN_LLVMIRGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/Symbol.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Support/Alignment.h"
#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace llvm {
class BasicBlock;
class IRBuilderBase;
class CallInst;
class Constant;
class ConstantFP;
class ConstantInt;
class DataLayout;
class Function;
class GlobalVariable;
class IntegerType;
class LoadInst;
class LLVMContext;
class Metadata;
class Module;
class NamedMDNode;
class FixedVectorType;
class FunctionType;
class StoreInst;
class StructType;
class AllocaInst;
class Type;
class Value;
class ArrayType;
class SwitchInst;
class ReturnInst;
} // namespace llvm

namespace vglc {
class DeviceInfo;
class ShaderRequest;
} // namespace vglc

class SymbolManager;
class TypeManager;
struct TypeRecord;
struct TGeometryLayout;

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
    llvm::GlobalVariable *outMisc = nullptr;
    llvm::GlobalVariable *emitCounter = nullptr;
    llvm::GlobalVariable *emitFlag = nullptr;
    llvm::GlobalVariable *fiberId = nullptr;
    llvm::GlobalVariable *instanceId = nullptr;
    unsigned currentStream = 0;
    std::map<unsigned, llvm::GlobalVariable *> cutStatus;
    std::map<unsigned, llvm::GlobalVariable *> renderTargetArray;
    std::map<unsigned, llvm::GlobalVariable *> viewPort;
    // gl_Layer / gl_ViewportIndex declared while a stream was current: 1
    // under that stream.
    std::map<unsigned, uint32_t> layerViewportWrites;
    llvm::Value *misc = nullptr;
    llvm::BasicBlock *exitBlock = nullptr;
    bool initialised = false;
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
  LLVMIRGen(vglc::ShaderRequest *Owner, unsigned Stage, const char *ModuleName,
            bool HonourMediump);
  ~LLVMIRGen();
  LLVMIRGen(const LLVMIRGen &) = delete;
  LLVMIRGen &operator=(const LLVMIRGen &) = delete;

private:
  // Every value description handed out; made first and destroyed last, so
  // that no owner outlives it.
  IRValueInfoStore infoStore;

public:
  // A default value description, or a copy of Other, owned by the caller.
  IRValueInfoPtr makeInfo() { return infoStore.make(); }
  IRValueInfoPtr makeInfo(const IRValueInfo &Other) {
    return infoStore.make(Other);
  }

  // Hands the module over; the generator no longer deletes it.
  llvm::Module *takeModule();
  const llvm::DataLayout &getDataLayout() const;
  // The data layout's ABI and preferred alignments of Ty. The layout is set
  // when the generator is made, so they are kept by type.
  llvm::Align getABIAlign(llvm::Type *Ty) { return alignsOf(Ty).ABI; }
  llvm::Align getPrefAlign(llvm::Type *Ty) { return alignsOf(Ty).Pref; }

  // Constants the generator asks for again and again, kept for the
  // request: the same uniqued constants LLVM's getters answer.
  // ConstantInt::get(i32Ty, V).
  llvm::ConstantInt *getI32Constant(uint64_t V);
  // ConstantFP::get(Ty, V).
  llvm::Constant *getFPConstant(llvm::Type *Ty, double V);
  // Constant::getNullValue(Ty).
  llvm::Constant *getNullConstant(llvm::Type *Ty);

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
  IROperand *createOperand(IRValueInfoPtr Info,
                           uint32_t CreatorFlags, Symbol *Sym = nullptr);
  IROperand *createOperandWithMode(IRValueInfoPtr Info,
                                   PrecisionMode Mode, bool Signed,
                                   bool Unsigned, Symbol *Sym = nullptr);
  IROperand *createOperandWithFlags(IRValueInfoPtr Info,
                                    bool SixteenBit, bool Signed,
                                    bool Unsigned, Symbol *Sym = nullptr);
  IROperand *createOperandCopy(const IROperand &Other);
  IROperand *createEmptyOperand();
  ValueRecord *createValueRecord();
  // Invalidates every value record.
  void resetValueRecords();
  size_t getOperandCount() const { return operandCount; }
  const std::vector<ValueRecord *> &getValueRecords() const {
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

  // ---- Variables, IR types and interface symbol records ----
  void getTypeOperandFlags(const TSlType &Type, uint32_t &Flags) const;
  void getSymbolTypeOperandFlags(const SymbolType &Type,
                                 uint32_t &Flags) const;
  // Whether a basic type is carried in integers, and whether unsigned.
  void classifyBasicType(uint32_t BasicType, bool &IntegerLike,
                         bool &Unsigned) const;
  llvm::Type *getSymbolLLVMType(TTypeList *Members, const SymbolType &Type,
                                bool Force32);
  llvm::StructType *convertStructType(TTypeList *Members, bool Force32);
  llvm::Type *getMatrixLLVMType(const SymbolType &Type, bool Force32) const;
  llvm::Type *getGLSLMatrixLLVMType(const TSlType &Type, bool Force32) const;
  llvm::Type *getGLSLLLVMType(TArraySizes *Dims, const TSlType &Type,
                              bool Force32);
  // The storage of a symbol's variable: a stack slot (kind 25), an incoming
  // argument, or a module global (reused when the name exists).
  void createVariable(IRValueInfoPtr &Out, llvm::StringRef Name,
                      llvm::Type *ElementTy, Symbol *Sym,
                      llvm::Type *ExplicitTy, bool Force32,
                      llvm::Constant *Init);
  // A stack copy of the aggregate SourceTy at Source (into Existing when
  // given); Ty null takes getAggregateCopyType.
  llvm::Value *createLocalVariable(llvm::Value *Existing, llvm::Type *Ty,
                                   llvm::Value *Source, llvm::Type *SourceTy,
                                   unsigned Count, bool Precise,
                                   bool Invariant);
  // Leaf by leaf through element pointers, stores tagged.
  void copyAggregate(llvm::Value *Source, llvm::Value *Dest, llvm::Type *Ty,
                     bool Precise, bool Invariant);
  llvm::Type *getAggregateCopyType(llvm::Type *PointeeTy, unsigned Count) const;
  void zeroInitializeVariable(llvm::Type *Ty, llvm::Value *Address,
                              llvm::Instruction *InsertBefore = nullptr);
  llvm::Value *createFloatInputVariable(llvm::StringRef Name);
  void createNamedPointerValue(IRValueInfoPtr &Out,
                               llvm::StringRef Name, Symbol *Sym,
                               llvm::Type *Ty);
  void setPrecise(llvm::Value *I, bool Precise);
  llvm::MDNode *addSymbolInfo(llvm::GlobalVariable *Value, uint64_t Location,
                              uint32_t FormatWord, uint32_t Count,
                              uint32_t Kind, uint32_t Last,
                              uint32_t SecondLast);
  llvm::MDNode *registerInterfaceSymbol(Symbol *Sym);
  // The constant-buffer record of Sym's global. Its first word is the
  // symbol's record code, with the dynamic-index bit only when the loads of
  // the global go through a dynamic uniform-block index marker.
  llvm::MDNode *addSymbolCbLocation(Symbol *Sym, bool DynamicIndex = false);
  void emitConstructedSampler(IROperand *Dest, IROperand *Source, bool Precise,
                              bool Invariant);
  llvm::Value *emitDynamicUboIndex(llvm::Value *Base, llvm::Value *Index,
                                   llvm::Type *ResultTy);
  llvm::Value *emitDynamicSsboIndex(llvm::Value *Base, llvm::Value *Index,
                                    llvm::Type *ResultTy);
  llvm::Value *emitDynamicBufferIndex(llvm::Value *Base, llvm::Value *Index,
                                      llvm::Type *ResultTy, unsigned Intrinsic);
  // The pointer-sized integer of an address space.
  llvm::IntegerType *getAddressIntType(unsigned AddrSpace) const;

  // ---- Function bodies, geometry state, I/O records ----
  // External linkage for the entry function, private otherwise.
  llvm::Function *createFunction(llvm::FunctionType *Ty, llvm::StringRef Name,
                                 bool IsEntry);
  llvm::Function *beginFunction(llvm::StringRef Name, llvm::Type *ReturnTy,
                                llvm::ArrayRef<llvm::Type *> ParamTys,
                                llvm::ArrayRef<llvm::StringRef> ParamNames,
                                bool IsEntry);
  llvm::Function *beginFunctionWithType(llvm::FunctionType *Ty,
                                        llvm::StringRef Name,
                                        llvm::ArrayRef<llvm::StringRef> ParamNames,
                                        llvm::Type *ReturnTy, bool IsEntry);
  // Names the parameters, moves the insertion point into F, makes the
  // return block and the stage prologue.
  llvm::Function *beginFunctionBody(llvm::Function *F, llvm::Type *ReturnTy,
                                    llvm::ArrayRef<llvm::StringRef> ParamNames,
                                    bool IsEntry);
  void setStreamEnabled(unsigned Stream, bool Enable);
  void setupGeometryState();
  void emitGeometryPrologue();
  llvm::Value *readMiscRegister(llvm::Instruction *Position);
  // The relative patch identifier "vRelPatchId", loaded before Position.
  llvm::Value *loadRelPatchId(llvm::Instruction *Position);
  void readGlobalRegister(IRValueInfoPtr &Out,
                          llvm::GlobalVariable *Global, unsigned Count,
                          llvm::Instruction *Position, unsigned FirstIndex,
                          bool AsFloat, bool AsInteger);
  llvm::Value *extractBits(llvm::Value *V, unsigned Shift, unsigned Width,
                           llvm::Instruction *InsertBefore);
  void recordTcsIo(Symbol *Sym, llvm::GlobalVariable *Global, uint32_t Kind);
  void recordTesIo(Symbol *Sym, llvm::GlobalVariable *Global, uint32_t Kind);
  void recordGsIo(Symbol *Sym, llvm::GlobalVariable *Global, uint32_t Kind);

  // ---- Operand reads and assignment ----
  // The operand's selected components as values (component i from
  // swizzle selector i).
  void getOperandValue(IROperand *Op, IRValueInfoPtr &Out);
  // Stores Source into Dest; the last stored value, or null on the
  // initializer, sampler, aggregate and matrix paths.
  llvm::Value *emitAssign(IROperand *Dest, IROperand *Source,
                          llvm::Value *Whole = nullptr);
  void storeArray(llvm::Value *Address, llvm::Type *ArrayTy,
                  llvm::Value *Source, llvm::Type *SourceTy, bool Precise,
                  bool Invariant);
  void storeStruct(llvm::Value *Address, llvm::Type *StructTy,
                   llvm::Value *Source, llvm::Type *SourceTy, bool Precise,
                   bool Invariant);
  void storeMatrix(IRValueInfo &Dest, Symbol *Sym, const IRValueInfo &Source,
                   bool Precise, bool Invariant);
  // The address of the whole vector and the index of an element address
  // whose last index selects a vector element; false otherwise.
  bool splitVectorElementAddress(llvm::Value *Address, llvm::Value *&Base,
                                 llvm::Value *&Index,
                                 llvm::FixedVectorType *&VectorTy);
  void updateValueRecord(IROperand *Op, const IRValueInfo &Values);

  // ---- Component reads, flattening, increment and decrement ----
  void readFromValueRecord(ValueRecord &Record, IROperand &Op,
                           IRValueInfoPtr &Out);
  void readSwizzledComponents(IROperand &Op, llvm::Value *Vector,
                              IRValueInfo &Out, const uint32_t Swizzle[4]);
  llvm::Value *extractVectorComponent(IROperand &Op, llvm::Value *Vector,
                                      unsigned Index);
  llvm::Value *adjustLoadedPrecision(IROperand &Op, llvm::Value *V);
  llvm::Value *readComponentVariable(IROperand &Op, unsigned Index);
  // Column-major components of a matrix or array of vectors; returns how
  // many were written.
  unsigned flattenOperandComponents(IROperand &Op,
                                    llvm::Value *Out[MaxValueComponents]);
  llvm::Value *createArrayElementPointer(llvm::Type *AggregateTy,
                                         llvm::Value *Ptr, llvm::Value *Index);
  void tagPointerPreciseInvariant(llvm::Instruction *I, bool Precise,
                                  bool Invariant);
  // Operator codes 9 post-increment, 10 post-decrement, 11 pre-increment,
  // 12 pre-decrement.
  IROperand *emitIncrementDecrement(IROperand *Op, unsigned OperatorCode);
  IROperand *emitMatrixIncrementDecrement(bool Prefix, IROperand *Op,
                                          llvm::Instruction::BinaryOps Opcode,
                                          llvm::Value *One);

  // ---- Aggregates, element pointers, explicit layouts ----
  llvm::Value *createConstantTemporary(uint32_t KindBits, uint64_t Value);
  IROperand *getArrayElementOperand(IROperand *Base, unsigned Index);
  IROperand *createDynamicElementOperand(ValueRecord *Record,
                                         llvm::Value *Value,
                                         llvm::Type *ValueTy,
                                         llvm::Value *Index,
                                         uint32_t CreatorFlags,
                                         bool WordStorage, bool Precise,
                                         bool Invariant);
  IROperand *emitDynamicIndex(IROperand *Base, IROperand *Index);
  llvm::Value *buildArrayOfVectorsValue(const IRValueInfo &Info);
  llvm::Value *createInsertValue(llvm::Value *Aggregate, llvm::Value *V,
                                 llvm::ArrayRef<unsigned> Indices,
                                 llvm::Instruction *InsertBefore = nullptr);
  llvm::Type *getArrayElementOrVectorType(llvm::Type *ArrayTy,
                                          bool Vector) const;
  llvm::Type *getArrayScalarType(llvm::Type *ArrayTy) const;
  // Byte arithmetic on the address: ptrtoint, add, inttoptr. PointeeTy is
  // what Ptr points to; *ResultTy receives what the result points to.
  llvm::Value *createPointerOffset(llvm::Value *Ptr, llvm::Type *PointeeTy,
                                   bool Vector, int32_t ConstantOffset,
                                   llvm::Value *VariableOffset, bool Precise,
                                   bool Invariant,
                                   llvm::Type **ResultTy = nullptr);
  llvm::Value *createPointerAtOffset(llvm::Value *Ptr, llvm::Type *PointeeTy,
                                     int32_t ConstantOffset,
                                     llvm::Value *VariableOffset, bool Precise,
                                     bool Invariant,
                                     llvm::Type **ResultTy = nullptr);
  IROperand *getMemberOperandAtOffset(llvm::Value *Ptr, llvm::Type *PointeeTy,
                                      int32_t Offset, int32_t Member,
                                      bool Precise, bool Invariant);
  llvm::Value *createStridedElementPointer(llvm::Value *Ptr,
                                           llvm::Type *PointeeTy,
                                           llvm::Value *Index, uint32_t Stride,
                                           bool Precise, bool Invariant,
                                           llvm::Type **ResultTy = nullptr);
  IROperand *getStridedElementOperand(llvm::Value *Ptr, llvm::Type *PointeeTy,
                                      llvm::Value *Index, uint32_t Stride,
                                      bool Precise, bool Invariant);
  // Element Index (-1: the pending dynamic index) of the operand's storage.
  IRValueInfoPtr getAggregateElement(IROperand &Op,
                                                   int32_t Index);
  void loadExplicitLayoutValue(const IRValueInfo &Matrix,
                               IRValueInfoPtr &Out,
                               uint32_t Stride, bool RowMajor);
  // ResultTy is the loaded type.
  llvm::Value *loadAtByteOffset(llvm::Value *Ptr, llvm::Type *ResultTy,
                                int32_t ConstantOffset,
                                llvm::Value *VariableOffset, bool Precise,
                                bool Invariant);
  // Member (-1: array element) of what Ptr points to, at a byte offset.
  llvm::Value *createMemberPointerAtOffset(llvm::Value *Ptr,
                                           llvm::Type *PointeeTy,
                                           int32_t Offset, int32_t Member,
                                           bool Precise, bool Invariant,
                                           llvm::Type **ResultTy = nullptr);


  // ==== Layout, type ids, buffer pointers, meta-information, control flow,
  // discard, geometry emission, value conversions and atomics ====
  // (LLVMIRGenLayout.cpp, LLVMIRGenTypeIds.cpp, LLVMIRGenVkPointer.cpp,
  // LLVMIRGenMetaInfo.cpp, LLVMIRGenControlFlow.cpp, LLVMIRGenEmit.cpp,
  // LLVMIRGenValueConversions.cpp, LLVMIRGenAtomics.cpp)

  // Layout of front-end types under the generator's data layout.
  void makeSymbolType(SymbolType &Out, const TSlType &Type);
  // Byte offset of member N; N equal to the member count gives the size.
  uint32_t getMemberOffset(const TSlType &Type, unsigned N);
  uint32_t getTypeElementSize(const TSlType &Type);
  uint32_t getTypeMatrixStride(const TSlType &Type);
  uint32_t getTypeComponentOffset(const TSlType &Type, uint32_t Column,
                                  uint32_t Row);
  uint64_t getIndexedOffset(const TSlType &Type, int64_t Index);
  uint32_t getStructSlotCount(const TSlType &Type, unsigned N);
  uint32_t getSamplerUnitCount(const TSlType &Type);
  uint32_t allocateResourceSlots(uint32_t Count, bool Flag);
  uint32_t allocateUnitsFromCounter(Symbol *Sym, uint32_t &Counter);
  uint32_t allocateSecondUnits(Symbol *Sym);
  Symbol *getOrCreateNamedSymbol(llvm::StringRef Name, const TSlType *Type,
                                 uint32_t Code, const SymbolType *Given);
  Symbol *createBlockSymbolForId(llvm::StringRef Name,
                                 const TypeRecord &Record,
                                 const SymbolType &Type, bool Forced);
  // The member symbols of a block of type TypeId under Parent (a uniform
  // or storage block), named BlockName "." member, nested structs joined.
  void createMemberSymbols(uint32_t TypeId, llvm::StringRef BlockName,
                           llvm::StringRef InstanceName, Symbol *Parent,
                           bool StorageBlock);

  // LLVM types for type ids of typeManager.
  llvm::Type *getOrCreateTypeForId(uint32_t Id, bool Relaxed);
  llvm::Type *getLLVMTypeForTypeId(const TypeRecord &Record, bool Flag,
                                   bool Relaxed);
  llvm::Type *getPointerToTypeId(const TypeRecord &Record);
  // What a pointer type id points to (null when Id is no pointer).
  llvm::Type *getPointeeTypeForId(uint32_t Id, bool Relaxed);
  bool isBufferPointerRecord(const TypeRecord &Record) const;
  bool isBufferPointerId(uint32_t Id) const;
  bool isWorkgroupPointerRecord(const TypeRecord &Record) const;
  const TypeRecord &getTypeRecordForId(uint32_t Id);

  // Buffer pointers and driver-filled constant globals.
  llvm::StructType *getVkPointerType();
  llvm::Value *createVkPointer(llvm::Value *BufferPointer);
  llvm::Value *advanceVkPointer(llvm::Value *Pointer, uint32_t Bytes);
  bool usesAddressForm() const;
  llvm::Value *emitPointerLoad(llvm::Value *Pointer, llvm::Type *ResultTy);
  llvm::CallInst *emitPointerStore(llvm::Value *Pointer, llvm::Value *V);
  llvm::Value *castVkPointerToWorkgroup(llvm::Value *Pointer);
  // A "$VkPointer" stack slot in the entry block and its operand.
  IROperand *createVkPointerSlot(llvm::StringRef Name);
  // A "$VkPointer" read back from Address field by field.
  llvm::Value *loadVkPointer(llvm::Value *Address);
  llvm::GlobalVariable *getDrawParametersGlobal();
  llvm::GlobalVariable *getFramebufferTimeGlobal();

  // Stage meta-information.
  struct TessellationLayout {
    uint32_t primitiveMode = 0; // 0 triangles, 1 quads, 2 isolines
    uint32_t spacing = 0;       // 0 equal, 1 fractional even, 2 odd
    uint32_t vertexOrder = 0;   // non-zero: counter-clockwise
    uint8_t pointMode = 0;
    uint32_t outputVertices = 0;
  };
  struct ComputeLayout {
    uint32_t words[11] = {};
  };
  struct FragmentLayoutFlags {
    uint8_t earlyFragmentTests = 0;
    uint8_t postDepthCoverage = 0;
  };
  // Words 6 to 20 hold IR values, so they are pointer-sized.
  struct ComputeLayoutInfo {
    uint32_t localSize[3] = {1, 1, 1};
    // ~0u: no specialisation id.
    uint32_t localSizeSpecIds[3] = {~0u, ~0u, ~0u};
    // The values of the compute built-ins, made once per shader.
    llvm::Value *values[15] = {};
  };
  void setGeometryLayout(const TGeometryLayout &Layout);
  void setTessellationLayout(const TessellationLayout &Layout);
  void setStageLayout(const ComputeLayout &Layout);
  void setFragmentLayout(const FragmentLayoutFlags &Flags);
  void addUsedSlotMask(uint32_t Mask);
  void markImageUnitUsed(uint32_t Unit);
  void emitDXMetaInfo(uint32_t ShaderCRC, uint32_t SlotCount,
                      uint32_t ViewCount);
  void emitGSMetaInfo();
  void emitHSMetaInfo();
  void emitDSMetaInfo();
  void emitPSMetaInfo();
  void emitLinkErrors(llvm::ArrayRef<uint32_t> Codes);
  void emitAddrSpaceSets(llvm::ArrayRef<uint32_t> AliasSet,
                         llvm::ArrayRef<uint32_t> CoherentVolatileSet);
  llvm::GlobalVariable *emitMetaInfoGlobal(const uint32_t *Words,
                                           unsigned Count,
                                           llvm::StringRef Name);

  // Blocks, terminators, stacks and discard.
  llvm::BasicBlock *createBasicBlock(llvm::StringRef Name);
  llvm::BasicBlock *createDetachedBlock(llvm::StringRef Name);
  void appendBlock(llvm::BasicBlock *Block);
  void emitBlock(llvm::BasicBlock *Block);
  llvm::BasicBlock *ensureOpenBlock(llvm::StringRef Name);
  // Makes Block the insertion block and resets the value records.
  void setInsertBlock(llvm::BasicBlock *Block);
  // Emits the set-up of a built-in value that is computed once into its
  // variable (gl_FragCoord, gl_PointCoord, gl_FrontFacing): in the function
  // kept for such computations, the entry function, at the end of its entry
  // block (the block prepared for main until main is defined), so that it
  // runs once and before every reference. Where that block is the insertion
  // block the code goes there directly; otherwise the generator switches to
  // it and back, with the value records reset before and after.
  void emitBuiltinComputation(llvm::function_ref<void()> Emit);
  static bool isBlockOpen(const llvm::BasicBlock *Block);
  void pushBlockScope(llvm::BasicBlock *Block);
  void popBlockScope();
  void pushExitBlock(llvm::BasicBlock *Block);
  void popExitBlock();
  llvm::BasicBlock *getExitBlock() const;
  void createBranch(llvm::BasicBlock *Target);
  void createCondBranch(llvm::BasicBlock *True, llvm::BasicBlock *False,
                        llvm::Value *Condition);
  void createCondBranchIn(llvm::BasicBlock *Block, llvm::BasicBlock *True,
                          llvm::BasicBlock *False, llvm::Value *Condition);
  llvm::SwitchInst *createSwitch(llvm::Value *Selector,
                                 llvm::BasicBlock *Default, unsigned Cases);
  llvm::ReturnInst *createReturn(llvm::Value *V);
  void emitReturnValue(IROperand *Value);
  void pushLoopTargets(llvm::BasicBlock *Break, llvm::BasicBlock *Continue);
  void popLoopTargets();
  void emitBreakContinue(bool IsBreak);
  llvm::Value *materializeBoolThroughBranch(llvm::Value *Condition,
                                            int Unused = 0);
  llvm::CallInst *createCallWithMode(llvm::Function *Callee,
                                     llvm::ArrayRef<llvm::Value *> Args,
                                     llvm::StringRef Name,
                                     llvm::Instruction *InsertBefore,
                                     int Mode);
  // Whether a deferred discard may go through the flag (family 0, or a
  // chip of the Mk2 or Mk3 generation); also decides the write guards.
  static bool discardMayUseFlag(unsigned Family, uint64_t ChipID);
  bool discardMayUseFlag() const;
  llvm::GlobalVariable *createDiscardFlag();
  llvm::GlobalVariable *createRT0WriteTestFlag();
  void emitDiscard();
  llvm::CallInst *emitKill(llvm::Value *Condition);
  // Opens the guard of a memory write; the write goes into "no.kill", the
  // caller continues with emitBlock on the returned "kill.footer".
  llvm::BasicBlock *emitDiscardFooter();
  // Whether a memory write must sit behind emitDiscardFooter.
  bool needsDiscardGuard() const;

  // Geometry emission and barriers.
  void emitEmitVertex(unsigned Stream);
  void emitEndPrimitive(unsigned Stream);
  bool emitVertexLimitCheck(llvm::BasicBlock *&EmitBlock,
                            llvm::BasicBlock *&Continue);
  void closeVertexLimitCheck(llvm::BasicBlock *Continue);
  llvm::Value *emitStreamControlWord(unsigned Stream);
  // Operator codes 548 to 554.
  void emitMemoryBarrier(unsigned OperatorCode);
  llvm::CallInst *emitSyncCall(unsigned IntrinsicID, uint32_t First,
                               uint32_t Second);

  // Precision conversions and scalar constants.
  llvm::Type *getTypeForPrecision(llvm::Type *Ty, uint32_t Precision);
  llvm::Value *convertAggregate(llvm::Type *DestTy, llvm::Value *V,
                                bool Precise, bool Invariant);
  void copyConverted(llvm::Value *Source, llvm::Type *SourceTy,
                     llvm::Value *Dest, llvm::Type *DestTy, bool Precise,
                     bool Invariant);
  llvm::Value *createArrayTemporary(llvm::Value *Existing,
                                    llvm::Type *ExistingTy,
                                    llvm::ArrayType *Ty,
                                    const IRValueInfo &Values);
  // Source adapted to member Member of a struct Dest, or in vector mode to
  // the vectors of an array Dest.
  llvm::Value *convertVectorComponents(llvm::Value *Dest, llvm::Value *Source,
                                       unsigned Member, bool Signed,
                                       bool VectorMode);
  llvm::Constant *foldConstantConversion(llvm::Value *V, llvm::Type *DestTy,
                                         bool Signed);
  llvm::Constant *createScalarConstant(bool IntegerKind, uint32_t BasicType,
                                       const void *Element,
                                       uint32_t Precision);

  // Atomics.
  IROperand *emitAtomicOob(IROperand *Memory, IROperand *Value,
                           IROperand *Compare, unsigned OperatorCode);
  IROperand *emitAtomicGeneric(IROperand *Memory, IROperand *Value,
                               IROperand *Compare, unsigned OperatorCode);
  // Operator codes 529 increment, 530 decrement, 531 read.
  IROperand *emitAtomicCounterOp(IROperand *Counter, unsigned OperatorCode);

  // ==== Integer bits, subgroup masks, float decomposition, stage output
  // copies (LLVMIRGenIntegerBits.cpp, LLVMIRGenFloatDecomposition.cpp,
  // LLVMIRGenStageOutputs.cpp) ====
  // Codes 113 findLSB, 114 unsigned findMSB, 115 signed findMSB.
  IROperand *emitFindBit(IROperand *X, unsigned Code);
  // Codes 116 uaddCarry, 117 usubBorrow. GLSL: CarryOut given, TypeId -1;
  // SPIR-V: the structure {result, carry} of TypeId.
  IROperand *emitAddCarrySubBorrow(IROperand *A, IROperand *B,
                                   IROperand *CarryOut, unsigned Code,
                                   int32_t TypeId, bool Force32);
  // Codes 118 umulExtended, 119 imulExtended; null when both outputs are
  // given, else the structure {low, high} of TypeId.
  IROperand *emitMulExtended(IROperand *A, IROperand *B, IROperand *Msb,
                             IROperand *Lsb, unsigned Code, int32_t TypeId);
  IROperand *emitBitwiseNot(IROperand *X);
  // A value record of the N components Values.
  IRValueInfoPtr makeComponentInfo(llvm::Value *const *Values,
                                                        unsigned N);
  // B before InsertBefore, else before the insertion block's terminator,
  // else at its end.
  void placeBuilder(llvm::IRBuilderBase &B, llvm::Instruction *InsertBefore) const;
  // Precision 0, -1 (16-bit) or -2 (8-bit in 16).
  IROperand *buildStructResult(uint32_t TypeId,
                               llvm::ArrayRef<const IRValueInfo *> Members,
                               int Precision);
  // <4 x i32> masks of invocation Index in a subgroup of Size (16 to 128).
  llvm::Value *emitSubgroupEqMask(llvm::Value *Index, unsigned Size,
                                  llvm::Value *Base,
                                  llvm::Instruction *InsertBefore);
  llvm::Value *emitSubgroupLtMask(llvm::Value *Index, unsigned Size,
                                  llvm::Value *Base,
                                  llvm::Instruction *InsertBefore);
  llvm::Value *emitSubgroupGeMask(llvm::Value *Index, unsigned Size,
                                  llvm::Value *Base,
                                  llvm::Instruction *InsertBefore);
  // GLSL: the out operand given, TypeId -1; SPIR-V: the structure of TypeId.
  IROperand *emitFrexp(IROperand *X, IROperand *ExponentOut, int32_t TypeId);
  IROperand *emitLdexp(IROperand *X, IROperand *E);
  IROperand *emitModf(IROperand *X, IROperand *WholeOut, int32_t TypeId);
  // The transform-feedback copy "gl_Position$TF" or "gl_PointSize$TF"; Type
  // becomes a plain varying output.
  Symbol *createStageOutputSymbol(SymbolType &Type, SymbolManager *Manager,
                                  bool IsPosition);
  // An array of arrays (Dims outermost first) in a stack variable, filled
  // from Elements (one per innermost element, or arrays of the inner
  // dimensions).
  void createArrayOfArraysValue(IRValueInfoPtr &Out,
                                const SymbolType &Element,
                                llvm::ArrayRef<uint32_t> Dims,
                                llvm::ArrayRef<IROperand *> Elements,
                                uint32_t Flags);
  // Count components gathered from Operands, converted to the width and
  // kind of Mode (creator-flag encoding).
  void convertImageTexel(IRValueInfoPtr &Out,
                         llvm::ArrayRef<IROperand *> Operands, unsigned Count,
                         uint32_t Mode);
  void setInvariantMetadata(llvm::Value *V, bool Flag);
  // Keeps V alive to the end of the shader.
  llvm::CallInst *emitGlobalLastRegUse(llvm::Value *V);

  // ==== Shaping built-ins, matrices, YUV conversion, named constants and
  // built-in constants ====
  // (LLVMIRGenShaping.cpp, LLVMIRGenMatrix.cpp,
  // LLVMIRGenNamedConstantOps.cpp.) Matrices are held by value: rows in
  // vectorSize, columns in arraySize, components column-major.

  // Operator code 96 (floating weight) or 97 (boolean weight).
  IROperand *emitMix(IROperand *X, IROperand *Y, IROperand *A, unsigned Code);
  IROperand *emitStep(IROperand *Edge, IROperand *X);
  IROperand *emitSmoothStep(IROperand *Edge0, IROperand *Edge1, IROperand *X);
  // Dot holds dot(N, I), computed by the caller.
  IROperand *emitReflect(IROperand *I, IROperand *N, IROperand *Dot);
  IROperand *emitFaceForward(IROperand *N, IROperand *I, IROperand *NRef);
  IROperand *emitRefract(IROperand *I, IROperand *N, IROperand *Eta);

  // Multiply-add chains from the last column (row) down.
  IROperand *emitMatrixTimesVector(IROperand *M, IROperand *V);
  IROperand *emitVectorTimesMatrix(IROperand *V, IROperand *M);
  // Operator code 555 yuv_2_rgb or 556 rgb_2_yuv; the standard is told by
  // the code its symbol carries (164, 165, anything else 709).
  IROperand *emitYuvConversion(IROperand *Color, IROperand *Standard,
                               unsigned Code);
  // The constant 3x4 matrix of a direction and a standard code.
  IROperand *createYuvMatrix(bool ToRgb, unsigned Standard);

  IROperand *emitTranspose(IROperand *M);
  IROperand *emitDeterminant(IROperand *M);
  IROperand *emitOuterProduct(IROperand *Column, IROperand *Row);
  IROperand *emitMatrixCompMult(IROperand *A, IROperand *B);
  // One operand a matrix, the other a scalar, in either order.
  IROperand *emitMatrixTimesScalar(IROperand *A, IROperand *B);
  IROperand *emitMatrixTimesMatrix(IROperand *A, IROperand *B);
  // Flattens M into Flat and brings M and OtherValues to one precision;
  // ResultMode is the signed mode reached.
  void reconcileMatrixPrecision(IROperand *M, IROperand *Other, unsigned Rows,
                                unsigned Cols, IRValueInfo &OtherValues,
                                llvm::Value *Flat[MaxValueComponents],
                                int &ResultMode);
  IROperand *emitMatrixInverse2(IROperand *M);
  IROperand *emitMatrixInverse3(IROperand *M);
  IROperand *emitMatrixInverse4(IROperand *M);

  // The member Index of "$NamedConstantUBO", laid out on first use.
  Symbol *getNamedConstantSymbol(uint32_t Index, const SymbolType &Type);
  // The 2x2 float matrix of a named-constant symbol, row 1 negated when
  // asked.
  IROperand *createMat2Variable(Symbol *Sym, bool Negate);
  // gl_SamplePosition from the sample index of sampleIndexSymbol.
  IROperand *emitSamplePosition(bool Sixteen);
  // gl_HelperInvocation: the sample's bit of gl_SampleMaskIn[0] is clear.
  IROperand *emitHelperInvocation(Symbol *SampleIndex, Symbol *SampleMask,
                                  bool Sixteen);
  IROperand *emitRGetInfoComponent(llvm::Instruction *InsertBefore);
  // Built-in constant codes 104 to 163 (gl_Max...); 0 for other codes.
  IROperand *emitBuiltInConstant(unsigned Code, bool Sixteen);
  IROperand *emitWorkGroupSize(bool Sixteen);
  // Intrinsic is the identifier of llvm.vgpu.get.special.const.int or
  // .float; Default gives both overload types.
  llvm::CallInst *createSpecialConstantCall(uint32_t SpecId,
                                            unsigned Intrinsic,
                                            llvm::Constant *Default,
                                            llvm::Instruction *InsertBefore);
  void recordStageValue(uint32_t Value);

  // Helpers of the above.
  llvm::Function *getMadIntrinsic(llvm::Type *Ty, bool Signed, bool Unsigned);
  llvm::CallInst *createMad(llvm::Function *Mad, llvm::Value *A,
                            llvm::Value *B, llvm::Value *C);
  void tagColumnGroups(IRValueInfo &Values, unsigned Rows, unsigned Cols);
  unsigned readMatrix(IROperand *M, llvm::Value *Flat[MaxValueComponents],
                      unsigned &Rows, unsigned &Cols);

  // Table of named-constant symbols by index.
  std::vector<Symbol *> namedConstantSymbols;
  // The YUV matrices by standard (601, 601 full range, 709) and direction
  // (0 rgb_2_yuv, 1 yuv_2_rgb).
  IROperand *yuvMatrices[3][2] = {};
  // The gl_SampleID input of the fragment stage, once created.
  Symbol *sampleIndexSymbol = nullptr;
  bool localSizeUsesSpecConstants = false;
  IROperand *workGroupSizeOperand = nullptr;

  // ==== Stage interface, built-in inputs, compute and subgroup built-ins
  // (LLVMIRGenStageInterface.cpp, LLVMIRGenBuiltinInputs.cpp,
  // LLVMIRGenCompute.cpp) ====
  // The advanced-blend record of the GLSL caller; word 0 is the dynamic
  // equation-mask operand.
  struct BlendRecord {
    IROperand *words[13] = {};
    uint32_t staticMask = 0;
    // Parameters of "blendModulate" (source, blend, weight) and of
    // "sourceOver" (source, destination).
    Symbol *modulateParams[3] = {};
    Symbol *sourceOverParams[2] = {};
  };
  // Connects the entry function's variables to the stage interface: inputs
  // load in the prologue, outputs are zeroed there and stored before the
  // return. Returns 0.
  int emitEntryPrologue(llvm::ArrayRef<Symbol *> Symbols,
                        IROperand *PreRotationMatrix = nullptr,
                        const BlendRecord *Blend = nullptr,
                        IROperand *FragCoordOperand = nullptr,
                        bool SimulateVRS = false,
                        bool BlockMembersAsInputs = false,
                        bool SuppressSampleInputs = false);
  void initInterfaceInsertPoints(IROperand *PreRotationMatrix,
                                 IROperand *FragCoordOperand,
                                 const BlendRecord *Blend);
  // One leaf (recursing over arrays and structs) of an interface variable.
  void emitInterfaceCopy(Symbol *Sym, bool IsInput, llvm::Value *Variable,
                         llvm::Value *Interface, llvm::Type *Ty,
                         llvm::Constant *Init, llvm::Value *Source,
                         bool SuppressSampleInputs);
  unsigned getNamedAddressSpace(llvm::GlobalVariable *Global);
  // The named pointer of Global: null of its named address space.
  llvm::Constant *getNamedPointer(llvm::GlobalVariable *Global);
  void getBuiltinSemantic(uint32_t Code, uint32_t &Semantic, bool &IsInput);
  llvm::Instruction *getEntryInsertPoint();
  void keepBarycentricsLive(uint32_t InterpolationMode,
                            llvm::Instruction *InsertBefore);
  void emitDeferredKills();
  Symbol *findNamedConstantSymbol(uint32_t Index) const;
  IROperand *createSymbolVariable(uint32_t Tag, Symbol *Sym, bool IsInteger,
                                  uint32_t Flags, llvm::Constant *Init);
  // The variable of named constant Index (of Type), made once with Init.
  IROperand *createNamedConstantVariable(uint32_t Index,
                                         const SymbolType &Type,
                                         llvm::Type *Ty, llvm::Constant *Init);
  // The value the shader sees of a built-in input read as Raw.
  llvm::Value *emitBuiltinInputValue(llvm::Value *Raw, Symbol *Sym,
                                     bool SuppressSampleInputs);
  // The (i, j) pair of a barycentric kind (0 to 5, others 0).
  IRValueInfo *loadBarycentricCoordinates(unsigned Kind,
                                          llvm::Instruction *&InsertPoint,
                                          bool UseEntryPoint);
  // The input global of a barycentric kind.
  static const char *getBarycentricGlobalName(unsigned Kind);
  llvm::Value *emitPointSizeFoveationScale(llvm::Value *PointSize,
                                           llvm::Instruction *InsertBefore);
  // Codes 44, 46 to 50 and 52 to 58; any code declares the work-group size
  // once.
  void emitComputeBuiltin(uint32_t Code, llvm::GlobalVariable *Global,
                          llvm::Instruction *InsertBefore);
  // Distinct values Initial, Initial op Step, ... per invocation of a
  // subgroup, through the uniform register "ugpr".
  llvm::Value *emitSerializedSubgroupCounter(llvm::Value *Initial,
                                             llvm::Instruction::BinaryOps Op,
                                             llvm::Value *Step,
                                             llvm::Instruction *InsertBefore);
  // Built-in symbols made once per generator.
  Symbol *getSampleIDSymbol(SymbolManager *Manager);
  Symbol *getSubgroupInvocationSymbol(SymbolManager *Manager);
  // Qualifiers 54 (eq) to 58 (lt).
  Symbol *getSubgroupMaskSymbol(SymbolManager *Manager, uint32_t Qualifier);
  Symbol *getSampleMaskInSymbol(SymbolManager *Manager);
  Symbol *getFragCoordSymbol(SymbolManager *Manager);
  Symbol *getViewIDSymbol(SymbolManager *Manager);
  // The lowest set bit of gl_SampleMaskIn[0].
  IROperand *getSampleIndexFromMask(SymbolManager *Manager);
  unsigned getSubgroupSize() const;
  static llvm::Type *stripToScalar(llvm::Type *Ty);
  // A module-level float variable of Name (made once).
  llvm::Value *createNamedFloatVariable(llvm::StringRef Name);

  llvm::Instruction *prologuePoint = nullptr;
  llvm::Instruction *epiloguePoint = nullptr;
  llvm::Instruction *entryInsertPoint = nullptr;
  llvm::DenseMap<llvm::GlobalVariable *, unsigned> namedAddrSpaces;
  IROperand *preRotationMatrix = nullptr;
  const BlendRecord *blendRecord = nullptr;
  IROperand *fragCoordOperand = nullptr;
  IRValueInfoPtr barycentrics[6];
  llvm::Value *barycentricVariables[6][2] = {};
  llvm::Value *sampleIndexValue = nullptr;
  bool perSampleShadingForced = false;
  bool fragCoordKeepAlive = false;
  bool barycentricKeepAliveRequested = false;
  bool barycentricKeepAliveDone = false;
  bool advancedBlendDone = false;
  bool pointSizeScale = false;
  // SPIR-V: whether built-ins 98, 97 and 83 were used.
  bool clipDistanceUsed = false, cullDistanceUsed = false,
       pointSizeUsed = false;
  std::map<uint32_t, llvm::Constant *> specConstantDefaults;
  llvm::GlobalVariable *deferredSubgroupInvocation = nullptr;
  Symbol *subgroupInvocationSymbol = nullptr;
  Symbol *subgroupMaskSymbols[5] = {};
  Symbol *sampleMaskInSymbol = nullptr;
  Symbol *fragCoordSymbol = nullptr;
  Symbol *viewIDSymbol = nullptr;

  TypeManager *typeManager = nullptr;
  llvm::StructType *vkPointerType = nullptr;
  llvm::GlobalVariable *drawParameters = nullptr;
  llvm::GlobalVariable *framebufferTime = nullptr;
  std::unique_ptr<ComputeLayoutInfo> computeLayoutInfo;
  bool simulateVRS = false;
  uint32_t tessFactorReadSize = 0;
  llvm::SmallVector<llvm::BasicBlock *, 8> blockScopes;
  llvm::BasicBlock *insertBeforeBlock = nullptr;
  llvm::SmallVector<std::pair<llvm::BasicBlock *, llvm::BasicBlock *>, 4>
      loopTargets;
  llvm::SmallVector<llvm::BasicBlock *, 4> exitBlocks;
  llvm::Value *returnValueVariable = nullptr;
  bool earlyReturn = false;
  bool inMain = false;
  uint8_t discardByFlag = 0;
  bool hasKill = false;
  llvm::GlobalVariable *discardFlag = nullptr;
  llvm::GlobalVariable *rt0WriteTestFlag = nullptr;
  llvm::SmallPtrSet<llvm::BasicBlock *, 4> deferredKills;
  // ==== end of the service block ====
  // ---- Operators, comparisons, conversions, precision, maths ----
  // (LLVMIRGenOperators.cpp, LLVMIRGenCompare.cpp, LLVMIRGenCasts.cpp,
  // LLVMIRGenMath.cpp.) Precision modes are signed: 0 32-bit, -1 16-bit,
  // -2 8-bit in a 16-bit carrier.
  static int signedMode(uint32_t Flags);
  void prepareBinaryOperands(IROperand *A, IROperand *B,
                             IRValueInfoPtr &VA,
                             IRValueInfoPtr &VB, int &ResultMode,
                             llvm::BasicBlock *BlockA = nullptr,
                             llvm::BasicBlock *BlockB = nullptr);
  IROperand *emitBinaryArithmetic(IROperand *A, IROperand *B, unsigned Code,
                                  bool Truncate);
  IROperand *emitNegate(IROperand *A);
  IROperand *emitSelectValues(llvm::Value *Condition, IROperand *A,
                              IROperand *B);
  llvm::Value *convertToBool(llvm::Value *V, bool Negate);
  void convertValueList(llvm::Value **Values, unsigned Count, bool Sixteen,
                        bool Integer, llvm::BasicBlock *Block);
  void convertPrecision(const IRValueInfo &Source,
                        IRValueInfoPtr &Dest, bool Integer,
                        bool Sixteen, unsigned RoundingMode,
                        llvm::Instruction *InsertBefore = nullptr);
  // Table[column][row].
  IROperand *createMatrixOperand(llvm::Value *Table[4][4], unsigned Cols,
                                 unsigned Rows, int Mode);
  llvm::CallInst *createCall0(llvm::Function *Callee, llvm::StringRef Name,
                              int Mode,
                              llvm::Instruction *InsertBefore = nullptr);
  llvm::CallInst *createCall1(llvm::Function *Callee, llvm::Value *Arg,
                              llvm::StringRef Name, int Mode);
  llvm::CallInst *createCall2(llvm::Function *Callee, llvm::Value *Arg0,
                              llvm::Value *Arg1, llvm::StringRef Name,
                              int Mode);
  llvm::Value *createCompare(llvm::Instruction::OtherOps Kind,
                             llvm::CmpInst::Predicate Predicate,
                             llvm::Value *L, llvm::Value *R,
                             llvm::StringRef Name = "");
  llvm::LoadInst *createLoad(llvm::Type *Ty, llvm::Value *Ptr,
                             llvm::StringRef Name = "",
                             llvm::Instruction *InsertBefore = nullptr);
  // One combine group over 2 to 4 instruction components.
  void tagCombineGroup(IRValueInfo &Values);
  IROperand *emitCompareOperator(unsigned Code, IROperand *A,
                                 const TSlType *TypeA, IROperand *B,
                                 const TSlType *TypeB);
  IROperand *compareComponentLists(llvm::Value *const *A,
                                   llvm::Value *const *B, unsigned N,
                                   unsigned Code, int Mode, bool Integer);
  IROperand *compareArraysOfVectors(IROperand *A, IROperand *B, unsigned Code);
  IROperand *compareStructs(unsigned Code, llvm::Value *A,
                            const TSlType &TypeA, llvm::Value *B,
                            const TSlType &TypeB);
  static llvm::CmpInst::Predicate getComparePredicate(unsigned Code,
                                                      bool Integer,
                                                      bool Unsigned);
  IROperand *emitConversionConstructor(IROperand *Op, unsigned Code,
                                       bool LowPrecisionResult);
  IROperand *emitConversion(IROperand *Op, unsigned Code, int TargetMode);
  IROperand *emitFloatIntBitcast(IROperand *Op, unsigned Code);
  // ResultCount below 0: the operand's count.
  IROperand *emitBitcastBuiltin(IROperand *Op, unsigned Code, int ResultMode,
                                int ResultCount);
  void combineComponents(IRValueInfo &V, llvm::Instruction *InsertBefore,
                         bool Vector);
  // Cache index of the 16-bit variant of a one-argument code, or -1.
  static int getUnaryMathIntrinsicIndex(unsigned Code);
  IROperand *emitUnaryMathBuiltin(IROperand *Op, unsigned Code);
  IROperand *reduceTrigArgument(IROperand *Op, bool ForceHigh);
  IROperand *emitGeometricBuiltin(IROperand *A, IROperand *B, unsigned Code,
                                  bool Reciprocal);
  void prescaleHalfVector(IRValueInfoPtr &V);
  void prescaleHalfVec3(IRValueInfoPtr &V);
  IROperand *convertOperandPrecision(IROperand *Op, int Target,
                                     unsigned Rounding);
  IROperand *emitPrecisionConversion(IROperand *Op, unsigned Code,
                                     unsigned Rounding);
  void castValueComponents(const IRValueInfo &Source,
                           IRValueInfoPtr &Dest,
                           llvm::Type *DestTy, llvm::Instruction::CastOps Op,
                           unsigned RoundingMode, int SafeMode,
                           llvm::Instruction *InsertBefore = nullptr);
  IROperand *emitIsNan(IROperand *Op);
  IROperand *emitIsInf(IROperand *Op);
  IROperand *emitConvertToBool(IROperand *Op);
  IROperand *emitLogicalNot(IROperand *Op);
  IROperand *emitAnyAll(IROperand *Op, unsigned Code);
  IROperand *emitComparison(IROperand *A, IROperand *B, unsigned Code,
                            bool Ordered, bool ExplicitSignedness,
                            bool Unsigned);
  IROperand *compareArrays(unsigned Code, llvm::Value *A, const TSlType &TypeA,
                           bool Ordered, llvm::Value *B, const TSlType &TypeB,
                           bool Further);
  void recordRenderTarget0WriteTest(IROperand *Op);
  // Helpers of the above.
  IROperand *makeResult(IRValueInfoPtr Info, int Mode,
                        bool Signed, bool Unsigned, bool Boolean = false);
  void convertComponents(IRValueInfo &V, llvm::Type *Ty, bool SourceSigned,
                         bool DestSigned, llvm::BasicBlock *Block);
  llvm::Value *narrowToI16(llvm::Value *V);
  llvm::Function *getCachedUnary(unsigned Index16, llvm::Type *Ty);
  IROperand *matrixFromComponents(const IRValueInfo &Values, unsigned Cols,
                                  unsigned Rows, int Mode);
  llvm::Value *compareValues(llvm::CmpInst::Predicate P, llvm::Value *L,
                             llvm::Value *R);
  IROperand *boolResult(llvm::Value *V, int Mode);
  IROperand *valueOperand(llvm::Value *V, const TSlType &Type, bool Matrix);
  IROperand *compareMembers(unsigned Code, llvm::Value *X, const TSlType &TX,
                            llvm::Value *Y, const TSlType &TY);
  IROperand *emitBoolComponents(IROperand *Op, bool Negate);

  // ==== Textures, images, derivatives and gather ====
  // (LLVMIRGenTextures.cpp, LLVMIRGenImages.cpp, LLVMIRGenDerivatives.cpp,
  // LLVMIRGenTexelValues.cpp; the encodings are in TextureTables.h.)

  // Kind value 256, 128, 64 or 32 of a sampler type code, 0 (outputs left
  // alone) for codes outside the shape table.
  static uint32_t getSamplerShape(uint32_t TypeCode, bool &IsArray,
                                  uint32_t &CoordinateCount,
                                  bool &IsSignedInteger,
                                  uint32_t &SizeComponents);
  // <texture handle, sampler handle> of the handle type.
  llvm::Value *emitBindlessHandles(IROperand *Sampler,
                                   llvm::Value *&SamplerHandle,
                                   llvm::Value *&TextureHandle,
                                   llvm::Value **AddressOut,
                                   bool WideTextureSlot);
  // Two i16 descriptor arguments: slots 5 and 6 of Resource on patched
  // chips, zeros elsewhere. Address null: computed when needed.
  void appendSubsampledDescriptors(llvm::Value *Resource,
                                   llvm::SmallVectorImpl<llvm::Value *> &Args,
                                   llvm::Value *Address);
  IROperand *emitTextureSample(IROperand *Sampler, IROperand *Coordinates,
                               IROperand *LevelOrBias, IROperand *Offset,
                               IROperand *GradientX, IROperand *GradientY,
                               bool CubeArrayShadow, uint32_t Flags,
                               bool DisableArrayRounding,
                               IROperand *DepthReference);
  // Level of detail of a cube lookup from its gradients; Width an integer.
  llvm::Value *emitCubeGradientLod(llvm::ArrayRef<llvm::Value *> Coordinates,
                                   llvm::ArrayRef<llvm::Value *> GradientX,
                                   llvm::ArrayRef<llvm::Value *> GradientY,
                                   llvm::Value *Width);
  // Code 93 min, 94 max: an ordered a < b and a select.
  llvm::Value *emitCompareSelectMinMax(unsigned Code, llvm::Value *A,
                                       llvm::Value *B);
  IROperand *emitTextureSizeQuery(IROperand *Sampler, IROperand *Level,
                                  uint32_t Flags);
  IROperand *emitTextureQueryLod(IROperand *Sampler, IROperand *Coordinates,
                                 uint32_t Flags);
  // Element 2 (or 3 with Element3) of the resource information.
  IROperand *emitImageInfoQuery(IROperand *Image, uint32_t Flags,
                                bool Element3 = false);
  IROperand *emitClamp(IROperand *X, IROperand *Low, IROperand *High,
                       bool NaNAware);
  IROperand *emitComponentwiseSelect(IROperand *Condition, IROperand *A,
                                     IROperand *B);
  // The address of Buffer's entry in "$SSBOUnsizedArraySize (int32)".
  llvm::Value *emitUnsizedArrayLength(IROperand *Buffer);
  IROperand *createUnsizedArraySizeVariable(Symbol *Sym);
  // Codes 134 to 137 unpack, 130 and 131 pack 8-bit fields.
  IROperand *unpackIntegerTexel(IROperand *Texel, unsigned Code);
  IROperand *packIntegerTexel(IROperand *Texel, unsigned Code);
  IROperand *emitQuantizeToF16(IROperand *Op);

  // Image access. An image operand carries its Symbol.
  struct ImageAccess {
    IROperand *image = nullptr;
    IROperand *coordinates = nullptr;
    Symbol *symbol = nullptr;
  };
  IROperand *emitImageLoadStore(unsigned OperatorCode, IROperand *Image,
                                IROperand *Coordinates, IROperand *Data,
                                bool IsLoad, Symbol *Sym);
  // The same with the sample of a multisampled image (null: none), passed
  // as the access's third operand.
  IROperand *emitImageLoadStore(unsigned OperatorCode, IROperand *Image,
                                IROperand *Coordinates, IROperand *Sample,
                                IROperand *Data, bool IsLoad, Symbol *Sym);
  IROperand *convertPackedImageTexel(IROperand *Texel, unsigned Format,
                                     bool IsLoad);
  IROperand *emitImageAtomic(unsigned OperatorCode, const ImageAccess &Access,
                             IROperand *Data, IROperand *Compare);
  IROperand *emitImageSizeQuery(IROperand *Image);
  void getImageDimension(IROperand *Image, uint32_t &Dimension,
                         uint32_t &SizeComponents);
  std::string formatName(const char *Format, ...);
  IROperand *emitGfxImageAccess(IROperand *Target, IROperand *TargetCoords,
                                IROperand *Reference, IROperand *ReferenceCoords,
                                IROperand *BlockSize, unsigned OperatorCode,
                                bool Half);
  IROperand *emitCalcBlockInfo(IROperand *A, IROperand *B);
  llvm::Value *packBlockCoords(IROperand *A, IROperand *B);
  // Marks a storage-image unit in the meta-information.
  void markUavUnitUsed(uint32_t Unit);

  // Derivatives and gather.
  IROperand *emitDerivative(IROperand *Op, IROperand *Correction,
                            unsigned OperatorCode, bool Fine);
  IROperand *emitFwidth(IROperand *Op, IROperand *Correction, bool Fine);
  IROperand *emitTextureGather(IROperand *Sampler, IROperand *Coordinates,
                               IROperand *Third, IROperand *Offsets,
                               uint32_t Flags, bool DisableArrayRounding);
  // Result gets the four components (component 3 of each call with four
  // offsets) and, with one offset, the call as its cached vector.
  void emitGather4(llvm::Type *ResultTy, llvm::Value *Component,
                   llvm::Value *Handles, llvm::Value *Coordinates,
                   llvm::ArrayRef<llvm::Value *> Offsets,
                   llvm::Value *Shape, llvm::ArrayRef<llvm::Value *> Extra,
                   IRValueInfo &Result);
  void queryTextureInfo(llvm::Value *Handle, llvm::Value *Shape,
                        llvm::Value **First, llvm::Value **Second);
  // Whether integer gathers are corrected (and the extra descriptors used).
  bool gatherCorrectionActive() const;

  // The shape-table row of a sampler operand's type code (kind 0 outside
  // the table).
  struct SamplerShape {
    uint32_t kind = 0;
    uint32_t coordinates = 0;
    uint32_t sizeComponents = 0;
    bool array = false;
    bool signedInteger = false;
  };
  static SamplerShape getOperandSamplerShape(const IROperand *Sampler);
  // Adds 0.5 to the layer of float array coordinates on families other
  // than 0, on family 2 and above unless Disable.
  void roundArrayLayer(llvm::SmallVectorImpl<llvm::Value *> &Coordinates,
                       const SamplerShape &Shape, bool Disable);
  // One vector (a scalar for one value) of Values.
  llvm::Value *buildValueVector(llvm::ArrayRef<llvm::Value *> Values);

  // Helpers of the above.
  void readComponents(IROperand *Op,
                      llvm::SmallVectorImpl<llvm::Value *> &Out);
  // Integer or float V at the width of Ty's scalar (sext/trunc, fpext/
  // fptrunc); constants fold.
  llvm::Value *convertWidth(llvm::Value *V, llvm::Type *ScalarTy);
  llvm::Value *emitResourceHandle(llvm::Value *Resource, llvm::Value *Address,
                                  unsigned Slot);
  static llvm::Value *getResourceVariable(const IROperand *Op);
  // The address a handle query of a resource takes: the resource's own,
  // or the element's index for an element of an array of handles.
  llvm::Value *emitResourceAddress(const IRValueInfo *Info);
  // The storage a call passes beside an opaque argument's handle: for an
  // element of an array of handles a pointer whose bytes count elements,
  // so that the callee's queries read the index from it as it is.
  llvm::Value *emitResourceElementArgument(const IRValueInfo *Info);
  // Stem.i16 or Stem.i32 by the handle type, declared by name.
  llvm::Function *getNamedQueryFunction(llvm::StringRef Stem,
                                        llvm::Type *Result,
                                        llvm::ArrayRef<llvm::Type *> Params);
  // Slot Slot16 of the intrinsic cache for half, Slot16 + 1 otherwise.
  llvm::Function *getCachedIntrinsic(unsigned Slot16, bool Half,
                                     llvm::Type *R,
                                     llvm::ArrayRef<llvm::Type *> Args);

  // The chip's generation flags (its capability word).
  uint32_t generationFlags = 0;
  // ---- Min, max, abs, bit fields, packing, exponentials, inverse trig ----
  // (LLVMIRGenBuiltins.cpp.) Each works component by component and returns
  // a new operand; the 16-bit intrinsic variant serves a 16-bit operand.
  // Codes 93 min, 94 max; NaN-aware: a NaN side yields the other side.
  IROperand *emitMinMax(IROperand *A, IROperand *B, unsigned Code,
                        bool NanAware);
  IROperand *emitAbs(IROperand *Op);
  IROperand *emitBitfieldExtract(IROperand *Value, IROperand *Offset,
                                 IROperand *Bits, bool UnsignedExtraction);
  IROperand *emitBitfieldInsert(IROperand *Base, IROperand *Insert,
                                IROperand *Offset, IROperand *Bits,
                                bool Keep16Bit);
  IROperand *emitBitfieldReverse(IROperand *Op, bool Keep32Bit);
  IROperand *emitBitCount(IROperand *Op);
  // Codes 120, 122, 124, 126, 128 pack into one unsigned i32; 121, 123,
  // 125, 127, 129 unpack one.
  IROperand *emitPackBuiltin(IROperand *Op, unsigned Code);
  IROperand *emitUnpackBuiltin(IROperand *Op, unsigned Code);
  IROperand *emitExp(IROperand *Op);
  IROperand *emitLog(IROperand *Op);
  // Code 60 radians, 61 degrees.
  IROperand *emitRadiansDegrees(IROperand *Op, unsigned Code);
  IROperand *emitTan(IROperand *Op);
  // Code 68 sinh, 69 cosh, 70 tanh.
  IROperand *emitHyperbolic(IROperand *Op, unsigned Code);
  // Code 71 asinh, 72 acosh, 73 atanh.
  IROperand *emitInverseHyperbolic(IROperand *Op, unsigned Code);
  IROperand *emitPow(IROperand *Base, IROperand *Exponent);
  // Truncate: x - y * trunc(x / y) instead of floor.
  IROperand *emitFMod(IROperand *X, IROperand *Y, bool Truncate);
  IROperand *emitFma(IROperand *A, IROperand *B, IROperand *C);
  IROperand *emitCross(IROperand *A, IROperand *B);
  // Code 65 asin, 66 acos.
  IROperand *emitAsinAcos(IROperand *Op, unsigned Code);
  // atan(Y) without X, atan2(Y, X) with it.
  IROperand *emitAtan(IROperand *Y, IROperand *X);
  llvm::CallInst *createCall3(llvm::Function *Callee, llvm::Value *Arg0,
                              llvm::Value *Arg1, llvm::Value *Arg2,
                              llvm::StringRef Name, int Mode);
  // -1.0 when the sign bit of V is set (also for -0.0), else 1.0, of V's
  // type (half with Sixteen).
  llvm::Value *createSignOne(llvm::Value *V, bool Sixteen);

  // ---- Operations of the SPIR-V front end (LLVMIRGenSpirv.cpp) ----
  // The function type of a type-manager function record; null when a part
  // has no IR type. Aggregate and buffer-pointer results become a leading
  // pointer argument and a void result; an opaque sampled parameter takes
  // a second argument before it.
  llvm::FunctionType *getFunctionTypeForRecord(const TypeRecord &Record,
                                               bool Relaxed);
  // Appends a detached Block at the end of the current function.
  void appendBlockToFunction(llvm::BasicBlock *Block);
  // Whether the last block of the current function lacks a terminator.
  bool blockNeedsTerminator() const;
  // A return of V (null: of nothing) at the end of the insertion block.
  void emitReturn(llvm::Value *V);
  // The [Cols x <Rows x T>] value of Values' column-major components.
  llvm::Value *buildMatrixValue(const IRValueInfo &Values, unsigned Rows,
                                unsigned Cols);
  // Writes the five words of a "$VkPointer" value through Address.
  void storeVkPointer(llvm::Value *Pointer, llvm::Value *Address);
  // The fragment stage's mode flags: early fragment tests.
  void setFragmentModeFlags(bool EarlyFragmentTests);
  // Writes the geometry meta-information from the gs* fields.
  void applyGeometryModes();
  // ---- SPIR-V variables (LLVMIRGenSpirvVariables.cpp) ----
  // A gl_FrontFacing read of FrontFacing's 16-bit variable: an i32 stack
  // copy of (value != 0) made at the insertion point, and its operand.
  IROperand *convertFrontFacing(IROperand *FrontFacing);
  // A uniform block symbol of a SPIR-V block type: buffer index 19 for a
  // push-constant block, else the next uniform block index.
  Symbol *createUniformBlockSymbol(llvm::StringRef Name,
                                   const TypeRecord &Record,
                                   const SymbolType &Type, bool PushConstant);
  // gl_Layer and gl_ViewportIndex are written: declared as SPIR-V outputs,
  // or referenced again after the GLSL declaration (whose first reference is
  // the zeroing at the start of main).
  bool layerWritten = false, viewportWritten = false;
  llvm::GlobalVariable *layerOutput = nullptr;
  // Geometry modes of a SPIR-V module, written by its execution modes.
  uint32_t gsInvocations = 0, gsInputVertexCount = 0, gsInputPrimitive = 0,
           gsOutputPrimitive = 0, gsMaxVertices = 0;
  // A geometry module writes buffer memory.
  bool geometryMemoryWrite = false;

  // ---- Values, pointers and stores of SPIR-V memory instructions ----
  // A select of two buffer pointers: "$VkPointer" values field by field,
  // other pointers whole; the result holds the selected pointer.
  IROperand *selectVkPointer(llvm::Value *Condition, IROperand *A,
                             IROperand *B);
  // True for a Workgroup pointer type id when workgroup pointers are held
  // as Vulkan-style pointers (workgroupVkPointers).
  bool isPointerTypeId(uint32_t Id) const;
  bool isWorkgroupVkPointerRecord(const TypeRecord &Record) const;
  bool isVkPointerType(llvm::Type *Ty) const;
  // With outputGuard set: branches on outputGuardValue < outputGuardBound
  // to a new store block (made the insertion block) or the merge block and
  // returns true; false without the setting.
  bool beginGuardedOutputStore(llvm::BasicBlock *&StoreBlock,
                               llvm::BasicBlock *&MergeBlock);
  void endGuardedOutputStore(llvm::BasicBlock *MergeBlock);
  // Distributes the components of Vector into Out through Swizzle: lane
  // K of Out is component Swizzle[K].
  void storeSwizzledVector(IROperand *Op, llvm::Value *Vector,
                           IRValueInfo &Out, const uint32_t Swizzle[4]);
  // Workgroup pointers travel as Vulkan-style pointers; no target here
  // asks for it.
  bool workgroupVkPointers = false;
  bool outputGuard = false;
  llvm::Value *outputGuardValue = nullptr;
  uint32_t outputGuardBound = 0;
  // The shader reads gl_FragCoord.w.
  bool fragCoordWRead = false;
  // A store wrote gl_PointSize.
  bool pointSizeWritten = false;

  // ==== Fragment stage: interpolation, pixel coordinates, framebuffer
  // reads, external YUV, advanced blending, pre-rotation, simulated VRS ====
  // (LLVMIRGenInterpolation.cpp, LLVMIRGenPixelCoordinates.cpp,
  // LLVMIRGenExternalYuv.cpp, LLVMIRGenBlend.cpp,
  // LLVMIRGenFragmentHooks.cpp.)

  // Re-evaluations of a fragment input (a variable or an element of one).
  IROperand *emitInterpolateAtCentroid(IROperand *Input);
  // Code 496 interpolateAtSample (Second the sample number) or 497
  // interpolateAtOffset (Second the offset in pixels).
  IROperand *emitInterpolateAtSampleOffset(IROperand *Input, IROperand *Second,
                                           uint32_t Code);
  // Every component of Input interpolated at (I, J); Slot, when given,
  // receives a copy of the result's values.
  IROperand *emitInterpolateAtCoords(IROperand *Input, llvm::Value *I,
                                     llvm::Value *J,
                                     IRValueInfoPtr *Slot =
                                         nullptr);
  // The nine-float barycentric derivative structure, built once per
  // perspective flag before InsertBefore (null: the insertion block's end).
  llvm::Value *setupBaryDerivatives(llvm::Value *I, llvm::Value *J,
                                    unsigned Kind, bool Perspective,
                                    llvm::Instruction *InsertBefore);
  // The start of the entry function's first block, where barycentric
  // set-up goes (a placeholder i32 slot in an empty block).
  llvm::Instruction *getPrologueSetupPosition();

  // Integer pixel coordinates of a fragment-coordinate operand (FixedPoint:
  // sixteenths of a pixel in the bits of each float); Helper and Scale are
  // $BinCoordHelperIvec4 and $BinScaleIvec2, used on bin-relative chips.
  IROperand *emitPixelCoordinates(IROperand *Coordinate, IROperand *Helper,
                                  IROperand *Scale, IROperand *Offset,
                                  bool FixedPoint);
  bool isBinRelativeChip() const;
  // The sample number of a fetch, a constant 0 when there is none.
  IROperand *sampleNumberOrZero(IROperand *SampleNumber);
  IROperand *emitFramebufferFetch(IROperand *Texture, IROperand *FragCoord,
                                  IROperand *Helper, IROperand *Scale,
                                  IROperand *SampleNumber,
                                  const TSlType &Type);
  // gl_FragCoord set-up: rotation, foveation and the family-0 w factor.
  void emitFragCoord(IROperand *FragCoord, bool Rotate, bool Foveate);
  void emitPointCoordRotation(IROperand *PointCoord);
  // A subpass input read at the fragment's pixel; Sampler carries its
  // Symbol, Texture is null for a bindless read.
  IROperand *emitSubpassLoad(IROperand *Sampler, IROperand *FragCoord,
                             IROperand *Helper, IROperand *Scale,
                             IROperand *SampleNumber, uint32_t Flags,
                             unsigned Components);
  IROperand *emitBindlessSubpassLoad(IROperand *Sampler, IROperand *Coordinates,
                                     uint32_t Flags, unsigned Components);

  // External textures: the run-time YUV test and its conversion.
  IROperand *emitYuvSamplerTest(IROperand *Sampler, IROperand *Sample,
                                uint32_t Flags);
  // (M x Sample).xyz with alpha 1.0; M a mat4 operand (in memory or held
  // by value; the first element of an array of them).
  IROperand *applyYuvConversion(IROperand *Sample, IROperand *Matrix);
  // The float variable of a named-constant symbol, initialised to 1.0.
  IROperand *createNamedConstantVariable(Symbol *Sym);
  IROperand *createZeroVectorVariable(Symbol *Sym, unsigned N, bool Integer,
                                      bool Unsigned);
  IROperand *createYuvCoefficientVariable(Symbol *Sym);
  // Rewrites the hardware fragment position in place; every further
  // argument may be null.
  IROperand *transformFragCoord(IROperand *Position, IROperand *Matrix,
                                IROperand *Offset, IROperand *ScaleArray,
                                IROperand *OffsetArray, IROperand *WFactor);
  IROperand *scaleOffsetY(IROperand *Offset, IROperand *Factor);
  IROperand *normalizeSignedBool(IROperand *Op);

  // Advanced blending; the parameter symbols of the two module functions
  // come with the blend record (absent ones get plain stack slots).
  // Modulate 1: "blendModulate", 0: "sourceOver".
  void createBlendModuleFunction(bool Modulate, const char *Name,
                                 size_t Length, const BlendRecord &Blend);
  // Equation 0 (multiply) to 14 (hsl_luminosity) of S (a vector) and D.
  llvm::Value *emitAdvancedBlendEquation(llvm::Value *S, IROperand *D,
                                         unsigned Equation);
  IROperand *emitColorDodge(IROperand *S, IROperand *D, IROperand *Mask);
  IROperand *emitColorBurn(IROperand *S, IROperand *D, IROperand *Mask);
  IROperand *emitHardLight(IROperand *S, IROperand *D);
  IROperand *emitSoftLight(IROperand *S, IROperand *D);
  IROperand *emitLum(IROperand *K);
  IROperand *emitSat(IROperand *K);
  IROperand *emitClipColor(IROperand *K, IROperand *L);
  IROperand *emitSetLum(IROperand *K, IROperand *Y);
  IROperand *emitSetLumSat(IROperand *K1, IROperand *K2, IROperand *K3);
  IROperand *emitBlendModulate(IROperand *A, IROperand *B, IROperand *C);
  IROperand *emitSourceOver(IROperand *S, IROperand *D);

  // Output hooks of the stage epilogue.
  llvm::Value *emitPositionPreRotation(llvm::Value *Position,
                                       IROperand *Matrix,
                                       llvm::Instruction *InsertBefore);
  void emitAdvancedBlendEpilogue(llvm::Value *OutputVariable,
                                 const BlendRecord &Blend,
                                 llvm::Instruction *InsertBefore);
  void emitVRSFragmentPrologue(llvm::ArrayRef<Symbol *> Symbols,
                               bool SuppressSampleInputs);
  llvm::CallInst *emitOutputReorder(llvm::Value *Value,
                                    llvm::Instruction *InsertBefore);
  // A function of the support text by its GLSL name: the module names a
  // defined function after its parameter types ("name.vf2").
  llvm::Function *getSupportFunction(llvm::StringRef Name) const;

  // Fragment-stage state.
  llvm::Function *entryFunction = nullptr;
  llvm::Value *baryDerivativeCalls[2] = {};
  llvm::Value *baryDerivativeVariables[2][9] = {};
  llvm::AllocaInst *centerWSlot = nullptr;
  unsigned fragCoordKind = 0;
  // VRS: the values the prologue saves for the output reorder.
  llvm::Value *vrsFragmentShape = nullptr;
  llvm::Value *vrsPixelCenter = nullptr;
  llvm::Value *vrsOldRhw = nullptr;
  // The mask of used address kinds: bit k set when a symbol's address word
  // carries kind k (the interpolation mode of an input). The simulated-VRS
  // prologue rewrites the barycentric pair of each kind used.
  uint32_t barycentricUsage = 0;
  // A fragment "varying" input is sample-qualified.
  bool sampleQualifiedInput = false;
  // The link-time rebuild's map from front-end symbol id to the variable
  // made for it (null once the variable is deleted); no map elsewhere.
  std::map<uint32_t, llvm::WeakVH> *symbolIdMap = nullptr;
  // "$YUVControlInt32" and "$YUVConversionMat4Array", set by the code
  // generator of a shader that samples an external texture.
  Symbol *yuvControlSymbol = nullptr;
  Symbol *yuvMatrixSymbol = nullptr;
  // The element of the matrices for the sampler's binding (null: element 0
  // of the symbol's variable).
  IROperand *yuvMatrixOperand = nullptr;
  // An external sampler whose texture goes straight to a fragment output:
  // its binding, and shader-feature bit 0x2000.
  void setExternalSamplerBinding(int32_t Binding) {
    externalSamplerBinding = Binding;
    shaderFeatures |= 0x2000;
  }
  int32_t externalSamplerBinding = -1;
  // Value bindings: the address bound to each value-binding id.
  std::map<int32_t, llvm::Value *> valueBindings;
  uint32_t shaderFeatures = 0;
  // Module features the generated code uses; bit 11: block information
  // (calcBlockInfo).
  uint32_t moduleFeatures = 0;

  // ---- State ----
  unsigned stage;
  // The request the generator serves and the device it runs on.
  vglc::ShaderRequest *compiler;
  vglc::DeviceInfo *context = nullptr;
  llvm::LLVMContext *llvmContext = nullptr;
  llvm::Module *module = nullptr;
  LLVMModuleUpdater moduleUpdater;
  // A new call with the generator's attributes (nounwind).
  llvm::CallInst *newCall(llvm::Function *Callee,
                          llvm::ArrayRef<llvm::Value *> Args,
                          llvm::StringRef Name);
  llvm::AttributeList noUnwindCallAttributes;
  llvm::LLVMContext *noUnwindCallContext = nullptr;
  // The alignments of the types met last, a slot per type address.
  struct TypeAligns {
    llvm::Type *Ty = nullptr;
    llvm::Align ABI, Pref;
  };
  TypeAligns typeAligns[32];
  const TypeAligns &alignsOf(llvm::Type *Ty);
  // Scalar float and half constants made so far, by the float's bits (in
  // 64 bits: every 32-bit pattern is a key).
  llvm::DenseMap<uint64_t, llvm::Constant *> floatConstants, halfConstants;
  // getI32Constant's values below 64, getFPConstant's by type and the
  // double's bits, getNullConstant's by type.
  llvm::ConstantInt *smallI32Constants[64] = {};
  llvm::DenseMap<std::pair<llvm::Type *, uint64_t>, llvm::Constant *>
      fpConstants;
  llvm::DenseMap<llvm::Type *, llvm::Constant *> nullConstants;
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
  // i32 0 to 4 as metadata, the numbers of the combine-group tags; made on
  // the first tag.
  llvm::Metadata *combineNumbers[5] = {};
  uint32_t shaderFlags = 0;
  SymbolManager *symbolManager = nullptr;
  llvm::StringMap<Symbol *> namedSymbols;
  bool removeEdgeCaseCheck = false;
  // log, log2, sqrt and inversesqrt take their argument as given instead of
  // its absolute value.
  bool keepMathArguments = false;
  bool forceMediumpPrecision = false;
  uint32_t slotCounterA = 1;
  uint32_t slotCounterB = 5;
  bool emitFlagEnabled = false;
  uint32_t streamMask = 1;
  // The incoming argument the parameter being declared takes, and the one
  // after it (the resource of an opaque parameter).
  llvm::Value *currentArgument = nullptr;
  llvm::Value *nextArgument = nullptr;

private:
  void appendInstruction(llvm::Instruction *I, llvm::Instruction *InsertBefore,
                         int Mode);
  void applyOperatorFastMath(llvm::Instruction *I) const;
  // Tags I in Mode and records precise and invariant tags.
  void tagInMode(llvm::Instruction *I, int Mode);
  // A new operand of the generator, made from Args.
  template <class... ArgTypes> IROperand *keep(ArgTypes &&...Args) {
    ++operandCount;
    return new (operandStore.Allocate())
        IROperand(std::forward<ArgTypes>(Args)...);
  }
  // getMemberOffset over the members' layouts when Members holds them.
  uint32_t memberOffset(const TSlType &Type, unsigned N,
                        const SymbolType *Members);

  // Every operand handed out, destroyed in the order made.
  llvm::SpecificBumpPtrAllocator<IROperand> operandStore;
  size_t operandCount = 0;
  std::vector<IROperand *> cachedOperands;
  // Every record made, kept until the generator goes (plain data: the
  // arena frees them without destruction).
  llvm::BumpPtrAllocator recordStore;
  std::vector<ValueRecord *> valueRecords;
  // The records made or given cached values since the last reset, so that
  // a reset costs what was cached, not every record ever made.
  std::vector<ValueRecord *> cachingRecords;
  void noteCaching(ValueRecord *R) {
    if (!R->listed) {
      R->listed = true;
      cachingRecords.push_back(R);
    }
  }
};

#endif // GL_CORE_IRGEN_LLVMIRGEN_H
