; OpenGLKillWorkaround: a kill with no spine block below it (its path leaves
; the function on its own) stays where it is, and a shader without memory
; effects gets no discard flag.
; RUN: opt -S -verify-each -passes=OpenGLKillWorkaround %s | FileCheck %s

; CHECK-NOT:   __vorx_Discard
; CHECK-LABEL: define void @main(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    br i1 %b, label %early, label %rest
; CHECK:       early:
; CHECK-NEXT:    call void @llvm.vgpu.kill(i1 %a)
; CHECK-NEXT:    ret void
; CHECK-NOT:   alloca

define void @main(i1 %a, i1 %b) {
entry:
  br i1 %b, label %early, label %rest
early:
  call void @llvm.vgpu.kill(i1 %a)
  ret void
rest:
  ret void
}

declare void @llvm.vgpu.kill(i1)
