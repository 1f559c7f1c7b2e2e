//===- PositionRecords.cpp - Position copies and position records ---------===//
//
// The front ends give each vertex-processing stage copies of the position
// and the point size that transform feedback may capture. The copies go
// when nothing captures them, a last stage of a SPIR-V program loses the
// outputs only transform feedback could read, and a vertex stage always
// ends up with a position record for the driver.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/MetaDataFree.h"
#include "gl_core/Utils.h"

#include "llvm/IR/Module.h"

#include <cstring>
#include <string>

using namespace vglc;

namespace {

// Clears bits 14 and 24 of a record's flags and keeps the other thirty, so 0x01004001 becomes
// 0x00000001. The record itself stays at its place in the list.
constexpr uint32_t DeactivateMask = 0xFEFFBFFFu;

// Whole names are compared, so gl_Position$TF does not match gl_Position. Null link data, a null
// list or a zero count give false, and null entries are skipped.
bool namesVarying(const VGLC_LINKPROGRAM_DATA *Data, const char *Name) {
  if (!Data || !Data->varyingsPtr)
    return false;
  for (uint32_t I = 0; I < Data->count; ++I)
    if (Data->varyingsPtr[I] && std::strcmp(Data->varyingsPtr[I], Name) == 0)
      return true;
  return false;
}

} // namespace

// With Feeds false both copies are deleted whatever the varyings list holds; with Feeds true a
// copy stays if its plain name is listed. The symbol records are touched only when
// deleteOutputGlobal reports a deletion.
void Linker::removeUnusedPositionCopies(uint32_t Position, bool Feeds,
                                        LLVMModuleUpdater &U) {
  positionCopyRemoved = pointSizeCopyRemoved = false;
  if (!Feeds || !namesVarying(linkData, "gl_Position"))
    positionCopyRemoved = U.deleteOutputGlobal("gl_Position$TF");
  if (!Feeds || !namesVarying(linkData, "gl_PointSize"))
    pointSizeCopyRemoved = U.deleteOutputGlobal("gl_PointSize$TF");
  if (!positionCopyRemoved && !pointSizeCopyRemoved)
    return;
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  VGLC_GLSL_SYMBOL *Outs = D.symbols[KindOutput];
  for (uint32_t I = 0; Outs && I < D.active[KindOutput]; ++I) {
    VGLC_GLSL_SYMBOL &R = Outs[I];
    if (!(R.flags & QualActiveBit))
      continue;
    // Each copy has its own link bit, so deleting one global leaves the records of the other copy
    // active.
    if ((positionCopyRemoved && (R.linkWord & LinkPositionCopyBit)) ||
        (pointSizeCopyRemoved && (R.linkWord & LinkPointSizeCopyBit)))
      R.flags &= DeactivateMask;
  }
  compactSymbolList(*modules[Position], D, KindOutput, true,
                    tfVaryingMap.get());
}

void Linker::removeUncapturedOutputs(uint32_t Position, LLVMModuleUpdater &U,
                                     bool &Remaining) {
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  VGLC_GLSL_SYMBOL *Outs = D.symbols[KindOutput];
  uint32_t Count = Outs ? D.active[KindOutput] : 0;
  // Taken before the loop below clears any flag: it tells whether an output was active on entry,
  // even if that loop then deactivates all of them. linkModules uses it to decide on a clean-up
  // run.
  Remaining = false;
  for (uint32_t I = 0; I < Count; ++I)
    Remaining |= (Outs[I].flags & QualActiveBit) != 0;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Outs[I];
    if (!(R.flags & QualActiveBit) || (R.flags & QualCapturedBit))
      continue;
    R.flags &= DeactivateMask;
    deleteOutputElements(U, R, stageCodes[Position]);
  }
}

// Returns null when the allocation fails, with the list unchanged. A full list grows by one
// record, from 4 to 5 for example, and its old array is released, so a record pointer a caller got
// earlier for the same kind must not be used after another append.
VGLC_GLSL_SYMBOL *Linker::appendSymbolRecord(VGLC_GLSL_SYMBOLDATA &Data,
                                             uint32_t Kind) {
  if (!Data.symbols[Kind] || Data.active[Kind] >= Data.allocated[Kind]) {
    // No spare entry: a longer array, the records moved into it.
    uint32_t Grown = Data.active[Kind] + 1;
    auto *Array = static_cast<VGLC_GLSL_SYMBOL *>(request->allocate(
        SymbolArrayKind, Grown * uint32_t(sizeof(VGLC_GLSL_SYMBOL)), 1));
    if (!Array)
      return nullptr;
    VGLC_GLSL_SYMBOL *Old = Data.symbols[Kind];
    if (Old) {
      std::memcpy(Array, Old, Data.active[Kind] * sizeof(VGLC_GLSL_SYMBOL));
      // Rebases a pointer into the old active records by index: Old + 2 becomes Array + 2. Null
      // and pointers into other arrays fall outside the range and stay as they are.
      auto Moved = [&](auto *&R) {
        if (R >= Old && R < Old + Data.active[Kind])
          R = Array + (R - Old);
      };
      if (tfVaryingMap)
        for (auto &E : *tfVaryingMap)
          Moved(E.second->Record);
      // Block members name their blocks by address.
      for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
        // Data.symbols[Kind] still names the old array at this point, so the grown kind is read
        // through the new one.
        VGLC_GLSL_SYMBOL *Records = K == Kind ? Array : Data.symbols[K];
        for (uint32_t I = 0; Records && I < Data.active[K]; ++I)
          if (auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Records[I].blockMember)) {
            Moved(M->parent);
            Moved(M->second);
          }
      }
      // Entries past the active ones own nothing that was not moved.
      for (uint32_t I = Data.active[Kind]; I < Data.allocated[Kind]; ++I)
        if (Old[I].name || Old[I].ioBlockName)
          VGPU_UNREACHABLE("spare symbol record that holds strings");
      // Must come after the pointer moves, which compute their indices from Old.
      request->release(Old);
    }
    Data.symbols[Kind] = Array;
    Data.allocated[Kind] = Grown;
  }
  VGLC_GLSL_SYMBOL &R = Data.symbols[Kind][Data.active[Kind]++];
  R = VGLC_GLSL_SYMBOL{};
  R.binding = -1;
  R.location = 0xFFFF0000u;
  R.layoutWord = NoComponent;
  return &R;
}

// Text must not be null. The copy includes the terminating zero, and null comes back when the
// allocation fails.
char *Linker::copySymbolString(const char *Text) {
  size_t Length = std::strlen(Text);
  auto *P = static_cast<char *>(
      request->allocate(SymbolStringKind, uint32_t(Length + 1), 1));
  if (P)
    std::memcpy(P, Text, Length + 1);
  return P;
}

// For SPIR-V on family 3 and up with some output present, a record is added only if there are no
// built-ins, Backend is set and Skip is not. Otherwise a built-in with id 9 ends the call, and
// without one a record is appended.
void Linker::addPositionRecord(VGLC_GLSL_SYMBOLDATA &Data, bool Backend,
                               bool Skip) {
  int32_t Family = device.getFamily();
  bool HasOutputs = (Data.symbols[KindOutput] && Data.active[KindOutput]) ||
                    (Data.symbols[KindBuiltInOutput] &&
                     Data.active[KindBuiltInOutput]);
  bool HasBuiltIns =
      Data.symbols[KindBuiltInOutput] && Data.active[KindBuiltInOutput];
  if (Family >= 3 && isSPIRV && HasOutputs) {
    if (HasBuiltIns || !Backend || Skip)
      return;
  } else if (HasBuiltIns) {
    for (uint32_t I = 0; I < Data.active[KindBuiltInOutput]; ++I)
      if (getBuiltInId(Data.symbols[KindBuiltInOutput][I]) == 9)
        return;
  }
  VGLC_GLSL_SYMBOL *R = appendSymbolRecord(Data, KindBuiltInOutput);
  if (!R)
    VGPU_UNREACHABLE("no room for the position record");
  initPositionRecord(*R, false);
  R->ioBlockName = copySymbolString("gl_PerVertex.gl_Position");
  R->name = copySymbolString("gl_Position");
  if (Family < 2 && !isSPIRV) {
    // This append may move the KindOutput array, but R lies in the KindBuiltInOutput array and
    // stays valid.
    VGLC_GLSL_SYMBOL *Copy = appendSymbolRecord(Data, KindOutput);
    if (!Copy)
      VGPU_UNREACHABLE("no room for the position copy record");
    initPositionRecord(*Copy, true);
    Copy->name = copySymbolString("gl_Position$TF");
    return;
  }
  R->flags |= QualActiveBit | QualGlobalBit;
  R->linkWord |= 1u << 13;
}
