# Sourced by ./dev and tools/run-demo: exports FIREBIRD_LOCK, the embedded engine's lock folder,
# chosen as pvmon chooses it (src/store/engine_lock.cpp), and makes the folder. The tests, the
# seed tool and isql-fb by hand then share it with the program.
if [ -z "${FIREBIRD_LOCK:-}" ]; then
  _rt="${XDG_RUNTIME_DIR:-}"
  if [ "${_rt#/}" != "$_rt" ] && [ -d "$_rt" ] && [ -w "$_rt" ] && [ -O "$_rt" ]; then
    FIREBIRD_LOCK="$_rt/pvmon-firebird"
  else
    FIREBIRD_LOCK="${XDG_CACHE_HOME:-$HOME/.cache}/pvmon-firebird"
  fi
  unset _rt
fi
export FIREBIRD_LOCK
[ -d "$FIREBIRD_LOCK" ] || mkdir -p -m 0700 "$FIREBIRD_LOCK"
