//===- LLVMIRGenBuiltinInputs.cpp - Values and symbols of built-in inputs -===//
//
// The raw value a built-in input loads is not always what the shader sees:
// it may lack the draw's base vertex, have to be masked to the current
// sample, come from a driver-filled named constant or be a specialisation
// constant. emitBuiltinInputValue turns the raw load into that value, in
// front of the prologue point. Also here: the barycentric pairs, the point
// size foveation scale, and the built-in symbols the generator makes itself
// (gl_SampleID, gl_SampleMaskIn, the subgroup inputs, gl_FragCoord,
// gl_ViewID_OVR), each once per generator.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {
// Tested against Symbol::word1 at the end of emitBuiltinInputValue: when it is set, the value is
// asked for by specId and the raw load serves just for its type.
constexpr uint32_t Word1SpecConstant = 1u << 11;

// A null device or a missing feature table reads as a clear flag, so callers need no check of
// their own and fall back to the path for chips without the feature.
bool chipFlag(const vglc::DeviceInfo *Ctx, unsigned Bit) {
  if (!Ctx)
    return false;
  const vgpu::VGPUTargetFeatures &TF =
      const_cast<vglc::DeviceInfo *>(Ctx)->getTargetFeatures();
  return TF.hasTable() && TF.hasFlag0(Bit);
}

struct BarycentricKind {
  const char *Global, *I, *J;
  uint32_t Semantic;
};
// The position in the table is the Kind used by loadBarycentricCoordinates, which also writes it
// into the symbol metadata and uses it to index the cache. Reordering rows would pair a kind with
// the wrong global and semantic.
const BarycentricKind Barycentrics[6] = {
    {"__vorx_BARY_Coordinate_center", "__vorx_BARY_Coordinate_center_i",
     "__vorx_BARY_Coordinate_center_j", 9},
    {"__vorx_BARY_Coordinate_center_non_persp",
     "__vorx_BARY_Coordinate_center_non_persp_i",
     "__vorx_BARY_Coordinate_center_non_persp_j", 10},
    {"__vorx_BARY_Coordinate_centroid", "__vorx_BARY_Coordinate_centroid_i",
     "__vorx_BARY_Coordinate_centroid_j", 11},
    {"__vorx_BARY_Coordinate_centroid_non_persp",
     "__vorx_BARY_Coordinate_centroid_non_persp_i",
     "__vorx_BARY_Coordinate_centroid_non_persp_j", 12},
    {"__vorx_BARY_Coordinate_sample", "__vorx_BARY_Coordinate_sample_i",
     "__vorx_BARY_Coordinate_sample_j", 13},
    {"__vorx_BARY_Coordinate_sample_non_persp",
     "__vorx_BARY_Coordinate_sample_non_persp_i",
     "__vorx_BARY_Coordinate_sample_non_persp_j", 14},
};

// A highp scalar or vector type of a named constant or built-in symbol.
SymbolType plainType(uint16_t Code, uint32_t Basic, uint16_t Qualifier,
                     TArraySizes *Dims = nullptr) {
  // Dims supplies both the array mark and the first size; without it the size is 1.
  return SymbolType(Code, 3, Dims != nullptr, Qualifier,
                    Dims ? (*Dims)[0] : 1, 0, 0, nullptr, Dims, Basic, 0, 0, 0,
                    0, 4, 0, 3);
}

// Makes a one-dimensional size list holding N. It comes from the pool and its pointer goes into
// the SymbolType, so nothing here deletes it.
TArraySizes *dims(uint32_t N) {
  auto *D = newPoolObject<TArraySizes>();
  D->assign(1, N);
  return D;
}

// A null request, missing options and a view count of 0 all give 1. The per-view arrays sized from
// it therefore have an element 0 to read.
uint32_t viewCount(const vglc::ShaderRequest *C) {
  uint32_t N = C && C->getOptions() ? C->options().numViews() : 0;
  return N ? N : 1;
}
} // namespace

// Falls back to 32 when there is no device, no feature table or no positive entry in it.
unsigned LLVMIRGen::getSubgroupSize() const {
  if (context) {
    const vgpu::VGPUTargetFeatures &TF = context->getTargetFeatures();
    if (TF.hasTable()) {
      int32_t S = TF.getValue(vgpu::subgroupSize);
      if (S > 0)
        return unsigned(S);
    }
  }
  return 32;
}

// Finds the symbol of the constant by index and builds its variable on first use. Ty is the full
// memory type, and the element type is derived from it: [2 x <2 x i32>] is passed on together with
// i32.
IROperand *LLVMIRGen::createNamedConstantVariable(uint32_t Index,
                                                  const SymbolType &Type,
                                                  llvm::Type *Ty,
                                                  Constant *Init) {
  Symbol *Sym = getNamedConstantSymbol(Index, Type);
  // Makes repeated calls harmless: a constant that already has a value is returned as it is, and
  // Ty and Init are then ignored.
  if (Sym->operand && Sym->operand->info && Sym->operand->info->value)
    return Sym->operand;
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, stripToScalar(Ty), Sym, Ty, true, Init);
  IROperand *Op = createOperand(std::move(Info), 0, Sym);
  // Without this link the check above would fail on the next call and a second variable would be
  // made.
  Sym->operand = Op;
  return Op;
}

// Peels every array level, then one fixed vector level: [4 x <2 x float>] becomes float. A scalar
// comes back unchanged.
llvm::Type *LLVMIRGen::stripToScalar(llvm::Type *Ty) {
  while (auto *A = dyn_cast<ArrayType>(Ty))
    Ty = A->getElementType();
  if (auto *V = dyn_cast<FixedVectorType>(Ty))
    Ty = V->getElementType();
  return Ty;
}

// ---- Built-in input values ----

Value *LLVMIRGen::emitBuiltinInputValue(Value *Raw, Symbol *Sym,
                                        bool Suppress) {
  // Works in three stages: the switch on the qualifier either edits components in C or sets Whole,
  // a specialisation constant may then supply Whole, and the last lines choose what to return. Raw
  // has to be computed ahead of prologuePoint, since the instructions built here use it and are
  // placed in front of that point.
  VGPU_ASSERT(Raw && Sym, "built-in input without its value");
  VGPU_ASSERT(prologuePoint, "built-in input outside the prologue");
  IRBuilder<> B(prologuePoint);
  uint32_t Code = Sym->type.qualifier;
  bool Spirv = compiler && compiler->isSpirvInput();
  auto Options = compiler ? compiler->options() : vglc::ShaderOptions(nullptr);
  bool HasOptions = compiler && compiler->getOptions();
  // 0 stands for no device, so none of the family tests below match in that case.
  unsigned Family = context ? unsigned(context->getFamily()) : 0;
  // Matters for the sample mask alone. Suppress turns off the family 1 rule but not
  // perSampleShadingForced.
  bool PerSample = perSampleShadingForced ||
                   (Family == 1 && !Spirv && !Suppress);

  auto *RawVec = dyn_cast<FixedVectorType>(Raw->getType());
  unsigned Width = RawVec ? RawVec->getNumElements() : 1;
  // Components are split out only for the codes that replace some.
  bool Split = Code == 29 || Code == 36 || Code == 37 || Code == 43 ||
               Code == 62 || Code == 79;
  // For a scalar, C[0] is Raw itself. For a vector that is not split, each entry is the whole of
  // Raw, a placeholder that must not be inserted back as a component.
  SmallVector<Value *, 4> C;
  for (unsigned I = 0; I < Width; ++I)
    C.push_back(RawVec && Split ? B.CreateExtractElement(Raw, uint64_t(I))
                                : Raw);
  Value *Whole = nullptr; // a replacement of the whole value

  // Looks up and loads, but does not create: the global has to exist by now. The true argument
  // lets the lookup find globals with local linkage too.
  auto LoadNamed = [&](uint32_t Index) -> Value * {
    GlobalVariable *GV =
        module->getGlobalVariable(getNamedConstantName(Index), true);
    VGPU_ASSERT(GV, "named constant without its global");
    return B.CreateLoad(GV->getValueType(), getNamedPointer(GV));
  };

  switch (Code) {
  case 29: case 36: case 37: case 43: {
    // SPIR-V input gets a base added only if bit 14 of the symbol's flags asks for it; other input
    // gets one by default. A chip flag checked below can still cancel it, leaving the raw index as
    // it is.
    bool Base = !Spirv || (Sym->flags & (1u << 14));
    uint32_t Index = 0;
    if (Code == 37) {
      Base = Base && !chipFlag(context, vgpu::SupportOffsetInstanceIDInVFD);
      Index = NcBaseInstance;
    } else if (Code == 29 || Code == 36) {
      Base = Base && !chipFlag(context, vgpu::SupportOffsetVertexIDInVFD);
      Index = NcBaseVertex;
    } else {
      Base = false; // gl_TessCoord passes through
    }
    if (!Base)
      break;
    // LoadNamed needs the global, so it is made on demand. A newly made constant also has to be
    // registered with the interface and given a location; testing first keeps this from being
    // repeated for one that exists.
    if (!module->getGlobalVariable(getNamedConstantName(Index), true)) {
      IROperand *Op = createNamedConstantVariable(
          Index, plainType(StcScalar, 4, 6), i32Ty, zeroI32);
      registerInterfaceSymbol(Op->symbol);
      addSymbolCbLocation(Op->symbol);
    }
    Value *BaseValue = LoadNamed(Index);
    // The add needs equal types. Sign extension keeps a negative base negative, so a raw index of
    // 10 with a base of -4 gives 6.
    if (BaseValue->getType() != C[0]->getType())
      BaseValue = B.CreateSExtOrTrunc(BaseValue, C[0]->getType());
    C[0] = B.CreateAdd(C[0], BaseValue);
    break;
  }
  // These four are read wholly from foveation constants, and the raw load is dropped. Codes 34 and
  // 35 use the vertex constant, 34 taking components 0 and 1 as a pair and 35 taking component 2;
  // codes 73 and 74 take components 0 and 1 of the fragment constant.
  case 34: case 35: case 73: case 74: {
    Value *P = LoadNamed(Code <= 35 ? NcVSFoveationParameters
                                    : NcFSFoveationParameters);
    if (Code == 34) {
      Value *V = UndefValue::get(FixedVectorType::get(
          cast<FixedVectorType>(P->getType())->getElementType(), 2));
      V = B.CreateInsertElement(V, B.CreateExtractElement(P, uint64_t(0)),
                                uint64_t(0));
      Whole = B.CreateInsertElement(V, B.CreateExtractElement(P, uint64_t(1)),
                                    uint64_t(1));
    } else {
      Whole = B.CreateExtractElement(P, uint64_t(Code == 35 ? 2 : Code == 73 ? 0 : 1));
    }
    break;
  }
  case 31: case 32: case 33: {
    GlobalVariable *GV = module->getGlobalVariable("$drawParameters", true);
    VGPU_ASSERT(GV, "draw parameters without their global");
    IRValueInfoPtr Parts;
    readGlobalRegister(Parts, GV, 4, prologuePoint, 0, false, true);
    // Codes 31 to 33 map to components 0 to 2 of the register.
    Whole = Parts->getComponent(Code - 31);
    // Records which parameter was read, one bit each from bit 19 up: code 32 sets 0x100000.
    dxMetaInfo[25] |= 0x80000u << (Code - 31);
    break;
  }
  case 75:
    // If the global does not exist, Whole stays null and the raw value is returned.
    if (GlobalVariable *GV =
            module->getGlobalVariable("$constRam_framebufferTime", true)) {
      IRValueInfoPtr Parts;
      readGlobalRegister(Parts, GV, 2, prologuePoint, 0, false, false);
      Value *V = UndefValue::get(Raw->getType());
      for (unsigned I = 0; I < 2 && RawVec; ++I) {
        Value *P = Parts->getComponent(I);
        // A bitcast keeps the bits and does not convert the number, so both types must have the
        // same width.
        if (P->getType() != RawVec->getElementType())
          P = B.CreateBitCast(P, RawVec->getElementType());
        V = B.CreateInsertElement(V, P, uint64_t(I));
      }
      Whole = V;
    }
    break;
  case 80:
  case 59: {
    // Code 59 is the sample count in every case. Code 80 depends on the API type: for type 1 it is
    // the sample count, or the constant 1 when options are present and sample shading is off; for
    // other types it comes from a named constant.
    bool SampleCount = Code == 59;
    if (Code == 80) {
      if (Options.apiType() == 1) {
        if (!HasOptions || Options.enableSampleShading()) {
          SampleCount = true;
        } else {
          Whole = ConstantInt::get(Raw->getType(), 1);
        }
      } else {
        Value *N = LoadNamed(NcFragInvocationCount);
        Whole = Raw->getType() == i16Ty ? B.CreateTrunc(N, i16Ty) : N;
      }
    }
    if (SampleCount) {
      IROperand *Count = emitRGetInfoComponent(prologuePoint);
      Value *N = Count->info->getComponent(0);
      // An operand with a non-zero precision mode keeps the count in its own type, so the returned
      // value may then differ in type from Raw.
      bool Operand16 = Sym->operand && Sym->operand->getPrecisionMode() != 0;
      if (!Operand16 && N->getType() != Raw->getType())
        N = B.CreateSExtOrTrunc(N, Raw->getType());
      Whole = N;
    }
    break;
  }
  case 79: {
    uint32_t N = viewCount(compiler);
    auto *SizesTy = ArrayType::get(v2i32Ty, N);
    // Made here when the front end did not ask for it first.
    IROperand *Sizes = createNamedConstantVariable(
        NcFragmentSizeArray, plainType(StcUVec2, 4, 6, dims(N)), SizesTy,
        ConstantAggregateZero::get(SizesTy));
    // The first zero steps through the pointer and the second picks element 0 of the array, which
    // exists because viewCount is at least 1.
    Value *Ptr = B.CreateGEP(SizesTy, Sizes->info->value,
                             {zeroI32, zeroI32});
    Value *Size = B.CreateLoad(v2i32Ty, Ptr);
    Type *Elem = RawVec ? RawVec->getElementType() : Raw->getType();
    Value *X = B.CreateExtractElement(Size, uint64_t(0));
    Value *Y = B.CreateExtractElement(Size, uint64_t(1));
    // Both components come from the same i32 vector, so testing X settles Y as well. The
    // truncation relies on Elem being narrower than i32 here.
    if (X->getType() != Elem) {
      X = B.CreateTrunc(X, Elem);
      Y = B.CreateTrunc(Y, Elem);
    }
    if (chipFlag(context, vgpu::SupportVRS)) {
      // Has to be asked before the global is created. It limits the metadata record to the first
      // use; otherwise each use would append another one.
      bool Fresh = !module->getGlobalVariable("vFovQualityRegId", true);
      GlobalVariable *Q = moduleUpdater.getOrCreateNamedGlobal(
          "vFovQualityRegId", true, i32Ty, contract::KindSystemValueInput,
          nullptr, false);
      Q->setAlignment(Align(4));
      if (Fresh) {
        vgpu::VGPUSymbolInfo Info;
        Info.value = Q;
        Info.kind = 4;
        Info.field2 = 1;
        Info.field4 = 0x4d604;
        module->getOrInsertNamedMetadata(contract::SymbolsInput)
            ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(*llvmContext, Info));
      }
      Value *QV = B.CreateTrunc(B.CreateLoad(i32Ty, getNamedPointer(Q)), i16Ty);
      // Bit 1 of the register doubles both steps and bit 0 doubles just the x step. A value of 0
      // gives Dx 1 and Dy 1; a value of 3 gives Hi 1, so Dy is 1 << 1 = 2 and Dx is 1 << 2 = 4.
      // These are added to the size loaded above.
      Value *Hi = B.CreateLShr(B.CreateAnd(QV, 2), 1);
      Value *Dy = B.CreateShl(ConstantInt::get(i16Ty, 1), Hi);
      Value *Dx = B.CreateShl(ConstantInt::get(i16Ty, 1),
                              B.CreateAdd(B.CreateAnd(QV, 1), Hi));
      if (Elem != i16Ty) {
        Dx = B.CreateZExt(Dx, Elem);
        Dy = B.CreateZExt(Dy, Elem);
      }
      X = B.CreateAdd(X, Dx);
      Y = B.CreateAdd(Y, Dy);
    }
    // Components after the second keep their raw values, and a scalar input receives x alone.
    C[0] = X;
    if (C.size() > 1)
      C[1] = Y;
    break;
  }
  case 38:
  case 39:
    // Neither code changes the value; the case exists for its side effect on the barycentrics.
    // Code 39 takes part only when fragCoordKeepAlive is set.
    if (Code == 39 && !fragCoordKeepAlive)
      break;
    // The kind is read from bit 21 up, the same position at which loadBarycentricCoordinates
    // stores it in field5.
    if (Family > 1 && !barycentricKeepAliveDone)
      keepBarycentricsLive((Sym->interpolationWord >> 21) & 0xF, prologuePoint);
    break;
  case 83:
    if (Options.enableFSFovPatching())
      Whole = emitPointSizeFoveationScale(Raw, prologuePoint);
    break;
  case 62: {
    if (!PerSample)
      break;
    // The loaded index is kept in sampleIndexValue, so later calls reuse one load. On first
    // creation getSampleIDSymbol also turns on sampleShading.
    Value *Index = sampleIndexValue;
    if (!Index) {
      Symbol *SampleId = getSampleIDSymbol(symbolManager);
      GlobalVariable *GV = module->getGlobalVariable(SampleId->name, true);
      VGPU_ASSERT(GV, "sample index without its global");
      Index = B.CreateLoad(GV->getValueType(), getNamedPointer(GV));
      sampleIndexValue = Index;
    }
    // gl_SampleID is created as an i16, while the shift below works on i32.
    Index = B.CreateZExtOrTrunc(Index, i32Ty);
    // Keeps just the bit of the current sample: for sample 2 the bit is 4, so a raw mask of 0b1111
    // becomes 0b0100 and 0b1011 becomes 0.
    Value *Bit = B.CreateShl(oneI32, Index);
    Value *Mask = C[0];
    Value *Masked = B.CreateAnd(Mask, B.CreateZExtOrTrunc(Bit, Mask->getType()));
    // When per-sample shading is not forced, whether it applies is known only at run time: the
    // masked value is selected if the control constant equals 1, and the full mask otherwise.
    if (!perSampleShadingForced && Family == 1 && !Spirv) {
      Value *Control = LoadNamed(NcSampleFrequencyControl);
      Value *Is1 = B.CreateICmpEQ(Control, ConstantInt::get(Control->getType(), 1));
      Masked = B.CreateSelect(Is1, Masked, Mask, "");
    }
    C[0] = Masked;
    break;
  }
  default:
    break;
  }

  // A Whole set by the switch takes precedence over the specialisation constant, which in turn
  // takes precedence over edits made in C.
  if (!Whole && (Sym->word1 & Word1SpecConstant)) {
    // An id not seen before is entered with a null default, so the map also ends up listing ids
    // that have no recorded default.
    auto It = specConstantDefaults.find(uint32_t(Sym->specId));
    if (It == specConstantDefaults.end())
      It = specConstantDefaults.emplace(uint32_t(Sym->specId), nullptr).first;
    Type *Ty = Raw->getType();
    // i1 has to be tested first because it counts as an integer type as well. Vectors of integers
    // use the int intrinsic, and what remains uses the float one.
    unsigned Id = Ty->isIntegerTy(1)    ? VI::vgpu_get_special_const_bool
                  : Ty->isIntOrIntVectorTy() ? VI::vgpu_get_special_const_int
                                             : VI::vgpu_get_special_const_float;
    // No recorded default: the zero of the raw type.
    Constant *Default = It->second ? It->second : Constant::getNullValue(Ty);
    if (Id == VI::vgpu_get_special_const_bool) {
      // The bool call is built by hand, so the module's marker for specialisation constants is
      // added here too.
      module->getOrInsertNamedMetadata(contract::HasSpecConst);
      Function *F = VI::getDeclaration(*module, Id);
      CallInst *Call =
          B.CreateCall(F, {getI32Constant(uint32_t(Sym->specId)), Default});
      Call->addFnAttr(Attribute::NoUnwind);
      Whole = Call;
    } else {
      Whole = createSpecialConstantCall(uint32_t(Sym->specId), Id, Default,
                                        prologuePoint);
    }
  }
  if (Whole)
    return Whole;
  if (!RawVec)
    return C[0];
  // Must come before the rebuild: without a split, C holds copies of the whole vector and not its
  // components.
  if (!Split)
    return Raw;
  // Reached by split vectors even if no component was replaced; the result then equals Raw.
  Value *V = UndefValue::get(Raw->getType());
  for (unsigned I = 0; I < Width; ++I)
    V = B.CreateInsertElement(V, C[I], uint64_t(I));
  return V;
}

// Loads a pair once per kind and serves later calls from the cache, so the position of the first
// call has to dominate all later uses. UseEntryPoint helps with that by making callers share one
// place. On a cache hit InsertPoint is left alone.
IRValueInfo *LLVMIRGen::loadBarycentricCoordinates(unsigned Kind,
                                                   Instruction *&InsertPoint,
                                                   bool UseEntryPoint) {
  // Kinds outside the table are treated as kind 0, as in getBarycentricGlobalName, so name and
  // load agree.
  if (Kind > 5)
    Kind = 0;
  if (barycentrics[Kind])
    return barycentrics[Kind].get();
  const BarycentricKind &K = Barycentrics[Kind];
  auto *PairTy = FixedVectorType::get(floatTy, 2);
  // Its reads go through a named pointer, which is no use of the global: a
  // definition keeps the module's dead-global sweep from dropping it.
  GlobalVariable *GV = moduleUpdater.getOrCreateNamedGlobal(
      K.Global, true, PairTy, contract::KindBarycentricInput,
      UndefValue::get(PairTy), false);
  GV->setAlignment(Align(4));
  vgpu::VGPUSymbolInfo Info;
  Info.value = GV;
  Info.kind = contract::KindBarycentricInput;
  Info.field2 = 2;
  // The kind sits at bit 21 and the semantic at bit 8: kind 4 gives a field5 of 0x800000 and, with
  // semantic 13, a field4 of 0xc0d22.
  Info.field5 = Kind << 21;
  Info.field4 = 0xc0022u | K.Semantic << 8;
  module->getOrInsertNamedMetadata(contract::SymbolsInput)
      ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(*llvmContext, Info));
  // The first such call fixes the shared position. Later ones get it written back through the
  // InsertPoint reference, so the caller's own variable changes.
  if (UseEntryPoint) {
    if (entryInsertPoint)
      InsertPoint = entryInsertPoint;
    else
      entryInsertPoint = InsertPoint;
  }
  // May be null, in which case the loads and stores go through the generator's own insertion
  // helpers and not before a given instruction.
  Instruction *At = InsertPoint;
  Constant *Ptr = getNamedPointer(GV);
  auto Pair = makeInfo();
  for (unsigned C = 0; C < 2; ++C) {
    Value *P = ConstantExpr::getGetElementPtr(
        PairTy, Ptr, ArrayRef<Constant *>{zeroI32, getI32Constant(C)});
    auto *L = new LoadInst(floatTy, P, "", false, Align(4));
    if (At)
      L->insertBefore(At);
    else
      insertInstruction(L, nullptr, SafeMathNone);
    Pair->setComponent(C, L);
  }
  Pair->componentCount = 2;
  Pair->cachedVector = buildVector(*Pair, 2, At);
  // The components are also stored in two named scalar variables, so i and j can be reached there
  // as well as through the returned pair.
  for (unsigned C = 0; C < 2; ++C) {
    Value *Var = createNamedFloatVariable(C ? K.J : K.I);
    barycentricVariables[Kind][C] = Var;
    if (At)
      new StoreInst(Pair->getComponent(C), Var, false, getABIAlign(floatTy),
                    At);
    else
      createStore(Pair->getComponent(C), Var);
  }
  // The cache takes ownership, and the caller gets a plain pointer that it must not delete.
  barycentrics[Kind] = std::move(Pair);
  return barycentrics[Kind].get();
}

const char *LLVMIRGen::getBarycentricGlobalName(unsigned Kind) {
  return Barycentrics[Kind > 5 ? 0 : Kind].Global;
}

// Looks the name up before creating, since LLVM would give a second global of the same name a
// suffix and the two would no longer share a value.
Value *LLVMIRGen::createNamedFloatVariable(StringRef Name) {
  GlobalVariable *GV = module->getGlobalVariable(Name, true);
  if (!GV)
    GV = new GlobalVariable(*module, floatTy, false,
                            GlobalValue::InternalLinkage,
                            Constant::getNullValue(floatTy), Name);
  return GV;
}

Value *LLVMIRGen::emitPointSizeFoveationScale(Value *PointSize,
                                              Instruction *InsertBefore) {
  uint32_t N = viewCount(compiler);
  auto *ArrayTy = ArrayType::get(floatTy, N);
  IROperand *Scale = createNamedConstantVariable(
      NcPointSizeFovScale, plainType(StcScalar, 1, 6, dims(N)), ArrayTy,
      ConstantAggregateZero::get(ArrayTy));
  IRBuilder<> B(*llvmContext);
  placeBuilder(B, InsertBefore);
  Value *E = B.CreateLoad(floatTy, B.CreateGEP(ArrayTy, Scale->info->value,
                                                {zeroI32, zeroI32}));
  return B.CreateFMul(PointSize, E);
}

// ---- Built-in symbols ----

namespace {
// Builds symbol, variable and operand in that order, since each step needs the one before. It does
// not look for an existing symbol; the getters below keep the result and call it once.
Symbol *makeBuiltinSymbol(LLVMIRGen &G, SymbolManager *M, const char *Name,
                          uint16_t Code, uint16_t Qualifier, uint32_t Basic,
                          Type *ElementTy, uint32_t StorageClass,
                          uint32_t OperandKind, bool ClearWordStorage,
                          TArraySizes *Dims = nullptr) {
  VGPU_ASSERT(M, "built-in symbol without a symbol manager");
  SymbolType T = plainType(Code, Basic, Qualifier, Dims);
  Symbol *S = M->createSymbol(T, 0);
  S->name = Name;
  // The qualifier is split over two words, its low four bits at the top of locationWord and the
  // rest in addressWord. For 60, which is 0x3C, these are 0xC0000000 and 3.
  S->locationWord = uint32_t(Qualifier & 0xF) << 28;
  S->addressWord = Qualifier >> 4;
  S->storageClass = StorageClass;
  IRValueInfoPtr Info;
  G.createVariable(Info, Name, ElementTy, S, nullptr, false, nullptr);
  IROperand *Op = G.createOperand(std::move(Info), OperandKind, S);
  if (ClearWordStorage)
    Op->flags &= ~OperandWordStorage;
  S->operand = Op;
  return S;
}
} // namespace

Symbol *LLVMIRGen::getSampleIDSymbol(SymbolManager *M) {
  if (!sampleIndexSymbol) {
    sampleIndexSymbol = makeBuiltinSymbol(*this, M, "gl_SampleID", StcScalar,
                                          60, 2, i16Ty, 4, 3, false);
    // Set together with the symbol, so merely asking for gl_SampleID marks the shader as using
    // sample shading. On later calls M is not used.
    sampleShading = true;
  }
  return sampleIndexSymbol;
}

Symbol *LLVMIRGen::getSubgroupInvocationSymbol(SymbolManager *M) {
  if (!subgroupInvocationSymbol)
    subgroupInvocationSymbol =
        makeBuiltinSymbol(*this, M, "gl_SubgroupLocalInvocationId", StcScalar,
                          50, 2, i16Ty, 7, 3, false);
  return subgroupInvocationSymbol;
}

Symbol *LLVMIRGen::getSubgroupMaskSymbol(SymbolManager *M, uint32_t Q) {
  // Q indexes both the name table and the symbol slots after subtracting 54: 56 gives slot 2,
  // gl_SubgroupGtMask. The order of Names must follow the qualifiers.
  VGPU_ASSERT(Q >= 54 && Q <= 58, "no subgroup mask of this qualifier");
  static const char *Names[5] = {"gl_SubgroupEqMask", "gl_SubgroupGeMask",
                                 "gl_SubgroupGtMask", "gl_SubgroupLeMask",
                                 "gl_SubgroupLtMask"};
  // A reference to the slot, so the assignment below fills the cache itself.
  Symbol *&S = subgroupMaskSymbols[Q - 54];
  if (!S)
    S = makeBuiltinSymbol(*this, M, Names[Q - 54], 12, uint16_t(Q), 4, i32Ty, 4,
                          4, false);
  return S;
}

// Built by hand and not with makeBuiltinSymbol because it has to be a one-element array in memory
// on both paths; getSampleIndexFromMask relies on that.
Symbol *LLVMIRGen::getSampleMaskInSymbol(SymbolManager *M) {
  if (sampleMaskInSymbol)
    return sampleMaskInSymbol;
  VGPU_ASSERT(M, "built-in symbol without a symbol manager");
  TArraySizes *D = dims(1);
  SymbolType T = plainType(StcScalar, 2, 62, D);
  Symbol *S = M->createSymbol(T, 0);
  S->name = "gl_SampleMaskIn";
  S->flags |= Symbol::FlagArray;
  S->locationWord = uint32_t(62 & 0xF) << 28;
  S->addressWord = 62 >> 4;
  S->storageClass = 4;
  IRValueInfoPtr Info;
  if (!nativeIntegers) {
    VGPU_ASSERT((S->flags & Symbol::FlagArray) && S->type.arraySizes &&
                    S->type.arraySizes->size() == 1,
                "gl_SampleMaskIn is an array of one dimension");
    auto *Ty = ArrayType::get(i32Ty, (*S->type.arraySizes)[0]);
    GlobalVariable *GV = moduleUpdater.getOrCreateNamedGlobal(
        S->name, true, Ty, S->storageClass, nullptr, false);
    Info = makeInfo();
    // In a named address space the null pointer of that space stands in for the global's address;
    // elsewhere the global itself is used.
    Info->value = contract::isNamedAddrSpace(GV->getAddressSpace())
                      ? static_cast<Value *>(ConstantPointerNull::get(
                            PointerType::get(*llvmContext, GV->getAddressSpace())))
                      : GV;
    // The pointer does not carry the type it points to, so the array type is recorded here for
    // getSampleIndexFromMask to read.
    Info->storageType = GV->getValueType();
    Info->componentCount = 1;
  } else {
    // An array in memory as well: gl_HelperInvocation reads its word 0.
    createVariable(Info, S->name, i32Ty, S,
                   ArrayType::get(i32Ty, (*S->type.arraySizes)[0]), false,
                   nullptr);
  }
  S->operand = createOperand(std::move(Info), 2, S);
  return sampleMaskInSymbol = S;
}

Symbol *LLVMIRGen::getFragCoordSymbol(SymbolManager *M) {
  if (!fragCoordSymbol) {
    fragCoordSymbol = makeBuiltinSymbol(*this, M, "gl_FragCoord", 3, 39, 1,
                                        floatTy, 4, 0, true);
    // Added with an OR so that the qualifier bits already in the word survive: 39 >> 4 is 2, and
    // the result is 0x800002.
    fragCoordSymbol->addressWord |= 4u << 21;
  }
  return fragCoordSymbol;
}

Symbol *LLVMIRGen::getViewIDSymbol(SymbolManager *M) {
  if (!viewIDSymbol) {
    viewIDSymbol = makeBuiltinSymbol(*this, M, "gl_ViewID_OVR", StcScalar, 76,
                                     2, i32Ty, 4, 2, true);
    // Clears the qualifier bits that makeBuiltinSymbol has just written into both words, so this
    // has to follow the call.
    viewIDSymbol->locationWord = 0;
    viewIDSymbol->addressWord = 0;
  }
  return viewIDSymbol;
}

// Turns the mask back into an index by counting the trailing zeros of word 0: 0b0100 gives 2. This
// is the reverse of the shift in emitBuiltinInputValue, and with several bits set the lowest one
// wins. The result is not cached, so each call emits a new load.
IROperand *LLVMIRGen::getSampleIndexFromMask(SymbolManager *M) {
  Symbol *Mask = getSampleMaskInSymbol(M);
  const IRValueInfo &Info = *Mask->operand->info;
  auto *Ty = dyn_cast_or_null<ArrayType>(Info.storageType);
  VGPU_ASSERT(Ty && Info.value, "gl_SampleMaskIn is not an array in memory");
  Value *P = createElementPointerAt(Ty, Info.value, 0);
  auto *L = new LoadInst(Ty->getElementType(), P, "", false, Align(4));
  insertInstruction(L, nullptr, SafeMathNone);
  moduleUpdater.setSafeMathMode(L, SafeMathNone);
  Function *Ctz = VI::getDeclaration(*module, VI::ctz, {i32Ty});
  Value *Index = createCallInst(Ctz, {L}, "", SafeMathNone);
  auto Out = makeInfo();
  Out->setComponent(0, Index);
  Out->componentCount = 1;
  return createOperand(std::move(Out), CreatorSigned);
}
