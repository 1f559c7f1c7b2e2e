//===- VGPUMachineObjWriter.cpp - The GPU object writer -------------------===//
//
// Builds the object around the encoded code in three steps: every section's
// size and the section table before encoding, the header, table and final
// sections copied into one buffer, and after encoding the sections that
// depend on the code. Section families that have no writer yet stay empty.
// Also the half-precision converter of the encoder and the validator.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPUShaderKind.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/TargetParser/Triple.h"

#include <cstring>

using namespace llvm;
using namespace vcc;

#define OBJ_ASSERT(Cond)                                                       \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPUMachineObjWriter.cpp", __LINE__);                  \
  } while (false)

// ---------------------------------------------------------------------------
// Half-precision conversion.

void HalfFloatConverter::convert(uint32_t X) {
  uint32_t S = X >> 31, E = (X >> 23) & 0xFF, M = X & 0x7FFFFF;
  uint32_t Sign = S << 15;
  if (E == 255) {
    Result = uint16_t(M ? 0x7E00 : Sign | 0x7C00);
    return;
  }
  if (E < 103) {
    Result = uint16_t(Sign);
    return;
  }
  if (E > 142) {
    Result = uint16_t(Sign | 0x7BFF);
    return;
  }
  bool Subnormal = E <= 112;
  uint32_t Exp, Kept, Dropped, Half;
  if (!Subnormal) {
    Exp = E - 112;
    Kept = M >> 13;
    Dropped = M & 0x1FFF;
    Half = 0x1000;
  } else {
    Exp = 0;
    Kept = ((M >> 14) + 512) >> (112 - E);
    Dropped = M & ((1u << (126 - E)) - 1);
    Half = 1u << (125 - E);
  }
  switch (Mode) {
  case 1:
    if (Dropped == Half)
      Kept += Kept & 1;
    else if (Dropped & Half)
      Kept += 1;
    break;
  case 2:
    Kept += Dropped && !S;
    break;
  case 3:
    Kept += Dropped && S;
    break;
  case 4:
    Kept += Dropped != 0;
    break;
  default:
    break;
  }
  bool Carry = Kept > 1023;
  if (Carry) {
    ++Exp;
    if (Exp == 31) {
      Result = uint16_t(Sign | 30u << 10 | 1023);
      return;
    }
  }
  uint32_t Mant = Kept & 1023;
  if (Subnormal && !Carry)
    Mant = 0;
  Result = uint16_t(Sign | Exp << 10 | Mant);
}

bool llvm::isALUCategory(unsigned Category) {
  return Category == 2 || Category == 3 || Category == 4;
}

// ---------------------------------------------------------------------------
// Step 1: records and table.

void VGPUEncoderBase::createObjectHeader(Module &M) {
  Header = ShaderObjectHeader();
  Header.shaderType = ShaderType;
  Header.applicationType =
      VGPU::isLang7Kind14(M) ? 5 : ApplicationType;
  if (IsMk5)
    Header.generationCode = 4;
  else if (IsMk4)
    Header.generationCode = 3;
  else if (IsMk3)
    Header.generationCode = 2;
  else if (IsMk2)
    Header.generationCode = 1;
  else if (IsMk1)
    Header.generationCode = 0;
  else
    OBJ_ASSERT(false);
  uint32_t Flags = 0;
  if (ST.is64Bit())
    Flags |= 1;
  if (M.getNamedMetadata("vgpu_uav_sizes_in_elements") ||
      (ApplicationType == 2 && !IsMk3))
    Flags |= 2;
  if (M.getNamedMetadata("vgpu.dummy.gs"))
    Flags |= 4;
  const vgpu::VGPUTriple &VT = ST.getVGPUTriple();
  if (VT.isGPUTarget()) {
    StringRef Env = Triple(VT.str()).getEnvironmentName();
    if ((Env.empty() && VT.isArch32Bit()) || Env == "app32")
      Flags |= 8;
    if ((Env.empty() && VT.isArch64Bit()) || Env == "app64")
      Flags |= 16;
  }
  Header.objectFlags = Flags;
  Header.chipId = VT.getChipID();
}

void VGPUEncoderBase::createSectionTable(Module &M) {
  for (uint32_t I = 0; I != NumShaderSections; ++I) {
    Sections[I] = ShaderObjectSectionEntry();
    Sections[I].type = I;
    Sections[I].elementSize = getSectionElementSize(I);
    SectionData[I].clear();
  }
  Sections[SECT_SHADER_INFO].size = 80;
  Sections[SECT_SHADER_INFO].count = 1;
  SectionData[SECT_SHADER_INFO].assign(80, 0);
  Sections[SECT_ENTRY_NAME].offset = ShaderFirstSectionOffset;
  Sections[SECT_SHADER_CODE].count = CodeWordCount;
  Sections[SECT_SHADER_CODE].size = 8 * CodeWordCount;
  // The line table is one element of the size its rule gives; the OpenCL
  // kernel table and the RenderScript tables are sized by their families.
  Sections[SECT_LINE_TAB].count = 1;
  Sections[SECT_LINE_TAB].elementSize = sizeLineTable(M);
  if (uint32_t Size = Sections[SECT_LINE_TAB].elementSize) {
    Sections[SECT_LINE_TAB].size = Size;
    SectionData[SECT_LINE_TAB].assign(Size, 0);
  }
  if (ApplicationType == 2) {
    ShaderObjectSectionEntry &K = Sections[SECT_CL_KERNEL_TAB];
    K.count = 1;
    K.size = K.elementSize = sizeKernelTable(M);
    SectionData[SECT_CL_KERNEL_TAB].assign(K.size, 0);
  }
  if (ShaderType == 7)
    sizeRenderScriptSections(M);
  if (!TM.getObjGenState().TargetBlob.empty())
    Sections[SECT_TARGET_BLOB].elementSize =
        4 + uint32_t(TM.getObjGenState().TargetBlob.size());
}

void VGPUEncoderBase::createEntryNameSection() {
  static const uint8_t Entry[8] = {'m', 'a', 'i', 'n', 0, 0, 0, 0};
  SectionData[SECT_ENTRY_NAME].assign(Entry, Entry + 8);
  Sections[SECT_ENTRY_NAME].size = 8;
  Sections[SECT_ENTRY_NAME].count = 1;
}

void VGPUEncoderBase::createDebugInfoSection(Module &M) {
  ShaderObjectSectionEntry &E = Sections[SECT_DEBUG_INFO];
  std::vector<uint8_t> &Data = SectionData[SECT_DEBUG_INFO];
  if (AtLeastMk3) {
    if (DebugInfoText.empty())
      return;
    Data.assign(DebugInfoText.begin(), DebugInfoText.end());
    E.size = E.elementSize = uint32_t(Data.size());
    E.count = 1;
    return;
  }
  NamedMDNode *N = M.getNamedMetadata("vdebugger.moduledebuginfo");
  if (!N)
    return;
  E.count = 1;
  if (N->getNumOperands() == 0 || N->getOperand(0)->getNumOperands() == 0)
    return;
  if (auto *S = dyn_cast_or_null<MDString>(N->getOperand(0)->getOperand(0))) {
    StringRef Text = S->getString();
    Data.assign(Text.begin(), Text.end());
    E.size = E.elementSize = uint32_t(Data.size());
  }
}

uint32_t VGPUEncoderBase::layoutSections() {
  ObjectSize = layoutShaderSections(Sections);
  OBJ_ASSERT(ObjectSize != 0);
  return ObjectSize;
}

void VGPUEncoderBase::buildObjectRecords(Module &M) {
  ObjModule = &M;
  createObjectHeader(M);
  createSectionTable(M);
  createEntryNameSection();
  createSymbolTables(M);
  createDebugInfoSection(M);
  createStageRecords(M);
  layoutSections();
  if (ApplicationType == 2)
    fillKernelTable(M);
  if (ShaderType == 7)
    fillRenderScriptSections(M);
}

// ---------------------------------------------------------------------------
// Step 2: copies.

unsigned VGPUEncoderBase::copySection(uint32_t Type) {
  const ShaderObjectSectionEntry &E = Sections[Type];
  const std::vector<uint8_t> &Data = SectionData[Type];
  if (!Object || Data.empty() || E.size == 0)
    return 1;
  OBJ_ASSERT(uint64_t(E.offset) + E.size <= ObjectSize);
  std::memcpy(Object + E.offset, Data.data(),
              std::min<size_t>(E.size, Data.size()));
  return 1;
}

unsigned VGPUEncoderBase::copySectionsToObject(uint8_t *Obj) {
  Object = Obj;
  writeShaderObjectHeader(Header, Object);
  for (uint32_t I = 0; I != NumShaderSections; ++I)
    writeShaderSectionEntry(Sections[I], Object + Header.sectionTableOffset +
                                             I * ShaderSectionEntrySize);
  copySection(SECT_ENTRY_NAME);
  for (uint32_t T : {2u, 3u, 4u, 6u, 8u})
    copySection(T);
  for (uint32_t T : {12u, 33u, 13u, 14u})
    if (Sections[T].count)
      copySection(T);
  if (!SectionData[SECT_DEBUG_INFO].empty())
    copySection(SECT_DEBUG_INFO);
  if (HasStageMeta) {
    copySection(17);
    copySection(18);
    if (ShaderType == 3 ||
        ((Header.objectFlags & 4) && (ShaderType == 5 || ShaderType == 0)))
      copySection(SECT_GS_INFO);
  }
  copySection(22);
  copySection(39);
  if (HasStageMeta) {
    if (ShaderType == 4)
      copySection(23);
    if (ShaderType == 5)
      copySection(24);
    if (ShaderType == 2)
      copySection(26);
  }
  if (AtLeastMk3) {
    if (ShaderType == 2 || ShaderType == 7)
      copySection(37);
    copySection(36);
  }
  if (HasStageMeta) {
    copySection(27);
    copySection(32);
  }
  if (ShaderType == 7) {
    copySection(28);
    copySection(47);
    copySection(29);
  }
  return 1;
}

void VGPUEncoderBase::allocateObject() {
  OBJ_ASSERT(Out);
  Out->Bytes.assign(ObjectSize, 0);
  copySectionsToObject(Out->Bytes.data());
  Cursor = Object + Sections[SECT_SHADER_CODE].offset;
  WordsWritten = 0;
}

// ---------------------------------------------------------------------------
// Step 3: completion.

void VGPUEncoderBase::buildLineTable() { writeLineTable(); }

void VGPUEncoderBase::finishModuleObject() {
  OBJ_ASSERT(WordsWritten == CodeWordCount);
  if (AtLeastMk3 && (TM.InitialTextureCount || TM.InitialConstFormed))
    copyInitialTextureSections();
  buildLineTable();
  copySection(SECT_LINE_TAB);
  writeShaderInfoRecord(*ObjModule, uint32_t(MaxFullReg + 1),
                        uint32_t(MaxHalfReg + 1));
  copySection(SECT_SHADER_INFO);
  copySection(SECT_INSTR_STATS);
  copySection(SECT_TARGET_BLOB);
  if (ApplicationType == 2)
    copySection(SECT_CL_KERNEL_TAB);
  completeStageSections();
  if (ShaderType == 1)
    copySection(SECT_PS_INFO);
  copyPatchSections();
  if (HasStageMeta)
    copySection(SECT_STAGE_INFO);
  if (Sections[SECT_CB_USAGE].size >= 8)
    copySection(SECT_CB_USAGE);
}

void VGPUEncoderBase::finishFunctionObject() {
  OBJ_ASSERT(WordsWritten == CodeWordCount);
  buildLineTable();
  copySection(SECT_LINE_TAB);
  writeShaderInfoRecord(*ObjModule, uint32_t(MaxFullReg + 1),
                        uint32_t(MaxHalfReg + 1));
  copySection(SECT_SHADER_INFO);
}
