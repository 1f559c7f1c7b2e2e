//===- VGPUFastISel.h - The GPU's fast instruction selector -----*- C++ -*-===//
//
// VGPUFastISel turns the IR of one function into machine instructions on
// virtual registers, one IR instruction at a time. The selection pass
// (VGPUInstructionSelector) drives it directly: blocks in reverse post-order,
// each block from its terminator up, PHIs after all blocks. In that mode the
// selector keeps its own value map (a selection record per instruction) and
// never falls back on LLVM's target-independent selection.
//
// Register groups: a value's components live in consecutive virtual
// registers of one class, component k in first + k. Group hints go into the
// target's hint table (VGPUInstrInfo::setRegHint): kind 2 a fixed register
// (its architectural number), 3 a vector group, 6 the default group of an
// instruction result; the word holds the registers after this one (bits
// 0-7), the position (bits 8-15) and a 4-bit field (bits 16-19).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FASTISEL_H
#define VGPU_FASTISEL_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/Allocator.h"
#include "llvm/CodeGen/FastISel.h"
#include "llvm/CodeGen/FunctionLoweringInfo.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGenTypes/MachineValueType.h"
#include "llvm/IR/InstrTypes.h"

#include <map>
#include <string>

namespace llvm {

class AddrSpaceCastInst;
class AllocaInst;
class BitCastInst;
class BranchInst;
class ExtractElementInst;
class ExtractValueInst;
class GetElementPtrInst;
class Argument;
class GlobalValue;
class GlobalVariable;
class InsertElementInst;
class LoadInst;
class MDNode;
class ShuffleVectorInst;
class StoreInst;
struct VGPUValueRecord;
class ReturnInst;
class SwitchInst;
class TargetLibraryInfo;
class VGPUSubtarget;
class VGPUTargetMachine;
namespace VGPU {
struct FenceEntry;
} // namespace VGPU
class VGPUInstrInfo;
class VGPURegisterInfo;
namespace VGPUSeq {
struct Step;
} // namespace VGPUSeq

// Three words per IR instruction, all zero at first.
struct SelectionRecord {
  // Bits 0-15 fold count, 16-17 saturate request, 18 destination-conversion
  // request, 19 sampler vector-copy request, 20 get-register visited.
  uint32_t Word0 = 0;
  // First register of the instruction's value; 0 = none yet.
  Register Reg;
  // The register record of a value that owns a register group.
  const void *RegRecord = nullptr;

  unsigned getFoldCount() const { return Word0 & 0xffff; }
  unsigned getSaturate() const { return (Word0 >> 16) & 3; }
  bool getConvert() const { return (Word0 >> 18) & 1; }
};

// Memory address: a base, a signed byte offset and an address space
// (0 private, 1 global, 2 constant, 3 local, 4 generic).
struct AddressRecord {
  enum Kind : unsigned { None = 0, RegBase = 1, FrameBase = 2, Absolute = 3 };
  unsigned BaseKind = None;
  Register Base;
  int FrameIndex = 0;
  int32_t Offset = 0;
  const GlobalValue *GV = nullptr;
  int64_t AbsoluteValue = 0;
  unsigned AddrSpace = 0;
};

// The register group of a global (or of a temporary register area).
struct GlobalRegRecord {
  enum : uint8_t {
    Unplaced = 1,
    OffsetWritten = 2,
    Read = 4,
    Written = 8,
    Pinned = 16,
    RelativeWritten = 32
  };
  Register First;
  const GlobalValue *V = nullptr;
  uint8_t Flags = 0;
  unsigned Count = 0;
  // One bit per register, set once written (or defined at the entry).
  BitVector WrittenRegs;
};

// A global of the symbol lists: its decoded record and its group.
struct SymbolRecord {
  vgpu::VGPUSymbolInfo Info;
  GlobalRegRecord *Regs = nullptr;
};

// A global register variable as its set-register lowering describes it.
struct GlobalRegAccess {
  Register First;
  unsigned BaseIndex = 0;
  bool Relative = false;
  unsigned Count = 0;
  const GlobalVariable *GV = nullptr;
  MVT VT = MVT::i32;
  const TargetRegisterClass *RC = nullptr;
  uint64_t Flags = 1;
  GlobalRegRecord *Record = nullptr;
};

// The four words of a texture or query call's resource info operand, and
// the resource mode computed from them.
struct ResourceInfo {
  uint32_t TypeFlags = 0;
  uint32_t Mode = 0;
  uint32_t Param2 = 0;
  uint32_t Param3 = 0;
  uint32_t ResourceMode = 0;
};

// One run of register copies for emitCopyRuns.
struct CopyRun {
  uint32_t Dst = 0;
  uint32_t Src = 0;
  uint16_t Imm = 0;
  uint8_t Length = 1;
  uint8_t SrcConsecutive = 1;
  uint8_t Valid = 1;
};

// The register map of one create.map call: whether the vector needs
// copies, and the register of each argument (0 for a constant or undefined
// element).
struct VGPURegisterMap {
  bool NeedsCopies = false;
  Register Args[32] = {};
};

// One memory-side image access (LDIB/STIB loads and stores, the image
// atomics): the resource, coordinates and data in, the address arithmetic
// and the access instruction out. Slot is a hardware slot, or a register
// number with RegResource.
struct VGPUImageMemAccess {
  const Value *BindlessIndex = nullptr;
  const Value *Offset = nullptr;
  uint64_t Slot = 0;
  Register Coords;
  Register Data;
  unsigned DataCount = 4;
  unsigned Opcode = 0;
  unsigned NumCoords = 1;
  bool Descriptor = false;
  bool Store = false;
  bool RegResource = false;
  int64_t KindImm = 0;
  bool Atomic = false;
  Register AtomicResult;
  int64_t AddressImm = 0;
  bool CmpXchg = false;
};

// Instructions the selector refused, by class ("fadd", "call NAME",
// "address space N"), counted per target machine.
using VGPURefusalCounts = std::map<std::string, unsigned>;

// A two-source ALU family in emitBinaryOp's order.
#define VGPU_ALU2_FAMILY(Stem)                                                 \
  {VGPU::Stem##aa, VGPU::Stem##ai, VGPU::Stem##ar, VGPU::Stem##ra,             \
   VGPU::Stem##ri, VGPU::Stem##ir, VGPU::Stem##rr}

class VGPUFastISel : public FastISel {
public:
  VGPUFastISel(FunctionLoweringInfo &FuncInfo,
               const TargetLibraryInfo *LibInfo);
  ~VGPUFastISel() override;

  // Driver protocol (direct mode).
  bool selectInstruction(const Instruction *I);
  bool lowerBlockPHIs(const BasicBlock *BB);
  void assignStaticAllocaFrameIndex(const AllocaInst *AI);
  bool isDirectMode() const { return DirectMode; }

  // The dispatcher (LLVM's name for the target's selection hook).
  bool fastSelectInstruction(const Instruction *I) override;

  // LLVM's hooks, forwarded to the constant emitters.
  unsigned fastEmit_i(MVT VT, MVT RetVT, unsigned Opcode,
                      uint64_t Imm) override;
  unsigned fastEmit_f(MVT VT, MVT RetVT, unsigned Opcode,
                      const ConstantFP *FPImm) override;
  unsigned fastMaterializeConstant(const Constant *C) override;
  unsigned fastMaterializeAlloca(const AllocaInst *AI) override;

  // Values and registers.
  Register getRegForValue(const Value *V,
                          const TargetRegisterClass *RC = nullptr,
                          Register Pref = Register(), bool Create = false,
                          bool LookThrough = false);
  Register getRegForOperand(const Value *V,
                            const TargetRegisterClass *RC = nullptr,
                            Register Pref = Register()) {
    return getRegForValue(V, RC, Pref, true, false);
  }
  Register lookupValueReg(const Value *V) const;
  void updateValueMap(const Value *V, Register R, unsigned N = 1);
  Register createVirtualRegs(const TargetRegisterClass *RC, unsigned N,
                             unsigned HintType);
  void setRegGroupHint(Register First, unsigned HintType, unsigned N,
                       unsigned Field);
  Register createRegsForInstruction(const Instruction *I,
                                    const TargetRegisterClass *RC,
                                    unsigned HintType);
  bool pairComposeRegs(const Instruction *Q, unsigned HintType);
  const TargetRegisterClass *getRegClassForVT(MVT VT) const;
  const TargetRegisterClass *getRegClassForType(Type *T) const;
  const TargetRegisterClass *getRegClassOf(Register R) const;
  static Register getPhysRegOfClass(const TargetRegisterClass *RC, unsigned N);
  unsigned getNumRegsForValue(const Value *V) const;
  Register mapOrCopyValue(const Instruction *I, Register R, MVT SrcVT,
                          MVT ResVT);
  Register initializeRegForValue(FunctionLoweringInfo &FLI, const Value *V) {
    return FLI.CreateRegs(V);
  }
  unsigned getUsedComponentMask(const Value *V) const;
  static unsigned countHighUnusedComponents(unsigned Mask, unsigned N);
  static unsigned countLowUnusedComponents(unsigned Mask, unsigned N);
  bool isCreateMapCall(const Value *V) const;
  bool isCombineCall(const Value *V) const;
  // The intrinsic V calls (0 for no call of a named intrinsic), kept per
  // callee: no function is renamed or erased while one is selected.
  unsigned calleeIntrinsicID(const Value *V) const;
  static unsigned getImageOpcode(const Value *K);
  static bool supportsSaturation(const Instruction *I);
  bool getLegalValueType(Type *T, MVT &VT) const;

  // Fold counts and source modifiers.
  SelectionRecord *getRecord(const Instruction *I);
  unsigned addFoldCount(const Instruction *I, int Delta);
  bool hasUnfoldedUses(const Value *V, bool AllUses) const;
  unsigned countNonCombineUses(const Value *V) const;
  unsigned foldSourceModifier(const Instruction *I, unsigned K,
                              unsigned Allowed, bool NoAbsNeg, bool &Folded);

  // Constants.
  Register materializeIntConstant(MVT VT, uint64_t X, Register D = Register());
  Register materializeFPConstant(MVT VT, const ConstantFP *F);

  // Copies, moves, combines and uniformity.
  void copyToGPR(Register &R, MVT VT,
                 std::optional<MachineBasicBlock::iterator> Pos = std::nullopt);
  void emitCopy(Register Dst, Register Src, bool CheckDstGroup,
                bool CheckSrcGroup, uint32_t Word);
  unsigned getUniformityFlag(const Instruction *I) const;
  void emitMoveToAddressReg(Register Index, Register *Base, int32_t *Offset,
                            unsigned Mode);
  bool emitCombine(ArrayRef<Register> Regs);
  void coerceRegToVT(MVT VT, Register &Reg, MVT SrcVT);
  bool copyConstRegToGPR(Register &R);
  void copyConstPairToGPR(Register &R, bool IsPair);
  uint64_t getFlagsWithUniformity(const Instruction *I, uint32_t Low,
                                  uint32_t High) const;
  uint64_t &setUniformityFlag(const Instruction *I, uint64_t &Flags) const;

  // Immediates.
  static bool hasSignedImmediate(const Value *V);
  static bool fitsImmediate(const ConstantInt *C, unsigned Bits, bool Signed);
  bool isLegalImmediateOperand(const Value *V, const Instruction *I) const;
  uint64_t getScalarFlags(const Instruction *I) const;

  // Two-source ALU operations, compares and selects. Opcodes is a family
  // of seven in the order of the suffixes aa, ai, ar, ra, ri, ir, rr (only
  // the last three are emitted); Flags is updated with the folded source
  // modifiers before it is emitted.
  bool emitBinaryOp(const Instruction *I, ArrayRef<unsigned> Opcodes,
                    Register Result, uint64_t &Flags);
  // One comparison of LHS and RHS (operands 0 and 1 of I) under P into Dst,
  // a general register or a predicate; ScalarForm picks the scalar compare
  // opcodes over the vector ones.
  bool emitCompare(const Instruction *I, CmpInst::Predicate P, Register Dst,
                   const Value *LHS, const Value *RHS, MVT VT, bool ScalarForm);
  bool selectAdd(const Instruction *I, unsigned Saturate, bool DestConv);
  bool selectSub(const Instruction *I, unsigned Saturate);
  bool selectFloatVectorBinary(const Instruction *I, MVT VT, uint64_t Flags);
  bool selectLogicOp(const Instruction *I, unsigned Opcode);
  bool selectShift(const Instruction *I, unsigned Opcode);
  bool selectFPExt(const Instruction *I);
  bool foldDestinationConversion(const Instruction *X);
  bool supportsDestinationConversion(const Instruction *P) const;
  bool selectCmp(const Instruction *I);
  bool selectSelect(const Instruction *I);
  // The refusal of an operation on a 64-bit integer or a vector, naming
  // the type ("add i64").
  bool refuseOperandType(const Instruction *I, MVT VT);

  // Terminators.
  bool selectBr(const BranchInst *I, unsigned Saturate, bool Convert);
  bool selectSwitch(const SwitchInst *I, unsigned Saturate, bool Convert);
  bool selectRet(const ReturnInst *I);
  void emitGetOneBranch(MachineBasicBlock *&T, MachineBasicBlock *&F);

  // Multiply, division and remainder (VGPUFastISelDivRem.cpp). The fixed
  // sequences are the lists of VGPUArithSequences.h. The 32-bit quotient
  // emitters return the quotient register (the result with ToResult, else a
  // temporary) and, given Slots (VGPUSeq::NumSlots registers), leave their
  // registers there for the remainder.
  bool selectMul(const Instruction *I, unsigned Saturate, bool DestConv);
  void emitMul32(Register Dst, Register A, Register B, bool UnsignedHigh);
  bool selectDiv(const Instruction *I, unsigned Saturate);
  Register emitUDiv32(const Instruction *I, bool ToResult, bool Saturate,
                      Register *Slots = nullptr);
  Register emitSDiv32(const Instruction *I, bool ToResult, bool Saturate,
                      Register *Slots = nullptr);
  bool emitUDiv16(const Instruction *I, bool Saturate);
  bool emitSDiv16(const Instruction *I, bool Saturate);
  bool selectRem(const Instruction *I);
  bool emitFRem32(const Instruction *I);
  bool emitFRem16(const Instruction *I);
  // Runs a fixed list under the condition mask Have: Slots binds slots to
  // registers, an unbound destination gets a new register of Classes[slot]
  // (FullRC when null). VT gives the write mask and the copy-out type.
  void emitSteps(ArrayRef<VGPUSeq::Step> Steps, unsigned Have, Register *Slots,
                 const TargetRegisterClass *const *Classes,
                 const Instruction *I, MVT VT, bool Saturate);

  // Integer casts and float/integer conversions
  // (VGPUFastISelConversions.cpp).
  void emitZeroExtend(const Instruction *I, MVT DstVT, MVT SrcVT, Register Dst,
                      const TargetRegisterClass *SrcRC, Register Src,
                      unsigned SrcBits);
  void emitSignExtend(const Instruction *I, MVT DstVT, MVT SrcVT, Register Dst,
                      const TargetRegisterClass *SrcRC, Register Src);
  bool emitTrunc(const Instruction *I, MVT DstVT, MVT SrcVT,
                 const TargetRegisterClass *DstRC, Register Dst, Register Src,
                 unsigned DstBits);
  bool selectIntCast(const Instruction *I, unsigned NodeCode);
  bool selectFPToInt(const Instruction *I);
  bool selectIntToFP(const Instruction *I);
  bool selectFPTrunc(const Instruction *I);

  // One machine instruction at the insertion point: the destination, the
  // sources (a register or an immediate each), the flags word.
  MachineInstr *emitInst(unsigned Opc, Register Dst,
                         ArrayRef<std::pair<int64_t, bool>> Srcs,
                         uint64_t Flags);
  // A register and an immediate source of emitInst.
  static std::pair<int64_t, bool> reg(Register R) {
    return {int64_t(R.id()), true};
  }
  static std::pair<int64_t, bool> imm(int64_t V) { return {V, false}; }
  MachineInstr *emitInst1(unsigned Opc, Register Dst, int64_t Src0,
                          uint64_t Imm, bool Src0IsReg = true);
  MachineInstr *emitInst2(unsigned Opc, Register Dst, int64_t Src0,
                          int64_t Src1, uint64_t Imm, bool Src0IsReg = true,
                          bool Src1IsReg = true);
  MachineInstr *emitInst3(unsigned Opc, Register Dst, int64_t Src0,
                          int64_t Src1, int64_t Src2, uint64_t Imm,
                          bool Src0IsReg = true, bool Src1IsReg = true,
                          bool Src2IsReg = true);
  // The same into a new register of RC, which they return.
  Register fastEmitInst1(unsigned Opc, const TargetRegisterClass *RC,
                         int64_t Src0, uint64_t Imm, bool Src0IsReg = true);
  Register fastEmitInst2(unsigned Opc, const TargetRegisterClass *RC,
                         int64_t Src0, int64_t Src1, uint64_t Imm,
                         bool Src0IsReg = true, bool Src1IsReg = true);
  Register fastEmitInst3(unsigned Opc, const TargetRegisterClass *RC,
                         int64_t Src0, int64_t Src1, int64_t Src2, uint64_t Imm,
                         bool Src0IsReg = true, bool Src1IsReg = true,
                         bool Src2IsReg = true);

  // Intrinsic lowering: the entry for calls, the dispatcher over the
  // table of VGPUIntrinsicLowering.def and the routines of the families
  // selected here (VGPUIntrinsicLowering.cpp, VGPUMathIntrinsics.cpp,
  // VGPUConversionIntrinsics.cpp). FlagA is the saturate request, FlagB the
  // folded precision conversion of the call's selection record.
  bool selectIntrinsicCall(const CallBase *CI, bool FlagA, bool FlagB);
  bool selectIntrinsic(const CallBase *CI, bool FlagA, bool FlagB);
  bool selectMathIntrinsic(const CallBase *CI, bool FlagA);
  bool selectConversion(const CallBase *CI);
  bool selectRoundAZ(const CallBase *CI);
  bool selectRoundNE(const CallBase *CI);
  bool selectComposeI64(const CallBase *CI);
  bool selectRoundingOp(const CallBase *CI, bool AwayZero);
  bool selectInlineIntrinsic(const CallBase *CI, StringRef Name, bool FlagA);
  bool selectMemoryIntrinsic(const CallBase *CI, StringRef Name);
  bool selectDbgValue(const CallBase *CI);
  void emitFract(MVT VT, Register R, Register X, bool FlagA);
  // The machine block that ends the chain of blocks an IR block's code
  // occupies: its own block until a lowering splits it.
  MachineBasicBlock *getChainEndBlock(const BasicBlock *BB);
  void setChainEndBlock(const BasicBlock *BB, MachineBasicBlock *MBB);
  // Memory accesses and addresses.
  bool computeAddress(const Value *V, AddressRecord &A, unsigned W,
                      bool IsLoad, unsigned Depth = 0);
  Register selectPtrIntCast(const Instruction *I, unsigned Opcode);
  bool selectLoad(const LoadInst *I);
  bool selectStore(const StoreInst *I);
  bool emitLoad(const Instruction *I, MVT VT, AddressRecord A,
                unsigned Component, bool WideLocal, Register *Dest,
                bool Scope, bool X);
  bool emitStore(MVT VT, Register First, AddressRecord A, bool DropHints,
                 bool WideLocal, bool Scope, bool X, const Instruction *I);
  bool selectPromotedLoad(const MDNode *Node, const Instruction *I,
                          AddressRecord &A, bool Flag);
  bool emitLoadFromRegs(const Instruction *I, AddressRecord &A,
                        int64_t FirstReg, bool Flag = false,
                        bool CopyMode = false);
  void extendAddressTo64(AddressRecord &A);
  void addAddressOperands(MachineInstrBuilder &MIB, AddressRecord &A,
                          bool Is64);
  unsigned materializeConstantVector(const Constant *K,
                                     SmallVectorImpl<Register> &Regs);
  Register getValueInRegister(MVT VT, const Value *V);
  static unsigned getMemoryOpcode(bool IsStore, unsigned ElemBits, bool IsFP,
                                  unsigned Form);
  unsigned getMemoryForm(const AddressRecord &A, bool IsStore, bool WideLocal,
                         bool Scope, bool X) const;
  void noteMemoryAccess(unsigned AddrSpace, bool LayoutToZero);

  // Globals and symbol registers.
  void collectSymbols(const Module &M);
  // LLVM mode: the constant-file literals of a kernel (kind-0 records).
  void collectLiteralSymbols(const Module &M);
  void finishLiteralSymbols();
  SymbolRecord *findSymbolRecord(const GlobalValue *G);
  Register getRegForGlobal(const GlobalValue *G, Register Pref = Register());
  Register createSymbolRegs(const GlobalValue *G, SymbolRecord &S,
                            GlobalRegRecord *&Slot,
                            std::optional<MVT> VT = std::nullopt,
                            Register Pref = Register());
  void createSpecialGlobalReg(const GlobalValue *G, unsigned Count,
                              Register &Out, unsigned Mode);
  Register getRegForGlobalGetReg(const Instruction *I);
  bool needsGetRegCopy(const Instruction *I);
  Register allocTempRegs(const Instruction *I);
  void declareSystemValueRegs();
  void createGlobalRecordRegs();
  void emitScratchBaseSetup();
  void setRegisterBudget();
  void finishFunction();
  Register getScratchBaseReg() const { return ScratchBase; }
  ArrayRef<GlobalRegRecord *> getReadQueue() const { return ReadQueue; }
  void addWrittenGlobal(GlobalRegRecord *R) { WrittenGlobals.push_back(R); }

  // Global register writes and the emitters intrinsic lowering shares.
  void emitGlobalRegWrite(const GlobalRegAccess &R, unsigned ElemOffset,
                          ArrayRef<Register> Srcs);
  void emitGlobalRegWriteConstant(const GlobalRegAccess &R,
                                  unsigned ElemOffset, unsigned Count,
                                  const Constant *K);
  // Makes the variable of a relative write one group, live throughout.
  void noteRelativeWrite(const GlobalRegAccess &R);
  void wholeFromEntry(GlobalRegRecord &G);
  // IFAKEMOVri..IFAKEMOV4ri over the variable's registers not yet written.
  void emitGlobalRegFakeDefs(MachineBasicBlock &Entry,
                             MachineBasicBlock::iterator Pos,
                             GlobalRegRecord &V, int64_t Flags);
  void emitFakeStoreGroup(const GlobalRegAccess &R, Register First,
                          Register VarReg, unsigned N);
  void emitGlobalRegEntryDefs(MachineBasicBlock &Entry,
                              MachineBasicBlock::iterator Pos,
                              GlobalRegRecord &V, VGPUValueRecord &Q);
  void emitGlobalRegExitStores(GlobalRegRecord &R, MachineInstr *Exit);
  bool emitCopyRuns(MutableArrayRef<CopyRun> Runs);
  bool emitMul24(const Instruction *Call, bool Saturate, bool Signed);
  bool isHalfRegister(Register R) const;
  void clearRegHints(Register R, unsigned N);
  bool isMainEntryBlock(const MachineBasicBlock *B) const;

  // Vector elements and address arithmetic.
  bool selectExtractElement(const ExtractElementInst *I);
  bool selectInsertElement(const InsertElementInst *I);
  bool selectShuffleVector(const ShuffleVectorInst *I);
  bool selectExtractValue(const ExtractValueInst *I);
  bool selectGetElementPtr(const GetElementPtrInst *I);
  bool selectGetElementPtr(const User *I);

  // Casts.
  bool selectBitCast(const Instruction *I);
  bool emitBitRepack(const Instruction *I, Register D, Register S);
  bool selectAddrSpaceCast(const Instruction *I);
  bool selectLocalToGeneric(const Instruction *I, unsigned N);
  bool selectPrivateToGeneric(const Instruction *I, unsigned N);
  bool selectGlobalToGeneric(const Instruction *I, unsigned N);
  bool selectGenericToLocal(const Instruction *I, unsigned N);
  bool selectGenericToPrivate(const Instruction *I, unsigned N);
  bool selectGenericToGlobal(const Instruction *I, unsigned N);
  // Combines and register maps (VGPUVectorIntrinsics.cpp). A register map
  // is made once per create.map call, on its first request.
  bool selectCombine(const CallBase *CI);
  Register selectCreateMap(const CallBase *CI, const TargetRegisterClass *RC,
                           Register Pref);
  bool emitCreateMapCopies(const CallBase *CI);

  // Wide multiplies, multiply-add, sad and dot-product accumulate
  // (VGPUMadIntrinsics.cpp).
  bool selectMulHi(const CallBase *CI, bool FlagA);
  // The 24-bit product of "llvm.vgpu.smul24" (Signed) or "llvm.vgpu.umul24"
  // into the call's register.
  bool selectMul24(const CallBase *CI, bool FlagA, bool Signed);
  bool selectMulSHi(const CallBase *CI, bool FlagA);
  bool selectMad(const CallBase *CI, bool FlagA, bool FlagB);
  unsigned getMadOpcode(const CallBase *CI, Register D) const;
  bool selectSad(const CallBase *CI);
  bool selectDp4Acc(const CallBase *CI);
  void emitDp4AccUnsigned(Register D, Register X, Register Y, Register Z);
  void emitDp4AccSigned(Register D, Register X, Register Y, Register Z);
  // The high word of A x B into Dst (a new register when 0), with the low
  // word in *Low when given.
  Register emitMulHiSteps(Register A, Register B, Register Dst, Register *Low);
  // Operand K of CI in a general register (out of constant and uniform
  // classes).
  Register getGPROperand(const CallBase *CI, unsigned K);
  // A bit of the chip's second feature word.
  bool hasChipFeature1(unsigned Bit) const;

  // Selects, clamp and register-use markers (VGPUSelectIntrinsics.cpp).
  bool selectClamp(const CallBase *CI);
  bool selectSelectIntrinsic(const CallBase *CI);
  bool selectNopWithSync(const CallBase *CI);
  bool selectLastUse(const CallBase *CI);

  // Bit operations, shifts, bit counts and float class tests
  // (VGPUBitIntrinsics.cpp).
  uint64_t getBaseFlags(const Instruction *I) const;
  // The base flags with the write mask of VT and the saturate request.
  uint64_t getMaskedBaseFlags(const Instruction *I, MVT VT, bool FlagA) const;
  bool selectByteShift(const CallBase *CI);
  bool selectShiftMask(const CallBase *CI);
  bool selectCtpop(const CallBase *CI, bool FlagA);
  bool selectCountZeros(const CallBase *CI, bool FlagA);
  bool selectBitOp(const CallBase *CI, bool FlagA);
  bool selectIsFPClass(const CallBase *CI);
  // Byte swap of a word (a half through the word and a shift).
  bool selectBSwap(const CallBase *CI, bool FlagA);
  // Masked sum of absolute byte differences (byte by byte on chips that
  // ask for it).
  bool selectMSAD(const CallBase *CI);
  // A scalar compare of LHS and RHS into the boolean R: through a register
  // of the operands' width, converted, when R is of another class.
  bool emitCompareInto(const Instruction *I, CmpInst::Predicate P, Register R,
                       const Value *LHS, const Value *RHS, MVT VT);

  // Register variables and temporary registers
  // (VGPUGlobalRegIntrinsics.cpp).
  bool selectGlobalGetReg(const CallBase *CI);
  Register selectGlobalLastRegUse(const CallBase *CI);
  bool selectGlobalSetReg(const CallBase *CI);
  bool selectGetDynamicOffset(const CallBase *CI);
  bool selectAllocTempRegs(const CallBase *CI);
  bool selectReadTempRegs(const CallBase *CI);
  bool selectWriteTempRegs(const CallBase *CI);
  // The register record of a variable (a global or a temporary block).
  GlobalRegRecord *findVariableRecord(const Value *V);
  // Adds a record to the set of records the function touched.
  void addTouchedRecord(GlobalRegRecord *R);
  // Clears the SSA property before R gets a second definition.
  void noteRedefinition(Register R);
  // FAKESTORE4 and FAKESTORE groups over Regs, before Pos.
  void emitFakeStores(MachineBasicBlock &MBB, MachineBasicBlock::iterator Pos,
                      ArrayRef<Register> Regs);

  // Overflow pairs, 64-bit address additions and pi reduction
  // (VGPUOverflowIntrinsics.cpp).
  bool selectUSubWithOverflow(const CallBase *CI, bool FlagA);
  bool selectUAddWithOverflow(const CallBase *CI, bool FlagA);
  bool selectAdd64(const CallBase *CI);
  bool selectPiReduce(const CallBase *CI, bool FlagA);
  // The operands' value type of an overflow call (its type checked).
  MVT getOverflowValueType(const CallBase *CI);
  // The first element of an overflow pair through Opcodes; its register, 0
  // when it cannot be emitted. AVT and F get the operands' type and flags.
  Register emitOverflowValue(const CallBase *CI, ArrayRef<unsigned> Opcodes,
                             bool FlagA, MVT &AVT, uint64_t &F);
  // Texture road: resource operands, sampling, queries, interpolation,
  // derivatives, barycentrics and constant loads (VGPUResourceOperands.cpp,
  // VGPUTextureSampling.cpp, VGPUTextureQueries.cpp, VGPUInterpolation.cpp,
  // VGPUConstantLoads.cpp).
  static unsigned getResourceInfoOperandIndex(const Value *Call);
  static void readResourceInfo(const Value *V, ResourceInfo &Info);
  // The resource mode of an instruction whose resource operand is Res,
  // given as an immediate when Immediate.
  static unsigned getResourceMode(const ResourceInfo &Info, const Value *Res,
                                  bool Immediate);
  bool isResourceOperandUniform(const Value *Call) const;
  Register buildResourceRegPair(bool Full, Register A, Register B);
  uint64_t addResourceOffset(uint64_t Base, const Value *Offset,
                             bool &BaseIsImmediate);
  bool selectSample(const CallBase *CI);
  static unsigned getSampleOpcode(unsigned Mode, bool Float, bool Half,
                                  bool Sample, bool Signed, bool Immediate,
                                  bool GPForm, bool Gather);
  bool selectSampler(const CallBase *CI);
  bool selectGetSamplerValue(const CallBase *CI);
  bool selectGetBuf(const CallBase *CI, bool ImageQuery);
  bool selectGetSize(const CallBase *CI);
  bool selectGetInfo(const CallBase *CI);
  bool selectGetPos(const CallBase *CI);
  bool selectGetLod(const CallBase *CI);
  bool selectResInfo(const CallBase *CI);
  bool selectInterpolate(const CallBase *CI);
  bool selectInterpolateFlat(const CallBase *CI);
  Register makeDerivativeSourceGroup(const Value *V, unsigned N);
  bool selectDerivative(const CallBase *CI, bool FlagA);
  bool selectBitFieldInsert(const CallBase *CI);
  bool selectReadRGB10A2Component(const CallBase *CI);
  bool selectSetupBaryDerivatives(const CallBase *CI);
  bool selectCalcOffsetBaryCoords(const CallBase *CI);
  bool selectEvalPulled(const CallBase *CI);
  bool selectConstantLoad(const CallBase *CI);
  bool promoteConstantLoad(const CallBase *CI);
  // The constant-load marks by kind id: each kind is looked up (and
  // registered) where an instruction with metadata first asks for it, as a
  // lookup by name would.
  enum ConstLoadMark { MarkUniformLoad, MarkPromoteLdcScs, MarkPromoteLdc };
  unsigned ConstLoadMarkKinds[3] = {~0u, ~0u, ~0u};
  const MDNode *constLoadMark(const Instruction *I, ConstLoadMark M);
  bool selectLoadConstBlock(const CallBase *CI);
  static const Value *stripConstantAdds(const Value *V, int64_t &Sum,
                                        unsigned Depth);
  Register addToAddress(Register Address, Register Addend);
  Register addConstToAddress(Register Address, int64_t Value);
  bool emitConstBlockCopyLoop(const CallBase *CI);
  // The query results: N fresh grouped registers of D's class defined by
  // the instruction, of which the Count the result has are copied into D.
  Register createQueryResultRegs(Register D, unsigned N);
  void copyQueryResult(Register D, Register Fresh, unsigned Count);
  // A query of the resource at argument ResArg: the immediate or register
  // form, after the uses Uses; TypeFlagsOf gives the type flags immediate
  // of the info's type word for the queries that carry one.
  bool emitResourceQuery(const CallBase *CI, unsigned OpcI, unsigned OpcR,
                         unsigned ResArg, ArrayRef<Register> Uses,
                         uint32_t (*TypeFlagsOf)(uint32_t));
  bool emitRegisterlessQuery(const CallBase *CI, unsigned Opc,
                             ArrayRef<Register> Uses);
  Register getQuerySourceReg(const Value *V);
  // The location record of an interpolated varying: the register record
  // of the varying's register less the constant of its operand 1 gets the
  // location less that constant. The varying's register, 0 for none.
  Register recordVaryingLocation(const CallBase *CI);

  // Memory ordering, atomics, block copies, half stores, exclusive and
  // thread accesses, subgroups, ballots, preamble markers, pipes and local
  // memory (VGPUBarrierIntrinsics.cpp, VGPUAtomicIntrinsics.cpp,
  // VGPUBlockCopyIntrinsics.cpp, VGPUExclusiveIntrinsics.cpp,
  // VGPUSubgroupIntrinsics.cpp, VGPUBallotIntrinsics.cpp,
  // VGPULocalMemoryIntrinsics.cpp).
  bool selectBarrierOrFence(const CallBase *CI);
  bool selectAtomicWorkItemFence(const CallBase *CI);
  void emitFenceForBarrier(unsigned Kind, unsigned Scope, bool Lang7);
  void emitSplitFence(StringRef Name);
  // The fences around an ordered load or store of the load and store
  // selection: address space, LLVM's ordering code and the scope code.
  void emitPreAtomicStoreFence(unsigned AddrSpace, unsigned Order,
                               unsigned Scope);
  void emitPostAtomicStoreFence(unsigned AddrSpace, unsigned Order,
                                unsigned Scope);
  void emitPreAtomicLoadFence(unsigned AddrSpace, unsigned Order,
                              unsigned Scope);
  void emitPostAtomicLoadFence(unsigned AddrSpace, unsigned Order,
                               unsigned Scope);
  bool selectPreAtomicRMWSync(const CallBase *CI);
  bool selectPostAtomicRMWSync(const CallBase *CI);
  // One synchronising instruction (trailing immediate 1).
  void emitSyncInst(unsigned Opc);
  void emitOrderingFence(ArrayRef<VGPU::FenceEntry> List, unsigned AddrSpace,
                         unsigned Order, unsigned Scope);
  bool emitRMWSync(const CallBase *CI, ArrayRef<VGPU::FenceEntry> List);
  bool isMk4OrLater() const;
  bool selectAtomicRMW(const CallBase *CI);
  bool isCmpXchgRegPair(Register Compare, Register NewValue);
  // A block copy: one block-transfer instruction, or the emulated copy when
  // local memory lives in global memory.
  bool selectBlockTransfer(const CallBase *CI) {
    return isLocalMemInGlobalMode() ? emulateBlockTransfer(CI)
                              : emitInlineBlockTransfer(CI);
  }
  bool isLocalMemInGlobalMode() const;
  bool emitInlineBlockTransfer(const CallBase *CI);
  bool emulateBlockTransfer(const CallBase *CI);
  bool selectPrefetch(const CallBase *CI);
  bool selectVStoreHalf(const CallBase *CI);
  bool selectSubgroupArith(const CallBase *CI);
  bool selectBroadcast(const CallBase *CI, bool Float);
  bool selectBroadcastFirst(const CallBase *CI, bool Float);
  bool getBroadcastRegs(const CallBase *CI, Register &R, Register &V,
                        SmallVectorImpl<Register> &T);
  void emitBroadcastMoves(unsigned Opc, Register R, Register V,
                          ArrayRef<Register> T, int64_t Lane);
  bool selectQuadOp(const CallBase *CI);
  bool selectSubgroupActiveMask(const CallBase *CI);
  bool selectF2HPD(const CallBase *CI);
  bool selectLdlv(const CallBase *CI);
  // A value read only as argument 0 of local vector loads: that argument
  // names the varying and is never read.
  static bool isLdlvMarker(const Value *V);
  bool selectBallot(const CallBase *CI);
  bool selectPreambleMarker(const CallBase *CI);
  bool selectPipeReserve(const CallBase *CI);
  bool selectPipeCommit(const CallBase *CI);
  bool selectGetPipeInfo(const CallBase *CI);
  bool selectLoadLocalWord(const CallBase *CI, unsigned ID);
  bool selectStoreLocalWord(const CallBase *CI, unsigned ID);
  bool selectLoadComponent(const CallBase *CI);
  bool selectLoadExclusive(const CallBase *CI);
  bool selectStoreExclusive(const CallBase *CI);
  bool selectLoadThread(const CallBase *CI);
  bool selectStoreThread(const CallBase *CI);
  bool emitExclusiveOrThreadLoad(const CallBase *CI, bool Thread);
  Register copyStoreAddress(const Value *Ptr, Register Base, unsigned Extra);
  bool prepareGlobalStore(const CallBase *CI, AddressRecord &A, Register &W);
  void addGlobalStoreOperands(MachineInstrBuilder &MIB, Register Addr,
                              int32_t Offset, Register W, bool Vec,
                              uint64_t Flags);
  // Splits the current block after the insertion point: the instructions
  // after it move to a new block that takes the old block's successors and
  // ends the IR block's chain. Returns the new block.
  MachineBasicBlock *splitCurrentBlock();
  // The base of local memory (a pair in 64-bit mode) when local memory
  // lives in global memory; made on first use.
  Register getLocalMemBase();

  // Buffer loads, stores and atomics, global-array accesses
  // (VGPUBufferIntrinsics.cpp); kernel support registers and scale
  // (VGPUKernelSupportIntrinsics.cpp).
  bool selectBufferLoad(const CallBase *CI);
  bool selectBufferStore(const CallBase *CI);
  bool selectGlobalArrayLoad(const CallBase *CI);
  bool selectGlobalArrayStore(const CallBase *CI);
  bool selectBufferAtomic(const CallBase *CI);
  static bool isAddressPairIntrinsic(unsigned ID);
  Register buildAddressPair(const Value *Low, const Value *High);
  Register copyToRegPair(Register A, Register B);
  // Operand V in a general register (constant and uniform registers
  // copied).
  Register getBufferOperandReg(const Value *V);
  // The base register of an address record (an absolute address moved
  // into one) and the array base of the global-array accesses.
  Register getBufferBaseReg(AddressRecord &A);
  Register prepareArrayBase(const Value *Ptr);
  bool selectGetPrintfBufferReg(const CallBase *CI);
  bool selectGetKernelQueueReg(const CallBase *CI, StringRef Name);
  bool selectInternalAllocLM(const CallBase *CI);
  bool selectScale(const CallBase *CI);

  // Inline assembly and calls of functions (VGPUInlineAsm.cpp,
  // VGPUCallLowering.cpp).
  bool selectInlineAsm(const CallBase *CI, bool FlagA, bool FlagB);
  bool selectCall(const CallBase *CI);
  bool selectYield(const CallBase *CI);
  static unsigned estimateCalleeSize(const Value *Callee);

  // Work-item built-ins, lock pointers, wave sizes, random seeds and the
  // yield context (VGPUWorkItemIntrinsics.cpp, VGPUYieldIntrinsics.cpp).
  bool selectWorkItemBuiltin(const CallBase *CI);
  bool selectGlobalAtomicWaveSize(const CallBase *CI);
  bool selectSPLockPtr(const CallBase *CI);
  bool selectRSLocalRandSeed(const CallBase *CI);
  // Component Index (a register when Dyn) of the run at B into R.
  void readWorkItemComponent(const CallBase *CI, Register R, Register B,
                             int64_t Index, Register Dyn, bool Pointer);
  // Three general copies of a uniform run (relative reads need them).
  Register copyUniformRun(Register B);
  // Component K of a run of registers, and a record's register.
  Register getRunReg(Register B, unsigned K);
  Register preloadedReg(const VGPUValueRecord &Rec);
  // EXTENDREGUSE3 over a virtual run of three.
  void extendRunUse(Register B);
  bool selectGetYieldContextSize(const CallBase *CI);
  bool selectGetYieldRestoreFuncStackSize(const CallBase *CI);
  bool selectGetSPID(const CallBase *CI);
  bool selectGetWID(const CallBase *CI);
  bool selectGetFiberID(const CallBase *CI);
  bool selectGetYieldContextAddr(const CallBase *CI);
  bool selectYieldReturnJump(const CallBase *CI);
  bool selectYieldEndFiber();
  // The module's symbol global Name, made once (private, i32 0).
  GlobalVariable *getYieldSymbol(StringRef Name);

  // Image operations, conversions and shuffles (VGPUImageOpIntrinsics.cpp).
  bool selectConv(const CallBase *CI);
  bool selectRBI(const CallBase *CI);
  bool selectImageOp(const CallBase *CI);
  bool selectShuffle(const CallBase *CI);
  // The hardware slot two defining copies behind R when the register there
  // passes Test; -1 when the chain is not there or the test fails.
  int findSlotChain(Register R, bool (*Test)(const TargetRegisterClass *));
  // The slot of a constant sampler value in the current function.
  int32_t getSamplerSlot(uint64_t V);
  // The hardware register of an image or sampler operand.
  int64_t getResourceHWReg(const CallBase *CI, const Value *V);

  // Image built-ins of kernels (VGPUImageIntrinsics.cpp).
  bool selectImageIntrinsic(const CallBase *CI);
  const Argument *traceValueSource(const Value *V);
  bool selectImageSizeByResInfo(const CallBase *CI, StringRef Name);
  bool selectImageSizeByGetSize(const CallBase *CI, StringRef Name);
  bool selectImageFormatByResFmt(const CallBase *CI, StringRef Name);
  bool selectImageFormatByGetInfo(const CallBase *CI, StringRef Name);
  bool selectGather4x(const CallBase *CI);
  // Reads and writes of OpenCL images, the image load, store, atomic and
  // query intrinsics (VGPUImageReads.cpp, VGPUImageMemAccess.cpp).
  bool selectOpenCLImageRead(const CallBase *CI, StringRef Name);
  bool selectOpenCLImageWrite(const CallBase *CI, StringRef Name);
  bool selectOpenCLImageWriteMk1(const CallBase *CI, StringRef Name);
  bool selectImageLoad(const CallBase *CI, StringRef Name);
  bool selectImageLoadLodGrad(const CallBase *CI);
  bool selectImageBufferLoad(const CallBase *CI, uint64_t D0, uint64_t D1);
  bool selectImageMemLoad(const CallBase *CI, StringRef Name);
  bool selectImageQuery(const CallBase *CI);
  bool selectImageQueryByGetInfo(const CallBase *CI);
  bool selectImageQueryByResFmt(const CallBase *CI);
  bool selectImageQueryByGetSize(const CallBase *CI);
  bool selectImageQueryByResInfo(const CallBase *CI);
  void buildImageMemAccess(const CallBase *CI, VGPUImageMemAccess &A);
  bool selectImageStore(const CallBase *CI);
  bool selectImageAtomic(const CallBase *CI);
  // The hardware-address flag of the memory-side image accesses.
  bool hasImageHWAddress() const;
  // The slot of a global image in "vgpu.symbols.const" (Found: listed).
  uint32_t getGlobalImageSlot(const GlobalVariable *G, bool *Found = nullptr);
  // The sample instruction shared by the OpenCL read and the image load.
  struct ImageSample;
  bool emitImageSample(const CallBase *CI, ImageSample &S);

  // The exit point: END of the main function.
  MachineBasicBlock *getExitBlock() const { return ExitBlock; }
  MachineInstr *getExitInstr() const { return ExitInstr; }

  // Whether refused instructions get undefined results instead of ending
  // the request ("vgpu-isel-keep-going").
  static bool keepGoing();
  // The refusal class of an instruction without a selector.
  static std::string getRefusalClass(const Instruction *I);

private:
  bool refuse(const Instruction *I, const std::string &Class);
  Register materializeRegForValue(const Value *V, const TargetRegisterClass *RC,
                                  bool Create);
  Register materializeValue(const Value *V);
  Register materializeConstant(const Constant *C);
  MachineBasicBlock *getMBB(const BasicBlock *BB);
  bool isLayoutSuccessor(const MachineBasicBlock *MBB) const;
  bool isMainLike() const;

  VGPUTargetMachine &VTM;
  const VGPUSubtarget &ST;
  const VGPUInstrInfo &VII;
  bool DirectMode;
  uint16_t ShaderFlags = 0;
  unsigned ShaderLanguage = 0;
  bool IsMk3OrLater = false;
  bool HasReturn = false;
  MachineBasicBlock *ExitBlock = nullptr;
  MachineInstr *ExitInstr = nullptr;
  DenseMap<const Instruction *, SelectionRecord> Records;
  mutable vgpu::CalleeIntrinsicIDs CalleeIDs;
  DenseMap<const BasicBlock *, MachineBasicBlock *> ChainEnds;
  // Register maps of create.map calls, and the kind word of combine groups
  // (0: kind 6 for every group; nothing sets another word yet).
  BumpPtrAllocator MapAllocator;
  uint32_t CombineHintWord = 0;
  // The END of the last "llvm.vgpu.endvs" of the function.
  MachineInstr *EndMarker = nullptr;
  // Registers named by "llvm.vgpu.global.last.reg.vuse".
  SmallVector<Register, 8> LastUseRegs;
  // The register-variable mode of the target machine: nothing sets it, so
  // a last use adds its record to the touched set.
  bool RegVariableMode = false;
  unsigned NumBlocks = 0;
  // Components stored by "llvm.vgpu.stlw" and "llvm.vgpu.fstlw" so far.
  unsigned LocalStoreComponents = 0;
  Register LocalMemBase;

  // Memory, globals and the end-of-function work.
  bool selectMemoryInstruction(const Instruction *I, bool &Done);
  Register toGPRBase(Register R, unsigned AddrSpace);
  bool isConstFileBase(Register R, const Instruction *I) const;
  Register foldLargeOffset(AddressRecord &A, int32_t Offset);
  bool getWindowRegs(StringRef Name, Register &R);
  Register emitWindowTest(Register S, unsigned N, Register Base, Register End);
  Register emitToGeneric(const Instruction *I, unsigned N, StringRef BaseName);
  bool selectGenericToSpecific(const Instruction *I, unsigned N,
                               StringRef BaseName, StringRef EndName);
  // The records own their bit vectors: destroyed with the selector.
  SpecificBumpPtrAllocator<GlobalRegRecord> RecordAllocator;
  DenseMap<const GlobalValue *, SymbolRecord> Symbols{64};
  SmallVector<GlobalRegRecord *, 8> ReadQueue;
  SmallVector<GlobalRegRecord *, 4> WrittenGlobals;
  SmallVector<Register, 4> ExitStoreRegs;
  // Groups of globals with preassigned constant places: first register,
  // count, global.
  struct ConstRecordGroup {
    Register First;
    unsigned Count;
    const GlobalValue *GV;
  };
  SmallVector<ConstRecordGroup, 4> ConstRecordGroups;
  void emitConstRecordEntryDefs(MachineBasicBlock &Entry);
  DenseMap<const Instruction *, GlobalRegRecord *> TempAreas;
  Register ScratchBase;
  bool PrivateAccess = false;
  bool Finished = false;
};

class FunctionPass;
class PassRegistry;

// The selection pass ("VGPU Instruction selection", registry argument
// "VGPUInstructionSelector").
FunctionPass *createVGPUInstructionSelectorPass();
void initializeVGPUInstructionSelectorPass(PassRegistry &R);
// Registers the pass and its backend factory, once.
void registerVGPUInstructionSelector();

namespace VGPU {
// A new selector for the function of FuncInfo; the caller deletes it.
VGPUFastISel *createFastISel(FunctionLoweringInfo &FuncInfo,
                             const TargetLibraryInfo *LibInfo);
// Rewrites each replaced register to the end of its chain of replacements.
void applyRegFixups(FunctionLoweringInfo &FuncInfo, MachineRegisterInfo &MRI);
// The write mask of a value type.
unsigned getComponentMaskForVT(MVT VT);
} // namespace VGPU

} // namespace llvm

#endif // VGPU_FASTISEL_H
