; From Mk4 on an LDC names its buffer by the slot alone: the word has no
; base-register field, so a constant load through a buffer's base pointer
; takes the absolute form, its address the first component it reads (3
; here, lo 9-10), and the base pointer is not read.
; RUN: vgpu-llc --pipeline=full -stop-after=VGPUInstructionSelector %s -o - | FileCheck %s --check-prefix=ISEL
; RUN: t=$(mktemp -d) && vgpu-llc -filetype=obj %s -o $t/o && \
; RUN:   vglc-meta object $t/o --listing 2>/dev/null | FileCheck %s --check-prefix=WORDS && rm -r $t
; ISEL-NOT: = LDCii
; ISEL: = LDCAii 3, 255, 15, 1, 0, 0, 0
; ISEL-NOT: = LDCii
; WORDS: 0[c0200000_ffc78601]
; WORDS-NEXT: 1[20045201_00000000]
; WORDS-NEXT: 2[03000000_00000000] end

target triple = "mk5av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@o = external global <4 x float>, align 16
@base = global <20 x i32> undef, align 16

define void @main() {
  %b = call i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr @base, i32 15, i32 1)
  %p = inttoptr i32 %b to ptr addrspace(1)
  %v = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) %p, i32 255, i32 15, i32 4080, i32 4080, i32 4096, i32 -1, i32 -1)
  %w = extractelement <4 x float> %v, i32 3
  %i = insertelement <4 x float> undef, float %w, i32 0
  %s = shufflevector <4 x float> %i, <4 x float> undef, <4 x i32> zeroinitializer
  call void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr @o, <4 x float> %s, i32 0, i32 4)
  ret void
}

declare i32 @llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr, i32, i32)
declare <4 x float> @llvm.vgpu.sized.fldc.v4f32.p1i32(ptr addrspace(1) nocapture, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.vgpu.global.fset.reg.p0f32.v4f32(ptr nocapture, <4 x float>, i32, i32)

!vgpu.symbols.output = !{!1}
!vgpu.symbols.const = !{!2}
!vgpu.constant_store.limits = !{!0}
!0 = !{i32 192}
!1 = !{ptr @o, i32 3, i32 4, i64 64424509440, i32 3932195, i32 0, i32 undef, i32 0, i32 0, i32 0}
!2 = !{ptr @base, i32 1, i32 20, i64 4503599627370496, i32 45060, i32 0, i32 undef, i32 0, i32 0, i32 0}
