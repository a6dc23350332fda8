-- The functions in parallel workers: a verify over 10,000 rows under a
-- parallel plan gives the answers of a serial one, and the ceiling reaches
-- the workers.
CREATE TABLE logins AS
    SELECT id, CASE WHEN id % 3 = 0 THEN 'wrong' || id ELSE 'pw' || id END AS given,
           sha1crypt('pw' || id, '$sha1$100$' || lpad(id::text, 8, '0') || '$') AS hash
    FROM generate_series(1, 10000) id;
ANALYZE logins;

-- A plan without the costs and counts that vary from run to run, and
-- whether any worker was launched.
CREATE FUNCTION pg_temp.plan_of(statement text) RETURNS SETOF text
LANGUAGE plpgsql AS $$
DECLARE
    line text;
BEGIN
    FOR line IN EXECUTE 'EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ' || statement LOOP
        line := regexp_replace(line, 'Workers Launched: [1-9][0-9]*', 'Workers Launched: some');
        line := regexp_replace(line, ' \(actual rows=\d+ loops=\d+\)', '');
        CONTINUE WHEN line ~ '^\s*(Worker \d+:|Rows Removed)';
        RETURN NEXT line;
    END LOOP;
END
$$;

SET max_parallel_workers_per_gather = 0;
SELECT pg_temp.plan_of($$CREATE TABLE serial_result AS
    SELECT id, sha1crypt_verify(given, hash) AS ok, sha1crypt(given, hash) = hash AS crypt_ok FROM logins$$);

SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
SELECT pg_temp.plan_of($$CREATE TABLE parallel_result AS
    SELECT id, sha1crypt_verify(given, hash) AS ok, sha1crypt(given, hash) = hash AS crypt_ok FROM logins$$);

-- Two of every three passwords are right: 6667 of 10,000.
SELECT count(*) AS rows, count(*) FILTER (WHERE s.ok) AS matched,
       count(*) FILTER (WHERE p.ok IS DISTINCT FROM s.ok OR p.crypt_ok IS DISTINCT FROM s.crypt_ok
                              OR s.ok IS DISTINCT FROM s.crypt_ok) AS differ
FROM serial_result s FULL JOIN parallel_result p USING (id);

-- A partial aggregate in the workers.
EXPLAIN (COSTS OFF) SELECT count(*) FILTER (WHERE sha1crypt_verify(given, hash)) FROM logins;
SELECT count(*) FILTER (WHERE sha1crypt_verify(given, hash)) FROM logins;

-- Salts drawn in the workers, all different.
EXPLAIN (COSTS OFF) SELECT sha1crypt_gen_salt(1000) FROM logins;
CREATE TABLE salts AS SELECT sha1crypt_gen_salt(1000) AS s FROM logins;
SELECT count(DISTINCT s) FROM salts;

-- The workers apply the session's ceiling: with the leader out of the scan,
-- only a worker can raise this.
SET parallel_leader_participation = off;
SET sha1crypt.max_rounds = 99;
SELECT count(*) FILTER (WHERE sha1crypt_verify(given, hash)) FROM logins;
RESET sha1crypt.max_rounds;
RESET parallel_leader_participation;

DROP TABLE logins, serial_result, parallel_result, salts;
