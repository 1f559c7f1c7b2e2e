//===- VGPUScheduleDAG.cpp - The list scheduler's graph -------------------===//
//
// One region's dependence graph, built from the bottom of the region up:
// register edges, memory order, kills after interpolations, combine groups,
// and the counts the scenario choice reads. Also the texts of its display.
//
//===----------------------------------------------------------------------===//

#include "VGPUScheduler.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/DepthFirstIterator.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/ScheduleDAG.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace llvm::vgpusched;

using II = VGPUInstrInfo;

namespace {

// Short name and colour of each instruction category in the display.
const char *const CategoryName[] = {"F", "M", "A2", "A3", "E",
                                    "T", "L", "S", "I", "O"};
// Both tables are indexed by the instruction category and must stay in the same order. They have
// ten entries, so the display code tests for C < 10 before it indexes them.
const char *const CategoryColour[] = {"black",  "grey",   "orange", "orange",
                                      "green",  "red",    "red",    "yellow",
                                      "yellow", "yellow"};

bool isNullReg(unsigned R) {
  return R >= VGPU::HW_NULL0 && R <= VGPU::HW_NULL3 &&
         (R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
          R == VGPU::HW_NULL3);
}

bool isInterpolation(const MachineInstr &MI) {
  unsigned O = MI.getOpcode();
  return O == VGPU::BARYi || O == VGPU::FLATi || O == VGPU::LDLVi ||
         O == VGPU::LDLVm;
}

// These markers are pseudos, but the graph builder exempts them from the pseudos it leaves in
// place at the region's ends. They become units, so edges can hold them below the accesses whose
// registers they keep live.
bool isExtendRegUse(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case VGPU::EXTENDREGUSE:
  case VGPU::EXTENDREGUSE2:
  case VGPU::EXTENDREGUSE3:
  case VGPU::EXTENDREGUSE4:
    return true;
  default:
    return false;
  }
}

// A range test: it relies on the fake store opcodes being numbered consecutively from FAKESTORE to
// FAKESTOREv4. An opcode inserted between them would be taken for a fake store as well.
bool isFakeStore(const MachineInstr &MI) {
  unsigned O = MI.getOpcode();
  return O >= VGPU::FAKESTORE && O <= VGPU::FAKESTOREv4;
}

bool isFakeMovRI(unsigned O) {
  return O == VGPU::IFAKEMOVri || O == VGPU::IFAKEMOV2ri ||
         O == VGPU::IFAKEMOV3ri || O == VGPU::IFAKEMOV4ri;
}

bool isLocalScopeFence(const MachineInstr &MI) {
  unsigned O = MI.getOpcode();
  return O == VGPU::FENCE || O == VGPU::FENCEl || O == VGPU::FENCElr ||
         O == VGPU::FENCElw;
}

bool isPseudoOrGeneric(const MachineInstr &MI) {
  return II::isPseudoOrGeneric(MI);
}

} // namespace

// Register tables of one build: later definitions and readers. The
// virtual registers' lists live from build to build (one build per region
// would otherwise allocate them for every register of the function); a
// build empties the ones the last build touched.
struct llvm::VGPUSchedRegTables {
  // Most registers have a few units each: held in place.
  using Units = SmallVector<SUnit *, 4>;
  DenseMap<unsigned, Units> PhysDefs, PhysUses;
  std::vector<Units> VirtDefs, VirtUses;
  std::vector<unsigned> Touched;
  BitVector IsTouched;
  // Clearing goes through Touched, so its cost follows the registers the last build used and not
  // the size of the function. The virtual tables only grow. The physical maps are emptied
  // outright.
  void start(unsigned NumVRegs) {
    for (unsigned K : Touched) {
      VirtDefs[K].clear();
      VirtUses[K].clear();
      IsTouched.reset(K);
    }
    Touched.clear();
    PhysDefs.clear();
    PhysUses.clear();
    if (VirtDefs.size() < NumVRegs) {
      VirtDefs.resize(NumVRegs);
      VirtUses.resize(NumVRegs);
      IsTouched.resize(NumVRegs);
    }
  }
  // Records K the first time it is used, so that start() can find it again. Code that reached
  // VirtDefs or VirtUses without passing here would leave stale units for the next region.
  unsigned touch(Register R) {
    unsigned K = R.virtRegIndex();
    if (!IsTouched.test(K)) {
      IsTouched.set(K);
      Touched.push_back(K);
    }
    return K;
  }
  // For a physical register the lookup creates an empty list on first use. A DenseMap insertion
  // can move its entries, so a returned reference must not be held across a lookup of another
  // physical register in the same map.
  Units &defs(unsigned R) {
    return Register(R).isVirtual() ? VirtDefs[touch(R)] : PhysDefs[R];
  }
  Units &uses(unsigned R) {
    return Register(R).isVirtual() ? VirtUses[touch(R)] : PhysUses[R];
  }
};

VGPUScheduleDAG::VGPUScheduleDAG(MachineFunction &MF)
    : ScheduleDAG(MF),
      TM(const_cast<VGPUTargetMachine &>(
          static_cast<const VGPUTargetMachine &>(MF.getTarget()))),
      ST(MF.getSubtarget<VGPUSubtarget>()), Mod(*MF.getFunction().getParent()),
      Q(*this) {}

// Defaulted here and not in the header because destroying RegTables needs the complete
// VGPUSchedRegTables type, which is defined above.
VGPUScheduleDAG::~VGPUScheduleDAG() = default;

// The virtual test has to come first: a register class can only be asked for a virtual register. A
// physical register is therefore never constant here.
bool VGPUScheduleDAG::isConstVReg(unsigned Reg) const {
  return Register(Reg).isVirtual() &&
         VGPURegisterInfo::isConstRegClass(MRI.getRegClass(Reg));
}

// Unlike isConstVReg, this does no virtual test of its own, so the caller must pass a virtual
// register.
bool VGPUScheduleDAG::isFullVReg(unsigned Reg) const {
  return VGPURegisterInfo::isFullPrecisionRC(MRI.getRegClass(Reg));
}

void VGPUScheduleDAG::dumpNode(const SUnit &SU) const {
  dumpNodeName(SU);
  dbgs() << ": ";
  if (SU.getInstr())
    SU.getInstr()->dump();
  else
    dbgs() << "\n";
  for (MachineInstr *M : info(&SU).Members)
    M->dump();
}

void VGPUScheduleDAG::dump() const {
  for (const SUnit &SU : SUnits)
    dumpNode(SU);
}

// The label is the node number, a line break and the category letter. A combine unit also shows
// its member count and takes the letter from its first member: unit 12 with four texture members
// gives "12", then "C4:T".
std::string VGPUScheduleDAG::getGraphNodeLabel(const SUnit *SU) const {
  if (SU == &EntrySU || SU == &ExitSU)
    return "exit";
  std::string S = std::to_string(SU->NodeNum) + "\n";
  const VGPUUnitInfo &I = info(SU);
  const MachineInstr *MI = SU->getInstr();
  if (I.has(Combine)) {
    S += "C" + std::to_string(I.Members.size()) + ":";
    if (!I.Members.empty())
      MI = I.Members.front();
  }
  if (MI) {
    unsigned C = II::getInstrCategory(*MI);
    S += C < 10 ? CategoryName[C] : "?";
  }
  return S;
}

std::string VGPUScheduleDAG::getDAGName() const {
  return "dag." + (BB ? BB->getName().str() : std::string());
}

std::string VGPUScheduleDAG::getNodeAttributes(const SUnit *SU) const {
  std::string S = "shape=Mrecord,style=filled";
  bool Edge = SU == &EntrySU || SU == &ExitSU;
  if (!Edge && info(SU).has(Combine))
    S += ",fontcolor=red,fontsize=20.0";
  if (const MachineInstr *MI = SU->getInstr()) {
    unsigned C = II::getInstrCategory(*MI);
    S += ",fillcolor=";
    S += C < 10 ? CategoryColour[C] : "white";
  }
  return S;
}

// K indexes the predecessor edges of SU. The colour bands are 0 grey, 1 to 3 yellow, 4 to 10
// green, and 11 or more red.
std::string VGPUScheduleDAG::getEdgeAttributes(const SUnit *SU,
                                               unsigned K) const {
  unsigned L = SU->Preds[K].getLatency();
  const char *C = L == 0 ? "grey" : L <= 3 ? "yellow" : L <= 10 ? "green" : "red";
  return std::string("color=") + C + ",label=\"" + std::to_string(L) + "\"";
}

// Works in two steps: the first chain picks a base value from the kind of unit, then the move
// rules below may replace it. It reads the flags set by initUnit, so initUnit must have run on the
// unit first.
unsigned VGPUScheduleDAG::computeLatency(SUnit *U) {
  const VGPUUnitInfo &I = info(U);
  MachineInstr *MI = U->getInstr();
  unsigned L = 1;
  if (I.has(Combine)) {
    L = I.Members.empty() ? 0 : II::getCombineVecWidth(*MI);
  } else if (MI->getOpcode() == VGPU::VECTORr) {
    const MachineOperand *O = II::getFourthFromLastOperand(*MI);
    L = O && O->isImm() ? unsigned(O->getImm() & 0xFFFF) : 1;
  } else if (isPseudoOrGeneric(*MI)) {
    L = 0;
  } else if (Modes.ScenarioBased && I.has(SFU | Texture | Memory)) {
    L = 0;
  }
  // With OutMoveLatency set, only output moves that are not copies are changed, and the rule for
  // category 1 no longer applies. With it clear, a category 1 instruction outside a combine takes
  // its destination count, so a move with four destinations gets latency 4.
  if (TM.getSchedState().OutMoveLatency) {
    if (II::isOutRegMove(*MI) && !II::isOutRegCopy(*MI))
      L = II::getNumDstMachineOperands(*MI);
  } else if (!I.has(Combine) && II::getInstrCategory(*MI) == 1) {
    L = II::getNumDstMachineOperands(*MI);
  }
  U->Latency = L;
  return L;
}

// Refines the latency of one data edge from D to U. Edges of other kinds, edges without a register
// and edges to the exit node keep the latency the caller gave them.
void VGPUScheduleDAG::computeOperandLatency(SUnit *D, SUnit *U, SDep &E) {
  if (E.getKind() != SDep::Data || !E.getReg() || U == &ExitSU)
    return;
  unsigned Reg = E.getReg();
  // Finds the instruction of the unit that really defines or reads Reg, and its position among the
  // members. If no member matches, the unit's own instruction is used with position 0.
  auto findIn = [&](SUnit *S, bool Def, unsigned &Idx) -> MachineInstr * {
    Idx = 0;
    const VGPUUnitInfo &I = info(S);
    if (I.has(Combine)) {
      for (unsigned K = 0; K != I.Members.size(); ++K)
        if (Def ? I.Members[K]->definesRegister(Reg, nullptr)
                : I.Members[K]->readsRegister(Reg, nullptr)) {
          Idx = K;
          return I.Members[K];
        }
    }
    return S->getInstr();
  };
  unsigned DI, UI;
  MachineInstr *DMI = findIn(D, true, DI);
  MachineInstr *UMI = findIn(U, false, UI);
  if (!DMI || !UMI)
    return;
  if (Modes.ScenarioBased && II::isNonLocalMemAccess(DMI) && !isNullReg(Reg))
    info(U).Props |= WaitsLL;
  int L = II::getOperandLatency(DMI, UMI, Reg);
  // Outside the scenario-based mode the member positions are ignored, so the adjustment below adds
  // or takes away nothing.
  if (!Modes.ScenarioBased)
    DI = UI = 0;
  // A late defining member lengthens the edge and a late reading member shortens it. With L = 4,
  // positions 2 and 0 give 6, and positions 0 and 3 give 1. A subtraction that would reach zero or
  // less is not made: L = 3 with positions 0 and 3 stays 3.
  if (DI > UI)
    L += int(DI - UI);
  else if (L - int(UI - DI) > 0)
    L -= int(UI - DI);
  E.setLatency(unsigned(std::max(L, 0)));
}

// Sets the flags and counts of one unit. For a combine, the Combine flag and the member list must
// be filled in before the call, since the first member then decides the category, while the
// definitions are still counted on the combining instruction.
void VGPUScheduleDAG::initUnit(SUnit *U, MachineInstr *MI) {
  VGPUUnitInfo &I = info(U);
  ++Counts.Units;
  bool IsCombine = I.has(Combine);
  const MachineInstr &Rep = IsCombine && !I.Members.empty() ? *I.Members[0] : *MI;
  unsigned Cat = II::getInstrCategory(Rep);
  bool Tex = Cat == 5;
  if (Tex)
    I.Props |= Texture;
  I.Weight = 1;
  // Definitions: virtual registers not of the constant classes.
  unsigned Defs = 0, Declared = 0;
  for (const MachineOperand &MO : MI->operands()) {
    if (!MO.isReg() || !MO.isDef() || MO.isImplicit())
      continue;
    ++Declared;
    if (MO.getReg().isVirtual() && !isConstVReg(MO.getReg()))
      ++Defs;
  }
  // A single declared definition counts as 1 even when its class is constant. With more, only the
  // virtual, non-constant ones count: two definitions of which one is constant also give 1.
  // RegDefs uses the plain count, so it would be 0 in the first case.
  I.DefCount = Declared == 1 ? 1 : Defs;
  // Without grouping each unit weighs 1. With it, a single non-texture unit with one definition
  // weighs 2, while textures, combines and units with any other definition count weigh 4.
  if (Modes.LongLatencyGrouping)
    I.Weight = !IsCombine && !Tex && I.DefCount == 1 ? 2 : 4;
  if (Tex) {
    const MachineOperand *R = II::getTexResourceOperand1(Rep);
    I.Resource = R && R->isReg() ? uint16_t(R->getReg().id()) : 0xFFFF;
  }
  if (Cat == 6)
    I.Props |= Memory;
  if (Cat == 6 && II::isMemStore(Rep))
    I.Props |= Store;
  if (Cat == 4)
    I.Props |= SFU;
  if (Cat == 1 || Rep.isCopy())
    I.Props |= Move;
  // Store must already be set when this is reached, because unified mode leaves stores out of the
  // long-latency units. LLLoad, set inside, is in turn needed by the texture count that follows.
  if (II::isNonLocalMemAccess(&Rep) && !(Modes.Unified && I.has(Store))) {
    I.Props |= LongLat;
    Modes.HasLongLatency = true;
    ++Counts.LongLatency;
    if (I.has(Memory) && !I.has(Store))
      I.Props |= LLLoad;
  }
  // A unit falls into one of these three branches at most. A long-latency load that counts as a
  // texture is entered under Memory as well only in unified mode, otherwise it shows up in
  // Textures alone.
  if (countsAsTextureUnit(I)) {
    ++Counts.Textures;
    Counts.TextureWeight += I.Weight;
    if (Modes.Unified && I.has(LLLoad))
      ++Counts.Memory;
  } else if (I.has(Memory)) {
    ++Counts.Memory;
  } else if (I.has(SFU)) {
    ++Counts.SFU;
  }
  if (I.has(Store))
    ++Counts.Stores;
  if (isInterpolation(Rep))
    I.Props |= Interp;
  I.RegDefs = IsCombine ? II::getCombineVecWidth(*MI) : Defs;
  if (MI->isInlineAsm())
    Counts.SawInlineAsm = true;
  if (II::isIMOVAr(*MI))
    I.Props |= ARMove;
  else if (II::usesAddressRegister(*MI))
    I.Props |= ARUser;
  if (MI->getOpcode() == VGPU::KILLFIBER) {
    // FeedsKill starts at the kill itself. The register edges later hand it up to the units whose
    // values lead to the kill.
    I.Props |= Kill | FeedsKill;
    Counts.Kills.push_back(U);
    if (ShaderKind == 1)
      Modes.GroupRestart = 1;
  }
}

bool VGPUScheduleDAG::countsAsTextureUnit(const VGPUUnitInfo &I) const {
  return I.has(Texture) || (I.has(LLLoad) && Modes.CountLoadsAsTextures);
}

// Peels the kept tail off the bottom, turns the instructions above it into units until a kept
// prefix is reached, then adds the edges that need the whole graph. Unit 0 is the lowest unit in
// the region and numbers grow upwards. The register tables therefore always describe what lies
// below the current instruction, and a new unit becomes a predecessor of units that already exist.
void VGPUScheduleDAG::buildSchedGraph() {
  unsigned NumVRegs = MRI.getNumVirtRegs();
  if (!RegTables)
    RegTables = std::make_unique<VGPUSchedRegTables>();
  VGPUSchedRegTables &T = *RegTables;
  T.start(NumVRegs);
  SUnits.clear();
  Info.clear();
  UnitOf.clear();
  KeptPrefix.clear();
  KeptTail.clear();
  Counts = VGPURegionCounts();
  // In these modes the operand scan skips null registers altogether, so they create no edges. In
  // the others they follow their own rules in the definition and read loops.
  bool IgnoreNull = Modes.Lang7Kind7Or14 || Modes.TextureGrouping ||
                    (Modes.ScenarioBased && Language == 7);

  // Enters the exit node as a reader lying below the region. The lowest definition of R then gets
  // the data edge to it and empties the list, so definitions further up get none.
  auto addExitUse = [&](unsigned R) {
    if (Register(R).isVirtual() && !isConstVReg(R))
      T.uses(R).push_back(&ExitSU);
  };

  // Values read after the region.
  if (Modes.BottomUp && !Modes.CrossBlock) {
    // Covers only the rest of this block. Readers in other blocks are looked up through
    // usedOutside when a definition is met.
    for (auto I = RegionEnd; I != BB->end(); ++I)
      for (const MachineOperand &MO : I->operands())
        if (MO.isReg() && MO.readsReg() && MO.getReg())
          addExitUse(MO.getReg());
  }
  // Values read in other blocks.
  auto usedOutside = [&](unsigned R) {
    for (const MachineInstr &U : MRI.use_nodbg_instructions(R))
      if (U.getParent() != BB)
        return true;
    return false;
  };

  // Region instructions, bottom first.
  std::vector<MachineInstr *> &Instrs = GraphInstrs;
  // Debug values are dropped here, so they get no unit and appear in neither KeptPrefix nor
  // KeptTail.
  Instrs.clear();
  for (auto I = RegionBegin; I != RegionEnd; ++I)
    if (!I->isDebugValue())
      Instrs.push_back(&*I);
  // A unit per region instruction at most: the units' addresses stay put.
  SUnits.reserve(Instrs.size() + 1);
  Info.reserve(Instrs.size() + 1);
  UnitOf.reserve(Instrs.size());

  // Kept tail.
  int Pos = int(Instrs.size()) - 1;
  // Stops at the first instruction that fits no case, which then becomes the first candidate for a
  // unit.
  for (; Pos >= 0; --Pos) {
    MachineInstr &MI = *Instrs[Pos];
    if (II::isOutRegMove(MI)) {
      unsigned N = II::getNumDstMachineOperands(MI);
      // The N sources must follow the N destinations and all be virtual registers. A move with
      // four destinations needs at least 8 operands, with its sources at 4 to 7. One that fails
      // this ends the tail and is scheduled like any other instruction.
      bool Ok = MI.getNumOperands() >= 2 * N;
      for (unsigned K = N; Ok && K != 2 * N; ++K)
        Ok = MI.getOperand(K).isReg() && MI.getOperand(K).getReg().isVirtual();
      if (!Ok)
        break;
      for (unsigned K = N; K != 2 * N; ++K)
        addExitUse(MI.getOperand(K).getReg());
    } else if (II::getInstrCategory(MI) == 1 && II::feedsFakeStore(MI)) {
      if (!II::hasTSFlag22(MI))
        for (const MachineOperand &MO : MI.uses())
          if (MO.isReg() && MO.getReg())
            addExitUse(MO.getReg());
    } else if (isFakeStore(MI)) {
      unsigned N = MI.getNumOperands();
      // The stored values are the N - 3 consecutive registers starting at operand 0: seven
      // operands mean the base register and the three after it. The general loop over tail reads
      // skips fake stores, so this is where their reads are entered.
      if (N > 3 && MI.getOperand(0).isReg())
        for (unsigned K = 0; K != N - 3; ++K)
          T.uses(MI.getOperand(0).getReg() + K).push_back(&ExitSU);
    } else if (isPseudoOrGeneric(MI) && !II::isCombineVec(MI) &&
               !isExtendRegUse(MI) && !MI.isPHI()) {
      // Other pseudos stay in place.
    } else {
      break;
    }
    // The walk goes upwards, so inserting at the front leaves KeptTail in program order.
    KeptTail.insert(KeptTail.begin(), &MI);
  }
  // Tail reads are values used after the region.
  for (MachineInstr *MI : KeptTail)
    for (const MachineOperand &MO : MI->operands())
      if (MO.isReg() && MO.readsReg() && MO.getReg() && !isFakeStore(*MI))
        addExitUse(MO.getReg());

  // Memory-order state.
  std::vector<SUnit *> PendingStores, Barrier, LaterLoads, LaterStores;
  // Each of these holds units below the current instruction. LastBarrier is the nearest full
  // barrier, while LocalWord, Varying and Local are the nearest links of three separate chains.
  SUnit *LastBarrier = nullptr, *LocalWord = nullptr, *Varying = nullptr,
        *Local = nullptr;
  // Makes From run before To. The same unit can be reached through several of the lists, and the
  // test keeps it from getting an edge to itself.
  auto order = [&](SUnit *From, SUnit *To) {
    if (From != To)
      To->addPred(SDep(From, SDep::Barrier));
  };
  auto aliasing = [&](SUnit *A, SUnit *B) {
    return II::getMemAccessRelation(*A->getInstr(), *B->getInstr()) != 0;
  };
  // U goes before everything collected since the last barrier and then stands for all of it:
  // whatever is later ordered before U is ordered before those units too.
  auto barrierAll = [&](SUnit *U) {
    for (SUnit *S : Barrier)
      order(U, S);
    Barrier.assign(1, U);
    LastBarrier = U;
  };

  std::vector<MachineInstr *> Extends;
  std::set<MachineInstr *> Taken; // members moved into a combine unit
  std::set<unsigned> LiveSet;
  int Top = -1; // last index (from the top) that went into the graph
  for (; Pos >= 0; --Pos) {
    MachineInstr *MI = Instrs[Pos];
    // Members of a combine that was met further down already belong to its unit.
    if (Taken.count(MI))
      continue;
    if (MI->getOpcode() == VGPU::IMGhof)
      Counts.SawIMGhof = true;
    // Estimates register pressure going upwards: a definition ends a value's life and a read
    // starts it. Peak is the largest number of distinct registers live at once, without regard to
    // their width.
    if (Modes.Lang7Kind7Or14) {
      for (const MachineOperand &MO : MI->operands()) {
        if (!MO.isReg() || !MO.getReg() || isNullReg(MO.getReg()) ||
            isConstVReg(MO.getReg()))
          continue;
        if (MO.isDef())
          LiveSet.erase(MO.getReg());
        else
          LiveSet.insert(MO.getReg());
      }
      Counts.Peak = std::max<unsigned>(Counts.Peak, LiveSet.size());
    }
    // Leaving the loop here, or at the pseudo test below, keeps Pos on the current instruction, so
    // this one and everything above it go into KeptPrefix.
    if (MI->isPHI())
      break;
    if (isPseudoOrGeneric(*MI) && !(Modes.Unified && MI->isCopy()) &&
        !II::isCombineVec(*MI) && !isExtendRegUse(*MI)) {
      // A pseudo starts the prefix only if nothing above it needs scheduling. Outside unified mode
      // copies, immediate moves and the other listed opcodes count as nothing to schedule. If a
      // real instruction stands above, the pseudo becomes a unit instead.
      bool AllAbove = true;
      for (int K = Pos - 1; K >= 0 && AllAbove; --K) {
        const MachineInstr &A = *Instrs[K];
        unsigned O = A.getOpcode();
        AllAbove = isPseudoOrGeneric(A) || A.isPHI() ||
                   (!Modes.Unified &&
                    (A.isCopy() || O == VGPU::FLOADp || O == VGPU::FMOVri ||
                     O == VGPU::HFMOVri || O == VGPU::IMOVri ||
                     O == VGPU::IADDri));
      }
      if (AllAbove)
        break;
    }
    if (isExtendRegUse(*MI)) {
      Extends.push_back(MI);
      // Kept as an ordinary unit unless a combine takes it.
    }
    // Combine groups.
    std::vector<MachineInstr *> Members;
    // A width of 0 means this is no combine. Otherwise each register source must come from a
    // different instruction of the same opcode, above in this block and not yet in a unit. If any
    // check fails, the combine becomes an ordinary unit without members.
    if (unsigned W = II::getCombineVecWidth(*MI)) {
      bool Ok = true;
      std::vector<MachineInstr *> Defs;
      for (const MachineOperand &MO : MI->uses()) {
        if (!MO.isReg())
          continue;
        MachineInstr *D =
            MO.getReg().isVirtual() ? MRI.getVRegDef(MO.getReg()) : nullptr;
        if (!D || D->getParent() != BB || !II::isBeforeInBlock(D, MI) ||
            Taken.count(D) || UnitOf.count(D) ||
            (!Defs.empty() && D->getOpcode() != Defs[0]->getOpcode()) ||
            D->isPHI() || std::find(Defs.begin(), Defs.end(), D) != Defs.end()) {
          Ok = false;
          break;
        }
        Defs.push_back(D);
      }
      // Sources that are not registers were skipped, so a combine with such a source falls short
      // of its width and is refused.
      Ok &= Defs.size() == W;
      bool Loads = Ok && II::isMemLoad(*Defs[0]);
      // Loads must also stand in the block in the same order as the operands they feed.
      for (unsigned K = 1; Ok && Loads && K < Defs.size(); ++K)
        Ok = II::isBeforeInBlock(Defs[K - 1], Defs[K]);
      if (Ok) {
        MachineInstr *First = Defs[0];
        for (MachineInstr *D : Defs)
          if (II::isBeforeInBlock(D, First))
            First = D;
        std::set<unsigned> MemberReads, MemberDefs, Passed;
        std::set<MachineInstr *> DefSet(Defs.begin(), Defs.end());
        for (MachineInstr *D : Defs)
          for (unsigned K = 0; K + 1 < D->getNumOperands(); ++K) {
            const MachineOperand &MO = D->getOperand(K);
            if (MO.isReg() && MO.getReg())
              (MO.isDef() ? MemberDefs : MemberReads).insert(MO.getReg());
          }
        // The members are scheduled as one unit, so none may read a register that a member
        // defines.
        for (unsigned R : MemberDefs)
          if (MemberReads.count(R))
            Ok = false;
        // Members above an instruction move down past it: it must not read
        // what they define nor write what they read or define.
        std::set<unsigned> PassedDefs;
        // Walks from the topmost member down to the combine, collecting what the members passed so
        // far read and define. If %1 is defined by a member and an instruction before the combine
        // reads %1, the group is refused, since the definition would sink below its reader.
        for (auto It = First->getIterator(); Ok && &*It != MI; ++It) {
          MachineInstr &A = *It;
          if (A.isDebugInstr())
            continue;
          if (DefSet.count(&A)) {
            for (const MachineOperand &MO : A.operands())
              if (MO.isReg() && MO.getReg())
                (MO.isDef() ? PassedDefs : Passed).insert(MO.getReg());
            continue;
          }
          // Another combine or a user of the address register in between also refuses the group.
          // For loads, so does anything that may write memory, since the loads would move past it.
          if (II::isCombineVec(A) || II::usesAddressRegister(A) ||
              (Loads && (II::isMemStore(A) || A.mayStore() ||
                         A.hasUnmodeledSideEffects() || A.isInlineAsm()))) {
            Ok = false;
            break;
          }
          for (const MachineOperand &MO : A.operands()) {
            if (!MO.isReg() || !MO.getReg())
              continue;
            if (MO.readsReg() && PassedDefs.count(MO.getReg()))
              Ok = false;
            if (MO.isDef() &&
                (Passed.count(MO.getReg()) || PassedDefs.count(MO.getReg())))
              Ok = false;
          }
        }
      }
      if (Ok) {
        Members = Defs;
        for (MachineInstr *E : Extends)
          if (!UnitOf.count(E))
            Members.push_back(E);
        Extends.clear();
        if (II::isMemInstr(*Defs[0]))
          ++Counts.CombinedLoads;
      }
    }
    if (isExtendRegUse(*MI) && !Members.empty())
      continue;

    // The unit.
    SUnits.emplace_back(MI, unsigned(SUnits.size()));
    SUnit *U = &SUnits.back();
    Info.emplace_back();
    VGPUUnitInfo &I = Info.back();
    // Its own number stands for "no reader yet". The register edges replace it when a reader turns
    // up.
    I.EarliestReader = U->NodeNum;
    UnitOf[MI] = U;
    // Has to come before initUnit and computeLatency, which both read the flag and the members.
    if (!Members.empty()) {
      I.Props |= Combine;
      I.Members = Members;
      for (MachineInstr *M : Members) {
        Taken.insert(M);
        UnitOf[M] = U;
      }
    }
    initUnit(U, MI);
    Counts.TotalLatency += computeLatency(U);
    Counts.RegDefs += I.RegDefs;
    Top = Pos;

    // The instructions of the unit, bottom first.
    SmallVector<MachineInstr *, 4> Parts{MI};
    // Members are added in reverse, so the register tables see the combine first and then its
    // sources. The combine's reads of its members meet their definitions inside the same unit and
    // make no edge.
    for (auto It = Members.rbegin(); It != Members.rend(); ++It)
      Parts.push_back(*It);

    for (MachineInstr *P : Parts) {
      // Register operands: definitions first, then reads (once each).
      SmallVector<unsigned, 8> DefRegs, UseRegs;
      bool OutDefs = TM.getSchedState().OutMoveLatency && II::isOutRegMove(*P) &&
                     !II::hasTSFlag24(*P);
      unsigned NDst = OutDefs ? II::getNumDstMachineOperands(*P) : 0;
      // A move through the address register to a register range writes
      // the lanes it names as reads (its base and the implicit rest).
      bool RelDst = II::isRelativeDstMove(*P);
      for (unsigned K = 0; K != P->getNumOperands(); ++K) {
        const MachineOperand &MO = P->getOperand(K);
        if (!MO.isReg() || !MO.getReg())
          continue;
        unsigned R = MO.getReg();
        if (isNullReg(R) && IgnoreNull)
          continue;
        if (Register(R).isVirtual() &&
            Register(R).virtRegIndex() >= NumVRegs)
          VGPU_UNREACHABLE("a register beyond the virtual range");
        // Some instructions write registers through operands not marked as definitions: output
        // moves, WRITE_REG's first operand, and the base and implicit operands of a move to a
        // relative destination.
        bool IsDef = MO.isDef() || K < NDst ||
                     (P->getOpcode() == VGPU::WRITE_REG && K == 0) ||
                     (RelDst && (K == 0 || MO.isImplicit()));
        if (IsDef) {
          if (!is_contained(DefRegs, R))
            DefRegs.push_back(R);
        }
        // Deliberately not an else branch: an operand counted as written above but marked as a use
        // is entered as a read too, so earlier definitions of it stay ordered before this
        // instruction.
        if (MO.readsReg() && !is_contained(UseRegs, R))
          UseRegs.push_back(R);
      }
      // Register arrays reached through the address register.
      bool RelWrite = II::getInstrCategory(*P) == 1 && II::hasTSFlag24(*P);
      bool RelRead = II::getInstrCategory(*P) == 1 && II::hasTSFlag23(*P);
      if (II::usesAddressRegister(*P) && !II::isIMOVAr(*P) &&
          (RelWrite || RelRead)) {
        // A move through the address register names only the first register
        // of its range (a written range as an operand that is no
        // definition): every register of the range is written or read (the
        // range of the base's record, else of its run hint).
        const MachineOperand &MO = P->getOperand(RelWrite ? 0 : 1);
        if (MO.isReg() && MO.getReg().isVirtual()) {
          unsigned Base = MO.getReg();
          auto H = MRI.getRegAllocationHint(Base);
          if (H.first == 10 && H.second)
            Base = H.second;
          // The range length comes from the value record, else from the two low bytes of a kind 3
          // hint plus one: a word of 0x0203 gives 3 + 2 + 1 = 6 registers. If neither is there, N
          // stays 0 and only the named operands count.
          VGPUValueRecord Rec;
          unsigned N = 0;
          if (TM.lookupRegRecord(Base, Rec) && Rec.ComponentCount)
            N = Rec.ComponentCount;
          else if (VGPURegHint RH = II::getRegHint(MF, Base); RH.Kind == 3)
            N = (RH.Word & 255) + ((RH.Word >> 8) & 255) + 1;
          for (unsigned K = 0; K < N; ++K) {
            unsigned R = Base + K;
            if (Register(R).virtRegIndex() >= NumVRegs)
              break;
            if (RelWrite && !is_contained(DefRegs, R))
              DefRegs.push_back(R);
            // Entered for a write as well, because which register is hit is only known at run time
            // and the others keep their old values. Register 0 is left out, as the operand itself
            // names it.
            if (K && !is_contained(UseRegs, R))
              UseRegs.push_back(R);
            // The markers that keep the range live stay after the access.
            for (SUnit *Rd : T.uses(R)) {
              // Two reads of a register make no edge between them, so without this barrier a
              // marker could be scheduled above an access that only reads the range.
              const MachineInstr *X = Rd == U ? nullptr : Rd->getInstr();
              unsigned XO = X ? X->getOpcode() : 0;
              if (XO == VGPU::EXTENDREGUSE || XO == VGPU::EXTENDREGUSE2 ||
                  XO == VGPU::EXTENDREGUSE3 || XO == VGPU::EXTENDREGUSE4)
                Rd->addPred(SDep(U, SDep::Barrier));
            }
          }
        }
      } else if (II::usesAddressRegister(*P) && !II::isIMOVAr(*P)) {
        for (const MachineOperand &MO : P->operands()) {
          if (!MO.isReg() || !MO.getReg().isVirtual())
            continue;
          unsigned Base = MO.getReg();
          auto H = MRI.getRegAllocationHint(Base);
          if (H.first == 10 && H.second)
            Base = H.second;
          VGPUValueRecord Rec;
          if (!TM.lookupRegRecord(Base, Rec) || !Rec.ComponentCount)
            continue;
          for (unsigned K = 1; K < Rec.ComponentCount; ++K) {
            unsigned R = Base + K;
            if (Register(R).isVirtual() &&
                Register(R).virtRegIndex() >= NumVRegs)
              break;
            if (MO.isDef()) {
              if (!P->readsRegister(R, nullptr) && !is_contained(DefRegs, R))
                DefRegs.push_back(R);
            } else if (MRI.getVRegDef(R) != P && !is_contained(UseRegs, R)) {
              UseRegs.push_back(R);
            }
          }
        }
      }
      // Gives the register tied to R by a hint of type 10, or 0 for none. Definitions and reads
      // are entered under both names, so a write through one is ordered against a read through the
      // other.
      auto hintTwin = [&](unsigned R) -> unsigned {
        if (!Register(R).isVirtual())
          return 0;
        auto H = MRI.getRegAllocationHint(R);
        return H.first == 10 ? unsigned(H.second) : 0;
      };
      // Definitions come before reads because the walk goes upwards: an instruction reads its
      // inputs before it writes. In the other order, a register both read and written would have
      // its own read cleared from the table, and the definition above would lose its edge.
      for (unsigned R0 : DefRegs) {
        for (unsigned R : {R0, hintTwin(R0)}) {
          if (!R)
            continue;
          auto &Uses = T.uses(R);
          for (SUnit *Rd : Uses) {
            if (Rd == U)
              continue;
            SDep E(U, SDep::Data, R);
            // The unit's latency is the default. It stays in force for edges to the exit node,
            // which computeOperandLatency leaves alone.
            E.setLatency(U->Latency);
            computeOperandLatency(U, Rd, E);
            Rd->addPred(E);
            if (Rd == &ExitSU) {
              // Pushed once for each register, so a unit with two values read after the region is
              // listed twice.
              ExitUsers.push_back(U);
              continue;
            }
            VGPUUnitInfo &RI = info(Rd);
            // The reader lies below and is already complete, so copying its flags one step up is
            // enough to carry them along a whole chain of producers.
            if (RI.has(LongLat))
              I.Props |= LongLat;
            if (RI.has(FeedsKill))
              I.Props |= FeedsKill;
            RI.Props |= ReadsReg;
            // Higher numbers stand higher in the block, so the largest reader number is the
            // earliest reader. Unit 7 with readers 2 and 5 ends with 5.
            if (I.EarliestReader == U->NodeNum || Rd->NodeNum > I.EarliestReader)
              I.EarliestReader = Rd->NodeNum;
          }
          // These readers now have their definition. A definition further up must not be linked to
          // them.
          Uses.clear();
          if (Modes.BottomUp && !Modes.CrossBlock && Register(R).isVirtual() &&
              !isConstVReg(R) && usedOutside(R))
            ExitSU.addPred(SDep(U, SDep::Data, R)), ExitUsers.push_back(U);
          auto &Defs = T.defs(R);
          // A dead definition of a null register gets no output edge, so the chain through the
          // nearest definition may have gaps. That is why each later definition is visited here
          // and in the read loop.
          if (isNullReg(R)) {
            for (SUnit *D : Defs)
              if (D != U) {
                bool Dead = false;
                for (const MachineOperand &MO : D->getInstr()->operands())
                  if (MO.isReg() && MO.isDef() && MO.getReg() == R)
                    Dead = MO.isDead();
                if (!Dead) {
                  SDep E(U, SDep::Output, R);
                  E.setLatency(1);
                  D->addPred(E);
                }
              }
          } else if (!Defs.empty() && Defs.back() != U) {
            // The last entry is the nearest definition below. An edge to that one is enough, since
            // it is already ordered before those further down.
            SDep E(U, SDep::Output, R);
            E.setLatency(1);
            Defs.back()->addPred(E);
          }
          if (Defs.empty() || Defs.back() != U)
            Defs.push_back(U);
        }
      }
      for (unsigned R0 : UseRegs) {
        for (unsigned R : {R0, hintTwin(R0)}) {
          if (!R)
            continue;
          auto &Defs = T.defs(R);
          if (isNullReg(R)) {
            for (SUnit *D : Defs)
              if (D != U) {
                SDep E(U, SDep::Anti, R);
                E.setLatency(1);
                D->addPred(E);
              }
          } else if (!Defs.empty() && Defs.back() != U) {
            SDep E(U, SDep::Anti, R);
            E.setLatency(1);
            Defs.back()->addPred(E);
          }
          if (Register(R).isVirtual() && !isConstVReg(R)) {
            if (MachineInstr *D = MRI.getVRegDef(R)) {
              I.Props |= ReadsReg;
              // Marks a value that comes from another block or from a fake immediate move as
              // available from the start. labelParts disregards edges from the entry node when it
              // looks for roots.
              if (D->getParent() != BB || isFakeMovRI(D->getOpcode()))
                U->addPred(SDep(&EntrySU, SDep::Data, R));
            }
          }
          auto &Uses = T.uses(R);
          if (Uses.empty() || Uses.back() != U)
            Uses.push_back(U);
        }
      }
    }

    // Memory order.
    if (II::isMemInstr(*MI) && !II::isBlockTransfer(*MI) &&
        (II::isMemLoad(*MI) || II::isMemStore(*MI))) {
      // Relation 0 needs no edge. With relation 2 the new unit takes over the slot of the one
      // below, so accesses further up are compared with it instead. Since it may take several
      // slots, a store is appended only if it is not in the list yet.
      if (II::isStoreImmOrIBO(*MI) || II::isHwSubOpcode6(*MI)) {
        for (SUnit *&S : PendingStores) {
          unsigned Rel = II::getMemAccessRelation(*MI, *S->getInstr());
          if (Rel)
            order(U, S);
          if (Rel == 2)
            S = U;
        }
        if (II::isStoreImmOrIBO(*MI) && !is_contained(PendingStores, U))
          PendingStores.push_back(U);
      }
      if (II::isGlobalPrivateOrGenericAccess(*MI)) {
        // Plain loads may pass each other but not a barrier. Going up through store, load, load,
        // store, each load goes before the lower store, and the upper store goes before both
        // loads. The lower store leaves the list at the first load, as any later barrier reaches
        // it through that load.
        if (Modes.BottomUp && II::isMemLoad(*MI) && !II::isAtomic(*MI)) {
          if (LastBarrier)
            order(U, LastBarrier);
          if (Barrier.size() == 1 && Barrier[0] == LastBarrier)
            Barrier.clear();
          Barrier.push_back(U);
        } else {
          barrierAll(U);
        }
      }
      if (II::isLocalWordLoad(*MI) || II::isLocalWordStore(*MI)) {
        if (LocalWord)
          order(U, LocalWord);
        LocalWord = U;
      }
      if (MI->getOpcode() == VGPU::LDLVi || MI->getOpcode() == VGPU::LDLVm ||
          (II::isLocalWordStore(*MI) && MI->getOpcode() != VGPU::HUSTORE8lw)) {
        if (Varying)
          order(U, Varying);
        Varying = U;
      }
      if (II::isLocalOrGenericMem(*MI)) {
        if (Local)
          order(U, Local);
        // In this mode each access becomes the new Local, which chains them all in program order.
        // Otherwise loads are checked only against later stores, and stores against later loads
        // and stores, with edges just where the two may touch the same memory.
        if (Modes.Lang7Kind7Or14) {
          Local = U;
        } else if (II::isLocalOrGenericLoad(*MI) && !II::isAtomic(*MI)) {
          for (SUnit *S : LaterStores)
            if (aliasing(U, S))
              order(U, S);
          LaterLoads.push_back(U);
        } else {
          for (SUnit *S : LaterLoads)
            if (aliasing(U, S))
              order(U, S);
          bool Replaced = false;
          for (SUnit *&S : LaterStores) {
            unsigned Rel = II::getMemAccessRelation(*MI, *S->getInstr());
            if (Rel)
              order(U, S);
            if (Rel == 2 && !Replaced)
              S = U, Replaced = true;
          }
          if (!Replaced)
            LaterStores.push_back(U);
        }
      }
    } else if (II::isMemInstr(*MI) && II::isBlockTransfer(*MI)) {
      // A block transfer orders itself before both kinds of memory access: the global barrier list
      // and the local lists.
      barrierAll(U);
      if (Local)
        order(U, Local);
      if (!Modes.Lang7Kind7Or14) {
        for (SUnit *S : LaterLoads)
          order(U, S);
        for (SUnit *S : LaterStores)
          order(U, S);
      }
      Local = U;
    } else if (!II::isMemInstr(*MI)) {
      // Inline assembly takes part in both tests, so it joins the global barriers and the local
      // chain. A fence joins whichever matches its scope.
      if (II::isUnscopedFence(*MI) || MI->isInlineAsm())
        barrierAll(U);
      if (isLocalScopeFence(*MI) || MI->isInlineAsm()) {
        if (Local)
          order(U, Local);
        Local = U;
      }
    }
  }
  // Everything above is kept in place.
  for (int K = 0; K <= Pos && K < int(Instrs.size()); ++K)
    KeptPrefix.push_back(Instrs[K]);
  (void)Top;

  // Kills: interpolations before every kill; memory and kills keep order.
  std::vector<SUnit *> Ordered;
  for (SUnit &S : SUnits) {
    VGPUUnitInfo &I = info(&S);
    if (I.has(Interp))
      for (SUnit *K : Counts.Kills)
        if (K != &S)
          K->addPred(SDep(&S, SDep::Barrier));
  }
  // Only pairs with at least one kill in them get an edge, so two memory accesses are not ordered
  // against each other here. Without a kill the list stays empty.
  if (!Counts.Kills.empty())
    for (SUnit &S : SUnits)
      if (info(&S).has(Memory | Kill))
        Ordered.push_back(&S);
  // Node numbers grow upwards: a higher number is earlier in the program.
  for (unsigned A = 0; A < Ordered.size(); ++A)
    for (unsigned B = A + 1; B < Ordered.size(); ++B)
      if (info(Ordered[A]).has(Kill) || info(Ordered[B]).has(Kill))
        Ordered[A]->addPred(SDep(Ordered[B], SDep::Barrier));

  // A safety net: memory pairs that may conflict keep their order.
  std::vector<SUnit *> Mem;
  for (SUnit &S : SUnits) {
    const MachineInstr *MI = S.getInstr();
    // For a combine, the last member that may touch memory decides whether the unit joins Mem. The
    // pair test below is given the units themselves.
    if (info(&S).has(Combine)) {
      for (MachineInstr *M : info(&S).Members)
        if (M->mayLoadOrStore())
          MI = M;
    }
    if (MI && (MI->mayLoadOrStore() || MI->hasUnmodeledSideEffects() ||
               MI->isInlineAsm() || II::getInstrCategory(*MI) == 7 ||
               MI->getOpcode() == VGPU::KILLFIBER))
      Mem.push_back(&S);
  }
  // Mem follows node numbers, so Mem[B] is the earlier one in the program and becomes the
  // predecessor. The cost grows with the square of the number of memory units.
  for (unsigned A = 0; A < Mem.size(); ++A)
    for (unsigned B = A + 1; B < Mem.size(); ++B)
      if (mustKeepOrder(*Mem[B], *Mem[A]))
        Mem[A]->addPred(SDep(Mem[B], SDep::Barrier));

  // Consumers of textures and long-latency results.
  for (SUnit &S : SUnits) {
    // Has to run after all edges are in, since it walks the successors. With long-latency grouping
    // or TopDownGen6 only register data edges make a consumer. Otherwise any successor counts,
    // even one that is merely ordered after the unit.
    VGPUUnitInfo &I = info(&S);
    if (!countsAsTextureUnit(I))
      continue;
    for (SDep &E : S.Succs) {
      SUnit *C = E.getSUnit();
      if (C == &ExitSU)
        continue;
      if ((Modes.LongLatencyGrouping || Modes.TopDownGen6) &&
          !(E.getKind() == SDep::Data && E.getReg()))
        continue;
      info(C).Props |= UsesLLRes;
      if (I.has(Texture))
        info(C).Props |= UsesTexRes;
    }
  }
  // 256 units still count as few, 257 as many.
  Modes.ManyUnits = Counts.Units > 256;
}

// Gives the label to everything reachable from Root that has none yet. Label 0 means unlabelled,
// and the first label stays, so a unit reachable from two roots belongs to the root handled first.
void VGPUScheduleDAG::labelPart(SUnit *Root, unsigned Label) {
  for (SUnit *S : depth_first(Root)) {
    if (S == &ExitSU || S == &EntrySU)
      continue;
    VGPUUnitInfo &I = info(S);
    if (!I.Label)
      I.Label = Label;
  }
}

// Label 1 is kept for EdgeInfo and parts count from 2. Units are visited from number 0 up, so if
// roots 5 and 9 both lead to unit 3, root 5 and unit 3 get label 2 and root 9 gets 3. Outside
// unified mode no unit is labelled or counted here. The graph must be complete before the call.
void VGPUScheduleDAG::labelParts() {
  EdgeInfo.Label = 1;
  if (!Modes.Unified)
    return;
  unsigned Next = 2;
  for (SUnit &S : SUnits) {
    VGPUUnitInfo &I = info(&S);
    bool TexLike = I.has(Texture) || I.has(LLLoad);
    if (TexLike) {
      // Holds 0 without textures or long-latency loads, 1 if none of them leads to another, and 2
      // as soon as one does. It is no chain length: three in a row still give 2.
      Counts.TextureChains = std::max(Counts.TextureChains, 1u);
      for (SUnit *D : depth_first(&S))
        if (D != &S && D != &ExitSU && D != &EntrySU &&
            (info(D).has(Texture) || info(D).has(LLLoad)))
          Counts.TextureChains = 2;
    }
    bool HasPred = false;
    // An edge from the entry node does not count, so a unit that depends only on values from
    // outside still starts a part.
    for (const SDep &P : S.Preds)
      HasPred |= P.getSUnit() != &EntrySU;
    if (!HasPred)
      labelPart(&S, Next++);
    if (I.has(FeedsKill) &&
        (I.has(Texture) || (I.has(LLLoad) && Modes.CountLoadsAsTextures))) {
      ++Counts.KillTextures;
      Counts.KillTextureWeight += I.Weight;
    }
  }
}
