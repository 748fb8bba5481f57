-- The control point's own tables, not the plant suite's: each station's state as its
-- status strip shows it, and what it refused or failed to label, for the supervisor's
-- board. A station that does not know them is not disturbed by them; nothing in them
-- is a secret. Moments are seconds since 1970 on the station's clock. A station
-- closed by its operator writes fechada_em; each animal that ends without being
-- stored is an event, with its ear tag's last digits and the kind of loss (motivo).
CREATE TABLE velta_pec.cp_estacao_status (
    estacao           VARCHAR(60) NOT NULL PRIMARY KEY,
    codigo_empresa    INTEGER,
    visto_em          BIGINT NOT NULL,
    data_abate        DATE,
    lote              VARCHAR(20),
    ultima_sequencia  INTEGER,
    ultimo_resultado  VARCHAR(2),
    ultimo_desfecho   VARCHAR(200),
    animais_hora      INTEGER,
    banco             VARCHAR(120),
    banco_falha       INTEGER DEFAULT 0,
    etiqueta          VARCHAR(200),
    etiqueta_falha    INTEGER DEFAULT 0,
    ecotrace          VARCHAR(200),
    ecotrace_falha    INTEGER DEFAULT 0,
    leitor            VARCHAR(120),
    leitor_falha      INTEGER DEFAULT 0,
    fechada_em        BIGINT,
    id_lote_abate     INTEGER,
    ultimo_motivo     VARCHAR(300)
);

CREATE SEQUENCE velta_pec.sq_cp_estacao_evento;

CREATE TABLE velta_pec.cp_estacao_evento (
    id_evento     INTEGER NOT NULL PRIMARY KEY,
    estacao       VARCHAR(60) NOT NULL,
    momento       BIGINT NOT NULL,
    data_abate    DATE NOT NULL,
    tipo          VARCHAR(20) NOT NULL,
    texto         VARCHAR(300),
    brinco        VARCHAR(20),
    motivo        VARCHAR(20)
);

CREATE INDEX ix_cp_estacao_evento_dia ON velta_pec.cp_estacao_evento (data_abate, tipo);
