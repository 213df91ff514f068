#!/usr/bin/env bash
# check-deb.sh BUILD VERSION: packs BUILD with cpack and checks the package.
set -uo pipefail
BUILD="$1"
VERSION="$2"
# In the build folder rather than /tmp: the checks as an ordinary user run with a /tmp of their
# own, and the unpacked program must stay in reach there.
WORK="$(mktemp -d "$BUILD/package-check.XXXXXX")"
chmod 755 "$WORK"
sim_pid=""
app_pid=""
stop() {  # stop PID: SIGTERM, then SIGKILL if it has not ended within 20 s
  local pid="$1" n
  kill -TERM "$pid" 2>/dev/null || return 0
  for n in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  [ -n "$app_pid" ] && stop "$app_pid"
  [ -n "$sim_pid" ] && stop "$sim_pid"
  rm -rf "$WORK"
}
trap cleanup EXIT
# The test run's shortened waits and named ports, kept for the programs started with a cleared
# environment below (empty when the check runs by hand: the program's own waits then).
test_env=()
for v in PVMON_TEST_WAITS PVMON_SERIAL_PORTS_ONLY; do
  [ -n "${!v:-}" ] && test_env+=("$v=${!v}")
done
export PVMON_CHECK_TEST_ENV="${test_env[*]}"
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

n="$(tr ',' '\n' <<<"$depends" | grep -c 'libmosquitto1')"
[ "$n" -eq 1 ] && pass "Depends names libmosquitto1 once" || fail "Depends names libmosquitto1 $n times"
homepage="$(dpkg-deb -f "$deb" Homepage)"
[ -n "$homepage" ] && pass "Homepage: $homepage" || fail "the control file has no Homepage"

root="$WORK/root"
dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; exit 1; }
# The MIT licence, as DEP-5 names it, and the same in the metainfo; one copyright holder.
grep -q '^License: Expat$' "$root/usr/share/doc/pvmon/copyright" && pass "copyright: License Expat" \
  || fail "the copyright file does not name the Expat (MIT) licence"
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.pvmon.PVMON.metainfo.xml" \
  && grep -q "<url type=\"homepage\">$homepage</url>" "$root/usr/share/metainfo/org.pvmon.PVMON.metainfo.xml" \
  && pass "metainfo: project_license MIT, the same homepage" || fail "metainfo lacks project_license MIT or the homepage"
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
zcat "$root/usr/share/man/man1/pvmon-dudovur-sim.1.gz" 2>/dev/null | grep -q '^\.TH PVMON-DUDOVUR-SIM 1' \
  || fail "pvmon-dudovur-sim.1.gz is no man page"
doc="$root/usr/share/doc/pvmon"
head -n1 "$doc/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "no machine-readable /usr/share/doc/pvmon/copyright"
zcat "$doc/changelog.gz" 2>/dev/null | head -n1 | grep -q "^pvmon ($VERSION) " \
  || fail "changelog.gz does not start with version $VERSION"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pvmon.PVMON.metainfo.xml" >/dev/null \
  || fail "the metainfo file does not validate"

# Debian's own checks, where installed (./dev installs them): no error and no warning.
if command -v lintian >/dev/null 2>&1; then
  # The spelling override stands for words that the guide's compressed pictures happen to
  # spell; pictures made anew may spell none, which leaves it unused, and that is no fault.
  lintian --pedantic -I -E "$deb" >"$WORK/lintian.out" 2>&1
  sed 's/^/  lintian: /' "$WORK/lintian.out"
  # No tag at all, pedantic and informational ones included.
  if grep -vE '^I: pvmon: unused-override spelling-error-in-binary ' "$WORK/lintian.out" | grep -qE '^[EWIPX]: '; then fail "lintian reports tags"; else pass "lintian --pedantic: no tags"; fi
else
  printf 'SKIP: lintian is not installed\n'
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  out="$(desktop-file-validate "$root/usr/share/applications/pvmon.desktop" 2>&1)"
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/  desktop-file-validate: /'
  if grep -qE '(error|warning): ' <<<"$out"; then fail "desktop-file-validate reports errors or warnings"
  else pass "desktop-file-validate: no error or warning"; fi
else
  printf 'SKIP: desktop-file-validate is not installed\n'
fi
if command -v appstreamcli >/dev/null 2>&1; then
  out="$(appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/org.pvmon.PVMON.metainfo.xml" 2>&1)"
  printf '%s\n' "$out" | sed 's/^/  appstreamcli: /'
  if grep -qE '^[EW]: ' <<<"$out"; then fail "appstreamcli reports errors or warnings"
  else pass "appstreamcli --pedantic: no error or warning"; fi
fi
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

# --- As an ordinary desktop user (nobody). /tmp/firebird, where the embedded engine keeps its
# lock files by default, belongs to another user with mode 0770, as after one "sudo pvmon". The
# program runs in a mount namespace with a /tmp of its own, so the machine's is not touched.
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# "${own_tmp[@]}" COMMAND...: COMMAND with a private /tmp holding a /tmp/firebird of root's. Each
# step execs the next, so a PID taken with $! is the program's own.
# The build folder (and this check's folder in it) may itself lie under /tmp, as in a clone
# there: its top folder is bound back into the private /tmp from the machine's, kept reachable
# through a scratch mount on /mnt in the same namespace.
export PVMON_CHECK_KEEP="$BUILD"
own_tmp=(unshare -m --propagation private bash -c '
  keep="$(realpath "$PVMON_CHECK_KEEP")"; first=""
  if [ "${keep#/tmp/}" != "$keep" ]; then
    rel="${keep#/tmp/}"; first="${rel%%/*}"
    mount -t tmpfs pvmon-scratch /mnt && mkdir /mnt/tmp && mount --rbind /tmp /mnt/tmp || exit 1
  fi
  mount -t tmpfs -o mode=1777 pvmon-check /tmp && mkdir -m 0770 /tmp/firebird || exit 1
  if [ -n "$first" ]; then
    mkdir -p "/tmp/$first" && mount --rbind "/mnt/tmp/$first" "/tmp/$first" || exit 1
  fi
  exec "$@"' own_tmp)
wait_for() {  # wait_for FILE PATTERN SECONDS PID: until a line of FILE has PATTERN, or PID ends
  local n
  for n in $(seq $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$4" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF -- "$2" "$1" 2>/dev/null
}
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1 || ! "${own_tmp[@]}" true 2>/dev/null; then
  printf 'SKIP: the checks as an ordinary user need root, setpriv and unshare\n'
elif ! "${as_user[@]}" test -x "$root/usr/bin/pvmon"; then
  printf 'SKIP: the user nobody cannot reach %s\n' "$root"
else
  user_home="$WORK/user-home"
  user_run="$WORK/user-run"
  mkdir -p "$user_home" "$user_run"
  chown nobody:nogroup "$user_home" "$user_run"
  chmod 700 "$user_run"
  user_env=(env -i "${test_env[@]}" PATH=/usr/bin:/bin HOME="$user_home" XDG_RUNTIME_DIR="$user_run" QT_QPA_PLATFORM=offscreen
            LANG=C.UTF-8)

  # Devices the user may not open. The root-owned terminal of the simulator above is named
  # without advice (joining a group would not help); a device of the group dialout is named with
  # the command that joins it.
  denied_line() {  # denied_line DEVICE LOG: the line naming a device this user may not open
    "${own_tmp[@]}" "${as_user[@]}" "${user_env[@]}" "$root/usr/bin/pvmon" --data-dir "$user_home/denied" --port "$1" \
      >/dev/null 2>"$2" &
    app_pid=$!
    wait_for "$2" "may not open" 60 "$app_pid"
    stop "$app_pid"
    app_pid=""
    grep -F "may not open" "$2" | head -n1
  }
  line="$(denied_line "$pty" "$WORK/denied.err")"
  printf -- '--- as nobody, with a terminal of root'"'"'s:\n  %s\n' "$line"
  if [[ "$line" == *"$pty"* && "$line" != *dialout* ]]; then
    pass "a terminal of root's is named, without the dialout advice"
  else
    sed 's/^/  /' "$WORK/denied.err" | tail -n 15
    fail "no message naming $pty without the dialout advice"
  fi
  if getent group dialout >/dev/null; then
    dialout_dev="$WORK/ttyDialout0"
    : >"$dialout_dev"
    chown root:dialout "$dialout_dev"
    chmod 0660 "$dialout_dev"
    line="$(denied_line "$dialout_dev" "$WORK/denied-dialout.err")"
    printf -- '--- as nobody, with a device of the group dialout:\n  %s\n' "$line"
    if [[ "$line" == *"$dialout_dev"* && "$line" == *'sudo usermod -aG dialout "$USER"'* ]]; then
      pass "a device of the group dialout is named, with the dialout fix"
    else
      sed 's/^/  /' "$WORK/denied-dialout.err" | tail -n 15
      fail "no message naming $dialout_dev and the group dialout"
    fi
  fi
  stop "$sim_pid"
  sim_pid=""

  # Two inverters registered by the seed tool, a simulator of the user's own, one pass recorded.
  user_data="$user_home/.local/share/pvmon"
  "${own_tmp[@]}" "${as_user[@]}" "${user_env[@]}" "$BUILD/pvmon-seed" --home "$user_data" --inverters 2 \
    --ids-out "$user_home/ids" >"$WORK/seed.log" 2>&1 || fail "pvmon-seed as nobody: $(cat "$WORK/seed.log")"
  "${as_user[@]}" "${user_env[@]}" "$root/usr/bin/pvmon-dudovur-sim" --inverters "$(paste -sd, "$user_home/ids")" \
    --quiet >"$WORK/user-sim.out" 2>&1 &
  sim_pid=$!
  upty=""
  # A loaded machine may take a while to start it: up to 60 s.
  for _ in $(seq 600); do
    upty="$(sed -n 's/^PTY //p' "$WORK/user-sim.out" | head -n1)"
    [ -n "$upty" ] && break
    sleep 0.1
  done
  [ -n "$upty" ] || fail "the simulator started as nobody named no pseudo-terminal: $(cat "$WORK/user-sim.out")"
  # A program of root's killed earlier (another test's, or planted here) may have left the
  # serial lock of this terminal's name; nobody may not take it over, and is told whose file
  # holds the port. Then it goes, for the start below.
  ulock="/var/lock/LCK..$(printf %s "${upty#/dev/}" | tr / _)"
  if [ -n "$upty" ]; then
    printf '%10d\npvmon\nroot\n' 999999 >"$ulock"
    "${own_tmp[@]}" "${as_user[@]}" "${user_env[@]}" "$root/usr/bin/pvmon" --port "$upty" >/dev/null 2>"$WORK/locked.err" &
    app_pid=$!
    wait_for "$WORK/locked.err" "is held by the lock file $ulock" 60 "$app_pid" \
      && pass "a port held by root's lock file is named with that file" \
      || { sed 's/^/  /' "$WORK/locked.err" | tail -n 15; fail "no line naming the lock file $ulock"; }
    stop "$app_pid"
    app_pid=""
    rm -f "$ulock"
  fi
  "${own_tmp[@]}" "${as_user[@]}" "${user_env[@]}" "$root/usr/bin/pvmon" --port "$upty" >/dev/null 2>"$WORK/user.err" &
  app_pid=$!
  recorded=""
  wait_for "$WORK/user.err" "Succeeded to save the detail historical data." 120 "$app_pid" && recorded=1
  stop "$app_pid"
  app_pid=""
  printf -- '--- as nobody, with /tmp/firebird of root'"'"'s (mode 0770):\n'
  sed 's/^/  /' "$WORK/user.err" | head -n 12
  if [ -n "$recorded" ]; then pass "as nobody: DudoVur found and a pass recorded"
  else fail "as nobody: no pass recorded"; fi
  lockdir="$user_run/pvmon-firebird"
  [ "$(stat -c %U "$lockdir" 2>/dev/null)" = nobody ] && pass "the engine's lock folder is $lockdir" \
    || fail "no lock folder of nobody's at $lockdir"

  # isql-fb by hand, as the README shows it, finds the rows.
  rows="$("${own_tmp[@]}" "${as_user[@]}" "${user_env[@]}" bash -c \
    'FIREBIRD_LOCK="${XDG_RUNTIME_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}}/pvmon-firebird" isql-fb -q -user SYSDBA "$1"' \
    isql "$user_data/SysData/PVMDETAIL.FDB" <<<"SELECT COUNT(*) FROM DETAILHISTORY;" 2>&1)"
  count="$(grep -oE '^ *[0-9]+ *$' <<<"$rows" | tail -n1 | tr -d ' ')"
  if [ "${count:-0}" -ge 2 ]; then pass "isql-fb as nobody counts $count history rows"
  else fail "isql-fb as nobody: $rows"; fi
fi

# --- Two ordinary accounts on one machine, sharing one /tmp. The second one's files in /tmp
# under every name a lock of the first's data folder could have (the old /tmp lock included)
# cannot stop the first one's start; one account runs two data folders side by side; a second
# start of the same folder brings the running window to the front and ends with status 0.
if [ "$(id -u)" -eq 0 ] && command -v useradd >/dev/null 2>&1 && "${own_tmp[@]}" true 2>/dev/null; then
  users=()
  for u in pvmonchka pvmonchkb; do
    id "$u" >/dev/null 2>&1 || useradd --no-create-home --home-dir "$WORK/$u" --shell /usr/sbin/nologin "$u" \
      && users+=("$u")
  done
  userdel_all() { for u in "${users[@]}"; do userdel "$u" 2>/dev/null; done; }
  if [ ${#users[@]} -eq 2 ] && setpriv --reuid=pvmonchka --regid=pvmonchka --clear-groups test -x "$root/usr/bin/pvmon"; then
    for u in pvmonchka pvmonchkb; do mkdir -p "$WORK/$u"; chown "$u:" "$WORK/$u"; chmod 700 "$WORK/$u"; done
    export PVMON_CHECK_ROOT="$root" PVMON_CHECK_WORK="$WORK"
    "${own_tmp[@]}" bash -c '
      root="$PVMON_CHECK_ROOT"; work="$PVMON_CHECK_WORK"; a="$work/pvmonchka"
      run_as() { local u="$1"; shift; setpriv --reuid="$u" --regid="$u" --clear-groups \
        env -i $PVMON_CHECK_TEST_ENV PATH=/usr/bin:/bin HOME="$work/$u" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$@"; }
      # In the background straight from this shell, so $! is pvmon itself (setpriv and env exec
      # into it) and a TERM reaches the program, not a subshell that would leave it running.
      start_as() { local u="$1"; shift; setpriv --reuid="$u" --regid="$u" --clear-groups \
        env -i $PVMON_CHECK_TEST_ENV PATH=/usr/bin:/bin HOME="$work/$u" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$@" & }
      data="$a/.local/share/pvmon"; other="$a/other"
      run_as pvmonchka mkdir -p "$data" "$other"
      key="$(printf %s "$(realpath "$data")" | sha1sum | cut -c1-12)"
      for name in "PVMON-$key.lock" "pvmon-$key.lock" "pvmon-$key.socket"; do
        run_as pvmonchkb sh -c "umask 077; : > /tmp/$name"
      done
      ls -l /tmp | sed "s/^/  \/tmp: /"
      start_as pvmonchka "$root/usr/bin/pvmon" >"$work/a1.err" 2>&1; first=$!
      start_as pvmonchka "$root/usr/bin/pvmon" --data-dir "$other" >"$work/a2.err" 2>&1; second=$!
      ready() { for _ in $(seq 600); do grep -q "System ready" "$1" && return 0; sleep 0.1; done; return 1; }
      status=0
      if ready "$work/a1.err"; then echo "PASS: the first account starts although the second one planted lock files in /tmp"
      else echo "FAIL: the first account did not start"; sed "s/^/  /" "$work/a1.err"; status=1; fi
      if ready "$work/a2.err" && kill -0 "$first"; then echo "PASS: two data folders of one account run side by side"
      else echo "FAIL: the second data folder did not run beside the first"; sed "s/^/  /" "$work/a2.err"; status=1; fi
      run_as pvmonchka timeout 30 "$root/usr/bin/pvmon" >"$work/a3.out" 2>&1; again=$?
      shown=""
      for _ in $(seq 100); do grep -q "brought to the front by a second start" "$work/a1.err" && { shown=1; break; }; sleep 0.1; done
      if [ "$again" -eq 0 ] && [ ! -s "$work/a3.out" ] && [ -n "$shown" ] && kill -0 "$first"; then
        echo "PASS: a second start of the same folder brings the first window up and ends silently with status 0"
      else
        echo "FAIL: second start: status $again, said: $(cat "$work/a3.out"), window brought up: ${shown:-no}"; status=1
      fi
      kill -TERM "$first" "$second"; wait "$first" "$second"
      for _ in $(seq 50); do pgrep -u pvmonchka >/dev/null || break; sleep 0.1; done
      if pgrep -u pvmonchka >/dev/null; then
        echo "FAIL: a copy of pvmon outlived its SIGTERM: $(pgrep -u pvmonchka -a)"; status=1
        pkill -KILL -u pvmonchka
      fi
      exit $status' >"$WORK/two-users.out" 2>&1
    two=$?
    cat "$WORK/two-users.out"
    [ "$two" -eq 0 ] || failures=$((failures + 1))
  else
    printf 'SKIP: two ordinary accounts could not be made\n'
  fi
  userdel_all
else
  printf 'SKIP: the two-account check needs root, useradd and unshare\n'
fi

[ "$failures" -eq 0 ] || { printf '%d check(s) failed\n' "$failures"; exit 1; }
printf 'package checks passed\n'
