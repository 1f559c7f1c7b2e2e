; vgpu-simplifycfg at function level: stores to nowhere, return merging,
; unreachable blocks. A second run on the GPU adds no second trap.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes='vgpu-simplifycfg,vgpu-simplifycfg' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,HOST

declare void @exit() noreturn
declare void @ext()
declare void @exit2()

; CHECK-LABEL: define void @trap_store(
; GPU-NEXT:      store i32 1, ptr undef
; GPU-NEXT:      call void @llvm.vgpu.vm.trap()
; GPU-NEXT:      store i32 2, ptr %p
; GPU-NEXT:      ret void
; HOST-NEXT:     call void @llvm.trap()
; HOST-NEXT:     unreachable
; HOST-NEXT:   }
define void @trap_store(ptr %p) {
  store i32 1, ptr undef
  store i32 2, ptr %p
  ret void
}

; The block keeps its edges and its successor's phi entry.
; CHECK-LABEL: define i32 @trap_keeps_edges(
; GPU:         then:
; GPU-NEXT:      store i32 1, ptr null
; GPU-NEXT:      call void @llvm.vgpu.vm.trap()
; GPU-NEXT:      call void @ext()
; GPU-NEXT:      br label %end
; GPU:           phi i32 [ 1, %then ], [ 2, %entry ]
; HOST:        then:
; HOST-NEXT:     call void @llvm.trap()
; HOST-NEXT:     unreachable
define i32 @trap_keeps_edges(i1 %c) {
entry:
  br i1 %c, label %then, label %end
then:
  store i32 1, ptr null
  call void @ext()
  br label %end
end:
  %r = phi i32 [ 1, %then ], [ 2, %entry ]
  ret i32 %r
}

; CHECK-LABEL: define void @null_stores(
; CHECK-NEXT:    store volatile i32 1, ptr null
; CHECK-NEXT:    store i32 2, ptr addrspace(1) null
; CHECK-NEXT:    store i32 3, ptr %p
; CHECK-NEXT:    ret void
define void @null_stores(ptr %p) {
  store volatile i32 1, ptr null
  store i32 2, ptr addrspace(1) null
  store i32 3, ptr %p
  ret void
}

; CHECK-LABEL: define void @noreturn_done(
; CHECK-NEXT:    call void @exit()
; CHECK-NEXT:    unreachable
; CHECK-LABEL: define void @noreturn_cut(
; CHECK-NEXT:    call void @exit()
; CHECK-NEXT:    unreachable
; CHECK-NEXT:  }
define void @noreturn_done() {
  call void @exit()
  unreachable
}
define void @noreturn_cut(ptr %p) {
  call void @exit()
  store i32 1, ptr %p
  ret void
}

; Two returns of different values meet in a phi named "merge".
; CHECK-LABEL: define i32 @merge_returns(
; CHECK:       r1:
; CHECK-NEXT:    %merge = phi i32 [ %a, %l1 ], [ %b, %l2 ]
; CHECK-NEXT:    ret i32 %merge
; CHECK-NOT:     ret
; CHECK:       }
define i32 @merge_returns(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %l1, label %l2
l1:
  call void @ext()
  br label %r1
l2:
  call void @exit2()
  br label %r2
r1:
  ret i32 %a
r2:
  ret i32 %b
}

; CHECK-LABEL: define void @same_returns(
; CHECK-COUNT-1: ret void
; CHECK-NOT:     ret
; CHECK:       }
define void @same_returns(i1 %c, ptr %p) {
entry:
  br i1 %c, label %r1, label %r2
r1:
  store i32 1, ptr %p
  br label %r3
r2:
  store volatile i32 2, ptr %p
  br label %r4
r3:
  ret void
r4:
  ret void
}

; An unreachable cycle goes as a whole.
; CHECK-LABEL: define i32 @dead_cycle(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    ret i32 %a
; CHECK-NEXT:  }
define i32 @dead_cycle(i32 %a) {
entry:
  ret i32 %a
loop:
  %x = add i32 %y, 1
  br label %loop2
loop2:
  %y = add i32 %x, 1
  br label %loop
}

; Nothing to do.
; CHECK-LABEL: define void @untouched(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    br i1 %c, label %a, label %b
; CHECK:         store i32 1, ptr %p
; CHECK:         store volatile i32 2, ptr %p
define void @untouched(i1 %c, ptr %p) {
entry:
  br i1 %c, label %a, label %b
a:
  store i32 1, ptr %p
  br label %end
b:
  store volatile i32 2, ptr %p
  br label %end
end:
  ret void
}

; The rewrites are found inside a longer block, not only at its ends; the
; call that does not return cuts off the block's successors.
; CHECK-LABEL: define void @rewrites_inside(
; CHECK-NEXT:    store i32 %v, ptr %p
; CHECK-NEXT:    %a = add i32 %v, 1
; CHECK-NEXT:    store i32 %a, ptr %p
; GPU-NEXT:      store i32 %a, ptr undef
; GPU-NEXT:      call void @llvm.vgpu.vm.trap()
; GPU-NEXT:      %b = add i32 %a, 1
; GPU-NEXT:      store i32 %b, ptr %p
; GPU-NEXT:      call void @exit()
; HOST-NEXT:     call void @llvm.trap()
; CHECK-NEXT:    unreachable
; CHECK-NEXT:  }
; CHECK-LABEL: define void @noreturn_late(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    store i32 %v, ptr %p
; CHECK-NEXT:    %a = add i32 %v, 1
; CHECK-NEXT:    store i32 %a, ptr %p
; CHECK-NEXT:    %b = add i32 %a, 1
; CHECK-NEXT:    call void @exit()
; CHECK-NEXT:    unreachable
; CHECK-NEXT:  }
define void @rewrites_inside(ptr %p, i32 %v) {
  store i32 %v, ptr %p
  %a = add i32 %v, 1
  store i32 %a, ptr %p
  store i32 %a, ptr undef
  %b = add i32 %a, 1
  store i32 %b, ptr %p
  call void @exit()
  store i32 %b, ptr %p
  ret void
}
define void @noreturn_late(i1 %c, ptr %p, i32 %v) {
entry:
  store i32 %v, ptr %p
  %a = add i32 %v, 1
  store i32 %a, ptr %p
  %b = add i32 %a, 1
  call void @exit()
  store i32 %b, ptr %p
  br i1 %c, label %x, label %y
x:
  ret void
y:
  ret void
}
