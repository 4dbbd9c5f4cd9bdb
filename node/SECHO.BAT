#!/bin/sh
# The board's echomail scanner, which txgate runs in the door's directory
# once it has posted: gatescan exports the new gateway messages of the
# node's board of the message base as its echo area, and packs them into a
# bundle for the uplink in binkd's outbound, with a flow file, so that binkd
# sends it at its next call. The folders and addresses are those of
# node.conf, beside this file.
here=$(dirname "$(readlink -f "$0")")
. "$here/node.conf"
exec gatescan --log "$LOGS/gatescan.log" \
  --base "$BASE" --board "$BOARD" --area "$AREA" \
  --address "$ADDRESS" --uplink "$UPLINK" \
  --outbound "$OUTBOUND" --archiver zip
