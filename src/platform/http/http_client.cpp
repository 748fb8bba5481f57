#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/sys/settings.h"
#include "platform/sys/station_log.h"
#include "platform/sys/stop_request.h"

namespace http {

namespace {

// The reply so far; a reply past the limit stops the exchange (a short count makes
// libcurl end it) instead of filling the station's memory.
struct Received {
    std::string body;
    bool tooLarge = false;
};

std::size_t append(char* data, std::size_t size, std::size_t n, void* target) {
    auto* r = static_cast<Received*>(target);
    // The limit is tested before the chunk is added, and a chunk that would cross it is dropped
    // whole: with 65,000 bytes held, 1,000 more make 66,000, past 65,536. Exactly 65,536 still
    // passes.
    if (r->body.size() + size * n > kMaxReplyBytes) {
        r->tooLarge = true;
        return 0;
    }
    r->body.append(data, size * n);
    return size * n;
}

void initCurl() {
    static std::once_flag once;
    // Clients on several threads may get here together; call_once lets one run the global set-up
    // while the others wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "scheme://host:port" of a URL, or "" when it has no scheme.
std::string origin(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    const auto path = url.find('/', scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

// "host:port" of a URL, for messages.
std::string address(const std::string& url) {
    std::string o = origin(url);
    const auto scheme = o.find("://");
    return scheme == std::string::npos ? o : o.substr(scheme + 3);
}

// Which way an exchange failed, by libcurl's code and what it saw of the connection.
Failure failureOf(CURL* c, CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Failure::NotFound;
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            // libcurl reports every failed connection with one code; the system's errno tells a
            // refused port from a host out of reach.
            curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osError);
            return osError == ECONNREFUSED ? Failure::Refused : Failure::Unreachable;
        }
        case CURLE_OPERATION_TIMEDOUT: {
            // A time-out before the connection was made is a server out of reach.
            curl_off_t connected = 0;
            // This time stays 0 until the TCP connection is made. A stall in the TLS handshake
            // comes after it and so counts as TimedOut.
            curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
            return connected > 0 ? Failure::TimedOut : Failure::Unreachable;
        }
        default:
            return Failure::Interrupted;
    }
}

// The plant reads transport failures as socket errors; each says which one it was.
std::string failureText(CURL* c, CURLcode rc, const char* error, const std::string& target) {
    const std::string where = address(target);
    // libcurl does not fill the error buffer for every failure, so an empty one falls back to the
    // generic text of the code. This relies on the caller having zeroed the buffer.
    const std::string detail = error[0] ? error : curl_easy_strerror(rc);
    switch (failureOf(c, rc)) {
        case Failure::NotFound:
            return "Socket Error - Servidor não Localizado";
        case Failure::Refused:
            return "Socket Error - Conexão recusada por " + where;
        case Failure::Unreachable:
            return "Socket Error - Sem conexão com " + where + " (" + detail + ")";
        case Failure::TimedOut:
            return "Socket Error - Tempo esgotado: " + where + " não respondeu a tempo";
        default:
            return "Socket Error - Conexão interrompida com " + where + " (" + detail + ")";
    }
}

// A header that holds a line break would add headers of its own: refused, as any
// control character is.
void checkHeader(const std::string& name, const std::string& value) {
    for (const char c : name + value) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character; the cast prevents that.
        const auto u = static_cast<unsigned char>(c);
        if ((u < ' ' && c != '\t') || u == 0x7f)
            throw TransportError(
                Failure::InvalidRequest,
                "Cabeçalho \"" + name + "\" recusado: contém caracteres de controle");
    }
}

}  // namespace

bool credentialsIn(const std::string& url) {
    const auto scheme = url.find("://");
    const std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string::npos) return true;
    return sys::withoutSecrets(url) != url;
}

Response Client::send(const std::string& m, const std::string& url, const std::string& body,
                      const std::string& bearer) {
    Response r = sendAny(m, url, body, bearer);
    // Redirects land here too, since none is followed; the exception keeps the body and the target
    // for the caller.
    if (r.status < 200 || r.status > 299) throw StatusError(r.status, r.body, r.redirectedTo);
    return r;
}

Response Client::sendAny(const std::string& m, const std::string& url, const std::string& body,
                         const std::string& bearer) {
    if (!runBlocking) return exchange(m, url, body, bearer);
    Response r;
    std::exception_ptr error;
    // The work writes to r and error on this stack frame, so runBlocking must not return before it
    // has ended.
    runBlocking([&] {
        try {
            r = exchange(m, url, body, bearer);
        } catch (...) {
            // An exception may not leave another thread's function, so it is carried over and
            // rethrown below, with its type intact, on the caller's side.
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return r;
}

Response Client::exchange(const std::string& m, const std::string& url, const std::string& body,
                          const std::string& bearer) {
    initCurl();
    if (credentialsIn(url))
        throw TransportError(Failure::InvalidRequest, "Endereço recusado: traz usuário ou senha (" +
                                                          sys::withoutSecrets(url) + ")");
    for (const auto& [k, v] : headers) checkHeader(k, v);
    if (!bearer.empty()) checkHeader("Authorization", bearer);
    std::string target = url;
    if (origin(url).empty()) target = lastOrigin_ + (url.rfind('/', 0) == 0 ? "" : "/") + url;
    lastOrigin_ = origin(target);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw TransportError(Failure::Interrupted, "Cliente HTTP indisponível");
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    if (!bearer.empty())
        list = curl_slist_append(list, ("Authorization: Bearer " + bearer).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> listGuard(list,
                                                                          curl_slist_free_all);

    Received received;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A request to end the program ends the exchange at curl's next look, not at its
    // time-out.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        c, CURLOPT_XFERINFOFUNCTION,
        +[](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            return sys::stopRequested() ? 1 : 0;
        });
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
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    if (m == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (m == "PUT") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (received.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw TransportError(Failure::ReplyTooLarge, "Resposta de " + address(target) +
                                                         " maior que " +
                                                         std::to_string(kMaxReplyBytes / 1024) +
                                                         " KB: a troca foi interrompida");
    if (rc != CURLE_OK) throw TransportError(failureOf(c, rc), failureText(c, rc, error, target));
    Response r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(received.body);
    if (r.status >= 300 && r.status <= 399) {
        const char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        r.redirectedTo = location ? location : "(sem endereço)";
    }
    return r;
}

}  // namespace http
