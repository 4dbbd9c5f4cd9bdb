#include "layouts.h"

#include <sys/stat.h>

#include <set>

namespace faults {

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

Message GatewayMessage(std::string_view subject, std::string_view itemText) {
  return Message().Subject(std::string(subject)).Text(GatewayBody(itemText));
}

}  // namespace faults
