//===- VGPUPreEmit.h - The pre-emit pass ------------------------*- C++ -*-===//
//
// The last rewriting pass before the end-of-input marking and the nop
// insertion, on physical registers: array records split, commutative
// sources ordered, unencodable pseudos erased, repeats merged, the chip
// workarounds applied, the scratch registers assigned, moves paired and the
// uniform preamble code placed.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_PREEMIT_H
#define VGPU_PREEMIT_H

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/MC/MCRegister.h"

#include <memory>

namespace llvm {

class Module;
class TargetRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;
class VGPUPseudoDefScan;

namespace VGPU {
// Part of the repeat rules of the machine-IR passes: whether a repeated
// instruction must be executed as separate instructions.
bool isRestrictedHalfRepeat(const MachineInstr &MI, bool KillSeen, bool OddOnly);
bool mustExpandRepeat(const MachineInstr &MI, bool HalfRestriction,
                      bool CheckAddrRegUse, bool KillSeen);
} // namespace VGPU

class VGPUPreEmit : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUPreEmit();
  ~VGPUPreEmit() override;
  StringRef getPassName() const override { return "VGPU pre-emit pass"; }
  bool runOnMachineFunction(MachineFunction &MF) override;
  // The per-function state; runOnMachineFunction starts with it.
  void setUp(MachineFunction &MF);

  bool orderCommutativeSources();
  // Whether the sources of MI change places, and the change.
  static bool wantsSourceSwap(const MachineInstr &MI);
  static void swapSources(MachineInstr &MI);
  // The blocks' instructions, bundled ones included, and the pseudos the
  // pass removes, in layout order as one walk found them: block I's run
  // from Starts[I] to Starts[I + 1] (its pseudos: PseudoStarts). Kept by
  // the pass from function to function.
  struct BlockLists {
    std::vector<MachineInstr *> Instrs;
    std::vector<MachineInstr *> Pseudos;
    std::vector<unsigned> Starts, PseudoStarts;
    void clear() {
      Instrs.clear();
      Pseudos.clear();
      Starts.clear();
      PseudoStarts.clear();
    }
    // Ends the last block's run.
    void endBlock() {
      Starts.push_back(unsigned(Instrs.size()));
      PseudoStarts.push_back(unsigned(Pseudos.size()));
    }
  };
  static bool isRemovedPseudo(const MachineInstr &MI);
  // Lists: every block's, or empty (the blocks are read). Left: the
  // instructions each block keeps, where Lists were given (else empty).
  bool removePseudos(const BlockLists &Lists, BlockLists &Left);
  void verifySinglePool();
  void splitArrayRecords();
  // Temps: the walk also gives each instruction it leaves its scratch and
  // stack registers (no chip rule runs between the two).
  // Left: the blocks' instructions from removePseudos, or empty (the
  // blocks are read).
  bool mergeRepeats(bool Temps, const BlockLists &Left);
  bool canMergeIntoRepeat(const MachineInstr &H, const MachineInstr &F,
                          unsigned Mode, unsigned K, unsigned &Mask);
  bool applyChipWorkarounds(const VGPUSubtarget &ST);
  // The chip's workaround words and the two of their rules that also
  // depend on the function and its language.
  struct ChipRuleInputs {
    uint32_t W0, W1;
    unsigned Lang;
    bool KernelOrMain, Half;
  };
  ChipRuleInputs chipRuleInputs(const VGPUSubtarget &ST) const;
  // Whether a rule of the chip's workarounds can change an instruction.
  bool anyChipRule(const VGPUSubtarget &ST) const;
  void checkExitDominance();
  bool insertAddrRegInit();
  // Picks the stack and scratch registers while the input and output
  // markers still name the registers the hardware fills and reads.
  void chooseTempRegisters();
  bool assignTempRegisters();
  // One instruction's scratch and stack registers; Defer: a missing
  // register is noted for finishTempRegisters, not reported at once.
  void assignTemps(MachineInstr &MI, bool Defer);
  void startTempRegisters();
  bool finishTempRegisters();
  // Frame layout where no prologue pass ran; private offsets beyond the
  // words' offset field summed into a register.
  // Swaps: the instructions whose sources change places, collected on the
  // way where the code it adds has none (Collected), for the next step.
  // Lists: the blocks' lists for the pseudo removal, where nothing was
  // added (else empty).
  bool finishPrivateAddresses(SmallVectorImpl<MachineInstr *> &Swaps,
                              bool &Collected, BlockLists &Lists);
  void layOutFrame();
  void expandTempRegSaveRestore();
  bool pairMovesIntoSwizzle();
  bool moveUniformPreambleCode();

private:
  bool buildGetOneLoop(MachineInstr &I, MachineBasicBlock *&Tail);
  bool rewriteRepeat(MachineInstr &I, bool AddrRegRepeat, bool LargeFunction,
                     bool &Prepared);

  // The pseudo removal's block scan and lists, kept for the next function.
  std::unique_ptr<VGPUPseudoDefScan> PseudoScan;
  BlockLists Lists, OwnLists, Left;
  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUSubtarget *ST = nullptr;
  const TargetInstrInfo *TII = nullptr;
  const Module *M = nullptr;
  bool Kind1Or15 = false, Kind0Or2Or3 = false, MidKind = false, Lang7Kind7 = false;
  bool HalfRestriction = false;
  bool StackPointerUsed = false;
  MCRegister StackReg, Scratch32, Scratch16;
  unsigned UsedMask = 0;
  // What assignTemps saw: an instruction other than a save or restore, a
  // save or restore, the first missing register (1 full, 2 half, 3 stack).
  bool TempOther = false, TempSaveRestore = false;
  unsigned TempFault = 0;
  SmallVector<MachineInstr *, 4> Exits, AddrUsers, KillList;
  // While mergeRepeats runs: the last follower whose destination was read,
  // and that record. A follower left alone is the next head, unchanged.
  const MachineInstr *LastFollower = nullptr;
  VGPUOperandRecord LastFollowerDst;
  bool MergingRepeats = false;
};

MachineFunctionPass *createVGPUPreEmitPass();

} // namespace llvm

#endif // VGPU_PREEMIT_H
