; Interpolation, derivatives, bit-field insert and the packed component read.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; From Mk4 a mode-0 interpolation is the flat value.
; RUN: sed 's/mk3av1/mk4kv1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=FLAT

target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 4, i32 0, i32 0>

declare half @llvm.vgpu.interpolate.f16(i32, half, i32, i32, <2 x float>)
declare float @llvm.vgpu.dsx.f32(float)
declare <3 x float> @llvm.vgpu.dsy.v3f32(<3 x float>)
declare <2 x half> @llvm.vgpu.dsxpp.v2f16(<2 x half>)
declare <4 x float> @llvm.vgpu.dsx.v4f32(<4 x float>)
declare i32 @llvm.vgpu.bfi.i32(i32, i32, i32, i32)
declare i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32, i32, i1, i16, i16)

; Mode 1 keeps the half register: BARYi into it with flags 262145. The
; pair's second coordinate is read too, so that it lives up to here.
; CHECK-LABEL: name: interp_keep
; CHECK: [[R:%[0-9]+]]:halfrc = BARYi 5, %[[#IJ:]], 262145, implicit
; CHECK-SAME: %[[#IJ+1]]{{$}}
; CHECK-NOT: CVTr
define half @interp_keep(half %a, half %b, <2 x float> %ij) {
  %v = fadd half %a, %b
  %r = call half @llvm.vgpu.interpolate.f16(i32 1, half %v, i32 5, i32 0, <2 x float> %ij)
  ret half %r
}

; Mode 0 before Mk4: a full temporary (flags 8650753), narrowed with
; trailing 1. From Mk4: FLATi 262145 and the narrowing with trailing 0.
; CHECK-LABEL: name: interp_mode0
; CHECK: [[T:%[0-9]+]]:fullrc = BARYi 5, {{%[0-9]+}}, 8650753
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[T]], 256, 1
; FLAT-LABEL: name: interp_mode0
; FLAT: [[T:%[0-9]+]]:fullrc = FLATi 5, 262145
; FLAT-NEXT: {{%[0-9]+}}:halfrc = CVTr [[T]], 256, 0
define half @interp_mode0(half %a, half %b, <2 x float> %ij) {
  %v = fadd half %a, %b
  %r = call half @llvm.vgpu.interpolate.f16(i32 0, half %v, i32 5, i32 0, <2 x float> %ij)
  ret half %r
}

; dsx of a scalar: the partner register zeroed, the pair read, two
; keep-alive uses that both name the result.
; CHECK-LABEL: name: dsx_scalar
; CHECK: IMOVri 0, 0
; CHECK-NEXT: [[D:%[0-9]+]]:fullrc = FDSX1D [[S:%[0-9]+]], [[S1:%[0-9]+]], 128, 1
; CHECK-NEXT: EXTENDREGUSE2 [[D]], [[S]], 0
; CHECK-NEXT: EXTENDREGUSE2 [[D]], [[S1]], 0
define float @dsx_scalar(float %a, float %b) {
  %x = fadd float %a, %b
  %r = call float @llvm.vgpu.dsx.f32(float %x)
  ret float %r
}

; dsy of three components: type 64, mask 7.
; CHECK-LABEL: name: dsy_vec3
; CHECK: FDSY3D {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 64, 7
define <3 x float> @dsy_vec3(<3 x float> %x) {
  %r = call <3 x float> @llvm.vgpu.dsy.v3f32(<3 x float> %x)
  ret <3 x float> %r
}

; dsxpp of two halves: two full registers, the extra 0, then two
; narrowings into the half result.
; CHECK-LABEL: name: dsxpp_half2
; CHECK: [[D0:%[0-9]+]]:fullrc, [[D1:%[0-9]+]]:fullrc = DSXPP2D {{%[0-9]+}}, {{%[0-9]+}}, 0, 128, 3
; CHECK: {{%[0-9]+}}:halfrc = CVTr [[D0]], 256, 0
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[D1]], 256, 0
define <2 x half> @dsxpp_half2(<2 x half> %x) {
  %r = call <2 x half> @llvm.vgpu.dsxpp.v2f16(<2 x half> %x)
  ret <2 x half> %r
}

; Four components: x to z by the three-component form under mask 7, w by
; the one-component form with its own zeroed partner; all four written.
; CHECK-LABEL: name: dsx_vec4
; CHECK: [[D0:%[0-9]+]]:fullrc, [[D1:%[0-9]+]]:fullrc, [[D2:%[0-9]+]]:fullrc = FDSX3D {{.*}}, 64, 7
; CHECK: [[W:%[0-9]+]]:fullrc = COPY
; CHECK-NEXT: [[Z:%[0-9]+]]:fullrc = IMOVri 0, 0
; CHECK-NEXT: [[D3:%[0-9]+]]:fullrc = FDSX1D [[W]], [[Z]], 128, 1
define <4 x float> @dsx_vec4(<4 x float> %x) {
  %r = call <4 x float> @llvm.vgpu.dsx.v4f32(<4 x float> %x)
  ret <4 x float> %r
}

; bfi(8, 4, i, b): mask 4080 does not fit ten bits.
; CHECK-LABEL: name: bfi_wide
; CHECK: [[K:%[0-9]+]]:fullrc = IMOVri 4080, 0
; CHECK-NEXT: [[S:%[0-9]+]]:fullrc = ISHLri {{%[0-9]+}}, 4, 0
; CHECK-NEXT: [[A:%[0-9]+]]:fullrc = ANDrr [[S]], [[K]], 0
; CHECK-NEXT: [[B:%[0-9]+]]:fullrc = ANDrr {{%[0-9]+}}, [[K]], 65
; CHECK-NEXT: ORrr [[A]], [[B]], 0
; bfi(4, 0, i, b): mask 15, no shift.
; CHECK: ANDri {{%[0-9]+}}, 15, 0
; CHECK-NEXT: ANDri {{%[0-9]+}}, 15, 65
; CHECK-NEXT: ORrr
; bfi(0, 0, i, b): the empty mask keeps b.
; CHECK: ANDri {{%[0-9]+}}, 0, 0
; CHECK-NEXT: ANDri {{%[0-9]+}}, 0, 65
; A computed width and offset: the mask generated, the offset taken mod 32.
; CHECK: [[M:%[0-9]+]]:fullrc = MGENrr
; CHECK-NEXT: [[O:%[0-9]+]]:fullrc = ANDri {{%[0-9]+}}, 31, 0
; CHECK-NEXT: ISHLrr {{%[0-9]+}}, [[O]], 0
define i32 @bfi_wide(i32 %i, i32 %b, i32 %w, i32 %o) {
  %x = call i32 @llvm.vgpu.bfi.i32(i32 8, i32 4, i32 %i, i32 %b)
  %y = call i32 @llvm.vgpu.bfi.i32(i32 4, i32 0, i32 %i, i32 %x)
  %z = call i32 @llvm.vgpu.bfi.i32(i32 0, i32 0, i32 %i, i32 %y)
  %v = call i32 @llvm.vgpu.bfi.i32(i32 %w, i32 %o, i32 %i, i32 %z)
  ret i32 %v
}

; Component 3 in order: left 0, right 30; reversed, bits 0-9: 22 and 22.
; CHECK-LABEL: name: packed_read
; The packed immediate: 1 | c << 25 | r << 30.
; CHECK: ISHLRGBri {{%[0-9]+}}, 0, 100663297
; CHECK-NEXT: ISHRRGBri {{%[0-9]+}}, 30, 100663297
; CHECK: ISHLRGBri {{%[0-9]+}}, 22, 1
; CHECK-NEXT: ISHRRGBri {{%[0-9]+}}, 22, 1
; CHECK: ISHLRGBri {{%[0-9]+}}, 22, 1174405121
; CHECK-NEXT: ISHRRGBri {{%[0-9]+}}, 22, 1174405121
define i32 @packed_read(i32 %x) {
  %a = call i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32 %x, i32 3, i1 0, i16 0, i16 0)
  %b = call i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32 %x, i32 0, i1 0, i16 0, i16 0)
  %c = call i32 @llvm.vgpu.read.rgb10a2.comp.i32(i32 %x, i32 3, i1 1, i16 0, i16 0)
  %s = add i32 %a, %b
  %t = add i32 %s, %c
  ret i32 %t
}
