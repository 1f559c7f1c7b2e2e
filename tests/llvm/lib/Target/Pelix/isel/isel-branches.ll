; Branches, switches and returns selected straight from IR, each function
; verified by the machine verifier.
; Arguments are refused (the entry registers come later): they get undefined
; results.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; A single-use compare whose true block follows: one BRANCH to the false
; block with the predicate negated (bit 4), no jump.
; CHECK-LABEL: name: inverted
; CHECK: bb.0.entry:
; CHECK: [[P:%[0-9]+]]:predrc = ICMP32ri {{%[0-9]+}}, 0, 4
; CHECK-NEXT: BRANCH [[P]], %bb.2, 17
; CHECK-NOT: JUMP
; CHECK: bb.1.t:
define void @inverted(i32 %x) {
entry:
  %c = icmp eq i32 %x, 0
  br i1 %c, label %t, label %f
t:
  ret void
f:
  ret void
}

; The false block follows: BRANCH to the true block; "il_pred" sets bit 59.
; CHECK-LABEL: name: ilpred
; CHECK: BRANCH {{%[0-9]+}}, %bb.2, 576460752303423489
; CHECK-NOT: JUMP
define void @ilpred(i1 %c0) {
entry:
  %c = icmp ne i32 0, 1
  br i1 %c, label %t, label %f, !prof !0
f:
  ret void
t:
  ret void
}

; A condition with another user is copied into a new predicate register;
; neither block follows, so BRANCH and a JUMP.
; CHECK-LABEL: name: copied
; CHECK: bb.0.entry:
; CHECK: [[C:%[0-9]+]]:halfrc = CVTr
; CHECK: HANDri {{.*}}[[C]]
; CHECK: [[Q:%[0-9]+]]:predrc = ICMP16ri
; CHECK-NEXT: BRANCH [[Q]], %bb.3, 1
; CHECK-NEXT: JUMP %bb.2, 1
define i1 @copied(i32 %x) {
entry:
  %c = icmp eq i32 %x, 0
  br i1 %c, label %t, label %f
mid:
  ret i1 %c
f:
  ret i1 %c
t:
  ret i1 %c
}

; Cases 3, 2000 and -1: three new blocks, a register immediate for the two
; values that are not unsigned 10-bit; the default does not follow, so a
; block with a JUMP ends the chain. The switch flags carry bit 24.
; CHECK-LABEL: name: switch3
; CHECK: ICMP32ri [[X:%[0-9]+]], 3, 4, 16777217
; CHECK-NEXT: BRANCH {{%[0-9]+}}, %bb.[[A:[0-9]+]], 16777217
; CHECK: IMOVri 2000, 1
; CHECK-NEXT: ICMP32rr [[X]], {{%[0-9]+}}, 4, 16777217
; CHECK: IMOVri -1, 1
; CHECK-NEXT: ICMP32rr [[X]], {{%[0-9]+}}, 4, 16777217
; CHECK: JUMP %bb.{{[0-9]+}}, 1
define void @switch3(i32 %x) {
entry:
  %v = add i32 %x, 1
  switch i32 %v, label %d [ i32 3, label %a
                            i32 2000, label %b
                            i32 -1, label %c ]
a:
  ret void
b:
  ret void
c:
  ret void
other:
  ret void
d:
  ret void
}

; No cases and a default that does not follow: one new block with a JUMP.
; CHECK-LABEL: name: nocases
; CHECK: bb.0.entry:
; CHECK-NOT: ICMP
; CHECK: JUMP %bb.2, 1
define void @nocases(i32 %x) {
entry:
  switch i32 %x, label %d []
e:
  ret void
d:
  ret void
}

; Two returns of main: one END. The first return selected (in b, whose
; block also holds other code) ends in END; the second one jumps to that
; END, which then starts a block of its own, instead of falling through.
; CHECK-LABEL: name: main
; CHECK: bb.1.a:
; CHECK-NEXT: successors: %bb.[[EXIT:[0-9]+]]
; CHECK-NOT: bb.
; CHECK: JUMP %bb.[[EXIT]], 1
; CHECK: bb.2.b:
; CHECK-NEXT: successors: %bb.[[EXIT]]
; CHECK-NOT: bb.
; CHECK: FADDri
; CHECK-NOT: END
; CHECK: bb.[[EXIT]].b:
; CHECK-NEXT: END 0
; CHECK-NOT: END
define void @main() {
entry:
  %c = icmp eq i32 1, 0
  br i1 %c, label %a, label %b
a:
  ret void
b:
  %z = fadd float 1.0, 2.0
  ret void
}

; The yield-restore function returns through NOP.
; CHECK-LABEL: name: __vorx_internal_yield_restore
; CHECK: NOP 0, 4097
; CHECK-NOT: END
; CHECK-NOT: RETn
define void @__vorx_internal_yield_restore() {
  ret void
}

!0 = !{!"il_pred"}
