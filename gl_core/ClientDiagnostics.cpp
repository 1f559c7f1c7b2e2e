//===- ClientDiagnostics.cpp - LLVM's own output through the client ------===//
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ClientDiagnostics.h"

#include "llvm/IR/DiagnosticHandler.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Pass.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <memory>
#include <utility>

using namespace llvm;

namespace vglc {
namespace {

const char *severityPrefix(DiagnosticSeverity S) {
  switch (S) {
  case DS_Error:
    return "error";
  case DS_Warning:
    return "warning";
  case DS_Remark:
    return "remark";
  case DS_Note:
    return "note";
  }
  return "note";
}

struct ClientDiagnosticHandler : DiagnosticHandler {
  explicit ClientDiagnosticHandler(ClientPrint Print)
      : Print(std::move(Print)) {}

  bool handleDiagnostics(const DiagnosticInfo &DI) override {
    std::string Text;
    raw_string_ostream OS(Text);
    DiagnosticPrinterRawOStream DP(OS);
    OS << severityPrefix(DI.getSeverity()) << ": ";
    DI.print(DP);
    OS << "\n";
    OS.flush();
    Print(Text);
    if (DI.getSeverity() == DS_Error)
      vgpu::raiseFatalError(Text.substr(0, Text.size() - 1));
    return true;
  }

  ClientPrint Print;
};

} // namespace

void routeDiagnosticsToClient(LLVMContext &Ctx, ClientPrint Print) {
  // Respecting the filters, a remark reaches the handler only when the
  // -pass-remarks options ask for it.
  Ctx.setDiagnosticHandler(
      std::make_unique<ClientDiagnosticHandler>(std::move(Print)),
      /*RespectFilters=*/true);
}

void flushTimerReports(const ClientPrint &Print) {
  if (!TimePassesIsEnabled)
    return;
  std::string Text;
  raw_string_ostream OS(Text);
  TimerGroup::printAll(OS);
  OS.flush();
  // Cleared timers print nothing when their groups go at exit.
  TimerGroup::clearAll();
  if (!Text.empty())
    Print(Text);
}

} // namespace vglc
