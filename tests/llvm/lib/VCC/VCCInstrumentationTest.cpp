// The instrumentation trace: deliveries by output mask, the hex-word form,
// stop requests, and the context and compile records in their order.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/Instrumentation.h"
#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Interface/VCCCompile.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/OptionProcessor/OptionProcessor.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"

#include "llvm/ADT/SmallString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vcc;

namespace {

// One call of the instrumentation callback. The payload is copied, because the sender's buffer
// need not outlive the call.
struct Delivery {
  uint32_t Code, TextFlag;
  std::string Payload;
};

// What both callbacks write to. Its address is the context's callback handle, so each context
// under test reports to its own recorder. Answer is returned from each instrumentation call; 0
// lets the trace go on, and the stop test sets 16.
struct Recorder {
  std::vector<Delivery> Calls;
  std::vector<std::string> Debug;
  uint32_t Answer = 0;
};

// Takes the payload by pointer and size, so the zero bytes of a binary record are kept and no
// terminator is needed. The debug callback below gets no size and relies on the terminator
// instead.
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

// Formats with the separators used for a binary record: a blank after each word, the last one
// included, and a line break after the eighth.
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
  // Six bytes are one and a half words: the two left over, 0x34 and 0x12, are widened with zeros
  // to 0x1234. An empty input gives a bare "0" with neither prefix nor separator.
  EXPECT_EQ(words({0x1F, 0, 0, 0, 0x34, 0x12}), "0x1f 0x1234 ");
  EXPECT_EQ(words({}), "0");
  llvm::SmallString<64> S;
  uint32_t Two[] = {0xABCDEF01, 0};
  // The separators are the caller's choice. The one after the last word stays here too, which is
  // the form the option dump uses for numbers.
  formatWordsToString(Two, 8, S, ",", "");
  EXPECT_EQ(std::string(S), "0xabcdef01,0x0,");
}

class VCCInstrumentationDeliveries : public ::testing::Test {
protected:
  // The handle is the address of R, which is constructed by the time this body runs. A test may
  // swap a callback or change R.Answer later, since both are looked up at the time of sending.
  VCCInstrumentationDeliveries() {
    Ctx.CallbackHandle = reinterpret_cast<uintptr_t>(&R);
    Ctx.InstrumentationCallback = record;
    Ctx.DebugStringCallback = debug;
  }
  // Profiles is a bit set: bit N selects masks[N], so 1 sets masks[0] and 4 sets masks[2]. A
  // selected profile has its old output mask replaced, the others keep theirs.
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
  // Profile 1 is active, but a record of size 0 is dropped. The next send has a payload and fails
  // on the profile instead, as bit 1 is not active.
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 0, false);
  EXPECT_TRUE(R.Calls.empty());
  sendInstrumentation(&Ctx.Instrumentation, 2, 1, &Ctx, Text, 11, false);
  EXPECT_TRUE(R.Calls.empty());
  // Output mask 3 has two bits set, yet a text record arrives once. The binary record below
  // arrives twice, first as raw bytes with flag 0 and then as hex words with flag 1, which brings
  // the count from 1 to 3.
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 11, false);
  ASSERT_EQ(R.Calls.size(), 1u);
  EXPECT_EQ(R.Calls[0].TextFlag, 1u);
  sendInstrumentation(&Ctx.Instrumentation, 1, 1024, &Ctx, Bin, 4, true);
  ASSERT_EQ(R.Calls.size(), 3u);
  EXPECT_EQ(R.Calls[1].TextFlag, 0u);
  // The length is given explicitly, as a string made from the literal alone would end at its first
  // zero byte.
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
  // The text has 11 characters, so size 11 ends at the terminator while size 5 ends before the 'i'
  // of "Compile". The single line in Debug also shows that the send made without a callback was
  // not kept for later.
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 5, false);
  EXPECT_EQ(R.Debug, std::vector<std::string>{
                         "ERROR: Improperly formatted data not sent to "
                         "DebugString callback\n"});
  EXPECT_EQ(R.Calls.size(), 3u);
}

TEST_F(VCCInstrumentationDeliveries, StopRequestClearsTheCallbackBits) {
  // Profile 0 gets all three output bits and profile 2 gets only bit 0, so the stop request leaves
  // something to the first and nothing to the second.
  setMask(1, 7);
  setMask(4, 1);
  R.Answer = 16;
  const char *Text = "x";
  sendInstrumentation(&Ctx.Instrumentation, 1, 1, &Ctx, Text, 1, false);
  // Bits 0 and 1 are cleared in every profile, not just the one that sent: 7 becomes 4 and 1
  // becomes 0. Profile 2 then has no output left and drops out of activeProfiles, while the debug
  // bit still delivers "x".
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
  // Option values are plain integers, so a function goes through void * on its way to uintptr_t.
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
  // A context cannot be entered twice. The second attempt returns 5 and leaves the first entry
  // intact, so one leaveContext is enough.
  EXPECT_EQ(enterContext(Ctx), 5u);
  EXPECT_EQ(leaveContext(Ctx), 0u);
  EXPECT_EQ(vccDestroyContext(Ctx, nullptr), 0u);
  std::vector<std::string> Texts;
  std::string Enter;
  for (const Delivery &D : Rec.Calls) {
    // Option entries by their names; the mask pair's value in full.
    if (D.Code == RecordOption && D.Payload.back() != '=' &&
        D.Payload.rfind("ProfileMask", 0) != 0)
      continue;
    if (D.Payload.rfind("Enter context failed (id=", 0) == 0)
      Enter = D.Payload;
    // Cutting at the first blank removes ids and other attributes that differ between runs. A text
    // without a blank is kept whole, since find then returns npos, so its line break stays in the
    // expected string.
    Texts.push_back(D.Payload.substr(0, D.Payload.find(' ')) + " " +
                    std::to_string(D.Code));
  }
  // Creation writes the version lines and the options block. The first enter opens a Context
  // element, the failed one writes its line inside it, and leaving closes it. Destruction opens a
  // Context element of its own and, given no list, writes an empty options block.
  EXPECT_EQ(Texts, (std::vector<std::string>{
                       "<CreateContext 1", "<CompilerVersion>25.0</CompilerVersion>\n 17",
                       "<CompilerBuildWdkVersion></CompilerBuildWdkVersion>\n 17",
                       "<CompilerBuildLocation></CompilerBuildLocation>\n 17",
                       "<CompilerBuildChangelist></CompilerBuildChangelist>\n 17",
                       "<CompilerBuildPerforceLocation></CompilerBuildPerforceLocation>\n 17",
                       "<ContextOptions>\n 1", "CallbackHandle= 256",
                       "InstrumentationCallback= 256", "SetInstrumentation= 256",
                       "ProfileMask:0xffffffff,OutputMask:0x2 256",
                       "</ContextOptions>\n 2",
                       "<Context 1", "Enter 16", "</Context 2", "<Context 1",
                       "<DestroyContext 1", "<ContextOptions>\n 1",
                       "</ContextOptions>\n 2", "</Context 2"}));
  EXPECT_FALSE(Enter.empty());

  // Only profile 1 active: no context records.
  Recorder Quiet;
  VCCMaskPair One{2, 2};
  // L points at In, so changing two entries in place is enough to create the second context with
  // another recorder and mask.
  In[0].value = reinterpret_cast<uintptr_t>(&Quiet);
  In[2].value = reinterpret_cast<uintptr_t>(&One);
  ASSERT_EQ(vccCreateContext(&L, &Ctx), 0u);
  EXPECT_EQ(vccDestroyContext(Ctx, nullptr), 0u);
  EXPECT_TRUE(Quiet.Calls.empty());
}

// The blocks are static because results point into them after the callback returns. Growth of the
// vector moves the owning pointers, not the blocks, so addresses handed out earlier stay valid.
void *allocateShaderMemory(uintptr_t, uint32_t Size, uint32_t, uintptr_t,
                           void *) {
  static std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  Blocks.emplace_back(new uint8_t[Size ? Size : 1]());
  return Blocks.back().get();
}

TEST(VCCInstrumentation, CompileRecordOrder) {
  // Compiles the same container twice in a fresh context and returns the trace of the second
  // compile, with Id set to the compile counter. With Fail set, the container lacks its last byte
  // and both compiles fail.
  auto Run = [](uint32_t ProfileMask, bool Fail, uint32_t &Id) {
    Recorder Rec;
    VCCMaskPair Mask{ProfileMask, 2};
    TagValuePair In[] = {
        {VCC_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&Rec)},
        {VCC_TAG_INSTRUMENTATION_CALLBACK,
         reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(record))},
        {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
         reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(allocateShaderMemory))},
        {VCC_TAG_SET_INSTRUMENTATION, reinterpret_cast<uintptr_t>(&Mask)}};
    TagValueList L{In, 4};
    VCCContext *Ctx = nullptr;
    EXPECT_EQ(vccCreateContext(&L, &Ctx), 0u);
    std::vector<uint8_t> A(24, 1), B(10, 2);
    std::vector<uint8_t> P = buildProgramBinary({{2, A}, {10, B}});
    if (Fail)
      P.resize(P.size() - 1);
    VCCSizedBuffer Bin{P.data(), uint32_t(P.size())};
    VCCOutputRecord Out{};
    TagValuePair Options[] = {{TagProgramBinary, reinterpret_cast<uintptr_t>(&Bin)},
                              {TagProgramBinaryResult, reinterpret_cast<uintptr_t>(&Out)},
                              {TagASICFamily, 3}};
    TagValueList O{Options, 3};
    // Two compiles: ids 0 and 1.
    vccCompile(Ctx, &O);
    // Drops the records of creation and of compile 0, so that the ids seen below are 1.
    Rec.Calls.clear();
    uint32_t Status = vccCompile(Ctx, &O);
    EXPECT_EQ(Status & 1, Fail ? 1u : 0u);
    // The counter must be read before the context is destroyed. It counts failed compiles too, so
    // both outcomes leave 2.
    Id = Ctx->CompileCounter;
    EXPECT_EQ(vccDestroyContext(Ctx, nullptr), 0u);
    std::vector<std::string> Texts;
    for (const Delivery &D : Rec.Calls) {
      // Context records surround the compile, and destruction has added its own by now. The prefix
      // "<Context" also matches "<ContextOptions>", so that block goes as well.
      if (D.Payload.rfind("<Context", 0) == 0 || D.Payload.rfind("</Context", 0) == 0 ||
          D.Payload.rfind("<DestroyContext", 0) == 0)
        continue;
      // Option entries by their names.
      if (D.Code == RecordOption && D.Payload.back() != '=')
        continue;
      std::string Text = D.Code == RecordObject || D.Code == RecordProgramBinary
                             ? "words"
                             : D.Payload;
      Texts.push_back(Text + " " + std::to_string(D.Code));
    }
    return Texts;
  };
  uint32_t Id;
  // All profiles, a successful compile.
  EXPECT_EQ(Run(0xF, false, Id),
            (std::vector<std::string>{
                "<Compile id=\"1\">\n 1", "<CompilerOptions>\n 1",
                "ProgramBinary= 256", "ProgramBinaryResult= 256", "ASICFamily= 256",
                "</CompilerOptions>\n 2", "<FinalOBJ name=VertexShader>\n 1",
                "words 1024", "\n</FinalOBJ>\n 2",
                "<FinalOBJ name=FragmentShader>\n 1", "words 1024",
                "\n</FinalOBJ>\n 2", "<ProgramBinaryResult>\n 1", "words 1028",
                "\n</ProgramBinaryResult>\n 2", "</Compile id=\"1\">\n 1"}));
  EXPECT_EQ(Id, 2u);
  // Only the failure profile: nothing on success; on failure the failure
  // line first, then the opening element and the options block.
  EXPECT_TRUE(Run(4, false, Id).empty());
  EXPECT_EQ(Run(4, true, Id),
            (std::vector<std::string>{
                "Compilation failed to complete (id=1)\n 16",
                "<Compile id=\"1\">\n 1", "<CompilerOptions>\n 1",
                "ProgramBinary= 256", "ProgramBinaryResult= 256", "ASICFamily= 256",
                "</CompilerOptions>\n 2", "</Compile id=\"1\">\n 1"}));
  EXPECT_EQ(Id, 2u);
}

TEST_F(VCCInstrumentationDeliveries, OptionDump) {
  setMask(1u << 3, 2);
  std::string Name = "my shader";
  VCCMaskPair Mask{3, 4};
  TagValuePair Stage[] = {{TagVerbose, 1}};
  VCCStageOptionList StageList{{Stage, 1}, 4};
  float Width = 3.0f;
  uint32_t WidthBits;
  std::memcpy(&WidthBits, &Width, 4);
  TagValuePair Nested[] = {{TagASICFamily, 4}, {TagClientID, 1}};
  TagValueList NestedList{Nested, 2};
  // One pair for each way a value is printed. 0x0A00 and 0x80000001 are not in the option table
  // and are printed by number, the second as a signed one. The last pair is a null pointer and
  // gives no output at all.
  TagValuePair Pairs[] = {
      {TagOptLevel, 2},
      {TagVerbose, 1},
      {TagShaderName, reinterpret_cast<uintptr_t>(Name.c_str())},
      {TagCompilerStageOptionList, reinterpret_cast<uintptr_t>(&StageList)},
      {0x0A00, 7},
      {0x80000001, 0},
      {TagOptionList, reinterpret_cast<uintptr_t>(&NestedList)},
      {TagSetInstrumentation, reinterpret_cast<uintptr_t>(&Mask)},
      {TagPSAALineWidth, WidthBits},
      {TagBGESize, 0x40},
      {TagProgramBinary, 0}};
  TagValueList L{Pairs, uint32_t(std::size(Pairs))};
  dumpCompileOptions(&Ctx.Instrumentation, 1u << 3, &Ctx, &L);
  std::string All;
  // Joins each payload with its record code, so the pieces and their order can be compared as one
  // string, and empties the recorder for the next dump.
  auto Take = [&] {
    std::string T;
    for (const Delivery &D : R.Calls)
      T += D.Payload + "|" + std::to_string(D.Code) + " ";
    R.Calls.clear();
    return T;
  };
  All = Take();
  // The nested option list is written in place with no element around it, while the stage list
  // gets one. A value with no known name keeps its number: family 4 becomes ASICFamilyUnknown:4,
  // and size 0x40 has nothing before its colon.
  EXPECT_EQ(All,
            "OptLevel=|256 0x2,|256 \n|256 Verbose=|256 true|256 \n|256 "
            "ShaderName=|256 my{space}shader|256 \n|256 "
            "<CompilerStageOptionList stage=FragmentShader:4>\n|1 "
            "Verbose=|256 true|256 \n|256 </CompilerStageOptionList>\n|2 "
            "unknown_compiler_input_2560=|256 0x7,|256 \n|256 "
            "unknown_compiler_input_-2147483647=|256 0x0,|256 \n|256 "
            "ASICFamily=|256 ASICFamilyUnknown:4|256 \n|256 "
            "ClientID=|256 D3D12:1|256 \n|256 "
            "SetInstrumentation=|256 ProfileMask:0x3,OutputMask:0x4|256 \n|256 "
            "PSAALineWidth=|256 3.000000e+00:0x40400000|256 \n|256 "
            "BGESize=|256 :0x40|256 \n|256 ");

  // Context lists: their own names, other tags by number.
  TagValuePair Inner[] = {{VCC_TAG_SHUTDOWN, 1}, {4, 9}};
  TagValueList InnerList{Inner, 2};
  // Tag 4 inside the nested list has no context name and is printed by number. The null mask pair
  // at the end writes nothing, not even its name.
  TagValuePair Context[] = {{VCC_TAG_SKIP_GARBAGE_COLLECT, 0},
                            {VCC_TAG_NESTED_LIST, reinterpret_cast<uintptr_t>(&InnerList)},
                            {VCC_TAG_ADD_INSTRUMENTATION, reinterpret_cast<uintptr_t>(&Mask)},
                            {VCC_TAG_SET_INSTRUMENTATION, 0}};
  TagValueList CL{Context, 4};
  dumpContextOptions(&Ctx.Instrumentation, 1u << 3, &Ctx, &CL);
  EXPECT_EQ(Take(), "SkipGarbageCollect=|256 false|256 \n|256 "
                    "Shutdown=|256 true|256 \n|256 "
                    "unknown_context_input_4=|256 0x9,|256 \n|256 "
                    "AddInstrumentation=|256 ProfileMask:0x3,OutputMask:0x4|256 \n|256 ");
}

} // namespace
