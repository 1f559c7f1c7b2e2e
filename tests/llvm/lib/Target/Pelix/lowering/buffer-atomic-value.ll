; A Mk3 compute stage with buffer atomics, through the full pipeline to its
; GPU object. Before Mk4 a buffer atomic's data register takes the value in
; and the old word back: v, stored again after the xor, is moved into a
; register of its own that the xor then names; i + 7, read by the add alone,
; is named where it was computed.
;   uint v = i * 3u + 5u;
;   a.r[i] = atomicXor(a.n[1], v);
;   a.r[4u + i] = v;
;   a.r[8u + i] = atomicAdd(a.n[2], i + 7u);
; RUN: vgpu-llc --pipeline=full -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s
; CHECK: add.s [[W:r[0-9]+\.[xyzw]]], [[I:r[0-9]+\.[xyzw]]], 7;
; CHECK: add.s [[V:r[0-9]+\.[xyzw]]], [[V]], 5;
; CHECK-NEXT: mov.f32f32 [[X:r[0-9]+\.[xyzw]]], [[V]];
; CHECK: atomic.xor.g.s32 [[X]], g[{{r[0-9]+\.[xyzw]}}], {{r[0-9]+\.[xyzw]}};
; CHECK-NEXT: stgb.untyped.1dtype.1 g[{{r[0-9]+\.[xyzw]}}], [[X]],
; CHECK-NEXT: stgb.untyped.1dtype.1 g[{{r[0-9]+\.[xyzw]}}], [[V]],
; CHECK-NEXT: atomic.add.g.s32 [[W]], g[{{r[0-9]+\.[xyzw]}}], {{r[0-9]+\.[xyzw]}};
; CHECK-NEXT: stgb.untyped.1dtype.1 g[{{r[0-9]+\.[xyzw]}}], [[W]],
; ModuleID = 'temp'
source_filename = "temp"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>, align 16
@gl_LocalInvocationID = external global <3 x i32>, align 16
@__vorx_DXMetaInfo = constant <42 x i32> <i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0>, align 16
@"$UAVDescBases" = external constant <256 x i32>
@gl_DepthRange = global { float, float, float } zeroinitializer, align 4
@A = addrspace(1) global { [4 x i32], [12 x i32] } zeroinitializer, align 4

define void @main() #0 {
  %1 = call i32 @llvm.vgpu.global.iget.reg.i32.p0v256i32(ptr @"$UAVDescBases", i32 0, i32 1) #1
  call void @llvm.opencl.reqd.work.group.size(i32 4, i32 1, i32 1)
  %2 = call i32 @llvm.opencl.get.local.id(i32 0)
  %3 = mul i32 %2, 3
  %4 = add i32 %3, 5
  %5 = shl i32 %2, 2
  %6 = add i32 %5, 16
  %7 = add i32 %1, 4
  %8 = inttoptr i32 %7 to ptr
  %9 = call i32 @llvm.vgpu.atomic.xor.oob.p0i32.i32(ptr %8, i32 %4, i32 1, i32 0, i32 1) #1
  %10 = lshr i32 %6, 2
  %11 = and i32 %6, -4
  %12 = add i32 %1, %11
  %13 = inttoptr i32 %12 to ptr
  call void @llvm.vgpu.stgb.i32.i32(ptr %13, i32 %9, i32 %10, i32 0, i32 1) #1
  %14 = add i32 %5, 32
  %15 = lshr i32 %14, 2
  %16 = and i32 %14, -4
  %17 = add i32 %1, %16
  %18 = inttoptr i32 %17 to ptr
  call void @llvm.vgpu.stgb.i32.i32(ptr %18, i32 %4, i32 %15, i32 0, i32 1) #1
  %19 = add i32 %5, 48
  %20 = add i32 %2, 7
  %21 = add i32 %1, 8
  %22 = inttoptr i32 %21 to ptr
  %23 = call i32 @llvm.vgpu.atomic.add.oob.p0i32.i32(ptr %22, i32 %20, i32 2, i32 0, i32 1) #1
  %24 = lshr i32 %19, 2
  %25 = and i32 %19, -4
  %26 = add i32 %1, %25
  %27 = inttoptr i32 %26 to ptr
  call void @llvm.vgpu.stgb.i32.i32(ptr %27, i32 %23, i32 %24, i32 0, i32 1) #1
  ret void
}

; Function Attrs: nounwind
declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32) #1

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.opencl.get.local.id(i32) #2

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umul24.i32(i32, i32) #2

; Function Attrs: nounwind willreturn memory(none)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32) #2

; Function Attrs: nounwind
declare i32 @llvm.vgpu.global.iget.reg.i32.p0v256i32(ptr nocapture, i32, i32) #1

; Function Attrs: nounwind
declare i32 @llvm.vgpu.atomic.xor.oob.p0i32.i32(ptr nocapture, i32, i32, i32, i32) #1

; Function Attrs: nounwind
declare void @llvm.vgpu.stgb.i32.i32(ptr nocapture, i32, i32, i32, i32) #1

; Function Attrs: nounwind
declare i32 @llvm.vgpu.atomic.add.oob.p0i32.i32(ptr nocapture, i32, i32, i32, i32) #1

attributes #0 = { "denormal-fp-math"="preserve-sign,preserve-sign" "denormal-fp-math-f32"="preserve-sign,preserve-sign" }
attributes #1 = { nounwind }
attributes #2 = { nounwind willreturn memory(none) }

!vgpu_mediump = !{}
!vgpu.named_addrspace.bases = !{!0, !1}
!vtarn_cb_locations = !{!2}
!vgpu.symbols.buffer = !{!3}
!vtarn_shader_data = !{!4}
!vgpu.constant_store.limits = !{!5}
!llvm.module.flags = !{!6, !7, !8, !9, !10, !11}
!loopdeletion.remove.infinite.loop = !{}
!vgpu.symbols.input = !{}
!vgpu.preamble.const = !{}
!vgpu.symbols.const = !{!12}
!vgpu.symbols.output = !{}
!vtarn_default_ubo_size = !{!13}

!0 = !{ptr @gl_DepthRange}
!1 = !{ptr addrspace(1) @A}
!2 = !{ptr @gl_DepthRange, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 0, i32 -1, i32 0>}
!3 = !{ptr addrspace(1) @A, i32 24, i32 1, i64 3758096384, i32 262152, i32 0, i32 undef, i32 0, i32 -1, i32 0}
!4 = !{<3 x i32> <i32 2, i32 0, i32 0>}
!5 = !{i32 192}
!6 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 30}
!7 = !{i32 1, !"simplyfycfg.support.extra.instr", i32 1}
!8 = !{i32 1, !"instcombine.max.iterations", i32 1}
!9 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!10 = !{i32 1, !"loopunroll.unroll.factor", i32 0}
!11 = !{i32 1, !"loopunroll.unroll.threshold", i32 0}
!12 = !{ptr @"$UAVDescBases", i32 1, i32 256, i64 4503599627372288, i32 46084, i32 0, i32 undef, i32 0, i32 0, i32 0}
!13 = !{i32 0}
