; Wide vector stores through an index computed by an instruction become
; four-element stores at explicit integer addresses.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-codegenprepare %s \
; RUN:   | FileCheck %s

; CHECK-LABEL: define void @v16f32(
; CHECK:       %1 = ptrtoint ptr addrspace(1) %p to i64
; CHECK-NEXT:  %g.idx = shl i64 %k, 6
; CHECK-NEXT:  %2 = add i64 %1, %g.idx
; CHECK:       store <4 x float> %{{[0-9]+}}, ptr addrspace(1) %{{[0-9]+}}, align 64
; CHECK:       add i64 %2, 16
; CHECK:       store <4 x float> %{{[0-9]+}}, ptr addrspace(1) %{{[0-9]+}}, align 16
; CHECK:       add i64 %2, 32
; CHECK:       store <4 x float> %{{[0-9]+}}, ptr addrspace(1) %{{[0-9]+}}, align 32
; CHECK:       add i64 %2, 48
; CHECK:       store <4 x float> %{{[0-9]+}}, ptr addrspace(1) %{{[0-9]+}}, align 16
; CHECK-NOT:   store <16 x float>
define void @v16f32(ptr addrspace(1) %p, i64 %i, <16 x float> %a) {
  %v = fadd <16 x float> %a, %a
  %k = and i64 %i, 255
  %g = getelementptr <16 x float>, ptr addrspace(1) %p, i64 %k
  store <16 x float> %v, ptr addrspace(1) %g, align 64
  ret void
}

; An i16 index gets a signed conversion; 192-byte elements a multiplication.
; CHECK-LABEL: define void @v8i32_array(
; CHECK:       %k.c = sext i16 %k to i64
; CHECK-NEXT:  %g.idx = mul i64 %k.c, 192
; CHECK:       store <4 x i32>
; CHECK:       store <4 x i32>
; CHECK-NOT:   store <8 x i32>
define void @v8i32_array(ptr addrspace(1) %p, i16 %j, <8 x i32> %a) {
  %v = add <8 x i32> %a, %a
  %k = and i16 %j, 3
  %g = getelementptr [3 x <16 x float>], ptr addrspace(1) %p, i16 %k
  store <8 x i32> %v, ptr addrspace(1) %g
  ret void
}

; Left alone: 4 and 12 elements, half elements, a constant vector, constant
; indices only, a struct on the way, and a volatile store.
; CHECK-LABEL: define void @left_alone(
; CHECK:       store <4 x float> %v4
; CHECK:       store <12 x float> %v12
; CHECK:       store <16 x half> %vh
; CHECK:       store <16 x float> zeroinitializer
; CHECK:       store <16 x float> %v16, ptr addrspace(1) %gc
; CHECK:       store <16 x float> %v16, ptr addrspace(1) %gs
; CHECK:       store volatile <16 x float> %v16, ptr addrspace(1) %gv
define void @left_alone(ptr addrspace(1) %p, i64 %i, <16 x float> %a, <16 x half> %h) {
  %v16 = fadd <16 x float> %a, %a
  %v4 = shufflevector <16 x float> %v16, <16 x float> poison, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
  %v12 = shufflevector <16 x float> %v16, <16 x float> poison, <12 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7, i32 8, i32 9, i32 10, i32 11>
  %vh = fadd <16 x half> %h, %h
  %k = and i64 %i, 255
  %g = getelementptr <16 x float>, ptr addrspace(1) %p, i64 %k
  store <4 x float> %v4, ptr addrspace(1) %g
  store <12 x float> %v12, ptr addrspace(1) %g
  store <16 x half> %vh, ptr addrspace(1) %g
  store <16 x float> zeroinitializer, ptr addrspace(1) %g
  %gc = getelementptr <16 x float>, ptr addrspace(1) %p, i64 2
  store <16 x float> %v16, ptr addrspace(1) %gc
  %gs = getelementptr { i32, <16 x float> }, ptr addrspace(1) %p, i64 %k, i32 1
  store <16 x float> %v16, ptr addrspace(1) %gs
  %gv = getelementptr <16 x float>, ptr addrspace(1) %p, i64 %k
  store volatile <16 x float> %v16, ptr addrspace(1) %gv
  ret void
}
