/*
 * Loads a station's scale and reader parameters from the database, keeps port settings in an ini
 * file, and opens the serial readers with one or the other. A port name passes through
 * DispositivoSerial to become a Linux device, which MotivoPortaIndisponivel can probe before use.
 * ConfiguraLeitor and ConfiguraLeitor2 tie it together: they close the port, saving its settings,
 * choose between database parameters and the saved section, prepare the packet framer and open the
 * port. Failures to open are returned as false with a reason, not thrown.
 */
#include "devices/rotinas7.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/db/query.h"
#include "platform/sys/module_folder.h"
#include "platform/sys/settings.h"
#include "platform/sys/system_error.h"
#include "platform/sys/text.h"

namespace devices {

namespace {

// Both forms of the letter take two bytes, so the replacement keeps the length, and the search can
// resume at the same position without finding it again.
std::string maiusculas(std::string s) {
    s = sys::upper(std::move(s));
    // The accented letter of "ÍMPAR" in UTF-8.
    for (std::size_t p = s.find("\xC3\xAD"); p != std::string::npos; p = s.find("\xC3\xAD", p))
        s.replace(p, 2, "\xC3\x8D");
    return s;
}

// A device path keeps its case, because Linux file names are case sensitive; a COM name is brought
// to upper case.
std::string nomePorta(const std::string& texto) {
    return texto.rfind('/', 0) == 0 ? texto : maiusculas(texto);
}

constexpr const char* Q_Parametros =
    "select /*RotinasBalanca*/ p.* from velta_pcp.parametro_balanca p "
    "where estacao = :nomeEstacao and codigo_empresa = :codigoEmpresa";

// Rates written to the ini file as they are. Any other goes there as "Custom" with its number
// under CustomBaudRate.
const char* const kTaxas[] = {"110",   "300",   "600",    "1200",   "2400",
                              "4800",  "9600",  "14400",  "19200",  "38400",
                              "56000", "57600", "115200", "128000", "256000"};

}  // namespace

// Compares in upper case, so "Ímpar" and "ÍMPAR" are the same. Text that matches none of the
// names, empty text included, gives ppEspaco.
TParidadePeriferico ParidadeDe(const std::string& texto) {
    const std::string t = maiusculas(texto);
    if (t == "NENHUM") return TParidadePeriferico::ppNenhum;
    if (t == "PAR") return TParidadePeriferico::ppPar;
    if (t == "\xC3\x8DMPAR") return TParidadePeriferico::ppImpar;
    if (t == "MARCA") return TParidadePeriferico::ppMarca;
    return TParidadePeriferico::ppEspaco;
}

// Text that matches neither name, empty text included, gives cfNenhum.
TControleFluxo ControleFluxoDe(const std::string& texto) {
    const std::string t = maiusculas(texto);
    if (t == "HARDWARE") return TControleFluxo::cfHardware;
    if (t == "SOFTWARE") return TControleFluxo::cfSoftware;
    return TControleFluxo::cfNenhum;
}

// Reads the first row found for the station and company. The columns are fetched by name from a
// `p.*` query, so a column renamed in the table must be renamed here as well.
TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(db::Connection& c, int codigoEmpresa,
                                                          const std::string& nomeEstacao) {
    TParametrizacaoPeriferico p;
    db::Query q(c, Q_Parametros);
    q.param("nomeEstacao").setText(nomeEstacao);
    q.param("codigoEmpresa").setInteger(codigoEmpresa);
    q.open();
    // Without a row the defaults go back with Parametrizado not set here; the reader functions
    // test that flag to fall back on the saved port settings.
    if (q.eof()) return p;
    auto texto = [&](const char* col) {
        return q.value(col).isNull() ? std::string() : q.value(col).toText();
    };
    // A null, or a value with no numeric reading, becomes 0, so the callers cannot tell it from a
    // stored 0.
    auto inteiro = [&](const char* col) {
        const db::Value& v = q.value(col);
        if (v.isNull()) return 0;
        const auto n = v.numeric();
        return n ? static_cast<int>(*n) : 0;
    };
    // Stop bits need the fraction: 1.5 read through `inteiro` would become 1.
    auto real = [&](const char* col) {
        const db::Value& v = q.value(col);
        const auto n = v.isNull() ? std::nullopt : v.numeric();
        return n ? *n : 0.0;
    };
    p.Parametrizado = true;
    p.ArmazenaBuffer = inteiro("ARMAZENA_BUFFER") == 1;
    p.Balanca = maiusculas(texto("BALANCA"));
    p.PortaComunicacao = nomePorta(texto("PORTA"));
    p.TempoEspera = inteiro("SLEEP");
    // Only the first byte is kept; an empty column stays empty.
    p.CaracterEstab = texto("CARACTER_ESTAB").substr(0, 1);
    p.CaracterOsc = texto("CARACTER_ZERADA").substr(0, 1);
    p.MascaraStringPeso = texto("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoString = inteiro("TAMANHO_STRING");
    p.NumeroDecimais = inteiro("NUMERO_DECIMAIS");
    p.CaracterInicio = inteiro("INICIO_STRING");
    p.CaracterFim = inteiro("FIM_STRING");
    p.PosicoesInicioPeso = inteiro("POSICOES_PESO");
    p.PosicoesInicioEstab = inteiro("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = inteiro("QUANTIDADE_VERIFICACAO_PESO");
    p.VariacaoVerificacaoPeso = inteiro("VARIACAO_VERIFICACAO_PESO");
    p.BitsSegundos = inteiro("BITS_SEGUNDOS");
    p.BitsDados = inteiro("BITS_DADOS");
    p.BitsParada = real("BITS_PARADA");
    p.Paridade = ParidadeDe(texto("PARIDADE"));
    p.ControleFluxo = ControleFluxoDe(texto("CONTROLE_FLUXO"));
    p.PortaComunicacaoLeitor = nomePorta(texto("PORTA_LEITOR"));
    p.TipoLeitor = texto("TIPO_LEITOR");
    p.StringInicioLeitor = texto("STRING_INICIO_LEITOR");
    p.StringFimLeitor = texto("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = inteiro("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = inteiro("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = real("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = ParidadeDe(texto("PARIDADE_LEITOR"));
    p.ControleFluxoLeitor = ControleFluxoDe(texto("CONTROLE_FLUXO_LEITOR"));
    p.EnviarFeedBackLeitorSerial = inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    p.AtivaLeitor2 = inteiro("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = nomePorta(texto("PORTA_LEITOR_2"));
    p.TipoLeitor2 = texto("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = texto("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = texto("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = inteiro("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = inteiro("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = real("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = ParidadeDe(texto("PARIDADE_LEITOR_2"));
    p.ControleFluxoLeitor2 = ControleFluxoDe(texto("CONTROLE_FLUXO_LEITOR_2"));
    p.EnviarFeedBackLeitorSerial2 = inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    p.PortaComunicacaoLeitorPH = nomePorta(texto("PORTA_LEITOR_PH"));
    p.TipoLeitorPH = texto("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = inteiro("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = inteiro("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = real("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = ParidadeDe(texto("PARIDADE_LEITOR_PH"));
    p.ControleFluxoLeitorPH = ControleFluxoDe(texto("CONTROLE_FLUXO_LEITOR_PH"));
    p.TerminalPossuiLeitorPH = inteiro("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = texto("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = texto("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = inteiro("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = inteiro("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    p.UsaSpoolImpressaoEtiqueta = inteiro("USA_SPOOL_IMPRESSAO_ETIQUETA") == 1;
    p.TerminalSemPortaSerial = inteiro("TERMINAL_SEM_PORTA_SERIAL");
    p.terminalDIF = inteiro("TERMINAL_DIF");
    return p;
}

// The folder the ini functions use when the caller names none.
std::filesystem::path PastaTemporaria() {
    return sys::moduleFolder();
}

// Resolves a port name in three steps: a setting for that name, then the COM numbering, then the
// name itself. "COM3" first looks up the setting "port_com3"; without one it becomes /dev/ttyS2,
// because COM counts from 1 and ttyS from 0.
std::string DispositivoSerial(const std::string& porta) {
    std::string chave = "port_" + porta;
    for (char& c : chave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name that is already a path skips the settings lookup.
    if (porta.rfind('/', 0) != 0)
        if (const auto mapeada = sys::setting(chave); mapeada && !mapeada->empty()) return *mapeada;
    const std::string nome = maiusculas(porta);
    // Fewer than 8 characters leaves at most four digits after "COM", so std::stoi below cannot
    // overflow. "COM12" passes; "COMX" does not and is returned unchanged.
    if (nome.size() > 3 && nome.compare(0, 3, "COM") == 0 &&
        nome.find_first_not_of("0123456789", 3) == std::string::npos && nome.size() < 8) {
        const int n = std::stoi(nome.substr(3));
        // COM0 has no device before ttyS0 and falls through to the name as given.
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return porta;
}

// True only when the port can also be opened and nobody else holds it, not merely when its device
// file is there.
bool PortaExiste(const std::string& porta) {
    return MotivoPortaIndisponivel(porta).empty();
}

// Tries the port by opening it and returns an empty string when it is usable, otherwise the reason
// for the operator. The descriptor is closed before returning, which also drops the lock taken
// during the test, so the caller can then open the port itself.
std::string MotivoPortaIndisponivel(const std::string& porta) {
    const std::string dispositivo = DispositivoSerial(porta);
    if (dispositivo.empty()) return "nenhuma porta foi indicada";
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the device
    // from becoming the program's controlling terminal.
    const int fd = ::open(dispositivo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Another program holding the port for exclusive use opens it with EBUSY.
    if (fd < 0)
        return dispositivo + ": " +
               (errno == EBUSY ? "em uso por outro programa" : sys::systemErrorText(errno));
    std::string motivo;
    int exclusivo = 0;
    // A successful open is not enough. An ordinary file opens too, so the device must be a
    // terminal. A privileged process can open a port that is in exclusive mode, so that mode is
    // asked for explicitly, and the non-blocking flock finds a program that marks its use with a
    // lock instead.
    if (::isatty(fd) == 0)
        motivo = dispositivo + ": " + sys::systemErrorText(ENOTTY);
    else if ((::ioctl(fd, TIOCGEXCL, &exclusivo) == 0 && exclusivo) ||
             ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        motivo = dispositivo + ": em uso por outro programa";
    ::close(fd);
    return motivo;
}

namespace {

using Secoes =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Keeps sections and keys in file order, duplicates included. A line without '=' and a key before
// the first section are dropped, so comments do not survive a rewrite by GravaConfiguracaoPorta. A
// file that cannot be opened gives an empty list.
Secoes leIni(const std::filesystem::path& arquivo) {
    Secoes secoes;
    std::ifstream in(arquivo);
    for (std::string linha; std::getline(in, linha);) {
        // The file is written with CR LF and getline removes only the LF; a CR left behind would
        // keep "[name]" from ending in ']' and would stay on every value.
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.size() >= 2 && linha.front() == '[' && linha.back() == ']') {
            secoes.push_back({linha.substr(1, linha.size() - 2), {}});
        } else if (const auto igual = linha.find('=');
                   igual != std::string::npos && !secoes.empty()) {
            // Split at the first '=', so the value may contain others: "a=b=c" gives key "a" and
            // value "b=c".
            secoes.back().second.push_back({linha.substr(0, igual), linha.substr(igual + 1)});
        }
    }
    return secoes;
}

}  // namespace

// Reads the whole file, replaces the keys of one section and writes everything back, so the other
// sections keep their keys. Keys of this section that are not set here are lost.
void GravaConfiguracaoPorta(const ConfiguracaoPorta& config, const std::string& secao,
                            const std::filesystem::path& pasta, const std::string& arquivo) {
    try {
        const std::filesystem::path caminho = (pasta.empty() ? PastaTemporaria() : pasta) / arquivo;
        Secoes secoes = leIni(caminho);
        std::vector<std::pair<std::string, std::string>> chaves;
        chaves.push_back({"Port", config.Port});
        const std::string taxa = std::to_string(config.BaudRate);
        bool padrao = false;
        for (const char* t : kTaxas) padrao = padrao || taxa == t;
        // A rate of 9600 is written as BaudRate=9600; a rate of 12345 as BaudRate=Custom followed
        // by CustomBaudRate=12345. LeConfiguracaoPorta joins the two again.
        chaves.push_back({"BaudRate", padrao ? taxa : "Custom"});
        if (!padrao) chaves.push_back({"CustomBaudRate", taxa});
        chaves.push_back({"StopBits", config.StopBits});
        chaves.push_back({"DataBits", std::to_string(config.DataBits)});
        chaves.push_back({"Parity", config.Parity});
        chaves.push_back({"FlowControl", config.FlowControl});
        bool achou = false;
        for (auto& [nome, valores] : secoes)
            if (nome == secao) valores = chaves, achou = true;
        if (!achou) secoes.push_back({secao, chaves});
        std::ostringstream texto;
        for (const auto& [nome, valores] : secoes) {
            texto << "[" << nome << "]\r\n";
            for (const auto& [k, v] : valores) texto << k << "=" << v << "\r\n";
            texto << "\r\n";
        }
        // Opening truncates the file, so the new text is completed in memory first. Binary mode
        // keeps the CR LF pairs exactly as built.
        std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
        out << texto.str();
    } catch (...) {
        // The settings file is a convenience: failing to write it changes nothing else.
    }
}

// Returns the first section with this name, or nothing when there is none, which lets the caller
// keep the settings the port already has. Missing keys keep the defaults of ConfiguracaoPorta.
std::optional<ConfiguracaoPorta> LeConfiguracaoPorta(const std::string& secao,
                                                     const std::filesystem::path& pasta,
                                                     const std::string& arquivo) {
    const Secoes secoes = leIni((pasta.empty() ? PastaTemporaria() : pasta) / arquivo);
    for (const auto& [nome, valores] : secoes) {
        if (nome != secao) continue;
        ConfiguracaoPorta c;
        // Both are held until the whole section is read, because CustomBaudRate counts only when
        // BaudRate says "Custom" and the keys may come in any order.
        std::string taxa, personalizada;
        for (const auto& [k, v] : valores) {
            try {
                if (k == "Port")
                    c.Port = v;
                else if (k == "BaudRate")
                    taxa = v;
                else if (k == "CustomBaudRate")
                    personalizada = v;
                else if (k == "StopBits")
                    c.StopBits = v;
                else if (k == "DataBits")
                    c.DataBits = std::stoi(v);
                else if (k == "Parity")
                    c.Parity = v;
                else if (k == "FlowControl")
                    c.FlowControl = v;
            } catch (...) {
                // A value that does not read keeps the default.
            }
        }
        // An absent or unreadable rate makes std::stoi throw, and the default of 9600 remains.
        try {
            c.BaudRate = std::stoi(taxa == "Custom" ? personalizada : taxa);
        } catch (...) {
        }
        return c;
    }
    return std::nullopt;
}

// Translates the database parameters into the words ConfiguracaoPorta uses. Rate and data bits
// outside the accepted values leave what `config` already had; port, stop bits, parity and flow
// control are always overwritten.
void AplicaParametros(ConfiguracaoPorta& config, const std::string& porta, int bits, int dados,
                      double parada, TParidadePeriferico paridade, TControleFluxo fluxo) {
    config.Port = porta;
    // A rate outside this list changes nothing: with 0 from a null column, a port set to 9600
    // stays at 9600.
    for (int taxa : {2400, 4800, 9600, 14400, 19200, 38400})
        if (bits == taxa) config.BaudRate = taxa;
    if (dados >= 5 && dados <= 8) config.DataBits = dados;
    // Comparing doubles with == is exact here, since 1 and 1.5 have exact binary forms. Everything
    // else, 0 included, becomes "2".
    config.StopBits = parada == 1 ? "1" : parada == 1.5 ? "1.5" : "2";
    switch (paridade) {
        case TParidadePeriferico::ppNenhum:
            config.Parity = "None";
            break;
        case TParidadePeriferico::ppPar:
            config.Parity = "Even";
            break;
        case TParidadePeriferico::ppImpar:
            config.Parity = "Odd";
            break;
        case TParidadePeriferico::ppMarca:
            config.Parity = "Mark";
            break;
        case TParidadePeriferico::ppEspaco:
            config.Parity = "Space";
            break;
    }
    switch (fluxo) {
        case TControleFluxo::cfNenhum:
            config.FlowControl = "None";
            break;
        case TControleFluxo::cfHardware:
            config.FlowControl = "Hardware";
            break;
        case TControleFluxo::cfSoftware:
            config.FlowControl = "Software";
            break;
    }
}

// Saves the settings of an open port and then closes it; a port that is not open leaves the file
// untouched. The buffers are cleared before the close because the Qt port clears them only while
// it is open.
void FechaPorta(PortaSerial& porta, const std::string& secao) {
    if (!porta.connected()) return;
    GravaConfiguracaoPorta(porta.config, secao);
    porta.clearBuffers();
    porta.close();
}

std::string AvisoPortaIndisponivel(const std::string& porta) {
    return "Porta de Comunicação parametrizada \"" + porta + "\" não existe ou está indisponível.";
}

// Prepares the first reader and returns whether its port is open. On failure `motivo`, when given,
// receives the reason; on success it is left as it was.
bool ConfiguraLeitor(PortaSerial& porta, ComDataPacket& framer, const TParametrizacaoPeriferico& p,
                     ui::Dialogs& dialogs, const std::string& secao, std::string* motivo) {
    // Closed before its configuration changes, so that what is saved is what the port was using.
    FechaPorta(porta, secao);
    std::string nome = p.PortaComunicacaoLeitor;
    // Without database parameters the saved section is used, and without that the settings already
    // in the port, whose own name then replaces the one from the parameters.
    if (!p.Parametrizado) {
        if (const auto salvo = LeConfiguracaoPorta(secao)) porta.config = *salvo;
        nome = porta.config.Port;
    }
    // Assigned even when empty: an empty start string makes packets begin at once, and an empty
    // stop string makes them end at a line end or a pause.
    framer.StartString = p.StringInicioLeitor;
    framer.StopString = p.StringFimLeitor;
    // Bytes framed under the old strings must not be joined to those of the new setup.
    framer.limpa();
    std::string erro;
    try {
        if (p.Parametrizado)
            AplicaParametros(porta.config, nome, p.BitsSegundosLeitor, p.BitsDadosLeitor,
                             p.BitsParadaLeitor, p.ParidadeLeitor, p.ControleFluxoLeitor);
        // Probed before opening so that the operator is warned of a port that is absent or in use.
        // An open that fails after this test, or an exception, shows no dialog and reports only
        // through `motivo`.
        erro = MotivoPortaIndisponivel(nome);
        if (!erro.empty()) {
            dialogs.warning(kTituloAdvertencia, AvisoPortaIndisponivel(nome));
        } else if (porta.open(erro)) {
            // Drops bytes that were already waiting, so the first packet starts from fresh input.
            porta.clearBuffers();
            return true;
        }
    } catch (const std::exception& e) {
        erro = e.what();
    }
    if (motivo) *motivo = erro;
    return false;
}

// Prepares the second reader along the same path as ConfiguraLeitor, with two differences: the
// port is not probed first, so the open itself decides, and every failure, an exception included,
// shows the warning.
bool ConfiguraLeitor2(PortaSerial& porta, ComDataPacket& framer, const TParametrizacaoPeriferico& p,
                      ui::Dialogs& dialogs, const std::string& secao, std::string* motivo) {
    FechaPorta(porta, secao);
    std::string nome = p.PortaComunicacaoLeitor2;
    if (!p.Parametrizado) {
        if (const auto salvo = LeConfiguracaoPorta(secao)) porta.config = *salvo;
        nome = porta.config.Port;
    }
    bool aberta = false;
    try {
        if (p.Parametrizado)
            AplicaParametros(porta.config, nome, p.BitsSegundosLeitor2, p.BitsDadosLeitor2,
                             p.BitsParadaLeitor2, p.ParidadeLeitor2, p.ControleFluxoLeitor2);
        // Unlike the first reader, an empty parameter keeps the string the framer already has.
        if (!p.StringInicioLeitor2.empty()) framer.StartString = p.StringInicioLeitor2;
        if (!p.StringFimLeitor2.empty()) framer.StopString = p.StringFimLeitor2;
        framer.limpa();
        std::string erro;
        aberta = porta.open(erro);
        if (aberta) porta.clearBuffers();
        if (!aberta && motivo) *motivo = erro;
    } catch (const std::exception& e) {
        aberta = false;
        if (motivo) *motivo = e.what();
    }
    // Placed after the try block so that a refused open and an exception both reach it.
    if (!aberta) dialogs.warning(kTituloAdvertencia, AvisoPortaIndisponivel(nome));
    return aberta;
}

}  // namespace devices
