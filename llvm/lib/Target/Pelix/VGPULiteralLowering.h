//===- VGPULiteralLowering.h - Constants into the constant file -*- C++ -*-===//
//
// Before selection, the literal lowering pass decides which constants of a
// shader or kernel live in the constant file (counted in 32-bit components)
// and rewrites the IR to read them from there: literals that are no
// immediate, hot constant-buffer ranges, preamble results, kernel arguments
// and read-only globals. It keeps the accounting of that store and writes the
// count the shader uses into "vgpu.constant_store.used".
//
// The pass object is spread over three files: the driver and the literals
// (VGPULiteralLowering.cpp), constant-buffer and preamble promotion
// (VGPULiteralLoweringBuffers.cpp), kernel arguments and globals
// (VGPULiteralLoweringKernels.cpp).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_LITERALLOWERING_H
#define VGPU_LITERALLOWERING_H

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Attributes.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace llvm {

class AssumptionCache;
class CallInst;
class DominatorTree;
class LoopInfo;
class ScalarEvolution;
class TargetLibraryInfo;
class TargetLibraryInfoImpl;
class Constant;
class Function;
class GlobalVariable;
class Instruction;
class IntegerType;
class MDNode;
class NamedMDNode;
class PassRegistry;
class PHINode;
class Type;
class VGPUTargetMachine;

// What the driver's device object tells the pass and learns from it.
struct VGPULiteralDevice {
  bool DynamicCBCaching = false;
  bool NoPromotion = false;
  // Set when a constant-buffer load stays a memory load.
  bool NotPromoted = false;
};

// One range of a constant buffer (or a whole dynamic buffer) and its loads.
struct VGPUCBUsageRecord {
  int32_t Size = 0;    // components
  int32_t MaxVec4 = 0; // highest vec4 index used
  uint32_t Weight = 0; // saturating
  int32_t Buffer = 0;
  int32_t First = 0, Last = 0; // range indexes
  int32_t Slot = -1;
  int64_t Handle = -1;
  int32_t HandleId = 0;
  bool DynamicHandle = false;
  std::vector<CallInst *> Loads;
};

// A kernel argument as promotion sees it.
struct VGPUKernelArgRecord {
  Value *Arg = nullptr;
  uint32_t Size = 0; // components
  uint32_t Word = 0; // kernel number (low 16 bits), index (high 16 bits)
};

class VGPULiteralLoweringPass : public ModulePass {
public:
  static char ID;
  // The registry's constructor: no device, creator flag 1.
  VGPULiteralLoweringPass();
  VGPULiteralLoweringPass(VGPUTargetMachine *TM, VGPULiteralDevice *Device,
                          uint32_t Value, bool Creator);
  ~VGPULiteralLoweringPass() override;

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  // Always false, also after a change: the legacy manager relies on it.
  bool runOnModule(Module &M) override;
  // The driver itself; true when the module changed.
  bool lowerModule(Module &M);

  // A symbol record of a constant-file global appended to
  // "vgpu.symbols.const". A FixedOffset of 0 counts as none.
  MDNode *addConstSymbol(GlobalVariable *G, bool NoSlot, unsigned Kind,
                         Type *ElementOverride, uint32_t FixedOffset,
                         bool Fixed);
  // A read of G's constant register(s); without InsertBefore it goes to the
  // entry block after the reads already at its start.
  CallInst *createConstRegRead(GlobalVariable *G, Value *Offset,
                               unsigned Count,
                               Instruction *InsertBefore = nullptr);
  // Kernel arguments into constant RAM; the room left (components).
  int32_t promoteKernelArguments(Module &M);
  // Components taken, 0 in the fallback area, -1 when not handled.
  int32_t allocateGlobalConstant(GlobalVariable *G, int32_t &Room,
                                 int32_t &Used, bool Fallback, bool KernelFlag);
  static bool isPromotableUse(const Value *V);
  Function *createPreallocRegisterFunc(Module &M);

  // Lays Records out from Start in a constant RAM of Capacity components:
  // Places[i] is record i's offset, or -1 when it stays in memory.
  struct ArgLayout {
    std::vector<int32_t> Places;
    uint32_t End = 0;
  };
  static ArgLayout layoutArguments(ArrayRef<VGPUKernelArgRecord> Records,
                                   uint32_t Start, uint32_t Capacity,
                                   bool Gen4, bool PerKernel);

  // Whether operand OpNo of I is one this module's rule moves into the
  // constant file (after a run or beginModule).
  bool isLoweredOperand(const Instruction &I, unsigned OpNo) const;
  bool ranOutOfRoom() const { return RoomRanOut; }
  int32_t getUsed() const { return Used; }
  int32_t getLimit() const { return Limit; }
  void setUsed(int32_t V) { Used = V; }
  void setLimit(int32_t V) { Limit = V; }
  // Sets the per-module state (flags, units) for calls of the routines above
  // outside a run.
  void beginModule(Module &M);

private:
  VGPUTargetMachine &tm();
  int32_t placePreambleResults(Module &M);
  void placeFixedSymbols(Module &M);
  void lowerFunctionLiterals(Function &F);
  bool lowerOperand(Instruction &I, unsigned OpNo, bool &NoRoom);
  bool lowerExtract(Instruction &I, bool &NoRoom);
  GlobalVariable *literalGlobal(Constant *C, bool Fresh, bool &NoRoom);
  // The literal's global and its symbol record for one use.
  GlobalVariable *placeLiteral(Constant *C, bool Fresh, bool &NoRoom);
  void redirectConstantArrays(Function &F);
  void storeUsedCount(Module &M);

  // Constant buffers and the preamble (VGPULiteralLoweringBuffers.cpp).
  bool matchCBRanges(Function &F);
  void promotePreambleConstants(Module &M);
  void collectCBLoads(Module &M);
  void addCBLoad(Module &M, CallInst *CI, bool InPreamble);
  void selectCBRecords(Module &M);
  void emitCBRecords(Module &M, bool Bindless);
  void rewriteDynamicLoads(Module &M);
  void markNotPromoted(Module &M, int32_t Buffer);
  // Loops and trip counts of the function of the loads being collected.
  struct LoopAnalyses {
    Function *F = nullptr;
    std::unique_ptr<TargetLibraryInfoImpl> TLII;
    std::unique_ptr<TargetLibraryInfo> TLI;
    std::unique_ptr<AssumptionCache> AC;
    std::unique_ptr<DominatorTree> DT;
    std::unique_ptr<LoopInfo> LI;
    std::unique_ptr<ScalarEvolution> SE;
    // Whether the loops are few and shallow enough to ask SE for trip counts.
    bool CountTrips = false;
    ~LoopAnalyses();
  };
  LoopAnalyses &loopAnalyses(Function &F);
  std::unique_ptr<LoopAnalyses> Loops;

  Module *M = nullptr;
  VGPUTargetMachine *TM = nullptr;
  std::unique_ptr<VGPUTargetMachine> OwnTM;
  VGPULiteralDevice *Device = nullptr;
  Function *PreallocFunc = nullptr;
  // The function whose entry takes new register reads.
  Function *Current = nullptr;
  bool DynamicCaching = false, PromotionDisabled = false, Creator = false;
  bool Kernel7 = false, Kernel14 = false, MidSet = false, Shader = false;
  bool Lang7Kind11Or15 = false, Kind15 = false;
  bool Gen4 = false, Gen5 = false, Gen6 = false, SharedConstants = false;
  bool UniformLoad = false, IsVNGC = false, RoomRanOut = false;
  bool Changed = false;
  int32_t Used = 0, Limit = -1;
  int32_t FloatLits = 0, HalfLits = 0, DoubleLits = 0, IntLits = 0;
  int32_t Used19 = 0, MinOffset19 = -1;
  uint32_t Chunk = 16, Vec4Unit = 4, KernelAlign = 4;

  // Constant-buffer usage: records by buffer key, then by range index.
  struct CBEntry {
    bool Dynamic = false;
    std::map<int32_t, VGPUCBUsageRecord> Ranges;
  };
  std::map<uint32_t, CBEntry> Usage;
  std::vector<VGPUCBUsageRecord> Selected;
  uint32_t PromotedMask = 0xfffff;
  int32_t UnpromotedCount = 0;
  DenseMap<const Value *, int32_t> HandleIds;
  int32_t NextHandleId = 1;
  // Loads moved into the preamble: weak, for they are erased as they move.
  std::vector<WeakVH> PreambleCandidates;

  // Literals: constant to global, global to offset.
  DenseMap<Constant *, GlobalVariable *> LiteralGlobals;
  DenseMap<const GlobalVariable *, uint32_t> Offsets;
  std::vector<MDNode *> FunctionLiteralNodes;
  std::vector<Instruction *> ToErase;
  // While one function's literals are lowered: the instruction after the
  // reads at the entry's start and the last of those reads (null when there
  // are none), so that a new read need not walk them again; and the PHIs
  // that take each constant, in function order.
  bool TrackEntry = false;
  Instruction *EntryEnd = nullptr, *EntryLast = nullptr;
  // The attributes of a register read (nounwind), made at the module's
  // first read.
  AttributeList ReadAttrs;
  LLVMContext *ReadAttrsContext = nullptr;
  const AttributeList &readAttributes(LLVMContext &C);
  DenseMap<Constant *, SmallVector<PHINode *, 2>> PhisByConstant;
  // During that walk: the symbol record each placed global got, with the
  // offset it was made for, and the module's constant-symbol list.
  DenseMap<const GlobalVariable *, std::pair<uint32_t, MDNode *>> WalkSymbols;
  NamedMDNode *WalkSymbolList = nullptr;
  NamedMDNode *constSymbolList(Module &Mod);
  // The callees' intrinsics, asked of every instruction and operand, kept
  // while a module is lowered (the pass erases and renames no function).
  mutable vgpu::CalleeIntrinsicIDs CalleeIDs;
  bool Lowering = false;
  unsigned calleeIntrinsicID(const Instruction &I) const;
  uint32_t KernelArgOffset = 0;
  IntegerType *I32 = nullptr;
  Type *F32 = nullptr;
  // Flag bits of globals (bit 0: may be promoted; bit 5: every use
  // promotable).
  DenseMap<const GlobalVariable *, uint8_t> GlobalFlags;
};

ModulePass *createVGPULiteralLoweringPass(VGPUTargetMachine *TM,
                                          VGPULiteralDevice *Device,
                                          uint32_t Value, bool Creator);
void initializeVGPULiteralLoweringPassPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_LITERALLOWERING_H
