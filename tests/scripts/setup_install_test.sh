#!/usr/bin/env bash
# The install branch of scripts/setup, which never runs on a machine that has every package:
# stub apt-get, dpkg-query, sudo and id on PATH report every package missing and record what they
# were asked, as root (apt-get called directly) and as a user with sudo (through sudo -E). A third
# run with every package present must not call apt-get at all.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/stubs"
cat >"$work/stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$STUB_LOG"
STUB
cat >"$work/stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
[ "$STUB_INSTALLED" = yes ] && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching ${!#}" >&2
exit 1
STUB
cat >"$work/stubs/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$STUB_LOG"
[ "$1" = -E ] && shift
exec "$@"
STUB
cat >"$work/stubs/id" <<'STUB'
#!/usr/bin/env bash
[ "$1" = -u ] && { echo "$STUB_UID"; exit 0; }
exec /usr/bin/id "$@"
STUB
chmod +x "$work/stubs/"*

wanted=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$top/scripts/packages.txt" | grep -v '^$' | tr '\n' ' ')
wanted=${wanted% }

run_setup() { # <uid> <installed: yes|no> <name>
  local log="$work/$3.log"
  : >"$log"
  if ! STUB_LOG=$log STUB_UID=$1 STUB_INSTALLED=$2 MEMORA_POLICY_RC_D="$work/policy-rc.d" \
      PATH="$work/stubs:$PATH" "$top/scripts/setup" >"$work/$3.out" 2>&1; then
    fail "$3: scripts/setup failed: $(cat "$work/$3.out")"
  fi
  [ ! -e "$work/policy-rc.d" ] || fail "$3: policy-rc.d left behind"
  cat "$log"
}

# As root: no sudo, apt-get told to install every package, non-interactively.
log=$(run_setup 0 no root)
grep -qx "apt-get install -y -q --no-install-recommends $wanted DEBIAN_FRONTEND=noninteractive" <<<"$log" ||
  fail "root: apt-get was not asked to install the list: $log"
! grep -q '^sudo' <<<"$log" || fail "root: sudo was used: $log"

# As a user with sudo: the same install, through sudo -E.
log=$(run_setup 1000 no user)
grep -qx "sudo -E apt-get install -y -q --no-install-recommends $wanted" <<<"$log" ||
  fail "user: apt-get install did not go through sudo -E: $log"
grep -qx "apt-get install -y -q --no-install-recommends $wanted DEBIAN_FRONTEND=noninteractive" <<<"$log" ||
  fail "user: apt-get was not asked to install the list: $log"

# Everything installed: nothing to do.
log=$(run_setup 1000 yes installed)
[ -z "$log" ] || fail "installed: setup called $log"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "scripts/setup install branch: root, sudo and nothing-missing runs as expected"
