# The DUETLINK node's mail run every half hour by cron, as binkd's user:
# remove the "#" of the last line (or enable echogate.timer, not both).
# echogate-node sets its own PATH; cron mails what the run wrote.
#*/30 * * * *  ftn  /usr/sbin/echogate-node
