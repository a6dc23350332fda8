-- SPDX-License-Identifier: MIT
-- ALTER EXTENSION sha1crypt UPDATE TO '1.4.0' from 1.3.0.

\echo Use "ALTER EXTENSION sha1crypt UPDATE TO '1.4.0'" to load this file. \quit

-- Verifying and identifying read wrapped and $argon2id$ strings too.
CREATE OR REPLACE FUNCTION sha1crypt_verify(password text, hash text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'pg_sha1crypt_verify_any'
LANGUAGE C STABLE STRICT PARALLEL SAFE COST 10000;

CREATE OR REPLACE FUNCTION sha1crypt_identify(hash text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'pg_sha1crypt_identify_any'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION sha1crypt_wrap(hash text)
RETURNS text
AS 'MODULE_PATHNAME', 'pg_sha1crypt_wrap'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE COST 10000;

CREATE FUNCTION sha1crypt_verify_and_upgrade(password text, hash text,
                                             OUT verified boolean, OUT new_hash text)
RETURNS record
AS 'MODULE_PATHNAME', 'pg_sha1crypt_verify_and_upgrade'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE COST 10000;
