/*
 * Builds and runs the dialog in which the operator edits a serial port's settings. One static
 * table describes the rows; the constructor turns each entry into a label and a list, and Executa
 * loads the current configuration into the lists, shows the dialog and reads the choices back.
 * Control names tie the two halves together, so a name changed in the table must change in Executa
 * too. The configuration is written only after Mostra returns true.
 */
#include "devices/configura_porta.h"

#include "connection/base_forms.h"

namespace devices {

using namespace ui;

namespace {

// An item as PORT.INI keeps it, and as the operator reads it.
struct Item {
    const char* valor;
    const char* texto;
};

struct Opcao {
    const char* nome;
    const char* rotulo;
    std::vector<Item> itens;
    // When true the typed text itself is the value, so a device path can be entered where the list
    // offers only COM1 to COM8.
    bool editavel;
};

// Built once, on the first call. The order of the entries is also the order of the rows on the
// screen.
const std::vector<Opcao>& opcoes() {
    static const std::vector<Opcao> lista = {
        {"cbPorta",
         "Porta",
         {{"COM1", "COM1"},
          {"COM2", "COM2"},
          {"COM3", "COM3"},
          {"COM4", "COM4"},
          {"COM5", "COM5"},
          {"COM6", "COM6"},
          {"COM7", "COM7"},
          {"COM8", "COM8"}},
         true},
        {"cbTaxa",
         "Velocidade",
         {{"1200", "1200"},
          {"2400", "2400"},
          {"4800", "4800"},
          {"9600", "9600"},
          {"14400", "14400"},
          {"19200", "19200"},
          {"38400", "38400"},
          {"57600", "57600"},
          {"115200", "115200"}},
         false},
        {"cbDados", "Bits de dados", {{"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}}, false},
        {"cbParada", "Bits de parada", {{"1", "1"}, {"1.5", "1,5"}, {"2", "2"}}, false},
        {"cbParidade",
         "Paridade",
         {{"None", "Nenhuma"},
          {"Odd", "Ímpar"},
          {"Even", "Par"},
          {"Mark", "Marca"},
          {"Space", "Espaço"}},
         false},
        {"cbFluxo",
         "Controle de fluxo",
         {{"None", "Nenhum"},
          {"Hardware", "Hardware (RTS/CTS)"},
          {"Software", "Software (XON/XOFF)"}},
         false},
    };
    return lista;
}

// Selects the item PORT.INI's `valor` names; the list shows its text, a value the
// list does not hold as it is.
void seleciona(Control& c, const std::string& valor) {
    // Cleared first so that a value outside the list leaves no earlier selection behind: for a
    // rate of 110 the index stays -1 and the text reads "110".
    c.itemIndex = -1;
    c.text = valor;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (c.items[i].key != valor) continue;
        c.itemIndex = static_cast<int>(i);
        if (!c.editable) c.text = c.items[i].text;
    }
}

// Reads the choice back as the key PORT.INI keeps, so "1,5" on the screen returns "1.5". A list
// with nothing selected gives an empty string, which Executa takes as no change: an unlisted rate
// of 110 survives an OK.
std::string valor(const Control& c) {
    if (c.editable) return c.text;
    return c.itemIndex >= 0 && c.itemIndex < static_cast<int>(c.items.size())
               ? c.items[static_cast<std::size_t>(c.itemIndex)].key
               : std::string();
}

}  // namespace

TF_ConfiguraPorta::TF_ConfiguraPorta() {
    connection::TCF_Single_Form7(tela, 320, 300);
    tela.caption = "Configuração da Porta";
    AdicionaOk("btnOk");
    int topo = connection::kAlturaBarra + 10;
    for (const Opcao& o : opcoes()) {
        Control r{.name = std::string("lbl") + o.nome,
                  .kind = Kind::Label,
                  .left = 15,
                  .top = topo + 4,
                  .width = 130,
                  .height = 18,
                  .text = o.rotulo};
        r.tabStop = false;
        tela.add(r);
        Control lista{.name = o.nome,
                      .kind = Kind::LookupList,
                      .left = 150,
                      .top = topo,
                      .width = 150,
                      .height = 26};
        lista.editable = o.editavel;
        for (const Item& i : o.itens) lista.items.push_back({i.valor, i.texto});
        tela.add(lista);
        topo += 40;
    }
    tela.setFocus("cbPorta");
}

// Every call reloads all the controls from `config`, so choices cancelled in an earlier showing do
// not come back.
bool TF_ConfiguraPorta::Executa(Dialogs& dialogs, ConfiguracaoPorta& config) {
    seleciona(tela["cbPorta"], config.Port);
    seleciona(tela["cbTaxa"], std::to_string(config.BaudRate));
    seleciona(tela["cbDados"], std::to_string(config.DataBits));
    seleciona(tela["cbParada"], config.StopBits);
    seleciona(tela["cbParidade"], config.Parity);
    seleciona(tela["cbFluxo"], config.FlowControl);
    if (!Mostra(dialogs)) return false;
    // A port name erased by the operator keeps the earlier one.
    if (const std::string porta = valor(tela["cbPorta"]); !porta.empty()) config.Port = porta;
    try {
        if (const std::string t = valor(tela["cbTaxa"]); !t.empty()) config.BaudRate = std::stoi(t);
        if (const std::string d = valor(tela["cbDados"]); !d.empty())
            config.DataBits = std::stoi(d);
    } catch (...) {
        // The lists hold numbers only; nothing else can reach here.
    }
    if (const std::string s = valor(tela["cbParada"]); !s.empty()) config.StopBits = s;
    if (const std::string s = valor(tela["cbParidade"]); !s.empty()) config.Parity = s;
    if (const std::string s = valor(tela["cbFluxo"]); !s.empty()) config.FlowControl = s;
    return true;
}

}  // namespace devices
