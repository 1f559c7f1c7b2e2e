//===- VGPUImageIntrinsics.cpp - Image built-ins of kernels ---------------===//
//
// An OpenCL image reaches the selector as a kernel argument; the tracer
// finds that argument behind casts, phis, compositions and a local copy.
// Size and format queries ask the hardware: the texture-side GETSIZE and
// GETINFO for read-only images and on Mk1, the memory-side RESINFO and
// RESFMT for writable ones.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <cstring>

using namespace llvm;

namespace {

// Routes image intrinsics to their selectors and emits the size, format and gather instructions
// itself. selectImageIntrinsic looks the callee's name up in QueryRows; on a hit, traceValueSource
// walks from the image operand back to the function argument, and the chip together with that
// argument's access picks one of four query emitters, each of which finds the row and the argument
// again for itself. Names outside the table go on to the load, store, atomic, query, read and
// write selectors. selectGather4x is an entry of its own that shares the tracer and uniformMode.
// Multi-register values are consecutive virtual registers, addressed as first id plus component.
constexpr int64_t CvtS16ToS32 = 0x405, CvtS32ToS16 = 0x504;

// One query intrinsic: its image kind code, the components it reads of
// RESINFO (First..First+Count-1) and of GETSIZE, and its texture type.
struct ImageQueryRow {
  const char *Name;
  // Passed twice to RESINFO and RESFMT; the texture-side selectors do not read it.
  unsigned KindCode;
  // Used by the RESINFO selector alone: depth has 2 and 1 and so copies the third result. A count
  // of 3 means up to three, limited by the width of the call's type.
  unsigned ResFirst, ResCount;
  unsigned SizeFirst, SizeCount; // SizeCount 0: every result component
  // Handed on as the last operand of each conversion after GETSIZE.
  int64_t SizeLastImm;
  // These two only shape the GETSIZE flags, and only off Mk1.
  bool ThreeD, Array;
  // Format sends the row to the format selectors, which read neither component range. Order then
  // takes the second result register instead of the first, so it has no effect where Format is
  // false.
  bool Format, Order;
};

// The order of the rows carries no meaning, since one name cannot match as the prefix of another:
// against width1a the row width1 leaves "a", which is neither empty nor a dot.
const ImageQueryRow QueryRows[] = {
    {"llvm.opencl.get.image.width1", 0, 0, 1, 0, 1, 0, false, false, false, false},
    {"llvm.opencl.get.image.width1a", 1, 0, 1, 0, 1, 0, false, true, false, false},
    {"llvm.opencl.get.image.width1b", 3, 0, 1, 0, 1, 0, false, false, false, false},
    {"llvm.opencl.get.image.width2", 1, 0, 1, 0, 1, 0, false, false, false, false},
    {"llvm.opencl.get.image.width2a", 2, 0, 1, 0, 1, 0, false, true, false, false},
    {"llvm.opencl.get.image.width3", 2, 0, 1, 0, 1, 0, true, false, false, false},
    {"llvm.opencl.get.image.height2", 1, 1, 1, 1, 1, 0, false, false, false, false},
    {"llvm.opencl.get.image.height2a", 2, 1, 1, 1, 1, 0, false, true, false, false},
    {"llvm.opencl.get.image.height3", 2, 1, 1, 1, 1, 0, true, false, false, false},
    {"llvm.opencl.get.image.depth", 2, 2, 1, 2, 1, 15, true, false, false, false},
    {"llvm.opencl.get.image.dim2", 1, 0, 3, 0, 0, 0, false, false, false, false},
    {"llvm.opencl.get.image.dim2a", 2, 0, 3, 0, 0, 0, false, true, false, false},
    {"llvm.opencl.get.image.dim3", 2, 0, 3, 0, 0, 0, true, false, false, false},
    {"llvm.opencl.get.image.array.size1a", 1, 1, 1, 3, 1, 15, false, true, false, false},
    {"llvm.opencl.get.image.array.size2a", 2, 2, 1, 3, 1, 15, false, true, false, false},
    {"llvm.opencl.get.image.channel.data.type1", 0, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.data.type1a", 1, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.data.type1b", 3, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.data.type2", 1, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.data.type2a", 2, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.data.type3", 2, 0, 1, 0, 1, 0, false, false, true, false},
    {"llvm.opencl.get.image.channel.order1", 0, 1, 1, 1, 1, 0, false, false, true, true},
    {"llvm.opencl.get.image.channel.order1a", 1, 1, 1, 1, 1, 0, false, false, true, true},
    {"llvm.opencl.get.image.channel.order1b", 3, 1, 1, 1, 1, 0, false, false, true, true},
    {"llvm.opencl.get.image.channel.order2", 1, 1, 1, 1, 1, 0, false, false, true, true},
    {"llvm.opencl.get.image.channel.order2a", 2, 1, 1, 1, 1, 0, false, false, true, true},
    {"llvm.opencl.get.image.channel.order3", 2, 1, 1, 1, 1, 0, false, false, true, true},
};

// Each row strips its name from a fresh copy of Full, so a failed row leaves the next one the
// whole name. Null tells the router that the call is no size or format query; the emitters
// dereference the result unchecked and so need a name the router has already matched.
const ImageQueryRow *findQueryRow(StringRef Full) {
  // Overloaded names carry type suffixes.
  for (const ImageQueryRow &R : QueryRows)
    if (StringRef Name = Full; Name.consume_front(R.Name) && (Name.empty() || Name.front() == '.'))
      return &R;
  return nullptr;
}

bool isMk1(const VGPUSubtarget &ST) { return ST.isMk1(); }

// The reads and writes, by their names without type suffixes.
const char *const ReadWriteStems[] = {
    "llvm.opencl.read.image1.f", "llvm.opencl.read.image1.i",
    "llvm.opencl.read.image1a", "llvm.opencl.read.image1au",
    "llvm.opencl.read.image1u.f", "llvm.opencl.read.image1u.i",
    "llvm.opencl.read.image2", "llvm.opencl.read.image2a",
    "llvm.opencl.read.image2au", "llvm.opencl.read.image2u",
    "llvm.opencl.read.image3", "llvm.opencl.read.image3u",
    "llvm.opencl.read.image.no.sampler.1",
    "llvm.opencl.read.image.no.sampler.1a",
    "llvm.opencl.read.image.no.sampler.1au",
    "llvm.opencl.read.image.no.sampler.1b",
    "llvm.opencl.read.image.no.sampler.1bu",
    "llvm.opencl.read.image.no.sampler.1u",
    "llvm.opencl.read.image.no.sampler.2",
    "llvm.opencl.read.image.no.sampler.2a",
    "llvm.opencl.read.image.no.sampler.2au",
    "llvm.opencl.read.image.no.sampler.2u",
    "llvm.opencl.read.image.no.sampler.3",
    "llvm.opencl.read.image.no.sampler.3u", "llvm.opencl.write.image1",
    "llvm.opencl.write.image1u", "llvm.opencl.write.image1a",
    "llvm.opencl.write.image1au", "llvm.opencl.write.image1b",
    "llvm.opencl.write.image1bu", "llvm.opencl.write.image2",
    "llvm.opencl.write.image2u", "llvm.opencl.write.image2a",
    "llvm.opencl.write.image2au", "llvm.opencl.write.image3",
    "llvm.opencl.write.image3u"};

// The longest stem that Full is, or begins with before a type suffix.
StringRef findReadWriteStem(StringRef Full) {
  // Stays empty when nothing matches; an empty stem passes neither prefix test of the router,
  // which then ends in its unreachable.
  StringRef Best;
  for (const char *S : ReadWriteStems) {
    StringRef Rest = Full;
    // The dot test keeps write.image1 from claiming write.image1u. The length test lets the longer
    // stem win, whatever the array order, should one stem continue another after a dot.
    if (Rest.consume_front(S) && (Rest.empty() || Rest.front() == '.') &&
        strlen(S) > Best.size())
      Best = S;
  }
  return Best;
}

// Resource mode of an instruction's uniformity: 0 for a uniform or null
// value, 4 for any other.
int64_t uniformMode(const Value *V) {
  // A missing operand counts as not uniform: a texture-side query with a single argument passes
  // null here and gets 4.
  if (!V)
    return 4;
  if (auto *I = dyn_cast<Instruction>(V))
    return vgpu::isMarkedUniform(I) ? 0 : 4;
  // Only a zero constant gives 0. A constant 5 gives 4, although it is the same for every thread.
  if (auto *C = dyn_cast<Constant>(V))
    return C->isNullValue() ? 0 : 4;
  // Function arguments end here, so a sampler passed straight from an argument gets 4.
  return 4;
}

// A scalar counts as one component, so the loops over result registers need no separate scalar
// case.
unsigned componentCount(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT ? VT->getNumElements() : 1;
}

} // namespace

// Follows operand 0 one step at a time until the value is no instruction. Of a phi only the first
// incoming value is followed, so the answer holds for the whole phi only if its other values come
// from the same image. The walk emits nothing, which lets the router and the emitters each repeat
// it.
const Argument *VGPUFastISel::traceValueSource(const Value *V) {
  while (auto *I = dyn_cast<Instruction>(V)) {
    if (isa<PtrToIntInst>(I) || isa<IntToPtrInst>(I) || isa<BitCastInst>(I) ||
        isa<PHINode>(I) || isa<ExtractElementInst>(I)) {
      V = I->getOperand(0);
      // A local copy: the first argument stored into the alloca.
      if (auto *L = dyn_cast<LoadInst>(V)) {
        // The walk cannot go on through memory, so the search turns round here: from the arguments
        // forward to a store into the same alloca.
        auto *AI = dyn_cast<AllocaInst>(L->getPointerOperand());
        VGPU_ASSERT(AI, "an image loaded through something else than a local");
        const Argument *Found = nullptr;
        // Arguments are tried in declaration order and the first with a matching store wins. The
        // store must hold the argument itself, not a converted copy, while its pointer may reach
        // the alloca through casts.
        for (const Argument &A : FuncInfo.Fn->args()) {
          for (const User *U : A.users())
            if (auto *S = dyn_cast<StoreInst>(U))
              if (S->getValueOperand() == &A &&
                  S->getPointerOperand()->stripPointerCasts() == AI) {
                Found = &A;
                break;
              }
          if (Found)
            break;
        }
        VGPU_ASSERT(Found, "an image local that no argument is stored into");
        return Found;
      }
      continue;
    }
    if (auto *CB = dyn_cast<CallBase>(I)) {
      const Function *F = CB->getCalledFunction();
      VGPU_ASSERT(F, "an image traced to a call of no function");
      VGPU_ASSERT(F->getName().starts_with("llvm.vgpu.compose.i64"),
                  "an image traced to a call of another function");
      // The composed value is taken to stand for the image its first operand comes from; the other
      // operands are not looked at.
      V = CB->getArgOperand(0);
      continue;
    }
    errs() << *I << "\n";
    VGPU_UNREACHABLE("an image traced to an instruction the tracer does not "
                     "follow");
  }
  // The loop also stops at constants and globals, hence the check.
  auto *A = dyn_cast<Argument>(V);
  VGPU_ASSERT(A, "an image that does not come from a function argument");
  return A;
}

// False is returned at once for a null call, an indirect call or a callee that is no intrinsic.
// Past that, an intrinsic is either routed, with the chosen selector's result returned, or ends in
// an unreachable, so a caller must not offer intrinsics unrelated to images.
bool VGPUFastISel::selectImageIntrinsic(const CallBase *CI) {
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F || !F->isIntrinsic())
    return false;
  StringRef Name = F->getName();
  if (const ImageQueryRow *Row = findQueryRow(Name)) {
    VGPU_ASSERT(CI->arg_size() && isa<Instruction>(CI->getArgOperand(0)),
                "an image query whose image is not an instruction");
    const Argument *A = traceValueSource(CI->getArgOperand(0));
    // Mk1 has to go texture-side whatever the access, because both memory-side emitters assert
    // that the chip is not Mk1.
    bool TextureSide = isMk1(ST) || vgpu::hasReadOnlyAccess(*A);
    if (Row->Format)
      return TextureSide ? selectImageFormatByGetInfo(CI, Name)
                         : selectImageFormatByResFmt(CI, Name);
    return TextureSide ? selectImageSizeByGetSize(CI, Name)
                       : selectImageSizeByResInfo(CI, Name);
  }
  // The depth-image forms and any other name outside the table.
  if (Name.contains("2d")) {
    // Tested after the table but before the routes by name, so a name containing "2d" does not
    // reach the selectors below.
    errs() << *CI << "\n";
    VGPU_UNREACHABLE("a depth-image built-in");
  }
  if (isCallTo(CI, "llvm.vgpu.image.load") ||
      isCallTo(CI, "llvm.vgpu.opencl.image.load"))
    return selectImageLoad(CI, Name);
  if (isCallTo(CI, "llvm.vgpu.image.store"))
    return selectImageStore(CI);
  if (isCallTo(CI, "llvm.vgpu.image.atomics"))
    return selectImageAtomic(CI);
  if (isCallTo(CI, "llvm.vgpu.image.query"))
    return selectImageQuery(CI);
  // With the type suffix gone, the comparisons below can be plain equality.
  StringRef Stem = findReadWriteStem(Name);
  if (Stem.starts_with("llvm.opencl.read.image"))
    return selectOpenCLImageRead(CI, Stem);
  if (Stem.starts_with("llvm.opencl.write.image")) {
    // Set before the Mk1 choice, so the function gets the attribute on both write routes.
    VTM.setFunctionAttr(FuncInfo.Fn, 7, 0);
    // The other write forms, such as image1a or image3, take the common route even on Mk1.
    bool OneOrTwo = Stem == "llvm.opencl.write.image1" ||
                    Stem == "llvm.opencl.write.image1u" ||
                    Stem == "llvm.opencl.write.image2" ||
                    Stem == "llvm.opencl.write.image2u";
    if (OneOrTwo && isMk1(ST))
      return selectOpenCLImageWriteMk1(CI, Stem);
    return selectOpenCLImageWrite(CI, Stem);
  }
  errs() << *CI << "\n";
  VGPU_UNREACHABLE("an image built-in outside the routing table");
}

bool VGPUFastISel::selectImageSizeByResInfo(const CallBase *CI,
                                            StringRef Name) {
  VGPU_ASSERT(!isMk1(ST), "a memory-side image query on Mk1");
  const ImageQueryRow &Row = *findQueryRow(Name);
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  // RESINFO defines three registers whatever the row asks for; the row picks from them afterwards.
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, 3, 3);
  Register Res = getRegForValue(CI);
  Register R = getRegForValue(A);
  if (!Res || !R)
    return false;
  // Zero or more names a slot and selects the immediate form; a negative result selects the
  // register form.
  int Slot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
  bool Bindless =
      FuncInfo.Fn->getParent()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
  int64_t Index = 0;
  // The index becomes an immediate operand, so it must be a constant in the fourth argument.
  // Without the metadata it stays 0 and that argument is not looked at.
  if (Bindless) {
    auto *C = CI->arg_size() > 3 ? dyn_cast<ConstantInt>(CI->getArgOperand(3))
                                 : nullptr;
    if (!C)
      return refuse(CI, "call " + Name.str() + " with a bindless index that "
                                               "is not a constant");
    Index = C->getSExtValue();
  }
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Slot >= 0 ? VGPU::RESINFOi : VGPU::RESINFOr));
  for (unsigned K = 0; K != 3; ++K)
    MIB.addReg(Register(D.id() + K), RegState::Define);
  // The slot form starts from 0, a uniform register from 1 and any other register from 2; bindless
  // adds 4. A non-uniform register in a bindless module thus gives 6.
  int64_t Mode;
  if (Slot >= 0) {
    MIB.addImm(Slot);
    Mode = Bindless ? 4 : 0;
  } else {
    // The register form takes the call's own image operand; the traced argument's register served
    // only to look for the slot.
    MIB.addReg(getRegForValue(CI->getArgOperand(0)));
    Mode = (isResourceOperandUniform(CI) ? 1 : 2) + (Bindless ? 4 : 0);
  }
  MIB.addImm(Row.KindCode).addImm(Row.KindCode).addImm(Index).addImm(Mode)
      .addImm(15);
  // A dim2 query returning two components copies 2, one returning four copies 3, and a width query
  // copies 1.
  unsigned N = Row.ResCount == 3 ? std::min(componentCount(CI->getType()), 3u)
                                 : 1;
  // The dim3 query of a writable image has no fourth component: 0.
  unsigned Opc = VII.getMoveOpcode(MVT::i32, false, false, false);
  // For array.size2a, ResFirst is 2, so the third RESINFO result lands in the first result
  // register.
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc),
            Register(Res.id() + K))
        .addReg(Register(D.id() + Row.ResFirst + K))
        .addImm(15);
  // Gives the components beyond the copied ones a definition: with four components and N = 3, only
  // component 3 is zeroed. A scalar result skips the loop.
  for (unsigned K = N; K < componentCount(CI->getType()); ++K)
    emitInst(VGPU::IMOVri, Register(Res.id() + K), {imm(0)}, 0);
  return true;
}

bool VGPUFastISel::selectImageSizeByGetSize(const CallBase *CI,
                                            StringRef Name) {
  const ImageQueryRow &Row = *findQueryRow(Name);
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  // GETSIZE answers in four 16-bit registers, which is why its results go through a conversion and
  // not a move.
  Register H = createVirtualRegs(&VGPU::HalfRCRegClass, 4, 3);
  Register Res = getRegForValue(CI);
  Register R = getRegForValue(A);
  if (!Res || !R)
    return false;
  // GETSIZE reads two full registers ahead of the image operand; both are set to zero first.
  Register L = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  emitInst(VGPU::IMOVri, L, {imm(0)}, 0);
  emitInst(VGPU::IMOVri, Register(L.id() + 1), {imm(0)}, 0);
  int64_t Flags = 0;
  // A three-dimensional image gives 64, a plain one 128 and a non-3D array 136; Mk1 keeps 0.
  if (!isMk1(ST))
    Flags = (Row.ThreeD ? 64 : 128) + (Row.Array ? 8 : 0);
  int64_t Mode = uniformMode(CI->arg_size() > 1 ? CI->getArgOperand(1)
                                                : static_cast<Value *>(nullptr));
  int Slot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
  Register P;
  // The register form reads the image as a pair of registers, so the pair has to be built before
  // GETSIZE is.
  if (Slot < 0)
    P = buildResourceRegPair(false, R, R);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Slot >= 0 ? VGPU::GETSIZEi : VGPU::GETSIZEr));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(H.id() + K), RegState::Define);
  MIB.addReg(L).addReg(Register(L.id() + 1));
  if (Slot >= 0)
    MIB.addImm(Slot);
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  MIB.addImm(Flags).addImm(0).addImm(0).addImm(Mode).addImm(15);
  // A SizeCount of 0 converts as many components as the call returns. H has four registers, so
  // such a result may have at most four.
  unsigned N = Row.SizeCount ? 1 : componentCount(CI->getType());
  // For array.size1a, SizeFirst is 3, so the fourth half register is widened into the single
  // result.
  for (unsigned K = 0; K != N; ++K)
    emitInst(VGPU::CVTr, Register(Res.id() + K),
             {reg(Register(H.id() + Row.SizeFirst + K)), imm(CvtS16ToS32)},
             Row.SizeLastImm);
  return true;
}

// Answers a format query from RESFMT, which is emitted in its slot form only: an image without a
// slot is refused, where the RESINFO selector would fall back to a register.
bool VGPUFastISel::selectImageFormatByResFmt(const CallBase *CI,
                                             StringRef Name) {
  VGPU_ASSERT(!isMk1(ST), "a memory-side image query on Mk1");
  const ImageQueryRow &Row = *findQueryRow(Name);
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  Register Res = getRegForValue(CI);
  Register R = getRegForValue(A);
  if (!Res || !R)
    return false;
  // Without the slot chain there is no slot to name.
  int Slot = findSlotChain(R, nullptr);
  if (Slot < 0)
    return refuse(CI, "call " + Name.str() + " of an image without a slot");
  bool Bindless =
      FuncInfo.Fn->getParent()->getNamedMetadata("vgpu.bindless.uav") != nullptr;
  int64_t Index = 0;
  // The same rule as for RESINFO: a bindless module needs a constant fourth argument, and the
  // refusal comes before RESFMT is built.
  if (Bindless) {
    auto *C = CI->arg_size() > 3 ? dyn_cast<ConstantInt>(CI->getArgOperand(3))
                                 : nullptr;
    if (!C)
      return refuse(CI, "call " + Name.str() + " with a bindless index that "
                                               "is not a constant");
    Index = C->getSExtValue();
  }
  // Two results are kept and the third goes dead into a null register. The data type is read from
  // D and the channel order from D + 1.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::RESFMTi))
      .addReg(D, RegState::Define)
      .addReg(Register(D.id() + 1), RegState::Define)
      .addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead)
      .addImm(Slot)
      .addImm(Row.KindCode)
      .addImm(Row.KindCode)
      .addImm(Index)
      .addImm(Bindless ? 4 : 0)
      .addImm(15);
  unsigned Opc = VII.getMoveOpcode(MVT::i32, false, false, false);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), Res)
      .addReg(Register(D.id() + (Row.Order ? 1 : 0)))
      .addImm(15);
  return true;
}

// Answers a format query from GETINFO. Unlike the RESFMT route it works without a slot, by passing
// the argument's register as a built pair.
bool VGPUFastISel::selectImageFormatByGetInfo(const CallBase *CI,
                                              StringRef Name) {
  const ImageQueryRow &Row = *findQueryRow(Name);
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  Register H = createVirtualRegs(&VGPU::HalfRCRegClass, 4, 3);
  Register Res = getRegForValue(CI);
  Register R = getRegForValue(A);
  if (!Res || !R)
    return false;
  int64_t Mode = uniformMode(CI->arg_size() > 1 ? CI->getArgOperand(1)
                                                : static_cast<Value *>(nullptr));
  // An argument without the slot chain takes the register form.
  int Slot = findSlotChain(R, nullptr);
  Register P;
  if (Slot < 0)
    P = buildResourceRegPair(false, R, R);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Slot >= 0 ? VGPU::GETINFOi : VGPU::GETINFOr));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(H.id() + K), RegState::Define);
  if (Slot >= 0)
    MIB.addImm(Slot);
  else
    MIB.addReg(P).addReg(Register(P.id() + 1));
  MIB.addImm(0).addImm(0).addImm(Mode).addImm(15);
  // GETINFO defines four half registers but only the first two are of use here: H for the data
  // type, H + 1 for the order.
  emitInst(VGPU::CVTr, Res,
           {reg(Register(H.id() + (Row.Order ? 1 : 0))), imm(CvtS16ToS32)}, 0);
  return true;
}

// Gathers one channel, chosen by a constant, into up to four result components. The opcode follows
// from the format word and the channel; the image and the sampler travel together as a pair of
// half registers.
bool VGPUFastISel::selectGather4x(const CallBase *CI) {
  VGPU_ASSERT(ShaderFlags & FlagLang7Kind7,
              "llvm.vgpu.gather4x outside a language 7 kind 7 module");
  VGPU_ASSERT(CI->arg_size() >= 5 && isa<Instruction>(CI->getArgOperand(0)),
              "llvm.vgpu.gather4x whose image is not an instruction");
  const Argument *A = traceValueSource(CI->getArgOperand(0));
  Register R = getRegForValue(A);
  VGPU_ASSERT(R, "llvm.vgpu.gather4x of an image without a register");
  int Slot = findSlotChain(R, VGPURegisterInfo::isResourceClass);
  VTM.incrementTextureCount();

  const Value *SamplerV = CI->getArgOperand(1);
  // -1 marks a sampler held in a register. A constant sampler must therefore yield a slot of 0 or
  // more, as SamplerR is left unset for it.
  int64_t SamplerSlot = -1;
  Register SamplerR;
  if (auto *C = dyn_cast<ConstantInt>(SamplerV)) {
    VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
                "a constant sampler wider than 64 bits");
    SamplerSlot = getSamplerSlot(C->getZExtValue());
  } else {
    SamplerR = getRegForValue(SamplerV);
    VGPU_ASSERT(SamplerR, "a gather sampler without a register");
  }
  Register Q = getRegForValue(CI->getArgOperand(2));
  VGPU_ASSERT(Q, "gather coordinates without a register");
  // The two coordinates are read as Q and Q + 1, so they are hinted as one group.
  setRegGroupHint(Q, 3, 2, 0);

  auto *Ch = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  // The channel indexes the opcode table's columns, so a value above 3 would read past a row.
  VGPU_ASSERT(Ch && Ch->getValue().getActiveBits() <= 64 &&
                  Ch->getZExtValue() <= 3,
              "a gather channel that is not a constant 0 to 3");
  auto *Desc = dyn_cast<Constant>(CI->getArgOperand(4));
  auto *WC = Desc ? dyn_cast_or_null<ConstantInt>(Desc->getAggregateElement(1u))
                  : nullptr;
  VGPU_ASSERT(WC, "a gather whose format is no constant integer vector");
  // Element 1 of the constant format operand; its low bits pick the opcode row and bit 11 sets an
  // extra flag.
  uint64_t W = WC->getZExtValue();
  Register Res = getRegForValue(CI);
  if (!Res)
    return false;
  static const unsigned Opcodes[4][4] = {
      {VGPU::FGATHER4Rr, VGPU::FGATHER4Gr, VGPU::FGATHER4Br, VGPU::FGATHER4Ar},
      {VGPU::HGATHER4Rr, VGPU::HGATHER4Gr, VGPU::HGATHER4Br, VGPU::HGATHER4Ar},
      {VGPU::IGATHER4Rr, VGPU::IGATHER4Gr, VGPU::IGATHER4Br, VGPU::IGATHER4Ar},
      {VGPU::UGATHER4Rr, VGPU::UGATHER4Gr, VGPU::UGATHER4Br, VGPU::UGATHER4Ar}};
  // Bits are tested in a fixed order: 1, then 8, then 2. With W = 10 both 8 and 2 are set and the
  // H row wins; with W = 2 and channel 3 the opcode is IGATHER4Ar.
  unsigned Kind = (W & 1) ? 0 : (W & 8) ? 1 : (W & 2) ? 2 : 3;
  unsigned Opc = Opcodes[Kind][Ch->getZExtValue()];

  // The first half holds the image and the second the sampler, each loaded as a slot number or
  // narrowed from its register, so all four mixes end in the same operand form.
  Register P = createVirtualRegs(&VGPU::HalfRCRegClass, 2, 3);
  if (Slot >= 0)
    emitInst(VGPU::HIMOVri, P, {imm(Slot)}, 1);
  else
    emitInst(VGPU::CVTr, P, {reg(R), imm(CvtS32ToS16)}, 1);
  if (SamplerSlot >= 0)
    emitInst(VGPU::HIMOVri, Register(P.id() + 1), {imm(SamplerSlot)}, 1);
  else
    emitInst(VGPU::CVTr, Register(P.id() + 1), {reg(SamplerR), imm(CvtS32ToS16)},
             1);

  unsigned M = getUsedComponentMask(CI);
  unsigned L = countLowUnusedComponents(M, 4);
  unsigned T = countHighUnusedComponents(M, 4);
  // Only a trimmed result is hinted again. With mask 6, L and T are both 1, and the group becomes
  // the two registers from Res + 1.
  if (4 - T - L != 4) {
    clearRegHints(Res, 4);
    setRegGroupHint(Register(Res.id() + L), 3, 4 - T - L, 0);
  }
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  static const unsigned Nulls[] = {VGPU::HW_NULL0, VGPU::HW_NULL1,
                                   VGPU::HW_NULL2, VGPU::HW_NULL3};
  unsigned NextNull = 0;
  // Unused ends are written to distinct null registers; mask 6 gives NULL0, Res + 1, Res + 2,
  // NULL1. A gap inside the range still gets its result register: mask 5 defines components 0 to
  // 2.
  for (unsigned K = 0; K != 4; ++K) {
    if (K >= L && K < 4 - T)
      MIB.addReg(Register(Res.id() + K), RegState::Define);
    else
      MIB.addReg(Nulls[NextNull++], RegState::Define | RegState::Dead);
  }
  // Only the first two operands carry coordinates; Q is repeated to fill the remaining three
  // places.
  MIB.addReg(Q).addReg(Register(Q.id() + 1)).addReg(Q).addReg(Q).addReg(Q);
  // Marked undef because these source places read no value, so no earlier definition is needed.
  for (unsigned N : Nulls)
    MIB.addReg(N, RegState::Undef);
  MIB.addReg(P).addReg(Register(P.id() + 1));
  // With bit 11 of W set the first immediate is 0x10080, otherwise 128. The last one is the mask
  // of components in use, which still shows a gap that the definitions above do not.
  MIB.addImm(128 + ((W >> 11) & 1 ? 0x10000 : 0))
      .addImm(0)
      .addImm(0)
      .addImm(uniformMode(SamplerV))
      .addImm(M & 15);
  return true;
}
