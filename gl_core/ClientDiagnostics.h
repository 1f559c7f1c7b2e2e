//===- ClientDiagnostics.h - LLVM's own output through the client -*- C++ -*-===//
//
// What LLVM writes under an option the driver set (remarks, diagnostics, the
// -time-passes report) goes to the client's print callback, never to the
// host's standard error stream.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_GL_CORE_CLIENTDIAGNOSTICS_H
#define VGLC_GL_CORE_CLIENTDIAGNOSTICS_H

#include <functional>
#include <string>

namespace llvm {
class LLVMContext;
}

namespace vglc {

using ClientPrint = std::function<void(const std::string &Text)>;

// Gives Ctx a diagnostic handler that prints through Print. Remarks pass the
// -pass-remarks filters first; an error diagnostic also ends the request
// through the fatal-error path (LLVM's default would end the process).
void routeDiagnosticsToClient(llvm::LLVMContext &Ctx, ClientPrint Print);

// With -time-passes on, prints the timer report LLVM would write at exit
// through Print and clears the timers; does nothing otherwise.
void flushTimerReports(const ClientPrint &Print);

} // namespace vglc

#endif
