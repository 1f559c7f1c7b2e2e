//===- VGPUKernelArgLowering.cpp - Kernel arguments on the DAG route ------===//
//
// Places each kernel argument: plain values in the constant register file,
// images in the image-read and write files, samplers in the sampler file,
// promoted arguments where their identifier record says, and leaves one
// argument record per argument on the target machine.
//
//===----------------------------------------------------------------------===//

#include "VGPUISelLowering.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUTargetStatus.h"

#include "llvm/CodeGen/CallingConvLower.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Gives the DAG a value for each part of a kernel's arguments and records the register each
// argument arrives in. A function's records form a range in the shared ArgRecords list, and the
// range is opened at the list's current end, so this must happen before the first record is added.
// Lowering then walks the arguments twice: once to number the written images, once to place
// everything in order while a cursor moves through the constant file. The lookup functions read
// the ranges back by function name.
void VGPUTargetMachine::setKernelArgCount(const Function &F, uint32_t Count) {
  ArgRecordRanges[F.getName().str()] = {uint32_t(ArgRecords.size()), Count};
}

void VGPUTargetMachine::createKernelTables(const Function &F) {
  addFunctionRecord(F, nullptr);
}

void VGPUTargetMachine::addKernelArgRecord(KernelArgRecord R, uint32_t Count,
                                           uint32_t Flag) {
  R.Count = Count;
  R.Flag = Flag;
  ArgRecords.push_back(std::move(R));
}

std::vector<KernelArgRecord>
VGPUTargetMachine::getKernelArgRecords(const Function &F) const {
  auto It = ArgRecordRanges.find(F.getName().str());
  if (It == ArgRecordRanges.end())
    return {};
  auto [First, Count] = It->second;
  // The sum is formed in 64 bits so it cannot wrap, and the end is cut to the records that exist,
  // since the count was set before any were added.
  uint32_t End = std::min<uint64_t>(ArgRecords.size(), uint64_t(First) + Count);
  if (First >= End)
    return {};
  return std::vector<KernelArgRecord>(ArgRecords.begin() + First,
                                      ArgRecords.begin() + End);
}

// A named argument is matched by name alone, with no fallback to its position. Out is written only
// when the result is true.
bool VGPUTargetMachine::lookupKernelArgRecord(const MachineFunction *MF,
                                              unsigned ArgNo,
                                              KernelArgRecord &Out) const {
  if (!MF)
    return false;
  const Function &F = MF->getFunction();
  if (ArgNo >= F.arg_size())
    return false;
  std::vector<KernelArgRecord> Records = getKernelArgRecords(F);
  StringRef Name = F.getArg(ArgNo)->getName();
  if (!Name.empty()) {
    for (const KernelArgRecord &R : Records)
      if (R.Name == Name) {
        Out = R;
        return true;
      }
    return false;
  }
  // Unnamed arguments: one record each, in order.
  if (Records.size() != F.arg_size())
    return false;
  Out = Records[ArgNo];
  return true;
}

namespace {
// The register files of the chip.
struct ChipLayout {
  const TargetRegisterClass *WriteRC;
  // The first two are the image counts at which lowering stops; Align is in full constant
  // registers.
  unsigned MaxWrite, MaxRead, Align;
  bool Mk1;
};

// An integer argument is known as a sampler only by a direct call to the marker function that uses
// it.
bool isSamplerArg(const Argument &A) {
  if (!A.getType()->isIntegerTy())
    return false;
  for (const User *U : A.users())
    if (auto *CI = dyn_cast<CallInst>(U))
      if (const Function *Callee = CI->getCalledFunction())
        if (Callee->getName() ==
            "llvm.opencl.kernel.argument.samplert.fake.use")
          return true;
  return false;
}
} // namespace

SDValue VGPUTargetLowering::lowerKernelArguments(
    SDValue Chain, CallingConv::ID CC, bool IsVarArg,
    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const {
  MachineFunction &MF = DAG.getMachineFunction();
  const Function &F = MF.getFunction();
  const Module &M = *F.getParent();
  VGPUTargetMachine &TM = getVGPUTargetMachine();
  const VGPUSubtarget &ST = *TM.getSubtargetImpl();

  SmallVector<CCValAssign, 16> Locs;
  CCState State(CC, IsVarArg, MF, Locs, *DAG.getContext());
  VGPU::analyzeKernelArguments(State, Ins);

  TM.setFunctionAttr(&F, 3, vgpu::getAcc16Bit(F.getAttributes().getFnAttrs()));
  // C is the next free full constant register and H the same place counted in half registers. H ==
  // 2 * C must hold after every step, because 32-bit values are placed by C and narrower ones by
  // H.
  uint32_t C = TM.getKernelArgStart();
  uint32_t H = 2 * C;
  ChipLayout L;
  L.Mk1 = ST.isMk1();
  if (L.Mk1) {
    L = {&VGPU::ImageWriteRCRegClass, 4, 16, 2, true};
  } else {
    // These alignments match the values of S in layoutKernelArguments; if they drifted apart,
    // arguments would land elsewhere than the layout counted.
    L = {&VGPU::UAVRCRegClass, 64, 128, ST.is64Bit() ? 2u : 1u, false};
    if (VGPU::isLang7Kind14(M))
      L.Align = 4;
  }
  TM.setKernelArgCount(F, Ins.size());
  TM.createKernelTables(F);

  // With Align 2, C of 81 moves to 82 and H from 162 to 164.
  auto AlignC = [&] {
    uint32_t To = alignTo(C, L.Align);
    H += 2 * (To - C);
    C = To;
  };
  bool ExtraRegs = TM.getFunctionAttr(&F, 10) || TM.getFunctionAttr(&F, 11);
  auto ExtraConst = [&](KernelArgRecord &R) {
    if (!ExtraRegs)
      return;
    // The extra register comes out of the same constant range as the arguments, so it shifts
    // everything placed after it.
    R.ExtraConstReg = 0x20000000 + C;
    ++C;
    H += 2;
  };
  // The parts of each IR argument in Ins.
  SmallVector<std::pair<unsigned, unsigned>, 16> Parts(F.arg_size(), {0, 0});
  // Stores the first index and the number of parts, which works because the parts of one argument
  // are adjacent in Ins. A count of 0 marks an argument not met yet.
  for (unsigned I = 0; I != Ins.size(); ++I) {
    auto &P = Parts[Ins[I].OrigArgIndex];
    if (!P.second)
      P.first = I;
    ++P.second;
  }
  // After a limit stop the arguments not yet lowered still need values.
  auto Stop = [&](uint32_t Status) {
    // InVals gets one value per entry of Ins, in the same order, so its size is the index of the
    // first part still without a value.
    TM.setStatusCode(Status);
    for (unsigned I = InVals.size(); I != Ins.size(); ++I)
      InVals.push_back(DAG.getUNDEF(Ins[I].VT));
    return Chain;
  };
  auto Copy = [&](uint32_t Arch, MVT VT) {
    const TargetRegisterClass *RC = VT == MVT::i32 || VT == MVT::f32
                                        ? &VGPU::FullRCRegClass
                                        : &VGPU::HalfRCRegClass;
    // The physical register becomes a live-in of the function. Each copy hangs on the incoming
    // chain, so the copies have no order among themselves.
    Register V = addLiveIn(MF, VGPURegisterInfo::fromArchReg(Arch), RC);
    return DAG.getCopyFromReg(Chain, DL, V, VT);
  };

  // Write images, held back until the main pass meets them.
  std::vector<KernelArgRecord> WriteRecords;
  unsigned ReadIdx = 0;
  for (const Argument &A : F.args()) {
    AlignC();
    // Written images are numbered first, and any extra constants they need are reserved ahead of
    // all other arguments.
    if (!vgpu::isImageParam(A) ||
        !(vgpu::hasWriteOnlyAttr(A) || vgpu::hasReadWriteAttr(A)))
      continue;
    if (WriteRecords.size() == L.MaxWrite)
      return Stop(vgpu::StatusFormalArgsFailedC);
    KernelArgRecord R;
    R.Reg = VGPURegisterInfo::toArchReg(
        L.WriteRC->getRegister(WriteRecords.size()));
    // On Mk1 a written image also uses up a read number: after two written images, the first read
    // image gets the third register of the read class.
    if (L.Mk1)
      ++ReadIdx;
    ExtraConst(R);
    R.Name = A.getName().str();
    WriteRecords.push_back(R);
  }

  unsigned WriteIdx = 0, Samplers = 0, ReadsPlaced = 0;
  bool SamplerKind = VGPU::isLang7Kind7(M);
  for (const Argument &A : F.args()) {
    auto [First, N] = Parts[A.getArgNo()];
    if (!N)
      continue;
    MVT LocVT = Locs[First].getLocVT();
    AlignC();
    KernelArgRecord R;
    R.Name = A.getName().str();
    uint32_t Flag = 0, Regs = N;
    if (A.getType()->isPointerTy()) {
      // A pipe takes four constant registers, as in getArgComponentCount, though only its N parts
      // are copied below.
      if (vgpu::hasPipeAttr(A))
        Regs = 4;
      if (vgpu::isImageParam(A) && (vgpu::hasReadOnlyAccess(A) ||
                                    vgpu::hasWriteOnlyAttr(A) ||
                                    vgpu::hasReadWriteAttr(A))) {
        if (vgpu::hasReadOnlyAccess(A)) {
          if (ReadsPlaced++ == L.MaxRead)
            return Stop(vgpu::StatusFormalArgsFailedB);
          ExtraConst(R);
          R.Reg = VGPURegisterInfo::toArchReg(
              VGPU::ImageReadRCRegClass.getRegister(ReadIdx++));
        } else {
          if (WriteIdx == WriteRecords.size())
            return Stop(vgpu::StatusFormalArgsFailedC);
          // Both walks go in argument order, so the next held-back record belongs to this
          // argument. It replaces R whole, name and extra register included.
          R = WriteRecords[WriteIdx++];
        }
        TM.addKernelArgRecord(R, 1, 0);
        // A 64-bit pointer has two parts, both the image's register.
        SDValue V = Copy(R.Reg, LocVT);
        for (unsigned K = 0; K != N; ++K)
          InVals.push_back(V);
        continue;
      }
      if (!vgpu::isImageParam(A)) {
        unsigned AS = A.getType()->getPointerAddressSpace();
        Type *ByVal = A.hasByValAttr() ? A.getParamByValType() : nullptr;
        Flag = AS == 2 || (ByVal && ByVal->isStructTy()) ? 1 : 0;
      }
    } else if (SamplerKind && isSamplerArg(A)) {
      ExtraConst(R);
      if (Samplers == 16)
        return Stop(vgpu::StatusFormalArgsFailedA);
      if (L.Mk1) {
        // The extra register may have left C odd, so it is aligned again. C of 81 gives index 82,
        // then C is 83 and H 166.
        uint32_t E = alignTo(C, 2);
        R.SamplerConstIndex = int32_t(E);
        C = E + 1;
        H = 2 * C;
      }
      R.Reg = VGPURegisterInfo::toArchReg(
          VGPU::SamplerRCRegClass.getRegister(Samplers));
      TM.noteSamplerIndex(int32_t(Samplers));
      ++Samplers;
      TM.addKernelArgRecord(R, 1, 0);
      SDValue V = Copy(R.Reg, LocVT);
      for (unsigned K = 0; K != N; ++K)
        InVals.push_back(V);
      continue;
    }

    if (LocVT == MVT::i32 || LocVT == MVT::i64 || LocVT == MVT::f32) {
      uint32_t Reg = 0x20000000 + C;
      // Identifier record words: register index, size, promoted flag.
      std::array<uint32_t, 5> Id;
      // The key counts arguments across functions: KernelArgNumber holds those of the functions
      // lowered before this one.
      if (TM.lookupIdRecord(KernelArgNumber + A.getArgNo(), Id) && Id[2]) {
        // A promoted argument's record points at its data and keeps the ordinary slot in
        // ExtraConstReg. For words {256, 8, 1} that is 0x20000100 with a count of 8, the last
        // register being 0x20000107.
        R.Reg = 0x20000000 + Id[0];
        R.ExtraConstReg = Reg;
        TM.addKernelArgRecord(R, Id[1], 2);
        // With a size of 0 there is no last register, and the - 1 would name the one before the
        // start.
        if (Id[1])
          TM.updateMaxRegUsed(R.Reg + Id[1] - 1);
        // The body receives zero in place of the pointer, but the slot is still consumed below, so
        // later arguments keep their places.
        for (unsigned K = 0; K != N; ++K)
          InVals.push_back(LocVT.isInteger() ? DAG.getConstant(0, DL, LocVT)
                                             : DAG.getConstantFP(0, DL, LocVT));
      } else {
        R.Reg = Reg;
        TM.addKernelArgRecord(R, Regs, Flag);
        for (unsigned K = 0; K != N; ++K)
          InVals.push_back(Copy(Reg + K, Locs[First + K].getLocVT()));
      }
      C += Regs;
      H += 2 * Regs;
      continue;
    }
    // Parts sit in consecutive half registers, yet the cursor advances one full register per part.
    // Three parts from C of 80 use halves 160 to 162 and leave C at 83.
    if (LocVT == MVT::i16 || LocVT == MVT::f16) {
      R.Reg = 0x30000000 + H;
      TM.addKernelArgRecord(R, N, Flag);
      for (unsigned K = 0; K != N; ++K)
        InVals.push_back(Copy(0x30000000 + H + K, LocVT));
      C += N;
      H += 2 * N;
      continue;
    }
    // Bytes, two to a half register.
    R.Reg = 0x30000000 + H;
    // Rounded up for an odd count: 3 bytes take 2 halves, and the high byte of the second is left
    // out by the test in the loop.
    uint32_t Halves = (N + 1) / 2;
    TM.addKernelArgRecord(R, Halves, Flag);
    if (N == 1) {
      InVals.push_back(Copy(R.Reg, LocVT));
    } else {
      for (unsigned I = 0; I != Halves; ++I) {
        SDValue Half = Copy(R.Reg + I, MVT::i16);
        SDValue Low = DAG.getNode(ISD::AND, DL, MVT::i16, Half,
                                  DAG.getConstant(255, DL, MVT::i16));
        InVals.push_back(DAG.getNode(ISD::TRUNCATE, DL, LocVT, Low));
        if (2 * I + 1 < N) {
          SDValue High = DAG.getNode(ISD::SRL, DL, MVT::i16, Half,
                                     DAG.getConstant(8, DL, MVT::i16));
          InVals.push_back(DAG.getNode(ISD::TRUNCATE, DL, LocVT, High));
        }
      }
    }
    C += Halves;
    H += 2 * Halves;
  }
  // Counts IR arguments, not parts, as the layout does. The numbers agree only while functions are
  // lowered in the order the layout walked them.
  KernelArgNumber += F.arg_size();
  if (TM.getMaxRegUsed() < 0x20000000 + C)
    TM.updateMaxRegUsed(0x20000000 + C);
  return Chain;
}
