-- SPDX-License-Identifier: MIT
-- ALTER EXTENSION sha1crypt UPDATE TO '1.3.0' from 1.2.0.

\echo Use "ALTER EXTENSION sha1crypt UPDATE TO '1.3.0'" to load this file. \quit

-- Whether they hash or refuse depends on sha1crypt.max_rounds: STABLE, so
-- that no plan folds an answer given under another ceiling.
ALTER FUNCTION sha1crypt(text, text) STABLE;
ALTER FUNCTION sha1crypt_verify(text, text) STABLE;

-- Whether sha1crypt_verify can read the string as a stored hash string,
-- whatever the ceiling; never an error.
CREATE FUNCTION sha1crypt_identify(hash text)
RETURNS boolean
AS 'MODULE_PATHNAME', 'pg_sha1crypt_identify'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
