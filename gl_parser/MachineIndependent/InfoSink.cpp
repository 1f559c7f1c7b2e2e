//===- InfoSink.cpp - Info-log text of a request --------------------------===//
//
// Appending to a sink: keep and/or echo to the client, with amortised buffer
// growth because diagnostics arrive as many short pieces.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/VGPU/ClientMessages.h"

#include <cstring>

void TInfoSink::keep(const char *Data, size_t Length) {
  if (Text.capacity() < Text.size() + Length + 2)
    Text.reserve(Text.capacity() + Text.capacity() / 2);
  Text.append(Data, Length);
}

void TInfoSink::append(const char *S) {
  if (!S)
    S = "";
  if (Flags & KeepText)
    keep(S, std::strlen(S));
  if (Flags & EchoClient)
    vgpu::printToClient(S);
}

void TInfoSink::appendCounted(const char *S, size_t Length) {
  if (!S)
    Length = 0;
  if (Flags & KeepText)
    keep(S, Length);
  if (Flags & EchoClient) {
    std::string Copy(S ? S : "", Length);
    vgpu::printToClient(Copy.c_str());
  }
}
