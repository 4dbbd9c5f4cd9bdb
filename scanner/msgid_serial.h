// The serials of the MSGIDs this node's scans give out. The next free
// serial is kept in a small text file beside the base, "gatescan.serial"
// (one line of 8 hexadecimal digits; no base file has that name, and
// txgate's removal of the base names its five files only). A scan reserves
// its serials before its packet is written: the file is rewritten through
// a temporary file, synced and renamed, and the folder synced, so a run
// that dies later leaves a gap, never a serial given twice. The serial
// never falls behind the clock's seconds since 1970 either, so a lost file
// still gives serials not given before, unless more than one a second was
// given out on average.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace scan {

constexpr const char* kSerialFile = "gatescan.serial";

// A serial as MSGIDs, the file and packet names write it: 8 lower-case
// hexadecimal digits ("0000abcd").
std::string SerialText(uint32_t serial);

// Reserves count serials for this run: the first of them, or nothing with
// why set when the file does not read as a serial, the serials would pass
// 32 bits, or the new value cannot be made durable.
std::optional<uint32_t> ReserveSerials(const std::string& baseDir, uint32_t count,
                                       std::time_t now, std::string& why);

}  // namespace scan
