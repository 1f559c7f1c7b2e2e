//===- PipelineCommand.h - vglc-meta pipeline -------------------*- C++ -*-===//
#ifndef VGLC_TOOLS_VGLC_META_PIPELINECOMMAND_H
#define VGLC_TOOLS_VGLC_META_PIPELINECOMMAND_H

#include <string>
#include <vector>

// vglc-meta pipeline SLOT=FILE.o... [--diff SLOT=FILE.o...]; the exit code.
int runPipeline(const std::vector<std::string> &Args);

#endif // VGLC_TOOLS_VGLC_META_PIPELINECOMMAND_H
