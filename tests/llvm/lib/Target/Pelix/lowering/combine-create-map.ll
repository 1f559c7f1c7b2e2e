; Combines and register maps.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed -e '1,/^; FATAL-BEGIN/d' -e '/^; FATAL-END/,$d' -e 's/^; //' %s | { vgpu-llc -run-pass=VGPUInstructionSelector - -o /dev/null 2>&1; echo "exit $?"; } | FileCheck %s --check-prefix=FATAL

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare void @llvm.vgpu.fcombine2.f32(float, float)
declare void @llvm.vgpu.fcombine3.f32(float, float, float)
declare void @llvm.vgpu.fcombine4.f32(float, float, float, float)
declare void @llvm.vgpu.fcombine8.f32(float, float, float, float, float, float, float, float)
declare <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float, float, float, float)
declare <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32, i32)
declare float @llvm.vgpu.fload.component.f32.p0(ptr, i32, i32, i32)

; Four fresh values used elsewhere too: one COMBINEVEC4 over them, in order.
; CHECK-LABEL: name: combine4
; CHECK: [[A:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 1.0
; CHECK: [[B:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 2.0
; CHECK: [[C:%[0-9]+]]:fullrc = FADDrr
; CHECK: [[D:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 4.0
; CHECK: COMBINEVEC4 [[A]], [[B]], [[C]], [[D]], 15
define float @combine4(float %x) {
  %a = fadd float %x, 1.0
  %b = fadd float %x, 2.0
  %c = fadd float %x, 3.0
  %d = fadd float %x, 4.0
  %s0 = fadd float %a, %b
  %s1 = fadd float %c, %d
  %s = fadd float %s0, %s1
  call void @llvm.vgpu.fcombine4.f32(float %a, float %b, float %c, float %d)
  ret float %s
}

; combine3(x, x, y): two distinct registers.
; CHECK-LABEL: name: combine3_repeat
; CHECK: [[X:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 1.0
; CHECK: [[Y:%[0-9]+]]:fullrc = FADDri {{%[0-9]+}}, float 2.0
; CHECK: COMBINEVEC2 [[X]], [[Y]], 15
define float @combine3_repeat(float %p) {
  %x = fadd float %p, 1.0
  %y = fadd float %p, 2.0
  %s = fadd float %x, %y
  call void @llvm.vgpu.fcombine3.f32(float %x, float %x, float %y)
  ret float %s
}

; Nothing for one distinct register, a constant, a folded precision
; conversion, eight or sixteen members, or members whose only uses are
; combines.
; CHECK-LABEL: name: combine_nothing
; CHECK-NOT: COMBINEVEC
; CHECK-LABEL: name: combine_component_loads
define float @combine_nothing(float %p, half %h) {
  %x = fadd float %p, 1.0
  %y = fadd float %p, 2.0
  %s = fadd float %x, %y
  call void @llvm.vgpu.fcombine2.f32(float %x, float %x)
  call void @llvm.vgpu.fcombine2.f32(float %x, float 1.0)
  %hh = fadd half %h, %h
  %e = fpext half %hh to float
  %s2 = fadd float %s, %e
  call void @llvm.vgpu.fcombine2.f32(float %e, float %y)
  call void @llvm.vgpu.fcombine8.f32(float %x, float %y, float %x, float %y, float %x, float %y, float %x, float %y)
  %u = fadd float %p, 3.0
  %v = fadd float %p, 4.0
  call void @llvm.vgpu.fcombine2.f32(float %u, float %v)
  ret float %s2
}

; Component loads that only the combine uses: a combine of two loads of
; four members goes on.
; CHECK: COMBINEVEC4
define void @combine_component_loads(ptr %q, float %p) {
  %a = call float @llvm.vgpu.fload.component.f32.p0(ptr %q, i32 0, i32 0, i32 0)
  %b = call float @llvm.vgpu.fload.component.f32.p0(ptr %q, i32 1, i32 0, i32 0)
  %c = fadd float %p, 1.0
  %d = fadd float %p, 2.0
  %s = fadd float %c, %d
  store float %s, ptr %q
  call void @llvm.vgpu.fcombine4.f32(float %a, float %b, float %c, float %d)
  ret void
}

; A map of fresh values: no copies, the vector is the argument run.
; CHECK-LABEL: name: map_in_place
; CHECK: [[A:%[0-9]+]]:fullrc = FADDri
; CHECK-NOT: fullrc = FMOVrr
; CHECK: $r1_b = FMOVrr [[A]], 1
define <4 x float> @map_in_place(float %p) {
  %a = fadd float %p, 1.0
  %b = fadd float %p, 2.0
  %c = fadd float %p, 3.0
  %d = fadd float %p, 4.0
  %v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float %b, float %c, float %d)
  ret <4 x float> %v
}

; One constant element: four fresh registers, three copies and one move
; with the trailing 1; an undefined element moves 0 with 4194319.
; CHECK-LABEL: name: map_constant
; CHECK: [[V0:%[0-9]+]]:fullrc = FMOVrr [[A:%[0-9]+]], 1
; CHECK-NEXT: [[V1:%[0-9]+]]:fullrc = FMOVri float 2.000000e+00, 1
; CHECK-NEXT: [[V2:%[0-9]+]]:fullrc = FMOVrr [[C:%[0-9]+]], 1
; CHECK-NEXT: [[V3:%[0-9]+]]:fullrc = FMOVri 0, 4194319
; CHECK-NEXT: $r1_b = FMOVrr [[V0]], 1
define <4 x float> @map_constant(float %p) {
  %a = fadd float %p, 1.0
  %c = fadd float %p, 3.0
  %v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float 2.0, float %c, float undef)
  ret <4 x float> %v
}

; Integer constants move by IMOVri.
; CHECK-LABEL: name: map_int
; CHECK: fullrc = FMOVrr %
; CHECK-NEXT: IMOVri -5, 1
define <2 x i32> @map_int(i32 %p) {
  %a = add i32 %p, 1
  %v = call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 %a, i32 -5)
  ret <2 x i32> %v
}

; FATAL-BEGIN
; target triple = "mk4kv1-unknown-unknown"
; declare void @llvm.vgpu.fcombine5.f32(float, float, float, float, float)
; define float @combine5(float %p) {
;   %a = fadd float %p, 1.0
;   %b = fadd float %p, 2.0
;   %s = fadd float %a, %b
;   call void @llvm.vgpu.fcombine5.f32(float %a, float %b, float %a, float %b, float %a)
;   ret float %s
; }
; FATAL-END
; FATAL: a combine of an unsupported size
; FATAL: exit {{[1-9]}}
