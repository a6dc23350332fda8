# SPDX-License-Identifier: MIT
# Sourced by the server tests and the benchmark: a throwaway PostgreSQL
# cluster in a temporary directory, reachable only through a Unix socket in
# that directory (listen_addresses is empty), run by an unprivileged user.
#
#   cluster_start     initdb and start; exports PGHOST, PGPORT, PGUSER and
#                     PGDATABASE for the clients
#   cluster_stop      stop the server and remove the directory; safe to call
#                     twice and from an EXIT trap
#
# PG_CONFIG names the server's pg_config (default: pg_config on PATH). As
# root, the server runs as PG_OS_USER (default sha1crypt-ci), which must
# exist; otherwise as the calling user.

cluster_dir=

cluster_run() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u "${PG_OS_USER:-sha1crypt-ci}" -- "$@"
    else
        "$@"
    fi
}

cluster_start() {
    local bindir
    bindir=$("${PG_CONFIG:-pg_config}" --bindir)
    cluster_dir=$(mktemp -d "${TMPDIR:-/tmp}/sha1crypt-pg.XXXXXX")
    if [ "$(id -u)" = 0 ]; then
        chown "${PG_OS_USER:-sha1crypt-ci}" "$cluster_dir"
    fi
    chmod 700 "$cluster_dir"
    # Trust is safe here: only the owner of the directory (and root) can
    # reach the socket.
    cluster_run "$bindir/initdb" -D "$cluster_dir/data" -U sha1crypt --auth=trust \
        --encoding=UTF8 --locale=C --no-sync >"$cluster_dir/initdb.log" 2>&1 || {
        cat "$cluster_dir/initdb.log" >&2
        return 1
    }
    cluster_run "$bindir/pg_ctl" -D "$cluster_dir/data" -l "$cluster_dir/server.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$cluster_dir' -c port=5432 \
            -c fsync=off -c max_worker_processes=8 -c max_parallel_workers=8" \
        start >/dev/null || {
        cat "$cluster_dir/server.log" >&2
        return 1
    }
    export PGHOST=$cluster_dir PGPORT=5432 PGUSER=sha1crypt PGDATABASE=postgres
}

cluster_stop() {
    [ -n "$cluster_dir" ] || return 0
    local bindir
    bindir=$("${PG_CONFIG:-pg_config}" --bindir)
    if [ -f "$cluster_dir/data/postmaster.pid" ]; then
        cluster_run "$bindir/pg_ctl" -D "$cluster_dir/data" -m fast -w -t 30 stop >/dev/null ||
            cluster_run "$bindir/pg_ctl" -D "$cluster_dir/data" -m immediate -w stop >/dev/null || true
    fi
    rm -rf "$cluster_dir"
    cluster_dir=
}

# The server's log, for a failure report.
cluster_log() {
    [ -n "$cluster_dir" ] && cat "$cluster_dir/server.log" >&2
}
