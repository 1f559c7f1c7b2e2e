; The frame: a load through an element pointer is classified by its base,
; nand and sub atomics and a space past the bases are left, the buffer ends
; in space 1 and the constant in space 0. Without the bases node only the
; size-0 default block record is written.
; RUN: opt -S -passes=vgpu-lower-named-pointers -vgpu-triple=mk3av1-unknown-unknown %s | FileCheck %s
; RUN: sed '/^!vgpu.named_addrspace.bases/d' %s | opt -S -passes=vgpu-lower-named-pointers -vgpu-triple=mk3av1-unknown-unknown | FileCheck %s --check-prefix=NOBASES

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@u = addrspace(8388608) global [4 x float] zeroinitializer, align 16
@S = addrspace(8388609) global [8 x i32] zeroinitializer, align 4

declare i32 @llvm.atomic.load.nand.i32.p8388609(ptr addrspace(8388609), i32)
declare i32 @llvm.atomic.load.sub.i32.p8388609(ptr addrspace(8388609), i32)

; CHECK: @u = global [4 x float] zeroinitializer, align 16
; CHECK: @S = addrspace(1) global [8 x i32] zeroinitializer, align 4
; CHECK-LABEL: define void @main(
; CHECK: call float @llvm.vgpu.sized.dyn.fldc.f32.p0i64(ptr null,
; CHECK: call i32 @llvm.atomic.load.nand.i32.p8388609(ptr addrspace(8388609) null, i32 1)
; CHECK: call i32 @llvm.atomic.load.sub.i32.p8388609(ptr addrspace(8388609) null, i32 1)
; CHECK: load i32, ptr addrspace(8388611) %far
; CHECK: call void @llvm.vgpu.stgba.i32.i32(ptr null, i32 %
; CHECK: !vtarn_default_ubo_size = !{![[SIZE:[0-9]+]]}
; CHECK: ![[SIZE]] = !{i32 0}
; NOBASES: @u = addrspace(8388608) global
; NOBASES: load float, ptr addrspace(8388608) %p
; NOBASES: !vtarn_default_ubo_size = !{![[SIZE:[0-9]+]]}
; NOBASES: ![[SIZE]] = !{i32 0}
define void @main(i32 %i, ptr addrspace(8388611) %far) {
  %p = getelementptr [4 x float], ptr addrspace(8388608) null, i32 0, i32 %i
  %a = load float, ptr addrspace(8388608) %p, align 4
  %n = call i32 @llvm.atomic.load.nand.i32.p8388609(ptr addrspace(8388609) null, i32 1)
  %s = call i32 @llvm.atomic.load.sub.i32.p8388609(ptr addrspace(8388609) null, i32 1)
  %f = load i32, ptr addrspace(8388611) %far
  store float %a, ptr addrspace(8388609) null
  ret void
}

!vgpu.named_addrspace.bases = !{!0, !1}
!0 = !{ptr addrspace(8388608) @u}
!1 = !{ptr addrspace(8388609) @S}
!vtarn_cb_locations = !{!2}
!2 = !{ptr addrspace(8388608) @u, <7 x i32> <i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>}
!vgpu.symbols.buffer = !{!3}
!3 = !{ptr addrspace(8388609) @S, i32 24, i32 1, i64 5, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!vgpu_no_base_pointers = !{}
