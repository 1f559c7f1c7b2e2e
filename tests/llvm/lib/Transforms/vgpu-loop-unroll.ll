; The unrolling decision: sizes against the threshold, the doubled
; threshold of a header-phi exit compare, size-optimised functions, barriers,
; image-call limits and pragma counts with run-time trip counts.
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' %s | FileCheck %s
; RUN: opt -disable-output -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' -pass-remarks-analysis=loop-unroll -pass-remarks-missed=loop-unroll -pass-remarks=loop-unroll %s 2>&1 | FileCheck %s --check-prefix=REM
; RUN: opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' -unroll-enable-texture-intrin-check %s | FileCheck %s --check-prefix=IMG

declare void @llvm.vgpu.work.group.barrier()
declare void @llvm.opencl.write.image2(ptr, <2 x i32>, <4 x float>)

define void @small(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v4, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 8
  br i1 %k, label %h, label %x
x:
  ret void
}
; REM: remark: {{.*}} Loop Size = 10
; CHECK-LABEL: define void @small(
; CHECK-NOT:   br i1
; CHECK:       ret void

define void @phicmp(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %v5 = fadd float %v4, 1.0
  %v6 = fadd float %v5, 1.0
  %v7 = fadd float %v6, 1.0
  %v8 = fadd float %v7, 1.0
  %v9 = fadd float %v8, 1.0
  %v10 = fadd float %v9, 1.0
  %v11 = fadd float %v10, 1.0
  %v12 = fadd float %v11, 1.0
  %v13 = fadd float %v12, 1.0
  %v14 = fadd float %v13, 1.0
  %v15 = fadd float %v14, 1.0
  %v16 = fadd float %v15, 1.0
  %v17 = fadd float %v16, 1.0
  %v18 = fadd float %v17, 1.0
  %v19 = fadd float %v18, 1.0
  %v20 = fadd float %v19, 1.0
  %v21 = fadd float %v20, 1.0
  %v22 = fadd float %v21, 1.0
  %v23 = fadd float %v22, 1.0
  %v24 = fadd float %v23, 1.0
  %v25 = fadd float %v24, 1.0
  %v26 = fadd float %v25, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v26, ptr %p
  %n = add i32 %i, 1
  %k = icmp ne i32 %i, 15
  br i1 %k, label %h, label %x
x:
  ret void
}
; 16 x 32 = 512 is under the doubled threshold 756.
; REM: remark: {{.*}} Loop Size = 32
; CHECK-LABEL: define void @phicmp(
; CHECK-NOT:   br i1
; CHECK:       ret void

define void @latchcmp(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %v5 = fadd float %v4, 1.0
  %v6 = fadd float %v5, 1.0
  %v7 = fadd float %v6, 1.0
  %v8 = fadd float %v7, 1.0
  %v9 = fadd float %v8, 1.0
  %v10 = fadd float %v9, 1.0
  %v11 = fadd float %v10, 1.0
  %v12 = fadd float %v11, 1.0
  %v13 = fadd float %v12, 1.0
  %v14 = fadd float %v13, 1.0
  %v15 = fadd float %v14, 1.0
  %v16 = fadd float %v15, 1.0
  %v17 = fadd float %v16, 1.0
  %v18 = fadd float %v17, 1.0
  %v19 = fadd float %v18, 1.0
  %v20 = fadd float %v19, 1.0
  %v21 = fadd float %v20, 1.0
  %v22 = fadd float %v21, 1.0
  %v23 = fadd float %v22, 1.0
  %v24 = fadd float %v23, 1.0
  %v25 = fadd float %v24, 1.0
  %v26 = fadd float %v25, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v26, ptr %p
  %n = add i32 %i, 1
  %k = icmp ne i32 %n, 16
  br i1 %k, label %h, label %x
x:
  ret void
}
; REM: remark: {{.*}} Too large to fully unroll with count: 16 because size: 512>378
; REM-NEXT: remark: {{.*}} Will not try to unroll partially because partial unrolling not enabled
; REM-NEXT: remark: {{.*}} Loop not unrolled
; CHECK-LABEL: define void @latchcmp(
; CHECK:       br i1 %k, label %h, label %x

define void @optsize(ptr %o) optsize {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %v5 = fadd float %v4, 1.0
  %v6 = fadd float %v5, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v6, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 8
  br i1 %k, label %h, label %x
x:
  ret void
}
; REM: remark: {{.*}} Too large to fully unroll with count: 8 because size: 96>50
; CHECK-LABEL: define void @optsize(
; CHECK:       br i1 %k, label %h, label %x

define void @unknown(ptr %o, i32 %m) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v4, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, %m
  br i1 %k, label %h, label %x
x:
  ret void
}
; No count: the loop stays, with no further remark.
; REM: remark: {{.*}} Loop Size = 10
; REM-NEXT: remark: {{.*}} Loop Size = 32
; CHECK-LABEL: define void @unknown(
; CHECK:       br i1 %k, label %h, label %x

define void @pragma16(ptr %o, i32 %m) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  %v3 = fadd float %v2, 1.0
  %v4 = fadd float %v3, 1.0
  %v5 = fadd float %v4, 1.0
  %v6 = fadd float %v5, 1.0
  %v7 = fadd float %v6, 1.0
  %v8 = fadd float %v7, 1.0
  %v9 = fadd float %v8, 1.0
  %v10 = fadd float %v9, 1.0
  %v11 = fadd float %v10, 1.0
  %v12 = fadd float %v11, 1.0
  %v13 = fadd float %v12, 1.0
  %v14 = fadd float %v13, 1.0
  %v15 = fadd float %v14, 1.0
  %v16 = fadd float %v15, 1.0
  %v17 = fadd float %v16, 1.0
  %v18 = fadd float %v17, 1.0
  %v19 = fadd float %v18, 1.0
  %v20 = fadd float %v19, 1.0
  %v21 = fadd float %v20, 1.0
  %v22 = fadd float %v21, 1.0
  %v23 = fadd float %v22, 1.0
  %v24 = fadd float %v23, 1.0
  %v25 = fadd float %v24, 1.0
  %v26 = fadd float %v25, 1.0
  %p = getelementptr float, ptr %o, i32 %i
  store float %v26, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, %m
  br i1 %k, label %h, label %x, !llvm.loop !0
x:
  ret void
}
; 16 x 32 = 512 over 378: halved to 8 with a run-time remainder.
; REM-NEXT: remark: {{.*}} Too large to fully unroll with count: 16 because size: 512>378
; REM-NEXT: remark: {{.*}} partially unrolling with count: 8
; CHECK-LABEL: define void @pragma16(
; CHECK:       %n.7 = add i32 %i, 8
; CHECK:       h.epil:

define void @barrier1(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  call void @llvm.vgpu.work.group.barrier()
  %p = getelementptr float, ptr %o, i32 %i
  store float %v2, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 1
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @barrier1(
; CHECK-NOT:   br i1
; CHECK:       ret void

define void @barrier2(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  %v2 = fadd float %v1, 1.0
  call void @llvm.vgpu.work.group.barrier()
  %p = getelementptr float, ptr %o, i32 %i
  store float %v2, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 2
  br i1 %k, label %h, label %x
x:
  ret void
}
; REM: remark: {{.*}} Not unrolling loop with non duplicable calls such as barrier
; CHECK-LABEL: define void @barrier2(
; CHECK:       br i1 %k, label %h, label %x

define void @image3(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  call void @llvm.opencl.write.image2(ptr %o, <2 x i32> zeroinitializer, <4 x float> zeroinitializer)
  %p = getelementptr float, ptr %o, i32 %i
  store float %v1, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 3
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @image3(
; CHECK-NOT:   br i1
; IMG-LABEL:   define void @image3(
; IMG:         br i1 %k, label %h, label %x

define void @image2(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %v0 = sitofp i32 %i to float
  %v1 = fadd float %v0, 1.0
  call void @llvm.opencl.write.image2(ptr %o, <2 x i32> zeroinitializer, <4 x float> zeroinitializer)
  %p = getelementptr float, ptr %o, i32 %i
  store float %v1, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 2
  br i1 %k, label %h, label %x
x:
  ret void
}
; IMG-LABEL:   define void @image2(
; IMG-NOT:     br i1
; IMG:         ret void

!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.unroll.count", i32 16}
