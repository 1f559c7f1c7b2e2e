//===- InfoSink.h - Info-log text of a request ------------------*- C++ -*-===//
//
// The info sink collects the text of the info log: the front end's
// diagnostics and summary lines and the messages of the linker, validator and
// code generators that report into the same log. A sink keeps what it is given
// (flag KeepText), echoes each piece through the client's print callback
// (flag EchoClient: the thread's client channel), or both.
// A request installs a pair of sinks, the info sink first, as the thread's
// sink record in plain slot 7 of its LLVM context.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_INFOSINK_H
#define GL_PARSER_MACHINEINDEPENDENT_INFOSINK_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TInfoSink {
public:
  enum : uint32_t {
    EchoClient = 2, // print appended text through the client's callback
    KeepText = 4,   // store appended text in the buffer
  };

  explicit TInfoSink(uint32_t Flags = KeepText) : Flags(Flags) {}

  void append(const char *Text);
  template <class Traits, class Alloc>
  void appendString(const std::basic_string<char, Traits, Alloc> &S) {
    appendCounted(S.data(), S.size());
  }
  void appendCounted(const char *Text, size_t Length);

  uint32_t getFlags() const { return Flags; }
  void setFlags(uint32_t F) { Flags = F; }
  const std::string &getText() const { return Text; }
  const char *c_str() const { return Text.c_str(); }
  size_t size() const { return Text.size(); }

private:
  void keep(const char *Data, size_t Length);

  std::string Text;
  uint32_t Flags;
};

// The sink record of a request: the info sink, then the debug sink that the
// symbol dumps write to. Slot 7 points to this record.
struct TInfoSinkPair {
  TInfoSink info{TInfoSink::KeepText};
  TInfoSink debug{TInfoSink::KeepText};
};

#endif // GL_PARSER_MACHINEINDEPENDENT_INFOSINK_H
