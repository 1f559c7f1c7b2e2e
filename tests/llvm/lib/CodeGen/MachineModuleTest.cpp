//===- MachineModuleTest.cpp - The machine functions of a module ---------===//

#include "MachineModule.h"

#include "VGPUTargetMachine.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace llvm;

namespace {

struct ModuleSetup {
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  std::unique_ptr<TargetMachine> TM;
  ModuleSetup() {
    initializeVGPUTarget();
    SMDiagnostic Err;
    M = parseAssemblyString("target triple = \"mk4kv1-unknown-unknown\"\n"
                            "define void @f() {\n  ret void\n}\n"
                            "define void @g() {\n  ret void\n}\n",
                            Err, Ctx);
    std::string E;
    const Target *T = lookupVGPUTarget(M->getTargetTriple(), E);
    TM.reset(T->createTargetMachine(M->getTargetTriple(), "", "", TargetOptions(),
                                    std::nullopt));
  }
};

// A function pass that runs MachineModuleGen on the machine function of
// each function, the way a function's chain ends.
void runGen(ModuleSetup &S, MachineModuleInfo &MMI, MachineModuleGen &Gen) {
  for (Function &F : *S.M)
    Gen.runOnMachineFunction(MMI.getOrCreateMachineFunction(F));
}

TEST(MachineModule, AnalysisCreatesOnceAndAdopts) {
  ModuleSetup S;
  ASSERT_TRUE(S.M && S.TM);
  auto *Owner = new vgpu::MachineModuleAnalysis(S.TM.get(), 2);
  Owner->runOnModule(*S.M);
  MachineModule *C = MachineModule::get(*S.M);
  ASSERT_TRUE(C);
  EXPECT_TRUE(Owner->ownsContainer());
  // A second run changes nothing.
  Owner->runOnModule(*S.M);
  EXPECT_EQ(MachineModule::get(*S.M), C);
  EXPECT_EQ(Owner->getContainer(), C);
  {
    // Another analysis adopts the container and leaves it when destroyed.
    vgpu::MachineModuleAnalysis Other(S.TM.get(), 2);
    Other.runOnModule(*S.M);
    EXPECT_EQ(Other.getContainer(), C);
    EXPECT_FALSE(Other.ownsContainer());
  }
  EXPECT_EQ(MachineModule::get(*S.M), C);
  // The owner's end erases the record; the empty container goes cleanly.
  delete Owner;
  EXPECT_EQ(MachineModule::get(*S.M), nullptr);
}

TEST(MachineModule, FunctionsStayInCompileOrderUntilTheContainerGoes) {
  ModuleSetup S;
  MachineModuleInfo MMI(static_cast<LLVMTargetMachine *>(S.TM.get()));
  auto *Owner = new vgpu::MachineModuleAnalysis(S.TM.get(), 2);
  Owner->runOnModule(*S.M);
  MachineModule *C = MachineModule::get(*S.M);
  C->setMachineModuleInfo(&MMI);
  MachineModuleGen Gen;
  runGen(S, MMI, Gen);
  ASSERT_EQ(C->functions().size(), 2u);
  EXPECT_EQ(C->functions()[0]->getName(), "f");
  EXPECT_EQ(C->functions()[1]->getName(), "g");
  EXPECT_EQ(C->getFromFunction(*S.M->getFunction("g")), C->functions()[1]);
  // The owner deletes the functions through the module information.
  delete Owner;
  EXPECT_EQ(MMI.getMachineFunction(*S.M->getFunction("f")), nullptr);
  EXPECT_EQ(MMI.getMachineFunction(*S.M->getFunction("g")), nullptr);
}

// The record lives in the module's context: two contexts (and two threads)
// keep their own containers.
TEST(MachineModule, ContainersArePerContext) {
  auto Work = [](bool &Ok) {
    for (int I = 0; I != 50; ++I) {
      ModuleSetup S;
      vgpu::MachineModuleAnalysis A(S.TM.get(), 2);
      A.runOnModule(*S.M);
      MachineModule *C = MachineModule::get(*S.M);
      Ok &= C && &C->getModule() == S.M.get();
    }
  };
  bool A = true, B = true;
  std::thread T1(Work, std::ref(A)), T2(Work, std::ref(B));
  T1.join();
  T2.join();
  EXPECT_TRUE(A);
  EXPECT_TRUE(B);
}

} // namespace
