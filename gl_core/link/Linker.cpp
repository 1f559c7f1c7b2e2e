//===- Linker.cpp - The link driver shared by both program linkers -------===//
//
// Linker::link runs the checks and steps of a link in a fixed order. A check
// that fails appends its line to the info sink and fails the link; every
// failure path hands the stages' symbol data back to the client.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/LinkResultChecks.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_core/link/ESZLinker.h"
#include "gl_core/link/LinkDumps.h"
#include "gl_core/link/VGLLinker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Type.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <string>

using namespace vglc;

namespace {

// A driver message: the text, then its line feed.
void appendLine(TInfoSink *Sink, const char *Text) {
  Sink->append(Text);
  Sink->append("\n");
}

} // namespace

// The other members are initialised from request, not from the parameter, which is already moved
// from. This works because request is declared before them in the class.
Linker::Linker(std::unique_ptr<LinkRequest> Request)
    : request(std::move(Request)), infoSink(request->getInfoSink()),
      shaderCount(request->getShaderCount()),
      llvmContext(request->getLLVMContext()), device(request->getDevice()) {
  uint32_t ShaderCount = shaderCount;
  VGLC_SRCSHADER_IRSHADER **Shaders = request->getShaders();
  // Pipeline order: position 0 holds the earliest stage present.
  VGPU_ASSERT(ShaderCount <= MaxLinkStages, "more shaders than stages");
  // Sorts by bucket: each shader goes into the slot of its stage code, and the filled slots are
  // then packed in rising order. If only slots 0 and 4 are filled, their shaders become positions
  // 0 and 1, whatever order the client listed them in.
  VGLC_SRCSHADER_IRSHADER *ByStage[MaxLinkStages] = {};
  for (uint32_t I = 0; I < ShaderCount; ++I) {
    uint32_t Stage = Shaders[I]->irShader->stage;
    VGPU_ASSERT(Stage < MaxLinkStages, "IR shader of no known stage");
    VGPU_ASSERT(!ByStage[Stage], "two shaders of the same stage");
    ByStage[Stage] = Shaders[I];
  }
  uint32_t Next = 0;
  for (uint32_t Stage = 0; Stage < MaxLinkStages; ++Stage)
    if (ByStage[Stage])
      shaders[Next++] = ByStage[Stage];
  // Positions past the last shader get VGLC_STAGE_NONE, so comparing them with a real stage code
  // does not match.
  for (uint32_t I = 0; I < MaxLinkStages; ++I)
    stageCodes[I] = I < ShaderCount ? shaders[I]->irShader->stage
                                    : uint32_t(VGLC_STAGE_NONE);
  for (uint32_t I = 0; I < ShaderCount; ++I) {
    uint32_t Code = shaders[I]->irShader->shaderVersion;
    // 5 is the member's initial value and means that no version has been taken yet. The earliest
    // stage sets versionCode and versionIs2, and later stages are compared with it. A mismatch is
    // only recorded here, because the link options that can switch the check off are read in
    // runProgramSteps.
    if (versionCode == 5) {
      versionCode = Code;
      versionIs2 = Code == 2;
    } else if (!areVersionsCompatible(Code, versionCode)) {
      versionMismatch = true;
    }
  }
  // createLinker makes the same test on the same shader, so this flag agrees with the subclass it
  // picks. A request without shaders counts as GL.
  isSPIRV = ShaderCount != 0 && Shaders[0]->options.apiType == 1;
  isGLPath = !isSPIRV;
  vgpu::setGlobalContext(llvmContext);
}

// Symbol data still held here (a link that a fatal error ended) goes back to
// the client rather than being lost.
Linker::~Linker() { releaseAllSymbolData(); }

CaptureMap &Linker::createTransformFeedbackMap() {
  // The map's values are owned by tfEntries, so entries and map are replaced together. A reference
  // from an earlier call is dead after this.
  tfEntries.clear();
  tfVaryingMap = std::make_unique<CaptureMap>();
  return *tfVaryingMap;
}

void Linker::releaseAllSymbolData() {
  // Walks all the stage slots, including unused ones that are still zeroed. After a failed link
  // the destructor comes through here a second time, so releasing must accept data that was
  // already handed back.
  for (VGLC_GLSL_SYMBOLDATA &Data : symbolData)
    request->releaseSymbolLists(Data, 0xFFFFFFFFu);
}

void Linker::reportLinkError(unsigned Code, llvm::StringRef Direction,
                             llvm::StringRef Name) {
  reportInterfaceError(infoSink, Code, Direction, Name,
                       [this](const char *Line) { request->print(Line); });
}

unsigned Linker::link(VGLC_LINKPROGRAM_RESULT *Result) {
  VGLC_LINKPROGRAM_DATA *Data = request->getOptions();
  // No release is needed here: runProgramSteps has already handed the symbol data back when it
  // fails. The steps below it go through Fail instead.
  if (runProgramSteps(Data, Result))
    return 4;
  auto Fail = [&] {
    releaseAllSymbolData();
    return 4u;
  };
  llvm::Module *Linked[MaxLinkStages] = {};
  if (linkModules(Linked, Data->specializationInfoPtr))
    return Fail();
  // Dumped before the mask check, so the text is available even when that check fails the link.
  dumpStageModules("Pre BE Codegen");
  if (checkSubgroupMasks(Linked))
    return Fail();
  if (compileStages(Linked, Result))
    return Fail();
  // The count is tested first because shaders[0] is null in an empty program. The options of the
  // earliest stage decide for the whole program.
  if (shaderCount != 0 &&
      ShaderOptions(&shaders[0]->options).validateLinkResult() && !isSPIRV &&
      validateLinkResult(Result)) {
    // By now compileStages has succeeded and Result holds its records, so this failure path has to
    // release them as well as the symbol data.
    request->releaseResultRecords(*Result);
    return Fail();
  }
  return 0;
}

unsigned Linker::runProgramSteps(VGLC_LINKPROGRAM_DATA *Data,
                                 VGLC_LINKPROGRAM_RESULT *Result) {
  // checkBindlessSupport reads the options through linkData, so this must be set before it runs.
  // The result is cleared before any step can fail, which leaves the caller no stale log pointer.
  linkData = Data;
  Result->word0 = 0;
  Result->infoLog = nullptr;
  storedModuleMissing = false;
  isSeparable = Data->flags & VGLC_LINK_SSO;

  auto Fail = [&] {
    releaseAllSymbolData();
    return 4u;
  };

  if (!isSPIRV) {
    if (versionMismatch && !(Data->flags & VGLC_LINK_DISABLE_VERSION_CHECK)) {
      infoSink->append("Error: shader version mismatch\n");
      return Fail();
    }
    if (versionCode == 0)
      request->setMaxDrawBuffers(1);
    else
      request->refreshMaxDrawBuffers();
  }
  if (checkBindlessSupport())
    return Fail();
  if (preLink())
    return Fail();

  int32_t Family = device.getFamily();
  // Version 3 turns the rule on for every family, while a version 2 program gets it only when it
  // comes from SPIR-V and the device family is 1 or 2.
  bool LayoutRule = versionCode > 2 || (isSPIRV && (Family == 1 || Family == 2));
  for (uint32_t I = 0; I < shaderCount; ++I) {
    updaters[I].init(modules[I], llvmContext, &device, int32_t(stageCodes[I]),
                     isSPIRV);
    updaters[I].setLayoutRuleFlag(LayoutRule);
    updaters[I].languageVersion = versionCode;
  }
  for (uint32_t I = shaderCount; I < MaxLinkStages; ++I)
    stageCodes[I] = VGLC_STAGE_NONE;

  // Looks for the stage whose outputs would be captured: the last one, or the one before it when
  // the last is a fragment stage. Vertex plus fragment steps back from position 1 to 0 and passes;
  // a lone fragment stage has nothing to step back to and is rejected.
  if (isSeparable && Data->count != 0 && shaderCount != 0) {
    uint32_t P = shaderCount - 1;
    if (shaderCount >= 2 && stageCodes[P] == VGLC_STAGE_FRAGMENT)
      --P;
    uint32_t S = stageCodes[P];
    if (S != VGLC_STAGE_VERTEX && S != VGLC_STAGE_TESS_EVAL &&
        S != VGLC_STAGE_GEOMETRY) {
      appendLine(infoSink, "Error: Only VS, TES and GS shaders in SSO mode can "
                           "have transform feedback.");
      return Fail();
    }
  }
  recordPatchControlPoints(*Data);
  // bindGroupCount is filled in by checkBindlessSupport, so this test has to come after it.
  if (!isSPIRV && bindGroupCount >= 1) {
    appendLine(infoSink, "Error: Binding group layout only applies to Vulkan");
    return Fail();
  }
  // Only the last position is examined, which relies on compute sorting behind the graphics
  // stages. A compute stage on its own passes.
  if (shaderCount >= 2 && stageCodes[shaderCount - 1] == VGLC_STAGE_COMPUTE) {
    appendLine(infoSink, "Error: Compute shader is linked with other shader(s)");
    return Fail();
  }

  linkDualSourceBlending();
  if (checkNames())
    return Fail();
  if (linkUniforms())
    return Fail();
  prepareModules();
  flagUsedSamplersInMetaInfo();
  if (collectProgramSymbols())
    return Fail();
  return 0;
}

unsigned Linker::checkBindlessSupport() {
  const VGLC_BIND_GROUP_INFO *Info = linkData->bindGroupInfoPtr;
  if (Info && Info->bindGroupCount != 0) {
    int32_t Family = device.getFamily();
    uint32_t Flags = Info->flags;
    // Family 2 is the first to pass this test and family 3 the first to pass the next. A device
    // below 2 that asks for both kinds gets only this first line.
    if (Family < 2 && (Flags & (VGLC_BINDLESS_TEXTURE | VGLC_BINDLESS_SAMPLER))) {
      appendLine(infoSink,
                 "Error: Bindless texture/sampler are supported on mk3 above");
      return 4;
    }
    if (Family < 3 && (Flags & 0x34)) {
      appendLine(infoSink,
                 "Error: Bindless UAV/CBuffer are supported on mk4 above");
      return 4;
    }
    // The driver asked for it: a link error rather than an internal one.
    if (Flags & VGLC_SINGLE_BINDLESS_BASE) {
      appendLine(infoSink, "Error: a single bindless base is not supported "
                           "(bindGroupInfoPtr flags isSingleBindlessBase)");
      return 4;
    }
    // Translates the client's flag bits into the linker's own Bindless values. Constant buffers
    // plus images, for example, give 4 | 32 = 36.
    bindlessFlags = 0;
    if (Flags & VGLC_BINDLESS_CBUFFER)
      bindlessFlags |= BindlessConstantBuffers;
    if (Flags & VGLC_BINDLESS_IMAGE)
      bindlessFlags |= BindlessImages;
    if (Flags & VGLC_BINDLESS_RWBUFFER)
      bindlessFlags |= BindlessReadWriteBuffers;
    if (Flags & VGLC_BINDLESS_TEXTURE)
      bindlessFlags |= BindlessTextures;
    if (Flags & VGLC_BINDLESS_SAMPLER)
      bindlessFlags |= BindlessSamplers;
    if (Flags & VGLC_EMULATED_RO_IMAGE)
      bindlessFlags |= BindlessEmulatedROImages;
    // Only the pointer is kept, so the client's group array must stay alive while the linker uses
    // it. The same holds for the ranges below.
    bindGroupCount = Info->bindGroupCount;
    bindGroups = Info->bindGroups;
  }
  if (Info && Info->bindlessRangeCount != 0) {
    bindlessRangeCount = Info->bindlessRangeCount;
    bindlessRanges = Info->bindlessRanges;
  }
  return 0;
}

unsigned Linker::checkSubgroupMasks(llvm::Module *const *Modules) {
  if (device.getFamily() >= 3)
    return 0;
  for (uint32_t I = 0; I < shaderCount; ++I) {
    if (!Modules[I])
      continue;
    // The intrinsic shows up as a declaration in the module. One without uses may be left behind
    // after its calls are gone, and must not fail the link.
    for (const llvm::Function &F : *Modules[I])
      if (F.isDeclaration() && !F.use_empty() &&
          vgpu::getIntrinsicID(F) ==
              vgpu::Intrinsic::vgpu_subgroup_get_active_mask) {
        appendLine(infoSink, "Error: Subgroup ballot is supported on mk4 above");
        return 4;
      }
  }
  return 0;
}

void Linker::recordPatchControlPoints(const VGLC_LINKPROGRAM_DATA &Data) {
  if (!isSPIRV || Data.patchControlPoints == 0)
    return;
  auto Append = [&](llvm::Module *M, const char *Name) {
    if (!M)
      return;
    llvm::LLVMContext &C = M->getContext();
    llvm::Metadata *Value = llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(
        llvm::Type::getInt32Ty(C), Data.patchControlPoints));
    // addOperand appends, so running this twice on a module would record the count twice.
    M->getOrInsertNamedMetadata(Name)->addOperand(llvm::MDNode::get(C, Value));
  };
  for (uint32_t I = 0; I < shaderCount; ++I) {
    // With 3 control points and the stages vertex, control and evaluation, the control module
    // records 3 as its input count and the vertex module records 3 as its vertex count. A vertex
    // stage not directly followed by a control stage gets nothing.
    if (stageCodes[I] == VGLC_STAGE_TESS_CONTROL)
      Append(modules[I], "vgpu.tcs.input.controlpoints");
    else if (stageCodes[I] == VGLC_STAGE_VERTEX && I + 1 < shaderCount &&
             stageCodes[I + 1] == VGLC_STAGE_TESS_CONTROL)
      Append(modules[I], "vgpu.tcsgs.vertex.count");
  }
}

void Linker::flagUsedSamplersInMetaInfo() {
  if (shaderCount == 0)
    return;
  uint32_t Last = shaderCount - 1;
  llvm::Module *M = modules[Last];
  const VGLC_GLSL_SYMBOLDATA &D = symbolData[Last];
  if (!M || !D.symbols[KindSampler])
    return;
  for (uint32_t I = 0; I < D.active[KindSampler]; ++I) {
    const VGLC_GLSL_SYMBOL &R = D.symbols[KindSampler][I];
    // Only samplers with bit 27 set and a name to look up in the module matter here.
    if (!(R.flags & (1u << 27)) || !R.name)
      continue;
    llvm::GlobalVariable *G = M->getNamedGlobal(R.name);
    if (!G)
      continue;
    // A constant expression counts as a use only if something uses it in turn; a leftover one
    // without users does not.
    bool Used = false;
    for (const llvm::User *U : G->users())
      if (llvm::isa<llvm::Instruction>(U) ||
          (llvm::isa<llvm::ConstantExpr>(U) && !U->use_empty()))
        Used = true;
    if (!Used)
      continue;
    llvm::GlobalVariable *Meta =
        M->getNamedGlobal(vgpu::contract::DXMetaInfo);
    std::vector<uint32_t> Words;
    readGlobalIntArray(Meta, Words);
    VGPU_ASSERT(Words.size() > 25, "meta-information array too short");
    // The array is read whole, one bit is added to word 25 and all of it is written back, so the
    // other words and bits survive. One used sampler is enough, hence the return.
    Words[25] |= 0x10000000u;
    writeGlobalIntArray(Meta, Words);
    return;
  }
}

void Linker::dumpStageModules(llvm::StringRef Title) {
  for (uint32_t I = 0; I < shaderCount; ++I) {
    if (!(ShaderOptions(&shaders[I]->options).dumpShaderOptions() &
          VGLC_DUMP_IR))
      continue;
    request->print(("============ " + std::string(getStageName(stageCodes[I])) +
                    " Shader ============")
                       .c_str());
    if (!Title.empty())
      request->print(("============ " + Title.str() + " ============").c_str());
    // Passed as a plain callback, so the lambda captures nothing and gets the request back through
    // the void pointer.
    auto Print = [](void *H, const char *Line) {
      static_cast<const LinkRequest *>(H)->print(Line);
    };
    if (modules[I])
      printModuleText(*modules[I], request.get(), Print);
    dumpGLSLSymbols(&symbolData[I], request.get(), Print);
  }
}

std::unique_ptr<Linker>
vglc::createLinker(std::unique_ptr<LinkRequest> Request) {
  // The request is inspected before it is moved into the linker. An empty one has no first shader
  // to read and falls through to ESZLinker.
  if (Request->getShaderCount() != 0 &&
      Request->getShaders()[0]->options.apiType == 1)
    return std::make_unique<VGLLinker>(std::move(Request));
  return std::make_unique<ESZLinker>(std::move(Request));
}
