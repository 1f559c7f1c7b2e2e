; Vector arithmetic reaches the selectors lane by lane: selection
; preparation splits each vector operation into one operation a lane, so
; every lane is computed from its own operands, at its own precision.
; RUN: vgpu-llc -run-pass=VGPUISelPrepare,VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUISelPrepare,VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; REFUSED-NOT: {{refused: (fdiv|sdiv|urem|fadd|fmul|trunc|sext|zext)}}

; Two float lanes: each lane's reciprocal of its own divisor times its own
; dividend, each quotient in its own return register.
; CHECK-LABEL: name: fdiv_lanes
; CHECK:      %[[A0:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B0:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[R0:[0-9]+]]:fullrc = FRCPr %[[B0]], 0
; CHECK-NEXT: %[[Q0:[0-9]+]]:fullrc = FMULrr %[[A0]], %[[R0]], 1
; CHECK-NEXT: %[[A1:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[B1:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[R1:[0-9]+]]:fullrc = FRCPr %[[B1]], 0
; CHECK-NEXT: %[[Q1:[0-9]+]]:fullrc = FMULrr %[[A1]], %[[R1]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[Q0]], 1
; CHECK-NEXT: $r1_c = FMOVrr %[[Q1]], 1
define <2 x float> @fdiv_lanes(float %a0, float %a1, float %b0, float %b1) {
  %a = insertelement <2 x float> undef, float %a0, i32 0
  %a.1 = insertelement <2 x float> %a, float %a1, i32 1
  %b = insertelement <2 x float> undef, float %b0, i32 0
  %b.1 = insertelement <2 x float> %b, float %b1, i32 1
  %q = fdiv <2 x float> %a.1, %b.1
  ret <2 x float> %q
}

; Integer quotient and remainder: one 32-bit sequence a lane and
; operation, four reciprocals in all.
; CHECK-LABEL: name: sdiv_urem_lanes
; CHECK-COUNT-4: FRCPr
; CHECK-NOT: FRCPr
; CHECK: RETn 0, implicit $r1_b, implicit $r1_c
define <2 x i32> @sdiv_urem_lanes(i32 %a0, i32 %a1, i32 %b0, i32 %b1) {
  %a = insertelement <2 x i32> undef, i32 %a0, i32 0
  %a.1 = insertelement <2 x i32> %a, i32 %a1, i32 1
  %b = insertelement <2 x i32> undef, i32 %b0, i32 0
  %b.1 = insertelement <2 x i32> %b, i32 %b1, i32 1
  %q = sdiv <2 x i32> %a.1, %b.1
  %r = urem <2 x i32> %q, %b.1
  ret <2 x i32> %r
}

; A float vector sum is a full-precision add a lane (not one half add of
; one lane); a half vector's lanes use the half add; a product by a splat
; multiplies every lane by the one splat register.
; CHECK-LABEL: name: fadd_lanes
; CHECK-NOT: HFADD
; CHECK-COUNT-3: FADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NOT: HFADD
; CHECK-LABEL: name: hadd_lanes
; CHECK-COUNT-2: HFADDrr {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NOT: FADDrr
; CHECK-LABEL: name: fmul_lanes
; CHECK: FMULrr {{%[0-9]+}}, %[[Y:[0-9]+]], 1
; CHECK: FMULrr {{%[0-9]+}}, %[[Y]], 1
; CHECK: FMULrr {{%[0-9]+}}, %[[Y]], 1
define <3 x float> @fadd_lanes(float %x0, float %x1, float %x2, float %y0, float %y1, float %y2) {
  %x = insertelement <3 x float> undef, float %x0, i32 0
  %x.1 = insertelement <3 x float> %x, float %x1, i32 1
  %x.2 = insertelement <3 x float> %x.1, float %x2, i32 2
  %y = insertelement <3 x float> undef, float %y0, i32 0
  %y.1 = insertelement <3 x float> %y, float %y1, i32 1
  %y.2 = insertelement <3 x float> %y.1, float %y2, i32 2
  %s = fadd <3 x float> %x.2, %y.2
  ret <3 x float> %s
}

define <2 x half> @hadd_lanes(half %x0, half %x1, half %y0, half %y1) {
  %x = insertelement <2 x half> undef, half %x0, i32 0
  %x.1 = insertelement <2 x half> %x, half %x1, i32 1
  %y = insertelement <2 x half> undef, half %y0, i32 0
  %y.1 = insertelement <2 x half> %y, half %y1, i32 1
  %s = fadd <2 x half> %x.1, %y.1
  ret <2 x half> %s
}

define <3 x float> @fmul_lanes(float %x0, float %x1, float %x2, float %y0) {
  %x = insertelement <3 x float> undef, float %x0, i32 0
  %x.1 = insertelement <3 x float> %x, float %x1, i32 1
  %x.2 = insertelement <3 x float> %x.1, float %x2, i32 2
  %y = insertelement <3 x float> undef, float %y0, i32 0
  %y.1 = shufflevector <3 x float> %y, <3 x float> undef, <3 x i32> zeroinitializer
  %p = fmul <3 x float> %x.2, %y.1
  ret <3 x float> %p
}

; Integer casts of vectors: one conversion a lane from its own lane (they
; stopped the selector, which takes scalar casts only). Each lane is cut
; to s16 and widened back signed (s16 to s32) and unsigned (u16 to u32).
; CHECK-LABEL: name: int_cast_lanes
; CHECK:      %[[A0:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[T0:[0-9]+]]:halfrc = CVTr %[[A0]], 1284, 1
; CHECK-NEXT: %[[A1:[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: %[[T1:[0-9]+]]:halfrc = CVTr %[[A1]], 1284, 1
; CHECK-NEXT: %[[S0:[0-9]+]]:fullrc = CVTr %[[T0]], 1029, 1
; CHECK-NEXT: %[[S1:[0-9]+]]:fullrc = CVTr %[[T1]], 1029, 1
; CHECK-NEXT: %[[Z0:[0-9]+]]:fullrc = CVTr %[[T0]], 515, 1
; CHECK-NEXT: %[[Z1:[0-9]+]]:fullrc = CVTr %[[T1]], 515, 1
; CHECK-NEXT: %[[R0:[0-9]+]]:fullrc = IADDrr %[[S0]], %[[Z0]], 1
; CHECK-NEXT: %[[R1:[0-9]+]]:fullrc = IADDrr %[[S1]], %[[Z1]], 1
; CHECK-NEXT: $r1_b = FMOVrr %[[R0]], 1
; CHECK-NEXT: $r1_c = FMOVrr %[[R1]], 1
define <2 x i32> @int_cast_lanes(i32 %a0, i32 %a1) {
  %a = insertelement <2 x i32> undef, i32 %a0, i32 0
  %a.1 = insertelement <2 x i32> %a, i32 %a1, i32 1
  %t = trunc <2 x i32> %a.1 to <2 x i16>
  %s = sext <2 x i16> %t to <2 x i32>
  %z = zext <2 x i16> %t to <2 x i32>
  %r = add <2 x i32> %s, %z
  ret <2 x i32> %r
}
