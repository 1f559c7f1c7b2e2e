//===- Linker.h - The program linker and its link driver --------*- C++ -*-===//
//
// One Linker per link request turns the IR shaders of a program into
// hardware shaders; it reads the request (its stages, options, device and
// services) through the LinkRequest it owns. The base class holds the stages in
// pipeline order with their modules, symbol data and module updaters, and runs
// the link driver; ESZLinker (programs from GLSL ES) and VGLLinker (programs
// from SPIR-V) fill the per-program steps.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_LINKER_H
#define GL_CORE_LINK_LINKER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/link/LinkRequest.h"
#include "gl_core/link/LinkUtils.h"
#include "vglc/vglc.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
class StructType;
} // namespace llvm

class TInfoSink;

namespace vglc {

constexpr unsigned MaxLinkStages = 6;

// Named timers of the stage-module link.
extern const char *const LinkTimerDoLinking;
extern const char *const LinkTimerGlueCode;

// A bind-group descriptor record of the program object (16 bytes).
struct DescriptorRecord {
  uint32_t Words[4];
};

class Linker {
public:
  explicit Linker(std::unique_ptr<LinkRequest> Request);
  virtual ~Linker();
  Linker(const Linker &) = delete;
  Linker &operator=(const Linker &) = delete;

  // The link driver over the request's options: 0 on success, 4 on
  // failure.
  unsigned link(VGLC_LINKPROGRAM_RESULT *Result);

  // Per-program steps, in vtable order.
  virtual unsigned checkNames() { return 0; }
  virtual unsigned linkUniforms() { return 0; }
  virtual void linkDualSourceBlending() {}
  virtual unsigned preLink() = 0;
  virtual void prepareModules() = 0;
  virtual void finishShaders(VGLC_METADATA_HWSHADER **Records,
                             uint32_t Count) = 0;
  virtual unsigned linkStageExtras(uint32_t Position, bool &Changed) = 0;
  virtual unsigned collectTransformFeedbackVaryings(uint32_t Position) = 0;

  unsigned checkBindlessSupport();
  // A stage that reads the wave's mask of active invocations (a subgroup
  // ballot) needs MOVMSK, which chips before Mk4 lack: a link error then.
  // 0, or 4.
  unsigned checkSubgroupMasks(llvm::Module *const *Modules);
  void recordPatchControlPoints(const VGLC_LINKPROGRAM_DATA &Data);
  void flagUsedSamplersInMetaInfo();
  // Binds the stages' images, samplers and buffer blocks (0, or 4).
  unsigned collectProgramSymbols();
  // The branch of collectProgramSymbols for a request with bind groups.
  unsigned collectBindGroupSymbols();
  static uint16_t countUsedConstSymbolsOfKind14(const llvm::Module &M);
  // Places the inputs of the first stage (with its built-in or patch
  // inputs) and the outputs of the last (with its built-in or patch
  // outputs); 0, or the error code after the error lines.
  unsigned placeFirstStageInterface();
  unsigned placeLastStageInterface(uint32_t &OutputVertexSize);
  // The outputs of a fragment stage that its in-out samplers read take the
  // samplers' locations.
  void bindInOutSamplers(VGLC_GLSL_SYMBOLDATA &Fragment);
  unsigned linkModules(llvm::Module **Out,
                       const VGLC_SPECIALIZATION_INFO *Specialization);
  // Erases "vgpu.need.reserve.primitiveID" from the stage at Position when
  // neither it nor a later stage it feeds needs the primitive identifier.
  void dropUnneededPrimitiveIdReservation(uint32_t Position);
  // ---- Joins of consecutive stages ----
  // Joins the interface of the stage at Position with the next one (or
  // closes off a first or last stage) and returns its module; Error is 0 or
  // the failing step's code. OutputVertexSize is the stage's output vertex
  // bytes (0 when it records none); PerVertexType receives its per-vertex
  // output structure.
  llvm::Module *linkStageInterface(uint32_t Position, unsigned &Error,
                                   uint32_t &OutputVertexSize, bool &Changed,
                                   llvm::StructType *&PerVertexType);
  // The user varyings of the pair (Position, Position + 1): 0, or 4 after
  // the error lines.
  unsigned matchVaryings(uint32_t Position, LLVMModuleUpdater &Producer,
                         bool &RemovedOutputs, uint32_t &PackedSlots);
  unsigned checkLocatedInputs(uint32_t Position, std::vector<bool> &Inactive,
                              std::vector<bool> &Pending, bool Patch);
  // The patch outputs of the control stage at Position against the patch
  // inputs of the evaluation stage behind it: 0, or 4 after the error lines.
  unsigned matchPatchVaryings(uint32_t Position, LLVMModuleUpdater &Producer,
                              bool &RemovedOutputs, uint32_t &PackedSlots);
  // The evaluation stage at Position takes the domain, topology, spacing
  // and vertex order it leaves undeclared from the control stage.
  void completeDomainMetaInfo(uint32_t Position);
  // The control stage at Position records its patch sizes; both stages get
  // a copy of the other's meta information.
  void exchangeTessMetaInfo(uint32_t Position, uint32_t PatchBytes,
                            uint32_t VertexBytes);
  // The built-in outputs of a vertex or evaluation stage that the control
  // or geometry stage behind it reads as members of gl_in join the
  // per-vertex block: the front ends record them outside it.
  void markPerVertexOutputs(uint32_t Position);
  // The stage at Position learns the input vertex count of the geometry
  // stage behind it ("vgpu.tcsgs.vertex.count").
  void recordGeometryInputVertexCount(uint32_t Position);
  // The built-in outputs of Position into the fragment stage behind it,
  // placed from BaseSlots on: 0, or 4 after the error lines.
  unsigned linkFragmentBuiltIns(uint32_t Position, LLVMModuleUpdater &Producer,
                                uint32_t BaseSlots, bool &Changed);
  // Drops "gl_Position$TF" / "gl_PointSize$TF" unless the stage feeds
  // transform feedback that captures them.
  void removeUnusedPositionCopies(uint32_t Position, bool Feeds,
                                  LLVMModuleUpdater &U);
  // Drops the outputs of a last stage that transform feedback does not
  // capture; Remaining tells whether the stage had active outputs.
  void removeUncapturedOutputs(uint32_t Position, LLVMModuleUpdater &U,
                               bool &Remaining);
  // Gives the symbol data a "gl_Position" built-in output record (and its
  // copy on the early families) when it has none.
  void addPositionRecord(VGLC_GLSL_SYMBOLDATA &Data, bool Backend, bool Skip);
  bool wasPositionCopyRemoved() const { return positionCopyRemoved; }
  bool wasPointSizeCopyRemoved() const { return pointSizeCopyRemoved; }
  // Whether the pair at Position joins in direct mode (a vertex stage
  // feeding the fragment stage, compiled for direct code generation).
  bool isDirectModeJoin(uint32_t Position) const;
  bool isSpecializationByName() const { return specializeByName; }
  const std::vector<std::string> &getCleanupChain(uint32_t Position) const {
    return cleanupChains[Position];
  }
  // ---- Named constants and constant limits ----
  // The named constants the stage at Position reads by its kind (view
  // index, tessellation bases and sizes, compute shared memory).
  void createStageNamedConstants(uint32_t Position, LLVMModuleUpdater &U);
  // The number of constant registers the stages may index, recorded in
  // every stage module with the shared-constant marks when they are used.
  void setConstantStoreLimits(llvm::Module **Stages, uint32_t &Limit);
  // Places the named constants the link adds to the stage at Position in
  // its symbol data.
  NamedConstantLinker &getNamedConstantLinker(uint32_t Position);
  bool usesMultiplePositions() const { return positionFlags[4]; }
  bool expandedMultiplePositions() const { return positionFlags[5]; }
  // Positions per view and the view index of a multiview program, after
  // the stage interfaces are joined.
  void linkMultiplePositions();
  // The fragment stage's view index becomes a flat varying in the slot of
  // the producer's first position, which moves up with the second.
  void shiftPositionsForViewIndex(llvm::Module &Producer,
                                  llvm::Module &Fragment);
  // Runs the expansion pass on the stage at Position and, when it expanded,
  // its clean-up; true when it expanded.
  bool expandPositionsPerView(uint32_t Position, uint32_t Views);
  // Whether the fragment stage at Position may have its inputs packed (and
  // its producer's positions placed per view).
  bool canUseMultiplePosition(int32_t Position) const;

  // ---- Lowering of the joined stage modules ----
  // Every stage, first to last: its named constants, its lowering chain,
  // the split of buffer accesses of run-time descriptor sets and the
  // default block's size; then the position slots of a packed fragment
  // stage. 0, or the code of the step that failed.
  unsigned lowerStageModules(llvm::Module **Out,
                             const VGLC_SPECIALIZATION_INFO *Specialization);
  // The lowering passes on the stage at Position: 0, or 4 after the line.
  unsigned runLoweringChain(uint32_t Position,
                            const VGLC_SPECIALIZATION_INFO *Specialization);
  // The lowering passes the stage at Position ran, by name.
  const std::vector<std::string> &getLoweringChain(uint32_t Position) const {
    return loweringChains[Position];
  }
  // Gives the producer's outputs the output slots of the packed fragment
  // inputs they feed, and the position family the slots above them.
  void assignPositionSlots(llvm::Module &Producer, llvm::Module &Fragment);

  // Prints each stage whose shader asks for it (dumpShaderOptions bit 2).
  void dumpStageModules(llvm::StringRef Title);
  // The program metadata under "============ HW Input Target ============"
  // and the link result (its buffers whole with Full).
  void dumpProgramMetadata(const VGLC_LINKPROGRAM_RESULT *Result, bool Full);
  unsigned compileStages(llvm::Module **Modules,
                         VGLC_LINKPROGRAM_RESULT *Result);
  void reportLinkError(unsigned Code, llvm::StringRef Direction,
                       llvm::StringRef Name);

  // State.
  uint32_t getShaderCount() const { return shaderCount; }
  uint32_t getStageCode(uint32_t Position) const { return stageCodes[Position]; }
  llvm::Module *getModule(uint32_t Position) const { return modules[Position]; }
  VGLC_GLSL_SYMBOLDATA &getSymbolData(uint32_t Position) {
    return symbolData[Position];
  }
  VGLC_SRCSHADER_IRSHADER *getShader(uint32_t Position) const {
    return shaders[Position];
  }
  uint32_t getVersionCode() const { return versionCode; }
  bool hasVersionMismatch() const { return versionMismatch; }
  bool isVersion2() const { return versionIs2; }
  bool isSeparableProgram() const { return isSeparable; }
  bool isSpirvProgram() const { return isSPIRV; }
  uint32_t getBindlessFlags() const { return bindlessFlags; }
  uint32_t getTransformFeedbackElementCount() const { return tfElementCount; }
  uint32_t getTransformFeedbackBufferCount() const { return tfBufferCount; }
  const uint32_t *getTransformFeedbackStrides() const { return tfBufferInfo; }
  CaptureMap *getTransformFeedbackMap() const { return tfVaryingMap.get(); }
  CaptureMap &createTransformFeedbackMap();
  bool keepsPosition() const { return positionFlags[2]; }
  bool keepsPointSize() const { return positionFlags[3]; }
  TInfoSink *getInfoSink() const { return infoSink; }
  LinkRequest &getRequest() const { return *request; }

protected:
  // A record that takes read-write slots, with its counterparts in later
  // stages (which take the same slots).
  struct ReadWriteRecord {
    VGLC_GLSL_SYMBOL *Record;
    std::vector<VGLC_GLSL_SYMBOL *> Counterparts;
    uint32_t Kind;
  };
  // Frees only the read-write slots of a separable program's stage in the
  // 64-slot set: 8 per stage from the vertex stage's 0, all 64 for compute.
  static void keepStageReadWriteSlots(uint32_t Stage, uint32_t Slots[2]);
  // Gives the shared records, then the single ones, the first free run of
  // their element count in Slots; a record that finds none is reported.
  // 0, or 4.
  unsigned placeReadWriteSlots(uint32_t Slots[2],
                               const std::vector<ReadWriteRecord> &Shared,
                               const std::vector<ReadWriteRecord> &Singles);
  // Releases the symbol data of every stage on a failed link.
  void releaseAllSymbolData();
  // The link driver up to and including the resource symbols; 4 after a
  // failure (the symbol data already released).
  unsigned runProgramSteps(VGLC_LINKPROGRAM_DATA *Data,
                           VGLC_LINKPROGRAM_RESULT *Result);
  // Whether a stage's interface may share locations: the direct mode of
  // its compile and a program that is not separable.
  bool isInterfacePacked(uint32_t Position) const;
  // Whether the stage was compiled for direct code generation: no control
  // record, or neither its skip-codegen nor its validate bit.
  bool isDirectCompile(uint32_t Position) const;
  void readBuffersAsTextures(uint32_t Position);
  // SPIR-V: read-only buffers listed with the values of their bindless
  // range.
  void readBuffersThroughBindlessRanges(uint32_t Position);
  // The counterpart O of consumer input I among the outputs of Position,
  // compared with I: 0, or the code after its error line.
  unsigned checkInputCounterpart(uint32_t Position, const VGLC_GLSL_SYMBOL &I,
                                 uint32_t OutKind, const VGLC_GLSL_SYMBOL *&O);
  // Deletes the output global of R, or its element globals.
  void deleteOutputElements(LLVMModuleUpdater &U, const VGLC_GLSL_SYMBOL &R,
                            uint32_t Stage);
  // The next free record of Kind, grown into a longer client array when the
  // list has no spare entry; null when the client refuses the memory.
  VGLC_GLSL_SYMBOL *appendSymbolRecord(VGLC_GLSL_SYMBOLDATA &Data,
                                       uint32_t Kind);
  char *copySymbolString(const char *Text);
  // A zeroed client block of the kind of a record's descriptors.
  void *allocateSymbolBlock(uint32_t Size);
  // Whether the program asks for its positions per view.
  bool asksForMultiviewPositions() const;
  // Runs the clean-up passes after the pair link at Position.
  void runPairCleanup(uint32_t Position, bool SubsampledRewrite,
                      const VGLC_SPECIALIZATION_INFO *Specialization);

  std::unique_ptr<LinkRequest> request;
  TInfoSink *infoSink;
  uint32_t shaderCount;
  VGLC_SRCSHADER_IRSHADER *shaders[MaxLinkStages] = {};
  llvm::Module *modules[MaxLinkStages] = {};
  uint32_t stageCodes[MaxLinkStages];
  VGLC_GLSL_SYMBOLDATA symbolData[MaxLinkStages] = {};
  LLVMModuleUpdater updaters[MaxLinkStages];
  uint32_t versionCode = 5;
  bool versionMismatch = false;
  bool versionIs2 = false;
  bool isGLPath = true;
  bool isSeparable = false;
  bool isSPIRV = false;
  llvm::LLVMContext *llvmContext;
  // What the module updaters read of the device.
  DeviceInfo device;
  VGLC_LINKPROGRAM_DATA *linkData = nullptr;
  uint32_t tfElementCount = 0;
  uint32_t tfBufferCount = 0;
  // Byte stride of each buffer, then the second per-buffer word.
  uint32_t tfBufferInfo[8] = {};
  std::unique_ptr<CaptureMap> tfVaryingMap;
  // The map's values, owned here.
  std::vector<std::unique_ptr<TransformFeedbackEntry>> tfEntries;
  // "gl_Position$TF" and "gl_PointSize$TF" present, their keep flags, and
  // the multiple-position-used and -expanded flags.
  bool positionFlags[6] = {};
  VGLC_BIND_GROUP *bindGroups = nullptr;
  uint32_t bindGroupCount = 0;
  VGLC_BINDLESS_RANGE *bindlessRanges = nullptr;
  uint32_t bindlessRangeCount = 0;
  uint32_t bindlessFlags = 0;
  llvm::SmallVector<DescriptorRecord, 1> descriptorRecords;
  std::array<std::map<uint32_t, const VGLC_SPECIALIZATION_ENTRY *>,
             MaxLinkStages>
      stageSpecMaps;
  bool storedModuleMissing = false;
  bool positionCopyRemoved = false;
  bool pointSizeCopyRemoved = false;
  bool specializeByName = false;
  std::array<std::unique_ptr<NamedConstantLinker>, MaxLinkStages>
      namedConstantLinkers;
  // The clean-up passes the pair link ran on each stage, by name.
  std::array<std::vector<std::string>, MaxLinkStages> cleanupChains;
  std::array<std::vector<std::string>, MaxLinkStages> loweringChains;

  // The analysis managers of the link's own pass runs, met by every run as
  // new: each run leaves them cleared.
  class ManagersInUse;

  friend class LinkerTestAccess;
  friend class StageNamedConstantRecords;
};

// Bindless switches of Linker::getBindlessFlags.
enum : uint32_t {
  BindlessTextures = 1,
  BindlessSamplers = 2,
  BindlessConstantBuffers = 4,
  BindlessReadWriteBuffers = 8,
  BindlessImages = 32,
  BindlessEmulatedROImages = 64,
};

// The linker of a request: VGLLinker when the first shader came from
// SPIR-V (apiType 1), else ESZLinker.
std::unique_ptr<Linker> createLinker(std::unique_ptr<LinkRequest> Request);

} // namespace vglc

#endif // GL_CORE_LINK_LINKER_H
