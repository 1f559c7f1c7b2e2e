//===- MachineSide.cpp - The link's objects run on their inputs ----------===//
//
// The environment reaches the interpreter through the object's own tables:
// the input and output symbol tables (name, register kind, vec4 register,
// channel per component), the constant table (literals by scalar constant
// register) and the constant-buffer descriptors (a run of constant
// registers filled from a buffer slot). Nothing here reads what the
// selector, the allocator or the encoder did beyond what those tables say.
//
//===----------------------------------------------------------------------===//
#include "MachineSide.h"

#include "MachineInterp.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>

namespace vglc_exec {

namespace {

struct SymbolEntry {
  std::string Name;
  uint32_t Kind = 0; // 0 full, 1 half, 2/3 constants, 7 no register
  uint32_t Vec4 = 0; // hardware register / 4 (PS kind-3: the location)
  uint32_t DataType = 1;
  uint32_t Channel[4] = {4, 4, 4, 4};
  uint32_t Scalars = 0;
  uint32_t Location = 0; // second location word: bits 12-19 a PS varying's
  uint32_t Interpolation = 0; // PS: 2-7 interpolated, else flat
  uint32_t Virtual = 0;  // virtual register index
  uint32_t Semantic = 0; // semantic code (207: a view's position)
  uint32_t ArrayCount = 0;

  // The scalar register of component C: the first component's register
  // and the ones after it (a vec3 at r0.w goes on in r1.x, r1.y).
  uint32_t reg(unsigned C) const { return 4 * Vec4 + Channel[0] + C; }
  // A fragment input the hardware fills no register for: its varying
  // component.
  uint32_t varying(unsigned C) const { return ((Location >> 12) & 0xFF) + C; }
};

std::vector<SymbolEntry> symbols(const vcc::ShaderObjectReader &R,
                                 uint32_t Section) {
  std::vector<SymbolEntry> Out;
  vcc::ShaderObjectSectionEntry E;
  if (!R.findSection(Section, E))
    return Out;
  for (uint32_t I = 0; I < E.count; ++I) {
    const uint8_t *At = R.element(E, I);
    if (!At)
      break;
    SymbolEntry S;
    char Name[81] = {};
    std::memcpy(Name, At, 80);
    S.Name = Name;
    S.Kind = vcc::readObjectWord(At + 88);
    S.Vec4 = vcc::readObjectWord(At + 92);
    S.DataType = vcc::readObjectWord(At + 96);
    for (unsigned C = 0; C < 4; ++C)
      S.Channel[C] = vcc::readObjectWord(At + 104 + 4 * C);
    S.Scalars = vcc::readObjectWord(At + 128);
    S.Location = vcc::readObjectWord(At + 84);
    S.Interpolation = vcc::readObjectWord(At + 120);
    S.Virtual = vcc::readObjectWord(At + 80) & 0xFFFFF;
    S.Semantic = vcc::readObjectWord(At + 132);
    S.ArrayCount = vcc::readObjectWord(At + 100);
    Out.push_back(std::move(S));
  }
  return Out;
}

bool isIntType(uint32_t DataType) { return DataType >= 2 && DataType <= 6; }

uint16_t toHalf(float V) {
  // Round to nearest even through the float's bits (finite values here).
  uint32_t B = floatBits(V);
  uint32_t Sign = (B >> 16) & 0x8000;
  int Exp = int((B >> 23) & 0xFF) - 127 + 15;
  uint32_t Man = B & 0x7FFFFF;
  if (Exp <= 0)
    return uint16_t(Sign);
  if (Exp >= 31)
    return uint16_t(Sign | 0x7C00);
  uint32_t H = Sign | (uint32_t(Exp) << 10) | (Man >> 13);
  uint32_t Rest = Man & 0x1FFF;
  if (Rest > 0x1000 || (Rest == 0x1000 && (H & 1)))
    ++H;
  return uint16_t(H);
}

} // namespace

Destination destinationOf(const std::string &Text) {
  Destination D;
  size_t At = 0;
  uint32_t Repeat = 0;
  auto skipGroups = [&](bool Record) {
    while (At < Text.size() && Text[At] == '(') {
      size_t End = Text.find(')', At);
      if (End == std::string::npos)
        return;
      std::string G = Text.substr(At + 1, End - At - 1);
      if (Record && G.rfind("rpt", 0) == 0)
        Repeat = uint32_t(std::atoi(G.c_str() + 3));
      if (Record && G.find_first_not_of("xyzwO") == std::string::npos &&
          !G.empty())
        Repeat = uint32_t(G.size()) - 1;
      At = End + 1;
      while (At < Text.size() && Text[At] == ' ')
        ++At;
    }
  };
  skipGroups(true);
  size_t Space = Text.find(' ', At);
  if (Space == std::string::npos)
    return D;
  At = Space + 1;
  skipGroups(true);
  bool Half = Text.compare(At, 2, "hr") == 0;
  if (!Half && Text.compare(At, 1, "r") != 0)
    return D;
  At += Half ? 2 : 1;
  char *End = nullptr;
  long N = std::strtol(Text.c_str() + At, &End, 10);
  if (!End || *End != '.' || !End[1])
    return D;
  const char *Comps = "xyzw";
  const char *C = std::strchr(Comps, End[1]);
  if (!C || N < 0)
    return D;
  D.First = int32_t(4 * N + (C - Comps));
  D.Count = Repeat + 1;
  D.Half = Half;
  return D;
}

bool selectView(MachineRun &Run, unsigned View) {
  if (View >= Run.ViewPositions.size())
    return false;
  std::set<std::string> Others(Run.ViewPositions.begin(),
                               Run.ViewPositions.end());
  const std::string Mine = Run.ViewPositions[View];
  auto rename = [&](auto &Map) {
    using Map_t = std::decay_t<decltype(Map)>;
    Map_t Kept;
    for (auto &[K, V] : Map) {
      if (K.first == Mine)
        Kept[{"gl_Position", K.second}] = V;
      else if (!Others.count(K.first))
        Kept[K] = V;
    }
    Map = std::move(Kept);
  };
  for (LaneOutputs &L : Run.Lanes)
    rename(L.Outputs);
  rename(Run.Writer);
  return true;
}

bool readTexture(const MachineShader &Shader, const ExecEnvironment &Env,
                 const TextureRequest &T, uint32_t Texel[4]) {
  bool IntResult = T.Format >= 2;
  std::array<uint32_t, 4> V;
  auto coord = [&](unsigned K) {
    return K < T.NumCoords ? T.Coords[K] : 0u;
  };
  if (T.Opcode == 10) {
    // getsize: the level's size, whatever the format.
    V = ExecEnvironment::sizeQuery(std::min(T.Level, 255u));
    for (unsigned C = 0; C < 4; ++C)
      Texel[C] = V[C];
    return true;
  }
  if (T.Opcode == 11) {
    // getbuf: the texture buffer's size in texels.
    Texel[0] = TextureBufferTexels;
    Texel[1] = Texel[2] = Texel[3] = 0;
    return true;
  }
  auto BT = Shader.BufferTextures.find(T.Texture);
  if (BT != Shader.BufferTextures.end()) {
    // A read-only buffer's texture: an integer texel index, 32-bit
    // texels.
    if (T.Opcode > 2 || T.Format == 0 || T.Format == 2 || T.Format == 3)
      return false;
    V = Env.bufferTexel(BT->second, int32_t(coord(0)),
                        IntResult ? 1u : floatBits(1.0f));
    for (unsigned C = 0; C < 4; ++C)
      Texel[C] = V[C];
    return true;
  }
  if (T.Opcode <= 2) {
    // isam, isaml, isamm: integer coordinates in the level named.
    int Layer = T.NumCoords > 2 ? int32_t(coord(T.NumCoords - 1)) : 0;
    V = Env.fetch(T.Texture, T.Opcode == 1 ? std::min(T.Level, 255u) : 0,
                  int32_t(coord(0)), int32_t(coord(1)), Layer, IntResult);
  } else if (T.Is3D && Env.isCubeUnit(T.Texture) && T.NumCoords >= 3) {
    // A cube read carries .3d; a 2D shadow read's third coordinate is its
    // reference, whatever else the unit holds.
    V = Env.sampleCube(T.Texture, bitsFloat(coord(0)), bitsFloat(coord(1)),
                       bitsFloat(coord(2)), IntResult);
  } else {
    // The layer is the last coordinate (after a shadow reference).
    int Layer = T.Array && T.NumCoords > 2
                    ? int(std::floor(bitsFloat(coord(T.NumCoords - 1))))
                    : 0;
    V = Env.sample(T.Texture, bitsFloat(coord(0)),
                   T.NumCoords > 1 ? bitsFloat(coord(1)) : 0.0f, Layer,
                   IntResult);
  }
  for (unsigned C = 0; C < 4; ++C)
    Texel[C] = T.Format == 0 ? toHalf(bitsFloat(V[C])) : V[C];
  return true;
}

MachineStatus runMachineShader(const MachineShader &Shader,
                               const ExecEnvironment &Env, unsigned Lanes,
                               MachineRun &Out, std::string &Error) {
  const auto *Data = reinterpret_cast<const uint8_t *>(Shader.Object.data());
  vcc::ShaderObjectReader R(Data, Shader.Object.size());
  MachineInterp M;
  if (!M.loadObject(Data, Shader.Object.size(), Error))
    return MachineStatus::Failed;
  MachineStage St = Shader.Stage == 0   ? MachineStage::Vertex
                    : Shader.Stage == 4 ? MachineStage::Fragment
                    : Shader.Stage == 5 ? MachineStage::Compute
                                        : MachineStage::Other;
  if (St == MachineStage::Other) {
    Error = "the machine side runs vertex, fragment and compute shaders only";
    return MachineStatus::NotAvailable;
  }
  M.setStage(St, Lanes);
  // A vertex stage merged with the next one hands its outputs over in
  // local memory.
  if (St == MachineStage::Vertex && M.local().empty())
    M.setLocalBytes(1u << 16);

  // The storage buffers' descriptor bases, a vec4 per binding from the
  // constant register the resource record of "$UAVDescBases" names: its
  // first word is the buffer's base in global memory.
  vcc::ShaderObjectSectionEntry E;
  for (const SymbolEntry &S : symbols(R, vcc::SECT_RESOURCE_SYM_TAB))
    if (S.Name == "$UAVDescBases" && S.Kind == 2)
      for (uint32_t B = 0;
           B < S.ArrayCount && B < ExecEnvironment::BufferBindings; ++B)
        M.setConstant(4 * (S.Vec4 + B) + S.Channel[0] % 4,
                      ExecEnvironment::bufferBase(B));
  // Constants: buffer runs first, then the literals at their registers.
  if (R.findSection(vcc::SECT_CONST_BUF_TAB, E))
    for (uint32_t I = 0; I < E.count; ++I) {
      const uint8_t *At = R.element(E, I);
      if (!At)
        break;
      uint32_t Target = vcc::readObjectWord(At);
      uint32_t Slot = vcc::readObjectWord(At + 12);
      uint32_t Offset = vcc::readObjectWord(At + 16);
      uint32_t Count = vcc::readObjectWord(At + 24);
      for (uint32_t K = 0; K < Count && K < 4096; ++K)
        M.setConstant(Target + K, Env.constantWord(Slot, Offset + 4 * K));
    }
  if (R.findSection(vcc::SECT_CONST_TAB, E))
    for (uint32_t I = 0; I < E.count; ++I) {
      const uint8_t *At = R.element(E, I);
      if (!At)
        break;
      M.setConstant(vcc::readObjectWord(At + 16), vcc::readObjectWord(At));
    }

  // Inputs.
  std::vector<SymbolEntry> Inputs = symbols(R, vcc::SECT_INPUT_SYM_TAB);
  for (unsigned L = 0; L < Lanes; ++L) {
    if (St == MachineStage::Fragment) {
      Bary B = Env.bary(L);
      M.setBarycentric(L, floatBits(B.I), floatBits(B.J));
    }
    if (St == MachineStage::Compute) {
      auto G = Env.workGroupId();
      const unsigned *Size = Shader.GroupSize;
      uint32_t Local[3] = {L % Size[0], (L / Size[0]) % Size[1],
                           L / (Size[0] * Size[1])};
      uint32_t Global[3];
      for (unsigned D = 0; D < 3; ++D)
        Global[D] = G[D] * Size[D] + Local[D];
      M.setInvocationId(L, Global, Local);
    }
  }
  // (i, j) arrive where the barycentric records (centre, centroid) place
  // them; the environment's quad is covered, so its centroid is the centre
  // and every pair holds the same (i, j).
  if (St == MachineStage::Fragment) {
    std::vector<uint32_t> At;
    for (const SymbolEntry &S : symbols(R, vcc::SECT_EXTRA_SYM_TAB))
      if (S.Name.rfind("__vorx_BARY_Coordinate", 0) == 0 && S.Kind == 0 &&
          S.Channel[0] <= 3)
        At.push_back(S.reg(0));
    // Without a record the pair defaults to r0.x and r0.y, unless an input
    // record places its value there (gl_FragCoord of a stage without
    // varyings): then the lanes start with no (i, j).
    bool Taken = false;
    for (const SymbolEntry &S : Inputs)
      for (unsigned C = 0; C < 4 && C < (S.Scalars ? S.Scalars : 4); ++C)
        Taken |= S.Kind == 0 && S.Channel[C] <= 3 && S.reg(C) < 2;
    if (!At.empty() || Taken)
      M.setBarycentricRegisters(std::move(At));
  }
  for (const SymbolEntry &S : Inputs) {
    unsigned N = S.Scalars ? (S.Scalars < 4 ? S.Scalars : 4) : 4;
    for (unsigned C = 0; C < N; ++C) {
      if (S.Channel[C] > 3)
        continue;
      uint32_t Comp = S.reg(C);
      bool Int = isIntType(S.DataType);
      if (St == MachineStage::Fragment &&
          ExecEnvironment::isFragmentBuiltin(S.Name)) {
        for (unsigned L = 0; L < Lanes; ++L)
          M.setFull(L, Comp,
                    S.Name == "gl_FrontFacing"
                        ? Env.frontFacing()
                        : floatBits(Env.fragCoord(L, C)));
        continue;
      }
      if (St == MachineStage::Fragment && (S.Kind == 0 || S.Kind == 1)) {
        // A value the hardware leaves in a register (gl_SampleID): no
        // varying, so no plane; its slot number is a register's.
        uint32_t V = Env.flat(S.Name, C, Int ? WordKind::Int : WordKind::Float);
        for (unsigned L = 0; L < Lanes; ++L) {
          if (S.Kind == 1)
            M.setHalf(L, Comp, Int ? uint16_t(V) : toHalf(bitsFloat(V)));
          else
            M.setFull(L, Comp, V);
        }
        continue;
      }
      if (St == MachineStage::Fragment) {
        // A varying without a register is read from its varying component.
        bool NoReg = S.Kind == 7;
        uint32_t Slot = NoReg ? S.varying(C) : Comp;
        bool Smooth = S.Interpolation >= 2 && S.Interpolation <= 7;
        if (Int || (NoReg ? !Smooth : S.Interpolation == 1)) {
          uint32_t V =
              Env.flat(S.Name, C, Int ? WordKind::Int : WordKind::Float);
          if (!NoReg)
            for (unsigned L = 0; L < Lanes; ++L)
              M.setFull(L, Comp, V);
          // ldlv reads a flat input's plane: its value and no gradient.
          M.setPlane(Slot, V, 0, 0);
        } else {
          Plane P = Env.plane(S.Name, C);
          M.setPlane(Slot, floatBits(P.C0), floatBits(P.C1), floatBits(P.C2));
        }
        continue;
      }
      for (unsigned L = 0; L < Lanes; ++L) {
        uint32_t V =
            Env.attribute(S.Name, C, Int ? WordKind::Int : WordKind::Float);
        if (S.Kind == 1)
          M.setHalf(L, Comp, Int ? uint16_t(V) : toHalf(bitsFloat(V)));
        else
          M.setFull(L, Comp, V);
      }
    }
  }

  // Textures and buffers from the same environment.
  M.setTextureReader([&](const TextureRequest &T, uint32_t Texel[4]) {
    return readTexture(Shader, Env, T, Texel);
  });
  std::map<std::pair<unsigned, uint32_t>, uint32_t> Buffers;
  M.setBufferAccess([&](BufferRequest &B) {
    if (B.Constant) {
      for (uint32_t K = 0; K < B.Count; ++K)
        B.Words[K] = Env.constantWord(B.Binding, B.ByteOffset + 4 * K);
      return true;
    }
    for (uint32_t K = 0; K < B.Count; ++K) {
      auto Key = std::make_pair(unsigned(B.Binding), B.ByteOffset + 4 * K);
      // Global memory holds the storage buffers at their bases; an atomic
      // names its buffer by an address in it and its word by the element.
      unsigned Binding;
      uint32_t Offset;
      if (B.Binding == GlobalBinding &&
          ExecEnvironment::bufferOfAddress(Key.second, Binding, Offset))
        Key = {Binding, B.ByElement ? (B.Element + K) * 4 : Offset};
      else if (B.ByElement)
        return false;
      if (B.Store) {
        Buffers[Key] = B.Words[K];
        std::string Name = Key.first == GlobalBinding
                               ? std::string(GlobalOutputName)
                               : "buffer" + std::to_string(Key.first);
        Out.Lanes[B.Lane].Outputs[{Name, Key.second / 4}] = B.Words[K];
      } else {
        auto It = Buffers.find(Key);
        B.Words[K] = It != Buffers.end()
                         ? It->second
                         : Env.bufferWord(Key.first, Key.second);
      }
    }
    return true;
  });

  Out.Lanes.assign(Lanes, LaneOutputs());
  MachineError Err;
  if (!M.run(Err)) {
    Error = Err.text();
    return MachineStatus::Failed;
  }
  uint32_t Killed = M.killMask();
  std::vector<SymbolEntry> Outputs = symbols(R, vcc::SECT_OUTPUT_SYM_TAB);
  // Positions per view: word 25 bit 10 of the stage record.
  if (R.findSection(vcc::SECT_STAGE_INFO, E) && E.count >= 1) {
    const uint8_t *At = R.element(E, 0);
    if (At && E.size >= 4 * 26 && (vcc::readObjectWord(At + 100) >> 10) & 1) {
      std::vector<const SymbolEntry *> Ps;
      for (const SymbolEntry &S : Outputs)
        if (S.Semantic == 207)
          Ps.push_back(&S);
      std::stable_sort(Ps.begin(), Ps.end(),
                       [](const SymbolEntry *A, const SymbolEntry *B) {
                         return A->Virtual < B->Virtual;
                       });
      for (const SymbolEntry *S : Ps)
        Out.ViewPositions.push_back(S->Name);
    }
  }
  // The instruction that last names an output's register as destination.
  std::vector<Destination> Dests(M.instructionCount());
  for (uint32_t I = 0; I < Dests.size(); ++I)
    Dests[I] = destinationOf(M.listing(I));
  auto writerOf = [&](uint32_t Comp, bool Half) -> int32_t {
    for (uint32_t I = uint32_t(Dests.size()); I-- > 0;) {
      const Destination &D = Dests[I];
      if (D.First >= 0 && D.Half == Half && Comp >= uint32_t(D.First) &&
          Comp < uint32_t(D.First) + D.Count)
        return int32_t(I);
    }
    return -1;
  };
  for (const SymbolEntry &S : Outputs)
    for (unsigned C = 0; C < 4 && C < (S.Scalars ? S.Scalars : 4); ++C)
      if (S.Channel[C] <= 3) {
        int32_t W = writerOf(S.reg(C), S.Kind == 1);
        if (W >= 0)
          Out.Writer[{S.Name, C}] = {uint32_t(W), M.listing(uint32_t(W))};
      }
  // The words a vertex stage left for the next one: outputs "local"[word].
  if (St == MachineStage::Vertex && !Out.Lanes.empty())
    for (uint32_t W : M.writtenLocalWords()) {
      uint32_t V;
      std::memcpy(&V, M.local().data() + 4 * size_t(W), 4);
      Out.Lanes[0].Outputs[{"local", W}] = V;
    }
  for (unsigned L = 0; L < Lanes; ++L) {
    Out.Lanes[L].Killed = (Killed >> L) & 1;
    for (const SymbolEntry &S : Outputs) {
      unsigned N = S.Scalars ? (S.Scalars < 4 ? S.Scalars : 4) : 4;
      for (unsigned C = 0; C < N; ++C) {
        if (S.Channel[C] > 3)
          continue;
        uint32_t Comp = S.reg(C);
        uint32_t V = S.Kind == 1 ? M.half(L, Comp) : M.full(L, Comp);
        Out.Lanes[L].Outputs[{S.Name, C}] = V;
      }
    }
  }
  return MachineStatus::Ran;
}

} // namespace vglc_exec
