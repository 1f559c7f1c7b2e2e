//===- VGPUAttributes.cpp - GPU attributes and the kernel test ------------===//
//
// The GPU attribute texts, their queries on arguments, the attribute text in
// the GPU order, and the kernel test used by the backend, the GL driver and
// the inliner.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/IR/Argument.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vgpu {

StringRef getGPUAttrName(GPUAttr A) {
  switch (A) {
  case GPUAttr::Kernel:
    return "kernel";
  case GPUAttr::WriteOnly:
    return "write_only";
  case GPUAttr::ReadWrite:
    return "read_write";
  case GPUAttr::RSInput:
    return "rs_input";
  case GPUAttr::RSOutput:
    return "rs_output";
  case GPUAttr::RSUser:
    return "rs_user";
  case GPUAttr::KernelArgTypeConst:
    return "kernel_arg_type_const";
  case GPUAttr::KernelArgTypeRestrict:
    return "kernel_arg_type_restrict";
  case GPUAttr::KernelArgTypeVolatile:
    return "kernel_arg_type_volatile";
  case GPUAttr::Pipe:
    return "_pipe_";
  case GPUAttr::EnqueuedBlockInvoker:
    return "_enqueued_block_invoker_";
  case GPUAttr::WGSizeLimit1K:
    return "_1k_wg_size_limit_";
  case GPUAttr::Fast:
    return "fast";
  case GPUAttr::UniformWGSize:
    return "uniformwgsize";
  case GPUAttr::PerWavePMLayoutSafe:
    return "perwavepmlayoutsafe";
  case GPUAttr::Scale:
    return "_scale_";
  case GPUAttr::WeightImage:
    return "_weight_image_";
  case GPUAttr::BVHImage:
    return "_bvh_image_";
  case GPUAttr::Queue:
    return "_queue_";
  case GPUAttr::ImageParam:
    return "vgpu.image";
  }
  VGPU_UNREACHABLE("unknown GPU attribute");
}

// Texts written before LLVM's alignment, and after it, in print order.
static const GPUAttr BeforeAlign[] = {GPUAttr::Kernel,
                                      GPUAttr::WriteOnly,
                                      GPUAttr::ReadWrite,
                                      GPUAttr::RSInput,
                                      GPUAttr::RSOutput,
                                      GPUAttr::RSUser,
                                      GPUAttr::KernelArgTypeConst,
                                      GPUAttr::KernelArgTypeRestrict,
                                      GPUAttr::KernelArgTypeVolatile};
static const GPUAttr AfterAlignHead[] = {GPUAttr::Pipe};
static const GPUAttr AfterAlignTail[] = {GPUAttr::EnqueuedBlockInvoker,
                                         GPUAttr::Fast,
                                         GPUAttr::UniformWGSize,
                                         GPUAttr::PerWavePMLayoutSafe,
                                         GPUAttr::Scale,
                                         GPUAttr::WeightImage,
                                         GPUAttr::BVHImage,
                                         GPUAttr::WGSizeLimit1K,
                                         GPUAttr::Queue};

static bool isGPUAttrKey(StringRef Key) {
  if (Key == Acc16BitAttrName)
    return true;
  for (unsigned I = 0; I <= unsigned(GPUAttr::ImageParam); ++I)
    if (Key == getGPUAttrName(GPUAttr(I)))
      return true;
  return false;
}

bool hasGPUAttr(AttributeSet AS, GPUAttr A) {
  return AS.hasAttribute(getGPUAttrName(A));
}

void addGPUAttr(AttrBuilder &B, GPUAttr A) {
  B.addAttribute(getGPUAttrName(A));
}

void addGPUAttr(Function &F, GPUAttr A) { F.addFnAttr(getGPUAttrName(A)); }

void addGPUAttr(Argument &Arg, GPUAttr A) {
  Arg.getParent()->addParamAttr(
      Arg.getArgNo(), Attribute::get(Arg.getContext(), getGPUAttrName(A)));
}

unsigned getAcc16Bit(AttributeSet AS) {
  Attribute A = AS.getAttribute(Acc16BitAttrName);
  if (!A.isStringAttribute())
    return 0;
  unsigned Field;
  if (A.getValueAsString().getAsInteger(10, Field) || Field > 3)
    return 0;
  return Field;
}

void setAcc16Bit(AttrBuilder &B, unsigned Field) {
  VGPU_ASSERT(Field <= 3, "Acc16Bit is a two-bit field");
  B.removeAttribute(Acc16BitAttrName);
  if (Field)
    B.addAttribute(Acc16BitAttrName, std::to_string(Field));
}

void setAcc16Bit(Function &F, unsigned Field) {
  VGPU_ASSERT(Field <= 3, "Acc16Bit is a two-bit field");
  F.removeFnAttr(Acc16BitAttrName);
  if (Field)
    F.addFnAttr(Acc16BitAttrName, std::to_string(Field));
}

void markImageParam(Argument &Arg) {
  VGPU_ASSERT(Arg.getType()->isPointerTy(),
              "an image parameter must be a pointer");
  addGPUAttr(Arg, GPUAttr::ImageParam);
}

static bool argHas(const Argument &Arg, GPUAttr A) {
  return Arg.getParent()->getAttributes().hasParamAttr(Arg.getArgNo(),
                                                       getGPUAttrName(A));
}

bool isImageParam(const Argument &Arg) {
  return Arg.getType()->isPointerTy() && argHas(Arg, GPUAttr::ImageParam);
}

std::string getAttributesAsString(AttributeSet AS) {
  std::string Out;
  auto Append = [&Out](StringRef Text) {
    if (!Out.empty())
      Out += ' ';
    Out += Text.str();
  };
  auto AppendGPU = [&](ArrayRef<GPUAttr> Attrs) {
    for (GPUAttr A : Attrs)
      if (hasGPUAttr(AS, A))
        Append(getGPUAttrName(A));
  };

  for (Attribute A : AS) {
    if (A.isStringAttribute() && isGPUAttrKey(A.getKindAsString()))
      continue;
    if (A.hasAttribute(Attribute::Alignment))
      continue;
    Append(A.getAsString());
  }
  AppendGPU(BeforeAlign);
  if (AS.hasAttribute(Attribute::Alignment))
    Append(AS.getAttribute(Attribute::Alignment).getAsString());
  AppendGPU(AfterAlignHead);
  if (unsigned Field = getAcc16Bit(AS))
    Append(std::string(Acc16BitAttrName) + " " + std::to_string(Field));
  AppendGPU(AfterAlignTail);
  return Out;
}

bool hasReadOnlyAccess(const Argument &Arg) {
  return isImageParam(Arg) && !argHas(Arg, GPUAttr::WriteOnly) &&
         !argHas(Arg, GPUAttr::ReadWrite);
}
bool hasWriteOnlyAttr(const Argument &Arg) {
  return isImageParam(Arg) && argHas(Arg, GPUAttr::WriteOnly);
}
bool hasReadWriteAttr(const Argument &Arg) {
  return isImageParam(Arg) && argHas(Arg, GPUAttr::ReadWrite);
}
bool hasPipeAttr(const Argument &Arg) { return argHas(Arg, GPUAttr::Pipe); }
bool isReadPipe(const Argument &Arg) {
  return argHas(Arg, GPUAttr::Pipe) && !argHas(Arg, GPUAttr::WriteOnly);
}
bool isWritePipe(const Argument &Arg) {
  return argHas(Arg, GPUAttr::Pipe) && argHas(Arg, GPUAttr::WriteOnly);
}
bool hasKernelArgConstAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::KernelArgTypeConst);
}
bool hasKernelArgRestrictAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::KernelArgTypeRestrict);
}
bool hasKernelArgVolatileAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::KernelArgTypeVolatile);
}
bool hasRSInputAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::RSInput);
}
bool hasRSOutputAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::RSOutput);
}
bool hasRSUserAttr(const Argument &Arg) {
  return Arg.getType()->isPointerTy() && argHas(Arg, GPUAttr::RSUser);
}
bool hasScaleAttr(const Argument &Arg) { return argHas(Arg, GPUAttr::Scale); }
bool hasWeightImageAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::WeightImage);
}
bool hasBVHImageAttr(const Argument &Arg) {
  return argHas(Arg, GPUAttr::BVHImage);
}
bool hasQueueAttr(const Argument &Arg) { return argHas(Arg, GPUAttr::Queue); }

unsigned getKernelArgAccessQualifier(const Argument &Arg) {
  if (hasReadOnlyAccess(Arg) || isReadPipe(Arg))
    return 1;
  if (hasWriteOnlyAttr(Arg) || isWritePipe(Arg))
    return 2;
  if (hasReadWriteAttr(Arg))
    return 3;
  return 0;
}

unsigned getKernelArgTypeQualifiers(const Argument &Arg) {
  if (hasPipeAttr(Arg))
    return 8;
  unsigned Mask = 0;
  if (hasKernelArgConstAttr(Arg))
    Mask |= 1;
  if (hasKernelArgRestrictAttr(Arg))
    Mask |= 2;
  if (hasKernelArgVolatileAttr(Arg))
    Mask |= 4;
  return Mask;
}

bool isKernel(const Function &F) {
  if (F.hasFnAttribute(getGPUAttrName(GPUAttr::Kernel)))
    return true;
  const Module *M = F.getParent();
  const NamedMDNode *Kernels =
      M ? M->getNamedMetadata("opencl.kernels") : nullptr;
  if (!Kernels)
    return false;
  for (const MDNode *Node : Kernels->operands()) {
    if (!Node || Node->getNumOperands() == 0)
      continue;
    if (mdconst::dyn_extract_or_null<Function>(Node->getOperand(0)) == &F)
      return true;
  }
  return false;
}

} // namespace vgpu
