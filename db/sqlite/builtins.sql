-- Oracle's one-row table, for statements written as "SELECT ... FROM DUAL".
CREATE VIEW IF NOT EXISTS dual AS SELECT 'X' AS dummy;
