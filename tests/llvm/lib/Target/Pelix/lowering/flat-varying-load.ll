; A flat 16-bit varying of a linked fragment stage: the link widens its read
; to name it for the local vector load. The varying has no register, so the
; widening selects to nothing; the load's result is narrowed back.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs %s -o - | FileCheck %s
; RUN: vgpu-llc --pipeline=full -stop-after=finalize-isel -verify-machineinstrs %s -o - | FileCheck %s

target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@var = external global i16, align 4
@out0 = external global i16, align 4

declare i16 @llvm.vgpu.global.iget.reg.i16.p0i16(ptr nocapture, i32, i32)
declare <3 x i32> @llvm.vgpu.ldlv.v3i32(i32, i32)

; CHECK-LABEL: name: main
; CHECK-NOT: CVTr
; CHECK: [[L:%[0-9]+]]:fullrc, dead $hw_null0, dead $hw_null1 = LDLVi 0, 1, 1
; CHECK-NEXT: {{%[0-9]+}}:halfrc = CVTr [[L]], 1284, 1
; CHECK-NOT: CVTr
define void @main() {
  %r = call i16 @llvm.vgpu.global.iget.reg.i16.p0i16(ptr @var, i32 0, i32 1)
  %w = sext i16 %r to i32
  %l = call <3 x i32> @llvm.vgpu.ldlv.v3i32(i32 %w, i32 0)
  %e = extractelement <3 x i32> %l, i32 0
  %t = trunc i32 %e to i16
  store i16 %t, ptr @out0, align 2
  ret void
}

!vgpu.symbols.input = !{!0}
!vgpu.symbols.output = !{!1}
!0 = !{ptr @var, i32 9, i32 1, i64 9007263679250432, i32 262147, i32 0, i32 undef, i32 0, i32 0, i32 0}
!1 = !{ptr @out0, i32 3, i32 1, i64 64424574975, i32 262152, i32 0, i32 undef, i32 0, i32 0, i32 0}
