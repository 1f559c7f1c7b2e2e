//===- SPVCodegen.cpp - SPIR-V code generator core ------------------------===//
//
// Construction, error reports, the result readers and checked getters, the
// pre-scan with the module checker, the reachable-function walk, the end of
// the module, and the handlers of the groups that record module state:
// group 0, debug names, decorations, extensions and mode setting. Groups
// that are not translated here refuse their instructions by name.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"
#include "spir_v/codegen/SPVModuleChecker.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {
// The C++11 SPIR-V header declares its opcodes as a scoped enum, which does not convert to an
// integer by itself; this gives the number to compare with the low half of an instruction's first
// word.
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }
} // namespace

// Looks without creating: null means either that the struct has no member decorations at all or
// that this member has none, so callers need a single test. The map owns the record, and the
// returned pointer lasts only as long as the record that holds the map.
const SPVDecorationRecord *
SPVDecorationRecord::getMember(uint32_t Member) const {
  if (!members)
    return nullptr;
  auto It = members->find(Member);
  return It == members->end() ? nullptr : It->second.get();
}

// A model above 5, such as Kernel (6), gives ~0u, which translateEntryPoint compares with the
// generator's stage to decide whether an entry point matches.
uint32_t mapExecutionModelToStage(uint32_t Model) {
  // Vertex, tessellation control, tessellation evaluation, geometry,
  // fragment and GLCompute map to the stages of the same number.
  return Model <= 5 ? Model : ~0u;
}

// The results 2 and 3 are the same numbers that translateEntryPoint puts in defaultPrecision. A
// null record counts as undecorated and gives 3, so the result of getDecorations can be passed on
// unchecked.
uint32_t precisionFromDecorations(const SPVDecorationRecord *Record) {
  return Record && (Record->flags & DecoRelaxedPrecision) ? 2 : 3;
}

// The two managers belong to this object, and the generator borrows raw pointers to them, which
// the destructor takes back. A null generator, precision table or constant map is accepted and
// leaves the matching state as it was initialised. ForceHighPrecision, when given, must hold seven
// words, since all seven are copied.
SPVCodegen::SPVCodegen(TInfoSink *InfoSink, LLVMIRGen *IRGen,
                       const uint32_t ForceHighPrecision[7],
                       const SpecConstantMap *SpecConstants,
                       const void *InputAttachments)
    : infoSink(InfoSink), irGen(IRGen),
      symbolManager(std::make_unique<SymbolManager>()),
      typeManager(std::make_unique<TypeManager>()) {
  if (ForceHighPrecision)
    std::copy(ForceHighPrecision, ForceHighPrecision + 7, forceHighPrecision);
  if (irGen) {
    irGen->symbolManager = symbolManager.get();
    irGen->typeManager = typeManager.get();
    // SPIR-V integers are integers: conversions and divisions are real.
    irGen->nativeIntegers = true;
  }
  if (SpecConstants)
    specConstantValues = *SpecConstants;
  inputAttachmentInfo = InputAttachments;
  initBuiltinNames();
}

// Unplaced blocks are released first, while the managers and the other members still exist. A
// manager pointer in the generator is cleared only if it is still this object's own, so that
// managers installed by another code generator in the meantime stay in place.
SPVCodegen::~SPVCodegen() {
  releaseUnplacedBlocks();
  // The IR generator outlives the code generator: it must not reach the
  // managers that go with it.
  if (irGen) {
    if (irGen->symbolManager == symbolManager.get())
      irGen->symbolManager = nullptr;
    if (irGen->typeManager == typeManager.get())
      irGen->typeManager = nullptr;
  }
}

void SPVCodegen::initBuiltinNames() {
  // The names follow the GLSL spelling, which often differs from the SPIR-V one: PatchVertices
  // becomes gl_PatchVerticesIn and DrawIndex becomes gl_DrawID. VertexId and VertexIndex are
  // separate built-ins and keep separate names, as do InstanceId and InstanceIndex.
  static const std::pair<spv::BuiltIn, const char *> Names[] = {
      {spv::BuiltIn::Position, "gl_Position"},
      {spv::BuiltIn::PointSize, "gl_PointSize"},
      {spv::BuiltIn::ClipDistance, "gl_ClipDistance"},
      {spv::BuiltIn::CullDistance, "gl_CullDistance"},
      {spv::BuiltIn::VertexId, "gl_VertexID"},
      {spv::BuiltIn::InstanceId, "gl_InstanceID"},
      {spv::BuiltIn::PrimitiveId, "gl_PrimitiveID"},
      {spv::BuiltIn::InvocationId, "gl_InvocationID"},
      {spv::BuiltIn::Layer, "gl_Layer"},
      {spv::BuiltIn::ViewportIndex, "gl_ViewportIndex"},
      {spv::BuiltIn::TessLevelOuter, "gl_TessLevelOuter"},
      {spv::BuiltIn::TessLevelInner, "gl_TessLevelInner"},
      {spv::BuiltIn::TessCoord, "gl_TessCoord"},
      {spv::BuiltIn::PatchVertices, "gl_PatchVerticesIn"},
      {spv::BuiltIn::FragCoord, "gl_FragCoord"},
      {spv::BuiltIn::PointCoord, "gl_PointCoord"},
      {spv::BuiltIn::FrontFacing, "gl_FrontFacing"},
      {spv::BuiltIn::SampleId, "gl_SampleID"},
      {spv::BuiltIn::SamplePosition, "gl_SamplePosition"},
      {spv::BuiltIn::SampleMask, "gl_SampleMask"},
      {spv::BuiltIn::FragDepth, "gl_FragDepth"},
      {spv::BuiltIn::HelperInvocation, "gl_HelperInvocation"},
      {spv::BuiltIn::NumWorkgroups, "gl_NumWorkGroups"},
      {spv::BuiltIn::WorkgroupSize, "gl_WorkGroupSize"},
      {spv::BuiltIn::WorkgroupId, "gl_WorkGroupID"},
      {spv::BuiltIn::LocalInvocationId, "gl_LocalInvocationID"},
      {spv::BuiltIn::GlobalInvocationId, "gl_GlobalInvocationID"},
      {spv::BuiltIn::LocalInvocationIndex, "gl_LocalInvocationIndex"},
      {spv::BuiltIn::VertexIndex, "gl_VertexIndex"},
      {spv::BuiltIn::InstanceIndex, "gl_InstanceIndex"},
      {spv::BuiltIn::SubgroupSize, "gl_SubgroupSize"},
      {spv::BuiltIn::NumSubgroups, "gl_NumSubgroups"},
      {spv::BuiltIn::SubgroupId, "gl_SubgroupID"},
      {spv::BuiltIn::SubgroupLocalInvocationId, "gl_SubgroupInvocationID"},
      {spv::BuiltIn::SubgroupEqMask, "gl_SubgroupEqMask"},
      {spv::BuiltIn::SubgroupGeMask, "gl_SubgroupGeMask"},
      {spv::BuiltIn::SubgroupGtMask, "gl_SubgroupGtMask"},
      {spv::BuiltIn::SubgroupLeMask, "gl_SubgroupLeMask"},
      {spv::BuiltIn::SubgroupLtMask, "gl_SubgroupLtMask"},
      {spv::BuiltIn::BaseVertex, "gl_BaseVertex"},
      {spv::BuiltIn::BaseInstance, "gl_BaseInstance"},
      {spv::BuiltIn::DrawIndex, "gl_DrawID"},
      {spv::BuiltIn::DeviceIndex, "gl_DeviceIndex"},
      {spv::BuiltIn::ViewIndex, "gl_ViewIndex"},
      {spv::BuiltIn::FragSizeEXT, "gl_FragSizeEXT"},
      {spv::BuiltIn::FragInvocationCountEXT, "gl_FragInvocationCountEXT"},
      {spv::BuiltIn::FragStencilRefEXT, "gl_FragStencilRefEXT"},
      {spv::BuiltIn::PrimitiveShadingRateKHR, "gl_PrimitiveShadingRateEXT"},
      {spv::BuiltIn::ShadingRateKHR, "gl_ShadingRateEXT"},
  };
  // The key is int32_t like the builtIn field of a decoration record, so that field can be used
  // for the look-up directly.
  for (const auto &[B, N] : Names)
    builtinNames[int32_t(B)] = N;
}

// A fault of the module, or a construct the front end does not translate:
// an error of the input, not of the compiler.
int SPVCodegen::reportError(StringRef Message) {
  // The error is counted even without a sink, so a caller that passes none can still tell from the
  // count that translation failed. Trailing newlines are trimmed before one is added: "x" and
  // "x\n" both come out as "ERROR: x" on a line of its own.
  ++errorsReported;
  if (infoSink) {
    std::string Line = "ERROR: ";
    Line += Message.rtrim('\n').str();
    Line += "\n";
    infoSink->append(Line.c_str());
  }
  // Returns 1, which is the handlers' value for success. A handler that reports an error must
  // therefore return 0 itself and not pass this result on.
  return 1;
}

// Unlike reportError this returns 0, so a handler can refuse an instruction with a plain return of
// this call.
int SPVCodegen::reportUnsupported(uint32_t Opcode) {
  reportError(std::string("Instruction ") + spvgrammar::getOpcodeName(Opcode) +
              " not supported");
  return 0;
}

const std::vector<Symbol *> &SPVCodegen::getSymbolList(uint32_t Category) {
  return symbolManager->getSymbolList(Category);
}

// ---- Readers and checked getters ----

void SPVCodegen::readResultWithType(const uint32_t *&Cursor, uint32_t &TypeId,
                                    uint32_t &ResultId,
                                    const TypeRecord *&Record) {
  // The first two operands are the result type and the result id, and the cursor ends up on the
  // operand after them. For type 6 and result 12 followed by a literal, idTypeIds[12] becomes 6
  // and the cursor points at the literal.
  TypeId = Cursor[0];
  ResultId = Cursor[1];
  Cursor += 2;
  // Record may be null here, and it is stored in idTypes all the same. A caller that goes on to
  // use the type has to check it first, as translateMisc does through getTypeRecord.
  Record = typeManager->getRecord(TypeId);
  idTypes[ResultId] = Record;
  idTypeIds[ResultId] = TypeId;
}

// For callers that do not need the type record. It goes through readResultWithType so that the
// type of the result is still noted in idTypes and idTypeIds.
void SPVCodegen::readResult(const uint32_t *&Cursor, uint32_t &TypeId,
                            uint32_t &ResultId) {
  const TypeRecord *Unused;
  readResultWithType(Cursor, TypeId, ResultId, Unused);
}

// An id that has a symbol with an operand is answered from the symbol, even if values holds an
// entry as well; only then is values asked, where an operand without info does not count.
// Otherwise the error is reported and null returned, so callers need only stop. The message names
// the instruction at currentWord, which must therefore be the one being translated.
IROperand *SPVCodegen::getValue(uint32_t Id) {
  auto S = symbols.find(Id);
  if (S != symbols.end() && S->second && S->second->operand) {
    S->second->flags |= 0x01004000u;
    return S->second->operand;
  }
  auto It = values.find(Id);
  if (It != values.end() && It->second && It->second->info)
    return It->second;
  reportError("Invalid SPIR-V module: ID " + std::to_string(Id) +
              " is not a value here (" +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " at word " + std::to_string(currentWord) + ")");
  return nullptr;
}

// The checked form of the type manager's look-up: it reports a missing type itself, so a caller
// that gets null returns 0 without a second message. Use typeManager->getRecord where a missing
// type is no error.
const TypeRecord *SPVCodegen::getTypeRecord(uint32_t Id) {
  if (const TypeRecord *R = typeManager->getRecord(Id))
    return R;
  reportError("Invalid SPIR-V module: ID " + std::to_string(Id) +
              " is not a type here (" +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " at word " + std::to_string(currentWord) + ")");
  return nullptr;
}

// An id that is no type and a type of another kind get the same message and the same null result.
// A record that comes back has the kind asked for, so its operands can be read by that kind's
// layout.
const TypeRecord *SPVCodegen::getTypeRecordOfKind(uint32_t Id, uint32_t Kind) {
  const TypeRecord *R = typeManager->getRecord(Id);
  if (R && R->kind == Kind)
    return R;
  reportError("Invalid SPIR-V module: ID " + std::to_string(Id) +
              " has the wrong type (" +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " at word " + std::to_string(currentWord) + ")");
  return nullptr;
}

// Never adds an entry, so asking about an undecorated id leaves the map unchanged; null stands for
// no decorations.
const SPVDecorationRecord *SPVCodegen::getDecorations(uint32_t Id) const {
  auto It = decorations.find(Id);
  return It == decorations.end() ? nullptr : It->second.get();
}

// Each record lives in its own heap allocation, so the reference stays good while later calls add
// entries to the map. Group decoration depends on this: it holds the group's record while it
// creates those of the targets.
SPVDecorationRecord &SPVCodegen::getOrCreateDecorations(uint32_t Id) {
  std::unique_ptr<SPVDecorationRecord> &R = decorations[Id];
  if (!R)
    R = std::make_unique<SPVDecorationRecord>();
  return *R;
}

// The decoration counts only from execution model 4 on, that is for fragment and compute shaders.
// A result marked RelaxedPrecision in a vertex shader is still treated as full precision.
bool SPVCodegen::isRelaxed(uint32_t Id) const {
  const SPVDecorationRecord *D = getDecorations(Id);
  return executionModel >= 4 && D && (D->flags & DecoRelaxedPrecision);
}

// Starts from the flags of the type's scalar kind, or from none when the type is unknown. A
// relaxed result also becomes sixteen bits wide, except where the type is already eight bits wide,
// which the wider flag would contradict.
uint32_t SPVCodegen::getResultFlags(uint32_t TypeId, uint32_t ResultId) {
  uint32_t Flags = 0;
  if (typeManager->getRecord(TypeId))
    typeManager->getScalarKindFlags(TypeId, Flags);
  if (isRelaxed(ResultId) && !(Flags & CreatorEightBit))
    Flags |= CreatorSixteenBit;
  return Flags;
}

// A vector is not an aggregate here, although it has several components; its values are kept
// component by component.
bool SPVCodegen::isAggregateRecord(const TypeRecord &R) const {
  return R.kind == TypeMatrix || R.kind == TypeArray || R.kind == TypeStruct;
}

// ---- Pre-scan ----

bool SPVCodegen::beginModule(SPVModuleLayout &Layout) {
  Layout.sectionEnd = ~0u;
  uint32_t WordCount = moduleByteSize / 4;
  // The header takes five words, so 24 bytes is the least that can hold an instruction too.
  // Anything shorter passes as an empty module, with sectionEnd left at ~0u.
  if (moduleByteSize < 24 || !moduleWords)
    return true;
  SPVModuleChecker Checker(moduleWords, WordCount, idBound);
  bool SubpassCheck =
      deferralAllowed && irGen && (irGen->generationFlags & (1u << 21));
  // Buffer pointer types (true) and subpass image types (false).
  DenseMap<uint32_t, bool> BufferPointerTypes, BufferPointers, SubpassTypes;
  uint32_t CurrentFunction = ~0u;
  // A module deferred to the link is still checked whole now.
  auto checkRest = [&](uint32_t From) {
    // Goes on from the instruction after the one that caused the deferral, with the same checker,
    // so each instruction is checked once and the checker sees the module in order up to finish.
    for (uint32_t Q = From; Q < WordCount; Q += moduleWords[Q] >> 16)
      if (!Checker.checkInstruction(Q)) {
        reportError(Checker.error());
        return false;
      }
    if (!Checker.finish()) {
      reportError(Checker.error());
      return false;
    }
    return true;
  };
  // Instructions begin at word 5, behind the header. The checker goes first in each round: the
  // operands read below, and the word count that moves P on, are used only after it has accepted
  // the instruction.
  for (uint32_t P = 5; P < WordCount;) {
    if (!Checker.checkInstruction(P)) {
      reportError(Checker.error());
      return false;
    }
    const uint32_t *W = moduleWords + P;
    uint32_t Count = W[0] >> 16, Opcode = W[0] & 0xFFFF;
    unsigned Group = spvgrammar::getOpcodeGroup(Opcode);
    bool Known = spvgrammar::findInstruction(Opcode) != nullptr;
    if (Known) {
      // These instructions can yield a pointer into a buffer. With a result type in
      // BufferPointerTypes, the result id joins BufferPointers, so a store through a pointer that
      // went through access chains, selects or calls is still recognised. The three instructions
      // taken out of group 7 have no result, and their first words are not a type and an id.
      bool MakesPointer =
          Opcode == op(spv::Op::OpPhi) || Opcode == op(spv::Op::OpSelect) ||
          Opcode == op(spv::Op::OpFunctionCall) || Group == 10 ||
          (Group == 7 && Opcode != op(spv::Op::OpStore) &&
           Opcode != op(spv::Op::OpCopyMemory) &&
           Opcode != op(spv::Op::OpCopyMemorySized));
      if (MakesPointer && Count >= 3 && BufferPointerTypes.count(W[1]))
        BufferPointers[W[2]] = true;
      switch (spv::Op(Opcode)) {
      case spv::Op::OpSpecConstantTrue:
      case spv::Op::OpSpecConstantFalse:
      case spv::Op::OpSpecConstant:
      case spv::Op::OpSpecConstantOp:
        specConstantIds[W[2]] = 1;
        break;
      case spv::Op::OpTypeArray:
        // Word 3 of OpTypeArray is the id of the length. If a specialisation constant supplies it,
        // the array's size is not settled yet and the module waits for the link. The scan ends
        // here, so the function tables stay unfilled when this flag is set.
        if (specConstantIds.count(W[3]) && deferralAllowed) {
          if (!checkRest(P + Count))
            return false;
          deferForSpecConstArray = true;
          return true;
        }
        break;
      case spv::Op::OpEntryPoint:
        // The entry points come before the functions in a module, so the model is already known
        // when the stores and image writes below are judged.
        executionModel = W[1];
        break;
      case spv::Op::OpTypePointer:
        if (W[2] == uint32_t(spv::StorageClass::Uniform) ||
            W[2] == uint32_t(spv::StorageClass::StorageBuffer))
          BufferPointerTypes[W[1]] = true;
        break;
      case spv::Op::OpStore:
        if (executionModel == 3 && BufferPointers.count(W[1]) && irGen)
          irGen->geometryMemoryWrite = true;
        break;
      case spv::Op::OpImageWrite:
        if (executionModel == 3 && irGen)
          irGen->geometryMemoryWrite = true;
        break;
      default:
        break;
      }
      // The first instruction of the function group marks the end of the module-level section.
      // Later ones leave the mark alone, and a module without functions keeps ~0u.
      if (Group == 8) {
        if (Layout.sectionEnd == ~0u)
          Layout.sectionEnd = P;
        if (Opcode == op(spv::Op::OpFunction)) {
          CurrentFunction = W[2];
          Layout.functionStarts[W[2]] = P;
          functionControls[W[2]] = W[3];
          functionTypes[W[2]] = W[4];
        } else if (Opcode == op(spv::Op::OpFunctionParameter)) {
          // Parameters are kept as pointers into the module's words, not as copies, so the words
          // must stay in place for as long as functionParameters is used. OpFunctionParameter
          // names no function, which is why the id of the last OpFunction is carried along.
          functionParameters[CurrentFunction].push_back(W + 1);
        } else if (Opcode == op(spv::Op::OpFunctionCall)) {
          auto &Callees = functionCallees[CurrentFunction];
          // A function called twice by the same caller is listed once, in the order of the first
          // calls.
          if (std::find(Callees.begin(), Callees.end(), W[3]) == Callees.end())
            Callees.push_back(W[3]);
        }
      }
      if (SubpassCheck) {
        if (Opcode == op(spv::Op::OpTypeImage) &&
            W[3] == uint32_t(spv::Dim::SubpassData))
          SubpassTypes[W[1]] = true;
        // Word 1 of OpLoad is the type of the loaded value, so this finds the first load of a
        // subpass image. Declaring such an image without loading it defers nothing.
        if (Opcode == op(spv::Op::OpLoad) && SubpassTypes.count(W[1])) {
          if (!checkRest(P + Count))
            return false;
          deferForSubpassInput = true;
          return true;
        }
      }
    }
    P += Count;
  }
  if (!Checker.finish()) {
    reportError(Checker.error());
    return false;
  }
  return true;
}

// Collects every function that the entry point calls directly or through others, without the entry
// point itself, in ascending order of id. With entry 4 calling 9 and 7, and 7 calling 9, the list
// is first 9, 7 and then sorted to 7, 9. Returns 0 with an empty list when no entry point has been
// matched.
int SPVCodegen::markReachableFunctions(std::vector<uint32_t> &Reachable) {
  Reachable.clear();
  if (entryFunctionId == ~0u)
    return 0;
  // Iterative, with a visited set: a call graph with a cycle ends too.
  DenseMap<uint32_t, bool> Visited;
  SmallVector<uint32_t, 16> Work{entryFunctionId};
  Visited[entryFunctionId] = true;
  while (!Work.empty()) {
    uint32_t F = Work.pop_back_val();
    auto It = functionCallees.find(F);
    if (It == functionCallees.end())
      continue;
    for (uint32_t Callee : It->second) {
      if (Visited.count(Callee))
        continue;
      // Marked when pushed, not when popped, so a function with several callers enters the work
      // list and the result only once.
      Visited[Callee] = true;
      Reachable.push_back(Callee);
      Work.push_back(Callee);
    }
  }
  std::sort(Reachable.begin(), Reachable.end());
  Reachable.erase(std::remove(Reachable.begin(), Reachable.end(),
                              entryFunctionId),
                  Reachable.end());
  return 1;
}

// Hands the collected state to the generator once the whole module is translated. The stage
// layouts go in before emitEntryPrologue and the stage's metadata comes after it.
int SPVCodegen::endModule() {
  // The entry point lists its interface ids before the variables are declared, so this can be
  // checked only at the end, when globalVariableIds is complete.
  for (uint32_t Id : entryInterfaceIds)
    if (!globalVariableIds.count(Id)) {
      reportError("Invalid SPIR-V module: entry point interface " +
                  std::to_string(Id) + " is no module-level variable");
      return 0;
    }
  vglc::ShaderOptions Opts(irGen->compiler->getOptions());
  finishFragmentPatching();
  switch (executionModel) {
  case 1:
  // Both tessellation stages pass on the same layout, with values gathered by
  // translateExecutionMode; a mode the module does not give leaves its field at the initial value.
  case 2: {
    LLVMIRGen::TessellationLayout L;
    L.primitiveMode = tessPrimitive;
    L.spacing = tessSpacing;
    L.vertexOrder = tessVertexOrder;
    L.pointMode = tessPointMode;
    L.outputVertices = tessOutputVertices;
    irGen->setTessellationLayout(L);
    break;
  }
  case 4:
    irGen->setFragmentModeFlags(earlyFragmentTests);
    break;
  case 5: {
    // For a local size of 8, 4, 1 the words 0 to 2 hold 8, 4 and 1, words 3 to 5 hold ~0u, and
    // words 8 to 10 hold the three SpecIds. Words 6 and 7 are not written here.
    LLVMIRGen::ComputeLayout L;
    for (unsigned I = 0; I < 3; ++I) {
      L.words[I] = localSize[I];
      L.words[3 + I] = ~0u;
      // The generator reads the SpecIds from words 8 to 10.
      L.words[8 + I] = uint32_t(localSizeSpecIds[I]);
    }
    irGen->setStageLayout(L);
    break;
  }
  default:
    break;
  }
  // Storage blocks are buffer memory, read and written where the code
  // does, and storage images are read through their slot: no copy of
  // theirs enters the prologue or the epilogue.
  std::vector<Symbol *> Interface;
  for (Symbol *S : symbolManager->getAllSymbols())
    if (S->storageClass != 24 && S->storageClass != 15)
      Interface.push_back(S);
  irGen->emitEntryPrologue(Interface);
  irGen->emitDXMetaInfo(Opts.shaderCRC(), uint32_t(symbolManager->getSymbolCount()),
                        Opts.numViews());
  switch (executionModel) {
  case 1:
    irGen->emitHSMetaInfo();
    break;
  case 2:
    irGen->emitDSMetaInfo();
    break;
  case 3:
    irGen->emitGSMetaInfo();
    break;
  case 4:
    irGen->emitPSMetaInfo();
    break;
  default:
    break;
  }
  return 1;
}

// ---- Group 0 ----

int SPVCodegen::translateMisc(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count) {
  if (Opcode == op(spv::Op::OpNop))
    return 1;
  if (Opcode != op(spv::Op::OpUndef))
    return reportUnsupported(Opcode);
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  // The record read above may be null; this reports the fault and stops before R is used below.
  // The id is not entered in values then, so a later use of it is reported too.
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, defaultRelaxedPrecision);
  if (!Ty || Ty->isVoidTy())
    return reportUnsupported(Opcode);
  // The undefined value is held whole and, where its type splits into few enough scalars, also
  // component by component, as other code may ask for either. N stays 0 for arrays, structs and
  // vectors or matrices above MaxValueComponents, which have the whole value alone.
  auto Info = irGen->makeInfo();
  Info->value = UndefValue::get(Ty);
  unsigned N = 0;
  if (R->kind == TypeBool || R->kind == TypeInteger || R->kind == TypeFloat ||
      R->kind == TypePointer) {
    N = 1;
    Info->setComponent(0, UndefValue::get(Ty));
  } else if (R->kind == TypeVector && R->operands[1] <= MaxValueComponents) {
    N = R->operands[1];
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, UndefValue::get(Ty->getScalarType()));
  } else if (R->kind == TypeMatrix) {
    // A matrix record names its column type and the number of columns, and the rows are the column
    // vector's component count. Four columns of three rows make 12 components, with vectorSize 3
    // and arraySize 4. The scalar type is reached through the array's element type, since the LLVM
    // type is an array of columns.
    const TypeRecord *Column = typeManager->getRecord(R->operands[0]);
    uint32_t Rows = Column ? Column->operands[1] : 0;
    uint32_t Cols = R->operands[1];
    if (Rows * Cols <= MaxValueComponents) {
      N = Rows * Cols;
      Type *Scalar = Ty->getArrayElementType()->getScalarType();
      for (unsigned I = 0; I < N; ++I)
        Info->setComponent(I, UndefValue::get(Scalar));
      Info->vectorSize = Rows;
      Info->arraySize = Cols;
    }
  }
  Info->componentCount = int32_t(N);
  Info->storageType = Ty;
  IROperand *Op =
      irGen->createOperand(std::move(Info), Flags | defaultRelaxedPrecision);
  Op->flags |= 0x20;
  if (R->kind == TypeMatrix)
    Op->flags |= OperandHeldByValue;
  values[Id] = Op;
  (void)Count;
  return 1;
}

// ---- Debug names and decorations ----

int SPVCodegen::translateDebug(const uint32_t *Ops, uint32_t Opcode,
                               uint32_t Count) {
  const char *Str = nullptr;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpSourceContinued:
  case spv::Op::OpLine:
  case spv::Op::OpNoLine:
  case spv::Op::OpModuleProcessed:
    return 1;
  case spv::Op::OpSource:
    sourceLanguage = Ops[0];
    sourceVersion = Ops[1];
    return 1;
  case spv::Op::OpSourceExtension:
    sourceExtensions.push_back(reinterpret_cast<const char *>(Ops));
    return 1;
  case spv::Op::OpName:
    Str = reinterpret_cast<const char *>(Ops + 1);
    // An empty name is dropped, so it neither creates an entry nor replaces a name already there,
    // such as the one translateEntryPoint gives the function.
    if (*Str)
      names[Ops[0]] = Str;
    return 1;
  case spv::Op::OpMemberName:
    Str = reinterpret_cast<const char *>(Ops + 2);
    if (*Str)
      typeManager->setMemberName(Ops[0], Ops[1], Str);
    return 1;
  case spv::Op::OpString:
    strings[Ops[0]] = reinterpret_cast<const char *>(Ops + 1);
    return 1;
  default:
    (void)Count;
    return reportUnsupported(Opcode);
  }
}

// Writes one decoration into a record: those without a value set a bit in flags, those with one
// fill their field from the first literal, or with 0 if there is none. For FuncParamAttr,
// FPFastMathMode and LinkageAttributes only the presence is kept, as 1. A decoration not listed
// changes nothing and is no error.
void applyDecoration(uint32_t Decoration, SPVDecorationRecord &R,
                     const uint32_t *L, uint32_t N) {
  uint32_t V = N ? L[0] : 0;
  switch (spv::Decoration(Decoration)) {
  case spv::Decoration::RelaxedPrecision: R.flags |= 1u << 0; break;
  case spv::Decoration::Block: R.flags |= 1u << 1; break;
  case spv::Decoration::BufferBlock: R.flags |= 1u << 2; break;
  case spv::Decoration::RowMajor: R.flags |= 1u << 3; break;
  case spv::Decoration::ColMajor: R.flags |= 1u << 4; break;
  case spv::Decoration::GLSLShared: R.flags |= 1u << 5; break;
  case spv::Decoration::GLSLPacked: R.flags |= 1u << 6; break;
  case spv::Decoration::NoPerspective: R.flags |= 1u << 7; break;
  case spv::Decoration::Flat: R.flags |= 1u << 8; break;
  case spv::Decoration::Patch: R.flags |= 1u << 9; break;
  case spv::Decoration::Centroid: R.flags |= 1u << 10; break;
  case spv::Decoration::Sample: R.flags |= 1u << 11; break;
  case spv::Decoration::Invariant: R.flags |= 1u << 12; break;
  case spv::Decoration::Restrict: R.flags |= 1u << 13; break;
  case spv::Decoration::Aliased: R.flags |= 1u << 14; break;
  case spv::Decoration::Volatile: R.flags |= 1u << 15; break;
  case spv::Decoration::Constant: R.flags |= 1u << 16; break;
  case spv::Decoration::Coherent: R.flags |= 1u << 17; break;
  case spv::Decoration::NonWritable: R.flags |= DecoNonWritable; break;
  case spv::Decoration::NonReadable: R.flags |= DecoNonReadable; break;
  case spv::Decoration::Uniform: R.flags |= 1u << 20; break;
  case spv::Decoration::CPacked: R.flags |= 1u << 21; break;
  case spv::Decoration::SaturatedConversion: R.flags |= 1u << 22; break;
  case spv::Decoration::NoContraction: R.flags |= 1u << 23; break;
  case spv::Decoration::SpecId: R.specId = V; break;
  case spv::Decoration::ArrayStride: R.arrayStride = int32_t(V); break;
  case spv::Decoration::MatrixStride: R.matrixStride = V; break;
  case spv::Decoration::BuiltIn: R.builtIn = int32_t(V); break;
  case spv::Decoration::Stream: R.stream = V; break;
  case spv::Decoration::Location: R.location = V; break;
  case spv::Decoration::Component: R.component = V; break;
  case spv::Decoration::Index: R.index = V; break;
  case spv::Decoration::Binding: R.binding = int32_t(V); break;
  case spv::Decoration::DescriptorSet: R.descriptorSet = V; break;
  case spv::Decoration::Offset: R.offset = V; break;
  case spv::Decoration::XfbBuffer: R.xfbBuffer = V; break;
  case spv::Decoration::XfbStride: R.xfbStride = V; break;
  case spv::Decoration::FuncParamAttr: R.funcParamAttr = 1; break;
  case spv::Decoration::FPRoundingMode: R.fpRoundingMode = V; break;
  case spv::Decoration::FPFastMathMode: R.fpFastMathMode = 1; break;
  case spv::Decoration::LinkageAttributes: R.linkageAttributes = 1; break;
  case spv::Decoration::InputAttachmentIndex: R.inputAttachmentIndex = V; break;
  case spv::Decoration::Alignment: R.alignment = V; break;
  default: break;
  }
}

// Adds a group's decorations to a target. Flag bits are joined, and a value set in the group
// replaces the target's, while one the group leaves unset keeps it: a group with binding 3 and no
// location turns binding 1, location 2 into binding 3, location 2. Member records are not carried
// over.
void mergeDecorations(SPVDecorationRecord &T, const SPVDecorationRecord &S) {
  T.flags |= S.flags & 0xFFFFFFu;
  // Two marks stand for unset: -1 in the signed fields tested below, and SPVUnset in the unsigned
  // ones that go through this helper. A new field must be tested against the mark of its own type,
  // and must be added here or groups will lose it.
  auto copy = [](uint32_t &To, uint32_t From) {
    if (From != SPVUnset)
      To = From;
  };
  if (S.binding != -1)
    T.binding = S.binding;
  if (S.arrayStride != -1)
    T.arrayStride = S.arrayStride;
  if (S.builtIn != -1)
    T.builtIn = S.builtIn;
  copy(T.stream, S.stream);
  copy(T.location, S.location);
  copy(T.component, S.component);
  copy(T.index, S.index);
  copy(T.descriptorSet, S.descriptorSet);
  copy(T.offset, S.offset);
  copy(T.xfbBuffer, S.xfbBuffer);
  copy(T.xfbStride, S.xfbStride);
  copy(T.funcParamAttr, S.funcParamAttr);
  copy(T.fpRoundingMode, S.fpRoundingMode);
  copy(T.fpFastMathMode, S.fpFastMathMode);
  copy(T.linkageAttributes, S.linkageAttributes);
  copy(T.specId, S.specId);
  copy(T.inputAttachmentIndex, S.inputAttachmentIndex);
  copy(T.alignment, S.alignment);
  copy(T.matrixStride, S.matrixStride);
}

int SPVCodegen::translateDecoration(const uint32_t *Ops, uint32_t Opcode,
                                    uint32_t Count) {
  // Count includes the opcode word, so N is the number of operands. OpDecorate with a Location of
  // 2 has Count 4 and N 3, which leaves N - 2 = 1 literal for applyDecoration.
  uint32_t N = Count - 1;
  auto memberRecord = [&](uint32_t StructId,
                          uint32_t Member) -> SPVDecorationRecord & {
    // Creates the struct's record, its member map and the member's record as needed, so members
    // may be decorated in any order and before the struct itself.
    SPVDecorationRecord &S = getOrCreateDecorations(StructId);
    if (!S.members)
      S.members = std::make_unique<
          std::map<uint32_t, std::unique_ptr<SPVDecorationRecord>>>();
    std::unique_ptr<SPVDecorationRecord> &M = (*S.members)[Member];
    if (!M)
      M = std::make_unique<SPVDecorationRecord>();
    return *M;
  };
  switch (spv::Op(Opcode)) {
  case spv::Op::OpDecorate: {
    SPVDecorationRecord &R = getOrCreateDecorations(Ops[0]);
    applyDecoration(Ops[1], R, Ops + 2, N - 2);
    // The generator has to know which geometry streams are in use. The low byte of the literal is
    // the stream, and only 0 to 3 are enabled; N > 2 makes sure that the literal is there before
    // it is read.
    if (Ops[1] == uint32_t(spv::Decoration::Stream) && N > 2 &&
        (Ops[2] & 0xFF) < 4)
      irGen->setStreamEnabled(Ops[2] & 0xFF, true);
    return 1;
  }
  case spv::Op::OpMemberDecorate:
    applyDecoration(Ops[2], memberRecord(Ops[0], Ops[1]), Ops + 3, N - 3);
    return 1;
  case spv::Op::OpGroupDecorate: {
    // A group without a record was never decorated, so there is nothing to pass on. The merge
    // takes the group as it stands now: its decorations must come before this instruction to reach
    // the targets.
    const SPVDecorationRecord *G = getDecorations(Ops[0]);
    if (!G)
      return 1;
    for (uint32_t I = 1; I < N; ++I)
      if (Ops[I] != Ops[0])
        mergeDecorations(getOrCreateDecorations(Ops[I]), *G);
    return 1;
  }
  case spv::Op::OpGroupMemberDecorate: {
    const SPVDecorationRecord *G = getDecorations(Ops[0]);
    if (!G)
      return 1;
    // After the group come pairs of struct id and member number. With N = 5 the pairs start at
    // operands 1 and 3; the test on I + 1 keeps the second half of a pair within the instruction.
    for (uint32_t I = 1; I + 1 < N; I += 2)
      if (Ops[I] != Ops[0])
        mergeDecorations(memberRecord(Ops[I], Ops[I + 1]), *G);
    return 1;
  }
  default:
    // OpDecorationGroup and OpDecorateId change nothing.
    return 1;
  }
}

// ---- Extensions ----

int SPVCodegen::translateExtension(const uint32_t *Ops, uint32_t Opcode,
                                   uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpExtension:
    extensions.push_back(reinterpret_cast<const char *>(Ops));
    return 1;
  case spv::Op::OpExtInstImport:
    extInstImports[Ops[0]] = reinterpret_cast<const char *>(Ops + 1);
    return 1;
  case spv::Op::OpExtInst:
    return translateExtInst(Ops, Opcode, Count);
  default:
    return reportUnsupported(Opcode);
  }
}

// ---- Mode setting ----

int SPVCodegen::translateModeSetting(const uint32_t *Ops, uint32_t Opcode,
                                     uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpMemoryModel:
    addressingModel = Ops[0];
    memoryModel = Ops[1];
    return 1;
  case spv::Op::OpEntryPoint:
    return translateEntryPoint(Ops, Count);
  case spv::Op::OpExecutionMode:
    return translateExecutionMode(Ops, Count);
  case spv::Op::OpCapability: {
    uint32_t C = Ops[0];
    // No bit of a 64-bit mask stands for capability 64 or above.
    capabilityMask = C < 64 ? uint64_t(1) << C : 0;
    // Each OpCapability adds an operand of its own to the named metadata node, so the module lists
    // them in the order in which they were declared.
    Module &M = *irGen->module;
    M.getOrInsertNamedMetadata("spirv_capabilty")
        ->addOperand(MDNode::get(
            M.getContext(), {ConstantAsMetadata::get(ConstantInt::get(
                                Type::getInt64Ty(M.getContext()),
                                capabilityMask))}));
    return 1;
  }
  default:
    return reportUnsupported(Opcode);
  }
}

// Notes the name of every entry point, but takes over the model, function, precisions and
// interface only from the one whose name and stage are those asked for. A second match is an
// error, since the choice would be ambiguous.
int SPVCodegen::translateEntryPoint(const uint32_t *Ops, uint32_t Count) {
  uint32_t Model = Ops[0], Function = Ops[1];
  const char *Name = reinterpret_cast<const char *>(Ops + 2);
  uint32_t NameWords = 0;
  // The name is packed four characters to a word and ends in the word whose top byte is zero.
  // "main" fills one word and needs a second for its terminator, so NameWords is 2 and the
  // interface ids start at operand 4.
  while (2 + NameWords < Count - 1) {
    uint32_t W = Ops[2 + NameWords++];
    if ((W >> 24) == 0)
      break;
  }
  bool Matches = entryPointName && std::strcmp(Name, entryPointName) == 0 &&
                 mapExecutionModelToStage(Model) == irGen->stage;
  if (Matches) {
    if (entryFunctionId != ~0u) {
      reportError("multiple entry points match");
      return 0;
    }
    executionModel = Model;
    // One invocation is the default; the execution modes come after the entry points, so an
    // Invocations mode can still replace it.
    if (Model == 3 && irGen->geometryRecord)
      irGen->gsInvocations = 1;
    entryFunctionId = Function;
    // Vertex, tessellation and geometry shaders start with 3 throughout, and a fragment shader
    // forced to medium precision with 2. Otherwise bits of forceHighPrecision[6] raise single
    // entries: a value of 5 has the bits 1 and 4 set and gives 3, 3, 2, 2.
    if (Model <= 3) {
      std::fill(defaultPrecision, defaultPrecision + 4, 3);
    } else if (Model == 4 && irGen->forceMediumpPrecision) {
      std::fill(defaultPrecision, defaultPrecision + 4, 2);
      defaultRelaxedPrecision = true;
    } else {
      uint32_t F = forceHighPrecision[6];
      defaultPrecision[0] = F & 1 ? 3 : 2;
      defaultPrecision[1] = F & 4 ? 3 : 2;
      defaultPrecision[2] = F & 8 ? 3 : 2;
      defaultPrecision[3] = F & 16 ? 3 : 2;
    }
    for (uint32_t I = 2 + NameWords; I < Count - 1; ++I)
      if (!entryInterfaceIds.insert(Ops[I]).second)
        entryInterfaceRepeats.insert(Ops[I]);
  }
  names[Function] = Name;
  return 1;
}

int SPVCodegen::translateExecutionMode(const uint32_t *Ops, uint32_t Count) {
  // Modes of other entry points are passed over without a check. This relies on OpEntryPoint
  // having been translated already, as the order of a module's sections ensures.
  if (Ops[0] != entryFunctionId)
    return 1;
  uint32_t Mode = Ops[1];
  const uint32_t *L = Ops + 2;
  // Three words come before the literals: the opcode word, the entry point and the mode.
  uint32_t N = Count - 3;
  Module &M = *irGen->module;
  auto refuse = [&](const char *ModeName) {
    reportError(std::string("ExecutionMode") + ModeName + " not supported");
    return 0;
  };
  // The modes handled in this first switch are open to every stage, so they must be dealt with
  // before the refusal for vertex shaders below.
  switch (spv::ExecutionMode(Mode)) {
  case spv::ExecutionMode::DenormPreserve:
    return refuse("DenormPreserve");
  case spv::ExecutionMode::DenormFlushToZero:
    // The literal is the float width, and only 16 and 32 are accepted. The flags are joined, so a
    // module may give the mode once for each width.
    if (N < 1 || (L[0] != 16 && L[0] != 32))
      return refuse("DenormFlushToZero");
    irGen->shaderFlags |= L[0] == 16 ? 512 : 1024;
    roundingModeRTE = 1;
    return 1;
  case spv::ExecutionMode::SignedZeroInfNanPreserve:
    M.getOrInsertNamedMetadata("spirv_preserve_nan");
    return 1;
  case spv::ExecutionMode::RoundingModeRTE:
    roundingModeRTE = 1;
    return 1;
  case spv::ExecutionMode::RoundingModeRTZ:
    return refuse("RoundingModeRTZ");
  case spv::ExecutionMode::Xfb:
    M.getOrInsertNamedMetadata("tarn.transform.feedback");
    return 1;
  default:
    break;
  }
  const spvgrammar::SPVEnumerantDesc *E = spvgrammar::findEnumerant(
      spvgrammar::SPVKindExecutionMode, Mode);
  const char *ModeName = E ? E->name : "Unknown";
  auto invalid = [&](const char *Why) {
    reportError(std::string("Invalid SPIR-V module: ") + Why + " " + ModeName +
                " (OpExecutionMode at word " + std::to_string(currentWord) +
                ")");
    return 0;
  };
  // A vertex shader takes only the modes of every stage, read above.
  if (executionModel == 0)
    return invalid("a vertex shader with the execution mode");
  {
    using EM = spv::ExecutionMode;
    // Modes of which a shader may have only one share a slot: 0 the origin, 1 the geometry input,
    // 2 the geometry output, 3 the tessellation spacing, 4 the vertex order, 5 the tessellation
    // domain. -1 means the mode excludes no other.
    int Set = -1;
    switch (EM(Mode)) {
    case EM::OriginUpperLeft: case EM::OriginLowerLeft:
      Set = executionModel == 4 ? 0 : -1;
      break;
    case EM::InputPoints: case EM::InputLines: case EM::InputLinesAdjacency:
    case EM::InputTrianglesAdjacency:
      Set = 1;
      break;
    case EM::Triangles:
      // Triangles is an input primitive for a geometry shader but a domain, beside Quads and
      // Isolines, for tessellation, so its slot depends on the stage.
      Set = executionModel == 3 ? 1 : 5;
      break;
    case EM::OutputPoints: case EM::OutputLineStrip:
    case EM::OutputTriangleStrip:
      Set = 2;
      break;
    case EM::SpacingEqual: case EM::SpacingFractionalEven:
    case EM::SpacingFractionalOdd:
      Set = 3;
      break;
    case EM::VertexOrderCw: case EM::VertexOrderCcw:
      Set = 4;
      break;
    case EM::Quads: case EM::Isolines:
      Set = 5;
      break;
    default:
      break;
    }
    // The slot holds the mode plus one, so that 0 can mean empty. SpacingEqual (1) is stored as 2;
    // the same mode again passes, while SpacingFractionalEven (2) compares as 3 and is refused.
    if (Set >= 0 && exclusiveModes[Set] && exclusiveModes[Set] != Mode + 1)
      return invalid("a second execution mode of one kind:");
    if (Set >= 0)
      exclusiveModes[Set] = Mode + 1;
  }
  // From here each stage takes its own modes and refuses those of others by name. The tessellation
  // values wait in this object until endModule, while the geometry ones go straight to the
  // generator.
  switch (executionModel) {
  case 1:
  case 2:
    switch (spv::ExecutionMode(Mode)) {
    case spv::ExecutionMode::SpacingEqual: tessSpacing = 0; return 1;
    case spv::ExecutionMode::SpacingFractionalEven: tessSpacing = 1; return 1;
    case spv::ExecutionMode::SpacingFractionalOdd: tessSpacing = 2; return 1;
    case spv::ExecutionMode::VertexOrderCw: tessVertexOrder = 0; return 1;
    case spv::ExecutionMode::VertexOrderCcw: tessVertexOrder = 1; return 1;
    case spv::ExecutionMode::PointMode: tessPointMode = true; return 1;
    case spv::ExecutionMode::Triangles: tessPrimitive = 0; return 1;
    case spv::ExecutionMode::Quads: tessPrimitive = 1; return 1;
    case spv::ExecutionMode::Isolines: tessPrimitive = 2; return 1;
    case spv::ExecutionMode::OutputVertices: tessOutputVertices = L[0]; return 1;
    default: return refuse(ModeName);
    }
  case 3: {
    // Sets the vertices per input primitive and the primitive's number together, as the two must
    // agree: lines with adjacency give 4 and 4, triangles with adjacency 6 and 5.
    auto input = [&](uint32_t Vertices, uint32_t Primitive) {
      irGen->gsInputVertexCount = Vertices;
      irGen->gsInputPrimitive = Primitive;
      return 1;
    };
    switch (spv::ExecutionMode(Mode)) {
    case spv::ExecutionMode::Invocations: irGen->gsInvocations = L[0]; return 1;
    case spv::ExecutionMode::InputPoints: return input(1, 1);
    case spv::ExecutionMode::InputLines: return input(2, 2);
    case spv::ExecutionMode::InputLinesAdjacency: return input(4, 4);
    case spv::ExecutionMode::Triangles: return input(3, 3);
    case spv::ExecutionMode::InputTrianglesAdjacency: return input(6, 5);
    case spv::ExecutionMode::OutputVertices: irGen->gsMaxVertices = L[0]; return 1;
    case spv::ExecutionMode::OutputPoints: irGen->gsOutputPrimitive = 1; return 1;
    case spv::ExecutionMode::OutputLineStrip: irGen->gsOutputPrimitive = 2; return 1;
    case spv::ExecutionMode::OutputTriangleStrip: irGen->gsOutputPrimitive = 3; return 1;
    default: return refuse(ModeName);
    }
  }
  case 4:
    switch (spv::ExecutionMode(Mode)) {
    // These modes are accepted without leaving any state here beyond the origin's slot above; of
    // the fragment modes only EarlyFragmentTests is kept, for endModule.
    case spv::ExecutionMode::PixelCenterInteger:
    case spv::ExecutionMode::OriginUpperLeft:
    case spv::ExecutionMode::OriginLowerLeft:
    case spv::ExecutionMode::DepthReplacing:
    case spv::ExecutionMode::DepthGreater:
    case spv::ExecutionMode::DepthLess:
    case spv::ExecutionMode::DepthUnchanged:
      return 1;
    case spv::ExecutionMode::EarlyFragmentTests:
      earlyFragmentTests = true;
      return 1;
    default:
      return refuse(ModeName);
    }
  case 5:
    if (Mode != uint32_t(spv::ExecutionMode::LocalSize))
      return refuse(ModeName);
    std::copy(L, L + 3, localSize);
    // A workgroup with a zero in any dimension would hold no invocations, so 8, 0, 1 is refused
    // even though its other sizes are valid.
    if (!L[0] || !L[1] || !L[2]) {
      reportError("invalid local size (0)");
      return 0;
    }
    return 1;
  default:
    return 1;
  }
}

// ---- Groups refused here ----

#define SPV_REFUSING_HANDLER(Name)                                             \
  int SPVCodegen::Name(const uint32_t *, uint32_t Opcode, uint32_t) {          \
    return reportUnsupported(Opcode);                                          \
  }
// Kernel-only groups: never translated.
SPV_REFUSING_HANDLER(translateGroupInstruction)
SPV_REFUSING_HANDLER(translateDeviceEnqueueInstruction)
SPV_REFUSING_HANDLER(translatePipeInstruction)
#undef SPV_REFUSING_HANDLER

int SPVCodegen::translateVendorInstruction(const uint32_t *, uint32_t Opcode,
                                           uint32_t) {
  // The first two attach only strings and the third is only a hint to the optimiser, so leaving
  // them out does not change what the shader computes.
  switch (spv::Op(Opcode)) {
  case spv::Op::OpDecorateString:
  case spv::Op::OpMemberDecorateString:
  case spv::Op::OpAssumeTrueKHR:
    return 1;
  default:
    break;
  }
  // Unknown numbers are skipped; known ones define ids or change behaviour.
  if (!spvgrammar::findInstruction(Opcode))
    return 1;
  return reportUnsupported(Opcode);
}
