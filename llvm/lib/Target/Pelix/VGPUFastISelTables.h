//===- VGPUFastISelTables.h - Tables of the fast selector -------*- C++ -*-===//
//
// The data the selector's memory, global and entry code read: the memory
// opcodes by element family and address form, the compute system values
// and the symbol-kind sets.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FASTISELTABLES_H
#define VGPU_FASTISELTABLES_H

#include "llvm/IR/LLVMContext.h"

#include <cstdint>

namespace llvm {
namespace VGPU {

// Named synchronisation scopes and their codes (2, 3, 4); the memory
// selectors and the fences read the same table. Other scopes give 0.
struct SyncScopeRow {
  const char *Name;
  unsigned Code;
};
constexpr SyncScopeRow SyncScopeRows[] = {
    {"device", 2}, {"workgroup", 3}, {"all_svm_devices", 4}};
unsigned getSyncScopeCode(const LLVMContext &Ctx, SyncScope::ID ID);

// Element families of loads and stores.
enum MemFamily : unsigned {
  MemInt8,
  MemInt16,
  MemInt32,
  MemFP16,
  MemFP32,
  NumMemFamilies
};

// Address forms, as their opcode suffixes.
enum MemForm : unsigned {
  FormP,      // p: private memory, a stack object
  FormC,      // c: the constant file (stores only)
  FormL,      // l: local memory
  FormLW,     // lw: wide local
  FormGen,    // gen: generic
  FormGen64,  // gen64
  FormTHRg,   // THRg: global, thread scope
  FormTHRg64, // THRg64
  FormXg,     // Xg
  FormG,      // g: global
  FormG64,    // g64
  NumMemForms
};

struct MemFamilyRow {
  const char *LoadFamily;
  const char *StoreFamily;
  // Opcodes by form; 0 where the family has none (loads have no c form).
  unsigned Load[NumMemForms];
  unsigned Store[NumMemForms];
};
extern const MemFamilyRow MemFamilies[NumMemFamilies];
extern const char *const MemFormSuffixes[NumMemForms];

// Shader classes and generation classes of the system-value table.
enum SysShaderClass : uint8_t { SysK7 = 1, SysK14 = 2, SysK11 = 4, SysK15 = 8 };
enum SysGenClass : uint8_t { SysBelowMk3 = 1, SysMk3Up = 2, SysAllGens = 3 };
// Extra conditions: printf data (2), the rand-seed intrinsic (4).
enum SysExtra : uint8_t { SysPrintf = 2, SysRandSeed = 4 };

struct SystemValueRow {
  const char *Name;
  uint8_t Kind;
  // The component count; 0 for the printf buffer pointer (1 or 2 words).
  uint8_t Count;
  uint8_t Shaders;
  uint8_t Generations;
  uint8_t Extra;
  uint8_t Index;
};
constexpr unsigned NumSystemValueRows = 39;
extern const SystemValueRow SystemValueRows[NumSystemValueRows];

// Symbol-kind sets, one bit per kind (0 to 29).
constexpr uint32_t EagerKinds =
    (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) |
    (1u << 16) | (1u << 17) | (1u << 19) | (1u << 22) | (1u << 28) | (1u << 29);
constexpr uint32_t UnplacedKinds = (1u << 9) | (1u << 10) | (1u << 11) |
                                   (1u << 12) | (1u << 14) | (1u << 15) |
                                   (1u << 16) | (1u << 19) | (1u << 27);
constexpr uint32_t ReadKinds = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) |
                               (1u << 7) | (1u << 8) | (1u << 22);
constexpr uint32_t NotQueuedKinds = UnplacedKinds | (1u << 29);

inline bool isKindIn(uint32_t Set, uint32_t Kind) {
  return Kind < 32 && ((Set >> Kind) & 1);
}

} // namespace VGPU
} // namespace llvm

#endif // VGPU_FASTISELTABLES_H
