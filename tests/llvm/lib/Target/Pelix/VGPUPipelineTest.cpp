//===- VGPUPipelineTest.cpp - The backend pass pipelines ------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUIRPasses.h"
#include "VGPUIRTargetPasses.h"
#include "VGPUScalarization.h"
#include "VGPUNopInserter.h"
#include "VGPUPassConfig.h"
#include "VGPURegAlloc.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "VGPUTargetMachine.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// Shared log of the recording passes, in the order they ran. An entry is either a plain pass name,
// added when the pass runs, or "init:" plus the name, added at direct initialisation. It outlives
// each test, so a test must clear it before a run whose entries it checks.
std::vector<std::string> Ran;

// Records its name when run directly; may set the allocation-result word.
struct RecordingPass : VGPUMachineFunctionPass {
  static char ID;
  std::string Name;
  // A value of -1 leaves RegAllocState as it was. Zero or above is written to the function's info
  // after the name is logged, which lets a test play the outcome of local allocation without
  // allocating anything.
  int SetResult;
  RecordingPass(std::string N, int R = -1)
      : VGPUMachineFunctionPass(ID), Name(std::move(N)), SetResult(R) {}
  bool runOnMachineFunction(MachineFunction &MF) override {
    Ran.push_back(Name);
    if (SetResult >= 0)
      MF.getInfo<VGPUMachineFunctionInfo>()->RegAllocState = SetResult;
    return false;
  }
  // The prefix keeps initialisation apart from execution, so a search for a plain name never
  // matches the initialisation entry.
  void doDirectInitialization(Module &) override {
    Ran.push_back("init:" + Name);
  }
};
char RecordingPass::ID = 0;

// Module-level counterpart for the pipeline slots whose factory must hand out a ModulePass instead
// of a machine function pass. It logs its name and reports no change.
struct RecordingModulePass : ModulePass {
  static char ID;
  std::string Name;
  explicit RecordingModulePass(std::string N) : ModulePass(ID), Name(std::move(N)) {}
  bool runOnModule(Module &) override {
    Ran.push_back(Name);
    return false;
  }
};
char RecordingModulePass::ID = 0;

// Full class names under which registerAll puts recording passes and unregisterAll takes them
// away. The array order has no effect on the pipeline; it serves only as a set of names.
const char *const SimpleNames[] = {
    "VGPUMachineIRConverter", "VGPUISelPrepare", "VGPUConvertMetadataToCombine",
    "OptimizeVGPU", "VGPULiteralLoweringPass", "VGPUBreakComplexExpr",
    "VGPUI64EmulatePass", "VGPUUndefInitialization", "VGPUInstructionSelector",
    "VGPULocalAddrAlloc", "VGPUPeepholeOptimizer", "VGPUSimpleDCE",
    "VGPUScheduler", "VGPUEarlyPreamble", "VGPUFastLiveVariables",
    "VGPUCombiner", "VGPUConstRegAlloc", "VGPUVectorHintPass",
    "VGPULocalRegAlloc", "VGPUGlobalRegAlloc", "VGPURegRewriter",
    "VGPUPostRAFixupsMk2", "VGPUPostRAVectorize", "VGPUPreEmit",
    "VGPUAttrInserter", "VGPUNopInserter", "VGPUNopInserterVariant",
    "VGPUModuleEncoderPass", "VGPUFunctionEncoderPass"};

int LocalResult = 1;

void registerAll() {
  // The target's own factories first, so that these replace them.
  initializeVGPUTarget();
  for (const char *N : SimpleNames) {
    std::string Name = N;
    // The lambda captures the name by value because the factory is called long after this loop
    // iteration has ended.
    registerVGPUPassFactory(Name, [Name](const VGPUPassArgs &) -> Pass * {
      // These two names get a module pass; all the others get a machine function pass.
      if (Name == "VGPUModuleEncoderPass" || Name == "VGPULiteralLoweringPass")
        return new RecordingModulePass(Name);
      if (Name == "VGPULocalRegAlloc")
        return new RecordingPass(Name, LocalResult);
      return new RecordingPass(Name);
    });
  }
}
// Undoes registerAll: first drops every recording factory, then registers the factories of these
// four groups again. The order matters, since dropping the names last could remove a real factory
// just put back.
void unregisterAll() {
  for (const char *N : SimpleNames)
    unregisterVGPUPassFactory(N);
  registerVGPUIRPassFactories();
  registerVGPUConstFilePassFactories();
  registerVGPUScalarPassFactories();
  registerVGPUHazardPassFactories();
}

// Holds a small parsed module and a target machine for it. The context is declared before the
// module because members are destroyed in reverse order and a module must not outlive its context.
struct Fixture {
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  std::unique_ptr<VGPUTargetMachine> TM;

  Fixture(const char *Triple, unsigned Kind, const char *Extra = "",
          CodeGenOptLevel Level = CodeGenOptLevel::Default) {
    initializeVGPUTarget();
    // The function main always comes before the text in Extra, so functions added there are later
    // in the module. Kind becomes the second element of the constant: 15 gives the vector 1, 15,
    // 0, 0.
    std::string Text = std::string("target triple = \"") + Triple + "\"\n" +
                       "define void @main() {\n  ret void\n}\n" + Extra +
                       "@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 " +
                       std::to_string(Kind) + ", i32 0, i32 0>\n";
    SMDiagnostic Err;
    M = parseAssemblyString(Text, Err, Ctx);
    EXPECT_TRUE(M) << Err.getMessage().str();
    std::string E;
    const Target *T = lookupVGPUTarget(Triple, E);
    // The optimisation level is fixed here, so a test that needs another level builds another
    // fixture.
    TM.reset(static_cast<VGPUTargetMachine *>(T->createTargetMachine(
        Triple, "", "", TargetOptions(), std::nullopt, std::nullopt, Level)));
  }

  // Builds the pass list without running it and joins the names into one string, with a space
  // after each, the last included. Expected strings must therefore end in a space too.
  std::string order(bool GL, bool Other) {
    VGPUCodeGenDriverPass D(*TM, nullptr, nullptr, 0);
    D.buildPassList(GL, Other);
    std::string S;
    for (const VGPUPipelineEntry &E : D.getPassList())
      S += E.ClassName.substr(E.ClassName.rfind("VGPU") == 0 ? 4 : 0) + " ";
    return S;
  }
};

// Sets a registered command line option by name. These options are global to the process, so a
// test must set the old value again when it is done.
void setOption(const char *Name, const char *Value) {
  auto &Opts = cl::getRegisteredOptions();
  // Leaves the helper for an unknown name, before the map lookup below could yield a null option
  // to call through.
  ASSERT_TRUE(Opts.count(Name)) << Name;
  Opts[Name]->addOccurrence(0, Name, Value);
}

TEST(VGPUPipeline, SimpleOrders) {
  // The 32-bit and 64-bit targets differ in the GL order by BreakComplexExpr alone. The shared
  // tail begins after the first PeepholeOptimizer, and that pass appears again inside it after the
  // scheduler.
  Fixture GL32("mk2av1-mobile-win32", 15);
  const std::string Tail =
      "SimpleDCE Scheduler PeepholeOptimizer FastLiveVariables Combiner "
      "ConstRegAlloc VectorHintPass LocalRegAlloc GlobalRegAlloc RegRewriter "
      "PostRAFixupsMk2 PostRAVectorize PreEmit AttrInserter NopInserter "
      "ModuleEncoderPass ";
  EXPECT_EQ(GL32.order(true, false),
            "ISelPrepare ConvertMetadataToCombine LiteralLoweringPass "
            "UndefInitialization InstructionSelector PeepholeOptimizer " + Tail);
  Fixture GL64("mk3_64av1-mobile-win32", 15);
  EXPECT_EQ(GL64.order(true, false),
            "ISelPrepare ConvertMetadataToCombine LiteralLoweringPass "
            "BreakComplexExpr UndefInitialization InstructionSelector "
            "PeepholeOptimizer " + Tail);
  // The second flag adds OptimizeVGPU, I64EmulatePass and LocalAddrAlloc to the 64-bit GL order.
  EXPECT_EQ(GL64.order(false, true),
            "ISelPrepare ConvertMetadataToCombine OptimizeVGPU "
            "LiteralLoweringPass BreakComplexExpr I64EmulatePass "
            "UndefInitialization InstructionSelector LocalAddrAlloc "
            "PeepholeOptimizer " + Tail);
  // With both flags off, a converter takes the place of instruction selection. The peephole,
  // constant allocation and Mk2 fixup passes drop out, and the list ends in the function encoder
  // instead of the module encoder.
  EXPECT_EQ(GL32.order(false, false),
            "MachineIRConverter SimpleDCE Scheduler FastLiveVariables Combiner "
            "VectorHintPass LocalRegAlloc GlobalRegAlloc RegRewriter "
            "PostRAVectorize PreEmit AttrInserter NopInserter "
            "FunctionEncoderPass ");
  EXPECT_TRUE(GL32.TM->getCompileFlags().OwnSelector);
}

TEST(VGPUPipeline, OptionsAndFlags) {
  Fixture F("mk2av1-mobile-win32", 15);
  setOption("no-nop-insertion", "true");
  std::string S = F.order(true, false);
  // The search text is also a prefix of NopInserterVariant, so this rules out both inserters.
  EXPECT_EQ(S.find("NopInserter"), std::string::npos);
  // The option still forbids nop insertion here, so the check shows that the flag brings in the
  // variant regardless.
  F.TM->getCompileFlags().SafeModeNops = 1;
  EXPECT_NE(F.order(true, false).find("NopInserterVariant"), std::string::npos);
  setOption("no-nop-insertion", "false");
  F.TM->getCompileFlags().SafeModeNops = 0;
  F.TM->getCompileFlags().NoScheduler = 1;
  F.TM->getCompileFlags().EarlyPreamble = 1;
  S = F.order(true, false);
  EXPECT_EQ(S.find("Scheduler"), std::string::npos);
  // Without the scheduler, EarlyPreamble sits between the peephole pass and live variables.
  EXPECT_NE(S.find("PeepholeOptimizer EarlyPreamble FastLiveVariables"),
            std::string::npos);
  // With the option off, a Combiner directly follows the fixups, where PostRAVectorize stands by
  // default. Including RegRewriter in the search text avoids matching the earlier Combiner.
  setOption("enable-new-vectorize", "false");
  EXPECT_NE(F.order(true, false).find("RegRewriter PostRAFixupsMk2 Combiner"),
            std::string::npos);
  setOption("enable-new-vectorize", "true");
}

TEST(VGPUPipeline, AbsentPassesAreNamed) {
  Fixture F("mk2av1-mobile-win32", 15);
  VGPUCodeGenDriverPass D(*F.TM, nullptr, nullptr, 0);
  D.buildPassList(true, false);
  // Every pass of the simple list is there.
  std::vector<std::string> Absent = D.getAbsentPasses();
  EXPECT_TRUE(Absent.empty()) << getAbsentPassesMessage(Absent);
  std::string S;
  raw_string_ostream OS(S);
  D.printPassOrder(OS);
  // Literal lowering, then our selector, both there.
  EXPECT_EQ(OS.str().rfind("VGPUISelPrepare\nVGPUConvertMetadataToCombine\n"
                           "VGPULiteralLoweringPass\nVGPUUndefInitialization\n"
                           "VGPUInstructionSelector\nVGPUPeepholeOptimizer\n",
                           0),
            0u)
      << OS.str();
  EXPECT_NE(OS.str().find("VGPUGlobalRegAlloc\tconditional"),
            std::string::npos);
  // The full pipeline is whole: addPassesToEmitFile succeeds (with the
  // global allocator, as the driver chooses for GL modules).
  F.TM->getCompileFlags().GlobalAllocator = 1;
  legacy::PassManager PM;
  SmallString<16> Buf;
  raw_svector_ostream Out(Buf);
  // The call returns true on failure. It only fills the pass manager; nothing is run or emitted.
  EXPECT_FALSE(F.TM->addPassesToEmitFile(PM, Out, nullptr,
                                         CodeGenFileType::ObjectFile));
  const auto &FA = getVGPUFullPipelineAbsent();
  EXPECT_TRUE(FA.empty()) << getAbsentPassesMessage(FA);
  const auto &Order = getVGPUFullPipelineOrder();
  // A missing name gives the size of the list. The left name of each less-than check must
  // therefore be present for the check to hold.
  auto pos = [&](const char *N) {
    return std::find(Order.begin(), Order.end(), N) - Order.begin();
  };
  EXPECT_LT(pos("VGPUISelPrepare"), pos("VGPUInstructionSelector"));
  EXPECT_EQ(pos("VGPUConvertMetadataToCombine") + 1,
            pos("VGPUInstructionSelector"));
  EXPECT_LT(pos("VGPULocalAddrAlloc"), pos("FinalizeISel"));
  EXPECT_LT(pos("MachineBlockPlacement"), pos("VGPUBlockValues"));
  EXPECT_LT(pos("VGPUAttrInserter"), pos("VGPUInstructionValidator"));
  EXPECT_EQ(std::count(Order.begin(), Order.end(), "FinalizeISel"), 1);
}

// Every level has an allocation route with either allocator, none with
// LLVM's live variables (which refuse a function that left SSA form, as the
// local allocator leaves every function it touches). The global allocator
// takes PHIs itself; the greedy one comes after PHI elimination and
// two-address, and LLVM's rewriter applies its register map.
TEST(VGPUPipeline, AllocationRouteAtEveryLevel) {
  // One row per level and allocator choice, with the allocator expected in the full order.
  struct Case {
    CodeGenOptLevel Level;
    bool Global;
    const char *Allocator;
    bool LiveVariables;
  } Cases[] = {{CodeGenOptLevel::None, true, "VGPUGlobalRegAlloc", false},
               {CodeGenOptLevel::Less, true, "VGPUGlobalRegAlloc", false},
               {CodeGenOptLevel::Default, true, "VGPUGlobalRegAlloc", false},
               {CodeGenOptLevel::Aggressive, true, "VGPUGlobalRegAlloc", false},
               {CodeGenOptLevel::None, false, "VGPURegAlloc", false},
               {CodeGenOptLevel::Default, false, "VGPURegAlloc", false},
               {CodeGenOptLevel::Aggressive, false, "VGPURegAlloc", false}};
  registerVGPURegAlloc();
  for (const Case &C : Cases) {
    Fixture F("mk3av1-mobile-win32", 15, "", C.Level);
    F.TM->getCompileFlags().GlobalAllocator = C.Global;
    legacy::PassManager PM;
    SmallString<16> Buf;
    raw_svector_ostream Out(Buf);
    // Label for failures, such as "2 global" for the default level with the global allocator, or
    // "0" for no optimisation with the greedy one.
    std::string Name = std::to_string(int(C.Level)) + (C.Global ? " global" : "");
    EXPECT_FALSE(F.TM->addPassesToEmitFile(PM, Out, nullptr,
                                           CodeGenFileType::ObjectFile))
        << Name;
    // Fetched after each build, because it describes the pipeline just assembled.
    const auto &Order = getVGPUFullPipelineOrder();
    auto Has = [&](const char *N) {
      return std::find(Order.begin(), Order.end(), N) != Order.end();
    };
    EXPECT_TRUE(Has(C.Allocator)) << Name;
    EXPECT_EQ(Has("LiveVariables"), C.LiveVariables) << Name;
    auto pos = [&](const char *N) {
      return std::find(Order.begin(), Order.end(), N) - Order.begin();
    };
    EXPECT_EQ(Has("VirtRegRewriter"), !C.Global) << Name;
    if (!C.Global) {
      EXPECT_LT(pos("VGPULocalRegAlloc"), pos("PHIElimination")) << Name;
      EXPECT_LT(pos("TwoAddressInstruction"), pos("VGPURegAlloc")) << Name;
      // The rewriter must come immediately after the greedy allocator, not merely later.
      EXPECT_EQ(pos("VGPURegAlloc") + 1, pos("VirtRegRewriter")) << Name;
    }
    // Block placement and its values only when optimising.
    EXPECT_EQ(Has("VGPUBlockValues"), C.Level != CodeGenOptLevel::None) << Name;
  }
}

TEST(VGPUPipeline, RunsTheFirstFunctionAndTheGlobalAllocatorOnDemand) {
  registerAll();
  // Result 1 means local allocation sufficed, so the global allocator must not run; result 0 must
  // bring it in.
  for (int Result : {1, 0}) {
    LocalResult = Result;
    Ran.clear();
    Fixture F("mk2av1-mobile-win32", 15,
              "define void @second() {\n  ret void\n}\n");
    VGPUCodeGenDriverPass D(*F.TM, nullptr, nullptr, 0);
    EXPECT_FALSE(D.runOnModule(*F.M));
    bool Global = std::find(Ran.begin(), Ran.end(), "VGPUGlobalRegAlloc") != Ran.end();
    EXPECT_EQ(Global, Result != 1) << Result;
    auto pos = [&](const char *N) {
      return std::find(Ran.begin(), Ran.end(), N) - Ran.begin();
    };
    EXPECT_LT(pos("VGPUCombiner"), pos("VGPUConstRegAlloc"));
    EXPECT_LT(pos("VGPUConstRegAlloc"), pos("VGPULocalRegAlloc"));
    // VGPUAttrInserter runs late, yet its initialisation must be logged before the first selection
    // pass runs.
    EXPECT_LT(pos("init:VGPUAttrInserter"), pos("VGPUISelPrepare"));
    // One machine function: only the first defined function.
    MachineModule *MM = MachineModule::get(*F.M);
    ASSERT_TRUE(MM);
    ASSERT_EQ(MM->functions().size(), 1u);
    EXPECT_EQ(MM->functions()[0]->getName(), "main");
  }
  // Without a target check pass the check answers true.
  Fixture F("mk2av1-mobile-win32", 15);
  VGPUCodeGenDriverPass D(*F.TM, nullptr, nullptr, 0);
  uint8_t R = 0;
  EXPECT_TRUE(D.runTargetCheck(*F.M, R));
  unregisterAll();
}

// Asks for an analysis that a pass manager would supply. Run directly, it has no manager behind
// it, so the request must throw.
struct Asking : VGPUMachineFunctionPass {
  static char ID;
  Asking() : VGPUMachineFunctionPass(ID) {}
  bool runOnMachineFunction(MachineFunction &) override {
    getManagedAnalysis<MachineModuleInfoWrapperPass>();
    return false;
  }
};
char Asking::ID = 0;

TEST(VGPUPipeline, DirectAnalysisRequestIsAnInternalError) {
  Fixture F("mk2av1-mobile-win32", 15);
  MachineModuleInfo MMI(F.TM.get());
  Asking A;
  MachineFunction &MF = MMI.getOrCreateMachineFunction(*F.M->getFunction("main"));
  EXPECT_THROW(A.runDirect(MF), vgpu::FatalError);
  // So is a simple pipeline with absent passes, before its first pass.
  Ran.clear();
  VGPUCodeGenDriverPass D(*F.TM, nullptr, nullptr, 0);
  EXPECT_THROW(D.runOnModule(*F.M), vgpu::FatalError);
  EXPECT_TRUE(Ran.empty());
}


} // namespace
