; Mk1 converts integers toward zero; other chips to nearest, as LLVM does.
; RUN: opt -S -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=MK1
; RUN: opt -S -vgpu-triple=mk1av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=MK1
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=MK2
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,vgpu-instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=MK2

; MK1-LABEL: define float @sitofp_inexact(
; MK1-NEXT:  ret float 0x4170000020000000
; MK2-LABEL: define float @sitofp_inexact(
; MK2-NEXT:  ret float 0x4170000040000000
define float @sitofp_inexact() {
  %r = sitofp i32 16777219 to float
  ret float %r
}

; MK1-LABEL: define half @uitofp_half_overflow(
; MK1-NEXT:  ret half 0xH7BFF
; MK2-LABEL: define half @uitofp_half_overflow(
; MK2-NEXT:  ret half 0xH7C00
define half @uitofp_half_overflow() {
  %r = uitofp i16 65520 to half
  ret half %r
}

; MK1-LABEL: define float @sitofp_negative(
; MK1-NEXT:  ret float 0xC170000020000000
define float @sitofp_negative() {
  %r = sitofp i32 -16777219 to float
  ret float %r
}

; A value that is not constant stays a vendor conversion on Mk1.
; MK1-LABEL: define float @sitofp_value(
; MK1-NEXT:  %r = call float @llvm.vorx.s322f32.f32.i32(i32 %x, i1 false, i8 0)
; MK2-LABEL: define float @sitofp_value(
; MK2-NEXT:  %r = sitofp i32 %x to float
define float @sitofp_value(i32 %x) {
  %r = sitofp i32 %x to float
  ret float %r
}

; MK1-LABEL: define <2 x float> @sitofp_vector(
; MK1-NEXT:  ret <2 x float> <float 0x4170000020000000, float 1.000000e+00>
define <2 x float> @sitofp_vector() {
  %s = sitofp <2 x i32> <i32 16777219, i32 1> to <2 x float>
  ret <2 x float> %s
}
