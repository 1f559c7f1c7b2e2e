; A conditional branch folded into a conditional branch before it.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s | FileCheck %s

declare void @ext(i32)

; The predecessor's branch on the same condition decides the branch.
; CHECK-LABEL: define i32 @same_cond(
; CHECK-NOT:     call void @ext(i32 3)
; CHECK:         ret i32 2
define i32 @same_cond(i1 %c) {
entry:
  br i1 %c, label %bb, label %out
bb:
  call void @ext(i32 1)
  br i1 %c, label %t, label %f
t:
  call void @ext(i32 2)
  ret i32 2
f:
  call void @ext(i32 3)
  ret i32 3
out:
  ret i32 0
}

; With a second predecessor the known outcome comes through a phi, whose
; constant entry is then threaded.
; CHECK-LABEL: define i32 @same_cond_pr(
; CHECK:       p1:
; CHECK:         br i1 %c, label %t.critedge, label %out
; CHECK:       p2:
; CHECK:         br i1 %c, label %t, label %f
; CHECK:       t.critedge:
; CHECK-NEXT:    call void @ext(i32 5)
; CHECK-NEXT:    br label %t
define i32 @same_cond_pr(i1 %c, i1 %d) {
entry:
  br i1 %d, label %p1, label %p2
p1:
  call void @ext(i32 1)
  br i1 %c, label %bb, label %out
p2:
  call void @ext(i32 2)
  br label %bb
bb:
  call void @ext(i32 5)
  br i1 %c, label %t, label %f
t:
  call void @ext(i32 3)
  ret i32 3
f:
  call void @ext(i32 4)
  ret i32 4
out:
  ret i32 0
}

; Two branches to one destination: one branch on the or of the conditions,
; the shared destination's phi choosing by the first condition.
; CHECK-LABEL: define i32 @brmerge(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %b.not = xor i1 %b, true
; CHECK-NEXT:    %brmerge = or i1 %a, %b.not
; CHECK-NEXT:    %.mux = select i1 %a, i32 1, i32 2
; CHECK-NEXT:    br i1 %brmerge, label %common, label %other
; CHECK:       common:
; CHECK-NEXT:    call void @ext(i32 %.mux)
define i32 @brmerge(i1 %a, i1 %b) {
entry:
  br i1 %a, label %common, label %bb
bb:
  br i1 %b, label %other, label %common
common:
  %p = phi i32 [ 1, %entry ], [ 2, %bb ]
  call void @ext(i32 %p)
  ret i32 %p
other:
  call void @ext(i32 9)
  ret i32 9
}

; A branch back to its own block becomes a block looping on itself.
; CHECK-LABEL: define void @infloop(
; CHECK:         %brmerge = or i1 %a, %b
; CHECK-NEXT:    br i1 %brmerge, label %common, label %infloop
; CHECK:       infloop:
; CHECK-NEXT:    br label %infloop
define void @infloop(i1 %a, i1 %b) {
entry:
  br i1 %a, label %common, label %bb
bb:
  br i1 %b, label %common, label %bb
common:
  call void @ext(i32 1)
  ret void
}

; Arms that are identical up to their branches: everything, the branch
; included, moves into the branching block, and the join's phis choose by
; selects named after the two values.
; CHECK-LABEL: define i32 @hoist_all(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @ext(i32 7)
; CHECK-NEXT:    %x = add i32 %a, %b
; CHECK-NEXT:    %a.b = select i1 %c, i32 %a, i32 %b
; CHECK-NEXT:    %s = add i32 %x, %a.b
define i32 @hoist_all(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  call void @ext(i32 7)
  %x = add i32 %a, %b
  br label %j
f:
  call void @ext(i32 7)
  %y = add i32 %a, %b
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %y, %f ]
  %q = phi i32 [ %a, %t ], [ %b, %f ]
  %s = add i32 %p, %q
  ret i32 %s
}
