//===- ObjectCommand.h - vglc-meta object -----------------------*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_OBJECTCOMMAND_H
#define VGLC_TOOLS_VGLC_META_OBJECTCOMMAND_H

#include <string>
#include <vector>

// Args: FILE.o [--diff F2] [--listing]. Exit code: the tool's status bit 0,
// 1 as well when the diff found differences; 2 on a usage error.
int runObject(const std::vector<std::string> &Args);

#endif // VGLC_TOOLS_VGLC_META_OBJECTCOMMAND_H
