; Indirect branches: destinations whose address is not taken and repeated
; destinations go; one left gives a branch, none unreachable, and a select
; of two block addresses a conditional branch.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s | FileCheck %s

declare void @ext(i32)

; CHECK-LABEL: define i32 @ibr_select(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    br i1 %c, label %a, label %b
; CHECK-NOT:     call void @ext(i32 3)
define i32 @ibr_select(i1 %c) {
entry:
  %t = select i1 %c, ptr blockaddress(@ibr_select, %a), ptr blockaddress(@ibr_select, %b)
  indirectbr ptr %t, [label %a, label %b, label %a, label %z]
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

; %b's address is not taken: %a is the one destination.
; CHECK-LABEL: define i32 @ibr_one(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @ext(i32 %x)
; CHECK-NEXT:    ret i32 %x
define i32 @ibr_one(i32 %x) {
entry:
  indirectbr ptr blockaddress(@ibr_one, %a), [label %a, label %b]
a:
  %r = phi i32 [ %x, %entry ]
  call void @ext(i32 %r)
  ret i32 %r
b:
  call void @ext(i32 2)
  ret i32 2
}

; CHECK-LABEL: define i32 @ibr_none(
; CHECK:       go:
; CHECK-NEXT:    call void @ext(i32 1)
; CHECK-NEXT:    unreachable
; CHECK-NOT:     call void @ext(i32 2)
define i32 @ibr_none(ptr %p, i1 %c) {
entry:
  br i1 %c, label %go, label %ok
go:
  call void @ext(i32 1)
  indirectbr ptr %p, [label %b, label %b]
b:
  call void @ext(i32 2)
  ret i32 2
ok:
  call void @ext(i32 3)
  ret i32 3
}

; Both addresses are taken and one select value is no block address: only
; the repeated destination goes.
; CHECK-LABEL: define i32 @ibr_kept(
; CHECK:         indirectbr ptr %t, [label %a, label %b]
define i32 @ibr_kept(i1 %c, ptr %p) {
entry:
  %t = select i1 %c, ptr blockaddress(@ibr_kept, %a), ptr %p
  indirectbr ptr %t, [label %a, label %b, label %b]
a:
  call void @ext(i32 1)
  ret i32 1
b:
  call void @ext(i32 2)
  ret i32 2
}

@keep = global ptr blockaddress(@ibr_kept, %b)
