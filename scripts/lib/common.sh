# Shared by scripts/test and scripts/demo.

ZV_PACKAGES=(build-essential cmake ninja-build pkg-config libpoco-dev libwxgtk3.2-dev libboost-dev
  libsqlite3-dev sqlite3 libutf8proc-dev libfuse-dev fuse libgtest-dev libgmock-dev xvfb xauth
  openssl curl libsecret-1-dev libsecret-tools dbus gnome-keyring libplist-dev libssl-dev)
# The tray item on StatusNotifierItem desktops, and the desktop opener.
ZV_PACKAGES+=(libayatana-appindicator3-dev xdg-utils)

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
