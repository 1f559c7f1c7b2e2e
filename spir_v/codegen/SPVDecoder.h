//===- SPVDecoder.h - SPIR-V module decoding and dispatch -------*- C++ -*-===//
//
// SPVDecoder walks a SPIR-V module for its code generator: the header
// check, the code generator's pre-scan (which checks every instruction),
// the module-level section, then the bodies of the functions the selected
// entry point reaches in ascending id order, and the entry function last.
// Each instruction goes to the handler of its opcode group.
//
//===----------------------------------------------------------------------===//
#ifndef SPIR_V_CODEGEN_SPVDECODER_H
#define SPIR_V_CODEGEN_SPVDECODER_H

#include "spir_v/codegen/SPVCodegen.h"

#include <cstdint>
#include <vector>

class SPVModuleHeader {
public:
  static constexpr uint32_t Magic = 0x07230203;

  SPVModuleHeader(const uint32_t *Words, uint32_t ByteSize);
  // 1 when the header is acceptable; reasons go to Codegen's report.
  int validate(SPVCodegen &Codegen);

  uint32_t magic = 0, version = 0, idBound = 0;
  bool headerChecked = false;
  const uint32_t *words = nullptr;
  uint32_t byteSize = 0;
};

class SPVDecoder {
public:
  SPVDecoder(SPVCodegen *Codegen, const uint32_t *Words, uint32_t ByteSize,
             const char *EntryPointName);
  ~SPVDecoder();
  SPVDecoder(const SPVDecoder &) = delete;
  SPVDecoder &operator=(const SPVDecoder &) = delete;

  // 1 on success or when the compile is deferred, 0 on failure.
  int decode();
  int decodeModule();
  // Decodes the instructions from word First up to End.
  int decodeRange(uint32_t First, uint32_t End);

  SPVCodegen *codegen;
  std::unique_ptr<SPVModuleHeader> header;
  std::vector<uint32_t> reachableFunctions;
  SPVModuleLayout layout;
};

#endif // SPIR_V_CODEGEN_SPVDECODER_H
