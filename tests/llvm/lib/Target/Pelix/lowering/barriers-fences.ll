; Barriers, fences and sleep by memory (1 local, 2 global, 3 both), scope,
; generation and language; the work-item fence and the atomic syncs by order
; and scope. Every instruction carries the trailing immediate 1.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs %s -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,MK3
; RUN: sed 's/mk3av1/mk4kv1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs - -o - 2>/dev/null | FileCheck %s --check-prefixes=CHECK,MK4
; Language 7 on Mk4: barriers bring their memory's own fence first.
; RUN: sed -e 's/mk3av1/mk4kv1/' -e 's/<i32 1, i32 15/<i32 7, i32 15/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs - -o - 2>/dev/null | FileCheck %s --check-prefix=L7
; On Mk2 no scope fences at all.
; RUN: sed 's/mk3av1/mk2av1/' %s | vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs - -o - 2>/dev/null | FileCheck %s --check-prefix=MK2
; A sleep above 512 cycles is refused.
; RUN: sed 's/i32 512)/i32 513)/' %s | (vgpu-llc -run-pass=VGPUInstructionSelector - -o /dev/null 2>&1 || true) | FileCheck %s --check-prefix=SLEEP
; SLEEP: a sleep of more than 512 cycles

target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare void @llvm.vorx.barrier(i32)
declare void @llvm.vgpu.work.group.barrier(i32, i32)
declare void @llvm.vgpu.sub.group.barrier(i32, i32)
declare void @llvm.vorx.mem.fence(i32)
declare void @llvm.vorx.read.mem.fence(i32)
declare void @llvm.vorx.write.mem.fence(i32)
declare void @llvm.vgpu.sleep(i32)
declare void @llvm.vgpu.atomic.work.item.fence(i32, i32, i32)
declare void @llvm.vgpu.pre.atomic.rmw.sync(i32, i32)
declare void @llvm.vgpu.post.atomic.rmw.sync(i32, i32)

; CHECK-LABEL: name: barriers
; CHECK: BARl 1
; CHECK-NEXT: BARg 1
; CHECK-NEXT: BAR 1
; L7-LABEL: name: barriers
; L7: FENCEl 1
; L7-NEXT: BARl 1
; L7-NEXT: FENCEg 1
; L7-NEXT: BARg 1
; L7-NEXT: BAR 1
define void @barriers() {
  call void @llvm.vorx.barrier(i32 1)
  call void @llvm.vorx.barrier(i32 2)
  call void @llvm.vorx.barrier(i32 3)
  ret void
}

; Global with scope 2: the device fence before the barrier; scope 4: the
; cache flush after it; local with scope 3: the synchronising NOP.
; CHECK-LABEL: name: group_barriers
; MK3: FENCEggpu 1
; MK3-NEXT: BARg 1
; MK3-NEXT: BARg 1
; MK3-NEXT: DCFLUshr 1
; MK3-NEXT: NOP 0, 8193
; MK3-NEXT: BARl 1
; MK3-NEXT: BAR 1
; MK3-NEXT: RETn
; MK2-LABEL: name: group_barriers
; MK2: BARg 1
; MK2-NEXT: BARg 1
; MK2-NEXT: BARl 1
; MK2-NEXT: BAR 1
; MK2-NEXT: RETn
define void @group_barriers() {
  call void @llvm.vgpu.work.group.barrier(i32 2, i32 2)
  call void @llvm.vgpu.work.group.barrier(i32 2, i32 4)
  call void @llvm.vgpu.work.group.barrier(i32 1, i32 3)
  call void @llvm.vgpu.work.group.barrier(i32 3, i32 2)
  ret void
}

; The sub-group barrier keeps the fences and drops the barrier.
; CHECK-LABEL: name: sub_group_barrier
; MK3: FENCEggpu 1
; MK3-NEXT: NOP 0, 8193
; MK3-NEXT: RETn
define void @sub_group_barrier() {
  call void @llvm.vgpu.sub.group.barrier(i32 2, i32 2)
  call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)
  ret void
}

; Both memories split into the global and the local fence from Mk4 on.
; CHECK-LABEL: name: fences
; CHECK: FENCEl 1
; CHECK-NEXT: FENCEg 1
; MK3-NEXT: FENCE 1
; MK3-NEXT: FENCEr 1
; MK3-NEXT: FENCEw 1
; MK4-NEXT: FENCEg 1
; MK4-NEXT: FENCEl 1
; MK4-NEXT: FENCEgr 1
; MK4-NEXT: FENCElr 1
; MK4-NEXT: FENCEgw 1
; MK4-NEXT: FENCElw 1
; CHECK-NEXT: FENCElr 1
; CHECK-NEXT: FENCEgw 1
define void @fences() {
  call void @llvm.vorx.mem.fence(i32 1)
  call void @llvm.vorx.mem.fence(i32 2)
  call void @llvm.vorx.mem.fence(i32 3)
  call void @llvm.vorx.read.mem.fence(i32 3)
  call void @llvm.vorx.write.mem.fence(i32 3)
  call void @llvm.vorx.read.mem.fence(i32 1)
  call void @llvm.vorx.write.mem.fence(i32 2)
  ret void
}

; CHECK-LABEL: name: sleeps
; CHECK: SLEEPs 1
; CHECK-NEXT: SLEEPs 1
; CHECK-NEXT: SLEEPl 1
; CHECK-NEXT: SLEEPl 1
define void @sleeps() {
  call void @llvm.vgpu.sleep(i32 1)
  call void @llvm.vgpu.sleep(i32 32)
  call void @llvm.vgpu.sleep(i32 33)
  call void @llvm.vgpu.sleep(i32 512)
  ret void
}

; Work-item fences on global memory (flags 2) by order and scope; local
; memory (flags 1) and the image flags (4) emit nothing, nor do scopes 3
; and 5.
; CHECK-LABEL: name: work_item_fences
; CHECK: FENCEgrgpu 1
; CHECK-NEXT: DCINVshr 1
; CHECK-NEXT: FENCEggpu 1
; CHECK-NEXT: DCCLNshr 1
; CHECK-NEXT: FENCEggpu 1
; CHECK-NEXT: DCFLUshr 1
; CHECK-NEXT: DCFLUshr 1
; CHECK-NEXT: DCFLUshr 1
; CHECK-NEXT: RETn
define void @work_item_fences() {
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 2, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 4, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 4, i32 4)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 5, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 5, i32 4)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 6, i32 3)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 6, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 6, i32 4)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 7, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 7, i32 4)
  call void @llvm.vgpu.atomic.work.item.fence(i32 1, i32 7, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 4, i32 7, i32 2)
  call void @llvm.vgpu.atomic.work.item.fence(i32 2, i32 7, i32 5)
  ret void
}

; The syncs around an atomic: acquire has nothing before, release nothing
; after.
; CHECK-LABEL: name: rmw_syncs
; CHECK: FENCEggpu 1
; CHECK-NEXT: DCCLNshr 1
; CHECK-NEXT: DCFLUshr 1
; CHECK-NEXT: FENCEgrgpu 1
; CHECK-NEXT: DCINVshr 1
; CHECK-NEXT: FENCEggpu 1
; CHECK-NEXT: DCINVshr 1
; CHECK-NEXT: RETn
define void @rmw_syncs() {
  call void @llvm.vgpu.pre.atomic.rmw.sync(i32 4, i32 2)
  call void @llvm.vgpu.pre.atomic.rmw.sync(i32 5, i32 2)
  call void @llvm.vgpu.pre.atomic.rmw.sync(i32 5, i32 4)
  call void @llvm.vgpu.pre.atomic.rmw.sync(i32 7, i32 4)
  call void @llvm.vgpu.post.atomic.rmw.sync(i32 4, i32 2)
  call void @llvm.vgpu.post.atomic.rmw.sync(i32 4, i32 4)
  call void @llvm.vgpu.post.atomic.rmw.sync(i32 5, i32 2)
  call void @llvm.vgpu.post.atomic.rmw.sync(i32 6, i32 2)
  call void @llvm.vgpu.post.atomic.rmw.sync(i32 7, i32 4)
  call void @llvm.vgpu.pre.atomic.rmw.sync(i32 7, i32 3)
  ret void
}
