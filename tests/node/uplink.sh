# Sourced by the node's tests. start_uplink_binkd DIR PORT NODE PASSWORD
# starts the uplink 2:250/1 as a binkd server on 127.0.0.1:PORT, its
# outbound DIR/outb and what it receives in DIR/inb, with a session
# password for NODE (2:250/20, say), and sets uplink_binkd to its PID once
# it listens. stop_uplink_binkd ends it and the sessions it forked.
start_uplink_binkd() {
  local u=$1 port=$2 node=$3 password=$4
  cat >"$u/binkd.conf" <<EOF
domain fidonet $u/outb 2
address 2:250/1@fidonet
sysname "The uplink"
sysop "Lee Ward"
location "Test"
nodeinfo 115200,TCP,BINKP
iport $port
listen 127.0.0.1
bindaddr 127.0.0.1
inbound $u/inb
inbound-nonsecure $u/insecure
temp-inbound $u/temp
pid-file $u/binkd.pid
log $u/binkd.log
conlog 0
timeout 20
node $node@fidonet - $password
EOF
  /usr/sbin/binkd -s "$u/binkd.conf" >/dev/null 2>&1 &
  uplink_binkd=$!
  for _ in $(seq 100); do
    grep -q "servmgr listen on" "$u/binkd.log" 2>/dev/null && break
    sleep 0.1
  done
}

stop_uplink_binkd() {
  [[ -n ${uplink_binkd-} ]] || return 0
  local child
  # Its sessions before the server, by PID.
  for child in $(ps -o pid= --ppid "$uplink_binkd" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
  kill "$uplink_binkd" 2>/dev/null || true
  wait "$uplink_binkd" 2>/dev/null || true
}
