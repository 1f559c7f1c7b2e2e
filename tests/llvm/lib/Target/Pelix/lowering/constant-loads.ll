; Constant-buffer loads, their promotion into constant registers, and
; constant blocks.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Slot 16 is past the slots of generation 4 and within those of 5.
; RUN: sed 's/mk4kv1/mk3av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=GEN5
; RUN: sed 's/mk4kv1/mk2av1/' %s | (! vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o /dev/null 2>&1) | FileCheck %s --check-prefix=GEN4
; Mk1 loads through VFLOADg.
; RUN: sed 's/mk4kv1/mk1av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK1

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
; The block global: 800 components of constant data.
@blk = global [800 x float] [float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0, float 1.0]

declare float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2), i32, i32, i32)
declare <4 x float> @llvm.vgpu.fldc.v4f32.p2i8(ptr addrspace(2), i32, i32, i32)
declare <4 x i32> @llvm.vgpu.ildc.v4i32.p2i8(ptr addrspace(2), i32, i32, i32)
declare void @llvm.vgpu.noptr.ldck(i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.vgpu.ldck.p1i8(ptr addrspace(1), i32, i32, i32, i32, ptr addrspace(1))

; Index 200 and slot 3 are immediates; index 300 goes to a register; the
; uniform load defines uniform registers and copies each component.
; CHECK-LABEL: name: ldc_forms
; CHECK: = LDCAii 0, 200, 3, 1, 0, 0, 0
; CHECK: = LDCAri 0, %{{[0-9]+}}, 3, 1, 0, 0, 0
; CHECK: [[U:%[0-9]+]]:ugprc, dead $hw_null0, dead $hw_null1, dead $hw_null2 = LDCAUii 0, 200, 3, 1, 0, 0, 0
; CHECK-NEXT: %{{[0-9]+}}:fullrc = COPY [[U]]
; MK1-LABEL: name: ldc_forms
; MK1: [[A:%[0-9]+]]:fullrc = IMOVri 0, 0
; MK1-NEXT: VFLOADg [[A]], 0, 1, 0
; MK1-NOT: LDCA
; MK1-LABEL: name: ldc_skip_low
define float @ldc_forms() {
  %a = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 200, i32 3, i32 0)
  %b = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 300, i32 3, i32 0)
  %c = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 200, i32 3, i32 0), !uniform.load !0
  %s = fadd float %a, %b
  %t = fadd float %s, %c
  ret float %t
}

; Only z and w read: the absolute form loads two components from address
; 2 into the result's third register on.
; CHECK-LABEL: name: ldc_skip_low
; CHECK: [[Z:%[0-9]+]]:fullrc, [[W:%[0-9]+]]:fullrc, dead $hw_null0, dead $hw_null1 = LDCAii 2, 0, 3, 2, 0, 0, 0
define float @ldc_skip_low() {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32.p2i8(ptr addrspace(2) null, i32 0, i32 3, i32 0)
  %z = extractelement <4 x float> %v, i32 2
  %w = extractelement <4 x float> %v, i32 3
  %s = fadd float %z, %w
  ret float %s
}

; A result read by nothing loads nothing.
; CHECK-LABEL: name: ldc_unused
; CHECK-NOT: LDC
; CHECK: RET
define void @ldc_unused() {
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32.p2i8(ptr addrspace(2) null, i32 0, i32 3, i32 0)
  ret void
}

; GEN5-LABEL: name: slot16
; GEN5: LDCAii 0, 0, 16,
; GEN4: a constant-buffer slot beyond the chip's slots
define float @slot16() {
  %a = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 0, i32 16, i32 0)
  ret float %a
}

; Promotion from a fixed range with a constant index: only FMOVrr, one per
; extracted component, even for the integer form, and no HW_A0.
; CHECK-LABEL: name: promoted_constant
; CHECK-NOT: HW_A0
; The key's base 3 already counts index 2: component 4 x 3.
; CHECK: FMOVrr $cs14, 0
; CHECK-NEXT: FMOVrr $cs13, 0
; CHECK-NOT: FMOVrr $cs
; CHECK-NOT: LDC
define i32 @promoted_constant() {
  %v = call <4 x i32> @llvm.vgpu.ildc.v4i32.p2i8(ptr addrspace(2) null, i32 2, i32 3, i32 0), !promote.ldc.scs !1
  %x = extractelement <4 x i32> %v, i32 1
  %y = extractelement <4 x i32> %v, i32 2
  %s = add i32 %x, %y
  ret i32 %s
}

; A dynamic index i + 3: the index register from i shifted by 2, 12 more
; on the component offset, moves relative to HW_A0.
; CHECK-LABEL: name: promoted_dynamic
; CHECK: [[I:%[0-9]+]]:fullrc = ISHLri [[V:%[0-9]+]], 2, 0
; CHECK: = FMOVra $cs0, $hw_a0, 17, 1
define float @promoted_dynamic(i32 %a) {
  %i = add i32 %a, 0
  %j = add i32 %i, 3
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32.p2i8(ptr addrspace(2) null, i32 %j, i32 3, i32 0), !promote.ldc.scs !2
  %x = extractelement <4 x float> %v, i32 1
  ret float %x
}

; Constant blocks by count: 4 takes 16 definitions, 5 takes 512 and 200
; takes 1024, those past 4 x count the null register (LDCK lists the opcode,
; the registers and the null definitions of each).
; CHECK-LABEL: name: block4
; CHECK: $hw_a1 = IMOVA1i 8, 1
; CHECK-NEXT: LDCK4ii $hw_a1, 1, 0, 4, 0, 0, 1
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | awk '/= LDCK/ { r = gsub(/:fullrc/, "&"); z = gsub(/dead .hw_null0/, "&"); sub(/ .hw_a1.*/, ""); print $NF, r, z }' | FileCheck %s --check-prefix=LDCK
; LDCK: LDCK4ii 16 0
; LDCK-NEXT: LDCK128ii 20 492
; LDCK-NEXT: LDCK256ii 800 224
define void @block4() {
  call void @llvm.vgpu.noptr.ldck(i32 2, i32 1, i32 0, i32 0, i32 4, i32 -1, i32 0), !ldck.def !3
  ret void
}
define void @block5() {
  call void @llvm.vgpu.noptr.ldck(i32 2, i32 1, i32 0, i32 0, i32 5, i32 -1, i32 0), !ldck.def !3
  ret void
}
define void @block200() {
  call void @llvm.vgpu.noptr.ldck(i32 2, i32 1, i32 0, i32 0, i32 200, i32 -1, i32 0), !ldck.def !3
  ret void
}

; Without an argument record the block is copied in chunks of four:
; offsets from -4096 to 4095 stay immediates, 4096 and past go into the
; base, after which the offset starts again at 0.
; CHECK-LABEL: name: copy_loop
; CHECK: VFLOADg [[S:%[0-9]+]], 4080, 4, 1
; CHECK-NEXT: FSTOREg [[D:%[0-9]+]], 4095, {{.*}}, 4, 1
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = IMOVri 4096, 0
; CHECK-NEXT: [[S2:%[0-9]+]]:fullrc = IADDrr [[S]], [[K]], 0
; CHECK-NEXT: VFLOADg [[S2]], 0, 4, 1
; CHECK-NEXT: [[K2:%[0-9]+]]:fullrc = IMOVri 4111, 0
; CHECK-NEXT: [[D2:%[0-9]+]]:fullrc = IADDrr [[D]], [[K2]], 0
; CHECK-NEXT: FSTOREg [[D2]], 0,
; CHECK: FSTOREg %{{[0-9]+}}, -4096,
define void @copy_loop(ptr addrspace(1) %s, ptr addrspace(1) %d) {
  %dst = getelementptr i8, ptr addrspace(1) %d, i32 4095
  call void @llvm.vgpu.ldck.p1i8(ptr addrspace(1) elementtype(<4 x float>) %s, i32 255, i32 0, i32 0, i32 2, ptr addrspace(1) elementtype(<4 x float>) %dst)
  call void @llvm.vgpu.ldck.p1i8(ptr addrspace(1) elementtype(<4 x float>) %s, i32 0, i32 0, i32 -256, i32 1, ptr addrspace(1) elementtype(<4 x float>) %d)
  ret void
}

!vgpu.symbols.const = !{!4}
!0 = !{i32 1}
!1 = !{i32 3, i32 0, i32 64}
!2 = !{i32 1, i32 0, i32 64}
!3 = !{ptr @blk}
!4 = !{ptr @blk, i32 3, i32 800, i64 0, i32 0, i32 0, i32 undef, i32 0, i32 -1, i32 0}
