//===- MetadataUtilityTest.cpp - The metadata tool on objects -------------===//
//
// The tool's entry, its object and pipeline dumps and its diffs, driven the
// way a client drives the fourth entry of the function table, over objects
// built here with the object format's writer.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/MetadataTool/MetadataUtility.h"

#include "ObjectTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"

#include "vglc/vcc.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vcc;
using vglc_test::TestObject;

namespace {

// A client: every text it receives, one entry per call.
struct Client {
  std::vector<std::string> Texts;
  // Raises a fatal error when a text starting with this arrives.
  std::string TrapOn;
  static void receive(uintptr_t H, const char *T) {
    auto *C = reinterpret_cast<Client *>(H);
    C->Texts.push_back(T);
    if (!C->TrapOn.empty() && std::string(T).rfind(C->TrapOn, 0) == 0)
      LLVMAssert("client refused the text", nullptr, 0);
  }
  std::string all() const {
    std::string S;
    for (const std::string &T : Texts)
      S += T;
    return S;
  }
};

struct Arguments {
  std::vector<TagValuePair> Pairs;
  TagValueList List{nullptr, 0};
  Arguments &add(uint32_t Tag, uintptr_t Value) {
    Pairs.push_back({Tag, Value});
    List = {Pairs.data(), uint32_t(Pairs.size())};
    return *this;
  }
  template <typename T> Arguments &add(uint32_t Tag, const T *Pointer) {
    return add(Tag, reinterpret_cast<uintptr_t>(Pointer));
  }
  Arguments &client(Client &C) {
    add(VCC_TOOL_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&C));
    return add(VCC_TOOL_TAG_DEBUG_STRING_CALLBACK,
               reinterpret_cast<uintptr_t>(&Client::receive));
  }
  uint32_t run() const { return metadataUtility(&List); }
};

// Sections of a plain shader: a few constants and Instructions code words.
TestObject shader(uint32_t ShaderType, uint32_t Generation,
                  uint32_t Instructions = 4, uint32_t ApplicationType = 4) {
  TestObject O(ShaderType, ApplicationType,
               {{SECT_CONST_TAB, 2 * getSectionElementSize(SECT_CONST_TAB)},
                {SECT_IMM_CONST_BUF_TAB, getSectionElementSize(SECT_IMM_CONST_BUF_TAB)},
                {SECT_DEF_CONST_BUF_TAB, 0},
                {SECT_SHADER_CODE, Instructions * 8}},
               Generation);
  for (uint32_t I = 0; I != Instructions; ++I) {
    // Moves of register I.
    O.setWord(SECT_SHADER_CODE, 2 * I, 0x10 + I);
    O.setWord(SECT_SHADER_CODE, 2 * I + 1, 0x20000000);
  }
  return O;
}

// Stands in for every record filler, so that the tool's steps are tested
// apart from what the fillers read of an object: records keep their
// template.
struct TemplateFillers {
  MetadataRecordFiller Table[NumMetadataRecords] = {};
  TemplateFillers() {
    for (uint32_t Id = 0; Id != NumMetadataRecords; ++Id)
      Table[Id] = [](MetadataContext &, const MetadataDescriptor &, uint8_t *,
                     uint32_t, MetadataFixupList &) -> uint32_t { return 0; };
    setMetadataToolFillers(Table);
  }
  ~TemplateFillers() { setMetadataToolFillers(nullptr); }
};

VCCObjectRecord record(const TestObject &O) {
  return {O.Bytes.data(), uint32_t(O.Bytes.size())};
}

} // namespace

TEST(MetadataToolEntry, LoadVCCHandsOutTheTool) {
  VCCFunctionTable T{};
  T.size = sizeof T;
  T.interfaceVersion = VCC_INTERFACE_VERSION;
  ASSERT_EQ(LoadVCC(&T), 0u);
  EXPECT_EQ(T.metadataUtility, &metadataUtility);
  // A null list or one without entries does nothing.
  EXPECT_EQ(T.metadataUtility(nullptr), 0u);
  TagValueList Empty{nullptr, 0};
  EXPECT_EQ(T.metadataUtility(&Empty), 0u);
}

TEST(MetadataToolEntry, ArgumentsFillTheRequest) {
  Client C;
  VCCObjectRecord Obj{}, Diff{};
  VCCObjectPipeline P{}, Q{};
  VCCMetadataBlobRecord Blob{};
  VCCCodeRecord Code{};
  VCCMetadataFillRequest Fill{};
  int Stats = 0;
  Arguments Inner, Innermost;
  Innermost.add(VCC_TOOL_TAG_DIFF_OBJECT_PIPELINE, &Q).add(VCC_TOOL_TAG_LISTING, 1);
  Inner.add(VCC_TOOL_TAG_NESTED_LIST, &Innermost.List)
      .add(VCC_TOOL_TAG_OBJECT_PIPELINE, &P)
      .add(0x777, 1);
  Arguments A;
  A.add(0x999, 0) // before the callback: counted, not reported
      .client(C)
      .add(VCC_TOOL_TAG_OBJECT, &Obj)
      .add(VCC_TOOL_TAG_DIFF_OBJECT, &Diff)
      .add(VCC_TOOL_TAG_METADATA_BLOB, &Blob)
      .add(VCC_TOOL_TAG_METADATA_DESCRIPTOR, findMetadataLayout("MK2_VS_SHADER"))
      .add(VCC_TOOL_TAG_STATISTICS_OUTPUT, &Stats)
      .add(VCC_TOOL_TAG_CODE_OUTPUT, &Code)
      .add(VCC_TOOL_TAG_FILL_REQUEST, &Fill)
      .add(VCC_TOOL_TAG_VERIFY, 3)
      .add(VCC_TOOL_TAG_DUMP, 1)
      .add(VCC_TOOL_TAG_DUMP, 256) // the last one wins; 256 clears
      .add(VCC_TOOL_TAG_NESTED_LIST, &Inner.List);
  MetadataToolRequest R;
  EXPECT_EQ(parseToolArguments(&R, &A.List), 2u);
  EXPECT_EQ(R.CallbackHandle, reinterpret_cast<uintptr_t>(&C));
  EXPECT_EQ(R.DebugStringCallback, &Client::receive);
  EXPECT_EQ(R.InputObject, &Obj);
  EXPECT_EQ(R.DiffObject, &Diff);
  EXPECT_EQ(R.ObjectPipeline, &P);
  EXPECT_EQ(R.DiffObjectPipeline, &Q);
  EXPECT_EQ(R.MetadataBlob, &Blob);
  EXPECT_EQ(R.MetadataDescriptorList, findMetadataLayout("MK2_VS_SHADER"));
  EXPECT_EQ(R.StatisticsOutput, &Stats);
  EXPECT_EQ(R.CodeOutput, &Code);
  EXPECT_EQ(R.FillRequest, &Fill);
  EXPECT_EQ(R.VerifyFlag, 3);
  EXPECT_EQ(R.DumpFlag, 0);
  EXPECT_EQ(R.ListingFlag, 1);
  EXPECT_EQ(C.all(), "Tool argument '1911' ignored.\n");

  // Only unknown tags, no callback: 2 and silence.
  Arguments U;
  U.add(5, 0).add(0x100, 0);
  EXPECT_EQ(U.run(), 2u);

  // A list that holds itself stops.
  Arguments Self;
  Self.client(C).add(VCC_TOOL_TAG_NESTED_LIST, uintptr_t(0));
  Self.Pairs[2].value = reinterpret_cast<uintptr_t>(&Self.List);
  C.Texts.clear();
  EXPECT_EQ(Self.run(), 5u);
  EXPECT_EQ(C.all(),
            "Argument lists nested too deeply or in a cycle, list not applied.\n");
}

TEST(MetadataToolEntry, VerifyBlobAndFillSteps) {
  struct Case {
    const char *Name;
    bool Verify, Descriptor, Fill, FillDescriptor;
    uint32_t BufferSize;
    uint32_t Expected;
    const char *Text;
  } Cases[] = {
      {"verify without descriptor", true, false, false, false, 0, 5,
       "No metadata descriptor specified\n"},
      {"verify passes", true, true, false, false, 0, 0, ""},
      {"fill without descriptor", false, false, true, false, 64, 5,
       "No metadata descriptor specified\n"},
      {"fill without buffer size", false, false, true, true, 0, 5,
       "No return metadata pointer specified\n"},
      {"fill into a small buffer", false, false, true, true, 8, 17,
       "Provided metadata buffer was too small, unable to write metadata.\n"},
  };
  TemplateFillers Fillers;
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Name);
    Client C;
    std::vector<uint8_t> Buffer(64, 0xEE);
    VCCMetadataFillRequest Fill{
        K.FillDescriptor ? findMetadataLayout("MK2_VS_SHADER") : nullptr,
        Buffer.data(), K.BufferSize};
    TestObject O = shader(ObjectVertexShader, 1);
    VCCObjectRecord Obj = record(O);
    Arguments A;
    A.client(C);
    if (K.Verify)
      A.add(VCC_TOOL_TAG_VERIFY, 1);
    if (K.Descriptor)
      A.add(VCC_TOOL_TAG_METADATA_DESCRIPTOR, findMetadataLayout("MK2_VS_SHADER"));
    if (K.Fill)
      A.add(VCC_TOOL_TAG_FILL_REQUEST, &Fill);
    else
      A.add(VCC_TOOL_TAG_OBJECT, &Obj).add(VCC_TOOL_TAG_DUMP, 1);
    uint32_t Status = A.run();
    EXPECT_EQ(Status & ~MetadataDifference, K.Expected);
    if (K.Expected & 1) {
      // The tool stopped: nothing else ran.
      EXPECT_EQ(C.all(), K.Text);
      EXPECT_EQ(Buffer, std::vector<uint8_t>(64, 0xEE));
    } else {
      EXPECT_EQ(C.all().rfind(K.Text, 0), 0u);
    }
  }
}

TEST(MetadataObjectDump, ObjectDumpsByShaderTypeAndGeneration) {
  TemplateFillers Fillers;
  // A Mk2 vertex shader with the dump flag: one text, beginning with "\n",
  // the common part then the stage's records.
  {
    TestObject O = shader(ObjectVertexShader, 1);
    VCCObjectRecord Obj = record(O);
    VCCCodeRecord Code{nullptr, 99};
    Client C;
    Arguments A;
    A.client(C).add(VCC_TOOL_TAG_OBJECT, &Obj).add(VCC_TOOL_TAG_DUMP, 1)
        .add(VCC_TOOL_TAG_CODE_OUTPUT, &Code);
    EXPECT_EQ(A.run(), 0u);
    ASSERT_EQ(C.Texts.size(), 1u);
    EXPECT_EQ(C.Texts[0][0], '\n');
    size_t Alloc = C.Texts[0].find("metadataAllocation");
    size_t Stage = C.Texts[0].find("vs.");
    EXPECT_NE(Alloc, std::string::npos);
    EXPECT_NE(Stage, std::string::npos);
    EXPECT_LT(Alloc, Stage);
    EXPECT_EQ(Code.code, O.at(SECT_SHADER_CODE));
    EXPECT_EQ(Code.size, 4u * 8);
  }
  // No layout, another application type, an unknown shader type: the text
  // without a line break, status 0, and the listing still runs.
  struct Case {
    uint32_t Shader, Generation, Application;
    const char *Text;
  } Cases[] = {
      {ObjectComputeShader, 0, 4, "Unrecognized Arch for dumping support"},
      {ObjectPixelShader, 4, 4, "Unrecognized Arch for dumping support"},
      {ObjectVertexShader, 1, 6, "Unimplemented application type"},
      {7, 1, 4, "Unimplemented shader type dumping support"},
  };
  for (const Case &K : Cases) {
    TestObject O = shader(K.Shader, K.Generation, 3, K.Application);
    VCCObjectRecord Obj = record(O);
    Client C;
    Arguments A;
    A.client(C).add(VCC_TOOL_TAG_OBJECT, &Obj).add(VCC_TOOL_TAG_DUMP, 1)
        .add(VCC_TOOL_TAG_LISTING, 1);
    EXPECT_EQ(A.run(), 0u) << K.Text;
    ASSERT_EQ(C.Texts.size(), 4u) << K.Text;
    EXPECT_EQ(C.Texts[0], K.Text);
    MetadataToolRequest R;
    parseToolArguments(&R, &A.List);
    dumpObject(&R);
    EXPECT_EQ(R.ApplicationType6, K.Application == 6);
    EXPECT_EQ(R.ApplicationType4, K.Application == 4);
    EXPECT_EQ(R.GenerationCode, K.Generation);
  }
  // Without the fillers of this build every record reports; the status is
  // the fill's and nothing is printed.
  {
    setMetadataToolFillers(nullptr);
    TestObject O = shader(ObjectPixelShader, 3);
    VCCObjectRecord Obj = record(O);
    Client C;
    Arguments A;
    A.client(C).add(VCC_TOOL_TAG_OBJECT, &Obj).add(VCC_TOOL_TAG_DUMP, 1);
    EXPECT_EQ(A.run() & 1, 1u);
    EXPECT_EQ(C.all().find("\n\n"), std::string::npos);
    setMetadataToolFillers(Fillers.Table);
  }
}

TEST(MetadataObjectDump, StatisticsOutputAndTheMk1Check) {
  TemplateFillers Fillers;
  // An ldc (load/store operation 30 with low bit 0) on Mk1 and on Mk2.
  for (uint32_t Generation : {0u, 1u}) {
    TestObject O(ObjectVertexShader, 4,
                 {{SECT_SHADER_INFO, 80}, {SECT_SHADER_CODE, 16},
                  {SECT_STAGE_INFO, 168}},
                 Generation);
    O.setWord(SECT_SHADER_CODE, 0, 1);
    O.setWord(SECT_SHADER_CODE, 1, 6u << 29 | 30u << 22);
    O.setWord(SECT_SHADER_CODE, 3, 0x03000000);
    VCCObjectRecord Obj = record(O);
    StaticOBJStats Stats;
    Client C;
    Arguments A;
    A.client(C).add(VCC_TOOL_TAG_OBJECT, &Obj)
        .add(VCC_TOOL_TAG_STATISTICS_OUTPUT, &Stats);
    uint32_t Status = A.run();
    EXPECT_EQ(Stats.get(stats::KindInstMain), 2u);
    EXPECT_EQ(Stats.get(stats::memOpInstField(stats::MLdc)), 1u);
    bool Mk1 = Generation == 0;
    EXPECT_EQ(Status & 1, Mk1 ? 1u : 0u);
    EXPECT_EQ(C.all().find("Unsupported instructions found for Mk1 target.\n") !=
                  std::string::npos,
              Mk1);
  }
}

TEST(MetadataObjectDump, RefusalsAndTraps) {
  TemplateFillers Fillers;
  Client C;
  MetadataToolRequest R;
  R.CallbackHandle = reinterpret_cast<uintptr_t>(&C);
  R.DebugStringCallback = &Client::receive;
  EXPECT_EQ(dumpObject(&R), 5u);
  EXPECT_EQ(dumpPipeline(&R), 5u);
  EXPECT_EQ(C.all(), "No object file specified\nNo object pipeline specified\n");
  // A record shorter than a header, or than its section table.
  TestObject O = shader(ObjectVertexShader, 1);
  for (uint32_t Size : {0u, 47u, 600u}) {
    VCCObjectRecord Short{O.Bytes.data(), Size};
    R.InputObject = &Short;
    C.Texts.clear();
    EXPECT_EQ(dumpObject(&R), 5u) << Size;
    EXPECT_EQ(C.all(), "Object file too small for its header and section table\n");
  }
  // A fatal error below the dump: its message, 137, no listing, and the
  // thread keeps no current request.
  TestObject CS = shader(ObjectComputeShader, 0);
  VCCObjectRecord Obj = record(CS);
  R.InputObject = &Obj;
  R.ListingFlag = 1;
  C.Texts.clear();
  C.TrapOn = "Unrecognized Arch";
  EXPECT_EQ(dumpObject(&R), 137u);
  ASSERT_EQ(C.Texts.size(), 2u);
  EXPECT_EQ(C.Texts[1], "client refused the text\n");
  EXPECT_EQ(currentMetadataToolContext(), nullptr);
}

TEST(MetadataObjectDump, PipelineDumps) {
  TemplateFillers Fillers;
  TestObject VS = shader(ObjectVertexShader, 1), FS = shader(ObjectPixelShader, 2);
  TestObject FS6 = shader(ObjectPixelShader, 1, 4, 6);
  VCCObjectRecord V = record(VS), F = record(FS), F6 = record(FS6), Empty{nullptr, 0};
  struct Case {
    std::vector<const VCCObjectRecord *> Slots;
    uint32_t Status, Generation;
    bool Text;
  } Cases[] = {
      // Mixed generations.
      {{nullptr, nullptr, &V, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, &F},
       0, 0xFFFFFFFF, true},
      // One generation.
      {{nullptr, nullptr, &V, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, &V},
       0, 1, true},
      // Different application types, no slots, only empty records.
      {{nullptr, nullptr, &V, &F6}, 0, 1, false},
      {{}, 0, 0xFFFFFFFF, false},
      {{&Empty, nullptr}, 0, 0xFFFFFFFF, false},
      // One application type that is not 4.
      {{&F6}, 5, 1, true},
  };
  for (const Case &K : Cases) {
    VCCObjectPipeline P{K.Slots.data(), uint32_t(K.Slots.size())};
    Client C;
    MetadataToolRequest R;
    R.CallbackHandle = reinterpret_cast<uintptr_t>(&C);
    R.DebugStringCallback = &Client::receive;
    R.ObjectPipeline = &P;
    R.DumpFlag = 1;
    EXPECT_EQ(dumpPipeline(&R), K.Status);
    EXPECT_EQ(R.GenerationCode, K.Generation);
    EXPECT_EQ(!C.Texts.empty(), K.Text);
    if (K.Status == 0 && K.Text) {
      ASSERT_EQ(C.Texts.size(), 1u);
      EXPECT_EQ(C.Texts[0][0], '\n');
      // Stages the program has not: NULL lines at column 0.
      EXPECT_NE(C.Texts[0].find("\ngs: NULL\n"), std::string::npos) << C.Texts[0];
    }
    EXPECT_EQ(currentMetadataToolContext(), nullptr);
  }
}

TEST(MetadataObjectDiff, ObjectDiffs) {
  TemplateFillers Fillers;
  auto Diff = [](const TestObject &A, const TestObject &B, uint32_t &Status) {
    VCCObjectRecord RA = record(A), RB = record(B);
    Client C;
    Arguments Args;
    Args.client(C).add(VCC_TOOL_TAG_OBJECT, &RA).add(VCC_TOOL_TAG_DIFF_OBJECT, &RB);
    Status = Args.run();
    return C.all();
  };
  uint32_t Status;
  // A self-diff is silent.
  TestObject A = shader(ObjectVertexShader, 2, 10);
  EXPECT_EQ(Diff(A, A, Status), "");
  EXPECT_EQ(Status, 0u);

  // 10 against 12 instructions: the count, then instructions 0 to 9.
  TestObject B = shader(ObjectVertexShader, 2, 12);
  B.setWord(SECT_SHADER_CODE, 2 * 3, 0x99);
  B.setWord(SECT_SHADER_CODE, 2 * 11, 0x77);
  std::string Text = Diff(A, B, Status);
  EXPECT_EQ(Status, MetadataDifference);
  EXPECT_EQ(Text.find("SECT_SHADER_CODE.NumInstructions: 10 != 12\n"), 0u) << Text;
  EXPECT_NE(Text.find("SECT_SHADER_CODE[3].uint64Bits: 0x2000000000000013 != "
                      "0x2000000000000099\n"),
            std::string::npos)
      << Text;
  EXPECT_EQ(Text.find("SECT_SHADER_CODE[11]"), std::string::npos);

  // Constant fields: decimal words 4 to 6, hexadecimal 0 to 3 and 7; tables
  // of different counts print only their count.
  TestObject K = shader(ObjectVertexShader, 2, 10);
  K.setWord(SECT_CONST_TAB, 4, 3);
  K.setWord(SECT_CONST_TAB, getSectionElementSize(SECT_CONST_TAB) / 4 + 7, 0xab);
  Text = Diff(A, K, Status);
  EXPECT_EQ(Text, "SECT_CONST_TAB[0].RegIdx: 0 != 3\n"
                  "SECT_CONST_TAB[1].ConstFlags: 0x0 != 0xab\n");
  TestObject L(ObjectVertexShader, 4,
               {{SECT_CONST_TAB, 3 * getSectionElementSize(SECT_CONST_TAB)},
                {SECT_IMM_CONST_BUF_TAB, getSectionElementSize(SECT_IMM_CONST_BUF_TAB)},
                {SECT_SHADER_CODE, 80}},
               2);
  L.setWord(SECT_CONST_TAB, 0, 1);
  Text = Diff(A, L, Status);
  EXPECT_EQ(Text.find("SECT_CONST_TAB.NumConstants: 2 != 3\n"), 0u) << Text;
  EXPECT_EQ(Text.find("SECT_CONST_TAB["), std::string::npos);

  // Header mismatch: the lines, the skip line, nothing else compared.
  TestObject P = shader(ObjectPixelShader, 2, 12, 6);
  EXPECT_EQ(Diff(A, P, Status),
            "Header.ApplicationType: 4 != 6\nHeader.ShaderType: 0 != 1\n"
            "Header mismatch, skipping the rest of the diff.\n");
  EXPECT_EQ(Status, MetadataDifference);

  // No layout: the text, then the sections only.
  TestObject C0 = shader(ObjectComputeShader, 0, 10), C1 = shader(ObjectComputeShader, 0, 12);
  // (the tool's object dump runs first)
  EXPECT_EQ(Diff(C0, C1, Status), "Unrecognized Arch for dumping support"
                                  "Unrecognized Arch for diff support"
                                  "SECT_SHADER_CODE.NumInstructions: 10 != 12\n");

  // An object without the immediate constant-buffer table stops after the
  // constant table with 5.
  TestObject S = shader(ObjectVertexShader, 2, 10);
  S.Table[SECT_IMM_CONST_BUF_TAB].offset = 0x7FFFFFFF;
  S.writeTable();
  VCCObjectRecord RA = record(A), RS = record(S);
  MetadataToolRequest R;
  llvm::SmallString<64> Out;
  llvm::raw_svector_ostream OS(Out);
  EXPECT_EQ(compareObjects(&R, OS, &RA, &RS, "vs."), 5u);
  EXPECT_EQ(Out, "");
}

TEST(MetadataObjectDiff, PipelineDiffs) {
  TemplateFillers Fillers;
  TestObject V2 = shader(ObjectVertexShader, 2, 10), V2b = shader(ObjectVertexShader, 2, 12);
  TestObject F2 = shader(ObjectPixelShader, 2), F1 = shader(ObjectPixelShader, 1);
  VCCObjectRecord RV = record(V2), RVb = record(V2b), RF = record(F2), RF1 = record(F1);
  auto Pipe = [](std::vector<const VCCObjectRecord *> &S) {
    return VCCObjectPipeline{S.data(), uint32_t(S.size())};
  };
  std::vector<const VCCObjectRecord *> SA(11), SB(11), SMixed(11), SShort(3);
  SA[2] = &RV;
  SA[10] = &RF;
  SB[2] = &RVb;
  SB[10] = &RF;
  SMixed[2] = &RV;
  SMixed[10] = &RF1;
  SShort[2] = &RVb;
  VCCObjectPipeline A = Pipe(SA), B = Pipe(SB), Mixed = Pipe(SMixed), Short = Pipe(SShort);

  auto Run = [](const VCCObjectPipeline &X, const VCCObjectPipeline &Y,
                uint32_t &Status, std::string TrapOn = "") {
    Client C;
    C.TrapOn = TrapOn;
    MetadataToolRequest R;
    R.CallbackHandle = reinterpret_cast<uintptr_t>(&C);
    R.DebugStringCallback = &Client::receive;
    R.ObjectPipeline = &X;
    R.DiffObjectPipeline = &Y;
    Status = diffPipeline(&R);
    EXPECT_EQ(currentMetadataToolContext(), nullptr);
    return C.all();
  };
  uint32_t Status;
  EXPECT_EQ(Run(A, A, Status), "");
  EXPECT_EQ(Status, 0u);
  EXPECT_EQ(Run(A, B, Status),
            "VertexShader.SECT_SHADER_CODE.NumInstructions: 10 != 12\n");
  EXPECT_EQ(Status, MetadataDifference);
  // The program blocks differ in the fragment stage only one has; the
  // sections are compared in the slots both have.
  EXPECT_EQ(Run(A, Short, Status),
            "fs: non-NULL != NULL\n"
            "VertexShader.SECT_SHADER_CODE.NumInstructions: 10 != 12\n");
  EXPECT_EQ(Run(Mixed, A, Status), "Arch type mismatch\n");
  EXPECT_EQ(Status, 5u);
  std::vector<const VCCObjectRecord *> None(4);
  VCCObjectPipeline Empty = Pipe(None);
  EXPECT_EQ(Run(Empty, Empty, Status), "");
  EXPECT_EQ(Status, 0u);
  EXPECT_EQ(Run(A, Empty, Status), "Application type mismatch\n");
  EXPECT_EQ(Status, 5u);
  // A fatal error below: 137.
  Run(A, B, Status, "VertexShader.");
  EXPECT_EQ(Status, 137u);
}

// The compile's export on the second door: DumpObjToDebug sends the
// object's report, DumpMetadataToDebug the print of every filled request;
// neither without the flags.
TEST(MetadataToolEntry, ExportDebugDumps) {
  TemplateFillers Fillers;
  TestObject O(ObjectVertexShader, 4,
               {{SECT_SHADER_INFO, 80}, {SECT_INSTR_STATS, 40},
                {SECT_SHADER_CODE, 16}, {SECT_STAGE_INFO, 168},
                {SECT_PREALLOC_CODE, 168}, {SECT_RESUME_COUNT, 8},
                {SECT_CB_USAGE, 8}},
               3);
  O.setWord(SECT_SHADER_CODE, 3, 0x03000000);
  std::vector<uint8_t> P = buildProgramBinary({{2, O.Bytes}});
  VCCSizedBuffer In{P.data(), uint32_t(P.size())};
  const MetadataDescriptor *Layout = objectStageLayout(O.Bytes.data(), O.Bytes.size());
  ASSERT_TRUE(Layout);
  for (bool Dumps : {false, true}) {
    struct Door {
      std::vector<std::string> Texts;
      std::vector<std::unique_ptr<uint8_t[]>> Blocks;
      static void receive(uintptr_t H, const char *T) {
        reinterpret_cast<Door *>(H)->Texts.push_back(T);
      }
      static void *allocate(uintptr_t H, uint32_t Size, uint32_t, uintptr_t,
                            void *) {
        auto *D = reinterpret_cast<Door *>(H);
        D->Blocks.emplace_back(new uint8_t[Size ? Size : 1]());
        return D->Blocks.back().get();
      }
    } D;
    VCCFunctionTable T{};
    T.size = sizeof T;
    T.interfaceVersion = VCC_INTERFACE_VERSION;
    ASSERT_EQ(LoadVCC(&T), 0u);
    TagValuePair CtxIn[] = {
        {VCC_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&D)},
        {VCC_TAG_DEBUG_STRING_CALLBACK, reinterpret_cast<uintptr_t>(&Door::receive)},
        {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
         reinterpret_cast<uintptr_t>(&Door::allocate)}};
    TagValueList CtxList{CtxIn, 3};
    VCCContext *Ctx = nullptr;
    ASSERT_EQ(T.createContext(&CtxList, &Ctx), 0u);
    void *Filled = nullptr;
    VCCNamedMetadataRequest Request{{Layout, &Filled}, 2};
    std::vector<TagValuePair> Options = {
        {TagProgramBinary, reinterpret_cast<uintptr_t>(&In)},
        {TagASICFamily, 3},
        {TagNamedOutMetadata, reinterpret_cast<uintptr_t>(&Request)},
        // The sample object has only the sections the dumps read.
        {TagSkipMetadataVerification, 1},
        {TagDumpObjToDebug, Dumps},
        {TagDumpMetadataToDebug, Dumps}};
    TagValueList L{Options.data(), uint32_t(Options.size())};
    EXPECT_EQ(T.compile(Ctx, &L) & 1, 0u);
    EXPECT_TRUE(Filled);
    std::string All;
    for (const std::string &Text : D.Texts)
      All += Text;
    EXPECT_EQ(All.find("<asm result=\"") != std::string::npos, Dumps) << All;
    EXPECT_EQ(All.find("metadataAllocation") != std::string::npos, Dumps) << All;
    EXPECT_EQ(T.destroyContext(Ctx, nullptr), 0u);
  }
}
