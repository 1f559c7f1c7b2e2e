; Intrinsic calls through the dispatcher: no-ops and LLVM's markers emit
; nothing, the inline cases their few instructions; calls without a row, of
; a family selected elsewhere, of an intrinsic that cannot be selected and
; through a computed pointer are refused by name. Arguments have no
; registers yet: they are refused and undefined.
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -verify-machineinstrs -vgpu-isel-keep-going %s -o - 2>/dev/null | FileCheck %s
; RUN: vgpu-llc -run-pass=VGPUInstructionSelector -vgpu-isel-keep-going %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REFUSED

target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

declare void @llvm.lifetime.start.p0(i64, ptr)
declare void @llvm.lifetime.end.p0(i64, ptr)
declare void @llvm.trap()
declare void @llvm.assume(i1)
declare void @llvm.experimental.noalias.scope.decl(metadata)
declare void @llvm.donothing()
declare void @llvm.dbg.label(metadata)
declare void @llvm.dbg.value(metadata, metadata, metadata)
declare void @llvm.infinite.loop()
declare i1 @llvm.vgpu.getone()
declare void @llvm.vgpu.sub.group.sync(i32)
declare float @llvm.vgpu.fract.f32(float)
declare half @llvm.vgpu.fract.f16(half)
declare half @llvm.vorx.f322f16.f16.f32(float, i1, i8)
declare i32 @llvm.vgpu.extract.hi(i64)
declare i32 @llvm.vgpu.extract.lo(i64)
declare i32 @llvm.vgpu.get.stack.pointer(...)
declare void @llvm.vgpu.resetAllGPRs()
declare void @llvm.vgpu.dumpallgprs.p1(ptr addrspace(1))
declare i32 @llvm.vgpu.ibfe.i32(i32, i32, i32)
declare i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0.i16(ptr, i16, i32)
declare float @llvm.vgpu.mad.f32(float, float, float)
declare void @llvm.memcpy.p1.p1.i32(ptr addrspace(1), ptr addrspace(1), i32, i1)
declare void @llvm.memmove.p1.p1.i32(ptr addrspace(1), ptr addrspace(1), i32, i1)
declare void @llvm.memset.p1.i32(ptr addrspace(1), i8, i32, i1)
declare i32 @llvm.vgpu.umul24.i32(i32, i32)

@dst = addrspace(1) global [16 x i8] zeroinitializer
@src = addrspace(1) global [16 x i8] zeroinitializer

; No-ops and markers: nothing but the return.
; CHECK-LABEL: name: noops
; CHECK: bb.0.entry:
; CHECK-NEXT: RETn
define void @noops(i1 %c) !dbg !6 {
entry:
  %p = alloca i32
  call void @llvm.lifetime.start.p0(i64 4, ptr %p)
  call void @llvm.lifetime.end.p0(i64 4, ptr %p)
  call void @llvm.assume(i1 true)
  call void @llvm.experimental.noalias.scope.decl(metadata !2)
  call void @llvm.donothing()
  call void @llvm.dbg.label(metadata !9), !dbg !10
  call void @llvm.infinite.loop()
  %g = call i1 @llvm.vgpu.getone()
  call void @llvm.trap()
  ret void
}

; sub.group.sync is NOP 0, 12289; resetAllGPRs and dumpallgprs have one
; instruction each.
; CHECK-LABEL: name: sync
; CHECK: bb.0.entry:
; CHECK-NEXT: NOP 0, 12289
; CHECK-NEXT: RESETGPR
; CHECK: DUMPALLGPRS %{{[0-9]+}}
define void @sync(ptr addrspace(1) %p) {
entry:
  call void @llvm.vgpu.sub.group.sync(i32 0)
  call void @llvm.vgpu.resetAllGPRs()
  call void @llvm.vgpu.dumpallgprs.p1(ptr addrspace(1) %p)
  ret void
}

; fract: x - floor(x), the second source negated (64), for f32 and f16.
; CHECK-LABEL: name: fract
; CHECK: [[T:%[0-9]+]]:fullrc = FLOORr [[X:%[0-9]+]], 1
; CHECK-NEXT: [[R:%[0-9]+]]:fullrc = FADDrr [[X]], [[T]], 65
; CHECK: [[HT:%[0-9]+]]:halfrc = HFLOORr [[HX:%[0-9]+]], 1
; CHECK-NEXT: halfrc = HFADDrr [[HX]], [[HT]], 65
define float @fract(float %x) {
entry:
  %h = call half @llvm.vorx.f322f16.f16.f32(float %x, i1 false, i8 0)
  %f = call float @llvm.vgpu.fract.f32(float %x)
  %g = call half @llvm.vgpu.fract.f16(half %h)
  ret float %f
}

; extract.hi copies the second register of the pair, extract.lo the first;
; the stack pointer is an IMOVrr from $hw_sp.
; CHECK-LABEL: name: halves
; CHECK: liveins: $hw_sp
; CHECK: fullrc = COPY [[V1:%[0-9]+]]
; CHECK-NEXT: [[V1]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: [[V0:%[0-9]+]]:fullrc = IMPLICIT_DEF
; CHECK-NEXT: fullrc = COPY [[V0]]
; CHECK-NEXT: fullrc = IMOVrr $hw_sp, 1
define i32 @halves(i64 %v) {
entry:
  %hi = call i32 @llvm.vgpu.extract.hi(i64 %v)
  %lo = call i32 @llvm.vgpu.extract.lo(i64 %v)
  %sp = call i32 (...) @llvm.vgpu.get.stack.pointer()
  ret i32 %sp
}

; dbg.value of a constant and of an undefined value: DBG_VALUE with four
; operands; the records of LLVM 19 are selected the same way.
; CHECK-LABEL: name: debug
; CHECK: DBG_VALUE 7, $noreg, !{{[0-9]+}}, !DIExpression()
; CHECK: DBG_VALUE $noreg, $noreg, !{{[0-9]+}}, !DIExpression()
define void @debug() !dbg !11 {
entry:
  call void @llvm.dbg.value(metadata i32 7, metadata !12, metadata !DIExpression()), !dbg !13
  call void @llvm.dbg.value(metadata i32 undef, metadata !12, metadata !DIExpression()), !dbg !13
  ret void
}

; Refused by name: no row (only unlinked modules hold it; named by the
; intrinsic), an intrinsic that cannot be selected, a computed callee. The
; 24-bit product beside them is selected.
; REFUSED-DAG: refused: call indirect 1
; REFUSED-DAG: refused: call llvm.vgpu.get.sym.loc.by.enum 1
; REFUSED-DAG: refused: call llvm.vgpu.ibfe.i32 1
; REFUSED-NOT: refused: call llvm.vgpu.umul24
; REFUSED-NOT: refused: call llvm.vgpu.fract
; REFUSED-NOT: refused: call llvm.dbg
define i32 @refusals(ptr %fp, ptr %q) {
entry:
  %a = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0.i16(ptr %q, i16 0, i32 1)
  %b = call i32 @llvm.vgpu.ibfe.i32(i32 1, i32 2, i32 3)
  %c = call i32 @llvm.vgpu.umul24.i32(i32 1, i32 2)
  %d = call i32 %fp(i32 1)
  ret i32 %d
}

; Memory intrinsics element by element: 10 bytes are ten byte copies, 12
; bytes with alignment 4 three words, each element loaded and then stored
; at its offset.
; CHECK-LABEL: name: copy10
; CHECK: [[D:%[0-9]+]]:fullrc = IMOVri @dst, 1
; CHECK: [[S:%[0-9]+]]:fullrc = IMOVri @src, 1
; CHECK: [[B0:%[0-9]+]]:byterc = BLOADS8g [[S]], 0, 1, 1
; CHECK-NEXT: HISTORE8g [[D]], 0, [[B0]], undef $hw_null0, undef $hw_null0, undef $hw_null0, 1, 1
; CHECK-NEXT: [[B1:%[0-9]+]]:byterc = BLOADS8g [[S]], 1, 1, 1
; CHECK-NEXT: HISTORE8g [[D]], 1, [[B1]],
; CHECK-COUNT-7: HISTORE8g [[D]],
; CHECK-NEXT: [[B9:%[0-9]+]]:byterc = BLOADS8g [[S]], 9, 1, 1
; CHECK-NEXT: HISTORE8g [[D]], 9, [[B9]],
; CHECK-NEXT: RETn
define void @copy10() {
  call void @llvm.memcpy.p1.p1.i32(ptr addrspace(1) align 4 @dst, ptr addrspace(1) align 4 @src, i32 10, i1 false)
  ret void
}

; CHECK-LABEL: name: copy12
; CHECK: [[D:%[0-9]+]]:fullrc = IMOVri @dst, 1
; CHECK: [[S:%[0-9]+]]:fullrc = IMOVri @src, 1
; CHECK: [[W0:%[0-9]+]]:fullrc = ILOADg [[S]], 0, 1, 1
; CHECK-NEXT: ISTOREg [[D]], 0, [[W0]], undef $hw_null0, undef $hw_null0, undef $hw_null0, 1, 1
; CHECK-NEXT: [[W1:%[0-9]+]]:fullrc = ILOADg [[S]], 4, 1, 1
; CHECK-NEXT: ISTOREg [[D]], 4, [[W1]],
; CHECK-NEXT: [[W2:%[0-9]+]]:fullrc = ILOADg [[S]], 8, 1, 1
; CHECK-NEXT: ISTOREg [[D]], 8, [[W2]],
; CHECK-NEXT: RETn
define void @copy12() {
  call void @llvm.memcpy.p1.p1.i32(ptr addrspace(1) align 4 @dst, ptr addrspace(1) align 4 @src, i32 12, i1 false)
  ret void
}

; A move within one buffer, 4 bytes up: both words are read before the
; first store, which would overwrite the second.
; CHECK-LABEL: name: move
; CHECK: [[W0:%[0-9]+]]:fullrc = ILOADg [[S:%[0-9]+]], 0, 1, 1
; CHECK-NEXT: [[W1:%[0-9]+]]:fullrc = ILOADg [[S]], 4, 1, 1
; CHECK-NEXT: ISTOREg [[D:%[0-9]+]], 4, [[W0]],
; CHECK-NEXT: ISTOREg [[D]], 8, [[W1]],
; CHECK-NEXT: RETn
define void @move() {
  call void @llvm.memmove.p1.p1.i32(ptr addrspace(1) align 4 getelementptr (i8, ptr addrspace(1) @src, i32 4), ptr addrspace(1) align 4 @src, i32 8, i1 false)
  ret void
}

; A fill of 3 bytes: the fill value in a register and its store, per byte.
; CHECK-LABEL: name: fill
; CHECK: [[D:%[0-9]+]]:fullrc = IMOVri @dst, 1
; CHECK: [[V0:%[0-9]+]]:halfrc = HIMOVri 7, 1
; CHECK-NEXT: HISTORE8g [[D]], 0, [[V0]],
; CHECK-NEXT: [[V1:%[0-9]+]]:halfrc = HIMOVri 7, 1
; CHECK-NEXT: HISTORE8g [[D]], 1, [[V1]],
; CHECK-NEXT: [[V2:%[0-9]+]]:halfrc = HIMOVri 7, 1
; CHECK-NEXT: HISTORE8g [[D]], 2, [[V2]],
; CHECK-NEXT: RETn
; REFUSED-NOT: refused: call llvm.mem
define void @fill() {
  call void @llvm.memset.p1.i32(ptr addrspace(1) align 4 @dst, i8 7, i32 3, i1 false)
  ret void
}

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!5}
!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, emissionKind: FullDebug)
!1 = !DIFile(filename: "a.glsl", directory: "/")
!2 = !{!3}
!3 = distinct !{!3, !4}
!4 = distinct !{!4}
!5 = !{i32 2, !"Debug Info Version", i32 3}
!6 = distinct !DISubprogram(name: "noops", scope: !1, file: !1, line: 1, type: !7, unit: !0, spFlags: DISPFlagDefinition)
!7 = !DISubroutineType(types: !8)
!8 = !{}
!9 = !DILabel(scope: !6, name: "l", file: !1, line: 2)
!10 = !DILocation(line: 2, scope: !6)
!11 = distinct !DISubprogram(name: "debug", scope: !1, file: !1, line: 3, type: !7, unit: !0, spFlags: DISPFlagDefinition)
!12 = !DILocalVariable(name: "v", scope: !11, file: !1, line: 3, type: !14)
!13 = !DILocation(line: 3, scope: !11)
!14 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
