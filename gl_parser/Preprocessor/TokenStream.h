//===- TokenStream.h - Recorded token streams and replay sources -*- C++
//-*-===//
//
// Macro bodies and arguments are recorded as compact byte streams in chained
// 32-byte blocks and replayed in place through input sources: the body of a
// macro being expanded, an argument stream, and a single pushed-back token.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_TOKENSTREAM_H
#define GL_PARSER_PREPROCESSOR_TOKENSTREAM_H

#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/Preprocessor/CppInput.h"

#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class TCppMacro;
class TCppTokenStreamInput;

struct TCppTokenBlock {
  static constexpr int kCapacity = 32;
  TCppTokenBlock *next = nullptr;
  int readPos = 0;
  int used = 0;
  int capacity = kCapacity;
  unsigned char data[kCapacity];
};

class TCppTokenStream {
public:
  static constexpr unsigned kMaxReaders = 64;

  TCppTokenStream();
  ~TCppTokenStream();
  TCppTokenStream(const TCppTokenStream &) = delete;
  TCppTokenStream &operator=(const TCppTokenStream &) = delete;

  // 1, or 0 when the token cannot be stored.
  int recordToken(int Code, const TCppToken &Token, TSourceLoc Location);
  void rewind();
  // The next code with its value, or -1 after the last token.
  int readToken(TCppToken &Token);

  // The input sources that read this stream; owned by it.
  std::vector<std::unique_ptr<TCppTokenStreamInput>> readers;

private:
  bool putByte(unsigned char Byte);
  bool putText(llvm::StringRef Text);
  int getByte();

  // The first block is the stream's own: most streams need no other.
  TCppTokenBlock first;
  TCppTokenBlock *head;
  TCppTokenBlock *current;
};

// Replays a recorded stream; at its end it pops itself and hands on the next
// token of the source below. Owned by the stream it reads.
class TCppTokenStreamInput : public TCppInput {
public:
  TCppTokenStreamInput(TCppInput *Previous, TCppContext *Context,
                       TCppTokenStream *Stream)
      : TCppInput(1, Previous, nullptr, Context, TokenStreamKind),
        stream(Stream) {}
  int scan(TCppToken &Token) override;

  TCppTokenStream *stream;
};

// Replays a macro body, switching to an argument's stream at each parameter.
class TCppMacroInput : public TCppInput {
public:
  TCppMacroInput(TCppInput *Previous, TCppContext *Context, TCppMacro *Macro)
      : TCppInput(0, Previous, nullptr, Context, MacroKind), macro(Macro) {}
  ~TCppMacroInput() override;
  int scan(TCppToken &Token) override;
  void discard() override;

  llvm::SmallVector<TCppTokenStream *, 4> args; // owned
  TCppMacro *macro;
  // Set once the expansion is on the input stack (counted in the context's
  // expansion nesting until it is released).
  bool pushed = false;
};

// One token pushed back onto the input; returned once.
class TCppUngotToken : public TCppInput {
public:
  TCppUngotToken(TCppInput *Previous, TCppContext *Context, int Code,
                 const TCppToken &Value)
      : TCppInput(0, Previous, nullptr, Context, UngotTokenKind), code(Code),
        value(Value) {}
  int scan(TCppToken &Token) override;
  void discard() override { delete this; }

  int code;
  TCppToken value;
};

// The double of a decimal literal (digits, an optional fraction, an optional
// exponent, nothing else) whose significant digits fit in 53 bits and whose
// decimal exponent is at most 22 in size, exact as a correctly rounded
// strtod gives it; false for any other text.
bool cppShortDecimal(llvm::StringRef Number, double &Result);
// The value of a floating constant's text (no suffix) as std::atof reads it,
// as a float.
float cppFloatValueOfText(llvm::SmallString<128> &Text);

// The value the string scanner gives an integer constant's text.
int32_t cppIntValueOfText(llvm::StringRef Text);

#endif // GL_PARSER_PREPROCESSOR_TOKENSTREAM_H
