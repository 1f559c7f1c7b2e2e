target triple = "mk4kv1-unknown-unknown"
define void @main( {
