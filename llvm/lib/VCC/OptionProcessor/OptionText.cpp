//===- OptionText.cpp - Compile options as Name=Value text ----------------===//
//
// Each entry becomes one pair, converted by the option's value kind and
// applied at once through the list processor. Values that need memory
// (strings, buffers, word arrays) are copied into the request's arena so
// that they outlive the text. Numbers are read with from_chars, never
// through the locale.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "OptionProcessor.h"
#include "OptionTable.h"

#include "../Interface/VCCContext.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringRef.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

using llvm::StringRef;

namespace vcc {

namespace {

// Turns Name=Value text into option pairs. parseOptionText splits the text into entries and stage
// blocks; applyEntry looks up the name, convert builds the value by its kind, and the result goes
// to processOptionList as a list of one pair. Stage blocks recurse into parseOptionText with
// CurrentStage set. The value parsers return 0 or a nonzero status, while the bool helpers return
// true on success, so the tests on them read the opposite way round.
constexpr uint32_t Refused = 64;
constexpr uint32_t NoMemory = 16;
// Has no closing bracket because attributes may follow; parseOptionText checks the character after
// it.
constexpr StringRef StageElement = "<CompilerStageOptionList";
constexpr StringRef StageEndTag = "</CompilerStageOptionList>";

struct EnumName {
  const char *Name;
  uint32_t Value;
};

const EnumName ClientIDs[] = {{"D3D11", 0}, {"D3D12", 1}};
// Value 4 is left out, matching the empty place in the dump's family table.
const EnumName Families[] = {{"Mk2", 0}, {"Mk1", 1}, {"Mk3", 2},
                             {"Mk4", 3}, {"Mk7", 5}, {"Mk6", 6}};
// Numbering restarts with each prefix: "Mk2d" and "Mk1b" are both 0, so a value alone does not
// tell the name.
const EnumName Chips[] = {
    {"Mk2d", 0},  {"Mk2e", 1},  {"Mk2a", 2},  {"Mk2b", 3},  {"Mk2c", 4},
    {"Mk1b", 0},  {"Mk1a", 1},  {"Mk3k", 0},  {"Mk3l", 1},  {"Mk3a", 2},
    {"Mk3h", 3},  {"Mk3m", 4},  {"Mk3c", 5},  {"Mk3d", 6},  {"Mk3j", 7},
    {"Mk3n", 8},  {"Mk3i", 9},  {"Mk3f", 10}, {"Mk3e", 11}, {"Mk3g", 12},
    {"Mk3b", 13}, {"Mk4k", 0},  {"Mk4e", 1},  {"Mk4l", 2},  {"Mk4b", 3},
    {"Mk4o", 4},  {"Mk4a", 5},  {"Mk4m", 6},  {"Mk4f", 7},  {"Mk4n", 8},
    {"Mk4j", 9},  {"Mk4h", 10}, {"Mk4c", 11}, {"Mk4d", 12}, {"Mk4p", 13},
    {"Mk4i", 14}, {"Mk4g", 15}, {"Mk5a", 0},  {"Mk5b", 0}};

bool isSpace(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\v' || C == '\f' ||
         C == '\r';
}
// Narrower than isSpace: a vertical tab or form feed is skipped between entries but does not end
// one.
bool isEntryBreak(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

void send(CompileRequest *R, const std::string &Text) {
  forwardDebugString(R->Context, Text.c_str());
}

// Created on first use and owned by the request, so converted values stay valid after the text is
// gone.
llvm::BumpPtrAllocator &arena(CompileRequest *R) {
  if (!R->Arena)
    R->Arena = std::make_unique<llvm::BumpPtrAllocator>();
  return *R->Arena;
}

// A count of 0 still allocates one element.
template <typename T> T *allocateIn(CompileRequest *R, size_t Count) {
  return arena(R).Allocate<T>(Count ? Count : 1);
}

// An unsigned number with radix prefix: "0x" hexadecimal, "0b" binary, a
// leading "0" octal, else decimal; below 2^32.
bool parseRadixNumber(StringRef S, uint32_t &Out) {
  // from_chars takes no prefix, so the prefix picks the base and is cut off: "0x10" is 16, "0b101"
  // is 5, "010" is 8. A lone "0" stays decimal, as cutting it would leave nothing.
  int Base = 10;
  if (S.starts_with("0x") || S.starts_with("0X")) {
    Base = 16;
    S = S.drop_front(2);
  } else if (S.starts_with("0b") || S.starts_with("0B")) {
    Base = 2;
    S = S.drop_front(2);
  } else if (S.size() > 1 && S[0] == '0') {
    Base = 8;
    S = S.drop_front(1);
  }
  if (S.empty())
    return false;
  uint64_t V = 0;
  auto [Ptr, Ec] = std::from_chars(S.begin(), S.end(), V, Base);
  // The whole text must be digits of the base, so "08" and "12k" are refused, as is anything above
  // 32 bits.
  if (Ec != std::errc() || Ptr != S.end() || V > 0xFFFFFFFFull)
    return false;
  Out = uint32_t(V);
  return true;
}

// Must name the same options as radixPrefixed in the dump, which writes them in the form read
// here.
bool isRadixPrefixed(StringRef Name) {
  return Name == "BGESize" || Name == "BGECount" ||
         Name == "BGESamplerStride" || Name == "BGEResourceStride" ||
         Name == "SOGESize" || Name == "SOBGESize" || Name == "SOGECount" ||
         Name == "SOBGECount" || Name == "RasterizedStream";
}

// Message is set only when the result is true.
bool isListOnly(uint32_t Tag, const char *&Message) {
  switch (Tag) {
  case TagOptionList:
    Message = "OptionList parsing is unsupported\n";
    return true;
  case TagLLVMOptionStrings:
    Message = "OptStrings parsing is unsupported\n";
    return true;
  case TagVCCOptionStringList:
    Message = "ROptStrings parsing is unsupported\n";
    return true;
  case TagCompilerStageOptionList:
    Message = "SOptionList parsing is unsupported\n";
    return true;
  case TagVCCStageOptionStringList:
    Message = "SROptStrings parsing is unsupported\n";
    return true;
  default:
    return false;
  }
}

// Output and description names: recognized and passed over.
bool isSkipped(uint32_t Tag) {
  // Entries with these tags return status 0 before their value is looked at, so even a malformed
  // value gives no message.
  return Tag == TagProgramBinaryResult || Tag == TagDriverDataResult ||
         (Tag >= 0x0300 && Tag <= 0x0306) || Tag == 0x030A ||
         Tag == TagOutputCompileStats || Tag == TagNamedCompileStats ||
         Tag == TagOutputInstStats || Tag == TagOutputBinningInstStats ||
         Tag == TagOutputD3D10ShaderStats || (Tag >= 0x0903 && Tag <= 0x0910) ||
         (Tag >= 0x0913 && Tag <= 0x0915) || (Tag >= 0x0B04 && Tag <= 0x0B09);
}

bool parseEnum(CompileRequest *R, const OptionInfo &O, StringRef Value,
               uint32_t &Out) {
  // A number is tried first and not checked against the names, which also covers the dump's
  // "D3D12:1". Names are compared without regard to case.
  if (parseWordList(Value.data(), Value.size(), &Out, 1, false) == 0)
    return true;
  llvm::ArrayRef<EnumName> Names;
  const char *Heading;
  if (O.Tag == TagClientID) {
    Names = ClientIDs;
    Heading = "Currently available ClientIDs are: \n";
  } else if (O.Tag == TagASICFamily) {
    Names = Families;
    Heading = "Currently available ASICFamilys are: \n";
  } else {
    Names = Chips;
    Heading = "Currently available ASICIDs are: \n";
  }
  for (const EnumName &N : Names)
    if (Value.equals_insensitive(N.Name)) {
      Out = N.Value;
      return true;
    }
  send(R, Heading);
  for (const EnumName &N : Names)
    send(R, std::string("\t") + N.Name + "\n");
  return false;
}

// Words of a sized buffer or DX11 binary: Count words of Value into the
// arena, refused before allocating when the text cannot hold them.
bool parseWords(CompileRequest *R, StringRef Value, uint64_t Count,
                bool RestAllowed, uint32_t *&Words) {
  // A word takes at least one character, so a larger count cannot be met. This keeps a huge size
  // in a short text from causing a huge allocation.
  if (Count > Value.size() + 1)
    return false;
  Words = allocateIn<uint32_t>(R, size_t(Count));
  return parseWordList(Value.data(), Value.size(), Words, unsigned(Count),
                       RestAllowed) == 0;
}

// Converts Value by O's kind; false (after any messages of the kind) when
// the kind refuses it.
bool convert(CompileRequest *R, const OptionInfo &O, StringRef Value,
             uintptr_t &Out) {
  uint32_t W[6];
  switch (O.Kind) {
  case OptionKind::Bool:
    // A name alone, or with nothing after "=", switches the option on.
    if (Value.empty() || Value.equals_insensitive("true")) {
      Out = 1;
      return true;
    }
    if (Value.equals_insensitive("false")) {
      Out = 0;
      return true;
    }
    if (parseWordList(Value.data(), Value.size(), W, 1, false))
      return false;
    Out = W[0] != 0;
    return true;
  case OptionKind::U32:
    // The two branches read a leading zero differently: "010" is 8 for the radix options and 10
    // for the others.
    if (isRadixPrefixed(O.Name)) {
      StringRef Number = Value.contains(':') ? Value.split(':').second : Value;
      if (!parseRadixNumber(Number, W[0]))
        return false;
    } else if (parseWordList(Value.data(), Value.size(), W, 1, false)) {
      return false;
    }
    Out = W[0];
    return true;
  case OptionKind::Float: {
    // Tried first so that the dump's "1.000000e+00:0x3f800000" restores the exact bits. Digits
    // alone are therefore a bit pattern as well: "1" stores the bits 1, while "1.0" stores
    // 0x3f800000.
    if (parseWordList(Value.data(), Value.size(), W, 1, false) == 0) {
      Out = W[0];
      return true;
    }
    // from_chars accepts neither leading space nor "+". Text it cannot read gives 0.0 and does not
    // count as refused.
    StringRef S = Value.ltrim(" \t\n\v\f\r");
    S.consume_front("+");
    double D = 0.0;
    if (std::from_chars(S.begin(), S.end(), D).ec != std::errc())
      D = 0.0;
    float F = float(D);
    uint32_t Bits;
    std::memcpy(&Bits, &F, sizeof(Bits));
    Out = Bits;
    return true;
  }
  case OptionKind::String:
  case OptionKind::Text:
    return parseTextValue(R, Value.data(), Value.size(), &Out) == 0;
  case OptionKind::SizedBuffer:
    return parseSizedBuffer(R, Value.data(), Value.size(), &Out) == 0;
  case OptionKind::StageLimits:
  case OptionKind::MaskPair: {
    // Out points to the words in the arena, six for the stage limits or two for the mask pair, and
    // the text must give exactly that many.
    unsigned N = O.Kind == OptionKind::StageLimits ? 6 : 2;
    uint32_t *Words;
    if (!parseWords(R, Value, N, false, Words))
      return false;
    Out = reinterpret_cast<uintptr_t>(Words);
    return true;
  }
  case OptionKind::Enum:
    if (!parseEnum(R, O, Value, W[0]))
      return false;
    Out = W[0];
    return true;
  case OptionKind::DX11Binary: {
    // First pass: reads just the version token and the word count, leaving the rest for the second
    // pass.
    if (parseWordList(Value.data(), Value.size(), W, 2, true)) {
      send(R, "Expected at least 2 dwords for DX11SB value.\n");
      return false;
    }
    uint32_t *Words;
    // The count includes the two leading words, hence the minimum of 2. The second pass starts
    // again at the beginning, so "0x50,4,1,2" gives four words.
    if (W[1] < 2 || !parseWords(R, Value, W[1], false, Words)) {
      send(R, "Expected format of VerTok,SizeInDWORDS,Code for DX11SB value.\n");
      return false;
    }
    Out = reinterpret_cast<uintptr_t>(Words);
    return true;
  }
  // Kinds without a text form end up in the "Unable to parse" message.
  default:
    return false;
  }
}

uint32_t applyEntry(CompileRequest *R, StringRef Name, StringRef Value,
                    bool &Stop) {
  const OptionInfo *O = findOption(Name);
  if (!O) {
    send(R, "Unrecognized VCC Compile option '" + Name.str() + "' ignored.\n");
    // The help listing is sent once per request, however many unknown names follow.
    if (!R->HelpShown) {
      R->HelpShown = true;
      for (const std::string &Line : helpListing())
        send(R, Line);
    }
    return 2;
  }
  const char *Message;
  if (isListOnly(O->Tag, Message)) {
    send(R, Message);
    // Ends the whole text, not just this entry.
    Stop = true;
    return 1;
  }
  if (isSkipped(O->Tag))
    return 0;
  uintptr_t V = 0;
  // A refused value is reported by message only; the status stays 0.
  if (!convert(R, *O, Value, V)) {
    send(R, "Unable to parse " + Name.str() + " value '" + Value.str() +
                "', option ignored.\n");
    return 0;
  }
  // The pair and its list can live on the stack because they are applied before this returns. The
  // list takes one level of the nesting limit while it is open.
  TagValuePair Pair{O->Tag, V};
  TagValueList List{&Pair, 1};
  return processOptionList(R, &List);
}

// The stage number of a block's attribute text.
int32_t stageOf(StringRef Content) {
  // Splits the attribute text at blanks and slashes; the last "stage=" wins.
  // stage="TessControlShader:1" gives 1, with quotes and name dropped. A missing attribute or
  // unreadable number gives stage 0.
  StringRef Value;
  bool Found = false;
  while (!Content.empty()) {
    size_t Break = Content.find_first_of(" \n\r\t/");
    StringRef Token = Content.substr(0, Break);
    Content = Break == StringRef::npos ? StringRef() : Content.substr(Break + 1);
    if (Token.starts_with("stage=")) {
      Value = Token.drop_front(6).trim('"');
      Found = true;
    }
  }
  if (!Found)
    return 0;
  if (Value.contains(':'))
    Value = Value.split(':').second;
  uint32_t N;
  return parseRadixNumber(Value, N) ? int32_t(N) : 0;
}

// Reads a stage block at P; false when it is not one (no ">" or no end
// tag), with Next after the block otherwise.
bool readStageBlock(CompileRequest *R, StringRef Text, uint32_t &Status,
                    size_t &Next) {
  // Returning false leaves the text unconsumed, and the caller then reads it as an ordinary entry.
  size_t Gt = Text.find('>', StageElement.size());
  if (Gt == StringRef::npos)
    return false;
  StringRef Content = Text.slice(StageElement.size(), Gt);
  // An element closed with "/>" has no body, so it is stepped over and nothing is applied.
  if (Content.ends_with("/")) {
    Next = Gt + 1;
    return true;
  }
  size_t End = Text.find(StageEndTag, Gt + 1);
  if (End == StringRef::npos)
    return false;
  StringRef Body = Text.slice(Gt + 1, End);
  // Holds only for the body, so entries after the block are outside any stage again. Next counts
  // from the start of Text, not of the body.
  R->CurrentStage = stageOf(Content);
  Status |= parseOptionText(R, Body.data(), Body.size());
  R->CurrentStage = -1;
  Next = End + StageEndTag.size();
  return true;
}

} // namespace

std::vector<std::string> helpListing() {
  std::vector<std::string> Lines{"Currently available options are: \n"};
  for (const OptionInfo &O : getOptionTable())
    if (O.HelpText)
      Lines.push_back(formatHelpLine(O));
  return Lines;
}

const char *skipSpaceAndComments(const char *Text, const char *End) {
  for (;;) {
    while (Text < End && isSpace(*Text))
      ++Text;
    StringRef Rest(Text, size_t(End - Text));
    if (!Rest.starts_with("<!--"))
      return Text;
    // The search starts after the opening mark, so that "<!-->" does not close itself with its own
    // dashes.
    size_t Close = Rest.find("-->", 4);
    // An unclosed comment is handed back and is then read as an entry.
    if (Close == StringRef::npos)
      return Text;
    Text += Close + 3;
  }
}

uint32_t parseWordList(const char *Text, size_t Length, uint32_t *Words,
                       unsigned Count, bool RestAllowed) {
  StringRef Rest(Text, Length);
  unsigned Filled = 0;
  // One token may fill several words, so the loop counts words, not tokens. With a Count of 0 it
  // succeeds without reading anything.
  while (Filled < Count) {
    if (Rest.empty())
      return Refused;
    auto [Token, After] = Rest.split(',');
    bool HadComma = Token.size() < Rest.size();
    // Taken before the label is cut from Token, and it keeps the comma. So "5," still has a rest
    // and is refused for one word unless RestAllowed is set.
    StringRef Tail = HadComma ? Rest.substr(Token.size()) : StringRef();
    Rest = After;
    // Empty tokens between commas are skipped: "1,,2" gives two words.
    if (Token.empty())
      continue;
    // A label is dropped, which is how "Size:0x8" and "VS:0x10" are read.
    if (Token.contains(':'))
      Token = Token.split(':').second;
    Token = Token.trim(" \t\n\r");
    if (Token.starts_with("0x")) {
      StringRef Digits = Token.drop_front(2);
      if (Digits.empty() || Digits.find_if_not(llvm::isHexDigit) != StringRef::npos)
        return Refused;
      // Up to 8 digits make one word; longer runs must divide into groups of 8.
      // "0x0000000100000002" gives the words 1 and 2.
      if (Digits.size() > 8 && Digits.size() % 8)
        return Refused;
      for (size_t I = 0; I < Digits.size() && Filled < Count; I += 8) {
        uint32_t V = 0;
        StringRef Chunk = Digits.substr(I, 8);
        std::from_chars(Chunk.begin(), Chunk.end(), V, 16);
        Words[Filled++] = V;
      }
    } else {
      if (Token.empty() || Token.find_if_not(llvm::isDigit) != StringRef::npos)
        return Refused;
      uint64_t V = 0;
      auto [Ptr, Ec] = std::from_chars(Token.begin(), Token.end(), V);
      if (Ec != std::errc() || Ptr != Token.end())
        return Refused;
      Words[Filled++] = uint32_t(V);
    }
    if (Filled == Count && !RestAllowed && !Tail.empty())
      return Refused;
  }
  return 0;
}

uint32_t parseTextValue(CompileRequest *R, const char *Text, size_t Length,
                        uintptr_t *Value) {
  // One pass: each "{space}" becomes a blank.
  static constexpr llvm::StringLiteral Escape = "{space}";
  std::string S;
  S.reserve(Length);
  for (StringRef Rest(Text, Length); !Rest.empty();) {
    size_t At = Rest.find(Escape);
    // find returns npos when no escape is left, and the minimum then takes the whole rest.
    S.append(Rest.data(), std::min(At, Rest.size()));
    if (At == StringRef::npos)
      break;
    S += ' ';
    // Goes on behind the escape, so a blank just written cannot become part of another match.
    Rest = Rest.drop_front(At + Escape.size());
  }
  char *Copy = allocateIn<char>(R, S.size() + 1);
  if (!Copy)
    return NoMemory;
  // Copies the terminator too, since the value is read as a C string.
  std::memcpy(Copy, S.c_str(), S.size() + 1);
  *Value = reinterpret_cast<uintptr_t>(Copy);
  return 0;
}

uint32_t parseSizedBuffer(CompileRequest *R, const char *Text, size_t Length,
                          uintptr_t *Value) {
  StringRef V(Text, Length);
  uint32_t Size;
  // Reads only the size in bytes; the data words may follow.
  if (parseWordList(Text, Length, &Size, 1, true)) {
    send(R, "Expected at least 1 dword for CSizedBuf value.\n");
    return Refused;
  }
  // One word for the size plus the data rounded up to whole words: 8 bytes need 1 + 2 = 3, and 5
  // bytes also need 3. The sum is done in 64 bits because a size near 2^32 would wrap.
  uint64_t Count = 1 + (uint64_t(Size) + 3) / 4;
  uint32_t *Words;
  // A zero size allows a rest, since the dump writes "Size:0x0," with the comma.
  if (!parseWords(R, V, Count, Size == 0, Words)) {
    send(R, "Expected format of SizeInBytes,Dwords for CSizedBuf value.\n");
    return Refused;
  }
  auto *Record = allocateIn<VCCSizedBuffer>(R, 1);
  // Word 0 is the size itself, so the data starts at word 1. Both the words and the record live in
  // the arena.
  Record->data = Size ? Words + 1 : nullptr;
  Record->size = Size;
  *Value = reinterpret_cast<uintptr_t>(Record);
  return 0;
}

uint32_t parseOptionText(CompileRequest *R, const char *Text, size_t Length) {
  if (!R || !Text || Length == 0)
    return 0;
  // Texts and lists share this stack, so a text inside a list inside a text counts as three
  // levels.
  if (R->OpenLists.size() >= MaxOptionDepth) {
    send(R, "Option lists nested too deeply or in a cycle, list not "
            "applied.\n");
    return 5;
  }
  R->OpenLists.push_back(Text);
  const char *End = Text + Length;
  const char *P = Text;
  uint32_t Status = 0;
  bool Stop = false;
  while (!Stop) {
    P = skipSpaceAndComments(P, End);
    if (P >= End)
      break;
    StringRef Rest(P, size_t(End - P));
    // The character after the element name is checked so that a longer name with the same
    // beginning is not taken for a stage block.
    if (Rest.starts_with(StageElement) && Rest.size() > StageElement.size() &&
        StringRef(">/ \t\n\r").contains(Rest[StageElement.size()])) {
      size_t Next;
      if (readStageBlock(R, Rest, Status, Next)) {
        P += Next;
        continue;
      }
    }
    size_t Break = 0;
    while (Break < Rest.size() && !isEntryBreak(Rest[Break]))
      ++Break;
    StringRef Entry = Rest.substr(0, Break);
    // Steps over the break character as well; at the end of the text there is none.
    P += Break < Rest.size() ? Break + 1 : Break;
    if (Entry.empty())
      continue;
    // Splits at the first "=", so the value may contain more of them. Without one the value is
    // empty.
    auto [Name, Value] = Entry.split('=');
    uint32_t S = applyEntry(R, Name, Value, Stop);
    // When a list-only name stops the text, its status replaces those gathered so far. Entries
    // already applied stay applied.
    Status = Stop ? S : Status | S;
  }
  R->OpenLists.pop_back();
  return Status;
}

} // namespace vcc
