#include "devices/porta_serial.h"

namespace devices {

void ComDataPacket::entrega(const std::string& pacote) {
    if (!pacote.empty() && OnPacket) OnPacket(pacote);
}

void ComDataPacket::recebe(const std::string& bytes) {
    buffer_ += bytes;
    for (;;) {
        if (descartando_) {
            // After an oversized packet everything up to its end is noise.
            const std::size_t fim =
                StopString.empty() ? buffer_.find_first_of("\r\n") : buffer_.find(StopString);
            if (fim == std::string::npos) {
                buffer_.clear();
                return;
            }
            buffer_.erase(0, fim + (StopString.empty() ? 1 : StopString.size()));
            descartando_ = false;
        }
        if (!dentro_) {
            if (StartString.empty()) {
                dentro_ = true;
            } else {
                const std::size_t inicio = buffer_.find(StartString);
                if (inicio == std::string::npos) {
                    // Keep only what could still begin a start string.
                    if (buffer_.size() > StartString.size())
                        buffer_.erase(0, buffer_.size() - StartString.size() + 1);
                    return;
                }
                buffer_.erase(0, inicio + StartString.size());
                dentro_ = true;
            }
        }
        std::size_t fim = std::string::npos;
        std::size_t tamanhoFim = 0;
        if (!StopString.empty()) {
            fim = buffer_.find(StopString);
            tamanhoFim = StopString.size();
        } else {
            fim = buffer_.find_first_of("\r\n");
            tamanhoFim = 1;
        }
        // A new start before the stop: the packet before it lost its end and is dropped,
        // never joined to the next one.
        if (!StartString.empty()) {
            const std::size_t outro = buffer_.find(StartString);
            if (outro != std::string::npos && (fim == std::string::npos || outro < fim)) {
                buffer_.erase(0, outro + StartString.size());
                continue;
            }
        }
        if (fim == std::string::npos) {
            // Line noise without an end must not grow without limit.
            if (buffer_.size() > kMaximo) {
                buffer_.clear();
                dentro_ = false;
                descartando_ = true;
            }
            return;
        }
        std::string pacote = buffer_.substr(0, fim);
        buffer_.erase(0, fim + tamanhoFim);
        dentro_ = false;
        if (pacote.size() <= kMaximo) entrega(pacote);
    }
}

void ComDataPacket::silencio() {
    // A pause ends a packet without a stop string; with one, it drops what lost its end.
    std::string pacote = std::move(buffer_);
    const bool entregar = StopString.empty() && dentro_ && !descartando_;
    limpa();
    if (entregar && pacote.size() <= kMaximo) entrega(pacote);
}

}  // namespace devices
