//===- ESZUniformLinking.cpp - Uniform locations, bindings and units -----===//
//
// Makes the resources that several stages declare agree: one location
// range per default-block uniform, sampler and image, one binding per block,
// sampler, image, atomic counter and storage block, and one read-write slot
// per flagged image and storage block. Each operation first matches the
// records of a kind across the stages by name, then places what is left.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/ESZLinker.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/Utils.h"
#include "gl_core/link/InterfacePairs.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace vglc;

namespace {

// Gives the resources of the linked stages common locations, bindings and read-write slots by
// writing the agreed values back into the symbol records. linkUniforms drives the passes, and the
// first nonzero code stops the run. A pass walks the stages in order, looks up a record in the
// later stages through findInStage and marks the counterparts, so a shared resource is handled
// once, at the first stage that has it. Marks are made anew for each pass and sized from the
// active counts, so the record lists must keep their size and place while a pass runs.
uint32_t activeCount(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind] ? D.active[Kind] : 0;
}

// The sentinel for a missing location becomes -1, so callers can carry and test a location as one
// signed number.
int32_t locationOf(const VGLC_GLSL_SYMBOL &R) {
  uint32_t L = getLocation(R);
  return L == NoLocation ? -1 : int32_t(L);
}

// A record found in two or more stages, with its counterparts.
struct Shared {
  VGLC_GLSL_SYMBOL *Record;
  std::vector<VGLC_GLSL_SYMBOL *> Counterparts;
  // The agreed location or binding, or -1 while no stage has supplied one.
  int32_t Value;
  // Set by linkResourceBindings when some stage declares a binding. linkDefaultUniforms leaves it
  // false and works from Value alone.
  bool Explicit;
};

// Takes a stage code, not a position in the program. An unknown code answers 0, so an image with a
// nonzero declared length exceeds the limit there.
int32_t imageLimit(const DeviceInfo &Device, uint32_t Stage) {
  switch (Stage) {
  case VGLC_STAGE_VERTEX:
    return Device.getMaxVertexImageUniforms();
  case VGLC_STAGE_TESS_CONTROL:
    return Device.getMaxTessControlImageUniforms();
  case VGLC_STAGE_TESS_EVAL:
    return Device.getMaxTessEvaluationImageUniforms();
  case VGLC_STAGE_GEOMETRY:
    return Device.getMaxGeometryImageUniforms();
  case VGLC_STAGE_FRAGMENT:
    return Device.getMaxFragmentImageUniforms();
  case VGLC_STAGE_COMPUTE:
    return Device.getMaxComputeImageUniforms();
  default:
    return 0;
  }
}

// Larger element counts come first, then types with more components, then names in strcmp order,
// with a null name taken as empty. A record of 4 elements precedes one of 1 whatever their types.
// The result depends on the records and not on the order of declaration, and it decides who asks
// first for a free location.
bool separableOrder(const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
  uint32_t EA = getElementCountLow(*A), EB = getElementCountLow(*B);
  if (EA != EB)
    return EA > EB;
  uint32_t CA = getComponentCount(getBasicTypeCode(*A));
  uint32_t CB = getComponentCount(getBasicTypeCode(*B));
  if (CA != CB)
    return CA > CB;
  return std::strcmp(A->name ? A->name : "", B->name ? B->name : "") < 0;
}

} // namespace

// The outer vector is flat: stage S and kind K live at S * VGLC_NUM_SYMBOL_KINDS + K. Entries for
// stages past shaderCount stay empty and must not be indexed by record.
ESZLinker::HandledMarks ESZLinker::makeMarks() const {
  HandledMarks M(MaxLinkStages * VGLC_NUM_SYMBOL_KINDS);
  for (uint32_t S = 0; S < shaderCount; ++S)
    for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      M[S * VGLC_NUM_SYMBOL_KINDS + K].assign(activeCount(symbolData[S], K),
                                              false);
  return M;
}

// Matches by name even for block members, because findCounterpart is told to ignore blocks and not
// to use bindings. A null result leaves *Index at -1, so test the pointer before using the index.
VGLC_GLSL_SYMBOL *ESZLinker::findInStage(const VGLC_GLSL_SYMBOL &R,
                                         uint32_t Stage, uint32_t Kind,
                                         bool ByLocation, int32_t *Index) {
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Stage];
  const VGLC_GLSL_SYMBOL *F =
      findCounterpart(R, Kind, D.symbols[Kind], activeCount(D, Kind), false,
                      Index, ByLocation, true);
  return const_cast<VGLC_GLSL_SYMBOL *>(F);
}

// Default uniforms go first because that pass compacts the sampler lists, which the binding passes
// then read. Read-write slots come last, after the bindings of images and storage blocks have been
// settled.
unsigned ESZLinker::linkUniforms() {
  NamedTimerRegion Timer(llvmContext, "Linker - Link Uniforms");
  if (unsigned Code = linkDefaultUniforms())
    return Code;
  for (uint32_t Kind : {KindUniformBlock, KindSampler, KindImage,
                        KindAtomicCounter, KindBufferBlock})
    if (unsigned Code = linkResourceBindings(Kind))
      return Code;
  return linkResourceUnits();
}

unsigned ESZLinker::linkDefaultUniforms() {
  for (uint32_t S = 0; S < shaderCount; ++S) {
    // A stage without a module keeps its sampler records as they are, but still takes part in the
    // matching below.
    if (!modules[S])
      continue;
    LLVMModuleUpdater U;
    U.init(modules[S], llvmContext, &device, int32_t(stageCodes[S]), false);
    U.lowerConstructedSamplers();
    deactivateUnusedRecords(*modules[S], symbolData[S], KindSampler);
    compactSymbolList(*modules[S], symbolData[S], KindSampler, false, nullptr);
  }

  // Made only after the sampler lists are compacted, since the marks are sized by, and indexed
  // with, the positions in those lists.
  HandledMarks Marks = makeMarks();
  int32_t MaxLocations = std::max(0, device.getMaxUniformLocations());
  // A negative device limit is clamped to 0 first, as the conversion to unsigned would turn it
  // into a huge range.
  UniformLocationSet Locations{uint32_t(MaxLocations)};
  std::vector<std::pair<Shared, uint32_t>> SharedRecords;
  std::vector<std::pair<VGLC_GLSL_SYMBOL *, uint32_t>> Singles;
  bool Failed = false;

  for (uint32_t Kind : {KindUniform, KindSampler, KindImage}) {
    uint64_t ImageSum = 0;
    bool ImageError = false;
    for (uint32_t S = 0; S < shaderCount && !(Kind == KindImage && ImageError);
         ++S) {
      VGLC_GLSL_SYMBOLDATA &D = symbolData[S];
      std::vector<VGLC_GLSL_SYMBOL *> Candidates;
      for (uint32_t I = 0; I < activeCount(D, Kind); ++I) {
        VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
        // A marked record has already been settled from an earlier stage. Taking it again would
        // reserve its locations twice.
        if (marks(Marks, S, Kind)[I])
          continue;
        if (Kind == KindUniform &&
            (!isDefaultBlockUniform(R) || !(R.linkWord & LinkUniformBit)))
          continue;
        Candidates.push_back(&R);
      }
      // Singles are later placed in the order they are collected, so sorting here makes the
      // locations of a separable program independent of the declaration order within the stage.
      if (isSeparable)
        std::stable_sort(Candidates.begin(), Candidates.end(), separableOrder);
      if (Kind == KindImage) {
        int32_t Limit = imageLimit(device, stageCodes[S]);
        for (VGLC_GLSL_SYMBOL *R : Candidates) {
          // Tests each image alone against the limit of its stage. The program-wide sum is tested
          // after the stages have been walked.
          if (int64_t(R->declaredLength) > Limit) {
            reportLinkError(LinkOutOfRange, "uniform", R->name);
            ImageError = Failed = true;
          }
          // A declared length of 0 counts as one image, so lengths 0 and 4 add 5. Images marked
          // from an earlier stage are not candidates and are counted once.
          ImageSum += std::max(1u, R->declaredLength);
        }
        if (ImageError)
          break;
      }
      for (VGLC_GLSL_SYMBOL *R : Candidates) {
        int32_t L = locationOf(*R);
        uint32_t N = getElementCountLow(*R);
        Shared Entry{R, {}, -1, false};
        // Only later stages are searched, since a match in an earlier one would already have
        // marked this record.
        for (uint32_t T = S + 1; T < shaderCount; ++T) {
          int32_t Index;
          VGLC_GLSL_SYMBOL *F = findInStage(*R, T, Kind, false, &Index);
          if (!F)
            continue;
          if (unsigned Code = compareResourceRecords(*R, *F, Kind, versionCode,
                                                     versionIs2)) {
            reportInterfacePairError(infoSink, &getRequest(), Code, "uniform",
                                     R->name, *R, stageCodes[S], *F,
                                     stageCodes[T]);
            Failed = true;
            // Ends the search for this record only. The other records are still compared, so one
            // link can report several mismatches before it fails.
            break;
          }
          // The first location found in any stage serves for all. With none in stages 0 and 1 and
          // location 5 in stage 2, L turns 5 at stage 2, and the loop after the search carries it
          // back to stages 0 and 1.
          if (L == -1)
            L = locationOf(*F);
          else
            setLocationHalf(*F, uint32_t(L));
          marks(Marks, T, Kind)[size_t(Index)] = true;
          Entry.Counterparts.push_back(F);
        }
        if (L != -1) {
          setLocationHalf(*R, uint32_t(L));
          for (VGLC_GLSL_SYMBOL *F : Entry.Counterparts)
            setLocationHalf(*F, uint32_t(L));
          // Declared ranges are reserved during this first walk, before any automatic placement,
          // so the search for free locations runs against the complete set of declared ones.
          if (unsigned Code =
                  reserveUniformLocations(Locations, uint32_t(L), N)) {
            reportLinkError(Code, "uniform", R->name);
            Failed = true;
            break;
          }
        }
        Entry.Value = L;
        if (!Entry.Counterparts.empty())
          SharedRecords.push_back({Entry, Kind});
        else
          Singles.push_back({R, Kind});
      }
    }
    // Skipped after an earlier failure, because the walk may have stopped early and left the sum
    // incomplete.
    if (Kind == KindImage && !Failed &&
        ImageSum >
            uint64_t(std::max(0, device.getMaxCombinedImageUniforms()))) {
      reportLinkError(LinkOutOfRange, "uniform", "combined images");
      appendLinkingFailed();
      return 4;
    }
  }
  if (Failed) {
    appendLinkingFailed();
    return 4;
  }

  // Shared records without a location are placed before the singles. One range is searched for and
  // written to the record and all its counterparts, which is what makes the stages agree.
  for (auto &[E, Kind] : SharedRecords) {
    if (E.Value != -1)
      continue;
    int32_t First = -1;
    if (findUniformLocations(Locations, First, getElementCountLow(*E.Record))) {
      reportLinkError(LinkNoPlace, getSymbolTypeName(Kind), E.Record->name);
      appendLinkingFailed();
      return 4;
    }
    setLocationHalf(*E.Record, uint32_t(First));
    for (VGLC_GLSL_SYMBOL *F : E.Counterparts)
      setLocationHalf(*F, uint32_t(First));
  }
  for (auto &[R, Kind] : Singles) {
    // A single with a declared location was reserved in the first walk and keeps it.
    if (locationOf(*R) != -1)
      continue;
    int32_t First = -1;
    if (findUniformLocations(Locations, First, getElementCountLow(*R))) {
      reportLinkError(LinkNoPlace, getSymbolTypeName(Kind), R->name);
      appendLinkingFailed();
      return 4;
    }
    setLocationHalf(*R, uint32_t(First));
  }
  // Member locations are assigned last, once the uniforms have their final locations.
  for (uint32_t S = 0; S < shaderCount; ++S) {
    VGLC_GLSL_SYMBOLDATA &D = symbolData[S];
    if (D.symbols[KindUniformSubElement])
      assignMemberLocations(D.symbols[KindUniformSubElement],
                            activeCount(D, KindUniformSubElement));
  }
  return 0;
}

unsigned ESZLinker::linkResourceBindings(uint32_t Kind) {
  if (shaderCount == 0)
    return 0;
  uint32_t PerStage, Total;
  getStageResourceLimits(device, stageCodes[0], Kind, PerStage, Total);
  // Bindless samplers or uniform blocks skip the range and sum checks below, but their bindings
  // are still matched across the stages.
  bool Bindless = (Kind == KindSampler && (bindlessFlags & BindlessTextures)) ||
                  (Kind == KindUniformBlock &&
                   (bindlessFlags & BindlessConstantBuffers));
  const char *KindName = getSymbolTypeName(Kind);
  HandledMarks Marks = makeMarks();
  std::vector<Shared> SharedRecords;
  std::vector<VGLC_GLSL_SYMBOL *> Singles;

  for (uint32_t S = 0; S < shaderCount; ++S) {
    VGLC_GLSL_SYMBOLDATA &D = symbolData[S];
    uint64_t Sum = 0;
    std::set<int32_t> AtomicBindings;
    for (uint32_t I = 0; I < activeCount(D, Kind); ++I) {
      if (marks(Marks, S, Kind)[I])
        continue;
      VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
      int32_t B = R.binding;
      uint32_t N = getElementCountLow(R);
      if (Kind == KindUniformBlock) {
        // Blocks in the compiler's own slots take no user binding and are left out of matching and
        // counting.
        if (isSkippedBlockSlot(getBlockSlotWord(R)))
          continue;
        if (!Bindless && int64_t(R.kindWord) >= device.getMaxUniformBuffers()) {
          reportLinkError(LinkOutOfRange, KindName, R.name);
          return 4;
        }
      }
      if (Kind == KindAtomicCounter) {
        VGPU_ASSERT(B != -1, "atomic counter without a binding");
        // A set, because the limit is on distinct bindings: three counters at bindings 0, 0 and 2
        // count as two.
        AtomicBindings.insert(B);
      }
      // An array takes one binding per element. With a Total of 16, binding 14 and 4 elements end
      // at 18 and are refused, while 2 elements end at 16 and fit.
      if (B != -1 && !Bindless) {
        int64_t End = Kind == KindAtomicCounter ? int64_t(B) : int64_t(B) + N;
        if (End > int64_t(Total)) {
          reportLinkError(LinkOutOfRange, KindName, R.name);
          appendLinkingFailed();
          return 4;
        }
      }
      Sum += N;
      Shared Entry{&R, {}, B, B != -1};
      for (uint32_t T = S + 1; T < shaderCount; ++T) {
        int32_t Index;
        VGLC_GLSL_SYMBOL *F = findInStage(R, T, Kind, false, &Index);
        if (!F)
          continue;
        if (unsigned Code =
                compareResourceRecords(R, *F, Kind, versionCode, versionIs2)) {
          reportLinkError(Code, KindName, R.name);
          appendLinkingFailed();
          return 4;
        }
        // The first declared binding wins. With -1 in this stage and 3 in a later one, Value
        // becomes 3 and is then written to any counterpart found after it; those found before it
        // get it in the final loop.
        if (Entry.Value == -1) {
          if (F->binding != -1) {
            Entry.Value = F->binding;
            Entry.Explicit = true;
          }
        } else {
          F->binding = Entry.Value;
        }
        marks(Marks, T, Kind)[size_t(Index)] = true;
        Entry.Counterparts.push_back(F);
      }
      if (!Entry.Counterparts.empty())
        SharedRecords.push_back(Entry);
      else
        Singles.push_back(&R);
    }
    // Samplers of a stage may take texture slots up to the combined limit;
    // images and storage blocks have their per-stage limit.
    uint32_t StageLimit = Kind == KindSampler ? Total : PerStage;
    if (!Bindless && (Kind == KindSampler || Kind == KindImage ||
                      Kind == KindBufferBlock) &&
        Sum > StageLimit) {
      reportLinkError(LinkOutOfRange, KindName, KindName);
      appendLinkingFailed();
      return 4;
    }
    if (Kind == KindAtomicCounter && AtomicBindings.size() > PerStage) {
      reportLinkError(LinkOutOfRange, KindName, "");
      appendLinkingFailed();
      return 4;
    }
  }
  for (Shared &E : SharedRecords) {
    // A resource that no stage gave a binding ends at 0 in every stage that declares it.
    int32_t B = E.Value == -1 ? 0 : E.Value;
    E.Record->binding = B;
    for (VGLC_GLSL_SYMBOL *F : E.Counterparts)
      F->binding = B;
    if (!E.Explicit)
      continue;
    // For arrays with a declared binding the low half of the word becomes 1 and the high half is
    // kept, so 0x00020000 turns into 0x00020001.
    for (VGLC_GLSL_SYMBOL *R : {E.Record})
      if (R->flags & QualArrayBit)
        R->bindingStride = (R->bindingStride & 0xFFFF0000u) | 1;
    for (VGLC_GLSL_SYMBOL *F : E.Counterparts)
      if (F->flags & QualArrayBit)
        F->bindingStride = (F->bindingStride & 0xFFFF0000u) | 1;
  }
  for (VGLC_GLSL_SYMBOL *R : Singles)
    if (R->binding == -1)
      R->binding = 0;
  return 0;
}

unsigned ESZLinker::linkResourceUnits() {
  // Both counters start at zero and run through all stages, so the slots are shared by the whole
  // program.
  uint32_t Slots[2] = {};
  HandledMarks Marks = makeMarks();
  std::vector<ReadWriteRecord> SharedRecords, Singles;
  bool Failed = false;
  for (uint32_t S = 0; S < shaderCount; ++S) {
    // In a separable program the slots are first adjusted for the stage, before any of the records
    // are placed.
    if (isSeparable)
      keepStageReadWriteSlots(stageCodes[S], Slots);
    VGLC_GLSL_SYMBOLDATA &D = symbolData[S];
    for (uint32_t Kind : {KindImage, KindBufferBlock}) {
      for (uint32_t I = 0; I < activeCount(D, Kind); ++I) {
        VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
        // Storage blocks always take part, images only when they carry the qualifier. A skipped
        // image is left unmarked, so a later stage judges its own record.
        if (marks(Marks, S, Kind)[I] ||
            (Kind == KindImage && lacksQualifierBit19(R)))
          continue;
        ReadWriteRecord Entry{&R, {}, Kind};
        for (uint32_t T = S + 1; T < shaderCount; ++T) {
          int32_t Index;
          VGLC_GLSL_SYMBOL *F = findInStage(R, T, Kind, false, &Index);
          if (!F)
            continue;
          if (unsigned Code = compareResourceRecords(R, *F, Kind, versionCode,
                                                     versionIs2)) {
            reportInterfacePairError(infoSink, &getRequest(), Code,
                                     getSymbolTypeName(Kind), R.name, R,
                                     stageCodes[S], *F, stageCodes[T]);
            Failed = true;
            break;
          }
          marks(Marks, T, Kind)[size_t(Index)] = true;
          Entry.Counterparts.push_back(F);
        }
        if (!Entry.Counterparts.empty())
          SharedRecords.push_back(Entry);
        else
          Singles.push_back(Entry);
      }
    }
  }
  // Mismatches are gathered over all stages first. Slots are placed only when every pair agreed,
  // so a failed link leaves none assigned here.
  if (Failed) {
    appendLinkingFailed();
    return 4;
  }
  return placeReadWriteSlots(Slots, SharedRecords, Singles);
}
