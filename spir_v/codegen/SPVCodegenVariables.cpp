//===- SPVCodegenVariables.cpp - OpVariable and storage classes -----------===//
//
// Every OpVariable: the entry-point interface filter, the variable record,
// the road by storage class (buffer blocks, interface blocks, the plain
// road), the plain road's common steps around the storage-class steps, the
// Workgroup, Private and Function classes, and stack variables. The
// enumerant mappers of variables live here too.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
// Operands reach this code as raw words, so the scoped enumerators are cast to uint32_t before
// they are compared with a storage class word.
constexpr uint32_t sc(spv::StorageClass C) { return uint32_t(C); }

// The result lands in SPVPlainVariable::opaque and steers the plain road. An opaque variable gets
// no scalar-kind flags, its slot is not multiplied by 4, and finishPlainVariable sets or clears
// its sixteen-bit flag from the precision.
bool isOpaqueCode(uint32_t Code) {
  return (Code >= StcSampler1D && Code <= StcSamplerLast) ||
         (Code >= StcSeparateSampler && Code <= 152) ||
         (Code >= StcImage1D && Code <= StcImageLast);
}

// Built-ins an Input or Output keeps without an entry in the interface.
bool alwaysAccepted(uint32_t Model, int32_t BuiltIn) {
  using B = spv::BuiltIn;
  static const B Kernel[] = {B::WorkDim,         B::GlobalSize,
                             B::EnqueuedWorkgroupSize, B::GlobalOffset,
                             B::GlobalLinearId,  B::SubgroupMaxSize,
                             B::NumEnqueuedSubgroups};
  // BuiltIn may be -1 or another number outside the list. The comparison is on plain integers, so
  // such a value simply fails to match.
  auto in = [&](std::initializer_list<B> L) {
    for (B X : L)
      if (int32_t(X) == BuiltIn)
        return true;
    return false;
  };
  auto kernel = [&] {
    for (B X : Kernel)
      if (int32_t(X) == BuiltIn)
        return true;
    return false;
  };
  // The cases are SPIR-V execution model numbers: 0 vertex, 1 tessellation control, 2 tessellation
  // evaluation, 3 geometry, 4 fragment, 6 kernel. Compute (5) falls to the default, so its Input
  // built-ins have to be listed in the entry point's interface to be translated.
  switch (Model) {
  case 0:
    return in({B::VertexId, B::InstanceId, B::VertexIndex, B::InstanceIndex,
               B::BaseVertex, B::BaseInstance, B::DrawIndex});
  case 1:
    return in({B::PrimitiveId, B::InvocationId, B::TessLevelOuter,
               B::TessLevelInner});
  case 2:
    return in({B::PrimitiveId, B::TessLevelOuter, B::TessLevelInner,
               B::TessCoord});
  // The geometry stage accepts its own built-ins and also the Kernel list, so a change to that
  // list affects models 3 and 6 together.
  case 3:
    return in({B::PrimitiveId, B::InvocationId, B::Layer, B::ViewportIndex}) ||
           kernel();
  case 4:
    return in({B::PrimitiveId, B::Layer, B::ViewportIndex, B::FragCoord,
               B::PointCoord, B::FrontFacing, B::SampleId, B::SamplePosition,
               B::SampleMask, B::FragDepth, B::HelperInvocation,
               B::FragSizeEXT});
  case 6:
    return kernel();
  default:
    return false;
  }
}

// Used to build error messages, where the class word may come from a malformed module. A number
// the grammar table lacks yields "Unknown" instead of a null pointer, which std::string could not
// append.
const char *storageClassName(uint32_t C) {
  const spvgrammar::SPVEnumerantDesc *E =
      spvgrammar::findEnumerant(spvgrammar::SPVKindStorageClass, C);
  return E ? E->name : "Unknown";
}
} // namespace

// ---- Mappers ----

uint32_t mapBuiltInToQualifier(int32_t BuiltIn, uint32_t StorageClass,
                               uint32_t Model) {
  // Direction matters just for the built-ins that a stage can both read and write with different
  // qualifiers. Layer (9), for example, gives 99 as an Output and 70 in another class, while
  // Position (0) gives 81 either way.
  bool Out = StorageClass == sc(spv::StorageClass::Output);
  switch (BuiltIn) {
  case 0: return 81;
  case 1: return 83;
  case 3: return Out ? 97 : 67;
  case 4: return Out ? 98 : 68;
  case 5: return 29;
  case 6: return 30;
  case 7: return Out ? 101 : 69;
  case 8: return 42;
  case 9: return Out ? 99 : 70;
  case 10: return Out ? 100 : 71;
  case 11: return 94;
  case 12: return 95;
  case 13: return 43;
  case 14: return 41;
  case 15: return 39;
  case 16: return 40;
  case 17: return 38;
  case 18: return 60;
  case 19: return 61;
  case 20: return Out ? 102 : 62;
  case 22: return 87;
  case 23: return 63;
  case 24: return 44;
  case 25: return 103;
  case 26: return 46;
  case 27: return 47;
  case 28: return 48;
  case 29: return 49;
  case 30: case 31: case 32: case 33: case 34: case 37: case 39: return 167;
  case 36: return 51;
  case 38: return 53;
  // The results do not rise with the built-in numbers here: 38 gives 53, 40 gives 52 and 41 gives
  // 50. The cases therefore cannot be folded into an offset like the one used for 4416 to 4420.
  case 40: return 52;
  case 41: return 50;
  case 42: return 36;
  case 43: return 37;
  // A run of five consecutive built-ins maps by offset: 4416 gives 54 and 4420 gives 58.
  case 4416: case 4417: case 4418: case 4419: case 4420:
    return uint32_t(54 + (BuiltIn - 4416));
  case 4424: return 32;
  case 4425: return 33;
  case 4426: return 31;
  case 4438: return 77;
  case 4440: return 76;
  case 5292: return 79;
  case 5293: return 80;
  default: break;
  }
  // Reached by a variable without a built-in (BuiltIn is -1) and by built-ins not listed above.
  // The qualifier then follows from the storage class and, for stage variables, the model: a plain
  // Output is 5 in the vertex stage, 8 in the fragment stage and 21 elsewhere.
  switch (spv::StorageClass(StorageClass)) {
  case spv::StorageClass::UniformConstant: return 6;
  case spv::StorageClass::Input: return Model == 0 ? 3 : Model == 4 ? 4 : 20;
  case spv::StorageClass::Uniform:
  case spv::StorageClass::PushConstant: return 10;
  case spv::StorageClass::Output: return Model == 0 ? 5 : Model == 4 ? 8 : 21;
  case spv::StorageClass::Workgroup: return 15;
  default: return 0;
  }
}

uint32_t mapStorageClassToSymbolStorage(uint32_t StorageClass,
                                        uint32_t Model) {
  // The result is a starting value that translatePlainVariable may replace. Workgroup, for
  // instance, falls to the default 5 here and is set to 26 when its symbol is created.
  switch (spv::StorageClass(StorageClass)) {
  case spv::StorageClass::Input: return Model <= 3 ? 2 : Model == 4 ? 9 : 3;
  case spv::StorageClass::Uniform:
  case spv::StorageClass::PushConstant: return 1;
  case spv::StorageClass::Output: return Model <= 3 ? 3 : 5;
  case spv::StorageClass::Private: return 8;
  case spv::StorageClass::Function: return 25;
  default: return 5;
  }
}

uint64_t mapImageFormat(uint32_t Format) {
  // Packs two numbers into one: the SPIR-V format in the upper 32 bits and a dense code from 0 to
  // 13 in the lower. Format 21 becomes code 6, so the result is 0x1500000006. A format outside the
  // three ranges keeps its number above but has code 0 below.
  uint32_t Code;
  switch (Format) {
  case 1: case 2: case 3: case 4: case 5: Code = Format; break;
  case 21: case 22: case 23: case 24: Code = Format - 15; break;
  case 30: case 31: case 32: case 33: Code = Format - 20; break;
  default: Code = 0; break;
  }
  return uint64_t(Format) << 32 | Code;
}

// ---- translateVariable ----

int SPVCodegen::translateVariable(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t Count) {
  // Ops starts after the opcode word: the pointer type, the result id, the storage class and, if
  // present, the initializer. The result is 0 after an error and 1 when translation may go on,
  // which includes a variable that was skipped. The type checks come before the interface filter,
  // so a malformed type is reported even for a variable the entry point does not list.
  uint32_t Id = Ops[1], Class = Ops[2];
  const TypeRecord *PT = typeManager->getRecord(Ops[0]);
  if (!PT || PT->kind != TypePointer) {
    reportError("Invalid SPIR-V module: a variable's type is no pointer of "
                "its storage class (OpVariable at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // A pointer type record holds the pointee's type id in operands[0] and the storage class in
  // operands[1]. SPIR-V states the class in both the type and the variable, and the two have to
  // agree.
  if (PT->operands[1] != Class) {
    reportError(std::string("Invalid SPIR-V module: a variable of storage "
                            "class ") +
                storageClassName(Class) + " with a pointer type of " +
                storageClassName(PT->operands[1]));
    return 0;
  }
  const TypeRecord *Pointee = typeManager->getRecord(PT->operands[0]);
  if (Pointee && (Pointee->kind == TypeFunction || Pointee->kind == TypeVoid)) {
    reportError("Invalid SPIR-V module: a variable of a function or void type");
    return 0;
  }
  // Only physical buffer addresses are held in variables.
  if (Pointee && Pointee->kind == TypePointer &&
      Pointee->operands[1] != PhysicalStorageBufferClass) {
    reportError("a variable of a pointer type is not supported (OpVariable at "
                "word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  bool Stage = Class == sc(spv::StorageClass::Input) ||
               Class == sc(spv::StorageClass::Output);
  bool BuiltInBlock = false;
  if (Stage) {
    // Built-in members belong to a block: a plain struct cannot carry them.
    uint32_t StructId = PT->operands[0];
    const TypeRecord *S = Pointee;
    // Peels arrays such as the per-vertex arrays around a block. StructId moves along with S
    // because decorations are looked up by type id, not by record. The depth limit bounds the
    // walk; an array nested deeper than 256 levels ends with S still an array and is not treated
    // as a struct.
    for (unsigned Depth = 0; S && S->kind == TypeArray && Depth < 256;
         ++Depth)
      S = typeManager->getRecord(StructId = S->operands[0]);
    const SPVDecorationRecord *SD =
        S && S->kind == TypeStruct ? getDecorations(StructId) : nullptr;
    if (SD && SD->members) {
      for (uint32_t M = 0; M < uint32_t(S->members.size()); ++M)
        if (const SPVDecorationRecord *MD = SD->getMember(M);
            MD && MD->builtIn >= 0)
          BuiltInBlock = true;
      if (BuiltInBlock && !(SD->flags & DecoBlock)) {
        reportError("Invalid SPIR-V module: an interface struct with "
                    "built-in members has no Block decoration (OpVariable "
                    "at word " +
                    std::to_string(currentWord) + ")");
        return 0;
      }
    }
  }
  // The filter applies at module scope. A stage variable that belongs to another entry point of
  // the module is left out here, before it gets an entry in globalVariableIds or variableRecords,
  // and that counts as success.
  if (currentFunctionId == ~0u && Stage) {
    const SPVDecorationRecord *D = getDecorations(Id);
    bool Kept = D && D->builtIn >= 0 && alwaysAccepted(executionModel, D->builtIn);
    if (!Kept && !entryInterfaceIds.count(Id))
      return 1;
    // The built-ins of a storage class are one block: a second one would
    // alias the first one's members, and so would the block listed twice.
    if (BuiltInBlock) {
      if (entryInterfaceRepeats.count(Id)) {
        reportError(std::string("Invalid SPIR-V module: the ") +
                    storageClassName(Class) +
                    " variable of a block with built-in members is listed "
                    "twice in the interface (OpVariable at word " +
                    std::to_string(currentWord) + ")");
        return 0;
      }
      // One bit for each storage class: Input is class 1 (mask 2) and Output is class 3 (mask 8).
      // One input block and one output block can therefore coexist, while a second of the same
      // class is rejected. The shift stays in range because BuiltInBlock is set for these two
      // classes alone.
      if (builtInBlockClasses & (1u << Class)) {
        reportError(std::string("Invalid SPIR-V module: a second ") +
                    storageClassName(Class) +
                    " variable of a block with built-in members (OpVariable "
                    "at word " +
                    std::to_string(currentWord) + ")");
        return 0;
      }
      builtInBlockClasses |= 1u << Class;
    }
  }
  // Function variables live in functions, and only there.
  if ((currentFunctionId == ~0u) != (Class != sc(spv::StorageClass::Function))) {
    reportError(std::string("Invalid SPIR-V module: a variable of storage class ") +
                storageClassName(Class) +
                (currentFunctionId == ~0u ? " outside a function" : " inside a function"));
    return 0;
  }
  if (currentFunctionId == ~0u)
    globalVariableIds.insert(Id);
  auto Record = std::make_unique<SPVVariableRecord>();
  Record->stride = ~0u;
  // R refers to the heap object, not to the unique_ptr, so it stays valid after the pointer is
  // moved into the map. The record is entered before the translation starts and remains there if a
  // later step fails.
  SPVVariableRecord &R = *Record;
  variableRecords[Id] = std::move(Record);
  if (!getTypeRecordOfKind(Ops[0], TypePointer))
    return 0;
  // Buffer-backed classes leave here, before the interface block test. What remains is either an
  // Input or Output block or goes down the plain road.
  switch (spv::StorageClass(Class)) {
  case spv::StorageClass::Uniform:
  case spv::StorageClass::PushConstant:
  case spv::StorageClass::StorageBuffer:
    R.isBufferBacked = 1;
    return translateBufferVariable(Ops);
  default:
    break;
  }
  // This test can also write to names: it may give the variable the name gl_in or gl_out, which
  // translatePlainVariable reads afterwards. It has to run before the plain road.
  if (isInterfaceBlockVariable(Ops))
    return translateInterfaceBlock(Ops, Opcode, Count);
  return translatePlainVariable(Ops, Opcode, Count);
}

// Restricts Position and PointSize, and lets through other built-ins, a BuiltIn of -1 and classes
// other than Input and Output. A Position output of a vertex shader passes; a Position input of a
// vertex shader or an output of a fragment shader is reported.
bool SPVCodegen::checkStageBuiltIn(int32_t BuiltIn, uint32_t StorageClass) {
  if (BuiltIn != int32_t(spv::BuiltIn::Position) &&
      BuiltIn != int32_t(spv::BuiltIn::PointSize))
    return true;
  // A vertex's position and point size are outputs of the vertex, the
  // tessellation and the geometry stages, and inputs of the latter three.
  bool Input = StorageClass == sc(spv::StorageClass::Input);
  if (!Input && StorageClass != sc(spv::StorageClass::Output))
    return true;
  // Models 1 to 3 are the two tessellation stages and the geometry stage, which both receive and
  // pass on vertices, so either direction is valid there.
  bool Between = executionModel >= 1 && executionModel <= 3;
  if (Between || (!Input && executionModel == 0))
    return true;
  const spvgrammar::SPVEnumerantDesc *B =
      spvgrammar::findEnumerant(spvgrammar::SPVKindBuiltIn, uint32_t(BuiltIn));
  const spvgrammar::SPVEnumerantDesc *M = spvgrammar::findEnumerant(
      spvgrammar::SPVKindExecutionModel, executionModel);
  reportError(std::string("Invalid SPIR-V module: the built-in ") + B->name +
              " is no " + storageClassName(StorageClass) + " of the " +
              (M ? M->name : "Unknown") + " stage (OpVariable at word " +
              std::to_string(currentWord) + ")");
  return false;
}

namespace {

// The shape every built-in of the stage interface has: a 32-bit scalar or
// vector of Components (Array: an array of them).
struct BuiltInShape {
  spv::BuiltIn builtIn;
  // The kind of the innermost scalar: TypeFloat, TypeInteger or TypeBool. The signedness of an
  // integer is not part of the shape.
  uint32_t kind;
  // 1 stands for a scalar; a larger number demands a vector of exactly that size.
  uint32_t components;
  // The array length is not recorded, so checkBuiltInShape accepts an array of any length for such
  // a built-in.
  bool array;
  // Completes the error message after "is no", so it has to read as a noun phrase.
  const char *text;
};

// Returns null for a built-in without a row, and for -1. checkBuiltInShape takes null as "nothing
// to check", so a built-in left out of the table passes with any type.
const BuiltInShape *findBuiltInShape(int32_t BuiltIn) {
  using B = spv::BuiltIn;
  const char *F1 = "32-bit float", *I1 = "32-bit integer",
             *F4 = "four-component vector of 32-bit floats",
             *F3 = "three-component vector of 32-bit floats",
             *F2 = "two-component vector of 32-bit floats",
             *I3 = "three-component vector of 32-bit integers",
             *I4 = "four-component vector of 32-bit integers",
             *FA = "array of 32-bit floats", *IA = "array of 32-bit integers";
  static const BuiltInShape Shapes[] = {
      {B::Position, TypeFloat, 4, false, F4},
      {B::PointSize, TypeFloat, 1, false, F1},
      {B::ClipDistance, TypeFloat, 1, true, FA},
      {B::CullDistance, TypeFloat, 1, true, FA},
      {B::VertexId, TypeInteger, 1, false, I1},
      {B::InstanceId, TypeInteger, 1, false, I1},
      {B::VertexIndex, TypeInteger, 1, false, I1},
      {B::InstanceIndex, TypeInteger, 1, false, I1},
      {B::BaseVertex, TypeInteger, 1, false, I1},
      {B::BaseInstance, TypeInteger, 1, false, I1},
      {B::DrawIndex, TypeInteger, 1, false, I1},
      {B::PrimitiveId, TypeInteger, 1, false, I1},
      {B::InvocationId, TypeInteger, 1, false, I1},
      {B::Layer, TypeInteger, 1, false, I1},
      {B::ViewportIndex, TypeInteger, 1, false, I1},
      {B::ViewIndex, TypeInteger, 1, false, I1},
      {B::PatchVertices, TypeInteger, 1, false, I1},
      // The interface's own check counts the tessellation levels.
      {B::TessLevelOuter, TypeFloat, 1, true, FA},
      {B::TessLevelInner, TypeFloat, 1, true, FA},
      {B::TessCoord, TypeFloat, 3, false, F3},
      {B::FragCoord, TypeFloat, 4, false, F4},
      {B::PointCoord, TypeFloat, 2, false, F2},
      {B::FrontFacing, TypeBool, 1, false, "boolean"},
      {B::HelperInvocation, TypeBool, 1, false, "boolean"},
      {B::SampleId, TypeInteger, 1, false, I1},
      {B::SamplePosition, TypeFloat, 2, false, F2},
      {B::SampleMask, TypeInteger, 1, true, IA},
      {B::FragDepth, TypeFloat, 1, false, F1},
      {B::NumWorkgroups, TypeInteger, 3, false, I3},
      {B::WorkgroupId, TypeInteger, 3, false, I3},
      {B::LocalInvocationId, TypeInteger, 3, false, I3},
      {B::GlobalInvocationId, TypeInteger, 3, false, I3},
      {B::LocalInvocationIndex, TypeInteger, 1, false, I1},
      {B::SubgroupSize, TypeInteger, 1, false, I1},
      {B::SubgroupLocalInvocationId, TypeInteger, 1, false, I1},
      {B::NumSubgroups, TypeInteger, 1, false, I1},
      {B::SubgroupId, TypeInteger, 1, false, I1},
      {B::SubgroupEqMask, TypeInteger, 4, false, I4},
      {B::SubgroupGeMask, TypeInteger, 4, false, I4},
      {B::SubgroupGtMask, TypeInteger, 4, false, I4},
      {B::SubgroupLeMask, TypeInteger, 4, false, I4},
      {B::SubgroupLtMask, TypeInteger, 4, false, I4},
  };
  for (const BuiltInShape &S : Shapes)
    if (int32_t(S.builtIn) == BuiltIn)
      return &S;
  return nullptr;
}

} // namespace

// Walks the type from the outside in: a possible per-vertex array, the built-in's own array, the
// vector, then the scalar. T moves one level inwards at each step and becomes null on a mismatch,
// which Ok records before the next step reads it.
bool SPVCodegen::checkBuiltInShape(int32_t BuiltIn, uint32_t TypeId,
                                   bool PerVertex) {
  const BuiltInShape *S = findBuiltInShape(BuiltIn);
  if (!S)
    return true;
  const TypeRecord *T = typeManager->getRecord(TypeId);
  // The stages between vertex and fragment read and write vertices in
  // arrays of them.
  if (PerVertex && T && T->kind == TypeArray) {
    const TypeRecord *E = typeManager->getRecord(T->operands[0]);
    // Strips the vertex array only if what lies beneath has the expected arrayness. For Position,
    // an array of vec4 is reduced to vec4. For ClipDistance, an array of float arrays loses its
    // outer level, but a single float array is kept, since stripping it would leave a bare float
    // and fail the check.
    if (E && (E->kind == TypeArray) == S->array)
      T = E;
  }
  bool Ok = T != nullptr;
  if (Ok && S->array) {
    Ok = T->kind == TypeArray;
    T = Ok ? typeManager->getRecord(T->operands[0]) : nullptr;
    Ok = T != nullptr;
  }
  if (Ok && S->components > 1) {
    Ok = T->kind == TypeVector && T->operands[1] == S->components;
    T = Ok ? typeManager->getRecord(T->operands[0]) : nullptr;
    Ok = T != nullptr;
  }
  // Width is held in operands[1] of integer and float records. Booleans have no width in SPIR-V,
  // so that operand is not read for them.
  if (Ok)
    Ok = T->kind == S->kind &&
         (S->kind == TypeBool || T->operands[1] == 32);
  if (Ok)
    return true;
  const spvgrammar::SPVEnumerantDesc *B =
      spvgrammar::findEnumerant(spvgrammar::SPVKindBuiltIn, uint32_t(BuiltIn));
  reportError(std::string("Invalid SPIR-V module: the built-in ") +
              (B ? B->name : "Unknown") + " is no " + S->text +
              " (OpVariable at word " + std::to_string(currentWord) + ")");
  return false;
}

// Decides between translateInterfaceBlock and the plain road for an Input or Output whose type is
// a struct, with or without arrays around it. Despite its form as a question it has a side effect:
// an array of a block made up of built-ins is renamed in names.
bool SPVCodegen::isInterfaceBlockVariable(const uint32_t *Ops) {
  uint32_t Id = Ops[1], Class = Ops[2];
  bool Input = Class == sc(spv::StorageClass::Input);
  if (!Input && Class != sc(spv::StorageClass::Output))
    return false;
  const TypeRecord *Ptr = typeManager->getRecord(Ops[0]);
  if (!Ptr || Ptr->kind != TypePointer)
    return false;
  uint32_t PointeeId = Ptr->operands[0];
  const TypeRecord *Pointee = typeManager->getRecord(PointeeId);
  uint32_t StructId = PointeeId;
  const TypeRecord *S = Pointee;
  for (unsigned Depth = 0; S && S->kind == TypeArray && Depth < 256; ++Depth) {
    StructId = S->operands[0];
    S = typeManager->getRecord(StructId);
  }
  if (!S || S->kind != TypeStruct)
    return false;
  // A variable already named gl_in or gl_out takes the plain road, whatever its members are, and
  // gets its qualifier there from that name.
  auto N = names.find(Id);
  if (N != names.end() && (StringRef(N->second) == "gl_in" ||
                           StringRef(N->second) == "gl_out"))
    return false;
  // In the stages between vertex and fragment, an array of a struct may be the per-vertex built-in
  // block. It counts as one if each member has a built-in number below 44; a first member without
  // one makes it an ordinary user block.
  if (executionModel >= 1 && executionModel <= 3 && Pointee &&
      Pointee->kind == TypeArray) {
    const SPVDecorationRecord *SD = getDecorations(StructId);
    if (SD && SD->members) {
      uint32_t Members = uint32_t(S->members.size());
      bool All = true;
      for (uint32_t M = 0; M < Members; ++M) {
        const SPVDecorationRecord *MD = SD->getMember(M);
        if (MD && MD->builtIn >= 0 && MD->builtIn < 44)
          continue;
        All = false;
        if (M > 0)
          reportError("Struct/IO of this type is not supported.\n");
        break;
      }
      if (All) {
        // The name carries the decision to translatePlainVariable, which turns gl_in into
        // qualifier 16 and gl_out into 17. It replaces the name the module gave the variable.
        names[Id] = Input ? "gl_in" : "gl_out";
        return false;
      }
    }
  }
  // Structs written by the tessellation control stage and read by the tessellation evaluation
  // stage are not split as interface blocks; they go down the plain road as whole variables.
  if ((executionModel == 1 && !Input) || (executionModel == 2 && Input))
    return false;
  return true;
}

uint32_t SPVCodegen::variablePrecision(uint32_t Class,
                                       const SPVDecorationRecord *D,
                                       bool SampledImage) const {
  // The decorated precision is the starting point, and the stage's defaults can override it. With
  // P = 2, a default of 1 gives 1 and an unset default (0) leaves 2. With another P the default
  // applies only if defaultRelaxedPrecision is set, and an unset default then gives 3.
  uint32_t P = precisionFromDecorations(D);
  // Combined image samplers keep the decorated precision; the defaults below do not touch them.
  if (SampledImage)
    return P;
  unsigned Index;
  switch (spv::StorageClass(Class)) {
  case spv::StorageClass::Input: Index = 1; break;
  case spv::StorageClass::Output: Index = 2; break;
  case spv::StorageClass::UniformConstant:
  case spv::StorageClass::Uniform:
  case spv::StorageClass::PushConstant:
  case spv::StorageClass::StorageBuffer: Index = 3; break;
  default: Index = 0; break;
  }
  // Slot 1 holds the default for inputs, 2 for outputs, 3 for uniforms and buffers, and 0 for the
  // remaining classes. A value of 0 means that no default was set.
  uint32_t Default = defaultPrecision[Index];
  if (P == 2)
    return Default ? Default : P;
  if (defaultRelaxedPrecision)
    return Default ? Default : 3;
  return P;
}

std::string SPVCodegen::uniqueVariableName(const std::string &Name,
                                           uint32_t Id,
                                           const SPVDecorationRecord *D) {
  // A built-in's name stays free for the built-in, which may come later:
  // sharing it would make both variables one global.
  bool BuiltInName = Name == "gl_PrimitiveIDIn";
  for (const auto &B : builtinNames)
    BuiltInName |= Name == B.second;
  // The module's own name is kept if it is not empty, does not belong to a built-in and is not yet
  // taken by a global. SPIR-V names are debug information and need not be unique, so two variables
  // may well share one.
  if (!Name.empty() && !BuiltInName && !irGen->module->getNamedGlobal(Name))
    return Name;
  // The result id is unique within a module, which makes the substitute name unique too. Id 12
  // with location 3 becomes "$v12_loc3", and without a location "$v12".
  std::string N = "$v" + std::to_string(Id);
  if (D && D->location != SPVUnset)
    N += "_loc" + std::to_string(D->location);
  return N;
}

// ---- The plain road ----

int SPVCodegen::translatePlainVariable(const uint32_t *Ops, uint32_t Opcode,
                                       uint32_t Count) {
  (void)Opcode;
  // V collects everything known about the variable and is handed from step to step: the common
  // part fills it, the storage-class step adds the symbol and its own settings, and
  // finishPlainVariable reads the result. A Function variable without a built-in leaves this path
  // early and gets no symbol.
  SPVPlainVariable V;
  // The reader gets a copy of the pointer, so Ops keeps pointing at the first operand and the
  // fixed indices 2 and 3 below stay correct.
  const uint32_t *Cursor = Ops;
  const TypeRecord *Ptr;
  readResultWithType(Cursor, V.typeId, V.id, Ptr);
  V.storageClass = Ops[2];
  V.pointeeId = Ptr->operands[0];
  V.pointee = getTypeRecord(V.pointeeId);
  if (!V.pointee)
    return 0;
  V.symbolStorage = mapStorageClassToSymbolStorage(V.storageClass,
                                                   executionModel);
  V.decorations = getDecorations(V.id);
  V.builtIn = V.decorations ? V.decorations->builtIn : -1;
  if (!checkStageBuiltIn(V.builtIn, V.storageClass) ||
      !checkBuiltInShape(V.builtIn, V.pointeeId,
                         executionModel >= 1 && executionModel <= 3))
    return 0;
  V.qualifier = mapBuiltInToQualifier(V.builtIn, V.storageClass,
                                      executionModel);
  bool SampledImage = V.pointee->kind == TypeSampledImage;
  V.precision = variablePrecision(V.storageClass, V.decorations, SampledImage);
  variableStorageClasses[V.id] = V.storageClass;

  // Count includes the opcode word: OpVariable has 4 words without an initializer and 5 with one,
  // which then stands in Ops[3].
  if (Count >= 5) {
    uint32_t InitId = Ops[3];
    // Types are compared by id, so an initializer of an equally built type declared under another
    // id is rejected.
    if (idTypeIds.lookup(InitId) != V.pointeeId) {
      reportError("Invalid SPIR-V module: the initializer is not of the "
                  "variable's type (OpVariable at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
    // An initializer that is itself a declared variable is found among the symbols; other ids are
    // taken from the translated values.
    auto S = symbols.find(InitId);
    if (S != symbols.end() && S->second && S->second->operand)
      V.init = S->second->operand;
    else if (!(V.init = getValue(InitId)))
      return 0;
    // The OperandRelaxed flag is read here as the mark of a constant. finishPlainVariable uses it
    // to choose between a global's own initializer and a copy made by a store.
    V.initConstant = V.init->flags & OperandRelaxed;
  }

  auto N = names.find(V.id);
  if (N != names.end())
    V.name = N->second;
  // These names may come from the module or from isInterfaceBlockVariable. The qualifier has to be
  // replaced before fillSymbolType below, which receives it.
  if (V.name == "gl_in")
    V.qualifier = 16;
  else if (V.name == "gl_out")
    V.qualifier = 17;

  if (V.pointee->kind == TypeMatrix &&
      typeManager->getSymbolTypeCode(V.pointeeId) == 0) {
    reportError("a matrix without rows is not supported");
    return 0;
  }
  typeManager->fillSymbolType(V.type, V.pointeeId, V.qualifier, V.precision,
                              V.precision, nullptr);
  V.opaque = isOpaqueCode(V.type.typeCode);
  if (!V.opaque && V.pointee->kind != TypeStruct &&
      V.pointee->kind != TypePointer)
    typeManager->getScalarKindFlags(V.pointeeId, V.valueFlags);
  else if (V.pointee->kind == TypeStruct)
    irGen->getSymbolTypeOperandFlags(V.type, V.valueFlags);
  // Precision 2 asks for sixteen-bit values. An eight-bit type is already smaller and keeps its
  // own flag, and opaque types are handled in finishPlainVariable.
  if (V.precision == 2 && !(V.valueFlags & CreatorEightBit) && !V.opaque)
    V.valueFlags |= CreatorSixteenBit;
  V.slotCount = typeManager->getSlotCount(V.pointeeId);

  bool Ok;
  switch (spv::StorageClass(V.storageClass)) {
  case spv::StorageClass::Input:
  case spv::StorageClass::Output:
    Ok = declareStageVariable(V);
    break;
  case spv::StorageClass::UniformConstant:
  case spv::StorageClass::AtomicCounter:
    Ok = declareUniformVariable(V);
    break;
  case spv::StorageClass::Workgroup:
    V.symbol = symbolManager->createSymbol(V.type, 0);
    // Storage 26 replaces the value mapped from the class. It is also one of the storages for
    // which finishPlainVariable does not reduce the type, so a relaxed Workgroup variable keeps
    // its full-width layout.
    V.symbolStorage = 26;
    Ok = true;
    break;
  case spv::StorageClass::Private:
    if (V.builtIn >= 0) {
      reportError("a BuiltIn on a Private variable is not supported");
      return 0;
    }
    V.symbol = symbolManager->createSymbol(V.type, 0);
    V.symbolStorage = 8;
    Ok = true;
    break;
  case spv::StorageClass::Function:
    // A Function variable with a built-in gets a symbol with storage 8, just like a Private
    // variable, and goes through finishPlainVariable. The others become stack slots.
    if (V.builtIn >= 0) {
      V.symbol = symbolManager->createSymbol(V.type, 0);
      V.symbolStorage = 8;
      Ok = true;
      break;
    }
    return translateFunctionVariable(V, Count);
  default:
    reportError(std::string("Storage class ") +
                storageClassName(V.storageClass) + " not supported");
    return 0;
  }
  if (!Ok)
    return 0;
  // A storage-class step may have completed the declaration itself. Running the common end as well
  // would declare the variable a second time.
  if (V.finished)
    return 1;
  return finishPlainVariable(V);
}

int SPVCodegen::translateFunctionVariable(SPVPlainVariable &V,
                                          uint32_t Count) {
  // The variable lives in values, not in symbols, and the entry is made before the initializer is
  // stored. Without an initializer the slot is left uninitialized.
  IROperand *Op = createLocalVariable(V.pointeeId, V.valueFlags);
  values[V.id] = Op;
  if (Count < 5)
    return 1;
  Value *Ptr = Op->info ? Op->info->value : nullptr;
  if (!V.init || !Ptr || !Ptr->getType()->isPointerTy()) {
    reportError("a Function variable without a usable initializer");
    return 0;
  }
  Value *Init = operandValue(V.init);
  if (Op->info->storageType == irGen->vkPointerType) {
    if (!Init || !isa<ConstantPointerNull>(Init)) {
      reportError("a buffer pointer variable initialized by another kind");
      return 0;
    }
    irGen->createStore(UndefValue::get(Op->info->storageType), Ptr);
    return 1;
  }
  if (!Init) {
    reportError("a Function variable without a usable initializer");
    return 0;
  }
  storeTypedValue(*V.pointee, Ptr, Init, nullptr,
                  memoryTypeOf(*V.pointee, Op->info->storageType, nullptr));
  return 1;
}

// The common end of the plain road. It needs V.symbol from the storage-class step, then names the
// variable, creates its global and operand, packs the symbol's words and copies an initializer if
// needed. The symbol enters the symbols map in the last step, so a variable that fails on the way
// is not registered there.
int SPVCodegen::finishPlainVariable(SPVPlainVariable &V) {
  Symbol *S = V.symbol;
  const SPVDecorationRecord *D = V.decorations;
  bool Input = V.storageClass == sc(spv::StorageClass::Input);

  // Name.
  std::string Name;
  if (V.builtIn >= 0 && V.builtIn < 4421 && builtinNames.count(V.builtIn))
    Name = builtinNames[V.builtIn];
  // A geometry shader can read one primitive id and write another. The input gets its own name so
  // that the two do not end up as the same global.
  if (V.builtIn == int32_t(spv::BuiltIn::PrimitiveId) && Input &&
      executionModel == 3)
    Name = "gl_PrimitiveIDIn";
  if (Name.empty())
    Name = uniqueVariableName(V.name, V.id, D);
  S->name = Name;

  // IR type.
  bool Small = V.smallType >= 0 ? V.smallType != 0
                                : (V.valueFlags & (CreatorSixteenBit |
                                                   CreatorEightBit)) != 0;
  bool Reduced = !V.opaque && Small && V.reducedAllowed &&
                 V.symbolStorage != 1 && V.symbolStorage != 24 &&
                 V.symbolStorage != 26;
  Type *Ty;
  // Front facing is stored as an i16 instead of the boolean the module declares;
  // convertFrontFacing makes the usable value from it further down.
  if (V.frontFacing)
    Ty = irGen->i16Ty;
  else if (irGen->isBufferPointerId(V.pointeeId))
    Ty = irGen->getVkPointerType();
  else
    Ty = irGen->getOrCreateTypeForId(V.pointeeId, Reduced);
  if (!Ty) {
    reportError("a variable of a type without an IR type");
    return 0;
  }
  if (!V.scalarTy)
    V.scalarTy = irGen->getScalarType(
        V.valueFlags & (CreatorSixteenBit | CreatorEightBit),
        V.valueFlags & (CreatorSigned | CreatorUnsigned));

  Constant *Init = nullptr;
  if (V.init && V.initConstant)
    Init = dyn_cast_or_null<Constant>(operandValue(V.init));
  // LLVM requires a global's initializer to have exactly the global's type. A constant in another
  // form, such as full-width floats for a reduced variable, is dropped here and stored by code
  // further down instead.
  if (Init && Init->getType() != Ty)
    Init = nullptr;

  S->storageClass = V.symbolStorage;
  uint32_t Kind = S->getKind();
  // createVariable has to see the storage as the symbol's kind, so the kind is swapped for this
  // one call. Afterwards the symbol gets its system value as kind if it has one, otherwise the
  // kind it had before.
  S->setKind(V.symbolStorage);
  IRValueInfoPtr Info;
  irGen->createVariable(Info, Name, V.scalarTy, S, Ty, false, Init);
  S->setKind(V.systemValue >= 0 ? uint32_t(V.systemValue) : Kind);
  uint32_t Flags = V.valueFlags;
  // Precision 3 clears the sixteen-bit flag of an opaque variable, and every other precision,
  // including 0, sets it.
  if (V.opaque)
    Flags = V.precision == 3 ? Flags & ~CreatorSixteenBit
                             : Flags | CreatorSixteenBit;
  // SPIR-V matrices are arrays of columns: arraySize takes the number of columns and vectorSize
  // the number of rows. Three columns of four components give 3 and 4.
  if (V.pointee->kind == TypeMatrix) {
    const TypeRecord *Column = typeManager->getRecord(V.pointee->operands[0]);
    Info->arraySize = V.pointee->operands[1];
    Info->vectorSize = Column ? Column->operands[1] : 0;
  }
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, S);
  if (V.symbolStorage == 1)
    Op->flags |= OperandRelaxed;
  if (V.type.isMatrix()) {
    Op->flags |= OperandHeldByValue;
    getDefaultSwizzle(V.type.getMatrixRows(), Op->swizzle);
  }
  if (V.frontFacing) {
    frontFacingSymbol = S;
    frontFacingValue = irGen->convertFrontFacing(Op);
  }
  S->operand = Op;
  // A member of the default uniform block is read through its
  // constant-buffer record, which the lowering places.
  if (V.symbolStorage == 1 && !V.opaque && S->getKind() == 15)
    irGen->addSymbolCbLocation(S);

  // Special built-in values.
  if (V.qualifier == 61 && Input) {
    if (!irGen->sampleIndexSymbol)
      irGen->getSampleIDSymbol(symbolManager.get());
    IROperand *P = irGen->emitSamplePosition(false);
    if (P)
      irGen->emitAssign(Op, P);
  } else if (V.qualifier == 39 && Input) {
    vglc::ShaderOptions Opts(irGen->compiler->getOptions());
    if (Opts.enableVKPreRotationPatching() && Opts.enableFSFovPatching()) {
      reportError("gl_FragCoord with both pre-rotation and foveation "
                  "patching is not supported");
      return 0;
    }
    // With pre-rotation patching on, no code is emitted here for the fragment coordinate.
    if (!Opts.enableVKPreRotationPatching())
      irGen->emitFragCoord(Op, false, Opts.enableFSFovPatching());
  }

  // Slot and interpolation words.
  uint32_t SlotValue = V.opaque || V.unscaledSlot ? V.slot : V.slot * 4;
  // The qualifier is split over two words: its low four bits go to the top of locationWord and the
  // rest to the bottom of addressWord. Qualifier 39 (0x27) in slot 3 gives 0x7000000C here and 2
  // in addressWord.
  S->locationWord = (SlotValue & 0xFFFFF) | (V.qualifier & 0xF) << 28;
  uint32_t Address = V.qualifier >> 4;
  // Above the qualifier, addressWord holds the user input's component offset in bits 12 to 19, the
  // primitive id mark in bit 20 and the interpolation mode in bits 21 to 23. A user input in slot
  // 3 adds 12 << 12, or 0xC000.
  Address |= (V.interpolationMode & 0x7) << 21;
  if (V.nonFragmentPrimitiveId)
    Address |= 1u << 20;
  if (V.userInput)
    Address |= ((V.slot * 4) & 0xFF) << 12;
  S->addressWord = Address;
  S->interpolationWord = (V.interpolationMode & 0x7) << 21;

  // A storage image is listed as a constant symbol (kind 27, its unit in
  // the location), which the linker gives its slot and the selector reads
  // the image's slot from.
  if (V.symbolStorage == 15 && V.opaque) {
    // Kind 27 is needed only while the symbol is registered; the earlier kind is put back so that
    // later readers of the symbol see it unchanged.
    uint32_t Listed = S->getKind();
    S->setKind(27);
    irGen->registerInterfaceSymbol(S);
    S->setKind(Listed);
  }

  // An initializer that is not the global's own: another variable's value
  // (or a constant of another IR form) copied where the declaration stands.
  if (V.init && !Init && Op->info && Op->info->value) {
    Value *Source = V.init->info ? V.init->info->value : nullptr;
    Value *Whole = nullptr;
    // A non-constant initializer held in memory has to be loaded first; the value of its operand
    // is the address, not the contents. Constants go through operandValue.
    if (!V.initConstant && Source && Source->getType()->isPointerTy())
      Whole = loadTypedValue(
          *V.pointee, Source, nullptr,
          memoryTypeOf(*V.pointee, V.init->info->storageType, nullptr));
    else
      Whole = operandValue(V.init);
    if (Whole)
      storeTypedValue(*V.pointee, Op->info->value, Whole, nullptr,
                      memoryTypeOf(*V.pointee, Op->info->storageType,
                                    nullptr));
  }

  // Unsigned fragment outputs and capture records.
  if (V.qualifier == 8 && (V.valueFlags & CreatorUnsigned)) {
    if (GlobalVariable *GV = irGen->module->getGlobalVariable(S->name, true))
      irGen->module->getOrInsertNamedMetadata("vgpu.symbols.unsigned")
          ->addOperand(MDNode::get(irGen->module->getContext(),
                                   {ValueAsMetadata::get(GV)}));
  }
  // An output is captured if it has an Offset decoration and the module already contains the
  // transform feedback metadata, which therefore has to exist before the variables are translated.
  // A missing stride is passed as 65535 and a missing stream as 0.
  if (V.storageClass == sc(spv::StorageClass::Output) && D &&
      D->offset != SPVUnset &&
      irGen->module->getNamedMetadata("tarn.transform.feedback")) {
    appendTransformFeedback(S, D->xfbBuffer, D->offset,
                            D->xfbStride == SPVUnset ? 65535 : D->xfbStride,
                            D->stream == SPVUnset ? 0 : D->stream, nullptr);
    S->flags |= 1u << 15;
  }
  symbols[V.id] = S;
  return 1;
}

// ---- Stack variables ----

IROperand *SPVCodegen::createLocalVariable(uint32_t TypeId, uint32_t Flags) {
  // Creates a stack slot and an operand that describes it, without a symbol or a name. Only the
  // sixteen-bit flag influences the IR type, while the operand receives all the flags.
  const TypeRecord *R = typeManager->getRecord(TypeId);
  Type *Ty;
  if (irGen->isBufferPointerId(TypeId))
    Ty = irGen->getVkPointerType();
  else
    Ty = irGen->getOrCreateTypeForId(TypeId, Flags & CreatorSixteenBit);
  AllocaInst *Slot = irGen->createAlloca(Ty, "");
  // The slot goes into the entry block even if the variable is needed elsewhere. LLVM treats
  // allocas there as static, so they do not grow the stack in a loop and can be promoted to
  // registers.
  irGen->insertIntoEntryBlock(Slot);
  auto Info = irGen->makeInfo();
  Info->value = Slot;
  Info->storageType = Ty;
  Info->componentCount = 1;
  Info->location = -1;
  bool Matrix = R && R->kind == TypeMatrix;
  if (Matrix) {
    const TypeRecord *Column = typeManager->getRecord(R->operands[0]);
    Info->arraySize = R->operands[1];
    Info->vectorSize = Column ? Column->operands[1] : 0;
  }
  IROperand *Op = irGen->createOperand(std::move(Info), Flags);
  // Matches the flag finishPlainVariable gives to matrices, so that code using the operand finds
  // the same form for a local and a global matrix.
  if (Matrix)
    Op->flags |= OperandHeldByValue;
  return Op;
}
