//===- VGPURenderScriptSections.cpp - Script kernels and globals ----------===//
//
// The three sections of a RenderScript module: the kernel table (argument
// roles and expansion count per kernel), the names of the invokable
// functions globals are bound to, and the global table (register, sizes,
// role and usage masks of every mapped global). The table builder sizes
// them; they are filled after the layout in the order 28, 47, 29.
//
// The parameter roles are the rs_input, rs_output and rs_user attributes;
// the global flag is a string attribute of the IR contract. Kernel usage is matched through the kernels themselves; the
// target machine keeps no call record or set of expanded kernels here, so
// a use inside a non-kernel function matches no kernel and no kernel is
// marked expanded.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"

#include "VGPURegisterInfo.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <charconv>
#include <cstring>

using namespace llvm;
using namespace vcc;

// Tests the condition in each build that compiles this code, as it does not look at NDEBUG. The
// do-while form makes a use behave as one statement, also under an unbraced if.
#define RS_ASSERT(Cond)                                                        \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPURenderScriptSections.cpp", __LINE__);              \
  } while (false)

namespace {

// Stands for "none" in the records: an argument role no argument fills, a global without a
// register, or a type without a size.
constexpr uint32_t AllOnes = ~0u;

// A kernel's place in this vector is both its record number in the kernel table and its bit number
// in each global's usage mask. Sizing and filling each build the vector anew, so kernels must not
// be added, removed or reordered between the two.
std::vector<const Function *> scriptKernels(const Module &M) {
  std::vector<const Function *> K;
  for (const Function &F : M)
    if (!F.isDeclaration() && vgpu::isKernel(F))
      K.push_back(&F);
  return K;
}

// The strings of the second operands of "renderscript.global2invokable",
// each once, in the order met.
std::vector<std::string> invokableNames(const Module &M) {
  std::vector<std::string> Names;
  StringMap<unsigned> Seen;
  const NamedMDNode *N = M.getNamedMetadata("renderscript.global2invokable");
  if (!N)
    return Names;
  for (const MDNode *Op : N->operands()) {
    if (!Op || Op->getNumOperands() < 2)
      continue;
    // An entry with fewer than two operands is skipped, but one whose second operand is not a list
    // of strings trips an assertion.
    auto *List = dyn_cast_or_null<MDNode>(Op->getOperand(1).get());
    RS_ASSERT(List);
    for (const MDOperand &E : List->operands()) {
      auto *S = dyn_cast_or_null<MDString>(E.get());
      RS_ASSERT(S);
      // A name's index here is its bit number in the invokable usage masks, so the order must stay
      // stable between calls.
      if (Seen.try_emplace(S->getString(), unsigned(Names.size())).second)
        Names.push_back(S->getString().str());
    }
  }
  return Names;
}

// The globals the target machine maps, in module order.
std::vector<const GlobalVariable *> mappedGlobals(const Module &M,
                                                  const VGPUTargetMachine &TM) {
  // Sizing and filling both call this, so isMappedValue has to give the same answers both times
  // for the reserved space to fit.
  std::vector<const GlobalVariable *> G;
  for (const GlobalVariable &V : M.globals())
    if (TM.isMappedValue(&V))
      G.push_back(&V);
  return G;
}

// The bytes of a bit mask for N items in whole 32-bit words: 0 items take 0 bytes, 1 to 32 take 4,
// and 33 take 8.
uint32_t maskBytes(size_t N) { return uint32_t(((N + 31) / 8) & ~size_t(3)); }

// The expansion count of a kernel name: the number after ".expand", else
// after ".forceexpand"; 1 when there is none.
uint32_t expansionCount(StringRef Name) {
  size_t At = Name.find(".expand");
  StringRef Rest;
  if (At != StringRef::npos)
    Rest = Name.substr(At + 7);
  else if ((At = Name.find(".forceexpand")) != StringRef::npos)
    Rest = Name.substr(At + 12);
  else
    return 1;
  uint32_t V = 0;
  auto [P, E] = std::from_chars(Rest.begin(), Rest.end(), V);
  // The digits must run to the end of the name. "f.expand4" gives 4, while "f.expand4.x",
  // "f.expand" and a number too large for 32 bits give 1.
  return Rest.empty() || E != std::errc() || P != Rest.end() ? 1 : V;
}

// Indexed by the suffix kind read from "renderscript.globals", so the order is fixed by that
// metadata. Kind 1 is ".tex_id" and kind 23 is ".lod3_stride_val".
const char *const Suffixes[24] = {
    ".pass_by_value",    ".tex_id",           ".tex_unorm_id",
    ".sam_id",           ".dim_x",            ".dim_y",
    ".dim_z",            ".dim_lod",          ".dim_faces",
    ".element_size",     ".stride",           ".malloc_ptr",
    ".drv_texture",      ".alloc_drv",        ".lod",
    ".lod_size",         ".lod_dim_x",        ".yuv",
    ".yuv_shift",        ".yuv_step",         ".lod2_malloc_val",
    ".lod2_stride_val",  ".lod3_malloc_val",  ".lod3_stride_val"};

// Looks through nested arrays and structs. The recursion ends because a type cannot contain itself
// by value.
bool containsPointer(Type *T) {
  if (T->isPointerTy())
    return true;
  if (auto *A = dyn_cast<ArrayType>(T))
    return containsPointer(A->getElementType());
  if (auto *S = dyn_cast<StructType>(T))
    for (Type *E : S->elements())
      if (containsPointer(E))
        return true;
  return false;
}

bool isAllocationType(Type *T) {
  auto *S = dyn_cast<StructType>(T);
  // Only the prefix is compared, so a struct that LLVM renamed with a numeric suffix still
  // matches.
  return S && S->hasName() &&
         S->getName().starts_with("struct.rs_allocation.vorx");
}

// The bytes of the leading scalar of T.
uint32_t leadingScalarBytes(const DataLayout &DL, Type *T) {
  // Steps into the first element until a scalar is left: { [4 x <3 x float>], i32 } gives 4. An
  // empty struct or a scalar narrower than a byte gives 0, which the caller must test before
  // dividing.
  while (true) {
    if (auto *S = dyn_cast<StructType>(T)) {
      if (!S->getNumElements())
        return 0;
      T = S->getElementType(0);
    } else if (auto *A = dyn_cast<ArrayType>(T)) {
      T = A->getElementType();
    } else if (auto *V = dyn_cast<VectorType>(T)) {
      T = V->getElementType();
    } else if (T->isPointerTy()) {
      return DL.getPointerSize(T->getPointerAddressSpace());
    } else {
      return uint32_t(T->getPrimitiveSizeInBits() / 8);
    }
  }
}

// The name as it is stored, its role, and whether a known suffix was cut from it. The cut decides
// how the name length is recorded.
struct GlobalRecordText {
  std::string Stored;
  uint32_t Role = 0;
  bool Cut = false;
};

} // namespace

// Must run before fillRenderScriptSections, which writes into the buffers made here and does not
// grow them. The buffers start as zeros, and the fill relies on that for name terminators, padding
// and unset mask bits.
void VGPUEncoderBase::sizeRenderScriptSections(Module &M) {
  size_t Kernels = scriptKernels(M).size();
  ShaderObjectSectionEntry &K = Sections[SECT_RS_KERNEL_TAB];
  K.count = 1;
  // One count word, then 17 words for each kernel: two kernels take 4 + 136 = 140 bytes.
  K.size = K.elementSize = uint32_t(4 + 68 * Kernels);
  SectionData[SECT_RS_KERNEL_TAB].assign(K.size, 0);

  std::vector<std::string> Names = invokableNames(M);
  if (!Names.empty()) {
    uint32_t S = 8;
    for (const std::string &N : Names)
      S = (S + uint32_t(N.size()) + 15) & ~3u;
    S = std::max(S, 20u);
    ShaderObjectSectionEntry &E = Sections[SECT_RS_GLOBAL_NAMES];
    E.count = 1;
    E.size = E.elementSize = S;
    SectionData[SECT_RS_GLOBAL_NAMES].assign(S, 0);
  }

  // Each global record carries both masks. With 33 kernels and one invokable name that is 2 + 1 =
  // 3 words.
  uint32_t MaskWords = maskBytes(Kernels) / 4 +
                       (Names.empty() ? 0 : maskBytes(Names.size()) / 4);
  uint32_t S = 8;
  // Reserves room for the full name. The fill may cut a suffix and write a shorter record, so this
  // is an upper bound and zeros can remain at the end.
  for (const GlobalVariable *G : mappedGlobals(M, TM))
    S += ((uint32_t(G->getName().size()) + 52) & ~3u) + 4 * MaskWords;
  // Matters only without mapped globals, when the total is still 8. A single record already brings
  // it to at least 60.
  S = std::max(S, 56u);
  ShaderObjectSectionEntry &G = Sections[SECT_RS_GLOBAL_TAB];
  G.count = 1;
  G.size = G.elementSize = S;
  SectionData[SECT_RS_GLOBAL_TAB].assign(S, 0);
}

void VGPUEncoderBase::fillRenderScriptSections(Module &M) {
  const DataLayout &DL = M.getDataLayout();
  std::vector<const Function *> Kernels = scriptKernels(M);
  std::vector<uint8_t> &KT = SectionData[SECT_RS_KERNEL_TAB];
  RS_ASSERT(KT.size() >= 4 + 68 * Kernels.size());
  // Writes one word of a kernel's record. Word 11 of kernel 1 lies at 4 + 68 + 44 = 116.
  auto putK = [&](size_t Kernel, unsigned Word, uint32_t V) {
    writeObjectWord(KT.data() + 4 + 68 * Kernel + 4 * Word, V);
  };
  writeObjectWord(KT.data(), uint32_t(Kernels.size()));

  // 28: argument roles.
  for (size_t K = 0; K != Kernels.size(); ++K) {
    const Function &F = *Kernels[K];
    // Word 0 is the record size, word 1 counts the inputs, words 2 to 10 hold argument positions,
    // word 11 holds flags and word 13 the expansion count.
    uint32_t W[17] = {68, 0, AllOnes, AllOnes, AllOnes, AllOnes, AllOnes,
                      AllOnes, AllOnes, AllOnes, AllOnes, 0, AllOnes, 1, 0,
                      0, 0};
    bool FirstRemaining = true;
    for (unsigned A = 0; A < F.arg_size(); ++A) {
      const Argument &Arg = *F.getArg(A);
      if (vgpu::hasRSInputAttr(Arg)) {
        // An input covers three consecutive arguments. All inputs are counted, but only the first
        // has its positions stored: an input at argument 0 stores 0, 1 and 2, and the scan goes on
        // at 3.
        if (W[1]++ == 0)
          W[2] = A, W[3] = A + 1, W[4] = A + 2;
        A += 2;
      } else if (vgpu::hasRSOutputAttr(Arg)) {
        // With several outputs, the last one's positions stay.
        W[5] = A, W[6] = A + 1, W[7] = A + 2;
        A += 2;
      } else if (Arg.getType()->isPointerTy() && vgpu::hasRSUserAttr(Arg)) {
        W[8] = A;
      } else if (FirstRemaining) {
        // The first argument without a role goes to word 10. Later ones go to word 9, each
        // replacing the one before.
        W[10] = A;
        FirstRemaining = false;
      } else {
        W[9] = A;
      }
    }
    W[13] = expansionCount(F.getName());
    for (unsigned I = 0; I != 17; ++I)
      putK(K, I, W[I]);
  }

  // 47: the invokable names.
  std::vector<std::string> Names = invokableNames(M);
  StringMap<unsigned> NameIndex;
  for (unsigned I = 0; I != Names.size(); ++I)
    NameIndex[Names[I]] = I;
  if (!Names.empty()) {
    std::vector<uint8_t> &D = SectionData[SECT_RS_GLOBAL_NAMES];
    writeObjectWord(D.data(), uint32_t(D.size()));
    writeObjectWord(D.data() + 4, uint32_t(Names.size()));
    size_t At = 8;
    for (const std::string &N : Names) {
      // Two header words, the name and at least four zero bytes, rounded to a multiple of 4.
      uint32_t Size = (uint32_t(N.size()) + 15) & ~3u;
      RS_ASSERT(At + Size <= D.size());
      writeObjectWord(D.data() + At, Size);
      writeObjectWord(D.data() + At + 4, uint32_t(N.size()));
      std::memcpy(D.data() + At + 8, N.data(), N.size());
      At += Size;
    }
  }

  // 29: the mapped globals.
  StringMap<uint32_t> SuffixKinds;
  // Maps a global's full name to its suffix kind. Malformed entries are ignored, and a later entry
  // for the same name wins.
  if (const NamedMDNode *N = M.getNamedMetadata("renderscript.globals"))
    for (const MDNode *Op : N->operands())
      if (Op && Op->getNumOperands() >= 2)
        if (auto *S = dyn_cast_or_null<MDString>(Op->getOperand(0).get()))
          if (auto *K = mdconst::dyn_extract_or_null<ConstantInt>(
                  Op->getOperand(1)))
            SuffixKinds[S->getString()] = uint32_t(K->getZExtValue());
  const NamedMDNode *Bindings =
      M.getNamedMetadata("renderscript.global2invokable");
  std::vector<const GlobalVariable *> Globals = mappedGlobals(M, TM);
  std::vector<uint8_t> &GT = SectionData[SECT_RS_GLOBAL_TAB];
  writeObjectWord(GT.data(), uint32_t(GT.size()));
  writeObjectWord(GT.data() + 4, uint32_t(Globals.size()));
  uint32_t KernelMask = maskBytes(Kernels.size());
  uint32_t NameMask = Names.empty() ? 0 : maskBytes(Names.size());
  unsigned AS1 = DL.getPointerSize(1) ? 1 : 0;
  size_t At = 8;
  for (const GlobalVariable *G : Globals) {
    VGPUValueRecord Rec;
    bool HasRecord = TM.lookupGlobalRecord(G, Rec);
    bool InMemory = HasRecord && (Rec.Flags & 1);
    Type *T = G->getValueType();
    uint32_t W[11] = {};
    // Register and sizes.
    uint32_t Reg = HasRecord ? globalRecordRegister(Rec) : AllOnes;
    const TargetRegisterClass *RC =
        Reg != AllOnes ? VGPURegisterInfo::getPhysRegClass(Reg) : nullptr;
    int Num = Reg != AllOnes ? VGPURegisterInfo::getHWRegNum(Reg) : -1;
    // A missing register and a negative hardware number are both stored as all ones.
    W[1] = Num < 0 ? AllOnes : uint32_t(Num);
    // Half slots are numbered two to a full one here, so half slot 10 is stored as 5.
    if (!InMemory && RC == &VGPU::HalfCCRegClass && Num >= 0)
      W[1] /= 2;
    uint64_t Alloc = T->isSized() ? alignTo(DL.getTypeAllocSize(T),
                                            DL.getABITypeAlign(T))
                                  : 0;
    // A global in memory is described by its address: one element of pointer size.
    if (InMemory) {
      W[2] = 1;
      W[3] = W[4] = DL.getPointerSize(AS1);
    } else {
      uint32_t Element = leadingScalarBytes(DL, T);
      W[3] = Element;
      // For [4 x <4 x float>] the 64 bytes make 16 elements of 4 bytes. A zero element size gives
      // zero elements and avoids the division.
      W[2] = Element ? uint32_t(Alloc / Element) : 0;
      uint32_t RegBytes = RC && VGPURegisterInfo::isHalfPrecisionRC(RC) ? 2 : 4;
      // Register bytes per element: 16 components of 4 bytes over 16 elements give 4, or 2 in a
      // half class. HasRecord counts as 0 or 1, so a global without a record gets 0.
      W[4] = W[2] ? HasRecord * Rec.ComponentCount * RegBytes / W[2] : 0;
    }
    // Role and stored name.
    GlobalRecordText Text;
    Text.Stored = G->getName().str();
    bool Allocation = isAllocationType(T);
    Text.Role = InMemory ? (Allocation ? 26 : 25) : (Allocation ? 27 : 0);
    // Overrides the choice above, so a constant no longer counts as role 26 in the pointer test
    // below.
    if (G->isConstant())
      Text.Role = 24;
    if (!InMemory) {
      auto It = SuffixKinds.find(G->getName());
      if (It != SuffixKinds.end()) {
        uint32_t K = It->second;
        Text.Role |= K;
        // A kind outside 1 to 23 is still merged into the role but cuts nothing from the name.
        StringRef Suffix = K >= 1 && K <= 23 ? Suffixes[K] : "";
        if (!Suffix.empty() && StringRef(Text.Stored).ends_with(Suffix)) {
          Text.Stored.resize(Text.Stored.size() - Suffix.size());
          Text.Cut = true;
        }
      }
    }
    // An uncut name is counted with its terminator and a cut one without: "abc" gives 4, while
    // "a.tex_id" with kind 1 is stored as "a" and gives 1.
    W[5] = uint32_t(Text.Stored.size()) + (Text.Cut ? 0 : 1);
    W[6] = Text.Role;
    W[7] = InMemory && !G->hasAttribute(vgpu::contract::RSNoUsageAttr) ? 2 : 0;
    W[8] = T->isSized() ? uint32_t(Alloc) : AllOnes;
    // The offset of the kernel mask from the start of the record. The name starts at byte 44 after
    // the 11 words, so a name of 5 characters puts the mask at 56.
    uint32_t Head = (48 + uint32_t(Text.Stored.size()) + 1 + 3) & ~3u;
    W[9] = Head;
    // The invokable mask follows the kernel mask. Without invokable names this offset equals the
    // record size.
    W[10] = Head + KernelMask;
    uint32_t Size = Head + KernelMask + NameMask;
    W[0] = Size;
    RS_ASSERT(At + Size <= GT.size());
    uint8_t *P = GT.data() + At;
    for (unsigned I = 0; I != 11; ++I)
      writeObjectWord(P + 4 * I, W[I]);
    std::memcpy(P + 44, Text.Stored.data(), Text.Stored.size());

    // Kernel usage; a global that holds pointers marks the kernel.
    bool HoldsPointers =
        Text.Role == 26 || (containsPointer(T) && !Allocation);
    for (const Use &U : G->uses()) {
      auto *I = dyn_cast<Instruction>(U.getUser());
      // Only direct uses by instructions count. A use through a constant expression has no single
      // function and is passed over.
      if (!I)
        continue;
      const Function *F = I->getFunction();
      for (size_t K = 0; K != Kernels.size(); ++K) {
        if (F != Kernels[K])
          continue;
        if (K / 8 < KernelMask)
          P[Head + K / 8] |= uint8_t(1u << (K % 8));
        // Merged into the word already in the table, since several globals may mark one kernel.
        // The kernel records must be written before this point, because writing them sets word 11
        // to zero.
        if (HoldsPointers)
          putK(K, 11, readObjectWord(KT.data() + 4 + 68 * K + 44) | 2);
      }
    }
    // Invokable usage: the first binding of the name (or of its stem
    // before ".malloc_ptr").
    if (Bindings && NameMask) {
      StringRef Name = G->getName();
      // "img.malloc_ptr" also matches a binding of "img".
      StringRef Stem = Name.ends_with(".malloc_ptr")
                           ? Name.drop_back(11)
                           : StringRef();
      for (const MDNode *Op : Bindings->operands()) {
        if (!Op || Op->getNumOperands() < 2)
          continue;
        auto *Key = dyn_cast_or_null<MDString>(Op->getOperand(0).get());
        if (!Key || (Key->getString() != Name &&
                     (Stem.empty() || Key->getString() != Stem)))
          continue;
        if (auto *List = dyn_cast_or_null<MDNode>(Op->getOperand(1).get()))
          for (const MDOperand &E : List->operands())
            if (auto *S = dyn_cast_or_null<MDString>(E.get())) {
              // The lookup yields 0 for an unknown name, but these strings come from the same
              // metadata that invokableNames collected, so each has an index.
              unsigned Bit = NameIndex.lookup(S->getString());
              if (Bit / 8 < NameMask)
                P[W[10] + Bit / 8] |= uint8_t(1u << (Bit % 8));
            }
        break;
      }
    }
    At += Size;
  }
}
