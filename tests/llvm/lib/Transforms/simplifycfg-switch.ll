; Switch, resume and unreachable-default rules of the block simplification.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s | FileCheck %s

declare void @ext(i32)

; A switch on a select of two constants branches on the select's condition.
; CHECK-LABEL: define i32 @on_select(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    br i1 %c, label %a, label %b
define i32 @on_select(i1 %c) {
entry:
  %s = select i1 %c, i32 1, i32 7
  switch i32 %s, label %b [ i32 1, label %a
                            i32 2, label %z ]
a:
  call void @ext(i32 1)
  ret i32 1
b:
  call void @ext(i32 2)
  ret i32 2
z:
  call void @ext(i32 3)
  ret i32 3
}

; Cases 3 to 5 to one block: one unsigned compare of the offset value; the
; phi keeps one entry for it.
; CHECK-LABEL: define i32 @range(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %x.off = add i32 %x, -3
; CHECK-NEXT:    %switch = icmp ult i32 %x.off, 3
; CHECK-NEXT:    br i1 %switch, label %in, label %out
; CHECK:       in:
; CHECK-NEXT:    call void @ext(i32 10)
define i32 @range(i32 %x, i1 %c) {
entry:
  switch i32 %x, label %out [ i32 4, label %in
                              i32 3, label %in
                              i32 5, label %in ]
mid:
  br label %in
in:
  %p = phi i32 [ 10, %entry ], [ 10, %entry ], [ 10, %entry ], [ 11, %mid ]
  call void @ext(i32 %p)
  ret i32 %p
out:
  call void @ext(i32 0)
  ret i32 0
}

; Bit 0 of %m is known zero: case 3 cannot be taken.
; CHECK-LABEL: define i32 @dead_case(
; CHECK:         switch i32 %m, label %out [
; CHECK-NEXT:      i32 4, label %four
; CHECK-NEXT:      i32 8, label %eight
; CHECK-NEXT:    ]
define i32 @dead_case(i32 %x) {
entry:
  %m = and i32 %x, 12
  switch i32 %m, label %out [ i32 4, label %four
                              i32 3, label %three
                              i32 8, label %eight ]
four:
  call void @ext(i32 4)
  ret i32 4
three:
  call void @ext(i32 3)
  ret i32 3
eight:
  call void @ext(i32 8)
  ret i32 8
out:
  call void @ext(i32 0)
  ret i32 0
}

; Two empty case blocks pass their case value on: the phi takes the
; condition instead.
; CHECK-LABEL: define i32 @forward(
; CHECK:         %r = phi i32 [ %x, %one ], [ %x, %two ], [ 0, %entry ]
define i32 @forward(i32 %x) {
entry:
  switch i32 %x, label %join [ i32 1, label %one
                               i32 2, label %two ]
one:
  br label %join
two:
  br label %join
join:
  %r = phi i32 [ 1, %one ], [ 2, %two ], [ 0, %entry ]
  call void @ext(i32 %r)
  ret i32 %r
}

; A default that cannot be reached: the block of most cases takes its place
; (the one case left then folds into a compare).
; CHECK-LABEL: define i32 @unreachable_default(
; CHECK:         %cond = icmp eq i32 %x, 3
; CHECK-NEXT:    br i1 %cond, label %b, label %a
; CHECK:       a:
; CHECK-NEXT:    %p = phi i32 [ 5, %entry ]
define i32 @unreachable_default(i32 %x) {
entry:
  switch i32 %x, label %never [ i32 1, label %a
                                i32 3, label %b
                                i32 2, label %a ]
a:
  %p = phi i32 [ 5, %entry ], [ 5, %entry ]
  call void @ext(i32 %p)
  ret i32 %p
b:
  call void @ext(i32 6)
  ret i32 6
never:
  unreachable
}

declare i32 @personality(...)

; A landing pad that only resumes: the invoke becomes a call.
; CHECK-LABEL: define void @resume(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    ret void
; CHECK-NOT:     landingpad
define void @resume() personality ptr @personality {
entry:
  invoke void @ext(i32 1) to label %ok unwind label %lp
ok:
  ret void
lp:
  %v = landingpad { ptr, i32 } cleanup
  resume { ptr, i32 } %v
}

; On a tie the destination of the first case becomes the default.
; CHECK-LABEL: define i32 @default_tie(
; CHECK:         %cond = icmp eq i32 %x, 2
; CHECK-NEXT:    br i1 %cond, label %b, label %a
define i32 @default_tie(i32 %x) {
entry:
  switch i32 %x, label %never [ i32 1, label %a
                                i32 2, label %b ]
a:
  call void @ext(i32 1)
  ret i32 1
b:
  call void @ext(i32 2)
  ret i32 2
never:
  unreachable
}

; A compare of the switched value in a case block knows its answer.
; CHECK-LABEL: define i1 @icmp_in_case(
; CHECK:         %p = phi i1 [ false, %two ], [ false, %d ], [ true, %entry ]
define i1 @icmp_in_case(i32 %x) {
entry:
  switch i32 %x, label %d [ i32 1, label %one
                            i32 2, label %two ]
one:
  %c = icmp eq i32 %x, 1
  br label %j
two:
  call void @ext(i32 2)
  br label %j
d:
  call void @ext(i32 0)
  br label %j
j:
  %p = phi i1 [ %c, %one ], [ false, %two ], [ false, %d ]
  ret i1 %p
}

; In the default block the value is none of the cases; a compare with
; another constant feeding the join's phi becomes a case of its own (its
; "switch.edge" block then folds into the switch).
; CHECK-LABEL: define i1 @icmp_in_default(
; CHECK:         switch i32 %x, label %d [
; CHECK-NEXT:      i32 1, label %one
; CHECK-NEXT:      i32 3, label %three
; CHECK-NEXT:      i32 7, label %j
; CHECK-NEXT:    ]
; CHECK:         %p = phi i1 [ false, %one ], [ false, %three ], [ false, %d ], [ true, %entry ]
; CHECK-LABEL: define i1 @icmp_of_case_in_default(
; CHECK:         %p = phi i1 [ true, %one ], [ true, %entry ]
define i1 @icmp_in_default(i32 %x) {
entry:
  switch i32 %x, label %d [ i32 1, label %one
                            i32 3, label %three ]
one:
  call void @ext(i32 1)
  br label %j
three:
  call void @ext(i32 3)
  br label %j
d:
  %c = icmp eq i32 %x, 7
  br label %j
j:
  %p = phi i1 [ false, %one ], [ false, %three ], [ %c, %d ]
  ret i1 %p
}
define i1 @icmp_of_case_in_default(i32 %x) {
entry:
  switch i32 %x, label %d [ i32 1, label %one
                            i32 4, label %one ]
one:
  call void @ext(i32 1)
  br label %j
d:
  %c = icmp ne i32 %x, 4
  br label %j
j:
  %p = phi i1 [ true, %one ], [ %c, %d ]
  ret i1 %p
}

; The predecessor's switch fixes the value for a case block and rules its
; cases out for the default block.
; CHECK-LABEL: define i32 @decided_by_switch(
; CHECK:       one:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    call void @ext(i32 8)
; CHECK-NEXT:    ret i32 1
; CHECK:       d:
; CHECK-NEXT:    call void @ext(i32 0)
; CHECK-NEXT:    br label %no
define i32 @decided_by_switch(i32 %x) {
entry:
  switch i32 %x, label %d [ i32 1, label %one
                            i32 2, label %two ]
one:
  call void @ext(i32 1)
  %c1 = icmp eq i32 %x, 1
  br i1 %c1, label %yes, label %no
two:
  call void @ext(i32 2)
  br label %no
d:
  call void @ext(i32 0)
  %c2 = icmp ne i32 %x, 2
  br i1 %c2, label %no, label %yes
yes:
  call void @ext(i32 8)
  ret i32 1
no:
  call void @ext(i32 9)
  ret i32 0
}
