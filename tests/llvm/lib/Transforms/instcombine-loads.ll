; Narrow global vector loads as 32-bit words in vgpu-instcombine.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-instcombine %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -enable-vload-opt=false -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,OFF
; RUN: opt -S -verify-each -passes=vgpu-instcombine %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,OFF

; Eight of sixteen elements read: four words (LLVM then drops the
; insertions nothing reads).
; CHECK-LABEL: define i8 @half_read(
; GPU-NOT:       load <16 x i8>
; GPU:           %v = load <4 x i32>, ptr addrspace(1) %p, align 4, !invariant.load
; GPU:           %extract = extractelement <4 x i32> %v, i64 0
; GPU-NEXT:      %trunc = trunc i32 %extract to i8
; GPU-NEXT:      %lshr = lshr i32 %extract, 8
; GPU:           lshr i32 %extract, 24
; GPU:           %extract{{[0-9]+}} = extractelement <4 x i32> %v, i64 1
; OFF:           load <16 x i8>
define i8 @half_read(ptr addrspace(1) %p) {
  %v = load <16 x i8>, ptr addrspace(1) %p, align 4, !invariant.load !0
  %e0 = extractelement <16 x i8> %v, i32 0
  %e1 = extractelement <16 x i8> %v, i32 1
  %e2 = extractelement <16 x i8> %v, i32 2
  %e3 = extractelement <16 x i8> %v, i32 3
  %e4 = extractelement <16 x i8> %v, i32 4
  %e5 = extractelement <16 x i8> %v, i32 5
  %e6 = extractelement <16 x i8> %v, i32 6
  %e7 = extractelement <16 x i8> %v, i32 7
  %s1 = add i8 %e0, %e1
  %s2 = mul i8 %s1, %e2
  %s3 = xor i8 %s2, %e3
  %s4 = add i8 %s3, %e4
  %s5 = mul i8 %s4, %e5
  %s6 = xor i8 %s5, %e6
  %s7 = sub i8 %s6, %e7
  ret i8 %s7
}

; Seven of sixteen: fewer than half.
; CHECK-LABEL: define i8 @seven_read(
; CHECK:         load <16 x i8>
define i8 @seven_read(ptr addrspace(1) %p) {
  %v = load <16 x i8>, ptr addrspace(1) %p, align 4
  %e0 = extractelement <16 x i8> %v, i32 0
  %e1 = extractelement <16 x i8> %v, i32 1
  %e2 = extractelement <16 x i8> %v, i32 2
  %e3 = extractelement <16 x i8> %v, i32 3
  %e4 = extractelement <16 x i8> %v, i32 4
  %e5 = extractelement <16 x i8> %v, i32 5
  %e6 = extractelement <16 x i8> %v, i32 6
  %s1 = add i8 %e0, %e1
  %s2 = mul i8 %s1, %e2
  %s3 = xor i8 %s2, %e3
  %s4 = add i8 %s3, %e4
  %s5 = mul i8 %s4, %e5
  %s6 = xor i8 %s5, %e6
  ret i8 %s6
}

; A stored load qualifies at once; halves come from 16-bit halves of words.
; CHECK-LABEL: define void @stored_halves(
; GPU:           %v = load <4 x i32>, ptr addrspace(1) %p, align 16
; GPU:           [[W:%extract[0-9]*]] = extractelement <4 x i32> %v, i64 1
; GPU-NEXT:      [[T:%trunc[0-9]*]] = trunc i32 [[W]] to i16
; GPU-NEXT:      {{%bitcast[0-9]*}} = bitcast i16 [[T]] to half
; GPU:           lshr i32 [[W]], 16
; GPU:           store <8 x half> %result{{[0-9]+}}, ptr %q
; OFF:           load <8 x half>
define void @stored_halves(ptr addrspace(1) %p, ptr %q) {
  %v = load <8 x half>, ptr addrspace(1) %p, align 16
  store <8 x half> %v, ptr %q
  ret void
}

; Volatile loads are left alone.
; CHECK-LABEL: define void @volatile_load(
; CHECK:         load volatile <16 x i8>
define void @volatile_load(ptr addrspace(1) %p, ptr %q) {
  %v = load volatile <16 x i8>, ptr addrspace(1) %p
  store <16 x i8> %v, ptr %q
  ret void
}

; Four elements, 32-bit elements, another address space, three-byte
; elements: unchanged.
; CHECK-LABEL: define void @unchanged(
; CHECK:         load <4 x i8>, ptr addrspace(1)
; CHECK:         load <8 x float>, ptr addrspace(1)
; CHECK:         load <16 x i8>, ptr %r
; CHECK:         load <8 x i24>, ptr addrspace(1)
define void @unchanged(ptr addrspace(1) %p, ptr %r, ptr %q) {
  %a = load <4 x i8>, ptr addrspace(1) %p
  store <4 x i8> %a, ptr %q
  %b = load <8 x float>, ptr addrspace(1) %p
  store <8 x float> %b, ptr %q
  %c = load <16 x i8>, ptr %r
  store <16 x i8> %c, ptr %q
  %d = load <8 x i24>, ptr addrspace(1) %p
  store <8 x i24> %d, ptr %q
  ret void
}

!0 = !{}
