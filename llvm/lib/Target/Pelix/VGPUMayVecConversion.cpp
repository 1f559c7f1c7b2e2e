//===- VGPUMayVecConversion.cpp - Mayvec runs into vector loads -----------===//
//
// "Program level conversion of mayvecs for VGPU": a run of consecutive
// virtual registers with hints of kind 6 (a mayvec) whose registers are
// written by scalar loads of consecutive addresses becomes vector loads of
// up to four registers; the converted registers become a run of kind 3.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUPostRAVectorize.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"
#include "VGPUVectorize.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

namespace {

// Turns runs of hinted virtual registers into vector loads in two stages. runOnMachineFunction
// first collects the registers that head a run and then passes up to 100 of them to convertRun,
// which measures how much of the run is in use and cuts it into chunks of at most four registers.
// convertChunk checks the loads behind a chunk, puts one vector load where the first of them
// stood, and rewrites the hints. In a hint word the low byte counts the registers that follow in
// the run and the next byte is the position in it, so a head has position 0. MRI and TII are set
// at the start of each function, before the helpers use them.
constexpr unsigned MayVecKind = 6, RunKind = 3, MaxCandidates = 100;

class VGPUMayVecConversion : public MachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName =
      "Program level conversion of mayvecs for VGPU";
  VGPUMayVecConversion() : MachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  void convertRun(MachineFunction &MF, Register R0, uint32_t Word);
  // False ends the work on the run.
  bool convertChunk(MachineFunction &MF, Register R0, Register B, unsigned N,
                    bool &Converted);

  const VGPUInstrInfo *TII = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  SmallVector<unsigned, 32> Candidates;
};

// LLVM identifies a pass by the address of ID, so the value is irrelevant.
char VGPUMayVecConversion::ID = 0;

// The scalar loads with a vector member (the instruction info's map).
bool hasVectorForm(unsigned Opc) {
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return false;
  StringRef Name = VGPUInstrInfo::getOpcodeName(Opc);
  static const char *Forms[] = {"THRg64", "THRg", "Xg64", "Xg", "gen64", "gen",
                                "g64",    "g",    "lw",   "l",  "p"};
  static const std::pair<const char *, const char *> Map[] = {
      {"BLOADS8", "VBLOADS8"}, {"BLOADZ8", "VBLOADZ8"}, {"FLOAD", "VLOAD"},
      {"ILOAD", "VLOAD"},      {"HFLOAD", "VLOAD16"},   {"HILOAD", "VLOAD16"}};
  // The first suffix that matches decides, so longer suffixes must come before their own tails.
  // FLOADXg64 matches Xg64, leaving the stem FLOAD and a search for VLOADXg64; had g64 come first,
  // the stem would be FLOADX, which is not in the map.
  for (const char *F : Forms) {
    if (!Name.ends_with(F))
      continue;
    StringRef Stem = Name.drop_back(StringRef(F).size());
    for (const auto &[From, To] : Map)
      if (Stem == From &&
          VGPUInstrInfo::findOpcodeByName((Twine(To) + F).str()))
        return true;
    return false;
  }
  return false;
}

// The offset operand of a scalar load (after the wide form's second
// address register).
unsigned offsetIndex(const MachineInstr &MI) {
  return VGPUInstrInfo::hasWideAddress(MI) ? 3 : 2;
}

// Operands of different kinds, or of a kind not listed here, such as a global, count as different,
// which leaves the chunk as scalar loads.
bool sameBase(const MachineOperand &A, const MachineOperand &B) {
  if (A.isReg() && B.isReg())
    return A.getReg() == B.getReg();
  if (A.isImm() && B.isImm())
    return A.getImm() == B.getImm();
  if (A.isFI() && B.isFI())
    return A.getIndex() == B.getIndex();
  return false;
}

} // namespace

// Handles the N registers from B on. There are three outcomes: false stops the whole run, true
// with Converted unset leaves this chunk scalar and lets the caller go on, and true with Converted
// set means that the loads were replaced. Everything is checked before the first change, so a
// rejected chunk is untouched. R0 must have a definition, since its block is the one all the loads
// must share.
bool VGPUMayVecConversion::convertChunk(MachineFunction &MF, Register R0,
                                        Register B, unsigned N,
                                        bool &Converted) {
  Converted = false;
  MachineInstr *Def0 = MRI->getVRegDef(R0);
  SmallVector<MachineInstr *, 4> Defs;
  for (unsigned K = 0; K != N; ++K) {
    Register R = Register::index2VirtReg(B.virtRegIndex() + K);
    MachineInstr *D = MRI->getVRegDef(R);
    // The definitions must stand in the block in register order, with one opcode. Testing K first
    // keeps Defs[0] and Defs.back() from being read while Defs is empty.
    if (MRI->use_nodbg_empty(R) || !D ||
        VGPUInstrInfo::getInstrCategory(*D) != CatMemory ||
        D->getParent() != Def0->getParent() ||
        (K && (D->getOpcode() != Defs[0]->getOpcode() ||
               !VGPUInstrInfo::isBeforeInBlock(Defs.back(), D))))
      return false;
    Defs.push_back(D);
  }
  MachineInstr &D0 = *Defs[0];
  bool Global = false;
  if (!VGPUInstrInfo::isMemLoad(D0) || VGPUInstrInfo::isAtomicWithSpace(D0, Global) ||
      VGPUInstrInfo::isVectorLoadOpcode(D0.getOpcode()) ||
      !hasVectorForm(D0.getOpcode()))
    return true;
  unsigned OffIdx = offsetIndex(D0);
  if (D0.getNumOperands() <= OffIdx || !D0.getOperand(OffIdx).isImm())
    return true;
  int64_t O = D0.getOperand(OffIdx).getImm();
  unsigned S = VGPUVectorize::getMemDataTypeSize(VGPUInstrInfo::getMemDataType(D0));
  // Register K must be loaded from offset O + K * S: with O = 16 and S = 4, four loads need the
  // offsets 16, 20, 24 and 28. The shift by 32 rejects negative offsets as well as large ones,
  // because a negative value has its high bits set once cast to unsigned.
  for (unsigned K = 0; K != N; ++K) {
    MachineInstr &D = *Defs[K];
    const MachineOperand &Off = D.getOperand(OffIdx);
    if (D.getOperand(0).getReg() !=
            Register::index2VirtReg(B.virtRegIndex() + K) ||
        !sameBase(D.getOperand(1), D0.getOperand(1)) || !Off.isImm() ||
        (uint64_t(Off.getImm()) >> 32) || Off.getImm() != O + int64_t(K * S))
      return true;
  }
  // A vector load would lose an immediate base: left as it is.
  if (D0.getOperand(1).isImm())
    return true;
  MachineBasicBlock &MBB = *D0.getParent();
  MachineInstrBuilder V =
      BuildMI(MBB, D0.getIterator(), D0.getDebugLoc(),
              TII->get(VGPUInstrInfo::getVectorLoadOpcode(D0.getOpcode())));
  // The vector load has four result operands whatever N is. With N = 3, the fourth is the null
  // register, marked dead.
  for (unsigned K = 0; K != 4; ++K)
    if (K < N)
      V.addReg(Register::index2VirtReg(B.virtRegIndex() + K), RegState::Define);
    else
      V.addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead);
  V.add(D0.getOperand(1));
  if (VGPUInstrInfo::hasWideAddress(D0))
    V.add(D0.getOperand(2));
  // The offset of the first load serves the whole chunk, followed by the register count and the
  // flags taken from the first load.
  V.addImm(O).addImm(N).addImm(int64_t(VGPUInstrInfo::getInstrFlagsImm(D0)));
  ++VGPUPostRAVectorize::counters().MayVecLoads;
  // The scalar loads go after the new instruction is complete, because its operands are copied
  // from D0. Once they are gone, each register has the vector load as its one definition again,
  // which a later chunk's getVRegDef(R0) relies on.
  for (MachineInstr *D : Defs)
    D->eraseFromParent();
  // Each chunk becomes a run of its own. For N = 4 the words are 0x003, 0x102, 0x201 and 0x300:
  // the position in the second byte, the registers still to follow in the low byte.
  for (unsigned I = 0; I != N; ++I)
    VGPUInstrInfo::setRegHint(
        MF, Register::index2VirtReg(B.virtRegIndex() + I),
        VGPURegHint{RunKind, (I << 8) | (N - 1 - I)});
  Converted = true;
  return true;
}

void VGPUMayVecConversion::convertRun(MachineFunction &MF, Register R0,
                                      uint32_t Word) {
  // The low byte of the head's hint gives the length less one. The run is cut at its first unused
  // register: with a length of 6 and the fifth register unused, U is 4.
  unsigned L = (Word & 255) + 1, U = 0;
  while (U < L && R0.virtRegIndex() + U < MRI->getNumVirtRegs() &&
         !MRI->use_nodbg_empty(Register::index2VirtReg(R0.virtRegIndex() + U)))
    ++U;
  if (!U)
    return;
  Register Last = Register::index2VirtReg(R0.virtRegIndex() + U - 1);
  VGPURegHint H = VGPUInstrInfo::getRegHint(MF, Last);
  // The last register in use must point back to R0 by its own position; otherwise the hints do not
  // describe one run.
  if (Last.virtRegIndex() - ((H.Word >> 8) & 255) != R0.virtRegIndex() ||
      !MRI->getVRegDef(R0))
    return;
  // A run of 7 is tried as 4 and then 3. Done advances past a chunk left scalar too, so one
  // unsuitable chunk does not keep later ones from being converted.
  for (unsigned Done = 0; Done < U;) {
    unsigned N = std::min(4u, U - Done);
    bool Converted;
    if (!convertChunk(MF, R0, Register::index2VirtReg(R0.virtRegIndex() + Done),
                      N, Converted))
      return;
    Done += N;
  }
}

bool VGPUMayVecConversion::runOnMachineFunction(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  TII = TM.getInstrInfo();
  const Module &M = *MF.getFunction().getParent();
  // No field of the compile flags is the word that would exclude language
  // 7, kind 7 modules: none is excluded.
  if (VGPU::isLang7Kind11Or15(M) || VGPU::isKind0Or2Or3(M) ||
      VGPU::isKind1Or15(M))
    return false;
  Candidates.clear();
  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    Register R = Register::index2VirtReg(I);
    VGPURegHint H = VGPUInstrInfo::getRegHint(MF, R);
    // A nonzero position means the register lies inside a run, which is reached through its head.
    if (H.Kind != MayVecKind || ((H.Word >> 8) & 255))
      continue;
    MachineInstr *D = MRI->getVRegDef(R);
    if (D && VGPUInstrInfo::getInstrCategory(*D) == CatMemory)
      Candidates.push_back(R);
  }
  for (unsigned I = 0, E = std::min<unsigned>(Candidates.size(), MaxCandidates);
       I != E; ++I) {
    Register R0 = Candidates[I];
    convertRun(MF, R0, VGPUInstrInfo::getRegHint(MF, R0).Word);
  }
  return true;
}

namespace llvm {
void registerVGPUMayVecConversion();
} // namespace llvm

void llvm::registerVGPUMayVecConversion() {
  // The flag makes repeated calls register the pass and its factory once.
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUMayVecConversion::PassName, "VGPUMayVecConversion",
        &VGPUMayVecConversion::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUMayVecConversion>), false,
        false));
    registerVGPUPassFactory("VGPUMayVecConversion", [](const VGPUPassArgs &) {
      return new VGPUMayVecConversion();
    });
  });
}
