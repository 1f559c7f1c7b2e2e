; Numeric conversions and rounding. The trailing immediate: bit 0, bit 11
; when a pair that can saturate is asked to, bits 25-26 the rounding code;
; a typed conversion's type immediate is destination + 256 x source (0 f16,
; 1 f32, 2 u16, 3 u32, 4 s16, 5 s32). Arguments have no registers yet: they
; are refused and undefined.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare i32 @llvm.vorx.f322s32.i32.f32(float, i1, i8)
declare i32 @llvm.vorx.s162s32.i32.i16(i16, i1, i8)
declare i16 @llvm.vorx.s322s16.i16.i32(i32, i1, i8)
declare i32 @llvm.vorx.u322u32.i32.i32(i32, i1, i8)
declare float @llvm.vorx.f322f32.f32.f32(float, i1, i8)
declare i32 @llvm.vorx.f322u32.i32.f32(float, i1, i8)
declare i32 @llvm.fptosi.sat.i32.f32(float)
declare i32 @llvm.fptoui.sat.i32.f32(float)
declare i64 @llvm.fptosi.sat.i64.f32(float)
declare float @llvm.vgpu.roundaz.f32(float)
declare float @llvm.vgpu.roundne.f32(float)
declare half @llvm.vgpu.roundne.f16(half)
declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8)
declare i64 @llvm.vgpu.compose.i64(i32, i32)
declare i32 @llvm.vgpu.extract.hi(i64)
declare i32 @llvm.vgpu.extract.lo(i64)

; f32 to s32 with saturation: CVTr 261 with bit 11; s16 to s32 cannot
; saturate: bit 11 stays clear. A constant takes the immediate form.
; CHECK-LABEL: name: typed
; CHECK: fullrc = CVTr {{%[0-9]+}}, 261, 2049
; CHECK: [[S16:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 1
; CHECK-NEXT: fullrc = CVTr [[S16]], 1029, 1
; CHECK: fullrc = IMOVri 7, 1
; CHECK: fullrc = CVTi float 7.000000e+00, 259, 33554433
; CHECK: fullrc = CVTi 7, 1029, 1
define i32 @typed(float %x, i32 %i) {
entry:
  %a = call i32 @llvm.vorx.f322s32.i32.f32(float %x, i1 true, i8 0)
  %h = call i16 @llvm.vorx.s322s16.i16.i32(i32 %i, i1 false, i8 0)
  %b = call i32 @llvm.vorx.s162s32.i32.i16(i16 %h, i1 true, i8 0)
  %c = call i32 @llvm.vorx.u322u32.i32.i32(i32 7, i1 false, i8 0)
  %d = call i32 @llvm.vorx.f322u32.i32.f32(float 7.0, i1 false, i8 1)
  %e = call i32 @llvm.vorx.s162s32.i32.i16(i16 7, i1 false, i8 0)
  ret i32 %a
}

; u32 to u32 without rounding: a COPY of a register, IMOVri of a constant;
; f32 to f32 rounding down is FLOORr (rounding 3 in bits 25-26), to nearest
; even FRNDNEr.
; CHECK-LABEL: name: same
; CHECK-DAG: fullrc = COPY [[I:%[0-9]+]]
; CHECK-DAG: fullrc = IMOVri 7, 1
; CHECK-DAG: fullrc = FLOORr {{%[0-9]+}}, 100663297
; CHECK-DAG: fullrc = FRNDNEr {{%[0-9]+}}, 33554433
define i32 @same(i32 %i, float %x) {
entry:
  %a = call i32 @llvm.vorx.u322u32.i32.i32(i32 %i, i1 false, i8 0)
  %b = call i32 @llvm.vorx.u322u32.i32.i32(i32 7, i1 false, i8 0)
  %f = call float @llvm.vorx.f322f32.f32.f32(float %x, i1 false, i8 3)
  %g = call float @llvm.vorx.f322f32.f32.f32(float %x, i1 false, i8 1)
  ret i32 %a
}

; LLVM's saturating conversions at i32.f32: CVTr 261 and 259 with bit 11.
; CHECK-LABEL: name: saturating
; CHECK-DAG: fullrc = CVTr {{%[0-9]+}}, 261, 2049
; CHECK-DAG: fullrc = CVTr {{%[0-9]+}}, 259, 2049
define i32 @saturating(float %x) {
entry:
  %a = call i32 @llvm.fptosi.sat.i32.f32(float %x)
  %b = call i32 @llvm.fptoui.sat.i32.f32(float %x)
  ret i32 %a
}

; Rounding intrinsics: a legal float immediate stays one, another constant
; is moved into a register first; f16 in half registers.
; CHECK-LABEL: name: rounding
; CHECK-DAG: fullrc = FRNDAZr {{%[0-9]+}}, 1
; CHECK-DAG: fullrc = FRNDNEi float 5.000000e-01, 1
; CHECK-DAG: [[C:%[0-9]+]]:fullrc = FMOVri float 2.500000e+00, 1
; CHECK-DAG: fullrc = FRNDNEr [[C]], 1
; CHECK-DAG: halfrc = HFRNDNEr {{%[0-9]+}}, 1
define float @rounding(float %x) {
entry:
  %a = call float @llvm.vgpu.roundaz.f32(float %x)
  %b = call float @llvm.vgpu.roundne.f32(float 0.5)
  %d = call float @llvm.vgpu.roundne.f32(float 2.5)
  %h = call half @llvm.vorx.f322f16.f16.f32(float %x, i1 false, i8 0)
  %c = call half @llvm.vgpu.roundne.f16(half %h)
  ret float %a
}

; compose.i64 copies the high half into R + 1, then the low half into R.
; CHECK-LABEL: name: compose
; CHECK: [[H:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[L:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: fullrc = COPY [[H]]
; CHECK-NEXT: fullrc = COPY [[L]]
define i32 @compose(i32 %l, i32 %h) {
entry:
  %c = call i64 @llvm.vgpu.compose.i64(i32 %l, i32 %h)
  %hi = call i32 @llvm.vgpu.extract.hi(i64 %c)
  ret i32 %hi
}

; Not selected: f32 to f32 with rounding 5, round-away (4) on a typed
; conversion, which would encode as no rounding, and a saturating
; conversion to i64.
; REFUSED-DAG: refused: call llvm.vorx.f322f32.f32.f32 1
; REFUSED-DAG: refused: call llvm.vorx.f322s32.i32.f32 1
; REFUSED-DAG: refused: call llvm.fptosi.sat.i64.f32 1
define void @unsupported(float %x) {
entry:
  %a = call float @llvm.vorx.f322f32.f32.f32(float %x, i1 false, i8 5)
  %b = call i32 @llvm.vorx.f322s32.i32.f32(float %x, i1 false, i8 4)
  %c = call i64 @llvm.fptosi.sat.i64.f32(float %x)
  ret void
}
