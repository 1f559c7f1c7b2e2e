; Math intrinsics on half and float are marked nobuiltin so that instcombine
; leaves them; vglc's folder then folds them with the GPU's routines.
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,instcombine)' %s \
; RUN:   | FileCheck %s --check-prefix=MARKED
; RUN: opt -S -vgpu-triple=mk2av1-mobile-win32 \
; RUN:   -passes='function(vgpu-canonicalize-numbers,instcombine,vgpu-constant-fold)' %s \
; RUN:   | FileCheck %s --check-prefix=FOLDED
; RUN: opt -S -passes='function(vgpu-canonicalize-numbers,instcombine)' %s \
; RUN:   | FileCheck %s --check-prefix=HOST

; MARKED-LABEL: define float @exp2_half_turn(
; MARKED-NEXT:  %r = call float @llvm.exp2.f32(float 5.000000e-01) #[[NB:[0-9]+]]
; FOLDED-LABEL: define float @exp2_half_turn(
; FOLDED-NEXT:  ret float 0x3FF6A09E60000000
; HOST-LABEL:   define float @exp2_half_turn(
; HOST-NEXT:    ret float 0x3FF6A09E60000000
define float @exp2_half_turn() {
  %r = call float @llvm.exp2.f32(float 0.5)
  ret float %r
}

; Doubles are not marked: LLVM folds them as on any target.
; MARKED-LABEL: define double @sqrt_double(
; MARKED-NEXT:  ret double 1.500000e+00
define double @sqrt_double() {
  %r = call double @llvm.sqrt.f64(double 2.25)
  ret double %r
}

; MARKED-LABEL: define half @fabs_half(
; MARKED-NEXT:  call half @llvm.fabs.f16(half 0xH8001) #[[NB]]
; FOLDED-LABEL: define half @fabs_half(
; FOLDED-NEXT:  ret half 0xH0001
define half @fabs_half() {
  %r = call half @llvm.fabs.f16(half 0xH8001)
  ret half %r
}

; A chain of GPU calls folds in one run.
; FOLDED-LABEL: define float @chain(
; FOLDED-NEXT:  ret float 4.000000e+00
define float @chain() {
  %a = call float @llvm.vgpu.rcp.f32(float 0.25)
  %b = call float @llvm.vgpu.floor.f32(float %a)
  ret float %b
}

; MARKED: attributes #[[NB]] = { nobuiltin }

declare float @llvm.exp2.f32(float)
declare double @llvm.sqrt.f64(double)
declare half @llvm.fabs.f16(half)
declare float @llvm.vgpu.rcp.f32(float)
declare float @llvm.vgpu.floor.f32(float)
