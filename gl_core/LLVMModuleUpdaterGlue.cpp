//===- LLVMModuleUpdaterGlue.cpp - Stage glue code and read-back lists ----===//
//
// A vertex or tessellation-evaluation stage that feeds a control or
// geometry stage leaves its outputs in local memory, one block per
// primitive, where the next stage reads them: the glue code at the end of
// "main" stores the built-in record of each vertex and the user outputs
// attribute by attribute. The tessellation and geometry stages keep a list
// of the control-stage outputs the shader reads back and lose the inputs
// nothing reads.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"
#include "intrinsics/IntrinsicCache.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>
#include <set>
#include <string>

using namespace llvm;
using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Appends to a stage's main the code that leaves its outputs in local memory for a following
// stage, and prunes stage inputs that are not read. emitGlueCode picks the block, sets insertBlock
// and glueLink and calls emitStageOutputStores, which works out the addresses and hands them to
// storeBuiltInOutputs and storeUserOutputs; both end in emitLocalStore. These helpers insert
// before the terminator of insertBlock, so that block must be set and terminated before they run.
// buildTCSOutputReadBack works apart from this path, on the module's tag lists and loads.
constexpr unsigned LocalAddrSpace = 3;
constexpr uint32_t NcLWMPrimSize = 11;
constexpr uint32_t NcVertexCount = 21;
constexpr uint32_t NcIsNextShaderStageTessControl = 53;
constexpr uint32_t TypeCodeUint = 7;
constexpr unsigned CacheRegisterReadI32 = 55;
constexpr unsigned CacheUmad24 = 108, CacheUmul24 = 109;
constexpr unsigned CacheEndVS = 154, CacheChMask = 155, CacheChSh = 156;
// Both are the first of four consecutive indices, for one to four elements; emitLocalStore adds
// the element count less one.
constexpr unsigned CacheFloatStoreLocal = 157, CacheIntStoreLocal = 161;

uint32_t builtInId(const VGLC_GLSL_SYMBOL &R) { return R.location & 0xFFFF; }

// The built-in outputs that make up the per-vertex record, in member order.
std::vector<const VGLC_GLSL_SYMBOL *>
perVertexMembers(const VGLC_GLSL_SYMBOLDATA &D) {
  std::vector<const VGLC_GLSL_SYMBOL *> Members;
  const VGLC_GLSL_SYMBOL *Records = D.symbols[KindBuiltInOutput];
  for (uint32_t I = 0; Records && I < D.active[KindBuiltInOutput]; ++I) {
    uint32_t Id = builtInId(Records[I]);
    // Id 9 belongs to the record unconditionally, the three others only with flag bit 22 set.
    if (Id == 9 ||
        ((Id == 1 || Id == 2 || Id == 10) && (Records[I].flags & (1u << 22))))
      Members.push_back(&Records[I]);
  }
  // The position after this sort is used as the member index into the per-vertex structure, so the
  // key has to follow the order of that structure. The key is the signed upper half of
  // bindingStride; records with equal keys keep their order.
  std::stable_sort(Members.begin(), Members.end(),
                   [](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
                     return int16_t(A->bindingStride >> 16) <
                            int16_t(B->bindingStride >> 16);
                   });
  return Members;
}

uint32_t roundedSize(const DataLayout &DL, Type *T) {
  // The result serves as the stride between array elements and between vertices: a 12-byte type
  // aligned to 16 takes 16 bytes.
  return uint32_t(alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T)));
}

// The block of "main" that returns, where the glue goes.
BasicBlock *returnBlock(Function &F) {
  // The glue goes into one block, the first that returns, so main needs a single exit for each
  // path through it to run the stores.
  for (BasicBlock &BB : F)
    if (isa<ReturnInst>(BB.getTerminator()))
      return &BB;
  return &F.back();
}

} // namespace

CallInst *LLVMModuleUpdater::emitGlobalRegisterRead(unsigned CacheIndex,
                                                    Type *ResultType,
                                                    GlobalVariable *G,
                                                    Value *FirstArg,
                                                    StringRef Name,
                                                    uint32_t LastArg,
                                                    Instruction *InsertBefore) {
  if (!G)
    VGPU_UNREACHABLE("register read of no global");
  // A register global the front end keeps in a named space is read through
  // its plain pointer.
  Constant *Ptr = G->getAddressSpace() == 0
                      ? static_cast<Constant *>(G)
                      : ConstantExpr::getAddrSpaceCast(
                            G, PointerType::get(*context, 0));
  // The intrinsic is overloaded on the pointer type, so the cast to the plain address space has to
  // come before the lookup.
  auto *Read = cast<Function>(
      intrinsics.getTernaryI32(CacheIndex, ResultType, Ptr->getType()));
  return emitIntrinsicCall(Read, {Ptr, FirstArg, ConstantInt::get(i32Ty, LastArg)},
                           Name, InsertBefore, 0);
}

void LLVMModuleUpdater::updateBufferBlockMetaInfo(
    Module &M, uint32_t Count, const VGLC_GLSL_SYMBOL *Records, uint32_t Kind) {
  VGPU_ASSERT(Kind == KindBufferBlock,
              "buffer-block meta information of another symbol kind");
  writeBufferBlockMetaInfo(M, Count, Records);
}

void LLVMModuleUpdater::emitLocalStore(Value *Address, uint32_t Offset,
                                       Value *V, bool UseStoreLocal) {
  Instruction *At = insertBlock->getTerminator();
  IRBuilder<> B(At);
  // Address is a byte address held as an integer, so the offset can be added before it becomes a
  // local pointer.
  if (Offset >= 1)
    Address = B.CreateAdd(Address, B.getInt32(Offset));
  Value *Ptr = B.CreateIntToPtr(Address, PointerType::get(*context, LocalAddrSpace));
  Type *Ty = V->getType();
  auto *VT = dyn_cast<FixedVectorType>(Ty);
  unsigned N = VT ? VT->getNumElements() : 1;
  Type *Elem = Ty->getScalarType();
  bool Word = Elem->isFloatTy() || Elem->isIntegerTy(32);
  // The store intrinsics picked below cover one to four floats or 32-bit integers. Other types,
  // such as doubles, take an ordinary store even when UseStoreLocal is set.
  if (!UseStoreLocal || !Word || N > 4) {
    B.CreateStore(V, Ptr);
    return;
  }
  // A vector of three floats gives 157 + 2 = 159, a single integer 161.
  unsigned Index = (Elem->isFloatTy() ? CacheFloatStoreLocal : CacheIntStoreLocal) +
                   (N - 1);
  auto *Store = cast<Function>(intrinsics.getBinary(
      Type::getVoidTy(*context), Ptr->getType(), Ty, Index));
  emitIntrinsicCall(Store, {Ptr, V}, "", At, 0);
}

// The value the stage writes into output global Name, when that write
// reaches the glue.
static Value *writtenValue(LLVMModuleUpdater &U, Module &M, StringRef Name,
                           const DominatorTree &DT, Instruction *At) {
  // Null covers three cases: no such global, no write to it, and a written value that is not
  // available at the glue. Callers then emit no store for the output.
  GlobalVariable *G = M.getNamedGlobal(Name);
  CallInst *Write = G ? U.findRegisterWrite(G) : nullptr;
  if (!Write || Write->arg_size() < 2)
    return nullptr;
  Value *V = Write->getArgOperand(1);
  // A value computed in a branch that main can bypass does not dominate the glue, and using it
  // there would make the IR invalid. Constants and arguments are not instructions and pass.
  if (auto *I = dyn_cast<Instruction>(V); I && !DT.dominates(I, At))
    return nullptr;
  return V;
}

void LLVMModuleUpdater::storeBuiltInOutputs(const VGLC_GLSL_SYMBOLDATA &D,
                                            Value *Base, Value *VertexIndex,
                                            bool Separable,
                                            StructType *OutputStructType,
                                            bool UseStoreLocal) {
  std::vector<const VGLC_GLSL_SYMBOL *> Members = perVertexMembers(D);
  if (Members.empty())
    return;
  if (!OutputStructType)
    VGPU_UNREACHABLE("built-in outputs without their per-vertex structure");
  const DataLayout &DL = getDataLayout();
  const StructLayout *Layout = DL.getStructLayout(OutputStructType);
  Instruction *At = insertBlock->getTerminator();
  auto *Umad = cast<Function>(intrinsics.getUniform(i32Ty, i32Ty, CacheUmad24, 3));
  // The address of this vertex's record is Base + VertexIndex * record size: vertex 2 with 64-byte
  // records and Base 128 gives 256.
  Value *Record = emitIntrinsicCall(
      Umad,
      {VertexIndex, ConstantInt::get(i32Ty, roundedSize(DL, OutputStructType)),
       Base},
      "", At, 0);
  // Built inside the call because emitStageOutputStores may have split the block just before; a
  // tree made ahead of the split would not know the new blocks.
  DominatorTree DT(*insertBlock->getParent());
  std::string Element;
  for (uint32_t M = 0; M < Members.size(); ++M) {
    const VGLC_GLSL_SYMBOL &R = *Members[M];
    if (M >= OutputStructType->getNumElements())
      VGPU_UNREACHABLE("built-in output beyond its per-vertex structure");
    Type *MemberTy = OutputStructType->getElementType(M);
    bool Arrayed = R.flags & (1u << 13);
    uint32_t Count = 1;
    uint32_t ElementSize = 0;
    if (Arrayed) {
      auto *AT = dyn_cast<ArrayType>(MemberTy);
      // A record flagged as arrayed whose member type is no array gets a count of 0, and nothing
      // is stored for it.
      Count = AT ? uint32_t(AT->getNumElements()) : 0;
      if (AT)
        ElementSize = roundedSize(DL, AT->getElementType());
    }
    uint32_t Id = builtInId(R);
    for (uint32_t I = 0; I < Count; ++I) {
      Value *V;
      At = insertBlock->getTerminator();
      if (Separable && (Id == 1 || Id == 2)) {
        V = readCombinedClipCullElement(D, R, I, false);
      } else {
        if (Arrayed)
          buildElementName(Element, R.name ? R.name : "", I);
        else
          Element = R.name ? R.name : "";
        V = writtenValue(*this, *module, Element, DT, At);
      }
      if (!V)
        continue;
      // The element offset is added to the member's: element 2 of a float array at offset 16 is
      // stored at byte 24 of the record. An output without a value was skipped above, so its bytes
      // are left unwritten.
      emitLocalStore(Record,
                     uint32_t(Layout->getElementOffset(M)) + I * ElementSize, V,
                     UseStoreLocal);
    }
  }
}

void LLVMModuleUpdater::storeUserOutputs(const VGLC_GLSL_SYMBOLDATA &D,
                                         Value *Base, Value *VertexIndex,
                                         Value *VertexCount, uint32_t AreaSize,
                                         bool UseStoreLocal) {
  // User outputs are laid out by attribute, with the values of the vertices side by side within
  // one attribute. An element lands at Base + Count * (AreaSize + 16 * Location + 4 * Component) +
  // VertexIndex * E * S + K * S. With 3 vertices, an area of 64 and a vec4 at location 1, vertex 2
  // is stored at Base + 240 + 32.
  const DataLayout &DL = getDataLayout();
  auto *Umad = cast<Function>(intrinsics.getUniform(i32Ty, i32Ty, CacheUmad24, 3));
  DominatorTree DT(*insertBlock->getParent());
  const VGLC_GLSL_SYMBOL *Records = D.symbols[KindOutput];
  std::string Element;
  for (uint32_t J = 0; Records && J < D.active[KindOutput]; ++J) {
    const VGLC_GLSL_SYMBOL &R = Records[J];
    const char *Name = R.name ? R.name : "";
    uint32_t Location = getLocation(R);
    if (Location == NoLocation)
      continue;
    uint32_t Component = getStartComponent(R) == NoComponent ? 0 : getStartComponent(R);
    // One global for the whole output, or one per element.
    std::vector<std::string> Names;
    // The whole-output global is tried first; if it does not exist, the names of the elements are
    // built, at least one.
    if (module->getNamedGlobal(Name)) {
      Names.push_back(Name);
    } else {
      uint32_t E = std::max(1u, getElementCountLow(R));
      for (uint32_t K = 0; K < E; ++K) {
        buildElementName(Element, Name, K);
        Names.push_back(Element);
      }
    }
    uint32_t E = uint32_t(Names.size());
    for (uint32_t K = 0; K < E; ++K) {
      GlobalVariable *G = module->getNamedGlobal(Names[K]);
      Instruction *At = insertBlock->getTerminator();
      Value *V = G ? writtenValue(*this, *module, Names[K], DT, At) : nullptr;
      if (!V)
        continue;
      uint32_t S = roundedSize(DL, G->getValueType());
      // Null means that the vertex count was not known at link time, so it is loaded from the
      // named constant at run time.
      Value *Count = VertexCount;
      if (!Count)
        Count = loadNamedConstant(NcVertexCount, At, *glueLink, TypeCodeUint, {});
      // AreaSize bytes per vertex are set aside ahead of the user outputs. It has to cover the
      // built-in record, or the two regions would overlap.
      Value *Slot = emitIntrinsicCall(
          Umad,
          {Count, ConstantInt::get(i32Ty, AreaSize + 16 * Location + 4 * Component),
           Base},
          "", At, 0);
      // The stride between vertices spans the E elements, so an array of three vec4 advances 48
      // bytes per vertex.
      Value *Vertex = emitIntrinsicCall(
          Umad, {VertexIndex, ConstantInt::get(i32Ty, E * S), Slot}, "", At, 0);
      emitLocalStore(Vertex, K * S, V, UseStoreLocal);
    }
  }
}

void LLVMModuleUpdater::emitStageOutputStores(const VGLC_GLSL_SYMBOLDATA &D,
                                              uint32_t VertexBytes,
                                              bool Separable,
                                              StructType *OutputStructType,
                                              bool TessLayoutOption,
                                              uint32_t NextStage) {
  Function &Main = *insertBlock->getParent();
  Instruction *At = insertBlock->getTerminator();
  if (module->getNamedMetadata(contract::NeedReservePrimitiveID))
    emitGlobalRegisterRead(CacheRegisterReadI32, i32Ty, addPrimitiveIDInput(),
                           ConstantInt::get(i32Ty, 0), "", 1, At);
  GlobalVariable *Misc =
      getOrCreateInputRegisterGlobal("vMisc", 4, 166, 0, true, false);
  Value *MiscRead = emitGlobalRegisterRead(
      CacheRegisterReadI32, i32Ty, Misc, ConstantInt::get(i32Ty, 0), "reg_vMisc", 1, At);
  GlobalVariable *RelPatch =
      getOrCreateInputRegisterGlobal("vRelPatchId", 4, 162, 1, true, false);
  emitGlobalRegisterRead(CacheRegisterReadI32, i32Ty, RelPatch,
                         ConstantInt::get(i32Ty, 0), "reg_vRelPatchId", 1, At);

  const vgpu::VGPUTriple &Triple = vgpu::getTargetTriple(*context);
  uint32_t Chip = Triple.isGPUTarget() ? Triple.getChipID() : 0;
  // The width of the primitive field depends on the chip: six bits from 0x06000000 on, five below
  // and for a target that is no GPU. The five bits above it are the vertex index. A register value
  // of 67 is vertex 2, primitive 3 with a shift of 5, but vertex 1, primitive 3 with a shift of 6.
  unsigned Shift = Chip >= 0x06000000u ? 6 : 5;
  IRBuilder<> B(At);
  Value *VertexIndex = B.CreateAnd(B.CreateLShr(MiscRead, Shift), 31);
  Value *PrimitiveIndex = B.CreateAnd(MiscRead, (1u << Shift) - 1);

  // The primitive's size, known when the link recorded the vertex count.
  uint32_t N = 0;
  Value *PrimSize;
  NamedMDNode *Count = module->getNamedMetadata(contract::TcsGsVertexCount);
  ConstantInt *Known = nullptr;
  if (Count && Count->getNumOperands() && Count->getOperand(0)->getNumOperands())
    Known = mdconst::dyn_extract_or_null<ConstantInt>(
        Count->getOperand(0)->getOperand(0));
  if (Known) {
    N = uint32_t(Known->getZExtValue());
    // With 3 vertices of 96 bytes a primitive takes 288 bytes, and primitive 2 starts at byte 576.
    PrimSize = B.getInt32(N * VertexBytes);
  } else {
    PrimSize = loadNamedConstant(NcLWMPrimSize, At, *glueLink, TypeCodeUint, {});
  }
  auto *Umul = cast<Function>(intrinsics.getUniform(i32Ty, i32Ty, CacheUmul24, 2));
  Value *Base = emitIntrinsicCall(Umul, {PrimitiveIndex, PrimSize}, "", At, 0);

  const DataLayout &DL = getDataLayout();
  // N is 0 when no count was recorded; the null value then makes storeUserOutputs load the count
  // itself.
  Value *VertexCount = N ? B.getInt32(N) : nullptr;
  bool Vertex = stage == VGLC_STAGE_VERTEX;
  if (!Separable) {
    // In a linked program the user outputs start right behind records of their real size, or at 0
    // when there is no per-vertex structure. The separable paths below use a fixed 64 bytes per
    // vertex instead.
    uint32_t A = OutputStructType ? roundedSize(DL, OutputStructType) : 0;
    // The next stage is known here, so one store form is enough: ordinary stores for a vertex
    // stage feeding a control stage under the option, the intrinsic form otherwise.
    bool Plain = TessLayoutOption && Vertex && NextStage == VGLC_STAGE_TESS_CONTROL;
    storeBuiltInOutputs(D, Base, VertexIndex, Separable, OutputStructType, !Plain);
    storeUserOutputs(D, Base, VertexIndex, VertexCount, A, !Plain);
    return;
  }
  if (TessLayoutOption && Vertex) {
    // The next stage is chosen at run time: both store forms.
    BasicBlock *PlainBlock = BasicBlock::Create(*context, "glue.plain", &Main);
    BasicBlock *LocalBlock = BasicBlock::Create(*context, "glue.local", &Main);
    BasicBlock *Join = BasicBlock::Create(*context, "glue.join", &Main);
    // Loaded ahead of the old terminator, so it stays in the first block, where the new branch
    // tests it.
    Value *Next = loadNamedConstant(NcIsNextShaderStageTessControl, At,
                                    *glueLink, TypeCodeUint, {});
    Instruction *Old = insertBlock->getTerminator();
    IRBuilder<> C(Old);
    C.CreateCondBr(C.CreateICmpNE(Next, C.getInt32(0)), PlainBlock, LocalBlock);
    // The old terminator moves to the join block, which leaves the conditional branch as the
    // terminator of the first block.
    Old->removeFromParent();
    Old->insertInto(Join, Join->end());
    // Both blocks get their branch before they are filled, since the store helpers look for a
    // terminator to insert in front of.
    BranchInst::Create(Join, PlainBlock);
    BranchInst::Create(Join, LocalBlock);
    BasicBlock *From = insertBlock;
    // The successors of the old block are now reached from the join block, so their phi nodes must
    // name that block as the incoming one.
    Join->replaceSuccessorsPhiUsesWith(From, Join);
    for (auto [Block, Local] : {std::pair{PlainBlock, false}, {LocalBlock, true}}) {
      insertBlock = Block;
      storeBuiltInOutputs(D, Base, VertexIndex, Separable, OutputStructType, Local);
      storeUserOutputs(D, Base, VertexIndex, VertexCount, 64, Local);
    }
    // What emitGlueCode adds afterwards has to run on both paths, so it must go into the join
    // block.
    insertBlock = Join;
    return;
  }
  storeBuiltInOutputs(D, Base, VertexIndex, Separable, OutputStructType, true);
  storeUserOutputs(D, Base, VertexIndex, VertexCount, 64, true);
}

unsigned LLVMModuleUpdater::emitGlueCode(VGLC_GLSL_SYMBOLDATA &D,
                                         uint32_t NextStage, uint32_t VertexBytes,
                                         bool Separable,
                                         StructType *OutputStructType,
                                         bool TessLayoutOption,
                                         NamedConstantLinker &Link) {
  if (stage == VGLC_STAGE_FRAGMENT || stage == VGLC_STAGE_COMPUTE)
    return 0;
  if (stage == VGLC_STAGE_TESS_CONTROL || stage == VGLC_STAGE_TESS_EVAL ||
      stage == VGLC_STAGE_GEOMETRY) {
    // Control and geometry stages get their interface symbols resolved here and return without
    // glue. An evaluation stage goes on, as it can feed a geometry stage; a vertex stage skips
    // this part.
    resolveInterfaceSymbols(D.active[KindInput], D.symbols[KindInput], KindInput);
    if (stage == VGLC_STAGE_TESS_EVAL)
      resolveInterfaceSymbols(D.active[KindPatchInput], D.symbols[KindPatchInput],
                              KindPatchInput);
    if (stage == VGLC_STAGE_TESS_CONTROL) {
      resolveInterfaceSymbols(D.active[KindOutput], D.symbols[KindOutput],
                              KindOutput);
      resolveInterfaceSymbols(D.active[KindPatchOutput],
                              D.symbols[KindPatchOutput], KindPatchOutput);
    }
    if (stage != VGLC_STAGE_TESS_EVAL)
      return 0;
  }
  // Glue is for a successor other than the fragment stage. Without a known successor it is emitted
  // for separable programs, where such a stage may still follow.
  if (!((NextStage != VGLC_STAGE_NONE || Separable) &&
        NextStage != VGLC_STAGE_FRAGMENT))
    return 0;
  Function *Main = module->getFunction(contract::MainFunction);
  if (!Main || Main->isDeclaration())
    VGPU_UNREACHABLE("stage module without \"main\"");
  // The named list gets no operands here; its presence in the module is the information.
  module->getOrInsertNamedMetadata(contract::GlueCode);
  // The helpers below load named constants through this pointer. It refers to the caller's linker
  // and is cleared before returning, so they must not be called outside this span.
  glueLink = &Link;
  insertBlock = returnBlock(*Main);
  Type *Void = Type::getVoidTy(*context);
  emitIntrinsicCall(cast<Function>(intrinsics.getNullary(Void, CacheEndVS)), {},
                    "", insertBlock->getTerminator(), 0);
  emitStageOutputStores(D, VertexBytes, Separable, OutputStructType,
                        TessLayoutOption, NextStage);
  // Fetched again because emitStageOutputStores may have moved insertBlock on to a new block.
  Instruction *At = insertBlock->getTerminator();
  emitIntrinsicCall(cast<Function>(intrinsics.getNullary(Void, CacheChMask)), {},
                    "", At, 0);
  emitIntrinsicCall(cast<Function>(intrinsics.getNullary(Void, CacheChSh)), {},
                    "", At, 0);
  glueLink = nullptr;
  return 0;
}

void LLVMModuleUpdater::buildTCSOutputReadBack() {
  NamedMDNode *Bases = module->getNamedMetadata(contract::NamedAddrSpaceBases);
  if (!Bases)
    return;
  const char *List = stage == VGLC_STAGE_TESS_CONTROL ? contract::TcsIO
                     : stage == VGLC_STAGE_TESS_EVAL  ? contract::TesIO
                     : stage == VGLC_STAGE_GEOMETRY   ? contract::GsIO
                                                      : nullptr;
  if (!List)
    return;
  SmallVector<GlobalVariable *, 8> Inputs;
  SmallPtrSet<GlobalVariable *, 8> Outputs;
  if (NamedMDNode *IO = module->getNamedMetadata(List))
    for (MDNode *N : IO->operands()) {
      GlobalVariable *G = nullptr;
      unsigned Kind = 0;
      if (!vgpu::readGlobalTagNode(N, G, Kind))
        continue;
      // In an evaluation stage an entry of the list counts as an input whatever its kind. In a
      // control stage inputs and outputs are told apart by kind, and only outputs can become
      // read-back entries.
      if (stage == VGLC_STAGE_TESS_EVAL ||
          Kind == contract::IOBlockInput || Kind == contract::IOInput) {
        if (!is_contained(Inputs, G))
          Inputs.push_back(G);
      } else if (stage == VGLC_STAGE_TESS_CONTROL &&
                 (Kind == contract::IOOutput || Kind == 7)) {
        Outputs.insert(G);
      }
    }
  SmallPtrSet<GlobalVariable *, 8> Read;
  SmallVector<GlobalVariable *, 4> ReadBack;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        auto *L = dyn_cast<LoadInst>(&I);
        // Named globals have their own address spaces, so the space of the loaded pointer already
        // tells which global is read, without following address arithmetic.
        if (!L || !contract::isNamedAddrSpace(L->getPointerAddressSpace()))
          continue;
        GlobalVariable *G = getNamedPointerBase(L->getPointerAddressSpace());
        if (!G)
          continue;
        // ReadBack is a vector with a duplicate test rather than a pointer set, so the metadata
        // lists outputs in the order of their first load and does not vary with pointer values.
        if (is_contained(Inputs, G))
          Read.insert(G);
        else if (Outputs.count(G) && !is_contained(ReadBack, G))
          ReadBack.push_back(G);
      }
  }
  // Inputs nothing reads go, with the stores the front ends make into them.
  for (GlobalVariable *G : Inputs) {
    if (Read.count(G))
      continue;
    // The stores are collected first, since erasing one during the walk would invalidate the
    // iteration. They have to be gone before the global they write to.
    SmallVector<StoreInst *, 8> Stores;
    for (Function &F : *module)
      for (BasicBlock &BB : F)
        for (Instruction &I : BB)
          if (auto *St = dyn_cast<StoreInst>(&I))
            if (contract::isNamedAddrSpace(St->getPointerAddressSpace()) &&
                getNamedPointerBase(St->getPointerAddressSpace()) == G)
              Stores.push_back(St);
    for (StoreInst *St : Stores)
      St->eraseFromParent();
    eraseGlobal(G);
  }
  if (ReadBack.empty())
    return;
  // The read-back outputs form the operands of a single node. A further call would append another
  // node, so this is meant to run once per module.
  SmallVector<Metadata *, 4> Ops;
  for (GlobalVariable *G : ReadBack)
    Ops.push_back(ValueAsMetadata::get(G));
  module->getOrInsertNamedMetadata(contract::TcsOutputReadBack)
      ->addOperand(MDNode::get(*context, Ops));
}
