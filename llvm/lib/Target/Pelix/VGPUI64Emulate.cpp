//===- VGPUI64Emulate.cpp - i64 values carried as 32-bit halves -----------===//
//
// The pass object, its gate and dispatch, the operand splitter and the
// routines of each instruction and intrinsic family. The block walk, the
// records and the finishing steps are the shared frame's (VGPUInstMap).
//
// Forward references get placeholder records whose pieces are unlinked
// stand-in instructions; once every block is rewritten each stand-in is
// replaced by the piece it stood for, so every consumer of a piece, however
// many a routine builds, is patched.
//
//===----------------------------------------------------------------------===//

#include "VGPUI64Emulate.h"

#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringSet.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"

#include <memory>
#include <mutex>
#include <string>

using namespace llvm;
using namespace llvm::VGPU;

// Rewrites function bodies so that i64 values travel as i32 halves. emulateModule walks each
// function and sends an instruction to emulateIntrinsicCall or emulateInstruction; the routine
// chosen opens a record with begin, asks splitOperand for its translated operands, appends new
// instructions and files the record with enter. A record can hold a whole value, separate pieces,
// a combined vector, or pieces and vector together; splitCombined and buildMapCall derive one form
// from the other. Code that must keep 64-bit types, such as calls and returns, gets its operands
// recomposed by boundaryValue. resolvePending may run only after the whole function is translated.
cl::opt<bool> llvm::DisableI64Emulation(
    "disable-I64Emulation", cl::desc("Disable i64 instructions emulation"),
    cl::init(false));

// The condition is tested in every build, since nothing in the macro depends on NDEBUG. The do and
// while wrapper makes it one statement, so it can follow an if or else without braces.
#define EMULATE_ASSERT(Cond, Msg)                                              \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), "VGPUI64Emulate", __LINE__);                         \
  } while (false)

// ---------------------------------------------------------------------------
// Types and lists.

static bool isI64(const Type *T) { return T->isIntegerTy(64); }

static bool isI64Vector(const Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT && isI64(VT->getElementType());
}

// A constant expression whose value holds i64 is rewritten as instructions.
static bool involvesI64Expr(const ConstantExpr *CE) {
  // Only the type of the result counts. A ptrtoint expression that yields i64 is expanded into
  // instructions, while one that merely takes an i64 and yields a pointer stays a plain constant.
  return VGPU::containsI64Type(CE->getType());
}

// Looks through arrays but not into structs or pointers, and mapTypeTo32 stops at the same places.
// The two have to agree: a type reported here but not mapped there would leave routines with
// mismatched values.
bool VGPU::containsI64Type(Type *T) {
  if (isI64(T) || isI64Vector(T))
    return true;
  if (auto *AT = dyn_cast<ArrayType>(T))
    return containsI64Type(AT->getElementType());
  return false;
}

// Each i64 becomes two i32, with the number of bits unchanged: i64 gives <2 x i32>, <3 x i64>
// gives <6 x i32>, and [4 x i64] gives [4 x <2 x i32>]. Since sizes match, the GEP and alloca
// routines can swap the element type and keep counts and strides.
Type *VGPU::mapTypeTo32(Type *T) {
  LLVMContext &C = T->getContext();
  Type *I32 = Type::getInt32Ty(C);
  if (isI64(T))
    return FixedVectorType::get(I32, 2);
  if (isI64Vector(T))
    return FixedVectorType::get(
        I32, 2 * cast<FixedVectorType>(T)->getNumElements());
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    Type *E = mapTypeTo32(AT->getElementType());
    return E == AT->getElementType() ? T : ArrayType::get(E, AT->getNumElements());
  }
  return T;
}

Type *VGPU::mapTypeTo64(Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    unsigned N = VT->getNumElements();
    if (!VT->getElementType()->isIntegerTy(32) || N % 2)
      return T;
    Type *I64 = Type::getInt64Ty(T->getContext());
    return N == 2 ? I64 : static_cast<Type *>(FixedVectorType::get(I64, N / 2));
  }
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    Type *E = mapTypeTo64(AT->getElementType());
    return E == AT->getElementType() ? T : ArrayType::get(E, AT->getNumElements());
  }
  return T;
}

namespace {
struct NameLists {
  StringSet<> Elementwise, Conversion;
  NameLists() {
#define VGPU_EMU_ELEMENTWISE(N) Elementwise.insert(N);
#define VGPU_EMU_CONVERSION(N) Conversion.insert(N);
#include "VGPUI64EmulateLists.def"
  }
};
const NameLists &lists() {
  static const NameLists L;
  return L;
}

// The callee's name without its type suffixes, as the lists spell it:
// "llvm.vgpu.fract.v4f32" -> "llvm.vgpu.fract", "llvm.ctpop.i64" ->
// "llvm.ctpop".
std::string stemOf(StringRef Name, const StringSet<> &Set) {
  StringRef S = Name;
  // One suffix is cut per round, so the longest listed prefix wins. When no dot is left the search
  // ends in an empty string, which callers read as not listed.
  while (!S.empty()) {
    if (Set.contains(S))
      return S.str();
    size_t Dot = S.rfind('.');
    if (Dot == StringRef::npos)
      break;
    S = S.substr(0, Dot);
  }
  return std::string();
}

// The stem has to end at the name's end or at a dot: llvm.ctz matches llvm.ctz.i64 but not a
// longer word that begins with ctz.
bool hasStem(StringRef Name, StringRef Stem) {
  return Name == Stem || (Name.starts_with(Stem) && Name.size() > Stem.size() &&
                          Name[Stem.size()] == '.');
}
} // namespace

bool VGPU::isOperandConversionIntrinsic(StringRef Name) {
  return !stemOf(Name, lists().Conversion).empty();
}

// ---------------------------------------------------------------------------
// The pass object.

char VGPUI64EmulatePass::ID = 0;

VGPUI64EmulatePass::VGPUI64EmulatePass() : ModulePass(ID) {}
VGPUI64EmulatePass::VGPUI64EmulatePass(const TargetLowering *L)
    : ModulePass(ID), TL(L) {}

StringRef VGPUI64EmulatePass::getPassName() const {
  return "Emulate Pelix BC instructions";
}

void VGPUI64EmulatePass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
}

bool VGPUI64EmulatePass::runOnModule(Module &M) { return emulateModule(M); }

// The element type and number of pieces of T's translation: i64 gives i32 and 2, <4 x float> gives
// float and 4, a plain float gives itself and 1. buildCreateMap2 sizes and names its call from
// this.
ComponentShape VGPUI64EmulatePass::getComponentShape(Type *T) const {
  Type *M = mapTypeTo32(T);
  if (auto *VT = dyn_cast<FixedVectorType>(M))
    return {VT->getElementType(), VT->getNumElements()};
  return {M, 1};
}

bool VGPUI64EmulatePass::emulateModule(Module &M) {
  if (DisableI64Emulation)
    return false;
  Mod = &M;
  // The cached declaration belongs to the module it was made in, so it must be dropped before
  // another module is processed.
  ComposeDecl = nullptr;
  if (!VGPU::isKind15(M) && !VGPU::isLang7Kind7(M) &&
      !VGPU::isShaderKindInMidSet(M) && !VGPU::isLang7Kind14(M))
    return false;
  // Copying blocks would lose debug records; rewrite the intrinsic form.
  bool Records = M.IsNewDbgInfoFormat;
  if (Records)
    M.convertFromNewDbgValues();
  bool Changed = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    // The block pointers of the previous function must not carry over into this one: composeI64,
    // for one, searches and extends CurNewBB.
    CurNewBB = FirstNewBB = RetNewBB = nullptr;
    // Arguments are translated before the walk so that their uses find records; an argument
    // missing from the table would be taken for a forward reference.
    if (!F.arg_empty())
      emulateArguments(F);
    walkBlocks(F, [&](Instruction &I) {
      ++Emulated;
      auto *CI = dyn_cast<CallInst>(&I);
      Function *Callee = CI ? CI->getCalledFunction() : nullptr;
      // A target intrinsic may be recognised by getCalleeIntrinsicID without being an intrinsic to
      // LLVM, so both are asked. Indirect calls have no callee here and go to emulateInstruction.
      if (Callee && (Callee->isIntrinsic() || vgpu::getCalleeIntrinsicID(CI)))
        emulateIntrinsicCall(*CI);
      else
        emulateInstruction(I);
    });
    finishFunction([&] { resolvePending(); });
    Changed = true;
  }
  if (Records)
    M.convertToNewDbgValues();
  return Changed;
}

// Gives each argument a record in the new entry block, in the form its type calls for. An i64 is
// read apart by the extract.lo and extract.hi calls, an i64 vector is cast to its i32 form, other
// vectors are extracted lane by lane, and the rest is kept whole. An array of i64 is rejected by
// the assertion.
void VGPUI64EmulatePass::emulateArguments(Function &F) {
  ensureNewBlock(F.front());
  Type *I32 = Type::getInt32Ty(F.getContext());
  Type *I64 = Type::getInt64Ty(F.getContext());
  FunctionType *ExtractTy = FunctionType::get(I32, {I64}, false);
  for (Argument &A : F.args()) {
    VGPUInstMap *R = newInstMap(&A);
    Type *T = A.getType();
    if (isI64(T)) {
      for (const char *N : {"llvm.vgpu.extract.lo", "llvm.vgpu.extract.hi"}) {
        Function *D = getOrDeclareFunction(*Mod, N, ExtractTy);
        add(CallInst::Create(ExtractTy, D, {&A}, N));
      }
      // The high extract is the last instruction appended and the low one stands right before it.
      // Nothing may be added between the loop and this line.
      auto *Hi = &CurNewBB->back();
      setPair(R, Hi->getPrevNode(), Hi);
      buildCreateMap2(*R);
    } else if (containsI64Type(T)) {
      EMULATE_ASSERT(T->isVectorTy(), "an argument of an array of i64");
      retypeTo32(&A, R);
    } else if (auto *VT = dyn_cast<FixedVectorType>(T)) {
      for (unsigned K = 0, N = VT->getNumElements(); K != N; ++K)
        R->set(K, add(ExtractElementInst::Create(
                      &A, ConstantInt::get(I32, K),
                      A.getName() + "_" + std::to_string(K))));
      R->Whole = &A;
    } else {
      EMULATE_ASSERT(T->isSingleValueType() || T->isStructTy() ||
                         T->isArrayTy(),
                     "an argument that is neither scalar nor vector");
      R->IsScalar = true;
      R->Components[0] = &A;
    }
    InstMapTable[&A] = R;
  }
}

// Result and operand types are not enough: pointers are opaque, so an alloca of i64 or a GEP over
// i64 shows its element type only through the accessors asked below.
bool VGPUI64EmulatePass::involvesI64(const Instruction &S) const {
  if (containsI64Type(S.getType()))
    return true;
  for (const Use &U : S.operands())
    if (containsI64Type(U->getType()))
      return true;
  if (auto *G = dyn_cast<GetElementPtrInst>(&S))
    return containsI64Type(G->getSourceElementType());
  if (auto *A = dyn_cast<AllocaInst>(&S))
    return containsI64Type(A->getAllocatedType());
  return false;
}

void VGPUI64EmulatePass::emulateInstruction(Instruction &I) {
  switch (I.getOpcode()) {
  case Instruction::Ret:
    return emulateRet(cast<ReturnInst>(I));
  case Instruction::Switch:
    return emulateSwitch(cast<SwitchInst>(I));
  case Instruction::Add:
    return emulateAdd(cast<BinaryOperator>(I));
  case Instruction::Sub:
    return emulateSub(cast<BinaryOperator>(I));
  case Instruction::Mul:
    return emulateMul(cast<BinaryOperator>(I));
  case Instruction::Shl:
  case Instruction::LShr:
  case Instruction::AShr:
    return emulateShift(cast<BinaryOperator>(I));
  case Instruction::And:
  case Instruction::Or:
  case Instruction::Xor:
    // Bitwise operations have no carry between the halves, so the generic routine can apply them
    // to each half alone.
    return emulateGeneric(I);
  case Instruction::Alloca:
    return emulateAlloca(cast<AllocaInst>(I));
  case Instruction::Load:
    return emulateLoad(cast<LoadInst>(I));
  case Instruction::Store:
    return emulateStore(cast<StoreInst>(I));
  case Instruction::GetElementPtr:
    return emulateGEP(cast<GetElementPtrInst>(I));
  case Instruction::Trunc:
    return emulateTrunc(cast<CastInst>(I));
  case Instruction::ZExt:
  case Instruction::SExt:
    return emulateExtend(cast<CastInst>(I));
  case Instruction::UIToFP:
    return emulateUnsupported(I);
  case Instruction::FPToUI:
  case Instruction::FPToSI:
  case Instruction::SIToFP:
    // Leaving these without a copy would leave their users reading undef.
    return emulateUnsupported(I);
  case Instruction::PtrToInt:
    return emulatePtrToInt(cast<CastInst>(I));
  case Instruction::IntToPtr:
    return emulateIntToPtr(cast<CastInst>(I));
  case Instruction::BitCast:
  case Instruction::AddrSpaceCast:
    return emulateBitCast(cast<CastInst>(I));
  case Instruction::ICmp:
    return emulateICmp(cast<ICmpInst>(I));
  case Instruction::Select:
    return emulateSelect(cast<SelectInst>(I));
  case Instruction::PHI:
    return emulatePHI(cast<PHINode>(I));
  case Instruction::Call:
    if (involvesI64(I))
      return emulateCallWithI64(cast<CallInst>(I));
    return emulateClone(I);
  case Instruction::ExtractElement:
    return emulateExtractElement(cast<ExtractElementInst>(I));
  case Instruction::InsertElement:
    return emulateInsertElement(cast<InsertElementInst>(I));
  case Instruction::ShuffleVector:
    return emulateShuffleVector(cast<ShuffleVectorInst>(I));
  case Instruction::ExtractValue: {
    // Aggregates other than call results are cloned like any value.
    auto *Agg = dyn_cast<CallInst>(I.getOperand(0));
    if (Agg && Agg->isInlineAsm())
      return emulateClone(I);
    // An i64 field is handled like an i64 call result: the extractvalue is cloned in 64 bits and
    // its result is split by extract.lo and extract.hi.
    if (isI64(I.getType()))
      return emulateCallWithI64(I);
    return emulateGeneric(I);
  }
  default:
    if (involvesI64(I))
      return emulateUnsupported(I);
    return emulateGeneric(I);
  }
}

void VGPUI64EmulatePass::emulateIntrinsicCall(CallInst &CI) {
  StringRef Name = CI.getCalledFunction()->getName();
  // Dropped calls get no record, so this suits only calls whose result nobody uses.
  if (hasStem(Name, "llvm.lifetime.start") || hasStem(Name, "llvm.lifetime.end") ||
      Name == "llvm.vgpu.sf.nop.sync.for.func.enable")
    return;
  bool I64 = involvesI64(CI);
  if (Name == "llvm.dbg.value" || Name == "llvm.dbg.declare" ||
      Name == "llvm.dbg.callstack" ||
      Name == "llvm.dbg.inlinedfunctionreturn")
    return emulateDebugIntrinsic(CI);
  if (hasStem(Name, "llvm.iabs"))
    return I64 ? emulateAbs(CI) : emulateElementwiseCall(CI);
  for (auto [Stem, Signed, Max] :
       {std::tuple<const char *, bool, bool>{"llvm.vgpu.imax", true, true},
        {"llvm.vgpu.imin", true, false},
        {"llvm.vgpu.umax", false, true},
        {"llvm.vgpu.umin", false, false}})
    if (hasStem(Name, Stem))
      return I64 ? emulateMinMax(CI, Signed, Max) : emulateElementwiseCall(CI);
  if (hasStem(Name, "llvm.clz") || hasStem(Name, "llvm.ctz"))
    return I64 ? emulateCountZeros(CI, hasStem(Name, "llvm.clz"))
               : emulateElementwiseCall(CI);
  if (hasStem(Name, "llvm.ctpop"))
    return I64 ? emulatePopCount(CI) : emulateElementwiseCall(CI);
  // The prefix llvm.vgpu.dp is 12 characters long, so index 12 is the digit: llvm.vgpu.dp3 passes
  // 3.
  if (hasStem(Name, "llvm.vgpu.dp2") || hasStem(Name, "llvm.vgpu.dp3") ||
      hasStem(Name, "llvm.vgpu.dp4"))
    return emulateDotProduct(CI, unsigned(Name[12] - '0'));
  if (hasStem(Name, "llvm.vgpu.interpolate"))
    return emulateInterpolate(CI);
  bool I64Result = isI64(CI.getType());
  // The prefix llvm.vgpu. is 10 characters long, so character 10 separates Ldx from ldthr here and
  // Stx from stthr below. Loads are chosen by an i64 result, stores by an i64 second argument;
  // other types only need their operands translated.
  if (hasStem(Name, "llvm.vgpu.Ldx") || hasStem(Name, "llvm.vgpu.ldthr"))
    return I64Result ? emulateMemoryLoad(CI, Name[10] == 'L')
                     : emulateOperandConversionCall(CI);
  if (hasStem(Name, "llvm.vgpu.Stx") || hasStem(Name, "llvm.vgpu.stthr"))
    return CI.arg_size() > 1 && isI64(CI.getArgOperand(1)->getType())
               ? emulateMemoryStore(CI, Name[10] == 'S')
               : emulateOperandConversionCall(CI);
  if (hasStem(Name, "llvm.vgpu.iload.component"))
    return I64Result ? emulateLoadComponent(CI) : emulateOperandConversionCall(CI);
  if (hasStem(Name, "llvm.vgpu.global.iget.reg"))
    return I64Result ? emulateGlobalGetReg(CI) : emulateClone(CI);
  if (hasStem(Name, "llvm.vgpu.sub.group.broadcast.int"))
    return I64Result ? emulateSubGroupBroadcast(CI)
                     : emulateOperandConversionCall(CI);
  if (hasStem(Name, "llvm.vgpu.ishuffle"))
    return I64 ? emulateShuffle(CI) : emulateClone(CI);
  // Splits the count off names such as llvm.vgpu.icreate.map2.v2i32.i32: the stem leaves
  // 2.v2i32.i32, the integer parse takes 2, and what follows must be empty or start with a dot. A
  // name that fails, or a count outside the known ones, leaves the loop and is tried against the
  // lists below.
  for (auto [Stem, Map] : {std::pair<StringRef, bool>{"llvm.vgpu.fcombine", false},
                           {"llvm.vgpu.icombine", false},
                           {"llvm.vgpu.fcreate.map", true},
                           {"llvm.vgpu.icreate.map", true}}) {
    if (!Name.starts_with(Stem))
      continue;
    StringRef Rest = Name.substr(Stem.size());
    unsigned N = 0;
    if (Rest.consumeInteger(10, N) || !(Rest.empty() || Rest.starts_with(".")))
      break;
    bool Float = Stem[10] == 'f';
    bool Known = Map ? (N == 2 || N == 3 || N == 4 || N == 8 || N == 16 ||
                        (Float && (N == 5 || N == 14)))
                     : (N == 2 || N == 3 || N == 4 || N == 8 || N == 16);
    if (Known)
      return emulateMapCall(CI, Map, Map ? 0 : N);
    break;
  }
  if (!stemOf(Name, lists().Elementwise).empty())
    return emulateElementwiseCall(CI);
  if (isOperandConversionIntrinsic(Name))
    return emulateOperandConversionCall(CI);
  // The pipe query and calc.addr would need 64-bit forms only for pointers
  // to i64 retyped to <2 x i32>; pointers are opaque and keep their types,
  // so they are cloned like any call.
  emulateClone(CI);
}

// ---------------------------------------------------------------------------
// Shared routines.

Instruction *VGPUI64EmulatePass::add(Instruction *I) { return append(I); }

Value *VGPUI64EmulatePass::piece(VGPUInstMap *R, unsigned K) const {
  Value *V = R->get(K);
  EMULATE_ASSERT(V, "a record without the piece asked for");
  return V;
}

Value *VGPUI64EmulatePass::wholeOf(VGPUInstMap *R) const {
  EMULATE_ASSERT(R->IsScalar, "whole access to a record that is not whole");
  return R->Components[0];
}

// The order used for pairs: slot 0 is the low half and slot 1 the high half. Lane L of an i64
// vector uses slots 2L and 2L + 1 in the same way, which is also the element order of the combined
// vector.
void VGPUI64EmulatePass::setPair(VGPUInstMap *R, Value *Lo, Value *Hi) {
  R->set(0, Lo);
  R->set(1, Hi);
}

// Pairs with enter: a routine that calls begin goes on to enter with the same R and P.
// resolvePending asserts that each pending entry has its user record, so a new routine must not
// return between the two.
VGPUInstMap *VGPUI64EmulatePass::begin(Instruction &S, PendingUses *&P) {
  P = beginPendingUses();
  VGPUInstMap *R = newInstMap(&S);
  R->InvolvesI64 = involvesI64(S);
  return R;
}

// A null V asks for a zero of type T. The copy is a fresh instruction that the caller still has to
// append; it gives a constant, or a value that passes through unchanged, an instruction of its own
// in the block.
Instruction *VGPUI64EmulatePass::makeIdentityCopy(Value *V, Type *T,
                                                  const Twine &Name) {
  Instruction *C = createCopy(V ? V : Constant::getNullValue(T));
  C->setName(Name);
  return C;
}

Value *VGPUI64EmulatePass::composeI64(Value *Lo, Value *Hi) {
  LLVMContext &C = Mod->getContext();
  Type *I32 = Type::getInt32Ty(C);
  FunctionType *FT = FunctionType::get(Type::getInt64Ty(C), {I32, I32}, false);
  if (!ComposeDecl)
    ComposeDecl = getOrDeclareFunction(*Mod, "llvm.vgpu.compose.i64", FT);
  // Reuses a compose of the same two halves, but only from the current block: new code is appended
  // at the end, so a call already in this block comes before its new use, while one in another
  // block might not dominate it.
  for (User *U : Lo->users())
    if (auto *Call = dyn_cast<CallInst>(U))
      if (Call->getCalledFunction() == ComposeDecl &&
          Call->getParent() == CurNewBB && Call->getArgOperand(0) == Lo &&
          Call->getArgOperand(1) == Hi)
        return Call;
  return add(CallInst::Create(FT, ComposeDecl, {Lo, Hi}));
}

// Adds the combined vector to a record that has its pieces. With a last instruction known,
// emitCombine does the work; otherwise the call is appended at the end of the current block, which
// requires mode 1 and an Orig to take type and name from.
CallInst *VGPUI64EmulatePass::buildMapCall(VGPUInstMap &R, unsigned Mode,
                                           unsigned First, unsigned Count) {
  if (R.LastInst)
    return emitCombine(R, Mode, First, Count, false, false);
  // Pieces that are all constants or arguments: build at the block's end.
  EMULATE_ASSERT(Mode == 1 && R.Orig, "a map call without insertion point");
  buildCreateMap2(R);
  return cast<CallInst>(R.Whole);
}

// Appends a create.map call over the record's pieces and keeps it as the combined form; the pieces
// stay valid beside it. The callee's name follows the shape: an i64 gives
// llvm.vgpu.icreate.map2.v2i32.i32, a <4 x float> gives llvm.vgpu.fcreate.map4.v4f32.f32. The
// pieces must be set beforehand, as a missing one trips the assertion in piece.
void VGPUI64EmulatePass::buildCreateMap2(VGPUInstMap &R) {
  ComponentShape S = getComponentShape(R.Orig->getType());
  std::string C = S.Element->isIntegerTy() ? "i" : "f";
  std::string B = std::to_string(S.Element->getScalarSizeInBits());
  std::string N = std::to_string(S.Count);
  std::string Name = "llvm.vgpu." + C + "create.map" + N + ".v" + N + C + B +
                     "." + C + B;
  SmallVector<Type *, 32> Params(S.Count, S.Element);
  SmallVector<Value *, 32> Args;
  for (unsigned K = 0; K != S.Count; ++K)
    Args.push_back(piece(&R, K));
  auto *FT = FunctionType::get(FixedVectorType::get(S.Element, S.Count),
                               Params, false);
  Function *F = getOrDeclareFunction(*Mod, Name.c_str(), FT);
  auto *Call = CallInst::Create(FT, F, Args, R.Orig->getName() + "_v");
  Call->addFnAttr(Attribute::NoUnwind);
  add(Call);
  R.Whole = Call;
  R.WholeIsMap = true;
  R.IsScalar = false;
  R.setLatest(Call, 0);
}

// The opposite of the map calls: fills the pieces from the combined vector. Elements of a constant
// are taken directly; otherwise extracts are placed right after the vector's definition instead of
// at the end of the block, so that uses in between and in later blocks can share them. Without
// such an anchor they are appended.
void VGPUI64EmulatePass::splitCombined(VGPUInstMap &R) {
  auto *C = R.Whole;
  auto *VT = C ? dyn_cast<FixedVectorType>(C->getType()) : nullptr;
  EMULATE_ASSERT(VT, "a split of a value that is no vector");
  Type *I32 = Type::getInt32Ty(C->getContext());
  auto *CI = dyn_cast<Instruction>(C);
  Instruction *After = CI ? CI : R.LastInst;
  bool AtEnd = !After;
  int32_t Keep = R.LastIndex;
  for (unsigned K = 0, N = VT->getNumElements(); K != N; ++K) {
    Value *E = nullptr;
    if (auto *K0 = dyn_cast<Constant>(C))
      E = K0->getAggregateElement(K);
    if (!E) {
      auto *X = ExtractElementInst::Create(C, ConstantInt::get(I32, K),
                                           C->getName() + "_" + std::to_string(K));
      if (AtEnd)
        add(X);
      else
        X->insertAfter(After);
      After = X;
      E = X;
    }
    R.Components[K] = E;
  }
  R.IsScalar = false;
  if (After && !AtEnd && Keep < 0)
    R.setLatest(After, 0);
}

Instruction *VGPUI64EmulatePass::retypeTo32(Value *V, VGPUInstMap *R) {
  Type *T = V->getType();
  EMULATE_ASSERT(containsI64Type(T) && !isI64(T) && T->isVectorTy(),
                 "a retype of a type that does not qualify");
  auto *C = add(new BitCastInst(V, mapTypeTo32(T), V->getName()));
  if (R) {
    R->Whole = C;
    R->IsScalar = false;
    R->setLatest(C, 0);
  }
  return C;
}

Instruction *VGPUI64EmulatePass::retypeTo64(Value *V, VGPUInstMap *R) {
  Type *T = mapTypeTo64(V->getType());
  EMULATE_ASSERT(containsI64Type(T) && !isI64(T) && T->isVectorTy(),
                 "a retype of a type that does not qualify");
  auto *C = add(new BitCastInst(V, T, V->getName()));
  if (R) {
    R->IsScalar = true;
    R->Components[0] = C;
    R->setLatest(C, 0);
  }
  return C;
}

unsigned VGPUI64EmulatePass::pointerBits(unsigned AS) const {
  // A pass from the registry has no target lowering: the module's layout.
  (void)TL;
  const DataLayout &DL = Mod->getDataLayout();
  return DL.getPointerSizeInBits(AS);
}

// The constant of the 32-bit mapping of C (undefined lanes become zero).
static Constant *mapConstant(Constant *C) {
  Type *T = C->getType();
  Type *M = mapTypeTo32(T);
  if (isa<UndefValue>(C) || C->isNullValue())
    return Constant::getNullValue(M);
  Type *I32 = Type::getInt32Ty(C->getContext());
  auto Halves = [&](Constant *E, SmallVectorImpl<Constant *> &Out) {
    // The low word goes first: 0x100000002 yields 2, then 1. An undefined lane yields two zeros.
    auto *K = dyn_cast<ConstantInt>(E);
    EMULATE_ASSERT(K || isa<UndefValue>(E), "an i64 constant that is no integer");
    uint64_t V = K ? K->getZExtValue() : 0;
    Out.push_back(ConstantInt::get(I32, V & 0xffffffffu));
    Out.push_back(ConstantInt::get(I32, V >> 32));
  };
  if (isI64(T) || isI64Vector(T)) {
    SmallVector<Constant *, 32> Out;
    unsigned N = isI64(T) ? 1 : cast<FixedVectorType>(T)->getNumElements();
    for (unsigned K = 0; K != N; ++K)
      Halves(isI64(T) ? C : C->getAggregateElement(K), Out);
    return ConstantVector::get(Out);
  }
  // Arrays are mapped element by element, so an array of the i64 values 1 and 2 becomes an array
  // of the vectors (1, 0) and (2, 0).
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    SmallVector<Constant *, 16> Out;
    for (unsigned K = 0, N = AT->getNumElements(); K != N; ++K)
      Out.push_back(mapConstant(C->getAggregateElement(K)));
    return ConstantArray::get(cast<ArrayType>(M), Out);
  }
  return C;
}

VGPUInstMap *VGPUI64EmulatePass::splitOperand(PendingUses *P, Instruction *I,
                                              unsigned N, bool W) {
  Value *V = I->getOperand(N);
  Type *T = V->getType();
  bool Split = isI64(T) || T->isVectorTy();
  VGPUInstMap *R = nullptr;
  // A constant expression with i64 in it becomes instructions first.
  if (auto *CE = dyn_cast<ConstantExpr>(V); CE && involvesI64Expr(CE)) {
    Instruction *X = CE->getAsInstruction();
    X->insertBefore(I);
    emulateInstruction(*X);
    auto It = InstMapTable.find(X);
    EMULATE_ASSERT(It != InstMapTable.end(), "a constant expression without record");
    R = It->second;
  } else if (isa<GlobalValue>(V) || isa<InlineAsm>(V) || isa<BasicBlock>(V) ||
             isa<MetadataAsValue>(V) ||
             (isa<Constant>(V) && !Split && !containsI64Type(T) &&
              !isa<UndefValue>(V))) {
    R = &tempInstMap(I->getNumOperands());
    R->IsScalar = true;
    R->Components[0] = V;
    return R;
  } else if (auto *C = dyn_cast<Constant>(V)) {
    R = &tempInstMap(I->getNumOperands());
    if (!containsI64Type(T) && !T->isVectorTy()) {
      // An undefined scalar reads as zero.
      R->IsScalar = true;
      R->Components[0] = Constant::getNullValue(T);
      return R;
    }
    Constant *M = mapConstant(C);
    if (T->isArrayTy()) {
      R->IsScalar = true;
      R->Components[0] = M;
      return R;
    }
    if (!containsI64Type(T) && !isa<UndefValue>(C)) {
      M = C;
    }
    auto *VT = cast<FixedVectorType>(M->getType());
    for (unsigned K = 0, E = VT->getNumElements(); K != E; ++K) {
      Constant *X = M->getAggregateElement(K);
      if (!X) {
        // A constant expression: split on demand.
        for (unsigned J = 0; J != K; ++J)
          R->Components[J] = nullptr;
        break;
      }
      if (isa<UndefValue>(X))
        X = Constant::getNullValue(X->getType());
      R->Components[K] = X;
    }
    // The undefined forms stay undefined in the mapped type.
    R->Whole = isa<UndefValue>(C) ? UndefValue::get(M->getType()) : M;
    return R;
  } else if (auto It = InstMapTable.find(V); It != InstMapTable.end()) {
    R = It->second;
  } else {
    // A forward reference: stand-ins for the pieces, replaced at the end.
    Placeholder *&PH = Placeholders[V];
    Type *M = mapTypeTo32(T);
    if (!PH) {
      PH = new Placeholder();
      if (auto *VT = dyn_cast<FixedVectorType>(M)) {
        EMULATE_ASSERT(VT->getNumElements() <= VGPUInstMap::NumSlots,
                       "a record with more than 32 pieces");
        // Freezes of poison are used because each is an object with its own use list; a plain
        // poison constant is shared by the whole context and could not be replaced for these uses
        // alone.
        for (unsigned K = 0, E = VT->getNumElements(); K != E; ++K)
          PH->Pieces[K] = new FreezeInst(PoisonValue::get(VT->getElementType()));
        PH->Combined = new FreezeInst(PoisonValue::get(M));
      } else {
        PH->Whole = new FreezeInst(PoisonValue::get(M));
      }
    }
    R = &tempInstMap(I->getNumOperands());
    if (PH->Whole) {
      R->IsScalar = true;
      R->Components[0] = PH->Whole;
    } else {
      for (unsigned K = 0; K != VGPUInstMap::NumSlots && PH->Pieces[K]; ++K)
        R->Components[K] = PH->Pieces[K];
      R->Whole = PH->Combined;
    }
    R->IsPlaceholder = true;
    PendingKind Kind = !Split ? PendingKind::ScalarUse
                       : W    ? PendingKind::WholeUse
                              : PendingKind::ComponentUse;
    P->Uses.push_back({V, N, Kind});
    return R;
  }
  if (!Split)
    return R;
  if (W) {
    if (!R->Whole)
      buildMapCall(*R, 1, 0, 0);
  } else if (!R->Components[0] && !R->IsScalar) {
    splitCombined(*R);
  }
  return R;
}

void VGPUI64EmulatePass::resolvePending() {
  // Splits a combined vector the first time a piece is asked for, as splitOperand would have done
  // had the value been known.
  auto PieceOf = [&](VGPUInstMap *T, unsigned K) -> Value * {
    if (!T->IsScalar && !T->Components[0] && T->Whole)
      splitCombined(*T);
    return T->get(K);
  };
  auto Replace = [](Instruction *&StandIn, Value *By) {
    if (!StandIn)
      return;
    if (!By || By->getType() != StandIn->getType())
      By = PoisonValue::get(StandIn->getType());
    StandIn->replaceAllUsesWith(By);
    StandIn->deleteValue();
    StandIn = nullptr;
  };
  for (PendingUses *E : PendingList)
    EMULATE_ASSERT(E->UserRecord, "a pending entry without record");
  for (auto &[V, PH] : Placeholders) {
    auto It = InstMapTable.find(V);
    // A value that got no copy leaves its stand-ins poison; the rest of
    // the function is still patched.
    VGPUInstMap *T = It == InstMapTable.end() ? nullptr : It->second;
    if (PH->Whole)
      Replace(PH->Whole, T && T->IsScalar ? T->Components[0] : nullptr);
    // The combined form is settled before the pieces, because a record without pieces is split
    // from it below.
    if (PH->Combined) {
      if (T && !T->Whole && T->Orig)
        buildMapCall(*T, 1, 0, 0);
      Replace(PH->Combined, T ? T->Whole : nullptr);
    }
    for (unsigned K = 0; K != VGPUInstMap::NumSlots; ++K)
      Replace(PH->Pieces[K], T ? PieceOf(T, K) : nullptr);
    delete PH;
  }
  Placeholders.clear();
}

// Makes, without appending it, the instruction that does S's work on piece K. Pieces do not see
// each other, so for i64 halves this fits operations without a carry, like and, or and xor. Null
// means S is of a kind not covered here.
Instruction *VGPUI64EmulatePass::buildPieceOp(Instruction &S,
                                              VGPUInstMap **Ops, unsigned K,
                                              const Twine &Name) {
  EMULATE_ASSERT(K < VGPUInstMap::NumSlots, "a piece index of 32 or more");
  if (auto *B = dyn_cast<BinaryOperator>(&S))
    return BinaryOperator::Create(B->getOpcode(), piece(Ops[0], K),
                                  piece(Ops[1], K), Name);
  if (auto *C = dyn_cast<CmpInst>(&S))
    return CmpInst::Create(C->getOpcode(), C->getPredicate(), piece(Ops[0], K),
                           piece(Ops[1], K), Name);
  if (isa<SelectInst>(S))
    return SelectInst::Create(piece(Ops[0], K), piece(Ops[1], K),
                              piece(Ops[2], K), Name);
  if (auto *C = dyn_cast<CastInst>(&S))
    return CastInst::Create(C->getOpcode(), piece(Ops[0], K),
                            S.getType()->getScalarType(), Name);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Clones, bitwise operations and what has no emulation.

void VGPUI64EmulatePass::emulateGeneric(Instruction &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  // Two jobs share this routine: an i64 operation such as and, or and xor is done on the halves or
  // the combined vectors, while an instruction without i64 is cloned with translated operands.
  if (R->InvolvesI64) {
    VGPUInstMap *Ops[2];
    if (isI64Vector(S.getType())) {
      // Bitwise operations act on the mapping as they stand.
      for (unsigned J = 0; J != 2; ++J)
        Ops[J] = splitOperand(P, &S, J, true);
      auto *B = add(BinaryOperator::Create(
          cast<BinaryOperator>(S).getOpcode(), Ops[0]->Whole, Ops[1]->Whole,
          S.getName() + "_e"));
      R->Whole = B;
      R->setLatest(B, 0);
      return enter(&S, R, P);
    }
    for (unsigned J = 0; J != 2; ++J)
      Ops[J] = splitOperand(P, &S, J, false);
    Instruction *Lo = buildPieceOp(S, Ops, 0, S.getName() + "_lo");
    EMULATE_ASSERT(Lo, "no piece operation for an i64 instruction");
    add(Lo);
    Instruction *Hi = buildPieceOp(S, Ops, 1, S.getName() + "_hi");
    add(Hi);
    setPair(R, Lo, Hi);
    buildCreateMap2(*R);
    return enter(&S, R, P);
  }
  Instruction *C = S.clone();
  if (S.hasName())
    C->setName(S.getName() + "_e");
  // Only the condition of a switch or conditional branch is translated; case values and successor
  // blocks stay as cloned, and a plain branch has nothing to translate.
  unsigned First = 0, End = S.getNumOperands();
  if (isa<AllocaInst>(S))
    End = 0;
  else if (isa<SwitchInst>(S) || (isa<BranchInst>(S) && cast<BranchInst>(S).isConditional()))
    End = 1;
  else if (isa<BranchInst>(S))
    End = 0;
  for (unsigned J = First; J != End; ++J) {
    Value *V = S.getOperand(J);
    if (isa<Constant>(V) && !isa<ConstantExpr>(V))
      continue;
    if (isa<BasicBlock>(V))
      continue;
    VGPUInstMap *O = splitOperand(P, &S, J, V->getType()->isVectorTy());
    C->setOperand(J, V->getType()->isVectorTy() ? O->Whole : wholeOf(O));
  }
  add(C);
  if (C->getType()->isVectorTy()) {
    R->Whole = C;
    R->setLatest(C, 0);
  } else {
    R->IsScalar = true;
    R->set(0, C);
  }
  enter(&S, R, P);
}

// The operand in its original type, for instructions whose signature stays 64-bit. Halves are
// joined by a compose call, an i64 vector is cast back from its i32 form, and other values are
// passed in translation. An array of i64 cannot cross and stops at the assertion.
Value *VGPUI64EmulatePass::boundaryValue(PendingUses *P, Instruction &S,
                                         unsigned N) {
  Value *V = S.getOperand(N);
  Type *T = V->getType();
  if (auto *MV = dyn_cast<MetadataAsValue>(V)) {
    // A debug call describing a rewritten value describes its translation.
    auto *L = dyn_cast<LocalAsMetadata>(MV->getMetadata());
    if (!L)
      return V;
    auto It = InstMapTable.find(L->getValue());
    if (It == InstMapTable.end())
      return V;
    VGPUInstMap *T2 = It->second;
    Value *New = T2->IsScalar ? T2->Components[0] : T2->Whole;
    if (!New)
      return V;
    return MetadataAsValue::get(V->getContext(), LocalAsMetadata::get(New));
  }
  if (isI64(T)) {
    VGPUInstMap *R = splitOperand(P, &S, N, false);
    return composeI64(piece(R, 0), piece(R, 1));
  }
  if (isI64Vector(T)) {
    VGPUInstMap *R = splitOperand(P, &S, N, true);
    return add(new BitCastInst(R->Whole, T, V->getName()));
  }
  EMULATE_ASSERT(!containsI64Type(T), "an array of i64 crossing a call");
  VGPUInstMap *R = splitOperand(P, &S, N, T->isVectorTy());
  return T->isVectorTy() ? R->Whole : wholeOf(R);
}

void VGPUI64EmulatePass::emulateClone(Instruction &S) {
  if (involvesI64(S) && isa<CallInst>(S))
    return emulateCallWithI64(cast<CallInst>(S));
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Instruction *C = S.clone();
  if (S.hasName())
    C->setName(S.getName() + "_e");
  for (unsigned J = 0, E = S.getNumOperands(); J != E; ++J)
    C->setOperand(J, boundaryValue(P, S, J));
  add(C);
  if (isI64Vector(C->getType())) {
    retypeTo32(C, R);
  } else if (C->getType()->isVectorTy()) {
    R->Whole = C;
    R->setLatest(C, 0);
  } else {
    EMULATE_ASSERT(!containsI64Type(C->getType()), "a clone of type i64");
    R->IsScalar = true;
    R->set(0, C);
  }
  enter(&S, R, P);
}

// Without i64 this is the plain clone. Of the i64 forms one is emulated, unsigned integer to a
// scalar half; the rest stop at the assertion.
void VGPUI64EmulatePass::emulateUnsupported(Instruction &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  EMULATE_ASSERT(S.getOpcode() == Instruction::UIToFP && S.getType()->isHalfTy(),
                 "an i64 instruction without emulation");
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  // Half reaches infinity long before 2^32: a nonzero high half is +inf.
  LLVMContext &Ctx = S.getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  // The conversion uses the low half alone: 5 has a zero high half and gives 5.0, while
  // 0x100000000 has low half 0 but high half 1, so the select yields infinity.
  auto *Lo = add(new UIToFPInst(piece(X, 0), S.getType()));
  auto *Big = add(new ICmpInst(ICmpInst::ICMP_NE, piece(X, 1),
                               ConstantInt::get(I32, 0)));
  auto *Sel = add(SelectInst::Create(
      Big, ConstantFP::getInfinity(S.getType()), Lo, S.getName()));
  R->IsScalar = true;
  R->set(0, Sel);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Pairs of halves, element by element for vectors of i64.

// One for an i64, N for a vector of N i64: the pairs a routine builds.
static unsigned laneCount(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT ? VT->getNumElements() : 1;
}

void VGPUI64EmulatePass::emulateAdd(BinaryOperator &S) {
  emulateCarryChain(S, Intrinsic::uadd_with_overflow, "sum_lo");
}

void VGPUI64EmulatePass::emulateSub(BinaryOperator &S) {
  emulateCarryChain(S, Intrinsic::usub_with_overflow, "res_lo");
}

// The low halves through the overflow intrinsic Id, the high halves with
// S's opcode, then the carry or borrow.
void VGPUI64EmulatePass::emulateCarryChain(BinaryOperator &S, unsigned Id,
                                           const char *LoName) {
  // The dispatch sends adds and subs of any type here, so those without i64 leave for the plain
  // clone. Many routines below open the same way.
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *A = splitOperand(P, &S, 0, false);
  VGPUInstMap *B = splitOperand(P, &S, 1, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  Function *Ovf = Intrinsic::getDeclaration(Mod, Intrinsic::ID(Id), {I32});
  std::string Nm = S.getName().str();
  for (unsigned L = 0, N = laneCount(S.getType()); L != N; ++L) {
    std::string Name = N == 1 ? Nm : Nm + "_" + std::to_string(L);
    // Adding 1 to 0x1FFFFFFFF: the low halves wrap to 0 with overflow 1, the high halves give 1,
    // and the carry makes 2, so the result is 0x200000000. Subtracting 1 from 0x100000000: the low
    // half is 0xFFFFFFFF with borrow 1, the high half 1 - 0 - 1 = 0.
    auto *Call = add(CallInst::Create(Ovf, {piece(A, 2 * L), piece(B, 2 * L)},
                                      Ovf->getName()));
    auto *Lo = add(ExtractValueInst::Create(Call, {0}, LoName));
    auto *Obit = add(ExtractValueInst::Create(Call, {1}, "obit_lo"));
    auto *Obit32 = add(new ZExtInst(Obit, I32, "obit_i32"));
    auto *High = add(BinaryOperator::Create(S.getOpcode(), piece(A, 2 * L + 1),
                                            piece(B, 2 * L + 1), Name + "_hi"));
    // S's own opcode fits both cases, adding a carry and subtracting a borrow. No wrap flags are
    // copied from S, because a half may wrap where the 64-bit operation does not.
    auto *Hi = add(BinaryOperator::Create(S.getOpcode(), High, Obit32,
                                          Name + "_hi_overflow"));
    R->set(2 * L, Lo);
    R->set(2 * L + 1, Hi);
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// Multiplies as by hand in base 2^32 and keeps 64 bits. The high half is the upper word of ALo *
// BLo plus the low words of the two cross products; AHi * BHi would start at bit 64 and is left
// out. For 0x100000002 times 3 the low half is 6 and the cross product 1 * 3 makes the high half
// 3.
void VGPUI64EmulatePass::emulateMul(BinaryOperator &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *A = splitOperand(P, &S, 0, false);
  VGPUInstMap *B = splitOperand(P, &S, 1, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto *FT = FunctionType::get(I32, {I32, I32}, false);
  Function *MulHi = getOrDeclareFunction(*Mod, "llvm.vgpu.mulhi", FT);
  std::string Nm = S.getName().str();
  for (unsigned L = 0, N = laneCount(S.getType()); L != N; ++L) {
    std::string Name = N == 1 ? Nm : Nm + "_" + std::to_string(L);
    Value *ALo = piece(A, 2 * L), *AHi = piece(A, 2 * L + 1);
    Value *BLo = piece(B, 2 * L), *BHi = piece(B, 2 * L + 1);
    auto *Lo = add(BinaryOperator::CreateMul(ALo, BLo, Name + "_lo"));
    auto *H = add(CallInst::Create(FT, MulHi, {ALo, BLo}, "llvm.vgpu.mulhi"));
    auto *X1 = add(BinaryOperator::CreateMul(ALo, BHi, Name + "_hi_1"));
    auto *X2 = add(BinaryOperator::CreateMul(AHi, BLo, Name + "_hi_2"));
    auto *SumHi = add(BinaryOperator::CreateAdd(X1, X2, "sum_hi"));
    auto *Sum = add(BinaryOperator::CreateAdd(H, SumHi, "sum"));
    R->set(2 * L, Lo);
    R->set(2 * L + 1, Sum);
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// Shifts by a variable amount are built without branches: results for amounts below 32 and from 32
// up are both computed, and selects pick one. Only the low half of the amount is read, since an
// i64 shift by 64 or more has no defined result. A left shift by a constant takes the shorter path
// first.
void VGPUI64EmulatePass::emulateShift(BinaryOperator &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *A = splitOperand(P, &S, 0, false);
  VGPUInstMap *B = splitOperand(P, &S, 1, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto K32 = [&](uint64_t V) { return ConstantInt::get(I32, V); };
  auto Op = [&](Instruction::BinaryOps O, Value *X, Value *Y, const Twine &Nm) {
    return add(BinaryOperator::Create(O, X, Y, Nm));
  };
  unsigned Opc = S.getOpcode();
  std::string Nm = S.getName().str();
  for (unsigned L = 0, N = laneCount(S.getType()); L != N; ++L) {
    std::string r = N == 1 ? Nm : Nm + "_" + std::to_string(L);
    Value *ALo = piece(A, 2 * L), *AHi = piece(A, 2 * L + 1);
    Value *BLo = piece(B, 2 * L);
    if (auto *CB = dyn_cast<ConstantInt>(BLo); CB && Opc == Instruction::Shl) {
      int64_t Cv = CB->getSExtValue();
      unsigned Sh = unsigned(Cv) & 31;
      Value *Lo, *Hi;
      // An amount of 40 clears the low half and shifts the old low half left by 40 & 31 = 8 into
      // the high one; 32 moves it over unshifted.
      if (Cv > 31) {
        Lo = K32(0);
        Hi = Sh == 0 ? ALo : Op(Instruction::Shl, ALo, K32(Sh), "");
      } else {
        Lo = Op(Instruction::Shl, ALo, K32(Sh), "");
        // These are the bits that leave the low half: for an amount of 8, ALo >> 24. With an
        // amount of 0 the shift would be by 32, which is poison, so the carry is the constant 0.
        Value *Carry = Sh ? Op(Instruction::LShr, ALo, K32(32 - Sh), "")
                          : static_cast<Value *>(K32(0));
        Value *HiS = Op(Instruction::Shl, AHi, K32(Sh), "");
        Hi = Op(Instruction::Add, Carry, HiS, "");
      }
      if (!isa<Instruction>(Hi) && !isa<Instruction>(Lo))
        Hi = add(makeIdentityCopy(Hi, I32, r + "_hi"));
      R->set(2 * L, Lo);
      R->set(2 * L + 1, Hi);
      continue;
    }
    bool Left = Opc == Instruction::Shl;
    // X is the half the bits leave and Y the half they enter: low and high for a left shift, high
    // and low for a right one. The names ending in Lo and Hi below follow X and Y, not the final
    // halves; the two sets at the end of the loop swap them back.
    Value *X = Left ? ALo : AHi, *Y = Left ? AHi : ALo;
    // For a left shift by 4, M is 4 and Inv 28, so the carry is ALo >> 28 and joins AHi << 4. For
    // a logical right shift by 40, M is 8 and Big is true: the low result is AHi >> 8 and the high
    // one 0.
    Value *M = Op(Instruction::And, BLo, K32(31), r + "_op1_lo_5bits");
    // Z tests the whole low word of the amount, not M. For 32, M is 0 and Inv is 32, so CarryT is
    // poison and reaches TmpHi, but Big then selects TmpLo and TmpHi is dropped.
    Value *Z = add(new ICmpInst(ICmpInst::ICMP_EQ, BLo, K32(0), r + "b_lo_eq_zero"));
    Value *Big = add(new ICmpInst(ICmpInst::ICMP_UGE, BLo, K32(32),
                                  r + "b_hi_1bit_convert_to_bool"));
    Value *Inv = Op(Instruction::Sub, K32(32), M, r + "_32_sub_op1_lo_5bits");
    Value *CarryT = Op(Left ? Instruction::LShr : Instruction::Shl, X, Inv,
                       r + "_carry_on_bits_temp");
    // A shift by 32 - 0 would be poison; the select drops it.
    Value *Carry = add(SelectInst::Create(Z, K32(0), CarryT, r + "_carry_on_bits"));
    Value *TmpLo = Op(Left ? Instruction::Shl
                           : Opc == Instruction::LShr ? Instruction::LShr
                                                      : Instruction::AShr,
                      X, M, r + "_tmp_lo");
    // In a right shift Y is shifted logically even when S is arithmetic, since its emptied top
    // bits are filled from the carry; the sign concerns X only.
    Value *ShY = Op(Left ? Instruction::Shl : Instruction::LShr, Y, M, r + "_shl_a_hi");
    // The carry and the shifted half have no set bits in common, so the add acts as an or.
    Value *TmpHi = Op(Instruction::Add, Carry, ShY, r + "_tmp_hi");
    Value *Fill = K32(0);
    if (Opc == Instruction::AShr) {
      // The sign word of the high half.
      Value *A16 = Op(Instruction::AShr, TmpLo, K32(16), r + "_ashr16");
      // TmpLo still has the sign in its top bit. Two shifts by 16 spread it over the word, where
      // one shift by 32 would be poison.
      Fill = Op(Instruction::AShr, A16, K32(16), r + "_ashr32");
    }
    Value *ResLo = add(SelectInst::Create(Big, Fill, TmpLo, r + "_result_lo"));
    Value *ResHi = add(SelectInst::Create(Big, TmpLo, TmpHi, r + "_result_hi"));
    R->set(2 * L, Left ? ResLo : ResHi);
    R->set(2 * L + 1, Left ? ResHi : ResLo);
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Compares and selects.

void VGPUI64EmulatePass::emulateICmp(ICmpInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *Ops[2] = {splitOperand(P, &S, 0, false),
                         splitOperand(P, &S, 1, false)};
  // Ordered compares decide on the high halves first, strictly and with S's signedness; the low
  // halves count only when the high ones are equal, and then as unsigned words with S's
  // strictness. For -1 slt 0 the high words give -1 < 0, true, although the low word 0xFFFFFFFF is
  // above 0. For 5 sle 5 the high words are equal and 5 ule 5 gives true.
  CmpInst::Predicate Pr = S.getPredicate();
  CmpInst::Predicate LoP = ICmpInst::getUnsignedPredicate(Pr);
  CmpInst::Predicate HiP = ICmpInst::getStrictPredicate(Pr);
  unsigned N = laneCount(S.getOperand(0)->getType());
  Value *Vec = N > 1 ? static_cast<Value *>(PoisonValue::get(S.getType())) : nullptr;
  Value *Res = nullptr;
  Type *I32 = Type::getInt32Ty(S.getContext());
  for (unsigned L = 0; L != N; ++L) {
    auto *Lo = add(new ICmpInst(ICmpInst::isEquality(Pr) ? Pr : LoP,
                                piece(Ops[0], 2 * L), piece(Ops[1], 2 * L),
                                S.getName() + "_lo"));
    auto *Hi = add(new ICmpInst(ICmpInst::isEquality(Pr) ? Pr : HiP,
                                piece(Ops[0], 2 * L + 1),
                                piece(Ops[1], 2 * L + 1), S.getName() + "_hi"));
    if (Pr == ICmpInst::ICMP_EQ) {
      Res = add(BinaryOperator::CreateAnd(Lo, Hi));
    } else if (Pr == ICmpInst::ICMP_NE) {
      Res = add(BinaryOperator::CreateOr(Lo, Hi));
    } else {
      auto *E = cast<ICmpInst>(Hi->clone());
      E->setName("");
      E->setPredicate(ICmpInst::ICMP_EQ);
      add(E);
      auto *T = add(BinaryOperator::CreateAnd(E, Lo));
      Res = add(BinaryOperator::CreateOr(Hi, T));
    }
    if (Vec)
      Vec = add(InsertElementInst::Create(Vec, Res, ConstantInt::get(I32, L)));
  }
  if (Vec) {
    R->Whole = Vec;
    R->setLatest(cast<Instruction>(Vec), 0);
  } else {
    R->IsScalar = true;
    R->set(0, Res);
  }
  enter(&S, R, P);
}

// Selects each half under the condition of its lane. A select without i64 goes to emulateClone,
// which translates the condition and both values.
void VGPUI64EmulatePass::emulateSelect(SelectInst &S) {
  if (!involvesI64(S))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *Ops[3] = {splitOperand(P, &S, 0, false),
                         splitOperand(P, &S, 1, false),
                         splitOperand(P, &S, 2, false)};
  std::string Nm = S.getName().str();
  for (unsigned L = 0, N = laneCount(S.getType()); L != N; ++L) {
    Value *Cond = piece(Ops[0], L);
    std::string r = N == 1 ? Nm : Nm + "_" + std::to_string(L);
    R->set(2 * L, add(SelectInst::Create(Cond, piece(Ops[1], 2 * L),
                                         piece(Ops[2], 2 * L), r + "_lo")));
    R->set(2 * L + 1, add(SelectInst::Create(Cond, piece(Ops[1], 2 * L + 1),
                                             piece(Ops[2], 2 * L + 1), r + "_hi")));
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Casts.

void VGPUI64EmulatePass::emulateExtend(CastInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  // The extension to 32 bits keeps S's kind, so an i8 0xFE gives the low half 0xFE for zext and
  // 0xFFFFFFFE for sext. The high half is then 0, or the low half's sign bit repeated by a shift
  // of 31, here 0xFFFFFFFF.
  bool Z = S.getOpcode() == Instruction::ZExt;
  std::string Nm = S.getName().str();
  for (unsigned L = 0, N = laneCount(S.getType()); L != N; ++L) {
    std::string r = N == 1 ? Nm : Nm + "_" + std::to_string(L);
    Value *V = piece(X, L);
    Instruction *Lo =
        V->getType()->getScalarSizeInBits() == 32
            ? makeIdentityCopy(V, I32, r + "_lo")
            : CastInst::Create(S.getOpcode(), V, I32, r + "_lo");
    add(Lo);
    Instruction *Hi = Z ? makeIdentityCopy(nullptr, I32, r + "_hi")
                        : BinaryOperator::CreateAShr(Lo, ConstantInt::get(I32, 31),
                                                     r + "_hi");
    add(Hi);
    R->set(2 * L, Lo);
    R->set(2 * L + 1, Hi);
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// Only the low half of each lane matters: 0x100000105 to i8 takes the low word 0x105 and gives 5.
// For i32 the low half is already the answer and gets a copy, so the result has an instruction of
// its own.
void VGPUI64EmulatePass::emulateTrunc(CastInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Type *E = S.getType()->getScalarType();
  Type *I32 = Type::getInt32Ty(S.getContext());
  unsigned N = laneCount(S.getType());
  Value *Vec = N > 1 ? static_cast<Value *>(PoisonValue::get(S.getType())) : nullptr;
  for (unsigned L = 0; L != N; ++L) {
    Value *Lo = piece(X, 2 * L);
    Instruction *T = E->isIntegerTy(32)
                         ? makeIdentityCopy(Lo, I32, S.getName())
                         : CastInst::Create(Instruction::Trunc, Lo, E, S.getName());
    add(T);
    if (Vec) {
      Vec = add(InsertElementInst::Create(Vec, T, ConstantInt::get(I32, L)));
      R->set(L, T);
    } else {
      R->IsScalar = true;
      R->set(0, T);
    }
  }
  if (Vec) {
    R->Whole = Vec;
    R->setLatest(cast<Instruction>(Vec), N - 1);
  }
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateBitCast(CastInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Type *From = S.getOperand(0)->getType();
  // An i64 operand is fetched in combined form, so the cast runs between values of equal size in
  // the mapping: i64 to double becomes <2 x i32> to double.
  VGPUInstMap *X = splitOperand(P, &S, 0, From->isVectorTy() || isI64(From));
  Value *Src = From->isVectorTy() || isI64(From) ? X->Whole : wholeOf(X);
  Type *To = mapTypeTo32(S.getType());
  Value *C = Src->getType() == To
                 ? static_cast<Value *>(add(makeIdentityCopy(Src, To, S.getName())))
                 : add(CastInst::Create(Instruction::BitCast, Src, To, S.getName()));
  if (To->isVectorTy()) {
    R->Whole = C;
    R->setLatest(cast<Instruction>(C), 0);
    // The halves of the new value, whatever the operand was.
    if (isI64(S.getType()))
      splitCombined(*R);
  } else {
    R->IsScalar = true;
    R->set(0, C);
  }
  enter(&S, R, P);
}

// With 64-bit pointers the i64 conversion stays and its result is read apart through <2 x i32>.
// Otherwise the pointer is converted to i32 directly and the high half is zero, as ptrtoint
// zero-extends a narrower pointer.
void VGPUI64EmulatePass::emulatePtrToInt(CastInst &S) {
  if (!isI64(S.getType()))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Type *PT = S.getOperand(0)->getType();
  EMULATE_ASSERT(PT->isPointerTy(), "a ptrtoint of a vector of pointers to i64");
  Value *Ptr = wholeOf(X);
  Type *I32 = Type::getInt32Ty(S.getContext());
  Value *Lo, *Hi;
  if (pointerBits(PT->getPointerAddressSpace()) == 64) {
    auto *T = add(new PtrToIntInst(Ptr, S.getType()));
    auto *W = add(new BitCastInst(T, FixedVectorType::get(I32, 2)));
    Lo = add(ExtractElementInst::Create(W, ConstantInt::get(I32, 0), "res_lo"));
    Hi = add(ExtractElementInst::Create(W, ConstantInt::get(I32, 1), "res_hi"));
  } else {
    Lo = add(new PtrToIntInst(Ptr, I32, "res_lo"));
    Hi = add(makeIdentityCopy(nullptr, I32, "res_hi"));
  }
  setPair(R, Lo, Hi);
  buildCreateMap2(*R);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateIntToPtr(CastInst &S) {
  if (!involvesI64(S))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  EMULATE_ASSERT(S.getType()->isPointerTy(), "an inttoptr to a vector of pointers");
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  // inttoptr drops the bits above the pointer's width, so where pointers are not 64-bit the low
  // half is enough.
  Value *Int = pointerBits(S.getType()->getPointerAddressSpace()) == 64
                   ? composeI64(piece(X, 0), piece(X, 1))
                   : piece(X, 0);
  R->IsScalar = true;
  R->set(0, add(new IntToPtrInst(Int, S.getType(), S.getName())));
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Memory.

void VGPUI64EmulatePass::emulateLoad(LoadInst &S) {
  PendingUses *P;
  if (!isI64(S.getType()) && !containsI64Type(S.getType()))
    return emulateGeneric(S);
  VGPUInstMap *R = begin(S, P);
  Value *Ptr = wholeOf(splitOperand(P, &S, 0, false));
  LLVMContext &C = S.getContext();
  Type *I32 = Type::getInt32Ty(C);
  if (isI64(S.getType())) {
    // An i64 load becomes two loads of one i32 component each from the same pointer, seen as <2 x
    // i32>. In address space 1 the callee is llvm.vgpu.iload.component.i32.p1v2i32.
    std::string Name = "llvm.vgpu.iload.component.i32.p" +
                       std::to_string(S.getPointerAddressSpace()) + "v2i32";
    auto *FT = FunctionType::get(I32, {Ptr->getType(), I32, I32, I32}, false);
    Function *F = getOrDeclareFunction(*Mod, Name.c_str(), FT);
    for (unsigned K = 0; K != 2; ++K) {
      // Component 0 carries the load's own alignment and component 1 the value 4, so an align 8
      // load passes 8 and 4.
      uint64_t Align = K ? 4 : S.getAlign().value();
      auto *Call = CallInst::Create(
          FT, F,
          {Ptr, ConstantInt::get(I32, K), ConstantInt::get(I32, Align),
           ConstantInt::get(I32, S.isVolatile())},
          S.getName() + "_" + std::to_string(K));
      Call->addFnAttr(Attribute::NoUnwind);
      R->set(K, add(Call));
    }
    buildMapCall(*R, 0, 0, 2);
    return enter(&S, R, P);
  }
  // i64 vectors and arrays are loaded in one piece with the mapped type; splitting a vector waits
  // until a user asks for its pieces.
  auto *L = add(new LoadInst(mapTypeTo32(S.getType()), Ptr, S.getName(),
                             S.isVolatile(), S.getAlign()));
  if (L->getType()->isVectorTy()) {
    R->Whole = L;
    R->setLatest(L, 0);
  } else {
    R->IsScalar = true;
    R->set(0, L);
  }
  enter(&S, R, P);
}

// Stores the combined i32 vector, or a mapped array as a whole, in place of the 64-bit value.
// Cloning the store keeps its alignment, volatility and ordering, and only the two operands are
// exchanged.
void VGPUI64EmulatePass::emulateStore(StoreInst &S) {
  Type *T = S.getValueOperand()->getType();
  if (!containsI64Type(T))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *V = splitOperand(P, &S, 0, true);
  Value *Val = T->isArrayTy() ? wholeOf(V) : V->Whole;
  Value *Ptr = wholeOf(splitOperand(P, &S, 1, false));
  auto *C = cast<StoreInst>(S.clone());
  C->setOperand(0, Val);
  C->setOperand(1, Ptr);
  add(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateGEP(GetElementPtrInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  EMULATE_ASSERT(!S.getType()->isVectorTy(), "a vector GEP over i64");
  Value *Base = wholeOf(splitOperand(P, &S, 0, false));
  // An i64 index is recomposed only where addresses use more than 32 index bits; elsewhere GEP
  // truncates it anyway, so the low half is enough.
  unsigned IdxBits = Mod->getDataLayout().getIndexSizeInBits(S.getAddressSpace());
  SmallVector<Value *, 4> Idx;
  Type *Cur = S.getSourceElementType();
  for (unsigned J = 1, E = S.getNumOperands(); J != E; ++J) {
    Value *V = S.getOperand(J);
    VGPUInstMap *X = splitOperand(P, &S, J, false);
    Value *I = isI64(V->getType())
                   ? (IdxBits > 32 ? composeI64(piece(X, 0), piece(X, 1))
                                   : piece(X, 0))
                   : wholeOf(X);
    // Element k of a vector of i64 is 32-bit element 2k of its mapping.
    if (J >= 2 && isI64Vector(Cur)) {
      if (auto *K = dyn_cast<ConstantInt>(I))
        I = ConstantInt::get(K->getType(), K->getZExtValue() * 2);
      else
        I = add(BinaryOperator::CreateShl(I, ConstantInt::get(I->getType(), 1), "shl"));
    }
    Idx.push_back(I);
    // Cur is the type the next index steps into; the first index only moves the base pointer and
    // does not descend. The walk follows the original type with the original index, because the
    // test above looks for i64 vectors.
    if (J >= 2)
      Cur = GetElementPtrInst::getTypeAtIndex(Cur, V);
  }
  auto *G = GetElementPtrInst::Create(mapTypeTo32(S.getSourceElementType()),
                                      Base, Idx, S.getName() + "_e");
  G->setIsInBounds(S.isInBounds());
  add(G);
  R->IsScalar = true;
  R->set(0, G);
  enter(&S, R, P);
}

// The slot keeps its size and gets the mapped type, so loads, stores and GEPs over it agree on
// 32-bit elements. An i64 element count is cut to its low half.
void VGPUI64EmulatePass::emulateAlloca(AllocaInst &S) {
  if (!involvesI64(S))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Value *Size = S.getArraySize();
  if (isI64(Size->getType()))
    Size = piece(splitOperand(P, &S, 0, false), 0);
  // The mapped slot keeps the alignment of the i64 data it holds.
  auto *A = new AllocaInst(mapTypeTo32(S.getAllocatedType()),
                           S.getAddressSpace(), Size, S.getAlign(), S.getName());
  add(A);
  R->IsScalar = true;
  R->set(0, A);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// PHIs, switches, returns and calls.

void VGPUI64EmulatePass::emulatePHI(PHINode &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Type *T = S.getType();
  bool Pair = isI64(T);
  // An i64 takes two PHIs of i32, one per half; an i64 vector or array takes one PHI of the mapped
  // type.
  unsigned Pieces = Pair ? 2 : 1;
  Type *PT = Pair ? Type::getInt32Ty(S.getContext()) : mapTypeTo32(T);
  // PHIs have to stay together at the head of a block, but an earlier pair may already have put
  // its map call after its PHIs. Inserting before the first other instruction keeps the group
  // intact; a block without one takes the PHI at its end.
  Instruction *At = CurNewBB->getFirstNonPHI();
  SmallVector<PHINode *, 2> Phis;
  for (unsigned K = 0; K != Pieces; ++K) {
    auto *N = PHINode::Create(PT, S.getNumIncomingValues(),
                              S.getName() + "_" + std::to_string(K));
    N->setDebugLoc(S.getDebugLoc());
    if (At)
      N->insertBefore(At);
    else
      add(N);
    Phis.push_back(N);
  }
  for (unsigned J = 0, E = S.getNumIncomingValues(); J != E; ++J) {
    VGPUInstMap *X = splitOperand(P, &S, J, !Pair && T->isVectorTy());
    for (unsigned K = 0; K != Pieces; ++K) {
      Value *V = Pair ? piece(X, K) : T->isVectorTy() ? X->Whole : wholeOf(X);
      Phis[K]->addIncoming(V, S.getIncomingBlock(J));
    }
  }
  if (Pair) {
    setPair(R, Phis[0], Phis[1]);
    buildMapCall(*R, 0, 0, 0);
  } else if (T->isVectorTy()) {
    R->Whole = Phis[0];
    R->setLatest(Phis[0], 0);
  } else {
    R->IsScalar = true;
    R->set(0, Phis[0]);
  }
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateSwitch(SwitchInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  auto *C = cast<SwitchInst>(S.clone());
  // The condition is joined back to i64 because the case values are i64 constants that the clone
  // keeps.
  if (!isa<Constant>(S.getCondition()))
    C->setCondition(boundaryValue(P, S, 0));
  add(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&S, R, P);
}

// The function's return type is unchanged, so an i64 is composed again right before the return. A
// return without an operand takes the same path with nothing to convert.
void VGPUI64EmulatePass::emulateRet(ReturnInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Instruction *C = S.clone();
  for (unsigned J = 0, E = S.getNumOperands(); J != E; ++J)
    C->setOperand(J, boundaryValue(P, S, J));
  add(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateCallWithI64(Instruction &I) {
  PendingUses *P;
  VGPUInstMap *R = begin(I, P);
  Instruction *C = I.clone();
  if (I.hasName())
    C->setName(I.getName() + "_e");
  for (unsigned J = 0, E = I.getNumOperands(); J != E; ++J)
    C->setOperand(J, boundaryValue(P, I, J));
  add(C);
  Type *T = C->getType();
  if (isI64(T)) {
    Type *I32 = Type::getInt32Ty(I.getContext());
    FunctionType *FT = FunctionType::get(I32, {T}, false);
    for (const char *N : {"llvm.vgpu.extract.lo", "llvm.vgpu.extract.hi"})
      add(CallInst::Create(FT, getOrDeclareFunction(*Mod, N, FT), {C}, N));
    auto *Hi = &CurNewBB->back();
    setPair(R, Hi->getPrevNode(), Hi);
    buildCreateMap2(*R);
  } else if (isI64Vector(T)) {
    retypeTo32(C, R);
  } else if (T->isVectorTy()) {
    R->Whole = C;
    R->setLatest(C, 0);
  } else {
    EMULATE_ASSERT(!containsI64Type(T), "a call returning an array of i64");
    R->IsScalar = true;
    R->set(0, C);
  }
  enter(&I, R, P);
}

// ---------------------------------------------------------------------------
// Vector elements. A vector of i64 is carried as its <2N x i32> mapping:
// element k is the 32-bit elements 2k and 2k + 1.

// The index operand N of S as an i32 (the low half of an i64 index).
Value *VGPUI64EmulatePass::elementIndex(PendingUses *P, Instruction &S,
                                        unsigned N) {
  VGPUInstMap *X = splitOperand(P, &S, N, false);
  // The high half of an i64 index can be ignored, since a valid lane number is far below 2^32.
  // Narrower indices are extended as unsigned, so an i8 of 200 stays 200.
  Value *Idx = isI64(S.getOperand(N)->getType()) ? piece(X, 0) : wholeOf(X);
  Type *I32 = Type::getInt32Ty(S.getContext());
  if (Idx->getType() != I32)
    Idx = add(CastInst::CreateIntegerCast(Idx, I32, false));
  return Idx;
}

void VGPUI64EmulatePass::emulateExtractElement(ExtractElementInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *V = splitOperand(P, &S, 0, true);
  Value *Idx = elementIndex(P, S, 1);
  Type *I32 = Type::getInt32Ty(S.getContext());
  if (!isI64(S.getType())) {
    // Only the index was 64-bit.
    auto *E = add(ExtractElementInst::Create(V->Whole, Idx, S.getName() + "_e"));
    R->IsScalar = true;
    R->set(0, E);
    return enter(&S, R, P);
  }
  // Lane 3 is read from elements 6 and 7: 3 << 1 = 6, and since the shift leaves bit 0 clear, an
  // or with 1 gives 7.
  Value *Two = add(BinaryOperator::CreateShl(Idx, ConstantInt::get(I32, 1)));
  Value *TwoP1 = add(BinaryOperator::CreateOr(Two, ConstantInt::get(I32, 1)));
  auto *Lo = add(ExtractElementInst::Create(V->Whole, Two, S.getName() + "_lo"));
  auto *Hi = add(ExtractElementInst::Create(V->Whole, TwoP1, S.getName() + "_hi"));
  setPair(R, Lo, Hi);
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// Writes the two halves into elements 2k and 2k + 1 of the combined vector as two chained inserts;
// the second one is the result. Pieces of the old vector are not carried over, so a later request
// splits the new one.
void VGPUI64EmulatePass::emulateInsertElement(InsertElementInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *V = splitOperand(P, &S, 0, true);
  Value *Vec = V->Whole;
  Value *Idx = elementIndex(P, S, 2);
  Type *I32 = Type::getInt32Ty(S.getContext());
  if (!isI64(S.getOperand(1)->getType())) {
    // Only the index was 64-bit.
    VGPUInstMap *X = splitOperand(P, &S, 1, false);
    auto *E = add(InsertElementInst::Create(Vec, wholeOf(X), Idx, S.getName() + "_e"));
    R->Whole = E;
    R->setLatest(E, 0);
    return enter(&S, R, P);
  }
  VGPUInstMap *X = splitOperand(P, &S, 1, false);
  Value *Lo = piece(X, 0), *Hi = piece(X, 1);
  Value *Two = add(BinaryOperator::CreateShl(Idx, ConstantInt::get(I32, 1)));
  Value *TwoP1 = add(BinaryOperator::CreateOr(Two, ConstantInt::get(I32, 1)));
  auto *A = add(InsertElementInst::Create(Vec, Lo, Two));
  auto *B = add(InsertElementInst::Create(A, Hi, TwoP1, S.getName()));
  R->Whole = B;
  R->setLatest(B, 0);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateShuffleVector(ShuffleVectorInst &S) {
  if (!involvesI64(S))
    return emulateGeneric(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Value *A = splitOperand(P, &S, 0, true)->Whole;
  Value *B = splitOperand(P, &S, 1, true)->Whole;
  SmallVector<int, 32> Mask;
  // With two <2 x i64> operands, the mask 1, 2 becomes 2, 3, 4, 5. Doubling also keeps the border
  // between the operands right: 2 was the first lane of B, and 4 is the first element of B's
  // mapping. An undefined lane becomes two undefined ones.
  for (int M : S.getShuffleMask()) {
    Mask.push_back(M < 0 ? -1 : 2 * M);
    Mask.push_back(M < 0 ? -1 : 2 * M + 1);
  }
  auto *C = add(new ShuffleVectorInst(A, B, Mask, S.getName()));
  R->Whole = C;
  R->setLatest(C, 0);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Intrinsic families.

void VGPUI64EmulatePass::emulateElementwiseCall(CallInst &S) {
  auto *VT = dyn_cast<FixedVectorType>(S.getType());
  if (!VT || involvesI64(S))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Function *Callee = S.getCalledFunction();
  EMULATE_ASSERT(Callee, "a vector call without callee");
  StringRef Name = Callee->getName();
  // Drops the last suffix and appends the scalar one: llvm.vgpu.fract.v4f32 becomes
  // llvm.vgpu.fract.f32, called once per lane.
  std::string Scalar = Name.substr(0, Name.rfind('.')).str();
  Type *E = VT->getElementType();
  if (E->isFloatingPointTy())
    Scalar += ".f" + std::to_string(E->getScalarSizeInBits());
  else if (E->isIntegerTy())
    Scalar += ".i" + std::to_string(E->getScalarSizeInBits());
  SmallVector<Type *, 4> Params;
  SmallVector<VGPUInstMap *, 4> Args;
  for (unsigned J = 0, N = S.arg_size(); J != N; ++J) {
    Params.push_back(S.getArgOperand(J)->getType()->getScalarType());
    Args.push_back(splitOperand(P, &S, J, false));
  }
  auto *FT = FunctionType::get(E, Params, false);
  Function *F = getOrDeclareFunction(*Mod, Scalar.c_str(), FT);
  for (unsigned K = 0, N = VT->getNumElements(); K != N; ++K) {
    SmallVector<Value *, 4> Ops;
    for (VGPUInstMap *A : Args)
      Ops.push_back(piece(A, K));
    auto *Call = CallInst::Create(FT, F, Ops, S.getName() + "_" + std::to_string(K));
    Call->setAttributes(S.getAttributes());
    R->set(K, add(Call));
  }
  buildMapCall(*R, 0, 0, 0);
  enter(&S, R, P);
}

// Points the debug call at the translation of the value it describes, so the new code does not go
// on naming the old instruction. Constants, and debug calls other than value and declare, are
// cloned as they are.
void VGPUI64EmulatePass::emulateDebugIntrinsic(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Instruction *C = S.clone();
  StringRef Name = S.getCalledFunction()->getName();
  auto *MV = S.arg_size() ? dyn_cast<MetadataAsValue>(S.getArgOperand(0))
                          : nullptr;
  auto *L = MV ? dyn_cast<LocalAsMetadata>(MV->getMetadata()) : nullptr;
  Value *D = L ? L->getValue() : nullptr;
  Value *Source = D;
  if (auto *B = dyn_cast_or_null<BitCastInst>(D))
    Source = B->getOperand(0);
  if ((Name == "llvm.dbg.value" || Name == "llvm.dbg.declare") && D &&
      !isa<Constant>(Source)) {
    // The record of D: its translation, or a stand-in that the end of the
    // function replaces by it (through the metadata that wraps it).
    std::unique_ptr<Instruction, void (*)(Instruction *)> Carrier(
        new FreezeInst(D), [](Instruction *I) { I->deleteValue(); });
    // splitOperand takes an instruction and an operand number, so an unlinked freeze carries D as
    // its operand 0. No block owns that freeze, hence the deleter that frees it when the scope
    // ends.
    VGPUInstMap *O = splitOperand(P, Carrier.get(), 0, true);
    Value *New = O->IsScalar ? O->Components[0] : O->Whole;
    if (New)
      C->setOperand(0, MetadataAsValue::get(S.getContext(),
                                            LocalAsMetadata::get(New)));
  }
  add(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateOperandConversionCall(CallInst &S) {
  emulateClone(S);
}

// Negates in halves and selects the result when the sign bit is set. The complement of the low
// word plus 1 carries into the high word only if the low word was 0. For -5 the low word
// 0xFFFFFFFB gives 5 and the high word 0. For -2^32 the low word is 0, so the high word gets the
// carry and becomes 1. The smallest i64 comes back unchanged.
void VGPUI64EmulatePass::emulateAbs(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Value *Lo = piece(X, 0), *Hi = piece(X, 1);
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto K = [&](int64_t V) { return ConstantInt::get(I32, V, true); };
  auto *Neg = add(new ICmpInst(ICmpInst::ICMP_UGE, Hi, K(0x80000000), "neg_flag"));
  auto *Zf = add(new ICmpInst(ICmpInst::ICMP_EQ, Lo, K(0), "z_flag"));
  auto *XLo = add(BinaryOperator::CreateXor(Lo, K(-1), "xor_lo"));
  auto *NLo = add(BinaryOperator::CreateAdd(XLo, K(1), "neg_lo"));
  auto *NHiO = add(BinaryOperator::CreateXor(Hi, K(-1), "neg_hi_org"));
  auto *NHiC = add(BinaryOperator::CreateAdd(NHiO, K(1), "neg_hi_with_carry"));
  auto *NHi = add(SelectInst::Create(Zf, NHiC, NHiO, "neg_hi"));
  auto *SLo = add(SelectInst::Create(Neg, NLo, Lo, "sel_lo"));
  auto *SHi = add(SelectInst::Create(Neg, NHi, Hi, "sel_hi"));
  setPair(R, SLo, SHi);
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// The first operand wins only if it compares strictly better, so equal inputs yield the second,
// which is the same value. For umax of 0x100000000 and 0xFFFFFFFF the high words 1 and 0 decide,
// though the low words compare the other way.
void VGPUI64EmulatePass::emulateMinMax(CallInst &S, bool Signed, bool Max) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *Ops[2] = {splitOperand(P, &S, 0, false),
                         splitOperand(P, &S, 1, false)};
  // The compare and select of the halves, as for an i64 icmp and select.
  ICmpInst::Predicate Pr = Signed ? (Max ? ICmpInst::ICMP_SGT : ICmpInst::ICMP_SLT)
                                  : (Max ? ICmpInst::ICMP_UGT : ICmpInst::ICMP_ULT);
  auto *Lo = add(new ICmpInst(ICmpInst::getUnsignedPredicate(Pr), piece(Ops[0], 0),
                              piece(Ops[1], 0), "cmp_lo"));
  auto *Hi = add(new ICmpInst(Pr, piece(Ops[0], 1), piece(Ops[1], 1), "cmp_hi"));
  auto *E = add(new ICmpInst(ICmpInst::ICMP_EQ, piece(Ops[0], 1), piece(Ops[1], 1)));
  auto *T = add(BinaryOperator::CreateAnd(E, Lo));
  auto *Cmp = add(BinaryOperator::CreateOr(Hi, T, "cmp"));
  auto *SLo = add(SelectInst::Create(Cmp, piece(Ops[0], 0), piece(Ops[1], 0),
                                     "select_lo"));
  auto *SHi = add(SelectInst::Create(Cmp, piece(Ops[0], 1), piece(Ops[1], 1),
                                     "select_hi"));
  setPair(R, SLo, SHi);
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// Counts in the half where the search starts, the high one for leading and the low one for
// trailing zeros, and takes 32 plus the other half's count when that half is zero. Leading zeros
// of 0x10000: the high half is 0 and the low half has 15, so 47. Trailing zeros of 0x100000000:
// the low half is 0 and the high half has none, so 32.
void VGPUI64EmulatePass::emulateCountZeros(CallInst &S, bool Leading) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto *FT = FunctionType::get(I32, {I32}, false);
  Function *F = getOrDeclareFunction(*Mod, Leading ? "llvm.clz.i32" : "llvm.ctz.i32", FT);
  Value *Prim = piece(X, Leading ? 1 : 0), *Sec = piece(X, Leading ? 0 : 1);
  std::string r = S.getName().str();
  auto *Sml = CallInst::Create(FT, F, {Sec}, r + "_sml");
  Sml->setAttributes(S.getAttributes());
  add(Sml);
  auto *Big = CallInst::Create(FT, F, {Prim}, r + "_big");
  Big->setAttributes(S.getAttributes());
  add(Big);
  auto *S1 = add(BinaryOperator::CreateAdd(Sml, ConstantInt::get(I32, 32), r + "_s_1"));
  auto *Cmp = add(new ICmpInst(ICmpInst::ICMP_EQ, Prim, ConstantInt::get(I32, 0),
                               r + "_cmp"));
  auto *Res = add(SelectInst::Create(Cmp, S1, Big, r + "_res"));
  // The count fits in the low half, so the high half is a constant zero; emulatePopCount ends the
  // same way.
  setPair(R, Res, ConstantInt::get(I32, 0));
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// The halves are counted apart and added: 0x300000001 has two bits set in the high half and one in
// the low, so the result is 3.
void VGPUI64EmulatePass::emulatePopCount(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *X = splitOperand(P, &S, 0, false);
  Type *I32 = Type::getInt32Ty(S.getContext());
  Function *F = Intrinsic::getDeclaration(Mod, Intrinsic::ctpop, {I32});
  std::string r = S.getName().str();
  auto *Lo = CallInst::Create(F, {piece(X, 0)}, r + "_lo");
  auto *Hi = CallInst::Create(F, {piece(X, 1)}, r + "_hi");
  add(Lo);
  add(Hi);
  auto *Sum = add(BinaryOperator::CreateAdd(Lo, Hi, r + "_sum"));
  setPair(R, Sum, ConstantInt::get(I32, 0));
  buildCreateMap2(*R);
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Map calls, dot products and interpolation.

bool VGPUI64EmulatePass::isSingleSourceCombine(CallInst &S, unsigned N) {
  // Reads the records without asking for any, so that a dropped combine
  // leaves no pending use behind.
  auto Source = [&](unsigned K) -> Value * {
    auto It = InstMapTable.find(S.getArgOperand(K));
    if (It == InstMapTable.end())
      return nullptr;
    VGPUInstMap *R = It->second;
    Value *W = R->IsScalar ? R->Components[0] : R->Whole;
    while (W && isCopy(W))
      W = cast<Instruction>(W)->getOperand(0);
    auto *C = dyn_cast_or_null<CallInst>(W);
    Function *F = C ? C->getCalledFunction() : nullptr;
    if (!F || !(F->getName().starts_with("llvm.vgpu.iload.component") ||
                F->getName().starts_with("llvm.vgpu.fload.component")))
      return nullptr;
    Value *Src = C->getArgOperand(0);
    if (auto *B = dyn_cast<BitCastInst>(Src))
      Src = B->getOperand(0);
    return Src;
  };
  Value *S0 = Source(0);
  // A first value that is no component load, or a combine of one value, is kept. Once the first
  // has a source, each of the others must share it; a value with another source or none makes the
  // answer false, and emulateMapCall drops the combine.
  if (!S0 || N < 2)
    return true;
  for (unsigned K = 1; K != N; ++K)
    if (Source(K) != S0)
      return false;
  return true;
}

void VGPUI64EmulatePass::emulateMapCall(CallInst &S, bool Map, unsigned N) {
  Type *E;
  if (!Map) {
    if (!isSingleSourceCombine(S, N))
      return;
    E = S.getArgOperand(0)->getType();
  } else {
    auto *VT = dyn_cast<FixedVectorType>(S.getType());
    EMULATE_ASSERT(VT, "a create.map that returns no vector");
    N = VT->getNumElements();
    E = VT->getElementType();
    if (N == 2 && E->isIntegerTy(32)) {
      emulateClone(S);
      VGPUInstMap *R = InstMapTable.lookup(&S);
      // A later bitcast to i64 reads the operands as its halves.
      for (unsigned K = 0; K != 2; ++K) {
        auto It = InstMapTable.find(S.getArgOperand(K));
        Value *V = S.getArgOperand(K);
        if (It != InstMapTable.end()) {
          EMULATE_ASSERT(It->second->IsScalar, "a map operand that is not whole");
          V = It->second->Components[0];
        } else if (!isa<Constant>(V)) {
          // A forward reference: read it out of the map itself.
          return;
        }
        R->set(K, V);
      }
      R->IsScalar = false;
      return;
    }
  }
  if (!isI64(E))
    return emulateClone(S);
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Type *I32 = Type::getInt32Ty(S.getContext());
  SmallVector<Value *, 32> Args;
  // Each i64 argument is replaced by its low and high halves in order, so the count doubles: an
  // i64 icreate.map2 becomes llvm.vgpu.icreate.map4.v4i32.i32 and an icombine2 becomes
  // llvm.vgpu.icombine4.i32.
  for (unsigned K = 0; K != N; ++K) {
    VGPUInstMap *X = splitOperand(P, &S, K, false);
    Args.push_back(piece(X, 0));
    Args.push_back(piece(X, 1));
  }
  SmallVector<Type *, 32> Params(2 * N, I32);
  std::string C = std::to_string(2 * N);
  std::string Name = Map ? "llvm.vgpu.icreate.map" + C + ".v" + C + "i32.i32"
                         : "llvm.vgpu.icombine" + C + ".i32";
  auto *FT = FunctionType::get(
      Map ? static_cast<Type *>(FixedVectorType::get(I32, 2 * N))
          : Type::getVoidTy(S.getContext()),
      Params, false);
  auto *Call = CallInst::Create(FT, getOrDeclareFunction(*Mod, Name.c_str(), FT),
                                Args, Map ? S.getName() + "_v" : "");
  Call->addFnAttr(Attribute::NoUnwind);
  add(Call);
  if (Map) {
    R->Whole = Call;
    R->WholeIsMap = true;
    R->setLatest(Call, 0);
  } else {
    R->LastCombine = Call;
    R->IsScalar = true;
    R->Components[0] = Call;
  }
  enter(&S, R, P);
}

// Expands into one multiply and a chain of multiply-adds. A dp3 gives a0 * b0, then mad(a1, b1,
// acc), then mad(a2, b2, acc), and the last value is the result. The steps cannot be reordered
// freely because each takes the sum so far.
void VGPUI64EmulatePass::emulateDotProduct(CallInst &S, unsigned N) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  auto *VT = dyn_cast<FixedVectorType>(S.getArgOperand(0)->getType());
  EMULATE_ASSERT(VT, "a dot product of no vector");
  Type *T = VT->getElementType();
  VGPUInstMap *A = splitOperand(P, &S, 0, false);
  VGPUInstMap *B = splitOperand(P, &S, 1, false);
  std::string r = S.getName().str();
  Value *Acc = add(BinaryOperator::CreateFMul(piece(A, 0), piece(B, 0), r + "_0"));
  // The multiply-add of the element type.
  std::string Mad = "llvm.vgpu.mad.f" + std::to_string(T->getScalarSizeInBits());
  auto *FT = FunctionType::get(T, {T, T, T}, false);
  Function *F = getOrDeclareFunction(*Mod, Mad.c_str(), FT);
  for (unsigned I = 1; I < N && I < VT->getNumElements(); ++I) {
    auto *C = CallInst::Create(FT, F, {piece(A, I), piece(B, I), Acc},
                               r + "_" + std::to_string(I));
    C->setAttributes(S.getAttributes());
    Acc = add(C);
  }
  R->IsScalar = true;
  R->set(0, Acc);
  enter(&S, R, P);
}

// Turns an interpolation of a vector into one scalar call per lane. Operand 1 supplies the lanes
// and operand 2 the first component number, so a four-lane call starting at 4 asks for components
// 4 to 7. That start has to be a constant. A scalar interpolation is cloned with operands 1 and 4
// translated.
void VGPUI64EmulatePass::emulateInterpolate(CallInst &S) {
  Function *Callee = S.getCalledFunction();
  EMULATE_ASSERT(Callee, "an interpolation without callee");
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Type *VT = S.getArgOperand(1)->getType();
  Type *T = VT->getScalarType();
  unsigned N = laneCount(VT);
  EMULATE_ASSERT(N <= VGPUInstMap::NumSlots, "more than 32 components");
  Value *G = splitOperand(P, &S, 4, true)->Whole;
  VGPUInstMap *V = splitOperand(P, &S, 1, false);
  if (N == 1 || !VT->isVectorTy()) {
    Instruction *C = S.clone();
    if (S.hasName())
      C->setName(S.getName() + "_e");
    C->setOperand(1, wholeOf(V));
    C->setOperand(4, G);
    add(C);
    R->IsScalar = true;
    R->set(0, C);
    return enter(&S, R, P);
  }
  auto *First = dyn_cast<ConstantInt>(S.getArgOperand(2));
  EMULATE_ASSERT(First, "an interpolation of a variable component");
  Type *I32 = Type::getInt32Ty(S.getContext());
  std::string Name = "llvm.vgpu.interpolate.f" + std::to_string(T->getScalarSizeInBits());
  auto *FT = FunctionType::get(T, {I32, T, I32, I32, G->getType()}, false);
  Function *F = getOrDeclareFunction(*Mod, Name.c_str(), FT);
  for (unsigned K = 0; K != N; ++K) {
    auto *C = CallInst::Create(
        FT, F,
        {S.getArgOperand(0), piece(V, K),
         ConstantInt::get(I32, First->getZExtValue() + K), S.getArgOperand(3), G},
        S.getName() + "_" + std::to_string(K));
    C->setAttributes(Callee->getAttributes());
    R->set(K, add(C));
  }
  buildMapCall(*R, 0, 0, 0);
  buildMapCall(*R, 1, 0, 0);
  // If some user sits in another block, the pieces are replaced by extracts from the combined
  // vector, so that they come from that one value and not from the separate calls.
  bool Elsewhere = any_of(S.users(), [&](User *U) {
    auto *I = dyn_cast<Instruction>(U);
    return I && I->getParent() != S.getParent();
  });
  if (Elsewhere)
    for (unsigned K = 0; K != N; ++K)
      R->set(K, add(ExtractElementInst::Create(
                    R->Whole, ConstantInt::get(I32, K),
                    R->Whole->getName() + "_" + std::to_string(K))));
  R->IsScalar = false;
  enter(&S, R, P);
}

// ---------------------------------------------------------------------------
// Memory, register and cross-lane intrinsics on i64: the value travels as
// its <2 x i32> form. Declarations name the address's own space.

static std::string addrSpaceOf(Value *P) {
  return std::to_string(P->getType()->getPointerAddressSpace());
}

// Slot 0 of an operand that must be whole.
#define WHOLE_OPERAND(N) wholeOf(splitOperand(P, &S, (N), false))

// Records a <2 x i32> result in both forms: the vector as Whole and its elements as the low and
// high pieces. The i64 load, register read and broadcast routines end with it.
void VGPUI64EmulatePass::splitVectorResult(VGPUInstMap *R, Instruction *L) {
  Type *I32 = Type::getInt32Ty(L->getContext());
  R->set(0, add(ExtractElementInst::Create(L, ConstantInt::get(I32, 0),
                                           L->getName() + "_0")));
  R->set(1, add(ExtractElementInst::Create(L, ConstantInt::get(I32, 1),
                                           L->getName() + "_1")));
  R->IsScalar = false;
  R->Whole = L;
  R->setLatest(L, 0);
}

void VGPUI64EmulatePass::emulateMemoryLoad(CallInst &S, bool Ldx) {
  PendingUses *P;
  Value *Addr = S.getArgOperand(0);
  if (!Addr->getType()->isPointerTy())
    return;
  VGPUInstMap *R = begin(S, P);
  Value *Ptr = WHOLE_OPERAND(0);
  Type *I32 = Type::getInt32Ty(S.getContext());
  Type *V2 = FixedVectorType::get(I32, 2);
  // For Ldx in address space 1 this gives llvm.vgpu.vec.Ldx.v2i32.p1v2i32.i32.i32. The name has to
  // vary with the space because the pointer type in the signature does.
  std::string Name = std::string("llvm.vgpu.vec.") + (Ldx ? "Ldx" : "ldthr") +
                     ".v2i32.p" + addrSpaceOf(Ptr) + "v2i32.i32.i32";
  auto *FT = FunctionType::get(V2, {Ptr->getType(), I32, I32}, false);
  auto *L = CallInst::Create(FT, getOrDeclareFunction(*Mod, Name.c_str(), FT),
                             {Ptr, WHOLE_OPERAND(1), WHOLE_OPERAND(2)},
                             S.getName() + "_v");
  L->setTailCall();
  L->addFnAttr(Attribute::NoUnwind);
  add(L);
  splitVectorResult(R, L);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateGlobalGetReg(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Value *Ptr = WHOLE_OPERAND(0);
  EMULATE_ASSERT(Ptr->getType()->isPointerTy(), "a register read of no pointer");
  Type *I32 = Type::getInt32Ty(S.getContext());
  Type *V2 = FixedVectorType::get(I32, 2);
  std::string Name = "llvm.vgpu.global.vec.get.reg.v2i32.p" + addrSpaceOf(Ptr) + "i32";
  auto *FT = FunctionType::get(V2, {Ptr->getType(), I32, I32}, false);
  auto *L = CallInst::Create(FT, getOrDeclareFunction(*Mod, Name.c_str(), FT),
                             {Ptr, WHOLE_OPERAND(1), ConstantInt::get(I32, 2)},
                             S.getName() + "_v");
  L->setTailCall();
  add(L);
  splitVectorResult(R, L);
  enter(&S, R, P);
}

// The value operand is asked for in combined form, so both halves leave in one <2 x i32> store.
// The original return type is kept, and the call is recorded whole.
void VGPUI64EmulatePass::emulateMemoryStore(CallInst &S, bool Stx) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Value *Ptr = WHOLE_OPERAND(0);
  EMULATE_ASSERT(Ptr->getType()->isPointerTy(), "a store to no pointer");
  Value *V = splitOperand(P, &S, 1, true)->Whole;
  Type *I32 = Type::getInt32Ty(S.getContext());
  std::string AS = addrSpaceOf(Ptr);
  std::string Name = Stx ? "llvm.vgpu.vec.Stx.i1.p" + AS + "v2i32.v2i32.i32.i32"
                         : "llvm.vgpu.vec.stthr.p" + AS + "v2i32.v2i32.i32.i32";
  auto *FT = FunctionType::get(S.getType(), {Ptr->getType(), V->getType(), I32, I32},
                               false);
  auto *C = CallInst::Create(FT, getOrDeclareFunction(*Mod, Name.c_str(), FT),
                             {Ptr, V, WHOLE_OPERAND(2), WHOLE_OPERAND(3)});
  if (Stx) {
    if (!S.getType()->isVoidTy())
      C->setName(S.getName() + "_v");
    C->setTailCall();
  }
  C->addFnAttr(Attribute::NoUnwind);
  add(C);
  R->IsScalar = true;
  R->set(0, C);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateLoadComponent(CallInst &S) {
  PendingUses *P;
  if (!S.getArgOperand(0)->getType()->isPointerTy())
    return;
  VGPUInstMap *R = begin(S, P);
  Value *Ptr = WHOLE_OPERAND(0);
  auto *C = dyn_cast<ConstantInt>(S.getArgOperand(1));
  EMULATE_ASSERT(C, "a component load of a variable component");
  // The pointee as the original name spells it ("...p1v4i64"): N i64 become
  // 2N i32.
  StringRef Callee = S.getCalledFunction()->getName();
  // From a name ending in p1v4i64 the text after the last v is 4i64, so N is 4 and doubles to 8.
  // Where no number follows that v, N stays 1 and doubles to 2.
  unsigned N = 1;
  size_t V = Callee.rfind('v');
  if (V != StringRef::npos && Callee.ends_with("i64"))
    Callee.substr(V + 1).consumeInteger(10, N);
  N *= 2;
  Type *I32 = Type::getInt32Ty(S.getContext());
  std::string Name = "llvm.vgpu.iload.component.i32.p" + addrSpaceOf(Ptr) + "v" +
                     std::to_string(N) + "i32";
  auto *FT = FunctionType::get(I32, {Ptr->getType(), I32, I32, I32}, false);
  Function *F = getOrDeclareFunction(*Mod, Name.c_str(), FT);
  // Component c of the i64 vector is components 2c and 2c + 1 of the i32 one: 3 gives 6 and 7.
  for (unsigned K = 0; K != 2; ++K) {
    auto *L = CallInst::Create(
        FT, F,
        {Ptr, ConstantInt::get(I32, 2 * C->getZExtValue() + K), S.getArgOperand(2),
         S.getArgOperand(3)},
        S.getName() + "_" + std::to_string(K));
    L->addFnAttr(Attribute::NoUnwind);
    R->set(K, add(L));
  }
  // Doubled counts such as 2 and 6 get their map call now. For 4 or 8 the record keeps just the
  // pieces, and splitOperand builds the vector if a user asks for it.
  if (N % 4)
    buildMapCall(*R, 0, 0, 2);
  enter(&S, R, P);
}

void VGPUI64EmulatePass::emulateSubGroupBroadcast(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  Value *V = splitOperand(P, &S, 0, true)->Whole;
  EMULATE_ASSERT(V, "a broadcast of a value without its vector form");
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto *FT = FunctionType::get(V->getType(), {V->getType(), I32}, false);
  auto *L = CallInst::Create(
      FT, getOrDeclareFunction(*Mod, "llvm.vgpu.sub.group.broadcast.int.v2i32", FT),
      {V, WHOLE_OPERAND(1)}, S.getName() + "_v");
  L->setTailCall();
  L->addFnAttr(Attribute::NoUnwind);
  add(L);
  splitVectorResult(R, L);
  enter(&S, R, P);
}

// Shuffles the halves separately with the i32 intrinsic. Operands 0, 1 and 3 are split; operands 2
// and 4 are handed unchanged to both calls, so the two halves move alike and stay paired.
void VGPUI64EmulatePass::emulateShuffle(CallInst &S) {
  PendingUses *P;
  VGPUInstMap *R = begin(S, P);
  VGPUInstMap *A = splitOperand(P, &S, 0, true);
  VGPUInstMap *B = splitOperand(P, &S, 1, true);
  VGPUInstMap *D = splitOperand(P, &S, 3, true);
  Type *I32 = Type::getInt32Ty(S.getContext());
  auto *FT = FunctionType::get(I32, {I32, I32, I32, I32, I32}, false);
  Function *F = getOrDeclareFunction(*Mod, "llvm.vgpu.ishuffle.i32.i32", FT);
  auto Half = [&](VGPUInstMap *X, unsigned K) {
    if (!X->IsScalar && !X->Components[0])
      splitCombined(*X);
    return X->get(K);
  };
  for (unsigned K = 0; K != 2; ++K) {
    auto *C = CallInst::Create(FT, F,
                               {Half(A, K), Half(B, K), S.getArgOperand(2),
                                Half(D, K), S.getArgOperand(4)});
    C->setTailCall();
    R->set(K, add(C));
  }
  buildCreateMap2(*R);
  enter(&S, R, P);
}
#undef WHOLE_OPERAND

// ---------------------------------------------------------------------------
// Creation and registration.

ModulePass *llvm::createVGPUI64EmulatePass(const TargetLowering *TL) {
  return new VGPUI64EmulatePass(TL);
}

// The once flag registers the pass a single time however often this is called. The PassInfo is
// allocated and not freed here because the registry goes on referring to it. A pass made this way
// has no target lowering, which pointerBits allows for by reading the module's data layout.
void llvm::initializeVGPUI64EmulatePassPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo(
        "Emulating Pelix BC instructions", "VGPUEmulate",
        &VGPUI64EmulatePass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUI64EmulatePass>), false,
        false));
  });
}

// Makes the pass known in two places, LLVM's registry and the factory table keyed by name. The
// factory takes the lowering from the target machine when there is one and passes null otherwise.
void llvm::registerVGPUI64EmulatePass() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    initializeVGPUI64EmulatePassPass(*PassRegistry::getPassRegistry());
    registerVGPUPassFactory("VGPUI64EmulatePass", [](const VGPUPassArgs &A) {
      const TargetLowering *TL =
          A.TM ? A.TM->getSubtargetImpl()->getTargetLowering() : nullptr;
      return createVGPUI64EmulatePass(TL);
    });
  });
}
