//===- LLVMModuleUpdaterGVMapping.cpp - Registers of a compiled stage -----===//
//
// A binning vertex shader compiled apart from its vertex shader shares the
// vertex shader's registers when both run in one command stream. After the
// vertex shader is compiled, the binning module is told which register each
// of its input and output globals had there ("vgpu.gv.mapping") and which
// constant-buffer scalars it loaded ("vgpu.cb.scs").
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Carries register numbers from one compiled stage into the module of another.
// readStageRegisterMap walks the input and output symbol tables of a shader object and sorts their
// registers into a StageRegisterMap: by vec4 location for entries with semantic 0, into fixed
// fields for the known semantics. writeGVMapping then walks the symbol lists of the module, looks
// up the same locations and types in that map and writes a metadata node for each mapped global.
// Reading resets the whole map, so the constant scalars that writeGVMapping also writes have to be
// put in after the read.
constexpr uint32_t TypePosition = 152;
constexpr uint32_t TypeOutput130 = 130;
// The position in this array is also the index into SystemInputs, for the reader and the writer
// alike, so both depend on this order.
constexpr uint32_t SystemTypes[3] = {139, 141, 206};
constexpr uint32_t TypeNoMapping = 177;

uint32_t typeCode(const vgpu::VGPUSymbolInfo &Info) {
  return (Info.field4 >> contract::FormatTypeCodeShift) & 0xFF;
}

bool isSystemValue(const vgpu::VGPUSymbolInfo &Info) {
  return (Info.layout >> 32) & contract::SystemValueFlag;
}

// The vec4 location of a symbol node (bits 2-19 of operand 3's low word).
uint32_t locationOf(const vgpu::VGPUSymbolInfo &Info) {
  // The two lowest bits hold the component and fall away: a low word of 22 is location 5,
  // component 2.
  return uint32_t(Info.layout & 0xFFFFF) >> 2;
}

// The first entry with the location wins; null tells the caller that the stage has no such
// location.
const StageRegisterMap::Entry *
findByLocation(const std::vector<StageRegisterMap::Entry> &List,
               uint32_t Location) {
  for (const StageRegisterMap::Entry &E : List)
    if (E[6] == Location)
      return &E;
  return nullptr;
}

} // namespace

// Returns false on a null object, an object without a header, a symbol that cannot be reached, or
// when neither table is usable. The map may then be partly filled.
bool readStageRegisterMap(const uint8_t *Object, uint32_t Size,
                                StageRegisterMap &Map) {
  Map = StageRegisterMap();
  vcc::ShaderObjectReader Reader(Object, Size);
  if (!Object || !Reader.hasHeader())
    return false;
  bool Any = false;
  for (uint32_t Type : {vcc::SECT_INPUT_SYM_TAB, vcc::SECT_OUTPUT_SYM_TAB}) {
    vcc::ShaderObjectSectionEntry S;
    // An entry is read as 42 words of 4 bytes, so a table with elements below 168 bytes is passed
    // over. One usable table is enough for success.
    if (!Reader.findSection(Type, S) || S.count == 0 || S.elementSize < 168)
      continue;
    Any = true;
    bool Input = Type == vcc::SECT_INPUT_SYM_TAB;
    for (uint32_t I = 0; I < S.count; ++I) {
      const uint8_t *At = Reader.element(S, I);
      if (!At)
        return false;
      uint32_t W[42];
      for (unsigned K = 0; K < 42; ++K)
        W[K] = vcc::readObjectWord(At + 4 * K);
      uint32_t Register = vcc::symbolRegisterId(W, true);
      uint32_t Semantic = W[33];
      // The vec4 slot of the entry's virtual register.
      uint32_t Location = W[20] & 0xFFFFF;
      if (Input) {
        bool System = false;
        for (unsigned K = 0; K < 3; ++K)
          if (Semantic == SystemTypes[K]) {
            Map.SystemInputs[K] = Register;
            System = true;
          }
        // An input with another nonzero semantic leaves no entry in the map.
        if (!System && Semantic == 0)
          Map.Inputs.push_back({0, 0, 0, Register, 0, 0, Location, 0, 0});
      } else if (Semantic == TypePosition) {
        Map.PositionOutput = Register;
      } else if (Semantic == TypeOutput130) {
        Map.Output130 = Register;
      } else if (Semantic == 0) {
        Map.Outputs.push_back({0, 0, 0, Register, 0, 0, Location, 0, 0});
      }
    }
  }
  return Any;
}

void LLVMModuleUpdater::writeGVMapping(uint32_t Skip,
                                       const StageRegisterMap &Map) {
  // A nonzero Skip leaves the module as it is, without even empty lists.
  if (Skip || !module)
    return;
  LLVMContext &C = module->getContext();
  auto *I32 = Type::getInt32Ty(C);
  auto Int = [&](uint32_t V) {
    return ConstantAsMetadata::get(ConstantInt::get(I32, V));
  };
  NamedMDNode *Out = module->getOrInsertNamedMetadata(contract::GvMapping);
  auto Add = [&](GlobalVariable *G, uint32_t Register) {
    Out->addOperand(MDNode::get(C, {ValueAsMetadata::get(G), Int(Register)}));
  };

  if (NamedMDNode *Inputs = module->getNamedMetadata(contract::SymbolsInput))
    for (const MDNode *N : Inputs->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (!Info.value || isSystemValue(Info) ||
          (Info.kind != contract::KindSystemValueInput &&
           Info.kind != contract::KindInput))
        continue;
      uint32_t Type = typeCode(Info);
      if (Type == TypeNoMapping)
        continue;
      // An input whose type is neither 0 nor in SystemTypes still gets a node, with all bits set
      // as its register.
      uint32_t Register = 0xFFFFFFFFu;
      if (Type == 0) {
        const StageRegisterMap::Entry *E =
            findByLocation(Map.Inputs, locationOf(Info));
        VGPU_ASSERT(E, "an input without its register in the stage's map");
        Register = (*E)[3];
      } else {
        for (unsigned K = 0; K < 3; ++K)
          if (Type == SystemTypes[K])
            Register = Map.SystemInputs[K];
      }
      Add(Info.value, Register);
    }

  if (NamedMDNode *Outputs = module->getNamedMetadata(contract::SymbolsOutput))
    for (const MDNode *N : Outputs->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (!Info.value || isSystemValue(Info))
        continue;
      uint32_t Type = typeCode(Info);
      if (Type == TypePosition) {
        Add(Info.value, Map.PositionOutput);
      } else if (Type == TypeOutput130) {
        Add(Info.value, Map.Output130);
      } else if (Type == 0) {
        // The location must be in the map, as the entry is read right after. Outputs of a type not
        // handled by these branches get no node, unlike inputs.
        const StageRegisterMap::Entry *E =
            findByLocation(Map.Outputs, locationOf(Info));
        VGPU_ASSERT(E, "an output without its register in the stage's map");
        Add(Info.value, (*E)[3]);
      }
    }

  // The words change order: an entry {7, 3, 1, 2} becomes the node {12, 1, 2, 7}. The two trailing
  // words follow as the last node, even when there are no scalars.
  NamedMDNode *Scalars = module->getOrInsertNamedMetadata(contract::CbScs);
  for (const std::array<uint32_t, 4> &E : Map.ConstantScalars)
    Scalars->addOperand(
        MDNode::get(C, {Int(E[1] * 4), Int(E[2]), Int(E[3]), Int(E[0])}));
  Scalars->addOperand(MDNode::get(
      C, {Int(Map.ConstantTrailing[0]), Int(Map.ConstantTrailing[1])}));
}
