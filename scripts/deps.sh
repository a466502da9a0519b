#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing,
# so that a machine that has them all pays one dpkg query.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libgtest-dev zlib1g-dev
          qt6-base-dev qt6-translations-l10n fonts-noto-cjk xvfb xauth clang libclang-rt-14-dev
          libsqlite3-dev liblmdb-dev libcrypt-dev libfreexl-dev
          cups printer-driver-cups-pdf poppler-utils ghostscript imagemagick
          python3 python3-xlrd python3-xlwt xdotool x11-apps x11-xserver-utils ccache clang-format)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    SUDO=""
    [[ $(id -u) -ne 0 ]] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
