// bench_gen: makes the large inputs of the benchmarks. Same seed, same
// bytes; item i of a kind is the same in every file that carries it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_records.h"
#include "common/gateway.h"
#include "common/item_kind.h"
#include "common/le.h"
#include "bench/gen_dupes.h"
#include "bench/gen_hudson.h"
#include "bench/gen_items.h"
#include "bench/gen_packet.h"
#include "bench/gen_text.h"

namespace gate::bench {

namespace {

// Turns a command line into one generated output. Parse fills an Options, Run picks the generator
// by its kind, and the generator's result becomes the exit status: 0 when the output was written,
// 1 when it could not be, 2 for a wrong command line. The packet kinds add messages to a
// PacketWriter and end in Finish, while the others write records, lines or a whole base
// themselves. The seed and the item's index are handed down to the makers of the texts, which
// keeps the output repeatable.
constexpr std::string_view kUsage =
    "usage: bench_gen KIND OUTPUT [options]\n"
    "  echomail OUT.PKT  (--messages N | --size BYTES) [--text BYTES]  ordinary echomail, ~2 KB texts\n"
    "  profiles OUT.PKT  --messages N        gateway profile messages\n"
    "  mixed    OUT.PKT  --messages N        of ten: 5 ordinary, 3 profiles, 1 classified ad, 1 net message\n"
    "  huge     OUT.PKT  --size BYTES [--gateway | --net-message]  one message of that size (ordinary,\n"
    "                                        a profile whose item carries filler lines after its 72\n"
    "                                        lines, or a net message for a member of post.dat)\n"
    "  uu-payloads OUT   --messages N        the payloads of the profiles packet as one uuencoded file\n"
    "                                        for GNU uudecode (data lines only, then \"`\" and \"end\")\n"
    "  hudson   DIR      --messages N [--blocks B] [--board B] [--unmoved U]\n"
    "                    a Hudson base of N messages, the last U (default all) unmoved\n"
    "  profile-export OUT --records N        profile.3pr\n"
    "  classified-export OUT --records N     match.3cl\n"
    "  post-dat OUT                          post.dat naming the members of half the net messages\n"
    "  dupe-store OUT   --entries N          rxgate's .rxgate.dupes holding N identities of other\n"
    "                                        messages (the last 100 its last run's), the door files empty\n"
    "options for all: --seed S (1); for packets: --crlf (lines end with CR LF, else CR alone)\n"
    "sizes take a K, M or G suffix (binary: 1M = 1048576)\n";

// Values stay text, under their names without the dashes, until a generator asks for one. An
// option the chosen kind does not read therefore has no effect.
struct Options {
  std::string kind, output;
  std::map<std::string, std::string> values;
  bool crlf = false, gateway = false, netMessage = false;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // Gives the fallback when the option is absent. A suffix shifts the number and is stepped over,
  // so "2M" becomes 2 << 20 = 2,097,152 and ends at the terminator, while "2MB" stops at the B and
  // ends the program with status 2, as an empty value does.
  uint64_t Number(const std::string& name, uint64_t fallback) const {
    auto it = values.find(name);
    if (it == values.end()) return fallback;
    char* end = nullptr;
    uint64_t n = std::strtoull(it->second.c_str(), &end, 10);
    switch (*end) {
      case 'K': case 'k': n <<= 10; ++end; break;
      case 'M': case 'm': n <<= 20; ++end; break;
      case 'G': case 'g': n <<= 30; ++end; break;
      default: break;
    }
    if (end == it->second.c_str() || *end != '\0') {
      std::fprintf(stderr, "bench_gen: --%s wants a number, not \"%s\"\n", name.c_str(), it->second.c_str());
      std::exit(2);
    }
    return n;
  }
};

Options Parse(int argc, char** argv) {
  if (argc < 3) {
    // data() can stand for a C string here only because kUsage views a whole literal, whose
    // terminating null follows it.
    std::fputs(kUsage.data(), stderr);
    std::exit(2);
  }
  Options o;
  o.kind = argv[1];
  o.output = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // The flags are matched before the general "--" case, which would otherwise take the argument
    // after them as their value.
    if (arg == "--crlf") {
      o.crlf = true;
    } else if (arg == "--gateway") {
      o.gateway = true;
    } else if (arg == "--net-message") {
      o.netMessage = true;
    } else if (arg.starts_with("--") && i + 1 < argc) {
      // The next argument is taken as it is, even if it starts with dashes, and a repeated option
      // keeps its last value. An option at the very end has no value to take and falls through to
      // the error.
      o.values[arg.substr(2)] = argv[++i];
    } else {
      std::fprintf(stderr, "bench_gen: unknown argument %s\n%s", arg.c_str(), kUsage.data());
      std::exit(2);
    }
  }
  return o;
}

std::string_view Separator(const Options& o) { return o.crlf ? "\r\n" : "\r"; }

// All parts of the message are drawn from one source made for this seed and index, so no message
// depends on those before it. Keep the order of the draws, since the bytes a seed gives may hang
// on it. With a mean of 2048 the text is asked for at 1024 to 3072 bytes.
void AddOrdinary(PacketWriter& packet, uint64_t seed, uint64_t i, size_t textBytes, std::string_view sep) {
  TextSource text(seed, i);
  const size_t bytes = textBytes / 2 + text.Below(textBytes + 1);  // 0.5 to 1.5 times the mean
  std::string to = text.Below(3) ? "All" : std::string(text.FirstName()) + " " + std::string(text.LastName());
  std::string from = std::string(text.FirstName()) + " " + std::string(text.LastName());
  std::string subject = text.Phrase(40);
  std::string_view area = text.AreaTag();
  packet.AddMessage(to, from, subject, EchomailBody(area, i, text.Paragraphs(bytes, 72, sep), false, sep));
}

void AddGateway(PacketWriter& packet, ItemKind kind, uint64_t seed, uint64_t i, std::string_view sep) {
  packet.AddMessage(kGatewayName, kGatewayName, RowOf(kind).subject,
                    EchomailBody("DUETLINK", i, GatewayBody(kind, seed, i, sep), true, sep));
}

// The one place where a packet kind reports failed output: the loops in Echomail and Gateway just
// stop once the packet is no longer ok, and leave the message and the exit status to this.
int Finish(PacketWriter& packet, const std::string& path, uint64_t messages) {
  if (!packet.Finish()) {
    std::fprintf(stderr, "bench_gen: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s: %llu messages, %llu bytes\n", path.c_str(), static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(packet.bytes()));
  return 0;
}

int Echomail(const Options& o, uint64_t seed) {
  // Equal answers mean both options or neither, and both cases are refused.
  if (o.Has("messages") == o.Has("size")) {
    std::fputs("bench_gen: echomail wants one of --messages and --size\n", stderr);
    return 2;
  }
  // The limit that was not given becomes the largest number, so the one loop condition below
  // serves both ways of asking.
  const uint64_t messages = o.Number("messages", UINT64_MAX), size = o.Number("size", UINT64_MAX);
  const size_t textBytes = o.Number("text", 2048);
  PacketWriter packet(o.output);
  uint64_t i = 0;
  // The size is checked before a message is added, never within one, so the packet ends at or
  // somewhat past it. Afterwards i is the number of messages added.
  for (; i < messages && packet.bytes() < size && packet.ok(); ++i) {
    AddOrdinary(packet, seed, i, textBytes, Separator(o));
  }
  return Finish(packet, o.output, i);
}

int Gateway(const Options& o, uint64_t seed, bool mixed) {
  const uint64_t messages = o.Number("messages", 0);
  PacketWriter packet(o.output);
  for (uint64_t i = 0; i < messages && packet.ok(); ++i) {
    // Mixed packets repeat a pattern of ten: slots 0 to 4 are ordinary, 5 to 7 profiles, 8 a
    // classified ad and 9 a net message, so message 18 is a classified ad. Without mixing, the
    // fixed slot 5 makes each one a profile. The item takes the message's own index, so message 15
    // carries profile 15 in both kinds of packet.
    const uint64_t slot = mixed ? i % 10 : 5;
    if (slot < 5) {
      AddOrdinary(packet, seed, i, 2048, Separator(o));
    } else {
      ItemKind kind = slot < 8 ? ItemKind::kProfile : slot == 8 ? ItemKind::kClassified
                                                                     : ItemKind::kNetMessage;
      AddGateway(packet, kind, seed, i, Separator(o));
    }
  }
  return Finish(packet, o.output, messages);
}

int Huge(const Options& o, uint64_t seed) {
  const uint64_t size = o.Number("size", 0);
  const std::string_view sep = Separator(o);
  TextSource text(seed, 0);
  PacketWriter packet(o.output);
  if (!o.gateway && !o.netMessage) {
    packet.AddMessage("All", "Long Writer", "A very long message",
                      EchomailBody("FIDO.CHAT", 0, text.Paragraphs(size, 72, sep), false, sep));
  } else {
    // A profile whose item text goes on past its 72 lines, or a net message
    // for the first member of post.dat whose letter is that long: an
    // encoded line of 62 characters carries 45 bytes.
    const ItemKind kind = o.netMessage ? ItemKind::kNetMessage : ItemKind::kProfile;
    std::string item = ItemText(kind, seed, 0);
    // Dividing first drops the remainder: 1M gives 1048576 / 62 = 16,912 lines, times 45 = 761,040
    // bytes of filler, and a size below 62 adds none. These line ends belong to the encoded item,
    // so they stay CR LF whatever --crlf says.
    item += text.Paragraphs(size / 62 * 45, 72, "\r\n");
    std::vector<std::string> lines = GatewayEncode(ItemFileName(kind, 0), item);
    item.clear();
    // clear alone would keep the memory; giving it back here, and that of the lines further down,
    // avoids holding several copies of a huge message at once.
    item.shrink_to_fit();
    std::string body;
    // Room for the lines, their separators and the tear line, set aside beforehand because a
    // growing string holds its old and new buffers together while it copies.
    body.reserve(size + size / 60 * sep.size() + 200);
    for (const std::string& line : lines) {
      body += kItemLineMark;
      body += line;
      body += sep;
    }
    lines.clear();
    lines.shrink_to_fit();
    body += sep;
    body += TearLine("Bench", "Sysop");
    body += sep;
    packet.AddMessage(kGatewayName, kGatewayName, RowOf(kind).subject, EchomailBody("DUETLINK", 0, body, true, sep));
  }
  return Finish(packet, o.output, 1);
}

int UuPayloads(const Options& o, uint64_t seed) {
  const uint64_t messages = o.Number("messages", 0);
  std::FILE* f = std::fopen(o.output.c_str(), "wb");
  if (!f) return 1;
  std::fputs("begin 644 payloads.txt\n", f);
  for (uint64_t i = 0; i < messages; ++i) {
    auto encoded = GatewayEncode(ItemFileName(ItemKind::kProfile, i), ItemText(ItemKind::kProfile, seed, i));
    // Only the data lines of each item are kept, so that all items run on under the single begin
    // line above. A short last line within the stream does no harm, as each uuencoded line states
    // its own length.
    for (const std::string& line : DataLines(encoded)) {
      std::fputs(line.c_str(), f);
      std::fputc('\n', f);
    }
  }
  std::fputs("`\nend\n", f);
  // The last buffered bytes go out only in fclose, so its result decides the exit status.
  return std::fclose(f) == 0 ? 0 : 1;
}

// Serves both export kinds. Records follow one another with no header or separator, and record i
// depends only on the seed and i, so a longer file begins with the bytes of a shorter one.
int Records(const Options& o, uint64_t seed, bool profiles) {
  const uint64_t records = o.Number("records", 0);
  std::FILE* f = std::fopen(o.output.c_str(), "wb");
  if (!f) return 1;
  for (uint64_t i = 0; i < records; ++i) {
    auto record = profiles ? ProfileRecordFor(seed, i) : ClassifiedRecordFor(seed, i);
    std::fwrite(record.data(), 1, record.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// Takes neither seed nor count: the file holds kPostMembers records, each made from its member
// number alone.
int PostDat(const Options& o) {
  std::FILE* f = std::fopen(o.output.c_str(), "wb");
  if (!f) return 1;
  for (uint64_t m = 0; m < kPostMembers; ++m) {
    auto record = PostRecordFor(m);
    std::fwrite(record.data(), 1, record.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// A store as rxgate leaves it after runs that tossed N messages, the last
// of them 100 (bench/gen_dupes.h).
int DupeStore(const Options& o, uint64_t seed) {
  const std::vector<uint8_t> bytes = gate::bench::DupeStoreBytes(o.Number("entries", 0), 100, seed);
  std::FILE* f = std::fopen(o.output.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

// The result of mkdir is not looked at, so a directory that already exists will do. The number of
// unmoved messages falls back to the number of messages, which leaves the whole base unmoved.
int Hudson(const Options& o) {
  ::mkdir(o.output.c_str(), 0777);
  const auto messages = static_cast<uint32_t>(o.Number("messages", 0));
  if (!WriteHudsonBase(o.output, messages, static_cast<uint32_t>(o.Number("blocks", 1)),
                       static_cast<int>(o.Number("board", 5)),
                       static_cast<uint32_t>(o.Number("unmoved", messages)))) {
    std::fprintf(stderr, "bench_gen: cannot write a base of %u messages in %s\n", messages, o.output.c_str());
    return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // Read before the kind is looked at, so a malformed --seed is refused even for kinds that take
  // no seed.
  const uint64_t seed = o.Number("seed", 1);
  if (o.kind == "echomail") return Echomail(o, seed);
  if (o.kind == "profiles") return Gateway(o, seed, false);
  if (o.kind == "mixed") return Gateway(o, seed, true);
  if (o.kind == "huge") return Huge(o, seed);
  if (o.kind == "uu-payloads") return UuPayloads(o, seed);
  if (o.kind == "hudson") return Hudson(o);
  if (o.kind == "profile-export") return Records(o, seed, true);
  if (o.kind == "classified-export") return Records(o, seed, false);
  if (o.kind == "post-dat") return PostDat(o);
  if (o.kind == "dupe-store") return DupeStore(o, seed);
  std::fprintf(stderr, "bench_gen: unknown kind %s\n%s", o.kind.c_str(), kUsage.data());
  return 2;
}

}  // namespace

}  // namespace gate::bench

int main(int argc, char** argv) { return gate::bench::Run(argc, argv); }
