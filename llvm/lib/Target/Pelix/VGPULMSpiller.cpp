//===- VGPULMSpiller.cpp - Spill slots in local memory --------------------===//
//
// Slots are numbered while the allocator runs. After allocation the pass
// checks that the slots of all threads fit the local memory that is left;
// then slots whose lifetimes never meet share a colour, each thread computes
// the base of its block once at entry and the pseudo-instructions become
// local loads and stores; otherwise every slot is a private stack object.
//
//===----------------------------------------------------------------------===//

#include "VGPULMSpiller.h"
#include "VGPUFrameLowering.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>

using namespace llvm;

// Switched off, this leaves Enabled zero: createSpillSlot then hands out frame indices at once,
// the store and load helpers emit ordinary stack accesses, and lowerSpills ends as NothingToDo.
static cl::opt<bool> LMSpilling("lm-spilling", cl::init(true),
                                cl::desc("Enable spilling to LM"));
// Adds a run of checkLocalLayout after the rewrite. A failure is only recorded for
// takeLMCheckFailures; the rewritten code stays as it is.
static cl::opt<bool> LMCheck("vgpu-lm-check", cl::Hidden, cl::init(false),
                            cl::desc("Prove each local-memory spill layout"));

static std::vector<std::string> &lmCheckFailures() {
  static std::vector<std::string> F;
  return F;
}

namespace {

// The function gives its target machine as const, yet named values and spill records are written
// into it here, hence the cast.
VGPUTargetMachine &targetOf(const MachineFunction &MF) {
  return const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
}

// File index back to the class a slot is stored with.
const TargetRegisterClass *fileClass(unsigned File) {
  // The order must match the numbers getRegFile returns. A byte register comes back as the half
  // class, because both share file 1.
  static const TargetRegisterClass *const Classes[] = {
      &VGPU::FullRCRegClass,  &VGPU::HalfRCRegClass, &VGPU::PredRCRegClass,
      &VGPU::SGPRCRegClass,   &VGPU::UGPRCRegClass,  &VGPU::HUGPRCRegClass};
  VGPU_ASSERT(File <= 5, "spill slot of no register file");
  return Classes[File];
}

bool isSpillStore(unsigned Opc) {
  return Opc == VGPU::SPILLBUFSTORE32 || Opc == VGPU::SPILLBUFSTORE16;
}
bool isSpillLoad(unsigned Opc) {
  return Opc == VGPU::SPILLBUFLOAD32 || Opc == VGPU::SPILLBUFLOAD16;
}
// The slot immediate: operand 0 of a store, 1 of a load.
unsigned slotOf(const MachineInstr &MI) {
  // A load has its destination register in front, which moves the slot one operand on.
  return unsigned(MI.getOperand(isSpillStore(MI.getOpcode()) ? 0 : 1).getImm());
}

// The local-memory size and reserve of the chip feature table.
void localMemoryOf(const VGPUTargetMachine &TM, int64_t &Size, int64_t &Reserve) {
  const vgpu::VGPUTargetFeatures &Features =
      TM.getSubtargetImpl()->getVGPUTriple().getGPUFeatures();
  // Without a feature table 36864 - 4096 = 32768 bytes remain, which is just enough for
  // lowerSpills to choose its larger cap.
  Size = 36864, Reserve = 4096;
  if (Features.hasTable()) {
    Size = Features.getValue(18);
    Reserve = Features.getValue(17);
  }
}

} // namespace

// Classes are compared by address, so a subclass of a listed class does not match and ends at the
// assertion. The numbers index FreeLists, the size table and fileClass, so all of them must change
// together.
unsigned LMSpillRecord::getRegFile(const TargetRegisterClass *RC) {
  if (RC == &VGPU::FullRCRegClass)
    return 0;
  if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass)
    return 1;
  if (RC == &VGPU::PredRCRegClass)
    return 2;
  if (RC == &VGPU::SGPRCRegClass)
    return 3;
  if (RC == &VGPU::UGPRCRegClass)
    return 4;
  VGPU_ASSERT(RC == &VGPU::HUGPRCRegClass, "spill of a class without a register file");
  return 5;
}

unsigned LMSpillRecord::getFileSlotSize(unsigned File) {
  static const unsigned Sizes[] = {4, 2, 2, 4, 4, 2};
  VGPU_ASSERT(File <= 5, "spill slot of no register file");
  return Sizes[File];
}

LMSpillRecord::LMSpillRecord(MachineFunction &MF)
    : MF(MF), TII(targetOf(MF).getInstrInfo()) {
  // The vectors are built inside the bump allocator, which gives back memory but runs no
  // destructors; the destructor below therefore ends each one by hand.
  for (auto *&L : FreeLists)
    L = new (Alloc.Allocate<std::vector<uint32_t>>()) std::vector<uint32_t>();
  const Module &M = *MF.getFunction().getParent();
  Enabled = LMSpilling && (VGPU::isKind15(M) || VGPU::isShaderKindInMidSet(M)) &&
            VGPU::getShaderLanguage(M) == 7;
}

LMSpillRecord::~LMSpillRecord() {
  // This body runs before the members are destroyed, so Alloc still holds the vectors at this
  // point.
  for (auto *L : FreeLists)
    L->~vector();
}

// Only reuse is forgotten. SlotFiles and RunningSize stay, so numbers already handed out keep
// their meaning.
void LMSpillRecord::resetFreeSlots() {
  for (auto *L : FreeLists)
    L->clear();
}

int32_t LMSpillRecord::createSpillSlot(const TargetRegisterClass *RC) {
  unsigned File = getRegFile(RC);
  // Only files 0 to 2 have a free list, so the range test must come before the index. A reused
  // slot is already recorded and adds nothing to RunningSize.
  if (File <= 2 && !FreeLists[File]->empty()) {
    uint32_t S = FreeLists[File]->back();
    FreeLists[File]->pop_back();
    return int32_t(S);
  }
  // Frame indices and slot numbers are separate numberings that both start at 0. The store and
  // load helpers repeat this same test, so that a number is read the way it was made; change all
  // three together.
  if (RC == &VGPU::PredRCRegClass || !Enabled) {
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    return MF.getFrameInfo().CreateSpillStackObject(TRI.getSpillSize(*RC),
                                                    TRI.getSpillAlign(*RC));
  }
  // Sized as stored (a byte register is stored as a half one) and aligned,
  // so that no access straddles its neighbour.
  SlotFiles.push_back(File);
  unsigned Size = getFileSlotSize(File);
  // This is the size with no sharing, in order of creation. A half slot and then a full one give 0
  // + 2 = 2, rounded up to 4, plus 4 = 8. The slot's number is its index in SlotFiles.
  RunningSize = uint32_t(alignTo(RunningSize, Size)) + Size;
  return int32_t(SlotFiles.size() - 1);
}

void LMSpillRecord::storeRegToSpillSlot(MachineBasicBlock &MBB,
                                        MachineBasicBlock::iterator Pos,
                                        Register Src, int32_t Slot,
                                        const TargetRegisterClass *RC,
                                        const TargetRegisterInfo *TRI) {
  if (RC == &VGPU::PredRCRegClass || !Enabled) {
    TII->storeRegToStackSlot(MBB, Pos, Src, true, Slot, RC, TRI, Register());
    return;
  }
  // At the end of a block there is no instruction to take a location from, and the end iterator
  // must not be dereferenced.
  DebugLoc DL = Pos != MBB.end() ? Pos->getDebugLoc() : DebugLoc();
  unsigned Opc = getFileSlotSize(getRegFile(RC)) == 4 ? VGPU::SPILLBUFSTORE32
                                                      : VGPU::SPILLBUFSTORE16;
  BuildMI(MBB, Pos, DL, TII->get(Opc)).addImm(Slot).addReg(Src).addImm(1);
}

void LMSpillRecord::loadRegFromSpillSlot(MachineBasicBlock &MBB,
                                         MachineBasicBlock::iterator Pos,
                                         Register Dst, int32_t Slot,
                                         const TargetRegisterClass *RC,
                                         const TargetRegisterInfo *TRI) {
  if (RC == &VGPU::PredRCRegClass || !Enabled) {
    TII->loadRegFromStackSlot(MBB, Pos, Dst, Slot, RC, TRI, Register());
    return;
  }
  DebugLoc DL = Pos != MBB.end() ? Pos->getDebugLoc() : DebugLoc();
  unsigned Opc = getFileSlotSize(getRegFile(RC)) == 4 ? VGPU::SPILLBUFLOAD32
                                                      : VGPU::SPILLBUFLOAD16;
  BuildMI(MBB, Pos, DL, TII->get(Opc), Dst).addImm(Slot).addImm(1);
}

// Decides where the slots live. Each test that can still choose private memory comes before
// emitThreadBase, because spillToPrivateMemory needs the pseudo-instructions in place and
// rewriteToLocalMemory erases them.
void LMSpillRecord::lowerSpills() {
  if (SlotFiles.empty() || !Enabled) {
    Result = NothingToDo;
    return;
  }
  VGPUTargetMachine &TM = targetOf(MF);
  StringRef Name = MF.getFunction().getName();
  Used = TM.lookupNamedValue(Name);
  int64_t Size, Reserve;
  localMemoryOf(TM, Size, Reserve);
  int64_t Avail = Size - Reserve;
  // The cap is either the full 32768 or at most 16384: 24576 bytes available give 16384, and 10000
  // give 10000. A reserve larger than the memory gives 0, which the next test turns into private
  // memory even when Used is 0.
  Cap = Avail >= 32768 ? 32768 : uint32_t(std::max<int64_t>(0, std::min<int64_t>(Avail, 16384)));
  auto Fallback = [&] {
    spillToPrivateMemory();
    Result = PrivateMemory;
  };
  if (Cap <= Used)
    return Fallback();
  uint32_t Threads = TM.getFunctionAttr(&MF.getFunction(), 5);
  // Zero would also make Stride zero, and the budget is divided by it below.
  if (Threads == 0)
    return Fallback();
  // No recorded shape (X 0) cannot give the threads their blocks.
  std::array<uint32_t, 3> Shape = TM.getRecordedList(MF);
  // emitThreadBase numbers the threads from two id registers only, so the third dimension must be
  // 1 or several threads would get the same block.
  if (Shape[0] == 0 || Shape[2] != 1)
    return Fallback();
  // The count is rounded up to a multiple of 64, so 100 threads reserve 128 blocks. With Cap 32768
  // and nothing used, each block may then take 32768 / 128 = 256 bytes.
  Stride = uint32_t(alignTo(Threads, 64));
  unsigned N = SlotFiles.size();
  SlotColour.resize(N);
  ColourSize.resize(N);
  // Each slot starts with a colour of its own, so the offsets can be computed whether or not
  // packSlots runs.
  for (unsigned I = 0; I != N; ++I) {
    SlotColour[I] = I;
    ColourSize[I] = getFileSlotSize(SlotFiles[I]);
  }
  // Packing is tried only when the plain layout is too large but below three times the budget.
  // With a budget of 256, 300 bytes are packed, while 768 go straight on to the fallback.
  Budget = (Cap - Used) / Stride;
  if (Budget < RunningSize && RunningSize < 3 * Budget)
    packSlots();
  // This replaces RunningSize with the laid-out size, padding included, so the comparison with
  // Budget has to follow it.
  computeColourOffsets();
  if (RunningSize > Budget)
    return Fallback();
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  // One ordinary stack object sends all slots to private memory. A predicate spill is enough,
  // since createSpillSlot made a stack object for it.
  if (MFI.getObjectIndexEnd() > 0)
    return Fallback();
  // HW_SP is about to become the thread's base, so no instruction may already use it or name a
  // frame index. The scan must run before emitThreadBase, which writes HW_SP itself.
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB.instrs())
      for (const MachineOperand &MO : MI.operands())
        if ((MO.isReg() && MO.getReg() == VGPU::HW_SP) || MO.isFI())
          return Fallback();
  // The threads find their blocks through the local id's registers.
  const GlobalVariable *LocalId =
      MF.getFunction().getParent()->getGlobalVariable("_CL_local_id", true);
  VGPUValueRecord Rec;
  if (!LocalId || !TM.lookupGlobalRecord(LocalId, Rec))
    return Fallback();
  // emitThreadBase repeats this choice of register, and the two must agree: the check here is what
  // lets it use the register without testing it again.
  Register R = Rec.HWReg >= 0 && Rec.Kind ? Register(VGPURegisterInfo::fromArchReg(uint32_t(Rec.HWReg)))
                                         : Register(Rec.FirstReg);
  if (!R.isPhysical())
    return Fallback();
  // Both steps need the final RunningSize and ColourOffset.
  emitThreadBase();
  rewriteToLocalMemory();
  if (LMCheck) {
    std::string Why = checkLocalLayout();
    if (!Why.empty())
      lmCheckFailures().push_back(Name.str() + ": " + Why);
  }
  // Recorded last, because emitThreadBase looks up the same name and must still find the bytes
  // used before the spill area. Blocks of 12 bytes at a stride of 128 add 1536.
  TM.addNamedValue(Name, RunningSize * Stride);
  Result = LocalMemory;
}

// Returns the first broken rule as text, or an empty string. It reads the emitted instructions
// rather than the slots, since the pseudo-instructions are gone by now.
std::string LMSpillRecord::checkLocalLayout() const {
  // The threads' blocks follow each other from Used: they are disjoint when
  // each access stays in its block, and inside Cap when the last one ends
  // there.
  if (!RunningSize)
    return "empty per-thread block";
  // Widened to 64 bits so that a large product cannot wrap round and appear to fit.
  if (uint64_t(Used) + uint64_t(Stride) * RunningSize > Cap)
    return "the blocks of " + std::to_string(Stride) + " threads end past " +
           std::to_string(Cap);
  unsigned N = ColourSize.size();
  for (unsigned A = 0; A != N; ++A) {
    // packSlots leaves size 0 for colours that no slot took.
    if (!ColourSize[A])
      continue;
    // Thread k's block starts k * RunningSize bytes further on, so the block size must be a
    // multiple of the colour's size as well as the offset.
    if (ColourOffset[A] % ColourSize[A] || RunningSize % ColourSize[A])
      return "colour " + std::to_string(A) + " is not aligned to its size";
    if (ColourOffset[A] + ColourSize[A] > RunningSize)
      return "colour " + std::to_string(A) + " ends past the block";
    // The ranges are half open: bytes 0 to 3 and a colour starting at 4 only touch and do not
    // count as overlapping.
    for (unsigned B = A + 1; B != N; ++B)
      if (ColourSize[B] && ColourOffset[A] < ColourOffset[B] + ColourSize[B] &&
          ColourOffset[B] < ColourOffset[A] + ColourSize[A])
        return "colours " + std::to_string(A) + " and " + std::to_string(B) + " overlap";
  }
  for (unsigned S = 0; S != SlotFiles.size(); ++S)
    if (getFileSlotSize(SlotFiles[S]) > ColourSize[SlotColour[S]])
      return "slot " + std::to_string(S) + " is wider than its colour";
  // Every access: HW_TREG32 = HW_SP + off, then the access through it.
  for (const MachineBasicBlock &MBB : MF) {
    // The value -1 means that no address has been formed. It lies below every colour, so an access
    // with no add before it is reported.
    int64_t Off = -1;
    for (const MachineInstr &MI : MBB) {
      unsigned Opc = MI.getOpcode();
      // The adds in emitThreadBase that build the used offset read HW_TREG32, not HW_SP, and so
      // are not taken for a slot address.
      if (Opc == VGPU::IADDri && MI.getOperand(0).getReg() == VGPU::HW_TREG32 &&
          MI.getOperand(1).getReg() == VGPU::HW_SP) {
        Off = MI.getOperand(2).getImm();
        continue;
      }
      unsigned Size = Opc == VGPU::FLOADl || Opc == VGPU::FSTOREl     ? 4
                      : Opc == VGPU::HFLOADl || Opc == VGPU::HFSTOREl ? 2
                                                                      : 0;
      // A load names its base after the destination, a store names it first. Local accesses
      // through another base are not spills and are skipped.
      bool Base = Size && MI.getOperand(Opc == VGPU::FLOADl || Opc == VGPU::HFLOADl ? 1 : 0)
                                  .getReg() == VGPU::HW_TREG32;
      if (!Base)
        continue;
      bool Inside = false;
      for (unsigned C = 0; C != N && !Inside; ++C)
        Inside = ColourSize[C] && Off >= int64_t(ColourOffset[C]) &&
                 Off + Size <= int64_t(ColourOffset[C]) + ColourSize[C] && Off % Size == 0;
      if (!Inside)
        return "an access of " + std::to_string(Size) + " bytes at offset " +
               std::to_string(Off) + " is outside its colour";
      // An address serves one access only; the next must form its own, as rewriteToLocalMemory
      // does.
      Off = -1;
    }
  }
  return "";
}

std::vector<std::string> llvm::takeLMCheckFailures() {
  std::vector<std::string> F;
  // The swap leaves the shared list empty, so each message is handed out once.
  F.swap(lmCheckFailures());
  return F;
}

// Gives each slot its own stack object, without sharing, and needs no colours, so lowerSpills can
// call it from any of its early tests.
void LMSpillRecord::spillToPrivateMemory() {
  MachineFrameInfo &MFI = MF.getFrameInfo();
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  std::vector<int> FI;
  // Objects are made in slot order, so FI[S] belongs to slot S.
  for (uint32_t File : SlotFiles) {
    const TargetRegisterClass *RC = fileClass(File);
    FI.push_back(MFI.CreateStackObject(TRI.getSpillSize(*RC), TRI.getSpillAlign(*RC),
                                       /*isSpillSlot=*/false));
  }
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB)) {
      unsigned Opc = MI.getOpcode();
      if (!isSpillStore(Opc) && !isSpillLoad(Opc))
        continue;
      unsigned S = slotOf(MI);
      VGPU_ASSERT(S < FI.size(), "spill pseudo-instruction of no slot");
      const DebugLoc &DL = MI.getDebugLoc();
      if (isSpillLoad(Opc)) {
        BuildMI(MBB, MI, DL,
                TII->get(Opc == VGPU::SPILLBUFLOAD32 ? VGPU::FLOADp : VGPU::HFLOADp),
                MI.getOperand(0).getReg())
            .addFrameIndex(FI[S])
            .addImm(0)
            .addImm(1)
            .addImm(1);
      } else {
        bool Full = Opc == VGPU::SPILLBUFSTORE32;
        Register V = MI.getOperand(1).getReg();
        auto B = BuildMI(MBB, MI, DL, TII->get(Full ? VGPU::FSTOREp : VGPU::HFSTOREp))
                     .addFrameIndex(FI[S])
                     .addImm(0);
        for (int K = 0; K != 4; ++K)
          B.addReg(V, getKillRegState(Full));
        B.addImm(1).addImm(1);
      }
      // The loop has already moved on to the next instruction, so erasing this one does not
      // disturb it.
      MI.eraseFromParent();
    }
}

// Finds which slots hold a needed value at the same time, by backward liveness over single
// instructions, then colours them greedily so that slots never needed together share space.
void LMSpillRecord::packSlots() {
  unsigned N = SlotFiles.size();
  // A single slot has nothing to share with; the colour set in lowerSpills stands.
  if (N < 2)
    return;
  using SlotSet = BitVector;
  // Each instruction maps to its live-in and live-out slots. The map is ordered by address, but it
  // is only used to merge sets, so the order does not affect the result.
  std::map<const MachineInstr *, std::pair<SlotSet, SlotSet>> Live;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : MBB)
      Live[&MI] = {SlotSet(N), SlotSet(N)};
  // The live-in set at a block's start: that of its first instruction, or
  // of its successors when it is empty.
  std::function<SlotSet(const MachineBasicBlock *, unsigned)> BlockIn =
      [&](const MachineBasicBlock *B, unsigned Depth) {
        if (!B->empty())
          return Live[&*B->begin()].first;
        // An empty block passes on what its successors need. The depth limit ends the recursion
        // when empty blocks form a loop.
        SlotSet S(N);
        if (Depth < MF.size())
          for (const MachineBasicBlock *Succ : B->successors())
            S |= BlockIn(Succ, Depth + 1);
        return S;
      };
  // Sets only grow and hold at most N bits, so the rounds end. More than one is needed when a loop
  // carries a slot back to a block already visited.
  for (bool Changed = true; Changed;) {
    Changed = false;
    for (auto BI = MF.rbegin(); BI != MF.rend(); ++BI) {
      SlotSet Out(N);
      for (const MachineBasicBlock *Succ : BI->successors())
        Out |= BlockIn(Succ, 0);
      // Out carries the live-in set of the instruction below. A store ends the need for its slot
      // going upwards and a load starts it: for a store and then a load of slot 0, the slot is
      // live between the two and not above the store.
      for (auto II = BI->rbegin(); II != BI->rend(); ++II) {
        auto &[In, LiveOut] = Live[&*II];
        SlotSet Old = LiveOut;
        LiveOut |= Out;
        Changed |= LiveOut != Old;
        SlotSet Cur = LiveOut;
        unsigned Opc = II->getOpcode();
        if (isSpillStore(Opc))
          Cur.reset(slotOf(*II));
        else if (isSpillLoad(Opc))
          Cur.set(slotOf(*II));
        Old = In;
        In |= Cur;
        Changed |= In != Old;
        Out = In;
      }
    }
  }
  std::vector<BitVector> Interferes(N, BitVector(N));
  // Marks all slots of a set as conflicting with each other. Each also conflicts with itself,
  // which does no harm because colouring looks only at lower-numbered slots.
  auto Clique = [&](const SlotSet &S) {
    for (unsigned A : S.set_bits())
      Interferes[A] |= S;
  };
  for (auto &[MI, Sets] : Live) {
    Clique(Sets.first);
    // A store writes its colour: no slot live across it may share it.
    if (isSpillStore(MI->getOpcode())) {
      // A store whose slot is never loaded appears in no live set, yet it still writes memory.
      // With slot 0 live after a store to slot 1, this records the pair {0, 1}.
      SlotSet S = Sets.second;
      S.set(slotOf(*MI));
      Clique(S);
    }
  }
  SlotColour.assign(N, 0);
  for (unsigned I = 1; I != N; ++I) {
    BitVector Marked(N);
    for (unsigned J = 0; J != I; ++J)
      if (Interferes[I][J])
        Marked.set(SlotColour[J]);
    unsigned C = 0;
    while (C < I && Marked[C])
      ++C;
    SlotColour[I] = C;
  }
  // A colour is as wide as its widest slot. The array keeps N entries, and unused colours stay at
  // 0.
  ColourSize.assign(N, 0);
  RunningSize = 0;
  for (unsigned I = 0; I != N; ++I)
    ColourSize[SlotColour[I]] =
        std::max(ColourSize[SlotColour[I]], getFileSlotSize(SlotFiles[I]));
  // A plain sum without padding; computeColourOffsets replaces it with the real size.
  for (uint32_t S : ColourSize)
    RunningSize += S;
}

void LMSpillRecord::computeColourOffsets() {
  unsigned N = ColourSize.size();
  ColourOffset.assign(N, 0);
  // Widest starts at 1 so that the final rounding never divides by zero.
  uint32_t End = 0, Widest = 1;
  for (unsigned K = 0; K != N; ++K) {
    // Each colour on a multiple of its own size; the block a multiple of
    // its widest colour, so every thread's accesses stay aligned.
    uint32_t Size = ColourSize[K];
    // An empty colour takes the current end, since rounding to a multiple of 0 is not allowed.
    ColourOffset[K] = Size ? uint32_t(alignTo(End, Size)) : End;
    End = ColourOffset[K] + Size;
    Widest = std::max(Widest, Size);
  }
  // Sizes 2, 4, 2 get offsets 0, 4, 8 and end at 10; rounded up to the widest, 4, the block takes
  // 12 bytes.
  RunningSize = uint32_t(alignTo(End, Widest));
}

// Leaves Used + thread number * RunningSize in HW_SP. With shape {8, 4, 1}, ids 3 and 2 give
// thread 3 * 4 + 2 = 14; blocks of 12 bytes and 512 bytes used give 14 * 12 + 512 = 680.
void LMSpillRecord::emitThreadBase() {
  VGPUTargetMachine &TM = targetOf(MF);
  const GlobalVariable *LocalId =
      MF.getFunction().getParent()->getGlobalVariable("_CL_local_id", true);
  VGPUValueRecord Rec;
  if (!LocalId || !TM.lookupGlobalRecord(LocalId, Rec))
    return;
  Register R = Rec.HWReg >= 0 && Rec.Kind ? Register(VGPURegisterInfo::fromArchReg(uint32_t(Rec.HWReg)))
                                         : Register(Rec.FirstReg);
  std::array<uint32_t, 3> Shape = TM.getRecordedList(MF);
  MachineBasicBlock &Entry = MF.front();
  // Each instruction goes in before the block's original first one, so they stand in the order
  // they are built here.
  MachineBasicBlock::iterator Pos = Entry.begin();
  DebugLoc DL = Pos != Entry.end() ? Pos->getDebugLoc() : DebugLoc();
  BuildMI(Entry, Pos, DL, TII->get(VGPU::IMUL24ri), VGPU::HW_SP)
      .addReg(R)
      .addImm(int64_t(Shape[1]) * Shape[2])
      .addImm(1);
  // The second id is read from the register numbered directly after R, so the two must be
  // neighbours.
  BuildMI(Entry, Pos, DL, TII->get(VGPU::IADDrr), VGPU::HW_SP)
      .addReg(R.id() + 1)
      .addReg(VGPU::HW_SP)
      .addImm(1);
  BuildMI(Entry, Pos, DL, TII->get(VGPU::IMUL24ri), VGPU::HW_SP)
      .addReg(VGPU::HW_SP)
      .addImm(RunningSize)
      .addImm(1);
  uint32_t U = TM.lookupNamedValue(MF.getFunction().getName());
  // With nothing used before the spill area, HW_SP already holds the final address.
  if (!U)
    return;
  // Larger values are built in three steps, as quotient times 64 plus remainder: 5000 becomes 78 *
  // 64 + 8. Up to 1024 a single move does.
  BuildMI(Entry, Pos, DL, TII->get(VGPU::IMOVri), VGPU::HW_TREG32)
      .addImm(U > 1024 ? U >> 6 : U)
      .addImm(1);
  if (U > 1024) {
    BuildMI(Entry, Pos, DL, TII->get(VGPU::IMUL24ri), VGPU::HW_TREG32)
        .addReg(VGPU::HW_TREG32)
        .addImm(64)
        .addImm(1);
    BuildMI(Entry, Pos, DL, TII->get(VGPU::IADDri), VGPU::HW_TREG32)
        .addReg(VGPU::HW_TREG32)
        .addImm(U & 63)
        .addImm(1);
  }
  BuildMI(Entry, Pos, DL, TII->get(VGPU::IADDrr), VGPU::HW_SP)
      .addReg(VGPU::HW_SP)
      .addReg(VGPU::HW_TREG32)
      .addImm(1);
}

// Needs the offsets from computeColourOffsets and the base from emitThreadBase. All slots of one
// colour get the same offset.
void LMSpillRecord::rewriteToLocalMemory() {
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB)) {
      unsigned Opc = MI.getOpcode();
      if (!isSpillStore(Opc) && !isSpillLoad(Opc))
        continue;
      unsigned S = slotOf(MI);
      VGPU_ASSERT(S < SlotColour.size(), "spill pseudo-instruction of no slot");
      uint32_t Off = ColourOffset[SlotColour[S]];
      const DebugLoc &DL = MI.getDebugLoc();
      // The address is formed anew for each access, even at offset 0, so HW_TREG32 need not
      // survive from one to the next. checkLocalLayout expects this pairing.
      BuildMI(MBB, MI, DL, TII->get(VGPU::IADDri), VGPU::HW_TREG32)
          .addReg(VGPU::HW_SP)
          .addImm(Off)
          .addImm(1);
      if (isSpillLoad(Opc)) {
        BuildMI(MBB, MI, DL,
                TII->get(Opc == VGPU::SPILLBUFLOAD32 ? VGPU::FLOADl : VGPU::HFLOADl),
                MI.getOperand(0).getReg())
            .addReg(VGPU::HW_TREG32)
            .addImm(0)
            .addImm(1)
            .addImm(1);
      } else {
        bool Full = Opc == VGPU::SPILLBUFSTORE32;
        Register V = MI.getOperand(1).getReg();
        auto B = BuildMI(MBB, MI, DL, TII->get(Full ? VGPU::FSTOREl : VGPU::HFSTOREl))
                     .addReg(VGPU::HW_TREG32)
                     .addImm(0);
        for (int K = 0; K != 4; ++K)
          B.addReg(V, getKillRegState(Full));
        B.addImm(1).addImm(1);
      }
      MI.eraseFromParent();
    }
}

// The target machine owns the record; callers get a plain pointer that must not be used once
// eraseLMSpillRecord has dropped it. Without Create the result may be null.
LMSpillRecord *llvm::getLMSpillInfo(MachineFunction &MF, bool Create) {
  VGPUTargetMachine &TM = targetOf(MF);
  LMSpillRecord *R = TM.findLMSpillRecord(MF);
  if (R || !Create)
    return R;
  auto New = std::make_shared<LMSpillRecord>(MF);
  // Taken before the move below, which leaves New empty.
  R = New.get();
  TM.setLMSpillRecord(MF, std::move(New));
  return R;
}

namespace {

class VGPULMSpiller : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPULMSpiller() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return "VGPU LM Spiller pass"; }
  bool runOnMachineFunction(MachineFunction &MF) override {
    // A function without spills gets an empty record here, and lowerSpills then ends as
    // NothingToDo.
    LMSpillRecord *R = getLMSpillInfo(MF, /*Create=*/true);
    R->lowerSpills();
    bool Changed = R->Result == LMSpillRecord::PrivateMemory ||
                   R->Result == LMSpillRecord::LocalMemory;
    // The thread's base is set once at the entry and read everywhere.
    if (R->Result == LMSpillRecord::LocalMemory)
      VGPUFrameLowering::addPlaceholderLiveIns(MF);
    // R may be gone after this, so its result is read and the live-ins are added first.
    targetOf(MF).eraseLMSpillRecord(MF);
    return Changed;
  }
};

char VGPULMSpiller::ID = 0;

} // namespace

FunctionPass *llvm::createVGPULMSpillerPass() { return new VGPULMSpiller(); }

void llvm::registerVGPULMSpiller() {
  static std::once_flag Once;
  // Repeated calls register the pass and its factory only once.
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "VGPU LM Spiller pass", "VGPULMSpiller", &VGPULMSpiller::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULMSpiller>), false, false));
    registerVGPUPassFactory("VGPULMSpiller", [](const VGPUPassArgs &) {
      return createVGPULMSpillerPass();
    });
  });
}
