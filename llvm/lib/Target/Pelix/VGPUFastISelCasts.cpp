//===- VGPUFastISelCasts.cpp - Bit casts and address-space casts ----------===//
//
// A bit cast between components of one width is a copy per register; one
// that changes the width splits or packs components with shifts and
// conversions. Address-space casts move a local or private offset into its
// window of the generic space and back; the window bounds are compared
// unsigned, so that windows above 2^31 work.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// Condition codes passed as the immediate operand of the compares below.
enum Cond : unsigned {
  CondLT = 0,
  CondLE = 1,
  CondGT = 2,
  CondGE = 3,
  CondEQ = 4,
  CondNE = 5
};

// A boolean counts as a byte here, matching ElementVT in selectBitCast, which turns i1 elements
// into i8.
unsigned componentBits(MVT VT) {
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  return E == MVT::i1 ? 8 : unsigned(E.getSizeInBits());
}

unsigned componentCount(MVT VT) {
  return VT.isVector() ? VT.getVectorNumElements() : 1;
}

// The registers of a value of type T from its lowest bits up: how many
// bits each holds and whether it is a full register. An integer of 9 to 16
// bits has a half register, one of 17 to 32 bits a full one, a wider one
// 32-bit words, the last one partly filled. False for components the word
// repack does not take (bytes, booleans, pointers).
bool bitPieces(Type *T, SmallVectorImpl<std::pair<unsigned, bool>> &P) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  Type *E = T->getScalarType();
  unsigned N = VT ? VT->getNumElements() : 1;
  if (!E->isIntegerTy() && !E->isHalfTy() && !E->isFloatTy())
    return false;
  unsigned W = unsigned(E->getPrimitiveSizeInBits().getFixedValue());
  if (W <= 8)
    return false;
  // An i24 gives one full register of 24 bits and an i12 one half register of 12 bits. An i48
  // gives 32 bits and then 16 bits, both in full registers, because the tail of a wide integer
  // stays in a word.
  for (unsigned K = 0; K != N; ++K) {
    if (W <= 32) {
      P.push_back({W, W > 16});
      continue;
    }
    for (unsigned Left = W; Left; Left -= std::min(Left, 32u))
      P.push_back({std::min(Left, 32u), true});
  }
  return true;
}

// Whether a value of type T is held as whole 32-bit words.
bool isWholeWords(Type *T) {
  // Looks at the element type, so <2 x i64> and <3 x float> qualify, while i48, i16, half and
  // double do not.
  Type *E = T->getScalarType();
  if (E->isFloatTy() || E->isPointerTy())
    return true;
  return E->isIntegerTy() && E->getIntegerBitWidth() % 32 == 0;
}

} // namespace

// A bit cast whose components are integers wider than 32 bits that are not
// whole words on both sides (<3 x i32> to <2 x i48>, i48 to <3 x i16>), or
// integers of an odd width (<3 x i32> to <4 x i24>): the bits are moved
// register by register. Every source register is widened to
// a full register holding only its own bits; each destination register
// gathers the bits of the source registers it overlaps with shifts and ors.
bool VGPUFastISel::emitBitRepack(const Instruction *I, Register D,
                                 Register S) {
  // Take <3 x i32> to <2 x i48>: the source pieces start at bits 0, 32 and 64, the destination
  // pieces of 32, 16, 32 and 16 bits at 0, 32, 48 and 80. The third one joins source word 1
  // shifted right by 16 with word 2 shifted left by 16.
  SmallVector<std::pair<unsigned, bool>, 16> SP, DP;
  if (!bitPieces(I->getOperand(0)->getType(), SP) ||
      !bitPieces(I->getType(), DP))
    return false;
  auto Total = [](ArrayRef<std::pair<unsigned, bool>> P) {
    unsigned N = 0;
    for (auto &X : P)
      N += X.first;
    return N;
  };
  // Equal totals also guarantee that each destination piece overlaps some source piece, so Acc
  // below is set by the time it is used.
  VGPU_ASSERT(Total(SP) == Total(DP),
              "a bit cast between types of different sizes");
  // Dst = Src & the low-bit mask of Bits; masks over 16 bits from a register.
  auto AndMask = [&](Register Dst, Register Src, unsigned Bits) {
    // Callers pass fewer than 32 bits, since a full word needs no mask. For 24 bits the mask is
    // 0xFFFFFF and goes through a register.
    uint64_t M = (uint64_t(1) << Bits) - 1;
    if (Bits <= 16) {
      emitInst2(VGPU::ANDri, Dst, Src, int64_t(M), 1, true, false);
      return;
    }
    Register K = materializeIntConstant(MVT::i32, M);
    emitInst2(VGPU::ANDrr, Dst, Src, K, 1);
  };
  // Words[K] is source piece K in a full register and At[K] is the bit position where that piece
  // starts in the whole value.
  SmallVector<Register, 16> Words;
  SmallVector<unsigned, 16> At;
  unsigned Off = 0;
  for (unsigned K = 0; K != SP.size(); ++K) {
    Register R(S.id() + K), W = R;
    // The shifts and ors below work on 32-bit registers, so a half register is widened first.
    if (!SP[K].second) {
      W = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst2(VGPU::CVTr, W, R, 0x203, 1, true, false);
    }
    // A piece that fills its register is left as it is. A smaller one, such as 24 bits in a full
    // register, is masked, or stray upper bits would be ORed into its neighbour.
    if (SP[K].first < (SP[K].second ? 32u : 16u)) {
      Register M = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      AndMask(M, W, SP[K].first);
      W = M;
    }
    Words.push_back(W);
    At.push_back(Off);
    Off += SP[K].first;
  }
  Off = 0;
  for (unsigned J = 0; J != DP.size(); ++J) {
    unsigned Bits = DP[J].first;
    Register Acc;
    for (unsigned K = 0; K != SP.size(); ++K) {
      unsigned From = At[K], To = At[K] + SP[K].first;
      // Both ranges exclude their end, so pieces that merely touch are skipped.
      if (To <= Off || From >= Off + Bits)
        continue;
      Register P = Words[K];
      // A source piece that starts above the destination piece moves up, and one that starts below
      // moves down, dropping the bits that earlier destinations have taken. As the pieces overlap,
      // the distance is at most 31.
      if (From != Off) {
        Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        if (From > Off)
          emitInst2(VGPU::ISHLri, T, P, From - Off, 1, true, false);
        else
          emitInst2(VGPU::ISHRri, T, P, Off - From, 1, true, false);
        P = T;
      }
      // The first overlapping piece is taken as it is and each later one is ORed in. The positions
      // do not collide, because the source pieces do not overlap each other.
      if (Acc) {
        Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        emitInst2(VGPU::ORrr, T, Acc, P, 1);
        P = T;
      }
      Acc = P;
    }
    Register DR(D.id() + J);
    // Acc may still hold bits of the next destination piece. They are masked off for a partly
    // filled register, while for a full 16 bits the conversion to a half register is relied on to
    // keep the low part.
    if (!DP[J].second) {
      if (Bits < 16) {
        Register M = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        AndMask(M, Acc, Bits);
        Acc = M;
      }
      emitInst2(VGPU::CVTr, DR, Acc, 0x302, 1, true, false);
    } else if (Bits < 32) {
      AndMask(DR, Acc, Bits);
    } else {
      emitCopy(DR, Acc, true, true, 0);
    }
    Off += Bits;
  }
  return true;
}

// Bit casts.

bool VGPUFastISel::selectBitCast(const Instruction *I) {
  // Tries the cheapest form first: no code at all, then the bit repack for odd widths, then plain
  // copies, and last splitting or packing by component width. The order matters, since later cases
  // assume that the earlier ones have removed the unusual types.
  const Value *Src = I->getOperand(0);
  MVT DVT, SVT;
  if (!getLegalValueType(I->getType(), DVT) ||
      !getLegalValueType(Src->getType(), SVT))
    return false;

  // A cast that only feeds the write of a global register variable: the
  // write reads the variable itself.
  if (I->hasOneUse() && isa<GlobalVariable>(Src)) {
    // Succeeds without giving the cast a register, which is why the global register write must be
    // its only user and the cast must be the first argument.
    const User *U = *I->user_begin();
    if ((isCallTo(U, "llvm.vgpu.global.fset.reg") ||
         isCallTo(U, "llvm.vgpu.global.iset.reg")) &&
        cast<CallBase>(U)->getArgOperand(0) == I)
      return true;
  }

  Register S = getRegForValue(Src);
  // Integers wider than 32 bits that are not whole words (i48, i40) take
  // their own register counts; their bits are moved word by word.
  bool Words = isWholeWords(I->getType()) && isWholeWords(Src->getType());
  // Both types occupy the same two full registers, so the result is mapped onto those of the
  // source and no instruction is emitted.
  if (S && SVT == MVT::i64 && DVT == MVT::v2i32 && Words) {
    updateValueMap(I, S, 2);
    return true;
  }
  Register D = getRegForValue(I, nullptr, Register(), true);
  if (!S || !D)
    return false;
  VGPU_ASSERT(DL.getTypeSizeInBits(I->getType()) ==
                  DL.getTypeSizeInBits(Src->getType()),
              "a bit cast between types of different sizes");
  auto Wide = [](Type *T) {
    Type *E = T->getScalarType();
    return E->isIntegerTy() && E->getIntegerBitWidth() > 32;
  };
  // Integers of a width other than 1, 8, 16 or whole words (i24, i12).
  auto Odd = [](Type *T) {
    Type *E = T->getScalarType();
    if (!E->isIntegerTy())
      return false;
    unsigned W = E->getIntegerBitWidth();
    return W != 1 && W != 8 && W != 16 && W % 32 != 0;
  };
  // The test on Words also sends i64 to <4 x i16> this way, since one side is wide and the other
  // is not made of whole words. <2 x i64> to <4 x i32> is not repacked. Byte components make the
  // repack return false.
  if ((!Words && (Wide(I->getType()) || Wide(Src->getType()))) ||
      Odd(I->getType()) || Odd(Src->getType()))
    return emitBitRepack(I, D, S);

  // A 64-bit scalar to narrower vectors: copies of the two halves, or the
  // i32 split of each half.
  if (!SVT.isVector() && SVT == MVT::i64 && DVT.isVector()) {
    unsigned DBits = componentBits(DVT);
    // This serves <2 x float>; <2 x i32> was already mapped onto the source registers above.
    if (DBits == 32) {
      for (unsigned K = 0; K != 2; ++K)
        emitCopy(Register(D.id() + K), Register(S.id() + K), true, true, 0);
      return true;
    }
    if (DBits == 16) {
      for (unsigned K = 0; K != 2; ++K) {
        Register Half(S.id() + K);
        emitInst2(VGPU::CVTr, Register(D.id() + 2 * K), Half, 0x302, 1, true,
                  false);
        Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        emitInst2(VGPU::ISHRri, T, Half, 16, 1, true, false);
        emitInst2(VGPU::CVTr, Register(D.id() + 2 * K + 1), T, 0x302, 1, true,
                  false);
      }
      return true;
    }
    VGPU_UNREACHABLE("a 64-bit bit cast to bytes");
  }

  // Vectors without a simple type (<12 x i8>, <6 x i16>: MVT::Other) take
  // their element type and count from the IR type, never from the MVT.
  bool DVector = I->getType()->isVectorTy(), SVector = Src->getType()->isVectorTy();
  auto ElementVT = [](Type *T, MVT VT) -> MVT {
    if (VT != MVT::Other)
      return VT.isVector() ? VT.getVectorElementType() : VT;
    Type *E = T->getScalarType();
    return E->isIntegerTy(1) ? MVT::i8 : MVT::getVT(E);
  };
  auto Count = [](Type *T, MVT VT) -> unsigned {
    if (VT != MVT::Other)
      return componentCount(VT);
    auto *V = dyn_cast<FixedVectorType>(T);
    return V ? V->getNumElements() : 1;
  };
  MVT DE = ElementVT(I->getType(), DVT), SE = ElementVT(Src->getType(), SVT);
  if (!DE.isInteger() && !DE.isFloatingPoint())
    VGPU_UNREACHABLE("a bit cast into components of no simple type");
  if (!SE.isInteger() && !SE.isFloatingPoint())
    VGPU_UNREACHABLE("a bit cast from components of no simple type");

  if (!DVector && !SVector) {
    auto *SI = dyn_cast<Instruction>(Src);
    // A pointer promoted to a buffer takes one register, whatever its type would otherwise need.
    bool Promoted =
        (I->getType()->isPointerTy() && promotedToBuffer(I)) ||
        (SI && isa<GetElementPtrInst>(SI) &&
         promotedToBuffer(SI));
    unsigned N = Promoted ? 1 : countRegsForType(I->getType(), DL);
    bool SameClass = getRegClassOf(S) == getRegClassOf(D);
    // Moves go one 32-bit register at a time, so a 64-bit scalar uses the i32 move for each of its
    // words.
    MVT MoveVT = DVT == MVT::i64 ? MVT::i32 : DVT;
    for (unsigned K = 0; K != N; ++K) {
      // Registers of one class are copied directly. Different classes need the move opcode of the
      // destination type.
      if (SameClass)
        emitCopy(Register(D.id() + K), Register(S.id() + K), true, true, 0);
      else
        emitInst1(VII.getMoveOpcode(MoveVT.SimpleTy, false, false, false),
                  Register(D.id() + K), Register(S.id() + K), 1);
    }
    return true;
  }

  // Other shapes with 64-bit integers went to the repack, so both sides are whole words here and
  // their registers match one to one: <2 x i64> to <4 x i32> copies each word in order.
  if (DE == MVT::i64 || SE == MVT::i64) {
    unsigned N = countRegsForType(I->getType(), DL);
    for (unsigned K = 0; K != N; ++K)
      emitCopy(Register(D.id() + K), Register(S.id() + K), true, true, 0);
    return true;
  }

  unsigned DBits = componentBits(DE), SBits = componentBits(SE);
  unsigned DN = Count(I->getType(), DVT), SN = Count(Src->getType(), SVT);
  // Splits each source component into R pieces, lowest bits first. For <2 x i32> to <4 x i16>, R
  // is 2, and the upper half of source 1 becomes component 1 * 2 + 1 = 3 after a right shift by
  // 16.
  if (DBits <= SBits) {
    unsigned R = SBits / DBits;
    for (unsigned Si = 0; Si != SN; ++Si)
      for (unsigned K = 0; K != R; ++K) {
        unsigned Dst = Si * R + K;
        if (Dst >= DN)
          break;
        Register Piece(S.id() + Si);
        // Piece 0 already sits in the lowest bits and needs no shift.
        if (K) {
          Register T = MRI.createVirtualRegister(getRegClassOf(Piece));
          emitInst2(SBits < 32 ? VGPU::HISHRri : VGPU::ISHRri, T, Piece,
                    K * DBits, 1, true, false);
          Piece = T;
        }
        Register DR(D.id() + Dst);
        if (DBits == SBits) {
          emitCopy(DR, Piece, true, true, 0);
        } else if (DBits == 16) {
          emitInst2(VGPU::CVTr, DR, Piece, 0x302, 1, true, false);
        } else if (DBits == 8) {
          // The shift leaves the higher bytes in place, so they are masked off: byte 1 of
          // 0x44332211 is 0x443322 after the shift and 0x22 after the mask. From a full register
          // the byte then takes two conversions, from a half register a plain move.
          Register M = MRI.createVirtualRegister(getRegClassOf(Piece));
          emitInst2(SBits < 32 ? VGPU::HANDri : VGPU::ANDri, M, Piece, 255, 1,
                    true, false);
          if (SBits == 32) {
            Register W = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
            emitInst2(VGPU::CVTr, W, M, 0x705, 1, true, false);
            emitInst2(VGPU::CVTr, DR, W, 0x504, 1, true, false);
          } else {
            emitInst1(VGPU::HIMOVrr, DR, M, 1);
          }
        } else {
          VGPU_UNREACHABLE("a bit cast into components of this width");
        }
      }
    // Components without a source register are set to zero, so that every destination register is
    // defined.
    if (DBits == SBits && SN < DN)
      for (unsigned K = SN; K != DN; ++K)
        emitInst1(VII.getMoveOpcode(DE.SimpleTy, true, false, false),
                  Register(D.id() + K), 0, 1, false);
    return true;
  }

  // Packs R source components into each destination component, the first one in the lowest bits.
  unsigned R = DBits / SBits;
  const TargetRegisterClass *WideRC =
      DBits == 32 ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  for (unsigned J = 0; J != DN; ++J) {
    // With three source components the last destination gets one piece less, which avoids reading
    // a fourth register that the source does not have. If a single piece is left, it is simply
    // copied.
    unsigned Pieces = (SN == 3 && J + 1 == DN) ? R - 1 : R;
    Register DR(D.id() + J);
    if (Pieces == 1) {
      emitCopy(DR, Register(S.id() + J * R), true, true, 0);
      continue;
    }
    Register Acc;
    for (unsigned K = 0; K != Pieces; ++K) {
      Register P(S.id() + J * R + K);
      Register W = MRI.createVirtualRegister(WideRC);
      if (DBits == 32)
        emitInst2(VGPU::CVTr, W, P, 0x203, 1, true, false);
      else if (DBits == 16 && SBits == 8)
        emitInst1(VGPU::HIMOVrr, W, P, 1);
      else
        VGPU_UNREACHABLE("a bit cast packing components of this width");
      unsigned Shl = DBits == 32 ? VGPU::ISHLri : VGPU::HISHLri;
      unsigned Shr = DBits == 32 ? VGPU::ISHRri : VGPU::HISHRri;
      Register Pos = MRI.createVirtualRegister(WideRC);
      // A byte is shifted to the top first, which pushes out whatever lay above it, and then down
      // to its place. For byte 1 of a 32-bit component that is left by 24 and right by 16, ending
      // at bit 8. The highest byte is in place after the first shift.
      if (SBits == 8) {
        emitInst2(Shl, Pos, W, DBits - 8, 1, true, false);
        if (K + 1 != R) {
          Register T = MRI.createVirtualRegister(WideRC);
          emitInst2(Shr, T, Pos, DBits - 8 - 8 * K, 1, true, false);
          Pos = T;
        }
      } else {
        emitInst2(Shl, Pos, W, K * SBits, 1, true, false);
      }
      if (!Acc) {
        Acc = Pos;
        continue;
      }
      // Intermediate results get new registers and only the last OR writes the destination, so
      // each virtual register is defined once.
      Register Out = K + 1 == Pieces ? DR : MRI.createVirtualRegister(WideRC);
      emitInst2(DBits == 32 ? VGPU::ORrr : VGPU::HORrr, Out, Acc, Pos, 1);
      Acc = Out;
    }
  }
  return true;
}

// Address-space casts.

bool VGPUFastISel::getWindowRegs(StringRef Name, Register &R) {
  // A window bound is kept as the record of a function with the given name. R is its first
  // register; for two-register pointers the high word is in the next one. Without the function,
  // its record or a register the result is false, R is untouched and the cast is not selected.
  const Function *F =
      VGPUTargetMachine::findFunctionByName(*FuncInfo.Fn->getParent(), Name);
  VGPUValueRecord Rec;
  if (!F || !VTM.lookupGlobalRecord(F, Rec) || !Rec.FirstReg)
    return false;
  R = Register(Rec.FirstReg);
  return true;
}

// Whether S lies in [Base, End], unsigned, as one predicate register.
Register VGPUFastISel::emitWindowTest(Register S, unsigned N, Register Base,
                                      Register End) {
  // Compare results are held in full registers so that they can be combined with ANDrr and ORrr.
  auto Cmp = [&](Register A, Register B, unsigned C) {
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst3(VGPU::UCMP32rr, R, A, B, C, 1, true, true, false);
    return R;
  };
  auto Op = [&](unsigned Opc, Register A, Register B) {
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(Opc, R, A, B, 1);
    return R;
  };
  // A pointer in one register needs two compares. End itself counts as inside the window.
  if (N < 2) {
    Register GE = Cmp(S, Base, CondGE);
    Register LE = Cmp(S, End, CondLE);
    return Op(VGPU::ANDrr, GE, LE);
  }
  // With two registers the low words decide only when the high words are equal. For high:low
  // values, 2:0x10 against a base of 1:0x8000 fails the low compare, but 2 > 1 makes it greater
  // all the same. The upper bound below mirrors this.
  Register S1(S.id() + 1), B1(Base.id() + 1), E1(End.id() + 1);
  Register X = Cmp(S, Base, CondGE);
  Register Y = Cmp(S1, B1, CondEQ);
  Register Z = Op(VGPU::ANDrr, Y, X);
  Register W = Cmp(S1, B1, CondGT);
  Register GE = Op(VGPU::ORrr, Z, W);
  Register X2 = Cmp(S, End, CondLE);
  Register Y2 = Cmp(S1, E1, CondEQ);
  Register Z2 = Op(VGPU::ANDrr, Y2, X2);
  Register W2 = Cmp(S1, E1, CondLT);
  Register LE = Op(VGPU::ORrr, Z2, W2);
  return Op(VGPU::ANDrr, GE, LE);
}

bool VGPUFastISel::selectAddrSpaceCast(const Instruction *I) {
  Type *DT = I->getType(), *ST0 = I->getOperand(0)->getType();
  VGPU_ASSERT(DT->isPointerTy() && ST0->isPointerTy(),
              "an address-space cast of a non-pointer");
  unsigned To = DT->getPointerAddressSpace();
  unsigned From = ST0->getPointerAddressSpace();
  unsigned N = getNumRegsForValue(I);
  // One side of the cast must be the generic space, number 4; the other is private (0), global (1)
  // or local (3). A direct cast such as global to local is not expected here.
  if (To == 4) {
    switch (From) {
    case 0:
      return selectPrivateToGeneric(I, N);
    case 1:
      return selectGlobalToGeneric(I, N);
    case 3:
      return selectLocalToGeneric(I, N);
    default:
      break;
    }
  } else if (From == 4) {
    switch (To) {
    case 0:
      return selectGenericToPrivate(I, N);
    case 1:
      return selectGenericToGlobal(I, N);
    case 3:
      return selectGenericToLocal(I, N);
    default:
      break;
    }
  }
  VGPU_UNREACHABLE("an address-space cast between these spaces");
}

// Computes base plus offset, except that the offset -1 stands for null and becomes the generic
// null, 0. With a base of 0x10000, offset 0x20 gives 0x10020 and 0xFFFFFFFF gives 0. An empty
// Register reports failure, which the callers turn into false.
Register VGPUFastISel::emitToGeneric(const Instruction *I, unsigned N,
                                     StringRef BaseName) {
  Register S = getRegForValue(I->getOperand(0));
  Register Base;
  if (!S || !getWindowRegs(BaseName, Base))
    return Register();
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  Register M = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst1(VGPU::IMOVri, M, -1, 1, false);
  Register NN = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // NN is true for a real offset. It is taken from the source and not from the sum, where null
  // could no longer be told apart.
  emitInst3(VGPU::UCMP32rr, NN, S, M, CondNE, 1, true, true, false);
  Register Sum = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  emitInst2(VGPU::IADDrr, Sum, S, Base, 1);
  // The offset is one register, so the high word is that of the base plus a carry. The low sum
  // wrapped exactly when it is below the offset: 0xFFFFFFF0 + 0x20 gives 0x10, which is less than
  // 0x20.
  if (N == 2) {
    Register C = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst3(VGPU::UCMP32rr, C, Sum, S, CondLT, 1, true, true, false);
    Register H = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVrr, H, Register(Base.id() + 1), 1);
    emitInst2(VGPU::IADDrr, Register(Sum.id() + 1), H, C, 1);
  }
  Register Z = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst1(VGPU::IMOVri, Z, 0, 1, false);
  // BSELECT picks its first value when the condition holds. Selecting each register separately
  // clears both words for null.
  for (unsigned K = 0; K != N; ++K)
    emitInst3(VGPU::BSELECTrrr, Register(D.id() + K), Register(Sum.id() + K),
              NN, Z, 1);
  updateValueMap(I, D, N);
  return D;
}

bool VGPUFastISel::selectLocalToGeneric(const Instruction *I, unsigned N) {
  return bool(emitToGeneric(I, N, "_CL_local_mem_base"));
}

bool VGPUFastISel::selectPrivateToGeneric(const Instruction *I, unsigned N) {
  return bool(emitToGeneric(I, N, "_CL_private_mem_base"));
}

// Global addresses keep their value in the generic space, so the cast is a copy. A global's own
// address comes from its record, and the cast fails if no register is recorded there.
bool VGPUFastISel::selectGlobalToGeneric(const Instruction *I, unsigned N) {
  const Value *Src = I->getOperand(0);
  Register S;
  if (isa<GlobalValue>(Src)) {
    VGPUValueRecord R;
    if (!VTM.lookupGlobalRecord(Src, R) || !R.FirstReg)
      return false;
    S = Register(R.FirstReg);
  } else {
    S = getRegForValue(Src);
  }
  if (!S)
    return false;
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  for (unsigned K = 0; K != std::min(N, 2u); ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            Register(D.id() + K))
        .addReg(Register(S.id() + K));
  updateValueMap(I, D, N);
  return true;
}

// The reverse of emitToGeneric: an address inside the window becomes its distance from the base,
// and one outside becomes -1, the null of the local and private spaces. With a window from 0x10000
// to 0x1FFFF, 0x10020 gives 0x20, and the generic null 0 gives -1.
bool VGPUFastISel::selectGenericToSpecific(const Instruction *I, unsigned N,
                                           StringRef BaseName,
                                           StringRef EndName) {
  Register S = getRegForValue(I->getOperand(0));
  Register Base, End;
  if (!S || !getWindowRegs(BaseName, Base) || !getWindowRegs(EndName, End))
    return false;
  // The width of the window test follows the generic source pointer, which may take two registers
  // although the result takes one.
  unsigned SN = getNumRegsForValue(I->getOperand(0));
  Register In = emitWindowTest(S, SN, Base, End);
  Register Off = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // Subtracting the low words is enough because the offset is one register and wraps modulo 2^32:
  // a low word of 0x10 less a base low word of 0xFFFFFFF0 is 0x20.
  emitInst2(VGPU::ISUBrr, Off, S, Base, 1);
  Register M = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst1(VGPU::IMOVri, M, -1, 1, false);
  Register D = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst3(VGPU::BSELECTrrr, D, Off, In, M, 1);
  updateValueMap(I, D, 1);
  return true;
}

bool VGPUFastISel::selectGenericToLocal(const Instruction *I, unsigned N) {
  return selectGenericToSpecific(I, N, "_CL_local_mem_base",
                                 "_CL_local_mem_end");
}

bool VGPUFastISel::selectGenericToPrivate(const Instruction *I, unsigned N) {
  return selectGenericToSpecific(I, N, "_CL_private_mem_base",
                                 "_CL_private_mem_end");
}

// An address in the local or private window has no global counterpart and becomes 0; any other is
// passed on unchanged.
bool VGPUFastISel::selectGenericToGlobal(const Instruction *I, unsigned N) {
  Register S = getRegForValue(I->getOperand(0));
  Register LB, LE, PB, PE;
  // All four bounds are looked up before the window tests and selects are emitted, so a missing
  // one stops the cast ahead of them.
  if (!S || !getWindowRegs("_CL_local_mem_base", LB) ||
      !getWindowRegs("_CL_local_mem_end", LE) ||
      !getWindowRegs("_CL_private_mem_base", PB) ||
      !getWindowRegs("_CL_private_mem_end", PE))
    return false;
  Register InLocal = emitWindowTest(S, N, LB, LE);
  Register Z = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  for (unsigned K = 0; K != N; ++K)
    emitInst1(VGPU::IMOVri, Register(Z.id() + K), 0, 1, false);
  // The selects are chained: G is 0 for a local address and the source otherwise, and D is 0 for a
  // private address and G otherwise. The second select must read G and not S, or the result of the
  // local test would be lost.
  Register G = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  for (unsigned K = 0; K != N; ++K)
    emitInst3(VGPU::BSELECTrrr, Register(G.id() + K), Register(Z.id() + K),
              InLocal, Register(S.id() + K), 1);
  Register InPrivate = emitWindowTest(S, N, PB, PE);
  Register D = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  for (unsigned K = 0; K != N; ++K)
    emitInst3(VGPU::BSELECTrrr, Register(D.id() + K), Register(Z.id() + K),
              InPrivate, Register(G.id() + K), 1);
  updateValueMap(I, D, N);
  return true;
}
