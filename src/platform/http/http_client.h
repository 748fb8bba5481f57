#pragma once
// A small synchronous HTTP client: custom headers, GET/POST/PUT of a byte body, the
// reply as text. Certificates are verified (CA bundle: setting "ca_bundle", else the
// system's). A status outside 2xx is a StatusError with the reply body; anything that
// kept the exchange from happening is a TransportError.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace http {

class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StatusError : public std::runtime_error {
public:
    StatusError(long status, std::string body)
        : std::runtime_error("HTTP " + std::to_string(status)), status(status), body(std::move(body)) {}
    long status;
    std::string body;
};

struct Resposta {
    long status = 0;
    std::string corpo;
};

class Cliente {
public:
    int connectTimeoutMs = 1000;
    int readTimeoutMs = 1000;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string metodo = "GET";

    // Sends a request to `url` (a path is resolved against the last request's scheme,
    // host and port). Returns the reply of a 2xx status; raises otherwise.
    Resposta envia(const std::string& metodo, const std::string& url, const std::string& corpo = "",
                   const std::string& bearer = "");
    // The same, returning every status (for the callers that judge it themselves).
    Resposta enviaQualquer(const std::string& metodo, const std::string& url, const std::string& corpo = "",
                           const std::string& bearer = "");

private:
    std::string ultimaOrigem_;
};

}  // namespace http
