#pragma once
// Control point #1 of slaughter traceability: the screen's rules. The screen model
// `tela` holds what the operator sees; the Qt window paints it and reports keys back.

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controlpoint/grade_sequencias.h"
#include "controlpoint/registro/registro_abate.h"
#include "controlpoint/status_estacao.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/sys/clock.h"
#include "platform/sys/station_log.h"
#include "records/records.h"
#include "ui/dialogs.h"

namespace lookup {
class TF_PontoControlePesquisaLote;
}
namespace devices {
class PortaSerial;
}
namespace etiquetas {
struct CorridaEtiquetas;
}
namespace printing {
class EsperaImpressao;
}

namespace controlpoint {

class Leitores;
class EnvioEcoTrace;

// What the screen uses from outside the process.
struct Servicos {
    db::Connection& db;
    ui::Dialogs& dialogs;
    const sys::Clock& clock;
    // The station's name in the station tables; empty: the workstation-name rule.
    std::string estacao;
    // Makes the serial ports of the readers; none: the station reads no serial reader.
    std::function<std::unique_ptr<devices::PortaSerial>()> portas{};
};

inline constexpr const char* kCaption = "Ponto de Controle da Rastreabilidade #1";
// The status strip's height: the window is that much taller than the screen it extends.
inline constexpr int kAlturaStatus = 52;
// The result band under the ear tag.
inline constexpr int kAlturaResultado = 72;

// Raised to abandon a reading silently: nothing after the point that raised it runs,
// neither there nor in the event handler that started it.
struct LeituraAbandonada {};

// A timer driven by the screen's clock: the view (or a test) calls tick().
struct Temporizador {
    int intervaloMs = 0;
    bool ativo = false;
    std::int64_t inicio = 0;  // the clock's milliseconds when started
};

class TF_PontoControleRastreabilidade1 : public ui::ScreenEvents {
    // The components the screen drives, owned here and reached through the
    // references below (declared first: they are made first).
    std::unique_ptr<Leitores> leitores_;
    std::unique_ptr<EnvioEcoTrace> ecoTrace_;
    std::unique_ptr<etiquetas::CorridaEtiquetas> corridaEtiquetas_;

  public:
    explicit TF_PontoControleRastreabilidade1(Servicos servicos);
    ~TF_PontoControleRastreabilidade1() override;

    ui::ScreenModel tela;

    TParametros Parametros;
    TSiglaRastreabilidade SiglaRastreabilidade;
    TRegistroAbate RegistroAbate;
    TOperacao operacaoTela;
    // The two serial readers, their settings and framers (no ports without a factory).
    Leitores& leitores;
    // The EcoTrace hand-off of each registration, when the plant's registry names it.
    EnvioEcoTrace& ecoTrace;
    // The day grid and the day's totals.
    GradeSequencias gradeSequencias;
    std::string pesquisaRaca, pesquisaGenero, pesquisaMotivo, pesquisaCarimbo, pesquisaTipificacao,
        pesquisaQualidade;
    // The label run: reprint modes and the last label's outcome.
    etiquetas::CorridaEtiquetas& corridaEtiquetas;
    std::string vDIAOld;
    int vAlturaForm = 0;
    std::string vCodigoBarraUSB;
    double FLayout_EXP_GRF = 0;
    Temporizador TimerLimpaMensagem{2000};

    // The slaughter date of the screen's date field.
    db::DateTime dataAbate() const { return dataAbate_; }

    // Station parameters of the connection's company and this station.
    void CarregaParametros();

    // Screen events.
    void FormShow();
    void FormClose();
    void FormKeyDown(int& key, ui::Modifiers modifiers);
    void FormKeyPress(char32_t& key);
    void TimerLimpaMensagemTimer();

    // The screen's flow.
    void ExecutaAtalho();
    void DestacaAtalhos();
    void AtualizaCoresAnomalias();
    void DesativaCampos();
    void AtualizaBotaoConfirma();
    void AjustaLayoutTela();

  private:
    // ExecutaAtalho's steps: 0 and 1 are the lot's and the next animal's, then one per
    // key. False when the key's row is hidden: the key ends there, nothing repainted.
    void HabilitaCampo(const char* campo, const char* painel);
    void PreparaNovoLote();
    void PreparaNovoAnimal();
    bool AtalhoF1();
    void AtalhoF2();
    void AtalhoF3();
    void AtalhoF4();
    void AtalhoF5();
    bool AtalhoF9();
    // F6, F7, F8, F10 and F11: the animal's fields, open once its ear tag is read.
    bool AtalhoCampoDoAnimal();
    void AtalhoF8();
    void AtalhoF10();

  public:
    // Lots and the kill sequence.
    void SelecionaLote();
    void SelecionaLoteEscala();
    void AtualizaDadosLote();
    void CalculaSequenciaAbate();
    void ExibeQuadroSequencias();
    void AtualizaSequenciasGeradas();
    // A lot is complete once its registered heads reach its head count.
    bool LoteEncerrado() const;
    // Per-lot numbering: each lot numbers inside its own block of the day.
    bool NumeracaoPorLote() const;

    // Identification of the animal.
    void ProcessaLeitura(const std::string& leitura);
    std::string ResolveIdentificacao(const std::string& texto);
    void LerBrinco(const std::string& numero);
    void LerCracha(const std::string& numero);
    void ValidaDigitacao();
    void LimpaDadosAnimal();
    void FechaListas();
    void ComDataPacketPacket(const std::string& pacote);

  private:
    // ProcessaLeitura's readings: a key's code, a field's code, else an identification.
    // Each of the first two is false when the reading is not of its kind.
    void AcionaAtalho(int passo);
    bool LeAtalho(const std::string& texto);
    bool LeCodigoDeCampo(const std::string& texto);
    void LeIdentificacao(const std::string& texto);
    // LerBrinco's look-ups for a tag of the selected lot; when the tag was stored
    // already, the line that says when and with which sequence.
    std::optional<std::string> IdentificaBrinco(const std::string& numero, double lote);
    void BuscaDia(const std::string& numero, double lote);
    void BuscaFaixaDoDia();
    void CopiaDadosDoDia();
    // The animal's row found by `duplicado` (read): refused, with how it was stored; none
    // found, the ear tag counts as read.
    std::optional<std::string> RecusaJaGravado(const db::Query& duplicado);
    std::optional<std::string> ConfereDiaGravado(double lote);
    void CarregaMotivosPreAbate(double lote);
    std::optional<std::string> ConfereBrincoGravado(const std::string& numero, double lote);
    void AplicaRegistroCurral(const std::string& numero, double lote);
    void MostraJaGravado(const std::string& quando);

  public:
    // Readers.
    void AbreLeitorCodigoBarras();
    void AbreLeitorRFID();
    void B_PortaClick();
    void btnLeitorRFIDClick();
    void ComDataPacketRFIDPacket(const std::string& pacote);
    void LerTagRFID(const std::string& pacote);
    // The tag inside an RFID packet: characters 8 to 22 of a packet of 34 or more, the
    // first 15 of a longer one, else the whole (trimmed) packet.
    static std::string ExtraiTagRFID(const std::string& texto);

    // Attributes.
    void ValidaSexo();
    bool SexoExcedeGta(const std::string& tipo);
    void BuscaFaixaIdade();
    void ValidaIdade();
    void CarregaGenerosPermitidos(const Value& idIdade, const Value& idEspecie);
    void CarregaGeneros();
    void AtualizaEspecie();
    void ValidaRaca();
    void CopiaRaca();
    void CopiaTipificacao();
    void CopiaQualidade();
    void BuscaLinhaAbate();
    void AtualizaTipificacao();
    void AtualizaQualidade();
    void CarregaTipificacoes();
    void CarregaQualidades();
    void CarregaCarimbos(const Value& idLoteAbate);
    void AtualizaCarimbo();
    // From `lida` when the lot's read brought the counts along, else read now.
    void CarregaQuantidadesGta(const db::Query* lida = nullptr);
    void CarregaRacas();
    bool IdadeCadastrada();
    bool ExisteClassificacaoPesagem(const Value& empresa, const Value& idEspecie);
    bool SexoConfereGenero(const Value& idEspecie, const std::string& sexo);
    // Species compatible with the age class (leaving the species field).
    void ValidaIdadeGenero();

    // Disqualification.
    void CarregaSiglasRastreabilidade(const Value& idLoteAbate);
    void CarregaValidacoesDestino();
    void MarcaDesclassificacaoCalha();
    void DesmarcaMotivos();
    void MotivoLido(const std::string& codigo);

    // The registration's result by the result rule: "NR", "EX" or "NE".
    std::string ResultadoClassificacao() const;
    // The anomaly history rows of the animal on screen, in their order.
    std::vector<registro::LinhaHistorico> HistoricoAnomalias(const std::string& resultado);

    // Readers, commit and labels.
    void LimpaTagRFID();
    bool ValidaTagRFID();
    void CarregaParametrizacaoPeriferico();
    void btnConfirmaClick();
    void EnviaCorrelacionamentoEcoTrace();
    // False when nothing was printed (a reprint whose sequence is not found).
    bool ImprimirEtiquetaIdentificacao();
    bool ImprimirEtiquetaCouro();
    // Tool bar: printer ports, second copy and last label.
    void B_ImpressoraClick();
    void B_SegundaViaClick();
    void B_UltimaEtiquetaClick();
    void B_CarregarGRFClick();
    // Hides "Carregar GRF" when the graphic packages cannot be read.
    void VerificaGRF();

    // The in-memory lists behind the lookup combos and the reason list.
    db::Query CDS_Raca;
    db::Query CDS_Genero;
    db::Query CDS_Carimbo;
    db::Query CDS_Tipificacao;
    db::Query CDS_Qualidade;
    db::Query Q_MotivoDesclassificacao;

    // A reading of the barcode reader (or the manual barcode box): the ear tag counts
    // as read by a reader when the step is F2, then the code dispatcher takes it.
    void LeituraCodigoBarras(const std::string& codigo);

    // ui::ScreenEvents
    void keyDown(const std::string& control, int& key, ui::Modifiers modifiers) override;
    void keyPress(const std::string& control, char32_t& character) override;
    void enter(const std::string& control) override;
    void exit(const std::string& control) override;
    void change(const std::string& control) override;
    void click(const std::string& control) override;
    void closeUp(const std::string& control) override;
    void doubleClick(const std::string& control) override;
    void tick() override;
    // Not while a hand-off or a statement is under way: its registration is still open.
    bool closeQuery() override { return !Ocupada(); }
    // Work the operator started (a confirmation, a reprint), a hand-off, a label write or
    // a database wait is under way: what the operator does now is refused.
    bool Ocupada() const;
    void closed() override { FormClose(); }

    // Called with the lot dialog before it is shown (tests look at it there).
    std::function<void(lookup::TF_PontoControlePesquisaLote&)> aoAbrirPesquisaLote;

  private:
    void CopiaLote(const db::Query& lote);
    void LimpaLote();
    void AtualizaLabelsLote();
    // The fields cleared for a new animal unless the last one was an identification code.
    void LimpaCamposAnimal(bool incluiMeses);
    bool vDIAOldEhSigla() const;
    // The main message line; a refusal (red) is also heard, unless `sinal` is false.
    void Mensagem(const std::string& texto, ui::Rgb cor = ui::cores::Neutra, bool sinal = true);
    // The refusal sound (setting "error_sound") or the confirmation's ("confirm_sound"),
    // a beep when the file is not there or cannot be played.
    void Sinal(bool recusa);
    // The day totals: animals registered today here and on the whole day, NE and EX.
    void ContaDia();
    // Takes a refusal off the message line once its cause is put right.
    void LimpaRecusaResolvida();
    // The status strip from the screen's state (each tick and after each event).
    void AtualizaStatus();
    // Runs a label's printing and keeps its outcome for the strip.
    bool ComStatusEtiqueta(const std::string& rotulo, const std::string& porta,
                           const std::function<bool()>& imprime);
    // The last label's and the last hand-off's outcome, as the strip shows them.
    void MensagemTecnica(const std::string& texto, ui::Rgb cor, int tamanho);
    // What the result band shows: the last animal's outcome, kept until the next animal
    // is read.
    // What the result band shows (the registration's own outcome is registro::Desfecho).
    enum class Banda { Nenhum, GravadoEX, GravadoNE, GravadoNR, NaoGravado, SemResposta };
    void MostraResultado(Banda desfecho, const std::string& sequencia = "");
    // Each outcome has a word and a symbol of its own, and a background whose lightness
    // differs from the others': it reads from across the line, and without colours.
    struct AspectoDoResultado {
        const char* texto;
        ui::Rgb fundo, letra;
    };
    static AspectoDoResultado AspectoDe(Banda desfecho);
    // The band's text for an outcome ("✔ EX GRAVADO SEQ 12"), as the board shows it too.
    static std::string TextoDoResultado(Banda desfecho, const std::string& sequencia);
    static Banda BandaDe(const std::string& resultadoClassificacao);
    // Stored, with whatever result.
    static bool Gravado(Banda desfecho);
    // "…8686": a tag by the last digits the operator finds on it.
    static std::string FimDoBrinco(const std::string& brinco);
    // "Tecle F9 – GÊNERO": the key that mends a refusal at confirmation, and its field.
    static std::string RemedioDaRecusa(int tecla);
    // A refusal, one style wherever it comes from: red, heard, logged, its remedy on the
    // second line and its key lit; the key's field takes the focus once the event ends.
    // A refusal, red and heard; `motivo` is the board's kind of it (LEITURA, CONFIRMACAO
    // or TECLA), none when the caller counts it itself.
    void Recusa(const std::string& texto, int tecla, const char* motivo = "TECLA");
    // Moves the keyboard to the field of the last refusal's key (none for the lot and
    // the ear tag, which have their own readers and dialogs).
    void FocaCampoDaRecusa();
    // The refusal's key stays lit while its refusal is on the message line.
    int teclaDaRecusa_ = 0;
    std::string recusaMostrada_, campoDaRecusa_;
    // Why the fields painted red disqualify the animal, as the second line says it.
    std::string desclassificacaoMostrada_;
    // "ABS – ABSCESSO": a disqualification reason as the list shows it.
    static std::string NomeDoMotivo(const db::Query& motivo);
    Banda resultadoMostrado_ = Banda::Nenhum;
    // The ear tag read and not stored yet: a new one read over it is said, not lost unseen.
    std::string brincoNaoGravado_;
    void AvisaNaoGravado(const std::string& proximo);
    // The last tag read that was not accepted, and why ("Brinco …9131 não conferido – leia
    // de novo"): an F12 without an animal names it. Cleared by the next reading.
    std::string brincoNaoAceito_;
    // A reading whose look-up failed, said once the failure itself is shown.
    std::string leituraNaoConferida_;
    // The fields that kept the previous animal's value (after an identification code),
    // with the value as shown: marked until the operator's key visits them or the value
    // changes, and said once when the animal is read.
    std::map<std::string, std::string> mantidos_;
    std::string TextoMostrado(const std::string& campo) const;
    void AnotaMantidos(bool mantidos);
    std::string CamposMantidos() const;
    void MarcaMantidos();
    void AvisaMantidos();
    // What was typed where nothing takes it, said as it is typed and logged once.
    std::string digitadoDescartado_, ondeDescartado_;
    void DigitacaoDescartada(char32_t caractere, const std::string& onde);
    void FimDaDigitacaoDescartada();
    std::string TextoDescartado() const;
    void Foca(const std::string& controle);
    void PintaCampo(const char* campo, const char* painel, bool reprovado);
    void EmpilhaLinhas();
    // Fills a combo's items from its list (key and shown fields), keeping the selection by key.
    void PreencheLista(const char* combo, db::Query& lista, const char* campoChave,
                       const char* campoTexto);
    // The key of the combo's current item (a number when it reads as one), or null.
    Value ChaveDe(const char* combo) const;
    std::string TextoDe(const char* combo) const;
    // Selects the item with that key (none when no item has it).
    void DefineChave(const char* combo, const Value& chave);
    bool ModoAutomatico() const { return igual(Parametros.modoDesclassificacaoRastreab, 2); }
    bool EhSigla(const std::string& numero) const;
    void ProximoCampo();
    // Which labels a reprint asks for (the choice dialog when leather labels print).
    void EscolheEtiquetas();
    // Escape in the reprint's sequence: nothing printed, the panel gone.
    void CancelaReimpressao();
    // Once a reprint by sequence has ended, the keyboard goes back to the field it came
    // from (when that field can still take it), else to the screen itself.
    void DevolveFocoDaReimpressao();
    std::string focoAntesDaReimpressao_;
    // Which keys the screen sees first, as the focus enters or leaves a field that takes
    // its own keys.
    void ProvisaoDeTeclas(const std::string& control, bool entrou);
    // Runs an event of the operator: a silent abort ends it quietly, any other error
    // is shown in an error box and the screen stays usable.
    void Protegido(const std::function<void()>& acao);
    // Writes the message lines the operator has not seen logged yet into the
    // station's log (after every event and timer tick).
    void RegistraMensagens();
    std::string mensagemRegistrada_, tecnicaRegistrada_;
    // The sex and age as the reading that said "Brinco OK" left them: a field that
    // is red with them unchanged is the document's own finding, one retyped since is not.
    std::optional<std::pair<std::string, std::string>> camposDoBrincoOk_;
    // Repainting the fields resets the message line to white; a refusal written just
    // before must stay red, so its colour is put back when the text is still there.
    struct MantemCorMensagem {
        TF_PontoControleRastreabilidade1& tela;
        std::string texto;
        ui::Rgb cor;
        explicit MantemCorMensagem(TF_PontoControleRastreabilidade1& t);
        ~MantemCorMensagem();
    };
    // Incremental search of a combo with the typed character.
    // False when the list has no item that starts so: the character is not taken.
    bool PesquisaIncremental(const char* combo, std::string& pesquisa, char32_t caractere);
    static std::string NomeDaLista(const std::string& combo);
    void TeclaCombo(const std::string& combo, int& key);
    // Refills the reason list with one unticked item per rail motive.
    void PreencheMotivos();
    // Handlers of the fields' events.
    void edtBrincoKeyDown(int& key);
    void edtCrachaKeyDown(int& key);
    void edtSexoKeyDown(int& key);
    void edtSexoKeyPress(char32_t& key);
    void edtIdadeKeyDown(int& key);
    void edtIdadeKeyPress(char32_t& key);
    void dblkDesclassificacaoKeyDown(int& key);
    void edtIdentificadorRFIDKeyDown(int& key);
    // The checks before a registration; false after showing what is missing.
    bool ValidaConfirmacao();
    // The animal on screen handed to the registration, and its outcome.
    registro::Desfecho RegistraAbate();
    // The lot and station as the registration needs them.
    registro::Lote LoteParaRegistro() const;
    // Shows an outcome that did not store the animal: the refusal or the failure, its
    // remedy and its key.
    void MostraNaoGravado(const registro::Desfecho& desfecho);
    // A registration refused by one of its rules: the rule's message and its key.
    void MostraRecusa(const registro::Desfecho& desfecho);
    // The technical line in the neutral colour; the key lit as the next step.
    void TecnicaNeutra(const std::string& detalhe);
    void AcendeTecla(int tecla);
    // A cause with a remedy of its own: the remedy on screen, the cause below it and in
    // the log.
    void NaoGravadoPor(const char* mensagem, const std::string& causa);
    // The RFID tag was registered in this lot already: the field turns red and empties.
    void RecusaRFIDJaLido();
    // The label layouts whose usage the registration stamps (not yet stamped today),
    // and marking them stamped once it committed.
    std::vector<double> LayoutsACarimbar();
    void MarcaCarimbados(const std::vector<double>& layouts);
    // Whether the destination lists a motive; its DESCLASSIFICA when it does.
    std::optional<Value> MotivoDoDestino(const std::string& motivo);

    // Refuses a key, click or reading that comes while the screen works: kept for
    // later, it would act on the next animal.
    void RecusaDuranteEnvio();
    // Marks the screen busy for the work of one operator's action. When the outermost
    // ends, what the operator did meanwhile (queued by the window system while the
    // screen worked without painting) is delivered and refused before anything new is
    // taken: never replayed against the next animal.
    class Trabalho {
      public:
        explicit Trabalho(TF_PontoControleRastreabilidade1& tela);
        ~Trabalho();
        Trabalho(const Trabalho&) = delete;
        Trabalho& operator=(const Trabalho&) = delete;

      private:
        TF_PontoControleRastreabilidade1& tela_;
    };
    int trabalhos_ = 0;
    // What runs while the database is waited for: the strip says so, the windows paint.
    void AguardaBanco(int esperouMs);
    // Settles the hand-off's call-log rows once the registration has ended.
    void AssentaLogEcoTrace(bool registroGravado);

    // Readings that arrive while one is being handled wait their turn, in order.
    void Leitura(const std::function<void()>& trata);
    void AtualizaLampadas();

    // A database that was lost is probed off the screen's thread; once it answers the
    // screen opens a new session by itself and says so.
    void VerificaConexao();
    std::future<bool> sondagem_;
    std::int64_t ultimaSondagem_ = 0;
    // The session the lot's data was read in: a new session lost the scratch lists.
    std::uint64_t sessaoLote_ = 0;

    // A registration whose commit got no answer: whether it was stored is looked up as
    // soon as the database answers again, for that animal and no other, before any
    // other animal is read or stored.
    struct RegistroPendente {
        Value id;
        std::string sequencia;
        std::string brinco;
        std::string lote;
        // The animal as it was sent, for its labels once found stored.
        TRegistroAbate registro;
    };
    std::optional<RegistroPendente> pendente_;
    // Looks the pending registration up. True when it is stored; nothing when the
    // database still cannot say.
    std::optional<bool> ConfereRegistroPendente();
    // Whether the registration with that id is stored; nothing when the database
    // cannot say.
    std::optional<bool> RegistroGravado(const Value& idRegistroAbate);
    // Logs a stored animal's failed label at error, with the technical line saying it.
    void RegistraEtiquetaNaoImpressa(const std::string& lote, const std::string& sequencia,
                                     const std::string& brinco, const std::string& falha);
    // Puts a registration on top of the day grid (or, with a null id, reads the day
    // again while the database answers); a failure is logged, never raised.
    void AtualizaQuadroDoDia(const std::string& lote, const std::string& sequencia,
                             const Value& idRegistrado);
    // Settles the pending animal when the database can say: stored (labels printed now,
    // the next animal) or not stored (read it again). False while it cannot.
    bool AssentaPendente(bool avisa);
    // After a commit: labels, the next animal, the day count. A failed identification
    // label undoes the registration and stops there; anything else may fail without
    // touching what was stored.
    struct Conclusao {
        std::string falha;  // the labels' failure ("" when they printed)
        bool semIdentificacao = false;
        bool desfeito = false;  // the registration is no longer stored
    };
    Conclusao ConcluiGravado();
    // A registration just committed: its confirmation and log line, then labels and the
    // next animal. True when the label run undid it (no identification label).
    bool ConfirmaGravado();
    // What the operator does to reprint a stored animal's leather label.
    std::string RemedioEtiquetaCouro(const std::string& sequencia);
    // Refuses what would start another animal while one is pending.
    bool RecusaSePendente();
    // "Seq. 10, brinco …7085": the pending animal as the operator is told of it.
    std::string NomePendente() const;
    // Logs an animal's outcome once, at its level, with its ear tag and its own
    // sequence; the message line saying it is not logged again.
    void RegistraDesfecho(sys::EventLevel nivel, const std::string& sequencia,
                          const std::string& brinco, const std::string& texto);
    // The last message line was set through Mensagem since it was logged: an identical
    // refusal repeated is logged again.
    bool mensagemNova_ = false;
    std::int64_t ultimoPing_ = 0;
    std::string disposicaoStatus_;  // what the status strip was last laid out for
    // The registration of the animals, without the screen.
    registro::RegistroAbate registrador_;
    // The station's state for the supervisor's board, and the last animal stored.
    StatusEstacao statusEstacao_;
    Value ultimaSequenciaGravada_;
    std::string ultimoResultadoGravado_;
    void EscreveStatus(bool agora);
    StatusEstacao::Estado EstadoDaEstacao();
    // The state of the animal being stored went with its registration's commit.
    bool estadoNoCommit_ = false;
    // Another station's registration reaches this station's grid and totals: the day
    // is looked at once a second and read again when it changed.
    void AcompanhaOutrasEstacoes();
    std::int64_t ultimaConferenciaMs_ = 0;

    Servicos servicos_;
    // Label writes wait off the screen's thread, the window painting and refusing input.
    std::unique_ptr<printing::EsperaImpressao> esperaImpressao_;
    db::DateTime dataAbate_;
    int larguraSemQuadro_ = 0;
    // The last number of the selected lot's block (per-lot numbering), or null.
    Value fimBlocoLote_;
    // The focused field was disabled since it took the focus (see Foca).
    bool focoPerdido_ = false;

    // What the screen reads once per lot: it stays the same from one animal to the
    // next. Forgotten when another lot is on screen or the operator picks a lot (F3).
    struct DadosDoLote {
        Value lote;
        std::map<std::string, db::ResultSet> especies;
        std::optional<Value> codigoPais;
        std::map<std::string, db::ResultSet> consultas;
    };
    // Opens a look-up of the plant's tables, or gives it the rows it had when opened
    // with the same text and values for this lot.
    void AbreDoLote(db::Query& q);
    DadosDoLote& DadosLote();
    DadosDoLote dadosLote_;
    // The genders the age class allows (scratch list 10) as the screen holds them; the
    // connection's list is written only when the species list must be read again.
    std::vector<Value> generosPermitidos_;
    bool generosGravados_ = false;
    void LimpaGenerosPermitidos();
    Value CodigoPais();
    // Shows the next sequence (and, in the country that numbers ear tags by it, takes it as the ear
    // tag).
    void MostraSequencia(const Value& sequencia);
    // The sequence after the registration just committed: the next animal's, without asking again.
    Value proximaSequencia_;
    Value loteProximaSequencia_;
    // One registration of this station on top of the day grid (or the whole day when due).
    void AcrescentaSequenciaGerada(const Value& idRegistroAbate);
};

// A reading as the rules take it: valid UTF-8 (bytes of the station's code page
// decoded), without blanks and controls around it and without controls inside.
std::string TextoDaLeitura(const std::string& leitura);

using registro::ChaveRegistroDia;

// Builds the screen's controls, captions, sizes and colours into `tela`.
void MontaTela(ui::ScreenModel& tela);

}  // namespace controlpoint
