; OpenCL image reads and writes of kernels: reads of read-only images are
; texture samples, writes are STIB stores (STI on Mk1).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk4kv1/mk1av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK1

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare <4 x float> @llvm.opencl.read.image2.v4f32.p1.v2f32(ptr addrspace(1), i32, <2 x float>)
declare <4 x i32> @llvm.opencl.read.image1au.v4i32.p1.v2i32(ptr addrspace(1), i32, <2 x i32>)
declare <4 x float> @llvm.opencl.read.image.no.sampler.1.v4f32.p1.i32(ptr addrspace(1), i32)
declare <4 x float> @llvm.vgpu.image.load.v4f32.p1.v2f32(ptr addrspace(1), <2 x float>, i32, <2 x i32>, <2 x float>, <2 x float>)
declare void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1), <2 x i32>, <4 x float>)
declare void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1), i32, <4 x i32>)

; A float read with a constant sampler: the register form (no slot chain),
; the pair of texture and sampler; only components 1 and 2 used: dead null
; registers for 0 and 3, mask 6.
; CHECK-LABEL: name: read_two_components
; CHECK: dead $hw_null0, [[Y:%[0-9]+]]:fullrc, [[Z:%[0-9]+]]:fullrc, dead $hw_null1 = FSAMr {{.*}}, 128, 0, 0, 4, 6
define float @read_two_components(ptr addrspace(1) "vgpu.image" %img, <2 x float> %c) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %t = call <4 x float> @llvm.opencl.read.image2.v4f32.p1.v2f32(ptr addrspace(1) %i, i32 16, <2 x float> %c)
  %y = extractelement <4 x float> %t, i32 1
  %z = extractelement <4 x float> %t, i32 2
  %s = fadd float %y, %z
  ret float %s
}

; A 1D-array read moves the layer to the third coordinate: (x, 0, layer);
; an unsigned integer result with integer coordinates is UISAM, array
; flags 136.
; CHECK-LABEL: name: read_1d_array
; CHECK: [[N:%[0-9]+]]:fullrc = IMOVrr {{%[0-9]+}}, 0
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NEXT: IMOVrr
; CHECK: UISAMr [[N]], {{.*}}, 136, 0, 0, 4, 15
define <4 x i32> @read_1d_array(ptr addrspace(1) "vgpu.image" %img, <2 x i32> %c) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %t = call <4 x i32> @llvm.opencl.read.image1au.v4i32.p1.v2i32(ptr addrspace(1) %i, i32 16, <2 x i32> %c)
  ret <4 x i32> %t
}

; A 1D read without a sampler pads its coordinate with 0 and takes the
; next free sampler slot for value 0.
; CHECK-LABEL: name: read_1d_no_sampler
; CHECK: [[X:%[0-9]+]]:fullrc = IMOVrr {{%[0-9]+}}, 1
; CHECK-NEXT: IMOVri 0, 1
; CHECK: FISAMr [[X]]
define <4 x float> @read_1d_no_sampler(ptr addrspace(1) "vgpu.image" %img, i32 %c) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %t = call <4 x float> @llvm.opencl.read.image.no.sampler.1.v4f32.p1.i32(ptr addrspace(1) %i, i32 %c)
  ret <4 x float> %t
}

; A two-component gradient fills eight registers: coordinates 0-3 (2 and 3
; zero), x gradient 4-5, y gradient 6-7; the gradient layout's extra 0.
; CHECK-LABEL: name: load_gradients
; CHECK: FMOVri 0, 0
; CHECK-NEXT: FMOVri 0, 0
; CHECK: FSAMGQr {{(%[0-9]+, )+}}undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, {{%[0-9]+}}, 0, 128, 0, 0, 4, 15
define <4 x float> @load_gradients(ptr addrspace(1) "vgpu.image" %img, <2 x float> %c, <2 x float> %gx, <2 x float> %gy) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %t = call <4 x float> @llvm.vgpu.image.load.v4f32.p1.v2f32(ptr addrspace(1) %i, <2 x float> %c, i32 16, <2 x i32> <i32 6, i32 1024>, <2 x float> %gx, <2 x float> %gy)
  ret <4 x float> %t
}

; Level of detail and gradients together name no opcode: refused by name.
; CHECK-LABEL: name: load_lod_and_gradients
; CHECK-NOT: SAM
; CHECK: RETn
define <4 x float> @load_lod_and_gradients(ptr addrspace(1) "vgpu.image" %img, <2 x float> %c, <2 x float> %gx, <2 x float> %gy) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %t = call <4 x float> @llvm.vgpu.image.load.v4f32.p1.v2f32(ptr addrspace(1) %i, <2 x float> %c, i32 16, <2 x i32> <i32 6, i32 1536>, <2 x float> %gx, <2 x float> %gy)
  ret <4 x float> %t
}

; A write on Mk4 without a UAV slot: the register form; the image constants
; are not read (the hardware computes the address).
; CHECK-LABEL: name: write_2d
; CHECK: FSTIBAr undef $hw_null0, undef $hw_null0, 0, {{(%[0-9]+, )+}}{{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, {{%[0-9]+}}, 0, 4, 0, 2, 15
; On Mk1 an STI store: the coordinates narrowed to a half pair (s32 to s16,
; 1284) that is the address, the four colour registers, the resource
; register narrowed to half, the write mask; the pair's second register is
; read with the first.
; MK1-LABEL: name: write_2d
; MK1: [[RH:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; MK1-NEXT: [[P:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; MK1-NEXT: [[P1:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; MK1-NEXT: FSTI32r [[P]], 0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, [[RH]], 15, implicit [[P1]]
; MK1: RETn
define void @write_2d(ptr addrspace(1) "vgpu.image" "read_write" %img, <2 x i32> %c, <4 x float> %v) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image2.p1.v2i32.v4f32(ptr addrspace(1) %i, <2 x i32> %c, <4 x float> %v)
  ret void
}

; A 1D write of an unsigned colour on Mk1: the resource narrowed, the
; coordinate narrowed and padded with a 16-bit zero, USTI32.
; MK1-LABEL: name: write_1d_unsigned
; MK1: [[RH:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; MK1-NEXT: [[P:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 0
; MK1-NEXT: [[P1:%[0-9]+]]:halfrc = HIMOVri 0, 0
; MK1-NEXT: USTI32r [[P]], 0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, [[RH]], 15, implicit [[P1]]
define void @write_1d_unsigned(ptr addrspace(1) "vgpu.image" "read_write" %img, i32 %c, <4 x i32> %v) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1) %i, i32 %c, <4 x i32> %v)
  ret void
}
