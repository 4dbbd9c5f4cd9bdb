/*
 * Brings the packets of one bundle into the working directory. UnpackBundle reads the bundle's
 * first bytes, has them matched to an archiver, picks an extractor for it and runs that in a
 * staging folder; the files found there are then moved in and ShowMoveIn reports on them. The
 * folder is made after the last early return and removed after the move. An unknown format or a
 * missing or failing extractor sets run.somethingNotHandled and returns normally, while a failure
 * to open, read or start something is thrown as GateFailure.
 */
#include "unpack_bundle.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "bundle_signature.h"
#include "extractor.h"
#include "failure.h"
#include "fd_io.h"
#include "find_file.h"
#include "regular_file.h"
#include "screen_layout.h"
#include "staging.h"
#include "unique_fd.h"

namespace gate::rx {

namespace {

BundleHead ReadBundleHead(const std::string& path) {
  BundleHead head;
  head.fill('*');
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  // Tested before ok() so that something other than a regular file is reported for what it is; the
  // remaining open errors are told by their errno.
  if (!opened.notRegular.empty()) {
    throw GateFailure(kPathFileAccessError, "open", path, opened.Why() + ", not a bundle");
  }
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "open", path);
  const UniqueFd fd = std::move(opened.fd);
  size_t got = 0;
  if (int err = ReadFull(fd.get(), head.data(), head.size(), got)) {
    throw GateFailure::FromErrno(err, "read", path);
  }
  // A file shorter than the head is no error: with 3 bytes read, everything from head[3] on
  // becomes 0, so the signature check sees no leftover filler.
  std::fill(head.begin() + static_cast<std::ptrdiff_t>(got), head.end(), 0);
  return head;
}

// The extractor runs in the staging folder, so it gets the bundle as an
// absolute path; that also keeps a name starting with "-" from reading as
// an option.
std::string AbsolutePath(const std::string& path) {
  // With /door as the working directory, "in/A.MO0" becomes "/door/in/A.MO0". The path is joined
  // as text and the file need not exist.
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw GateFailure::FromErrno(error.value(), "find", ".");
  return (cwd / path).string();
}

void ShowMoveIn(RxRun& run, const MoveInResult& result) {
  Screen& screen = run.screen;
  for (const StagedFile& file : result.moved) {
    std::string base = std::filesystem::path(file.member).filename().string();
    // The member's folders are dropped before comparing: "sub/A.PKT" that arrived as "A.PKT" gives
    // no line, since it kept its own name.
    if (file.name != base) screen.WriteLine(base + " exists already: unpacked as " + file.name);
    // The directory search never matches such a name: say where it went.
    if (!Is83Name(file.name)) {
      screen.WriteLine("Unpacked " + file.name + ": not an 8.3 name, so it is not read");
      run.log.Warning("unpacked " + file.name + ": not an 8.3 name, so it is not read");
      run.somethingNotHandled = true;
    }
  }
  // Skipped members are shown on the screen without a log line or the flag, unlike the regular
  // files below, whose content did not arrive.
  for (const StagedFile& file : result.skipped) {
    screen.WriteLine("Not unpacked: " + file.member + " (" + file.reason + ")");
  }
  for (const StagedFile& file : result.notMoved) {
    screen.WriteLine("Not unpacked: " + file.member + " (" + file.reason + "), it stays in the bundle");
    run.log.Warning("member " + file.member + " not unpacked (" + file.reason + "), it stays in the bundle");
    run.somethingNotHandled = true;
  }
}

}  // namespace

void UnpackBundle(RxRun& run, const std::string& foundName) {
  const std::string bundlePath = run.settings.arcMailPath + "/" + foundName;
  std::optional<Archiver> archiver = RecogniseBundle(ReadBundleHead(bundlePath));
  Screen& screen = run.screen;
  if (!archiver) {
    // Mail in a format this board does not read waits for the sysop, who
    // must hear of it: the bundle is never removed, so nothing is lost.
    screen.SetColour(kLightRed);
    screen.WriteLine("No archiver knows " + bundlePath + ": the bundle is left where it is");
    run.log.Warning("bundle " + bundlePath + " left: no archiver knows it");
    run.somethingNotHandled = true;
    return;
  }

  screen.Clear();
  if (*archiver == Archiver::kSqz) {
    screen.SetColour(kLightMagenta, kBlue);
  } else {
    screen.SetColour(kLightMagenta);
  }
  MoveTo(screen, kUnpackingAt);
  screen.WriteLine(std::string(UnpackMessage(*archiver)) + bundlePath);

  std::optional<Extractor> extractor = ChooseExtractor(*archiver, AbsolutePath(bundlePath));
  if (!extractor) {
    const std::string word(ArchiverWord(*archiver));
    screen.WriteLine("No program to unpack " + word + " bundles here: " + WhatToInstall(*archiver));
    screen.WriteLine("The bundle is left where it is");
    run.log.Warning("bundle " + bundlePath + " left: no program to unpack " + word + " bundles here (" +
                    WhatToInstall(*archiver) + ")");
    run.somethingNotHandled = true;
    return;
  }

  int err = 0;
  // Made in the working directory, and not before an extractor is known, so the returns above have
  // no folder to clean up.
  std::optional<StagingFolder> staging = StagingFolder::Make(".", kStagingPrefix, err);
  if (!staging) throw GateFailure::FromErrno(err, "make folder", "./" + std::string(kStagingPrefix) + "XXXXXX");
  screen.Flush();
  CommandSpec spec{extractor->argv, staging->path(), OutputMode::kShowAsTerminal};
  // The archiver's own lines as a terminal would show them: its progress
  // line rewrites itself with carriage returns and backspaces.
  CommandResult result = run.runner.Run(spec, [&](std::string_view line) {
    screen.WriteAsTerminal(line);
    screen.LineEnd();
  });
  if (!result.started) {
    // ENOMEM and EAGAIN mean the system lacked the resources to start a process, which says
    // nothing about the archiver; other errors, such as ENOENT, count as a command that would not
    // start.
    int number = result.startErrno == ENOMEM || result.startErrno == EAGAIN ? kOutOfMemory
                                                                             : kCommandNotStarted;
    throw GateFailure(number, "run", extractor->argv[0]);
  }
  // A failed run does not return here: the flag is set and control goes on to the move and the
  // removal of the folder.
  if (!result.Succeeded()) {
    screen.WriteLine(extractor->word + " " + DescribeResult(result) +
                     ": the bundle is left where it is");
    run.log.Warning("bundle " + bundlePath + " left: " + extractor->word + " " + DescribeResult(result));
    run.somethingNotHandled = true;
  } else {
    run.log.Event("bundle " + bundlePath + " unpacked with " + extractor->word);
  }

  // Done after a failed run too, so members extracted before the failure still come in.
  ShowMoveIn(run, MoveInRegularFiles(staging->path()));
  std::string problem = staging->Remove();
  if (!problem.empty()) screen.WriteLine("Could not remove " + staging->path() + ": " + problem);
}

}  // namespace gate::rx
