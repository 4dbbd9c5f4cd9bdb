#include "del_command.h"

#include "dos_names.h"

namespace gate::tx {

void DelCommand(Screen& screen, std::string_view pattern) {
  if (RemoveMatching(pattern) == 0) screen.WriteLine(kNothingMatched);
}

}  // namespace gate::tx
