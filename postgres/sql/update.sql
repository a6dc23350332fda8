-- ALTER EXTENSION sha1crypt UPDATE from 1.2.0: the functions then are
-- what a new installation of this version makes.
CREATE TEMP TABLE fresh AS
SELECT p.oid::regprocedure::text AS function, p.provolatile, p.proparallel, p.proisstrict, p.procost, p.prosrc,
       pg_get_function_arguments(p.oid) AS args, pg_get_function_result(p.oid) AS result
FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid AND d.classid = 'pg_proc'::regclass
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'sha1crypt';
DROP EXTENSION sha1crypt;
CREATE EXTENSION sha1crypt VERSION '1.2.0';
SELECT extversion FROM pg_extension WHERE extname = 'sha1crypt';
ALTER EXTENSION sha1crypt UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'sha1crypt';
SELECT coalesce(f.function, u.function) AS function, f IS NOT NULL AS in_fresh, u IS NOT NULL AS in_updated
FROM fresh f FULL JOIN (
    SELECT p.oid::regprocedure::text AS function, p.provolatile, p.proparallel, p.proisstrict, p.procost, p.prosrc,
           pg_get_function_arguments(p.oid) AS args, pg_get_function_result(p.oid) AS result
    FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid AND d.classid = 'pg_proc'::regclass
    JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'sha1crypt') u
  ON (f.function, f.provolatile, f.proparallel, f.proisstrict, f.procost, f.prosrc, f.args, f.result)
   = (u.function, u.provolatile, u.proparallel, u.proisstrict, u.procost, u.prosrc, u.args, u.result)
WHERE f IS NULL OR u IS NULL;
SELECT sha1crypt_identify('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC') AS identify_after_update;
