#!/usr/bin/env bash
# The Debian package on a fresh Debian 12, as a user installs it: run from
# a checkout inside a new machine (../shared/tools/fresh-machine.sh .
# bash tests/dist/fresh_deb.sh) it builds dist/ with ./run dist, installs
# the package with apt-get, runs the program and its man page, lints the
# package, and removes it, checking that nothing of it stays.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
fail=0
check() { if "$@"; then echo "PASS: $CHECK"; else echo "FAIL: $CHECK"; fail=1; fi; }
step() { CHECK=$1; shift; check "$@"; }

start=$SECONDS
./run dist >dist.log 2>&1
step "./run dist from a clean checkout ($((SECONDS - start)) s)" test -f dist/SHA256SUMS ||
  { tail -20 dist.log; exit 1; }
(cd dist && sha256sum -c --quiet SHA256SUMS)
step "SHA256SUMS matches the files" test $? = 0
deb=$(ls dist/orvanta-remote_*_amd64.deb)
version=${deb#dist/orvanta-remote_}; version=${version%_amd64.deb}
ls -l dist/ | sed 's/^/  /'

# man-db is not in a minimal system: what a user who reads pages has.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db >/dev/null 2>&1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >apt.log 2>&1
step "apt-get install ./$deb" \
  bash -c 'dpkg-query -W -f="\${Status}" orvanta-remote | grep -q "install ok installed"' 
step "orvanta-remote --version says $version" \
  test "$(orvanta-remote --version)" = "orvanta-remote $version"
page=$(env MANPAGER=cat man orvanta-remote 2>&1)
step "man orvanta-remote shows the page" \
  bash -c 'grep -q "^ORVANTA-REMOTE(1)" <<<"$1" && grep -q "orvanta-remote \[OPTIONS\] SUBCOMMAND" <<<"$1"' _ "$page"
echo "$page" | head -8 | sed 's/^/  /'
lint=$(lintian "$deb" 2>/dev/null)
echo "  lintian: ${lint:-no tags}"
step "lintian: no error" test -z "$(grep '^E:' <<<"$lint")"
step "the user units are installed and enabled nowhere" \
  bash -c 'test -f /usr/lib/systemd/user/orvanta-remote-web.service &&
           ! ls /etc/systemd/user/*/orvanta-remote-* 2>/dev/null | grep -q .'
files=$(dpkg -L orvanta-remote | grep -v '^/\.$')
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq orvanta-remote >>apt.log 2>&1
step "apt-get purge removes the package" \
  bash -c '! dpkg-query -W -f="\${Status}" orvanta-remote 2>/dev/null | grep -q installed'
left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done <<<"$files")
step "no file of it is left${left:+ ($left)}" test -z "$left"
exit $fail
