; Subgroup operations: scans as pseudo instructions with the identity in a
; register and the scan kind (reduce 0, inclusive 1, exclusive 2);
; broadcasts through staging registers, with lane moves on chips that have
; them (Mk4n) and otherwise a branch around a register write that splits the
; block in three; the local vector load with an
; immediate offset below 8192 and a register from 8192 on.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,LANE
; RUN: sed 's/mk4nv1/mk4kv1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going - -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,NOLANE
; The branch form passes the verifier after allocation as well.
; RUN: t=$(mktemp --suffix=.mir) && sed 's/mk4nv1/mk4kv1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going - -o $t 2>/dev/null && vgpu-llc -run-pass=livevars,phi-node-elimination,twoaddressinstruction,vgpu-regalloc,virtregrewriter -verify-machineinstrs $t -o - | FileCheck %s --check-prefix=RA; rm -f $t

target triple = "mk4nv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>

declare float @llvm.vgpu.subgroup.reduce.float.f32(i32, float, float)
declare i16 @llvm.vgpu.subgroup.exclusive.int.i16(i32, i16, i16)
declare i32 @llvm.vgpu.subgroup.inclusive.int.i32(i32, i32, i32)
declare <2 x i32> @llvm.vgpu.sub.group.broadcast.int.v2i32(<2 x i32>, i32, i32)
declare float @llvm.vgpu.sub.group.broadcast.float.f32(float, i32, i32)
declare i32 @llvm.vgpu.sub.group.broadcast.first.int.i32(i32)
declare <4 x float> @llvm.vgpu.ldlv.v4f32(i32, i32)

; CHECK-LABEL: name: scans
; CHECK: [[U0:%[0-9]+]]:fullrc = FMOVri float 0.000000e+00, 0
; CHECK-NEXT: FPSEUDO_SUBG_ARITH [[U0]], {{%[0-9]+}}, 0, 3, 0
; CHECK: [[U1:%[0-9]+]]:fullrc = IMOVri 0, 0
; CHECK-NEXT: HIPSEUDO_SUBG_ARITH [[U1]], {{%[0-9]+}}, 2, 1, 0
; CHECK: [[U2:%[0-9]+]]:fullrc = IMOVri -1, 0
; CHECK-NEXT: IPSEUDO_SUBG_ARITH [[U2]], {{%[0-9]+}}, 1, 4, 0
define float @scans(float %f, i16 %h, i32 %i) {
  %r = call float @llvm.vgpu.subgroup.reduce.float.f32(i32 3, float 0.0, float %f)
  %e = call i16 @llvm.vgpu.subgroup.exclusive.int.i16(i32 1, i16 0, i16 %h)
  %s = call i32 @llvm.vgpu.subgroup.inclusive.int.i32(i32 4, i32 -1, i32 %i)
  %ef = sitofp i16 %e to float
  %sf = sitofp i32 %s to float
  %a = fadd float %r, %ef
  %b = fadd float %a, %sf
  ret float %b
}

; Two registers from lane 5: two lane moves, then two plain moves.
; CHECK-LABEL: name: broadcast_lane
; LANE: [[T0:%[0-9]+]]:fullrc = IMOVSri [[V:%[0-9]+]], 5, 0
; LANE-NEXT: [[T1:%[0-9]+]]:fullrc = IMOVSri {{%[0-9]+}}, 5, 0
; LANE-NEXT: IMOVrr [[T0]], 0
; LANE-NEXT: IMOVrr [[T1]], 0
; Without lane moves: the compare above, the branch at the end of the
; block, the write in its own block and the reads at the join.
; NOLANE: [[P:%[0-9]+]]:predrc = ICMP32ri {{%[0-9]+}}, 5, 5, 0
; NOLANE-NEXT: [[T0:%[0-9]+]]:fullrc = IMOVri 0, 1
; NOLANE-NEXT: [[T1:%[0-9]+]]:fullrc = IMOVri 0, 1
; NOLANE-NEXT: BRANCH [[P]], %bb.[[J:[0-9]+]], 1
; NOLANE: bb.{{[0-9]+}} (%ir-block.0):
; NOLANE-NEXT: successors: %bb.[[J]]
; NOLANE: WRITE_REG [[T0]], {{%[0-9]+}}
; NOLANE-NEXT: WRITE_REG [[T1]], {{%[0-9]+}}
; NOLANE: bb.[[J]] (%ir-block.0):
; NOLANE-NEXT: READ_REG [[T0]]
; NOLANE-NEXT: READ_REG [[T1]]
; RA-LABEL: name: broadcast_lane
; RA: BRANCH
; RA: WRITE_REG
; RA: READ_REG
define <2 x i32> @broadcast_lane(<2 x i32> %v, i32 %own) {
  %b = call <2 x i32> @llvm.vgpu.sub.group.broadcast.int.v2i32(<2 x i32> %v, i32 5, i32 %own)
  ret <2 x i32> %b
}

; Lane 128 takes the branch form even with lane moves.
; CHECK-LABEL: name: broadcast_far
; CHECK: predrc = ICMP32ri {{%[0-9]+}}, 128, 5, 0
; CHECK: BRANCH
; CHECK-LABEL: name: broadcast_first
; CHECK: [[T:%[0-9]+]]:fullrc = IMOVrr {{%[0-9]+}}, 0
; CHECK-NEXT: IMOVrr [[T]], 0
define float @broadcast_far(float %v, i32 %own) {
  %b = call float @llvm.vgpu.sub.group.broadcast.float.f32(float %v, i32 128, i32 %own)
  ret float %b
}

define i32 @broadcast_first(i32 %v) {
  %b = call i32 @llvm.vgpu.sub.group.broadcast.first.int.i32(i32 %v)
  ret i32 %b
}

; Component 0 only: the null registers and the count 1; all three
; components: the group and 3; offset 8192 in a register.
; CHECK-LABEL: name: ldlv
; CHECK: {{%[0-9]+}}:fullrc, dead $hw_null0, dead $hw_null1 = LDLVi 16, 1, 1
; CHECK: [[K:%[0-9]+]]:fullrc = IMOVri 8192
; CHECK-NEXT: {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc, {{%[0-9]+}}:fullrc = LDLVm [[K]], 0, 3, 1
define float @ldlv(i32 %x) {
  %a = call <4 x float> @llvm.vgpu.ldlv.v4f32(i32 %x, i32 16)
  %a0 = extractelement <4 x float> %a, i32 0
  %b = call <4 x float> @llvm.vgpu.ldlv.v4f32(i32 %x, i32 8192)
  %b0 = extractelement <4 x float> %b, i32 0
  %b1 = extractelement <4 x float> %b, i32 1
  %b2 = extractelement <4 x float> %b, i32 2
  %s = fadd float %a0, %b0
  %t = fadd float %s, %b1
  %u = fadd float %t, %b2
  ret float %u
}
