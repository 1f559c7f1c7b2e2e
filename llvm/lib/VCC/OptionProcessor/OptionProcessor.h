//===- OptionProcessor.h - Compile options into a request -------*- C++ -*-===//
//
// The option list processor applies tag/value pairs to a compile request;
// the text parser turns Name=Value text into pairs and applies them through
// it, so that both forms end in the same fields.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_OPTIONPROCESSOR_OPTIONPROCESSOR_H
#define VGLC_VCC_OPTIONPROCESSOR_OPTIONPROCESSOR_H

#include "../Interface/CompileRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vcc {

// Nested lists, stage lists and option texts deeper than this, or a list
// that holds itself, are not applied (status 5).
constexpr unsigned MaxOptionDepth = 32;

uint32_t processOptionList(CompileRequest *R, const TagValueList *List);

// The option dump of the trace: the entries of a compile option list, and
// one entry (a text value as it is, other values in the hex-word form).
void dumpCompileOptions(InstrumentationSettings *S, uint32_t Profiles,
                        VCCContext *Ctx, const TagValueList *List);
// The same for the creation and destruction lists of a context.
void dumpContextOptions(InstrumentationSettings *S, uint32_t Profiles,
                        VCCContext *Ctx, const TagValueList *List);
void dumpOptionEntry(InstrumentationSettings *S, uint32_t Profiles,
                     VCCContext *Ctx, const char *Name, size_t NameLength,
                     const void *Value, size_t ValueLength, bool ValueIsText);
uint32_t addMetadataRequest(CompileRequest *R, const VCCMetadataRequest *Req,
                            uint32_t Slot);

uint32_t parseOptionText(CompileRequest *R, const char *Text, size_t Length);
// 0, or 64 when Text does not give Count words (or leaves a rest it may
// not).
uint32_t parseWordList(const char *Text, size_t Length, uint32_t *Words,
                       unsigned Count, bool RestAllowed);
uint32_t parseTextValue(CompileRequest *R, const char *Text, size_t Length,
                        uintptr_t *Value);
uint32_t parseSizedBuffer(CompileRequest *R, const char *Text, size_t Length,
                          uintptr_t *Value);
const char *skipSpaceAndComments(const char *Text, const char *End);

// The help listing, one text per line, the heading first.
std::vector<std::string> helpListing();

// The parser LLVMOptionStrings go through: it parses every element and
// returns one line per refused element. Set by the library at load time.
using LLVMOptionParser = std::vector<std::string> (*)(int Argc, char **Argv);
void setLLVMOptionParser(LLVMOptionParser Parser);

} // namespace vcc

#endif // VGLC_VCC_OPTIONPROCESSOR_OPTIONPROCESSOR_H
