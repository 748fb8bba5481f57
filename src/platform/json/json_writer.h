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

class Node;
using Members = std::vector<std::pair<std::string, Node>>;
using Items = std::vector<Node>;

// A value to be written. A decimal goes out as a JSON string ("12.50"); `Raw` is
// JSON text put in as it is (an array read from elsewhere).
class Node {
  public:
    struct Null {};
    struct Decimal {
        double v;
    };
    struct Raw {
        std::string text;
    };

    Node() : v_(Null{}) {}
    static Node null() { return Node(); }
    static Node integer(std::int64_t n) { return Node(n); }
    static Node decimal(double d) { return Node(Decimal{d}); }
    static Node text(std::string s) { return Node(std::move(s)); }
    static Node boolean(bool b) { return Node(b); }
    static Node raw(std::string json) { return Node(Raw{std::move(json)}); }
    static Node object() { return Node(std::make_shared<Members>()); }
    static Node list() { return Node(std::make_shared<Items>()); }

    // Objects: a key put twice keeps its first place and takes the later value.
    Node& put(const std::string& key, Node value);
    // Arrays.
    Node& add(Node value);

    // The text by the writer's rules.
    std::string write() const;

  private:
    using Data = std::variant<Null, std::int64_t, Decimal, std::string, bool, Raw,
                              std::shared_ptr<Members>, std::shared_ptr<Items>>;
    template <class T>
    explicit Node(T v) : v_(std::move(v)) {}
    void write(std::string& out) const;
    Data v_;
};

// A text as a JSON string by the writer's escape rules, quotes included.
std::string quoted(const std::string& utf8);
// A decimal as the writer puts it inside its quotes: two decimals, '.' separator.
std::string decimalText(double v);

}  // namespace json
