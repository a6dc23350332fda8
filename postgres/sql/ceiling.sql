-- sha1crypt.max_rounds: the highest count hashed or checked, -1 for none.
-- A string above it is refused before any hashing: a count of 4294967295
-- would hold the backend for minutes.
-- Set before the first call loads the library, the value holds then.
SET sha1crypt.max_rounds = 24679;
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');
SHOW sha1crypt.max_rounds;
RESET sha1crypt.max_rounds;
SHOW sha1crypt.max_rounds;
SELECT name, setting, min_val, max_val, context FROM pg_settings WHERE name = 'sha1crypt.max_rounds';

SELECT sha1crypt_verify('pw', '$sha1$4294967295$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B');
SELECT sha1crypt('pw', '$sha1$4294967295$abc$');
-- A count read from "-1" is 4294967295 too.
SELECT sha1crypt('pw', '$sha1$-1$abc$');
-- The ceiling itself is allowed, one above it is not; a malformed string is
-- refused as such whatever its count.
SET sha1crypt.max_rounds = 24680;
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
       sha1crypt('password', '$sha1$24680$abcd$');
SET sha1crypt.max_rounds = 24679;
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');
SELECT sha1crypt('password', '$sha1$24680$abcd$');
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS');
SELECT sha1crypt('pw', '$sha1$4294967295$' || repeat('s', 52));
-- 0: only count 0.
SET sha1crypt.max_rounds = 0;
SELECT sha1crypt('hello world', '$sha1$0$x$') = '$sha1$0$x$AinIgQY0NI3hxX1r9qeSju4/HVVj';
SELECT sha1crypt('hello world', '$sha1$1$x$');
-- The policy calls do not hash and ignore the ceiling.
SELECT sha1crypt_needs_rehash('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'),
       (sha1crypt_info('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')).rounds;
-- -1 lifts it: the count-4294967295 hash starts, and a timeout stops it.
SET sha1crypt.max_rounds = -1;
SET statement_timeout = '300ms';
SELECT sha1crypt_verify('pw', '$sha1$4294967295$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B');
RESET statement_timeout;
-- No plan keeps an answer given under another ceiling: a statement
-- prepared while the ceiling is lifted is refused once it is lowered.
SET sha1crypt.max_rounds = -1;
PREPARE legacy_check AS
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC') AS verify,
       sha1crypt('password', '$sha1$24680$abcd$') = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC' AS hash;
EXECUTE legacy_check;
SET sha1crypt.max_rounds = 24679;
EXECUTE legacy_check;
DEALLOCATE legacy_check;
-- Out of range, and names under the reserved prefix.
SET sha1crypt.max_rounds = -2;
SET sha1crypt.max_rounds = 2147483648;
SET sha1crypt.no_such_setting = 1;
RESET sha1crypt.max_rounds;
SHOW sha1crypt.max_rounds;
