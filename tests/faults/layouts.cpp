#include "layouts.h"

#include <sys/stat.h>

#include <fstream>
#include <set>

namespace faults {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint8_t U8(const std::string& b, size_t at) { return static_cast<uint8_t>(b[at]); }

std::string Field(const std::string& b, size_t at, size_t width) {
  return b.substr(at + 1, std::min<size_t>(U8(b, at), width));
}

std::string U16Bytes(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

}  // namespace

std::string DoorFileProblem(const std::string& path, size_t recordLength) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) return path + " is not an ordinary file";
  if (st.st_size % static_cast<off_t>(recordLength) != 0) {
    return path + " holds " + std::to_string(st.st_size) + " bytes, not whole records of " +
           std::to_string(recordLength);
  }
  return {};
}

Base ReadBase(const std::string& dir) {
  Base base;
  const char* names[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};
  std::string files[5];
  int present = 0;
  for (int i = 0; i < 5; ++i) {
    struct stat st;
    if (stat((dir + "/" + names[i]).c_str(), &st) == 0) {
      ++present;
      files[i] = Slurp(dir + "/" + names[i]);
    }
  }
  base.present = present > 0;
  if (present == 0) return base;
  auto problem = [&](std::string text) { base.problems.push_back(std::move(text)); };
  if (present != 5) problem("only " + std::to_string(present) + " of the five base files exist");
  const std::string &info = files[0], &index = files[1], &toIndex = files[2], &header = files[3],
                    &text = files[4];
  if (info.size() != 406) problem("MSGINFO.BBS holds " + std::to_string(info.size()) + " bytes, not 406");
  if (index.size() % 3 || toIndex.size() % 36 || header.size() % 187 || text.size() % 256) {
    problem("a base file holds a partial record: MSGIDX " + std::to_string(index.size()) + ", MSGTOIDX " +
            std::to_string(toIndex.size()) + ", MSGHDR " + std::to_string(header.size()) + ", MSGTXT " +
            std::to_string(text.size()));
  }
  if (!base.problems.empty()) return base;

  const size_t count = header.size() / 187;
  const uint16_t total = U16(info, 4);
  if (index.size() / 3 != count || toIndex.size() / 36 != count || total != count) {
    problem("counts disagree: MSGINFO total " + std::to_string(total) + ", MSGHDR " + std::to_string(count) +
            ", MSGIDX " + std::to_string(index.size() / 3) + ", MSGTOIDX " + std::to_string(toIndex.size() / 36));
    return base;
  }
  unsigned boardSum = 0;
  for (int b = 0; b < 200; ++b) boardSum += U16(info, 6 + 2 * b);
  if (boardSum != total) problem("board counts add up to " + std::to_string(boardSum));

  const size_t blocks = text.size() / 256;
  std::set<uint16_t> numbers;
  for (size_t i = 0; i < count; ++i) {
    const size_t h = i * 187;
    BaseMessage m;
    m.number = U16(header, h);
    m.board = U8(header, h + 26);
    m.subject = Field(header, h + 114, 72);
    const size_t first = U16(header, h + 8), n = U16(header, h + 10);
    const std::string at = "message " + std::to_string(i + 1) + " (number " + std::to_string(m.number) + ")";
    if (first + n > blocks) {
      problem(at + ": blocks " + std::to_string(first) + "+" + std::to_string(n) + " beyond MSGTXT's " +
              std::to_string(blocks));
      continue;
    }
    for (size_t k = first; k < first + n; ++k) {
      m.text += Field(text, k * 256, 255);
    }
    if (U16(index, i * 3) != m.number || U8(index, i * 3 + 2) != m.board) problem(at + ": MSGIDX disagrees");
    if (Field(toIndex, i * 36, 35) != Field(header, h + 42, 35)) problem(at + ": MSGTOIDX disagrees");
    if (!numbers.insert(m.number).second) problem(at + ": number used twice");
    base.messages.push_back(std::move(m));
  }
  if (count > 0 && (U16(info, 0) != 1 || U16(info, 2) != base.messages.back().number)) {
    problem("MSGINFO lowest/highest " + std::to_string(U16(info, 0)) + "/" + std::to_string(U16(info, 2)) +
            " do not fit the headers");
  }
  return base;
}

std::string ProfileItemText(const std::string& name) {
  const std::set<int> numbers = {5, 6, 10, 11, 12, 16, 23, 25, 26, 30, 31, 32, 33, 34, 35, 37, 41};
  std::string item;
  for (int field = 1; field <= 71; ++field) {
    if (field == 1) {
      item += name;
    } else if (numbers.count(field)) {
      item.append(" ").append(std::to_string(field)).append(" ");
    } else {
      item.append("F").append(std::to_string(field));
    }
    item += "\r\n";
  }
  return item + "NONE";
}

std::string ClassifiedItemText(const std::string& title) {
  return " 1234.5 \r\nFOR SALE\r\n" + title + "\r\nSmith\r\na bike\r\nred\r\n\r\ncheap\r\ncall\r\nNONE";
}

std::string NetMessageText(const std::string& line3, const std::string& line4) {
  return "From: Ann\r\nHello\r\n" + line3 + "\r\n" + line4 + "\r\nSee you soon.\r\n";
}

// uuencoding: 45 bytes a line, each 6 bits as a character from blank, the
// grave accent for 0; a zero line and "end" close it.
std::string GatewayBody(std::string_view item) {
  auto character = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : 32 + v); };
  std::string body = "\x01MSGID: 1:2/3 12345678\r\n+begin 644 item\r\n";
  for (size_t at = 0; at < item.size(); at += 45) {
    std::string chunk(item.substr(at, 45));
    std::string line = "+";
    line += character(static_cast<unsigned>(chunk.size()));
    chunk.resize((chunk.size() + 2) / 3 * 3, '\0');
    for (size_t i = 0; i < chunk.size(); i += 3) {
      const unsigned a = static_cast<uint8_t>(chunk[i]), b = static_cast<uint8_t>(chunk[i + 1]),
                     c = static_cast<uint8_t>(chunk[i + 2]);
      line += character(a >> 2);
      line += character((a & 3) << 4 | b >> 4);
      line += character((b & 15) << 2 | c >> 6);
      line += character(c & 63);
    }
    body += line + "\r\n";
  }
  return body + "+`\r\n+end\r\n\r\n--- DuetLink Gateway\r\n";
}

std::string PostDat(const std::string& line3, const std::string& line4) {
  std::string record(63, ' ');
  record.replace(0, line4.size(), line4);
  record.replace(30, line3.size(), line3);
  return record;
}

std::string Packet(const std::vector<PacketMessage>& messages) {
  std::string packet(58, '\0');
  packet[18] = 2;  // packet type 2
  for (const PacketMessage& m : messages) {
    packet += U16Bytes(2) + std::string(32, '\0');
    for (const std::string* field : {&m.to, &m.from, &m.subject, &m.text}) packet += *field + '\0';
  }
  return packet + U16Bytes(0);
}

PacketMessage GatewayMessage(std::string_view subject, std::string_view itemText) {
  return {"DUETLINK", "DUETLINK", std::string(subject), GatewayBody(itemText)};
}

}  // namespace faults
