#!/bin/sh
# Board A's echomail scanner, run by txgate after it posted: exports the
# gateway messages of board 1 of the message base as a bundle for board B
# (2:250/20) into A's BinkleyTerm-style outbound, where A's binkd finds it.
# gatescan is found on PATH; DEMO_ARCHIVER picks zip (default), arj or arc.
exec gatescan --log gatescan.log --base msgbase --board 1 --area DUETLINK \
  --address 2:250/10 --uplink 2:250/20 --outbound outbound --archiver "${DEMO_ARCHIVER:-zip}" \
  --origin "DUETLINK demo board A"
