// The hand-off of a registration to EcoTrace: the correlation of the animal with its
// lot, sent inside the registration's transaction. The exchanges run off the screen's
// thread; the screen keeps painting and refuses what the operator does meanwhile.

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "controlpoint/componentes.h"
#include "controlpoint/control_point.h"
#include "controlpoint/envio_ecotrace.h"
#include "controlpoint/mensagens.h"
#include "ecotrace/ecotrace_client.h"
#include "platform/db/query.h"
#include "platform/http/http_client.h"
#include "platform/sys/station_log.h"

namespace controlpoint {

namespace {

// The filter on the registration sits outside the subquery because MIN(...) OVER () needs every
// registration of the lot; inside, it would see one animal and take that animal's sequence as the
// first. With a first sequence of 101 and pens adding up to 40 head, nr_sequencial_final is 101 +
// 40 - 1 = 140. Order 5512 with lot sequence 3 gives nr_lote_abate "5512-3". All joins are inner,
// so one missing piece leaves no row, and FaltaNoCorrelacionamento then finds out which.
constexpr const char* Q_Correlacionamento = R"(
SELECT X.data_abate,
       X.st_forn_cpf_cnpj,
       X.st_forn_ie,
       X.forn_nfs,
       X.nr_lote_abate,
       X.nr_sequencial,
       X.nr_sequencial_final,
       X.id_escala_abate,
       X.id_registro_abate
  FROM (SELECT r.data_abate,
               COALESCE(p.cnpj_propriedade, e.cpf_cnpj) st_forn_cpf_cnpj,
               COALESCE(p.inscricao_produtor, e.rg_inscricao) st_forn_ie,
               velta_pec.pkg_nota_fiscal_produtor_concatena_nota_produtor(o.id_ordem_compra_gado) forn_nfs,
               CAST(o.id_ordem_compra_gado AS VARCHAR(20)) || '-' || CAST(l.sequencia AS VARCHAR(20)) nr_lote_abate,
               r.sequencia_abate nr_sequencial,
               MIN(r.sequencia_abate) OVER () + l.quantidade - 1 nr_sequencial_final,
               l.sequencia id_escala_abate,
               r.id_registro_abate
          FROM velta_pec.registro_abate r
          JOIN velta_pec.especie_gado eg ON eg.id_especie_gado = r.id_especie
          JOIN (SELECT la.id_lote_abate, la.sequencia, la.id_ordem_compra_gado, SUM(lc.quantidade) quantidade
                  FROM velta_pec.lote_abate la
                  JOIN velta_pec.lote_abate_curral lc ON lc.id_lote_abate = la.id_lote_abate
                 WHERE la.id_lote_abate = :id_lote_abate_1
                 GROUP BY la.id_lote_abate, la.sequencia, la.id_ordem_compra_gado) l
            ON l.id_lote_abate = r.id_lote_abate
          JOIN velta_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado
          JOIN velta_pec.propriedade_rural p ON p.id_propriedade_rural = o.id_propriedade_rural
          JOIN velta_ven.entidade e ON e.id_entidade = o.id_entidade_proprietario
         WHERE r.id_lote_abate = :id_lote_abate_2) X
 WHERE X.id_registro_abate = :id_registro_abate)";

// Each piece the correlation joins, looked up apart: what a registration without a
// correlation lacks.
constexpr const char* Q_FaltaCorrelacionamento = R"(
SELECT r.id_especie,
       eg.id_especie_gado especie_cadastrada,
       r.id_lote_abate,
       la.id_lote_abate lote_cadastrado,
       (SELECT COUNT(*) FROM velta_pec.lote_abate_curral lc WHERE lc.id_lote_abate = r.id_lote_abate) currais,
       la.id_ordem_compra_gado,
       o.id_ordem_compra_gado ordem_cadastrada,
       o.id_propriedade_rural,
       p.id_propriedade_rural propriedade_cadastrada,
       o.id_entidade_proprietario,
       e.id_entidade proprietario_cadastrado
  FROM velta_pec.registro_abate r
  LEFT JOIN velta_pec.especie_gado eg ON eg.id_especie_gado = r.id_especie
  LEFT JOIN velta_pec.lote_abate la ON la.id_lote_abate = r.id_lote_abate
  LEFT JOIN velta_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = la.id_ordem_compra_gado
  LEFT JOIN velta_pec.propriedade_rural p ON p.id_propriedade_rural = o.id_propriedade_rural
  LEFT JOIN velta_ven.entidade e ON e.id_entidade = o.id_entidade_proprietario
 WHERE r.id_registro_abate = :id_registro_abate)";

std::string id(const db::Value& v) {
    return std::to_string(v.toInt());
}

// The registration's missing pieces in the plant's words, naming the setting or the
// record to put right.
std::string FaltaNoCorrelacionamento(db::Connection& c, const db::Value& idRegistro) {
    // Left joins keep the registration's row even when related records are missing, so each gap
    // can be named. The query runs on the caller's connection and so sees a registration that its
    // open transaction has not committed yet.
    db::Query q(c, Q_FaltaCorrelacionamento);
    q.param("id_registro_abate").setFloat(numeroOuZero(idRegistro));
    q.open();
    if (q.eof()) return "o registro do abate " + id(idRegistro) + " não foi encontrado";
    std::vector<std::string> faltas;
    // The columns come in pairs: the id a record refers to, and the id found in the table it
    // points to. A null first id means the reference was not filled in; a null second id alone
    // means it points to a record that does not exist.
    auto v = [&](const char* campo) { return q.value(campo); };
    if (v("id_especie").isNull())
        faltas.push_back(
            "o animal não tem gênero (espécie): a estação não o pede "
            "(VELTA_PEC.PARAMETROS.INFORMA_GENERO_PRIMEIRO_PONTO diferente de 1)");
    else if (v("especie_cadastrada").isNull())
        faltas.push_back("a espécie " + id(v("id_especie")) +
                         " não está cadastrada em VELTA_PEC.ESPECIE_GADO");
    // Without the lot, the order, property and owner columns are null as well, so testing them
    // would only add complaints that follow from the first. The order is nested for the same
    // reason.
    if (v("lote_cadastrado").isNull()) {
        faltas.push_back("o lote " + id(v("id_lote_abate")) + " não está cadastrado");
    } else {
        // A lot without pens drops out of the correlation, because the quantity is summed over an
        // inner join with them.
        if (v("currais").toInt() == 0)
            faltas.push_back("o lote " + id(v("id_lote_abate")) +
                             " não tem currais (VELTA_PEC.LOTE_ABATE_CURRAL)");
        const std::string ordem = id(v("id_ordem_compra_gado"));
        if (v("id_ordem_compra_gado").isNull())
            faltas.push_back("o lote " + id(v("id_lote_abate")) + " não tem ordem de compra");
        else if (v("ordem_cadastrada").isNull())
            faltas.push_back("a ordem de compra " + ordem + " não está cadastrada");
        else {
            // Property and owner are tested independently, so an order lacking both gets both
            // messages at once and they can be put right together.
            if (v("id_propriedade_rural").isNull())
                faltas.push_back("a ordem de compra " + ordem + " não tem propriedade rural");
            else if (v("propriedade_cadastrada").isNull())
                faltas.push_back("a propriedade rural " + id(v("id_propriedade_rural")) +
                                 " da ordem de compra " + ordem + " não está cadastrada");
            if (v("id_entidade_proprietario").isNull())
                faltas.push_back("a ordem de compra " + ordem + " não tem proprietário");
            else if (v("proprietario_cadastrado").isNull())
                faltas.push_back("o proprietário " + id(v("id_entidade_proprietario")) +
                                 " da ordem de compra " + ordem +
                                 " não está cadastrado em VELTA_VEN.ENTIDADE");
        }
    }
    // Reached when every piece tested above is present and the correlation still gave no row.
    if (faltas.empty()) return "o registro não tem correlacionamento";
    std::string texto;
    for (const auto& f : faltas) texto += (texto.empty() ? "" : "; ") + f;
    return texto;
}

}  // namespace

void EnvioEcoTrace::EnviaCorrelacionamentoEcoTrace(
    db::Connection& c, const Animal& animal, const std::function<void(int tentativa)>& aoTentar) {
    const int empresa = animal.empresa;
    aviso.clear();
    recusa.clear();
    const ecotrace::TFMXAutenticacao autenticacao(c, empresa, "ECOTRACE", 0);
    // The address as the operator and the log may read it.
    const std::string endereco = sys::withoutSecrets(autenticacao.BASEURL);
    if (http::credentialsIn(autenticacao.BASEURL))
        throw std::invalid_argument(
            "O endereço da API ECOTRACE (" + endereco +
            ") traz usuário ou senha: tire-os do endereço e cadastre-os à parte "
            "(controlpoint-db ecotrace set --user … --password -); nada foi enviado");
    int porta = 0;
    if (!autenticacao.PORTA.empty()) {
        // A port that is not a whole number stops the hand-off before anything is sent.
        const std::string& p = autenticacao.PORTA;
        const bool numero = p.size() <= 5 && std::all_of(p.begin(), p.end(), [](char ch) {
                                return ch >= '0' && ch <= '9';
                            });
        if (!numero || std::stoi(p) > 65535)
            throw std::invalid_argument("A porta '" + p + "' do endereço da API ECOTRACE (" +
                                        endereco + ") não é um número de porta: nada foi enviado");
        porta = std::stoi(p);
    }
    ecotrace::TFMXEcoTrace cliente(autenticacao.HOST, porta);
    cliente.CodigoEmpresaAutenticacao = empresa;
    cliente.setSQLConexao(c);
    cliente.defineAguarda([this](const std::function<void()>& troca) { dialogs_.runAside(troca); });
    cliente.aoTentar = aoTentar;
    // Keys and readings that come while the exchanges run are refused, not kept for later.
    enviando_ = true;
    struct Livre {
        bool& ocupado;
        ~Livre() { ocupado = false; }
    } livre{enviando_};

    db::Query correlacionamento(c, Q_Correlacionamento);
    correlacionamento.param("id_lote_abate_1").setFloat(numeroOuZero(animal.idLoteAbate));
    correlacionamento.param("id_lote_abate_2").setFloat(numeroOuZero(animal.idLoteAbate));
    correlacionamento.param("id_registro_abate").setFloat(numeroOuZero(animal.idRegistroAbate));
    correlacionamento.open();
    const std::string lote =
        correlacionamento.eof() ? "" : correlacionamento.value("nr_lote_abate").toText();
    const long long sequencial =
        correlacionamento.eof() ? 0 : correlacionamento.value("nr_sequencial").toInt();
    cliente.Identificador = "Lote " + lote + " - Sequêncial " + std::to_string(sequencial);
    if (correlacionamento.eof())
        cliente.MotivoSemDados = "sequência " + animal.sequenciaAbate.toText() + ": " +
                                 FaltaNoCorrelacionamento(c, animal.idRegistroAbate);
    // Every row of this hand-off, successful or not, is kept: the registration may
    // still be rolled back after it, and the rows with it.
    auto guarda = [&] {
        for (auto& linha : cliente.linhasNaTransacao) naTransacao_.push_back(std::move(linha));
        cliente.linhasNaTransacao.clear();
    };
    bool enviado = false;
    try {
        enviado = cliente.EnviaCorrelacionamentoAbateEcotraceMETODO(correlacionamento);
    } catch (...) {
        guarda();
        status = "EcoTrace: FALHOU (seq. " + animal.sequenciaAbate.toText() + ")";
        falhou = true;
        throw;
    }
    guarda();
    const std::string situacao =
        naTransacao_.empty() ? "sem resposta registrada" : naTransacao_.back().situacao;
    status = std::string("EcoTrace: ") + (enviado ? situacao : "nada enviado") + " (seq. " +
             animal.sequenciaAbate.toText() + ")";
    falhou = !enviado || situacao != "Executada";
    if (enviado && situacao != "Executada" && !naTransacao_.empty()) {
        // A reply that is no JSON (a page) is kept whole in the call log; the line
        // holds its first words.
        const ecotrace::LinhaLog& linha = naTransacao_.back();
        const std::string motivo =
            linha.retorno ? linha.mensagem : ecotrace::ResumoDaPagina(linha.mensagem);
        recusa = sys::withoutSecrets("Atenção: o EcoTrace recusou o correlacionamento da seq. " +
                                     animal.sequenciaAbate.toText() +
                                     (motivo.empty() ? "" : ": " + motivo));
    }
    // Nothing was sent: the registration goes on, and the operator is told why.
    if (!enviado) {
        aviso = sys::withoutSecrets(
            std::string(mensagens::NadaEnviadoEcoTrace) +
            (cliente.MotivoSemDados.empty()
                 ? (naTransacao_.empty() ? std::string() : naTransacao_.back().mensagem)
                 : cliente.MotivoSemDados));
    }
}

std::string EnvioEcoTrace::AssentaLogEcoTrace(db::Connection& c, bool registroGravado) {
    // A stored registration committed its rows, except those whose write had failed.
    for (auto& linha : naTransacao_)
        if (!registroGravado || !linha.gravada) pendentes_.push_back(std::move(linha));
    naTransacao_.clear();
    if (pendentes_.empty() || c.inTransaction()) return "";
    std::size_t gravadas = 0;
    std::string falta;
    try {
        // On SQLite the routine's INSERT runs inside the SELECT that calls it, which reads
        // first: begun as a write, the rows wait for another station's lock on the file
        // instead of failing at once. All of them or none.
        db::Transaction escrita(c, {.serialized = c.engine() == db::Engine::Sqlite});
        for (const auto& linha : pendentes_) ecotrace::InsereLog(c, linha);
        escrita.commit();
        gravadas = pendentes_.size();
    } catch (const std::exception& e) {
        falta = "EcoTrace: " + std::to_string(pendentes_.size()) +
                " linha(s) do registro de chamadas ainda por gravar: " + e.what();
    }
    pendentes_.erase(pendentes_.begin(),
                     pendentes_.begin() + static_cast<std::ptrdiff_t>(gravadas));
    return falta;
}

// ---- the screen's side ---------------------------------------------------------

void TF_PontoControleRastreabilidade1::RecusaDuranteEnvio() {
    servicos_.dialogs.beep();
    // The hand-off is tested first, so it names the reason even if the database is busy at the
    // same moment; the last text covers any other work.
    const char* recusa = ecoTrace.Enviando()      ? mensagens::DescartadaDuranteEnvio
                         : servicos_.db.working() ? mensagens::DescartadaDuranteBanco
                                                  : mensagens::DescartadaDuranteTrabalho;
    const std::string& atual = std::as_const(tela)["lblMensagemTecnica"].text;
    // One refusal may replace another, since no message the operator still has to read is lost
    // that way.
    const bool outraRecusa = atual == mensagens::DescartadaDuranteEnvio ||
                             atual == mensagens::DescartadaDuranteBanco ||
                             atual == mensagens::DescartadaDuranteTrabalho;
    // Work still under way rewrites the line when it ends; work that has ended left
    // there what the operator must read (a label not printed), which a refusal must not
    // hide: then the beep and the station's log say it.
    if (ecoTrace.Enviando() || servicos_.db.working() || atual.empty() || outraRecusa) {
        MensagemTecnica(recusa, ui::cores::Vermelho, 11);
        RegistraMensagens();
    } else {
        // The lot's description and the animal's sequence go with the entry, so the refused input
        // can be traced to the animal on screen.
        sys::logEvent(sys::EventLevel::Warning,
                      {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                      recusa);
    }
}

void TF_PontoControleRastreabilidade1::EnviaCorrelacionamentoEcoTrace() {
    const EnvioEcoTrace::Animal animal{static_cast<int>(numeroOuZero(Parametros.defaultCompany)),
                                       RegistroAbate.idLoteAbate, RegistroAbate.idRegistroAbate,
                                       RegistroAbate.sequenciaAbate};
    ecoTrace.EnviaCorrelacionamentoEcoTrace(servicos_.db, animal, [this](int tentativa) {
        Mensagem(std::string(mensagens::EnviandoEcoTrace) + std::to_string(tentativa) + " de " +
                 std::to_string(ecotrace::kTentativasEcoTrace));
    });
}

// To be called after the registration's transaction has ended, with registroGravado telling
// whether it was stored. Passing true after a rollback would drop rows the database no longer
// holds.
void TF_PontoControleRastreabilidade1::AssentaLogEcoTrace(bool registroGravado) {
    // A failed insert comes back as text instead of an exception, so trouble with the call log
    // does not interrupt the operator's work.
    const std::string falta = ecoTrace.AssentaLogEcoTrace(servicos_.db, registroGravado);
    // The station's log holds each attempt already; the rows wait for the next time.
    if (!falta.empty())
        sys::logEvent(sys::EventLevel::Warning,
                      {tela["lblDescricaoLote"].text, RegistroAbate.sequenciaAbate.toText()},
                      falta);
}

}  // namespace controlpoint
