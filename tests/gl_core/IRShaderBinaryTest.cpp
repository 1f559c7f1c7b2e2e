// The IR-shader binary: the byte layout of the three forms, the loader's
// round trip, refusal of short, corrupt and inconsistent binaries, the
// link-time rebuild through the module cache, and the module cache itself.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/ModuleCache.h"

#include "TestClient.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace vglc;
using vglc_test::TestClient;

namespace {

uint32_t word(const void *Binary, uint32_t At) {
  uint32_t V;
  std::memcpy(&V, static_cast<const uint8_t *>(Binary) + At, 4);
  return V;
}
void setWord(void *Binary, uint32_t At, uint32_t V) {
  std::memcpy(static_cast<uint8_t *>(Binary) + At, &V, 4);
}
void reseal(std::vector<uint8_t> &B) {
  setWord(B.data(), BhChecksum, 0);
  setWord(B.data(), BhChecksum,
          computeBinaryChecksum(B.data(), uint32_t(B.size())));
}

class IRShaderBinaryTest : public ::testing::Test {
protected:
  IRShaderBinaryTest()
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {}
  ~IRShaderBinaryTest() override { VGLCDestroyContext(Ctx); }

  llvm::Module *makeModule(const char *FunctionName) {
    auto *M = new llvm::Module("shader", *Ctx->getLLVMContext());
    auto *FT =
        llvm::FunctionType::get(llvm::Type::getVoidTy(M->getContext()), false);
    llvm::Function::Create(FT, llvm::Function::ExternalLinkage, FunctionName,
                           M);
    return M;
  }

  VGLC_METADATA_IRSHADER *newRecord() {
    auto *R = static_cast<VGLC_METADATA_IRSHADER *>(
        Client.allocate(VGLC_MEM_RECORD, sizeof(VGLC_METADATA_IRSHADER)));
    std::memset(R, 0, sizeof(*R));
    vglc::noteHandedOutRecord(R); // as if the compiler had made it
    return R;
  }
  VGLC_GLSL_SYMBOL *newSymbols(VGLC_METADATA_IRSHADER *R, unsigned Kind,
                               uint32_t Allocated, uint32_t Active) {
    auto *A = static_cast<VGLC_GLSL_SYMBOL *>(Client.allocate(
        VGLC_MEM_SYMBOLS, Allocated * sizeof(VGLC_GLSL_SYMBOL)));
    std::memset(A, 0, Allocated * sizeof(VGLC_GLSL_SYMBOL));
    R->symbols.symbols[Kind] = A;
    R->symbols.allocated[Kind] = Allocated;
    R->symbols.active[Kind] = Active;
    return A;
  }

  // A record with a uniform block, two uniforms (one a block member with an
  // array-size list, one with a description) and names of 7 and 8
  // characters.
  VGLC_METADATA_IRSHADER *symbolRecord() {
    VGLC_METADATA_IRSHADER *R = newRecord();
    R->stage = VGLC_STAGE_FRAGMENT;
    R->shaderVersion = 2;
    VGLC_GLSL_SYMBOL *Blocks = newSymbols(R, 2, 2, 1);
    Blocks[0].name = Client.allocateString(VGLC_MEM_RECORD, "Block");
    Blocks[0].binding = 3;
    VGLC_GLSL_SYMBOL *Uniforms = newSymbols(R, 3, 3, 2);
    Uniforms[0].name = Client.allocateString(VGLC_MEM_RECORD, "abcdefg");
    Uniforms[0].ioBlockName =
        Client.allocateString(VGLC_MEM_RECORD, "Block.abcdefg");
    Uniforms[0].typeWord = 0x00000b02; // two dimensions, vec4
    auto *Dims = static_cast<uint32_t *>(Client.allocate(VGLC_MEM_SYMBOLS, 8));
    Dims[0] = 4;
    Dims[1] = 5;
    Uniforms[0].arraySizes = Dims;
    auto *Member = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
        Client.allocate(VGLC_MEM_SYMBOLS, sizeof(VGLC_GLSL_BLOCK_MEMBER)));
    *Member = {&Blocks[0], &Uniforms[1], 7, 16, 64, {4, 5}, 2};
    Uniforms[0].blockMember = Member;
    Uniforms[0].location = 0x00020009;
    Uniforms[1].name = Client.allocateString(VGLC_MEM_RECORD, "abcdefgh");
    Uniforms[1].structName = Client.allocateString(VGLC_MEM_RECORD, "S");
    auto *Desc = static_cast<VGLC_GLSL_SYMBOL_DESCRIPTION *>(Client.allocate(
        VGLC_MEM_SYMBOLS, sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)));
    *Desc = {11, 1, 2, 3};
    Uniforms[1].description = Desc;
    Uniforms[1].binding = -1;
    Uniforms[1].textureFormat = 10;
    return R;
  }

  void release(VGLC_METADATA_IRSHADER *R) {
    VGLC_METADATA_FREE Free = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCMetaDataIRShader(&Free, R);
  }

  std::vector<uint8_t> writeModuleForm() {
    VGLC_METADATA_IRSHADER *R = symbolRecord();
    llvm::Module *M = makeModule("main");
    writeIRShaderBinary(VGLC_STAGE_FRAGMENT, &M, R, Ctx);
    const auto *B = static_cast<const uint8_t *>(R->binary);
    std::vector<uint8_t> Copy(B, B + R->binarySize);
    release(R);
    return Copy;
  }

  unsigned load(const std::vector<uint8_t> &B, uint32_t Size,
                VGLC_COMPILETOIR_RESULT &Result) {
    return loadIRShaderBinary(Ctx, B.data(), Size, nullptr, 0, &Result);
  }

  TestClient Client;
  Context *Ctx;
};

} // namespace

TEST(IRShaderBinaryHash, VersionHashAndSlotSizes) {
  // The hash of one byte c from 0 is c << 7; two bytes chain through it.
  EXPECT_EQ(hashBinaryBytes("\x01", 1), 0x80u);
  EXPECT_EQ(hashBinaryBytes("\x01\x02", 2), ((0x80u ^ 2) << 7));
  EXPECT_EQ(getBinaryVersionHash(),
            hashBinaryBytes("EV031.27.05.01", std::strlen("EV031.27.05.01")));
  EXPECT_EQ(getStringSlotSize(7), 8u);
  EXPECT_EQ(getStringSlotSize(8), 16u);
  EXPECT_EQ(getArrayListRoom(1), 8u);
  EXPECT_EQ(getArrayListRoom(2), 16u);
  EXPECT_EQ(getArrayListRoom(3), 16u);
}

TEST(IRShaderBinaryHash, BlocksHashAsTheByteChain) {
  // The byte-by-byte definition against the block form, across block
  // boundaries, with and without a seed.
  auto Chain = [](const uint8_t *P, size_t Size, uint32_t H) {
    for (size_t I = 0; I < Size; ++I)
      H = ((H ^ P[I]) << 7) | (H >> 25);
    return H;
  };
  std::vector<uint8_t> Bytes(1000);
  uint32_t X = 0x12345678;
  for (uint8_t &B : Bytes) {
    X = X * 1103515245u + 12345u;
    B = uint8_t(X >> 16);
  }
  for (size_t Size : {0, 1, 31, 32, 33, 63, 64, 65, 100, 999, 1000})
    for (uint32_t Seed : {0u, 1u, 0x80000000u, 0xdeadbeefu}) {
      SCOPED_TRACE(Size);
      EXPECT_EQ(hashBinaryBytes(Bytes.data(), Size, Seed),
                Chain(Bytes.data(), Size, Seed));
    }
  std::vector<uint8_t> Ones(96, 0xff);
  EXPECT_EQ(hashBinaryBytes(Ones.data(), Ones.size()),
            Chain(Ones.data(), Ones.size(), 0));
}

TEST_F(IRShaderBinaryTest, ModuleFormLayout) {
  VGLC_METADATA_IRSHADER *R = symbolRecord();
  llvm::Module *M = makeModule("main");
  llvm::Module *Written = M;
  void *Binary = writeIRShaderBinary(VGLC_STAGE_FRAGMENT, &M, R, Ctx);
  ASSERT_NE(Binary, nullptr);
  EXPECT_EQ(M, nullptr);
  EXPECT_EQ(R->binary, Binary);
  EXPECT_EQ(Ctx->getModuleCache()->peekModule(VGLC_STAGE_FRAGMENT), Written);

  const uint32_t Size = R->binarySize;
  EXPECT_EQ(word(Binary, 0), 0xBCBCBCBCu);
  EXPECT_EQ(word(Binary, 4), 11u);
  EXPECT_EQ(word(Binary, 8), 3u);
  EXPECT_EQ(word(Binary, 12), 80u);
  EXPECT_EQ(word(Binary, 16), 0x00130064u);
  EXPECT_EQ(word(Binary, 20), 0x102u);
  EXPECT_EQ(word(Binary, 24), Size);
  EXPECT_EQ(word(Binary, 28), Size);
  EXPECT_EQ(word(Binary, 32), 31u);
  EXPECT_EQ(word(Binary, 40), 0u);
  EXPECT_EQ(word(Binary, 44), getBinaryVersionHash());
  EXPECT_EQ(word(Binary, 48), VGLC_STAGE_FRAGMENT);
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(Binary),
                            static_cast<uint8_t *>(Binary) + Size);
  uint32_t Stored = word(Binary, 36);
  reseal(Copy);
  EXPECT_EQ(word(Copy.data(), 36), Stored);

  const uint32_t B = word(Binary, 80 + 8);
  EXPECT_EQ(B % 4, 0u);
  EXPECT_EQ(word(Binary, 80), 0u);
  EXPECT_EQ(word(Binary, 84), 176u);
  EXPECT_EQ(word(Binary, 92), 1u);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(Binary) + 176, "BC\xC0\xDE", 4),
            0);
  EXPECT_EQ(word(Binary, 112), 4u);
  EXPECT_EQ(word(Binary, 116), 176 + B);
  EXPECT_EQ(word(Binary, 120), 100u);
  EXPECT_EQ(word(Binary, 124), 3u);
  const uint32_t Records = 176 + B + 152;
  const uint32_t S = Records + 148 * 3;
  EXPECT_EQ(word(Binary, 144), 5u);
  EXPECT_EQ(word(Binary, 148), S);
  // "Block" 8, "abcdefg" 8, "Block.abcdefg" 16, list of two 16, "abcdefgh"
  // 16, "S" 8.
  EXPECT_EQ(word(Binary, 152), 72u);
  EXPECT_EQ(Size, S + 72);

  // Counts: active then allocated.
  EXPECT_EQ(word(Binary, 176 + B + 4 * 2), 1u);
  EXPECT_EQ(word(Binary, 176 + B + 4 * 3), 2u);
  EXPECT_EQ(word(Binary, 176 + B + 76 + 4 * 2), 2u);
  EXPECT_EQ(word(Binary, 176 + B + 76 + 4 * 3), 3u);

  // Record 0 (the block), 1 and 2 (the uniforms) with their strings.
  auto Str = [&](uint32_t At) {
    return std::string(static_cast<char *>(Binary) + At);
  };
  EXPECT_EQ(word(Binary, Records), S);
  EXPECT_EQ(Str(S), "Block");
  EXPECT_EQ(word(Binary, Records + 56), 3u); // binding
  const uint32_t U0 = Records + 100, U1 = Records + 200;
  EXPECT_EQ(word(Binary, U0), S + 8);
  EXPECT_EQ(Str(S + 8), "abcdefg");
  EXPECT_EQ(word(Binary, U0 + 4), S + 16);
  EXPECT_EQ(Str(S + 16), "Block.abcdefg");
  EXPECT_EQ(word(Binary, U0 + 8), 0u);
  EXPECT_EQ(word(Binary, U0 + 20), S + 32);
  EXPECT_EQ(word(Binary, S + 32), 4u);
  EXPECT_EQ(word(Binary, S + 36), 5u);
  EXPECT_EQ(word(Binary, U0 + 60), 0x00020009u);
  EXPECT_EQ(word(Binary, U1), S + 40); // the list takes 8 of its 16 bytes
  EXPECT_EQ(Str(S + 40), "abcdefgh");
  EXPECT_EQ(word(Binary, U1 + 8), S + 56);
  EXPECT_EQ(Str(S + 56), "S");
  EXPECT_EQ(word(Binary, U1 + 56), 0xFFFFFFFFu);

  // Slots: the block-member record of record 1 refers to records 0 and 2.
  const uint32_t Members = Records + 300, Descs = Members + 96;
  EXPECT_EQ(word(Binary, U0 + 12), Members + 32);
  EXPECT_EQ(word(Binary, Members + 32), Records);
  EXPECT_EQ(word(Binary, Members + 36), U1);
  EXPECT_EQ(word(Binary, Members + 40), 7u);
  EXPECT_EQ(word(Binary, Members + 44), 16u);
  EXPECT_EQ(word(Binary, Members + 60), 2u);
  EXPECT_EQ(word(Binary, U0 + 16), 0u);
  EXPECT_EQ(word(Binary, U1 + 16), Descs + 32);
  EXPECT_EQ(word(Binary, Descs + 32), 11u);
  EXPECT_EQ(word(Binary, Descs + 44), 3u);
  release(R);
}

TEST_F(IRShaderBinaryTest, LoadRestoresTheRecord) {
  std::vector<uint8_t> B = writeModuleForm();
  VGLC_COMPILETOIR_RESULT Result = {
      reinterpret_cast<VGLC_METADATA_IRSHADER *>(1),
      reinterpret_cast<VCC_METADATA_ORVANE_INFO_LOG *>(1)};
  ASSERT_EQ(load(B, uint32_t(B.size()), Result), 0u);
  EXPECT_EQ(Result.infoLog, nullptr);
  VGLC_METADATA_IRSHADER *R = Result.irShader;
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->stage, VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(R->shaderVersion, 2u);
  EXPECT_EQ(R->binarySize, B.size());
  EXPECT_EQ(std::memcmp(R->binary, B.data(), B.size()), 0);
  EXPECT_NE(R->binary, static_cast<const void *>(B.data()));
  EXPECT_EQ(R->entryPoint, nullptr);

  const VGLC_GLSL_SYMBOLDATA &D = R->symbols;
  EXPECT_EQ(D.allocated[2], 2u);
  EXPECT_EQ(D.active[2], 1u);
  EXPECT_EQ(D.allocated[3], 3u);
  EXPECT_EQ(D.active[3], 2u);
  EXPECT_EQ(D.symbols[0], nullptr);
  EXPECT_STREQ(D.symbols[2][0].name, "Block");
  EXPECT_EQ(D.symbols[2][0].binding, 3);
  const VGLC_GLSL_SYMBOL &U0 = D.symbols[3][0], &U1 = D.symbols[3][1];
  EXPECT_STREQ(U0.name, "abcdefg");
  EXPECT_STREQ(U0.ioBlockName, "Block.abcdefg");
  EXPECT_EQ(U0.structName, nullptr);
  ASSERT_NE(U0.arraySizes, nullptr);
  EXPECT_EQ(U0.arraySizes[0], 4u);
  EXPECT_EQ(U0.arraySizes[1], 5u);
  EXPECT_EQ(U0.typeWord, 0x00000b02u);
  EXPECT_EQ(U0.location, 0x00020009u);
  auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(U0.blockMember);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->parent, &D.symbols[2][0]);
  EXPECT_EQ(M->second, &U1);
  EXPECT_EQ(M->secondValue, 7);
  EXPECT_EQ(M->size, 64u);
  EXPECT_EQ(M->layoutKind, 2u);
  EXPECT_STREQ(U1.name, "abcdefgh");
  EXPECT_STREQ(U1.structName, "S");
  EXPECT_EQ(U1.binding, -1);
  EXPECT_EQ(U1.textureFormat, 10u);
  auto *Desc = static_cast<VGLC_GLSL_SYMBOL_DESCRIPTION *>(U1.description);
  ASSERT_NE(Desc, nullptr);
  EXPECT_EQ(Desc->code, 11u);
  EXPECT_EQ(Desc->scalarRegisters, 3u);
  // The spare record of each kind stays zero.
  EXPECT_EQ(D.symbols[3][2].name, nullptr);
  // Every block goes back through the release function (leak check).
  release(R);
}

TEST_F(IRShaderBinaryTest, ModuleWithoutSymbols) {
  VGLC_METADATA_IRSHADER *R = newRecord();
  llvm::Module *M = makeModule("main");
  void *Binary = writeIRShaderBinary(VGLC_STAGE_VERTEX, &M, R, Ctx);
  ASSERT_NE(Binary, nullptr);
  uint32_t B = word(Binary, 88);
  EXPECT_EQ(word(Binary, 124), 0u);
  EXPECT_EQ(word(Binary, 148), 176 + B + 152);
  EXPECT_EQ(R->binarySize, 176 + B + 152);
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(Binary),
                            static_cast<uint8_t *>(Binary) + R->binarySize);
  release(R);
  VGLC_COMPILETOIR_RESULT Result{};
  ASSERT_EQ(load(Copy, uint32_t(Copy.size()), Result), 0u);
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    EXPECT_EQ(Result.irShader->symbols.symbols[K], nullptr);
  release(Result.irShader);
}

TEST_F(IRShaderBinaryTest, SourceForm) {
  VGLC_METADATA_IRSHADER *R = newRecord();
  R->stage = VGLC_STAGE_COMPUTE;
  const char Source[] = "void main(){}";
  uint32_t L = sizeof(Source) - 1;
  void *Binary = writeIRShaderSourceBinary(Source, L, "main", R, Ctx);
  ASSERT_NE(Binary, nullptr);
  EXPECT_EQ(word(Binary, 0), 0xABCDABCDu);
  EXPECT_EQ(word(Binary, 8), 2u);
  EXPECT_EQ(word(Binary, 48), VGLC_STAGE_COMPUTE);
  EXPECT_EQ(word(Binary, 80), 1u);
  EXPECT_EQ(word(Binary, 84), 144u);
  EXPECT_EQ(word(Binary, 88), L);
  EXPECT_EQ(word(Binary, 112), 5u);
  EXPECT_EQ(word(Binary, 116), 144 + L);
  EXPECT_EQ(word(Binary, 120), 8u); // "main": E = 8
  EXPECT_EQ(R->binarySize, 144 + L + 8);
  EXPECT_EQ(std::memcmp(static_cast<char *>(Binary) + 144, Source, L), 0);
  EXPECT_STREQ(static_cast<char *>(Binary) + 144 + L, "main");
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(Binary),
                            static_cast<uint8_t *>(Binary) + R->binarySize);
  release(R);

  VGLC_COMPILETOIR_RESULT Result{};
  ASSERT_EQ(load(Copy, uint32_t(Copy.size()), Result), 0u);
  EXPECT_STREQ(Result.irShader->entryPoint, "main");
  EXPECT_EQ(Result.irShader->stage, VGLC_STAGE_COMPUTE);
  release(Result.irShader);
}

TEST_F(IRShaderBinaryTest, BlobForm) {
  const uint8_t Blob[5] = {1, 2, 3, 4, 5};
  uint32_t Size = 0;
  void *Binary = writeIRShaderBlobBinary({Blob, 5}, Ctx, &Size);
  ASSERT_NE(Binary, nullptr);
  EXPECT_EQ(Size, 53u);
  const uint32_t Expected[12] = {0, 11, 1, 16, 9, 48, 5, 1, 0, 0, 0, 0};
  for (unsigned I = 0; I < 12; ++I)
    EXPECT_EQ(word(Binary, 4 * I), Expected[I]) << "word " << I;
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(Binary) + 48, Blob, 5), 0);
  // The loader takes none of it.
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(Binary),
                            static_cast<uint8_t *>(Binary) + Size);
  VGLC_COMPILETOIR_RESULT Result{};
  EXPECT_EQ(load(Copy, Size, Result), 1u);
  VGLC_METADATA_FREE Free = Client.releaseRecord(VGLC_FREE_ALL);
  Free.free(Free.handle, VGLC_MEM_IR_BINARY, Binary);
}

// Each case changes a module-form binary; Reseal recomputes the checksum so
// that the change reaches the structural checks behind it.
TEST_F(IRShaderBinaryTest, RefusesBrokenBinaries) {
  const std::vector<uint8_t> Good = writeModuleForm();
  const uint32_t B = word(Good.data(), 88);
  const uint32_t Syms = 176 + B, Records = Syms + 152;
  const uint32_t U0 = Records + 100, Members = Records + 300;
  struct Case {
    const char *Name;
    std::function<void(std::vector<uint8_t> &)> Change;
    bool Reseal;
    int SizeDelta;
  };
  auto Set = [](uint32_t At, uint32_t V) {
    return [=](std::vector<uint8_t> &Bin) { setWord(Bin.data(), At, V); };
  };
  const uint32_t Huge = 0xFFFFFFF0u;
  const Case Cases[] = {
      {"magic", Set(0, 0xB10BCACE), true, 0},
      {"version", Set(4, 12), true, 0},
      {"version high half", Set(4, 0x0001000B), true, 0},
      {"size word", Set(28, uint32_t(Good.size()) + 4), true, 0},
      {"version hash", Set(44, getBinaryVersionHash() + 1), true, 0},
      {"checksum", Set(36, 0), false, 0},
      {"truncated", [](std::vector<uint8_t> &) {}, false, -1},
      {"truncated, size word kept in step",
       [&](std::vector<uint8_t> &Bin) {
         Bin.resize(Records);
         setWord(Bin.data(), 28, Records);
       },
       true, 0},
      {"section count", Set(8, Huge), true, 0},
      {"section table", Set(12, Huge), true, 0},
      {"bitcode offset", Set(84, Huge), true, 0},
      {"bitcode size", Set(88, Huge), true, 0},
      {"symbol section offset", Set(116, Huge), true, 0},
      {"symbol record size", Set(120, 124), true, 0},
      {"symbol count", Set(124, 1000000), true, 0},
      {"symbol count one short", Set(124, 2), true, 0},
      {"string section offset", Set(148, Huge), true, 0},
      {"string section size", Set(152, Huge), true, 0},
      {"active above allocated", Set(Syms + 4 * 2, 3), true, 0},
      {"allocated count overflow", Set(Syms + 76 + 4 * 3, 0x7FFFFFFF), true, 0},
      {"name offset", Set(U0, Huge), true, 0},
      {"name without terminator",
       [&](std::vector<uint8_t> &Bin) {
         setWord(Bin.data(), U0, uint32_t(Bin.size()) - 1);
         Bin.back() = 'x';
       },
       true, 0},
      {"qualified name offset", Set(U0 + 4, Huge), true, 0},
      {"structure name offset", Set(U0 + 8, uint32_t(Good.size())), true, 0},
      {"array list offset", Set(U0 + 20, uint32_t(Good.size()) - 4), true, 0},
      {"array list count", Set(U0 + 80, 0x000000ff), true, 0},
      {"block-member slot", Set(U0 + 12, Members), true, 0},
      {"description slot", Set(U0 + 16, Huge), true, 0},
      {"block-member parent", Set(Members + 32, Records + 4), true, 0},
      {"block-member second", Set(Members + 36, Huge), true, 0},
  };
  for (const Case &C : Cases) {
    std::vector<uint8_t> Bin = Good;
    C.Change(Bin);
    if (C.Reseal)
      reseal(Bin);
    size_t Live = Client.liveBlocks();
    VGLC_COMPILETOIR_RESULT Result = {
        reinterpret_cast<VGLC_METADATA_IRSHADER *>(1), nullptr};
    EXPECT_EQ(load(Bin, uint32_t(Bin.size()) + C.SizeDelta, Result), 1u)
        << C.Name;
    EXPECT_EQ(Result.irShader, nullptr) << C.Name;
    EXPECT_EQ(Client.liveBlocks(), Live) << C.Name;
  }

  VGLC_COMPILETOIR_RESULT Result{};
  EXPECT_EQ(load(Good, 79, Result), 1u);
  EXPECT_EQ(loadIRShaderBinary(Ctx, nullptr, 200, nullptr, 0, &Result), 1u);
}

TEST_F(IRShaderBinaryTest, EveryFlippedByteIsRefused) {
  const std::vector<uint8_t> Good = writeModuleForm();
  for (size_t I = 0; I < Good.size(); ++I) {
    std::vector<uint8_t> Bin = Good;
    Bin[I] ^= 0x01;
    VGLC_COMPILETOIR_RESULT Result{};
    ASSERT_EQ(load(Bin, uint32_t(Bin.size()), Result), 1u) << "byte " << I;
  }
}

TEST_F(IRShaderBinaryTest, SourceFormChecksItsEntries) {
  VGLC_METADATA_IRSHADER *R = newRecord();
  writeIRShaderSourceBinary("x", 1, "main", R, Ctx);
  const auto *P = static_cast<const uint8_t *>(R->binary);
  const std::vector<uint8_t> Good(P, P + R->binarySize);
  release(R);
  const std::pair<uint32_t, uint32_t> Changes[] = {
      {8, 3},            // a third entry the table has no room for
      {112, 4},          // second entry not the string data
      {116, 150},        // entry name outside the binary
      {120, 2},          // entry name cut before its terminator
      {84, 0xFFFFFFF0u}, // source outside the binary
  };
  for (auto [At, V] : Changes) {
    std::vector<uint8_t> Bin = Good;
    setWord(Bin.data(), At, V);
    reseal(Bin);
    VGLC_COMPILETOIR_RESULT Result{};
    EXPECT_EQ(load(Bin, uint32_t(Bin.size()), Result), 1u) << "word " << At;
  }
}

// The load request of the interface: the loader behind the thread guard,
// with the failure line in the info log of a refused binary.
TEST_F(IRShaderBinaryTest, LoadShaderBinaryRequest) {
  const std::vector<uint8_t> Module = writeModuleForm();
  VGLC_METADATA_IRSHADER *SourceRecord = newRecord();
  SourceRecord->stage = VGLC_STAGE_VERTEX;
  writeIRShaderSourceBinary("void main(){}", 13, "main", SourceRecord, Ctx);
  const auto *P = static_cast<const uint8_t *>(SourceRecord->binary);
  const std::vector<uint8_t> Source(P, P + SourceRecord->binarySize);
  release(SourceRecord);
  const uint8_t Tree[8] = {};
  void *BlobForm = writeIRShaderBlobBinary({Tree, 8}, Ctx);
  const std::vector<uint8_t> Blob(static_cast<uint8_t *>(BlobForm),
                                  static_cast<uint8_t *>(BlobForm) + 56);
  VGLC_METADATA_FREE Free = Client.releaseRecord(VGLC_FREE_ALL);
  Free.free(Free.handle, VGLC_MEM_IR_BINARY, BlobForm);

  auto Changed = [](std::vector<uint8_t> B, uint32_t At, uint8_t Xor) {
    B[At] ^= Xor;
    return B;
  };
  auto Truncated = [](std::vector<uint8_t> B, size_t Size) {
    B.resize(Size);
    return B;
  };
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
    unsigned Code;
    uint32_t Stage;
  } Cases[] = {
      {"module form", Module, 0, VGLC_STAGE_FRAGMENT},
      {"source form", Source, 0, VGLC_STAGE_VERTEX},
      {"truncated", Truncated(Module, Module.size() - 8), 1, 0},
      {"header only", Truncated(Module, 79), 1, 0},
      {"corrupt byte in the bitcode", Changed(Module, 200, 0x40), 1, 0},
      {"corrupt byte in the strings", Changed(Module, Module.size() - 9, 1), 1,
       0},
      {"wrong magic", Changed(Module, 0, 0x0F), 1, 0},
      {"syntax-tree form", Blob, 1, 0},
      {"no bytes", Truncated(Module, 0), 1, 0},
  };
  for (const Case &C : Cases) {
    size_t Live = Client.liveBlocks();
    // A block of exactly the binary's size (a zero size comes with a block
    // all the same), so that a read past it is reported.
    const std::vector<uint8_t> &Bytes = C.Bytes;
    std::unique_ptr<uint8_t[]> Block(new uint8_t[Bytes.size() + !Bytes.size()]);
    std::copy(Bytes.begin(), Bytes.end(), Block.get());
    VGLC_COMPILETOIR_RESULT Result = {
        reinterpret_cast<VGLC_METADATA_IRSHADER *>(1),
        reinterpret_cast<VCC_METADATA_ORVANE_INFO_LOG *>(1)};
    EXPECT_EQ(VGLCLoadShaderBinary(Ctx, Block.get(), uint32_t(Bytes.size()),
                                   nullptr, 0, &Result),
              C.Code)
        << C.Name;
    if (C.Code == 0) {
      ASSERT_NE(Result.irShader, nullptr) << C.Name;
      EXPECT_EQ(Result.infoLog, nullptr) << C.Name;
      EXPECT_EQ(Result.irShader->stage, C.Stage) << C.Name;
      EXPECT_EQ(Result.irShader->binarySize, Bytes.size()) << C.Name;
      EXPECT_EQ(std::memcmp(Result.irShader->binary, Bytes.data(), Bytes.size()),
                0)
          << C.Name;
      release(Result.irShader);
    } else {
      EXPECT_EQ(Result.irShader, nullptr) << C.Name;
      ASSERT_NE(Result.infoLog, nullptr) << C.Name;
      EXPECT_STREQ(VGLCInfoLogText(Result.infoLog),
                   "Load shader binary failed\n")
          << C.Name;
      freeVGLCMetaDataInfoLog(&Free, Result.infoLog);
    }
    EXPECT_EQ(Client.liveBlocks(), Live) << C.Name;
  }
  // The loads print nothing and leave the thread guard as they found it.
  EXPECT_EQ(Client.printed(), "");
  EXPECT_FALSE(Ctx->isBusy());
  EXPECT_EQ(getCurrentContext(), nullptr);
  EXPECT_EQ(VGLCLoadShaderBinary(Ctx, const_cast<uint8_t *>(Module.data()),
                                 uint32_t(Module.size()), nullptr, 0, nullptr),
            1u);
}

TEST_F(IRShaderBinaryTest, RebuildTakesTheCachedModuleOnce) {
  VGLC_METADATA_IRSHADER *R = symbolRecord();
  llvm::Module *M = makeModule("fragment_main");
  llvm::Module *Original = M;
  writeIRShaderBinary(VGLC_STAGE_FRAGMENT, &M, R, Ctx);

  // A loaded copy with the same bitcode hits the cache.
  std::vector<uint8_t> Copy(static_cast<uint8_t *>(R->binary),
                            static_cast<uint8_t *>(R->binary) + R->binarySize);
  VGLC_COMPILETOIR_RESULT Loaded{};
  ASSERT_EQ(load(Copy, uint32_t(Copy.size()), Loaded), 0u);
  llvm::Module *Rebuilt = nullptr;
  rebuildModuleFromIRShader(Loaded.irShader->binary,
                            Loaded.irShader->binarySize, Ctx, &Rebuilt,
                            VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Rebuilt, Original);
  release(Loaded.irShader);
  EXPECT_EQ(Ctx->getModuleCache()->peekModule(VGLC_STAGE_FRAGMENT), nullptr);

  // The entry was emptied by the hit: the second rebuild parses the bitcode.
  llvm::Module *Parsed = nullptr;
  rebuildModuleFromIRShader(R->binary, R->binarySize, Ctx, &Parsed,
                            VGLC_STAGE_FRAGMENT);
  ASSERT_NE(Parsed, nullptr);
  EXPECT_NE(Parsed, Original);
  EXPECT_NE(Parsed->getFunction("fragment_main"), nullptr);
  delete Parsed;
  delete Rebuilt;

  // Broken bitcode leaves no module, and replaces the one held before.
  setWord(Copy.data(), 176, 0x12345678);
  llvm::Module *Held = makeModule("old");
  rebuildModuleFromIRShader(Copy.data(), uint32_t(Copy.size()), Ctx, &Held,
                            VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Held, nullptr);
  // A section table outside the binary builds nothing.
  setWord(Copy.data(), 12, 0xFFFFFFF0u);
  rebuildModuleFromIRShader(Copy.data(), uint32_t(Copy.size()), Ctx, &Held,
                            VGLC_STAGE_FRAGMENT);
  EXPECT_EQ(Held, nullptr);
  release(R);
}

TEST_F(IRShaderBinaryTest, ModuleCacheHitMissAndClear) {
  ModuleCache &Cache = *Ctx->getModuleCache();
  const uint32_t Words[3] = {1, 2, 3};
  llvm::Module *M = makeModule("a");
  llvm::Module *Kept = M;
  Cache.store(VGLC_STAGE_VERTEX, &M, Words, 12);
  EXPECT_EQ(M, nullptr);

  // Misses: other words, other length, other stage, fewer than 4 bytes.
  const uint32_t Other[3] = {1, 2, 4};
  llvm::Module *Out = nullptr;
  for (auto [Stage, Data, Bytes] : {std::tuple{VGLC_STAGE_VERTEX, Other, 12u},
                                    std::tuple{VGLC_STAGE_VERTEX, Words, 8u},
                                    std::tuple{VGLC_STAGE_FRAGMENT, Words, 12u},
                                    std::tuple{VGLC_STAGE_VERTEX, Words, 0u}}) {
    EXPECT_EQ(Cache.retrieve(Stage, &Out, Data, Bytes), 0u);
    EXPECT_EQ(Out, nullptr);
  }
  EXPECT_EQ(Cache.peekModule(VGLC_STAGE_VERTEX), Kept);

  // A hit replaces (and deletes) the module held by the caller.
  Out = makeModule("held");
  Cache.retrieve(VGLC_STAGE_VERTEX, &Out, Words, 12);
  EXPECT_EQ(Out, Kept);
  EXPECT_EQ(Cache.getBitcodeWordCount(VGLC_STAGE_VERTEX), 0u);
  delete Out;

  // The compared words may lie at any address.
  M = makeModule("b");
  Kept = M;
  Cache.store(VGLC_STAGE_VERTEX, &M, Words, 12);
  unsigned char Bytes[13] = {};
  std::memcpy(Bytes + 1, Words, 12);
  Out = nullptr;
  Cache.retrieve(VGLC_STAGE_VERTEX, &Out, Bytes + 1, 12);
  EXPECT_EQ(Out, Kept);
  delete Out;
  // So may the stored ones.
  M = makeModule("c");
  Kept = M;
  Cache.store(VGLC_STAGE_VERTEX, &M, Bytes + 1, 12);
  Out = nullptr;
  Cache.retrieve(VGLC_STAGE_VERTEX, &Out, Words, 12);
  EXPECT_EQ(Out, Kept);
  delete Out;

  // A later store of the stage replaces the entry.
  llvm::Module *First = makeModule("first"), *Second = makeModule("second");
  Cache.store(VGLC_STAGE_VERTEX, &First, Words, 12);
  Cache.store(VGLC_STAGE_VERTEX, &Second, Other, 12);
  EXPECT_EQ(Cache.getBitcodeWordCount(VGLC_STAGE_VERTEX), 3u);
  Out = nullptr;
  Cache.retrieve(VGLC_STAGE_VERTEX, &Out, Words, 12);
  EXPECT_EQ(Out, nullptr);

  EXPECT_THROW(Cache.store(VGLC_STAGE_VERTEX, &Out, Words, 6),
               vgpu::FatalError);
  EXPECT_THROW(Cache.retrieve(VGLC_STAGE_VERTEX, &Out, Words, 7),
               vgpu::FatalError);
  Cache.clear();
  EXPECT_EQ(Cache.peekModule(VGLC_STAGE_VERTEX), nullptr);
}

TEST_F(IRShaderBinaryTest, LeavingALinkEmptiesTheCache) {
  const uint32_t Words[1] = {7};
  for (bool Recycle : {false, true}) {
    ContextGuard Guard;
    ASSERT_EQ(Ctx->enter(Guard), 0u);
    llvm::Module *M = makeModule("m");
    Ctx->getModuleCache()->store(VGLC_STAGE_GEOMETRY, &M, Words, 4);
    Context::leave(Guard, Recycle);
    EXPECT_EQ(Ctx->getModuleCache()->peekModule(VGLC_STAGE_GEOMETRY) == nullptr,
              Recycle);
  }
  // A trapped request empties it as well.
  ContextGuard Guard;
  ASSERT_EQ(Ctx->enter(Guard), 0u);
  llvm::Module *M = makeModule("m");
  Ctx->getModuleCache()->store(VGLC_STAGE_GEOMETRY, &M, Words, 4);
  EXPECT_EQ(Ctx->runRequest(2,
                            [] {
                              vgpu::raiseFatalError("trap");
                              return 0u;
                            }),
            2u);
  Context::leave(Guard, false);
  EXPECT_EQ(Ctx->getModuleCache()->peekModule(VGLC_STAGE_GEOMETRY), nullptr);
}

TEST(IRShaderBinaryQueries, SameFormatAndObjectSections) {
  uint8_t A[20] = {}, Bb[20] = {};
  setWord(A, 16, BinaryFormatWord);
  setWord(Bb, 16, BinaryFormatWord);
  const void *Pair[2] = {A, Bb};
  EXPECT_TRUE(haveSameBinaryFormat(Pair, 2));
  EXPECT_TRUE(haveSameBinaryFormat(Pair, 1));
  setWord(Bb, 16, BinaryFormatWord + 1);
  EXPECT_FALSE(haveSameBinaryFormat(Pair, 2));

  // A 28-byte header, three entries sorted by type, then the data.
  std::vector<uint8_t> Obj(28 + 60 + 12, 0);
  setWord(Obj.data(), 20, 28);
  setWord(Obj.data(), 24, 3);
  const uint32_t Types[3] = {1, 4, 9};
  for (unsigned I = 0; I < 3; ++I) {
    setWord(Obj.data(), 28 + 20 * I, Types[I]);
    setWord(Obj.data(), 28 + 20 * I + 4, 88 + 4 * I);
    setWord(Obj.data(), 28 + 20 * I + 8, 4);
  }
  uint32_t Size = uint32_t(Obj.size());
  EXPECT_EQ(findObjectSection(Obj.data(), Size, 1), Obj.data() + 88);
  EXPECT_EQ(findObjectSection(Obj.data(), Size, 9), Obj.data() + 96);
  EXPECT_EQ(findObjectSection(Obj.data(), Size, 5), nullptr);
  setWord(Obj.data(), 28 + 40 + 4, Size - 2);
  EXPECT_EQ(findObjectSection(Obj.data(), Size, 9), nullptr);
  setWord(Obj.data(), 24, 1000);
  EXPECT_EQ(findObjectSection(Obj.data(), Size, 1), nullptr);
}
