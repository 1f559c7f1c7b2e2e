//===- ClientOptions.cpp - Options a driver sets, by name -----------------===//
#include "ClientOptions.h"

#include "vglc/vglc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vglc_tools {

namespace {

struct WordOption {
  const char *Name;
  unsigned Word, Bit, Width;
};
// Both macros turn an entry of the included list into a row, with #Name making the spelling a user
// types the same as the list's; a flag is a row of width 1.
const WordOption WordOptions[] = {
#define VGLC_OPTION_BIT(Word, Bit, Name) {#Name, Word, Bit, 1},
#define VGLC_OPTION_FIELD(Word, Bit, Width, Name) {#Name, Word, Bit, Width},
#include "gl_core/ShaderOptions.def"
};

struct DebugOption {
  const char *Name;
  uint32_t Bit;
};
// Code-generation options 5 and 6, set from the debug-control word.
const DebugOption DebugOptions[] = {
    {"validateObject", VGLC_DEBUG_VALIDATE},
    {"skipCodeGen", VGLC_DEBUG_SKIP_CODEGEN},
};

// A whole decimal or 0x-hexadecimal number of 32 bits.
bool parseNumber(const std::string &Text, uint64_t &Value) {
  if (Text.empty() || Text[0] == '-' || Text[0] == '+' || Text[0] == ' ')
    return false;
  // strtoull sets errno on overflow but does not reset it on success, so a stale value would
  // reject a good number.
  errno = 0;
  char *End = nullptr;
  unsigned long long V = std::strtoull(Text.c_str(), &End, 0);
  // A nonzero *End means text is left over, as in "12x". The 64-bit V lets 0x100000000 be seen as
  // too large instead of wrapping to 0.
  if (errno || !End || *End || V > 0xFFFFFFFFull)
    return false;
  Value = V;
  return true;
}

// The on/off value of option Name: on without a value, else 0/1/true/false.
bool parseFlag(const std::string &Name, bool HasValue, const std::string &Text,
               bool &On, std::string &Error) {
  On = true;
  if (!HasValue || Text == "1" || Text == "true")
    return true;
  if (Text == "0" || Text == "false") {
    On = false;
    return true;
  }
  Error = "option '" + Name + "' takes 0 or 1, not '" + Text + "'";
  return false;
}

} // namespace

bool applyClientOption(const std::string &Spec, ClientSettings &S,
                       std::string &Error) {
  // Only the first '=' splits. Without one, substr(0, npos) takes the whole text as the name, and
  // HasValue keeps "NAME" apart from "NAME=".
  size_t Eq = Spec.find('=');
  std::string Name = Spec.substr(0, Eq);
  bool HasValue = Eq != std::string::npos;
  std::string Value = HasValue ? Spec.substr(Eq + 1) : "";
  for (const DebugOption &D : DebugOptions) {
    if (Name != D.Name)
      continue;
    bool On;
    if (!parseFlag(Name, HasValue, Value, On, Error))
      return false;
    S.DebugControl = On ? (S.DebugControl | D.Bit) : (S.DebugControl & ~D.Bit);
    return true;
  }
  for (const WordOption &O : WordOptions) {
    if (Name != O.Name)
      continue;
    // Computed in 64 bits so that a width of 32 does not overflow the shift. Width 2 at bit 4
    // gives (4 - 1) << 4 = 0x30.
    uint32_t Mask = uint32_t(((uint64_t(1) << O.Width) - 1) << O.Bit);
    uint64_t V = 1;
    if (O.Width == 1) {
      bool On;
      if (!parseFlag(Name, HasValue, Value, On, Error))
        return false;
      V = On;
    } else if (!HasValue || !parseNumber(Value, V) ||
               V >= (uint64_t(1) << O.Width)) {
      Error = "option '" + Name + "' needs a value from 0 to " +
              std::to_string((1u << O.Width) - 1) +
              (HasValue ? ", not '" + Value + "'" : std::string());
      return false;
    }
    // The field's earlier bits go first, so the last of several settings for a name wins. With
    // mask 0x30 and value 2, SetBits gains 0x20.
    S.SetBits[O.Word] = (S.SetBits[O.Word] & ~Mask) | uint32_t(V << O.Bit);
    // The field's zero bits are recorded too, here 0x10, so apply() replaces the whole field: a
    // client's 3 becomes 2 and not 3 | 2. SetBits and ClearBits never overlap within the field.
    S.ClearBits[O.Word] = (S.ClearBits[O.Word] & ~Mask) | (Mask & ~uint32_t(V << O.Bit));
    return true;
  }
  Error = Name.empty() ? std::string("--option needs a name")
                       : "unknown option name '" + Name + "'";
  return false;
}

std::vector<std::string> clientOptionNames() {
  std::vector<std::string> Names;
  for (const WordOption &O : WordOptions)
    Names.push_back(O.Name);
  for (const DebugOption &D : DebugOptions)
    Names.push_back(D.Name);
  return Names;
}

DeviceChip defaultDeviceChip() { return DeviceChip{0x05050100u, 2}; }

bool parseDeviceChip(const std::string &Text, DeviceChip &Chip,
                     std::string &Error) {
  uint64_t V = 0;
  if (!parseNumber(Text, V)) {
    Error = "chip '" + Text + "' is no 32-bit chip identifier";
    return false;
  }
  // Generation 3 is Mk1 (family 0), 7 is Mk5 (family 4).
  unsigned Generation = unsigned(V >> 24) & 0xFF;
  // The top byte is the generation: 0x05050100 gives 5, hence family 2, the pair defaultDeviceChip
  // returns.
  if (Generation < 3 || Generation > 7) {
    Error = "chip '" + Text + "' is of no GPU generation (Mk1 to Mk5: " +
            "identifiers 0x03000000 to 0x07ffffff)";
    return false;
  }
  // Chip is written only after both checks, so a refused text leaves it as it was.
  Chip.ChipId = uint32_t(V);
  Chip.Family = int32_t(Generation - 3);
  return true;
}

} // namespace vglc_tools
