; vgpu-simplifycfg's block rules with LLVM's select mode, so that the
; two-entry phi fold, the undefined-predecessor rule and the return rule
; act alone: the phi threshold (1 by default) prices each side.
; RUN: opt -S -verify-each -new-gen-sel=false -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,T1
; RUN: opt -S -verify-each -new-gen-sel=false -phi-node-folding-threshold=3 \
; RUN:   -passes=vgpu-simplifycfg %s | FileCheck %s --check-prefixes=CHECK,T3

; CHECK-LABEL: define i32 @fold2(
; T1:            br i1 %c, label %t, label %f
; T1:            %p = phi i32 [ %x, %t ], [ %y, %f ]
; T3:            %y = sub i32 %y1, 1
; T3-NEXT:       %p = select i1 %c, i32 %x, i32 %y
; T3-NEXT:       ret i32 %p
define i32 @fold2(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  %x1 = add i32 %a, %b
  %x = add i32 %x1, 1
  br label %j
f:
  %y1 = sub i32 %a, %b
  %y = sub i32 %y1, 1
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %y, %f ]
  ret i32 %p
}

; A side block with a call takes no part in the fold.
; CHECK-LABEL: define i32 @side_call(
; CHECK:         %p = phi i32 [ %a, %t ], [ %b, %entry ]
define i32 @side_call(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %j
t:
  call void @ext()
  br label %j
j:
  %p = phi i32 [ %a, %t ], [ %b, %entry ]
  ret i32 %p
}

; A wave vote condition keeps its phi.
; CHECK-LABEL: define i32 @vote(
; CHECK:         %p = phi i32
define i32 @vote(i1 %v, i32 %a, i32 %b) {
entry:
  %c = call i1 @llvm.vgpu.bany(i1 %v)
  br i1 %c, label %t, label %f
t:
  br label %j
f:
  br label %j
j:
  %p = phi i32 [ %a, %t ], [ %b, %f ]
  ret i32 %p
}

; A null that reaches a load of address space 0 through the phi cuts its
; predecessor off; in address space 1 nothing happens.
; CHECK-LABEL: define i32 @undef_pred(
; CHECK:       t:
; CHECK-NEXT:    call void @ext()
; CHECK-NEXT:    unreachable
; CHECK:       j:
; CHECK-NEXT:    %v = load i32, ptr %q
; CHECK-LABEL: define i32 @undef_pred_as1(
; CHECK:         %p = phi ptr addrspace(1) [ null, %t ], [ %q, %entry ]
define i32 @undef_pred(i1 %c, ptr %q) {
entry:
  br i1 %c, label %t, label %j
t:
  call void @ext()
  br label %j
j:
  %p = phi ptr [ null, %t ], [ %q, %entry ]
  %v = load i32, ptr %p
  ret i32 %v
}
define i32 @undef_pred_as1(i1 %c, ptr addrspace(1) %q) {
entry:
  br i1 %c, label %t, label %j
t:
  call void @ext()
  br label %j
j:
  %p = phi ptr addrspace(1) [ null, %t ], [ %q, %entry ]
  %v = load i32, ptr addrspace(1) %p
  ret i32 %v
}

; Two returns under one branch become a return of a select.
; CHECK-LABEL: define i32 @two_returns(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    [[S:%.*]] = select i1 %c, i32 %a, i32 %b
; CHECK-NEXT:    ret i32 [[S]]
define i32 @two_returns(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %r1, label %r2
r1:
  ret i32 %a
r2:
  ret i32 %b
}

declare void @ext()
declare i1 @llvm.vgpu.bany(i1)

; LLVM's speculation takes a single instruction: two stay behind the branch
; unless the phi fold's threshold takes them (the system's mode takes both).
; CHECK-LABEL: define i32 @spec_one(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %x = add i32 %a, %b
; CHECK-NEXT:    %x.a = select i1 %c, i32 %x, i32 %a
; CHECK-LABEL: define i32 @spec_two(
; T1:            br i1 %c, label %then, label %end
; T1:            %p = phi i32 [ %y, %then ], [ %a, %entry ]
; T3:            %y = add i32 %x, 1
; T3-NEXT:       %p = select i1 %c, i32 %y, i32 %a
define i32 @spec_one(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %then, label %end
then:
  %x = add i32 %a, %b
  br label %end
end:
  %p = phi i32 [ %x, %then ], [ %a, %entry ]
  ret i32 %p
}
define i32 @spec_two(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %then, label %end
then:
  %x = add i32 %a, %b
  %y = add i32 %x, 1
  br label %end
end:
  %p = phi i32 [ %y, %then ], [ %a, %entry ]
  ret i32 %p
}
