//===- LivePointerSet.h - Pointers handed out and not taken back -*- C++ -*-===//
//
// A set of pointers under one lock: the contexts and the result records that
// the compiler has handed to its clients and not yet taken back. The
// interface and the release functions look a handle up here before they read
// through it.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LIVEPOINTERSET_H
#define GL_CORE_LIVEPOINTERSET_H

#include <mutex>
#include <unordered_set>

namespace vglc {

class LivePointerSet {
public:
  void insert(const void *P) {
    std::lock_guard<std::mutex> G(Lock);
    Pointers.insert(P);
  }
  bool contains(const void *P) const {
    std::lock_guard<std::mutex> G(Lock);
    return Pointers.count(P) != 0;
  }
  // False when P was not in the set.
  bool erase(const void *P) {
    std::lock_guard<std::mutex> G(Lock);
    return Pointers.erase(P) != 0;
  }

private:
  mutable std::mutex Lock;
  std::unordered_set<const void *> Pointers;
};

} // namespace vglc

#endif // GL_CORE_LIVEPOINTERSET_H
