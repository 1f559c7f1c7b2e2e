//===- PoolAlloc.h - Page pool of the GLSL front end ------------*- C++ -*-===//
//
// Every front-end object of a request (nodes, types, symbols, levels, strings
// and the storage of the pool containers) comes from the thread's current
// pool. Nothing is freed one by one: a mark is pushed when a request starts and
// popping it releases everything allocated since, page by page. Popped pages
// are kept on a free list so that a steady workload allocates no new pages.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_POOLALLOC_H
#define GL_PARSER_MACHINEINDEPENDENT_POOLALLOC_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

class TPoolAllocator {
public:
  static constexpr uint32_t DefaultPageSize = 32768;
  static constexpr uint32_t DefaultAlignment = 16;

  explicit TPoolAllocator(uint32_t PageSize = DefaultPageSize,
                          uint32_t Alignment = DefaultAlignment);
  ~TPoolAllocator();
  TPoolAllocator(const TPoolAllocator &) = delete;
  TPoolAllocator &operator=(const TPoolAllocator &) = delete;

  // Returns NumBytes of pool memory; null only when the system has none left.
  void *allocate(size_t NumBytes) {
    // Most requests fit on the current page.
    if (NumBytes && InUseList && !Stack.empty() &&
        NumBytes <= PageSize - CurrentPageOffset) {
      char *Result = reinterpret_cast<char *>(InUseList) + CurrentPageOffset;
      CurrentPageOffset = alignUp(CurrentPageOffset + NumBytes);
      if (CurrentPageOffset > PageSize)
        CurrentPageOffset = PageSize;
      return Result;
    }
    return allocateElsewhere(NumBytes);
  }

  void push();
  void pop();
  void popAll();
  void releaseFreePages();

  uint32_t getPageSize() const { return PageSize; }
  uint32_t getAlignment() const { return Alignment; }
  uint32_t getHeaderSkip() const { return HeaderSkip; }
  uint32_t getCurrentPageOffset() const { return CurrentPageOffset; }
  size_t getMarkCount() const { return Stack.size(); }
  size_t getFreePageCount() const;
  size_t getInUseBlockCount() const;
  // Pages and blocks taken from the system since construction.
  uint64_t getSystemAllocationCount() const { return SystemAllocations; }

  // Header at the start of every page and multi-page block.
  struct PageHeader {
    PageHeader *Next;
    uint32_t PageCount;
  };

private:
  struct Mark {
    uint32_t Offset;
    PageHeader *Page;
  };

  // allocate for the requests that need a new page, a block of their own
  // or a check.
  void *allocateElsewhere(size_t NumBytes);
  PageHeader *newSystemBlock(size_t Bytes);
  void freeSystemBlock(PageHeader *Block);
  uint32_t alignUp(size_t Value) const {
    return static_cast<uint32_t>((Value + AlignmentMask) &
                                 ~size_t(AlignmentMask));
  }

  uint32_t PageSize;
  uint32_t Alignment;
  uint32_t AlignmentMask;
  uint32_t HeaderSkip;
  uint32_t CurrentPageOffset;
  PageHeader *FreeList = nullptr;
  PageHeader *InUseList = nullptr;
  std::vector<Mark> Stack;
  uint64_t SystemAllocations = 0;
};

// The thread's current pool is reached through a cell: the compiler context
// installs a cell of its own while it is created and torn down.
using TPoolCell = TPoolAllocator *;

// The calling thread's current pool; a thread without one is a fatal error.
TPoolAllocator &GetGlobalPoolAllocator();
// The current pool, or null.
TPoolAllocator *getCurrentPoolAllocatorIfSet();
TPoolCell *getThreadPoolCell();
void setThreadPoolCell(TPoolCell *Cell);
// Gives a thread without a pool a new one with one mark pushed.
void createThreadPool();
// Pops, frees and forgets the thread's pool (if any) and its cell.
void destroyThreadPool();

// Allocator adaptor of the pool containers: bound to the current pool when the
// container is built, it never releases anything.
template <class T> class TPoolAdaptor {
public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  template <class U> struct rebind { using other = TPoolAdaptor<U>; };

  TPoolAdaptor() : Pool(&GetGlobalPoolAllocator()) {}
  explicit TPoolAdaptor(TPoolAllocator &P) : Pool(&P) {}
  template <class U>
  TPoolAdaptor(const TPoolAdaptor<U> &Other) : Pool(&Other.getPool()) {}

  T *allocate(size_t N) {
    if (N > size_t(-1) / sizeof(T))
      throw std::bad_array_new_length();
    void *P = Pool->allocate(N * sizeof(T));
    if (!P)
      throw std::bad_alloc();
    return static_cast<T *>(P);
  }
  void deallocate(T *, size_t) {}

  TPoolAllocator &getPool() const { return *Pool; }

  template <class U> bool operator==(const TPoolAdaptor<U> &O) const {
    return Pool == &O.getPool();
  }
  template <class U> bool operator!=(const TPoolAdaptor<U> &O) const {
    return Pool != &O.getPool();
  }

private:
  TPoolAllocator *Pool;
};

using TString =
    std::basic_string<char, std::char_traits<char>, TPoolAdaptor<char>>;
template <class T> using TVector = std::vector<T, TPoolAdaptor<T>>;
template <class T> using TList = std::list<T, TPoolAdaptor<T>>;
template <class K, class V, class Cmp = std::less<K>>
using TMap = std::map<K, V, Cmp, TPoolAdaptor<std::pair<const K, V>>>;
template <class K, class Cmp = std::less<K>>
using TSet = std::set<K, Cmp, TPoolAdaptor<K>>;

// The log text of a pool that yields no storage for a string, and the tag
// the front end logs it under.
constexpr const char *PoolStringFailureText =
    "Could not allocate pool memory for a TString";
constexpr const char *FrontEndLogTag = "Orvane-SC";

// A pool string (object and characters in the current pool) holding Text.
TString *NewPoolTString(const char *Text);
TString *NewPoolTString(const char *Text, size_t Length);

// Builds an object of type T in the current pool.
template <class T, class... Args> T *newPoolObject(Args &&...A) {
  void *P = GetGlobalPoolAllocator().allocate(sizeof(T));
  if (!P)
    throw std::bad_alloc();
  return new (P) T(std::forward<Args>(A)...);
}

#endif // GL_PARSER_MACHINEINDEPENDENT_POOLALLOC_H
