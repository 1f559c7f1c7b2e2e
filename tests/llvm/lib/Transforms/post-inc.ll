; Affine addresses of the canonical induction variable become pointer phis.
; RUN: opt -S -passes=post-inc %s | FileCheck %s
; RUN: opt -S -disable-postinc -passes=post-inc %s | FileCheck %s --check-prefix=OFF

; OFF-NOT: .phi

define void @minus(ptr %b, i32 %v, i32 %n) {
pre:
  br label %h
h:
  %i = phi i32 [ 0, %pre ], [ %i1, %h ]
  %x = sub i32 %i, %v
  %p = getelementptr float, ptr %b, i32 %x
  store float 1.0, ptr %p
  %m = mul i32 %i, 4
  %q = getelementptr i32, ptr %b, i32 %m
  store i32 %i, ptr %q
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, %n
  br i1 %k, label %h, label %x.exit
x.exit:
  ret void
}
; CHECK-LABEL: define void @minus(
; CHECK:       pre:
; CHECK-NEXT:  %p.neg = sub i32 0, %v
; CHECK-NEXT:  %p.gep = getelementptr float, ptr %b, i32 %p.neg
; CHECK-NEXT:  %q.gep = getelementptr i32, ptr %b, i32 0
; CHECK:       h:
; CHECK-NEXT:  %p.phi = phi ptr [ %p.gep, %pre ], [ %p.inc, %h ]
; CHECK-NEXT:  %q.phi = phi ptr [ %q.gep, %pre ], [ %q.inc, %h ]
; CHECK-NEXT:  %i = phi i32
; CHECK:       store float 1.000000e+00, ptr %p.phi
; CHECK:       store i32 %i, ptr %q.phi
; CHECK:       %p.inc = getelementptr float, ptr %p.phi, i32 1
; CHECK-NEXT:  %q.inc = getelementptr i32, ptr %q.phi, i32 4
; CHECK-NEXT:  br i1 %k

; Left alone: two indices, a use after the loop, an address inside an if of
; the body, users in two blocks neither of which post-dominates the other.
define float @refused(ptr %b, i32 %n, i1 %c) {
pre:
  br label %h
h:
  %i = phi i32 [ 0, %pre ], [ %i1, %l ]
  %two = getelementptr [4 x float], ptr %b, i32 0, i32 %i
  store float 1.0, ptr %two
  %after = getelementptr float, ptr %b, i32 %i
  %split = getelementptr i32, ptr %b, i32 %i
  br i1 %c, label %t, label %f
t:
  %inif = getelementptr double, ptr %b, i32 %i
  store double 2.0, ptr %inif
  store i32 1, ptr %split
  br label %l
f:
  store i32 2, ptr %split
  br label %l
l:
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, %n
  br i1 %k, label %h, label %out
out:
  %r = load float, ptr %after
  ret float %r
}
; CHECK-LABEL: define float @refused(
; CHECK-NOT:   .phi
; CHECK:       ret float
