#!/usr/bin/env bash
# Removes what `make install` (or `cmake --install`) put in place, as the installation's list
# opt/TVKClient/install_manifest.txt names it: the programs, the init script, the systemd unit,
# the settings template and the masthead. A running agent is stopped first (unless DESTDIR
# names a staging folder). The agent's own state in var/opt/TVKClient (its settings file,
# registration, sites and logs) stays.
# The list decides what is removed, so it is taken only when nobody but its owner (root, or the
# one uninstalling) can have written it; the init script run to stop the agent is the one at the
# root the list stands under, never a path the list names.
# Usage: uninstall.sh <root>/opt/TVKClient/install_manifest.txt
set -euo pipefail
# Absolute, so that the root and DESTDIR compare with the absolute paths the list holds.
manifest=$(realpath -ms -- "$1")
if [ ! -e "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (the install writes it)." >&2
  exit 1
fi
case $manifest in
  */opt/TVKClient/install_manifest.txt) ;;
  *)
    echo "Not uninstalling: $manifest is not an installation's list (<root>/opt/TVKClient/install_manifest.txt)." >&2
    exit 1
    ;;
esac
staged_root=${manifest%/opt/TVKClient/install_manifest.txt}
destdir=${DESTDIR:+$(realpath -ms -- "$DESTDIR")}
destdir=${destdir%/}
case $staged_root/ in
  "$destdir"/*) ;;
  *)
    echo "Not uninstalling: $manifest is not under DESTDIR=$destdir." >&2
    exit 1
    ;;
esac
# The root as installed, the prefix of every path on the list ("" for "/").
root=${staged_root#"$destdir"}
root=${root%/}

# Whether nobody but root or the one uninstalling can have written $1 (a file or a folder): one
# of them owns it, and neither its group nor others may write it.
trusted() {
  local owner mode
  read -r owner mode < <(stat -L -c '%u %a' -- "$1") || return 1
  [ "$owner" = 0 ] || [ "$owner" = "$(id -u)" ] || return 1
  (( (8#$mode & 8#022) == 0 ))
}

# Read once, from a descriptor whose file is the one checked.
exec 3<"$manifest"
if ! trusted /dev/fd/3 || ! trusted "$(dirname "$manifest")"; then
  echo "Not uninstalling: $manifest (or its folder) may have been written by another user: it must be owned by" \
       "root or by you and writable by nobody else." >&2
  exit 1
fi
mapfile -t listed <&3
exec 3<&-

script=${staged_root%/}/etc/init.d/tvkclient
unit=/etc/systemd/system/tvkclient.service
if [ -z "$destdir" ]; then
  if [ -z "$root" ] && [ -e "$unit" ] && [ -d /run/systemd/system ]; then
    systemctl disable --now tvkclient.service || true
  elif [ -x "$script" ]; then
    if trusted "$script" && trusted "$(dirname "$script")"; then
      "$script" stop || true
    else
      echo "Not running $script to stop the agent: it may have been written by another user." >&2
    fi
  fi
fi
folders=()
for file in "${listed[@]}"; do
  [ -n "$file" ] || continue
  case $file in
    "$root"/*) ;;
    *)
      echo "Left alone: $file is not under the installation's root ${root:-/}." >&2
      continue
      ;;
  esac
  file=$destdir$file
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "Removed $file"
  fi
  folders+=("$(dirname "$file")")
done
rm -f -- "$manifest"
folders+=("$(dirname "$manifest")/bin")
# The program folder goes when it is empty; the agent's data and masthead folders stay.
for folder in $(printf '%s\n' "${folders[@]}" | sort -u); do
  case $folder in */opt/TVKClient/bin) rmdir -- "$folder" "${folder%/bin}" 2>/dev/null || true ;; esac
done
if [ -z "$destdir" ] && [ -z "$root" ] && [ -d /run/systemd/system ]; then
  systemctl daemon-reload || true
fi
echo "The agent's state stays in ${staged_root%/}/var/opt/TVKClient; remove that folder to forget this computer's registration."
