# Sourced by the node's tests. move_node_paths ROOT [SED-OPTION...] [FILE...]
# prints the files (or standard input) with every path the node's files
# name (the door directory, the spool, the logs, binkd's and the node's
# settings, /run) moved below ROOT, as if ROOT were the machine's root.
move_node_paths() {
  local root=$1
  shift
  sed -e "s#\([ \"=]\|^\)\(/srv/\|/var/\|/etc/binkd/\|/etc/echogate/\|/run/\)#\1$root\2#g" "$@"
}
