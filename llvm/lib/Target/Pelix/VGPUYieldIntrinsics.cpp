//===- VGPUYieldIntrinsics.cpp - Yield context and hardware ids -----------===//
//
// Sizes and addresses known only once the shader is laid out are
// global-address operands naming a symbol global, which the encoder turns
// into immediates: the symbols are private i32 globals made once per module.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Selects the calls that query the yield context and hardware ids, and the jumps that leave a
// fiber, into machine instructions at the current insertion point. Selectors with a result take
// its register from getRegForValue on the call and return false, building nothing, when there is
// none. Values settled at layout go in as global-address operands, whose symbols getYieldSymbol
// finds by name or creates. The instructions built here end in an immediate 1, which has to come
// last because operands are positional.
GlobalVariable *VGPUFastISel::getYieldSymbol(StringRef Name) {
  Module &M = *const_cast<Module *>(FuncInfo.Fn->getParent());
  // The second argument admits globals with local linkage. Without it the private symbol would not
  // be found, and a second request would create a renamed duplicate.
  if (GlobalVariable *G = M.getGlobalVariable(Name, true))
    return G;
  Type *I32 = Type::getInt32Ty(M.getContext());
  // The constructor that takes the module also inserts the global there, and the module owns it.
  return new GlobalVariable(M, I32, true, GlobalValue::PrivateLinkage,
                            ConstantInt::get(I32, 0), Name);
}

namespace {
bool emitSymbolMove(VGPUFastISel &S, const CallBase *CI, GlobalVariable *G,
                    MachineBasicBlock &MBB, MachineBasicBlock::iterator At,
                    const MIMetadata &MD, const TargetInstrInfo &TII) {
  // The caller has already made the symbol by now, so it stays in the module even if no register
  // is found.
  Register R = S.getRegForValue(CI);
  if (!R)
    return false;
  BuildMI(MBB, At, MD, TII.get(VGPU::IMOVri), R).addGlobalAddress(G).addImm(1);
  return true;
}
} // namespace

bool VGPUFastISel::selectGetYieldContextSize(const CallBase *CI) {
  return emitSymbolMove(*this, CI, getYieldSymbol("YieldContextSize"),
                        *FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII);
}

bool VGPUFastISel::selectGetYieldRestoreFuncStackSize(const CallBase *CI) {
  return emitSymbolMove(*this, CI, getYieldSymbol("YieldRestoreFuncStackSize"),
                        *FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII);
}

// The id instructions carry one flags operand, the trailing 1.
static bool emitHardwareId(VGPUFastISel &S, const CallBase *CI, unsigned Opc,
                           MachineBasicBlock &MBB,
                           MachineBasicBlock::iterator At, const MIMetadata &MD,
                           const TargetInstrInfo &TII) {
  Register R = S.getRegForValue(CI);
  if (!R)
    return false;
  BuildMI(MBB, At, MD, TII.get(Opc), R).addImm(1);
  return true;
}

bool VGPUFastISel::selectGetSPID(const CallBase *CI) {
  return emitHardwareId(*this, CI, VGPU::GETSPID, *FuncInfo.MBB,
                        FuncInfo.InsertPt, MIMD, TII);
}

bool VGPUFastISel::selectGetWID(const CallBase *CI) {
  return emitHardwareId(*this, CI, VGPU::GETWID, *FuncInfo.MBB,
                        FuncInfo.InsertPt, MIMD, TII);
}

bool VGPUFastISel::selectGetFiberID(const CallBase *CI) {
  return emitHardwareId(*this, CI, VGPU::GETFIBERID, *FuncInfo.MBB,
                        FuncInfo.InsertPt, MIMD, TII);
}

// Computes the preloaded base register plus the byte or unit offset held in the call's first
// argument, as a 32-bit add.
bool VGPUFastISel::selectGetYieldContextAddr(const CallBase *CI) {
  const GlobalVariable *G = FuncInfo.Fn->getParent()->getGlobalVariable(
      "_CL_yield_context_baseaddr", true);
  VGPUValueRecord Rec;
  // The lookup in this condition also fills Rec, from which preloadedReg takes the base below.
  VGPU_ASSERT(G && VTM.lookupGlobalRecord(G, Rec) && Rec.FirstReg,
              "a yield context address without _CL_yield_context_baseaddr");
  Register R = getRegForValue(CI);
  // Getting the operand's register may itself emit code, so it comes before the add is built.
  Register Off = getRegForValue(CI->getArgOperand(0));
  if (!R || !Off)
    return false;
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDrr), R)
      .addReg(preloadedReg(Rec))
      .addReg(Off)
      .addImm(1);
  // A 64-bit address: the context lies in the low 4 GB.
  if (getNumRegsForValue(CI) >= 2)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri),
            Register(R.id() + 1))
        .addImm(0)
        .addImm(1);
  return true;
}

bool VGPUFastISel::selectYieldReturnJump(const CallBase *CI) {
  Register R = getRegForValue(CI->getArgOperand(0));
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  // The bound counts signed bits, which is what getSExtValue needs: an i32 offset of -8 passes and
  // is emitted as -8.
  VGPU_ASSERT(C && C->getValue().getSignificantBits() <= 64,
              "a yield return jump whose offset is not a 64-bit constant");
  if (!R)
    return false;
  // The empty DebugLoc leaves this jump without a source location, unlike the other instructions
  // here, which carry MIMD.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, DebugLoc(),
          TII.get(VGPU::YIELD_RETURN_JUMP))
      .addReg(R)
      .addImm(C->getSExtValue())
      .addImm(1);
  return true;
}

// There is no result register to find, so this selector cannot fail.
bool VGPUFastISel::selectYieldEndFiber() {
  GlobalVariable *G = getYieldSymbol("YieldKernelEndAddr");
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::JUMP_IMM))
      .addGlobalAddress(G)
      .addImm(1);
  return true;
}
