//===- LLVMModuleUpdaterQueries.cpp - Link-time answers of a stage --------===//
//
// Once the linker has given every interface and resource record of a stage
// its location, slot and binding, the location queries the IR generator
// left in the module are answered here: the texture calls that use a
// sampler get their descriptors patched, samplers that convert Y'CbCr get
// the conversion applied, and the slots integer samplers use are recorded
// in the meta information. Beside that: the resource-slot mask, the image
// units and the bindless storage-image arrays, the descriptor-information
// calls, and the meta-information words and per-vertex sizes of the link.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <cmath>

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {

// A slot byte with this value holds no slot. Compare the raw byte, because after sign extension it
// reads as -1.
constexpr uint32_t Unassigned = 0xFF;

// Whether Call calls the intrinsic Name (any of its typed instances).
bool callsIntrinsic(const Value *V, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F)
    return false;
  StringRef N = F->getName();
  // The dot after the name keeps longer names apart: llvm.vgpu.getsize.x matches
  // llvm.vgpu.getsize, while llvm.vgpu.getsizes does not.
  return N == Name || (N.starts_with(Name) && N.size() > Name.size() &&
                       N[Name.size()] == '.');
}

bool isIntrinsicCall(const Value *V) {
  const auto *CI = dyn_cast<CallInst>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->getName().starts_with("llvm.");
}

bool isPointerCast(const Value *V) {
  if (isa<BitCastInst>(V) || isa<AddrSpaceCastInst>(V) || isa<PtrToIntInst>(V))
    return true;
  // A cast of a global may be a constant expression instead of an instruction, so both forms have
  // to be recognised when its uses are followed.
  if (const auto *CE = dyn_cast<ConstantExpr>(V))
    return CE->isCast();
  return false;
}

bool isQueryCall(const CallInst *CI) {
  // Argument 1 is the address asked about and argument 2 the number of the query. That number has
  // to be a constant, since it selects the answer at link time.
  return callsIntrinsic(CI, "llvm.vgpu.get.sym.loc.by.enum") &&
         CI->arg_size() == 3 && isa<ConstantInt>(CI->getArgOperand(2));
}

// The slots word packs four bytes, from the lowest: sampler, texture, resource and buffer.
// 0x02FF0503 means sampler 3, texture 5, no resource slot and buffer 2.
uint32_t textureSlot(const VGLC_GLSL_SYMBOL &R) { return (R.slots >> 8) & 0xFF; }
uint32_t samplerSlot(const VGLC_GLSL_SYMBOL &R) { return R.slots & 0xFF; }
uint32_t resourceSlot(const VGLC_GLSL_SYMBOL &R) { return (R.slots >> 16) & 0xFF; }
uint32_t bufferSlot(const VGLC_GLSL_SYMBOL &R) { return R.slots >> 24; }
int32_t descriptorSet(const VGLC_GLSL_SYMBOL &R) {
  // Bits 16 to 19 are moved to the top and shifted back with their sign, giving -8 to 7:
  // 0x00030000 is set 3 and 0x000F0000 is -1.
  return int32_t(R.layoutWord << 12) >> 28;
}

GlobalVariable *readMetaWords(Module &M, StringRef Name, uint32_t *Words,
                              unsigned N) {
  return LLVMModuleUpdater::readMetaInfoWords(
      M, Name, MutableArrayRef<uint32_t>(Words, N));
}

void writeMetaWords(GlobalVariable *G, const uint32_t *Words, unsigned N) {
  // The whole initializer is replaced, so a caller that wants to change one word must first read
  // all of them and pass them back.
  G->setInitializer(
      LLVMModuleUpdater::buildConstantIntVector(Words, N, G->getContext()));
}

// Texture calls whose descriptor the sampler queries patch, with the
// operand that holds it.
int descriptorOperand(const CallInst *CI) {
  // The operand number depends on the intrinsic, and -1 tells patchResourceDescriptor to leave the
  // call alone.
  if (callsIntrinsic(CI, "llvm.vgpu.getbuf") ||
      callsIntrinsic(CI, "llvm.vgpu.getinfo"))
    return 1;
  if (callsIntrinsic(CI, "llvm.vgpu.getsize") ||
      callsIntrinsic(CI, "llvm.vgpu.getlod"))
    return 2;
  for (const char *Name :
       {"llvm.vgpu.fsampler", "llvm.vgpu.gather4", "llvm.vgpu.mk2samplergq",
        "llvm.vgpu.isampler", "llvm.vgpu.samplergp"})
    if (callsIntrinsic(CI, Name))
      return 4;
  return -1;
}

} // namespace

void LLVMModuleUpdater::addSymbolTriples(const void *Key,
                                         const uint32_t *Triples,
                                         uint32_t Count) {
  // The first registration for a key wins, and a null list registers nothing. A list with a Count
  // of zero still creates an entry and so blocks a later one.
  if (!Triples || tripleMap.count(Key))
    return;
  std::vector<std::array<uint32_t, 3>> &List = tripleMap[Key];
  for (uint32_t I = 0; I < Count; ++I)
    List.push_back({Triples[3 * I], Triples[3 * I + 1], Triples[3 * I + 2]});
}

// Reserves a run of free slots, first fit, in the 128-bit mask kept in words 9 to 12 of the meta
// information. The mask is written back to the module, so later calls see the reservation.
uint32_t LLVMModuleUpdater::allocateResourceSlots(uint32_t ElementCount) {
  uint32_t Words[contract::DXMetaInfoWords];
  GlobalVariable *G =
      readMetaWords(*module, contract::DXMetaInfo, Words, contract::DXMetaInfoWords);
  uint32_t Base = 0;
  if (apiFlag && device)
    Base = uint32_t(device->getLimit(vglc::LimitWord75));
  // A request for nothing returns the first permitted slot and reserves none.
  if (ElementCount == 0)
    return Base;
  auto Taken = [&](uint32_t S) { return Words[9 + S / 32] >> (S % 32) & 1; };
  uint32_t P = Base;
  while (P < 128) {
    // Next runs to the first taken slot at or after P, and the search resumes behind it if the gap
    // is too small. With slots 0, 1 and 4 taken and three wanted, P goes 0, 1, 2, 5; the gap at 2
    // holds two slots, so the answer is 5.
    uint32_t Next = P;
    while (Next < 128 && !Taken(Next))
      ++Next;
    if (Next >= 128 || Next - P >= ElementCount)
      break;
    P = Next + 1;
  }
  // The loop also stops when the free run reaches slot 128, where its length has not been compared
  // with the request. A Base of 128 or more lands here too.
  if (P >= 128 || 128 - P < ElementCount)
    VGPU_UNREACHABLE("resource slots exhausted");
  for (uint32_t S = P; S < P + ElementCount; ++S)
    Words[9 + S / 32] |= 1u << (S % 32);
  writeMetaWords(G, Words, contract::DXMetaInfoWords);
  return P;
}

Value *LLVMModuleUpdater::addressToOffset(Value *Address, Type *Ty,
                                          Instruction *InsertBefore) {
  // The shared helper builds the instructions, and the callback places them in front of
  // InsertBefore.
  return vgpu::addressToOffset(*module, Address, Ty, [&](Instruction *I) {
    insertAtPoint(I, InsertBefore);
  });
}

GlobalVariable *LLVMModuleUpdater::getUAVDescBases() {
  return vgpu::getUAVDescBases(*module);
}

void LLVMModuleUpdater::emitUAVDescBaseReads(vgpu::UAVDescriptorEntry &Entry,
                                             Instruction *InsertBefore) {
  vgpu::emitUAVDescBaseReads(*module, Entry, InsertBefore);
}

// Gives the constant part of an answer and tells the caller through AddOffset and Scale what
// remains to be done with it. Query 4 may also change R, which is why the record is not const.
Constant *LLVMModuleUpdater::getSymbolLocationValue(
    VGLC_GLSL_SYMBOL &R, uint32_t Direction, Type *Ty, Value *Offset,
    uint32_t Query, bool &AddOffset, bool &Scale) {
  AddOffset = false;
  Scale = false;
  // Slot bytes are signed: 0x05 becomes 5 and 0xFF becomes -1.
  auto Slot = [](uint32_t Byte) { return int64_t(int8_t(uint8_t(Byte))); };
  int64_t Answer = 0;
  switch (Query) {
  case 0: {
    AddOffset = true;
    if (Direction == 13 || Direction == 14) {
      // The signed upper half of location counts in steps of 16: 0x00020000 answers 32.
      Answer = int64_t(int16_t(R.location >> 16)) * 16;
      break;
    }
    const char *Name = Direction == 1   ? contract::OutputPerVertexSize
                       : Direction == 0 ? contract::InputPerVertexSize
                                        : nullptr;
    uint32_t Size;
    if (!Name)
      VGPU_UNREACHABLE("query 0 of a direction without locations");
    // The answer comes from the module's metadata, so the per-vertex size has to be final before
    // the queries for directions 0 and 1 are resolved.
    if (!getSingleIntMetadata(*module, Name, Size))
      VGPU_UNREACHABLE("per-vertex size missing");
    Answer = Size;
    break;
  }
  case 1:
    if (Direction != 4)
      VGPU_UNREACHABLE("texture query of something that is no sampler");
    // A texture query adds the element offset just for records whose auxiliary word is all ones;
    // the other slot queries that ask for the offset do so unconditionally.
    AddOffset = R.auxiliary == 0xFFFFFFFFu;
    if (textureSlot(R) == Unassigned) {
      // Without a texture slot the answer is an index into descriptors, and Scale asks the caller
      // to turn it into a byte offset.
      Answer = int32_t(R.descriptorOffset[0]);
      Scale = true;
    } else {
      Answer = Slot(textureSlot(R));
    }
    break;
  case 2:
    if (Direction != 4)
      VGPU_UNREACHABLE("sampler query of something that is no sampler");
    AddOffset = true;
    if (samplerSlot(R) == Unassigned) {
      Answer = int32_t(R.descriptorOffset[1]);
      Scale = true;
    } else {
      Answer = Slot(samplerSlot(R));
    }
    break;
  case 3:
    if (Direction != 8)
      VGPU_UNREACHABLE("binding query of something that is no buffer");
    AddOffset = true;
    // The fallback for buffers uses the recorded offset as it is; unlike the texture and sampler
    // cases it does not request scaling.
    Answer = bufferSlot(R) == Unassigned ? int64_t(int32_t(R.descriptorOffset[1]))
                                         : Slot(bufferSlot(R));
    break;
  case 4:
    if (Direction != 4)
      VGPU_UNREACHABLE("resource query of something that is no sampler");
    AddOffset = true;
    if (resourceSlot(R) == Unassigned) {
      // Slots are reserved at the first query and stored in the record, so a second query finds
      // the same ones. With First 5, slots 0x02FF0503 becomes 0x02050503 and the other three bytes
      // survive.
      uint32_t First = allocateResourceSlots(R.elementCount & 0xFFFF);
      R.slots = (R.slots & 0xFF00FFFFu) | (First & 0xFF) << 16;
    }
    Answer = Slot(resourceSlot(R));
    break;
  case 5:
    if (Direction != 4)
      VGPU_UNREACHABLE("slot query of something that is no sampler");
    Answer = Slot(samplerSlot(R));
    // A constant offset is added here because AddOffset stays false for this query: slot 3 at
    // offset 2 answers 5.
    if (auto *C = dyn_cast<ConstantInt>(Offset))
      Answer += C->getSExtValue();
    break;
  case 6:
    if (Direction != 4)
      VGPU_UNREACHABLE("count query of something that is no sampler");
    // A constant offset names one element, so the count is 1; a variable one may reach any
    // element, so the array's full count is given.
    Answer = isa<Constant>(Offset) ? 1 : int64_t(R.elementCount & 0xFFFF);
    break;
  default:
    VGPU_UNREACHABLE("location query without an answer");
  }
  // Built as a signed value so that -1 keeps its meaning when Ty is wider than the original field.
  return ConstantInt::get(Ty, uint64_t(Answer), true);
}

void LLVMModuleUpdater::patchResourceDescriptor(CallInst *Call,
                                                const VGLC_GLSL_SYMBOL &R,
                                                bool Apply, uint32_t Query) {
  if (!Apply)
    return;
  int Op = descriptorOperand(Call);
  // Calls without a descriptor operand, or with one that is not a vector of four i32, are left
  // untouched.
  if (Op < 0 || unsigned(Op) >= Call->arg_size() ||
      Call->getArgOperand(Op)->getType() != v4i32Ty)
    return;
  uint32_t D[4] = {};
  // Words already in the descriptor are kept, so the texture and the sampler query can patch the
  // same call in turn. LLVM represents an all-zero vector by another class, and the zeroed D
  // covers that case.
  if (auto *CDV = dyn_cast<ConstantDataVector>(Call->getArgOperand(Op)))
    for (unsigned I = 0; I < 4; ++I)
      D[I] = uint32_t(CDV->getElementAsInteger(I));
  uint32_t Set = uint32_t(descriptorSet(R));
  // The texture query fills word 3 and the sampler query word 2, both marking word 1 with 2.
  // Starting from zeros with set 3, the two together leave {0, 2, 3, 3}.
  if (Query == 1) {
    if (textureSlot(R) == Unassigned) {
      D[3] = Set;
      D[1] = 2;
    }
  } else if (samplerSlot(R) == Unassigned) {
    D[2] = Set;
    D[1] = 2;
  }
  Call->setArgOperand(Op, buildConstantIntVector(D, 4, *context));
}

void LLVMModuleUpdater::applyYCbCrConversion(
    ArrayRef<CallInst *> Calls, const std::array<uint32_t, 3> &Conversion) {
  // The triple holds the colour model, the range and the depth class, in this order. Models 0 and
  // 5 leave the texture results as they are, and model 1 applies the range step with an identity
  // matrix.
  uint32_t Model = Conversion[0], Range = Conversion[1], Depth = Conversion[2];
  if (Model == 0 || Model == 5)
    return;
  if (Model > 5)
    VGPU_UNREACHABLE("Y'CbCr model without a matrix");
  if (Depth >= 2 || Range >= 3)
    VGPU_UNREACHABLE("Y'CbCr range or depth class out of range");
  double N = Depth == 0 ? 8 : 10;
  // Depth class 0 gives Max 255, Half 128 and Step 1; class 1 gives 1023, 512 and 4.
  double Max = std::pow(2.0, N) - 1, Half = std::pow(2.0, N - 1),
         Step = std::pow(2.0, N - 8);
  // Range matrix: one coefficient per row (on its own component) and an
  // offset.
  double Coef[3], Off[3];
  // Off is added after the multiplication by Coef. Range 0 sends the 8-bit middle code 128 to
  // zero: 128/255 * 255/254 - 128/254 = 0.
  if (Range == 0) {
    Coef[0] = 1, Off[0] = 0;
    Coef[1] = Coef[2] = Max / (Max - 1);
    Off[1] = Off[2] = -Half / (Max - 1);
  } else if (Range == 1) {
    Coef[0] = 1, Off[0] = 0;
    Coef[1] = Coef[2] = 1;
    Off[1] = Off[2] = -Half / Max;
  } else {
    // For 8 bits, component 0 maps code 16 to 0 and code 235 to 1; components 1 and 2 map 128 to 0
    // and 240 to 0.5.
    Coef[0] = Max / (219 * Step), Off[0] = -16 / 219.0;
    Coef[1] = Coef[2] = Max / (224 * Step);
    Off[1] = Off[2] = -Half / (224 * Step);
  }
  double M[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (Model >= 2) {
    static const double K[3][4] = {{1.5748, 0.187324, 0.468124, 1.8556},
                                   {1.402, 0.344136, 0.714136, 1.772},
                                   {1.4746, 0.164553, 0.571353, 1.8814}};
    const double *k = K[Model - 2];
    // The table row is Model - 2, so the range check above has to come first. Model 3 yields the
    // rows {1, 0, 1.402}, {1, -0.344136, -0.714136} and {1, 1.772, 0}.
    double Rows[3][3] = {{1, 0, k[0]}, {1, -k[1], -k[2]}, {1, k[3], 0}};
    std::copy(&Rows[0][0], &Rows[0][0] + 9, &M[0][0]);
  }
  float P[3][4];
  for (unsigned Row = 0; Row < 3; ++Row) {
    double Offset = 0;
    for (unsigned K = 0; K < 3; ++K) {
      // The range step and the colour matrix are merged into one 3 by 4 matrix, which saves
      // instructions in the shader. Column 3 collects the offsets after they pass through the
      // colour matrix. The sums run in double and are rounded to float at the end.
      P[Row][K] = float(M[Row][K] * Coef[K]);
      Offset += M[Row][K] * Off[K];
    }
    P[Row][3] = float(Offset);
  }
  Function *Mad = VI::getDeclaration(*module, VI::vgpu_mad, {floatTy});
  for (CallInst *Call : Calls) {
    // Collected calls of another kind, such as integer samples, are not converted.
    if (!callsIntrinsic(Call, "llvm.vgpu.fsampler") &&
        !callsIntrinsic(Call, "llvm.vgpu.mk2samplergq") &&
        !callsIntrinsic(Call, "llvm.vgpu.samplergp") &&
        !callsIntrinsic(Call, "llvm.vgpu.gather4"))
      continue;
    auto *VT = dyn_cast<FixedVectorType>(Call->getType());
    if (!VT || VT->getNumElements() < 4)
      VGPU_UNREACHABLE("texture result of fewer than four components");
    bool IsHalf = VT->getElementType()->isHalfTy();
    // New code goes directly behind the texture call and thus ahead of the existing instructions
    // that use its result.
    Instruction *At = Call->getNextNode();
    // Remembers the extracts made here. They have to go on reading the raw texture result when the
    // other uses are redirected, or the conversion would feed on its own output.
    SmallPtrSet<User *, 16> Ours;
    Value *C[4];
    for (unsigned I = 0; I < 4; ++I) {
      auto *E = ExtractElementInst::Create(Call, ConstantInt::get(i32Ty, I));
      E->insertBefore(At);
      Ours.insert(E);
      C[I] = E;
      // The arithmetic is done in float, so half components are widened first and the results
      // narrowed again below.
      if (IsHalf) {
        auto *Ext = CastInst::Create(Instruction::FPExt, E, floatTy);
        Ext->insertBefore(At);
        C[I] = Ext;
      }
    }
    Value *Acc[3];
    for (unsigned Row = 0; Row < 3; ++Row)
      Acc[Row] = ConstantFP::get(floatTy, P[Row][3]);
    // Starts from the constant column and adds components 2, 1 and 0 in turn, so Acc[Row] ends as
    // P[Row][0]*C0 + P[Row][1]*C1 + P[Row][2]*C2 + P[Row][3].
    for (int K = 2; K >= 0; --K)
      for (unsigned Row = 0; Row < 3; ++Row)
        Acc[Row] = emitIntrinsicCall(
            Mad, {ConstantFP::get(floatTy, P[Row][K]), C[K], Acc[Row]}, "", At,
            0);
    Value *Out = PoisonValue::get(VT);
    for (unsigned I = 0; I < 4; ++I) {
      Value *V = I < 3 ? Acc[I] : nullptr;
      if (V && IsHalf) {
        auto *T = CastInst::Create(Instruction::FPTrunc, V, VT->getElementType());
        T->insertBefore(At);
        V = T;
      }
      // Component 3 passes through unconverted. For half results the value before widening is
      // taken, which spares a round trip through float.
      if (!V)
        V = cast<Instruction>(C[3])->getOpcode() == Instruction::FPExt
                ? cast<Instruction>(C[3])->getOperand(0)
                : C[3];
      auto *Ins = InsertElementInst::Create(Out, V, ConstantInt::get(i32Ty, I));
      Ins->insertBefore(At);
      Out = Ins;
    }
    Call->replaceUsesWithIf(Out, [&](Use &U) { return !Ours.count(U.getUser()); });
  }
}

// Answers one query: it patches or records the texture calls fed by the query, computes the value
// and replaces the uses. The call itself stays in the block and is put on Erase for
// resolveInterfaceSymbols to delete.
void LLVMModuleUpdater::resolveSymbolLocationQuery(
    CallInst *Call, SmallVectorImpl<CallInst *> &Erase, VGLC_GLSL_SYMBOL &R,
    uint32_t Direction, uint32_t *IntegerSamplerMask) {
  if (!isQueryCall(Call))
    VGPU_UNREACHABLE("interface global in a call that is not a query");
  // A query already on the list has been answered, and a second pass would patch its users again.
  if (is_contained(Erase, Call))
    return;
  Erase.push_back(Call);
  uint32_t Query = uint32_t(cast<ConstantInt>(Call->getArgOperand(2))->getZExtValue());
  SmallVector<CallInst *, 4> Converted;
  if (Direction == 4) {
    bool Assigned = textureSlot(R) != Unassigned && samplerSlot(R) != Unassigned;
    // Conversion is tied to the texture query alone. The sampler query can lead to the same
    // texture calls, and reacting to both would convert their results twice.
    bool YCbCr = Query == 1 && (R.linkWord & (1u << 17));
    bool Walk = !(Assigned && !YCbCr && (R.flags & (1u << 17)));
    bool Stop = false;
    // The users are copied because patching a call changes its operands while the walk goes on.
    SmallVector<User *, 8> Users(Call->users());
    for (User *U : Users) {
      if (Stop || !Walk)
        break;
      auto *CI = dyn_cast<CallInst>(U);
      if (!CI || !isIntrinsicCall(CI))
        continue;
      // A texture call takes the query's result either directly or through an icreate.map2 that
      // pairs two values. Direct users are patched here, those behind the pair in the loop below.
      if (!callsIntrinsic(CI, "llvm.vgpu.icreate.map2")) {
        // Queries 5 and 6 answer with a number and not with part of a handle, so there is no
        // descriptor to patch.
        if (Query != 5 && Query != 6 && !Assigned)
          patchResourceDescriptor(CI, R, true, Query);
        continue;
      }
      for (User *V : CI->users()) {
        auto *Op = dyn_cast<CallInst>(V);
        if (!Op || !isIntrinsicCall(Op))
          continue;
        bool Gather = callsIntrinsic(Op, "llvm.vgpu.gather4");
        if (!Assigned) {
          patchResourceDescriptor(Op, R, true, Query);
          // Bit 17 of the record's flags notes that a gather uses this sampler.
          if (Gather)
            R.flags |= 1u << 17;
          if (YCbCr)
            Converted.push_back(Op);
          continue;
        }
        if (callsIntrinsic(Op, "llvm.vgpu.isampler")) {
          uint32_t S = samplerSlot(R);
          // One bit per sampler slot, 32 to a word: slot 37 sets bit 5 of word 1.
          IntegerSamplerMask[S / 32] |= 1u << (S % 32);
          Stop = true;
          break;
        }
        if (Gather) {
          R.flags |= 1u << 17;
          // Without a conversion the first gather ends the walk; with one, the remaining calls
          // still have to be collected.
          if (!YCbCr) {
            Stop = true;
            break;
          }
        }
        if (YCbCr)
          Converted.push_back(Op);
      }
    }
  }
  Value *Offset = addressToOffset(Call->getArgOperand(1), Call->getType(), Call);
  if (!Converted.empty()) {
    // Each array element has its own conversion, so the element must be known at link time. The
    // conversion runs after the walk because the offset is not known before this point.
    auto *C = dyn_cast<ConstantInt>(Offset);
    if (!C)
      VGPU_UNREACHABLE("Y'CbCr sampler at an offset that is not a constant");
    // Conversions are keyed by the record's address: they must have been registered for this same
    // object, with an entry for the element.
    auto It = tripleMap.find(&R);
    uint64_t Element = C->getZExtValue();
    if (It == tripleMap.end() || It->second.size() <= Element)
      VGPU_UNREACHABLE("Y'CbCr sampler without its conversion");
    applyYCbCrConversion(Converted, It->second[Element]);
  }
  bool AddOffset, Scale;
  Value *Answer = getSymbolLocationValue(R, Direction, Call->getType(), Offset,
                                         Query, AddOffset, Scale);
  if (AddOffset) {
    auto *A = cast<ConstantInt>(Answer);
    // Slot 5 at constant offset 2 folds to 7; a variable offset needs an add in front of the
    // query.
    if (auto *O = dyn_cast<ConstantInt>(Offset)) {
      Answer = ConstantInt::get(Call->getType(), A->getValue() + O->getValue());
    } else {
      auto *Add = BinaryOperator::CreateAdd(Offset, A);
      Add->insertBefore(Call);
      Answer = Add;
    }
  }
  // Scaling follows the addition, so the element offset is scaled as well. A texture index of 3
  // with offset 1 added gives 4 << 4 = 64, and sampler indices are multiplied by 64.
  if (Scale && !genFlagB) {
    unsigned Shift = Query == 1 ? 4 : 6;
    if (auto *C = dyn_cast<ConstantInt>(Answer)) {
      Answer = ConstantInt::get(Call->getType(), C->getValue().shl(Shift));
    } else {
      auto *Shl = BinaryOperator::CreateShl(
          Answer, ConstantInt::get(Call->getType(), Shift));
      Shl->insertBefore(Call);
      Answer = Shl;
    }
  }
  // Once the answer is constant, a pair whose other argument is constant too becomes a constant
  // vector: an answer of 5 paired with 7 gives <5, 7>.
  if (auto *C = dyn_cast<Constant>(Answer)) {
    SmallVector<CallInst *, 4> Folded;
    for (User *U : Call->users()) {
      auto *Map = dyn_cast<CallInst>(U);
      if (!Map || !callsIntrinsic(Map, "llvm.vgpu.icreate.map2"))
        continue;
      bool OthersConstant = true;
      for (Value *Arg : Map->args())
        if (Arg != Call && !isa<Constant>(Arg))
          OthersConstant = false;
      // The calls are listed before they are erased, since erasing changes the user list being
      // walked. A call that takes the answer in both arguments shows up twice there but must be
      // erased once.
      if (OthersConstant && !is_contained(Folded, Map))
        Folded.push_back(Map);
    }
    for (CallInst *Map : Folded) {
      SmallVector<Constant *, 4> Elements;
      for (Value *Arg : Map->args())
        Elements.push_back(Arg == Call ? C : cast<Constant>(Arg));
      Map->replaceAllUsesWith(ConstantVector::get(Elements));
      Map->eraseFromParent();
    }
  }
  Call->replaceAllUsesWith(Answer);
}

// Follows the uses of each named global down to its location queries and has them answered.
// Records without a name, and globals that are absent or unused, are skipped.
void LLVMModuleUpdater::resolveInterfaceSymbols(uint32_t Count,
                                                VGLC_GLSL_SYMBOL *Records,
                                                uint32_t Direction) {
  if (Direction != 0 && Direction != 1 && Direction != 4 && Direction != 8 &&
      Direction != 13 && Direction != 14)
    VGPU_UNREACHABLE("location queries of an unknown direction");
  // Shared by the whole call, so the slots of all records add up in one mask.
  uint32_t Mask[4] = {};
  for (uint32_t I = 0; Records && I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    if (!R.name)
      continue;
    GlobalVariable *G = module->getGlobalVariable(R.name, true);
    if (!G || G->use_empty())
      continue;
    SmallVector<CallInst *, 8> Erase;
    SmallVector<User *, 16> Work(G->users());
    SmallPtrSet<User *, 16> Seen;
    // The list grows while it is walked, so the loop uses an index and not an iterator. Seen stops
    // a user reached along several paths from being handled again.
    for (size_t W = 0; W < Work.size(); ++W) {
      User *U = Work[W];
      if (!Seen.insert(U).second)
        continue;
      if (auto *CI = dyn_cast<CallInst>(U); CI && isIntrinsicCall(CI)) {
        resolveSymbolLocationQuery(CI, Erase, R, Direction, Mask);
        continue;
      }
      // Opaque pointers: element pointers and casts of the global lead to
      // the queries' address operands.
      if (isPointerCast(U) || isa<GEPOperator>(U)) {
        for (User *Next : U->users())
          Work.push_back(Next);
        continue;
      }
      VGPU_UNREACHABLE("interface global used by something unexpected");
    }
    // Deletion waits until the worklist is done, as Work still points at these calls. Their uses
    // have been replaced by then.
    for (auto It = Erase.rbegin(); It != Erase.rend(); ++It)
      (*It)->eraseFromParent();
  }
  // The words are read after the loop because query 4 may have reserved resource slots in the same
  // global meanwhile; an earlier copy would undo that. Words 13 to 16 are overwritten, and left
  // alone if no integer sampler was found.
  if (Direction == 4 && (Mask[0] | Mask[1] | Mask[2] | Mask[3])) {
    uint32_t Words[contract::DXMetaInfoWords];
    GlobalVariable *G = readMetaWords(*module, contract::DXMetaInfo, Words,
                                      contract::DXMetaInfoWords);
    std::copy(Mask, Mask + 4, Words + 13);
    writeMetaWords(G, Words, contract::DXMetaInfoWords);
  }
}

//===----------------------------------------------------------------------===//
// Images
//===----------------------------------------------------------------------===//

namespace {

// The unit and handle operands of the image intrinsics.
int imageUnitOperand(const CallInst *CI) {
  if (callsIntrinsic(CI, "llvm.vgpu.image.atomics"))
    return 6;
  if (callsIntrinsic(CI, "llvm.vgpu.image.load"))
    return 4;
  if (callsIntrinsic(CI, "llvm.vgpu.image.query"))
    return 3;
  if (callsIntrinsic(CI, "llvm.vgpu.image.store"))
    return 5;
  return -1;
}

int imageHandleOperand(const CallInst *CI) {
  int Unit = imageUnitOperand(CI);
  // The handle operand directly follows the unit: operand 5 for a load, 7 for an atomic.
  return Unit < 0 ? -1 : Unit + 1;
}

} // namespace

void LLVMModuleUpdater::setImageHandleOperand(CallInst *Call, Value *Handle) {
  if (!Call)
    VGPU_UNREACHABLE("image handle of no call");
  int Op = imageHandleOperand(Call);
  // A call that is no image intrinsic gets the handle in operand 0.
  Call->setArgOperand(Op < 0 ? 0 : unsigned(Op), Handle);
}

uint32_t LLVMModuleUpdater::applyImageUnits(uint32_t Count,
                                            const VGLC_GLSL_SYMBOL *Records) {
  IntegerType *I32 = Type::getInt32Ty(module->getContext());
  auto Apply = [](User *U, Constant *Unit) {
    auto *CI = dyn_cast<CallInst>(U);
    int Op = CI ? imageUnitOperand(CI) : -1;
    if (Op >= 0 && unsigned(Op) < CI->arg_size())
      CI->setArgOperand(unsigned(Op), Unit);
  };
  for (uint32_t I = 0; Records && I < Count; ++I) {
    const VGLC_GLSL_SYMBOL &R = Records[I];
    GlobalVariable *G = R.name ? module->getGlobalVariable(R.name, true) : nullptr;
    if (!G || G->use_empty())
      continue;
    // The unit written into the calls is the record's descriptor set, sign-extended, so a set of
    // -1 stays -1 in the i32.
    Constant *Unit = ConstantInt::get(I32, uint64_t(int64_t(descriptorSet(R))),
                                      true);
    bool Arrayed = R.arraySize != 0 || isa<ArrayType>(G->getValueType());
    for (User *U : G->users()) {
      // Opaque pointers: a call may take the array itself as element 0.
      if (!Arrayed || !isa<GEPOperator>(U)) {
        Apply(U, Unit);
        continue;
      }
      // Calls on an array element sit one level further down, behind the element pointer.
      for (User *V : U->users())
        Apply(V, Unit);
    }
  }
  return Count;
}

// The element of an array an element pointer names: its index when it
// steps through the array or over its elements, else its constant byte
// offset over the element's size (LLVM folds constant indices into byte
// offsets).
static Value *elementIndex(GEPOperator *GEP, ArrayType *AT,
                           const DataLayout &DL) {
  Type *Source = GEP->getSourceElementType();
  Type *Element = AT->getElementType();
  unsigned Indices = GEP->getNumIndices();
  // The last operand is the element index in both shapes: {0, i} through the array type, or {i}
  // over the element type.
  if ((Source == AT && Indices == 2) || (Source == Element && Indices == 1))
    return GEP->getOperand(GEP->getNumOperands() - 1);
  uint64_t Size = DL.getTypeAllocSize(Element);
  APInt Offset(DL.getIndexTypeSizeInBits(GEP->getType()), 0);
  if (!GEP->accumulateConstantOffset(DL, Offset))
    VGPU_UNREACHABLE("image array element pointer of another shape");
  // Byte 32 over 16-byte elements is element 2. The sign is tested before the value is read as
  // unsigned, and an offset inside an element has no index.
  if (Offset.isNegative() || Offset.getZExtValue() % Size)
    VGPU_UNREACHABLE("image array element pointer off an element");
  return ConstantInt::get(Type::getInt32Ty(GEP->getContext()),
                          Offset.getZExtValue() / Size);
}

// Replaces an image array by separate globals, one for each element in use, named like img[2] and
// recorded as symbols. Elements without a use get no global.
void LLVMModuleUpdater::splitBindlessImageArrays(uint32_t Count,
                                                 VGLC_GLSL_SYMBOL *Records) {
  // Without a device the limit is 16, and a negative device limit counts as 0.
  uint32_t MaxUnits =
      device ? uint32_t(std::max(0, device->getMaxFragmentTextureImageUnits()))
             : 16;
  std::vector<GlobalVariable *> Elements;
  for (uint32_t I = 0; Records && I < Count; ++I) {
    VGLC_GLSL_SYMBOL &R = Records[I];
    GlobalVariable *G = R.name ? module->getGlobalVariable(R.name, true) : nullptr;
    if (!G || G->use_empty())
      continue;
    auto *AT = dyn_cast<ArrayType>(G->getValueType());
    if (!AT)
      continue;
    // An array of length zero is treated as having one element, so element 0 exists for direct
    // uses and run-time indices.
    uint32_t N = std::max<uint64_t>(1, AT->getNumElements());
    if (N > MaxUnits)
      VGPU_UNREACHABLE("bindless image array larger than the unit count");
    Elements.assign(N, nullptr);
    int32_t Base;
    // The first slot comes from the texture byte if bits 8 and 9 of flags hold 1, else from the
    // binding if the module carries the bindless metadata, else from the buffer byte.
    if (((R.flags >> 8) & 3) == 1)
      Base = int8_t(uint8_t(textureSlot(R)));
    else if (module->getNamedMetadata(contract::BindlessUav))
      Base = R.binding;
    else
      Base = int8_t(uint8_t(bufferSlot(R)));
    // Creates the global at the first request and returns the same one afterwards, so an element
    // is recorded once.
    auto ElementGlobal = [&](uint32_t Element) {
      if (!Elements[Element]) {
        std::string Name = (G->getName() + "[" + Twine(Element) + "]").str();
        auto *E = new GlobalVariable(*module, AT->getElementType(), false,
                                     GlobalValue::ExternalLinkage, nullptr,
                                     Name, nullptr,
                                     GlobalValue::NotThreadLocal,
                                     G->getAddressSpace());
        // The low 20 bits hold the element's slot: base 4 and element 2 give 0x60000006. The mask
        // keeps a negative sum out of the upper bits.
        addSymbol(E, ((uint32_t(Base) + Element) & 0xFFFFF) | 0x60000000u,
                  0x100000, 0x40004, 1, contract::KindBindlessImageElement, 0,
                  uint32_t(descriptorSet(R)));
        Elements[Element] = E;
      }
      return Elements[Element];
    };
    // Copied because the loop rewrites and erases the very uses it walks.
    SmallVector<User *, 8> Users(G->users());
    for (User *U : Users) {
      auto *GEP = dyn_cast<GEPOperator>(U);
      // Opaque pointers: a direct use of the array is its element 0.
      if (!GEP && isa<Instruction>(U)) {
        U->replaceUsesOfWith(G, ElementGlobal(0));
        continue;
      }
      if (!GEP)
        VGPU_UNREACHABLE("bindless image array used other than by element");
      // Constant element pointers belong to the context and can linger among the array's users
      // with no use of their own.
      if (isa<Constant>(GEP) && GEP->use_empty())
        continue;
      Value *Index = elementIndex(GEP, AT, module->getDataLayout());
      uint32_t Element = 0;
      if (auto *C = dyn_cast<ConstantInt>(Index)) {
        if (C->getZExtValue() >= N)
          VGPU_UNREACHABLE("bindless image element out of range");
        Element = uint32_t(C->getZExtValue());
      } else {
        // A run-time index moves into the handle operand of the image calls, and the pointer then
        // names element 0. This has to precede the replacement below, after which the element
        // pointer has no users left to visit.
        for (User *V : GEP->users())
          if (auto *CI = dyn_cast<CallInst>(V); CI && imageHandleOperand(CI) >= 0)
            setImageHandleOperand(CI, Index);
      }
      GEP->replaceAllUsesWith(ElementGlobal(Element));
      // A constant expression sits in no block, so there is nothing to erase for it.
      if (auto *GI = dyn_cast<Instruction>(GEP))
        GI->eraseFromParent();
    }
  }
}

void LLVMModuleUpdater::recordSamplerGroup(const void *Key,
                                           const uint32_t *Slots,
                                           uint32_t Count) {
  addSymbolTriples(Key, Slots, Count);
}

void LLVMModuleUpdater::lowerBindlessImageIndices(
    uint32_t Count, const VGLC_GLSL_SYMBOL *Records) {
  // Units are applied just when apiFlag is set; otherwise the calls keep their operands.
  if (apiFlag)
    applyImageUnits(Count, Records);
}

void LLVMModuleUpdater::lowerBindlessUAVs(uint32_t Count,
                                          VGLC_GLSL_SYMBOL *Records) {
  splitBindlessImageArrays(Count, Records);
}

// Looks the calls up in a table of 12-word rows. Operands 0 and 1 must equal words 1 and 4, bit
// stage of word 0 must be set, and word 7 is the answer. The first matching row wins, and no match
// answers 0.
void LLVMModuleUpdater::resolveSymbolDescriptorInfo(const uint32_t *Table,
                                                    uint32_t Count) {
  SmallVector<CallInst *, 8> Calls;
  for (Function &F : *module)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (callsIntrinsic(&I, "llvm.vgpu.get.sym.descriptor.info"))
          Calls.push_back(cast<CallInst>(&I));
  for (CallInst *CI : Calls) {
    uint32_t Ops[3];
    for (unsigned K = 0; K < 3; ++K) {
      auto *C = K < CI->arg_size() ? dyn_cast<ConstantInt>(CI->getArgOperand(K))
                                   : nullptr;
      // All three operands have to be constants, although the third takes no part in the lookup.
      if (!C)
        VGPU_UNREACHABLE("descriptor information of no constant");
      Ops[K] = uint32_t(C->getZExtValue());
    }
    uint32_t Value = 0;
    for (uint32_t E = 0; Table && E < Count; ++E) {
      const uint32_t *W = Table + 12 * E;
      // The range test on stage comes before the shift, which is undefined for a negative count or
      // one of 32 and more.
      if (W[1] == Ops[0] && W[4] == Ops[1] && stage >= 0 && stage < 32 &&
          (W[0] >> stage & 1)) {
        Value = W[7];
        break;
      }
    }
    CI->replaceAllUsesWith(ConstantInt::get(CI->getType(), Value));
  }
  for (auto It = Calls.rbegin(); It != Calls.rend(); ++It)
    (*It)->eraseFromParent();
}

//===----------------------------------------------------------------------===//
// Meta information and link sizes
//===----------------------------------------------------------------------===//

GlobalVariable *
LLVMModuleUpdater::readMetaInfoWords(const Module &M, StringRef Name,
                                     MutableArrayRef<uint32_t> Words) {
  GlobalVariable *G = M.getGlobalVariable(Name, /*AllowInternal=*/true);
  if (!G)
    VGPU_UNREACHABLE("meta-information global missing");
  // Words are cleared first, so a global without an initializer reads as zeros and not as whatever
  // the caller's array held.
  std::fill(Words.begin(), Words.end(), 0u);
  if (G->hasInitializer())
    readConstantWords(G->getInitializer(), Words, uint32_t(Words.size() * 4));
  return const_cast<GlobalVariable *>(G);
}

Constant *LLVMModuleUpdater::buildConstantIntVector(const uint32_t *Words,
                                                    uint32_t Count,
                                                    LLVMContext &Ctx) {
  return ConstantDataVector::get(Ctx, ArrayRef<uint32_t>(Words, Count));
}

void LLVMModuleUpdater::setDXMetaInfoField(uint32_t Value) {
  uint32_t Words[contract::DXMetaInfoWords];
  GlobalVariable *G = readMetaWords(*module, contract::DXMetaInfo, Words,
                                    contract::DXMetaInfoWords);
  // Changes word 1 and carries the others over unchanged.
  Words[1] = Value;
  writeMetaWords(G, Words, contract::DXMetaInfoWords);
}

void LLVMModuleUpdater::setOutputPerVertexSize(uint32_t Bytes) {
  NamedMDNode *N = module->getNamedMetadata(contract::OutputPerVertexSize);
  // A module without this list is left without it; a size is replaced here but not introduced.
  if (!N)
    return;
  // The old value is dropped first, so the list again holds the single integer that query 0 of
  // direction 1 reads.
  N->clearOperands();
  N->addOperand(MDNode::get(
      *context, {ConstantAsMetadata::get(ConstantInt::get(i32Ty, Bytes))}));
}

void LLVMModuleUpdater::updateHSMetaInfo(uint32_t VertexBytes,
                                         uint32_t PatchConstBytes) {
  uint32_t Words[contract::HSMetaInfoWords];
  GlobalVariable *G = readMetaWords(*module, contract::HSMetaInfo, Words,
                                    contract::HSMetaInfoWords);
  // All ones means that the vertex size is not to be changed. Otherwise word 3 is the size times
  // word 2: 32 bytes with a word 2 of 3 give 96.
  if (VertexBytes != 0xFFFFFFFFu)
    Words[3] = VertexBytes * Words[2];
  Words[4] = PatchConstBytes;
  writeMetaWords(G, Words, contract::HSMetaInfoWords);
}

// Computes the same words as updateHSMetaInfo, plus word 5, but into the caller's array; the
// control module is not written. Words needs room for HSMetaInfoWords entries.
void LLVMModuleUpdater::linkTessFactorSize(Module &Control, uint32_t *Words,
                                           uint32_t PatchConstBytes,
                                           uint32_t VertexBytes,
                                           bool OutputsStatic,
                                           const Module *Evaluation) {
  readMetaWords(Control, contract::HSMetaInfo, Words, contract::HSMetaInfoWords);
  if (VertexBytes != 0xFFFFFFFFu)
    Words[3] = VertexBytes * Words[2];
  Words[4] = PatchConstBytes;
  // Without an evaluation stage word 5 keeps the value read from the module.
  if (!Evaluation)
    return;
  if (!OutputsStatic) {
    Words[5] = 24;
    return;
  }
  uint32_t Size;
  if (!getSingleIntMetadata(*Evaluation, contract::TesReadTessFactorSize, Size))
    VGPU_UNREACHABLE("evaluation stage without its tessellation-factor size");
  Words[5] = Size;
}

// Reports the bytes written per vertex. A control stage takes them from gl_out and leaves Ty null;
// other stages build a struct from their records. When nothing is found, Size is 0 and Ty null.
void LLVMModuleUpdater::getPerVertexOutputSize(const VGLC_GLSL_SYMBOLDATA &Data,
                                               uint32_t &Size, StructType *&Ty) {
  Size = 0;
  Ty = nullptr;
  const DataLayout &DL = getDataLayout();
  if (isTessControl) {
    GlobalVariable *Out = module->getGlobalVariable("gl_out", true);
    if (!Out)
      return;
    Type *T = Out->getValueType();
    // The outer array runs over the vertices, so its element is what one vertex takes.
    if (auto *AT = dyn_cast<ArrayType>(T))
      T = AT->getElementType();
    Size = uint32_t(alignTo(DL.getTypeAllocSize(T), DL.getABITypeAlign(T)));
    return;
  }
  std::vector<const VGLC_GLSL_SYMBOL *> Members;
  const VGLC_GLSL_SYMBOL *Records = Data.symbols[16];
  for (uint32_t I = 0; Records && I < Data.active[16]; ++I) {
    uint32_t Id = Records[I].location & 0xFFFF;
    // Code 9 counts whenever it is present; codes 1, 2 and 10 need bit 22 of flags as well.
    if (Id == 9 || ((Id == 1 || Id == 2 || Id == 10) &&
                    (Records[I].flags & (1u << 22))))
      Members.push_back(&Records[I]);
  }
  if (Members.empty())
    return;
  // Fields follow the signed upper half of bindingStride, and the stable sort keeps equal members
  // in record order. The order matters because it fixes the struct's layout and padding.
  std::stable_sort(Members.begin(), Members.end(),
                   [](const VGLC_GLSL_SYMBOL *A, const VGLC_GLSL_SYMBOL *B) {
                     return int16_t(A->bindingStride >> 16) <
                            int16_t(B->bindingStride >> 16);
                   });
  std::vector<Type *> Fields;
  for (const VGLC_GLSL_SYMBOL *R : Members) {
    std::vector<uint32_t> Dims;
    // The low byte of typeWord is the number of dimensions and the next byte the type code.
    // Without bit 13 or without sizes the member is built with no dimensions.
    if ((R->flags & (1u << 13)) && R->arraySizes)
      Dims.assign(R->arraySizes, R->arraySizes + (R->typeWord & 0xFF));
    Fields.push_back(getTypeForCode((R->typeWord >> 8) & 0xFF, Dims));
  }
  Ty = StructType::get(*context, Fields);
  Size = uint32_t(alignTo(DL.getTypeAllocSize(Ty), DL.getABITypeAlign(Ty)));
}

//===----------------------------------------------------------------------===//
// Small utilities
//===----------------------------------------------------------------------===//

Instruction *LLVMModuleUpdater::emitExtractElement(Value *Vector, int32_t Index,
                                                   StringRef Name,
                                                   Instruction *InsertBefore) {
  // The index is made as a signed i32 to match the int32_t parameter.
  auto *E = ExtractElementInst::Create(
      Vector, ConstantInt::get(i32Ty, int64_t(Index), true), Name);
  insertAtPoint(E, InsertBefore);
  return E;
}

bool LLVMModuleUpdater::is16BitType(const Type *T) {
  // Null gives false, and so does a vector of halves or of 16-bit integers: the test is for
  // scalars.
  return T && (T->isHalfTy() || T->isIntegerTy(16));
}
