; "simplifycfg-dup-ret": a return block of phis moves its return into each
; predecessor that branches to it unconditionally.
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,T1
; RUN: opt -S -verify-each -simplifycfg-dup-ret -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,DUP

; CHECK-LABEL: define i32 @dupret(
; T1:          r:
; T1-NEXT:       %p = phi i32 [ 1, %l1 ], [ 2, %l2 ]
; DUP:         l1:
; DUP-NEXT:      call void @ext()
; DUP-NEXT:      ret i32 1
; DUP:         l2:
; DUP-NEXT:      call void @ext2()
; DUP-NEXT:      ret i32 2
; DUP-NOT:     r:
define i32 @dupret(i1 %c) {
entry:
  br i1 %c, label %l1, label %l2
l1:
  call void @ext()
  br label %r
l2:
  call void @ext2()
  br label %r
r:
  %p = phi i32 [ 1, %l1 ], [ 2, %l2 ]
  ret i32 %p
}

declare void @ext()
declare void @ext2()
