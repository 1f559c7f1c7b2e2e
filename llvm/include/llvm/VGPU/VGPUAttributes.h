//===- VGPUAttributes.h - GPU function and argument attributes --*- C++ -*-===//
//
// Kernels and some GL properties are marked on functions and parameters with
// string attributes whose keys are the GPU attribute texts. This header is the
// only place that knows those texts; everything else asks through the queries
// below. Opaque pointers carry no pointee, so the IR generator marks a pointer
// parameter whose pointee is an opaque struct (an image or pipe object) with
// the image-parameter attribute.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUATTRIBUTES_H
#define LLVM_VGPU_VGPUATTRIBUTES_H

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Attributes.h"

#include <string>

namespace llvm {
class Argument;
class Function;
} // namespace llvm

namespace vgpu {

// Single-flag GPU attributes. Acc16Bit is a two-bit field with its own
// accessors.
enum class GPUAttr : unsigned {
  Kernel,
  WriteOnly,
  ReadWrite,
  RSInput,
  RSOutput,
  RSUser,
  KernelArgTypeConst,
  KernelArgTypeRestrict,
  KernelArgTypeVolatile,
  Pipe,
  EnqueuedBlockInvoker,
  WGSizeLimit1K,
  Fast,
  UniformWGSize,
  PerWavePMLayoutSafe,
  Scale,
  WeightImage,
  BVHImage,
  Queue,
  ImageParam, // pointer parameter whose pointee is an opaque struct
};

// Attribute key of the two-bit Acc16Bit field; its value is the field in
// decimal and the attribute is absent while the field is 0.
constexpr const char *Acc16BitAttrName = "Acc16Bit";

// The attribute key of A.
llvm::StringRef getGPUAttrName(GPUAttr A);

bool hasGPUAttr(llvm::AttributeSet AS, GPUAttr A);
void addGPUAttr(llvm::AttrBuilder &B, GPUAttr A);
void addGPUAttr(llvm::Function &F, GPUAttr A);
void addGPUAttr(llvm::Argument &Arg, GPUAttr A);

// Acc16Bit field: 0 to 3. A value that is not a number in that range reads
// as 0.
unsigned getAcc16Bit(llvm::AttributeSet AS);
void setAcc16Bit(llvm::AttrBuilder &B, unsigned Field);
void setAcc16Bit(llvm::Function &F, unsigned Field);

// Marks a pointer argument as an image parameter (its pointee is an opaque
// struct type).
void markImageParam(llvm::Argument &Arg);
bool isImageParam(const llvm::Argument &Arg);

// The attribute text of a set: LLVM's own attributes except the alignment,
// then the access and kernel-argument texts, then the alignment, then the
// remaining GPU texts, separated by single spaces.
std::string getAttributesAsString(llvm::AttributeSet AS);

// Argument queries.
bool hasReadOnlyAccess(const llvm::Argument &Arg);
bool hasWriteOnlyAttr(const llvm::Argument &Arg);
bool hasReadWriteAttr(const llvm::Argument &Arg);
bool hasPipeAttr(const llvm::Argument &Arg);
bool isReadPipe(const llvm::Argument &Arg);
bool isWritePipe(const llvm::Argument &Arg);
bool hasKernelArgConstAttr(const llvm::Argument &Arg);
bool hasKernelArgRestrictAttr(const llvm::Argument &Arg);
bool hasKernelArgVolatileAttr(const llvm::Argument &Arg);
bool hasRSInputAttr(const llvm::Argument &Arg);
bool hasRSOutputAttr(const llvm::Argument &Arg);
bool hasRSUserAttr(const llvm::Argument &Arg);
bool hasScaleAttr(const llvm::Argument &Arg);
bool hasWeightImageAttr(const llvm::Argument &Arg);
bool hasBVHImageAttr(const llvm::Argument &Arg);
bool hasQueueAttr(const llvm::Argument &Arg);

// Kernel-argument metadata values: access qualifier (0 none, 1 read-only,
// 2 write-only, 3 read-write) and type-qualifier mask (1 const, 2 restrict,
// 4 volatile; a pipe is 8 alone).
unsigned getKernelArgAccessQualifier(const llvm::Argument &Arg);
unsigned getKernelArgTypeQualifiers(const llvm::Argument &Arg);

// A function is a kernel when it carries the kernel attribute or is listed
// in the module's "opencl.kernels" metadata.
bool isKernel(const llvm::Function &F);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUATTRIBUTES_H
