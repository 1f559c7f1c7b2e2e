//===- VGPUPostRAVectorize.h - Vector forms after allocation -----*- C++ -*-===//
//
// "Post-RA Vectorization for VGPU": the producers a COMBINEVEC names fold
// into repeated instructions or counted loads, stores of registers that are
// not consecutive are split, VECTORr pseudos become ordered lane
// instructions (scratch registers break cycles) and vector-load pseudos
// become loads over runs of consecutive registers.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_POSTRAVECTORIZE_H
#define VGPU_POSTRAVECTORIZE_H

#include "VGPUPassConfig.h"
#include "VGPUVectorize.h"

#include "llvm/ADT/SmallVector.h"

namespace llvm {

class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUTargetMachine;

class VGPUPostRAVectorize : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "Post-RA Vectorization for VGPU";

  struct LaneGroup {
    MachineInstr *Head = nullptr;
    unsigned Lanes = 1;
    VGPUVectorize::LaneMode Modes[3] = {-1, -1, -1};
  };
  struct LaneRecord {
    uint16_t Lane = 0;
    SmallVector<unsigned, 4> Dsts, Srcs;
    MachineOperand *DstOp = nullptr;
    MachineInstr *MI = nullptr;
  };

  VGPUPostRAVectorize() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  // Counters of the last functions (the benchmark reads them).
  struct Counters {
    unsigned LanesFolded = 0, RepeatedFormed = 0, VectorExpanded = 0,
             StoresSplit = 0, LoadsSplit = 0, ScratchMoves = 0;
    // The combiner's vector groups built and its borrowed registers; the
    // vector loads the mayvec conversion formed.
    unsigned VectorsBuilt = 0, BorrowedRegs = 0, MayVecLoads = 0;
  };
  static Counters &counters();

  bool collectCombineVecGroup(MachineInstr &P,
                              SmallVectorImpl<MachineInstr *> &Lanes);
  void vectorizeGroup(SmallVectorImpl<MachineInstr *> &Lanes,
                      bool SkipDependence);
  bool canVectorizePair(MachineInstr &Head, MachineInstr &Cand, int D,
                        VGPUVectorize::LaneMode Modes[3], bool SkipDependence);
  MachineInstr *splitStore(MachineInstr &Store);
  void expandVectorPseudo(MachineInstr &P);
  void splitVectorLoad(MachineInstr &L);

private:
  void rebuildScratch();
  void orderLanes(SmallVectorImpl<LaneRecord> &Records,
                  SmallVectorImpl<MachineInstr *> &Out, MachineInstr &P,
                  bool Full);
  bool emitReadyLanes(SmallVectorImpl<LaneRecord> &Pending,
                      SmallVectorImpl<MachineInstr *> &Out);
  void emitReadyMoves(SmallVectorImpl<MachineInstr *> &Moves,
                      ArrayRef<LaneRecord> Pending,
                      SmallVectorImpl<MachineInstr *> &Out, bool Full);
  void clearLane(unsigned Lane);
  bool laneReady(unsigned Lane) const;

  MachineFunction *MF = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  const VGPURegisterInfo *RI = nullptr;
  SmallVector<unsigned, 4> FullScratch, HalfScratch;
  unsigned Deps[4][4] = {};
};

FunctionPass *createVGPUPostRAVectorizePass();

} // namespace llvm

#endif // VGPU_POSTRAVECTORIZE_H
