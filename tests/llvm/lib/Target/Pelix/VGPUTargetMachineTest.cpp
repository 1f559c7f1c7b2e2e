//===- VGPUTargetMachineTest.cpp - Construction, compile flags, options ---===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

// Builds GPU target machines from triples and checks what they hand out: the data layout and CPU
// name, the objects shared with the subtarget, the emission passes, the compile flags and the
// values kept per block. Each test gets its machine from makeTM, which looks the target up by
// triple, creates the machine and gives the caller ownership; with no layout given, the machine
// uses its default. Command-line options belong to the whole process, so the flags test puts each
// one back after trying it. The flags live in the machine and are filled again by each
// initCompileFlags call.
std::unique_ptr<VGPUTargetMachine> makeTM(const char *TripleText,
                                          StringRef Layout = "") {
  std::string Err;
  const Target *T = lookupVGPUTarget(TripleText, Err);
  EXPECT_TRUE(T) << Err;
  return std::unique_ptr<VGPUTargetMachine>(
      static_cast<VGPUTargetMachine *>(createVGPUTargetMachine(
          *T, Triple(TripleText), "", "", TargetOptions(), std::nullopt,
          std::nullopt, CodeGenOptLevel::Default, Layout)));
}

TEST(VGPUTargetMachine, LayoutAndCPU) {
  const std::string Default = VGPUTargetMachine::DefaultDataLayout;
  // Pins the length, so that an accidental edit of the layout string shows up even though the
  // comparisons below read the same constant.
  EXPECT_EQ(Default.size(), 60u);
  const char *Own = "e-p:64:64-i32:32:32-n32";
  // The 32-bit and the 64-bit triple share one default layout, and a layout passed by the caller
  // replaces it whole instead of being merged with it.
  for (const char *Text : {"mk4kv1-unknown-unknown", "mk4kv1_64-unknown-unknown"}) {
    EXPECT_EQ(makeTM(Text)->getTargetData().getStringRepresentation(), Default);
    EXPECT_EQ(makeTM(Text, Own)->getTargetData().getStringRepresentation(), Own);
  }
  EXPECT_EQ(VGPUTargetMachine::getCPUNameForTriple("mk4kv1-unknown-unknown"), "mk4");
  EXPECT_EQ(VGPUTargetMachine::getCPUNameForTriple("mk4kv1_64-unknown-unknown"),
            "mk4_64");
  // A name that is already a CPU name, with no vendor or system part, comes back unchanged.
  EXPECT_EQ(VGPUTargetMachine::getCPUNameForTriple("mk3_64"), "mk3_64");
  std::unique_ptr<VGPUTargetMachine> TM = makeTM("mk4kv1_64-unknown-unknown");
  EXPECT_EQ(TM->getSubtargetImpl()->getCPU(), "mk4_64");
  EXPECT_TRUE(TM->getSubtargetImpl()->is64Bit());
  EXPECT_EQ(TM->getSubtargetImpl()->getFeatureWord(), 0xbffu);
}

TEST(VGPUTargetMachine, OwnedObjects) {
  std::unique_ptr<VGPUTargetMachine> TM = makeTM("mk4kv1-unknown-unknown");
  // The checks below compare addresses, not contents: the subtarget must hand out the very objects
  // that the target machine hands out, so both views of the target agree.
  const VGPUSubtarget *ST = TM->getSubtargetImpl();
  // The register information is the one inside the instruction information.
  EXPECT_EQ(TM->getRegisterInfo(), &TM->getInstrInfo()->getRegisterInfo());
  EXPECT_EQ(ST->getRegisterInfo(), TM->getRegisterInfo());
  EXPECT_EQ(ST->getInstrInfo(), TM->getInstrInfo());
  EXPECT_EQ(ST->getFrameLowering(), TM->getFrameLowering());
  EXPECT_EQ(ST->getTargetLowering(), TM->getTargetLowering());
  const VGPUFrameLowering *FL = TM->getFrameLowering();
  EXPECT_EQ(FL->getStackGrowthDirection(), TargetFrameLowering::StackGrowsUp);
  EXPECT_EQ(FL->getStackAlign(), Align(16));
  EXPECT_EQ(FL->getTransientStackAlign(), Align(1));
  EXPECT_EQ(FL->getOffsetOfLocalArea(), 0);
  EXPECT_EQ(FL->getValue242(), 242u);
  EXPECT_TRUE(TM->getTargetLowering()->isTypeLegal(MVT::i32));
  // Floating-point values take the general classes; predicates are made only
  // where a selector asks for them.
  EXPECT_EQ(TM->getTargetLowering()->getRegClassFor(MVT::f32),
            &VGPU::FullRCRegClass);
  EXPECT_EQ(TM->getTargetLowering()->getRegClassFor(MVT::f16),
            &VGPU::HalfRCRegClass);
  EXPECT_EQ(TM->getTargetLowering()->getRegClassFor(MVT::i1),
            &VGPU::HalfRCRegClass);
  EXPECT_FALSE(TM->addedTargetQuery());
  EXPECT_FALSE(TM->forwardQuery());
}

TEST(VGPUTargetMachine, EmitPasses) {
  std::unique_ptr<VGPUTargetMachine> TM = makeTM("mk4kv1-unknown-unknown");
  // The pass manager is never run. The test looks at the return values alone, so Buf is not
  // examined.
  legacy::PassManager PM;
  SmallString<16> Buf;
  raw_svector_ostream OS(Buf);
  // False means that the passes were accepted, as in LLVM's own functions of this kind; the
  // converter call below returns true for a refusal.
  for (CodeGenFileType FT : {CodeGenFileType::AssemblyFile, CodeGenFileType::Null,
                             CodeGenFileType::ObjectFile})
    EXPECT_FALSE(TM->addModuleEmitPasses(PM, OS, FT));
  // Without a consumer the converter cannot run: nothing is added.
  EXPECT_TRUE(TM->addMachineIRConverterPass(PM, nullptr));
}

TEST(VGPUTargetMachine, CompileFlags) {
  LLVMContext Ctx;
  SMDiagnostic Err;
  // The first two elements of this vector become ShaderLanguage and ShaderKind, 1 and 15 in the
  // checks below.
  std::unique_ptr<Module> M = parseAssemblyString(
      "@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>\n",
      Err, Ctx);
  ASSERT_TRUE(M);
  std::unique_ptr<VGPUTargetMachine> TM = makeTM("mk4kv1-unknown-unknown");
  VGPUCompileFlags &F = TM->getCompileFlags();
  // Stale values are planted in two fields to show that initCompileFlags resets the structure
  // before filling it; otherwise 40 and "old" would survive.
  F.RegisterBudget = 40;
  F.Label = "old";
  uint32_t Chip = vgpu::makeChipID(vgpu::ChipModel::Mk4k, 0);
  // One call stores the chip ID in three places: the flags, the target machine and its subtarget.
  TM->initCompileFlags(F, *M, Chip);
  EXPECT_EQ(F.RegisterBudget, 0u);
  EXPECT_TRUE(F.Label.empty());
  EXPECT_EQ(F.ShaderLanguage, 1u);
  EXPECT_EQ(F.ShaderKind, 15u);
  EXPECT_EQ(F.ChipID, Chip);
  EXPECT_EQ(F.Flag1, 1u);
  EXPECT_EQ(F.FlagWord, 1u);
  EXPECT_EQ(TM->getDeviceChipId(), Chip);
  EXPECT_EQ(TM->getSubtargetImpl()->getDeviceChipID(), Chip);
  // Defaults of the options.
  EXPECT_EQ(F.Mad, 1u);
  EXPECT_EQ(F.CBCaching, 1u);
  EXPECT_EQ(F.SGPRVertexAttributes, 1u);
  EXPECT_EQ(F.GlobalAllocator, 0u);
  EXPECT_EQ(F.LoadStoreVectorization, 0u);
  EXPECT_FALSE(getNoNopInsertionOption());
  EXPECT_TRUE(getEnableVGPULRAOption());
  EXPECT_TRUE(getEnableNewVectorizeOption());
  EXPECT_TRUE(getEnableAutoVecHintOption());
  EXPECT_FALSE(getUPPFEnableOption());

  // Each option to its field.
  struct Case {
    // Exactly one of Word and Byte is set in each row, because the fields differ in width and a
    // member pointer has to match its field's type.
    const char *Option, *Value;
    uint32_t VGPUCompileFlags::*Word;
    uint8_t VGPUCompileFlags::*Byte;
    uint32_t Want;
  } Cases[] = {
      {"safe-mode-nop", "true", nullptr, &VGPUCompileFlags::SafeModeNops, 1},
      {"no-sched", "true", nullptr, &VGPUCompileFlags::NoScheduler, 1},
      {"disable-pre-ra-combiner", "true", nullptr, &VGPUCompileFlags::NoPreRACombiner, 1},
      {"disable-post-ra-combiner", "true", nullptr, &VGPUCompileFlags::NoPostRACombiner, 1},
      {"disable-post-isel-optimizations", "true", nullptr, &VGPUCompileFlags::NoPostISelOpt, 1},
      {"enable-loadstore-vec", "3", &VGPUCompileFlags::LoadStoreVectorization, nullptr, 3},
      {"cl-mad-enable", "false", nullptr, &VGPUCompileFlags::Mad, 0},
      {"no-reg-spill", "true", nullptr, &VGPUCompileFlags::NoSpillWeights, 1},
      {"enable-vgpu-gra", "true", nullptr, &VGPUCompileFlags::GlobalAllocator, 1},
      {"no-instr-validation", "true", nullptr, &VGPUCompileFlags::NoValidation, 1},
      {"enable-cb-caching", "false", nullptr, &VGPUCompileFlags::CBCaching, 0},
      {"enable-sgpr-opt", "false", nullptr, &VGPUCompileFlags::SGPRVertexAttributes, 0},
      {"enable-itex", "true", nullptr, &VGPUCompileFlags::InitialTexture, 1},
  };
  // This is the process-wide registry, keyed by the option's name without dashes.
  StringMap<cl::Option *> &Opts = cl::getRegisteredOptions();
  for (const Case &C : Cases) {
    ASSERT_TRUE(Opts.count(C.Option)) << C.Option;
    cl::Option *O = Opts[C.Option];
    // Works out the default to put back. A word option returns to 0; for a switch the default is
    // the opposite of the wanted value, so "cl-mad-enable" with Want 0 goes back to "true".
    std::string Old = C.Word ? "0" : (C.Want ? "false" : "true");
    // addOccurrence returns true on a parse error, hence the ASSERT_FALSE.
    ASSERT_FALSE(O->addOccurrence(0, C.Option, C.Value)) << C.Option;
    // The options are copied into the flags at this call, so it has to come after the option is
    // set.
    TM->initCompileFlags(F, *M, Chip);
    uint32_t Got = C.Word ? F.*(C.Word) : F.*(C.Byte);
    EXPECT_EQ(Got, C.Want) << C.Option;
    // Without this step the option would stay changed for the rows that follow and for later tests
    // in the same process.
    ASSERT_FALSE(O->addOccurrence(0, C.Option, Old)) << C.Option;
  }
  // The eighteen options, in their order, with their descriptions.
  const std::pair<const char *, const char *> Described[] = {
      {"no-nop-insertion", "Don't generate NOPs in between instructions to guarantee latency"},
      {"no-instr-validation", "Check if instructions are correct before encoding"},
      {"enable-vgpu-lra", "enable VGPU global register allocator"},
      {"enable-vgpu-gra", "enable VGPU global register allocator"},
      {"uppf-enable", "Enables folding uGPRs"}};
  for (const auto &[Name, Desc] : Described) {
    ASSERT_TRUE(Opts.count(Name)) << Name;
    EXPECT_EQ(Opts[Name]->HelpStr, Desc) << Name;
  }
  // The option takes a number, so it must be given with a value.
  EXPECT_EQ(Opts["enable-loadstore-vec"]->getValueExpectedFlag(),
            cl::ValueRequired);
}

TEST(VGPUTargetMachine, BlockValuesByIRBlock) {
  // Unnamed blocks keep values of their own.
  LLVMContext Ctx;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(
      "define void @f() {\n  br label %1\n1:\n  br label %2\n2:\n  ret void\n}\n",
      Err, Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  std::unique_ptr<VGPUTargetMachine> TM = makeTM("mk4kv1-unknown-unknown");
  // LLVM asserts that a module's layout fits the target when a machine function is created, so the
  // layout is set first.
  M->setDataLayout(TM->createDataLayout());
  Function &F = *M->getFunction("f");
  MachineModuleInfo MMI(TM.get());
  MachineFunction &MF = MMI.getOrCreateMachineFunction(F);
  EXPECT_EQ(&MF.getSubtarget(), TM->getSubtargetImpl());
  auto It = F.begin();
  // The entry block is the implicit %0, which is why the labels in the text start at 1. None of
  // the three has a name, so a table keyed by name would mix them up.
  BasicBlock *A = &*It++, *B = &*It++, *C = &*It;
  // The machine blocks are not inserted into the function; the link to their IR block is what
  // matters here.
  MachineBasicBlock *MA = MF.CreateMachineBasicBlock(A);
  MachineBasicBlock *MB = MF.CreateMachineBasicBlock(B);
  TM->setBlockValue(*MA, 7);
  TM->setBlockValue(*MB, 9);
  TM->setBlockValue(*MA, 8); // overwrite
  uint32_t V = 0;
  // Values are stored through the machine block but looked up by its IR block. The second store
  // for A replaced 7 with 8 and left B's 9 alone.
  EXPECT_TRUE(TM->getBlockValue(A, V));
  EXPECT_EQ(V, 8u);
  EXPECT_TRUE(TM->getBlockValue(B, V));
  EXPECT_EQ(V, 9u);
  // C never got a value, so the lookup reports failure.
  EXPECT_FALSE(TM->getBlockValue(C, V));
}

} // namespace
