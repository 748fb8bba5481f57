// SQLite engine: one file, WAL journal, foreign keys on, the suite's sequences in
// a table of their own and the Oracle built-ins and suite routines as functions.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <list>
#include <unordered_map>

#include "../engines.h"
#include "../oracle_functions.h"
#include "../suite_routines.h"
#include "../text_case.h"
#include "platform/sys/stop_request.h"
#include "platform/sys/system_error.h"

namespace db {

namespace {

// How long a statement waits on another connection's lock before SQLite gives up with SQLITE_BUSY,
// which fail and exec turn into LockTimeout. beginLocked swaps in a shorter or longer wait for one
// BEGIN and then puts this one back.
constexpr int kBusyTimeoutMs = 15000;
// Size at which prepare sweeps out the idle statements. Running ones survive the sweep, so the
// cache can grow past this number.
constexpr std::size_t kStatementCacheSize = 64;

// What an SQLite failure is and its cause in Portuguese, from its result code and, for a
// file that failed to open, read or write, the system's error number under it (older
// ones may linger there); SQL errors keep the engine's words alone.
struct Causa {
    Failure tipo = Failure::Other;
    std::string texto;
};

Causa causaDe(int rc, int sistema, const std::string& caminho) {
    const std::string doSistema = sistema != 0 ? " (" + sys::systemErrorText(sistema) + ")" : "";
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return {Failure::DiskFull, "não há espaço para gravar no banco de dados"};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Failure::Locked, "outro processo mantém o banco de dados bloqueado"};
        case SQLITE_IOERR:
            if (sistema == ENOSPC || sistema == EDQUOT)
                return {Failure::DiskFull,
                        "não há espaço para gravar no banco de dados" + doSistema};
            return {Failure::Other,
                    "erro ao ler ou gravar o arquivo do banco de dados" + doSistema};
        case SQLITE_CANTOPEN: {
            std::error_code ec;
            if (!caminho.empty() && !std::filesystem::exists(caminho, ec))
                return {Failure::FileMissing, "o arquivo " + caminho + " não existe"};
            return {Failure::Other,
                    "não foi possível abrir o arquivo do banco de dados" + doSistema};
        }
        case SQLITE_READONLY:
            return {Failure::Other, "o banco de dados só pode ser lido, não gravado"};
        case SQLITE_PERM:
            return {Failure::Other, "permissão negada ao banco de dados"};
        case SQLITE_NOTADB:
            return {Failure::Other, "o arquivo não é um banco de dados"};
        case SQLITE_CORRUPT:
            return {Failure::Other, "o arquivo do banco de dados está corrompido"};
        default:
            return {};
    }
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Unqualified lower-case name of a sequence: "VELTA_PEC.SQ_X" -> "sq_x".
std::string sequenceKey(std::string_view name) {
    // The last dot counts, so "a.b.sq_x" also gives "sq_x". CREATE SEQUENCE, nextval and setval
    // all build their key here; that is what makes different spellings of one name meet on the
    // same cp_sequence row.
    const std::size_t dot = name.rfind('.');
    std::string key(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The tests run from loose to strict and their order matters. "INT" is looked for anywhere in the
// text, which covers INTEGER, BIGINT and SMALLINT, while DATE must match whole so that DATETIME
// falls through to the next test. A declaration that matches nothing is treated as text.
FieldType typeFromDeclaration(std::string_view declared) {
    const std::string d = upper(declared);
    if (d.find("INT") != std::string::npos) return FieldType::Integer;
    if (d.starts_with("NUMERIC") || d.starts_with("DECIMAL") || d.starts_with("NUMBER")) {
        const std::size_t open = d.find('(');
        if (open == std::string::npos) return FieldType::Decimal;
        // atoi stops at the first character that is not a digit, so "NUMERIC(22,6)" gives
        // precision 22 here and scale 6 below. "NUMBER(10)" has no comma and gets scale 0.
        const int precision = std::atoi(d.c_str() + open + 1);
        const std::size_t comma = d.find(',', open);
        const int scale = comma == std::string::npos ? 0 : std::atoi(d.c_str() + comma + 1);
        return numericFieldType(precision, scale);
    }
    if (d.starts_with("REAL") || d.starts_with("FLOAT") || d.starts_with("DOUBLE"))
        return FieldType::Float;
    if (d == "DATE") return FieldType::Date;
    if (d.starts_with("TIMESTAMP") || d.starts_with("DATETIME")) return FieldType::DateTime;
    if (d.starts_with("BLOB") || d.starts_with("BYTEA")) return FieldType::Blob;
    return FieldType::Text;
}

// Reads a value by the storage class it has in this row, which in SQLite may differ from row to
// row and from the column's declaration. The declared type is applied later by typed. Text and
// blobs are copied because SQLite's pointers die at the next step or reset.
Value columnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(st, i));
        case SQLITE_BLOB: {
            // SQLite returns a null pointer for a zero-length blob, and std::string must not be
            // built from null.
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
            return Value(
                std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            // The length is asked for after the text, so it counts the bytes of the UTF-8 form
            // just obtained, and embedded zero bytes are kept.
            return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
        }
    }
}

// Brings a stored value to the column's declared type, the way PostgreSQL would
// hand it back: numbers in text columns read as text, ISO texts in date columns
// as dates.
Value typed(Value v, FieldType type) {
    if (v.isNull()) return v;
    switch (type) {
        case FieldType::Text:
        case FieldType::Blob:
            return v.isText() ? v : Value(v.toText());
        case FieldType::Date:
        case FieldType::DateTime:
            // A text that does not parse as a date is handed back as it is stored, so one odd row
            // does not make the whole query fail.
            if (v.isText()) {
                if (auto d = DateTime::parse(v.toText()))
                    return type == FieldType::Date ? Value::date(*d) : Value::dateTime(*d);
            }
            return v;
        case FieldType::Integer:
            // A float is turned into an integer when nothing is lost: 3.0 becomes 3, while 3.5
            // differs from its integer form and stays a float.
            if (v.kind() == ValueKind::Float && v.toDouble() == static_cast<double>(v.toInt()))
                return Value(static_cast<long long>(v.toInt()));
            return v;
        case FieldType::Float:
            // Integers are widened so that a float column holds one kind of number in its rows.
            return v.kind() == ValueKind::Integer ? Value(v.toDouble()) : v;
        case FieldType::Decimal:
            return v;
    }
    return v;
}

// An expression column has no declared type: take it from what it holds.
FieldType typeFromValues(const std::vector<std::vector<Value>>& rows, std::size_t column) {
    // Each non-null value sets flags, and the column's type is decided after the last row. Nulls
    // have no vote, so a column of nulls, or a result without rows, ends as Text.
    bool anyInteger = false, anyFloat = false, anyText = false, allDates = true, anyTime = false;
    for (const auto& row : rows) {
        const Value& v = row[column];
        switch (v.kind()) {
            case ValueKind::Null:
                continue;
            case ValueKind::Integer:
                anyInteger = true;
                allDates = false;
                break;
            case ValueKind::Float:
                anyFloat = true;
                allDates = false;
                break;
            default: {
                anyText = true;
                const std::string t = v.toText();
                const auto d = DateTime::parse(t);
                // The length check keeps date detection to the two full ISO forms: "2024-05-01"
                // has 10 characters and "2024-05-01 10:30:00" has 19. Any other text makes the
                // column plain text, even if the parser would accept it.
                if (!d || (t.size() != 10 && t.size() != 19))
                    allDates = false;
                else if (t.size() == 19)
                    anyTime = true;
            }
        }
    }
    // One text value outweighs any numbers: a column holding 5 and "abc" becomes Text, and typed
    // then turns the 5 into "5". Dates mixed with numbers are Text too, and one value with a time
    // makes a date column DateTime.
    if (anyText) {
        if (allDates && !anyInteger && !anyFloat)
            return anyTime ? FieldType::DateTime : FieldType::Date;
        return FieldType::Text;
    }
    // Integers mixed with floats give Float, and typed then widens the integers.
    if (anyFloat) return FieldType::Float;
    if (anyInteger) return FieldType::Integer;
    return FieldType::Text;
}

// ---- functions ---------------------------------------------------------------

Value argumentValue(sqlite3_value* v) {
    // The counterpart of columnValue for function arguments. Blobs have no case of their own and
    // are read as text.
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_value_int64(v)));
        case SQLITE_FLOAT:
            return Value(sqlite3_value_double(v));
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return Value(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))));
        }
    }
}

// SQLite has no date type, so dates leave through the default branch as text. SQLITE_TRANSIENT
// makes SQLite copy the bytes, which is needed because the local string is gone when this function
// returns.
void resultValue(sqlite3_context* ctx, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            sqlite3_result_null(ctx);
            break;
        case ValueKind::Integer:
            sqlite3_result_int64(ctx, v.toInt());
            break;
        case ValueKind::Float:
            sqlite3_result_double(ctx, v.toDouble());
            break;
        default: {
            const std::string t = v.toText();
            sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
    }
}

// Runs `body` of a scalar function, turning our exceptions into SQL errors.
template <typename Body>
void guarded(sqlite3_context* ctx, Body&& body) {
    // SQLite calls these functions from C, and an exception must not unwind through its frames.
    // The error set here makes the calling statement's sqlite3_step fail, and that statement's
    // fail() then throws with this message. A return inside the body leaves the lambda alone.
    try {
        body();
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

std::vector<Value> arguments(int argc, sqlite3_value** argv) {
    std::vector<Value> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(argumentValue(argv[i]));
    return args;
}

// The time is handed over as ISO text, the same form bind stores, so it compares correctly with
// date columns.
void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultValue(ctx, Value(DateTime::now().isoDateTime()));
}

template <bool Left>
void fnPad(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const auto a = arguments(argc, argv);
        // As in Oracle, a null in any argument gives null. The third argument exists only in the
        // three-argument form, so argc is tested before a[2] is touched; without it the padding is
        // a blank.
        if (a[0].isNull() || a[1].isNull() || (argc > 2 && a[2].isNull()))
            return resultValue(ctx, {});
        const auto r =
            oracle::pad(a[0].toText(), a[1].toInt(), argc > 2 ? a[2].toText() : " ", Left);
        resultValue(ctx, r ? Value(*r) : Value());
    });
}

void fnToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const auto a = arguments(argc, argv);
        if (a[0].isNull() || (argc > 1 && a[1].isNull())) return resultValue(ctx, {});
        std::string out;
        // A text that reads as a number is formatted as one unless it also parses as a date, in
        // which case the date branch below takes it. The date test must therefore be part of this
        // condition.
        if (a[0].isNumber() || (a[0].numeric() && !DateTime::parse(a[0].toText()))) {
            const double n = a[0].toDouble();
            out = argc == 1 ? oracle::toCharNumber(n)
                            : oracle::toCharNumber(n, a[1].toText(), argc > 2 ? a[2].toText() : "");
        } else if (auto d = DateTime::parse(a[0].toText())) {
            // Without a format a date keeps the text it came with.
            out = argc == 1 ? a[0].toText() : oracle::toCharDate(*d, a[1].toText());
        } else {
            out = a[0].toText();  // TO_CHAR of a text is the text itself
        }
        // Oracle treats the empty string as null, so an empty result is returned as null.
        resultValue(ctx, out.empty() ? Value() : Value(out));
    });
}

void fnMonthsBetween(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const auto a = arguments(argc, argv);
        if (a[0].isNull() || a[1].isNull()) return resultValue(ctx, {});
        resultValue(ctx, Value(oracle::monthsBetween(a[0].toDateTime(), a[1].toDateTime())));
    });
}

void fnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const auto a = arguments(argc, argv);
        if (a[0].isNull()) return resultValue(ctx, {});
        // Dates arrive as text, so a text that is not a number is taken for a date and loses its
        // time: "2024-05-01 10:30:00" gives "2024-05-01". Numeric text goes on to the number path.
        if (a[0].isText() && !a[0].numeric()) {
            return resultValue(ctx, Value(a[0].toDateTime().isoDate()));
        }
        // A missing or null second argument means no decimal places.
        const int places = argc > 1 && !a[1].isNull() ? static_cast<int>(a[1].toInt()) : 0;
        const double r = oracle::truncNumber(a[0].toDouble(), places);
        // With zero or negative places nothing is left after the point, so an integer is returned:
        // TRUNC(12.7) reads as 12 rather than 12.0. With positive places the result stays a float.
        if (places <= 0)
            resultValue(ctx, Value(static_cast<long long>(r)));
        else
            resultValue(ctx, Value(r));
    });
}

// velta.cp_maiusculas / cp_minusculas: Latin letters folded as the module folds them.
template <bool Upper>
void fnTextCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // SQLite's built-in upper() and lower() fold ASCII letters alone by default, so accented
        // letters need this function.
        const Value v = argumentValue(argv[0]);
        if (v.isNull()) return resultValue(ctx, {});
        const std::string t = v.toText();
        resultValue(ctx, Value(Upper ? textcase::upper(t) : textcase::lower(t)));
    });
}

// WM_CONCAT: comma-joined non-null values, usable as an aggregate and as a window.
struct JoinState {
    // Values in the order the rows came in. A window frame adds at the back and drops from the
    // front, and both are cheap in a list.
    std::list<std::string> items;
    // Stays a comma for WM_CONCAT, which passes no separator. In STRING_AGG the last non-null
    // separator seen is used for the whole join.
    std::string separator = ",";
};

// SQLite gives each aggregate a zero-filled block on the first call with a size and returns the
// same block afterwards. It releases that block without running C++ destructors, so the block
// holds a bare pointer and joinFinal deletes the state. With create false the size is 0, and the
// result is null when no row was ever stepped.
JoinState* joinState(sqlite3_context* ctx, bool create) {
    auto** slot =
        // The aggregate's context holds a pointer to the state, which lives on the heap.
        // NOLINTNEXTLINE(bugprone-sizeof-expression)
        static_cast<JoinState**>(sqlite3_aggregate_context(ctx, create ? sizeof(JoinState*) : 0));
    if (!slot) return nullptr;
    if (*slot == nullptr && create) *slot = new JoinState();
    return *slot;
}

// WM_CONCAT(x) joins with ',' and STRING_AGG(x, separator) with its separator;
// null values are skipped and no value at all gives null.
void joinStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Creating the state even for a null value is harmless: its list stays empty and joinValue
    // gives null.
    JoinState* state = joinState(ctx, true);
    if (!state) return sqlite3_result_error_nomem(ctx);
    if (argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL)
        state->separator = argumentValue(argv[1]).toText();
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
        state->items.push_back(argumentValue(argv[0]).toText());
}
// Called when a row leaves the window frame. Rows leave in the order they entered, so the value to
// drop is at the front. Nulls were not stored by joinStep and must be skipped here as well, or a
// neighbour's value would be removed.
void joinInverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    JoinState* state = joinState(ctx, false);
    if (state && sqlite3_value_type(argv[0]) != SQLITE_NULL && !state->items.empty())
        state->items.pop_front();
}
void joinValue(sqlite3_context* ctx) {
    JoinState* state = joinState(ctx, false);
    if (!state || state->items.empty()) return sqlite3_result_null(ctx);
    std::string out;
    for (const auto& item : state->items) {
        // The address test matters when the first value is an empty string. For "" and "a" the
        // output is still empty at the second item, yet a separator is due, and the result is
        // ",a".
        if (!out.empty() || &item != &state->items.front()) out += state->separator;
        out += item;
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}
void joinFinal(sqlite3_context* ctx) {
    // The result must be produced before the state is deleted. SQLite also calls this for a group
    // without rows and for an aborted query, so the state may be missing here.
    joinValue(ctx);
    if (JoinState* state = joinState(ctx, false)) {
        delete state;
        *static_cast<JoinState**>(sqlite3_aggregate_context(ctx, 0)) = nullptr;
    }
}

// ---- the backend -------------------------------------------------------------

class SqliteBackend final : public Backend {
  public:
    explicit SqliteBackend(sqlite3* db) : db_(db) {}

    // Another session holds the file's write lock: wait in short sleeps, the caller's
    // hook running between them (a screen paints and refuses what the operator does), up
    // to the wait the work allows; then the statement fails as a lock time-out.
    static int onBusy(void* self, int attempts) {
        return static_cast<SqliteBackend*>(self)->busy(attempts);
    }
    int busy(int attempts) {
        const auto now = std::chrono::steady_clock::now();
        if (attempts == 0) busyStart_ = now;
        const int elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - busyStart_).count());
        const int limit = busyLimitMs_ > 0                 ? busyLimitMs_
                          : waiting && waiting->lockMs > 0 ? waiting->lockMs
                                                           : kBusyTimeoutMs;
        if (elapsed >= limit || sys::stopRequested()) return 0;
        sqlite3_sleep(std::min(10, limit - elapsed));
        if (waiting && waiting->hook) waiting->hook(elapsed);
        return 1;
    }
    ~SqliteBackend() override {
        for (auto& [text, st] : cache_) sqlite3_finalize(st);
        sqlite3_close_v2(db_);
        if (arquivo_ >= 0) ::close(arquivo_);
    }

    // Keeps a handle of the file just opened at `path`, to tell later whether the path
    // still names it.
    void marcaArquivo(const std::string& path) {
        // If the open fails, arquivo_ is -1 and confereArquivo does nothing. While the handle is
        // held the system cannot give the file's inode number to another file, which makes the
        // later comparison reliable. O_CLOEXEC keeps the handle out of programs started by this
        // process.
        caminho_ = path;
        arquivo_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }

    // A file deleted or replaced under a running station takes every later write into a
    // file nobody will open again: the session is given up instead.
    void confereArquivo() {
        if (arquivo_ < 0) return;
        struct stat aberto {
        }, noCaminho{};
        std::string motivo;
        Failure tipo = Failure::FileMissing;
        // Another file at the path is a replacement even when the old one went with it
        // (a copy renamed over it).
        if (::fstat(arquivo_, &aberto) != 0) {
            motivo = "o arquivo do banco de dados foi apagado";
        } else if (::stat(caminho_.c_str(), &noCaminho) != 0) {
            motivo = aberto.st_nlink == 0
                         ? "o arquivo do banco de dados foi apagado"
                         : "o arquivo do banco de dados não está mais em " + caminho_;
        } else if (noCaminho.st_dev != aberto.st_dev || noCaminho.st_ino != aberto.st_ino) {
            motivo = "o arquivo do banco de dados foi substituído em " + caminho_;
            tipo = Failure::FileReplaced;
        }
        if (motivo.empty()) return;
        broken_ = true;
        throw ConnectionLost(motivo, tipo, motivo, caminho_);
    }

    // Looks at the file alone and runs no SQL, so it does not wait for a lock.
    void ping() override { confereArquivo(); }

    Engine engine() const override { return Engine::Sqlite; }

    [[noreturn]] void fail() const {
        raiseError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    }

    // Raises the error of result code `rc`, typed by what it is, with the engine's words.
    [[noreturn]] void raiseError(int rc, const std::string& text) const {
        noteBroken(rc);
        Causa causa = causaDe(rc, sqlite3_system_errno(db_), caminho_);
        // A write lock held past the busy time-out is a wait that ran out, not a fault.
        if ((rc & 0xff) == SQLITE_BUSY) throw LockTimeout(text, std::move(causa.texto));
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw UniqueViolation(text);
        throw DatabaseError(text, causa.tipo, std::move(causa.texto), caminho_);
    }

    bool broken() const override { return broken_; }

    // The file failed under the session (a disk error, a full or read-only disk, a file
    // that cannot be opened any more): a new session is opened at the next use, which
    // finds the file as it is then.
    void noteBroken(int rc) const {
        // Extended codes keep the primary code in their low byte, so the mask folds the variants
        // together: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, which is SQLITE_IOERR.
        switch (rc & 0xff) {
            case SQLITE_IOERR:
            case SQLITE_CANTOPEN:
            case SQLITE_READONLY:
            case SQLITE_FULL:
            case SQLITE_NOTADB:
                broken_ = true;
                break;
            default:
                break;
        }
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            raiseError(rc, text);
        }
    }

    // The value of a PRAGMA, as text ("" when it has none).
    std::string pragma(const char* name) {
        // Errors are not reported: the string then stays empty. If several rows came back, the
        // last non-null first column would win.
        std::string value;
        const std::string sql = std::string("PRAGMA ") + name;
        sqlite3_exec(
            db_, sql.c_str(),
            [](void* out, int columns, char** values, char**) {
                if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
                return 0;
            },
            &value, nullptr);
        return value;
    }

    void registerFunctions();

    // Parameters are bound by position: params[0] goes to ?1, params[1] to ?2, matching the
    // numbering in ParsedSql. The rows are read in full before returning, so no cursor stays open
    // once the lease ends.
    ResultSet run(const ParsedSql& sql, const std::vector<BoundValue>& params) override {
        // This has to come before prepare, because SQLite's parser rejects these statements.
        if (auto r = runSchemaStatement(sql.text)) return *r;
        Lease lease;
        prepare(sql.text, lease);
        sqlite3_stmt* st = lease.st;
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(st, static_cast<int>(i + 1), params[i]);

        ResultSet result;
        // The first step prepares the statement again when a table changed since it was
        // kept ("SELECT *" gains the new columns), so the columns are read after it.
        int rc = sqlite3_step(st);
        const int columns = sqlite3_column_count(st);
        // Remembers which columns come straight from a table column. Expressions such as count(*)
        // have no declaration and get their type from their values below.
        std::vector<bool> declared(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            const char* decl = sqlite3_column_decltype(st, i);
            declared[static_cast<std::size_t>(i)] = decl != nullptr;
            result.columns.push_back(
                {sqlite3_column_name(st, i), decl ? typeFromDeclaration(decl) : FieldType::Text});
        }
        // The first step was taken above, so the loop stores the current row before it moves on.
        for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) row.push_back(columnValue(st, i));
            result.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) fail();
        // Types are settled after the last row because typeFromValues needs the whole column. Only
        // then are the values converted, column by column.
        for (int i = 0; i < columns; ++i) {
            auto& column = result.columns[static_cast<std::size_t>(i)];
            if (!declared[static_cast<std::size_t>(i)])
                column.type = typeFromValues(result.rows, static_cast<std::size_t>(i));
            for (auto& row : result.rows)
                row[static_cast<std::size_t>(i)] =
                    typed(std::move(row[static_cast<std::size_t>(i)]), column.type);
        }
        // A statement without result columns reports the rows it changed. One with columns, a
        // SELECT or an UPDATE ... RETURNING, reports the rows it returned.
        result.rowsAffected =
            columns == 0 ? sqlite3_changes64(db_) : static_cast<std::int64_t>(result.rows.size());
        return result;
    }

    void begin(const TransactionOptions& options) override {
        // In WAL mode a commit without the sync is still whole; it reaches the disk with
        // the next synced one. Another journal would not be whole: every commit syncs.
        confereArquivo();
        restoreSync();  // a level left relaxed by a failed restore
        // The level is lowered before BEGIN because SQLite refuses to change it inside a
        // transaction. relaxedSync_ is set after exec succeeds, so it records a change that really
        // took place.
        if (!options.durable && walJournal && !relaxedSync_) {
            exec("PRAGMA synchronous=NORMAL");
            relaxedSync_ = true;
        }
        // If BEGIN fails, there is no commit or rollback to come, so the sync level is put back
        // here.
        try {
            beginLocked(options);
        } catch (...) {
            restoreSync();
            throw;
        }
    }

    void beginLocked(const TransactionOptions& options) {
        if (!options.serialized || options.lockWaitMs <= 0) {
            exec(options.serialized ? "BEGIN IMMEDIATE" : "BEGIN");
            return;
        }
        busyLimitMs_ = options.lockWaitMs;
        try {
            exec("BEGIN IMMEDIATE");
        } catch (...) {
            busyLimitMs_ = 0;
            throw;
        }
        busyLimitMs_ = 0;
    }
    void commit() override {
        if (sqlite3_get_autocommit(db_)) return restoreSync();
        try {
            exec("COMMIT");
        } catch (...) {
            if (!sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            restoreSync();
            throw;
        }
        restoreSync();
    }
    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) {
            try {
                exec("ROLLBACK");
            } catch (...) {
                restoreSync();
                throw;
            }
        }
        restoreSync();
    }

    // Back to the connection's own level; when that fails (still inside a transaction)
    // the next begin tries again, so a registration never commits relaxed.
    void restoreSync() {
        // Nothing to do when the level was not lowered, and no use trying while a transaction is
        // open.
        if (!relaxedSync_ || !sqlite3_get_autocommit(db_)) return;
        const std::string pragma = "PRAGMA synchronous=" + std::to_string(syncLevel);
        if (sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            relaxedSync_ = false;
    }
    // True from the moment begin lowers the sync level until restoreSync has put it back.
    bool relaxedSync_ = false;

    // Statement run from inside a function (sequences, suite routines).
    Value scalar(const std::string& text, const std::vector<Value>& args) {
        // Argument n goes to placeholder ?n, and bind picks the SQLite type from the value's kind.
        // The answer is the first column of the first row, or null without rows. It runs on the
        // same connection and so inside the caller's transaction.
        std::vector<BoundValue> bound;
        bound.reserve(args.size());
        for (const Value& v : args) bound.push_back({ParamType::Unknown, v});
        const ParsedSql parsed{{}, text};
        const ResultSet r = runNested(parsed, bound);
        if (r.rows.empty() || r.rows.front().empty()) return {};
        return r.rows.front().front();
    }

    // Session value of the pkg_velta functions. It lives in this object and not in the database,
    // so it ends with the connection and a rollback does not undo it.
    std::int64_t company = 0;
    // Tells "not set" from a company numbered 0.
    bool companySet = false;
    // The journal is a write-ahead log, and the sync level the connection opened with.
    bool walJournal = false;
    // Replaced by the connection's real level in openSqlite; 2 is SQLite's FULL.
    int syncLevel = 2;

  private:
    // A statement run from inside a function: the kept one of its text unless that one is
    // still running (the statement calling the function), then a fresh one.
    ResultSet runNested(const ParsedSql& sql, const std::vector<BoundValue>& params) {
        Lease lease;
        prepare(sql.text, lease);
        sqlite3_stmt* st = lease.st;
        for (std::size_t i = 0; i < params.size(); ++i)
            bind(st, static_cast<int>(i + 1), params[i]);
        ResultSet result;
        const int columns = sqlite3_column_count(st);
        int rc;
        // Steps to the end although scalar uses one value, so that an UPDATE ... RETURNING is
        // completed before the statement is given back. Values keep their storage class here,
        // without the typing that run applies.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) row.push_back(columnValue(st, i));
            result.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) fail();
        return result;
    }

    // A prepared statement for `text`: the cached one when it is idle, else a fresh
    // one (a routine may run while the statement calling it is still stepping).
    struct Lease {
        // Holds a statement for one run. With owned set the lease finalizes it; otherwise it
        // belongs to the cache and is made ready for the next use. Copying is forbidden because
        // two leases would release the same statement twice.
        sqlite3_stmt* st = nullptr;
        bool owned = false;
        Lease() = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (!st) return;
            if (owned) {
                sqlite3_finalize(st);
            } else {
                // The reset makes the statement idle, so prepare can hand it out again, and ends
                // its hold on the database. Clearing the bindings stops old parameter values from
                // reaching the next run.
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        }
    };

    void prepare(const std::string& text, Lease& lease) {
        auto it = cache_.find(text);
        // A busy statement has been stepped and not yet finished. Binding or stepping it again
        // would disturb the query that is using it.
        if (it != cache_.end() && !sqlite3_stmt_busy(it->second)) {
            lease.st = it->second;
            return;
        }
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &lease.st,
                               &tail) != SQLITE_OK)
            fail();
        // From here on the lease finalizes the statement if one of the checks below throws.
        lease.owned = true;
        // SQLite reports success with a null statement when the text holds nothing but blanks or
        // comments.
        if (lease.st == nullptr) throw DatabaseError("Empty statement");
        // SQLite compiles the first statement and points tail at the rest. "DELETE FROM a; DELETE
        // FROM b" leaves " DELETE FROM b" and is refused, which avoids silently dropping it; extra
        // blanks and semicolons are accepted.
        for (const char* p = tail; p && *p; ++p) {
            if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
                throw DatabaseError("Only one statement can run at a time");
        }
        // The text is already cached but its statement is running, so this second one stays with
        // the lease and is finalized after use.
        if (it != cache_.end()) return;
        // All idle statements go at once rather than the oldest one. Busy ones must stay, since a
        // caller further up the stack is still stepping them.
        if (cache_.size() >= kStatementCacheSize) {
            for (auto c = cache_.begin(); c != cache_.end();) {
                if (!sqlite3_stmt_busy(c->second)) {
                    sqlite3_finalize(c->second);
                    c = cache_.erase(c);
                } else {
                    ++c;
                }
            }
        }
        // The cache takes the statement before the lease lets go of it. If the insertion throws,
        // the lease still owns the statement and finalizes it.
        cache_.emplace(text, lease.st);
        lease.owned = false;
    }

    // SQLite counts placeholders from 1, so callers pass their index plus one. A given parameter
    // type decides how the value is stored; with Unknown the value's own kind does.
    void bind(sqlite3_stmt* st, int index, const BoundValue& p) {
        const Value& v = p.value;
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(st, index);
        } else {
            ParamType type = p.type;
            if (type == ParamType::Unknown) {
                switch (v.kind()) {
                    case ValueKind::Integer:
                        type = ParamType::Integer;
                        break;
                    case ValueKind::Float:
                        type = ParamType::Float;
                        break;
                    case ValueKind::Date:
                        type = ParamType::Date;
                        break;
                    case ValueKind::DateTime:
                        type = ParamType::DateTime;
                        break;
                    default:
                        type = ParamType::Text;
                }
            }
            switch (type) {
                case ParamType::Integer:
                    rc = sqlite3_bind_int64(st, index, v.toInt());
                    break;
                case ParamType::Float: {
                    // Thus 5.0 is stored as 5, and 2.5 stays a double. The 9e15 limit lies just
                    // below 2^53, the range in which a double can hold every whole number exactly.
                    const double d = v.toDouble();
                    // Whole numbers go in as integers so they read back the same in text columns.
                    if (d == static_cast<double>(static_cast<std::int64_t>(d)) &&
                        std::abs(d) < 9e15)
                        rc = sqlite3_bind_int64(st, index, static_cast<std::int64_t>(d));
                    else
                        rc = sqlite3_bind_double(st, index, d);
                    break;
                }
                case ParamType::Date:
                case ParamType::DateTime: {
                    // Dates are stored as ISO text, which sorts in time order and which typed can
                    // parse back. SQLite must copy the text, since it goes out of scope before the
                    // statement is stepped.
                    const DateTime d = v.toDateTime();
                    const std::string t = type == ParamType::Date ? d.isoDate() : d.isoDateTime();
                    rc = sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()),
                                           SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const std::string t = v.toText();
                    rc = sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()),
                                           SQLITE_TRANSIENT);
                }
            }
        }
        if (rc != SQLITE_OK) fail();
    }

    // CREATE SCHEMA and CREATE SEQUENCE have no SQLite form: schemas vanish (one file
    // holds every table) and sequences are rows of cp_sequence.
    std::optional<ResultSet> runSchemaStatement(const std::string& text) {
        // Read position shared by successive calls of word, each of which carries on where the
        // last one stopped.
        std::size_t i = 0;
        auto word = [&]() {
            for (;;) {
                while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
                if (text.compare(i, 2, "--") == 0) {
                    // A comment that runs to the end of the text has no newline; min then puts the
                    // position at the end, and word returns an empty string.
                    i = std::min(text.find('\n', i), text.size());
                } else if (text.compare(i, 2, "/*") == 0) {
                    const std::size_t end = text.find("*/", i + 2);
                    i = end == std::string::npos ? text.size() : end + 2;
                } else {
                    break;
                }
            }
            const std::size_t start = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                   text[i] != ';')
                ++i;
            return upper(std::string_view(text).substr(start, i - start));
        };
        if (word() != "CREATE") return std::nullopt;
        const std::string what = word();
        if (what == "SCHEMA") return ResultSet{};
        if (what != "SEQUENCE") return std::nullopt;
        std::string name = word();
        if (name == "IF") {
            word(), word();  // NOT EXISTS
            name = word();
        }
        // The table appears with the first sequence, so a database without sequences does not
        // carry it.
        exec(
            "CREATE TABLE IF NOT EXISTS cp_sequence(name TEXT PRIMARY KEY, last_value INTEGER NOT "
            "NULL)");
        const std::string key = sequenceKey(name);
        if (!scalar("SELECT 1 FROM cp_sequence WHERE name = ?1", {Value(key)}).isNull())
            throw DatabaseError("relation \"" + key + "\" already exists");
        // The row holds the last number given out, so starting from 0 makes the first nextval
        // return 1.
        scalar("INSERT INTO cp_sequence(name, last_value) VALUES (?1, 0)", {Value(key)});
        return ResultSet{};
    }

    sqlite3* db_;
    // A serialized start's own wait for the write lock (0: the connection's).
    int busyLimitMs_ = 0;
    std::chrono::steady_clock::time_point busyStart_{};
    // Mutable because fail and noteBroken are const and still have to record the broken file.
    mutable bool broken_ = false;
    std::string caminho_;
    int arquivo_ = -1;
    // Keyed by the complete SQL text. The map owns its statements; prepare and the destructor
    // finalize them.
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Valid only in functions registered with the backend as user data. fnSqlRoutine receives a
// RoutineBinding in that place, and the join aggregates receive null.
SqliteBackend* self(sqlite3_context* ctx) {
    return static_cast<SqliteBackend*>(sqlite3_user_data(ctx));
}

void fnNextval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const std::string key = sequenceKey(argumentValue(argv[0]).toText());
        // One statement raises the number and returns it: a stored 41 becomes 42 and 42 comes
        // back. Being part of the caller's transaction, the step is undone if that transaction
        // rolls back. No matching row gives null, reported as an unknown sequence.
        const Value v = self(ctx)->scalar(
            "UPDATE cp_sequence SET last_value = last_value + 1 WHERE name = ?1 RETURNING "
            "last_value",
            {Value(key)});
        if (v.isNull()) throw DatabaseError("relation \"" + key + "\" does not exist");
        resultValue(ctx, v);
    });
}

void fnSetval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const std::string key = sequenceKey(argumentValue(argv[0]).toText());
        // The value set counts as already used: after setval('sq_x', 100) the next nextval gives
        // 101. A null value is refused by the table's NOT NULL column.
        const Value v = self(ctx)->scalar(
            "UPDATE cp_sequence SET last_value = ?2 WHERE name = ?1 RETURNING last_value",
            {Value(key), argumentValue(argv[1])});
        if (v.isNull()) throw DatabaseError("relation \"" + key + "\" does not exist");
        resultValue(ctx, v);
    });
}

void fnSetEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        const Value v = argumentValue(argv[0]);
        // Passing null clears the setting, after which pkg_velta_get_empresa returns null again.
        self(ctx)->company = v.isNull() ? 0 : v.toInt();
        self(ctx)->companySet = !v.isNull();
        sqlite3_result_null(ctx);
    });
}

void fnGetEmpresa(sqlite3_context* ctx, int, sqlite3_value**) {
    if (!self(ctx)->companySet) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, self(ctx)->company);
}

// Lets statements that call session set-up routines run on SQLite, where the call has no effect.
void fnNoop(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

// What a suite routine needs at call time. SQLite holds the pointer as user data and deletes the
// binding through the callback given at registration; the backend is borrowed.
struct RoutineBinding {
    SqliteBackend* backend;
    ParsedSql sql;
};

void fnSqlRoutine(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        auto* binding = static_cast<RoutineBinding*>(sqlite3_user_data(ctx));
        const auto args = arguments(argc, argv);
        std::vector<Value> ordered;
        // The body's placeholders are numbered by first appearance, which can differ from the
        // argument order, so the digits after a name's first character select the argument. With
        // names P2, P1 and arguments (10, 20) the ordered list is 20, 10. A number outside the
        // argument list binds null.
        for (const std::string& name : binding->sql.names) {
            const std::size_t n = static_cast<std::size_t>(std::atoi(name.c_str() + 1));
            ordered.push_back(n >= 1 && n <= args.size() ? args[n - 1] : Value());
        }
        resultValue(ctx, binding->backend->scalar(binding->sql.text, ordered));
    });
}

void SqliteBackend::registerFunctions() {
    struct Scalar {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    // SQLite tells functions apart by name and argument count, so each accepted count needs its
    // own entry. The function bodies rely on this when they read a[0] or a[1] without checking
    // argc.
    const Scalar scalars[] = {
        {"sysdate", 0, fnSysdate, false},
        {"lpad", 2, fnPad<true>, true},
        {"lpad", 3, fnPad<true>, true},
        {"rpad", 2, fnPad<false>, true},
        {"rpad", 3, fnPad<false>, true},
        {"to_char", 1, fnToChar, true},
        {"to_char", 2, fnToChar, true},
        {"to_char", 3, fnToChar, true},
        {"months_between", 2, fnMonthsBetween, true},
        {"trunc", 1, fnTrunc, true},
        {"trunc", 2, fnTrunc, true},
        {"nextval", 1, fnNextval, false},
        {"setval", 2, fnSetval, false},
        {"pkg_velta_set_empresa", 1, fnSetEmpresa, false},
        {"pkg_velta_get_empresa", 0, fnGetEmpresa, false},
        {"set_nls_parameters", 0, fnNoop, false},
        {"inicia_sessao", 0, fnNoop, false},
        {"cp_maiusculas", 1, fnTextCase<true>, true},
        {"cp_minusculas", 1, fnTextCase<false>, true},
    };
    for (const Scalar& s : scalars) {
        // A deterministic function may be evaluated once when its arguments are constant. The
        // clock, the sequences and the session functions must not carry the flag, or repeated
        // calls could reuse an old result.
        const int flags = SQLITE_UTF8 | (s.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db_, s.name, s.args, flags, this, s.fn, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            fail();
    }
    // Registered as window functions, which also work as plain aggregates. Value and inverse serve
    // moving frames, step and final serve both uses.
    for (const auto& [name, args] : {std::pair{"wm_concat", 1}, std::pair{"string_agg", 2}}) {
        if (sqlite3_create_window_function(db_, name, args, SQLITE_UTF8, nullptr, joinStep,
                                           joinFinal, joinValue, joinInverse, nullptr) != SQLITE_OK)
            fail();
    }
    for (const SuiteRoutine& r : suiteRoutines()) {
        // SQLite function names have no schema part, so "velta.cp_x" is registered as "cp_x".
        const std::size_t dot = r.name.find('.');
        const std::string name = dot == std::string::npos ? r.name : r.name.substr(dot + 1);
        // SQLite owns the binding from the registration call on and frees it when the connection
        // closes or the function is replaced. It also does so when the registration fails, so
        // there must be no delete on the error path.
        auto* binding = new RoutineBinding{this, translateSql(r.body, Engine::Sqlite)};
        if (sqlite3_create_function_v2(db_, name.c_str(), static_cast<int>(r.argumentTypes.size()),
                                       SQLITE_UTF8, binding, fnSqlRoutine, nullptr, nullptr,
                                       [](void* p) { delete static_cast<RoutineBinding*>(p); }) !=
            SQLITE_OK)
            fail();
    }
}

}  // namespace

std::unique_ptr<Backend> openSqlite(const std::string& path, bool createIfMissing) {
    const bool memory = path == ":memory:";
    std::error_code ec;
    if (!memory && !createIfMissing && !std::filesystem::exists(path, ec)) {
        throw DatabaseError("Database file not found: " + path, Failure::FileMissing,
                            "o arquivo " + path + " não existe", path);
    }
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | (createIfMissing ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr); rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
        Causa causa = causaDe(rc, raw ? sqlite3_system_errno(raw) : 0, path);
        sqlite3_close_v2(raw);
        throw DatabaseError(message + ": " + path, causa.tipo, std::move(causa.texto), path);
    }
    auto backend = std::make_unique<SqliteBackend>(raw);
    if (!memory) backend->marcaArquivo(path);
    sqlite3_busy_handler(raw, &SqliteBackend::onBusy, backend.get());
    sqlite3_extended_result_codes(raw, 1);
    // Reading the schema first proves the file is a database before anything is written.
    try {
        backend->exec("SELECT count(*) FROM sqlite_schema");
    } catch (const DatabaseError& e) {
        if (e.failure() == Failure::Locked) throw LockTimeout(std::string(e.what()) + ": " + path);
        throw DatabaseError(std::string(e.what()) + ": " + path, e.failure(), e.reason(), path);
    }
    if (!memory) backend->exec("PRAGMA journal_mode=WAL");
    backend->walJournal = backend->pragma("journal_mode") == "wal";
    if (const std::string level = backend->pragma("synchronous"); !level.empty())
        backend->syncLevel = std::atoi(level.c_str());
    backend->exec("PRAGMA foreign_keys=ON");
    // LIKE tells letter case apart, as on PostgreSQL: a search that compares the text
    // as typed must not find other-case rows on one engine only.
    backend->exec("PRAGMA case_sensitive_like=ON");
    // Scratch rows for IN clauses belong to this connection: a temporary table of the
    // same name hides the file's shared one, so stations never clear each other's lists
    // and the rows cost no write to the database file.
    backend->exec(
        "CREATE TEMP TABLE IF NOT EXISTS clausula_in (chave INTEGER NOT NULL, numero "
        "NUMERIC(22,6), "
        "data TIMESTAMP, caracter VARCHAR(4000), sessao INTEGER)");
    backend->exec("CREATE INDEX IF NOT EXISTS temp.ix_clausula_in_temp ON clausula_in (chave)");
    backend->registerFunctions();
    return backend;
}

}  // namespace db
