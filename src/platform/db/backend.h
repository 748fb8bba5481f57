#pragma once
// What an engine must provide to the access layer. One backend object is one open
// session with the database; the Connection owns it.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sql_text.h"
#include "value.h"

namespace db {

// What kind of failure a database error is, so that the station names it in the plant's
// words whatever the engine and the language of its own message.
enum class Failure {
    Other,         // the engine's message says it
    Lost,          // no session: the server refused or closed the connection
    NoAnswer,      // the server did not answer within the deadline
    FileMissing,   // the SQLite file is not at its path (deleted, moved, never there)
    FileReplaced,  // another file took the SQLite file's path
    DiskFull,      // no room left for the write (the disk, or the database's size limit)
    Locked,        // another process holds the lock the work waited for
};

// A failure reported by the engine; what() is the engine's own message, unchanged (the
// database tool and the logs show it). failure() tells the kind, reason() the cause in
// Portuguese for the station's screens ("" when only the engine's words say it), file()
// the SQLite file it concerns.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    DatabaseError(const std::string& what, Failure failure, std::string reason = {},
                  std::string file = {})
        : std::runtime_error(what),
          failure_(failure),
          reason_(std::move(reason)),
          file_(std::move(file)) {}
    Failure failure() const noexcept { return failure_; }
    const std::string& reason() const noexcept { return reason_; }
    const std::string& file() const noexcept { return file_; }

  private:
    Failure failure_ = Failure::Other;
    std::string reason_;
    std::string file_;
};

// Another connection held the lock a serialized transaction (or a write) waited for
// longer than the wait limit. Nothing of the transaction was done.
class LockTimeout : public DatabaseError {
  public:
    explicit LockTimeout(const std::string& what,
                         std::string reason = "outro processo mantém o banco de dados bloqueado")
        : DatabaseError(what, Failure::Locked, std::move(reason)) {}
};

// A unique index or primary key refused the row (PostgreSQL's SQLSTATE 23505, SQLite's
// unique and primary-key constraints). Told apart by its type, whatever the engine's
// words or language.
class UniqueViolation : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The session with the database is gone (server restarted, network down, backend
// ended, SQLite file moved or no longer usable). What was not committed is lost; the
// connection opens a new session at its next use. Raised by the connection, what() is
// the station's Portuguese line for it and its cause ("Banco de dados: disco cheio – não
// há espaço para gravar no banco de dados"); a cause the engine alone names is Lost.
class ConnectionLost : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The session went while its commit was on its way or waiting for its answer: the
// transaction may have reached the disk or not, and only the database, asked again,
// can say. Raised by the connection's commits (a batch that ends in one too).
class CommitInDoubt : public ConnectionLost {
  public:
    using ConnectionLost::ConnectionLost;
    explicit CommitInDoubt(const ConnectionLost& lost)
        : ConnectionLost(lost.what(), lost.failure(), lost.reason(), lost.file()) {}
};

// What the operator reads while the database cannot be reached.
inline constexpr const char* kSemConexao = "Sem conexão com o banco de dados. Tentando novamente…";
inline constexpr const char* kConexaoRestabelecida = "Conexão restabelecida";
inline constexpr const char* kNaoResponde = "Banco de dados não responde";
inline constexpr const char* kDiscoCheio = "Banco de dados: disco cheio";
inline constexpr const char* kBloqueado = "Banco de dados bloqueado por outro processo";
inline constexpr const char* kArquivoNaoEncontrado = "Banco de dados: arquivo não encontrado";
inline constexpr const char* kArquivoSubstituido = "Banco de dados: arquivo substituído";

// The station's line for a database failure, by its kind: kSemConexao, kNaoResponde,
// kDiscoCheio, kBloqueado, the file's ones with its path ("Banco de dados: arquivo não
// encontrado (/srv/planta.db)"); another failure reads "Banco de dados: " and its
// reason, or "" when it has none.
std::string describeFailure(const DatabaseError& error);

// Any error as the station's screens show it, in Portuguese where the engine's or the
// system's own words are not: a database failure's line and its reason, a system
// error with its cause in Portuguese ("PORT.INI: É um diretório"), else what() as it is.
std::string describeError(const std::exception& error);

enum class FieldType { Integer, Float, Decimal, Date, DateTime, Text, Blob };

// How a NUMERIC(precision, scale) column reads: fractions as float, whole numbers of
// up to 8 digits as integer, longer whole numbers keep the exact decimal type.
inline FieldType numericFieldType(int precision, int scale) {
    if (scale > 0) return FieldType::Float;
    return precision <= 8 ? FieldType::Integer : FieldType::Decimal;
}

enum class ParamType { Unknown, Integer, Float, Text, Date, DateTime };

struct BoundValue {
    ParamType type = ParamType::Unknown;
    Value value;
};

struct ColumnInfo {
    std::string name;
    FieldType type = FieldType::Text;
};

struct ResultSet {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Value>> rows;
    std::int64_t rowsAffected = 0;
};

// How a transaction keeps other sessions out. Serialized transactions take the
// database's write lock (SQLite) or the advisory lock `lockKey` (PostgreSQL) at the start,
// so two stations doing the same work run one after the other.
struct TransactionOptions {
    bool serialized = false;
    std::int64_t lockKey = 0;
    // How long a serialized transaction waits for another holder; 0: the engine's
    // default wait (SQLite's busy time-out; no limit on PostgreSQL).
    int lockWaitMs = 0;
    // False for bookkeeping a crash may lose (a layout's last use): the commit does
    // not wait for the disk, and the next durable commit carries it there.
    bool durable = true;
};

// How long a statement may keep its caller waiting for the engine, and what runs while
// it waits. A link that freezes never errors: without a deadline the caller would wait
// as long as it stays frozen.
struct Waiting {
    // Called about every 20 ms while a statement or a new session waits, with the time
    // waited so far; a screen keeps painting there. It must not use the connection.
    std::function<void(int elapsedMs)> hook;
    // Told of each wait that passed its deadline (the station logs it).
    std::function<void(const std::string& what)> expired;
    // A statement's answer; a serialized start adds its lock wait to it.
    int statementMs = 5000;
    // A commit's answer: it may wait for the server's disk.
    int commitMs = 10000;
    // How long a statement waits for another session's write lock on an SQLite file
    // (the hook running meanwhile); 0: the engine's default wait.
    int lockMs = 0;
};

// One statement of a batch, translated for the engine, with its values in order.
struct Statement {
    ParsedSql sql;
    std::vector<BoundValue> params;
};

// Statements sent to the engine together. `begin` starts a transaction before the
// first, `commit` ends the open one after the last; `then` are reads that follow the
// commit in the same exchange, answered after the statements' answers (a failure
// among them is not the batch's: their answers stop there).
struct Batch {
    const TransactionOptions* begin = nullptr;
    std::vector<Statement> statements{};
    bool commit = false;
    std::vector<Statement> then{};
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The connection's deadlines and wait hook; set before the first statement.
    const Waiting* waiting = nullptr;
    // Counts every exchange with a server (none on a file); set with `waiting`.
    std::uint64_t* roundTrips = nullptr;
    virtual Engine engine() const = 0;
    // Runs one translated statement with its placeholders bound in order.
    virtual ResultSet run(const ParsedSql& sql, const std::vector<BoundValue>& params) = 0;
    virtual void begin(const TransactionOptions& options) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Runs a batch as one exchange where the engine can (a server's pipeline), else one
    // statement after another, with the same outcome: the answers are checked in order,
    // the first failure raises and nothing after it runs. `failedAt` then tells which
    // part failed: -1 the start, a statement's index, the statements' count the commit.
    // A start that fails leaves no transaction open; a later failure leaves it open
    // (and failed) for the caller's rollback, unless the commit was reached. The answers
    // of `then` come after the statements', as many as succeeded.
    virtual std::vector<ResultSet> runBatch(const Batch& batch, int& failedAt);
    // True once the session cannot go on (the engine's link or file failed): the
    // connection then opens a new one instead of using this one again.
    virtual bool broken() const { return false; }
    // Proves the session still reaches its database (a round trip, or the file still
    // the one at its path). Raises when it does not, leaving the session broken.
    virtual void ping() = 0;
};

}  // namespace db
