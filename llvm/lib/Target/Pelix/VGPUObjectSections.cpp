//===- VGPUObjectSections.cpp - Section families of the GPU object --------===//
//
// The object writer's section families: the stage records read from the
// module's special globals and named metadata, the shader information
// record written after encoding, the line table, and the sections the
// encoder appends to while it encodes (initial texture loads, texture patch
// points, boolean control-flow masks). Appends are checked against the
// count each section was sized with.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/bit.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/Support/Path.h"

#include <algorithm>
#include <cstring>

using namespace llvm;
using namespace vcc;

#define SEC_ASSERT(Cond)                                                       \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPUObjectSections.cpp", __LINE__);                    \
  } while (false)

namespace {

void putWord(std::vector<uint8_t> &Data, uint32_t Word, uint32_t V) {
  SEC_ASSERT(4 * size_t(Word) + 4 <= Data.size());
  writeObjectWord(Data.data() + 4 * Word, V);
}

uint32_t getWord(const std::vector<uint8_t> &Data, uint32_t Word) {
  SEC_ASSERT(4 * size_t(Word) + 4 <= Data.size());
  return readObjectWord(Data.data() + 4 * Word);
}

// The words of a global's initializer, at most Size bytes, into Out (which
// is zeroed first).
void readInitializer(const Constant *C, uint32_t Size,
                     std::vector<uint8_t> &Out) {
  Out.assign(Size, 0);
  if (!C || isa<ConstantAggregateZero>(C))
    return;
  if (auto *CDS = dyn_cast<ConstantDataSequential>(C)) {
    StringRef Raw = CDS->getRawDataValues();
    std::memcpy(Out.data(), Raw.data(), std::min<size_t>(Raw.size(), Size));
    return;
  }
  SEC_ASSERT(isa<ConstantArray>(C) || isa<ConstantStruct>(C) ||
             isa<ConstantVector>(C));
  for (unsigned I = 0; I != C->getNumOperands() && 4 * size_t(I) + 4 <= Size;
       ++I) {
    auto *CI = dyn_cast<ConstantInt>(C->getOperand(I));
    SEC_ASSERT(CI);
    writeObjectWord(Out.data() + 4 * I, uint32_t(CI->getZExtValue()));
  }
}

const Constant *initializerOf(Module &M, const char *Name) {
  GlobalVariable *G = M.getNamedGlobal(Name);
  return G && G->hasInitializer() ? G->getInitializer() : nullptr;
}

// Integer operand I of a metadata node, 0 when it is none.
uint64_t intOperand(const MDNode *N, unsigned I) {
  if (!N || I >= N->getNumOperands())
    return 0;
  if (auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(I)))
    return CI->getZExtValue();
  return 0;
}

// The sum of the integer first operands of the operands of named node Name.
uint32_t sumFirstOperands(Module &M, StringRef Name) {
  NamedMDNode *N = M.getNamedMetadata(Name);
  uint32_t Sum = 0;
  if (!N)
    return 0;
  for (const MDNode *Op : N->operands())
    if (Op && Op->getNumOperands())
      if (auto *CI =
              mdconst::dyn_extract_or_null<ConstantInt>(Op->getOperand(0)))
        Sum += uint32_t(CI->getZExtValue());
  return Sum;
}

// The identity swizzle of an initial texture load: 0-3, 0-3 in 3-bit codes.
constexpr uint32_t IdentitySwizzle =
    0 | 1 << 3 | 2 << 6 | 3 << 9 | 0 << 12 | 1 << 15 | 2 << 18 | 3 << 21;

int64_t immOperand(const MachineInstr &MI, unsigned I) {
  if (I < MI.getNumOperands() && MI.getOperand(I).isImm())
    return MI.getOperand(I).getImm();
  return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Stage and module records.

void VGPUEncoderBase::createStageRecord(Module &M, uint32_t Type,
                                        const char *Global) {
  ShaderObjectSectionEntry &E = Sections[Type];
  E.size = E.elementSize;
  E.count = 1;
  readInitializer(initializerOf(M, Global), E.elementSize, SectionData[Type]);
}

void VGPUEncoderBase::createImmediateConstBufSection(Module &M) {
  const Constant *C = initializerOf(M, "__vorx_DX11ICBInfo");
  if (!C)
    return;
  std::vector<uint32_t> Values;
  if (auto *CDS = dyn_cast<ConstantDataSequential>(C)) {
    SEC_ASSERT(CDS->getElementByteSize() <= 8);
    for (unsigned I = 0; I != CDS->getNumElements(); ++I)
      Values.push_back(uint32_t(CDS->getElementAsInteger(I)));
  } else if (auto *CA = dyn_cast<ConstantArray>(C)) {
    for (const Use &U : CA->operands()) {
      auto *CI = dyn_cast<ConstantInt>(U.get());
      SEC_ASSERT(CI && CI->getBitWidth() <= 64);
      Values.push_back(uint32_t(CI->getZExtValue()));
    }
  } else {
    return;
  }
  // A partial last element keeps its constants, zero-filled.
  uint32_t Count = uint32_t((Values.size() + 3) / 4);
  if (!Count)
    return;
  ShaderObjectSectionEntry &E = Sections[SECT_IMM_CONST_BUF_TAB];
  E.count = Count;
  E.size = Count * E.elementSize;
  SectionData[SECT_IMM_CONST_BUF_TAB].assign(E.size, 0);
  for (size_t I = 0; I != Values.size(); ++I)
    putWord(SectionData[SECT_IMM_CONST_BUF_TAB], uint32_t(I), Values[I]);
}

void VGPUEncoderBase::createClipPlaneSection(Module &M) {
  NamedMDNode *N = M.getNamedMetadata("vgpu_mk1_clipplanes");
  if (!N || N->getNumOperands() == 0)
    return;
  ShaderObjectSectionEntry &E = Sections[SECT_CLIP_PLANES];
  E.count = N->getNumOperands();
  E.size = E.count * E.elementSize;
  std::vector<uint8_t> &Data = SectionData[SECT_CLIP_PLANES];
  Data.assign(E.size, 0);
  std::vector<uint8_t> Element;
  for (unsigned I = 0; I != E.count; ++I) {
    const MDNode *Op = N->getOperand(I);
    SEC_ASSERT(Op && Op->getNumOperands());
    const Constant *C =
        mdconst::dyn_extract_or_null<Constant>(Op->getOperand(0));
    SEC_ASSERT(C);
    readInitializer(C, 16, Element);
    std::memcpy(Data.data() + 16 * I, Element.data(), 16);
  }
}

void VGPUEncoderBase::createCBUsageSection(Module &M) {
  ShaderObjectSectionEntry &E = Sections[SECT_CB_USAGE];
  std::vector<uint8_t> &Data = SectionData[SECT_CB_USAGE];
  NamedMDNode *Scs = M.getNamedMetadata("vgpu.cb.scs");
  if (M.getNamedMetadata("vgpu_binning") && Scs && Scs->getNumOperands() &&
      Scs->getOperand(Scs->getNumOperands() - 1)) {
    const MDNode *Last = Scs->getOperand(Scs->getNumOperands() - 1);
    Data.assign(8, 0);
    putWord(Data, 0, uint32_t(intOperand(Last, 0)));
    putWord(Data, 1, uint32_t(intOperand(Last, 1)));
    E.count = 1;
    E.size = 8;
    return;
  }
  NamedMDNode *Usage = M.getNamedMetadata("vgpu_cbusagedata");
  if (!Usage || !Usage->getNumOperands() || !Usage->getOperand(0))
    return;
  const MDNode *Node = Usage->getOperand(0);
  Data.assign(8, 0);
  bool HasData = true;
  if (Node->getNumOperands()) {
    const Constant *C =
        mdconst::dyn_extract_or_null<Constant>(Node->getOperand(0));
    if (!C) {
      HasData = false;
    } else if (isa<ConstantAggregateZero>(C)) {
      // 0, 0.
    } else if (auto *CDS = dyn_cast<ConstantDataSequential>(C)) {
      StringRef Raw = CDS->getRawDataValues();
      std::memcpy(Data.data(), Raw.data(), std::min<size_t>(Raw.size(), 8));
    } else if (isa<ConstantArray>(C) || isa<ConstantStruct>(C)) {
      // Elements 0 and 1 count as data, as the data-array form does.
      for (unsigned I = 0; I != 2 && I != C->getNumOperands(); ++I)
        if (auto *CI = dyn_cast<ConstantInt>(C->getOperand(I)))
          putWord(Data, I, uint32_t(CI->getZExtValue()));
    } else {
      HasData = false;
    }
  }
  if (!HasData) {
    Data.clear();
    return;
  }
  E.count = 1;
  E.size = 8;
}

void VGPUEncoderBase::createInstrStatsSection(Module &M) {
  ShaderObjectSectionEntry &E = Sections[SECT_INSTR_STATS];
  E.count = 1;
  E.size = E.elementSize;
  std::vector<uint8_t> &Data = SectionData[SECT_INSTR_STATS];
  Data.assign(E.size, 0);
  uint32_t U = sumFirstOperands(M, "vgpu.tex.sam.in.loop.unroll.if.possible");
  uint32_t N = sumFirstOperands(M, "vgpu.tex.sam.in.loop.if.not.unroll");
  uint32_t L = sumFirstOperands(M, "vgpu.tex.sam.in.loop");
  // The texture samples the module's machine functions hold.
  uint32_t P = 0;
  for (Function &F : M)
    if (!F.isDeclaration())
      if (MachineFunction *MF = getMachineFunctionFor(F)) {
        auto W = Walked.find(MF);
        if (W != Walked.end()) {
          P += W->second.TexSamples;
          continue;
        }
        for (MachineBasicBlock &MBB : *MF)
          for (MachineInstr &MI : MBB)
            P += VGPUInstrInfo::isTexSample(MI);
      }
  putWord(Data, 5, U - N + L + P);
  putWord(Data, 6, L);
}

void VGPUEncoderBase::createResumeCountSection() {
  ShaderObjectSectionEntry &E = Sections[SECT_RESUME_COUNT];
  E.count = 1;
  E.size = 8;
  SectionData[SECT_RESUME_COUNT].assign(8, 0);
  putWord(SectionData[SECT_RESUME_COUNT], 1,
          (TM.getModuleResumeCount() + 1) & ~1u);
}

void VGPUEncoderBase::createTargetBlobSection() {
  ShaderObjectSectionEntry &E = Sections[SECT_TARGET_BLOB];
  if (E.elementSize == 0)
    return;
  const std::string &Blob = TM.getObjGenState().TargetBlob;
  E.count = 1;
  E.size = 4 + uint32_t(Blob.size());
  std::vector<uint8_t> &Data = SectionData[SECT_TARGET_BLOB];
  Data.assign(E.size, 0);
  putWord(Data, 0, uint32_t(Blob.size()));
  std::memcpy(Data.data() + 4, Blob.data(), Blob.size());
}

void VGPUEncoderBase::createStageRecords(Module &M) {
  if (HasStageMeta) {
    createStageRecord(M, SECT_STAGE_INFO, "__vorx_DXMetaInfo");
    createImmediateConstBufSection(M);
    createDefaultConstBufSection();
    createClipPlaneSection(M);
    bool DummyGS = (Header.objectFlags & 4) && (ShaderType == 5 || ShaderType == 0);
    if (DummyGS || ShaderType == 3)
      createStageRecord(M, SECT_GS_INFO, "__vorx_GSMetaInfo");
    if (ShaderType == 2)
      createComputeRecord(M);
    if (ShaderType == 4)
      createStageRecord(M, SECT_HS_INFO, "__vorx_HSMetaInfo");
    if (ShaderType == 5)
      createStageRecord(M, SECT_DS_INFO, "__vorx_DSMetaInfo");
    ShaderObjectSectionEntry &P = Sections[SECT_PREALLOC_CODE];
    P.size = P.elementSize;
    P.count = 1;
    SectionData[SECT_PREALLOC_CODE].assign(P.size, 0);
  }
  createCBUsageSection(M);
  if (ShaderType == 1)
    createStageRecord(M, SECT_PS_INFO, "__vorx_PSMetaInfo");
  createInstrStatsSection(M);
  if (AtLeastMk3) {
    if (ShaderType == 2 || ShaderType == 7)
      createComputeInputRegs(M);
    createResumeCountSection();
    sizeInitialTextureSections();
  }
  NextInitialTexture = 0;
  BoolMasks = 0;
  for (Function &F : M)
    if (!F.isDeclaration())
      if (MachineFunction *MF = getMachineFunctionFor(F)) {
        auto W = Walked.find(MF);
        if (W != Walked.end()) {
          BoolMasks += W->second.BoolBranches;
          continue;
        }
        for (MachineBasicBlock &MBB : *MF)
          for (MachineInstr &MI : MBB)
            BoolMasks += MI.getOpcode() == VGPU::BRAC;
      }
  sizePatchSections();
  createTargetBlobSection();
}

// ---------------------------------------------------------------------------
// Shader information record.

void VGPUEncoderBase::writeShaderInfoRecord(Module &M, uint32_t F,
                                            uint32_t H) {
  VGPUObjGenState &S = TM.getObjGenState();
  std::vector<uint8_t> &R = SectionData[SECT_SHADER_INFO];
  if (R.size() != 80)
    R.assign(80, 0);
  std::fill(R.begin(), R.end(), 0);

  // Constant registers are numbered from 0x20000000.
  uint32_t C = S.HighestRegWord > 0x1FFFFFFFu ? S.HighestRegWord - 0x1FFFFFFFu
                                              : 0;
  if (HasStageMeta && C >= 4 * ConstRegIndexLimit)
    C = ConstEnd;
  uint32_t ConstVec4 = C;
  if (ApplicationType != 2) {
    if (HasStageMeta)
      ConstVec4 = MaxConst >= 0 && uint32_t(MaxConst) > C
                      ? uint32_t(MaxConst) / 4 + 1
                      : (C + 3) / 4;
    else
      ConstVec4 = MaxConst >= 0 ? uint32_t(MaxConst) / 4 + 1 : 0;
    if (ShaderType != 1) {
      auto It = Labels.find("main");
      putWord(R, 1, It == Labels.end() ? 0 : uint32_t(It->second));
    }
  }
  putWord(R, 2, S.ModuleStackSize > 0 ? uint32_t(S.ModuleStackSize) : 0);

  if (4 * uint64_t(F) + 2 * uint64_t(H) >= 193)
    fatalEncodeError(1893, "Exceeded limit of the number of GPR");

  uint32_t Mode = TM.getPreallocRegisterFuncState();
  uint32_t Flags = 0;
  Flags |= DerivativeUse ? 1u : 0;
  Flags |= A0Used ? 2u : 0;
  Flags |= CallSeen ? 4u : 0;
  Flags |= HalfALUSlots > FullALUSlots ? 8u : 0;
  Flags |= ShaderType == 1 && EndsWithSample ? 16u : 0;
  Flags |= StibSeen && AtLeastMk2 ? 32u : 0;
  Flags |= A0Written ? 1u << 13 : 0;
  if (AtLeastMk3 && Mode == 2)
    Flags |= 1u << 8;
  // Per-fiber memory: function attribute 18 of "main" says it has none.
  const Function *Main = M.getFunction("main");
  bool MainAttr18 = Main && TM.getFunctionAttr(Main, 18) != 0;
  if (IsMidSetKind) {
    SEC_ASSERT(!MainAttr18);
    Flags |= 1u << 11;
  } else if (HasStageMeta && ((Main && !MainAttr18) || !AtLeastMk3)) {
    Flags |= 1u << 11;
  }
  if (M.getNamedMetadata("vgpu_binning"))
    Flags |= 1u << 6;
  if (M.getNamedMetadata("vgpu.use.instance.based.perwave.uniform"))
    Flags |= 1u << 12;
  if (PreambleBlock)
    Flags |= 1u << 15;
  if (S.TexturePatchR24)
    Flags |= 1u << 9;

  // The stage record's bindless flags and UAV slot masks.
  std::vector<uint8_t> &Stage = SectionData[SECT_STAGE_INFO];
  if (Stage.size() >= 4 * 26) {
    uint32_t StageFlags = getWord(Stage, 25);
    StageFlags |= DescriptorUse ? 1u << 18 : 0;
    StageFlags |= DescriptorUseLdc ? 1u << 17 : 0;
    StageFlags |= BindlessSeen ? (1u << 15 | 1u << 16) : 0;
    if (IsMk4) {
      StageFlags |= ResourceRead ? 1u << 24 : 0;
      StageFlags |= ResourceWrite ? 1u << 25 : 0;
    }
    putWord(Stage, 25, StageFlags);
    // The UAV register file has 64 slots.
    for (uint32_t Slot = 0; Slot != 64; ++Slot) {
      uint32_t Bit = 1u << (Slot % 32);
      if ((ResourceReadMask >> Slot) & 1)
        putWord(Stage, 19 + Slot / 32, getWord(Stage, 19 + Slot / 32) | Bit);
      if ((ResourceWriteMask >> Slot) & 1)
        putWord(Stage, 21 + Slot / 32, getWord(Stage, 21 + Slot / 32) | Bit);
    }
    // A stage that refers to a UAV slot (words 17 and 18) uses UAVs.
    if (getWord(Stage, 17) | getWord(Stage, 18) | ResourceRead | ResourceWrite)
      putWord(Stage, 25, getWord(Stage, 25) | 1u << 22);
  }

  uint32_t Footprint = Mode == 2 ? std::max(F, (H + 1) / 2) : F + (H + 1) / 2;
  if (HasStageMeta && TM.getRegisterBudget() == 2) {
    Flags |= 1u << 10;
    if (SectionData[SECT_STAGE_INFO].size() >= 16)
      putWord(SectionData[SECT_STAGE_INFO], 3, 1);
  }

  putWord(R, 3, F);
  putWord(R, 4, H);
  putWord(R, 5, BarySeen || BaryCount ? 1 : 0);
  putWord(R, 6, ConstVec4);
  putWord(R, 7, KillCount);
  putWord(R, 8, Flags);
  putWord(R, 9, FullCompEnd);
  putWord(R, 10, HalfCompEnd);
  putWord(R, 11, ConstEnd);
  putWord(R, 12, UniformCountA);
  putWord(R, 13, UniformCountB);
  const vgpu::VGPUTargetFeatures &Features =
      ST.getVGPUTriple().getGPUFeatures();
  putWord(R, 14, Features.hasTable() ? uint32_t(Features.getValue(19)) : 0);
  if (Footprint) {
    const std::vector<uint8_t> &CS = SectionData[SECT_CS_INFO];
    if (ShaderType == 2 && CS.size() >= 36) {
      // The compute variant: work-group size, local memory, flags.
      uint64_t P = uint64_t(getWord(CS, 0)) * getWord(CS, 1) * getWord(CS, 2);
      uint32_t CF = getWord(CS, 8);
      putWord(R, 15,
              ST.getMaxWavesForWorkgroup(
                  Footprint, unsigned(std::min<uint64_t>(P, 0xFFFFFFFFu)),
                  getWord(CS, 7), CF & 2, Mode, CF & 1));
    } else {
      putWord(R, 15, ST.getMaxWavesForRegs(Footprint, Mode));
    }
  }
  putWord(R, 16, Mode << 16 | (ST.getWaveGranule(1) & 0xFFFF));

  // The encoder's instruction counts around the texture-sampling words.
  std::vector<uint8_t> &I = SectionData[SECT_INSTR_STATS];
  if (I.size() == 40) {
    static const unsigned WordOf[8] = {0, 1, 2, 3, 4, 7, 8, 9};
    for (unsigned K = 0; K != 8; ++K)
      putWord(I, WordOf[K], Stats[K]);
  }
}

void VGPUEncoderBase::completeStageSections() {
  std::vector<uint8_t> &PS = SectionData[SECT_PS_INFO];
  if (ShaderType == 1 && PS.size() >= 4) {
    bool ReadsInputs = BarySeen || NextInitialTexture != 0;
    uint32_t W0 = getWord(PS, 0);
    if (ReadsInputs)
      W0 |= PerPixelDerivative ? 5u : 1u;
    putWord(PS, 0, W0);
  }
  std::vector<uint8_t> &Stage = SectionData[SECT_STAGE_INFO];
  if (HasStageMeta && Stage.size() >= 12)
    // FirstEndIndex is the index just past the first END.
    putWord(Stage, 2, FirstEndIndex > 0 ? uint32_t(8 * FirstEndIndex) : 0);
}

// ---------------------------------------------------------------------------
// Line table.

std::string llvm::lineTablePath(StringRef Directory, StringRef File) {
  SmallString<128> Path;
  if (File.starts_with("/")) {
    Path = File;
  } else if (File.ends_with(".bc")) {
    Path = Directory;
    sys::path::append(Path, sys::path::stem(File));
    Path += ".cl";
  } else {
    Path = Directory;
    sys::path::append(Path, File);
  }
  return std::string(Path.str());
}

uint32_t VGPUEncoderBase::sizeLineTable(Module &M) {
  if (!EmitLineTable)
    return 0;
  uint64_t Entries = 0, ScopeLess = 0;
  StringSet<> Paths;
  DebugLoc Previous;
  bool HavePrevious = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    MachineFunction *MF = getMachineFunctionFor(F);
    if (!MF)
      continue;
    for (MachineBasicBlock &MBB : *MF)
      for (MachineInstr &MI : MBB) {
        if (MI.isBundledWithPred())
          continue;
        const DebugLoc &DL = MI.getDebugLoc();
        if ((HavePrevious && DL == Previous) || !DL) {
          Previous = DL;
          HavePrevious = true;
          continue;
        }
        Previous = DL;
        HavePrevious = true;
        ++Entries;
        if (const DIScope *Scope = DL.get()->getScope())
          Paths.insert(lineTablePath(Scope->getDirectory(), Scope->getFilename()));
        else
          ++ScopeLess;
      }
  }
  if (Entries == 0 || Entries == ScopeLess)
    return 0;
  uint64_t Size = 8 + 20 * Entries + 260 * uint64_t(Paths.size());
  SEC_ASSERT(Size <= 0xFFFFFFFFull);
  return uint32_t(Size);
}

void VGPUEncoderBase::writeLineTable() {
  ShaderObjectSectionEntry &E = Sections[SECT_LINE_TAB];
  if (E.size == 0)
    return;
  SEC_ASSERT(!LineMap.empty());
  uint64_t Need = 8 + 20 * uint64_t(LineMap.size()) +
                  260 * uint64_t(FileNames.size());
  SEC_ASSERT(Need <= E.size);
  std::vector<uint8_t> &Data = SectionData[SECT_LINE_TAB];
  Data.assign(E.size, 0);
  putWord(Data, 0, uint32_t(FileNames.size()));
  putWord(Data, 1, uint32_t(LineMap.size()));
  uint32_t W = 2;
  for (const auto &L : LineMap) {
    putWord(Data, W++, uint32_t(L.first));
    putWord(Data, W++, uint32_t(L.second.File));
    putWord(Data, W++, L.second.Line);
    putWord(Data, W++, L.second.Column);
    putWord(Data, W++, L.second.Inlined ? 1 : 0);
  }
  uint8_t *P = Data.data() + 4 * W;
  for (size_t I = 0; I != FileNames.size(); ++I, P += 260) {
    writeObjectWord(P, uint32_t(I));
    size_t N = std::min<size_t>(FileNames[I].size(), 255);
    std::memcpy(P + 4, FileNames[I].data(), N);
  }
}

// ---------------------------------------------------------------------------
// Encoder-fed sections.

void VGPUEncoderBase::appendSectionElement(uint32_t Type, uint32_t &Counter,
                                           const uint32_t *Words,
                                           unsigned NumWords) {
  const ShaderObjectSectionEntry &E = Sections[Type];
  // An append past the count the section was sized with is an internal
  // error, never a write past its buffer.
  SEC_ASSERT(Counter < E.count && 4 * NumWords <= E.elementSize);
  std::vector<uint8_t> &Data = SectionData[Type];
  SEC_ASSERT(uint64_t(Counter + 1) * E.elementSize <= Data.size());
  for (unsigned I = 0; I != NumWords; ++I)
    writeObjectWord(Data.data() + size_t(Counter) * E.elementSize + 4 * I,
                    Words[I]);
  ++Counter;
}

void VGPUEncoderBase::sizeInitialTextureSections() {
  VGPUObjGenState &S = TM.getObjGenState();
  uint32_t Loads = TM.InitialTextureCount;
  ShaderObjectSectionEntry &L = Sections[SECT_INIT_TEX_LOAD_TAB];
  L.count = Loads;
  L.size = Loads * L.elementSize;
  SectionData[SECT_INIT_TEX_LOAD_TAB].assign(L.size, 0);
  for (uint32_t I = 0; I != Loads; ++I)
    putWord(SectionData[SECT_INIT_TEX_LOAD_TAB], 12 * I + 8, IdentitySwizzle);
  ShaderObjectSectionEntry &Info = Sections[SECT_INIT_TEX_INFO];
  if (Loads || TM.InitialConstFormed) {
    Info.count = 1;
    Info.size = Info.elementSize;
    SectionData[SECT_INIT_TEX_INFO].assign(Info.size, 0);
    putWord(SectionData[SECT_INIT_TEX_INFO], 0, S.InitialBary ? 2 : 0);
  }
  NextInitialTexture = 0;
}

void VGPUEncoderBase::recordInitialTextureLoad(const MachineInstr &MI) {
  ShaderObjectSectionEntry &L = Sections[SECT_INIT_TEX_LOAD_TAB];
  SEC_ASSERT(NextInitialTexture < L.count);
  std::vector<uint8_t> &Data = SectionData[SECT_INIT_TEX_LOAD_TAB];
  uint32_t Base = 12 * NextInitialTexture;
  auto put = [&](uint32_t W, int64_t V) { putWord(Data, Base + W, uint32_t(V)); };
  unsigned Opc = MI.getOpcode();
  bool Bary = Opc == VGPU::IBARY;
  if (Opc == VGPU::ITEXMUL) {
    put(7, 1);
    uint32_t Swizzle = 0;
    for (unsigned K = 0; K != 8; ++K)
      Swizzle |= uint32_t(immOperand(MI, 14 + K) & 7) << (3 * K);
    put(8, Swizzle);
    // The load multiplies by the constant slot: section 35 word 1 names
    // it, and a constant swizzle below 4 needs one.
    bool ReadsConst = false;
    for (unsigned K = 4; K != 8; ++K)
      ReadsConst |= ((Swizzle >> (3 * K)) & 7) < 4;
    SEC_ASSERT(!ReadsConst || TM.InitialInputOffset != ~0u);
    std::vector<uint8_t> &Info = SectionData[SECT_INIT_TEX_INFO];
    if (TM.InitialInputOffset != ~0u && Info.size() == 48)
      putWord(Info, 1, TM.InitialInputOffset / 4);
  }
  if (Bary) {
    put(0, immOperand(MI, 4));
    put(6, 0);
    put(5, immOperand(MI, 5));
  } else {
    int64_t Bindless = immOperand(MI, 10);
    put(9, Bindless);
    put(0, immOperand(MI, 6));
    put(6, immOperand(MI, 9));
    put(5, immOperand(MI, 13));
    put(1, immOperand(MI, Bindless ? 11 : 7));
    put(2, immOperand(MI, Bindless ? 12 : 8));
    put(10, Bindless ? immOperand(MI, 7) : 0);
    put(11, Bindless ? immOperand(MI, 8) : 0);
  }
  // The first destination that is not one of the registers 236-239, moved
  // back by the number of those skipped.
  unsigned NumDst = Bary ? 2 : 4, Skipped = 0;
  int HW = -1;
  for (unsigned I = 0; I != NumDst && I < MI.getNumOperands(); ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!MO.isReg())
      continue;
    int N = VGPURegisterInfo::getHWRegNum(MO.getReg());
    if (N >= 236 && N <= 239) {
      ++Skipped;
      continue;
    }
    SEC_ASSERT(MO.getReg() != 0);
    HW = VGPURegisterInfo::getHWRegNum(MO.getReg().id() - Skipped);
    break;
  }
  SEC_ASSERT(HW >= 0);
  put(3, HW);
  uint32_t Mask = uint32_t(VGPUInstrInfo::getInstrFlagsImm(MI) & 15);
  put(4, Mask);
  if (Mask && uint32_t(HW) < 192) {
    uint32_t Top = uint32_t(HW) + (31 - uint32_t(llvm::countl_zero(Mask)));
    if (getWord(Data, Base + 5) == 1)
      markFullRegUsed(Top, nullptr);
    else
      markHalfRegUsed(Top);
  }
  ++NextInitialTexture;
}

void VGPUEncoderBase::recordInitialConstant(const MachineInstr &MI) {
  std::vector<uint8_t> &Info = SectionData[SECT_INIT_TEX_INFO];
  SEC_ASSERT(Info.size() == 48);
  putWord(Info, 0, getWord(Info, 0) | 4);
  // The constant slot is the input offset the optimizer recorded.
  uint32_t Slot = TM.InitialInputOffset == ~0u ? 0 : TM.InitialInputOffset;
  putWord(Info, 1, Slot / 4);
}

void VGPUEncoderBase::clearEndOfQuad() {
  std::vector<uint8_t> &Info = SectionData[SECT_INIT_TEX_INFO];
  if (Info.size() == 48)
    putWord(Info, 0, getWord(Info, 0) & ~2u);
}

void VGPUEncoderBase::finishInitialTextureInfo() {
  std::vector<uint8_t> &Info = SectionData[SECT_INIT_TEX_INFO];
  if (Info.size() != 48)
    return;
  const std::vector<uint8_t> &Loads = SectionData[SECT_INIT_TEX_LOAD_TAB];
  bool X = false, Y = false;
  for (uint32_t I = 0; I != NextInitialTexture; ++I) {
    uint32_t Format = getWord(Loads, 12 * I + 5);
    if (Format == 0 || Format == 2 || Format == 4 || Format == 6)
      continue;
    uint32_t Dst = getWord(Loads, 12 * I + 3), Mask = getWord(Loads, 12 * I + 4);
    X |= Dst == 0 && (Mask & 1);
    Y |= (Dst == 0 && (Mask & 2)) || (Dst == 1 && (Mask & 1));
  }
  if (X && Y)
    putWord(Info, 0, getWord(Info, 0) | 1);
}

void VGPUEncoderBase::mergeInitialTextureLoads() {
  VGPUObjGenState &S = TM.getObjGenState();
  const ShaderObjectSectionEntry &Out = Sections[SECT_OUTPUT_SYM_TAB];
  const std::vector<uint8_t> &Symbols = SectionData[SECT_OUTPUT_SYM_TAB];
  std::vector<uint8_t> &Loads = SectionData[SECT_INIT_TEX_LOAD_TAB];
  const std::vector<uint8_t> &Info = SectionData[SECT_INIT_TEX_INFO];
  if (Out.count != 1 || Symbols.size() < 168 || !S.OnlyPlaceholderCode ||
      NextInitialTexture != 2 || Info.size() != 48)
    return;
  auto at = [&](uint32_t Load, uint32_t W) { return getWord(Loads, 12 * Load + W); };
  if (at(0, 6) || at(1, 6) || at(0, 4) != 3 || at(1, 4) != 3)
    return;
  uint32_t W0 = getWord(Info, 0);
  if (!(W0 & 1) || (W0 & 4) || at(0, 5) != at(1, 5))
    return;
  uint32_t Format = at(0, 5), Kind = getWord(Symbols, 22);
  if (!((Format == 1 && Kind == 0) || (Format == 0 && Kind == 1)))
    return;
  uint32_t D0 = at(0, 3), D1 = at(1, 3), R = getWord(Symbols, 23);
  if (D1 == D0 + 2 && D0 == R) {
  } else if (D0 == D1 + 2 && D1 == R) {
    std::swap_ranges(Loads.begin(), Loads.begin() + 48, Loads.begin() + 48);
  } else {
    return;
  }
  putWord(Loads, 4, 3);
  putWord(Loads, 6, 6);
  putWord(Loads, 12 + 4, 12);
  putWord(Loads, 12 + 6, 6);
}

void VGPUEncoderBase::copyInitialTextureSections() {
  copySection(SECT_INIT_TEX_LOAD_TAB);
  copySection(SECT_INIT_TEX_INFO);
}

void VGPUEncoderBase::sizePatchSections() {
  VGPUObjGenState &S = TM.getObjGenState();
  auto size = [&](uint32_t Type, uint32_t Count) {
    ShaderObjectSectionEntry &E = Sections[Type];
    E.count = Count;
    E.size = Count * E.elementSize;
    SectionData[Type].assign(E.size, 0);
  };
  if (S.TexturePatchA) {
    size(SECT_ASTC_STATIC_READS, StaticASTCReads);
    size(SECT_ASTC_DYNAMIC_READS, DynamicASTCReads);
  }
  if (S.TexturePatchB) {
    size(SECT_GATHER_READS, GatherReads);
    size(SECT_GATHER_EXTRACTS, GatherExtracts);
  }
  if (S.TexturePatchR24)
    size(SECT_R24_READS, R24Reads);
  if (AtLeastMk3)
    size(SECT_BOOL_CF_MASKS, BoolMasks);
  StaticASTCAppended = DynamicASTCAppended = GatherReadsAppended =
      GatherExtractsAppended = R24Appended = BoolMasksAppended = 0;
}

void VGPUEncoderBase::recordASTCRead(uint32_t Index, uint32_t FirstTexture,
                                     uint32_t NumTextures,
                                     const MachineOperand *Texture) {
  if (Texture && Texture->isImm()) {
    uint32_t W[3] = {Index, uint32_t(Texture->getImm()), 1};
    appendSectionElement(SECT_ASTC_STATIC_READS, StaticASTCAppended, W, 3);
  } else {
    uint32_t W[3] = {Index, FirstTexture, NumTextures};
    appendSectionElement(SECT_ASTC_DYNAMIC_READS, DynamicASTCAppended, W, 3);
  }
}

void VGPUEncoderBase::recordGatherRead(uint32_t Index, uint32_t FirstTexture,
                                       uint32_t NumTextures, bool Workaround) {
  uint32_t W[4] = {Index, FirstTexture, NumTextures, Workaround ? 1u : 0u};
  appendSectionElement(SECT_GATHER_READS, GatherReadsAppended, W, 4);
}

void VGPUEncoderBase::recordGatherExtract(uint32_t Index, uint32_t Component,
                                          bool Reversed, uint32_t FirstTexture,
                                          uint32_t NumTextures,
                                          unsigned Opcode) {
  uint32_t Flags = (Opcode == VGPU::ISHLRGBri ? 1u : 0) |
                   (Opcode == VGPU::ISHRRGBri ? 2u : 0) | (Reversed ? 4u : 0);
  uint32_t W[5] = {Index, Component, FirstTexture, NumTextures, Flags};
  appendSectionElement(SECT_GATHER_EXTRACTS, GatherExtractsAppended, W, 5);
}

void VGPUEncoderBase::recordR24Read(uint32_t Index, uint32_t Texture,
                                    uint32_t Sampler) {
  uint32_t W[3] = {Index, Texture, Sampler};
  appendSectionElement(SECT_R24_READS, R24Appended, W, 3);
}

void VGPUEncoderBase::recordBoolMask(const MachineInstr &MI) {
  uint32_t W[5];
  for (unsigned I = 0; I != 5; ++I)
    W[I] = uint32_t(immOperand(MI, I));
  appendSectionElement(SECT_BOOL_CF_MASKS, BoolMasksAppended, W, 5);
}

// The same tests as the counting pre-pass (padTextureInstrs), so that the
// appends stay within the counts the sections were sized with.
void VGPUEncoderBase::recordTexturePatchPoints(const MachineInstr &MI,
                                               const VGPUInstrWord &W) {
  VGPUObjGenState &S = TM.getObjGenState();
  uint32_t Index = uint32_t(InstrIndex);
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::BRAC && AtLeastMk3) {
    recordBoolMask(MI);
    return;
  }
  uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
  uint32_t First = uint32_t(F >> 41) & 255, Count = uint32_t(F >> 49) & 255;
  if (Opc == VGPU::ISHLRGBri || Opc == VGPU::ISHRRGBri) {
    if (S.TexturePatchB)
      recordGatherExtract(Index, uint32_t(F >> 25) & 3, (F >> 30) & 1, First,
                          Count, Opc);
    return;
  }
  if (VGPUInstrInfo::getInstrCategory(MI) != CatTexture)
    return;
  uint64_t Attr = VGPU::getTexAttributes(MI);
  if (S.TexturePatchB && (Attr >> 14) & 1)
    recordGatherRead(Index, First, Count, (Attr >> 15) & 1);
  unsigned Mask = F & 15;
  if (!Mask || !VGPU::isPatchableTexRead(VGPUInstrInfo::getHwSubOpcode(MI) & 31,
                                         Mask, Attr,
                                         VGPUInstrInfo::getTexResultType(MI)))
    return;
  if (S.TexturePatchR24 && isR24TexRead(MI)) {
    recordR24Read(Index, (W.Lo >> 25) & 127, (W.Lo >> 21) & 15);
    return;
  }
  if (S.TexturePatchA)
    recordASTCRead(Index, First, Count,
                   VGPUInstrInfo::getTexResourceOperand1(MI));
}

void VGPUEncoderBase::copyPatchSections() {
  VGPUObjGenState &S = TM.getObjGenState();
  if (S.TexturePatchA) {
    copySection(SECT_ASTC_STATIC_READS);
    copySection(SECT_ASTC_DYNAMIC_READS);
  }
  if (S.TexturePatchB) {
    SEC_ASSERT(GatherReadsAppended == Sections[SECT_GATHER_READS].count);
    SEC_ASSERT(GatherExtractsAppended == Sections[SECT_GATHER_EXTRACTS].count);
    copySection(SECT_GATHER_READS);
    copySection(SECT_GATHER_EXTRACTS);
  }
  if (S.TexturePatchR24) {
    SEC_ASSERT(R24Appended == Sections[SECT_R24_READS].count);
    copySection(SECT_R24_READS);
  }
  if (AtLeastMk3)
    copySection(SECT_BOOL_CF_MASKS);
}
