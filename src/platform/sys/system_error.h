#pragma once
// The system's error numbers in the plant's language. The C library says them in the
// process's locale only when its translations are installed, and a station started
// without them would show "Is a directory" on a Portuguese screen: the texts a station
// may meet are kept here, whatever the locale.

#include <cerrno>
#include <string>
#include <system_error>

namespace sys {

// The Portuguese text of an error number ("Arquivo ou diretório inexistente"); a number
// without one reads "erro N do sistema".
inline std::string systemErrorText(int number) {
    struct ErrorText {
        int number;
        const char* text;
    };
    static constexpr ErrorText kTexts[] = {
        {EPERM, "Operação não permitida"},
        {ENOENT, "Arquivo ou diretório inexistente"},
        {EIO, "Erro de entrada/saída"},
        {ENXIO, "Dispositivo ou endereço inexistente"},
        {EBADF, "Descritor de arquivo inválido"},
        {EAGAIN, "Recurso temporariamente indisponível"},
        {ENOMEM, "Memória insuficiente"},
        {EACCES, "Permissão negada"},
        {EBUSY, "Dispositivo ou recurso ocupado"},
        {EEXIST, "Arquivo existe"},
        {ENODEV, "Dispositivo inexistente"},
        {ENOTDIR, "Não é um diretório"},
        {EISDIR, "É um diretório"},
        {EINVAL, "Argumento inválido"},
        {EMFILE, "Arquivos abertos demais"},
        {ENOTTY, "Não é um terminal (não é uma porta serial)"},
        {EFBIG, "Arquivo grande demais"},
        {ENOSPC, "Não há espaço disponível no dispositivo"},
        {EROFS, "Sistema de arquivos somente para leitura"},
        {EPIPE, "Conexão interrompida (pipe quebrado)"},
        {ENAMETOOLONG, "Nome de arquivo muito longo"},
        {ELOOP, "Links simbólicos demais"},
        {EDQUOT, "Cota de disco excedida"},
        {ETIMEDOUT, "Tempo esgotado para conexão"},
        {ECONNREFUSED, "Conexão recusada"},
        {ECONNRESET, "Conexão reiniciada pelo outro lado"},
        {EHOSTUNREACH, "Não há rota para o servidor"},
        {ENETUNREACH, "Rede inalcançável"},
    };
    for (const ErrorText& t : kTexts)
        if (t.number == number) return t.text;
    return "erro " + std::to_string(number) + " do sistema";
}

// A system error's text with its cause in Portuguese: "PORT.INI: É um diretório" for the
// library's "PORT.INI: Is a directory".
inline std::string systemErrorText(const std::system_error& error) {
    std::string text = error.what();
    const std::string english = error.code().message();
    if (error.code().category() != std::generic_category() &&
        error.code().category() != std::system_category())
        return text;
    if (text.size() >= english.size() &&
        text.compare(text.size() - english.size(), english.size(), english) == 0)
        text.erase(text.size() - english.size());
    return text + systemErrorText(error.code().value());
}

}  // namespace sys
