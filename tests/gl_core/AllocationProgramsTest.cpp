//===- AllocationProgramsTest.cpp - Registers and memory after allocation -===//
//
// The programs of tests/gl_core/programs/alloc_* linked by vglcc and read
// back from their listings and metadata: the second barycentric coordinate
// outlives the last interpolation, a half loop stays in half registers,
// private stores and spills land at addresses of their own inside the
// reported scratch (through both pipelines), a flat 32-bit varying loads
// 32-bit data, a private array beyond the fiber's limit is refused, and a
// compute shader's image load and store name their own images, also as
// elements of an image array, and elements of a sampler array sample their
// own slots.
//
//===----------------------------------------------------------------------===//
#include "ScopedTempDir.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string capture(const std::string &Cmd, int &Rc) {
  FILE *P = ::popen((Cmd + " 2>&1").c_str(), "r");
  std::string Out;
  char Buf[4096];
  for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  Rc = P ? ::pclose(P) : -1;
  return Out;
}

fs::path programDir(const std::string &Name) {
  return fs::path(VGLC_SOURCE_DIR) / "tests/gl_core/programs" / Name;
}

std::vector<std::string> stageFiles(const std::string &Name) {
  std::vector<std::string> Files;
  for (const auto &E : fs::directory_iterator(programDir(Name)))
    if (E.path().filename() != "glslang-verdict")
      Files.push_back(E.path().string());
  std::sort(Files.begin(), Files.end());
  return Files;
}

// A link's output folder goes with it.
struct Link {
  int Rc = 0;
  std::string Out;
  std::unique_ptr<vglc_test::ScopedTempDir> Scratch;
  fs::path dir() const { return Scratch->path(); }
};

Link link(const std::vector<std::string> &Files, const std::string &Tag) {
  Link L;
  L.Scratch = std::make_unique<vglc_test::ScopedTempDir>("vglc-alloc-" + Tag);
  std::string Cmd = std::string(VGLCC_PATH) + " link --disassemble --metadata -o '" +
                    L.dir().string() + "'";
  for (const std::string &F : Files)
    Cmd += " '" + F + "'";
  L.Out = capture(Cmd, L.Rc);
  return L;
}

// The listing lines of the hardware shader named by Stage ("PS", "CS").
std::vector<std::string> listing(const std::string &Out, const std::string &Stage) {
  std::vector<std::string> Lines;
  std::istringstream In(Out);
  bool On = false;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("== ", 0) == 0) {
      On = Line.find("-" + Stage + " ==") != std::string::npos;
      continue;
    }
    static const std::regex Word(R"(^\s*\d+\[[0-9a-f]{8}_[0-9a-f]{8}\] )");
    if (On && std::regex_search(Line, Word))
      Lines.push_back(Line.substr(Line.find("] ") + 2));
  }
  return Lines;
}

long scratchBytes(const std::string &Out) {
  std::smatch M;
  static const std::regex Scratch(R"(scratchSizeInDWORDs:\s*(\d+))");
  return std::regex_search(Out, M, Scratch) ? 4 * std::stol(M[1]) : -1;
}

// Mnemonic and operands of a listing line, the modifiers in parentheses
// taken off.
void split(const std::string &Line, std::string &Mnemonic,
           std::vector<std::string> &Ops) {
  std::string S = std::regex_replace(Line, std::regex(R"(\([a-z0-9]+\))"), "");
  std::istringstream In(S);
  In >> Mnemonic;
  Ops.clear();
  std::string Rest;
  std::getline(In, Rest);
  std::istringstream Parts(Rest);
  for (std::string Op; std::getline(Parts, Op, ',');) {
    Op.erase(0, Op.find_first_not_of(' '));
    Op.erase(Op.find_last_not_of(" ;") + 1);
    if (!Op.empty())
      Ops.push_back(Op);
  }
}

// Private addresses "p[rN.c-OFF]" of the stores, and the lowest offset of
// any private access.
struct PrivateUse {
  std::map<std::string, int> Stores;
  unsigned NumStores = 0;
  long Deepest = 0;
};

PrivateUse privateUse(const std::vector<std::string> &Lines) {
  PrivateUse U;
  static const std::regex Addr(R"(p\[([^\]]*)\])");
  for (const std::string &L : Lines) {
    std::smatch M;
    if (!std::regex_search(L, M, Addr))
      continue;
    std::string A = M[1];
    size_t Minus = A.find('-');
    if (Minus != std::string::npos)
      U.Deepest = std::max(U.Deepest, std::stol(A.substr(Minus + 1)));
    if (L.find("stp.") != std::string::npos) {
      ++U.Stores[A];
      ++U.NumStores;
    }
  }
  return U;
}

TEST(AllocationPrograms, SecondBarycentricOutlivesLastInterpolation) {
  Link L = link(stageFiles("alloc_interpolate"), "bary");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  std::vector<std::string> Lines = listing(L.Out, "PS");
  size_t Last = 0;
  std::string Pair;
  for (size_t I = 0; I != Lines.size(); ++I) {
    std::string Mn;
    std::vector<std::string> Ops;
    split(Lines[I], Mn, Ops);
    if (Mn.rfind("bary.", 0) == 0 && Ops.size() == 3) {
      Last = I;
      Pair = Ops[2];
    }
  }
  ASSERT_FALSE(Pair.empty()) << "no interpolation in the listing";
  // The pair is the named register and the next component.
  std::string Second = Pair.substr(0, Pair.size() - 1) +
                       char(Pair.back() == 'w' ? 'x' : Pair.back() == 'z' ? 'w'
                                                 : Pair.back() == 'y' ? 'z' : 'y');
  for (size_t I = 0; I < Last; ++I) {
    std::string Mn;
    std::vector<std::string> Ops;
    split(Lines[I], Mn, Ops);
    if (Ops.empty() || Mn.rfind("bary.", 0) == 0 || Mn.rfind("st", 0) == 0)
      continue;
    EXPECT_NE(Ops[0], Second) << "written before the last interpolation: " << Lines[I];
    EXPECT_NE(Ops[0], Pair) << "written before the last interpolation: " << Lines[I];
  }
}

TEST(AllocationPrograms, HalfLoopStaysInHalfRegisters) {
  Link L = link(stageFiles("alloc_accumulate"), "acc");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  unsigned Arith = 0;
  for (const std::string &Line : listing(L.Out, "PS")) {
    std::string Mn;
    std::vector<std::string> Ops;
    split(Line, Mn, Ops);
    if (Mn != "mad.f16" && Mn != "add.f" && Mn != "mul.f")
      continue;
    ++Arith;
    for (const std::string &Op : Ops)
      EXPECT_TRUE(Op.rfind("r", 0) != 0 && Op.rfind("c", 0) != 0)
          << "a full register in the half arithmetic: " << Line;
  }
  EXPECT_GE(Arith, 3u);
}

TEST(AllocationPrograms, PrivateArrayStoresAtTheirOwnAddresses) {
  Link L = link(stageFiles("alloc_private_array"), "array");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  PrivateUse U = privateUse(listing(L.Out, "PS"));
  long Scratch = scratchBytes(L.Out);
  EXPECT_GE(Scratch, 640) << "40 vec4 need 640 bytes";
  EXPECT_LE(U.Deepest, Scratch);
  // 40 stores of the array and the output's.
  EXPECT_GE(U.Stores.size(), 40u);
  for (const auto &[A, N] : U.Stores)
    EXPECT_EQ(N, 1) << N << " stores at p[" << A << "]";
}

TEST(AllocationPrograms, SpillsOfSixtyLiveVec4AtTheirOwnAddresses) {
  std::vector<std::string> Files = stageFiles("alloc_live_compute");
  Link L = link(Files, "live");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  PrivateUse U = privateUse(listing(L.Out, "CS"));
  long Scratch = scratchBytes(L.Out);
  ASSERT_GT(U.NumStores, 100u) << "the program no longer spills";
  EXPECT_GT(Scratch, 0);
  EXPECT_LE(U.Deepest, Scratch);
  int Top = 0;
  for (const auto &[A, N] : U.Stores)
    Top = std::max(Top, N);
  EXPECT_LE(2 * Top, int(U.NumStores));

  // Both pipelines on the module the link compiled: spill stores to frame
  // slots reach the end with distinct offsets below the stack pointer.
  fs::path Module = L.dir() / (fs::path(Files[0]).filename().string() + ".ll");
  ASSERT_TRUE(fs::exists(Module));
  for (const char *Pipeline : {"simple", "full"}) {
    int Rc;
    std::string MIR = capture(std::string(VGPU_LLC_PATH) + " --pipeline=" + Pipeline +
                                  " --stop-after=VGPUNopInserter -o - '" +
                                  Module.string() + "'",
                              Rc);
    ASSERT_EQ(Rc, 0) << Pipeline << ": " << MIR.substr(0, 2000);
    EXPECT_EQ(MIR.find("%stack."), std::string::npos)
        << Pipeline << ": a frame index reaches the encoder";
    std::map<std::string, int> Offsets;
    unsigned Stores = 0;
    static const std::regex Store(R"(FSTOREp (\$[a-z0-9_]+), (-\d+),)");
    for (auto It = std::sregex_iterator(MIR.begin(), MIR.end(), Store);
         It != std::sregex_iterator(); ++It) {
      ++Offsets[(*It)[1].str() + (*It)[2].str()];
      ++Stores;
    }
    EXPECT_GT(Stores, 100u) << Pipeline;
    int Most = 0;
    for (const auto &[O, N] : Offsets)
      Most = std::max(Most, N);
    EXPECT_LE(2 * Most, int(Stores)) << Pipeline;
  }
}

TEST(AllocationPrograms, FlatIntegerVaryingLoadsItsWidth) {
  Link L = link(stageFiles("alloc_flat_ivec2"), "flat");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  unsigned Loads = 0;
  for (const std::string &Line : listing(L.Out, "PS"))
    if (Line.find("ldlv") != std::string::npos) {
      ++Loads;
      EXPECT_NE(Line.find("ldlv.f32 r"), std::string::npos) << Line;
    }
  EXPECT_EQ(Loads, 2u);
}

TEST(AllocationPrograms, PrivateMemoryBeyondTheFiberLimitIsRefused) {
  vglc_test::ScopedTempDir Scratch("vglc-alloc-big");
  fs::path Dir = Scratch.path();
  struct Case {
    const char *Array;
    bool Links;
  } Cases[] = {{"vec4 a[1024]", true}, {"float a[268435456]", false}};
  for (const Case &C : Cases) {
    fs::path Src = Dir / "big.comp";
    std::ofstream(Src) << "#version 310 es\n"
                          "layout(local_size_x = 1) in;\n"
                          "layout(std430, binding = 0) buffer B { float b[]; };\n"
                          "void main() {\n  "
                       << C.Array
                       << ";\n  for (int i = 0; i < a.length(); i += 64) "
                          "a[i] = float(i) * a[0];\n"
                          "  b[0] = float(a[int(gl_GlobalInvocationID.x)]);\n}\n";
    Link L = link({Src.string()}, "limit");
    if (C.Links) {
      EXPECT_EQ(L.Rc, 0) << C.Array << ": " << L.Out;
      EXPECT_GE(scratchBytes(L.Out), 16384) << C.Array;
    } else {
      EXPECT_NE(L.Rc, 0) << C.Array;
      EXPECT_NE(L.Out.find("private memory beyond the"), std::string::npos)
          << C.Array << ": " << L.Out.substr(0, 2000);
    }
  }
}

// The line that last wrote the address register of the store at Lines[Store]
// ("g[rN.c]"), empty when there is none.
std::string addressBase(const std::vector<std::string> &Lines, int Store) {
  std::string M;
  std::vector<std::string> StoreOps;
  split(Lines[Store], M, StoreOps);
  std::smatch A;
  if (StoreOps.empty() ||
      !std::regex_match(StoreOps[0], A, std::regex(R"(g\[(h?r\d+\.[xyzw])\])")))
    return "";
  for (int I = Store - 1; I >= 0; --I) {
    std::vector<std::string> Ops;
    split(Lines[I], M, Ops);
    if (!Ops.empty() && Ops[0] == A[1].str())
      return Lines[I];
  }
  return "";
}

// Two images of a compute shader, one read and the other written, in both
// orders of first reference and binding: the records give each its slot
// (the read and write masks of the metadata), the stage module lists each
// with that slot (kind 27, the slot in the low 20 bits of its location), the
// load and the store name their own image's slot, and the store's address
// is built from its own image's information constants (c448 + slot).
TEST(AllocationPrograms, ImageLoadAndStoreNameTheirOwnImages) {
  vglc_test::ScopedTempDir Scratch("vglc-image-units");
  fs::path Dir = Scratch.path();
  struct Case {
    unsigned Src, Dst;
    const char *Body;
  } Cases[] = {
      {0, 1, "  vec4 c = imageLoad(src, p);\n  imageStore(dst, p, c * 0.5);\n"},
      {1, 0, "  vec4 c = imageLoad(src, p);\n  imageStore(dst, p, c * 0.5);\n"},
      {0, 1, "  imageStore(dst, p, imageLoad(src, p) * 0.5);\n"},
  };
  unsigned N = 0;
  for (const Case &C : Cases) {
    std::string Tag = "images" + std::to_string(N++);
    fs::path Src = Dir / (Tag + ".comp");
    std::ofstream(Src)
        << "#version 310 es\nprecision highp float;\nprecision highp image2D;\n"
           "layout(local_size_x = 8, local_size_y = 8) in;\n"
           "layout(rgba32f, binding = "
        << C.Src << ") readonly uniform image2D src;\n"
        << "layout(rgba32f, binding = " << C.Dst
        << ") writeonly uniform image2D dst;\n"
           "void main() {\n  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
        << C.Body << "}\n";
    Link L = link({Src.string()}, Tag);
    ASSERT_EQ(L.Rc, 0) << L.Out;

    auto maskSlot = [&](const std::string &Name) {
      std::smatch M;
      std::regex R(Name + R"(:[^\n]*\n(?:[^\n]*\n){2}\s*words\[0\]:\s*0x([0-9a-f]+))");
      if (!std::regex_search(L.Out, M, R))
        return -1L;
      unsigned long Mask = std::stoul(M[1], nullptr, 16);
      if (!Mask || (Mask & (Mask - 1)))
        return -1L;
      long S = 0;
      while (!(Mask & 1)) {
        Mask >>= 1;
        ++S;
      }
      return S;
    };
    long Read = maskSlot("nonBufferUavReadMask");
    long Write = maskSlot("nonBufferUavWriteMask");
    ASSERT_GE(Read, 0) << L.Out;
    ASSERT_GE(Write, 0) << L.Out;
    EXPECT_NE(Read, Write) << Tag;

    std::ifstream In(L.dir() / (Tag + ".comp.ll"));
    std::stringstream Module;
    Module << In.rdbuf();
    std::string Text = Module.str();
    std::map<std::string, long> Slot = {{"src", -1}, {"dst", -1}};
    static const std::regex Node(R"(!\{ptr @(src|dst), i32 27, i32 \d+, i64 (\d+),)");
    for (std::sregex_iterator I(Text.begin(), Text.end(), Node), E; I != E; ++I)
      Slot[(*I)[1]] = std::stol((*I)[2]) & 0xFFFFF;
    EXPECT_EQ(Slot["src"], Read) << Tag << "\n" << Text;
    EXPECT_EQ(Slot["dst"], Write) << Tag << "\n" << Text;

    std::vector<std::string> Lines = listing(L.Out, "CS");
    int Load = -1, Store = -1;
    for (size_t I = 0; I < Lines.size(); ++I) {
      if (Lines[I].find("ldgb.") != std::string::npos)
        Load = int(I);
      if (Lines[I].find("stgb.") != std::string::npos)
        Store = int(I);
    }
    ASSERT_GE(Load, 0) << L.Out;
    ASSERT_GE(Store, 0) << L.Out;
    std::string M;
    std::vector<std::string> LoadOps, StoreOps;
    split(Lines[Load], M, LoadOps);
    split(Lines[Store], M, StoreOps);
    ASSERT_FALSE(LoadOps.empty());
    ASSERT_EQ(StoreOps.size(), 4u) << Lines[Store];
    EXPECT_EQ(LoadOps.back(), std::to_string(Read)) << Tag << ": " << Lines[Load];
    EXPECT_EQ(StoreOps.back(), std::to_string(Write)) << Tag << ": " << Lines[Store];
    std::string Base = addressBase(Lines, Store);
    EXPECT_NE(Base.find("add.s"), std::string::npos) << Tag << ": " << Base;
    EXPECT_NE(Base.find("c" + std::to_string(448 + Write) + ".x"),
              std::string::npos)
        << Tag << ": " << Base;
  }
}

// An array of three storage images: the array keeps its global (listed as
// a kind-27 constant symbol) and each element a global of its own (kind 15,
// slot base + element), so the two loads read elements 0 and 1 and the
// store writes element 2, its address from element 2's information
// constants (c450). The hardware-shader dump prints the array's symbol
// record as it was declared.
TEST(AllocationPrograms, ImageArrayElementsNameTheirOwnSlots) {
  vglc_test::ScopedTempDir Scratch("vglc-image-array");
  fs::path Dir = Scratch.path();
  fs::path Src = Dir / "imgs.comp";
  std::ofstream(Src)
      << "#version 310 es\nlayout(local_size_x = 1) in;\n"
         "layout(binding=0, r32f) uniform highp image2D imgs[3];\n"
         "void main() {\n  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
         "  vec4 v = imageLoad(imgs[0], p) + imageLoad(imgs[1], p);\n"
         "  imageStore(imgs[2], p, v);\n}\n";
  Link L = link({Src.string()}, "image-array");
  ASSERT_EQ(L.Rc, 0) << L.Out;

  std::ifstream In(L.dir() / "imgs.comp.ll");
  std::stringstream Module;
  Module << In.rdbuf();
  std::string Text = Module.str();
  EXPECT_TRUE(std::regex_search(Text, std::regex(R"(!\{ptr @imgs, i32 27, )")))
      << Text;
  std::map<std::string, long> Slot;
  static const std::regex Node(
      R"re(!\{ptr @"imgs\[(\d)\]", i32 15, i32 1, i64 (\d+),)re");
  for (std::sregex_iterator I(Text.begin(), Text.end(), Node), E; I != E; ++I)
    Slot[(*I)[1]] = std::stol((*I)[2]) & 0xFFFFF;
  EXPECT_EQ(Slot, (std::map<std::string, long>{{"0", 0}, {"1", 1}, {"2", 2}}))
      << Text;
  static const std::regex Call(
      R"re(@llvm\.vgpu\.image\.(load|store)[^(]*\(ptr nonnull @"imgs\[(\d)\]")re");
  std::vector<std::string> Calls;
  for (std::sregex_iterator I(Text.begin(), Text.end(), Call), E; I != E; ++I)
    Calls.push_back((*I)[1].str() + " " + (*I)[2].str());
  EXPECT_EQ(Calls, (std::vector<std::string>{"load 0", "load 1", "store 2"}))
      << Text;

  std::vector<std::string> Lines = listing(L.Out, "CS");
  std::vector<std::string> Loads;
  int Store = -1;
  for (size_t I = 0; I < Lines.size(); ++I) {
    std::string M;
    std::vector<std::string> Ops;
    split(Lines[I], M, Ops);
    if (M.rfind("ldgb.", 0) == 0 && !Ops.empty())
      Loads.push_back(Ops.back());
    if (M.rfind("stgb.", 0) == 0) {
      ASSERT_EQ(Ops.size(), 4u) << Lines[I];
      EXPECT_EQ(Ops.back(), "2") << Lines[I];
      Store = int(I);
    }
  }
  std::sort(Loads.begin(), Loads.end());
  EXPECT_EQ(Loads, (std::vector<std::string>{"0", "1"})) << L.Out;
  ASSERT_GE(Store, 0) << L.Out;
  std::string Base = addressBase(Lines, Store);
  EXPECT_NE(Base.find("add.s"), std::string::npos) << Base;
  EXPECT_NE(Base.find("c450.x"), std::string::npos) << Base;

  int Rc = 0;
  std::string Dump = capture(std::string(VGLCC_PATH) + " link --dump-hw '" +
                                 Src.string() + "'",
                             Rc);
  ASSERT_EQ(Rc, 0) << Dump;
  size_t At = Dump.find("  ImageSymbol0 -\n");
  ASSERT_NE(At, std::string::npos) << Dump;
  std::string Record = Dump.substr(At, Dump.find("  BuiltInInputSymbol0", At) - At);
  EXPECT_EQ(Record, "  ImageSymbol0 -\n"
                    "    symbolID               = 0\n"
                    "    flags                  = notUsed, array, useUAVSlot,\n"
                    "    uavSlot                = 0\n"
                    "    dataType               = GL_IMAGE_2D\n"
                    "    precision              = High\n"
                    "    defPrecision           = High\n"
                    "    arraySize              = [3]\n"
                    "    name                   = imgs\n"
                    "    location               = 0\n"
                    "    binding                = 0\n"
                    "    bindingStride          = 1\n"
                    "    bindingSet             = 0\n"
                    "    Layout                 = NOLAYOUT\n"
                    "    MatrixLayout           = COLUMN_MAJOR\n"
                    "    format               = R32F\n");
}
// An image array indexed by a uniform (Mk6, where the link takes it): the
// store names element 0's global and takes the uniform's value itself as
// its element, not the byte offset of the element.
TEST(AllocationPrograms, ImageArrayComputedIndexIsTheElementNumber) {
  vglc_test::ScopedTempDir Scratch("vglc-image-index");
  fs::path Dir = Scratch.path();
  fs::path Src = Dir / "imgs.comp";
  std::ofstream(Src)
      << "#version 310 es\nlayout(local_size_x = 1) in;\n"
         "layout(binding=1, r32f) uniform highp writeonly image2D imgs[3];\n"
         "uniform int k;\n"
         "void main() {\n  imageStore(imgs[k], ivec2(0), vec4(1.0));\n}\n";
  int Rc = 0;
  std::string Out = capture(std::string(VGLCC_PATH) +
                                " link --chip 0x06060b00 -o '" + Dir.string() +
                                "' '" + Src.string() + "'",
                            Rc);
  ASSERT_EQ(Rc, 0) << Out;
  std::ifstream In(Dir / "imgs.comp.ll");
  std::stringstream Module;
  Module << In.rdbuf();
  std::string Text = Module.str();
  std::smatch M;
  ASSERT_TRUE(std::regex_search(
      Text, M,
      std::regex(R"re(call void @llvm\.vgpu\.image\.store[^(]*\(ptr @"imgs\[0\]",.*, i32 (%\d+)\))re")))
      << Text;
  // The element is the uniform's word as loaded, with nothing applied.
  EXPECT_TRUE(std::regex_search(
      Text, std::regex("  " + M[1].str() + R"( = extractelement <4 x i32> %\d+, i32 0\n)")))
      << Text;
}
// textures_sampler_array: maps[2] samples slot 2 (sampler and texture),
// maps[0] and the two plain samplers slot 0 (a GLSL sampler stays on unit
// 0), each in an instruction of its own.
TEST(AllocationPrograms, SamplerArrayElementsSampleTheirOwnSlots) {
  fs::path P = programDir("textures_sampler_array");
  Link L = link({(P / "textures_sampler_array.vert").string(),
                 (P / "textures_sampler_array.frag").string()},
                "sampler-array");
  ASSERT_EQ(L.Rc, 0) << L.Out;
  std::vector<std::string> Slots;
  static const std::regex Sam(R"(^sam .*, (s#\d+, t#\d+);$)");
  for (const std::string &Line : listing(L.Out, "PS")) {
    std::smatch M;
    if (std::regex_match(Line, M, Sam))
      Slots.push_back(M[1].str());
  }
  std::sort(Slots.begin(), Slots.end());
  EXPECT_EQ(Slots, (std::vector<std::string>{"s#0, t#0", "s#0, t#0",
                                             "s#0, t#0", "s#2, t#2"}))
      << L.Out;
}
} // namespace
