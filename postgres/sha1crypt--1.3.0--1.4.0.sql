-- SPDX-License-Identifier: MIT
-- ALTER EXTENSION sha1crypt UPDATE TO '1.4.0' from 1.3.0.

\echo Use "ALTER EXTENSION sha1crypt UPDATE TO '1.4.0'" to load this file. \quit

-- The functions are those of 1.3.0; what changed is in the module: one
-- library call per function, a bare salt given to sha1crypt() refused in
-- the library's words, and sha1crypt_gen_salt(0) taken as the count 0, as
-- the library takes it.
