//===- VGPUPassConfig.h - The backend's pass pipelines ----------*- C++ -*-===//
//
// Both pipelines take every backend pass from one table of factories, keyed
// by the pass's class name; the subsystems that own the passes fill it. The
// simple pipeline (VGPUCodeGenDriverPass) builds its list and runs it itself;
// the full pipeline is LLVM's code-generation set-up through VGPUPassConfig.
// A list that holds a pass without a factory fails before its first pass,
// naming every absent pass.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_PASSCONFIG_H
#define VGPU_PASSCONFIG_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/Pass.h"

#include "MachineModule.h"
#include "VGPUMachineFunctionInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace llvm {

class MachineModuleInfo;
class MachineModuleInfoWrapperPass;
class VGPUTargetMachine;

// Arguments a factory may use: the target machine, two small integers (the
// peephole stage and simple-pipeline flag, the combiner's pre-allocation
// flag), and the values the driver hands through.
struct VGPUPassArgs {
  VGPUTargetMachine *TM = nullptr;
  unsigned A = 0, B = 0;
  const void *ConverterArg = nullptr;
  raw_pwrite_stream *EncoderOut = nullptr;
  unsigned EncoderOptions = 0;
};
using VGPUPassFactory = std::function<Pass *(const VGPUPassArgs &)>;

void registerVGPUPassFactory(const std::string &ClassName, VGPUPassFactory F);
void unregisterVGPUPassFactory(const std::string &ClassName);
bool hasVGPUPassFactory(const std::string &ClassName);
Pass *createVGPUPassByName(const std::string &ClassName, const VGPUPassArgs &A);
// The factory createVGPUPassByName would use for ClassName, bound to A;
// empty when there is none.
std::function<Pass *()> getVGPUPassMaker(const std::string &ClassName,
                                         const VGPUPassArgs &A);
// A stand-in for First in a pipeline run over many modules: every run of its
// manager meets a pass made by Make for that run alone, as a pipeline built
// for the module would give it, with no state of the modules before; First
// only answers for the pass's identity, analysis usage and properties.
// Passes of another kind than machine-function, function and module passes
// come back as they are.
Pass *makeFreshPerRun(Pass *First, std::function<Pass *()> Make);
// The message for a list with absent passes.
std::string getAbsentPassesMessage(const std::vector<std::string> &Names);

// Base of the backend machine passes. The simple pipeline calls only the
// three direct operations.
class VGPUMachineFunctionPass : public MachineFunctionPass {
public:
  explicit VGPUMachineFunctionPass(char &ID) : MachineFunctionPass(ID) {}
  virtual void doDirectInitialization(Module &) {}
  virtual void doDirectFinalization(Module &) {}
  virtual bool runDirect(MachineFunction &MF) { return runOnMachineFunction(MF); }
  // The driver's own list prints MIR around a pass that answers true under
  // -print-before-all and -print-after-all.
  virtual bool isDumpable() const { return false; }

protected:
  // An analysis through the pass manager; a pass run directly has none and
  // this is an internal error.
  template <typename AnalysisT> AnalysisT &getManagedAnalysis() {
    checkManaged();
    return getAnalysis<AnalysisT>();
  }

private:
  void checkManaged() const;
};


// One entry of a pass list: the class name, the factory arguments, whether
// a factory exists, and a note ("conditional: ...").
struct VGPUPipelineEntry {
  std::string ClassName;
  unsigned A = 0, B = 0;
  bool Present = false;
  // Left out by --skip-pass.
  bool Skipped = false;
  std::string Note;
  std::unique_ptr<Pass> P;
};

class VGPUCodeGenDriverPass : public ModulePass {
public:
  static char ID;
  VGPUCodeGenDriverPass(VGPUTargetMachine &TM, const void *ConverterArg,
                        raw_pwrite_stream *EncoderOut, unsigned EncoderOptions);
  ~VGPUCodeGenDriverPass() override;

  // Fills the pass list in running order for the module's flags.
  void buildPassList(bool GL, bool OtherAPI);
  const std::vector<VGPUPipelineEntry> &getPassList() const { return List; }
  std::vector<std::string> getAbsentPasses() const;
  // Writes one class name per line in running order, with its note.
  void printPassOrder(raw_ostream &OS) const;

  bool runOnModule(Module &M) override;

  // LLVM's -stop-after and -stop-before (read by name, "name[,instance]")
  // cut the list at a pass; the cut list needs only its own passes. Empty
  // when no stop is given or the list has no such pass.
  struct StopPoint {
    std::string Name;
    unsigned Instance = 1;
    bool After = true;
  };
  static std::optional<StopPoint> getStopPoint();
  // Cuts the built list at Stop; false when the list has no such pass.
  bool applyStop(const StopPoint &Stop);
  bool isCut() const { return Cut; }
  // After a cut run, the module (after an IR pass) or the machine function
  // (after a machine pass) is printed here.
  void setCutOutput(raw_ostream *OS) { CutOut = OS; }
  // verifyModule after each IR pass; the first failure ends the run. With
  // LLVM's -verify-machineinstrs the machine function is verified after
  // each machine pass.
  void setVerifyEach(bool V) { VerifyEach = V; }
  const std::string &getFailure() const { return Failure; }
  // The machine functions of the last run (until the next one).
  MachineModuleInfo *getMachineModuleInfo() const { return MMI.get(); }

  // Runs the target's check pass, when one is registered ("VGPUTargetCheck",
  // made with the address of the result byte); true without one.
  bool runTargetCheck(Module &M, uint8_t &Result);

private:
  VGPUPipelineEntry &slot(const std::string &Name);
  void add(const std::string &Name, unsigned A = 0, unsigned B = 0,
           std::string Note = "");
  void runEntry(VGPUPipelineEntry &E, Module &M, Function &F,
                MachineFunction &MF);

  VGPUTargetMachine &TM;
  std::unique_ptr<MachineModule> MM;
  std::unique_ptr<MachineModuleInfo> MMI;
  const void *ConverterArg;
  raw_pwrite_stream *EncoderOut;
  unsigned EncoderOptions;
  bool GLFlag = false, OtherAPIFlag = false;
  std::vector<VGPUPipelineEntry> List;
  bool Cut = false, VerifyEach = false;
  raw_ostream *CutOut = nullptr;
  std::string Failure;
};

ModulePass *createVGPUCodeGenDriverPass(VGPUTargetMachine &TM, unsigned OptLevel,
                                        const void *ConverterArg,
                                        raw_pwrite_stream *EncoderOut,
                                        unsigned EncoderOptions);

// The full pipeline's hooks.
class VGPUPassConfig : public TargetPassConfig {
public:
  VGPUPassConfig(VGPUTargetMachine &TM, PassManagerBase &PM);

  void addIRPasses() override;
  void addCodeGenPrepare() override;
  void addISelPrepare() override;
  bool addInstSelector() override;
  void addMachinePasses() override;
  bool addPreISel() override;
  bool addILPOpts() override;
  void addPreRegAlloc() override;
  FunctionPass *createTargetRegisterAllocator(bool Optimized) override;
  void addFastRegAlloc() override;
  void addOptimizedRegAlloc() override;
  void addPostRegAlloc() override;
  void addBlockPlacement() override;
  void addPreEmitPass() override;

  // The target passes in the order they were added, and those absent.
  const std::vector<std::string> &getAddedOrder() const { return Added; }
  const std::vector<std::string> &getAbsent() const { return Absent; }

private:
  VGPUTargetMachine &getVGPUTM() const;
  // The global allocator replaces the greedy one unless "-regalloc" names
  // the greedy one.
  bool usesGlobalAllocator();
  // The greedy allocator, then LLVM's rewrite through its register map.
  void addGreedyAllocator(bool Optimized);
  // Adds the pass made by the factory of Name, or records it as absent.
  void addVGPUPass(const std::string &Name, unsigned A = 0, unsigned B = 0);
  void addLLVMPass(Pass *P, const char *Name);
  void addTimedPass(Pass *P, StringRef Name);
  // True once the pass list has passed LLVM's stop point: later passes are
  // not added and need no factory.
  bool pastStop(const std::string &Name);
  void noteAdded(const std::string &Name);
  void noteLLVMPass(const char *Name);
  std::vector<std::string> Added, Absent, Skipped;
  std::optional<VGPUCodeGenDriverPass::StopPoint> Stop;
  unsigned StopSeen = 0;
  bool Stopped = false;
};

// The full pipeline's code-generation passes (machine-module information,
// selection and machine passes); true, with the absent passes recorded, when
// a pass of the list has no factory.
bool addVGPUCodeGenPasses(VGPUTargetMachine &TM, PassManagerBase &PM,
                          bool DisableVerify,
                          MachineModuleInfoWrapperPass *MMIWP);
// Whether a full pipeline built now may serve later modules; if so, Key
// holds what its construction reads beyond the machine itself.
bool getVGPUFullPipelineKey(VGPUTargetMachine &TM, bool DisableVerify,
                            std::string &Key);
// The absent passes of the last full pipeline built on this thread.
const std::vector<std::string> &getVGPUFullPipelineAbsent();
// The passes that pipeline added, in order.
const std::vector<std::string> &getVGPUFullPipelineOrder();
// The passes of that order that "skip-pass" left out.
const std::vector<std::string> &getVGPUFullPipelineSkipped();
// Whether the option "skip-pass" names the class.
bool isVGPUPassSkipped(StringRef ClassName);

// LLVM's "-regalloc" option: a choice added by name, and whether the option
// names Name.
void addRegAllocChoice(StringRef Name, FunctionPass *(*Ctor)(), StringRef Help);
bool regAllocOptionNames(StringRef Name);

} // namespace llvm

#endif // VGPU_PASSCONFIG_H
