//===- IrSide.cpp - A stage module run on the host ------------------------===//
//
// Every GPU declaration of the module becomes a plain function that spills
// its operands into a word array and calls the dispatcher with its binding;
// the dispatcher reads the environment of the lane that runs (a thread-local
// run state). The interface globals become zero-filled definitions of the
// host module. Lanes run one after another; a fragment quad runs again until
// the operands of its derivatives stop changing, each derivative taking the
// neighbour lane's operand of the pass before.
//
//===----------------------------------------------------------------------===//
#include "IrSide.h"

#include "ExecConventions.h"
#include "JitHarness.h"
#include "MachineInterp.h"

#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/ExecutionEngine/Orc/LLJIT.h"
#include "llvm/ExecutionEngine/Orc/ThreadSafeModule.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Support/raw_ostream.h"

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace llvm;
using vglc_test::laneType;
using vglc_test::shapeOf;

namespace vglc_exec {

namespace {

// Bytes of work-group memory (a power of two).
constexpr uint64_t LocalMemoryBytes = uint64_t(1) << 20;

// Global memory (a patch buffer's words at computed byte addresses): every
// load and store through an address-space-1 pointer becomes one call a
// 32-bit word, "i32 gload(i32 address)" and "void gstore(i32 address, i32
// word, i32 is-float)", over the words of the storage-buffer map under
// GlobalBinding, as the machine side's ldg and stg read and write them.
constexpr const char *GlobalLoadName = "llvm.vgpu.exec.gload";
constexpr const char *GlobalStoreName = "llvm.vgpu.exec.gstore";

enum class Handler : uint8_t {
  GetReg,       // global.fget.reg / iget.reg: an input
  SetReg,       // global.fset.reg / iset.reg / scalar.*set.reg: an output
  Interpolate,  // interpolate: c0 + c1 i + c2 j
  ConstantLoad, // sized.fldc / sized.ildc and the plain forms
  Sample,       // fsampler / isampler
  TextureSize,  // getsize
  BufferSize,   // getbuf: a texture buffer's texels
  Derivative,   // dsx / dsy (and their fine forms)
  Kill,         // kill
  CreateMap,    // fcreate.mapN / icreate.mapN
  Marker,       // nothing to do
  LocalId,      // opencl.get.local.id
  GroupId,      // opencl.get.group.id
  BufferLoad,   // ldgba, ldgb and their float forms
  BufferStore,  // stgba, stgb
  Saturate,     // clamp: to [0, 1], NaN to 0
  Fract,        // fract: x - floor(x)
  SelectGE,     // selge: a >= 0 ? b : c
  Mul24,        // umul24 / smul24 / umad24 / smad24: 24-bit products
  Barrier,      // vorx.barrier: every lane of the group waits here
  LocalStore,   // fstlw / stlw: words to work-group memory for the next stage
  LocalLoad,    // fldlw / ldlw: words of work-group memory
  FlatLoad,     // ldlv: a flat input's value
  FloatToHalf,  // vorx.f322f16: rounding by the mode operand
  GlobalLoad,   // a word of global memory (the check's own form)
  GlobalStore,  // a word to global memory (the check's own form)
  ImageLoad,    // image.load: a texel of an image at integer coordinates
  ImageStore,   // image.store: a texel to an image
  Atomic,       // atomic.*.oob, atomic64.*.oob: a buffer word changed
  Fold,         // GPU arithmetic through the GPU constant folder
};

using vglc_test::JitLane;
using Lane = JitLane;

struct Binding {
  std::string Name;
  Handler H = Handler::Fold;
  bool Flag = false; // dsy for Derivative; integer form for loads
  std::vector<Lane> OperandTypes;
  std::vector<unsigned> OperandLanes;
  Lane Result;
  unsigned ResultLanes = 0;
  Function *FoldDecl = nullptr; // in the fold context
};

uint64_t widthMask(unsigned Bits) {
  return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1;
}

// The family of a GPU function's name: its name without the type suffixes.
std::string familyOf(StringRef Name) {
  SmallVector<StringRef, 8> Parts;
  Name.split(Parts, '.');
  while (Parts.size() > 2) {
    // A type suffix: iN, fN, vNiM, vNfM, or a pointer p0... .
    StringRef Last = Parts.back();
    auto digitsThen = [](StringRef S, size_t &At) {
      size_t B = At;
      while (At < S.size() && std::isdigit(static_cast<unsigned char>(S[At])))
        ++At;
      return At > B;
    };
    size_t At = 1;
    bool Suffix = false;
    if (Last.size() >= 2 && (Last[0] == 'i' || Last[0] == 'f'))
      Suffix = digitsThen(Last, At) && At == Last.size();
    else if (Last.size() >= 2 && Last[0] == 'v')
      Suffix = digitsThen(Last, At) && At + 1 < Last.size() &&
               (Last[At] == 'i' || Last[At] == 'f') && (++At, true) &&
               digitsThen(Last, At) && At == Last.size();
    else if (Last.size() >= 2 && Last[0] == 'p')
      Suffix = std::isdigit(static_cast<unsigned char>(Last[1]));
    if (!Suffix)
      break;
    Parts.pop_back();
  }
  std::string Out;
  for (unsigned I = 0; I < Parts.size(); ++I)
    Out += (I ? "." : "") + Parts[I].str();
  return Out;
}

// The ulps a float operation's result may move in a perturbed run (the
// conventions' classes); 0 for operations that do not round (negation,
// floor, min, selects, conversions) and for other types.
int roundingUlps(const Instruction &I) {
  Type *T = I.getType()->getScalarType();
  if (!T->isFloatTy() && !T->isHalfTy())
    return 0;
  if (auto *BO = dyn_cast<BinaryOperator>(&I)) {
    switch (BO->getOpcode()) {
    case Instruction::FAdd:
    case Instruction::FSub:
    case Instruction::FMul:
    case Instruction::FRem:
      return ArithmeticUlps;
    case Instruction::FDiv:
      return DivisionUlps;
    default:
      return 0;
    }
  }
  auto *CB = dyn_cast<CallInst>(&I);
  Function *F = CB ? CB->getCalledFunction() : nullptr;
  if (!F)
    return 0;
  switch (F->getIntrinsicID()) {
  case Intrinsic::fma:
  case Intrinsic::fmuladd:
    return ArithmeticUlps;
  case Intrinsic::sqrt:
  case Intrinsic::exp:
  case Intrinsic::exp2:
  case Intrinsic::log:
  case Intrinsic::log2:
  case Intrinsic::log10:
  case Intrinsic::sin:
  case Intrinsic::cos:
  case Intrinsic::pow:
  case Intrinsic::powi:
    return TranscendentalUlps;
  case Intrinsic::not_intrinsic:
    break;
  default:
    return 0;
  }
  std::string Fam = familyOf(F->getName());
  if (Fam == "llvm.vgpu.mad")
    return ArithmeticUlps;
  static const char *const Unit[] = {"rcp",  "rsq", "sqrt", "exp2", "log2",
                                     "sin",  "cos", "pow",  "exp",  "log"};
  for (const char *U : Unit)
    if (Fam == std::string("llvm.vgpu.") + U)
      return TranscendentalUlps;
  return 0;
}

uint32_t perturbWord(uint32_t Bits, uint32_t Width, uint32_t Site,
                     uint32_t Ulps);

// Passes the result of every rounding float operation of M through
// perturbWord, lane by lane; the number of lanes so passed.
unsigned perturbOperations(Module &M) {
  LLVMContext &Ctx = M.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  FunctionType *FT = FunctionType::get(I32, {I32, I32, I32, I32}, false);
  Constant *Callee = ConstantExpr::getIntToPtr(
      ConstantInt::get(Type::getInt64Ty(Ctx),
                       reinterpret_cast<uintptr_t>(&perturbWord)),
      PointerType::get(Ctx, 0));
  std::vector<std::pair<Instruction *, int>> Ops;
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (int U = roundingUlps(I))
          Ops.push_back({&I, U});
  unsigned Site = 0;
  for (auto [I, Ulps] : Ops) {
    SmallVector<Use *, 8> Uses;
    for (Use &U : I->uses())
      Uses.push_back(&U);
    IRBuilder<> B(I->getNextNode());
    Type *Ty = I->getType();
    auto *VT = dyn_cast<FixedVectorType>(Ty);
    Type *E = Ty->getScalarType();
    unsigned Width = E->isHalfTy() ? 16 : 32;
    Type *Word = Type::getIntNTy(Ctx, Width);
    auto move = [&, Ulps = Ulps](Value *X) {
      Value *W = B.CreateBitCast(X, Word);
      if (Width != 32)
        W = B.CreateZExt(W, I32);
      Value *R = B.CreateCall(FT, Callee,
                              {W, B.getInt32(Width), B.getInt32(Site++),
                               B.getInt32(uint32_t(Ulps))});
      if (Width != 32)
        R = B.CreateTrunc(R, Word);
      return B.CreateBitCast(R, E);
    };
    Value *New;
    if (VT) {
      New = PoisonValue::get(VT);
      for (unsigned L = 0; L < VT->getNumElements(); ++L)
        New = B.CreateInsertElement(
            New, move(B.CreateExtractElement(I, B.getInt32(L))),
            B.getInt32(L));
    } else {
      New = move(I);
    }
    for (Use *U : Uses)
      U->set(New);
  }
  return Site;
}

// The handler of a family; false when the IR side has none of its own (the
// folder may still know it).
bool handlerOf(StringRef Family, Handler &H, bool &Flag) {
  static const StringMap<std::pair<Handler, bool>> Table = {
      {"llvm.vgpu.global.fget.reg", {Handler::GetReg, false}},
      {"llvm.vgpu.global.iget.reg", {Handler::GetReg, true}},
      {"llvm.vgpu.global.fset.reg", {Handler::SetReg, false}},
      {"llvm.vgpu.global.iset.reg", {Handler::SetReg, true}},
      {"llvm.vgpu.global.scalar.fset.reg", {Handler::SetReg, false}},
      {"llvm.vgpu.global.scalar.iset.reg", {Handler::SetReg, true}},
      {"llvm.vgpu.interpolate", {Handler::Interpolate, false}},
      {"llvm.vgpu.sized.fldc", {Handler::ConstantLoad, false}},
      {"llvm.vgpu.sized.ildc", {Handler::ConstantLoad, true}},
      {"llvm.vgpu.fldc", {Handler::ConstantLoad, false}},
      {"llvm.vgpu.ildc", {Handler::ConstantLoad, true}},
      {"llvm.vgpu.fsampler", {Handler::Sample, false}},
      {"llvm.vgpu.isampler", {Handler::Sample, true}},
      {"llvm.vgpu.getsize", {Handler::TextureSize, false}},
      {"llvm.vgpu.getbuf", {Handler::BufferSize, false}},
      {"llvm.vgpu.dsx", {Handler::Derivative, false}},
      {"llvm.vgpu.dsxpp", {Handler::Derivative, false}},
      {"llvm.vgpu.dsy", {Handler::Derivative, true}},
      {"llvm.vgpu.dsypp", {Handler::Derivative, true}},
      {"llvm.vgpu.kill", {Handler::Kill, false}},
      {"llvm.vgpu.global.last.reg.vuse", {Handler::Marker, false}},
      {"llvm.vgpu.vm.trap", {Handler::Marker, false}},
      {"llvm.vgpu.nop.with.sync", {Handler::Marker, false}},
      {"llvm.opencl.reqd.work.group.size", {Handler::Marker, false}},
      {"llvm.vorx.mem.fence", {Handler::Marker, false}},
      {"llvm.vorx.barrier", {Handler::Barrier, false}},
      {"llvm.vgpu.fstlw", {Handler::LocalStore, false}},
      {"llvm.vgpu.stlw", {Handler::LocalStore, true}},
      // The hand-over markers of a vertex stage merged with the next one.
      {"llvm.vgpu.endvs", {Handler::Marker, false}},
      {"llvm.vgpu.chmask", {Handler::Marker, false}},
      {"llvm.vgpu.chsh", {Handler::Marker, false}},
      {"llvm.opencl.get.local.id", {Handler::LocalId, false}},
      {"llvm.opencl.get.group.id", {Handler::GroupId, false}},
      {"llvm.vgpu.ldgba", {Handler::BufferLoad, false}},
      {"llvm.vgpu.fldgba", {Handler::BufferLoad, false}},
      {"llvm.vgpu.ldgb", {Handler::BufferLoad, false}},
      {"llvm.vgpu.fldgb", {Handler::BufferLoad, false}},
      {"llvm.vgpu.fldlw", {Handler::LocalLoad, false}},
      {"llvm.vgpu.ldlw", {Handler::LocalLoad, true}},
      {"llvm.vgpu.ldlv", {Handler::FlatLoad, false}},
      {"llvm.vgpu.stgba", {Handler::BufferStore, false}},
      {"llvm.vgpu.stgb", {Handler::BufferStore, false}},
      {"llvm.vgpu.clamp", {Handler::Saturate, false}},
      {"llvm.vgpu.fract", {Handler::Fract, false}},
      {"llvm.vgpu.selge", {Handler::SelectGE, false}},
      {"llvm.vgpu.umul24", {Handler::Mul24, false}},
      {"llvm.vgpu.umad24", {Handler::Mul24, false}},
      {"llvm.vgpu.smul24", {Handler::Mul24, true}},
      {"llvm.vgpu.smad24", {Handler::Mul24, true}},
      {"llvm.vorx.f322f16", {Handler::FloatToHalf, false}},
      // What the module's address-space-1 loads and stores become here.
      {GlobalLoadName, {Handler::GlobalLoad, false}},
      {GlobalStoreName, {Handler::GlobalStore, false}},
      {"llvm.vgpu.image.load", {Handler::ImageLoad, false}},
      {"llvm.vgpu.image.store", {Handler::ImageStore, false}},
  };
  auto It = Table.find(Family);
  if (It != Table.end()) {
    H = It->second.first;
    Flag = It->second.second;
    return true;
  }
  // The bounds-checked buffer atomics but inc and dec, whose range the
  // operands do not give.
  if ((Family.starts_with("llvm.vgpu.atomic.") ||
       Family.starts_with("llvm.vgpu.atomic64.")) &&
      Family.ends_with(".oob") &&
      atomicOperation(Family.str()) != AtomicOp::None) {
    H = Handler::Atomic;
    Flag = Family.ends_with(".cmp.xchg.oob");
    return true;
  }
  if (Family.starts_with("llvm.vgpu.fcreate.map") ||
      Family.starts_with("llvm.vgpu.icreate.map")) {
    H = Handler::CreateMap;
    return true;
  }
  return false;
}

// A word of global memory: a byte of a storage buffer where the address
// lies in one (ExecEnvironment::bufferOfAddress), else the address itself.
std::pair<unsigned, uint32_t> globalWord(uint32_t Address) {
  unsigned Binding;
  uint32_t Offset;
  if (ExecEnvironment::bufferOfAddress(Address, Binding, Offset))
    return {Binding, Offset};
  return {unsigned(GlobalBinding), Address};
}

std::string bufferOutputName(unsigned Binding) {
  return Binding == GlobalBinding ? std::string(GlobalOutputName)
                                  : "buffer" + std::to_string(Binding);
}

// C with every undefined element (undef, poison) 0.
Constant *definedConstant(Constant *C) {
  if (isa<UndefValue>(C))
    return Constant::getNullValue(C->getType());
  auto *A = dyn_cast<ConstantAggregate>(C);
  if (!A)
    return C;
  SmallVector<Constant *, 8> Elements;
  bool Changed = false;
  for (Use &U : A->operands()) {
    Elements.push_back(definedConstant(cast<Constant>(U.get())));
    Changed |= Elements.back() != U.get();
  }
  if (!Changed)
    return C;
  if (isa<ConstantVector>(A))
    return ConstantVector::get(Elements);
  if (auto *S = dyn_cast<ConstantStruct>(A))
    return ConstantStruct::get(S->getType(), Elements);
  return ConstantArray::get(cast<ConstantArray>(A)->getType(), Elements);
}

bool isGpuDeclaration(const Function &F) {
  return F.isDeclaration() && F.getName().starts_with("llvm.") &&
         F.getIntrinsicID() == Intrinsic::not_intrinsic;
}

// Each load and store through an address-space-1 pointer as calls of the
// word functions, one 32-bit word a lane. False, with Error, for an access
// of any other shape (16-bit words, aggregates, pointers).
bool splitGlobalAccesses(Module &M, const std::vector<Instruction *> &Accesses,
                         std::string &Error) {
  if (Accesses.empty())
    return true;
  LLVMContext &C = M.getContext();
  Type *I32 = Type::getInt32Ty(C);
  FunctionCallee Load =
      M.getOrInsertFunction(GlobalLoadName, FunctionType::get(I32, {I32}, false));
  FunctionCallee Store = M.getOrInsertFunction(
      GlobalStoreName,
      FunctionType::get(Type::getVoidTy(C), {I32, I32, I32}, false));
  for (Instruction *I : Accesses) {
    auto *St = dyn_cast<StoreInst>(I);
    Type *Ty = St ? St->getValueOperand()->getType() : I->getType();
    auto *VT = dyn_cast<FixedVectorType>(Ty);
    Type *E = VT ? VT->getElementType() : Ty;
    unsigned N = VT ? VT->getNumElements() : 1;
    if (!E->isIntegerTy(32) && !E->isFloatTy()) {
      std::string T;
      raw_string_ostream OS(T);
      Ty->print(OS);
      Error = "the stage module " + std::string(St ? "stores" : "loads") +
              " a " + T + " in global memory (the IR side models 32-bit "
              "words there), in " + I->getFunction()->getName().str();
      return false;
    }
    IRBuilder<> B(I);
    Value *Addr = B.CreatePtrToInt(I->getOperand(St ? 1 : 0), I32);
    Value *IsFloat = B.getInt32(E->isFloatTy() ? 1 : 0);
    Value *Loaded = nullptr;
    if (VT)
      Loaded = PoisonValue::get(VT);
    for (unsigned K = 0; K < N; ++K) {
      Value *At = B.CreateAdd(Addr, B.getInt32(4 * K));
      if (St) {
        Value *V = St->getValueOperand();
        if (VT)
          V = B.CreateExtractElement(V, B.getInt32(K));
        B.CreateCall(Store, {At, B.CreateBitCast(V, I32), IsFloat});
        continue;
      }
      Value *V = B.CreateBitCast(B.CreateCall(Load, {At}), E);
      Loaded = VT ? B.CreateInsertElement(Loaded, V, B.getInt32(K)) : V;
    }
    if (!St)
      I->replaceAllUsesWith(Loaded);
    I->eraseFromParent();
  }
  return true;
}

// The names the interface records give to built-in inputs of compute.
int computeInput(StringRef Name) {
  if (Name == "gl_LocalInvocationID")
    return 0;
  if (Name == "gl_WorkGroupID")
    return 1;
  if (Name == "gl_GlobalInvocationID")
    return 2;
  if (Name == "gl_LocalInvocationIndex")
    return 3;
  if (Name == "gl_NumWorkGroups")
    return 4;
  return -1;
}

// The scalars of a uniform of type Ty from byte At on: their kinds and
// byte offsets, as the module's data layout places them (both routes lay
// the uniforms out so: a vec3 takes 12 bytes, a float array 4 a element).
void scalarsOf(Type *Ty, const DataLayout &DL, uint32_t At,
               std::vector<WordKind> &Kinds, std::vector<uint32_t> &Offsets) {
  if (auto *AT = dyn_cast<ArrayType>(Ty)) {
    Type *E = AT->getElementType();
    uint32_t Stride = uint32_t(DL.getTypeAllocSize(E));
    for (uint64_t I = 0; I < AT->getNumElements(); ++I)
      scalarsOf(E, DL, At + uint32_t(I) * Stride, Kinds, Offsets);
    return;
  }
  if (auto *ST = dyn_cast<StructType>(Ty)) {
    const StructLayout *SL = DL.getStructLayout(ST);
    for (unsigned I = 0; I < ST->getNumElements(); ++I)
      scalarsOf(ST->getElementType(I), DL,
                At + uint32_t(SL->getElementOffset(I)), Kinds, Offsets);
    return;
  }
  unsigned N = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    N = VT->getNumElements();
    Ty = VT->getElementType();
  }
  WordKind K = Ty->isFloatingPointTy() ? WordKind::Float : WordKind::Int;
  for (unsigned I = 0; I < N; ++I) {
    Kinds.push_back(K);
    Offsets.push_back(At + 4 * I);
  }
}

// The words of a constant in the order scalarsOf gives its scalars; false
// when it holds something other than 32-bit floats and integers.
bool wordsOf(const Constant *C, std::vector<uint32_t> &Words) {
  Type *Ty = C->getType();
  if (Ty->isArrayTy() || Ty->isStructTy() || Ty->isVectorTy()) {
    unsigned N = Ty->isStructTy() ? Ty->getStructNumElements()
                 : Ty->isArrayTy()
                     ? unsigned(Ty->getArrayNumElements())
                     : cast<FixedVectorType>(Ty)->getNumElements();
    for (unsigned I = 0; I < N; ++I) {
      const Constant *E = C->getAggregateElement(I);
      if (!E || !wordsOf(E, Words))
        return false;
    }
    return true;
  }
  if (auto *F = dyn_cast<ConstantFP>(C); F && Ty->isFloatTy()) {
    Words.push_back(uint32_t(F->getValueAPF().bitcastToAPInt().getZExtValue()));
    return true;
  }
  if (auto *I = dyn_cast<ConstantInt>(C); I && Ty->isIntegerTy(32)) {
    Words.push_back(uint32_t(I->getZExtValue()));
    return true;
  }
  return false;
}

} // namespace

// The state of the lane that runs.
struct RunState {
  const ExecEnvironment *Env = nullptr;
  IrStage::Impl *Stage = nullptr;
  unsigned Lane = 0;
  LaneOutputs *Out = nullptr;
  std::string Error;
  // The varying components whose planes fget.reg named, in order.
  std::vector<OutputKey> PlaneOrder;
  // Derivative operands of this pass, per lane, and of the pass before.
  std::vector<std::vector<uint64_t>> *DerivNow = nullptr;
  const std::vector<std::vector<uint64_t>> *DerivBefore = nullptr;
  size_t DerivIndex = 0;
  // Storage buffer words written so far (binding, byte offset).
  std::map<std::pair<unsigned, uint32_t>, uint32_t> *Buffers = nullptr;
  // Image texel components written so far (image, component index).
  std::map<std::pair<std::string, uint32_t>, uint32_t> *Images = nullptr;
  // In a group with barriers: hands the turn to the next lane and returns
  // when every lane has reached the barrier.
  std::function<void()> Yield;
};

thread_local RunState *Current = nullptr;

struct IrStage::Impl {
  unsigned Stage = 0;
  std::unique_ptr<orc::LLJIT> J;
  using EntryFn = void (*)();
  EntryFn Entry = nullptr;
  std::deque<Binding> Bindings;
  std::map<uint64_t, std::string> GlobalAt; // host address -> name
  LLVMContext *FoldCtx = nullptr;
  std::unique_ptr<Module> FoldM;
  std::map<OutputKey, OutputInfo> Info;
  std::set<std::string> Mediump;
  std::set<std::string> FlatInputs;
  // The location (in components) of each output variable the stage's
  // symbol records place; built-ins have none.
  std::map<std::string, int> OutputLocations;
  // Uniforms: name, slot, byte offset, kinds.
  struct Uniform {
    std::string Name;
    unsigned Slot;
    uint32_t Offset;
    std::vector<WordKind> Kinds;
    std::vector<uint32_t> At;
    // The words of an initialised named constant (empty: random ones).
    std::vector<uint32_t> Values;
  };
  std::vector<Uniform> Uniforms;
  unsigned GroupSize[3] = {1, 1, 1};
  bool HasDerivatives = false;
  bool HasBarriers = false;
  // Work-group memory (the accesses in address space 3), zeroed per run.
  uint8_t *Local = nullptr;
  // The moves of a perturbable stage's results (run 0: none) and the
  // number of results it moves.
  uint64_t PerturbSeed = 0;
  unsigned PerturbRun = 0;
  unsigned PerturbSites = 0;
  // The texture units the module samples as cube maps (a constant handle
  // with mode bit 32).
  std::set<unsigned> CubeUnits;
  // The image views of read-only storage buffers (kind-23 records of
  // "vgpu.symbols.const"): global name to the texture unit they read.
  std::map<std::string, unsigned> BufferViews;
  // The bytes of work-group memory the stores of this pass wrote.
  std::vector<uint8_t> LocalSet;
  // The module's other globals, by host address and size: a lane that
  // waits at a barrier keeps its own copy of them.
  std::vector<std::pair<uint8_t *, size_t>> Globals;

  ~Impl() {
    FoldM.reset();
    delete FoldCtx;
  }

  static void dispatch(Binding *B, const uint64_t *In, uint64_t *Out);
  void call(Binding &B, const std::vector<std::vector<uint64_t>> &Ops,
            std::vector<uint64_t> &Res, RunState &S);
  bool fold(const Binding &B, const std::vector<std::vector<uint64_t>> &Ops,
            std::vector<uint64_t> &Res);
  std::string globalName(uint64_t Address) const {
    auto It = GlobalAt.find(Address);
    return It == GlobalAt.end() ? std::string() : It->second;
  }
};

namespace {

void fail(RunState &S, const std::string &Why) {
  if (S.Error.empty())
    S.Error = Why;
}

float f32(uint64_t W) { return bitsFloat(uint32_t(W)); }

// Coordinates an image access takes by the dimension code of its
// descriptor (0: a code without a count).
int imageCoordinateCount(uint32_t D0) {
  switch (D0) {
  case 1: case 3: case 4:
    return 1;
  case 2: case 5: case 6: case 8: case 10: case 15:
    return 2;
  case 7: case 9: case 11: case 12: case 13: case 14: case 16:
    return 3;
  default:
    return 0;
  }
}
uint64_t w32(float V) { return floatBits(V); }

// A float lane as a double, whatever its width.
double laneValue(Lane L, uint64_t W) {
  if (L.K == JitLane::Float)
    return f32(W);
  if (L.K == JitLane::Half) {
    APFloat H(APFloat::IEEEhalf(), APInt(16, W & 0xFFFF));
    bool Lost;
    H.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
    return H.convertToDouble();
  }
  if (L.K == JitLane::Double) {
    double D;
    std::memcpy(&D, &W, 8);
    return D;
  }
  return double(int64_t(W));
}

uint64_t laneBits(Lane L, double V) {
  if (L.K == JitLane::Float)
    return w32(float(V));
  if (L.K == JitLane::Half) {
    APFloat H(V);
    bool Lost;
    H.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
    return H.bitcastToAPInt().getZExtValue();
  }
  if (L.K == JitLane::Double) {
    uint64_t B;
    std::memcpy(&B, &V, 8);
    return B;
  }
  return uint64_t(int64_t(V)) & widthMask(L.Bits);
}

} // namespace

// Where the folder gives nothing (half operands among them): absneg (mode
// 0 |x|, 1 -x, 2 -|x| on the sign bit), min and max (a NaN operand gives
// the other), and mad (the product rounded, then the sum, as the
// conventions give it).
bool ownMeaning(const Binding &B, const std::vector<std::vector<uint64_t>> &Ops,
                std::vector<uint64_t> &Res) {
  std::string Fam = familyOf(B.Name);
  Lane L = B.Result;
  if (L.K != JitLane::Half && L.K != JitLane::Float)
    return false;
  auto at = [&](unsigned I, unsigned K) {
    return Ops[I][K < Ops[I].size() ? K : 0];
  };
  uint64_t Sign = uint64_t(1) << (L.Bits - 1);
  for (unsigned K = 0; K < B.ResultLanes; ++K) {
    if (Fam == "llvm.vgpu.absneg" && Ops.size() >= 2) {
      uint64_t X = at(0, K);
      switch (Ops[1][0]) {
      case 0:
        X &= ~Sign;
        break;
      case 1:
        X ^= Sign;
        break;
      case 2:
        X |= Sign;
        break;
      default:
        return false;
      }
      Res[K] = X;
    } else if ((Fam == "llvm.vgpu.min" || Fam == "llvm.vgpu.max") &&
               Ops.size() == 2) {
      double A = laneValue(L, at(0, K)), C = laneValue(L, at(1, K));
      bool Max = Fam == "llvm.vgpu.max";
      if (std::isnan(A))
        Res[K] = at(1, K);
      else if (std::isnan(C))
        Res[K] = at(0, K);
      else
        Res[K] = (Max ? A < C : A > C) ? at(1, K) : at(0, K);
    } else if (Fam == "llvm.vgpu.mad" && Ops.size() == 3) {
      uint64_t P = laneBits(L, laneValue(L, at(0, K)) * laneValue(L, at(1, K)));
      Res[K] = laneBits(L, laneValue(L, P) + laneValue(L, at(2, K)));
    } else {
      return false;
    }
  }
  return true;
}

bool IrStage::Impl::fold(const Binding &B,
                         const std::vector<std::vector<uint64_t>> &Ops,
                         std::vector<uint64_t> &Res) {
  if (!B.FoldDecl)
    return false;
  LLVMContext &Ctx = B.FoldDecl->getContext();
  SmallVector<Constant *, 8> Cs;
  for (unsigned I = 0; I < Ops.size(); ++I) {
    Lane L = B.OperandTypes[I];
    if (L.K == JitLane::Pointer)
      return false;
    SmallVector<Constant *, 8> Lanes;
    for (uint64_t R : Ops[I]) {
      switch (L.K) {
      case JitLane::Integer:
        Lanes.push_back(ConstantInt::get(Type::getIntNTy(Ctx, L.Bits), R));
        break;
      case JitLane::Half:
        Lanes.push_back(
            ConstantFP::get(Ctx, APFloat(APFloat::IEEEhalf(), APInt(16, R))));
        break;
      case JitLane::Float:
        Lanes.push_back(
            ConstantFP::get(Ctx, APFloat(APFloat::IEEEsingle(), APInt(32, R))));
        break;
      default:
        Lanes.push_back(
            ConstantFP::get(Ctx, APFloat(APFloat::IEEEdouble(), APInt(64, R))));
        break;
      }
    }
    Cs.push_back(B.OperandLanes[I] > 1 ? ConstantVector::get(Lanes) : Lanes[0]);
  }
  Constant *R = vgpu::ConstantFoldCall(B.FoldDecl, Cs, nullptr);
  if (!R || isa<UndefValue>(R))
    return false;
  for (unsigned K = 0; K < B.ResultLanes; ++K) {
    Constant *E = B.ResultLanes > 1 ? R->getAggregateElement(K) : R;
    if (auto *CI = dyn_cast_or_null<ConstantInt>(E))
      Res[K] = CI->getZExtValue();
    else if (auto *CF = dyn_cast_or_null<ConstantFP>(E))
      Res[K] = CF->getValueAPF().bitcastToAPInt().getZExtValue();
    else
      return false;
  }
  return true;
}

void IrStage::Impl::call(Binding &B,
                         const std::vector<std::vector<uint64_t>> &Ops,
                         std::vector<uint64_t> &Res, RunState &S) {
  const ExecEnvironment &Env = *S.Env;
  auto op = [&](unsigned I, unsigned L = 0) -> uint64_t {
    return I < Ops.size() && L < Ops[I].size() ? Ops[I][L] : 0;
  };
  switch (B.H) {
  case Handler::GetReg: {
    std::string G = globalName(op(0));
    unsigned Comp = unsigned(op(1));
    if (G.empty())
      return fail(S, B.Name + ": an input that is no global of the module");
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      unsigned C = Comp + K;
      uint64_t V = 0;
      bool IsInt = B.Result.K == JitLane::Integer;
      if (G == "$UAVDescBases" && C % 4 == 0 &&
          C / 4 < ExecEnvironment::BufferBindings) {
        // The descriptor of binding C / 4 begins with its buffer's base.
        V = ExecEnvironment::bufferBase(C / 4);
      } else if (G.rfind("__vorx_BARY_Coordinate", 0) == 0) {
        Bary Y = Env.bary(S.Lane);
        V = w32(C == 0 ? Y.I : Y.J);
      } else if (Stage == 5 && computeInput(G) >= 0) {
        unsigned L = S.Lane;
        unsigned Local[3] = {L % GroupSize[0],
                             (L / GroupSize[0]) % GroupSize[1],
                             L / (GroupSize[0] * GroupSize[1])};
        auto Group = Env.workGroupId();
        unsigned Cc = C < 3 ? C : 0;
        switch (computeInput(G)) {
        case 0:
          V = Local[Cc];
          break;
        case 1:
          V = Group[Cc];
          break;
        case 2:
          V = Group[Cc] * GroupSize[Cc] + Local[Cc];
          break;
        case 3:
          V = L;
          break;
        default:
          V = 4;
          break;
        }
      } else if (Stage == 4 && G == "gl_FragCoord") {
        V = laneBits(B.Result, Env.fragCoord(S.Lane, C));
      } else if (Stage == 4 && G == "gl_FrontFacing") {
        V = Env.frontFacing();
      } else if (Stage == 4 && !IsInt && !FlatInputs.count(G)) {
        // A smooth varying: a quiet NaN that names its plane, which only
        // interpolation reads.
        OutputKey Key{G, C};
        uint32_t Id = 0;
        for (; Id < S.PlaneOrder.size() && S.PlaneOrder[Id] != Key; ++Id)
          ;
        if (Id == S.PlaneOrder.size())
          S.PlaneOrder.push_back(Key);
        V = B.Result.K == JitLane::Half ? 0x7E00u | (Id & 0x1FF)
                                         : 0x7FC00000u | Id;
      } else if (Stage == 4) {
        V = Env.flat(G, C, IsInt ? WordKind::Int : WordKind::Float);
        if (!IsInt && B.Result.K == JitLane::Half)
          V = laneBits(B.Result, f32(V));
      } else {
        V = Env.attribute(G, C, IsInt ? WordKind::Int : WordKind::Float);
        if (!IsInt && B.Result.K == JitLane::Half)
          V = laneBits(B.Result, f32(V));
      }
      Res[K] = V & widthMask(B.Result.Bits);
    }
    return;
  }
  case Handler::SetReg: {
    std::string G = globalName(op(0));
    if (G.empty())
      return fail(S, B.Name + ": an output that is no global of the module");
    Lane VT = B.OperandTypes[1];
    unsigned Comp = unsigned(op(2));
    for (unsigned K = 0; K < B.OperandLanes[1]; ++K) {
      OutputKey Key{G, Comp + K};
      uint64_t W = op(1, K);
      OutputInfo &I = Info[Key];
      I.Kind = VT.K == JitLane::Integer    ? ValueKind::Int
               : VT.K == JitLane::Half ? ValueKind::Half
                                        : ValueKind::Float;
      I.Prec = VT.K == JitLane::Half || Mediump.count(G) ? Precision::Medium
                                                          : Precision::High;
      S.Out->Outputs[Key] = uint32_t(W);
    }
    return;
  }
  case Handler::Interpolate: {
    Lane VT = B.OperandTypes[1];
    uint64_t H = op(1);
    uint32_t Id =
        VT.K == JitLane::Half ? uint32_t(H & 0x1FF) : uint32_t(H & 0x3FFFFF);
    bool Named = VT.K == JitLane::Half ? (H & 0xFE00) == 0x7E00
                                        : (H & 0xFFC00000u) == 0x7FC00000u;
    if (!Named || Id >= S.PlaneOrder.size())
      return fail(S, B.Name + ": the interpolated value is no varying's");
    const OutputKey &Src = S.PlaneOrder[Id];
    // Mode 0 takes the varying's flat value (the flat-value instruction of
    // the later chips; through a plane, a constant one).
    if (op(0) == 0) {
      Res[0] = laneBits(B.Result, f32(Env.flat(Src.first, Src.second)));
      return;
    }
    Plane P = Env.plane(Src.first, Src.second);
    float V = f32(evalPlane(w32(P.C0), w32(P.C1), w32(P.C2), uint32_t(op(4, 0)),
                            uint32_t(op(4, 1))));
    Res[0] = laneBits(B.Result, V);
    return;
  }
  case Handler::ConstantLoad: {
    // The sized forms read row op(1) whole; their byte operand op(3) is
    // that row's byte offset from the buffer's base pointer (where the
    // module reads one) and 0 otherwise, so it adds nothing to the row.
    unsigned Slot = unsigned(op(2));
    bool Sized = B.Name.find(".sized.") != std::string::npos;
    uint32_t Base = uint32_t(op(1)) * 16 + (Sized ? 0 : uint32_t(op(3)));
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Res[K] = Env.constantWord(Slot, Base + 4 * K);
    return;
  }
  case Handler::Sample: {
    // op(0) the sample mode (2: explicit level), op(1) the handle, op(2)
    // the coordinates, op(3) the level, op(4) the mode word.
    unsigned Unit = unsigned(op(1, 0));
    unsigned Kind = unsigned(op(4, 0));
    bool Array = Kind & 8;
    Lane CT = B.OperandTypes[2];
    unsigned NC = B.OperandLanes[2];
    bool IntResult = B.Result.K == JitLane::Integer;
    int Layer = 0;
    std::array<uint32_t, 4> T;
    if (const ExecEnvironment::BufferTexture *BT = Env.bufferTexture(Unit);
        BT && CT.K == JitLane::Integer) {
      // A read-only buffer read as a texture: texel x of its bytes.
      T = Env.bufferTexel(*BT, int64_t(int32_t(uint32_t(op(2, 0)))),
                          IntResult ? 1u : floatBits(1.0f));
      for (unsigned K = 0; K < B.ResultLanes; ++K)
        Res[K] = IntResult || B.Result.Bits == 32
                     ? T[K & 3] & widthMask(B.Result.Bits)
                     : laneBits(B.Result, f32(T[K & 3]));
      return;
    }
    if (CT.K == JitLane::Integer) {
      // A texel fetch: integer coordinates in the level it names.
      auto sx = [&](unsigned L) {
        return int64_t(op(2, L) << (64 - CT.Bits)) >> (64 - CT.Bits);
      };
      Lane LT = B.OperandTypes[3];
      uint64_t Lv = op(0) == 2 && LT.K == JitLane::Integer ? op(3, 0) : 0;
      int64_t Level = int64_t(Lv << (64 - LT.Bits)) >> (64 - LT.Bits);
      Layer = NC > 2 ? int(sx(NC - 1)) : 0;
      T = Env.fetch(Unit, Level < 0 ? 0 : unsigned(std::min<int64_t>(Level, 255)),
                    sx(0), NC > 1 ? sx(1) : 0, Layer, IntResult);
    } else if ((Kind & 32) && NC >= 3) {
      T = Env.sampleCube(Unit, laneValue(CT, op(2, 0)), laneValue(CT, op(2, 1)),
                         laneValue(CT, op(2, 2)), IntResult);
    } else {
      // The layer is the last coordinate (after the reference of a shadow
      // array).
      if (NC > 2 && Array)
        Layer = int(std::floor(laneValue(CT, op(2, NC - 1))));
      T = Env.sample(Unit, laneValue(CT, op(2, 0)),
                     NC > 1 ? laneValue(CT, op(2, 1)) : 0.0, Layer, IntResult);
    }
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Res[K] = IntResult ? T[K & 3] & widthMask(B.Result.Bits)
                         : laneBits(B.Result, f32(T[K & 3]));
    return;
  }
  case Handler::TextureSize: {
    // op(0) the level: width, height, depth and the layer count.
    int64_t Level = int64_t(int32_t(uint32_t(op(0))));
    auto Size = ExecEnvironment::sizeQuery(
        Level < 0 ? TextureLevels : unsigned(std::min<int64_t>(Level, 255)));
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Res[K] = (K < 4 ? Size[K] : 0) & widthMask(B.Result.Bits);
    return;
  }
  case Handler::BufferSize:
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Res[K] = (K == 0 ? TextureBufferTexels : 0) & widthMask(B.Result.Bits);
    return;
  case Handler::Derivative: {
    if (!S.DerivNow)
      return fail(S, B.Name + ": a derivative outside a fragment quad");
    std::vector<uint64_t> &Mine = (*S.DerivNow)[S.Lane];
    size_t At = S.DerivIndex;
    S.DerivIndex += B.ResultLanes;
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Mine.push_back(op(0, K));
    unsigned Low = B.Flag ? S.Lane & ~2u : S.Lane & ~1u;
    unsigned High = B.Flag ? S.Lane | 2u : S.Lane | 1u;
    const auto &Before = *S.DerivBefore;
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      const auto &Lo = Before[Low], &Hi = Before[High];
      if (At + K >= Lo.size() || At + K >= Hi.size()) {
        Res[K] = 0;
        continue;
      }
      Lane L = B.Result;
      Res[K] = laneBits(L, laneValue(L, Hi[At + K]) - laneValue(L, Lo[At + K]));
    }
    return;
  }
  case Handler::Kill:
    if (op(0) & 1)
      S.Out->Killed = true;
    return;
  case Handler::CreateMap: {
    unsigned K = 0;
    for (unsigned I = 0; I < Ops.size(); ++I)
      for (uint64_t W : Ops[I])
        if (K < B.ResultLanes)
          Res[K++] = W;
    return;
  }
  case Handler::Marker:
    return;
  case Handler::Barrier:
    if (S.Yield)
      S.Yield();
    return;
  case Handler::LocalStore: {
    // The words a stage hands to the next one: outputs "local"[word].
    if (!Local)
      return fail(S, B.Name + ": no work-group memory");
    // Addresses are in bytes, as on the machine side: a word at an
    // address that is not a multiple of 4 changes the two words it
    // overlaps, and each holds what memory holds after the store.
    for (unsigned K = 0; K < B.OperandLanes[1]; ++K) {
      uint64_t At = (op(0) + 4 * K) & (LocalMemoryBytes - 1);
      if (At + 4 > LocalMemoryBytes)
        return fail(S, B.Name + ": a word across the end of work-group "
                                "memory");
      uint32_t W = uint32_t(op(1, K));
      std::memcpy(Local + At, &W, 4);
      if (LocalSet.size() != LocalMemoryBytes)
        LocalSet.assign(LocalMemoryBytes, 0);
      std::memset(LocalSet.data() + At, 1, 4);
      // A word is an output once each of its bytes is written.
      for (uint64_t Word = At / 4; Word <= (At + 3) / 4; ++Word) {
        const uint8_t *Set = LocalSet.data() + 4 * Word;
        if (!(Set[0] && Set[1] && Set[2] && Set[3]))
          continue;
        OutputKey Out{"local", uint32_t(Word)};
        Info[Out].Kind = B.Flag ? ValueKind::Int : ValueKind::Float;
        std::memcpy(&S.Out->Outputs[Out], Local + 4 * Word, 4);
      }
    }
    return;
  }
  case Handler::GlobalLoad: {
    auto Key = globalWord(uint32_t(op(0)));
    auto It = S.Buffers->find(Key);
    Res[0] = It != S.Buffers->end() ? It->second
                                    : Env.bufferWord(Key.first, Key.second);
    return;
  }
  case Handler::GlobalStore: {
    auto Key = globalWord(uint32_t(op(0)));
    (*S.Buffers)[Key] = uint32_t(op(1));
    OutputKey Out{bufferOutputName(Key.first), Key.second / 4};
    Info[Out].Kind = op(2) ? ValueKind::Float : ValueKind::Int;
    S.Out->Outputs[Out] = uint32_t(op(1));
    return;
  }
  case Handler::Atomic: {
    // (pointer, value, [compare,] element, binding, mode, ...): the word
    // at element of buffer binding takes the operation's result and the
    // call returns the word before it. A compare-exchange stores only
    // when the word equals the compare operand.
    bool Cmp = B.Flag;
    unsigned At = Cmp ? 3 : 2;
    auto Key = std::make_pair(unsigned(op(At + 1)), uint32_t(op(At)) * 4);
    auto It = S.Buffers->find(Key);
    uint32_t Old = It != S.Buffers->end()
                       ? It->second
                       : Env.bufferWord(Key.first, Key.second);
    uint32_t V = uint32_t(op(1)), New;
    if (!atomicResult(atomicOperation(B.Name), Old, V,
                      Cmp ? uint32_t(op(2)) : 0, New))
      return fail(S, B.Name + ": no atomic operation of this name");
    Res[0] = Old;
    if (Cmp && Old != uint32_t(op(2)))
      return;
    (*S.Buffers)[Key] = New;
    OutputKey Out{bufferOutputName(Key.first), Key.second / 4};
    Info[Out].Kind = ValueKind::Int;
    S.Out->Outputs[Out] = New;
    return;
  }
  case Handler::LocalLoad: {
    // Words from the byte address op(0) plus the byte offset op(1), masked
    // to work-group memory as the stores are; a word never stored reads 0.
    if (!Local)
      return fail(S, B.Name + ": no work-group memory");
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      uint64_t At = (op(0) + uint32_t(op(1)) + 4 * K) &
                    (LocalMemoryBytes - 1) & ~uint64_t(3);
      uint32_t W;
      std::memcpy(&W, Local + At, 4);
      Res[K] = W & widthMask(B.Result.Bits);
    }
    return;
  }
  case Handler::FlatLoad:
    // The plane coefficients (c0, c1, c2) of an input slot; op(0) is the
    // flat input's register read, op(1) its slot. A flat varying is one
    // value over the primitive: the plane (value, 0, 0).
    for (unsigned K = 0; K < B.ResultLanes; ++K)
      Res[K] = K == 0 ? op(0) & widthMask(B.Result.Bits) : 0;
    return;
  case Handler::LocalId:
  case Handler::GroupId: {
    unsigned D = unsigned(op(0));
    unsigned L = S.Lane;
    unsigned Local[3] = {L % GroupSize[0], (L / GroupSize[0]) % GroupSize[1],
                         L / (GroupSize[0] * GroupSize[1])};
    Res[0] = D > 2                     ? 0
             : B.H == Handler::LocalId ? Local[D]
                                       : Env.workGroupId()[D];
    return;
  }
  case Handler::BufferLoad:
    // Element op(1) of buffer op(2); a vector result reads the elements
    // that follow. The base-pointer forms (ldgb, fldgb) take the word's
    // address first, the buffer's descriptor base plus the element's byte
    // offset: it names the same word, and a buffer per binding is reached
    // through the element, as on the machine side.
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      auto Key = std::make_pair(unsigned(op(2)), (uint32_t(op(1)) + K) * 4);
      auto It = S.Buffers->find(Key);
      Res[K] = (It != S.Buffers->end() ? It->second
                                       : Env.bufferWord(Key.first, Key.second)) &
               widthMask(B.Result.Bits);
    }
    return;
  case Handler::BufferStore:
    // The value's lanes go to element op(2) of buffer op(3) and those that
    // follow (stgb's address first, as for the loads).
    for (unsigned K = 0; K < B.OperandLanes[1]; ++K) {
      auto Key = std::make_pair(unsigned(op(3)), (uint32_t(op(2)) + K) * 4);
      (*S.Buffers)[Key] = uint32_t(op(1, K));
      OutputKey Out{"buffer" + std::to_string(Key.first), Key.second / 4};
      OutputInfo &I = Info[Out];
      I.Kind = B.OperandTypes[1].K == JitLane::Float ? ValueKind::Float
                                                      : ValueKind::Int;
      S.Out->Outputs[Out] = uint32_t(op(1, K));
    }
    return;
  case Handler::ImageLoad:
  case Handler::ImageStore: {
    // (image, coordinates, sampler, [value,] descriptor, unit, offset): the
    // image is the global the first operand names; the descriptor's
    // dimension code gives the coordinate count.
    bool Store = B.H == Handler::ImageStore;
    std::string G = globalName(op(0));
    if (G.empty())
      return fail(S, B.Name + ": an image that is no global of the module");
    unsigned Desc = Store ? 4 : 3;
    int N = imageCoordinateCount(uint32_t(op(Desc, 0)));
    if (N == 0 || B.OperandLanes[1] < unsigned(N))
      return fail(S, B.Name + ": dimension code " +
                         std::to_string(uint32_t(op(Desc, 0))) +
                         " has no coordinate count");
    Lane CT = B.OperandTypes[1];
    int64_t C[3] = {0, 0, 0};
    for (int K = 0; K < N; ++K)
      C[K] = int64_t(op(1, K) << (64 - CT.Bits)) >> (64 - CT.Bits);
    uint32_t Texel = ExecEnvironment::imageTexelIndex(C[0], C[1], C[2]);
    Lane VT = Store ? B.OperandTypes[3] : B.Result;
    bool Integer = VT.K == JitLane::Integer;
    if (Store) {
      for (unsigned K = 0; K < B.OperandLanes[3] && K < 4; ++K) {
        uint32_t W = uint32_t(op(3, K));
        (*S.Images)[{G, Texel * 4 + K}] = W;
        OutputKey Out{"image:" + G, Texel * 4 + K};
        OutputInfo &I = Info[Out];
        I.Kind = Integer                  ? ValueKind::Int
                 : VT.K == JitLane::Half ? ValueKind::Half
                                         : ValueKind::Float;
        S.Out->Outputs[Out] = W;
      }
      return;
    }
    std::array<uint32_t, 4> T;
    auto View = BufferViews.find(G);
    if (View != BufferViews.end()) {
      // A read-only buffer's view: texel C[0] of the buffer's texture.
      const ExecEnvironment::BufferTexture *BT =
          Env.bufferTexture(View->second);
      if (!BT)
        return fail(S, B.Name + ": the view " + G + " reads texture unit " +
                           std::to_string(View->second) +
                           ", which the link's records give no buffer");
      T = Env.bufferTexel(*BT, C[0], Integer ? 1u : floatBits(1.0f));
      for (unsigned K = 0; K < B.ResultLanes; ++K)
        Res[K] = Integer || VT.Bits == 32 ? T[K & 3] & widthMask(VT.Bits)
                                          : laneBits(VT, f32(T[K & 3]));
      return;
    }
    T = Env.imageTexel(G, Texel, Integer);
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      auto It = S.Images->find({G, Texel * 4 + (K & 3)});
      if (It != S.Images->end())
        Res[K] = It->second;
      else
        Res[K] = Integer ? T[K & 3] & widthMask(VT.Bits)
                         : laneBits(VT, f32(T[K & 3]));
    }
    return;
  }
  case Handler::Saturate:
  case Handler::Fract:
  case Handler::SelectGE:
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      Lane L = B.Result;
      double X = laneValue(L, op(0, K));
      if (B.H == Handler::SelectGE)
        Res[K] = op(X >= 0 ? 1 : 2, K);
      else if (B.H == Handler::Fract)
        Res[K] = std::isfinite(X) ? laneBits(L, X - std::floor(X))
                                  : laneBits(L, NAN);
      else
        Res[K] = std::isnan(X) || X < 0 ? laneBits(L, 0.0)
                 : X > 1                ? laneBits(L, 1.0)
                                        : op(0, K);
    }
    return;
  case Handler::Mul24:
    // The conventions' 24-bit pieces, plus the addend of the mad forms.
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      uint32_t A = uint32_t(op(0, K)), Bv = uint32_t(op(1, K));
      uint32_t P = B.Flag ? mulS24(A, Bv) : mulU24(A, Bv);
      if (Ops.size() > 2)
        P += uint32_t(op(2, K));
      Res[K] = P & widthMask(B.Result.Bits);
    }
    return;
  case Handler::FloatToHalf: {
    static const APFloat::roundingMode Modes[4] = {
        APFloat::rmTowardZero, APFloat::rmNearestTiesToEven,
        APFloat::rmTowardPositive, APFloat::rmTowardNegative};
    APFloat::roundingMode Mode = Modes[op(2) & 3];
    for (unsigned K = 0; K < B.ResultLanes; ++K) {
      APFloat F(APFloat::IEEEsingle(), APInt(32, uint32_t(op(0, K))));
      bool Lost;
      F.convert(APFloat::IEEEhalf(), Mode, &Lost);
      Res[K] = F.bitcastToAPInt().getZExtValue();
    }
    return;
  }
  case Handler::Fold:
    if (!fold(B, Ops, Res) && !ownMeaning(B, Ops, Res)) {
      std::string Text;
      for (const auto &O : Ops)
        for (uint64_t W : O)
          Text += (Text.empty() ? "" : ", ") + std::to_string(W);
      fail(S, B.Name + " has no value for the operands (bits) " + Text);
    }
    return;
  }
}

namespace {

uint32_t perturbWord(uint32_t Bits, uint32_t Width, uint32_t Site,
                     uint32_t Ulps) {
  RunState *S = Current;
  if (!S || !S->Stage || !S->Stage->PerturbRun)
    return Bits;
  return perturbedBits(Bits, Width, S->Stage->PerturbSeed,
                       S->Stage->PerturbRun, Site, S->Lane, int(Ulps));
}

} // namespace

void IrStage::Impl::dispatch(Binding *B, const uint64_t *In, uint64_t *Out) {
  RunState *S = Current;
  std::vector<std::vector<uint64_t>> Ops;
  unsigned Slot = 0;
  for (unsigned I = 0; I < B->OperandTypes.size(); ++I) {
    Ops.emplace_back(In + Slot, In + Slot + B->OperandLanes[I]);
    for (uint64_t &W : Ops.back())
      W &= widthMask(B->OperandTypes[I].Bits);
    Slot += B->OperandLanes[I];
  }
  std::vector<uint64_t> Res(B->ResultLanes, 0);
  if (S && S->Stage)
    S->Stage->call(*B, Ops, Res, *S);
  for (unsigned K = 0; K < Res.size(); ++K)
    Out[K] = Res[K];
}

IrStage::IrStage() : P(std::make_unique<Impl>()) {}
IrStage::~IrStage() = default;

unsigned IrStage::stage() const { return P->Stage; }

void IrStage::setPerturbation(uint64_t Seed, unsigned Run) {
  P->PerturbSeed = Seed;
  P->PerturbRun = Run;
}

unsigned IrStage::perturbedOperations() const { return P->PerturbSites; }

unsigned IrStage::lanes() const {
  if (P->Stage == 4)
    return QuadLaneCount;
  if (P->Stage == 5) {
    unsigned N = P->GroupSize[0] * P->GroupSize[1] * P->GroupSize[2];
    return N > 64 ? 64 : N ? N : 1;
  }
  return 1;
}

std::array<unsigned, 3> IrStage::groupSize() const {
  return {P->GroupSize[0], P->GroupSize[1], P->GroupSize[2]};
}

void IrStage::layoutUniforms(ExecEnvironment &Env) const {
  for (const Impl::Uniform &U : P->Uniforms)
    Env.layoutUniform(U.Name, U.Slot, U.Offset, U.Kinds, U.At, U.Values);
  for (unsigned U : P->CubeUnits)
    Env.setCubeUnit(U);
}

std::unique_ptr<IrStage> IrStage::load(const std::string &Text, unsigned Stage,
                                       std::string &Error, bool Perturbable) {
  static std::once_flag Once;
  std::call_once(Once, [] {
    InitializeNativeTarget();
    InitializeNativeTargetAsmPrinter();
  });
  std::unique_ptr<IrStage> S(new IrStage());
  Impl &P = *S->P;
  P.Stage = Stage;
  auto Ctx = std::make_unique<LLVMContext>();
  SMDiagnostic Diag;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Diag, *Ctx);
  if (!M) {
    std::string D;
    raw_string_ostream OS(D);
    Diag.print("stage module", OS);
    Error = "the stage module does not parse: " + D;
    return nullptr;
  }
  Function *Main = M->getFunction("main");
  if (!Main || Main->isDeclaration()) {
    Error = "the stage module has no main";
    return nullptr;
  }

  // What the records say of the variables.
  if (NamedMDNode *N = M->getNamedMetadata("vgpu_mediump"))
    for (MDNode *Op : N->operands())
      for (const MDOperand &E : Op->operands())
        if (auto *V = dyn_cast_or_null<ValueAsMetadata>(E.get()))
          if (V->getValue()->hasName())
            P.Mediump.insert(V->getValue()->getName().str());
  if (NamedMDNode *N = M->getNamedMetadata("vtarn_cb_locations")) {
    for (MDNode *Op : N->operands()) {
      if (Op->getNumOperands() < 2)
        continue;
      auto *G = dyn_cast_or_null<ValueAsMetadata>(Op->getOperand(0).get());
      auto *L = dyn_cast_or_null<ConstantAsMetadata>(Op->getOperand(1).get());
      auto *GV = G ? dyn_cast<GlobalVariable>(G->getValue()) : nullptr;
      auto *CV = L ? dyn_cast<ConstantDataVector>(L->getValue()) : nullptr;
      if (!GV || !CV || CV->getNumElements() < 3)
        continue;
      int64_t Slot = CV->getElementAsAPInt(0).getSExtValue();
      int64_t Offset = CV->getElementAsAPInt(2).getSExtValue();
      if (Slot < 0 || Offset < 0)
        continue;
      Impl::Uniform U{
          GV->getName().str(), unsigned(Slot), uint32_t(Offset), {}, {}, {}};
      // Booleans are i32 words here: integers take [0, 3], and a boolean
      // reads nonzero as true.
      scalarsOf(GV->getValueType(), M->getDataLayout(), 0, U.Kinds, U.At);
      // A named constant (record kind 14) the module initialises holds its
      // initial value, the one the driver keeps without rotation or flip
      // ("$DSYFlipPatchingFloat32" 1.0, "$FragCoordRotMat2"); the others
      // are random.
      if (CV->getElementAsAPInt(0).getSExtValue() == 14 &&
          GV->hasInitializer() && !GV->getInitializer()->isNullValue() &&
          (!wordsOf(GV->getInitializer(), U.Values) ||
           U.Values.size() != U.Kinds.size()))
        U.Values.clear();
      // What a driver hands a vertex stage merged with the next one: the
      // patch's vertex count and the bytes of its primitive in local
      // memory, that count times the stage's output vertex bytes (word 1
      // of "__vorx_DXMetaInfo").
      if (GV->getName() == "$VertexCountUint32")
        U.Values = {ExecEnvironment::PatchVertices};
      if (GV->getName() == "$LWMPrimSizeUint32")
        if (auto *Meta = M->getGlobalVariable("__vorx_DXMetaInfo"))
          if (auto *Words = dyn_cast_or_null<ConstantDataVector>(
                  Meta->hasInitializer() ? Meta->getInitializer() : nullptr))
            if (Words->getNumElements() > 1)
              U.Values = {ExecEnvironment::PatchVertices *
                          uint32_t(Words->getElementAsInteger(1))};
      P.Uniforms.push_back(std::move(U));
    }
  }
  if (NamedMDNode *N = M->getNamedMetadata("vgpu.symbols.const"))
    for (MDNode *Op : N->operands()) {
      if (Op->getNumOperands() < 4)
        continue;
      auto *G = dyn_cast_or_null<ValueAsMetadata>(Op->getOperand(0).get());
      auto *K = dyn_cast_or_null<ConstantAsMetadata>(Op->getOperand(1).get());
      auto *U = dyn_cast_or_null<ConstantAsMetadata>(Op->getOperand(3).get());
      auto *KI = K ? dyn_cast<ConstantInt>(K->getValue()) : nullptr;
      auto *UI = U ? dyn_cast<ConstantInt>(U->getValue()) : nullptr;
      if (G && G->getValue()->hasName() && KI && UI && KI->getZExtValue() == 23)
        P.BufferViews[G->getValue()->getName().str()] =
            unsigned(UI->getZExtValue());
    }
  for (Function &F : *M) {
    std::string Fam = F.isDeclaration() ? familyOf(F.getName()) : "";
    if (Fam != "llvm.vgpu.fsampler" && Fam != "llvm.vgpu.isampler")
      continue;
    for (User *U : F.users()) {
      auto *CB = dyn_cast<CallBase>(U);
      if (!CB || CB->arg_size() < 5)
        continue;
      auto element0 = [](Value *V) -> std::optional<uint64_t> {
        if (auto *CI = dyn_cast<ConstantInt>(V))
          return CI->getZExtValue();
        if (auto *C = dyn_cast<Constant>(V))
          if (V->getType()->isVectorTy())
            if (auto *E = dyn_cast_or_null<ConstantInt>(
                    C->getAggregateElement(0u)))
              return E->getZExtValue();
        return std::nullopt;
      };
      auto Mode = element0(CB->getArgOperand(4));
      auto Handle = element0(CB->getArgOperand(1));
      if (Mode && Handle && (*Mode & 32))
        P.CubeUnits.insert(unsigned(*Handle));
    }
  }
  // Output locations: the low 20 bits of a symbol's layout word, in
  // components (all ones: no location).
  if (NamedMDNode *N = M->getNamedMetadata("vgpu.symbols.output"))
    for (MDNode *Op : N->operands()) {
      if (Op->getNumOperands() < 4)
        continue;
      auto *G = dyn_cast_or_null<ValueAsMetadata>(Op->getOperand(0).get());
      auto *L = dyn_cast_or_null<ConstantAsMetadata>(Op->getOperand(3).get());
      auto *CI = L ? dyn_cast<ConstantInt>(L->getValue()) : nullptr;
      if (!G || !CI || !G->getValue()->hasName())
        continue;
      std::string Name = G->getValue()->getName().str();
      uint32_t Loc = uint32_t(CI->getZExtValue()) & 0xFFFFF;
      if (Loc != 0xFFFFF && Name.rfind("gl_", 0) != 0)
        P.OutputLocations[Name] = int(Loc);
    }
  // Flat fragment inputs: those no interpolation reads.
  if (Stage == 4) {
    std::set<std::string> Interpolated, Read;
    for (Function &F : *M) {
      if (!F.isDeclaration())
        continue;
      std::string Fam = familyOf(F.getName());
      for (User *U : F.users()) {
        auto *CB = dyn_cast<CallInst>(U);
        if (!CB || CB->getCalledFunction() != &F)
          continue;
        if (Fam == "llvm.vgpu.global.fget.reg")
          if (auto *G = dyn_cast<GlobalVariable>(
                  CB->getArgOperand(0)->stripPointerCasts()))
            Read.insert(G->getName().str());
        if (Fam == "llvm.vgpu.interpolate")
          if (auto *Src = dyn_cast<CallInst>(CB->getArgOperand(1)))
            if (Src->arg_size() > 0)
              if (auto *G = dyn_cast<GlobalVariable>(
                      Src->getArgOperand(0)->stripPointerCasts()))
                Interpolated.insert(G->getName().str());
      }
    }
    for (const std::string &G : Read)
      if (!Interpolated.count(G) && G.rfind("__vorx_BARY", 0) != 0)
        P.FlatInputs.insert(G);
  }
  for (Function &F : *M)
    if (F.getName() == "llvm.opencl.reqd.work.group.size")
      for (User *U : F.users())
        if (auto *CB = dyn_cast<CallInst>(U))
          for (unsigned D = 0; D < 3 && D < CB->arg_size(); ++D)
            if (auto *C = dyn_cast<ConstantInt>(CB->getArgOperand(D)))
              P.GroupSize[D] =
                  C->getZExtValue() ? unsigned(C->getZExtValue()) : 1;

  // The fold context, with the module's target.
  P.FoldCtx = vgpu::createContext();
  vgpu::setTargetTriple(*P.FoldCtx, M->getTargetTriple());
  P.FoldM = std::make_unique<Module>("vglc.exec.fold", *P.FoldCtx);

  // Interface globals become definitions; the host's pointer width.
  for (GlobalVariable &G : M->globals()) {
    if (G.isDeclaration())
      G.setInitializer(Constant::getNullValue(G.getValueType()));
    if (G.hasName() && !G.hasLocalLinkage())
      G.setLinkage(GlobalValue::ExternalLinkage);
    G.setConstant(false);
  }
  std::string DL = M->getDataLayoutStr();
  for (const char *P32 : {"-p:32:32:32", "-p:32:32"}) {
    size_t At = DL.find(P32);
    if (At != std::string::npos) {
      DL.replace(At, std::strlen(P32), "-p:64:64");
      break;
    }
  }
  if (DL.find("-i64:") == std::string::npos)
    DL += "-i64:64";
  if (DL.find("-S") == std::string::npos)
    DL += "-S128";
  M->setDataLayout(DL);

  // What the host cannot run as it stands: a store through an undefined
  // pointer has no defined effect and goes; a load through one is refused;
  // an integer division by zero (or of the least value by -1) takes the
  // value the GPU's division sequence gives: all ones for a quotient, the
  // dividend for a remainder.
  std::vector<Instruction *> Dead, Global;
  for (Function &F : *M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        // Global memory: loads and stores go word by word to the check's
        // own functions (below); atomics there have no model and are
        // refused, never run on the host.
        Value *Ptr = isa<LoadInst>(I) || isa<AtomicRMWInst>(I) ||
                             isa<AtomicCmpXchgInst>(I)
                         ? I.getOperand(0)
                     : isa<StoreInst>(I) ? I.getOperand(1)
                                         : nullptr;
        if (Ptr && Ptr->getType()->isPointerTy() &&
            Ptr->getType()->getPointerAddressSpace() == 1) {
          if (!isa<LoadInst>(I) && !isa<StoreInst>(I)) {
            Error = "the stage module runs an atomic operation on global "
                    "memory, which the IR side does not model, in " +
                    F.getName().str();
            return nullptr;
          }
          Global.push_back(&I);
          continue;
        }
        if (auto *St = dyn_cast<StoreInst>(&I)) {
          if (isa<UndefValue>(St->getPointerOperand()))
            Dead.push_back(St);
        } else if (auto *Ld = dyn_cast<LoadInst>(&I)) {
          if (isa<UndefValue>(Ld->getPointerOperand())) {
            Error = "the stage module loads through an undefined pointer in " +
                    F.getName().str();
            return nullptr;
          }
        } else if (auto *BO = dyn_cast<BinaryOperator>(&I)) {
          unsigned Opc = BO->getOpcode();
          if (Opc == Instruction::SDiv || Opc == Instruction::UDiv ||
              Opc == Instruction::SRem || Opc == Instruction::URem)
            Dead.push_back(BO);
        }
      }
  if (!splitGlobalAccesses(*M, Global, Error))
    return nullptr;
  for (Instruction *I : Dead) {
    if (isa<StoreInst>(I)) {
      I->eraseFromParent();
      continue;
    }
    auto *BO = cast<BinaryOperator>(I);
    IRBuilder<> B(BO);
    Value *X = BO->getOperand(0), *Y = BO->getOperand(1);
    Type *T = BO->getType();
    unsigned Opc = BO->getOpcode();
    bool Signed = Opc == Instruction::SDiv || Opc == Instruction::SRem;
    bool Rem = Opc == Instruction::SRem || Opc == Instruction::URem;
    Value *Zero = B.CreateICmpEQ(Y, Constant::getNullValue(T));
    Value *Bad = Zero;
    if (Signed) {
      unsigned W = T->getScalarSizeInBits();
      Value *Min =
          B.CreateICmpEQ(X, ConstantInt::get(T, APInt::getSignedMinValue(W)));
      Value *MinusOne = B.CreateICmpEQ(Y, Constant::getAllOnesValue(T));
      Bad = B.CreateOr(Zero, B.CreateAnd(Min, MinusOne));
    }
    Value *SafeY = B.CreateSelect(Bad, ConstantInt::get(T, 1), Y);
    Value *R = B.CreateBinOp(Instruction::BinaryOps(Opc), X, SafeY);
    // x / 0: all ones; x % 0: x; least / -1: least; least % -1: 0.
    Value *OnZero = Rem ? X : Constant::getAllOnesValue(T);
    Value *Fixed =
        B.CreateSelect(Zero, OnZero, Rem ? Constant::getNullValue(T) : X);
    R = B.CreateSelect(Bad, Fixed, R);
    BO->replaceAllUsesWith(R);
    BO->eraseFromParent();
  }

  // An undefined operand reads as 0 (ExecConventions): compiled as it
  // stands it would read whatever the host register or stack slot holds.
  for (Function &F : *M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        for (Use &U : I.operands())
          if (auto *C = dyn_cast<Constant>(U.get());
              C && !isa<GlobalValue>(C))
            if (Constant *D = definedConstant(C); D != C)
              U.set(D);

  if (Perturbable)
    P.PerturbSites = perturbOperations(*M);

  // Work-group memory: an access through an address-space-3 pointer (a
  // byte offset) goes to one host array shared by the lanes; the offset is
  // masked to the array, so no access leaves it.
  GlobalVariable *LocalMem = nullptr;
  auto makeLocal = [&] {
    Type *I8 = Type::getInt8Ty(M->getContext());
    if (!LocalMem)
      LocalMem = new GlobalVariable(
          *M, ArrayType::get(I8, LocalMemoryBytes), false,
          GlobalValue::ExternalLinkage,
          ConstantAggregateZero::get(ArrayType::get(I8, LocalMemoryBytes)),
          "vglc_exec_local");
  };
  for (Function &F : *M)
    if (F.isDeclaration() && (F.getName().starts_with("llvm.vgpu.fstlw") ||
                              F.getName().starts_with("llvm.vgpu.stlw") ||
                              F.getName().starts_with("llvm.vgpu.fldlw") ||
                              F.getName().starts_with("llvm.vgpu.ldlw")))
      makeLocal();
  for (Function &F : *M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        unsigned Op;
        if (isa<LoadInst>(I) || isa<AtomicRMWInst>(I) ||
            isa<AtomicCmpXchgInst>(I))
          Op = 0;
        else if (isa<StoreInst>(I))
          Op = 1;
        else
          continue;
        Value *Ptr = I.getOperand(Op);
        if (Ptr->getType()->getPointerAddressSpace() != 3)
          continue;
        Type *I8 = Type::getInt8Ty(M->getContext());
        makeLocal();
        IRBuilder<> B(&I);
        Value *Off = B.CreateAnd(B.CreatePtrToInt(Ptr, B.getInt64Ty()),
                                 B.getInt64(LocalMemoryBytes - 1));
        I.setOperand(Op, B.CreateGEP(I8, LocalMem, Off));
      }

  // GPU declarations become host functions.
  std::vector<Function *> Decls;
  for (Function &F : *M)
    if (isGpuDeclaration(F) && !F.use_empty())
      Decls.push_back(&F);
  std::vector<std::string> Undefined;
  unsigned N = 0;
  for (Function *D : Decls) {
    Binding &B = P.Bindings.emplace_back();
    B.Name = D->getName().str();
    std::string Fam = familyOf(B.Name);
    FunctionType *FT = D->getFunctionType();
    bool Shaped = true;
    SmallVector<Type *, 8> FoldParams;
    for (Type *T : FT->params()) {
      Lane L;
      unsigned Lanes;
      Shaped &= shapeOf(T, L, Lanes);
      B.OperandTypes.push_back(L);
      B.OperandLanes.push_back(Lanes);
      Type *E = laneType(*P.FoldCtx, L);
      FoldParams.push_back(Lanes > 1 ? FixedVectorType::get(E, Lanes) : E);
    }
    Type *FoldRet = Type::getVoidTy(*P.FoldCtx);
    if (!FT->getReturnType()->isVoidTy()) {
      Shaped &= shapeOf(FT->getReturnType(), B.Result, B.ResultLanes);
      Type *E = laneType(*P.FoldCtx, B.Result);
      FoldRet = B.ResultLanes > 1 ? FixedVectorType::get(E, B.ResultLanes) : E;
    }
    if (!Shaped) {
      Undefined.push_back(B.Name + " (a type the IR side cannot pass)");
      continue;
    }
    if (!handlerOf(Fam, B.H, B.Flag)) {
      B.H = Handler::Fold;
      Function *FD =
          Function::Create(FunctionType::get(FoldRet, FoldParams, false),
                           GlobalValue::ExternalLinkage, B.Name, *P.FoldM);
      if (vgpu::canConstantFoldCallTo(FD))
        B.FoldDecl = FD;
      else {
        Undefined.push_back(B.Name);
        continue;
      }
    }
    if (B.H == Handler::Derivative)
      P.HasDerivatives = true;
    if (B.H == Handler::Barrier)
      P.HasBarriers = true;
    vglc_test::makeTrampoline(*D, "vglc_exec_call_" + std::to_string(++N),
                              reinterpret_cast<uintptr_t>(&Impl::dispatch),
                              &B);
  }
  if (!Undefined.empty()) {
    Error = "no definition on the IR side for ";
    for (size_t I = 0; I < Undefined.size(); ++I)
      Error += (I ? ", " : "") + Undefined[I];
    return nullptr;
  }
  for (Function *D : Decls)
    D->eraseFromParent();
  // The entry: main under a name of its own.
  Main->setName("vglc_exec_main");
  Main->setLinkage(GlobalValue::ExternalLinkage);
  std::string VerifyText;
  raw_string_ostream VerifyOS(VerifyText);
  if (verifyModule(*M, &VerifyOS)) {
    Error = "the host module does not verify: " + VerifyText.substr(0, 400);
    return nullptr;
  }
  std::vector<std::string> Names;
  std::map<std::string, size_t> Sizes;
  for (GlobalVariable &G : M->globals())
    if (G.hasName() && !G.hasLocalLinkage()) {
      Names.push_back(G.getName().str());
      Sizes[G.getName().str()] =
          size_t(M->getDataLayout().getTypeAllocSize(G.getValueType()));
    }

  auto JB = orc::LLJITBuilder();
  auto JTMB = orc::JITTargetMachineBuilder::detectHost();
  if (!JTMB) {
    Error = "no host JIT: " + toString(JTMB.takeError());
    return nullptr;
  }
  JTMB->setCodeGenOptLevel(CodeGenOptLevel::Less);
  JB.setJITTargetMachineBuilder(std::move(*JTMB));
  JB.setDataLayout(M->getDataLayout());
  auto J = JB.create();
  if (!J) {
    Error = "no host JIT: " + toString(J.takeError());
    return nullptr;
  }
  P.J = std::move(*J);
  if (auto Err = P.J->addIRModule(
          orc::ThreadSafeModule(std::move(M), std::move(Ctx)))) {
    Error = "the JIT refused the module: " + toString(std::move(Err));
    return nullptr;
  }
  auto Sym = P.J->lookup("vglc_exec_main");
  if (!Sym) {
    Error = "the JIT found no main: " + toString(Sym.takeError());
    return nullptr;
  }
  P.Entry = Sym->toPtr<Impl::EntryFn>();
  for (const std::string &G : Names) {
    auto A = P.J->lookup(G);
    if (A) {
      P.GlobalAt[A->getValue()] = G;
      if (G == "vglc_exec_local")
        P.Local = A->toPtr<uint8_t *>();
      else if (Sizes.count(G) && Sizes[G])
        P.Globals.push_back({A->toPtr<uint8_t *>(), Sizes[G]});
    } else {
      consumeError(A.takeError());
    }
  }
  return S;
}

// A group whose lanes meet at barriers: one thread per lane, and one lane
// runs at a time. The lanes take turns in order; a lane at a barrier (or at
// its end) hands the turn to the next lane that has not ended, so every
// lane has reached the barrier before the first one goes on. The module's
// globals are per lane across a wait: a lane's copy is saved when it waits
// and put back when it goes on (work-group memory stays shared).
void IrStage::runWithBarriers(std::vector<RunState> &States) {
  unsigned N = unsigned(States.size());
  std::mutex M;
  std::condition_variable CV;
  unsigned Turn = 0;
  std::vector<bool> Ended(N, false);
  std::vector<std::vector<uint8_t>> Saved(N);
  auto save = [&](unsigned L) {
    Saved[L].clear();
    for (auto [At, Size] : P->Globals)
      Saved[L].insert(Saved[L].end(), At, At + Size);
  };
  auto restore = [&](unsigned L) {
    if (Saved[L].empty())
      return;
    size_t Off = 0;
    for (auto [At, Size] : P->Globals) {
      std::memcpy(At, Saved[L].data() + Off, Size);
      Off += Size;
    }
  };
  // The next lane after L that has not ended (L itself when it is the last).
  auto next = [&](unsigned L) {
    for (unsigned K = 1; K <= N; ++K)
      if (!Ended[(L + K) % N])
        return (L + K) % N;
    return L;
  };
  auto waitTurn = [&](std::unique_lock<std::mutex> &Lock, unsigned L) {
    CV.wait(Lock, [&] { return Turn == L; });
    restore(L);
  };
  std::vector<std::thread> Threads;
  for (unsigned L = 0; L < N; ++L) {
    States[L].Yield = [&, L] {
      std::unique_lock<std::mutex> Lock(M);
      save(L);
      Turn = next(L);
      CV.notify_all();
      waitTurn(Lock, L);
    };
    Threads.emplace_back([&, L] {
      {
        std::unique_lock<std::mutex> Lock(M);
        waitTurn(Lock, L);
      }
      Current = &States[L];
      P->Entry();
      Current = nullptr;
      std::unique_lock<std::mutex> Lock(M);
      Ended[L] = true;
      Turn = next(L);
      CV.notify_all();
    });
  }
  for (std::thread &T : Threads)
    T.join();
}

bool IrStage::run(const ExecEnvironment &Env, StageRun &Out,
                  std::string &Error) {
  unsigned N = lanes();
  std::map<std::pair<unsigned, uint32_t>, uint32_t> Buffers;
  std::map<std::pair<std::string, uint32_t>, uint32_t> Images;
  std::vector<std::vector<uint64_t>> Before(N), Now(N);
  Out.Lanes.assign(N, LaneOutputs());
  // A quad with derivatives runs until their operands settle.
  unsigned Passes = P->HasDerivatives ? 8 : 1;
  for (unsigned Pass = 0; Pass < Passes; ++Pass) {
    Buffers.clear();
    Images.clear();
    for (auto &V : Now)
      V.clear();
    if (P->Local)
      std::memset(P->Local, 0, LocalMemoryBytes);
    P->LocalSet.clear();
    std::vector<RunState> States(N);
    for (unsigned L = 0; L < N; ++L) {
      RunState &S = States[L];
      S.Env = &Env;
      S.Stage = P.get();
      S.Lane = L;
      Out.Lanes[L] = LaneOutputs();
      S.Out = &Out.Lanes[L];
      S.DerivNow = &Now;
      S.DerivBefore = &Before;
      S.Buffers = &Buffers;
      S.Images = &Images;
    }
    if (P->HasBarriers && N > 1) {
      runWithBarriers(States);
    } else {
      for (RunState &S : States) {
        Current = &S;
        P->Entry();
        Current = nullptr;
      }
    }
    for (RunState &S : States)
      if (!S.Error.empty()) {
        Error = S.Error;
        return false;
      }
    if (!P->HasDerivatives || Now == Before)
      break;
    if (Pass + 1 == Passes) {
      Error = "the derivatives of the quad do not settle";
      return false;
    }
    Before = Now;
  }
  Out.Info = P->Info;
  for (auto &[K, I] : Out.Info) {
    auto L = P->OutputLocations.find(K.first);
    I.Location = L == P->OutputLocations.end() ? -1 : L->second;
  }
  return true;
}

} // namespace vglc_exec
