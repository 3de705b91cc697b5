#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, if any are missing
# (clang and its sanitizer and libFuzzer runtimes for ./test --tsan and --fuzz).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libhidapi-dev libudev-dev
  libgtest-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  libsqlite3-dev zlib1g-dev python3
  clang libclang-rt-14-dev
  fonts-wqy-microhei fonts-liberation2 fonts-dejavu-core
  dpkg-dev file lintian desktop-file-utils dbus-daemon
  help2man appstream man-db bash-completion
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=(sudo); else
    echo "These packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
