#!/usr/bin/env bash
# The drive side by side with what a user would run instead (a plain folder, a FUSE pass-through,
# a WebDAV server with a caching mount), through the shared peers script, our stand-in server and
# the headless runner in slot (d); then rows of the drive alone (time to first byte, small files
# at three scales, memory) and the connector against curl. Writes the run's table to
# bench/results/<date>-<machine>.md. Run as root.
set -euo pipefail
usage() {
  cat <<'TXT'
usage: bench/drive.sh [--peers PATH] [--only PARTS] [--out FILE] [--stale-minutes N] [--no-build]

  --peers PATH         the peers script (peers.sh); without it PEERS_SCRIPT, else
                       ../shared/bench/peers.sh beside the checkout
  --only PARTS         run only these parts, comma-separated: peers, drive, memory,
                       connector (default: all four, in that order)
  --out FILE           where the table goes (default bench/results/<date>-<machine>-<HHMM>.md)
  --stale-minutes N    how long the memory part leaves its listings alone before the last
                       reading (default 10; 0 leaves that reading out)
  --no-build           use the build in build/ as it is (runs beside each other must not
                       build at once)
  --help               this text
The PEERS_* variables of the peers script pass through (PEERS_REPEATS, PEERS_CONFIGS, ...).
The memory part mostly waits; it can run beside another part, the timed parts cannot.
TXT
}
cd "$(dirname "$0")/.."
top=$PWD
peers=${PEERS_SCRIPT:-$top/../shared/bench/peers.sh}
only=peers,drive,memory,connector
out=""
stale_minutes=10
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --peers) [ $# -ge 2 ] || { usage >&2; exit 2; }; peers=$2; shift 2 ;;
    --peers=*) peers=${1#--peers=}; shift ;;
    --only) [ $# -ge 2 ] || { usage >&2; exit 2; }; only=$2; shift 2 ;;
    --only=*) only=${1#--only=}; shift ;;
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift 2 ;;
    --out=*) out=${1#--out=}; shift ;;
    --stale-minutes) [ $# -ge 2 ] || { usage >&2; exit 2; }; stale_minutes=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --stale-minutes=*) stale_minutes=${1#--stale-minutes=}; shift ;;
    *) echo "bench/drive.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
for part in ${only//,/ }; do
  case "$part" in
    peers|drive|memory|connector) ;;
    *) echo "bench/drive.sh: unknown part: $part" >&2; usage >&2; exit 2 ;;
  esac
done
case "$stale_minutes" in ''|*[!0-9]*) echo "bench/drive.sh: --stale-minutes takes a whole number" >&2; exit 2 ;; esac
wanted() { case ",$only," in *",$1,"*) return 0 ;; esac; return 1; }
if wanted peers && [ ! -f "$peers" ]; then
  cat >&2 <<TXT
bench/drive.sh needs the benchmark peers script, which is not part of this repository.
It looks for it at: $peers
Give its path with --peers PATH (or PEERS_SCRIPT=PATH).
(The connector's own benchmark needs nothing else: build/bench/zv_transfer_bench --help.)
TXT
  exit 1
fi
. scripts/lib/common.sh
if [ "$build" = 1 ]; then
  zv_install_packages
  zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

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

[ -n "$out" ] || out=bench/results/$(date +%Y-%m-%d)-$(hostname -s)-$(date +%H%M).md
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
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# The peers are named by their role in what is kept.
wanted peers && { bash "$peers" | sed -E 's/\(b\) [^|]*\|/(b) FUSE pass-through |/; s/\(c\) [^|]*\|/(c) WebDAV peer |/;
  /^- \((b|c)\) [a-z]+ /{/ mount: /!d}; s/^(- \((b|c)\) mount: fuse)\.[a-z]+ /\1.(the peer type) /;
  s/^(- libfuse2 [^;]*); [^;]*; [^;]*; /\1; the peers as in peers.sh; /' | tee "$tmp"
echo "- load average (1, 5, 15 min) before the peers: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$tmp"; }

# Starts the stand-in server on $mem/root (account "bench") and the drive mounted at $mem/mnt.
start_drive() {
  mkdir -p "$mem/mnt" "$mem/settings"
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
<cachelocation>$mem/cache</cachelocation><lockonupdate>0</lockonupdate>\
<maxdownloadsizeinmb>0</maxdownloadsizeinmb></config></root>" >"$mem/settings/config.xml"
  build/src/drive/zvdrive --settings "$mem/settings" >"$mem/drive.log" 2>&1 & echo $! >"$mem/drive.pid"
  for _ in $(seq 100); do grep -q " $mem/mnt " /proc/mounts && break; sleep 0.2; done
}

# Ends the drive and the server of start_drive and removes their files.
stop_drive() {
  kill "$(cat "$mem/drive.pid")" 2>/dev/null || true
  for _ in $(seq 150); do grep -q " $mem/mnt " /proc/mounts || break; sleep 0.2; done
  grep -q " $mem/mnt " /proc/mounts && umount -l "$mem/mnt"
  kill "$(cat "$mem/server.pid")" 2>/dev/null || true
  rm -f "$mem/drive.pid" "$mem/server.pid"
  rm -rf "$mem/root" "$mem/cache" "$mem/settings"
}

# The drive alone: time to the first byte of a cold 1 GiB read, and W5 (files of 4 KiB made by
# one process) at 100, 1,000 and 5,000 files, to the last close and until all are on the server.
drive_rows() {
  mkdir -p "$mem/root/bench/small"
  head -c $((1 << 30)) /dev/urandom >"$mem/root/bench/big.bin"
  start_drive
  sync; echo 3 >/proc/sys/vm/drop_caches
  local ttfb
  ttfb=$(python3 - "$mem/mnt/My Files/big.bin" <<'PY'
import sys, time
t = time.monotonic()
with open(sys.argv[1], "rb") as f:
    f.read(1)
print(f"{time.monotonic() - t:.2f}")
PY
)
  echo
  echo "## The drive alone"
  echo
  echo "| Row | Value |"
  echo "|---|---:|"
  echo "| time to first byte, cold 1 GiB read | $ttfb s |"
  local n out
  for n in 100 1000 5000; do
    mkdir -p "$mem/mnt/My Files/small/w5-$n"
    out=$(python3 - "$mem/mnt/My Files/small/w5-$n" "$mem/root/bench/small/w5-$n" "$n" <<'PY'
import os, sys, time
made, backing, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = os.urandom(4096)
t = time.monotonic()
for i in range(n):
    with open(os.path.join(made, f"f{i:05d}"), "wb") as f:
        f.write(data)
closed = time.monotonic() - t
def arrived():
    try:
        return sum(1 for e in os.scandir(backing) if e.stat().st_size == 4096)
    except FileNotFoundError:
        return 0
deadline = t + 600
while arrived() < n and time.monotonic() < deadline:
    time.sleep(0.05)
done = time.monotonic() - t
state = "" if arrived() >= n else " (timeout)"
print(f"{closed:.3f} {done:.2f} {done / n * 1000:.2f}{state}")
PY
)
    read -r closed done per rest <<<"$out"
    echo "| W5 at $n files: to last close / all on the server / per file on the server | $closed s / $done s / $per ms ${rest:-} |"
  done
  stop_drive
}
wanted drive && drive_rows | tee -a "$tmp"

# Memory: the drive's resident set after the entries of a tree of 300 folders of 999 files were
# listed and looked up through the mount (read after 10, 100 and all 300 folders), and again
# after nobody looked at those listings for --stale-minutes past their going stale (30 s).
rss_mb() { awk '/VmRSS/ {printf "%d", $2 / 1024}' "/proc/$1/status"; }
memory_run() {
  mkdir -p "$mem/root/bench/tree"
  local d
  for d in $(seq -w 0 299); do
    mkdir "$mem/root/bench/tree/d$d"
    (cd "$mem/root/bench/tree/d$d" && touch file-{000..998}.txt)
  done
  start_drive
  local pid entries=0 start end n rows=""
  pid=$(cat "$mem/drive.pid")
  start=$(date +%s.%N)
  for d in $(seq -w 0 299); do
    n=$(find "$mem/mnt/My Files/tree/d$d" -printf '%s\n' | wc -l)
    entries=$((entries + n))
    case "$d" in
      009|099|299) rows="$rows| resident set after listing $entries entries (VmRSS) | $(rss_mb "$pid") MB |
" ;;
    esac
  done
  end=$(date +%s.%N)
  local hwm stale=""
  hwm=$(awk '/VmHWM/ {printf "%d", $2 / 1024}' "/proc/$pid/status")
  if [ "$stale_minutes" -gt 0 ]; then
    sleep $((stale_minutes * 60 + 30))
    stale="| resident set once the listings were stale for $stale_minutes min, not looked at | $(rss_mb "$pid") MB |"
  fi
  echo
  echo "## Memory"
  echo
  echo "| Measure | Value |"
  echo "|---|---:|"
  echo "| entries listed and looked up (find, one folder at a time) | $entries |"
  echo "| time to list them all, cold | $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s |"
  printf '%s' "$rows"
  echo "| peak resident set (VmHWM) | $hwm MB |"
  [ -z "$stale" ] || echo "$stale"
  echo
  echo "Goals: resident set <= 200 MB after listing 300,000 entries; <= 120 MB once they have been"
  echo "stale for 10 minutes."
  stop_drive
}
wanted memory && memory_run | tee -a "$tmp"

# The connector against curl on the same stand-in server, both ways.
# Twice: with the files on the disk, and in memory (/dev/shm, when it has room), where the disk's
# write-back of earlier parts no longer decides which client is faster.
wanted connector && {
  echo
  echo "## Connector against curl (\`build/bench/zv_transfer_bench 1024 3\`)"
  echo
  echo "Files on the disk (${TMPDIR:-/tmp}):"
  echo
  echo '```'
  build/bench/zv_transfer_bench 1024 3
  echo '```'
  if [ -d /dev/shm ] && [ "$(df -k --output=avail /dev/shm | tail -1)" -gt $((4 << 20)) ]; then
    echo
    echo "Files in memory (/dev/shm):"
    echo
    echo '```'
    TMPDIR=/dev/shm build/bench/zv_transfer_bench 1024 3
    echo '```'
  fi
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
