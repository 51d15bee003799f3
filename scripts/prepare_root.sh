# Sourced by the run scripts: TVK_ROOT (build/root unless set) made ready for the tools, with
# the data folder and the stand-ins for what this system lacks (SVR4 packages, IPS image,
# the zone inspectors' XML library).
export TVK_ROOT="${TVK_ROOT:-$PWD/build/root}"
# The agent's data folder, made on first run so the tool starts with a ready one.
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
# This system keeps no SVR4 package database: the package inspectors read one made from the
# installed Debian packages.
if [ ! -e "$TVK_ROOT/var/sadm/pkg/TVKagent/pkginfo" ]; then
  version=$(sed -n 's/^project(TVKClient VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt")
  bash "$(dirname "${BASH_SOURCE[0]}")/make_package_fixture.sh" "$TVK_ROOT/var/sadm/pkg" "$version"
fi
# IPS is not on this system either: "ips image" reads a generated image under the root in use.
if [ ! -e "$TVK_ROOT/var/pkg/pkg5.image" ] && command -v python3 >/dev/null 2>&1; then
  python3 "$(dirname "${BASH_SOURCE[0]}")/../inspectors/packages/tests/data/make_ips_image.py" "$TVK_ROOT/var/pkg"
fi
# The zone inspectors open the XML library under the root in use: the private root lends the host's.
if [ ! -e "$TVK_ROOT/usr/lib/libxml2.so" ]; then
  for library in /usr/lib/libxml2.so /usr/lib/x86_64-linux-gnu/libxml2.so.2; do
    if [ -e "$library" ]; then
      mkdir -p "$TVK_ROOT/usr/lib"
      ln -sf "$library" "$TVK_ROOT/usr/lib/libxml2.so"
      break
    fi
  done
fi
