// Finds a message's MSGID kludge while its text streams by: the first line
// that begins with the byte 0x01 and "MSGID:", its value being the rest of
// that line without the blanks around it ("2:250/10 1a2b3c4d": the origin
// address and the serial). A line begins at the start of the text or after
// a CR or an LF. Nothing of the text is held but the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gate::rx {

// A MSGID line whose rest is longer than this is no tosser's: the message
// is then taken as one without a MSGID.
constexpr size_t kLongestMsgid = 255;

class MsgidScan {
 public:
  // The next bytes of the text, in order.
  void Take(const uint8_t* bytes, size_t n);
  // The text is over: the MSGID's value, or empty when the text has no
  // usable one. Once: the value is handed over, not copied.
  std::string Finish();

 private:
  enum class Stage { kSearching, kTag, kValue, kDone };

  Stage stage_ = Stage::kSearching;
  uint8_t before_ = '\r';  // the byte before the next one: the text starts a line
  size_t tagMatched_ = 0;
  std::string value_;
  bool tooLong_ = false;
};

}  // namespace gate::rx
