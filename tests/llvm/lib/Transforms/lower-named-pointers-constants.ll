; Constant-buffer loads: default-block members placed by first load across
; two functions (@first's member at 0, then a 20-byte member taking 32), an
; unloaded member keeping -1, kind 17 read as zero, a vec4 at a row as one
; call, a vec3 read by extracts as one call and three extracts, an array of
; stride 32 and a structure flattened to their leaves.
; RUN: opt -S -passes=vgpu-lower-named-pointers -vgpu-triple=mk3av1-unknown-unknown %s | FileCheck %s

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@a = addrspace(8388608) global float 0.0, align 4
@big = addrspace(8388609) global { <4 x float>, float } zeroinitializer, align 16
@never = addrspace(8388610) global <4 x float> zeroinitializer, align 16
@zero = addrspace(8388611) global <2 x float> zeroinitializer, align 8
@v4 = addrspace(8388612) global <4 x float> zeroinitializer, align 16
@v3 = addrspace(8388613) global <3 x float> zeroinitializer, align 16
@arr = addrspace(8388614) global [2 x <2 x float>] zeroinitializer, align 4
@st = addrspace(8388615) global { [2 x float], float } zeroinitializer, align 4

declare void @use(float)
declare void @use2(<2 x float>)
declare void @use4(<4 x float>)
declare void @usea([2 x <2 x float>])
declare void @uses({ [2 x float], float })

; CHECK-LABEL: define void @first(
; CHECK-NEXT: %1 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0, i32 48, i32 -1, i32 -1)
; CHECK-NEXT: %2 = extractelement <4 x float> %1, i32 0
; CHECK-NEXT: call void @use(float %2)
define void @first() {
  %v = load float, ptr addrspace(8388608) null, align 4
  call void @use(float %v)
  ret void
}

; CHECK-LABEL: define void @main(
; CHECK: call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 1, i32 15, i32 0, i32 16, i32 48, i32 -1, i32 -1)
; CHECK: call void @use2(<2 x float> zeroinitializer)
; CHECK: [[V4:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1, i32 0, i32 0, i32 0, i32 -1, i32 -1)
; CHECK-NEXT: call void @use4(<4 x float> [[V4]])
; CHECK-NEXT: [[V3:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1,
; CHECK-NEXT: [[Z:%[0-9]+]] = extractelement <4 x float> [[V3]], i32 2
; CHECK-NEXT: [[Y:%[0-9]+]] = extractelement <4 x float> [[V3]], i32 1
; CHECK-NEXT: [[X:%[0-9]+]] = extractelement <4 x float> [[V3]], i32 0
; CHECK-NEXT: call void @use(float [[X]])
; CHECK-NEXT: call void @use(float [[Y]])
; CHECK-NEXT: call void @use(float [[Z]])
; Stride 32: leaves at 0, 4, 32, 36 (rows 0, 0, 2, 2; components 0, 1, 0, 1).
; CHECK: [[A0:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1, i32 0, i32 0, i32 0,
; CHECK: extractelement <4 x float> [[A0]], i32 0
; CHECK: [[A1:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1,
; CHECK: extractelement <4 x float> [[A1]], i32 1
; CHECK: [[A2:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 2, i32 1,
; CHECK: extractelement <4 x float> [[A2]], i32 0
; CHECK: [[A3:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 2, i32 1,
; CHECK: extractelement <4 x float> [[A3]], i32 1
; CHECK: call void @usea(
; Structure {float[2], float}: leaves at 0, 4 and 8 (components 0, 1, 2).
; CHECK: [[S0:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1,
; CHECK: extractelement <4 x float> [[S0]], i32 0
; CHECK: [[S1:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1,
; CHECK: extractelement <4 x float> [[S1]], i32 1
; CHECK: [[S2:%[0-9]+]] = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 1,
; CHECK: extractelement <4 x float> [[S2]], i32 2
; CHECK: call void @uses(
define void @main() {
  call void @first()
  %b = load { <4 x float>, float }, ptr addrspace(8388609) null, align 16
  %bx = extractvalue { <4 x float>, float } %b, 1
  call void @use(float %bx)
  %z = load <2 x float>, ptr addrspace(8388611) null, align 8
  call void @use2(<2 x float> %z)
  %q = load <4 x float>, ptr addrspace(8388612) null, align 16
  call void @use4(<4 x float> %q)
  %t = load <3 x float>, ptr addrspace(8388613) null, align 16
  %t0 = extractelement <3 x float> %t, i64 0
  %t1 = extractelement <3 x float> %t, i64 1
  %t2 = extractelement <3 x float> %t, i64 2
  call void @use(float %t0)
  call void @use(float %t1)
  call void @use(float %t2)
  %r = load [2 x <2 x float>], ptr addrspace(8388614) null, align 4
  call void @usea([2 x <2 x float>] %r)
  %s = load { [2 x float], float }, ptr addrspace(8388615) null, align 4
  call void @uses({ [2 x float], float } %s)
  ret void
}

; The records: @a at 0, @big at 16 (32 bytes), @never unplaced, every
; default-block record with the block size 48.
; CHECK: !vtarn_default_ubo_size = !{![[SIZE:[0-9]+]]}
; CHECK-DAG: !{ptr @a, <7 x i32> <i32 15, i32 0, i32 0, i32 0, i32 48, i32 0, i32 0>}
; CHECK-DAG: !{ptr @big, <7 x i32> <i32 15, i32 0, i32 16, i32 0, i32 48, i32 0, i32 0>}
; CHECK-DAG: !{ptr @never, <7 x i32> <i32 15, i32 0, i32 -1, i32 0, i32 48, i32 0, i32 0>}
; CHECK-DAG: ![[SIZE]] = !{i32 48}

!vgpu.named_addrspace.bases = !{!0, !1, !2, !3, !4, !5, !6, !7}
!0 = !{ptr addrspace(8388608) @a}
!1 = !{ptr addrspace(8388609) @big}
!2 = !{ptr addrspace(8388610) @never}
!3 = !{ptr addrspace(8388611) @zero}
!4 = !{ptr addrspace(8388612) @v4}
!5 = !{ptr addrspace(8388613) @v3}
!6 = !{ptr addrspace(8388614) @arr}
!7 = !{ptr addrspace(8388615) @st}
!vtarn_cb_locations = !{!10, !11, !12, !13, !14, !15, !16, !17}
!10 = !{ptr addrspace(8388608) @a, <7 x i32> <i32 15, i32 0, i32 -1, i32 0, i32 0, i32 0, i32 0>}
!11 = !{ptr addrspace(8388609) @big, <7 x i32> <i32 15, i32 0, i32 -1, i32 0, i32 0, i32 0, i32 0>}
!12 = !{ptr addrspace(8388610) @never, <7 x i32> <i32 15, i32 0, i32 -1, i32 0, i32 0, i32 0, i32 0>}
!13 = !{ptr addrspace(8388611) @zero, <7 x i32> <i32 17, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>}
!14 = !{ptr addrspace(8388612) @v4, <7 x i32> <i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>}
!15 = !{ptr addrspace(8388613) @v3, <7 x i32> <i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>}
!16 = !{ptr addrspace(8388614) @arr, <7 x i32> <i32 1, i32 0, i32 0, i32 32, i32 0, i32 0, i32 0>}
!17 = !{ptr addrspace(8388615) @st, <7 x i32> <i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>}
!vgpu_no_base_pointers = !{}
