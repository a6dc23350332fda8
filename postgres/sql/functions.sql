-- The functions' answers, their NULL handling and every refusal with its
-- SQLSTATE and reason. Known hash strings come from tests/vectors.

-- An error as "SQLSTATE: message", so that a table of cases shows both; the
-- password in every case is 'hunter2-secret', which no message may repeat.
CREATE FUNCTION pg_temp.error_of(statement text) RETURNS text
LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE statement;
    RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ': ' || SQLERRM;
END
$$;

-- STRICT: a NULL argument gives NULL without a call.
SELECT sha1crypt(NULL, '$sha1$5$abc$') IS NULL AS hash_pw,
       sha1crypt('pw', NULL) IS NULL AS hash_setting,
       sha1crypt_verify(NULL, '$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B') IS NULL AS verify_pw,
       sha1crypt_verify('pw', NULL) IS NULL AS verify_hash,
       sha1crypt_needs_rehash(NULL) IS NULL AS rehash_hash,
       sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', NULL) IS NULL AS rehash_rounds,
       sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', 1, NULL) IS NULL AS rehash_salt,
       sha1crypt_info(NULL) IS NULL AS info;

-- The crypt idiom: sha1crypt(pw, hash) = hash.
SELECT sha1crypt('password', h) = h AS right_password,
       sha1crypt('Password', h) = h AS wrong_password,
       sha1crypt_verify('password', h) AS verify_right,
       sha1crypt_verify('Password', h) AS verify_wrong,
       sha1crypt_verify('', h) AS verify_empty
FROM (VALUES ('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')) v(h);

-- New settings: the count drawn for the default (sha1crypt_defaults()) or
-- given exactly,
-- salts of the size asked for from ./0-9A-Za-z, different every call, and
-- hashes made under them verify. NULL is the default for either argument.
SELECT s ~ '^\$sha1\$[0-9]+\$[./0-9A-Za-z]{8}\$$' AS shape,
       (sha1crypt_info(s)).rounds BETWEEN d.rounds_min AND d.rounds AS default_count
FROM (VALUES (sha1crypt_gen_salt()), (sha1crypt_gen_salt(NULL, NULL))) v(s), sha1crypt_defaults() d;
-- The defaults are the library's: a new hash meets the policy, the lowest
-- count drawn less than a quarter below the default, the salt as long.
SELECT d.rounds_min = d.rounds - d.rounds / 4 + 1 AS range_of_the_draw,
       d.advised_min <= d.rounds_min AS advised_below_new,
       d.max_rounds = current_setting('sha1crypt.max_rounds')::bigint AS ceiling_is_the_setting,
       length((sha1crypt_info(sha1crypt_gen_salt())).salt) = d.salt_size AS salt_size
FROM sha1crypt_defaults() d;
SELECT rounds, salt_size, s ~ ('^\$sha1\$' || rounds || '\$[./0-9A-Za-z]{' || salt_size || '}\$$') AS shape
FROM (VALUES (1, 8), (3, 60), (4, 1), (5000, 20), (2147483647, 51)) v(rounds, salt_size),
     LATERAL sha1crypt_gen_salt(rounds, salt_size) s;
SELECT count(DISTINCT sha1crypt_gen_salt(1000)) AS distinct_of_100 FROM generate_series(1, 100);
SELECT sha1crypt_verify('pw', sha1crypt('pw', s)) AS made_and_verified,
       sha1crypt_needs_rehash(sha1crypt('pw', s), 1000, 8) AS below_policy
FROM sha1crypt_gen_salt(1000) s;

-- The policy, against a legacy hash of count 24680 and a 4-character salt;
-- the defaults are what a new hash meets (sha1crypt_defaults()).
SELECT min_rounds, min_salt_size,
       sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', min_rounds, min_salt_size)
FROM (VALUES (0::bigint, 0), (24680, 4), (24681, 4), (24680, 5), (4294967295, 0)) v(min_rounds, min_salt_size);
SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC') AS legacy,
       sha1crypt_needs_rehash(sha1crypt('pw', sha1crypt_gen_salt((SELECT rounds_min FROM sha1crypt_defaults())::integer))) AS new_at_lowest,
       sha1crypt_needs_rehash('$sha1$5$$IEPq/9uY4dPSjd0G/TJs9JP0NLOu', 5, 0) AS empty_salt_no_policy,
       sha1crypt_needs_rehash('$sha1$5$$IEPq/9uY4dPSjd0G/TJs9JP0NLOu', 5, 1) AS empty_salt;
-- Over 97 characters, as version 1.0 wrote some: always below the policy.
SELECT sha1crypt_needs_rehash('$sha1$3$ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss$pwJIh7ujj/2oXhmTx3K/f4icFFJj', 0, 0) AS too_long;

-- Settings and hash strings taken apart; a count no hashing writes is
-- reported as read (clamped) and not canonical.
SELECT s, (sha1crypt_info(s)).*
FROM (VALUES ('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'), ('$sha1$1300000$NaCl$'),
             ('$sha1$5$'), ('$sha1$007$abc$'), ('$sha1$-1$abc$'),
             ('$sha1$99999999999999$abc'), ('$sha1$ 5$abc')) v(s);

-- sha1crypt_identify: whether verify reads the string, whatever the
-- ceiling; never an error, so that a query over a table with one bad row
-- still answers.
SELECT h, sha1crypt_identify(h)
FROM (VALUES ('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'), ('$sha1$4294967295$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B'),
             ('$sha1$3$ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss$pwJIh7ujj/2oXhmTx3K/f4icFFJj'),
             (''), ('$6$saltsalt$Ek2hK3GZk1kDHmd5Zc3Vb0'), ('$sha1$24680$abcd$'), ('$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
             ('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!'), ('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS')) v(h);
SET sha1crypt.max_rounds = 1000;
CREATE TEMP TABLE stored (name text, hash text);
INSERT INTO stored VALUES ('legacy', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
    ('current', '$sha1$1300000$abcdefgh$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'), ('truncated', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B'),
    ('other scheme', '$6$saltsalt$Ek2hK3GZk1kDHmd5Zc3Vb0'), ('missing', NULL);
SELECT count(*) FILTER (WHERE NOT sha1crypt_identify(hash)) AS unreadable,
       count(*) FILTER (WHERE sha1crypt_identify(hash) AND sha1crypt_needs_rehash(hash)) AS to_rehash
FROM stored;
SELECT name FROM stored WHERE CASE WHEN sha1crypt_identify(hash) THEN sha1crypt_needs_rehash(hash) END;
RESET sha1crypt.max_rounds;

-- Every refusal: SQLSTATE 22023 and the reason, never the password.
SELECT statement, pg_temp.error_of(statement)
FROM (VALUES
    -- settings
    ($q$SELECT sha1crypt('hunter2-secret', 'NaCl')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$5$rounds=5000$abc$')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$12x$abc')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$5$')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$5$$IEPq/9uY4dPSjd0G/TJs9JP0NLOu')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$12345$' || repeat('s', 57) || '$')$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$4294967295$' || repeat('s', 52))$q$),
    ($q$SELECT sha1crypt('hunter2-secret', '$sha1$5$' || repeat('é', 31) || '$')$q$),
    -- stored hash strings
    ($q$SELECT sha1crypt_verify('hunter2-secret', '')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '*0')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$5$rounds=5000$abc$xyz')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2x$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$s$')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$02$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$-1$s$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$s$CAiaskPR5dKsqnJyL9Fpt2evOe3!')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$' || repeat('s', 65) || '$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$' || repeat('s', 30000) || '$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    -- 33 two-byte characters are a 66-byte salt
    ($q$SELECT sha1crypt_verify('hunter2-secret', '$sha1$2$' || repeat('é', 33) || '$CAiaskPR5dKsqnJyL9Fpt2evOe3B')$q$),
    ($q$SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$')$q$),
    ($q$SELECT sha1crypt_needs_rehash('$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')$q$),
    ($q$SELECT sha1crypt_info('NaCl$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')$q$),
    ($q$SELECT sha1crypt_info('$sha1$12x$abc')$q$),
    ($q$SELECT sha1crypt_info('$sha1$2$' || repeat('s', 30000) || '$')$q$),
    -- arguments
    ($q$SELECT sha1crypt_gen_salt(0)$q$),
    ($q$SELECT sha1crypt_gen_salt(-5)$q$),
    ($q$SELECT sha1crypt_gen_salt(1000, 0)$q$),
    ($q$SELECT sha1crypt_gen_salt(NULL, 55)$q$),
    ($q$SELECT sha1crypt_gen_salt(5, 61)$q$),
    ($q$SELECT sha1crypt_gen_salt(2147483647, 52)$q$),
    ($q$SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', -1)$q$),
    ($q$SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', 4294967296)$q$),
    ($q$SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', 1, -1)$q$)
) v(statement);

-- The markings the planner relies on.
SELECT p.proname, p.provolatile, p.proparallel, p.proisstrict, p.procost
FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid AND d.classid = 'pg_proc'::regclass
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'sha1crypt'
ORDER BY p.proname;
