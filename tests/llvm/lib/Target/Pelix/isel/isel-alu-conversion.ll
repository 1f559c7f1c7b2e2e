; The float extension: a half addition with no other use writes the float
; register itself under the destination-conversion bit 23 (8388609), unless
; "no-dcvt-folding" is set; float to double is a move.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,FOLD
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going -no-dcvt-folding %s -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,NOFOLD

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare half @gh()
declare float @gf()

; CHECK-LABEL: name: folded
; FOLD: [[R:%[0-9]+]]:fullrc = HFADDrr {{%[0-9]+}}, {{%[0-9]+}}, 8388609
; FOLD-NOT: CVTr
; FOLD: $r1_b = FMOVrr [[R]], 1
; NOFOLD: [[H:%[0-9]+]]:halfrc = HFADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; NOFOLD-NEXT: [[R:%[0-9]+]]:fullrc = CVTr [[H]], 1, 1
; NOFOLD-NEXT: $r1_b = FMOVrr [[R]], 1
define float @folded() {
  %x = call half @gh()
  %y = call half @gh()
  %a = fadd half %x, %y
  %e = fpext half %a to float
  ret float %e
}

; A second use of the addition keeps its half result: no fold.
; CHECK-LABEL: name: two_uses
; CHECK: [[H:%[0-9]+]]:halfrc = HFADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NEXT: {{%[0-9]+}}:fullrc = CVTr [[H]], 1, 1
define float @two_uses() {
  %x = call half @gh()
  %y = call half @gh()
  %a = fadd half %x, %y
  %e = fpext half %a to float
  %b = fadd half %a, %a
  %f = fpext half %b to float
  %s = fadd float %e, %f
  ret float %s
}

; CHECK-LABEL: name: to_double
; CHECK: [[X:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: {{%[0-9]+}}:fullrc = FMOVrr [[X]], 1
define void @to_double() {
  %x = call float @gf()
  %e = fpext float %x to double
  ret void
}
