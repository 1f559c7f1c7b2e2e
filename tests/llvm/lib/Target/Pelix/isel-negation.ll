; A negation that reaches the selector (selection preparation turns most of
; them into the absolute/negate intrinsic first) is the absolute/negate move
; with the negate modifier on its source (16, with the write mask 17).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED
; REFUSED-NOT: refused: fneg

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; CHECK-LABEL: name: negations
; CHECK-DAG: %[[A:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-DAG: %[[H:[0-9]+]]:halfrc = IMPLICIT_DEF
; CHECK-DAG: FABSNEGr %[[A]], 17
; CHECK-DAG: HFABSNEGr %[[H]], 17
define float @negations(float %a, half %h) {
  %n = fneg float %a
  %m = fneg half %h
  %x = fpext half %m to float
  %t = fadd float %n, %x
  ret float %t
}
