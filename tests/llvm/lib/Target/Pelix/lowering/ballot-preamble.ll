; Ballots and preamble markers. A ballot splits its block into the
; block that branches (BALL, BANY) to the join with the result 1, the false
; path with 0 and the join with the code below the call; a condition of an
; earlier block becomes a predicate there, before its branch. The preamble
; start ends its block with SHPS and a GETONE branch; the code below it goes
; to the next block. The split blocks pass the verifier after selection and
; after allocation.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: t=$(mktemp --suffix=.mir) && vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o $t 2>/dev/null && vgpu-llc -run-pass=livevars,phi-node-elimination,twoaddressinstruction,vgpu-regalloc,virtregrewriter -verify-machineinstrs $t -o - | FileCheck %s --check-prefix=RA; rm -f $t

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare i1 @llvm.vgpu.ball(i32)
declare i1 @llvm.vgpu.bany(i32)
declare i32 @llvm.vgpu.preamble.begin()
declare void @llvm.vgpu.preamble.end(i32)
declare void @llvm.vgpu.sleep(i32)

; The condition is computed in the entry block: its predicate copy goes
; before the entry's branch; BALL ends the ballot's block, which falls into
; the 0 path, and the join takes the PHI and the code after the call.
; CHECK-LABEL: name: ballot
; CHECK: bb.0
; CHECK: [[Q:%[0-9]+]]:fullrc = IADDrr
; CHECK: [[P:%[0-9]+]]:predrc = ICMP32ri

; CHECK: bb.1.next:
; CHECK-NEXT: successors: %bb.[[J:[0-9]+]](0x{{[0-9a-f]+}}), %bb.[[T:[0-9]+]](0x{{[0-9a-f]+}})
; CHECK: [[T2:%[0-9]+]]:halfrc = HIMOVri 1, 0
; CHECK-NEXT: BALL [[P]], %bb.[[J]], 16777217
; CHECK: bb.[[T]].next:
; CHECK-NEXT: successors: %bb.[[J]]
; CHECK: [[T1:%[0-9]+]]:halfrc = HIMOVri 0, 0
; CHECK: bb.[[J]].next:
; CHECK-NEXT: PHI [[T1]], %bb.[[T]], [[T2]], %bb.1
; CHECK-NEXT: HANDri
; RA-LABEL: name: ballot
; RA: BALL
define i32 @ballot(i32 %a, i32 %b) {
entry:
  %c = add i32 %a, %b
  br label %next
next:
  %r = call i1 @llvm.vgpu.ball(i32 %c)
  %z = zext i1 %r to i32
  ret i32 %z
}

; The ballot's condition in its own block: the copy stays there.
; CHECK-LABEL: name: bany_here
; CHECK: predrc = ICMP32ri
; CHECK: BANY
define i32 @bany_here(i32 %a) {
  %c = add i32 %a, 1
  %r = call i1 @llvm.vgpu.bany(i32 %c)
  %z = zext i1 %r to i32
  ret i32 %z
}

; Code before the preamble start stays above SHPS; the sleep after it moves
; to the block that GETONE falls into.
; CHECK-LABEL: name: preamble
; CHECK: bb.0
; CHECK: IADDri {{.*}} 7,
; CHECK-NEXT: SHPS %bb.[[M:[0-9]+]], 1
; CHECK-NEXT: GETONE %bb.[[M]], 1
; CHECK: bb.{{[0-9]+}}.entry:
; CHECK-NEXT: successors: %bb.[[M]]
; CHECK: SLEEPs 1
; CHECK-NEXT: SHPE 1
; CHECK: bb.[[M]].main:
; RA-LABEL: name: preamble
; RA: SHPS
; RA: GETONE
define i32 @preamble(i32 %a) {
entry:
  %x = add i32 %a, 7
  %t = call i32 @llvm.vgpu.preamble.begin()
  call void @llvm.vgpu.sleep(i32 2)
  call void @llvm.vgpu.preamble.end(i32 %t)
  br label %main
main:
  ret i32 %x
}
