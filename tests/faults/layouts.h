// The files the programs leave behind, read and built by hand from their
// layouts, independently of the programs' own code: door record files, the
// Hudson message base, FidoNet type-2 packets and gateway message bodies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/gateway_encoder.h"
#include "tests/support/hudson_reader.h"
#include "tests/support/packet_builder.h"

namespace faults {

constexpr size_t kProfileLength = 990;
constexpr size_t kClassifiedLength = 480;

// Empty when the file is missing, a folder, or holds whole records only.
std::string DoorFileProblem(const std::string& path, size_t recordLength);

// The Hudson base, read whole.
using gate::testing::Base;
using gate::testing::BaseMessage;
using gate::testing::ReadBase;

// Item texts as the door's records give them, one field a line.
std::string ProfileItemText(const std::string& name);
std::string ClassifiedItemText(const std::string& title);
// Lines 3 and 4 name the member the message is for.
std::string NetMessageText(const std::string& line3, const std::string& line4);

// "post.dat" listing one member (line 4 of a net message at offset 0,
// line 3 at offset 30).
std::string PostDat(const std::string& line3, const std::string& line4);

// Type-2 packets, and a message from and to the gateway carrying an item.
using gate::testing::GatewayMessage;
using gate::testing::Message;
using gate::testing::Packet;

}  // namespace faults
