//===- PoolAllocTest.cpp - Page pool tests --------------------------------===//
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Checks a page pool through its counters: the offset in the current page, blocks in use, free
// pages, system allocations and marks. The pool tests push a mark, allocate, pop and compare the
// counters before and after. The last two tests reach a pool through the calling thread's cell
// instead, by createThreadPool or by setThreadPoolCell with a local cell. Both leave the cell null
// at the end, because tests in one program share the thread and ThreadPoolLifecycle expects to
// start without a pool.
uintptr_t addr(void *P) { return reinterpret_cast<uintptr_t>(P); }

// The expected alignment is not a plain rounding up to a power of two: 12 gives 16, but 17 gives
// 16 as well, and 0 and 3 give 4. Page sizes below 4096 are raised to it, while 5000 stays as it
// is.
TEST(PoolAllocTest, ConstructionNormalisesSizes) {
  struct Case {
    uint32_t Page, Align, WantPage, WantAlign;
  } Cases[] = {{1000, 3, 4096, 4},   {32768, 16, 32768, 16},
               {8192, 12, 8192, 16}, {4096, 0, 4096, 4},
               {4096, 17, 4096, 16}, {5000, 64, 5000, 64}};
  for (const Case &C : Cases) {
    TPoolAllocator P(C.Page, C.Align);
    EXPECT_EQ(P.getPageSize(), C.WantPage) << C.Page;
    EXPECT_EQ(P.getAlignment(), C.WantAlign) << C.Align;
    uint32_t Header = sizeof(TPoolAllocator::PageHeader);
    // The header is padded to a multiple of the alignment so that the first result is aligned. A
    // 16-byte header with alignment 64 gives (16 + 63) / 64 * 64 = 64.
    EXPECT_EQ(P.getHeaderSkip(),
              (Header + C.WantAlign - 1) / C.WantAlign * C.WantAlign);
    // An offset equal to the page size means that there is no room left, so the first allocation
    // has to take a page.
    EXPECT_EQ(P.getCurrentPageOffset(), C.WantPage);
    EXPECT_EQ(P.getMarkCount(), 1u);
  }
}

TEST(PoolAllocTest, AllocationsAfterPushStartAPageAndAdvanceByAlignment) {
  TPoolAllocator P;
  EXPECT_EQ(P.getHeaderSkip(), 16u);
  P.push();
  char *First = static_cast<char *>(P.allocate(1));
  // 16 bytes of header skip plus one byte rounded up to 16 make 32.
  EXPECT_EQ(P.getCurrentPageOffset(), 32u);
  EXPECT_EQ(P.getInUseBlockCount(), 1u);
  EXPECT_EQ(addr(First) % 16, 0u);
  char *Prev = First;
  for (int I = 0; I < 10; ++I) {
    char *Next = static_cast<char *>(P.allocate(1));
    EXPECT_EQ(Next - Prev, 16);
    Prev = Next;
  }
  // An odd size is rounded up as well; the next result stays aligned.
  P.allocate(17);
  EXPECT_EQ(addr(P.allocate(3)) % 16, 0u);
  // The first allocation sits right after the page header.
  std::memset(First, 0xAB, 1);
  P.pop();
}

TEST(PoolAllocTest, LargeRequestsGetBlocksOfTheirOwn) {
  TPoolAllocator P;
  P.push();
  // The largest request that a single page can hold; one byte more needs a block of its own.
  uint32_t Fit = P.getPageSize() - P.getHeaderSkip();
  void *Whole = P.allocate(Fit);
  EXPECT_EQ(P.getCurrentPageOffset(), P.getPageSize());
  EXPECT_EQ(P.getInUseBlockCount(), 1u);
  std::memset(Whole, 1, Fit);

  uint64_t Before = P.getSystemAllocationCount();
  void *Big = P.allocate(Fit + 1);
  std::memset(Big, 2, Fit + 1);
  EXPECT_EQ(P.getSystemAllocationCount(), Before + 1);
  EXPECT_EQ(P.getInUseBlockCount(), 2u);
  // The offset stays at the page end after the large block, so no small request is placed behind
  // it.
  EXPECT_EQ(P.getCurrentPageOffset(), P.getPageSize());

  // The next small allocation starts a new single page.
  P.allocate(8);
  EXPECT_EQ(P.getInUseBlockCount(), 3u);
  EXPECT_EQ(P.getCurrentPageOffset(), P.getHeaderSkip() + 16);

  // The pop keeps the two single pages and frees the two-page block.
  P.pop();
  EXPECT_EQ(P.getInUseBlockCount(), 0u);
  EXPECT_EQ(P.getFreePageCount(), 2u);
}

TEST(PoolAllocTest, PopRecyclesPagesWithoutSystemAllocations) {
  TPoolAllocator P;
  P.push();
  // Each 200-byte request takes 208 bytes, so the loop needs 208000 bytes plus the page headers.
  for (int I = 0; I < 1000; ++I)
    std::memset(P.allocate(200), I, 200);
  size_t Pages = P.getInUseBlockCount();
  EXPECT_GT(Pages, 5u);
  P.pop();
  EXPECT_EQ(P.getFreePageCount(), Pages);
  EXPECT_EQ(P.getInUseBlockCount(), 0u);

  // Every round needs as many pages as the first run did, so the free list covers it and the
  // system count must not move.
  uint64_t Before = P.getSystemAllocationCount();
  for (int Round = 0; Round < 3; ++Round) {
    P.push();
    for (int I = 0; I < 1000; ++I)
      P.allocate(200);
    P.pop();
  }
  EXPECT_EQ(P.getSystemAllocationCount(), Before);

  P.releaseFreePages();
  EXPECT_EQ(P.getFreePageCount(), 0u);
  // Still usable: the next page comes from the system again.
  P.push();
  P.allocate(10);
  EXPECT_EQ(P.getSystemAllocationCount(), Before + 1);
  P.pop();
}

TEST(PoolAllocTest, NestedMarksReleaseOnlyTheirOwnPages) {
  TPoolAllocator P;
  P.push();
  int *Outer = static_cast<int *>(P.allocate(sizeof(int)));
  *Outer = 42;
  uint32_t OffsetAtPush = P.getCurrentPageOffset();
  // A push makes the next allocation start a new page although the outer page has room. That is
  // why 100 bytes raise the block count to 2, and why the pop can drop them without touching
  // Outer.
  P.push();
  P.allocate(100);
  EXPECT_EQ(P.getInUseBlockCount(), 2u);
  P.pop();
  EXPECT_EQ(P.getInUseBlockCount(), 1u);
  EXPECT_EQ(P.getCurrentPageOffset(), OffsetAtPush);
  EXPECT_EQ(*Outer, 42);
  // Allocation continues on the outer page.
  char *Next = static_cast<char *>(P.allocate(1));
  // The int took 16 bytes after rounding, so the next result follows it directly on the same page.
  EXPECT_EQ(Next - reinterpret_cast<char *>(Outer), 16);
  P.pop();
}

TEST(PoolAllocTest, EmptyStackAndPopAll) {
  TPoolAllocator P;
  P.push();
  P.push();
  P.allocate(64);
  P.popAll();
  EXPECT_EQ(P.getMarkCount(), 1u);
  EXPECT_EQ(P.getInUseBlockCount(), 0u);
  EXPECT_EQ(P.getCurrentPageOffset(), P.getPageSize());

  P.pop(); // the bottom mark
  EXPECT_EQ(P.getMarkCount(), 0u);
  P.pop(); // nothing left: does nothing
  EXPECT_EQ(P.getMarkCount(), 0u);
  // Without a mark the pool refuses to allocate. The popAll that follows makes it usable again, as
  // the last check shows.
  EXPECT_THROW(P.allocate(4), vgpu::FatalError);
  P.popAll();
  EXPECT_NE(P.allocate(4), nullptr);
}

TEST(PoolAllocTest, ZeroAndImpossibleSizes) {
  TPoolAllocator P;
  P.push();
  void *A = P.allocate(0);
  void *B = P.allocate(0);
  EXPECT_NE(A, nullptr);
  EXPECT_NE(A, B);
  // Adding the header skip to this size would wrap around to a small number; the answer must be
  // null and not a short block.
  EXPECT_EQ(P.allocate(size_t(-1) - 8), nullptr);
  P.pop();
}

TEST(PoolAllocTest, ThreadPoolLifecycle) {
  EXPECT_EQ(getCurrentPoolAllocatorIfSet(), nullptr);
  EXPECT_THROW(GetGlobalPoolAllocator(), vgpu::FatalError);
  createThreadPool();
  TPoolAllocator *Pool = &GetGlobalPoolAllocator();
  // One mark is there from construction, as in every new pool; the second comes from
  // createThreadPool.
  EXPECT_EQ(Pool->getMarkCount(), 2u);
  createThreadPool(); // already has one
  EXPECT_EQ(&GetGlobalPoolAllocator(), Pool);

  // Another thread has a pool of its own.
  TPoolAllocator *Other = nullptr;
  std::thread T([&] {
    EXPECT_EQ(getCurrentPoolAllocatorIfSet(), nullptr);
    createThreadPool();
    Other = &GetGlobalPoolAllocator();
    destroyThreadPool();
    EXPECT_EQ(getCurrentPoolAllocatorIfSet(), nullptr);
  });
  T.join();
  // Other is compared by address and not dereferenced, since its thread has already destroyed that
  // pool.
  EXPECT_NE(Other, Pool);

  // A context installs a cell of its own and puts the thread's back.
  TPoolAllocator ContextPool;
  TPoolCell ContextCell = &ContextPool;
  // The thread's cell has to be saved and put back before destroyThreadPool, which must find the
  // thread's own pool and not the local ContextCell.
  TPoolCell *Saved = getThreadPoolCell();
  setThreadPoolCell(&ContextCell);
  EXPECT_EQ(&GetGlobalPoolAllocator(), &ContextPool);
  setThreadPoolCell(Saved);
  EXPECT_EQ(&GetGlobalPoolAllocator(), Pool);

  destroyThreadPool();
  EXPECT_EQ(getThreadPoolCell(), nullptr);
  destroyThreadPool(); // nothing to do
}

TEST(PoolAllocTest, PoolStringsAndContainersUseTheCurrentPool) {
  TPoolAllocator P;
  TPoolCell Cell = &P;
  setThreadPoolCell(&Cell);
  P.push();
  size_t Before = P.getInUseBlockCount();
  TString *S =
      NewPoolTString("a string long enough to leave the inline buffer");
  EXPECT_EQ(*S, "a string long enough to leave the inline buffer");
  EXPECT_EQ(&S->get_allocator().getPool(), &P);
  EXPECT_GT(P.getInUseBlockCount(), Before);
  const char *Text = "abcdef";
  // Skips two characters and takes three, so "abcdef" gives "cde".
  TString *Part = NewPoolTString(Text + 2, 3);
  EXPECT_EQ(*Part, "cde");
  EXPECT_EQ(*NewPoolTString(nullptr), "");

  TVector<int> V;
  for (int I = 0; I < 100; ++I)
    V.push_back(I);
  EXPECT_EQ(V[99], 99);
  TMap<int, int> M;
  M[3] = 4;
  EXPECT_EQ(M.at(3), 4);
  P.pop();
  setThreadPoolCell(nullptr);
  EXPECT_THROW(NewPoolTString("x"), vgpu::FatalError);
}

} // namespace
