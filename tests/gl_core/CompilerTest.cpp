// The language-independent steps of a compiler object, on modules built here:
// construction from the options, the module name of a request, the
// shader-data node and the module set-up after a parse, the client buffer,
// the IR-shader export and the bitcode dump file.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/link/LinkDumps.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "BareCompiler.h"
#include "ScopedTempDir.h"
#include "TestClient.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using vglc::Compiler;
using vglc::Context;
using vglc_test::TestClient;

namespace {

using vglc_test::BareCompiler;

// Ties the context's life to a scope. The client has to be declared first, since the context is
// built from its interface and is destroyed before it.
struct ContextHandle {
  explicit ContextHandle(TestClient &Client)
      : Ctx(static_cast<Context *>(VGLCCreateContext(&Client.interface()))) {}
  ~ContextHandle() { VGLCDestroyContext(Ctx); }
  Context *Ctx;
};

// Member order matters: Handle is built from Client, so it comes after it and is destroyed before
// it. Compilers made by a test are locals and end before both.
class CompilerTest : public ::testing::Test {
protected:
  CompilerTest() : Handle(Client) {}

  Context *ctx() { return Handle.Ctx; }
  std::unique_ptr<BareCompiler> make(unsigned Stage,
                                     const VGLC_SHADER_OPTIONS *O) {
    return std::make_unique<BareCompiler>(Stage, O, ctx(),
                                          ctx()->getLLVMContext(), &Sink);
  }
  // Returns an owning raw pointer. It goes to setModule or finishModule, which leave it with the
  // compiler, or into a unique_ptr where no compiler is involved.
  llvm::Module *newModule(const char *Name = "shader") {
    return new llvm::Module(Name, *ctx()->getLLVMContext());
  }
  // A "main" of one block with N instructions (the return included).
  llvm::Module *moduleWithMain(unsigned N) {
    // Needs N of at least 2, for the slot and the return; the rest is filled with stores. For N =
    // 100 the loop runs from 1 to 98, and 98 stores plus the two others make 100.
    llvm::Module *M = newModule();
    llvm::LLVMContext &C = M->getContext();
    auto *F = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(C), false),
        llvm::Function::ExternalLinkage, "main", M);
    llvm::IRBuilder<> B(llvm::BasicBlock::Create(C, "entry", F));
    llvm::Value *Slot = B.CreateAlloca(B.getInt32Ty());
    for (unsigned I = 1; I + 1 < N; ++I)
      B.CreateStore(B.getInt32(I), Slot);
    B.CreateRetVoid();
    return M;
  }
  // Reads the first operand of node Op, which must be an integer constant. The value is
  // sign-extended and then returned unsigned, so a caller expecting a negative number has to cast
  // back: -3 comes out as 0xFFFFFFFD.
  static uint32_t nodeI32(const llvm::NamedMDNode *N, unsigned Op) {
    auto *CAM =
        llvm::cast<llvm::ConstantAsMetadata>(N->getOperand(Op)->getOperand(0));
    return uint32_t(
        llvm::cast<llvm::ConstantInt>(CAM->getValue())->getSExtValue());
  }

  TestClient Client;
  ContextHandle Handle;
  TInfoSink Sink;
};

// The name is cut at the first ".spv" wherever it stands, not just at the end: "pass.spv.1.spv"
// gives "pass" and "a.spvx" gives "a". A missing record and a null name both give "temp", while an
// empty name stays empty.
TEST(ModuleNameFromControl, Cases) {
  EXPECT_EQ(vglc::moduleNameFromControl(nullptr), "temp");
  struct Case {
    const char *Name;
    const char *Module;
  } Cases[] = {
      {nullptr, "temp"},
      {"blur.frag", "blur.frag"},
      {"blur.spv", "blur"},
      {"pass.spv.1.spv", "pass"},
      {"a.spvx", "a"},
      {".spv", ""},
      {"shader.sp", "shader.sp"},
      {"", ""},
  };
  for (const Case &C : Cases) {
    VGLC_COMPILE_CONTROL Control{};
    Control.name = C.Name;
    EXPECT_EQ(vglc::moduleNameFromControl(&Control), C.Module)
        << (C.Name ? C.Name : "(null)");
  }
}

TEST_F(CompilerTest, SubgroupSizeModeAndFoveatedSize) {
  // Modes 1-4 give 16 to 128; 0 and 5-7 leave the chip's value.
  auto Subgroup = [&] {
    return ctx()->getTargetFeatures().getValue(vgpu::subgroupSize);
  };
  // Read before the first compiler is made, because the constructor writes the size into features
  // that belong to the shared context.
  int32_t ChipDefault = Subgroup();
  // The last three entries are 128 because mode 4 ran just before them on the same context and
  // modes 5 to 7 change nothing. The table therefore depends on the loop going upwards, with mode
  // 0 first while the chip's value is still there.
  const int32_t Expected[8] = {ChipDefault, 16, 32, 64, 128, 128, 128, 128};
  for (uint32_t Mode = 0; Mode < 8; ++Mode) {
    VGLC_SHADER_OPTIONS O{};
    // The mode takes three bits, 14 to 16, of the third option word.
    O.allVGLCOptions[2] = Mode << 14;
    // The compiler is dropped at once; what is checked is the effect of its constructor on the
    // context.
    make(VGLC_STAGE_FRAGMENT, &O);
    EXPECT_EQ(Subgroup(), Expected[Mode]) << "mode " << Mode;
  }

  VGLC_SHADER_OPTIONS O{};
  // A size of 0 in the options means the default of 384, the same as having no options; another
  // value is taken as it is.
  EXPECT_EQ(make(0, &O)->getFoveatedBinDataSize(), 384u);
  O.sizeOfFoveatedBinData = 96;
  EXPECT_EQ(make(0, &O)->getFoveatedBinDataSize(), 96u);
  auto NoOptions = make(0, nullptr);
  EXPECT_EQ(NoOptions->getFoveatedBinDataSize(), 384u);
  EXPECT_EQ(NoOptions->getNextStage(), unsigned(VGLC_STAGE_NONE));
  EXPECT_EQ(NoOptions->getStatsRecord(), nullptr);
  EXPECT_EQ(NoOptions->getShaderStatsRecord(), nullptr);
  EXPECT_EQ(vgpu::getGlobalContextIfSet(), ctx()->getLLVMContext());
}

TEST_F(CompilerTest, StatsRecordsAndBinningVS) {
  // The three records are used only for their distinct addresses, so plain integers will do.
  int Compile = 0, Normal = 0, Binning = 0;
  VGLC_COMPILE_CONTROL Control{};
  Control.compileStats = &Compile;
  Control.shaderStats = &Normal;
  Control.binningShaderStats = &Binning;
  VGLC_SHADER_OPTIONS O{};
  O.control = &Control;
  O.allVGLCOptions[0] = 1u << 6; // doBinningVS
  auto VS = make(VGLC_STAGE_VERTEX, &O);
  EXPECT_EQ(VS->getStatsRecord(), &Compile);
  EXPECT_EQ(VS->getShaderStatsRecord(), &Normal);
  // Can be switched after construction. The shader statistics then go to the binning record, so
  // the record must be asked for again after the switch.
  VS->setBinningVariant(true);
  EXPECT_EQ(VS->getShaderStatsRecord(), &Binning);
  EXPECT_TRUE(VS->isBinningVS());
  // Both conditions are needed: the option bit with another stage gives false, and so does the
  // vertex stage without the bit.
  EXPECT_FALSE(make(VGLC_STAGE_FRAGMENT, &O)->isBinningVS());
  O.allVGLCOptions[0] = 0;
  EXPECT_FALSE(make(VGLC_STAGE_VERTEX, &O)->isBinningVS());
}

TEST_F(CompilerTest, ReadShaderData) {
  // One compiler is used for all cases, so the values read in one are the starting state of the
  // next. The last case relies on that when it checks that a value survives.
  VGLC_SHADER_OPTIONS O{};
  auto C = make(VGLC_STAGE_FRAGMENT, &O);
  llvm::LLVMContext &L = *ctx()->getLLVMContext();
  // Builds the form the reader accepts: a node whose only element is a constant vector of 32-bit
  // words.
  auto VectorNode = [&](llvm::ArrayRef<uint32_t> Words) {
    return llvm::MDNode::get(L, {llvm::ConstantAsMetadata::get(
                                    llvm::ConstantDataVector::get(L, Words))});
  };

  // No node: version 5.
  C->setModule(newModule());
  C->getShaderData().NumViews = 7;
  C->readShaderData();
  EXPECT_EQ(C->getShaderData().Version, 5u);

  // A node without elements clears everything.
  llvm::Module *M = newModule();
  M->getOrInsertNamedMetadata("vtarn_shader_data")
      ->addOperand(llvm::MDNode::get(L, {}));
  C->setModule(M);
  C->readShaderData();
  EXPECT_EQ(C->getShaderData().Version, 0u);
  EXPECT_EQ(C->getShaderData().NumViews, 0u);

  // Three words: version, views, flags; the first node counts.
  M = newModule();
  llvm::NamedMDNode *N = M->getOrInsertNamedMetadata("vtarn_shader_data");
  // The third word, 3, turns on both flags. The second node holds different numbers, so a reader
  // that took the last node would be noticed.
  N->addOperand(VectorNode({3, 2, 3}));
  N->addOperand(VectorNode({9, 9, 0}));
  C->setModule(M);
  C->readShaderData();
  EXPECT_EQ(C->getShaderData().Version, 3u);
  EXPECT_EQ(C->getShaderData().NumViews, 2u);
  EXPECT_EQ(C->getShaderData().CastUniformsToFloat, 1);
  EXPECT_EQ(C->getShaderData().IsAdvancedBlendEnabled, 1);

  // A shorter vector: the missing bytes read as zero.
  M = newModule();
  // Only the version word is there. The views and flags still hold 2 and 1 from the case before,
  // so the zeros below show that they were overwritten.
  M->getOrInsertNamedMetadata("vtarn_shader_data")->addOperand(VectorNode({2}));
  C->setModule(M);
  C->readShaderData();
  EXPECT_EQ(C->getShaderData().Version, 2u);
  EXPECT_EQ(C->getShaderData().NumViews, 0u);
  EXPECT_EQ(C->getShaderData().CastUniformsToFloat, 0);

  // Any other first element: version 5, the rest unchanged.
  C->getShaderData().NumViews = 4;
  M = newModule();
  M->getOrInsertNamedMetadata("vtarn_shader_data")
      ->addOperand(llvm::MDNode::get(L, {llvm::MDString::get(L, "x")}));
  C->setModule(M);
  C->readShaderData();
  EXPECT_EQ(C->getShaderData().Version, 5u);
  EXPECT_EQ(C->getShaderData().NumViews, 4u);
}

TEST_F(CompilerTest, FinishModuleWritesShaderDataAndLimits) {
  // An option of 0 selects the default of the stage. Any other value in the table replaces it,
  // also a negative one: stage 4 gives 192 with 0 and 64 with 64, and -3 is written as -3.
  struct Case {
    unsigned Stage;
    int32_t Option;
    int32_t Limit;
  } Cases[] = {{0, 0, 208}, {1, 0, 32},  {2, 0, 48},  {3, 0, 32},
               {4, 0, 192}, {5, 0, 192}, {4, 64, 64}, {0, -3, -3}};
  for (const Case &K : Cases) {
    VGLC_SHADER_OPTIONS O{};
    O.availableConstLimits = K.Option;
    auto C = make(K.Stage, &O);
    C->getShaderData().Version = 2;
    C->getShaderData().NumViews = 2;
    C->getShaderData().CastUniformsToFloat = 1;
    C->getShaderData().IsAdvancedBlendEnabled = 1;
    C->finishModule(newModule());
    llvm::NamedMDNode *Limits =
        C->getModule()->getNamedMetadata("vgpu.constant_store.limits");
    ASSERT_NE(Limits, nullptr);
    // Exactly one node after the first finish; the value check and the count of two further down
    // build on this.
    ASSERT_EQ(Limits->getNumOperands(), 1u);
    EXPECT_EQ(int32_t(nodeI32(Limits, 0)), K.Limit) << "stage " << K.Stage;

    // The shader data reads back as written.
    C->getShaderData() = vglc::ShaderData();
    C->readShaderData();
    EXPECT_EQ(C->getShaderData().Version, 2u);
    EXPECT_EQ(C->getShaderData().NumViews, 2u);
    EXPECT_EQ(C->getShaderData().CastUniformsToFloat, 1);
    EXPECT_EQ(C->getShaderData().IsAdvancedBlendEnabled, 1);

    // A second finish adds one more node to each list.
    C->finishModule(C->getModule());
    EXPECT_EQ(Limits->getNumOperands(), 2u);
    EXPECT_EQ(
        C->getModule()->getNamedMetadata("vtarn_shader_data")->getNumOperands(),
        2u);
  }
}

TEST_F(CompilerTest, FinishModuleOutsideTheStagesIsFatal) {
  // The table above covers stages 0 to 5; 6 is the first number beyond them and has no limit to
  // choose.
  auto C = make(6, nullptr);
  EXPECT_THROW(C->finishModule(newModule()), vgpu::FatalError);
}

TEST(CompilerChipRule, BasePointerMarkersByFamily) {
  // The markers depend on the family and on two option bits, bit 11 of the first word and bit 4 of
  // the second. In these rows family 1 has no markers even with both bits set, family 3 has them
  // without any bit, and families 2 and 4 have them only when a bit is set.
  struct Case {
    int32_t Family;
    uint32_t Word0, Word1;
    bool Marked;
  } Cases[] = {
      {1, 0, 0, false},       {1, 1u << 11, 1u << 4, false}, {2, 0, 0, false},
      {2, 1u << 11, 0, true}, {2, 0, 1u << 4, true},         {3, 0, 0, true},
      {4, 0, 0, false},       {4, 0, 1u << 4, true},
  };
  for (const Case &K : Cases) {
    TestClient Client(0x05050100, K.Family);
    // Declared after the client and before the compiler, so that the compiler goes first, then the
    // context, then the client.
    ContextHandle H(Client);
    ASSERT_NE(H.Ctx, nullptr);
    VGLC_SHADER_OPTIONS O{};
    O.allVGLCOptions[0] = K.Word0;
    O.allVGLCOptions[1] = K.Word1;
    TInfoSink Sink;
    BareCompiler C(VGLC_STAGE_COMPUTE, &O, H.Ctx, H.Ctx->getLLVMContext(),
                   &Sink);
    C.finishModule(new llvm::Module("m", *H.Ctx->getLLVMContext()));
    // Only the presence of the named node counts; the pointer is turned into a bool and its
    // contents are not read.
    bool NoBase = C.getModule()->getNamedMetadata("vgpu_no_base_pointers");
    bool Uav = C.getModule()->getNamedMetadata("vgpu_uav_sizes_in_elements");
    bool HasBit15 = (H.Ctx->getTargetFeatures().getCapabilityBits() >> 15) & 1;
    EXPECT_EQ(NoBase, K.Marked) << "family " << K.Family;
    // The second marker has one more condition: it is left out on a target whose capability bit 15
    // is set, even if the first one is written.
    EXPECT_EQ(Uav, K.Marked && !HasBit15) << "family " << K.Family;
  }
}

// Where the binning decision needs the simplification check, the check is
// reached (it is not in this build and ends the request); small shaders
// bin in place without it.
TEST_F(CompilerTest, BinningDecision) {
  // A shader bins in place without the check if it has at most 100 instructions in a single block,
  // DisableReuse is 0 and Slots is at most 2. With ApiType 1 the rows also need a nonzero
  // BuiltIns: 10 instructions with BuiltIns 0 still go through the check. The failing rows for
  // ApiType 0 each break one condition, so a changed limit points to its row.
  struct Case {
    uint32_t ApiType;
    unsigned Instructions;
    bool SecondBlock;
    uint32_t DisableReuse, Slots;
    int32_t BuiltIns;
    bool InPlaceWithoutCheck;
  } Cases[] = {
      {0, 100, false, 0, 2, 0, true}, {0, 101, false, 0, 2, 0, false},
      {0, 10, true, 0, 2, 0, false},  {0, 10, false, 1, 2, 0, false},
      {0, 10, false, 0, 3, 0, false}, {1, 100, false, 0, 2, 1, true},
      {1, 10, false, 0, 2, 0, false}, {1, 101, false, 0, 1, 2, false},
      {1, 10, false, 1, 2, 1, false},
  };
  for (const Case &K : Cases) {
    VGLC_SHADER_OPTIONS O{};
    O.apiType = K.ApiType;
    auto C = make(VGLC_STAGE_VERTEX, &O);
    llvm::Module *M = moduleWithMain(K.Instructions);
    // The limit is tested at exactly 100 and 101, so a helper that is off by one has to stop the
    // test here.
    ASSERT_EQ(M->getFunction("main")->front().size(), K.Instructions);
    // The added block stays empty, so the instruction count is unchanged and the number of blocks
    // alone makes the difference.
    if (K.SecondBlock)
      llvm::BasicBlock::Create(M->getContext(), "next", M->getFunction("main"));
    C->setModule(M);
    // Neither 0 nor 1, so the 1 expected below must have been written by the call.
    uint8_t InPlace = 7;
    EXPECT_EQ(C->setUpBinning(nullptr, &InPlace, K.DisableReuse, K.Slots,
                              K.BuiltIns),
              0u);
    // Without outputs the check drops nothing, but it gives the shader the
    // position as its only output: that shows it ran.
    EXPECT_EQ(InPlace, 1);
    EXPECT_EQ(M->getNamedGlobal("gl_Position") != nullptr,
              !K.InPlaceWithoutCheck)
        << "api " << K.ApiType << ", " << K.Instructions << " instructions";
  }
  auto C = make(VGLC_STAGE_VERTEX, nullptr);
  // An empty module has no "main" to measure, which is a fatal error and not a "no binning"
  // answer.
  C->setModule(newModule());
  uint8_t InPlace = 0;
  EXPECT_THROW(C->setUpBinning(nullptr, &InPlace, 0, 1, 0), vgpu::FatalError);
}

// The compiler owns its module: setting another one, or null, deletes the one held. Setting the
// same pointer must not, or the name read after it would come from freed memory.
TEST_F(CompilerTest, SetModuleDeletesTheOldOne) {
  auto C = make(0, nullptr);
  llvm::Module *A = newModule("a");
  C->setModule(A);
  C->setModule(A); // the same module stays
  EXPECT_EQ(C->getModule(), A);
  EXPECT_EQ(A->getName(), "a");
  C->setModule(newModule("b"));
  EXPECT_EQ(C->getModule()->getName(), "b");
  C->setModule(nullptr);
  EXPECT_EQ(C->getModule(), nullptr);
}

TEST_F(CompilerTest, ClientBufferReplacesThePreviousBlock) {
  auto C = make(0, nullptr);
  // A baseline, because the context may hold plain blocks of its own; the later checks count
  // relative to it.
  size_t Before = Client.liveBlocks(TestClient::PlainKind);
  void *A = C->allocateClientBuffer(64);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(C->getClientBufferSize(), 64u);
  void *B = C->allocateClientBuffer(16);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(C->getClientBuffer(), B);
  // One block more than at the start, not two: the second request has returned the first block, so
  // A must not be used from here on.
  EXPECT_EQ(Client.liveBlocks(TestClient::PlainKind), Before + 1);
  Client.setAllocationsFail(true);
  // A failed request does not keep the old buffer. The block is returned, and pointer and size are
  // both reset, so the compiler does not point to memory it no longer has.
  EXPECT_EQ(C->allocateClientBuffer(8), nullptr);
  EXPECT_EQ(C->getClientBuffer(), nullptr);
  EXPECT_EQ(C->getClientBufferSize(), 0u);
  EXPECT_EQ(Client.liveBlocks(TestClient::PlainKind), Before);
  Client.setAllocationsFail(false);
  C->allocateClientBuffer(8);
  C.reset(); // the destructor returns the buffer
  EXPECT_EQ(Client.liveBlocks(TestClient::PlainKind), Before);
}

TEST_F(CompilerTest, ReportInternalError) {
  auto C = make(0, nullptr);
  // The percent sign shows that the message is taken as text and not as a format string. The
  // prefix and the line break are added by the call.
  C->reportInternalError("bad % message");
  EXPECT_EQ(Sink.getText(), "Internal compiler error: bad % message\n");
}

TEST_F(CompilerTest, ExportFromModuleSourceAndBlob) {
  VGLC_SHADER_OPTIONS O{};
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);

  // A module without shader data exports with version 5.
  auto C = make(VGLC_STAGE_FRAGMENT, &O);
  // The export from a module needs one to be set and returns null otherwise.
  EXPECT_EQ(C->exportIRShader(false, false), nullptr); // no module yet
  C->setModule(newModule());
  VGLC_METADATA_IRSHADER *R = C->exportIRShader(false, false);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(C->CountCalls, 2u);
  EXPECT_EQ(R->stage, unsigned(VGLC_STAGE_FRAGMENT));
  EXPECT_EQ(R->shaderVersion, 5u);
  ASSERT_NE(R->binary, nullptr);
  uint32_t Magic;
  // The first four bytes of the binary tell its kind. They are copied out because the buffer
  // carries no type of its own.
  std::memcpy(&Magic, R->binary, 4);
  EXPECT_EQ(Magic, vglc::IRShaderModuleMagic);
  EXPECT_EQ(C->getModule(), nullptr); // handed to the module cache
  // The record is the caller's and is freed through the client's callbacks, after the last read of
  // its binary.
  freeVGLCMetaDataIRShader(&All, R);

  // From source: the source words and the entry point.
  static const char Text[] = "#version 310 es\nvoid main() {}\n";
  // The length leaves out the terminating zero. No module is set at this point, so the export from
  // source has to work without one.
  C->setSource(Text, sizeof(Text) - 1, "main");
  R = C->exportIRShader(true, false);
  ASSERT_NE(R, nullptr);
  std::memcpy(&Magic, R->binary, 4);
  EXPECT_EQ(Magic, vglc::IRShaderSourceMagic);
  freeVGLCMetaDataIRShader(&All, R);

  // From the blob in the client buffer.
  EXPECT_EQ(C->exportIRShaderFromBlob(), nullptr); // no blob
  auto *Blob = static_cast<uint8_t *>(C->allocateClientBuffer(12));
  std::memset(Blob, 0xAB, 12);
  // Takes its input from the client buffer, so the buffer has to be allocated and filled first;
  // without one the call above gave null.
  R = C->exportIRShaderFromBlob();
  ASSERT_NE(R, nullptr);
  // The blob is stored unchanged behind a fixed header, so 12 bytes give the header size plus 12,
  // and the first blob byte sits right behind the header.
  EXPECT_EQ(R->binarySize, vglc::BlobBinaryHeaderSize + 12);
  EXPECT_EQ(static_cast<uint8_t *>(R->binary)[vglc::BlobBinaryHeaderSize],
            0xAB);
  freeVGLCMetaDataIRShader(&All, R);

  // A client that fails gives no record and keeps nothing.
  size_t Live = Client.liveBlocks();
  Client.setAllocationsFail(true);
  EXPECT_EQ(C->exportIRShader(true, false), nullptr);
  EXPECT_EQ(C->exportIRShaderFromBlob(), nullptr);
  Client.setAllocationsFail(false);
  EXPECT_EQ(Client.liveBlocks(), Live);
}

TEST_F(CompilerTest, ExportDumpsTheOptimisedModule) {
  VGLC_SHADER_OPTIONS O{};
  O.dumpShaderOptions = VGLC_DUMP_IR;
  auto C = make(0, &O);
  C->setModule(moduleWithMain(3));
  // Removes earlier output so that call 0 is the banner of this export.
  Client.clearRecords();
  VGLC_METADATA_IRSHADER *R = C->exportIRShader(false, false);
  ASSERT_NE(R, nullptr);
  std::vector<std::string> Calls = Client.printCalls();
  ASSERT_GE(Calls.size(), 2u);
  EXPECT_EQ(Calls[0], "============ OPT BC ============ ");
  EXPECT_NE(Calls[1].find("define void @main()"), std::string::npos);
  // Then the symbol data of the record handed back, as the symbol dump
  // prints it.
  std::vector<std::string> Symbols;
  // The expected lines come from the same dump function, run on the returned record. The test thus
  // checks what is printed and when, and does not have to follow changes of the line format. The
  // callback cannot capture, so the vector travels in the void pointer.
  vglc::dumpGLSLSymbols(&R->symbols, &Symbols, [](void *H, const char *Line) {
    static_cast<std::vector<std::string> *>(H)->push_back(Line);
  });
  // Must hold before the next line, which forms an iterator two calls into the list.
  ASSERT_EQ(Calls.size(), 2 + Symbols.size());
  EXPECT_EQ(std::vector<std::string>(Calls.begin() + 2, Calls.end()), Symbols);
  EXPECT_EQ(Calls[2], "glslSymbols:");
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  // Freed only now, because the expected symbol lines were produced from this record.
  freeVGLCMetaDataIRShader(&All, R);

  // Without the option the export prints nothing.
  VGLC_SHADER_OPTIONS None{};
  auto Quiet = make(0, &None);
  Quiet->setModule(moduleWithMain(3));
  Client.clearRecords();
  R = Quiet->exportIRShader(false, false);
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(Client.printCalls().empty());
  All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, R);
}

// Adds a temporary directory for the length of each test. The tests use relative names both for
// the dump files and for looking them up, so everything depends on the working directory of the
// process.
class BitcodeDumpTest : public CompilerTest {
protected:
  void SetUp() override {
    Temp = std::make_unique<vglc_test::ScopedTempDir>("vglc-bitcode");
    // Ends the set-up if the directory is not there, so that the test body does not run and write
    // elsewhere.
    ASSERT_TRUE(Temp->ok());
  }
  void TearDown() override { Temp.reset(); }
  // True if the path can be opened for reading, which is enough for files the test itself has just
  // written.
  static bool exists(const std::string &Path) {
    return std::ifstream(Path).good();
  }
  std::unique_ptr<vglc_test::ScopedTempDir> Temp;
};

TEST_F(BitcodeDumpTest, NamesStayInsideTheDumpDirectory) {
  // Only the last path component is used, and characters other than those fit for a file name
  // become '_'. "sp ace;$(x)" has one such character after "sp", three before "x" and one behind
  // it, which gives "sp_ace___x_" and then the suffix. Dots are kept, but ".." gets "temp" in
  // front so that it cannot act as a path.
  struct Case {
    const char *Identifier;
    const char *File;
  } Cases[] = {
      {"shader", "shader_opt.bc"},
      {"../../etc/evil", "evil_opt.bc"},
      {"/abs/path/name.frag", "name.frag_opt.bc"},
      {"sp ace;$(x)", "sp_ace___x__opt.bc"},
      {"..", "temp.._opt.bc"},
  };
  for (const Case &K : Cases) {
    // Writing takes a reference and does not take over the module, so the test keeps it in a
    // unique_ptr.
    std::unique_ptr<llvm::Module> M(newModule(K.Identifier));
    EXPECT_TRUE(Compiler::writeModuleBitcode(*M, "_opt.bc")) << K.Identifier;
    EXPECT_TRUE(exists(K.File)) << K.File;
    std::ifstream In(K.File, std::ios::binary);
    char Magic[2] = {};
    In.read(Magic, 2);
    // LLVM bitcode starts with the letters BC, so two bytes are enough to tell it from an empty or
    // textual file.
    EXPECT_EQ(std::string(Magic, 2), "BC");
  }
  // A name that cannot be opened writes nothing and says nothing.
  ASSERT_EQ(mkdir("taken.bc", 0700), 0);
  std::unique_ptr<llvm::Module> M(newModule("taken"));
  EXPECT_FALSE(Compiler::writeModuleBitcode(*M, ".bc"));
}

// The module of a request the driver did not name writes no dump file.
TEST_F(BitcodeDumpTest, UnnamedRequestWritesNoFile) {
  // Uses the real default, "temp", so the test breaks if the naming function and the writer stop
  // agreeing on which name stands for an unnamed request.
  std::unique_ptr<llvm::Module> M(
      newModule(vglc::moduleNameFromControl(nullptr).c_str()));
  EXPECT_FALSE(Compiler::writeModuleBitcode(*M, "-setup.bc"));
  EXPECT_FALSE(exists("temp-setup.bc"));
  // An empty name (a control record whose name is "") names nothing either.
  M->setModuleIdentifier("");
  EXPECT_FALSE(Compiler::writeModuleBitcode(*M, "-setup.bc"));
  EXPECT_FALSE(exists("temp-setup.bc"));
  // The same module with a name is written, so the refusals above depended on the name alone.
  M->setModuleIdentifier("named");
  EXPECT_TRUE(Compiler::writeModuleBitcode(*M, "-setup.bc"));
  EXPECT_TRUE(exists("named-setup.bc"));
}

TEST(FoveationSupport, WhenTheTextsAreAppended) {
  // The texts are wanted if the version is high enough and either the source names the extension
  // or the option asks for simulation. Version 310 with the extension and 300 with the option
  // qualify; 100 and 0 do not, whatever else is set, and 320 with neither reason does not.
  VGLC_SHADER_OPTIONS Simulate{};
  Simulate.allVGLCOptions[1] = 1u << 30; // simulateVariableRateShading
  vglc::ShaderOptions None(nullptr), Sim(&Simulate);
  const char *Foveated = "#extension GL_EXT_framebuffer_foveated : require\n";
  using vglc::ESZCompiler;
  EXPECT_TRUE(ESZCompiler::needsFoveationSupport(310, Foveated, None));
  EXPECT_FALSE(ESZCompiler::needsFoveationSupport(100, Foveated, None));
  EXPECT_FALSE(ESZCompiler::needsFoveationSupport(0, Foveated, Sim));
  EXPECT_TRUE(ESZCompiler::needsFoveationSupport(300, "void main(){}", Sim));
  EXPECT_FALSE(ESZCompiler::needsFoveationSupport(320, "void main(){}", None));

  const char *Frag = ESZCompiler::getFoveationSupportText(VGLC_STAGE_FRAGMENT);
  const char *Vert = ESZCompiler::getFoveationSupportText(VGLC_STAGE_VERTEX);
  // The leading line break puts the directive on a line of its own even if the shader source ends
  // without one, and #line keeps the appended text apart in the line numbers of messages.
  EXPECT_EQ(std::string(Frag).rfind("\n#line 100\n", 0), 0u);
  EXPECT_EQ(std::string(Vert).rfind("\n#line 100\n", 0), 0u);
  for (const char *Name :
       {"shape[8]", "get_offset_in_quad", "get_offset_in_shape",
        "get_vrs_shape", "calc_interp_offset", "calc_new_ij",
        "reorder_output_mediump_f", "reorder_output_highp_v4",
        "gl_GranularityEXTVXT", "gl_MaxLengthSquareEXTVXT", "gl_VRSPosition"})
    EXPECT_NE(std::strstr(Frag, Name), nullptr) << Name;
  EXPECT_NE(std::strstr(Vert, "void setupVRSPosition()"), nullptr);
  EXPECT_NE(std::strstr(Vert, "gl_FocalPointEXTVXT"), nullptr);
  // Stages without such a text give an empty string and not null, so the result can be appended
  // without a check.
  EXPECT_STREQ(ESZCompiler::getFoveationSupportText(VGLC_STAGE_GEOMETRY), "");
  EXPECT_STREQ(ESZCompiler::getFoveationSupportText(VGLC_STAGE_COMPUTE), "");
}

} // namespace
