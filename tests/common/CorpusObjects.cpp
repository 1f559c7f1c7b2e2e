//===- CorpusObjects.cpp - Corpus programs to checked GPU objects ---------===//
#include "CorpusObjects.h"
#include "VgpuMcOutput.h"

#include "ConformanceCases.h"
#include "MetadataBlockBuilder.h"
#include "ProgramObjects.h"
#include "ReleaseCompileResult.h"
#include "WorkerThreads.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Metadata/ShaderStatsCSV.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace vglc_test {

namespace {

constexpr uint32_t DisableImplicitConv = 1u << 13;

} // namespace

// The second 32-bit word of a block (byte 4) is its size in bytes, counted from the block's start.
// The copy lets the caller keep the block after the link result is released; a null block gives an
// empty vector.
std::vector<uint8_t> copyMetadataBlock(const void *Block) {
  if (!Block)
    return {};
  uint32_t Size = 0;
  std::memcpy(&Size, static_cast<const uint8_t *>(Block) + 4, 4);
  const auto *B = static_cast<const uint8_t *>(Block);
  return std::vector<uint8_t>(B, B + Size);
}

// Compiles each stage, links them if all compiled, copies what the tests need into L and then
// releases what the requests returned. After a failed compile the remaining stages are still
// compiled, the log of the first failure that has one is kept, and the link is skipped.
LinkedProgram linkCorpusProgram(TestClient &Client, void *Ctx,
                                const CorpusProgram &P, const LinkSettings &S) {
  LinkedProgram L;
  VGLC_COMPILE_CONTROL Control{};
  char *Report = nullptr;
  // One control block serves the link of all the stages, while each compile has its own below. The
  // link writes its timing text through Report.
  Control.debugControl = S.Options.DebugControl;
  if (S.TimingReport)
    Control.timingReport = &Report;
  bool WithControl = S.TimingReport || S.Options.DebugControl;
  // The GL optimiser runs at compile: each compile reports its own passes.
  std::vector<char *> CompileReports(P.Shaders.size(), nullptr);
  // Both vectors get their full size up front because the requests hold pointers to their
  // elements, which a reallocation would leave dangling. Shaders.size() is the index of the
  // current stage, as each pass of the loop appends exactly one entry, also when the compile
  // fails.
  std::vector<VGLC_COMPILE_CONTROL> CompileControls(P.Shaders.size());
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  L.Compiled = true;
  for (const auto &[Stage, Text] : P.Shaders) {
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options.allVGLCOptions[0] |= DisableImplicitConv;
    S.Options.apply(Request.options.allVGLCOptions);
    Request.source = Text.c_str();
    // For GLSL text the size includes the terminating null; for SPIR-V it is set again below to
    // the exact number of bytes.
    Request.sourceSize = uint32_t(Text.size() + 1);
    if (S.TimingReport) {
      CompileControls[Shaders.size()].timingReport =
          &CompileReports[Shaders.size()];
      Request.options.control = &CompileControls[Shaders.size()];
    }
    if (P.Spirv) {
      Request.options.apiType = 1;
      Request.options.entryPoint = "main";
      Request.sourceSize = uint32_t(Text.size());
    }
    VGLC_COMPILETOIR_RESULT R{};
    if (VGLCCompileToIRShader(Ctx, &Request, &R) != 0 || !R.irShader) {
      L.Compiled = false;
      if (L.Log.empty() && R.infoLog)
        L.Log = VGLCInfoLogText(R.infoLog);
    }
    VGLC_SRCSHADER_IRSHADER Sh{};
    Sh.options = Request.options;
    // The link gets the options the stage was compiled with, plus the dump flags meant for the
    // link alone. If a control is in use, it replaces the compile's control, so the link's report
    // does not land in a compile's slot.
    Sh.options.dumpShaderOptions |= S.LinkDumps;
    if (WithControl)
      Sh.options.control = &Control;
    Sh.irShader = R.irShader;
    Shaders.push_back(Sh);
    Results.push_back(R);
  }
  if (L.Compiled) {
    // The pointers are taken once Shaders has stopped growing, as a later push_back could move its
    // elements.
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &Sh : Shaders)
      List.push_back(&Sh);
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    if (P.Separable)
      Data.flags |= VGLC_LINK_SSO;
    Data.flags |= S.LinkFlags;
    VGLC_LINKPROGRAM_RESULT R{};
    L.Code = VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data,
                             &R);
    L.Log = R.infoLog ? VGLCInfoLogText(R.infoLog) : "";
    // A missing hardware shader still adds ~0u and an empty block, so ShaderTypes and Metadata
    // keep the same indices. linkedObjectsProblem relies on this when it pairs Metadata with the
    // objects of the binary.
    for (uint32_t I = 0; L.Code == 0 && I < R.word0 && I < 9; ++I) {
      const VGLC_METADATA_HWSHADER *H = R.hwShaders[I];
      L.ShaderTypes.push_back(H && H->metadata ? H->metadata[7] : ~0u);
      L.Metadata.push_back(copyMetadataBlock(H ? H->metadata : nullptr));
    }
    if (R.programBinary)
      L.Binary.assign(static_cast<const char *>(R.programBinary),
                      R.programBinarySize);
    L.ProgramMetadata = copyMetadataBlock(R.programMetadata);
    // The callback sees the live result, before it is released below, so pointers out of R must
    // not be kept beyond the call.
    if (L.Code == 0 && S.OnResult)
      S.OnResult(Ctx, R);
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&Release, R);
    // The report is a record of its own beside the link result, so it is copied and then freed
    // separately.
    if (Report) {
      L.TimingReport = Report;
      Release.free(Release.handle, VGLC_MEM_RECORD, Report);
    }
  }
  // The compile results have to outlive the link, because Shaders refers to their IR. The loop
  // stands outside the link branch so that they are released after a failed compile too.
  for (const VGLC_COMPILETOIR_RESULT &R : Results)
    releaseCompileResult(Client, R);
  if (S.TimingReport) {
    VGLC_METADATA_FREE Release = Client.releaseRecord(VGLC_FREE_ALL);
    // The compile reports are appended in stage order behind the link's report. They are collected
    // here whether or not the link ran, which also frees those of a program that did not compile.
    for (char *C : CompileReports)
      if (C) {
        L.TimingReport += C;
        Release.free(Release.handle, VGLC_MEM_RECORD, C);
      }
  }
  return L;
}

namespace {

// Object shader type (VS, PS, CS, GS, HS, DS) to the metadata's.
uint32_t metadataStage(uint32_t ObjectType) {
  // The results are the stage codes of interfaceStage: type 1 (PS) gives 4 and type 4 (HS) gives
  // 1. A type of 6 or more gives ~0u.
  static const uint32_t Map[6] = {0, 4, 5, 3, 1, 2};
  return ObjectType < 6 ? Map[ObjectType] : ~0u;
}


// "" when the object's table is what the writer lays out: 56 entries sorted
// by type, section 0 right behind the table and each further one right
// behind the one before, fixed-size sections of count x element size, the
// object ending with section 55.
std::string tableProblem(const std::vector<uint8_t> &Obj) {
  using namespace vcc;
  // This bound comes first because the header words and the table entries are read below without
  // further size checks.
  if (Obj.size() < ShaderFirstSectionOffset)
    return "object of " + std::to_string(Obj.size()) + " bytes";
  if (readObjectWord(Obj.data() + 20) != ShaderObjectHeaderSize ||
      readObjectWord(Obj.data() + 24) != NumShaderSections)
    return "header table words";
  // Expect is the offset the next section must have. A section at offset 4096 with 24 bytes
  // demands 4120 for the one after it; an empty section leaves the offset unchanged.
  uint32_t Expect = ShaderFirstSectionOffset;
  for (uint32_t I = 0; I != NumShaderSections; ++I) {
    ShaderObjectSectionEntry E = readShaderSectionEntry(
        Obj.data() + ShaderObjectHeaderSize + ShaderSectionEntrySize * I);
    std::string At = "section " + std::to_string(I) + ": ";
    if (E.type != I)
      return At + "type " + std::to_string(E.type);
    if (E.offset != Expect)
      return At + "offset " + std::to_string(E.offset);
    // The product is formed in 64 bits, so a large count cannot wrap around to a matching size.
    // Empty sections are exempt, whatever their count says.
    if (isFixedSizeSection(I) && E.size &&
        uint64_t(E.size) != uint64_t(E.count) * E.elementSize)
      return At + "size " + std::to_string(E.size);
    Expect = E.offset + E.size;
  }
  // Equality rules out trailing bytes behind the last section as well as sections that reach past
  // the object.
  return Expect == Obj.size() ? "" : "sections end before the object";
}

// What the assembler's messages Err say about Listing: the first error
// with the listing line it names (without its word prefix).
std::string refusal(const std::string &Err, const std::string &Listing) {
  std::istringstream In(Err);
  std::string First, Line;
  while (std::getline(In, Line)) {
    size_t At = Line.find(": error: ");
    if (At == std::string::npos) {
      // The first line without an error marker is kept as the answer for output that holds no line
      // in the expected form.
      if (First.empty())
        First = Line;
      continue;
    }
    // PATH:LINE:COLUMN: error: MESSAGE
    size_t C2 = Line.rfind(':', At - 1), C1 = Line.rfind(':', C2 - 1);
    // In "/tmp/a.l:12:5: error: bad operand", At is the colon after 5, C2 the one before 5 and C1
    // the one before 12. Skipping the nine characters of ": error: " leaves "bad operand", and N
    // becomes 12.
    std::string Text = Line.substr(At + 9);
    unsigned N = unsigned(std::strtoul(Line.c_str() + C1 + 1, nullptr, 10));
    std::istringstream L(Listing);
    std::string Source;
    // Reads N lines and leaves the last in Source; line numbers start at 1, so N of 12 takes
    // twelve reads.
    for (unsigned I = 0; I < N && std::getline(L, Source); ++I)
      ;
    size_t Close = Source.find("] ");
    if (Close != std::string::npos)
      Source = Source.substr(Close + 2);
    return "\"" + Text + "\" at `" + Source + "`";
  }
  return First.empty() ? "no message" : "\"" + First + "\"";
}

// vgpu-mc's lines Out for the words of Job: "" or the first difference.
std::string compareWords(const std::string &Out, ListingJob &Job) {
  const std::vector<uint32_t> &Words = Job.Words;
  std::istringstream In(Out);
  std::string Line;
  size_t N = 0;
  // N counts 64-bit instruction words. Words stores each as two halves, the low one at 2 * N and
  // the high one at 2 * N + 1.
  for (; std::getline(In, Line); ++N) {
    if (2 * N >= Words.size())
      return "vgpu-mc gives more words than the listing has";
    // Such a line takes the place of an encoded word: it is not compared, but the loop still
    // advances N, so the following lines stay matched to their words.
    if (Line.rfind("line ", 0) == 0) {
      Job.C.Inexpressible += Line.find("not expressible") != std::string::npos;
      continue;
    }
    char Want[32];
    // The high half is printed first: the halves 0x00000001 and 0xa0000000, in storage order, give
    // "a0000000_00000001".
    std::snprintf(Want, sizeof(Want), "%08x_%08x", Words[2 * N + 1],
                  Words[2 * N]);
    if (Line != Want)
      return "word " + std::to_string(N) + " re-assembles to " + Line +
             " (was " + Want + ")";
    ++Job.C.Words;
  }
  // The loop ends with the output, so a shortfall shows up here; with six entries in Words, three
  // lines are needed.
  return 2 * N == Words.size() ? "" : "vgpu-mc gives fewer words";
}

// The listings of Jobs (all of one chip) back through one vgpu-mc process;
// each job gets "" or its first difference.
void reassemble(const std::vector<ListingJob *> &Jobs) {
  // Batches run on several threads at once, so the counter is atomic and gives each its own file
  // names; the process id keeps parallel test processes apart.
  static std::atomic<unsigned> Serial{0};
  std::string Base = (fs::temp_directory_path() /
                      ("vglc-objects-" + std::to_string(::getpid()) + "-" +
                       std::to_string(Serial++)))
                         .string();
  std::vector<std::string> Paths;
  char ChipText[16];
  // The chip is passed once for the whole process, which is why all the jobs must share it; the
  // first one stands for the rest.
  std::snprintf(ChipText, sizeof(ChipText), "0x%08x", Jobs.front()->Chip);
  std::string Cmd = std::string(VGPU_MC_PATH) + " --listing --encode --chip " +
                    ChipText;
  for (size_t K = 0; K != Jobs.size(); ++K) {
    Paths.push_back(Base + "-" + std::to_string(K) + ".l");
    std::error_code EC;
    llvm::raw_fd_ostream OS(Paths.back(), EC);
    if (EC) {
      // Nothing has been run at this point, so every job of the batch is marked, including those
      // whose listing was already written.
      for (ListingJob *J : Jobs)
        J->Problem = "cannot write " + Paths.back();
      return;
    }
    vcc::printShaderListingToStream(OS, Jobs[K]->Words.data(),
                                    uint32_t(4 * Jobs[K]->Words.size()),
                                    Jobs[K]->Gen);
    Cmd += " " + Paths.back();
  }
  std::string ErrPath = Base + ".err";
  // Messages go to a file of their own, so the pipe carries just the encoded words and cannot mix
  // the two.
  Cmd += " 2>" + ErrPath;
  FILE *P = ::popen(Cmd.c_str(), "r");
  std::string Out;
  char Buf[4096];
  // The pipe is drained to its end before pclose waits for the process. If popen failed, the loop
  // does not run and Rc becomes -1, which counts as a refusal for a single job.
  for (size_t N; P && (N = std::fread(Buf, 1, sizeof(Buf), P)) > 0;)
    Out.append(Buf, N);
  int Rc = P ? ::pclose(P) : -1;
  std::string Err = readTextFile(ErrPath);
  fs::remove(ErrPath);
  for (size_t K = 0; K != Jobs.size(); ++K) {
    ListingJob &J = *Jobs[K];
    const std::string &Path = Paths[K];
    // The listing is read back before its file is removed because refusal() quotes the line that
    // an error points to.
    std::string Listing = readTextFile(Path);
    fs::remove(Path);
    std::string Lines;
    bool Refused = false;
    // Given one file, vgpu-mc writes its lines without a heading and
    // answers a refusal with its exit code.
    if (Jobs.size() == 1) {
      Lines = Out;
      Refused = Rc != 0;
    } else if (!vglc_test::vgpuMcSection(Out, Path, Lines, Refused)) {
      J.Problem = "vgpu-mc (exit " + std::to_string(Rc) +
                  ") gives nothing for the listing";
      continue;
    }
    if (Refused) {
      // The messages about this file.
      std::istringstream In(Err);
      // One error file holds the messages for the whole batch. Those that start with this path or
      // quote it belong to this job; if there are none, all the messages are used, so the reason
      // is not lost.
      std::string Mine, Line;
      while (std::getline(In, Line))
        if (Line.rfind(Path + ":", 0) == 0 ||
            Line.find("'" + Path + "'") != std::string::npos)
          Mine += Line + "\n";
      J.Problem = "vgpu-mc --listing --encode refuses: " +
                  refusal(Mine.empty() ? Err : Mine, Listing);
      continue;
    }
    J.Problem = compareWords(Lines, J);
  }
}

} // namespace

// Checks an object in steps that build on each other: section table, code section, metadata,
// statistics and listing. The first problem is returned. Job is filled at the very end, so it
// stays untouched by an object that fails, and its words still have to go through
// reassembleListings.
std::string objectProblem(const std::string &Bytes,
                          const std::vector<uint8_t> &Metadata,
                          ListingJob &Job) {
  std::vector<uint8_t> Obj(Bytes.begin(), Bytes.end());
  // The table is checked before the context gets the object, as the later steps find their
  // sections through it.
  if (std::string P = tableProblem(Obj); !P.empty())
    return "table: " + P;
  vcc::MetadataContext Ctx;
  Ctx.setObject(Obj.data(), uint32_t(Obj.size()));
  const vcc::ShaderObjectHeader *H = Ctx.getObjectHeader();
  const uint8_t *Code = nullptr;
  vcc::ShaderObjectSectionEntry CodeE{};
  // The low bit of findSection's result marks a failure. Elements of 8 bytes are required because
  // the code below splits each into two 32-bit words.
  if (!H || (Ctx.findSection(vcc::SECT_SHADER_CODE, &Code, &CodeE) & 1) ||
      CodeE.count == 0 || CodeE.elementSize != 8)
    return "no code section";
  std::vector<uint32_t> Words(2 * size_t(CodeE.count));
  std::memcpy(Words.data(), Code, 8 * size_t(CodeE.count));

  // Metadata of the object's stage.
  uint32_t Stage = metadataStage(H->shaderType);
  const vcc::MetadataDescriptor *Layout = vcc::hwShaderStageLayout(Stage);
  if (!Layout)
    return "object of shader type " + std::to_string(H->shaderType);
  // The word at byte 28 holds the stage and must agree with the object's own header; the size test
  // of 32 bytes makes that word readable.
  if (Metadata.size() < 32 || vglc_test::blockWord(Metadata, 28) != Stage)
    return "no hardware-shader metadata of stage " + std::to_string(Stage);
  std::string Message;
  if (vcc::validateMetadataBlock(
          vcc::MetadataBlockView(Metadata.data(), Metadata.size()), Layout,
          &Message) != 0)
    return "metadata refused: " + Message;
  {
    // The strict fill uses a context of its own, so its setting and allocator do not carry over to
    // Ctx, which the statistics below still use.
    vcc::MetadataContext Strict;
    Strict.strictValidation = true;
    Strict.setObject(Obj.data(), uint32_t(Obj.size()));
    // The tree comes from calloc and is therefore given back with std::free. A request for zero
    // bytes asks for one instead, because calloc(1, 0) may return null.
    vcc::MetadataClientAllocator Heap{
        nullptr, [](void *, uint32_t Size) { return std::calloc(1, Size ? Size : 1); }};
    Strict.setClientAllocator(&Heap);
    void *Tree = nullptr;
    uint32_t S = Strict.fill(Layout, &Tree);
    // Freed before the result is looked at, so the early return does not leak it.
    std::free(Tree);
    if (S != 0)
      return "strict metadata fill gives " + std::to_string(S);
  }
  vcc::StaticOBJStats Stats;
  if (vcc::computeShaderStats(Ctx, Stats) & 1)
    return "no statistics of the object";
  std::string Want;
  {
    llvm::raw_string_ostream OS(Want);
    vcc::writeShaderStatsCSVHeader(OS, true);
  }
  std::string Csv = "";
  // The words at bytes 268 and 272 are the length and the offset of the statistics text within the
  // block.
  uint32_t Len = vglc_test::blockWord(Metadata, 268);
  uint32_t At = vglc_test::blockWord(Metadata, 272);
  // At is checked before the subtraction, which could otherwise wrap. In a block of 1000 bytes
  // with At 900, Len may be at most 100. An offset of 0 leaves Csv empty, which is then reported
  // as a missing header.
  if (At && At <= Metadata.size() && Len <= Metadata.size() - At)
    Csv.assign(reinterpret_cast<const char *>(Metadata.data()) + At, Len);
  std::string Row;
  {
    llvm::raw_string_ostream OS(Row);
    vcc::writeShaderStatsCSVRow(Stats, OS, nullptr, 0, false);
  }
  // The row's first column is the shader's name.
  size_t HeaderEnd = Csv.find('\n');
  // The comparison includes the newline, so the header must match as a complete line, not just as
  // a beginning.
  if (HeaderEnd == std::string::npos || Csv.substr(0, HeaderEnd + 1) != Want)
    return "SHADER_STATS has no CSV header";
  std::string Values = Csv.substr(HeaderEnd + 1);
  while (!Values.empty() && Values.back() == '\n')
    Values.pop_back();
  // Row was written without a name, so both texts are compared from their first comma on:
  // "main,12,3" counts as ",12,3".
  if (Values.substr(Values.find(',')) != Row.substr(Row.find(',')))
    return "SHADER_STATS differs from the object's statistics";

  // The listing holds exactly the code words.
  std::string Text;
  {
    llvm::raw_string_ostream OS(Text);
    // The size is passed in bytes, 8 for each instruction word.
    vcc::printShaderListingToStream(OS, Words.data(), 8 * CodeE.count,
                                    H->generationCode);
  }
  std::istringstream In(Text);
  std::string Line;
  uint32_t N = 0;
  for (; std::getline(In, Line); ++N) {
    if (N >= CodeE.count)
      return "more listing lines than words";
    // The prefix is built anew from the index and the word's two halves, so a listing line that is
    // out of place or shows other bits is caught. At least two characters must follow it, so a
    // line with a bare prefix fails.
    std::string Prefix =
        vcc::formatListingPrefix(N, Words[2 * N + 1], Words[2 * N]);
    if (Line.compare(0, Prefix.size(), Prefix) != 0 ||
        Line.size() <= Prefix.size() + 1)
      return "listing line " + std::to_string(N) + ": " + Line;
  }
  // Extra lines were caught inside the loop; this catches a listing that ends early.
  if (N != CodeE.count)
    return "listing of " + std::to_string(N) + " lines for " +
           std::to_string(CodeE.count) + " words";
  // The words are moved out last, since the listing checks above still read them.
  Job.Words = std::move(Words);
  Job.Gen = H->generationCode;
  Job.Chip = H->chipId;
  return "";
}

// Checks each object of the program binary against the metadata block at the same index. Out gains
// a name and a job for each object that passes, always as a pair, so Names and Jobs share their
// indices; objects before a failing one remain in Out.
std::string linkedObjectsProblem(const LinkedProgram &L, ProgramListings &Out) {
  std::vector<vglc_tools::ProgramObject> Objects;
  std::string Error;
  if (!vglc_tools::listProgramObjects(L.Binary.data(), uint32_t(L.Binary.size()),
                                      Objects, Error))
    return "program binary: " + Error;
  // The pairing by index needs equal counts, and a binary without objects is a problem even if
  // there is no metadata either.
  if (Objects.empty() || Objects.size() != L.Metadata.size())
    return std::to_string(Objects.size()) + " objects for " +
           std::to_string(L.Metadata.size()) + " hardware shaders";
  std::string Message;
  if (L.ProgramMetadata.empty())
    return "the link result holds no program metadata";
  if (vcc::validateMetadataBlock(
          vcc::MetadataBlockView(L.ProgramMetadata.data(),
                                 L.ProgramMetadata.size()),
          vcc::VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM, &Message) != 0)
    return "program metadata refused: " + Message;
  for (size_t I = 0; I != Objects.size(); ++I) {
    ListingJob Job;
    if (std::string Pr = objectProblem(Objects[I].Bytes, L.Metadata[I], Job);
        !Pr.empty())
      return Objects[I].Name + ": " + Pr;
    Out.Names.push_back(Objects[I].Name);
    Out.Jobs.push_back(std::move(Job));
  }
  return "";
}

// Meant to be called after reassembleListings, which fills in the jobs' problems and counts. The
// counts are added to C without a reset, so one C can sum up many programs. On a problem, the
// failing job is still counted and those after it are not.
std::string ProgramListings::problem(ObjectCounts &C) const {
  for (size_t K = 0; K != Jobs.size(); ++K) {
    C.Words += Jobs[K].C.Words;
    C.Inexpressible += Jobs[K].C.Inexpressible;
    if (!Jobs[K].Problem.empty())
      return Names[K] + ": " + Jobs[K].Problem;
  }
  return "";
}

// The grouping holds pointers into each program's Jobs, so those vectors must not change until the
// call returns. Results are written into the jobs themselves.
void reassembleListings(const std::vector<ProgramListings *> &Programs) {
  std::map<uint32_t, std::vector<ListingJob *>> ByChip;
  for (ProgramListings *P : Programs)
    for (ListingJob &J : P->Jobs)
      ByChip[J.Chip].push_back(&J);
  // Each batch becomes one vgpu-mc process with at most 32 listings: 70 jobs of one chip give
  // batches of 32, 32 and 6.
  std::vector<std::vector<ListingJob *>> Batches;
  for (auto &[Chip, Jobs] : ByChip)
    for (size_t K = 0; K < Jobs.size(); K += 32)
      Batches.emplace_back(Jobs.begin() + K,
                           Jobs.begin() + std::min(Jobs.size(), K + 32));
  // Every job lies in exactly one batch, so the workers write to separate jobs and need no lock.
  runInParallel(Batches.size(), [&](size_t K) { reassemble(Batches[K]); });
}

// The simple pipeline's validator runs after its last machine pass, so that
// no object leaves unvalidated; false when the library has no such option.
bool validateSimplePipeline() {
  auto &Options = llvm::cl::getRegisteredOptions();
  auto It = Options.find("vgpu-validate-simple");
  if (It == Options.end())
    return false;
  // The registry hands out base-class pointers, and the cast is unchecked, so it holds only while
  // the option is declared as cl::opt<bool>.
  static_cast<llvm::cl::opt<bool> *>(It->second)->setValue(true);
  return true;
}

// The backend's meaning checks in both pipelines, all five: a refusal ends
// the link with its message. VGLC_MEANING_CHECKS in the environment names
// another set ("operands,frame", ...).
bool enableMeaningChecks() {
  auto &Options = llvm::cl::getRegisteredOptions();
  auto It = Options.find("vgpu-meaning-checks");
  if (It == Options.end())
    return false;
  // An empty variable counts as unset, and both select "all".
  const char *Only = std::getenv("VGLC_MEANING_CHECKS");
  static_cast<llvm::cl::opt<std::string> *>(It->second)
      ->setValue(Only && *Only ? Only : "all");
  return true;
}

std::vector<CorpusProgram> threeCorpusPrograms() {
  std::vector<CorpusProgram> Out;
  std::vector<ApplicationShader> All = threeShaders();
  // Steps over pairs in the order threeShaders gives them. The test I + 1 < size also covers an
  // empty corpus, where size - 1 would wrap.
  for (size_t I = 0; I + 1 < All.size(); I += 2) {
    if (All[I].stage != 0 || All[I + 1].stage != 4)
      continue;
    CorpusProgram P;
    // The extension is dropped because the id names both stages: "basic_1.vert" gives
    // "three/basic_1".
    P.Id = "three/" + fs::path(All[I].name).stem().string();
    for (const ApplicationShader &S : {All[I], All[I + 1]}) {
      P.Shaders.push_back({S.stage, readTextFile(S.path)});
      P.Files.push_back(S.path);
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

std::vector<CorpusProgram> conformanceCorpusPrograms(const char *File) {
  std::vector<CorpusProgram> Out;
  std::string Dir = conformanceDir();
  if (Dir.empty())
    return Out;
  // Cases on this list are left out below, even if they are expected to pass. The ids are
  // separated from their reasons by a tab.
  std::map<std::string, std::string> CompileList = loadReasonList(
      std::string(VGLC_SOURCE_DIR) +
          "/tests/gl_core/conformance-known-disagreements.txt",
      '\t');
  for (const ConformanceCase &C : loadConformanceCases(Dir + "/" + File)) {
    if ((C.expect != "pass" && C.expect != "build_successful") ||
        CompileList.count(C.id))
      continue;
    for (size_t K = 0; K != C.programs.size(); ++K) {
      CorpusProgram P;
      // The number is added only when a case has several programs: two programs of case "a" become
      // "a#0" and "a#1", a single one stays "a".
      P.Id = C.id + (C.programs.size() > 1 ? "#" + std::to_string(K) : "");
      P.Separable = C.separable;
      // Stages come in the map's sorted order, so "frag" precedes "vert" here, unlike in
      // threeCorpusPrograms. Several texts for one stage become separate shaders with the same
      // stage code.
      for (const auto &[Stage, Texts] : C.programs[K].stages)
        for (const std::string &T : Texts)
          P.Shaders.push_back({interfaceStage(Stage), T});
      Out.push_back(std::move(P));
    }
  }
  return Out;
}

} // namespace vglc_test
