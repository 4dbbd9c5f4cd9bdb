# The DUETLINK node's mail run every half hour by cron, as binkd's user:
# remove the "#" of the last line (or enable echogate.timer, not both).
# echogate-node sets its own PATH and writes nothing when nothing needs the
# sysop, so cron mails only the runs that do (a failed step, something
# kept). The test keeps a removed package's entry quiet.
#*/30 * * * *  ftn  test -x /usr/sbin/echogate-node && /usr/sbin/echogate-node
