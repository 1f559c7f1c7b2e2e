// The second entry point's function table and its compiler contexts, driven
// through the table as a client drives them.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "vglc/vcc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Messages = std::vector<std::string>;

void collect(uintptr_t Handle, const char *Text) {
  reinterpret_cast<Messages *>(Handle)->push_back(Text);
}

uintptr_t addr(const void *P) { return reinterpret_cast<uintptr_t>(P); }

// A client of the table: its callbacks write to Log.
class Client {
public:
  Client() {
    Table.size = sizeof(Table);
    Table.interfaceVersion = VCC_INTERFACE_VERSION;
    EXPECT_EQ(LoadVCC(&Table), 0u);
  }
  // The callback pairs first, then Extra.
  std::vector<TagValuePair> inputs(std::vector<TagValuePair> Extra = {}) {
    std::vector<TagValuePair> P = {
        {VCC_TAG_CALLBACK_HANDLE, addr(&Log)},
        {VCC_TAG_DEBUG_STRING_CALLBACK, addr(reinterpret_cast<void *>(collect))}};
    P.insert(P.end(), Extra.begin(), Extra.end());
    return P;
  }
  uint32_t create(const std::vector<TagValuePair> &Pairs, VCCContext **Ctx) {
    TagValueList L{Pairs.data(), uint32_t(Pairs.size())};
    return Table.createContext(&L, Ctx);
  }
  uint32_t destroy(VCCContext *Ctx, const std::vector<TagValuePair> &Pairs = {}) {
    TagValueList L{Pairs.data(), uint32_t(Pairs.size())};
    return Table.destroyContext(Ctx, &L);
  }

  VCCFunctionTable Table{};
  Messages Log;
};

TEST(VCCEntryTable, ClearFlagZeroesFromTheFirstEntryUpToSize) {
  constexpr size_t First = offsetof(VCCFunctionTable, createContext);
  struct Case {
    uint32_t Size;
    size_t ClearedEnd;
  } Cases[] = {{sizeof(VCCFunctionTable), sizeof(VCCFunctionTable)},
               {uint32_t(First + 8), First + 8},
               {12, First},
               {0, First}};
  for (const Case &C : Cases) {
    VCCFunctionTable T;
    std::memset(&T, 0xAB, sizeof(T));
    T.size = C.Size;
    T.clearFlag = 1;
    EXPECT_EQ(LoadVCC(&T), 129u) << C.Size;
    const auto *Bytes = reinterpret_cast<const unsigned char *>(&T);
    for (size_t I = First; I < sizeof(T); ++I)
      EXPECT_EQ(Bytes[I], I < C.ClearedEnd ? 0 : 0xAB)
          << "size " << C.Size << " byte " << I;
  }
}

TEST(VCCEntryTable, EveryVersionGetsTheEntries) {
  for (uint32_t Version : {4u, 5u, 6u}) {
    VCCFunctionTable T{};
    T.size = sizeof(T);
    T.interfaceVersion = Version;
    EXPECT_EQ(LoadVCC(&T), Version == 5 ? 0u : 128u);
    EXPECT_NE(T.createContext, nullptr);
    EXPECT_NE(T.destroyContext, nullptr);
  }
}

TEST(VCCContext, EmptyListGivesABareContext) {
  Client C;
  uint32_t Before = vcc::getLiveContextCount();
  VCCContext *Ctx = reinterpret_cast<VCCContext *>(1);
  TagValueList Empty{nullptr, 0};
  ASSERT_EQ(C.Table.createContext(&Empty, &Ctx), 0u);
  ASSERT_NE(Ctx, nullptr);
  EXPECT_EQ(Ctx->DebugStringCallback, nullptr);
  EXPECT_EQ(Ctx->AllocateShaderMemoryCallback, nullptr);
  EXPECT_EQ(Ctx->InstrumentationCallback, nullptr);
  EXPECT_EQ(Ctx->LLVMCtx, nullptr);
  for (uint32_t M : Ctx->Instrumentation.masks)
    EXPECT_EQ(M, 0u);
  EXPECT_EQ(Ctx->Instrumentation.activeProfiles, 0u);
  EXPECT_EQ(vcc::getLiveContextCount(), Before + 1);
  EXPECT_EQ(vcc::getCurrentContext(), nullptr);
  EXPECT_EQ(C.Table.destroyContext(Ctx, nullptr), 0u);
  EXPECT_EQ(vcc::getLiveContextCount(), Before);
}

TEST(VCCContext, InputsAndTheirStatuses) {
  uint32_t Result = 7;
  VCCVersionQuery Query{1, &Result};
  VCCVersionQuery NoResult{1, nullptr};
  struct Case {
    const char *Name;
    std::vector<TagValuePair> Pairs;
    uint32_t Status;
    Messages Log;
  } Cases[] = {
      {"unknown tag", {{3, 9}}, 2, {"Context input '3' ignored.\n"}},
      {"dump-only tag", {{VCC_TAG_ENABLE_INSTRUMENTATION, 1}}, 2,
       {"Context input '256' ignored.\n"}},
      {"version query", {{VCC_TAG_GET_VERSION_INFO, addr(&Query)}}, 2,
       {"Unrecognized version query.\n"}},
      {"version query without result",
       {{VCC_TAG_GET_VERSION_INFO, addr(&NoResult)}}, 2,
       {"Unrecognized version query.\n"}},
      {"null version query", {{VCC_TAG_GET_VERSION_INFO, 0}}, 0, {}},
      {"flags", {{VCC_TAG_SKIP_GARBAGE_COLLECT, 0x100}, {VCC_TAG_SHUTDOWN, 1}},
       0, {}},
  };
  for (const Case &K : Cases) {
    Client C;
    VCCContext *Ctx = nullptr;
    EXPECT_EQ(C.create(C.inputs(K.Pairs), &Ctx), K.Status) << K.Name;
    ASSERT_NE(Ctx, nullptr) << K.Name;
    EXPECT_EQ(C.Log, K.Log) << K.Name;
    EXPECT_EQ(Ctx->CallbackHandle, addr(&C.Log));
    EXPECT_EQ(C.destroy(Ctx), 0u);
  }
  EXPECT_EQ(Result, 0u);

  // The low byte decides the flags; a later pair overrides an earlier one.
  Client C;
  VCCContext *Ctx = nullptr;
  ASSERT_EQ(C.create(C.inputs({{VCC_TAG_SKIP_GARBAGE_COLLECT, 0x100},
                               {VCC_TAG_SHUTDOWN, 0x101},
                               {VCC_TAG_CALLBACK_HANDLE, 42}}),
                     &Ctx),
            0u);
  EXPECT_FALSE(Ctx->SkipGarbageCollect);
  EXPECT_TRUE(Ctx->Shutdown);
  EXPECT_EQ(Ctx->CallbackHandle, 42u);
  EXPECT_EQ(C.destroy(Ctx), 0u);
}

TEST(VCCContext, InstrumentationMaskSetAndAdd) {
  VCCMaskPair Set{0x5, 4}, Add{0x4, 2}, ClearAll{0xFFFFFFFF, 0},
      AddNone{0, 8}, AddAll{0xFFFFFFFF, 1};
  Client C;
  VCCContext *Ctx = nullptr;
  ASSERT_EQ(C.create(C.inputs({{VCC_TAG_SET_INSTRUMENTATION, addr(&Set)},
                               {VCC_TAG_ADD_INSTRUMENTATION, addr(&Add)},
                               {VCC_TAG_ADD_INSTRUMENTATION, addr(&AddNone)},
                               {VCC_TAG_SET_INSTRUMENTATION, 0}}),
                     &Ctx),
            0u);
  const InstrumentationSettings &S = Ctx->Instrumentation;
  for (unsigned I = 0; I < 32; ++I)
    EXPECT_EQ(S.masks[I], I == 0 ? 4u : I == 2 ? 6u : 0u) << I;
  EXPECT_EQ(S.activeProfiles, 5u);

  InstrumentationSettings Copy = S;
  vcc::setInstrumentationMasks(&Copy, &ClearAll);
  for (uint32_t M : Copy.masks)
    EXPECT_EQ(M, 0u);
  EXPECT_EQ(Copy.activeProfiles, 0u);
  vcc::addInstrumentationMasks(&Copy, &AddAll);
  EXPECT_EQ(Copy.masks[31], 1u);
  EXPECT_EQ(Copy.activeProfiles, 0xFFFFFFFFu);
  // A zero output mask leaves activeProfiles alone.
  VCCMaskPair SetZero{0x1, 0};
  vcc::setInstrumentationMasks(&Copy, &SetZero);
  EXPECT_EQ(Copy.masks[0], 0u);
  EXPECT_EQ(Copy.activeProfiles, 0xFFFFFFFFu);
  EXPECT_EQ(C.destroy(Ctx), 0u);
}

TEST(VCCContext, NestedListsAreAppliedInPlace) {
  Client C;
  TagValuePair Inner[] = {{3, 0}, {VCC_TAG_CALLBACK_HANDLE, addr(&C.Log)}};
  TagValueList InnerList{Inner, 2};
  TagValuePair Middle[] = {{VCC_TAG_NESTED_LIST, addr(&InnerList)},
                           {VCC_TAG_SHUTDOWN, 1}};
  TagValueList MiddleList{Middle, 2};
  VCCContext *Ctx = nullptr;
  EXPECT_EQ(C.create(C.inputs({{VCC_TAG_NESTED_LIST, addr(&MiddleList)}}), &Ctx),
            2u);
  ASSERT_NE(Ctx, nullptr);
  EXPECT_TRUE(Ctx->Shutdown);
  EXPECT_EQ(C.Log, Messages{"Context input '3' ignored.\n"});
  EXPECT_EQ(C.destroy(Ctx), 0u);
}

TEST(VCCContext, CyclicAndDeepListsStop) {
  Client C;
  // A list that holds itself.
  TagValuePair Self[2] = {{VCC_TAG_SHUTDOWN, 1}, {VCC_TAG_NESTED_LIST, 0}};
  TagValueList SelfList{Self, 2};
  Self[1].value = addr(&SelfList);
  // 33 lists, each nesting the next.
  std::vector<TagValuePair> Chain(33);
  std::vector<TagValueList> Lists(33);
  for (size_t I = 0; I < Chain.size(); ++I) {
    Lists[I] = {&Chain[I], 1};
    Chain[I] = I + 1 < Chain.size()
                   ? TagValuePair{VCC_TAG_NESTED_LIST, addr(&Lists[I + 1])}
                   : TagValuePair{VCC_TAG_SHUTDOWN, 1};
  }
  for (const TagValueList *L : {&SelfList, &Lists[0]}) {
    C.Log.clear();
    VCCContext *Ctx = reinterpret_cast<VCCContext *>(1);
    EXPECT_EQ(C.create(C.inputs({{VCC_TAG_NESTED_LIST, addr(L)}}), &Ctx), 5u);
    EXPECT_EQ(Ctx, nullptr);
    ASSERT_EQ(C.Log.size(), 1u);
    EXPECT_EQ(C.Log[0], "Option lists nested too deeply or in a cycle, list "
                        "not applied.\n");
  }
  // 32 levels are followed.
  VCCContext *Ctx = nullptr;
  EXPECT_EQ(C.create(C.inputs({{VCC_TAG_NESTED_LIST, addr(&Lists[2])}}), &Ctx),
            0u);
  ASSERT_NE(Ctx, nullptr);
  EXPECT_TRUE(Ctx->Shutdown);
  EXPECT_EQ(C.destroy(Ctx), 0u);
}

TEST(VCCContext, EnterAndLeave) {
  Client C;
  VCCContext *A = nullptr, *B = nullptr;
  ASSERT_EQ(C.create(C.inputs(), &A), 0u);
  ASSERT_EQ(C.create(C.inputs(), &B), 0u);
  EXPECT_EQ(vcc::enterContext(nullptr), 33u);
  EXPECT_EQ(vcc::leaveContext(nullptr), 33u);
  ASSERT_EQ(vcc::enterContext(A), 0u);
  ASSERT_NE(A->LLVMCtx, nullptr);
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), A->LLVMCtx);
  EXPECT_EQ(vcc::getCurrentContext(), A);
  EXPECT_EQ(vcc::enterContext(A), 5u);
  EXPECT_EQ(vcc::enterContext(B), 5u);
  EXPECT_EQ(B->LLVMCtx, nullptr);
  EXPECT_EQ(vcc::leaveContext(B), 5u);
  EXPECT_EQ(vcc::getCurrentContext(), A);
  EXPECT_EQ(C.Log, (Messages{"Current context is already assigned\n",
                             "Current context is already assigned\n",
                             "Compiler context conflict, leaving a context "
                             "that is not bound\n"}));

  // Destroying from inside another context keeps the context.
  C.Log.clear();
  EXPECT_EQ(C.destroy(B), 5u);
  EXPECT_EQ(C.Log, Messages{"Current context is already assigned\n"});

  // A creation from inside a context (as from a callback) gives the thread
  // its context back.
  VCCContext *D = nullptr;
  ASSERT_EQ(C.create(C.inputs(), &D), 0u);
  EXPECT_EQ(vcc::getCurrentContext(), A);

  EXPECT_EQ(vcc::leaveContext(A), 0u);
  EXPECT_EQ(vcc::getCurrentContext(), nullptr);
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), nullptr);
  C.Log.clear();
  EXPECT_EQ(C.destroy(B, {{3, 0}}), 2u);
  EXPECT_EQ(C.Log, Messages{"Context input '3' ignored.\n"});
  EXPECT_EQ(C.destroy(A), 0u);
  EXPECT_EQ(C.destroy(D), 0u);
  EXPECT_EQ(C.destroy(nullptr), 33u);
}

} // namespace
