; OpenGLKillWorkaround: kills off the spine move to the spine block below
; them behind a flag; buffer stores and atomics are skipped once the
; discard flag is set. The existing discard flag is the one used.
; RUN: opt -S -verify-each -passes=OpenGLKillWorkaround %s | FileCheck %s

; CHECK-NOT:   @__vorx_Discard.
; CHECK-LABEL: define void @main(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    [[LOOPFLAG:%.*]] = alloca i1
; CHECK-NEXT:    [[JOINFLAG:%.*]] = alloca i1
; CHECK-NEXT:    store i1 false, ptr @__vorx_Discard
; A kill on the spine stays.
; CHECK-NEXT:    call void @llvm.vgpu.kill(i1 %a)
; CHECK-NEXT:    store i1 false, ptr [[JOINFLAG]]
; CHECK-NEXT:    store i1 false, ptr [[LOOPFLAG]]
; The kills of both arms share one flag and one kill at the join.
; CHECK:       then:
; CHECK-NEXT:    store i1 true, ptr @__vorx_Discard
; CHECK-NEXT:    store i1 true, ptr [[JOINFLAG]]
; CHECK-NEXT:    br label %join
; CHECK:       else:
; CHECK-NEXT:    store i1 true, ptr @__vorx_Discard
; CHECK-NEXT:    store i1 true, ptr [[JOINFLAG]]
; CHECK-NEXT:    br label %join
; CHECK:       join:
; CHECK-NEXT:    [[J:%.*]] = load i1, ptr [[JOINFLAG]]
; CHECK-NEXT:    call void @llvm.vgpu.kill(i1 [[J]])
; A kill in a loop moves to the first spine block after it.
; CHECK:       loop:
; CHECK-NOT:     call void @llvm.vgpu.kill
; CHECK:         store i1 true, ptr [[LOOPFLAG]]
; CHECK:       after:
; CHECK-NEXT:    [[L:%.*]] = load i1, ptr [[LOOPFLAG]]
; CHECK-NEXT:    call void @llvm.vgpu.kill(i1 [[L]])
; CHECK-NEXT:    [[D0:%.*]] = load i1, ptr @__vorx_Discard
; CHECK-NEXT:    br i1 [[D0]], label %_wrapNextBB, label %_wrapBB
; CHECK:       _wrapBB:
; CHECK-NEXT:    store i32 1, ptr addrspace(8388608) %p
; CHECK-NEXT:    br label %_wrapNextBB
; CHECK:       _wrapNextBB:
; CHECK-NEXT:    [[D1:%.*]] = load i1, ptr @__vorx_Discard
; CHECK-NEXT:    br i1 [[D1]], label %[[NEXT:.*]], label %[[WRAP:.*]]
; CHECK:       [[WRAP]]:
; CHECK-NEXT:    %old = call i32 @llvm.vorx.atomic.inc
; CHECK:       [[NEXT]]:
; An atomic result read after the wrapped region is 0 on the skipped path.
; CHECK-NEXT:    %potentially_skipped_value = phi i32 [ 0, %_wrapNextBB ], [ %old, %[[WRAP]] ]
; CHECK-NEXT:    %use = add i32 %potentially_skipped_value, 1

@__vorx_Discard = internal global i1 false
@buf = external global i32

define void @main(i1 %a, i1 %b, i1 %c, i32 %n, ptr addrspace(8388608) %p) {
entry:
  call void @llvm.vgpu.kill(i1 %a)
  br i1 %b, label %then, label %else
then:
  call void @llvm.vgpu.kill(i1 %c)
  br label %join
else:
  call void @llvm.vgpu.kill(i1 %a)
  br label %join
join:
  br label %loop
loop:
  %i = phi i32 [ 0, %join ], [ %i1, %loop ]
  call void @llvm.vgpu.kill(i1 %c)
  %i1 = add i32 %i, 1
  %d = icmp eq i32 %i1, %n
  br i1 %d, label %after, label %loop
after:
  store i32 1, ptr addrspace(8388608) %p
  %old = call i32 @llvm.vorx.atomic.inc.i32.p8388608(ptr addrspace(8388608) %p)
  %use = add i32 %old, 1
  ret void
}

declare void @llvm.vgpu.kill(i1)
declare i32 @llvm.vorx.atomic.inc.i32.p8388608(ptr addrspace(8388608))

!vgpu.named_addrspace.bases = !{!0}
!0 = !{ptr @buf}
!vgpu.symbols.buffer = !{!1}
!1 = !{ptr @buf}
