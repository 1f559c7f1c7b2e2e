//===- FuzzClient.cpp - An allocation-checking client for the fuzzers -----===//
#include "FuzzClient.h"
#include "FuzzTargets.h"

#include "DeviceProfile.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace vglc_fuzz;

// Static callbacks recover the client from the handle set here and meet in two methods: record()
// allocates a block and enters it with its kind in Live, drop() checks the kind, frees the block
// and takes it out. Lock guards Live in both and in the count that expectLiveBlocks() compares.
// Plain allocations and frees carry PlainKind, so one map serves both callback pairs.
FuzzClient::FuzzClient() {
  Interface.family = 2;
  Interface.chipId = 0x05050100; // an Mk3 part, as the tests use
  Interface.chipRevision = 0;
  Interface.clientHandle = this;
  Interface.allocKind = cbAllocKind;
  Interface.alloc = cbAlloc;
  Interface.callback7 = cbUnused;
  Interface.callback8 = cbUnused;
  Interface.callback9 = cbUnused;
  Interface.free = cbFree;
  Interface.callback11 = cbUnused;
  Interface.callback12 = cbUnused;
  Interface.print = cbPrint;
  Interface.query = cbQuery;
  Interface.flags = 0;
}

FuzzClient::~FuzzClient() {
  for (auto &[P, Kind] : Live)
    std::free(P);
}

// The record points back at this client, so it must not be used after the client is gone.
VGLC_METADATA_FREE FuzzClient::releaseRecord() {
  VGLC_METADATA_FREE R;
  R.flags = VGLC_FREE_ALL;
  R.free = cbRelease;
  R.handle = this;
  return R;
}

size_t FuzzClient::liveBlocks() const {
  std::lock_guard<std::mutex> G(Lock);
  return Live.size();
}

// Takes no lock itself: liveBlocks() does, and std::mutex must not be locked twice by one thread.
void FuzzClient::expectLiveBlocks(const char *Target, size_t Expected) const {
  size_t N = liveBlocks();
  if (N != Expected)
    fail(Target, std::to_string(N) + " client blocks live, " +
                     std::to_string(Expected) + " expected (a leak or a lost "
                                                "release)");
}

void *FuzzClient::record(uint32_t Kind, uint32_t Size) {
  // A driver short of memory refuses big blocks; the library must take
  // the refusal, and the fuzzer stays within its memory limit.
  if (Size > MaxBlockSize)
    return nullptr;
  // Never zero-filled: the library must write what it reads back.
  void *P = std::malloc(Size ? Size : 1);
  if (!P)
    return nullptr;
  std::memset(P, 0xCD, Size);
  std::lock_guard<std::mutex> G(Lock);
  Live[P] = Kind;
  return P;
}

void FuzzClient::drop(uint32_t Kind, void *Pointer) {
  if (!Pointer)
    return;
  std::lock_guard<std::mutex> G(Lock);
  auto It = Live.find(Pointer);
  if (It == Live.end())
    fail("client", "release of a block the client does not hold (kind " +
                       std::to_string(Kind) + ")");
  // The exemption works one way: with the flag set, a kind 3 block may go through cbFree, but a
  // plain block released with kind 3 still fails.
  if (It->second != Kind && !(Kind == PlainKind && PlainFreeTakesAnyKind))
    fail("client", "block of kind " + std::to_string(It->second) +
                       " released with kind " + std::to_string(Kind));
  // Lock is held across both steps: malloc may hand this address to another thread at once, and
  // its record() must not enter it before the old entry is erased.
  std::free(Pointer);
  Live.erase(It);
}

void *FuzzClient::cbAllocKind(void *H, uint32_t Kind, uint32_t Size,
                              uint32_t *Scratch) {
  // Scratch is only tested for null, never written.
  if (!Scratch)
    fail("client", "allocation without a scratch word");
  return static_cast<FuzzClient *>(H)->record(Kind, Size);
}
void *FuzzClient::cbAlloc(void *H, uint32_t Size) {
  return static_cast<FuzzClient *>(H)->record(PlainKind, Size);
}
void FuzzClient::cbFree(void *H, void *Block) {
  static_cast<FuzzClient *>(H)->drop(PlainKind, Block);
}
void FuzzClient::cbPrint(void *, const char *) {}
int FuzzClient::cbQuery(void *, uint32_t Id, VGLC_QUERY_RECORD *Record) {
  return vglc_tools::answerTypicalDeviceQuery(Id, Record);
}
void FuzzClient::cbRelease(void *H, uint32_t Kind, void *Pointer) {
  static_cast<FuzzClient *>(H)->drop(Kind, Pointer);
}
void FuzzClient::cbUnused() { fail("client", "unused client callback called"); }
