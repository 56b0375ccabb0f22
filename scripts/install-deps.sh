#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: apt is skipped when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtdeclarative5-dev-tools
  qtquickcontrols2-5-dev libqt5x11extras5-dev libqt5svg5-dev
  qml-module-qtquick2 qml-module-qtqml-models2 qml-module-qtquick-window2
  qml-module-qtquick-layouts qml-module-qtquick-controls qml-module-qtquick-dialogs
  qml-module-qtquick-privatewidgets qml-module-qtquick-extras qml-module-qtquick-controls2
  qml-module-qtquick-templates2 qml-module-qt-labs-settings qml-module-qt-labs-folderlistmodel
  qml-module-qtgraphicaleffects qml-module-qttest qmlscene qttools5-dev-tools
  libssl-dev openssl libsqlite3-dev sqlite3 libcurl4-openssl-dev curl ca-certificates
  libvpx-dev vpx-tools libyuv-dev libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs
  libpng-dev zlib1g-dev libexif-dev rapidjson-dev
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxcomposite-dev libxdamage-dev libxtst-dev
  libpulse-dev pulseaudio pulseaudio-utils gettext
  xvfb xauth x11-utils x11-xserver-utils trayer openbox xdotool wmctrl imagemagick ffmpeg
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev uuid-dev wrk
  libimage-exiftool-perl fonts-dejavu-core fonts-open-sans libgl1-mesa-dri dbus-x11 dbus-daemon dbus-bin
  pngcheck sox python3 iproute2 procps valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
