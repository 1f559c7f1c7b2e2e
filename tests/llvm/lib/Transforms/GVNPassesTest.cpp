// Forwarding from constant-filled private arrays, checked on its own: LLVM's
// GVN, which runs after it in "vgpu-gvn", forwards many of the same loads
// and would hide which of the two did it.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUGVN.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace llvm;

namespace {

class GVNPasses : public ::testing::Test {
protected:
  GVNPasses() : Ctx(vgpu::createContext()) {
    vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
  }
  ~GVNPasses() override {
    M.reset();
    vgpu::destroyContext(Ctx);
  }

  void parseFile(const std::string &Path) {
    SMDiagnostic Err;
    M = parseAssemblyFile(Path, Err, *Ctx);
    ASSERT_TRUE(M) << Err.getMessage().str();
  }

  LLVMContext *Ctx;
  std::unique_ptr<Module> M;
};

std::string fixture(const char *Name) {
  return std::string(VGLC_TRANSFORMS_TEST_DIR) + "/" + Name;
}

TEST_F(GVNPasses, ConstPrivateArrayForwarding) {
  parseFile(fixture("private-arrays.ll"));
  // Function, the loads that take a stored constant.
  const std::pair<const char *, std::set<std::string>> Cases[] = {
      {"filled", {"x", "y"}}, {"gap", {}},      {"two_blocks", {}},
      {"zero_first", {"v"}},  {"zero_after", {}}, {"lane", {}},
      {"variable", {}},       {"struct", {}},   {"escapes", {}},
      {"other_type", {}}};
  for (const auto &[Name, Forwarded] : Cases) {
    Function *F = M->getFunction(Name);
    ASSERT_TRUE(F) << Name;
    std::set<std::string> Loads;
    for (Instruction &I : instructions(F))
      if (isa<LoadInst>(I))
        Loads.insert(I.getName().str());
    vgpu::ConstPrivateArrays Arrays;
    Arrays.collectConstPrivateArrays(*F);
    for (Instruction &I : make_early_inc_range(instructions(F)))
      if (auto *L = dyn_cast<LoadInst>(&I))
        Arrays.forwardFromConstPrivateArray(*L);
    std::set<std::string> Left;
    for (Instruction &I : instructions(F))
      if (isa<LoadInst>(I))
        Left.insert(I.getName().str());
    std::set<std::string> Gone;
    for (const std::string &L : Loads)
      if (!Left.count(L))
        Gone.insert(L);
    EXPECT_EQ(Gone, Forwarded) << Name;
    EXPECT_FALSE(verifyFunction(*F, &errs())) << Name;
  }
  // The later of two stores to one element is the one forwarded.
  auto *Phi = cast<PHINode>(&*M->getFunction("filled")->back().begin());
  auto *X = cast<ConstantDataVector>(Phi->getIncomingValue(0));
  auto *Y = cast<ConstantDataVector>(Phi->getIncomingValue(1));
  EXPECT_EQ(X->getElementAsFloat(0), 5.0f);
  EXPECT_EQ(Y->getElementAsFloat(0), 4.0f);
}

TEST_F(GVNPasses, PackedSizesAndConstantOffsets) {
  SMDiagnostic Err;
  M = parseAssemblyString(
      "define void @f(ptr %p) {\n"
      "  %a = getelementptr { i8, [3 x half] }, ptr %p, i32 1, i32 1, i32 2\n"
      "  %b = getelementptr <3 x float>, ptr %p, i32 -2\n"
      "  ret void\n}\n",
      Err, *Ctx);
  ASSERT_TRUE(M);
  const DataLayout &DL = M->getDataLayout();
  struct {
    Type *T;
    uint64_t Bytes;
  } Sizes[] = {{Type::getVoidTy(*Ctx), 1},
               {Type::getHalfTy(*Ctx), 2},
               {Type::getX86_FP80Ty(*Ctx), 10},
               {Type::getIntNTy(*Ctx, 12), 1},
               {FixedVectorType::get(Type::getFloatTy(*Ctx), 3), 12},
               {ArrayType::get(Type::getDoubleTy(*Ctx), 5), 40},
               {StructType::get(Type::getInt8Ty(*Ctx)), 8},
               {PointerType::get(*Ctx, 0), 8}};
  for (auto &S : Sizes)
    EXPECT_EQ(vgpu::getPackedTypeSize(DL, S.T), S.Bytes);
  Function *F = M->getFunction("f");
  auto It = F->getEntryBlock().begin();
  int64_t Off = 0;
  // The struct's own size counts packed (8, the "other" kind), its member
  // offset from the data layout.
  ASSERT_TRUE(vgpu::accumulateConstantGEPOffset(*cast<GEPOperator>(&*It), Off, DL));
  EXPECT_EQ(Off, 8 + 2 + 2 * 2);
  Off = 0;
  ASSERT_TRUE(vgpu::accumulateConstantGEPOffset(*cast<GEPOperator>(&*++It), Off, DL));
  EXPECT_EQ(Off, -24);
}

} // namespace
