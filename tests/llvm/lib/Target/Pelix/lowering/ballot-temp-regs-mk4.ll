; A ballot taken in a branch and read after it (a uniform register variable)
; on Mk4, through the full pipeline: the mask moves into the temporary
; uniform registers and back out of them as plain moves, never as another
; opcode that happens to carry the move's old number.
; RUN: vgpu-llc --pipeline=full -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:128:128"
target triple = "mk4av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>, align 16
@ugpr = internal addrspace(5) global <4 x i32> zeroinitializer
@Data = addrspace(1) global { i32, [0 x float] } zeroinitializer, align 4

; CHECK: movmsk.w128 [[M:sr[0-9]+]].x;
; CHECK-NEXT: nop
; CHECK-NEXT: (rpt3)movs.f32f32 [[U:sr[0-9]+]].x, (r)[[M]].x;
; CHECK-NOT: ashr
; CHECK: movs.f32f32 [[E:r[0-9]+]].x, [[U]].x;
; CHECK-NOT: ashr
; CHECK: cbits.b
; CHECK: end ;
define void @main() {
  call void @llvm.opencl.reqd.work.group.size(i32 64, i32 1, i32 1)
  %l = call i32 @llvm.opencl.get.local.id(i32 0)
  %c = icmp ult i32 %l, 5
  br i1 %c, label %take, label %join

take:
  %m = call <4 x i32> @llvm.vgpu.subgroup.get.active.mask()
  store <4 x i32> %m, ptr addrspace(5) @ugpr, align 16
  br label %join

join:
  call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)
  %v = load <4 x i32>, ptr addrspace(5) @ugpr, align 16
  %e = extractelement <4 x i32> %v, i64 0
  %n = call i32 @llvm.ctpop.i32(i32 %e)
  %r = call i32 @llvm.vgpu.atomic64.add.oob.i32(ptr null, i32 %n, i32 0, i32 0, i32 1, i32 0, i32 0, i32 -1)
  ret void
}

declare i32 @llvm.ctpop.i32(i32)
declare <4 x i32> @llvm.vgpu.subgroup.get.active.mask() #0
declare void @llvm.vgpu.sub.group.barrier(i32, i32) #0
declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)
declare i32 @llvm.opencl.get.local.id(i32)
declare i32 @llvm.vgpu.atomic64.add.oob.i32(ptr nocapture, i32, i32, i32, i32, i32, i32, i32)

attributes #0 = { convergent nounwind }

!vgpu.symbols.buffer = !{!0}
!vtarn_has_subgroup = !{}
!vtarn_shader_data = !{!1}
!0 = !{ptr addrspace(1) @Data, i32 24, i32 1, i64 3758096384, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!1 = !{<3 x i32> <i32 5, i32 0, i32 0>}
