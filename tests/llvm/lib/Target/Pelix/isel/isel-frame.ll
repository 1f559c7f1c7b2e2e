; The selection frame: fixed stack slots of the shader kind, allocas without
; code, bottom-up placement, PHIs component by component with their
; incoming constants in the predecessors, and an unreachable block that
; keeps its empty machine block. Refused instructions (calls) get undefined
; results.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED
; The MIR reads back: on .mir, -run-pass runs machine passes only.
; RUN: t=$(mktemp --suffix=.mir) && vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o $t 2>/dev/null && (vgpu-llc -run-pass=VGPUISelPrepare $t -o /dev/null 2>&1 || true) | FileCheck %s --check-prefix=MIRIN; rm -f $t
; MIRIN: vgpu-llc: 'VGPUISelPrepare' is not a machine pass of this target

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

; REFUSED: refused: call get 1

; Kind 15: one immutable 4-byte slot at offset 0; the alloca has its own
; stack object and no code.
; CHECK-LABEL: name: main
; CHECK: fixedStack:
; CHECK-NEXT: - { id: 0, type: default, offset: 0, size: 4,
; CHECK-NEXT: isImmutable: true
; CHECK: stack:
; CHECK-NEXT: - { id: 0, name: p, type: default, offset: 0, size: 4,
; CHECK: bb.0.entry:
; CHECK-NOT: FRAME
; CHECK: [[C:%[0-9]+]]:predrc = FCMP32ri
; CHECK-NEXT: BRANCH [[C]]
; The left edge: a four-float vector constant (four f32 moves, flags 1),
; 2^32 + 2 as two 32-bit moves, undefined i32 as 0.
; CHECK: bb.1.l:
; CHECK-DAG: [[V0:%[0-9]+]]:fullrc = FMOVri float 1.000000e+00, 1
; CHECK-DAG: FMOVri float 2.000000e+00, 1
; CHECK-DAG: FMOVri float 3.000000e+00, 1
; CHECK-DAG: FMOVri float 4.000000e+00, 1
; CHECK-DAG: [[W0:%[0-9]+]]:fullrc = IMOVri 2, 1
; CHECK-DAG: IMOVri 1, 1
; CHECK-DAG: [[U0:%[0-9]+]]:fullrc = IMOVri 0, 1
; CHECK: JUMP %bb.4, 1
; The right edge: undefined floats are +0.0.
; CHECK: bb.2.r:
; CHECK: FMOVri float 0.000000e+00, 1
; The unreachable block stays empty.
; CHECK: bb.3.dead:
; CHECK-NEXT: successors:
; CHECK-NOT: {{[A-Z]}}
; Seven machine PHIs (four floats, two halves of the i64, one i32), each
; with one register per reached predecessor.
; CHECK: bb.4.join:
; CHECK-NEXT: PHI {{%[0-9]+}}, %bb.2, [[V0]], %bb.1
; CHECK-NEXT: PHI
; CHECK-NEXT: PHI
; CHECK-NEXT: PHI
; CHECK-NEXT: PHI {{%[0-9]+}}, %bb.2, [[W0]], %bb.1
; CHECK-NEXT: PHI
; CHECK-NEXT: PHI {{%[0-9]+}}, %bb.2, [[U0]], %bb.1
; CHECK-NEXT: END 0
define void @main() {
entry:
  %p = alloca i32
  %c = fcmp olt float 1.0, 2.0
  br i1 %c, label %l, label %r
l:
  br label %join
r:
  br label %join
dead:
  %d = fadd float 1.0, 2.0
  br label %join
join:
  %v = phi <4 x float> [ <float 1.0, float 2.0, float 3.0, float 4.0>, %l ], [ undef, %r ], [ zeroinitializer, %dead ]
  %w = phi i64 [ 4294967298, %l ], [ undef, %r ], [ 0, %dead ]
  %u = phi i32 [ undef, %l ], [ 7, %r ], [ 0, %dead ]
  ret void
}

; Bottom-up: the code of an instruction lands above the code of the
; instructions after it.
; CHECK-LABEL: name: placement
; CHECK: [[A:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: $r1_b = FMOVrr [[A]], 1
; CHECK-NEXT: RETn 0, implicit $r1_b
declare i32 @get()
define i32 @placement() {
  %a = call i32 @get()
  ret i32 %a
}
