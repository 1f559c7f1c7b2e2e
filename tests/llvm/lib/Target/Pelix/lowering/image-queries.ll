; OpenCL image queries: the texture side (GETSIZE, GETINFO) for read-only
; images and on Mk1, the memory side (RESINFO, RESFMT) for writable ones;
; the four-texel gather.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; On Mk1 every query is a texture-side one with type flags 0.
; RUN: sed 's/mk4kv1/mk1av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK1

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 7, i32 0, i32 0>

declare i32 @llvm.opencl.get.image.width2.p1(ptr addrspace(1))
declare i32 @llvm.opencl.get.image.array.size1a.p1(ptr addrspace(1))
declare <4 x i32> @llvm.opencl.get.image.dim3.p1(ptr addrspace(1))
declare i32 @llvm.opencl.get.image.channel.order2.p1(ptr addrspace(1))
declare i32 @llvm.opencl.get.image.channel.data.type2.p1(ptr addrspace(1))
declare <4 x float> @llvm.vgpu.gather4x.v4f32.p1.v2f32(ptr addrspace(1), i32, <2 x float>, i32, <2 x i32>, i16, i16)

; A read-only image: GETSIZE with two zero words; without a slot chain the
; register form with the half resource pair; the width widened from H.
; CHECK-LABEL: name: width_ro
; CHECK: [[L:%[0-9]+]]:fullrc = IMOVri 0, 0
; CHECK-NEXT: IMOVri 0, 0
; CHECK: [[H:%[0-9]+]]:halfrc, {{.*}} = GETSIZEr [[L]], {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 128, 0, 0, 4, 15
; CHECK-NEXT: CVTr [[H]], 1029, 0
; MK1-LABEL: name: width_ro
; MK1: GETSIZEr {{.*}}, 0, 0, 0, 4, 15
define i32 @width_ro(ptr addrspace(1) "vgpu.image" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call i32 @llvm.opencl.get.image.width2.p1(ptr addrspace(1) %i)
  ret i32 %r
}

; A writable image: RESINFO of kind 1 twice, bindless index 0, mode 2; the
; layer count of a 1D array from component 1.
; CHECK-LABEL: name: array_size_rw
; CHECK: {{%[0-9]+}}:fullrc, [[D1:%[0-9]+]]:fullrc, {{%[0-9]+}}:fullrc = RESINFOr {{%[0-9]+}}, 1, 1, 0, 2, 15
; CHECK-NEXT: {{%[0-9]+}}:fullrc = IMOVrr [[D1]], 15
; MK1-LABEL: name: array_size_rw
; MK1-NOT: RESINFO
; MK1: GETSIZEr
define i32 @array_size_rw(ptr addrspace(1) "vgpu.image" "read_write" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call i32 @llvm.opencl.get.image.array.size1a.p1(ptr addrspace(1) %i)
  ret i32 %r
}

; GETSIZE gives the layer count in component 3, array flag 8.
; CHECK-LABEL: name: array_size_ro
; CHECK: {{%[0-9]+}}:halfrc, {{%[0-9]+}}:halfrc, {{%[0-9]+}}:halfrc, [[H3:%[0-9]+]]:halfrc = GETSIZEr {{.*}}, 136, 0, 0, 4, 15
; CHECK-NEXT: CVTr [[H3]], 1029, 15
define i32 @array_size_ro(ptr addrspace(1) "vgpu.image" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call i32 @llvm.opencl.get.image.array.size1a.p1(ptr addrspace(1) %i)
  ret i32 %r
}

; Three components from RESINFO, the fourth 0.
; CHECK-LABEL: name: dim3_rw
; CHECK: RESINFOr {{%[0-9]+}}, 2, 2, 0, 2, 15
; CHECK-COUNT-3: IMOVrr
; CHECK-NEXT: IMOVri 0, 0
define <4 x i32> @dim3_rw(ptr addrspace(1) "vgpu.image" "read_write" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x i32> @llvm.opencl.get.image.dim3.p1(ptr addrspace(1) %i)
  ret <4 x i32> %r
}

; All four from GETSIZE, 3D flag 64.
; CHECK-LABEL: name: dim3_ro
; CHECK: GETSIZEr {{.*}}, 64, 0, 0, 4, 15
; CHECK-COUNT-4: CVTr {{%[0-9]+}}, 1029, 0
define <4 x i32> @dim3_ro(ptr addrspace(1) "vgpu.image" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x i32> @llvm.opencl.get.image.dim3.p1(ptr addrspace(1) %i)
  ret <4 x i32> %r
}

; CHECK-LABEL: name: order_ro
; CHECK: {{%[0-9]+}}:halfrc, [[O:%[0-9]+]]:halfrc, {{.*}} = GETINFOr {{%[0-9]+}}, {{%[0-9]+}}, 0, 0, 4, 15
; CHECK-NEXT: CVTr [[O]], 1029, 0
define i32 @order_ro(ptr addrspace(1) "vgpu.image" %img) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call i32 @llvm.opencl.get.image.channel.order2.p1(ptr addrspace(1) %i)
  ret i32 %r
}

; A local copy of the image: the argument stored there is found.
; CHECK-LABEL: name: through_alloca
; CHECK: [[T:%[0-9]+]]:halfrc, {{.*}} = GETINFOr
; CHECK-NEXT: CVTr [[T]], 1029, 0
define i32 @through_alloca(ptr addrspace(1) "vgpu.image" %img, ptr addrspace(1) "vgpu.image" %other) {
  %a = alloca ptr addrspace(1)
  store ptr addrspace(1) %img, ptr %a
  store ptr addrspace(1) %other, ptr %a
  %l = load ptr addrspace(1), ptr %a
  %i = bitcast ptr addrspace(1) %l to ptr addrspace(1)
  %r = call i32 @llvm.opencl.get.image.channel.data.type2.p1(ptr addrspace(1) %i)
  ret i32 %r
}

; Channel 2, float format: FGATHER4Br; the image by 0x504 from its register, the
; constant sampler by its slot.
; CHECK-LABEL: name: gather
; CHECK: [[P:%[0-9]+]]:halfrc = CVTr {{%[0-9]+}}, 1284, 1
; CHECK-NEXT: [[S:%[0-9]+]]:halfrc = HIMOVri 0, 1
; CHECK-NEXT: FGATHER4Br [[C:%[0-9]+]], {{%[0-9]+}}, [[C]], [[C]], [[C]], undef $hw_null0, undef $hw_null1, undef $hw_null2, undef $hw_null3, [[P]], [[S]], 128, 0, 0, 4, 15
define <4 x float> @gather(ptr addrspace(1) %img, <2 x float> %c) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x float> @llvm.vgpu.gather4x.v4f32.p1.v2f32(ptr addrspace(1) %i, i32 16, <2 x float> %c, i32 2, <2 x i32> <i32 0, i32 1>, i16 0, i16 0)
  ret <4 x float> %r
}

; Only components 1 and 2 used: the others are dead null definitions, mask 6;
; format 2 is signed integer.
; CHECK-LABEL: name: gather_mid
; CHECK: dead $hw_null0, {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, dead $hw_null1 = IGATHER4Rr {{.*}}, 128, 0, 0, 4, 6
define float @gather_mid(ptr addrspace(1) %img, <2 x float> %c, i32 %s) {
  %i = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  %r = call <4 x float> @llvm.vgpu.gather4x.v4f32.p1.v2f32(ptr addrspace(1) %i, i32 %s, <2 x float> %c, i32 0, <2 x i32> <i32 0, i32 2>, i16 0, i16 0)
  %y = extractelement <4 x float> %r, i32 1
  %z = extractelement <4 x float> %r, i32 2
  %s1 = fadd float %y, %z
  ret float %s1
}
