//===- VGPUTargetMachineTables.cpp - Tables the backend passes share ------===//
//
// Per-function records (call graph and attribute kinds), our allocation
// hints, the required work-group sizes and the highest register used.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Module.h"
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
  if (Entry)
    R.Entries.insert(Entry->getName().str());
}

uint32_t VGPUTargetMachine::getFunctionAttr(const Function *F, unsigned Kind) const {
  VGPU_ASSERT(F, "function attribute of no function");
  auto It = FunctionRecords.find(F->getName().str());
  if (!isEntry(*F))
    return Kind == 16 && It != FunctionRecords.end() ? uint32_t(It->second.Attrs[16]) : 0;
  if (It == FunctionRecords.end())
    return Kind == 5 ? 1024 : 0;
  VGPU_ASSERT(Kind <= 23, "function attribute kind out of range");
  return uint32_t(It->second.Attrs[Kind]);
}

void VGPUTargetMachine::setFunctionAttr(const Function *F, unsigned Kind, int64_t Value) {
  VGPU_ASSERT(F, "function attribute of no function");
  auto It = FunctionRecords.find(F->getName().str());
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
  auto It = FunctionRecords.find(F.getName().str());
  if (It == FunctionRecords.end() || !F.getParent())
    return;
  for (const std::string &Name : It->second.Entries)
    if (const Function *E = F.getParent()->getFunction(Name))
      Set.insert(E);
}

bool VGPUTargetMachine::isReachedFrom(StringRef Entry, StringRef Func) const {
  auto It = FunctionRecords.find(Func.str());
  return It != FunctionRecords.end() && It->second.Entries.count(Entry.str());
}

void VGPUTargetMachine::updateMaxRegUsed(uint32_t Reg) {
  VGPU_ASSERT(int32_t(Reg) > 0, "highest register of register 0");
  if (Reg >= 0x30000001)
    Reg = 0x20000000 + (Reg - 0x30000000) / 2;
  MaxRegUsed = std::max(MaxRegUsed, Reg);
}

VGPURegHint VGPUTargetMachine::getRegHint(const MachineFunction &MF, Register Reg) const {
  auto It = RegHints.find(&MF);
  if (It == RegHints.end())
    return {};
  auto H = It->second.find(Reg.id());
  return H == It->second.end() ? VGPURegHint() : H->second;
}

void VGPUTargetMachine::setRegHint(const MachineFunction &MF, Register Reg,
                                   VGPURegHint Hint) {
  RegHints[&MF][Reg.id()] = Hint;
}

void VGPUTargetMachine::setRequiredWorkGroupSize(const MachineFunction &MF, uint32_t X,
                                                 uint32_t Y, uint32_t Z) {
  RequiredWGSize[&MF] = {X, Y, Z};
}

std::array<uint32_t, 3> VGPUTargetMachine::getRecordedList(const MachineFunction &MF) const {
  auto It = RequiredWGSize.find(&MF);
  return It == RequiredWGSize.end() ? std::array<uint32_t, 3>{0, 0, 0} : It->second;
}
