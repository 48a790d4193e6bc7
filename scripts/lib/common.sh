# Shared by scripts/test and scripts/demo.

ZV_PACKAGES=(build-essential cmake ninja-build pkg-config libpoco-dev libwxgtk3.2-dev libboost-dev
  libsqlite3-dev sqlite3 libutf8proc-dev libfuse-dev fuse libgtest-dev libgmock-dev xvfb xauth
  openssl curl libsecret-1-dev libsecret-tools dbus gnome-keyring libplist-dev libssl-dev
  xdg-utils libgtk-3-dev)
# The tray item on StatusNotifierItem desktops.
ZV_PACKAGES+=(libayatana-appindicator3-dev)

# apt-get only when something is missing, so a second run starts building at once.
zv_install_packages() {
  local missing=()
  for p in "${ZV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

zv_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# Builds only the named targets in the build folder (configured first when needed).
#   zv_build_targets DIR TARGET...
zv_build_targets() {
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target "$@"
}

# Starts a private Xvfb for this run (sets DISPLAY, XAUTHORITY and xvfb_pid; the caller kills
# xvfb_pid). It picks a free display number itself (-displayfd), so parallel runs never race for
# one, and admits only holders of a fresh cookie. The cookie's entry is of the wild family (ffff,
# no address, no number), so it holds for whichever number the server picks. -noreset: by default
# the server resets whenever its last client leaves, and a test connecting during that reset
# finds no display; with tests starting and ending in parallel that moment comes often.
zv_start_xvfb() {
  local dir=$1
  export XAUTHORITY="$dir/.Xauthority"
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
    xauth -q -f "$XAUTHORITY" nmerge -
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 1280x1024x24 \
    3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display_number=""
  read -r -t 30 display_number <"$dir/displayfd" || true
  if [ -z "$display_number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display_number"
}
