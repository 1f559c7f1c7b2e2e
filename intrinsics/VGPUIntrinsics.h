//===- VGPUIntrinsics.h - vglc's intrinsic families -------------*- C++ -*-===//
//
// The llvm.opencl.*, llvm.vorx.*, llvm.vgpu.* and llvm.rs.* intrinsics and the
// generic-looking additions (llvm.clz, llvm.ctz, ...). LLVM 19 has no room for
// them in its own tables, so they live beside LLVM's: their identifiers start
// at llvm::Intrinsic::num_intrinsics and LLVM's own identifiers keep their
// values, which gives one identifier space for both. Functions are recognised
// by name; declaring one through this interface attaches its attribute set.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_VGPUINTRINSICS_H
#define VGLC_INTRINSICS_VGPUINTRINSICS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Attributes.h"
#include "llvm/IR/Intrinsics.h"

#include <cstddef>
#include <string>

namespace llvm {
class Function;
class FunctionType;
class LLVMContext;
class Module;
class Value;
class Type;
} // namespace llvm

namespace vgpu {
namespace Intrinsic {

enum ID : unsigned {
  not_intrinsic = 0,
  BeforeFirstVGPUIntrinsic = llvm::Intrinsic::num_intrinsics - 1,
#define VGPU_INTRINSIC(Fam, Enum, ...) Enum,
#include "intrinsics/IntrinsicCatalogue.def"
  EndOfVGPUIntrinsics
};

constexpr unsigned FirstVGPUIntrinsic = BeforeFirstVGPUIntrinsic + 1;
constexpr unsigned NumVGPUIntrinsics = EndOfVGPUIntrinsics - FirstVGPUIntrinsic;

enum class Family : unsigned char { LLVM, OpenCL, Vorx, VGPU, RS, Generic };

// First and one-past-last identifier of one of our families.
struct IDRange {
  unsigned First;
  unsigned End;
  bool contains(unsigned Id) const { return Id >= First && Id < End; }
  unsigned size() const { return End - First; }
};
IDRange getFamilyRange(Family F);

// One entry of an overload list. Pointers are opaque in LLVM 19 but the
// mangled names still spell their element type (".p1v2i32"), so a pointer
// entry may carry the element type its suffix names.
struct OverloadType {
  llvm::Type *Ty = nullptr;
  llvm::Type *Pointee = nullptr;

  OverloadType() = default;
  OverloadType(llvm::Type *Ty) : Ty(Ty) {}
  OverloadType(llvm::Type *Ty, llvm::Type *Pointee)
      : Ty(Ty), Pointee(Pointee) {}
  // A pointer to Pointee in address space AddrSpace.
  static OverloadType pointerTo(llvm::Type *Pointee, unsigned AddrSpace);
};

bool isVGPUIntrinsic(unsigned Id);
Family getFamily(unsigned Id);

// The table name of an identifier: the whole name of a non-overloaded
// intrinsic, the stem of an overloaded one's names; "not_intrinsic" for 0.
llvm::StringRef getBaseName(unsigned Id);
bool isOverloaded(unsigned Id);
// The shortest overload list the definition accepts.
unsigned getMinOverloadCount(unsigned Id);
// Attribute set number 1 to 11 of one of our intrinsics.
unsigned getAttributeSet(unsigned Id);
bool isConvergent(unsigned Id);

// Type suffix text of a type ("i32", "f16", "v4f32", "ch", ...).
std::string getTypeText(llvm::Type *Ty);
// The instance name: the base name and one suffix per non-null entry.
std::string getName(unsigned Id, llvm::ArrayRef<OverloadType> Tys);
// The function type for an overload list. A list too short for the
// definition traps through LLVMAssert.
llvm::FunctionType *getType(llvm::LLVMContext &Ctx, unsigned Id,
                            llvm::ArrayRef<OverloadType> Tys);
// The module's function for an instance, declared (with its attributes) when
// absent. A global of that name but another type traps through LLVMAssert.
llvm::Function *getDeclaration(llvm::Module &M, unsigned Id,
                               llvm::ArrayRef<OverloadType> Tys = {});
// The attribute list of an identifier's set (empty for 0 and set 6).
llvm::AttributeList getAttributes(llvm::LLVMContext &Ctx, unsigned Id);
// The attribute list of set Set (1 to 11), with convergent when asked.
llvm::AttributeList getAttributeSetList(llvm::LLVMContext &Ctx, unsigned Set,
                                        bool Convergent);

} // namespace Intrinsic

// Identifier of a name in the whole space (ours and LLVM's), 0 for none.
// Reads exactly Len bytes of Name.
unsigned lookupIntrinsicID(const char *Name, size_t Len);

// Identifier of a function: LLVM's own for its intrinsics, ours otherwise.
// A non-zero result for one of ours stays with the function when it is
// renamed later; a zero result is recomputed at the next query.
unsigned getIntrinsicID(const llvm::Function &F);

// Identifier of the function a direct call calls; 0 for anything else.
unsigned getCalleeIntrinsicID(const llvm::Value *V);

// getCalleeIntrinsicID's answers kept per callee, for a pass that asks per
// instruction and renames and erases no function while it asks (each fresh
// answer reads the context's identifier map).
class CalleeIntrinsicIDs {
  llvm::DenseMap<const llvm::Function *, unsigned> IDs;
  // The last answer, for the callee asked again straight away.
  const llvm::Function *LastF = nullptr;
  unsigned LastID = 0;

public:
  unsigned get(const llvm::Value *V);
  unsigned get(const llvm::Function &F);
  void clear() {
    IDs.clear();
    LastF = nullptr;
  }
};

// Looks F's name up and, when it names one of our intrinsics, gives F that
// intrinsic's attribute list and records its identifier. Every path that
// creates a function under one of our names runs this (declarations, the
// declaration cache); code that creates such functions directly or reads
// them from elsewhere calls it, or the module form, itself.
unsigned attachIntrinsicAttributes(llvm::Function &F);
void attachIntrinsicAttributes(llvm::Module &M);

} // namespace vgpu

#endif // VGLC_INTRINSICS_VGPUINTRINSICS_H
