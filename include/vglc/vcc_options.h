/*===- vcc_options.h - The option tags of a LoadVCC compile -----*- C++ -*-===*\
|*                                                                            *|
|* VCC_OPTION_<Name>: the tag of each named option of a compile request's     *|
|* (tag, value) list, from the option table vcc_options.def (one row per tag: *|
|* value kind, handling, default and help text). The text form of an option   *|
|* list names the same options.                                               *|
|*                                                                            *|
\*===----------------------------------------------------------------------===*/
#ifndef VGLC_VCC_OPTIONS_H
#define VGLC_VCC_OPTIONS_H

#include <cstdint>

enum : uint32_t {
#define VCC_OPTION(Value, Name, Kind, Handling, Default, Help)                 \
  VCC_OPTION_##Name = Value,
#include "vcc_options.def"
#undef VCC_OPTION
};

#endif // VGLC_VCC_OPTIONS_H
