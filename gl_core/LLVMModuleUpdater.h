//===- LLVMModuleUpdater.h - Bookkeeping of one module's contract -*- C++ -*-//
//
// Every producer and consumer of the IR contract (VGPUIRContract.h) goes
// through an updater bound to one module: named address spaces and their
// globals, the symbol lists, the constant-buffer records, the named
// constants, and the builders every caller shares (intrinsic calls and
// safe-math tagging). The compilers, the linker (per stage), the IR
// generator and the named-pointer lowering each embed one; the owner binds
// it with init before any other use.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LLVMMODULEUPDATER_H
#define GL_CORE_LLVMMODULEUPDATER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/IntrinsicCache.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Attributes.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/UnsafeAlgebra.h"
#include "vglc/vglc.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class BasicBlock;
class CallInst;
class Constant;
class ConstantInt;
class DataLayout;
class Function;
class GlobalVariable;
class Instruction;
class LLVMContext;
class LoadInst;
class StoreInst;
class MDNode;
class Module;
class NamedMDNode;
class StructType;
class Type;
class Value;
} // namespace llvm

class TInfoSink;

namespace vglc {
class DeviceInfo;
class LinkerTestAccess;
} // namespace vglc

// Where the link information put one named constant: its offset in the
// named-constant block and the block's size after it.
struct NamedConstantPlacement {
  uint32_t offset = 0;
  uint32_t blockSize = 0;
};

// The linker's side of a named constant: its member record in the stage's
// link information ("$NamedConstantUBO" and its members).
class NamedConstantLinker {
public:
  virtual ~NamedConstantLinker();
  virtual NamedConstantPlacement
  placeNamedConstant(uint32_t Index, const char *Name, uint32_t TypeCode,
                     llvm::ArrayRef<uint32_t> Dims) = 0;
};

// The block layout of named constants: the next offset aligned for the
// basic type, times every dimension. Advances BlockSize.
NamedConstantPlacement layoutNamedConstant(uint32_t &BlockSize,
                                           uint32_t TypeCode,
                                           llvm::ArrayRef<uint32_t> Dims);

// Creates a global in address space AS, or returns the module's global
// variable of the name. A function or alias of the name is fatal.
llvm::GlobalVariable *getOrInsertGlobalInSpace(llvm::Module &M,
                                               llvm::StringRef Name,
                                               llvm::Type *Ty, unsigned AS);


// The client's location bindings of a link: one list per stage.
struct ClientBindings {
  uint32_t Count = 0;
  const VGLC_LINK_RESERVED_LOCATION_LIST *Lists = nullptr;
};

// One captured output of transform feedback: its record, the buffer
// (0xFFFFFFFF: not captured), the byte offset in the buffer and the array
// element (0xFFFFFFFF: the whole variable).
struct CapturedVarying {
  const VGLC_GLSL_SYMBOL *Record = nullptr;
  uint32_t Buffer = 0xFFFFFFFFu;
  uint32_t Offset = 0;
  uint32_t Element = 0xFFFFFFFFu;
};

// The register map of a compiled stage: input and output entries of nine
// words (word 3 the register, word 6 the location), the registers of the
// system-value inputs 139, 141 and 206 and of the outputs 152 (position)
// and 130, and the constant-buffer scalar table {e0, e1, e2, e3} with its
// two trailing words.
struct StageRegisterMap {
  using Entry = std::array<uint32_t, 9>;
  std::vector<Entry> Inputs, Outputs;
  uint32_t SystemInputs[3] = {}; // 139, 141, 206
  uint32_t PositionOutput = 0;   // 152
  uint32_t Output130 = 0;
  std::vector<std::array<uint32_t, 4>> ConstantScalars;
  uint32_t ConstantTrailing[2] = {};
};

// The register map of the compiled object's symbol tables; false when the
// object has no input or output symbol table to read it from.
bool readStageRegisterMap(const uint8_t *Object, uint32_t Size,
                          StageRegisterMap &Map);

class LLVMModuleUpdater {
public:
  LLVMModuleUpdater();
  ~LLVMModuleUpdater();
  LLVMModuleUpdater(const LLVMModuleUpdater &) = delete;
  LLVMModuleUpdater &operator=(const LLVMModuleUpdater &) = delete;

  // Binds the updater. Rebinding forgets everything keyed by the previous
  // module's values.
  void init(llvm::Module *M, llvm::LLVMContext *Ctx,
            const vglc::DeviceInfo *Device, int32_t Stage, bool ApiFlag);

  bool isTCSOutputStatic() const { return tcsOutputsStatic; }
  void setFastMath(bool On) { fastMath = On; }
  void setLinkOption(bool On) { linkOption = On; }
  bool getLinkOption() const { return linkOption; }
  // The block-layout rule of the program (ESSL above 3.1, or SPIR-V on the
  // families that ask for it), set by the linker.
  void setLayoutRuleFlag(bool On) { layoutRule = On; }
  bool getLayoutRuleFlag() const { return layoutRule; }

  // ---- Link-time services ----
  // Appends the line of every link error the front end recorded in M to
  // Sink; true when M records link errors (also none in an empty node).
  static bool reportLinkErrors(const llvm::Module &M, TInfoSink *Sink);
  // Replaces the location queries of constructed samplers by queries on the
  // texture and sampler they were built from.
  void lowerConstructedSamplers();
  // Adds to ReadOnly the storage buffers (by name) this stage only reads,
  // and to Written those it writes (taking them out of ReadOnly).
  void collectReadOnlyBuffers(llvm::SmallSet<std::string, 8> &ReadOnly,
                              llvm::SmallSet<std::string, 8> &Written);
  // The same by (descriptor set << 32 | binding) from Bindings; a dynamic
  // buffer index makes every buffer of Bindings written. A buffer without
  // its pair is reported on Sink and keyed 0.
  void collectReadOnlyBufferBindings(
      llvm::SmallSet<uint64_t, 8> &ReadOnly,
      llvm::SmallSet<uint64_t, 8> &Written,
      const std::map<const llvm::GlobalVariable *, uint64_t> &Bindings,
      TInfoSink *Sink);

  // ---- After the named-pointer lowering (link time) ----
  // Gives every buffer access whose descriptor set is a run-time value one
  // access per set 0-4 (two and a select for a load between two constant
  // sets); true, after appending the warning to Sink, when there was one.
  bool splitVariableDescriptorSets(TInfoSink *Sink);
  static const char *getVariableSetsWarning();
  // Places the uniforms and block members of D by "vtarn_cb_locations" and
  // gives the default block its size from "vtarn_default_ubo_size" (which
  // the lowering must have written).
  void computeDefaultUboSize(VGLC_GLSL_SYMBOLDATA &D);
  // The scratch named constant of D takes "vgpu.global.scratch.mem.used".
  void recordScratchSize(VGLC_GLSL_SYMBOLDATA &D);
  // Writes "vgpu.gv.mapping" (each input and output global with the register
  // Map gives it) and "vgpu.cb.scs" (Map's constant-buffer scalars); nothing
  // with Skip. A user input or output without its register entry is a fatal
  // assertion.
  void writeGVMapping(uint32_t Skip, const StageRegisterMap &Map);

  // ---- Location queries and resource slots (link time) ----
  // Answers every location query on the globals of Records (direction 0, 1,
  // 4, 8, 13 or 14) and erases the queries; for samplers (4) also patches
  // the descriptors of the texture calls and records the slots integer
  // samplers use in words 13-16 of the meta information.
  void resolveInterfaceSymbols(uint32_t Count, VGLC_GLSL_SYMBOL *Records,
                               uint32_t Direction);
  // The Y'CbCr triples {model, range, depth} of a sampler record; the first
  // list stored under a key stays.
  void addSymbolTriples(const void *Key, const uint32_t *Triples,
                        uint32_t Count);
  // Allocates a run of ElementCount slots in the resource mask (words 9-12)
  // and returns its first slot.
  uint32_t allocateResourceSlots(uint32_t ElementCount);
  // The byte offset an address expression stands for, as a value of Ty.
  llvm::Value *addressToOffset(llvm::Value *Address, llvm::Type *Ty,
                               llvm::Instruction *InsertBefore);
  // The storage-buffer descriptor base table and its register reads.
  llvm::GlobalVariable *getUAVDescBases();
  void emitUAVDescBaseReads(vgpu::UAVDescriptorEntry &Entry,
                            llvm::Instruction *InsertBefore);
  // Gives the image intrinsic calls of each record's global the record's
  // unit (its descriptor-set field); returns Count.
  uint32_t applyImageUnits(uint32_t Count, const VGLC_GLSL_SYMBOL *Records);
  // Replaces the arrays of bindless storage images by one global per used
  // element.
  void splitBindlessImageArrays(uint32_t Count, VGLC_GLSL_SYMBOL *Records);
  // The steps the bind-group symbol collection runs, by their link names:
  // the sampler group of a bind group is its Y'CbCr triples under the
  // record; a SPIR-V stage's image calls take their records' units (nothing
  // for a GLSL stage); bindless storage-image arrays become element globals
  // with their "vgpu.symbols.const" entries.
  void recordSamplerGroup(const void *Key, const uint32_t *Slots,
                          uint32_t Count);
  void lowerBindlessImageIndices(uint32_t Count,
                                 const VGLC_GLSL_SYMBOL *Records);
  void lowerBindlessUAVs(uint32_t Count, VGLC_GLSL_SYMBOL *Records);
  // ORs the slot masks of Count storage-buffer records (Kind: the records'
  // symbol kind, BufferBlock) into M's "__vorx_DXMetaInfo": the read-write
  // slots, or the texture slots of buffers read as textures.
  static void updateBufferBlockMetaInfo(llvm::Module &M, uint32_t Count,
                                        const VGLC_GLSL_SYMBOL *Records,
                                        uint32_t Kind);
  void setImageHandleOperand(llvm::CallInst *Call, llvm::Value *Handle);
  // ---- The view index of multiview programs (link time) ----
  // Loads of the per-view foveation arrays take the element of the view.
  void lowerFoveationConstants();
  // The position write of "main" keeps its value only for the views of
  // ViewMask; other views write zero.
  void maskPositionByView(uint32_t ViewMask);
  // A read of the view index, without users, before main's return.
  void readViewIndexAtExit();
  llvm::GlobalVariable *getConstRamViewIndex();
  // Replaces the descriptor-information calls by word 7 of their table
  // entry (entries of twelve words).
  void resolveSymbolDescriptorInfo(const uint32_t *Table, uint32_t Count);

  // ---- Meta information and link sizes ----
  void setDXMetaInfoField(uint32_t Value);
  void setOutputPerVertexSize(uint32_t Bytes);
  // The bytes of one output vertex's built-in record; Ty receives the
  // record's structure (null when there is none).
  void getPerVertexOutputSize(const VGLC_GLSL_SYMBOLDATA &Data, uint32_t &Size,
                              llvm::StructType *&Ty);
  void updateHSMetaInfo(uint32_t VertexBytes, uint32_t PatchConstBytes);
  // The control stage's 14 words with the patch sizes and, given the
  // evaluation module, the tessellation-factor bytes it reads; the caller
  // writes them back.
  static void linkTessFactorSize(llvm::Module &Control, uint32_t *Words,
                                 uint32_t PatchConstBytes, uint32_t VertexBytes,
                                 bool OutputsStatic,
                                 const llvm::Module *Evaluation);
  static llvm::Constant *buildConstantIntVector(const uint32_t *Words,
                                                uint32_t Count,
                                                llvm::LLVMContext &Ctx);

  // ---- Global registers ----
  llvm::CallInst *emitGlobalRegisterStore(llvm::GlobalVariable *G,
                                          uint32_t ComponentCount,
                                          llvm::Value *Value,
                                          llvm::Instruction *InsertBefore,
                                          uint32_t FirstComponent,
                                          int SafeMathMode);
  // Entry c: the last register read of G's component c (every read when
  // ComponentCount is 1), or null. Nothing for a global without uses.
  void collectRegisterReads(llvm::GlobalVariable *G, uint32_t ComponentCount,
                            llvm::SmallVectorImpl<llvm::CallInst *> &Calls);
  // Reads Count components of G from FirstComponent on, each named
  // "reg_<name>_<k>".
  void emitRegisterReads(llvm::SmallVectorImpl<llvm::Value *> &Reads,
                         llvm::GlobalVariable *G, uint32_t Count,
                         llvm::Instruction *InsertBefore,
                         uint32_t FirstComponent, bool ReadAsFloat,
                         bool ReadAsInteger);
  llvm::CallInst *findRegisterWrite(llvm::GlobalVariable *G) const;
  bool eraseRegisterOutput(llvm::StringRef Name);
  // Names sorted; the stores through the named globals go, then the
  // globals.
  void eraseNamedOutputs(const std::vector<std::string> &Names);
  void addPositionTFOutput(uint32_t Unused);
  void addCounterInput(llvm::GlobalVariable *G, uint32_t TypeCode);
  // The capture code of transform feedback: for each captured output a
  // write into its buffer while the vertex count allows it.
  void emitTransformFeedback(llvm::ArrayRef<CapturedVarying> Varyings,
                             const uint32_t *Strides,
                             NamedConstantLinker &Link);

  // ---- Interface variables as global registers ----
  void rebuildInterfaceSymbols();
  void lowerInterfaceAccess(llvm::Instruction *I);
  bool splitInterfaceArray(llvm::GlobalVariable *G,
                           const vgpu::VGPUSymbolInfo &Record);
  const llvm::DenseMap<llvm::GlobalVariable *, vgpu::VGPUSymbolInfo> &
  getInterfaceSymbolInfos();
  void interpolateInputs(llvm::SmallVectorImpl<llvm::Value *> &Reads,
                         uint64_t Operand3, uint32_t Count, bool Is16Bit,
                         llvm::Instruction *InsertBefore);
  void loadFlatInputs(llvm::SmallVectorImpl<llvm::Value *> &Reads,
                      uint64_t Operand3, uint32_t Count, bool Is16Bit,
                      llvm::Instruction *InsertBefore);
  llvm::Value *getBarycentricCoordinate(uint32_t Index);
  void completeTessCoord(llvm::LoadInst *Load);

  // ---- Interface locations of the outer stages ----
  // 0 on success, 4 after the error lines.
  unsigned assignInterfaceLocations(TInfoSink *Sink, uint32_t Direction,
                                    VGLC_GLSL_SYMBOLDATA &Data,
                                    const ClientBindings *Bindings,
                                    bool Packing, uint32_t &PackedCount,
                                    bool SkipInactive);
  unsigned assignBuiltInLocations(TInfoSink *Sink, uint32_t Direction,
                                  VGLC_GLSL_SYMBOLDATA &Data,
                                  uint32_t FirstLocation, bool Separable);
  void relocateBinningOutputs(VGLC_GLSL_SYMBOLDATA &Data);
  // Deletes the element global Name when nothing uses its register reads.
  void removeUnusedElementGlobal(llvm::StringRef Name);
  void mergeAliasedAttributes(VGLC_GLSL_SYMBOL *Records, uint32_t Count,
                              uint32_t Direction,
                              const ClientBindings *Bindings);
  void combineClipCullDistances(const VGLC_GLSL_SYMBOL *Clip,
                                const VGLC_GLSL_SYMBOL *Cull, bool CullAtTop);
  llvm::Value *readCombinedClipCullElement(const VGLC_GLSL_SYMBOLDATA &Data,
                                           const VGLC_GLSL_SYMBOL &Record,
                                           uint32_t Element, bool CullAtTop);

  // ---- Glue code of the stages that feed local memory ----
  // Resolves the interface of a tessellation or geometry stage; a vertex or
  // evaluation stage that feeds a control or geometry stage (or ends a
  // separable program) stores its outputs into local memory at the end of
  // "main". The named constants it reads are placed through Link. 0.
  unsigned emitGlueCode(VGLC_GLSL_SYMBOLDATA &D, uint32_t NextStage,
                        uint32_t VertexBytes, bool Separable,
                        llvm::StructType *OutputStructType,
                        bool TessLayoutOption, NamedConstantLinker &Link);
  void emitStageOutputStores(const VGLC_GLSL_SYMBOLDATA &D,
                             uint32_t VertexBytes, bool Separable,
                             llvm::StructType *OutputStructType,
                             bool TessLayoutOption, uint32_t NextStage);
  llvm::CallInst *emitGlobalRegisterRead(unsigned CacheIndex,
                                         llvm::Type *ResultType,
                                         llvm::GlobalVariable *G,
                                         llvm::Value *FirstArg,
                                         llvm::StringRef Name, uint32_t LastArg,
                                         llvm::Instruction *InsertBefore);
  void storeBuiltInOutputs(const VGLC_GLSL_SYMBOLDATA &D, llvm::Value *Base,
                           llvm::Value *VertexIndex, bool Separable,
                           llvm::StructType *OutputStructType,
                           bool UseStoreLocal);
  // VertexCount null: "$VertexCountUint32".
  void storeUserOutputs(const VGLC_GLSL_SYMBOLDATA &D, llvm::Value *Base,
                        llvm::Value *VertexIndex, llvm::Value *VertexCount,
                        uint32_t AreaSize, bool UseStoreLocal);
  // Stores V at Address + Offset of local memory, before the terminator of
  // the insertion block.
  void emitLocalStore(llvm::Value *Address, uint32_t Offset, llvm::Value *V,
                      bool UseStoreLocal);
  // "vgpu.tcs.output.read.back": the control-stage outputs the shader
  // reads; inputs of a tessellation or geometry stage that nothing reads
  // are erased.
  void buildTCSOutputReadBack();

  // ---- Small fix-ups of the stage link ----
  // Whether the control-flow graph of "main" has a cycle (false below three
  // blocks).
  bool mainHasCycle() const;
  // Bit 3 of word 25 of the meta information: the stage reads the
  // primitive identifier.
  bool usesPrimitiveID() const;
  // Adds and reads "gl_SampleID" in a fragment stage that neither reads the
  // sample index nor interpolates per sample already; true when added.
  bool addSampleIDInput();

  // ---- Stage link services ----
  // Deletes the output global Name with the writes into it and its node of
  // "vgpu.symbols.output"; false when the module has no such global.
  bool deleteOutputGlobal(llvm::StringRef Name);
  // Whether the first node of "vgpu.tcs.output.read.back" lists a global of
  // exactly that name.
  bool isTCSOutputReadBack(llvm::StringRef Name) const;
  // Maps the coordinates of texture reads from subsampled textures into
  // the textures' tile layout; true when a call was rewritten.
  bool lowerSubsampledTextureScale(uint32_t ScaleFactorCount,
                                   NamedConstantLinker &Link);
  static bool isSubsampledTextureCall(const llvm::CallInst &Call);
  // The bytes of the stage's shared variables ("vgpu.symbols.shared"), each
  // rounded up to its ABI alignment.
  uint64_t getSharedMemorySize() const;

  // ---- Small utilities ----
  llvm::Instruction *emitExtractElement(llvm::Value *Vector, int32_t Index,
                                        llvm::StringRef Name,
                                        llvm::Instruction *InsertBefore);
  static bool is16BitType(const llvm::Type *T);
  // The global a symbol-list node names (its operand 0), or null.
  static llvm::GlobalVariable *nodeGlobal(const llvm::MDNode *N);
  // Drops the nodes of the named list List that name G.
  static void removeListNodes(llvm::Module &M, llvm::StringRef List,
                              const llvm::GlobalVariable *G);
  // Drops the input-list nodes of plain attributes that none of the Count
  // records names.
  void dropUnrecordedAttributes(const VGLC_GLSL_SYMBOL *Records,
                                uint32_t Count);
  // Erases G; uses still left (none once its accesses were rewritten) take
  // poison first.
  static void eraseGlobal(llvm::GlobalVariable *G);
  // Reads the words of meta-information global Name of M (internal globals
  // too) into Words, zero-filled; a missing global is fatal.
  static llvm::GlobalVariable *readMetaInfoWords(const llvm::Module &M,
                                                 llvm::StringRef Name,
                                                 llvm::MutableArrayRef<uint32_t> Words);
  // The global behind named address space AS, or null: AS not named, no
  // entry, or an entry without a global.
  llvm::GlobalVariable *getNamedPointerBase(unsigned AS) const;

  // ---- Named address spaces and globals ----
  llvm::NamedMDNode *getNamedAddrSpaceBases();
  // The module's global of Name if there is one (whatever its type);
  // otherwise a new one, in a named address space when Kind and the stage
  // ask for it.
  llvm::GlobalVariable *getOrCreateNamedGlobal(llvm::StringRef Name,
                                               bool SmallAlignment,
                                               llvm::Type *Ty, uint32_t Kind,
                                               llvm::Constant *Init,
                                               bool KeepDeclaration);
  llvm::GlobalVariable *getOrCreateInputRegisterGlobal(llvm::StringRef Name,
                                                       uint32_t Kind,
                                                       uint32_t TypeCode,
                                                       uint32_t Location,
                                                       bool IsInteger,
                                                       bool KeepDeclaration);

  // ---- Symbol lists ----
  llvm::MDNode *addSymbol(llvm::GlobalVariable *Value, uint32_t Location,
                          uint32_t LocationHigh, uint32_t FormatWord,
                          uint32_t ComponentCount, uint32_t Kind,
                          uint32_t FieldB, uint32_t FieldA);
  static uint32_t getComponentFormat(uint32_t ComponentCount,
                                     bool IsHalfOrI16, bool IsInteger);
  llvm::GlobalVariable *addPrimitiveIDInput();
  llvm::GlobalVariable *addViewIDInput();

  // ---- Constant-buffer locations and named constants ----
  // Appends {Value, [W1, W2, W3, W4, W5, W6, W7]}; W4 comes last here.
  llvm::MDNode *addCbLocation(llvm::Value *Value, uint32_t W1, uint32_t W2,
                              uint32_t W3, uint32_t W5, uint32_t W6,
                              uint32_t W7, uint32_t W4);
  llvm::GlobalVariable *createNamedConstant(uint32_t Index,
                                            NamedConstantLinker &Link,
                                            uint32_t TypeCode,
                                            llvm::ArrayRef<uint32_t> Dims);
  llvm::LoadInst *loadNamedConstant(uint32_t Index,
                                    llvm::Instruction *InsertBefore,
                                    NamedConstantLinker &Link,
                                    uint32_t TypeCode,
                                    llvm::ArrayRef<uint32_t> Dims);
  llvm::Type *getTypeForCode(uint32_t TypeCode,
                             llvm::ArrayRef<uint32_t> Dims) const;

  // ---- Builders ----
  llvm::CallInst *emitIntrinsicCall(llvm::Function *Callee,
                                    llvm::ArrayRef<llvm::Value *> Args,
                                    llvm::StringRef Name,
                                    llvm::Instruction *InsertBefore,
                                    int SafeMathMode);
  // 2 tags "precise", 1 "invariant"; any other mode sets the unsafe-algebra
  // flag of a floating-point result when fast math is on and no operand is
  // half, and clears it otherwise.
  void setSafeMathMode(llvm::Value *V, int Mode) const;
  // Fills ceil(ByteCount / 4) words of Words from a constant vector or data
  // sequence (missing elements 0; any other constant all 0). More words
  // than Words holds, or a non-integer element, is fatal.
  static void readConstantWords(const llvm::Constant *C,
                                llvm::MutableArrayRef<uint32_t> Words,
                                uint32_t ByteCount);
  static bool setSingleIntMetadata(llvm::Module &M, llvm::StringRef Name,
                                   uint32_t Value);
  static bool getSingleIntMetadata(const llvm::Module &M, llvm::StringRef Name,
                                   uint32_t &Out);

  // ---- Resource handles ----
  // The byte address of a resource variable (i32).
  llvm::Value *emitPointerToAddress(llvm::Value *Resource,
                                    llvm::Instruction *InsertBefore);
  // The element index of a pointer: its address shifted by the pointee's
  // size (2 or 4 bytes).
  llvm::Value *emitPointerToIndex(llvm::Value *Pointer,
                                  llvm::Instruction *InsertBefore);
  // The location query Query of Handle at element Index (0 when null).
  llvm::Value *emitLocationQuery(llvm::Value *Handle, unsigned Kind,
                                 unsigned Query, llvm::Value *Index,
                                 llvm::Instruction *InsertBefore);
  // The handle of descriptor slot Slot of Resource at Address: a location
  // query answered at link time. Handles are i32, those of samplers (kind
  // 4) i16 unless the module carries the bindless-sampler marker.
  llvm::Value *emitHandleCast(llvm::Value *Resource, llvm::Value *Address,
                              unsigned Kind, unsigned Slot,
                              llvm::Instruction *InsertBefore);

  // Places I before InsertBefore, or at the insertion point: before the
  // insertion block's terminator, else at its end.
  void insertAtPoint(llvm::Instruction *I, llvm::Instruction *InsertBefore);

  const llvm::DataLayout &getDataLayout() const;
  llvm::Module *getModule() const { return module; }
  int32_t getStage() const { return stage; }
  vgpu::IntrinsicCache &getIntrinsics() { return intrinsics; }
  unsigned getCombineKind() const { return combineKind; }
  bool getGenFlagA() const { return genFlagA; }
  bool getGenFlagB() const { return genFlagB; }
  bool isFastMath() const { return fastMath; }
  bool getApiFlag() const { return apiFlag; }
  bool isSimulateVRS() const { return simulateVRS; }
  llvm::Function *getMainFunction() const { return mainFunction; }

  llvm::BasicBlock *insertBlock = nullptr;
  // The named-constant placement of the glue code being emitted.
  NamedConstantLinker *glueLink = nullptr;
  llvm::BasicBlock *entryBlock = nullptr;
  uint32_t languageVersion = 0;
  bool positionWritten = false;

  // Link-time state keyed by values of the bound module; init empties it.
  struct BoundModuleState {
    llvm::Value *barycentricReads[6] = {};
    llvm::Instruction *firstBarycentricRead = nullptr;
    llvm::DenseMap<llvm::GlobalVariable *, vgpu::VGPUSymbolInfo>
        symbolRecordMap;
    llvm::DenseMap<llvm::GlobalVariable *, uint32_t> tessIOMap;
    llvm::DenseMap<llvm::GlobalVariable *, uint32_t> gsIOMap;
    llvm::DenseMap<llvm::GlobalVariable *, llvm::MDNode *> symbolNodeMap;
    llvm::DenseMap<llvm::GlobalVariable *, bool> splitMap;
    llvm::SmallVector<llvm::Instruction *, 16> removalList;
    llvm::Value *viewIdGlobal = nullptr;
    llvm::Value *viewIdLoad = nullptr;
    llvm::SmallVector<llvm::GlobalVariable *, 16> arrayList;
    bool symbolNodeMapBuilt = false;
    bool symbolRecordMapBuilt = false;
    bool ioMapsBuilt = false;
    // The attributes of an emitted intrinsic call (nounwind), made at the
    // first.
    llvm::AttributeList noUnwindAttrs;
    bool noUnwindAttrsMade = false;
  };
  BoundModuleState bound;

private:
  // The stage's buffers, the ones it writes (in order of the first write)
  // and its coherent/volatile address spaces; DynamicIndex when a buffer is
  // reached through a run-time index (looked for only when asked).
  struct BufferWriteScan {
    std::vector<llvm::GlobalVariable *> Buffers;
    std::vector<llvm::GlobalVariable *> Written;
    std::set<uint64_t> Coherent;
    bool DynamicIndex = false;
    // Whether a buffer written here may alias the unwritten buffer B.
    bool mayAlias(const llvm::GlobalVariable &B) const;
  };
  BufferWriteScan scanBufferWrites(bool StopAtDynamicIndex) const;
  bool computeTCSOutputsStatic() const;
  void resolveSymbolLocationQuery(llvm::CallInst *Call,
                                  llvm::SmallVectorImpl<llvm::CallInst *> &Erase,
                                  VGLC_GLSL_SYMBOL &Record, uint32_t Direction,
                                  uint32_t *IntegerSamplerMask);
  llvm::Constant *getSymbolLocationValue(VGLC_GLSL_SYMBOL &Record,
                                         uint32_t Direction, llvm::Type *Ty,
                                         llvm::Value *Address, uint32_t Query,
                                         bool &AddOffset, bool &Scale);
  void patchResourceDescriptor(llvm::CallInst *Call,
                               const VGLC_GLSL_SYMBOL &Record, bool Apply,
                               uint32_t Query);
  void applyYCbCrConversion(llvm::ArrayRef<llvm::CallInst *> Calls,
                            const std::array<uint32_t, 3> &Conversion);
  void buildCombinedClipCullOutput(
      const std::pair<const VGLC_GLSL_SYMBOL *, uint32_t> *Slots,
      uint32_t Index);
  bool lowerInterfaceLoad(llvm::LoadInst *Load,
                          const vgpu::VGPUSymbolInfo &Record, bool Split);
  bool lowerInterfaceStore(llvm::StoreInst *Store,
                           const vgpu::VGPUSymbolInfo &Record, bool Split);
  void buildInterfaceMaps();
  llvm::BasicBlock *getMainEntry();
  llvm::NamedMDNode *getCbLocations();
  void setDXMetaInfoBits(unsigned Word, uint32_t Bits);

  llvm::Module *module = nullptr;
  llvm::LLVMContext *context = nullptr;
  int32_t stage = 6;
  llvm::Function *mainFunction = nullptr;
  llvm::Type *voidTy = nullptr;
  llvm::Type *i64Ty = nullptr;
  llvm::Type *i32Ty = nullptr;
  llvm::Type *i16Ty = nullptr;
  llvm::Type *floatTy = nullptr;
  llvm::Type *halfTy = nullptr;
  llvm::Type *v4i32Ty = nullptr;
  llvm::ConstantInt *zeroI32 = nullptr;
  llvm::ConstantInt *oneI32 = nullptr;
  vgpu::IntrinsicCache intrinsics;
  llvm::NamedMDNode *namedAddrSpaceBases = nullptr;
  const vglc::DeviceInfo *device = nullptr;
  llvm::NamedMDNode *cbLocations = nullptr;
  unsigned combineKind = 0;
  bool isTessControl = false;
  bool isTessEval = false;
  bool isGeometry = false;
  bool tcsOutputsStatic = false;
  bool genFlagA = false;
  bool genFlagB = false;
  bool linkOption = false;
  bool simulateVRS = false;
  bool fastMath = false;
  bool apiFlag = false;
  bool layoutRule = false;
  // Keyed by the linker's interface record of a sampler.
  llvm::DenseMap<const void *, std::vector<std::array<uint32_t, 3>>> tripleMap;

  friend class vglc::LinkerTestAccess;
};

#endif // GL_CORE_LLVMMODULEUPDATER_H
