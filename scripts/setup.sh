#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed yet.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  wanted+=("$pkg")
done < "$here/packages.txt"
# One query for all of them: every `make run` and `make test` starts here.
declare -A installed=()
while read -r pkg status; do
  if [ "$status" = "install ok installed" ]; then installed[$pkg]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
