; Storage-buffer accesses: a float vec3 store as one <3 x i32> store, a half
; load by 16-bit index and offset, a dynamic index added to the binding, a
; buffer atomic, a read-only buffer listed with -1 read as an ordinary buffer,
; and a read-only vec2 read as texels: through its image on a chip without the
; whole-vector fetch, through one sampler fetch keeping two elements on one
; with it (a generation-6 chip, so the "iba" forms). The dynamic-index marker
; belongs to the load it feeds: the store and the half load of the same block
; keep their own offsets and binding.
; RUN: opt -S -passes='vgpu-lower-named-pointers<read-only>' -vgpu-triple=mk3av1-unknown-unknown %s | FileCheck %s
; RUN: opt -S -passes='vgpu-lower-named-pointers<read-only>' -vgpu-triple=mk4nv1-unknown-unknown %s | FileCheck %s --check-prefix=WHOLE

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@S = addrspace(8388608) global [64 x i32] zeroinitializer, align 4
@R1 = addrspace(8388609) global [64 x float] zeroinitializer, align 4
@R2 = addrspace(8388610) global [64 x float] zeroinitializer, align 4

declare i32 @llvm.vgpu.dynamic.ssbo.index(i32, i32, i32)
declare i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608), i32, i32, i32, i32)
declare void @use(half, i32, i32, <2 x float>, <2 x float>)

; CHECK: @R2Image = external global i32
; CHECK-NOT: @R2 =
; CHECK-LABEL: define void @main(
; CHECK: call void @llvm.vgpu.stgba.v3i32.i32(ptr null, <3 x i32> %{{[0-9]+}}, i32 4, i32 7, i32 1, i32 16, i32 0, i32 -1)
; CHECK: [[HI:%[0-9]+]] = lshr i32 %o, 1
; CHECK-NEXT: [[HA:%[0-9]+]] = and i32 %o, -2
; CHECK-NEXT: [[H:%[0-9]+]] = call half @llvm.vgpu.fldgba.f16.i32(ptr null, i32 [[HI]], i32 7, i32 1, i32 0, i32 [[HA]], i32 0, i32 -1)
; CHECK: [[B:%[0-9]+]] = add i32 7, %i
; CHECK-NEXT: [[X:%[0-9]+]] = call i32 @llvm.vgpu.ldgba.i32.i32(ptr null, i32 2, i32 [[B]], i32 1, i32 0, i32 8, i32 0, i32 -1)
; CHECK: [[A:%[0-9]+]] = call i32 @llvm.vgpu.atomic64.add.oob.i32(ptr null, i32 1, i32 3, i32 7, i32 0, i32 12, i32 0, i32 -1)
; CHECK: call <2 x float> @llvm.vgpu.fldgba.v2f32.i32(ptr null, i32 0, i32 3, i32 1, i32 0, i32 0, i32 0, i32 -1)
; CHECK: call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr @R2Image, <2 x i32> zeroinitializer, i32 0, <2 x i32> <i32 3, i32 64>, i32 0, i32 0)
; CHECK: call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr @R2Image, <2 x i32> <i32 1, i32 0>,
; CHECK: call void @use(half [[H]], i32 [[X]], i32 [[A]],
; CHECK: !{ptr @R2Image, i32 23, i32 0, i32 5, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0}

; WHOLE-LABEL: define void @main(
; WHOLE: call void @llvm.vgpu.stiba.v3i32.i32(ptr null, <3 x i32> %{{[0-9]+}}, i32 4, i32 7, i32 1, i32 0, i32 16, i32 0, i32 -1)
; WHOLE: call <2 x float> @llvm.vgpu.fldiba.v2f32.i32(
; WHOLE: [[F:%[0-9]+]] = call <4 x float> @llvm.vgpu.isampler.v4f32.v2i32.v2i32.i32(i32 0, <2 x i32> <i32 5, i32 0>, <2 x i32> zeroinitializer, i32 undef, <4 x i32> <i32 524544, i32 0, i32 0, i32 0>, i16 0, i16 0)
; WHOLE-NEXT: [[P:%[0-9]+]] = shufflevector <4 x float> [[F]], <4 x float> poison, <2 x i32> <i32 0, i32 1>
; WHOLE-NOT: isampler
; WHOLE: call void @use(half %{{[0-9]+}}, i32 %{{[0-9]+}}, i32 %{{[0-9]+}}, <2 x float> %{{[0-9]+}}, <2 x float> [[P]])
define void @main(i32 %i, <3 x float> %v) {
  store <3 x float> %v, ptr addrspace(8388608) inttoptr (i32 16 to ptr addrspace(8388608))
  %o = shl i32 %i, 1
  %hp = inttoptr i32 %o to ptr addrspace(8388608)
  %h = load half, ptr addrspace(8388608) %hp
  %m = call i32 @llvm.vgpu.dynamic.ssbo.index(i32 8, i32 %i, i32 8388608)
  %p = inttoptr i32 %m to ptr addrspace(8388608)
  %x = load i32, ptr addrspace(8388608) %p
  %a = call i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608) inttoptr (i32 12 to ptr addrspace(8388608)), i32 1, i32 0, i32 0, i32 0)
  %r1 = load <2 x float>, ptr addrspace(8388609) null
  %r2 = load <2 x float>, ptr addrspace(8388610) null
  call void @use(half %h, i32 %x, i32 %a, <2 x float> %r1, <2 x float> %r2)
  ret void
}

!vgpu.named_addrspace.bases = !{!0, !1, !2}
!0 = !{ptr addrspace(8388608) @S}
!1 = !{ptr addrspace(8388609) @R1}
!2 = !{ptr addrspace(8388610) @R2}
!vgpu.symbols.buffer = !{!3, !4, !5}
!3 = !{ptr addrspace(8388608) @S, i32 24, i32 1, i64 7, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!4 = !{ptr addrspace(8388609) @R1, i32 24, i32 1, i64 3, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!5 = !{ptr addrspace(8388610) @R2, i32 24, i32 1, i64 4, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!vgpu.read.only.ssbo = !{!6, !7}
!6 = !{ptr addrspace(8388609) @R1, i32 -1}
!7 = !{ptr addrspace(8388610) @R2, i32 5}
!vgpu_no_base_pointers = !{}
