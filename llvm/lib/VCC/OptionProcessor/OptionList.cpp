//===- OptionList.cpp - Option lists into a compile request ---------------===//
//
// Every pair is processed whatever the status of earlier ones; the compile
// entry decides on the OR of all statuses.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "OptionProcessor.h"
#include "OptionTable.h"

#include "../Interface/VCCContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace vcc {

namespace {

// Applies tag/value pairs to a compile request. processOptionList hands the pairs of a list to
// processPair, which stores a field, fills an output slot, or recurses into a nested list or an
// option text. OpenLists in the request tracks the nesting of lists and texts together, and
// CurrentStage decides which slots stage-dependent outputs and dump flags reach. Statuses are
// combined with OR, 0 meaning no complaint, and a nonzero status does not undo what was stored.
std::atomic<LLVMOptionParser> TheLLVMOptionParser{nullptr};

template <typename T> const T *recordAt(uintptr_t V) {
  return reinterpret_cast<const T *>(V);
}

void send(CompileRequest *R, const char *Text) {
  forwardDebugString(R->Context, Text);
}

// The type of the request field picks the overload. For a bool only the low byte counts, so 0x100
// stores false.
void storeField(bool &F, uintptr_t V) { F = (V & 0xFF) != 0; }
void storeField(uint32_t &F, uintptr_t V) { F = uint32_t(V); }
void storeField(uintptr_t &F, uintptr_t V) { F = V; }
// The low 32 bits are the float's bit pattern, not a number to convert: 0x3f800000 stores 1.0.
void storeField(float &F, uintptr_t V) {
  uint32_t Bits = uint32_t(V);
  std::memcpy(&F, &Bits, sizeof(F));
}

bool hasShaderMemory(const CompileRequest *R) {
  return R->Context && R->Context->AllocateShaderMemoryCallback;
}

// Only reports: callers store the output record whether or not this returns 33.
uint32_t checkObjectOutput(CompileRequest *R) {
  if (hasShaderMemory(R))
    return 0;
  send(R, "Output object file specified, but no shader memory callback "
          "provided\n");
  return 33;
}

uint32_t checkMetadataOutput(CompileRequest *R) {
  if (hasShaderMemory(R))
    return 0;
  send(R, "Output metadata specified, but no shader memory callback "
          "provided\n");
  return 33;
}

// False outside a stage list, where CurrentStage is -1, and for stage numbers beyond StageCount.
// Stage is left unset then, so test the result first.
bool currentStage(const CompileRequest *R, unsigned &Stage) {
  if (R->CurrentStage < 0 || R->CurrentStage >= int32_t(StageCount))
    return false;
  Stage = unsigned(R->CurrentStage);
  return true;
}

// Sets a dump flag in the current stage's two slots, or in all slots.
template <typename T>
void setPerSlot(CompileRequest *R, T ObjectSlot::*Member, T Value) {
  // Slots 0 and 1 are the defaults, and stage S owns 2 + 2S and 3 + 2S: stage 1 has slots 4 and 5.
  unsigned S;
  if (currentStage(R, S)) {
    R->Slots[2 + 2 * S].*Member = Value;
    R->Slots[3 + 2 * S].*Member = Value;
    return;
  }
  for (ObjectSlot &Slot : R->Slots)
    Slot.*Member = Value;
}

// Slot of an output of the current stage (Binning: its binning slot), or
// the default slot.
unsigned stageSlot(const CompileRequest *R, bool Binning) {
  // The binning slot follows the plain one: stage 2 gives 6, or 7 with Binning. Without a usable
  // stage the result is 0 or 1.
  unsigned S;
  if (currentStage(R, S))
    return 2 + 2 * S + Binning;
  return Binning;
}

uint32_t parseTexts(CompileRequest *R, const VCCStringList *L) {
  if (!L || !L->count || !L->strings)
    return 0;
  uint32_t Status = 0;
  // Null elements are passed over, and a bad text does not keep the later ones from being applied.
  for (uint32_t I = 0; I < L->count; ++I)
    if (const char *T = L->strings[I])
      Status |= parseOptionText(R, T, std::strlen(T));
  return Status;
}

uint32_t passLLVMOptions(CompileRequest *R, const VCCStringList *L) {
  // Element 0 is not handed to the parser, so a list of one string has nothing to parse. With
  // three strings Argc is 2.
  if (!L || !L->count || !L->strings || L->count == 1)
    return 0;
  // Loaded once, so the pointer that is tested is the one that is called, even if another thread
  // sets a parser in between.
  LLVMOptionParser Parser = TheLLVMOptionParser.load();
  if (!Parser) {
    send(R, "LLVM option strings ignored: no option parser available\n");
    return 2;
  }
  std::vector<char *> Argv;
  // Null strings become empty ones, so the parser gets no null pointer and the element count stays
  // the same.
  for (uint32_t I = 1; I < L->count; ++I)
    Argv.push_back(const_cast<char *>(L->strings[I] ? L->strings[I] : ""));
  std::vector<std::string> Refused = Parser(int(Argv.size()), Argv.data());
  for (const std::string &Line : Refused)
    send(R, (Line + "\n").c_str());
  return Refused.empty() ? 0 : 2;
}

// Declared early because processOptionList and processPair call each other.
uint32_t processPair(CompileRequest *R, const TagValuePair &P);

} // namespace

void setLLVMOptionParser(LLVMOptionParser Parser) {
  TheLLVMOptionParser.store(Parser);
}

uint32_t addMetadataRequest(CompileRequest *R, const VCCMetadataRequest *Req,
                            uint32_t Slot) {
  if (!Req)
    return 0;
  // Checked before the slot, so both complaints can end up in one status: without a shader memory
  // callback, slot 13 gives 33 | 2 = 35.
  uint32_t Status = checkMetadataOutput(R);
  if (Slot >= 13) {
    send(R, "Unrecognized output name ignored\n");
    return Status | 2;
  }
  // Slot 12 has its own message and status. Only slots 0 to 11 take requests.
  if (Slot == 12) {
    send(R, "Unrecognized output name, metadata request failed\n");
    return Status | 17;
  }
  R->Slots[Slot].MetadataRequests.push_back(*Req);
  return Status;
}

uint32_t processOptionList(CompileRequest *R, const TagValueList *List) {
  if (!R || !List || !List->pairs || List->count == 0)
    return 0;
  // OpenLists holds just the lists and texts being processed now. The same list may therefore be
  // applied twice in a row, but not inside itself.
  if (R->OpenLists.size() >= MaxOptionDepth ||
      std::find(R->OpenLists.begin(), R->OpenLists.end(), List) !=
          R->OpenLists.end()) {
    send(R, "Option lists nested too deeply or in a cycle, list not "
            "applied.\n");
    return 5;
  }
  // Nothing may return between this push and the pop, or the list would count as open for the rest
  // of the request.
  R->OpenLists.push_back(List);
  uint32_t Status = 0;
  for (uint32_t I = 0; I < List->count; ++I)
    Status |= processPair(R, List->pairs[I]);
  R->OpenLists.pop_back();
  return Status;
}

namespace {

uint32_t processPair(CompileRequest *R, const TagValuePair &P) {
  uintptr_t V = P.value;
  switch (P.tag) {
// The option name doubles as the field name in CompileRequest, so a Field entry in the .def file
// needs a field of that name whose type has a storeField overload.
#define VCC_STORE_Field(Tag, Name)                                             \
  case Tag:                                                                    \
    storeField(R->Name, V);                                                    \
    return 0;
// Unrecognized entries produce no case and reach the default below, with status 2. Special entries
// need a case written by hand, or they end there as well.
#define VCC_STORE_Unrecognized(Tag, Name)
#define VCC_STORE_Special(Tag, Name)
#define VCC_OPTION(Tag, Name, Kind, Handling, Default, Help)                   \
  VCC_STORE_##Handling(Tag, Name)
#include "vglc/vcc_options.def"
#undef VCC_STORE_Field
#undef VCC_STORE_Unrecognized
#undef VCC_STORE_Special
  case TagOptionList:
    return processOptionList(R, recordAt<TagValueList>(V));
  case TagLLVMOptionStrings:
    return passLLVMOptions(R, recordAt<VCCStringList>(V));
  case TagVCCOptionString: {
    const char *T = recordAt<char>(V);
    return T && *T ? parseOptionText(R, T, std::strlen(T)) : 0;
  }
  case TagVCCOptionStringList:
    return parseTexts(R, recordAt<VCCStringList>(V));
  case TagSetInstrumentation:
    setInstrumentationMasks(&R->Instrumentation, recordAt<VCCMaskPair>(V));
    return 0;
  case TagAddInstrumentation:
    addInstrumentationMasks(&R->Instrumentation, recordAt<VCCMaskPair>(V));
    return 0;
  case TagCompilerStageOptionList: {
    const auto *S = recordAt<VCCStageOptionList>(V);
    if (!S)
      return 0;
    // Set only while the nested list is applied. The reset to -1 sends the pairs that follow to
    // the default slots again.
    R->CurrentStage = int32_t(S->stage);
    uint32_t Status = processOptionList(R, &S->list);
    R->CurrentStage = -1;
    return Status;
  }
  // The value is not stored; the tag is refused whatever it holds.
  case TagClientID:
    send(R, "Unsupported client ID specified\n");
    return 5;
  case TagOutputObjectFile:
  case TagOutputBinningObjectFile:
    R->Slots[stageSlot(R, P.tag == TagOutputBinningObjectFile)].Output =
        reinterpret_cast<VCCOutputRecord *>(V);
    return checkObjectOutput(R);
  // Goes to slot 0 in any stage, and the message does not affect the status.
  case TagOutputDXLiteBuffer:
    R->Slots[0].DXLiteBuffer = V;
    send(R, "Deprecated DXLite API used, please pass in a shader memory "
            "allocator\n");
    return 0;
  case TagOutputMetadataList: {
    const auto *L = recordAt<VCCMetadataRequests>(V);
    if (!L || !L->count || !L->requests)
      return 0;
    uint32_t Status = 0;
    for (uint32_t I = 0; I < L->count; ++I) {
      // Runs for each request, so the message repeats, yet the requests are still added to slot 0.
      Status |= checkMetadataOutput(R);
      R->Slots[0].MetadataRequests.push_back(L->requests[I]);
    }
    return Status;
  }
  case TagOutputMetadata: {
    const auto *Req = recordAt<VCCMetadataRequest>(V);
    if (!Req)
      return 0;
    uint32_t Status = checkMetadataOutput(R);
    R->Slots[0].MetadataRequests.push_back(*Req);
    return Status;
  }
  case TagNamedOutObjectFile: {
    const auto *N = recordAt<VCCNamedOutput>(V);
    if (!N)
      return 0;
    uint32_t Status = 0;
    // A slot out of range stores nothing, but the callback check still runs and its 33 is added to
    // the 2.
    if (N->slot >= ObjectSlotCount) {
      send(R, "Unrecognized output name ignored\n");
      Status = 2;
    } else {
      R->Slots[N->slot].Output = N->record;
    }
    return Status | checkObjectOutput(R);
  }
  case TagNamedOutMetadataList: {
    const auto *N = recordAt<VCCNamedMetadataRequests>(V);
    if (!N || !N->list || !N->list->requests)
      return 0;
    uint32_t Status = 0;
    for (uint32_t I = 0; I < N->list->count; ++I)
      Status |= addMetadataRequest(R, &N->list->requests[I], N->slot);
    return Status;
  }
  case TagNamedOutMetadata: {
    const auto *N = recordAt<VCCNamedMetadataRequest>(V);
    return N ? addMetadataRequest(R, &N->request, N->slot) : 0;
  }
  case TagDumpMetadataToDebug:
    setPerSlot(R, &ObjectSlot::DumpMetadataToDebug, (V & 0xFF) != 0);
    return 0;
  case TagDumpObjToDebug:
    setPerSlot(R, &ObjectSlot::DumpObjToDebug, (V & 0xFF) != 0);
    return 0;
  case TagDumpBCToDebug:
    setPerSlot(R, &ObjectSlot::DumpBCToDebug, (V & 0xFF) != 0);
    return 0;
  case TagStageAvailableConstLimits:
    setPerSlot(R, &ObjectSlot::StageAvailableConstLimits, uint32_t(V));
    return 0;
  case TagStageAvailableGprLimits:
    setPerSlot(R, &ObjectSlot::StageAvailableGprLimits, uint32_t(V));
    return 0;
  // Index 0 serves both stage 0 and names given outside a stage list, so the later one wins. Stage
  // numbers beyond StageCount are ignored.
  case TagShaderName:
    if (R->CurrentStage < 0)
      R->ShaderName[0] = recordAt<char>(V);
    else if (R->CurrentStage < int32_t(StageCount))
      R->ShaderName[R->CurrentStage] = recordAt<char>(V);
    return 0;
  case TagOutputCompileStats:
    R->CompileStatsOutputs[stageSlot(R, false)] = reinterpret_cast<void *>(V);
    return 0;
  case TagNamedCompileStats: {
    const auto *N = recordAt<VCCNamedStatsOutput>(V);
    // A null record or a slot out of range is dropped without message or status.
    if (N && N->slot < ObjectSlotCount)
      R->CompileStatsOutputs[N->slot] = N->record;
    return 0;
  }
  case TagOutputInstStats:
  case TagOutputBinningInstStats:
    R->InstStatsOutputs[stageSlot(R, P.tag == TagOutputBinningInstStats)] =
        reinterpret_cast<void *>(V);
    return 0;
  // Needs its own case because the request field has a different name from the option.
  case TagEnableSafeNopInsertion:
    storeField(R->EnableSafeModeNop, V);
    return 0;
  default: {
    std::string Text = "Unrecognized compiler option '" +
                       std::to_string(int32_t(P.tag)) + "' ignored.\n";
    send(R, Text.c_str());
    return 2;
  }
  }
}

} // namespace

} // namespace vcc
