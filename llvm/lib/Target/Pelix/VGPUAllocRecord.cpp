//===- VGPUAllocRecord.cpp - What an allocator without intervals did ------===//

#include "VGPUAllocRecord.h"

#include "VGPUInstrInfo.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// Checks a register allocation by replaying the code and tracking which virtual register's value
// each physical register and spill slot holds. The function's record supplies the rewritten
// operands, the values expected at block entries and the instructions that carry a value.
// checkAllocationRecord first repeats silent walks to settle what each block leaves behind, then
// walks once more with reporting on, and last compares the register marks with the budget.
// finishAllocationRecord stores the outcome in the record. The record points at instructions and
// blocks, so they must still exist when the check runs.
static cl::opt<bool> AllocRecord(
    "vgpu-alloc-record",
    cl::desc("Record the virtual register of every operand an allocator "
             "rewrites, for the allocation check"),
    cl::init(false), cl::Hidden);

// Only reports the option. getAllocRecord creates a record without asking, so the caller has to
// test this first.
bool llvm::allocRecordEnabled() { return AllocRecord; }

// The top two bits give the kind of slot and the low 30 its number: stack slot 2 becomes
// 0x80000002, local-memory slot 2 becomes 0xC0000002, and stack slot -1 becomes 0xBFFFFFFF. No key
// is 0, which leaves 0 free to mean no slot.
unsigned llvm::allocRecordSlotKey(bool LocalMemory, int Slot) {
  return (LocalMemory ? 0xC0000000u : 0x80000000u) | (unsigned(Slot) & 0x3FFFFFFFu);
}

// Creates the record on first use; the function info owns it, so the reference lasts no longer
// than that.
VGPUAllocRecord &llvm::getAllocRecord(MachineFunction &MF) {
  VGPUMachineFunctionInfo &FI = getVGPUFunctionInfo(MF);
  if (!FI.AllocRecord)
    FI.AllocRecord = std::make_unique<VGPUAllocRecord>();
  return *FI.AllocRecord;
}

// Never creates anything: null means no function info or no record.
VGPUAllocRecord *llvm::findAllocRecord(const MachineFunction &MF) {
  const auto *FI = MF.getInfo<VGPUMachineFunctionInfo>();
  return FI ? FI->AllocRecord.get() : nullptr;
}

// Returns an empty text when nothing is wrong, otherwise a description of the first fault found.
std::string llvm::checkAllocationRecord(const MachineFunction &MF,
                                        const VGPUAllocRecord &R) {
  std::string Msg;
  raw_string_ostream OS(Msg);
  const auto &ST = MF.getSubtarget<VGPUSubtarget>();
  // The virtual register an operand had before rewriting, by instruction and operand index.
  DenseMap<std::pair<const MachineInstr *, unsigned>, Register> Was;
  // Values the function defines: a reload of one never written (a vector
  // member nothing sets) carries nothing to check.
  DenseSet<Register> Defined;
  for (const VGPUAllocRecord::Operand &O : R.Operands) {
    Was[{O.MI, O.OpIdx}] = O.VReg;
    if (O.MI->getOperand(O.OpIdx).isDef())
      Defined.insert(O.VReg);
  }
  // A value that arrives at a block's entry counts as defined even if no recorded operand writes
  // it.
  for (const VGPUAllocRecord::Entry &E : R.Entries)
    Defined.insert(E.VReg);
  DenseMap<const MachineInstr *, Register> Carries(R.Carriers.begin(),
                                                    R.Carriers.end());
  const auto *TII = static_cast<const VGPUInstrInfo *>(ST.getInstrInfo());
  // Spill slots hold values too: stack objects and local-memory slots, keyed
  // apart from the registers.
  auto SlotKey = allocRecordSlotKey;
  // (slot key, stored register) of a spill store; (slot key, 0) else.
  auto SpillStore = [&](const MachineInstr &MI) -> std::pair<unsigned, unsigned> {
    int FI;
    if (Register S = TII->isStoreToStackSlot(MI, FI))
      return {SlotKey(false, FI), S.id()};
    unsigned Opc = MI.getOpcode();
    // The store has its slot in operand 0 and the value in operand 1; the matching load has its
    // slot in operand 1.
    if ((Opc == VGPU::SPILLBUFSTORE32 || Opc == VGPU::SPILLBUFSTORE16) &&
        MI.getOperand(0).isImm() && MI.getOperand(1).isReg())
      return {SlotKey(true, MI.getOperand(0).getImm()),
              MI.getOperand(1).getReg().id()};
    return {0, 0};
  };
  auto SpillLoad = [&](const MachineInstr &MI) -> unsigned {
    int FI;
    if (TII->isLoadFromStackSlot(MI, FI))
      return SlotKey(false, FI);
    unsigned Opc = MI.getOpcode();
    if ((Opc == VGPU::SPILLBUFLOAD32 || Opc == VGPU::SPILLBUFLOAD16) &&
        MI.getOperand(1).isImm())
      return SlotKey(true, MI.getOperand(1).getImm());
    return 0;
  };
  // The value (virtual register) each physical register holds.
  using State = DenseMap<unsigned, Register>;
  // Writing P also ends the values of all registers that overlap it. The overlaps are asked for
  // with the record's SinglePool setting, so they follow the register layout the allocator used.
  auto Clobber = [&](State &Holds, unsigned P) {
    Holds.erase(P);
    SmallVector<unsigned, 8> O;
    VGPURegisterInfo::getOverlappingRegs(O, ST, P, R.SinglePool);
    for (unsigned Q : O)
      Holds.erase(Q);
  };
  DenseMap<const MachineBasicBlock *, SmallVector<const VGPUAllocRecord::Entry *, 4>>
      EntriesOf;
  for (const VGPUAllocRecord::Entry &E : R.Entries)
    EntriesOf[E.MBB].push_back(&E);
  DenseMap<const MachineBasicBlock *, State> Exit;
  // Walks MBB from In; reports the first fault when Check is set.
  auto Walk = [&](const MachineBasicBlock &MBB, State Holds, bool Check,
                  bool &Failed) {
    for (const MachineInstr &MI : MBB) {
      // Reads are checked before any write of the same instruction takes effect, since an
      // instruction may overwrite a register it reads.
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (!MO.isReg() || !MO.getReg())
          continue;
        if (MO.getReg().isVirtual()) {
          if (Check && !Failed)
            OS << "virtual register " << printReg(MO.getReg()) << " left in "
               << MI;
          // Only the reporting walk can fail; the settling walks leave Failed alone.
          Failed |= Check;
          continue;
        }
        // An undef use reads no value, so there is nothing to compare.
        if (MO.isDef() || !MO.readsReg() || !Check || Failed)
          continue;
        auto It = Was.find({&MI, K});
        // An operand the allocator did not record cannot be judged and passes.
        if (It == Was.end())
          continue;
        auto H = Holds.find(MO.getReg().id());
        if (H == Holds.end() || H->second != It->second) {
          OS << "operand " << K << " reads " << printReg(MO.getReg())
             << " without the value of " << printReg(It->second) << ": "
             << MI;
          Failed = true;
        }
      }
      auto C = Carries.find(&MI);
      auto [StoreKey, Stored] = SpillStore(MI);
      if (StoreKey) {
        auto H = Holds.find(Stored);
        // Storing a register of unknown content must also forget the slot's old value, or a later
        // reload would be accepted on stale data.
        if (H == Holds.end()) {
          Holds.erase(StoreKey);
        } else {
          // The value is copied out first because indexing Holds may grow the map and invalidate
          // H.
          Register V = H->second;
          Holds[StoreKey] = V;
        }
      }
      unsigned LoadKey = SpillLoad(MI);
      if (LoadKey && C != Carries.end() && C->second &&
          Defined.count(C->second) && Check && !Failed) {
        auto H = Holds.find(LoadKey);
        // A reload on the way into a block may carry a PHI's value from the
        // slot of the value the PHI takes along that way.
        auto Incoming = [&](Register V) {
          // For a PHI p that takes a from block A, a reload in A that carries p may find a in the
          // slot. The predecessor test also allows the reload to sit in a block between A and the
          // PHI's block.
          for (const MachineBasicBlock *S : MBB.successors())
            for (const VGPUAllocRecord::Entry *E : EntriesOf.lookup(S))
              if (E->VReg == C->second)
                for (auto &[B, In] : E->Incoming)
                  if (In == V && (B == &MBB ||
                                  is_contained(MBB.predecessors(), B)))
                    return true;
          return false;
        };
        if (H == Holds.end() ||
            (H->second != C->second && !Incoming(H->second))) {
          OS << "a reload without the value of " << printReg(C->second)
             << " in its slot (";
          if (H == Holds.end())
            OS << "no value";
          else
            OS << "the value of " << printReg(H->second);
          OS << "): " << MI;
          Failed = true;
        }
      }
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (!MO.isReg() || !MO.isDef() || !MO.getReg())
          continue;
        unsigned P = MO.getReg().id();
        // The old contents go first, then the new value is taken from the operand's record, the
        // instruction's carrier or the reloaded slot, in that order. With none of these the
        // register holds nothing known.
        Clobber(Holds, P);
        auto It = Was.find({&MI, K});
        if (It != Was.end())
          Holds[P] = It->second;
        else if (C != Carries.end() && C->second)
          Holds[P] = C->second;
        else if (LoadKey && Holds.count(LoadKey)) {
          Register V = Holds.lookup(LoadKey);
          Holds[P] = V;
        }
      }
    }
    return Holds;
  };
  // Block exits until they settle; a block starts with what its visited
  // predecessors agree on.
  auto EntryOf = [&](const MachineBasicBlock &MBB) {
    State In;
    bool First = true;
    for (const MachineBasicBlock *P : MBB.predecessors()) {
      auto X = Exit.find(P);
      // A predecessor not walked yet is left out rather than taken as empty, so a loop header
      // starts from its entry edge and the back edge narrows it in a later round.
      if (X == Exit.end())
        continue;
      State Out = X->second;
      for (const VGPUAllocRecord::Entry *E : EntriesOf.lookup(&MBB)) {
        auto H = X->second.find(E->PhysReg);
        if (H == X->second.end())
          continue;
        bool Ok = H->second == E->VReg;
        // At a block entry a PHI's register changes its name: if it holds a at the end of P and
        // the PHI takes a from P, it holds the PHI's value from here on.
        for (auto &[B, V] : E->Incoming)
          Ok |= B == P && V == H->second;
        if (Ok)
          Out[E->PhysReg] = E->VReg;
      }
      if (First) {
        In = Out;
        First = false;
        continue;
      }
      SmallVector<unsigned, 16> Drop;
      // Keeps only what the predecessors agree on: a register holding a on one way in and b on
      // another has no known value.
      for (auto &[Reg, V] : In) {
        auto O = Out.find(Reg);
        if (O == Out.end() || O->second != V)
          Drop.push_back(Reg);
      }
      for (unsigned Reg : Drop)
        In.erase(Reg);
    }
    return In;
  };
  bool Failed = false;
  // Repeats until no block's exit state changes, for at most 64 rounds.
  for (unsigned Round = 0; Round != 64; ++Round) {
    bool Changed = false;
    for (const MachineBasicBlock &MBB : MF) {
      State Out = Walk(MBB, EntryOf(MBB), false, Failed);
      auto X = Exit.find(&MBB);
      if (X == Exit.end() || X->second != Out) {
        Exit[&MBB] = std::move(Out);
        Changed = true;
      }
    }
    if (!Changed || MF.size() == 1)
      break;
  }
  for (const MachineBasicBlock &MBB : MF) {
    // The exit states stay fixed from here on, and the first block with a fault ends the check.
    Walk(MBB, EntryOf(MBB), true, Failed);
    if (Failed)
      return Msg;
  }
  VGPUPressureRecord P;
  P.Full = R.HighWater[0];
  P.Half = R.HighWater[1];
  P.Scalar = R.HighWater[3];
  P.Uniform = R.HighWater[4];
  P.Packed = R.SinglePool;
  // A budget of 0 means there is no limit to test.
  if (R.Budget && !VGPURegisterInfo::fitsRegBudget(P, ST, R.Budget)) {
    OS << "final marks " << R.HighWater[0] << " full, " << R.HighWater[1]
       << " half exceed the budget of " << R.Budget << " components";
    return Msg;
  }
  return Msg;
}

// Does nothing for a function without a record. Otherwise Checked is what tells a passed check,
// with its empty Verdict, from one that has not run.
void llvm::finishAllocationRecord(const MachineFunction &MF) {
  const auto *FI = MF.getInfo<VGPUMachineFunctionInfo>();
  if (!FI || !FI->AllocRecord)
    return;
  FI->AllocRecord->Verdict = checkAllocationRecord(MF, *FI->AllocRecord);
  FI->AllocRecord->Checked = true;
}
