//===- ProgramValidator.cpp - Separable-program validation ----------------===//
//
// Stages are collected by shader type (0 vertex ... 5 compute), so that
// stage i + 1 is the consumer of stage i. A last compute stage takes part in
// no comparison. Metadata trees are read through the checked block reads.
//
//===----------------------------------------------------------------------===//
#include "gl_core/ProgramValidator.h"

#include "gl_core/Context.h"
#include "gl_core/LinkResultChecks.h"
#include "gl_core/link/ESZLinker.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include "llvm/VGPU/VGPUContextState.h"

#include <cstring>

using namespace vglc;

namespace {

// Decides whether the stages of one or more link results fit together as a pipeline. The
// constructor sorts the stage records into slots by shader type and packs them without gaps, so
// neighbouring entries are producer and consumer. After that, validate runs the checks in a fixed
// order, from shared names and resources to the stage interfaces, and stops at the first non-zero
// result. All checks read the same packed arrays and the one version code; fail reports a single
// mismatch, while failed adds the closing line and supplies the return code.
const char *const ValidationFailedLine = "Error: Validation failed.\n";

// Shader type and flag word of a record's metadata root.
bool readStageWords(const VGLC_METADATA_HWSHADER &R, uint32_t &Type,
                    uint32_t &Flags) {
  if (!R.metadata)
    return false;
  uint32_t Size = 0;
  // The block states its own size in bytes 4 to 7, so at least eight bytes must be readable before
  // the view can check anything.
  std::memcpy(&Size, reinterpret_cast<const uint8_t *>(R.metadata) + 4, 4);
  vcc::MetadataBlockView View(R.metadata, Size);
  return vcc::readMetadataWord(View, HWRootShaderType, Type) &&
         vcc::readMetadataWord(View, HWRootShaderFlags, Flags);
}

// Reads the low four bits of the layout word as a signed value: 3 stays 3, while 0xE becomes 14 -
// 16 = -2.
int32_t startComponent(const VGLC_GLSL_SYMBOL &R) {
  int32_t C = int32_t(R.layoutWord & 0xF);
  return C >= 8 ? C - 16 : C;
}

const VGLC_GLSL_SYMBOL *records(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind];
}

const char *nameOf(const VGLC_GLSL_SYMBOL &R) { return R.name ? R.name : ""; }

} // namespace

ProgramValidator::ProgramValidator(unsigned Count,
                                   const VGLC_LINKPROGRAM_RESULT *const *Programs,
                                   Context *Ctx, TInfoSink *Sink)
    : InfoSink(Sink), Ctx(Ctx), IsMultiProgram(Count > 1) {
  const VGLC_METADATA_HWSHADER *Slots[9] = {};
  bool HaveVersion = false;
  for (unsigned P = 0; P < Count; ++P) {
    const VGLC_LINKPROGRAM_RESULT *Result = Programs[P];
    // The cap keeps the walk within nine records even if the count word is larger.
    uint32_t N = Result->word0 < 9 ? Result->word0 : 9;
    if (N && Result->hwShaders[0]) {
      uint32_t Version = Result->hwShaders[0]->shaderVersion;
      // The first program with a record sets the reference version, and later programs are
      // compared with that one, not with each other. A constructor has no result to return, so a
      // mismatch is only remembered here and turned into a failure by validate.
      if (!HaveVersion) {
        VersionCode = Version;
        VersionIs2 = isVersionCode2(Version);
        HaveVersion = true;
      } else if (!areVersionsCompatible(VersionCode, Version)) {
        VersionMismatch = true;
      }
    }
    for (uint32_t I = 0; I < N; ++I) {
      const VGLC_METADATA_HWSHADER *R = Result->hwShaders[I];
      uint32_t Type = 0, Flags = 0;
      VGPU_ASSERT(R && readStageWords(*R, Type, Flags) && Type < 6,
                  "validated program without a readable stage record");
      // Records with bit 0 set take no slot, so they neither join the comparisons nor collide with
      // another record of their type.
      if (Flags & 1)
        continue;
      VGPU_ASSERT(!Slots[Type], "two stages of one shader type in a pipeline");
      Slots[Type] = R;
    }
  }
  for (uint32_t T = 0; T < 9; ++T)
    StageTypes[T] = NoStageType;
  // Packs the filled slots in ascending type order. If only types 0 and 4 are present, they become
  // entries 0 and 1 and are then treated as neighbours.
  for (uint32_t T = 0; T < 6; ++T) {
    if (!Slots[T])
      continue;
    // These pointers lead into the link results, so the results must outlive the validator.
    Records[StageCount] = Slots[T];
    StageTypes[StageCount] = T;
    SymbolData[StageCount] = Slots[T]->symbols;
    ++StageCount;
  }
  if (Ctx)
    vgpu::setGlobalContext(Ctx->getLLVMContext());
}

// Compute has the highest type and therefore can only be the last packed entry. A pipeline with
// nothing but compute yields 0, and the loops over compared stages do not run.
uint32_t ProgramValidator::comparedStages() const {
  if (StageCount && StageTypes[StageCount - 1] == VGLC_STAGE_COMPUTE)
    return StageCount - 1;
  return StageCount;
}

void ProgramValidator::fail(unsigned Code, const char *Direction,
                            const char *Name) {
  // The lambda is a named local because function_ref does not own its callable, which has to live
  // until the report call returns. It dereferences Ctx, so it is handed over only when there is a
  // context; otherwise an empty reference goes in its place.
  auto Print = [this](const char *Line) { Ctx->print(Line); };
  reportInterfaceError(InfoSink, Code, Direction, Name,
                       Ctx ? llvm::function_ref<void(const char *)>(Print)
                           : llvm::function_ref<void(const char *)>());
}

// Ends a failing check: the closing line goes to both outputs, as far as they exist, and the
// result is 8 whatever code was passed to fail.
unsigned ProgramValidator::failed() {
  if (InfoSink)
    InfoSink->append(ValidationFailedLine);
  if (Ctx)
    Ctx->print(ValidationFailedLine);
  return ValidationFailed;
}

unsigned ProgramValidator::validate() {
  // Every later comparison works with a single VersionCode, so incompatible programs are refused
  // before any records are compared.
  if (VersionMismatch) {
    if (InfoSink)
      InfoSink->append("Error: shader version mismatch\n");
    return ValidationFailed;
  }
  if (unsigned C = checkUniformsByName())
    return C;
  if (unsigned C = checkUniformsAcrossStages())
    return C;
  for (uint32_t Kind : {KindUniformBlock, KindSampler, KindImage,
                        KindAtomicCounter, KindBufferBlock})
    if (unsigned C = checkResourceKind(Kind))
      return C;
  if (unsigned C = checkImagesAndBufferBlocks())
    return C;
  const uint32_t N = comparedStages();
  // Visits each unordered pair once: three stages give (0,1), (0,2) and (1,2). A clash returns 8
  // without going through fail or failed.
  for (uint32_t I = 0; I < N; ++I)
    for (uint32_t J = I + 1; J < N; ++J)
      if (!checkCrossKindNames(SymbolData[I], SymbolData[J]))
        return ValidationFailed;
  // Written as I + 1 < N because N - 1 would wrap around for N = 0. Neighbours in the packed order
  // need not form a valid pair, hence the test on their types.
  for (uint32_t I = 0; I + 1 < N; ++I) {
    if (!isValidStagePair(StageTypes[I], StageTypes[I + 1]))
      continue;
    if (unsigned C = checkVaryings(I))
      return C;
    if (StageTypes[I] == VGLC_STAGE_TESS_CONTROL)
      if (unsigned C = checkPatchVaryings(I))
        return C;
    if (unsigned C = checkBuiltIns(I))
      return C;
  }
  return 0;
}

// Looks up each named record of a stage in all later compared stages and stops at the first
// mismatch. The filters on link bit and block slot apply only to the earlier stage's record; the
// one found by name is compared as it is.
unsigned ProgramValidator::checkUniformsByName() {
  const uint32_t N = comparedStages();
  for (uint32_t Kind : {KindUniform, KindUniformBlock, KindUniformBlockArray}) {
    for (uint32_t I = 0; I < N; ++I) {
      const VGLC_GLSL_SYMBOLDATA &A = SymbolData[I];
      for (uint32_t R = 0; R < activeRecordCount(A, Kind); ++R) {
        const VGLC_GLSL_SYMBOL &X = records(A, Kind)[R];
        if (Kind == KindUniform && !(X.linkWord & LinkUniformBit))
          continue;
        if (Kind == KindUniformBlock && isSkippedBlockSlot(X.kindWord))
          continue;
        if (!X.name)
          continue;
        for (uint32_t J = I + 1; J < N; ++J) {
          const VGLC_GLSL_SYMBOLDATA &B = SymbolData[J];
          const VGLC_GLSL_SYMBOL *Y = findSymbolByName(
              X.name, records(B, Kind), activeRecordCount(B, Kind), nullptr,
              false);
          if (!Y)
            continue;
          if (unsigned Code = compareUniformRecords(X, *Y, VersionCode,
                                                    VersionCode != 0, true,
                                                    false)) {
            fail(Code, getSymbolTypeName(Kind), nameOf(X));
            return failed();
          }
        }
      }
    }
  }
  return 0;
}

// Compares each record with its counterparts in later stages and goes on after a mismatch, so one
// run can report several. The closing line is added once, at the end.
unsigned ProgramValidator::checkUniformsAcrossStages() {
  const uint32_t N = comparedStages();
  bool Failed = false;
  for (uint32_t Kind : {KindUniform, KindSampler, KindImage}) {
    // Visited sets sized by the record counts of each stage.
    std::vector<std::vector<bool>> Visited(N);
    for (uint32_t I = 0; I < N; ++I)
      Visited[I].assign(activeRecordCount(SymbolData[I], Kind), false);
    for (uint32_t I = 0; I < N; ++I) {
      const VGLC_GLSL_SYMBOLDATA &A = SymbolData[I];
      for (uint32_t R = 0; R < activeRecordCount(A, Kind); ++R) {
        const VGLC_GLSL_SYMBOL &X = records(A, Kind)[R];
        // A record already matched from an earlier stage is not used as a starting point again. If
        // stages 0, 1 and 2 share a uniform, stage 0 is compared with both and marks them, and the
        // pair (1,2) is left out.
        if (Visited[I][R] || !X.name)
          continue;
        if (Kind == KindUniform &&
            !(hasBlockSlot15(X) && (X.linkWord & LinkUniformBit)))
          continue;
        for (uint32_t J = I + 1; J < N; ++J) {
          const VGLC_GLSL_SYMBOLDATA &B = SymbolData[J];
          int32_t Index = -1;
          const VGLC_GLSL_SYMBOL *Y =
              findCounterpart(X, Kind, records(B, Kind),
                              activeRecordCount(B, Kind), false, &Index, false,
                              false);
          if (!Y)
            continue;
          if (unsigned Code = compareResourceRecords(X, *Y, Kind, VersionCode,
                                                     VersionIs2)) {
            fail(Code, "uniform", nameOf(X));
            Failed = true;
            // Ends the search for this record only. The counterpart is not marked here, so it can
            // still be compared with later stages in its own turn.
            break;
          }
          Visited[I][R] = true;
          if (Index >= 0 && uint32_t(Index) < Visited[J].size())
            Visited[J][uint32_t(Index)] = true;
        }
      }
    }
  }
  return Failed ? failed() : 0u;
}

// Checks the bindings of one kind against the device limit and compares counterparts across
// stages. The limit comes from the device information, so without a context the whole check
// passes, comparisons included.
unsigned ProgramValidator::checkResourceKind(uint32_t Kind) {
  const uint32_t N = comparedStages();
  if (N == 0 || !Ctx)
    return 0;
  uint32_t PerStage = 0, Limit = 0;
  // The limit is looked up once, for the type of the first stage, and then applied to the records
  // of all compared stages.
  getStageResourceLimits(Ctx->getDeviceInfo(), StageTypes[0], Kind, PerStage,
                         Limit);
  bool Failed = false;
  for (uint32_t I = 0; I < N; ++I) {
    const VGLC_GLSL_SYMBOLDATA &A = SymbolData[I];
    for (uint32_t R = 0; R < activeRecordCount(A, Kind); ++R) {
      const VGLC_GLSL_SYMBOL &X = records(A, Kind)[R];
      if (Kind == KindUniformBlock && isSkippedBlockSlot(X.kindWord))
        continue;
      bool OutOfRange;
      if (Kind == KindAtomicCounter) {
        // The binding must be set at this point: converted to unsigned, -1 would read as
        // 4294967295.
        VGPU_ASSERT(X.binding != -1, "atomic counter without a binding");
        OutOfRange = uint32_t(X.binding) > Limit;
      } else {
        // A binding of -1 is exempt from the range test. Otherwise the end of the array counts:
        // with a limit of 16, binding 14 passes with two elements (16) and fails with three (17).
        // The 64-bit sum cannot overflow for large bindings.
        OutOfRange = X.binding != -1 &&
                     int64_t(X.binding) + getElementCountLow(X) > int64_t(Limit);
      }
      if (OutOfRange) {
        fail(LinkOutOfRange, getSymbolTypeName(Kind), nameOf(X));
        Failed = true;
        // Leaves the remaining records of this stage unchecked, but the loop moves on to the next
        // stage. The break after a failed comparison is narrower: it only ends the search through
        // later stages for one record.
        break;
      }
      if (!X.name)
        continue;
      for (uint32_t J = I + 1; J < N; ++J) {
        const VGLC_GLSL_SYMBOLDATA &B = SymbolData[J];
        const VGLC_GLSL_SYMBOL *Y =
            findCounterpart(X, Kind, records(B, Kind),
                            activeRecordCount(B, Kind), false, nullptr, false,
                            false);
        if (!Y)
          continue;
        if (unsigned Code = compareResourceRecords(X, *Y, Kind, VersionCode,
                                                   VersionIs2)) {
          fail(Code, getSymbolTypeName(Kind), nameOf(X));
          Failed = true;
          break;
        }
      }
    }
  }
  return Failed ? failed() : 0u;
}

// Pairs records by name alone, where checkResourceKind relies on findCounterpart. There is no
// break after a mismatch, so a record that disagrees with two later stages is reported twice.
unsigned ProgramValidator::checkImagesAndBufferBlocks() {
  const uint32_t N = comparedStages();
  bool Failed = false;
  for (uint32_t Kind : {KindImage, KindBufferBlock}) {
    for (uint32_t I = 0; I < N; ++I) {
      const VGLC_GLSL_SYMBOLDATA &A = SymbolData[I];
      for (uint32_t R = 0; R < activeRecordCount(A, Kind); ++R) {
        const VGLC_GLSL_SYMBOL &X = records(A, Kind)[R];
        // Images without this flag bit are passed over; buffer blocks need only a name.
        if ((Kind == KindImage && !(X.flags & QualReadWriteSlotBit)) || !X.name)
          continue;
        for (uint32_t J = I + 1; J < N; ++J) {
          const VGLC_GLSL_SYMBOLDATA &B = SymbolData[J];
          const VGLC_GLSL_SYMBOL *Y =
              findSymbolByName(X.name, records(B, Kind),
                               activeRecordCount(B, Kind), nullptr, false);
          if (!Y)
            continue;
          if (unsigned Code = compareResourceRecords(X, *Y, Kind, VersionCode,
                                                     VersionIs2)) {
            fail(Code, getSymbolTypeName(Kind), nameOf(X));
            Failed = true;
          }
        }
      }
    }
  }
  return Failed ? failed() : 0u;
}

unsigned ProgramValidator::checkInterface(uint32_t I, uint32_t OutKind,
                                          uint32_t InKind, bool Patch) {
  const VGLC_GLSL_SYMBOLDATA &P = SymbolData[I];
  const VGLC_GLSL_SYMBOLDATA &C = SymbolData[I + 1];
  const uint32_t NumIn = activeRecordCount(C, InKind);
  const VGLC_GLSL_SYMBOL *Inputs = records(C, InKind);
  std::vector<bool> Matched(NumIn, false);
  for (uint32_t R = 0; R < activeRecordCount(P, OutKind); ++R) {
    const VGLC_GLSL_SYMBOL &O = records(P, OutKind)[R];
    int32_t Index = -1;
    const VGLC_GLSL_SYMBOL *In =
        findCounterpart(O, InKind, Inputs, NumIn, false, &Index, true, false);
    if (!In) {
      // An output without a consumer is not always an error. A patch output passes if its start
      // component is 0, any other output if its captured bit is set.
      if (Patch) {
        if (startComponent(O) == 0)
          continue;
        fail(LinkLocationMismatch, "output", nameOf(O));
        return ValidationFailed;
      }
      if (O.flags & QualCapturedBit)
        continue;
      fail(LinkNotInNextStage, "output", nameOf(O));
      return ValidationFailed;
    }
    unsigned Code = compareInterfaceRecords(
        O, *In, OutKind, StageTypes[I], StageTypes[I + 1], VersionCode,
        VersionIs2, true, IsMultiProgram);
    // Precision matters only between separately linked programs and only if the records agree in
    // all else. From version code 2 on, it is limited to the types that isPrecisionCheckedType
    // accepts.
    if (Code == 0 && IsMultiProgram &&
        (VersionCode < 2 || isPrecisionCheckedType(*In)) &&
        getPrecisionBits(O) != getPrecisionBits(*In))
      Code = LinkPrecisionMismatch;
    if (Code == 0 && Patch && startComponent(O) != startComponent(*In))
      Code = LinkLocationMismatch;
    if (Code != 0) {
      fail(Code, "output", nameOf(O));
      return ValidationFailed;
    }
    if (Index >= 0)
      Matched[uint32_t(Index)] = true;
  }
  bool Reported = false;
  for (uint32_t R = 0; R < NumIn; ++R) {
    // Between several programs each unclaimed input is an error; within a single program only
    // those with the active bit are. This pass reports all of them before failing, unlike the
    // output pass, which returns at its first error.
    if (Matched[R] || !(IsMultiProgram || (Inputs[R].flags & QualActiveBit)))
      continue;
    fail(LinkNotInPreviousStage, "input", nameOf(Inputs[R]));
    Reported = true;
  }
  return Reported ? failed() : 0u;
}

unsigned ProgramValidator::checkVaryings(uint32_t I) {
  // The method is public and can be called outside validate's loop, so it guards the access to
  // entry I + 1 itself.
  if (I + 1 >= StageCount)
    return 0;
  return checkInterface(I, KindOutput, KindInput, false);
}

unsigned ProgramValidator::checkPatchVaryings(uint32_t I) {
  if (I + 1 >= StageCount)
    return 0;
  return checkInterface(I, KindPatchOutput, KindPatchInput, true);
}

// Picks one of two ways by consumer: a fragment stage has its built-ins matched one by one here,
// while for other stages compareBuiltInBlocks judges both lists as a whole and any non-zero answer
// becomes 8. A consumer without built-in inputs always fits.
unsigned ProgramValidator::checkBuiltIns(uint32_t I) {
  if (I + 1 >= StageCount)
    return 0;
  const VGLC_GLSL_SYMBOLDATA &P = SymbolData[I];
  const VGLC_GLSL_SYMBOLDATA &C = SymbolData[I + 1];
  const uint32_t NumOut = activeRecordCount(P, KindBuiltInOutput);
  const uint32_t NumIn = activeRecordCount(C, KindBuiltInInput);
  const VGLC_GLSL_SYMBOL *Outputs = records(P, KindBuiltInOutput);
  const VGLC_GLSL_SYMBOL *Inputs = records(C, KindBuiltInInput);
  if (NumIn == 0)
    return 0;
  if (StageTypes[I + 1] != VGLC_STAGE_FRAGMENT)
    return compareBuiltInBlocks(Outputs, NumOut, Inputs, NumIn, StageTypes[I],
                                StageTypes[I + 1], VersionCode, VersionIs2,
                                IsMultiProgram)
               ? ValidationFailed
               : 0u;
  std::vector<bool> Matched(NumIn, false);
  for (uint32_t R = 0; R < NumOut; ++R) {
    const VGLC_GLSL_SYMBOL &O = Outputs[R];
    if (!(O.linkWord & LinkLinkedBit))
      continue;
    int32_t Index = -1;
    const VGLC_GLSL_SYMBOL *In = findCounterpart(
        O, KindBuiltInInput, Inputs, NumIn, false, &Index, false, true);
    // A built-in output that the fragment stage does not read is no error.
    if (!In)
      continue;
    // Sizes are compared only if the output is an array; the size field of other outputs is
    // ignored.
    if ((O.flags & QualArrayBit) && O.arraySize != In->arraySize) {
      fail(LinkTypeMismatch, "output", nameOf(O));
      return ValidationFailed;
    }
    if (O.kindWord != In->kindWord || startComponent(O) != startComponent(*In)) {
      fail(LinkVIDMaskMismatch, "output", nameOf(O));
      return ValidationFailed;
    }
    if (Index >= 0)
      Matched[uint32_t(Index)] = true;
  }
  const bool FromGeometry = StageTypes[I] == VGLC_STAGE_GEOMETRY;
  bool Reported = false;
  for (uint32_t R = 0; R < NumIn; ++R) {
    const VGLC_GLSL_SYMBOL &X = Inputs[R];
    // An unmatched input counts as missing if it is linked. After a geometry stage, one with 6 in
    // the low 16 bits of its location counts too, even without the link bit; 0x10006 would
    // qualify, since the high half is masked off.
    bool Wanted = (X.linkWord & LinkLinkedBit) ||
                  (FromGeometry && (X.location & 0xFFFF) == 6);
    if (Matched[R] || !Wanted)
      continue;
    fail(LinkNotInPreviousStage, "input", nameOf(X));
    Reported = true;
  }
  return Reported ? failed() : 0u;
}
