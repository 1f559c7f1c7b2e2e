; Global-array loads and stores. A constant index gives one component load
; or one store through the plain memory forms at byte offset
; (offset + index x stride) x element size; on Mk4 and later the loaded
; registers are combined four at a time. A register index gives the array
; instructions: loads over the used span of each chunk of four components,
; stores in chunks of four whose index advances by 4. Byte loads of ULDGA8
; are masked with 255.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,MK4
; RUN: sed 's/mk4kv1-unknown/mk3av1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,MK3
; RUN: sed 's/mk4kv1-unknown/mk3_64av1-unknown/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=W64

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare <8 x float> @llvm.vgpu.fldga.v8f32.p1(ptr addrspace(1), i32, i32, i32)
declare <6 x float> @llvm.vgpu.fldga.v6f32.p1(ptr addrspace(1), i32, i32, i32)
declare <2 x i8> @llvm.vgpu.uldga.v2i8.p1(ptr addrspace(1), i32, i32, i32)
declare void @llvm.vgpu.stga.v6i32.p1(<6 x i32>, ptr addrspace(1), i32, i32, i32)

; CHECK-LABEL: name: const8
; CHECK-COUNT-4: = FLOADg [[B:%[0-9]+]], {{12|16|20|24}}, 1, 1
; MK4-NEXT: COMBINEVEC4
; CHECK-COUNT-4: = FLOADg [[B]], {{28|32|36|40}}, 1, 1
; MK4-NEXT: COMBINEVEC4
; MK3-NOT: COMBINEVEC
; W64-LABEL: name: const8
; W64: = FLOADg64 [[B:%[0-9]+]], {{%[0-9]+}}, 12, 1, 1
define <8 x float> @const8(ptr addrspace(1) %p) {
  %v = call <8 x float> @llvm.vgpu.fldga.v8f32.p1(ptr addrspace(1) %p, i32 1, i32 2, i32 1)
  ret <8 x float> %v
}

; CHECK-LABEL: name: const6
; CHECK-COUNT-4: = FLOADg
; MK4-NEXT: COMBINEVEC4
; CHECK-COUNT-2: = FLOADg
; MK4-NEXT: COMBINEVEC2
define <6 x float> @const6(ptr addrspace(1) %p) {
  %v = call <6 x float> @llvm.vgpu.fldga.v6f32.p1(ptr addrspace(1) %p, i32 0, i32 1, i32 0)
  ret <6 x float> %v
}

; Components 1 and 2 of the first chunk are used; the second chunk emits
; nothing. The element offset immediate is the offset plus the first used
; component.
; CHECK-LABEL: name: partial
; CHECK: {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, dead $hw_null0, dead $hw_null1 = FLDGA32 [[B:%[0-9]+]], [[B]], [[X:%[0-9]+]], 2, 1, 2, 1
; CHECK-NOT: FLDGA32
; CHECK-NOT: IADDri
; W64-LABEL: name: partial
; W64: = FLDGA32 [[B:%[0-9]+]], [[H:%[0-9]+]], {{%[0-9]+}}, 2, 1, 2, 1
define float @partial(ptr addrspace(1) %p, i32 %i) {
  %v = call <8 x float> @llvm.vgpu.fldga.v8f32.p1(ptr addrspace(1) %p, i32 %i, i32 2, i32 0)
  %a = extractelement <8 x float> %v, i32 1
  %b = extractelement <8 x float> %v, i32 2
  %s = fadd float %a, %b
  ret float %s
}

; CHECK-LABEL: name: bytes
; CHECK: [[T:%[0-9]+]]:byterc = BLOADS8g {{%[0-9]+}}, 3, 1, 1
; CHECK-NEXT: = HANDri [[T]], 255, 1
; CHECK: [[U:%[0-9]+]]:byterc = BLOADS8g {{%[0-9]+}}, 4, 1, 1
; CHECK-NEXT: = HANDri [[U]], 255, 1
define <2 x i8> @bytes(ptr addrspace(1) %p) {
  %v = call <2 x i8> @llvm.vgpu.uldga.v2i8.p1(ptr addrspace(1) %p, i32 3, i32 1, i32 0)
  ret <2 x i8> %v
}

; Six components with a register index: two stores (counts 4 and 2) and one
; index addition of 4 between them; a constant index stores through the
; plain memory form.
; CHECK-LABEL: name: store6
; CHECK: ISTGA32 [[B:%[0-9]+]], [[B]], [[D:%[0-9]+]], {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, [[X:%[0-9]+]], 1, 0, 4, 131073
; CHECK-NEXT: [[Y:%[0-9]+]]:fullrc = IADDri [[X]], 4, 131073
; CHECK-NEXT: ISTGA32 [[B]], [[B]], {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, undef $hw_null0, [[Y]], 1, 0, 2, 131073
; CHECK-NOT: ISTGA32
; CHECK: ISTOREg [[B]], 8, [[D]],
; W64-LABEL: name: store6
; W64: ISTGA32 [[B:%[0-9]+]], [[H:%[0-9]+]], {{%[0-9]+}}
define void @store6(<6 x i32> %v, ptr addrspace(1) %p, i32 %i) {
  call void @llvm.vgpu.stga.v6i32.p1(<6 x i32> %v, ptr addrspace(1) %p, i32 %i, i32 1, i32 0)
  call void @llvm.vgpu.stga.v6i32.p1(<6 x i32> %v, ptr addrspace(1) %p, i32 2, i32 1, i32 0)
  ret void
}
