/*
 * Writes one message out as a packet of its own, under a name made of its identity and its text's
 * hash, so a name already there means the message was kept before. KeepReusedMsgid looks for that
 * name first, then makes the folder, and then writes header, head, fields, text and closing bytes
 * in turn. Only a file that was written and closed in full joins the door files and is counted.
 * Each failure is reported and returns false.
 */
#include "inbound/once/reused_msgid.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inbound/items/buffered_writer.h"
#include "common/door_file.h"
#include "common/failure.h"
#include "common/folder_of.h"
#include "common/packet_format.h"
#include "common/status.h"
#include "inbound/packets/packet_read.h"

namespace gate::rx {

namespace {

std::string Hex(uint64_t value) {
  // 16 digits and the closing zero; the leading zeros give every name the same length.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

void WriteField(BufferedWriter& out, const HeaderField& field) {
  out.Write(std::span(reinterpret_cast<const uint8_t*>(field.kept.data()), field.kept.size()));
  const uint8_t end = packet::kFieldEnd;
  out.Write(std::span(&end, 1));
}

// Makes the folder once a run, its name on disk with the door directory:
// ok when it is there to use, else why not (a link refused in its words).
Status MakeFolder(RxRun& run, const std::string& folder) {
  const DoorFolder made = MakeDoorFolder(folder);
  if (!made.linkRefusal.empty()) {
    return Status::Failed(FailureNumberForErrno(made.err, folder), "make", folder, made.linkRefusal);
  }
  if (!made.ok()) return Status::FromErrno(made.err, "make", folder);
  // Only a folder made just now has a new name to sync, and that name lies in its parent.
  if (!made.made) return Status();
  return run.disk.SyncDirectory(FolderOf(folder));
}

}  // namespace

bool KeepReusedMsgid(RxRun& run, PacketPhase& phase, PacketItems& items, const PackedMessage& message,
                     const MessageText& text, PacketReader& reader, uint64_t id, uint64_t written) {
  const std::string folder = phase.workDirectory.DoorFilePath(kReusedFolder);
  const std::string path = folder + "/" + Hex(id) + "-" + Hex(written) + ".pkt";
  const std::string msgid = "MSGID " + text.msgid;
  // Used for a message that was kept as well as for a failure; one kept already goes to the log
  // alone and leaves the run's status as it is.
  auto say = [&](const std::string& line) {
    run.somethingNotHandled = true;
    ShowPacketNote(run, line);
    run.log.Warning(line);
  };
  struct stat st {};
  // lstat sees a link itself, so even one that leads nowhere counts as the name being there.
  if (lstat(path.c_str(), &st) == 0) {
    // Kept by an earlier run: its packet may go.
    run.log.Detail("message with " + msgid + " and another text passed by: kept already as " + path);
    return true;
  }
  if (const Status made = MakeFolder(run, folder); !made.ok()) {
    say("Message with " + msgid + " and another text not kept: " + folder + " (" + made.Words() + ")");
    return false;
  }
  UniqueFd file = BufferedWriter::OpenNew(path);
  if (!file) {
    say("Message with " + msgid + " and another text not kept: " + path + " (" + std::strerror(errno) + ")");
    return false;
  }
  BufferedWriter out(std::move(file));
  std::array<uint8_t, packet::kHeaderLength> header{};
  packet::EncodeHeader({}, header);
  out.Write(header);
  out.Write(message.head);
  // A packed message has to before from, unlike the order in which SenderTextOf hashes them.
  WriteField(out, message.to);
  WriteField(out, message.from);
  WriteField(out, message.subject);
  // The whole text, with the hop lines that the hash in the name leaves out.
  reader.ReadRange(text.begin, text.end, [&](std::span<const uint8_t> bytes) { out.Write(bytes); });
  const uint8_t end[3] = {packet::kFieldEnd, 0, 0};  // the text's end, then the packet's
  out.Write(end);
  // Close comes first, so the file is closed even when the reader failed. A failed reading counts
  // because the text would be short, and the file must go, or the next try would find its name and
  // take the message as kept.
  if (!out.Close() || reader.failed()) {
    std::remove(path.c_str());
    say("Message with " + msgid + " and another text not kept: " + path + " could not be written");
    return false;
  }
  items.doorFiles.insert(path);
  ++phase.reusedMsgids;
  say("Message with " + msgid + " tossed before with another text kept as " + path + " (" +
      std::to_string(phase.reusedMsgids) + " this run)");
  return true;
}

}  // namespace gate::rx
