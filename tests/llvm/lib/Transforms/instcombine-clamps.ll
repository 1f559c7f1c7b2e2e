; Float-to-integer conversions of clamped values as saturating vendor
; conversions, in the plain form and in the GPU's canonical form.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefixes=CHECK,PLAIN
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,PLAIN
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine)' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,CANON
; RUN: opt -S -verify-each -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine)' %s \
; RUN:   | FileCheck %s --check-prefix=MK1

declare float @llvm.vgpu.min.f32(float, float)
declare float @llvm.vgpu.max.f32(float, float)
declare half @llvm.vgpu.min.f16(half, half)
declare half @llvm.vgpu.max.f16(half, half)
declare <4 x float> @llvm.vgpu.min.v4f32(<4 x float>, <4 x float>)
declare <4 x float> @llvm.vgpu.max.v4f32(<4 x float>, <4 x float>)
declare float @ordinary.min(float, float)
declare float @ordinary.max(float, float)

; The truncating forms, min over max and max over min.
; CHECK-LABEL: define i16 @u16_trunc(
; CHECK:         [[R:%.*]] = call i16 @llvm.vorx.f322u16.i16.f32(float %x, i1 true, i8 0)
; CHECK-NEXT:    ret i16 [[R]]
define i16 @u16_trunc(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65535.0)
  %c = fptoui float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; CHECK-LABEL: define i16 @u16_trunc_swapped(
; CHECK:         call i16 @llvm.vorx.f322u16.i16.f32(float %x, i1 true, i8 0)
define i16 @u16_trunc_swapped(float %x) {
  %a = call float @llvm.vgpu.min.f32(float %x, float 65535.0)
  %b = call float @llvm.vgpu.max.f32(float %a, float 0.0)
  %c = fptoui float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; CHECK-LABEL: define i16 @s16_trunc(
; CHECK:         call i16 @llvm.vorx.f322s16.i16.f32(float %x, i1 true, i8 0)
define i16 @s16_trunc(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float -32768.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 32767.0)
  %c = fptosi float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; 65536.0 under a truncation: kept.
; CHECK-LABEL: define i16 @u16_trunc_65536(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret i16
define i16 @u16_trunc_65536(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65536.0)
  %c = fptoui float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; Directly to i16: 65536.0 folds in the plain form; the canonical form of a
; float is a truncation of the 32-bit conversion, which wraps 65536.0 to 0,
; so it stays. 65535.0 is the truncating form's bound there.
; CHECK-LABEL: define i16 @u16_direct(
; PLAIN:         call i16 @llvm.vorx.f322u16.i16.f32(float %x, i1 true, i8 0)
; CANON:         call i32 @llvm.fptoui.sat.i32.f32(
; CANON-NOT:     llvm.vorx
define i16 @u16_direct(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65536.0)
  %c = fptoui float %b to i16
  ret i16 %c
}
; CHECK-LABEL: define i16 @u16_direct_65535(
; PLAIN:         fptoui float %b to i16
; CANON:         call i16 @llvm.vorx.f322u16.i16.f32(float %x, i1 true, i8 0)
define i16 @u16_direct_65535(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65535.0)
  %c = fptoui float %b to i16
  ret i16 %c
}
; No half variant of the unsigned truncating form.
; CHECK-LABEL: define i16 @u16_trunc_half(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret i16
define i16 @u16_trunc_half(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0.0)
  %b = call half @llvm.vgpu.min.f16(half %a, half 65504.0)
  %c = fptoui half %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; A half clamped to [-32768, 32767] (32767.0 is 32768.0 in half): the plain
; conversion to i32 wraps 32768 when truncated, the canonical one saturates.
; CHECK-LABEL: define i16 @s16_trunc_half(
; PLAIN-NOT:     llvm.vorx
; CANON:         call i16 @llvm.vorx.f162s16.i16.f16(half %x, i1 true, i8 0)
define i16 @s16_trunc_half(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half -32768.0)
  %b = call half @llvm.vgpu.min.f16(half %a, half 32768.0)
  %c = fptosi half %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
; 32-bit forms; a half bound of 2^31 is infinite, so the plain half form
; (which reaches 65504) stays.
; CHECK-LABEL: define i32 @s32(
; CHECK:         call i32 @llvm.vorx.f322s32.i32.f32(float %x, i1 true, i8 0)
define i32 @s32(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float -2147483648.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 2147483648.0)
  %c = fptosi float %b to i32
  ret i32 %c
}
; CHECK-LABEL: define i32 @s32_half(
; PLAIN:         fptosi half %b to i32
; CANON:         call i32 @llvm.vorx.f162s32.i32.f16(half %x, i1 true, i8 0)
define i32 @s32_half(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHFC00)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7C00)
  %c = fptosi half %b to i32
  ret i32 %c
}
; CHECK-LABEL: define i32 @u32(
; CHECK:         call i32 @llvm.vorx.f322u32.i32.f32(float %x, i1 true, i8 0)
define i32 @u32(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 4294967296.0)
  %c = fptoui float %b to i32
  ret i32 %c
}
; The 16-bit bound on a 32-bit conversion: neither rule.
; CHECK-LABEL: define i32 @u32_65536(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret i32
define i32 @u32_65536(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65536.0)
  %c = fptoui float %b to i32
  ret i32 %c
}
; Vectors with splat bounds; two different bound lanes do not match.
; CHECK-LABEL: define <4 x i16> @vec(
; PLAIN:         call <4 x i16> @llvm.vorx.f322u16.v4i16.v4f32(<4 x float> %x, i1 true, i8 0)
define <4 x i16> @vec(<4 x float> %x) {
  %a = call <4 x float> @llvm.vgpu.max.v4f32(<4 x float> %x, <4 x float> zeroinitializer)
  %b = call <4 x float> @llvm.vgpu.min.v4f32(<4 x float> %a, <4 x float> <float 65536.0, float 65536.0, float 65536.0, float 65536.0>)
  %c = fptoui <4 x float> %b to <4 x i16>
  ret <4 x i16> %c
}
; CHECK-LABEL: define <4 x i16> @vec_mixed(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret <4 x i16>
define <4 x i16> @vec_mixed(<4 x float> %x) {
  %a = call <4 x float> @llvm.vgpu.max.v4f32(<4 x float> %x, <4 x float> zeroinitializer)
  %b = call <4 x float> @llvm.vgpu.min.v4f32(<4 x float> %a, <4 x float> <float 65536.0, float 65535.0, float 65536.0, float 65536.0>)
  %c = fptoui <4 x float> %b to <4 x i16>
  ret <4 x i16> %c
}
; A bound as argument 0, or ordinary calls: kept.
; CHECK-LABEL: define i16 @bound_first(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret i16
define i16 @bound_first(float %x) {
  %a = call float @llvm.vgpu.max.f32(float 0.0, float %x)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65536.0)
  %c = fptoui float %b to i16
  ret i16 %c
}
; CHECK-LABEL: define i16 @ordinary(
; CHECK-NOT:     llvm.vorx
; CHECK:         ret i16
define i16 @ordinary(float %x) {
  %a = call float @ordinary.max(float %x, float 0.0)
  %b = call float @ordinary.min(float %a, float 65536.0)
  %c = fptoui float %b to i16
  ret i16 %c
}
; The clamp's other users keep it.
; CHECK-LABEL: define i16 @clamp_used(
; CHECK:         [[B:%.*]] = call float @llvm.vgpu.min.f32(
; CHECK:         store float [[B]], ptr %p
; PLAIN:         call i16 @llvm.vorx.f322s16.i16.f32(float %x, i1 true, i8 0)
define i16 @clamp_used(float %x, ptr %p) {
  %a = call float @llvm.vgpu.max.f32(float %x, float -32768.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 32768.0)
  store float %b, ptr %p
  %c = fptosi float %b to i16
  ret i16 %c
}

; Mk1's canonical integer-to-float conversion converted back to the
; integer's own type is the integer when the float holds every value; a
; signed value read back as unsigned stays (its negatives saturate).
; MK1-LABEL: define i16 @itof_u(
; MK1-NEXT:    ret i16 %y
; MK1-LABEL: define i16 @itof_s(
; MK1-NEXT:    ret i16 %y
; MK1-LABEL: define i16 @itof_signed_unsigned(
; MK1:         call i32 @llvm.fptoui.sat.i32.f32(
; MK1-LABEL: define i32 @itof_wide(
; MK1:         call i32 @llvm.fptoui.sat.i32.f32(
define i16 @itof_u(i16 %y) {
  %f = uitofp i16 %y to float
  %c = fptoui float %f to i16
  ret i16 %c
}
define i16 @itof_s(i16 %y) {
  %f = sitofp i16 %y to float
  %c = fptosi float %f to i16
  ret i16 %c
}
define i16 @itof_signed_unsigned(i16 %y) {
  %f = sitofp i16 %y to float
  %c = fptoui float %f to i16
  ret i16 %c
}
define i32 @itof_wide(i32 %y) {
  %f = uitofp i32 %y to float
  %c = fptoui float %f to i32
  ret i32 %c
}
