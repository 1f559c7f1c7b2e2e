; Sampling and gather: destination slots, fillers, resource immediates and
; registers, type flags and the flags word.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Mk1 fetches with a level of detail shift the coordinates first.
; RUN: sed 's/mk4kv1/mk1av1/; s/i32 1, i32 15/i32 1, i32 4/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK1
; A sampler without register records is not selected; gather mode 4 is fatal.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED
; RUN: sed 's/gather4.v4f32.v2i16.v2f32.i32(i32 3/gather4.v4f32.v2i16.v2f32.i32(i32 4/' %s | (! vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o /dev/null 2>&1) | FileCheck %s --check-prefix=GATHER

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32, <2 x i16>, <2 x float>, i32, <4 x i32>, i16, i16)
declare <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v3f32.i32(i32, <2 x i16>, <3 x float>, i32, <4 x i32>, i16, i16)
declare <4 x i32> @llvm.vgpu.isampler.v4i32.v2i16.v2i32.i32(i32, <2 x i16>, <2 x i32>, i32, <4 x i32>, i16, i16)
declare <4 x float> @llvm.vgpu.gather4.v4f32.v2i16.v2f32.i32(i32, <2 x i16>, <2 x float>, i32, <4 x i32>, i16, i16)
declare <4 x float> @llvm.vgpu.mk2samplergq.v4f32.v2i16.v2f32.v4f32(i32, <2 x i16>, <2 x float>, <4 x float>, <4 x i32>, i16, i16)
declare <4 x float> @llvm.vgpu.sampler.v4f32.v2f32.f32(i32, ptr, ptr, <2 x float>, float, i32, i16, i16)
declare i32 @llvm.vgpu.get.sampler.value(i32)
declare <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16, i16)

; Only y and z used: dead nulls around D+1, D+2, fillers from HW_NULL2,
; sampler 7 before texture 3, flags 6.
; CHECK-LABEL: name: sample_yz
; CHECK: dead $hw_null0, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, dead $hw_null1 = FSAMi %{{[0-9]+}}, %{{[0-9]+}}, undef $hw_null2, undef $hw_null2, undef $hw_null2, undef $hw_null2, undef $hw_null2, undef $hw_null2, undef $hw_null2, 7, 3, 0, 0, 0, 6, 6
define float @sample_yz(<2 x float> %c) {
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32 0, <2 x i16> <i16 3, i16 7>, <2 x float> %c, i32 undef, <4 x i32> <i32 0, i32 2, i32 0, i32 0>, i16 0, i16 0)
  %y = extractelement <4 x float> %s, i32 1
  %z = extractelement <4 x float> %s, i32 2
  %r = fadd float %y, %z
  ret float %r
}

; A single-component result: one destination, nulls 0 to 2 dead, fillers
; HW_NULL3, flags 1 | 1 << 30.
; CHECK-LABEL: name: sample_single
; CHECK: %{{[0-9]+}}:fullrc, dead $hw_null0, dead $hw_null1, dead $hw_null2 = FSAMi %{{[0-9]+}}, %{{[0-9]+}}, undef $hw_null3, {{.*}}, 7, 3, 4096, 0, 0, 6, 1073741825
define float @sample_single(<2 x float> %c) {
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32 0, <2 x i16> <i16 3, i16 7>, <2 x float> %c, i32 undef, <4 x i32> <i32 4096, i32 2, i32 0, i32 0>, i16 0, i16 0)
  %x = extractelement <4 x float> %s, i32 0
  ret float %x
}

; An unused result emits nothing.
; CHECK-LABEL: name: sample_unused
; CHECK-NOT: FSAM
; CHECK: RET
define void @sample_unused(<2 x float> %c) {
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32 0, <2 x i16> zeroinitializer, <2 x float> %c, i32 undef, <4 x i32> zeroinitializer, i16 0, i16 0)
  ret void
}

; A resource in registers: the map's half pair is the resource pair as it
; is, the level of detail goes in the extra slot, resource mode 4 (mode 0,
; not uniform), all four components.
; CHECK-LABEL: name: sample_lod_registers
; CHECK-NOT: HIMOVrr
; CHECK: FSAMLr %{{[0-9]+}}, %{{[0-9]+}}, %{{[0-9]+}}, undef $hw_null0, undef $hw_null0, %{{[0-9]+}}, undef $hw_null0, undef $hw_null0, undef $hw_null0, %{{[0-9]+}}, %{{[0-9]+}}, 32, 0, 0, 4, 15
define <4 x float> @sample_lod_registers(i16 %t, i16 %u, <3 x float> %c, i32 %lod) {
  %res = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %t, i16 %u)
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v3f32.i32(i32 2, <2 x i16> %res, <3 x float> %c, i32 %lod, <4 x i32> <i32 32, i32 0, i32 0, i32 0>, i16 0, i16 0)
  ret <4 x float> %s
}

; Mode 6: ten coordinate slots and the immediate 0 after the slots.
; CHECK-LABEL: name: sample_gq
; CHECK: FSAMGQi %{{[0-9]+}}, %{{[0-9]+}}, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, undef $hw_null0, %{{[0-9]+}}, %{{[0-9]+}}, %{{[0-9]+}}, %{{[0-9]+}}, 0, 0, 0, 8192, 0, 0, 6, 15
define <4 x float> @sample_gq(<2 x float> %c, <4 x float> %g) {
  %s = call <4 x float> @llvm.vgpu.mk2samplergq.v4f32.v2i16.v2f32.v4f32(i32 6, <2 x i16> zeroinitializer, <2 x float> %c, <4 x float> %g, <4 x i32> <i32 8192, i32 2, i32 0, i32 0>, i16 0, i16 0)
  ret <4 x float> %s
}

; Gather of the alpha component.
; CHECK-LABEL: name: gather_alpha
; CHECK: FGATHER4Ai
define <4 x float> @gather_alpha(<2 x float> %c) {
  %s = call <4 x float> @llvm.vgpu.gather4.v4f32.v2i16.v2f32.i32(i32 3, <2 x i16> zeroinitializer, <2 x float> %c, i32 undef, <4 x i32> zeroinitializer, i16 0, i16 0)
  ret <4 x float> %s
}
; GATHER: a gather of a component other than 0 to 3

; Integer fetch with a level of detail: on Mk1 (shader kind 4) the two
; coordinates are shifted left by the level first.
; CHECK-LABEL: name: fetch_lod
; CHECK-NOT: ISHLrr
; CHECK: UISAMLi
; MK1-LABEL: name: fetch_lod
; MK1: [[N0:%[0-9]+]]:fullrc = ISHLrr [[C0:%[0-9]+]], [[LOD:%[0-9]+]], 1
; MK1-NEXT: [[N1:%[0-9]+]]:fullrc = ISHLrr %{{[0-9]+}}, [[LOD]], 1
; MK1-NEXT: UISAMLi [[N0]], [[N1]],
define <4 x i32> @fetch_lod(<2 x i32> %c, i32 %lod) {
  %s = call <4 x i32> @llvm.vgpu.isampler.v4i32.v2i16.v2i32.i32(i32 2, <2 x i16> zeroinitializer, <2 x i32> %c, i32 %lod, <4 x i32> <i32 128, i32 0, i32 0, i32 0>, i16 0, i16 0)
  ret <4 x i32> %s
}

; REFUSED: refused: call llvm.vgpu.sampler
define <4 x float> @record_sampler(ptr %smp, ptr %tex, <2 x float> %c) {
  %s = call <4 x float> @llvm.vgpu.sampler.v4f32.v2f32.f32(i32 0, ptr %smp, ptr %tex, <2 x float> %c, float 0.0, i32 0, i16 0, i16 0)
  ret <4 x float> %s
}

; get.sampler.value is a constant move on Mk1 only.
; CHECK-LABEL: name: sampler_value
; CHECK-NOT: IMOVri
; CHECK: RET
; MK1-LABEL: name: sampler_value
; MK1: IMOVri 0, 0
define void @sampler_value() {
  %v = call i32 @llvm.vgpu.get.sampler.value(i32 0)
  ret void
}
