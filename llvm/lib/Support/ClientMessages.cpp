//===- ClientMessages.cpp - Text for the client's print callback ----------===//
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUAssert.h"

namespace vgpu {
namespace {

thread_local ClientChannel ThreadChannel;

// Length of the well-formed UTF-8 sequence at the start of S (2 to 4), or 0
// when S does not start with one (overlong forms and surrogates included).
size_t utf8SequenceLength(llvm::StringRef S) {
  auto At = [&](size_t I) { return static_cast<unsigned char>(S[I]); };
  auto Cont = [&](size_t I) { return I < S.size() && (At(I) & 0xC0) == 0x80; };
  unsigned char B = At(0);
  if (B >= 0xC2 && B <= 0xDF)
    return Cont(1) ? 2 : 0;
  if (B >= 0xE0 && B <= 0xEF) {
    if (!Cont(1) || !Cont(2))
      return 0;
    if ((B == 0xE0 && At(1) < 0xA0) || (B == 0xED && At(1) > 0x9F))
      return 0;
    return 3;
  }
  if (B >= 0xF0 && B <= 0xF4) {
    if (!Cont(1) || !Cont(2) || !Cont(3))
      return 0;
    if ((B == 0xF0 && At(1) < 0x90) || (B == 0xF4 && At(1) > 0x8F))
      return 0;
    return 4;
  }
  return 0;
}

} // namespace

ClientChannel getClientChannel() { return ThreadChannel; }
void setClientChannel(ClientChannel Channel) { ThreadChannel = Channel; }

bool printToClient(const char *Text) {
  ClientChannel C = ThreadChannel;
  if (!C.Print)
    return false;
  // A print callback that throws loses its line and nothing else.
  try {
    C.Print(C.Handle, Text ? Text : "");
  } catch (const FatalError &) {
    throw; // a fault raised below the callback is the trap's
  } catch (...) {
  }
  return true;
}

void appendEscapedMessageBytes(std::string &Out, llvm::StringRef Text) {
  static const char Hex[] = "0123456789abcdef";
  for (size_t I = 0; I < Text.size();) {
    unsigned char B = static_cast<unsigned char>(Text[I]);
    if (B >= 0x20 && B < 0x7F) {
      Out += char(B);
      ++I;
      continue;
    }
    if (B >= 0x80) {
      if (size_t N = utf8SequenceLength(Text.substr(I))) {
        Out.append(Text.data() + I, N);
        I += N;
        continue;
      }
    }
    Out += "\\x";
    Out += Hex[B >> 4];
    Out += Hex[B & 15];
    ++I;
  }
}

std::string escapeMessageBytes(llvm::StringRef Text) {
  std::string Out;
  Out.reserve(Text.size());
  appendEscapedMessageBytes(Out, Text);
  return Out;
}

} // namespace vgpu
