; A whole Mk1 kernel that writes two images, through the full pipeline to
; its GPU object. Its arguments come from the DAG's argument lowering: the
; images in the image-write registers (slots 0 and 1), the coordinates and
; the colour in the constant file, vectors one register a component.
; RUN: vgpu-llc --pipeline=full -stop-after=VGPULocalAddrAlloc %s -o - | FileCheck %s --check-prefix=SEL
; RUN: vgpu-llc --pipeline=full -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk1av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1), <2 x i32>, <4 x float>)
declare void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1), i32, <4 x i32>)

; The images are bound: the slot forms with the image-write register's
; number; the coordinates narrowed to a half pair, the 1D one padded with 0.
; SEL-LABEL: name: fill
; SEL: [[X:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; SEL-NEXT: [[Y:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; SEL-NEXT: FSTI32i [[X]], 0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 0, 15, implicit [[Y]]
; SEL: [[L:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; SEL-NEXT: [[Z:%[0-9]+]]:halfrc = HIMOVri 0, 0
; SEL-NEXT: USTI32i [[L]], 0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1, 15, implicit [[Z]]

; The object: (x, y) = at + (1, 2) as the half pair of the first store, the
; colour times (2, 2, 2, 1) in four consecutive registers; the 1D store
; takes (y, 0, 0, 255) at (x, 0).
; CHECK-DAG: mov.f32f32 [[AX:r[0-9]+\.[xyzw]{1}]], c20.x;
; CHECK-DAG: mov.f32f32 [[C0:r[0-9]+\.[xyzw]{1}]], c20.z;
; CHECK: add.s [[XS:r[0-9]+\.[xyzw]{1}]], [[AX]], 1;
; CHECK-NEXT: add.s [[YS:r[0-9]+\.[xyzw]{1}]], {{r[0-9]+\.[xyzw]}}, 2;
; CHECK-NEXT: mul.f [[C0]], [[C0]], (2.0);
; CHECK: cov.s32s16 [[HX:hr[0-9]+\.[xyzw]{1}]], [[XS]];
; CHECK: cov.s32s16 hr0.y, {{r[0-9]+\.[xyzw]}};
; CHECK: mov.f32f32 [[YC:r[0-9]+\.[xyzw]{1}]], [[YS]];
; CHECK: cov.s32s16 hr0.z, [[YC]];
; CHECK: mul.f r1.z, r1.z, (1.0);
; CHECK: sti.f32 hr0.y,[[C0]], 0;
; CHECK: mov.s32s32 r2.z, 255;
; CHECK-NEXT: (ss)mov.s16s16 hr0.y, 0;
; CHECK: sti.u32 [[HX]],[[YS]], 1;
; CHECK: end ;
define void @fill(ptr addrspace(1) "vgpu.image" "read_write" %img, ptr addrspace(1) "vgpu.image" "write_only" %line, <2 x i32> %at, <4 x float> %colour) {
  %c = add <2 x i32> %at, <i32 1, i32 2>
  %v = fmul <4 x float> %colour, <float 2.0, float 2.0, float 2.0, float 1.0>
  %x = extractelement <2 x i32> %c, i32 0
  %y = extractelement <2 x i32> %c, i32 1
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1) %i, <2 x i32> %c, <4 x float> %v)
  %u = insertelement <4 x i32> <i32 0, i32 0, i32 0, i32 255>, i32 %y, i32 0
  %l = bitcast ptr addrspace(1) %line to ptr addrspace(1)
  call void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1) %l, i32 %x, <4 x i32> %u)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{ptr @fill}
