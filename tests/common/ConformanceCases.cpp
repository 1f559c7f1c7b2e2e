//===- ConformanceCases.cpp - The shared conformance shader cases --------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ConformanceCases.h"

#include "llvm/Support/JSON.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sys/stat.h>

using namespace vglc_test;

// One file stands for the whole directory: if gles2.jsonl cannot be stat'ed the answer is "", even
// when other case files lie beside it.
std::string vglc_test::conformanceDir() {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/conformance";
  struct stat St;
  return ::stat((Dir + "/gles2.jsonl").c_str(), &St) == 0 ? Dir : "";
}

std::vector<ApplicationShader> vglc_test::threeShaders() {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/bench/three";
  std::string Manifest = readTextFile(Dir + "/manifest.json");
  std::vector<ApplicationShader> Shaders;
  // Program names are the "name" fields of the manifest's program list.
  const std::string Key = "\"name\": \"";
  // This is a text scan, not a JSON parse, so a name is found when its key is written with exactly
  // one space after the colon. At moves past the key before the next search, which keeps the loop
  // advancing. An absent manifest reads as "" and ends the loop at once.
  for (size_t At = 0; (At = Manifest.find(Key, At)) != std::string::npos;) {
    At += Key.size();
    std::string Name = Manifest.substr(At, Manifest.find('"', At) - At);
    // The order matters: threeCorpusPrograms takes the entries two by two and expects stage 0
    // followed by stage 4.
    Shaders.push_back({Name + ".vert", Dir + "/" + Name + ".vert", 0});
    Shaders.push_back({Name + ".frag", Dir + "/" + Name + ".frag", 4});
  }
  return Shaders;
}

std::string vglc_test::readTextFile(const std::string &Path) {
  // Binary mode keeps the bytes as they are on disk. A stream that failed to open gives no
  // characters, hence "".
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)),
                     std::istreambuf_iterator<char>());
}

std::vector<ConformanceCase>
vglc_test::loadConformanceCases(const std::string &Path) {
  std::vector<ConformanceCase> Cases;
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    auto Parsed = llvm::json::parse(Line);
    // The error has to be taken out of the Expected before it is destroyed; LLVM builds with error
    // checking abort on one left unhandled.
    if (!Parsed) {
      llvm::consumeError(Parsed.takeError());
      continue;
    }
    const llvm::json::Object *Obj = Parsed->getAsObject();
    if (!Obj)
      continue;
    ConformanceCase C;
    C.id = Obj->getString("id").value_or("").str();
    C.glslVersion = Obj->getString("glsl_version").value_or("100").str();
    C.expect = Obj->getString("expect").value_or("").str();
    C.separable = Obj->getBoolean("separable").value_or(false);
    if (const llvm::json::Array *Programs = Obj->getArray("programs")) {
      for (const llvm::json::Value &Program : *Programs) {
        ConformanceProgram P;
        const llvm::json::Object *PO = Program.getAsObject();
        const llvm::json::Object *Stages = PO ? PO->getObject("stages") : nullptr;
        if (Stages)
          for (const auto &Stage : *Stages)
            if (const llvm::json::Array *Texts = Stage.second.getAsArray())
              for (const llvm::json::Value &T : *Texts)
                if (auto S = T.getAsString())
                  P.stages[Stage.first.str()].push_back(S->str());
        // A program without readable stages is still added, so a program's index here is its index
        // in the case's JSON list. conformanceCorpusPrograms builds its "#K" ids from that index.
        C.programs.push_back(std::move(P));
      }
    }
    Cases.push_back(std::move(C));
  }
  return Cases;
}

std::vector<ConformanceShader>
vglc_test::distinctShaders(const std::vector<ConformanceCase> &Cases,
                           const std::vector<std::string> &Verdicts,
                           ShaderIdentity Key) {
  std::vector<ConformanceShader> Shaders;
  std::set<std::string> Seen;
  const std::regex Version(R"(#\s*version\s+(\d+))");
  for (const ConformanceCase &Case : Cases) {
    if (std::find(Verdicts.begin(), Verdicts.end(), Case.expect) ==
        Verdicts.end())
      continue;
    for (const ConformanceProgram &P : Case.programs)
      for (const auto &[Name, Texts] : P.stages)
        for (const std::string &Text : Texts) {
          // With StageAndText a text used as both vert and frag is kept twice, as the stage name
          // leads the key. With Text the first one met stays; stages come in the map's sorted
          // order, so within a program "frag" wins over "vert".
          if (!Seen.insert(Key == ShaderIdentity::StageAndText ? Name + Text
                                                               : Text)
                   .second)
            continue;
          std::smatch M;
          int V = std::regex_search(Text, M, Version) ? std::stoi(M[1]) : 100;
          Shaders.push_back({Case.id + "." + Name, Name, Text, V});
        }
  }
  return Shaders;
}

uint32_t vglc_test::interfaceStage(const std::string &Name) {
  static const std::map<std::string, uint32_t> Codes = {
      {"vert", 0}, {"tesc", 1}, {"tese", 2},
      {"geom", 3}, {"frag", 4}, {"comp", 5}};
  auto It = Codes.find(Name);
  return It == Codes.end() ? 0 : It->second;
}

std::map<std::string, std::string>
vglc_test::loadReasonList(const std::string &Path, char Separator) {
  std::map<std::string, std::string> List;
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t At = Line.find(Separator);
    // For the line "a.b not yet" and a space as Separator, the id is "a.b" and the reason "not
    // yet". Without a separator the whole line is the id, because substr(0, npos) takes
    // everything. A repeated id keeps its last reason.
    List[Line.substr(0, At)] =
        At == std::string::npos ? "" : Line.substr(At + 1);
  }
  return List;
}
