#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every row of tests/vectors/refusals.json, the strings that every
interface accepts or refuses alike, through the SQL functions of the server
that PGHOST, PGPORT, PGUSER and PGDATABASE name (the extension created
there): a stored row through sha1crypt_verify with the table's password
under the row's ceiling (sha1crypt.max_rounds), and so a row of a wrapped
or $argon2id$ string ("any"), which sha1crypt_verify reads too; a setting
row through sha1crypt(). An accepted row must match or mismatch as the
table says; a refused one must raise the SQLSTATE of its status's kind
(22023 for a refused string, 53400 for a count or Argon2id parameters
above the ceiling) with the table's sentence in its message. Prints one
line a row and exits 1 on any failure.

PG_CONFIG names the server's pg_config (default: pg_config on PATH)."""
import csv
import io
import json
import os
import subprocess
import sys
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "tests" / "vectors" / "refusals.json"

# The SQLSTATE of each status of the table: SHA1CRYPT_EINVAL is a refused
# string (invalid_parameter_value), SHA1CRYPT_ELIMIT a count above the
# ceiling (configuration_limit_exceeded).
SQLSTATE = {-1: "22023", -4: "53400"}

INT_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1

RUN = r"""
CREATE FUNCTION pg_temp.outcome(how text, s text, ceiling text, pw text)
RETURNS text LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('sha1crypt.max_rounds', ceiling, true);
    IF how IN ('stored', 'any') THEN
        RETURN CASE WHEN sha1crypt_verify(pw, s) THEN 'match' ELSE 'mismatch' END;
    END IF;
    PERFORM sha1crypt(pw, s);
    RETURN 'accepted';
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;
"""


def literal(s):
    return "'" + s.replace("'", "''") + "'"


def main():
    table = json.loads(TABLE.read_text(encoding="utf-8"))
    password = table["password"]
    rows, skipped, values = [], [], []
    for row in table["rows"]:
        if "\0" in row["s"]:
            skipped.append((row["name"], "SQL text cannot hold a NUL byte"))
            continue
        if row["max"] == UINT32_MAX:
            ceiling = "-1"
        elif row["max"] <= INT_MAX:
            ceiling = str(row["max"])
        else:
            skipped.append((row["name"], "sha1crypt.max_rounds cannot hold its ceiling"))
            continue
        values.append("(%d, %s, %s, %s, %s)" % (
            len(rows), literal(row["as"]), literal(row["s"]), literal(ceiling), literal(password)))
        rows.append(row)
    sql = RUN + "SELECT pg_temp.outcome(how, s, ceiling, pw) FROM (VALUES\n%s\n) v(i, how, s, ceiling, pw) ORDER BY i;\n" % (
        ",\n".join(values))

    bindir = subprocess.run([os.environ.get("PG_CONFIG", "pg_config"), "--bindir"],
                            check=True, capture_output=True, text=True).stdout.strip()
    out = subprocess.run([os.path.join(bindir, "psql"), "-X", "-q", "--csv", "-v", "ON_ERROR_STOP=1"],
                         input=sql, check=True, capture_output=True, text=True).stdout
    got = [r[0] for r in csv.reader(io.StringIO(out))][1:]
    if len(got) != len(rows):
        sys.exit("refusals.py: %d answers for %d rows:\n%s" % (len(got), len(rows), out))

    failed = 0
    for row, outcome in zip(rows, got):
        # sha1crypt() takes "$sha1$" settings only.
        row = dict(row, **row.get("settings_only", {}))
        if row["status"] in (0, 1) and row["as"] in ("stored", "any"):
            want = "match" if row["match"] else "mismatch"
            good = outcome == want
        elif row["status"] == 0:
            want = "accepted"
            good = outcome == want
        else:
            want = "%s ...%s..." % (SQLSTATE[row["status"]], row["why"])
            state, _, message = outcome.partition(" ")
            good = state == SQLSTATE[row["status"]] and row["why"] in message
        if good:
            print("ok: %s: %s" % (row["name"], outcome))
        else:
            failed += 1
            print("FAILED: %s: got %r, want %r" % (row["name"], outcome, want), file=sys.stderr)
    for name, why in skipped:
        print("skipped: %s: %s" % (name, why))
    print("refusals: %d rows agree, %d differ, %d skipped" % (len(rows) - failed, failed, len(skipped)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
