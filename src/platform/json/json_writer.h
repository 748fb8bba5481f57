#pragma once
// The JSON text the EcoTrace service receives: members in the order they were put,
// no blanks, decimals as two-decimal strings, and a fixed set of characters written
// as themselves (everything else as \uXXXX with uppercase hex digits).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Valor;
using Membros = std::vector<std::pair<std::string, Valor>>;
using Itens = std::vector<Valor>;

// A value to be written. A decimal goes out as a JSON string ("12.50"); `Bruto` is
// JSON text put in as it is (an array read from elsewhere).
class Valor {
  public:
    struct Nulo {};
    struct Decimal {
        double v;
    };
    struct Bruto {
        std::string texto;
    };

    Valor() : v_(Nulo{}) {}
    static Valor nulo() { return Valor(); }
    static Valor inteiro(std::int64_t n) { return Valor(n); }
    static Valor decimal(double d) { return Valor(Decimal{d}); }
    static Valor texto(std::string s) { return Valor(std::move(s)); }
    static Valor logico(bool b) { return Valor(b); }
    static Valor bruto(std::string json) { return Valor(Bruto{std::move(json)}); }
    static Valor objeto() { return Valor(std::make_shared<Membros>()); }
    static Valor lista() { return Valor(std::make_shared<Itens>()); }

    // Objects: a key put twice keeps its first place and takes the later value.
    Valor& put(const std::string& chave, Valor valor);
    // Arrays.
    Valor& add(Valor valor);

    // The text by the writer's rules.
    std::string escreve() const;

  private:
    using Dados = std::variant<Nulo, std::int64_t, Decimal, std::string, bool, Bruto,
                               std::shared_ptr<Membros>, std::shared_ptr<Itens>>;
    template <class T>
    explicit Valor(T v) : v_(std::move(v)) {}
    void escreve(std::string& out) const;
    Dados v_;
};

// A text as a JSON string by the writer's escape rules, quotes included.
std::string textoJson(const std::string& utf8);
// A decimal as the writer puts it inside its quotes: two decimals, '.' separator.
std::string decimalJson(double v);

}  // namespace json
