//===- VGPUSelectorTestSupport.h - The fast selector on IR text --*- C++
//-*-===//
//
// A module parsed from IR text (see VGPUIRPassTestSupport.h), the machine
// function of one of its functions, and either the whole selection pass on
// it or a fast selector set up the way the pass sets it up, with its
// insertion point at the end of the entry block, for calling the emitters.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUSELECTORTESTSUPPORT_H
#define VGLC_TESTS_VGPUSELECTORTESTSUPPORT_H

#include "VGPUIRPassTestSupport.h"

#include "VGPUFastISel.h"
#include "VGPUPassConfig.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/FunctionLoweringInfo.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/Support/CommandLine.h"

namespace vglc_test {

struct SelectorFixture : IRPassFixture {
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
  llvm::MachineFunction *MF = nullptr;
  std::unique_ptr<llvm::FunctionLoweringInfo> FuncInfo;
  std::unique_ptr<llvm::TargetLibraryInfoImpl> TLII;
  std::unique_ptr<llvm::TargetLibraryInfo> LibInfo;
  std::unique_ptr<llvm::VGPUFastISel> ISel;

  explicit SelectorFixture(const char *Triple = "mk4kv1-unknown-unknown")
      : IRPassFixture(Triple) {
    TM->getCompileFlags().OwnSelector = 1;
  }
  ~SelectorFixture() {
    ISel.reset();
    MMI.reset();
  }

  llvm::MachineFunction &machineFunction(llvm::StringRef Name) {
    if (!MMI)
      MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    llvm::Function *F = M->getFunction(Name);
    EXPECT_TRUE(F) << "no function " << Name.str();
    MF = &MMI->getOrCreateMachineFunction(*F);
    if (!MF->getInfo<llvm::VGPUMachineFunctionInfo>())
      MF->initTargetMachineFunctionInfo(*TM->getSubtargetImpl());
    return *MF;
  }

  // The selection pass on function Name.
  llvm::MachineFunction &select(llvm::StringRef Name = "main") {
    llvm::MachineFunction &Fn = machineFunction(Name);
    std::unique_ptr<llvm::FunctionPass> P(
        llvm::createVGPUInstructionSelectorPass());
    static_cast<llvm::VGPUMachineFunctionPass *>(P.get())->runDirect(Fn);
    return Fn;
  }

  // A selector for function Name, as the pass makes it, emitting at the end
  // of the entry block.
  llvm::VGPUFastISel &selector(llvm::StringRef Name = "main") {
    llvm::MachineFunction &Fn = machineFunction(Name);
    const llvm::Function &F = Fn.getFunction();
    FuncInfo = std::make_unique<llvm::FunctionLoweringInfo>();
    FuncInfo->Fn = &F;
    FuncInfo->MF = &Fn;
    FuncInfo->TLI = TM->getTargetLowering();
    FuncInfo->RegInfo = &Fn.getRegInfo();
    FuncInfo->BPI = nullptr;
    FuncInfo->UA = nullptr;
    for (const llvm::BasicBlock &BB : F) {
      llvm::MachineBasicBlock *MBB = Fn.CreateMachineBasicBlock(&BB);
      FuncInfo->MBBMap[&BB] = MBB;
      Fn.push_back(MBB);
    }
    TLII = std::make_unique<llvm::TargetLibraryInfoImpl>(
        llvm::Triple(M->getTargetTriple()));
    TLII->disableAllFunctions();
    LibInfo = std::make_unique<llvm::TargetLibraryInfo>(*TLII, &F);
    ISel.reset(llvm::VGPU::createFastISel(*FuncInfo, LibInfo.get()));
    FuncInfo->MBB = &Fn.front();
    FuncInfo->InsertPt = FuncInfo->MBB->end();
    ISel->startNewBlock();
    return *ISel;
  }

  llvm::Instruction *inst(llvm::StringRef Name, llvm::StringRef Func = "main") {
    for (llvm::Instruction &I : llvm::instructions(*M->getFunction(Func)))
      if (I.getName() == Name)
        return &I;
    ADD_FAILURE() << "no instruction %" << Name.str();
    return nullptr;
  }

  llvm::VGPURegHint hint(llvm::Register R) const {
    return llvm::VGPUInstrInfo::getRegHint(*MF, R);
  }

  std::string mir() const {
    std::string S;
    llvm::raw_string_ostream OS(S);
    llvm::printMIR(OS, *MF);
    return S.substr(S.find("body:"));
  }

  bool machineVerified() const {
    return MF->verify(nullptr, "after selection", /*AbortOnError=*/false);
  }
};

// Sets an option of ours for the life of the object.
class OptionScope {
public:
  OptionScope(const char *Name, bool Value)
      : O(static_cast<llvm::cl::opt<bool> *>(
            llvm::cl::getRegisteredOptions()[Name])),
        Old(O->getValue()) {
    O->setValue(Value);
  }
  ~OptionScope() { O->setValue(Old); }

private:
  llvm::cl::opt<bool> *O;
  bool Old;
};

// LLVM's stop option, at the selector, for the life of the object.
class StopAfterSelector {
public:
  StopAfterSelector()
      : O(static_cast<llvm::cl::opt<std::string> *>(
            llvm::cl::getRegisteredOptions()["stop-after"])),
        Old(O->getValue()) {
    O->setValue("VGPUInstructionSelector");
  }
  ~StopAfterSelector() { O->setValue(Old); }

private:
  llvm::cl::opt<std::string> *O;
  std::string Old;
};

// LLVM's -verify-machineinstrs on, for the life of the object.
class VerifyMachineScope {
public:
  VerifyMachineScope()
      : O(static_cast<llvm::cl::opt<llvm::cl::boolOrDefault> *>(
            llvm::cl::getRegisteredOptions()["verify-machineinstrs"])),
        Old(O->getValue()) {
    O->setValue(llvm::cl::BOU_TRUE);
  }
  ~VerifyMachineScope() { O->setValue(Old); }

private:
  llvm::cl::opt<llvm::cl::boolOrDefault> *O;
  llvm::cl::boolOrDefault Old;
};

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUSELECTORTESTSUPPORT_H
