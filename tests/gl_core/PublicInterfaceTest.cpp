// Uses the compiler only as a driver does: the public header and libvglc.so.
#include "vglc/vglc.h"

#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstring>

using vglc_test::TestClient;

TEST(PublicInterface, VersionPair) {
  // Minor starts at 7 so that reading 0 afterwards proves the call wrote it.
  unsigned Major = 0, Minor = 7;
  EXPECT_EQ(VGLCGetCompilerVersion(Major, Minor), 0u);
  EXPECT_EQ(Major, 25u);
  EXPECT_EQ(Minor, 0u);
}

// An equal pair gives 0, a differing minor under the same major gives 2, and a differing major
// gives 3 whatever the minor is, as 26.5 shows.
TEST(PublicInterface, VersionCheck) {
  struct Case {
    unsigned Major, Minor, Expected;
  } Cases[] = {{25, 0, 0}, {25, 1, 2}, {24, 0, 3}, {26, 5, 3}, {0, 0, 3}};
  for (const Case &C : Cases)
    EXPECT_EQ(VGLCCompilerVersionCheck(C.Major, C.Minor), C.Expected)
        << C.Major << "." << C.Minor;
}

// Index 19, just after the last real name, has to hold the fallback "Unknown", and the precision
// table ends the same way at index 3.
TEST(PublicInterface, NameTables) {
  ASSERT_STREQ(symbolTypeStr[0], "Input");
  EXPECT_STREQ(symbolTypeStr[9], "UniformSubElement");
  EXPECT_STREQ(symbolTypeStr[18], "SubElementOutput");
  EXPECT_STREQ(symbolTypeStr[19], "Unknown");
  const char *Precisions[] = {"Low", "Medium", "High", "Unknown"};
  for (int I = 0; I < 4; ++I)
    EXPECT_STREQ(symbolPrecisonStr[I], Precisions[I]);
}

TEST(PublicInterface, CreateContextRefusesIncompleteClients) {
  EXPECT_EQ(VGLCCreateContext(nullptr), nullptr);
  TestClient Client;
  // A copy of the interface, so clearing its query callback leaves the client's own table intact.
  // The refusal must also leave no block allocated.
  VGLC_CLIENT_INTERFACE Missing = Client.interface();
  Missing.query = nullptr;
  EXPECT_EQ(VGLCCreateContext(&Missing), nullptr);
  EXPECT_EQ(Client.liveBlocks(), 0u);
  VGLCDestroyContext(nullptr);
}

TEST(PublicInterface, ContextThroughTheSharedLibrary) {
  TestClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  // Counts the queries made while the context is created, so adding or dropping a device query
  // there changes this number.
  EXPECT_EQ(Client.queries().size(), 117u);
  EXPECT_EQ(VGLCParseLLVMCompileOption(Ctx, 0, nullptr), 0u);
  // Requests whose drivers are not there yet fail cleanly.
  VGLC_COMPILETOIR_RESULT Result = {};
  // A null request returns 1, leaves the result's pointers null and prints one line. The
  // comparison covers the whole printed text, so any other output up to this point would fail it.
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, nullptr, &Result), 1u);
  EXPECT_EQ(Result.irShader, nullptr);
  EXPECT_EQ(Result.infoLog, nullptr);
  EXPECT_EQ(Client.printed(),
            "VGLCCompileToIRShader: refused: null request record\n");
  VGLCDestroyContext(Ctx);
  EXPECT_EQ(Client.liveBlocks(), 0u);
}

// Records of a compile go back through the release functions once; a second
// release, or a record the compiler did not make, releases nothing.
TEST(PublicInterface, ReleaseThroughTheSharedLibrary) {
  TestClient Client;
  Client.answerAsTypicalDevice();
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  // Assigning to the undeclared x makes this compile return 2 and yield an info log, while the
  // good source returns 0 and yields an IR record. Both record types are then available for
  // release.
  const char *Bad = "#version 300 es\nvoid main() { x = 1; }\n";
  const char *Good = "#version 300 es\nvoid main() { gl_Position = vec4(1.0); }\n";
  VGLC_SRCSHADER Request{};
  Request.stage = VGLC_STAGE_VERTEX;
  Request.source = Bad;
  Request.sourceSize = uint32_t(std::strlen(Bad));
  VGLC_COMPILETOIR_RESULT Failed{}, Passed{};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Request, &Failed), 2u);
  Request.source = Good;
  Request.sourceSize = uint32_t(std::strlen(Good));
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Request, &Passed), 0u);
  ASSERT_NE(Failed.infoLog, nullptr);
  ASSERT_NE(Passed.irShader, nullptr);
  // The context goes first on purpose: the records outlive it, and the release functions work from
  // the client's release record alone.
  VGLCDestroyContext(Ctx);

  VGLC_METADATA_FREE R = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&R, Passed.irShader);
  freeVGLCMetaDataInfoLog(&R, Failed.infoLog);
  EXPECT_EQ(Client.liveBlocks(), 0u);
  Client.clearRecords();
  // Both pointers are stale by now, so the refusal has to rest on the address and not on anything
  // read from the record.
  freeVGLCMetaDataIRShader(&R, Passed.irShader);
  freeVGLCMetaDataInfoLog(&R, Failed.infoLog);
  auto *Stranger = static_cast<VGLC_METADATA_IRSHADER *>(
      Client.allocate(VGLC_MEM_RECORD, sizeof(VGLC_METADATA_IRSHADER)));
  // Zeroed, so the record looks well formed and empty. It is refused because the compiler did not
  // hand it out, and its block stays live.
  std::memset(Stranger, 0, sizeof(*Stranger));
  freeVGLCMetaDataIRShader(&R, Stranger);
  EXPECT_TRUE(Client.releases().empty());
  EXPECT_EQ(Client.liveBlocks(), 1u);
  Client.setCheckLeaks(false); // the stand-in goes with the client
}
