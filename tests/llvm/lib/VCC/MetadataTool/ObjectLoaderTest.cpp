//===- ObjectLoaderTest.cpp - Loaders of GPU objects by shader type -------===//
#include "llvm/lib/VCC/MetadataTool/ObjectLoaders.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace vcc;
using vglc_test::TestObject;

namespace {

// Collects reported lines in Text. The context holds this object's address as its callback handle,
// so an instance has to stay where it was built; a copy would still report into the original.
struct Messages {
  std::string Text;
  MetadataToolContext Context;
  Messages() {
    Context.CallbackHandle = this;
    Context.DebugStringCallback = [](void *H, const char *T) {
      static_cast<Messages *>(H)->Text += T;
    };
  }
};

// Pairs of section type and size in bytes. One list serves all stages, so an object always holds
// the other stages' sections too, and a loader that picked the wrong stage section would return a
// different address.
const std::vector<std::pair<uint32_t, uint32_t>> AllSections = {
    {1, 8},  {2, 16}, {3, 12}, {8, 4},  {13, 20}, {17, 4}, {19, 4}, {20, 4},
    {21, 4}, {23, 4}, {24, 4}, {25, 4}, {26, 4},  {27, 8}};

} // namespace

TEST(MetadataObjectLoader, EachLoaderFillsItsStageLayout) {
  TestObject PS(ObjectPixelShader, 4, AllSections);
  ObjectSource S = PS.source();
  PixelLoaderRecord R;
  // The fill makes each field start with a value no loader should produce, so a field the loader
  // forgot to write fails its check instead of passing by luck.
  std::memset(&R, 0xAB, sizeof R);
  ASSERT_EQ(LoadObjectFileDXPS(&S, &R), 0u);
  EXPECT_EQ(R.Stage.Data2, PS.at(2));
  EXPECT_EQ(R.Stage.Data3, PS.at(3));
  EXPECT_EQ(R.Stage.Data8, PS.at(8));
  EXPECT_EQ(R.Stage.Object, PS.Bytes.data());
  EXPECT_EQ(R.Stage.Count2, PS.Table[2].count);
  EXPECT_EQ(R.Stage.Count3, PS.Table[3].count);
  EXPECT_EQ(R.Stage.Count8, PS.Table[8].count);
  EXPECT_EQ(R.Stage.StageData, PS.at(25));
  EXPECT_EQ(R.Common.Data27, PS.at(27));
  EXPECT_EQ(R.Common.Data13, PS.at(13));
  EXPECT_EQ(R.Common.Count13, PS.Table[13].count);
  EXPECT_EQ(R.Common.Data20, PS.at(20));
  EXPECT_EQ(R.Common.Data17, PS.at(17));
  EXPECT_EQ(R.Common.Data19, PS.at(19));
  EXPECT_EQ(R.Data1, PS.at(1));

  TestObject VS(ObjectVertexShader, 4, AllSections), HS(ObjectHullShader, 4, AllSections);
  VertexLoaderRecord V;
  S = VS.source();
  ASSERT_EQ(LoadObjectFileDXVS(&S, &V), 0u);
  EXPECT_EQ(V.Stage.StageData, nullptr);
  EXPECT_EQ(V.Data1, VS.at(1));
  HullLoaderRecord H;
  S = HS.source();
  ASSERT_EQ(LoadObjectFileDXHS(&S, &H), 0u);
  // The stage's own section differs by loader: pixel takes 25 and hull 23 through Stage.StageData,
  // while geometry takes 21 and domain 24 through StageInfo.
  EXPECT_EQ(H.Stage.StageData, HS.at(23));

  TestObject GS(ObjectGeometryShader, 4, AllSections), DS(ObjectDomainShader, 4, AllSections);
  GeometryLoaderRecord G;
  S = GS.source();
  ASSERT_EQ(LoadObjectFileDXGS(&S, &G), 0u);
  EXPECT_EQ(G.StageInfo, GS.at(21));
  EXPECT_EQ(G.Stage.StageData, nullptr);
  EXPECT_EQ(G.Common.Data13, GS.at(13));
  DomainLoaderRecord D;
  S = DS.source();
  ASSERT_EQ(LoadObjectFileDXDS(&S, &D), 0u);
  EXPECT_EQ(D.StageInfo, DS.at(24));

  TestObject CS(ObjectComputeShader, 4, AllSections);
  ComputeLoaderRecord C;
  S = CS.source();
  ASSERT_EQ(LoadObjectFileDXCS(&S, &C), 0u);
  EXPECT_EQ(C.Data26, CS.at(26));
  EXPECT_EQ(C.Common.Data27, CS.at(27));
  EXPECT_EQ(C.Data1, CS.at(1));
}

TEST(MetadataObjectLoader, TypeMismatchesAreRefusedWithTheirHints) {
  struct Case {
    uint32_t Shader, Application;
    const char *Expected;
  } Cases[] = {
      {ObjectVertexShader, 4,
       "Shader Type mismatch, using wrong API to load object data?\n"
       "Vertex Shader found, use LoadObjectFileDXVS\n"},
      {ObjectDomainShader, 4,
       "Shader Type mismatch, using wrong API to load object data?\n"
       "Domain Shader found, use LoadObjectFileDXDS\n"},
      {9, 4,
       "Shader Type mismatch, using wrong API to load object data?\n"
       "Unknown Shader type found, library needs to be updated.\n"},
      {ObjectPixelShader, 6,
       "Application Type mismatch, using wrong API to load object data?\n"},
  };
  // Each object goes to the pixel loader. The first three cases fail on the shader type and get a
  // second line naming what was found; the last has the right shader but application type 6, and
  // gets one line only.
  for (const Case &C : Cases) {
    TestObject O(C.Shader, C.Application, AllSections);
    ObjectSource S = O.source();
    Messages M;
    // Makes M the current request for this iteration only. M is new each time, so Text can be
    // compared whole.
    MetadataToolContextScope Scope(&M.Context);
    PixelLoaderRecord R;
    std::memset(&R, 0xAB, sizeof R);
    EXPECT_EQ(LoadObjectFileDXPS(&S, &R), 5u) << C.Shader;
    EXPECT_EQ(M.Text, C.Expected);
    // Only the clearing happened.
    EXPECT_EQ(R.Stage.Data2, nullptr);
    EXPECT_EQ(R.Common.Data13, nullptr);
    EXPECT_EQ(R.Stage.Object, O.Bytes.data());
    // Four untouched 0xAB fill bytes: a refused load nulls the data pointers and stores the object
    // address, but leaves counts as the caller had them.
    EXPECT_EQ(R.Stage.Count2, 0xABABABABu);
  }
  // Without a current request the lines are dropped.
  TestObject O(ObjectVertexShader, 4, AllSections);
  // The last scope ended with the loop, so no context is current here; the result must still be 5.
  ObjectSource S = O.source();
  PixelLoaderRecord R;
  EXPECT_EQ(LoadObjectFileDXPS(&S, &R), 5u);
}

TEST(MetadataObjectLoader, TheWalkFollowsTheTable) {
  // Any shader type under 100; a missing section leaves its data 0 and its
  // count as it was; types 56 and above are skipped; the later entry wins.
  TestObject O(ObjectHullShader, 4, {{2, 8}, {3, 4}});
  // Slot 5 becomes a second entry of type 2, since the copy includes the type. Both share one
  // offset, so only the count of 77 shows which entry was taken last.
  O.Table[5] = O.Table[2];
  O.Table[5].count = 77;
  O.Table[6].type = 60;
  O.Table[6].offset = 0;
  O.writeTable();
  ObjectView V;
  ObjectSource S = O.source();
  initObjectView(&S, &V);
  const uint8_t *Data2 = nullptr, *Data13 = nullptr;
  // 1234 is a marker: section 13 is absent from this object, so the value must survive the walk.
  uint32_t Count2 = 0, Count13 = 1234;
  V.DataOut[2] = &Data2;
  V.CountOut[2] = &Count2;
  V.DataOut[13] = &Data13;
  V.CountOut[13] = &Count13;
  ASSERT_EQ(checkObjectType(&V, 4, ObjectAnyShader), 0u);
  EXPECT_EQ(Data2, O.at(2));
  EXPECT_EQ(Count2, 77u);
  EXPECT_EQ(Data13, nullptr);
  EXPECT_EQ(Count13, 1234u);
  // ObjectAnyShader relaxes only the shader check; application type 6 against the object's 4 is
  // still refused.
  EXPECT_EQ(checkObjectType(&V, 6, ObjectAnyShader), 5u);

  const uint8_t Base[32] = {};
  const uint8_t *Word = Base;
  // Element 3 of 8 bytes starts 3 * 8 = 24 = 0x18 bytes past the base that Word points to.
  EXPECT_EQ(getObjectElement(&Word, 3, 8), Base + 0x18);
}

TEST(MetadataObjectLoader, ObjectsThatDoNotHoldTheirTableAreRefused) {
  TestObject O(ObjectVertexShader, 4, {{2, 8}, {13, 16}});
  Messages M;
  MetadataToolContextScope Scope(&M.Context);
  VertexLoaderRecord R;
  // Shorter than a header, shorter than the table, no bytes at all.
  for (uint32_t Size : {0u, 20u, 47u, 48u, 1000u}) {
    // Only the stated size shrinks while the buffer keeps its full length, so the refusal has to
    // come from Size.
    ObjectSource S = {O.Bytes.data(), Size};
    EXPECT_EQ(LoadObjectFileDXVS(&S, &R), 5u) << Size;
  }
  ObjectSource Null = {nullptr, 4096};
  EXPECT_EQ(LoadObjectFileDXVS(&Null, &R), 5u);
  // Text gathers the lines of all the calls above, hence a search rather than an exact match.
  EXPECT_NE(M.Text.find("Object too small for its header or section table\n"),
            std::string::npos);
  // A section that reaches past the object's end is missing.
  O.Table[13].size = 1u << 30;
  O.writeTable();
  ObjectSource S = O.source();
  // Marker for the count. The load succeeds despite the oversized section 13, nulls its data
  // pointer, leaves this 9 alone and still fills section 2.
  R.Common.Count13 = 9;
  ASSERT_EQ(LoadObjectFileDXVS(&S, &R), 0u);
  EXPECT_EQ(R.Common.Data13, nullptr);
  EXPECT_EQ(R.Common.Count13, 9u);
  EXPECT_EQ(R.Stage.Data2, O.at(2));
}
