#!/bin/bash
# The drive's resident set after listing and looking up FOLDERS x 999 files (find over the tree),
# then once a minute while the listings stay unused for IDLE seconds.
#   bench/listing_memory.sh [FOLDERS] [IDLE]     (defaults 300 and 600; as root; TMPDIR holds the mount,
#   best outside any tree something else walks, since a walk is a use of the listings)
# The drive and the stand-in server are started as bench/drive.sh starts them, from build/.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=${1:-300}
idle=${2:-600}
mem=$(mktemp -d "${TMPDIR:-/tmp}/listing-memory.XXXXXX")
# shellcheck source=/dev/null
source <(sed -n '/^start_drive()/,/^}/p;/^stop_drive()/,/^}/p' bench/drive.sh)
trap 'stop_drive; rm -rf "$mem"' EXIT
mkdir -p "$mem/root/bench/tree"
for d in $(seq -w 0 $((folders - 1))); do
  mkdir "$mem/root/bench/tree/d$d"
  (cd "$mem/root/bench/tree/d$d" && touch file-{0000..0998}.txt)
done
start_drive
pid=$(cat "$mem/drive.pid")
rss() { echo $(($(awk '/VmRSS/ {print $2}' "/proc/$pid/status") / 1024)); }
start=$(date +%s.%N)
entries=$(find "$mem/mnt/My Files/tree" -printf '%s\n' | wc -l)
end=$(date +%s.%N)
echo "| Measure | Value |"
echo "|---|---:|"
echo "| entries listed and looked up (find) | $entries |"
echo "| time to list them all, cold | $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s |"
echo "| resident set after the listing (VmRSS) | $(rss) MB |"
for s in $(seq 60 60 "$idle"); do
  sleep 60
  echo "| resident set after $((s / 60)) min unused | $(rss) MB |"
done
echo "| load average | $(cut -d' ' -f1-3 /proc/loadavg) |"
