/*
 * Compares and converts nullable values, testing for null before the value is read, so callers can
 * pass unset parameters without a check of their own.
 */
#include "records/records.h"

#include "platform/sys/text.h"

namespace controlpoint {

bool igual(const Value& v, int numero) {
    if (v.isNull()) return false;
    const auto n = v.numeric();
    return n && *n == numero;
}

bool igual(const Value& v, const char* codigo) {
    return !v.isNull() && v.toText() == codigo;
}

double numeroOuZero(const Value& v) {
    return v.isNull() ? 0 : v.toDouble();
}

std::string aparado(const std::string& texto) {
    return sys::trimmed(texto);
}

}  // namespace controlpoint
