#pragma once
// A board serving on a port of its own for the length of a test, and clients of it whose
// every answer has a deadline.

#include <httplib.h>

#include <thread>
#include <utility>

#include "board/servidor.h"

namespace quadro::teste {

class NoAr {
  public:
    explicit NoAr(Opcoes opcoes) : servidor_(std::move(opcoes)) {
        servidor_.Liga();
        serve_ = std::thread([this] { servidor_.Roda(); });
    }
    ~NoAr() {
        servidor_.Para();
        serve_.join();
    }
    NoAr(const NoAr&) = delete;
    NoAr& operator=(const NoAr&) = delete;
    Servidor& servidor() { return servidor_; }
    int porta() const { return servidor_.porta(); }
    httplib::Client cliente() const {
        httplib::Client c("127.0.0.1", porta());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

  private:
    Servidor servidor_;
    std::thread serve_;
};

}  // namespace quadro::teste
