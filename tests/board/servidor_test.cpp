// The board's web server under what a plant's network can throw at it: a thousand
// clients trickling a byte at a time, two hundred open pages, a request of 300 MB,
// twenty thousand header lines, lengths that disagree; and what it serves beside the
// page: a day by its date, the CSV and the metrics behind the token.

#include "board/servidor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/no_ar.h"
#include "platform/db/query.h"
#include "support/test_databases.h"

namespace {

using Relogio = std::chrono::steady_clock;

long ms(Relogio::time_point desde) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - desde).count());
}

// This process's resident memory: the board runs inside it.
long rssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.rfind("VmRSS:", 0) == 0) return std::stol(linha.substr(6));
    return -1;
}

// Both ends of every test connection live in this process: whether it may open
// `n` files, once its soft limit is raised as far as it goes.
bool muitosArquivos(rlim_t n) {
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = std::min<rlim_t>(l.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &l);
    return l.rlim_cur >= n;
}

using quadro::teste::NoAr;

// A bare TCP connection to the board, for what no well-behaved client sends.
class Tomada {
  public:
    explicit Tomada(int porta) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(porta));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ligada_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~Tomada() { close(fd_); }
    Tomada(const Tomada&) = delete;
    Tomada& operator=(const Tomada&) = delete;
    bool ligada() const { return ligada_; }
    int fd() const { return fd_; }

    // Whether the board has something to say (or closed) within `esperaMs`.
    bool legivel(int esperaMs) const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, esperaMs) > 0;
    }
    // As much of `texto` as the socket takes without blocking; false once it is closed.
    bool envia(std::string_view texto, std::size_t* enviados = nullptr) {
        while (!texto.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 0) <= 0) return true;  // full: the board is not reading
            const ssize_t n = send(fd_, texto.data(), texto.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) return errno == EAGAIN;
            if (enviados) *enviados += static_cast<std::size_t>(n);
            texto.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // What arrived, without waiting; false once the board closed the connection.
    bool recebe() {
        char buf[16384];
        for (;;) {
            const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) {
                recebido.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            return n < 0 && errno == EAGAIN;
        }
    }
    // The status of the answer, once its head is in (0 before).
    int situacao() const {
        if (recebido.find("\r\n\r\n") == std::string::npos || recebido.size() < 12) return 0;
        return std::atoi(recebido.c_str() + 9);
    }
    // The body so far, its chunks joined.
    std::string corpo() const {
        std::string c;
        std::size_t i = recebido.find("\r\n\r\n");
        if (i == std::string::npos) return c;
        for (i += 4;;) {
            const std::size_t fim = recebido.find("\r\n", i);
            if (fim == std::string::npos) return c;
            const std::size_t n = std::strtoul(recebido.c_str() + i, nullptr, 16);
            if (n == 0 || fim + 2 + n > recebido.size()) return c;
            c.append(recebido, fim + 2, n);
            i = fim + 2 + n + 2;
        }
    }
    std::string recebido;

  private:
    int fd_;
    bool ligada_ = false;
};

quadro::Opcoes opcoesDe(const std::string& servidor, const std::string& endereco = "127.0.0.1",
                        const std::string& token = "") {
    quadro::Opcoes o;
    o.servidor = servidor;
    o.endereco = endereco;
    o.porta = 0;
    o.token = token;
    return o;
}

// The pure HTTP limits: one engine is enough.
class ServidorTest : public ::testing::Test {
  protected:
    testdb::ScratchDatabase banco{db::Engine::Sqlite, testdb::Content::Demo};
};

// A thousand connections that trickle their request a byte every 2 s cost the board no
// thread: a page asked meanwhile is served, and each of them is closed once its request
// is not in whole within 5 s, as is a connection left idle after its answer.
TEST_F(ServidorTest, AThousandTricklingConnectionsHoldNobodyUp) {
    if (!muitosArquivos(2100)) GTEST_SKIP() << "needs 2,100 open files (ulimit -Hn)";
    NoAr board(opcoesDe(banco.server()));
    std::vector<std::unique_ptr<Tomada>> lentas;
    const std::string pedido = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 1000; ++i) {
        lentas.push_back(std::make_unique<Tomada>(board.porta()));
        ASSERT_TRUE(lentas.back()->ligada()) << i;
        lentas.back()->envia(pedido.substr(0, 1));
    }
    const auto inicio = Relogio::now();
    std::atomic<bool> fim{false};
    std::thread gotejo([&] {
        for (std::size_t byte = 1; !fim && byte < pedido.size(); ++byte) {
            for (int i = 0; i < 200 && !fim; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (auto& t : lentas) t->envia(pedido.substr(byte, 1));
        }
    });
    Tomada ociosa(board.porta());
    ASSERT_TRUE(ociosa.envia("GET /api/quadro HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));

    const auto pedida = Relogio::now();
    auto pagina = board.cliente().Get("/");
    const long paginaMs = ms(pedida);
    auto dados = board.cliente().Get("/api/quadro");
    ASSERT_TRUE(pagina);
    EXPECT_EQ(pagina->status, 200);
    ASSERT_TRUE(dados);
    EXPECT_EQ(dados->status, 200);
    std::cout << "[ trickle  ] the page was served in " << paginaMs
              << " ms beside 1,000 trickling connections\n";
    // The idle one got its answer on a connection that stays for the next request.
    for (int i = 0; i < 100 && ociosa.situacao() == 0; ++i) {
        ociosa.legivel(100);
        ociosa.recebe();
    }
    EXPECT_EQ(ociosa.situacao(), 200) << ociosa.recebido.substr(0, 200);
    EXPECT_EQ(ociosa.recebido.find("Connection: close"), std::string::npos);

    std::vector<long> fechadas;
    std::vector<bool> aberta(lentas.size(), true);
    long ociosaMs = -1;
    while (ms(inicio) < 30000 && (fechadas.size() < lentas.size() || ociosaMs < 0)) {
        std::vector<pollfd> ps;
        for (const auto& t : lentas) ps.push_back({t->fd(), POLLIN, 0});
        ps.push_back({ociosa.fd(), POLLIN, 0});
        poll(ps.data(), ps.size(), 100);
        for (std::size_t i = 0; i < lentas.size(); ++i)
            if (aberta[i] && ps[i].revents && !lentas[i]->recebe()) {
                aberta[i] = false;
                fechadas.push_back(ms(inicio));
            }
        if (ociosaMs < 0 && ps.back().revents && !ociosa.recebe()) ociosaMs = ms(inicio);
    }
    fim = true;
    gotejo.join();
    ASSERT_EQ(fechadas.size(), lentas.size()) << "trickling connections the board kept open";
    EXPECT_GE(ociosaMs, 0) << "the idle connection was kept open";
    std::sort(fechadas.begin(), fechadas.end());
    std::cout << "[ trickle  ] the board closed them between " << fechadas.front() << " and "
              << fechadas.back() << " ms after the last of them connected; the idle one after "
              << ociosaMs << " ms\n";
    for (const auto& t : lentas) EXPECT_EQ(t->situacao(), 0) << "a trickled request was answered";
}

// Requests the board refuses from their head alone, unread: a body it does not take
// (declared or in chunks), too many or too large headers, lengths that disagree. A
// request of 300 MB is answered while the client has sent 4 KB of it, and the board's
// memory does not grow by what the client goes on pushing.
TEST_F(ServidorTest, OversizedOrAmbiguousRequestsAreRefusedUnread) {
    NoAr board(opcoesDe(banco.server()));
    const std::string host = "Host: 127.0.0.1\r\n";
    std::string vinteMil = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 20000; ++i) vinteMil += "X-Linha-" + std::to_string(i) + ": a\r\n";
    std::string cento = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 150; ++i) cento += "X-" + std::to_string(i) + ": a\r\n";
    struct Caso {
        const char* nome;
        std::string cabeca;   // up to the blank line
        std::uint64_t corpo;  // bytes the client offers after it
        bool pedacos;         // the body in chunks of 64 KB
        int esperado;
    };
    const Caso casos[] = {
        {"a 300 MB body", "POST /api/quadro HTTP/1.1\r\n" + host + "Content-Length: 314572800\r\n",
         314572800, false, 413},
        {"a 300 MB body in chunks", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n",
         314572800, true, 413},
        {"20,000 header lines", vinteMil, 0, false, 431},
        {"150 header lines", cento, 0, false, 431},
        {"a 9 KB header",
         "GET / HTTP/1.1\r\n" + host + "X-Grande: " + std::string(9216, 'a') + "\r\n", 0, false,
         431},
        {"two lengths",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 50\r\n", 0, false,
         400},
        {"a length beside chunks",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 0,
         false, 400},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const long antes = rssKb();
        Tomada t(board.porta());
        ASSERT_TRUE(t.ligada());
        const std::string cabeca = caso.cabeca + "\r\n";
        const auto inicio = Relogio::now();
        // The head, as much as the board takes, then 4 KB of the body.
        for (std::size_t i = 0; i < cabeca.size() && ms(inicio) < 10000 && t.situacao() == 0;) {
            std::size_t n = 0;
            if (!t.envia(std::string_view(cabeca).substr(i, 65536), &n)) break;
            i += n;
            t.legivel(n ? 0 : 10);
            t.recebe();
        }
        const std::string pedaco =
            caso.pedacos ? "10000\r\n" + std::string(65536, 'x') + "\r\n" : std::string(65536, 'x');
        std::size_t corpo = 0;
        if (t.situacao() == 0 && caso.corpo > 0)
            t.envia(std::string_view(pedaco).substr(0, 4096), &corpo);
        while (t.situacao() == 0 && ms(inicio) < 10000) {
            t.legivel(100);
            if (!t.recebe()) break;
        }
        const long respondida = ms(inicio);
        const std::size_t antesDaResposta = corpo;
        ASSERT_EQ(t.situacao(), caso.esperado) << t.recebido.substr(0, 300);
        EXPECT_LE(antesDaResposta, 4096u);
        // The client goes on sending; the board has closed the connection.
        bool aberta = true;
        while (aberta && corpo < caso.corpo && ms(inicio) < 20000) {
            std::size_t n = 0;
            aberta = t.envia(pedaco, &n);
            corpo += n;
            if (n == 0 && aberta) aberta = !t.legivel(10) || t.recebe();
        }
        if (caso.corpo > 0) {
            EXPECT_LT(corpo, caso.corpo) << "the board read it all";
        }
        const long depois = rssKb();
        EXPECT_LT(depois - antes, 32 * 1024) << "KB more resident after it";
        std::cout << "[ refused  ] " << caso.nome << ": " << t.situacao() << " after " << respondida
                  << " ms with " << antesDaResposta << " bytes of body sent; the client got "
                  << corpo << " bytes out before the board closed; resident " << antes
                  << " KB before, " << depois << " KB after\n";
    }
}

// A reading that fails is said to the open page, with the board's time of its last good
// one, and the signs of the reading keep that time while the board's clock goes on.
TEST_F(ServidorTest, AFailedReadingIsSaidWithTheLastGoodOnesTime) {
    NoAr board(opcoesDe(banco.server()));
    Tomada pagina(board.porta());
    ASSERT_TRUE(pagina.envia("GET /api/eventos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    banco.connect()->execute("DROP TABLE velta_pec.cp_estacao_status");
    const std::string erro = "data: {\"erro\":\"Banco de dados não respondeu\",\"lido_em\":";
    std::string corpo;
    std::string lidoSemLeitura;
    const auto inicio = Relogio::now();
    while (lidoSemLeitura.empty() && ms(inicio) < 10000) {
        pagina.legivel(100);
        pagina.recebe();
        corpo = pagina.corpo();
        const std::size_t i = corpo.find(erro);
        if (i == std::string::npos) continue;
        const std::string bom =
            corpo.substr(i + erro.size(), corpo.find(',', i + erro.size()) - i - erro.size());
        // A later sign of the reading, once the board's clock has passed the last good one.
        const std::string sinal = "event: lido\ndata: {\"lido_em\":" + bom + ",\"agora\":";
        for (std::size_t j = corpo.find(sinal, i); j != std::string::npos;
             j = corpo.find(sinal, j + 1))
            if (std::stoll(corpo.substr(j + sinal.size())) > std::stoll(bom))
                lidoSemLeitura = corpo.substr(j);
    }
    ASSERT_NE(corpo.find(erro), std::string::npos) << corpo.substr(0, 2000);
    EXPECT_EQ(corpo.rfind("data: {\"dia\":", 0), 0u) << "the day came first";
    EXPECT_FALSE(lidoSemLeitura.empty()) << corpo.substr(corpo.find(erro));
    auto dados = board.cliente().Get("/api/quadro");
    ASSERT_TRUE(dados);
    EXPECT_EQ(dados->body.rfind(erro.substr(6), 0), 0u) << dados->body;
    std::string sinal = lidoSemLeitura.substr(0, lidoSemLeitura.find('}') + 1);
    std::replace(sinal.begin(), sinal.end(), '\n', ' ');
    const std::size_t e = corpo.find(erro);
    std::cout << "[ failed   ] " << corpo.substr(e, corpo.find('\n', e) - e) << ", then " << sinal
              << "\n";
}

// /metrics is one more route behind the token: a scraper sends it as a bearer.
TEST_F(ServidorTest, TheMetricsNeedTheTokenOffLoopback) {
    NoAr local(opcoesDe(banco.server()));
    NoAr rede(opcoesDe(banco.server(), "0.0.0.0", "s3nh4"));
    struct Caso {
        NoAr* board;
        httplib::Headers cabecalhos;
        int esperado;
    };
    const Caso casos[] = {
        {&local, {}, 200},
        {&rede, {}, 401},
        {&rede, {{"Authorization", "Bearer s3nh"}}, 401},
        {&rede, {{"Authorization", "Bearer s3nh4"}}, 200},
    };
    for (const Caso& caso : casos) {
        auto r = caso.board->cliente().Get("/metrics", caso.cabecalhos);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, caso.esperado);
        if (caso.esperado != 200) continue;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        EXPECT_NE(r->body.find("# TYPE "), std::string::npos) << r->body;
    }
}

class ServidorBancoTest : public testdb::EngineTest {
  protected:
    testdb::Content content() const override { return testdb::Content::Demo; }
    const db::DateTime hoje = db::DateTime::now().date();

    void estacao(int sequencia) {
        db::Query q(connection(),
                    "INSERT INTO velta_pec.cp_estacao_status (estacao, codigo_empresa, visto_em, "
                    "data_abate, lote, ultima_sequencia, ultimo_resultado, banco, banco_falha, "
                    "etiqueta, etiqueta_falha, ecotrace, ecotrace_falha, leitor, leitor_falha) "
                    "VALUES ('ABATE-1', 1, :V, :D, '1', :S, 'NE', 'Banco: conectado', 0, "
                    "'Etiqueta: —', 0, 'EcoTrace: —', 0, 'Leitor: teclado', 0)");
        q.param("V").setInteger(db::DateTime::now().seconds());
        q.param("D").setDate(hoje);
        q.param("S").setInteger(sequencia);
        q.execute();
    }
};

// Two hundred open pages, each on a connection of its own and none on a thread of its
// own: every one gets the day at once, a sign of the reading each second, and the
// station's next animal when it comes.
TEST_P(ServidorBancoTest, TwoHundredOpenPagesAllGetTheNextChange) {
    if (!muitosArquivos(500)) GTEST_SKIP() << "needs 500 open files (ulimit -Hn)";
    estacao(7);
    NoAr board(opcoesDe(database().server()));
    std::vector<std::unique_ptr<Tomada>> paginas;
    for (int i = 0; i < 200; ++i) {
        paginas.push_back(std::make_unique<Tomada>(board.porta()));
        ASSERT_TRUE(paginas.back()->ligada());
        ASSERT_TRUE(paginas.back()->envia("GET /api/eventos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    const auto ateQue = [&](const char* oQue, const std::function<bool(const std::string&)>& ok) {
        const auto inicio = Relogio::now();
        std::size_t prontas = 0;
        while (ms(inicio) < 20000) {
            prontas = 0;
            std::vector<pollfd> ps;
            for (const auto& p : paginas) ps.push_back({p->fd(), POLLIN, 0});
            poll(ps.data(), ps.size(), 50);
            for (const auto& p : paginas) {
                p->recebe();
                prontas += ok(p->corpo()) ? 1 : 0;
            }
            if (prontas == paginas.size()) break;
        }
        std::cout << "[ pages    ] " << prontas << " of " << paginas.size() << " pages got " << oQue
                  << " within " << ms(inicio) << " ms\n";
        return prontas;
    };
    EXPECT_EQ(ateQue("the day",
                     [](const std::string& c) {
                         return c.rfind("data: {", 0) == 0 &&
                                c.find("\"ultima_sequencia\":7") != std::string::npos;
                     }),
              paginas.size());
    EXPECT_EQ(board.servidor().paginas(), 200);
    // One as it opened, then the next reading's.
    EXPECT_EQ(ateQue("a new reading's sign",
                     [](const std::string& c) {
                         const std::string lido = "event: lido\ndata: {\"lido_em\":";
                         const std::size_t primeiro = c.find(lido);
                         return primeiro != std::string::npos &&
                                c.find(lido, primeiro + 1) != std::string::npos;
                     }),
              paginas.size());

    connection().execute("UPDATE velta_pec.cp_estacao_status SET ultima_sequencia = 8");
    EXPECT_EQ(ateQue("the next animal",
                     [](const std::string& c) {
                         return c.find("\"ultima_sequencia\":8") != std::string::npos;
                     }),
              paginas.size());
    for (const auto& p : paginas) EXPECT_EQ(p->situacao(), 200);
    paginas.clear();
    const auto inicio = Relogio::now();
    while (board.servidor().paginas() > 0 && ms(inicio) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(board.servidor().paginas(), 0) << "pages the board still counts after they closed";
}

// A day chosen by its date, as JSON and as CSV, read beside the live reading; a date
// that is none is refused in Portuguese.
TEST_P(ServidorBancoTest, ADayIsReadByItsDate) {
    NoAr board(opcoesDe(database().server()));
    httplib::Client cliente = board.cliente();
    const std::string dia = hoje.isoDate();
    auto json = cliente.Get("/api/quadro?dia=" + dia);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 200);
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(json->body.find("\"totais\":{\"total\":3,"), std::string::npos) << json->body;
    auto ontem = cliente.Get("/api/quadro?dia=" + hoje.addDays(-400).isoDate());
    ASSERT_TRUE(ontem);
    EXPECT_NE(ontem->body.find("\"totais\":{\"total\":0,"), std::string::npos) << ontem->body;
    auto csv = cliente.Get("/registros.csv?dia=" + dia);
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Content-Disposition"),
              "attachment; filename=\"registros-" + dia + ".csv\"");
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 4) << csv->body;
    for (const std::string& alvo :
         {"/api/quadro?dia=" + dia.substr(0, 8) + "32", std::string("/api/quadro?dia=ontem"),
          "/registros.csv?dia=" + dia + "T00:00"}) {
        auto r = cliente.Get(alvo);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << alvo;
        EXPECT_NE(r->body.find("AAAA-MM-DD"), std::string::npos) << r->body;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServidorBancoTest, testdb::engines(), testdb::engineLabel);

}  // namespace
