-- Suite database: schemas, sequences, tables, indexes and views.
--
-- One text for both engines. The loader splits statements at a semicolon
-- that ends a line outside literals. On the embedded engine it drops the
-- schema prefix of every name, skips CREATE SCHEMA and turns CREATE SEQUENCE
-- into a row of its own sequences table, so every table, view and index name
-- below is unique across all schemas.
--
-- Conventions
--   ids and codes      INTEGER
--   yes/no switches    INTEGER 0/1, a null meaning "not set" where the
--                      programs read it that way
--   one-letter codes   CHAR(1)
--   dates              DATE, moments TIMESTAMP
--   every column that other programs of the suite may leave out is nullable
--   or has a literal default
--
-- Keep comments free of apostrophes and of semicolons: the loader does not
-- parse comments when it splits statements.

CREATE SCHEMA velta;
CREATE SCHEMA velta_fis;
CREATE SCHEMA velta_fro;
CREATE SCHEMA velta_ven;
CREATE SCHEMA velta_mat;
CREATE SCHEMA velta_pcp;
CREATE SCHEMA velta_pec;

CREATE SEQUENCE velta_pec.sq_registro_abate;
CREATE SEQUENCE velta_pec.sq_historico_anomalia;
CREATE SEQUENCE velta_pcp.sq_arquivos_grf_impressao;
CREATE SEQUENCE velta_mat.sq_integracao_log;

-- ---------------------------------------------------------------------------
-- velta: shared suite objects
-- ---------------------------------------------------------------------------

-- Scratch rows that one statement fills so that a later one can read them
-- inside an IN clause. Rows carry one value in the column of its type.
-- Stations share the database, so a row may name the session that wrote it:
-- sessao stays null on the embedded engine, and the server engine may give
-- it a per-session default and a row filter in its routines script.
CREATE TABLE velta.clausula_in (
    chave      INTEGER NOT NULL,
    numero     NUMERIC(22,6),
    data       TIMESTAMP,
    caracter   VARCHAR(4000),
    sessao     INTEGER
);

CREATE INDEX ix_clausula_in_chave ON velta.clausula_in (chave);

-- Suite-wide settings, read one column at a time by name. The key pins the
-- table to a single row.
CREATE TABLE velta.config_velta (
    id_config_velta             NUMERIC(1) DEFAULT 1 NOT NULL PRIMARY KEY,
    buscar_seq_rastreabilidade  INTEGER,
    tipo_sequencia_abate        CHAR(1),
    codigo_pais_empresa         INTEGER
);

-- ---------------------------------------------------------------------------
-- velta_fis: companies
-- ---------------------------------------------------------------------------

CREATE TABLE velta_fis.empresa (
    codigo_empresa  INTEGER NOT NULL PRIMARY KEY,
    cgc             VARCHAR(20),
    razao_social    VARCHAR(100),
    nome_fantasia   VARCHAR(60)
);

-- ---------------------------------------------------------------------------
-- velta_fro: fleet
-- ---------------------------------------------------------------------------

-- Trucks that deliver cattle. The reception stamp identifies a load on the
-- kill floor.
CREATE TABLE velta_fro.equipamento (
    codigo_equipamento  INTEGER NOT NULL PRIMARY KEY,
    carimbo_recepcao    VARCHAR(20),
    descricao           VARCHAR(60),
    placa               VARCHAR(10)
);

-- ---------------------------------------------------------------------------
-- velta_ven: business partners and label layouts
-- ---------------------------------------------------------------------------

-- Persons and firms: cattle owners, agents, suppliers.
CREATE TABLE velta_ven.entidade (
    id_entidade       INTEGER NOT NULL PRIMARY KEY,
    nome              VARCHAR(200) NOT NULL,
    cpf_cnpj          VARCHAR(20),
    rg_inscricao      VARCHAR(20),
    numero_rg         VARCHAR(20),
    rg_orgao_emissor  VARCHAR(20),
    endereco          VARCHAR(100),
    cidade            VARCHAR(60),
    uf                CHAR(2),
    cep               VARCHAR(10),
    e_mail            VARCHAR(100),
    data_nascimento   DATE
);

-- A label layout: its data query and either ZPL templates (novo_layout = 1)
-- or the fixed-width records and fields below.
CREATE TABLE velta_ven.layout_exp (
    id_layout_exp            INTEGER NOT NULL PRIMARY KEY,
    descricao                VARCHAR(100),
    sql                      TEXT,
    ativo                    INTEGER DEFAULT 1,
    novo_layout              INTEGER DEFAULT 0,
    layout_etiqueta          TEXT,
    layout_etiqueta_300dpi   TEXT,
    layout_etiqueta_600dpi   TEXT,
    data_ultima_utilizacao   TIMESTAMP
);

-- Output lines of a fixed-width layout, printed in ordem.
CREATE TABLE velta_ven.layout_exp_registro (
    id_layout_exp_registro  INTEGER NOT NULL PRIMARY KEY,
    id_layout_exp           INTEGER NOT NULL REFERENCES velta_ven.layout_exp (id_layout_exp),
    ordem                   INTEGER NOT NULL
);

CREATE INDEX ix_layout_exp_registro_layout ON velta_ven.layout_exp_registro (id_layout_exp, ordem);

-- Fields of a line: tipo V takes the result column named in conteudo,
-- any other tipo prints conteudo as it is. tamanho is pasted into SQL text,
-- so it is a whole number.
CREATE TABLE velta_ven.layout_exp_campo (
    id_layout_exp_campo     INTEGER NOT NULL PRIMARY KEY,
    id_layout_exp_registro  INTEGER NOT NULL REFERENCES velta_ven.layout_exp_registro (id_layout_exp_registro),
    ordem                   INTEGER NOT NULL,
    tipo                    CHAR(1),
    formato                 VARCHAR(60),
    tamanho                 INTEGER,
    conteudo                VARCHAR(400),
    nome                    VARCHAR(60)
);

CREATE INDEX ix_layout_exp_campo_registro ON velta_ven.layout_exp_campo (id_layout_exp_registro, ordem);

-- ---------------------------------------------------------------------------
-- velta_pcp: workstation peripherals and printer graphics
-- ---------------------------------------------------------------------------

-- Peripheral settings per company and workstation. Only the reader columns,
-- the serial switch and the printer resolution matter to the control point,
-- the scale and pH probe columns belong to other stations of the suite.
CREATE TABLE velta_pcp.parametro_balanca (
    codigo_empresa                  INTEGER NOT NULL,
    estacao                         VARCHAR(60) NOT NULL,
    armazena_buffer                 INTEGER,
    balanca                         VARCHAR(30),
    porta                           VARCHAR(255),
    sleep                           INTEGER,
    caracter_estab                  VARCHAR(5),
    caracter_zerada                 VARCHAR(5),
    mascara_string_peso             VARCHAR(60),
    utiliza_estabilizacao_balanca   INTEGER,
    utiliza_estabilizacao_balancao  INTEGER,
    tamanho_string                  INTEGER,
    numero_decimais                 INTEGER,
    inicio_string                   INTEGER,
    fim_string                      INTEGER,
    posicoes_peso                   INTEGER,
    posicoes_estab                  INTEGER,
    quantidade_verificacao_peso     INTEGER,
    variacao_verificacao_peso       NUMERIC(10,3),
    bits_segundos                   INTEGER,
    bits_dados                      INTEGER,
    bits_parada                     NUMERIC(3,1),
    paridade                        VARCHAR(20),
    controle_fluxo                  VARCHAR(20),
    porta_leitor                    VARCHAR(255),
    tipo_leitor                     CHAR(1),
    string_inicio_leitor            VARCHAR(20),
    string_fim_leitor               VARCHAR(20),
    bits_segundos_leitor            INTEGER,
    bits_dados_leitor               INTEGER,
    bits_parada_leitor              NUMERIC(3,1),
    paridade_leitor                 VARCHAR(20),
    controle_fluxo_leitor           VARCHAR(20),
    enviar_feedback_leitor_serial   INTEGER,
    ativa_leitor_2                  INTEGER,
    porta_leitor_2                  VARCHAR(255),
    tipo_leitor_2                   CHAR(1),
    string_inicio_leitor_2          VARCHAR(20),
    string_fim_leitor_2             VARCHAR(20),
    bits_segundos_leitor_2          INTEGER,
    bits_dados_leitor_2             INTEGER,
    bits_parada_leitor_2            NUMERIC(3,1),
    paridade_leitor_2               VARCHAR(20),
    controle_fluxo_leitor_2         VARCHAR(20),
    env_feedback_leitor_serial_2    INTEGER,
    porta_leitor_ph                 VARCHAR(255),
    tipo_leitor_ph                  CHAR(1),
    bits_segundos_leitor_ph         INTEGER,
    bits_dados_leitor_ph            INTEGER,
    bits_parada_leitor_ph           NUMERIC(3,1),
    paridade_leitor_ph              VARCHAR(20),
    controle_fluxo_leitor_ph        VARCHAR(20),
    utiliza_leitor_ph               INTEGER,
    string_inicio_leitor_ph         VARCHAR(20),
    string_fim_leitor_ph            VARCHAR(20),
    tamanho_medicao_ph              INTEGER,
    posicao_inicio_medicao_ph       INTEGER,
    numero_decimais_medicao_ph      INTEGER,
    usa_spool_impressao_etiqueta    INTEGER,
    terminal_sem_porta_serial       INTEGER,
    terminal_dif                    INTEGER,
    resolucao_impressora_zebra      CHAR(1),
    PRIMARY KEY (codigo_empresa, estacao)
);

CREATE TABLE velta_pcp.pacote_grf (
    id_pacote_grf  INTEGER NOT NULL PRIMARY KEY,
    descricao      VARCHAR(100)
);

-- Graphic files in the printer download format, kept as text and sent
-- unchanged.
CREATE TABLE velta_pcp.arquivos_grf (
    id_arquivos_grf  INTEGER NOT NULL PRIMARY KEY,
    id_pacote_grf    INTEGER NOT NULL REFERENCES velta_pcp.pacote_grf (id_pacote_grf),
    nome_arquivo     VARCHAR(100),
    arquivo          TEXT
);

CREATE INDEX ix_arquivos_grf_pacote ON velta_pcp.arquivos_grf (id_pacote_grf);

-- One row per graphic file sent to a printer. No reference to the file:
-- the log outlives the files it mentions.
CREATE TABLE velta_pcp.arquivos_grf_impressao (
    id_arquivos_grf_impressao  INTEGER NOT NULL PRIMARY KEY,
    id_arquivos_grf            INTEGER,
    descricao_pacote           VARCHAR(100),
    nome_arquivo               VARCHAR(100),
    data_impressao             TIMESTAMP,
    usuario_impressao          VARCHAR(60),
    estacao_trabalho           VARCHAR(60),
    porta_impressao            VARCHAR(255)
);

CREATE INDEX ix_arquivos_grf_impressao_arq ON velta_pcp.arquivos_grf_impressao (id_arquivos_grf);

-- Packages a layout needs in the printer memory.
CREATE TABLE velta_ven.layout_exp_grf (
    id_layout_exp  INTEGER NOT NULL REFERENCES velta_ven.layout_exp (id_layout_exp),
    id_pacote_grf  INTEGER NOT NULL REFERENCES velta_pcp.pacote_grf (id_pacote_grf),
    PRIMARY KEY (id_layout_exp, id_pacote_grf)
);

CREATE INDEX ix_layout_exp_grf_pacote ON velta_ven.layout_exp_grf (id_pacote_grf);

-- ---------------------------------------------------------------------------
-- velta_mat: integration registry and call log
-- ---------------------------------------------------------------------------

-- External APIs: login and base URL (scheme://host:port).
CREATE TABLE velta_mat.integracao_api (
    id_integracao_api  INTEGER NOT NULL PRIMARY KEY,
    nome               VARCHAR(60) NOT NULL,
    usuario            VARCHAR(100),
    senha              VARCHAR(100),
    url                VARCHAR(255)
);

CREATE UNIQUE INDEX ux_integracao_api_nome ON velta_mat.integracao_api (nome);

-- Operations of an API. stored_procedure holds the service address (a path
-- under the base URL or a full URL), not a procedure name.
CREATE TABLE velta_mat.integracao_recurso (
    id_integracao_recurso  INTEGER NOT NULL PRIMARY KEY,
    id_integracao_api      INTEGER NOT NULL REFERENCES velta_mat.integracao_api (id_integracao_api),
    nome_recurso           VARCHAR(60) NOT NULL,
    stored_procedure       VARCHAR(255)
);

CREATE UNIQUE INDEX ux_integracao_recurso_nome ON velta_mat.integracao_recurso (id_integracao_api, nome_recurso);

-- One row per call attempt. id_integracao_recurso is 0 when the operation
-- failed before its resource was found, hence no reference.
CREATE TABLE velta_mat.integracao_log (
    id_integracao_log      INTEGER NOT NULL PRIMARY KEY,
    id_integracao_recurso  INTEGER,
    data_hora              TIMESTAMP,
    identificador          VARCHAR(200),
    chave                  INTEGER,
    situacao               VARCHAR(30),
    json_envio             TEXT,
    json_retorno           TEXT,
    mensagem_retorno       TEXT,
    data_inclusao          TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX ix_integracao_log_recurso ON velta_mat.integracao_log (id_integracao_recurso, data_hora);

-- ---------------------------------------------------------------------------
-- velta_pec: cattle purchase, reception, slaughter
-- ---------------------------------------------------------------------------

-- Reasons that disqualify an animal for a destination. visib_calha = 1 offers
-- the reason at the rail. A null ativo counts as active.
CREATE TABLE velta_pec.motivo_desclassificacao (
    sigla        VARCHAR(20) NOT NULL PRIMARY KEY,
    descricao    VARCHAR(100),
    visib_calha  INTEGER DEFAULT 0,
    ativo        INTEGER
);

-- Slaughter destinations (markets, certifications). A lot whose documents
-- carry disqualifying anomalies is slaughtered for the destination named by
-- id_destino_abate_rebaixa instead.
CREATE TABLE velta_pec.destino_abate (
    id_destino_abate                INTEGER NOT NULL PRIMARY KEY,
    sigla                           VARCHAR(10) NOT NULL,
    descricao                       VARCHAR(60),
    utiliza_cronologia              INTEGER,
    forma_classificacao_cronologia  VARCHAR(10),
    exigencia_cronologia            INTEGER,
    mes_minino_cronologia           INTEGER,
    mes_maximo_cronologia           INTEGER,
    motivo_desclass_cronologia      VARCHAR(20),
    id_destino_abate_rebaixa        INTEGER REFERENCES velta_pec.destino_abate (id_destino_abate)
);

CREATE UNIQUE INDEX ux_destino_abate_sigla ON velta_pec.destino_abate (sigla);

-- Per destination and reason: whether the reason disqualifies (1) or is only
-- recorded (any other value).
CREATE TABLE velta_pec.destino_abate_motivo (
    id_destino_abate         INTEGER NOT NULL REFERENCES velta_pec.destino_abate (id_destino_abate),
    motivo_desclassificacao  VARCHAR(20) NOT NULL REFERENCES velta_pec.motivo_desclassificacao (sigla),
    desclassifica            INTEGER,
    PRIMARY KEY (id_destino_abate, motivo_desclassificacao)
);

CREATE INDEX ix_destino_abate_motivo_motivo ON velta_pec.destino_abate_motivo (motivo_desclassificacao);

-- Texts that stand in the ear tag field for animals without a usable tag,
-- per destination. sigla is one of NR, SB and SB-EX.
CREATE TABLE velta_pec.identificacao_rastreabilidade (
    id_identificacao_rastreab  INTEGER NOT NULL PRIMARY KEY,
    id_destino_abate           INTEGER NOT NULL REFERENCES velta_pec.destino_abate (id_destino_abate),
    sigla                      VARCHAR(5) NOT NULL,
    identificacao_sigla        VARCHAR(20),
    ativo                      INTEGER DEFAULT 1
);

CREATE UNIQUE INDEX ux_identificacao_rastreab ON velta_pec.identificacao_rastreabilidade (id_destino_abate, sigla);

-- Station parameters of the control points, per company.
CREATE TABLE velta_pec.parametros (
    codigo_empresa                  INTEGER NOT NULL PRIMARY KEY REFERENCES velta_fis.empresa (codigo_empresa),
    utiliza_seq_escala_abate        INTEGER,
    permite_alterar_seq_abate       INTEGER,
    ponto_leitura_cracha_rastreab   INTEGER,
    metodo_identifica_animal_abate  CHAR(1),
    id_layout_etq_identifica_abate  INTEGER REFERENCES velta_ven.layout_exp (id_layout_exp),
    modo_desclassificacao_rastreab  INTEGER,
    motivo_desclassifica_canaleta   VARCHAR(20),
    limpa_brinco_primeiro_ponto     INTEGER,
    obriga_raca_primeiro_ponto      INTEGER,
    informa_genero_primeiro_ponto   INTEGER,
    tolerancia_mes                  INTEGER,
    utiliza_tolerancia_descl_idade  INTEGER,
    informar_veiculo_ponto1         INTEGER,
    exibir_quadro_ponto1            INTEGER,
    ponto_desclass_cronologia       VARCHAR(3),
    nao_altera_classif_ponto_ant    INTEGER,
    imprimir_etiqueta_couro_p1      INTEGER,
    id_layout_etiqueta_couro        INTEGER REFERENCES velta_ven.layout_exp (id_layout_exp),
    porta_impressao_ponto1_couro    VARCHAR(255),
    cadastrar_gta_lote_abate        INTEGER DEFAULT 0,
    abate_genero_nao_negociado      INTEGER DEFAULT 1
);

-- Age classes in months, both limits included.
CREATE TABLE velta_pec.idade (
    id_idade      INTEGER NOT NULL PRIMARY KEY,
    codigo_idade  INTEGER NOT NULL,
    descricao     VARCHAR(60),
    meses_inicio  INTEGER NOT NULL,
    meses_fim     INTEGER NOT NULL
);

CREATE UNIQUE INDEX ux_idade_codigo ON velta_pec.idade (codigo_idade);

-- Slaughter lines. A breed without its own line goes to the one with
-- padrao = 1.
CREATE TABLE velta_pec.linha_abate (
    id_linha_abate  INTEGER NOT NULL PRIMARY KEY,
    descricao       VARCHAR(60),
    padrao          INTEGER DEFAULT 0
);

CREATE TABLE velta_pec.raca (
    id_raca         INTEGER NOT NULL PRIMARY KEY,
    codigo_raca     INTEGER,
    descricao       VARCHAR(60),
    id_linha_abate  INTEGER REFERENCES velta_pec.linha_abate (id_linha_abate)
);

CREATE UNIQUE INDEX ux_raca_codigo ON velta_pec.raca (codigo_raca);

-- Genders group the species. A gender with rows in genero_idade is allowed
-- only for those age classes, one without rows for every class.
CREATE TABLE velta_pec.genero (
    id_genero  INTEGER NOT NULL PRIMARY KEY,
    descricao  VARCHAR(60)
);

CREATE TABLE velta_pec.genero_idade (
    id_genero  INTEGER NOT NULL REFERENCES velta_pec.genero (id_genero),
    id_idade   INTEGER NOT NULL REFERENCES velta_pec.idade (id_idade),
    PRIMARY KEY (id_genero, id_idade)
);

CREATE INDEX ix_genero_idade_idade ON velta_pec.genero_idade (id_idade);

-- Species as the plant trades them (shown as the animal gender on the
-- screen), each of one sex.
CREATE TABLE velta_pec.especie_gado (
    id_especie_gado  INTEGER NOT NULL PRIMARY KEY,
    descricao        VARCHAR(60),
    sexo             CHAR(1),
    ativo            INTEGER DEFAULT 1,
    id_genero        INTEGER REFERENCES velta_pec.genero (id_genero)
);

CREATE INDEX ix_especie_gado_genero ON velta_pec.especie_gado (id_genero);

-- Weighing classifications configured per company and species.
CREATE TABLE velta_pec.classificacao_pesagem (
    id_classificacao_pesagem  INTEGER NOT NULL PRIMARY KEY,
    codigo_empresa            INTEGER NOT NULL,
    id_especie_gado           INTEGER NOT NULL REFERENCES velta_pec.especie_gado (id_especie_gado),
    descricao                 VARCHAR(60)
);

CREATE INDEX ix_classif_pesagem_empresa ON velta_pec.classificacao_pesagem (codigo_empresa, id_especie_gado);

CREATE TABLE velta_pec.tipificacao_carcaca (
    id_tipificacao_carcaca  INTEGER NOT NULL PRIMARY KEY,
    descricao               VARCHAR(60),
    ativo                   INTEGER DEFAULT 1
);

CREATE TABLE velta_pec.qualidade_carcaca (
    id_qualidade_carcaca  INTEGER NOT NULL PRIMARY KEY,
    descricao             VARCHAR(60)
);

CREATE TABLE velta_pec.propriedade_rural (
    id_propriedade_rural  INTEGER NOT NULL PRIMARY KEY,
    descricao             VARCHAR(100),
    cnpj_propriedade      VARCHAR(20),
    inscricao_produtor    VARCHAR(20),
    numero_car            VARCHAR(60),
    incra                 VARCHAR(20),
    nirf                  VARCHAR(20),
    endereco              VARCHAR(100),
    cidade                VARCHAR(60),
    uf                    CHAR(2),
    cep                   VARCHAR(10)
);

-- Cattle purchase orders. data_abate is the slaughter day the cattle were
-- bought for.
CREATE TABLE velta_pec.ordem_compra_gado (
    id_ordem_compra_gado      INTEGER NOT NULL PRIMARY KEY,
    codigo_empresa            INTEGER NOT NULL REFERENCES velta_fis.empresa (codigo_empresa),
    data_ordem                DATE,
    data_abate                DATE,
    id_propriedade_rural      INTEGER REFERENCES velta_pec.propriedade_rural (id_propriedade_rural),
    id_entidade_proprietario  INTEGER REFERENCES velta_ven.entidade (id_entidade),
    id_entidade_acessor       INTEGER REFERENCES velta_ven.entidade (id_entidade),
    imprimir_etiqueta_couro   INTEGER
);

CREATE INDEX ix_ordem_compra_gado_abate ON velta_pec.ordem_compra_gado (codigo_empresa, data_abate);

-- Species and heads negotiated in an order.
CREATE TABLE velta_pec.item_ordem_compra_gado (
    id_item_ordem_compra_gado  INTEGER NOT NULL PRIMARY KEY,
    id_ordem_compra_gado       INTEGER NOT NULL REFERENCES velta_pec.ordem_compra_gado (id_ordem_compra_gado),
    id_especie_gado            INTEGER NOT NULL REFERENCES velta_pec.especie_gado (id_especie_gado),
    quantidade                 INTEGER
);

CREATE INDEX ix_item_ordem_compra_ordem ON velta_pec.item_ordem_compra_gado (id_ordem_compra_gado);

-- Producer invoices that cover an order.
CREATE TABLE velta_pec.nota_fiscal_produtor (
    id_nota_fiscal_produtor      INTEGER NOT NULL PRIMARY KEY,
    id_ordem_compra_gado         INTEGER NOT NULL REFERENCES velta_pec.ordem_compra_gado (id_ordem_compra_gado),
    numero_nota_fiscal_produtor  VARCHAR(20),
    serie                        VARCHAR(5),
    chave_acesso                 VARCHAR(44),
    data_emissao                 DATE
);

CREATE INDEX ix_nota_fiscal_produtor_ordem ON velta_pec.nota_fiscal_produtor (id_ordem_compra_gado);

-- One truck load received for an order. The producer and property of the
-- load may differ from those of the order when an agent buys from several
-- farms.
CREATE TABLE velta_pec.recebimento_gado (
    id_recebimento_gado   INTEGER NOT NULL PRIMARY KEY,
    id_ordem_compra_gado  INTEGER NOT NULL REFERENCES velta_pec.ordem_compra_gado (id_ordem_compra_gado),
    equipamento_codigo    INTEGER REFERENCES velta_fro.equipamento (codigo_equipamento),
    data_recebimento      TIMESTAMP,
    id_entidade_produtor  INTEGER REFERENCES velta_ven.entidade (id_entidade),
    id_propriedade_rural  INTEGER REFERENCES velta_pec.propriedade_rural (id_propriedade_rural)
);

CREATE INDEX ix_recebimento_gado_ordem ON velta_pec.recebimento_gado (id_ordem_compra_gado);

-- Heads received per species in one load.
CREATE TABLE velta_pec.item_recebimento_gado (
    id_item_recebimento_gado  INTEGER NOT NULL PRIMARY KEY,
    id_recebimento_gado       INTEGER NOT NULL REFERENCES velta_pec.recebimento_gado (id_recebimento_gado),
    id_especie_gado           INTEGER NOT NULL REFERENCES velta_pec.especie_gado (id_especie_gado),
    quantidade                INTEGER
);

CREATE INDEX ix_item_recebimento_gado_rec ON velta_pec.item_recebimento_gado (id_recebimento_gado);

-- Slaughter lots: the heads of one order penned together for one slaughter
-- day. sequencia is the place of the lot in the day schedule.
CREATE TABLE velta_pec.lote_abate (
    id_lote_abate         INTEGER NOT NULL PRIMARY KEY,
    numero_lote           INTEGER,
    sequencia             INTEGER,
    data                  DATE,
    id_ordem_compra_gado  INTEGER NOT NULL REFERENCES velta_pec.ordem_compra_gado (id_ordem_compra_gado),
    id_destino_abate      INTEGER REFERENCES velta_pec.destino_abate (id_destino_abate),
    rastreado             INTEGER DEFAULT 0
);

CREATE INDEX ix_lote_abate_data ON velta_pec.lote_abate (data, sequencia);
CREATE INDEX ix_lote_abate_ordem ON velta_pec.lote_abate (id_ordem_compra_gado);

-- Pens of a lot: how many heads of a received item stand in which pen. The
-- head count of a lot is the sum of quantidade.
CREATE TABLE velta_pec.lote_abate_curral (
    id_lote_abate_curral      INTEGER NOT NULL PRIMARY KEY,
    id_lote_abate             INTEGER NOT NULL REFERENCES velta_pec.lote_abate (id_lote_abate),
    id_item_recebimento_gado  INTEGER NOT NULL REFERENCES velta_pec.item_recebimento_gado (id_item_recebimento_gado),
    curral                    VARCHAR(20),
    quantidade                INTEGER NOT NULL
);

CREATE INDEX ix_lote_abate_curral_lote ON velta_pec.lote_abate_curral (id_lote_abate);
CREATE INDEX ix_lote_abate_curral_item ON velta_pec.lote_abate_curral (id_item_recebimento_gado);

-- Animal transit documents of a load, with the heads declared per age band
-- (1 up to 12 months, 2 up to 24, 3 up to 36, 4 above 36, 5 spare) and
-- sex. id_lote_abate is filled where the company registers GTAs per lot.
CREATE TABLE velta_pec.gta (
    id_gta               INTEGER NOT NULL PRIMARY KEY,
    id_recebimento_gado  INTEGER NOT NULL REFERENCES velta_pec.recebimento_gado (id_recebimento_gado),
    id_lote_abate        INTEGER REFERENCES velta_pec.lote_abate (id_lote_abate),
    numero_gta           VARCHAR(20),
    serie_gta            VARCHAR(5),
    uf                   CHAR(2),
    data_emissao         DATE,
    desclassificado      INTEGER DEFAULT 0,
    faixa1_m             INTEGER DEFAULT 0,
    faixa1_f             INTEGER DEFAULT 0,
    faixa2_m             INTEGER DEFAULT 0,
    faixa2_f             INTEGER DEFAULT 0,
    faixa3_m             INTEGER DEFAULT 0,
    faixa3_f             INTEGER DEFAULT 0,
    faixa4_m             INTEGER DEFAULT 0,
    faixa4_f             INTEGER DEFAULT 0,
    faixa5_m             INTEGER DEFAULT 0,
    faixa5_f             INTEGER DEFAULT 0
);

CREATE INDEX ix_gta_recebimento ON velta_pec.gta (id_recebimento_gado);
CREATE INDEX ix_gta_lote ON velta_pec.gta (id_lote_abate);

-- Individual animal documents. numero_dia has 14 or 16 digits and is text:
-- leading zeros matter. The six-character SISBOV part sits at positions 8
-- to 13 of a 14-digit number and 10 to 15 of a 16-digit one.
CREATE TABLE velta_pec.dia (
    id_dia           INTEGER NOT NULL PRIMARY KEY,
    numero_dia       VARCHAR(16) NOT NULL,
    id_gta           INTEGER REFERENCES velta_pec.gta (id_gta),
    sexo             CHAR(1),
    idade_meses      INTEGER,
    data_nascimento  DATE,
    id_raca          INTEGER REFERENCES velta_pec.raca (id_raca),
    desclassificado  INTEGER DEFAULT 0
);

CREATE UNIQUE INDEX ux_dia_numero ON velta_pec.dia (numero_dia);
CREATE INDEX ix_dia_gta ON velta_pec.dia (id_gta);
-- The SISBOV look-up by document length. Queries must write exactly this
-- expression for the index to serve them.
CREATE INDEX ix_dia_sisbov ON velta_pec.dia ((CASE LENGTH(numero_dia) WHEN 14 THEN SUBSTR(numero_dia, 8, 6) WHEN 16 THEN SUBSTR(numero_dia, 10, 6) END));
-- The look-ups that take positions 10 to 15 whatever the length.
CREATE INDEX ix_dia_sisbov_pos10 ON velta_pec.dia ((SUBSTR(numero_dia, 10, 6)));

-- Anomalies found on a document before slaughter.
CREATE TABLE velta_pec.historico_anomalia_dia (
    id_historico_anomalia_dia  INTEGER NOT NULL PRIMARY KEY,
    id_dia                     INTEGER NOT NULL REFERENCES velta_pec.dia (id_dia),
    motivo_desclassificacao    VARCHAR(20) NOT NULL,
    resultado_classificacao    VARCHAR(2),
    data_anomalia              DATE
);

CREATE INDEX ix_historico_anomalia_dia_dia ON velta_pec.historico_anomalia_dia (id_dia);

CREATE TABLE velta_pec.historico_anomalia_gta (
    id_historico_anomalia_gta  INTEGER NOT NULL PRIMARY KEY,
    id_gta                     INTEGER NOT NULL REFERENCES velta_pec.gta (id_gta),
    motivo_desclassificacao    VARCHAR(20) NOT NULL,
    resultado_classificacao    VARCHAR(2),
    data_anomalia              DATE
);

CREATE INDEX ix_historico_anomalia_gta_gta ON velta_pec.historico_anomalia_gta (id_gta);

-- Pen registration made at an earlier station, which may correct the sex,
-- age class or breed of the document.
CREATE TABLE velta_pec.registro_curral (
    id_registro_curral  INTEGER NOT NULL PRIMARY KEY,
    id_lote_abate       INTEGER NOT NULL REFERENCES velta_pec.lote_abate (id_lote_abate),
    id_dia              INTEGER NOT NULL REFERENCES velta_pec.dia (id_dia),
    sexo                CHAR(1),
    id_idade            INTEGER REFERENCES velta_pec.idade (id_idade),
    idade_meses         INTEGER,
    id_raca             INTEGER REFERENCES velta_pec.raca (id_raca),
    data_registro       TIMESTAMP
);

CREATE INDEX ix_registro_curral_lote ON velta_pec.registro_curral (id_lote_abate, id_dia);

-- The slaughter register: one row per animal on the line. codigo_empresa has
-- no reference on purpose: the register must accept whatever company the
-- connection works for.
CREATE TABLE velta_pec.registro_abate (
    id_registro_abate        INTEGER NOT NULL PRIMARY KEY,
    data_abate               DATE NOT NULL,
    codigo_empresa           INTEGER NOT NULL,
    cracha                   VARCHAR(20),
    numero_brinco            VARCHAR(40),
    id_dia                   INTEGER REFERENCES velta_pec.dia (id_dia),
    id_lote_abate            INTEGER NOT NULL REFERENCES velta_pec.lote_abate (id_lote_abate),
    sequencia_abate          INTEGER,
    sexo                     CHAR(1),
    id_idade                 INTEGER REFERENCES velta_pec.idade (id_idade),
    idade_meses              INTEGER,
    id_raca                  INTEGER REFERENCES velta_pec.raca (id_raca),
    resultado_classificacao  VARCHAR(2),
    manual                   INTEGER DEFAULT 0,
    id_linha_abate           INTEGER REFERENCES velta_pec.linha_abate (id_linha_abate),
    id_especie               INTEGER REFERENCES velta_pec.especie_gado (id_especie_gado),
    id_recebimento_gado      INTEGER REFERENCES velta_pec.recebimento_gado (id_recebimento_gado),
    tag_rfid                 VARCHAR(20),
    id_tipificacao           INTEGER REFERENCES velta_pec.tipificacao_carcaca (id_tipificacao_carcaca),
    id_qualidade             INTEGER REFERENCES velta_pec.qualidade_carcaca (id_qualidade_carcaca),
    procedencia_calha        INTEGER REFERENCES velta_pec.destino_abate (id_destino_abate),
    data_inclusao            TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

-- Stations share the register and compute from it, so the rules that must
-- hold under concurrent confirmations are backed by unique indexes: a
-- document once per slaughter day, a slaughter sequence once per day and
-- company (0 means not yet computed and is left out), an RFID tag once per
-- lot. Null values never collide.
CREATE UNIQUE INDEX ux_registro_abate_dia ON velta_pec.registro_abate (data_abate, id_dia);
CREATE UNIQUE INDEX ux_registro_abate_sequencia ON velta_pec.registro_abate (data_abate, codigo_empresa, sequencia_abate) WHERE sequencia_abate > 0;
CREATE UNIQUE INDEX ux_registro_abate_rfid ON velta_pec.registro_abate (id_lote_abate, tag_rfid);
CREATE INDEX ix_registro_abate_lote ON velta_pec.registro_abate (id_lote_abate, data_abate);
CREATE INDEX ix_registro_abate_brinco ON velta_pec.registro_abate (id_lote_abate, numero_brinco);
CREATE INDEX ix_registro_abate_cracha ON velta_pec.registro_abate (data_abate, cracha);
CREATE INDEX ix_registro_abate_dia_ref ON velta_pec.registro_abate (id_dia);
-- The largest sequence of a lot and of a day are looked up at every registration.
CREATE INDEX ix_registro_abate_lote_seq ON velta_pec.registro_abate (id_lote_abate, sequencia_abate);
CREATE INDEX ix_registro_abate_data_seq ON velta_pec.registro_abate (data_abate, sequencia_abate);

-- Anomaly history of a registration, written with it and deleted with it.
-- A reason is recorded once per registration and control point.
CREATE TABLE velta_pec.historico_anomalia (
    id_historico_anomalia    INTEGER NOT NULL PRIMARY KEY,
    id_registro_abate        INTEGER NOT NULL REFERENCES velta_pec.registro_abate (id_registro_abate) ON DELETE CASCADE,
    resultado_classificacao  VARCHAR(2),
    motivo_desclassificacao  VARCHAR(20) NOT NULL,
    ponto_controle           VARCHAR(3) DEFAULT 'CAL' NOT NULL,
    data_inclusao            TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE UNIQUE INDEX ux_historico_anomalia_motivo ON velta_pec.historico_anomalia (id_registro_abate, motivo_desclassificacao, ponto_controle);

-- Barcodes issued by the traceability service for weighed carcass sides.
-- The weighing itself lives in another subsystem, hence no reference.
CREATE TABLE velta_pec.carcaca_pesagem_ecotrace (
    id_carcaca_pesagem  INTEGER NOT NULL,
    codigo_barra        VARCHAR(100),
    data_abate          DATE,
    sequencial          INTEGER,
    numero_lote_abate   VARCHAR(30),
    tipo_selo           VARCHAR(30),
    peso_vivo           NUMERIC(12,3),
    peso_carcaca        NUMERIC(12,3),
    peso_pagadoria      NUMERIC(12,3),
    numero_lado         INTEGER,
    data_inclusao       TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX ix_carcaca_pesagem_eco_pesagem ON velta_pec.carcaca_pesagem_ecotrace (id_carcaca_pesagem);

-- Identification texts per destination, normalised: the code always reads
-- NR, SB or SB-EX, and a blank text falls back to the code itself.
-- Destinations without rows have no row here either: the programs then use
-- their own defaults.
CREATE VIEW velta_pec.v_sigla_ident_rastreabilidade AS
SELECT i.id_identificacao_rastreab AS id_identificacao_rastreab,
       i.id_destino_abate AS id_destino_procedencia,
       d.sigla AS sigla_destino,
       CASE UPPER(TRIM(i.sigla))
            WHEN 'SB_EX' THEN 'SB-EX'
            WHEN 'SBEX' THEN 'SB-EX'
            ELSE UPPER(TRIM(i.sigla))
       END AS sigla,
       COALESCE(NULLIF(TRIM(i.identificacao_sigla), ''),
                CASE UPPER(TRIM(i.sigla))
                     WHEN 'SB_EX' THEN 'SB-EX'
                     WHEN 'SBEX' THEN 'SB-EX'
                     ELSE UPPER(TRIM(i.sigla))
                END) AS identificacao_sigla
  FROM velta_pec.identificacao_rastreabilidade i
  JOIN velta_pec.destino_abate d ON d.id_destino_abate = i.id_destino_abate
 WHERE COALESCE(i.ativo, 1) = 1;
