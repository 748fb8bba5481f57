#include "devices/porta_serial.h"

namespace devices {

void ComDataPacket::entrega(std::string pacote) {
    if (!pacote.empty() && OnPacket) OnPacket(pacote);
}

void ComDataPacket::recebe(const std::string& bytes) {
    buffer_ += bytes;
    for (;;) {
        if (!dentro_) {
            if (StartString.empty()) {
                dentro_ = true;
            } else {
                const std::size_t inicio = buffer_.find(StartString);
                if (inicio == std::string::npos) {
                    // Keep only what could still begin a start string.
                    if (buffer_.size() > StartString.size()) buffer_.erase(0, buffer_.size() - StartString.size() + 1);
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
        if (fim == std::string::npos) {
            // Line noise without an end must not grow without limit.
            if (buffer_.size() > kMaximo) limpa();
            return;
        }
        std::string pacote = buffer_.substr(0, fim);
        buffer_.erase(0, fim + tamanhoFim);
        dentro_ = false;
        if (pacote.size() <= kMaximo) entrega(std::move(pacote));
    }
}

void ComDataPacket::silencio() {
    // Only a packet without a stop string ends with the pause of the line.
    if (!StopString.empty() || !dentro_) return;
    std::string pacote = std::move(buffer_);
    limpa();
    if (pacote.size() <= kMaximo) entrega(std::move(pacote));
}

}  // namespace devices
