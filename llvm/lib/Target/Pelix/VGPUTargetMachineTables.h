//===- VGPUTargetMachineTables.h - Records the backend passes share -*- C++ -*-===//
//
// The value records that bind IR values to registers, the argument-record
// lists and the slot tables of the target machine. The tables themselves
// live on VGPUTargetMachine (VGPUTargetMachineTables.cpp).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETMACHINETABLES_H
#define VGPU_TARGETMACHINETABLES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace llvm {

class Value;

// The register binding of a global, input, output or constant.
struct VGPUValueRecord {
  uint8_t Head[8] = {};
  const Value *V = nullptr;
  uint32_t Kind = 0;
  uint32_t Flags = 0;
  uint32_t FirstMark = 0; // 0 = unset
  uint32_t SecondMark = 0;
  uint32_t ComponentCount = 0;
  uint32_t FirstReg = 0;
  uint32_t More = 0;
  uint8_t Live = 0;
  // The selector's register-record fields: location index (bits 0-19) and
  // flags, the symbol word and the word after it, the hardware register
  // (-1 none) and a second one, the first register of an exit group, a
  // flags byte (uniformity bits 5-6) and a precision byte.
  uint32_t LocIndex = 0;
  uint32_t LocFlags = 0;
  uint32_t SymbolWord = 0;
  uint32_t SymbolWord2 = 0;
  int64_t HWReg = 0;
  int64_t HWReg2 = -1;
  uint32_t ExitReg = 0;
  uint8_t RecFlags = 0;
  uint8_t Precision = 0;
  // A record that names another global's (a linked global).
  const Value *Linked = nullptr;
  // Constant register allocation: a group that takes a vector constant
  // register of its own, and a group left out.
  uint8_t OwnConstReg = 0;
  uint8_t ConstExcluded = 0;
};

// One argument record: four words, one more word and a name.
struct VGPUArgRecord {
  uint32_t W[4] = {0, 0, 0, 0};
  uint32_t Word = 0;
  std::string Name;
};

// Keys whose record lists lie one after another in a shared vector.
class VGPUArgRecordList {
  DenseMap<uint32_t, std::pair<uint32_t, uint32_t>> Lists; // first, count
  std::vector<VGPUArgRecord> Records;

public:
  // The key's list starts at the current end of the vector.
  void addKey(uint32_t Key);
  // Appends to the vector and counts the record in the key's list (the key
  // must have been added).
  void append(uint32_t Key, VGPUArgRecord R);
  // The record at Offset from the key's start while that lies inside the
  // vector; null otherwise.
  const VGPUArgRecord *get(uint32_t Key, uint32_t Offset) const;
  // The first record from the key's start to the end of the vector with the
  // name; null when none.
  const VGPUArgRecord *find(uint32_t Key, StringRef Name) const;
  uint32_t getCount(uint32_t Key) const;
  void clear() {
    Lists.clear();
    Records.clear();
  }
};

// Sixteen-entry tables by key, each with its reverse map.
class VGPUSlotTables {
  DenseMap<uint32_t, uint32_t> Index;
  std::vector<std::array<int32_t, 16>> Tables;
  std::vector<DenseMap<int32_t, int32_t>> Reverse;

public:
  // A fresh table of sixteen -1 entries (replacing the key's old one).
  void create(uint32_t Key);
  bool has(uint32_t Key) const { return Index.count(Key); }
  // The key must have a table and N must be below 16.
  void set(uint32_t Key, unsigned N, int32_t Value);
  // The entry that holds Value; -1 when none (or no table).
  int32_t find(uint32_t Key, int32_t Value) const;
  // Entry N of the key's table; -1 without a table.
  int32_t get(uint32_t Key, unsigned N) const;
};

} // namespace llvm

#endif // VGPU_TARGETMACHINETABLES_H
