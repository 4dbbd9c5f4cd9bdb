// What the rxgate run tests share: a board directory with its settings
// file, hand-made packets, fake archivers on a PATH of the test's own, and
// the working directory and PATH of in-process runs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_env.h"
#include "common/command.h"

namespace gate::rx::testing {

using gate::testing::Packet;
using gate::testing::ScopedPath;
using gate::testing::ScopedWorkingDirectory;

using gate::testing::TempDir;

// Ten settings lines, CR LF ended; fewer when lineCount says so.
inline std::string SettingsText(const std::string& arcMailPath, int lineCount = 10) {
  const std::string lines[10] = {"John", "Doe", "2", "250", "10", "msgbase", "5", "Y", "N", arcMailPath};
  std::string text;
  for (int i = 0; i < lineCount; ++i) text += lines[i] + "\r\n";
  return text;
}

// A board: the working directory "work", the incoming directory "in", a
// PATH directory "bin" and the settings file "work/gate.cfg".
struct Board {
  TempDir root;
  Board() {
    std::filesystem::create_directory(root / "work");
    std::filesystem::create_directory(root / "in");
    std::filesystem::create_directory(root / "bin");
    WriteSettings(SettingsText(root / "in"));
  }
  std::string work(std::string_view name = "") const { return Join("work", name); }
  std::string in(std::string_view name = "") const { return Join("in", name); }
  std::string bin() const { return root / "bin"; }
  std::string log() const { return root / "archiver.log"; }

  void WriteSettings(const std::string& text) const { root.Write("work/gate.cfg", text); }
  void WriteWork(std::string_view name, std::string_view bytes) const { root.Write("work/" + std::string(name), bytes); }
  void WriteIn(std::string_view name, std::string_view bytes) const { root.Write("in/" + std::string(name), bytes); }

  // A fake archiver in bin: logs "run WORD", "cwd DIR" and "arg A" for each
  // argument to archiver.log, then runs body in its working directory. An
  // archiver rxgate runs may write nowhere outside its staging folder: it
  // logs through descriptor 9, open on archiver.log when the test gives it
  // one (kArchiverLogFd), else opened here.
  static constexpr int kArchiverLogFd = 9;
  void FakeArchiver(const std::string& word, const std::string& body = "") const {
    std::string path = bin() + "/" + word;
    root.Write("bin/" + word,
               "#!/bin/sh\n"
               "PATH=/usr/bin:/bin\n"
               "if ! { true >&9; } 2>/dev/null; then exec 9>>'" + log() + "'; fi\n"
               "echo \"run " + word + "\" >&9\n"
               "echo \"cwd $PWD\" >&9\n"
               "for a in \"$@\"; do echo \"arg $a\" >&9; done\n" + body);
    chmod(path.c_str(), 0755);
  }
  // A real program reachable from bin under its own name.
  bool LinkTool(const std::string& word) const {
    std::optional<std::string> real = FindOnPath(word);
    if (!real) return false;
    std::error_code error;
    std::filesystem::create_symlink(*real, bin() + "/" + word, error);
    return !error;
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = root.Read("archiver.log");
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  std::string Join(std::string_view dir, std::string_view name) const {
    return name.empty() ? root / dir : root / (std::string(dir) + "/" + std::string(name));
  }
};


}  // namespace gate::rx::testing
