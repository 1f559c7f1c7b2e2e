; vgpu-llc cuts the simple pipeline at a pass and prints IR after an IR pass;
; -run-pass runs single passes; -verify-each checks after each IR pass.
; RUN: vgpu-llc --pipeline=simple -stop-after=VGPUISelPrepare -verify-each %s -o - | FileCheck %s --check-prefix=AFTER
; RUN: vgpu-llc --pipeline=simple -stop-before=VGPUISelPrepare %s -o - | FileCheck %s --check-prefix=BEFORE
; RUN: vgpu-llc --pipeline=simple -stop-after=VGPUConvertMetadataToCombine --pass-order %s | FileCheck %s --check-prefix=ORDER
; RUN: vgpu-llc --pipeline=full -stop-after=VGPUISelPrepare %s -o - | FileCheck %s --check-prefix=AFTER
; A stop before one of our passes cuts LLVM's passes too; before the selector
; the module prints as IR.
; RUN: vgpu-llc --pipeline=full -stop-before=VGPUISelPrepare %s -o - | FileCheck %s --check-prefix=BEFORE
; RUN: vgpu-llc --pipeline=full -stop-before=VGPUInstructionSelector -verify-each %s -o - | FileCheck %s --check-prefix=AFTER
; A stop before a pass LLVM's registry does not know becomes a stop after the
; nearest one before it that it knows (here the selector); none is an error.
; RUN: vgpu-llc --pipeline=full -stop-before=FinalizeISel -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s --check-prefix=TRANSLATED
; RUN: (vgpu-llc --pipeline=full -stop-before=TypeBasedAAWrapperPass %s 2>&1 || true) | FileCheck %s --check-prefix=NOFULLSTOP
; RUN: vgpu-llc --pipeline=full -stop-after=VGPUConvertMetadataToCombine --pass-order %s | FileCheck %s --check-prefix=FULLORDER
; RUN: vgpu-llc -run-pass=VGPUISelPrepare,VGPUUndefInitialization -verify-each %s -o - | FileCheck %s --check-prefix=SINGLE
; RUN: (vgpu-llc -run-pass=NoSuchPass %s 2>&1 || true) | FileCheck %s --check-prefix=UNKNOWN
; RUN: (vgpu-llc --pipeline=simple -stop-after=NoSuchPass %s 2>&1 || true) | FileCheck %s --check-prefix=NOSTOP

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
!vgpu.constant_store.limits = !{!900}
!900 = !{i32 192}

; AFTER: call float @llvm.vgpu.absneg.f32(float %y, i32 1)
; AFTER-NOT: fneg
; BEFORE: fneg float %y
; ORDER: VGPUISelPrepare
; ORDER-NEXT: VGPUConvertMetadataToCombine
; ORDER-NOT: VGPU
; FULLORDER: VGPUISelPrepare
; FULLORDER-NEXT: VGPUConvertMetadataToCombine
; FULLORDER-NOT: FinalizeISel
; TRANSLATED: body:
; TRANSLATED: END
; NOFULLSTOP: vgpu-llc: the full pipeline cannot stop at 'TypeBasedAAWrapperPass'
; SINGLE: call i32 @llvm.vgpu.iselx.i32(i32 %x, i32 0,
; SINGLE-NOT: undef
; UNKNOWN: vgpu-llc: no pass 'NoSuchPass'
; NOSTOP: vgpu-llc: the simple pipeline has no pass 'NoSuchPass'
define float @main(float %y, i32 %x) {
  %n = fneg float %y
  %q = icmp eq i32 %x, 0
  %s = select i1 %q, float %n, float undef
  ret float %s
}
