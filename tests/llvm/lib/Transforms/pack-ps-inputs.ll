; Three vec4 inputs in registers 0-2, register 1 never read: register 2's
; input moves to packed position 4, its interpolation and varying load read
; four components lower, and register 1's input is detached. A vertex
; module is left alone.
; RUN: opt -S -passes=vgpu-pack-ps-inputs %s | FileCheck %s
; RUN: sed 's/<i32 1, i32 15>/<i32 0, i32 15>/' %s \
; RUN:   | opt -S -passes=vgpu-pack-ps-inputs | FileCheck %s --check-prefix=VERTEX

@__vorx_gShaderLang = constant <2 x i32> <i32 1, i32 15>
@a = global <4 x float> zeroinitializer
@b = global <4 x float> zeroinitializer
@c = global <4 x float> zeroinitializer

declare <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p0(ptr, i32, i32)
declare float @llvm.vgpu.interpolate.f32(i32, <4 x float>, i32, i32, <2 x float>)
declare i32 @llvm.vgpu.ldlv.i32(<4 x float>, i32)

; CHECK-LABEL: define void @main(
; CHECK:  call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %ra, i32 0,
; CHECK:  call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %rc, i32 4,
; CHECK:  call i32 @llvm.vgpu.ldlv.i32(<4 x float> %rc, i32 4)
; CHECK: !vgpu.symbols.input = !{![[A:[0-9]+]], ![[B:[0-9]+]], ![[C:[0-9]+]]}
; 1 << 60 | packed position << 44 | absolute component
; CHECK-DAG: ![[A]] = !{ptr @a, i32 9, i32 4, i64 1152921504606846976,
; CHECK-DAG: ![[B]] = !{ptr null, i32 9, i32 4, i64 4}
; CHECK-DAG: ![[C]] = !{ptr @c, i32 9, i32 4, i64 1152991873351024648,

; VERTEX:  call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %rc, i32 8,
; VERTEX: !{{[0-9]+}} = !{ptr @b, i32 9, i32 4, i64 4}

define void @main() {
  %ra = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p0(ptr @a, i32 0, i32 4)
  %rc = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p0(ptr @c, i32 0, i32 4)
  %i0 = call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %ra, i32 0, i32 0, <2 x float> zeroinitializer)
  %i2 = call float @llvm.vgpu.interpolate.f32(i32 0, <4 x float> %rc, i32 8, i32 0, <2 x float> zeroinitializer)
  %l2 = call i32 @llvm.vgpu.ldlv.i32(<4 x float> %rc, i32 8)
  ret void
}

!vgpu.symbols.input = !{!0, !1, !2}
!0 = !{ptr @a, i32 9, i32 4, i64 0}
!1 = !{ptr @b, i32 9, i32 4, i64 4}
!2 = !{ptr @c, i32 9, i32 4, i64 8}
