//===- VGPUAddressSpaceNames.h - GPU address-space names in IR text -*- C++
//-*-===//
//
// The project's IR dumps name the GPU address spaces: " __global",
// " __constant", " __local", " __generic" and " __ugpr" for spaces 1 to 5,
// " addrspace(u0x<hex>)" for any other non-zero space, in pointer types and
// in global variable definitions. Whether the names apply is decided once per
// process, for types and for globals apart, from the context of the first
// pointer (or global) in a non-zero space that is printed: a context whose
// target triple is the GPU's gives the names, any other the hexadecimal
// form for every space.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUADDRESSSPACENAMES_H
#define LLVM_VGPU_VGPUADDRESSSPACENAMES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/StringRef.h"

#include <string>

namespace llvm {
class LLVMContext;
class Module;
class raw_ostream;
} // namespace llvm

namespace vgpu {

// LLVM's text of a module of Ctx (Text) with the address spaces named.
// Quoted strings and comments are left as they are.
std::string nameAddressSpaces(llvm::StringRef Text, llvm::LLVMContext &Ctx);

// Prints M as LLVM does, with the address spaces named.
void printModuleWithSpaceNames(const llvm::Module &M, llvm::raw_ostream &OS);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUADDRESSSPACENAMES_H
