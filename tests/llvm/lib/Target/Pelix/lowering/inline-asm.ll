; Inline assembly: LLVM's flag word before each constraint's operands, a
; clobber of r0.x as R0_a, an input kept live after the assembly, a tied
; input read twice copied first.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; CHECK-LABEL: name: nop
; CHECK: INLINEASM &nop, 1 /* sideeffect attdialect */
; CHECK-NEXT: RETn
define void @nop() {
  call void asm sideeffect "nop", ""()
  ret void
}

; CHECK-LABEL: name: clobber
; CHECK: INLINEASM &"mov r0.x, 0", 1 /* sideeffect attdialect */, 12 /* clobber */, def early-clobber $r0_a
define void @clobber() {
  call void asm sideeffect "mov r0.x, 0", "~{r0.x}"()
  ret void
}

; CHECK-LABEL: name: in_out
; CHECK: INLINEASM &"add $0, $1, $1", 0 /* attdialect */, 10 /* regdef */, def [[D:%[0-9]+]], 9 /* reguse */, [[A:%[0-9]+]]
; CHECK-NEXT: EXTENDREGUSE [[A]], 0
; CHECK-NEXT: $r1_b = FMOVrr [[D]], 1
define i32 @in_out(i32 %a) {
  %r = call i32 asm "add $0, $1, $1", "=r,r"(i32 %a)
  ret i32 %r
}

; The tied input is the register already read: copied first.
; CHECK-LABEL: name: tied
; CHECK: [[C:%[0-9]+]]:fullrc = COPY [[A:%[0-9]+]]
; CHECK-NEXT: INLINEASM {{.*}} 10 /* regdef */, def {{%[0-9]+}}, 9 /* reguse */, [[A]], 2147483657 /* reguse tiedto:$0 */, [[C]](tied-def 3)
define i32 @tied(i32 %a) {
  %r = call i32 asm "add $0, $1, $2", "=r,r,0"(i32 %a, i32 %a)
  ret i32 %r
}
