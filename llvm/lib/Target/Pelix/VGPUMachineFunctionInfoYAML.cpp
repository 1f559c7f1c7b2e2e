//===- VGPUMachineFunctionInfoYAML.cpp - Function information in MIR ------===//
//
// The words of the target's function information and the allocation hints
// of the virtual registers travel in MIR's machineFunctionInfo, so that MIR
// read back allocates as the machine function it was printed from. Hints
// are one text of "%N kind word" entries separated by ';', the IR-level
// uniformity one of "%N code" entries.
//
//===----------------------------------------------------------------------===//

#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"
#include "VGPUUniformRegState.h"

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
  uint32_t FixedFrameSize = 0;
  uint8_t SavedAroundBarrier = 0;
  uint8_t UsesTransferTemps = 0;
  uint8_t UniformResults = 0;
  std::string Hints;
  std::string Uniformity;
  void mappingImpl(yaml::IO &IO) override {
    IO.mapOptional("regAllocState", RegAllocState, 0u);
    IO.mapOptional("fixedFrameSize", FixedFrameSize, 0u);
    IO.mapOptional("savedAroundBarrier", SavedAroundBarrier, uint8_t(0));
    IO.mapOptional("usesTransferTemps", UsesTransferTemps, uint8_t(0));
    IO.mapOptional("uniformResults", UniformResults, uint8_t(0));
    IO.mapOptional("regHints", Hints, std::string());
    IO.mapOptional("irUniformity", Uniformity, std::string());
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
    Y->FixedFrameSize = FI->FixedFrameSize;
    Y->SavedAroundBarrier = FI->SavedAroundBarrier;
    Y->UsesTransferTemps = FI->UsesTransferTemps;
  }
  {
    VGPUUniformRegState U = findVGPUUniformRegState(MF);
    Y->UniformResults = U.UniformResults;
    raw_string_ostream UOS(Y->Uniformity);
    for (const auto &[Reg, Code] : U.IRUniformity) {
      if (!Register(Reg).isVirtual())
        continue;
      if (!Y->Uniformity.empty())
        UOS << ';';
      UOS << '%' << Register(Reg).virtRegIndex() << ' ' << Code;
    }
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
  FI->FixedFrameSize = Y.FixedFrameSize;
  FI->SavedAroundBarrier = Y.SavedAroundBarrier;
  FI->UsesTransferTemps = Y.UsesTransferTemps;
  if (Y.UniformResults)
    setVGPUUniformResults(MF, true);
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
  Entries.clear();
  StringRef(Y.Uniformity).split(Entries, ';', -1, /*KeepEmpty=*/false);
  for (StringRef E : Entries) {
    SmallVector<StringRef, 2> F;
    E.trim().split(F, ' ', -1, false);
    unsigned N = 0, Code = 0;
    if (F.size() != 2 || !F[0].consume_front("%") || F[0].getAsInteger(10, N) ||
        F[1].getAsInteger(10, Code) || Code > 3) {
      Error = SMDiagnostic(
          "", SourceMgr::DK_Error,
          ("malformed uniformity entry '" + E + "' (expected %N code, code 0 to 3)").str());
      return true;
    }
    getVGPUUniformRegState(MF).IRUniformity[PFS.getVRegInfo(N).VReg.id()] = Code;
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
