//===- LowerNamedPointers.h - Real accesses for named pointers --*- C++ -*-===//
//
// "Tarn Lower named pointer loads/stores" runs on each linked stage module.
// Every load, store and atomic call through a named address space becomes
// the access it names: sized constant loads for uniforms and named
// constants, buffer intrinsics for storage buffers (texel fetches for the
// read-only ones), and the values the Vulkan-pointer queries ask for. The
// default uniform block's members are placed in the order of their first
// loads, and the block's size is recorded. Afterwards the named globals live
// in address space 1 (storage buffers) or 0.
//
// Values shared by several accesses (descriptor and constant-buffer base
// reads, named constants) are built once per function, at the first
// non-PHI instruction of its entry block.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_LOWERNAMEDPOINTERS_H
#define LLVM_VGPU_LOWERNAMEDPOINTERS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class BasicBlock;
class CallInst;
class Constant;
class DataLayout;
class Function;
class GlobalVariable;
class Instruction;
class IntegerType;
class LoadInst;
class MDNode;
class Module;
class NamedMDNode;
class StoreInst;
class Type;
class Value;
} // namespace llvm

namespace vgpu {

class VGPUTargetFeatures;

// What the linker tells the lowering of one stage module.
struct LowerNamedPointersOptions {
  // The compiler context's chip features; may be null (no feature bits).
  const VGPUTargetFeatures *ChipFeatures = nullptr;
  // The program's shaders came from SPIR-V.
  bool FromSpirv = false;
  // Read-only storage buffers ("vgpu.read.only.ssbo") are read as texels.
  bool ReadOnlyBuffersEnabled = false;
  // 0 to 7: the texel layout of read-only buffers read as images.
  unsigned TexelGranularity = 0;
  // The view index is read as an ordinary interface input.
  bool ViewIndexAsInterface = false;
  // The module writes one position per view (kept, not consulted).
  bool MultiviewPositions = false;
  // Where the lowering stops at an access kind this build does not lower:
  // the name of the missing link step ("compute shared memory",
  // "tessellation and geometry stages"), for the
  // linker to report. Left empty when the whole module was lowered.
  std::string *UnavailableStep = nullptr;
};

class LowerNamedPointers {
public:
  static constexpr const char *PassName = "vgpu-lower-named-pointers";
  static constexpr const char *DisplayName =
      "Tarn Lower named pointer loads/stores";

  explicit LowerNamedPointers(const LowerNamedPointersOptions &Options = {});
  ~LowerNamedPointers();
  LowerNamedPointers(LowerNamedPointers &&);

  // True when the module changed.
  bool runOnModule(llvm::Module &M);

  // A named-pointer record: the global and words 1 to 7.
  using CbRecord = VGPUNamedPointer;

  // ---- Constant data ----
  // The constant-buffer record of a global; a default-block member without
  // an offset is placed now.
  CbRecord *findCbLocation(llvm::GlobalVariable *G);
  // False when a row or index did not fold.
  bool lowerConstantLoad(llvm::LoadInst *Load, CbRecord &Record,
                         llvm::Value *&Out);
  llvm::CallInst *readGlobalRegister(llvm::GlobalVariable *G,
                                     llvm::Instruction *At);
  // A load of the view-index input: the input's register as an interface,
  // "$constRam_viewID" for SPIR-V, the named constant "$GLViewIDUint32"
  // otherwise.
  bool lowerViewIndexLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G);
  // The view index input read where the stage finds it: a pixel stage's
  // varying from its slot, any other stage's from its register.
  llvm::Value *readViewIndexInput(llvm::GlobalVariable *G, llvm::LoadInst *Load);
  // No access of Ptr's named space reads it: every one is a store into it.
  bool isWriteOnlySpace(llvm::Value *Ptr);
  void finishDefaultBlock();
  llvm::CallInst *findMarkerCall(llvm::Instruction *Access, unsigned IntrinsicID);

  // ---- Storage buffers ----
  llvm::Value *lowerBufferLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G);
  void lowerBufferStore(llvm::StoreInst *Store, llvm::GlobalVariable *G);
  void lowerBufferAtomic(llvm::CallInst *Call, llvm::GlobalVariable *G,
                         bool IsCompareExchange);
  llvm::Value *lowerReadOnlyLoadBySampler(llvm::LoadInst *Load,
                                          llvm::GlobalVariable *G,
                                          llvm::MDNode *Node);
  llvm::Value *lowerReadOnlyLoadByImage(llvm::LoadInst *Load,
                                        llvm::GlobalVariable *G,
                                        llvm::MDNode *Node);
  bool lowerPointerIntrinsic(llvm::Instruction &I);

  // ---- Workgroup-shared memory ----
  // The value of the named constant Name (a global of the link), read at
  // the entry point of the function of At.
  llvm::Value *readNamedConstant(llvm::StringRef Name, llvm::Instruction *At);
  bool promoteSharedToLocal(llvm::GlobalVariable *G, uint32_t &Offset);
  uint32_t allocateSharedOffset(llvm::GlobalVariable *G);
  llvm::Value *getWorkgroupSharedBase(llvm::Instruction *At);
  bool lowerSharedLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G);
  bool lowerSharedStore(llvm::StoreInst *Store, llvm::GlobalVariable *G);
  bool lowerSharedAtomic(llvm::CallInst *Call, llvm::GlobalVariable *G);
  void recordScratchUsage();
  // 64-bit targets: an access of global memory at byte address Address
  // from Base with the global-memory intrinsics.
  llvm::Value *emitGlobalLoad64(llvm::Type *Ty, llvm::Value *Base,
                                llvm::Value *Address, llvm::Instruction *At);
  void emitGlobalStore64(llvm::Value *V, llvm::Value *Base,
                         llvm::Value *Address, llvm::Instruction *At);

  // ---- Tessellation and geometry interfaces ----
  // The I/O kind of a global of the stage's interface list, or -1.
  int findTessIORecord(llvm::GlobalVariable *G);
  int findGeometryIORecord(llvm::GlobalVariable *G);
  bool lowerTessControlLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G,
                            uint32_t Kind);
  bool lowerTessControlStore(llvm::StoreInst *Store, llvm::GlobalVariable *G,
                             uint32_t Kind);
  bool lowerTessEvalLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G,
                         uint32_t Kind);
  bool lowerGeometryLoad(llvm::LoadInst *Load, llvm::GlobalVariable *G,
                         uint32_t Kind);
  llvm::Value *getInvocationId(llvm::Instruction *At);
  llvm::Value *getControlInputBase(llvm::Instruction *At);
  llvm::Value *getPatchBase(llvm::Instruction *At);
  llvm::Value *getPatchConstantBase(llvm::Instruction *At);
  llvm::Value *getTessFactorBase(llvm::Instruction *At);
  llvm::Value *getGeometryInputs(llvm::Instruction *At);
  llvm::Value *loadLocal(llvm::Value *Address, llvm::Type *Ty,
                         llvm::Instruction *At);

  // ---- Tessellation-control epilogue ----
  void scanLevelStores(llvm::BasicBlock &BB, bool IsLast);
  void writeTessFactors(llvm::BasicBlock *BB, unsigned Domain);
  void storeLevelsToPatch(llvm::BasicBlock *BB, uint32_t Mask);
  void emitDynamicDomainEpilogue();
  void insertInvocationZeroBranch();
  void storePrimitiveId(bool DynamicDomain);
  void insertControlPointGuard();
  llvm::Value *getPrimitiveIdValue(llvm::Instruction *At);
  llvm::Value *getTessFactorRecordAddress(llvm::Instruction *At);

private:
  struct State;
  struct BufferAddress;

  void setUpModule(llvm::Module &M);
  void setUpFunction(llvm::Function &F);
  bool lowerFunctions();
  bool lowerInstruction(llvm::Instruction &I);
  bool rebindNamedGlobals();
  llvm::GlobalVariable *getNamedGlobal(llvm::Value *Ptr) const;
  bool stopAt(const char *Step);

  const std::map<llvm::GlobalVariable *, VGPUSymbolInfo> &getSymbolInfoMap();
  llvm::Value *ptrToInt32(llvm::Value *Ptr, llvm::Instruction *At);
  BufferAddress computeBufferAddress(llvm::Instruction *Access,
                                     llvm::Value *Ptr, llvm::Type *AccessTy,
                                     llvm::GlobalVariable *G, bool IsAtomic);
  llvm::Value *getBufferBase(llvm::GlobalVariable *G, uint32_t Binding);
  llvm::CallInst *emitBufferAccess(llvm::Type *ValueTy, llvm::Instruction *At,
                                   const BufferAddress &A,
                                   llvm::Value *Stored);
  llvm::GlobalVariable *createBufferImage(llvm::GlobalVariable *G,
                                          llvm::Constant *Binding);
  llvm::Value *getConstantBufferBase(unsigned Slot, llvm::Value *Dyn,
                                     llvm::Instruction *At);
  llvm::GlobalVariable *getCbAddresses();
  llvm::Instruction *entryPointFor(llvm::Instruction *I) const;
  // Tessellation, geometry and shared-memory parts of the frame.
  void setUpStageInterfaces();
  bool lowerStageAccess(llvm::Instruction &I, llvm::GlobalVariable *G);
  void finishTessControl();
  llvm::Value *patchAccess(llvm::Instruction *I, llvm::Value *Address,
                           llvm::Value *Stored);
  llvm::Value *systemValue(uint32_t TypeCode, llvm::Instruction *At);
  llvm::Value *umad24(llvm::Value *A, llvm::Value *B, llvm::Value *C,
                      llvm::Instruction *At);
  llvm::Value *umul24(llvm::Value *A, llvm::Value *B, llvm::Instruction *At);
  uint32_t slotOffset(llvm::GlobalVariable *G);
  void lowerLevelAccess(llvm::Instruction *I, uint32_t Kind);

  LowerNamedPointersOptions Options;
  std::unique_ptr<State> S;
};

// The new pass manager's module pass.
struct LowerNamedPointersPass : llvm::PassInfoMixin<LowerNamedPointersPass> {
  explicit LowerNamedPointersPass(const LowerNamedPointersOptions &Options = {})
      : Impl(std::make_unique<LowerNamedPointers>(Options)) {}
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  static llvm::StringRef name() { return LowerNamedPointers::DisplayName; }
  std::unique_ptr<LowerNamedPointers> Impl;
};

// The pass as the linker's per-stage chain makes it.
LowerNamedPointersPass
createLowerNamedPointersPass(const VGPUTargetFeatures *ChipFeatures,
                             bool FromSpirv, bool ReadOnlyBuffersEnabled,
                             unsigned TexelGranularity,
                             bool ViewIndexAsInterface, bool MultiviewPositions);
// Adds the lowering to MPM.
void addLowerNamedPointersPass(llvm::ModulePassManager &MPM,
                               const LowerNamedPointersOptions &Options);

// "enable-shared-to-local": workgroup-shared variables may move into
// on-chip local memory.
bool isSharedToLocalEnabled();

} // namespace vgpu

#endif // LLVM_VGPU_LOWERNAMEDPOINTERS_H
