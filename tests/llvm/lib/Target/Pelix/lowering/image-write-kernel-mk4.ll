; A whole Mk4 kernel that writes a 2D and a 1D image, through the full
; pipeline to its GPU object: the image stores take their address from the
; hardware, the 1D store's unused coordinates are null registers, the
; global id reads the preloaded work-item registers, and the colour's
; literals come from the constant file.
; RUN: vgpu-llc --pipeline=full -verify-machineinstrs -stop-after=VGPULocalAddrAlloc %s -o - | FileCheck %s --check-prefix=SEL
; RUN: vgpu-llc --pipeline=full -filetype=obj -o - %s | vgpu-mc --disassemble - | FileCheck %s

target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare i32 @llvm.opencl.get.global.id(i32)
declare void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1), <2 x i32>, <4 x float>)
declare void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1), i32, <4 x i32>)

; The literals 0, 0, 255 are constant-file registers defined at the entry
; and read into the 1D colour; the global id is the local offset plus the
; local id; the 1D store pads its coordinate with two null registers.
; SEL-LABEL: name: fill
; SEL-DAG: [[C0:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @intC0, 0
; SEL-DAG: [[C1:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @intC1, 0
; SEL-DAG: [[C2:%[0-9]+]]:fullcc = IFAKEMOVri {{[0-9]+}}, @intC2, 0
; SEL-DAG: [[R0:%[0-9]+]]:fullrc = IMOVrr [[C0]], 1
; SEL-DAG: [[R1:%[0-9]+]]:fullrc = IMOVrr [[C1]], 1
; SEL-DAG: [[R2:%[0-9]+]]:fullrc = IMOVrr [[C2]], 1
; SEL: [[G:%[0-9]+]]:fullrc = IADDrr $ur3_a, $r0_a, 1
; SEL: [[X:%[0-9]+]]:fullrc = IADDri [[G]], 1, 1
; SEL: FSTIBAr undef $hw_null0, undef $hw_null0, 0, {{%[0-9]+, %[0-9]+, %[0-9]+, %[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, {{%[0-9]+}}, 0, 4, 0, 2, 15
; SEL: {{%[0-9]+}}:fullrc = FMOVrr [[R0]], 1
; SEL-NEXT: {{%[0-9]+}}:fullrc = FMOVrr [[R1]], 1
; SEL-NEXT: {{%[0-9]+}}:fullrc = FMOVrr [[R2]], 1
; SEL-NEXT: USTIBAr undef $hw_null0, undef $hw_null0, 0, {{%[0-9]+, %[0-9]+, %[0-9]+, %[0-9]+}}, [[G]], undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, 0, 4, 0, 2, 15

; The object: the colour of the 2D store is the argument (c20.z-c21.y),
; its coordinates (id + 1, at.y) and its dimension field 1 (lo 9-10 of
; 0x...7a00); the 1D store writes (at.y, c0.x, c0.y, c0.z) at the id, its
; third field is 0 (no coordinate register) and its dimension field 0.
; CHECK-DAG: mov.f32f32 [[D0:r[0-9]+\.[xyzw]]], c20.z;
; CHECK-DAG: add.s [[ID:r[0-9]+\.[xyzw]]], sr51.x, r0.x;
; CHECK-DAG: (rpt2)mov.s32s32 [[L:r[0-9]+\.[xyzw]]], (r)c0.x;
; CHECK-DAG: add.s [[X1:r[0-9]+\.[xyzw]]], [[ID]], 1;
; CHECK-DAG: mov.f32f32 [[Y2:r[0-9]+\.[xyzw]]], c20.y;
; CHECK-DAG: mov.f32f32 [[Y1:r[0-9]+\.[xyzw]]], c20.y;
; CHECK: [c0221803_0b677a00] stib.f32.2d.4.mode0.base0 [[D0]], [[X1]], 12;
; CHECK: [c0260007_0f677800] stib.u32.1d.4.mode0.base0 [[Y1]], [[ID]], 0;
; CHECK-NEXT: end ;
define void @fill(ptr addrspace(1) "vgpu.image" "read_write" %img, ptr addrspace(1) "vgpu.image" "write_only" %line, <2 x i32> %at, <4 x float> %colour) {
  %g = call i32 @llvm.opencl.get.global.id(i32 0)
  %x = add i32 %g, 1
  %c = insertelement <2 x i32> %at, i32 %x, i32 0
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1) %i, <2 x i32> %c, <4 x float> %colour)
  %y = extractelement <2 x i32> %at, i32 1
  %u = insertelement <4 x i32> <i32 0, i32 0, i32 0, i32 255>, i32 %y, i32 0
  %l = bitcast ptr addrspace(1) %line to ptr addrspace(1)
  call void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1) %l, i32 %g, <4 x i32> %u)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{ptr @fill}
