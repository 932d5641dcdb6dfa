#!/bin/sh
# Builds the Debian packages of a configured build folder, checks them with lintian (errors fail),
# installs them with dpkg, runs each program from /usr/bin and purges them again. Needs root,
# dpkg, lintian and a build folder with the programs built:
#
#   scripts/check-packages.sh build
set -eu
build=${1:-build}
cmake --build "$build" --target vqr_k vqr-master vqr-relay vqr-service
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
lintian --fail-on error --suppress-tags no-manual-page,maintainer-script-calls-systemctl "$build"/*.deb
ls -l "$build"/*.deb | awk '{print $5, $9}'
dpkg -i "$build"/*.deb >/dev/null
status=0
/usr/bin/vqr-service --version || status=1
/usr/bin/vqr-master --help >/dev/null || status=1
/usr/bin/vqr-relay --help >/dev/null || status=1
/usr/bin/vqr_k --help >/dev/null || status=1
test -f /usr/share/applications/velquor.desktop || status=1
test -f /lib/systemd/system/sightmereservice.service || status=1
dpkg --purge velquor-service velquor-supporter velquor-relay velquor >/dev/null
for f in /usr/bin/vqr_k /usr/bin/vqr-master /usr/bin/vqr-relay /usr/bin/vqr-service /etc/default/vqr-relay \
         /etc/xdg/autostart/velquor-service-control.desktop /etc/velquor; do
  if [ -e "$f" ]; then
    echo "left after purge: $f"
    status=1
  fi
done
[ $status -eq 0 ] && echo "packages: built, checked, installed, run and purged"
exit $status
