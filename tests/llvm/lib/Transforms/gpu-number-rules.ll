; After the GL-style pipeline (canonicalise, combine, fold) constants come
; out as the GPU computes them; LLVM's folders alone give IEEE results and
; poison.
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=GPU
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=GPU
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 -passes=instcombine %s \
; RUN:   | FileCheck %s --check-prefix=LLVM

; GPU-LABEL: define i32 @fptosi_big(
; GPU-NEXT:  ret i32 2147483647
; LLVM-LABEL: define i32 @fptosi_big(
; LLVM-NEXT:  ret i32 poison
define i32 @fptosi_big() {
  %r = fptosi float 3.0e9 to i32
  ret i32 %r
}

; GPU-LABEL: define half @fptrunc_big(
; GPU-NEXT:  ret half 0xH7BFF
; LLVM-LABEL: define half @fptrunc_big(
; LLVM-NEXT:  ret half 0xH7C00
define half @fptrunc_big() {
  %r = fptrunc float 70000.0 to half
  ret half %r
}

; GPU-LABEL: define i32 @urem_zero(
; GPU-NEXT:  ret i32 0
; LLVM-LABEL: define i32 @urem_zero(
; LLVM-NEXT:  ret i32 poison
define i32 @urem_zero(i32 %x) {
  %r = urem i32 %x, 0
  ret i32 %r
}

; Only the zero lane becomes 0.
; GPU-LABEL: define <2 x i32> @srem_zero_lane(
; GPU-NEXT:  %r = srem <2 x i32> %x, <i32 1, i32 3>
; GPU-NEXT:  ret <2 x i32> %r
define <2 x i32> @srem_zero_lane(<2 x i32> %x) {
  %r = srem <2 x i32> %x, <i32 0, i32 3>
  ret <2 x i32> %r
}

; The GPU converts a float at 32 bits and a half at 16 bits, saturating.
; GPU-LABEL: define i32 @conversions_at_gpu_width(
; GPU-NEXT:  ret i32 -1
define i32 @conversions_at_gpu_width() {
  %u = fptoui float -1.0 to i32            ; 0
  %n = fptosi float 0x7FF8000000000000 to i32 ; NaN: 0
  %h = fptosi half 0xH7BFF to i32          ; 65504: 32767
  %w = fptosi float 70000.0 to i16         ; 70000 cut to 16 bits: 4464
  %we = sext i16 %w to i32
  %a = add i32 %u, %n
  %b = sub i32 %h, %we                     ; 32767 - 4464 = 28303
  %c = add i32 %a, %b
  %r = sub i32 28302, %c
  ret i32 %r
}

; GPU-LABEL: define float @flushes_denormals(
; GPU-NEXT:  ret float 0.000000e+00
; LLVM-LABEL: define float @flushes_denormals(
; LLVM-NEXT:  ret float 0x3800000000000000
define float @flushes_denormals() {
  %r = fadd float 0x3800000000000000, 0.0
  ret float %r
}

; A conversion written as a vendor call keeps its own meaning: not folded.
; GPU-LABEL: define half @vendor_float_to_half(
; GPU-NEXT:  %r = call half @llvm.vorx.f322f16.f16.f32(float 7.000000e+04, i1 false, i8 1)
define half @vendor_float_to_half() {
  %r = call half @llvm.vorx.f322f16.f16.f32(float 70000.0, i1 false, i8 1)
  ret half %r
}

declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8)

; Vectors narrow lane by lane.
; GPU-LABEL: define <2 x half> @fptrunc_vector(
; GPU-NEXT:  ret <2 x half> <half 0xH7BFF, half 0xHFBFF>
define <2 x half> @fptrunc_vector() {
  %r = fptrunc <2 x float> <float 70000.0, float -70000.0> to <2 x half>
  ret <2 x half> %r
}

; A callee declared with types its intrinsic does not have stays a call.
; GPU-LABEL: define float @mistyped(
; GPU-NEXT:  %r = call float @llvm.clz.i32(i32 8)
define float @mistyped() {
  %r = call float @llvm.clz.i32(i32 8)
  ret float %r
}
declare float @llvm.clz.i32(i32)

; GPU: attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
