#include "inbound/bundles/unpack_bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "inbound/bundles/bundle_signature.h"
#include "inbound/bundles/extractor.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/find_file.h"
#include "common/folder_permission.h"
#include "common/regular_file.h"
#include "inbound/screen_layout.h"
#include "inbound/packets/set_aside.h"
#include "common/staging.h"
#include "common/unique_fd.h"

namespace gate::rx {

namespace {

BundleHead ReadBundleHead(const std::string& path) {
  BundleHead head;
  head.fill('*');
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.notRegular.empty()) {
    throw GateFailure(kPathFileAccessError, "open", path, opened.Why() + ", not a bundle");
  }
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "open", path);
  const UniqueFd fd = std::move(opened.fd);
  size_t got = 0;
  if (int err = ReadFull(fd.get(), head.data(), head.size(), got)) {
    throw GateFailure::FromErrno(err, "read", path);
  }
  std::fill(head.begin() + static_cast<std::ptrdiff_t>(got), head.end(), 0);
  return head;
}

// The extractor runs in the staging folder, so it gets the bundle as an
// absolute path; that also keeps a name starting with "-" from reading as
// an option.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) throw GateFailure::FromErrno(error.value(), "find", ".");
  return (cwd / path).string();
}

// The members named in the line of those left out; the rest are counted.
constexpr size_t kMostMembersNamed = 10;

// A packet of a bundle: a regular file at the bundle's top level with an
// 8.3 packet name. Nothing else a sender put in a bundle reaches the door.
bool IsPacketName(const std::string& name) { return Matches83(name, "*.PKT"); }

// One line naming the members left out of the bundle: removed with the
// staging folder, never taken in.
void SayLeftOut(RxRun& run, const std::string& bundlePath, const std::vector<StagedFile>& leftOut) {
  if (leftOut.empty()) return;
  std::string names;
  for (size_t i = 0; i < leftOut.size() && i < kMostMembersNamed; ++i) {
    if (i > 0) names += ", ";
    names += leftOut[i].member;
    if (!leftOut[i].reason.empty()) names += " (" + leftOut[i].reason + ")";
  }
  if (leftOut.size() > kMostMembersNamed) {
    names += " and " + std::to_string(leftOut.size() - kMostMembersNamed) + " more";
  }
  const std::string line = "Left out of " + bundlePath + ", not packets: " + names;
  run.screen.WriteLine(line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

// Shows what was taken in; false when a packet of the bundle could not be
// (it is still in the bundle only).
bool ShowMoveIn(RxRun& run, const std::string& bundlePath, const MoveInResult& result) {
  Screen& screen = run.screen;
  for (const StagedFile& file : result.moved) {
    if (file.name != file.member) screen.WriteLine(file.member + " exists already: unpacked as " + file.name);
  }
  SayLeftOut(run, bundlePath, result.leftOut);
  for (const StagedFile& file : result.notMoved) {
    screen.WriteLine("Not unpacked: " + file.member + " (" + file.reason + "), it stays in the bundle");
    run.log.Warning("member " + file.member + " not unpacked (" + file.reason + "), it stays in the bundle");
    run.somethingNotHandled = true;
  }
  return result.notMoved.empty();
}

// A kept bundle a run failed on again stays kept, said again but not
// counted again, until it has been tried for long enough and leaves for
// the sysop.
void CountKeptBundleFailure(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, const std::string& why) {
  Screen& screen = run.screen;
  const KeptBundles::CountedFailure counted = keptBundles.CountFailureOrGiveUp(bundle.path);
  if (counted.notSaidBefore) run.somethingNotHandled = true;
  if (const std::string& givenUp = counted.givenUp.path; !givenUp.empty()) {
    screen.WriteLine("The bundle is left for the sysop as " + givenUp);
    run.log.Warning("kept bundle " + bundle.path + " still not unpacked (" + why + ") after " +
                    std::to_string(kMostRuns) + " runs or " + std::to_string(kMostDays) +
                    " days: left for the sysop as " + givenUp);
    return;
  }
  if (const std::string& problem = counted.givenUp.problem; !problem.empty()) {
    run.log.Warning("kept bundle " + bundle.path + " could not be left for the sysop: " + problem);
    run.somethingNotHandled = true;
  }
  screen.WriteLine("The bundle stays kept until a run unpacks it");
  const std::string line = "kept bundle " + bundle.path + " not unpacked (" + why + "): it stays kept";
  if (counted.notSaidBefore) {
    run.log.Warning(line);
  } else {
    run.log.Detail(line);
  }
}

// A bundle of ArcMailPath that was not unpacked whole is kept until a run
// unpacks it, a new problem for the run's status.
void KeepNewBundle(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, const std::string& why) {
  run.somethingNotHandled = true;
  const KeptBundles::Placed kept = keptBundles.LinkOrCopyIn(bundle.path);
  if (kept.path.empty()) {
    run.screen.WriteLine("The bundle could not be kept (" + kept.problem + "): the tosser may take it unread");
    run.log.Error("bundle " + bundle.path + " not unpacked (" + why + ") and not kept (" + kept.problem +
                  "): the tosser may take it unread");
    return;
  }
  run.screen.WriteLine("The bundle is kept as " + kept.path + " until a run unpacks it");
  run.log.Warning("bundle " + bundle.path + " not unpacked (" + why + "): kept as " + kept.path +
                  " until a run unpacks it");
}

// A bundle that was not unpacked whole, and why.
void KeepBundleNotUnpacked(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, const std::string& why) {
  if (bundle.alreadyKept) {
    CountKeptBundleFailure(run, keptBundles, bundle, why);
  } else {
    KeepNewBundle(run, keptBundles, bundle, why);
  }
}

// Packets of the staging folder that were set aside before, byte for
// byte, with their .BAD still there: removed, so a bundle that stays in the
// inbound gives no second .BAD of each.
void RemovePacketsSetAsideBefore(RxRun& run, const StagingFolder& staging) {
  const int own = ::openat(staging.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : fdopendir(own);
  if (dir == nullptr) {
    if (own >= 0) ::close(own);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (IsPacketName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::optional<PacketPrint> print = PrintOfAt(staging.fd(), name);
    if (const auto before = print ? run.setAside.NameSetAsideBefore(*print) : std::nullopt;
        before && ::unlinkat(staging.fd(), name.c_str(), 0) == 0) {
      run.log.Detail("packet " + name + " is " + *before + ", set aside before: not kept again");
    }
  }
}

// What an archiver that failed extracted is not tossed: each packet is
// taken in as .BAD for the sysop to look at; nothing else is.
void TakeInAsBad(RxRun& run, const std::string& bundlePath, const StagingFolder& staging,
                 const std::string& why) {
  RemovePacketsSetAsideBefore(run, staging);
  const MoveInResult result = MoveInTopLevelFiles(staging, IsPacketName, FreeBadName);
  for (const StagedFile& file : result.moved) {
    const std::string line = "Kept packet " + file.member + " as " + file.name + ", not tossed: " + why;
    run.screen.WriteLine(line);
    run.log.Warning(line);
    run.bundlePacketsSetAside.push_back(file.name);
    if (const std::optional<PacketPrint> print = PrintOf(file.name)) run.setAside.Note(*print, file.name);
  }
  ShowMoveIn(run, bundlePath, {{}, result.notMoved, result.leftOut});
}

// The staging folder is another user's to rename in a shared door folder,
// though not to write in: a run that finds its name taken meanwhile (a
// link put there, say) has worked on the folder itself all the same, and
// says so; what has the name is left alone.
void SayIfStagingRenamed(RxRun& run, const StagingFolder& staging) {
  const std::string taken = staging.NameTakenBy();
  if (taken.empty()) return;
  const std::string line = "The staging folder " + staging.path() + " was renamed while in use and its name is now " +
                           taken + ": not followed, the run worked in the folder itself";
  run.screen.WriteLine(line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

// The archiver whose signature the bundle carries; nothing when no
// archiver knows it, said and the bundle kept: mail in a format this board
// does not read waits for the sysop, who must hear of it.
std::optional<Archiver> RecogniseOrKeep(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle) {
  std::optional<Archiver> archiver = RecogniseBundle(ReadBundleHead(bundle.path));
  if (!archiver) {
    run.screen.SetColour(kLightRed);
    run.screen.WriteLine("No archiver knows " + bundle.path);
    KeepBundleNotUnpacked(run, keptBundles, bundle, "no archiver knows it");
  }
  return archiver;
}

// The bundle line, on a screen of its own.
void ShowUnpacking(Screen& screen, Archiver archiver, const std::string& bundlePath) {
  screen.Clear();
  if (archiver == Archiver::kSqz) {
    screen.SetColour(kLightMagenta, kBlue);
  } else {
    screen.SetColour(kLightMagenta);
  }
  MoveTo(screen, kUnpackingAt);
  screen.WriteLine(std::string(UnpackMessage(archiver)) + bundlePath);
}

// The extractor installed for the archiver; nothing when none is, said
// and the bundle kept.
std::optional<Extractor> ChooseOrKeep(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, Archiver archiver) {
  std::optional<Extractor> extractor = ChooseExtractor(archiver, AbsolutePath(bundle.path));
  if (!extractor) {
    const std::string word(ArchiverWord(archiver));
    run.screen.WriteLine("No program to unpack " + word + " bundles here: " + WhatToInstall(archiver));
    KeepBundleNotUnpacked(run, keptBundles, bundle,
                          "no program to unpack " + word + " bundles here; " + WhatToInstall(archiver));
  }
  return extractor;
}

StagingFolder MakeStagingFolder() {
  Status notMade;
  std::optional<StagingFolder> staging = StagingFolder::Make(".", kStagingPrefix, notMade);
  if (!staging) throw notMade.ToFailure(FolderPermissionHint(".", notMade.err()));
  return std::move(*staging);
}

// Runs the extractor in the staging folder, its lines on the screen.
CommandResult RunExtractor(RxRun& run, const Extractor& extractor, const StagingFolder& staging) {
  Screen& screen = run.screen;
  screen.Flush();
  // The archiver may change nothing outside the staging folder, whatever
  // the bundle's member names and links, where the kernel can see to it.
  CommandSpec spec{extractor.argv, staging.path(), OutputMode::kShowAsTerminal, run.archiverTimeLimit,
                   staging.path(), staging.fd()};
  // The archiver's own lines as a terminal would show them: its progress
  // line rewrites itself with carriage returns and backspaces.
  CommandResult result = run.runner.Run(spec, [&](std::string_view line) {
    screen.WriteAsTerminal(line);
    screen.LineEnd();
  });
  if (!result.started) {
    int number = result.startErrno == ENOMEM || result.startErrno == EAGAIN ? kOutOfMemory
                                                                             : kCommandNotStarted;
    throw GateFailure(number, "run", extractor.argv[0]);
  }
  return result;
}

// A damaged bundle (a CRC error) gives damaged members: tossed, one could
// put a garbage record into the door's files. The bundle is kept first,
// so a kill in between cannot leave its packets without it.
void ArchiverFailed(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, const Extractor& extractor,
                    const StagingFolder& staging, const CommandResult& result) {
  const std::string why = extractor.word + " " +
                          (result.timedOut ? "was stopped after " + std::to_string(run.archiverTimeLimit.count()) + " seconds"
                                           : DescribeResult(result));
  run.screen.WriteLine(why);
  KeepBundleNotUnpacked(run, keptBundles, bundle, why);
  if (!bundle.alreadyKept) TakeInAsBad(run, bundle.path, staging, why);
}

// The packets of a bundle its archiver unpacked, into the working
// directory; a kept bundle they all reached goes at the end of the run.
void TakeInPackets(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle, const Extractor& extractor,
                   const StagingFolder& staging) {
  run.log.Event("bundle " + bundle.path + " unpacked with " + extractor.word);
  const bool whole = ShowMoveIn(run, bundle.path, MoveInTopLevelFiles(staging, IsPacketName));
  if (!whole) {
    KeepBundleNotUnpacked(run, keptBundles, bundle, "a member could not be unpacked");
  } else if (bundle.alreadyKept) {
    keptBundles.NoteUnpacked(bundle.path);
  }
}

void RemoveStagingFolder(RxRun& run, StagingFolder& staging) {
  SayIfStagingRenamed(run, staging);
  std::string problem = staging.Remove();
  if (!problem.empty()) run.screen.WriteLine("Could not remove " + staging.path() + ": " + problem);
}

}  // namespace

void UnpackBundle(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle) {
  const std::optional<Archiver> archiver = RecogniseOrKeep(run, keptBundles, bundle);
  if (!archiver) return;
  ShowUnpacking(run.screen, *archiver, bundle.path);
  const std::optional<Extractor> extractor = ChooseOrKeep(run, keptBundles, bundle, *archiver);
  if (!extractor) return;
  StagingFolder staging = MakeStagingFolder();
  const CommandResult result = RunExtractor(run, *extractor, staging);
  if (!result.Succeeded()) {
    ArchiverFailed(run, keptBundles, bundle, *extractor, staging, result);
  } else {
    TakeInPackets(run, keptBundles, bundle, *extractor, staging);
  }
  RemoveStagingFolder(run, staging);
}

}  // namespace gate::rx
