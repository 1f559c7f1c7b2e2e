//===- VGPURegRewriter.h - The allocated function's final register form -*- C++ -*-===//
//
// "Register Rewrite for VGPU ": after allocation, redundant moves go, spill
// accesses to private memory are grouped, copies and multi-copies become
// moves (a parallel copy through the transfer graph), the pseudos are
// expanded or erased, and the target machine's output records learn where
// the outputs live.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_REGREWRITER_H
#define VGPU_REGREWRITER_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/IndexedMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineOperand.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/Support/Allocator.h"

#include <map>
#include <vector>

namespace llvm {

class MachineRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUSubtarget;
class VGPUTargetMachine;

class VGPURegRewriter : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "Register Rewrite for VGPU ";

  // One entry of the redundant-move table.
  enum ValueKind : unsigned { KindImm = 0, KindCopy = 1, KindUnknown = 2 };
  struct RegValue {
    unsigned Version = 0;
    unsigned Kind = KindUnknown;
    MachineOperand Imm = MachineOperand::CreateImm(0);
    unsigned SrcReg = 0;
    unsigned SrcVersion = 0;
  };
  using ValueTable = DenseMap<unsigned, RegValue>;

  VGPURegRewriter();
  StringRef getPassName() const override { return PassName; }
  bool isDumpable() const override { return true; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool doInitialization(Module &M) override {
    doDirectInitialization(M);
    return true;
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

  bool rewriteBlock(MachineBasicBlock &MBB);
  static bool hasResourceOperands(const MachineInstr &MI);
  void expandMultiCopy(MachineBasicBlock *MBB, MachineInstr *MI);
  MachineInstr *expandCopyToMoves(MachineBasicBlock *MBB, MachineInstr *MI);
  void setRegValue(ValueTable &T, unsigned Reg, unsigned Version,
                   unsigned Kind, const MachineOperand *Imm, unsigned SrcReg,
                   unsigned SrcVersion);

  // Counters of the last functions (the benchmark reads them).
  struct Counters {
    unsigned RedundantMoves = 0, CopiesExpanded = 0, TempsUsed = 0,
             SpillsClustered = 0;
  };
  static Counters &counters();

private:
  void setUp(MachineFunction &MF);
  bool eliminateRedundantMoves(MachineBasicBlock &MBB,
                                std::vector<MachineInstr *> &Order);
  void clusterSpillAccesses(MachineBasicBlock &MBB,
                            std::vector<MachineInstr *> &Order);
  void rewriteOutputRecords();
  void forwardExitOutputs();
  void updateOutputRecords();
  void checkOperandGroups(const MachineInstr &MI);
  bool rewriteOutRegMove(MachineBasicBlock &MBB, MachineInstr &MI);
  void hoistIBARY(MachineBasicBlock &MBB);
  // The expansions of the pseudos; true when MI goes.
  bool expandPseudo(MachineBasicBlock &MBB, MachineInstr &MI,
                    MachineBasicBlock *&Split);
  bool expandPredicatePseudo(MachineBasicBlock &MBB, MachineInstr &MI,
                             MachineBasicBlock *&Split);
  // Splits MBB after MI into F, T and J (J takes the rest and the
  // successors); MI's block branches on Pred to T.
  void splitForPredicate(MachineBasicBlock &MBB, MachineInstr &MI,
                         Register Pred, MachineBasicBlock *&F,
                         MachineBasicBlock *&T, MachineBasicBlock *&J);
  void emitTransfers(MachineBasicBlock &MBB, MachineInstr &MI,
                     ArrayRef<std::pair<unsigned, unsigned>> Transfers,
                     unsigned MoveOpc);
  void markUndefAfterErasedDef(MachineInstr &MI);

  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *RI = nullptr;
  const VGPUSubtarget *ST = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  IndexedMap<unsigned, VirtReg2IndexFunctor> VirtRegMap;
  DenseMap<unsigned, unsigned> PhysRegUseCount;
  // Each block's instructions in order, by number, for the rewriting walk.
  std::vector<std::vector<MachineInstr *>> BlockOrders;
  // The moves set aside, in block order.
  SmallVector<MachineInstr *, 32> PendingInstrs;
  std::map<int, unsigned> SpillBitMap;
  unsigned ReservedHalfReg = 0;
  bool ReservedHalfRegUsed = false;
  MachineBasicBlock *ExitBlock = nullptr;
  bool IsLang7Kind7 = false, IsMidSetKind = false;
  bool SinglePoolShare = false;
  BumpPtrAllocator Allocator;
};

FunctionPass *createVGPURegRewriterPass();
void registerVGPURegRewriter();

} // namespace llvm

#endif // VGPU_REGREWRITER_H
