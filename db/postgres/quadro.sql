-- The stations write their own state; the supervisor's board reads it, and the day's
-- registrations, through a login of the role cp_quadro, which may only read:
--   CREATE ROLE quadro LOGIN PASSWORD '...' IN ROLE cp_quadro;
GRANT SELECT, INSERT, UPDATE, DELETE ON velta_pec.cp_estacao_status, velta_pec.cp_estacao_evento TO velta_user;
GRANT USAGE, SELECT ON velta_pec.sq_cp_estacao_evento TO velta_user;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'cp_quadro') THEN
    -- Roles belong to the whole server: another database may be creating it right now.
    BEGIN
      CREATE ROLE cp_quadro NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
      NULL;
    END;
  END IF;
END
$$;

GRANT USAGE ON SCHEMA velta_pec, velta_mat TO cp_quadro;
GRANT SELECT ON velta_pec.registro_abate, velta_pec.lote_abate, velta_pec.historico_anomalia,
                velta_pec.motivo_desclassificacao, velta_pec.cp_estacao_status, velta_pec.cp_estacao_evento,
                velta_mat.integracao_log
   TO cp_quadro;
