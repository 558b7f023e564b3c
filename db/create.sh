#!/usr/bin/env bash
# Creates the stand-in central database on the Firebird server; it also
# holds the table's jackpot (a station reaches the jackpot on the central
# database server with the central database's path by default).
#   db/create.sh              create when missing, or recreate when the schema scripts changed
#   db/create.sh --recreate   drop and recreate it
# Environment (scripts/env.sh): RT_FB_HOST, RT_CENTRAL_DB, ISC_USER, ISC_PASSWORD.
# A checksum of the scripts is kept in the database itself (CONFIGURATION row
# SCHEMA_CHECKSUM under the address 'schema'), so a second run with unchanged
# scripts only reads one row.  No password is ever printed.
set -uo pipefail
DB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$DB_DIR/.." && pwd)
if [ -z "${ISC_PASSWORD:-}" ] && [ -r "$ROOT/scripts/env.sh" ]; then
  # shellcheck disable=SC1091
  . "$ROOT/scripts/env.sh"
fi
RECREATE=0
for a in "$@"; do
  case "$a" in
    --recreate) RECREATE=1 ;;
    *) echo "create.sh: unknown argument '$a' (use --recreate)" >&2; exit 2 ;;
  esac
done
fail() { echo "create.sh: $*" >&2; exit 1; }
# A stop (Ctrl-C, SIGTERM, a hang-up) ends the script after the step under
# way, which it reaches too: every isql-fb runs in the foreground process
# group (a Ctrl-C reaches it) and within its bound, and one that does not end
# then, or within KILL_AFTER seconds of a stop, is killed.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
KILL_AFTER=5
isql() {  # isql SECONDS ARGS...: isql-fb within SECONDS
  local seconds=$1
  shift
  timeout --foreground -k "$KILL_AFTER" "$seconds" isql-fb "$@"
}
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || fail "ISC_USER/ISC_PASSWORD are not set (source scripts/env.sh)"
[ -n "${RT_CENTRAL_DB:-}" ] || fail "RT_CENTRAL_DB is not set (source scripts/env.sh)"
HOST=${RT_FB_HOST:-127.0.0.1}
command -v isql-fb >/dev/null 2>&1 || fail "isql-fb is not installed"
export ISC_USER ISC_PASSWORD

# One run at a time for the same databases (the stand-ins may be started by a
# test run and a terminal at once); proofs with databases of their own do not wait.
LOCK="${TMPDIR:-/tmp}/rt_db_create.$(printf '%s' "$RT_CENTRAL_DB" | sha256sum | cut -c1-16).lock"
if command -v flock >/dev/null 2>&1 && { [ ! -e "$LOCK" ] || [ -w "$LOCK" ]; }; then
  exec 9>>"$LOCK"
  chmod 666 "$LOCK" 2>/dev/null || true
  flock -w 300 9 || fail "another db/create.sh has been running for 5 minutes"
fi

# The scripts of the database, in the order they are applied: the central
# schema, the jackpot's tables and procedures, the demo seed.
central_scripts() {
  ls "$DB_DIR"/central/*.sql | sort
  ls "$DB_DIR"/jackpot/*.sql | sort
  ls "$DB_DIR"/seed/*.sql 2>/dev/null | sort
}
checksum() { "$@" | xargs cat | sha256sum | cut -c1-40; }

# Prints the stored checksum of a database; "missing" when there is no such
# database, "foreign" when it has no checksum row (an older or other schema);
# fails (status 1) when the server cannot be asked.
# A busy server (a parallel test run creates dozens of databases) may time out
# or refuse a connection for a moment: such an answer is asked again, and only
# a server that keeps failing counts as unreachable (its last answer goes to
# standard error).
LAST_ANSWER=""
stored_checksum() {
  local out rc try
  for try in 1 2 3 4 5; do
    out=$(printf "SET HEADING OFF;\nSELECT 'SUM=' || STR_VALUE FROM CONFIGURATION WHERE CLIENT_IP='schema' AND ATTR_NAME='SCHEMA_CHECKSUM';\n" |
          isql 60 -q "$HOST:$1" 2>&1)
    rc=$?
    LAST_ANSWER=$(printf '%s' "$out" | tr '\n' ' ' | cut -c1-200)
    if printf '%s\n' "$out" | grep -q 'SUM='; then
      printf '%s\n' "$out" | sed -n 's/^ *SUM=\([0-9a-f]*\).*/\1/p' | head -n1
      return 0
    elif [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      LAST_ANSWER="no answer within 60 s"
    elif printf '%s\n' "$out" | grep -q -i -E 'I/O error|No such file'; then
      echo missing
      return 0
    elif printf '%s\n' "$out" | grep -q -i -E 'Table unknown|not a valid database|unsupported on-disk structure'; then
      echo foreign
      return 0
    elif [ $rc -eq 0 ]; then
      # Connected and answered without the row: a database of another schema.
      echo foreign
      return 0
    fi
    [ $try -lt 5 ] && sleep 2
  done
  echo "create.sh: last answer for $1: $LAST_ANSWER" >&2
  return 1
}

drop_db() {
  printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$HOST" "$1" | isql 60 -q >/dev/null 2>&1 || true
}

# create_db PATH SUM script...
create_db() {
  local path=$1 sum=$2; shift 2
  local log
  log=$(mktemp)
  {
    printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s:%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n" "$HOST" "$path"
    for f in "$@"; do cat "$f"; printf '\n'; done
    printf "INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, STR_VALUE, AUTHOR) VALUES ('schema', 'SCHEMA_CHECKSUM', '%s', 'SCHEMA');\nCOMMIT;\n" "$sum"
  } | isql 300 -q -bail >"$log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -q -E 'Statement failed|SQLSTATE' "$log"; then
    local first
    first=$(grep -m1 -A3 -E 'Statement failed|SQLSTATE|error' "$log" | tr '\n' ' ' | cut -c1-300)
    rm -f "$log"
    drop_db "$path"
    fail "creating $path failed: ${first:-isql-fb exit $rc}"
  fi
  rm -f "$log"
}

ensure() {
  local name=$1 path=$2 lister=$3 sum have
  sum=$(checksum $lister)
  have=$(stored_checksum "$path") ||
    fail "cannot reach the Firebird server at $HOST for $path (is it running? scripts/firebird-start.sh)"
  if [ $RECREATE -eq 0 ] && [ "$have" = "$sum" ]; then
    echo "create.sh: $name database $path is up to date"
    return 0
  fi
  if [ "$have" != missing ]; then
    drop_db "$path"
    if [ "$(stored_checksum "$path")" != missing ]; then
      # Still there: a terminal or the simulator holds it.  It keeps working
      # with its old schema (tests use databases of their own).
      echo "create.sh: WARNING: $name database $path is in use and keeps its old schema; stop the terminal and the simulator, then run db/create.sh again" >&2
      return 0
    fi
  fi
  echo "create.sh: creating the $name database $path (up to a minute on a busy server) ..."
  # shellcheck disable=SC2046
  create_db "$path" "$sum" $($lister)
  [ "$(stored_checksum "$path")" = "$sum" ] || fail "$name database $path does not answer after creation"
  echo "create.sh: $name database $path created"
}

ensure central "$RT_CENTRAL_DB" central_scripts

# The table's link to its game master: the simulator's address and port
# (RT_GAMEMASTER_HOST, RT_GAMEMASTER_PORT of scripts/env.sh), so that the
# terminal joins the simulator these scripts start and no other.
GM_HOST=${RT_GAMEMASTER_HOST:-127.0.0.1}
GM_PORT=${RT_GAMEMASTER_PORT:-6666}
[[ "$GM_HOST" =~ ^[A-Za-z0-9.:-]+$ ]] || fail "RT_GAMEMASTER_HOST '$GM_HOST' is not a host name or address"
[[ "$GM_PORT" =~ ^[0-9]{1,5}$ ]] && [ "$GM_PORT" -ge 1 ] && [ "$GM_PORT" -le 65535 ] ||
  fail "RT_GAMEMASTER_PORT '$GM_PORT' is not a port number"
link_out=$(printf "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_CAPTION, PARAM_MODE, AUTHOR) VALUES ('192.168.0.0', 'RPC_SRV_RNG1', NULL, '%s', 'RPC Server RNG1', 0, 'SEED') MATCHING (CLIENT_IP, ATTR_NAME);\nUPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_CAPTION, PARAM_MODE, AUTHOR) VALUES ('192.168.0.0', 'RPC_PORT_RNG1', %d, '%d', 'RPC Port RNG1', 0, 'SEED') MATCHING (CLIENT_IP, ATTR_NAME);\nCOMMIT;\n" \
  "$GM_HOST" "$GM_PORT" "$GM_PORT" | isql 60 -q -bail "$HOST:$RT_CENTRAL_DB" 2>&1)
if [ $? -ne 0 ] || printf '%s' "$link_out" | grep -q -E 'Statement failed|SQLSTATE'; then
  fail "writing the game master's address into $RT_CENTRAL_DB failed: $(printf '%s' "$link_out" | head -c 300)"
fi
echo "create.sh: the table's game master is $GM_HOST:$GM_PORT (RPC_SRV_RNG1, RPC_PORT_RNG1)"
