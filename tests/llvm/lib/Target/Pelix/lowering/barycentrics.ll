; Barycentric derivatives, coordinates moved by an offset, and a plane
; evaluated from loaded coefficients.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare { float, float, float, float, float, float, float, float, float } @llvm.vgpu.setup.bary.derivatives(float, float, float, i1)
declare { float, float } @llvm.vgpu.calc.offset.bary.coords(float, float, float, float, float, float, float, float, float, float, float, i1)
declare float @llvm.vgpu.interp.at.p1i8(i32, float, float, ptr addrspace(1))
declare float @llvm.vgpu.eval.pulled(i32, float, float)
declare <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32(float, float)

; I and J already consecutive without a hint: no copy; the block's W and
; centre entries are zero.
; CHECK-LABEL: name: setup_pair
; CHECK-NOT: COPY
; CHECK: FDSX2D [[I:%[0-9]+]], [[J:%[0-9]+]], 128, 3
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NEXT: FDSY2D [[I]], [[J]], 128, 3
; CHECK-COUNT-4: IMOVri 0, 0
define float @setup_pair(float %w, float %a, float %b) {
  %i = fadd float %a, %b
  %j = fadd float %b, %a
  %d = call { float, float, float, float, float, float, float, float, float } @llvm.vgpu.setup.bary.derivatives(float %w, float %i, float %j, i1 0)
  %x = extractvalue { float, float, float, float, float, float, float, float, float } %d, 0
  ret float %x
}

; I and J not a pair (here one register twice): two copies into a new
; pair first.
; CHECK-LABEL: name: setup_copies
; CHECK: [[P:%[0-9]+]]:fullrc = COPY [[I:%[0-9]+]]
; CHECK-NEXT: [[P1:%[0-9]+]]:fullrc = COPY [[I]]
; CHECK-NEXT: FDSX2D [[P]], [[P1]], 128, 3
define float @setup_copies(float %w, float %a, float %b) {
  %i = fadd float %a, %b
  %d = call { float, float, float, float, float, float, float, float, float } @llvm.vgpu.setup.bary.derivatives(float %w, float %i, float %i, i1 0)
  %x = extractvalue { float, float, float, float, float, float, float, float, float } %d, 3
  ret float %x
}

; With perspective: one reciprocal, two products, the 3D derivatives.
; CHECK-LABEL: name: setup_perspective
; CHECK: [[R:%[0-9]+]]:fullrc = FRCPr
; CHECK-NEXT: [[I:%[0-9]+]]:fullrc = FMULrr {{%[0-9]+}}, [[R]], 0
; CHECK-NEXT: [[J:%[0-9]+]]:fullrc = FMULrr {{%[0-9]+}}, [[R]], 0
; CHECK-NEXT: FDSX3D [[I]], [[J]], [[R]], 64, 7
; CHECK-NEXT: FDSY3D [[I]], [[J]], [[R]], 64, 7
define float @setup_perspective(float %w, float %i, float %j) {
  %d = call { float, float, float, float, float, float, float, float, float } @llvm.vgpu.setup.bary.derivatives(float %w, float %i, float %j, i1 1)
  %x = extractvalue { float, float, float, float, float, float, float, float, float } %d, 8
  ret float %x
}

; Flag 0: exactly four multiply-adds; flag 1: six, a reciprocal and two
; products.
; CHECK-LABEL: name: offset_coords
; CHECK-COUNT-4: FMAD32rrr
; CHECK-NOT: FMAD32rrr
; CHECK-NOT: FRCPr
; CHECK-LABEL: name: offset_coords_perspective
; CHECK-COUNT-6: FMAD32rrr
; CHECK-NEXT: FRCPr
; CHECK-NEXT: FMULrr
; CHECK-NEXT: FMULrr
define float @offset_coords(float %a, float %ox, float %oy) {
  %r = call { float, float } @llvm.vgpu.calc.offset.bary.coords(float %a, float %a, float %a, float %a, float %a, float %a, float %ox, float %oy, float %a, float %a, float %a, i1 0)
  %x = extractvalue { float, float } %r, 1
  ret float %x
}
define float @offset_coords_perspective(float %a, float %ox, float %oy) {
  %r = call { float, float } @llvm.vgpu.calc.offset.bary.coords(float %a, float %a, float %a, float %a, float %a, float %a, float %ox, float %oy, float %a, float %a, float %a, i1 1)
  %x = extractvalue { float, float } %r, 0
  ret float %x
}

; A constant location loads by immediate, a computed one by register; the
; last multiply-add carries the scalar mask 1.
; CHECK-LABEL: name: plane_eval
; CHECK: [[T0:%[0-9]+]]:fullrc, [[T1:%[0-9]+]]:fullrc, [[T2:%[0-9]+]]:fullrc = LDLVi 12, 3, 0
; CHECK-NEXT: [[T3:%[0-9]+]]:fullrc = FMAD32rrr [[T1]], {{%[0-9]+}}, [[T0]], 0
; CHECK-NEXT: FMAD32rrr [[T2]], {{%[0-9]+}}, [[T3]], 1
; CHECK: LDLVm {{%[0-9]+}}, 0, 3, 0
define float @plane_eval(float %i, float %j, i32 %l) {
  %a = call float @llvm.vgpu.interp.at.p1i8(i32 12, float %i, float %j, ptr addrspace(1) null)
  %m = add i32 %l, 4
  %b = call float @llvm.vgpu.eval.pulled(i32 %m, float %i, float %j)
  %r = fadd float %a, %b
  ret float %r
}
