-- The upgrade-on-login example of docs/postgresql.md, run as it is written
-- there (CI checks that the page holds the text between the two markers).
-- Function calls are counted, to see that an unknown name costs a verify.
SET track_functions = 'all';
-- begin docs/postgresql.md example
CREATE TABLE users (name text PRIMARY KEY, hash text NOT NULL);

-- True only for a verified password; a hash below the policy is then
-- replaced by a new one of today's default count. Everything else (an
-- unknown name, a NULL password, a NULL or unreadable hash) is false.
CREATE FUNCTION login(p_name text, p_password text) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
    stored text;
BEGIN
    SELECT hash INTO stored FROM users WHERE name = p_name FOR UPDATE;
    IF sha1crypt_identify(stored) IS NOT TRUE THEN
        -- No hash to check: verify against a fixed one of the default
        -- count all the same, so that the time taken does not tell which
        -- names exist. It is the hash of a random password that was
        -- thrown away: public, not a secret.
        PERFORM sha1crypt_verify(p_password, '$sha1$1300000$Oksxt2zS$aLAj.HIXorGpfZ/dwZfhNhhtwOus');
        RETURN false;
    END IF;
    IF sha1crypt_verify(p_password, stored) IS NOT TRUE THEN
        RETURN false;
    END IF;
    IF sha1crypt_needs_rehash(stored) THEN
        UPDATE users SET hash = sha1crypt(p_password, sha1crypt_gen_salt())
        WHERE name = p_name;
    END IF;
    RETURN true;
END
$$;
-- end docs/postgresql.md example

-- A legacy hash of 'password': count 24680, a 4-character salt.
INSERT INTO users VALUES ('alice', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');

-- A wrong password and a NULL one change nothing.
SELECT login('alice', 'Password') AS wrong, login('alice', NULL) AS null_password,
       hash = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC' AS unchanged
FROM users WHERE name = 'alice';
-- The right one logs in and upgrades the hash.
SELECT login('alice', 'password') AS right_password;
SELECT (i).rounds BETWEEN d.rounds_min AND d.rounds AS default_count, length((i).salt) = d.salt_size AS salt_size,
       sha1crypt_needs_rehash(hash) AS needs_rehash, sha1crypt_verify('password', hash) AS verifies,
       sha1crypt_verify('Password', hash) AS wrong_verifies
FROM (SELECT hash, sha1crypt_info(hash) AS i FROM users WHERE name = 'alice') u, sha1crypt_defaults() d;
-- The next login keeps the new hash; a NULL password still fails.
CREATE TEMP TABLE upgraded AS SELECT hash FROM users WHERE name = 'alice';
SELECT login('alice', 'password') AS again, login('alice', NULL) AS null_password;
SELECT u.hash = t.hash AS kept FROM upgraded t, users u WHERE u.name = 'alice';

-- No readable hash: false, never an error, after one verify against the
-- dummy hash (of the default count).
ALTER TABLE users ALTER COLUMN hash DROP NOT NULL;
INSERT INTO users VALUES ('null hash', NULL), ('no digest', '$sha1$24680$abcd$'),
    ('bad digest', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!'), ('other scheme', '$6$saltsalt$Ek2hK3GZk1kDHmd5Zc3Vb0');
BEGIN;
SELECT pg_stat_get_xact_function_calls('sha1crypt_verify(text, text)'::regprocedure) AS verifies_before \gset
SELECT name, login(name, 'password') FROM (VALUES ('bob'), ('null hash'), ('no digest'), ('bad digest'), ('other scheme')) v(name);
SELECT pg_stat_get_xact_function_calls('sha1crypt_verify(text, text)'::regprocedure) - :verifies_before AS verifies;
COMMIT;
SELECT (sha1crypt_info(substring(prosrc FROM '\$sha1\$[0-9]+\$[^'']*'))).rounds = d.rounds AS dummy_at_default_count
FROM pg_proc, sha1crypt_defaults() d WHERE proname = 'login';

DROP TABLE users;
DROP FUNCTION login(text, text);
