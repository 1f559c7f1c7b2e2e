//===- VGPUTextureQueries.cpp - Buffer and texture queries ---------------===//
//
// The texture unit's questions about a resource: buffer size, texture size
// at a level, format, sample position, level of detail and storage-resource
// dimensions. A resource given by a constant goes in as an immediate, any
// other as the resource register pair.
//
// The query instructions name four destinations (RESINFO three) whatever
// the result's width: they define fresh grouped registers, and the
// components the result has are copied into its registers, so that nothing
// past a narrower result is written.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTextureRoadUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

using namespace llvm;
using namespace llvm::VGPUTexRoad;

namespace {


uint64_t constantValue(const ConstantInt *C) {
  VGPU_ASSERT(C->getBitWidth() <= 64, "a query constant wider than 64 bits");
  return C->getZExtValue();
}

// Texture type flags of GETSIZE and GETLOD from the info's type word.
uint32_t sizeTypeFlags(uint32_t F) {
  if (F & 0x180)
    return (F & 8) + 128;
  if (F & 0x40)
    return (F & 8) + 64;
  return F & 0x28;
}
uint32_t lodTypeFlags(uint32_t F) {
  if (F & 0x180)
    return (F & 8) + 128;
  if (F & 0x60)
    return (F & 8) + 64;
  return F & 8;
}

// The write mask of a query's result type.
uint64_t queryMask(const CallBase *CI) {
  unsigned N = componentCount(CI->getType());
  return N >= 4 ? 15 : (1u << N) - 1;
}

} // namespace

Register VGPUFastISel::createQueryResultRegs(Register D, unsigned N) {
  const TargetRegisterClass *RC = getRegClassOf(D);
  return createVirtualRegs(RC ? RC : &VGPU::FullRCRegClass, N, 3);
}

void VGPUFastISel::copyQueryResult(Register D, Register Fresh,
                                   unsigned Count) {
  for (unsigned K = 0; K != Count; ++K)
    emitCopy(Register(D.id() + K), Register(Fresh.id() + K), false, false, 0);
}

bool VGPUFastISel::selectGetBuf(const CallBase *CI, bool ImageQuery) {
  Register D = getRegForValue(CI);
  uint64_t W = queryMask(CI);
  const Value *Res = CI->getArgOperand(0);
  ResourceInfo Info;
  uint64_t Base = 0;
  bool Immediate = false;
  if (!ImageQuery) {
    readResourceInfo(CI->getArgOperand(1), Info);
    if (auto *C = dyn_cast<ConstantInt>(Res)) {
      Base = constantValue(C);
      Immediate = true;
    }
  } else {
    if (auto *GV = dyn_cast<GlobalVariable>(Res)) {
      // The slot is the low 20 bits of the image's symbol location.
      NamedMDNode *Syms =
          CI->getModule()->getNamedMetadata("vgpu.symbols.const");
      VGPU_ASSERT(Syms, "an image query without \"vgpu.symbols.const\"");
      bool Found = false;
      for (const MDNode *N : Syms->operands()) {
        vgpu::VGPUSymbolInfo S;
        vgpu::decodeSymbolInfo(N, S);
        if (S.value == GV) {
          Base = S.layout & 0xfffff;
          Found = true;
          break;
        }
      }
      VGPU_ASSERT(Found, "an image query of a global without a symbol record");
      Immediate = true;
    } else {
      VGPU_ASSERT(isa<Instruction>(Res),
                  "an image query of an image that is neither a global nor "
                  "an instruction");
      Register R = getRegForValue(Res);
      Base = R.id();
    }
    Base = addResourceOffset(Base, CI->getArgOperand(4), Immediate);
    readResourceInfo(CI->getArgOperand(3), Info);
  }
  Info.ResourceMode = getResourceMode(Info, Res, Immediate);
  if (Immediate) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::GETBUFi), D)
        .addImm(int64_t(Base))
        .addImm(Info.Param2)
        .addImm(Info.Param3)
        .addImm(Info.ResourceMode)
        .addImm(int64_t(W));
    return true;
  }
  Register R = ImageQuery ? Register(unsigned(Base)) : getRegForValue(Res);
  Register P = buildResourceRegPair(Info.Mode != 0, R, R);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::GETBUFr), D)
      .addReg(P)
      .addReg(Register(P.id() + 1))
      .addImm(Info.Param2)
      .addImm(Info.Param3)
      .addImm(Info.ResourceMode)
      .addImm(int64_t(W));
  return true;
}

bool VGPUFastISel::emitResourceQuery(const CallBase *CI, unsigned OpcI,
                                     unsigned OpcR, unsigned ResArg,
                                     ArrayRef<Register> Uses,
                                     uint32_t (*TypeFlagsOf)(uint32_t)) {
  Register D = getRegForValue(CI);
  unsigned N = componentCount(CI->getType());
  const Value *Res = CI->getArgOperand(ResArg);
  ResourceInfo Info;
  readResourceInfo(CI->getArgOperand(getResourceInfoOperandIndex(CI)), Info);
  auto *C = dyn_cast<ConstantInt>(Res);
  Info.ResourceMode = getResourceMode(Info, Res, C);
  Register P;
  if (!C) {
    Register R = getRegForValue(Res);
    P = buildResourceRegPair(Info.Mode != 0, R, R);
  }
  Register Q = createQueryResultRegs(D, 4);
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(C ? OpcI : OpcR));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(Q.id() + K), RegState::Define);
  for (Register U : Uses)
    MIB.addReg(U);
  if (C)
    MIB.addImm(int64_t(constantValue(C)));
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  if (TypeFlagsOf)
    MIB.addImm(TypeFlagsOf(Info.TypeFlags));
  MIB.addImm(Info.Param2)
      .addImm(Info.Param3)
      .addImm(Info.ResourceMode)
      .addImm(int64_t(queryMask(CI)));
  copyQueryResult(D, Q, std::min(N, 4u));
  return true;
}

bool VGPUFastISel::emitRegisterlessQuery(const CallBase *CI, unsigned Opc,
                                         ArrayRef<Register> Uses) {
  Register D = getRegForValue(CI);
  Register Q = createQueryResultRegs(D, 4);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(Q.id() + K), RegState::Define);
  for (Register U : Uses)
    MIB.addReg(U);
  MIB.addImm(int64_t(queryMask(CI)));
  copyQueryResult(D, Q, std::min(componentCount(CI->getType()), 4u));
  return true;
}

// A source of a query in a general register.
Register VGPUFastISel::getQuerySourceReg(const Value *V) {
  Register R = getRegForValue(V);
  MVT VT;
  if (R && getLegalValueType(V->getType(), VT))
    copyToGPR(R, VT);
  return R;
}

bool VGPUFastISel::selectGetSize(const CallBase *CI) {
  // The level-of-detail register is named twice.
  Register Lod = getQuerySourceReg(CI->getArgOperand(0));
  return emitResourceQuery(CI, VGPU::GETSIZEi, VGPU::GETSIZEr, 1, {Lod, Lod},
                           sizeTypeFlags);
}

bool VGPUFastISel::selectGetInfo(const CallBase *CI) {
  if (CI->arg_size() == 0)
    return emitRegisterlessQuery(CI, VGPU::RGETINFO, {});
  return emitResourceQuery(CI, VGPU::GETINFOi, VGPU::GETINFOr, 0, {}, nullptr);
}

bool VGPUFastISel::selectGetPos(const CallBase *CI) {
  Register S = getQuerySourceReg(CI->getArgOperand(0));
  if (CI->arg_size() < 2)
    return emitRegisterlessQuery(CI, VGPU::RGETPOS, {S});
  return emitResourceQuery(CI, VGPU::GETPOSi, VGPU::GETPOSr, 1, {S, S},
                           nullptr);
}

bool VGPUFastISel::selectGetLod(const CallBase *CI) {
  Register D = getRegForValue(CI);
  unsigned N = componentCount(CI->getType());
  const Value *Coord = CI->getArgOperand(1);
  Register Q = getRegForValue(Coord);
  unsigned NC = componentCount(Coord->getType());
  setRegGroupHint(Q, 3, NC, 0);
  const Value *Res = CI->getArgOperand(0);
  bool Immediate = isa<Constant>(Res);
  uint64_t Tex = 0, Samp = 0;
  Register P;
  ResourceInfo Info;
  readResourceInfo(CI->getArgOperand(2), Info);
  if (Immediate) {
    if (auto *CDV = dyn_cast<ConstantDataVector>(Res)) {
      Tex = CDV->getElementAsInteger(0);
      Samp = CDV->getElementAsInteger(1);
    } else if (auto *CV = dyn_cast<ConstantVector>(Res)) {
      auto *T0 = dyn_cast<ConstantInt>(CV->getOperand(0));
      auto *S0 = dyn_cast<ConstantInt>(CV->getOperand(1));
      VGPU_ASSERT(T0 && S0, "a level-of-detail resource vector of non-integer "
                            "slots");
      Tex = constantValue(T0);
      Samp = constantValue(S0);
    } else {
      VGPU_ASSERT(cast<Constant>(Res)->isNullValue(),
                  "a level-of-detail resource constant that is no vector");
    }
  } else {
    Register R = getRegForValue(Res);
    setRegGroupHint(R, 3, 2, 0);
    P = buildResourceRegPair(Info.Mode != 0, R, Register(R.id() + 1));
  }
  Info.ResourceMode = getResourceMode(Info, Res, Immediate);
  uint32_t T = lodTypeFlags(Info.TypeFlags);
  Register Fresh = createQueryResultRegs(D, 4);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Immediate ? VGPU::GETLODi : VGPU::GETLODr));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(Fresh.id() + K), RegState::Define);
  // Missing coordinate components repeat the last one.
  unsigned Last = 0;
  for (unsigned K = 0; K != 4; ++K) {
    if (K < NC)
      Last = K;
    MIB.addReg(Register(Q.id() + Last));
  }
  for (unsigned K = 0; K != 5; ++K)
    MIB.addReg(Q);
  if (Immediate)
    MIB.addImm(int64_t(Samp)).addImm(int64_t(Tex));
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  MIB.addImm(T)
      .addImm(Info.Param2)
      .addImm(Info.Param3)
      .addImm(Info.ResourceMode)
      .addImm(int64_t(queryMask(CI)));
  copyQueryResult(D, Fresh, std::min(N, 4u));
  return true;
}

bool VGPUFastISel::selectResInfo(const CallBase *CI) {
  auto *A1 = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  auto *A2 = dyn_cast<ConstantInt>(CI->getArgOperand(2));
  VGPU_ASSERT(A1 && A2, "llvm.vgpu.resinfo with operands 1 and 2 that are "
                        "not integer constants");
  VGPU_ASSERT(A1->getBitWidth() <= 64 && A2->getBitWidth() <= 64,
              "a resinfo constant wider than 64 bits");
  int64_t K = A1->isZero() ? A2->getSExtValue() : 3;
  Register D = getRegForValue(CI);
  unsigned N = componentCount(CI->getType());
  const Value *Res = CI->getArgOperand(0);
  auto *C = dyn_cast<ConstantInt>(Res);
  bool Bindless =
      CI->getModule()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
  Register R;
  if (!C)
    R = getQuerySourceReg(Res);
  Register Fresh = createQueryResultRegs(D, 3);
  unsigned Opc = C ? VGPU::RESINFOi : VGPU::RESINFOr;
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  for (unsigned J = 0; J != 3; ++J)
    MIB.addReg(Register(Fresh.id() + J), RegState::Define);
  if (C)
    MIB.addImm(int64_t(constantValue(C)));
  else
    MIB.addReg(R);
  MIB.addImm(K).addImm(3);
  // Both forms take a resource descriptor: the bindless index and mode.
  int64_t Index = 0;
  if (Bindless) {
    auto *Idx = dyn_cast<ConstantInt>(CI->getArgOperand(3));
    VGPU_ASSERT(Idx, "a resinfo bindless index that is not a constant");
    Index = Idx->getSExtValue();
  }
  unsigned Mode = getDescriptorMode(C, !C && isResourceOperandUniform(CI),
                                    Bindless);
  MIB.addImm(Index).addImm(Mode).addImm(0);
  copyQueryResult(D, Fresh, std::min(N, 3u));
  return true;
}
