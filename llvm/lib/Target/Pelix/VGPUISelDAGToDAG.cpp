//===- VGPUISelDAGToDAG.cpp - The SelectionDAG selector -------------------===//

#include "VGPUISelDAGToDAG.h"

#include "VGPUISelLowering.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/SelectionDAGNodes.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

// Turns DAG nodes into machine nodes and wraps the selector as a legacy pass that the factory
// table can create. Select treats already selected nodes, plain branches and frame indexes by hand
// and passes the rest to the matcher generated from the target's patterns. The registration at the
// end has to run before the pass can be found by name.
#define DEBUG_TYPE "vgpu-isel"

#define GET_DAGISEL_BODY VGPUDAGToDAGISel
#include "VGPUGenDAGISel.inc"

VGPUDAGToDAGISel::VGPUDAGToDAGISel(VGPUTargetMachine &TM, CodeGenOptLevel OL)
    : SelectionDAGISel(TM, OL) {}

VGPUDAGToDAGISel::~VGPUDAGToDAGISel() = default;

void VGPUDAGToDAGISel::Select(SDNode *N) {
  // A machine node needs no matching; the id of -1 marks it as done for the selection loop.
  if (N->isMachineOpcode()) {
    N->setNodeId(-1);
    return;
  }
  SDLoc DL(N);
  switch (N->getOpcode()) {
  case ISD::BR: {
    // The conditional branch's first operand is its predicate: a jump takes
    // the block alone.
    SDValue Ops[] = {N->getOperand(1), CurDAG->getTargetConstant(0, DL, MVT::i64),
                     N->getOperand(0)};
    // Operand 0 of BR is its chain, and it goes last because a machine node takes its chain after
    // its ordinary operands.
    CurDAG->SelectNodeTo(N, VGPU::JUMP, MVT::Other, Ops);
    return;
  }
  case ISD::FrameIndex: {
    int FI = cast<FrameIndexSDNode>(N)->getIndex();
    SDValue Ops[] = {CurDAG->getTargetFrameIndex(FI, MVT::i32),
                     CurDAG->getTargetConstant(0, DL, MVT::i32),
                     CurDAG->getTargetConstant(1, DL, MVT::i64)};
    // An address that is used as a value needs a register, so it becomes frame index plus 0. The
    // target form of the index keeps it from being selected again.
    CurDAG->SelectNodeTo(N, VGPU::IADDri, MVT::i32, Ops);
    return;
  }
  default:
    break;
  }
  SelectCode(N);
}

bool VGPUDAGToDAGISel::selectFrameAddr(SDValue Addr, SDValue &Base,
                                       SDValue &Offset) {
  // On false, Base and Offset stay unwritten, so a caller may read them only after true.
  auto *FIN = dyn_cast<FrameIndexSDNode>(Addr);
  if (!FIN)
    return false;
  Base = CurDAG->getTargetFrameIndex(FIN->getIndex(), MVT::i32);
  Offset = CurDAG->getTargetConstant(0, SDLoc(Addr), MVT::i32);
  return true;
}

char VGPUDAGToDAGISelLegacy::ID = 0;

VGPUDAGToDAGISelLegacy::VGPUDAGToDAGISelLegacy(VGPUTargetMachine &TM)
    : SelectionDAGISelLegacy(
          ID, std::make_unique<VGPUDAGToDAGISel>(TM, CodeGenOptLevel::Default)) {
}

FunctionPass *llvm::createVGPUDAGToDAGISel(VGPUTargetMachine &TM) {
  return new VGPUDAGToDAGISelLegacy(TM);
}

void llvm::registerVGPUDAGToDAGISel() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUDAGToDAGISel::PassName, "VGPUDAGToDAGISel",
        &VGPUDAGToDAGISelLegacy::ID, nullptr, false, false));
    registerVGPUPassFactory("VGPUDAGToDAGISel", [](const VGPUPassArgs &A) {
      return createVGPUDAGToDAGISel(*A.TM);
    });
  });
}
