//===- PackCommand.h - vglc-meta pack ---------------------------*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_PACKCOMMAND_H
#define VGLC_TOOLS_VGLC_META_PACKCOMMAND_H

#include <string>
#include <vector>

// Args: OUT, then SLOT=FILE.o pairs. Exit code 0, or 2 with a message.
int runPack(const std::vector<std::string> &Args);

#endif // VGLC_TOOLS_VGLC_META_PACKCOMMAND_H
