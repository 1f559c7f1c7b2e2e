; Global register variables (get and set, constant and address-register
; indexes, an index past the end), get.dynamic.offset and temporary registers.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@v = global <4 x float> zeroinitializer
@o = global <4 x float> zeroinitializer
@o2 = global <4 x float> zeroinitializer
@o3 = global <4 x float> zeroinitializer
@o4 = global <4 x float> zeroinitializer

declare float @llvm.vgpu.global.fget.reg.f32(ptr, i32, i32)
declare void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr, <4 x float>, i32, i32)
declare void @llvm.vgpu.global.fset.reg.p0.f32(ptr, float, i32, i32)
declare <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float, float, float, float)
declare i32 @llvm.vgpu.get.offset(i32, i32)
declare i32 @llvm.vgpu.get.dynamic.offset.f32(float, float, float)
declare ptr @llvm.vgpu.alloc.temp.regs.p0(i32, i32, i64)
declare float @llvm.vgpu.fread.temp.regs.f32(ptr, i32, i32)
declare void @llvm.vgpu.fwrite.temp.regs.p0.f32(ptr, float, i32, i32)

; A read without users keeps its component live to the read.
; CHECK-LABEL: name: get_unused
; CHECK: %[[#U:]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = IFAKEMOV4ri
; CHECK: EXTENDREGUSE %[[#U+1]], 0
define void @get_unused() {
  %r = call float @llvm.vgpu.global.fget.reg.f32(ptr @v, i32 1, i32 0)
  ret void
}

; Component 2 is read in place: no move.
; CHECK-LABEL: name: get_const
; CHECK: %[[#B:]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = IFAKEMOV4ri
; CHECK-NOT: FMOVrr
; CHECK: FADDrr %[[#B+2]], %[[#B+2]], 1
define float @get_const() {
  %r = call float @llvm.vgpu.global.fget.reg.f32(ptr @v, i32 2, i32 0)
  %s = fadd float %r, %r
  ret float %s
}

; get.offset(x, 3): the address register from x, a relative read at 3.
; CHECK-LABEL: name: get_offset
; CHECK: %[[#G:]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = IFAKEMOV4ri
; CHECK: $hw_a0 = IMOVAr
; CHECK-NEXT: [[R:%[0-9]+]]:fullrc = FMOVra %[[#G]], $hw_a0, 3, 1
; CHECK-NEXT: FADDrr [[R]], [[R]], 1
define float @get_offset(i32 %x) {
  %i = call i32 @llvm.vgpu.get.offset(i32 %x, i32 3)
  %r = call float @llvm.vgpu.global.fget.reg.f32(ptr @v, i32 %i, i32 0)
  %s = fadd float %r, %r
  ret float %s
}

; A whole value at index 0 is one write of four registers; a map of two
; registers and two constants writes the run, then the constants; an index
; past the end writes zeros from component 0. Each is stored at the exit.
; Writes at an HW_A0 index land at the variable's first register plus the
; index: that register is their base, read; the variable is defined at the
; entry and stored whole at the exit; a constant goes through a register.
; CHECK-LABEL: name: main
; CHECK: %[[#W:]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = IFAKEMOV4ri {{[0-9]+}}, @o4, 0
; CHECK: %[[#O:]]:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc, %{{[0-9]+}}:fullrc = MULTICOPY4rr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 791, 1
; CHECK: %[[#M:]]:fullrc, %{{[0-9]+}}:fullrc = MULTICOPY2rr {{%[0-9]+}}, {{%[0-9]+}}, 791, 1
; CHECK-NEXT: %[[#M+2]]:fullrc = FMOVri float 2.000000e+00, 1
; CHECK-NEXT: %[[#M+3]]:fullrc = FMOVri float 3.000000e+00, 1
; CHECK-NEXT: %[[#Z:]]:fullrc = FMOVri float 0.000000e+00, 1
; CHECK-NEXT: %[[#Z+1]]:fullrc = FMOVri float 0.000000e+00, 1
; CHECK-NEXT: %[[#Z+2]]:fullrc = FMOVri float 0.000000e+00, 1
; CHECK-NEXT: %[[#Z+3]]:fullrc = FMOVri float 0.000000e+00, 1
; CHECK: $hw_a0 = IMOVAr
; CHECK-NEXT: FMOVar %[[#W]], $hw_a0, 0, {{%[0-9]+}}, 1
; CHECK: $hw_a0 = IMOVAr
; CHECK-NEXT: MULTICOPY4ar %[[#W]], $hw_a0, 2, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 788, 1
; CHECK: [[K:%[0-9]+]]:fullrc = FMOVri float 5.000000e+00, 1
; CHECK-NEXT: FMOVar %[[#W]], $hw_a0, 0, [[K]], 1
; CHECK-NOT: FAKESTOREv{{[1-3]}}
; CHECK-DAG: FAKESTOREv4 %[[#Z]], %[[#Z+1]], %[[#Z+2]], %[[#Z+3]], @o3, 0, 1
; CHECK-DAG: FAKESTOREv4 %[[#M]], %[[#M+1]], %[[#M+2]], %[[#M+3]], @o2, 0, 1
; CHECK-DAG: FAKESTOREv4 %[[#O]], %[[#O+1]], %[[#O+2]], %[[#O+3]], @o, 0, 1
; CHECK-DAG: FAKESTOREv4 %[[#W]], %[[#W+1]], %[[#W+2]], %[[#W+3]], @o4, 0, 1
; CHECK: END 0
define void @main(<4 x float> %a, float %b, float %c, i32 %i) {
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @o, <4 x float> %a, i32 0, i32 4)
  %m = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %b, float %c, float 2.0, float 3.0)
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @o2, <4 x float> %m, i32 0, i32 4)
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @o3, <4 x float> %a, i32 9, i32 4)
  call void @llvm.vgpu.global.fset.reg.p0.f32(ptr @o4, float %b, i32 %i, i32 1)
  %j = call i32 @llvm.vgpu.get.offset(i32 %i, i32 2)
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @o4, <4 x float> %a, i32 %j, i32 4)
  call void @llvm.vgpu.global.fset.reg.p0.f32(ptr @o4, float 5.0, i32 %i, i32 1)
  ret void
}

; (x, 4.0, 0.0): converted and shifted by 2, no add.
; CHECK-LABEL: name: offset_shift
; CHECK: [[SH:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 261, 1
; CHECK-NEXT: ISHLri [[SH]], 2, 1
; CHECK-NOT: IADD
; CHECK-LABEL: name: offset_mad
define i32 @offset_shift(float %x) {
  %r = call i32 @llvm.vgpu.get.dynamic.offset.f32(float %x, float 4.0, float 0.0)
  ret i32 %r
}

; Registers: one float multiply-add, then the conversion.
; CHECK: [[MAD:%[0-9]+]]:fullrc = FMAD32rrr {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 1
; CHECK-NEXT: CVTr [[MAD]], 261, 1
define i32 @offset_mad(float %x, float %s, float %b) {
  %r = call i32 @llvm.vgpu.get.dynamic.offset.f32(float %x, float %s, float %b)
  ret i32 %r
}

; A constant scale with a bias: the scale's register enters the integer
; multiply converted, as x is.
; CHECK-LABEL: name: offset_scaled_biased
; CHECK: [[S:%[0-9]+]]:fullrc = FMOVri float 3.000000e+00, 1
; CHECK: [[X:%[0-9]+]]:fullrc = CVTr {{%[0-9]+}}, 261, 1
; CHECK-NEXT: [[SI:%[0-9]+]]:fullrc = CVTr [[S]], 261, 1
; CHECK-NEXT: UMULLrr [[X]], [[SI]], 1
; CHECK: IMADSH16rrr
; CHECK-NEXT: [[P:%[0-9]+]]:fullrc = IMADSH16rrr
; CHECK-NEXT: IADDri [[P]], 1, 1
define i32 @offset_scaled_biased(float %x) {
  %r = call i32 @llvm.vgpu.get.dynamic.offset.f32(float %x, float 3.0, float 1.0)
  ret i32 %r
}

; Three four-component elements: twelve zeroing moves; the read of element 2
; starts at T + 8, the write at register index 2 at T + 2.
; CHECK-LABEL: name: temp_regs
; CHECK: %[[#T:]]:ugprc = IMOVri 0, 1
; CHECK-COUNT-11: :ugprc = IMOVri 0, 1
; CHECK: WRITE_REG %[[#T+2]], {{%[0-9]+}}, [[MOV:[0-9]+]], 1
; CHECK-NEXT: READ_REG %[[#T+8]], [[MOV]], 1
define float @temp_regs(float %a) {
  %t = call ptr @llvm.vgpu.alloc.temp.regs.p0(i32 0, i32 3, i64 0)
  %e = load <4 x float>, ptr %t
  call void @llvm.vgpu.fwrite.temp.regs.p0.f32(ptr %t, float %a, i32 2, i32 1)
  %r = call float @llvm.vgpu.fread.temp.regs.f32(ptr %t, i32 2, i32 0)
  ret float %r
}

!vgpu.symbols.input = !{!0}
!vgpu.symbols.output = !{!1, !2, !3, !4}
!0 = !{ptr @v, i32 2, i32 4, i64 64424574975, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!1 = !{ptr @o, i32 3, i32 4, i64 0, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!2 = !{ptr @o2, i32 3, i32 4, i64 4, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!3 = !{ptr @o3, i32 3, i32 4, i64 8, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!4 = !{ptr @o4, i32 3, i32 4, i64 12, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
