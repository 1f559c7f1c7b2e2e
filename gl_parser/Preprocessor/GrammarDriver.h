//===- GrammarDriver.h - Grammar driver and the preprocessor's entry -*- C++
//-*-//
//
// The compile driver reaches the preprocessor and the grammar of a shader's
// version through a grammar driver: it sets the preprocessor up, runs it over
// the version preamble and the shader's strings, and tears it down. The
// generated scanners pull preprocessed text from it one token at a time
// (readInput). The subclasses of the two grammars supply the scanner set-up,
// the parse and the scanner clean-up.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMARDRIVER_H
#define GL_PARSER_PREPROCESSOR_GRAMMARDRIVER_H

class TCppContext;
class TParseContextBase;

class TGrammarDriver {
public:
  TGrammarDriver() = default;
  virtual ~TGrammarDriver();
  TGrammarDriver(const TGrammarDriver &) = delete;
  TGrammarDriver &operator=(const TGrammarDriver &) = delete;

  // Releases the active scanner's state; 0.
  virtual int cleanupScanner() = 0;
  // Runs the grammar over the preprocessed text; 0 when it parsed.
  virtual int parse(TParseContextBase &ParseContext) = 0;
  // Attaches the grammar's scanner to the preprocessor: sets isEssl3,
  // lineLocation, restartScanner (and scannerState).
  virtual void setupScanner(TCppContext &Context) = 0;

  int initPreprocessor(TParseContextBase &ParseContext,
                       bool DefineFragmentPrecisionHigh);
  int startPreprocessing();
  // 0 when the grammar parsed the strings without error, 1 otherwise.
  int parseStrings(const char *const *Strings, int Count,
                   TParseContextBase *ParseContext, int GlPrefixFlag);
  int finishPreprocessor();

  // The token feed: writes the text of one preprocessed token and a NUL into
  // Buffer and returns its length; 0 at the end of the input.
  int readInput(char *Buffer, int Room);

  TCppContext *cppContext = nullptr;
  bool allowLateExtension = false;
};

#endif // GL_PARSER_PREPROCESSOR_GRAMMARDRIVER_H
