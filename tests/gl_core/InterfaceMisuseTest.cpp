// Misuse of the exported interface, as a driver's bug would make it: null,
// never-made and destroyed context handles, null request and result records,
// an unknown stage, a second destroy, a source without a terminating NUL.
// Every such call returns 1 (or nothing) without reading through the bad
// pointer, and says why through the print callback when a client is known.
// Only the public header and libvglc.so are used.
#include "vglc/vglc.h"

#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using vglc_test::TestClient;

namespace {

const char *const GoodVertex =
    "#version 300 es\nvoid main() { gl_Position = vec4(1.0); }\n";

// Stand-ins for records the guard must refuse before looking at them.
alignas(16) unsigned char Dummy[256];
template <typename T> T *dummy() { return reinterpret_cast<T *>(Dummy); }

struct Entry {
  const char *Name;
  // Calls the entry with the context and well-formed other arguments.
  std::function<unsigned(void *)> Call;
};

std::vector<Entry> everyRequestEntry() {
  static VGLC_SRCSHADER Source = [] {
    VGLC_SRCSHADER S{};
    S.stage = VGLC_STAGE_VERTEX;
    S.source = GoodVertex;
    S.sourceSize = uint32_t(std::strlen(GoodVertex));
    return S;
  }();
  static VGLC_COMPILETOIR_RESULT CompileResult;
  static VGLC_LINKPROGRAM_RESULT LinkResult;
  static VGLC_SRCSHADER_IRSHADER *Shaders[1] = {
      dummy<VGLC_SRCSHADER_IRSHADER>()};
  static const VGLC_LINKPROGRAM_RESULT *Programs[1] = {&LinkResult};
  return {
      {"VGLCParseLLVMCompileOption",
       [](void *C) { return VGLCParseLLVMCompileOption(C, 0, nullptr); }},
      {"VGLCCompileToIRShader",
       [](void *C) {
         CompileResult = {};
         return VGLCCompileToIRShader(C, &Source, &CompileResult);
       }},
      {"VGLCLinkProgram",
       [](void *C) {
         return VGLCLinkProgram(C, 1, Shaders, dummy<VGLC_LINKPROGRAM_DATA>(),
                                &LinkResult);
       }},
      {"VGLCPatchShader",
       [](void *C) {
         return VGLCPatchShader(C, dummy<VGLC_PATCHSHADER_INPUT>(),
                                dummy<VGLC_PATCHSHADER_RESULT>());
       }},
      {"VGLCLoadProgramBinary",
       [](void *C) { return VGLCLoadProgramBinary(C, Dummy, 8, &LinkResult); }},
      {"VGLCLoadShaderBinary",
       [](void *C) {
         CompileResult = {};
         return VGLCLoadShaderBinary(C, Dummy, 8, nullptr, 0, &CompileResult);
       }},
      {"VGLCValidateProgram",
       [](void *C) {
         return VGLCValidateProgram(C, 1, Programs,
                                    dummy<VGLC_VALIDATEPROGRAM_RESULT>());
       }},
      {"VGLCDisassembleHwShader",
       [](void *C) {
         return VGLCDisassembleHwShader(C, 3, Dummy, 8, 0,
                                        [](void *, const char *) {});
       }},
  };
}

} // namespace

TEST(InterfaceMisuse, EveryEntryRefusesAContextThatIsNotLive) {
  TestClient Client;
  void *Destroyed = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Destroyed, nullptr);
  VGLCDestroyContext(Destroyed);
  alignas(16) static unsigned char NeverMade[1024];
  for (const Entry &E : everyRequestEntry())
    for (void *Handle : {static_cast<void *>(nullptr), Destroyed,
                         static_cast<void *>(NeverMade)})
      EXPECT_EQ(E.Call(Handle), 1u) << E.Name << " with " << Handle;
  // Destroying again, or destroying what was never made, does nothing.
  VGLCDestroyContext(Destroyed);
  VGLCDestroyContext(NeverMade);
  EXPECT_EQ(Client.liveBlocks(), 0u);
  EXPECT_EQ(Client.printed(), "");
}

// Each null record, and a stage code out of range, gives 1 and one line
// through the client, and the context serves the next request.
TEST(InterfaceMisuse, NullRecordsAndBadStagesAreRefusedWithALine) {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  VGLC_SRCSHADER Source{};
  Source.stage = VGLC_STAGE_VERTEX;
  Source.source = GoodVertex;
  Source.sourceSize = uint32_t(std::strlen(GoodVertex));
  VGLC_SRCSHADER Stage99 = Source, Stage6 = Source, NoText = Source;
  Stage99.stage = 99;
  Stage6.stage = VGLC_STAGE_NONE;
  NoText.source = nullptr;
  VGLC_COMPILETOIR_RESULT CR{};
  VGLC_LINKPROGRAM_RESULT LR{};
  VGLC_SRCSHADER_IRSHADER *Shaders[2] = {dummy<VGLC_SRCSHADER_IRSHADER>(),
                                         nullptr};
  const VGLC_LINKPROGRAM_RESULT *Programs[2] = {&LR, nullptr};
  auto *Data = dummy<VGLC_LINKPROGRAM_DATA>();
  auto Print = [](void *, const char *) {};
  struct Case {
    const char *Line;
    std::function<unsigned()> Call;
  } Cases[] = {
      {"VGLCCompileToIRShader: refused: null request record",
       [&] { return VGLCCompileToIRShader(Ctx, nullptr, &CR); }},
      {"VGLCCompileToIRShader: refused: null result record",
       [&] { return VGLCCompileToIRShader(Ctx, &Source, nullptr); }},
      {"VGLCCompileToIRShader: refused: unknown stage 99 (stages are 0 to 5)",
       [&] { return VGLCCompileToIRShader(Ctx, &Stage99, &CR); }},
      {"VGLCCompileToIRShader: refused: unknown stage 6 (stages are 0 to 5)",
       [&] { return VGLCCompileToIRShader(Ctx, &Stage6, &CR); }},
      {"VGLCCompileToIRShader: refused: the request has no source",
       [&] { return VGLCCompileToIRShader(Ctx, &NoText, &CR); }},
      {"VGLCLinkProgram: refused: null shader list",
       [&] { return VGLCLinkProgram(Ctx, 1, nullptr, Data, &LR); }},
      {"VGLCLinkProgram: refused: shader 1 of the list is null",
       [&] { return VGLCLinkProgram(Ctx, 2, Shaders, Data, &LR); }},
      {"VGLCLinkProgram: refused: null request record",
       [&] { return VGLCLinkProgram(Ctx, 1, Shaders, nullptr, &LR); }},
      {"VGLCLinkProgram: refused: null result record",
       [&] { return VGLCLinkProgram(Ctx, 1, Shaders, Data, nullptr); }},
      {"VGLCPatchShader: refused: null request record",
       [&] {
         return VGLCPatchShader(Ctx, nullptr, dummy<VGLC_PATCHSHADER_RESULT>());
       }},
      {"VGLCPatchShader: refused: null result record",
       [&] {
         return VGLCPatchShader(Ctx, dummy<VGLC_PATCHSHADER_INPUT>(), nullptr);
       }},
      {"VGLCLoadProgramBinary: refused: null binary",
       [&] { return VGLCLoadProgramBinary(Ctx, nullptr, 8, &LR); }},
      {"VGLCLoadProgramBinary: refused: null result record",
       [&] { return VGLCLoadProgramBinary(Ctx, Dummy, 8, nullptr); }},
      {"VGLCLoadShaderBinary: refused: null binary",
       [&] { return VGLCLoadShaderBinary(Ctx, nullptr, 8, nullptr, 0, &CR); }},
      {"VGLCLoadShaderBinary: refused: null second buffer of 4 bytes",
       [&] { return VGLCLoadShaderBinary(Ctx, Dummy, 8, nullptr, 4, &CR); }},
      {"VGLCLoadShaderBinary: refused: null result record",
       [&] {
         return VGLCLoadShaderBinary(Ctx, Dummy, 8, nullptr, 0, nullptr);
       }},
      {"VGLCValidateProgram: refused: null program list",
       [&] {
         return VGLCValidateProgram(Ctx, 1, nullptr,
                                    dummy<VGLC_VALIDATEPROGRAM_RESULT>());
       }},
      {"VGLCValidateProgram: refused: program 1 of the list is null",
       [&] {
         return VGLCValidateProgram(Ctx, 2, Programs,
                                    dummy<VGLC_VALIDATEPROGRAM_RESULT>());
       }},
      {"VGLCValidateProgram: refused: null result record",
       [&] { return VGLCValidateProgram(Ctx, 1, Programs, nullptr); }},
      {"VGLCDisassembleHwShader: refused: null hardware shader",
       [&] { return VGLCDisassembleHwShader(Ctx, 3, nullptr, 8, 0, Print); }},
      {"VGLCDisassembleHwShader: refused: null print callback",
       [&] { return VGLCDisassembleHwShader(Ctx, 3, Dummy, 8, 0, nullptr); }},
  };
  for (const Case &C : Cases) {
    Client.clearRecords();
    EXPECT_EQ(C.Call(), 1u) << C.Line;
    EXPECT_EQ(Client.printCalls(),
              std::vector<std::string>{std::string(C.Line) + "\n"});
    EXPECT_EQ(CR.irShader, nullptr);
    EXPECT_EQ(CR.infoLog, nullptr);
  }
  // The context is untouched by the refusals.
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 0u);
  ASSERT_NE(CR.irShader, nullptr);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}

// From inside a request (a client callback), a handle that is not live is
// reported through the running request's client, and the running context
// cannot be destroyed under it.
TEST(InterfaceMisuse, RefusalsFromInsideARequest) {
  TestClient Client, Gone;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  void *Destroyed = VGLCCreateContext(&Gone.interface());
  ASSERT_NE(Ctx, nullptr);
  ASSERT_NE(Destroyed, nullptr);
  VGLCDestroyContext(Destroyed);
  bool Done = false;
  Client.setQueryHook([&](uint32_t) {
    if (Done)
      return;
    Done = true;
    VGLCDestroyContext(Ctx);
    VGLC_COMPILETOIR_RESULT R{};
    VGLCCompileToIRShader(Destroyed, nullptr, &R);
    VGLCCompileToIRShader(nullptr, nullptr, &R);
  });
  VGLC_SRCSHADER Source{};
  Source.stage = VGLC_STAGE_VERTEX;
  Source.source = GoodVertex;
  Source.sourceSize = uint32_t(std::strlen(GoodVertex));
  VGLC_COMPILETOIR_RESULT CR{};
  Client.clearRecords();
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 0u);
  EXPECT_TRUE(Done);
  EXPECT_EQ(
      Client.printCalls(),
      (std::vector<std::string>{
          "VGLCDestroyContext: refused: a request is running in the context\n",
          "VGLCCompileToIRShader: refused: the context handle is not a live "
          "context (never created, or destroyed already)\n",
          "VGLCCompileToIRShader: refused: null context handle\n"}));
  Client.setQueryHook(nullptr);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}

TEST(InterfaceMisuse, CreateContextSaysWhyItRefuses) {
  TestClient Unknown(0x05FFFF00);
  EXPECT_EQ(VGLCCreateContext(&Unknown.interface()), nullptr);
  EXPECT_EQ(Unknown.printCalls(),
            std::vector<std::string>{
                "VGLCCreateContext: unknown chip identifier 0x05ffff00 (no GPU "
                "model has it); no context made\n"});
  EXPECT_EQ(Unknown.liveBlocks(), 0u);

  TestClient Failing;
  Failing.setAllocationsFail(true);
  EXPECT_EQ(VGLCCreateContext(&Failing.interface()), nullptr);
  ASSERT_EQ(Failing.printCalls().size(), 1u);
  EXPECT_EQ(Failing.printCalls()[0].rfind(
                "VGLCCreateContext: the client could not allocate the context",
                0),
            0u);

  // Every callback is required; the refusal names the one missing.
  struct Missing {
    void (*Clear)(VGLC_CLIENT_INTERFACE &);
    const char *Name;
  } Cases[] = {
      {[](VGLC_CLIENT_INTERFACE &I) { I.allocKind = nullptr; },
       "allocKind (word 5)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.alloc = nullptr; }, "alloc (word 6)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.callback7 = nullptr; },
       "callback7 (word 7)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.callback8 = nullptr; },
       "callback8 (word 8)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.callback9 = nullptr; },
       "callback9 (word 9)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.free = nullptr; }, "free (word 10)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.callback11 = nullptr; },
       "callback11 (word 11)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.callback12 = nullptr; },
       "callback12 (word 12)"},
      {[](VGLC_CLIENT_INTERFACE &I) { I.query = nullptr; }, "query (word 14)"},
  };
  for (const Missing &C : Cases) {
    TestClient Incomplete;
    VGLC_CLIENT_INTERFACE Interface = Incomplete.interface();
    C.Clear(Interface);
    EXPECT_EQ(VGLCCreateContext(&Interface), nullptr) << C.Name;
    EXPECT_EQ(Incomplete.printCalls(),
              std::vector<std::string>{
                  std::string("VGLCCreateContext: the client interface lacks "
                              "its ") +
                  C.Name + " callback; no context made\n"});
    EXPECT_EQ(Incomplete.liveBlocks(), 0u) << C.Name;
  }
  // Without a print callback the refusal is silent, and still a refusal.
  TestClient Mute;
  VGLC_CLIENT_INTERFACE Interface = Mute.interface();
  Interface.print = nullptr;
  EXPECT_EQ(VGLCCreateContext(&Interface), nullptr);
  EXPECT_TRUE(Mute.printCalls().empty());
}

// The GLSL text is read within sourceSize: a text that ends at the edge of
// a page, with no NUL after it, compiles; a size shorter than the text cuts
// it.
TEST(InterfaceMisuse, SourceSizeBoundsTheText) {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  long Page = sysconf(_SC_PAGESIZE);
  auto *Map = static_cast<char *>(mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(Map, MAP_FAILED);
  ASSERT_EQ(mprotect(Map + Page, Page, PROT_NONE), 0);
  size_t N = std::strlen(GoodVertex);
  char *Text = Map + Page - N;
  std::memcpy(Text, GoodVertex, N);

  VGLC_SRCSHADER Source{};
  Source.stage = VGLC_STAGE_VERTEX;
  Source.source = Text;
  Source.sourceSize = uint32_t(N);
  VGLC_COMPILETOIR_RESULT CR{};
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 0u);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  freeVGLCMetaDataInfoLog(&All, CR.infoLog);

  // The same text with a broken tail that the size leaves out.
  const char *Long = "#version 300 es\nvoid main() { gl_Position = vec4(1.0); "
                     "}\n#error not part of the shader\n";
  Source.source = Long;
  Source.sourceSize = uint32_t(N);
  CR = {};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 0u);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  freeVGLCMetaDataInfoLog(&All, CR.infoLog);
  Source.sourceSize = 0; // no size: read to the NUL
  CR = {};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 2u);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  freeVGLCMetaDataInfoLog(&All, CR.infoLog);

  munmap(Map, 2 * Page);
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}
