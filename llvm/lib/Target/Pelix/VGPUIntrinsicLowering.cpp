//===- VGPUIntrinsicLowering.cpp - Calls and the intrinsic dispatcher -----===//
//
// Every call the selector meets comes here. Intrinsic calls go through the
// table of VGPUIntrinsicLowering.def to the routine of their family; the
// no-ops and the inline cases are selected here. A call without a row, a
// row whose routine the selector does not have and an intrinsic that cannot
// be selected print the call and end the request ("cannot select: call
// NAME"); under the keep-going option the call is counted instead.
//
//===----------------------------------------------------------------------===//
#include "VGPUIntrinsicLowering.h"

#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/GlobalAlias.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

using namespace llvm;
using namespace llvm::VGPU;

namespace {

// Each macro expands to three initializers of a row: the kind of extra argument, its constant and
// its variable name. The table pastes its Extra column behind EXTRA_, so a new spelling in the
// .def file needs a macro here. Const(1), for example, becomes LoweringExtra::Const, 1, nullptr.
#define EXTRA_None LoweringExtra::None, 0, nullptr
#define EXTRA_FlagA LoweringExtra::FlagA, 0, nullptr
#define EXTRA_FlagAB LoweringExtra::FlagAB, 0, nullptr
#define EXTRA_Id LoweringExtra::Id, 0, nullptr
#define EXTRA_IdFlagA LoweringExtra::IdFlagA, 0, nullptr
#define EXTRA_SelectorOnly LoweringExtra::SelectorOnly, 0, nullptr
#define EXTRA_Const(K) LoweringExtra::Const, K, nullptr
#define EXTRA_FlagASigned(K) LoweringExtra::FlagASigned, K, nullptr
#define EXTRA_Name(S) LoweringExtra::Name, 0, S

// The routine is stored as a string, so a row may name one that Routines does not have; the lookup
// then finds nothing and the call is refused. findRoutine uses a row's position in this array as
// an index.
const LoweringRow Rows[] = {
#define VGPU_LOWERING(Name, Routine, Extra, Result, Attr)                      \
  {Name,          #Routine,                     EXTRA_##Extra,                 \
   LoweringResult::Result, LoweringAttr::Attr},
#include "VGPUIntrinsicLowering.def"
};

#undef EXTRA_None
#undef EXTRA_FlagA
#undef EXTRA_FlagAB
#undef EXTRA_Id
#undef EXTRA_IdFlagA
#undef EXTRA_SelectorOnly
#undef EXTRA_Const
#undef EXTRA_FlagASigned
#undef EXTRA_Name

// The routines of the table the selector has, with the arguments their rows
// give them.
using Handler = bool (*)(VGPUFastISel &, const CallBase *, bool FlagA);
// Routines that also take the folded-conversion mark.
using HandlerAB = bool (*)(VGPUFastISel &, const CallBase *, bool FlagA,
                           bool FlagB);
// At most one of the two handlers is set. An entry with neither still counts as found: its rows
// are accepted without code or go to selectInlineIntrinsic. That differs from a name that is
// missing from the table.
struct Routine {
  const char *Name;
  Handler Select;
  HandlerAB SelectAB = nullptr;
};
// Names must match the Routine column of the .def file letter for letter, since scanRoutines
// compares strings. The captureless lambdas convert to plain function pointers and bring the
// methods' differing parameters to one signature.
const Routine Routines[] = {
    {"selectIntrinsic", nullptr},
    {"selectMathIntrinsic",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectMathIntrinsic(CI, A);
     }},
    {"selectConversion",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectConversion(CI);
     }},
    {"selectRoundAZ",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectRoundAZ(CI);
     }},
    {"selectRoundNE",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectRoundNE(CI);
     }},
    {"selectComposeI64",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectComposeI64(CI);
     }},
    {"selectCombine",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectCombine(CI);
     }},
    {"selectMad", nullptr,
     [](VGPUFastISel &S, const CallBase *CI, bool A, bool B) {
       // The one entry that uses SelectAB, and so the one routine here that receives the
       // folded-conversion mark.
       return S.selectMad(CI, A, B);
     }},
    {"selectMulHi",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectMulHi(CI, A);
     }},
    // The row's constant is the signedness.
    {"selectMul24",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       // The handler gets no row, so it looks the row up again from the call to read the constant;
       // a call without a row would count as constant 0.
       const LoweringRow *Row =
           findIntrinsicLowering(vgpu::getCalleeIntrinsicID(CI));
       return S.selectMul24(CI, A, Row && Row->Const != 0);
     }},
    {"selectMulSHi",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectMulSHi(CI, A);
     }},
    {"selectSad",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectSad(CI);
     }},
    {"selectDp4Acc",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectDp4Acc(CI);
     }},
    {"selectClamp",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectClamp(CI);
     }},
    {"selectSelectIntrinsic",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectSelectIntrinsic(CI);
     }},
    {"selectNopWithSync",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectNopWithSync(CI);
     }},
    {"selectLastUse",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectLastUse(CI);
     }},
    {"selectByteShift",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectByteShift(CI);
     }},
    {"selectShiftMask",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectShiftMask(CI);
     }},
    {"selectCtpop",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectCtpop(CI, A);
     }},
    {"selectCountZeros",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectCountZeros(CI, A);
     }},
    {"selectBitOp",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectBitOp(CI, A);
     }},
    {"selectBSwap",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectBSwap(CI, A);
     }},
    {"selectMSAD",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectMSAD(CI);
     }},
    {"selectIsFPClass",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectIsFPClass(CI);
     }},
    {"selectGlobalGetReg",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGlobalGetReg(CI);
     }},
    {"selectGlobalLastRegUse",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       // This routine returns a register instead of a bool, and a valid register is what counts as
       // success.
       return S.selectGlobalLastRegUse(CI).isValid();
     }},
    {"selectGlobalSetReg",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGlobalSetReg(CI);
     }},
    {"selectGetDynamicOffset",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetDynamicOffset(CI);
     }},
    {"selectAllocTempRegs",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectAllocTempRegs(CI);
     }},
    {"selectReadTempRegs",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectReadTempRegs(CI);
     }},
    {"selectWriteTempRegs",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectWriteTempRegs(CI);
     }},
    {"selectUSubWithOverflow",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectUSubWithOverflow(CI, A);
     }},
    {"selectUAddWithOverflow",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectUAddWithOverflow(CI, A);
     }},
    {"selectAdd64",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectAdd64(CI);
     }},
    {"selectPiReduce",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectPiReduce(CI, A);
     }},
    // A map's users asked for its registers already; the copies are due
    // only while a use is left that no fold accounts for.
    {"selectCreateMap",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       // With no use left for the copies the call still counts as selected, so nothing is emitted
       // and no failure is reported.
       if (!S.hasUnfoldedUses(CI, false))
         return true;
       return S.emitCreateMapCopies(CI);
     }},
    // The texture road: sampling, queries, interpolation, derivatives,
    // barycentrics and constant loads.
    {"selectSample",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectSample(CI);
     }},
    {"selectSampler",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectSampler(CI);
     }},
    {"selectGetSamplerValue",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetSamplerValue(CI);
     }},
    {"selectGetBuf",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetBuf(CI, false);
     }},
    {"selectGetSize",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetSize(CI);
     }},
    {"selectGetInfo",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetInfo(CI);
     }},
    {"selectGetPos",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetPos(CI);
     }},
    {"selectGetLod",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectGetLod(CI);
     }},
    {"selectResInfo",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectResInfo(CI);
     }},
    {"selectInterpolate",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectInterpolate(CI);
     }},
    {"selectDerivative",
     [](VGPUFastISel &S, const CallBase *CI, bool A) {
       return S.selectDerivative(CI, A);
     }},
    {"selectBitFieldInsert",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectBitFieldInsert(CI);
     }},
    {"selectReadRGB10A2Component",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectReadRGB10A2Component(CI);
     }},
    {"selectSetupBaryDerivatives",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectSetupBaryDerivatives(CI);
     }},
    {"selectCalcOffsetBaryCoords",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectCalcOffsetBaryCoords(CI);
     }},
    {"selectEvalPulled",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectEvalPulled(CI);
     }},
    {"selectConstantLoad",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectConstantLoad(CI);
     }},
    {"selectLoadConstBlock",
     [](VGPUFastISel &S, const CallBase *CI, bool) {
       return S.selectLoadConstBlock(CI);
     }},
    // Memory ordering, atomics, block copies, half stores, exclusive and
    // thread accesses, subgroups, ballots, preamble markers, pipes and local
    // memory.
#define VGPU_ROUTINE(Name, Call)                                               \
  {#Name, [](VGPUFastISel &S, const CallBase *CI, bool) { return Call; }}
    VGPU_ROUTINE(selectBarrierOrFence, S.selectBarrierOrFence(CI)),
    VGPU_ROUTINE(selectAtomicWorkItemFence, S.selectAtomicWorkItemFence(CI)),
    VGPU_ROUTINE(selectPreAtomicRMWSync, S.selectPreAtomicRMWSync(CI)),
    VGPU_ROUTINE(selectPostAtomicRMWSync, S.selectPostAtomicRMWSync(CI)),
    VGPU_ROUTINE(selectAtomicRMW, S.selectAtomicRMW(CI)),
    VGPU_ROUTINE(selectLoadLocalWord,
                 S.selectLoadLocalWord(CI, vgpu::getCalleeIntrinsicID(CI))),
    VGPU_ROUTINE(selectStoreLocalWord,
                 S.selectStoreLocalWord(CI, vgpu::getCalleeIntrinsicID(CI))),
    VGPU_ROUTINE(selectLoadComponent, S.selectLoadComponent(CI)),
    VGPU_ROUTINE(selectBallot, S.selectBallot(CI)),
    VGPU_ROUTINE(selectPreambleMarker, S.selectPreambleMarker(CI)),
    VGPU_ROUTINE(selectPipeReserve, S.selectPipeReserve(CI)),
    VGPU_ROUTINE(selectPipeCommit, S.selectPipeCommit(CI)),
    VGPU_ROUTINE(selectGetPipeInfo, S.selectGetPipeInfo(CI)),
    VGPU_ROUTINE(emulateBlockTransfer, S.selectBlockTransfer(CI)),
    VGPU_ROUTINE(selectPrefetch, S.selectPrefetch(CI)),
    VGPU_ROUTINE(selectLoadExclusive, S.selectLoadExclusive(CI)),
    VGPU_ROUTINE(selectStoreExclusive, S.selectStoreExclusive(CI)),
    VGPU_ROUTINE(selectLoadThread, S.selectLoadThread(CI)),
    VGPU_ROUTINE(selectStoreThread, S.selectStoreThread(CI)),
    VGPU_ROUTINE(selectSubgroupArith, S.selectSubgroupArith(CI)),
    VGPU_ROUTINE(selectSubgroupActiveMask, S.selectSubgroupActiveMask(CI)),
    VGPU_ROUTINE(selectQuadOp, S.selectQuadOp(CI)),
    VGPU_ROUTINE(selectLdlv, S.selectLdlv(CI)),
    VGPU_ROUTINE(selectF2HPD, S.selectF2HPD(CI)),
    // The float flag of the broadcasts is the row's constant.
    VGPU_ROUTINE(selectBroadcast,
                 S.selectBroadcast(CI, isCallTo(CI, "llvm.vgpu.sub.group."
                                                    "broadcast.float"))),
    VGPU_ROUTINE(selectBroadcastFirst,
                 S.selectBroadcastFirst(
                     CI, isCallTo(CI, "llvm.vgpu.sub.group.broadcast.first."
                                      "float"))),
    VGPU_ROUTINE(selectVStoreHalf, S.selectVStoreHalf(CI)),
    // Buffers, global arrays and kernel support registers; a queue read
    // takes the variable name of its row.
    VGPU_ROUTINE(selectBufferLoad, S.selectBufferLoad(CI)),
    VGPU_ROUTINE(selectBufferStore, S.selectBufferStore(CI)),
    VGPU_ROUTINE(selectGlobalArrayLoad, S.selectGlobalArrayLoad(CI)),
    VGPU_ROUTINE(selectGlobalArrayStore, S.selectGlobalArrayStore(CI)),
    VGPU_ROUTINE(selectBufferAtomic, S.selectBufferAtomic(CI)),
    VGPU_ROUTINE(selectGetPrintfBufferReg, S.selectGetPrintfBufferReg(CI)),
    VGPU_ROUTINE(selectGetKernelQueueReg,
                 S.selectGetKernelQueueReg(
                     CI, VGPU::findIntrinsicLowering(
                             vgpu::getCalleeIntrinsicID(CI))
                             ->VarName)),
    VGPU_ROUTINE(selectInternalAllocLM, S.selectInternalAllocLM(CI)),
    VGPU_ROUTINE(selectScale, S.selectScale(CI)),
    // Work-item built-ins, lock pointers, the yield context, image
    // operations, shuffles and the image built-ins of kernels.
    VGPU_ROUTINE(selectWorkItemBuiltin, S.selectWorkItemBuiltin(CI)),
    VGPU_ROUTINE(selectGlobalAtomicWaveSize, S.selectGlobalAtomicWaveSize(CI)),
    VGPU_ROUTINE(selectSPLockPtr, S.selectSPLockPtr(CI)),
    VGPU_ROUTINE(selectRSLocalRandSeed, S.selectRSLocalRandSeed(CI)),
    VGPU_ROUTINE(selectGetYieldContextSize, S.selectGetYieldContextSize(CI)),
    VGPU_ROUTINE(selectGetYieldRestoreFuncStackSize,
                 S.selectGetYieldRestoreFuncStackSize(CI)),
    VGPU_ROUTINE(selectGetSPID, S.selectGetSPID(CI)),
    VGPU_ROUTINE(selectGetWID, S.selectGetWID(CI)),
    VGPU_ROUTINE(selectGetFiberID, S.selectGetFiberID(CI)),
    VGPU_ROUTINE(selectGetYieldContextAddr, S.selectGetYieldContextAddr(CI)),
    VGPU_ROUTINE(selectYieldReturnJump, S.selectYieldReturnJump(CI)),
    VGPU_ROUTINE(selectYieldEndFiber, S.selectYieldEndFiber()),
    VGPU_ROUTINE(selectConv, S.selectConv(CI)),
    VGPU_ROUTINE(selectRBI, S.selectRBI(CI)),
    VGPU_ROUTINE(selectImageOp, S.selectImageOp(CI)),
    VGPU_ROUTINE(selectShuffle, S.selectShuffle(CI)),
    VGPU_ROUTINE(selectImageIntrinsic, S.selectImageIntrinsic(CI)),
    VGPU_ROUTINE(selectGather4x, S.selectGather4x(CI)),
#undef VGPU_ROUTINE
};

// Linear search by name, where the first match wins. A null result means the selector has no
// routine for the row.
const Routine *scanRoutines(const LoweringRow &Row) {
  for (const Routine &R : Routines)
    if (std::strcmp(R.Name, Row.Routine) == 0)
      return &R;
  return nullptr;
}

// A row of the table finds its routine by its place; any other by name.
const Routine *findRoutine(const LoweringRow &Row) {
  // The string search runs once per row, on first use. Rows without a routine keep a null entry,
  // because the vector is indexed by row position and skipping one would shift all that follow.
  static const std::vector<const Routine *> ByRow = [] {
    std::vector<const Routine *> V;
    V.reserve(std::size(Rows));
    for (const LoweringRow &R : Rows)
      V.push_back(scanRoutines(R));
    return V;
  }();
  const LoweringRow *P = &Row;
  // A caller may pass a row from outside the table. The built-in < gives no dependable order for
  // pointers into different objects, while std::less does, so the range test is made with it.
  std::less<const LoweringRow *> Before;
  if (!Before(P, std::begin(Rows)) && Before(P, std::end(Rows)))
    return ByRow[size_t(P - std::begin(Rows))];
  return scanRoutines(Row);
}

} // namespace

ArrayRef<LoweringRow> VGPU::getIntrinsicLoweringRows() { return Rows; }

// Tries the exact name first and then the name with a dot appended, which finds the family of an
// overloaded intrinsic. The result is 0 when neither is known, and findIntrinsicLowering leaves
// such rows out of its map.
unsigned VGPU::getLoweringRowID(const LoweringRow &Row) {
  size_t Len = std::strlen(Row.Name);
  if (unsigned Id = vgpu::lookupIntrinsicID(Row.Name, Len))
    return Id;
  // The stem of an overloaded intrinsic of ours is found with a suffix.
  std::string Stem = std::string(Row.Name) + ".";
  return vgpu::lookupIntrinsicID(Stem.c_str(), Stem.size());
}

const LoweringRow *VGPU::findIntrinsicLowering(unsigned ID) {
  // Built on the first call and kept for the life of the program. try_emplace keeps the earlier
  // entry, so if two rows resolve to one ID the row that stands first in the table is used.
  static const DenseMap<unsigned, const LoweringRow *> ByID = [] {
    DenseMap<unsigned, const LoweringRow *> M;
    for (const LoweringRow &R : Rows)
      // Names of intrinsics LLVM 19 no longer has keep their rows but no
      // call can reach them.
      if (unsigned Id = getLoweringRowID(R))
        M.try_emplace(Id, &R);
    return M;
  }();
  // A null result is an ordinary answer here and means that the ID has no row; selectIntrinsic
  // turns it into a refusal.
  auto It = ByID.find(ID);
  return It == ByID.end() ? nullptr : It->second;
}

// True also for rows without code and for inline cases, since their entry exists although both of
// its handlers are null.
bool VGPU::hasLoweringRoutine(const LoweringRow &Row) {
  return findRoutine(Row) != nullptr;
}

// Sorts a call into one of four ways: inline assembly, an intrinsic with an ID, a real call, or a
// refusal. The order matters, because an intrinsic is also a declaration without a body and would
// be refused if the ID were not tested first.
bool VGPUFastISel::selectIntrinsicCall(const CallBase *CI, bool FlagA,
                                       bool FlagB) {
  // Inline assembly and calls of functions are the call lowering's.
  if (CI->isInlineAsm())
    return selectInlineAsm(CI, FlagA, FlagB);
  const Function *F = CI->getCalledFunction();
  // getCalledFunction is null for an indirect call, so the ID falls to 0 and the tests on the
  // callee operand decide.
  unsigned ID = F ? CalleeIDs.get(*F) : 0;
  // The yield is held back although it may have an ID, since it is selected as a call further
  // down.
  if (ID && F->getName() != "llvm.vgpu.yield")
    return selectIntrinsic(CI, FlagA, FlagB);
  // A call through a computed pointer or another constant is not selected.
  const Value *Callee = CI->getCalledOperand()->stripPointerCasts();
  if (!isa<Function>(Callee) && !isa<GlobalAlias>(Callee) &&
      !isa<GlobalVariable>(Callee))
    return false;
  // Subroutines with a body and the yield are called; a declaration has no
  // code to call here and is refused by name.
  if (auto *GA = dyn_cast<GlobalAlias>(Callee))
    Callee = GA->getAliasee()->stripPointerCasts();
  // An alias has been replaced by what it stands for at this point. CF is null when that is not a
  // function, and such a callee ends in the refusal below.
  auto *CF = dyn_cast<Function>(Callee);
  if (isCallTo(CI, "llvm.vgpu.yield") || (CF && !CF->isDeclaration()))
    return selectCall(CI);
  return refuse(CI, getRefusalClass(CI));
}

// Finds the row of the callee, sets the function attribute it asks for and runs its routine. A
// false result for a callee without an ID means only that the call is not an intrinsic.
bool VGPUFastISel::selectIntrinsic(const CallBase *CI, bool FlagA,
                                   bool FlagB) {
  const Function *F = CI->getCalledFunction();
  unsigned ID = F ? CalleeIDs.get(*F) : 0;
  if (!ID)
    return false;
  const LoweringRow *Row = findIntrinsicLowering(ID);
  const Routine *R = Row ? findRoutine(*Row) : nullptr;
  // A Fatal row is refused even if its routine exists, so marking a row Fatal is enough to switch
  // an intrinsic off.
  if (!R || Row->Result == LoweringResult::Fatal) {
    // No entry, a family selected elsewhere, or not selectable at all. A
    // call without an entry is named by its identifier's name.
    if (!keepGoing())
      errs() << *CI << "\n";
    // Without a row the refusal text is built from the ID: the base name comes from the VGPU
    // tables for our own intrinsics and from LLVM's for the others.
    if (!Row)
      return refuse(CI, "call " + (vgpu::Intrinsic::isVGPUIntrinsic(ID)
                                       ? vgpu::Intrinsic::getBaseName(ID)
                                       : Intrinsic::getBaseName(
                                             Intrinsic::ID(ID)))
                                      .str());
    return refuse(CI, getRefusalClass(CI));
  }
  // The attribute is set before the routine runs, so it stays on the function even when the
  // routine then fails.
  switch (Row->Attr) {
  case LoweringAttr::NoAttr:
    break;
  case LoweringAttr::Attr1:
    VTM.setFunctionAttr(FuncInfo.Fn, 1, 0);
    break;
  case LoweringAttr::Attr15:
    VTM.setFunctionAttr(FuncInfo.Fn, 15, 0);
    break;
  case LoweringAttr::Attr22Local:
    // The attribute depends on the first argument being a pointer into address space 3. The count
    // is tested first because an intrinsic without arguments has no operand 0.
    if (CI->arg_size() &&
        CI->getArgOperand(0)->getType()->isPointerTy() &&
        CI->getArgOperand(0)->getType()->getPointerAddressSpace() == 3)
      VTM.setFunctionAttr(FuncInfo.Fn, 22, 0);
    break;
  }
  // Neither handler is set, so the row's result decides: True accepts the call with no
  // instruction, anything else goes to the inline cases.
  if (!R->Select && !R->SelectAB) {
    if (Row->Result == LoweringResult::True)
      return true; // accepted without code
    // The row's name is passed, not the callee's. It has no type suffix, so one comparison such as
    // with llvm.memcpy covers the overloads of an intrinsic.
    return selectInlineIntrinsic(CI, StringRef(Row->Name), FlagA);
  }
  bool Done = R->SelectAB ? R->SelectAB(*this, CI, FlagA, FlagB)
                          : R->Select(*this, CI, FlagA);
  // A row marked True reports success whatever its routine returned; for other rows the routine's
  // own answer is passed on.
  return Row->Result == LoweringResult::True ? true : Done;
}

// Holds the intrinsics too small for a routine of their own. The chain ends in an unreachable, so
// a row that names selectIntrinsic and is not marked True or Fatal needs a case here.
bool VGPUFastISel::selectInlineIntrinsic(const CallBase *CI, StringRef Name,
                                         bool FlagA) {
  const Function &Fn = *FuncInfo.Fn;
  auto Build = [&](unsigned Opc) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  };
  if (Name == "llvm.infinite.loop") {
    // No instruction is built; the flag on the target machine is the whole effect.
    VTM.setInfiniteLoopFlag(true);
    return true;
  }
  if (Name == "llvm.dbg.declare") {
    auto *DI = cast<DbgDeclareInst>(CI);
    const Module &M = *Fn.getParent();
    // The declaration is dropped, but still counts as selected, when the module has no compile
    // unit or the variable does not belong to the scope of the current debug location.
    if (M.debug_compile_units().empty() ||
        !DI->getVariable()->isValidLocationForIntrinsic(MIMD.getDL()))
      return true;
    const Value *Address = DI->getAddress();
    if (!Address || isa<UndefValue>(Address))
      return true;
    // A register the selector already gave the address; otherwise LLVM's
    // rule (a register made for an instruction with uses that is not a
    // static stack slot).
    if (Register R = lookupValueReg(Address)) {
      // The register holds the variable's address, not its value, which is why the location is
      // marked indirect.
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(),
              TII.get(TargetOpcode::DBG_VALUE), /*IsIndirect=*/true, R,
              DI->getVariable(), DI->getExpression());
      return true;
    }
    lowerDbgDeclare(Address, DI->getExpression(), DI->getVariable(),
                    MIMD.getDL());
    return true;
  }
  if (Name == "llvm.dbg.value")
    return selectDbgValue(CI);
  if (Name == "llvm.memcpy" || Name == "llvm.memmove" || Name == "llvm.memset")
    return selectMemoryIntrinsic(CI, Name);
  if (Name == "llvm.vgpu.dumpallgprs") {
    // The operand is turned into a register before the instruction is built, so whatever code that
    // takes stands ahead of it.
    Register R = getRegForValue(CI->getArgOperand(0));
    VGPU_ASSERT(R, "llvm.vgpu.dumpallgprs: an operand without a register");
    Build(VGPU::DUMPALLGPRS).addReg(R);
    return true;
  }
  // A 64-bit source lies in two consecutive registers with the low word first: lo copies Src and
  // hi copies Src + 1.
  if (Name == "llvm.vgpu.extract.hi" || Name == "llvm.vgpu.extract.lo") {
    MVT ResVT, SrcVT;
    if (!getLegalValueType(CI->getType(), ResVT) ||
        !getLegalValueType(CI->getArgOperand(0)->getType(), SrcVT))
      return false;
    Register Src = getRegForOperand(CI->getArgOperand(0));
    Register R = getRegForOperand(CI);
    if (!Src || !R)
      return false;
    bool Hi = Name == "llvm.vgpu.extract.hi";
    emitCopy(R, Register(Src.id() + (Hi ? 1 : 0)), false, false, 0);
    return true;
  }
  if (Name == "llvm.vgpu.fract") {
    MVT VT;
    if (!getLegalValueType(CI->getType(), VT))
      return false;
    Register R = getRegForValue(CI);
    Register X = getRegForOperand(CI->getArgOperand(0));
    if (!R || !X)
      return false;
    emitFract(VT, R, X, FlagA);
    // Binds the call to R, one register wide, so that later users of the value find the result
    // emitFract has written.
    updateValueMap(CI, R, 1);
    return true;
  }
  if (Name == "llvm.vgpu.get.stack.pointer") {
    Register R = getRegForValue(CI);
    if (!R)
      return false;
    // The stack pointer is live into the block that reads it.
    if (!FuncInfo.MBB->isLiveIn(VGPU::HW_SP))
      FuncInfo.MBB->addLiveIn(VGPU::HW_SP);
    // A copy is made so that users read an ordinary register; the physical stack pointer itself is
    // read only by this move.
    VGPUInstrInfo::buildMove(*FuncInfo.MBB, FuncInfo.InsertPt, R,
                             MachineOperand::CreateReg(VGPU::HW_SP, false),
                             VGPU::IMOVrr);
    return true;
  }
  // Emits no instruction. It notes the register of the value behind the operand in LastUseRegs, so
  // its effect depends on who reads that list later.
  if (Name == "llvm.vgpu.global.last.reg.vuse") {
    const Value *Op = CI->getArgOperand(0);
    // A constant has no register whose last use could be noted, so there is nothing to do.
    if (isa<Constant>(Op))
      return true;
    auto *OpI = dyn_cast<Instruction>(Op);
    VGPU_ASSERT(OpI, "llvm.vgpu.global.last.reg.vuse of a value that is not "
                     "an instruction");
    // Looks one step through the operand's instruction to its first operand, without pointer
    // casts. An instruction that has no operands stands for itself.
    const Value *Src =
        OpI->getNumOperands() ? OpI->getOperand(0)->stripPointerCasts() : OpI;
    Register R = getRegForOperand(Src);
    if (!R)
      return false;
    LastUseRegs.push_back(R);
    return true;
  }
  if (Name == "llvm.vgpu.resetAllGPRs") {
    Build(VGPU::RESETGPR);
    return true;
  }
  if (Name == "llvm.vgpu.sub.group.sync") {
    Build(VGPU::NOP).addImm(0).addImm(0x3001);
    return true;
  }
  VGPU_UNREACHABLE("an inline intrinsic case without code");
}

// Turns a debug value into a DBG_VALUE. Each path returns true: a variable whose location is
// unknown costs debug information but does not make selection fail.
bool VGPUFastISel::selectDbgValue(const CallBase *CI) {
  auto *DV = cast<DbgValueInst>(CI);
  DILocalVariable *Var = DV->getVariable();
  DIExpression *Expr = DV->getExpression();
  const Value *V = DV->getValue(0);
  const MCInstrDesc &II = TII.get(TargetOpcode::DBG_VALUE);
  auto Build = [&]() {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), II);
  };
  // A DBG_VALUE of register 0 says that the variable has no location from here on, which also ends
  // the range of an earlier one. Dropping it would leave a stale value visible in the debugger.
  if (!V || isa<UndefValue>(V)) {
    Build().addReg(0).addReg(0).addMetadata(Var).addMetadata(Expr);
    return true;
  }
  if (auto *C = dyn_cast<ConstantInt>(V)) {
    // A constant wider than 64 bits does not fit an immediate operand and getSExtValue cannot read
    // it, so the constant object itself is attached.
    if (C->getBitWidth() > 64)
      Build().addCImm(C).addReg(0).addMetadata(Var).addMetadata(Expr);
    else
      Build()
          .addImm(C->getSExtValue())
          .addReg(0)
          .addMetadata(Var)
          .addMetadata(Expr);
    return true;
  }
  if (auto *C = dyn_cast<ConstantFP>(V)) {
    Build().addFPImm(C).addReg(0).addMetadata(Var).addMetadata(Expr);
    return true;
  }
  // No kernel-argument records are kept: an argument has no location.
  if (isa<Argument>(V))
    return true;
  // Only a register that exists already is used; none is made for the debugger's sake, so debug
  // information does not change the generated code. The Debug state keeps the operand from
  // counting as a real use.
  if (Register R = lookupValueReg(V))
    Build()
        .addReg(R, RegState::Debug)
        .addReg(0)
        .addMetadata(Var)
        .addMetadata(Expr);
  return true;
}

// Opaque pointers carry no pointee: a pointer argument's element type is
// its call-site "elementtype", else the byte, or the 32-bit word when the
// length and the alignment allow it.
VGPU::MemoryTransferPlan VGPU::planMemoryTransfer(const CallBase &CI,
                                                  const DataLayout &DL) {
  // The length has to be a constant because the copy is fully unrolled: the element count is
  // needed while selecting.
  auto *Len = dyn_cast<ConstantInt>(CI.getArgOperand(2));
  VGPU_ASSERT(Len && Len->getBitWidth() <= 64,
              "a memory intrinsic whose length is not a constant");
  LLVMContext &Ctx = CI.getContext();
  // Null when the call site has no elementtype attribute on that argument; the users below fall
  // back to a default type in that case.
  auto ElementOf = [&](unsigned Arg) -> Type * {
    return CI.getParamElementType(Arg);
  };
  MemoryTransferPlan P;
  uint64_t Length = Len->getZExtValue();
  // A fill takes its element from the value that is stored, so the word shortcut of the transfers
  // does not apply to it.
  if (auto *MS = dyn_cast<MemSetInst>(&CI)) {
    P.Element = MS->getValue()->getType();
    P.Store = ElementOf(0) ? ElementOf(0) : P.Element;
  } else {
    auto *MT = cast<MemTransferInst>(&CI);
    P.Element = ElementOf(1) ? ElementOf(1) : Type::getInt8Ty(Ctx);
    P.Store = ElementOf(0) ? ElementOf(0) : Type::getInt8Ty(Ctx);
    // An operand without a stated alignment counts as aligned to 1, which rules the word copy out.
    uint64_t Align = std::min(MT->getDestAlign().valueOrOne().value(),
                              MT->getSourceAlign().valueOrOne().value());
    // The word type replaces even a given elementtype. A length of 16 with both sides aligned to 4
    // gives four words; with one side aligned to 2 and no elementtype it stays at sixteen single
    // bytes.
    if (Length % 4 == 0 && Align >= 4)
      P.Element = P.Store = Type::getInt32Ty(Ctx);
  }
  uint64_t Size = DL.getTypeStoreSize(P.Element).getFixedValue();
  // An element that takes no storage gives a count of 0 here instead of a division by zero.
  P.Count = Size ? Length / Size : 0;
  return P;
}

// One element after the other: a load of element k from the source and its
// store at the same destination offset, or for a fill the value and its
// store. Elements are single loads and stores: scalars of 8, 16 or 32 bits.
bool VGPUFastISel::selectMemoryIntrinsic(const CallBase *CI, StringRef Name) {
  // All sizes come from the plan. The steps below settle types, addresses and offset range before
  // the first load or store is emitted, so a call refused for its type or range has produced no
  // partial copy.
  VGPU::MemoryTransferPlan P = VGPU::planMemoryTransfer(*CI, DL);
  if (P.Count == 0)
    return true; // less than one element: nothing to copy
  // Accepts a type only if it is legal, not a vector and one of the five scalar types that a
  // single load or store moves here.
  auto ScalarVT = [&](Type *T, MVT &VT) {
    if (!getLegalValueType(T, VT) || VT.isVector())
      return false;
    return VT == MVT::i8 || VT == MVT::i16 || VT == MVT::i32 ||
           VT == MVT::f16 || VT == MVT::f32;
  };
  MVT ElemVT, StoreVT;
  if (!ScalarVT(P.Element, ElemVT))
    return refuse(CI, getRefusalClass(CI));
  // A destination element of another size cannot take the element whole.
  if (!ScalarVT(P.Store, StoreVT) ||
      StoreVT.getSizeInBits() != ElemVT.getSizeInBits())
    StoreVT = ElemVT;
  // Size in bytes of one element. It is also the step between elements on both sides, since
  // StoreVT now has the same width as ElemVT.
  uint64_t Size = ElemVT.getSizeInBits() / 8;

  AddressRecord Dst, Src;
  if (!computeAddress(CI->getArgOperand(0), Dst, 13, false))
    return false;
  bool IsFill = Name == "llvm.memset";
  // A fill has no source address, so Src keeps its default state and the Load helper is not used.
  if (!IsFill && !computeAddress(CI->getArgOperand(1), Src, 13, true))
    return false;
  // Every element offset must stay a 32-bit byte offset.
  int64_t Span = int64_t(P.Count * Size);
  // The count is tested by division, so that a wrapped product in Span cannot slip through. For
  // 4-byte elements the limit is 536870911. The second test adds the larger starting offset:
  // 2147483640 plus a span of 8 is 2147483648, one past INT32_MAX, and is refused.
  if (P.Count > uint64_t(INT32_MAX) / Size ||
      int64_t(std::max(Dst.Offset, Src.Offset)) + Span > INT32_MAX)
    return refuse(CI, getRefusalClass(CI));

  const TargetRegisterClass *RC = getRegClassForVT(ElemVT);
  const Value *Fill = IsFill ? CI->getArgOperand(1) : nullptr;
  auto Load = [&](uint64_t K, Register &R) {
    // The record is copied, so each element is placed relative to the original offset and the base
    // stays unchanged for the next one.
    AddressRecord From = Src;
    From.Offset += int32_t(K * Size);
    R = MRI.createVirtualRegister(RC);
    return emitLoad(CI, ElemVT, From, 0, false, &R, false, false);
  };
  auto Store = [&](uint64_t K, Register R) {
    AddressRecord To = Dst;
    To.Offset += int32_t(K * Size);
    return emitStore(StoreVT, R, To, false, false, false, false, CI);
  };
  // The ranges of a move may overlap: every element is read before the
  // first store, so that none is overwritten before it is read.
  if (Name == "llvm.memmove") {
    // Each element has a register of its own, and all of them are live between the last load and
    // the first store. Register use thus grows with the length of the move.
    SmallVector<Register, 16> Regs(P.Count);
    for (uint64_t K = 0; K != P.Count; ++K)
      if (!Load(K, Regs[K]))
        return false;
    for (uint64_t K = 0; K != P.Count; ++K)
      if (!Store(K, Regs[K]))
        return false;
    return true;
  }
  // Copies and fills alternate: each element is stored before the next is read, so only one loaded
  // element has to be held at a time.
  for (uint64_t K = 0; K != P.Count; ++K) {
    Register R;
    if (IsFill) {
      // The fill value is asked for once per element and is the same each time; no address
      // arithmetic depends on it.
      R = getValueInRegister(ElemVT, Fill);
      if (!R)
        return false;
    } else if (!Load(K, R)) {
      return false;
    }
    if (!Store(K, R))
      return false;
  }
  return true;
}

void VGPUFastISel::emitFract(MVT VT, Register R, Register X, bool FlagA) {
  unsigned Floor, Add;
  const TargetRegisterClass *RC;
  if (VT == MVT::f32) {
    Floor = VGPU::FLOORr;
    Add = VGPU::FADDrr;
    RC = &VGPU::FullRCRegClass;
  } else if (VT == MVT::f16) {
    Floor = VGPU::HFLOORr;
    Add = VGPU::HFADDrr;
    RC = &VGPU::HalfRCRegClass;
  } else {
    return;
  }
  // Both instructions get the same component mask, with bit 11 added when FlagA is set.
  uint64_t Flags = VGPU::getComponentMaskForVT(VT) | (FlagA ? 1u << 11 : 0);
  Register T = fastEmitInst1(Floor, RC, X, Flags);
  // The added 64 negates the second source, which turns the add into x minus the floor. It is the
  // same bit that NotSecond uses in the bit-field insert.
  emitInst2(Add, R, X, T, Flags + 64);
}

// Gives the machine block in which the code of BB ends. Selection may spread one IR block over
// several machine blocks; unless setChainEndBlock has recorded a different end, it is the block's
// own machine block.
MachineBasicBlock *VGPUFastISel::getChainEndBlock(const BasicBlock *BB) {
  auto It = ChainEnds.find(BB);
  return It != ChainEnds.end() ? It->second : getMBB(BB);
}

// A later call for the same block replaces the earlier entry, so a block that is split more than
// once must record its newest end last.
void VGPUFastISel::setChainEndBlock(const BasicBlock *BB,
                                    MachineBasicBlock *MBB) {
  ChainEnds[BB] = MBB;
}
