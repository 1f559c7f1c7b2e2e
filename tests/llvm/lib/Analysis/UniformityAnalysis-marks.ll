; Uniformity marks: 3 for uniform values under uniform control outside
; loops, 1 per wave, 0 uniform by data only, none for divergent values. A
; second run strips the first run's marks and gives the same ones.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes=vgpu-uniformity %s \
; RUN:   | FileCheck %s
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-uniformity,vgpu-uniformity %s | FileCheck %s
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -enable-uniform=false \
; RUN:   -passes=vgpu-uniformity %s | FileCheck %s --check-prefix=OFF

; Switched off, the pass leaves the old mark and adds none.
; OFF-LABEL: define i32 @straight(
; OFF:       %a = load {{.*}}, !uniform [[M:![0-9]+]]
; OFF-NOT:   !uniform
; OFF:       [[M]] = !{i32 7}

declare i32 @llvm.opencl.get.local.id(i32)
declare i32 @llvm.opencl.get.group.id(i32)

; CHECK-LABEL: define i32 @straight(
; CHECK:      %id = call i32 @llvm.opencl.get.local.id(i32 0){{$}}
; CHECK-NEXT: %d = add i32 %id, 1{{$}}
; CHECK-NEXT: %a = load i32, ptr addrspace(2) %p, align 4, !uniform [[U3:![0-9]+]]
; CHECK-NEXT: %q = getelementptr i32, ptr addrspace(2) %p, i32 %id{{$}}
; CHECK-NEXT: %b = load i32, ptr addrspace(2) %q, align 4{{$}}
; CHECK-NEXT: %v = load volatile i32, ptr addrspace(2) %p, align 4{{$}}
; CHECK-NEXT: %g = call i32 @llvm.opencl.get.group.id(i32 0), !uniform [[U1:![0-9]+]]
; CHECK-NEXT: %ga = add i32 %g, %a, !uniform [[U1]]
; CHECK-NEXT: %gd = add i32 %g, %d{{$}}
define i32 @straight(ptr addrspace(2) %p) {
  %id = call i32 @llvm.opencl.get.local.id(i32 0)
  %d = add i32 %id, 1
  %a = load i32, ptr addrspace(2) %p, !uniform !7
  %q = getelementptr i32, ptr addrspace(2) %p, i32 %id
  %b = load i32, ptr addrspace(2) %q
  %v = load volatile i32, ptr addrspace(2) %p
  %g = call i32 @llvm.opencl.get.group.id(i32 0)
  %ga = add i32 %g, %a
  %gd = add i32 %g, %d
  %s1 = add i32 %b, %v
  %s2 = add i32 %ga, %gd
  %s = add i32 %s1, %s2
  ret i32 %s
}

; A join PHI of uniform values behind a divergent branch is divergent.
; CHECK-LABEL: define i32 @divergent_join(
; CHECK:       j:
; CHECK-NEXT:  %r = phi i32 [ 1, %t ], [ 2, %x ]{{$}}
define i32 @divergent_join() {
x:
  %id = call i32 @llvm.opencl.get.local.id(i32 0)
  %c = icmp eq i32 %id, 0
  br i1 %c, label %t, label %j
t:
  br label %j
j:
  %r = phi i32 [ 1, %t ], [ 2, %x ]
  ret i32 %r
}

; The same PHI behind a uniform branch outside loops is 3.
; CHECK-LABEL: define i32 @uniform_join(
; CHECK:       %r = phi i32 [ 1, %t ], [ 2, %x ], !uniform [[U3]]
define i32 @uniform_join(ptr addrspace(2) %p) {
x:
  %a = load i32, ptr addrspace(2) %p
  %c = icmp eq i32 %a, 0
  br i1 %c, label %t, label %j
t:
  br label %j
j:
  %r = phi i32 [ 1, %t ], [ 2, %x ]
  ret i32 %r
}

; A loop over a uniform trip count: nothing inside it, and nothing after it
; that uses its values, gets 3.
; CHECK-LABEL: define i32 @uniform_loop(
; CHECK:       %i = phi i32 [ 0, %entry ], [ %n, %h ], !uniform [[U0:![0-9]+]]
; CHECK-NEXT:  %n = add i32 %i, 1, !uniform [[U0]]
; CHECK:       %r = add i32 %n, 5, !uniform [[U0]]
define i32 @uniform_loop(ptr addrspace(2) %p) {
entry:
  %k = load i32, ptr addrspace(2) %p
  br label %h
h:
  %i = phi i32 [ 0, %entry ], [ %n, %h ]
  %n = add i32 %i, 1
  %c = icmp ult i32 %n, %k
  br i1 %c, label %h, label %exit
exit:
  %r = add i32 %n, 5
  ret i32 %r
}

; A divergent exit leaves the loop at different iterations: the counter seen
; after the loop is divergent.
; CHECK-LABEL: define i32 @divergent_exit(
; CHECK:       %n = add i32 %i, 1{{$}}
; CHECK:       %r = add i32 %n, 5{{$}}
define i32 @divergent_exit() {
entry:
  %id = call i32 @llvm.opencl.get.local.id(i32 0)
  br label %h
h:
  %i = phi i32 [ 0, %entry ], [ %n, %h ]
  %n = add i32 %i, 1
  %c = icmp ult i32 %n, %id
  br i1 %c, label %h, label %exit
exit:
  %r = add i32 %n, 5
  ret i32 %r
}

; CHECK-LABEL: define i32 @unreachable(
; CHECK:       dead:
; CHECK-NEXT:  %z = add i32 1, 2{{$}}
define i32 @unreachable(ptr addrspace(2) %p) {
entry:
  %a = load i32, ptr addrspace(2) %p
  br label %done
dead:
  %z = add i32 1, 2
  br label %done
done:
  %r = phi i32 [ %a, %entry ], [ %z, %dead ]
  ret i32 %r
}

; CHECK-DAG: [[U3]] = !{i32 3}
; CHECK-DAG: [[U1]] = !{i32 1}
; CHECK-DAG: [[U0]] = !{i32 0}

!7 = !{i32 7}
