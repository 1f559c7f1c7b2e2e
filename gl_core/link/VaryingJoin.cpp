//===- VaryingJoin.cpp - User varyings between two consecutive stages -----===//
//
// The outputs of a producer stage meet the inputs of its consumer: every
// active input needs a counterpart, both sides must agree, outputs that no
// active input reads leave the producer, and what survives gets a location
// and a start component before both lists are packed into their modules.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/InterfacePairs.h"
#include "gl_core/link/Linker.h"
#include "gl_core/link/VaryingRecords.h"

#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Module.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vglc;
using namespace vglc::varying;

namespace {

// Makes the outputs of the stage at Position and the inputs of the next stage agree, in the
// records and in both modules. matchVaryings drives it. Inputs are checked first, because an
// output can be dropped only once it is known which inputs are read. Located outputs then reserve
// their places, dropped ones leave the producer, the rest are fitted around the reservations, and
// both lists are packed. Pending, Inactive, Removable and Partner carry the decisions between the
// steps by record index, so the record arrays must keep their order until the end.
constexpr uint32_t DeactivateMask = 0xFEFFBFFFu;

} // namespace

bool Linker::isDirectModeJoin(uint32_t Position) const {
  return Position + 1 < shaderCount && stageCodes[Position] == VGLC_STAGE_VERTEX &&
         stageCodes[Position + 1] == VGLC_STAGE_FRAGMENT &&
         isDirectCompile(Position);
}

void Linker::deleteOutputElements(LLVMModuleUpdater &U,
                                  const VGLC_GLSL_SYMBOL &R, uint32_t Stage) {
  const char *Name = nameOf(R);
  // An array split into element globals keeps its whole global too: both go.
  U.deleteOutputGlobal(Name);
  uint32_t N = 0;
  if (!getSeparateElementCount(R, Stage, KindOutput, *U.getModule(), N))
    return;
  std::string Element;
  for (uint32_t E = 0; E < N; ++E) {
    buildElementName(Element, Name, E);
    U.deleteOutputGlobal(Element);
  }
}

// On 0, O points to the matching output. Failures have been reported here already, so callers only
// add the closing line. SPIR-V records need just a counterpart; the comparison of the two sides is
// skipped for them.
unsigned Linker::checkInputCounterpart(uint32_t Position,
                                       const VGLC_GLSL_SYMBOL &I,
                                       uint32_t OutKind,
                                       const VGLC_GLSL_SYMBOL *&O) {
  const VGLC_GLSL_SYMBOLDATA &S = symbolData[Position];
  int32_t Index = -1;
  O = findCounterpart(I, OutKind, S.symbols[OutKind],
                      activeRecordCount(S, OutKind), false, &Index, true, false);
  if (!O) {
    reportLinkError(LinkNotInPreviousStage, "input", nameOf(I));
    return LinkNotInPreviousStage;
  }
  if (isSPIRV)
    return 0;
  unsigned Code = compareInterfaceRecords(
      *O, I, OutKind, stageCodes[Position], stageCodes[Position + 1],
      versionCode, versionIs2, true, false);
  if (Code)
    reportInterfacePairError(infoSink, &getRequest(), Code, "output",
                             nameOf(*O), *O, stageCodes[Position], I,
                             stageCodes[Position + 1]);
  return Code;
}

// Inputs that need no output get Inactive set and Pending cleared. An active input must have an
// agreeing counterpart even if its global turns out unused, because that check runs before the
// usage test.
unsigned Linker::checkLocatedInputs(uint32_t Position,
                                    std::vector<bool> &Inactive,
                                    std::vector<bool> &Pending, bool Patch) {
  uint32_t InKind = Patch ? KindPatchInput : KindInput;
  uint32_t OutKind = Patch ? KindPatchOutput : KindOutput;
  VGLC_GLSL_SYMBOLDATA &T = symbolData[Position + 1];
  uint32_t Inputs = activeRecordCount(T, InKind);
  for (uint32_t K = 0; K < Inputs; ++K) {
    VGLC_GLSL_SYMBOL &I = T.symbols[InKind][K];
    if (!(I.flags & QualActiveBit)) {
      Pending[K] = false;
      Inactive[K] = true;
      continue;
    }
    const VGLC_GLSL_SYMBOL *O = nullptr;
    if (unsigned Code = checkInputCounterpart(Position, I, OutKind, O))
      return Code;
    if (isInputGlobalUnused(*modules[Position + 1], nameOf(I),
                            stageCodes[Position + 1])) {
      Pending[K] = false;
      Inactive[K] = true;
    }
  }
  return 0;
}

// Returns 0, or 4 after an error. RemovedOutputs and PackedSlots then still hold false and 0, but
// the records may be half updated.
unsigned Linker::matchVaryings(uint32_t Position, LLVMModuleUpdater &Producer,
                               bool &RemovedOutputs, uint32_t &PackedSlots) {
  RemovedOutputs = false;
  PackedSlots = 0;
  uint32_t P = stageCodes[Position], Q = stageCodes[Position + 1];
  VGLC_GLSL_SYMBOLDATA &S = symbolData[Position];
  VGLC_GLSL_SYMBOLDATA &T = symbolData[Position + 1];
  llvm::Module &SM = *modules[Position], &TM = *modules[Position + 1];
  VGLC_GLSL_SYMBOL *Outs = S.symbols[KindOutput];
  VGLC_GLSL_SYMBOL *Ins = T.symbols[KindInput];
  uint32_t OutCount = activeRecordCount(S, KindOutput), InCount = activeRecordCount(T, KindInput);
  auto Fail = [&](unsigned Code, const char *Direction,
                  const VGLC_GLSL_SYMBOL *R) {
    if (Direction)
      reportLinkError(Code, Direction, R ? nameOf(*R) : "");
    infoSink->append("Error: Linking failed.");
    return 4u;
  };

  // 1. Working state.
  bool Direct = isDirectModeJoin(Position);
  // An input stays pending until it is matched or found inactive or unread; what is left is an
  // error in step 4.
  std::vector<bool> Pending(InCount, true), Inactive(InCount, false);
  std::vector<bool> Removable(OutCount, false);
  std::vector<uint32_t> ReadBack;
  VaryingLocationMaps Maps;
  const CaptureMap *Captures = tfVaryingMap.get();

  // 2. Located inputs.
  if (Q != VGLC_STAGE_FRAGMENT) {
    if (checkLocatedInputs(Position, Inactive, Pending, false))
      return Fail(0, nullptr, nullptr);
  } else {
    if (versionCode == 0)
      if (unsigned Code = checkBuiltInInvariance(SM, TM)) {
        reportLinkError(Code, "", "");
        return Fail(0, nullptr, nullptr);
      }
    for (uint32_t K = 0; K < InCount; ++K) {
      VGLC_GLSL_SYMBOL &I = Ins[K];
      if (!(I.flags & QualActiveBit)) {
        Pending[K] = false;
        Inactive[K] = true;
        continue;
      }
      const VGLC_GLSL_SYMBOL *O = nullptr;
      if (checkInputCounterpart(Position, I, KindOutput, O))
        return Fail(0, nullptr, nullptr);
      bool Unused;
      bool IsArray = (I.flags & QualArrayBit) || getElementCountLow(I) > 1;
      if (!IsArray) {
        Unused = isInputGlobalUnused(TM, nameOf(I), Q);
      } else if (getMatrixColumnCount(getBasicTypeCode(I)) != 0) {
        Unused = false;
      } else {
        uint32_t N = getElementCountLow(I);
        uint32_t UnusedElements = 0;
        std::string Element, Captured;
        // With N = 4 and elements 1 and 3 unread, those two output globals leave the producer now,
        // UnusedElements ends at 2 and the input stays in use. Only a count of 4 makes the whole
        // input unread.
        for (uint32_t E = 0; E < N; ++E) {
          buildElementName(Element, nameOf(I), E);
          if (!isInputGlobalUnused(TM, Element.c_str(), Q))
            continue;
          ++UnusedElements;
          bool Keep = false;
          // A captured element must survive although the fragment stage ignores it. A block member
          // is looked up under its block's name when it has one.
          if ((O->flags & QualCapturedBit) && Captures) {
            const char *Base = (O->flags & QualBlockMemberBit) && O->ioBlockName
                                   ? O->ioBlockName
                                   : nameOf(*O);
            buildElementName(Captured, Base, E);
            Keep = isCapturedByTransformFeedback(Captured, *Captures);
          }
          if (!Keep) {
            std::string OutElement;
            buildElementName(OutElement, nameOf(*O), E);
            Producer.deleteOutputGlobal(OutElement);
          }
        }
        Unused = UnusedElements == N;
      }
      if (!Unused)
        continue;
      Pending[K] = false;
      Inactive[K] = true;
      // An unread input keeps its explicit location occupied, sized by the matching output, so
      // that step 6 does not place another varying there.
      if (hasLocation(I)) {
        int32_t Start = hasComponent(*O) ? int32_t(getStartComponent(*O)) : 0;
        if (unsigned Code = reserveVaryingLocation(
                Maps, getInterpolationCode(I),
                getTypeClass(getBasicTypeCode(*O)), VaryingLocationLimit,
                getLocation(I), elements(*O), Start, components(*O), false))
          return Fail(Code, "output", O);
      }
    }
  }

  // 3. Outputs.
  const VGLC_GLSL_SYMBOL *PositionCopy = nullptr, *PointSizeCopy = nullptr;
  std::vector<int32_t> Partner(OutCount, -1);
  for (uint32_t J = 0; J < OutCount; ++J) {
    VGLC_GLSL_SYMBOL &O = Outs[J];
    int32_t Index = -1;
    VGLC_GLSL_SYMBOL *I = const_cast<VGLC_GLSL_SYMBOL *>(findCounterpart(
        O, KindInput, Ins, InCount, false, &Index, true, false));
    if (I) {
      // An output with an unread input goes, unless transform feedback captures it; then it is
      // handled below like one that is read.
      if (Inactive[uint32_t(Index)] && !(O.flags & QualCapturedBit)) {
        Removable[J] = true;
        I->flags &= DeactivateMask;
        continue;
      }
      if (!isSPIRV)
        if (unsigned Code =
                compareInterfaceRecords(O, *I, KindOutput, P, Q, versionCode,
                                        versionIs2, true, false)) {
          reportInterfacePairError(infoSink, &getRequest(), Code, "output",
                                   nameOf(O), O, stageCodes[Position], *I,
                                   stageCodes[Position + 1]);
          return Fail(0, nullptr, nullptr);
        }
      Pending[uint32_t(Index)] = false;
      Partner[J] = Index;
      if (Direct && (I->flags & 1u))
        O.flags |= 1u;
      if (!hasLocation(O)) {
        // With no location on either side the pair waits for step 6. Partner is set already, so
        // both get the same place there.
        if (!hasLocation(*I))
          continue;
        setLocationHalf(O, getLocation(*I));
      } else if (hasLocation(*I) && getLocation(*I) != getLocation(O) &&
                 !isSPIRV) {
        // SPIR-V: the output's location holds for both.
        reportInterfacePairError(infoSink, &getRequest(), LinkLocationMismatch,
                                 "output", nameOf(O), O, stageCodes[Position],
                                 *I, stageCodes[Position + 1]);
        return Fail(0, nullptr, nullptr);
      }
    } else {
      // Only remembered here: the two copies skip the deletion of globals in step 5 and are marked
      // removable after it.
      if (O.linkWord & LinkPositionCopyBit) {
        PositionCopy = &O;
        continue;
      }
      if (O.linkWord & LinkPointSizeCopyBit) {
        PointSizeCopy = &O;
        continue;
      }
      if (!(O.flags & QualCapturedBit)) {
        // A control stage can read its own outputs, so one that the next stage does not take must
        // still be placed and packed.
        if (P == VGLC_STAGE_TESS_CONTROL && Producer.isTCSOutputReadBack(nameOf(O)))
          ReadBack.push_back(J);
        else
          Removable[J] = true;
      }
      if (!hasLocation(O))
        continue;
    }
    // Reservation of a located output.
    int32_t Start = -1;
    // The output's component is used if it has one, else the input's; -1 means that neither gave
    // one. Differing components are an error except for SPIR-V, where the output's value holds.
    if (hasComponent(O))
      Start = int32_t(getStartComponent(O));
    if (I && hasComponent(*I)) {
      if (Start >= 0 && uint32_t(Start) != getStartComponent(*I)) {
        if (!isSPIRV)
          return Fail(LinkLocationMismatch, "output", &O);
      } else {
        Start = int32_t(getStartComponent(*I));
      }
    }
    uint32_t Interp = getInterpolationCode(I ? *I : O);
    int32_t Reserve = Start >= 0 ? Start : (Direct ? -1 : 0);
    // A control stage's per-vertex output holds one element per vertex at
    // its location: the vertices do not take locations of their own.
    uint32_t Span = elements(O);
    // With 4 vertices of 3 elements each, the count is 12 and the declared length 4, so Span
    // becomes 3. The test for 0 guards the division; a count that does not divide evenly is
    // reserved whole.
    if (P == VGLC_STAGE_TESS_CONTROL && O.declaredLength != 0 &&
        Span % O.declaredLength == 0)
      Span /= O.declaredLength;
    if (unsigned Code = reserveVaryingLocation(
            Maps, Interp, getTypeClass(getBasicTypeCode(O)),
            VaryingLocationLimit, getLocation(O), Span, Reserve,
            components(O), false))
      return Fail(Code, "output", &O);
    uint32_t Component = Start >= 0 ? uint32_t(Start) : (Direct ? NoComponent : 0);
    setStart(O, Component);
    if (I) {
      setLocationHalf(*I, getLocation(O));
      setStart(*I, Component);
      I->elementCount = O.elementCount;
    }
  }

  // 4. Inputs without a counterpart.
  bool AnyPending = false;
  // An input may have found an output in step 2 and still be pending, if no output's own lookup
  // led back to it. All such inputs are reported before the join fails.
  for (uint32_t K = 0; K < InCount; ++K)
    if (Pending[K]) {
      reportLinkError(LinkNotInPreviousStage, "input", nameOf(Ins[K]));
      AnyPending = true;
    }
  if (AnyPending)
    return Fail(0, nullptr, nullptr);

  // 5. Removal.
  std::vector<std::string> ControlNames;
  for (uint32_t J = 0; J < OutCount; ++J) {
    if (!Removable[J])
      continue;
    if (P == VGLC_STAGE_TESS_CONTROL)
      ControlNames.push_back(nameOf(Outs[J]));
    else
      deleteOutputElements(Producer, Outs[J], P);
  }
  if (!ControlNames.empty()) {
    std::sort(ControlNames.begin(), ControlNames.end());
    Producer.eraseNamedOutputs(ControlNames);
  }
  // Marking the copies after the deletion loop keeps their globals in the producer, while their
  // records drop out of placement and packing. Marked earlier, the globals would be deleted too.
  for (const VGLC_GLSL_SYMBOL *Copy : {PositionCopy, PointSizeCopy})
    if (Copy)
      Removable[uint32_t(Copy - Outs)] = true;
  bool AnyRemovable = false;
  for (uint32_t J = 0; J < OutCount; ++J)
    if (Removable[J]) {
      Outs[J].flags &= DeactivateMask;
      AnyRemovable = true;
    }

  // 6. Locations for the rest.
  std::vector<VGLC_GLSL_SYMBOL *> Unplaced;
  // Located outputs were reserved in step 3, so these take what is left. The sort makes placement
  // follow count, components and name instead of record order.
  for (uint32_t J = 0; J < OutCount; ++J)
    if (!Removable[J] && !hasLocation(Outs[J]))
      Unplaced.push_back(&Outs[J]);
  sortRecordPointers(Unplaced.data(), Unplaced.data() + Unplaced.size(),
                     compareByCountComponentsName);
  for (VGLC_GLSL_SYMBOL *O : Unplaced) {
    // The sorted list points into Outs, so the difference gives back the record index that Partner
    // uses.
    uint32_t J = uint32_t(O - Outs);
    VGLC_GLSL_SYMBOL *I = Partner[J] >= 0 ? &Ins[Partner[J]] : nullptr;
    int32_t Location = -1;
    int32_t Start = hasComponent(*O) ? int32_t(getStartComponent(*O)) : -1;
    uint32_t Comps = components(*O);
    // A transform feedback copy without a component asks for all four from 0, which leaves no room
    // beside it.
    if (Direct && Start < 0 && isTransformFeedbackCopy(*O)) {
      Start = 0;
      Comps = 4;
    }
    if (findVaryingLocation(Maps, getInterpolationCode(I ? *I : *O),
                            getTypeClass(getBasicTypeCode(*O)),
                            VaryingLocationLimit, Location, elements(*O),
                            Start, Comps, Direct))
      return Fail(LinkNoPlace, "input", O);
    placeWithPartner(*O, I, uint32_t(Location), uint32_t(Start));
  }

  // 7. Packing, the outputs into the producer, the inputs into the consumer.
  std::vector<VGLC_GLSL_SYMBOL *> Kept =
      outputsToPack(Outs, OutCount, Removable);
  bool ToFragment = Q == VGLC_STAGE_FRAGMENT;
  // One slot map goes through both packing calls, so the inputs meet the state that the outputs
  // left. PackedSlots takes the producer's result only.
  InterfaceSlotMap Slots(VaryingLocationLimit);
  PackedSlots = packInterfaceSymbols(SM, KindOutput, P, Slots, Kept.data(),
                                     uint32_t(Kept.size()), nullptr, &Producer,
                                     Direct, ToFragment, isSPIRV);
  std::vector<VGLC_GLSL_SYMBOL *> Read;
  for (uint32_t K = 0; K < InCount; ++K)
    if (!Inactive[K])
      Read.push_back(&Ins[K]);
  sortRecordPointers(Read.data(), Read.data() + Read.size(),
                     compareByCountComponentsName);
  packInterfaceSymbols(TM, KindInput, Q, Slots, Read.data(),
                       uint32_t(Read.size()), nullptr, &updaters[Position + 1],
                       Direct, ToFragment, isSPIRV);

  // 8. Read-back outputs stay placed but inactive.
  for (uint32_t J : ReadBack)
    Outs[J].flags &= DeactivateMask;
  // Read-back outputs do not count here. A dropped position or point-size copy does, even if no
  // global was deleted.
  RemovedOutputs = AnyRemovable;
  return 0;
}
