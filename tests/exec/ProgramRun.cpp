//===- ProgramRun.cpp - A program's objects against its IR ---------------===//
#include "ProgramRun.h"

#include "Agreement.h"
#include "ExecConventions.h"
#include "ExecEnvironment.h"
#include "IrSide.h"
#include "MachineSide.h"

#include "ClientOptions.h"
#include "CompileClient.h"
#include "ProgramObjects.h"

#include "llvm/Support/CommandLine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks a linked program by running it twice, once as stage IR and once as hardware shaders, and
// reports whether the outputs agree. A program enters as files or texts and is linked by
// linkRoute, which pairs the stages' IR with their machine objects. The check functions then call
// runIr for a numbered input set and compare the results with compareBySpread, or checkOption with
// compareLanes directly. The first disagreement or error ends a check and becomes its Verdict. Two
// things are shared by the process: the scratch directory, which should be entered before SPIR-V
// is made, and the library's command line options, which linkRoute sets before a link and puts
// back after it.
extern char **environ;

namespace vglc_exec {

namespace fs = std::filesystem;

namespace {

// Both tables are indexed by stage number, 0 to 5, so their order must match the stage numbering.
// stageOfFile also turns an index of Extensions back into a stage.
const char *const HwNames[] = {"VS", "HS", "DS", "GS", "PS", "CS"};
const char *const Extensions[] = {"vert", "tesc", "tese",
                                  "geom", "frag", "comp"};

// Stays empty until enterScratchDirectory succeeds; spirvOf then falls back to the current
// directory.
std::string &scratchDir() {
  static std::string Dir;
  return Dir;
}

// Out is left untouched when the file does not open. Binary mode matters because SPIR-V modules
// are read through here too.
bool readText(const std::string &Path, std::string &Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    return false;
  std::ostringstream S;
  S << In.rdbuf();
  Out = S.str();
  return true;
}

// The stage of a stage dump's heading, or -1.
int stageOfHeading(const std::string &Line) {
  // The position in this table is the stage number that is returned.
  static const char *const Names[] = {"Vertex",
                                      "Tessellation Control",
                                      "Tessellation Eval",
                                      "Geometry",
                                      "Fragment",
                                      "Compute"};
  for (int S = 0; S < 6; ++S)
    if (Line ==
        std::string("============ ") + Names[S] + " Shader ============")
      return S;
  return -1;
}

// The stage modules among a link's prints, by stage.
std::map<unsigned, std::string>
stageModules(const std::vector<std::string> &Printed) {
  const std::string Title = "============ Pre BE Codegen ============";
  std::map<unsigned, std::string> Out;
  // A module is recognised by three prints in a row: stage heading, title, text. The bound I + 2
  // keeps the look-ahead inside the list, and a list shorter than three gives an empty map. If a
  // stage is printed twice, the later text wins.
  for (size_t I = 0; I + 2 < Printed.size(); ++I) {
    int S = stageOfHeading(Printed[I]);
    if (S >= 0 && Printed[I + 1] == Title)
      Out[unsigned(S)] = Printed[I + 2];
  }
  return Out;
}

// glslangValidator's SPIR-V module of a stage text (OpenGL semantics,
// automatic locations and bindings); empty when it refuses. The arguments
// go to the process as they are: no shell sees them.
std::string spirvOf(const std::string &Text, unsigned Stage,
                    std::string &Error) {
  // The counter keeps the names of concurrent calls in one process apart. The first call for a
  // vertex stage writes route0.vert and reads back route0.vert.spv. The extension is also how
  // glslangValidator learns the stage.
  static std::atomic<unsigned> Count{0};
  std::string Base = (scratchDir().empty() ? std::string(".") : scratchDir()) +
                     "/route" + std::to_string(Count++) + "." +
                     Extensions[Stage];
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the process that reads the file starts.
  std::ofstream(Base, std::ios::binary) << Text;
  std::string Out = Base + ".spv";
  // SPIR-V needs ESSL 3.10 at least: older texts are read as 3.10 (where
  // "average" is a built-in name, so a shader's own is renamed).
  bool Recent = Text.find("#version 310") != std::string::npos ||
                Text.find("#version 320") != std::string::npos;
  std::vector<const char *> Argv = {"glslangValidator", "-G", "--aml", "--amb"};
  if (!Recent)
    Argv.insert(Argv.end(), {"--glsl-version", "310es", "-Daverage=average_"});
  // Argv holds bare pointers into Out and Base, so neither string may change before the spawn. The
  // null pointer ends the list, as posix_spawnp requires.
  Argv.insert(Argv.end(), {"-o", Out.c_str(), Base.c_str(), nullptr});
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Both output streams are discarded, so the exit status and the written file are the whole
  // result. That is why Error can name the stage but not the reason.
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid;
  // posix_spawnp searches PATH and returns the error number itself instead of setting errno. The
  // cast only fits its older signature; the argument strings are not modified.
  int Rc = posix_spawnp(&Pid, "glslangValidator", &Actions, nullptr,
                        const_cast<char *const *>(Argv.data()), environ);
  posix_spawn_file_actions_destroy(&Actions);
  int Status = 0;
  if (Rc != 0) {
    Error = "glslangValidator does not run";
    return "";
  }
  // The module is complete only once the process has ended, so the wait must come before the read.
  waitpid(Pid, &Status, 0);
  // Stays empty when the exit status is not zero, since the test below then stops before readText.
  // Callers take an empty result as the refusal.
  std::string Words;
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || !readText(Out, Words))
    Error = std::string("glslangValidator refuses the ") + Extensions[Stage] +
            " stage";
  std::remove(Base.c_str());
  std::remove(Out.c_str());
  return Words;
}

// The interface variables of a SPIR-V module of one storage class (1 input,
// 3 output) that carry a Location: name, the word index of that location's
// literal, and the locations the variable takes.
struct LocatedVariable {
  std::string Name;
  // An index into the whole module, not the location's value, so that alignVaryingLocations can
  // overwrite the literal in place.
  size_t LocationWord = 0;
  uint32_t Size = 1;
};

// One pass collects names, locations, types and constants by id; they are joined afterwards,
// because a module places names and decorations ahead of the types and variables they refer to.
std::vector<LocatedVariable> locatedVariables(const std::vector<uint32_t> &W,
                                              uint32_t Class) {
  std::map<uint32_t, std::string> Names;
  std::map<uint32_t, size_t> Locations; // id -> word of the literal
  std::map<uint32_t, std::vector<uint32_t>> Types; // id -> its words
  std::map<uint32_t, uint32_t> Constants;          // id -> low word
  std::vector<std::pair<uint32_t, uint32_t>> Vars; // (pointer type, id)
  // The header of a SPIR-V module takes five words, so the first instruction is at word 5.
  for (size_t I = 5; I < W.size();) {
    // The first word of an instruction holds its length in words in the upper half and its opcode
    // in the lower: 0x0004003B is four words of opcode 59, an OpVariable.
    uint32_t Count = W[I] >> 16, Op = W[I] & 0xFFFF;
    // A length of zero would never advance the loop, and one past the end would read outside W.
    // Either ends the scan with what was found so far.
    if (Count == 0 || I + Count > W.size())
      break;
    if (Op == 5 && Count >= 3) { // OpName
      std::string N;
      bool Ended = false;
      for (size_t K = I + 2; K < I + Count && !Ended; ++K)
        for (unsigned B = 0; B < 4 && !Ended; ++B) {
          // Characters are packed four to a word, low byte first, up to a zero byte: 0x00736F70
          // reads as "pos".
          char C = char(W[K] >> (8 * B));
          Ended = C == 0;
          if (!Ended)
            N += C;
        }
      Names[W[I + 1]] = N;
    } else if (Op == 71 && Count >= 4 && W[I + 2] == 30) { // Location
      // Keeps where the literal is; its present value is not needed, since it will be replaced.
      Locations[W[I + 1]] = I + 3;
    } else if (Op >= 20 && Op <= 32 && Count >= 2) { // types
      // The whole instruction is copied, so in sizeOf D[0] holds the opcode, D[1] the type's own
      // id and the operands start at D[2].
      Types[W[I + 1]].assign(W.begin() + I, W.begin() + I + Count);
    } else if (Op == 43 && Count >= 4) { // OpConstant
      // The result id comes after the type id here, unlike in the type instructions. Array lengths
      // are looked up in this map.
      Constants[W[I + 2]] = W[I + 3];
    } else if (Op == 59 && Count >= 4 && W[I + 3] == Class) { // OpVariable
      Vars.push_back({W[I + 1], W[I + 2]});
    }
    I += Count;
  }
  // Locations a type takes: a matrix one per column, an array one per
  // element of its element's size.
  std::function<uint32_t(uint32_t, unsigned)> sizeOf = [&](uint32_t Id,
                                                           unsigned Depth) {
    // An unknown id counts as one location, and the depth limit ends the recursion on types that
    // refer to each other. An array of three mat4 behind a pointer gives 3 * 4 * 1 = 12.
    auto T = Types.find(Id);
    if (T == Types.end() || Depth > 8)
      return 1u;
    const std::vector<uint32_t> &D = T->second;
    uint32_t Op = D[0] & 0xFFFF;
    if (Op == 24 && D.size() >= 4) // OpTypeMatrix
      return D[3] * sizeOf(D[2], Depth + 1);
    if (Op == 28 && D.size() >= 4) { // OpTypeArray
      // The length operand of an array type is the id of a constant, not the number itself. A
      // length that is not a plain OpConstant counts as one element.
      auto C = Constants.find(D[3]);
      return (C == Constants.end() ? 1 : C->second) * sizeOf(D[2], Depth + 1);
    }
    if (Op == 32 && D.size() >= 4) // OpTypePointer
      return sizeOf(D[3], Depth + 1);
    // Scalars and vectors end the recursion here with one location.
    return 1u;
  };
  std::vector<LocatedVariable> Out;
  for (auto [Ty, Id] : Vars) {
    // Variables are matched across stages by name, so one without a name is of no use here.
    // Built-ins carry no Location and drop out as well.
    auto L = Locations.find(Id);
    auto N = Names.find(Id);
    if (L == Locations.end() || N == Names.end() || N->second.empty())
      continue;
    Out.push_back({N->second, L->second, sizeOf(Ty, 0)});
  }
  return Out;
}

} // namespace

// Stages are translated to SPIR-V one at a time, so their automatic locations need not match. This
// renumbers both sides in place: Next's inputs from 0 in their order, the outputs of the same name
// alike, then Prev's remaining outputs. If Next reads a mat3 m and a vec4 c, and Prev writes c, m
// and d, then m gets 0, c gets 3 and d gets 4.
void alignVaryingLocations(std::string &Prev, std::string &Next) {
  // Words are put together byte by byte, low byte first, so the result does not depend on the
  // host's byte order or on the string's alignment.
  auto words = [](const std::string &B) {
    std::vector<uint32_t> W(B.size() / 4);
    for (size_t I = 0; I < W.size(); ++I)
      W[I] = uint32_t(uint8_t(B[4 * I])) | uint32_t(uint8_t(B[4 * I + 1])) << 8 |
             uint32_t(uint8_t(B[4 * I + 2])) << 16 |
             uint32_t(uint8_t(B[4 * I + 3])) << 24;
    return W;
  };
  auto put = [](std::string &B, size_t Word, uint32_t V) {
    for (unsigned K = 0; K < 4; ++K)
      B[4 * Word + K] = char(uint8_t(V >> (8 * K)));
  };
  std::vector<uint32_t> PW = words(Prev), NW = words(Next);
  // A module shorter than its header, or without the SPIR-V magic number in this byte order,
  // leaves both modules as they are.
  if (PW.size() < 5 || NW.size() < 5 || PW[0] != 0x07230203u ||
      NW[0] != 0x07230203u)
    return;
  std::vector<LocatedVariable> Outs = locatedVariables(PW, 3);
  std::vector<LocatedVariable> Ins = locatedVariables(NW, 1);
  uint32_t At = 0;
  // Indices of outputs that already have their location. They are not matched a second time and
  // are skipped by the last loop.
  std::set<size_t> Placed;
  for (const LocatedVariable &In : Ins) {
    for (size_t K = 0; K < Outs.size(); ++K)
      if (Outs[K].Name == In.Name && !Placed.count(K)) {
        put(Prev, Outs[K].LocationWord, At);
        Placed.insert(K);
        break;
      }
    // An input without a matching output still takes its locations, so a later variable cannot
    // land on them.
    put(Next, In.LocationWord, At);
    At += In.Size;
  }
  // Outputs that Next does not read are moved behind its inputs; left at their old numbers they
  // could collide with the new ones.
  for (size_t K = 0; K < Outs.size(); ++K)
    if (!Placed.count(K)) {
      put(Prev, Outs[K].LocationWord, At);
      At += Outs[K].Size;
    }
}

namespace {

// One route's link: per stage its IR and its hardware shader.
struct LinkedStage {
  std::unique_ptr<IrStage> Ir;
  // The stage module's text, and its perturbable load once a set needs it.
  std::string Text;
  // Loaded by spreadOf on first need and kept for the later sets, so a stage whose outputs agree
  // directly never pays for it.
  std::unique_ptr<IrStage> Perturbed;
  MachineShader Machine;
  bool HaveMachine = false;
};

struct LinkedProgram {
  // The map's order is the pipeline order. runIr and checkRoutes rely on it when they take the
  // last entry as the latest stage.
  std::map<unsigned, LinkedStage> Stages;
};

// Reports the first stage that failed to compile, and the link itself only when no stage did.
// Compiles and Stages run in parallel. Just the first line of a log is kept; without a newline,
// substr takes it whole.
std::string linkError(const vglc_tools::CompileClient::LinkOutcome &Out,
                      const std::vector<uint32_t> &Stages) {
  for (size_t I = 0; I < Out.Compiles.size(); ++I)
    if (Out.Compiles[I].Code != 0) {
      std::string Log = Out.Compiles[I].InfoLog;
      size_t NL = Log.find('\n');
      return std::string("the ") + Extensions[Stages[I]] +
             " stage does not compile (code " +
             std::to_string(Out.Compiles[I].Code) + ")" +
             (Log.empty() ? "" : ": " + Log.substr(0, NL));
    }
  std::string Log = Out.InfoLog;
  size_t NL = Log.find('\n');
  return "the program does not link (code " + std::to_string(Out.Code) + ")" +
         (Log.empty() ? "" : ": " + Log.substr(0, NL));
}

// Sets library options ("-name=value") in this process.
bool setLibraryOptions(const std::vector<std::string> &Options,
                       std::string &Error) {
  // The registry belongs to the process, so a value set here outlasts the call. linkRoute
  // therefore applies LibraryDefaults once its link is done.
  auto &Registered = llvm::cl::getRegisteredOptions();
  for (const std::string &O : Options) {
    llvm::StringRef Text(O);
    Text.consume_front("-");
    // "-name=value" gives "name" and "value"; an option without "=" gets an empty value.
    // addOccurrence returns true when it rejects the value, so that case shares the error path
    // with an unknown name.
    auto [Name, Value] = Text.split('=');
    auto It = Registered.find(Name);
    if (It == Registered.end() ||
        It->second->addOccurrence(0, Name, Value)) {
      Error = "the library has no option " + O;
      return false;
    }
  }
  return true;
}

// Reads four bytes, low byte first, at any alignment. Bytes past the end count as zero, which lets
// bufferTextures read a field first and check its bounds later.
uint32_t binaryWord(const std::string &B, size_t At) {
  uint32_t W = 0;
  for (unsigned K = 0; K < 4 && At + K < B.size(); ++K)
    W |= uint32_t(uint8_t(B[At + K])) << (8 * K);
  return W;
}

// Per hardware shader of a program binary, in its order, the texture units
// that its read-only storage buffers are read through: the buffer records
// (symbol kind 8) of the shader's symbol block whose qualifier word has bit
// 20, their texture slot (byte 1 of the slot word), the buffer's binding
// (its UAV slot, byte 3) and the texel format (word 24: 10 RGBA32).
std::vector<std::map<unsigned, ExecEnvironment::BufferTexture>>
bufferTextures(const std::string &Bin) {
  // Gets one element for each table entry taken below, an empty one where the entry's block is
  // refused, because linkRoute pairs this list with the program's objects by index.
  std::vector<std::map<unsigned, ExecEnvironment::BufferTexture>> Out;
  if (Bin.size() < 80)
    return Out;
  uint64_t Count = binaryWord(Bin, 8), Table = binaryWord(Bin, 12);
  // Dividing the remaining space avoids multiplying an unchecked count. With 400 bytes and a table
  // at 80, at most (400 - 80) / 32 = 10 entries pass.
  if (Table > Bin.size() || Count > (Bin.size() - Table) / 32)
    return Out;
  const unsigned Kinds = 19, Buffer = 8, RecordSize = 100;
  for (uint64_t I = 0; I < Count; ++I) {
    size_t E = size_t(Table + 32 * I);
    // Entries of another type add nothing to Out, so they do not shift the numbering of the
    // shaders.
    if (binaryWord(Bin, E) != 4)
      continue;
    uint64_t At = binaryWord(Bin, E + 4), N = binaryWord(Bin, E + 12);
    std::map<unsigned, ExecEnvironment::BufferTexture> Units;
    // The block starts with one count per kind, and the records follow grouped by kind. If the
    // kinds before 8 have counts adding up to 3 and kind 8 has 4, the buffer records are numbers 3
    // to 6.
    uint64_t First = 0, Active = 0;
    for (unsigned K = 0; K < Kinds; ++K) {
      uint32_t A = binaryWord(Bin, size_t(At + 4 * K));
      if (K < Buffer)
        First += A;
      else if (K == Buffer)
        Active = A;
    }
    uint64_t Records = At + 4 * Kinds;
    // The sums are 64 bits wide, so the 32-bit values from the binary cannot wrap them before they
    // are compared with the size.
    if (At + 4 * Kinds > Bin.size() || First + Active > N ||
        Records + RecordSize * N > Bin.size()) {
      Out.push_back({});
      continue;
    }
    for (uint64_t R = First; R < First + Active; ++R) {
      size_t Rec = size_t(Records + RecordSize * R);
      uint32_t Flags = binaryWord(Bin, Rec + 24);
      uint32_t Slots = binaryWord(Bin, Rec + 76);
      if (!(Flags & (1u << 20)))
        continue;
      ExecEnvironment::BufferTexture T;
      // A slot word of 0x05000200 gives binding 5 here and texture unit 2 below.
      T.Binding = Slots >> 24;
      T.Rgba32 = binaryWord(Bin, Rec + 96) == 10;
      Units[(Slots >> 8) & 0xFF] = T;
    }
    Out.push_back(std::move(Units));
  }
  return Out;
}

// Links once and fills P with each stage's IR, module text and, where the binary has one, hardware
// shader. A stage without IR fails the link; a stage without a hardware shader only leaves
// HaveMachine false, which the check functions report themselves.
bool linkRoute(const std::vector<std::string> &Texts,
               const std::vector<uint32_t> &Stages, LinkedProgram &P,
               std::string &Error, const RunOptions &O = {}) {
  vglc_tools::DeviceChip Chip = vglc_tools::defaultDeviceChip();
  // A chip id of zero keeps the default chip, and Family is then ignored too.
  if (O.ChipId) {
    Chip.ChipId = O.ChipId;
    Chip.Family = int32_t(O.Family);
  }
  vglc_tools::CompileClient Client(Chip);
  if (!Client.valid()) {
    Error = "the compiler refused the context";
    return false;
  }
  vglc_tools::ClientSettings Settings;
  for (const std::string &Name : O.ClientOptions)
    if (!vglc_tools::applyClientOption(Name, Settings, Error))
      return false;
  Client.setSettings(Settings);
  if (!setLibraryOptions(O.LibraryOptions, Error))
    return false;
  vglc_tools::CompileClient::LinkRequest Request;
  // The printed modules feed the IR side and the program binary feeds the machine side; both must
  // come from the same link to be comparable.
  Request.StageModules = true;
  Request.ProgramBinary = true;
  Request.Separable = O.Separable;
  auto Out = Client.link(Texts, Stages, "main", Request);
  // Runs before the link's result is looked at, so a failed link also puts the options back and
  // the next link does not inherit them.
  if (!setLibraryOptions(O.LibraryDefaults, Error))
    return false;
  if (!Out.Linked || Out.Code != 0) {
    Error = linkError(Out, Stages);
    return false;
  }
  std::map<unsigned, std::string> Modules = stageModules(Out.Printed);
  for (uint32_t S : Stages) {
    auto M = Modules.find(S);
    if (M == Modules.end()) {
      Error = std::string("the link printed no stage module of the ") +
              Extensions[S] + " stage";
      return false;
    }
    std::string Why;
    auto Ir = IrStage::load(M->second, S, Why);
    if (!Ir) {
      Error = std::string(HwNames[S]) + ": " + Why;
      return false;
    }
    P.Stages[S].Ir = std::move(Ir);
    // The text is kept because spreadOf loads it a second time in perturbable form, and
    // linkStageModules hands it out.
    P.Stages[S].Text = M->second;
  }
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Why;
  if (!vglc_tools::listProgramObjects(Out.ProgramBinary.data(),
                                      uint32_t(Out.ProgramBinary.size()),
                                      Objects, Why)) {
    Error = "program binary: " + Why;
    return false;
  }
  auto Units = bufferTextures(Out.ProgramBinary);
  // Objects, ShaderTypes, Units and Metadata describe the same hardware shader at the same index,
  // so entries may be skipped here but not removed from one list alone.
  for (size_t I = 0; I < Objects.size() && I < Out.ShaderTypes.size(); ++I) {
    uint32_t T = Out.ShaderTypes[I];
    // The binning vertex shader is a second, partial vertex shader.
    if (T > 5 || Objects[I].Name.find("-binning") != std::string::npos)
      continue;
    auto It = P.Stages.find(T);
    // Ignores hardware shaders of stages that were not asked for, and keeps the first one of a
    // stage when there are several.
    if (It == P.Stages.end() || It->second.HaveMachine)
      continue;
    It->second.Machine.Stage = T;
    auto Size = It->second.Ir->groupSize();
    // A zero dimension becomes 1, so the number of lanes in a group never multiplies out to zero.
    for (unsigned D = 0; D < 3; ++D)
      It->second.Machine.GroupSize[D] = Size[D] ? Size[D] : 1;
    It->second.Machine.Object = Objects[I].Bytes;
    if (I < Units.size())
      It->second.Machine.BufferTextures = Units[I];
    // When the metadata is missing, the reference binds to a temporary empty string, which lives
    // until the end of this iteration.
    const std::string &B = I < Out.Metadata.size() ? Out.Metadata[I] : "";
    It->second.Machine.Metadata.assign(B.begin(), B.end());
    It->second.HaveMachine = true;
  }
  return true;
}

// "<k>", or "<k> view <v>" for a multiview program.
std::string setLabel(const RunOptions &O, unsigned K, unsigned View) {
  return std::to_string(K) +
         (O.Views > 1 ? " view " + std::to_string(View) : std::string());
}

// The IR side of every stage over set K; false with Error. For the routes'
// comparison (UnitBlind) the fragment stage's inputs come from what the
// stage before it wrote, since each route lays out its varyings its own way.
bool runIr(LinkedProgram &P, const RunOptions &O, unsigned K,
           std::map<unsigned, StageRun> &Runs,
           std::map<unsigned, ExecEnvironment> &Envs, std::string &Error,
           bool UnitBlind = false, unsigned View = 0) {
  // Stages run in ascending order, so when the fragment stage is reached the last entry of Runs is
  // the stage before it.
  for (auto &[S, L] : P.Stages) {
    // A fresh environment is built from the seed and set number alone, so another link can be run
    // over the same set by constructing it again.
    ExecEnvironment Env(O.Seed, K);
    Env.setView(View);
    Env.setSameTextureOnEveryUnit(UnitBlind);
    // Comes from the machine side's buffer records, so that both sides see a storage buffer behind
    // the same texture units.
    for (const auto &[Unit, T] : L.Machine.BufferTextures)
      Env.setBufferTexture(Unit, T);
    // Lane 0 of the earlier stage supplies the varyings. Without an earlier stage or without
    // lanes, the environment's own values stay in use.
    if (UnitBlind && S == 4 && !Runs.empty() && Runs.rbegin()->first < 4 &&
        !Runs.rbegin()->second.Lanes.empty())
      for (const auto &[Key, Bits] : Runs.rbegin()->second.Lanes[0].Outputs)
        Env.setVarying(Key.first, Key.second, Bits);
    // Must come before the run: the stage's module decides where its uniforms lie in the
    // environment.
    L.Ir->layoutUniforms(Env);
    StageRun R;
    std::string Why;
    if (!L.Ir->run(Env, R, Why)) {
      Error = std::string(HwNames[S]) + " set " + setLabel(O, K, View) +
              ": " + Why;
      return false;
    }
    Runs[S] = std::move(R);
    // Kept for the caller, which runs the machine side and the perturbed runs over this same
    // environment.
    Envs.emplace(S, std::move(Env));
  }
  return true;
}

// The spread of stage St's outputs on one set: its run R and the runs of
// its perturbable load over the same environment, each shaped as R was.
bool spreadOf(LinkedStage &L, unsigned St, const ExecEnvironment &Env,
              const StageRun &R, uint64_t Seed, unsigned Set, Spread &Out,
              std::string &Error,
              const std::function<void(StageRun &)> &Shape = {}) {
  if (!L.Perturbed) {
    std::string Why;
    L.Perturbed = IrStage::load(L.Text, St, Why, true);
    if (!L.Perturbed) {
      Error = std::string(HwNames[St]) + ": the perturbable load fails: " + Why;
      return false;
    }
  }
  // The unperturbed run belongs to the spread as well, so the spread holds a value even where the
  // perturbed runs shift away from it.
  Out.add(R);
  addPerturbedRuns(*L.Perturbed, Env, Seed, Set, Out, Shape);
  return true;
}

// Compares B's lanes against A (stage St of L, on set K labelled Set); an
// output beyond its bound is judged again by the spread of L's perturbed
// runs over Env. True when they agree; else V holds the verdict.
bool compareBySpread(LinkedStage &L, unsigned St, const ExecEnvironment &Env,
                     const StageRun &A, const std::vector<LaneOutputs> &B,
                     const std::map<OutputKey, std::pair<unsigned, std::string>>
                         *Writer,
                     const char *NameA, const char *NameB,
                     const std::string &Set, const RunOptions &O, unsigned K,
                     Verdict &V,
                     const std::function<void(StageRun &)> &Shape = {}) {
  std::string Line, Error;
  // The direct comparison comes first because it is cheap; the perturbed runs are made only when
  // it fails.
  if (compareLanes(HwNames[St], Set, A, B, Writer, NameA, NameB, Line))
    return true;
  Spread Sp;
  if (!spreadOf(L, St, Env, A, O.Seed, K, Sp, Error, Shape)) {
    V.O = Outcome::Error;
    V.Line = "error: " + Error;
    return false;
  }
  // The second comparison widens the bounds by the spread and counts in V.BySpread the outputs
  // accepted that way. Line then describes what still differs.
  if (compareLanes(HwNames[St], Set, A, B, Writer, NameA, NameB, Line, &Sp,
                   &V.BySpread))
    return true;
  V.O = Outcome::Differ;
  V.Line = Line;
  return false;
}

// Counts the outputs of lane 0 in each stage: a vertex stage with 8 and a fragment stage with 4
// give 12. A stage without lanes adds nothing.
unsigned countOutputs(const std::map<unsigned, StageRun> &Runs) {
  unsigned N = 0;
  for (const auto &[S, R] : Runs)
    if (!R.Lanes.empty())
      N += unsigned(R.Lanes[0].Outputs.size());
  return N;
}

// V as the verdict of outputs that agree on every one of Sets sets.
Verdict agreed(Verdict V, unsigned Sets) {
  // V is taken by value, so the counts collected during the check carry over into the final
  // verdict.
  V.O = Outcome::Agree;
  V.Line = "agree: " + std::to_string(V.Outputs) + " outputs x " +
           std::to_string(Sets) + " sets";
  if (V.BySpread)
    V.Line += " (" + std::to_string(V.BySpread) +
              " by their spread over " + std::to_string(PerturbedRuns) +
              " perturbed runs)";
  return V;
}

// IR against machine over every set (and view) of one linked route.
Verdict checkRoute(LinkedProgram &P, const RunOptions &O) {
  Verdict V;
  std::string MachineWhy;
  bool MachineMissing = false;
  for (unsigned K = 0; K < O.Sets; ++K)
    for (unsigned View = 0; View < O.Views; ++View) {
      std::map<unsigned, StageRun> Runs;
      std::map<unsigned, ExecEnvironment> Envs;
      std::string Error;
      if (!runIr(P, O, K, Runs, Envs, Error, false, View)) {
        V.O = Outcome::Error;
        V.Line = "error: " + Error;
        return V;
      }
      // Overwritten for each set and view, so the verdict shows the count of the last one, not a
      // sum.
      V.Outputs = countOutputs(Runs);
      for (auto &[S, L] : P.Stages) {
        if (!L.HaveMachine) {
          V.O = Outcome::Error;
          V.Line = std::string("error: ") + HwNames[S] +
                   ": the link result has no hardware shader of the stage";
          return V;
        }
        MachineRun M;
        std::string Why;
        MachineStatus St =
            runMachineShader(L.Machine, Envs.at(S), L.Ir->lanes(), M, Why);
        if (St == MachineStatus::NotAvailable) {
          // The loop goes on without a machine interpreter, so the IR side still runs over the
          // remaining sets and its errors are still found. The verdict becomes NotRun only after
          // the loops.
          MachineMissing = true;
          MachineWhy = Why;
          continue;
        }
        std::string Set = setLabel(O, K, View);
        if (St == MachineStatus::Failed) {
          V.O = Outcome::Differ;
          V.Line = std::string("differ: ") + HwNames[S] + " set " + Set +
                   ": the machine run fails: " + Why;
          return V;
        }
        if (!compareBySpread(L, S, Envs.at(S), Runs[S], M.Lanes, &M.Writer,
                             "ir", "machine", Set, O, K, V))
          return V;
      }
    }
  if (MachineMissing) {
    V.O = Outcome::NotRun;
    V.Line = "not run: machine side: " + MachineWhy +
             " (IR side: " + std::to_string(V.Outputs) + " outputs x " +
             std::to_string(O.Sets) + " sets)";
    return V;
  }
  return agreed(V, O.Sets);
}

// The machine side of Option's objects against the IR of Default's stage
// modules, view by view; each machine run reads the constants its own
// link's module places.
Verdict checkAgainstIr(LinkedProgram &Default, LinkedProgram &Option,
                       const RunOptions &O) {
  Verdict V;
  for (unsigned K = 0; K < O.Sets; ++K)
    for (unsigned View = 0; View < O.Views; ++View) {
      std::map<unsigned, StageRun> Runs;
      std::map<unsigned, ExecEnvironment> Envs;
      std::string Error;
      if (!runIr(Default, O, K, Runs, Envs, Error, false, View)) {
        V.Line = "error: " + Error;
        return V;
      }
      V.Outputs = countOutputs(Runs);
      std::string Set = setLabel(O, K, View);
      for (auto &[S, L] : Default.Stages) {
        auto It = Option.Stages.find(S);
        if (It == Option.Stages.end() || !It->second.HaveMachine) {
          V.Line = std::string("error: ") + HwNames[S] +
                   ": the option's link result has no hardware shader of "
                   "the stage";
          return V;
        }
        // Uses the same seed, set and view as Default's run, but lets Option's module place the
        // uniforms: the two links may lay out their constants differently, and Default's
        // environment would then put values where Option's objects do not read them.
        ExecEnvironment Env(O.Seed, K);
        Env.setView(View);
        It->second.Ir->layoutUniforms(Env);
        MachineRun M;
        std::string Why;
        MachineStatus St = runMachineShader(It->second.Machine, Env,
                                            L.Ir->lanes(), M, Why);
        if (St == MachineStatus::NotAvailable) {
          V.O = Outcome::NotRun;
          V.Line = "not run: machine side: " + Why;
          return V;
        }
        if (St == MachineStatus::Failed) {
          V.O = Outcome::Differ;
          V.Line = std::string("differ: ") + HwNames[S] + " set " + Set +
                   ": the option's machine run fails: " + Why;
          return V;
        }
        // Objects that write a position per view are reduced to the one of this view, since the IR
        // run being compared has a single gl_Position.
        if (!M.ViewPositions.empty() && !selectView(M, View)) {
          V.O = Outcome::Differ;
          V.Line = std::string("differ: ") + HwNames[S] + " set " + Set +
                   ": the option's objects write " +
                   std::to_string(M.ViewPositions.size()) +
                   " positions, none for the view";
          return V;
        }
        // The spread comes from Default's IR over Default's environment, because that is the
        // reference side here.
        if (!compareBySpread(L, S, Envs.at(S), Runs[S], M.Lanes, &M.Writer,
                             "default", "option", Set, O, K, V))
          return V;
      }
    }
  return agreed(V, O.Sets);
}

// The IR of the GLSL route against the IR of the SPIR-V route.
Verdict checkRoutes(LinkedProgram &G, LinkedProgram &Sp, const RunOptions &O) {
  Verdict V;
  for (unsigned K = 0; K < O.Sets; ++K) {
    std::map<unsigned, StageRun> RG, RS;
    std::map<unsigned, ExecEnvironment> EG, ES;
    std::string Error;
    // The last argument turns on UnitBlind, as the two routes may number their texture units
    // differently and would otherwise sample different contents.
    if (!runIr(G, O, K, RG, EG, Error, true) ||
        !runIr(Sp, O, K, RS, ES, Error, true)) {
      V.O = Outcome::Error;
      V.Line = "error: " + Error;
      return V;
    }
    // The varyings between stages are each route's own layout: the routes
    // compare what leaves the program.
    unsigned Last = RG.empty() ? 0 : RG.rbegin()->first;
    for (auto &[S, R] : RG)
      if (S != Last) {
        // Dropped on both sides, and before the outputs are counted, so the verdict's number
        // covers only what is compared.
        dropLocatedOutputs(R);
        dropLocatedOutputs(RS[S]);
      }
    V.Outputs = countOutputs(RG);
    for (auto &[S, R] : RG) {
      // Brings both runs to common output names by location; compareLanes matches outputs by name,
      // and the front ends may name them differently.
      nameByLocation(R, RS[S]);
      // Two front ends' orders of the same operations: the GLSL route's
      // perturbed runs give the spread, shaped as its run was.
      auto Shape = [&, S = S](StageRun &P) {
        // The perturbed runs must lose the same outputs as the run they are measured against.
        if (S != Last)
          dropLocatedOutputs(P);
      };
      // There is no writer table to pass, since both sides are IR runs and no machine instruction
      // can be named.
      if (!compareBySpread(G.Stages.at(S), S, EG.at(S), R, RS[S].Lanes,
                           nullptr, "glsl", "spirv", setLabel(O, K, 0), O, K,
                           V, Shape))
        return V;
    }
  }
  return agreed(V, O.Sets);
}

// The machine side of Option's objects against Default's, on the inputs
// and lanes of Default's IR.
Verdict checkOption(LinkedProgram &Default, LinkedProgram &Option,
                    const RunOptions &O) {
  Verdict V;
  for (unsigned K = 0; K < O.Sets; ++K) {
    std::map<unsigned, StageRun> Runs;
    std::map<unsigned, ExecEnvironment> Envs;
    std::string Error;
    if (!runIr(Default, O, K, Runs, Envs, Error)) {
      V.Line = "error: " + Error;
      return V;
    }
    V.Outputs = countOutputs(Runs);
    for (auto &[S, L] : Default.Stages) {
      auto It = Option.Stages.find(S);
      if (!L.HaveMachine || It == Option.Stages.end() ||
          !It->second.HaveMachine) {
        V.Line = std::string("error: ") + HwNames[S] +
                 ": a link result has no hardware shader of the stage";
        return V;
      }
      MachineRun A, B;
      std::string WhyA, WhyB;
      // Both machine runs get the same environment and lane count, so a difference can only come
      // from the objects and their metadata.
      MachineStatus SA =
          runMachineShader(L.Machine, Envs.at(S), L.Ir->lanes(), A, WhyA);
      MachineStatus SB = runMachineShader(It->second.Machine, Envs.at(S),
                                          L.Ir->lanes(), B, WhyB);
      if (SA == MachineStatus::NotAvailable ||
          SB == MachineStatus::NotAvailable) {
        V.O = Outcome::NotRun;
        V.Line = "not run: machine side: " +
                 (SA == MachineStatus::NotAvailable ? WhyA : WhyB);
        return V;
      }
      std::string At = std::string("differ: ") + HwNames[S] + " set " +
                       std::to_string(K) + ": ";
      if (SA == MachineStatus::Failed || SB == MachineStatus::Failed) {
        // Two failing runs count as a difference too, even with equal messages, because no outputs
        // were compared.
        V.O = Outcome::Differ;
        // With both failing, whether the option's objects stop alike.
        std::string Option =
            SB != MachineStatus::Failed ? "the option's objects run"
            : WhyB == WhyA              ? "the option's objects alike"
                                        : "the option's objects: " + WhyB;
        V.Line = At + (SA == MachineStatus::Failed
                           ? "the default objects' machine run fails: " +
                                 WhyA + " (" + Option + ")"
                           : "the option's machine run fails: " + WhyB);
        return V;
      }
      // Copies the IR run for what it records besides the lanes, then puts the default objects'
      // lanes in place of its own, so compareLanes measures machine against machine.
      StageRun Reference = Runs[S];
      Reference.Lanes = A.Lanes;
      std::string Line;
      // No spread is passed here, so an output beyond its bound is a difference at once.
      if (!compareLanes(HwNames[S], setLabel(O, K, 0), Reference, B.Lanes,
                        &B.Writer, "default",
                       "option", Line)) {
        V.O = Outcome::Differ;
        V.Line = Line;
        return V;
      }
    }
  }
  return agreed(V, O.Sets);
}

} // namespace

namespace {
// Links the program without (O) and with (With) the option; false with
// V's line naming the link that failed.
bool linkBoth(const std::vector<std::string> &Texts,
              const std::vector<uint32_t> &Stages, const RunOptions &O,
              const RunOptions &With, LinkedProgram &Default,
              LinkedProgram &Option, Verdict &V) {
  std::string Error;
  if (!linkRoute(Texts, Stages, Default, Error, O)) {
    V.Line = "error: " + Error;
    return false;
  }
  if (!linkRoute(Texts, Stages, Option, Error, With)) {
    V.Line = "error: with the option: " + Error;
    return false;
  }
  return true;
}
} // namespace

Verdict runOptionAgainstDefault(const std::vector<std::string> &Texts,
                                const std::vector<uint32_t> &Stages,
                                const RunOptions &O, const RunOptions &With) {
  Verdict V;
  LinkedProgram Default, Option;
  if (!linkBoth(Texts, Stages, O, With, Default, Option, V))
    return V;
  return checkOption(Default, Option, O);
}

Verdict runOptionAgainstIr(const std::vector<std::string> &Texts,
                           const std::vector<uint32_t> &Stages,
                           const RunOptions &O, const RunOptions &With) {
  Verdict V;
  LinkedProgram Default, Option;
  if (!linkBoth(Texts, Stages, O, With, Default, Option, V))
    return V;
  // With may carry its own number of views; taking O's makes both checks below cover the same
  // ones.
  RunOptions W = With;
  W.Views = O.Views;
  // The option's objects must first agree with their own IR. A failure here lies within that link,
  // while one in checkAgainstIr lies between the two links. A NotRun result is also returned as it
  // is.
  Verdict Own = checkRoute(Option, W);
  if (Own.O != Outcome::Agree)
    return Own;
  return checkAgainstIr(Default, Option, O);
}

int stageOfFile(const std::string &Path) {
  size_t Dot = Path.rfind('.');
  size_t Slash = Path.rfind('/');
  // A dot inside a directory name is no extension: in "dir.vert/shader" the dot is at 3 and the
  // slash at 8, so the result is -1.
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
    return -1;
  std::string Ext = Path.substr(Dot + 1);
  for (int S = 0; S < 6; ++S)
    if (Ext == Extensions[S])
      return S;
  return -1;
}

bool enterScratchDirectory() {
  // A second call changes nothing, so the directory is made and its removal registered once.
  if (!scratchDir().empty())
    return true;
  std::error_code EC;
  fs::path Tmp = fs::temp_directory_path(EC);
  if (EC)
    return false;
  std::string Pattern = (Tmp / "vgpu-exec.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so Pattern names the new directory from here on.
  if (!mkdtemp(Pattern.data()))
    return false;
  // Changes the working directory of the whole process; relative paths opened later resolve inside
  // the scratch directory.
  if (chdir(Pattern.c_str()) != 0)
    return false;
  // Set after both steps have succeeded, so a failure leaves scratchDir empty.
  scratchDir() = Pattern;
  // scratchDir's string was constructed by the calls above, before this registration, so it is
  // destroyed after the handler has run. The error code overload keeps remove_all from throwing
  // during exit.
  std::atexit([] {
    std::error_code E;
    fs::remove_all(scratchDir(), E);
  });
  return true;
}

bool linkStageModules(const std::vector<std::string> &Texts,
                      const std::vector<uint32_t> &Stages,
                      const RunOptions &O,
                      std::map<unsigned, std::string> &Modules,
                      std::string &Error) {
  std::vector<std::string> Inputs = Texts;
  if (O.R == Route::Spirv) {
    const std::vector<std::string> &Own =
        O.SpirvTexts.empty() ? Texts : O.SpirvTexts;
    for (size_t I = 0; I < Texts.size(); ++I) {
      Inputs[I] = spirvOf(Own.at(I), Stages[I], Error);
      if (Inputs[I].empty())
        return false;
    }
    // Aligns neighbouring stages that ascend in the pipeline. Each step changes the outputs of one
    // module and the inputs of the next, so a later pair does not undo an earlier one.
    for (size_t I = 0; I + 1 < Inputs.size(); ++I)
      if (Stages[I + 1] > Stages[I])
        alignVaryingLocations(Inputs[I], Inputs[I + 1]);
  }
  LinkedProgram P;
  if (!linkRoute(Inputs, Stages, P, Error, O))
    return false;
  // Cleared only after the link has succeeded, so on failure the caller's map keeps its old
  // contents.
  Modules.clear();
  for (const auto &[S, L] : P.Stages)
    Modules[S] = L.Text;
  return true;
}

Verdict runProgramTexts(const std::vector<std::string> &Texts,
                        const std::vector<uint32_t> &Stages,
                        const RunOptions &O) {
  Verdict V;
  LinkedProgram Glsl, Spirv;
  std::string Error;
  // Skipped when only the SPIR-V route is wanted; Glsl then stays empty and is not used below.
  if (O.R != Route::Spirv && !linkRoute(Texts, Stages, Glsl, Error, O)) {
    V.Line = "error: " + Error;
    return V;
  }
  if (O.R != Route::Glsl) {
    // Separate texts may be given for this route; they must be in the same order as Stages, since
    // both are indexed together.
    const std::vector<std::string> &Own =
        O.SpirvTexts.empty() ? Texts : O.SpirvTexts;
    std::vector<std::string> Modules;
    for (size_t I = 0; I < Texts.size(); ++I) {
      Modules.push_back(spirvOf(Own.at(I), Stages[I], Error));
      if (Modules.back().empty()) {
        V.Line = "error: " + Error;
        return V;
      }
    }
    for (size_t I = 0; I + 1 < Modules.size(); ++I)
      if (Stages[I + 1] > Stages[I])
        alignVaryingLocations(Modules[I], Modules[I + 1]);
    if (!linkRoute(Modules, Stages, Spirv, Error, O)) {
      V.Line = "error: SPIR-V route: " + Error;
      return V;
    }
  }
  if (O.R == Route::Glsl)
    return checkRoute(Glsl, O);
  if (O.R == Route::Spirv)
    return checkRoute(Spirv, O);
  // Both: the routes' IR against each other, then each against its objects.
  Verdict R = checkRoutes(Glsl, Spirv, O);
  // When the routes' IR already differs, the checks against the machine side are not started.
  if (R.O != Outcome::Agree)
    return R;
  Verdict A = checkRoute(Glsl, O);
  // A missing interpreter on the GLSL side does not stop the SPIR-V check. B is returned only when
  // it differs or fails; otherwise the GLSL route's verdict and its counts stand for both.
  if (A.O == Outcome::Agree || A.O == Outcome::NotRun) {
    Verdict B = checkRoute(Spirv, O);
    if (B.O != Outcome::Agree && B.O != Outcome::NotRun)
      return B;
  }
  return A;
}

Verdict runProgram(const std::vector<std::string> &Files, const RunOptions &O) {
  std::vector<std::string> Texts;
  std::vector<uint32_t> Stages;
  // The order of Files becomes the order of the stages, with each stage taken from the file's
  // extension. The first file with an unknown extension or that cannot be read ends the run before
  // anything is linked.
  for (const std::string &F : Files) {
    int S = stageOfFile(F);
    std::string T;
    if (S < 0 || !readText(F, T)) {
      Verdict V;
      V.Line = "error: cannot read '" + F + "'";
      return V;
    }
    Texts.push_back(T);
    Stages.push_back(uint32_t(S));
  }
  return runProgramTexts(Texts, Stages, O);
}

} // namespace vglc_exec
