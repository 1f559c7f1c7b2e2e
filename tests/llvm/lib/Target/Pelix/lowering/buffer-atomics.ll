; Buffer atomics: the pointer forms and the address-pair forms (atomic64),
; the U form of add in access mode 1 on the U-capable chips, the register
; form for an offset register. On Mk4 and later the address is the null pair
; and result, value and compare value sit in consecutive registers (copies
; before, a copy into the call's register after); before Mk4 the pair forms
; read the address words (the low word twice on a 32-bit target). A scalar
; coordinate in access mode 2 on Mk4 is paired with the address low word, or
; with 0 for inc and dec.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s --check-prefixes=MK4,MK4S
; RUN: sed 's/mk4kv1-unknown/mk4nv1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefixes=MK4,MK4U
; RUN: sed 's/mk4kv1-unknown/mk3av1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK3
; RUN: sed 's/mk4kv1-unknown/mk3_64av1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare i32 @llvm.vgpu.atomic.add.oob.p1.i32(ptr addrspace(1), i32, i32, i32, i32)
declare i32 @llvm.vgpu.atomic64.umax.oob.i32(ptr, i32, i32, i32, i32, i32, i32, i32)
declare i32 @llvm.vgpu.atomic64.cmp.xchg.oob.i32(ptr, i32, i32, i32, i32, i32, i32, i32, i32)
declare i32 @llvm.vgpu.atomic64.inc.oob.p1(ptr addrspace(1), i32, i32, i32, i32, i32, i32)

; MK4-LABEL: name: add
; MK4: [[V:%[0-9]+]]:fullrc = COPY
; MK4S-NEXT: [[G:%[0-9]+]]:fullrc = AADDBs32i undef $hw_null0, undef $hw_null0, [[K:%[0-9]+]], [[K]], [[K]], 0, [[V]], 1, 1, 0, 0, 0
; MK4U-NEXT: [[G:%[0-9]+]]:fullrc = AADDBu32i undef $hw_null0, undef $hw_null0, [[K:%[0-9]+]], [[K]], [[K]], 0, [[V]], 1, 1, 0, 0, 0
; MK4-NEXT: = COPY [[G]]
; MK4: = AADDBs32r undef $hw_null0, undef $hw_null0, [[K]], [[K]], [[K]], {{%[0-9]+}}, {{%[0-9]+}}, 0, 1, 0, 2, 0
; MK3-LABEL: name: add
; MK3: = AADDBs32i [[P:%[0-9]+]], 0, [[K:%[0-9]+]], [[K]], [[K]], 0, {{%[0-9]+}}, 1, 1, 0, 0, 0
; MK3: = AADDBs32r [[P]], 0, [[K]], [[K]], [[K]], {{%[0-9]+}}, {{%[0-9]+}}, 0, 1, 0, 2, 0
define i32 @add(ptr addrspace(1) %p, i32 %v, i32 %c, i32 %o) {
  %a = call i32 @llvm.vgpu.atomic.add.oob.p1.i32(ptr addrspace(1) %p, i32 %v, i32 %c, i32 0, i32 1)
  %b = call i32 @llvm.vgpu.atomic.add.oob.p1.i32(ptr addrspace(1) %p, i32 %a, i32 %c, i32 %o, i32 0)
  ret i32 %b
}

; MK4-LABEL: name: pairs
; MK4: = AMAXBAu32i undef $hw_null0, undef $hw_null0,
; MK4-NEXT: = COPY
; MK4: [[T1:%[0-9]+]]:fullrc = COPY
; MK4-NEXT: [[T2:%[0-9]+]]:fullrc = COPY
; MK4-NEXT: [[T0:%[0-9]+]]:fullrc = ACMPXCHGBAs32i undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, 0, [[T1]], [[T2]], 0, 1, 0, 0, 0
; MK4-NEXT: = COPY [[T0]]
; MK4: [[Z:%[0-9]+]]:fullrc = IMOVri 0, 1
; MK4: [[P0:%[0-9]+]]:fullrc = COPY [[K:%[0-9]+]]
; MK4-NEXT: [[P1:%[0-9]+]]:fullrc = COPY [[Z]]
; MK4-NEXT: = AINCBAs32i undef $hw_null0, undef $hw_null0, [[P0]], [[P1]], [[P1]], 0, 2, 1, 0, 0, 0
; MK3-LABEL: name: pairs
; MK3: = AMAXBAu32i [[LO:%[0-9]+]], [[LO]], [[K:%[0-9]+]], [[K]], [[K]], 0,
; MK3: = ACMPXCHGBAs32i [[LO]], [[LO]], [[K]], [[K]], [[K]], 0,
; MK3: = AINCBAs32i [[LO]], [[LO]], [[K]], [[K]], [[K]], 0, 2, 1, 0, 0, 0
; W64-LABEL: name: pairs
; W64: = AMAXBAu32i [[A:%[0-9]+]], [[A1:%[0-9]+]], {{%[0-9]+}}
; W64: = AINCBAs32i [[B:%[0-9]+]], [[B1:%[0-9]+]], {{%[0-9]+}}
define i32 @pairs(i32 %v, i32 %w, i32 %c, i32 %l0, i32 %h0) {
  %lo = add i32 %l0, 64
  %hi = xor i32 %h0, 1
  %a = call i32 @llvm.vgpu.atomic64.umax.oob.i32(ptr null, i32 %v, i32 %c, i32 0, i32 0, i32 %lo, i32 %hi, i32 0)
  %b = call i32 @llvm.vgpu.atomic64.cmp.xchg.oob.i32(ptr null, i32 %w, i32 %a, i32 %c, i32 0, i32 0, i32 %lo, i32 %hi, i32 0)
  %d = call i32 @llvm.vgpu.atomic64.inc.oob.p1(ptr addrspace(1) null, i32 %c, i32 0, i32 2, i32 %lo, i32 %hi, i32 0)
  %s = add i32 %b, %d
  ret i32 %s
}
