// FidoNet addresses, the gateway's one kind (common/fidonet_address.h), by
// the names the scanner uses.
#pragma once

#include "common/fidonet_address.h"

namespace scan {

using gate::FidoAddress;
using gate::ParseAddress;
using gate::ToText;

}  // namespace scan
