; Buffer loads and stores: the opcode by intrinsic, access mode, element
; width and chip (U forms on Mk4j/m/n/p and Mk5a/b in access mode 1), the
; register form for an offset in a register, the address (the pointer's
; record, the address pair, the low word twice on 32-bit targets, the null
; pair on Mk4 and later), the coordinates, the count, the bindless index and
; offset kind, and the flags (bit 30 for the single-component forms).
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: sed 's/mk3av1-unknown/mk3_64av1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64
; RUN: sed 's/mk3av1-unknown/mk4kv1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefixes=MK4,MK4S
; RUN: for m in mk4j mk4m mk4n mk4p mk5a mk5b; do sed "s/mk3av1-unknown/${m}v1-unknown/" %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefixes=MK4,MK4U || exit 1; done
; RUN: for m in mk4a mk4k mk4o mk2a; do sed "s/mk3av1-unknown/${m}v1-unknown/" %s | vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=SFORM || exit 1; done

target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare float @llvm.vgpu.fldgb.f32.i32(ptr addrspace(1), i32, i32, i32, i32)
declare <4 x float> @llvm.vgpu.fldgba.v4f32.i32(ptr addrspace(1), i32, i32, i32, i32, i32, i32, i32)
declare i32 @llvm.vgpu.fldgbrck.i32(ptr addrspace(1), i32, i32, i32, i32)
declare i16 @llvm.vgpu.ldiba.i16.i32(ptr addrspace(1), i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.vgpu.stgb.i32.i32(ptr addrspace(1), i32, i32, i32, i32)
declare void @llvm.vgpu.stiba.v2i32.i32(ptr addrspace(1), <2 x i32>, i32, i32, i32, i32, i32, i32, i32)

; CHECK-LABEL: name: loads
; Mode 1 (an index), a constant offset: FLDGBi, the index three times, count
; 1, offset kind 0.
; CHECK: {{%[0-9]+}}:fullrc, dead $hw_null0, dead $hw_null1, dead $hw_null2 = FLDGBi [[B:%[0-9]+]], 0, [[C:%[0-9]+]], [[C]], [[C]], 8, 1, 1, 0, 0, 1
; An offset register: the register form, offset kind 2.
; CHECK: = FLDGBr [[B]], 0, [[C]], [[C]], [[C]], {{%[0-9]+}}, 0, 4, 0, 2, 1
; An address pair on a 32-bit target: the low word twice, then the
; address immediate.
; CHECK: [[R:%[0-9]+]]:fullrc, {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc = FLDGBAi [[LO:%[0-9]+]], [[LO]], 16, [[C]], [[C]], [[C]], 0, 0, 4, 0, 0, 1
; CHECK: dead $hw_null2 = FLDGBRCKi [[B]], 0, [[C]], [[C]], [[C]], 4, 0, 1, 0, 0, 1073741825
; W64-LABEL: name: loads
; W64: = FLDGBAi [[LO:%[0-9]+]], {{%[0-9]+}}, 16,
; MK4-LABEL: name: loads
; MK4S: = FLDGBi {{%[0-9]+}}, 0, {{.*}}, 8, 1, 1, 0, 0, 1
; MK4U: = ULDGBi {{%[0-9]+}}, 0, {{.*}}, 8, 1, 1, 0, 0, 1
; MK4: = FLDGBr
; MK4: = FLDGBAi undef $hw_null0, undef $hw_null0, 16,
; SFORM-LABEL: name: loads
; SFORM: = FLDGBi
; SFORM-NOT: ULDGBi
define float @loads(ptr addrspace(1) %p, i32 %c, i32 %o, i32 %l0, i32 %h0) {
  %lo = add i32 %l0, 64
  %hi = xor i32 %h0, 1
  %a = call float @llvm.vgpu.fldgb.f32.i32(ptr addrspace(1) %p, i32 %c, i32 8, i32 1, i32 0)
  %b = call float @llvm.vgpu.fldgb.f32.i32(ptr addrspace(1) %p, i32 %c, i32 %o, i32 0, i32 0)
  %v = call <4 x float> @llvm.vgpu.fldgba.v4f32.i32(ptr addrspace(1) %p, i32 %c, i32 0, i32 0, i32 16, i32 %lo, i32 %hi, i32 3)
  %r = call i32 @llvm.vgpu.fldgbrck.i32(ptr addrspace(1) %p, i32 %c, i32 4, i32 0, i32 0)
  %x = extractelement <4 x float> %v, i32 2
  %rf = bitcast i32 %r to float
  %s = fadd float %a, %b
  %t = fadd float %s, %x
  %u = fadd float %t, %rf
  ret float %u
}

; The I/U selector (argument 7) picks the I form at 1024, on every chip.
; CHECK-LABEL: name: ib_selector
; CHECK: :halfrc, dead $hw_null0, dead $hw_null1, dead $hw_null2 = HILDIBAi
; CHECK: :halfrc, dead $hw_null0, dead $hw_null1, dead $hw_null2 = HULDIBAi
; MK4-LABEL: name: ib_selector
; MK4: = HILDIBAi undef $hw_null0, undef $hw_null0, 0,
; MK4: = HULDIBAi undef $hw_null0, undef $hw_null0, 0,
define i16 @ib_selector(ptr addrspace(1) %p, i32 %i, i32 %l0, i32 %h0) {
  %lo = add i32 %l0, 64
  %hi = xor i32 %h0, 1
  %a = call i16 @llvm.vgpu.ldiba.i16.i32(ptr addrspace(1) %p, i32 %i, i32 0, i32 1, i32 0, i32 %lo, i32 %hi, i32 1024, i32 0)
  %b = call i16 @llvm.vgpu.ldiba.i16.i32(ptr addrspace(1) %p, i32 %i, i32 0, i32 1, i32 0, i32 %lo, i32 %hi, i32 7, i32 0)
  %s = add i16 %a, %b
  ret i16 %s
}

; A store's scalar coordinate is used once, the null register twice; the
; address-pair store has no address immediate (0); the last immediate is 0.
; CHECK-LABEL: name: stores
; CHECK: STGBi [[B:%[0-9]+]], 0, [[V:%[0-9]+]], undef $hw_null0, undef $hw_null0, undef $hw_null0, [[C:%[0-9]+]], undef $hw_null0, undef $hw_null0, 4, 0, 1, 0, 0, 0
; CHECK: STGBr [[B]], 0, [[V]], undef $hw_null0, undef $hw_null0, undef $hw_null0, [[C]], undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, 0, 1, 0, 2, 0
; CHECK: ISTIBAi [[LO:%[0-9]+]], [[LO]], 0, [[W:%[0-9]+]], {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, [[C]], undef $hw_null0, undef $hw_null0, 0, 1, 2, 0, 0, 0
; W64-LABEL: name: stores
; W64: ISTIBAi [[LO:%[0-9]+]], {{%[0-9]+}}, 0,
; MK4-LABEL: name: stores
; MK4: ISTIBAi undef $hw_null0, undef $hw_null0, 0,
define void @stores(ptr addrspace(1) %p, i32 %v, <2 x i32> %w, i32 %c, i32 %o, i32 %l0, i32 %h0) {
  %lo = add i32 %l0, 64
  %hi = xor i32 %h0, 1
  call void @llvm.vgpu.stgb.i32.i32(ptr addrspace(1) %p, i32 %v, i32 %c, i32 4, i32 0)
  call void @llvm.vgpu.stgb.i32.i32(ptr addrspace(1) %p, i32 %v, i32 %c, i32 %o, i32 0)
  call void @llvm.vgpu.stiba.v2i32.i32(ptr addrspace(1) %p, <2 x i32> %w, i32 %c, i32 0, i32 1, i32 1024, i32 %lo, i32 %hi, i32 0)
  ret void
}
