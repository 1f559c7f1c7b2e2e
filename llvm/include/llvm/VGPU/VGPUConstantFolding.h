//===- VGPUConstantFolding.h - Folding calls and casts on the GPU -*- C++ -*-//
//
// vglc's folding of calls with constant operands: the GPU intrinsics, the
// vendor conversions and, on a GPU target, the generic math intrinsics fold
// to the bit patterns the GPU produces; library functions and LLVM's generic
// intrinsics fold as on any target. LLVM 19's own folder cannot be replaced,
// so these entry points are called by vglc's fold pass; the canonicalising
// pass keeps LLVM's folders away from the calls and casts whose results
// differ on the GPU.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCONSTANTFOLDING_H
#define LLVM_VGPU_VGPUCONSTANTFOLDING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <string>

namespace llvm {
class Constant;
class Function;
class LLVMContext;
class Module;
class TargetLibraryInfo;
class Type;
class Value;
} // namespace llvm

namespace vgpu {

// Whether a call of F may be folded on the target of F's context.
bool canConstantFoldCallTo(const llvm::Function *F);

// The constant a call of F with operands Ops folds to, or null. Vector calls
// fold lane by lane. TLI may be null: library functions then never fold.
llvm::Constant *ConstantFoldCall(const llvm::Function *F,
                                 llvm::ArrayRef<llvm::Constant *> Ops,
                                 const llvm::TargetLibraryInfo *TLI);

// One lane: Name and IntrinsicID identify the callee, Ty is the scalar
// result type.
llvm::Constant *ConstantFoldScalarCall(llvm::StringRef Name,
                                       unsigned IntrinsicID, llvm::Type *Ty,
                                       llvm::ArrayRef<llvm::Constant *> Ops,
                                       const llvm::TargetLibraryInfo *TLI);

// A host double as a constant of Ty (half, float or double); half rounds
// once in the context's default rounding mode.
llvm::Constant *GetConstantFoldFPValue(double V, llvm::Type *Ty);

// A cast of a constant folded with the GPU's number rules (fptrunc, fpext,
// fptosi, fptoui, sitofp, uitofp of scalars and vectors), or null for other
// opcodes and operands.
llvm::Constant *ConstantFoldCastWithGPURules(unsigned Opcode, llvm::Constant *C,
                                             llvm::Type *DestTy);

// An add, subtract, multiply or divide of half or float scalars or fixed
// vectors: the arithmetic the GPU rounds in the context's rounding mode.
bool isGPURoundedArithmetic(unsigned Opcode, llvm::Type *Ty);

// Such arithmetic on two constants folded with the GPU's number rules and
// the context's rounding mode (toward zero on a Mk1 GPU), or null.
llvm::Constant *ConstantFoldArithmeticWithGPURules(unsigned Opcode,
                                                   llvm::Constant *L,
                                                   llvm::Constant *R);

// True where that rounding is not LLVM's: a Mk1 GPU with the GPU's number
// rules in force. LLVM's folders must then never see such arithmetic on
// constants.
bool roundsArithmeticTowardZero(llvm::LLVMContext &Ctx);

// Where LLVM's folders must not see such arithmetic, it is hidden for a
// while in calls of declarations named after the operation
// ("vgpu.exact.fdiv.v4f32", VGPUExactArithmetic.h). Their name, and the
// opcode a declaration or a call of one stands for (0 for anything else):
// the cost models take such a call as its instruction.
std::string getHiddenArithmeticName(unsigned Opcode, llvm::Type *Ty);
unsigned getHiddenArithmeticOpcode(const llvm::Function &F);
unsigned getHiddenArithmeticOpcode(const llvm::Value *V);

// Gives the module's context the module's target triple when the context has
// none yet (contexts made by tools such as opt).
void syncContextTriple(const llvm::Module &M);

// The call-site metadata that marks a vendor float-to-half conversion made
// from an fptrunc: only such calls fold, with the fptrunc's rules.
llvm::StringRef getFPTruncMarkName();

} // namespace vgpu

#endif // LLVM_VGPU_VGPUCONSTANTFOLDING_H
