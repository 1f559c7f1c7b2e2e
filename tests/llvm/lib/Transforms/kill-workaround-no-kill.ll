; OpenGLKillWorkaround leaves a module without kills unchanged, buffer
; stores included.
; RUN: opt -S -verify-each -passes=OpenGLKillWorkaround %s | FileCheck %s

; CHECK-NOT:   __vorx_Discard
; CHECK-LABEL: define void @main(
; CHECK-NEXT:    store i32 1, ptr addrspace(8388608) %p
; CHECK-NEXT:    ret void

@buf = external global i32

define void @main(ptr addrspace(8388608) %p) {
  store i32 1, ptr addrspace(8388608) %p
  ret void
}

!vgpu.named_addrspace.bases = !{!0}
!0 = !{ptr @buf}
!vgpu.symbols.buffer = !{!0}
