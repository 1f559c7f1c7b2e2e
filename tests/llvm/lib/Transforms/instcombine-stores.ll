; Store merging and narrowing in vgpu-instcombine.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   '-passes=vgpu-instcombine<narrow-stores>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,ON
; RUN: sed -e 's/"instcombine.vectorize.scalar.stores", i32 1/"instcombine.vectorize.scalar.stores", i32 0/' %s \
; RUN:   | opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:     -passes=vgpu-instcombine | FileCheck %s --check-prefixes=CHECK,OFF

; Elements 2 and 3 of an integer base, the second address computed between
; the stores: one store of two elements (the add moved before it, then
; dropped by LLVM as dead).
; CHECK-LABEL: define void @pair(
; ON:            %a2 = add i32 %base, 8
; ON:            store <2 x i32> <i32 7, i32 9>, ptr addrspace(1) %p2, align 4
; ON-NOT:        store i32
; OFF:           store i32 7
; OFF:           store i32 9
define void @pair(i32 %base) {
  %a2 = add i32 %base, 8
  %p2 = inttoptr i32 %a2 to ptr addrspace(1)
  store i32 7, ptr addrspace(1) %p2, align 4
  %a3 = add i32 %base, 12
  %p3 = inttoptr i32 %a3 to ptr addrspace(1)
  store i32 9, ptr addrspace(1) %p3, align 4
  ret void
}

; Five floats in a row: a run of four and the fifth alone.
; CHECK-LABEL: define void @five(
; ON:            store <4 x float>
; ON-NEXT:       store float %e
; ON-NEXT:       ret void
define void @five(ptr %v, float %a, float %b, float %c, float %d, float %e) {
  %p0 = getelementptr <8 x float>, ptr %v, i32 0, i32 0
  %p1 = getelementptr <8 x float>, ptr %v, i32 0, i32 1
  %p2 = getelementptr <8 x float>, ptr %v, i32 0, i32 2
  %p3 = getelementptr <8 x float>, ptr %v, i32 0, i32 3
  %p4 = getelementptr <8 x float>, ptr %v, i32 0, i32 4
  store float %a, ptr %p0
  store float %b, ptr %p1
  store float %c, ptr %p2
  store float %d, ptr %p3
  store float %e, ptr %p4
  ret void
}

; The same element twice, and a load between: nothing merges (LLVM then
; drops the first store and forwards the load).
; CHECK-LABEL: define float @blocked(
; CHECK-NOT:     store <
; CHECK:         store float %c
; CHECK-NEXT:    ret float %b
define float @blocked(ptr %v, float %a, float %b, float %c) {
  %p1 = getelementptr <4 x float>, ptr %v, i32 0, i32 1
  %p2 = getelementptr <4 x float>, ptr %v, i32 0, i32 2
  store float %a, ptr %p1
  store float %b, ptr %p1
  %l = load float, ptr %p1
  store float %c, ptr %p2
  ret float %l
}

; Lanes 0 and 1 new, 2 and 3 written back: a store of two elements.
; CHECK-LABEL: define void @shuffle_lead(
; ON:            %n = load <2 x float>, ptr %q, align 16
; ON-NEXT:       store <2 x float> %n, ptr %p, align 16
; OFF:           store <4 x float>
define void @shuffle_lead(ptr %p, ptr %q) {
  %n = load <4 x float>, ptr %q, align 16
  %o = load <4 x float>, ptr %p, align 16
  %s = shufflevector <4 x float> %n, <4 x float> %o, <4 x i32> <i32 0, i32 1, i32 6, i32 7>
  store <4 x float> %s, ptr %p, align 16
  ret void
}

; New lanes at 1 and 2: kept.
; CHECK-LABEL: define void @shuffle_middle(
; CHECK:         store <4 x float>
define void @shuffle_middle(ptr %p, <4 x float> %n) {
  %o = load <4 x float>, ptr %p, align 16
  %s = shufflevector <4 x float> %o, <4 x float> %n, <4 x i32> <i32 0, i32 4, i32 5, i32 3>
  store <4 x float> %s, ptr %p, align 16
  ret void
}

; Insertions into lanes 0 to 2: a store of three elements.
; CHECK-LABEL: define void @insert_three(
; ON:            insertelement <3 x i32> {{undef|poison}}, i32 %a, i{{32|64}} 0
; ON:            store <3 x i32> {{.*}}, ptr %p, align 16
; OFF:           store <4 x i32>
define void @insert_three(ptr %p, i32 %a, i32 %b, i32 %c) {
  %o = load <4 x i32>, ptr %p, align 16
  %i0 = insertelement <4 x i32> %o, i32 %a, i32 0
  %i1 = insertelement <4 x i32> %i0, i32 %b, i32 1
  %i2 = insertelement <4 x i32> %i1, i32 %c, i32 2
  store <4 x i32> %i2, ptr %p, align 16
  ret void
}

; Five of eight lanes: kept.
; CHECK-LABEL: define void @insert_five(
; CHECK:         store <8 x i32>
define void @insert_five(ptr %p, i32 %a) {
  %o = load <8 x i32>, ptr %p, align 32
  %i0 = insertelement <8 x i32> %o, i32 %a, i32 0
  %i1 = insertelement <8 x i32> %i0, i32 %a, i32 1
  %i2 = insertelement <8 x i32> %i1, i32 %a, i32 2
  %i3 = insertelement <8 x i32> %i2, i32 %a, i32 3
  %i4 = insertelement <8 x i32> %i3, i32 %a, i32 4
  store <8 x i32> %i4, ptr %p, align 32
  ret void
}

!llvm.module.flags = !{!0}
!0 = !{i32 1, !"instcombine.vectorize.scalar.stores", i32 1}
