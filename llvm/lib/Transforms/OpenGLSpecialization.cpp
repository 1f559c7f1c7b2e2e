//===- OpenGLSpecialization.cpp - Fold link-time specialization values ----===//
//
// Name mode replaces sampler reads of resources given by name with their
// values; identifier mode replaces the reads of SPIR-V specialization
// constants with the request's value or their default.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cstring>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

constexpr uint32_t SymbolKindSampler = 14;
constexpr uint32_t SymbolKindImage = 27;

// The interface stage code of the module (0 vertex ... 5 compute).
unsigned stageIndex(const Module &M) {
  // Missing or short language data keeps these defaults; Kind then stays 0 and neither Lang 4 test
  // below can match. A Lang that no test covers ends up as stage 5.
  uint32_t Lang = contract::LangOther, Kind = 0;
  if (const GlobalVariable *GV =
          M.getGlobalVariable(contract::ShaderLang, true))
    if (GV->hasInitializer())
      if (auto *CDS = dyn_cast<ConstantDataSequential>(GV->getInitializer())) {
        if (CDS->getNumElements() > 0)
          Lang = uint32_t(CDS->getElementAsInteger(0));
        if (CDS->getNumElements() > 1)
          Kind = uint32_t(CDS->getElementAsInteger(1));
      }
  if (Lang == 1)
    return 4;
  if (Lang == 0)
    return 0;
  // Lang 4 needs Kind to tell two stages apart: the pair {4, 12} gives stage 1 and {4, 13} gives
  // stage 2.
  if (Lang == 8 || (Lang == 4 && Kind == 12))
    return 1;
  if (Lang == 9 || (Lang == 4 && Kind == 13))
    return 2;
  if (Lang == 2)
    return 3;
  return 5;
}

// Copies the 32-bit word at byte offset 4 * Index, so Index 2 reads bytes 8 to 11. memcpy puts no
// alignment demand on E.Value. Bounds are not checked here: the caller must compare
// ResourceValueSize first.
uint32_t readWord(const VGPUSpecializationEntry &E, unsigned Index) {
  uint32_t W;
  std::memcpy(&W, static_cast<const char *>(E.Value) + 4 * Index, 4);
  return W;
}

// Integers take the word sign-extended, so 0xFFFFFFFF becomes -1 in a 64-bit type too.
// Floating-point types take it as the bits of a 32-bit float and convert that value to Ty, so a
// half result is rounded from a float.
Constant *scalarFromWord(Type *Ty, uint32_t W) {
  if (Ty->isIntegerTy())
    return ConstantInt::get(Ty, int64_t(int32_t(W)), /*IsSigned=*/true);
  VGPU_ASSERT(Ty->isFloatingPointTy(), "specialization of a non-number");
  float F;
  std::memcpy(&F, &W, 4);
  return ConstantFP::get(Ty, double(F));
}

// Lane 0 of a constant sampler descriptor, or -1 when it has none.
int64_t descriptorKey(const Value *V) {
  // An all-zero vector is neither a ConstantVector nor a ConstantDataVector and needs its own
  // test. Its key 0 is a usable location, which is why failure is reported as -1.
  if (isa<ConstantAggregateZero>(V))
    return 0;
  // ConstantVector covers mixed cases such as <i32 5, i32 undef>, which yields 5. Vectors of plain
  // i32 constants are stored as ConstantDataVector and handled below.
  if (auto *CV = dyn_cast<ConstantVector>(V)) {
    Constant *E = CV->getOperand(0);
    if (E->isNullValue() && E->getType()->isIntegerTy())
      return 0;
    if (auto *CI = dyn_cast<ConstantInt>(E))
      return int64_t(uint32_t(CI->getZExtValue()));
    return -1;
  }
  if (auto *CDV = dyn_cast<ConstantDataVector>(V))
    if (CDV->getElementType()->isIntegerTy())
      return int64_t(uint32_t(CDV->getElementAsInteger(0)));
  return -1;
}

} // namespace

// Fills the table that runOnModule searches: locationValues in name mode, idValues in identifier
// mode. Name mode goes through two steps, from symbol metadata to a name-to-location map, then
// from entry names to locations. The tables keep pointers into specInfo->Entries, so that array
// must outlive the replacement.
void OpenGLSpecialization::collect(Module &M) {
  unsigned Stage = stageIndex(M);
  std::map<std::string, uint32_t> Locations;
  if (!byIdentifier) {
    NamedMDNode *Consts = M.getNamedMetadata(contract::SymbolsConst);
    // Without constant symbols nothing can be matched by name.
    if (!Consts)
      return;
    for (MDNode *Node : Consts->operands()) {
      if (!Node || Node->getNumOperands() == 0 ||
          !mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0)))
        continue;
      VGPUSymbolInfo Info;
      decodeSymbolInfo(Node, Info);
      // The low 20 bits of layout are the location that is later compared with lane 0 of the
      // call's descriptor.
      if (Info.kind == SymbolKindSampler || Info.kind == SymbolKindImage)
        Locations.emplace(Info.value->getName().str(),
                          uint32_t(Info.layout & 0xFFFFF));
    }
  }
  for (uint32_t I = 0; I < specInfo->Count; ++I) {
    const VGPUSpecializationEntry &E = specInfo->Entries[I];
    // Bit N of the mask stands for stage N, so a mask of 0x12 covers stages 1 and 4.
    if (!(E.ShaderStageMask & (1u << Stage)))
      continue;
    if (!byIdentifier) {
      if (E.Kind != 1)
        continue;
      VGPU_ASSERT(E.IsIdentifier == 0, "name entry given by number");
      if (!E.Name)
        continue;
      StringRef Name(E.Name);
      // Names with a member or index part, such as block.color or lights[0], are passed over.
      if (Name.contains('.') || Name.contains('['))
        continue;
      auto It = Locations.find(Name.str());
      if (It != Locations.end())
        locationValues.emplace(It->second, &E);
    } else if (E.Kind == 0) {
      idValues.emplace(E.Identifier, &E);
    }
  }
}

bool OpenGLSpecialization::runOnModule(Module &M) {
  // Without specInfo nothing is collected, yet the walk still runs: identifier mode can fold a
  // call to the default in its operand 1.
  if (specInfo)
    collect(M);
  // Replacements are gathered during the walk and applied after it, since erasing a call inside
  // the loop would invalidate the instruction iterator.
  SmallVector<std::pair<CallInst *, Value *>, 8> Replaced;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *C = dyn_cast<CallInst>(&I);
        Function *Callee = C ? C->getCalledFunction() : nullptr;
        if (!Callee || !Callee->isIntrinsic())
          continue;
        unsigned Id = getIntrinsicID(*Callee);
        Type *Ty = C->getType();
        if (!byIdentifier) {
          if ((Id != VI::vgpu_isampler && Id != VI::vgpu_fsampler) ||
              C->arg_size() < 2)
            continue;
          int64_t Key = descriptorKey(C->getArgOperand(1));
          if (Key < 0)
            continue;
          auto It = locationValues.find(uint32_t(Key));
          if (It == locationValues.end())
            continue;
          const VGPUSpecializationEntry &E = *It->second;
          Constant *New;
          if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
            // Each lane takes one 32-bit word whatever the element type, so a four-lane result
            // needs at least 16 bytes, even with half lanes.
            unsigned N = VT->getNumElements();
            VGPU_ASSERT(E.Value && E.ResourceValueSize >= 4 * N,
                        "specialization value too short");
            SmallVector<Constant *, 4> Lanes;
            for (unsigned L = 0; L < N; ++L)
              Lanes.push_back(scalarFromWord(VT->getElementType(),
                                             readWord(E, L)));
            New = ConstantVector::get(Lanes);
          } else {
            VGPU_ASSERT(E.Value && E.ResourceValueSize >= 4,
                        "specialization value too short");
            New = scalarFromWord(Ty, readWord(E, 0));
          }
          Replaced.push_back({C, New});
          continue;
        }
        if (Id != VI::vgpu_get_special_const_bool &&
            Id != VI::vgpu_get_special_const_float &&
            Id != VI::vgpu_get_special_const_int)
          continue;
        uint32_t Key = ~0u;
        if (auto *CI = dyn_cast<ConstantInt>(C->getArgOperand(0)))
          Key = uint32_t(CI->getZExtValue());
        auto It = idValues.find(Key);
        // The default is the starting point and a usable entry overrides it. With neither, New
        // stays null and the call is left in place.
        Value *New = C->arg_size() > 1 ? C->getArgOperand(1) : nullptr;
        // Two bytes are the least accepted, enough for a half. An entry with a null or shorter
        // value falls back to the default.
        if (It != idValues.end() && It->second->Value &&
            It->second->ResourceValueSize >= 2) {
          const VGPUSpecializationEntry &E = *It->second;
          // The value of a half constant is its raw 16-bit pattern, so 0x3C00 gives 1.0.
          // scalarFromWord would read four bytes and take them as a float.
          if (Ty->isHalfTy()) {
            uint16_t Bits;
            std::memcpy(&Bits, E.Value, 2);
            New = ConstantFP::get(Ty->getContext(),
                                  APFloat(APFloat::IEEEhalf(), APInt(16, Bits)));
          } else {
            VGPU_ASSERT(E.ResourceValueSize >= 4,
                        "specialization value too short");
            New = scalarFromWord(Ty, readWord(E, 0));
          }
        }
        if (New)
          Replaced.push_back({C, New});
      }
  }
  for (auto &[C, New] : Replaced) {
    C->replaceAllUsesWith(New);
    C->dropAllReferences();
    C->eraseFromParent();
  }
  return !Replaced.empty();
}

PreservedAnalyses OpenGLSpecializationPass::run(Module &M,
                                                ModuleAnalysisManager &) {
  if (!Impl.runOnModule(M))
    return PreservedAnalyses::all();
  // Calls were swapped for values without touching a block or branch, so the CFG analyses still
  // hold.
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
