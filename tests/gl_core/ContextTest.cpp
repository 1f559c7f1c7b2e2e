// Context creation through the exported interface: which clients are
// refused, the client queries with their order and record types, where the
// answers land, the limit refresh, the data layouts and triples, teardown.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/InterfaceState.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "TestClient.h"

#include "llvm/IR/DataLayout.h"
#include "llvm/Support/Error.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using vglc::Context;
using vglc_test::TestClient;

namespace {

// Destroys the context at scope exit so that the client's leak check sees
// every block returned.
struct ContextHandle {
  // The handle is null when the client is refused, so the tests check Ctx before they use it.
  // Declare the client before the handle: locals are destroyed in reverse order, and the
  // destructor still needs the client to take its blocks back.
  explicit ContextHandle(TestClient &Client)
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {}
  ~ContextHandle() { VGLCDestroyContext(Ctx); }
  Context *operator->() const { return Ctx; }
  Context *Ctx;
};

// The creation queries as the client must see them: (id, record type).
const std::vector<TestClient::Query> &expectedQueries() {
  // Built once on first use and shared by reference, so the tests must treat it as read-only.
  static const std::vector<TestClient::Query> Q = [] {
    // The order of this list is part of the expectation and is not numeric: 377 follows 263, 519
    // and 520 follow 327, 373 comes before 371, and 548 before 546. Sorting the ids would break
    // the order test.
    std::vector<TestClient::Query> R;
    for (uint32_t Id :
         {256, 257, 258, 259, 260, 261, 262, 263, 377, 264, 265, 272, 273, 274,
          275, 276, 277, 278, 279, 280, 281, 288, 289, 290, 291, 292, 293, 294,
          295, 296, 297, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 320,
          321, 322, 323, 324, 325, 326, 327, 519, 520, 328, 329, 336, 337, 338,
          339, 340, 341, 342, 343, 344, 345, 352, 353, 354, 355, 356, 357, 359,
          360, 361, 368, 369, 370, 373, 371, 372, 374})
      R.push_back({Id, 2});
    // Record type 3 carries three values for one id, which is why these two answers are later read
    // back as arrays of three words.
    R.push_back({400, 3});
    R.push_back({401, 3});
    for (uint32_t Id :
         {512, 513, 516, 517, 521, 522, 523, 524, 525, 526, 527, 528,
          529, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540,
          541, 542, 543, 544, 545, 548, 546, 547, 552, 553, 554, 555})
      R.push_back({Id, 1});
    return R;
  }();
  return Q;
}

} // namespace

TEST(Context, RefusesIncompleteClients) {
  EXPECT_EQ(VGLCCreateContext(nullptr), nullptr);
  // Each of the ten callback words missing in turn.
  constexpr size_t Callbacks[] = {
      offsetof(VGLC_CLIENT_INTERFACE, allocKind),
      offsetof(VGLC_CLIENT_INTERFACE, alloc),
      offsetof(VGLC_CLIENT_INTERFACE, callback7),
      offsetof(VGLC_CLIENT_INTERFACE, callback8),
      offsetof(VGLC_CLIENT_INTERFACE, callback9),
      offsetof(VGLC_CLIENT_INTERFACE, free),
      offsetof(VGLC_CLIENT_INTERFACE, callback11),
      offsetof(VGLC_CLIENT_INTERFACE, callback12),
      offsetof(VGLC_CLIENT_INTERFACE, print),
      offsetof(VGLC_CLIENT_INTERFACE, query),
  };
  // A fresh client for each offset keeps the query and block counts of one refusal from mixing
  // with those of the next.
  for (size_t Offset : Callbacks) {
    TestClient Client;
    // The word is cleared in a copy, so the client's own interface stays complete and only one
    // callback is missing at a time.
    VGLC_CLIENT_INTERFACE Interface = Client.interface();
    *reinterpret_cast<void **>(reinterpret_cast<char *>(&Interface) + Offset) =
        nullptr;
    EXPECT_EQ(VGLCCreateContext(&Interface), nullptr) << "offset " << Offset;
    // The refusal has to come before the first query and must leave no block behind.
    EXPECT_TRUE(Client.queries().empty());
    EXPECT_EQ(Client.liveBlocks(), 0u);
  }
  // The first call switches the interface to multithreaded mode even when it
  // refuses the client.
  EXPECT_TRUE(vglc::isMultithreadedMode());
}

TEST(Context, RefusesWhenAllocationFailsOrChipIsUnknown) {
  TestClient Failing;
  Failing.setAllocationsFail(true);
  EXPECT_EQ(VGLCCreateContext(&Failing.interface()), nullptr);
  // The context memory is asked for before the first query, so a failed allocation leaves the
  // query record empty.
  EXPECT_TRUE(Failing.queries().empty());

  // No model has this identifier, so it has no chip name and no triple; the
  // context memory goes back to the client.
  TestClient Unknown(0x05FFFF00);
  EXPECT_EQ(VGLCCreateContext(&Unknown.interface()), nullptr);
  EXPECT_EQ(Unknown.liveBlocks(), 0u);
}

TEST(Context, QueriesInOrderWithTheirTypes) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  std::vector<TestClient::Query> Seen = Client.queries();
  const std::vector<TestClient::Query> &Expected = expectedQueries();
  // 79 records of type 2, 2 of type 3 and 36 of type 1 make 117. The check guards the table itself
  // against a lost or doubled id.
  ASSERT_EQ(Expected.size(), 117u);
  // Fatal on purpose, because the loop below indexes both vectors with the same I.
  ASSERT_EQ(Seen.size(), Expected.size());
  for (size_t I = 0; I < Seen.size(); ++I) {
    EXPECT_EQ(Seen[I].Id, Expected[I].Id) << "query " << I;
    EXPECT_EQ(Seen[I].Type, Expected[I].Type) << "query " << Seen[I].Id;
  }
}

TEST(Context, ZeroAnswersGiveTheDefaults) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  // With no answer set, every limit reads 0 except word 85, which is 16. Setting words 31, 32 and
  // 34 are likewise 1 without the client having answered anything.
  for (unsigned W = 0; W < vglc::NumLimitWords; ++W)
    EXPECT_EQ(Ctx->getLimit(W), W == 85 ? 16 : 0) << "limit word " << W;
  for (unsigned W = 0; W < vglc::NumSettingWords; ++W)
    EXPECT_EQ(Ctx->getSetting(W), W == 31 || W == 32 || W == 34 ? 1u : 0u)
        << "setting word " << W;
  EXPECT_EQ(Ctx->getViewLimit(), 16);
}

TEST(Context, AnswersLandInTheirWords) {
  TestClient Client;
  // Every answer is distinct: the query id plus 1000.
  for (const TestClient::Query &Q : expectedQueries())
    Client.setQueryAnswer(Q.Id, Q.Id + 1000, Q.Id + 2000, Q.Id + 3000);
  // Replaces the 1277 that the loop stored for this id. The answer travels as an unsigned word and
  // must read back as -8, so limits keep their sign.
  Client.setQueryAnswer(277, static_cast<uint32_t>(-8));
  // A value other than 0 or 1 shows whether a boolean answer is normalised on its way into the
  // setting word.
  Client.setQueryAnswer(548, 0xABCD);
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);

  // Pairs a getter with the query that feeds it, so a getter that reads a neighbouring word fails
  // under its own name.
  struct Case {
    const char *Name;
    int32_t (Context::*Get)() const;
    uint32_t Query;
  } Cases[] = {
      {"MaxVertexAttribs", &Context::getMaxVertexAttribs, 256},
      {"MaxFragmentTextureImageUnits",
       &Context::getMaxFragmentTextureImageUnits, 261},
      {"MaxDrawBuffers", &Context::getMaxDrawBuffers, 263},
      {"MaxDualSourceDrawBuffersEXT", &Context::getMaxDualSourceDrawBuffersEXT,
       377},
      {"MaxUniformBuffers", &Context::getMaxUniformBuffers, 264},
      {"MaxProgramTexelOffset", &Context::getMaxProgramTexelOffset, 278},
      {"MaxTessControlTextureImageUnits",
       &Context::getMaxTessControlTextureImageUnits, 281},
      {"MaxTessEvaluationTextureImageUnits",
       &Context::getMaxTessEvaluationTextureImageUnits, 288},
      {"MaxCombinedShaderOutputResources",
       &Context::getMaxCombinedShaderOutputResources, 325},
      {"MaxClipDistances", &Context::getMaxClipDistances, 327},
      {"MaxCullDistances", &Context::getMaxCullDistances, 519},
      {"MaxCombinedClipAndCullDistances",
       &Context::getMaxCombinedClipAndCullDistances, 520},
      {"MaxComputeUniformComponents", &Context::getMaxComputeUniformComponents,
       328},
      {"MaxCombinedAtomicCounterBuffers",
       &Context::getMaxCombinedAtomicCounterBuffers, 354},
      {"MaxAtomicCounterBufferSize", &Context::getMaxAtomicCounterBufferSize,
       356},
      {"MaxUniformLocations", &Context::getMaxUniformLocations, 360},
      {"MaxSamples", &Context::getMaxSamples, 370},
      {"LimitWord75", &Context::getLimitWord75, 373},
      {"MaxComputeSharedMemorySize", &Context::getMaxComputeSharedMemorySize,
       371},
      {"MaxComputeWorkGroupInvocations",
       &Context::getMaxComputeWorkGroupInvocations, 372},
  };
  // The getter of query 261 must return 1261, for example. The raw pointer Ctx.Ctx is needed
  // because the handle overloads only the arrow operator, and the parentheses because a call binds
  // tighter than the member-pointer operator.
  for (const Case &C : Cases)
    EXPECT_EQ((Ctx.Ctx->*C.Get)(), int32_t(C.Query + 1000)) << C.Name;

  EXPECT_EQ(Ctx->getMinProgramTexelOffset(), -8);
  // Query 280 stands at index 19 of the expected list, counted from 0, and lands in limit word 19.
  // Query 374 stands at index 78 but lands in word 84, so a list index cannot be used as a word
  // number throughout.
  EXPECT_EQ(Ctx->getLimit(19), 1280);
  EXPECT_EQ(Ctx->getLimit(84), 1374);
  // Still 16 although every query now has an answer, so this limit does not come from the client.
  EXPECT_EQ(Ctx->getViewLimit(), 16);
  uint32_t Count[3], Size[3];
  // The three values of one record fill the array in order: id 400 was answered with 1400, 2400
  // and 3400.
  Ctx->getMaxComputeWorkGroupCount(Count);
  Ctx->getMaxComputeWorkGroupSize(Size);
  EXPECT_EQ(Count[0], 1400u);
  EXPECT_EQ(Count[1], 2400u);
  EXPECT_EQ(Count[2], 3400u);
  EXPECT_EQ(Size[0], 1401u);
  EXPECT_EQ(Size[1], 2401u);
  EXPECT_EQ(Size[2], 3401u);
  // Booleans are stored as the whole value word.
  EXPECT_EQ(Ctx->getSetting(0), 1512u);
  // Query 548 belongs to word 33 although it is asked before 546, whose answer is in word 29.
  EXPECT_EQ(Ctx->getSetting(33), 0xABCDu);
  EXPECT_EQ(Ctx->getSetting(29), 1546u);
  EXPECT_EQ(Ctx->getSetting(38), 1555u);
  // Words 31 and 39 read the same as they do with no answers set, so no query writes to them.
  EXPECT_EQ(Ctx->getSetting(31), 1u);
  EXPECT_EQ(Ctx->getSetting(39), 0u);
  // The array accessors must show the same words as the indexed getters: query 258 in limit word
  // 2, query 522 in setting word 5.
  EXPECT_EQ(Ctx->getLimits()[2], 1258);
  EXPECT_EQ(Ctx->getSettings()[5], 1522u);
}

TEST(Context, DrawBufferLimitsAreRefreshed) {
  TestClient Client;
  Client.setQueryAnswer(263, 8);
  Client.setQueryAnswer(377, 2);
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);

  // The front end lowers both; the next compile sees the client's values.
  Ctx->clearMaxDrawBuffers();
  // Clearing lowers a limit to 1, not to 0, as the next two checks show.
  Ctx->clearMaxDualSourceDrawBuffers();
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 1);
  EXPECT_EQ(Ctx->getMaxDualSourceDrawBuffersEXT(), 1);
  // Drops the queries recorded at creation, so that what is counted below comes from the refresh
  // alone.
  Client.clearRecords();
  Ctx->refreshDrawBufferLimits();
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 8);
  EXPECT_EQ(Ctx->getMaxDualSourceDrawBuffersEXT(), 2);
  std::vector<TestClient::Query> Seen = Client.queries();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].Id, 263u);
  EXPECT_EQ(Seen[0].Type, 2u);
  EXPECT_EQ(Seen[1].Id, 377u);
  EXPECT_EQ(Seen[1].Type, 2u);

  // Before a link only MaxDrawBuffers is asked again.
  Ctx->clearMaxDrawBuffers();
  Ctx->clearMaxDualSourceDrawBuffers();
  Client.clearRecords();
  // The answer changes from 8 to 4 after creation, so reading 4 proves that the client was asked
  // again and no remembered value was restored.
  Client.setQueryAnswer(263, 4);
  Ctx->refreshMaxDrawBuffers();
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 4);
  // Stays at the cleared value even though the client would still answer 2.
  EXPECT_EQ(Ctx->getMaxDualSourceDrawBuffersEXT(), 1);
  ASSERT_EQ(Client.queries().size(), 1u);
  EXPECT_EQ(Client.queries()[0].Id, 263u);
}

TEST(Context, ResourceLimitForSlotType) {
  TestClient Client;
  // The six answers all differ, so a lookup that picks the wrong limit cannot pass by chance.
  Client.setQueryAnswer(264, 12); // MaxUniformBuffers
  Client.setQueryAnswer(261, 16); // MaxFragmentTextureImageUnits
  Client.setQueryAnswer(279, 8);  // MaxImageUnits
  Client.setQueryAnswer(265, 4);  // MaxAtomicCounterBuffers
  Client.setQueryAnswer(272, 24); // MaxBufferBlocks
  Client.setQueryAnswer(361, 10); // MaxComputeBufferBlocks
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  EXPECT_EQ(Ctx->getResourceLimitForSlotType(2, 0), 12);
  EXPECT_EQ(Ctx->getResourceLimitForSlotType(4, 4), 16);
  EXPECT_EQ(Ctx->getResourceLimitForSlotType(6, 1), 8);
  EXPECT_EQ(Ctx->getResourceLimitForSlotType(7, 3), 4);
  for (unsigned Stage = 0; Stage < 5; ++Stage)
    EXPECT_EQ(Ctx->getResourceLimitForSlotType(8, Stage), 24) << Stage;
  // Slot type 8 is the one checked at every stage: stages 0 to 4 share the limit of 24, while
  // stage 5 has its own limit of 10.
  EXPECT_EQ(Ctx->getResourceLimitForSlotType(8, 5), 10);
  // Any other type is a fatal assertion, which ends the request.
  for (unsigned Type : {0u, 1u, 3u, 5u, 9u}) {
    // runRequest turns the fatal assertion into a return code, here the 4 passed as its first
    // argument, so the loop can go on with the next type on the same context.
    unsigned Code = Ctx->runRequest(
        4, [&] { return unsigned(Ctx->getResourceLimitForSlotType(Type, 0)); });
    EXPECT_EQ(Code, 4u) << "slot type " << Type;
  }
}

TEST(Context, TriplesAndDataLayouts) {
  TestClient Client(0x06060B01); // mk4k revision 1
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  EXPECT_STREQ(Ctx->getTargetTriple(false), "mk4kv2-mobile-win32");
  EXPECT_STREQ(Ctx->getTargetTriple(true), "mk4kv2_64-mobile-win32");
  EXPECT_EQ(Ctx->getTargetFeatures().getChipID(), 0x06060B01u);

  // The pointer width depends on Is64 alone and the vector alignment on IsSPIRV alone, hence all
  // four combinations.
  struct Case {
    bool Is64, IsSPIRV;
    unsigned GlobalPointerBits, Vec3Align;
  } Cases[] = {{false, false, 32, 32},
               {true, false, 64, 32},
               {false, true, 32, 128},
               {true, true, 64, 128}};
  for (const Case &C : Cases) {
    const char *Text = Ctx->getDataLayout(C.Is64, C.IsSPIRV);
    ASSERT_NE(Text, nullptr);
    EXPECT_EQ(std::string(Text).substr(0, 4), "X-e-");
    // The stored text starts with "X-", which has to go before LLVM can parse it: "X-e-..."
    // becomes "e-...", where the e means little-endian.
    llvm::Expected<llvm::DataLayout> DL =
        llvm::DataLayout::parse(vglc::toLLVMDataLayout(Text));
    // An Expected has to be tested before it is used. The error is taken only when the assertion
    // fails, since the message is evaluated only then.
    ASSERT_TRUE(bool(DL)) << Text << ": " << llvm::toString(DL.takeError());
    EXPECT_TRUE(DL->isLittleEndian());
    // Address spaces 0 and 2 keep 32-bit pointers even in the 64-bit layouts; only spaces 1 and 4
    // widen.
    EXPECT_EQ(DL->getPointerSizeInBits(0), 32u);
    EXPECT_EQ(DL->getPointerSizeInBits(1), C.GlobalPointerBits) << Text;
    EXPECT_EQ(DL->getPointerSizeInBits(2), 32u);
    EXPECT_EQ(DL->getPointerSizeInBits(4), C.GlobalPointerBits) << Text;
    EXPECT_EQ(vglc::toLLVMDataLayout(Text), std::string(Text + 2));
  }
  // The SPIR-V layouts align a three-word vector to 128 bits.
  EXPECT_NE(std::string(Ctx->getDataLayout(false, true)).find("v96:128:128"),
            std::string::npos);
  EXPECT_NE(std::string(Ctx->getDataLayout(false, false)).find("v96:32:32"),
            std::string::npos);
}

TEST(Context, SubgroupSizeMode) {
  TestClient Client;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  // Held by reference, so the reads below see what each setSubgroupSizeMode call changed.
  vgpu::VGPUTargetFeatures &F = Ctx->getTargetFeatures();
  ASSERT_TRUE(F.hasTable());
  Ctx->setSubgroupSizeMode(64);
  EXPECT_EQ(F.getValue(vgpu::subgroupSize), 64);
  // The size and its logarithm are set together: 64 is 2 to the power 6.
  EXPECT_EQ(F.getValue(vgpu::subgroupSizeLog2), 6);
  // An unsupported mode leaves the earlier 64 in place instead of resetting it. 8 and 256 are
  // powers of two and are still ignored, so being a power of two is not enough.
  for (unsigned Ignored : {0u, 8u, 48u, 256u}) {
    Ctx->setSubgroupSizeMode(Ignored);
    EXPECT_EQ(F.getValue(vgpu::subgroupSize), 64) << Ignored;
  }
}

TEST(Context, ClientFlagAndClientAllocate) {
  TestClient Client;
  // Every bit but the lowest is set and the flag still reads false, so bit 0 alone decides. The
  // value 3 used later has that bit set.
  Client.interface().flags = 0xFFFFFFFE;
  {
    ContextHandle Ctx(Client);
    ASSERT_NE(Ctx.Ctx, nullptr);
    EXPECT_FALSE(Ctx->getClientFlag());
  }
  Client.interface().flags = 3;
  ContextHandle Ctx(Client);
  ASSERT_NE(Ctx.Ctx, nullptr);
  EXPECT_TRUE(Ctx->getClientFlag());

  auto *Block = static_cast<unsigned char *>(
      vglc::clientAllocate(*Ctx.Ctx, VGLC_MEM_SYMBOLS, 40, 1));
  ASSERT_NE(Block, nullptr);
  for (int I = 0; I < 40; ++I)
    EXPECT_EQ(Block[I], 0) << I;
  EXPECT_EQ(Client.liveBlocks(VGLC_MEM_SYMBOLS), 1u);
  // The block does not go away with the context. It is handed back through the release record,
  // with the kind it was allocated under, or it would count as a leak.
  VGLC_METADATA_FREE R = Client.releaseRecord(VGLC_FREE_ALL);
  R.free(R.handle, VGLC_MEM_SYMBOLS, Block);
  Client.setAllocationsFail(true);
  // A failed client allocation comes back as null and does not end the process.
  EXPECT_EQ(vglc::clientAllocate(*Ctx.Ctx, VGLC_MEM_RECORD, 8, 1), nullptr);
  Client.setAllocationsFail(false);
}

TEST(Context, TeardownReleasesEverythingAndKeepsTheThreadState) {
  TestClient Client;
  // The context memory is the client's; destroying returns it (the client's
  // leak check fails otherwise).
  void *Handle = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Client.liveBlocks(TestClient::PlainKind), 1u);
  auto *Ctx = static_cast<Context *>(Handle);
  EXPECT_NE(Ctx->getLLVMContext(), nullptr);
  EXPECT_NE(Ctx->getParserObject(), nullptr);
  EXPECT_EQ(Ctx->getParser(), Ctx->getParserObject());
  EXPECT_NE(Ctx->getModuleCache(), nullptr);
  EXPECT_FALSE(Ctx->isBusy());
  // Creation must not leave the new context, or its LLVM context, current on the calling thread.
  EXPECT_EQ(vglc::getCurrentContext(), nullptr);
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), nullptr);

  // Destroying a context from inside another context's request leaves that
  // request's current contexts in place.
  TestClient Other;
  ContextHandle Running(Other);
  ASSERT_NE(Running.Ctx, nullptr);
  vglc::ContextGuard Guard;
  // Enter returns 0 on success and must be paired with the leave below, using the same guard.
  ASSERT_EQ(Running->enter(Guard), 0u);
  // Set by hand so that a teardown that wrongly resets the global context shows up in the checks
  // after it.
  vgpu::setGlobalContext(Running->getLLVMContext());
  // Noted before the teardown, since the pool cell belongs to the running request and must be the
  // same one afterwards.
  TPoolCell *RequestPool = getThreadPoolCell();
  EXPECT_NE(RequestPool, nullptr);
  VGLCDestroyContext(Handle);
  EXPECT_EQ(getThreadPoolCell(), RequestPool);
  EXPECT_EQ(vglc::getCurrentContext(), Running.Ctx);
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), Running->getLLVMContext());
  // Undoes the manual setting before the request ends, so the thread does not keep a pointer into
  // a context that is about to be destroyed.
  vgpu::setGlobalContext(nullptr);
  Context::leave(Guard, false);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}
