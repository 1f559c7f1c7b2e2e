target triple = "mk4kv1-unknown-unknown"

@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>

define void @main() {
  ret void
}
