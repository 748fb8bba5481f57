#include "platform/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace json {

namespace {

// Decodes one UTF-8 character at `i`; bad bytes read as U+FFFD one at a time.
std::uint32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
        const std::uint32_t c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return c;
    }
    if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
        const std::uint32_t c = ((b & 0x0F) << 12) |
                                ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return c;
    }
    if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        const std::uint32_t c = ((b & 0x07) << 18) |
                                ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                                ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(s[i + 3]) & 0x3F);
        i += 4;
        return c;
    }
    ++i;
    return 0xFFFD;
}

void unicode(std::string& out, std::uint32_t u) {
    char b[8];
    std::snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(u));
    out += b;
}

}  // namespace

std::string quoted(const std::string& s) {
    std::string out = "\"";
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::uint32_t c = nextCodePoint(s, i);
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += previous == '<' ? "\\/" : "/";
                break;
            default: {
                const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                   (c >= '0' && c <= '9') || c == '*' || c == '@' || c == '.' ||
                                   c == '_' || c == '-' || c == '$' || c == '!' || c == '\'' ||
                                   c == '(' || c == ')';
                if (plain) {
                    out += static_cast<char>(c);
                } else if (c > 0xFFFF) {
                    // Beyond the basic plane: the two UTF-16 halves, each as its own escape.
                    const std::uint32_t v = c - 0x10000;
                    unicode(out, 0xD800 + (v >> 10));
                    unicode(out, 0xDC00 + (v & 0x3FF));
                } else {
                    unicode(out, c);
                }
            }
        }
        previous = c;
    }
    return out + "\"";
}

std::string decimalText(double v) {
    // NaN and the infinities have no JSON number form; they are written as zero.
    if (!std::isfinite(v)) return "0.00";
    char b[64];
    // to_chars ignores the locale, so the separator stays '.' even where the system writes a
    // comma.
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 2);
    std::string s(b, r.ptr);
    // A small negative such as -0.004 rounds to "-0.00"; the sign is dropped.
    if (s == "-0.00") s = "0.00";
    return s;
}

Node& Node::put(const std::string& key, Node value) {
    auto& members = *std::get<std::shared_ptr<Members>>(v_);
    for (auto& [k, v] : members)
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    members.emplace_back(key, std::move(value));
    return *this;
}

Node& Node::add(Node value) {
    std::get<std::shared_ptr<Items>>(v_)->push_back(std::move(value));
    return *this;
}

std::string Node::write() const {
    std::string out;
    write(out);
    return out;
}

void Node::write(std::string& out) const {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                out += "\"" + decimalText(x.v) + "\"";
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += quoted(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, Raw>) {
                out += x.text;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Members>>) {
                out += "{";
                bool first = true;
                for (const auto& [k, v] : *x) {
                    if (!first) out += ",";
                    first = false;
                    out += quoted(k) + ":";
                    v.write(out);
                }
                out += "}";
            } else {
                out += "[";
                bool first = true;
                for (const auto& v : *x) {
                    if (!first) out += ",";
                    first = false;
                    v.write(out);
                }
                out += "]";
            }
        },
        v_);
}

}  // namespace json
