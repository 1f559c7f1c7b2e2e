; A yield: YIELD of the save routine's address and the yield's number.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare void @llvm.vgpu.yield(i32, i32)
declare void @__vorx_internal_yield_save()

; CHECK-LABEL: name: main
; CHECK: YIELD @__vorx_internal_yield_save, 3, 0
define void @main() {
  call void @llvm.vgpu.yield(i32 0, i32 3)
  ret void
}
