//===- VGPUTargetMachineTables.cpp - Tables the backend passes share ------===//
//
// Per-function records (call graph and attribute kinds), our allocation
// hints, the work-group sizes, the value records and the smaller tables and
// counters the backend passes leave for each other.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetMachine.h"
#include "VGPUMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

using namespace llvm;

namespace {

bool isEntry(const Function &F) { return F.getName() == "main" || vgpu::isKernel(F); }

// Kinds that keep the larger value, the flag kinds, and the rest overwrite.
bool isMaxKind(unsigned K) { return K == 2 || K == 4 || K == 5 || K == 16; }
bool isFlagKind(unsigned K) {
  switch (K) {
  case 0: case 1: case 6: case 7: case 8: case 9: case 10: case 11:
  case 15: case 20: case 21: case 22:
    return true;
  default:
    return false;
  }
}

void applyKind(VGPUFunctionRecord &R, unsigned Kind, int64_t Value) {
  VGPU_ASSERT(Kind <= 23 && Kind != 17, "function attribute kind out of range");
  int64_t &A = R.Attrs[Kind];
  if (isMaxKind(Kind)) {
    if (int32_t(Value) > int32_t(A))
      A = int32_t(Value);
  } else if (isFlagKind(Kind)) {
    A = 1;
  } else if (Kind == 19) {
    A = Value != 0;
  } else {
    A = uint32_t(Value);
  }
}

} // namespace

void VGPUTargetMachine::addFunctionRecord(const Function &F, const Function *Entry) {
  VGPUFunctionRecord &R = FunctionRecords[F.getName().str()];
  R.Entries.insert(Entry);
}

uint32_t VGPUTargetMachine::getFunctionAttr(const Function *F, unsigned Kind) const {
  VGPU_ASSERT(F, "function attribute of no function");
  auto It = FunctionRecords.find(F->getName());
  if (!isEntry(*F))
    return Kind == 16 && It != FunctionRecords.end() ? uint32_t(It->second.Attrs[16]) : 0;
  if (It == FunctionRecords.end())
    return Kind == 5 ? 1024 : 0;
  VGPU_ASSERT(Kind <= 23, "function attribute kind out of range");
  return uint32_t(It->second.Attrs[Kind]);
}

void VGPUTargetMachine::setFunctionAttr(const Function *F, unsigned Kind, int64_t Value) {
  VGPU_ASSERT(F, "function attribute of no function");
  auto It = FunctionRecords.find(F->getName());
  if (It == FunctionRecords.end()) {
    // Without a record the value raises the call-graph marker, unless it is
    // the call-frame register already.
    if (CallGraphMarker != 385 && int64_t(CallGraphMarker) < Value)
      CallGraphMarker = uint32_t(Value);
    return;
  }
  if (isEntry(*F)) {
    applyKind(It->second, Kind, Value);
    return;
  }
  VGPU_ASSERT(Kind != 6, "call flag set on a called function");
  const Module *M = F->getParent();
  for (const std::string &Name : It->second.Entries) {
    const Function *E = M ? M->getFunction(Name) : nullptr;
    if (!E || !isEntry(*E))
      continue;
    auto EIt = FunctionRecords.find(Name);
    if (EIt != FunctionRecords.end())
      applyKind(EIt->second, Kind, Value);
  }
}

void VGPUTargetMachine::getRecordedFunctions(const Function &F,
                                             SmallPtrSetImpl<const Function *> &Set) const {
  auto It = FunctionRecords.find(F.getName());
  if (It == FunctionRecords.end() || !F.getParent())
    return;
  for (const std::string &Name : It->second.Entries)
    if (const Function *E = F.getParent()->getFunction(Name))
      Set.insert(E);
}

bool VGPUTargetMachine::isReachedFrom(StringRef Entry, StringRef Func) const {
  auto It = FunctionRecords.find(Func);
  return It != FunctionRecords.end() && It->second.Entries.contains(Entry);
}

void VGPUTargetMachine::updateMaxRegUsed(uint32_t Reg) {
  VGPU_ASSERT(int32_t(Reg) > 0, "highest register of register 0");
  if (Reg >= 0x30000001)
    Reg = 0x20000000 + (Reg - 0x30000000) / 2;
  MaxRegUsed = std::max(MaxRegUsed, Reg);
}

VGPUFunctionHints *
VGPUTargetMachine::findRegHints(const MachineFunction &MF) const {
  if (LastHintMF != &MF) {
    auto &Table = const_cast<decltype(RegHints) &>(RegHints);
    auto It = Table.find(&MF);
    LastHints = It == Table.end() ? nullptr : &It->second;
    LastHintMF = &MF;
  }
  return LastHints;
}

VGPURegHint VGPUTargetMachine::findRegHint(const MachineFunction &MF, Register Reg) const {
  const VGPUFunctionHints *FH = findRegHints(MF);
  if (!FH)
    return {};
  if (Reg.isVirtual() && Reg.virtRegIndex() < FH->Virt.size())
    return FH->Virt[Reg.virtRegIndex()];
  if (FH->Other.empty())
    return {};
  auto H = FH->Other.find(Reg.id());
  return H == FH->Other.end() ? VGPURegHint() : H->second;
}

void VGPUTargetMachine::setRegHint(const MachineFunction &MF, Register Reg,
                                   VGPURegHint Hint) {
  VGPUFunctionHints *FH = findRegHints(MF);
  if (!FH) {
    FH = &RegHints[&MF];
    LastHints = FH;
    // The function's record erases the entry when the function goes.
    getVGPUFunctionInfo(const_cast<MachineFunction &>(MF));
  }
  ++RegHintEpoch;
  if (Reg.isVirtual()) {
    unsigned I = Reg.virtRegIndex();
    if (I < FH->Virt.size()) {
      FH->Virt[I] = Hint;
      return;
    }
    // Grow up to twice the function's registers; a number past that stays
    // in the map.
    unsigned NumVirt = MF.getRegInfo().getNumVirtRegs();
    if (I < 2 * (NumVirt + 32)) {
      size_t Old = FH->Virt.size();
      FH->Virt.resize(std::max<size_t>(I + 1, NumVirt));
      // Map entries the vector now covers move into it.
      for (auto It = FH->Other.begin(), E = FH->Other.end(); It != E; ++It) {
        Register R(It->first);
        if (R.isVirtual() && R.virtRegIndex() >= Old &&
            R.virtRegIndex() < FH->Virt.size()) {
          FH->Virt[R.virtRegIndex()] = It->second;
          FH->Other.erase(It);
        }
      }
      FH->Virt[I] = Hint;
      return;
    }
  }
  FH->Other[Reg.id()] = Hint;
}

void VGPUTargetMachine::eraseRegHints(const MachineFunction &MF) {
  RegHints.erase(&MF);
  LastHintMF = nullptr;
  LastHints = nullptr;
  ++RegHintEpoch;
}

void VGPUTargetMachine::setRequiredWorkGroupSize(const MachineFunction &MF, uint32_t X,
                                                 uint32_t Y, uint32_t Z) {
  RequiredWGSize[&MF] = {X, Y, Z};
}

std::array<uint32_t, 3> VGPUTargetMachine::getRecordedList(const MachineFunction &MF) const {
  auto It = RequiredWGSize.find(&MF);
  return It == RequiredWGSize.end() ? std::array<uint32_t, 3>{0, 0, 0} : It->second;
}

bool VGPUTargetMachine::getLeafFlag(const Function &F) const {
  auto It = FunctionRecords.find(F.getName());
  return It == FunctionRecords.end() || It->second.Leaf;
}

void VGPUTargetMachine::setLeafFlag(const Function &F, bool Leaf) {
  auto It = FunctionRecords.find(F.getName());
  if (It != FunctionRecords.end())
    It->second.Leaf = Leaf;
}

uint32_t VGPUTargetMachine::getCallDepth(const Function &F) const {
  auto It = FunctionRecords.find(F.getName());
  return It == FunctionRecords.end() ? 0 : It->second.CallDepth;
}

void VGPUTargetMachine::setCallDepth(const Function &F, uint32_t Depth) {
  auto It = FunctionRecords.find(F.getName());
  if (It != FunctionRecords.end())
    It->second.CallDepth = Depth;
}

std::pair<uint32_t, uint32_t> VGPUTargetMachine::getObjectRange(StringRef Name) const {
  auto It = FunctionRecords.find(Name);
  if (It == FunctionRecords.end())
    return {0, 0};
  return {It->second.ObjectRange[0], It->second.ObjectRange[1]};
}

void VGPUTargetMachine::setObjectRange(StringRef Name, uint32_t First, uint32_t Second) {
  auto It = FunctionRecords.find(Name);
  if (It == FunctionRecords.end())
    return;
  It->second.ObjectRange[0] = First;
  It->second.ObjectRange[1] = Second;
}

void VGPUTargetMachine::addRegRecord(unsigned Reg, const VGPUValueRecord &R) {
  if (!R.V)
    return;
  VGPUValueRecord Stored = R;
  Stored.FirstReg = Reg; // the key is the record's first register
  RegRecords[Reg] = Stored;
  auto [It, Inserted] = GlobalRecordIndex.try_emplace(R.V, GlobalRecords.size());
  if (Inserted)
    GlobalRecords.push_back(Stored);
  else
    GlobalRecords[It->second] = Stored;
}

bool VGPUTargetMachine::lookupRegRecord(unsigned Reg, VGPUValueRecord &Out) const {
  auto It = RegRecords.find(Reg);
  if (It == RegRecords.end())
    return false;
  Out = It->second;
  return true;
}

bool VGPUTargetMachine::lookupGlobalRecord(const Value *V, VGPUValueRecord &Out) const {
  if (!V)
    return false;
  auto It = GlobalRecordIndex.find(V);
  if (It == GlobalRecordIndex.end())
    return false;
  Out = GlobalRecords[It->second];
  return true;
}

void VGPUTargetMachine::eraseRegRecord(unsigned Reg) {
  auto It = RegRecords.find(Reg);
  if (It == RegRecords.end())
    return;
  const Value *V = It->second.V;
  RegRecords.erase(It);
  auto GI = GlobalRecordIndex.find(V);
  if (GI == GlobalRecordIndex.end())
    return;
  unsigned Hole = GI->second;
  GlobalRecordIndex.erase(GI);
  if (Hole + 1 != GlobalRecords.size()) {
    GlobalRecords[Hole] = GlobalRecords.back();
    GlobalRecordIndex[GlobalRecords[Hole].V] = Hole;
  }
  GlobalRecords.pop_back();
}

void VGPUTargetMachine::setRegRecordField(unsigned Reg, uint32_t Mark) {
  auto It = RegRecords.find(Reg);
  if (It == RegRecords.end())
    return;
  if (!It->second.FirstMark)
    It->second.FirstMark = Mark;
  auto GI = GlobalRecordIndex.find(It->second.V);
  if (GI != GlobalRecordIndex.end() && !GlobalRecords[GI->second].FirstMark)
    GlobalRecords[GI->second].FirstMark = Mark;
}

void VGPUTargetMachine::setGlobalRecordField(const Value *V, uint32_t Mark) {
  auto GI = GlobalRecordIndex.find(V);
  if (GI == GlobalRecordIndex.end())
    return;
  VGPUValueRecord &Copy = GlobalRecords[GI->second];
  if (!Copy.FirstMark)
    Copy.FirstMark = Mark;
  auto It = RegRecords.find(Copy.FirstReg);
  if (It != RegRecords.end() && !It->second.FirstMark)
    It->second.FirstMark = Mark;
}

bool VGPUTargetMachine::setGlobalRecordMark(const Value *V, uint32_t Mark) {
  auto GI = GlobalRecordIndex.find(V);
  if (GI == GlobalRecordIndex.end())
    return false;
  GlobalRecords[GI->second].FirstMark = Mark;
  return true;
}

bool VGPUTargetMachine::clearGlobalRecordFlag(const Value *V) {
  auto GI = GlobalRecordIndex.find(V);
  if (GI == GlobalRecordIndex.end())
    return false;
  GlobalRecords[GI->second].Live = 0;
  return true;
}

void VGPUTargetMachine::setRegRecordLive(unsigned Reg, bool Live) {
  auto It = RegRecords.find(Reg);
  if (It != RegRecords.end())
    It->second.Live = Live;
}

void VGPUTargetMachine::setRegRecordSecondMark(unsigned Reg, uint32_t Mark) {
  auto It = RegRecords.find(Reg);
  if (It == RegRecords.end())
    return;
  It->second.SecondMark = Mark;
  auto GI = GlobalRecordIndex.find(It->second.V);
  if (GI != GlobalRecordIndex.end())
    GlobalRecords[GI->second].SecondMark = Mark;
}

bool VGPUTargetMachine::lookupIdRecord(uint32_t Index, std::array<uint32_t, 5> &Out) const {
  auto It = IdRecords.find(Index);
  if (It == IdRecords.end())
    return false;
  Out = It->second;
  return true;
}

uint32_t VGPUTargetMachine::lookupNamedValue(StringRef Name) const {
  return NamedNumbers.lookup(Name);
}

void VGPUTargetMachine::addNamedValue(StringRef Name, uint32_t Number) {
  NamedNumbers[Name] += Number;
}

void VGPUTargetMachine::setWorkGroupSizeHint(const MachineFunction &MF, uint32_t X,
                                             uint32_t Y, uint32_t Z) {
  WGSizeHint[&MF] = {X, Y, Z};
}

std::array<uint32_t, 3> VGPUTargetMachine::getWorkGroupSizeHint(const MachineFunction &MF) const {
  auto It = WGSizeHint.find(&MF);
  return It == WGSizeHint.end() ? std::array<uint32_t, 3>{0, 0, 0} : It->second;
}

void VGPUTargetMachine::createSlotTable(uint32_t Key) {
  SlotTables.create(Key);
  MaxSlotUsed = -1;
}

int32_t VGPUTargetMachine::getLocalMemOffset(const Value *V) const {
  auto It = LocalMemOffsets.find(V);
  return It == LocalMemOffsets.end() ? -1 : It->second;
}

void VGPUTargetMachine::setLocalMemOffset(const Value *V, int32_t Offset) {
  VGPU_ASSERT(V, "local-memory offset of no value");
  uint64_t Size = V->getType()->isPointerTy()
                      ? getPointeeStoreSize(V)
                      : DL.getTypeStoreSize(V->getType()).getFixedValue();
  uint32_t Limit = vgpu::VGPUTriple(getTargetTriple().str()).getLocalMemorySize();
  VGPU_ASSERT(Offset >= 0 && Size + uint64_t(Offset) <= Limit,
              "value does not fit the local memory");
  LocalMemOffsets[V] = Offset;
}

int32_t VGPUTargetMachine::getValueOffset(const Value *V) const {
  auto It = ValueOffsets.find(V);
  return It == ValueOffsets.end() ? -1 : It->second;
}

bool VGPUTargetMachine::isPromotedWithKind0(const Value *V) const {
  auto It = PromotedValues.find(V);
  return It != PromotedValues.end() && It->second == 0;
}

bool VGPUTargetMachine::isPromotedWithOtherKind(const Value *V) const {
  auto It = PromotedValues.find(V);
  return It != PromotedValues.end() && It->second != 0;
}

bool VGPUTargetMachine::hasPlainLiteralValue(const Value *V) const {
  auto It = LiteralValues.find(V);
  return It != LiteralValues.end() && (It->second[1] & 0xFF) == 0;
}

uint32_t VGPUTargetMachine::getConstRegIndexLimit(const Module &M) {
  const NamedMDNode *N = M.getNamedMetadata("vgpu.constant_store.reg.index.limits");
  if (!N || !N->getNumOperands())
    return 448;
  const MDNode *Node = N->getOperand(0);
  if (!Node || !Node->getNumOperands())
    return 448;
  auto *C = dyn_cast_or_null<ConstantAsMetadata>(Node->getOperand(0).get());
  auto *CI = C ? dyn_cast<ConstantInt>(C->getValue()) : nullptr;
  if (!CI)
    return 448;
  VGPU_ASSERT(CI->getValue().getActiveBits() <= 64, "integer wider than 64 bits");
  return uint32_t(CI->getZExtValue());
}

void VGPUTargetMachine::clearFunctionState() {
  RegRecords.clear();
  for (auto &Entry : ReferenceMaps)
    Entry.second.clear();
  ReferenceMaps.clear();
}

Function *VGPUTargetMachine::findFunctionByName(const Module &M, StringRef Name) {
  return M.getFunction(Name);
}

void VGPUArgRecordList::addKey(uint32_t Key) {
  Lists[Key] = {uint32_t(Records.size()), 0};
}

void VGPUArgRecordList::append(uint32_t Key, VGPUArgRecord R) {
  auto It = Lists.find(Key);
  VGPU_ASSERT(It != Lists.end(), "argument record of an unknown key");
  Records.push_back(std::move(R));
  ++It->second.second;
}

const VGPUArgRecord *VGPUArgRecordList::get(uint32_t Key, uint32_t Offset) const {
  auto It = Lists.find(Key);
  if (It == Lists.end())
    return nullptr;
  uint64_t I = uint64_t(It->second.first) + Offset;
  return I < Records.size() ? &Records[I] : nullptr;
}

const VGPUArgRecord *VGPUArgRecordList::find(uint32_t Key, StringRef Name) const {
  auto It = Lists.find(Key);
  if (It == Lists.end())
    return nullptr;
  for (size_t I = It->second.first; I < Records.size(); ++I)
    if (Records[I].Name == Name)
      return &Records[I];
  return nullptr;
}

uint32_t VGPUArgRecordList::getCount(uint32_t Key) const {
  auto It = Lists.find(Key);
  return It == Lists.end() ? 0 : It->second.second;
}

void VGPUSlotTables::create(uint32_t Key) {
  std::array<int32_t, 16> Fresh;
  Fresh.fill(-1);
  auto [It, Inserted] = Index.try_emplace(Key, Tables.size());
  if (Inserted) {
    Tables.push_back(Fresh);
    Reverse.emplace_back();
  } else {
    Tables[It->second] = Fresh;
    Reverse[It->second].clear();
  }
}

void VGPUSlotTables::set(uint32_t Key, unsigned N, int32_t Value) {
  auto It = Index.find(Key);
  VGPU_ASSERT(It != Index.end(), "slot of a key without a table");
  VGPU_ASSERT(N < 16, "slot beyond the table");
  Tables[It->second][N] = Value;
  Reverse[It->second][Value] = int32_t(N);
}

int32_t VGPUSlotTables::find(uint32_t Key, int32_t Value) const {
  auto It = Index.find(Key);
  if (It == Index.end())
    return -1;
  auto R = Reverse[It->second].find(Value);
  return R == Reverse[It->second].end() ? -1 : R->second;
}

int32_t VGPUSlotTables::get(uint32_t Key, unsigned N) const {
  auto It = Index.find(Key);
  if (It == Index.end() || N >= 16)
    return -1;
  return Tables[It->second][N];
}
