//===- TestClient.h - A recording client of the compiler interface -*- C++ -*-===//
//
// The client every interface test uses: its callbacks record each allocation,
// release, print and device query. A release of an unknown block (a double
// free), a release with another kind than the allocation's, or a block still
// allocated when the client goes away fails the running test. Device queries
// are answered from a table that a test can change.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_TESTCLIENT_H
#define VGLC_TESTS_TESTCLIENT_H

#include "vglc/vglc.h"

#include <array>
#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vglc_test {

class TestClient {
public:
  // Kind recorded for blocks of the plain allocate callback.
  static constexpr uint32_t PlainKind = 0xFFFFFFFFu;

  struct Block {
    uint32_t Kind;
    uint32_t Size;
  };
  struct Release {
    uint32_t Kind;
    void *Pointer;
  };
  struct Query {
    uint32_t Id;
    uint32_t Type;
  };

  // The default chip is an Mk3 part (mk3a, revision 0), family code 2.
  explicit TestClient(uint32_t ChipId = 0x05050100, int32_t Family = 2);
  ~TestClient();
  TestClient(const TestClient &) = delete;
  TestClient &operator=(const TestClient &) = delete;

  VGLC_CLIENT_INTERFACE &interface() { return Interface; }
  // A release record for the release functions, with this client's callback.
  VGLC_METADATA_FREE releaseRecord(uint32_t Flags);

  // Allocates a block the way the library does (allocate-with-kind).
  void *allocate(uint32_t Kind, uint32_t Size);
  char *allocateString(uint32_t Kind, const char *Text);

  // Answers of the query callback: value words by query id (0 otherwise).
  void setQueryAnswer(uint32_t Id, uint32_t V0, uint32_t V1 = 0,
                      uint32_t V2 = 0);
  // Answers every creation query as the typical device of the tools does
  // (resource limits of an OpenGL ES 3.2 part, every extension offered).
  void answerAsTypicalDevice();
  // Called with the query id after each query has been answered (outside
  // the client's lock), so that a test can call back into the library from
  // inside a callback.
  void setQueryHook(std::function<void(uint32_t Id)> Hook) {
    QueryHook = std::move(Hook);
  }
  // Called with the text of each print after it has been recorded (outside
  // the client's lock).
  void setPrintHook(std::function<void(const char *Text)> Hook) {
    PrintHook = std::move(Hook);
  }
  // Called with the kind of each allocation (PlainKind for the plain
  // callback) before it is made (outside the client's lock); a hook may
  // throw, as a client's allocator may.
  void setAllocateHook(std::function<void(uint32_t Kind)> Hook) {
    AllocateHook = std::move(Hook);
  }
  // Allocations made through either callback so far (refused ones too).
  size_t allocationCount() const { return Allocations; }
  // Only the allocation numbered N from now (0 the next one) is refused;
  // -1 ends it.
  void refuseAllocationAt(long N) {
    RefuseAt = N < 0 ? -1 : long(Allocations) + N;
  }
  // Allocate-with-kind or plain allocations fail from now on.
  void setAllocationsFail(bool Fail) { AllocationsFail = Fail; }
  // Only allocations of Kind (PlainKind for the plain callback) fail; the
  // others still succeed. clearFailingKind ends it.
  void setFailingKind(uint32_t Kind) {
    FailingKind = Kind;
    HasFailingKind = true;
  }
  void clearFailingKind() { HasFailingKind = false; }
  // Leak check at destruction (on by default).
  void setCheckLeaks(bool Check) { CheckLeaks = Check; }

  std::vector<Query> queries() const;
  std::vector<Release> releases() const;
  std::string printed() const;
  // The text of every print call, one entry per call.
  std::vector<std::string> printCalls() const;
  size_t liveBlocks() const;
  size_t liveBlocks(uint32_t Kind) const;
  void clearRecords();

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
  void drop(uint32_t Kind, void *Pointer, bool Plain);

  VGLC_CLIENT_INTERFACE Interface{};
  mutable std::mutex Lock;
  std::map<void *, Block> Live;
  std::vector<Release> Releases;
  std::vector<Query> Queries;
  std::map<uint32_t, std::array<uint32_t, 3>> Answers;
  std::string Printed;
  std::vector<std::string> PrintCalls;
  std::function<void(const char *)> PrintHook;
  std::function<void(uint32_t)> QueryHook;
  std::function<void(uint32_t)> AllocateHook;
  std::atomic<size_t> Allocations{0};
  std::atomic<long> RefuseAt{-1};
  bool AllocationsFail = false;
  bool HasFailingKind = false;
  uint32_t FailingKind = 0;
  bool CheckLeaks = true;
};

} // namespace vglc_test

#endif // VGLC_TESTS_TESTCLIENT_H
