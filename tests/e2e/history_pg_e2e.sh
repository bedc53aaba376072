#!/usr/bin/env bash
# Two trx81500-cli stations against two simulators and one PostgreSQL server, a throw-away
# cluster in a temporary folder that this script starts and stops. The server is stopped in
# the middle: the stations keep working, their entries wait, and once it is back every entry
# arrives exactly once, each station's in its order.
# Usage: history_pg_e2e.sh PATH/TO/trx81500-cli
set -euo pipefail
cli="$1"

sudo=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then sudo="sudo"; fi
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    postgresql >/dev/null
fi
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

work=$(mktemp -d)
# PostgreSQL refuses to run as root: the cluster belongs to an unprivileged user then.
as_server() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  as_server() { runuser -u nobody -- "$@"; }
  mkdir "$work/pg"
  chown nobody: "$work/pg"
  chmod 755 "$work"
else
  mkdir "$work/pg"
fi
cluster="$work/pg/db"
port=$((20000 + RANDOM % 30000))
stop_server() { as_server "$pgbin/pg_ctl" -D "$cluster" -m fast -w stop >/dev/null 2>&1 || true; }
cleanup() { stop_server; rm -rf "$work"; }
trap cleanup EXIT

as_server "$pgbin/initdb" -D "$cluster" -A trust -U trx --no-sync >/dev/null
start_server() {
  as_server "$pgbin/pg_ctl" -D "$cluster" -l "$work/pg/log" -w \
    -o "-k $work/pg -h 127.0.0.1 -p $port -F" start >/dev/null
}
start_server

fail() { echo "FAIL: $*" >&2; exit 1; }
password=Pw-n0t-in-logs
export TRX81500_HISTORY_URL="postgresql://trx:$password@127.0.0.1:$port/postgres"

# A station: its own data and config folders, its name in its settings, its own simulator.
station() {
  local name=$1; shift
  mkdir -p "$work/$name/config/trx81500"
  echo "station = $name" > "$work/$name/config/trx81500/history.conf"
  XDG_DATA_HOME="$work/$name/data" XDG_CONFIG_HOME="$work/$name/config" \
    "$cli" --sim --sim-arg --state --sim-arg "$work/$name/scanner.state" "$@" \
    2>>"$work/$name/stderr"
}
# The same station's history commands (no simulator needed).
history() {
  local name=$1; shift
  XDG_DATA_HOME="$work/$name/data" XDG_CONFIG_HOME="$work/$name/config" "$cli" history "$@" \
    2>>"$work/$name/stderr"
}

station A params set speed=12,5 >/dev/null
station B index set 9 >/dev/null
station B params set speed=7,0 >/dev/null

stop_server
# The stores still happen; the entries wait, and each run says so once.
station A params set speed=13,0 >/dev/null || fail "A's store failed while the server was down"
station B params set speed=8,0 >/dev/null || fail "B's store failed while the server was down"
grep -q "does not reach the line's database" "$work/A/stderr" ||
  fail "A did not say that the history waits: $(cat "$work/A/stderr")"
if history A list --json >/dev/null; then fail "list with the server down gave status 0"; fi

start_server
history A list --json >/dev/null || fail "A could not list: $(tail -1 "$work/A/stderr")"
history B list --json > "$work/central.jsonl" || fail "B could not list"
history A list --json > "$work/central-again.jsonl"

# Each station's own file, without the line's database.
TRX81500_HISTORY_URL="" history A list --json > "$work/A.jsonl"
TRX81500_HISTORY_URL="" history B list --json > "$work/B.jsonl"

python3 - "$work" <<'PY' || fail "the central history is not what the stations recorded"
import json, sys
work = sys.argv[1]
def lines(name):
    with open(f"{work}/{name}") as f:
        return [json.loads(l) for l in f if l.strip()]
central, again = lines("central.jsonl"), lines("central-again.jsonl")
local = {s: lines(f"{s}.jsonl") for s in "AB"}
uids = [e["uid"] for e in central]
assert len(uids) == len(set(uids)), "an entry arrived twice"
assert uids == [e["uid"] for e in again], "a later run sent something again"
for s, entries in local.items():
    mine = [e["uid"] for e in central if e["station"] == s]
    assert mine == [e["uid"] for e in entries], f"station {s}: {len(mine)} of {len(entries)}, or out of order"
    assert all(e["station"] == s for e in entries)
kinds = [e["kind"] for e in central if e["station"] == "A"]
assert kinds.count("store") == 2 and kinds.count("backup") == 2, kinds
stores = [e for e in central if e["kind"] == "store" and e["station"] == "A"]
assert [s["after"]["speed"] for s in stores] == [12.5, 13.0], stores
assert any(e["kind"] == "index" and e["index"] == 9 for e in central)
for e in central:
    assert e["time"].endswith("Z") and e["user"] and e["ok"] is True, e
print(f"{len(central)} entries from 2 stations, each once and in order")
PY

if grep -rq "$password" "$work/A/stderr" "$work/B/stderr" "$work"/*.jsonl; then
  fail "the password appeared in a message"
fi
grep -q "trx:\*\*\*@127.0.0.1" "$work/A/stderr" ||
  fail "the unreachable server is not named (without its password): $(cat "$work/A/stderr")"
echo "history_pg_e2e: ok"
