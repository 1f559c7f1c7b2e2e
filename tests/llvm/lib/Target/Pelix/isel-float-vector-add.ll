; A float vector add or subtract that reaches the selector whole (no
; preparation before it) is selected lane by lane: each lane's add at the
; element's precision (FADD on f32, HFADD on f16), reading the same lane of
; both operands and writing its own result register; a subtraction negates
; the second source (flags 0x41).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; REFUSED-NOT: {{refused: (fadd|fsub)}}

; CHECK-LABEL: name: fadd_fsub_v3
; CHECK-NOT: HFADD
; CHECK:      %[[S0:[0-9]+]]:fullrc = FADDrr %[[X0:[0-9]+]], %[[Y0:[0-9]+]], 1
; CHECK-NEXT: %[[S1:[0-9]+]]:fullrc = FADDrr %[[X1:[0-9]+]], %[[Y1:[0-9]+]], 1
; CHECK-NEXT: %[[S2:[0-9]+]]:fullrc = FADDrr %[[X2:[0-9]+]], %[[Y2:[0-9]+]], 1
; CHECK-NEXT: %[[D0:[0-9]+]]:fullrc = FADDrr %[[S0]], %[[Y0]], 65
; CHECK-NEXT: %[[D1:[0-9]+]]:fullrc = FADDrr %[[S1]], %[[Y1]], 65
; CHECK-NEXT: %[[D2:[0-9]+]]:fullrc = FADDrr %[[S2]], %[[Y2]], 65
; CHECK-NEXT: $r1_b = FMOVrr %[[D0]], 1
; CHECK-NEXT: $r1_c = FMOVrr %[[D1]], 1
; CHECK-NEXT: $r1_d = FMOVrr %[[D2]], 1
define <3 x float> @fadd_fsub_v3(float %x0, float %x1, float %x2, float %y0, float %y1, float %y2) {
  %x = insertelement <3 x float> undef, float %x0, i32 0
  %x.1 = insertelement <3 x float> %x, float %x1, i32 1
  %x.2 = insertelement <3 x float> %x.1, float %x2, i32 2
  %y = insertelement <3 x float> undef, float %y0, i32 0
  %y.1 = insertelement <3 x float> %y, float %y1, i32 1
  %y.2 = insertelement <3 x float> %y.1, float %y2, i32 2
  %s = fadd <3 x float> %x.2, %y.2
  %d = fsub <3 x float> %s, %y.2
  ret <3 x float> %d
}

; Half lanes against a constant vector: each lane subtracts its own
; constant (1.0 and 2.0).
; CHECK-LABEL: name: fsub_v2h_constant
; CHECK-NOT: FADDrr
; CHECK-DAG:  %[[C0:[0-9]+]]:halfrc = HFMOVri half 0xH3C00, 1
; CHECK-DAG:  %[[C1:[0-9]+]]:halfrc = HFMOVri half 0xH4000, 1
; CHECK:      %[[D0:[0-9]+]]:halfrc = HFADDrr %{{[0-9]+}}, %[[C0]], 65
; CHECK-NEXT: %[[D1:[0-9]+]]:halfrc = HFADDrr %{{[0-9]+}}, %[[C1]], 65
; CHECK-NEXT: $hr0_a = HFMOVrr %[[D0]], 1
; CHECK-NEXT: $hr0_b = HFMOVrr %[[D1]], 1
define <2 x half> @fsub_v2h_constant(half %x0, half %x1) {
  %x = insertelement <2 x half> undef, half %x0, i32 0
  %x.1 = insertelement <2 x half> %x, half %x1, i32 1
  %d = fsub <2 x half> %x.1, <half 1.0, half 2.0>
  ret <2 x half> %d
}
