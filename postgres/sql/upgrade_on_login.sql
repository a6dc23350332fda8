-- The README's upgrade-on-login example, run as it is written there (CI
-- checks that the README holds the text between the two markers).
-- begin README example
CREATE TABLE users (name text PRIMARY KEY, hash text NOT NULL);

-- True when the password is right; a hash below the policy is then
-- replaced by a new one of today's default count.
CREATE FUNCTION login(p_name text, p_password text) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
    stored text;
BEGIN
    SELECT hash INTO stored FROM users WHERE name = p_name FOR UPDATE;
    IF NOT FOUND OR NOT sha1crypt_verify(p_password, stored) THEN
        RETURN false;
    END IF;
    IF sha1crypt_needs_rehash(stored) THEN
        UPDATE users SET hash = sha1crypt(p_password, sha1crypt_gen_salt())
        WHERE name = p_name;
    END IF;
    RETURN true;
END
$$;
-- end README example

-- A legacy hash of 'password': count 24680, a 4-character salt.
INSERT INTO users VALUES ('alice', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');

-- A wrong password changes nothing.
SELECT login('alice', 'Password') AS wrong, hash = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC' AS unchanged
FROM users WHERE name = 'alice';
-- The right one logs in and upgrades the hash.
SELECT login('alice', 'password') AS right_password;
SELECT (i).rounds BETWEEN 975001 AND 1300000 AS default_count, length((i).salt) AS salt_size,
       sha1crypt_needs_rehash(hash) AS needs_rehash, sha1crypt_verify('password', hash) AS verifies,
       sha1crypt_verify('Password', hash) AS wrong_verifies
FROM (SELECT hash, sha1crypt_info(hash) AS i FROM users WHERE name = 'alice') u;
-- The next login keeps the new hash.
CREATE TEMP TABLE upgraded AS SELECT hash FROM users WHERE name = 'alice';
SELECT login('alice', 'password') AS again;
SELECT u.hash = t.hash AS kept FROM upgraded t, users u WHERE u.name = 'alice';
SELECT login('bob', 'password') AS unknown_user;

DROP TABLE users;
DROP FUNCTION login(text, text);
