//===- AST_PrinterRead.cpp - Module of a syntax-tree blob -----------------===//
//
// The link-time half of the blob path: a rebuilt shader gets a code
// generator set up as the compile driver set it up, a compiler and an IR
// generator, and the module is generated from the tree. The blob holds no
// fragment hand-overs (deferred gl_FragCoord, framebuffer-fetch samplers and
// remaps, the last stencil and depth samplers): they are recomputed from the
// tree and the rebuilt symbols, in the driver's order.
//
// Built with the compiler library: it makes the compiler objects.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/AST_Printer.h"

#include "gl_core/Context.h"
#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

#include "llvm/ADT/bit.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// What the hand-overs need of the tree.
struct TreeFacts {
  bool Discard = false;
  uint32_t FragCoordReads = 0;
  // Framebuffer-fetch variables by name (their symbol nodes), and the index
  // nodes that read them.
  std::map<std::string, TAstSymbolNode *> Inouts;
  std::vector<TAstBinaryNode *> InoutIndices;
  TAstSymbolNode *LastFragStencil = nullptr;
  TAstSymbolNode *LastFragDepth = nullptr;
};

struct FactTraverser : TAstTraverser {
  TreeFacts Facts;
};

bool visitSymbolFacts(TAstSymbolNode *N, TAstTraverser *T) {
  TreeFacts &F = static_cast<FactTraverser *>(T)->Facts;
  switch (N->getQualifier()) {
  case EvqFragCoord:
    ++F.FragCoordReads;
    break;
  case EvqLastFragStencilARM:
    if (!F.LastFragStencil)
      F.LastFragStencil = N;
    break;
  case EvqLastFragDepthARM:
    if (!F.LastFragDepth)
      F.LastFragDepth = N;
    break;
  default:
    break;
  }
  if (N->isFragInOut())
    F.Inouts.emplace(N->getName().str(), N);
  return true;
}

bool visitBinaryFacts(bool, TAstBinaryNode *N, TAstTraverser *T) {
  TreeFacts &F = static_cast<FactTraverser *>(T)->Facts;
  int32_t Op = N->getOp();
  if ((Op == EOpIndexDirect || Op == EOpIndexIndirect) && N->getLeft())
    if (TAstSymbolNode *S = N->getLeft()->getAsSymbol())
      if (S->isFragInOut())
        F.InoutIndices.push_back(N);
  return true;
}

bool visitBranchFacts(bool, TAstBranchNode *N, TAstTraverser *T) {
  if (N->flowOp == EOpKill)
    static_cast<FactTraverser *>(T)->Facts.Discard = true;
  return true;
}

uint32_t lowBits(int N) {
  if (N <= 0)
    return 0;
  return N >= 32 ? ~0u : (1u << N) - 1;
}

// The constant value of an index node, as the parse reads it.
bool constantIndexValue(TAstNode *Node, int &K) {
  TAstTypedNode *Index = Node ? Node->getAsTyped() : nullptr;
  if (!Index || Index->getQualifier() != EvqConst)
    return false;
  TAstConstantNode *C = Index->getAsConstant();
  if (!C || !C->getUnionArrayPointer())
    return false;
  const ConstantUnion &V = C->getUnionArrayPointer()[0];
  switch (V.getType()) {
  case ConstantUnion::Float: {
    float F = V.getFConst();
    K = F != F ? 0 : int(std::clamp(F, -2147483648.0f, 2147483520.0f));
    return true;
  }
  case ConstantUnion::Bool:
    K = V.getBConst() ? 1 : 0;
    return true;
  default:
    K = V.getIConst();
    return true;
  }
}

// The read mask and read count of an inout array, as the parse collects them.
void inoutReads(const TreeFacts &F, llvm::StringRef Name, int N,
                uint32_t &Mask, uint32_t &Count) {
  Mask = 0;
  Count = 0;
  for (TAstBinaryNode *B : F.InoutIndices) {
    TAstSymbolNode *S = B->getLeft()->getAsSymbol();
    if (S->getName() != Name || S->isWritten())
      continue;
    int K;
    if (!constantIndexValue(B->getRight(), K)) {
      Mask = lowBits(N);
      Count = N > 0 ? uint32_t(N) : 0;
      return;
    }
    if (K >= 0 && K < 32)
      Mask |= 1u << K;
  }
  Count = uint32_t(llvm::popcount(Mask & lowBits(N)));
}

// The sampler of an inout variable, entered in the rebuilt table.
TSlVariable *declareSampler(TSlSymbolTable &Table, llvm::StringRef Name,
                            const TSlType &Type, uint32_t ElementCount) {
  TTypeSpec Spec = inoutSamplerSpec(Type, ElementCount);
  std::string SamplerName = inoutSamplerName(Name);
  TString *Kept = NewPoolTString(SamplerName.data(), SamplerName.size());
  auto *V = new TSlVariable(llvm::StringRef(Kept->data(), Kept->size()),
                            TSlType(Spec));
  V->setUniqueId(Table.nextUniqueId());
  V->setVariableKind(EvkDefaultUniform);
  Table.getInnermostLevel()->insert(V);
  return V;
}

TCompileOptions fromHandleOptions(const TShCompileOptions &Block) {
  TCompileOptions O;
  auto *Bytes = reinterpret_cast<uint8_t *>(&O);
  constexpr size_t FlagsAt = 18 * 4;
  std::memcpy(Bytes, Block.words, std::min(sizeof(Block.words), sizeof(O)));
  if (sizeof(O) > FlagsAt)
    std::memcpy(Bytes + FlagsAt, Block.flags,
                std::min(sizeof(Block.flags), sizeof(O) - FlagsAt));
  return O;
}

} // namespace

namespace {

// The fragment hand-over, in the compile driver's order.
void handOverFragment(TAstBlobShader &Shader, const TreeFacts &F,
                      Codegen &Gen) {
  const std::vector<uint8_t> &L = Shader.StageLayout;
  uint8_t Layout[7] = {};
  std::memcpy(Layout, L.data(), std::min<size_t>(L.size(), 7));
  uint32_t Word;
  uint16_t Half;
  std::memcpy(&Word, Layout, 4);
  std::memcpy(&Half, Layout + 4, 2);
  Gen.setFragmentLayout(Word, Half, Layout[6]);
  if (F.FragCoordReads >= 2)
    Gen.setDeferFragCoord(true);
  TSlSymbolTable &Table = *Shader.SymbolTable;
  bool HandedOver = false;
  for (const auto &[Name, Node] : F.Inouts) {
    const TSlType &Type = Node->getType();
    uint32_t Count = 0;
    if (Type.isArray()) {
      uint32_t Mask = 0;
      inoutReads(F, Name, Type.getArraySize(), Mask, Count);
      Gen.setArrayElementRemap(Name.data(), uint32_t(Name.size()), Mask,
                               uint32_t(Type.getArraySize()));
    }
    TSlVariable *Sampler = declareSampler(Table, Name, Type, Count);
    Gen.addReplacementVariable(Name.data(), uint32_t(Name.size()), Sampler);
    HandedOver = true;
  }
  // A blob exists only when early fragment tests did not rule the two out.
  if (F.LastFragStencil) {
    Gen.setFirstRedirectionVariable(declareSampler(
        Table, F.LastFragStencil->getName(), F.LastFragStencil->getType(), 0));
    HandedOver = true;
  }
  if (F.LastFragDepth) {
    Gen.setSecondRedirectionVariable(declareSampler(
        Table, F.LastFragDepth->getName(), F.LastFragDepth->getType(), 0));
    HandedOver = true;
  }
  if (!HandedOver)
    Gen.getFragmentOptionBlock()[5] = 0;
}

} // namespace

void AST_Printer::prepareCodegen(TAstBlobShader &Shader, Codegen &Gen) {
  Gen.setName(Shader.Name);
  Gen.DumpOptions = Shader.BaseWord;
  Gen.setCompileOptions(fromHandleOptions(Shader.Options));
  std::memcpy(
      Gen.getHighPrecisionSwitches().words, Shader.Settings + 4,
      std::min<size_t>(28, sizeof(Gen.getHighPrecisionSwitches().words)));

  // The parse entered every declared variable in its table, a flattened
  // varying member under its dotted name too; the rebuilt table holds the
  // symbols the tree's records name. The others keep their own ids, which
  // the tree's nodes carry.
  TSlSymbolTableLevel &Globals = *Shader.SymbolTable->getInnermostLevel();
  for (TSlSymbol *S : Shader.DeclaredSymbols)
    if (S && S->isVariable() && !Globals.contains(S->getName()))
      Globals.insert(S);

  FactTraverser T;
  T.visitSymbol = visitSymbolFacts;
  T.visitBinary = visitBinaryFacts;
  T.visitBranch = visitBranchFacts;
  T.preVisit = true;
  if (Shader.Root)
    Shader.Root->traverse(&T);
  const TreeFacts &F = T.Facts;

  // The stage's hand-over after the parse.
  const std::vector<uint8_t> &L = Shader.StageLayout;
  bool RT0Test = false;
  switch (Shader.ShaderKind) {
  case EskGeometry:
    if (L.size() >= 36)
      Gen.setGeometryLayout(L.data());
    break;
  case EskTessControl:
  case EskTessEvaluation:
    if (L.size() >= 20)
      Gen.setTessLayout(L.data());
    break;
  case EskCompute:
    if (L.size() >= 44)
      Gen.setComputeLayout(L.data());
    break;
  case EskFragment:
    handOverFragment(Shader, F, Gen);
    RT0Test = L.size() > 2 && L[2] != 0;
    break;
  default:
    break;
  }

  // Then the generator's set-up before the walk; with an IR generator
  // attached, the declared variables, the discard flag and the write-test
  // flag get their IR here, as in the direct compile.
  Gen.setSymbolTable(Shader.SymbolTable.get());
  Gen.ExternalSamplerCount = Shader.CodegenWords[0];
  Gen.setReadOnlyImageUnitStart(Shader.CodegenWords[1]);
  std::vector<TSlVariable *> Declared;
  for (TSlSymbol *S : Shader.DeclaredSymbols)
    if (S && S->isVariable())
      Declared.push_back(static_cast<TSlVariable *>(S));
  Gen.setDeclaredSymbols(Declared);
  Gen.prepareDiscardVariable(F.Discard);
  Gen.prepareRenderTargetWriteTest(RT0Test);
  Gen.BlendSupportMask = Shader.CodegenWords[2];
  Gen.setDeferredLayoutCodes(Shader.LinkErrors);
}

llvm::Module *AST_Printer::read(const void *Blob, uint32_t Size,
                                vglc::Context *Ctx) {
  if (!Blob || Size < MinimumBlobSize || !Ctx)
    return nullptr;
  TInfoSinkPair LocalSinks;
  TInfoSinkPair &Log = Sinks ? *Sinks : LocalSinks;
  std::unique_ptr<TAstBlobShader> Shader = readShader(Blob, Size);
  if (!Shader)
    return nullptr;
  VGPU_ASSERT(Shader->Root, "syntax-tree blob without a tree");

  std::unique_ptr<Codegen> Gen(
      createStageCodegen(Shader->Stage, Shader->Version));
  VGPU_ASSERT(Gen, "no code generator for the blob's stage");

  // The compiler has no options record, as a link-time rebuild has none.
  vglc::ESZCompiler Compiler(Shader->Stage, nullptr, Ctx,
                             Ctx->getLLVMContext(), &Log.info);
  vglc::ShaderData &Data = Compiler.getShaderData();
  Data.Version = getVersionIndex(Shader->Version);
  Data.CastUniformsToFloat = Shader->Version < 300;
  // The IR generator counts stages as requests do. The generator gets it
  // before its set-up, as the compile handle has it from its creation.
  Compiler.setIRGenerator(
      new LLVMIRGen(&Compiler, Shader->Stage, Shader->Name.c_str(), true));
  Gen->Compiler = &Compiler;
  Gen->IRGenerator = Compiler.getIRGenerator();
  SymbolIds.clear();
  Gen->IRGenerator->symbolIdMap = &SymbolIds;
  prepareCodegen(*Shader, *Gen);
  if (!Gen->run(Shader->Root)) {
    SymbolIds.clear();
    return nullptr;
  }
  Compiler.finishModule(Compiler.getIRGenerator()->takeModule());
  return Compiler.takeModule();
}
