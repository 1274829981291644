#!/usr/bin/env bash
# Installs the Windows Installer package silently into a fresh Wine prefix
# under "Program Files" (a path with a blank) and checks what it leaves:
# the files, the registry next to what the programs' own /RegServer writes,
# the suite key, the schema compiled by mofcomp (a stand-in of ours in place
# of Wine's, which journals each file), the installed programs run by COM;
# then installs a newer version over it (one product remains), uninstalls,
# and checks that nothing of the package remains.
#
# install_test.sh PACKAGE CHECKS_EXE MOFCOMP_EXE AOL_APPID AOL_CLSID RELAY_APPID RELAY_CLSID EVENT_SOURCE
set -euo pipefail
package=$1 checks=$2 mofcomp=$3
aol_appid=$4 aol_clsid=$5 relay_appid=$6 relay_clsid=$7 source=$8

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-install.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

"$wine" wineboot -i >/dev/null 2>&1 </dev/null || true
"$wineserver" -w

c=$WINEPREFIX/drive_c
dir="$c/Program Files/Tessel"
journal=$c/windows/standins/mofcomp.journal
cp "$mofcomp" "$c/windows/system32/wbem/mofcomp.exe"

# The keys the package and /RegServer write, each dumped with its values.
keys=(
  "HKLM\\Software\\Classes\\APPID\\$aol_appid"
  "HKLM\\Software\\Classes\\CLSID\\$aol_clsid"
  "HKLM\\Software\\Classes\\APPID\\$relay_appid"
  "HKLM\\Software\\Classes\\CLSID\\$relay_clsid"
  "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\$source"
)
dump_keys() {
  local values
  for key in "${keys[@]}"; do
    echo "[$key]"
    if values=$("$wine" reg query "$key" /s 2>/dev/null </dev/null); then
      tr -d '\r' <<<"$values" | sed '/^$/d' | sort
    else
      echo "(missing)"
    fi
  done
}

win_package=$("$wine" winepath -w "$package" 2>/dev/null | tr -d '\r')
echo "== install"
"$wine" msiexec /i "$win_package" /qn </dev/null || fail "msiexec /i exit code $?"
"$wineserver" -w

for file in aolprov.exe evtrelay.exe ci/tesselnlven.dll ci/tesselnlvde.dll \
            schema/suite.mof schema/registration.mof schema/removal.mof; do
  [ -f "$dir/$file" ] || fail "not installed: Program Files\\Tessel\\$file"
done
for program in aolprov.exe evtrelay.exe; do
  if x86_64-w64-mingw32-objdump -h "$dir/$program" | grep -q '\.debug_'; then
    fail "$program carries debug data"
  fi
done

installed=$(dump_keys)
suite=$("$wine" reg query 'HKLM\Software\Velmar\Tessel' /s </dev/null 2>/dev/null | tr -d '\r')
grep -q 'Version[[:space:]]*REG_SZ[[:space:]]*1\.0$' <<<"$suite" || fail "suite key: no Version 1.0: $suite"
grep -q 'TESSELPATH[[:space:]]*REG_SZ[[:space:]]*C:\\Program Files\\Tessel\\$' <<<"$suite" ||
  fail "suite key: no TESSELPATH: $suite"
grep -q '"C:\\Program Files\\Tessel\\evtrelay.exe"' <<<"$installed" ||
  fail "LocalServer32 of evtrelay is not the quoted path: $installed"

# mofcomp ran at install on the installed schema, suite first.
expected_install=$(printf '%s\n' \
  'call=mofcomp	file=C:\\Program Files\\Tessel\\schema\\suite.mof	result=ok' \
  'call=mofcomp	file=C:\\Program Files\\Tessel\\schema\\registration.mof	result=ok')
[ "$(cat "$journal" 2>/dev/null)" = "$expected_install" ] ||
  fail "mofcomp at install: $(cat "$journal" 2>/dev/null)"

echo "== installed product"
(cd "$work" && "$wine" "$checks" </dev/null) || fail "installed product checks"
"$wineserver" -w

echo "== upgrade"
# The same package with a newer version: it must replace the installed one.
build=$(dirname "$package")
sed 's/Version="\([0-9]*\)\.\([0-9]*\)\.\([0-9]*\)"/Version="\1.\2.99"/' \
  "$build/installer/tessel.wxs" >"$work/newer.wxs"
(cd "$build/installer/stage" && wixl --arch x64 -o "$work/newer.msi" "$work/newer.wxs" 2>/dev/null) ||
  fail "cannot build the newer package"
win_newer=$("$wine" winepath -w "$work/newer.msi" 2>/dev/null | tr -d '\r')
"$wine" msiexec /i "$win_newer" /qn </dev/null || fail "msiexec /i of the newer package: exit code $?"
"$wineserver" -w
products=$("$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
  tr -d '\r' | grep -c 'DisplayName[[:space:]]*REG_SZ[[:space:]]*Tessel Services$' || true)
[ "$products" = 1 ] || fail "after the upgrade $products products are installed"
[ -f "$dir/evtrelay.exe" ] || fail "the upgrade removed evtrelay.exe"
[ "$(dump_keys)" = "$installed" ] || fail "the upgrade changed the registration"
win_package=$win_newer

echo "== uninstall"
"$wine" msiexec /x "$win_package" /qn </dev/null || fail "msiexec /x exit code $?"
"$wineserver" -w
[ ! -e "$dir" ] || fail "left behind: $(find "$dir" | head -5)"
leftover=$(dump_keys | grep -v '^\[' | grep -v '^(missing)$' || true)
[ -z "$leftover" ] || fail "keys left behind: $leftover"
"$wine" reg query 'HKLM\Software\Velmar\Tessel' </dev/null >/dev/null 2>&1 && fail "suite key left behind"
tail -n 1 "$journal" | grep -q 'schema\\\\removal.mof	result=ok$' ||
  fail "mofcomp at uninstall: $(tail -n 1 "$journal")"

echo "== the programs' own registration, for comparison"
mkdir -p "$dir"
cp "$(dirname "$package")/installer/stage/aolprov.exe" "$(dirname "$package")/installer/stage/evtrelay.exe" "$dir/"
"$wine" "C:\\Program Files\\Tessel\\aolprov.exe" /RegServer </dev/null
"$wine" "C:\\Program Files\\Tessel\\evtrelay.exe" /RegServer </dev/null
"$wineserver" -w
registered=$(dump_keys)
if [ "$installed" != "$registered" ]; then
  fail "the package's registry differs from /RegServer's"
  diff <(echo "$installed") <(echo "$registered") || true
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package installs, registers, runs and uninstalls cleanly"
