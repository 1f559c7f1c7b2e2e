//===- VGPUPeepholeOptimizer.h - Machine-IR peephole optimizer --*- C++ -*-===//
//
// One pass class in two roles: mode 0 offers every instruction of each block
// to a fixed sequence of pattern walks (runPeepholes); mode 1 is the
// function-level phase that runs after the list scheduler
// (runFunctionPhase). Patterns that change code other than the instruction
// they look at queue the edit; applyPendingChanges commits the queue.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_PEEPHOLEOPTIMIZER_H
#define VGPU_PEEPHOLEOPTIMIZER_H

#include "VGPUPassConfig.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Hashing.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/Support/CommandLine.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace llvm {

class MachineRegisterInfo;
class TargetRegisterClass;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

// The pass's options (exported under these names).
extern cl::opt<bool> DisableInOutOverlap;
extern cl::opt<bool> DisableVetorizeSamplerCopys;
extern cl::opt<bool> CmpSelOptEnable;
extern cl::opt<bool> ClConstOptEnable;
extern cl::opt<float> ALUDominationRatio;
extern cl::opt<bool> DisableCVTopt;
extern cl::opt<unsigned> ITexCount;
extern cl::opt<bool> ITEX_CheckKill;
extern cl::opt<bool> EnableAddrOpt;
extern cl::opt<bool> EnableFoldingRelAddrMove;
extern cl::opt<bool> EnableDelSat;
extern cl::opt<bool> EnableDeadChannelElimination;
extern cl::opt<bool> EnableGlobalLoadCombineHintFix;
extern cl::opt<bool> DisablePreambleLDCOpt;
extern cl::opt<float> SGPRInputThresHold;
extern unsigned MaxCSE;
// Only the rewrites later stages need (the general multiply, the subgroup
// expansion, source legalisation): the baseline of the peephole figures.
bool isPeepholeRequiredOnly();

// Rewrites made, by pattern, in this process (benchmark and tests).
struct PeepholeCounts {
  // Multiplies by constant shape: 0 Zero, 1 Power, 2 TwoTerm, 3 RunDiff,
  // 4 Small.
  std::atomic<uint64_t> Shapes[5] = {};
  std::atomic<uint64_t> GeneralMultiplies{0};
  std::atomic<uint64_t> SubgroupExpansions{0};
  std::atomic<uint64_t> LegalisationCopies{0};
  std::atomic<uint64_t> CSEMerges{0};
  std::atomic<uint64_t> ZeroMoves{0};
  std::atomic<uint64_t> ShiftCombines{0};
  std::atomic<uint64_t> NegatedShifts{0};
  std::atomic<uint64_t> RedundantA0Moves{0};
  std::atomic<uint64_t> ConstVectors{0};
  std::atomic<uint64_t> RematerializedMoves{0};
  std::atomic<uint64_t> ConstRegForwards{0};
  std::atomic<uint64_t> AbsNegFolds{0};
  std::atomic<uint64_t> ConstRegCopies{0};
  std::atomic<uint64_t> SaturationsRemoved{0};
  std::atomic<uint64_t> MultiplyAdds{0};
  std::atomic<uint64_t> SelectsAsLogic{0};
  std::atomic<uint64_t> LocalAddrFolds{0};
  std::atomic<uint64_t> CopiesCoalesced{0};
  std::atomic<uint64_t> ImmOffsets{0};
  std::atomic<uint64_t> LocalStoreAddrs{0};
  std::atomic<uint64_t> FakeStoreSinks{0};
  std::atomic<uint64_t> RelAddrFolds{0};
  std::atomic<uint64_t> A0Narrowed{0};
  std::atomic<uint64_t> TexA1Offsets{0};
  std::atomic<uint64_t> DescriptorForms{0};
  std::atomic<uint64_t> GradientA1Samples{0};
  std::atomic<uint64_t> PreambleLoads{0};
  std::atomic<uint64_t> GroupLoadsDropped{0};
  std::atomic<uint64_t> PairMovesRemoved{0};
  std::atomic<uint64_t> DeadChannels{0};
  std::atomic<uint64_t> GlobalLoadGroups{0};
  std::atomic<uint64_t> InitialTextures{0};
  std::atomic<uint64_t> InitialTextureMuls{0};
  std::atomic<uint64_t> InitialBarys{0};
  std::atomic<uint64_t> InitialConsts{0};
  std::atomic<uint64_t> BooleansWidened{0};
  std::atomic<uint64_t> ChainsFolded{0};
  std::atomic<uint64_t> SamplerCopyGroups{0};
  std::atomic<uint64_t> ConstCondBranches{0};
  std::atomic<uint64_t> AndOrBranches{0};
  std::atomic<uint64_t> ScalarInputs{0};
  std::atomic<uint64_t> InOutTies{0};
  void reset();
};
PeepholeCounts &getPeepholeCounts();

// Constant shape of a multiplier (Zero, Power, TwoTerm, RunDiff, Small or
// none) with its parameters.
struct VGPUMulShape {
  enum Kind { Zero, Power, TwoTerm, RunDiff, Small, None } K = None;
  unsigned Lo = 0, Hi = 0;
  bool Negated = false;
  static VGPUMulShape of(int32_t V);
};

class VGPUPeepholeOptimizer : public VGPUMachineFunctionPass {
public:
  static char ID;
  using Pos = MachineBasicBlock::iterator;

  explicit VGPUPeepholeOptimizer(unsigned PeepholeMode = 0,
                                 bool RunLocalCSE = false);
  StringRef getPassName() const override { return "VGPU Peephole Optimizer"; }
  // IR dump printers go around this pass.
  bool isDumpable() const override { return true; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  unsigned getPeepholeMode() const { return PeepholeMode; }
  bool getRunLocalCSE() const { return RunLocalCSE; }

  // Drivers.
  bool runPeepholes(MachineFunction &MF);
  void runFunctionPhase(MachineFunction &MF);
  void runConversionFolds();
  void applyPendingChanges(bool KeepKindedRegs);

  // Constant values of registers.
  bool getIntConstOfReg(Register R, uint32_t &V) const;
  bool getFloatConstOfReg(Register R, uint32_t &V) const;
  bool getFloatBitsOfConstReg(Register R, uint32_t &V) const;

  // 32-bit multiplies.
  bool expandI32Mul(Pos P);
  void emitMulByShiftAdd(MachineInstr &Mul, Register X, const VGPUMulShape &S);
  void emitMulBy16BitConst(MachineInstr &Mul, unsigned ConstIdx);
  void expandI32MulGeneral(MachineInstr &Mul);

  // Subgroup arithmetic.
  void expandSubgroupArithmetic();
  bool expandSubgroupArithSerial(MachineInstr &P);
  bool expandSubgroupArithClustered(MachineInstr &P);
  MachineBasicBlock *splitBlockBefore(MachineInstr &MI, MachineBasicBlock &MBB);
  std::pair<Register, Register> emitClusterStep(MachineBasicBlock &MBB,
                                                Register S, Register X,
                                                Register Y, unsigned Opc,
                                                unsigned Size, unsigned Mode);

  // Source legalisation.
  void legalizeConstSources(MachineInstr &MI);
  void copySourceToGPR(MachineInstr &MI, unsigned Src);
  bool isConstRegOperandAllowed(const MachineInstr &MI, unsigned Idx) const;
  bool isUniformRegOperandAllowed(const MachineInstr &MI, unsigned Idx) const;

  // Folds of the per-instruction driver.
  bool runLocalCSE(Pos &Walk, Pos Next, bool CheckDistance);
  bool mergeConstVector(MachineInstr &I, bool CheckDistance);

  // Constant vectors and copies of immediate moves (function phase).
  void runConstVectorCSE(MachineFunction &Fn);
  void runBlockConstVectorCSE(MachineBasicBlock &B);
  void groupImmediateMoves(Pos P);
  void ungroupImmediateMoves(Pos P);
  void rematerializeImmediateMove(Pos P);
  // The registers grouped into vectors in the current block; the bits set
  // are listed beside, so that a block clears only those.
  BitVector ConstVectorRegs;
  SmallVector<unsigned, 32> ConstVectorSet;

  // Constant registers forwarded into uses.
  bool forwardConstRegMove(Pos P);
  void foldAbsNegIntoUses(Pos P);
  void propagateConstRegCopies();
  bool isConstReg(Register R) const;
  Register findConstRegSource(const MachineOperand &Op) const;
  int getConstOperandSlot(const MachineInstr &I, unsigned K, bool ConstSource,
                          bool SingleConstSource, int &SwapWith) const;
  bool preferOtherConstOperand(const MachineInstr &I, unsigned A,
                               unsigned B) const;
  bool foldZeroMove(unsigned Unused, Pos &Walk);
  bool isMoveOfZero(const MachineInstr &MI) const;
  bool combineImmShifts(unsigned Unused, Pos &Walk);
  bool foldNegatedShiftAmount(unsigned Unused, Pos &Walk);
  bool foldNegIntoDP4Acc(Pos &Walk);

  // Patterns of the reverse walk; each returns the instruction that now
  // stands at the position (the rewritten one), or null without a change.
  void buildValueRangeTable();
  MachineInstr *removeRedundantSaturation(MachineInstr &I);
  void getClampSource(MachineInstr &I, MachineInstr *&Min, MachineInstr *&Max,
                      MachineInstr *&Src) const;
  bool getConstRegIntValue(Register R, uint32_t &V, bool ZeroExt) const;
  MachineInstr *formMultiplyAdd(MachineInstr &A);
  MachineInstr *emitMultiplyAdd(MachineInstr &M, MachineInstr &A, bool Exchange,
                                unsigned AddSrc, unsigned Opc, uint32_t Lo,
                                uint32_t Hi);
  MachineInstr *optimizeCmpSelect(MachineInstr &S);
  MachineInstr *rebuildCompareOpcode(MachineInstr &K, unsigned Opc);
  MachineInstr *rewriteSelectAsLogic(MachineInstr &S, unsigned Kind,
                                     unsigned ConstSrc);
  MachineInstr *foldLocalAddrImm(MachineInstr &I);
  void foldLocalAddrOffset(MachineInstr &M, int64_t O);
  // (source type, destination type, opcode) -> [low, high] as 32-bit words.
  std::map<std::tuple<unsigned, unsigned, unsigned>,
           std::pair<uint32_t, uint32_t>>
      ValueRangeTable;
  bool ValueRangeBuilt = false;

  // Copies, immediate offsets, local stores, output constants.
  bool coalesceCopy(Pos P);
  void foldImmOffsetIntoLoad(MachineInstr &I);
  static unsigned getImmOffsetOpcode(unsigned Opc);
  void foldLocalStoreAddress(MachineInstr &I);
  void sinkFakeStoreMoves(MachineBasicBlock &B);
  void optimizePreambleLDC();

  // Address-register patterns.
  struct RelAddrUseSlot {
    unsigned Opcode = 0;
    MachineInstr *User = nullptr;
    bool Swap = false;
  };
  std::array<RelAddrUseSlot, 4> RelAddrUseSlots;
  void foldRelAddrMove(Pos P);
  bool checkRelAddrUse(MachineOperand &Use, MachineInstr &R, unsigned Slot);
  MachineInstr *buildRelAddrUser(MachineOperand &Use, MachineInstr &R,
                                 unsigned Slot);
  void narrowA0AddressShift(MachineInstr &I);

  // Resource descriptors and the address register HW_A1.
  struct ResourceForm {
    int Opcode = -1;
    unsigned P = 0;
    bool SamplerFlag = false, KeepOld = false;
  };
  static ResourceForm convertResourceOpcode(const MachineInstr &I);
  bool moveTexResourceOffsetToA1(Pos P, Pos &Out);
  bool convertResourceDescriptorForm(Pos P, Pos &Out);
  bool convertGradientSampleToA1(Pos P);
  // A sample's texture-flags (attribute) immediate, the operand before its
  // resource operands; 0 when that is no immediate.
  static uint64_t getTexFlagsImm(const MachineInstr &I);
  bool materializeTexDescriptor(MachineInstr &I, bool SamplerFlag,
                                Register &Out);
  bool materializeMemDescriptor(MachineInstr &I, unsigned P, Register &Out);

  // Register groups.
  static bool isGlobalMemRead(const MachineInstr &MI);
  bool dropLocalLoadFromCombineVec(Pos P);
  bool removeRedundantPairMoves(Pos &Walk);
  bool eliminateDeadChannels(Pos &Walk);
  bool fixGlobalLoadCombineRegs(MachineInstr &Q);

  // Initial textures, interpolations and constants (function phase).
  bool formInitialTexture(Pos P, Pos &Out);
  bool canFormInitialTexture(ArrayRef<Register> Coords, MachineInstr &Sample);
  bool formInitialTextureMul(Pos P, Pos &Out);
  void formInitialBarys(MachineBasicBlock &B, bool InterpOnly);
  unsigned formInitialBaryGroup(MachineInstr *B1, MachineInstr *B2);
  MachineInstr *buildInitialBary(MachineInstr &B1, MachineInstr *B2,
                                 MachineInstr &S, Register D);
  bool formInitialBaryFromBary(Pos P, Pos &Out);
  bool joinInitialBaryResults(Pos P, Pos &Out);
  bool extendBarySourceUses(bool InterpOnly);
  bool formInitialConst();
  void anchorInitialBaryResults();

  // Booleans widened to 32 bits, conversion chains folded.
  void widenBooleanLogic();
  bool isWideBoolean(Register R);
  Register stripIntExtensions(Register R) const;
  void foldConversionChain(MachineInstr &I);
  Register isChainLink(MachineInstr &I, bool IgnoreVisited);
  Register isHalfToFloatLink(MachineInstr &I);
  unsigned updateChainState(MachineInstr &L, bool First);
  void rewriteChainEnd(MachineInstr &H, MachineInstr &L, unsigned N);
  void queueChainErase();
  bool usesOnlyLowByte(Register R) const;
  bool isLowByteUse(const MachineOperand &U) const;
  bool zeroExtendChainLoad(MachineInstr &H);
  bool retypeChainEnd(MachineInstr &H, MachineInstr &L);
  BitVector WideBooleanRegs;
  SmallVector<MachineInstr *, 8> WideningCandidates;
  SmallVector<MachineInstr *, 8> ChainList;
  unsigned ChainSrcWidth = 32, ChainSrcFlag = 0, ChainCurWidth = 32,
           ChainCurFlag = 0;

  // Copies after texture samples.
  struct SamplerCopy {
    unsigned Dst = 0, Src = 0, DstBase = 0, SrcBase = 0;
    uint16_t MoveOpc = 0;
    uint8_t Count = 1, Consecutive = 0, Valid = 1;
  };
  MachineBasicBlock::reverse_iterator
  vectorizeSamplerCopies(MachineBasicBlock::reverse_iterator P);
  bool emitVectorCopy(MachineBasicBlock::iterator At,
                      SmallVectorImpl<SamplerCopy> &Entries);

  // Branch forms.
  bool formConstCondBranch(Pos P);
  bool formAndOrBranch(Pos P);
  bool emitPredicateDef(MachineInstr &L, Register P);

  // Scalar input registers and input/output ties.
  struct ScalarRegCandidate {
    const Value *Handle = nullptr;
    VGPUValueRecord Record;
  };
  struct ScalarRegCopy {
    MCRegister SR;
    SmallVector<Register, 4> Old, New;
    SmallVector<MachineInstr *, 4> Copies;
    unsigned N = 0;
  };
  DenseMap<Register, MCRegister> ScalarRegMap;
  unsigned NextSR = 4;
  void assignScalarRegs();
  void collectScalarRegCandidates(SmallVectorImpl<ScalarRegCandidate> &Out);
  void rewriteScalarRegUser(MachineInstr &U, SmallVectorImpl<ScalarRegCopy> &Copies,
                            MachineBasicBlock::iterator At);
  bool feedsOutputMove(const MachineInstr &MI) const;
  struct InOutRecord {
    const void *Key = nullptr;
    uint64_t OutKey = 0;
    unsigned F = 0, N = 0;
    bool Input = false;
    SmallVector<unsigned, 16> Src;
  };
  void resolveInOutOverlap();
  void collectOutRegMoves(MachineBasicBlock &B, SmallVectorImpl<InOutRecord> &R);
  void collectFakeStoreMoves(MachineBasicBlock &B, SmallVectorImpl<InOutRecord> &R);
  void matchInOutRecords(SmallVectorImpl<InOutRecord> &R);
  int findOverlapPosition(const InOutRecord &R, const BitVector &Used,
                          const InOutRecord &S) const;
  void tieRegRun(unsigned First, unsigned N);

  // Deferred edits.
  SmallVector<MachineInstr *, 16> PendingErase;
  SmallVector<std::pair<Register, Register>, 16> PendingRegReplace;
  SmallVector<std::pair<MachineInstr *, MachineInstr *>, 16> PendingInsert;

  // Per-function state.
  SetVector<MachineBasicBlock *> PreambleBlocks;
  MachineBasicBlock *ExitBlock = nullptr;
  DenseMap<std::pair<Register, const TargetRegisterClass *>, Register> CopyMap;
  BitVector VRegBits;

  // Empties a block-local table. One grown past its first size starts
  // anew: a DenseMap cleared with few entries reallocates its buckets on
  // every clear, and walks them all.
  template <typename MapT> static void resetBlockTable(MapT &M) {
    if (M.getMemorySize() > 64 * sizeof(typename MapT::value_type))
      M = MapT();
    else
      M.clear();
  }
  // Sizes the block CSE tables once for a block of N instructions (most get
  // an entry) instead of growing them from their first size.
  void reserveBlockCSETables(unsigned N) {
    InstrIndex.reserve(N);
    CSEKeys.reserve(N);
    ValueNumber.reserve(N);
    DefInstr.reserve(N);
    FirstUseDistance.reserve(N);
  }

  // Block-local CSE state.
  DenseMap<MachineInstr *, unsigned> InstrIndex;
  // A key: the opcode (and a constant vector's length), then a kind and a
  // value per source; ten words at most, kept in place.
  struct CSEKey {
    static constexpr unsigned MaxWords = 10;
    uint64_t Words[MaxWords];
    unsigned Size = 0;
    CSEKey(std::initializer_list<uint64_t> L) {
      for (uint64_t W : L)
        push_back(W);
    }
    void push_back(uint64_t W) {
      VGPU_ASSERT(Size < MaxWords, "a CSE key of more than ten words");
      Words[Size++] = W;
    }
    bool operator==(const CSEKey &O) const {
      return Size == O.Size && std::equal(Words, Words + Size, O.Words);
    }
  };
  // The register and the instruction last recorded under a key.
  struct CSEEntry {
    Register Reg;
    MachineInstr *Instr = nullptr;
  };
  // Keys are looked up whole; a key starts with an opcode, so the two
  // reserved keys (a first word of all ones, or all ones less one) are
  // never made.
  struct CSEKeyInfo {
    static CSEKey getEmptyKey() { return CSEKey{~uint64_t(0)}; }
    static CSEKey getTombstoneKey() { return CSEKey{~uint64_t(0) - 1}; }
    static unsigned getHashValue(const CSEKey &K) {
      return unsigned(hash_combine_range(K.Words, K.Words + K.Size));
    }
    static bool isEqual(const CSEKey &A, const CSEKey &B) { return A == B; }
  };
  using CSETable = DenseMap<CSEKey, CSEEntry, CSEKeyInfo>;
  CSETable CSEKeys;
  // Makes I, defining D, the entry It of its key (found or made with no
  // insertion since).
  void recordCSEKey(CSETable::iterator It, Register D, MachineInstr &I);
  DenseMap<Register, Register> ValueNumber;
  DenseMap<Register, MachineInstr *> DefInstr;
  DenseMap<MachineInstr *, unsigned> FirstUseDistance;
  struct ImmTable {
    std::array<uint64_t, 20> Values = {};
    unsigned Count = 0;
    int find(uint64_t V) const;
    int insert(uint64_t V);
  };
  ImmTable CSEImmTable, CSEFloatTable;
  unsigned LastA1Imm = 65536;
  bool encodeKeyOperand(const MachineOperand &MO, CSEKey &Key);
  unsigned getInstrDistance(MachineInstr *A, MachineInstr *B) const;
  unsigned getFirstUseDistance(MachineInstr *Def);
  void updateFirstUseDistance(MachineInstr *Def, MachineInstr *User);

  // Function-level phase.
  MachineInstr *EntryInsertPoint = nullptr;
  unsigned InitialTextureLimit, InitialTextureMax;
  MachineInstr *InitialBarySource = nullptr;
  std::bitset<128> InitialBarySlots;
  MachineInstr *InitialAnchor = nullptr;
  SmallVector<MachineInstr *, 8> SubgroupArithList;
  // Counts of the main program (step 5 of the phase).
  unsigned FakeMoveCount = 0, BaryCount = 0, FullALUCount = 0,
           HalfALUCount = 0;
  unsigned BracIndex = 0;

  // Instruction counts of a lang-7 kernel (driver step 9t).
  unsigned KernelInstrCount = 0, KernelTexCount = 0, KernelNonALUCount = 0;

  // Shader-kind flags of the current function.
  bool IsLang7Kernel = false, IsLang7Kind14 = false, IsKind1Or15 = false,
       IsKind0Or2Or3 = false, IsMidSetKind = false, IsKind15 = false,
       HasFunctionAttr21 = false;
  unsigned ShaderLanguage = 0;

private:
  unsigned PeepholeMode;
  bool RunLocalCSE;
  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUSubtarget *ST = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *TRI = nullptr;
  MachineRegisterInfo *MRI = nullptr;

  unsigned generation() const;
  bool isMk3OrLater() const;
  bool isMk4OrLater() const;
  const TargetRegisterClass *classOf(Register R) const;
  MachineInstr *buildBefore(MachineInstr &Before, unsigned Opc, Register Def);
  Register newFull() const;
  MachineBasicBlock *copyBlockFor(const MachineInstr &MI) const;
  void computeMainProgramCounts();
  void cleanUpA1Writes();
  std::optional<unsigned> subgroupOp(const MachineInstr &P) const;
  unsigned subgroupMove(const MachineInstr &P) const;
  MachineInstr *buildOp(MachineBasicBlock &MBB, MachineBasicBlock::iterator At,
                        unsigned Opc, Register Def, Register A, Register B,
                        int64_t Flags, const DebugLoc &DL);
};

FunctionPass *createVGPUPeepholeOptimizerPass(unsigned PeepholeMode,
                                              bool RunLocalCSE);
// Enters the pass in the backend's factory table and LLVM's registry.
void registerVGPUPeepholeOptimizer();

} // namespace llvm

#endif // VGPU_PEEPHOLEOPTIMIZER_H
