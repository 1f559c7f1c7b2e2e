; OpenGLWorkarounds: denormal flush of buffer loads, block information of
; image operations, texture promotion and forced coordinate precision.
; RUN: opt -S -verify-each \
; RUN:   -passes='OpenGLWorkarounds<flush-float;texture-promote;force-tex-coord>' %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,ON
; RUN: opt -S -verify-each -passes=OpenGLWorkarounds %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,OFF

; A load whose users all flush is left alone.
; CHECK-LABEL: define float @flush_safe_users(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %v = load float
; CHECK-NEXT:    %a = fadd float %v, 1.000000e+00
; CHECK:         %r = phi float [ %v, %entry ], [ %a, %x ]

; A stored load is cloned and passed through an addition of 0.0 that
; replaces every use, the safe ones included.
; CHECK-LABEL: define float @flush_stored(
; ON:          %v = load float
; ON-NEXT:     [[C:%.*]] = load float, ptr addrspace(8388608) %p
; ON-NEXT:     [[F:%.*]] = fadd float [[C]], 0.000000e+00
; ON-NEXT:     store float [[F]], ptr %q
; ON-NEXT:     %a = fadd float [[F]], 1.000000e+00
; OFF:         store float %v, ptr %q

; CHECK-LABEL: define <4 x float> @flush_vector(
; ON:          %v = load <4 x float>
; ON-NEXT:     [[C:%.*]] = load <4 x float>
; ON-NEXT:     [[X0:%.*]] = extractelement <4 x float> [[C]], i32 0
; ON-NEXT:     [[A0:%.*]] = fadd float [[X0]], 0.000000e+00
; ON-NEXT:     [[I0:%.*]] = insertelement <4 x float> undef, float [[A0]], i32 0
; ON-NEXT:     [[X1:%.*]] = extractelement <4 x float> [[C]], i32 1
; ON-NEXT:     [[A1:%.*]] = fadd float [[X1]], 0.000000e+00
; ON-NEXT:     [[I1:%.*]] = insertelement <4 x float> [[I0]], float [[A1]], i32 1
; ON:          [[I3:%.*]] = insertelement <4 x float> {{.*}}, i32 3
; ON-NEXT:     store <4 x float> [[I3]], ptr %q
; ON-NEXT:     ret <4 x float> [[I3]]
; OFF:         store <4 x float> %v, ptr %q

; A named space without a base global is not a buffer.
; CHECK-LABEL: define void @flush_other_space(
; CHECK-NEXT:    %v = load float
; CHECK-NEXT:    store float %v, ptr %q

; Block information runs with every flag off: the image call reads the raw
; value, kept alive up to the common post-dominator.
; CHECK-LABEL: define void @block_info_conditional(
; CHECK-NOT:     calculateBlockInfo
; CHECK:         call <4 x float> @llvm.vgpu.img.v4f32({{.*}}, <2 x i32> %raw, i32 0)
; CHECK:       join:
; CHECK-NEXT:    call void @llvm.vgpu.lastuse.v2i32(<2 x i32> %raw)
; CHECK-NEXT:    ret void

; The map pattern goes with the block information it was built from.
; CHECK-LABEL: define void @block_info_pattern(
; CHECK-NEXT:    %i = call <4 x float> @llvm.vgpu.img.v4f32({{.*}}, <2 x i32> %raw, i32 0)
; CHECK-NEXT:    %j = call <4 x float> @llvm.vgpu.img.v4f32({{.*}}, <2 x i32> %raw, i32 1)
; CHECK-NEXT:    fadd
; CHECK-NOT:     lastuse

; Without a common post-dominator every exit an image operation reaches
; keeps the value alive.
; CHECK-LABEL: define void @block_info_two_exits(
; CHECK:       exit0:
; CHECK-NEXT:    ret void
; CHECK:       exit1:
; CHECK-NEXT:    call void @llvm.vgpu.lastuse.v2i32(<2 x i32> %raw)
; CHECK:       exit2:
; CHECK-NEXT:    call void @llvm.vgpu.lastuse.v2i32(<2 x i32> %raw)

; A block-information call that still has another user stays.
; CHECK-LABEL: define <2 x i32> @block_info_other_user(
; CHECK-NEXT:    %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
; CHECK-NEXT:    call <4 x float> @llvm.vgpu.img.v4f32({{.*}}, <2 x i32> %raw, i32 0)
; CHECK:         ret <2 x i32> %k

; A derivative whose lanes are widened to float is computed in float.
; CHECK-LABEL: define <2 x float> @promote_derivative(
; ON-NEXT:     [[W:%.*]] = fpext <2 x half> %v to <2 x float>
; ON-NEXT:     %d = call <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float> [[W]])
; ON-NEXT:     %x0 = extractelement <2 x float> %d, i32 0
; ON-NEXT:     %x1 = extractelement <2 x float> %d, i32 1
; ON-NEXT:     insertelement <2 x float> undef, float %x0, i32 0
; ON-NOT:      fpext
; OFF-NEXT:    %d = call <2 x half> @llvm.vgpu.dsx.v2f16(

; CHECK-LABEL: define half @promote_not_widened(
; CHECK-NEXT:    %d = call half @llvm.vgpu.dsy.f16(half %v)

; CHECK-LABEL: define float @dsxpp_untouched(
; CHECK-NEXT:    %d = call half @llvm.vgpu.dsxpp.f16(half %v)
; CHECK-NEXT:    %f = fpext half %d to float

; The narrowing-then-widening pair of a coordinate lane goes.
; CHECK-LABEL: define <2 x float> @force_coordinate(
; ON:          %v = insertelement <2 x float> %c, float %x, i32 0
; OFF:         %v = insertelement <2 x float> %c, float %e, i32 0

@buf = external global i32
@other = external global i32

define float @flush_safe_users(ptr addrspace(8388608) %p, i1 %c) {
entry:
  %v = load float, ptr addrspace(8388608) %p
  %a = fadd float %v, 1.0
  br i1 %c, label %x, label %y
x:
  br label %y
y:
  %r = phi float [ %v, %entry ], [ %a, %x ]
  ret float %r
}

define float @flush_stored(ptr addrspace(8388608) %p, ptr %q) {
  %v = load float, ptr addrspace(8388608) %p
  store float %v, ptr %q
  %a = fadd float %v, 1.0
  ret float %a
}

define <4 x float> @flush_vector(ptr addrspace(8388608) %p, ptr %q) {
  %v = load <4 x float>, ptr addrspace(8388608) %p
  store <4 x float> %v, ptr %q
  ret <4 x float> %v
}

define void @flush_other_space(ptr addrspace(8388609) %p, ptr %q) {
  %v = load float, ptr addrspace(8388609) %p
  store float %v, ptr %q
  ret void
}

define void @block_info_conditional(<2 x i32> %raw, i1 %c, ptr %p) {
entry:
  %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
  br i1 %c, label %then, label %join
then:
  %i = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %k, i32 0)
  store <4 x float> %i, ptr %p
  br label %join
join:
  ret void
}

define void @block_info_pattern(<2 x i32> %raw, ptr %p) {
  %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
  %x = extractelement <2 x i32> %k, i32 0
  %a = and i32 %x, 255
  %y = extractelement <2 x i32> %k, i32 1
  %b = add i32 %y, 1
  %m = call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 %a, i32 %b)
  %i = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %m, i32 0)
  %j = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %m, i32 1)
  %s = fadd <4 x float> %i, %j
  store <4 x float> %s, ptr %p
  ret void
}

define void @block_info_two_exits(<2 x i32> %raw, i1 %c, i1 %d, ptr %p) {
entry:
  %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
  br i1 %c, label %then, label %exit0
then:
  %i = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %k, i32 0)
  store <4 x float> %i, ptr %p
  br i1 %d, label %exit1, label %exit2
exit0:
  ret void
exit1:
  ret void
exit2:
  ret void
}

define <2 x i32> @block_info_other_user(<2 x i32> %raw, ptr %p) {
  %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
  %i = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %k, i32 0)
  store <4 x float> %i, ptr %p
  ret <2 x i32> %k
}

define <2 x float> @promote_derivative(<2 x half> %v) {
  %d = call <2 x half> @llvm.vgpu.dsx.v2f16(<2 x half> %v)
  %x0 = extractelement <2 x half> %d, i32 0
  %x1 = extractelement <2 x half> %d, i32 1
  %f0 = fpext half %x0 to float
  %f1 = fpext half %x1 to float
  %r0 = insertelement <2 x float> undef, float %f0, i32 0
  %r1 = insertelement <2 x float> %r0, float %f1, i32 1
  ret <2 x float> %r1
}

define half @promote_not_widened(half %v) {
  %d = call half @llvm.vgpu.dsy.f16(half %v)
  %e = fadd half %d, %d
  ret half %e
}

define float @dsxpp_untouched(half %v) {
  %d = call half @llvm.vgpu.dsxpp.f16(half %v)
  %f = fpext half %d to float
  ret float %f
}

define <2 x float> @force_coordinate(<2 x float> %c) {
  %x = extractelement <2 x float> %c, i32 0
  %t = fptrunc float %x to half
  %e = fpext half %t to float
  %v = insertelement <2 x float> %c, float %e, i32 0
  %d = call <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float> %v)
  ret <2 x float> %d
}

declare <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32>)
declare <4 x float> @llvm.vgpu.img.v4f32(i32, i32, i32, <2 x i32>, i32, <2 x i32>, i32)
declare <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32, i32)
declare <2 x half> @llvm.vgpu.dsx.v2f16(<2 x half>)
declare <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float>)
declare half @llvm.vgpu.dsy.f16(half)
declare half @llvm.vgpu.dsxpp.f16(half)

!vgpu.named_addrspace.bases = !{!0, !1}
!0 = !{ptr @buf}
!1 = !{}
