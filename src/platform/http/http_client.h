#pragma once
// A small synchronous HTTP client: custom headers, GET/POST/PUT of a byte body, the
// reply as text. Certificates are verified (CA bundle: setting "ca_bundle", else the
// system's). A status outside 2xx is a StatusError with the reply body; anything that
// kept the exchange from happening is a TransportError that says which way it failed.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace http {

// How an exchange failed before a reply came: the plant's IT tells a name that does not
// resolve from a server that refuses, one that cannot be reached and one that stalls.
enum class Failure {
    NotFound,        // the host name does not resolve
    Refused,         // the host answered that nobody listens on the port
    Unreachable,     // the host could not be reached (no route, connect time-out)
    TimedOut,        // connected, and the reply did not come within the time-out
    Interrupted,     // the connection broke or its security failed
    InvalidRequest,  // the request itself could not be sent (a header with a line break)
    ReplyTooLarge    // the reply ran past kMaxReplyBytes: no reply the service defines is that long
};

// The most bytes of a reply body read; the exchange fails as soon as one runs past it.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} * 1024;

class TransportError : public std::runtime_error {
  public:
    TransportError(Failure failure, const std::string& text)
        : std::runtime_error(text), failure(failure) {}
    Failure failure;
};

class StatusError : public std::runtime_error {
  public:
    StatusError(long status, std::string body, const std::string& redirectedTo = "")
        : std::runtime_error(redirectedTo.empty() ? "HTTP " + std::to_string(status)
                                                  : "HTTP " + std::to_string(status) +
                                                        ": redirecionado para " + redirectedTo),
          status(status),
          body(std::move(body)),
          redirectedTo(redirectedTo) {}
    long status;
    std::string body;
    std::string redirectedTo;
};

// Whether an address carries credentials: a user or password before its host
// (`http://user:password@host/`), or anything sys::withoutSecrets would mask. Credentials
// go in a request, never in an address, which is shown and logged: the client refuses
// such an address (Failure::InvalidRequest) before anything is sent.
bool credentialsIn(const std::string& url);

struct Response {
    long status = 0;
    std::string body;
    // Where a redirect status pointed (nothing is followed).
    std::string redirectedTo;
};

class Client {
  public:
    int connectTimeoutMs = 1000;
    int readTimeoutMs = 1000;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method = "GET";
    // Runs a blocking exchange and returns once it has ended: a screen runs it off its
    // own thread and keeps painting meanwhile. None: the exchange runs on the caller's.
    std::function<void(const std::function<void()>&)> runBlocking;

    // Sends a request to `url` (a path is resolved against the last request's scheme,
    // host and port). Returns the reply of a 2xx status; raises otherwise.
    Response send(const std::string& method, const std::string& url, const std::string& body = "",
                  const std::string& bearer = "");
    // The same, returning every status (for the callers that judge it themselves).
    Response sendAny(const std::string& method, const std::string& url,
                     const std::string& body = "", const std::string& bearer = "");

  private:
    Response exchange(const std::string& method, const std::string& url, const std::string& body,
                      const std::string& bearer);
    std::string lastOrigin_;
};

}  // namespace http
