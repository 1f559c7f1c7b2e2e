//===- CompileDriver.cpp - The front-end compile driver -------------------===//
//
// One compile: the version checks, a symbol table whose built-in level holds
// the eager built-ins of the stage and version, a parse context and the
// grammar driver of the version, the parse of the version preamble and of the
// user's strings, the whole-shader checks, the summary line, the tree
// patcher, and then either the code generator of the handle or the
// syntax-tree blob. Whatever happens, the compile ends by popping the table
// back to its built-in level and resetting the per-compile fields of the
// built-in variables, which the context's parser object shares across
// compiles.
//
// Each phase runs under a named timer of the thread's LLVM context when pass
// timing is on.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/VersionDirective.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/CodeGen/AST_Patcher.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/BuiltInVariables.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/ParserObject.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/ThreadInfoSink.h"
#include "gl_parser/MachineIndependent/TreeDump.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"
#include "vglc/vglc.h"
#include "llvm/VGPU/ClientMessages.h"

#include "llvm/Support/Timer.h"
#include "llvm/VGPU/PassTiming.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Extension rows the driver reads.
enum : unsigned {
  // Each row is a bit position in the parse context's enabled-extension word, so row 26 is tested
  // as bit 26 by isEnabled. The numbers must agree with the table that fills that word, or a check
  // here would read the state of another extension.
  RowGeometryShader = 6,
  RowTessellationShader = 8,
  RowBlendEquationAdvanced = 18,
  RowMultiview = 26,
  RowClipCullDistance = 28,
};

// Option bits of the request.
enum : uint32_t {
  // Both bits belong to the request's perfFlags. The first is read in compileShader, where it
  // counts only below version 310. The second is read in buildCompileOptions, where it counts only
  // for request stage 4.
  PerfNoDefaultFragmentHighp = 1u << 2,
  PerfForceMediumpPrecision = 1u << 3,
};

// Points at the parse context on compileShader's stack, so it is valid only while that compile
// runs on this thread. The normal clean-up and the unwind guard both set it back to null, because
// the object is gone once compileShader returns.
thread_local TParseContext *CurrentParseContext = nullptr;

// The phase timer that runs; switching starts the next one by name. With
// pass timing off no timer exists and nothing is measured.
class TPhaseTimer {
public:
  explicit TPhaseTimer(const char *Name) { start(Name); }
  ~TPhaseTimer() { stop(); }
  void start(const char *Name) {
    // Stopping first keeps two phases from being measured at once, so a caller can move from phase
    // to phase with start alone.
    stop();
    Running = vgpu::getPassTimerByName(Name);
    if (Running)
      Running->startTimer();
  }
  void stop() {
    // The isRunning test covers a timer that something else has stopped in the meantime. Clearing
    // the pointer afterwards makes a second stop do nothing, which matters because compileShader
    // stops explicitly and the destructor then stops again.
    if (Running && Running->isRunning())
      Running->stopTimer();
    Running = nullptr;
  }

private:
  llvm::Timer *Running = nullptr;
};

void writeLine(TInfoSink &Sink, const char *Prefix, const char *Message) {
  Sink.append(Prefix);
  Sink.append(Message);
  Sink.append("\n");
}

// Writes to the log only and leaves the parse context's numErrors untouched. A caller that wants
// the compile to fail must also clear its own Good or Ok flag.
void internalError(TInfoSink &Sink, const char *Message) {
  writeLine(Sink, "INTERNAL ERROR: ", Message);
}

bool isEnabled(const TParseContext &Parse, unsigned Row) {
  return (Parse.getEnabledExtensions() >> Row) & 1;
}

// A context that does not build a parser object yet gets one per thread,
// in a pool of its own that lives as long as the thread.
struct TFallbackParser {
  // The pool is declared before the parser so that it is destroyed after it: the parser's symbols
  // live in this pool.
  TPoolAllocator Pool{TPoolAllocator::DefaultPageSize,
                      TPoolAllocator::DefaultAlignment};
  std::unique_ptr<TParserObject> Parser;
};

} // namespace

// Returns the tables that every compile of the device shares, or those of the thread's fallback
// parser when the device is null or has no parser object. The caller gets a reference to shared
// state, which is why resetBuiltInLevel has to run at the end of each compile.
TBuiltInVariableTables &getContextBuiltInTables(vglc::DeviceInfo *Device) {
  if (TParserObject *P = Device ? Device->getParser() : nullptr)
    return P->getBuiltInTables();
  thread_local TFallbackParser Fallback;
  if (!Fallback.Parser) {
    // The symbols are allocated from whichever pool is current while TParserObject is constructed.
    // The fallback pool is therefore made current just for the construction, and the caller's cell
    // is put back afterwards. Without the switch the symbols would land in the caller's pool and
    // could die before the thread does. Cell is a local, so the thread must not keep pointing at
    // it after this block.
    TPoolCell Cell = &Fallback.Pool;
    TPoolCell *Saved = getThreadPoolCell();
    setThreadPoolCell(&Cell);
    Fallback.Parser = std::make_unique<TParserObject>();
    setThreadPoolCell(Saved);
  }
  return Fallback.Parser->getBuiltInTables();
}

namespace {

// The eager built-ins of the stage and version, into the built-in level.
void declareEagerBuiltIns(TSlSymbolTable &Table, uint32_t Language,
                          const TCompileOptions &O,
                          TBuiltInVariableTables &Tables) {
  // The variable set follows the built-in precision, while the constants and gl_PointCoord below
  // take the uniform and input precision. A version 310 compile with builtInPrecision 2 gets the
  // Essl3Medium set even when its uniformPrecision is 3.
  TBuiltInVariableSet &Set = Tables.selectSet(O.version, O.builtInPrecision);
  if (O.version < 300) {
    // Stages other than vertex and fragment get no extra functions or constants here and go
    // straight to the variable lists below.
    if (Language == EskVertex) {
      InitializeTexture100Vertex(Table);
      InitializeBuiltInConstants(Table, O.uniformPrecision);
    } else if (Language == EskFragment) {
      InitializeTexture100Fragment(Table, O.defaultExtensionsOption != 0);
      InitializePointCoord(Table, O.inputPrecision);
      InitializeBuiltInConstants(Table, O.uniformPrecision);
    }
    insertBuiltInVariablesESSL1(Language, Table, O.builtInPrecision, Set);
    return;
  }
  // Only what differs between stages is declared in the switch. Tessellation evaluation and
  // compute have nothing of their own and take just the shared declarations after it.
  switch (Language) {
  case EskVertex:
    InitializeBuiltInConstants(Table, O.uniformPrecision);
    break;
  case EskFragment:
    InitializeDerivatives(Table);
    InitializePointCoord(Table, O.inputPrecision);
    InitializeBuiltInConstants(Table, O.uniformPrecision);
    break;
  case EskGeometry:
    InitializeGeometryBuiltIns(Table);
    break;
  case EskTessControl:
    InitializeBarrier(Table);
    break;
  default:
    break;
  }
  InitializeVendorBuiltIns(Language, Table, Set, O.builtInPrecision);
  InitializeAtomicCounters(Table);
  InitializeMemoryBarriers(Table, Language);
  InitializeBlockMatch(Table);
}

// The built-in level keeps its variables for the next compile, some of them
// shared through the parser object: nothing of this compile may stay in
// them.
void resetBuiltInLevel(TSlSymbolTable &Table) {
  // Works on the innermost surviving level, so the callers first pop the table down to one level.
  // It must also run before the table is destroyed, since the table is the way to reach the
  // variables this compile has touched.
  TSlSymbolTableLevel *Level = Table.getBuiltInLevel();
  if (!Level)
    return;
  for (auto &Entry : *Level) {
    TSlSymbol *S = Entry.second;
    if (!S || !S->isVariable())
      continue;
    auto *V = static_cast<TSlVariable *>(S);
    // The slot is state of one code generation. The implicit size is likewise deduced from one
    // shader: if a compile had sized an unsized built-in array to 3, the next one would start from
    // 3 instead of from an open size. Arrays with a declared size keep it.
    V->setCodegenSlot(0);
    if (V->getType().isUnsizedArray())
      V->getType().setImplicitArraySize(0);
  }
}

// Copies through memcpy, so the bytes need no alignment and the record is not read through a
// pointer of another type. The word is in the byte order of the host.
uint32_t packWord(const uint8_t *Bytes) {
  uint32_t W;
  std::memcpy(&W, Bytes, 4);
  return W;
}

// The parse context's fragment layout as the patcher and the generator take
// it: a word, a half word and a byte.
void handFragmentLayout(TShHandle &Target, const TFragmentLayout &L) {
  // Bytes 0 to 3 go into the word, bytes 4 and 5 into the half word and byte 6 into the last
  // argument, seven bytes in all. They are the seven one-byte fields encodeStageLayout lists, so a
  // field added to or moved within TFragmentLayout needs a change in both places.
  const auto *Bytes = reinterpret_cast<const uint8_t *>(&L);
  uint16_t Half;
  std::memcpy(&Half, Bytes + 4, 2);
  Target.setFragmentLayout(packWord(Bytes), Half, Bytes[6]);
}

// Passes the record as raw bytes to the setter named by the member pointer. The setter sees no
// type and no size, so the record's layout is itself the interface. The static_asserts below hold
// the compute, geometry and tessellation records to 44, 36 and 20 bytes.
template <class T>
void handLayout(const T &Layout, void (TShHandle::*Set)(const uint8_t *),
                TShHandle &Target) {
  (Target.*Set)(reinterpret_cast<const uint8_t *>(&Layout));
}

// Fragment hand-over after the parse; false when the compile is bad.
bool handOverFragment(TParseContext &Parse, Codegen &Gen) {
  // A failed check here clears Good but does not stop the function, so one compile can report
  // several problems. The result joins the other whole-shader checks in finishStage.
  TInfoSink &Sink = *Parse.infoSink;
  bool Good = true;
  // The layout has to be finished before it is copied to the generator, because the hand-over is a
  // copy of the bytes as they stand at that moment.
  Parse.finishFragmentLayout();
  handFragmentLayout(Gen, Parse.fragmentLayout);
  if (Parse.fragmentLayout.postDepthCoverage &&
      !Parse.fragmentLayout.earlyFragmentTests) {
    internalError(Sink, "early_fragment_tests is not declared when enable "
                        "post depth coverage!");
    Good = false;
  }
  if (Parse.fragCoordReads >= 2)
    Gen.setDeferFragCoord(true);

  bool HandedOver = false;
  // In a fixed order, so that the declared samplers do not depend on
  // addresses.
  std::vector<TSlVariable *> Inouts(Parse.fragmentInoutVariables.begin(),
                                    Parse.fragmentInoutVariables.end());
  std::sort(Inouts.begin(), Inouts.end(),
            [](const TSlVariable *A, const TSlVariable *B) {
              return A->getPlainName() < B->getPlainName();
            });
  for (TSlVariable *V : Inouts) {
    llvm::StringRef Name = V->getPlainName();
    // Count stays 0 for a variable that is no array. For an array, collectFragmentInoutReads fills
    // Mask and Count, the generator gets the mask with the declared size, and the sampler is
    // declared with the count.
    uint32_t Count = 0;
    if (V->getType().isArray()) {
      uint32_t Mask = 0;
      Parse.collectFragmentInoutReads(V, Mask, Count);
      Gen.setArrayElementRemap(Name.data(), uint32_t(Name.size()), Mask,
                               uint32_t(V->getType().getArraySize()));
    }
    if (TSlVariable *Sampler = Parse.declareInoutSampler(V, Count))
      Gen.addReplacementVariable(Name.data(), uint32_t(Name.size()), Sampler);
    else
      Good = false;
    // Set even when no sampler could be declared. It records that the shader has such variables,
    // and the failure itself is carried by Good.
    HandedOver = true;
  }

  bool LateTests =
      Parse.version >= 310 && Parse.fragmentLayout.earlyFragmentTests;
  // The last stencil and depth are read through a sampler each; early
  // fragment tests leave no such values to read.
  auto Redirect = [&](TSlVariable *V, const char *LateMessage,
                      void (Codegen::*Set)(TSlVariable *)) {
    // A null variable means there is nothing to redirect, so neither an error nor a sampler
    // results, even with early fragment tests declared.
    if (!V)
      return;
    if (LateTests) {
      internalError(Sink, LateMessage);
      Good = false;
    } else {
      if (TSlVariable *Sampler = Parse.declareInoutSampler(V, 0))
        (Gen.*Set)(Sampler);
      else
        Good = false;
      HandedOver = true;
    }
  };
  Redirect(Parse.lastFragStencil,
           "gl_LastFragStencilARM not accessible when "
           "early_fragment_tests specified",
           &Codegen::setFirstRedirectionVariable);
  Redirect(Parse.lastFragDepth,
           "gl_LastFragDepthARM not accessible when "
           "early_fragment_tests specified",
           &Codegen::setSecondRedirectionVariable);
  // Reached with HandedOver false only when the shader has no inout variable and neither of the
  // two last-value variables was redirected. Just then is this entry of the option block cleared;
  // otherwise it keeps its value.
  if (!HandedOver)
    Gen.getFragmentOptionBlock()[5] = 0;
  return Good;
}

// Whole-shader checks of one stage; false when the compile is bad.
bool finishStage(TParseContext &Parse, Codegen &Gen, vglc::DeviceInfo *Device,
                 vglc::ShaderRequest *Compiler) {
  TInfoSink &Sink = *Parse.infoSink;
  uint32_t Version = Parse.version;
  bool Good = true;
  uint32_t Language = Parse.stage;

  // NumViews is written only with the multiview extension on and a request to write to. A shader
  // that enables the extension without giving a view count has numViews 0 and is recorded as
  // having one view.
  if ((Language == EskVertex || Language == EskGeometry ||
       Language == EskTessEvaluation) &&
      isEnabled(Parse, RowMultiview) && Compiler)
    Compiler->getShaderData().NumViews = Parse.numViews ? Parse.numViews : 1;

  // Version 310 passes only with the extension enabled and 320 passes without it. compileShader
  // turns these stages away at 300 and below before parsing, so in that driver the case that
  // reaches this message is 310 without the extension.
  auto CheckTessVersion = [&] {
    if (Version <= 300 ||
        (Version == 310 && !isEnabled(Parse, RowTessellationShader))) {
      internalError(Sink, "Tessellation is only available in ES3.2 or ES3.1 "
                          "with extension");
      Good = false;
    }
  };

  switch (Language) {
  case EskGeometry:
    Parse.finishGeometryLayout();
    handLayout(Parse.geometryLayout, &TShHandle::setGeometryLayout, Gen);
    if (Version <= 300 ||
        (Version == 310 && !isEnabled(Parse, RowGeometryShader))) {
      internalError(Sink, "Geometry is only available in ES3.2 or ES3.1 with "
                          "extension");
      Good = false;
    }
    break;
  case EskTessEvaluation:
    // A deferred code does not fail the compile here. The list travels on, either to the generator
    // through setDeferredLayoutCodes or into the blob as LinkErrors, so it has to be complete
    // before either of those steps.
    if (Parse.tessLayout.primitiveMode == 3)
      Parse.deferredLayoutCodes.push_back(7);
    handLayout(Parse.tessLayout, &TShHandle::setTessLayout, Gen);
    CheckTessVersion();
    break;
  case EskTessControl: {
    // With a maximum of 32, both 0 and 33 vertices add the code, while 1 to 32 do not. Without a
    // device the maximum is 0, so every count adds it. The comparison is made in 64 bits so that
    // neither a negative limit nor a large unsigned count changes its value.
    int32_t Max = Device ? Device->getMaxPatchVertices() : 0;
    uint32_t Vertices = Parse.tessLayout.outputPatchVertices;
    if (Vertices < 1 || int64_t(Vertices) > int64_t(Max))
      Parse.deferredLayoutCodes.push_back(9);
    handLayout(Parse.tessLayout, &TShHandle::setTessLayout, Gen);
    CheckTessVersion();
    break;
  }
  case EskCompute:
    Parse.checkComputeLimits();
    handLayout(Parse.computeLayout, &TShHandle::setComputeLayout, Gen);
    if (Version <= 300) {
      internalError(Sink, "Compute is only available in ES3.1 or above");
      Good = false;
    }
    break;
  case EskFragment:
    // The call stands first so that it always runs. With the operands swapped, an earlier failure
    // would skip the hand-over and its messages.
    Good = handOverFragment(Parse, Gen) && Good;
    break;
  default:
    break;
  }
  return Good;
}

} // namespace

// The blocks are written field by field: the blob leaves the process, and
// padding inside the parse context's records holds no defined bytes.
namespace {
// A zero-filled block of fixed size into which values are written at explicit offsets. Bytes that
// nobody writes stay zero, so equal layouts give equal blocks. The caller must choose a size that
// covers every offset plus width it writes.
class LayoutBytes {
public:
  explicit LayoutBytes(size_t Size) : Bytes(Size, 0) {}
  LayoutBytes &at(size_t Offset, uint32_t V, unsigned Width = 4) {
    // The lowest byte goes first whatever the host's byte order: at(4, 0x0102) stores 02 01 00 00
    // in bytes 4 to 7. With a width of 1 only the low eight bits are kept.
    for (unsigned I = 0; I < Width; ++I)
      Bytes[Offset + I] = uint8_t(V >> (8 * I));
    return *this;
  }
  // Moves the bytes out, so the object is of no further use as a block after this call.
  std::vector<uint8_t> take() { return std::move(Bytes); }

private:
  std::vector<uint8_t> Bytes;
};
} // namespace

std::vector<uint8_t> encodeStageLayout(const TFragmentLayout &L) {
  LayoutBytes B(7);
  const uint8_t Fields[7] = {L.earlyFragmentTests, L.postDepthCoverage,
                             L.fragDataOnlyDynamic, L.multipleOutputRefs,
                             L.reserved, L.fetchRateEnabled, L.last};
  for (unsigned I = 0; I < 7; ++I)
    B.at(I, Fields[I], 1);
  return B.take();
}

std::vector<uint8_t> encodeStageLayout(const TGeometryLayout &L) {
  LayoutBytes B(36);
  // The four pending values come first and the settled ones follow, nine words at offsets 0 to 32.
  // The order is part of the blob format, so changing it here needs the same change in whatever
  // reads the blob.
  const uint32_t Fields[9] = {L.pendingPrimitive,
                              uint32_t(L.pendingInvocations),
                              uint32_t(L.pendingMaxVertices),
                              uint32_t(L.pendingWord),
                              L.inputPrimitive,
                              L.outputPrimitive,
                              uint32_t(L.invocations),
                              uint32_t(L.maxVertices),
                              uint32_t(L.lastWord)};
  for (unsigned I = 0; I < 9; ++I)
    B.at(4 * I, Fields[I]);
  return B.take();
}

std::vector<uint8_t> encodeStageLayout(const TTessLayout &L) {
  LayoutBytes B(20);
  B.at(0, L.primitiveMode)
      .at(4, L.spacing)
      .at(8, L.ordering)
      .at(12, L.pointMode)
      .at(16, L.outputPatchVertices);
  return B.take();
}

// The code generator keeps the block it is handed as the record itself.
static_assert(sizeof(TComputeLayout) == 44 &&
                  offsetof(TComputeLayout, localSizeDeclared) == 12 &&
                  offsetof(TComputeLayout, variableLocalSizeDeclared) == 24 &&
                  offsetof(TComputeLayout, sharedMemorySize) == 28 &&
                  offsetof(TComputeLayout, localSizeIds) == 32,
              "compute layout block of 44 bytes");
static_assert(sizeof(TGeometryLayout) == 36 && sizeof(TTessLayout) == 20,
              "geometry and tessellation layout blocks");

std::vector<uint8_t> encodeStageLayout(const TComputeLayout &L) {
  LayoutBytes B(44);
  // For index 1 this writes the size at 4, the declared flag at 16 and the id at 36. The three
  // groups start at 0, 12 and 32, which are the offsets the static_assert above fixes for the
  // record itself.
  for (unsigned I = 0; I < 3; ++I)
    B.at(4 * I, L.localSize[I])
        .at(12 + 4 * I, uint32_t(L.localSizeDeclared[I]))
        .at(32 + 4 * I, uint32_t(L.localSizeIds[I]));
  // The two flags take one byte each at 24 and 25. Bytes 26 and 27 are never written and remain
  // zero, which aligns the shared memory size at 28.
  B.at(24, L.variableLocalSizeDeclared, 1)
      .at(25, L.fixedLocalSizeDeclared, 1)
      .at(28, L.sharedMemorySize);
  return B.take();
}

namespace {

// The blob of the serialising path; false when none could be written.
bool writeTreeBlob(TParseContext &Parse, Codegen &Gen, TAstNode *Root,
                   vglc::DeviceInfo *Device, vglc::ShaderRequest *Compiler) {
  // Collects what the parse learned outside the tree, namely options, layout, interface variables
  // and deferred codes, so that the blob can carry them along with the tree.
  TAstBlobParseInfo Info;
  Info.ShaderKind = Parse.stage;
  Info.Version = Parse.version;
  Info.Options = toHandleOptions(Parse.getOptions());
  Info.CodegenWords[0] = Parse.externalSamplerCount;
  Info.CodegenWords[1] = Parse.samplerSlotCount;
  Info.CodegenWords[2] = Parse.blendSupportMask;
  // The vertex stage has no layout record, so its StageLayout stays as constructed. Both
  // tessellation stages share one record type.
  switch (Parse.stage) {
  case EskFragment:
    Info.StageLayout = encodeStageLayout(Parse.fragmentLayout);
    break;
  case EskGeometry:
    Info.StageLayout = encodeStageLayout(Parse.geometryLayout);
    break;
  case EskTessControl:
  case EskTessEvaluation:
    Info.StageLayout = encodeStageLayout(Parse.tessLayout);
    break;
  case EskCompute:
    Info.StageLayout = encodeStageLayout(Parse.computeLayout);
    break;
  default:
    break;
  }
  Info.LinkErrors = Parse.deferredLayoutCodes;
  Info.DeclaredSymbols.assign(Parse.interfaceVariables.begin(),
                              Parse.interfaceVariables.end());
  Info.GeometryInputPrimitive = Parse.geometryLayout.inputPrimitive;
  Info.TessOutputVertices = Parse.tessLayout.outputPatchVertices;
  Info.MaxPatchVertices = Device ? uint32_t(Device->getMaxPatchVertices()) : 0;
  Info.SymbolTable = Parse.symbolTable;

  // The precision-override record as the blob stores it: a class word the
  // reader never takes, then the seven words.
  uint8_t Settings[32] = {};
  // Starts at byte 4, so the class word stays zero, and copies seven words of four bytes, which
  // fills the 32-byte record exactly.
  std::memcpy(Settings + 4, Gen.getHighPrecisionSwitches().words, 28);

  AST_Printer Printer(&getThreadInfoSinkPair(), Gen.getName().c_str(), &Info);
  Printer.setSettingsRecord(Settings);
  Printer.setBaseWord(Gen.DumpOptions);
  // The size is computed first because the buffer comes from the request and has to be allocated
  // whole. The write that follows must use the same printer, settings and root, and the tree must
  // not change in between, or the size would no longer match.
  uint32_t Size = Printer.computeSize(Root);
  void *Blob = Compiler ? Compiler->allocateClientBuffer(Size) : nullptr;
  // Without a request there is nowhere to put a blob, and the function returns false without a
  // message. The message is kept for a request whose allocation failed.
  if (!Blob) {
    if (Compiler)
      writeLine(*Parse.infoSink, "ERROR: ", "out of memory");
    return false;
  }
  Printer.write(Root, static_cast<uint8_t *>(Blob));
  return Printer.isWritten();
}

const char *stageName(uint32_t Language) {
  static const char *const Names[6] = {
      "Vertex Shader",       "Fragment Shader",  "Geometry Shader",
      "Tess Control Shader", "Tess Eval Shader", "Compute Shader"};
  return Language < 6 ? Names[Language] : "Unknown Shader";
}

} // namespace

//===----------------------------------------------------------------------===//
// Small services
//===----------------------------------------------------------------------===//

TParseContext *getCurrentParseContext() { return CurrentParseContext; }
void setCurrentParseContext(TParseContext *Parse) {
  CurrentParseContext = Parse;
}

// Maps a version to a small index, for example 310 to 2. Everything not listed, 100 included,
// gives 0. createCompileHandle stores this index, not the version number, in the shader data.
uint32_t getVersionIndex(uint32_t Version) {
  switch (Version) {
  case 300:
    return 1;
  case 310:
    return 2;
  case 320:
    return 3;
  case 400:
    return 4;
  default:
    return 0;
  }
}

uint32_t getHighestLanguageVersion(const vglc::DeviceInfo *) {
  // Every chip of the family runs ESSL 3.20.
  return 320;
}

void removeTree(TAstNode *Root) {
  if (!Root)
    return;
  // Collected first: a node that appears twice is destroyed once, and no
  // walk reaches a destroyed node. Loops and branches are passed through to
  // their children and kept.
  std::vector<TAstNode *> Nodes;
  // Only destructors are run on the collected nodes and no memory is freed here, so the storage
  // remains the business of the allocator that supplied it.
  collectNodesPostOrder(Root, Nodes);
  for (TAstNode *N : Nodes)
    if (N->getKind() != EnkLoop && N->getKind() != EnkBranch)
      N->~TAstNode();
}

// Turns a request name into a plain file name for the current directory. "shaders/my blur.frag"
// first loses everything up to the last slash and then becomes "my_blur.frag". The cut must come
// before the replacement, which would turn the slashes into underscores. Null, "dir/" and ".." all
// end as "temp".
std::string safeDumpBaseName(const char *DumpName) {
  std::string Name = DumpName ? DumpName : "";
  size_t Slash = Name.find_last_of("/\\");
  if (Slash != std::string::npos)
    Name.erase(0, Slash + 1);
  for (char &C : Name) {
    bool Safe = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                (C >= '0' && C <= '9') || C == '.' || C == '_' || C == '-';
    if (!Safe)
      C = '_';
  }
  // Room for the suffix within the usual name limit.
  if (Name.size() > 200)
    Name.resize(200);
  if (Name.empty() || Name == "." || Name == "..")
    Name = "temp";
  return Name;
}

// The driver names the dump files through the request's name: a request
// without one writes none.
static bool isNamedDump(const std::string &Name) {
  return !Name.empty() && Name != vglc::UnnamedRequestName;
}

std::string shaderSourceDumpPath(const char *DumpName) {
  return safeDumpBaseName(DumpName) + ".glsl";
}

void dumpShaderSource(const char *const *Strings, int Count, bool Success,
                      TShHandle *Handle) {
  if (!Handle)
    return;
  std::string Path = shaderSourceDumpPath(Handle->getName().c_str());
  // Opening for writing replaces an earlier dump of the same name. Two requests whose names reduce
  // to the same base name therefore share one file, and the later one stays.
  FILE *F = std::fopen(Path.c_str(), "w");
  if (!F)
    return;
  const std::string Rule(82, '#');
  std::fprintf(F, "\n\n");
  std::fprintf(F, "%s\n", Rule.c_str());
  std::fprintf(F, "# %s Compilation\n", stageName(Handle->getShaderKind()));
  std::fprintf(F, "# Strings = %d\n", Count);
  std::fprintf(F, "# Success = %s\n", Success ? "true" : "false");
  std::fprintf(F, "%s\n", Rule.c_str());
  std::fprintf(F, "# InfoLog:\n");
  // The log is printed as it stands at the time of the call, so compileShader calls this after all
  // phases have added their messages.
  TInfoSink *Sink = Handle->getInfoSink();
  std::fprintf(F, "#    %s\n", Sink ? Sink->c_str() : "");
  std::fprintf(F, "%s\n", Rule.c_str());
  for (int I = 0; I < Count; ++I) {
    std::fprintf(F,
                 "####################\nGLSL Source String %d\n"
                 "####################\n",
                 I + 1);
    // A null string array or a null entry is printed as an empty string under its heading, so the
    // numbering, which starts at 1, still matches the caller's strings.
    const char *S = Strings ? Strings[I] : nullptr;
    std::fprintf(F, "%s\n", S ? S : "");
  }
  std::fclose(F);
}

TCompileOptions buildCompileOptions(const VGLC_SRCSHADER &Request,
                                    uint32_t Version, uint32_t GpuFamily,
                                    bool DefaultExtensionsOption) {
  const VGLC_SHADER_OPTIONS &R = Request.options;
  uint32_t W0 = R.allVGLCOptions[0], W1 = R.allVGLCOptions[1];
  auto Bit = [](uint32_t Word, unsigned B) -> uint8_t {
    return (Word >> B) & 1;
  };
  // The three cases below choose the precision codes, 3 for high and 2 for medium. The built-in
  // code later picks the variable set in selectSet, which takes 3 as high and any other value as
  // medium.
  TCompileOptions O;
  O.gpuFamily = GpuFamily;
  O.isEssl3 = Version >= 300;

  uint32_t Stage = Request.stage;
  // Request stages 0 to 3 are high precision throughout, and forceFlags is not looked at for them.
  if (Stage <= 3) {
    O.highpVariables = O.highpUniforms = O.highpStage = O.highpInputs =
        O.highpOutputs = O.highpBuiltIns = O.highpTexCoords = 1;
    O.mediumpForced = 0;
    O.variablePrecision = O.inputPrecision = O.outputPrecision =
        O.uniformPrecision = O.builtInPrecision = 3;
  } else if (Stage == 4 && (R.perfFlags & PerfForceMediumpPrecision)) {
    O.mediumpForced = 1;
    O.variablePrecision = O.inputPrecision = O.outputPrecision =
        O.uniformPrecision = O.builtInPrecision = 2;
  } else {
    // Each flag sets one group on its own. With forceFlags 0x12, bits 1 and 4 are set, so the
    // built-in and uniform precision become 3 while variables, inputs and outputs get 2.
    uint32_t F = R.forceFlags;
    O.highpVariables = Bit(F, 0);
    O.highpBuiltIns = Bit(F, 1);
    O.highpInputs = Bit(F, 2);
    O.highpOutputs = Bit(F, 3);
    O.highpUniforms = Bit(F, 4);
    O.highpTexCoords = Bit(F, 5);
    auto Code = [](uint32_t Flag) -> uint32_t { return Flag ? 3 : 2; };
    O.variablePrecision = Code(O.highpVariables);
    O.inputPrecision = Code(O.highpInputs);
    O.outputPrecision = Code(O.highpOutputs);
    O.uniformPrecision = Code(O.highpUniforms);
    O.builtInPrecision = Code(O.highpBuiltIns);
  }
  O.zeroWord = 0;
  O.version = Version;
  O.disableYUV = Bit(W0, 5);
  O.rotationShaderPatching = Bit(W0, 0);
  O.forceRotationAll = Bit(W0, 1);
  O.doBinningVS = Bit(W0, 6);
  O.enableTextureHighpWA = Bit(W0, 9);
  O.relaxExtensionPPCheck = Bit(W0, 12);
  O.disableImplicitConv = Bit(W0, 13);
  O.enableASTCPatching = Bit(W0, 14);
  O.enableASTBlobCaching = Bit(W0, 17);
  O.disableArrayRounding = Bit(W0, 19);
  O.vulkan = R.apiType == 1;
  O.enableHWStereoRendering = Bit(W1, 10);
  O.enableMultiPositionOutput = Bit(W1, 11);
  O.enableConstColorBypass = Bit(W1, 7);
  O.enableColorSpaceConversion = Bit(W1, 18);
  O.enableInitialTexture = Bit(W0, 10);
  O.allowUniformInGlobalInit = Bit(W1, 19);
  O.enableScalePointSize = Bit(W1, 28);
  O.defaultExtensionsOption = DefaultExtensionsOption;
  return O;
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

void initBuiltInResources(const int32_t *Limits, const uint32_t *SupportWords) {
  setBuiltInResources(Limits, SupportWords);
}

TParserObject *createParserObject() { return new TParserObject(); }
void destroyParserObject(TParserObject *Parser) { delete Parser; }

TShHandle *createCompileHandle(const VGLC_SRCSHADER *Request, uint32_t Version,
                               vglc::ShaderRequest *Compiler,
                               bool DefaultExtensionsOption) {
  if (!Request)
    return nullptr;
  // The generator object is itself the handle that is returned. When there is none for the stage
  // and version, the result is null and the shader data has not been touched.
  Codegen *Gen = createStageCodegen(Request->stage, Version);
  if (!Gen)
    return nullptr;
  if (Compiler) {
    Compiler->getShaderData().Version = getVersionIndex(Version);
    Compiler->getShaderData().CastUniformsToFloat = Version < 300;
  }
  const VGLC_SHADER_OPTIONS &R = Request->options;
  Gen->setName(vglc::moduleNameFromControl(R.control));
  Gen->DumpOptions = R.dumpShaderOptions;

  // A handle made without a request has no device, IR generator or client buffer. Its family is 0,
  // and compileShader takes the syntax-tree path for it because IRGenerator is null.
  vglc::DeviceInfo *Device = Compiler ? Compiler->getDevice() : nullptr;
  uint32_t Family = Device ? uint32_t(Device->getFamily()) : 0;
  Gen->setCompileOptions(
      buildCompileOptions(*Request, Version, Family, DefaultExtensionsOption));

  // Trigonometry, common, second common, geometric, exponential, matrix.
  uint32_t *Words = Gen->getHighPrecisionSwitches().words;
  // The request orders the groups differently from the generator, so the entries are moved one by
  // one. Request entry 1, for example, lands in word 4, and entry 5 in word 2. The seventh word
  // has no entry in the request and is cleared.
  Words[0] = R.forceHighPrecision[0];
  Words[1] = R.forceHighPrecision[2];
  Words[2] = R.forceHighPrecision[5];
  Words[3] = R.forceHighPrecision[3];
  Words[4] = R.forceHighPrecision[1];
  Words[5] = R.forceHighPrecision[4];
  Words[6] = 0;

  Gen->IRGenerator = Compiler ? Compiler->getIRGenerator() : nullptr;
  Gen->Compiler = Compiler;
  return Gen;
}

void destroyCompileHandle(TShHandle *Handle) {
  if (!Handle)
    return;
  if (TShHandle *Object = Handle->getCompilerHandle())
    delete Object;
}

int releaseFreePoolPages() {
  if (TPoolAllocator *Pool = getCurrentPoolAllocatorIfSet())
    Pool->releaseFreePages();
  return 1;
}

bool compileShader(TShHandle *Handle, const char *const *Strings,
                   vglc::DeviceInfo *Device, int Count,
                   vglc::ShaderRequest *Compiler) {
  TPhaseTimer Timer("VGLC parser initialization");
  auto *Gen =
      Handle ? static_cast<Codegen *>(Handle->getCompilerHandle()) : nullptr;
  if (!Gen)
    return false;
  // Fetched before any other check, so even a call with no strings builds the tables if they do
  // not exist yet. Such a call then succeeds without the version being looked at.
  TBuiltInVariableTables &Tables = getContextBuiltInTables(Device);
  if (Count == 0)
    return true;

  TInfoSink &Sink = *Gen->getInfoSink();
  const TCompileOptions &O = Gen->getCompileOptions();
  uint32_t Version = O.version;
  uint32_t Language = Gen->getShaderKind();
  if (Version == 0) {
    // The line and the reason, as the text's other errors give them.
    TVersionDirective D = scanVersionDirective(Strings ? Strings[0] : nullptr);
    std::string Line = "Invalid #version";
    if (D.version == 0)
      Line = "0:" + std::to_string(D.line) + ": '#version' : " + Line + ": " +
             D.reason;
    writeLine(Sink, "ERROR: ", Line.c_str());
    return false;
  }
  if (Version <= 300 && Language >= EskGeometry && Language <= EskCompute) {
    writeLine(Sink, "ERROR: ", "Invalid Shader Type for ES3.0");
    return false;
  }
  if (Version > getHighestLanguageVersion(Device)) {
    writeLine(Sink, "ERROR: ",
              "The GPU does not support this version of OpenGL ES, try an "
              "older version");
    return false;
  }

  // Steps below build objects; every path ends in the clean-up.
  TSlSymbolTable Table;
  Table.setPrecisionOverrides(&Gen->getHighPrecisionSwitches());
  Table.setVersion(Version);
  Table.setVulkan(O.vulkan != 0);
  // This first push opens the built-in level. It must exist before the eager built-ins are
  // declared, and it is the one level that the clean-up leaves standing.
  Table.push();
  std::unique_ptr<TGrammarDriver> Grammar;
  if (Version < 300) {
    Table.setEssl3(false);
    Grammar = std::make_unique<TGrammarDriverEssl100>();
  } else {
    Table.setEssl3(true);
    Grammar = std::make_unique<TGrammarDriverEssl3>();
  }
  declareEagerBuiltIns(Table, Language, O, Tables);

  TAstBuilder Builder(Sink, O.disableImplicitConv == 0);
  Builder.setTreeRemover(removeTree);
  TParseContext Parse(Table, &Builder, Language, Sink, O, Device);
  Parse.initExtensionBehavior();
  // The implicit-conversions extension takes effect from ESSL 3.10 on.
  if (Version >= 310)
    Builder.setExtensionConversions(&Parse.implicitConversionsEnabled);
  setCurrentParseContext(&Parse);

  bool Result = false;
  auto Run = [&]() -> bool {
    Timer.start("VGLC parser state initialization");
    const VGLC_SHADER_OPTIONS *Options =
        Compiler ? Compiler->getOptions() : nullptr;
    bool NoDefaultHighp =
        Options && (Options->perfFlags & PerfNoDefaultFragmentHighp);
    // The second argument is false only below version 310 with the option bit set. At version 300
    // the bit takes effect; at 310 it is ignored and the argument is true.
    Grammar->initPreprocessor(Parse, !(Version < 310 && NoDefaultHighp));
    Grammar->allowLateExtension = O.relaxExtensionPPCheck != 0;
    if (Grammar->startPreprocessing() != 0)
      return false;

    // The second level holds what belongs to this compile. gl_DepthRange goes here and not into
    // the built-in level, as it is tied to this parse context's interface variables and has to
    // disappear when the level is popped.
    Table.push();
    if (Table.getLevelCount() >= 3)
      internalError(Sink, "Wrong symbol table level");
    InitializeDepthRange(Table, Parse);
    // The request's own API type decides when there is a request; the option stored in the handle
    // is the substitute for a compile without one.
    bool Vulkan = Options ? Options->apiType == 1 : O.vulkan != 0;
    const char *Preamble[] = {getVersionPreamble(Vulkan, Version)};

    Timer.start("VGLC parse");
    if (Grammar->parseStrings(Preamble, 1, &Parse, 0) != 0)
      return false;

    // From here to the error summary, failures only clear Good, so one run reports as many
    // independent problems as it can find.
    bool Good = Grammar->parseStrings(Strings, Count, &Parse, 1) == 0;
    // Every later walk of the tree recurses once per level.
    if (TAstNode *Deep = findNodeBeyondDepth(Parse.treeRoot, MaxTreeDepth)) {
      Parse.error(Deep->getLine(), "expression nesting too deep", "", "%s",
                  "");
      Good = false;
    }
    if (!Parse.mainDefined) {
      internalError(Sink, "no main() function!");
      Good = false;
    }
    bool Undefined = false;
    // Returns true for recursion and reports missing bodies through Undefined. An undefined
    // function is mentioned only if everything before it was good, because a failed parse may have
    // lost the definition.
    if (TParseContext::checkCallGraph(Parse.callGraph, Undefined)) {
      internalError(Sink, "Has recursive call chain!");
      Good = false;
    } else if (Undefined && Good) {
      internalError(Sink, "Call to undefined function!");
      Good = false;
    }
    if (Good && isEnabled(Parse, RowClipCullDistance)) {
      if (!Parse.checkClipCullLimits()) {
        internalError(Sink, "clip cull planes exceed limit!");
        Good = false;
      } else {
        // The block is larger than the record or equal to it, and the rest stays zero, so the
        // generator gets 32 defined bytes.
        uint8_t Block[32] = {};
        std::memcpy(Block, &Parse.clipCull, sizeof(Parse.clipCull));
        Gen->setStageSettings(Block);
      }
    }
    Good = finishStage(Parse, *Gen, Device, Compiler) && Good;

    if (!Good) {
      char Number[32];
      std::snprintf(Number, sizeof(Number), "%d", int(Parse.numErrors));
      Sink.append("ERROR: ");
      Sink.append(Number);
      Sink.append(" compilation errors.  No code generated.\n\n");
      // The log goes to the client as well as into the info-log record.
      if (Device)
        Device->print(Sink.c_str());
      else
        vgpu::printToClient(Sink.c_str());
      return false;
    }

    TAstNode *Root = Parse.treeRoot;
    // Later steps need a root, so a parse that produced no tree ends here. It is logged as a
    // warning, yet the compile still returns false.
    if (!Root) {
      char Number[32];
      std::snprintf(Number, sizeof(Number), "%d", int(Parse.numErrors));
      Sink.append("WARNING: ");
      Sink.append(Number);
      Sink.append(" Empty shader. No code generated.\n\n");
      return false;
    }
    Builder.finishTree(Root);

    Timer.start("VGLC parser patching");
    AST_Patcher Patcher(Language, &Sink, toHandleOptions(O));
    // The patcher has its own copy of the precision words. It must be filled before dispatch, so
    // that patching and code generation work from the same overrides.
    std::memcpy(Patcher.getHighPrecisionSwitches().words,
                Gen->getHighPrecisionSwitches().words,
                sizeof(Patcher.getHighPrecisionSwitches().words));
    Patcher.setSymbolTable(&Table);
    if (Version >= 310)
      handFragmentLayout(Patcher, Parse.fragmentLayout);
    Patcher.dispatch(Root);

    // Bit 1 of the dump options selects the tree and bit 0, tested in the clean-up, selects the
    // source; 3 asks for both. The dump comes after the patcher, so the file shows the patched
    // tree.
    if ((Gen->DumpOptions & 2) && isNamedDump(Gen->getName()))
      dumpTreeToFile(Builder, Root,
                     safeDumpBaseName(Gen->getName().c_str()).c_str());

    bool Ok = true;
    if (Patcher.hasInvalidIndex()) {
      internalError(Sink, "Invalid Index on TCS Per-Vertex Output");
      Ok = false;
    }
    // A request for blob caching takes this branch even if an IR generator is present, so a call
    // to compileShader yields either a blob or generated code, not both.
    if (O.enableASTBlobCaching || !Gen->IRGenerator) {
      // Without an IR generator the tree itself is the compile's product.
      if (!writeTreeBlob(Parse, *Gen, Root, Device, Compiler))
        Ok = false;
      return Ok;
    }

    Timer.start("VGLC parser codegen");
    declarePerVertexBuiltIns(Table, Language, Parse.getImplicitIOArraySize(20),
                             Parse.getImplicitIOArraySize(21),
                             Language == EskVertex, false, false, 0, 0, true);
    // The generator is given everything the parse collected before compile runs. It works on the
    // local table and tree, which are torn down at the end of this function, so compile has to
    // finish before the clean-up starts.
    Gen->setSymbolTable(&Table);
    Gen->ExternalSamplerCount = Parse.externalSamplerCount;
    Gen->setReadOnlyImageUnitStart(Parse.samplerSlotCount);
    Gen->setDeclaredSymbols(Parse.interfaceVariables);
    Gen->prepareDiscardVariable(Patcher.hasDiscard());
    Gen->prepareRenderTargetWriteTest(
        Parse.fragmentLayout.fragDataOnlyDynamic != 0);
    Gen->BlendSupportMask = Parse.blendSupportMask;
    if (isEnabled(Parse, RowBlendEquationAdvanced) && Compiler)
      Compiler->getShaderData().IsAdvancedBlendEnabled = 1;
    Gen->setDeferredLayoutCodes(Parse.deferredLayoutCodes);
    if (!Gen->compile(Root))
      Ok = false;
    // Moves the measurement back to the parse timer, so the clean-up that follows is not counted
    // as code generation.
    Timer.start("VGLC parse");
    return Ok;
  };

  // A fatal error unwinds through here: the built-in level and the thread's
  // parse context must still be left as the next compile expects them.
  struct UnwindGuard {
    TSlSymbolTable &Table;
    bool Armed = true;
    ~UnwindGuard() {
      if (!Armed)
        return;
      // The guard is the last of the locals to be built and so the first to be destroyed. The
      // table, builder and parse context are still alive when it pops the levels and resets the
      // built-in one.
      while (Table.getLevelCount() > 1)
        Table.pop();
      resetBuiltInLevel(Table);
      setCurrentParseContext(nullptr);
    }
  } Guard{Table};

  Result = Run();

  // Clean-up.
  Guard.Armed = false;
  // Runs after failed compiles too, as a parse that reported errors may still have left a partial
  // tree.
  if (Parse.treeRoot)
    Builder.releaseTree(Parse.treeRoot);
  while (Table.getLevelCount() > 1)
    Table.pop();
  // Has to follow the pops, so that the built-in level is the only one left.
  resetBuiltInLevel(Table);
  if (Grammar) {
    Grammar->finishPreprocessor();
    Grammar->cleanupScanner();
    Grammar.reset();
  }
  // Done after Run so that the file can hold the result and the complete log. It covers failed
  // parses as well, but not the early returns above, which leave before any object is built.
  if ((Gen->DumpOptions & 1) && isNamedDump(Gen->getName()))
    dumpShaderSource(Strings, Count, Result, Gen);
  setCurrentParseContext(nullptr);
  Timer.stop();
  return Result;
}
