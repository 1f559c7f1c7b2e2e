; OpenGLGSLowering: every EmitVertex becomes a selection by fiber.
; RUN: opt -S -verify-each -passes=OpenGLGSLowering %s | FileCheck %s

; Two emits in one block: two splits, the second compare reads the counter
; the first one's not-selected path stored.
; CHECK-LABEL: define void @main(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    [[C0:%.*]] = load i32, ptr @emit_counter
; CHECK-NEXT:    [[F0:%.*]] = load i32, ptr @gs_fiber_id
; CHECK-NEXT:    [[S0:%.*]] = icmp eq i32 [[C0]], [[F0]]
; CHECK-NEXT:    [[CUT0:%.*]] = load i32, ptr @cut_status_0
; CHECK-NEXT:    [[O0:%.*]] = or i32 0, [[CUT0]]
; CHECK-NEXT:    [[O1:%.*]] = or i32 [[O0]], 0
; CHECK-NEXT:    [[O2:%.*]] = or i32 [[O1]], 0
; CHECK-NEXT:    store i32 [[O2]], ptr @oMisc
; CHECK-NEXT:    store i32 1000000, ptr @emit_counter
; CHECK-NEXT:    br i1 [[S0]], label %gs_exit_bb, label %[[N0:.*]]
; CHECK:       [[N0]]:
; CHECK-NEXT:    [[NEXT0:%.*]] = add i32 [[C0]], 1
; CHECK-NEXT:    store i32 [[NEXT0]], ptr @emit_counter
; CHECK-NEXT:    store i32 0, ptr @oMisc
; CHECK-NEXT:    store i32 0, ptr @cut_status_0
; CHECK-NEXT:    store i32 0, ptr @rt_array_0
; CHECK-NEXT:    store i32 0, ptr @view_port_0
; CHECK-NEXT:    [[C1:%.*]] = load i32, ptr @emit_counter
; CHECK:         br i1 {{%.*}}, label %gs_exit_bb, label
; An emit inside a loop is lowered once and compares on every iteration.
; CHECK:       loop:
; CHECK-NEXT:    %i = phi i32
; CHECK-NEXT:    load i32, ptr @emit_counter
; CHECK:         br i1 {{%.*}}, label %gs_exit_bb, label %[[BODY:.*]]
; CHECK:       [[BODY]]:
; CHECK:         %next = add i32 %i, 1
; CHECK:         br i1 %done, label %gs_exit_bb, label %loop
; CHECK-NOT:     @llvm.vgpu.emit.vertex()

; Only "main" is lowered.
; CHECK-LABEL: define void @other(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @llvm.vgpu.emit.vertex()

@emit_counter = internal global i32 0
@gs_fiber_id = internal global i32 0
@gs_instance_id = internal global i32 0
@oMisc = internal global i32 0
@cut_status_0 = internal global i32 0
@rt_array_0 = internal global i32 0
@view_port_0 = internal global i32 0

define void @main(i32 %n) {
entry:
  call void @llvm.vgpu.emit.vertex()
  call void @llvm.vgpu.emit.vertex()
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  call void @llvm.vgpu.emit.vertex()
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, %n
  br i1 %done, label %gs_exit_bb, label %loop
gs_exit_bb:
  ret void
}

define void @other() {
entry:
  call void @llvm.vgpu.emit.vertex()
  br label %gs_exit_bb
gs_exit_bb:
  ret void
}

declare void @llvm.vgpu.emit.vertex()
