//===- ClientMessages.h - Text for the client's print callback --*- C++ -*-===//
//
// The client's print callback is the only way the library's logs, warnings
// and dumps reach the host: nothing writes to the process's standard streams.
// Each thread has a channel, the print callback of the context it is inside
// (set when it enters, creates or tears down a context); code far below the
// interface prints through it without knowing the context. Text printed on a
// thread without a channel is dropped.
//
// Bytes taken from outside input and quoted in a message (a token, a
// directive's text) are escaped: a control byte or a byte that is not part of
// well-formed UTF-8 is written as \xNN.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_CLIENTMESSAGES_H
#define LLVM_VGPU_CLIENTMESSAGES_H

#include "llvm/ADT/StringRef.h"

#include <string>

namespace vgpu {

using ClientPrintFn = void (*)(void *Handle, const char *Text);

struct ClientChannel {
  ClientPrintFn Print = nullptr;
  void *Handle = nullptr;
};

ClientChannel getClientChannel();
void setClientChannel(ClientChannel Channel);

// Installs a channel for a scope and puts the previous one back.
class ClientChannelScope {
public:
  explicit ClientChannelScope(ClientChannel Channel)
      : Saved(getClientChannel()) {
    setClientChannel(Channel);
  }
  ~ClientChannelScope() { setClientChannel(Saved); }
  ClientChannelScope(const ClientChannelScope &) = delete;
  ClientChannelScope &operator=(const ClientChannelScope &) = delete;

private:
  ClientChannel Saved;
};

// One print call with Text on the calling thread's channel; false when the
// thread has none (the text is dropped).
bool printToClient(const char *Text);

// Text with every control byte (0x00-0x1F, 0x7F) and every byte outside
// well-formed UTF-8 written as \xNN; everything else is kept.
std::string escapeMessageBytes(llvm::StringRef Text);
// Appends the escaped form of Text to Out.
void appendEscapedMessageBytes(std::string &Out, llvm::StringRef Text);

} // namespace vgpu

#endif // LLVM_VGPU_CLIENTMESSAGES_H
