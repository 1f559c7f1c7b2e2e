//===- FillCommand.h - vglc-meta fill ---------------------------*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_FILLCOMMAND_H
#define VGLC_TOOLS_VGLC_META_FILLCOMMAND_H

#include <string>
#include <vector>

// Args: FILE.o [--layout NAME]. Exit code: bit 0 of the fill's status, or
// 2 with a message.
int runFill(const std::vector<std::string> &Args);

#endif // VGLC_TOOLS_VGLC_META_FILLCOMMAND_H
