//===- VGPULocalAddrAlloc.cpp - Local-memory offsets of a module ----------===//
//
// Kernel map of local memory: the runtime's special variables in the reserved
// region (at the top on generation 5, at the bottom from generation 6, where
// user variables then start above it), the module-wide variables, then one
// group of variables per function. Every group starts at the same offset, so
// the groups of different kernels overlap; a function reached from exactly
// one kernel shares that kernel's group. Each kernel is charged its group,
// the module-wide bytes and, from generation 6, the reserved region.
//
// Groups are laid out in the module order of their functions, so that what
// a name is charged never depends on where the functions live in memory.
//
//===----------------------------------------------------------------------===//

#include "VGPULocalAddrAlloc.h"

#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/Alignment.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace llvm;

namespace {

constexpr unsigned LocalAS = 3;
constexpr unsigned ReservedBytes = 4096;
// Attribute kind of a kernel whose local memory reaches the reserved top.
constexpr unsigned ReservedTopAttr = 19;

const char *const SpecialNames[] = {
    "_CL_sp_ex_lock_ptr", "_CL_sp_atomic_lock_ptr", "_CL_extra_lm_var"};

class VGPULocalAddrAlloc : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "Local Address Allocation for VGPU ";

  VGPULocalAddrAlloc() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

// One module's layout.
class Layout {
public:
  Layout(Module &M, VGPUTargetMachine &TM)
      : M(M), TM(TM), DL(M.getDataLayout()) {}
  void run();

private:
  Module &M;
  VGPUTargetMachine &TM;
  const DataLayout &DL;
  bool Kind11 = false;
  uint32_t UserStart = 0, ModuleBytes = 0;
  // Group 0 holds the module-wide variables; function i of the module (in
  // order, from 1) starts in group i.
  std::vector<std::vector<GlobalVariable *>> Groups;
  DenseMap<const Function *, unsigned> GroupOf;
  SmallPtrSet<const GlobalVariable *, 16> ModuleWide;

  uint32_t place(GlobalVariable &G, uint32_t &Offset, uint64_t Size = 0);
  void placeSpecials(unsigned Generation, uint32_t LocalTop, uint32_t Reserve);
  bool qualifies(const GlobalVariable &G) const {
    return G.getAddressSpace() == LocalAS && !isSpecialLMVar(G);
  }
  const Function *prefixFunction(const GlobalVariable &G) const;
  void placeModuleWide();
  void groupVariables();
  void layoutGroups();
  void chargeKernels();
  void widenFences();
};

} // namespace

bool llvm::isSpecialLMVar(const GlobalValue &GV) {
  return is_contained(SpecialNames, GV.getName());
}

uint64_t VGPUTargetMachine::getGlobalAllocSize(const GlobalValue *GV) const {
  VGPU_ASSERT(GV, "allocation size of no global");
  Type *T = GV->getValueType();
  const DataLayout &Layout =
      GV->getParent() ? GV->getParent()->getDataLayout() : DL;
  if (auto *IT = dyn_cast<IntegerType>(T))
    return IT->getBitWidth() / 8;
  if (auto *PT = dyn_cast<PointerType>(T))
    return Layout.getPointerSize(PT->getAddressSpace());
  if (!T->isSized())
    return 0;
  return Layout.getTypeAllocSize(T).getFixedValue();
}

// Aligns Offset for G, records G there and moves Offset past it; Size
// replaces G's own size when given. Returns the bytes added.
uint32_t Layout::place(GlobalVariable &G, uint32_t &Offset, uint64_t Size) {
  uint64_t A = DL.getPreferredAlign(&G).value();
  if (!A)
    A = 4;
  uint64_t At = alignTo(Offset, A);
  if (!Size) {
    Size = TM.getGlobalAllocSize(&G);
    if (!Size) {
      Type *T = G.getValueType();
      VGPU_ASSERT(T->isIntegerTy() && T->getIntegerBitWidth() < 8,
                  "a local variable of no size");
      Size = 2;
    }
  }
  TM.setLocalMemOffset(&G, int32_t(At));
  uint32_t Before = Offset;
  Offset = uint32_t(At + Size);
  return Offset - Before;
}

void Layout::placeSpecials(unsigned Generation, uint32_t LocalTop,
                           uint32_t Reserve) {
  uint32_t Offset = LocalTop;
  for (const char *Name : SpecialNames) {
    GlobalVariable *G = M.getGlobalVariable(Name, /*AllowInternal=*/true);
    if (!G)
      continue;
    uint64_t Size = 0;
    // The extra variable takes the rest of the reserved region.
    if (Name == SpecialNames[std::size(SpecialNames) - 1]) {
      int64_t Rest = int64_t(LocalTop) + Reserve - int64_t(Offset);
      Size = Rest > 0 ? uint64_t(Rest) : 0;
    }
    place(*G, Offset, Size);
  }
  UserStart =
      Generation >= 6 && Generation != 0xFF && Offset != 0 ? Reserve : 0;
}

// The function that the variable's name names up to its first '.'.
const Function *Layout::prefixFunction(const GlobalVariable &G) const {
  StringRef Name = G.getName();
  size_t Dot = Name.find('.');
  if (Dot == StringRef::npos)
    return nullptr;
  return M.getFunction(Name.take_front(Dot));
}

void Layout::placeModuleWide() {
  uint32_t Offset = UserStart;
  for (GlobalVariable &G : M.globals()) {
    if (!qualifies(G) || (Kind11 && !G.use_empty()) || prefixFunction(G))
      continue;
    place(G, Offset);
    ModuleWide.insert(&G);
    Groups[0].push_back(&G);
  }
  ModuleBytes = Offset - UserStart;
}

void Layout::groupVariables() {
  for (GlobalVariable &G : M.globals()) {
    if (!qualifies(G) || ModuleWide.count(&G))
      continue;
    StringRef OwnerName =
        Kind11 ? StringRef("main") : G.getName().split('.').first;
    const Function *Owner = M.getFunction(OwnerName);
    VGPU_ASSERT(Owner, "a local variable of a function that does not exist");
    unsigned OwnerGroup = GroupOf[Owner];
    Groups[OwnerGroup].push_back(&G);
    SmallPtrSet<const Function *, 4> Kernels;
    TM.getRecordedFunctions(*Owner, Kernels);
    if (Kernels.empty())
      continue;
    VGPU_ASSERT(Kernels.size() == 1,
                "a function with local variables reached from more than one "
                "kernel");
    const Function *K = *Kernels.begin();
    unsigned KernelGroup = GroupOf[K];
    if (KernelGroup == OwnerGroup)
      continue;
    // Copy, so that the owner's own list stays as it was.
    std::vector<GlobalVariable *> Members = Groups[OwnerGroup];
    Groups[KernelGroup].insert(Groups[KernelGroup].end(), Members.begin(),
                               Members.end());
    GroupOf[Owner] = KernelGroup;
  }
}

void Layout::layoutGroups() {
  DenseMap<unsigned, uint32_t> Charged;
  for (const Function &F : M) {
    unsigned Group = GroupOf.lookup(&F);
    auto It = Charged.find(Group);
    if (It != Charged.end()) {
      if (It->second)
        TM.addNamedValue(F.getName(), It->second);
      continue;
    }
    std::vector<GlobalVariable *> Members = Groups[Group];
    std::stable_sort(Members.begin(), Members.end(),
                     [](const GlobalVariable *A, const GlobalVariable *B) {
                       return A->getName() < B->getName();
                     });
    uint32_t Offset = UserStart + ModuleBytes;
    for (GlobalVariable *G : Members)
      if (uint32_t Added = place(*G, Offset))
        TM.addNamedValue(F.getName(), Added);
    Charged[Group] = TM.lookupNamedValue(F.getName());
  }
}

void Layout::chargeKernels() {
  for (const Function &F : M) {
    if (!vgpu::isKernel(F))
      continue;
    if (UserStart)
      TM.addNamedValue(F.getName(), UserStart);
    if (ModuleBytes)
      TM.addNamedValue(F.getName(), ModuleBytes);
  }
}

// A small local memory, or a kernel that reaches past its share or takes
// local pointers, makes every fence a global one.
void Layout::widenFences() {
  const vgpu::VGPUTargetFeatures &Features =
      TM.getSubtargetImpl()->getVGPUTriple().getGPUFeatures();
  int64_t Size = 36864, Reserve = ReservedBytes;
  if (Features.hasTable()) {
    Size = Features.getValue(18);
    Reserve = Features.getValue(17);
  }
  if (Size >= Reserve + 32768)
    return;
  bool Widen = false;
  for (const Function &F : M) {
    if (!vgpu::isKernel(F))
      continue;
    int64_t Used = TM.lookupNamedValue(F.getName());
    int64_t Limit =
        TM.getFunctionAttr(&F, ReservedTopAttr) ? Size - Reserve : Size;
    if (Used > Limit) {
      TM.setWidenLocalFences();
      return;
    }
    for (const Argument &A : F.args())
      if (auto *PT = dyn_cast<PointerType>(A.getType()))
        Widen |= PT->getAddressSpace() == 3 || PT->getAddressSpace() == 4;
  }
  if (Widen)
    TM.setWidenLocalFences();
}

void Layout::run() {
  const VGPUSubtarget &ST = *TM.getSubtargetImpl();
  const vgpu::VGPUTriple &T = ST.getVGPUTriple();
  unsigned Generation = ST.getTripleGeneration();
  bool Gen6 = Generation >= 6 && Generation != 0xFF;
  uint32_t Size = T.getLocalMemorySize();
  uint32_t Reserve = T.isGPUTarget() && Generation >= 5 && Generation != 0xFF
                         ? ReservedBytes
                         : 0;
  uint32_t LocalTop = Gen6 ? 0 : Size - Reserve;
  Kind11 = VGPU::isLang7Kind11Or15(M) && !VGPU::isKind15(M);

  placeSpecials(Generation, LocalTop, Reserve);
  Groups.assign(1, {});
  for (const Function &F : M) {
    GroupOf[&F] = Groups.size();
    Groups.emplace_back();
  }
  placeModuleWide();
  groupVariables();
  layoutGroups();
  chargeKernels();
  TM.setLocalMemAllocated();

  for (const Function &F : M) {
    if (!vgpu::isKernel(F))
      continue;
    uint32_t Used = TM.lookupNamedValue(F.getName());
    VGPU_ASSERT(Used <= Size, "a kernel's local memory exceeds the chip's");
    if (Used > Size - Reserve)
      TM.setFunctionAttr(&F, ReservedTopAttr, 1);
  }
  widenFences();
}

char VGPULocalAddrAlloc::ID = 0;

bool VGPULocalAddrAlloc::runOnMachineFunction(MachineFunction &MF) {
  Module &M = *MF.getFunction().getParent();
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  if (!VGPU::isLang7Kind7(M) && !VGPU::isLang7Kind11Or15(M) &&
      !VGPU::isLang7Kind14(M))
    return false;
  if (TM.isLocalMemAllocated())
    return false;

  // A subroutine reaching the reserved top marks the kernels that call it.
  if (VGPU::isLang7Kind7(M))
    for (const Function &F : M) {
      if (!TM.getFunctionAttr(&F, ReservedTopAttr))
        continue;
      SmallPtrSet<const Function *, 4> Kernels;
      TM.getRecordedFunctions(F, Kernels);
      for (const Function *K : Kernels)
        TM.setFunctionAttr(K, ReservedTopAttr, 1);
    }

  if (VGPU::isKind15(M)) {
    if (NamedMDNode *N = M.getNamedMetadata("vgpu.local.scratch.mem.used"))
      if (N->getNumOperands() && N->getOperand(0)->getNumOperands())
        if (auto *C = mdconst::dyn_extract<ConstantInt>(
                N->getOperand(0)->getOperand(0))) {
          VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
                      "local scratch memory wider than 64 bits");
          if (uint32_t Bytes = uint32_t(C->getZExtValue()))
            TM.addNamedValue("main", Bytes);
        }
    TM.setLocalMemAllocated();
    return false;
  }
  if (M.global_empty()) {
    TM.setLocalMemAllocated();
    return false;
  }
  Layout(M, TM).run();
  return false;
}

FunctionPass *llvm::createVGPULocalAddrAllocPass() {
  return new VGPULocalAddrAlloc();
}

void llvm::registerVGPULocalAddrAlloc() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPULocalAddrAlloc::PassName, "VGPULocalAddrAlloc",
        &VGPULocalAddrAlloc::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULocalAddrAlloc>), false,
        false));
    registerVGPUPassFactory("VGPULocalAddrAlloc", [](const VGPUPassArgs &) {
      return createVGPULocalAddrAllocPass();
    });
  });
}
