//===- LowerNamedPointersState.h - Per-module state of the lowering -------===//
//
// Shared by the frame, the constant loads and the storage-buffer accesses.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TRANSFORMS_LOWERNAMEDPOINTERSSTATE_H
#define VGLC_TRANSFORMS_LOWERNAMEDPOINTERSSTATE_H

#include "llvm/VGPU/LowerNamedPointers.h"

#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/IR/Instructions.h"

namespace vgpu {

struct LowerNamedPointers::State {
  llvm::Module *M = nullptr;
  llvm::LLVMContext *Ctx = nullptr;
  // The attributes of a made call (nounwind), built at the module's first.
  llvm::AttributeList NoUnwind;
  bool NoUnwindMade = false;
  void markNoUnwind(llvm::CallBase *Call) {
    if (!Call->getAttributes().isEmpty()) {
      Call->addFnAttr(llvm::Attribute::NoUnwind);
      return;
    }
    if (!NoUnwindMade) {
      NoUnwind = llvm::AttributeList().addFnAttribute(Call->getContext(),
                                                      llvm::Attribute::NoUnwind);
      NoUnwindMade = true;
    }
    Call->setAttributes(NoUnwind);
  }
  const llvm::DataLayout *DL = nullptr;
  llvm::NamedMDNode *Bases = nullptr;

  // The function being lowered.
  llvm::Function *F = nullptr;
  llvm::Instruction *EntryPoint = nullptr;
  llvm::BasicBlock *LastBlock = nullptr;

  // Constant-buffer records, from "vtarn_cb_locations".
  bool CbLoaded = false;
  std::map<llvm::GlobalVariable *, CbRecord> CbRecords;
  std::map<llvm::GlobalVariable *, llvm::MDNode *> CbNodes;

  bool SymbolSetsLoaded = false;
  std::set<llvm::GlobalVariable *> BufferSymbols;
  std::set<llvm::GlobalVariable *> SharedSymbols;

  struct ReadOnlyBuffer {
    llvm::MDNode *Node = nullptr;
    llvm::GlobalVariable *Image = nullptr;
  };
  llvm::MapVector<llvm::GlobalVariable *, ReadOnlyBuffer> ReadOnlyBuffers;

  // View-index inputs read as a constant: they go after the walk.
  llvm::SmallSetVector<llvm::GlobalVariable *, 1> ViewIndexInputs;

  // Named spaces that something other than a store's address reaches
  // (loads, atomics, calls, stored pointers), found on first use.
  bool ReadSpacesLoaded = false;
  std::set<unsigned> ReadSpaces;

  bool SymbolInfoLoaded = false;
  std::map<llvm::GlobalVariable *, VGPUSymbolInfo> SymbolInfo;

  // Integer forms of named pointers that control flow merges (a phi per
  // phi of pointers), made once.
  llvm::DenseMap<llvm::PHINode *, llvm::PHINode *> PointerPhis;

  std::vector<llvm::Instruction *> EraseList;
  llvm::SetVector<llvm::Instruction *> EraseSet;

  uint32_t DefaultUboSize = 0;
  llvm::SetVector<llvm::CallInst *> DefaultUboLoads;

  bool IsTessControl = false, IsTessEval = false, IsGeometry = false,
       IsCompute = false;
  bool UseBasePointers = true;
  bool Is64Bit = false;
  bool BindlessConstantBuffers = false;
  bool BindlessStorage = false;
  bool OlderThan0x06 = true;
  bool PackedSystemValues = false;
  // Bit 22 of the feature flag word: one texel fetch gives the whole vector.
  bool WholeVectorFetch = false;

  llvm::IntegerType *I64 = nullptr, *I32 = nullptr, *I16 = nullptr;
  llvm::Type *FloatTy = nullptr, *HalfTy = nullptr;
  llvm::ConstantInt *C[5] = {};

  // Values built once per function at its entry point.
  std::map<unsigned, llvm::Value *> CbBases;
  std::map<uint32_t, llvm::Value *> BufferBases;
  llvm::GlobalVariable *CbAddresses = nullptr;

  // Named constants read in the function being lowered.
  std::map<std::string, llvm::Value *> NamedConstantValues;

  // ---- Workgroup-shared memory (compute modules) ----
  uint32_t LocalBudget = 0;
  uint32_t LocalUsed = 0;
  uint32_t GlobalUsed = 0;
  std::map<llvm::GlobalVariable *, uint32_t> LocalOffsets;
  std::map<llvm::GlobalVariable *, uint32_t> GlobalOffsets;
  // Per function.
  llvm::Value *WorkgroupBase = nullptr;
  llvm::Value *SharedBase = nullptr;
  // The loads of "$ShareGLobalSize", one per function that needed it.
  llvm::SmallVector<llvm::LoadInst *, 2> SliceSizeLoads;

  // ---- Tessellation and geometry interfaces ----
  bool StageIOLoaded = false;
  std::map<llvm::GlobalVariable *, uint32_t> IOKinds;
  uint32_t VertexBytes = 0, ControlPoints = 0, PatchConstBytes = 0,
           TessFactorBytes = 24, Domain = 0, RecordBytes = 28;
  bool MetaKnown = false;
  uint32_t GsInputVertices = 0;
  bool PrimStrideKnown = false;
  uint32_t PrimStride = 0;
  uint32_t InputPerVertex = 0, OutputPerVertex = 0;
  bool StaticOutputs = true;
  // Per function: the system values and the bases built from them.
  llvm::Value *Misc = nullptr, *RelPatchId = nullptr, *InvocationId = nullptr,
              *ControlInputBase = nullptr, *PatchBase = nullptr,
              *PatchConstBase = nullptr, *TessFactorBase = nullptr,
              *GeometryPrimitive = nullptr, *GeometryStride = nullptr;
  // The tessellation-control epilogue.
  uint32_t LevelMask = 0;
  llvm::AllocaInst *OuterSlots = nullptr, *InnerSlots = nullptr,
                   *WrittenFlag = nullptr;
  uint32_t ZeroLevelMask = 0;
  bool ZeroLevelSeen = false, LastBlockWrites = false;
  llvm::SmallVector<llvm::BasicBlock *, 4> ZeroLevelBlocks;
  llvm::Value *DynamicRecordBytes = nullptr;
  llvm::BasicBlock *EpilogueBlock = nullptr, *EpilogueEnd = nullptr;

  // The lowering met an access this build does not lower.
  bool Stopped = false;
};

// The address of one storage-buffer access.
struct LowerNamedPointers::BufferAddress {
  llvm::Value *Aligned = nullptr;     // aligned byte offset
  llvm::Value *OffsetValue = nullptr; // element index
  llvm::Value *Binding = nullptr;     // binding (+ dynamic index)
  llvm::Value *Address = nullptr;     // the address operand (an i32 pointer)
  llvm::Value *Bindless = nullptr;
};

// Helpers the three files share.
inline bool isLoadStoreOrCall(const llvm::Instruction &I) {
  return llvm::isa<llvm::LoadInst>(I) || llvm::isa<llvm::StoreInst>(I) ||
         llvm::isa<llvm::CallInst>(I);
}

} // namespace vgpu

#endif // VGLC_TRANSFORMS_LOWERNAMEDPOINTERSSTATE_H
