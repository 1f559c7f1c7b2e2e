//===- VGPUFoldCases.h - The case groups of the call folder -----*- C++ -*-===//
//
// The dispatcher in VGPUConstantFolding.cpp picks a group by operand count
// and kinds; each group folds its intrinsics or returns null.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_ANALYSIS_VGPUFOLDCASES_H
#define VGLC_ANALYSIS_VGPUFOLDCASES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/APInt.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace llvm {
class Constant;
class LLVMContext;
class TargetLibraryInfo;
class Type;
} // namespace llvm

namespace vgpu {
namespace fold {

bool isGPUTarget(llvm::LLVMContext &Ctx);
// The host double of a half, float or double value (exact).
double toHostDouble(const llvm::APFloat &V);
// A half constant from a float pattern that half holds exactly.
llvm::Constant *halfFromFloatBits(llvm::LLVMContext &Ctx, uint32_t Bits);
// Float result types get the float bits, half result types the half value.
llvm::Constant *floatOrHalfFromFloatBits(llvm::Type *Ty, uint32_t Bits);

// Vendor conversions (three operands).
llvm::Constant *foldVendorConversion(unsigned ID, llvm::Type *Ty,
                                     llvm::ArrayRef<llvm::Constant *> Ops);

// Library functions and generic intrinsics.
llvm::Constant *foldIntegerUnary(unsigned ID, llvm::Type *Ty,
                                 const llvm::APInt &X);
llvm::Constant *foldConvertToFP16(llvm::Type *Ty, const llvm::APFloat &V);
llvm::Constant *foldLibraryUnary(llvm::StringRef Name, unsigned ID,
                                 llvm::Type *Ty, const llvm::APFloat &V,
                                 const llvm::TargetLibraryInfo *TLI);
llvm::Constant *foldLibraryBinary(llvm::StringRef Name, unsigned ID,
                                  llvm::Type *Ty, const llvm::APFloat &A,
                                  const llvm::APFloat &B,
                                  const llvm::TargetLibraryInfo *TLI);
llvm::Constant *foldPowi(llvm::Type *Ty, const llvm::APFloat &A,
                         const llvm::APInt &N);
llvm::Constant *foldIntegerBinary(unsigned ID, llvm::Type *Ty,
                                  const llvm::APInt &A, const llvm::APInt &B);

// GPU integer intrinsics.
llvm::Constant *foldGPUIntegerUnary(unsigned ID, llvm::Type *Ty,
                                    const llvm::APInt &A);
llvm::Constant *foldGPUIntegerBinary(unsigned ID, llvm::Type *Ty,
                                     const llvm::APInt &A,
                                     const llvm::APInt &B);
llvm::Constant *foldGPUIntegerTernary(unsigned ID, llvm::Type *Ty,
                                      const llvm::APInt &A,
                                      const llvm::APInt &B,
                                      const llvm::APInt &C);

// GPU floating-point intrinsics. Unary: a handled identifier gives
// Handled = true even when no constant results.
llvm::Constant *foldGPUFloatUnary(unsigned ID, llvm::Type *Ty,
                                  const llvm::APFloat &A, bool &Handled);
llvm::Constant *foldGPUMinMax(unsigned ID, llvm::Constant *A,
                              llvm::Constant *B);
llvm::Constant *foldAbsNeg(llvm::Type *Ty, const llvm::APFloat &A,
                           const llvm::APInt &Selector);
llvm::Constant *foldMad(llvm::Type *Ty, llvm::Constant *A, llvm::Constant *B,
                        llvm::Constant *C);

} // namespace fold
} // namespace vgpu

#endif // VGLC_ANALYSIS_VGPUFOLDCASES_H
