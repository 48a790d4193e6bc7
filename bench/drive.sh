#!/usr/bin/env bash
# The drive side by side with what a user would run instead (a plain folder, bindfs, rclone's
# WebDAV mount), through ../shared/bench/peers.sh, our stand-in server and the headless runner in
# slot (d). Writes the run's table to bench/results/<date>-<machine>.md. Run as root.
#   bench/drive.sh            (PEERS_* variables of peers.sh pass through)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
peers=${PEERS_SCRIPT:-$top/../shared/bench/peers.sh}
[ -f "$peers" ] || { echo "peers.sh not found at $peers (set PEERS_SCRIPT)"; exit 1; }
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
trap 'rm -f "$tmp"' EXIT
bash "$peers" | tee "$tmp"
{
  echo "# Drive benchmark $(date -u +'%Y-%m-%d %H:%M UTC') on $(hostname -s)"
  echo
  echo "Commit $(git rev-parse --short HEAD); \`bench/drive.sh\` (peers.sh, zvtestserver and the headless runner)."
  cat "$tmp"
} > "$out"
echo "Written: $out"
