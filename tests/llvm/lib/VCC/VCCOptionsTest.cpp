// The named compile options: the table, the list processor's routing of
// every row, and the option text with its value kinds, stage blocks,
// comments and help listing.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/OptionProcessor/OptionProcessor.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace vcc;

namespace {

using Messages = std::vector<std::string>;

// The handle is the address of the log, so each message lands in the fixture that caused it.
void collect(uintptr_t Handle, const char *Text) {
  reinterpret_cast<Messages *>(Handle)->push_back(Text);
}
// Never gives memory. Its presence is enough for the tests that only record outputs: with no
// callback at all, naming an output is already an error.
void *noMemory(uintptr_t, uint32_t, uint32_t, uintptr_t, void *) {
  return nullptr;
}

uintptr_t addr(const void *P) { return reinterpret_cast<uintptr_t>(P); }

// Feeds options to a fresh request, either as tag and value pairs or as text, and collects the
// messages. The request holds a pointer to Ctx, so Ctx is declared first and outlives it.
class Options : public ::testing::Test {
protected:
  Options() {
    Ctx.CallbackHandle = addr(&Log);
    Ctx.DebugStringCallback = collect;
    Ctx.AllocateShaderMemoryCallback = noMemory;
    reset();
  }
  // Replaces the request and empties the log but leaves Ctx alone. A callback that a test has
  // changed therefore stays changed across resets.
  void reset() {
    R = std::make_unique<CompileRequest>();
    R->Context = &Ctx;
    Log.clear();
  }
  // The list points into Pairs, which lives until the call returns. Pointers inside the values are
  // the caller's, and the request may keep them, so they must outlive its use.
  uint32_t apply(std::vector<TagValuePair> Pairs) {
    TagValueList L{Pairs.data(), uint32_t(Pairs.size())};
    return processOptionList(R.get(), &L);
  }
  uint32_t text(const std::string &T) {
    return parseOptionText(R.get(), T.data(), T.size());
  }
  size_t countLog(const std::string &S) const {
    return size_t(std::count(Log.begin(), Log.end(), S));
  }

  VCCContext Ctx;
  std::unique_ptr<CompileRequest> R;
  Messages Log;
};

class VCCOptions : public Options {};
class VCCOptionText : public Options {};

TEST_F(VCCOptions, TheTable) {
  llvm::ArrayRef<OptionInfo> T = getOptionTable();
  ASSERT_EQ(T.size(), 176u);
  unsigned Help = 0, Unrecognized = 0;
  std::set<std::string> Names;
  for (size_t I = 0; I < T.size(); ++I) {
    if (I) {
      // Strictly rising tags mean that the table is sorted and that no tag occurs twice.
      EXPECT_LT(T[I - 1].Tag, T[I].Tag);
    }
    // No row has a tag from 0xA00 to 0xAFF, which is why the tests can use 0x0A00 as an unknown
    // tag.
    EXPECT_NE(T[I].Tag >> 8, 0xAu);
    EXPECT_TRUE(Names.insert(T[I].Name).second) << T[I].Name;
    // Both lookups must return the address of the row itself, not of an equal row. Lookup by name
    // is case-sensitive, as "optlevel" below shows.
    EXPECT_EQ(findOption(T[I].Tag), &T[I]);
    EXPECT_EQ(findOption(llvm::StringRef(T[I].Name)), &T[I]);
    Help += T[I].HelpText != nullptr;
    Unrecognized += T[I].Handling == OptionHandling::Unrecognized;
  }
  EXPECT_EQ(Help, 133u);
  EXPECT_EQ(Unrecognized, 50u);
  EXPECT_EQ(findOption(llvm::StringRef("optlevel")), nullptr);
  EXPECT_EQ(formatHelpLine(*findOption(TagOptLevel)),
            "\tOptLevel (1):\tOptimization level\n");
  EXPECT_EQ(formatHelpLine(*findOption(TagOptionList)), "");
  std::vector<std::string> L = helpListing();
  // The heading plus one line for each of the 133 rows with a help text. A row without one formats
  // to an empty string and is left out.
  ASSERT_EQ(L.size(), 134u);
  EXPECT_EQ(L[0], "Currently available options are: \n");
  EXPECT_EQ(L[1], "\tSkipGarbageCollect (false):\tdo not garbage collection "
                  "LLVM objects after compile\n");
}

// Every row: a field takes the value, a row the processor does not handle
// is reported by its tag.
TEST_F(VCCOptions, EveryRowIsRouted) {
  // Compares with a zero of the field's own type, so one check serves all field rows whatever
  // their type.
  auto IsSet = [](const auto &F) { return F != decltype(F)(0); };
  unsigned Fields = 0, Reported = 0, Special = 0;
// The three VCC_ROW_ macros are the bodies for the three kinds of handling. Each field row starts
// from a fresh request, so a value left by the row before cannot make it pass.
#define VCC_ROW_Field(Tag, Name)                                               \
  reset();                                                                     \
  EXPECT_EQ(apply({{Tag, 1}}), 0u) << #Name;                                   \
  EXPECT_TRUE(IsSet(R->Name)) << #Name;                                        \
  EXPECT_TRUE(Log.empty()) << #Name;                                           \
  ++Fields;
// An unhandled row gives status 2, a warning without the failure bit 1, and one message with its
// tag in decimal.
#define VCC_ROW_Unrecognized(Tag, Name)                                        \
  reset();                                                                     \
  EXPECT_EQ(apply({{Tag, 1}}), 2u) << #Name;                                   \
  EXPECT_EQ(Log, Messages{"Unrecognized compiler option '" +                   \
                          std::to_string(Tag) + "' ignored.\n"})               \
      << #Name;                                                                \
  ++Reported;
#define VCC_ROW_Special(Tag, Name) ++Special;
// The included table calls this once per row, and pasting the row's Handling onto VCC_ROW_ picks
// the body. A new kind of handling does not compile until it has a macro here.
#define VCC_OPTION(Tag, Name, Kind, Handling, Default, Help)                   \
  VCC_ROW_##Handling(Tag, Name)
#include "vglc/vcc_options.def"
  // The three counts must add up to the whole table. With 99 fields and 50 reported rows, 27
  // special ones remain, which are merely counted here.
  EXPECT_EQ(Fields + Reported + Special, 176u);
  EXPECT_EQ(Fields, 99u);
  EXPECT_EQ(Reported, 50u);
  reset();
  // Tags are printed as signed numbers, so 0xFFFFFFFF appears as -1. Processing goes on after the
  // first unknown tag, hence two messages.
  EXPECT_EQ(apply({{0x0A00, 1}, {0xFFFFFFFF, 0}}), 2u);
  EXPECT_EQ(Log, (Messages{"Unrecognized compiler option '2560' ignored.\n",
                           "Unrecognized compiler option '-1' ignored.\n"}));
  // One field, two tags: the later pair wins.
  reset();
  apply({{TagEnableSafeModeNop, 1}, {TagEnableSafeNopInsertion, 0}});
  EXPECT_FALSE(R->EnableSafeModeNop);
  // No reset comes before this, so the field is false at this point. The value 0x101 has a low
  // byte of 1 and turns it on again; the higher bits do not count.
  apply({{TagEnableSafeNopInsertion, 0x100 | 1}});
  EXPECT_TRUE(R->EnableSafeModeNop);
  // Values as they come: the low byte of a bool, the float's bits.
  reset();
  // 0x100 is not zero, but its low byte is, so the bool is false. 0x3FC00000 is the bit pattern of
  // 1.5f and is copied, not converted from an integer.
  apply({{TagVerbose, 0x100}, {TagPSAALineWidth, 0x3FC00000}});
  EXPECT_FALSE(R->Verbose);
  EXPECT_EQ(R->PSAALineWidth, 1.5f);
  EXPECT_EQ(CompileRequest().PSAALineWidth, 3.0f);
}

TEST_F(VCCOptions, StagesAndSlots) {
  Ctx.AllocateShaderMemoryCallback = nullptr;
  VCCOutputRecord Out{};
  TagValuePair Inner[] = {{TagOutputObjectFile, addr(&Out)},
                          {TagOutputBinningObjectFile, addr(&Out)},
                          {TagDumpObjToDebug, 1},
                          {TagShaderName, addr("frag")},
                          {TagOutputInstStats, addr(&Out)}};
  VCCStageOptionList Fragment{{Inner, 5}, 4};
  // Stage 4 owns slots 10 and 11: the object file goes to the first, the binning object to the
  // second, and the dump flag to both. The status is 33 because there is no memory callback, yet
  // the outputs are still recorded.
  EXPECT_EQ(apply({{TagCompilerStageOptionList, addr(&Fragment)}}), 33u);
  EXPECT_EQ(R->Slots[10].Output, &Out);
  EXPECT_EQ(R->Slots[11].Output, &Out);
  EXPECT_EQ(R->Slots[0].Output, nullptr);
  EXPECT_TRUE(R->Slots[10].DumpObjToDebug && R->Slots[11].DumpObjToDebug);
  EXPECT_FALSE(R->Slots[2].DumpObjToDebug);
  EXPECT_STREQ(R->ShaderName[4], "frag");
  EXPECT_EQ(R->InstStatsOutputs[10], &Out);
  // The stage is put back to none, so options after the list are not taken for the fragment stage.
  EXPECT_EQ(R->CurrentStage, -1);
  EXPECT_EQ(countLog("Output object file specified, but no shader memory "
                     "callback provided\n"),
            2u);

  // Stage 5 selects no stage; a nested stage list ends with no stage.
  reset();
  VCCStageOptionList Five{{Inner, 5}, 5};
  TagValuePair Outer[] = {{TagCompilerStageOptionList, addr(&Five)},
                          {TagOutputObjectFile, addr(&Out)}};
  // Inside the vertex list stands a list for stage 5, which is out of range. Its dump flag then
  // reaches all slots and its shader name is stored for none, while the outputs end up in slots 0
  // and 1.
  VCCStageOptionList Vertex{{Outer, 2}, 0};
  apply({{TagCompilerStageOptionList, addr(&Vertex)}});
  EXPECT_EQ(R->Slots[0].Output, &Out);
  EXPECT_EQ(R->Slots[1].Output, &Out);
  EXPECT_EQ(R->Slots[2].Output, nullptr);
  for (const ObjectSlot &S : R->Slots)
    EXPECT_TRUE(S.DumpObjToDebug);
  for (const char *N : R->ShaderName)
    EXPECT_EQ(N, nullptr);
  // A name outside any stage is stage 0's.
  apply({{TagShaderName, addr("all")}});
  EXPECT_STREQ(R->ShaderName[0], "all");
}

TEST_F(VCCOptions, OutputsAndTheirStatuses) {
  VCCOutputRecord Out{};
  int Layout = 0;
  void *Result = nullptr;
  Ctx.AllocateShaderMemoryCallback = nullptr;
  VCCNamedOutput Twelve{12, &Out};
  // Slots run from 0 to 11, so 12 is an unknown name. The missing callback is reported as well,
  // and the two statuses combine: 2 | 33 = 35.
  EXPECT_EQ(apply({{TagNamedOutObjectFile, addr(&Twelve)}}), 35u);
  EXPECT_EQ(Log, (Messages{"Unrecognized output name ignored\n",
                           "Output object file specified, but no shader "
                           "memory callback provided\n"}));
  Ctx.AllocateShaderMemoryCallback = [](uintptr_t, uint32_t, uint32_t,
                                        uintptr_t, void *) -> void * {
    return nullptr;
  };
  // Slot 10 records the request. Slot 12 fails with 17 and slot 13 gives the warning status 2, and
  // neither leaves a request behind.
  struct Case {
    uint32_t Slot, Status;
    size_t Recorded;
  } Cases[] = {{10, 0, 1}, {12, 17, 0}, {13, 2, 0}};
  for (const Case &C : Cases) {
    reset();
    VCCNamedMetadataRequest N{{&Layout, &Result}, C.Slot};
    EXPECT_EQ(apply({{TagNamedOutMetadata, addr(&N)}}), C.Status) << C.Slot;
    size_t Recorded = 0;
    // Sums over all slots, so a request stored under the wrong one would show in the count too.
    for (const ObjectSlot &S : R->Slots)
      Recorded += S.MetadataRequests.size();
    EXPECT_EQ(Recorded, C.Recorded);
  }
  reset();
  EXPECT_EQ(apply({{TagClientID, 0}}), 5u);
  EXPECT_EQ(Log, Messages{"Unsupported client ID specified\n"});
  reset();
  EXPECT_EQ(apply({{TagOutputDXLiteBuffer, 7}}), 0u);
  EXPECT_EQ(R->Slots[0].DXLiteBuffer, 7u);
  // Null and empty lists change nothing.
  reset();
  EXPECT_EQ(processOptionList(R.get(), nullptr), 0u);
  EXPECT_EQ(apply({}), 0u);
  EXPECT_EQ(apply({{TagOptionList, 0}}), 0u);
  // A list that holds itself stops.
  TagValuePair Self[] = {{TagVerbose, 1}, {TagOptionList, 0}};
  TagValueList SelfList{Self, 2};
  // The list and its array refer to each other, so the link can be set only once both exist. The
  // nesting must be cut off with status 5 instead of recursing without end.
  Self[1].value = addr(&SelfList);
  EXPECT_EQ(processOptionList(R.get(), &SelfList), 5u);
}

// The parser function gets no handle, so it leaves its arguments in this variable for the test to
// read.
std::vector<std::string> Parsed;
// Needs at least one argument, because back() on an empty vector is undefined. The test holds to
// this, as a list with only the program name never gets here.
std::vector<std::string> recordParse(int Argc, char **Argv) {
  Parsed.assign(Argv, Argv + Argc);
  return {"refused: " + Parsed.back()};
}

TEST_F(VCCOptions, LLVMOptionStringsSkipTheProgramName) {
  setLLVMOptionParser(recordParse);
  const char *One[] = {"vcc"};
  VCCStringList L1{1, One};
  Parsed = {"untouched"};
  // With the program name alone there is nothing to parse, so the parser is not called and the
  // marker stays in Parsed.
  EXPECT_EQ(apply({{TagLLVMOptionStrings, addr(&L1)}}), 0u);
  EXPECT_EQ(Parsed, std::vector<std::string>{"untouched"});
  const char *Three[] = {"vcc", "-a", "-b"};
  VCCStringList L3{3, Three};
  // The parser sees what follows the program name. Each message it returns is logged with a line
  // break added and turns the status into 2.
  EXPECT_EQ(apply({{TagLLVMOptionStrings, addr(&L3)}}), 2u);
  EXPECT_EQ(Parsed, (std::vector<std::string>{"-a", "-b"}));
  EXPECT_EQ(Log, Messages{"refused: -b\n"});
  // The parser is set outside any request or context, so it has to be removed or later tests would
  // still reach it.
  setLLVMOptionParser(nullptr);
}

TEST_F(VCCOptionText, ValueKinds) {
  // A bare name, an empty value, a true word in any case and a number that is not zero all turn
  // the option on. The word "yes" is not understood: the option stays off and one message is
  // logged, but the status remains 0.
  struct Case {
    const char *Text;
    bool Refused;
  } Bools[] = {{"Verbose", false},       {"Verbose=", false},
               {"Verbose=TRUE", false},  {"Verbose=2", false},
               {"Verbose=yes", true}};
  for (const Case &C : Bools) {
    reset();
    EXPECT_EQ(text(C.Text), 0u);
    EXPECT_EQ(R->Verbose, !C.Refused) << C.Text;
    EXPECT_EQ(Log.size(), C.Refused ? 1u : 0u) << C.Text;
  }
  reset();
  text("Verbose=1 Verbose=FALSE");
  EXPECT_FALSE(R->Verbose);
  reset();
  text("Verbose=yes");
  EXPECT_EQ(Log, Messages{"Unable to parse Verbose value 'yes', option "
                          "ignored.\n"});

  // Text before a colon is a label and is dropped, and leading commas are skipped. Decimals keep
  // their low 32 bits, so 4294967297 = 2^32 + 1 becomes 1. Two words for one field, a minus sign
  // and nine hex digits are not accepted and leave 0.
  struct Number {
    const char *Text;
    uint32_t Value;
  } Numbers[] = {{"OptLevel=0x10", 16}, {"OptLevel=x:3", 3},
                 {"OptLevel=3,4", 0},   {"OptLevel=-1", 0},
                 {"OptLevel=4294967297", 1}, {"OptLevel=0x123456789", 0},
                 {"OptLevel=,,7", 7}};
  for (const Number &N : Numbers) {
    reset();
    text(N.Text);
    EXPECT_EQ(R->OptLevel, N.Value) << N.Text;
  }

  reset();
  // Blanks separate options, so one inside a value has to be written as {space}.
  text("ShaderName=my{space}shader");
  EXPECT_STREQ(R->ShaderName[0], "my shader");

  reset();
  text("AvailableConstLimits=VS:0x60,HS:0x50,DS:0x50,GS:0x80,PS:0x40,CS:0xc0");
  // The field holds an address as an integer. It leads to six words in the order of the text, with
  // the labels dropped: VS:0x60 becomes 96 and CS:0xc0 becomes 192.
  const auto *Limits = reinterpret_cast<const uint32_t *>(R->AvailableConstLimits);
  ASSERT_NE(Limits, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(Limits, Limits + 6),
            (std::vector<uint32_t>{96, 80, 80, 128, 64, 192}));

  // The first number is a size in bytes and the rest are its words, so 8 needs exactly two. Size 0
  // is accepted whatever follows, and a size of 2^32 - 1 with a single word is refused.
  struct Buffer {
    const char *Text;
    bool Accepted;
    uint32_t Size;
    std::vector<uint32_t> Words;
  } Buffers[] = {{"ProgramBinary=8,1,2", true, 8, {1, 2}},
                 {"ProgramBinary=8,1", false, 0, {}},
                 {"ProgramBinary=8,1,2,3", false, 0, {}},
                 {"ProgramBinary=0,5", true, 0, {}},
                 {"ProgramBinary=4294967295,1", false, 0, {}},
                 {"ProgramBinary=", false, 0, {}}};
  for (const Buffer &B : Buffers) {
    reset();
    text(B.Text);
    const VCCSizedBuffer *S = R->programBinary();
    // Has to be an ASSERT, because the lines after the null check read through S.
    ASSERT_EQ(S != nullptr, B.Accepted) << B.Text;
    if (!S)
      continue;
    EXPECT_EQ(S->size, B.Size);
    const auto *W = static_cast<const uint32_t *>(S->data);
    EXPECT_EQ(std::vector<uint32_t>(W, W + B.Words.size()), B.Words);
  }
  reset();
  text("ProgramBinary=8,1");
  // Two messages come from two levels: the value parser names the format it expected, then the
  // option parser reports that the option was dropped.
  EXPECT_EQ(Log, (Messages{"Expected format of SizeInBytes,Dwords for "
                           "CSizedBuf value.\n",
                           "Unable to parse ProgramBinary value '8,1', option "
                           "ignored.\n"}));

  // A decimal is converted, while a 0x value is taken as the float's bits, so 0x40400000 is 3.0.
  // Text without a number gives 0, not the request's default of 3.0.
  struct Float {
    const char *Text;
    float Value;
  } Floats[] = {{"PSAALineWidth=1.5", 1.5f},
                {"PSAALineWidth=0x40400000", 3.0f},
                {"PSAALineWidth=wide", 0.0f}};
  for (const Float &F : Floats) {
    reset();
    text(F.Text);
    EXPECT_EQ(R->PSAALineWidth, F.Value) << F.Text;
  }

  // Names match in any case and plain numbers are taken as they are. "Mk5b" is a known id whose
  // value is 0, so it logs nothing, whereas "Mk5" is no family name and logs eight lines.
  struct Enum {
    const char *Text;
    uint32_t Family, Id;
    size_t Messages;
  } Enums[] = {{"ASICFamily=mk7 ASICID=mk3B", 5, 13, 0},
               {"ASICID=Mk5b", 0, 0, 0},
               {"ASICFamily=4", 4, 0, 0},
               {"ASICFamily=Mk5", 0, 0, 1 + 6 + 1}};
  for (const Enum &E : Enums) {
    reset();
    text(E.Text);
    EXPECT_EQ(R->ASICFamily, E.Family) << E.Text;
    EXPECT_EQ(R->ASICID, E.Id) << E.Text;
    EXPECT_EQ(Log.size(), E.Messages) << E.Text;
  }
  reset();
  // The name itself is understood, as no parse message appears. It is the client that is refused,
  // with the same status 5 that a ClientID pair of 0 gets.
  EXPECT_EQ(text("ClientID=d3d12"), 5u);
  EXPECT_EQ(Log, Messages{"Unsupported client ID specified\n"});
}

TEST_F(VCCOptionText, StageBlocksCommentsAndRefusedNames) {
  VCCOutputRecord Out{};
  (void)Out;
  // The number after the colon selects the stage, here 4 with its slots 10 and 11. Outputs are
  // pointers and mean nothing in text, so OutputObjectFile is passed over without a message. Quiet
  // comes after the block and applies to the whole request.
  EXPECT_EQ(text("<CompilerStageOptionList stage=\"FragmentShader:4\">"
                 "OutputObjectFile=1 DumpObjToDebug"
                 "</CompilerStageOptionList> Quiet=1"),
            0u);
  EXPECT_TRUE(R->Slots[10].DumpObjToDebug);
  EXPECT_TRUE(R->Slots[11].DumpObjToDebug);
  EXPECT_FALSE(R->Slots[2].DumpObjToDebug);
  EXPECT_EQ(R->Slots[10].Output, nullptr);
  EXPECT_EQ(R->CurrentStage, -1);
  EXPECT_TRUE(R->Quiet);
  EXPECT_TRUE(Log.empty());

  reset();
  // The quotes are optional. With no number after the colon the dump flag reaches slot 2 and not
  // the fragment slots.
  text("<CompilerStageOptionList stage=Pixel:>DumpObjToDebug"
       "</CompilerStageOptionList>");
  EXPECT_TRUE(R->Slots[2].DumpObjToDebug);
  EXPECT_FALSE(R->Slots[10].DumpObjToDebug);

  reset();
  EXPECT_EQ(text("<!-- Verbose=1 --> Quiet=1"), 0u);
  EXPECT_TRUE(R->Quiet);
  EXPECT_FALSE(R->Verbose);

  reset();
  // Without a closing "-->" this is no comment: the marker and the word after it are reported as
  // unknown options, and the parsing goes on to Quiet.
  EXPECT_EQ(text("<!-- note Quiet=1"), 2u);
  EXPECT_TRUE(R->Quiet);
  EXPECT_EQ(countLog("Unrecognized VCC Compile option '<!--' ignored.\n"), 1u);
  EXPECT_EQ(countLog("Unrecognized VCC Compile option 'note' ignored.\n"), 1u);
  EXPECT_EQ(countLog("Currently available options are: \n"), 1u);
  // Two messages for the unknown words, then the heading and 133 lines of the help listing.
  EXPECT_EQ(Log.size(), 2u + 134u);
  // The listing once per request.
  text("Nosuch=1");
  EXPECT_EQ(countLog("Currently available options are: \n"), 1u);

  // These options cannot be written as text and end the parsing at once, so the Quiet after them
  // is not read. Other messages may come first, hence the check of the last one alone. The status
  // is exactly 1, even after an unknown name that would give 2.
  struct Refused {
    const char *Text, *Message;
  } Lists[] = {{"OptionList=1 Quiet=1", "OptionList parsing is unsupported\n"},
               {"Verbose=yes LLVMOptionStrings=1 Quiet=1",
                "OptStrings parsing is unsupported\n"},
               {"VCCOptionStringList", "ROptStrings parsing is unsupported\n"},
               {"CompilerStageOptionList=", "SOptionList parsing is "
                                            "unsupported\n"},
               {"Nosuch VCCStageOptionStringList=1",
                "SROptStrings parsing is unsupported\n"}};
  for (const Refused &L : Lists) {
    reset();
    EXPECT_EQ(text(L.Text), 1u) << L.Text;
    EXPECT_FALSE(R->Quiet) << L.Text;
    EXPECT_EQ(Log.back(), L.Message);
  }

  // Outputs are skipped in text; a nested option string is parsed.
  reset();
  // The value of VCCOptionString is itself option text. Its {space} turns into a blank and so
  // separates two options, Verbose and Quiet=1.
  EXPECT_EQ(text("ProgramBinaryResult=1 NamedOutObjectFile=3 "
                 "BGEIsEmulatedPtr=1 VCCOptionString=Verbose{space}Quiet=1"),
            0u);
  EXPECT_TRUE(R->Verbose);
  EXPECT_TRUE(R->Quiet);
  EXPECT_TRUE(Log.empty());
}

TEST_F(VCCOptionText, WordLists) {
  struct Case {
    const char *Text;
    unsigned Count;
    // Permits more words than Count: "5,6,7" for two words is refused without it and gives 5 and 6
    // with it.
    bool Rest;
    uint32_t Status;
    std::vector<uint32_t> Words;
  } Cases[] = {
      {"0x0000000100000002", 2, false, 0, {1, 2}},
      {"0x00000001000000020", 2, false, 64, {}},
      {"0x000000010000000200000003", 2, false, 0, {1, 2}},
      {"a:5, b:6", 2, false, 0, {5, 6}},
      {"5,6,7", 2, false, 64, {}},
      {"5,6,7", 2, true, 0, {5, 6}},
      {"18446744073709551615", 1, false, 0, {0xFFFFFFFF}},
      {"18446744073709551616", 1, false, 64, {}},
      {"5", 2, false, 64, {}},
      {"0x", 1, false, 64, {}},
      {" 12 ", 1, false, 0, {12}},
  };
  for (const Case &C : Cases) {
    uint32_t W[4] = {};
    EXPECT_EQ(parseWordList(C.Text, std::strlen(C.Text), W, C.Count, C.Rest),
              C.Status)
        << C.Text;
    // The words are compared on success only, since a refused text makes no promise about the
    // array.
    if (C.Status == 0) {
      EXPECT_EQ(std::vector<uint32_t>(W, W + C.Count), C.Words) << C.Text;
    }
  }
}

} // namespace
