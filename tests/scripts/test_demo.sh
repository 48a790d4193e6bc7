#!/usr/bin/env bash
# scripts/demo as a newcomer meets it: --help answers, the desktop program signs in and mounts, a
# change made on the volume reaches the server, and the stop leaves nothing behind: no mount, no
# process, no work folder.
#   test_demo.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
out=$(mktemp -d)
demo=""
fail() { echo "FAIL: $*"; echo "---- demo output"; cat "$out/demo.log" 2>/dev/null; exit 1; }
cleanup() {
  [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
  grep -q " $out/mnt fuse" /proc/mounts && { fusermount -u -z "$out/mnt" 2>/dev/null || umount -l "$out/mnt"; }
  rm -rf --one-file-system "$out"
}
trap cleanup EXIT

for script in demo test; do
  "$src/scripts/$script" --help >"$out/help" 2>&1 || fail "scripts/$script --help failed"
  grep -q "^usage: scripts/$script" "$out/help" || fail "scripts/$script --help printed no usage"
done

# The mount point is given relative to the caller's folder.
(cd "$out" && ZV_BUILD_DIR=$build exec "$src/scripts/demo" mnt) >"$out/demo.log" 2>&1 &
demo=$!
for _ in $(seq 1 1200); do
  grep -q "ZarvexDrive is mounted on: $out/mnt" "$out/demo.log" && break
  kill -0 "$demo" 2>/dev/null || fail "the demo ended before mounting"
  sleep 0.1
done
grep -q "ZarvexDrive is mounted on: $out/mnt" "$out/demo.log" || fail "the demo did not mount on $out/mnt"
work=$(sed -n 's/^The server.s folder is: *\([^ ]*\)\/root .*/\1/p' "$out/demo.log")
[ -n "$work" ] && [ -d "$work" ] || fail "no work folder named"

echo "written on the volume" >"$out/mnt/My Files/late.txt" || fail "the volume took no file"
sent=""
for _ in $(seq 1 600); do
  [ "$(cat "$work/root/demo/late.txt" 2>/dev/null)" = "written on the volume" ] && { sent=1; break; }
  kill -0 "$demo" 2>/dev/null || fail "the demo ended before the change was sent"
  sleep 0.1
done
[ -n "$sent" ] || fail "the change never reached the server"
kill -TERM "$demo"
wait "$demo"
demo=""
grep -q "kept in:" "$out/demo.log" && fail "a change sent already was kept in Recovered"
grep -q "Demo stopped" "$out/demo.log" || fail "no closing line"
grep -q " $out/mnt fuse" /proc/mounts && fail "a mount was left behind"
[ -e "$work" ] && fail "the work folder $work was left behind"
echo "PASS"
