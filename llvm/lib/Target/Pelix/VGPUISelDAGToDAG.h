//===- VGPUISelDAGToDAG.h - The SelectionDAG selector -----------*- C++ -*-===//
//
// "VGPU DAG->DAG Pattern Instruction Selection": the selector of LLVM's
// generic route. The fast selector selects the instructions; the DAG lowers
// the formal arguments and whatever the generated rows cover.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ISELDAGTODAG_H
#define VGPU_ISELDAGTODAG_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/CodeGen/SelectionDAGISel.h"

namespace llvm {

class VGPUTargetMachine;

class VGPUDAGToDAGISel : public SelectionDAGISel {
public:
  static constexpr const char *PassName =
      "VGPU DAG->DAG Pattern Instruction Selection";

  VGPUDAGToDAGISel(VGPUTargetMachine &TM, CodeGenOptLevel OL);
  ~VGPUDAGToDAGISel() override;

  void Select(SDNode *N) override;
  // A frame index (or target frame index) as the target frame index and
  // offset 0.
  bool selectFrameAddr(SDValue Addr, SDValue &Base, SDValue &Offset);

#define GET_DAGISEL_DECL
#include "VGPUGenDAGISel.inc"
};

class VGPUDAGToDAGISelLegacy : public SelectionDAGISelLegacy {
public:
  static char ID;
  explicit VGPUDAGToDAGISelLegacy(VGPUTargetMachine &TM);
  StringRef getPassName() const override {
    return VGPUDAGToDAGISel::PassName;
  }

};

FunctionPass *createVGPUDAGToDAGISel(VGPUTargetMachine &TM);
void registerVGPUDAGToDAGISel();

} // namespace llvm

#endif // VGPU_ISELDAGTODAG_H
