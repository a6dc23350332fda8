-- statement_timeout stops a hash at a count of 100,000,000 (about 8 s, the
-- highest that the default ceiling lets through) long before its end; the
-- session goes on as before. test/server_tests.sh measures how soon, and
-- stops hashes with pg_cancel_backend and pg_terminate_backend.
SET statement_timeout = '200ms';
SELECT sha1crypt_verify('pw', '$sha1$100000000$abc$CAiaskPR5dKsqnJyL9Fpt2evOe3B');
SELECT sha1crypt('pw', '$sha1$100000000$abc$');
-- In a transaction: the error aborts it, and a rollback to a savepoint
-- goes on.
BEGIN;
SAVEPOINT before_hash;
SELECT sha1crypt('pw', '$sha1$100000000$abc$');
ROLLBACK TO SAVEPOINT before_hash;
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');
COMMIT;
RESET statement_timeout;
SELECT sha1crypt_verify('password', '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC');
