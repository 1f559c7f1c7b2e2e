//===- VGPUInstMap.h - Component records and the block-rewrite frame -*- C++ -*-===//
//
// The passes that split values into 32-bit or per-lane pieces (scalarization,
// 64-bit emulation) rebuild each function the same way: every old block gets
// a new block that receives the rewritten code, every rewritten value gets a
// VGPUInstMap record of its pieces, operands that are not rewritten yet get
// placeholder records and a pending use, and once every block is done the
// pending uses are patched, PHIs regrouped, the temporary copies folded and
// the old blocks replaced by the new ones. VGPUInstMapFrame owns that state
// and the steps every such pass shares; the passes keep their own handlers
// and their own resolution of pending uses.
//
// The 64-bit emulation's names for the same record: Pieces = Components,
// Combined = Whole, CombineCall = LastCombine, SourceValue = Orig,
// InsertBlock/InsertPoint/InsertIndex = LastBlock/LastInst/LastIndex,
// IsWhole = IsScalar, HasMapCall = WholeIsMap; PendingEntry = PendingUses,
// PendingItem = PendingUse with PendingWhole = ScalarUse, PendingPieces =
// ComponentUse and PendingCombined = WholeUse; CurBlock = CurNewBB, FirstCopy
// = FirstNewBB, ReturnCopy = RetNewBB, ValueMap = InstMapTable, TempRing =
// TempInstMaps, CopyWorklist = CopyInsts.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTMAP_H
#define VGPU_INSTMAP_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace llvm {

class BasicBlock;
class CallInst;
class Function;
class FunctionType;
class Instruction;
class Module;
class Type;
class Value;

namespace VGPU {

// Moves every non-PHI instruction that stands before the block's last PHI,
// in order, to directly after that PHI; a block without PHI is left alone.
void hoistPHIsToBlockStart(BasicBlock &BB);

// The module's function Name, declared with type FT (and the attributes of
// the intrinsic it names) when absent.
Function *getOrDeclareFunction(Module &M, const char *Name, FunctionType *FT);

// The record of one rewritten value.
struct VGPUInstMap {
  static constexpr unsigned NumSlots = 32;

  Value *Components[NumSlots];
  Value *Whole;
  Value *LastCombine;
  Value *Orig;
  BasicBlock *LastBlock;
  Instruction *LastInst;
  int32_t LastIndex;
  bool IsPlaceholder;
  bool IsScalar;
  bool WholeIsMap;
  // Set by the 64-bit emulation: the value or an operand holds i64.
  bool InvolvesI64;

  VGPUInstMap() { clear(nullptr); }
  void clear(Value *Original);

  // Component I; a scalar record answers component 0 for every lane.
  Value *get(unsigned I) const;
  // Sets component I with latest-component tracking.
  void set(unsigned I, Value *V);
  // Component 0 of a record that must be scalar.
  Value *scalar() const;
  // Makes I the latest component instruction at index Index.
  void setLatest(Instruction *I, int32_t Index);

  // Fills the components from Whole with extractelements named after Orig,
  // inserted after the latest component.
  void extractComponents();
};

enum class PendingKind : uint32_t { ScalarUse = 0, ComponentUse = 1, WholeUse = 2 };

struct PendingUse {
  Value *Val;
  uint32_t OperandNo;
  PendingKind Kind;
};

// The forward references of one rewritten instruction.
struct PendingUses {
  VGPUInstMap *UserRecord = nullptr;
  SmallVector<PendingUse, 4> Uses;
};

// What a combine or create.map call over a record is built from.
struct ComponentShape {
  Type *Element;
  unsigned Count;
};

class VGPUInstMapFrame {
public:
  explicit VGPUInstMapFrame(unsigned RingSize = 20);
  virtual ~VGPUInstMapFrame();
  VGPUInstMapFrame(const VGPUInstMapFrame &) = delete;
  VGPUInstMapFrame &operator=(const VGPUInstMapFrame &) = delete;

  // Bytes the two record allocators hold now.
  size_t getAllocatedBytes() const;

protected:
  // The element type and count of combines and create.maps over a value of
  // type T: a vector's elements, else T once.
  virtual ComponentShape getComponentShape(Type *T) const;
  // A combine or create.map over a record without Orig: scalarization's
  // compile error; a pass may build nothing instead (emitCombine then
  // returns null).
  virtual void missingOriginal();

  // A cleared record for Orig from the record allocator.
  VGPUInstMap *newInstMap(Value *Orig);
  // A cleared temporary record, valid while the current instruction (with
  // NumOperands operands) is handled.
  VGPUInstMap &tempInstMap(unsigned NumOperands);

  // The operand-use list of the next instruction, and its end: entered in
  // PendingList when it holds uses, kept for the next instruction otherwise.
  PendingUses *beginPendingUses();
  void endPendingUses(PendingUses *P, VGPUInstMap *R);
  // Records R as V's record and ends the operand-use list P.
  void enter(Value *V, VGPUInstMap *R, PendingUses *P);

  // Creates CurNewBB (named after Like with "_") when there is none:
  // before RetNewBB, or at the end of the function.
  BasicBlock *ensureNewBlock(BasicBlock &Like);
  // Appends I to CurNewBB.
  Instruction *append(Instruction *I);
  // The walk over the old blocks: a new block for each, Visit for each of
  // its instructions, the pair recorded. Stops at the first new block.
  void walkBlocks(Function &F, function_ref<void(Instruction &)> Visit);

  // An unlinked copy of S (add S, 0 or fadd S, 0.0), folded away when the
  // function is finished.
  Instruction *createCopy(Value *S);
  static bool isCopy(const Value *V);

  // Mode 0: a combine call over components Start to Start+Count-1 of R
  // (Count 0: all); mode 1: a create.map call that becomes R's Whole.
  CallInst *emitCombine(VGPUInstMap &R, unsigned Mode, unsigned Start,
                        unsigned Count, bool Uniform, bool ReadOnly);
  // Combines over groups of G while emitting N components: after component
  // I when it ends a group, and after the last for a partial group.
  void combineGroup(VGPUInstMap &R, unsigned I, unsigned N, unsigned G,
                    bool Uniform, bool ReadOnly = false,
                    bool FlagsOnTail = false);

  // The finishing steps after Resolve: PHIs regrouped, copies folded, old
  // blocks replaced, per-function state cleared.
  void finishFunction(function_ref<void()> Resolve);
  void clearInstMaps();

  Module *Mod = nullptr;
  BasicBlock *CurNewBB = nullptr;
  BasicBlock *FirstNewBB = nullptr;
  BasicBlock *RetNewBB = nullptr;
  std::vector<PendingUses *> PendingList;
  DenseMap<Value *, VGPUInstMap *> InstMapTable;
  std::vector<std::pair<BasicBlock *, BasicBlock *>> BlockPairs;
  // Records are held by pointer so that growing the ring keeps those handed
  // out for the current instruction.
  std::vector<std::unique_ptr<VGPUInstMap>> TempInstMaps;
  unsigned TempCursor = 0;
  BumpPtrAllocatorImpl<MallocAllocator, 4096> InstMapAllocator;
  BumpPtrAllocatorImpl<MallocAllocator, 4096> PendingAllocator;
  PendingUses *SparePendingUses = nullptr;
  std::vector<Instruction *> CopyInsts;

private:
  void releasePendingUses();
};

} // namespace VGPU
} // namespace llvm

#endif // VGPU_INSTMAP_H
