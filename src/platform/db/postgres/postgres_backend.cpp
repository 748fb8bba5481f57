// PostgreSQL engine through libpq: text-format parameters and results, with the
// column types mapped like the SQLite engine maps declared types.

#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "../connection.h"
#include "../engines.h"
#include "platform/sys/stop_request.h"

namespace db {

namespace {

enum Oid_ : unsigned {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700
};

std::string trimmedMessage(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The cause of a failed link or login in Portuguese, from libpq's or the server's words
// (libpq speaks the locale's language only with its translations installed); "" when
// none of the known causes is named.
std::string connectionCause(std::string_view message) {
    struct Cause {
        const char* english;
        const char* portuguese;
    };
    static constexpr Cause kCauses[] = {
        {"Connection refused", "o servidor recusou a conexão"},
        {"timeout expired", "o servidor não respondeu ao pedido de conexão"},
        {"could not translate host name", "o nome do servidor é desconhecido"},
        {"No route to host", "não há rota para o servidor"},
        {"Network is unreachable", "a rede do servidor está inalcançável"},
        {"password authentication failed", "o servidor recusou a senha"},
        {"is not currently accepting connections", "o banco de dados não está aceitando conexões"},
        {"does not exist", "o banco de dados não existe no servidor"},
        {"server closed the connection unexpectedly", "o servidor encerrou a conexão"},
        {"terminating connection", "o servidor encerrou a sessão"},
        {"the database system is shutting down", "o servidor está sendo desligado"},
        {"the database system is starting up", "o servidor está sendo iniciado"},
        {"the database system is in recovery mode", "o servidor está se recuperando de uma falha"},
        {"no connection to the server", "sem conexão com o servidor"},
        {"SSL SYSCALL error", "a conexão com o servidor caiu"},
        {"could not receive data from server", "a conexão com o servidor caiu"},
        {"could not send data to server", "a conexão com o servidor caiu"},
    };
    for (const Cause& c : kCauses)
        if (message.find(c.english) != std::string_view::npos) return c.portuguese;
    return "";
}

// A failed login or link as the station tells it: a server that did not answer in time,
// else one that cannot be reached.
DatabaseError connectionFailure(const std::string& message) {
    const Failure kind =
        message.find("timeout expired") != std::string::npos ? Failure::NoAnswer : Failure::Lost;
    return {message, kind, connectionCause(message)};
}

FieldType fieldType(Oid type, int modifier) {
    switch (type) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return FieldType::Integer;
        case kFloat4:
        case kFloat8:
            return FieldType::Float;
        case kNumeric:
            if (modifier < 0) return FieldType::Decimal;
            return numericFieldType((modifier - 4) >> 16, (modifier - 4) & 0xffff);
        case kDate:
            return FieldType::Date;
        case kTimestamp:
        case kTimestampTz:
            return FieldType::DateTime;
        case kBytea:
            return FieldType::Blob;
        default:
            return FieldType::Text;
    }
}

Value readValue(const char* text, int length, Oid type, FieldType field) {
    const std::string_view s(text, static_cast<std::size_t>(length));
    switch (field) {
        case FieldType::Integer:
            if (type == kBool) return Value(s == "t" ? 1 : 0);
            if (type == kNumeric) {
                if (auto n = parseNumber(s)) return Value(static_cast<long long>(*n));
            }
            return Value(static_cast<long long>(std::strtoll(text, nullptr, 10)));
        case FieldType::Float:
        case FieldType::Decimal: {
            if (auto n = parseNumber(s)) {
                if (field == FieldType::Decimal &&
                    s.find_first_of(".eE") == std::string_view::npos && s.size() < 16)
                    return Value(static_cast<long long>(std::strtoll(text, nullptr, 10)));
                return Value(*n);
            }
            return Value(std::string(s));  // NaN and infinities stay readable
        }
        case FieldType::Date:
        case FieldType::DateTime: {
            // timestamptz carries a zone suffix; the plant works in local time.
            std::string_view t = s.substr(0, std::min<std::size_t>(s.size(), 26));
            const std::size_t zone = t.find_first_of("+-", 19);
            if (zone != std::string_view::npos) t = t.substr(0, zone);
            if (auto d = DateTime::parse(t))
                return field == FieldType::Date ? Value::date(*d) : Value::dateTime(*d);
            return Value(std::string(s));
        }
        case FieldType::Blob: {
            if (s.starts_with("\\x")) {
                std::string bytes;
                for (std::size_t i = 2; i + 1 < s.size(); i += 2)
                    bytes += static_cast<char>(
                        std::strtol(std::string(s.substr(i, 2)).c_str(), nullptr, 16));
                return Value(bytes);
            }
            return Value(std::string(s));
        }
        case FieldType::Text:
            return Value(std::string(s));
    }
    return Value(std::string(s));
}

// Deadlines of a session that has no connection to give it its own (opening one).
const Waiting kDefaultWaiting{};

// A statement's values as libpq sends them: types (0: the server infers it) and texts.
// Built in place: `values` points into `texts`.
struct ParamTexts {
    explicit ParamTexts(const std::vector<BoundValue>& params) {
        types.reserve(params.size());
        texts.reserve(params.size());
        for (const BoundValue& p : params) {
            Oid type = 0;  // let the server infer it from the statement
            std::string text;
            if (!p.value.isNull()) {
                ParamType kind = p.type;
                if (kind == ParamType::Unknown) {
                    if (p.value.kind() == ValueKind::Date) kind = ParamType::Date;
                    if (p.value.kind() == ValueKind::DateTime) kind = ParamType::DateTime;
                }
                switch (kind) {
                    case ParamType::Date:
                        type = kDate, text = p.value.toDateTime().isoDate();
                        break;
                    case ParamType::DateTime:
                        type = kTimestamp, text = p.value.toDateTime().isoDateTime();
                        break;
                    case ParamType::Integer:
                        text = std::to_string(p.value.toInt());
                        break;
                    case ParamType::Float:
                        text = formatNumber(p.value.toDouble());
                        break;
                    default:
                        text = p.value.toText();
                }
            } else if (p.type == ParamType::Date) {
                type = kDate;
            } else if (p.type == ParamType::DateTime) {
                type = kTimestamp;
            }
            types.push_back(type);
            texts.push_back(std::move(text));
        }
        for (std::size_t i = 0; i < params.size(); ++i)
            values.push_back(params[i].value.isNull() ? nullptr : texts[i].c_str());
    }
    ParamTexts(const ParamTexts&) = delete;
    ParamTexts& operator=(const ParamTexts&) = delete;
    std::vector<Oid> types;
    std::vector<std::string> texts;
    std::vector<const char*> values;
};

class PostgresBackend final : public Backend {
  public:
    explicit PostgresBackend(PGconn* conn) : conn_(conn) {}
    ~PostgresBackend() override { PQfinish(conn_); }

    Engine engine() const override { return Engine::Postgres; }

    ResultSet run(const ParsedSql& sql, const std::vector<BoundValue>& params) override {
        const ParamTexts v(params);
        PGresult* res = execute(sql.text, v.types, v.values);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        return rowsOf(res);
    }

    // The rows or the count of a successful result; a failed one raises.
    ResultSet rowsOf(PGresult* res) const {
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_COMMAND_OK) {
            ResultSet r;
            const char* tuples = PQcmdTuples(res);
            r.rowsAffected = tuples && *tuples ? std::atoll(tuples) : 0;
            return r;
        }
        if (status != PGRES_TUPLES_OK) raiseError(res);

        ResultSet r;
        const int columns = PQnfields(res);
        const int rows = PQntuples(res);
        std::vector<Oid> oids;
        for (int c = 0; c < columns; ++c) {
            oids.push_back(PQftype(res, c));
            r.columns.push_back({PQfname(res, c), fieldType(PQftype(res, c), PQfmod(res, c))});
        }
        r.rows.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res, i, c)) {
                    row.emplace_back();
                } else {
                    row.push_back(readValue(PQgetvalue(res, i, c), PQgetlength(res, i, c),
                                            oids[static_cast<std::size_t>(c)],
                                            r.columns[static_cast<std::size_t>(c)].type));
                }
            }
            r.rows.push_back(std::move(row));
        }
        r.rowsAffected = rows;
        return r;
    }

    void begin(const TransactionOptions& options) override {
        // One round trip for the whole start: a station starts several transactions per
        // animal and each trip to the server costs more than what it carries.
        std::string start = "BEGIN";
        if (!options.durable) start += "; SET LOCAL synchronous_commit TO off";
        if (options.serialized) {
            // A station that hangs holding the lock must not hold every other one.
            if (options.lockWaitMs > 0)
                start += "; SET LOCAL lock_timeout = " + std::to_string(options.lockWaitMs);
            start += "; SELECT pg_advisory_xact_lock(" + std::to_string(options.lockKey) + ")";
        }
        try {
            // The lock's own limit runs out first and says so; this one catches a link
            // that froze while waiting.
            command(start, deadlines().statementMs + (options.serialized ? options.lockWaitMs : 0));
        } catch (const ConnectionLost&) {
            throw;
        } catch (...) {
            // The start's own error is the one to report (a lock wait that ran out,
            // say), not a failed clean-up on a connection that is gone.
            const PGTransactionStatusType state = PQtransactionStatus(conn_);
            if (state == PQTRANS_INERROR || state == PQTRANS_INTRANS) {
                try {
                    command("ROLLBACK");
                } catch (const DatabaseError&) {
                }
            }
            throw;
        }
    }

    void commit() override {
        // After a failed statement the server answers COMMIT with ROLLBACK and no
        // error; that must not pass for a successful commit.
        if (command("COMMIT", deadlines().commitMs) == "ROLLBACK")
            throw DatabaseError(
                "current transaction was aborted by an earlier error and has been rolled back");
    }

    void rollback() override { command("ROLLBACK"); }

    std::vector<ResultSet> runBatch(const Batch& batch, int& failedAt) override;

    bool broken() const override { return expired_ || PQstatus(conn_) == CONNECTION_BAD; }

    void ping() override { command("SELECT 1"); }

    // Runs a statement without parameters within `deadlineMs` (the statement deadline when
    // 0) and returns its command tag.
    std::string command(const std::string& text, int deadlineMs = 0) {
        PGresult* res =
            exchange([&] { return PQsendQuery(conn_, text.c_str()); }, deadlineMs, text);
        const ExecStatusType status = PQresultStatus(res);
        std::string tag = PQcmdStatus(res) ? PQcmdStatus(res) : "";
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            struct Clear {
                PGresult* r;
                ~Clear() { PQclear(r); }
            } clear{res};
            raiseError(res);
        }
        PQclear(res);
        return tag;
    }

    // Raises the error of a failed result, typed by its SQLSTATE or, without one, by the
    // link's state.
    [[noreturn]] void raiseError(const PGresult* res) const {
        const std::string error = errorText(res);
        const char* code = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        const std::string_view state = code ? code : "";
        if (state == "23505") throw UniqueViolation(error);
        if (state == "55P03") throw LockTimeout(error, "outra sessão mantém o bloqueio esperado");
        if (state == "53100")
            throw DatabaseError(error, Failure::DiskFull, "o disco do servidor está cheio");
        // Class 08 is the link, 57P0x the server ending or refusing sessions.
        if (state.starts_with("08") || state.starts_with("57P0") ||
            PQstatus(conn_) == CONNECTION_BAD)
            throw DatabaseError(error, Failure::Lost, connectionCause(error));
        throw DatabaseError(error);
    }

  private:
    // Statements that read or change rows keep their plan for the session: a station
    // runs the same few dozen texts for every animal, and planning them again each
    // time costs more than running them. Other statements (DDL above all) run unnamed.
    // The first word of a statement, upper-cased, after blanks and comments.
    static std::string firstWord(std::string_view text) {
        std::size_t i = 0;
        for (;;) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (text.substr(i, 2) == "--") {
                i = text.find('\n', i);
                if (i == std::string_view::npos) return {};
            } else if (text.substr(i, 2) == "/*") {
                i = text.find("*/", i);
                if (i == std::string_view::npos) return {};
                i += 2;
            } else {
                break;
            }
        }
        std::string word;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
        return word;
    }

    static bool reusable(std::string_view text) {
        const std::string word = firstWord(text);
        return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
               word == "WITH" || word == "VALUES";
    }

    static bool changesSchema(std::string_view text) {
        const std::string word = firstWord(text);
        return word == "CREATE" || word == "ALTER" || word == "DROP" || word == "TRUNCATE" ||
               word == "COMMENT" || word == "DO";
    }

    PGresult* execute(const std::string& text, const std::vector<Oid>& types,
                      const std::vector<const char*>& values) {
        const int n = static_cast<int>(values.size());
        auto unnamed = [&] {
            return exchange(
                [&] {
                    return PQsendQueryParams(
                        conn_, text.c_str(), n, types.empty() ? nullptr : types.data(),
                        values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
                },
                0, text);
        };
        if (!reusable(text)) {
            if (changesSchema(text)) forgetPrepared();
            return unnamed();
        }
        // The parameter types are part of the plan: the same text with a typed null
        // where a value was untyped is another statement.
        std::string key = text;
        key += '\0';
        for (Oid t : types) key += std::to_string(t) + ",";
        auto found = prepared_.find(key);
        if (found == prepared_.end()) {
            const std::string name = "cp" + std::to_string(++preparedCount_);
            PGresult* made = exchange(
                [&] {
                    return PQsendPrepare(conn_, name.c_str(), text.c_str(), n,
                                         types.empty() ? nullptr : types.data());
                },
                0, text);
            if (PQresultStatus(made) != PGRES_COMMAND_OK)
                return made;  // the caller reports the error
            PQclear(made);
            if (prepared_.size() >= kPreparedLimit) evictOldest();
            recent_.push_front(key);
            found = prepared_.emplace(std::move(key), Prepared{name, recent_.begin()}).first;
        } else {
            recent_.splice(recent_.begin(), recent_, found->second.use);
        }
        PGresult* res = exchange(
            [&] {
                return PQsendQueryPrepared(conn_, found->second.name.c_str(), n,
                                           values.empty() ? nullptr : values.data(), nullptr,
                                           nullptr, 0);
            },
            0, text);
        if (PQresultStatus(res) == PGRES_FATAL_ERROR) {
            // A table changed under the kept plan (by another session): the plan goes,
            // and outside a transaction the statement runs again planned afresh.
            const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
            if (state &&
                (std::string_view(state) == "0A000" || std::string_view(state) == "26000")) {
                dropPrepared(found);
                if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
                    PQclear(res);
                    return unnamed();
                }
            }
        }
        return res;
    }

    struct Prepared {
        std::string name;
        std::list<std::string>::iterator use;
    };
    using PreparedMap = std::unordered_map<std::string, Prepared>;

    void dropPrepared(PreparedMap::iterator it) {
        // Inside a failed transaction DEALLOCATE fails too; the name is never reused, so
        // a statement left behind costs only its memory until the session ends.
        PQclear(
            exchange([&] { return PQsendQuery(conn_, ("DEALLOCATE " + it->second.name).c_str()); },
                     0, "DEALLOCATE"));
        recent_.erase(it->second.use);
        prepared_.erase(it);
    }

    void evictOldest() {
        if (recent_.empty()) return;
        dropPrepared(prepared_.find(recent_.back()));
    }

    void forgetPrepared() {
        if (prepared_.empty()) return;
        PQclear(
            exchange([&] { return PQsendQuery(conn_, "DEALLOCATE ALL"); }, 0, "DEALLOCATE ALL"));
        prepared_.clear();
        recent_.clear();
    }

    static constexpr std::size_t kPreparedLimit = 256;
    PreparedMap prepared_;
    std::list<std::string> recent_;  // keys, most recently used first
    long preparedCount_ = 0;

    using Clock = std::chrono::steady_clock;

    const Waiting& deadlines() const { return waiting ? *waiting : kDefaultWaiting; }

    // One exchange with the server: `send` (a PQsend* call) and its answer within
    // `deadlineMs` (the statement deadline when 0), the screen's wait hook running
    // meanwhile. Returns the last result, or the first error; a failed link comes back
    // as an error result carrying libpq's message. When the deadline passes the
    // statement is cancelled, the session is given up and ConnectionLost raised.
    template <typename Send>
    PGresult* exchange(Send&& send, int deadlineMs, std::string_view text) {
        if (expired_) {
            const char* reason = "a sessão anterior ficou sem resposta do servidor";
            throw ConnectionLost(reason, Failure::NoAnswer, reason);
        }
        if (roundTrips) ++*roundTrips;
        const Clock::time_point start = Clock::now();
        const int limitMs = deadlineMs > 0 ? deadlineMs : deadlines().statementMs;
        const Clock::time_point deadline = start + std::chrono::milliseconds(limitMs);
        auto failed = [&] { return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR); };
        if (!send()) return failed();
        for (;;) {
            const int pending = PQflush(conn_);
            if (pending == 0) break;
            if (pending < 0) return failed();
            if (waitForSocket(true, start, deadline, limitMs, text) && !PQconsumeInput(conn_))
                return failed();
        }
        PGresult* last = nullptr;
        PGresult* firstError = nullptr;
        auto clearBoth = [&] {
            PQclear(last);
            PQclear(firstError);
        };
        for (;;) {
            while (PQisBusy(conn_)) {
                try {
                    waitForSocket(false, start, deadline, limitMs, text);
                } catch (...) {
                    clearBoth();
                    throw;
                }
                if (!PQconsumeInput(conn_)) {
                    clearBoth();
                    return failed();
                }
            }
            PGresult* r = PQgetResult(conn_);
            if (r == nullptr) break;
            if (PQresultStatus(r) == PGRES_FATAL_ERROR && firstError == nullptr) {
                firstError = r;
            } else {
                PQclear(last);
                last = r;
            }
        }
        if (firstError) {
            PQclear(last);
            return firstError;
        }
        return last ? last : failed();
    }

    // Waits until the socket can be read (or written, when `forWrite`); true when it can
    // be read. Past the deadline the session is given up.
    bool waitForSocket(bool forWrite, Clock::time_point start, Clock::time_point deadline,
                       int limitMs, std::string_view text) {
        const bool withHook = deadlines().hook != nullptr;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) expire(limitMs, text);
            if (sys::stopRequested()) stopping();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // With a screen waiting, short slices so that it paints between them.
            const int slice = static_cast<int>(withHook ? std::min<long long>(left, 20) : left);
            pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
            if (p.fd < 0) return true;  // libpq reports the closed link at the next call
            const int ready = ::poll(&p, 1, std::max(slice, 1));
            if (ready > 0) return (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0 || !forWrite;
            if (ready < 0 && errno != EINTR) return true;
            if (withHook) {
                const auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                deadlines().hook(static_cast<int>(waited.count()));
            }
        }
    }

    // The program is ending: the statement is cancelled and its session given up, as for
    // a server that did not answer.
    [[noreturn]] void stopping() {
        expired_ = true;
        cancel();
        const std::string message = "a estação está sendo encerrada; a sessão foi encerrada";
        throw ConnectionLost(message, Failure::NoAnswer, message);
    }

    void cancel() {
        // The cancel opens a link of its own, which may freeze too: it runs apart and
        // the screen never waits for it.
        if (PGcancel* c = PQgetCancel(conn_)) {
            std::thread([c] {
                char why[256];
                PQcancel(c, why, sizeof why);
                PQfreeCancel(c);
            }).detach();
        }
    }

    // The server did not answer in time: a frozen link never errors by itself.
    [[noreturn]] void expire(int limitMs, std::string_view text) {
        expired_ = true;
        cancel();
        // The statement's first line names it in the log.
        std::size_t firstChar = text.find_first_not_of(" \t\r\n");
        if (firstChar == std::string_view::npos) firstChar = text.size();
        std::string start(text.substr(firstChar, 60));
        start = start.substr(0, start.find_first_of("\r\n"));
        const std::string message = "o servidor não respondeu em " +
                                    std::to_string((limitMs + 999) / 1000) + " s (" + start +
                                    "); a sessão foi encerrada";
        if (deadlines().expired) deadlines().expired(message);
        throw ConnectionLost(message, Failure::NoAnswer, message);
    }

    bool expired_ = false;

    // One command of a pipeline: which part of the batch it answers for (-1 the start,
    // a statement's index, the count the commit), and the statement it prepares, if any.
    struct Command {
        int part;
        std::string prepareKey;
        std::string prepareName;
        bool answers = false;  // the statement's own answer
        std::string text;      // what a deadline that passes names in the log
    };
    void queueBatch(const Batch& batch, std::vector<Command>& commands);
    void queueStatement(const Statement& st, int part, std::vector<Command>& commands);
    PGresult* nextResult(Clock::time_point start, Clock::time_point deadline, int limitMs,
                         std::string_view text);

    std::string errorText(const PGresult* res) const {
        const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
        if (!primary) return trimmedMessage(PQerrorMessage(conn_));
        std::string text = primary;
        if (const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL))
            text += ": " + std::string(detail);
        return text;
    }

    PGconn* conn_;
};

// Queues every part of the batch in the pipeline, each statement prepared first at its
// first use; raises when libpq refuses to queue (the link is gone).
void PostgresBackend::queueBatch(const Batch& batch, std::vector<Command>& commands) {
    auto plain = [&](int part, const std::string& text) {
        if (!PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
            throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
        commands.push_back({part, {}, {}, false, text});
    };
    if (batch.begin) {
        const TransactionOptions& o = *batch.begin;
        plain(-1, "BEGIN");
        if (!o.durable) plain(-1, "SET LOCAL synchronous_commit TO off");
        if (o.serialized && o.lockWaitMs > 0)
            plain(-1, "SET LOCAL lock_timeout = " + std::to_string(o.lockWaitMs));
        if (o.serialized)
            plain(-1, "SELECT pg_advisory_xact_lock(" + std::to_string(o.lockKey) + ")");
    }
    const int n = static_cast<int>(batch.statements.size());
    for (int i = 0; i < n; ++i)
        queueStatement(batch.statements[static_cast<std::size_t>(i)], i, commands);
    if (batch.commit) plain(n, "COMMIT");
    for (std::size_t i = 0; i < batch.then.size(); ++i)
        queueStatement(batch.then[i], n + 1 + static_cast<int>(i), commands);
    if (!PQpipelineSync(conn_))
        throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
}

// Queues one statement, prepared first at its first use.
void PostgresBackend::queueStatement(const Statement& st, int part,
                                     std::vector<Command>& commands) {
    const ParamTexts v(st.params);
    const int n = static_cast<int>(v.values.size());
    const Oid* types = v.types.empty() ? nullptr : v.types.data();
    const char* const* values = v.values.empty() ? nullptr : v.values.data();
    bool ok = false;
    if (!reusable(st.sql.text)) {
        // Nothing can be deallocated inside the pipeline: the kept plans are only
        // forgotten (their names are never given again).
        if (changesSchema(st.sql.text)) prepared_.clear(), recent_.clear();
        ok = PQsendQueryParams(conn_, st.sql.text.c_str(), n, types, values, nullptr, nullptr, 0);
    } else {
        std::string key = st.sql.text;
        key += '\0';
        for (Oid t : v.types) key += std::to_string(t) + ",";
        auto found = prepared_.find(key);
        std::string name;
        if (found == prepared_.end()) {
            name = "cp" + std::to_string(++preparedCount_);
            if (!PQsendPrepare(conn_, name.c_str(), st.sql.text.c_str(), n, types))
                throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
            commands.push_back({part, key, name, false, st.sql.text});
        } else {
            name = found->second.name;
            recent_.splice(recent_.begin(), recent_, found->second.use);
        }
        ok = PQsendQueryPrepared(conn_, name.c_str(), n, values, nullptr, nullptr, 0);
    }
    if (!ok) throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
    commands.push_back({part, {}, {}, true, st.sql.text});
}

// The next result of the pipeline within the deadline; null between commands.
PGresult* PostgresBackend::nextResult(Clock::time_point start, Clock::time_point deadline,
                                      int limitMs, std::string_view text) {
    while (PQisBusy(conn_)) {
        waitForSocket(false, start, deadline, limitMs, text);
        if (!PQconsumeInput(conn_))
            throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost,
                                connectionCause(PQerrorMessage(conn_)));
    }
    return PQgetResult(conn_);
}

std::vector<ResultSet> PostgresBackend::runBatch(const Batch& batch, int& failedAt) {
    failedAt = batch.begin ? -1 : 0;
    if (!batch.begin && !batch.commit && batch.statements.empty() && batch.then.empty()) return {};
    if (expired_) {
        const char* reason = "a sessão anterior ficou sem resposta do servidor";
        throw ConnectionLost(reason, Failure::NoAnswer, reason);
    }
    if (roundTrips) ++*roundTrips;
    const Clock::time_point start = Clock::now();
    // The lock's wait and the commit's disk are both allowed for, as alone.
    const int limitMs = deadlines().statementMs +
                        (batch.begin && batch.begin->serialized ? batch.begin->lockWaitMs : 0) +
                        (batch.commit ? deadlines().commitMs : 0);
    const Clock::time_point deadline = start + std::chrono::milliseconds(limitMs);
    if (!PQenterPipelineMode(conn_))
        throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
    struct ExitPipeline {
        PGconn* c;
        ~ExitPipeline() { PQexitPipelineMode(c); }
    } exitPipeline{conn_};
    std::vector<Command> commands;
    queueBatch(batch, commands);
    for (;;) {
        const int pending = PQflush(conn_);
        if (pending == 0) break;
        if (pending < 0) throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
        if (waitForSocket(true, start, deadline, limitMs, commands.front().text) &&
            !PQconsumeInput(conn_))
            throw DatabaseError(trimmedMessage(PQerrorMessage(conn_)), Failure::Lost);
    }
    std::vector<ResultSet> results;
    results.reserve(batch.statements.size());
    struct FirstError {
        PGresult* r = nullptr;
        ~FirstError() { PQclear(r); }
    } firstError;
    std::string commitTag;
    bool afterFailed = false;
    for (const Command& c : commands) {
        PGresult* r = nextResult(start, deadline, limitMs, c.text);
        if (r == nullptr) throw DatabaseError("the server's answer ended early", Failure::Lost);
        const ExecStatusType status = PQresultStatus(r);
        const bool afterCommit = c.part > static_cast<int>(batch.statements.size());
        if (status == PGRES_FATAL_ERROR && afterCommit) {
            // A read after the commit failed: the batch stands, its answers stop here.
            afterFailed = true;
            PQclear(r);
        } else if (status == PGRES_FATAL_ERROR && firstError.r == nullptr) {
            firstError.r = r;
            failedAt = c.part;
        } else {
            if (firstError.r == nullptr && !afterFailed && status != PGRES_PIPELINE_ABORTED) {
                if (!c.prepareName.empty()) {
                    recent_.push_front(c.prepareKey);
                    prepared_.emplace(c.prepareKey, Prepared{c.prepareName, recent_.begin()});
                } else if (c.answers) {
                    results.push_back(rowsOf(r));
                } else if (c.part == static_cast<int>(batch.statements.size())) {
                    commitTag = PQcmdStatus(r) ? PQcmdStatus(r) : "";
                }
            }
            PQclear(r);
        }
        while ((r = nextResult(start, deadline, limitMs, c.text)) != nullptr) PQclear(r);
    }
    PGresult* syncResult = nextResult(start, deadline, limitMs, "SYNC");
    while (syncResult != nullptr && PQresultStatus(syncResult) != PGRES_PIPELINE_SYNC) {
        PQclear(syncResult);
        syncResult = nextResult(start, deadline, limitMs, "SYNC");
    }
    PQclear(syncResult);
    PQexitPipelineMode(conn_);
    while (prepared_.size() > kPreparedLimit) evictOldest();
    if (firstError.r) {
        const char* code = PQresultErrorField(firstError.r, PG_DIAG_SQLSTATE);
        const std::string_view sqlstate = code ? code : "";
        // A plan the table changed under is not kept (the transaction failed with it).
        if (sqlstate == "0A000" || sqlstate == "26000") prepared_.clear(), recent_.clear();
        if (failedAt < 0 && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            try {
                command("ROLLBACK");
            } catch (const DatabaseError&) {
            }
        }
        raiseError(firstError.r);
    }
    failedAt = static_cast<int>(batch.statements.size());
    if (batch.commit && commitTag == "ROLLBACK")
        throw DatabaseError(
            "current transaction was aborted by an earlier error and has been rolled back");
    return results;
}

}  // namespace

bool postgresAnswers(const ConnectionParams& params) {
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", params.server.c_str(), nullptr};
    return PQpingParams(keys, values, 1) == PQPING_OK;
}

namespace {

// A libpq connection on the server's own keywords, to another database when
// `dbname` is given.
PGconn* connectWith(const ConnectionParams& params, const char* dbname = nullptr) {
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(params.server.c_str(), &parseError);
    if (options == nullptr) {
        std::string text = parseError ? trimmedMessage(parseError) : "invalid connection string";
        PQfreemem(parseError);
        throw DatabaseError(text);
    }
    // A later keyword wins: the server name's own time-out, if any, over the 5 s.
    std::vector<const char*> keys = {"connect_timeout", "application_name"};
    std::vector<const char*> values = {"5", "controlpoint"};
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && !(dbname && std::string_view(o->keyword) == "dbname"))
            keys.push_back(o->keyword), values.push_back(o->val);
    if (dbname) keys.push_back("dbname"), values.push_back(dbname);
    if (!params.user.empty()) keys.push_back("user"), values.push_back(params.user.c_str());
    if (!params.password.empty())
        keys.push_back("password"), values.push_back(params.password.c_str());
    keys.push_back(nullptr), values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    PQconninfoFree(options);
    return conn;
}

}  // namespace

bool createPostgresDatabaseIfMissing(const ConnectionParams& params) {
    // The name libpq would use (it defaults to the login's name), known even when
    // the connection fails.
    PGconn* target = connectWith(params);
    const bool exists = PQstatus(target) == CONNECTION_OK;
    const std::string name = PQdb(target) ? PQdb(target) : "";
    const std::string user = PQuser(target) ? PQuser(target) : "";
    const std::string failure = trimmedMessage(PQerrorMessage(target));
    PQfinish(target);
    if (exists) return false;
    if (name.empty()) throw DatabaseError(failure);

    PGconn* maintenance = nullptr;
    std::string maintenanceRefusal;
    for (const char* base : {"postgres", "template1"}) {
        maintenance = connectWith(params, base);
        if (PQstatus(maintenance) == CONNECTION_OK) break;
        if (maintenanceRefusal.empty())
            maintenanceRefusal = trimmedMessage(PQerrorMessage(maintenance));
        PQfinish(maintenance);
        maintenance = nullptr;
    }
    if (maintenance == nullptr) {
        // The same failure everywhere (server down, wrong password) is the one to tell.
        // The plant's database reached but its server's own refused (their access
        // rules) means the tool cannot create it: say who can, and how.
        if (maintenanceRefusal.find("\"" + name + "\"") != std::string::npos ||
            maintenanceRefusal == failure || failure.find("\"" + name + "\"") == std::string::npos)
            throw DatabaseError(failure);
        throw DatabaseError(
            failure + "; the server refused " + user +
            " on its own \"postgres\" and \"template1\" databases as well (" + maintenanceRefusal +
            "), where a database is created; as the server's administrator run: createdb -O " +
            user + " " + name);
    }
    const std::string login = PQuser(maintenance) ? PQuser(maintenance) : "";
    auto fail = [&](const std::string& text) {
        PQfinish(maintenance);
        throw DatabaseError(text);
    };
    const char* values[] = {name.c_str()};
    PGresult* existing = PQexecParams(maintenance, "SELECT 1 FROM pg_database WHERE datname = $1",
                                      1, nullptr, values, nullptr, nullptr, 0);
    const bool matched = PQresultStatus(existing) == PGRES_TUPLES_OK && PQntuples(existing) > 0;
    PQclear(existing);
    if (matched) fail(failure);  // it exists: the login may not reach it, which is not ours to mend

    char* identifier = PQescapeIdentifier(maintenance, name.c_str(), name.size());
    if (identifier == nullptr) fail(trimmedMessage(PQerrorMessage(maintenance)));
    const std::string sql =
        std::string("CREATE DATABASE ") + identifier + " ENCODING 'UTF8' TEMPLATE template0";
    PQfreemem(identifier);
    PGresult* created = PQexec(maintenance, sql.c_str());
    const bool ok = PQresultStatus(created) == PGRES_COMMAND_OK;
    std::string reason = ok ? "" : trimmedMessage(PQresultErrorMessage(created));
    PQclear(created);
    if (!ok)
        fail("the database \"" + name + "\" does not exist and " + login + " may not create it (" +
             reason + "); as the server's administrator run: createdb -O " + login + " " + name);
    PQfinish(maintenance);
    return true;
}

std::unique_ptr<Backend> openPostgres(const ConnectionParams& params) {
    // A station on the plant's network reaches its server in well under a second; a
    // server that does not answer in 5 s is down, and the screen must not wait longer.
    std::vector<const char*> keys = {"connect_timeout", "application_name", "dbname"};
    std::vector<const char*> values = {"5", "controlpoint", params.server.c_str()};
    if (!params.user.empty()) keys.push_back("user"), values.push_back(params.user.c_str());
    if (!params.password.empty())
        keys.push_back("password"), values.push_back(params.password.c_str());
    keys.push_back("client_encoding"), values.push_back("UTF8");
    // A station that loses power leaves a half-open connection; keepalives let the
    // server notice within a minute instead of hours.
    keys.push_back("keepalives"), values.push_back("1");
    keys.push_back("keepalives_idle"), values.push_back("10");
    keys.push_back("keepalives_interval"), values.push_back("5");
    keys.push_back("keepalives_count"), values.push_back("3");
    // Data sent and never acknowledged (a link that froze) fails the socket after 10 s
    // instead of the system's quarter of an hour.
    keys.push_back("tcp_user_timeout"), values.push_back("10000");
    keys.push_back(nullptr), values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr) throw DatabaseError("out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = trimmedMessage(PQerrorMessage(conn));
        PQfinish(conn);
        throw connectionFailure(message);
    }
    // Notices ("already exists, skipping") are for people at a console; warnings
    // still reach the log.
    PQsetNoticeProcessor(
        conn,
        [](void*, const char* message) {
            if (message && !std::string_view(message).starts_with("NOTICE:"))
                std::fputs(message, stderr);
        },
        nullptr);
    // Statements are sent without blocking and their answers waited for with a deadline.
    PQsetnonblocking(conn, 1);
    auto backend = std::make_unique<PostgresBackend>(conn);
    backend->command("SET datestyle TO ISO, YMD");
    // Number formats use '.' and ','; the Oracle-style third argument of TO_CHAR swaps them.
    backend->command("SET lc_numeric TO 'C'");
    // A station stuck inside a transaction frees its locks after a minute.
    backend->command("SET idle_in_transaction_session_timeout TO 60000");
    return backend;
}

}  // namespace db
