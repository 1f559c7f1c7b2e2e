//===- VGPULocalAddrAllocTest.cpp - Local-memory offsets of a module ------===//

#include "VGPULocalAddrAlloc.h"
#include "VGPUDAGTestSupport.h"
#include "VGPUPassConfig.h"

using namespace llvm;
using namespace vglc_test;

namespace {

struct LocalFixture : DAGFixture {
  explicit LocalFixture(const char *Triple = "mk3av1-unknown-unknown")
      : DAGFixture(Triple) {}

  // Parses Body (language Lang, kind Kind), marks the kernels, records the
  // call graph and runs the pass on the machine function of First (false
  // when the module does not parse).
  bool run(const std::string &Body, std::vector<const char *> Kernels,
           unsigned Kind = 7, const char *First = nullptr, unsigned Lang = 7) {
    if (!openKernels(Body, Kernels, First ? First : Kernels.front(), Kind,
                     Lang))
      return false;
    runOn(*MF);
    return true;
  }
  bool runOn(MachineFunction &Fn) {
    std::unique_ptr<FunctionPass> P(createVGPULocalAddrAllocPass());
    return static_cast<VGPUMachineFunctionPass &>(*P).runDirect(Fn);
  }
  int32_t offset(const char *Name) const {
    return TM->getLocalMemOffset(M->getGlobalVariable(Name, true));
  }
  uint32_t charge(const char *Name) const { return TM->lookupNamedValue(Name); }
  uint32_t attr19(const char *Name) const {
    return TM->getFunctionAttr(M->getFunction(Name), 19);
  }
};

const char *const Specials =
    "@_CL_sp_ex_lock_ptr = internal addrspace(3) global i32 0, align 4\n"
    "@_CL_sp_atomic_lock_ptr = internal addrspace(3) global i32 0, align 4\n"
    "@_CL_extra_lm_var = internal addrspace(3) global i32 0, align 4\n";

} // namespace

TEST(LocalAddrAlloc, SpecialVariablesAndTheUserRegionByGeneration) {
  struct Case {
    const char *Triple;
    bool WithSpecials;
    int32_t Ex, Atomic, Extra, User;
    uint32_t Charge;
  } Cases[] = {
      // Generation 5: the reserved top; kernels pay for their own bytes only.
      {"mk3av1-unknown-unknown", true, 32768, 32772, 32776, 0, 4},
      // Generation 6: the reserved bottom; every kernel pays 4096 more.
      {"mk4kv1-unknown-unknown", true, 0, 4, 8, 4096, 4100},
      {"mk4kv1-unknown-unknown", false, -1, -1, -1, 0, 4},
  };
  for (const Case &C : Cases) {
    LocalFixture F(C.Triple);
    std::string Body = std::string(C.WithSpecials ? Specials : "") +
                       "@k.x = addrspace(3) global i32 0, align 4\n"
                       "define void @k() {\n  ret void\n}\n";
    ASSERT_TRUE(F.run(Body, {"k"}));
    SCOPED_TRACE(std::string(C.Triple) + (C.WithSpecials ? " specials" : ""));
    EXPECT_EQ(F.offset("_CL_sp_ex_lock_ptr"), C.Ex);
    EXPECT_EQ(F.offset("_CL_sp_atomic_lock_ptr"), C.Atomic);
    EXPECT_EQ(F.offset("_CL_extra_lm_var"), C.Extra);
    EXPECT_EQ(F.offset("k.x"), C.User);
    EXPECT_EQ(F.charge("k"), C.Charge);
    EXPECT_TRUE(F.TM->isLocalMemAllocated());
  }
}

TEST(LocalAddrAlloc, SpecialNamesAreExact) {
  LocalFixture F;
  ASSERT_TRUE(F.parse(std::string(Specials) +
                      "@_CL_extra_lm_var2 = addrspace(3) global i32 0\n"
                      "@_cl_sp_ex_lock_ptr = addrspace(3) global i32 0\n"));
  EXPECT_TRUE(
      isSpecialLMVar(*F.M->getGlobalVariable("_CL_sp_ex_lock_ptr", true)));
  EXPECT_TRUE(
      isSpecialLMVar(*F.M->getGlobalVariable("_CL_sp_atomic_lock_ptr", true)));
  EXPECT_TRUE(
      isSpecialLMVar(*F.M->getGlobalVariable("_CL_extra_lm_var", true)));
  EXPECT_FALSE(isSpecialLMVar(*F.M->getGlobalVariable("_CL_extra_lm_var2")));
  EXPECT_FALSE(isSpecialLMVar(*F.M->getGlobalVariable("_cl_sp_ex_lock_ptr")));
}

// A group is sorted by name and placed with its alignment gaps; the groups
// of two kernels start at the same offset, after the module-wide variables.
TEST(LocalAddrAlloc, GroupsSortedByNameOverlapAfterTheModuleWideVariables) {
  {
    LocalFixture F;
    ASSERT_TRUE(F.run("@k.b = addrspace(3) global i32 0, align 4\n"
                      "@k.a = addrspace(3) global i16 0, align 2\n"
                      "define void @k() {\n  ret void\n}\n",
                      {"k"}));
    EXPECT_EQ(F.offset("k.a"), 0);
    EXPECT_EQ(F.offset("k.b"), 4);
    EXPECT_EQ(F.charge("k"), 8u);
  }
  LocalFixture F;
  ASSERT_TRUE(
      F.run("@k1.x = addrspace(3) global [25 x i32] zeroinitializer, align 4\n"
            "@shared = addrspace(3) global i32 0, align 4\n"
            "@k2.y = addrspace(3) global [50 x i32] zeroinitializer, align 4\n"
            "@nofn.z = addrspace(3) global i32 0, align 4\n"
            "@private = addrspace(1) global i32 0\n"
            "define void @k1() {\n  ret void\n}\n"
            "define void @k2() {\n  ret void\n}\n",
            {"k1", "k2"}));
  // Module-wide: @shared and @nofn.z (no function "nofn"), 8 bytes.
  EXPECT_EQ(F.offset("shared"), 0);
  EXPECT_EQ(F.offset("nofn.z"), 4);
  EXPECT_EQ(F.offset("k1.x"), 8);
  EXPECT_EQ(F.offset("k2.y"), 8);
  EXPECT_EQ(F.offset("private"), -1);
  EXPECT_EQ(F.charge("k1"), 108u);
  EXPECT_EQ(F.charge("k2"), 208u);
}

// A subroutine reached from one kernel lays its variables out in the
// kernel's group and is charged what the kernel is; a second function of
// the module changes nothing.
TEST(LocalAddrAlloc, SubroutineSharesItsKernelsGroupOnce) {
  LocalFixture F;
  ASSERT_TRUE(F.run("@sub.b = addrspace(3) global i32 0, align 4\n"
                    "@k.a = addrspace(3) global i16 0, align 2\n"
                    "@k2.c = addrspace(3) global i32 0, align 4\n"
                    "define void @sub() {\n  ret void\n}\n"
                    "define void @k() {\n  call void @sub()\n  ret void\n}\n"
                    "define void @k2() {\n  ret void\n}\n",
                    {"k", "k2"}, 7, "sub"));
  EXPECT_EQ(F.offset("k.a"), 0);
  EXPECT_EQ(F.offset("sub.b"), 4);
  EXPECT_EQ(F.offset("k2.c"), 0);
  EXPECT_EQ(F.charge("k"), 8u);
  EXPECT_EQ(F.charge("sub"), 8u);
  EXPECT_EQ(F.charge("k2"), 4u);
  MachineFunction &Second =
      F.MMI->getOrCreateMachineFunction(*F.M->getFunction("k"));
  EXPECT_FALSE(F.runOn(Second));
  EXPECT_EQ(F.offset("sub.b"), 4);
  EXPECT_EQ(F.charge("k"), 8u);
  EXPECT_EQ(F.charge("sub"), 8u);
}

// Kind 11: an unused variable is module-wide, a used one belongs to "main"
// whatever its name.
TEST(LocalAddrAlloc, Kind11VariablesBelongToMainWhenUsed) {
  LocalFixture F;
  ASSERT_TRUE(F.run("@other.used = addrspace(3) global i32 0, align 4\n"
                    "@other.unused = addrspace(3) global i32 0, align 4\n"
                    "@free = addrspace(3) global i16 0, align 2\n"
                    "define void @other() {\n  ret void\n}\n"
                    "define void @main() {\n"
                    "  store i32 1, ptr addrspace(3) @other.used\n"
                    "  ret void\n}\n",
                    {"main"}, 11, "main"));
  EXPECT_EQ(F.offset("free"), 0);
  // @other.unused names a function: it is not module-wide but main's.
  EXPECT_EQ(F.offset("other.unused"), 4);
  EXPECT_EQ(F.offset("other.used"), 8);
  EXPECT_EQ(F.charge("main"), 2u + 8u + 2u);
  EXPECT_EQ(F.charge("other"), 0u);
}

TEST(LocalAddrAlloc, Kind15ChargesTheScratchMemoryToMain) {
  struct Case {
    unsigned Lang;
    const char *Value;
    uint32_t Main;
  } Cases[] = {{7, "i32 256", 256},
               {7, "i32 0", 0},
               {7, "i64 4294967552", 256},
               {1, "i32 256", 0}};
  for (const Case &C : Cases) {
    LocalFixture F;
    ASSERT_TRUE(
        F.run(std::string("@main.x = addrspace(3) global i32 0\n"
                          "define void @main() {\n  ret void\n}\n"
                          "!vgpu.local.scratch.mem.used = !{!0}\n!0 = !{") +
                  C.Value + "}\n",
              {"main"}, 15, "main", C.Lang));
    EXPECT_EQ(F.charge("main"), C.Main) << C.Lang << " " << C.Value;
    // No variable is placed.
    EXPECT_EQ(F.offset("main.x"), -1);
    EXPECT_EQ(F.TM->isLocalMemAllocated(), C.Lang == 7);
  }
}

// Reaching the reserved top marks the kernel; a small local memory widens
// the fences when a kernel passes its share or takes local pointers.
TEST(LocalAddrAlloc, ReservedTopAndFenceWidening) {
  struct Case {
    const char *Triple;
    unsigned Bytes;
    const char *Arg;
    bool Attr19, Widen;
  } Cases[] = {
      {"mk3av1-unknown-unknown", 33000, "", true, false},
      {"mk3av1-unknown-unknown", 100, "ptr addrspace(3) %p", false, false},
      {"mk3ev1-unknown-unknown", 9000, "", false, true},
      {"mk3ev1-unknown-unknown", 100, "", false, false},
      {"mk3ev1-unknown-unknown", 100, "ptr addrspace(3) %p", false, true},
      {"mk3ev1-unknown-unknown", 100, "ptr addrspace(4) %p", false, true},
      {"mk3ev1-unknown-unknown", 100, "ptr addrspace(1) %p", false, false},
  };
  for (const Case &C : Cases) {
    LocalFixture F(C.Triple);
    ASSERT_TRUE(F.run("@k.x = addrspace(3) global [" + std::to_string(C.Bytes) +
                          " x i8] zeroinitializer, align 4\n"
                          "define void @k(" +
                          C.Arg + ") {\n  ret void\n}\n",
                      {"k"}));
    SCOPED_TRACE(std::string(C.Triple) + " " + std::to_string(C.Bytes) + " " +
                 C.Arg);
    EXPECT_EQ(F.charge("k"), C.Bytes);
    EXPECT_EQ(F.attr19("k"), C.Attr19 ? 1u : 0u);
    EXPECT_EQ(F.TM->getWidenLocalFences(), C.Widen);
  }
}

TEST(LocalAddrAlloc, BadLayoutsStopWithTheirMessage) {
  struct Case {
    const char *Triple;
    unsigned Kind;
    const char *Body;
    const char *Message;
  } Cases[] = {
      // Generation 4 has no reserved region: the runtime's variables do
      // not fit.
      {"mk2av1-unknown-unknown", 7,
       "@_CL_sp_ex_lock_ptr = addrspace(3) global i32 0\n"
       "define void @k() {\n  ret void\n}\n",
       "value does not fit the local memory"},
      {"mk3av1-unknown-unknown", 7,
       "@k.e = addrspace(3) global [0 x i32] zeroinitializer\n"
       "define void @k() {\n  ret void\n}\n",
       "a local variable of no size"},
      {"mk3av1-unknown-unknown", 11,
       "@v = addrspace(3) global i32 0\n"
       "define void @k() {\n  store i32 1, ptr addrspace(3) @v\n  ret "
       "void\n}\n",
       "a local variable of a function that does not exist"},
      {"mk3av1-unknown-unknown", 7,
       "@sub.v = addrspace(3) global i32 0\n"
       "define void @sub() {\n  ret void\n}\n"
       "define void @k() {\n  call void @sub()\n  ret void\n}\n"
       "define void @k2() {\n  call void @sub()\n  ret void\n}\n",
       "a function with local variables reached from more than one kernel"},
      {"mk3av1-unknown-unknown", 7,
       "@k.big = addrspace(3) global [36868 x i8] zeroinitializer\n"
       "define void @k() {\n  ret void\n}\n",
       "value does not fit the local memory"},
  };
  for (const Case &C : Cases) {
    LocalFixture F(C.Triple);
    std::vector<const char *> Kernels = {"k"};
    if (std::string(C.Body).find("@k2") != std::string::npos)
      Kernels.push_back("k2");
    EXPECT_EQ(fatalMessage([&] { F.run(C.Body, Kernels, C.Kind); }), C.Message)
        << C.Body;
  }
}

// A zero-sized integer narrower than a byte takes two bytes.
TEST(LocalAddrAlloc, GlobalAllocSizes) {
  LocalFixture F;
  ASSERT_TRUE(F.run("@k.a = addrspace(3) global i1 0, align 1\n"
                    "@k.b = addrspace(3) global ptr addrspace(3) null\n"
                    "@k.c = addrspace(3) global { i8, i32 } zeroinitializer\n"
                    "@k.d = addrspace(3) global i8 0, align 1\n"
                    "define void @k() {\n  ret void\n}\n",
                    {"k"}));
  EXPECT_EQ(F.TM->getGlobalAllocSize(F.M->getGlobalVariable("k.a")), 0u);
  EXPECT_EQ(F.TM->getGlobalAllocSize(F.M->getGlobalVariable("k.c")), 8u);
  EXPECT_EQ(F.offset("k.a"), 0);
  EXPECT_EQ(F.offset("k.b"), 4);
  EXPECT_EQ(F.offset("k.c"), 8);
  EXPECT_EQ(F.offset("k.d"), 16);
  EXPECT_EQ(F.charge("k"), 17u);
}

// Modules of other kinds and languages keep no layout.
TEST(LocalAddrAlloc, OtherModulesAreLeftAlone) {
  for (auto [Lang, Kind] : {std::pair{1u, 7u}, {7u, 5u}, {7u, 0u}}) {
    LocalFixture F;
    ASSERT_TRUE(F.run("@k.x = addrspace(3) global i32 0\n"
                      "define void @k() {\n  ret void\n}\n",
                      {"k"}, Kind, nullptr, Lang));
    EXPECT_EQ(F.offset("k.x"), -1) << Lang << "/" << Kind;
    EXPECT_FALSE(F.TM->isLocalMemAllocated());
  }
}
