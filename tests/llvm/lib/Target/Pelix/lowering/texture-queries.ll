; Buffer and texture queries: immediate and register resources, the type
; flags of size and level-of-detail queries, the repeated coordinates, and
; results narrower than the four (three) registers a query defines.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; A storage resource of a bindless module takes its index and modes 5 or 6.
; RUN: sed 's/^;BINDLESS //' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=BINDLESS

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
;BINDLESS !vgpu.bindless.uav = !{!1}
!0 = !{i32 0}
!1 = !{i32 1}

declare <4 x i16> @llvm.vgpu.getsize.v4i16.i32(i32, i32, <4 x i32>)
declare i16 @llvm.vgpu.getsize.i16(i32, i32, <4 x i32>)
declare <4 x float> @llvm.vgpu.getlod.v4f32.v2f32(<2 x i32>, <2 x float>, <4 x i32>)
declare <4 x float> @llvm.vgpu.getlod.v4f32.f32(<2 x i32>, float, <4 x i32>)
declare i32 @llvm.vgpu.getbuf.i32(i32, <4 x i32>)
declare <4 x i16> @llvm.vgpu.getinfo.i32(i32, <4 x i32>)
declare <4 x i16> @llvm.vgpu.rgetinfo()
declare <4 x half> @llvm.vgpu.getpos(i32, i32, <4 x i32>)
declare <4 x half> @llvm.vgpu.rgetpos(i32)
declare i32 @llvm.vgpu.resinfo.i32(i32, i32, i32, i32)
declare <3 x i32> @llvm.vgpu.resinfo.v3i32(i32, i32, i32, i32)

; Constant resource 5, info (0x48, 0, 1, 2): T = 8 + 64, resource mode 4
; (mode 0, a constant that is not zero), mask 15; the level twice.
; CHECK-LABEL: name: size_immediate
; CHECK: = GETSIZEi [[L:%[0-9]+]], [[L]], 5, 72, 1, 2, 4, 15
define <4 x i16> @size_immediate(i32 %lod) {
  %s = call <4 x i16> @llvm.vgpu.getsize.v4i16.i32(i32 %lod, i32 5, <4 x i32> <i32 72, i32 0, i32 1, i32 2>)
  ret <4 x i16> %s
}

; Type flags 0x28 stay; 0x20 gives 32 for the size and 64 for the level of
; detail. A one-component size defines four fresh registers and copies one.
; CHECK-LABEL: name: size_flags
; CHECK: %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc = GETSIZEi {{.*}}, 5, 40, 0, 0, 4, 15
; CHECK: [[Q0:%[0-9]+]]:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc = GETSIZEi {{.*}}, 5, 32, 0, 0, 4, 1
; CHECK-NEXT: %{{[0-9]+}}:halfrc = COPY [[Q0]]
; CHECK-NOT: COPY
; CHECK: RET
define i16 @size_flags(i32 %lod) {
  %a = call <4 x i16> @llvm.vgpu.getsize.v4i16.i32(i32 %lod, i32 5, <4 x i32> <i32 40, i32 0, i32 0, i32 0>)
  %b = call i16 @llvm.vgpu.getsize.i16(i32 %lod, i32 5, <4 x i32> <i32 32, i32 0, i32 0, i32 0>)
  %x = extractelement <4 x i16> %a, i32 0
  %r = add i16 %x, %b
  ret i16 %r
}

; Two coordinate components Q, Q+1: Q, Q+1, Q+1, Q+1, then Q five times;
; the constant resource (3, 9) gives the sampler 9 before the texture 3.
; CHECK-LABEL: name: lod_repeats
; CHECK: GETLODi [[Q:%[0-9]+]], [[Q1:%[0-9]+]], [[Q1]], [[Q1]], [[Q]], [[Q]], [[Q]], [[Q]], [[Q]], 9, 3, 64, 0, 0, 6, 15
; A scalar coordinate repeats in all four.
; CHECK: GETLODi [[S:%[0-9]+]], [[S]], [[S]], [[S]], [[S]], [[S]], [[S]], [[S]], [[S]], 9, 3, 128, 0, 0, 6, 15
define float @lod_repeats(<2 x float> %c, float %f) {
  %l = call <4 x float> @llvm.vgpu.getlod.v4f32.v2f32(<2 x i32> <i32 3, i32 9>, <2 x float> %c, <4 x i32> <i32 32, i32 2, i32 0, i32 0>)
  %m = call <4 x float> @llvm.vgpu.getlod.v4f32.f32(<2 x i32> <i32 3, i32 9>, float %f, <4 x i32> <i32 256, i32 2, i32 0, i32 0>)
  %x = extractelement <4 x float> %l, i32 0
  %y = extractelement <4 x float> %m, i32 3
  %r = fadd float %x, %y
  ret float %r
}

; A zero resource is uniform: mode 0 gives resource mode 0.
; CHECK-LABEL: name: buffer_and_info
; CHECK: GETBUFi 0, 5, 7, 0, 1
; CHECK: GETINFOi 0, 0, 0, 0, 15
; CHECK: = RGETINFO 15
define i16 @buffer_and_info() {
  %b = call i32 @llvm.vgpu.getbuf.i32(i32 0, <4 x i32> <i32 0, i32 0, i32 5, i32 7>)
  %i = call <4 x i16> @llvm.vgpu.getinfo.i32(i32 0, <4 x i32> zeroinitializer)
  %r = call <4 x i16> @llvm.vgpu.rgetinfo()
  %x = extractelement <4 x i16> %i, i32 0
  %y = extractelement <4 x i16> %r, i32 1
  %t = trunc i32 %b to i16
  %s = add i16 %x, %y
  %u = add i16 %s, %t
  ret i16 %u
}

; getpos names the sample twice and mode 1 gives resource mode 1; rgetpos
; names it once.
; CHECK-LABEL: name: positions
; CHECK: %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc, %{{[0-9]+}}:halfrc = GETPOSi [[S:%[0-9]+]], [[S]], 2, 0, 0, 1, 15
; CHECK: RGETPOS [[S]], 15
define half @positions(i32 %s) {
  %p = call <4 x half> @llvm.vgpu.getpos(i32 %s, i32 2, <4 x i32> <i32 0, i32 1, i32 0, i32 0>)
  %q = call <4 x half> @llvm.vgpu.rgetpos(i32 %s)
  %x = extractelement <4 x half> %p, i32 1
  %y = extractelement <4 x half> %q, i32 0
  %r = fadd half %x, %y
  ret half %r
}

; resinfo: K is argument 2 when argument 1 is 0, else 3; a register
; resource marked uniform gives mode 1 (5 with bindless storage resources,
; with the index of argument 3). A scalar result: three fresh registers are
; defined and only the first is copied into it.
; CHECK-LABEL: name: storage_info
; CHECK: [[F:%[0-9]+]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = RESINFOi 4, 2, 3, 0, 0, 0
; CHECK-NEXT: %{{[0-9]+}}:fullrc = COPY [[F]]
; CHECK-NEXT: RESINFOi 4, 3, 3, 0, 0, 0
; CHECK: RESINFOr %{{[0-9]+}}, 3, 3, 0, 1, 0
; BINDLESS-LABEL: name: storage_info
; BINDLESS: RESINFOi 4, 2, 3, 7, 4, 0
; BINDLESS: RESINFOr %{{[0-9]+}}, 3, 3, 7, 5, 0
define i32 @storage_info(i32 %r) {
  %a = call i32 @llvm.vgpu.resinfo.i32(i32 4, i32 0, i32 2, i32 7)
  %b = call <3 x i32> @llvm.vgpu.resinfo.v3i32(i32 4, i32 1, i32 2, i32 7)
  %u = add i32 %r, 1, !uniform !0
  %c = call i32 @llvm.vgpu.resinfo.i32(i32 %u, i32 1, i32 9, i32 7)
  %y = extractelement <3 x i32> %b, i32 2
  %s = add i32 %a, %y
  %t = add i32 %s, %c
  ret i32 %t
}
