//===- StageNamedConstants.cpp - Named constants and constant limits ------===//
//
// Values a linked stage only learns at draw time become named constants:
// records in the stage's symbol data that the driver fills, and globals
// the module reads. This file holds the records the link adds, the named
// constants each stage needs by its kind, and the number of constant
// registers a program may index.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/StageNamedConstants.h"

#include "gl_core/MetaDataFree.h"
#include "gl_core/Utils.h"
#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/link/Linker.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/TargetParser/Triple.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Gives a linked stage the constants whose values are filled in at draw time.
// createStageNamedConstants looks at a stage's inputs, kind and options, decides which constants
// are needed and hands the stage's record keeper to the module updater with each request.
// placeNamedConstant then appends a record behind the current end of the stage's constant block
// and stores the new end in the block's descriptor, so the order of requests decides the offsets.
// setConstantStoreLimits is independent of that: it picks one register limit for the whole program
// and writes it into the stage modules.
constexpr uint32_t NamedConstantBlockId = 14;

constexpr uint32_t TypeCodeUint = 7;
constexpr uint32_t TypeCodeUVec3 = 19;
constexpr uint32_t TypeCodePointer64 = 96;
constexpr uint32_t TypeCodeViewIndex = 206;

const VGLC_GLSL_BLOCK_MEMBER *member(const VGLC_GLSL_SYMBOL &R) {
  return static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(R.blockMember);
}

} // namespace

VGLC_GLSL_SYMBOL *StageNamedConstantRecords::findBlock(VGLC_GLSL_SYMBOLDATA &D) {
  // Searches the active records, so a block that compaction has moved behind the active count is
  // not found and placeNamedConstant would append a new one. Records without a name are passed
  // over before the string compare.
  for (uint32_t I = 0; I < activeRecordCount(D, KindUniformBlock); ++I) {
    VGLC_GLSL_SYMBOL &R = D.symbols[KindUniformBlock][I];
    if (R.name && std::strcmp(R.name, contract::NamedConstantBlockName) == 0)
      return &R;
  }
  return nullptr;
}

uint32_t StageNamedConstantRecords::measureBlock() const {
  // The result is the furthest end of any placed constant, not a sum, so gaps and overlaps do not
  // matter. Members at offset 0 size 8 and offset 16 size 12 give 28. With neither records nor
  // metadata the block starts at size 0.
  uint32_t Size = 0;
  for (uint32_t I = 0; I < activeRecordCount(Data, KindNamedConstant); ++I)
    if (const VGLC_GLSL_BLOCK_MEMBER *Info =
            member(Data.symbols[KindNamedConstant][I]))
      Size = std::max(Size, Info->offset + Info->size);
  llvm::NamedMDNode *List = M ? M->getNamedMetadata(contract::CbLocations) : nullptr;
  for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
    llvm::MDNode *N = List->getOperand(I);
    auto *Words = N->getNumOperands() > 1
                      ? llvm::mdconst::dyn_extract_or_null<llvm::Constant>(
                            N->getOperand(1))
                      : nullptr;
    // Reads one word of the location entry; an element that is absent or not an integer constant
    // counts as 0, so a malformed entry cannot raise the size.
    auto Word = [&](unsigned K) -> uint64_t {
      auto *C = Words ? llvm::dyn_cast_or_null<llvm::ConstantInt>(
                            Words->getAggregateElement(K))
                      : nullptr;
      return C ? C->getZExtValue() : 0;
    };
    // Word 4 is used as the end of the constant, on a par with offset plus size above.
    if (Words && Word(0) == contract::CbNamedConstant)
      Size = std::max(Size, uint32_t(Word(4)));
  }
  return Size;
}

NamedConstantPlacement StageNamedConstantRecords::placeNamedConstant(
    uint32_t Index, const char *Name, uint32_t TypeCode,
    llvm::ArrayRef<uint32_t> Dims) {
  // The block of the stage's named constants; a new one when there is none.
  VGLC_GLSL_SYMBOL *Block = findBlock(Data);
  if (!Block) {
    Block = L.appendSymbolRecord(Data, KindUniformBlock);
    if (!Block)
      VGPU_UNREACHABLE("no memory for the named-constant block");
    Block->name = L.copySymbolString(contract::NamedConstantBlockName);
    // Gives 0xFFFF000E: the upper half is all ones and the lower half holds the block id.
    Block->location = 0xFFFF0000u | NamedConstantBlockId;
    Block->kindWord = 0;
  }
  // Reached for a block just appended as well as for one that came without a descriptor. The size
  // must be measured before the new constant's record is appended, since that record has to land
  // behind what is already there.
  if (!Block->blockMember) {
    uint32_t Size = measureBlock();
    Block->blockMember = L.allocateSymbolBlock(sizeof(VGLC_GLSL_BLOCK_MEMBER));
    if (!Block->blockMember)
      VGPU_UNREACHABLE("no memory for the named-constant block");
    static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Block->blockMember)->size = Size;
  }
  auto *BlockInfo = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Block->blockMember);
  uint32_t BlockSize = BlockInfo->size;
  // Computes the place without changing the block; the new size is stored further down, once the
  // record exists.
  NamedConstantPlacement P = layoutNamedConstant(BlockSize, TypeCode, Dims);
  // The record may move the block's array; look the block up again.
  VGLC_GLSL_SYMBOL *R = L.appendSymbolRecord(Data, KindNamedConstant);
  Block = findBlock(Data);
  if (!R || !Block)
    VGPU_UNREACHABLE("no memory for a named-constant record");
  BlockInfo = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(Block->blockMember);
  // The stored size is where the next call starts, so leaving it out would put two constants at
  // the same place.
  BlockInfo->size = P.blockSize;
  R->name = L.copySymbolString(Name);
  R->flags = QualActiveBit;
  auto *Info = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
      L.allocateSymbolBlock(sizeof(VGLC_GLSL_BLOCK_MEMBER)));
  auto *Description = static_cast<VGLC_GLSL_SYMBOL_DESCRIPTION *>(
      L.allocateSymbolBlock(sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)));
  if (!Info || !Description)
    VGPU_UNREACHABLE("no memory for a named-constant record");
  Info->parent = Block;
  Info->offset = P.offset;
  // The size runs from the constant's own offset to the new end of the block. With offset 16 and a
  // new block size of 28 it is 12; padding in front of the offset is not counted.
  Info->size = P.blockSize - P.offset;
  R->blockMember = Info;
  // The index kept here is how createStageNamedConstants later recognizes a constant that the
  // stage already has.
  Description->code = Index;
  R->description = Description;
  // The low byte of the type word holds the number of dimensions and the next byte the type code,
  // hence the cap of 255. A plain uvec3 (19) gives 0x1300, a two-dimensional uint array (7) gives
  // 0x0702.
  uint32_t DimCount = uint32_t(std::min<size_t>(Dims.size(), 255));
  R->typeWord = DimCount | (TypeCode & 0xFF) << 8;
  if (DimCount) {
    auto *List =
        static_cast<uint32_t *>(L.allocateSymbolBlock(4 * DimCount));
    if (!List)
      VGPU_UNREACHABLE("no memory for a named-constant record");
    std::memcpy(List, Dims.data(), 4 * DimCount);
    R->arraySizes = List;
    // Holds the outermost dimension alone; the full list is in arraySizes.
    R->arraySize = Dims[0];
    R->flags |= QualArrayBit;
  }
  return P;
}

void *Linker::allocateSymbolBlock(uint32_t Size) {
  return request->allocate(SymbolAuxRecordKind, Size, 1);
}

NamedConstantLinker &Linker::getNamedConstantLinker(uint32_t Position) {
  // Made on first use and kept. The keeper holds a reference to the stage's symbol data and the
  // module pointer of that first call, so it does not follow a later change of modules[Position].
  if (!namedConstantLinkers[Position])
    namedConstantLinkers[Position] =
        std::make_unique<StageNamedConstantRecords>(*this, symbolData[Position],
                                                    modules[Position]);
  return *namedConstantLinkers[Position];
}

void Linker::createStageNamedConstants(uint32_t Position, LLVMModuleUpdater &U) {
  llvm::Module &M = *modules[Position];
  uint32_t P = stageCodes[Position];
  NamedConstantLinker &Link = getNamedConstantLinker(Position);
  bool Wide = llvm::Triple(M.getTargetTriple()).isArch64Bit();
  auto Create = [&](uint32_t Index, uint32_t TypeCode) {
    U.createNamedConstant(Index, Link, TypeCode, {});
  };
  // Base addresses exist as two different constants, one per pointer width. A 64-bit module gets
  // the wide index with a 64-bit pointer type, any other the narrow index as a uint.
  auto CreatePointer = [&](uint32_t Narrow, uint32_t WideIndex) {
    if (Wide)
      Create(WideIndex, TypeCodePointer64);
    else
      Create(Narrow, TypeCodeUint);
  };

  // 1. What the inputs read.
  bool ReadsViewIndex = false, ReadsPatchVertices = false;
  if (llvm::NamedMDNode *List = M.getNamedMetadata(contract::SymbolsInput))
    for (llvm::MDNode *N : List->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      // Entries whose variable no longer exists are not inputs the stage reads, so they must not
      // ask for a constant.
      if (!llvm::isa_and_nonnull<llvm::GlobalVariable>(Info.value))
        continue;
      // With positionFlags[4] set the lowering takes the view index from the stage interface, so
      // no constant is needed for it.
      if (!positionFlags[4] && !isSPIRV &&
          ((Info.field4 >> 8) & 0xFF) == TypeCodeViewIndex)
        ReadsViewIndex = true;
      if (P == VGLC_STAGE_TESS_CONTROL && ((Info.layout >> 28) & 0xF) == 9 &&
          ((Info.layout >> 32) & 0xF) == 2)
        ReadsPatchVertices = true;
    }
  // 2.
  if (ReadsViewIndex)
    Create(NcViewID, TypeCodeUint);
  // 3. By stage.
  bool ControlPoints = M.getNamedMetadata("vgpu.tcs.input.controlpoints");
  switch (P) {
  case VGLC_STAGE_TESS_CONTROL:
    CreatePointer(NcPatchBase32, NcPatchBase64);
    CreatePointer(NcTessFactorBase32, NcTessFactorBase64);
    // Without an evaluation stage the record size is known at run time.
    if (isSeparable || !M.getGlobalVariable(contract::DSMetaInfo, true))
      for (uint32_t I : {NcTessFactorSize, NcTessOuterSize, NcDisableVPrim})
        Create(I, TypeCodeUint);
    // When the module carries the control-point metadata, neither the vertex count nor the patch
    // vertex count is requested, even if an input reads the latter.
    if (!ControlPoints) {
      Create(NcVertexCount, TypeCodeUint);
      if (ReadsPatchVertices)
        Create(NcPatchVerticesIn, TypeCodeUint);
    }
    // Left out only when both metadata nodes are present; one of them alone still leads to the
    // constant.
    if (!(ControlPoints && M.getNamedMetadata("vgpu.previous.vertex.size")))
      Create(NcLWMPrimSize, TypeCodeUint);
    break;
  case VGLC_STAGE_TESS_EVAL:
    CreatePointer(NcPatchBase32, NcPatchBase64);
    if (isSeparable) {
      for (uint32_t I : {NcControlPointCount, NcControlPointSize, NcPatchConstSize})
        Create(I, TypeCodeUint);
      if (M.getGlobalVariable("gl_PatchVerticesIn", true))
        Create(NcPatchVerticesIn, TypeCodeUint);
    }
    break;
  case VGLC_STAGE_GEOMETRY:
    if (isSeparable)
      Create(NcLWMPrimSize, TypeCodeUint);
    break;
  case VGLC_STAGE_COMPUTE: {
    const vgpu::VGPUTargetFeatures &F = device.getTargetFeatures();
    bool Global = F.hasTable() && F.hasFlag0(vgpu::needSharedVarToGMEMWA);
    int32_t Local = F.hasTable() ? F.getValue(vgpu::localMemorySize) : 0;
    // Shared variables that fit into local memory need no base address, unless the chip flag
    // forces them out. Clamping to 0 comes before the unsigned compare: a local size of -1 would
    // otherwise turn into a huge number and everything would seem to fit. Without a feature table
    // the local size is 0, so any shared memory at all gets the constants.
    if (!Global && U.getSharedMemorySize() <= uint64_t(std::max(Local, 0)))
      break;
    CreatePointer(NcSharedMemBase32, NcSharedMemBase64);
    // The shader may have brought its own work-group count, so the records are searched first to
    // keep a second one from being added.
    bool HasWorkGroups = false;
    VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
    for (uint32_t I = 0; I < activeRecordCount(D, KindNamedConstant); ++I) {
      const VGLC_GLSL_SYMBOL &R = D.symbols[KindNamedConstant][I];
      auto *Description =
          static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(R.description);
      HasWorkGroups |= Description && Description->code == NcComputeNumWorkGroups;
    }
    if (!HasWorkGroups)
      Create(NcComputeNumWorkGroups, TypeCodeUVec3);
    break;
  }
  default:
    break;
  }
}

void Linker::setConstantStoreLimits(llvm::Module **Stages, uint32_t &Limit) {
  const vgpu::VGPUTargetFeatures &F = device.getTargetFeatures();
  // The limit when nothing below lowers it: 448 registers for families under 3, otherwise 512.
  uint32_t Plain = device.getFamily() < 3 ? 448 : 512;
  bool Shared = false;
  bool Supported = F.hasTable() && F.hasFlag0(12);
  const uint32_t *Options =
      shaderCount ? shaders[0]->options.allVGLCOptions : nullptr;
  // Tests a bit of the second option word of the first stage, which speaks for the whole program.
  // A link without stages answers false.
  auto Option = [&](unsigned Bit) {
    return Options && (Options[1] >> Bit & 1);
  };
  if (!Supported) {
    Limit = Plain;
  } else {
    bool ComputeFirst = shaderCount && stageCodes[0] == VGLC_STAGE_COMPUTE;
    if (Option(20) && !(Option(31) && ComputeFirst)) {
      int32_t Capacity = F.getValue(12);
      // The first stage that has a uniform block of kind 19 decides, and later stages are not
      // looked at. If stage 0 has none and stage 1 has one of 256 bytes, a capacity of 1024 makes
      // Shared true; a 2048-byte block there makes it false, whatever stage 2 holds.
      for (uint32_t I = 0; I < shaderCount; ++I) {
        const VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
        const VGLC_GLSL_SYMBOL *Deciding = nullptr;
        for (uint32_t K = 0; K < activeRecordCount(D, KindUniformBlock); ++K)
          if (D.symbols[KindUniformBlock][K].kindWord == 19) {
            Deciding = &D.symbols[KindUniformBlock][K];
            break;
          }
        if (!Deciding)
          continue;
        const VGLC_GLSL_BLOCK_MEMBER *Info = member(*Deciding);
        // The sign is tested before the cast, because a negative capacity would become a large
        // unsigned value and accept any block.
        Shared = Info && Capacity >= 0 && Info->size <= uint32_t(Capacity);
        break;
      }
    }
    Limit = Shared ? 496 : (Option(27) ? 496 : Plain);
  }
  for (uint32_t I = 0; I < shaderCount; ++I) {
    llvm::Module *M = Stages[I];
    if (!M)
      continue;
    llvm::LLVMContext &C = M->getContext();
    // Adds an operand to the list instead of replacing one, so a second call on the same module
    // would leave two limits in it.
    M->getOrInsertNamedMetadata("vgpu.constant_store.reg.index.limits")
        ->addOperand(llvm::MDNode::get(
            C, llvm::ConstantAsMetadata::get(
                   llvm::ConstantInt::get(llvm::Type::getInt32Ty(C), Limit))));
    if (!Shared)
      continue;
    M->getOrInsertNamedMetadata("vgpu.enable.shared.constant");
    llvm::GlobalVariable *Meta = M->getNamedGlobal(contract::DXMetaInfo);
    if (!Meta)
      VGPU_UNREACHABLE("stage module without its meta information");
    std::vector<uint32_t> Words;
    readGlobalIntArray(Meta, Words);
    VGPU_ASSERT(Words.size() > 25, "meta-information array too short");
    // Read, changed and written back as a whole, so the other bits of word 25 and the other words
    // keep their values.
    Words[25] |= 0x4000u;
    writeGlobalIntArray(Meta, Words);
  }
}
