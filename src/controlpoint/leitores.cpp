// The station's readers: the serial barcode reader and the RFID reader, opened when
// the screen shows and closed when it closes, and the RFID tag of each animal.

#include "controlpoint/leitores.h"

#include "controlpoint/componentes.h"
#include "controlpoint/control_point.h"
#include "controlpoint/mensagens.h"
#include "devices/configura_porta.h"
#include "platform/db/query.h"
#include "platform/sys/encoding.h"
#include "platform/sys/station_log.h"
#include "platform/sys/text.h"

namespace controlpoint {

namespace teclas = ui::teclas;

namespace {

// The search stays within one lot, so the same tag registered in another lot does not match.
// ValidaTagRFID only asks whether a row comes back; the selected value itself is not used.
constexpr const char* Q_VerificaIdentificadorRFIDLote =
    "SELECT RA.ID_LOTE_ABATE FROM VELTA_PEC.REGISTRO_ABATE RA WHERE RA.ID_LOTE_ABATE = :LOTE AND "
    "RA.TAG_RFID = "
    ":TAG_RFID";

// Opening, set-up by hand and closing pass the same name for a reader, so each port's settings
// stay under one section. The two names must differ, or one port's settings would replace the
// other's.
constexpr const char* kSecaoLeitor = "ComPort";
constexpr const char* kSecaoRFID = "ComPortRFID";

}  // namespace

Leitores::Leitores(const devices::FabricaPortas& fabrica, ui::Dialogs& dialogs, AoLer brinco,
                   AoLer rfid)
    : dialogs_(dialogs) {
    // Without a factory both ports stay null, and opening, set-up and closing then skip them. The
    // handlers set here capture `this`, so the object must stay at one address while its ports
    // live.
    if (fabrica) {
        // Bytes go to their framer, packets to the readings, on the screen's own loop.
        ComPort = fabrica();
        ComPortRFID = fabrica();
        ComPort->aoReceber = [this](const std::string& bytes) { ComDataPacket.recebe(bytes); };
        ComPort->aoSilencio = [this] { ComDataPacket.silencio(); };
        ComPortRFID->aoReceber = [this](const std::string& bytes) {
            ComDataPacketRFID.recebe(bytes);
        };
        ComPortRFID->aoSilencio = [this] { ComDataPacketRFID.silencio(); };
    }
    // A reader sends bytes of the station's code page.
    ComDataPacket.OnPacket = [brinco = std::move(brinco)](const std::string& p) {
        // Conversion is done on a whole packet, after framing, so the framer compares its start
        // and stop strings with the bytes as the port sent them.
        brinco(sys::ansiToUtf8(p));
    };
    ComDataPacketRFID.OnPacket = [rfid = std::move(rfid)](const std::string& p) {
        rfid(sys::ansiToUtf8(p));
    };
}

void Leitores::CarregaParametrizacaoPeriferico(db::Connection& db, int empresa,
                                               const std::string& estacao) {
    // Must run before the readers are opened: the opening methods, UsaRFID and Fecha decide from
    // these settings.
    parametroPeriferico = devices::CarregaParametrizacaoPeriferico(db, empresa, estacao);
}

void Leitores::Leitura(const std::function<void()>& trata,
                       const std::function<void(const std::function<void()>&)>& executa) {
    // A notice shown by one reading can let another arrive before the first is done. That one is
    // queued and the call returns at once; the outer call runs it later. If B and C arrive during
    // A, the queue holds B, C and they run in that order after A.
    if (lendo_) {
        leiturasPendentes_.push_back(trata);
        return;
    }
    lendo_ = true;
    executa(trata);
    while (!leiturasPendentes_.empty()) {
        // Moved out and erased before it runs, because running it may append to the vector, which
        // can reallocate and would invalidate a reference to its front element.
        auto proxima = std::move(leiturasPendentes_.front());
        leiturasPendentes_.erase(leiturasPendentes_.begin());
        executa(proxima);
    }
    // Lowered only when the queue is empty, so a reading that arrives during a queued one joins
    // the end instead of overtaking those before it.
    lendo_ = false;
}

void Leitores::AbreLeitorCodigoBarras() {
    // A reader of another type is no failure: nothing is logged and falhaLeitor_ keeps its value.
    if (!ComPort || parametroPeriferico.TipoLeitor != "S") return;
    std::string motivo;
    const bool aberta = devices::ConfiguraLeitor(*ComPort, ComDataPacket, parametroPeriferico,
                                                 dialogs_, kSecaoLeitor, &motivo);
    AnotaAbertura(false, aberta, motivo);
}

void Leitores::AbreLeitorRFID() {
    // Both settings are needed to open the port, while UsaRFID looks at AtivaLeitor2 alone. Tags
    // can therefore be checked for repeats on a station whose second reader is not serial.
    if (!ComPortRFID || parametroPeriferico.TipoLeitor2 != "S" ||
        parametroPeriferico.AtivaLeitor2 != 1)
        return;
    std::string motivo;
    const bool aberta = devices::ConfiguraLeitor2(
        *ComPortRFID, ComDataPacketRFID, parametroPeriferico, dialogs_, kSecaoRFID, &motivo);
    AnotaAbertura(true, aberta, motivo);
}

// The chosen port is dereferenced here, so callers must have checked that it exists.
void Leitores::AnotaAbertura(bool rfid, bool aberta, const std::string& motivo) {
    std::string& falha = rfid ? falhaRFID_ : falhaLeitor_;
    const devices::PortaSerial& porta = rfid ? *ComPortRFID : *ComPort;
    const std::string leitor = rfid ? "Leitor RFID" : "Leitor de código de barras";
    if (aberta) {
        // Opened after a failure (by hand, with Ctrl+L or Ctrl+R): the log says it is back.
        if (!falha.empty())
            sys::logEvent(sys::EventLevel::Info, {},
                          leitor + " aberto na porta " + porta.config.Port);
        // Cleared after the test above, so the return is logged once; a port that opens at its
        // first try logs nothing.
        falha.clear();
        return;
    }
    // An empty text means "opened or not tried yet", so a failure that brings no cause gets a
    // general one.
    falha = motivo.empty() ? "não foi possível abrir a porta" : motivo;
    sys::logEvent(sys::EventLevel::Error, {},
                  leitor + ": a porta " + porta.config.Port + " não abriu (" + falha + "); " +
                      (rfid ? "Ctrl+R" : "Ctrl+L") + " a abre de novo");
}

void Leitores::ConfiguraAMao(bool rfid, const std::function<void()>& depois) {
    // Raised before the port closes and lowered after `depois`, so the lamp update run by `depois`
    // does not take the closing for a lost reader.
    fechandoPortas_ = true;
    devices::PortaSerial* porta = rfid ? ComPortRFID.get() : ComPort.get();
    // The status strip and the log tell whether the reader opened.
    if (porta) {
        std::string motivo;
        bool aberta = false;
        try {
            if (porta->connected()) {
                porta->clearBuffers();
                porta->close();
            }
            devices::TF_ConfiguraPorta dialogo;
            dialogo.Executa(dialogs_, porta->config);
            // Saved before the opening is tried, so the operator's choice is kept even when the
            // port does not open.
            devices::GravaConfiguracaoPorta(porta->config, rfid ? kSecaoRFID : kSecaoLeitor);
            // The framer keeps the station's start and stop strings; only what it held of
            // the line before goes.
            (rfid ? ComDataPacketRFID : ComDataPacket).limpa();
            // The RFID reader is opened without the exclusive-use check, as at the start.
            if (!rfid) motivo = devices::MotivoPortaIndisponivel(porta->config.Port);
            // A cause found by the check above skips the opening and goes straight to
            // AnotaAbertura.
            aberta = motivo.empty() && porta->open(motivo);
            if (aberta) porta->clearBuffers();
        } catch (const std::exception& e) {
            // The error becomes the cause of the failure, so the outcome is still recorded, the
            // lamps are still refreshed and the flag is still lowered.
            motivo = e.what();
        }
        AnotaAbertura(rfid, aberta, motivo);
    }
    depois();
    fechandoPortas_ = false;
}

void Leitores::Fecha(const std::function<void()>& depois) {
    fechandoPortas_ = true;
    // These are the conditions the opening methods use, so the settings should not change between
    // opening and closing.
    if (ComPort && parametroPeriferico.TipoLeitor == "S")
        devices::FechaPorta(*ComPort, kSecaoLeitor);
    if (ComPortRFID && parametroPeriferico.TipoLeitor2 == "S" &&
        parametroPeriferico.AtivaLeitor2 == 1)
        devices::FechaPorta(*ComPortRFID, kSecaoRFID);
    depois();
    fechandoPortas_ = false;
}

// ---- the screen's side ---------------------------------------------------------

void TF_PontoControleRastreabilidade1::CarregaParametrizacaoPeriferico() {
    leitores.CarregaParametrizacaoPeriferico(
        servicos_.db, static_cast<int>(numeroOuZero(Parametros.defaultCompany)),
        Parametros.estacao.toText());
}

void TF_PontoControleRastreabilidade1::Leitura(const std::function<void()>& trata) {
    // Kept for later, a reading would be handled against the next animal: refused.
    if (Ocupada()) return RecusaDuranteEnvio();
    leitores.Leitura(trata, [this](const std::function<void()>& acao) { Protegido(acao); });
}

void TF_PontoControleRastreabilidade1::AtualizaLampadas() {
    const bool leitor = leitores.LeitorLigado();
    const bool rfid = leitores.RFIDLigado();
    // A reader that goes away while in use (unplugged) is told once, naming its port.
    if (!leitores.FechandoPortas()) {
        // The lamp itself remembers the last known state: lit while its port is down means the
        // reader has just been lost. It goes out below, so the next call stays silent.
        if (tela["ComLed1"].enabled && !leitor)
            servicos_.dialogs.warning(
                devices::kTituloAdvertencia,
                devices::AvisoPortaIndisponivel(leitores.ComPort->config.Port));
        if (tela["ComLedRFID"].enabled && !rfid)
            servicos_.dialogs.warning(
                devices::kTituloAdvertencia,
                devices::AvisoPortaIndisponivel(leitores.ComPortRFID->config.Port));
    }
    // The screen is marked as changed only when a lamp really changes, so repeated calls cost no
    // redraw.
    if (tela["ComLed1"].enabled != leitor || tela["ComLedRFID"].enabled != rfid) {
        tela["ComLed1"].enabled = leitor;
        tela["ComLedRFID"].enabled = rfid;
        tela.touch();
    }
}

void TF_PontoControleRastreabilidade1::AbreLeitorCodigoBarras() {
    leitores.AbreLeitorCodigoBarras();
    AtualizaLampadas();
}

void TF_PontoControleRastreabilidade1::AbreLeitorRFID() {
    leitores.AbreLeitorRFID();
    AtualizaLampadas();
}

void TF_PontoControleRastreabilidade1::B_PortaClick() {
    leitores.ConfiguraAMao(false, [this] { AtualizaLampadas(); });
}

void TF_PontoControleRastreabilidade1::btnLeitorRFIDClick() {
    leitores.ConfiguraAMao(true, [this] { AtualizaLampadas(); });
}

void TF_PontoControleRastreabilidade1::FormClose() {
    leitores.Fecha([this] { AtualizaLampadas(); });
    const StatusEstacao::Estado e = EstadoDaEstacao();
    if (!e.estacao.empty()) statusEstacao_.Fecha(e);
}

void TF_PontoControleRastreabilidade1::ComDataPacketRFIDPacket(const std::string& pacote) {
    // The packet is captured by value because the reading may wait in the queue until after this
    // call has returned.
    Leitura([this, pacote] { LerTagRFID(pacote); });
}

namespace {

// The characters [inicio, inicio + n) of a UTF-8 text, counted as characters.
std::string caracteres(const std::string& s, std::size_t inicio, std::size_t n) {
    // Holds the byte offset at which each character starts, then the text's length. "AÇB" gives 0,
    // 1, 3, 4, so one character from position 1 is the two bytes from offset 1, "Ç".
    std::vector<std::size_t> limites;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) limites.push_back(i);
    limites.push_back(s.size());
    const std::size_t total = limites.size() - 1;
    if (inicio >= total) return "";
    // A range running past the end is cut at the last character; one that starts past it has
    // already returned empty.
    const std::size_t fim = std::min(total, inicio + n);
    return s.substr(limites[inicio], limites[fim] - limites[inicio]);
}

}  // namespace

std::string TF_PontoControleRastreabilidade1::ExtraiTagRFID(const std::string& texto) {
    std::string tag = aparado(texto);
    const std::size_t n = sys::charCount(tag);
    // Positions count from 0: with 34 characters or more the tag is characters 7 to 21. With 16 to
    // 33 it is the first 15, and a shorter text is taken whole.
    if (n >= 34) return caracteres(tag, 7, 15);
    if (n > 15) return caracteres(tag, 0, 15);
    return tag;
}

void TF_PontoControleRastreabilidade1::LerTagRFID(const std::string& pacote) {
    // A tag belongs to the next animal, which waits while one's registration is unknown.
    if (RecusaSePendente()) return;
    if (operacaoTela.atalhoAcionado == teclas::F2) {
        tela.keyPreview = true;
        ExecutaAtalho();
    }
    // The text is cleaned first because ExtraiTagRFID chooses by length, which stray characters
    // would change.
    std::string tag = ExtraiTagRFID(TextoDaLeitura(pacote));
    // A packet of line noise alone carries no tag: the animal keeps what it had.
    if (tag.empty()) return;
    // One case throughout lets the query's plain equality match a tag whichever way it was sent.
    // The cast is needed because toupper is undefined for negative values.
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ui::Control& campo = tela["edtIdentificadorRFID"];
    campo.text = tag;
    // Stored before the check, since ValidaTagRFID reads the record and not an argument.
    RegistroAbate.tagRFID = Value(campo.text);
    // The event takes the local `tag`, because a refusal has already emptied the one in the
    // record.
    if (!ValidaTagRFID())
        statusEstacao_.Evento("RECUSA", "LEITURA", mensagens::RFIDJaLido + (" (" + tag + ")"),
                              RegistroAbate.numeroBrinco.toText(), dataAbate_);
}

bool TF_PontoControleRastreabilidade1::ValidaTagRFID() {
    // Error flag and colours are reset before any return, so a good reading wipes the marks of an
    // earlier refusal.
    operacaoTela.erroLeituraRFID = false;
    ui::Control& campo = tela["edtIdentificadorRFID"];
    campo.color = ui::cores::FaceBotao;
    campo.fontColor = ui::cores::Azul;
    if (!leitores.UsaRFID()) return true;
    // An animal without a tag has nothing to compare.
    if (RegistroAbate.tagRFID.isNull() || aparado(RegistroAbate.tagRFID.toText()).empty())
        return true;
    db::Query q(servicos_.db, Q_VerificaIdentificadorRFIDLote);
    q.param("LOTE").setFloat(numeroOuZero(RegistroAbate.idLoteAbate));
    q.param("TAG_RFID")
        .setText(RegistroAbate.tagRFID.isNull() ? "" : RegistroAbate.tagRFID.toText());
    q.open();
    // No row means the lot has not registered this tag yet.
    if (q.eof()) return true;
    RecusaRFIDJaLido();
    return false;
}

void TF_PontoControleRastreabilidade1::RecusaRFIDJaLido() {
    ui::Control& campo = tela["edtIdentificadorRFID"];
    Mensagem(mensagens::RFIDJaLido, ui::cores::Neutra);
    operacaoTela.erroLeituraRFID = true;
    campo.color = ui::cores::Vermelho;
    campo.fontColor = ui::cores::Branco;
    // The refused tag leaves the record, while its text stays in the field, white on red, for the
    // operator to see.
    RegistroAbate.tagRFID = Value();
    TimerLimpaMensagem.ativo = true;
    TimerLimpaMensagem.inicio = servicos_.clock.milliseconds();
    // Comes last, once the error flag is up and the tag is gone from the record.
    AtualizaBotaoConfirma();
}

}  // namespace controlpoint
