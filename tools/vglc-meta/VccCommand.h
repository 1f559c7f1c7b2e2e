//===- VccCommand.h - vglc-meta vcc -----------------------------*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_VCCCOMMAND_H
#define VGLC_TOOLS_VGLC_META_VCCCOMMAND_H

#include <string>
#include <vector>

// Exit code: bit 0 of the compile's status, or 2 for a usage error.
int runVcc(const std::vector<std::string> &Args);

#endif // VGLC_TOOLS_VGLC_META_VCCCOMMAND_H
