//===- TestClient.cpp - A recording client of the compiler interface -----===//
#include "TestClient.h"

#include "DeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace vglc_test;

TestClient::TestClient(uint32_t ChipId, int32_t Family) {
  Interface.family = Family;
  Interface.chipId = ChipId;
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

TestClient::~TestClient() {
  std::lock_guard<std::mutex> G(Lock);
  if (CheckLeaks) {
    for (auto &[P, B] : Live)
      ADD_FAILURE() << "block still allocated: kind " << B.Kind << ", size "
                    << B.Size;
  }
  for (auto &[P, B] : Live)
    std::free(P);
}

VGLC_METADATA_FREE TestClient::releaseRecord(uint32_t Flags) {
  VGLC_METADATA_FREE R;
  R.flags = Flags;
  R.free = cbRelease;
  R.handle = this;
  return R;
}

void *TestClient::record(uint32_t Kind, uint32_t Size) {
  long Number = long(Allocations++);
  if (AllocateHook)
    AllocateHook(Kind);
  if (AllocationsFail || (HasFailingKind && Kind == FailingKind) ||
      Number == RefuseAt)
    return nullptr;
  // Never hand out a null block for size 0, and keep 16-byte alignment.
  void *P = std::aligned_alloc(16, ((Size ? Size : 1) + 15) / 16 * 16);
  std::memset(P, 0xCD, Size); // no zero-filled memory by accident
  std::lock_guard<std::mutex> G(Lock);
  Live[P] = {Kind, Size};
  return P;
}

void TestClient::drop(uint32_t Kind, void *Pointer, bool Plain) {
  std::lock_guard<std::mutex> G(Lock);
  if (!Plain)
    Releases.push_back({Kind, Pointer});
  if (!Pointer)
    return;
  auto It = Live.find(Pointer);
  if (It == Live.end()) {
    ADD_FAILURE() << "release of a block that is not allocated (double free?)"
                  << ", kind " << Kind;
    return;
  }
  // The plain free callback names no kind: the library returns its own
  // blocks of any kind through it (a failed export, a refused binary).
  if (!Plain && It->second.Kind != Kind)
    ADD_FAILURE() << "block of kind " << It->second.Kind
                  << " released with kind " << Kind;
  std::free(Pointer);
  Live.erase(It);
}

void *TestClient::allocate(uint32_t Kind, uint32_t Size) {
  return record(Kind, Size);
}

char *TestClient::allocateString(uint32_t Kind, const char *Text) {
  size_t N = std::strlen(Text) + 1;
  char *P = static_cast<char *>(record(Kind, static_cast<uint32_t>(N)));
  std::memcpy(P, Text, N);
  return P;
}

void TestClient::setQueryAnswer(uint32_t Id, uint32_t V0, uint32_t V1,
                                uint32_t V2) {
  std::lock_guard<std::mutex> G(Lock);
  Answers[Id] = {V0, V1, V2};
}

std::vector<TestClient::Query> TestClient::queries() const {
  std::lock_guard<std::mutex> G(Lock);
  return Queries;
}
std::vector<TestClient::Release> TestClient::releases() const {
  std::lock_guard<std::mutex> G(Lock);
  return Releases;
}
std::string TestClient::printed() const {
  std::lock_guard<std::mutex> G(Lock);
  return Printed;
}
std::vector<std::string> TestClient::printCalls() const {
  std::lock_guard<std::mutex> G(Lock);
  return PrintCalls;
}
size_t TestClient::liveBlocks() const {
  std::lock_guard<std::mutex> G(Lock);
  return Live.size();
}
size_t TestClient::liveBlocks(uint32_t Kind) const {
  std::lock_guard<std::mutex> G(Lock);
  size_t N = 0;
  for (auto &[P, B] : Live)
    N += B.Kind == Kind;
  return N;
}
void TestClient::clearRecords() {
  std::lock_guard<std::mutex> G(Lock);
  Releases.clear();
  Queries.clear();
  Printed.clear();
  PrintCalls.clear();
}

void *TestClient::cbAllocKind(void *H, uint32_t Kind, uint32_t Size,
                              uint32_t *Scratch) {
  EXPECT_NE(Scratch, nullptr);
  if (Scratch)
    EXPECT_EQ(*Scratch, 0u) << "scratch word not cleared before the call";
  return static_cast<TestClient *>(H)->record(Kind, Size);
}
void *TestClient::cbAlloc(void *H, uint32_t Size) {
  return static_cast<TestClient *>(H)->record(PlainKind, Size);
}
void TestClient::cbFree(void *H, void *Block) {
  static_cast<TestClient *>(H)->drop(PlainKind, Block, true);
}
void TestClient::cbPrint(void *H, const char *Text) {
  auto *C = static_cast<TestClient *>(H);
  {
    std::lock_guard<std::mutex> G(C->Lock);
    C->Printed += Text ? Text : "(null)";
    C->PrintCalls.push_back(Text ? Text : "(null)");
  }
  if (C->PrintHook)
    C->PrintHook(Text);
}
int TestClient::cbQuery(void *H, uint32_t Id, VGLC_QUERY_RECORD *Record) {
  auto *C = static_cast<TestClient *>(H);
  {
    std::lock_guard<std::mutex> G(C->Lock);
    C->Queries.push_back({Id, Record->type});
    auto It = C->Answers.find(Id);
    for (int I = 0; I < 3; ++I)
      Record->value[I] = It == C->Answers.end() ? 0 : It->second[I];
  }
  if (C->QueryHook)
    C->QueryHook(Id);
  return 0;
}
void TestClient::cbRelease(void *H, uint32_t Kind, void *Pointer) {
  static_cast<TestClient *>(H)->drop(Kind, Pointer, false);
}
void TestClient::cbUnused() {
  ADD_FAILURE() << "unused client callback called";
}

namespace vglc_test {

void TestClient::answerAsTypicalDevice() {
  size_t Count = 0;
  const vglc_tools::DeviceAnswer *A = vglc_tools::typicalDeviceAnswers(Count);
  for (size_t I = 0; I < Count; ++I)
    setQueryAnswer(A[I].Id, A[I].Value[0], A[I].Value[1], A[I].Value[2]);
}

} // namespace vglc_test
