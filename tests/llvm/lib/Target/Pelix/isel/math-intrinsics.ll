; Arithmetic and math intrinsics by shape, each function verified. Flags:
; write mask 1, modifiers in bits 4-5 (1 negate, 2 absolute value) and 6-7.
; Arguments have no registers yet: they are refused and undefined.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Two processes give the same MIR.
; RUN: t=$(mktemp -d) && vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o $t/a 2>/dev/null && vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o $t/b 2>/dev/null && cmp $t/a $t/b; r=$?; rm -rf $t; exit $r
; RUN: sed 's/mk4kv1/mk2av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK2

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare float @llvm.vgpu.absneg.f32(float, i32)
declare float @llvm.vgpu.floor.f32(float)
declare float @llvm.vgpu.rsq.f32(float)
declare float @llvm.vgpu.rcp.f32(float)
declare float @llvm.cos.f32(float)
declare float @llvm.fabs.f32(float)
declare half @llvm.fabs.f16(half)
declare half @llvm.exp2.f16(half)
declare half @llvm.log2.f16(half)
declare half @llvm.vgpu.rsq.f16(half)
declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8)
declare i32 @llvm.iabs.i32(i32)
declare i32 @llvm.vgpu.iabsneg.i32(i32, i32)
declare i1 @llvm.vgpu.getbit.i32(i32, i32)
declare void @llvm.vgpu.kill(i1)
declare float @llvm.vgpu.fchkpt(i32, float, float)
declare i32 @llvm.vgpu.ichkpt(i32, i32, i32)
declare float @llvm.vgpu.dp3(<4 x float>, <4 x float>)

; absneg mode 1 (negate) over a negation is a copy of the inner value, over
; a negated absolute value the absolute value (2), over an absolute value
; the negated absolute value (3). Check points fold no modifiers, so the
; three stay.
; CHECK-LABEL: name: absneg
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK: [[NN:%[0-9]+]]:fullrc = COPY [[X]]
; CHECK: [[A1:%[0-9]+]]:fullrc = FABSNEGr [[X]], 33
; CHECK: [[A2:%[0-9]+]]:fullrc = FABSNEGr [[X]], 49
; CHECK-NEXT: FCHKPTrr {{%[0-9]+}}, [[NN]], [[A1]], 1
; CHECK-NEXT: $r1_b = FMOVrr [[A2]], 1
define float @absneg(float %x) {
entry:
  %n = call float @llvm.vgpu.absneg.f32(float %x, i32 1)
  %nn = call float @llvm.vgpu.absneg.f32(float %n, i32 1)
  %na = call float @llvm.vgpu.absneg.f32(float %x, i32 2)
  %a1 = call float @llvm.vgpu.absneg.f32(float %na, i32 1)
  %a = call float @llvm.vgpu.absneg.f32(float %x, i32 0)
  %a2 = call float @llvm.vgpu.absneg.f32(float %a, i32 1)
  %c = call float @llvm.vgpu.fchkpt(i32 0, float %nn, float %a1)
  ret float %a2
}

; Unary shapes: a negated argument folds into bits 4-5 of the user, so
; does fabs (into rcp); the integer absolute value is IABSNEGr with 2.
; CHECK-LABEL: name: unary
; CHECK: [[Q:%[0-9]+]]:fullrc = FRSQr [[X:%[0-9]+]], 17
; CHECK: [[C:%[0-9]+]]:fullrc = FCOSr [[Q]], 1
; CHECK: fullrc = FRCPr [[C]], 33
; CHECK: fullrc = IABSNEGr {{%[0-9]+}}, 33
define float @unary(float %x, i32 %i) {
entry:
  %n = call float @llvm.vgpu.absneg.f32(float %x, i32 1)
  %q = call float @llvm.vgpu.rsq.f32(float %n)
  %c = call float @llvm.cos.f32(float %q)
  %r = call float @llvm.fabs.f32(float %c)
  %p = call float @llvm.vgpu.rcp.f32(float %r)
  %ia = call i32 @llvm.iabs.i32(i32 %i)
  ret float %p
}

; f16: fabs gives HFABSNEGr with the absolute value; exp2, log2 and rsq take
; their H forms from generation 5 on, the older forms before.
; CHECK-LABEL: name: half
; CHECK: halfrc = HEXP2Hr
; CHECK: halfrc = HLOG2Hr
; CHECK: halfrc = HRSQHr
; CHECK: halfrc = HFABSNEGr {{%[0-9]+}}, 33
; MK2-LABEL: name: half
; MK2: halfrc = HEXP2r
; MK2: halfrc = HLOG2r
; MK2: halfrc = HRSQr
define half @half(float %x) {
entry:
  %h = call half @llvm.vorx.f322f16.f16.f32(float %x, i1 false, i8 0)
  %e = call half @llvm.exp2.f16(half %h)
  %l = call half @llvm.log2.f16(half %e)
  %r = call half @llvm.vgpu.rsq.f16(half %l)
  %a = call half @llvm.fabs.f16(half %r)
  ret half %a
}

; A bit test whose value feeds one branch defines a predicate directly, so
; does one whose users all kill; one that feeds anything else is computed
; into a full register and converted into the half register of the i1.
; CHECK-LABEL: name: getbit
; CHECK: bb.0.entry:
; CHECK: [[P:%[0-9]+]]:predrc = GETBITrr
; CHECK: BRANCH [[P]]
; CHECK: bb.1.t:
; CHECK: [[K:%[0-9]+]]:predrc = GETBITrr
; CHECK-NEXT: KILLFIBER [[K]], 1
; CHECK: [[D:%[0-9]+]]:fullrc = GETBITrr
; CHECK-NEXT: halfrc = CVTr [[D]], 1284, 1
define i32 @getbit(i32 %x, i32 %y) {
entry:
  %b = call i1 @llvm.vgpu.getbit.i32(i32 %x, i32 %y)
  br i1 %b, label %t, label %f
t:
  %c = call i1 @llvm.vgpu.getbit.i32(i32 %y, i32 %x)
  call void @llvm.vgpu.kill(i1 %c)
  br label %f
f:
  %d = call i1 @llvm.vgpu.getbit.i32(i32 %x, i32 %x)
  %e = zext i1 %d to i32
  ret i32 %e
}

; kill reads a predicate; check points three general sources; dot products
; are two-source pseudos with a flags immediate.
; CHECK-LABEL: name: shapes
; CHECK: fullrc = PSEUDO_DP3rr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: fullrc = ICHKPTrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: fullrc = FCHKPTrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: KILLFIBER {{%[0-9]+}}, 1
define float @shapes(i1 %k, i32 %i, float %x, <4 x float> %u, <4 x float> %v) {
entry:
  %d = call float @llvm.vgpu.dp3(<4 x float> %u, <4 x float> %v)
  %ic = call i32 @llvm.vgpu.ichkpt(i32 %i, i32 %i, i32 %i)
  %fc = call float @llvm.vgpu.fchkpt(i32 %i, float %x, float %d)
  call void @llvm.vgpu.kill(i1 %k)
  ret float %fc
}

; Two-operand tables through emitBinaryOp: iadd.sat on i16 from the HIADD
; family with bit 11, iadd.shr on i32 from IADD with bit 10, LLVM's smax
; from IMAX; compares through emitCompare.
; CHECK-LABEL: name: tables
; CHECK-DAG: halfrc = HIADDrr {{%[0-9]+}}, {{%[0-9]+}}, 2049
; CHECK-DAG: fullrc = IADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1025
; CHECK-DAG: fullrc = IMAXrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-DAG: fullrc = FMINrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-DAG: ICMP32rr
define i32 @tables(i32 %a, i32 %b, float %x) {
entry:
  %h = call i16 @llvm.vorx.s322s16.i16.i32(i32 %a, i1 false, i8 0)
  %s = call i16 @llvm.vgpu.iadd.sat.i16(i16 %h, i16 %h)
  %r = call i32 @llvm.vgpu.iadd.shr.i32(i32 %a, i32 %b)
  %m = call i32 @llvm.smax.i32(i32 %r, i32 %b)
  %f = call float @llvm.vgpu.min.f32(float %x, float %x)
  %c = call i32 @llvm.vgpu.icmpx.i32.i32(i32 %m, i32 %a, i32 40, i32 1)
  ret i32 %c
}
declare i16 @llvm.vorx.s322s16.i16.i32(i32, i1, i8)
declare i16 @llvm.vgpu.iadd.sat.i16(i16, i16)
declare i32 @llvm.vgpu.iadd.shr.i32(i32, i32)
declare i32 @llvm.smax.i32(i32, i32)
declare float @llvm.vgpu.min.f32(float, float)
declare i32 @llvm.vgpu.icmpx.i32.i32(i32, i32, i32, i32)
