//===- TessGeometryLink.cpp - Patch varyings and stage meta information ---===//
//
// The tessellation-control stage's patch outputs meet the evaluation
// stage's patch inputs like ordinary varyings, with the rules of patch data:
// no transform feedback, locations and components must agree exactly, and
// slots conflict only through their components. The tessellation and
// geometry stages then exchange their fixed-function settings and sizes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/InterfacePairs.h"
#include "gl_core/link/Linker.h"
#include "gl_core/link/VaryingRecords.h"

#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vglc;
using namespace vglc::varying;
namespace contract = vgpu::contract;

namespace {

// Anded into a record's flags, this clears bits 24 and 14 and keeps the other 30, so applying it
// twice to the same record does no harm.
constexpr uint32_t DeactivateMask = 0xFEFFBFFFu;
constexpr unsigned HSWords = 14, DSWords = 7, GSWords = 11;

// The lookup passes true so that variables with local linkage are found as well. A missing
// variable is an internal error, not a link error, so callers use the result without a null test.
llvm::GlobalVariable *metaInfo(llvm::Module &M, llvm::StringRef Name) {
  llvm::GlobalVariable *G = M.getGlobalVariable(Name, true);
  if (!G)
    VGPU_UNREACHABLE("stage module without its meta information");
  return G;
}

} // namespace

// Pairs the patch outputs of the stage at Position with the patch inputs of the stage after it,
// which must exist. Returns 0, or 4 once the errors are in the log. The order matters: explicit
// locations are reserved while pairing, unread outputs are erased next, the remaining outputs then
// get free locations, and packing comes last because it needs every kept output placed.
unsigned Linker::matchPatchVaryings(uint32_t Position,
                                    LLVMModuleUpdater &Producer,
                                    bool &RemovedOutputs,
                                    uint32_t &PackedSlots) {
  RemovedOutputs = false;
  PackedSlots = 0;
  uint32_t P = stageCodes[Position], Q = stageCodes[Position + 1];
  VGLC_GLSL_SYMBOLDATA &S = symbolData[Position];
  VGLC_GLSL_SYMBOLDATA &T = symbolData[Position + 1];
  llvm::Module &SM = *modules[Position], &TM = *modules[Position + 1];
  VGLC_GLSL_SYMBOL *Outs = S.symbols[KindPatchOutput];
  VGLC_GLSL_SYMBOL *Ins = T.symbols[KindPatchInput];
  uint32_t OutCount = activeRecordCount(S, KindPatchOutput);
  uint32_t InCount = activeRecordCount(T, KindPatchInput);
  // A null Direction means that the detailed line is already in the log, so only the closing
  // summary is added. The lambda returns 4 so that callers can return its result directly.
  auto Fail = [&](unsigned Code, const char *Direction,
                  const VGLC_GLSL_SYMBOL *R) {
    if (Direction)
      reportLinkError(Code, Direction, R ? nameOf(*R) : "");
    infoSink->append("Error: Linking failed.");
    return 4u;
  };

  // Pending marks inputs that no output has met yet. Inactive marks inputs that need no data;
  // nothing else in this method sets it, so its entries come from checkLocatedInputs.
  std::vector<bool> Pending(InCount, true), Inactive(InCount, false);
  std::vector<bool> Removable(OutCount, false);
  // Indices of outputs that have no input but that the control shader reads itself. They need a
  // location and a slot like the paired ones, and lose their flags only after packing.
  std::vector<uint32_t> ReadBack;
  VaryingLocationMaps Maps;

  // Located inputs.
  if (checkLocatedInputs(Position, Inactive, Pending, true))
    return Fail(0, nullptr, nullptr);

  // Outputs.
  std::vector<int32_t> Partner(OutCount, -1);
  for (uint32_t J = 0; J < OutCount; ++J) {
    VGLC_GLSL_SYMBOL &O = Outs[J];
    int32_t Index = -1;
    // Index receives the input's position in Ins, which is how Pending, Inactive and Partner are
    // addressed. The cast is sound because the records belong to this linker's own symbol data.
    VGLC_GLSL_SYMBOL *I = const_cast<VGLC_GLSL_SYMBOL *>(findCounterpart(
        O, KindPatchInput, Ins, InCount, false, &Index, true, false));
    if (I) {
      // An output whose only reader is inactive is dropped too. This path leaves Pending alone, so
      // such an input must have lost its pending mark before, or the check for unmatched inputs
      // would report it.
      if (Inactive[uint32_t(Index)]) {
        Removable[J] = true;
        O.flags &= DeactivateMask;
        continue;
      }
      // SPIR-V programs skip this record comparison, so their pairs are held to the location and
      // component checks that follow.
      if (!isSPIRV)
        if (unsigned Code =
                compareInterfaceRecords(O, *I, KindPatchOutput, P, Q,
                                        versionCode, versionIs2, true, false)) {
          reportInterfacePairError(infoSink, &getRequest(), Code, "output",
                                   nameOf(O), O, stageCodes[Position], *I,
                                   stageCodes[Position + 1]);
          return Fail(0, nullptr, nullptr);
        }
      Pending[uint32_t(Index)] = false;
      Partner[J] = Index;
      // The rule is one-sided: a location on the output must be repeated on the input, while a
      // location on the input alone is taken over by the output. With the input at 3 and the
      // output without one, the output gets 3; the reverse fails.
      if (hasLocation(O)) {
        if (!hasLocation(*I) || getLocation(*I) != getLocation(O))
          return Fail(LinkLocationMismatch, "output", &O);
      } else if (hasLocation(*I)) {
        setLocationHalf(O, getLocation(*I));
      }
      // Components follow the same one-sided rule. An output with an explicit component 0 fails
      // against an input that names none, although both would start at 0.
      if (hasComponent(O)) {
        if (!hasComponent(*I) || getStartComponent(*I) != getStartComponent(O))
          return Fail(LinkLocationMismatch, "output", &O);
      } else if (hasComponent(*I)) {
        setStart(O, getStartComponent(*I));
      }
    } else {
      // With no input to feed, the output survives only if the control shader reads it back, as it
      // may do with its own outputs.
      if (!Producer.isTCSOutputReadBack(nameOf(O))) {
        Removable[J] = true;
        continue;
      }
      if (hasLocation(O))
        return Fail(LinkLocationMismatch, "output", &O);
      ReadBack.push_back(J);
      continue;
    }
    if (!hasLocation(O))
      continue;
    // Patch data conflicts only through its components.
    uint32_t Start = hasComponent(O) ? getStartComponent(O) : 0;
    // Reservations for explicit locations must all be in Maps before the search for free ones
    // starts, otherwise an unplaced output could take a spot that a later record claims.
    if (unsigned Code = reserveVaryingLocation(
            Maps, 0, 0, VaryingLocationLimit, getLocation(O), elements(O),
            int32_t(Start), components(O), false))
      return Fail(Code, "output", &O);
    // Both records end up with the same location and start component, with a missing component
    // written as 0, so the two stages address the same place.
    setStart(O, Start);
    setLocationHalf(*I, getLocation(O));
    setStart(*I, Start);
  }

  // Inputs without a counterpart.
  bool AnyPending = false;
  // The loop runs to its end before failing, so that the log names each unmatched input and not
  // just the first.
  for (uint32_t K = 0; K < InCount; ++K)
    if (Pending[K]) {
      reportLinkError(LinkNotInPreviousStage, "input", nameOf(Ins[K]));
      AnyPending = true;
    }
  if (AnyPending)
    return Fail(0, nullptr, nullptr);

  // Removal, all names at once.
  std::vector<std::string> Names;
  for (uint32_t J = 0; J < OutCount; ++J)
    if (Removable[J]) {
      Names.push_back(nameOf(Outs[J]));
      Outs[J].flags &= DeactivateMask;
    }
  if (!Names.empty()) {
    // Sorting makes the order of the erasure independent of the order of the records.
    std::sort(Names.begin(), Names.end());
    Producer.eraseNamedOutputs(Names);
  }

  // Locations for the rest.
  std::vector<VGLC_GLSL_SYMBOL *> Unplaced;
  // What remains here are pairs in which neither side gave a location, and the read-back outputs.
  for (uint32_t J = 0; J < OutCount; ++J)
    if (!Removable[J] && !hasLocation(Outs[J]))
      Unplaced.push_back(&Outs[J]);
  sortRecordPointers(Unplaced.data(), Unplaced.data() + Unplaced.size(),
                     compareByCountComponentsName);
  for (VGLC_GLSL_SYMBOL *O : Unplaced) {
    // The sort moved only pointers, so the distance from Outs still gives the record's own index,
    // which Partner needs.
    uint32_t J = uint32_t(O - Outs);
    VGLC_GLSL_SYMBOL *I = Partner[J] >= 0 ? &Ins[Partner[J]] : nullptr;
    int32_t Location = -1;
    int32_t Start = 0;
    // The search works on the same maps as the reservations. A nonzero result means that no free
    // place was found.
    if (findVaryingLocation(Maps, 0, 0, VaryingLocationLimit, Location,
                            elements(*O), Start, components(*O), false))
      return Fail(LinkNoPlace, "input", O);
    placeWithPartner(*O, I, uint32_t(Location), uint32_t(Start));
  }

  // Packing: the patch outputs into the control module, the patch inputs
  // into the evaluation module.
  std::vector<VGLC_GLSL_SYMBOL *> Kept =
      outputsToPack(Outs, OutCount, Removable);
  // One slot map serves both packing calls, outputs first and inputs second. The slot count handed
  // back is that of the outputs.
  InterfaceSlotMap Slots(VaryingLocationLimit);
  PackedSlots = packInterfaceSymbols(SM, KindPatchOutput, P, Slots, Kept.data(),
                                     uint32_t(Kept.size()), nullptr, &Producer,
                                     false, false, isSPIRV);
  std::vector<VGLC_GLSL_SYMBOL *> Read;
  for (uint32_t K = 0; K < InCount; ++K)
    if (!Inactive[K])
      Read.push_back(&Ins[K]);
  sortRecordPointers(Read.data(), Read.data() + Read.size(),
                     compareByCountComponentsName);
  packInterfaceSymbols(TM, KindPatchInput, Q, Slots, Read.data(),
                       uint32_t(Read.size()), nullptr, &updaters[Position + 1],
                       false, false, isSPIRV);

  // Read-back outputs stay placed but inactive.
  for (uint32_t J : ReadBack)
    Outs[J].flags &= DeactivateMask;
  RemovedOutputs = !Names.empty();
  return 0;
}

// Sets the block-member flag on a built-in output when the next stage reads it as a member of a
// block. An output named gl_Position matches an input gl_in.gl_Position, because that name ends in
// ".gl_Position". The leading dot keeps a longer name with the same tail from matching.
void Linker::markPerVertexOutputs(uint32_t Position) {
  VGLC_GLSL_SYMBOLDATA &S = symbolData[Position];
  const VGLC_GLSL_SYMBOLDATA &T = symbolData[Position + 1];
  VGLC_GLSL_SYMBOL *Outs = S.symbols[KindBuiltInOutput];
  const VGLC_GLSL_SYMBOL *Ins = T.symbols[KindBuiltInInput];
  for (uint32_t J = 0; Outs && J < activeRecordCount(S, KindBuiltInOutput); ++J) {
    VGLC_GLSL_SYMBOL &O = Outs[J];
    if ((O.flags & QualBlockMemberBit) || !O.name)
      continue;
    std::string Member = std::string(".") + O.name;
    for (uint32_t K = 0; Ins && K < activeRecordCount(T, KindBuiltInInput); ++K) {
      const char *In = Ins[K].name;
      if ((Ins[K].flags & QualBlockMemberBit) && In &&
          llvm::StringRef(In).ends_with(Member)) {
        O.flags |= QualBlockMemberBit;
        break;
      }
    }
  }
}

// Fills settings the evaluation stage left open from the control stage directly before it.
// Separable programs, and stages without such a predecessor, keep their words unchanged. It has to
// run before exchangeTessMetaInfo, which copies the words as they stand into the control module.
void Linker::completeDomainMetaInfo(uint32_t Position) {
  llvm::Module &M = *modules[Position];
  uint32_t DS[DSWords];
  llvm::GlobalVariable *G =
      LLVMModuleUpdater::readMetaInfoWords(M, contract::DSMetaInfo, DS);
  if (isSeparable || Position == 0 ||
      stageCodes[Position - 1] != VGLC_STAGE_TESS_CONTROL)
    return;
  uint32_t HS[HSWords];
  LLVMModuleUpdater::readMetaInfoWords(*modules[Position - 1],
                                       contract::HSMetaInfo, HS);
  if (DS[1] == 0)
    DS[1] = HS[7];
  if (DS[2] == 0)
    DS[2] = HS[6];
  // Zero means undeclared. The control stage's word comes next, and if that is zero too, a GLSL
  // program falls back to 1, while for SPIR-V it is an internal error.
  if (DS[3] == 0) {
    DS[3] = HS[8];
    if (DS[3] == 0) {
      if (isSPIRV)
        VGPU_UNREACHABLE("tessellation spacing declared by neither stage");
      DS[3] = 1;
    }
  }
  // For this word 1, not 0, is the value that gives way to the control stage.
  if (DS[4] == 1)
    DS[4] = HS[11];
  G->setInitializer(
      LLVMModuleUpdater::buildConstantIntVector(DS, DSWords, M.getContext()));
}

// Computes the final control words, then leaves both modules holding both sets. The two modules
// must share one LLVMContext, since the same constants become initializers in each.
void Linker::exchangeTessMetaInfo(uint32_t Position, uint32_t PatchBytes,
                                  uint32_t VertexBytes) {
  llvm::Module &Control = *modules[Position];
  llvm::Module &Evaluation = *modules[Position + 1];
  llvm::GlobalVariable *HS = metaInfo(Control, contract::HSMetaInfo);
  llvm::GlobalVariable *DS = metaInfo(Evaluation, contract::DSMetaInfo);
  llvm::Constant *DSInit = DS->hasInitializer() ? DS->getInitializer() : nullptr;
  // LLVM stores an all-zero vector as a separate kind of constant that none of the three casts
  // accept, hence the extra null-value test.
  if (!DSInit || !(llvm::isa<llvm::ConstantDataSequential>(DSInit) ||
                   llvm::isa<llvm::ConstantVector>(DSInit) ||
                   llvm::isa<llvm::ConstantArray>(DSInit) ||
                   DSInit->isNullValue()))
    VGPU_UNREACHABLE("evaluation meta information that is no constant vector");
  uint32_t Words[HSWords];
  LLVMModuleUpdater::linkTessFactorSize(Control, Words, PatchBytes, VertexBytes,
                                        updaters[Position].isTCSOutputStatic(),
                                        &Evaluation);
  llvm::Constant *HSInit = LLVMModuleUpdater::buildConstantIntVector(
      Words, HSWords, Control.getContext());
  HS->setInitializer(HSInit);
  // Each stage gets the other's words.
  auto Copy = [](llvm::Module &M, llvm::StringRef Name, llvm::Constant *Init) {
    llvm::GlobalVariable *G = M.getGlobalVariable(Name, true);
    // An existing variable must already have the type of the new initializer, as LLVM requires;
    // otherwise an external constant is created.
    if (!G) {
      G = new llvm::GlobalVariable(M, Init->getType(), true,
                                   llvm::GlobalValue::ExternalLinkage, Init, Name);
      G->setAlignment(llvm::Align(16));
    } else {
      G->setInitializer(Init);
    }
  };
  Copy(Evaluation, contract::HSMetaInfo, HSInit);
  Copy(Control, contract::DSMetaInfo, DSInit);
}

// Reads word 1 of the geometry stage, which must directly follow Position, and attaches it to the
// earlier module as an i32 metadata node. Operands are appended, so a second call would add a
// second node.
void Linker::recordGeometryInputVertexCount(uint32_t Position) {
  uint32_t GS[GSWords];
  LLVMModuleUpdater::readMetaInfoWords(*modules[Position + 1],
                                       contract::GSMetaInfo, GS);
  llvm::Module &M = *modules[Position];
  llvm::LLVMContext &C = M.getContext();
  M.getOrInsertNamedMetadata(contract::TcsGsVertexCount)
      ->addOperand(llvm::MDNode::get(
          C, llvm::ConstantAsMetadata::get(
                 llvm::ConstantInt::get(llvm::Type::getInt32Ty(C), GS[1]))));
}
