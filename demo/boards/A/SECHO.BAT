#!/bin/sh
# Board A's echomail scanner, run by txgate after it posted: exports the
# gateway messages of board 1 of the message base into a bundle for
# board B (2:250/20), straight into B's incoming folder as a mailer would.
# hudson_scan is found on PATH; DEMO_ARCHIVER picks zip (default), arj or arc.
exec hudson_scan --base msgbase --board 1 --area DUETLINK \
  --from 2:250/10 --to 2:250/20 --out ../B/inbound --archiver "${DEMO_ARCHIVER:-zip}"
