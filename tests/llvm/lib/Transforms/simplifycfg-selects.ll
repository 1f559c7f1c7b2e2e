; vgpu-simplifycfg's branch rules: wave votes, diamonds and one-sided
; speculation in both "new-gen-sel" modes, with kills moved into the join.
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 \
; RUN:   -passes=vgpu-simplifycfg %s | FileCheck %s --check-prefixes=CHECK,NEW
; RUN: opt -S -verify-each -vgpu-triple=mk3av1-mobile-win32 -new-gen-sel=false \
; RUN:   -passes=vgpu-simplifycfg %s | FileCheck %s --check-prefixes=CHECK,OLD
; RUN: opt -S -verify-each -passes=vgpu-simplifycfg %s \
; RUN:   | FileCheck %s --check-prefix=HOST

declare void @llvm.vgpu.kill(i1)
declare i1 @llvm.vgpu.ball(i1)
declare i1 @llvm.vgpu.getbit(i32, i32)

; A diamond of differing arms becomes selects named after both values.
; CHECK-LABEL: define i32 @diamond(
; NEW:           %x = add i32 %a, %b
; NEW-NEXT:      %y = sub i32 %a, %b
; NEW-NEXT:      %x.y = select i1 %c, i32 %x, i32 %y
; NEW-NEXT:      ret i32 %x.y
; Without it the two-entry phi fold takes the diamond (threshold 20 here).
; OLD:           %p = select i1 %c, i32 %x, i32 %y
define i32 @diamond(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  %x = add i32 %a, %b
  br label %j
f:
  %y = sub i32 %a, %b
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %y, %f ]
  ret i32 %p
}

; A wave vote is never touched, even with identical arms.
; CHECK-LABEL: define i32 @vote(
; CHECK:         br i1 %c, label %t, label %f
; CHECK:         phi i32 [ %x, %t ], [ %y, %f ]
define i32 @vote(i1 %v, i32 %a, i32 %b) {
entry:
  %c = call i1 @llvm.vgpu.ball(i1 %v)
  br i1 %c, label %t, label %f
t:
  %x = add i32 %a, %b
  br label %j
f:
  %y = add i32 %a, %b
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %y, %f ]
  ret i32 %p
}

; Identical leading instructions are hoisted before any if-conversion.
; CHECK-LABEL: define i32 @hoist(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %x = add i32 %a, %b
; CHECK-NEXT:    ret i32 %x
define i32 @hoist(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %t, label %f
t:
  %x = add i32 %a, %b
  br label %j
f:
  %y = add i32 %a, %b
  br label %j
j:
  %p = phi i32 [ %x, %t ], [ %y, %f ]
  ret i32 %p
}

; A kill in a one-sided block moves into the join under a phi that then
; becomes a select on the branch condition; the function names it.
; CHECK-LABEL: define float @spec_kill(
; NEW:           %d = fcmp olt float %a, %b
; NEW-NEXT:      [[S:%sel[0-9]*]] = select i1 %c, i1 %d, i1 false
; NEW-NEXT:      call void @llvm.vgpu.kill(i1 [[S]]) #[[NU:[0-9]+]]
; NEW-NEXT:      ret float %a
; OLD:           br i1 %c, label %then, label %end
; HOST-LABEL:  define float @spec_kill(
; HOST:          br i1 %c, label %then, label %end
define float @spec_kill(i1 %c, float %a, float %b) {
entry:
  br i1 %c, label %then, label %end
then:
  %d = fcmp olt float %a, %b
  call void @llvm.vgpu.kill(i1 %d)
  br label %end
end:
  ret float %a
}

; Kills of both arms of a diamond meet in one kill in the join; its phi of
; arguments becomes a select when the emptied arms' branches are hoisted.
; CHECK-LABEL: define float @diamond_kills(
; NEW:           %x = fdiv float %a, %b
; NEW-NEXT:      %y = fdiv float %b, %a
; NEW-NEXT:      %x.y = select i1 %c, float %x, float %y
; NEW-NEXT:      %ka.kb = select i1 %c, i1 %ka, i1 %kb
; NEW-NEXT:      call void @llvm.vgpu.kill(i1 %ka.kb)
; NEW-NEXT:      ret float %x.y
define float @diamond_kills(i1 %c, i1 %ka, i1 %kb, float %a, float %b) {
entry:
  br i1 %c, label %t, label %f
t:
  call void @llvm.vgpu.kill(i1 %ka)
  %x = fdiv float %a, %b
  br label %j
f:
  call void @llvm.vgpu.kill(i1 %kb)
  %y = fdiv float %b, %a
  br label %j
j:
  %p = phi float [ %x, %t ], [ %y, %f ]
  ret float %p
}

; LLVM's mode speculates one instruction; the system's mode the block.
; CHECK-LABEL: define i32 @two_insts(
; NEW:           %s = shl i32 %u, 1
; NEW-NEXT:      %s.a = select i1 %c, i32 %s, i32 %a
; OLD:           %p = select i1 %c, i32 %s, i32 %a
define i32 @two_insts(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %then, label %end
then:
  %u = add i32 %a, %b
  %s = shl i32 %u, 1
  br label %end
end:
  %p = phi i32 [ %s, %then ], [ %a, %entry ]
  ret i32 %p
}

; CHECK-LABEL: define float @one_fdiv(
; CHECK:         %x = fdiv float %a, %b
; CHECK-NEXT:    %x.a = select i1 %c, float %x, float %a
; HOST-LABEL:  define float @one_fdiv(
; HOST:          br i1 %c
define float @one_fdiv(i1 %c, float %a, float %b) {
entry:
  br i1 %c, label %then, label %end
then:
  %x = fdiv float %a, %b
  br label %end
end:
  %p = phi float [ %x, %then ], [ %a, %entry ]
  ret float %p
}

; Under a uniform condition at most 7 counted instructions are speculated.
; CHECK-LABEL: define i32 @uniform7(
; NEW-NOT:       br i1
; NEW:           select i1 %c
define i32 @uniform7(i32 %v, i32 %w, i32 %a) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %then, label %end
then:
  %a1 = add i32 %a, 1
  %a2 = add i32 %a1, 1
  %a3 = add i32 %a2, 1
  %a4 = add i32 %a3, 1
  %a5 = add i32 %a4, 1
  %a6 = add i32 %a5, 1
  %a7 = add i32 %a6, 1
  br label %end
end:
  %p = phi i32 [ %a7, %then ], [ %a, %entry ]
  ret i32 %p
}

; CHECK-LABEL: define i32 @uniform8(
; CHECK:         br i1 %c, label %then, label %end
define i32 @uniform8(i32 %v, i32 %w, i32 %a) {
entry:
  %c = call i1 @llvm.vgpu.getbit(i32 %v, i32 %w), !uniform.value !{}
  br i1 %c, label %then, label %end
then:
  %a1 = add i32 %a, 1
  %a2 = add i32 %a1, 1
  %a3 = add i32 %a2, 1
  %a4 = add i32 %a3, 1
  %a5 = add i32 %a4, 1
  %a6 = add i32 %a5, 1
  %a7 = add i32 %a6, 1
  %a8 = add i32 %a7, 1
  br label %end
end:
  %p = phi i32 [ %a8, %then ], [ %a, %entry ]
  ret i32 %p
}

; NEW: attributes #[[NU]] = { nounwind }

!llvm.module.flags = !{!0}
!0 = !{i32 1, !"simplyfycfg.ifconvert.threshold", i32 20}
