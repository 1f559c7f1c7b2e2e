; Loading the plugin registers "turn-off" once, with its help text and value
; name, next to LLVM's own options.
; RUN: opt --help-hidden | FileCheck %s

; CHECK:     --time-passes
; CHECK:     --turn-off=<list>{{ +}}- A list of OPTs to be disabled
; CHECK-NOT: --turn-off=
