#!/usr/bin/env bash
# check-deb.sh BUILD VERSION: packs BUILD with cpack and checks the package.
set -uo pipefail
BUILD="$1"
VERSION="$2"
WORK="$(mktemp -d)"
sim_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'PASS: %s\n' "$*"; }

# Pack into a folder of the test's own, so a package built by ./dev package stays as it is.
if ! (cd "$BUILD" && cpack -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1); then
  cat "$WORK/cpack.log"
  fail "cpack could not build the package"
  exit 1
fi
deb="$WORK/out/pvmon_${VERSION}_amd64.deb"
[ -f "$deb" ] || { ls "$WORK/out"; fail "no package named $(basename "$deb")"; exit 1; }
pass "built $(basename "$deb"), $(du -h "$deb" | cut -f1)"

depends="$(dpkg-deb -f "$deb" Depends)"
printf 'Depends: %s\n' "$depends"
# Computed from the program's libraries, plus what is only loaded by name at run time.
for need in libqt6widgets6 libqt6serialport6 libqt6sql6 libfbclient2 libc6 \
            firebird3.0-server-core libqt6sql6-ibase fonts-wqy-microhei qt6-translations-l10n; do
  if [[ ",$depends," =~ [,\ ]$need[\ ,\(] ]]; then pass "depends on $need"; else fail "Depends lacks $need"; fi
done

root="$WORK/root"
dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; exit 1; }
for f in usr/bin/pvmon usr/bin/pvmon-dudovur-sim usr/share/applications/pvmon.desktop \
         usr/share/metainfo/org.pvmon.PVMON.metainfo.xml usr/share/man/man1/pvmon.1.gz \
         usr/share/icons/hicolor/scalable/apps/pvmon.svg \
         usr/share/icons/hicolor/48x48/apps/pvmon.png usr/share/icons/hicolor/128x128/apps/pvmon.png; do
  [ -s "$root/$f" ] || fail "the package lacks /$f"
done
for size in 48 128; do
  desc="$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/pvmon.png")"
  [[ "$desc" == "PNG image data, $size x $size,"* ]] || fail "the ${size} px icon is: $desc"
done
zcat "$root/usr/share/man/man1/pvmon.1.gz" 2>/dev/null | grep -q '^\.TH PVMON 1' || fail "pvmon.1.gz is no man page"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pvmon.PVMON.metainfo.xml" >/dev/null \
  || fail "the metainfo file does not validate"
desktop="$root/usr/share/applications/pvmon.desktop"
for line in 'Exec=pvmon' 'Icon=pvmon' 'Categories=Utility;Monitor;' 'Name[zh_CN]=' 'Name[zh_TW]='; do
  grep -q "^$(printf '%s' "$line" | sed 's/[][]/\\&/g')" "$desktop" || fail "pvmon.desktop lacks $line"
done

for exe in pvmon pvmon-dudovur-sim; do
  missing="$(ldd "$root/usr/bin/$exe" | grep 'not found')"
  if [ -z "$missing" ]; then pass "$exe: every library found"; else fail "$exe: $missing"; fi
done

version="$("$root/usr/bin/pvmon" --version)"
[[ "$version" == "PVMON $VERSION"* ]] || fail "--version says: $version"

# The unpacked program against the unpacked simulator, as a user with an empty home folder:
# an installed program keeps its data in the per-user folder, never beside itself.
home="$WORK/home"
mkdir -p "$home" "$WORK/tmp"
"$root/usr/bin/pvmon-dudovur-sim" --inverters 11000001,22000002 --quiet >"$WORK/sim.out" 2>"$WORK/sim.err" &
sim_pid=$!
pty=""
for _ in $(seq 100); do
  pty="$(sed -n 's/^PTY //p' "$WORK/sim.out" | head -n1)"
  [ -n "$pty" ] && break
  sleep 0.1
done
[ -n "$pty" ] || { fail "the simulator named no pseudo-terminal"; exit 1; }

before="$(ls -A "$root/usr/bin" | sort | tr '\n' ' ')"
env -u PVMON_HOME -u PVMON_SERIAL_PORTS -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u PVMON_SHOT \
  HOME="$home" TMPDIR="$WORK/tmp" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/pvmon" --port "$pty" >"$WORK/pvmon.out" 2>"$WORK/pvmon.err" &
app_pid=$!
found=""
for _ in $(seq 600); do
  if grep -q "DudoVur found" "$WORK/pvmon.err"; then found=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$app_pid" 2>/dev/null
wait "$app_pid"
status=$?
app_pid=""
printf -- '--- the unpacked program says:\n'
sed 's/^/  /' "$WORK/pvmon.err" | head -n 12
if [ -n "$found" ]; then pass "the unpacked program says DudoVur found"; else fail "no \"DudoVur found\""; fi
[ "$status" -eq 0 ] || fail "pvmon ended with status $status after SIGTERM"

data="$home/.local/share/pvmon"
grep -m1 '^pvmon.log: ' "$WORK/pvmon.err" | grep -qF "Data folder: $data/ (the per-user data folder" \
  || fail "the first log line does not name the per-user data folder $data/"
[ -s "$data/SysData/PVMSYSTEM.FDB" ] && [ -s "$data/SysData/PVMDETAIL.FDB" ] \
  && pass "the databases are in $data/SysData" || fail "no databases in $data/SysData"
after="$(ls -A "$root/usr/bin" | sort | tr '\n' ' ')"
[ "$before" == "$after" ] && pass "nothing was written beside the executable" \
  || fail "the executable's folder changed: $after"

[ "$failures" -eq 0 ] || { printf '%d check(s) failed\n' "$failures"; exit 1; }
printf 'package checks passed\n'
