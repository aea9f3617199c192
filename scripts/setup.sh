#!/usr/bin/env bash
# Installs the Debian packages that the build, the programs and the tests need,
# when any of them is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libopencv-dev opencv-data libopenblas0
  libgtest-dev libbenchmark-dev libopencv-contrib-dev
  libcli11-dev nlohmann-json3-dev zlib1g-dev
  wget python3 time clang libclang-rt-14-dev
  slurm-wlm munge parallel
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
