/*
 * Builds item texts and a member record from literals and the caller's words, and judges a door
 * file by its type and size without opening it.
 */
#include "tests/faults/layouts.h"

#include <sys/stat.h>

#include <set>

namespace faults {

std::string DoorFileProblem(const std::string& path, size_t recordLength) {
  struct stat st;
  // lstat does not follow a symbolic link, so one is reported below even when its target holds
  // whole records.
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) return path + " is not an ordinary file";
  if (st.st_size % static_cast<off_t>(recordLength) != 0) {
    return path + " holds " + std::to_string(st.st_size) + " bytes, not whole records of " +
           std::to_string(recordLength);
  }
  return {};
}

std::string ProfileItemText(const std::string& name) {
  // These fields carry their own number between spaces: field 5 gives " 5 ", while field 2 gives
  // "F2".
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

std::string PostDat(const std::string& line3, const std::string& line4) {
  std::string record(63, ' ');
  record.replace(0, line4.size(), line4);
  // A line3 of more than 33 bytes makes the record longer than 63, since replace does not cut it
  // off.
  record.replace(30, line3.size(), line3);
  return record;
}

}  // namespace faults
