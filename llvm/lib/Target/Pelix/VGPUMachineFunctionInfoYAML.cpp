//===- VGPUMachineFunctionInfoYAML.cpp - Function information in MIR ------===//
//
// The words of the target's function information and the allocation hints
// of the virtual registers travel in MIR's machineFunctionInfo, so that MIR
// read back allocates as the machine function it was printed from. Hints
// are one text of "%N kind word" entries separated by ';'.
//
//===----------------------------------------------------------------------===//

#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MIRParser/MIParser.h"
#include "llvm/CodeGen/MIRYamlMapping.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

using namespace llvm;

namespace {

struct VGPUFunctionInfoYAML final : public yaml::MachineFunctionInfo {
  uint32_t RegAllocState = 0;
  uint32_t EntryFrameBytes = 0;
  uint8_t SavedAroundBarrier = 0;
  uint8_t UsesTransferTemps = 0;
  std::string Hints;
  void mappingImpl(yaml::IO &IO) override {
    IO.mapOptional("regAllocState", RegAllocState, 0u);
    IO.mapOptional("entryFrameBytes", EntryFrameBytes, 0u);
    IO.mapOptional("savedAroundBarrier", SavedAroundBarrier, uint8_t(0));
    IO.mapOptional("usesTransferTemps", UsesTransferTemps, uint8_t(0));
    IO.mapOptional("regHints", Hints, std::string());
  }
};

} // namespace

yaml::MachineFunctionInfo *VGPUTargetMachine::createDefaultFuncInfoYAML() const {
  return new VGPUFunctionInfoYAML();
}

yaml::MachineFunctionInfo *
VGPUTargetMachine::convertFuncInfoToYAML(const MachineFunction &MF) const {
  auto *Y = new VGPUFunctionInfoYAML();
  if (const auto *FI = MF.getInfo<VGPUMachineFunctionInfo>()) {
    Y->RegAllocState = FI->RegAllocState;
    Y->EntryFrameBytes = FI->EntryFrameBytes;
    Y->SavedAroundBarrier = FI->SavedAroundBarrier;
    Y->UsesTransferTemps = FI->UsesTransferTemps;
  }
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  raw_string_ostream OS(Y->Hints);
  for (unsigned I = 0, E = MRI.getNumVirtRegs(); I != E; ++I) {
    VGPURegHint H = getRegHint(MF, Register::index2VirtReg(I));
    if (!H.Kind && !H.Word)
      continue;
    if (!Y->Hints.empty())
      OS << ';';
    OS << '%' << I << ' ' << H.Kind << ' ' << H.Word;
  }
  return Y;
}

bool VGPUTargetMachine::parseMachineFunctionInfo(
    const yaml::MachineFunctionInfo &YamlInfo, PerFunctionMIParsingState &PFS,
    SMDiagnostic &Error, SMRange &SourceRange) const {
  const auto &Y = static_cast<const VGPUFunctionInfoYAML &>(YamlInfo);
  MachineFunction &MF = PFS.MF;
  VGPUMachineFunctionInfo *FI = &getVGPUFunctionInfo(MF);
  FI->RegAllocState = Y.RegAllocState;
  FI->EntryFrameBytes = Y.EntryFrameBytes;
  FI->SavedAroundBarrier = Y.SavedAroundBarrier;
  FI->UsesTransferTemps = Y.UsesTransferTemps;
  SmallVector<StringRef, 16> Entries;
  StringRef(Y.Hints).split(Entries, ';', -1, /*KeepEmpty=*/false);
  for (StringRef E : Entries) {
    SmallVector<StringRef, 3> F;
    E.trim().split(F, ' ', -1, false);
    unsigned N = 0, Kind = 0, Word = 0;
    if (F.size() != 3 || !F[0].consume_front("%") || F[0].getAsInteger(10, N) ||
        F[1].getAsInteger(10, Kind) || F[2].getAsInteger(10, Word)) {
      Error = SMDiagnostic(
          "", SourceMgr::DK_Error,
          ("malformed register hint '" + E + "' (expected %N kind word)").str());
      return true;
    }
    Register R = PFS.getVRegInfo(N).VReg;
    const_cast<VGPUTargetMachine *>(this)->setRegHint(MF, R, {Kind, Word});
  }
  return false;
}

void VGPUTargetMachine::makeBlockNamesMIRSafe(Module &M) {
  for (Function &F : M)
    for (BasicBlock &BB : F) {
      std::string N = BB.getName().str();
      bool Changed = false;
      for (char &C : N)
        if (!isAlnum(C) && C != '_' && C != '-' && C != '.' && C != '$')
          C = '_', Changed = true;
      if (Changed)
        BB.setName(N);
    }
}
