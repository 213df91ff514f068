#!/usr/bin/env bash
# A probe run by hand (not by ./dev test): the energy a restart books after the history could
# not be written for a whole run, measured against the simulated plant's own counters.
#
#   bench/probe_ledger_time.sh [BUILD]      (BUILD: the build folder, ./build by default)
#
# Eight 300 W inverters on the simulated DudoVur, a plant clock at 09:30. The clocks of pvmon
# and of the simulator are moved with libfaketime (package faketime), so the simulator's
# counters grow by what the plant makes in those hours:
#   run 1   now          records a few passes (the energy ledger stands at its last one);
#   run 2   2 h later    the history file cannot be written: the passes are kept, the ledger
#                        stays where run 1 left it, the inverter list is saved with the new
#                        counters 2 h after the ledger's reading;
#   run 3   4 h later    the history writable again: the first reading counts everything
#                        since the ledger's reading (about 1 kWh per inverter in 4 h).
# It prints the energy the history holds, the growth of the simulator's counters and the kWh
# missing (0.00 when every kWh made is booked once; a build that judged the first reading of
# run 3 against the time the list was saved refused every inverter's catch-up as a jump:
# 8.23 kWh missing). Builds nothing: pvmon, dudovur-sim and
# pvmon-seed come from BUILD; isql-fb reads the files.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
PASSWORD=masterkey
INVERTERS=(18000001 18000002 19000003 19000004 20000005 20000006 21000007 21000008)  # 300 W models
PASSES=3  # passes per run
say() { printf 'probe: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

LIBFAKETIME=
for f in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -e "$f" ] && LIBFAKETIME="$f" && break
done
[ -n "$LIBFAKETIME" ] || die "libfaketime is not installed (./dev installs the package faketime)"
for p in pvmon dudovur-sim pvmon-seed; do
  [ -x "$BUILD/$p" ] || die "no $BUILD/$p: build first (./dev test or cmake --build build)"
done
command -v isql-fb >/dev/null || die "isql-fb is not installed (./dev installs firebird3.0-utils)"

work="$(mktemp -d /tmp/probe_ledger.XXXXXX)"
home="$work/home"
history="$home/SysData/PVMDETAIL.FDB"
mkdir -p "$home" "$work/config" "$work/run"
chmod 700 "$work/run"
sim_pid=
pvmon_pid=
unwritable=
cleanup() {
  [ -n "$pvmon_pid" ] && kill -9 "$pvmon_pid" 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    echo quit >&3 2>/dev/null || true
    sleep 0.5
    kill "$sim_pid" 2>/dev/null || true
  fi
  [ -n "$unwritable" ] && make_writable
  if [ -n "${PROBE_KEEP:-}" ]; then say "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The engine's lock folder as pvmon picks it for this runtime folder, shared with isql-fb.
export XDG_RUNTIME_DIR="$work/run"
unset FIREBIRD_LOCK
. "$ROOT/tools/engine-lock.sh"

sql() {  # sql FILE STATEMENTS: isql-fb's output, no headers
  isql-fb -q -user SYSDBA -password "$PASSWORD" "$1" <<<"SET HEADING OFF; $2" 2>&1
}

# Root writes through any permission bits: the file is made immutable instead.
make_unwritable() {
  if [ "$(id -u)" = 0 ]; then chattr +i "$history"; else chmod a-w "$history"; fi
  unwritable=1
}
make_writable() {
  if [ "$(id -u)" = 0 ]; then chattr -i "$history"; else chmod u+w "$history"; fi
  unwritable=
}

# ---- the simulator, its clock moved through a file libfaketime reads again each second -----
echo "+0" >"$work/offset"
mkfifo "$work/sim.in"
env LD_PRELOAD="$LIBFAKETIME" FAKETIME_TIMESTAMP_FILE="$work/offset" FAKETIME_CACHE_DURATION=1 \
  "$BUILD/dudovur-sim" --inverters "$(IFS=,; echo "${INVERTERS[*]}")" --quiet \
  --start "$(date +%Y-%m-%d)T09:30:00" <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/sim.in"
for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" && break; sleep 0.1; done
pty="$(sed -n 's/^PTY //p' "$work/sim.out" | head -n 1)"
[ -n "$pty" ] || die "the simulator did not start: $(cat "$work/sim.err")"

# truth COLUMN: "id counter" per inverter from the simulator's truth (3 = the counter now,
# 6 = the counter of its last state reply).
# ask COMMAND PATTERN SECONDS: sends the simulator a control line and waits until a further line
# matching PATTERN is out; prints how many there were before.
ask() {
  local before
  before="$(grep -c "$2" "$work/sim.out" || true)"
  echo "$1" >&3
  for _ in $(seq $(($3 * 10))); do
    [ "$(grep -c "$2" "$work/sim.out" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  echo "$before"
}
truth() {
  local before
  before="$(ask truth '^END$' 10)"
  awk -v n="$((before + 1))" -v col="$1" '
    /^END$/ { ends++; next }
    ends == n - 1 && $1 == "TRUTH" { last[$2] = $col }
    END { for (id in last) print id, last[id] }' "$work/sim.out" | sort
}
plant_clock() {
  ask clock '^CLOCK ' 5 >/dev/null
  grep '^CLOCK ' "$work/sim.out" | tail -n 1 | cut -d' ' -f2
}
move_clocks() {  # move_clocks OFFSET: the simulator's clock, and pvmon's at its next start
  echo "$1" >"$work/offset"
  sleep 2.5  # the simulator reads the file again within a second
  say "clocks moved to $1: plant time $(plant_clock)"
}

# ---- the data folder: eight inverters at the simulator's counters, saved now ----------------
"$BUILD/pvmon-seed" --home "$home" --areas 0 --inverters 0 >/dev/null 2>&1 ||
  die "pvmon-seed could not make the data folder"
declare -A seeded
rows="UPDATE SYSTEMINFO SET AUTOPATROL=1, SCANINTERVAL=1, SCANWAITTIME=0.5, ILANGUAGE=1;"
while read -r id counter; do
  seeded[$id]="$(printf '%.2f' "$counter")"
  rows+=" INSERT INTO INVERTERLIST (MIID, MIDATAPLUSID, MIMODEL, MISTATUS, MIPOWERTRACK, MIPOWERKWH, MIDATE)"
  rows+=" VALUES ('$id', '', ${id:0:2}, 1, 100, ${seeded[$id]}, CURRENT_TIMESTAMP);"
done < <(truth 3)
[ "${#seeded[@]}" = "${#INVERTERS[@]}" ] || die "the simulator's truth named ${#seeded[@]} inverters"
sql "$home/SysData/PVMSYSTEM.FDB" "$rows COMMIT;" >/dev/null

# ---- one pvmon run: started at the clocks' offset, ended by SIGTERM after PASSES passes -------
run=0
run_pvmon() {  # run_pvmon OFFSET TEXT: waits for TEXT PASSES times in the log
  run=$((run + 1))
  local log="$work/run$run.log" status=0
  env QT_QPA_PLATFORM=offscreen PVMON_HOME="$home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/run" \
    PVMON_SERIAL_PORTS="$pty" PVMON_DB_PASSWORD="$PASSWORD" QT_MESSAGE_PATTERN='%{type} %{message}' \
    PVMON_TEST_WAITS="splash=0,port-pause=200,identify=300,history-retry=600000,pass-interval=3000" \
    LD_PRELOAD="$LIBFAKETIME" FAKETIME="$1" \
    "$BUILD/pvmon" 2>"$log" &
  pvmon_pid=$!
  local waited=0
  while [ "$(grep -c -- "$2" "$log" || true)" -lt "$PASSES" ]; do
    kill -0 "$pvmon_pid" 2>/dev/null || { wait "$pvmon_pid" || status=$?; pvmon_pid=;
      die "run $run ended by itself (status $status); its log:"$'\n'"$(tail -n 30 "$log")"; }
    [ "$waited" -lt 1200 ] || { tail -n 30 "$log" >&2; die "run $run: '$2' not seen $PASSES times in 120 s"; }
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -TERM "$pvmon_pid"
  wait "$pvmon_pid" || status=$?
  pvmon_pid=
  say "run $run (clock $1): ended with status $status; $(grep -c '^warning' "$log" || true) red lines"
  grep '^warning' "$log" | sed 's/^/    /' >&2 || true
}

ledger() { sql "$history" "SELECT MIID, MIPOWERKWH, MIDATE FROM ENERGYLEDGER ORDER BY MIID;" | awk 'NF'; }

DetailSaved="Succeeded to save the detail historical data."
Kept="kept until it can be written"

run_pvmon "+0" "$DetailSaved"
ledger_run1="$(ledger)"

move_clocks "+2h"
make_unwritable
run_pvmon "+2h" "DudoVur & Inverter list save succeed!"
grep -q -- "$Kept" "$work/run$run.log" || say "run 2 did not say that passes were kept"
make_writable
ledger_run2="$(ledger)"
[ "$ledger_run1" = "$ledger_run2" ] || say "the ledger moved during run 2:"$'\n'"$ledger_run1"$'\n'"$ledger_run2"
say "inverter list after run 2:"
sql "$home/SysData/PVMSYSTEM.FDB" "SELECT MIID, MIPOWERKWH, MIDATE FROM INVERTERLIST ORDER BY MIID;" | awk 'NF' |
  sed 's/^/    /' >&2
say "energy ledger (the last recorded pass):"
printf '%s\n' "$ledger_run2" | sed 's/^/    /' >&2

move_clocks "+4h"
run_pvmon "+4h" "$DetailSaved"

# ---- the history against the simulator's counters -------------------------------------------
declare -A booked
while read -r id kwh; do booked[$id]="$kwh"; done < <(
  sql "$history" "SELECT MIID, COALESCE(SUM(MIPOWERKWHFIVE), 0) FROM DETAILHISTORY GROUP BY MIID;" | awk 'NF == 2')
total_booked=0
total_grown=0
printf '%-10s %10s %10s %10s\n' inverter booked grown missing
while read -r id sent; do
  grown="$(awk -v s="$sent" -v z="${seeded[$id]}" 'BEGIN { printf "%.2f", int(s * 100 + 0.5) / 100 - z }')"
  b="$(awk -v b="${booked[$id]:-0}" 'BEGIN { printf "%.4f", b }')"
  printf '%-10s %10s %10s %10s\n' "$id" "$b" "$grown" "$(awk -v g="$grown" -v b="$b" 'BEGIN { printf "%.2f", g - b }')"
  total_booked="$(awk -v t="$total_booked" -v b="$b" 'BEGIN { print t + b }')"
  total_grown="$(awk -v t="$total_grown" -v g="$grown" 'BEGIN { print t + g }')"
done < <(truth 6)
printf 'booked %.4f kWh, the counters grew by %.2f kWh: %.2f kWh missing\n' "$total_booked" "$total_grown" \
  "$(awk -v g="$total_grown" -v b="$total_booked" 'BEGIN { print g - b }')"
for n in 1 2 3; do
  grep -h 'jumped\|more than it can' "$work/run$n.log" | sed "s/^/run $n: /" || true
done
