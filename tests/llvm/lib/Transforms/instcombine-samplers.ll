; Sampler and image-load result types in vgpu-instcombine.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST

declare <4 x half> @llvm.vgpu.isampler.v4f16.i32.v2f32.i32(i32, i32, <2 x float>, i32, <4 x i32>, i16, i16)
declare <4 x float> @llvm.vgpu.fsampler.v4f32.i32.v2f32.i32(i32, i32, <2 x float>, i32, <4 x i32>, i16, i16)
declare float @llvm.vgpu.fsampler.f32.i32.v2f32.i32(i32, i32, <2 x float>, i32, <4 x i32>, i16, i16)
declare <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1), <2 x i32>, i32, <2 x i32>, i32, i32)
declare <4 x i16> @_Z18convert_ushort4_rtzDv4_i(<4 x i32>)
declare <4 x i16> @_Z18convert_short4_rtzDv4_j(<4 x i32>)
declare <4 x i16> @_Z18convert_short4_rteDv4_i(<4 x i32>)

; Elements only widened: the call returns floats.
; CHECK-LABEL: define void @widen(
; GPU:           %t = call <4 x float> @llvm.vgpu.isampler.v4f32.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> <i32 1572864, i32 0, i32 0, i32 0>, i16 0, i16 0), !tag !0
; GPU-NEXT:      %e0 = extractelement <4 x float> %t, i{{32|64}} 0
; GPU-NEXT:      store float %e0, ptr %p
; GPU-NOT:       fpext
; HOST:          call <4 x half> @llvm.vgpu.isampler
define void @widen(<2 x float> %c, ptr %p) {
  %t = call <4 x half> @llvm.vgpu.isampler.v4f16.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> <i32 1572864, i32 0, i32 0, i32 0>, i16 0, i16 0), !tag !0
  %e0 = extractelement <4 x half> %t, i32 0
  %f0 = fpext half %e0 to float
  store float %f0, ptr %p
  %e1 = extractelement <4 x half> %t, i32 1
  %f1 = fpext half %e1 to float
  %q = getelementptr float, ptr %p, i32 1
  store float %f1, ptr %q
  ret void
}

; Bit 19 set, bit 20 clear: kept.
; CHECK-LABEL: define float @widen_bit19(
; CHECK:         call <4 x half> @llvm.vgpu.isampler
define float @widen_bit19(<2 x float> %c) {
  %t = call <4 x half> @llvm.vgpu.isampler.v4f16.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> <i32 524288, i32 0, i32 0, i32 0>, i16 0, i16 0)
  %e0 = extractelement <4 x half> %t, i32 0
  %f0 = fpext half %e0 to float
  ret float %f0
}

; An extension that also feeds a truncation, and a use that is no
; extraction: kept.
; CHECK-LABEL: define half @widen_refused(
; CHECK:         call <4 x half> @llvm.vgpu.isampler
; CHECK:         call <4 x half> @llvm.vgpu.isampler
define half @widen_refused(<2 x float> %c, ptr %p) {
  %t = call <4 x half> @llvm.vgpu.isampler.v4f16.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  %e0 = extractelement <4 x half> %t, i32 0
  %f0 = fpext half %e0 to float
  store float %f0, ptr %p
  %h = fptrunc float %f0 to half
  %u = call <4 x half> @llvm.vgpu.isampler.v4f16.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  store <4 x half> %u, ptr %p
  ret half %h
}

; A float result used only as half: the call returns half.
; CHECK-LABEL: define void @narrow_scalar(
; GPU:           %t = call half @llvm.vgpu.fsampler.f16.i32.v2f32.i32(
; GPU-NEXT:      store half %t, ptr %p
; GPU-NEXT:      store half %t, ptr %q
; HOST:          call float @llvm.vgpu.fsampler
define void @narrow_scalar(<2 x float> %c, ptr %p, ptr %q) {
  %t = call float @llvm.vgpu.fsampler.f32.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  %a = fptrunc float %t to half
  %b = fptrunc float %t to half
  store half %a, ptr %p
  store half %b, ptr %q
  ret void
}

; A third use as float keeps the call.
; CHECK-LABEL: define float @narrow_float_use(
; CHECK:         call float @llvm.vgpu.fsampler
define float @narrow_float_use(<2 x float> %c, ptr %p) {
  %t = call float @llvm.vgpu.fsampler.f32.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  %a = fptrunc float %t to half
  store half %a, ptr %p
  ret float %t
}

; Vector results through extractions; a whole-vector truncation keeps it.
; CHECK-LABEL: define void @narrow_vector(
; GPU:           %t = call <4 x half> @llvm.vgpu.fsampler.v4f16.i32.v2f32.i32(
; GPU-NEXT:      %e2 = extractelement <4 x half> %t, i{{32|64}} 2
; GPU-NEXT:      store half %e2, ptr %p
; CHECK:         call <4 x float> @llvm.vgpu.fsampler.v4f32
; CHECK:         fptrunc <4 x float>
define void @narrow_vector(<2 x float> %c, ptr %p) {
  %t = call <4 x float> @llvm.vgpu.fsampler.v4f32.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  %e2 = extractelement <4 x float> %t, i32 2
  %h2 = fptrunc float %e2 to half
  store half %h2, ptr %p
  %u = call <4 x float> @llvm.vgpu.fsampler.v4f32.i32.v2f32.i32(i32 0, i32 1, <2 x float> %c, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  %v = fptrunc <4 x float> %u to <4 x half>
  store <4 x half> %v, ptr %p
  ret void
}

; w1 = 6 under the unsigned convert: bit 1 cleared, flag 32 set (36).
; CHECK-LABEL: define <4 x i16> @image_ushort(
; GPU:           call <4 x i16> @llvm.vgpu.opencl.image.load.v4i16.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 9, i32 36>, i32 0, i32 0)
; GPU-NOT:       convert
; HOST:          call <4 x i16> @_Z18convert_ushort4_rtzDv4_i
define <4 x i16> @image_ushort(ptr addrspace(1) %img, <2 x i32> %xy) {
  %l = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 9, i32 6>, i32 0, i32 0)
  %c = call <4 x i16> @_Z18convert_ushort4_rtzDv4_i(<4 x i32> %l)
  ret <4 x i16> %c
}

; w1 = 4 under the signed convert: 16.
; CHECK-LABEL: define <4 x i16> @image_short(
; GPU:           <2 x i32> <i32 0, i32 16>
define <4 x i16> @image_short(ptr addrspace(1) %img, <2 x i32> %xy) {
  %l = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 0, i32 4>, i32 0, i32 0)
  %c = call <4 x i16> @_Z18convert_short4_rtzDv4_j(<4 x i32> %l)
  ret <4 x i16> %c
}

; w1 = 1, another rounding mode, two uses: kept.
; CHECK-LABEL: define <4 x i16> @image_kept(
; CHECK:         call <4 x i16> @_Z18convert_short4_rtzDv4_j
; CHECK:         call <4 x i16> @_Z18convert_short4_rteDv4_i
; CHECK:         call <4 x i16> @_Z18convert_short4_rtzDv4_j
define <4 x i16> @image_kept(ptr addrspace(1) %img, <2 x i32> %xy, ptr %p) {
  %l1 = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 0, i32 1>, i32 0, i32 0)
  %c1 = call <4 x i16> @_Z18convert_short4_rtzDv4_j(<4 x i32> %l1)
  %l2 = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 0, i32 6>, i32 0, i32 0)
  %c2 = call <4 x i16> @_Z18convert_short4_rteDv4_i(<4 x i32> %l2)
  %l3 = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 0, i32 6>, i32 0, i32 0)
  %c3 = call <4 x i16> @_Z18convert_short4_rtzDv4_j(<4 x i32> %l3)
  store <4 x i32> %l3, ptr %p
  %s1 = add <4 x i16> %c1, %c2
  %s2 = add <4 x i16> %s1, %c3
  ret <4 x i16> %s2
}

!0 = !{!"tag"}
