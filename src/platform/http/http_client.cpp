#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/sys/settings.h"

namespace http {

namespace {

// The reply so far; a reply past the limit stops the exchange (a short count makes
// libcurl end it) instead of filling the station's memory.
struct Recebido {
    std::string corpo;
    bool grande = false;
};

std::size_t acumula(char* dados, std::size_t tamanho, std::size_t n, void* destino) {
    auto* r = static_cast<Recebido*>(destino);
    if (r->corpo.size() + tamanho * n > kLimiteResposta) {
        r->grande = true;
        return 0;
    }
    r->corpo.append(dados, tamanho * n);
    return tamanho * n;
}

void iniciaCurl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "scheme://host:port" of a URL, or "" when it has no scheme.
std::string origem(const std::string& url) {
    const auto esquema = url.find("://");
    if (esquema == std::string::npos) return "";
    const auto caminho = url.find('/', esquema + 3);
    return caminho == std::string::npos ? url : url.substr(0, caminho);
}

// "host:port" of a URL, for messages.
std::string endereco(const std::string& url) {
    std::string o = origem(url);
    const auto esquema = o.find("://");
    return esquema == std::string::npos ? o : o.substr(esquema + 3);
}

// Which way an exchange failed, by libcurl's code and what it saw of the connection.
Falha falhaDe(CURL* c, CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Falha::NaoLocalizado;
        case CURLE_COULDNT_CONNECT: {
            long sistema = 0;
            curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &sistema);
            return sistema == ECONNREFUSED ? Falha::Recusada : Falha::SemConexao;
        }
        case CURLE_OPERATION_TIMEDOUT: {
            // A time-out before the connection was made is a server out of reach.
            curl_off_t conectou = 0;
            curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &conectou);
            return conectou > 0 ? Falha::TempoEsgotado : Falha::SemConexao;
        }
        default:
            return Falha::Interrompida;
    }
}

// The plant reads transport failures as socket errors; each says which one it was.
std::string textoDaFalha(CURL* c, CURLcode rc, const char* erro, const std::string& destino) {
    const std::string onde = endereco(destino);
    const std::string detalhe = erro[0] ? erro : curl_easy_strerror(rc);
    switch (falhaDe(c, rc)) {
        case Falha::NaoLocalizado:
            return "Socket Error - Servidor não Localizado";
        case Falha::Recusada:
            return "Socket Error - Conexão recusada por " + onde;
        case Falha::SemConexao:
            return "Socket Error - Sem conexão com " + onde + " (" + detalhe + ")";
        case Falha::TempoEsgotado:
            return "Socket Error - Tempo esgotado: " + onde + " não respondeu a tempo";
        default:
            return "Socket Error - Conexão interrompida com " + onde + " (" + detalhe + ")";
    }
}

// A header that holds a line break would add headers of its own: refused, as any
// control character is.
void confereCabecalho(const std::string& nome, const std::string& valor) {
    for (const char c : nome + valor) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < ' ' && c != '\t') || u == 0x7f)
            throw TransportError(
                Falha::PedidoInvalido,
                "Cabeçalho \"" + nome + "\" recusado: contém caracteres de controle");
    }
}

}  // namespace

Resposta Cliente::envia(const std::string& m, const std::string& url, const std::string& corpo,
                        const std::string& bearer) {
    Resposta r = enviaQualquer(m, url, corpo, bearer);
    if (r.status < 200 || r.status > 299) throw StatusError(r.status, r.corpo, r.redirecionadoPara);
    return r;
}

Resposta Cliente::enviaQualquer(const std::string& m, const std::string& url,
                                const std::string& corpo, const std::string& bearer) {
    if (!aguarda) return troca(m, url, corpo, bearer);
    Resposta r;
    std::exception_ptr erro;
    aguarda([&] {
        try {
            r = troca(m, url, corpo, bearer);
        } catch (...) {
            erro = std::current_exception();
        }
    });
    if (erro) std::rethrow_exception(erro);
    return r;
}

Resposta Cliente::troca(const std::string& m, const std::string& url, const std::string& corpo,
                        const std::string& bearer) {
    iniciaCurl();
    for (const auto& [k, v] : headers) confereCabecalho(k, v);
    if (!bearer.empty()) confereCabecalho("Authorization", bearer);
    std::string destino = url;
    if (origem(url).empty()) destino = ultimaOrigem_ + (url.rfind("/", 0) == 0 ? "" : "/") + url;
    ultimaOrigem_ = origem(destino);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw TransportError(Falha::Interrompida, "Cliente HTTP indisponível");
    curl_slist* lista = nullptr;
    for (const auto& [k, v] : headers) lista = curl_slist_append(lista, (k + ": " + v).c_str());
    if (!bearer.empty())
        lista = curl_slist_append(lista, ("Authorization: Bearer " + bearer).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guarda(lista, curl_slist_free_all);

    Recebido resposta;
    char erro[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, destino.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, acumula);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    // A reply that stops coming for the read time-out ends the exchange.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((readTimeoutMs + 999) / 1000));
    // And no exchange outlives its connect and read time-outs together.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(connectTimeoutMs + readTimeoutMs));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const auto ca = sys::setting("ca_bundle");
    if (ca && !ca->empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A length announced past the limit fails before a byte of it is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kLimiteResposta));
    if (m == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
    } else if (m == "PUT") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (resposta.grande || rc == CURLE_FILESIZE_EXCEEDED)
        throw TransportError(Falha::RespostaGrande, "Resposta de " + endereco(destino) +
                                                        " maior que " +
                                                        std::to_string(kLimiteResposta / 1024) +
                                                        " KB: a troca foi interrompida");
    if (rc != CURLE_OK) throw TransportError(falhaDe(c, rc), textoDaFalha(c, rc, erro, destino));
    Resposta r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.corpo = std::move(resposta.corpo);
    if (r.status >= 300 && r.status <= 399) {
        const char* para = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &para);
        r.redirecionadoPara = para ? para : "(sem endereço)";
    }
    return r;
}

}  // namespace http
