//===- vglcc.cpp - Command-line client of the vglc compiler --------------===//
//
// Drives libvglc.so through its exported interface only, the way a graphics
// driver does.
//
//===----------------------------------------------------------------------===//
#include "../ReadWholeFile.h"
#include "ClientOptions.h"
#include "CompileClient.h"
#include "ProgramObjects.h"
#include "vglc/vglc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *Usage =
    "usage: vglcc [options]\n"
    "       vglcc compile [DEVICE] [-S stage] [-e entry] [-o OUT] FILE...\n"
    "       vglcc link [DEVICE] [--separable] [-o DIR] [--disassemble]\n"
    "                  [--stats] [--metadata] [--dump-hw] FILE...\n"
    "\n"
    "commands:\n"
    "  compile     compile GLSL ES shaders and print their info logs; the "
    "stage\n"
    "              comes from the file extension (.vert .tesc .tese .geom "
    ".frag\n"
    "              .comp) or from -S with one of those names; a file that\n"
    "              begins with the SPIR-V magic word is a SPIR-V module whose\n"
    "              entry point -e names (default main); with -o the module\n"
    "              of the one FILE is written to OUT as LLVM bitcode; the\n"
    "              FILE - is standard input (with -S), the OUT - standard\n"
    "              output (status lines and logs then go to standard error)\n"
    "  link        compile the files as compile does and link them as one\n"
    "              program; prints the link's verdict and its info log; with\n"
    "              -o each stage module as the backend would take it is\n"
    "              written to DIR/<file name>.ll (DIR is created when\n"
    "              missing) and each hardware shader's GPU object of the\n"
    "              program to DIR/N-STAGE.o (N its place, STAGE VS, PS, CS,\n"
    "              GS, HS or DS, -binning after the binning vertex\n"
    "              shader's); nothing else is written. These switches show,\n"
    "              per hardware shader of the result, in its order, under a\n"
    "              line \"== N-STAGE ==\":\n"
    "  --disassemble  its listing, one line per instruction\n"
    "  --stats     its statistics record (a CSV header and a value line)\n"
    "  --metadata  its metadata, as the hardware-shader dump prints it\n"
    "  --dump-hw   prints the link's hardware-shader dumps (dump option 8)\n"
    "  --separable link a separable program and validate it alone\n"
    "              (VGLCValidateProgram); its verdict follows the link's\n"
    "\n"
    "DEVICE switches (compile and link, each may repeat):\n"
    "  --chip ID   the chip identifier of the client interface (decimal or\n"
    "              0x hexadecimal; default 0x05050100) and its family, the\n"
    "              generation less 3 (0x05...... is Mk3, family 2)\n"
    "  --option NAME[=VALUE]\n"
    "              sets a named bit or field of the shader options' option\n"
    "              words (enablePreamble, enablePredication,\n"
    "              constantRAMMode=2, ...; a flag takes 0 or 1, default 1)\n"
    "              or a code-generation option of the debug-control word\n"
    "              (validateObject, skipCodeGen); --option help lists them\n"
    "\n"
    "options:\n"
    "  --version   print the compiler version and the result of the version "
    "check\n"
    "  --help      print this text\n";

int printVersion() {
  unsigned Major = 0, Minor = 0;
  VGLCGetCompilerVersion(Major, Minor);
  unsigned Check = VGLCCompilerVersionCheck(Major, Minor);
  std::printf("vglc compiler version %u.%u\n", Major, Minor);
  std::printf("version check %u.%u: %u (%s)\n", Major, Minor, Check,
              Check == 0 ? "compatible" : "incompatible");
  return Check == 0 ? 0 : 1;
}

int usageError(const std::string &Message) {
  std::fprintf(stderr, "vglcc: %s\n%s", Message.c_str(), Usage);
  return 2;
}

// The device switches of a command: --chip and --option.
struct DeviceSwitches {
  vglc_tools::DeviceChip Chip = vglc_tools::defaultDeviceChip();
  vglc_tools::ClientSettings Settings;
};

// Takes argv[I] (and its value) when it is a device switch: 1 taken, 0 not
// one, 2 (with the message printed) a usage error, 3 a listing printed.
int takeDeviceSwitch(int argc, char **argv, int &I, DeviceSwitches &D) {
  std::string A = argv[I];
  std::string Value;
  bool Inline = false;
  for (const char *Name : {"--chip", "--option"}) {
    std::string Prefix = std::string(Name) + "=";
    if (A.rfind(Prefix, 0) == 0) {
      Value = A.substr(Prefix.size());
      A = Name;
      Inline = true;
    }
  }
  if (A != "--chip" && A != "--option")
    return 0;
  if (!Inline) {
    if (I + 1 >= argc || !*argv[I + 1]) {
      usageError(A == "--chip" ? "--chip needs a chip identifier"
                               : "--option needs NAME or NAME=VALUE");
      return 2;
    }
    Value = argv[++I];
  }
  std::string Error;
  if (A == "--chip") {
    if (!vglc_tools::parseDeviceChip(Value, D.Chip, Error)) {
      usageError(Error);
      return 2;
    }
    return 1;
  }
  if (Value == "help") {
    for (const std::string &N : vglc_tools::clientOptionNames())
      std::printf("%s\n", N.c_str());
    return 3;
  }
  if (!vglc_tools::applyClientOption(Value, D.Settings, Error)) {
    usageError(Error);
    return 2;
  }
  return 1;
}

// The file name that stands for standard input or output.
bool isStdStream(const std::string &Path) { return Path == "-"; }

// Reads a whole file ("-": standard input); on failure Error holds the
// reason.
bool readFile(const std::string &Path, std::string &Text, std::string &Error) {
  if (isStdStream(Path))
    return vglc_tools::readWholeStream(stdin, Text, Error);
  return vglc_tools::readWholeFile(Path, Text, Error);
}

// Writes Bytes to Path ("-": standard output) whole; false (with the reason
// on stderr) otherwise.
bool writeFile(const std::string &Path, const char *Data, size_t Size) {
  if (isStdStream(Path)) {
    if (std::fwrite(Data, 1, Size, stdout) == Size && std::fflush(stdout) == 0)
      return true;
    std::fprintf(stderr, "vglcc: cannot write the module to standard output\n");
    return false;
  }
  std::ofstream OS(Path, std::ios::binary | std::ios::trunc);
  if (OS)
    OS.write(Data, std::streamsize(Size));
  if (OS)
    OS.close();
  if (!OS) {
    std::fprintf(stderr, "vglcc: cannot write '%s'\n", Path.c_str());
    return false;
  }
  return true;
}

bool writeFile(const std::string &Path, const std::string &Bytes) {
  return writeFile(Path, Bytes.data(), Bytes.size());
}

// The info log with the front end's source-string index 0 ("ERROR: 0:5:")
// replaced by the file name ("ERROR: bad.vert:5:"): vglcc hands each file
// over as one source string.
std::string nameSourceInLog(const std::string &Log, const std::string &Name) {
  std::string Out;
  size_t Begin = 0;
  while (Begin < Log.size()) {
    size_t End = Log.find('\n', Begin);
    End = End == std::string::npos ? Log.size() : End + 1;
    std::string Line = Log.substr(Begin, End - Begin);
    // A location stands first on the line or after a "SEVERITY: " prefix.
    size_t At = 0;
    size_t Colon = Line.find(": ");
    if (Colon != std::string::npos && Line.compare(0, 2, "0:") != 0 &&
        Line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == Colon)
      At = Colon + 2;
    size_t Digits = At + 2;
    size_t After = Line.find_first_not_of("0123456789", Digits);
    if (Line.compare(At, 2, "0:") == 0 && After != std::string::npos &&
        After > Digits && Line[After] == ':')
      Line.replace(At, 1, Name);
    Out += Line;
    Begin = End;
  }
  return Out;
}

// Prints a compiler log once: the info log, then what the compiler printed
// that the log does not hold; with a SourceName, locations in the source
// name it.
void printLogs(const std::string &InfoLog,
               const std::vector<std::string> &Printed, std::FILE *To = stdout,
               const std::string &SourceName = "") {
  auto Named = [&](const std::string &Text) {
    return SourceName.empty() ? Text : nameSourceInLog(Text, SourceName);
  };
  if (!InfoLog.empty())
    vglc_tools::CompileClient::writePrinted(Named(InfoLog), To);
  for (const std::string &P : Printed)
    if (P.empty() || InfoLog.find(P) == std::string::npos)
      vglc_tools::CompileClient::writePrinted(Named(P), To);
}

void refusedContext(const DeviceSwitches &D) {
  std::fprintf(stderr,
               "vglcc: the compiler refused the context (chip 0x%08x, family "
               "%d)\n",
               D.Chip.ChipId, D.Chip.Family);
}

// vglcc compile [-S stage] [-o OUT] FILE...: 0 when every file compiled (and
// OUT was written), 1 when one failed or could not be read or written, 2 for
// a usage error.
int runCompile(int argc, char **argv) {
  int ForcedStage = -1;
  const char *EntryPoint = "main";
  std::string Output;
  bool HaveOutput = false;
  std::vector<std::string> Files;
  DeviceSwitches Device;
  for (int I = 2; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (int T = takeDeviceSwitch(argc, argv, I, Device)) {
      if (T == 1)
        continue;
      return T == 3 ? 0 : 2;
    }
    if (A == "-e") {
      if (I + 1 >= argc)
        return usageError("-e needs an entry-point name");
      EntryPoint = argv[++I];
    } else if (A == "-S") {
      if (I + 1 >= argc)
        return usageError("-S needs a stage");
      ForcedStage = vglc_tools::stageFromName(argv[++I]);
      if (ForcedStage < 0)
        return usageError("unknown stage '" + std::string(argv[I]) + "'");
    } else if (A == "-o") {
      if (I + 1 >= argc || argv[I + 1][0] == '\0')
        return usageError("-o needs a file");
      Output = argv[++I];
      HaveOutput = true;
    } else if (A.size() > 1 && A[0] == '-') {
      return usageError("unknown option '" + A + "'");
    } else {
      Files.push_back(A);
    }
  }
  if (Files.empty())
    return usageError("compile needs at least one file");
  if (HaveOutput && Files.size() != 1)
    return usageError("-o takes the module of exactly one file");
  std::vector<int> Stages;
  for (const std::string &F : Files) {
    int Stage = ForcedStage >= 0 ? ForcedStage : vglc_tools::stageFromPath(F);
    if (Stage < 0)
      return usageError("no stage for '" + F + "': use -S or a stage extension");
    Stages.push_back(Stage);
  }

  // With the module on standard output, everything else goes to stderr.
  std::FILE *Log = HaveOutput && isStdStream(Output) ? stderr : stdout;
  vglc_tools::CompileClient Client(Device.Chip);
  if (!Client.valid()) {
    refusedContext(Device);
    return 1;
  }
  Client.setSettings(Device.Settings);
  int Failed = 0;
  for (size_t I = 0; I < Files.size(); ++I) {
    const std::string &F = Files[I];
    const char *Name = isStdStream(F) ? "<stdin>" : F.c_str();
    std::string Source, Error;
    if (!readFile(F, Source, Error)) {
      std::fprintf(stderr, "vglcc: cannot read '%s': %s\n", Name,
                   Error.c_str());
      ++Failed;
      continue;
    }
    vglc_tools::CompileOutcome Out =
        Client.compile(Source, Stages[I], EntryPoint, HaveOutput);
    // The status line names the file; the log of that file follows it.
    if (Out.Code == 0) {
      std::fprintf(Log, "%s: %s shader compiled (IR shader of %u bytes)\n",
                   Name, vglc_tools::stageLabel(Stages[I]), Out.IRShaderSize);
    } else {
      std::fprintf(Log, "%s: %s shader failed with code %u\n", Name,
                   vglc_tools::stageLabel(Stages[I]), Out.Code);
      ++Failed;
    }
    // A failed compile also prints its log through the callback: show each
    // log once.
    printLogs(Out.InfoLog, Out.Printed, Log, Name);
    if (HaveOutput && Out.Code == 0) {
      if (Out.Bitcode.empty()) {
        std::fprintf(stderr, "vglcc: the IR shader of '%s' holds no module\n",
                     Name);
        ++Failed;
      } else if (!writeFile(Output, Out.Bitcode)) {
        ++Failed;
      }
    }
  }
  std::fflush(stdout);
  return Failed ? 1 : 0;
}

// The stage of a stage dump's heading ("============ Vertex Shader
// ============"), or -1.
int stageOfDumpHeading(const char *Line) {
  static const char *const Names[] = {"Vertex",   "Tessellation Control",
                                      "Tessellation Eval", "Geometry",
                                      "Fragment", "Compute"};
  const char Open[] = "============ ";
  if (std::strncmp(Line, Open, sizeof(Open) - 1) != 0)
    return -1;
  for (int S = 0; S < 6; ++S)
    if (Line == std::string(Open) + Names[S] + " Shader ============")
      return S;
  return -1;
}

// The file name of Path without its directories.
std::string baseName(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Writes each "Pre BE Codegen" module of a link's prints to <file name>.ll
// of its stage's file as it is printed, and takes it out of the prints: a
// stage dump's heading, the title, then the module. The modules of the
// other stage dumps ("Pre Linking") are taken out unwritten: nothing shows
// them.
class StageModuleWriter {
public:
  StageModuleWriter(const std::vector<std::string> &Files,
                    const std::vector<uint32_t> &Stages)
      : Files(Files), Stages(Stages) {}
  // Whether Text is a module it took (the print is then not kept).
  bool take(const char *Text) {
    if (Seen == 2) {
      Seen = 0;
      if (Write)
        for (size_t F = 0; F < Files.size(); ++F)
          if (Stages[F] == uint32_t(Stage))
            Ok &= writeFile(baseName(Files[F]) + ".ll", Text,
                            std::strlen(Text));
      return true;
    }
    if (Seen == 1 && (Text == Title || Text == OtherTitle)) {
      Write = Text == Title;
      Seen = 2;
      return false;
    }
    Stage = stageOfDumpHeading(Text);
    Seen = Stage >= 0 ? 1 : 0;
    return false;
  }
  // False when a write failed.
  bool ok() const { return Ok; }

private:
  const std::string Title = "============ Pre BE Codegen ============";
  const std::string OtherTitle = "============ Pre Linking ============";
  const std::vector<std::string> &Files;
  const std::vector<uint32_t> &Stages;
  // The prints of a dump met so far: 1 the heading, 2 with the title.
  int Seen = 0;
  int Stage = -1;
  bool Write = false;
  bool Ok = true;
};

// Writes the GPU objects of a program binary into the current directory;
// false with a message on stderr when it cannot.
bool writeProgramObjects(const std::string &Binary) {
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  if (Binary.empty()) {
    std::fprintf(stderr, "vglcc: the link result carries no program binary\n");
    return false;
  }
  if (!vglc_tools::listProgramObjects(Binary.data(), uint32_t(Binary.size()),
                                      Objects, Error)) {
    std::fprintf(stderr, "vglcc: program binary: %s\n", Error.c_str());
    return false;
  }
  for (const vglc_tools::ProgramObject &O : Objects) {
    std::string Path = "./" + O.Name;
    if (!writeFile(Path, O.Bytes))
      return false;
    std::printf("link: wrote %s (%zu bytes)\n", Path.c_str(), O.Bytes.size());
  }
  return true;
}

// The hardware-shader dumps among a link's prints: the metadata text of
// each dump (the block before its "============ HW " banner, behind a DCB
// block when there is one), and where the first dump begins (Printed.size()
// without one).
struct HardwareShaderDumps {
  std::vector<std::string> Metadata;
  size_t Begin = 0;
};
HardwareShaderDumps findHardwareShaderDumps(
    const std::vector<std::string> &Printed) {
  HardwareShaderDumps D;
  D.Begin = Printed.size();
  for (size_t I = 1; I < Printed.size(); ++I) {
    const std::string &P = Printed[I];
    if (P.rfind("============ HW ", 0) != 0 || P == "============ HW Input "
                                                      "Target ============\n")
      continue;
    size_t M = I - 1;
    if (Printed[M].rfind("============ DCB ============", 0) == 0 && M > 0)
      --M;
    D.Metadata.push_back(Printed[M]);
    if (D.Metadata.size() == 1)
      D.Begin = M;
  }
  return D;
}

struct LinkShows {
  bool Disassemble = false;
  bool Stats = false;
  bool Metadata = false;
  bool DumpHW = false;
  bool any() const { return Disassemble || Stats || Metadata; }
};

// Prints what the options ask of each hardware shader; false when an
// object could not be read or listed.
bool showHardwareShaders(vglc_tools::CompileClient &Client,
                         const vglc_tools::CompileClient::LinkOutcome &Out,
                         const HardwareShaderDumps &Dumps,
                         const LinkShows &Show) {
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  if (!Out.ProgramBinary.empty() &&
      !vglc_tools::listProgramObjects(Out.ProgramBinary.data(),
                                      uint32_t(Out.ProgramBinary.size()),
                                      Objects, Error)) {
    std::fprintf(stderr, "vglcc: program binary: %s\n", Error.c_str());
    return false;
  }
  bool Ok = true;
  for (uint32_t I = 0; I < Out.HardwareShaders; ++I) {
    std::string Name;
    if (I < Objects.size())
      Name = Objects[I].Name.substr(0, Objects[I].Name.size() - 2);
    else
      Name = std::to_string(I) + "-shader";
    std::printf("== %s ==\n", Name.c_str());
    if (Show.Disassemble) {
      std::string Code;
      uint32_t Gen = 0;
      if (I >= Objects.size()) {
        std::fprintf(stderr, "vglcc: hardware shader %u has no object\n", I);
        Ok = false;
      } else if (!vglc_tools::objectCode(Objects[I].Bytes, Code, Gen, Error)) {
        std::fprintf(stderr, "vglcc: %s: %s\n", Objects[I].Name.c_str(),
                     Error.c_str());
        Ok = false;
      } else {
        // The listing is at the object's own generation code.
        std::vector<std::string> Lines;
        if (Client.disassemble(int32_t(Gen), Code.data(),
                               uint32_t(Code.size()), Lines) != 0) {
          std::fprintf(stderr, "vglcc: %s: %s\n", Objects[I].Name.c_str(),
                       Lines.empty() ? "not disassembled"
                                     : Lines.front().c_str());
          Ok = false;
        } else {
          for (const std::string &L : Lines)
            vglc_tools::CompileClient::writePrinted(L);
        }
      }
    }
    if (Show.Stats) {
      const std::string &T = I < Out.ShaderStats.size() ? Out.ShaderStats[I]
                                                        : std::string();
      if (T.empty())
        std::printf("(no statistics record)\n");
      else
        vglc_tools::CompileClient::writePrinted(T);
    }
    if (Show.Metadata) {
      if (I < Dumps.Metadata.size())
        vglc_tools::CompileClient::writePrinted(Dumps.Metadata[I]);
      else
        std::printf("(no metadata dump)\n");
    }
  }
  return Ok;
}

// vglcc link [-o DIR] FILE...: 0 when the program linked (and, with -o, its
// objects were written), 1 when a file could not be read or compiled, the
// link failed or the objects could not be written, 2 for a usage error.
int runLink(int argc, char **argv) {
  std::vector<std::string> Files;
  std::string OutDir;
  bool HaveOutDir = false;
  bool Separable = false;
  LinkShows Show;
  DeviceSwitches Device;
  for (int I = 2; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (int T = takeDeviceSwitch(argc, argv, I, Device)) {
      if (T == 1)
        continue;
      return T == 3 ? 0 : 2;
    }
    if (A == "--separable") {
      Separable = true;
      continue;
    }
    if (A == "--disassemble" || A == "--stats" || A == "--metadata" ||
        A == "--dump-hw") {
      (A == "--disassemble" ? Show.Disassemble
       : A == "--stats"     ? Show.Stats
       : A == "--metadata"  ? Show.Metadata
                            : Show.DumpHW) = true;
      continue;
    }
    if (A == "-o") {
      if (HaveOutDir)
        return usageError("-o given twice");
      if (I + 1 >= argc || !*argv[I + 1])
        return usageError("-o needs a directory");
      OutDir = argv[++I];
      HaveOutDir = true;
      continue;
    }
    if (!A.empty() && A[0] == '-')
      return usageError("unknown option '" + A + "'");
    Files.push_back(A);
  }
  if (Files.empty())
    return usageError("link needs at least one file");
  std::vector<uint32_t> Stages;
  for (const std::string &F : Files) {
    int Stage = vglc_tools::stageFromPath(F);
    if (Stage < 0)
      return usageError("no stage for '" + F + "': use a stage extension");
    Stages.push_back(uint32_t(Stage));
  }
  std::vector<std::string> Sources;
  for (const std::string &F : Files) {
    std::string Source, Error;
    if (!readFile(F, Source, Error)) {
      std::fprintf(stderr, "vglcc: cannot read '%s': %s\n", F.c_str(),
                   Error.c_str());
      return 1;
    }
    Sources.push_back(std::move(Source));
  }
  // The sources are read; the link runs in DIR.
  if (HaveOutDir) {
    if (::mkdir(OutDir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "vglcc: cannot create '%s': %s\n", OutDir.c_str(),
                   std::strerror(errno));
      return 1;
    }
    if (::chdir(OutDir.c_str()) != 0) {
      std::fprintf(stderr, "vglcc: cannot enter '%s': %s\n", OutDir.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  vglc_tools::CompileClient Client(Device.Chip);
  if (!Client.valid()) {
    refusedContext(Device);
    return 1;
  }
  Client.setSettings(Device.Settings);
  vglc_tools::CompileClient::LinkRequest Request;
  Request.Separable = Separable;
  Request.StageModules = HaveOutDir;
  Request.ProgramBinary = HaveOutDir || Show.any();
  Request.HardwareShaderDumps = Show.DumpHW || Show.Metadata;
  StageModuleWriter Modules(Files, Stages);
  if (HaveOutDir)
    Request.TakePrint = [&Modules](const char *Text) {
      return Modules.take(Text);
    };
  vglc_tools::CompileClient::LinkOutcome Out =
      Client.link(Sources, Stages, "main", Request);
  bool Written = Modules.ok();
  HardwareShaderDumps Dumps = findHardwareShaderDumps(Out.Printed);
  for (size_t I = 0; I < Out.Compiles.size(); ++I) {
    const vglc_tools::CompileOutcome &C = Out.Compiles[I];
    if (C.Code == 0)
      std::printf("%s: %s shader compiled (IR shader of %u bytes)\n",
                  Files[I].c_str(), vglc_tools::stageLabel(Stages[I]),
                  C.IRShaderSize);
    else
      std::printf("%s: %s shader failed with code %u\n", Files[I].c_str(),
                  vglc_tools::stageLabel(Stages[I]), C.Code);
    printLogs(C.InfoLog, C.Printed, stdout, Files[I]);
  }
  if (!Out.Linked) {
    std::fflush(stdout);
    return 1;
  }
  if (Out.Code == 0)
    std::printf("link: program linked (%u hardware shaders)\n",
                Out.HardwareShaders);
  else
    std::printf("link: program failed with code %u\n", Out.Code);
  // The link's prints are the dumps the switches asked for: the stage
  // modules of -o are in their files, the hardware-shader dumps are shown
  // whole under --dump-hw only.
  std::vector<std::string> Shown;
  if (Show.DumpHW && Dumps.Begin < Out.Printed.size())
    Shown.assign(Out.Printed.begin() + long(Dumps.Begin), Out.Printed.end());
  printLogs(Out.InfoLog, Shown);
  bool Valid = true;
  if (Out.Validated) {
    Valid = Out.ValidateCode == 0;
    if (Valid)
      std::printf("validate: separable program validated\n");
    else
      std::printf("validate: program failed with code %u\n", Out.ValidateCode);
    printLogs(Out.ValidateLog, {});
  }
  // The link ran in DIR: its objects go to the current directory.
  if (Out.Code == 0 && HaveOutDir)
    Written &= writeProgramObjects(Out.ProgramBinary);
  if (Out.Code == 0 && Show.any())
    Written &= showHardwareShaders(Client, Out, Dumps, Show);
  std::fflush(stdout);
  return Out.Code == 0 && Written && Valid ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return usageError("no command given");
  std::string Arg = argv[1];
  if (Arg == "--help" || Arg == "-h") {
    if (argc > 2)
      return usageError("unexpected argument '" + std::string(argv[2]) + "'");
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Arg == "--version") {
    if (argc > 2)
      return usageError("unexpected argument '" + std::string(argv[2]) + "'");
    return printVersion();
  }
  if (Arg == "compile")
    return runCompile(argc, argv);
  if (Arg == "link")
    return runLink(argc, argv);
  if (!Arg.empty() && Arg[0] == '-')
    return usageError("unknown option '" + Arg + "'");
  return usageError("unknown command '" + Arg + "'");
}
