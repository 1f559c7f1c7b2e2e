//===- LinkDumpsTest.cpp - Symbol, link-result and link-option dumps ------===//
#include "LinkFixture.h"
#include "ScopedTempDir.h"

#include "gl_core/Context.h"
#include "gl_core/link/LinkDumps.h"
#include "gl_core/link/LinkUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace vglc;
using vglc_test::makeRecord;

namespace {

// Checks the text and files that the link dumps produce. The dump functions of LinkDumps.h print
// through this callback, which appends each line to the vector passed as Handle; the pointer is
// cast unchecked, so it must be a std::vector<std::string>. Context dumps and whole links print
// through the test client instead, and those tests search its recorded print calls. Since a line
// or call is one string, tests can compare whole strings and positions. The last test links inside
// a temporary directory and compares the files left there.
void collect(void *Handle, const char *Line) {
  static_cast<std::vector<std::string> *>(Handle)->push_back(Line);
}

// Each byte holds its own index modulo 256, so a printed value tells which offset it came from:
// the byte at offset 0x40 prints as 40.
std::vector<std::string> hexDump(uint32_t Indent, uint32_t Size) {
  std::vector<uint8_t> Bytes(Size);
  for (uint32_t I = 0; I < Size; ++I)
    Bytes[I] = uint8_t(I);
  std::vector<std::string> Lines;
  DumpPrinter P(&Lines, collect);
  dumpHexBytes(P, Indent, Bytes.data(), Size);
  return Lines;
}

TEST(LinkDumps, HexBytes) {
  // A row holds 32 bytes, so 70 bytes give rows of 32, 32 and 6, at offsets 0, 0x20 and 0x40. The
  // 14 characters compared are 4 of indent, 8 offset digits and the colon with its space.
  std::vector<std::string> Lines = hexDump(4, 70);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0].substr(0, 14), "    00000000: ");
  EXPECT_EQ(Lines[1].substr(0, 14), "    00000020: ");
  EXPECT_EQ(Lines[2], "    00000040: 40 41 42 43 44 45 ");
}

TEST(LinkDumps, LinkResultBuffers) {
  std::vector<uint8_t> Data(100, 0xAB);
  VGLC_LINKPROGRAM_RESULT R{};
  R.driverData = Data.data();
  R.driverDataSize = 100;
  R.word0 = 2;
  for (uint32_t Full : {0u, 1u}) {
    std::vector<std::string> Lines;
    DumpPrinter P(&Lines, collect);
    dumpLinkResult(P, &R, Full);
    // Rows are recognized by indent and leading offset zeros. That covers offsets below 0x100,
    // enough for 100 bytes, whose last row starts at 0x60.
    size_t Hex = std::count_if(Lines.begin(), Lines.end(), [](const std::string &L) {
      return L.rfind("    000000", 0) == 0;
    });
    EXPECT_EQ(Lines.front(), "linkResult:");
    EXPECT_EQ(Lines[1], "  driverBinaryData = ");
    // The full dump of 100 bytes takes 4 rows (32, 32, 32 and 4). The short one stops after the
    // first row and adds the closing note.
    EXPECT_EQ(Hex, Full ? 4u : 1u);
    bool Closing =
        std::find(Lines.begin(), Lines.end(),
                  "    ... (enable VGLC_DUMP_PROGRAMBINARY for complete "
                  "printout)") != Lines.end();
    EXPECT_EQ(Closing, !Full);
    EXPECT_EQ(Lines.back(), "  outShaderCnt = 2");
  }
}

TEST(LinkDumps, SymbolData) {
  std::vector<std::string> Lines;
  VGLC_GLSL_SYMBOLDATA Empty{};
  dumpGLSLSymbols(&Empty, &Lines, collect);
  EXPECT_EQ(Lines, (std::vector<std::string>{"glslSymbols:", "\n\n"}));

  // A uniform of a block with slot 15 prints its location; one of another
  // block does not.
  VGLC_GLSL_SYMBOL Blocks[2] = {makeRecord("$Default", 74), makeRecord("B", 74)};
  Blocks[0].kindWord = 15;
  VGLC_GLSL_BLOCK_MEMBER InDefault{&Blocks[0], nullptr, -1, 0, 16, {0, 0}, 0};
  VGLC_GLSL_BLOCK_MEMBER InB{&Blocks[1], nullptr, -1, 16, 16, {0, 0}, 0};
  VGLC_GLSL_SYMBOL Uniforms[2] = {makeRecord("u", 11), makeRecord("w", 11)};
  // The records point at the locals above, which must stay alive until the dump has run.
  Uniforms[0].blockMember = &InDefault;
  Uniforms[1].blockMember = &InB;
  // The dump shows this word as 3, so the printed location is taken from above the low 16 bits.
  Uniforms[0].location = 0x00030000u;
  VGLC_GLSL_SYMBOLDATA D{};
  D.symbols[KindUniform] = Uniforms;
  D.active[KindUniform] = 2;
  Lines.clear();
  dumpGLSLSymbols(&D, &Lines, collect);
  auto Count = [&](const std::string &Line) {
    return std::count(Lines.begin(), Lines.end(), Line);
  };
  EXPECT_EQ(Lines[1], "  UniformSymbol0 -");
  EXPECT_EQ(Count("    location               = 3"), 1);
  // Both uniforms were made with type 11, hence two lines, while the parent block line appears
  // just for w in block B.
  EXPECT_EQ(Count("    dataType               = GL_FLOAT_VEC4"), 2);
  EXPECT_EQ(Count("    flags                  = used,"), 2);
  EXPECT_EQ(Count("    parentUBO              = B"), 1);
  EXPECT_EQ(Count("      offsetInBytes        = 16"), 1);

  // A flags line longer than the line buffer is cut at 255 characters.
  std::string Long(300, 'n');
  VGLC_GLSL_SYMBOL Named = makeRecord(Long.c_str(), 97);
  VGLC_GLSL_SYMBOLDATA One{};
  One.symbols[KindInput] = &Named;
  One.active[KindInput] = 1;
  Lines.clear();
  dumpGLSLSymbols(&One, &Lines, collect);
  auto It = std::find_if(Lines.begin(), Lines.end(), [](const std::string &L) {
    // The trailing space keeps the match to the name field itself, whose label is followed by
    // padding.
    return L.rfind("    name ", 0) == 0;
  });
  ASSERT_NE(It, Lines.end());
  // The 255 characters include the indent and label, so fewer than 255 of the 300 letters survive.
  EXPECT_EQ(It->size(), 255u);
  EXPECT_EQ(getGLDataTypeName(97), std::string("VGL_TEXTURE_1D"));
  EXPECT_EQ(getGLDataTypeName(112), std::string("VGL_TEXTURE_Y2Y_VORX"));
  EXPECT_EQ(getGLDataTypeName(140),
            std::string("VGL_TEXTURE_CUBE_ARRAY_SHADOW"));
  // A number without a name yields a fallback string, not null. Wrapping the expected text in
  // std::string makes these comparisons check characters instead of pointers.
  EXPECT_EQ(getGLDataTypeName(200), std::string("GL_UNEXPECTED_TYPE"));
}

// Gives each test a fresh client and context. The context is created from the client's interface,
// so the client has to outlive it; TearDown destroys the context while the members still exist.
class LinkDumpsOptions : public ::testing::Test {
protected:
  void SetUp() override {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<Context *>(VGLCCreateContext(&Client.interface()));
    ASSERT_NE(Ctx, nullptr);
    // Drops whatever context creation printed, so that printed() sees the output of the test body
    // alone.
    Client.clearRecords();
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and Ctx is null then.
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }
  // Text must equal one whole print call, including any newline. A short text such as "b"
  // therefore matches the varying's own call and not some longer line containing that letter.
  bool printed(const std::string &Text) const {
    std::vector<std::string> Calls = Client.printCalls();
    return std::find(Calls.begin(), Calls.end(), Text) != Calls.end();
  }
  vglc_test::TestClient Client;
  Context *Ctx = nullptr;
};

TEST_F(LinkDumpsOptions, SectionsAndTheirEntries) {
  const char *Names[] = {"a", "b"};
  VGLC_FRAGDATA_BINDING Binding{"c", 0, 1};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_SSO | VGLC_LINK_DISABLE_VERSION_CHECK;
  // The count must agree with the Names array, because the pointer carries no length.
  Data.count = 2;
  Data.varyingsPtr = Names;
  Data.fragDataBindingCount = 1;
  Data.fragDataBindings = &Binding;
  Ctx->dumpLinkOptions(&Data);
  EXPECT_TRUE(printed("============ Enabled Link Options ============\n"));
  EXPECT_TRUE(printed("    isSSO = True"));
  // The program binary flag was not set, and an option that is off prints no line at all.
  EXPECT_FALSE(printed("    doProgramBinary = True"));
  EXPECT_TRUE(printed("    disableVersionCheck = True"));
  EXPECT_TRUE(printed("TF Varyings:"));
  EXPECT_TRUE(printed("b"));
  EXPECT_TRUE(
      printed("============ Reserved Location Infomation ============\n"));
  // No specialization record: the header and the null pointer only.
  EXPECT_TRUE(printed("    specializationInfoPtr = 0"));
  EXPECT_FALSE(printed("Specialization Values:"));
  EXPECT_TRUE(printed("    index = 1"));
  EXPECT_TRUE(printed("============ Input Attachment Info ============\n"));
}

TEST_F(LinkDumpsOptions, BindGroupsAndSpecialization) {
  VGLC_BIND_GROUP Groups[2] = {};
  Groups[0].shaderStageMask = 0x11;
  // These two numbers have names and print as "Texture" and "SamplerTexture". The second group's 9
  // and 42 have none and print as plain numbers.
  Groups[0].slotType = 0;
  Groups[0].elementType = 7;
  Groups[0].hwSlot = 48;
  Groups[1].slotType = 9;
  Groups[1].elementType = 42;
  Groups[1].hwSlot = 3;
  VGLC_BIND_GROUP_INFO Info{VGLC_BINDLESS_TEXTURE, 2, Groups, 0, nullptr};
  uint32_t Value[5] = {1, 2, 3, 4, 5};
  VGLC_SPECIALIZATION_ENTRY Entry{};
  Entry.shaderStageMask = 0x10;
  Entry.isIdentifier = 1;
  Entry.id = 7;
  Entry.value = Value;
  // The size is in bytes: 20 bytes are five 32-bit words. The dump puts four on a row, so the
  // fifth stands alone on the next.
  Entry.valueSize = 20;
  VGLC_SPECIALIZATION_INFO Spec{1, &Entry};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.bindGroupInfoPtr = &Info;
  Data.specializationInfoPtr = &Spec;
  Ctx->dumpLinkOptions(&Data);
  EXPECT_TRUE(printed("    isBindlessTexture = True"));
  EXPECT_TRUE(printed(" enableBindlessTexture=\"true\""));
  // The same hwSlot field appears under two labels: 48 as descriptorSetOffset for the first group,
  // 3 as hwSlot for the second.
  EXPECT_TRUE(printed(
      "  <bindgroup shaderStageMask=\"0x11\" bindlessIndex=\"0\" "
      "elementType=\"SamplerTexture\" elementCount=\"0\" elementOffset=\"0\" "
      "slotType=\"Texture\" unsizedArrayIndex=\"0\" "
      "descriptorSetOffset=\"48\"/>"));
  EXPECT_TRUE(printed(
      "  <bindgroup shaderStageMask=\"0x0\" bindlessIndex=\"0\" "
      "elementType=\"42\" elementCount=\"0\" elementOffset=\"0\" "
      "slotType=\"9\" unsizedArrayIndex=\"0\" hwSlot=\"3\"/>"));
  EXPECT_TRUE(printed("</bindgroups>\n"));
  EXPECT_TRUE(printed("\nID : 7"));
  EXPECT_TRUE(printed("    ShaderStageMask   : 0x10"));
  EXPECT_TRUE(printed("            0x00000001 0x00000002 0x00000003 0x00000004 "));
  EXPECT_TRUE(printed("            0x00000005 "));
}

// The pre-link dump of a stage that asks for it: its banner, its module and
// its symbol data.
TEST(LinkDumps, PreLinkingStageDump) {
  vglc_test::LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    "#version 300 es\nin vec4 p;\nvoid main(){gl_Position=p;}\n",
                    VGLC_DUMP_IR));
  // Removes anything the compile in add printed, so the banner found below comes from the link.
  S.Client.clearRecords();
  S.link();
  std::vector<std::string> Calls = S.Client.printCalls();
  auto At = std::find(Calls.begin(), Calls.end(),
                      "============ Vertex Shader ============");
  ASSERT_NE(At, Calls.end());
  // The next three calls are read by index, so they must exist first. The module arrives as a
  // single call, which is why its text is searched for "define".
  ASSERT_LT(At + 3, Calls.end());
  EXPECT_EQ(At[1], "============ Pre Linking ============");
  EXPECT_NE(At[2].find("define"), std::string::npos);
  EXPECT_EQ(At[3], "glslSymbols:");
  // Searched over all the calls, so the position of the options dump relative to the stage dump is
  // left open.
  EXPECT_TRUE(std::find(Calls.begin(), Calls.end(),
                        "============ Enabled Link Options ============\n") !=
              Calls.end());
}

} // namespace

// The module and object dump files of a link are written under the
// request's name only: a request without one, or with a name that leaves
// no base name, writes nothing into the host's working directory.
TEST(LinkDumpFiles, OnlyANamedRequestWritesThem) {
  const char *Vertex = "#version 300 es\nin vec4 p;\n"
                       "void main() { gl_Position = p; }\n";
  const char *Fragment = "#version 300 es\nprecision mediump float;\n"
                         "out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  struct Case {
    const char *Name; // of the control record; null for none
    // The object files expected in the directory, in sorted order. Two stages linked as "tri"
    // still give one object, tri.o.
    std::vector<std::string> Files;
  } Cases[] = {
      {nullptr, {}},
      {"", {}},
      {".spv", {}},
      {"tri", {"tri.o"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name ? C.Name : "(none)");
    // Declared inside the loop so that each case starts with a directory of its own. The listing
    // of "." below relies on it being the working directory.
    vglc_test::ScopedTempDir Dir("vglc-link-dumps");
    ASSERT_TRUE(Dir.ok());
    vglc_test::LinkSession S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fragment));
    VGLC_COMPILE_CONTROL Control{};
    Control.name = C.Name;
    for (VGLC_SRCSHADER_IRSHADER &Sh : S.shaders()) {
      Sh.options.dumpShaderOptions = VGLC_DUMP_OBJECT_FILES | VGLC_DUMP_IR;
      // All shaders share one control record, which must live until the link returns. A null name
      // means no record at all, unlike the empty name, which has a record.
      Sh.options.control = C.Name ? &Control : nullptr;
    }
    vglc_test::LinkOutcome L = S.link();
    // The link has to finish here, since the named case expects an object file.
    EXPECT_EQ(L.Code, 0u) << L.Log;
    std::vector<std::string> Objects, Others;
    for (const auto &E : std::filesystem::directory_iterator("."))
      (E.path().extension() == ".o" ? Objects : Others)
          .push_back(E.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(Objects.begin(), Objects.end());
    EXPECT_EQ(Objects, C.Files);
    // Bitcode dumps of the named request only.
    for (const std::string &F : Others)
      EXPECT_TRUE(C.Name && !C.Files.empty() && F.rfind("tri", 0) == 0) << F;
  }
}
