// The instrumentation trace: deliveries by output mask, the hex-word form,
// stop requests and the context records in their order.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/Instrumentation.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"

#include "llvm/ADT/SmallString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcc;

namespace {

struct Delivery {
  uint32_t Code, TextFlag;
  std::string Payload;
};

struct Recorder {
  std::vector<Delivery> Calls;
  std::vector<std::string> Debug;
  uint32_t Answer = 0;
};

uint32_t record(uintptr_t H, uint64_t, uint32_t Code, uint32_t TextFlag,
                const void *Payload, uint32_t Size) {
  auto *R = reinterpret_cast<Recorder *>(H);
  R->Calls.push_back(
      {Code, TextFlag, std::string(static_cast<const char *>(Payload), Size)});
  return R->Answer;
}
void debug(uintptr_t H, const char *Text) {
  reinterpret_cast<Recorder *>(H)->Debug.push_back(Text);
}

std::string words(const std::vector<uint8_t> &B) {
  llvm::SmallString<64> S;
  formatWordsToString(B.data(), B.size(), S, " ", "\n");
  return std::string(S);
}

TEST(VCCInstrumentation, HexWords) {
  std::vector<uint8_t> Nine(36, 0);
  for (size_t I = 0; I < 9; ++I)
    Nine[4 * I] = uint8_t(I);
  EXPECT_EQ(words(Nine),
            "0x0 0x1 0x2 0x3 0x4 0x5 0x6 0x7 \n0x8 ");
  EXPECT_EQ(words({0x1F, 0, 0, 0, 0x34, 0x12}), "0x1f 0x1234 ");
  EXPECT_EQ(words({}), "0");
  llvm::SmallString<64> S;
  uint32_t Two[] = {0xABCDEF01, 0};
  formatWordsToString(Two, 8, S, ",", "");
  EXPECT_EQ(std::string(S), "0xabcdef01,0x0,");
}

class VCCInstrumentationDeliveries : public ::testing::Test {
protected:
  VCCInstrumentationDeliveries() {
    Ctx.CallbackHandle = reinterpret_cast<uintptr_t>(&R);
    Ctx.InstrumentationCallback = record;
    Ctx.DebugStringCallback = debug;
  }
  void setMask(uint32_t Profiles, uint32_t Output) {
    VCCMaskPair P{Profiles, Output};
    setInstrumentationMasks(&Ctx.Instrumentation, &P);
  }
  VCCContext Ctx;
  Recorder R;
};

TEST_F(VCCInstrumentationDeliveries, ByOutputMask) {
  const char *Text = "<Compile/>\n";
  uint8_t Bin[] = {1, 0, 0, 0};
  setMask(1, 3);
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 0, false);
  EXPECT_TRUE(R.Calls.empty());
  sendInstrumentation(&Ctx.Instrumentation, 2, 1, &Ctx, Text, 11, false);
  EXPECT_TRUE(R.Calls.empty());
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 11, false);
  ASSERT_EQ(R.Calls.size(), 1u);
  EXPECT_EQ(R.Calls[0].TextFlag, 1u);
  sendInstrumentation(&Ctx.Instrumentation, 1, 1024, &Ctx, Bin, 4, true);
  ASSERT_EQ(R.Calls.size(), 3u);
  EXPECT_EQ(R.Calls[1].TextFlag, 0u);
  EXPECT_EQ(R.Calls[1].Payload, std::string("\1\0\0\0", 4));
  EXPECT_EQ(R.Calls[2].TextFlag, 1u);
  EXPECT_EQ(R.Calls[2].Payload, "0x1 ");
  EXPECT_EQ(R.Calls[2].Code, 1024u);
  EXPECT_TRUE(R.Debug.empty());

  // Bit 2 without a debug callback delivers nothing; a text that is not
  // NUL-terminated at its size gets the error line.
  setMask(0xFFFFFFFF, 4);
  Ctx.DebugStringCallback = nullptr;
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 11, false);
  Ctx.DebugStringCallback = debug;
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 5, false);
  EXPECT_EQ(R.Debug, std::vector<std::string>{
                         "ERROR: Improperly formatted data not sent to "
                         "DebugString callback\n"});
  EXPECT_EQ(R.Calls.size(), 3u);
}

TEST_F(VCCInstrumentationDeliveries, StopRequestClearsTheCallbackBits) {
  setMask(1, 7);
  setMask(4, 1);
  R.Answer = 16;
  const char *Text = "x";
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 1, false);
  EXPECT_EQ(Ctx.Instrumentation.masks[0], 4u);
  EXPECT_EQ(Ctx.Instrumentation.masks[2], 0u);
  EXPECT_EQ(Ctx.Instrumentation.activeProfiles, 1u);
  EXPECT_EQ(R.Calls.size(), 1u);
  EXPECT_EQ(R.Debug, std::vector<std::string>{"x"});
}

// The context records through the table, with every profile sent to both
// callbacks as text.
TEST(VCCInstrumentation, ContextRecordOrder) {
  Recorder Rec;
  VCCMaskPair All{0xFFFFFFFF, 2};
  TagValuePair In[] = {
      {VCC_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&Rec)},
      {VCC_TAG_INSTRUMENTATION_CALLBACK,
       reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(record))},
      {VCC_TAG_SET_INSTRUMENTATION, reinterpret_cast<uintptr_t>(&All)}};
  TagValueList L{In, 3};
  VCCContext *Ctx = nullptr;
  ASSERT_EQ(vccCreateContext(&L, &Ctx), 0u);
  ASSERT_NE(Ctx->ContextId, 0u);
  ASSERT_EQ(enterContext(Ctx), 0u);
  EXPECT_EQ(enterContext(Ctx), 5u);
  EXPECT_EQ(leaveContext(Ctx), 0u);
  EXPECT_EQ(vccDestroyContext(Ctx, nullptr), 0u);
  std::vector<std::string> Texts;
  for (const Delivery &D : Rec.Calls)
    Texts.push_back(D.Payload.substr(0, D.Payload.find(' ')) + " " +
                    std::to_string(D.Code));
  EXPECT_EQ(Texts, (std::vector<std::string>{
                       "<CreateContext 1", "<CompilerVersion>25.0</CompilerVersion>\n 17",
                       "<CompilerBuildWdkVersion></CompilerBuildWdkVersion>\n 17",
                       "<CompilerBuildLocation></CompilerBuildLocation>\n 17",
                       "<CompilerBuildChangelist></CompilerBuildChangelist>\n 17",
                       "<CompilerBuildPerforceLocation></CompilerBuildPerforceLocation>\n 17",
                       "<Context 1", "Enter 16", "</Context 2", "<Context 1",
                       "<DestroyContext 1", "</Context 2"}));
  ASSERT_GE(Rec.Calls.size(), 8u);
  EXPECT_EQ(Rec.Calls[7].Payload.rfind("Enter context failed (id=", 0), 0u);

  // Only profile 1 active: no context records.
  Recorder Quiet;
  VCCMaskPair One{2, 2};
  In[0].value = reinterpret_cast<uintptr_t>(&Quiet);
  In[2].value = reinterpret_cast<uintptr_t>(&One);
  ASSERT_EQ(vccCreateContext(&L, &Ctx), 0u);
  EXPECT_EQ(vccDestroyContext(Ctx, nullptr), 0u);
  EXPECT_TRUE(Quiet.Calls.empty());
}

} // namespace
