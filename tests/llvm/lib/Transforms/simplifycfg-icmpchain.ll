; Chains of integer compares against constants become a switch.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s | FileCheck %s

declare void @ext(i32)

; CHECK-LABEL: define void @or_chain(
; CHECK:         switch i32 %x, label %no [
; CHECK-NEXT:      i32 1, label %yes
; CHECK-NEXT:      i32 3, label %yes
; CHECK-NEXT:      i32 5, label %yes
; CHECK-NEXT:    ]
define void @or_chain(i32 %x) {
entry:
  %a = icmp eq i32 %x, 5
  %b = icmp eq i32 %x, 1
  %c = icmp eq i32 %x, 3
  %ab = or i1 %a, %b
  %abc = or i1 %ab, %c
  br i1 %abc, label %yes, label %no
yes:
  call void @ext(i32 1)
  ret void
no:
  call void @ext(i32 2)
  ret void
}

; Inequalities joined by and: the cases lead to the false successor; a
; range compare adds its values.
; CHECK-LABEL: define void @and_chain(
; CHECK:         switch i32 %x, label %all [
; CHECK-NEXT:      i32 0, label %some
; CHECK-NEXT:      i32 1, label %some
; CHECK-NEXT:      i32 2, label %some
; CHECK-NEXT:      i32 7, label %some
; CHECK-NEXT:    ]
define void @and_chain(i32 %x) {
entry:
  %a = icmp ne i32 %x, 7
  %b = icmp uge i32 %x, 3
  %ab = and i1 %a, %b
  br i1 %ab, label %all, label %some
all:
  call void @ext(i32 1)
  ret void
some:
  call void @ext(i32 2)
  ret void
}

; One condition that is no compare of %x is tested first.
; CHECK-LABEL: define i32 @extra(
; CHECK:         br i1 %e, label %yes, label %switch.early.test
; CHECK:       switch.early.test:
; CHECK-NEXT:    switch i32 %x, label %no [
; CHECK-NEXT:      i32 1, label %yes
; CHECK-NEXT:      i32 5, label %yes
; CHECK:       yes:
; CHECK-NEXT:    %r = phi i32 [ 10, %switch.early.test ], [ 10, %entry ], [ 10, %switch.early.test ]
define i32 @extra(i32 %x, i1 %e) {
entry:
  %a = icmp eq i32 %x, 1
  %b = icmp eq i32 %x, 5
  %ab = or i1 %a, %b
  %abe = or i1 %ab, %e
  br i1 %abe, label %yes, label %no
yes:
  %r = phi i32 [ 10, %entry ]
  call void @ext(i32 %r)
  ret i32 %r
no:
  call void @ext(i32 2)
  ret i32 0
}

; Pointers are compared as integers of the pointer width.
; CHECK-LABEL: define void @pointers(
; CHECK:         %magicptr = ptrtoint ptr %p to i64
; CHECK-NEXT:    switch i64 %magicptr, label %no [
; CHECK-NEXT:      i64 0, label %yes
; CHECK-NEXT:      i64 16, label %yes
define void @pointers(ptr %p) {
entry:
  %a = icmp eq ptr %p, null
  %b = icmp eq ptr %p, inttoptr (i64 16 to ptr)
  %ab = or i1 %a, %b
  br i1 %ab, label %yes, label %no
yes:
  call void @ext(i32 1)
  ret void
no:
  call void @ext(i32 2)
  ret void
}

; A single compare stays a branch.
; CHECK-LABEL: define void @single(
; CHECK:         %a = icmp eq i32 %x, 4
; CHECK-NEXT:    br i1 %a, label %yes, label %no
define void @single(i32 %x) {
entry:
  %a = icmp eq i32 %x, 4
  br i1 %a, label %yes, label %no
yes:
  call void @ext(i32 1)
  ret void
no:
  call void @ext(i32 2)
  ret void
}
