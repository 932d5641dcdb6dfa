#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test Velquor. Safe to run again.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache pkg-config git
  qt6-base-dev libboost-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libzstd-dev libdeflate-dev
  libx11-dev libxext-dev libxtst-dev libxi-dev libxfixes-dev libxdamage-dev libxss-dev libxres-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  xvfb x11-apps x11-utils openbox x11-xkb-utils xkb-data xdotool squid apache2-utils openssl tcpdump
  x11vnc tigervnc-scraping-server libvncserver-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev sway
  libsystemd-dev libpipewire-0.3-dev mutter pipewire wireplumber xdg-desktop-portal
  xdg-desktop-portal-gnome
  lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
