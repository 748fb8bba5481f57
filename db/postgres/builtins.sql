-- Oracle built-ins the suite's statements use where PostgreSQL has no equivalent.
-- They live in public, which every session's search path reaches. The SQLite engine
-- computes the same functions in C++; the tests hold both to the same answers.

CREATE OR REPLACE VIEW public.dual AS SELECT 'X'::varchar(1) AS dummy;
GRANT SELECT ON public.dual TO PUBLIC;

-- TO_CHAR of a number without a model: plain decimal, no trailing zeros, no zero before the point.
CREATE OR REPLACE FUNCTION public.to_char(numeric) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(
           CASE WHEN position('.' IN t) > 0 THEN rtrim(rtrim(t, '0'), '.') ELSE t END,
           '^(-?)0\.', '\1.')
    FROM (SELECT $1::text AS t) s
$$;

CREATE OR REPLACE FUNCTION public.to_char(double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT public.to_char($1::numeric) $$;

-- TO_CHAR of a date without a model, in the suite's date format.
CREATE OR REPLACE FUNCTION public.to_char(timestamp) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.to_char($1, 'DD/MM/YYYY HH24:MI:SS') $$;

-- TO_CHAR(n, model, 'NLS_NUMERIC_CHARACTERS=''dg''') : D and G print d and g.
CREATE OR REPLACE FUNCTION public.to_char(numeric, text, text) RETURNS text
LANGUAGE plpgsql IMMUTABLE
SET lc_numeric TO 'C' AS $$
DECLARE
  chars text;
BEGIN
  IF $1 IS NULL OR $2 IS NULL THEN
    RETURN NULL;
  END IF;
  chars := btrim(substr($3, strpos($3, '=') + 1), ' ''');
  IF chars IS NULL OR length(chars) <> 2 THEN
    RAISE EXCEPTION 'ORA-12705: invalid or unknown NLS parameter value specified';
  END IF;
  RETURN translate(pg_catalog.to_char($1, $2), '.,', chars);
END
$$;

CREATE OR REPLACE FUNCTION public.to_char(double precision, text, text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT public.to_char($1::numeric, $2, $3) $$;

-- LPAD/RPAD over numbers and with a numeric fill, as Oracle converts them implicitly;
-- an empty result is null, as Oracle has no empty text.
CREATE OR REPLACE FUNCTION public.lpad(numeric, integer) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.lpad(public.to_char($1), $2), '') $$;
CREATE OR REPLACE FUNCTION public.lpad(numeric, integer, text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.lpad(public.to_char($1), $2, $3), '') $$;
CREATE OR REPLACE FUNCTION public.lpad(numeric, integer, numeric) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.lpad(public.to_char($1), $2, public.to_char($3)), '') $$;
CREATE OR REPLACE FUNCTION public.lpad(text, integer, numeric) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.lpad($1, $2, public.to_char($3)), '') $$;
CREATE OR REPLACE FUNCTION public.rpad(numeric, integer) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.rpad(public.to_char($1), $2), '') $$;
CREATE OR REPLACE FUNCTION public.rpad(numeric, integer, text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(pg_catalog.rpad(public.to_char($1), $2, $3), '') $$;

-- MONTHS_BETWEEN: whole months when the days of month match or both are month ends,
-- otherwise the rest in 31-day months with the time of day.
CREATE OR REPLACE FUNCTION public.months_between(a timestamp, b timestamp) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  months numeric;
  last_a boolean;
  last_b boolean;
BEGIN
  IF a IS NULL OR b IS NULL THEN
    RETURN NULL;
  END IF;
  months := (extract(year FROM a) - extract(year FROM b)) * 12
            + extract(month FROM a) - extract(month FROM b);
  last_a := extract(month FROM a::date + 1) <> extract(month FROM a);
  last_b := extract(month FROM b::date + 1) <> extract(month FROM b);
  IF extract(day FROM a) = extract(day FROM b) OR (last_a AND last_b) THEN
    RETURN months;
  END IF;
  RETURN months + ((extract(day FROM a) + extract(epoch FROM a::time) / 86400)
                 - (extract(day FROM b) + extract(epoch FROM b::time) / 86400)) / 31;
END
$$;

-- TRUNC of a date or date-time: the day.
CREATE OR REPLACE FUNCTION public.trunc(timestamp) RETURNS date
LANGUAGE sql IMMUTABLE AS $$ SELECT $1::date $$;

-- WM_CONCAT: comma-joined non-null values; as an aggregate it also runs as a window.
CREATE OR REPLACE FUNCTION public.wm_concat_step(state text, item text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN item IS NULL THEN state
              WHEN state IS NULL THEN item
              ELSE state || ',' || item END
$$;
CREATE OR REPLACE AGGREGATE public.wm_concat(text) (SFUNC = public.wm_concat_step, STYPE = text);

-- The company of the connection lives in a session setting, one per station.
CREATE OR REPLACE FUNCTION velta.pkg_velta_set_empresa(p_empresa numeric) RETURNS void
LANGUAGE sql AS $$ SELECT set_config('velta.empresa', coalesce(p_empresa::text, ''), false) $$;

CREATE OR REPLACE FUNCTION velta.pkg_velta_get_empresa() RETURNS bigint
LANGUAGE sql STABLE AS $$ SELECT NULLIF(current_setting('velta.empresa', true), '')::numeric::bigint $$;

-- Language, date and number formats of the session: ISO dates and '.' decimals,
-- which the access layer reads; screens format for the operator themselves.
CREATE OR REPLACE FUNCTION velta.set_nls_parameters() RETURNS void
LANGUAGE sql AS $$
  SELECT set_config('datestyle', 'ISO, YMD', false);
  SELECT set_config('lc_numeric', 'C', false);
$$;

-- Scratch rows for IN clauses belong to the session that wrote them: stations share
-- the server, and one station clearing its key must not empty another's list.
ALTER TABLE velta.clausula_in RENAME TO clausula_in_sessao;
-- Scratch rows need no crash safety: an unlogged table costs no log flush per write.
ALTER TABLE velta.clausula_in_sessao SET UNLOGGED;
ALTER TABLE velta.clausula_in_sessao ALTER COLUMN sessao SET DEFAULT pg_backend_pid();
CREATE INDEX ix_clausula_in_sessao ON velta.clausula_in_sessao (sessao, chave);
CREATE VIEW velta.clausula_in AS
SELECT chave, numero, data, caracter
  FROM velta.clausula_in_sessao
 WHERE sessao = pg_backend_pid();

-- A session starts with no scratch rows: rows of ended sessions go, so they neither
-- pile up nor reach a later session that is given the same process id.
CREATE OR REPLACE FUNCTION velta.inicia_sessao() RETURNS void
LANGUAGE sql AS $$
  DELETE FROM velta.clausula_in_sessao
   WHERE sessao = pg_backend_pid()
      OR sessao NOT IN (SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL);
$$;

-- The application role. Stations log in with their own users, members of velta_user;
-- the module takes the role after the server has checked the role password, which
-- is kept salted and hashed, never in the clear.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velta_user') THEN
    -- Roles belong to the whole server: another database may be creating it right now.
    BEGIN
      CREATE ROLE velta_user NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
      NULL;
    END;
  END IF;
END
$$;

GRANT USAGE ON SCHEMA velta, velta_pec, velta_ven, velta_mat, velta_fis, velta_pcp, velta_fro TO velta_user;
GRANT SELECT, INSERT, UPDATE, DELETE
   ON ALL TABLES IN SCHEMA velta, velta_pec, velta_ven, velta_mat, velta_fis, velta_pcp, velta_fro TO velta_user;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA velta, velta_pec, velta_ven, velta_mat, velta_fis, velta_pcp, velta_fro
   TO velta_user;

CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA public;

CREATE TABLE velta.papel_aplicacao (
  papel       varchar(30) PRIMARY KEY,
  senha_hash  text NOT NULL
);
REVOKE ALL ON velta.papel_aplicacao FROM PUBLIC;

CREATE OR REPLACE FUNCTION velta.habilita_papel_aplicacao(p_papel text, p_senha text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  hash text;
BEGIN
  SELECT senha_hash INTO hash FROM velta.papel_aplicacao WHERE papel = upper(p_papel);
  IF hash IS NULL OR public.crypt(coalesce(p_senha, ''), hash) <> hash THEN
    RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', upper(p_papel);
  END IF;
END
$$;

-- A station's login holds no right of its own (NOINHERIT): it reaches the check above
-- through the schema, and nothing else of it.
GRANT USAGE ON SCHEMA velta TO PUBLIC;

CREATE OR REPLACE FUNCTION velta.define_senha_papel_aplicacao(p_papel text, p_senha text) RETURNS void
LANGUAGE sql AS $$
  INSERT INTO velta.papel_aplicacao (papel, senha_hash)
  VALUES (upper(p_papel), public.crypt(p_senha, public.gen_salt('bf')))
  ON CONFLICT (papel) DO UPDATE SET senha_hash = EXCLUDED.senha_hash
$$;
REVOKE ALL ON FUNCTION velta.define_senha_papel_aplicacao(text, text) FROM PUBLIC;
