//===- ResourceSymbols.cpp - Resource symbols and outer-stage interfaces --===//
//
// The program-resource step of the link driver binds every stage's images,
// samplers and buffer blocks: their slots reach the module's symbol lists,
// the location queries on them are answered, read-only storage buffers may
// become texture reads, and the meta information records the slots used.
// Beside it, the placement of the interfaces that face the application: the
// first stage's inputs and the last stage's outputs with their built-ins,
// and the in-out samplers of a fragment stage.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <algorithm>

using namespace vglc;
using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// A null list counts as empty whatever its stored count says, so callers can loop without testing
// the pointer.
uint32_t activeCount(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind] ? D.active[Kind] : 0;
}

// The texture layout a read-only storage buffer is read with.
uint32_t readOnlyBufferTextureType(uint32_t Selector, const GlobalVariable &G) {
  // Selector is a three-bit value: 0 and 1 share one layout, 2 has its own, 3 picks by the
  // buffer's type, and 4 to 7 are not accepted.
  if (Selector < 2)
    return 13;
  if (Selector == 2)
    return 10;
  if (Selector == 3) {
    Type *T = G.getValueType();
    // One array level is stripped, so an array of floats is looked up by float. An array of arrays
    // is looked up by its inner array type.
    if (auto *AT = dyn_cast<ArrayType>(T))
      T = AT->getElementType();
    return getBufferTextureType(T);
  }
  VGPU_UNREACHABLE("unknown texture layout of read-only buffers");
}

} // namespace

// Counts the list's nodes whose global still exists, has uses and decodes to KindUniform. A module
// without the list gives zero.
uint16_t Linker::countUsedConstSymbolsOfKind14(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata(contract::SymbolsConst);
  uint32_t Count = 0;
  for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
    const MDNode *N = List->getOperand(I);
    GlobalVariable *G = LLVMModuleUpdater::nodeGlobal(N);
    if (!G || G->use_empty())
      continue;
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    if (Info.kind == contract::KindUniform)
      ++Count;
  }
  return uint16_t(Count);
}

void Linker::readBuffersAsTextures(uint32_t Position) {
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  Module &M = *modules[Position];
  // Bits 7 to 9 of the option word choose the layout: a word of 0x180 gives 3, the choice by
  // element type.
  uint32_t Selector = (shaders[Position]->options.allVGLCOptions[2] >> 7) & 7;
  // The first free texture slot of the stage, found when the first buffer
  // needs one.
  int32_t Next = -1;
  // Returns the slot after the highest one in use and does not fill gaps below it. A sampler array
  // of size 3 at slot 4 covers 4 to 6, so the result is 7; with nothing placed it is -1 + 1 = 0. A
  // slot byte of 0xFF is skipped, and images count only when read-only.
  auto FirstFreeTextureSlot = [&] {
    int32_t Highest = -1;
    auto Count = [&](const VGLC_GLSL_SYMBOL &R) {
      uint32_t Slot = (R.slots >> 8) & 0xFF;
      if (Slot == 0xFF)
        return;
      // An array of size zero still takes one slot; without the maximum its span would end below
      // its own start.
      uint32_t Span = (R.flags & QualArrayBit) ? std::max(1u, R.arraySize) : 1;
      Highest = std::max(Highest, int32_t(Slot + Span - 1));
    };
    for (uint32_t I = 0; I < activeCount(D, KindSampler); ++I)
      Count(D.symbols[KindSampler][I]);
    for (uint32_t I = 0; I < activeCount(D, KindImage); ++I)
      if (D.symbols[KindImage][I].flags & QualReadOnlyBit)
        Count(D.symbols[KindImage][I]);
    return Highest + 1;
  };
  for (uint32_t I = 0; I < activeCount(D, KindBufferBlock); ++I) {
    VGLC_GLSL_SYMBOL &R = D.symbols[KindBufferBlock][I];
    GlobalVariable *G = R.name ? M.getGlobalVariable(R.name, true) : nullptr;
    // Writable buffers and those without a global in the module take no texture slot. The lookup
    // also accepts globals with internal linkage.
    if (!(R.flags & QualReadOnlyBit) || !G)
      continue;
    uint32_t Type = readOnlyBufferTextureType(Selector, *G);
    // The search runs once, since its result is never negative; later buffers take the following
    // slots in list order.
    if (Next < 0)
      Next = FirstFreeTextureSlot();
    uint32_t Slot = uint32_t(Next++);
    LLVMContext &C = M.getContext();
    M.getOrInsertNamedMetadata(contract::ReadOnlySsbo)
        ->addOperand(MDNode::get(
            C, {ValueAsMetadata::get(G),
                ConstantAsMetadata::get(
                    ConstantInt::get(llvm::Type::getInt32Ty(C), Slot))}));
    R.textureFormat = Type;
    // Bits 8 to 15 hold the texture slot, the same byte the search above reads. With slot 5,
    // 0x0000FF02 becomes 0x00000502, so the other bytes survive.
    R.slots = (R.slots & 0xFFFF00FFu) | (Slot & 0xFF) << 8;
    R.flags |= 1u << 20;
  }
}

// Leaves a stage its own window of free slots, a set bit meaning taken. Stages without a case, the
// vertex stage among them, get 0 to 7, and a compute stage gets all 64.
void Linker::keepStageReadWriteSlots(uint32_t Stage, uint32_t Slots[2]) {
  uint32_t First = 0, Count = 8;
  switch (Stage) {
  case VGLC_STAGE_TESS_CONTROL:
    First = 8;
    break;
  case VGLC_STAGE_TESS_EVAL:
    First = 16;
    break;
  case VGLC_STAGE_GEOMETRY:
    First = 24;
    break;
  case VGLC_STAGE_FRAGMENT:
    First = 32;
    break;
  case VGLC_STAGE_COMPUTE:
    Count = 64;
    break;
  default:
    break;
  }
  // Everything starts as taken and the window is then cleared. For tessellation control this
  // leaves Slots[0] at 0xFFFF00FF; for a fragment stage the window lies in the second word, and
  // Slots[1] becomes 0xFFFFFF00.
  Slots[0] = Slots[1] = 0xFFFFFFFFu;
  for (uint32_t B = First; B < First + Count; ++B)
    Slots[B / 32] &= ~(1u << (B % 32));
}

// Shared records are placed before the singles, which take what is left. The first record that
// does not fit ends the call with 4 after the error is reported; records placed before it keep
// their slots.
unsigned Linker::placeReadWriteSlots(uint32_t Slots[2],
                                     const std::vector<ReadWriteRecord> &Shared,
                                     const std::vector<ReadWriteRecord> &Singles) {
  auto Place = [&](const ReadWriteRecord &E) {
    VGLC_GLSL_SYMBOL &R = *E.Record;
    uint32_t N = std::max(1u, getElementCountLow(R));
    // First fit over consecutive slots. With Slots[0] at 0xFFFF00FF a record of 3 elements lands
    // at 8 and the word becomes 0xFFFF07FF. The bound keeps the bit index inside the two words,
    // and a record of more than 64 elements skips the loop and is reported as not placeable.
    for (uint32_t First = 0; First + N <= 64; ++First) {
      bool Free = true;
      for (uint32_t B = First; B < First + N && Free; ++B)
        Free = !(Slots[B / 32] >> (B % 32) & 1);
      if (!Free)
        continue;
      setBitRange(Slots, First, N);
      setReadWriteSlot(R, First);
      // The counterparts take the slot found for the record and need no search of their own, so
      // all of them agree.
      for (VGLC_GLSL_SYMBOL *F : E.Counterparts)
        setReadWriteSlot(*F, First);
      return true;
    }
    reportLinkError(LinkNoPlace, getSymbolTypeName(E.Kind), R.name);
    infoSink->append("Error: Linking failed.\n");
    return false;
  };
  for (const ReadWriteRecord &E : Shared)
    if (!Place(E))
      return 4;
  for (const ReadWriteRecord &E : Singles)
    if (!Place(E))
      return 4;
  return 0;
}

unsigned Linker::collectProgramSymbols() {
  // Bind groups only come with programs of SPIR-V stages.
  if (bindGroupCount != 0)
    return collectBindGroupSymbols();
  for (uint32_t I = 0; I < shaderCount; ++I) {
    Module *M = modules[I];
    if (!M)
      continue;
    VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    LLVMModuleUpdater &U = updaters[I];
    if (bindlessFlags & BindlessConstantBuffers)
      contract::setMarker(*M, contract::BindlessCb);
    if (bindlessFlags & BindlessReadWriteBuffers)
      contract::setMarker(*M, contract::BindlessUav);
    ShaderOptions Options(&shaders[I]->options);
    bool BuffersAsTextures = Options.enableUseTextureForROSSBO();

    writeResourceSymbolSlots(*M, KindImage, stageCodes[I],
                             activeCount(D, KindImage), D.symbols[KindImage],
                             BuffersAsTextures);
    U.lowerBindlessUAVs(activeCount(D, KindImage), D.symbols[KindImage]);
    U.resolveInterfaceSymbols(activeCount(D, KindSampler),
                              D.symbols[KindSampler], KindSampler);
    writeResourceSymbolSlots(*M, KindBufferBlock, stageCodes[I],
                             activeCount(D, KindBufferBlock),
                             D.symbols[KindBufferBlock], BuffersAsTextures);
    U.resolveInterfaceSymbols(activeCount(D, KindBufferBlock),
                              D.symbols[KindBufferBlock], KindBufferBlock);
    // This changes slots, formats and flags in D, and the meta information below is written from
    // D, so it has to come first.
    if (BuffersAsTextures)
      readBuffersAsTextures(I);
    writeDXMetaInfoResources(*M, D);
  }
  return 0;
}

//===----------------------------------------------------------------------===//
// The interfaces that face the application
//===----------------------------------------------------------------------===//

bool Linker::isDirectCompile(uint32_t Position) const {
  // True without a control record, or when neither the skip-codegen nor the validate bit is set.
  const VGLC_COMPILE_CONTROL *Control =
      ShaderOptions(&shaders[Position]->options).control();
  return !Control || !(Control->debugControl &
                       (VGLC_DEBUG_SKIP_CODEGEN | VGLC_DEBUG_VALIDATE));
}

bool Linker::isInterfacePacked(uint32_t Position) const {
  return isDirectCompile(Position) && !isSeparable;
}

// Returns zero on success or for a compute program, else the code of the first step that failed.
// User inputs are placed before the built-ins of a fragment stage, which are then given the count
// of the slots taken.
unsigned Linker::placeFirstStageInterface() {
  if (shaderCount == 0 || stageCodes[0] == VGLC_STAGE_COMPUTE)
    return 0;
  uint32_t P = stageCodes[0];
  LLVMModuleUpdater &U = updaters[0];
  VGLC_GLSL_SYMBOLDATA &D = symbolData[0];
  ClientBindings Bindings;
  if (linkData) {
    Bindings.Count = linkData->reservedLocationListCount;
    Bindings.Lists = linkData->reservedLocationLists;
  }
  bool Packing = isInterfacePacked(0);
  uint32_t Packed = 0;
  // The last argument is true for a vertex stage even in a separable program; other first stages
  // get it only when the program is not separable.
  if (unsigned Code = U.assignInterfaceLocations(
          infoSink, KindInput, D, &Bindings, Packing, Packed,
          P == VGLC_STAGE_VERTEX || !isSeparable))
    return Code;
  if (P == VGLC_STAGE_FRAGMENT)
    return U.assignBuiltInLocations(infoSink, KindBuiltInInput, D, Packed,
                                    isSeparable);
  if (P == VGLC_STAGE_TESS_EVAL) {
    // Patch inputs are counted apart from the per-vertex inputs, starting again at zero.
    uint32_t PatchSlots = 0;
    return U.assignInterfaceLocations(infoSink, KindPatchInput, D, &Bindings,
                                      Packing, PatchSlots, !isSeparable);
  }
  return 0;
}

// OutputVertexSize stays zero for an empty program and for compute, fragment and geometry stages.
// The others get 16 bytes for each of the N output slots plus 64, so three slots give 112.
unsigned Linker::placeLastStageInterface(uint32_t &OutputVertexSize) {
  OutputVertexSize = 0;
  if (shaderCount == 0)
    return 0;
  uint32_t Last = shaderCount - 1;
  uint32_t P = stageCodes[Last];
  if (P == VGLC_STAGE_COMPUTE)
    return 0;
  LLVMModuleUpdater &U = updaters[Last];
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Last];
  bool Packing = isInterfacePacked(Last);
  uint32_t N = 0;
  if (unsigned Code = U.assignInterfaceLocations(infoSink, KindOutput, D,
                                                 nullptr, Packing, N, true))
    return Code;
  switch (P) {
  case VGLC_STAGE_FRAGMENT:
    bindInOutSamplers(D);
    return 0;
  case VGLC_STAGE_GEOMETRY:
    return U.assignBuiltInLocations(infoSink, KindBuiltInOutput, D, N,
                                    isSeparable);
  case VGLC_STAGE_TESS_CONTROL: {
    // Marked patch outputs leave the list before locations are assigned, so they use up none and
    // do not count in M.
    std::vector<std::string> Removed = removeMarkedRecords(D, KindPatchOutput);
    if (!Removed.empty())
      U.eraseNamedOutputs(Removed);
    uint32_t M = 0;
    if (unsigned Code = U.assignInterfaceLocations(infoSink, KindPatchOutput, D,
                                                   nullptr, false, M, true))
      return Code;
    OutputVertexSize = 16 * N + 64;
    U.setDXMetaInfoField(OutputVertexSize);
    U.updateHSMetaInfo(OutputVertexSize, 16 * M);
    return 0;
  }
  default: {
    uint32_t Size;
    StructType *Ty;
    U.getPerVertexOutputSize(D, Size, Ty);
    OutputVertexSize = 16 * N + 64;
    U.setDXMetaInfoField(OutputVertexSize);
    return U.assignBuiltInLocations(infoSink, KindBuiltInOutput, D, N,
                                    isSeparable);
  }
  }
}

// Gives a fragment output that has flag bit 27 the location of its sampler, paired by name: output
// color belongs to sampler $inoutSamplercolor. Outputs without such a sampler keep their location,
// and unnamed records are passed over.
void Linker::bindInOutSamplers(VGLC_GLSL_SYMBOLDATA &Fragment) {
  uint32_t Outputs = activeCount(Fragment, KindOutput);
  uint32_t Samplers = activeCount(Fragment, KindSampler);
  if (!Outputs || !Samplers)
    return;
  StringMap<VGLC_GLSL_SYMBOL *> ByName;
  for (uint32_t I = 0; I < Outputs; ++I) {
    VGLC_GLSL_SYMBOL &R = Fragment.symbols[KindOutput][I];
    if ((R.flags & (1u << 27)) && R.name)
      ByName[(Twine("$inoutSampler") + R.name).str()] = &R;
  }
  for (uint32_t I = 0; I < Samplers; ++I) {
    const VGLC_GLSL_SYMBOL &S = Fragment.symbols[KindSampler][I];
    auto It = S.name ? ByName.find(S.name) : ByName.end();
    if (It != ByName.end())
      setLocationHalf(*It->second, getLocation(S));
  }
}
