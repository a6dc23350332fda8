#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that need more than one session or the server's own tools,
# against the running server that PGHOST, PGPORT and PGUSER name (with the
# extension installed):
#   - pg_cancel_backend, pg_terminate_backend and statement_timeout stop a
#     hash at a count of 100,000,000 (about 8 s) within a second, parallel
#     workers included;
#   - a table of hashes, dumped with pg_dump and restored with pg_restore
#     into another database, verifies there;
#   - every row of tests/vectors/refusals.json is accepted or refused as
#     the other interfaces do, in the library's words (test/refusals.py).
# Prints "N passed, N failed" and exits 1 on any failure.
set -euo pipefail

bindir=$("${PG_CONFIG:-pg_config}" --bindir)
psql=("$bindir/psql" -X -v ON_ERROR_STOP=1 -q)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
pass() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAILED: $1" >&2; failed=$((failed + 1)); }

now_ms() { date +%s%3N; }

# About 8 s of hashing, the most the default ceiling lets through.
LONG="\$sha1\$100000000\$abc\$CAiaskPR5dKsqnJyL9Fpt2evOe3B"
LIMIT_MS=1000

"${psql[@]}" -d postgres -c "SET client_min_messages = warning" \
    -c "DROP DATABASE IF EXISTS sha1crypt_server_tests" -c "DROP DATABASE IF EXISTS sha1crypt_restored" \
    -c "CREATE DATABASE sha1crypt_server_tests"
export PGDATABASE=sha1crypt_server_tests
"${psql[@]}" <<'EOF'
CREATE EXTENSION sha1crypt;
-- Signals backend p (pg_cancel_backend or pg_terminate_backend) and returns
-- the milliseconds until it is no longer running its statement, as the
-- server sees it; -1 when it still runs after 5 s.
CREATE FUNCTION stop_backend(p int, signal text) RETURNS numeric
LANGUAGE plpgsql AS $$
DECLARE
    t0 timestamptz := clock_timestamp();
BEGIN
    EXECUTE format('SELECT %I($1)', signal) USING p;
    LOOP
        PERFORM pg_stat_clear_snapshot();
        EXIT WHEN NOT EXISTS (SELECT FROM pg_stat_activity WHERE pid = p AND state = 'active');
        IF clock_timestamp() - t0 > interval '5 s' THEN
            RETURN -1;
        END IF;
        PERFORM pg_sleep(0.0005);
    END LOOP;
    RETURN round(extract(epoch FROM clock_timestamp() - t0) * 1000, 1);
END
$$;
EOF

# The pid of the active backend of application_name $1, waiting for it.
active_pid() {
    local pid
    for _ in $(seq 200); do
        pid=$("${psql[@]}" -At -c "SELECT pid FROM pg_stat_activity
            WHERE application_name = '$1' AND state = 'active' AND backend_type = 'client backend'")
        if [ -n "$pid" ]; then
            echo "$pid"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# stop_running NAME SIGNAL_FUNCTION STATEMENT EXPECTED_MESSAGE: runs
# STATEMENT in a background session, calls SIGNAL_FUNCTION on its backend
# half a second into it, and checks that the backend stops the statement
# and the session ends with the expected message, both within LIMIT_MS of
# the call (the second seen from here, psql's start included).
stop_running() {
    local name=$1 signal=$2 statement=$3 expected=$4
    local out="$work/$name.out" pid victim t0 t1 server_ms rc=0
    PGAPPNAME=$name "${psql[@]}" -c "$statement" >"$out" 2>&1 &
    victim=$!
    if ! pid=$(active_pid "$name"); then
        fail "$name: the statement never showed as active"
        wait "$victim" || true
        return
    fi
    sleep 0.5
    t0=$(now_ms)
    server_ms=$("${psql[@]}" -At -c "SELECT stop_backend($pid, '$signal')")
    wait "$victim" || rc=$?
    t1=$(now_ms)
    if [ "$rc" -eq 0 ]; then
        fail "$name: the statement finished instead of stopping"
    elif ! grep -q "$expected" "$out"; then
        fail "$name: no '$expected' in: $(cat "$out")"
    elif [ "$server_ms" = -1 ] || [ $((t1 - t0)) -ge "$LIMIT_MS" ]; then
        fail "$name: stopped $server_ms ms (server) and $((t1 - t0)) ms (client) after $signal (limit $LIMIT_MS ms)"
    else
        pass "$name: $signal stopped it after $server_ms ms (server), $((t1 - t0)) ms (client)"
    fi
}

stop_running cancel_verify pg_cancel_backend \
    "SELECT sha1crypt_verify('pw', '$LONG')" "canceling statement due to user request"
stop_running cancel_hash pg_cancel_backend \
    "SELECT sha1crypt('pw', '\$sha1\$100000000\$abc\$')" "canceling statement due to user request"
stop_running terminate_verify pg_terminate_backend \
    "SELECT sha1crypt_verify('pw', '$LONG')" "terminating connection due to administrator command"

# statement_timeout: the whole statement, from the client's side.
t0=$(now_ms)
out=$(PGOPTIONS="-c statement_timeout=200" "${psql[@]}" -c "SELECT sha1crypt_verify('pw', '$LONG')" 2>&1) &&
    rc=0 || rc=$?
t1=$(now_ms)
if [ "$rc" -ne 0 ] && grep -q "canceling statement due to statement timeout" <<<"$out" &&
    [ $((t1 - t0)) -lt "$LIMIT_MS" ]; then
    pass "statement_timeout: a 200 ms timeout ended the statement after $((t1 - t0)) ms"
else
    fail "statement_timeout: status $rc after $((t1 - t0)) ms: $out"
fi

# A parallel verify of 40 hashes at count 100,000,000 (over 5 minutes of
# work), cancelled: the leader and its workers stop, and no worker is left.
"${psql[@]}" -c "CREATE TABLE slow AS SELECT i, '$LONG'::text AS hash FROM generate_series(1, 40) i"
stop_running cancel_parallel pg_cancel_backend \
    "SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0;
     SET max_parallel_workers_per_gather = 4;
     SELECT count(*) FILTER (WHERE sha1crypt_verify('pw', hash)) FROM slow" \
    "canceling statement due to user request"
workers=1
for _ in $(seq 40); do
    workers=$("${psql[@]}" -At -c "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'parallel worker'")
    [ "$workers" = 0 ] && break
    sleep 0.05
done
if [ "$workers" = 0 ]; then
    pass "cancel_parallel: no parallel worker left running"
else
    fail "cancel_parallel: $workers parallel workers still running"
fi

# The server is still up and answers.
if [ "$("${psql[@]}" -At -c "SELECT sha1crypt_verify('password', '\$sha1\$24680\$abcd\$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')")" = t ]; then
    pass "the server answers after the stops"
else
    fail "the server does not answer after the stops"
fi

# pg_dump and pg_restore of a table of hashes, with a generated column and
# an index on the extension's functions, into a new database.
"${psql[@]}" <<'EOF'
CREATE TABLE accounts (
    name text PRIMARY KEY,
    hash text NOT NULL,
    rounds bigint GENERATED ALWAYS AS ((sha1crypt_info(hash)).rounds) STORED
);
CREATE INDEX accounts_weak ON accounts (name) WHERE sha1crypt_needs_rehash(hash, 1000, 8);
-- Known answers from tests/vectors, and new hashes of 'pw<i>'.
INSERT INTO accounts (name, hash) VALUES
    ('vector-password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
    ('vector-empty', '$sha1$1000$saltsalt$KuavhvY.WVECqDUh55UNRNkEi1YL'),
    ('vector-hello world', '$sha1$1$x$vFgGkowjoBqdluSQhBkcstmg834h');
INSERT INTO accounts (name, hash)
    SELECT 'user' || i, sha1crypt('pw' || i, sha1crypt_gen_salt(1000 + i)) FROM generate_series(1, 200) i;
EOF
"$bindir/pg_dump" -Fc -f "$work/accounts.dump" sha1crypt_server_tests
"${psql[@]}" -d postgres -c "CREATE DATABASE sha1crypt_restored"
"$bindir/pg_restore" --exit-on-error -d sha1crypt_restored "$work/accounts.dump"
same=$("${psql[@]}" -At -d sha1crypt_restored -c "
    SELECT count(*) FROM accounts
    WHERE sha1crypt_verify(CASE name WHEN 'vector-password' THEN 'password' WHEN 'vector-empty' THEN ''
                                     WHEN 'vector-hello world' THEN 'hello world'
                                     ELSE 'pw' || substr(name, 5) END, hash)
      AND NOT sha1crypt_verify('wrong', hash)
      AND rounds = (sha1crypt_info(hash)).rounds")
weak=$("${psql[@]}" -At -d sha1crypt_restored -c "
    SET enable_seqscan = off; SELECT string_agg(name, ',' ORDER BY name) FROM accounts
    WHERE sha1crypt_needs_rehash(hash, 1000, 8)")
src_sum=$("${psql[@]}" -At -c "SELECT md5(string_agg(name || ':' || hash, ',' ORDER BY name)) FROM accounts")
dst_sum=$("${psql[@]}" -At -d sha1crypt_restored -c "SELECT md5(string_agg(name || ':' || hash, ',' ORDER BY name)) FROM accounts")
if [ "$same" = 203 ] && [ "$weak" = "vector-hello world,vector-password" ] && [ "$src_sum" = "$dst_sum" ]; then
    pass "pg_dump/pg_restore: 203 hashes restored alike, verified, and the index answers"
else
    fail "pg_dump/pg_restore: $same of 203 verified, weak '$weak', sums $src_sum $dst_sum"
fi

# The strings every interface accepts or refuses alike.
if python3 "$(dirname "$0")/refusals.py"; then
    pass "refusals: every row accepted or refused as the table says, in its words"
else
    fail "refusals: rows differ from the table (above)"
fi

"${psql[@]}" -d postgres -c "DROP DATABASE sha1crypt_restored" -c "DROP DATABASE sha1crypt_server_tests"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
