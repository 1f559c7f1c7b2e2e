; Image operations, CONV, RBI and the shuffles of kernels.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare <4 x float> @llvm.vgpu.conv.p1(ptr addrspace(1), i32, <2 x float>, <2 x i16>, <4 x half>, i8, i32)
declare <4 x half> @llvm.vgpu.rbi.p1(ptr addrspace(1), <4 x half>, <4 x half>, i32, <2 x i32>)
declare <4 x float> @llvm.vgpu.gfx.img.v4f32.i32.v2f32.i32.i32.v2f32(i32, <2 x float>, i32, <2 x i32>, i32, <2 x float>, i32)
declare <4 x i32> @llvm.vgpu.gfx.img.v4i32.i32.v2i32.i32.i32.v2f32(i32, <2 x i32>, i32, <2 x i32>, i32, <2 x float>, i32)
declare <4 x i16> @llvm.vgpu.gfx.img.v4i16.i32.v2i16.i32.i32.v2f32(i32, <2 x i16>, i32, <2 x i32>, i32, <2 x float>, i32)
declare float @llvm.vgpu.fshuffle.f32.f32.i32(float, i32, i32, i32, i32)
declare half @llvm.vgpu.fshuffle.f16.f16.f16(half, i32, i32, half, i32)
declare i32 @llvm.vgpu.ishuffle.i32.i32.i32(i32, i32, i32, i32, i32)

; Mode enable 0: mode 4294967295, argument 5 unread. The image argument has no
; slot chain: the register form, the image half by 0x504 from its register.
; CHECK-LABEL: name: conv_mode_off
; CHECK: CVTr {{%[0-9]+}}, 515, 0
; CHECK-NEXT: ISHLri {{%[0-9]+}}, 16, 0
; CHECK-NEXT: CVTr
; CHECK-NEXT: ORrr
; CHECK: [[S:%[0-9]+]]:halfrc = HIMOVri 0, 0
; CHECK-NEXT: [[I:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; CHECK-NEXT: CONVr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, [[I]], [[S]], 4294967295, 0, 15
define <4 x float> @conv_mode_off(ptr addrspace(1) %img, <2 x float> %c, <2 x i16> %a, <4 x half> %b) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x float> @llvm.vgpu.conv.p1(ptr addrspace(1) %i, i32 16, <2 x float> %c, <2 x i16> %a, <4 x half> %b, i8 7, i32 0)
  ret <4 x float> %r
}

; Mode 7 & 3; a new constant sampler takes the next slot.
; CHECK-LABEL: name: conv_mode7
; CHECK: HIMOVri 1, 0
; CHECK: CONVr {{.*}}, 3, 0, 15
define <4 x float> @conv_mode7(ptr addrspace(1) %img, <2 x float> %c, <2 x i16> %a, <4 x half> %b) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x float> @llvm.vgpu.conv.p1(ptr addrspace(1) %i, i32 17, <2 x float> %c, <2 x i16> %a, <4 x half> %b, i8 7, i32 1)
  ret <4 x float> %r
}

; The words (B << 16) | A for each component.
; CHECK-LABEL: name: rbi
; CHECK-COUNT-8: CVTr {{%[0-9]+}}, 515, 1
; CHECK-COUNT-4: ISHLri {{%[0-9]+}}, 16, 1
; CHECK-COUNT-4: ORrr
; CHECK-NEXT: {{%[0-9]+}}:halfrc, {{%[0-9]+}}:halfrc, {{%[0-9]+}}:halfrc, {{%[0-9]+}}:halfrc = RBI {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 3, 0, 15
define <4 x half> @rbi(i32 %e) {
  %r = call <4 x half> @llvm.vgpu.rbi.p1(ptr addrspace(1) inttoptr (i32 3 to ptr addrspace(1)), <4 x half> <half 0xH0001, half 0xH0002, half 0xH0003, half 0xH0004>, <4 x half> <half 0xH0005, half 0xH0006, half 0xH0007, half 0xH0008>, i32 %e, <2 x i32> zeroinitializer)
  ret <4 x half> %r
}

; D0 = 11: texture flags 192; no second source.
; CHECK-LABEL: name: img_hof
; CHECK-NOT: IFAKEMOVA1
; CHECK: IMGhof {{%[0-9]+}}, {{%[0-9]+}}, 5, 2, 4, 192, 15
define <4 x float> @img_hof(<2 x float> %c, <2 x float> %s) {
  %r = call <4 x float> @llvm.vgpu.gfx.img.v4f32.i32.v2f32.i32.i32.v2f32(i32 2, <2 x float> %c, i32 5, <2 x i32> <i32 11, i32 0>, i32 4, <2 x float> %s, i32 0)
  ret <4 x float> %r
}

; No second image slot; the float second source unchanged loads HW_A1.
; CHECK-LABEL: name: img_pcmn
; CHECK: $hw_a1 = IFAKEMOVA1 [[S:%[0-9]+]], undef $hw_null0, undef $hw_null0, 0
; CHECK-NEXT: IMGpcmn {{%[0-9]+}}, {{%[0-9]+}}, 5, 2, [[S]], {{%[0-9]+}}, $hw_a1, 136, 15
define <4 x float> @img_pcmn(<2 x float> %c, <2 x float> %s) {
  %r = call <4 x float> @llvm.vgpu.gfx.img.v4f32.i32.v2f32.i32.i32.v2f32(i32 2, <2 x float> %c, i32 5, <2 x i32> <i32 7, i32 0>, i32 4, <2 x float> %s, i32 1)
  ret <4 x float> %r
}

; Integer coordinates to float (0x501), the float second source to s32, the
; result through float registers to s32 (0x105).
; CHECK-LABEL: name: img_sad
; CHECK-COUNT-2: CVTr {{%[0-9]+}}, 1281, 0
; CHECK: [[S:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 261, 0
; CHECK: $hw_a1 = IFAKEMOVA1 [[S]]
; CHECK-NEXT: {{%[0-9]+}}:fullfrc, {{.*}} = IMGsad {{%[0-9]+}}, {{%[0-9]+}}, 5, 2, 4, [[S]], {{%[0-9]+}}, $hw_a1, 128, 15
; CHECK-COUNT-4: CVTr {{%[0-9]+}}, 261, 0
define <4 x i32> @img_sad(<2 x i32> %c, <2 x float> %s) {
  %r = call <4 x i32> @llvm.vgpu.gfx.img.v4i32.i32.v2i32.i32.i32.v2f32(i32 2, <2 x i32> %c, i32 5, <2 x i32> <i32 17, i32 0>, i32 4, <2 x float> %s, i32 2)
  ret <4 x i32> %r
}

; Half coordinates (0x401), an unsigned 16-bit result (0x102), D0 = 14: 136.
; CHECK-LABEL: name: img_ssd_u16
; CHECK-COUNT-2: CVTr {{%[0-9]+}}, 1025, 0
; CHECK: IMGssd {{.*}}, $hw_a1, 136, 15
; CHECK-COUNT-4: {{%[0-9]+}}:halfrc = CVTr {{%[0-9]+}}, 258, 0
define <4 x i16> @img_ssd_u16(<2 x i16> %c, <2 x float> %s) {
  %r = call <4 x i16> @llvm.vgpu.gfx.img.v4i16.i32.v2i16.i32.i32.v2f32(i32 2, <2 x i16> %c, i32 5, <2 x i32> <i32 14, i32 4>, i32 4, <2 x float> %s, i32 3)
  ret <4 x i16> %r
}

; Mode 3 | 16 = 19; immediates keep R0 alone live.
; CHECK-LABEL: name: shuffle_imm
; CHECK: [[V:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: USHFL32ii [[V]], 1, 19, 5, 1
; CHECK-NEXT: EXTENDREGUSE [[V]], 0
define float @shuffle_imm(float %v) {
  %r = call float @llvm.vgpu.fshuffle.f32.f32.i32(float %v, i32 1, i32 3, i32 5, i32 4)
  ret float %r
}

; The 16-bit forms for half; a floating second operand.
; CHECK-LABEL: name: shuffle_half
; CHECK: {{%[0-9]+}}:halfrc = USHFL16ri [[V:%[0-9]+]], [[L:%[0-9]+]], 33, half 0xH3C00, 1
; CHECK-NEXT: EXTENDREGUSE2 [[V]], [[L]], 0
define half @shuffle_half(half %v, i32 %l) {
  %r = call half @llvm.vgpu.fshuffle.f16.f16.f16(half %v, i32 %l, i32 1, half 0xH3C00, i32 0)
  ret half %r
}

; CHECK-LABEL: name: shuffle_reg
; CHECK: USHFL32rr {{%[0-9]+}}, {{%[0-9]+}}, 98, {{%[0-9]+}}, 1
define i32 @shuffle_reg(i32 %v, i32 %l, i32 %m) {
  %r = call i32 @llvm.vgpu.ishuffle.i32.i32.i32(i32 %v, i32 %l, i32 2, i32 %m, i32 2)
  ret i32 %r
}

; An undefined second operand is the immediate 0.
; CHECK-LABEL: name: shuffle_undef
; CHECK: USHFL32ii {{%[0-9]+}}, 0, 48, 0, 1
define i32 @shuffle_undef(i32 %v) {
  %r = call i32 @llvm.vgpu.ishuffle.i32.i32.i32(i32 %v, i32 0, i32 0, i32 undef, i32 1)
  ret i32 %r
}
