; Dead-code elimination with the GPU's liveness rules.
; RUN: opt -S -passes=vgpu-adce %s | FileCheck %s
; RUN: opt -S -passes=vgpu-adce %s | FileCheck %s --check-prefix=GONE

; Kept: flagged and centroid-interpolated inputs, a global read through a
; bitcast, every element of an array one of whose reads lives.
; CHECK-DAG: @flagged = external global float
; CHECK-DAG: @centroid = external global float
; CHECK-DAG: @bitcast_in = external global float
; CHECK-DAG: @c = external global [3 x float]
; CHECK-DAG: @"c[0]" = external global float
; CHECK-DAG: @"c[1]" = external global float
; CHECK-DAG: @"c[2]" = external global float
; CHECK-DAG: @g = external global <4 x float>
; CHECK-DAG: @"d[1]" = external global float

; Gone: globals whose reads died; d has no element 0, so its whole-array
; global goes with the first dead read; every read of e dies, and e with
; its elements.
; GONE-NOT: @dead_in =
; GONE-NOT: @pre =
; GONE-NOT: @d =
; GONE-NOT: @"e[0]" =
; GONE-NOT: @"e[1]" =
; GONE-NOT: @e =
; The node naming an erased global stays; a missing preamble list appears.
; GONE-DAG: !vgpu.preamble.const = !{}
; GONE-DAG: !{{[0-9]+}} = {{(distinct )?}}!{null, i32 1, i32 0, i64 0}

@dead_in = external global float
@flagged = external global float
@centroid = external global float
@pre = external global float
@bitcast_in = external global float
@c = external global [3 x float]
@"c[0]" = external global float
@"c[1]" = external global float
@"c[2]" = external global float
@d = external global [2 x float]
@"d[1]" = external global float
@e = external global [2 x float]
@"e[0]" = external global float
@"e[1]" = external global float
@g = external global <4 x float>

declare float @llvm.vgpu.global.fget.reg.f32(ptr)
declare <4 x float> @llvm.vgpu.fsampler.v4f32(ptr, <2 x float>)
declare void @llvm.vgpu.store.effect(float)
declare float @llvm.vgpu.interpolate.f32(ptr)

define float @main(ptr %s, <2 x float> %uv) {
  %r0 = call float @llvm.vgpu.global.fget.reg.f32(ptr @dead_in)
  %r1 = call float @llvm.vgpu.global.fget.reg.f32(ptr @flagged)
  %r2 = call float @llvm.vgpu.global.fget.reg.f32(ptr @centroid)
  %r3 = call float @llvm.vgpu.global.fget.reg.f32(ptr @pre)
  %bc = bitcast ptr @bitcast_in to ptr
  %r4 = call float @llvm.vgpu.global.fget.reg.f32(ptr %bc)
  %c0 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"c[0]")
  %c1g = getelementptr float, ptr @"c[1]", i32 0
  %c1 = call float @llvm.vgpu.global.fget.reg.f32(ptr %c1g)
  %c2 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"c[2]")
  %d1 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"d[1]")
  %e0 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"e[0]")
  %e1 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"e[1]")
  %ga = getelementptr <4 x float>, ptr @g, i32 0, i32 1
  %gb = getelementptr <4 x float>, ptr @g, i32 0, i32 1
  %g1 = call float @llvm.vgpu.global.fget.reg.f32(ptr %ga)
  %g2 = call float @llvm.vgpu.global.fget.reg.f32(ptr %ga)
  %g3 = call float @llvm.vgpu.global.fget.reg.f32(ptr %gb)
  %t = call <4 x float> @llvm.vgpu.fsampler.v4f32(ptr %s, <2 x float> %uv)
  %x = fadd float %c2, %g1
  %y = fadd float %x, %d1
  call void @llvm.vgpu.store.effect(float 1.0)
  ret float %y
}
; CHECK-LABEL: define float @main(
; CHECK-NOT:   @dead_in
; CHECK:       %r1 = call float @llvm.vgpu.global.fget.reg.f32(ptr @flagged)
; CHECK-NEXT:  %r2 = {{.*}}@centroid
; CHECK-NEXT:  %c0 = {{.*}}@"c[0]"
; CHECK-NEXT:  %c1g = getelementptr
; CHECK-NEXT:  %c1 =
; CHECK-NEXT:  %c2 =
; CHECK-NEXT:  %d1 =
; CHECK-NEXT:  %ga = getelementptr
; CHECK-NEXT:  %g1 =
; CHECK-NEXT:  %g2 =
; CHECK-NEXT:  %x = fadd
; CHECK:       call void @llvm.vgpu.store.effect
; CHECK-NOT:   fsampler

; A function of ordinary IR loses what dead-code elimination would delete.
define i32 @plain(i32 %a, ptr %p) {
  %u = mul i32 %a, 3
  %v = add i32 %a, 1
  store i32 %v, ptr %p
  ret i32 %a
}
; CHECK-LABEL: define i32 @plain(
; CHECK-NEXT:  %v = add i32 %a, 1
; CHECK-NEXT:  store i32 %v, ptr %p
; CHECK-NEXT:  ret i32 %a

!vgpu.symbols.input = !{!0, !1, !2, !3, !4, !5, !6, !7, !8, !9, !10}
!vgpu.symbols.interpolate.at = !{!11}
!0 = !{ptr @dead_in, i32 1, i32 0, i64 0}
!1 = !{ptr @flagged, i32 1, i32 0, i64 4503599627370496}
!2 = !{ptr @centroid, i32 1, i32 0, i64 0}
!3 = !{ptr @bitcast_in, i32 1, i32 0, i64 0}
!4 = !{ptr @"c[0]", i32 1, i32 0, i64 0}
!5 = !{ptr @"c[1]", i32 1, i32 0, i64 0}
!6 = !{ptr @"c[2]", i32 1, i32 0, i64 0}
!7 = !{ptr @"d[1]", i32 1, i32 0, i64 0}
!8 = !{ptr @"e[0]", i32 1, i32 0, i64 0}
!9 = !{ptr @"e[1]", i32 1, i32 0, i64 0}
!10 = !{ptr @g, i32 1, i32 0, i64 0}
!11 = !{ptr @centroid}
