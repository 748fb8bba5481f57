/*
 * Gives the control point its Portuguese operator texts as compile-time constants, so screens and
 * rules can share the wording without owning or freeing a string. Some entries are whole messages.
 * Others are fragments that end in a space, a colon, a dash or an open parenthesis, or that begin
 * with punctuation, and the code showing them joins them around a runtime value. Those edge
 * characters are therefore part of the contract: trimming one runs words together in the finished
 * sentence.
 */
#pragma once
// Texts the control point shows the operator, each written once.

namespace controlpoint::mensagens {

inline constexpr const char* AguardandoBrinco = "Aguardando Leitura de Brinco ...";
inline constexpr const char* LoteEncerrado = "LOTE ENCERRADO!";
// Our own texts (the suite had none for these cases).
inline constexpr const char* DiaOcupado =
    "Outra estação está gravando neste dia. Confirme de novo (F12).";
// Unlike a busy day, where the lock wait ran out and confirming again can work, a unique violation
// may return at each try, because the next number is computed the same way from the stored rows.
// That is why this text also offers a way out through support.
inline constexpr const char* SequenciaEmUso =
    "Sequência já usada neste dia. Selecione o lote de novo (F3) e confirme; se repetir, chame o "
    "suporte.";
inline constexpr const char* AguardandoLeituraBrinco = "Aguardando Leitura do BRINCO!";
inline constexpr const char* LerBrincoAntes = "É necessário LER O BRINCO antes !";
// Differs from LerBrincoAntes only by the missing space before the exclamation mark, so the two
// don't compare equal as text.
inline constexpr const char* LerBrincoAntesSemEspaco = "É necessário LER O BRINCO antes!";
inline constexpr const char* SelecioneLote = "Selecione o Lote para informar o Brinco!";
inline constexpr const char* SequenciaEscala =
    "Está parametrizado para seguir a sequência da ESCALA DE ABATE.";
inline constexpr const char* EtiquetaNoSegundoPonto = "A Etiqueta será impressa no 2º PONTO!";
inline constexpr const char* CrachaNoSegundoPonto = "O Crachá será lido no 2º Ponto de Controle!";
inline constexpr const char* EtiquetaAoConfirmar = "A Etiqueta será impressa ao CONFIRMAR com F12!";
inline constexpr const char* InformarIdadeAntes = "É necessário informar a Idade antes !";
inline constexpr const char* IdadeNaoCadastrada = "IDADE informada não cadastrada!!";
inline constexpr const char* ExecPontoCtrl2 = "Exec no Ponto de Ctrl #2";

// Same characters as SelecioneLote; a wording change made in one doesn't reach the other.
inline constexpr const char* SelecioneLoteBrinco = "Selecione o Lote para informar o Brinco!";
// Registra ends in the outcome of this name only under per-lot numbering: when the lot's heads are
// all registered, or when the next number passes its block. A block of 20 ending at 50 starts at
// 31, so after 50 the next number, 51, is refused.
inline constexpr const char* LoteEsgotado = "Lote Esgotado !";
// The registration checks the tag within the lot, not across the day, and a blank tag matches
// nothing because its parameter is cleared to null.
inline constexpr const char* RFIDJaLido = "O Identificador RFID já foi lido neste lote!";
inline constexpr const char* InformeNumeroBrinco = "Informe o Número do BRINCO antes!";
inline constexpr const char* BrincoJaLido = "Brinco já foi lido";
inline constexpr const char* BrincoOk = "Brinco OK";
inline constexpr const char* DiaNaoLocalizado = "D.I.A. Não Localizado!";
inline constexpr const char* SemBrincoExportavel = "Animal sem Brinco - Exportável!";
inline constexpr const char* SemBrinco = "Animal Sem Brinco!";
inline constexpr const char* NaoRastreado = "Animal Não Rastreado!";
inline constexpr const char* InformeBrincoContinuar = "Informe o BRINCO para poder continuar!";
// Left open after the parenthesis: the caller supplies the value and the closing one.
inline constexpr const char* CrachaJaLido = "Crachá já lido nesta data de abate (";
inline constexpr const char* BrincoInvalido = "NÚMERO DO BRINCO INVÁLIDO!";
inline constexpr const char* CrachaInvalido = "NÚMERO DO CRACHÁ INVÁLIDO!";
// The embedded carriage returns split the message into three lines.
inline constexpr const char* MaisDeUmBrinco =
    "Operação não permitida! \rIdentificado mais de um brinco com o número informado.\rInforme o "
    "brinco inteiro.";

inline constexpr const char* SelecioneLoteConfirmar = "Selecione o LOTE para poder CONFIRMAR!";
inline constexpr const char* InformeBrincoConfirmar = "Informe o BRINCO para poder CONFIRMAR!";
inline constexpr const char* InformeCrachaConfirmar = "Informe o CRACHÁ para poder CONFIRMAR!";
inline constexpr const char* InformeSexoConfirmar = "Informe o SEXO para poder CONFIRMAR!";
inline constexpr const char* InformeIdadeConfirmar = "Informe a IDADE para poder CONFIRMAR!";
inline constexpr const char* InformeRacaConfirmar = "Informe a RAÇA para poder CONFIRMAR!";
inline constexpr const char* InformeGeneroConfirmar = "Informe o GÊNERO para poder CONFIRMAR!";
inline constexpr const char* SemClassificacaoPesagem =
    "Não existe Classificação Pesagem para o Gênero Selecionado!";
inline constexpr const char* SexoDifereGenero =
    "Sexo informado difere do Sexo do Gênero Selecionado!";
inline constexpr const char* InformeCarimboConfirmar = "Informe o CARIMBO para poder CONFIRMAR!";
// The existing sequence follows the trailing space. The registration query pads it to three
// digits, so sequence 7 reads "007".
inline constexpr const char* BrincoJaRegistrado = "Atenção! Brinco já registrado na sequência ";
inline constexpr const char* FalhaEcotrace = "Falha na Integração Ecotrace - Correlacionamento";
inline constexpr const char* Confirmado = "CONFIRMADO!";
inline constexpr const char* MensagemTecnica = "Mensagem Técnica: ";
// Our own texts for a registration that was not stored, or whose outcome is unknown.
inline constexpr const char* NaoGravadoFalhaAo = "NADA FOI GRAVADO: falha ao ";
// Closes the sentence NaoGravadoFalhaAo opens. The infinitives from TextoDaEtapa fit between them:
// "NADA FOI GRAVADO: falha ao calcular a sequência. Confirme de novo (F12)." The period lives
// here, so the step's text must not bring its own.
inline constexpr const char* NaoGravadoConfirme = ". Confirme de novo (F12).";
// For a commit whose result could not be looked up either, so it must claim neither stored nor
// lost. What is being recorded goes between this and GravacaoSemRespostaFim.
inline constexpr const char* GravacaoSemResposta = "A gravação de ";
inline constexpr const char* GravacaoSemRespostaFim =
    " ficou sem resposta do banco de dados: ela é conferida assim que a conexão voltar (nada é "
    "gravado duas "
    "vezes); até lá nenhum outro animal é lido.";
// The pending animal once settled, after "Seq. N, brinco …NNNN".
inline constexpr const char* PendenteGravada = ": GRAVADA – etiqueta impressa agora";
// Ends expecting the sequence number again, this time as the one to reprint.
inline constexpr const char* PendenteGravadaSemEtiqueta =
    ": GRAVADA – etiqueta não impressa – reimprima a seq. ";
inline constexpr const char* PendenteNaoGravada = ": NÃO GRAVADA – leia de novo";
inline constexpr const char* AguardePendente = "Aguarde: ";
inline constexpr const char* AguardePendenteFim =
    " ainda não foi conferida no banco de dados. Nenhum outro animal até lá.";
// A registration stored whose labels or later steps failed: it stays stored.
inline constexpr const char* EtiquetaNaoImpressa = "Etiqueta não impressa – reimprima a seq. ";
// True only once the row's delete has committed: Desfaz returns an empty string then, and the
// error text otherwise.
inline constexpr const char* DesfeitoSemEtiqueta =
    "NÃO GRAVADA: a etiqueta de identificação não foi impressa e o registro foi desfeito";
// Starts with a spaced dash because it continues a text that already states the cause.
inline constexpr const char* RegistroDesfeito =
    " – NADA FOI GRAVADO: o registro foi desfeito; confirme de novo (F12).";
// The input is dropped, not queued, so the operator has to repeat it.
inline constexpr const char* DescartadaDuranteBanco =
    "Aguarde o banco de dados: a tecla, o clique ou a leitura recebida agora foi descartada. "
    "Repita depois.";
inline constexpr const char* DescartadaDuranteTrabalho =
    "Aguarde a gravação ou a impressão: a tecla, o clique ou a leitura recebida agora foi "
    "descartada. Repita depois.";
inline constexpr const char* StatusAguardandoBanco = "Banco: aguardando resposta… ";
inline constexpr const char* StatusReconectando = "Banco: reconectando…";
// Our own texts for the EcoTrace hand-off.
inline constexpr const char* EnviandoEcoTrace = "Enviando ao EcoTrace… tentativa ";
inline constexpr const char* DescartadaDuranteEnvio =
    "Aguarde o envio ao EcoTrace: a tecla, o clique ou a leitura recebida agora foi descartada. "
    "Repita depois.";
// The reason follows the dash.
inline constexpr const char* NadaEnviadoEcoTrace = "EcoTrace: nada foi enviado – ";
inline constexpr const char* Gravando = "Gravando…";
inline constexpr const char* EtiquetaReimpressa = "Etiqueta reimpressa: sequência ";
// Needs a value and a closing parenthesis, as CrachaJaLido does.
inline constexpr const char* UltimaEtiquetaReimpressa = "Última etiqueta reimpressa (";
inline constexpr const char* DadosAnteriorMantidos = "Dados do animal anterior mantidos";
inline constexpr const char* FalhaImpressaoEtiqueta =
    "Atenção! Falha na Impressão da Etiqueta! Sequência: ";
inline constexpr const char* ReimpressaoCancelada = "Reimpressão cancelada: nada foi impresso";
inline constexpr const char* DigiteSequencia =
    "Digite a sequência a reimprimir e tecle Enter (Esc cancela)";
inline constexpr const char* JaEstavaGravado = "A sequência já estava gravada: ";

inline constexpr const char* TituloCodigoBarras = "Código de Barras - MANUAL";
inline constexpr const char* PromptCodigoBarras = "Código de Barras:";
inline constexpr const char* TituloDataAbate = "Alteração Data Abate";
inline constexpr const char* PromptDataAbate = "Data Abate:";

}  // namespace controlpoint::mensagens
