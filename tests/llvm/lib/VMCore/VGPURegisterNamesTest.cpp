//===- VGPURegisterNamesTest.cpp - Register names and allocatable sets ----===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUMachineFunctionLookup.h"
#include "llvm/VGPU/VGPURegisterNames.h"
#include "llvm/VGPU/VGPUTypeQueries.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vgpu;

namespace {

TEST(VGPURegisterNames, ConstantFileNames) {
  struct Case {
    uint32_t Reg;
    const char *Name;
  } Cases[] = {{0x20000000, "C0.x"},        {0x20000009, "C2.y"},
               {0x2000000E, "C3.z"},        {0x2FFFFFFF, "C67108863.w"},
               {0x30000000, "HC0.x"},       {0x30000007, "HC1.w"},
               {0x3FFFFFFF, "HC67108863.w"}};
  for (const Case &C : Cases)
    EXPECT_EQ(getRegNameString(nullptr, C.Reg), C.Name) << std::hex << C.Reg;
  EXPECT_THROW(getRegNameString(nullptr, 0), FatalError);
  // Outside the constant files a register table is needed.
  EXPECT_THROW(getRegNameString(nullptr, 0x40000000), FatalError);
  EXPECT_THROW(getRegNameString(nullptr, 0x1FFFFFFF), FatalError);
}

TEST(VGPURegisterNames, CPUsThatAllocateEveryRegister) {
  struct Case {
    const char *CPU;
    bool All;
  } Cases[] = {{"vgpu", true},       {"vgpu_64", true}, {"mk1", true},
               {"mk5", true},        {"mk3_64", true},  {"mk6", false},
               {"mk7", false},       {"mk0", false},    {"mk1_32", false},
               {"mk10", false},      {"", false},       {"_64", false},
               {"vgpu_64_64", false}};
  for (const Case &C : Cases)
    EXPECT_EQ(allocatesAllRegisters(C.CPU), C.All) << C.CPU;
}

TEST(VGPUTypeQueries, OpaqueStruct) {
  LLVMContext Ctx;
  StructType *Opaque = StructType::create(Ctx, "image2d");
  StructType *WithBody = StructType::create(Ctx, {Type::getInt32Ty(Ctx)}, "s");
  EXPECT_TRUE(isOpaqueStructTy(Opaque));
  EXPECT_FALSE(isOpaqueStructTy(WithBody));
  EXPECT_FALSE(isOpaqueStructTy(PointerType::get(Ctx, 0)));
  EXPECT_FALSE(isOpaqueStructTy(Type::getInt32Ty(Ctx)));
  EXPECT_FALSE(isOpaqueStructTy(nullptr));
}

// The allocatable-set rule on a real machine function of a host target: the
// rule depends only on the CPU name and the register description.
class AllocatableSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitializeAllTargetInfos();
    InitializeAllTargets();
    InitializeAllTargetMCs();
    std::string Err;
    Target = TargetRegistry::lookupTarget("i686-unknown-linux-gnu", Err);
    if (!Target)
      GTEST_SKIP() << "no x86 target in this LLVM: " << Err;
  }

  // Builds a machine function for CPU and returns the result of Check on it.
  template <typename CheckT>
  void withMachineFunction(StringRef CPU, CheckT Check) {
    std::unique_ptr<TargetMachine> TM(Target->createTargetMachine(
        "i686-unknown-linux-gnu", CPU, "", TargetOptions(), std::nullopt));
    ASSERT_TRUE(TM);
    LLVMContext Ctx;
    Module M("m", Ctx);
    M.setDataLayout(TM->createDataLayout());
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                         GlobalValue::ExternalLinkage, "f", M);
    MachineModuleInfo MMI(static_cast<LLVMTargetMachine *>(TM.get()));
    MachineFunction &MF = MMI.getOrCreateMachineFunction(*F);
    MF.getRegInfo().freezeReservedRegs();
    Check(MF);
  }

  const llvm::Target *Target = nullptr;
};

TEST_F(AllocatableSetTest, FollowsCPUName) {
  // A later family and a non-GPU CPU name keep LLVM's rule.
  for (const char *CPU : {"mk6", "i686"})
    withMachineFunction(CPU, [&](MachineFunction &MF) {
      const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
      const TargetRegisterClass *RC = TRI->getRegClass(1);
      EXPECT_EQ(getAllocatableSet(MF, RC), TRI->getAllocatableSet(MF, RC))
          << CPU;
      EXPECT_EQ(getAllocatableSet(MF), TRI->getAllocatableSet(MF)) << CPU;
    });

  withMachineFunction("mk1", [&](MachineFunction &MF) {
    const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
    BitVector Reserved = TRI->getReservedRegs(MF);
    const TargetRegisterClass *RC = TRI->getRegClass(1);
    for (const TargetRegisterClass *Class :
         {RC, (const TargetRegisterClass *)nullptr}) {
      BitVector All = getAllocatableSet(MF, Class);
      ASSERT_EQ(All.size(), TRI->getNumRegs());
      EXPECT_GT(All.count(), TRI->getAllocatableSet(MF, Class).count());
      for (unsigned R = 1; R != TRI->getNumRegs(); ++R)
        EXPECT_EQ(All.test(R), !Reserved.test(R)) << TRI->getName(R);
      EXPECT_FALSE(All.test(0));
    }
    // Names outside the constant files come from the register table.
    EXPECT_EQ(getRegNameString(TRI, 1), std::string(TRI->getName(1)));
  });
}

TEST_F(AllocatableSetTest, MachineFunctionFromIRFunction) {
  withMachineFunction("mk1", [&](MachineFunction &MF) {
    const Function &F = MF.getFunction();
    // The map of the function's own context is used, whatever the thread's
    // current context is.
    LLVMContext *Other = createContext();
    setGlobalContext(Other);
    EXPECT_FALSE(hasMachineFunctionFromFunction(F));
    setMachineFunction(F.getContext(), &F, &MF);
    EXPECT_TRUE(hasMachineFunctionFromFunction(F));
    EXPECT_EQ(getMachineFunctionFromFunction(F), &MF);
    EXPECT_FALSE(hasMachineFunction(*Other, &F));
    eraseMachineFunction(F.getContext(), &F);
    EXPECT_EQ(getMachineFunctionFromFunction(F), nullptr);
    EXPECT_TRUE(hasMachineFunctionFromFunction(F)); // the lookup left an entry
    destroyContext(Other);
    releaseForeignContextState(&F.getContext());
  });
}

} // namespace
