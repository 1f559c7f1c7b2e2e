// The compile entry driven through LoadVCC's table: the target triple, the
// phases' messages, the busy context, SkipCodeGen and the program binary
// through load and rewrite.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Interface/VCCCompile.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "vglc/vcc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vcc;

namespace {

uintptr_t addr(const void *P) { return reinterpret_cast<uintptr_t>(P); }

struct Client {
  VCCFunctionTable Table{};
  VCCContext *Ctx = nullptr;
  std::vector<std::string> Log;
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  unsigned Allocations = 0;
  std::function<void(const char *)> OnMessage;

  static void message(uintptr_t H, const char *Text) {
    auto *C = reinterpret_cast<Client *>(H);
    C->Log.push_back(Text);
    if (C->OnMessage)
      C->OnMessage(Text);
  }
  static void *allocate(uintptr_t H, uint32_t Size, uint32_t, uintptr_t,
                        void *) {
    auto *C = reinterpret_cast<Client *>(H);
    ++C->Allocations;
    C->Blocks.emplace_back(new uint8_t[Size ? Size : 1]);
    return C->Blocks.back().get();
  }

  Client() {
    Table.size = sizeof(Table);
    Table.interfaceVersion = VCC_INTERFACE_VERSION;
    EXPECT_EQ(LoadVCC(&Table), 0u);
    TagValuePair In[] = {
        {VCC_TAG_CALLBACK_HANDLE, addr(this)},
        {VCC_TAG_DEBUG_STRING_CALLBACK, addr(reinterpret_cast<void *>(message))},
        {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
         addr(reinterpret_cast<void *>(allocate))}};
    TagValueList L{In, 3};
    EXPECT_EQ(Table.createContext(&L, &Ctx), 0u);
  }
  ~Client() { EXPECT_EQ(Table.destroyContext(Ctx, nullptr), 0u); }
  uint32_t compile(std::vector<TagValuePair> Options) {
    TagValueList L{Options.data(), uint32_t(Options.size())};
    return Table.compile(Ctx, &L);
  }
};

TEST(VCCCompile, TripleTable) {
  struct Case {
    uint32_t Family;
    const char *Triple32, *Triple64;
  } Cases[] = {{0, "mk2-mobile-win32", "mk2-mobile-win32"},
               {1, "pelix-mobile-win32", "pelix-mobile-win32"},
               {2, "mk3-mobile-win32", "mk3_64-mobile-win32"},
               {3, "mk4-mobile-win32", "mk4_64-mobile-win32"},
               {4, "", ""},
               {5, "mk7-mobile-win32", "mk7_64-mobile-win32"},
               {6, "mk6-mobile-win32", "mk6_64-mobile-win32"},
               {7, "", ""}};
  for (const Case &C : Cases) {
    EXPECT_EQ(chooseTargetTriple(C.Family, 0, false), C.Triple32) << C.Family;
    EXPECT_EQ(chooseTargetTriple(C.Family, 0xFFFFFFFF, true), C.Triple64)
        << C.Family;
  }
  for (uint32_t Family : {4u, 7u}) {
    Client C;
    EXPECT_EQ(C.compile({{TagASICFamily, Family}}), 5u);
    EXPECT_EQ(C.Log, (std::vector<std::string>{"Unrecognized ASIC Family\n",
                                               "Nothing to clean up!\n"}));
  }
}

TEST(VCCCompile, NothingToParseThenNothingToCleanUp) {
  Client C;
  EXPECT_EQ(C.compile({}), 5u);
  EXPECT_EQ(C.Log, (std::vector<std::string>{"Nothing to parse!\n",
                                             "Nothing to clean up!\n"}));
  // Every compile ends with the context's LLVM context deleted and the
  // thread outside the context.
  EXPECT_EQ(C.Ctx->LLVMCtx, nullptr);
  EXPECT_EQ(getCurrentContext(), nullptr);
  EXPECT_EQ(C.Ctx->ActiveRequest.load(), nullptr);
  EXPECT_EQ(C.Table.compile(nullptr, nullptr), 33u);
}

TEST(VCCCompile, ABusyContextIsRefused) {
  Client C;
  uint32_t Inner = 0;
  C.OnMessage = [&](const char *Text) {
    if (std::string(Text) == "Nothing to parse!\n")
      Inner = C.compile({});
  };
  EXPECT_EQ(C.compile({}), 5u);
  EXPECT_EQ(Inner, 37u);
  EXPECT_EQ(C.Log, (std::vector<std::string>{"Nothing to parse!\n",
                                             "Context already in use!\n",
                                             "Nothing to clean up!\n"}));
}

TEST(VCCCompile, ProgramBinaryThroughLoadAndRewrite) {
  std::vector<uint8_t> A(24, 1), B(40, 2);
  std::vector<uint8_t> P = buildProgramBinary({{2, A}, {10, B}});
  VCCSizedBuffer In{P.data(), uint32_t(P.size())};
  VCCOutputRecord Out{}, Vertex{};
  {
    Client C;
    EXPECT_EQ(C.compile({{TagProgramBinary, addr(&In)},
                         {TagProgramBinaryResult, addr(&Out)},
                         {TagOutputObjectFile, 0},
                         {TagASICFamily, 3}}),
              0u);
    ASSERT_EQ(Out.size, P.size());
    auto *W = static_cast<const uint8_t *>(Out.data);
    EXPECT_EQ(std::vector<uint8_t>(W, W + Out.size), P);
    EXPECT_TRUE(C.Log.empty());
  }
  {
    // SkipCodeGen loads but exports nothing.
    Client C;
    VCCNamedOutput Named{2, &Vertex};
    VCCOutputRecord Skipped{};
    EXPECT_EQ(C.compile({{TagProgramBinary, addr(&In)},
                         {TagProgramBinaryResult, addr(&Skipped)},
                         {TagNamedOutObjectFile, addr(&Named)},
                         {TagSkipCodeGen, 1}}),
              0u);
    EXPECT_EQ(Skipped.size, 0u);
    EXPECT_EQ(Vertex.size, 24u);
    EXPECT_EQ(C.Allocations, 1u);
  }
  {
    // A truncated container fails the compile with 4097.
    Client C;
    VCCSizedBuffer Cut{P.data(), uint32_t(P.size() - 1)};
    EXPECT_EQ(C.compile({{TagProgramBinary, addr(&Cut)}}) & 4097u, 4097u);
  }
}

TEST(VCCCompile, OptionTextStopsTheCompile) {
  Client C;
  const char *Text = "OptionList=1 Quiet=1";
  // The text gives exactly 1; the compile stops after the options and the
  // clean-up finds no program.
  EXPECT_EQ(C.compile({{TagVCCOptionString, addr(Text)}}), 5u);
  EXPECT_EQ(C.Log,
            (std::vector<std::string>{"OptionList parsing is unsupported\n",
                                      "Nothing to clean up!\n"}));
  // The help listing once per request, after the first unknown name.
  C.Log.clear();
  const char *Unknown = "Nosuch=1 Other=2";
  C.compile({{TagVCCOptionString, addr(Unknown)}});
  size_t Help = 0;
  for (const std::string &L : C.Log)
    Help += L == "Currently available options are: \n";
  EXPECT_EQ(Help, 1u);
  EXPECT_EQ(C.Log.size(), 2u + 134u + 2u);
}

} // namespace
