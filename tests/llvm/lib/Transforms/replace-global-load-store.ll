; Module-private globals of @main become allocas with their initial values
; stored; outputs, symbols, uniform registers, intrinsic-only globals and
; globals another function uses stay globals.
; RUN: opt -S -passes=ReplaceGlobalLoadStore %s | FileCheck %s

@s = private global { float, float } { float 1.0, float 2.0 }
@arr = internal global [3 x i32] zeroinitializer
@u = internal global i32 undef
@p = internal global i32 7
@slot = internal global ptr null
@v = internal global [4 x float] [float 0.0, float 1.0, float 2.0, float 3.0]
@onlycall = internal global i32 0
@sym = internal global i32 3
@ugpr = internal addrspace(5) global i32 0
@out = global <4 x float> zeroinitializer
@shared = internal global i32 0
@__vorx_BARY_Coordinate = internal global <2 x float> zeroinitializer
@__vorx_BARY_Coordinate1 = internal global <2 x float> zeroinitializer

declare i32 @llvm.vgpu.global.iget.reg.i32.p0(ptr, i32, i32)
declare void @llvm.vgpu.barrier()

; CHECK-LABEL: define void @main(
; CHECK-NEXT: call void @llvm.vgpu.barrier()
; CHECK-NEXT: [[S:%[0-9]+]] = alloca { float, float }
; CHECK-NEXT: [[S0:%[0-9]+]] = getelementptr { float, float }, ptr [[S]], i32 0, i32 0
; CHECK-NEXT: [[S1:%[0-9]+]] = getelementptr { float, float }, ptr [[S]], i32 0, i32 1
; CHECK-NEXT: [[A:%[0-9]+]] = alloca [3 x i32]
; CHECK-NEXT: [[A0:%[0-9]+]] = getelementptr [3 x i32], ptr [[A]], i32 0, i32 0
; CHECK-NEXT: [[A1:%[0-9]+]] = getelementptr [3 x i32], ptr [[A]], i32 0, i32 1
; CHECK-NEXT: [[A2:%[0-9]+]] = getelementptr [3 x i32], ptr [[A]], i32 0, i32 2
; CHECK-NEXT: [[U:%[0-9]+]] = alloca i32
; CHECK-NEXT: [[P:%[0-9]+]] = alloca i32
; CHECK-NEXT: [[SL:%[0-9]+]] = alloca ptr
; CHECK-NEXT: [[V:%[0-9]+]] = alloca [4 x float]
; CHECK-NEXT: [[V0:%[0-9]+]] = getelementptr [4 x float], ptr [[V]], i32 0, i32 0
; CHECK-NEXT: [[V1:%[0-9]+]] = getelementptr [4 x float], ptr [[V]], i32 0, i32 1
; CHECK-NEXT: [[V2:%[0-9]+]] = getelementptr [4 x float], ptr [[V]], i32 0, i32 2
; CHECK-NEXT: [[V3:%[0-9]+]] = getelementptr [4 x float], ptr [[V]], i32 0, i32 3
; CHECK-NEXT: [[B1:%[0-9]+]] = alloca <2 x float>
; Every alloca before every store; the stores of a later global first, and
; of a later element first.
; CHECK-NEXT: store <2 x float> zeroinitializer, ptr [[B1]]
; CHECK-NEXT: store float 3.000000e+00, ptr [[V3]]
; CHECK-NEXT: store float 2.000000e+00, ptr [[V2]]
; CHECK-NEXT: store float 1.000000e+00, ptr [[V1]]
; CHECK-NEXT: store float 0.000000e+00, ptr [[V0]]
; CHECK-NEXT: store ptr null, ptr [[SL]]
; CHECK-NEXT: store i32 7, ptr [[P]]
; CHECK-NEXT: store i32 0, ptr [[A2]]
; CHECK-NEXT: store i32 0, ptr [[A1]]
; CHECK-NEXT: store i32 0, ptr [[A0]]
; CHECK-NEXT: store float 2.000000e+00, ptr [[S1]]
; CHECK-NEXT: store float 1.000000e+00, ptr [[S0]]
; CHECK-NEXT: %x = load float, ptr [[S]]
; CHECK-NEXT: store i32 1, ptr [[U]]
; CHECK-NEXT: %y = load i32, ptr [[U]]
; CHECK-NEXT: store ptr [[P]], ptr [[SL]]
; CHECK-NEXT: [[E:%[0-9]+]] = getelementptr [4 x float], ptr [[V]], i32 0, i32 2
; CHECK-NEXT: %z = load float, ptr [[E]]
; CHECK-NEXT: %w = load i32, ptr [[A]]
; CHECK-NEXT: %r = call i32 @llvm.vgpu.global.iget.reg.i32.p0(ptr @onlycall, i32 0, i32 1)
; CHECK-NEXT: %k = load i32, ptr @sym
; CHECK-NEXT: %g = load i32, ptr addrspace(5) @ugpr
; CHECK-NEXT: store <4 x float> zeroinitializer, ptr @out
; CHECK-NEXT: store i32 %y, ptr @shared
; CHECK-NEXT: store volatile <2 x float> zeroinitializer, ptr @__vorx_BARY_Coordinate,
; CHECK-NEXT: store <2 x float> zeroinitializer, ptr [[B1]]
; CHECK-NEXT: ret void
define void @main() {
  call void @llvm.vgpu.barrier()
  %x = load float, ptr @s
  store i32 1, ptr @u
  %y = load i32, ptr @u
  store ptr @p, ptr @slot
  %z = load float, ptr getelementptr ([4 x float], ptr @v, i32 0, i32 2)
  %w = load i32, ptr @arr
  %r = call i32 @llvm.vgpu.global.iget.reg.i32.p0(ptr @onlycall, i32 0, i32 1)
  %k = load i32, ptr @sym
  %g = load i32, ptr addrspace(5) @ugpr
  store <4 x float> zeroinitializer, ptr @out
  store i32 %y, ptr @shared
  store volatile <2 x float> zeroinitializer, ptr @__vorx_BARY_Coordinate
  store <2 x float> zeroinitializer, ptr @__vorx_BARY_Coordinate1
  ret void
}

; CHECK-LABEL: define void @helper(
; CHECK-NEXT: load i32, ptr @shared
; One flag for the three aggregate allocas.
; CHECK: !{i32 1, !"scalarrepl.has.aggre.alloca", i32 1}
; CHECK-NOT: scalarrepl.has.aggre.alloca
define void @helper() {
  %h = load i32, ptr @shared
  ret void
}

!vgpu.symbols.const = !{!0}
!0 = !{ptr @sym, i32 15}
