//===- FuzzClient.h - An allocation-checking client for the fuzzers -*- C++ -*-//
//
// The client interface that the fuzz targets hand to the library: it answers
// the creation queries as the typical device of the tools, and it keeps
// every block it hands out. A release of a block it does not hold, a release
// with another kind than the allocation's, a null scratch word, or blocks
// left over once a request's results have been released end the process.
// Blocks above 64 MiB are refused, as by a driver short of memory.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_FUZZ_FUZZCLIENT_H
#define VGLC_FUZZ_FUZZCLIENT_H

#include "vglc/vglc.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace vglc_fuzz {

class FuzzClient {
public:
  static constexpr uint32_t PlainKind = 0xFFFFFFFFu;
  // Larger blocks are refused (the allocation answers null).
  static constexpr uint32_t MaxBlockSize = 64u << 20;

  FuzzClient();
  ~FuzzClient();
  FuzzClient(const FuzzClient &) = delete;
  FuzzClient &operator=(const FuzzClient &) = delete;

  VGLC_CLIENT_INTERFACE &interface() { return Interface; }
  VGLC_METADATA_FREE releaseRecord();

  // The IR-shader loader returns the blocks of a load that ran out of
  // client memory through the plain free callback, whatever their kind
  // (the context keeps no release callback); its target accepts that.
  void setPlainFreeTakesAnyKind(bool Any) { PlainFreeTakesAnyKind = Any; }

  size_t liveBlocks() const;
  // Fails Target when the live blocks differ from Expected.
  void expectLiveBlocks(const char *Target, size_t Expected) const;

private:
  static void *cbAllocKind(void *H, uint32_t Kind, uint32_t Size,
                           uint32_t *Scratch);
  static void *cbAlloc(void *H, uint32_t Size);
  static void cbFree(void *H, void *Block);
  static void cbPrint(void *H, const char *Text);
  static int cbQuery(void *H, uint32_t Id, VGLC_QUERY_RECORD *Record);
  static void cbRelease(void *H, uint32_t Kind, void *Pointer);
  static void cbUnused();

  void *record(uint32_t Kind, uint32_t Size);
  void drop(uint32_t Kind, void *Pointer);

  VGLC_CLIENT_INTERFACE Interface{};
  mutable std::mutex Lock;
  std::map<void *, uint32_t> Live; // block to kind
  bool PlainFreeTakesAnyKind = false;
};

} // namespace vglc_fuzz

#endif // VGLC_FUZZ_FUZZCLIENT_H
