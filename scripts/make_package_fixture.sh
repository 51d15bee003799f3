#!/usr/bin/env bash
# Fills an SVR4 package database folder for trying the package inspectors on a system that
# keeps none: one package folder per installed Debian package, then the agent's own package,
# whose pkginfo file marks the folder as complete.
#   make_package_fixture.sh FOLDER AGENT_VERSION
set -euo pipefail
folder=$1
version=$2
mkdir -p "$folder"
if command -v dpkg-query >/dev/null 2>&1; then
  dpkg-query -W -f='${Package}|${Version}|${Architecture}|${Maintainer}\n' |
    while IFS='|' read -r package package_version arch maintainer; do
      [ -e "$folder/$package/pkginfo" ] && continue
      mkdir -p "$folder/$package"
      printf 'PKG=%s\nNAME=%s\nARCH=%s\nVERSION=%s\nVENDOR=%s\nCATEGORY=system\n' \
        "$package" "$package" "$arch" "$package_version" "$maintainer" >"$folder/$package/pkginfo"
    done
fi
mkdir -p "$folder/TVKagent"
printf 'PKG=TVKagent\nNAME=TVKClient agent\nARCH=%s\nVERSION=%s\nVENDOR=Vantor\nCATEGORY=application\n' \
  "$(uname -m)" "$version" >"$folder/TVKagent/pkginfo.new"
mv "$folder/TVKagent/pkginfo.new" "$folder/TVKagent/pkginfo"
