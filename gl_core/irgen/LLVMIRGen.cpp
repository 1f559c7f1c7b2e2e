//===- LLVMIRGen.cpp - Generator construction and module set-up -----------===//
//
// Construction writes the first items of the IR contract: the target triple
// and data layout, the shader-language global, the markers of the options
// and the stage, and binds the module updater.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/ShaderRequest.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/ADT/bit.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

// Sets up an empty module for one shader stage and later frees it or hands it over. The
// constructor puts the target triple into the LLVM context, caches common types and constants,
// creates the module and binds the updater to it. Until a function body exists, a block without a
// parent serves as the insertion point. takeModule passes the module to the caller, after which
// the destructor frees what the generator still owns. The lookups at the end cache alignments and
// constants, and alignment misses need the module to be present.
LLVMIRGen::LLVMIRGen(vglc::ShaderRequest *Owner, unsigned Stage,
                     const char *ModuleName, bool HonourMediump)
    : stage(Stage), compiler(Owner) {
  if (!Owner || !ModuleName)
    VGPU_UNREACHABLE("");
  llvmContext = Owner->getLLVMContext();
  context = Owner->getDevice();
  if (!llvmContext || !context)
    VGPU_UNREACHABLE("");
  vglc::ShaderOptions Options = Owner->options();

  // This comes before the module is made because the module's triple and is64Bit are both read
  // back from the context.
  vgpu::setTargetTriple(*llvmContext,
                        context->getTargetTriple(Options.use64BitAddr()),
                        false);
  combineKind = llvmContext->getMDKindID(contract::Combine);

  LLVMContext &C = *llvmContext;
  i1Ty = Type::getInt1Ty(C);
  i32Ty = Type::getInt32Ty(C);
  i16Ty = Type::getInt16Ty(C);
  i8Ty = Type::getInt8Ty(C);
  i64Ty = Type::getInt64Ty(C);
  floatTy = Type::getFloatTy(C);
  halfTy = Type::getHalfTy(C);
  voidTy = Type::getVoidTy(C);
  v4i32Ty = FixedVectorType::get(i32Ty, 4);
  v2i16Ty = FixedVectorType::get(i16Ty, 2);
  v2i32Ty = FixedVectorType::get(i32Ty, 2);
  samplerHandleType = Options.enableBindlessTexture() ? i32Ty : i16Ty;

  // Constants are uniqued in the LLVM context and not owned by the module, so these pointers stay
  // valid after takeModule.
  zeroI32 = ConstantInt::get(i32Ty, 0);
  zeroI64 = ConstantInt::get(i64Ty, 0);
  zeroI16 = ConstantInt::get(i16Ty, 0);
  oneI32 = ConstantInt::get(i32Ty, 1);
  oneI16 = ConstantInt::get(i16Ty, 1);
  zeroF32 = ConstantFP::get(C, APFloat(0.0f));
  // Negative zero compares equal to zero but is a different constant, so it needs its own field
  // beside zeroF32.
  negZeroF32 = ConstantFP::get(C, APFloat(-0.0f));
  zeroF16 = ConstantFP::get(C, APFloat::getZero(APFloat::IEEEhalf()));
  oneF32 = ConstantFP::get(C, APFloat(1.0f));
  oneF16 = ConstantFP::get(C, APFloat::getOne(APFloat::IEEEhalf()));
  negOneF32 = ConstantFP::get(C, APFloat(-1.0f));
  // APFloat::getOne(Sem, true) of LLVM 19 reads -1 as an unsigned integer
  // and gives +infinity.
  negOneF16 = ConstantFP::get(C, -APFloat::getOne(APFloat::IEEEhalf()));
  i16_255 = ConstantInt::get(i16Ty, 255);
  i32_255 = ConstantInt::get(i32Ty, 255);
  i16_8 = ConstantInt::get(i16Ty, 8);
  i32_16 = ConstantInt::get(i32Ty, 16);
  i32_24 = ConstantInt::get(i32Ty, 24);

  module = new Module(ModuleName, C);
  module->setTargetTriple(vgpu::getTargetTriple(C).getLLVMTripleText());

  if (HonourMediump)
    contract::setMarker(*module, contract::Mediump);
  // Types are uniqued in a context, so comparing pointers is enough to tell the 32-bit bindless
  // handle from the 16-bit one.
  if (samplerHandleType == i32Ty)
    contract::setMarker(*module, contract::BindlessSampler);

  // A null or empty layout string leaves the module with LLVM's default layout.
  if (const char *Layout = context->getDataLayout(Options.use64BitAddr(),
                                                  Owner->isSpirvInput()))
    if (*Layout)
      module->setDataLayout(vglc::toLLVMDataLayout(Layout));

  moduleUpdater.init(module, llvmContext, context, int32_t(Stage),
                     Options.apiType() == 1);
  moduleUpdater.setFastMath(Options.enableUnSafeMath() ||
                            Options.enableFastMath());
  intrinsicCache = &moduleUpdater.getIntrinsics();

  uint32_t Lang[4] = {contract::getShaderLanguageForStage(Stage),
                      contract::ShaderKindGL, 0, 0};
  // External linkage keeps this constant in the module although no instruction refers to it.
  auto *ShaderLang = new GlobalVariable(
      *module, v4i32Ty, /*isConstant=*/true, GlobalValue::ExternalLinkage,
      ConstantDataVector::get(C, ArrayRef(Lang)), contract::ShaderLang);
  ShaderLang->setAlignment(Align(16));

  if (Stage <= 2)
    contract::setMarker(*module, contract::NeedReservePrimitiveID);

  // At most one stage's records are made. The pointers for the other stages stay null.
  if (Stage == 3)
    geometryRecord = std::make_unique<GeometryRecord>();
  else if (Stage == 2)
    tessEvalRecord = std::make_unique<TessEvalRecord>();
  else if (Stage == 5) {
    computeRecord = std::make_unique<ComputeRecord>();
    computeLayoutInfo = std::make_unique<ComputeLayoutInfo>();
  }

  // The generator and the updater each keep an insertion block, and both must start at the same
  // one.
  scratchBlock = BasicBlock::Create(C);
  insertBlock = scratchBlock;
  moduleUpdater.insertBlock = scratchBlock;

  resetValueRecords();
  is64Bit = vgpu::getTargetTriple(C).isArch64Bit();

  removeEdgeCaseCheck = Options.removeEdgeCaseCheck();
  generationFlags = uint32_t(context->getTargetFeatures().getCapabilityBits());
  forceMediumpPrecision = Stage == 4 && Options.forceMediumpPrecision();
}

LLVMIRGen::~LLVMIRGen() {
  // The descriptions go with the store: handing them back is wasted work.
  infoStore.retire();
  // Destroying an operand hands its descriptions back to infoStore, so the store has to be
  // retired, yet still alive, at this point.
  operandStore.DestroyAll();
  operandCount = 0;
  cachedOperands.clear();
  cachingRecords.clear();
  valueRecords.clear();
  namedSymbols.clear();
  geometryRecord.reset();
  tessEvalRecord.reset();
  computeRecord.reset();
  // A block that has joined a function is deleted along with the module, and deleting it here as
  // well would free it twice.
  if (scratchBlock && !scratchBlock->getParent())
    delete scratchBlock;
  scratchBlock = nullptr;
  // A return block that was never placed (a body left open by an error)
  // belongs to no function: let go of its operands before the module's
  // values die, and delete it once the branches to it are gone.
  BasicBlock *Unplaced = module && returnBlock && !returnBlock->getParent()
                             ? returnBlock
                             : nullptr;
  // Unplaced is null once takeModule has run: the module test comes first, so returnBlock, which
  // may have died with the caller's module, is not read.
  if (Unplaced)
    Unplaced->dropAllReferences();
  returnBlock = nullptr;
  delete module;
  module = nullptr;
  delete Unplaced;
}

// Ownership moves to the caller, and a second call returns null.
Module *LLVMIRGen::takeModule() {
  // A scratch block that never joined a function holds uses of the module's
  // values; it must not outlive them.
  if (scratchBlock && !scratchBlock->getParent()) {
    // Insertion points are cleared only if they refer to the block about to be deleted; one inside
    // a real function is kept.
    if (insertBlock == scratchBlock)
      insertBlock = nullptr;
    if (moduleUpdater.insertBlock == scratchBlock)
      moduleUpdater.insertBlock = nullptr;
    delete scratchBlock;
  }
  scratchBlock = nullptr;
  Module *M = module;
  module = nullptr;
  return M;
}

// Fatal once the module has been taken.
const DataLayout &LLVMIRGen::getDataLayout() const {
  if (!module)
    VGPU_UNREACHABLE("");
  return module->getDataLayout();
}

// A direct-mapped cache indexed by the type's address, with the low four bits shifted out as they
// vary little between allocations. Two types that share a slot evict each other, so the returned
// reference describes Ty only until the next call: copy the alignments before asking for another
// type.
const LLVMIRGen::TypeAligns &LLVMIRGen::alignsOf(Type *Ty) {
  constexpr size_t Slots = sizeof(typeAligns) / sizeof(typeAligns[0]);
  TypeAligns &Slot = typeAligns[(reinterpret_cast<uintptr_t>(Ty) >> 4) % Slots];
  if (Slot.Ty != Ty) {
    const DataLayout &DL = getDataLayout();
    Slot.Ty = Ty;
    Slot.ABI = DL.getABITypeAlign(Ty);
    Slot.Pref = DL.getPrefTypeAlign(Ty);
  }
  return Slot;
}

ConstantInt *LLVMIRGen::getI32Constant(uint64_t V) {
  constexpr size_t Slots =
      sizeof(smallI32Constants) / sizeof(smallI32Constants[0]);
  // Only values below the table size are cached; larger ones go to LLVM's own uniquing each time.
  if (V >= Slots)
    return ConstantInt::get(i32Ty, V);
  ConstantInt *&C = smallI32Constants[V];
  if (!C)
    C = ConstantInt::get(i32Ty, V);
  return C;
}

Constant *LLVMIRGen::getFPConstant(Type *Ty, double V) {
  // The key holds the bits of V rather than its value. As doubles, 0.0 and -0.0 compare equal and
  // would share one entry, while a NaN would not match itself. The type is part of the key because
  // 1.0 as half and 1.0 as float are different constants.
  Constant *&C = fpConstants[{Ty, bit_cast<uint64_t>(V)}];
  if (!C)
    C = ConstantFP::get(Ty, V);
  return C;
}

Constant *LLVMIRGen::getNullConstant(Type *Ty) {
  // The reference names the map entry itself, so the assignment below fills the cache. A new entry
  // starts out null, which marks it as not yet made.
  Constant *&C = nullConstants[Ty];
  if (!C)
    C = Constant::getNullValue(Ty);
  return C;
}
