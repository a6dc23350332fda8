-- The way off SHA-1: wrapping, verifying the three kinds of stored
-- string, and the login() example of docs/argon2.md, run as it is written
-- there (CI checks that the docs hold the text between the markers).

-- A legacy hash of 'password', wrapped: the wrapped string verifies the
-- same password, and only it; each wrap has its own Argon2id salt.
CREATE TEMP TABLE w AS SELECT sha1crypt_wrap('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC') AS h;
SELECT h LIKE '$sha1-argon2id$v=19$m=19456,t=2,p=1,c=24680,s=YWJjZA$%' AS wrapped,
       sha1crypt_verify('password', h) AS right_password, sha1crypt_verify('Password', h) AS wrong_password,
       sha1crypt_identify(h) AS identified,
       h <> sha1crypt_wrap('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC') AS salted
FROM w;
-- The worked example of docs/argon2.md, computed with Python's hmac and
-- argon2-cffi.
SELECT sha1crypt_verify('password', '$sha1-argon2id$v=19$m=19456,t=2,p=1,c=24680,s=c2FsdHNhbHQ$AAECAwQFBgcICQoLDA0ODw$7CgNV6Dyl/VQz18eVw6RMhso6t8EayxSkuGbOatfnqE') AS example;
-- An $argon2id$ string of argon2-cffi (m=65536, t=3, p=4): read, and kept.
SELECT verified, new_hash IS NULL AS kept
FROM sha1crypt_verify_and_upgrade('password', '$argon2id$v=19$m=65536,t=3,p=4$kDdOYcFOkuqE63jBHPMHEw$zE5WuCjwvgDGG4NL4ebWPw');

-- Upgrades: a $sha1$ and a wrapped string give a new $argon2id$ string of
-- the library's parameters; a mismatch gives none.
SELECT verified, new_hash LIKE '$argon2id$v=19$m=19456,t=2,p=1$%' AS upgraded,
       sha1crypt_verify('password', new_hash) AS new_verifies
FROM w, sha1crypt_verify_and_upgrade('password', h);
SELECT verified, new_hash IS NULL AS no_new_hash
FROM sha1crypt_verify_and_upgrade('Password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');

-- Refusals, in the library's words, before anything is allocated.
\set VERBOSITY terse
SELECT sha1crypt_verify('password', '$argon2id$v=19$m=4194304,t=3,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG');
SELECT sha1crypt_verify('password', '$argon2id$v=19$m=19456,t=10000,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG');
SELECT sha1crypt_wrap(h) FROM w;
SELECT sha1crypt_wrap('$sha1$24680$abcd$');
SET sha1crypt.max_rounds = 1000;
SELECT sha1crypt_verify('password', h) FROM w;
RESET sha1crypt.max_rounds;
SELECT sha1crypt_identify('$argon2id$v=19$m=4194304,t=3,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG') AS identify_huge,
       sha1crypt_identify('$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ$') AS identify_no_tag;
\set VERBOSITY default

-- begin docs/argon2.md example
CREATE TABLE accounts (name text PRIMARY KEY, hash text NOT NULL);

-- True only for a verified password; a $sha1$ or wrapped hash, or an
-- $argon2id$ one below the library's parameters, is then replaced by a
-- new $argon2id$ one. Everything else (an unknown name, a NULL password,
-- a NULL or unreadable hash) is false.
CREATE FUNCTION login(p_name text, p_password text) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
    stored text;
    v record;
BEGIN
    SELECT hash INTO stored FROM accounts WHERE name = p_name FOR UPDATE;
    IF sha1crypt_identify(stored) IS NOT TRUE THEN
        -- No hash to check: verify against a fixed $argon2id$ one of the
        -- library's parameters all the same, so that the time taken does
        -- not tell which names exist. It is the hash of a random password
        -- that was thrown away: public, not a secret.
        PERFORM sha1crypt_verify(p_password, '$argon2id$v=19$m=19456,t=2,p=1$ybYij0MIP66jQcesvQ/fgg$5F8lc52xMvR5CVbwnTqjCRfvXQTkV/Oxt3oeab1pgYw');
        RETURN false;
    END IF;
    SELECT * INTO v FROM sha1crypt_verify_and_upgrade(p_password, stored);
    IF v.verified IS NOT TRUE THEN
        RETURN false;
    END IF;
    IF v.new_hash IS NOT NULL THEN
        UPDATE accounts SET hash = v.new_hash WHERE name = p_name;
    END IF;
    RETURN true;
END
$$;

-- Wraps every $sha1$ hash of the table, chunk rows a transaction, so that
-- no transaction holds many rows locked for long and an interrupted run
-- resumes where it stopped: CALL wrap_accounts();
CREATE PROCEDURE wrap_accounts(chunk integer DEFAULT 1000)
LANGUAGE plpgsql AS $$
DECLARE
    n bigint;
BEGIN
    LOOP
        UPDATE accounts SET hash = sha1crypt_wrap(hash)
        WHERE name IN (SELECT name FROM accounts WHERE hash LIKE '$sha1$%'
                       LIMIT chunk FOR UPDATE SKIP LOCKED);
        GET DIAGNOSTICS n = ROW_COUNT;
        COMMIT;
        EXIT WHEN n = 0;
    END LOOP;
END
$$;
-- end docs/argon2.md example

INSERT INTO accounts VALUES
    ('alice', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
    ('bob', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
    ('carol', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');
CALL wrap_accounts(2);
SELECT name, hash LIKE '$sha1-argon2id$%' AS wrapped FROM accounts ORDER BY name;

-- Wrong and NULL passwords change nothing; the right one moves the
-- account to plain Argon2id, which the next login keeps.
SELECT login('alice', 'Password') AS wrong, login('alice', NULL) AS null_password, login('nobody', 'password') AS unknown;
SELECT hash LIKE '$sha1-argon2id$%' AS still_wrapped FROM accounts WHERE name = 'alice';
SELECT login('alice', 'password') AS right_password;
CREATE TEMP TABLE upgraded AS SELECT hash FROM accounts WHERE name = 'alice';
SELECT hash LIKE '$argon2id$v=19$m=19456,t=2,p=1$%' AS argon2id FROM upgraded;
SELECT login('alice', 'password') AS again;
SELECT u.hash = a.hash AS kept FROM upgraded u, accounts a WHERE a.name = 'alice';

DROP TABLE accounts;
DROP FUNCTION login(text, text);
DROP PROCEDURE wrap_accounts(integer);
