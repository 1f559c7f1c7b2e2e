; A branch on a phi with a constant entry is threaded through its block
; (clones named ".c"), except through GPU barriers.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-simplifycfg %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST

; CHECK-LABEL: define void @thread(
; CHECK:       p1:
; CHECK-NEXT:    call void @a()
; CHECK-NEXT:    %v.c = add i32 %x, 1
; CHECK-NEXT:    br label %yes
; CHECK:       p2:
; CHECK:         br i1 %q, label %yes, label %no
; CHECK-NOT:   bb:

; CHECK-LABEL: define void @barrier(
; GPU:         bb:
; GPU-NEXT:      %ph = phi i1 [ true, %p1 ], [ %q, %p2 ]
; GPU-NEXT:      call void @llvm.vgpu.work.group.barrier()
; GPU-NEXT:      br i1 %ph, label %yes, label %no
; HOST:        p1:
; HOST-NEXT:     call void @a()
; HOST-NEXT:     call void @llvm.vgpu.work.group.barrier()
; HOST-NEXT:     br label %yes
; HOST-NOT:    bb:
declare void @llvm.vgpu.work.group.barrier()
declare void @a()
declare void @b()
define void @thread(i1 %c, i32 %x) {
entry:
  br i1 %c, label %p1, label %p2
p1:
  call void @a()
  br label %bb
p2:
  call void @b()
  %q = icmp eq i32 %x, 0
  br label %bb
bb:
  %ph = phi i1 [ true, %p1 ], [ %q, %p2 ]
  %v = add i32 %x, 1
  br i1 %ph, label %yes, label %no
yes:
  call void @a()
  ret void
no:
  call void @b()
  ret void
}
define void @barrier(i1 %c, i32 %x) {
entry:
  br i1 %c, label %p1, label %p2
p1:
  call void @a()
  br label %bb
p2:
  call void @b()
  %q = icmp eq i32 %x, 0
  br label %bb
bb:
  %ph = phi i1 [ true, %p1 ], [ %q, %p2 ]
  call void @llvm.vgpu.work.group.barrier()
  br i1 %ph, label %yes, label %no
yes:
  call void @a()
  ret void
no:
  call void @b()
  ret void
}
