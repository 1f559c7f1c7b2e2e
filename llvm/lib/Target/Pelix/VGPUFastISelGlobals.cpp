//===- VGPUFastISelGlobals.cpp - Globals in registers, entry and exit -----===//
//
// Shader inputs, outputs, constants and register variables are globals of
// the module's symbol lists; each gets a group of consecutive virtual
// registers, bound to fixed hardware registers where its location says so.
// At construction the selector declares the compute system values and the
// groups of globals with preassigned constant locations; at destruction it
// writes the scratch base, defines the registers of read globals at the
// entry, stores written globals at the exit and settles the register budget.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUFastISelTables.h"

#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Recognises a write by callee name, with float, integer and scalar forms treated alike.
// createSymbolRegs uses the answer to choose hints and exit registers, and needsGetRegCopy uses it
// to find values that are written back.
bool isWriteCall(const Value *V) {
  StringRef N = calleeName(V);
  return namesIntrinsic(N, "llvm.vgpu.global.fset.reg") ||
         namesIntrinsic(N, "llvm.vgpu.global.iset.reg") ||
         namesIntrinsic(N, "llvm.vgpu.global.scalar.fset.reg") ||
         namesIntrinsic(N, "llvm.vgpu.global.scalar.iset.reg");
}

bool isReadCall(const Value *V) {
  StringRef N = calleeName(V);
  return namesIntrinsic(N, "llvm.vgpu.global.fget.reg") ||
         namesIntrinsic(N, "llvm.vgpu.global.iget.reg");
}

} // namespace

// The width is judged by one element, so a vector of four 16-bit values is half and a vector of
// two 32-bit values is full. An invalid type or MVT::Other also counts as half. Kind 22 exists
// only in full width, and kind 28 ignores the width. A null result means the kind has no register:
// createSymbolRegs then gives up, while declareSystemValueRegs asserts.
const TargetRegisterClass *
VGPURegisterInfo::getRegClassForSymbolKind(unsigned Kind, MVT VT,
                                           unsigned Count) {
  (void)Count;
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  bool Wide = E.isValid() && E != MVT::Other && E.getSizeInBits() >= 32;
  switch (Kind) {
  case 0:
  case 1:
  case 7:
  case 11:
  case 14:
  case 15:
  case 16:
  case 17:
  case 18:
  case 27:
  case 29:
    return Wide ? &VGPU::FullCCRegClass : &VGPU::HalfCCRegClass;
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 8:
  case 9:
  case 12:
  case 13:
  case 19:
  case 20:
    return Wide ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  case 22:
    return Wide ? &VGPU::FullRCRegClass : nullptr;
  case 28:
    return &VGPU::UGPRCRegClass;
  default:
    return nullptr;
  }
}

// Symbols.

void VGPUFastISel::collectSymbols(const Module &M) {
  // Constants of kind 0 get their registers up front only in these two kinds of shader; elsewhere
  // they wait until something asks for them through getRegForGlobal.
  bool Kernel = ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14);
  for (const char *List : {contract::SymbolsConst, contract::SymbolsInput,
                           contract::SymbolsOutput, contract::PreambleConst}) {
    const NamedMDNode *NMD = M.getNamedMetadata(List);
    if (!NMD)
      continue;
    // Operands are walked from last to first. Eager globals take their virtual registers in this
    // order, so changing the direction renumbers them.
    for (unsigned K = NMD->getNumOperands(); K-- > 0;) {
      const MDNode *N = NMD->getOperand(K);
      if (!N || N->getNumOperands() == 0)
        continue;
      auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0));
      if (!G)
        continue;
      // A global listed more than once keeps a single record, and the entry visited last supplies
      // its Info.
      SymbolRecord &S = Symbols[G];
      vgpu::decodeSymbolInfo(N, S.Info);
      uint32_t Kind = S.Info.kind;
      // The record must be in Symbols and decoded before the register is requested, because
      // getRegForGlobal finds the kind and the component count there.
      if (VGPU::isKindIn(VGPU::EagerKinds, Kind) || (Kind == 0 && Kernel))
        getRegForValue(G);
    }
  }
}

// Adds only the constants of kind 0 that have no record yet, and gives them no registers here.
// getRegForGlobal makes the registers on first request, and finishLiteralSymbols later defines
// those that were queued as read.
void VGPUFastISel::collectLiteralSymbols(const Module &M) {
  const NamedMDNode *NMD = M.getNamedMetadata(contract::SymbolsConst);
  if (!NMD)
    return;
  for (const MDNode *N : NMD->operands()) {
    if (!N || N->getNumOperands() == 0)
      continue;
    auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(0));
    if (!G || Symbols.count(G))
      continue;
    // Decoding goes into a local so that a global of another kind leaves no entry in Symbols;
    // findSymbolRecord would take such an entry for a known symbol.
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    if (Info.kind == 0)
      Symbols[G].Info = Info;
  }
}

// The literals' registers hold their values from the entry on: they are
// defined there, as in the own selector's finish.
void VGPUFastISel::finishLiteralSymbols() {
  if (Symbols.empty() || !MF || MF->empty())
    return;
  MachineBasicBlock &Entry = MF->front();
  // The queue holds records whose register groups exist already, so the first register serves as
  // the key of the record made by createSymbolRegs.
  for (GlobalRegRecord *G : ReadQueue) {
    VGPUValueRecord Q;
    bool Found = VTM.lookupRegRecord(G->First.id(), Q);
    VGPU_ASSERT(Found, "a read literal without its register record");
    emitGlobalRegEntryDefs(Entry, Entry.begin(), *G, Q);
  }
  // Must follow the loop above: it defines only registers that still lack a definition, and the
  // loop has just given the literals theirs. In the other order those registers would be defined
  // twice.
  emitConstRecordEntryDefs(Entry);
  ReadQueue.clear();
  Symbols.clear();
}

SymbolRecord *VGPUFastISel::findSymbolRecord(const GlobalValue *G) {
  auto It = Symbols.find(G);
  return It == Symbols.end() ? nullptr : &It->second;
}

// Gives a global its register group on first request and hands back the same first register
// afterwards. A global without a symbol record yields an empty Register. Pref offers an existing
// register that createSymbolRegs may adopt instead of making new ones.
Register VGPUFastISel::getRegForGlobal(const GlobalValue *G, Register Pref) {
  SymbolRecord *S = findSymbolRecord(G);
  if (!S)
    return Register();
  if (S->Regs && S->Regs->First)
    return S->Regs->First;
  Register F = createSymbolRegs(G, *S, S->Regs, std::nullopt, Pref);
  // createSymbolRegs leaves the slot empty when the kind has no register class or the location has
  // no hardware register; neither is accepted here.
  VGPU_ASSERT(S->Regs, "cannot make the register group of a global");
  updateValueMap(G, F, 1);
  // Queued globals are defined at the entry by finishFunction or finishLiteralSymbols. The Read
  // flag comes from the kind or from the read calls found when the group was made.
  if ((S->Regs->Flags & GlobalRegRecord::Read) &&
      !VGPU::isKindIn(VGPU::NotQueuedKinds, S->Info.kind))
    ReadQueue.push_back(S->Regs);
  return F;
}

// Makes the register group of a global, places it by hints and files two records for it. Failure
// shows in Slot, which stays as it was, and not only in the returned Register: a symbol with zero
// components also returns an empty Register but does get its record.
Register VGPUFastISel::createSymbolRegs(const GlobalValue *G, SymbolRecord &S,
                                        GlobalRegRecord *&Slot,
                                        std::optional<MVT> VTArg,
                                        Register Pref) {
  const Module &M = *G->getParent();
  const vgpu::VGPUSymbolInfo &Info = S.Info;
  uint32_t Kind = Info.kind;
  unsigned Count = Info.field2;

  // 1. The mapping index.
  std::optional<uint64_t> MapIndex;
  // The first entry that names the global decides. If its index is not a constant integer, the
  // global counts as unmapped, and later entries are not consulted.
  if (const NamedMDNode *Map = M.getNamedMetadata(contract::GvMapping))
    for (const MDNode *N : Map->operands())
      if (N && N->getNumOperands() >= 2 &&
          mdconst::dyn_extract_or_null<GlobalValue>(N->getOperand(0)) == G) {
        if (auto *C =
                mdconst::dyn_extract_or_null<ConstantInt>(N->getOperand(1)))
          MapIndex = C->getZExtValue();
        break;
      }

  // 2. The element's value type.
  Type *T = isa<GlobalVariable>(G) ? cast<GlobalVariable>(G)->getValueType()
                                   : G->getType();
  // One array level and then one vector level are removed, so an array of float vectors gives
  // float. The class is chosen per component; the number of components comes from Count.
  if (auto *AT = dyn_cast<ArrayType>(T))
    T = AT->getElementType();
  if (auto *VT = dyn_cast<VectorType>(T))
    T = VT->getElementType();
  MVT VT = VTArg ? *VTArg : MVT::i32;
  if (!VTArg) {
    EVT E = TLI.getValueType(DL, T, true);
    VT = E.isSimple() ? E.getSimpleVT() : MVT::i32;
  }

  // 3. A binding of the target machine.
  VGPUValueRecord TMRec;
  // The global named here is excluded even when the target machine has a record for it, so its
  // place comes from the mapping index, its layout or a plain hint.
  bool Bound =
      VTM.lookupGlobalRecord(G, TMRec) && G->getName() != "_CL_local_id";

  // 4, 5. Flags and class.
  bool Unplaced = VGPU::isKindIn(VGPU::UnplacedKinds, Kind);
  bool Read = VGPU::isKindIn(VGPU::ReadKinds, Kind);
  bool Written = false;
  const TargetRegisterClass *RC =
      VGPURegisterInfo::getRegClassForSymbolKind(Kind, VT, Count);
  if (!RC)
    return Register();

  // 6. Registers.
  Register First;
  // A preferred register is adopted only if its hint describes a group of exactly Count registers.
  // The word holds the position in bits 8 to 15 and the number of registers that follow in bits 0
  // to 7: position 0 with 3 following gives 0 + 3 + 1 = 4.
  if (Pref) {
    VGPU_ASSERT(Pref.isVirtual(), "a preferred register that is not virtual");
    VGPU_ASSERT(MRI.getRegClass(Pref) == RC,
                "a preferred register of another class");
    VGPURegHint H = VII.getRegHint(*MF, Pref);
    unsigned Pos = (H.Word >> 8) & 0xff, Rest = H.Word & 0xff;
    if ((H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5) &&
        Pos + Rest + 1 == Count)
      First = Pref;
  }
  // The whole selector addresses component K as First.id() + K. The registers must therefore be
  // created back to back, with no other virtual register made in between.
  if (!First && Count) {
    First = createResultReg(RC);
    for (unsigned K = 1; K < Count; ++K)
      createResultReg(RC);
  }

  // 7. Users: reads and writes through the register intrinsics.
  Register Exit;
  // The global may be reached through bitcasts and through address computations whose indices are
  // all zero, so these are followed as further names of it. An address with any other index is not
  // followed. Work grows during the walk, hence the loop by index; Seen keeps a value from being
  // queued twice.
  SmallVector<const Value *, 8> Work{G};
  SmallPtrSet<const Value *, 8> Seen{G};
  for (unsigned W = 0; W != Work.size(); ++W)
    for (const User *U : Work[W]->users()) {
      // Operator covers instructions and constant expressions alike, so casts folded into
      // constants are followed too.
      if (auto *Op = dyn_cast<Operator>(U)) {
        bool ZeroGEP = false;
        if (auto *GEP = dyn_cast<GEPOperator>(U)) {
          ZeroGEP = true;
          for (const Use &Idx : GEP->indices())
            if (auto *C = dyn_cast<ConstantInt>(Idx); !C || !C->isZero())
              ZeroGEP = false;
        }
        if ((Op->getOpcode() == Instruction::BitCast || ZeroGEP) &&
            Seen.insert(U).second)
          Work.push_back(U);
      }
      auto *CB = dyn_cast<CallBase>(U);
      const Function *Callee = CB ? CB->getCalledFunction() : nullptr;
      if (!Callee || !Callee->isIntrinsic())
        continue;
      if (isWriteCall(CB)) {
        Written = true;
        const BasicBlock *BB = CB->getParent();
        // A write in a block that ends in a return gets a separate group of exit registers, whose
        // first id goes into the value record. With several such writes, the one visited last is
        // recorded.
        if (Count && BB && isa<ReturnInst>(BB->getTerminator())) {
          Exit = createResultReg(RC);
          for (unsigned K = 1; K < Count; ++K)
            createResultReg(RC);
        }
      } else if (isReadCall(CB)) {
        Read = true;
      }
    }

  // 8. Hints and the hardware register.
  int64_t HW = 0;
  bool PinnedGroup = false;
  // Layout of the symbol words: the low 4 bits of field7 move to bits 16 to 19 of the hint word,
  // the low 20 bits of layout are the location index, and bit 52 says that the location is fixed.
  uint32_t Field = (Info.field7 & 15) << 16;
  uint32_t LocIndex = uint32_t(Info.layout) & 0xfffff;
  bool FixedLoc = (Info.layout >> 52) & 1;
  // The four cases are tried in order of precedence: an unplaced kind, a binding of the target
  // machine, no location at all, and last a mapping index or a fixed location. An unplaced global
  // gets no hint and loses its exit registers.
  if (Unplaced) {
    HW = -1;
    Exit = Register();
  } else if (Bound) {
    // Hint kind 2 ties a virtual register to the given hardware register, so consecutive
    // components land on consecutive hardware registers.
    HW = TMRec.HWReg;
    for (unsigned K = 0; K != Count; ++K)
      VII.setRegHint(*MF, Register(First.id() + K),
                     {2, uint32_t(TMRec.HWReg + K)});
  } else if (!MapIndex && !FixedLoc) {
    // Without a location the hint tells only the role: 4 for written variables, 5 otherwise. A
    // single register that is not written is hinted only for kinds 2 and 4.
    if (Count == 1) {
      if (Written)
        VII.setRegHint(*MF, First, {4, Field});
      else if (Kind == 2 || Kind == 4)
        VII.setRegHint(*MF, First, {5, Field});
    } else if (Count >= 2 && Count <= 4) {
      // Each register's word holds the count of registers after it, its position and Field. With
      // Count 3, the middle register gets 1 after it and position 1, so 0x101 before Field is
      // added. This is the form that the test on Pref reads back.
      for (unsigned K = 0; K != Count; ++K)
        VII.setRegHint(*MF, Register(First.id() + K),
                       {Written ? 4u : 5u, (Count - 1 - K) | K << 8 | Field});
    } else if (Count > 4) {
      setRegGroupHint(First, Written ? 4 : 5, Count, 0);
    }
    HW = 0;
  } else {
    uint32_t H;
    bool ConstClass =
        RC == &VGPU::FullCCRegClass || RC == &VGPU::HalfCCRegClass;
    // A mapping index takes precedence over the layout's location. For classes outside the
    // constant file, an index past the end of the class gives 0, which ends in the failure return
    // below.
    if (MapIndex) {
      H = ConstClass || *MapIndex < RC->getNumRegs()
              ? VGPURegisterInfo::toArchReg(
                    getPhysRegOfClass(RC, unsigned(*MapIndex)))
              : 0;
    } else if (RC == &VGPU::FullCCRegClass) {
      // Constant locations are numbered from a base for each width, so location 5 of a full
      // constant is FullSlotBase + 5.
      H = VGPURegisterInfo::FullSlotBase + LocIndex;
    } else if (RC == &VGPU::HalfCCRegClass) {
      H = VGPURegisterInfo::HalfSlotBase + LocIndex;
    } else {
      H = LocIndex < RC->getNumRegs()
              ? VGPURegisterInfo::toArchReg(RC->getRegister(LocIndex))
              : 0;
    }
    // Returning before the records are made leaves Slot unset. getRegForGlobal then asserts, and
    // createSpecialGlobalReg refuses the global by name.
    if (!H)
      return Register();
    for (unsigned K = 0; K != Count; ++K)
      VII.setRegHint(*MF, Register(First.id() + K), {2, H + K});
    // Only full constants raise the register maximum. With FlagMidSet they do so only below the
    // limit, which is scaled by 4: a limit of 2 admits registers up to FullSlotBase + 7, so a
    // group of 4 starting at offset 4 still counts.
    if (RC == &VGPU::FullCCRegClass && Count) {
      uint32_t Last = H + Count - 1;
      if (!(ShaderFlags & FlagMidSet) ||
          Last < VGPURegisterInfo::FullSlotBase +
                     4 * VGPUTargetMachine::getConstRegIndexLimit(M))
        VTM.updateMaxRegUsed(Last);
    }
    // Marks a full register group fixed at location 0 when either of two shader flags is set.
    // needsGetRegCopy consults the mark and lets reads of such a group use its registers directly.
    PinnedGroup = FixedLoc && RC == &VGPU::FullRCRegClass && LocIndex == 0 &&
                  (ShaderFlags & ((1u << 2) | (1u << 3)));
    HW = H;
  }

  // 9. Records.
  auto *R = new (RecordAllocator.Allocate()) GlobalRegRecord();
  R->First = First;
  R->V = G;
  R->Count = Count;
  R->Flags = (Unplaced ? GlobalRegRecord::Unplaced : 0) |
             (Read ? GlobalRegRecord::Read : 0) |
             (Written ? GlobalRegRecord::Written : 0) |
             (PinnedGroup ? GlobalRegRecord::Pinned : 0);
  // One bit per component, all clear at first. A set bit means that the component has its
  // definition, either from a write in place or from the entry; the write and entry code both rely
  // on it to choose what to define.
  R->WrittenRegs.resize(Count);
  Slot = R;
  // Constant groups are remembered so that emitConstRecordEntryDefs can define whichever of their
  // registers end up read but undefined.
  if (First && VGPURegisterInfo::isConstRegClass(RC))
    ConstRecordGroups.push_back({First, Count, G});

  // The record is filed under the first register's id, and that is how the finishing code finds it
  // again. A group without registers has no key and gets no such record.
  VGPUValueRecord Q;
  Q.LocIndex = LocIndex;
  Q.LocFlags = uint32_t(Info.layout >> 32);
  Q.V = G;
  Q.Kind = Kind;
  Q.SymbolWord = Info.field4;
  Q.SymbolWord2 = 0;
  Q.HWReg = HW;
  Q.HWReg2 = -1;
  Q.ComponentCount = Count;
  Q.ExitReg = Exit.id();
  Q.RecFlags = 0;
  Q.Precision = Kind == 17 && int32_t(Info.field5) == -1 ? 1 : 0;
  if (First)
    VTM.addRegRecord(First.id(), Q);
  return First;
}

// Makes a register group for a global that need not be in the symbol lists: kind and count are set
// here, replacing what a record held. It queues the group itself, since it does not go through
// getRegForGlobal. If the global already has registers, Out is left untouched.
void VGPUFastISel::createSpecialGlobalReg(const GlobalValue *G, unsigned Count,
                                          Register &Out, unsigned Mode) {
  SymbolRecord &S = Symbols[G];
  if (S.Regs && S.Regs->First)
    return;
  S.Info.value = const_cast<GlobalVariable *>(dyn_cast<GlobalVariable>(G));
  S.Info.kind = 8;
  S.Info.field2 = Count;
  Out = createSymbolRegs(G, S, S.Regs);
  if (!S.Regs) {
    // No group (a mapping index without its register): the global is
    // refused by name rather than handed on without a register.
    refuse(nullptr, "special global " + G->getName().str());
    // At least one register is made even for a count of zero, and each is given an implicit
    // definition, so code that uses Out reads no undefined register.
    Out = createVirtualRegs(&VGPU::FullRCRegClass, std::max(Count, 1u), 3);
    for (unsigned K = 0; K != std::max(Count, 1u); ++K)
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(TargetOpcode::IMPLICIT_DEF), Register(Out.id() + K));
    updateValueMap(G, Out, Mode);
    return;
  }
  updateValueMap(G, Out, Mode);
  ReadQueue.push_back(S.Regs);
}

// With a constant index the result is normally the source's own register: base %20 and index 2
// give %22, and no instruction is emitted here. A fresh register is made when needsGetRegCopy asks
// for one or when the index is computed.
Register VGPUFastISel::getRegForGlobalGetReg(const Instruction *I) {
  VGPU_ASSERT(I, "a get-register read without an instruction");
  auto *CB = cast<CallBase>(I);
  const Value *Src = CB->getArgOperand(0)->stripPointerCasts();
  if (auto *BC = dyn_cast<BitCastInst>(Src))
    Src = BC->getOperand(0);
  Register B = getRegForValue(Src);
  SelectionRecord &Rec = *getRecord(I);
  Register E = Rec.Reg;
  // Outside direct mode, the register already in the selection record is ignored on the first
  // visit. Bit 20 of Word0 marks that visit, so later calls return the register chosen then.
  if (!DirectMode) {
    if (!(Rec.Word0 & (1u << 20))) {
      E = Register();
      Rec.Word0 |= 1u << 20;
    }
  }
  if (auto *K = dyn_cast<ConstantInt>(CB->getArgOperand(1))) {
    if (E)
      return E;
    if (!needsGetRegCopy(I)) {
      Register R(B.id() + unsigned(K->getZExtValue()));
      if (E != R)
        updateValueMap(I, R, 1);
      return R;
    }
    VGPU_ASSERT(B.isVirtual(), "a get-register source that is not virtual");
    Register R = MRI.createVirtualRegister(MRI.getRegClass(B));
    updateValueMap(I, R, 1);
    return R;
  }
  if (E)
    return E;
  VGPU_ASSERT(!I->getType()->isVectorTy(),
              "a vector get-register read with a computed index");
  MVT VT = TLI.getSimpleValueType(DL, I->getType());
  // A 64-bit result takes a register of the full class; other types take the class of their value
  // type.
  Register R = MRI.createVirtualRegister(VT == MVT::i64 ? &VGPU::FullRCRegClass
                                                        : getRegClassForVT(VT));
  updateValueMap(I, R, 1);
  return R;
}

// Tells whether a read needs its own register because its value flows into a register write. Take
// a swap of components 0 and 1: if the reads shared the variable's registers, the write to 0 in
// place would destroy the value that the write to 1 still needs.
bool VGPUFastISel::needsGetRegCopy(const Instruction *I) {
  auto *CB = cast<CallBase>(I);
  const Value *Src = CB->getArgOperand(0)->stripPointerCasts();
  GlobalRegRecord *R = nullptr;
  // The source is either a temporary area or a global. One that has no register group yet needs no
  // copy.
  if (auto *SI = dyn_cast<Instruction>(Src)) {
    auto It = TempAreas.find(SI);
    R = It == TempAreas.end() ? nullptr : It->second;
  } else if (auto *G = dyn_cast<GlobalVariable>(Src)) {
    SymbolRecord *S = findSymbolRecord(G);
    R = S ? S->Regs : nullptr;
  } else {
    VGPU_UNREACHABLE("a get-register source that is no instruction or global");
  }
  if (!R || !R->First)
    return false;
  // Registers of the constant file, and shaders without FlagMidSet, share the register without
  // looking at the users.
  if (!(ShaderFlags & FlagMidSet) ||
      VGPURegisterInfo::isConstRegClass(getRegClassOf(R->First)))
    return false;
  SmallVector<const User *, 8> Users(I->users());
  bool WrittenBack = false;
  // The list grows while it is walked, so the loop runs by index. An interpolation user settles
  // the answer as false at once, even when a write was seen before it.
  for (unsigned K = 0; K != Users.size(); ++K) {
    const User *U = Users[K];
    if (isCallTo(U, "llvm.vgpu.interpolate") || isCallTo(U, "llvm.vgpu.ldlv"))
      return false;
    // A value can reach a write through a created map, so the users of the map are appended and
    // examined like direct users, including further maps.
    if (isCreateMapCall(U)) {
      for (const User *W : U->users()) {
        if (isWriteCall(W))
          WrittenBack = true;
        Users.push_back(W);
      }
      continue;
    }
    if (isWriteCall(U))
      WrittenBack = true;
  }
  if (R->Flags & GlobalRegRecord::Pinned)
    return false;
  return WrittenBack;
}

// Reserves a register group for a temporary area, once per instruction. The size is the component
// count of the pointed-to type times the second argument: a type of 4 components with a count of 8
// takes 32 registers. The other two arguments must be constant but do not enter the size.
Register VGPUFastISel::allocTempRegs(const Instruction *I) {
  GlobalRegRecord *&R = TempAreas[I];
  if (R && R->First)
    return R->First;
  R = new (RecordAllocator.Allocate()) GlobalRegRecord();
  // The record is reachable both from the selection record and from TempAreas; needsGetRegCopy
  // looks it up in the latter.
  getRecord(I)->RegRecord = R;
  auto *CB = cast<CallBase>(I);
  auto *C0 = dyn_cast<ConstantInt>(CB->getArgOperand(0));
  auto *C1 = dyn_cast<ConstantInt>(CB->getArgOperand(1));
  auto *C2 = dyn_cast<ConstantInt>(CB->getArgOperand(2));
  VGPU_ASSERT(C0 && C1 && C2, "a temporary area whose size is not constant");
  Type *PT = VGPUTargetMachine::getPointeeType(I);
  MVT VT = PT ? VGPUTargetMachine::getValueSimpleVT(I) : MVT::i32;
  if (PT) {
    EVT E = TLI.getValueType(DL, PT, true);
    VT = E.isSimple() ? E.getSimpleVT() : MVT::i32;
  }
  unsigned N = VTM.getTypeComponentCount(VT) * unsigned(C1->getZExtValue());
  // Areas of two or more registers are created as a group with hint kind 3; a single register
  // needs no group.
  R->First = createVirtualRegs(&VGPU::UGPRCRegClass, N, N >= 2 ? 3 : 0);
  R->Count = N;
  R->WrittenRegs.resize(N);
  return R->First;
}

// System values and preassigned constant locations.

void VGPUFastISel::declareSystemValueRegs() {
  // The module is changed here: each system value that applies becomes a new global, and with the
  // matching setting also a new operand of the constant symbol list.
  Module &M = *const_cast<Module *>(FuncInfo.Fn->getParent());
  unsigned Shader = 0;
  if (VGPU::isLang7Kind7(M))
    Shader = VGPU::SysK7;
  else if (VGPU::isLang7Kind14(M))
    Shader = VGPU::SysK14;
  else if (VGPU::isLang7Kind11Or15(M))
    Shader = VGPU::isKind15(M) ? VGPU::SysK15 : VGPU::SysK11;
  if (!Shader)
    return;
  unsigned Gen = IsMk3OrLater ? VGPU::SysMk3Up : VGPU::SysBelowMk3;
  unsigned Extra = 0;
  if (VTM.getSelectorSettings().PrintfData)
    Extra |= VGPU::SysPrintf;
  // A declaration with this prefix is enough to enable the rows that depend on the random seed; no
  // call to it is looked for.
  for (const Function &F : M)
    if (F.isDeclaration() &&
        F.getName().starts_with("llvm.rs.set.local.rand.seed"))
      Extra |= VGPU::SysRandSeed;

  LLVMContext &Ctx = M.getContext();
  for (const VGPU::SystemValueRow &Row : VGPU::SystemValueRows) {
    // A name already in the module is left alone. This also keeps a second run over the same
    // module from creating the values again.
    if (M.getNamedValue(Row.Name))
      continue;
    if (!(Row.Shaders & Shader) || !(Row.Generations & Gen))
      continue;
    // A row with Extra 0 has no further condition; otherwise one matching bit is enough.
    if (Row.Extra && !(Row.Extra & Extra))
      continue;
    Type *T;
    unsigned Count = Row.Count;
    unsigned AS = 0;
    // A count of 0 in the table stands for a pointer in address space 1, which needs two 32-bit
    // registers on a 64-bit target and one otherwise.
    if (Row.Count == 0) {
      T = PointerType::get(Ctx, 1);
      Count = ST.is64Bit() ? 2 : 1;
      AS = 1;
    } else {
      T = Count == 1 ? static_cast<Type *>(Type::getInt32Ty(Ctx))
                     : FixedVectorType::get(Type::getInt32Ty(Ctx), Count);
    }
    auto *G = new GlobalVariable(M, T, true, GlobalValue::InternalLinkage,
                                 Constant::getNullValue(T), Row.Name, nullptr,
                                 GlobalValue::NotThreadLocal, AS);
    const TargetRegisterClass *RC =
        VGPURegisterInfo::getRegClassForSymbolKind(Row.Kind, MVT::i32, Count);
    VGPU_ASSERT(RC, "a system value whose kind has no register class");
    // One register per component, consecutive, the record on the first.
    Register R = MRI.createVirtualRegister(RC);
    for (unsigned K = 1; K < Count; ++K)
      MRI.createVirtualRegister(RC);
    VGPUValueRecord Q;
    Q.LocIndex = Row.Index;
    // Bit 20 of the flag word is the fixed-location mark, the same as bit 52 of a symbol's layout,
    // because LocFlags is the upper half of that layout.
    Q.LocFlags = 0x100000;
    Q.V = G;
    Q.Kind = Row.Kind;
    Q.HWReg = VGPURegisterInfo::toArchReg(getPhysRegOfClass(RC, Row.Index));
    Q.HWReg2 = -1;
    Q.ComponentCount = Count;
    VTM.addRegRecord(R.id(), Q);
    if (VTM.getSelectorSettings().SystemValueSymbols) {
      vgpu::VGPUSymbolInfo Info;
      Info.value = G;
      Info.kind = Row.Kind;
      Info.field2 = Count;
      // Packed the way createSymbolRegs unpacks it: the index in the low 20 bits and the fixed
      // mark at bit 52. A selector that reads this symbol entry thus arrives at the same location.
      Info.layout = uint64_t(Row.Index) | uint64_t(0x100000) << 32;
      Info.field4 = 4;
      M.getOrInsertNamedMetadata(contract::SymbolsConst)
          ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(Ctx, Info));
    }
  }
}

// Gives each preassigned constant location its registers and a value record, for the shader kinds
// tested here. Globals that already have a record, including system values declared earlier, are
// skipped.
void VGPUFastISel::createGlobalRecordRegs() {
  if (!(ShaderFlags &
        (FlagLang7Kind7 | FlagLang7Kind14 | FlagMidSet | FlagKind15)))
    return;
  for (const auto &E : VTM.getSelectorSettings().ConstLocations) {
    VGPUValueRecord Existing;
    if (!E.GV || VTM.lookupGlobalRecord(E.GV, Existing))
      continue;
    // Half registers need all three conditions: a size of at most 16, precision 0 and a shader
    // without FlagKind15. The choice also selects the slot base, so class and hardware number stay
    // in step.
    bool Half = E.Size < 17 && E.Precision == 0 && !(ShaderFlags & FlagKind15);
    const TargetRegisterClass *RC =
        Half ? &VGPU::HalfCCRegClass : &VGPU::FullCCRegClass;
    uint32_t Base =
        Half ? VGPURegisterInfo::HalfSlotBase : VGPURegisterInfo::FullSlotBase;
    Register First = MRI.createVirtualRegister(RC);
    auto *GV = dyn_cast<GlobalVariable>(E.GV);
    VGPUValueRecord Q;
    Q.V = E.GV;
    // Kind 21 is kept for mapped global variables that are not constant; all other entries are
    // recorded as kind 0.
    Q.Kind = VTM.isMappedValue(E.GV) && GV && !GV->isConstant() ? 21 : 0;
    Q.HWReg = Base + E.Index;
    Q.HWReg2 = -1;
    Q.ComponentCount = E.Count;
    Q.Precision = E.Precision;
    VTM.addRegRecord(First.id(), Q);
    for (unsigned K = 1; K < E.Count; ++K)
      MRI.createVirtualRegister(RC);
    // One register exists even when the entry's count is 0, so the recorded group has a length of
    // at least 1.
    ConstRecordGroups.push_back(
        {First, std::max(unsigned(E.Count), 1u), dyn_cast<GlobalValue>(E.GV)});
  }
}

// Constant-file registers hold their values from the start; the entry
// defines those the function reads that nothing else defines (as it does
// for read global registers), so none is read without a definition before
// the constant places are assigned.
void VGPUFastISel::emitConstRecordEntryDefs(MachineBasicBlock &Entry) {
  static const unsigned Ops[] = {VGPU::IFAKEMOVri, VGPU::IFAKEMOV2ri,
                                 VGPU::IFAKEMOV3ri, VGPU::IFAKEMOV4ri};
  for (const ConstRecordGroup &G : ConstRecordGroups) {
    // Debug uses do not count as reads, and a register that already has a definition is left out.
    // This must therefore run after the other entry definitions have been emitted.
    auto Wanted = [&](unsigned K) {
      Register R(G.First.id() + K);
      return !MRI.use_nodbg_empty(R) && MRI.def_empty(R);
    };
    for (unsigned K = 0; K < G.Count;) {
      if (!Wanted(K)) {
        ++K;
        continue;
      }
      // Adjacent registers are defined together, up to four per instruction. In a group of 6 where
      // register 2 is unused, registers 0 and 1 form one run and 3 to 5 another.
      unsigned N = 0;
      while (K + N < G.Count && N < 4 && Wanted(K + N))
        ++N;
      MachineInstrBuilder MIB =
          BuildMI(Entry, Entry.begin(), DebugLoc(), TII.get(Ops[N - 1]));
      for (unsigned J = 0; J != N; ++J)
        MIB.addReg(Register(G.First.id() + K + J), RegState::Define);
      MIB.addImm(G.First.id() + K);
      if (G.GV)
        MIB.addGlobalAddress(G.GV);
      MIB.addImm(0);
      K += N;
    }
  }
  ConstRecordGroups.clear();
}

// The end of the function.

void VGPUFastISel::emitScratchBaseSetup() {
  // Computes the scratch base as the incoming base plus 36864 times the value read by GETSPID.
  // Nothing is emitted without scratch memory, a ScratchBase register, or a recorded register for
  // the incoming base.
  if (!VTM.getSelectorSettings().ScratchMemory || !ScratchBase)
    return;
  const GlobalValue *G =
      FuncInfo.Fn->getParent()->getNamedValue("_CL_scratch_LM_reg");
  VGPUValueRecord R;
  if (!G || !VTM.lookupGlobalRecord(G, R) || !R.FirstReg)
    return;
  Register B(R.FirstReg);
  MachineBasicBlock &Entry = MF->front();
  // The position is taken once, so the instructions below keep their written order and stand ahead
  // of everything that was in the entry block.
  MachineBasicBlock::iterator At = Entry.begin();
  const DebugLoc DL0;
  auto New = [&] { return MRI.createVirtualRegister(&VGPU::FullRCRegClass); };
  Register T1 = New(), T2 = New(), T3 = New();
  BuildMI(Entry, At, DL0, TII.get(VGPU::GETSPID), T1).addImm(0).addImm(0);
  BuildMI(Entry, At, DL0, TII.get(VGPU::IMOVri), T2).addImm(36864).addImm(0);
  BuildMI(Entry, At, DL0, TII.get(VGPU::IMUL24rr), T3)
      .addReg(T2)
      .addReg(T1)
      .addImm(0);
  BuildMI(Entry, At, DL0, TII.get(VGPU::IADDrr), ScratchBase)
      .addReg(B)
      .addReg(T3)
      .addImm(0);
  // A 64-bit pointer also needs the upper half. A low sum that wrapped is smaller than the low
  // base, as in 0xFFFFF000 + 0x9000 = 0x8000, so comparing the two supplies the term added to the
  // base's upper register.
  if (DL.getPointerSizeInBits(1) > 32) {
    Register T4 = New();
    BuildMI(Entry, At, DL0, TII.get(VGPU::UCMP32rr), T4)
        .addReg(ScratchBase)
        .addReg(B)
        .addImm(0)
        .addImm(0);
    BuildMI(Entry, At, DL0, TII.get(VGPU::IADDrr),
            Register(ScratchBase.id() + 1))
        .addReg(Register(B.id() + 1))
        .addReg(T4)
        .addImm(0);
  }
}

// Fills in the budget mode and the register limit from the request, the language and the
// subtarget. A request of 0 means that none was made, and the two kernel flags tested first leave
// the settings as they are.
void VGPUFastISel::setRegisterBudget() {
  if (ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14))
    return;
  VGPUSelectorSettings &SS = VTM.getSelectorSettings();
  uint32_t S = SS.RequestedBudget;
  VGPU_ASSERT(S < 5, "a requested register-budget mode above 4");
  if ((ShaderFlags & (FlagKind0Or2Or3 | FlagMidSet))) {
    unsigned Shift;
    if (ShaderLanguage == 1 || ShaderLanguage == 7) {
      SS.BudgetMode = S ? S : 2;
      Shift = 1;
    } else {
      SS.BudgetMode = 1;
      Shift = 0;
    }
    // A limit already set is kept. Otherwise it is the register file size, halved when Shift is 1,
    // and at most 48: a file of 128 gives 48, one of 64 gives 32 when halved.
    if (!SS.RegisterLimit)
      SS.RegisterLimit = std::min(ST.getRegFileComponents() >> Shift, 48u);
    return;
  }
  // The subtarget's budget choice by language, hint word and flag: a kernel
  // that names a work-group size asks for the wave mode that fits it.
  uint32_t W = 0;
  bool Flag = false;
  if (ShaderLanguage == 7) {
    W = VTM.getFunctionAttr(FuncInfo.Fn, 5);
    Flag = VTM.getFunctionAttr(FuncInfo.Fn, 0) != 0;
  }
  uint32_t Choice = 0;
  // The subtarget is consulted only in language 7 and for a hint word above 1. Its choice takes
  // precedence over the request, and with neither the mode stays unchanged.
  if (ShaderLanguage == 7 && W > 1)
    Choice = ST.getRequiredWaveMode(ShaderLanguage, 0, W, Flag, false);
  if ((ShaderFlags & FlagKind15) && SS.Kind15BudgetCheck && S && Choice) {
    VGPU_ASSERT(S == Choice, "the requested budget differs from the chip's");
    SS.BudgetMode = Choice;
  } else if (Choice) {
    SS.BudgetMode = Choice;
  } else if (S) {
    SS.BudgetMode = S;
  }
}

// Runs once, guarded by Finished. Outside direct mode it only defines the literals' registers;
// setting Finished there also makes the test below return. In direct mode it carries out the whole
// sequence of entry definitions, exit stores and budget.
void VGPUFastISel::finishFunction() {
  if (!Finished && !DirectMode) {
    Finished = true;
    finishLiteralSymbols();
  }
  if (Finished || !DirectMode)
    return;
  Finished = true;
  // Goes first because later entry definitions are inserted at the top of the block. A definition
  // of the incoming base that they add therefore stands above the instructions that read it.
  emitScratchBaseSetup();

  MachineBasicBlock &Entry = MF->front();
  // Stays fixed while definitions are added at the top. The uses inserted before it come after
  // those definitions, including the ones of globals handled later in the loop.
  MachineBasicBlock::iterator FirstOwn = Entry.begin();
  SmallVector<std::pair<GlobalRegRecord *, MachineBasicBlock::iterator>, 8>
      Pending;
  for (GlobalRegRecord *G : ReadQueue) {
    VGPUValueRecord Q;
    bool Found = VTM.lookupRegRecord(G->First.id(), Q);
    VGPU_ASSERT(Found, "a read global without its register record");
    // Must precede the definitions: it clears the written bits of relatively written variables so
    // that the next call defines every component.
    wholeFromEntry(*G);
    emitGlobalRegEntryDefs(Entry, Entry.begin(), *G, Q);
    SmallVector<Register, 8> Keep;
    for (unsigned K = 0; K != G->Count; ++K) {
      Register R(G->First.id() + K);
      if (VGPURegisterInfo::isConstRegClass(MRI.getRegClass(R)))
        continue;
      // A register that no instruction merely reads would have an entry definition without a use.
      // Such registers are collected in Keep and given an artificial use; a BARYi user also puts a
      // register there when the subtarget supports initial textures.
      bool OtherUse = false, Bary = false;
      for (const MachineInstr &U : MRI.reg_nodbg_instructions(R)) {
        if (U.getOpcode() == VGPU::BARYi)
          Bary = true;
        if (U.readsRegister(R, nullptr) && !U.definesRegister(R, nullptr))
          OtherUse = true;
      }
      if (!OtherUse || (Bary && ST.supportsInitialTexture()))
        Keep.push_back(R);
    }
    // Artificial uses are emitted in groups of up to four, so six registers make one of 4 and one
    // of 2.
    for (unsigned K = 0; K < Keep.size(); K += 4) {
      static const unsigned Ops[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                     VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
      unsigned N = std::min<size_t>(4, Keep.size() - K);
      MachineInstrBuilder MIB =
          BuildMI(Entry, FirstOwn, DebugLoc(), TII.get(Ops[N - 1]));
      for (unsigned J = 0; J != N; ++J)
        MIB.addReg(Keep[K + J]);
      MIB.addImm(1);
    }
  }

  // The exit reads a written variable whole: registers that no write defines
  // (components never written in place, or all of a relatively written
  // variable) are defined at the entry, as those of a read variable are.
  for (GlobalRegRecord *G : WrittenGlobals) {
    // Globals that were also read got their entry definitions in the loop above.
    if (is_contained(ReadQueue, G))
      continue;
    wholeFromEntry(*G);
    VGPUValueRecord Q;
    VTM.lookupRegRecord(G->First.id(), Q);
    // Bits 5 and 6 of the record flags move to bits 60 and 61 of the immediate: RecFlags 0x40
    // gives 2, which sets bit 61.
    emitGlobalRegFakeDefs(Entry, Entry.begin(), *G,
                          int64_t((Q.RecFlags >> 5) & 3) << 60);
  }

  // Placed after both loops, since it skips registers that they have defined.
  emitConstRecordEntryDefs(Entry);

  if (!WrittenGlobals.empty()) {
    VGPU_ASSERT(ExitInstr, "written global registers without an exit point");
    // By now each component has a definition, from a write or from the entry, so the stores before
    // the exit may read the whole group.
    for (GlobalRegRecord *G : WrittenGlobals)
      emitGlobalRegExitStores(*G, ExitInstr);
    WrittenGlobals.clear();
  }
  if (!ExitStoreRegs.empty()) {
    VGPU_ASSERT(ExitInstr, "exit store registers without an exit point");
    emitFakeStores(*ExitInstr->getParent(), ExitInstr, ExitStoreRegs);
    ExitStoreRegs.clear();
  }
  setRegisterBudget();
  if ((ShaderFlags & FlagKind15) && IsMk3OrLater && !PrivateAccess &&
      VTM.getFunctionAttr(FuncInfo.Fn, 18) != 0)
    VTM.setFunctionAttr(FuncInfo.Fn, 18, 2);
  ReadQueue.clear();
  Symbols.clear();
  TempAreas.clear();
}

// Global register writes.

void VGPUFastISel::noteRelativeWrite(const GlobalRegAccess &R) {
  GlobalRegRecord *Rec = R.Record;
  VGPU_ASSERT(Rec, "a relative register write without the variable's record");
  // One relative write is enough to mark the variable; later ones find the flag and leave the
  // hints alone.
  if (Rec->Flags & GlobalRegRecord::RelativeWritten)
    return;
  Rec->Flags |= GlobalRegRecord::RelativeWritten;
  // The address register may reach any register of the variable: the
  // variable is one group, defined at the entry and stored at the exit
  // (finishFunction).
  setRegGroupHint(Rec->First, 3, Rec->Count, 0);
}

void VGPUFastISel::wholeFromEntry(GlobalRegRecord &G) {
  // A relatively written variable is live as a whole from the entry, also
  // where a component is written in place.
  if (!(G.Flags & GlobalRegRecord::RelativeWritten))
    return;
  // Components written in place also receive an entry definition after this, so each is reported
  // as redefined before the bits are cleared.
  for (unsigned K : G.WrittenRegs.set_bits())
    noteRedefinition(Register(G.First.id() + K));
  G.WrittenRegs.reset();
}

// Writes up to four registers to a variable in one of three ways. A relative write goes through
// the address register. The first write of a component goes straight into the variable's register.
// A later write goes into new registers, which a fake store ties to the variable.
void VGPUFastISel::emitGlobalRegWrite(const GlobalRegAccess &R,
                                      unsigned ElemOffset,
                                      ArrayRef<Register> Srcs) {
  unsigned N = Srcs.size();
  VGPU_ASSERT(N >= 1 && N <= 4, "a global register write of 1 to 4 registers");
  MVT E = R.VT.isVector() ? R.VT.getVectorElementType() : R.VT;
  unsigned M = VII.getMoveOpcode(E.SimpleTy, false, false, R.Relative);
  static const unsigned Multi[] = {VGPU::MULTICOPY2rr, VGPU::MULTICOPY3rr,
                                   VGPU::MULTICOPY4rr};
  static const unsigned MultiA[] = {VGPU::MULTICOPY2ar, VGPU::MULTICOPY3ar,
                                    VGPU::MULTICOPY4ar};
  unsigned Opc = N == 1 ? M : R.Relative ? MultiA[N - 2] : Multi[N - 2];
  unsigned C = R.BaseIndex + ElemOffset;
  if (R.Relative) {
    // The write lands at the variable's first register + HW_A0 + C: the
    // first register is its base, read; the others keep their values.
    noteRelativeWrite(R);
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc))
            .addReg(R.First)
            .addReg(VGPU::HW_A0)
            .addImm(C);
    for (Register S : Srcs)
      MIB.addReg(S);
    // The multi-register copies carry the opcode of the matching single move as an immediate, so
    // the type of the move is not lost.
    if (N > 1)
      MIB.addImm(M);
    MIB.addImm(int64_t(R.Flags));
    return;
  }
  // A component may be written in place while its bit is clear, that is, before anything has
  // defined it. Without a record there is no such bookkeeping and new registers are used.
  bool Direct = R.Record && C < R.Record->WrittenRegs.size() &&
                !R.Record->WrittenRegs.test(C);
  Register Dst =
      Direct ? Register(R.First.id() + C) : createVirtualRegs(R.RC, N, 3);
  for (unsigned K = 0; Direct && K != N; ++K)
    noteRedefinition(Register(Dst.id() + K));
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  for (unsigned K = 0; K != N; ++K)
    MIB.addReg(Register(Dst.id() + K), RegState::Define);
  for (unsigned K = 0; K != N; ++K) {
    MIB.addReg(Srcs[K]);
    if (Srcs[K].isVirtual()) {
      unsigned Kind = VII.getRegHint(*MF, Srcs[K]).Kind;
      // The source is hinted towards the register it is copied to, but only where it has no hint
      // or one of kind 6; other hints are kept.
      if (Kind == 0 || Kind == 6)
        VII.setRegHint(*MF, Srcs[K], {12, Dst.id() + K});
    }
  }
  if (N > 1)
    MIB.addImm(M);
  MIB.addImm(int64_t(R.Flags));
  if (Direct) {
    // Setting the bits sends the next write of these components to new registers and keeps the
    // entry from defining them.
    for (unsigned K = 0; K != N && C + K < R.Record->WrittenRegs.size(); ++K)
      R.Record->WrittenRegs.set(C + K);
    return;
  }
  // The fake store reads the registers this write made.
  emitFakeStoreGroup(R, Dst, Register(R.First.id() + C), N);
}

// The constant counterpart of emitGlobalRegWrite, with the same choice between writing in place
// and a fake store. Each component gets its own immediate move, since there is no combined form
// here.
void VGPUFastISel::emitGlobalRegWriteConstant(const GlobalRegAccess &R,
                                              unsigned ElemOffset,
                                              unsigned Count,
                                              const Constant *K) {
  VGPU_ASSERT(Count >= 1 && Count <= 4,
              "a global register write of 1 to 4 registers");
  MVT E = R.VT.isVector() ? R.VT.getVectorElementType() : R.VT;
  unsigned M = VII.getMoveOpcode(E.SimpleTy, true, false, false);
  unsigned C = R.BaseIndex + ElemOffset;
  // Component J of the constant into Dst.
  auto MoveImmediate = [&](Register Dst, unsigned J) {
    const Constant *P = K;
    // Vectors and zero aggregates are split into components, while a scalar constant is repeated
    // for each J.
    if (K->getType()->isVectorTy() || isa<ConstantAggregateZero>(K))
      P = K->getAggregateElement(J);
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(M), Dst);
    // An element that is neither a floating-point nor an integer constant, an undefined one for
    // instance, is written as 0.
    if (auto *CF = dyn_cast_or_null<ConstantFP>(P))
      MIB.addFPImm(CF);
    else if (auto *CI = dyn_cast_or_null<ConstantInt>(P))
      MIB.addImm(CI->getSExtValue());
    else
      MIB.addImm(0);
    MIB.addImm(int64_t(R.Flags));
  };
  if (R.Relative) {
    // No move writes an immediate relatively: each component goes through a
    // register.
    SmallVector<Register, 4> Regs;
    for (unsigned J = 0; J != Count; ++J) {
      Regs.push_back(
          MRI.createVirtualRegister(TII.getRegClass(TII.get(M), 0, &TRI, *MF)));
      MoveImmediate(Regs.back(), J);
    }
    // The variable is written one element at a time, so the copy of the access describes a single
    // element and the component number goes into the offset.
    GlobalRegAccess One = R;
    One.VT = E;
    for (unsigned J = 0; J != Count; ++J)
      emitGlobalRegWrite(One, ElemOffset + J, Regs[J]);
    return;
  }
  bool Direct = R.Record && C < R.Record->WrittenRegs.size() &&
                !R.Record->WrittenRegs.test(C);
  Register Dst =
      Direct ? Register(R.First.id() + C) : createVirtualRegs(R.RC, Count, 3);
  for (unsigned J = 0; J != Count; ++J) {
    if (Direct)
      noteRedefinition(Register(Dst.id() + J));
    MoveImmediate(Register(Dst.id() + J), J);
  }
  if (Direct) {
    for (unsigned J = 0; J != Count && C + J < R.Record->WrittenRegs.size();
         ++J)
      R.Record->WrittenRegs.set(C + J);
    return;
  }
  emitFakeStoreGroup(R, Dst, Register(R.First.id() + C), Count);
}

// First is the start of the registers holding the new value, VarReg the start of the variable's
// own. Hint kind 10 pairs them one by one: storing %40 and %41 to a variable at %12 ties them to
// %12 and %13.
void VGPUFastISel::emitFakeStoreGroup(const GlobalRegAccess &R, Register First,
                                      Register VarReg, unsigned N) {
  VGPU_ASSERT(N >= 1 && N <= 4, "a fake store of 1 to 4 registers");
  static const unsigned Ops[] = {VGPU::FAKESTOREv1, VGPU::FAKESTOREv2,
                                 VGPU::FAKESTOREv3, VGPU::FAKESTOREv4};
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Ops[N - 1]));
  for (unsigned K = 0; K != N; ++K) {
    MIB.addReg(Register(First.id() + K));
    VII.setRegHint(*MF, Register(First.id() + K), {10, VarReg.id() + K});
  }
  MIB.addGlobalAddress(R.GV).addImm(R.BaseIndex).addImm(int64_t(R.Flags));
}

void VGPUFastISel::emitGlobalRegExitStores(GlobalRegRecord &R,
                                           MachineInstr *Exit) {
  VGPUValueRecord Q;
  VTM.lookupRegRecord(R.First.id(), Q);
  // A group of kind 3, which noteRelativeWrite sets, is turned into an output group of kind 4. The
  // old run is cleared before the new one is assigned.
  if (VII.getRegHint(*MF, R.First).Kind == 3) {
    VTM.clearVRegRun(*MF, R.First, R.Count);
    VTM.assignVRegRun(*MF, R.First, 4, R.Count, 0);
  }
  static const unsigned Ops[] = {VGPU::FAKESTOREv1, VGPU::FAKESTOREv2,
                                 VGPU::FAKESTOREv3, VGPU::FAKESTOREv4};
  MachineBasicBlock &MBB = *Exit->getParent();
  // The first immediate is the offset of the group within the variable: 6 components give one
  // store of 4 at offset 0 and one of 2 at offset 4.
  for (unsigned K = 0; K < R.Count; K += 4) {
    unsigned N = std::min(4u, R.Count - K);
    MachineInstrBuilder MIB =
        BuildMI(MBB, Exit, Exit->getDebugLoc(), TII.get(Ops[N - 1]));
    for (unsigned J = 0; J != N; ++J)
      MIB.addReg(Register(R.First.id() + K + J));
    MIB.addGlobalAddress(R.V).addImm(K).addImm(1);
  }
}

void VGPUFastISel::emitGlobalRegEntryDefs(MachineBasicBlock &Entry,
                                          MachineBasicBlock::iterator Pos,
                                          GlobalRegRecord &V,
                                          VGPUValueRecord &Q) {
  const Module &M = *FuncInfo.Fn->getParent();
  if (VGPU::isShaderLanguage1(M) && VGPU::isKind15(M) &&
      ((Q.SymbolWord >> 8) & 0xff) == 0x98) {
    // Builds a component mask for this kind of symbol. A bit stays clear only if the component's
    // single use is an artificial one, so four components of which the third is merely kept alive
    // give binary 1011. The mask goes into bits 18 to 21 of the symbol word.
    unsigned Mask = 0;
    for (unsigned J = 0; J != V.Count && J < 4; ++J) {
      Register R(V.First.id() + J);
      bool OnlyExtend = false;
      unsigned Uses = 0;
      for (const MachineInstr &U : MRI.use_nodbg_instructions(R)) {
        ++Uses;
        unsigned Op = U.getOpcode();
        OnlyExtend = Op == VGPU::EXTENDREGUSE || Op == VGPU::EXTENDREGUSE2 ||
                     Op == VGPU::EXTENDREGUSE3 || Op == VGPU::EXTENDREGUSE4;
      }
      if (!(Uses == 1 && OnlyExtend))
        Mask |= 1u << J;
    }
    Q.SymbolWord = (Q.SymbolWord & ~(15u << 18)) | Mask << 18;
    Q.SymbolWord2 = 0;
    // Q is the caller's copy of the record, so the changed words must be filed again to take
    // effect.
    VTM.addRegRecord(V.First.id(), Q);
  }
  emitGlobalRegFakeDefs(Entry, Pos, V, int64_t((Q.RecFlags >> 5) & 3) << 60);
}

// Defines at Pos each component whose written bit is clear, in runs of up to four. With 6
// components of which component 1 is written, the runs are component 0 and components 2 to 5.
void VGPUFastISel::emitGlobalRegFakeDefs(MachineBasicBlock &Entry,
                                         MachineBasicBlock::iterator Pos,
                                         GlobalRegRecord &V, int64_t Flags) {
  static const unsigned Ops[] = {VGPU::IFAKEMOVri, VGPU::IFAKEMOV2ri,
                                 VGPU::IFAKEMOV3ri, VGPU::IFAKEMOV4ri};
  for (unsigned K = 0; K < V.Count;) {
    if (V.WrittenRegs.test(K)) {
      ++K;
      continue;
    }
    unsigned N = 0;
    while (K + N < V.Count && N < 4 && !V.WrittenRegs.test(K + N))
      ++N;
    MachineInstrBuilder MIB =
        BuildMI(Entry, Pos, DebugLoc(), TII.get(Ops[N - 1]));
    for (unsigned J = 0; J != N; ++J)
      MIB.addReg(Register(V.First.id() + K + J), RegState::Define);
    MIB.addImm(V.First.id() + K);
    if (V.V)
      MIB.addGlobalAddress(V.V);
    MIB.addImm(Flags);
    // Marking the components as defined keeps a second call from defining them again.
    for (unsigned J = 0; J != N; ++J)
      V.WrittenRegs.set(K + J);
    K += N;
  }
}

// Joins single copies into copies of up to four registers where the destinations are adjacent,
// then emits what remains. The sources must either advance with the destinations or be the same
// register throughout.
bool VGPUFastISel::emitCopyRuns(MutableArrayRef<CopyRun> Runs) {
  auto Continues = [](const CopyRun &A, const CopyRun &B) {
    if (A.Dst + A.Length != B.Dst)
      return false;
    // A run of one has no source pattern yet and accepts either. With 10 from 5, a copy of 11 from
    // 6 makes the sources consecutive, while 11 from 5 makes them repeated; 12 must then come from
    // 7 or from 5 respectively.
    if (A.Length == 1)
      return B.Src == A.Src + 1 || B.Src == A.Src;
    return A.SrcConsecutive ? B.Src == A.Src + A.Length : B.Src == A.Src;
  };
  for (CopyRun &A : Runs)
    for (CopyRun &B : Runs) {
      if (&A == &B || !A.Valid || !B.Valid)
        continue;
      if (Continues(A, B)) {
        // The pattern has to be settled before the length grows, because a length of 1 is what
        // shows that it is still open.
        A.SrcConsecutive = A.Length == 1 ? B.Src != A.Src : A.SrcConsecutive;
        A.Length += B.Length;
        // The absorbed run is only marked, not removed, so the references held by both loops stay
        // good.
        B.Valid = 0;
      } else if (Continues(B, A)) {
        B.SrcConsecutive = B.Length == 1 ? A.Src != B.Src : B.SrcConsecutive;
        B.Length += A.Length;
        A.Valid = 0;
      }
    }
  static const unsigned Ops[] = {TargetOpcode::COPY, VGPU::MULTICOPY2rr,
                                 VGPU::MULTICOPY3rr, VGPU::MULTICOPY4rr};
  for (CopyRun &R : Runs) {
    if (!R.Valid)
      continue;
    VGPU_ASSERT(R.Length >= 1 && R.Length <= 4,
                "a merged copy run of more than four registers");
    MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                      TII.get(Ops[R.Length - 1]));
    for (unsigned K = 0; K != R.Length; ++K)
      MIB.addReg(Register(R.Dst + K), RegState::Define);
    for (unsigned K = 0; K != R.Length; ++K)
      MIB.addReg(Register(R.Src + (R.SrcConsecutive ? K : 0)));
    if (R.Length > 1) {
      setRegGroupHint(Register(R.Dst), 3, R.Length, 0);
      // A repeated source is one register and forms no group, and a physical source takes no hint.
      if (R.SrcConsecutive && Register(R.Src).isVirtual())
        setRegGroupHint(Register(R.Src), 3, R.Length, 0);
      MIB.addImm(R.Imm).addImm(1);
    }
  }
  return true;
}

// Sets flag bit 0, and bit 11 for saturation, before emitting the multiply. Success is reported
// without regard to the result of emitBinaryOp, whereas selectMul24 passes that result on.
bool VGPUFastISel::emitMul24(const Instruction *Call, bool Saturate,
                             bool Signed) {
  static const unsigned IMul[] = VGPU_ALU2_FAMILY(IMUL24);
  static const unsigned UMul[] = VGPU_ALU2_FAMILY(UMUL24);
  uint64_t Flags = 1 | (Saturate ? uint64_t(1) << 11 : 0);
  setUniformityFlag(Call, Flags);
  emitBinaryOp(Call,
               Signed ? ArrayRef<unsigned>(IMul) : ArrayRef<unsigned>(UMul),
               getRegForValue(Call), Flags);
  return true;
}

bool VGPUFastISel::selectMul24(const CallBase *CI, bool FlagA, bool Signed) {
  static const unsigned IMul[] = VGPU_ALU2_FAMILY(IMUL24);
  static const unsigned UMul[] = VGPU_ALU2_FAMILY(UMUL24);
  uint64_t Flags = 1 | (FlagA ? uint64_t(1) << 11 : 0);
  setUniformityFlag(CI, Flags);
  return emitBinaryOp(
      CI, Signed ? ArrayRef<unsigned>(IMul) : ArrayRef<unsigned>(UMul),
      getRegForValue(CI), Flags);
}

bool VGPUFastISel::isHalfRegister(Register R) const {
  const TargetRegisterClass *RC = getRegClassOf(R);
  return RC == &VGPU::HalfCCRegClass || RC == &VGPU::HalfRCRegClass;
}

// Resets the hints of N consecutive registers to kind 0, which emitGlobalRegWrite treats as free
// to receive a new hint. Physical registers are skipped.
void VGPUFastISel::clearRegHints(Register R, unsigned N) {
  for (unsigned K = 0; K != N; ++K)
    if (Register(R.id() + K).isVirtual())
      VII.setRegHint(*MF, Register(R.id() + K), {0, 0});
}

// The main entry is normally the function's entry block. From generation 6 on, it is the block
// that follows the end of the preamble, if there is one.
bool VGPUFastISel::isMainEntryBlock(const MachineBasicBlock *B) const {
  const BasicBlock *Start = &FuncInfo.Fn->getEntryBlock();
  if (ST.getTripleGeneration() >= 6) {
    const BasicBlock *Last = nullptr;
    for (const BasicBlock &BB : *FuncInfo.Fn)
      for (const Instruction &I : BB)
        if (isCallTo(&I, "llvm.vgpu.preamble.end"))
          Last = &BB;
    // The last block with the marker must have exactly one successor; otherwise the function's
    // entry block is used.
    if (Last && Last->getTerminator() &&
        Last->getTerminator()->getNumSuccessors() == 1)
      Start = Last->getTerminator()->getSuccessor(0);
  }
  // A start block without a machine block matches nothing.
  auto It = FuncInfo.MBBMap.find(Start);
  return It != FuncInfo.MBBMap.end() && It->second == B;
}
