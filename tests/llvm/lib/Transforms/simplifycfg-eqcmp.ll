; Equality comparisons folded into the predecessors that compare the same
; value: the predecessor's branch or switch becomes one switch over both.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s | FileCheck %s

declare void @ext(i32)

; Both predecessors take the block's cases over. Where the block was p1's
; default, p1's own case 1 wins over the block's; p2's cases into the block
; go where the block sends them (7 to the default, so it is dropped), and
; the default's phi gets one entry per edge.
; CHECK-LABEL: define i32 @into_preds(
; CHECK:       p1:
; CHECK-NEXT:    call void @ext(i32 10)
; CHECK-NEXT:    switch i32 %x, label %d [
; CHECK-NEXT:      i32 1, label %one
; CHECK-NEXT:      i32 2, label %two
; CHECK-NEXT:    ]
; CHECK:       p2:
; CHECK-NEXT:    call void @ext(i32 20)
; CHECK-NEXT:    switch i32 %x, label %d [
; CHECK-NEXT:      i32 5, label %one
; CHECK-NEXT:      i32 2, label %two
; CHECK-NEXT:    ]
; CHECK-NOT:   bb:
; CHECK-NOT:     call void @ext(i32 3)
; CHECK:       d:
; CHECK-NEXT:    %r = phi i32 [ 9, %p3 ], [ 4, %p1 ], [ 4, %p2 ]
define i32 @into_preds(i32 %x, i32 %k) {
entry:
  switch i32 %k, label %p3 [ i32 0, label %p1
                             i32 1, label %p2 ]
p1:
  call void @ext(i32 10)
  %c = icmp eq i32 %x, 1
  br i1 %c, label %one, label %bb
p2:
  call void @ext(i32 20)
  switch i32 %x, label %d [ i32 2, label %bb
                            i32 7, label %bb
                            i32 5, label %one ]
p3:
  call void @ext(i32 30)
  br label %d
bb:
  switch i32 %x, label %d [ i32 2, label %two
                            i32 1, label %three ]
one:
  call void @ext(i32 1)
  ret i32 1
two:
  call void @ext(i32 2)
  ret i32 2
three:
  call void @ext(i32 3)
  ret i32 3
d:
  %r = phi i32 [ 4, %p2 ], [ 4, %bb ], [ 9, %p3 ]
  call void @ext(i32 %r)
  ret i32 %r
}

; A block of one compare and its branch: an eq and an ne predecessor.
; CHECK-LABEL: define i32 @branch_into_preds(
; CHECK:       p1:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    switch i32 %x, label %other [
; CHECK-NEXT:      i32 3, label %t
; CHECK-NEXT:      i32 5, label %five
; CHECK-NEXT:    ]
; CHECK:       p2:
; CHECK-NEXT:    call void @ext(i32 2)
; CHECK-NEXT:    switch i32 %x, label %other [
; CHECK-NEXT:      i32 4, label %u
; CHECK-NEXT:      i32 5, label %five
; CHECK-NEXT:    ]
; CHECK-NOT:     icmp
define i32 @branch_into_preds(i32 %x, i1 %s) {
entry:
  br i1 %s, label %p1, label %p2
p1:
  call void @ext(i32 1)
  %a = icmp eq i32 %x, 3
  br i1 %a, label %t, label %bb
p2:
  call void @ext(i32 2)
  %b = icmp ne i32 %x, 4
  br i1 %b, label %bb, label %u
bb:
  %c = icmp eq i32 %x, 5
  br i1 %c, label %five, label %other
t:
  call void @ext(i32 3)
  ret i32 3
u:
  call void @ext(i32 4)
  ret i32 4
five:
  call void @ext(i32 5)
  ret i32 5
other:
  call void @ext(i32 6)
  ret i32 6
}

; A shared successor whose phi takes different values from the two blocks:
; nothing is merged.
; CHECK-LABEL: define i32 @phi_conflict(
; CHECK:       p1:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    %a = icmp eq i32 %x, 3
; CHECK-NEXT:    br i1 %a, label %j, label %bb
; CHECK:       bb:
; CHECK-NEXT:    switch i32 %x, label %k [
; CHECK:         %r = phi i32 [ 1, %p1 ], [ 2, %bb ]
define i32 @phi_conflict(i32 %x, i1 %s) {
entry:
  br i1 %s, label %p1, label %p2
p1:
  call void @ext(i32 1)
  %a = icmp eq i32 %x, 3
  br i1 %a, label %j, label %bb
p2:
  call void @ext(i32 2)
  br label %bb
bb:
  switch i32 %x, label %k [ i32 5, label %j
                            i32 8, label %k2 ]
j:
  %r = phi i32 [ 1, %p1 ], [ 2, %bb ]
  call void @ext(i32 %r)
  ret i32 %r
k:
  call void @ext(i32 0)
  ret i32 0
k2:
  call void @ext(i32 8)
  ret i32 8
}

; Pointer compares against null and an integer-made pointer: with target
; data the switch takes the pointer as an integer.
; CHECK-LABEL: define i32 @pointer_cases(
; CHECK:       p1:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    %magicptr = ptrtoint ptr %p to i64
; CHECK-NEXT:    switch i64 %magicptr, label %other [
; CHECK-NEXT:      i64 0, label %isnull
; CHECK-NEXT:      i64 16, label %sixteen
; CHECK-NEXT:    ]
define i32 @pointer_cases(ptr %p, i1 %s) {
entry:
  br i1 %s, label %p1, label %p2
p1:
  call void @ext(i32 1)
  %a = icmp eq ptr %p, null
  br i1 %a, label %isnull, label %bb
p2:
  call void @ext(i32 2)
  br label %bb
bb:
  %c = icmp eq ptr %p, inttoptr (i64 16 to ptr)
  br i1 %c, label %sixteen, label %other
isnull:
  call void @ext(i32 3)
  ret i32 3
sixteen:
  call void @ext(i32 4)
  ret i32 4
other:
  call void @ext(i32 5)
  ret i32 5
}

; The block's case back into itself would loop for ever: the predecessor's
; switch sends it to a block that loops on itself.
; CHECK-LABEL: define void @self_loop(
; CHECK:       p1:
; CHECK:         switch i32 %x, label %out [
; CHECK-NEXT:      i32 1, label %one
; CHECK-NEXT:      i32 2, label %infloop
; CHECK-NEXT:    ]
; CHECK:       infloop:
; CHECK-NEXT:    br label %infloop
define void @self_loop(i32 %x, i1 %s) {
entry:
  br i1 %s, label %p1, label %p2
p1:
  call void @ext(i32 1)
  %a = icmp eq i32 %x, 1
  br i1 %a, label %one, label %bb
p2:
  call void @ext(i32 2)
  br label %bb
bb:
  switch i32 %x, label %out [ i32 2, label %bb ]
one:
  call void @ext(i32 3)
  ret void
out:
  call void @ext(i32 4)
  ret void
}

; The block does more than compare: folding it would skip its call.
; CHECK-LABEL: define i32 @bb_not_empty(
; CHECK:       p1:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    %a = icmp eq i32 %x, 3
; CHECK-NEXT:    br i1 %a, label %t, label %bb
; CHECK:       bb:
; CHECK-NEXT:    call void @ext(i32 7)
define i32 @bb_not_empty(i32 %x, i1 %s) {
entry:
  br i1 %s, label %p1, label %p2
p1:
  call void @ext(i32 1)
  %a = icmp eq i32 %x, 3
  br i1 %a, label %t, label %bb
p2:
  call void @ext(i32 2)
  br label %bb
bb:
  call void @ext(i32 7)
  %c = icmp eq i32 %x, 5
  br i1 %c, label %five, label %other
t:
  call void @ext(i32 3)
  ret i32 3
five:
  call void @ext(i32 5)
  ret i32 5
other:
  call void @ext(i32 6)
  ret i32 6
}
