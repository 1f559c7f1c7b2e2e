//===- VGPUComputeSections.cpp - Compute records of the object ------------===//
//
// The compute record of a compute shader (where the work-group built-ins
// live, its work-group size, local memory and yield facts), the record of
// the uniform registers that hold the work-group values on Mk3 and later,
// and the kernel table of an OpenCL module with the per-kernel figures the
// encoder hands over after each function. Every built-in is a "_CL_" module global with a target-machine
// global record; a missing global or record gives all ones.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPUKernelArgRecord.h"
#include "VGPURegisterInfo.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <cstring>

using namespace llvm;
using namespace vcc;

// Turns module globals and per-function figures into little tables of 32-bit words inside the
// encoder's section buffers. The compute record and the input-register record are each built in
// one pass from a local word array. The kernel table takes three steps that share one kernel
// order: sizeKernelTable computes the bytes needed, fillKernelTable lays out the records and
// remembers their offsets in KernelRecordOffsets, and recordFunctionFigures later patches register
// counts and wave figures into those records. The fill must therefore precede the first figures,
// and a layout change in the fill needs the same change in the sizing.
#define SYM_TABLE_ASSERT(Cond)                                                 \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPUComputeSections.cpp", __LINE__);                   \
  } while (false)

// Resolves in three stages, from name to global, global to record, and record to hardware number,
// and each stage that fails gives ~0u. Zero is a real result, register 0, so callers that test for
// 0 are not testing for a missing built-in.
uint32_t VGPUEncoderBase::builtinRegister(const Module &M, StringRef Name) const {
  const GlobalValue *G = M.getNamedValue(Name);
  VGPUValueRecord R;
  if (!G || !TM.lookupGlobalRecord(G, R))
    return ~0u;
  uint32_t Reg = globalRecordRegister(R);
  if (Reg == ~0u)
    return ~0u;
  int Num = VGPURegisterInfo::getHWRegNum(Reg);
  return Num < 0 ? ~0u : uint32_t(Num);
}

// Picks the first defined function in module order that is neither of the two named helpers, so
// function order matters when a module defines several candidates. Returns null when none is left.
const Function *VGPUEncoderBase::computeFunction(const Module &M) const {
  for (const Function &F : M)
    if (!F.isDeclaration() && F.getName() != "__vorx_preallocRegisterFunc" &&
        !F.getName().starts_with("calculate_prtuavoffset"))
      return &F;
  return nullptr;
}

// Words that depend on the shader function keep their initial zero when computeFunction finds
// none. Besides filling the section, this passes the recorded work-group size back to the target
// machine as a hint.
void VGPUEncoderBase::createComputeRecord(Module &M) {
  std::vector<uint8_t> &D = SectionData[SECT_CS_INFO];
  D.assign(68, 0);
  uint32_t W[17] = {};
  uint32_t Empty = builtinRegister(M, "$DX_empty_vec4");
  W[3] = builtinRegister(M, "_CL_group_offset");
  // Only register number 0 is replaced by the empty vector's register; a missing built-in is ~0u
  // and stays so.
  if (W[3] == 0)
    W[3] = Empty;
  W[4] = builtinRegister(M, "_CL_group_id");
  W[5] = builtinRegister(M, "_CL_local_id");
  W[6] = builtinRegister(M, "_CL_local_size");
  if (W[6] == 0)
    W[6] = Empty;
  W[9] = Empty;
  W[10] = builtinRegister(M, "_CL_num_groups");
  if (const Function *F = computeFunction(M)) {
    if (MachineFunction *MF = getMachineFunctionFor(*F)) {
      std::array<uint32_t, 3> Size = TM.getRecordedList(*MF);
      W[0] = Size[0];
      W[1] = Size[1];
      W[2] = Size[2];
      TM.setWorkGroupSizeHint(*MF, Size[0], Size[1], Size[2]);
    }
    W[7] = TM.lookupNamedValue(F->getName());
    if (TM.getFunctionAttr(F, 6)) {
      W[11] = 1;
      // A yield label that was not recorded is written as 0, while word 11 still says that the
      // function yields.
      auto It = Labels.find("__vorx_internal_yield_restore");
      W[12] = It == Labels.end() ? 0 : uint32_t(It->second);
    }
    W[13] = TM.getFunctionAttr(F, 8);
  }
  // No compute-dispatch flags are kept: the flags word stays 0.
  W[14] = 252;
  for (unsigned I = 0; I != 17; ++I)
    writeObjectWord(D.data() + 4 * I, W[I]);
  Sections[SECT_CS_INFO].count = 1;
  Sections[SECT_CS_INFO].size = 68;
}

void VGPUEncoderBase::createComputeInputRegs(Module &M) {
  std::vector<uint8_t> &D = SectionData[SECT_CS_INPUT_REGS];
  D.assign(16, 0);
  uint32_t W[4] = {7, 0, 0, 0};
  // The two layouts differ in base as well as in names: with stage metadata the words count from
  // hardware register 192, so register 200 is stored as 8, while the other branch stores the
  // hardware number unchanged.
  if (HasStageMeta) {
    // Uniform-register indices.
    W[1] = builtinRegister(M, "_CL_group_id") - 192;
    W[2] = builtinRegister(M, "_CL_local_size") - 192;
    W[3] = builtinRegister(M, "_CL_divided_global_offset") - 192;
  } else {
    W[1] = builtinRegister(M, "_CL_divided_group_id");
    W[2] = builtinRegister(M, "_CL_local_size");
    W[3] = builtinRegister(M, "_CL_local_offset");
  }
  for (unsigned I = 0; I != 4; ++I)
    writeObjectWord(D.data() + 4 * I, W[I]);
  Sections[SECT_CS_INPUT_REGS].count = 1;
  Sections[SECT_CS_INPUT_REGS].size = 16;
}

// ---------------------------------------------------------------------------
// The OpenCL kernel table.

namespace {

// Sizing, filling and patching all walk this list, and KernelRecordOffsets is indexed by position
// in it. Kernels must not be added, removed or reordered in the module between the fill and the
// last recordFunctionFigures call.
std::vector<const Function *> tableKernels(const Module &M) {
  std::vector<const Function *> K;
  for (const Function &F : M)
    if (!F.isDeclaration() && vgpu::isKernel(F))
      K.push_back(&F);
  return K;
}

// Type name of argument A of kernel F from the kernels' named metadata; an
// empty name when it has none.
std::string argTypeName(const Module &M, const Function &F, unsigned A,
                        bool Script) {
  const NamedMDNode *N =
      M.getNamedMetadata(Script ? "renderscript.kernels" : "opencl.kernels");
  if (!N)
    return "";
  // The debugger's own first argument has no entry in the metadata, so it gets a fixed type name
  // and later indices shift down by one. Argument 2 of such a kernel is looked up as argument 1.
  bool Debugger = F.arg_size() && F.getArg(0)->getName() == "__cl_debugger_self";
  if (Debugger) {
    if (A == 0)
      return "struct.__cl_debugger_params*";
    --A;
  }
  for (const MDNode *Op : N->operands()) {
    if (!Op || !Op->getNumOperands())
      continue;
    auto *K = mdconst::dyn_extract_or_null<Function>(Op->getOperand(0));
    if (K != &F)
      continue;
    for (const MDOperand &E : Op->operands()) {
      auto *List = dyn_cast_or_null<MDNode>(E.get());
      if (!List || !List->getNumOperands())
        continue;
      auto *Head = dyn_cast_or_null<MDString>(List->getOperand(0).get());
      if (!Head || Head->getString() != "arg_name_type")
        continue;
      // Operand 0 is the "arg_name_type" tag, so argument A sits at operand A + 1. The first list
      // with that tag settles the answer: if it is too short or holds no string there, the name is
      // empty and no further list is tried.
      if (A + 1 < List->getNumOperands())
        if (auto *S = dyn_cast_or_null<MDString>(List->getOperand(A + 1).get()))
          return S->getString().str();
      return "";
    }
  }
  return "";
}


// The order of the pointer tests matters: an image parameter is classified before by-value structs
// and pipes, and 10 is left for other pointers. fillKernelTable may still replace the result for
// samplers and for script kernels.
uint32_t argumentKind(const Argument &A) {
  Type *T = A.getType();
  if (T->isPointerTy()) {
    if (vgpu::isImageParam(A))
      return vgpu::hasWeightImageAttr(A) ? 17 : vgpu::hasBVHImageAttr(A) ? 18 : 9;
    if (A.hasByValAttr() && A.getParamByValType()->isStructTy())
      return 11;
    if (vgpu::hasPipeAttr(A))
      return 15;
    return 10;
  }
  return getObjectDataTypeCode(T);
}

} // namespace

// Mirrors the layout of fillKernelTable without writing. The sum starts at 172 and is cut to a
// multiple of 4 after each addition, the constants 178 and 150 including the 3 that turns the cut
// into rounding up. For a 5-character kernel name the first step gives (172 + 5 + 178) & ~3 = 352,
// which is 180 bytes for the kernel's part. A module without kernels still gets 348 bytes.
uint32_t VGPUEncoderBase::sizeKernelTable(Module &M) {
  uint64_t S = 172;
  bool Script = ShaderType == 7;
  for (const Function *F : tableKernels(M)) {
    S = (S + F->getName().size() + 178) & ~uint64_t(3);
    for (unsigned A = 0; A != F->arg_size(); ++A)
      S = (S + F->getArg(A)->getName().size() +
           argTypeName(M, *F, A, Script).size() + 150) &
          ~uint64_t(3);
  }
  S = (S + 3) & ~uint64_t(3);
  return uint32_t(std::max<uint64_t>(S, 348));
}

// Expects the section buffer to have its final size already and does nothing if it cannot hold the
// 172-byte header. Words not written here keep what the buffer held.
void VGPUEncoderBase::fillKernelTable(Module &M) {
  std::vector<uint8_t> &D = SectionData[SECT_CL_KERNEL_TAB];
  if (D.size() < 172)
    return;
  auto put = [&](size_t Byte, uint32_t V) {
    SYM_TABLE_ASSERT(Byte + 4 <= D.size());
    writeObjectWord(D.data() + Byte, V);
  };
  std::vector<const Function *> Kernels = tableKernels(M);
  put(0, uint32_t(Kernels.size()));
  // The index in this array is the header word number. The two null entries stand for words 0 and
  // 1, which the loop skips; word 0 already holds the kernel count.
  static const char *const HeaderNames[] = {
      nullptr, nullptr, "_CL_divided_global_size", "_CL_combined_global_size",
      "_CL_divided_global_offset", "_CL_combined_global_offset",
      "_CL_local_size", "_CL_work_dim", "_CL_local_id",
      "_CL_combined_num_groups", "_CL_divided_num_groups",
      "_CL_group_id_offset", "_CL_divided_group_id", "_CL_local_offset"};
  for (unsigned W = 2; W != 14; ++W)
    put(4 * W, builtinRegister(M, HeaderNames[W]));
  // Has to follow the loop, since it replaces the _CL_work_dim register just written to word 7
  // with the register three past the local size.
  if (!AtLeastMk3)
    put(4 * 7, builtinRegister(M, "_CL_local_size") + 3);
  // Word 14 is byte 56, the running minimum that recordFunctionFigures lowers. It starts at 16,
  // the largest size chooseWaveSize returns, so a single kernel that gets 8 brings it to 8.
  put(4 * 14, 16);
  static const std::pair<unsigned, const char *> More[] = {
      {16, "_CL_gpu_ex_lock_ptr"},    {17, "_CL_gpu_atomic_lock_ptr"},
      {19, "_CL_private_mem_base"},   {20, "_CL_private_mem_end"},
      {21, "_CL_local_mem_base"},     {22, "_CL_local_mem_end"},
      {23, "_CL_printf_buffer_reg"},  {24, "_CL_device_queue_reg"},
      {25, "_CL_event_queue_reg"},    {26, "_CL_profiling_buffer_reg"},
      {27, "_CL_enqueued_local_size"}, {29, "_CL_scratch_LM_reg"}};
  for (auto [W, Name] : More)
    put(4 * W, builtinRegister(M, Name));
  put(4 * 28, TM.getObjGenState().LocalLinearId
                  ? builtinRegister(M, "_CL_local_linear_id")
                  : ~0u);

  bool Script = ShaderType == 7;
  const DataLayout &DL = M.getDataLayout();
  size_t At = 172;
  // Offsets from an earlier fill would break the one-to-one match with the kernel list that
  // recordFunctionFigures checks.
  KernelRecordOffsets.clear();
  for (const Function *F : Kernels) {
    KernelRecordOffsets.push_back(uint32_t(At));
    StringRef Name = F->getName();
    // The name follows 172 fixed bytes, and 175 is 172 plus 3 for rounding up to a word: a
    // 5-character name gives 180 & ~3 = 180, where the argument records begin. The offset is
    // relative to the record, not to the section.
    uint32_t PairsOffset = (uint32_t(Name.size()) + 175) & ~3u;
    uint32_t ArgOffset = PairsOffset;
    put(At + 4, uint32_t(F->arg_size()));
    put(At + 8, ArgOffset);
    if (MachineFunction *MF = getMachineFunctionFor(*F)) {
      std::array<uint32_t, 3> Size = TM.getRecordedList(*MF);
      for (unsigned I = 0; I != 3; ++I)
        put(At + 12 + 4 * I, Size[I]);
    }
    auto Label = Labels.find(Name.str());
    put(At + 24, Label == Labels.end() ? 0 : uint32_t(Label->second));
    put(At + 44, TM.lookupNamedValue(Name));
    put(At + 48, 0);
    put(At + 52, PairsOffset);
    put(At + 56, uint32_t(Name.size()));
    auto Attr = [&](unsigned K) { return TM.getFunctionAttr(F, K); };
    uint32_t Flags = (Attr(1) ? 1u : 0) | (Attr(15) ? 4u : 0) |
                     (Attr(9) ? 16u : 0) | (Attr(10) ? 32u : 0) |
                     (Attr(11) ? 64u : 0) | (Attr(19) ? 128u : 0);
    put(At + 80, Flags);
    // Rounds up to an even value, with 64 in place of zero: 7 becomes 8, 8 stays 8, 0 becomes 64.
    uint32_t Even = (Attr(2) + 1) & ~1u;
    put(At + 92, Even ? Even : 64);
    put(At + 96, builtinRegister(M, "_CL_globalatomic_log2OfWaveSize"));
    put(At + 100, builtinRegister(M, "_CL_globalatomic_WaveSizeMinusOne"));
    uint32_t Flags2 = (Attr(0) ? 1u : 0) | (Attr(7) ? 2u : 0) |
                      (Attr(18) ? 4u : 0) | (Attr(20) ? 8u : 0) |
                      (TM.getPreallocRegisterFuncState() == 2 ? 16u : 0) |
                      (Attr(22) ? 64u : 0);
    put(At + 104, Flags2);
    put(At + 108, builtinRegister(M, "_CL_yield_context_baseaddr"));
    put(At + 112, TM.getYieldCounter() + 32);
    if (Attr(6)) {
      put(At + 164, 1);
      auto It = Labels.find("__vorx_internal_yield_restore");
      put(At + 168, It == Labels.end() ? 0 : uint32_t(It->second));
    }
    SYM_TABLE_ASSERT(At + 172 + Name.size() <= D.size());
    std::memcpy(D.data() + At + 172, Name.data(), Name.size());

    // Argument records.
    size_t ArgAt = At + ArgOffset;
    for (unsigned A = 0; A != F->arg_size(); ++A) {
      const Argument &Arg = *F->getArg(A);
      std::string TypeName = argTypeName(M, *F, A, Script);
      StringRef ArgName = Arg.getName();
      // An argument record is 144 fixed bytes, both names and at least 3 spare bytes, rounded up
      // to a word. A 1-character name with a 4-character type gives (147 + 5 + 3) & ~3 = 152. This
      // must equal the step in sizeKernelTable.
      uint32_t Size =
          (147 + uint32_t(ArgName.size() + TypeName.size()) + 3) & ~3u;
      SYM_TABLE_ASSERT(ArgAt + Size <= D.size());
      put(ArgAt, Size);
      put(ArgAt + 4, A);
      // These defaults stand when the argument has no machine function, no record or no register:
      // kind 0, register 0 and full precision.
      uint32_t RegKind = 0, HW = 0;
      bool Full = true;
      KernelArgRecord R;
      if (MachineFunction *MF = getMachineFunctionFor(*F))
        if (TM.lookupKernelArgRecord(MF, A, R) && R.Reg) {
          int Num = VGPURegisterInfo::getHWRegNum(R.Reg);
          // A register without a hardware number becomes 0 here, unlike the all ones of
          // builtinRegister.
          HW = Num < 0 ? 0 : uint32_t(Num);
          const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(R.Reg);
          // The condition-code classes are compared before the general half-precision test, so a
          // half condition register gets kind 3 whatever that test would say.
          if (RC == &VGPU::HalfCCRegClass)
            RegKind = 3, Full = false;
          else if (RC == &VGPU::FullCCRegClass)
            RegKind = 2;
          else if (VGPURegisterInfo::isHalfPrecisionRC(RC))
            RegKind = 1, Full = false;
          else if (RC == &VGPU::SamplerRCRegClass)
            RegKind = 4;
          else if (RC == &VGPU::UAVRCRegClass)
            RegKind = 5;
        }
      put(ArgAt + 8, RegKind);
      put(ArgAt + 12, HW);
      // A by-value argument is measured by the type it points to, not by the pointer. The size is
      // stored in bits, and an unsized type counts as 0.
      Type *T = Arg.hasByValAttr() ? Arg.getParamByValType() : Arg.getType();
      uint64_t Bits =
          T->isSized() ? alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T)) * 8
                       : 0;
      put(ArgAt + 16, uint32_t(Bits));
      uint32_t Kind = argumentKind(Arg);
      // The register class overrides the IR type, because argumentKind sees only the type and
      // attributes and has no case for samplers.
      if (RegKind == 4)
        Kind = 8;
      if (Script && Kind == 10)
        Kind = 3;
      put(ArgAt + 20, Kind);
      put(ArgAt + 24, 1);
      put(ArgAt + 28, vgpu::getKernelArgAccessQualifier(Arg));
      put(ArgAt + 32, uint32_t(ArgName.size()));
      put(ArgAt + 36, Full ? 1 : 0);
      for (unsigned I = 0; I != 4; ++I)
        put(ArgAt + 40 + 4 * I, 4);
      put(ArgAt + 64, vgpu::getKernelArgTypeQualifiers(Arg));
      put(ArgAt + 72, uint32_t(TypeName.size()));
      // The two names are stored back to back with no separator, so a reader needs the lengths at
      // offsets 32 and 72 to split them.
      std::memcpy(D.data() + ArgAt + 144, ArgName.data(), ArgName.size());
      std::memcpy(D.data() + ArgAt + 144 + ArgName.size(), TypeName.data(),
                  TypeName.size());
      ArgAt += Size;
    }
    // Known only once the arguments are laid out, so the first word of the record is written last.
    // It covers the argument records too and thus leads from one kernel to the next.
    uint32_t RecordSize = uint32_t(ArgAt - At);
    SYM_TABLE_ASSERT(RecordSize % 4 == 0);
    put(At, RecordSize);
    At = ArgAt;
  }
}

// Returns 8 or 16. The register need U is counted in half registers, a full one counting twice;
// Mk4 has its own rule, and a target in none of the listed generations gets 8 at once.
unsigned VGPUEncoderBase::chooseWaveSize(const Function &F, uint32_t Full,
                                         uint32_t Half) {
  uint32_t U = Half + 2 * Full;
  uint32_t Base = IsMk4 ? 96 : (IsMk5 || IsMk3 || IsMk2 || IsMk1b) ? 64 : 0;
  if (!Base)
    return 8;
  uint32_t A = TM.getFunctionAttr(&F, 12), B = TM.getFunctionAttr(&F, 13);
  const vgpu::VGPUTargetFeatures &Features = ST.getVGPUTriple().getGPUFeatures();
  auto FeatureByte6 = [&](unsigned Bit) {
    return ((ChipFeatures >> (48 + Bit)) & 1) != 0;
  };
  if (!IsMk4) {
    uint32_t Foot = Full + (Half + 1) / 2;
    // The register file check comes first, so a function that needs too many registers gets 8 even
    // if a later test would favour 16.
    if (ST.getRegFileComponents() < 2 * U)
      return 8;
    // With Base 64 this holds for a footprint of 1 to 3 registers: 64 / 3 is 21, but 64 / 4 is 16
    // and not above 16. A footprint of 0 skips the division.
    if (Foot && Base / Foot > 16)
      return 16;
    if (HalfALUSlots > 4 * uint64_t(FullALUSlots))
      return 16;
    if (!FeatureByte6(0))
      return 8;
    return 6 * uint64_t(B) > A ? 16 : 8;
  }
  uint64_t P = 1;
  if (MachineFunction *MF = getMachineFunctionFor(F)) {
    std::array<uint32_t, 3> S = TM.getRecordedList(*MF);
    P = uint64_t(S[0]) * S[1] * S[2];
  }
  // U can be 0, hence the fixed 16. A U of 12 gives 96 / 12 = 8, and with V = 1 the product 8
  // passes the threshold of 7 below.
  uint32_t Q = U ? Base / U : 16;
  int32_t V = Features.hasTable() ? Features.getValue(23) : 0;
  uint32_t E = TM.getFunctionAttr(&F, 14);
  double Sum = 0.14 * (double(A) + double(B) + double(E));
  // A work-group under 128 items, such as 8 x 8 x 1, ends at 8 whatever the other figures are. P
  // stays 1 without a machine function, with the same outcome. The 64-bit signed product keeps a
  // negative V from passing as a large number.
  if (P >= 128 && int64_t(V) * Q >= 7 &&
      (6 * uint64_t(B) <= A || !(Sum < double(E)))) {
    if (!FeatureByte6(1) || int64_t(V) * Q > 10 ||
        80 * uint64_t(E) <= uint64_t(A) + B + E)
      return 16;
  }
  return 8;
}

// Runs once the figures of F are known and updates the kernel's own record, plus, for a yielding
// function, the register counts of each kernel with attribute 6. Counts only grow, as each is the
// maximum of the stored and the new value.
void VGPUEncoderBase::recordFunctionFigures(const Function &F, uint32_t Full,
                                            uint32_t Half, bool Yield) {
  std::vector<uint8_t> &D = SectionData[SECT_CL_KERNEL_TAB];
  if (ApplicationType != 2 || D.size() < 172)
    return;
  std::vector<const Function *> Kernels = tableKernels(*ObjModule);
  SYM_TABLE_ASSERT(Kernels.size() == KernelRecordOffsets.size());
  uint32_t Mode = TM.getPreallocRegisterFuncState();
  const vgpu::VGPUTargetFeatures &Features = ST.getVGPUTriple().getGPUFeatures();
  auto limit = [&](unsigned I) -> uint32_t {
    int32_t V = Features.hasTable() ? Features.getValue(I) : 0;
    return V > 0 ? uint32_t(V) : 0;
  };
  for (size_t K = 0; K != Kernels.size(); ++K) {
    const Function &Kernel = *Kernels[K];
    bool Own = &Kernel == &F;
    if (!(Own || (Yield && TM.getFunctionAttr(&Kernel, 6))))
      continue;
    uint8_t *R = D.data() + KernelRecordOffsets[K];
    // 1. The register counts grow to the function's.
    uint32_t RF = std::max(readObjectWord(R + 32), Full);
    uint32_t RH = std::max(readObjectWord(R + 36), Half);
    // In this mode half registers are folded into full ones, two to one and rounded up: 3 full and
    // 9 half become 5 full and 0 half.
    if (Mode == 2) {
      RF = std::max(RF, (RH + 1) / 2);
      RH = 0;
    }
    writeObjectWord(R + 32, RF);
    writeObjectWord(R + 36, RH);
    // Kernels reached only through a yielding function take the larger counts and stop here; wave
    // size and wave count are computed in the call for the kernel itself.
    if (!Own)
      continue;
    // 3. The wave size: chosen here, no attribute word fixes it.
    unsigned Size = chooseWaveSize(Kernel, RF, RH);
    writeObjectWord(R + 76, Size);
    // 4. The wave count, raised to a wave-count target.
    unsigned Factor = Size == 16 ? 2 : 1;
    uint32_t Foot = RF + (RH + 1) / 2;
    uint32_t W = ST.getMaxWavesForRegs(Foot, Factor);
    uint32_t T = TM.getFunctionAttr(&Kernel, 23);
    // More registers per wave means fewer waves, so the footprint is raised until the count comes
    // down to the target. With T = 8, limit 23 = 2 and limit 22 = 96, Per is 4 and Raised is 24 at
    // wave size 8, or 48 / 4 = 12 at wave size 16.
    if (T && T < W) {
      uint32_t L22 = limit(22) / (Size == 16 ? 2 : 1), L23 = limit(23);
      uint32_t Per = L23 ? T / L23 : 0;
      uint32_t Raised = Per ? L22 / Per : 0;
      SYM_TABLE_ASSERT(Raised >= Foot && Raised < 49);
      // The whole increase goes to the full registers, leaving the half count alone. With 5 full
      // and 4 half the footprint is 7; raising it to 24 stores 22 full, and 22 + 2 is 24 again.
      writeObjectWord(R + 32, RF + (Raised - Foot));
      W = ST.getMaxWavesForRegs(Raised, Factor);
      SYM_TABLE_ASSERT(W <= T);
    }
    // 5. The work-group must fit the waves.
    writeObjectWord(R + 116, W);
    if (TM.getFunctionAttr(&Kernel, 0))
      if (uint32_t Group = TM.getFunctionAttr(&Kernel, 5)) {
        // The group needs its size divided by the granule, rounded up, in waves: 100 items at a
        // granule of 64 need 2. W is the count after any raise above, so a low target can make
        // this check fail.
        unsigned Granule = ST.getWaveGranule(Factor);
        SYM_TABLE_ASSERT(Granule && (Group + Granule - 1) / Granule <= W);
      }
    // 6. The header's wave size is the smallest chosen.
    writeObjectWord(D.data() + 56, std::min(readObjectWord(D.data() + 56), Size));
  }
}
