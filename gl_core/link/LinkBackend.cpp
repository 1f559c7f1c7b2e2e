//===- LinkBackend.cpp - The per-stage backend compiles of a link ---------===//
//
// Linker::compileStages gives each linked stage module, from the last stage
// to the first, to a stage compile of the request, which runs the backend
// through the code-generation driver. With dynamic constant ranges every
// stage is offered what the stages compiled before it left of the constant
// store. A failed compile ends the link with its code; its messages are in
// the info log. Each compiled stage (and the binning variant of a vertex
// shader that asks for one) is exported as a hardware-shader record; the
// records, the program metadata, the program binary and the driver data
// make the link result.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/LinkResultChecks.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/ProgramBinary.h"
#include "gl_core/ProgramObject.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <cstring>
#include <vector>

using namespace vglc;

namespace {

// The constant-store registers the stage used, or false when the module
// does not say so as an integer.
bool readConstantStoreUsed(const llvm::Module &M, uint32_t &Used) {
  const llvm::NamedMDNode *N =
      M.getNamedMetadata(vgpu::contract::ConstantStoreUsed);
  if (!N || N->getNumOperands() == 0 || N->getOperand(0)->getNumOperands() == 0)
    return false;
  auto *C = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(
      N->getOperand(0)->getOperand(0));
  if (!C || C->getValue().getActiveBits() > 32)
    return false;
  Used = uint32_t(C->getZExtValue());
  return Used != 0xFFFFFFFFu;
}

void offerConstantStore(llvm::Module &M, uint32_t Remaining) {
  llvm::NamedMDNode *N =
      M.getOrInsertNamedMetadata(vgpu::contract::ConstantStoreLimits);
  N->clearOperands();
  llvm::LLVMContext &C = M.getContext();
  N->addOperand(llvm::MDNode::get(
      C, llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(
             llvm::Type::getInt32Ty(C), Remaining))));
}

const char *const NoRecord = "the hardware-shader export yields no record";
const char *const NoConstantStoreUsed =
    "the stage does not say how many constant-store registers it used";

// The hardware-shader records of a link in the order they are exported,
// with their program-binary pieces and the header flags the pieces need;
// records not handed over to the result are released.
class ExportedShaders {
public:
  explicit ExportedShaders(LinkRequest &Request) : Request(Request) {}
  ~ExportedShaders() {
    release();
    for (BinaryPiece &P : Pieces)
      delete[] static_cast<const uint8_t *>(P.Data);
  }
  ExportedShaders(const ExportedShaders &) = delete;
  ExportedShaders &operator=(const ExportedShaders &) = delete;

  uint32_t count() const { return Count; }
  VGLC_METADATA_HWSHADER *record(uint32_t I) const { return Records[I]; }
  VGLC_METADATA_HWSHADER **records() { return Records; }
  const BinaryPiece *pieces() const { return Pieces; }
  const ProgramBinaryFlags &flags() const { return Flags; }

  // Exports C's object with a copy of Symbols (and the captures of Map)
  // into the next slot, keeping a copy of its object (marked as binning
  // with Binning) for the program binary and the program metadata; false
  // when the export yields no record.
  bool add(StageCompile &C, const VGLC_GLSL_SYMBOLDATA &Symbols, void *Map,
           bool Binning) {
    // A program yields at most six: five graphics stages and the binning
    // variant.
    VGPU_ASSERT(Count < 7, "too many hardware shaders from the compiler");
    VGLC_GLSL_SYMBOLDATA Copy{};
    if (!Request.copySymbolData(&Copy, &Symbols, 0xFFFFFFFFu)) {
      Request.releaseSymbolData(Copy);
      return false;
    }
    VGLC_METADATA_HWSHADER *R =
        C.exportHWShaderMetadata(&Copy, Map, Binning ? 1 : 0);
    // Left over when the export did not take it.
    Request.releaseSymbolData(Copy);
    if (!R)
      return false;
    const ShaderData &D = C.getShaderData();
    if (Count == 0) {
      Flags.KindWord = D.Version;
      Flags.FirstFlag = D.CastUniformsToFloat;
      Flags.SecondWord = D.NumViews;
    }
    if (D.IsAdvancedBlendEnabled)
      Flags.ShaderFlagBits |= 1u << Count;
    VGLC_OBJECT_CODE Code{};
    C.copyObjectCode(&Code, Binning ? 1 : 0);
    Pieces[Count] = {Code.code, Code.size};
    uint32_t Slot = getProgramStageSlot(
        C.getStage(), Binning || (C.isBinningVariant() && !C.isInPlaceBinning()));
    if (Slot < vcc::NumMetadataStageSlots)
      StageObjects[Slot] = {Code.code, Code.size};
    Records[Count++] = R;
    return true;
  }

  // The objects of the exported shaders by stage slot of the program
  // layout.
  const vcc::MetadataObjectRecord *stageObjects() const { return StageObjects; }

  // The records now belong to the result.
  void handOver() {
    for (VGLC_METADATA_HWSHADER *&R : Records)
      R = nullptr;
  }
  // Ends the step with Code, releasing what was exported.
  unsigned fail(unsigned Code) {
    release();
    return Code;
  }
  // A stage without its record, or without the constant-store registers
  // it used, ends the link.
  unsigned stopEarly(TInfoSink *Sink, const char *What) {
    if (Sink) {
      Sink->append("Internal compiler error: ");
      Sink->append(What);
      Sink->append("\n");
    }
    return fail(4);
  }

private:
  void release() {
    if (!Count)
      return;
    VGLC_LINKPROGRAM_RESULT Held{};
    for (uint32_t I = 0; I < Count; ++I)
      Held.hwShaders[I] = Records[I];
    Held.word0 = Count;
    Request.releaseResultRecords(Held);
    handOver();
    Count = 0;
  }

  LinkRequest &Request;
  VGLC_METADATA_HWSHADER *Records[MaxProgramBinaryShaders] = {};
  BinaryPiece Pieces[MaxProgramBinaryShaders] = {};
  vcc::MetadataObjectRecord StageObjects[vcc::NumMetadataStageSlots] = {};
  ProgramBinaryFlags Flags;
  uint32_t Count = 0;
};

} // namespace

unsigned Linker::compileStages(llvm::Module **Modules,
                               VGLC_LINKPROGRAM_RESULT *Result) {
  uint32_t Limit = 0;
  setConstantStoreLimits(Modules, Limit);
  uint32_t Remaining = Limit;
  if (shaderCount == 1 && stageCodes[0] == VGLC_STAGE_COMPUTE)
    Remaining = (isGLPath && device.getFamily() == 4) ? 128 : 192;
  uint32_t VsRemaining = Remaining;
  bool Dynamic = linkData && (linkData->flags & VGLC_LINK_DYNAMIC_CONST_RANGE);
  bool WantBinary = linkData && (linkData->flags & VGLC_LINK_PROGRAM_BINARY);
  bool SecondIsTess =
      shaderCount >= 2 && stageCodes[1] == VGLC_STAGE_TESS_CONTROL;
  ShaderOptions First(shaderCount ? &shaders[0]->options : nullptr);
  bool SingleStream = First.enableSingleCommandStream();

  ExportedShaders Out(*request);
  int32_t VsSlot = -1, BinningSlot = -1;
  bool AnyTF = false;
  VGLC_GLSL_SYMBOLDATA BinningSymbols{};
  std::unique_ptr<llvm::Module> BinningModule;
  struct ReleaseBinningSymbols {
    LinkRequest &Request;
    VGLC_GLSL_SYMBOLDATA &Data;
    ~ReleaseBinningSymbols() { Request.releaseSymbolData(Data); }
  } KeepBinning{*request, BinningSymbols};

  auto makeCompiler = [&](uint32_t N) -> std::unique_ptr<StageCompile> {
    return request->createStageCompile(stageCodes[N], &shaders[N]->options,
                                       isSPIRV);
  };

  // The compiler of each slot, kept for the hardware-shader dumps.
  bool DumpHW = First.dumpShaderOptions() & VGLC_DUMP_HW_SHADERS;
  std::vector<std::unique_ptr<StageCompile>> Kept;
  StageCompile *SlotCompilers[MaxProgramBinaryShaders] = {};
  auto keep = [&](std::unique_ptr<StageCompile> C) {
    for (uint32_t I = 0; I < Out.count(); ++I)
      if (!SlotCompilers[I])
        SlotCompilers[I] = C.get();
    if (DumpHW)
      Kept.push_back(std::move(C));
  };

  for (uint32_t N = shaderCount; N-- > 0;) {
    llvm::Module *M = Modules[N];
    if (!M)
      continue;
    std::unique_ptr<StageCompile> C = makeCompiler(N);
    const VGLC_SHADER_OPTIONS *Opts = &shaders[N]->options;
    C->setModule(M);
    C->setNextStage(N + 1 < shaderCount ? stageCodes[N + 1]
                                        : uint32_t(VGLC_STAGE_NONE));
    C->setSeparateOrTessellation(isSeparable || SecondIsTess);
    uint32_t Stage = stageCodes[N];
    bool Last = N + 1 == shaderCount;
    bool VertexProcessing = Stage == VGLC_STAGE_VERTEX ||
                            Stage == VGLC_STAGE_TESS_EVAL ||
                            Stage == VGLC_STAGE_GEOMETRY;
    bool Feeds = VertexProcessing &&
                 (Last || stageCodes[N + 1] == VGLC_STAGE_FRAGMENT) &&
                 (isSPIRV ? M->getNamedMetadata("tarn.transform.feedback") != nullptr
                          : linkData && linkData->count != 0);
    if (Feeds && tfElementCount != 0)
      C->setTransformFeedback(tfElementCount, tfBufferCount, tfBufferInfo,
                              tfBufferInfo + 4);
    C->setTransformFeedbackMap(Feeds ? tfVaryingMap.get() : nullptr);
    C->readShaderData();
    bool NeedsBinning = C->isBinningVS();
    uint8_t InPlace = 0;
    if (NeedsBinning) {
      AnyTF |= Feeds;
      // Whether the vertex shader also serves as its binning shader.
      const VGLC_GLSL_SYMBOLDATA &D = symbolData[N];
      uint32_t Elements = 0;
      for (uint32_t K = 0; K < activeRecordCount(D, KindOutput); ++K)
        Elements += D.symbols[KindOutput][K].elementCount & 0xFFFF;
      C->setUpBinning(Feeds ? tfVaryingMap.get() : nullptr, &InPlace,
                      ShaderOptions(Opts).disableReuseSimpleVSAsBS(), Elements,
                      int32_t(activeRecordCount(D, KindBuiltInOutput)));
      request->releaseSymbolData(BinningSymbols);
      if (!request->copySymbolData(&BinningSymbols, &D, 0x18003)) {
        C->takeModule();
        return Out.fail(4);
      }
      addPositionRecord(BinningSymbols, true, Feeds);
      C->setInPlaceBinning(InPlace);
      if (!InPlace)
        BinningModule = llvm::CloneModule(*M);
    }
    if (Dynamic) {
      offerConstantStore(*M, Remaining);
      if (Stage == VGLC_STAGE_VERTEX)
        VsRemaining = Remaining;
    }
    uint32_t Code = C->compileBackend();
    // The module stays the linker's.
    C->takeModule();
    if (Code != 0)
      return Out.fail(Code);
    if (Dynamic) {
      uint32_t Used = 0;
      if (!readConstantStoreUsed(*M, Used))
        return Out.stopEarly(infoSink, NoConstantStoreUsed);
      Remaining = Used > Remaining ? 0 : Remaining - Used;
    }
    void *Captures = Feeds ? tfVaryingMap.get() : nullptr;
    if (Stage == VGLC_STAGE_VERTEX)
      VsSlot = int32_t(Out.count());
    if (!Out.add(*C, symbolData[N], Captures, false))
      return Out.stopEarly(infoSink, NoRecord);
    if (NeedsBinning && InPlace) {
      C->setBinningVariant(true);
      BinningSlot = int32_t(Out.count());
      if (!Out.add(*C, BinningSymbols, Captures, true))
        return Out.stopEarly(infoSink, NoRecord);
    } else if (NeedsBinning && SingleStream && BinningModule) {
      // The binning variant, compiled later, takes this stage's registers;
      // an object without symbol tables gives no map to follow.
      StageRegisterMap Map;
      bool HasMap = readStageRegisterMap(C->getObjectCode(),
                                         C->getObjectCodeSize(), Map);
      LLVMModuleUpdater Updater;
      Updater.init(BinningModule.get(), llvmContext, &device, int32_t(Stage),
                   isSPIRV);
      Updater.writeGVMapping(HasMap ? 0 : 1, Map);
    }
    keep(std::move(C));
  }

  // The binning variant of a vertex shader that cannot bin in place.
  if (BinningModule) {
    std::unique_ptr<StageCompile> C = makeCompiler(0);
    C->setModule(BinningModule.release());
    C->setNextStage(shaderCount > 1 ? stageCodes[1]
                                    : uint32_t(VGLC_STAGE_NONE));
    if (AnyTF && tfElementCount != 0)
      C->setTransformFeedback(tfElementCount, tfBufferCount, tfBufferInfo,
                              tfBufferInfo + 4);
    C->readShaderData();
    if (C->getModule()->getNamedMetadata(vgpu::contract::ConstantStoreLimits))
      offerConstantStore(*C->getModule(),
                         Dynamic && SingleStream ? VsRemaining : Limit);
    C->setBinningVariant(true);
    C->setInPlaceBinning(false);
    C->setTransformFeedbackMap(AnyTF ? tfVaryingMap.get() : nullptr);
    if (uint32_t Code = C->compileBackend())
      return Out.fail(Code);
    BinningSlot = int32_t(Out.count());
    if (!Out.add(*C, BinningSymbols, AnyTF ? tfVaryingMap.get() : nullptr,
                 false))
      return Out.stopEarly(infoSink, NoRecord);
    keep(std::move(C));
  }

  uint32_t Count = Out.count();
  if (BinningSlot >= 0 && VsSlot >= 0 && SingleStream)
    alignBinningVertexInputs(Out.record(uint32_t(VsSlot))->metadata,
                             Out.record(uint32_t(BinningSlot))->metadata);
  finishShaders(Out.records(), Count);
  for (uint32_t I = 0; I < Count; ++I)
    Result->hwShaders[I] = Out.record(I);
  Result->word0 = Count;
  Out.handOver();
  if (DumpHW)
    for (uint32_t I = 0; I < Count; ++I)
      SlotCompilers[I]->dumpHWShader(Result->hwShaders[I]);

  // The program object carries the descriptor records.
  ProgramObjectBuilder Builder(6, 8);
  if (!descriptorRecords.empty())
    Builder.addSection(ProgramDescriptorSection, descriptorRecords.data(),
                       uint32_t(descriptorRecords.size()));
  ProgramObjectOut Object;
  Builder.finish(Object);
  const std::string &LinkLog = infoSink->getText();
  if (request->fillProgramMetadata(&Result->programMetadata, Object.data,
                                   Object.size, Out.stageObjects(),
                                   LinkLog.c_str()) != 0) {
    request->releaseResultRecords(*Result);
    infoSink->append("Internal compiler error: the program metadata could not "
                     "be filled\n");
    return 4;
  }
  if (WantBinary) {
    ProgramBinaryFlags Flags = Out.flags();
    Flags.SingleCommandStream = SingleStream;
    Flags.SpirvFlag = isSPIRV ? 1 : 0;
    BinaryPiece ProgramPiece{Object.data, Object.size};
    const std::string &Log = infoSink->getText();
    if (request->writeProgramBinary(linkData, Out.pieces(), &ProgramPiece,
                                    Flags, Result, Log) != 0) {
      request->releaseResultRecords(*Result);
      infoSink->append("Internal compiler error: the program binary could "
                       "not be written\n");
      return 4;
    }
  }
  if (linkData && linkData->driverBinaryData && linkData->driverBinaryDataSize) {
    void *Data =
        request->allocate(DriverDataKind, linkData->driverBinaryDataSize, 1);
    if (!Data) {
      request->releaseResultRecords(*Result);
      return 4;
    }
    std::memcpy(Data, linkData->driverBinaryData,
                linkData->driverBinaryDataSize);
    Result->driverData = Data;
    Result->driverDataSize = linkData->driverBinaryDataSize;
  }
  if (DumpHW)
    dumpProgramMetadata(Result, First.dumpShaderOptions() &
                                    VGLC_DUMP_FULL_BUFFERS);
  return 0;
}
