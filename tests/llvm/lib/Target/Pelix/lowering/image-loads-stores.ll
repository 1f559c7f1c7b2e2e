; Image loads, stores, atomics and queries of a compute shader: images are
; globals named by their slot in vgpu.symbols.const.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; Before Mk4 the element address comes from the image constants at
; 1792 + 4s; generation 5 with "vgpu_uav_hwaddr_calc" takes it as an
; address pair.
; RUN: sed -e 's/mk4kv1/mk3av1/' -e 's/^; HWADDR: //' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK3
; RUN: sed 's/mk4kv1/mk2av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefix=MK2

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@src = global i32 0
@dst = global i32 0
@cnt = global i32 0

declare <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr, <2 x i32>, i32, <2 x i32>, i32, i32)
declare <4 x i32> @llvm.vgpu.image.load.v4i32.p0i32.v2i32(ptr, <2 x i32>, i32, <2 x i32>, i32, i32)
declare void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr, <2 x i32>, i32, <4 x float>, <2 x i32>, i32, i32)
declare void @llvm.vgpu.image.store.p0i32.v2i32.v4i16(ptr, <2 x i32>, i32, <4 x i16>, <2 x i32>, i32, i32)
declare i32 @llvm.vgpu.image.atomics.p0i32.v2i32(ptr, <2 x i32>, i32, <2 x i32>, <2 x i32>, i32, i32, i32)
declare i32 @llvm.vgpu.image.atomics.i32.i32(ptr, <2 x i32>, i32, i32, <2 x i32>, i32, i32, i32)
declare i32 @llvm.vgpu.image.query.i32.p0i32(ptr, <2 x i32>, i32, i32, i32)
declare <3 x i32> @llvm.vgpu.image.query.v3i32.p0i32(ptr, <2 x i32>, i32, i32, i32)

; D1 bits 6 and 7 equal in a graphics shader: the buffer-style load of slot
; 5 with its two coordinates; the address is left to the hardware on Mk4
; and computed from slot 5's constants (components 1812..1815) before:
; size x + pitch y + base, or without the base as a word address in a pair
; under the hardware-address flag.
; CHECK-LABEL: name: load_buffer_style
; CHECK: FLDGBAi undef $hw_null0, undef $hw_null0, 0, {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, 5, 0, 4, 0, 0, 4611686018427387919
; MK2-LABEL: name: load_buffer_style
; MK2: [[T1:%[0-9]+]]:fullrc = IMUL24rr [[X:%[0-9]+]], $cs1815, 4611686018427387919
; MK2-NEXT: [[T3:%[0-9]+]]:fullrc = IMAD24rrr $cs1813, [[Y:%[0-9]+]], [[T1]], 4611686018427387919
; MK2-NEXT: [[A:%[0-9]+]]:fullrc = IADDrr $cs1812, [[T3]], 4611686018427387919
; MK2-NEXT: FLDGBi [[A]], 0, [[X]], [[Y]], undef $hw_null0, 5, 0, 4, 0, 0, 4611686018427387919
; MK3-LABEL: name: load_buffer_style
; MK3: [[T1:%[0-9]+]]:fullrc = IMUL24rr {{%[0-9]+}}, $cs1815, 4611686018427387919
; MK3-NEXT: [[T3:%[0-9]+]]:fullrc = IMAD24rrr $cs1813, {{%[0-9]+}}, [[T1]], 4611686018427387919
; MK3-NEXT: [[W:%[0-9]+]]:fullrc = ISHRri [[T3]], 2, 0
; MK3-NEXT: [[P:%[0-9]+]]:fullrc = COPY [[W]]
; MK3-NEXT: FLDGBAi [[P]], [[P]], 0,
define <4 x float> @load_buffer_style(<2 x i32> %p) {
  %r = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr @src, <2 x i32> %p, i32 undef, <2 x i32> <i32 10, i32 0>, i32 0, i32 0)
  ret <4 x float> %r
}

; A one-channel format (D1 bit 8) returns (r, 0, 0, 1).
; CHECK-LABEL: name: load_one_channel
; CHECK: ILDGBAi
; CHECK: IMOVrr
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NEXT: IMOVri 1, 0
define <4 x i32> @load_one_channel(<2 x i32> %p) {
  %r = call <4 x i32> @llvm.vgpu.image.load.v4i32.p0i32.v2i32(ptr @src, <2 x i32> %p, i32 undef, <2 x i32> <i32 10, i32 256>, i32 0, i32 0)
  ret <4 x i32> %r
}

; D1 bit 6 alone: the texture sample of slot 5 with sampler slot 0; a 1D
; image (D0 1) samples (x, 0, y).
; CHECK-LABEL: name: load_sampled_1d
; CHECK: [[Z:%[0-9]+]]:fullrc = IMOVrr {{%[0-9]+}}, 0
; CHECK-NEXT: IMOVri 0, 0
; CHECK-NEXT: IMOVrr
; CHECK-NEXT: FISAMi [[Z]], {{.*}}, 0, 5, 128, 0, 0, 4, 15
define <4 x float> @load_sampled_1d(<2 x i32> %p) {
  %r = call <4 x float> @llvm.vgpu.image.load.v4f32.p0i32.v2i32(ptr @src, <2 x i32> %p, i32 undef, <2 x i32> <i32 1, i32 64>, i32 0, i32 0)
  ret <4 x float> %r
}

; A store to slot 9: STIB with four data and two coordinates on Mk4; before
; Mk4 a graphics store with equal bits 6 and 7 is a buffer store (STGB).
; CHECK-LABEL: name: store_float
; CHECK: FSTIBAi undef $hw_null0, undef $hw_null0, 0, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, 9, 0, 4, 0, 0, 4611686018427387919
; MK3-LABEL: name: store_float
; MK3: STGBAi {{%[0-9]+}}, {{%[0-9]+}}, 0,
; MK2-LABEL: name: store_float
; MK2: STGBi
define void @store_float(<2 x i32> %p, <4 x float> %v) {
  call void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr @dst, <2 x i32> %p, i32 undef, <4 x float> %v, <2 x i32> <i32 10, i32 0>, i32 0, i32 0)
  ret void
}

; Half data: kept half with an AP opcode under D1 bit 14 on Mk4, else
; widened by 0x203 (unsigned, D1 & 36) first.
; CHECK-LABEL: name: store_half_unsigned
; CHECK-COUNT-4: CVTr {{%[0-9]+}}, 515, 0
; CHECK: USTIBAi
; MK2-LABEL: name: store_half_unsigned
; MK2-COUNT-4: CVTr {{%[0-9]+}}, 515, 0
; MK2: USTIBi
define void @store_half_unsigned(<2 x i32> %p, <4 x i16> %v) {
  call void @llvm.vgpu.image.store.p0i32.v2i32.v4i16(ptr @dst, <2 x i32> %p, i32 undef, <4 x i16> %v, <2 x i32> <i32 2, i32 68>, i32 0, i32 0)
  ret void
}

; A constant resource offset adds to the immediate slot (9 + 3).
; CHECK-LABEL: name: store_offset
; CHECK: FSTIBAi {{.*}}, 12, 0, 4, 0, 0,
define void @store_offset(<2 x i32> %p, <4 x float> %v) {
  call void @llvm.vgpu.image.store.p0i32.v2i32.v4f32(ptr @dst, <2 x i32> %p, i32 undef, <4 x float> %v, <2 x i32> <i32 2, i32 192>, i32 0, i32 3)
  ret void
}

; Atomics: add of slot 7 through the Mk4 group (data copied to its second
; member, the result copied out); minimum is signed only for D1 = 2.
; CHECK-LABEL: name: atomic_add
; CHECK: [[Q:%[0-9]+]]:fullrc = AADDBAs32i undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, 7, {{%[0-9]+}}, 0, 1, 0, 0, 4611686018427387919
; CHECK-NEXT: {{%[0-9]+}}:fullrc = COPY [[Q]]
; MK3-LABEL: name: atomic_add
; MK3: ISHRri {{%[0-9]+}}, 2, 0
; MK3: AADDBAs32i
define i32 @atomic_add(<2 x i32> %p, <2 x i32> %v) {
  %r = call i32 @llvm.vgpu.image.atomics.p0i32.v2i32(ptr @cnt, <2 x i32> %p, i32 undef, <2 x i32> %v, <2 x i32> <i32 10, i32 0>, i32 1, i32 0, i32 0)
  ret i32 %r
}

; The IR generator's form: the value in argument 2, the comparison (0) in
; argument 3; the add reads the value.
; CHECK-LABEL: name: atomic_add_generator_form
; CHECK-NOT: IMOVri 0
; CHECK: [[Q:%[0-9]+]]:fullrc = COPY {{%[0-9]+}}
; CHECK-NEXT: AADDBAs32i {{.*}}, 7, [[Q]], 0, 1,
define i32 @atomic_add_generator_form(<2 x i32> %p, i32 %v) {
  %r = call i32 @llvm.vgpu.image.atomics.i32.i32(ptr @cnt, <2 x i32> %p, i32 %v, i32 0, <2 x i32> <i32 6, i32 4>, i32 1, i32 0, i32 0)
  ret i32 %r
}

; CHECK-LABEL: name: atomic_min
; CHECK: AMINBAs32i
; CHECK-LABEL: name: atomic_min_unsigned
; CHECK: AMINBAu32i
define i32 @atomic_min(<2 x i32> %p, <2 x i32> %v) {
  %r = call i32 @llvm.vgpu.image.atomics.p0i32.v2i32(ptr @cnt, <2 x i32> %p, i32 undef, <2 x i32> %v, <2 x i32> <i32 10, i32 2>, i32 2, i32 0, i32 0)
  ret i32 %r
}
define i32 @atomic_min_unsigned(<2 x i32> %p, <2 x i32> %v) {
  %r = call i32 @llvm.vgpu.image.atomics.p0i32.v2i32(ptr @cnt, <2 x i32> %p, i32 undef, <2 x i32> %v, <2 x i32> <i32 10, i32 34>, i32 2, i32 0, i32 0)
  ret i32 %r
}

; Compare-exchange carries two data registers in a group of three.
; CHECK-LABEL: name: atomic_cmpxchg
; CHECK: ACMPXCHGBAs32i undef $hw_null0, undef $hw_null0, {{%[0-9]+}}, {{%[0-9]+}}, undef $hw_null0, 7, [[D1:%[0-9]+]], [[D2:%[0-9]+]], 0, 1,
define i32 @atomic_cmpxchg(<2 x i32> %p, <2 x i32> %v) {
  %r = call i32 @llvm.vgpu.image.atomics.p0i32.v2i32(ptr @cnt, <2 x i32> %p, i32 undef, <2 x i32> %v, <2 x i32> <i32 10, i32 0>, i32 8, i32 0, i32 0)
  ret i32 %r
}

; Queries: a storage image's size through RESINFO of kind 1 (D0 6); the
; width from D; a graphics image with bit 6 alone through GETSIZE.
; CHECK-LABEL: name: query_width
; CHECK: {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc = RESINFOi 9, 1, 1, 0, 0, 15
; CHECK-LABEL: name: query_size_vector
; CHECK: GETSIZEi {{%[0-9]+}}, {{%[0-9]+}}, 9, 136, 0, 0, 4, 15
; CHECK: CVTr {{%[0-9]+}}, 1029, 0
; CHECK-NEXT: CVTr {{%[0-9]+}}, 1029, 0
; CHECK-NEXT: CVTr {{%[0-9]+}}, 1029, 0
define i32 @query_width() {
  %r = call i32 @llvm.vgpu.image.query.i32.p0i32(ptr @dst, <2 x i32> <i32 6, i32 128>, i32 1, i32 0, i32 0)
  ret i32 %r
}
define <3 x i32> @query_size_vector() {
  %r = call <3 x i32> @llvm.vgpu.image.query.v3i32.p0i32(ptr @dst, <2 x i32> <i32 7, i32 64>, i32 8, i32 0, i32 0)
  ret <3 x i32> %r
}

; Format kind 9 through RESFMT is D+1, as kind 6.
; CHECK-LABEL: name: query_format9
; CHECK: [[D:%[0-9]+]]:fullrc, [[D1:%[0-9]+]]:fullrc, dead $hw_null0 = RESFMTi 9, 1, 1, 0, 0, 15
; CHECK-NEXT: IMOVrr [[D1]], 15
define i32 @query_format9() {
  %r = call i32 @llvm.vgpu.image.query.i32.p0i32(ptr @dst, <2 x i32> <i32 6, i32 128>, i32 9, i32 0, i32 0)
  ret i32 %r
}

; HWADDR: !vgpu_uav_hwaddr_calc = !{}
!vgpu.symbols.const = !{!0, !1, !2}
!0 = !{ptr @src, i32 9, i32 0, i64 5, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!1 = !{ptr @dst, i32 9, i32 0, i64 9, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
!2 = !{ptr @cnt, i32 9, i32 0, i64 7, i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}
