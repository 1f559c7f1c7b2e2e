//===- ExecIrSideTest.cpp - The IR side, the agreement and vgpu-exec -----===//
//
// Small stage modules run on the IR side, each checked by the value its
// output takes over a known environment; the agreement rules; and
// vgpu-exec's verdict lines and exit codes.
//
//===----------------------------------------------------------------------===//
#include "Agreement.h"
#include "ExecConventions.h"
#include "ExecEnvironment.h"
#include "IrSide.h"
#include "MachineInterp.h"
#include "MachineSide.h"
#include "ProgramRun.h"
#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

using namespace vglc_exec;

namespace {

const char *Head =
    "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-"
    "i16:16:16-n8:16:32-v96:32:32\"\n"
    "target triple = \"mk3av1-unknown-unknown\"\n"
    "@bary = global <2 x float> undef\n"
    "@__vorx_BARY_Coordinate_center = global <2 x float> undef\n"
    "@vUv = external global <2 x float>\n"
    "@o = external global <4 x float>\n"
    "@u = global <4 x float> zeroinitializer\n"
    "declare <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr, i32, "
    "i32)\n"
    "declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr, i32, i32)\n"
    "declare float @llvm.vgpu.interpolate.f32(i32, float, i32, i32, <2 x "
    "float>)\n"
    "declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr, float, "
    "i32)\n"
    "declare void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr, i32, i32, i32)\n"
    "declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr, i32, i32, i32, "
    "i32, i32, i32, i32)\n"
    "declare float @llvm.vgpu.dsx.f32(float)\n"
    "declare float @llvm.vgpu.dsy.f32(float)\n"
    "declare void @llvm.vgpu.kill(i1)\n"
    "declare float @llvm.vgpu.mad.f32(float, float, float)\n"
    "declare float @llvm.vgpu.no.such.thing.f32(float)\n"
    "!vtarn_cb_locations = !{!0}\n"
    "!0 = !{ptr @u, <7 x i32> <i32 15, i32 -1, i32 32, i32 0, i32 64, i32 -1, "
    "i32 0>}\n";

// The interpolated first component of vUv into %v.
const char *Interp =
    "  %ij = call <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr "
    "@__vorx_BARY_Coordinate_center, i32 0, i32 2)\n"
    "  %p = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @vUv, i32 0, "
    "i32 1)\n"
    "  %v = call float @llvm.vgpu.interpolate.f32(i32 1, float %p, i32 0, "
    "i32 2, <2 x float> %ij)\n";

std::string module(const std::string &Body) {
  return std::string(Head) + "define void @main() {\n" + Body +
         "  ret void\n}\n";
}

StageRun runFragment(const std::string &Body, const ExecEnvironment &Base) {
  std::string Error;
  auto S = IrStage::load(module(Body), 4, Error);
  EXPECT_TRUE(S) << Error;
  StageRun R;
  if (!S)
    return R;
  ExecEnvironment Env = Base;
  S->layoutUniforms(Env);
  EXPECT_TRUE(S->run(Env, R, Error)) << Error;
  return R;
}

// Loads Text as a module of stage Stage and runs it over Env into R; false,
// with the reason as a test failure, when either step fails.
bool runStage(const std::string &Text, unsigned Stage,
              const ExecEnvironment &Env, StageRun &R) {
  std::string Error;
  auto S = IrStage::load(Text, Stage, Error);
  if (!S) {
    ADD_FAILURE() << "load: " << Error;
    return false;
  }
  if (!S->run(Env, R, Error)) {
    ADD_FAILURE() << "run: " << Error;
    return false;
  }
  return true;
}

float outF(const StageRun &R, unsigned Lane, unsigned C = 0) {
  auto It = R.Lanes[Lane].Outputs.find({"o", C});
  EXPECT_NE(It, R.Lanes[Lane].Outputs.end()) << "no o[" << C << "]";
  return It == R.Lanes[Lane].Outputs.end() ? NAN : bitsFloat(It->second);
}

// Each GPU function the corpus leans on, by the value it gives over a
// known environment.
TEST(ExecIrSide, CallsComputeFromTheEnvironment) {
  ExecEnvironment Env(7, 3);
  Plane P = Env.plane("vUv", 0);
  // The environment with the module's uniform placed: u at byte 32.
  ExecEnvironment Laid = Env;
  {
    std::string Error;
    auto S = IrStage::load(module(""), 4, Error);
    ASSERT_TRUE(S) << Error;
    S->layoutUniforms(Laid);
  }
  // u's own value, not the filler of an unplaced word.
  ASSERT_NE(Laid.constantWord(15, 36), Env.constantWord(15, 36));
  struct Case {
    const char *Name;
    std::string Body;
    // Expected o[0] of a lane.
    std::function<float(unsigned)> Want;
  } Cases[] = {
      {"interpolation follows the plane at each lane's barycentrics",
       std::string(Interp) +
           "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
           "float %v, i32 0)\n",
       [&](unsigned L) {
         Bary B = Env.bary(L);
         return bitsFloat(evalPlane(floatBits(P.C0), floatBits(P.C1),
                                    floatBits(P.C2), floatBits(B.I),
                                    floatBits(B.J)));
       }},
      {"interpolation mode 0 takes the flat value, as the machine's plane "
       "of a flat input holds it",
       std::string(Interp).replace(std::string(Interp).find("(i32 1, float"),
                                   13, "(i32 0, float") +
           "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
           "float %v, i32 0)\n",
       [&](unsigned) { return bitsFloat(Env.flat("vUv", 0)); }},
      {"dsx is the row's step of the plane (lanes 1/16 apart)",
       std::string(Interp) +
           "  %d = call float @llvm.vgpu.dsx.f32(float %v)\n"
           "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
           "float %d, i32 0)\n",
       [&](unsigned) { return P.C1 / 16; }},
      {"dsy of a derivative settles over the quad (dsy of dsx is 0)",
       std::string(Interp) +
           "  %d = call float @llvm.vgpu.dsx.f32(float %v)\n"
           "  %e = call float @llvm.vgpu.dsy.f32(float %d)\n"
           "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
           "float %e, i32 0)\n",
       [&](unsigned) { return 0.0f; }},
      {"a uniform reads where the records place it (byte 32 of slot 15)",
       "  %c = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, "
       "i32 2, i32 15, i32 0, i32 32, i32 64, i32 -1, i32 -1)\n"
       "  %y = extractelement <4 x float> %c, i32 1\n"
       "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
       "float %y, i32 0)\n",
       [&](unsigned) { return bitsFloat(Laid.constantWord(15, 36)); }},
      {"GPU arithmetic goes through the GPU's folder",
       "  %m = call float @llvm.vgpu.mad.f32(float 1.5, float 2.0, float "
       "0.25)\n"
       "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
       "float %m, i32 0)\n",
       [](unsigned) { return 3.25f; }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageRun R = runFragment(C.Body, Env);
    ASSERT_EQ(R.Lanes.size(), 4u);
    for (unsigned L = 0; L < 4; ++L)
      EXPECT_EQ(outF(R, L), C.Want(L)) << "lane " << L;
  }
}

// Kill on the right column of the quad only, division by zero, and a GPU
// function the IR side does not define.
TEST(ExecIrSide, KillDivisionAndUndefinedCalls) {
  ExecEnvironment Env(1, 0);
  // Between the left column's i and the right one's (1/16 further).
  char Mid[32];
  std::snprintf(Mid, sizeof Mid, "%.10g", double(Env.bary(0).I + 1.0f / 32));
  StageRun R = runFragment(
      "  %ij = call <2 x float> @llvm.vgpu.global.fget.reg.v2f32.p0f32(ptr "
      "@__vorx_BARY_Coordinate_center, i32 0, i32 2)\n"
      "  %i = extractelement <2 x float> %ij, i32 0\n"
      "  %b = bitcast float %i to i32\n"
      "  %zero = and i32 %b, 0\n"
      "  %q = udiv i32 7, %zero\n"
      "  %r = srem i32 -7, %zero\n"
      "  call void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr @o, i32 %q, i32 0, "
      "i32 1)\n"
      "  call void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr @o, i32 %r, i32 1, "
      "i32 1)\n"
      "  %right = fcmp ogt float %i, " +
          std::string(Mid) +
          "\n"
          "  call void @llvm.vgpu.kill(i1 %right)\n",
      Env);
  ASSERT_EQ(R.Lanes.size(), 4u);
  for (unsigned L = 0; L < 4; ++L) {
    EXPECT_EQ(R.Lanes[L].Killed, (L & 1) != 0) << "lane " << L;
    // x / 0 is all ones, x % 0 is x.
    EXPECT_EQ(R.Lanes[L].Outputs[OutputKey("o", 0)], 0xFFFFFFFFu);
    EXPECT_EQ(int32_t(R.Lanes[L].Outputs[OutputKey("o", 1)]), -7);
  }
  std::string Error;
  auto S = IrStage::load(module("  %x = call float @llvm.vgpu.no.such.thing.f32"
                                "(float 1.0)\n"),
                         4, Error);
  EXPECT_FALSE(S);
  EXPECT_NE(Error.find("llvm.vgpu.no.such.thing.f32"), std::string::npos)
      << Error;
}

// A value no path of the run wrote (an out member a branch left unset),
// kept across a call and weighed by 0: it reads as 0, never as what the
// host stack held.
TEST(ExecIrSide, UndefinedValuesReadAsZero) {
  ExecEnvironment Env(1, 0);
  auto set = [](const char *V, unsigned C) {
    return "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @o, "
           "float " +
           std::string(V) + ", i32 " + std::to_string(C) + ")\n";
  };
  StageRun R = runFragment(
      "entry:\n" + std::string(Interp) +
          "  %far = fcmp ogt float %v, 1.0e+06\n"
          "  br i1 %far, label %set, label %join\n"
          "set:\n"
          "  br label %join\n"
          "join:\n"
          "  %x = phi float [ 1.0, %set ], [ undef, %entry ]\n"
          "  %h = phi <2 x float> [ <float 1.0, float 1.0>, %set ], "
          "[ <float poison, float 2.0>, %entry ]\n"
          "  %k = call float @llvm.vgpu.mad.f32(float %v, float 2.0, "
          "float 0.0)\n"
          "  %w = call float @llvm.vgpu.mad.f32(float %x, float 0.0, "
          "float %k)\n"
          "  %h0 = extractelement <2 x float> %h, i32 0\n" +
          set("%x", 0) + set("%w", 1) + set("%h0", 2),
      Env);
  ASSERT_EQ(R.Lanes.size(), 4u);
  Plane P = Env.plane("vUv", 0);
  for (unsigned L = 0; L < 4; ++L) {
    Bary B = Env.bary(L);
    float V = bitsFloat(evalPlane(floatBits(P.C0), floatBits(P.C1),
                                  floatBits(P.C2), floatBits(B.I),
                                  floatBits(B.J)));
    EXPECT_EQ(R.Lanes[L].Outputs[OutputKey("o", 0)], 0u) << "lane " << L;
    EXPECT_EQ(outF(R, L, 1), 2 * V) << "lane " << L;
    EXPECT_EQ(R.Lanes[L].Outputs[OutputKey("o", 2)], 0u) << "lane " << L;
  }
}

// A work group of four lanes meeting at a barrier: each lane writes its id
// to work-group memory and to a global of the module, waits, then reads its
// neighbour's slot and its own global back into storage buffer words.
TEST(ExecIrSide, BarrierAndWorkGroupMemory) {
  const std::string Text =
      std::string(
          "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-"
          "i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
          "target triple = \"mk3av1-unknown-unknown\"\n"
          "@lid = global i32 0\n"
          "declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)\n"
          "declare i32 @llvm.opencl.get.local.id(i32)\n"
          "declare void @llvm.vorx.barrier(i32)\n"
          "declare void @llvm.vgpu.stgba.i32.i32(ptr, i32, i32, i32, i32, "
          "i32, i32, i32)\n"
          "define void @main() {\n"
          "  call void @llvm.opencl.reqd.work.group.size(i32 4, i32 1, "
          "i32 1)\n"
          "  %id = call i32 @llvm.opencl.get.local.id(i32 0)\n"
          "  store i32 %id, ptr @lid\n"
          "  %off = mul i32 %id, 4\n"
          "  %p = inttoptr i32 %off to ptr addrspace(3)\n"
          "  %v = add i32 %id, 100\n"
          "  store i32 %v, ptr addrspace(3) %p\n"
          "  call void @llvm.vorx.barrier(i32 3)\n"
          "  %n = add i32 %id, 1\n"
          "  %nm = and i32 %n, 3\n"
          "  %noff = mul i32 %nm, 4\n"
          "  %q = inttoptr i32 %noff to ptr addrspace(3)\n"
          "  %w = load i32, ptr addrspace(3) %q\n"
          "  call void @llvm.vgpu.stgba.i32.i32(ptr null, i32 %w, i32 %id, "
          "i32 0, i32 1, i32 0, i32 0, i32 -1)\n"
          "  %own = load i32, ptr @lid\n"
          "  call void @llvm.vgpu.stgba.i32.i32(ptr null, i32 %own, i32 %id, "
          "i32 1, i32 1, i32 0, i32 0, i32 -1)\n"
          "  ret void\n}\n");
  std::string Error;
  auto S = IrStage::load(Text, 5, Error);
  ASSERT_TRUE(S) << Error;
  ASSERT_EQ(S->lanes(), 4u);
  ExecEnvironment Env(3, 1);
  for (int Run = 0; Run != 2; ++Run) {
    SCOPED_TRACE(Run ? "a second run of the same stage" : "the first run");
    StageRun R;
    ASSERT_TRUE(S->run(Env, R, Error)) << Error;
    ASSERT_EQ(R.Lanes.size(), 4u);
    for (unsigned L = 0; L != 4; ++L) {
      const OutputKey Neighbour{"buffer0", L}, Own{"buffer1", L};
      EXPECT_EQ(R.Lanes[L].Outputs[Neighbour], 100 + (L + 1) % 4)
          << "lane " << L << " reads its neighbour's word";
      EXPECT_EQ(R.Lanes[L].Outputs[Own], L)
          << "lane " << L << " keeps its own globals across the wait";
    }
  }
}

// A vertex stage merged with the next one hands its outputs over in
// work-group memory: each stored word is an output "local"[word].
TEST(ExecIrSide, HandOverWordsOfAMergedVertexStage) {
  const std::string Text =
      "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-"
      "i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
      "target triple = \"mk3av1-unknown-unknown\"\n"
      "declare void @llvm.vgpu.endvs()\n"
      "declare void @llvm.vgpu.fstlw.v2f32(ptr addrspace(3), <2 x float>)\n"
      "declare void @llvm.vgpu.chmask()\n"
      "declare void @llvm.vgpu.chsh()\n"
      "define void @main() {\n"
      "  call void @llvm.vgpu.endvs()\n"
      "  %p = inttoptr i32 24 to ptr addrspace(3)\n"
      "  call void @llvm.vgpu.fstlw.v2f32(ptr addrspace(3) %p, <2 x float> "
      "<float 1.5, float -2.0>)\n"
      "  call void @llvm.vgpu.chmask()\n"
      "  call void @llvm.vgpu.chsh()\n"
      "  ret void\n}\n";
  ExecEnvironment Env(2, 0);
  StageRun R;
  ASSERT_TRUE(runStage(Text, 0, Env, R));
  ASSERT_EQ(R.Lanes.size(), 1u);
  const OutputKey W6{"local", 6}, W7{"local", 7};
  EXPECT_EQ(R.Lanes[0].Outputs.size(), 2u);
  EXPECT_EQ(R.Lanes[0].Outputs[W6], floatBits(1.5f));
  EXPECT_EQ(R.Lanes[0].Outputs[W7], floatBits(-2.0f));

  // Byte addresses, as the machine side's: two words from byte 9 fill
  // word 3 and parts of words 2 and 4; only whole words are outputs.
  std::string Odd = Text;
  Odd.replace(Odd.find("i32 24"), 6, "i32 9");
  StageRun U;
  ASSERT_TRUE(runStage(Odd, 0, Env, U));
  const auto &O = U.Lanes[0].Outputs;
  EXPECT_EQ(O.size(), 1u);
  uint8_t Bytes[12] = {};
  const float Words[2] = {1.5f, -2.0f};
  std::memcpy(Bytes + 1, Words, 8);
  uint32_t W3;
  std::memcpy(&W3, Bytes + 4, 4);
  auto It = O.find({"local", 3});
  ASSERT_NE(It, O.end());
  EXPECT_EQ(It->second, W3);
}

// The texture environment both sides read: the sampler's wrap, the levels
// of a texel fetch and the size query.
TEST(ExecEnvironment, WrapModesLevelsAndSizes) {
  // Texel index of a coordinate in level 0 (8 texels) by wrap mode.
  struct Case {
    double U;
    int Repeat, Mirrored, Clamp;
  } Cases[] = {
      {0.3, 2, 2, 2},   {-0.01, 7, 0, 0}, {1.01, 0, 7, 7},
      {-1.1, 7, 7, 0},  {1.9, 7, 0, 7},   {2.3, 2, 2, 7},
  };
  std::set<WrapMode> Seen;
  for (uint64_t Seed = 1; Seed < 64 && Seen.size() < 3; ++Seed) {
    ExecEnvironment Env(Seed, 0);
    WrapMode W = Env.wrap(5);
    Seen.insert(W);
    for (const Case &C : Cases) {
      SCOPED_TRACE("u " + std::to_string(C.U) + ", mode " +
                   std::to_string(int(W)));
      int X = W == WrapMode::Repeat ? C.Repeat
              : W == WrapMode::MirroredRepeat ? C.Mirrored
                                              : C.Clamp;
      EXPECT_EQ(Env.sample(5, C.U, 0.3, 0, false),
                Env.texel(5, 0, X, 2, 0, false));
      EXPECT_EQ(Env.sample(5, 0.3, C.U, 1, true),
                Env.texel(5, 0, 2, X, 1, true));
    }
  }
  EXPECT_EQ(Seen.size(), 3u) << "some wrap mode never drawn";

  ExecEnvironment Env(3, 2);
  // Level 1 has 4 texels a side; fetches wrap modulo it.
  EXPECT_EQ(Env.fetch(0, 1, 5, -1, 0, false), Env.texel(0, 1, 1, 3, 0, false));
  EXPECT_NE(Env.fetch(0, 1, 1, 3, 0, false), Env.fetch(0, 0, 1, 3, 0, false));
  // Past the last level (1x1) reads the last.
  EXPECT_EQ(Env.fetch(0, 9, 4, 4, 0, true), Env.texel(0, 3, 0, 0, 0, true));
  using Size = std::array<uint32_t, 4>;
  EXPECT_EQ(ExecEnvironment::sizeQuery(0), (Size{8, 8, 1, TextureLayers}));
  EXPECT_EQ(ExecEnvironment::sizeQuery(2), (Size{2, 2, 1, TextureLayers}));
  EXPECT_EQ(ExecEnvironment::sizeQuery(7), (Size{1, 1, 1, TextureLayers}));

  // A cube map: the face of the major axis, (s, t) from the other two.
  struct {
    double X, Y, Z;
    int Face, S, T;
  } Dirs[] = {{1, 0.5, -0.25, 0, 5, 2},  {-1, -0.5, 0.25, 1, 5, 6},
              {0.25, 1, 0.5, 2, 5, 6},   {0.25, -1, 0.5, 3, 5, 2},
              {-0.5, 0.25, 2, 4, 3, 3},  {-0.5, 0.25, -2, 5, 5, 3}};
  for (const auto &D : Dirs)
    EXPECT_EQ(Env.sampleCube(2, D.X, D.Y, D.Z, false),
              Env.texel(2, 0, D.S, D.T, D.Face, false))
        << D.X << " " << D.Y << " " << D.Z;
}

// A fragment input fed from the stage before: its plane and flat value
// follow the value written, whatever the environment's own would be.
TEST(ExecEnvironment, VaryingsFedFromTheStageBefore) {
  ExecEnvironment Env(4, 2);
  Plane Own = Env.plane("vUv", 1);
  Env.setVarying("vUv", 1, floatBits(2.0f));
  Plane P = Env.plane("vUv", 1);
  EXPECT_EQ(P.C0, 2.0f);
  EXPECT_EQ(P.C1, 0.5f);
  EXPECT_EQ(P.C2, -0.25f);
  EXPECT_NE(Own.C0, 2.0f);
  EXPECT_EQ(Env.flat("vUv", 1), floatBits(2.0f));
  EXPECT_EQ(Env.plane("vUv", 0).C0, ExecEnvironment(4, 2).plane("vUv", 0).C0)
      << "only the component fed changes";
}

// Uniforms named after a number hold it, by the kind of each scalar (int
// and uint uniforms are both i32 words); other names stay random, and the
// same seed and set give the same words.
TEST(ExecEnvironment, UniformsNamedAfterANumberHoldIt) {
  const uint32_t Two = floatBits(2.0f);
  struct Case {
    const char *Name;
    std::vector<WordKind> Kinds;
    // The words the uniform holds (empty: random ones).
    std::vector<uint32_t> Want;
  } Cases[] = {
      {"u_two", {WordKind::Int}, {2}},               // int
      {"u_two", {WordKind::Int, WordKind::Int}, {2, 2}}, // uvec2
      {"u_two", {WordKind::Float}, {Two}},           // float
      {"u_zero", {WordKind::Int}, {0}},
      {"u_ten", {WordKind::Float}, {floatBits(10.0f)}},
      {"u_false", {WordKind::Int}, {0}},
      {"u_true", {WordKind::Int}, {1}},
      {"u_zeroVec", std::vector<WordKind>(4, WordKind::Float), {0, 0, 0, 0}},
      {"u_twoVec", {WordKind::Float, WordKind::Int}, {Two, 2}},
      {"u_twos", {WordKind::Int}, {}},
      {"u_Two", {WordKind::Float}, {}},
      {"two", {WordKind::Int}, {}},
      {"ref_u_two", {WordKind::Float}, {}},
      {"u_eleven", {WordKind::Int}, {}},
      {"u_Vec", {WordKind::Int}, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint32_t> At;
    for (size_t K = 0; K < C.Kinds.size(); ++K)
      At.push_back(uint32_t(4 * K));
    std::set<std::vector<uint32_t>> Seen;
    for (unsigned Set = 0; Set < 8; ++Set) {
      ExecEnvironment A(5, Set), B(5, Set);
      A.layoutUniform(C.Name, 15, 64, C.Kinds, At);
      B.layoutUniform(C.Name, 15, 64, C.Kinds, At);
      std::vector<uint32_t> Words;
      for (size_t K = 0; K < C.Kinds.size(); ++K) {
        Words.push_back(A.constantWord(15, 64 + At[K]));
        EXPECT_EQ(Words.back(), B.constantWord(15, 64 + At[K]));
      }
      if (!C.Want.empty()) {
        EXPECT_EQ(Words, C.Want) << "set " << Set;
      }
      Seen.insert(Words);
    }
    if (C.Want.empty()) {
      EXPECT_GT(Seen.size(), 1u) << "the same words on every set";
    }
  }
  // Given values (a named constant's initialiser) win over the name.
  ExecEnvironment Env(5, 0);
  Env.layoutUniform("u_two", 15, 0, {WordKind::Int}, {0}, {7});
  EXPECT_EQ(Env.constantWord(15, 0), 7u);
}

// The float inputs that carry a conformance case's integer inputs hold
// small positive integers: the attribute a_in<N>, and the fragment input
// v_in<N> as a constant plane and flat value with the same numbers; other
// inputs keep random values.
TEST(ExecEnvironment, HarnessIntegerInputsAreSmallPositiveIntegers) {
  std::set<float> Seen;
  for (unsigned Set = 0; Set < 8; ++Set)
    for (unsigned C = 0; C < 4; ++C) {
      ExecEnvironment Env(9, Set);
      float A = bitsFloat(Env.attribute("a_in1", C));
      EXPECT_TRUE(A == 1.0f || A == 2.0f) << A;
      Seen.insert(A);
      EXPECT_EQ(Env.attribute("a_in1", C, WordKind::Int), uint32_t(A));
      Plane P = Env.plane("v_in1", C);
      EXPECT_EQ(P.C0, A);
      EXPECT_EQ(P.C1, 0.0f);
      EXPECT_EQ(P.C2, 0.0f);
      EXPECT_EQ(Env.flat("v_in1", C), floatBits(A));
      EXPECT_EQ(Env.attribute("a_in1", C),
                ExecEnvironment(9, Set).attribute("a_in1", C));
    }
  EXPECT_EQ(Seen, (std::set<float>{1.0f, 2.0f}));
  for (const char *Name : {"in0", "a_pos", "a_in", "a_inx", "b_in1", "v_in1a"}) {
    SCOPED_TRACE(Name);
    EXPECT_FALSE(ExecEnvironment::harnessIntegerInput(Name));
    std::set<uint32_t> Values;
    for (unsigned Set = 0; Set < 8; ++Set)
      Values.insert(ExecEnvironment(9, Set).attribute(Name, 0));
    EXPECT_GT(Values.size(), 2u);
    Plane P = ExecEnvironment(9, 0).plane(Name, 0);
    EXPECT_TRUE(P.C1 != 0 || P.C2 != 0) << "a random plane has a gradient";
  }
}

// Both sides read the numbers: an index built from u_two and an integer
// attribute stays inside its array only with them.
TEST(ExecAgreement, NamedUniformsAndIntegerInputsIndexInsideTheArray) {
  ASSERT_TRUE(enterScratchDirectory());
  RunOptions O;
  O.Sets = 8;
  Verdict V = runProgramTexts(
      {"#version 300 es\nin highp vec4 p;\nin vec2 a_in0;\n"
       "uniform int u_two;\nout float f;\n"
       "void main() {\n  ivec2 i = ivec2(a_in0);\n"
       "  float t[3] = float[](p.x, p.y, p.z);\n"
       "  f = t[i.x + i.y - u_two];\n  gl_Position = p;\n}\n",
       "#version 300 es\nprecision highp float;\nin float f;\nout vec4 o;\n"
       "void main() { o = vec4(f); }\n"},
      {0, 4}, O);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// The preamble: uniform work moved ahead of the main body, run once by one
// lane, hands its results over in constants. On Mk4 (shps with the main
// body as target, stc) the objects compute what the objects without it do.
TEST(ExecAgreement, PreambleRunsOnceAndHandsItsResultsOver) {
  ASSERT_TRUE(enterScratchDirectory());
  RunOptions Default;
  Default.Sets = 4;
  Default.ChipId = 0x06060100u;
  Default.Family = 3;
  RunOptions With = Default;
  With.ClientOptions = {"enablePreamble"};
  Verdict V = runOptionAgainstDefault(
      {"#version 300 es\nin vec4 p;\nin vec2 uv;\nout vec2 vuv;\n"
       "void main() { vuv = uv; gl_Position = p; }\n",
       "#version 300 es\nprecision highp float;\nuniform vec4 u;\n"
       "in vec2 vuv;\nout vec4 o;\n"
       "void main() {\n  vec3 c = pow(u.xyz, vec3(2.2)) * 0.5 + u.w;\n"
       "  o = vec4(c * vuv.x, vuv.y);\n}\n"},
      {0, 4}, Default, With);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// The SPIR-V route's varyings: glslang numbers them by each stage's own
// order (a 0, m 1-2, b 3 against b 0, m 1-2, a 3); aligned, both stages
// use the fragment stage's order. Read back with the SPIR-V disassembler.
TEST(ExecAgreement, SpirvRoutePairsVaryingsByName) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0 ||
      std::system("spirv-dis --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator or spirv-dis";
  ASSERT_TRUE(enterScratchDirectory());
  const char *Texts[] = {
      "#version 310 es\nin vec4 p;\nout vec3 a;\nout vec4 m[2];\nout vec2 b;\n"
      "void main() {\n  a = p.xyz;\n  m[0] = p;\n  m[1] = p.yxwz;\n"
      "  b = p.wx;\n  gl_Position = p;\n}\n",
      "#version 310 es\nprecision highp float;\nin vec2 b;\nin vec4 m[2];\n"
      "in vec3 a;\nout vec4 o;\nvoid main() { o = vec4(b, m[1].x, a.y); }\n"};
  const char *Ext[] = {"vert", "frag"};
  std::string Words[2];
  for (unsigned S = 0; S < 2; ++S) {
    std::string Src = std::string("align.") + Ext[S];
    std::ofstream(Src) << Texts[S];
    ASSERT_EQ(std::system(("glslangValidator -G --aml --amb -o " + Src +
                           ".spv " + Src + " >/dev/null")
                              .c_str()),
              0);
    std::ifstream In(Src + ".spv", std::ios::binary);
    Words[S].assign(std::istreambuf_iterator<char>(In), {});
  }
  // The locations spirv-dis reads from a module, by variable name.
  auto locations = [](const std::string &W, const char *Name) {
    std::string F = std::string("align.") + Name;
    std::ofstream(F, std::ios::binary) << W;
    std::string Txt = F + ".txt";
    EXPECT_EQ(std::system(("spirv-dis " + F + " > " + Txt).c_str()), 0);
    std::ifstream In(Txt);
    std::map<std::string, int> L;
    std::string Line;
    while (std::getline(In, Line)) {
      char V[32];
      int N;
      if (std::sscanf(Line.c_str(), " OpDecorate %%%31s Location %d", V,
                      &N) == 2)
        L[V] = N;
    }
    return L;
  };
  using Map = std::map<std::string, int>;
  EXPECT_EQ(locations(Words[0], "v0"),
            (Map{{"a", 0}, {"b", 3}, {"m", 1}, {"p", 0}}));
  alignVaryingLocations(Words[0], Words[1]);
  EXPECT_EQ(locations(Words[0], "v1"),
            (Map{{"a", 3}, {"b", 0}, {"m", 1}, {"p", 0}}));
  EXPECT_EQ(locations(Words[1], "f1"),
            (Map{{"a", 3}, {"b", 0}, {"m", 1}, {"o", 0}}));
  // And the program runs alike on both routes.
  RunOptions O;
  O.Sets = 2;
  O.R = Route::Both;
  Verdict V = runProgramTexts({Texts[0], Texts[1]}, {0, 4}, O);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// A cube map read on both sides: the machine side knows the unit holds
// one from the program's sampler calls and reads the same face.
TEST(ExecAgreement, CubeMapsReadTheSameFaceOnBothSides) {
  ASSERT_TRUE(enterScratchDirectory());
  RunOptions O;
  O.Sets = 4;
  Verdict V = runProgramTexts(
      {"#version 300 es\nin vec4 p;\nin vec3 d;\nout vec3 vd;\n"
       "void main() { vd = d; gl_Position = p; }\n",
       "#version 300 es\nprecision highp float;\nuniform samplerCube c;\n"
       "in vec3 vd;\nout vec4 o;\n"
       "void main() { o = texture(c, vd); }\n"},
      {0, 4}, O);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;

  // A 2D shadow map on the unit of a cube map (both samplers at unit 0):
  // its three coordinates are a position and a reference, not a direction.
  Verdict Shared = runProgramTexts(
      {"#version 300 es\nin vec4 p;\nin vec3 d;\nout vec3 vd;\n"
       "void main() { vd = d; gl_Position = p; }\n",
       "#version 300 es\nprecision highp float;\nuniform samplerCube c;\n"
       "uniform highp sampler2DShadow s;\nin vec3 vd;\nout vec4 o;\n"
       "void main() { o = vec4(texture(s, vd), texture(c, vd).xyz); }\n"},
      {0, 4}, O);
  EXPECT_EQ(Shared.O, Outcome::Agree) << Shared.Line;
}

// Each fragment stage, after a vertex stage that hands its input a on as
// v, gives the same outputs on both routes, and each route's objects
// compute its IR's.
void expectFragmentsAgreeOnBothRoutes(
    std::initializer_list<const char *> Fragments) {
  const char *Vertex = "#version 300 es\nin vec4 p;\nin vec3 a;\nout vec3 v;\n"
                       "void main() { v = a; gl_Position = p; }\n";
  RunOptions O;
  O.R = Route::Both;
  for (const char *Fragment : Fragments) {
    Verdict V = runProgramTexts({Vertex, Fragment}, {0, 4}, O);
    EXPECT_EQ(V.O, Outcome::Agree) << Fragment << V.Line;
  }
}

// Fragment stages whose SPIR-V route once left the GLSL route's outputs:
// a relaxed mat3 array returned by a function, gl_FrontFacing, an output
// written before an early return. Both routes' IR and objects agree.
TEST(ExecAgreement, RoutesAgreeOnRelaxedArraysTheFaceAndEarlyReturns) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  expectFragmentsAgreeOnBothRoutes({
      "#version 300 es\nprecision mediump float;\nin vec3 v;\nout vec4 o;\n"
      "mat3[2] swap(mat3[2] x) { mat3[2] r; r[0] = x[1]; r[1] = x[0]; "
      "return r; }\n"
      "void main() { mat3[2] a; a[0] = mat3(v, v.yzx, v.zxy);\n"
      "  a[1] = mat3(-v, v, v * 2.0); mat3[2] b = swap(a);\n"
      "  o = vec4(b[0][0][0], b[0][2][1], b[1][1][2], b[1][2][0]); }\n",
      "#version 300 es\nprecision highp float;\nin vec3 v;\nout vec4 o;\n"
      "void main() { o = vec4(gl_FrontFacing ? v : -v, 1.0); }\n",
      "#version 300 es\nprecision highp float;\nin vec3 v;\nout vec4 o;\n"
      "void main() { if (v.x < 0.0) { o = vec4(v, 1.0); return; }\n"
      "  o = vec4(v.yzx, 2.0); }\n",
  });
}

// The value of a structure assignment, and of an array of structures,
// used as an initializer, selected from and assigned on: the GLSL route
// once typed it as a structure without members and refused or broke on it.
TEST(ExecAgreement, StructureAssignmentsGiveTheirValue) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  expectFragmentsAgreeOnBothRoutes({
      "#version 300 es\nprecision highp float;\nin vec3 v;\nout vec4 o;\n"
      "struct S { vec3 v; float f[2]; };\n"
      "void main() { S a = S(v, float[2](v.x * 2.0, v.y - 1.0)); S c, d;\n"
      "  S e = (c = d = a);\n"
      "  o = vec4(e.v.zx + (c = S(v.yzx, a.f)).v.xy, e.f[1], c.f[0]); }\n",
      "#version 300 es\nprecision highp float;\nin vec3 v;\nout vec4 o;\n"
      "struct S { vec3 v; float f; };\n"
      "void main() { S a = S(v, v.z); S b[2];\n"
      "  S c[2] = (b = S[2](a, S(-v, 3.0)));\n"
      "  o = vec4(c[1].v + (b[0] = c[1]).v, b[0].f + c[0].f); }\n",
  });
}

// Compute stages that write a storage block (a Uniform block decorated
// BufferBlock on the SPIR-V route): with and without a layout and a
// binding, a struct member beside the run-time array, the block read where
// it is written. Both routes write the same buffer values, each route's
// objects write its IR's, and the SPIR-V route's stage module stores the
// computed value through the block's buffer slot.
TEST(ExecAgreement, RoutesAgreeOnStorageBlockWrites) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  const char *Programs[] = {
      "#version 320 es\nlayout(local_size_x = 4) in;\n"
      "layout(std430, binding = 0) buffer Out { uint v[]; } o;\n"
      "void main() { o.v[gl_GlobalInvocationID.x] =\n"
      "  gl_GlobalInvocationID.x * 3u + 1u; }\n",
      "#version 310 es\nlayout(local_size_x = 4) in;\n"
      "buffer Out { uint v[]; } o;\n"
      "void main() { o.v[gl_GlobalInvocationID.x] =\n"
      "  gl_GlobalInvocationID.x * 3u + 1u; }\n",
      "#version 310 es\nlayout(local_size_x = 4) in;\n"
      "struct S { uint a; float b; };\n"
      "layout(std430, binding = 0) buffer Out { S s; uint v[]; } o;\n"
      "void main() { uint x = gl_GlobalInvocationID.x;\n"
      "  o.v[x] = o.v[x] * 2u + 5u;\n"
      "  if (x == 0u) { o.s.a = 7u; o.s.b = 2.5; } }\n",
  };
  RunOptions O;
  O.Sets = 3;
  O.R = Route::Both;
  for (const char *Program : Programs) {
    Verdict V = runProgramTexts({Program}, {5}, O);
    EXPECT_EQ(V.O, Outcome::Agree) << Program << V.Line;
  }

  O.R = Route::Spirv;
  std::map<unsigned, std::string> Modules;
  std::string Error;
  ASSERT_TRUE(linkStageModules({Programs[0]}, {5}, O, Modules, Error))
      << Error;
  ASSERT_EQ(Modules.size(), 1u);
  const std::string &IR = Modules.begin()->second;
  // The block is a buffer global listed as a buffer symbol, no input.
  EXPECT_NE(IR.find("@Out = addrspace(1) global { [0 x i32] }"),
            std::string::npos)
      << IR;
  EXPECT_NE(IR.find("!vgpu.symbols.buffer = !{"), std::string::npos);
  EXPECT_NE(IR.find("!vgpu.symbols.input = !{}"), std::string::npos);
  // x * 3 + 1 stored through slot 0's base at x * 4.
  std::smatch M;
  ASSERT_TRUE(std::regex_search(
      IR, M,
      std::regex("(%[0-9]+) = call i32 @llvm\\.vgpu\\.global\\.iget\\.reg\\."
                 "i32\\.p0v256i32\\(ptr @\"\\$UAVDescBases\", i32 0, i32 1\\)")))
      << IR;
  std::string Base = M[1];
  ASSERT_TRUE(std::regex_search(
      IR, M,
      std::regex("(%[0-9]+) = mul i32 (%[0-9]+), 3\n  (%[0-9]+) = add i32 \\1, "
                 "1\n")))
      << IR;
  std::string Value = M[3];
  EXPECT_TRUE(std::regex_search(
      IR, std::regex("= add i32 " + Base + ", (%[0-9]+)\n  (%[0-9]+) = inttoptr "
                     "i32 %[0-9]+ to ptr\n  call void @llvm\\.vgpu\\.stgb\\."
                     "i32\\.i32\\(ptr \\2, i32 " + Value +
                     ", i32 %[0-9]+, i32 0, i32 1\\)")))
      << IR;
}

// Compute stages with several storage blocks, one of them an array of
// blocks: each block takes a read-write slot of its own on both routes (in
// the order glslang meets them, the order of the text here), so both write
// the same buffers; one slot for all of them read and wrote one buffer.
TEST(ExecAgreement, RoutesAgreeOnSeveralStorageBlocks) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  const char *Programs[] = {
      "#version 310 es\nlayout(local_size_x = 4) in;\n"
      "layout(std430, binding = 2) buffer In { uint v[]; } a;\n"
      "layout(std430, binding = 0) buffer Out { uint v[]; } o;\n"
      "void main() { uint x = gl_GlobalInvocationID.x;\n"
      "  uint y = a.v[x];\n  o.v[x] = y * 3u + 1u; }\n",
      "#version 310 es\nlayout(local_size_x = 4) in;\n"
      "layout(std430, binding = 0) buffer A { uint v[]; } a;\n"
      "layout(std430, binding = 1) buffer B { uint v[]; } b;\n"
      "layout(std430, binding = 2) buffer C { uint w[]; } c;\n"
      "void main() { uint x = gl_GlobalInvocationID.x;\n"
      "  uint p = a.v[x];\n  uint q = b.v[x];\n"
      "  b.v[x] = p + q * 5u;\n  c.w[x] = p ^ q; }\n",
      "#version 310 es\nlayout(local_size_x = 4) in;\n"
      "layout(std430, binding = 0) buffer In { uint v[]; } a;\n"
      "layout(std430, binding = 1) buffer B { uint v[]; } b[3];\n"
      "void main() { uint x = gl_GlobalInvocationID.x;\n"
      "  uint y = a.v[x];\n  b[0].v[x] = y + 1u;\n  b[1].v[x] = y * 2u;\n"
      "  b[2].v[x] = b[0].v[x] + b[2].v[x]; }\n",
  };
  RunOptions O;
  O.Sets = 3;
  O.R = Route::Both;
  for (const char *Program : Programs) {
    Verdict V = runProgramTexts({Program}, {5}, O);
    EXPECT_EQ(V.O, Outcome::Agree) << Program << V.Line;
  }

  // The SPIR-V route's buffer symbols name the slots 0, 1 and 2, and the
  // stores go through the descriptor bases of slots 1 and 2.
  O.R = Route::Spirv;
  std::map<unsigned, std::string> Modules;
  std::string Error;
  ASSERT_TRUE(linkStageModules({Programs[1]}, {5}, O, Modules, Error))
      << Error;
  ASSERT_EQ(Modules.size(), 1u);
  const std::string &IR = Modules.begin()->second;
  std::map<std::string, long> Slot;
  static const std::regex Node(
      R"re(!\{ptr addrspace\(1\) @([ABC]), i32 24, i32 1, i64 (\d+),)re");
  for (std::sregex_iterator I(IR.begin(), IR.end(), Node), E; I != E; ++I)
    Slot[(*I)[1]] = std::stol((*I)[2]) & 0xFFFFF;
  EXPECT_EQ(Slot, (std::map<std::string, long>{{"A", 0}, {"B", 1}, {"C", 2}}))
      << IR;
  std::set<std::string> Bases;
  static const std::regex Base(
      R"re(@llvm\.vgpu\.global\.iget\.reg\.i32\.p0v256i32\(ptr @"\$UAVDescBases", i32 (\d+), i32 1\))re");
  for (std::sregex_iterator I(IR.begin(), IR.end(), Base), E; I != E; ++I)
    Bases.insert((*I)[1]);
  EXPECT_EQ(Bases, (std::set<std::string>{"0", "4", "8"})) << IR;
}

// Compute stages with storage images, a readonly source beside a writeonly
// destination. The SPIR-V route lists each image as the GLSL route does: a
// constant symbol of kind 27 with its own unit in the location and its
// format in the record, no stage input, and the read and write masks of the
// meta information name the source read and the destination written. Both
// routes' stage modules write the same texels, (src(p) + src(p + (1, 0))) / 2.
// Listed as inputs they were copied in the stage prologue, and both images
// were said to be read and written.
TEST(ExecAgreement, RoutesAgreeOnStorageImages) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  const char *Program =
      "#version 310 es\nlayout(local_size_x = 4, local_size_y = 2) in;\n"
      "layout(rgba8, binding = 0) readonly uniform highp image2D src;\n"
      "layout(rgba8, binding = 1) writeonly uniform highp image2D dst;\n"
      "void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
      "  vec4 a = imageLoad(src, p);\n"
      "  vec4 b = imageLoad(src, p + ivec2(1, 0));\n"
      "  imageStore(dst, p, (a + b) * 0.5); }\n";

  ExecEnvironment Env(7, 0);
  std::map<OutputKey, uint32_t> Texels[2];
  for (Route R : {Route::Glsl, Route::Spirv}) {
    SCOPED_TRACE(R == Route::Glsl ? "glsl" : "spirv");
    RunOptions O;
    O.R = R;
    std::map<unsigned, std::string> Modules;
    std::string Error;
    ASSERT_TRUE(linkStageModules({Program}, {5}, O, Modules, Error)) << Error;
    ASSERT_EQ(Modules.size(), 1u);
    const std::string &IR = Modules.begin()->second;

    std::map<std::string, std::pair<uint64_t, uint64_t>> Nodes;
    static const std::regex Node(
        R"re(!\{ptr @(src|dst), i32 27, i32 1, i64 (\d+), i32 (\d+),)re");
    for (std::sregex_iterator I(IR.begin(), IR.end(), Node), E; I != E; ++I)
      Nodes[(*I)[1]] = {std::stoull((*I)[2]), std::stoull((*I)[3])};
    // Unit 0 and 1 under the uniform qualifier; one rgba8 component word.
    EXPECT_EQ(Nodes, (std::map<std::string, std::pair<uint64_t, uint64_t>>{
                         {"src", {0x60000000u, 0x40404u}},
                         {"dst", {0x60000001u, 0x40404u}}}))
        << IR;
    EXPECT_NE(IR.find("!vgpu.symbols.input = !{}"), std::string::npos) << IR;

    // Meta-information words 17, 19 and 21: the images' units, the units
    // read, the units written.
    std::smatch M;
    ASSERT_TRUE(std::regex_search(
        IR, M, std::regex(R"re(@__vorx_DXMetaInfo = constant <42 x i32> <([^>]*)>)re")))
        << IR;
    std::vector<uint32_t> Words;
    std::string List = M[1];
    static const std::regex Word(R"re(i32 (-?\d+))re");
    for (std::sregex_iterator I(List.begin(), List.end(), Word), E; I != E; ++I)
      Words.push_back(uint32_t(std::stol((*I)[1])));
    ASSERT_EQ(Words.size(), 42u);
    EXPECT_EQ(Words[17], 3u);
    EXPECT_EQ(Words[19], 1u);
    EXPECT_EQ(Words[21], 2u);

    StageRun Run;
    ASSERT_TRUE(runStage(IR, 5, Env, Run));
    for (const LaneOutputs &L : Run.Lanes)
      for (const auto &[Key, Bits] : L.Outputs)
        if (Key.first == "image:dst")
          Texels[R == Route::Spirv][Key] = Bits;
  }
  EXPECT_EQ(Texels[0], Texels[1]);
  // Every invocation of the work group wrote its texel.
  auto G = Env.workGroupId();
  ASSERT_EQ(Texels[1].size(), 8u * 4u);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X) {
      int PX = int(G[0]) * 4 + X, PY = int(G[1]) * 2 + Y;
      auto A = Env.imageTexel("src", ExecEnvironment::imageTexelIndex(PX, PY, 0),
                              false);
      auto B = Env.imageTexel(
          "src", ExecEnvironment::imageTexelIndex(PX + 1, PY, 0), false);
      uint32_t T = ExecEnvironment::imageTexelIndex(PX, PY, 0);
      for (unsigned C = 0; C < 4; ++C) {
        float Want = (bitsFloat(A[C]) + bitsFloat(B[C])) * 0.5f;
        auto It = Texels[1].find({"image:dst", T * 4 + C});
        ASSERT_NE(It, Texels[1].end()) << PX << "," << PY << "[" << C << "]";
        EXPECT_EQ(It->second, floatBits(Want)) << PX << "," << PY << "[" << C
                                               << "]";
      }
    }
}

// Specialisation constants at their defaults, read in main after a buffer
// read, in a function, in a branch and through a composite: the SPIR-V
// route (glslang's module of the text with constant_id) writes the buffers
// the GLSL route writes for the text with the defaults written in, and the
// objects compute the same. The constants' variables in named spaces once
// stopped the link ("named access of no known kind").
TEST(ExecAgreement, SpecialisationConstantsTakeTheirDefaults) {
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  ASSERT_TRUE(enterScratchDirectory());
  struct Pair {
    const char *Spirv, *Glsl;
  };
  const Pair Programs[] = {
      {"#version 310 es\nlayout(local_size_x_id = 0, local_size_x = 4) in;\n"
       "layout(constant_id = 1) const int scale = 3;\n"
       "layout(constant_id = 2) const bool doubled = false;\n"
       "layout(constant_id = 3) const float bias = 0.5;\n"
       "layout(std430, binding = 0) buffer Data { float v[]; } data;\n"
       "const int scaled = scale * 2 + 1;\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  float x = data.v[i] * float(scaled) + bias;\n"
       "  data.v[i] = doubled ? x * 2.0 : x; }\n",
       "#version 310 es\nlayout(local_size_x = 4) in;\n"
       "layout(std430, binding = 0) buffer Data { float v[]; } data;\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  float x = data.v[i] * 7.0 + 0.5;\n  data.v[i] = x; }\n"},
      {"#version 310 es\nlayout(local_size_x = 4) in;\n"
       "layout(constant_id = 1) const int k = 5;\n"
       "layout(constant_id = 2) const float f = 1.5;\n"
       "layout(constant_id = 3) const bool neg = true;\n"
       "const ivec2 pair = ivec2(k, 2);\n"
       "layout(std430, binding = 0) buffer Data { float v[]; } d;\n"
       "float scaled(float x) { return x * f + float(pair.x * pair.y); }\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  float y = scaled(d.v[i]);\n"
       "  if (neg) y = -y;\n  d.v[i] = y + float(k); }\n",
       "#version 310 es\nlayout(local_size_x = 4) in;\n"
       "layout(std430, binding = 0) buffer Data { float v[]; } d;\n"
       "float scaled(float x) { return x * 1.5 + 10.0; }\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  float y = scaled(d.v[i]);\n  y = -y;\n  d.v[i] = y + 5.0; }\n"},
  };
  RunOptions O;
  O.Sets = 3;
  O.R = Route::Both;
  for (const Pair &P : Programs) {
    O.SpirvTexts = {P.Spirv};
    Verdict V = runProgramTexts({P.Glsl}, {5}, O);
    EXPECT_EQ(V.O, Outcome::Agree) << P.Spirv << V.Line;
  }
}

// A fragment stage without varyings has no barycentric record, and its
// gl_FragCoord takes r0: the lanes start with no (i, j) over it, and the
// objects compute the IR's outputs.
TEST(ExecAgreement, FragCoordWithoutVaryingsKeepsItsRegisters) {
  ASSERT_TRUE(enterScratchDirectory());
  Verdict V = runProgramTexts(
      {"#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
       "#version 300 es\nprecision highp float;\nout vec4 o;\n"
       "void main() { o = gl_FragCoord * 0.5 + 0.25; }\n"},
      {0, 4}, RunOptions());
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// Texture, local-memory, flat-input and buffer reads of the IR side, each
// by the value it takes from the environment.
TEST(ExecIrSide, TextureLocalFlatAndBufferReads) {
  const std::string Text =
      "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-"
      "i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
      "target triple = \"mk3av1-unknown-unknown\"\n"
      "declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)\n"
      "declare <4 x i32> @llvm.vgpu.isampler.v4i32.i32.v2i32.i32(i32, i32, "
      "<2 x i32>, i32, <4 x i32>, i16, i16)\n"
      "declare <4 x float> @llvm.vgpu.fsampler.v4f32.i32.v2f32.i32(i32, i32, "
      "<2 x float>, i32, <4 x i32>, i16, i16)\n"
      "declare <4 x i16> @llvm.vgpu.getsize.i32(i32, i32, <4 x i32>)\n"
      "declare i32 @llvm.vgpu.getbuf.i32(i32, <4 x i32>)\n"
      "declare i32 @llvm.vgpu.ldlw.i32(ptr, i32)\n"
      "declare <2 x float> @llvm.vgpu.fldlw.v2f32(ptr, i32)\n"
      "declare <3 x i32> @llvm.vgpu.ldlv.v3i32(i32, i32)\n"
      "declare float @llvm.vgpu.fldgba.f32.i32(ptr, i32, i32, i32, i32, i32, "
      "i32, i32)\n"
      "declare void @llvm.vgpu.stgba.i32.i32(ptr, i32, i32, i32, i32, i32, "
      "i32, i32)\n"
      "define void @out(i32 %k, i32 %v) {\n"
      "  call void @llvm.vgpu.stgba.i32.i32(ptr null, i32 %v, i32 %k, i32 9, "
      "i32 1, i32 0, i32 0, i32 -1)\n"
      "  ret void\n}\n"
      "define void @outf(i32 %k, float %f) {\n"
      "  %v = bitcast float %f to i32\n"
      "  call void @out(i32 %k, i32 %v)\n"
      "  ret void\n}\n"
      "define void @main() {\n"
      "  call void @llvm.opencl.reqd.work.group.size(i32 1, i32 1, i32 1)\n"
      // texelFetch(level 1, (5, -1)) and (2, 3) past the last level.
      "  %t = call <4 x i32> @llvm.vgpu.isampler.v4i32.i32.v2i32.i32(i32 2, "
      "i32 0, <2 x i32> <i32 5, i32 -1>, i32 1, <4 x i32> <i32 128, i32 0, "
      "i32 0, i32 0>, i16 0, i16 0)\n"
      "  %t0 = extractelement <4 x i32> %t, i32 0\n"
      "  call void @out(i32 0, i32 %t0)\n"
      "  %u = call <4 x i32> @llvm.vgpu.isampler.v4i32.i32.v2i32.i32(i32 2, "
      "i32 0, <2 x i32> <i32 2, i32 3>, i32 6, <4 x i32> <i32 128, i32 0, "
      "i32 0, i32 0>, i16 0, i16 0)\n"
      "  %u3 = extractelement <4 x i32> %u, i32 3\n"
      "  call void @out(i32 1, i32 %u3)\n"
      // A float read outside [0, 1) under the unit's wrap; its level
      // operand does not choose a level.
      "  %f = call <4 x float> @llvm.vgpu.fsampler.v4f32.i32.v2f32.i32(i32 2, "
      "i32 0, <2 x float> <float -0.0078125, float 1.9375>, i32 2, <4 x i32> <i32 "
      "128, i32 0, i32 0, i32 0>, i16 0, i16 0)\n"
      "  %f1 = extractelement <4 x float> %f, i32 1\n"
      "  call void @outf(i32 2, float %f1)\n"
      // The size of level 2.
      "  %s = call <4 x i16> @llvm.vgpu.getsize.i32(i32 2, i32 0, <4 x i32> "
      "<i32 128, i32 0, i32 0, i32 0>)\n"
      "  %s0 = extractelement <4 x i16> %s, i32 0\n"
      "  %s3 = extractelement <4 x i16> %s, i32 3\n"
      "  %s0w = zext i16 %s0 to i32\n"
      "  %s3w = zext i16 %s3 to i32\n"
      "  call void @out(i32 3, i32 %s0w)\n"
      "  call void @out(i32 4, i32 %s3w)\n"
      "  %g = call i32 @llvm.vgpu.getbuf.i32(i32 0, <4 x i32> zeroinitializer)\n"
      "  call void @out(i32 11, i32 %g)\n"
      // Work-group memory: a word stored at byte 16, read back through a
      // base and an offset, and a word never stored.
      "  store i32 77, ptr addrspace(3) inttoptr (i32 16 to ptr addrspace(3))\n"
      "  %w = call i32 @llvm.vgpu.ldlw.i32(ptr inttoptr (i32 12 to ptr), "
      "i32 4)\n"
      "  call void @out(i32 5, i32 %w)\n"
      "  %fw = call <2 x float> @llvm.vgpu.fldlw.v2f32(ptr inttoptr (i32 16 "
      "to ptr), i32 0)\n"
      "  %fw0 = extractelement <2 x float> %fw, i32 0\n"
      "  %fw1 = extractelement <2 x float> %fw, i32 1\n"
      "  call void @outf(i32 6, float %fw0)\n"
      "  call void @outf(i32 7, float %fw1)\n"
      // A flat input's plane: its value, no gradient.
      "  %l = call <3 x i32> @llvm.vgpu.ldlv.v3i32(i32 1234, i32 3)\n"
      "  %l0 = extractelement <3 x i32> %l, i32 0\n"
      "  %l1 = extractelement <3 x i32> %l, i32 1\n"
      "  call void @out(i32 8, i32 %l0)\n"
      "  call void @out(i32 9, i32 %l1)\n"
      // Element 5 of buffer 2, as a float.
      "  %b = call float @llvm.vgpu.fldgba.f32.i32(ptr null, i32 5, i32 2, "
      "i32 1, i32 0, i32 0, i32 0, i32 -1)\n"
      "  call void @outf(i32 10, float %b)\n"
      "  ret void\n}\n";
  ExecEnvironment Env(11, 4);
  StageRun R;
  ASSERT_TRUE(runStage(Text, 5, Env, R));
  ASSERT_EQ(R.Lanes.size(), 1u);
  auto out = [&](uint32_t K) {
    auto It = R.Lanes[0].Outputs.find({"buffer9", K});
    EXPECT_NE(It, R.Lanes[0].Outputs.end()) << "no output " << K;
    return It == R.Lanes[0].Outputs.end() ? 0xDEADBEEFu : It->second;
  };
  EXPECT_EQ(out(0), Env.texel(0, 1, 1, 3, 0, true)[0]) << "level 1 fetch";
  EXPECT_EQ(out(1), Env.texel(0, 3, 0, 0, 0, true)[3]) << "past the last level";
  int X = Env.wrap(0) == WrapMode::Repeat ? 7 : 0;
  int Y = Env.wrap(0) == WrapMode::MirroredRepeat ? 0 : 7;
  EXPECT_EQ(out(2), Env.texel(0, 0, X, Y, 0, false)[1]) << "wrapped read";
  EXPECT_EQ(out(3), 2u) << "width of level 2";
  EXPECT_EQ(out(4), TextureLayers) << "layer count";
  EXPECT_EQ(out(5), 77u) << "ldlw base plus offset";
  EXPECT_EQ(out(6), 77u) << "fldlw word";
  EXPECT_EQ(out(7), 0u) << "fldlw word never stored";
  EXPECT_EQ(out(8), 1234u) << "ldlv value";
  EXPECT_EQ(out(9), 0u) << "ldlv gradient";
  EXPECT_EQ(out(10), Env.bufferWord(2, 20)) << "fldgba element 5";
  EXPECT_EQ(out(11), TextureBufferTexels) << "getbuf";
}

// The base-pointer buffer forms name their word by element and binding, as
// the address forms do (their address, the buffer's descriptor base plus
// the byte offset, names the same word); the descriptor base of binding B is
// word 4B of "$UAVDescBases". The buffer atomics change one word and return
// the word before it, in both their pointer and their address-pair forms.
TEST(ExecIrSide, BasePointerBuffersAndAtomics) {
  ExecEnvironment Env(3, 1);
  auto word = [&](unsigned Element) {
    return std::to_string(int32_t(Env.bufferWord(1, 4 * Element)));
  };
  struct Atomic {
    const char *Call; // after "call i32 @llvm.vgpu.", element first
    unsigned Element;
    uint32_t New; // the word it leaves (Old: none stored)
    bool Stores;
  };
  uint32_t W[16];
  for (unsigned K = 0; K < 16; ++K)
    W[K] = Env.bufferWord(1, 4 * K);
  const Atomic Atomics[] = {
      {"atomic.add.oob.p0i32.i32(ptr %p, i32 7, i32 4, i32 1, i32 1)", 4,
       W[4] + 7, true},
      {"atomic.and.oob.p0i32.i32(ptr %p, i32 255, i32 5, i32 1, i32 1)", 5,
       W[5] & 255, true},
      {"atomic.or.oob.p0i32.i32(ptr %p, i32 1, i32 6, i32 1, i32 1)", 6,
       W[6] | 1, true},
      {"atomic.xor.oob.p0i32.i32(ptr %p, i32 -1, i32 7, i32 1, i32 1)", 7,
       ~W[7], true},
      {"atomic.imin.oob.p0i32.i32(ptr %p, i32 -1, i32 8, i32 1, i32 1)", 8,
       int32_t(W[8]) < -1 ? W[8] : 0xFFFFFFFFu, true},
      {"atomic.umin.oob.p0i32.i32(ptr %p, i32 -1, i32 9, i32 1, i32 1)", 9,
       W[9], true},
      {"atomic.imax.oob.p0i32.i32(ptr %p, i32 -1, i32 10, i32 1, i32 1)", 10,
       int32_t(W[10]) > -1 ? W[10] : 0xFFFFFFFFu, true},
      {"atomic.umax.oob.p0i32.i32(ptr %p, i32 -1, i32 11, i32 1, i32 1)", 11,
       0xFFFFFFFFu, true},
      {"atomic.xchg.oob.p0i32.i32(ptr %p, i32 42, i32 12, i32 1, i32 1)", 12,
       42, true},
      // Data first, then the compare: equal stores, unequal does not.
      {nullptr, 13, 43, true},
      {"atomic.cmp.xchg.oob.p0i32.i32(ptr %p, i32 44, i32 0, i32 14, i32 1, "
       "i32 1)",
       14, W[14], W[14] == 0},
      {"atomic64.add.oob.i32(ptr null, i32 2, i32 15, i32 1, i32 1, i32 60, "
       "i32 0, i32 -1)",
       15, W[15] + 2, true},
  };
  std::string Cmp13 = "atomic.cmp.xchg.oob.p0i32.i32(ptr %p, i32 43, i32 " +
                      word(13) + ", i32 13, i32 1, i32 1)";
  std::string Body;
  unsigned N = 0;
  for (const Atomic &A : Atomics) {
    std::string Call = A.Call ? A.Call : Cmp13;
    Body += "  %a" + std::to_string(N) + " = call i32 @llvm.vgpu." + Call +
            "\n  call void @out(i32 " + std::to_string(20 + N) + ", i32 %a" +
            std::to_string(N) + ")\n";
    ++N;
  }
  std::string Decls;
  std::set<std::string> Declared;
  for (const Atomic &A : Atomics) {
    std::string Call = A.Call ? A.Call : Cmp13;
    std::string Name = Call.substr(0, Call.find('('));
    if (!Declared.insert(Name).second)
      continue;
    std::string Args = Name.find("cmp.xchg") != std::string::npos
                           ? "ptr, i32, i32, i32, i32, i32"
                       : Name.find("atomic64") != std::string::npos
                           ? "ptr, i32, i32, i32, i32, i32, i32, i32"
                           : "ptr, i32, i32, i32, i32";
    Decls += "declare i32 @llvm.vgpu." + Name + "(" + Args + ")\n";
  }
  const std::string Text =
      "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-"
      "i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
      "target triple = \"mk3av1-unknown-unknown\"\n"
      "@\"$UAVDescBases\" = external constant <256 x i32>\n"
      "declare i32 @llvm.vgpu.global.iget.reg.i32.p0v256i32(ptr, i32, i32)\n"
      "declare <2 x float> @llvm.vgpu.fldgb.v2f32.i32(ptr, i32, i32, i32, "
      "i32)\n"
      "declare i32 @llvm.vgpu.ldgb.i32.i32(ptr, i32, i32, i32, i32)\n"
      "declare void @llvm.vgpu.stgb.i32.i32(ptr, i32, i32, i32, i32)\n" +
      Decls +
      "define void @out(i32 %k, i32 %v) {\n"
      "  call void @llvm.vgpu.stgb.i32.i32(ptr null, i32 %v, i32 %k, i32 9, "
      "i32 1)\n"
      "  ret void\n}\n"
      "define void @main() {\n"
      "  %base = call i32 @llvm.vgpu.global.iget.reg.i32.p0v256i32(ptr "
      "@\"$UAVDescBases\", i32 4, i32 1)\n"
      "  call void @out(i32 0, i32 %base)\n"
      "  %p = inttoptr i32 %base to ptr\n"
      // Elements 2 and 3 of buffer 1, then element 3 stored and read back.
      "  %f = call <2 x float> @llvm.vgpu.fldgb.v2f32.i32(ptr %p, i32 2, "
      "i32 1, i32 1, i32 0)\n"
      "  %f0 = extractelement <2 x float> %f, i32 0\n"
      "  %f1 = extractelement <2 x float> %f, i32 1\n"
      "  %b0 = bitcast float %f0 to i32\n"
      "  %b1 = bitcast float %f1 to i32\n"
      "  call void @out(i32 1, i32 %b0)\n"
      "  call void @out(i32 2, i32 %b1)\n"
      "  call void @llvm.vgpu.stgb.i32.i32(ptr %p, i32 1234, i32 3, i32 1, "
      "i32 1)\n"
      "  %l = call i32 @llvm.vgpu.ldgb.i32.i32(ptr %p, i32 3, i32 1, i32 1, "
      "i32 0)\n"
      "  call void @out(i32 3, i32 %l)\n" +
      Body + "  ret void\n}\n";
  StageRun R;
  ASSERT_TRUE(runStage(Text, 5, Env, R));
  const auto &O = R.Lanes[0].Outputs;
  auto at = [&](unsigned Binding, unsigned K) {
    auto It = O.find({"buffer" + std::to_string(Binding), K});
    return It == O.end() ? std::optional<uint32_t>() : It->second;
  };
  EXPECT_EQ(at(9, 0), ExecEnvironment::bufferBase(1));
  EXPECT_EQ(at(9, 1), W[2]);
  EXPECT_EQ(at(9, 2), W[3]);
  EXPECT_EQ(at(9, 3), 1234u) << "ldgb reads what stgb stored";
  EXPECT_EQ(at(1, 3), 1234u);
  for (unsigned K = 0; K < N; ++K) {
    const Atomic &A = Atomics[K];
    SCOPED_TRACE(A.Call ? A.Call : Cmp13.c_str());
    EXPECT_EQ(at(9, 20 + K), W[A.Element]) << "the word before";
    if (A.Stores) {
      EXPECT_EQ(at(1, A.Element), A.New);
    } else {
      EXPECT_FALSE(at(1, A.Element)) << "no store";
    }
  }

  // inc and dec give the range no operand: no definition.
  std::string Error;
  EXPECT_FALSE(IrStage::load(
      Text.substr(0, Text.find("define")) +
          "declare i32 @llvm.vgpu.atomic.inc.oob(ptr, i32, i32, i32)\n"
          "define void @main() {\n  %a = call i32 @llvm.vgpu.atomic.inc.oob("
          "ptr null, i32 0, i32 1, i32 1)\n  ret void\n}\n",
      5, Error));
  EXPECT_NE(Error.find("llvm.vgpu.atomic.inc.oob"), std::string::npos) << Error;
}

// A control stage's patch buffer: words stored at computed byte addresses
// are the stage's outputs "global"[address / 4], a load reads a stored word
// back or the environment's word of global memory, and what the IR side
// cannot model there is refused by name.
TEST(ExecIrSide, GlobalMemoryWords) {
  const std::string Text =
      "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-"
      "i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
      "target triple = \"mk3av1-unknown-unknown\"\n"
      "define void @main() {\n"
      "  %a = inttoptr i32 96 to ptr addrspace(1)\n"
      "  store <3 x float> <float 1.5, float -2.0, float 0.25>, "
      "ptr addrspace(1) %a\n"
      "  %b = inttoptr i32 100 to ptr addrspace(1)\n"
      "  %r = load <2 x i32>, ptr addrspace(1) %b\n"
      "  %r0 = extractelement <2 x i32> %r, i32 0\n"
      "  %r1 = extractelement <2 x i32> %r, i32 1\n"
      "  %s = add i32 %r0, %r1\n"
      "  %c = inttoptr i32 200 to ptr addrspace(1)\n"
      "  store i32 %s, ptr addrspace(1) %c\n"
      "  %d = inttoptr i32 400 to ptr addrspace(1)\n"
      "  %e = load i32, ptr addrspace(1) %d\n"
      "  %f = inttoptr i32 204 to ptr addrspace(1)\n"
      "  store i32 %e, ptr addrspace(1) %f\n"
      "  ret void\n}\n";
  ExecEnvironment Env(5, 2);
  StageRun R;
  ASSERT_TRUE(runStage(Text, 1, Env, R));
  ASSERT_FALSE(R.Lanes.empty());
  const auto &O = R.Lanes[0].Outputs;
  auto at = [&](unsigned Word) {
    auto It = O.find({GlobalOutputName, Word});
    EXPECT_NE(It, O.end()) << "no global word " << Word;
    return It == O.end() ? 0xDEADBEEFu : It->second;
  };
  EXPECT_EQ(O.size(), 5u);
  EXPECT_EQ(at(24), floatBits(1.5f));
  EXPECT_EQ(at(25), floatBits(-2.0f));
  EXPECT_EQ(at(26), floatBits(0.25f));
  EXPECT_EQ(at(50), floatBits(-2.0f) + floatBits(0.25f)) << "stored words "
                                                             "read back";
  EXPECT_EQ(at(51), Env.bufferWord(GlobalBinding, 400)) << "a word never "
                                                            "stored";
  EXPECT_EQ(R.Info[OutputKey(GlobalOutputName, 24)].Kind, ValueKind::Float);
  EXPECT_EQ(R.Info[OutputKey(GlobalOutputName, 50)].Kind, ValueKind::Int);

  const char *Refused[][2] = {
      {"  %v = load i16, ptr addrspace(1) %a\n", "loads a i16 in global"},
      {"  %v = atomicrmw add ptr addrspace(1) %a, i32 1 seq_cst\n",
       "atomic operation on global memory"},
  };
  for (auto &Case : Refused) {
    std::string T = Text.substr(0, Text.find("define")) +
                    std::string("define void @main() {\n"
                                "  %a = inttoptr i32 8 to ptr addrspace(1)\n") +
                    Case[0] + "  ret void\n}\n";
    std::string Error;
    EXPECT_FALSE(IrStage::load(T, 1, Error)) << Case[0];
    EXPECT_NE(Error.find(Case[1]), std::string::npos) << Error;
  }
}

// Image loads read the environment's texels at wrapped integer coordinates
// until a store of the run replaces them; stores are outputs per texel
// component; a descriptor without a coordinate count fails the run.
TEST(ExecIrSide, ImageLoadsAndStores) {
  auto text = [](const std::string &Body) {
    return std::string(
               "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-"
               "i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32\"\n"
               "target triple = \"mk3av1-unknown-unknown\"\n"
               "@src = external global i32\n@dst = external global i32\n"
               "@isrc = external global i32\n"
               "declare <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32("
               "ptr, <2 x i32>, i32, <2 x i32>, i32, i32)\n"
               "declare <4 x i32> @llvm.vgpu.image.load.v4i32.p0i32.v3i32("
               "ptr, <3 x i32>, i32, <2 x i32>, i32, i32)\n"
               "declare void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr, "
               "<2 x i32>, i32, <4 x float>, <2 x i32>, i32, i32)\n"
               "declare void @llvm.vgpu.image.store.p0i32.v3i32.v4i32(ptr, "
               "<3 x i32>, i32, <4 x i32>, <2 x i32>, i32, i32)\n"
               "define void @main() {\n") +
           Body + "  ret void\n}\n";
  };
  const std::string Body =
      // src(3, -2) to dst(3, 62): the same texel index, wrapped.
      "  %a = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr "
      "@src, <2 x i32> <i32 3, i32 -2>, i32 undef, <2 x i32> <i32 6, i32 1>, "
      "i32 0, i32 0)\n"
      "  call void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr @dst, <2 x "
      "i32> <i32 3, i32 62>, i32 undef, <4 x float> %a, <2 x i32> <i32 6, "
      "i32 1>, i32 0, i32 0)\n"
      // A store, then a load of the same texel reads the stored value.
      "  call void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr @dst, <2 x "
      "i32> <i32 5, i32 1>, i32 undef, <4 x float> <float 0.5, float -1.0, "
      "float 2.0, float 0.25>, <2 x i32> <i32 6, i32 1>, i32 0, i32 0)\n"
      "  %b = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr "
      "@dst, <2 x i32> <i32 69, i32 1>, i32 undef, <2 x i32> <i32 6, i32 1>, "
      "i32 0, i32 0)\n"
      "  %b2 = fmul <4 x float> %b, <float 2.0, float 2.0, float 2.0, float "
      "2.0>\n"
      "  call void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr @dst, <2 x "
      "i32> <i32 0, i32 0>, i32 undef, <4 x float> %b2, <2 x i32> <i32 6, "
      "i32 1>, i32 0, i32 0)\n"
      // An integer image of three coordinates (dimension code 7).
      "  %c = call <4 x i32> @llvm.vgpu.image.load.v4i32.p0i32.v3i32(ptr "
      "@isrc, <3 x i32> <i32 1, i32 2, i32 3>, i32 undef, <2 x i32> <i32 7, "
      "i32 0>, i32 0, i32 0)\n"
      "  call void @llvm.vgpu.image.store.p0i32.v3i32.v4i32(ptr @dst, <3 x "
      "i32> <i32 1, i32 2, i32 3>, i32 undef, <4 x i32> %c, <2 x i32> <i32 "
      "7, i32 0>, i32 0, i32 0)\n";
  ExecEnvironment Env(3, 1);
  StageRun R;
  ASSERT_TRUE(runStage(text(Body), 5, Env, R));
  ASSERT_FALSE(R.Lanes.empty());
  const auto &O = R.Lanes[0].Outputs;
  auto at = [&](uint32_t Texel, unsigned C) {
    auto It = O.find({"image:dst", Texel * 4 + C});
    EXPECT_NE(It, O.end()) << "texel " << Texel << "[" << C << "]";
    return It == O.end() ? 0xDEADBEEFu : It->second;
  };
  uint32_t T1 = ExecEnvironment::imageTexelIndex(3, 62, 0);
  EXPECT_EQ(T1, ExecEnvironment::imageTexelIndex(3, -2, 0));
  auto Src = Env.imageTexel("src", T1, false);
  const float Twice[4] = {1.0f, -2.0f, 4.0f, 0.5f};
  uint32_t T3 = ExecEnvironment::imageTexelIndex(1, 2, 3);
  auto Int = Env.imageTexel("isrc", T3, true);
  EXPECT_EQ(T3, (3u * 64 + 2) * 64 + 1);
  for (unsigned C = 0; C < 4; ++C) {
    EXPECT_EQ(at(T1, C), Src[C]) << C;
    EXPECT_EQ(at(0, C), floatBits(Twice[C])) << C;
    EXPECT_EQ(at(T3, C), Int[C]) << C;
    EXPECT_LT(Int[C], 16u);
  }
  EXPECT_NE(Env.imageTexel("src", T1, false), Env.imageTexel("dst", T1, false))
      << "every image has its own texels";
  EXPECT_EQ(R.Info[OutputKey("image:dst", T1 * 4)].Kind, ValueKind::Float);
  EXPECT_EQ(R.Info[OutputKey("image:dst", T3 * 4)].Kind, ValueKind::Int);

  std::string Error;
  auto S = IrStage::load(
      text("  %a = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32("
           "ptr @src, <2 x i32> <i32 3, i32 1>, i32 undef, <2 x i32> <i32 0, "
           "i32 1>, i32 0, i32 0)\n"),
      5, Error);
  ASSERT_TRUE(S) << Error;
  EXPECT_FALSE(S->run(Env, R, Error));
  EXPECT_NE(Error.find("dimension code 0 has no coordinate count"),
            std::string::npos)
      << Error;
}

// A vertex stage linked alone as a separable program does not know its
// next stage: after its vertex part it stores its outputs to local memory
// for a stage that may read them there, and both sides run that part too.
// The same stage in a program of its own, or before a fragment stage in a
// separable one, has no such part.
TEST(ExecAgreement, SeparableProgramsRunTheirHandOverPart) {
  ASSERT_TRUE(enterScratchDirectory());
  const std::vector<std::string> Texts = {
      "#version 310 es\nin vec4 p;\nout vec4 v;\nout vec4 w;\n"
      "void main() { v = p * 2.0; w = p.wzyx - vec4(0.5); gl_Position = p; "
      "}\n",
      "#version 310 es\nprecision highp float;\nin vec4 v;\nout vec4 o;\n"
      "void main() { o = v + vec4(0.25); }\n"};
  RunOptions O;
  O.Sets = 4;
  Verdict Alone = runProgramTexts({Texts[0]}, {0}, O);
  O.Separable = true;
  Verdict SepAlone = runProgramTexts({Texts[0]}, {0}, O);
  Verdict SepPair = runProgramTexts(Texts, {0, 4}, O);
  ASSERT_EQ(Alone.O, Outcome::Agree) << Alone.Line;
  ASSERT_EQ(SepAlone.O, Outcome::Agree) << SepAlone.Line;
  ASSERT_EQ(SepPair.O, Outcome::Agree) << SepPair.Line;
  EXPECT_EQ(Alone.Outputs, 12u) << Alone.Line;
  // gl_Position, v and w in registers, and words of them in local memory.
  EXPECT_GT(SepAlone.Outputs, Alone.Outputs + 4) << SepAlone.Line;
  EXPECT_LT(SepPair.Outputs, SepAlone.Outputs) << SepPair.Line;
}

TEST(ExecAgreement, OutputsAgreeByKindAndPrecision) {
  struct Case {
    ValueKind K;
    Precision P;
    uint32_t A, B;
    bool Agree;
  } Cases[] = {
      {ValueKind::Int, Precision::High, 5, 5, true},
      {ValueKind::Int, Precision::High, 5, 6, false},
      {ValueKind::Float, Precision::High, floatBits(1.0f),
       floatBits(1.0f + 1.0f / 2048), true},
      {ValueKind::Float, Precision::High, floatBits(1.0f),
       floatBits(1.0f + 1.0f / 256), false},
      {ValueKind::Float, Precision::Medium, floatBits(1.0f),
       floatBits(1.0f + 1.0f / 256), true},
      {ValueKind::Float, Precision::High, floatBits(NAN), floatBits(NAN), true},
      {ValueKind::Float, Precision::High, floatBits(NAN), floatBits(0.0f),
       false},
      {ValueKind::Float, Precision::High, floatBits(INFINITY),
       floatBits(-INFINITY), false},
      {ValueKind::Half, Precision::Medium, 0x3C00, 0x3C01, true},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(valuesAgree(C.K, C.P, C.A, C.B), C.Agree)
        << formatValue(C.K, C.A) << " against " << formatValue(C.K, C.B);
}

// A move by K ulps walks the bit pattern: across an exponent step, away
// from zero for K > 0 on either sign, and never across zero or onto an
// infinity; zero, infinities and NaN stay; halves move in their own ulps.
TEST(ExecConventions, MovesByUlpsStayFiniteAndOnTheirSide) {
  struct Case {
    uint32_t Bits;
    unsigned Width;
    int K;
    uint32_t Want;
  } Cases[] = {
      {floatBits(1.0f), 32, 1, 0x3F800001u},
      {floatBits(1.0f), 32, -1, 0x3F7FFFFFu}, // 1 - 2^-24 below the step
      {floatBits(-1.0f), 32, 2, 0xBF800002u},
      {floatBits(-1.0f), 32, -1, 0xBF7FFFFFu},
      {0x00000002u, 32, -3, 0x00000000u},   // stops at zero
      {0x80000001u, 32, -4, 0x80000000u},   // keeps its sign
      {0x7F7FFFFEu, 32, 4, 0x7F7FFFFFu},    // stops below infinity
      {0x00000000u, 32, 3, 0x00000000u},
      {0x80000000u, 32, -3, 0x80000000u},
      {0x7F800000u, 32, -1, 0x7F800000u},
      {0x7FC00000u, 32, 2, 0x7FC00000u},
      {0x3C00u, 16, -1, 0x3BFFu},
      {0xBC00u, 16, 3, 0xBC03u},
      {0x7BFFu, 16, 1, 0x7BFFu},
      {0xFC00u, 16, -2, 0xFC00u},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(moveUlps(C.Bits, C.Width, C.K), C.Want)
        << std::hex << C.Bits << " by " << std::dec << C.K;
  // Run 0 moves nothing; runs 1-4 move every result the full count up,
  // down, away from zero and toward zero; the seeded runs fill [-U, U],
  // the same again for the same run, site and lane.
  const uint32_t Pos = floatBits(1.5f), Neg = floatBits(-1.5f);
  struct Directed {
    unsigned Run;
    int OnPos, OnNeg; // the move of the magnitude
  } Runs[] = {{0, 0, 0}, {1, 3, -3}, {2, -3, 3}, {3, 3, 3}, {4, -3, -3}};
  for (const Directed &D : Runs)
    for (uint32_t Site : {0u, 7u}) {
      EXPECT_EQ(perturbedBits(Pos, 32, 9, D.Run, Site, 1, 3),
                moveUlps(Pos, 32, D.OnPos))
          << "run " << D.Run;
      EXPECT_EQ(perturbedBits(Neg, 32, 9, D.Run, Site, 2, 3),
                moveUlps(Neg, 32, D.OnNeg))
          << "run " << D.Run;
    }
  EXPECT_EQ(perturbedBits(0xBC00u, 16, 9, 1, 0, 0, 2), 0xBBFEu);
  std::set<int> Seen;
  for (uint32_t Site = 0; Site < 200; ++Site) {
    uint32_t B = perturbedBits(Pos, 32, 5, 5 + Site % 3, Site, Site % 4, 3);
    int K = int(B) - int(Pos);
    EXPECT_GE(K, -3);
    EXPECT_LE(K, 3);
    EXPECT_EQ(B, perturbedBits(Pos, 32, 5, 5 + Site % 3, Site, Site % 4, 3));
    Seen.insert(K);
  }
  EXPECT_EQ(Seen.size(), 7u);
}

std::string moduleWith(const std::string &Decls, const std::string &Body) {
  return std::string(Head) + Decls + "define void @main() {\n" + Body +
         "  ret void\n}\n";
}

const char *UnitDecls = "declare float @llvm.sqrt.f32(float)\n"
                        "declare float @llvm.fabs.f32(float)\n"
                        "declare float @llvm.floor.f32(float)\n"
                        "declare float @llvm.sin.f32(float)\n"
                        "declare float @llvm.vgpu.rcp.f32(float)\n";

// The components of o of every lane of stage S over Env, under run Run of
// the moves seeded by Seed.
std::vector<uint32_t> outputsUnder(IrStage &S, const ExecEnvironment &Env,
                                   uint64_t Seed, unsigned Run,
                                   unsigned Comps = 1) {
  S.setPerturbation(Seed, Run);
  StageRun R;
  std::string Error;
  EXPECT_TRUE(S.run(Env, R, Error)) << Error;
  std::vector<uint32_t> Out;
  for (const LaneOutputs &L : R.Lanes)
    for (unsigned C = 0; C < Comps; ++C)
      Out.push_back(L.Outputs.count({"o", C}) ? L.Outputs.at({"o", C}) : 0);
  return Out;
}

// A perturbable load of a one-operation module: unmoved it gives the plain
// load's bits; a directed run moves each lane's result by its class's full
// count in its direction, seeded runs by at most that count, reaching both
// ends; operations that do not round never move.
TEST(ExecIrSide, PerturbedRunsMoveEachRoundingResultWithinItsUlps) {
  ExecEnvironment Env(3, 1);
  struct Case {
    const char *Op; // %x from %v (and %a = |v|)
    int Ulps;       // 0: the operation does not round
    unsigned Sites;
    unsigned Comps = 1;
    int Step = 1; // the output's bits per ulp of the result
  } Cases[] = {
      {"  %x = fmul float %v, 3.0\n", ArithmeticUlps, 1},
      {"  %x = fadd float %v, 0.75\n", ArithmeticUlps, 1},
      {"  %x = call float @llvm.vgpu.mad.f32(float %v, float %v, "
       "float 0.5)\n",
       ArithmeticUlps, 1},
      {"  %x = fdiv float 1.0, %v\n", DivisionUlps, 1},
      {"  %x = call float @llvm.sqrt.f32(float %a)\n", TranscendentalUlps, 1},
      {"  %x = call float @llvm.vgpu.rcp.f32(float %v)\n", TranscendentalUlps,
       1},
      // Each lane of a vector moves on its own.
      {"  %w = insertelement <2 x float> undef, float %v, i32 0\n"
       "  %w2 = insertelement <2 x float> %w, float %a, i32 1\n"
       "  %y = fmul <2 x float> %w2, <float 5.0, float 7.0>\n"
       "  %x = extractelement <2 x float> %y, i32 0\n"
       "  %x1 = extractelement <2 x float> %y, i32 1\n",
       ArithmeticUlps, 2, 2},
      // A half result moves in half ulps (2^13 of the f32 it widens to).
      {"  %hv = fptrunc float %v to half\n"
       "  %hx = fmul half %hv, 0xH4200\n"
       "  %x = fpext half %hx to float\n",
       ArithmeticUlps, 1, 1, 1 << 13},
      {"  %x = fneg float %v\n", 0, 0},
      {"  %x = call float @llvm.floor.f32(float %v)\n", 0, 0},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(Interp) +
                       "  %a = call float @llvm.fabs.f32(float %v)\n" + C.Op +
                       "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32."
                       "f32(ptr @o, float %x, i32 0)\n";
    if (C.Comps > 1)
      Body += "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr "
              "@o, float %x1, i32 1)\n";
    std::string Text = moduleWith(UnitDecls, Body), Error;
    auto Plain = IrStage::load(Text, 4, Error);
    ASSERT_TRUE(Plain) << Error;
    auto Moved = IrStage::load(Text, 4, Error, true);
    ASSERT_TRUE(Moved) << Error;
    EXPECT_EQ(Plain->perturbedOperations(), 0u) << C.Op;
    EXPECT_EQ(Moved->perturbedOperations(), C.Sites) << C.Op;
    std::vector<uint32_t> Base = outputsUnder(*Plain, Env, 0, 0, C.Comps);
    ASSERT_EQ(outputsUnder(*Moved, Env, 7, 0, C.Comps), Base) << C.Op;
    // Up and down: the magnitude of a negative result moves the other way.
    for (unsigned Run : {1u, 2u}) {
      std::vector<uint32_t> Got = outputsUnder(*Moved, Env, 7, Run, C.Comps);
      ASSERT_EQ(Got.size(), Base.size());
      for (size_t I = 0; I < Got.size(); ++I) {
        bool Neg = Base[I] >> 31;
        int Want = ((Run == 1) != Neg ? C.Ulps : -C.Ulps) * C.Step;
        EXPECT_EQ(int(int64_t(Got[I]) - int64_t(Base[I])), Want)
            << C.Op << " run " << Run;
      }
    }
    int Lo = 0, Hi = 0;
    for (unsigned Run = 5; Run <= 44; ++Run) {
      std::vector<uint32_t> Got = outputsUnder(*Moved, Env, 7, Run, C.Comps);
      ASSERT_EQ(Got.size(), Base.size());
      for (size_t I = 0; I < Got.size(); ++I) {
        int D = int(int64_t(Got[I]) - int64_t(Base[I]));
        EXPECT_LE(std::abs(D), C.Ulps * C.Step) << C.Op << " run " << Run;
        Lo = std::min(Lo, D);
        Hi = std::max(Hi, D);
      }
    }
    EXPECT_EQ(Lo, -C.Ulps * C.Step) << C.Op;
    EXPECT_EQ(Hi, C.Ulps * C.Step) << C.Op;
  }
}

// The spread of perturbed runs judges what the bound cannot, and only that:
// a well-conditioned output (v * 3 + 0.5) spreads over a few ulps, so a
// value beyond its bound still differs; an ill-conditioned one
// (fract(sin(v * 1000) * 43758.55)) spreads far past its bound, and a
// value far from the unmoved run inside that spread agrees by it.
TEST(ExecAgreement, PerturbedSpreadJudgesIllConditionedOutputsOnly) {
  ExecEnvironment Env(11, 2);
  struct Case {
    const char *Name;
    const char *Op;
    bool Wide;
  } Cases[] = {
      {"well-conditioned",
       "  %m = fmul float %v, 3.0\n"
       "  %x = fadd float %m, 0.5\n",
       false},
      {"ill-conditioned",
       "  %m = fmul float %v, 1000.0\n"
       "  %s = call float @llvm.sin.f32(float %m)\n"
       "  %h = fmul float %s, 0x40E55DD180000000\n"
       "  %f = call float @llvm.floor.f32(float %h)\n"
       "  %x = fsub float %h, %f\n",
       true},
  };
  for (const Case &C : Cases) {
    std::string Text =
        moduleWith(UnitDecls,
                   std::string(Interp) + C.Op +
                       "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32."
                       "f32(ptr @o, float %x, i32 0)\n"),
        Error;
    auto Plain = IrStage::load(Text, 4, Error);
    ASSERT_TRUE(Plain) << Error;
    auto Moved = IrStage::load(Text, 4, Error, true);
    ASSERT_TRUE(Moved) << Error;
    StageRun Ir;
    ASSERT_TRUE(Plain->run(Env, Ir, Error)) << Error;
    Spread Sp;
    Sp.add(Ir);
    addPerturbedRuns(*Moved, Env, 1, 2, Sp);
    ASSERT_EQ(Sp.Runs, PerturbedRuns + 1);
    ASSERT_EQ(Sp.Lanes.size(), 4u);
    unsigned BySpread = 0;
    for (unsigned L = 0; L < 4; ++L) {
      OutputKey K("o", 0);
      auto [Lo, Hi] = Sp.Lanes[L].Range.at(K);
      double V = bitsFloat(Ir.Lanes[L].Outputs.at(K));
      EXPECT_LE(Lo, V);
      EXPECT_GE(Hi, V);
      if (!C.Wide) {
        // A few ulps of the result; a value 2^-9 off is outside.
        EXPECT_LE(Hi - Lo, 8 * std::ldexp(std::fabs(V), -23)) << C.Name;
        uint32_t Off = floatBits(float(V * (1 + 1.0 / 512)));
        EXPECT_FALSE(withinSpread(ValueKind::Float, Precision::High,
                                  Sp.Lanes[L], K, Off));
        std::vector<LaneOutputs> Machine = Ir.Lanes;
        Machine[L].Outputs[K] = Off;
        std::string Line;
        EXPECT_FALSE(compareLanes("PS", "2", Ir, Machine, nullptr, "ir",
                                  "machine", Line, &Sp, &BySpread));
        EXPECT_EQ(Line.rfind("differ: PS output o[0] set 2: ir ", 0), 0u)
            << Line;
        EXPECT_NE(Line.find(" (perturbed runs: spread "), std::string::npos)
            << Line;
        continue;
      }
      EXPECT_GT(Hi - Lo, 1.0 / 16) << C.Name << " lane " << L;
      // The end of the spread farther from the unmoved value.
      double Far = V - Lo > Hi - V ? Lo : Hi;
      uint32_t W = floatBits(float(Far));
      ASSERT_FALSE(valuesAgree(ValueKind::Float, Precision::High,
                               floatBits(float(V)), W));
      std::vector<LaneOutputs> Machine = Ir.Lanes;
      Machine[L].Outputs[K] = W;
      std::string Line;
      EXPECT_FALSE(compareLanes("PS", "2", Ir, Machine, nullptr, "ir",
                                "machine", Line))
          << "the bound alone judges it";
      unsigned Before = BySpread;
      EXPECT_TRUE(compareLanes("PS", "2", Ir, Machine, nullptr, "ir", "machine",
                               Line, &Sp, &BySpread))
          << Line;
      EXPECT_EQ(BySpread, Before + 1);
    }
    EXPECT_EQ(BySpread, 0u + (C.Wide ? 4 : 0)) << C.Name;
  }
}

// How the comparison takes a spread: a float beyond its bound inside the
// widened range agrees (and counts), outside differs naming the range; an
// integer is exact whatever the runs gave; a kill agrees when a run gave
// the machine's verdict, and a lane the machine killed has no outputs to
// compare.
TEST(ExecAgreement, ComparisonBySpreadOfFloatsKillsAndIntegers) {
  OutputKey F("o", 0), I("n", 0);
  StageRun Ir;
  Ir.Info[F] = OutputInfo{ValueKind::Float, Precision::High, 0};
  Ir.Info[I] = OutputInfo{ValueKind::Int, Precision::High, 1};
  Ir.Lanes.assign(2, LaneOutputs());
  for (LaneOutputs &L : Ir.Lanes) {
    L.Outputs[F] = floatBits(0.5f);
    L.Outputs[I] = 7;
  }
  // Runs of the spread: o over [0.4, 0.6] on both lanes, n 7 and 8; lane
  // 1 killed in one run.
  Spread Sp;
  for (float V : {0.4f, 0.6f}) {
    StageRun R = Ir;
    for (LaneOutputs &L : R.Lanes) {
      L.Outputs[F] = floatBits(V);
      L.Outputs[I] = V < 0.5f ? 7 : 8;
    }
    R.Lanes[1].Killed = V > 0.5f;
    Sp.add(R);
  }
  struct Case {
    const char *Name;
    float O;
    uint32_t N;
    bool Kill0, Kill1;
    bool Agree;
    unsigned BySpread;
    const char *Says; // in the differ line
  } Cases[] = {
      {"within the bound", 0.5002f, 7, false, false, true, 0, ""},
      {"inside the spread", 0.41f, 7, false, false, true, 2, ""},
      {"just past an end, within the bound", 0.6004f, 7, false, false, true,
       2, ""},
      {"past the widened end", 0.61f, 7, false, false, false, 0,
       "output o[0] set 0: ir 0.5 machine 0.610000014 (perturbed runs: "
       "spread 0.400000006 .. 0.600000024)"},
      {"an integer the runs gave", 0.5f, 8, false, false, false, 0,
       "output n[0] set 0: ir 7 machine 8"},
      {"a kill a run gave", 0.5f, 7, false, true, true, 1, ""},
      {"a kill no run gave", 0.5f, 7, true, false, false, 0,
       "output kill (lane 0) set 0: ir kept machine killed (perturbed runs: "
       "killed in 0 of 2)"},
  };
  for (const Case &C : Cases) {
    std::vector<LaneOutputs> Machine = Ir.Lanes;
    for (LaneOutputs &L : Machine) {
      L.Outputs[F] = floatBits(C.O);
      L.Outputs[I] = C.N;
    }
    Machine[0].Killed = C.Kill0;
    Machine[1].Killed = C.Kill1;
    std::string Line;
    unsigned BySpread = 0;
    EXPECT_EQ(compareLanes("PS", "0", Ir, Machine, nullptr, "ir", "machine",
                           Line, &Sp, &BySpread),
              C.Agree)
        << C.Name << ": " << Line;
    EXPECT_EQ(BySpread, C.BySpread) << C.Name;
    if (!C.Agree) {
      EXPECT_EQ(Line, std::string("differ: PS ") + C.Says) << C.Name;
    }
  }
}

// The driver's named constants (records of kind 14) that the module
// initialises hold their initial values; uniforms and uninitialised named
// constants hold random ones.
TEST(ExecIrSide, NamedConstantsHoldTheirInitialValues) {
  const std::string Text =
      "target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
      "@\"$DSYFlipPatchingFloat32\" = global float 1.0\n"
      "@\"$FragCoordRotMat2\" = global [2 x <2 x float>] [<2 x float> "
      "<float 1.0, float 0.0>, <2 x float> <float 0.0, float -1.0>]\n"
      "@\"$FragCoordBottomLeftVec2\" = global <2 x float> zeroinitializer\n"
      "@u = global float 1.0\n"
      "define void @main() {\n  ret void\n}\n"
      "!vtarn_cb_locations = !{!0, !1, !2, !3}\n"
      "!0 = !{ptr @\"$DSYFlipPatchingFloat32\", <7 x i32> <i32 14, i32 -1, "
      "i32 32, i32 0, i32 48, i32 0, i32 0>}\n"
      "!1 = !{ptr @\"$FragCoordRotMat2\", <7 x i32> <i32 14, i32 -1, i32 0, "
      "i32 0, i32 48, i32 0, i32 0>}\n"
      "!2 = !{ptr @\"$FragCoordBottomLeftVec2\", <7 x i32> <i32 14, i32 -1, "
      "i32 16, i32 0, i32 48, i32 0, i32 0>}\n"
      "!3 = !{ptr @u, <7 x i32> <i32 15, i32 -1, i32 4, i32 0, i32 16, "
      "i32 -1, i32 0>}\n";
  std::string Error;
  auto S = IrStage::load(Text, 4, Error);
  ASSERT_TRUE(S) << Error;
  ExecEnvironment Env(3, 1);
  S->layoutUniforms(Env);
  EXPECT_EQ(Env.constantWord(14, 32), floatBits(1.0f));
  const float Rot[4] = {1.0f, 0.0f, 0.0f, -1.0f};
  for (unsigned K = 0; K < 4; ++K)
    EXPECT_EQ(Env.constantWord(14, 4 * K), floatBits(Rot[K])) << K;
  EXPECT_NE(Env.constantWord(14, 16), 0u) << "a zero initialiser gives no value";
  EXPECT_NE(Env.constantWord(15, 4), floatBits(1.0f)) << "a uniform is random";

  // A vertex stage merged with the next one is handed the patch's vertex
  // count and its primitive's bytes: that count times the stage's output
  // vertex bytes (word 1 of "__vorx_DXMetaInfo"), so its local stores land
  // on words.
  const std::string Merged =
      "target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
      "@__vorx_DXMetaInfo = constant <3 x i32> <i32 0, i32 32, i32 0>\n"
      "@\"$LWMPrimSizeUint32\" = global i32 0\n"
      "@\"$VertexCountUint32\" = global i32 0\n"
      "define void @main() {\n  ret void\n}\n"
      "!vtarn_cb_locations = !{!0, !1}\n"
      "!0 = !{ptr @\"$LWMPrimSizeUint32\", <7 x i32> <i32 14, i32 -1, i32 0, "
      "i32 0, i32 4, i32 0, i32 0>}\n"
      "!1 = !{ptr @\"$VertexCountUint32\", <7 x i32> <i32 14, i32 -1, i32 4, "
      "i32 0, i32 8, i32 0, i32 0>}\n";
  auto V = IrStage::load(Merged, 0, Error);
  ASSERT_TRUE(V) << Error;
  ExecEnvironment VEnv(3, 1);
  V->layoutUniforms(VEnv);
  EXPECT_EQ(VEnv.constantWord(14, 0), 3u * 32u);
  EXPECT_EQ(VEnv.constantWord(14, 4), 3u);
}

// Two routes of one program name an output differently: the outputs pair
// by the location of their symbol records (low 20 bits of the layout word,
// in components), built-ins and outputs without a location by name.
TEST(ExecAgreement, RoutesPairOutputsByLocation) {
  auto stage = [](const char *First, const char *Second, uint64_t Loc1,
                  uint64_t Loc2) {
    std::string T =
        std::string("target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
                    "@") +
        First + " = external global float\n@" + Second +
        " = external global float\n"
        "@gl_Position = external global float\n"
        "declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr, float, "
        "i32, i32)\n"
        "define void @main() {\n"
        "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @" +
        First +
        ", float 1.0, i32 0, i32 1)\n"
        "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @" +
        Second +
        ", float 2.0, i32 0, i32 1)\n"
        "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr "
        "@gl_Position, float 3.0, i32 0, i32 1)\n"
        "  ret void\n}\n"
        "!vgpu.symbols.output = !{!0, !1, !2}\n"
        "!0 = !{ptr @" +
        First + ", i32 3, i32 1, i64 " + std::to_string(Loc1) +
        ", i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}\n"
        "!1 = !{ptr @" +
        Second + ", i32 3, i32 1, i64 " + std::to_string(Loc2) +
        ", i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}\n"
        "!2 = !{ptr @gl_Position, i32 3, i32 4, i64 64424574975, i32 0, "
        "i32 0, i32 undef, i32 0, i32 0, i32 1}\n";
    StageRun R;
    runStage(T, 0, ExecEnvironment(1, 0), R);
    return R;
  };
  // The high word of the layout (an output slot) does not take part.
  StageRun Glsl = stage("vA", "vB", (uint64_t(15) << 32) | 4, 8);
  StageRun Spirv = stage("outB", "outA", 8, 4);
  ASSERT_EQ(Glsl.Info[OutputKey("vA", 0)].Location, 4);
  EXPECT_EQ(Glsl.Info[OutputKey("gl_Position", 0)].Location, -1);
  nameByLocation(Glsl, Spirv);
  ASSERT_FALSE(Spirv.Lanes.empty());
  const auto &O = Spirv.Lanes[0].Outputs;
  EXPECT_EQ(O.size(), 3u);
  EXPECT_EQ(O.count(OutputKey("vA", 0)) ? O.at(OutputKey("vA", 0)) : 0u,
            floatBits(2.0f))
      << "outA sits at vA's location";
  EXPECT_EQ(O.count(OutputKey("vB", 0)) ? O.at(OutputKey("vB", 0)) : 0u,
            floatBits(1.0f));
  EXPECT_EQ(O.count(OutputKey("gl_Position", 0)), 1u);
  EXPECT_EQ(Spirv.Info.count(OutputKey("outA", 0)), 0u);

  // Varyings a later stage reads leave the comparison; built-ins stay.
  dropLocatedOutputs(Spirv);
  EXPECT_EQ(Spirv.Lanes[0].Outputs.size(), 1u);
  EXPECT_EQ(Spirv.Lanes[0].Outputs.count(OutputKey("gl_Position", 0)), 1u);
  EXPECT_EQ(Spirv.Info.size(), 1u);
}

// The instruction a differing output names: the last one whose listing
// writes the output's register.
TEST(ExecMachineSide, ListingDestinations) {
  struct Case {
    const char *Text;
    int32_t First;
    uint32_t Count;
    bool Half;
  } Cases[] = {
      {"mov.f32f32 r2.x, (1.000000);", 8, 1, false},
      {"(rpt1)bary.f (ei)r0.z, (r)0, r0.x;", 2, 2, false},
      {"(sy)(nop3) mul.f r0.z, c8.z, r0.z;", 2, 1, false},
      {"sam (f32)(xyzO)r0.x, r0.z, s#0, t#0;", 0, 4, false},
      {"add.f hr1.y, hr0.x, hr0.y;", 5, 1, true},
      {"stp.f32 p[r0.y], r1.x, 4;", -1, 0, false},
      {"(rpt2)nop ;", -1, 0, false},
  };
  for (const Case &C : Cases) {
    Destination D = destinationOf(C.Text);
    EXPECT_EQ(D.First, C.First) << C.Text;
    if (C.First >= 0) {
      EXPECT_EQ(D.Count, C.Count) << C.Text;
      EXPECT_EQ(D.Half, C.Half) << C.Text;
    }
  }
}

// A texture read's kind comes from its own fields: on a unit that holds a
// cube map, a 2D shadow read (.s, three coordinates) reads the 2D texel at
// its position and only a read with .3d reads a cube face.
TEST(ExecMachineSide, TextureReadKindFromTheWord) {
  ExecEnvironment Env(3, 0);
  Env.setCubeUnit(0);
  MachineShader Shader;
  const float C[3] = {0.3f, 0.3f, 0.5f};
  auto request = [&](bool Is3D, bool Shadow) {
    TextureRequest T;
    T.Opcode = 3; // sam
    T.Format = 1; // f32
    T.Is3D = Is3D;
    T.Shadow = Shadow;
    T.NumCoords = 2 + Is3D + Shadow;
    for (unsigned K = 0; K != 3; ++K)
      std::memcpy(&T.Coords[K], &C[K], 4);
    return T;
  };
  std::array<uint32_t, 4> Flat = Env.sample(0, C[0], C[1], 0, false);
  std::array<uint32_t, 4> Cube = Env.sampleCube(0, C[0], C[1], C[2], false);
  ASSERT_NE(Flat, Cube) << "the fixture needs texels that differ";
  struct Case {
    bool Is3D, Shadow;
    const std::array<uint32_t, 4> &Want;
  } Cases[] = {{false, true, Flat}, {true, false, Cube}, {true, true, Cube}};
  for (const Case &K : Cases) {
    SCOPED_TRACE(std::string(K.Is3D ? ".3d" : "") + (K.Shadow ? ".s" : ""));
    uint32_t Got[4];
    ASSERT_TRUE(readTexture(Shader, Env, request(K.Is3D, K.Shadow), Got));
    EXPECT_EQ((std::array<uint32_t, 4>{Got[0], Got[1], Got[2], Got[3]}),
              K.Want);
  }
}

// Output component Name[C] of lane 0 (0 when the run has none).
uint32_t outWord(const StageRun &R, const char *Name, unsigned C) {
  auto It = R.Lanes[0].Outputs.find({Name, C});
  EXPECT_NE(It, R.Lanes[0].Outputs.end()) << "no " << Name << "[" << C << "]";
  return It == R.Lanes[0].Outputs.end() ? 0 : It->second;
}

// A sized constant load reads its row whole: where the module reads a base
// pointer, the byte operand restates the row's offset and adds nothing.
TEST(ExecIrSide, SizedConstantLoadsReadTheirRow) {
  struct Case {
    const char *Pointer; // the first operand
    unsigned Row, Bytes;
  } Cases[] = {
      {"ptr null", 2, 0},                     // no base pointer
      {"ptr addrspace(1) %base", 1, 16},      // base pointer: row 1 at 16
      {"ptr addrspace(1) %base", 3, 48},
  };
  for (const Case &C : Cases) {
    std::string Text =
        "target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
        "@cb_addresses = global <20 x i32> undef\n"
        "@o = external global <4 x float>\n"
        "declare i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr, i32, i32)\n"
        "declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr "
        "addrspace(1), i32, i32, i32, i32, i32, i32, i32)\n"
        "declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr, i32, i32, "
        "i32, i32, i32, i32, i32)\n"
        "declare void @llvm.vgpu.global.fset.reg.p0v4f32.v4f32(ptr, <4 x "
        "float>, i32, i32)\n"
        "define void @main() {\n"
        "  %b = call i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr "
        "@cb_addresses, i32 15, i32 1)\n"
        "  %base = inttoptr i32 %b to ptr addrspace(1)\n"
        "  %v = call <4 x float> @llvm.vgpu.sized.fldc.v4f32." +
        std::string(C.Bytes ? "p1i32" : "p0i64") + "(" + C.Pointer + ", i32 " +
        std::to_string(C.Row) + ", i32 15, i32 " + std::to_string(C.Bytes) +
        ", i32 0, i32 128, i32 -1, i32 -1)\n"
        "  call void @llvm.vgpu.global.fset.reg.p0v4f32.v4f32(ptr @o, <4 x "
        "float> %v, i32 0, i32 4)\n"
        "  ret void\n}\n";
    ExecEnvironment Env(5, 2);
    StageRun R;
    ASSERT_TRUE(runStage(Text, 0, Env, R)) << C.Pointer;
    for (unsigned K = 0; K < 4; ++K)
      EXPECT_EQ(outWord(R, "o", K),
                Env.constantWord(15, 16 * C.Row + 4 * K))
          << "row " << C.Row << " byte operand " << C.Bytes << " component "
          << K;
  }
}

// A multiview stage reads the view its environment holds, as the view
// index input and as the named constant; every other value is the same for
// each view.
TEST(ExecIrSide, ViewIndexOfAMultiviewStage) {
  const std::string Text =
      "target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
      "@gl_ViewID_OVR = external global i32\n"
      "@a = external global float\n"
      "@\"$GLViewIDUint32\" = global i32 0\n"
      "@v = external global i32\n@w = external global i32\n"
      "@x = external global float\n"
      "declare i32 @llvm.vgpu.global.iget.reg.i32.p0i32(ptr, i32, i32)\n"
      "declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr, i32, i32)\n"
      "declare <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr, i32, i32, "
      "i32, i32, i32, i32, i32)\n"
      "declare void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr, i32, i32, "
      "i32)\n"
      "declare void @llvm.vgpu.global.fset.reg.p0f32.f32(ptr, float, i32, "
      "i32)\n"
      "define void @main() {\n"
      "  %i = call i32 @llvm.vgpu.global.iget.reg.i32.p0i32(ptr "
      "@gl_ViewID_OVR, i32 0, i32 1)\n"
      "  %c = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 "
      "0, i32 14, i32 0, i32 0, i32 4, i32 -1, i32 -1)\n"
      "  %c0 = extractelement <4 x i32> %c, i32 0\n"
      "  %f = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @a, i32 0, "
      "i32 1)\n"
      "  call void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr @v, i32 %i, i32 "
      "0, i32 1)\n"
      "  call void @llvm.vgpu.global.iset.reg.p0i32.i32(ptr @w, i32 %c0, i32 "
      "0, i32 1)\n"
      "  call void @llvm.vgpu.global.fset.reg.p0f32.f32(ptr @x, float %f, "
      "i32 0, i32 1)\n"
      "  ret void\n}\n"
      "!vtarn_cb_locations = !{!0}\n"
      "!0 = !{ptr @\"$GLViewIDUint32\", <7 x i32> <i32 14, i32 -1, i32 0, "
      "i32 0, i32 4, i32 0, i32 0>}\n";
  std::string Error;
  auto S = IrStage::load(Text, 0, Error);
  ASSERT_TRUE(S) << Error;
  uint32_t Attribute = 0;
  for (unsigned View : {0u, 1u, 3u}) {
    ExecEnvironment Env(2, 5);
    Env.setView(View);
    S->layoutUniforms(Env);
    StageRun R;
    ASSERT_TRUE(S->run(Env, R, Error)) << Error;
    EXPECT_EQ(outWord(R, "v", 0), View);
    EXPECT_EQ(outWord(R, "w", 0), View);
    if (View == 0)
      Attribute = outWord(R, "x", 0);
    EXPECT_EQ(outWord(R, "x", 0), Attribute) << "view " << View;
  }
}

// A read-only storage buffer read as a texture: an image view of it (a
// kind-23 record naming its texture unit) and a buffer-texture read of the
// unit both show the buffer's words, one word or four a texel; a view of a
// unit the records give no buffer is refused by name.
TEST(ExecIrSide, ReadOnlyBuffersReadThroughTheirTexture) {
  auto text = [](const std::string &Load) {
    return std::string(
               "target datalayout = \"e-p:32:32-f32:32:32-i32:32:32\"\n"
               "@SrcImage = external global i32\n"
               "@o = external global <4 x float>\n"
               "declare <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32("
               "ptr, <2 x i32>, i32, <2 x i32>, i32, i32)\n"
               "declare <4 x float> @llvm.vgpu.isampler.v4f32.v2i32.v2i32.i32("
               "i32, <2 x i32>, <2 x i32>, i32, <4 x i32>, i16, i16)\n"
               "declare void @llvm.vgpu.global.fset.reg.p0v4f32.v4f32(ptr, <4 "
               "x float>, i32, i32)\n"
               "define void @main() {\n") +
           Load +
           "  call void @llvm.vgpu.global.fset.reg.p0v4f32.v4f32(ptr @o, <4 x "
           "float> %t, i32 0, i32 4)\n"
           "  ret void\n}\n"
           "!vgpu.symbols.const = !{!0}\n"
           "!0 = !{ptr @SrcImage, i32 23, i32 0, i32 1, i32 0, i32 0, i32 0, "
           "i32 0, i32 0, i32 0}\n";
  };
  const std::string View =
      "  %t = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr "
      "@SrcImage, <2 x i32> <i32 5, i32 0>, i32 0, <2 x i32> <i32 3, i32 64>, "
      "i32 0, i32 0)\n";
  const std::string Sampler =
      "  %t = call <4 x float> @llvm.vgpu.isampler.v4f32.v2i32.v2i32.i32(i32 "
      "0, <2 x i32> <i32 1, i32 0>, <2 x i32> <i32 5, i32 0>, i32 undef, <4 x "
      "i32> <i32 524544, i32 0, i32 0, i32 0>, i16 0, i16 0)\n";
  for (const std::string *Load : {&View, &Sampler})
    for (bool Rgba : {false, true}) {
      ExecEnvironment Env(4, 1);
      Env.setBufferTexture(1, {2, Rgba});
      StageRun R;
      ASSERT_TRUE(runStage(text(*Load), 5, Env, R));
      for (unsigned K = 0; K < 4; ++K) {
        uint32_t Want = Rgba ? Env.bufferWord(2, 80 + 4 * K)
                        : K == 0 ? Env.bufferWord(2, 20)
                        : K == 3 ? floatBits(1.0f)
                                 : 0u;
        EXPECT_EQ(outWord(R, "o", K), Want)
            << (Load == &View ? "view" : "sampler") << (Rgba ? " RGBA32" : " R32")
            << " component " << K;
      }
    }
  std::string Error;
  auto S = IrStage::load(text(View), 5, Error);
  ASSERT_TRUE(S) << Error;
  ExecEnvironment Env(4, 1);
  StageRun R;
  EXPECT_FALSE(S->run(Env, R, Error));
  EXPECT_NE(Error.find("SrcImage reads texture unit 1"), std::string::npos)
      << Error;
}

// A run with one position per view keeps, for a view, that view's position
// as gl_Position and every output that is no view's position.
TEST(ExecMachineSide, SelectViewKeepsOneViewsPosition) {
  MachineRun Run;
  Run.ViewPositions = {"gl_Position[0]", "gl_Position[1]"};
  Run.Lanes.resize(1);
  for (unsigned C = 0; C < 4; ++C) {
    Run.Lanes[0].Outputs[{"gl_Position[0]", C}] = 10 + C;
    Run.Lanes[0].Outputs[{"gl_Position[1]", C}] = 20 + C;
  }
  Run.Lanes[0].Outputs[{"vUv", 1}] = 7;
  Run.Writer[{"gl_Position[1]", 0}] = {3, "add.f r0.w, c16.x, r0.y;"};
  for (unsigned View : {0u, 1u}) {
    MachineRun R = Run;
    ASSERT_TRUE(selectView(R, View));
    const auto &O = R.Lanes[0].Outputs;
    EXPECT_EQ(O.size(), 5u);
    for (unsigned C = 0; C < 4; ++C)
      EXPECT_EQ(O.at(OutputKey("gl_Position", C)), 10 * (View + 1) + C);
    EXPECT_EQ(O.at(OutputKey("vUv", 1)), 7u);
    EXPECT_EQ(R.Writer.count(OutputKey("gl_Position", 0)), size_t(View == 1));
  }
  MachineRun R = Run;
  EXPECT_FALSE(selectView(R, 2));
}

// Programs linked with a path that needs programs of its own, against the
// same programs linked without it: two views with a position each on a
// chip with multiview, and buffers no stage writes read as textures.
TEST(ExecAgreement, MultiviewAndReadOnlyBuffersAgreeWithTheirIr) {
  ASSERT_TRUE(enterScratchDirectory());
  RunOptions Mv;
  Mv.Sets = 3;
  Mv.ChipId = 0x06060500u;
  Mv.Family = 3;
  Mv.Views = 2;
  RunOptions MvWith = Mv;
  MvWith.ClientOptions = {"enableHWStereoRendering",
                          "enableMultiPositionOutput"};
  RunOptions Stereo = Mv;
  Stereo.ClientOptions = {"enableHWStereoRendering"};
  // With stereo alone the vertex stage reads the view index from an input
  // register.
  const std::vector<std::string> Views = {
      "#version 300 es\n#extension GL_OVR_multiview2 : require\n"
      "layout(num_views = 2) in;\nin vec4 p;\nuniform mat4 m;\n"
      "out vec4 c;\nvoid main() { c = p.yxwz; gl_Position = m * p;\n"
      "  gl_Position.x += float(gl_ViewID_OVR) * 0.25; }\n",
      "#version 300 es\nprecision highp float;\nin vec4 c;\nout vec4 o;\n"
      "void main() { o = c * 0.5; }\n"};
  Verdict V;
  for (const RunOptions *With : {&MvWith, &Stereo}) {
    V = runOptionAgainstIr(Views, {0, 4}, Mv, *With);
    EXPECT_EQ(V.O, Outcome::Agree)
        << With->ClientOptions.size() << " options: " << V.Line;
  }
  // Out of the Mk3 legacy mode, whose buffers are addressed through base
  // pointers.
  RunOptions Rb;
  Rb.Sets = 3;
  Rb.ClientOptions = {"disableMk3LegacyMode"};
  RunOptions RbWith = Rb;
  RbWith.ClientOptions.push_back("enableUseTextureForROSSBO");
  V = runOptionAgainstIr(
      {"#version 310 es\nlayout(local_size_x = 4) in;\n"
       "layout(std430, binding = 3) buffer Src { vec4 v[]; } src;\n"
       "layout(std430, binding = 1) buffer Dst { vec4 v[]; } dst;\n"
       "layout(std430, binding = 0) buffer K { float k; } s;\n"
       "void main() { uint i = gl_GlobalInvocationID.x;\n"
       "  dst.v[i] = src.v[i + 1u] * s.k; }\n"},
      {5}, Rb, RbWith);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// vgpu-exec's lines and exit codes.
TEST(VgpuExec, VerdictLinesAndExitCodes) {
  // A folder of its own: runs of two trees may meet in the temporary one.
  vglc_test::ScopedTempDir Scratch("vglc-exec");
  const std::string &Dir = Scratch.path();
  std::ofstream(Dir + "/x.vert") << "#version 300 es\nin vec4 p;\n"
                                    "void main(){ gl_Position = p; }\n";
  std::ofstream(Dir + "/x.frag")
      << "#version 300 es\nprecision highp float;\nout vec4 o;\n"
         "void main(){ o = vec4(0.25, -3.5, 1e-3, 1.0); }\n";
  std::ofstream(Dir + "/bad.frag") << "#version 300 es\nvoid main(){ o; }\n";
  auto run = [&](const std::string &Args, std::string &Line) {
    std::string Out = Dir + "/vgpu-exec.out";
    int Rc = std::system(
        (std::string(VGPU_EXEC_PATH) + " " + Args + " >'" + Out + "' 2>&1")
            .c_str());
    std::ifstream In(Out);
    std::getline(In, Line);
    return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  };
  std::string Line;
  struct Case {
    std::string Args;
    int Code;
    const char *Prefix;
  } Cases[] = {
      {"--no-such-flag '" + Dir + "/x.vert'", 2, "vgpu-exec: unknown option"},
      {"--sets 0 '" + Dir + "/x.vert'", 2, "vgpu-exec: --sets"},
      {"--route metal '" + Dir + "/x.vert'", 2, "vgpu-exec: --route"},
      {"", 2, "vgpu-exec: no program files"},
      {"'" + Dir + "/x.vert' '" + Dir + "/bad.frag'", 1,
       "error: the frag stage does not compile"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(run(C.Args, Line), C.Code) << C.Args;
    EXPECT_EQ(Line.rfind(C.Prefix, 0), 0u) << C.Args << ": " << Line;
  }
  // A program that links gets one verdict line; only agreement exits 0.
  int Rc = run("--sets 2 '" + Dir + "/x.vert' '" + Dir + "/x.frag'", Line);
  bool Agree = Line.rfind("agree: ", 0) == 0;
  EXPECT_TRUE(Agree || Line.rfind("differ: ", 0) == 0) << Line;
  EXPECT_EQ(Rc, Agree ? 0 : 1) << Line;
  if (Agree) {
    EXPECT_NE(Line.find(" outputs x 2 sets"), std::string::npos) << Line;
  }
}

} // namespace

namespace {
// The texel a texelFetch of (1, 2) at level 0 reads from Unit, as floats.
std::array<uint32_t, 4> fetchOf(const ExecEnvironment &Env, unsigned Unit) {
  return Env.fetch(Unit, 0, 1, 2, 0, false);
}
} // namespace

// Elements of a sampler array read their own units, by a constant index
// (also as a function's argument) and by a uniform that holds 1 (u_one),
// beside two plain samplers, on both
// routes: each read is the texel of the unit its record gives it (a GLSL
// sampler stays on unit 0 and an element takes the array's unit plus its
// index; the SPIR-V route's samplers take their units in declaration
// order). The stage module names each element's handle pair, and the
// objects agree with it.
TEST(ExecAgreement, SamplerArrayElementsReadTheirOwnUnits) {
  ASSERT_TRUE(enterScratchDirectory());
  const std::string Vertex = "#version 320 es\nin vec4 p;\n"
                             "void main() { gl_Position = p; }\n";
  auto Fragment = [](bool Computed) {
    return std::string(
               "#version 320 es\nprecision highp float;\n"
               "uniform highp sampler2D s[3];\nuniform highp sampler2D a;\n"
               "uniform highp sampler2D b;\nuniform int u_one;\n"
               "layout(location = 0) out vec4 c0;\n"
               "layout(location = 1) out vec4 c1;\n"
               "layout(location = 2) out vec4 c2;\n"
               "layout(location = 3) out vec4 c3;\n"
               "vec4 at21(highp sampler2D m) {\n"
               "  return texelFetch(m, ivec2(2, 1), 0);\n}\n"
               "void main() {\n"
               "  c0 = texelFetch(s[0], ivec2(1, 2), 0);\n"
               "  c1 = texelFetch(s[2], ivec2(1, 2), 0);\n"
               "  c2 = vec4(texelFetch(a, ivec2(1, 2), 0).xy, at21(s[2]).zw);\n") +
           (Computed ? "  c3 = vec4(texelFetch(b, ivec2(1, 2), 0).xy,\n"
                       "            texelFetch(s[u_one], ivec2(1, 2), 0).zw);\n"
                     : "  c3 = texelFetch(b, ivec2(1, 2), 0);\n") +
           "}\n";
  };
  struct Case {
    Route R;
    const char *Name;
    // The units of s[0], s[2], a, b and s[u_one].
    unsigned Units[5];
  } Cases[] = {{Route::Glsl, "GLSL", {0, 2, 0, 0, 1}},
               {Route::Spirv, "SPIR-V", {0, 2, 3, 4, 1}}};
  bool Glslang = std::system("glslangValidator --version >/dev/null 2>&1") == 0;
  for (const Case &C : Cases) {
    if (C.R == Route::Spirv && !Glslang)
      continue;
    RunOptions O;
    O.R = C.R;
    std::map<unsigned, std::string> Modules;
    std::string Error;
    ASSERT_TRUE(linkStageModules({Vertex, Fragment(true)}, {0, 4}, O, Modules,
                                 Error))
        << C.Name << ": " << Error;
    const std::string &M = Modules[4];
    // The handle pairs of the six fetches, in their order (at21's inlined).
    std::vector<std::string> Pairs;
    static const std::regex Fetch(
        R"re(@llvm\.vgpu\.isampler\.[^(]*\(i32 2, <2 x i16> (zeroinitializer|<i16 \d+, i16 \d+>|%\d+),)re");
    for (std::sregex_iterator I(M.begin(), M.end(), Fetch), E; I != E; ++I)
      Pairs.push_back((*I)[1].str());
    ASSERT_EQ(Pairs.size(), 6u) << C.Name << "\n" << M;
    EXPECT_EQ(Pairs[0], "zeroinitializer") << C.Name;
    EXPECT_EQ(Pairs[1], "<i16 2, i16 2>") << C.Name;
    EXPECT_EQ(Pairs[3], "<i16 2, i16 2>") << C.Name << ": at21(s[2])";
    EXPECT_EQ(Pairs[5].rfind('%', 0), 0u) << C.Name << ": " << Pairs[5];

    std::string Why;
    auto S = IrStage::load(M, 4, Why);
    ASSERT_TRUE(S) << C.Name << ": " << Why;
    ExecEnvironment Env(1, 0);
    S->layoutUniforms(Env);
    StageRun R;
    ASSERT_TRUE(S->run(Env, R, Why)) << C.Name << ": " << Why;
    ASSERT_FALSE(R.Lanes.empty());
    auto Out = [&](unsigned K, unsigned Comp) {
      auto It = R.Lanes[0].Outputs.find({"c" + std::to_string(K), Comp});
      EXPECT_NE(It, R.Lanes[0].Outputs.end())
          << C.Name << ": no c" << K << "[" << Comp << "]";
      return It == R.Lanes[0].Outputs.end() ? 0xDEADBEEFu : It->second;
    };
    for (unsigned K = 0; K < 4; ++K)
      for (unsigned Comp = 0; Comp < 4; ++Comp) {
        unsigned Unit = K == 3 && Comp >= 2 ? C.Units[4] : C.Units[K];
        std::array<uint32_t, 4> T = fetchOf(Env, Unit);
        if (K == 2 && Comp >= 2) {
          // at21(s[2]), which the SPIR-V route returns at 16 bits.
          T = Env.fetch(C.Units[1], 0, 2, 1, 0, false);
          EXPECT_NEAR(bitsFloat(Out(K, Comp)), bitsFloat(T[Comp]), 1.0 / 1024)
              << C.Name << ": c2[" << Comp << "] of unit " << C.Units[1];
          continue;
        }
        EXPECT_EQ(Out(K, Comp), T[Comp])
            << C.Name << ": c" << K << "[" << Comp << "] of unit " << Unit;
      }
    ASSERT_NE(fetchOf(Env, 0), fetchOf(Env, 2)) << "units 0 and 2 alike";

    // The objects, with the constant indexes and with s[u_one], whose
    // sampler and texture the registers supply.
    RunOptions Both;
    Both.R = C.R;
    Both.Sets = 2;
    for (bool Computed : {false, true}) {
      Verdict V = runProgramTexts({Vertex, Fragment(Computed)}, {0, 4}, Both);
      EXPECT_EQ(V.O, Outcome::Agree)
          << C.Name << (Computed ? ", s[u_one]" : "") << ": " << V.Line;
    }
  }
}
