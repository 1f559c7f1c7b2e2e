//===- VGPUDAGSelectionTest.cpp - The SelectionDAG route ------------------===//
//
// Modules whose direct-selection flag is clear go through the driver's IR
// target passes and LLVM's pipeline to finalize-isel; their machine code
// verifies and keeps the calling conventions. The selector itself: frame
// indexes and the generated rows.
//
//===----------------------------------------------------------------------===//

#include "VGPUDAGTestSupport.h"

#include "VGPUIRTargetPasses.h"
#include "VGPUPassConfig.h"
#include "VGPUInstrInfo.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace vglc_test;

namespace {

class VerifyEachFunction : public MachineFunctionPass {
public:
  static char ID;
  explicit VerifyEachFunction(unsigned &Broken)
      : MachineFunctionPass(ID), Broken(Broken) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    Broken += !MF.verify(this, "DAG route", /*AbortOnError=*/false);
    return false;
  }

private:
  unsigned &Broken;
};
char VerifyEachFunction::ID = 0;

template <typename T> void setOption(const char *Name, const T &Value) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  ASSERT_NE(It, Opts.end()) << Name;
  static_cast<cl::opt<T> *>(It->second)->setValue(Value);
}

struct RouteResult {
  std::string MIR;
  unsigned Broken = 0;
  std::map<std::string, unsigned> Refusals;
  // The pipeline's passes up to the stop, and those of them not built yet.
  std::vector<std::string> Order, Absent;
};

// The full route to finalize-isel, selector refusals counted.
RouteResult runRoute(const std::string &Body, unsigned Lang, unsigned Kind,
                     const char *Triple = "mk3av1-unknown-unknown",
                     const std::function<void(Module &, VGPUTargetMachine &)> &Mark = {}) {
  RouteResult R;
  IRPassFixture F(Triple);
  if (!F.parse(Body, Kind, Lang))
    return R;
  Module *M = F.M.get();
  M->setTargetTriple(Triple);
  vgpu::contract::addDefaultConstantStoreLimit(*M);
  if (Mark)
    Mark(*M, *F.TM);
  setOption<std::string>("stop-after", "finalize-isel");
  setOption<bool>("vgpu-isel-keep-going", true);
  setVGPUDirectSelection(*F.TM, *M);
  EXPECT_FALSE(F.TM->getCompileFlags().OwnSelector);
  legacy::PassManager IRPM, LatePM, PM;
  VGPUIRTargetSettings Settings;
  addVGPUIRTargetPasses(IRPM, LatePM, *F.TM, *M, Settings, nullptr);
  SmallString<0> Bytes;
  raw_svector_ostream Object(Bytes);
  raw_string_ostream MIR(R.MIR);
  // Passes after the selector that are not built yet are left out.
  F.TM->addPassesToEmitFile(PM, Object, nullptr, CodeGenFileType::ObjectFile,
                            false);
  R.Order = getVGPUFullPipelineOrder();
  R.Absent = getVGPUFullPipelineAbsent();
  PM.add(new VerifyEachFunction(R.Broken));
  PM.add(createPrintMIRPass(MIR));
  std::string Fatal = fatalMessage([&] {
    IRPM.run(*M);
    LatePM.run(*M);
    PM.run(*M);
  });
  EXPECT_EQ(Fatal, "");
  R.Refusals = F.TM->getSelectionRefusals();
  setOption<std::string>("stop-after", "");
  setOption<bool>("vgpu-isel-keep-going", false);
  return R;
}

// Marks function Name a kernel before the route runs.
std::function<void(Module &, VGPUTargetMachine &)> kernel(const char *Name) {
  return [Name](Module &M, VGPUTargetMachine &) {
    vgpu::addGPUAttr(*M.getFunction(Name), vgpu::GPUAttr::Kernel);
  };
}

// Each refusal is a call.
void expectOnlyCallsRefused(const RouteResult &R) {
  for (const auto &[Class, N] : R.Refusals)
    EXPECT_EQ(Class.rfind("call", 0), 0u) << Class << " refused " << N;
}

} // namespace

TEST(DAGSelectionRoute, TwoFunctionGLModule) {
  RouteResult R = runRoute(R"(
define void @main() {
  ret void
}
define i32 @other(i32 %x, i32 %y) {
  %s = add i32 %x, %y
  %m = mul i32 %s, %y
  ret i32 %m
}
)",
                           1, 15);
  EXPECT_EQ(R.Broken, 0u) << R.MIR;
  expectOnlyCallsRefused(R);
  // The arguments arrive in R1.Y and R1.Z through live-in copies.
  EXPECT_NE(R.MIR.find("COPY $r1_b"), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("COPY $r1_c"), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("RETn"), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("END"), std::string::npos) << R.MIR;
  // A stop named by LLVM's registry argument ends the pass list there, so
  // no pass after it counts as missing.
  ASSERT_FALSE(R.Order.empty());
  EXPECT_EQ(R.Order.back(), "FinalizeISel");
  EXPECT_EQ(std::count(R.Order.begin(), R.Order.end(), "VGPUDAGToDAGISel"), 1);
  EXPECT_EQ(std::count(R.Absent.begin(), R.Absent.end(), "VGPUPeepholeOptimizer"),
            0);
}

TEST(DAGSelectionRoute, ArgumentsPastTheRegisterListsAreFrameLoads) {
  // Seven full and six half registers; the eighth i32 and the seventh half
  // come from the stack.
  RouteResult R = runRoute(R"(
define void @main() {
  ret void
}
define i32 @many(i32 %a, i32 %b, i32 %c, i32 %d, i32 %e, i32 %f, i32 %g,
                 i32 %h, half %p, half %q, half %r, half %s, half %t,
                 half %u, half %v) {
  %x = add i32 %a, %h
  %y = add i32 %x, %g
  %w = fpext half %v to float
  %wi = fptosi float %w to i32
  %z = add i32 %y, %wi
  ret i32 %z
}
)",
                           1, 15);
  EXPECT_EQ(R.Broken, 0u) << R.MIR;
  expectOnlyCallsRefused(R);
  EXPECT_NE(R.MIR.find("COPY $r2_d"), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("ILOADp %fixed-stack."), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("HFLOADp %fixed-stack."), std::string::npos) << R.MIR;
}

TEST(DAGSelectionRoute, KernelArgumentsComeFromTheConstantFile) {
  RouteResult R = runRoute(R"(
define void @k(float %a, i32 %b, ptr addrspace(1) %out) {
  %c = sitofp i32 %b to float
  %s = fadd float %a, %c
  store float %s, ptr addrspace(1) %out
  ret void
}
)",
                           7, 7, "mk3av1-unknown-unknown", kernel("k"));
  EXPECT_EQ(R.Broken, 0u) << R.MIR;
  expectOnlyCallsRefused(R);
  EXPECT_NE(R.MIR.find("COPY $cs"), std::string::npos) << R.MIR;
}

// A kernel argument whose loads literal lowering promoted: the load reads
// the argument's place in the constant file, and the other argument starts
// after it at the first kernel-argument register.
TEST(DAGSelectionRoute, PromotedKernelArgumentLoadsReadTheConstantFile) {
  RouteResult R = runRoute(R"(
define void @k(ptr addrspace(1) %in, ptr addrspace(1) %out) {
  %v = load i32, ptr addrspace(1) %in
  store i32 %v, ptr addrspace(1) %out
  ret void
}
)",
                           7, 7, "mk3av1-unknown-unknown", kernel("k"));
  EXPECT_EQ(R.Broken, 0u) << R.MIR;
  expectOnlyCallsRefused(R);
  EXPECT_NE(R.MIR.find("IMOVra $cs80, $hw_a0"), std::string::npos) << R.MIR;
  EXPECT_NE(R.MIR.find("COPY $cs81"), std::string::npos) << R.MIR;
}

// An OpenCL C kernel compiled by clang-19 -O1 for spir, adapted: the
// calling convention, the type-based alias metadata and the kernel-argument
// metadata are dropped, the kernel attribute is ours.
TEST(DAGSelectionRoute, ClangOpenCLKernel) {
  RouteResult R = runRoute(R"(
define void @fill(ptr addrspace(1) nocapture noundef writeonly align 4 %out,
                  i32 noundef %n, float noundef %f) {
entry:
  %mul = mul nsw i32 %n, 3
  %conv = fptosi float %f to i32
  %add = add nsw i32 %mul, %conv
  %arrayidx = getelementptr inbounds i8, ptr addrspace(1) %out, i32 4
  store i32 %add, ptr addrspace(1) %arrayidx, align 4
  ret void
}
)",
                           7, 7, "mk4kv1-unknown-unknown", kernel("fill"));
  EXPECT_EQ(R.Broken, 0u) << R.MIR;
  expectOnlyCallsRefused(R);
  EXPECT_NE(R.MIR.find("name:            fill"), std::string::npos) << R.MIR;
}

TEST(DAGSelection, FrameIndexIsAnAddOfOffsetZero) {
  DAGFixture F;
  ASSERT_TRUE(F.open("define void @main() {\n  ret void\n}\n", "main"));
  int FI = F.MF->getFrameInfo().CreateStackObject(4, Align(4), false);
  SDValue N = F.DAG->getFrameIndex(FI, MVT::i32);
  VGPUDAGToDAGISel ISel(*F.TM, CodeGenOptLevel::Default);
  ISel.CurDAG = F.DAG.get();
  ISel.Select(N.getNode());
  // The selector deletes the DAG it holds.
  ISel.CurDAG = nullptr;
  ASSERT_TRUE(N->isMachineOpcode());
  EXPECT_EQ(N->getMachineOpcode(), unsigned(VGPU::IADDri));
  ASSERT_EQ(N->getNumOperands(), 3u);
  auto *Base = dyn_cast<FrameIndexSDNode>(N->getOperand(0));
  ASSERT_TRUE(Base);
  EXPECT_EQ(Base->getOpcode(), unsigned(ISD::TargetFrameIndex));
  EXPECT_EQ(Base->getIndex(), FI);
  EXPECT_EQ(cast<ConstantSDNode>(N->getOperand(1))->getZExtValue(), 0u);
  EXPECT_EQ(cast<ConstantSDNode>(N->getOperand(2))->getZExtValue(), 1u);
}
