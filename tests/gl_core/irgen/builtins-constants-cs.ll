; ModuleID = 'builtins-constants-cs'
source_filename = "builtins-constants-cs"
target datalayout = "e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-i16:16:16-n8:16:32-v96:32:32"
target triple = "mk3av1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, i32 0>, align 16
@compute.0 = external global i32
@compute.1 = external global i32
@compute.2 = external global i32

define void @compute() {
entry:
  %0 = call i32 @llvm.vgpu.get.special.const.int.i32.i32(i32 3, i32 8) #0
  store i32 16, ptr @compute.0, align 4
  store i32 %0, ptr @compute.1, align 4
  store i32 1, ptr @compute.2, align 4
  ret void
}

; Function Attrs: nounwind
declare i32 @llvm.vgpu.get.special.const.int.i32.i32(i32, i32) #0

attributes #0 = { nounwind }

!vgpu_mediump = !{}
!vtarn_has_spec_const = !{}
