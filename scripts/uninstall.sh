#!/usr/bin/env bash
# Removes what `make install` (or `cmake --install`) put in place, as the installation's list
# opt/TVKClient/install_manifest.txt names it: the programs, the init script, the systemd unit,
# the settings template and the masthead. A running agent is stopped first (unless DESTDIR
# names a staging folder). The agent's own state in var/opt/TVKClient (its settings file,
# registration, sites and logs) stays.
# Usage: uninstall.sh <root>/opt/TVKClient/install_manifest.txt
set -euo pipefail
manifest=$1
if [ ! -e "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (the install writes it)." >&2
  exit 1
fi
script=$(grep -m1 '/etc/init\.d/tvkclient$' "$manifest" || true)
script=${script:+${DESTDIR:-}$script}
unit=$(grep -m1 '/etc/systemd/system/tvkclient\.service$' "$manifest" || true)
if [ -z "${DESTDIR:-}" ]; then
  if [ "$unit" = /etc/systemd/system/tvkclient.service ] && [ -d /run/systemd/system ]; then
    systemctl disable --now tvkclient.service || true
  elif [ -n "$script" ] && [ -x "$script" ]; then
    "$script" stop || true
  fi
fi
folders=()
while IFS= read -r file; do
  [ -n "$file" ] || continue
  file=${DESTDIR:-}$file
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "Removed $file"
  fi
  folders+=("$(dirname "$file")")
done < "$manifest"
rm -f -- "$manifest"
folders+=("$(dirname "$manifest")/bin")
# The program folder goes when it is empty; the agent's data and masthead folders stay.
for folder in $(printf '%s\n' "${folders[@]}" | sort -u); do
  case $folder in */opt/TVKClient/bin) rmdir -- "$folder" "${folder%/bin}" 2>/dev/null || true ;; esac
done
if [ -z "${DESTDIR:-}" ] && [ "$unit" = /etc/systemd/system/tvkclient.service ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload || true
fi
root=${script%/etc/init.d/tvkclient}
echo "The agent's state stays in $root/var/opt/TVKClient; remove that folder to forget this computer's registration."
