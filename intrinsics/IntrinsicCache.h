//===- IntrinsicCache.h - Per-module declaration slots ----------*- C++ -*-===//
//
// The IR generator and the module bookkeeping emit a fixed set of intrinsic
// instances with fixed types. They ask this cache by slot index: slot k
// belongs to IntrinsicDeclNames[k], a complete instance name. The first
// request of a slot finds or declares the module's function of that name
// (with its attribute set); later requests return the slot. The cache owns
// nothing; the declarations belong to the module.
//
// Also here: the global-and-tag metadata nodes of the stage-interface lists.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_INTRINSICCACHE_H
#define VGLC_INTRINSICS_INTRINSICCACHE_H

#include "llvm/VGPU/VGPUCommon.h"

namespace llvm {
class Constant;
class GlobalVariable;
class LLVMContext;
class MDNode;
class Module;
class Type;
class Value;
} // namespace llvm

namespace vgpu {

constexpr unsigned NumIntrinsicDecls = 209;
extern const char *const IntrinsicDeclNames[NumIntrinsicDecls];

class IntrinsicCache {
public:
  // Binds the cache to a module and its context and forgets every slot.
  void init(llvm::Module *M, llvm::LLVMContext *Ctx);
  // Clears module and context (the unbound state).
  void reset();

  // R()
  llvm::Constant *getNullary(llvm::Type *R, unsigned Index);
  // R(A, A, ... N times); N below 1 gives R().
  llvm::Constant *getUniform(llvm::Type *R, llvm::Type *A, unsigned Index,
                             int N);
  // R(A0, A1)
  llvm::Constant *getBinary(llvm::Type *R, llvm::Type *A0, llvm::Type *A1,
                            unsigned Index);
  // R(Args[0], ..., Args[Count - 1])
  llvm::Constant *getWithArgs(llvm::Type *R, llvm::Type *const *Args,
                              unsigned Count, unsigned Index);
  // R(P, i32, i32)
  llvm::Constant *getTernaryI32(unsigned Index, llvm::Type *R, llvm::Type *P);
  // void(P, V, i32, i32)
  llvm::Constant *getRegisterStore(unsigned Index, llvm::Type *P,
                                   llvm::Type *V);
  // R(i32, R, i32, i32, type of X), slot 139 for half, 140 otherwise.
  llvm::Constant *getInterpolate(bool IsHalf, llvm::Type *R, llvm::Value *X);

  llvm::Module *getModule() const { return M; }

private:
  llvm::Constant *lookup(unsigned Index);
  llvm::Constant *declare(unsigned Index, llvm::Type *R,
                          llvm::Type *const *Args, unsigned Count);

  llvm::Module *M = nullptr;
  llvm::LLVMContext *Ctx = nullptr;
  llvm::Type *VoidTy = nullptr;
  llvm::Type *Int32Ty = nullptr;
  llvm::Constant *Decls[NumIntrinsicDecls] = {};
};

// !{G, <1 x i32> <Tag>}
llvm::MDNode *createGlobalTagNode(llvm::LLVMContext &Ctx,
                                  llvm::GlobalVariable *G, unsigned Tag);
// Reads a node made by createGlobalTagNode. False for a null node and for
// one whose first operand is not a global variable; the outputs are cleared
// first and the tag stays 0 without a vector operand.
bool readGlobalTagNode(const llvm::MDNode *N, llvm::GlobalVariable *&G,
                       unsigned &Tag);

} // namespace vgpu

#endif // VGLC_INTRINSICS_INTRINSICCACHE_H
