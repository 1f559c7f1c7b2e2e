; Overflow pairs, 64-bit address additions and pi reduction.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Language 7 kind 7 folds the offset's sign into the high word, unless the
; module says offsets are not negative.
; RUN: sed 's/<i32 1, i32 15,/<i32 7, i32 7,/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=K7
; RUN: { sed 's/<i32 1, i32 15,/<i32 7, i32 7,/' %s; echo '!llvm.nonnegative_offset.enable = !{}'; } | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=NONNEG

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare { i32, i1 } @llvm.usub.with.overflow.i32(i32, i32)
declare { i32, i1 } @llvm.uadd.with.overflow.i32(i32, i32)
declare i64 @llvm.vgpu.add64(i64, i64)
declare ptr addrspace(1) @llvm.vgpu.calc.addr.p1.p1.i32(ptr addrspace(1), i32)
declare float @llvm.vgpu.pireduce.f32(float)
declare half @llvm.vgpu.pireduce.f16(half)

; The borrow is an unsigned less-than of the operands, widened by CVTr 1284.
; CHECK-LABEL: name: usub
; CHECK: ISUBrr [[A:%[0-9]+]], [[B:%[0-9]+]], 1
; CHECK-NEXT: [[Q:%[0-9]+]]:fullrc = UCMP32rr [[A]], [[B]], 0, 1
; CHECK-NEXT: CVTr [[Q]], 1284, 0
define i1 @usub(i32 %a, i32 %b) {
  %r = call { i32, i1 } @llvm.usub.with.overflow.i32(i32 %a, i32 %b)
  %o = extractvalue { i32, i1 } %r, 1
  ret i1 %o
}

; The carry: ~a below b, with -1 materialised even for constants.
; CHECK-LABEL: name: uadd_const
; CHECK: [[A:%[0-9]+]]:fullrc = IMOVri 5, 1
; CHECK: [[B:%[0-9]+]]:fullrc = IMOVri 7, 1
; CHECK: IADDri [[A]], 7, 1
; CHECK-NEXT: [[M:%[0-9]+]]:fullrc = IMOVri -1, 1
; CHECK-NEXT: [[N:%[0-9]+]]:fullrc = ISUBrr [[M]], [[A]], 1
; CHECK-NEXT: [[C:%[0-9]+]]:fullrc = UCMP32rr [[N]], [[B]], 0, 1
; CHECK-NEXT: CVTr [[C]], 1284, 0
define i1 @uadd_const() {
  %r = call { i32, i1 } @llvm.uadd.with.overflow.i32(i32 5, i32 7)
  %o = extractvalue { i32, i1 } %r, 1
  ret i1 %o
}

; CHECK-LABEL: name: add64
; CHECK: %[[#L:]]:fullrc = IADDrr %[[#AP:]], [[OFF:%[0-9]+]], 0
; CHECK-NEXT: [[K:%[0-9]+]]:fullrc = UCMP32rr %[[#L]], %[[#AP]], 0, 0
; CHECK-NEXT: %[[#L+1]]:fullrc = IADDrr [[K]], %[[#AP+1]], 0
; K7-LABEL: name: add64
; K7: %[[#L:]]:fullrc = UADDrr %[[#AP:]], [[OFF:%[0-9]+]], 0
; K7-NEXT: [[K:%[0-9]+]]:fullrc = UCMP32rr %[[#L]], %[[#AP]], 0, 0
; K7-NEXT: [[S:%[0-9]+]]:fullrc = ISHRri [[OFF]], 31, 0
; K7-NEXT: %[[#L+1]]:fullrc = ISAD32rrr %[[#AP+1]], [[S]], [[K]], 65
; NONNEG-LABEL: name: add64
; NONNEG: IADDrr
; NONNEG-NEXT: UCMP32rr
; NONNEG-NEXT: IADDrr
; NONNEG-LABEL: name: promoted
define i64 @add64(i64 %a, i64 %b) {
  %r = call i64 @llvm.vgpu.add64(i64 %a, i64 %b)
  ret i64 %r
}

; Only promoted loads use the address: zeros, no addition.
; CHECK-LABEL: name: promoted
; CHECK: IMOVri 0, 0
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NOT: IADDrr
; CHECK-LABEL: name: pireduce
define float @promoted(ptr addrspace(1) %p, i32 %o) {
  %a = call ptr addrspace(1) @llvm.vgpu.calc.addr.p1.p1.i32(ptr addrspace(1) %p, i32 %o)
  %l = load float, ptr addrspace(1) %a, !promote.to.buffer !0
  ret float %l
}

; fract(x / (2 pi) + 0.5) * 2 pi - pi.
; CHECK: [[K:%[0-9]+]]:fullrc = FMOVri float 0x3FC45F3060000000, 1
; CHECK-NEXT: [[T1:%[0-9]+]]:fullrc = FMULrr {{%[0-9]+}}, [[K]], 1
; CHECK-NEXT: [[T2:%[0-9]+]]:fullrc = FADDri [[T1]], float 5.000000e-01, 1
; CHECK-NEXT: [[FL:%[0-9]+]]:fullrc = FLOORr [[T2]], 1
; CHECK-NEXT: [[T3:%[0-9]+]]:fullrc = FADDrr [[T2]], [[FL]], 65
; CHECK-NEXT: [[P2:%[0-9]+]]:fullrc = FMOVri float 0x401921FB60000000, 1
; CHECK-NEXT: [[T5:%[0-9]+]]:fullrc = FMULrr [[T3]], [[P2]], 1
; CHECK-NEXT: FADDri [[T5]], float 0x400921FB60000000, 65
define float @pireduce(float %x) {
  %r = call float @llvm.vgpu.pireduce.f32(float %x)
  ret float %r
}

; The same in half precision.
; CHECK-LABEL: name: pireduce_half
; CHECK: HFMOVri half 0xH3118, 1
; CHECK-NEXT: HFMULrr
; CHECK-NEXT: HFADDri {{%[0-9]+}}, half 0xH3800, 1
; CHECK-NEXT: HFLOORr
; CHECK-NEXT: HFADDrr {{.*}}, 65
; CHECK-NEXT: HFMOVri half 0xH4648, 1
; CHECK-NEXT: HFMULrr
; CHECK-NEXT: HFADDri {{%[0-9]+}}, half 0xH4248, 65
define half @pireduce_half(half %x) {
  %r = call half @llvm.vgpu.pireduce.f16(half %x)
  ret half %r
}

!0 = !{i32 0, i32 0, i32 0}
