; Texture samples of loops weighted by trip counts, recorded for each
; outermost loop that stays a loop, and the module's unroll factor.
; RUN: sed 's/@UF@/0/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' | FileCheck %s --check-prefixes=CHECK,UF0
; RUN: sed 's/@UF@/1/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' | FileCheck %s --check-prefixes=CHECK,UF1
; RUN: sed 's/@UF@/31/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' | FileCheck %s --check-prefixes=CHECK,UF31
; RUN: sed 's/@UF@/4/' %s | opt -S -vgpu-triple=mk3av1-mobile-win32 -passes='loop(vgpu-loop-unroll)' | FileCheck %s --check-prefixes=CHECK,UF4

declare <4 x float> @llvm.vgpu.fsampler.v4f32(i32, i32, <2 x float>)

; Inner: trip count 4, two samples, kept a loop: 2 / 8 / 0. Outer: trip
; count 8, one sample of its own: 3 / 8 x (8 + 1) = 72 / 0.
define void @nested(ptr %o) {
e:
  br label %oh
oh:
  %j = phi i32 [ 0, %e ], [ %j1, %ol ]
  %s0 = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 0, <2 x float> zeroinitializer)
  br label %ih
ih:
  %i = phi i32 [ 0, %oh ], [ %i1, %ih ]
  %s1 = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 1, <2 x float> zeroinitializer)
  %s2 = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 2, <2 x float> zeroinitializer)
  %a = fadd <4 x float> %s1, %s2
  %p = getelementptr <4 x float>, ptr %o, i32 %i
  store <4 x float> %a, ptr %p
  %i1 = add i32 %i, 1
  %ik = icmp slt i32 %i1, 4
  br i1 %ik, label %ih, label %ol, !llvm.loop !0
ol:
  %q = getelementptr <4 x float>, ptr %o, i32 %j
  store <4 x float> %s0, ptr %q
  %j1 = add i32 %j, 1
  %ok = icmp slt i32 %j1, 8
  br i1 %ok, label %oh, label %x
x:
  ret void
}

define void @single(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %i1, %h ]
  %s1 = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 1, <2 x float> zeroinitializer)
  %s2 = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 2, <2 x float> zeroinitializer)
  %a = fadd <4 x float> %s1, %s2
  %p = getelementptr <4 x float>, ptr %o, i32 %i
  store <4 x float> %a, ptr %p
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, 4
  br i1 %k, label %h, label %x, !llvm.loop !2
x:
  ret void
}

; Trip count 100: too large without a factor, fully unrolled with 31,
; unrolled by 4 with 4, left alone with 1.
define void @hundred(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %i1, %h ]
  %f = sitofp i32 %i to float
  %g = fmul float %f, %f
  %p = getelementptr float, ptr %o, i32 %i
  store float %g, ptr %p
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, 100
  br i1 %k, label %h, label %x
x:
  ret void
}
; CHECK-LABEL: define void @hundred(
; UF0:         br i1 %k, label %h, label %x
; UF1:         br i1 %k, label %h, label %x
; UF31-NOT:    br i1
; UF31:        store float 9.801000e+03
; UF4:         %i1.3 = add nuw nsw i32 %i, 4
; UF4-NEXT:    %k.3 = icmp
; UF4-NEXT:    br i1 %k.3, label %h, label %x

; Default: nested (0/72/3), single (0/8/2), hundred (0/0/0); factor 1 the
; same; factor 31 and 4 unroll hundred, which records nothing.
; UF0:  !vgpu.tex.sam.in.loop = !{![[Z:[0-9]+]], ![[Z]], ![[Z]]}
; UF0:  !vgpu.tex.sam.in.loop.unroll.if.possible = !{![[I72:[0-9]+]], ![[I8:[0-9]+]], ![[Z]]}
; UF0:  !vgpu.tex.sam.in.loop.if.not.unroll = !{![[I3:[0-9]+]], ![[I2:[0-9]+]], ![[Z]]}
; UF1:  !vgpu.tex.sam.in.loop = !{![[Z:[0-9]+]], ![[Z]], ![[Z]]}
; UF1:  !vgpu.tex.sam.in.loop.unroll.if.possible = !{![[I72:[0-9]+]], ![[I8:[0-9]+]], ![[Z]]}
; UF1:  !vgpu.tex.sam.in.loop.if.not.unroll = !{![[I3:[0-9]+]], ![[I2:[0-9]+]], ![[Z]]}
; UF31: !vgpu.tex.sam.in.loop = !{![[Z:[0-9]+]], ![[Z]]}
; UF31: !vgpu.tex.sam.in.loop.unroll.if.possible = !{![[I72:[0-9]+]], ![[I8:[0-9]+]]}
; UF31: !vgpu.tex.sam.in.loop.if.not.unroll = !{![[I3:[0-9]+]], ![[I2:[0-9]+]]}
; UF4:  !vgpu.tex.sam.in.loop = !{![[Z:[0-9]+]], ![[Z]]}
; UF4:  !vgpu.tex.sam.in.loop.unroll.if.possible = !{![[I72:[0-9]+]], ![[I8:[0-9]+]]}
; UF4:  !vgpu.tex.sam.in.loop.if.not.unroll = !{![[I3:[0-9]+]], ![[I2:[0-9]+]]}
; CHECK-DAG: ![[Z]] = !{i32 0}
; CHECK-DAG: ![[I72]] = !{i32 72}
; CHECK-DAG: ![[I8]] = !{i32 8}
; CHECK-DAG: ![[I3]] = !{i32 3}
; CHECK-DAG: ![[I2]] = !{i32 2}

!llvm.module.flags = !{!4}
!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.unroll.disable"}
!2 = distinct !{!2, !1}
!4 = !{i32 1, !"loopunroll.unroll.factor", i32 @UF@}
