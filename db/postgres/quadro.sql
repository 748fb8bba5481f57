-- The stations write their own state; the supervisor's board reads it, and the day's
-- registrations, through a login of the role cp_quadro, which may only read:
--   CREATE ROLE quadro LOGIN PASSWORD '...' IN ROLE cp_quadro;
-- That role belongs to the server, not to the plant's database: the installer makes it
-- and grants it its rights when its login may create roles, and otherwise says what
-- the server's administrator should run.
GRANT SELECT, INSERT, UPDATE, DELETE ON velta_pec.cp_estacao_status, velta_pec.cp_estacao_evento TO velta_user;
GRANT USAGE, SELECT ON velta_pec.sq_cp_estacao_evento TO velta_user;
