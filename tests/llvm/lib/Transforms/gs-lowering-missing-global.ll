; OpenGLGSLowering leaves the shader alone when one of its globals is
; missing, even one whose value the lowering never loads.
; RUN: opt -S -verify-each -passes=OpenGLGSLowering %s | FileCheck %s

; CHECK-LABEL: define void @main(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @llvm.vgpu.emit.vertex()
; CHECK-NEXT:    br label %gs_exit_bb

@emit_counter = internal global i32 0
@gs_fiber_id = internal global i32 0
@gs_instance_id = internal global i32 0
@oMisc = internal global i32 0
@cut_status_0 = internal global i32 0
@rt_array_0 = internal global i32 0

define void @main() {
entry:
  call void @llvm.vgpu.emit.vertex()
  br label %gs_exit_bb
gs_exit_bb:
  ret void
}

declare void @llvm.vgpu.emit.vertex()
