#!/bin/sh
# The board's echomail scanner, which txgate runs in the door's directory
# once it has posted: gatescan exports the new gateway messages of board 1
# of the message base (GATE.CFG's lines 6 and 7) as echo area DUETLINK and
# packs them into a bundle for the uplink 2:250/1 in binkd's outbound, with
# a flow file, so binkd sends it at its next call.
exec gatescan --log /var/log/echogate/gatescan.log \
  --base /srv/bbs/msgbase --board 1 --area DUETLINK \
  --address 2:250/10 --uplink 2:250/1 \
  --outbound /var/spool/ftn/outb --archiver zip
