//===- vglc-meta.cpp - Prints and compares metadata blocks ---------------===//
//
//   vglc-meta dump --layout NAME BLOCK
//   vglc-meta diff --layout NAME A B
//   vglc-meta pack OUT SLOT=FILE.o...
//   vglc-meta vcc [--options TEXT] [--program FILE] [--rewrite OUT]
//   vglc-meta object FILE.o [--diff F2] [--listing]
//   vglc-meta pipeline SLOT=FILE.o... [--diff SLOT=FILE.o...]
//   vglc-meta fill FILE.o [--layout NAME]
//
// A block is a file holding one metadata block as the fill writes it (block
// offsets, little-endian words), laid out by the descriptor list NAME. A
// block is checked before it is shown: one that does not fit its layout is
// refused with the reason.
//
// Exit codes: 0 (dump: printed; diff: equal), 1 (an unreadable or corrupt
// input; diff: differences), 2 (usage).
//
//===----------------------------------------------------------------------===//
#include "../ReadWholeFile.h"
#include "FillCommand.h"
#include "ObjectCommand.h"
#include "PackCommand.h"
#include "PipelineCommand.h"
#include "VccCommand.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/Support/raw_ostream.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace vcc;

namespace {

// Writes to the stream it is handed and sets no exit code. A request for help passes stdout and
// ends in exit 0, while wrong arguments go through usageError, which prints only a short pointer
// to --help.
void printUsage(std::FILE *To) {
  // The whole text is the format string and no arguments follow it, so a percent sign added here
  // must be doubled.
  std::fprintf(
      To, "usage: vglc-meta dump --layout NAME BLOCK\n"
          "       vglc-meta diff --layout NAME A B\n"
          "       vglc-meta pack OUT SLOT=FILE.o...\n"
          "       vglc-meta vcc [--options TEXT] [--program FILE] "
          "[--rewrite OUT]\n"
          "       vglc-meta object FILE.o [--diff F2] [--listing]\n"
          "       vglc-meta pipeline SLOT=FILE.o... [--diff SLOT=FILE.o...]\n"
          "       vglc-meta fill FILE.o [--layout NAME]\n"
          "\n"
          "  dump    print the records of the metadata block BLOCK\n"
          "  diff    print the members in which blocks A and B differ;\n"
          "          exit 0 when they are equal, 1 when they differ\n"
          "  pack    write the objects, each in its slot (VertexShader,\n"
          "          FragmentShader, ...), as a program-binary container\n"
          "  vcc     compile through the second entry point: the option\n"
          "          text, the container, the rewritten container\n"
          "  object  dump a GPU object's metadata through the metadata tool,\n"
          "          its listing, and its differences from F2\n"
          "  pipeline  dump a program's objects, each in its slot, as one\n"
          "          pipeline through the metadata tool, and its differences\n"
          "          from the pipeline after --diff\n"
          "  fill    fill the object's hardware-shader layout (or NAME)\n"
          "          under strict validation and print it; exit 1 when\n"
          "          the fill failed\n"
          "\n"
          "  --layout NAME   the descriptor list that lays the blocks out\n"
          "                  (also --layout=NAME)\n"
          "  --help          print this text\n"
          "  --version       print the vglc version\n"
          "\n"
          "Exit code 1: an unreadable or corrupt input (diff: the\n"
          "blocks differ); 2: usage error.\n"
          "\n"
          "layouts:\n");
  // The layout names come from the descriptor table at run time, so they stay in step with it. The
  // text above must end with the "layouts:" heading for these indented lines to belong to it.
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I)
    std::fprintf(To, "  %s\n", metadataDescriptorLists()[I].Name);
}

// Returns 2 so that a caller can print and leave in one return statement. runDiff uses it too,
// because its exit code 1 already means that the blocks differ.
int usageError(const std::string &Message) {
  std::fprintf(stderr, "vglc-meta: %s\n(see vglc-meta --help)\n",
               Message.c_str());
  return 2;
}

// The counterpart of usageError for a bad input file: the message names the file, and the exit
// code is 1.
int blockError(const std::string &Path, const std::string &Message) {
  std::fprintf(stderr, "vglc-meta: %s: %s\n", Path.c_str(), Message.c_str());
  return 1;
}

// Offsets in a block are 32-bit: no block is larger.
constexpr uint64_t MaxBlockSize = 0xFFFFFFFFull;

// Bytes is replaced only when the whole file was read; on failure it keeps its old content and
// Error holds the reason.
bool readBlock(const std::string &Path, std::vector<uint8_t> &Bytes,
               std::string &Error) {
  std::string Text;
  // The limit is inclusive: a file of exactly 0xFFFFFFFF bytes is accepted, and one byte more
  // fails with the text given here. It is checked chunk by chunk, so an oversized file is not read
  // to its end first.
  if (!vglc_tools::readWholeFile(Path, Text, Error, MaxBlockSize,
                                 "larger than a metadata block can be"))
    return false;
  Bytes.assign(Text.begin(), Text.end());
  return true;
}

// Reads and checks one block; returns 0 or the exit code.
int loadBlock(const std::string &Path, const MetadataDescriptor *Layout,
              std::vector<uint8_t> &Bytes) {
  std::string Error;
  // Both failures print their message here and give 1, so callers just pass a non-zero result on.
  // The "cannot read" prefix separates a file problem from a block that does not fit its layout.
  if (!readBlock(Path, Bytes, Error))
    return blockError(Path, "cannot read: " + Error);
  if (validateMetadataBlock(MetadataBlockView(Bytes.data(), Bytes.size()),
                            Layout, &Error) != MetadataOk)
    return blockError(Path, Error);
  return 0;
}

// Passes the text on unchanged and adds no line break, unlike printToolText, which completes the
// line.
void writeToStdout(void *, const char *Text) {
  std::fputs(Text, stdout);
}

int runDump(const MetadataDescriptor *Layout, const std::string &Path) {
  std::vector<uint8_t> Bytes;
  if (int Rc = loadBlock(Path, Layout, Bytes))
    return Rc;
  MetadataToolContext Context;
  Context.DebugStringCallback = writeToStdout;
  Context.MetadataDescriptorList = Layout;
  Context.MetadataBlob = MetadataBlockView(Bytes.data(), Bytes.size());
  uint32_t Status = dumpMetadataBlob(Context);
  // The dump reaches stdout piece by piece through the callback. Flushing before the status test
  // puts what was printed ahead of the error message when both streams go to the same place.
  std::fflush(stdout);
  if (Status & 1)
    return blockError(Path, "parts of the block could not be printed");
  return 0;
}

// Used for diff, so that messages stay out of the differences on stdout.
void writeToStderr(void *, const char *Text) { std::fputs(Text, stderr); }

int runDiff(const MetadataDescriptor *Layout, const std::string &PathA,
            const std::string &PathB) {
  std::vector<uint8_t> BytesA, BytesB;
  if (int Rc = loadBlock(PathA, Layout, BytesA))
    return Rc;
  // Block A is loaded and checked first, so when both are bad only A is reported.
  if (int Rc = loadBlock(PathB, Layout, BytesB))
    return Rc;
  MetadataToolContext Context;
  Context.DebugStringCallback = writeToStderr;
  MetadataToolContextScope Scope(&Context);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t Status =
      compareMetadata(OS, &Context, MetadataBlockView(BytesA.data(), BytesA.size()),
                      MetadataBlockView(BytesB.data(), BytesB.size()), Layout);
  // Text is complete only after the stream is flushed, so this must come before it is written out.
  OS.flush();
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fflush(stdout);
  // Bit 0 is tested before the difference bit: an incomplete comparison gives 2 even if
  // differences were found and printed above, so exit 0 or 1 always rests on a full comparison.
  if (Status & 1)
    return usageError("the blocks could not be compared whole");
  return Status & MetadataDifference ? 1 : 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  if (Args.empty())
    return usageError("no command");
  // Help wins wherever it stands, before any command sees its arguments: "pack OUT --help" prints
  // the usage and writes nothing.
  for (const std::string &A : Args)
    if (A == "--help" || A == "-h") {
      printUsage(stdout);
      return 0;
    }
  // Recognised only as the first argument and only alone; "dump --version" ends as an unknown
  // option instead.
  if (Args[0] == "--version") {
    if (Args.size() > 1)
      return usageError("unexpected argument '" + Args[1] + "'");
    std::printf("vglc-meta (vglc version %s)\n", VGLC_VERSION_STRING);
    return 0;
  }
  const std::string Command = Args[0];
  // These five commands parse their own arguments and get them without the command name, so for
  // pack element 0 is OUT. The parsing of --layout further down serves dump and diff alone.
  if (Command == "pack")
    return runPack(std::vector<std::string>(Args.begin() + 1, Args.end()));
  if (Command == "pipeline")
    return runPipeline(std::vector<std::string>(Args.begin() + 1, Args.end()));
  if (Command == "object")
    return runObject(std::vector<std::string>(Args.begin() + 1, Args.end()));
  if (Command == "fill")
    return runFill(std::vector<std::string>(Args.begin() + 1, Args.end()));
  if (Command == "vcc")
    return runVcc(std::vector<std::string>(Args.begin() + 1, Args.end()));
  // Past this point Command is "dump" or "diff", which is what lets the later tests treat "not
  // dump" as diff.
  if (Command != "dump" && Command != "diff")
    return usageError("unknown command '" + Command + "'");
  const MetadataDescriptor *Layout = nullptr;
  std::vector<std::string> Files;
  for (size_t I = 1; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    if (A == "--layout" || A.rfind("--layout=", 0) == 0) {
      // --layout NAME or --layout=NAME
      std::string Name;
      // "--layout=" is 9 characters long, so "--layout=abc" yields "abc". In the two-word form the
      // next argument is consumed as the name, even if it starts with a dash.
      if (A != "--layout")
        Name = A.substr(9);
      else if (I + 1 == Args.size())
        return usageError("--layout needs a name");
      else
        Name = Args[++I];
      // Each name is looked up at once, so an unknown one fails even if a valid --layout follows;
      // among valid ones the last counts.
      Layout = findMetadataLayout(Name);
      if (!Layout)
        return usageError("unknown layout '" + Name + "'");
    } else if (!A.empty() && A[0] == '-') {
      // A lone "-" is refused here too, and a file whose name starts with a dash has to be given
      // as "./-name".
      return usageError("unknown option '" + A + "'");
    } else {
      // Files keep their command-line order, which decides which block is A and which is B;
      // --layout may stand between them.
      Files.push_back(A);
    }
  }
  if (!Layout)
    return usageError("no --layout given");
  size_t Wanted = Command == "dump" ? 1 : 2;
  // This count is what makes the indexing of Files below valid.
  if (Files.size() != Wanted)
    return usageError(Command + " takes " + (Wanted == 1 ? "one block" : "two blocks"));
  return Command == "dump" ? runDump(Layout, Files[0])
                           : runDiff(Layout, Files[0], Files[1]);
}
