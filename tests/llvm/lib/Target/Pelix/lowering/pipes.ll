; Pipe reservations (read with write flag 0, write with 1) and commits on
; groups of four registers; the count is a register.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare <4 x i32> @llvm.vgpu.pipe.reserve(<4 x i32>, i32, i32)
declare void @llvm.vgpu.pipe.commit(<4 x i32>, i32)

; CHECK-LABEL: name: pipes
; CHECK: [[R:%[0-9]+]]:fullrc, {{.*}} = PIPRr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK: [[W:%[0-9]+]]:fullrc, {{.*}} = PIPRw [[R]], {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NEXT: PIPCw [[W]], {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
define void @pipes(<4 x i32> %p, i32 %n) {
  %r = call <4 x i32> @llvm.vgpu.pipe.reserve(<4 x i32> %p, i32 %n, i32 0)
  %w = call <4 x i32> @llvm.vgpu.pipe.reserve(<4 x i32> %r, i32 %n, i32 1)
  call void @llvm.vgpu.pipe.commit(<4 x i32> %w, i32 1)
  ret void
}
