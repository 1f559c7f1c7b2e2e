; Loop passes count occurrences per loop: the second LICM of the pipeline is
; off on both loops, although the loops are revisited after a function pass.
; RUN: opt -disable-output -debug-pass-manager -turn-off=licm:1 \
; RUN:   -passes='loop-mssa(licm),instcombine,loop-mssa(licm)' %s 2>&1 \
; RUN:   | FileCheck %s

; CHECK: Running pass: LICMPass on loop %loop1 in function f
; CHECK: Running pass: LICMPass on loop %loop2 in function f
; CHECK: Running pass: InstCombinePass on f
; CHECK: Skipping pass: LICMPass on loop %loop1 in function f
; CHECK: Skipping pass: LICMPass on loop %loop2 in function f
; CHECK-NOT: Running pass: LICMPass

define void @f(ptr %p, ptr %q, i32 %n) {
entry:
  br label %loop1

loop1:
  %i = phi i32 [ 0, %entry ], [ %i.next, %loop1 ]
  %v = load i32, ptr %q
  store i32 %v, ptr %p
  %i.next = add i32 %i, 1
  %c = icmp slt i32 %i.next, %n
  br i1 %c, label %loop1, label %mid

mid:
  br label %loop2

loop2:
  %j = phi i32 [ 0, %mid ], [ %j.next, %loop2 ]
  %j.next = add i32 %j, 1
  %d = icmp slt i32 %j.next, %n
  br i1 %d, label %loop2, label %exit

exit:
  ret void
}
