//===- VGPUInstrDAG.td - SelectionDAG nodes and patterns ----*- tablegen -*-===//
//
// The target nodes the DAG selector matches and their rows. Every node but
// the call sequence carries a final flags operand, an i64 target constant
// that becomes the instruction's last operand. Functions are otherwise
// selected by the fast selector; the DAG sees the argument lowering and what
// these rows cover.
//
//===----------------------------------------------------------------------===//

def tfpimm : SDNode<"ISD::TargetConstantFP", SDTFPLeaf, [], "ConstantFPSDNode">;
// A floating immediate is encoded by its bit pattern.
def fpimmbits : SDNodeXForm<tfpimm, [{
  return CurDAG->getTargetConstant(
      N->getValueAPF().bitcastToAPInt().getZExtValue(), SDLoc(N), MVT::i32);
}]>;

// A frame index as an address: the target frame index and offset 0.
def FrameAddr : ComplexPattern<i32, 2, "selectFrameAddr",
                               [frameindex, tframeindex], []>;

def SDT_VGPULoad : SDTypeProfile<1, 3, [SDTCisVT<1, i32>, SDTCisVT<2, i32>]>;
def SDT_VGPUBin : SDTypeProfile<1, 3, []>;
def SDT_VGPUMove : SDTypeProfile<1, 2, []>;
def SDT_VGPUCall : SDTypeProfile<0, -1, [SDTCisVT<0, i32>]>;
def SDT_VGPURet : SDTypeProfile<0, -1, []>;
def SDT_VGPUBranch : SDTypeProfile<0, 3, [SDTCisVT<0, i1>, SDTCisVT<1, OtherVT>]>;
def SDT_VGPUJump : SDTypeProfile<0, 2, [SDTCisVT<0, OtherVT>]>;
def SDT_VGPUGetOne : SDTypeProfile<0, 2, [SDTCisVT<0, OtherVT>]>;
def SDT_VGPUKill : SDTypeProfile<0, 2, [SDTCisVT<0, i1>]>;
def SDT_VGPUCallSeqStart : SDCallSeqStart<[SDTCisVT<0, i32>, SDTCisVT<1, i32>]>;
def SDT_VGPUCallSeqEnd : SDCallSeqEnd<[SDTCisVT<0, i32>, SDTCisVT<1, i32>]>;

def VGPUload : SDNode<"VGPUISD::LOAD", SDT_VGPULoad, [SDNPHasChain, SDNPMayLoad]>;
def VGPUload16z : SDNode<"VGPUISD::LOAD16Z", SDT_VGPULoad, [SDNPHasChain, SDNPMayLoad]>;
def VGPUload8s : SDNode<"VGPUISD::LOAD8S", SDT_VGPULoad, [SDNPHasChain, SDNPMayLoad]>;
def VGPUload8z : SDNode<"VGPUISD::LOAD8Z", SDT_VGPULoad, [SDNPHasChain, SDNPMayLoad]>;
def VGPUiadd : SDNode<"VGPUISD::IADD", SDT_VGPUBin>;
def VGPUsrl : SDNode<"VGPUISD::SRL", SDT_VGPUBin>;
def VGPUand : SDNode<"VGPUISD::AND", SDT_VGPUBin>;
def VGPUmovei32 : SDNode<"VGPUISD::MOVE_I32", SDT_VGPUMove>;
def VGPUmovei16 : SDNode<"VGPUISD::MOVE_I16", SDT_VGPUMove>;
def VGPUmovef32 : SDNode<"VGPUISD::MOVE_F32", SDT_VGPUMove>;
def VGPUmovef16 : SDNode<"VGPUISD::MOVE_F16", SDT_VGPUMove>;
def VGPUjump : SDNode<"VGPUISD::JUMP", SDT_VGPUCall,
                      [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue, SDNPVariadic]>;
def VGPUret : SDNode<"VGPUISD::RET", SDT_VGPURet,
                     [SDNPHasChain, SDNPOptInGlue, SDNPVariadic]>;
def VGPUbranch : SDNode<"VGPUISD::BRANCH", SDT_VGPUBranch, [SDNPHasChain]>;
def VGPUbr : SDNode<"VGPUISD::BR", SDT_VGPUJump, [SDNPHasChain]>;
def VGPUgetone : SDNode<"VGPUISD::GETONE", SDT_VGPUGetOne, [SDNPHasChain]>;
def VGPUkill : SDNode<"VGPUISD::KILL", SDT_VGPUKill, [SDNPHasChain]>;
def VGPUcallseq_start : SDNode<"ISD::CALLSEQ_START", SDT_VGPUCallSeqStart,
                               [SDNPHasChain, SDNPOutGlue]>;
def VGPUcallseq_end : SDNode<"ISD::CALLSEQ_END", SDT_VGPUCallSeqEnd,
                             [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue]>;

// Frame loads.
def : Pat<(i32 (VGPUload (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (ILOADp $fi, $z, $off, $f)>;
def : Pat<(f32 (VGPUload (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (FLOADp $fi, $z, $off, $f)>;
def : Pat<(i16 (VGPUload16z (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (HILOADp $fi, $z, $off, $f)>;
def : Pat<(f16 (VGPUload16z (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (HFLOADp $fi, $z, $off, $f)>;
def : Pat<(i8 (VGPUload8s (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (BLOADS8p $fi, $z, $off, $f)>;
def : Pat<(i8 (VGPUload8z (FrameAddr i32:$fi, i32:$z), (i32 timm:$off), (i64 timm:$f))),
          (BLOADZ8p $fi, $z, $off, $f)>;

// Half integer arithmetic: immediate second, immediate first, registers.
multiclass VGPUHalfBin<SDNode Op, Instruction RI, Instruction IR, Instruction RR> {
  def : Pat<(i16 (Op i16:$a, (i32 timm:$b), (i64 timm:$f))), (RI $a, $b, $f)>;
  def : Pat<(i16 (Op (i32 timm:$a), i16:$b, (i64 timm:$f))), (IR $a, $b, $f)>;
  def : Pat<(i16 (Op i16:$a, i16:$b, (i64 timm:$f))), (RR $a, $b, $f)>;
}
defm : VGPUHalfBin<VGPUiadd, HIADDri, HIADDir, HIADDrr>;
defm : VGPUHalfBin<VGPUsrl, HISHRri, HISHRir, HISHRrr>;
defm : VGPUHalfBin<VGPUand, HANDri, HANDir, HANDrr>;

// Moves of an immediate or a register.
def : Pat<(i32 (VGPUmovei32 (i32 timm:$s), (i64 timm:$f))), (IMOVri $s, $f)>;
def : Pat<(i32 (VGPUmovei32 i32:$s, (i64 timm:$f))), (IMOVrr $s, $f)>;
def : Pat<(i16 (VGPUmovei16 (i32 timm:$s), (i64 timm:$f))), (HIMOVri $s, $f)>;
def : Pat<(i16 (VGPUmovei16 i16:$s, (i64 timm:$f))), (HIMOVrr $s, $f)>;
def : Pat<(f32 (VGPUmovef32 (f32 tfpimm:$s), (i64 timm:$f))),
          (FMOVri (fpimmbits $s), $f)>;
def : Pat<(f32 (VGPUmovef32 f32:$s, (i64 timm:$f))), (FMOVrr $s, $f)>;
def : Pat<(f16 (VGPUmovef16 (f16 tfpimm:$s), (i64 timm:$f))),
          (HFMOVri (fpimmbits $s), $f)>;
def : Pat<(f16 (VGPUmovef16 f16:$s, (i64 timm:$f))), (HFMOVrr $s, $f)>;

// Calls and the call sequence.
def : Pat<(VGPUjump (i32 tglobaladdr:$c), (i64 timm:$f)), (CALL $c, $f)>;
def : Pat<(VGPUjump (i32 texternalsym:$c), (i64 timm:$f)), (CALLs $c, $f)>;
def : Pat<(VGPUcallseq_start timm:$a, timm:$b), (ADJCALLSTACKDOWN $a, $b)>;
def : Pat<(VGPUcallseq_end timm:$a, timm:$b), (ADJCALLSTACKUP $a, $b)>;

// Control.
def : Pat<(VGPUret (i64 timm:$f)), (RETn $f)>;
def : Pat<(VGPUbranch i1:$c, bb:$d, (i64 timm:$f)), (BRANCH $c, $d, $f)>;
def : Pat<(VGPUbr bb:$d, (i64 timm:$f)), (JUMP $d, $f)>;
def : Pat<(VGPUgetone bb:$b, (i64 timm:$f)), (GETONE bb:$b, $f)>;
def : Pat<(VGPUkill i1:$c, (i64 timm:$f)), (KILLFIBER $c, $f)>;
