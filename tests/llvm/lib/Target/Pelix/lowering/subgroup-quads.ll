; Quad swaps (the lane plus 1) and quad broadcasts (the lane in a register)
; need the quad feature (Mk4n); without it they are refused.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk4nv1/mk4kv1/' %s | (vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o /dev/null 2>&1 || true) | FileCheck %s --check-prefix=NOQUAD
; NOQUAD: a quad operation on a chip without quad shuffles

target triple = "mk4nv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare i32 @llvm.vgpu.subgroup.iquadswap.i32(i32, i32)
declare float @llvm.vgpu.subgroup.fquadbroadcast.f32(float, i32)

; CHECK-LABEL: name: quads
; CHECK: QUADSHFL {{%[0-9]+}}, 3, 4097
; CHECK: [[Q:%[0-9]+]]:fullrc = IMOVri 1, 0
; CHECK-NEXT: QUADBRCST {{%[0-9]+}}, [[Q]], 0, 4097
define float @quads(i32 %i, float %f) {
  %s = call i32 @llvm.vgpu.subgroup.iquadswap.i32(i32 %i, i32 2)
  %b = call float @llvm.vgpu.subgroup.fquadbroadcast.f32(float %f, i32 1)
  %sf = sitofp i32 %s to float
  %r = fadd float %b, %sf
  ret float %r
}

