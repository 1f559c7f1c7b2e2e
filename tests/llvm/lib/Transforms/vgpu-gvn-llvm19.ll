; What LLVM 19's GVN does inside "vgpu-gvn" where the GPU's old rules for
; named address spaces, fast-math leaders and odd-sized writes no longer
; apply.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-gvn %s | FileCheck %s

; A named-space load whose only earlier accesses are in sibling blocks
; becomes a phi of them.
define float @named(i1 %c, ptr addrspace(8388608) %p) {
e:
  br i1 %c, label %a, label %b
a:
  %x = load float, ptr addrspace(8388608) %p, align 4
  %x2 = fmul float %x, 2.0
  br label %j
b:
  %y = load float, ptr addrspace(8388608) %p, align 4
  %y2 = fmul float %y, 3.0
  br label %j
j:
  %m = phi float [ %x2, %a ], [ %y2, %b ]
  %z = load float, ptr addrspace(8388608) %p, align 4
  %r = fadd float %z, %m
  ret float %r
}
; CHECK-LABEL: define float @named(
; CHECK:       j:
; CHECK-DAG:   %m = phi float
; CHECK-DAG:   %z = phi float [ %x, %a ], [ %y, %b ]
; CHECK-NOT:   load
; CHECK:       %r = fadd float %z, %m

; Equal adds with and without fast-math flags merge.
define float @flags(float %a, float %b) {
  %x = fadd fast float %a, %b
  %y = fadd float %a, %b
  %r = fmul float %x, %y
  ret float %r
}
; CHECK-LABEL: define float @flags(
; CHECK-NEXT:  %x = fadd float %a, %b
; CHECK-NEXT:  %r = fmul float %x, %x

; A load inside a 96-bit store takes its bits from the stored value
; through an i96.
define i32 @wide(ptr %p, <3 x i32> %v) {
  store <3 x i32> %v, ptr %p, align 4
  %q = getelementptr i8, ptr %p, i32 4
  %l = load i32, ptr %q, align 4
  ret i32 %l
}
; CHECK-LABEL: define i32 @wide(
; CHECK-NOT:   load
; CHECK:       %[[W:[0-9]+]] = bitcast <3 x i32> %v to i96
; CHECK-NEXT:  %[[S:[0-9]+]] = lshr i96 %[[W]], 32
; CHECK-NEXT:  %[[T:[0-9]+]] = trunc i96 %[[S]] to i32
; CHECK-NEXT:  ret i32 %[[T]]
