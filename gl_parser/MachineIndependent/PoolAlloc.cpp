//===- PoolAlloc.cpp - Page pool of the GLSL front end --------------------===//
//
// Bump allocation inside pages, marks that release whole pages, a free list
// that recycles them, and the thread's current pool.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_core/OsUtils.h"

#include <algorithm>

// Hands out memory by moving an offset through the page at the head of InUseList, and takes it
// back in bulk when a mark is popped. push records the head page and offset; pop unlinks every
// newer block, keeping ordinary pages on FreeList for reuse and returning oversized ones to the
// system. No destructors run on the contents, and pointers obtained after a push die with its pop.
// The functions at the end reach a pool through a thread-local cell, so each thread has its own
// current pool.
TPoolAllocator::TPoolAllocator(uint32_t PageSz, uint32_t Align) {
  PageSize = std::max<uint32_t>(PageSz, 4096);
  // An offset equal to PageSize means "no room left", which sends the first allocation to a new
  // page.
  CurrentPageOffset = PageSize;

  // Brings the alignment to a power of two of at least 4, as the mask needs: 13 is cut to 12 and
  // then raised to 16, while 7 ends as 4.
  uint32_t A = Align < 4 ? 4 : Align & ~3u;
  Alignment = 1;
  while (Alignment < A)
    Alignment <<= 1;
  AlignmentMask = Alignment - 1;
  HeaderSkip = static_cast<uint32_t>((sizeof(PageHeader) + AlignmentMask) &
                                     ~size_t(AlignmentMask));

  // The base mark. It names no page, so popping it releases every block.
  Stack.push_back({PageSize, nullptr});
}

TPoolAllocator::~TPoolAllocator() {
  releaseFreePages();
  // Pages still in use are returned as well: nothing may refer to a pool that
  // is being destroyed, and keeping them would only leak them.
  while (InUseList) {
    PageHeader *Next = InUseList->Next;
    freeSystemBlock(InUseList);
    InUseList = Next;
  }
}

TPoolAllocator::PageHeader *TPoolAllocator::newSystemBlock(size_t Bytes) {
  std::align_val_t A{std::max<size_t>(Alignment, alignof(std::max_align_t))};
  void *P = ::operator new(Bytes, A, std::nothrow);
  if (P)
    ++SystemAllocations;
  return static_cast<PageHeader *>(P);
}

void TPoolAllocator::freeSystemBlock(PageHeader *Block) {
  // Must be the same alignment that newSystemBlock passed to operator new, so Alignment may not
  // change while blocks exist.
  std::align_val_t A{std::max<size_t>(Alignment, alignof(std::max_align_t))};
  ::operator delete(static_cast<void *>(Block), A);
}

void *TPoolAllocator::allocateElsewhere(size_t NumBytes) {
  VGPU_ASSERT(!Stack.empty(), "pool allocation without a mark");
  // A zero-byte request still gets a byte of its own, so that it never
  // points past the end of a page or into no page at all.
  if (NumBytes == 0)
    NumBytes = 1;

  if (InUseList && NumBytes <= PageSize - CurrentPageOffset) {
    char *Result = reinterpret_cast<char *>(InUseList) + CurrentPageOffset;
    CurrentPageOffset = alignUp(CurrentPageOffset + NumBytes);
    // If PageSize is no multiple of the alignment, rounding can step past the end: with 5000 and
    // 16, an offset of 5000 becomes 5008. Unclamped, the unsigned subtraction above would wrap and
    // report a huge amount of room.
    if (CurrentPageOffset > PageSize)
      CurrentPageOffset = PageSize;
    return Result;
  }

  // Keeps the page count computed below within 32 bits.
  if (NumBytes > size_t(UINT32_MAX) * PageSize - HeaderSkip)
    return nullptr;
  size_t Total = NumBytes + HeaderSkip;
  // An oversized request gets a block of its own. With pages of 8192 and a header skip of 16,
  // 10000 bytes make a total of 10016 and a count of 2. The count is always above 1 here, which is
  // how pop tells such blocks from recyclable pages.
  if (Total > PageSize) {
    PageHeader *Block = newSystemBlock(Total);
    if (!Block)
      return nullptr;
    Block->Next = InUseList;
    Block->PageCount = static_cast<uint32_t>((Total + PageSize - 1) / PageSize);
    InUseList = Block;
    // The offset now belongs to this block, so it is marked full and the next allocation opens a
    // page.
    CurrentPageOffset = PageSize;
    return reinterpret_cast<char *>(Block) + HeaderSkip;
  }

  // Every page on the free list has exactly PageSize bytes, so any of them will do.
  PageHeader *Page = FreeList;
  if (Page) {
    FreeList = Page->Next;
  } else {
    Page = newSystemBlock(PageSize);
    if (!Page)
      return nullptr;
  }
  Page->Next = InUseList;
  Page->PageCount = 1;
  InUseList = Page;
  CurrentPageOffset = std::min(alignUp(HeaderSkip + NumBytes), PageSize);
  return reinterpret_cast<char *>(Page) + HeaderSkip;
}

void TPoolAllocator::push() {
  Stack.push_back({CurrentPageOffset, InUseList});
  // Every allocation after a push starts a fresh page, so that a pop
  // releases whole pages.
  CurrentPageOffset = PageSize;
}

void TPoolAllocator::pop() {
  if (Stack.empty())
    return;
  Mark M = Stack.back();
  CurrentPageOffset = M.Offset;
  // Blocks are linked newest first, so everything ahead of the marked page was added after the
  // push.
  while (InUseList && InUseList != M.Page) {
    PageHeader *Next = InUseList->Next;
    if (InUseList->PageCount == 1) {
      InUseList->Next = FreeList;
      FreeList = InUseList;
    } else {
      freeSystemBlock(InUseList);
    }
    InUseList = Next;
  }
  InUseList = M.Page;
  Stack.pop_back();
  VGPU_ASSERT(!Stack.empty() || !M.Page,
              "pool mark stack emptied while pages are in use");
}

// Also pops the base mark and then puts it back, leaving the pool ready for use. Ordinary pages
// stay on the free list until releaseFreePages.
void TPoolAllocator::popAll() {
  while (!Stack.empty())
    pop();
  VGPU_ASSERT(!InUseList, "pool pages in use after popping every mark");
  CurrentPageOffset = PageSize;
  Stack.push_back({PageSize, nullptr});
}

void TPoolAllocator::releaseFreePages() {
  while (FreeList) {
    PageHeader *Next = FreeList->Next;
    freeSystemBlock(FreeList);
    FreeList = Next;
  }
}

size_t TPoolAllocator::getFreePageCount() const {
  size_t N = 0;
  for (PageHeader *P = FreeList; P; P = P->Next)
    ++N;
  return N;
}

// An oversized block counts once, whatever its page count.
size_t TPoolAllocator::getInUseBlockCount() const {
  size_t N = 0;
  for (PageHeader *P = InUseList; P; P = P->Next)
    ++N;
  return N;
}

//===----------------------------------------------------------------------===//
// The thread's current pool
//===----------------------------------------------------------------------===//

static thread_local TPoolCell *ThreadPoolCell = nullptr;

TPoolCell *getThreadPoolCell() { return ThreadPoolCell; }

// Only replaces the pointer; the previous cell is not freed and stays with whoever holds it.
void setThreadPoolCell(TPoolCell *Cell) { ThreadPoolCell = Cell; }

TPoolAllocator *getCurrentPoolAllocatorIfSet() {
  return ThreadPoolCell ? *ThreadPoolCell : nullptr;
}

TPoolAllocator &GetGlobalPoolAllocator() {
  TPoolAllocator *Pool = getCurrentPoolAllocatorIfSet();
  VGPU_ASSERT(Pool, "no current pool allocator on this thread");
  return *Pool;
}

// Does nothing if the thread already has a current pool, so repeated calls are harmless.
void createThreadPool() {
  if (getCurrentPoolAllocatorIfSet())
    return;
  auto *Pool = new TPoolAllocator(TPoolAllocator::DefaultPageSize,
                                  TPoolAllocator::DefaultAlignment);
  Pool->push();
  ThreadPoolCell = new TPoolCell(Pool);
}

// Deletes both the current pool and its cell, so whatever is installed at that time must have come
// from new.
void destroyThreadPool() {
  TPoolAllocator *Pool = getCurrentPoolAllocatorIfSet();
  if (!Pool)
    return;
  Pool->popAll();
  Pool->releaseFreePages();
  delete Pool;
  delete ThreadPoolCell;
  ThreadPoolCell = nullptr;
}

//===----------------------------------------------------------------------===//
// Pool strings
//===----------------------------------------------------------------------===//

TString *NewPoolTString(const char *Text, size_t Length) {
  // The string object and its character storage both come from the current pool, so neither may be
  // deleted. Null text gives an empty string whatever the length.
  TPoolAllocator &Pool = GetGlobalPoolAllocator();
  void *Storage = Pool.allocate(sizeof(TString));
  if (!Storage) {
    vglc::osLogMessage(1, FrontEndLogTag, 0, 154, "NewPoolTString", "%s",
                       PoolStringFailureText);
    VGPU_UNREACHABLE(PoolStringFailureText);
  }
  return new (Storage)
      TString(Text ? Text : "", Text ? Length : 0, TPoolAdaptor<char>(Pool));
}

TString *NewPoolTString(const char *Text) {
  return NewPoolTString(Text, Text ? std::char_traits<char>::length(Text) : 0);
}
