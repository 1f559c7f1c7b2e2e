; Narrow evaluation of truncated GPU trees in vgpu-instcombine.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST

declare i32 @llvm.vgpu.mul16(i16, i16)
declare i32 @llvm.vgpu.umul16.i32(i32, i32)
declare <4 x i32> @llvm.opencl.read.image2.v4i32.p1i8.v2f32(ptr addrspace(1), i32, <2 x float>)
declare <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1), <2 x i32>, i32, <2 x i32>, i32, i32)

; The 16-bit multiply truncated to 16 bits is an i16 mul.
; CHECK-LABEL: define i16 @mul16(
; GPU:           %m = mul i16 %a, %b
; GPU-NEXT:      ret i16 %m
; HOST:          call i32 @llvm.vgpu.mul16
define i16 @mul16(i16 %a, i16 %b) {
  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 %b)
  %t = trunc i32 %m to i16
  ret i16 %t
}

; An i32 first argument, or a second use: kept.
; CHECK-LABEL: define i16 @mul16_kept(
; CHECK:         call i32 @llvm.vgpu.umul16.i32(i32 %x, i32 %y)
; CHECK:         call i32 @llvm.vgpu.mul16(
define i16 @mul16_kept(i32 %x, i32 %y, i16 %a, ptr %p) {
  %u = call i32 @llvm.vgpu.umul16.i32(i32 %x, i32 %y)
  %t = trunc i32 %u to i16
  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 %a)
  store i32 %m, ptr %p
  %t2 = trunc i32 %m to i16
  %r = add i16 %t, %t2
  ret i16 %r
}

; sdiv and srem of sign extensions from i16; the divisor is known not -1, so
; the narrow division is as defined as the wide one.
; CHECK-LABEL: define i16 @sdiv(
; GPU:           %q = sdiv i16 %a, %d
; GPU:           %r = srem i16 %a, %d
define i16 @sdiv(i16 %a, i16 %b) {
  %d = and i16 %b, 255
  %wa = sext i16 %a to i32
  %wd = sext i16 %d to i32
  %q = sdiv i32 %wa, %wd
  %tq = trunc i32 %q to i16
  %r = srem i32 %wa, %wd
  %tr = trunc i32 %r to i16
  %s = add i16 %tq, %tr
  ret i16 %s
}

; A divisor that may be -1 with a dividend that may be the minimum: the
; narrow form would be undefined, so the wide one stays. So do a sext from
; i8 and a plain constant divisor.
; CHECK-LABEL: define i16 @sdiv_kept(
; CHECK:         sdiv i32
; CHECK:         sdiv i32
; CHECK:         srem i32
define i16 @sdiv_kept(i16 %a, i16 %b, i8 %c) {
  %wa = sext i16 %a to i32
  %wb = sext i16 %b to i32
  %q = sdiv i32 %wa, %wb
  %tq = trunc i32 %q to i16
  %wc = sext i8 %c to i32
  %q2 = sdiv i32 %wa, %wc
  %t2 = trunc i32 %q2 to i16
  %r = srem i32 %wa, 7
  %tr = trunc i32 %r to i16
  %s1 = add i16 %tq, %t2
  %s2 = add i16 %s1, %tr
  ret i16 %s2
}

; Image reads re-issued narrow.
; CHECK-LABEL: define <4 x i16> @reads(
; GPU:           %r = call <4 x i16> @llvm.opencl.read.image2.v4i16.p1i8.v2f32(ptr addrspace(1) %img, i32 3, <2 x float> %c)
; GPU:           %l = call <4 x i16> @llvm.vgpu.opencl.image.load.v4i16.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 6, i32 0>, i32 0, i32 0)
; GPU:           call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32({{.*}}<2 x i32> <i32 5, i32 0>
; GPU:           call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32({{.*}}<2 x i32> zeroinitializer
; HOST:          call <4 x i32> @llvm.opencl.read.image2
define <4 x i16> @reads(ptr addrspace(1) %img, <2 x float> %c, <2 x i32> %xy) {
  %r = call <4 x i32> @llvm.opencl.read.image2.v4i32.p1i8.v2f32(ptr addrspace(1) %img, i32 3, <2 x float> %c)
  %tr = trunc <4 x i32> %r to <4 x i16>
  %l = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 6, i32 0>, i32 0, i32 0)
  %tl = trunc <4 x i32> %l to <4 x i16>
  %l5 = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> <i32 5, i32 0>, i32 0, i32 0)
  %t5 = trunc <4 x i32> %l5 to <4 x i16>
  %lz = call <4 x i32> @llvm.vgpu.opencl.image.load.v4i32.p1i8.v2i32.i32.i32(ptr addrspace(1) %img, <2 x i32> %xy, i32 0, <2 x i32> zeroinitializer, i32 0, i32 0)
  %tz = trunc <4 x i32> %lz to <4 x i16>
  %s1 = add <4 x i16> %tr, %tl
  %s2 = add <4 x i16> %s1, %t5
  %s3 = add <4 x i16> %s2, %tz
  ret <4 x i16> %s3
}

; A select of a narrowable multiply and a constant is rebuilt narrow.
; CHECK-LABEL: define i16 @select(
; GPU:           %m = mul i16 %a, %b
; GPU-NEXT:      %s = select i1 %c, i16 %m, i16 5
; HOST:          call i32 @llvm.vgpu.mul16
define i16 @select(i1 %c, i16 %a, i16 %b) {
  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 %b)
  %s = select i1 %c, i32 %m, i32 5
  %t = trunc i32 %s to i16
  ret i16 %t
}
