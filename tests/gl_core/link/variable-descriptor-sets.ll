; Buffer accesses whose descriptor set is a run-time value. A load from set
; c ? 1 : 3 becomes two loads and a select; a store whose set the loop
; counts becomes a switch over sets 0-4 whose default block stores nothing;
; a load from a set in an argument becomes a switch and a phi that reads
; undef from the default block. An access of a constant set stays.

declare i32 @llvm.vgpu.ldgba.i32.i16(ptr, i16, i32, i32, i32, i32, i32, i32)
declare void @llvm.vgpu.stiba.i32.i16(ptr, i32, i16, i32, i32, i32, i32, i32, i32)

define i32 @main(i1 %c, i32 %n) {
entry:
  %set = select i1 %c, i32 1, i32 3
  %v = call i32 @llvm.vgpu.ldgba.i32.i16(ptr null, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 %set)
  br label %loop

loop:
  %i = phi i32 [ 0, %entry ], [ %i.next, %loop ]
  call void @llvm.vgpu.stiba.i32.i16(ptr null, i32 %v, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 %i)
  %i.next = add i32 %i, 1
  %done = icmp eq i32 %i.next, 8
  br i1 %done, label %exit, label %loop

exit:
  %w = call i32 @llvm.vgpu.ldgba.i32.i16(ptr null, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 %n)
  %k = call i32 @llvm.vgpu.ldgba.i32.i16(ptr null, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 2)
  %r = add i32 %w, %k
  ret i32 %r
}

; CHECK-LABEL: define i32 @main(
; CHECK:       entry:
; CHECK-NEXT:    %set = select i1 %c, i32 1, i32 3
; CHECK-NEXT:    [[ONE:%.*]] = call i32 @llvm.vgpu.ldgba.i32.i16(ptr null, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1)
; CHECK-NEXT:    [[THREE:%.*]] = call i32 @llvm.vgpu.ldgba.i32.i16(ptr null, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 3)
; CHECK-NEXT:    %v = select i1 %c, i32 [[ONE]], i32 [[THREE]]
; CHECK-NEXT:    br label %loop
; CHECK:       loop:
; CHECK-NEXT:    %i = phi i32 [ 0, %entry ], [ %i.next, %set.join ]
; CHECK-NEXT:    switch i32 %i, label %set.default [
; CHECK-NEXT:      i32 0, label %set.case
; CHECK-NEXT:      i32 1, label %set.case1
; CHECK-NEXT:      i32 2, label %set.case2
; CHECK-NEXT:      i32 3, label %set.case3
; CHECK-NEXT:      i32 4, label %set.case4
; CHECK-NEXT:    ]
; CHECK:       set.default:
; CHECK-NEXT:    br label %set.join
; CHECK:       set.case:
; CHECK-NEXT:    call void @llvm.vgpu.stiba.i32.i16(ptr null, i32 %v, i16 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
; CHECK-NEXT:    br label %set.join
; CHECK:       set.case4:
; CHECK-NEXT:    call void @llvm.vgpu.stiba.i32.i16({{.*}}, i32 4)
; CHECK-NEXT:    br label %set.join
; CHECK:       set.join:
; CHECK-NEXT:    %i.next = add i32 %i, 1
; CHECK:       exit:
; CHECK-NEXT:    switch i32 %n, label %[[DEFAULT:set.default[0-9]+]] [
; CHECK-NEXT:      i32 0, label %[[CASE0:set.case[0-9]+]]
; CHECK:           i32 4, label %[[CASE4:set.case[0-9]+]]
; CHECK:       [[DEFAULT]]:
; CHECK-NEXT:    br label %[[JOIN:set.join[0-9]+]]
; CHECK:       [[CASE0]]:
; CHECK-NEXT:    [[W0:%.*]] = call i32 @llvm.vgpu.ldgba.i32.i16({{.*}}, i32 0)
; CHECK:       [[CASE4]]:
; CHECK-NEXT:    [[W4:%.*]] = call i32 @llvm.vgpu.ldgba.i32.i16({{.*}}, i32 4)
; CHECK-NEXT:    br label %[[JOIN]]
; CHECK:       [[JOIN]]:
; CHECK-NEXT:    %w = phi i32 [ undef, %[[DEFAULT]] ], [ [[W0]], %[[CASE0]] ], {{.*}}, [ [[W4]], %[[CASE4]] ]
; CHECK-NEXT:    %k = call i32 @llvm.vgpu.ldgba.i32.i16({{.*}}, i32 2)
; CHECK-NEXT:    %r = add i32 %w, %k
