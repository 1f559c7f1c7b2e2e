; Under a uniform condition a diamond's arms may hold at most 7 instructions,
; or 32 when the join holds a sampler call that no other sampler call feeds.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-simplifycfg %s | FileCheck %s

declare i1 @llvm.vgpu.getbit(i32, i32)
declare <4 x float> @llvm.vgpu.fsampler.v4f32(i32, <2 x float>, i32, i32, <4 x i32>, i16, i16)

; CHECK-LABEL: define i32 @arms8(
; CHECK:         br i1 %c, label %t, label %f
; CHECK-LABEL: define i32 @arms8_sampler(
; CHECK-NOT:     br i1
; CHECK:         %p = select i1 %c, i32 %x8, i32 %y8
; CHECK-LABEL: define i32 @arms32_sampler(
; CHECK-NOT:     br i1
; CHECK:         %p = select i1 %c, i32 %x32, i32 %y32
; CHECK-LABEL: define i32 @arms33_sampler(
; CHECK:         br i1 %c, label %t, label %f

define i32 @arms8(i32 %v, i32 %w, i32 %a, i32 %b, <2 x float> %uv, ptr %out) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %t, label %f
t:
  %x1 = add i32 %a, 1
  %x2 = add i32 %x1, 2
  %x3 = add i32 %x2, 3
  %x4 = add i32 %x3, 4
  %x5 = add i32 %x4, 5
  %x6 = add i32 %x5, 6
  %x7 = add i32 %x6, 7
  %x8 = add i32 %x7, 8
  br label %j
f:
  %y1 = add i32 %b, 1
  %y2 = add i32 %y1, 2
  %y3 = add i32 %y2, 3
  %y4 = add i32 %y3, 4
  %y5 = add i32 %y4, 5
  %y6 = add i32 %y5, 6
  %y7 = add i32 %y6, 7
  %y8 = add i32 %y7, 8
  br label %j
j:
  %p = phi i32 [ %x8, %t ], [ %y8, %f ]
  ret i32 %p
}

define i32 @arms8_sampler(i32 %v, i32 %w, i32 %a, i32 %b, <2 x float> %uv, ptr %out) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %t, label %f
t:
  %x1 = add i32 %a, 1
  %x2 = add i32 %x1, 2
  %x3 = add i32 %x2, 3
  %x4 = add i32 %x3, 4
  %x5 = add i32 %x4, 5
  %x6 = add i32 %x5, 6
  %x7 = add i32 %x6, 7
  %x8 = add i32 %x7, 8
  br label %j
f:
  %y1 = add i32 %b, 1
  %y2 = add i32 %y1, 2
  %y3 = add i32 %y2, 3
  %y4 = add i32 %y3, 4
  %y5 = add i32 %y4, 5
  %y6 = add i32 %y5, 6
  %y7 = add i32 %y6, 7
  %y8 = add i32 %y7, 8
  br label %j
j:
  %p = phi i32 [ %x8, %t ], [ %y8, %f ]
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, <2 x float> %uv, i32 0, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  store <4 x float> %s, ptr %out
  ret i32 %p
}

define i32 @arms32_sampler(i32 %v, i32 %w, i32 %a, i32 %b, <2 x float> %uv, ptr %out) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %t, label %f
t:
  %x1 = add i32 %a, 1
  %x2 = add i32 %x1, 2
  %x3 = add i32 %x2, 3
  %x4 = add i32 %x3, 4
  %x5 = add i32 %x4, 5
  %x6 = add i32 %x5, 6
  %x7 = add i32 %x6, 7
  %x8 = add i32 %x7, 8
  %x9 = add i32 %x8, 9
  %x10 = add i32 %x9, 10
  %x11 = add i32 %x10, 11
  %x12 = add i32 %x11, 12
  %x13 = add i32 %x12, 13
  %x14 = add i32 %x13, 14
  %x15 = add i32 %x14, 15
  %x16 = add i32 %x15, 16
  %x17 = add i32 %x16, 17
  %x18 = add i32 %x17, 18
  %x19 = add i32 %x18, 19
  %x20 = add i32 %x19, 20
  %x21 = add i32 %x20, 21
  %x22 = add i32 %x21, 22
  %x23 = add i32 %x22, 23
  %x24 = add i32 %x23, 24
  %x25 = add i32 %x24, 25
  %x26 = add i32 %x25, 26
  %x27 = add i32 %x26, 27
  %x28 = add i32 %x27, 28
  %x29 = add i32 %x28, 29
  %x30 = add i32 %x29, 30
  %x31 = add i32 %x30, 31
  %x32 = add i32 %x31, 32
  br label %j
f:
  %y1 = add i32 %b, 1
  %y2 = add i32 %y1, 2
  %y3 = add i32 %y2, 3
  %y4 = add i32 %y3, 4
  %y5 = add i32 %y4, 5
  %y6 = add i32 %y5, 6
  %y7 = add i32 %y6, 7
  %y8 = add i32 %y7, 8
  %y9 = add i32 %y8, 9
  %y10 = add i32 %y9, 10
  %y11 = add i32 %y10, 11
  %y12 = add i32 %y11, 12
  %y13 = add i32 %y12, 13
  %y14 = add i32 %y13, 14
  %y15 = add i32 %y14, 15
  %y16 = add i32 %y15, 16
  %y17 = add i32 %y16, 17
  %y18 = add i32 %y17, 18
  %y19 = add i32 %y18, 19
  %y20 = add i32 %y19, 20
  %y21 = add i32 %y20, 21
  %y22 = add i32 %y21, 22
  %y23 = add i32 %y22, 23
  %y24 = add i32 %y23, 24
  %y25 = add i32 %y24, 25
  %y26 = add i32 %y25, 26
  %y27 = add i32 %y26, 27
  %y28 = add i32 %y27, 28
  %y29 = add i32 %y28, 29
  %y30 = add i32 %y29, 30
  %y31 = add i32 %y30, 31
  %y32 = add i32 %y31, 32
  br label %j
j:
  %p = phi i32 [ %x32, %t ], [ %y32, %f ]
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, <2 x float> %uv, i32 0, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  store <4 x float> %s, ptr %out
  ret i32 %p
}

define i32 @arms33_sampler(i32 %v, i32 %w, i32 %a, i32 %b, <2 x float> %uv, ptr %out) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %t, label %f
t:
  %x1 = add i32 %a, 1
  %x2 = add i32 %x1, 2
  %x3 = add i32 %x2, 3
  %x4 = add i32 %x3, 4
  %x5 = add i32 %x4, 5
  %x6 = add i32 %x5, 6
  %x7 = add i32 %x6, 7
  %x8 = add i32 %x7, 8
  %x9 = add i32 %x8, 9
  %x10 = add i32 %x9, 10
  %x11 = add i32 %x10, 11
  %x12 = add i32 %x11, 12
  %x13 = add i32 %x12, 13
  %x14 = add i32 %x13, 14
  %x15 = add i32 %x14, 15
  %x16 = add i32 %x15, 16
  %x17 = add i32 %x16, 17
  %x18 = add i32 %x17, 18
  %x19 = add i32 %x18, 19
  %x20 = add i32 %x19, 20
  %x21 = add i32 %x20, 21
  %x22 = add i32 %x21, 22
  %x23 = add i32 %x22, 23
  %x24 = add i32 %x23, 24
  %x25 = add i32 %x24, 25
  %x26 = add i32 %x25, 26
  %x27 = add i32 %x26, 27
  %x28 = add i32 %x27, 28
  %x29 = add i32 %x28, 29
  %x30 = add i32 %x29, 30
  %x31 = add i32 %x30, 31
  %x32 = add i32 %x31, 32
  %x33 = add i32 %x32, 33
  br label %j
f:
  %y1 = add i32 %b, 1
  %y2 = add i32 %y1, 2
  %y3 = add i32 %y2, 3
  %y4 = add i32 %y3, 4
  %y5 = add i32 %y4, 5
  %y6 = add i32 %y5, 6
  %y7 = add i32 %y6, 7
  %y8 = add i32 %y7, 8
  %y9 = add i32 %y8, 9
  %y10 = add i32 %y9, 10
  %y11 = add i32 %y10, 11
  %y12 = add i32 %y11, 12
  %y13 = add i32 %y12, 13
  %y14 = add i32 %y13, 14
  %y15 = add i32 %y14, 15
  %y16 = add i32 %y15, 16
  %y17 = add i32 %y16, 17
  %y18 = add i32 %y17, 18
  %y19 = add i32 %y18, 19
  %y20 = add i32 %y19, 20
  %y21 = add i32 %y20, 21
  %y22 = add i32 %y21, 22
  %y23 = add i32 %y22, 23
  %y24 = add i32 %y23, 24
  %y25 = add i32 %y24, 25
  %y26 = add i32 %y25, 26
  %y27 = add i32 %y26, 27
  %y28 = add i32 %y27, 28
  %y29 = add i32 %y28, 29
  %y30 = add i32 %y29, 30
  %y31 = add i32 %y30, 31
  %y32 = add i32 %y31, 32
  %y33 = add i32 %y32, 33
  br label %j
j:
  %p = phi i32 [ %x33, %t ], [ %y33, %f ]
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, <2 x float> %uv, i32 0, i32 0, <4 x i32> zeroinitializer, i16 0, i16 0)
  store <4 x float> %s, ptr %out
  ret i32 %p
}

; Thresholds high enough that only the size limit decides.
!llvm.module.flags = !{!0}
!0 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 100}
