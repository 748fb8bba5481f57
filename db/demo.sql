-- Demo plant: one company, its settings and master data, and a slaughter
-- day of three lots. Dates are placeholders filled by the database tool:
--   {D0} today, {D-1} yesterday, any signed day offset, as a quoted date
--   {T0 08:00} today at 08:00, {T-1 16:40} yesterday, as a quoted timestamp
-- Ids are literal, so the tool advances the sequences past them afterwards.
-- Keep comments free of apostrophes and of semicolons.

-- Company and suite settings
INSERT INTO velta_fis.empresa (codigo_empresa, cgc, razao_social, nome_fantasia) VALUES (1, '11.222.333/0001-81', 'FRIGORÍFICO DEMONSTRAÇÃO LTDA', 'FRIGODEMO');
-- Slaughter sequences are counted per company and numbered within the lot block.
INSERT INTO velta.config_velta (buscar_seq_rastreabilidade, tipo_sequencia_abate, codigo_pais_empresa) VALUES (1, 'E', 1058);

-- Trucks and their reception stamps
INSERT INTO velta_fro.equipamento (codigo_equipamento, carimbo_recepcao, descricao, placa) VALUES (1, 'A1', 'CAMINHÃO BOIADEIRO TRUCK', 'ABC1D23');
INSERT INTO velta_fro.equipamento (codigo_equipamento, carimbo_recepcao, descricao, placa) VALUES (2, 'B2', 'CARRETA BOIADEIRA', 'DEF4G56');
INSERT INTO velta_fro.equipamento (codigo_equipamento, carimbo_recepcao, descricao, placa) VALUES (3, 'C3', 'CARRETA BOIADEIRA DOIS ANDARES', 'GHI7J89');
INSERT INTO velta_fro.equipamento (codigo_equipamento, carimbo_recepcao, descricao, placa) VALUES (4, 'D4', 'CAMINHÃO BOIADEIRO TOCO', 'JKL0M12');

-- Cattle owners, producers and agents
INSERT INTO velta_ven.entidade (id_entidade, nome, cpf_cnpj, rg_inscricao, numero_rg, rg_orgao_emissor, endereco, cidade, uf, cep, e_mail, data_nascimento) VALUES (1, 'JOÃO CARLOS PEREIRA', '529.982.247-25', '10.123.456-7', '3456789', 'SSP/GO', 'RODOVIA GO-174 KM 12', 'RIO VERDE', 'GO', '75900-000', 'joao.pereira@exemplo.invalid', {D-19345});
INSERT INTO velta_ven.entidade (id_entidade, nome, cpf_cnpj, rg_inscricao, numero_rg, rg_orgao_emissor, endereco, cidade, uf, cep, e_mail, data_nascimento) VALUES (2, 'AGROPECUÁRIA BOA VISTA LTDA', '45.723.174/0001-10', '10.234.567-8', NULL, NULL, 'AVENIDA GOIÁS 1500', 'JATAÍ', 'GO', '75800-000', 'contato@boavista.invalid', NULL);
INSERT INTO velta_ven.entidade (id_entidade, nome, cpf_cnpj, rg_inscricao, numero_rg, rg_orgao_emissor, endereco, cidade, uf, cep, e_mail, data_nascimento) VALUES (3, 'MARIA APARECIDA SOUZA', '111.444.777-35', '10.345.678-9', '4567890', 'SSP/GO', 'ESTRADA MUNICIPAL 40', 'MINEIROS', 'GO', '75830-000', NULL, {D-17120});
INSERT INTO velta_ven.entidade (id_entidade, nome, cpf_cnpj, rg_inscricao, numero_rg, rg_orgao_emissor, endereco, cidade, uf, cep, e_mail, data_nascimento) VALUES (4, 'SILVA INTERMEDIAÇÃO DE GADO LTDA', '08.765.432/0001-07', NULL, NULL, NULL, 'RUA PRESIDENTE VARGAS 88', 'RIO VERDE', 'GO', '75901-010', 'silva@exemplo.invalid', NULL);
INSERT INTO velta_pec.propriedade_rural (id_propriedade_rural, descricao, cnpj_propriedade, inscricao_produtor, numero_car, incra, nirf, endereco, cidade, uf, cep) VALUES (1, 'FAZENDA SANTA LUZIA', NULL, '10.123.456-7', 'GO-5218805-0A1B2C3D4E5F', '9501234567890', '12345678', 'RODOVIA GO-174 KM 12', 'RIO VERDE', 'GO', '75900-000');
INSERT INTO velta_pec.propriedade_rural (id_propriedade_rural, descricao, cnpj_propriedade, inscricao_produtor, numero_car, incra, nirf, endereco, cidade, uf, cep) VALUES (2, 'FAZENDA BOA VISTA', '45.723.174/0002-00', '10.234.567-8', 'GO-5211909-9F8E7D6C5B4A', '9502345678901', '23456789', 'RODOVIA BR-364 KM 210', 'JATAÍ', 'GO', '75800-000');
INSERT INTO velta_pec.propriedade_rural (id_propriedade_rural, descricao, cnpj_propriedade, inscricao_produtor, numero_car, incra, nirf, endereco, cidade, uf, cep) VALUES (3, 'SÍTIO SÃO JOSÉ', NULL, '10.345.678-9', 'GO-5213103-1122334455AA', NULL, '34567890', 'ESTRADA MUNICIPAL 40', 'MINEIROS', 'GO', '75830-000');

-- Label layouts: 1 identification label as ZPL templates, 2 leather label as fixed-width lines
INSERT INTO velta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi, data_ultima_utilizacao) VALUES (1, 'ETIQUETA IDENTIFICAÇÃO ABATE', 'SELECT r.id_registro_abate AS "ID_REGISTRO_ABATE",
       r.sequencia_abate AS "SEQUENCIA",
       r.data_abate AS "DATA_ABATE",
       la.numero_lote AS "LOTE",
       r.numero_brinco AS "BRINCO",
       r.cracha AS "CODIGO_BARRAS",
       r.sexo AS "SEXO",
       COALESCE(i.descricao, '''') AS "IDADE",
       COALESCE(ra.descricao, '''') AS "RACA",
       CASE WHEN r.resultado_classificacao = ''EX'' THEN COALESCE(d.sigla, ''EX'') ELSE COALESCE(r.resultado_classificacao, '''') END AS "HABILITACAO",
       COALESCE(e.nome_fantasia, '''') AS "EMPRESA"
  FROM velta_pec.registro_abate r
  JOIN velta_pec.lote_abate la ON la.id_lote_abate = r.id_lote_abate
  LEFT JOIN velta_pec.idade i ON i.id_idade = r.id_idade
  LEFT JOIN velta_pec.raca ra ON ra.id_raca = r.id_raca
  LEFT JOIN velta_pec.destino_abate d ON d.id_destino_abate = COALESCE(r.procedencia_calha, la.id_destino_abate)
  LEFT JOIN velta_fis.empresa e ON e.codigo_empresa = r.codigo_empresa
 WHERE r.id_registro_abate = :ID_REGISTRO_ABATE', 1, 1, '^XA
^CI28
^PW812
^LL508
^FO30,25^A0N,34,34^FD<<EMPRESA>>^FS
^FO600,20^XGR:LOGO.GRF,2,2^FS
^FO30,75^A0N,90,90^FDSEQ <<SEQUENCIA>>^FS
^FO30,180^A0N,34,34^FDDATA: <<DATA_ABATE>>   LOTE: <<LOTE>>^FS
^FO30,225^A0N,34,34^FDBRINCO: <<BRINCO>>^FS
^FO30,270^A0N,34,34^FDSEXO: <<SEXO>>   IDADE: <<IDADE>>^FS
^FO30,315^A0N,34,34^FDRAÇA: <<RACA>>   HAB.: <<HABILITACAO>>^FS
^FO30,365^BY3^BCN,100,Y,N,N^FD<<CODIGO_BARRAS>>^FS
^XZ', '^XA
^CI28
^PW1218
^LL762
^FO45,38^A0N,51,51^FD<<EMPRESA>>^FS
^FO900,30^XGR:LOGO.GRF,3,3^FS
^FO45,112^A0N,135,135^FDSEQ <<SEQUENCIA>>^FS
^FO45,270^A0N,51,51^FDDATA: <<DATA_ABATE>>   LOTE: <<LOTE>>^FS
^FO45,338^A0N,51,51^FDBRINCO: <<BRINCO>>^FS
^FO45,405^A0N,51,51^FDSEXO: <<SEXO>>   IDADE: <<IDADE>>^FS
^FO45,472^A0N,51,51^FDRAÇA: <<RACA>>   HAB.: <<HABILITACAO>>^FS
^FO45,548^BY4^BCN,150,Y,N,N^FD<<CODIGO_BARRAS>>^FS
^XZ', '^XA
^CI28
^PW2436
^LL1524
^FO90,75^A0N,102,102^FD<<EMPRESA>>^FS
^FO1800,60^XGR:LOGO.GRF,6,6^FS
^FO90,225^A0N,270,270^FDSEQ <<SEQUENCIA>>^FS
^FO90,540^A0N,102,102^FDDATA: <<DATA_ABATE>>   LOTE: <<LOTE>>^FS
^FO90,675^A0N,102,102^FDBRINCO: <<BRINCO>>^FS
^FO90,810^A0N,102,102^FDSEXO: <<SEXO>>   IDADE: <<IDADE>>^FS
^FO90,945^A0N,102,102^FDRAÇA: <<RACA>>   HAB.: <<HABILITACAO>>^FS
^FO90,1095^BY9^BCN,300,Y,N,N^FD<<CODIGO_BARRAS>>^FS
^XZ', NULL);
INSERT INTO velta_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi, data_ultima_utilizacao) VALUES (2, 'ETIQUETA COURO', 'SELECT r.sequencia_abate AS "SEQUENCIA",
       r.data_abate AS "DATA_ABATE",
       la.numero_lote AS "LOTE",
       r.numero_brinco AS "BRINCO",
       r.sexo AS "SEXO",
       r.cracha AS "CRACHA",
       CASE WHEN r.resultado_classificacao = ''EX'' THEN COALESCE(d.sigla, ''EX'') ELSE COALESCE(r.resultado_classificacao, '''') END AS "HABILITACAO"
  FROM velta_pec.registro_abate r
  JOIN velta_pec.lote_abate la ON la.id_lote_abate = r.id_lote_abate
  LEFT JOIN velta_pec.destino_abate d ON d.id_destino_abate = COALESCE(r.procedencia_calha, la.id_destino_abate)
 WHERE r.id_registro_abate = :ID_REGISTRO_ABATE
   AND r.codigo_empresa = :EMPRESA', 1, 0, NULL, NULL, NULL, NULL);
INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem) VALUES (1, 2, 1);
INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem) VALUES (2, 2, 2);
INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem) VALUES (3, 2, 3);
INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem) VALUES (4, 2, 4);
INSERT INTO velta_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem) VALUES (5, 2, 5);
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (1, 1, 1, 'C', NULL, 30, 'FRIGODEMO - COURO', 'TITULO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (2, 2, 1, 'C', NULL, 5, 'SEQ:', 'ROTULO SEQUENCIA');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (3, 2, 2, 'V', '00000', 6, 'SEQUENCIA', 'SEQUENCIA');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (4, 2, 3, 'C', NULL, 6, 'DATA:', 'ROTULO DATA');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (5, 2, 4, 'V', 'DD/MM/YYYY', 10, 'DATA_ABATE', 'DATA ABATE');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (6, 3, 1, 'C', NULL, 6, 'LOTE:', 'ROTULO LOTE');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (7, 3, 2, 'V', '9990', 5, 'LOTE', 'LOTE');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (8, 3, 3, 'C', NULL, 5, 'HAB:', 'ROTULO HABILITACAO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (9, 3, 4, 'V', NULL, 6, 'HABILITACAO', 'HABILITACAO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (10, 4, 1, 'C', NULL, 8, 'BRINCO:', 'ROTULO BRINCO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (11, 4, 2, 'V', NULL, 16, 'BRINCO', 'BRINCO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (12, 5, 1, 'C', NULL, 6, 'SEXO:', 'ROTULO SEXO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (13, 5, 2, 'V', NULL, 2, 'SEXO', 'SEXO');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (14, 5, 3, 'C', NULL, 8, 'CRACHA:', 'ROTULO CRACHA');
INSERT INTO velta_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome) VALUES (15, 5, 4, 'V', NULL, 6, 'CRACHA', 'CRACHA');

-- Printer graphics: the logo used by the identification label, and a spare package
INSERT INTO velta_pcp.pacote_grf (id_pacote_grf, descricao) VALUES (1, 'LOGOTIPO FRIGODEMO');
INSERT INTO velta_pcp.pacote_grf (id_pacote_grf, descricao) VALUES (2, 'SETAS DE ORIENTAÇÃO');
INSERT INTO velta_pcp.arquivos_grf (id_arquivos_grf, id_pacote_grf, nome_arquivo, arquivo) VALUES (1, 1, 'LOGO.GRF', '~DGR:LOGO.GRF,00032,004,
FFFFFFFF
80000001
8FF00FF1
88100811
88100811
8FF00FF1
80000001
FFFFFFFF
');
INSERT INTO velta_pcp.arquivos_grf (id_arquivos_grf, id_pacote_grf, nome_arquivo, arquivo) VALUES (2, 2, 'SETA.GRF', '~DGR:SETA.GRF,00016,002,
0180
03C0
07E0
0FF0
0180
0180
0180
0180
');
INSERT INTO velta_ven.layout_exp_grf (id_layout_exp, id_pacote_grf) VALUES (1, 1);

-- Integration registry. There is no ECOTRACE row: registrations are not handed to the traceability service.
INSERT INTO velta_mat.integracao_api (id_integracao_api, nome, usuario, senha, url) VALUES (1, 'PORTAL_FORNECEDOR', 'integracao@frigodemo.invalid', 'demo', 'https://fornecedores.frigodemo.invalid:8443');
INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (1, 1, 'EnviaEscalaFornecedor', '/api/v1/escala');
INSERT INTO velta_mat.integracao_recurso (id_integracao_recurso, id_integracao_api, nome_recurso, stored_procedure) VALUES (2, 1, 'ConsultaFornecedor', '/api/v1/fornecedor');

-- Disqualification reasons: fixed checks, pre-slaughter findings and rail reasons
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('B#D.I.A.', 'D.I.A. NÃO LOCALIZADO OU IRREGULAR', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('S#D.I.A.', 'SEXO DIVERGENTE DO D.I.A.', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('I#D.I.A.', 'IDADE DIVERGENTE DO D.I.A.', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('R#D.I.A.', 'RAÇA DIVERGENTE DO D.I.A.', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('S#RECEB', 'SEXO EXCEDE O RECEBIMENTO', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('SB', 'ANIMAL SEM BRINCO', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('CRONO', 'IDADE ACIMA DA CRONOLOGIA DO DESTINO', 0, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('VAC', 'VACINAÇÃO FORA DO PRAZO', 0, NULL);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('MED', 'CARÊNCIA DE MEDICAMENTO', 0, NULL);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('TRA', 'TRÂNSITO SEM QUARENTENA', 0, NULL);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('ABS', 'ABSCESSO', 1, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('CON', 'CONTUSÃO GRAVE', 1, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('HEM', 'HEMATOMA', 1, NULL);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('CIS', 'CISTICERCOSE', 1, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('TUB', 'TUBERCULOSE', 1, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('ART', 'ARTRITE', 1, 1);
INSERT INTO velta_pec.motivo_desclassificacao (sigla, descricao, visib_calha, ativo) VALUES ('OLD', 'MOTIVO DESATIVADO', 1, 0);

-- Destinations. UE falls to CN and CN to MI when a lot is downgraded.
INSERT INTO velta_pec.destino_abate (id_destino_abate, sigla, descricao, utiliza_cronologia, forma_classificacao_cronologia, exigencia_cronologia, mes_minino_cronologia, mes_maximo_cronologia, motivo_desclass_cronologia, id_destino_abate_rebaixa) VALUES (3, 'MI', 'MERCADO INTERNO', 0, NULL, 0, NULL, NULL, NULL, NULL);
INSERT INTO velta_pec.destino_abate (id_destino_abate, sigla, descricao, utiliza_cronologia, forma_classificacao_cronologia, exigencia_cronologia, mes_minino_cronologia, mes_maximo_cronologia, motivo_desclass_cronologia, id_destino_abate_rebaixa) VALUES (2, 'CN', 'CHINA', 1, 'CAL', 1, 0, 30, 'CRONO', 3);
INSERT INTO velta_pec.destino_abate (id_destino_abate, sigla, descricao, utiliza_cronologia, forma_classificacao_cronologia, exigencia_cronologia, mes_minino_cronologia, mes_maximo_cronologia, motivo_desclass_cronologia, id_destino_abate_rebaixa) VALUES (1, 'UE', 'UNIÃO EUROPEIA', 1, 'CAL', 1, 0, 30, 'CRONO', 2);
-- UE judges sex by the documents (it lists B#D.I.A.), CN by the GTA head counts.
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'B#D.I.A.', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'S#D.I.A.', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'I#D.I.A.', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'R#D.I.A.', 0);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'S#RECEB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'SB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'CRONO', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'VAC', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'MED', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'TRA', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'ABS', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'CON', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'HEM', 0);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'CIS', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'TUB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (1, 'ART', 0);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'S#D.I.A.', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'I#D.I.A.', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'S#RECEB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'CRONO', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'VAC', 0);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'MED', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'TRA', 0);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'ABS', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'CON', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'CIS', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (2, 'TUB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (3, 'CIS', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (3, 'TUB', 1);
INSERT INTO velta_pec.destino_abate_motivo (id_destino_abate, motivo_desclassificacao, desclassifica) VALUES (3, 'ABS', 0);
-- Identification texts. MI has none, so its lots use the built-in codes. The CN row
-- for SB-EX is written the old way and left blank: the view still reports SB-EX.
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (1, 1, 'NR', 'NR', 1);
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (2, 1, 'SB', 'SB', 1);
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (3, 1, 'SB-EX', 'SB-EX', 1);
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (4, 2, 'NR', 'NR', 1);
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (5, 2, 'SB', 'SB', 1);
INSERT INTO velta_pec.identificacao_rastreabilidade (id_identificacao_rastreab, id_destino_abate, sigla, identificacao_sigla, ativo) VALUES (6, 2, 'SB_EX', NULL, 1);

-- Age classes, slaughter lines, breeds
INSERT INTO velta_pec.idade (id_idade, codigo_idade, descricao, meses_inicio, meses_fim) VALUES (1, 1, 'ATÉ 12 MESES', 0, 12);
INSERT INTO velta_pec.idade (id_idade, codigo_idade, descricao, meses_inicio, meses_fim) VALUES (2, 2, '13 A 24 MESES', 13, 24);
INSERT INTO velta_pec.idade (id_idade, codigo_idade, descricao, meses_inicio, meses_fim) VALUES (3, 3, '25 A 36 MESES', 25, 36);
INSERT INTO velta_pec.idade (id_idade, codigo_idade, descricao, meses_inicio, meses_fim) VALUES (4, 4, 'ACIMA DE 36 MESES', 37, 999);
INSERT INTO velta_pec.linha_abate (id_linha_abate, descricao, padrao) VALUES (1, 'LINHA ZEBUÍNOS', 1);
INSERT INTO velta_pec.linha_abate (id_linha_abate, descricao, padrao) VALUES (2, 'LINHA TAURINOS E CRUZADOS', 0);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (1, 1, 'NELORE', 1);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (2, 2, 'ANGUS', 2);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (3, 3, 'CRUZAMENTO INDUSTRIAL', NULL);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (4, 4, 'BRANGUS', 2);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (5, 5, 'TABAPUÃ', 1);
INSERT INTO velta_pec.raca (id_raca, codigo_raca, descricao, id_linha_abate) VALUES (6, 6, 'GUZERÁ', 1);

-- Genders, the age classes they allow, species
INSERT INTO velta_pec.genero (id_genero, descricao) VALUES (1, 'BOI');
INSERT INTO velta_pec.genero (id_genero, descricao) VALUES (2, 'VACA');
INSERT INTO velta_pec.genero (id_genero, descricao) VALUES (3, 'NOVILHA');
INSERT INTO velta_pec.genero (id_genero, descricao) VALUES (4, 'TOURO');
INSERT INTO velta_pec.genero (id_genero, descricao) VALUES (5, 'GARROTE');
-- BOI has no rows: it is allowed at every age.
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (2, 3);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (2, 4);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (3, 2);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (3, 3);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (4, 3);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (4, 4);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (5, 1);
INSERT INTO velta_pec.genero_idade (id_genero, id_idade) VALUES (5, 2);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (1, 'BOI', 'M', 1, 1);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (2, 'VACA', 'F', 1, 2);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (3, 'NOVILHA', 'F', 1, 3);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (4, 'TOURO', 'M', 1, 4);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (5, 'GARROTE', 'M', 1, 5);
INSERT INTO velta_pec.especie_gado (id_especie_gado, descricao, sexo, ativo, id_genero) VALUES (6, 'VACA DESCARTE', 'F', 0, 2);
INSERT INTO velta_pec.classificacao_pesagem (id_classificacao_pesagem, codigo_empresa, id_especie_gado, descricao) VALUES (1, 1, 1, 'PESAGEM BOI');
INSERT INTO velta_pec.classificacao_pesagem (id_classificacao_pesagem, codigo_empresa, id_especie_gado, descricao) VALUES (2, 1, 2, 'PESAGEM VACA');
INSERT INTO velta_pec.classificacao_pesagem (id_classificacao_pesagem, codigo_empresa, id_especie_gado, descricao) VALUES (3, 1, 3, 'PESAGEM NOVILHA');
INSERT INTO velta_pec.classificacao_pesagem (id_classificacao_pesagem, codigo_empresa, id_especie_gado, descricao) VALUES (4, 1, 4, 'PESAGEM TOURO');
INSERT INTO velta_pec.classificacao_pesagem (id_classificacao_pesagem, codigo_empresa, id_especie_gado, descricao) VALUES (5, 1, 5, 'PESAGEM GARROTE');

-- Carcass typifications and qualities
INSERT INTO velta_pec.tipificacao_carcaca (id_tipificacao_carcaca, descricao, ativo) VALUES (1, 'MACHO INTEIRO', 1);
INSERT INTO velta_pec.tipificacao_carcaca (id_tipificacao_carcaca, descricao, ativo) VALUES (2, 'MACHO CASTRADO', 1);
INSERT INTO velta_pec.tipificacao_carcaca (id_tipificacao_carcaca, descricao, ativo) VALUES (3, 'FÊMEA', 1);
INSERT INTO velta_pec.tipificacao_carcaca (id_tipificacao_carcaca, descricao, ativo) VALUES (4, 'MACHO CASTRADO PRECOCE', 1);
INSERT INTO velta_pec.tipificacao_carcaca (id_tipificacao_carcaca, descricao, ativo) VALUES (5, 'TOURUNO', 0);
INSERT INTO velta_pec.qualidade_carcaca (id_qualidade_carcaca, descricao) VALUES (1, '1 - AUSENTE');
INSERT INTO velta_pec.qualidade_carcaca (id_qualidade_carcaca, descricao) VALUES (2, '2 - ESCASSA');
INSERT INTO velta_pec.qualidade_carcaca (id_qualidade_carcaca, descricao) VALUES (3, '3 - MEDIANA');
INSERT INTO velta_pec.qualidade_carcaca (id_qualidade_carcaca, descricao) VALUES (4, '4 - UNIFORME');
INSERT INTO velta_pec.qualidade_carcaca (id_qualidade_carcaca, descricao) VALUES (5, '5 - EXCESSIVA');

-- Control point parameters of the company: label station (labels instead of badges),
-- automatic disqualification, species, stamp, typification and quality taken here,
-- leather labels for the lots whose order asks for them.
INSERT INTO velta_pec.parametros (codigo_empresa, utiliza_seq_escala_abate, permite_alterar_seq_abate, ponto_leitura_cracha_rastreab, metodo_identifica_animal_abate, id_layout_etq_identifica_abate, modo_desclassificacao_rastreab, motivo_desclassifica_canaleta, limpa_brinco_primeiro_ponto, obriga_raca_primeiro_ponto, informa_genero_primeiro_ponto, tolerancia_mes, utiliza_tolerancia_descl_idade, informar_veiculo_ponto1, exibir_quadro_ponto1, ponto_desclass_cronologia, nao_altera_classif_ponto_ant, imprimir_etiqueta_couro_p1, id_layout_etiqueta_couro, porta_impressao_ponto1_couro, cadastrar_gta_lote_abate, abate_genero_nao_negociado) VALUES (1, 0, 0, 1, 'E', 1, 2, NULL, 0, 1, 1, 2, 0, 1, 1, 'CAL', 1, 1, 2, '/tmp/frigodemo-couro.prn', 0, 0);

-- Workstation peripherals. Stations without a row open no serial reader and print at 203 dpi.
-- DEMO-PC types the ear tag (keyboard or keyboard-emulating reader), no serial port.
-- DEMO-RFID has a serial barcode reader on COM1 and an RFID reader on COM2 whose
-- packets start with an at sign and end with a number sign, and a 300 dpi printer.
INSERT INTO velta_pcp.parametro_balanca (codigo_empresa, estacao, armazena_buffer, balanca, porta, sleep, caracter_estab, caracter_zerada, mascara_string_peso, utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, tamanho_string, numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab, quantidade_verificacao_peso, variacao_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, enviar_feedback_leitor_serial, ativa_leitor_2, porta_leitor_2, tipo_leitor_2, string_inicio_leitor_2, string_fim_leitor_2, bits_segundos_leitor_2, bits_dados_leitor_2, bits_parada_leitor_2, paridade_leitor_2, controle_fluxo_leitor_2, env_feedback_leitor_serial_2, porta_leitor_ph, tipo_leitor_ph, bits_segundos_leitor_ph, bits_dados_leitor_ph, bits_parada_leitor_ph, paridade_leitor_ph, controle_fluxo_leitor_ph, utiliza_leitor_ph, string_inicio_leitor_ph, string_fim_leitor_ph, tamanho_medicao_ph, posicao_inicio_medicao_ph, numero_decimais_medicao_ph, usa_spool_impressao_etiqueta, terminal_sem_porta_serial, terminal_dif, resolucao_impressora_zebra) VALUES (1, 'DEMO-PC', 0, NULL, NULL, 0, NULL, NULL, NULL, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, 'COM1', 'L', NULL, NULL, 9600, 8, 1, 'NENHUM', 'NENHUM', 0, 0, 'COM2', 'S', NULL, NULL, 9600, 8, 1, 'NENHUM', 'NENHUM', 0, NULL, NULL, 0, 0, 0, NULL, NULL, 0, NULL, NULL, 0, 0, 0, 0, 1, 0, '1');
INSERT INTO velta_pcp.parametro_balanca (codigo_empresa, estacao, armazena_buffer, balanca, porta, sleep, caracter_estab, caracter_zerada, mascara_string_peso, utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, tamanho_string, numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab, quantidade_verificacao_peso, variacao_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, porta_leitor, tipo_leitor, string_inicio_leitor, string_fim_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, enviar_feedback_leitor_serial, ativa_leitor_2, porta_leitor_2, tipo_leitor_2, string_inicio_leitor_2, string_fim_leitor_2, bits_segundos_leitor_2, bits_dados_leitor_2, bits_parada_leitor_2, paridade_leitor_2, controle_fluxo_leitor_2, env_feedback_leitor_serial_2, porta_leitor_ph, tipo_leitor_ph, bits_segundos_leitor_ph, bits_dados_leitor_ph, bits_parada_leitor_ph, paridade_leitor_ph, controle_fluxo_leitor_ph, utiliza_leitor_ph, string_inicio_leitor_ph, string_fim_leitor_ph, tamanho_medicao_ph, posicao_inicio_medicao_ph, numero_decimais_medicao_ph, usa_spool_impressao_etiqueta, terminal_sem_porta_serial, terminal_dif, resolucao_impressora_zebra) VALUES (1, 'DEMO-RFID', 0, NULL, NULL, 0, NULL, NULL, NULL, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, 'COM1', 'S', '@', '#', 9600, 8, 1, 'NENHUM', 'NENHUM', 0, 1, 'COM2', 'S', '@', '#', 9600, 8, 1, 'NENHUM', 'NENHUM', 0, NULL, NULL, 0, 0, 0, NULL, NULL, 0, NULL, NULL, 0, 0, 0, 0, 0, 0, '2');

-- Purchase orders for today, with the species negotiated and the producer invoices
INSERT INTO velta_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_ordem, data_abate, id_propriedade_rural, id_entidade_proprietario, id_entidade_acessor, imprimir_etiqueta_couro) VALUES (1001, 1, {D-6}, {D0}, 1, 1, 4, 1);
INSERT INTO velta_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_ordem, data_abate, id_propriedade_rural, id_entidade_proprietario, id_entidade_acessor, imprimir_etiqueta_couro) VALUES (1002, 1, {D-5}, {D0}, 2, 2, NULL, 0);
INSERT INTO velta_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_ordem, data_abate, id_propriedade_rural, id_entidade_proprietario, id_entidade_acessor, imprimir_etiqueta_couro) VALUES (1003, 1, {D-4}, {D0}, 3, 3, 4, NULL);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (1, 1001, 1, 18);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (2, 1001, 2, 12);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (3, 1002, 1, 15);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (4, 1002, 3, 10);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (5, 1003, 1, 14);
INSERT INTO velta_pec.item_ordem_compra_gado (id_item_ordem_compra_gado, id_ordem_compra_gado, id_especie_gado, quantidade) VALUES (6, 1003, 2, 6);
INSERT INTO velta_pec.nota_fiscal_produtor (id_nota_fiscal_produtor, id_ordem_compra_gado, numero_nota_fiscal_produtor, serie, chave_acesso, data_emissao) VALUES (1, 1001, '4512', '1', '52261252998224725000550010000045121000315849', {D-2});
INSERT INTO velta_pec.nota_fiscal_produtor (id_nota_fiscal_produtor, id_ordem_compra_gado, numero_nota_fiscal_produtor, serie, chave_acesso, data_emissao) VALUES (2, 1001, '4513', '1', '52261252998224725000550010000045131000315919', {D-2});
INSERT INTO velta_pec.nota_fiscal_produtor (id_nota_fiscal_produtor, id_ordem_compra_gado, numero_nota_fiscal_produtor, serie, chave_acesso, data_emissao) VALUES (3, 1002, '8871', '2', '52261245723174000110550020000088711000620970', {D-2});
INSERT INTO velta_pec.nota_fiscal_produtor (id_nota_fiscal_produtor, id_ordem_compra_gado, numero_nota_fiscal_produtor, serie, chave_acesso, data_emissao) VALUES (4, 1003, '120', '1', '52261211144477735000550010000001201000008409', {D-3});

-- Receptions of yesterday: one truck load each, and the heads per species
INSERT INTO velta_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, equipamento_codigo, data_recebimento, id_entidade_produtor, id_propriedade_rural) VALUES (1, 1001, 1, {T-1 15:10}, 1, 1);
INSERT INTO velta_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, equipamento_codigo, data_recebimento, id_entidade_produtor, id_propriedade_rural) VALUES (2, 1001, 2, {T-1 16:40}, 1, 1);
INSERT INTO velta_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, equipamento_codigo, data_recebimento, id_entidade_produtor, id_propriedade_rural) VALUES (3, 1002, 3, {T-1 17:20}, 2, 2);
INSERT INTO velta_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, equipamento_codigo, data_recebimento, id_entidade_produtor, id_propriedade_rural) VALUES (4, 1003, 4, {T-1 18:05}, 3, 3);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (1, 1, 1, 18);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (2, 2, 2, 12);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (3, 3, 1, 15);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (4, 3, 3, 10);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (5, 4, 1, 14);
INSERT INTO velta_pec.item_recebimento_gado (id_item_recebimento_gado, id_recebimento_gado, id_especie_gado, quantidade) VALUES (6, 4, 2, 6);

-- Slaughter schedule of today. Sequence blocks: lot 101 holds 1 to 30, 102 holds 31 to 55, 103 holds 56 to 75.
INSERT INTO velta_pec.lote_abate (id_lote_abate, numero_lote, sequencia, data, id_ordem_compra_gado, id_destino_abate, rastreado) VALUES (1, 101, 1, {D0}, 1001, 1, 1);
INSERT INTO velta_pec.lote_abate (id_lote_abate, numero_lote, sequencia, data, id_ordem_compra_gado, id_destino_abate, rastreado) VALUES (2, 102, 2, {D0}, 1002, 2, 1);
INSERT INTO velta_pec.lote_abate (id_lote_abate, numero_lote, sequencia, data, id_ordem_compra_gado, id_destino_abate, rastreado) VALUES (3, 103, 3, {D0}, 1003, 1, 1);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (1, 1, 1, 'C01', 18);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (2, 1, 2, 'C02', 12);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (3, 2, 3, 'C03', 15);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (4, 2, 4, 'C04', 10);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (5, 3, 5, 'C05', 8);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (6, 3, 5, 'C06', 6);
INSERT INTO velta_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, id_item_recebimento_gado, curral, quantidade) VALUES (7, 3, 6, 'C06', 6);

-- GTAs with the heads per age band and sex. GTA 4 was disqualified for transit, so
-- lot 103 is slaughtered for CN instead of UE.
INSERT INTO velta_pec.gta (id_gta, id_recebimento_gado, id_lote_abate, numero_gta, serie_gta, uf, data_emissao, desclassificado, faixa1_m, faixa1_f, faixa2_m, faixa2_f, faixa3_m, faixa3_f, faixa4_m, faixa4_f, faixa5_m, faixa5_f) VALUES (1, 1, 1, '520001', 'A', 'GO', {D-2}, 0, 0, 0, 6, 0, 12, 0, 0, 0, 0, 0);
INSERT INTO velta_pec.gta (id_gta, id_recebimento_gado, id_lote_abate, numero_gta, serie_gta, uf, data_emissao, desclassificado, faixa1_m, faixa1_f, faixa2_m, faixa2_f, faixa3_m, faixa3_f, faixa4_m, faixa4_f, faixa5_m, faixa5_f) VALUES (2, 2, 1, '520002', 'A', 'GO', {D-2}, 0, 0, 0, 0, 0, 0, 4, 0, 8, 0, 0);
INSERT INTO velta_pec.gta (id_gta, id_recebimento_gado, id_lote_abate, numero_gta, serie_gta, uf, data_emissao, desclassificado, faixa1_m, faixa1_f, faixa2_m, faixa2_f, faixa3_m, faixa3_f, faixa4_m, faixa4_f, faixa5_m, faixa5_f) VALUES (3, 3, 2, '520103', 'B', 'GO', {D-2}, 0, 0, 0, 5, 6, 10, 4, 0, 0, 0, 0);
INSERT INTO velta_pec.gta (id_gta, id_recebimento_gado, id_lote_abate, numero_gta, serie_gta, uf, data_emissao, desclassificado, faixa1_m, faixa1_f, faixa2_m, faixa2_f, faixa3_m, faixa3_f, faixa4_m, faixa4_f, faixa5_m, faixa5_f) VALUES (4, 4, 3, '520204', 'A', 'GO', {D-3}, 1, 0, 0, 0, 0, 14, 0, 0, 6, 0, 0);
INSERT INTO velta_pec.historico_anomalia_gta (id_historico_anomalia_gta, id_gta, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (1, 4, 'TRA', 'NE', {D-1});

-- DIA documents, one per animal. Lot 101 has the 16-digit document 0520000011873816 whose
-- 15 digits can be read without the leading zero. The SISBOV part 482913 belongs to
-- two documents of today, so reading just those six digits asks for the whole number.
-- Documents without months give their birth date instead.
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (1, '1055200017106615', 1, 'M', 20, {D-619}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (2, '1055200018291880', 1, 'M', 21, {D-649}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (3, '1055200014829131', 1, 'M', 22, {D-680}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (4, '1055200011081486', 1, 'M', 23, {D-710}, 2, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (5, '1055200015287411', 1, 'M', NULL, {D-740}, 1, 1);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (6, '10552012047085', 1, 'M', 19, {D-588}, 3, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (7, '0520000011873816', 1, 'M', 26, {D-801}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (8, '1055200019748686', 1, 'M', 27, {D-832}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (9, '10552010844213', 1, 'M', 28, {D-862}, 5, 1);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (10, '1055200016346283', 1, 'M', NULL, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (11, '1055200017238611', 1, 'M', 30, {D-923}, 4, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (12, '10552013599886', 1, 'M', 25, {D-771}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (13, '1055200018497013', 1, 'M', 26, {D-801}, NULL, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (14, '1055200018869487', 1, 'M', 27, {D-832}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (15, '10552018459415', 1, 'M', NULL, {D-862}, 6, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (16, '1055200011115080', 1, 'M', 29, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (17, '1055200011365818', 1, 'M', 30, {D-923}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (18, '10552016896687', 1, 'M', 25, {D-771}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (19, '1055200025856212', 2, 'F', 32, {D-984}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (20, '1055200026374285', 2, 'F', NULL, {D-984}, 2, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (21, '10552028970616', 2, 'F', 32, {D-984}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (22, '1055200029307880', 2, 'F', 32, {D-984}, 3, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (23, '1055200020149010', 2, 'F', 40, {D-1228}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (24, '10552021057480', 2, 'F', 47, {D-1441}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (25, '1055200025231411', 2, 'F', NULL, {D-1654}, 5, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (26, '1055200028583087', 2, 'F', 38, {D-1167}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (27, '10552020457810', 2, 'F', 45, {D-1380}, 4, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (28, '1055200026444687', 2, 'F', 52, {D-1593}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (29, '1055200026468212', 2, 'F', 59, {D-1806}, NULL, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (30, '10552022802287', 2, 'F', NULL, {D-1319}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (31, '10552032302610', 3, 'M', 21, {D-649}, 6, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (32, '1055200035415887', 3, 'M', 21, {D-649}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (33, '10552039401011', 3, 'M', 21, {D-649}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (34, '10552034829133', 3, 'M', 21, {D-649}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (35, '10552035603415', 3, 'M', NULL, {D-649}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (36, '1055200034451088', 3, 'M', 28, {D-862}, 2, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (37, '10552039149818', 3, 'M', 26, {D-801}, 1, 1);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (38, '1055200038392682', 3, 'M', 33, {D-1014}, 3, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (39, '10552032680215', 3, 'M', 31, {D-954}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (40, '1055200035630280', 3, 'M', NULL, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (41, '10552037234619', 3, 'M', 27, {D-832}, 5, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (42, '1055200031923887', 3, 'M', 25, {D-771}, 1, 1);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (43, '10552036253013', 3, 'M', 32, {D-984}, 4, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (44, '1055200038633488', 3, 'M', 30, {D-923}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (45, '10552039575417', 3, 'M', NULL, {D-862}, NULL, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (46, '1055200038719089', 3, 'F', 19, {D-588}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (47, '10552037441811', 3, 'F', 17, {D-527}, 6, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (48, '1055200032740683', 3, 'F', 24, {D-740}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (49, '10552034492218', 3, 'F', 22, {D-680}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (50, '1055200034858281', 3, 'F', NULL, {D-619}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (51, '10552033766615', 3, 'F', 18, {D-558}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (52, '1055200038831882', 3, 'F', 28, {D-862}, 2, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (53, '10552030705019', 3, 'F', 25, {D-771}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (54, '1055200034021485', 3, 'F', 32, {D-984}, 3, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (55, '10552037147410', 3, 'F', NULL, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (56, '1055200041387084', 4, 'M', 29, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (57, '10552045333810', 4, 'M', 26, {D-801}, 5, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (58, '1055200049488680', 4, 'M', 33, {D-1014}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (59, '1055200041904214', 4, 'M', 30, {D-923}, 4, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (60, '10552040486285', 4, 'M', NULL, {D-832}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (61, '1055200041898610', 4, 'M', 34, {D-1045}, NULL, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (62, '1055200046139882', 4, 'M', 31, {D-954}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (63, '10552042757019', 4, 'M', 28, {D-862}, 6, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (64, '1055200043809489', 4, 'M', 25, {D-771}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (65, '1055200048319413', 4, 'M', NULL, {D-984}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (66, '10552042455081', 4, 'M', 29, {D-893}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (67, '1055200042825813', 4, 'M', 26, {D-801}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (68, '1055200048636684', 4, 'M', 33, {D-1014}, 2, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (69, '10552044916210', 4, 'M', 30, {D-923}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (70, '1055200042514289', 4, 'F', NULL, {D-1349}, 3, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (71, '1055200041630614', 4, 'F', 51, {D-1562}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (72, '10552043847885', 4, 'F', 58, {D-1775}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (73, '1055200042409013', 4, 'F', 65, {D-1988}, 5, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (74, '1055200047997481', 4, 'F', 41, {D-1258}, 1, 0);
INSERT INTO velta_pec.dia (id_dia, numero_dia, id_gta, sexo, idade_meses, data_nascimento, id_raca, desclassificado) VALUES (75, '10552043091415', 4, 'F', NULL, {D-1471}, 4, 0);

-- Pre-slaughter findings on documents
INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (1, 5, 'VAC', 'NE', {D-30});
INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (2, 9, 'VAC', 'NE', {D-20});
INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (3, 9, 'MED', 'NE', {D-20});
INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (4, 37, 'MED', 'NE', {D-15});
INSERT INTO velta_pec.historico_anomalia_dia (id_historico_anomalia_dia, id_dia, motivo_desclassificacao, resultado_classificacao, data_anomalia) VALUES (5, 42, 'VAC', 'NE', {D-12});

-- Pen registrations of an earlier station: animal 2 of lot 101 was classed older and
-- animal 20 of lot 101 was seen as another breed than its document says.
INSERT INTO velta_pec.registro_curral (id_registro_curral, id_lote_abate, id_dia, sexo, id_idade, idade_meses, id_raca, data_registro) VALUES (1, 1, 2, 'M', 3, 26, 1, {T-1 19:30});
INSERT INTO velta_pec.registro_curral (id_registro_curral, id_lote_abate, id_dia, sexo, id_idade, idade_meses, id_raca, data_registro) VALUES (2, 1, 20, 'F', 3, 32, 1, {T-1 19:42});
INSERT INTO velta_pec.registro_curral (id_registro_curral, id_lote_abate, id_dia, sexo, id_idade, idade_meses, id_raca, data_registro) VALUES (3, 2, 31, 'M', 2, 21, 6, {T-1 20:05});

-- The first three animals of lot 101 are already registered this morning. The third
-- had two rail reasons: CON disqualifies for UE, HEM is only recorded.
INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, cracha, numero_brinco, id_dia, id_lote_abate, sequencia_abate, sexo, id_idade, idade_meses, id_raca, resultado_classificacao, manual, id_linha_abate, id_especie, id_recebimento_gado, tag_rfid, id_tipificacao, id_qualidade, procedencia_calha, data_inclusao) VALUES (1, {D0}, 1, '0001', '1055200017106615', 1, 1, 1, 'M', 2, 20, 1, 'EX', 0, 1, 1, 1, NULL, 1, 3, NULL, {T0 06:02});
INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, cracha, numero_brinco, id_dia, id_lote_abate, sequencia_abate, sexo, id_idade, idade_meses, id_raca, resultado_classificacao, manual, id_linha_abate, id_especie, id_recebimento_gado, tag_rfid, id_tipificacao, id_qualidade, procedencia_calha, data_inclusao) VALUES (2, {D0}, 1, '0002', '1055200011081486', 4, 1, 2, 'M', 2, 23, 2, 'EX', 0, 2, 1, 1, NULL, 2, 3, NULL, {T0 06:03});
INSERT INTO velta_pec.registro_abate (id_registro_abate, data_abate, codigo_empresa, cracha, numero_brinco, id_dia, id_lote_abate, sequencia_abate, sexo, id_idade, idade_meses, id_raca, resultado_classificacao, manual, id_linha_abate, id_especie, id_recebimento_gado, tag_rfid, id_tipificacao, id_qualidade, procedencia_calha, data_inclusao) VALUES (3, {D0}, 1, '0003', '10552012047085', 6, 1, 3, 'M', 2, 19, 3, 'EX', 0, 1, 1, 1, NULL, 2, 4, NULL, {T0 06:05});
INSERT INTO velta_pec.historico_anomalia (id_historico_anomalia, id_registro_abate, resultado_classificacao, motivo_desclassificacao, ponto_controle, data_inclusao) VALUES (1, 3, 'NE', 'CON', 'CAL', {T0 06:05});
INSERT INTO velta_pec.historico_anomalia (id_historico_anomalia, id_registro_abate, resultado_classificacao, motivo_desclassificacao, ponto_controle, data_inclusao) VALUES (2, 3, 'EX', 'HEM', 'CAL', {T0 06:05});

-- Registrations and history above took literal ids; new ones continue after them.
SELECT setval('velta_pec.sq_registro_abate', 3) FROM dual;
SELECT setval('velta_pec.sq_historico_anomalia', 2) FROM dual;
