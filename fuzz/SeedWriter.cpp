//===- SeedWriter.cpp - Writes the fuzz targets' seed corpora ------------===//
//
// vglc-fuzz-seeds OUT [--limit N]
//
// Writes the seed inputs the fuzz scripts start from, so that no copy of
// them needs keeping: OUT/text (for the parser and compile targets) holds
// every distinct shader text of the conformance cases with its stage in the
// selector byte, OUT/ir_binary the three forms of IR-shader binary as the
// writers produce them (mostly the module and source forms the loader
// takes; a few syntax-tree forms as compiles hand them back), OUT/ast_blob
// the syntax-tree blobs of a few built trees and of compiles of a spread of
// the texts, OUT/metadata a laid-out block of every descriptor list behind
// the byte that selects the list, and OUT/options lists of LLVM option
// strings, OUT/link the conformance programs of a vertex and a fragment
// stage for the link target, OUT/program_binary program binaries of the
// sample link results and OUT/patch patch requests with their code.
// --limit keeps an evenly spread subset of at most N texts (and link
// programs).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "ConformanceCases.h"
#include "HostileShapes.h"
#include "SpirvConformanceModules.h"
#include "MetadataBlockBuilder.h"
#include "SampleLinkResults.h"

#include "gl_core/Context.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace vglc_fuzz;

namespace {

std::string OutDir;

void writeSeed(const std::string &Sub, size_t Index, const void *Data,
               size_t Size) {
  char Name[32];
  std::snprintf(Name, sizeof(Name), "/%06zu", Index);
  std::ofstream Out(OutDir + "/" + Sub + Name, std::ios::binary);
  Out.write(static_cast<const char *>(Data), std::streamsize(Size));
}

uint8_t stageSelector(const std::string &Name) {
  return Name == "vert"   ? VGLC_STAGE_VERTEX
         : Name == "tesc" ? VGLC_STAGE_TESS_CONTROL
         : Name == "tese" ? VGLC_STAGE_TESS_EVAL
         : Name == "geom" ? VGLC_STAGE_GEOMETRY
         : Name == "comp" ? VGLC_STAGE_COMPUTE
                          : VGLC_STAGE_FRAGMENT;
}

struct StageText {
  uint8_t Stage;
  std::string Text;
  bool Passes = false; // of a case that expects the program to compile
};

std::vector<StageText> conformanceTexts() {
  std::vector<StageText> Texts;
  std::string Dir = vglc_test::conformanceDir();
  if (Dir.empty())
    return Texts;
  std::set<std::string> Seen;
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"})
    for (const vglc_test::ConformanceCase &Case :
         vglc_test::loadConformanceCases(Dir + "/" + File))
      for (const vglc_test::ConformanceProgram &P : Case.programs)
        for (const auto &[Name, List] : P.stages)
          for (const std::string &Text : List)
            if (Seen.insert(Text).second)
              Texts.push_back(
                  {stageSelector(Name), Text, Case.expect == "pass"});
  return Texts;
}

// Texts that no conformance case comes near: every construct nested just
// inside and just beyond the tree's depth limit, and arrays of 2^28 elements
// in every place one may stand. Numbered on from First.
size_t writeHostileSeeds(size_t First) {
  std::vector<vglc_test::ShaderShape> Shapes = vglc_test::largeShapes();
  for (const char *Name : vglc_test::deepShapeNames())
    for (size_t Depth : {500, 990, 1200})
      Shapes.push_back(vglc_test::deepShape(Name, Depth));
  size_t N = First;
  for (const vglc_test::ShaderShape &S : Shapes) {
    std::string Input = makeTextInput(uint8_t(S.Stage | SelSemantic), S.Text);
    writeSeed("text", N++, Input.data(), Input.size());
  }
  return N - First;
}

// Every text with the device's extension macros first; every fourth one cut
// into two strings at a line break.
size_t writeTextSeeds(const std::vector<StageText> &Texts, size_t Limit) {
  size_t Step = Limit && Texts.size() > Limit ? Texts.size() / Limit : 1;
  size_t N = 0;
  for (size_t I = 0; I < Texts.size(); I += Step) {
    // Alternately a syntax-only and a semantic parse for the parser target.
    uint8_t Sel = Texts[I].Stage | SelPreamble | (I % 2 ? SelSemantic : 0);
    std::string Text = Texts[I].Text;
    if (I % 4 == 3) {
      size_t Cut = Text.find('\n', Text.size() / 2);
      if (Cut != std::string::npos) {
        Text.insert(Cut + 1, 1, '\0');
        Sel |= SelSplitStrings;
      }
    }
    std::string Input = makeTextInput(Sel, Text);
    writeSeed("text", N++, Input.data(), Input.size());
  }
  return N + writeHostileSeeds(N);
}

// The SPIR-V target's seeds: the modules of the SPIR-V conformance sweep
// (glslang -G of the gles3 stages that pass or build, with spirv-opt
// variants of some), the stage in the selector byte. The sweep works in a
// temporary directory of our own.
size_t writeSpirvSeeds(size_t Limit) {
  if (!vglc_test::haveGlslang()) {
    std::fprintf(stderr, "vglc-fuzz-seeds: no glslangValidator; no spirv "
                         "seeds\n");
    return 0;
  }
  std::filesystem::path Tmp = std::filesystem::path(OutDir) / "spirv-tmp";
  // Every 4th case gives a few hundred seeds and keeps the run short.
  std::vector<vglc_test::SpirvConformanceModule> Modules =
      vglc_test::spirvConformanceModules(Tmp.string(), 4, 8);
  size_t Cap = Limit ? Limit : 400;
  size_t Step = Modules.size() > Cap ? Modules.size() / Cap : 1;
  size_t N = 0;
  for (size_t I = 0; I < Modules.size(); I += Step) {
    const vglc_test::SpirvConformanceModule &M = Modules[I];
    std::string Input(1, char(M.interfaceStage));
    Input.append(reinterpret_cast<const char *>(M.words.data()),
                 M.words.size() * 4);
    writeSeed("spirv", N++, Input.data(), Input.size());
  }
  std::filesystem::remove_all(Tmp);
  return N;
}

// Symbol data with a block, a block member with an array-size list, a
// uniform with a description and a sampler, in plain memory: the writer only
// reads it.
struct SymbolRecord {
  VGLC_METADATA_IRSHADER R{};
  VGLC_GLSL_SYMBOL Blocks[1]{};
  VGLC_GLSL_SYMBOL Uniforms[3]{};
  VGLC_GLSL_BLOCK_MEMBER Member{};
  VGLC_GLSL_SYMBOL_DESCRIPTION Desc{11, 1, 2, 3};
  uint32_t Dims[2] = {4, 5};
  char Names[6][16] = {"Block", "abcdefg", "Block.abcdefg", "tex", "S",
                       "lights"};

  explicit SymbolRecord(uint32_t Stage) {
    R.stage = Stage;
    R.shaderVersion = 2;
    Blocks[0].name = Names[0];
    Blocks[0].binding = 3;
    R.symbols.symbols[2] = Blocks;
    R.symbols.allocated[2] = 1;
    R.symbols.active[2] = 1;
    Uniforms[0].name = Names[1];
    Uniforms[0].ioBlockName = Names[2];
    Uniforms[0].typeWord = 0x00000b02;
    Uniforms[0].arraySizes = Dims;
    Member = {&Blocks[0], &Uniforms[1], 7, 16, 64, {4, 5}, 2};
    Uniforms[0].blockMember = &Member;
    Uniforms[0].location = 0x00020009;
    Uniforms[1].name = Names[3];
    Uniforms[1].structName = Names[4];
    Uniforms[1].description = &Desc;
    Uniforms[1].binding = -1;
    Uniforms[1].textureFormat = 10;
    Uniforms[2].name = Names[5];
    R.symbols.symbols[3] = Uniforms;
    R.symbols.allocated[3] = 3;
    R.symbols.active[3] = 2;
  }
};

// Shape 0 is the entry alone; the bits of a larger shape add a body with
// arithmetic, global variables and helper functions.
llvm::Module *makeModule(vglc::Context &Ctx, const char *Entry,
                         unsigned Shape = 0) {
  auto *M = new llvm::Module("shader", *Ctx.getLLVMContext());
  llvm::LLVMContext &C = M->getContext();
  auto *FT = llvm::FunctionType::get(llvm::Type::getVoidTy(C), false);
  llvm::Function *Main =
      llvm::Function::Create(FT, llvm::Function::ExternalLinkage, Entry, M);
  if (Shape == 0)
    return M;
  llvm::Type *F32 = llvm::Type::getFloatTy(C);
  llvm::IRBuilder<> B(llvm::BasicBlock::Create(C, "entry", Main));
  llvm::Value *V = llvm::ConstantFP::get(F32, 1.5);
  if (Shape & 2) {
    for (unsigned I = 0; I < 3; ++I) {
      auto *G = new llvm::GlobalVariable(
          *M, F32, false, llvm::GlobalValue::InternalLinkage,
          llvm::ConstantFP::get(F32, double(I)), "g" + std::to_string(I));
      V = B.CreateFAdd(V, B.CreateLoad(F32, G));
    }
  }
  if (Shape & 4) {
    auto *HT = llvm::FunctionType::get(F32, {F32}, false);
    auto *H = llvm::Function::Create(HT, llvm::Function::InternalLinkage,
                                     "helper", M);
    llvm::IRBuilder<> HB(llvm::BasicBlock::Create(C, "entry", H));
    HB.CreateRet(HB.CreateFMul(H->getArg(0), H->getArg(0)));
    V = B.CreateCall(H, {V});
  }
  auto *Out = new llvm::GlobalVariable(*M, F32, false,
                                       llvm::GlobalValue::ExternalLinkage,
                                       llvm::ConstantFP::get(F32, 0.0), "out");
  B.CreateStore(V, Out);
  B.CreateRetVoid();
  return M;
}

size_t writeBinarySeeds(const std::vector<StageText> &Texts) {
  FuzzClient Client;
  auto *Ctx =
      static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
  if (!Ctx)
    fail("seeds", "no context");
  size_t N = 0;
  auto Keep = [&](const void *Binary, uint32_t Size) {
    if (Binary)
      writeSeed("ir_binary", N++, Binary, Size);
  };
  // The module form, for a stage of each kind, with and without symbols,
  // over modules of a few shapes.
  for (uint32_t Stage = 0; Stage < 6; ++Stage) {
    for (unsigned Shape = 0; Shape < 8; ++Shape) {
      SymbolRecord S(Stage);
      VGLC_METADATA_IRSHADER Empty{};
      Empty.stage = Stage;
      for (VGLC_METADATA_IRSHADER *R : {&S.R, &Empty}) {
        llvm::Module *M = makeModule(*Ctx, "main", Shape);
        Keep(vglc::writeIRShaderBinary(Stage, &M, R, Ctx), R->binarySize);
        delete M;
      }
    }
  }
  // The source form, over a spread of real texts: the loader's main path,
  // so the larger part of the seeds.
  size_t Step = Texts.size() > 400 ? Texts.size() / 400 : 1;
  for (size_t I = 0; I < Texts.size(); I += Step) {
    VGLC_METADATA_IRSHADER R{};
    R.stage = Texts[I].Stage;
    Keep(vglc::writeIRShaderSourceBinary(Texts[I].Text.c_str(),
                                         uint32_t(Texts[I].Text.size()),
                                         "main", &R, Ctx),
         R.binarySize);
  }
  // The syntax-tree form (which the loader refuses).
  const char Blob[] = "blob of a stored syntax tree";
  uint32_t Size = 0;
  Keep(vglc::writeIRShaderBlobBinary({Blob, sizeof(Blob)}, Ctx, &Size), Size);
  VGLCDestroyContext(Ctx);
  return N;
}

// The IR shaders real compiles hand back (the syntax-tree form), and the
// blobs inside them.
void writeCompiledSeeds(const std::vector<StageText> &Texts, size_t &Binaries,
                        size_t &Blobs) {
  FuzzClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    fail("seeds", "no context");
  size_t Step = Texts.size() > 400 ? Texts.size() / 400 : 1;
  for (size_t I = 0; I < Texts.size(); I += Step) {
    VGLC_SRCSHADER Request{};
    Request.stage = Texts[I].Stage;
    Request.source = Texts[I].Text.c_str();
    Request.sourceSize = uint32_t(Texts[I].Text.size());
    VGLC_COMPILETOIR_RESULT Result{};
    VGLCCompileToIRShader(Ctx, &Request, &Result);
    if (Result.irShader && Result.irShader->binary) {
      const auto *B = static_cast<const uint8_t *>(Result.irShader->binary);
      uint32_t Size = Result.irShader->binarySize;
      // The loader refuses the syntax-tree form at its magic: a few of them
      // cover that path, the module and source forms do the rest.
      if (I < 4 * Step)
        writeSeed("ir_binary", Binaries++, B, Size);
      uint32_t Type = 0;
      if (Size > vglc::BlobBinaryHeaderSize)
        std::memcpy(&Type, B + 16, 4);
      if (Type == vglc::SectionSyntaxTree)
        writeSeed("ast_blob", Blobs++, B + vglc::BlobBinaryHeaderSize,
                  Size - vglc::BlobBinaryHeaderSize);
    }
    VGLC_METADATA_FREE Release = Client.releaseRecord();
    if (Result.irShader)
      freeVGLCMetaDataIRShader(&Release, Result.irShader);
    if (Result.infoLog)
      freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  }
  VGLCDestroyContext(Ctx);
}

TSlType *poolType(uint32_t Basic, int Size, uint32_t Precision) {
  auto *T = new TSlType(Basic, EvqTemporary, Size);
  T->setPrecision(Precision);
  return T;
}

ConstantUnion *floatConstant(float F) {
  ConstantUnion *P = newConstantArray(1);
  P[0] = ConstantUnion::fromFloat(F);
  return P;
}

// main() { block.member = 1.0; if (f(member, 1.0)) {} for (;;) -member;
// return; discard; } with a uniform block, a function and a constant.
size_t writeBlobSeeds() {
  size_t N = 0;
  for (uint32_t Kind = EskVertex; Kind <= EskCompute; ++Kind) {
    createThreadPool();
    {
      TSlSymbolTable Table;
      Table.push();
      Table.push();
      TSlType *Member = poolType(EbtFloat, 3, EbpMedium);
      Member->setArray(true, 4);
      Member->setArraySizes(
          newPoolObject<TArraySizes>(std::initializer_list<uint32_t>{4, 2}));
      Member->setNameBPtr(NewPoolTString("member"));
      TSlType StructType(EbtStruct, EvqUniform);
      auto *Fields = newPoolObject<TTypeList>();
      Fields->push_back({Member, 11});
      Fields->push_back({poolType(EbtInt, 2, EbpHigh), 12});
      StructType.setStruct(Fields);
      StructType.setNameAPtr(NewPoolTString("S"));
      auto *Block = new TSlVariable("Blk", StructType);
      Block->setVariableKind(EvkUniformBlock);
      Block->getType().setBlockSymbol(Block);
      Table.insert(Block);
      auto *Function = new TSlFunction("f", *poolType(EbtBool, 1, 0), 0);
      Function->addParameter({"p", 1, Member});
      Function->addParameter({"q", 1, poolType(EbtFloat, 1, EbpHigh)});
      Function->setDefined(true);
      Table.insert(Function);

      TSlType MemberType = *poolType(EbtFloat, 4, EbpMedium);
      MemberType.setBlockSymbol(Block);
      auto *Sym =
          TAstSymbolNode::create(7, "member", MemberType,
                                 EscUniformBlockMember, makeSourcePos(3, 4), 1);
      auto *Value = new TAstConstantNode(floatConstant(1.0f),
                                         *poolType(EbtFloat, 1, EbpHigh));
      auto *Assign =
          new TAstBinaryNode(EOpAssign, *poolType(EbtFloat, 4, EbpMedium));
      Assign->setLeft(Sym);
      Assign->setRight(Value);
      auto *Negate = new TAstUnaryNode(EOpNegative, *poolType(EbtFloat, 4, 0));
      Negate->setOperand(Sym->clone());
      auto *Call = new TAstAggregateNode(EOpFunctionCall);
      Call->setName(Function->getName());
      Call->getQualifierList().push_back(EvqIn);
      Call->getQualifierList().push_back(EvqIn);
      Call->getSequence().push_back(Sym->clone());
      Call->getSequence().push_back(Value);
      auto *Select =
          new TAstSelectionNode(Call, new TAstAggregateNode(EOpSequence),
                                nullptr, TSlType(EbtVoid, EvqTemporary), false);
      auto *Body = new TAstAggregateNode(EOpSequence);
      for (TAstNode *Node : std::initializer_list<TAstNode *>{
               Assign, Select, new TAstLoopNode(nullptr, nullptr, Negate, true),
               new TAstBranchNode(EOpReturn, nullptr),
               new TAstBranchNode(EOpKill, nullptr)})
        Body->getSequence().push_back(Node);
      auto *Main = new TAstAggregateNode(EOpFunction);
      Main->setName("main.");
      Main->getSequence().push_back(new TAstAggregateNode(EOpParameters));
      Main->getSequence().push_back(Body);
      auto *Root = new TAstAggregateNode(EOpSequence);
      Root->getSequence().push_back(Main);

      TAstBlobParseInfo P;
      P.ShaderKind = Kind;
      P.Version = Kind == EskVertex || Kind == EskFragment ? 300 : 310;
      P.StageLayout.assign(getBlobStageLayoutSize(Kind), 0);
      P.DeclaredSymbols = {Block};
      P.GeometryInputPrimitive = 3;
      P.TessOutputVertices = 3;
      P.MaxPatchVertices = 32;
      P.SymbolTable = &Table;
      TInfoSinkPair Sinks;
      AST_Printer Writer(&Sinks, "seed", &P);
      uint32_t Size = Writer.computeSize(Root);
      uint8_t *Blob = Writer.write(Root);
      writeSeed("ast_blob", N++, Blob, Size);
    }
    destroyThreadPool();
  }
  return N;
}

// Option strings as a driver hands them: ours and LLVM's, good values and
// refused ones, one list per seed.
size_t writeOptionSeeds() {
  static const char *const Lists[] = {
      "-inline-threshold=321",
      "-inline-threshold=many",
      "-vglc-no-such-option=1",
      "-time-passes\n-inline-threshold=10",
      "-pass-remarks=inline",
      "-print-options",
      "-help",
      "-version",
      "-stats\n-unroll-threshold=0",
      "-enable-misched=false\n-disable-lsr",
      "-unroll-count=4\n-unroll-runtime",
      "-rng-seed=7",
      "-debug-pass=Structure",
      "=\n-\n--\n-=1",
  };
  size_t N = 0;
  for (const char *L : Lists) {
    std::string Text;
    for (const char *C = L; *C; ++C)
      Text += *C == '\n' ? '\0' : *C;
    writeSeed("options", N++, Text.data(), Text.size());
  }
  return N;
}

} // namespace

// One buffer of words of every category at each generation code.
size_t writeDisasmSeeds() {
  static const uint32_t Words[] = {
      0x0000001E, 0x2004400D, 0x0E60002B, 0xA0C01F0B, 0x0E624C2B, 0xA100900B,
      0x0E60002B, 0xA0C8100B, 0x00000016, 0xC0020005, 0x0038C016, 0xC0022005,
      0x10140009, 0x40100004, 0xFFFFFFFD, 0x00900000, 0x00000000, 0xE0C00000,
      0x90030004, 0x63802000, 0x00008016, 0x80300008, 0x01164C16, 0xC0221A05};
  size_t N = 0;
  for (uint8_t Gen = 0; Gen != 6; ++Gen) {
    std::vector<uint8_t> Seed(1 + sizeof(Words));
    Seed[0] = Gen;
    std::memcpy(Seed.data() + 1, Words, sizeof(Words));
    writeSeed("disasm", N++, Seed.data(), Seed.size());
  }
  return N;
}

// A block of every layout, as the fill lays it out, with one and with three
// elements in each array.
size_t writeMetadataSeeds() {
  size_t N = 0;
  for (unsigned I = 0; I != vcc::numMetadataDescriptorLists(); ++I)
    for (unsigned Elements : {1u, 3u}) {
      std::vector<uint8_t> Seed = vglc_test::buildSampleMetadataBlock(
          vcc::metadataDescriptorLists()[I].List, Elements);
      Seed.insert(Seed.begin(), uint8_t(I));
      writeSeed("metadata", N++, Seed.data(), Seed.size());
    }
  return N;
}

// Objects as the object writer lays them out: every section empty, then
// with one, two and three elements in every section (a code blob of 64
// bytes where the type has no element size).
size_t writeObjectSeeds() {
  size_t N = 0;
  for (uint32_t Elements : {0u, 1u, 2u, 3u}) {
    vcc::ShaderObjectSectionEntry Table[vcc::NumShaderSections];
    for (uint32_t T = 0; T != vcc::NumShaderSections; ++T) {
      uint32_t Size = vcc::getSectionElementSize(T);
      Table[T].type = T;
      Table[T].elementSize = Size;
      Table[T].count = Elements;
      Table[T].size = Elements * (Size ? Size : 64);
    }
    uint32_t Total = vcc::layoutShaderSections(Table);
    std::vector<uint8_t> Object(Total, 0);
    vcc::ShaderObjectHeader H;
    vcc::writeShaderObjectHeader(H, Object.data());
    for (uint32_t T = 0; T != vcc::NumShaderSections; ++T) {
      vcc::writeShaderSectionEntry(Table[T],
                                   Object.data() + vcc::ShaderObjectHeaderSize +
                                       T * vcc::ShaderSectionEntrySize);
      for (uint32_t B = 0; B != Table[T].size; ++B)
        Object[Table[T].offset + B] = uint8_t(T + B);
    }
    writeSeed("object", N++, Object.data(), Object.size());
    // The same object through each stage layout, strict and lax.
    for (uint8_t Pick = 0; Pick != 16; ++Pick) {
      if ((Pick & 7) > 5)
        continue;
      std::vector<uint8_t> Seed(Object.size() + 1);
      Seed[0] = Pick;
      std::copy(Object.begin(), Object.end(), Seed.begin() + 1);
      writeSeed("object_fill", N * 16 + Pick, Seed.data(), Seed.size());
    }
  }
  return N;
}

// Option texts of every value kind, stage blocks and comments, and program
// binaries as the library's writer lays them out.
size_t writeVccSeeds() {
  static const char *const Texts[] = {
      "Verbose Quiet=1 OptLevel=0x10",
      "ShaderName=my{space}shader ASICFamily=Mk4 ASICID=mk4b",
      "AvailableConstLimits=VS:0x60,HS:0x50,DS:0x50,GS:0x80,PS:0x40,CS:0xc0",
      "ProgramBinary=8,1,2 DriverData=0,5 PSAALineWidth=1.5",
      ("<CompilerStageOptionList stage=\"FragmentShader:4\">DumpObjToDebug "
       "</CompilerStageOptionList> <!-- note --> Nosuch=1"),
      "VCCOptionString=Verbose{space}Quiet=1 DX11ShaderBinary=1,3,7",
      "OptionList=1 Quiet=1",
      "SetInstrumentation=5,4 AddInstrumentation=4,2 ClientID=D3D11"};
  size_t N = 0;
  for (const char *T : Texts)
    writeSeed("vcc_options", N++, T, std::strlen(T));
  std::vector<uint8_t> A(24, 1), B(40, 2), D(16, 3);
  std::vector<std::vector<uint8_t>> Containers = {
      vcc::buildProgramBinary({}),
      vcc::buildProgramBinary({{2, A}, {10, B}}),
      vcc::buildProgramBinary({{2, A}, {11, B}}, &D),
      vcc::buildProgramBinary({{0, A}, {1, B}, {10, A}}, nullptr, true)};
  size_t M = 0;
  for (const std::vector<uint8_t> &C : Containers)
    writeSeed("vcc_container", M++, C.data(), C.size());
  return N + M;
}

// Assembly in the forms the instruction printer writes and the parser's
// tests read: prefixes, half and full registers, constants, immediates,
// conditions, and lines it refuses.
size_t writeAsmSeeds() {
  static const char *const Texts[] = {
      "add.f r0.x, r1.x, r2.x\nmul.f r3.y, r0.x, r2.z\n",
      "(sy)(ss) add.f r0.x, r1.x, r2.x\nadd.f r0.x, r1.x, r2.x\n"
      "(rpt3) add.f r0.x, r1.x, r2.x\n(rpt2) nop\n",
      "add.f hr0.x, hr1.x, hr2.x\nadd.f R0.x, r1.X, c1.x\n"
      "cmps.f.LT p0.x, r1.x, r2.x\n",
      "add.f r0.x, c0.x, r2.x\nadd.f r0.x, c1024.x, r2.x\n"
      "add.f r0.x, c5, r2.x\n",
      "add.f hr0.x, hr1.x, #-0\nadd.f hr0.x, hr1.x, #0\n"
      "add.f hr0.x, hr1.x, 0\nadd.f hr0.x, hr1.x, #-1\n"
      "add.f hr0.x, hr1.x, (1+2)\n",
      "ldg.u32 r0.x, g, r1.x\n",
      "msad r0.x, r1.x, r2.x\n",
      "(sy) frob r0.x\nadd.f r0.x, r1.x, r2.x\nbogus r0\n",
  };
  size_t N = 0;
  for (const char *T : Texts)
    writeSeed("asm", N++, T, std::strlen(T));
  return N;
}

// Programs whose loops reach the limits of the link rather than the front
// end's: while loops nested 150 deep on one counter (scalar evolution
// follows it through every level) and loop nests in sequence (more live
// values than the register file holds), each as small as the link target
// takes.
std::vector<std::string> deepLoopLinkInputs() {
  const std::string Vertex =
      "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  std::string Nested =
      "#version 300 es\nprecision highp float;\nout vec4 o;\n"
      "uniform int k;\nvoid main() { float y = 0.0; int j = 0;\n";
  for (int I = 0; I < 150; ++I)
    Nested += "while (j < k+" + std::to_string(I) + ") { j++;\n";
  Nested += "y += 1.0;\n" + std::string(150, '}') + "\no = vec4(y); }\n";
  std::string Sequence =
      "#version 300 es\nprecision highp float;\nout vec4 o;\n"
      "uniform vec4 u;\nuniform int k;\n"
      "void main() { vec4 a = u;\n";
  for (int I = 0; I < 64; ++I)
    Sequence += "for (int i = 0; i < k; ++i) { for (int j = 0; j < k; ++j) "
                "{ a = a * u + vec4(float(i * j + " +
                std::to_string(I) + ")); } }\n";
  Sequence += "o = a; }\n";
  return {Vertex + '\0' + Nested, Vertex + '\0' + Sequence};
}

// The link target's seeds: the deep-loop programs, then every program of
// the conformance pass cases made of one vertex and one fragment text, or
// one of them alone, as the vertex text, a NUL byte and the fragment text,
// that the target takes (MaxLinkInputSize); with a limit, an evenly spread
// subset of at most that many.
size_t writeLinkSeeds(size_t Limit) {
  size_t N = 0;
  for (const std::string &Input : deepLoopLinkInputs())
    if (Input.size() <= vglc_fuzz::MaxLinkInputSize)
      writeSeed("link", N++, Input.data(), Input.size());
  std::string Dir = vglc_test::conformanceDir();
  if (Dir.empty())
    return N;
  std::set<std::string> Seen;
  std::vector<std::string> Inputs;
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"})
    for (const vglc_test::ConformanceCase &Case :
         vglc_test::loadConformanceCases(Dir + "/" + File)) {
      if (Case.expect != "pass")
        continue;
      for (const vglc_test::ConformanceProgram &P : Case.programs) {
        std::string Texts[2];
        bool Fits = !P.stages.empty();
        for (const auto &[Name, List] : P.stages) {
          int Slot = Name == "vert" ? 0 : Name == "frag" ? 1 : -1;
          Fits &= Slot >= 0 && List.size() == 1;
          if (Fits)
            Texts[Slot] = List[0];
        }
        std::string Input = Texts[0] + '\0' + Texts[1];
        if (Fits && Input.size() <= vglc_fuzz::MaxLinkInputSize &&
            Seen.insert(Input).second)
          Inputs.push_back(std::move(Input));
      }
    }
  size_t Step = Limit && Inputs.size() > Limit ? Inputs.size() / Limit : 1;
  for (size_t I = 0, Taken = 0; I < Inputs.size() && (!Limit || Taken < Limit);
       I += Step, ++Taken)
    writeSeed("link", N++, Inputs[I].data(), Inputs[I].size());
  return N;
}

// Program binaries of the sample link results: compute alone, vertex and
// fragment, a binning variant, five stages; with and without symbols,
// feedback lists, driver data, program object and log.
size_t writeProgramBinarySeeds() {
  FuzzClient Client;
  Client.setPlainFreeTakesAnyKind(true);
  void *Ctx = VGLCCreateContext(&Client.interface());
  if (!Ctx)
    return 0;
  size_t N = 0;
  for (const vglc_test::SampleProgramShape &Shape :
       vglc_test::sampleProgramShapes()) {
    std::unique_ptr<vglc_test::SampleLinkResult> Sample =
        vglc_test::buildSampleLinkResult(Shape);
    std::vector<uint8_t> Binary =
        vglc_test::writeSampleProgramBinary(Ctx, *Sample);
    if (!Binary.empty())
      writeSeed("program_binary", N++, Binary.data(), Binary.size());
  }
  VGLCDestroyContext(Ctx);
  return N;
}

// Patch requests against the patch target's tree: request words, then code
// with texture reads, gathers and shifts where the tree's patch points are.
size_t writePatchSeeds() {
  auto W = [](std::vector<uint32_t> &Out, uint32_t Lo, uint32_t Hi) {
    Out.push_back(Lo);
    Out.push_back(Hi);
  };
  std::vector<uint32_t> Code;
  for (uint32_t I = 0; I < 40; ++I)
    W(Code, 0, 0);
  auto Set = [&](uint32_t At, uint32_t Lo, uint32_t Hi) {
    Code[2 * At] = Lo;
    Code[2 * At + 1] = Hi;
  };
  Set(0, 1u << 25, 0xA0000000u | 16u << 22 | 1u << 12 | 0xFu << 8);
  Set(2, 2u << 25, 0xA0000000u | 17u << 22 | 1u << 12 | 0x9u << 8 | 3);
  Set(4, 1u << 25, 0xA0000000u | 19u << 22 | 0xFu << 8);
  Set(6, 0x20000000u | 22u << 16, 0x40000000u | 54u << 21 | 0x00100000u);
  Set(7, 0x20000000u | 22u << 16, 0x40000000u | 55u << 21 | 0x00100000u);
  Set(8, 1u << 25, 0xA0000000u | 3u << 22 | 1u << 12 | 0xFu << 8);
  Set(10, 3u << 25, 0xA0000000u | 3u << 22 | 1u << 12 | 0x8u << 8);
  Set(12, 9u << 21, 0xA0000000u | 3u << 22 | 1u << 19 | 0xFu << 8);
  Set(18, 4u << 25, 0xA0C01100u | 6);
  Set(30, 4u << 25, 0xA0C01100u | 2);
  const uint32_t Requests[][12] = {
      {0, 0xFFFFFFFFu, 0, 0x10, 0x3, 1, 0x5243, 2, 0x3210, 0, 0, 0},
      {0, 0x2, 0, 0x10, 0x1, 2, 0x3154, 0x6, 0x3210, 0x1, 1, 1},
      {0xF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x4, 0x1E, 0, 0x10, 0x1, 0, 0, 0, 0, 0, 0, 0},
  };
  size_t N = 0;
  for (const auto &R : Requests) {
    std::vector<uint32_t> Seed(R, R + 12);
    Seed.resize(16, 0);
    Seed.insert(Seed.end(), Code.begin(), Code.end());
    writeSeed("patch", N++, Seed.data(), Seed.size() * 4);
  }
  return N;
}

int main(int Argc, char **Argv) {
  size_t Limit = 0;
  for (int I = 1; I < Argc; ++I) {
    std::string Arg = Argv[I];
    if (Arg == "--limit" && I + 1 < Argc)
      Limit = std::strtoul(Argv[++I], nullptr, 10);
    else if (OutDir.empty() && !Arg.empty() && Arg[0] != '-')
      OutDir = Arg;
    else {
      std::fprintf(stderr, "usage: vglc-fuzz-seeds OUT [--limit N]\n");
      return 2;
    }
  }
  if (OutDir.empty()) {
    std::fprintf(stderr, "usage: vglc-fuzz-seeds OUT [--limit N]\n");
    return 2;
  }
  for (const char *Sub :
       {"text", "ir_binary", "ast_blob", "metadata", "options", "spirv",
        "disasm", "object", "object_fill", "asm", "link", "program_binary",
        "patch",
         "vcc_options", "vcc_container"})
    std::filesystem::create_directories(OutDir + "/" + Sub);
  std::vector<StageText> Texts = conformanceTexts();
  if (Texts.empty())
    std::fprintf(stderr, "vglc-fuzz-seeds: no conformance sources; the text "
                         "seeds are a few built-in shaders\n");
  if (Texts.empty()) {
    Texts.push_back({VGLC_STAGE_FRAGMENT,
                     "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                     "void main() { c = vec4(1.0); }\n"});
    Texts.push_back({VGLC_STAGE_VERTEX,
                     "attribute vec4 p;\nvoid main() { gl_Position = p; }\n"});
  }
  size_t NText = writeTextSeeds(Texts, Limit);
  size_t NBinary = writeBinarySeeds(Texts);
  size_t NBlob = writeBlobSeeds();
  writeCompiledSeeds(Texts, NBinary, NBlob);
  size_t NMetadata = writeMetadataSeeds();
  size_t NOptions = writeOptionSeeds();
  size_t NSpirv = writeSpirvSeeds(Limit);
  size_t NDisasm = writeDisasmSeeds();
  size_t NObject = writeObjectSeeds();
  size_t NAsm = writeAsmSeeds();
  size_t NLink = writeLinkSeeds(Limit);
  size_t NProgram = writeProgramBinarySeeds();
  size_t NPatch = writePatchSeeds();
  size_t NVcc = writeVccSeeds();
  std::printf("%zu text, %zu ir_binary, %zu ast_blob, %zu metadata, %zu "
              "options, %zu spirv, %zu disasm, %zu object, %zu asm, %zu link, "
              "%zu program_binary, %zu patch, %zu vcc seeds in %s\n",
              NText, NBinary, NBlob, NMetadata, NOptions, NSpirv, NDisasm,
              NObject, NAsm, NLink, NProgram, NPatch, NVcc, OutDir.c_str());
  return 0;
}
