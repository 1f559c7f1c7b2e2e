//===- LinkRequestChecks.cpp - What a link request must hold -------------===//
//
// The request and its IR shaders come from the driver: before a linker is
// built on them, every count is checked against its list, every IR shader
// against its binary, and the stages against each other. A misuse is a link
// error that names it and the field, never an internal error.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/LinkRequestChecks.h"

#include "gl_core/IRShaderBinary.h"
#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <string>

using namespace vglc;

namespace {

// Validates a link request from the outside in and stops at the first problem. The two helpers
// return a description of what is wrong, or an empty string, and checkLinkRequest turns the first
// description into the error line and the return code. Shaders are examined in list order, each
// one before its stage is used as an index, and the link options only once every shader has
// passed.
constexpr unsigned StageCount = 6;

// The order matters: each check relies on the ones above it, so the pointer is tested before any
// field is read through it.
std::string shaderProblem(unsigned I, const VGLC_SRCSHADER_IRSHADER &S) {
  const VGLC_METADATA_IRSHADER *IR = S.irShader;
  std::string Shader = "shader " + std::to_string(I) + " ";
  if (!IR)
    return Shader + "has no IR shader (irShader)";
  // Besides naming the misuse, this bound keeps the stage a valid index into the per-stage table
  // of checkLinkRequest.
  if (IR->stage >= StageCount)
    return Shader + "has no known stage (irShader stage " +
           std::to_string(IR->stage) + ")";
  if (S.options.apiType > 1)
    return Shader + "has the apiType " + std::to_string(S.options.apiType) +
           ", neither GLSL ES (0) nor SPIR-V (1) (options apiType)";
  const VGLC_GLSL_SYMBOLDATA &D = IR->symbols;
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    std::string Kind = symbolTypeStr[K];
    // Equal counts pass: 4 active of 4 allocated is accepted, 5 of 4 is refused.
    if (D.active[K] > D.allocated[K])
      return Shader + "lists " + std::to_string(D.active[K]) + " active " +
             Kind + " symbols of " + std::to_string(D.allocated[K]) +
             " allocated (irShader symbols)";
    // A missing list is fine for a kind with no active records, even if its allocated count is not
    // zero.
    if (D.active[K] != 0 && !D.symbols[K])
      return Shader + "lists " + std::to_string(D.active[K]) + " " + Kind +
             " symbols without their records (irShader symbols)";
  }
  // Runs last because it is handed the symbol data, whose counts and lists have been checked by
  // now.
  std::string Binary =
      describeLinkBinaryProblem(IR->binary, IR->binarySize, IR->stage, D);
  if (!Binary.empty())
    return Shader + Binary + " (irShader binary, binarySize)";
  return "";
}

// A count of the request whose list is missing, or an entry of it that is.
std::string requestProblem(const VGLC_LINKPROGRAM_DATA &D) {
  // A count of zero makes its list irrelevant, so a null pointer is accepted there; the same holds
  // for the other lists below.
  if (D.count != 0) {
    if (!D.varyingsPtr)
      return std::to_string(D.count) +
             " transform-feedback varyings without their list (count, "
             "varyingsPtr)";
    for (uint32_t I = 0; I < D.count; ++I)
      if (!D.varyingsPtr[I])
        return "transform-feedback varying " + std::to_string(I) +
               " has no name (varyingsPtr)";
  }
  if (D.reservedLocationListCount != 0) {
    if (!D.reservedLocationLists)
      return std::to_string(D.reservedLocationListCount) +
             " reserved-location lists without their list "
             "(reservedLocationListCount, reservedLocationLists)";
    for (uint32_t I = 0; I < D.reservedLocationListCount; ++I) {
      const VGLC_LINK_RESERVED_LOCATION_LIST &L = D.reservedLocationLists[I];
      if (L.count != 0 && !L.entries)
        return "reserved-location list " + std::to_string(I) + " counts " +
               std::to_string(L.count) +
               " entries without their list (reservedLocationLists)";
      // With a count of zero this loop does not run, so a null entries pointer is not read.
      for (uint32_t E = 0; E < L.count; ++E)
        if (!L.entries[E].name)
          return "reserved location " + std::to_string(E) + " of list " +
                 std::to_string(I) + " has no name (reservedLocationLists)";
    }
  }
  if (D.fragDataBindingCount != 0 && !D.fragDataBindings)
    return std::to_string(D.fragDataBindingCount) +
           " fragment-data bindings without their list "
           "(fragDataBindingCount, fragDataBindings)";
  // The records behind this pointer and the next two are optional: null skips their checks.
  if (const VGLC_INPUT_ATTACHMENT_INFO *A = D.InputAttachmentInfoPtr)
    if (A->numAttachmentElements != 0 && !A->elements)
      return std::to_string(A->numAttachmentElements) +
             " input attachments without their list "
             "(InputAttachmentInfoPtr numAttachmentElements)";
  if (const VGLC_SPECIALIZATION_INFO *S = D.specializationInfoPtr)
    if (S->specializationCount != 0 && !S->entries)
      return std::to_string(S->specializationCount) +
             " specialization constants without their list "
             "(specializationInfoPtr specializationCount)";
  // The two lists of this record are independent, and each is tested against its own count.
  if (const VGLC_BIND_GROUP_INFO *B = D.bindGroupInfoPtr) {
    if (B->bindGroupCount != 0 && !B->bindGroups)
      return std::to_string(B->bindGroupCount) +
             " bind groups without their list (bindGroupInfoPtr "
             "bindGroupCount)";
    if (B->bindlessRangeCount != 0 && !B->bindlessRanges)
      return std::to_string(B->bindlessRangeCount) +
             " bindless ranges without their list (bindGroupInfoPtr "
             "bindlessRangeCount)";
  }
  if (D.driverBinaryDataSize != 0 && !D.driverBinaryData)
    return std::to_string(D.driverBinaryDataSize) +
           " bytes of driver binary data without the data "
           "(driverBinaryDataSize)";
  return "";
}

} // namespace

unsigned vglc::checkLinkRequest(unsigned Count,
                                VGLC_SRCSHADER_IRSHADER *const *Shaders,
                                const VGLC_LINKPROGRAM_DATA &Data,
                                TInfoSink &Sink) {
  // Returns an unsigned 4 so that each caller can return the refusal directly.
  auto Refuse = [&](const std::string &Why) {
    Sink.append(("Error: " + Why + "\n").c_str());
    return 4u;
  };
  // Stages may not repeat, so more shaders than stages could not be valid. A count of zero passes:
  // the loop is skipped and only the options are checked.
  if (Count > StageCount)
    return Refuse(std::to_string(Count) + " shaders for at most " +
                  std::to_string(StageCount) + " stages (count)");
  // Index of the shader that claimed each stage; -1 means none yet, since 0 is a real shader
  // index.
  int First[StageCount] = {-1, -1, -1, -1, -1, -1};
  for (unsigned I = 0; I < Count; ++I) {
    if (!Shaders[I])
      return Refuse("shader " + std::to_string(I) + " is null (shaders)");
    std::string Why = shaderProblem(I, *Shaders[I]);
    if (!Why.empty())
      return Refuse(Why);
    uint32_t Stage = Shaders[I]->irShader->stage;
    if (First[Stage] >= 0)
      return Refuse("shaders " + std::to_string(First[Stage]) + " and " +
                    std::to_string(I) + " are both of the " +
                    getStageName(Stage) + " stage (irShader stage)");
    First[Stage] = int(I);
  }
  std::string Why = requestProblem(Data);
  return Why.empty() ? 0u : Refuse(Why);
}
