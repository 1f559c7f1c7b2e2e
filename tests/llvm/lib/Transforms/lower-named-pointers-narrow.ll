; Constant loads of values narrower than a row's 32-bit words and of
; uniform-block members: each leaf is read from an integer row and taken
; from the bits of its word.
; RUN: opt -S -passes=vgpu-lower-named-pointers -vgpu-triple=mk3av1-unknown-unknown %s | FileCheck %s

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>
@ivec = addrspace(8388608) global <3 x i32> zeroinitializer, align 16
@blk = addrspace(8388609) global { <4 x float>, i32, i32 } zeroinitializer, align 4
@flags = addrspace(8388610) global i32 0, align 4
@halves = addrspace(8388611) global [8 x i16] zeroinitializer, align 4

declare void @use16(i16)
declare void @useh(half)
declare void @use8(i8)
declare void @useb(<4 x i1>)
declare void @useh4(<4 x half>)

; The 16-bit halves of an integer vector, as instruction combining narrows a
; truncated vector load: lanes 0, 2 and 4 are the low halves of words 0-2.
; CHECK-LABEL: define void @lanes(
; CHECK-NEXT: [[R0:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 0, i32 15, i32 0, i32 0,
; CHECK-NEXT: [[W0:%[0-9]+]] = extractelement <4 x i32> [[R0]], i32 0
; CHECK-NEXT: [[L0:%[0-9]+]] = trunc i32 [[W0]] to i16
; CHECK: [[R1:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 0, i32 15,
; CHECK-NEXT: [[W1:%[0-9]+]] = extractelement <4 x i32> [[R1]], i32 1
; CHECK-NEXT: [[L2:%[0-9]+]] = trunc i32 [[W1]] to i16
; CHECK: [[R2:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 0, i32 15,
; CHECK-NEXT: [[W2:%[0-9]+]] = extractelement <4 x i32> [[R2]], i32 2
; CHECK-NEXT: [[L4:%[0-9]+]] = trunc i32 [[W2]] to i16
; CHECK-NEXT: call void @use16(i16 [[L0]])
; CHECK-NEXT: call void @use16(i16 [[L2]])
; CHECK-NEXT: call void @use16(i16 [[L4]])
define void @lanes() {
  %v = load <6 x i16>, ptr addrspace(8388608) null, align 4
  %a = extractelement <6 x i16> %v, i64 0
  %b = extractelement <6 x i16> %v, i64 2
  %c = extractelement <6 x i16> %v, i64 4
  call void @use16(i16 %a)
  call void @use16(i16 %b)
  call void @use16(i16 %c)
  ret void
}

; Inside a uniform block (constant buffer 2, from offset 16 on): a half in
; the high half of word 0 of row 1, a byte at bit 8 of word 1, four packed
; booleans from the low bits of that word, and a whole <4 x half> built from
; words 0 and 1 of row 1.
; CHECK-LABEL: define void @block(
; CHECK: [[H:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 1, i32 2, i32 0, i32 16, i32 24, i32 -1, i32 -1)
; CHECK-NEXT: [[HW:%[0-9]+]] = extractelement <4 x i32> [[H]], i32 0
; CHECK-NEXT: [[HS:%[0-9]+]] = lshr i32 [[HW]], 16
; CHECK-NEXT: [[HT:%[0-9]+]] = trunc i32 [[HS]] to i16
; CHECK-NEXT: [[HV:%[0-9]+]] = bitcast i16 [[HT]] to half
; CHECK-NEXT: call void @useh(half [[HV]])
; CHECK: [[B:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 1, i32 2,
; CHECK-NEXT: [[BW:%[0-9]+]] = extractelement <4 x i32> [[B]], i32 1
; CHECK-NEXT: [[BS:%[0-9]+]] = lshr i32 [[BW]], 8
; CHECK-NEXT: [[BT:%[0-9]+]] = trunc i32 [[BS]] to i8
; CHECK-NEXT: call void @use8(i8 [[BT]])
; CHECK: [[Q:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 1, i32 2,
; CHECK-NEXT: [[Q0:%[0-9]+]] = extractelement <4 x i32> [[Q]], i32 1
; CHECK-NEXT: [[T0:%[0-9]+]] = trunc i32 [[Q0]] to i1
; CHECK-NEXT: [[I0:%[0-9]+]] = insertelement <4 x i1> undef, i1 [[T0]], i64 0
; CHECK-NEXT: [[Q1:%[0-9]+]] = extractelement <4 x i32> [[Q]], i32 1
; CHECK-NEXT: [[S1:%[0-9]+]] = lshr i32 [[Q1]], 1
; CHECK-NEXT: trunc i32 [[S1]] to i1
; CHECK: lshr i32 {{%[0-9]+}}, 2
; CHECK: lshr i32 {{%[0-9]+}}, 3
; CHECK: call void @useb(<4 x i1>
; CHECK: [[F:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 1, i32 2,
; CHECK-NEXT: [[F0:%[0-9]+]] = extractelement <4 x i32> [[F]], i32 0
; CHECK-NEXT: [[F0T:%[0-9]+]] = trunc i32 [[F0]] to i16
; CHECK-NEXT: bitcast i16 [[F0T]] to half
; CHECK: lshr i32 {{%[0-9]+}}, 16
; CHECK: extractelement <4 x i32> [[F]], i32 1
; CHECK: call void @useh4(<4 x half>
define void @block() {
  %h = load half, ptr addrspace(8388609) inttoptr (i32 2 to ptr addrspace(8388609)), align 2
  call void @useh(half %h)
  %b = load i8, ptr addrspace(8388609) inttoptr (i32 5 to ptr addrspace(8388609)), align 1
  call void @use8(i8 %b)
  %q = load <4 x i1>, ptr addrspace(8388609) inttoptr (i32 4 to ptr addrspace(8388609)), align 1
  call void @useb(<4 x i1> %q)
  %f = load <4 x half>, ptr addrspace(8388609) null, align 8
  call void @useh4(<4 x half> %f)
  ret void
}

; A 16-bit load of a 32-bit member, and a 16-bit element read at a run-time
; index: the row, the word and the shift come from the address.
; CHECK-LABEL: define void @dynamic(
; CHECK: [[M:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 1, i32 15,
; CHECK-NEXT: [[MW:%[0-9]+]] = extractelement <4 x i32> [[M]], i32 0
; CHECK-NEXT: [[MT:%[0-9]+]] = trunc i32 [[MW]] to i16
; CHECK: [[ADDR:%[0-9]+]] = add i32 %{{[0-9a-z]+}}, 32
; CHECK: [[ROW:%[0-9]+]] = call <4 x i32> @llvm.vgpu.sized.ildc.v4i32.p0i64(ptr null, i32 [[R:%[0-9a-z]+]], i32 15,
; CHECK: [[LO:%[0-9]+]] = and i32 [[ADDR]], 15
; CHECK-NEXT: [[WI:%[0-9]+]] = lshr i32 [[LO]], 2
; CHECK-NEXT: [[WI0:%[0-9]+]] = add i32 [[WI]], 0
; CHECK-NEXT: [[WD:%[0-9]+]] = extractelement <4 x i32> [[ROW]], i32 [[WI0]]
; CHECK-NEXT: [[BY:%[0-9]+]] = and i32 [[ADDR]], 3
; CHECK-NEXT: [[SH:%[0-9]+]] = shl i32 [[BY]], 3
; CHECK-NEXT: [[SV:%[0-9]+]] = lshr i32 [[WD]], [[SH]]
; CHECK-NEXT: [[E:%[0-9]+]] = trunc i32 [[SV]] to i16
; CHECK: call void @use16(i16 [[E]])
define void @dynamic(i32 %i) {
  %m = load i16, ptr addrspace(8388610) null, align 4
  call void @use16(i16 %m)
  %p = getelementptr [8 x i16], ptr addrspace(8388611) null, i32 0, i32 %i
  %e = load i16, ptr addrspace(8388611) %p, align 2
  call void @use16(i16 %e)
  ret void
}

; The block's record is left as it is; the default-block members are placed.
; CHECK-DAG: !{ptr @blk, <7 x i32> <i32 2, i32 -1, i32 16, i32 0, i32 24, i32 -1, i32 0>}
; CHECK-DAG: !{ptr @ivec, <7 x i32> <i32 15, i32 -1, i32 0, i32 0, i32 48, i32 -1, i32 0>}
; CHECK-DAG: !{ptr @flags, <7 x i32> <i32 15, i32 -1, i32 16, i32 0, i32 48, i32 -1, i32 0>}
; CHECK-DAG: !{ptr @halves, <7 x i32> <i32 15, i32 -1, i32 32, i32 0, i32 48, i32 -1, i32 0>}

!vgpu.named_addrspace.bases = !{!0, !1, !2, !3}
!0 = !{ptr addrspace(8388608) @ivec}
!1 = !{ptr addrspace(8388609) @blk}
!2 = !{ptr addrspace(8388610) @flags}
!3 = !{ptr addrspace(8388611) @halves}
!vtarn_cb_locations = !{!10, !11, !12, !13}
!10 = !{ptr addrspace(8388608) @ivec, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 12, i32 -1, i32 0>}
!11 = !{ptr addrspace(8388609) @blk, <7 x i32> <i32 2, i32 -1, i32 16, i32 0, i32 24, i32 -1, i32 0>}
!12 = !{ptr addrspace(8388610) @flags, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 4, i32 -1, i32 0>}
!13 = !{ptr addrspace(8388611) @halves, <7 x i32> <i32 15, i32 -1, i32 -1, i32 0, i32 16, i32 -1, i32 0>}
!vgpu_no_base_pointers = !{}
