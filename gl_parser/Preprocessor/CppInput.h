//===- CppInput.h - Preprocessor token record and input sources -*- C++ -*-===//
//
// The preprocessor reads tokens from a stack of input sources: the string
// input over the shader's strings at the bottom, and above it the sources that
// macro expansion pushes (a macro body, an argument, one pushed-back token).
// A source that runs dry pops itself so that the next scan reads from the one
// below.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_CPPINPUT_H
#define GL_PARSER_PREPROCESSOR_CPPINPUT_H

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/Casting.h"

#include <cstdint>

class TCppContext;

// The value of one token: filled by every scan.
struct TCppToken {
  // An integer constant's value; for other tokens of a string input, 1 when
  // blanks preceded the token; for a '(' read back from a stream, the
  // recorded blank-before flag.
  int32_t intValue = 0;
  float floatValue = 0.0f;
  // Identifiers, numbers and strings.
  llvm::SmallString<128> text;
};

class TCppInput {
public:
  // The concrete source, for LLVM-style isa/dyn_cast.
  // OtherKind: a source of a client's own.
  enum Kind {
    StringInputKind,
    TokenStreamKind,
    MacroKind,
    UngotTokenKind,
    OtherKind
  };

  virtual ~TCppInput() = default;
  // The next token code (a character, an operator or class code, or -1).
  virtual int scan(TCppToken &Token) = 0;
  // Called when the stack is abandoned before the source ran dry: a source
  // that owns itself deletes itself, the others are left to their owner.
  virtual void discard() {}

  Kind getKind() const { return kind; }

  int atStart;
  int sawToken = 0;
  bool reportBlanks = false;
  TCppContext *context;
  TCppInput *previous;
  const char *cursor;

protected:
  TCppInput(int AtStart, TCppInput *Previous, const char *Cursor,
            TCppContext *Context, Kind K = OtherKind)
      : atStart(AtStart), context(Context), previous(Previous), cursor(Cursor),
        kind(K) {}

private:
  Kind kind;
};

// Reads one shader string (and moves on to the next ones) and scans its
// characters into tokens. Without a context or text it is an empty source.
class TCppStringInput : public TCppInput {
public:
  TCppStringInput(int AtStart, TCppInput *Previous, const char *Text,
                  TCppContext *Context)
      : TCppInput(AtStart, Previous, Text, Context, StringInputKind),
        begin(Text) {}

  static bool classof(const TCppInput *In) {
    return In->getKind() == StringInputKind;
  }

  int scan(TCppToken &Token) override;

  // The next character when getChar would hand it on as it is, left in
  // place; -1 otherwise.
  int peekPlainChar() const {
    if (context && cursor && !pendingEnd) {
      unsigned char C = static_cast<unsigned char>(*cursor);
      if (isPlainChar(C))
        return C;
    }
    return -1;
  }
  // The next character (0 to 255) or -1, moving on to the next shader string
  // at the end of this one.
  int getChar() {
    if (context && cursor && !pendingEnd) {
      unsigned char C = static_cast<unsigned char>(*cursor);
      if (isPlainChar(C)) {
        ++cursor;
        return C;
      }
    }
    return getSpecialChar();
  }
  // Reads, as one block, the characters from the cursor on that Accept
  // takes and that getChar hands on as they are (see isPlainChar); the next
  // getChar reads the one after.
  template <class Pred> llvm::StringRef takeWhile(Pred Accept) {
    if (!context || !cursor || pendingEnd)
      return llvm::StringRef();
    const char *Start = cursor;
    const char *P = cursor;
    while (isPlainChar(static_cast<unsigned char>(*P)) &&
           Accept(static_cast<unsigned char>(*P)))
      ++P;
    cursor = P;
    return llvm::StringRef(Start, size_t(P - Start));
  }
  // Steps back over C, the character getChar just returned.
  void ungetChar(int C);
  // Steps over the stretch of the current line, from a token boundary, that
  // scan reads as identifiers, blanks and operator or bracket characters:
  // tokens it reports nothing for and reads no further than plain
  // characters for. Stops at a token boundary before the first character
  // it cannot tell so and before the blanks that lead to it, which scan
  // then reads as it always does.
  void skipQuietTokens();
  // Reads the line feed that follows the cursor past blanks, if one does,
  // as scan would: the newline token into Token; false otherwise, reading
  // nothing.
  bool takeNewline(TCppToken &Token);
  // Whether the next token, past blanks, is an identifier by its first
  // character.
  bool atIdentifier() const {
    if (!context || !cursor || pendingEnd)
      return false;
    const char *P = cursor;
    while (*P == ' ' || *P == '\t')
      ++P;
    unsigned char C = static_cast<unsigned char>(*P);
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
  }
  // Finishes a floating-point constant whose integer digits are in the text.
  int scanFloat(int C, TCppToken &Token);

private:
  // A character that getChar hands on as it is: not the end of the string,
  // a newline, a carriage return (nor one below them) or a backslash, which
  // may continue the line.
  static bool isPlainChar(unsigned char C) { return C > '\r' && C != '\\'; }
  // getChar for the other characters.
  int getSpecialChar();
  int scanNumber(int C, TCppToken &Token);
  int scanBlockComment();
  int scanLineComment();

  const char *begin;
  // Set when the end of the string was pushed back: the next getChar meets
  // the end again. The client's text is never written.
  bool pendingEnd = false;
};

#endif // GL_PARSER_PREPROCESSOR_CPPINPUT_H
