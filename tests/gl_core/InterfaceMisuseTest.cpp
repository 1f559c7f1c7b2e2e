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
#include <thread>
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

  // A family code outside the known ones is refused as an unknown chip is;
  // the known codes at both ends make a context.
  for (int32_t Family : {-1, 5, 99, 0, 4}) {
    TestClient Client(0x05050100, Family);
    void *Ctx = VGLCCreateContext(&Client.interface());
    bool Known = Family == 0 || Family == 4;
    EXPECT_EQ(Ctx != nullptr, Known) << Family;
    if (Ctx)
      VGLCDestroyContext(Ctx);
    else
      EXPECT_EQ(Client.printCalls(),
                std::vector<std::string>{
                    "VGLCCreateContext: unknown GPU family code " +
                    std::to_string(Family) +
                    " (known: 0 to 4); no context made\n"});
    EXPECT_EQ(Client.liveBlocks(), 0u) << Family;
  }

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

  // A NUL within the size ends the text: the broken tail after it is not
  // read.
  std::string Ended = std::string(GoodVertex) + '\0' +
                      "#error not part of the shader\n";
  Source.source = Ended.data();
  Source.sourceSize = uint32_t(Ended.size());
  CR = {};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Source, &CR), 0u);
  freeVGLCMetaDataIRShader(&All, CR.irShader);
  freeVGLCMetaDataInfoLog(&All, CR.infoLog);

  munmap(Map, 2 * Page);
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}

namespace {

// A compile whose result has symbol data of several kinds, so that it makes
// every kind of client allocation a compile makes.
const char *const RichVertex =
    "#version 300 es\n"
    "in vec4 p;\n"
    "uniform mat4 m;\n"
    "uniform sampler2D t;\n"
    "out vec2 uv;\n"
    "void main() { uv = texture(t, p.xy).xy; gl_Position = m * p; }\n";

struct Compiled {
  unsigned Code = ~0u;
  bool HasShader = false;
};

Compiled compileIn(TestClient &Client, void *Ctx, const char *Text) {
  VGLC_SRCSHADER Source{};
  Source.stage = VGLC_STAGE_VERTEX;
  Source.source = Text;
  Source.sourceSize = uint32_t(std::strlen(Text));
  VGLC_COMPILETOIR_RESULT R{};
  Compiled Out;
  Out.Code = VGLCCompileToIRShader(Ctx, &Source, &R);
  Out.HasShader = R.irShader != nullptr;
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  if (R.irShader)
    freeVGLCMetaDataIRShader(&All, R.irShader);
  if (R.infoLog)
    freeVGLCMetaDataInfoLog(&All, R.infoLog);
  return Out;
}

size_t allocationsOfACompile() {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  EXPECT_NE(Ctx, nullptr);
  size_t Before = Client.allocationCount();
  Compiled C = compileIn(Client, Ctx, RichVertex);
  EXPECT_EQ(C.Code, 0u);
  EXPECT_TRUE(C.HasShader);
  size_t N = Client.allocationCount() - Before;
  VGLCDestroyContext(Ctx);
  return N;
}

struct ClientException {};

} // namespace

// Whichever of a compile's client allocations is refused, the compile fails
// (never code 0), hands back nothing it could not finish, and the context
// serves the next request.
TEST(InterfaceMisuse, EveryRefusedAllocationOfACompileFailsIt) {
  size_t Count = allocationsOfACompile();
  ASSERT_GT(Count, 3u);
  for (size_t I = 0; I < Count; ++I) {
    SCOPED_TRACE("allocation " + std::to_string(I) + " of " +
                 std::to_string(Count));
    TestClient Client;
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    Client.refuseAllocationAt(long(I));
    Compiled Refused = compileIn(Client, Ctx, RichVertex);
    Client.refuseAllocationAt(-1);
    EXPECT_NE(Refused.Code, 0u);
    EXPECT_FALSE(Refused.HasShader);
    Compiled Next = compileIn(Client, Ctx, RichVertex);
    EXPECT_EQ(Next.Code, 0u);
    VGLCDestroyContext(Ctx);
  }
}

// A client callback that throws (a C++ driver's allocator or logger) stays
// inside the library: an allocation that throws is a refused one (the
// compile fails and hands back nothing it could not finish, and nothing
// leaks), and the thread and the context serve the next request, from this
// thread and from another.
TEST(InterfaceMisuse, ThrowingCallbacksLeaveTheThreadAndTheContextUsable) {
  size_t Count = allocationsOfACompile();
  for (size_t I = 0; I < Count; ++I) {
    SCOPED_TRACE("allocation " + std::to_string(I) + " throws");
    TestClient Client;
    Client.answerAsTypicalDevice();
    void *Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    size_t Seen = 0;
    Client.setAllocateHook([&](uint32_t) {
      if (Seen++ == I)
        throw ClientException();
    });
    Compiled Thrown;
    EXPECT_NO_THROW(Thrown = compileIn(Client, Ctx, RichVertex));
    Client.setAllocateHook(nullptr);
    EXPECT_NE(Thrown.Code, 0u);
    EXPECT_FALSE(Thrown.HasShader);
    EXPECT_EQ(compileIn(Client, Ctx, RichVertex).Code, 0u);
    std::thread Other([&] {
      EXPECT_EQ(compileIn(Client, Ctx, RichVertex).Code, 0u);
    });
    Other.join();
    // A new context on the same thread.
    void *Fresh = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Fresh, nullptr);
    EXPECT_EQ(compileIn(Client, Fresh, RichVertex).Code, 0u);
    VGLCDestroyContext(Fresh);
    VGLCDestroyContext(Ctx);
  }

  // A query that throws during a compile ends it with the compile's trap
  // code; during creation it refuses the context. A print that throws loses
  // its line; a free that throws releases nothing twice.
  TestClient Client;
  Client.answerAsTypicalDevice();
  Client.setQueryHook([](uint32_t) { throw ClientException(); });
  void *Refused = nullptr;
  EXPECT_NO_THROW(Refused = VGLCCreateContext(&Client.interface()));
  EXPECT_EQ(Refused, nullptr);
  Client.setQueryHook(nullptr);
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  Client.setQueryHook([](uint32_t) { throw ClientException(); });
  Compiled Trapped;
  EXPECT_NO_THROW(Trapped = compileIn(Client, Ctx, RichVertex));
  EXPECT_EQ(Trapped.Code, 2u);
  Client.setQueryHook(nullptr);
  EXPECT_EQ(compileIn(Client, Ctx, RichVertex).Code, 0u);
  Client.setPrintHook([](const char *) { throw ClientException(); });
  VGLC_COMPILETOIR_RESULT R{};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, nullptr, &R), 1u);
  EXPECT_EQ(VGLCCompileToIRShader(nullptr, nullptr, &R), 1u);
  Client.setPrintHook(nullptr);
  VGLC_SRCSHADER Source{};
  Source.stage = VGLC_STAGE_VERTEX;
  Source.source = RichVertex;
  Source.sourceSize = uint32_t(std::strlen(RichVertex));
  ASSERT_EQ(VGLCCompileToIRShader(Ctx, &Source, &R), 0u);
  VGLC_METADATA_FREE Throwing = Client.releaseRecord(VGLC_FREE_ALL);
  Throwing.free = [](void *, uint32_t, void *) { throw ClientException(); };
  EXPECT_NO_THROW(freeVGLCMetaDataIRShader(&Throwing, R.irShader));
  EXPECT_EQ(R.irShader->binary, nullptr);
  VGLCDestroyContext(Ctx);
  Client.setCheckLeaks(false);
}

namespace {

const char *const LinkVertex = "#version 310 es\nin vec4 p;\nout vec4 c;\n"
                               "void main() { c = p; gl_Position = p; }\n";
const char *const LinkFragment =
    "#version 310 es\nprecision highp float;\nin vec4 c;\nout vec4 o;\n"
    "void main() { o = c; }\n";

// A vertex and a fragment shader compiled once; each case links copies of
// their request records, changed as a driver's bug would change them. On an
// Mk4 part, which takes every bindless flag, so that each case meets its own
// check.
struct LinkMisuse : ::testing::Test {
  TestClient Client{0x06060100, 3};
  void *Ctx = nullptr;
  VGLC_COMPILETOIR_RESULT Compiled[2] = {};

  void SetUp() override {
    Client.answerAsTypicalDevice();
    Ctx = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Ctx, nullptr);
    const char *Texts[2] = {LinkVertex, LinkFragment};
    const uint32_t Stages[2] = {VGLC_STAGE_VERTEX, VGLC_STAGE_FRAGMENT};
    for (int I = 0; I < 2; ++I) {
      VGLC_SRCSHADER S{};
      S.stage = Stages[I];
      S.source = Texts[I];
      S.sourceSize = uint32_t(std::strlen(Texts[I]));
      ASSERT_EQ(VGLCCompileToIRShader(Ctx, &S, &Compiled[I]), 0u);
      ASSERT_NE(Compiled[I].irShader, nullptr);
    }
  }
  void TearDown() override {
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    for (VGLC_COMPILETOIR_RESULT &R : Compiled) {
      if (R.irShader)
        freeVGLCMetaDataIRShader(&Release, R.irShader);
      if (R.infoLog)
        freeVGLCMetaDataInfoLog(&Release, R.infoLog);
    }
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }

  // Links the shaders of Order (0 vertex, 1 fragment) with copies of their
  // records that Change may alter; returns the code and the info log.
  std::pair<unsigned, std::string>
  link(std::vector<int> Order,
       const std::function<void(std::vector<VGLC_SRCSHADER_IRSHADER> &,
                                std::vector<VGLC_METADATA_IRSHADER> &,
                                VGLC_LINKPROGRAM_DATA &)> &Change) {
    std::vector<VGLC_METADATA_IRSHADER> Records;
    for (int I : Order)
      Records.push_back(*Compiled[I].irShader);
    std::vector<VGLC_SRCSHADER_IRSHADER> Shaders(Order.size());
    VGLC_LINKPROGRAM_DATA Data{};
    Change(Shaders, Records, Data);
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (size_t I = 0; I < Shaders.size(); ++I) {
      if (!Shaders[I].irShader)
        Shaders[I].irShader = &Records[I];
      List.push_back(&Shaders[I]);
    }
    VGLC_LINKPROGRAM_RESULT R{};
    unsigned Code =
        VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data, &R);
    std::string Log = R.infoLog ? VGLCInfoLogText(R.infoLog) : "";
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, R);
    return {Code, Log};
  }
};

using Shaders = std::vector<VGLC_SRCSHADER_IRSHADER>;
using Records = std::vector<VGLC_METADATA_IRSHADER>;

TEST_F(LinkMisuse, UnchangedRequestLinks) {
  auto [Code, Log] = link({0, 1}, [](Shaders &, Records &, VGLC_LINKPROGRAM_DATA &) {});
  EXPECT_EQ(Code, 0u) << Log;
}

// Every misuse is a link error (code 4) whose one line names the misuse and
// the field; no assertion or internal-error text reaches the log.
TEST_F(LinkMisuse, EachMisuseIsALinkErrorNamingItsField) {
  static const char *Names[] = {"a", nullptr};
  static VGLC_BIND_GROUP Groups[4096] = {};
  static VGLC_BIND_GROUP_INFO ManyGroups = {0xFF, 4096, Groups, 0, nullptr};
  static VGLC_BIND_GROUP_INFO GroupsWithoutList = {0, 2, nullptr, 0, nullptr};
  static VGLC_INPUT_ATTACHMENT_INFO Attachments = {3, nullptr};
  static VGLC_LINK_RESERVED_LOCATION_LIST ListWithoutEntries = {0, 2, nullptr};
  static unsigned char Short[16] = {};
  struct Case {
    const char *What;
    std::vector<int> Order;
    std::function<void(Shaders &, Records &, VGLC_LINKPROGRAM_DATA &)> Change;
    const char *Expected; // a part of the error line
  };
  const Case Cases[] = {
      {"two fragment shaders", {1, 1}, [](Shaders &, Records &, auto &) {},
       "both of the Fragment stage (irShader stage)"},
      {"seven shaders", {0, 1, 1, 1, 1, 1, 1}, [](Shaders &, Records &, auto &) {},
       "7 shaders for at most 6 stages (count)"},
      {"stage word of another stage", {0, 1},
       [](Shaders &, Records &R, auto &) { R[1].stage = VGLC_STAGE_GEOMETRY; },
       "stage word 3 but an IR-shader binary of stage 4"},
      {"active count past the allocated one", {0, 1},
       [](Shaders &, Records &R, auto &) {
         R[0].symbols.active[0] = R[0].symbols.allocated[0] + 5;
       },
       "active Input symbols of"},
      {"both counts past the records", {0, 1},
       [](Shaders &, Records &R, auto &) {
         R[1].symbols.active[1] += 40;
         R[1].symbols.allocated[1] += 40;
       },
       "Output symbols where its IR shader holds"},
      {"binary of size 0", {0, 1},
       [](Shaders &, Records &R, auto &) { R[0].binarySize = 0; },
       "binary of 0 bytes"},
      {"binary of size 16", {0, 1},
       [](Shaders &, Records &R, auto &) { R[0].binarySize = 16; },
       "binary of 16 bytes"},
      {"16 bytes that are no IR shader", {0, 1},
       [](Shaders &, Records &R, auto &) {
         R[1].binary = Short;
         R[1].binarySize = sizeof(Short);
       },
       "(irShader binary, binarySize)"},
      {"varying count without names", {0, 1},
       [](Shaders &, Records &, auto &D) { D.count = 2; },
       "transform-feedback varyings without their list (count, varyingsPtr)"},
      {"varying list with a null name", {0, 1},
       [](Shaders &, Records &, auto &D) {
         D.count = 2;
         D.varyingsPtr = Names;
       },
       "transform-feedback varying 1 has no name"},
      {"reserved-location count without lists", {0, 1},
       [](Shaders &, Records &, auto &D) { D.reservedLocationListCount = 1; },
       "(reservedLocationListCount, reservedLocationLists)"},
      {"reserved-location list without entries", {0, 1},
       [](Shaders &, Records &, auto &D) {
         D.reservedLocationListCount = 1;
         D.reservedLocationLists = &ListWithoutEntries;
       },
       "reserved-location list 0 counts 2 entries"},
      {"fragment-data count without bindings", {0, 1},
       [](Shaders &, Records &, auto &D) { D.fragDataBindingCount = 3; },
       "(fragDataBindingCount, fragDataBindings)"},
      {"input attachments without their list", {0, 1},
       [](Shaders &, Records &, auto &D) { D.InputAttachmentInfoPtr = &Attachments; },
       "input attachments without their list"},
      {"bind groups without their list", {0, 1},
       [](Shaders &, Records &, auto &D) { D.bindGroupInfoPtr = &GroupsWithoutList; },
       "bind groups without their list"},
      {"4,096 bind groups with flags 0xFF", {0, 1},
       [](Shaders &, Records &, auto &D) { D.bindGroupInfoPtr = &ManyGroups; },
       "(bindGroupInfoPtr flags isSingleBindlessBase)"},
      {"every option word all ones", {0, 1},
       [](Shaders &S, Records &, auto &) {
         for (VGLC_SRCSHADER_IRSHADER &Shader : S) {
           std::memset(&Shader.options, 0xFF, sizeof(Shader.options));
           Shader.options.control = nullptr;
           Shader.options.freeText = nullptr;
           Shader.options.entryPoint = nullptr;
         }
       },
       "(options apiType)"},
  };
  for (const Case &C : Cases) {
    auto [Code, Log] = link(C.Order, C.Change);
    EXPECT_EQ(Code, 4u) << C.What << ": " << Log;
    EXPECT_NE(Log.find(C.Expected), std::string::npos) << C.What << ": " << Log;
    EXPECT_EQ(Log.find("ssert"), std::string::npos) << C.What << ": " << Log;
    EXPECT_EQ(Log.find("internal compiler error"), std::string::npos)
        << C.What << ": " << Log;
  }
}

} // namespace
