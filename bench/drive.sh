#!/usr/bin/env bash
# The drive side by side with what a user would run instead (a plain folder, a FUSE pass-through,
# a WebDAV server with a caching mount), through ../shared/bench/peers.sh, our stand-in server and the headless runner in
# slot (d). Writes the run's table to bench/results/<date>-<machine>.md. Run as root.
#   bench/drive.sh            (PEERS_* variables of peers.sh pass through)
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; echo "Set PEERS_SCRIPT to the peers script's path when it is not at ../shared/bench/peers.sh."; exit 0 ;; esac
cd "$(dirname "$0")/.."
top=$PWD
peers=${PEERS_SCRIPT:-$top/../shared/bench/peers.sh}
if [ ! -f "$peers" ]; then
  cat >&2 <<TXT
bench/drive.sh needs the benchmark peers script, which is not part of this repository.
It looks for it at: $peers
Set PEERS_SCRIPT to its path, for example:
  PEERS_SCRIPT=/path/to/shared/bench/peers.sh bench/drive.sh
(The connector's own benchmark needs nothing else: build/bench/zv_transfer_bench --help.)
TXT
  exit 1
fi
. scripts/lib/common.sh
zv_install_packages
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Slot (d): the server serves the backing folder as the home of an account named after it, so it
# is "My Files" on the drive.
export ZV_SERVER_CMD="exec '$top/build/testserver/zvtestserver' --root \"\$(dirname \"\$ZV_BACKING\")\" \
--user \"\$(basename \"\$ZV_BACKING\")\" --password bench --port \"\$ZV_PORT\""
export ZV_MOUNT_CMD="settings=\"\$ZV_LOGDIR/settings-\$ZV_RUN\"; mkdir -p \"\$settings\"; \
printf '%s\n' '<?xml version=\"1.0\"?>' \"<root><config><url>http://127.0.0.1:\$ZV_PORT</url>\
<profile>\$(basename \"\$ZV_BACKING\")</profile><password>bench</password><loginmode>0</loginmode>\
<mountpoint>\$ZV_MNT</mountpoint><cachelocation>\$ZV_CACHE</cachelocation><lockonupdate>0</lockonupdate>\
<maxdownloadsizeinmb>0</maxdownloadsizeinmb></config></root>\" > \"\$settings/config.xml\"; \
exec '$top/build/src/drive/zvdrive' --settings \"\$settings\""
export ZV_SUBDIR='My Files'

out=bench/results/$(date +%Y-%m-%d)-$(hostname -s).md
tmp=$(mktemp)
mem=$(mktemp -d)
cleanup() {
  [ -f "$mem/drive.pid" ] && kill "$(cat "$mem/drive.pid")" 2>/dev/null
  [ -f "$mem/server.pid" ] && kill "$(cat "$mem/server.pid")" 2>/dev/null
  for _ in $(seq 50); do grep -q " $mem/mnt " /proc/mounts || break; sleep 0.2; done
  grep -q " $mem/mnt " /proc/mounts && umount -l "$mem/mnt"
  rm -rf "$tmp" "$mem"
}
trap cleanup EXIT
bash "$peers" | tee "$tmp"

# Memory: the drive's resident set after every entry of a 100,000-entry tree (100 folders of 999
# files) was listed and looked up through the mount.
memory_run() {
  mkdir -p "$mem/root/bench/tree" "$mem/mnt" "$mem/settings"
  local d
  for d in $(seq -w 0 99); do
    mkdir "$mem/root/bench/tree/d0$d"
    (cd "$mem/root/bench/tree/d0$d" && touch file-{0000..0998}.txt)
  done
  build/testserver/zvtestserver --root "$mem/root" --user bench --password bench --port 0 \
    >"$mem/server.log" 2>&1 & echo $! >"$mem/server.pid"
  local port=""
  for _ in $(seq 50); do
    port=$(sed -n 's|^zvtestserver listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$mem/server.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  printf '%s\n' '<?xml version="1.0"?>' "<root><config><url>http://127.0.0.1:$port</url><profile>bench</profile>\
<password>bench</password><loginmode>0</loginmode><mountpoint>$mem/mnt</mountpoint>\
<cachelocation>$mem/cache</cachelocation><lockonupdate>0</lockonupdate></config></root>" >"$mem/settings/config.xml"
  build/src/drive/zvdrive --settings "$mem/settings" >"$mem/drive.log" 2>&1 & echo $! >"$mem/drive.pid"
  for _ in $(seq 100); do grep -q " $mem/mnt " /proc/mounts && break; sleep 0.2; done
  local pid entries start end
  pid=$(cat "$mem/drive.pid")
  start=$(date +%s.%N)
  entries=$(find "$mem/mnt/My Files/tree" -printf '%s\n' | wc -l)
  end=$(date +%s.%N)
  local rss hwm
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  echo
  echo "## Memory"
  echo
  echo "| Measure | Value |"
  echo "|---|---:|"
  echo "| entries listed and looked up (find) | $entries |"
  echo "| time to list them all, cold | $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s |"
  echo "| resident set after the listing (VmRSS) | $((rss / 1024)) MB |"
  echo "| peak resident set (VmHWM) | $((hwm / 1024)) MB |"
  echo
  echo "Goal: resident set <= 200 MB after listing a tree of 100,000 entries."
}
memory_run | tee -a "$tmp"

# The connector against curl on the same stand-in server, both ways.
{
  echo
  echo "## Connector against curl (\`build/bench/zv_transfer_bench 1024 3\`)"
  echo
  echo '```'
  build/bench/zv_transfer_bench 1024 3
  echo '```'
  echo
  echo "Goal: the connector at >= 0.8x curl both ways."
} | tee -a "$tmp"

{
  echo "# Drive benchmark $(date -u +'%Y-%m-%d %H:%M UTC') on $(hostname -s)"
  echo
  echo "Commit $(git rev-parse --short HEAD); \`bench/drive.sh\` (peers.sh, zvtestserver and the headless runner)."
  cat "$tmp"
} > "$out"
echo "Written: $out"
