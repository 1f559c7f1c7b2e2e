//===- VGPUKernelNameSet.h - Names of the kernels reaching a function -*- C++ -*-===//
//
// An ordered set of function names, byte-wise with a prefix first. It holds
// copies, so renaming or deleting a function leaves it intact.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_KERNELNAMESET_H
#define VGPU_KERNELNAMESET_H

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Function.h"

#include <set>
#include <string>

namespace llvm {

class KernelNameSet {
  std::set<std::string> Names;

public:
  using const_iterator = std::set<std::string>::const_iterator;
  // Adds F's name unless present; a null function adds nothing.
  void insert(const Function *F) {
    if (F)
      Names.insert(F->getName().str());
  }
  bool contains(const char *Name, size_t Length) const {
    return Names.count(std::string(Name, Length));
  }
  bool contains(StringRef Name) const {
    return contains(Name.data(), Name.size());
  }
  size_t size() const { return Names.size(); }
  bool empty() const { return Names.empty(); }
  const_iterator begin() const { return Names.begin(); }
  const_iterator end() const { return Names.end(); }
};

} // namespace llvm

#endif // VGPU_KERNELNAMESET_H
