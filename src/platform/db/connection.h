#pragma once
// The single database connection of the module. The engine is chosen by the server
// name: a "postgresql://" (or "postgres://") URL or a "key=value" connection string
// selects PostgreSQL; anything else is the path of an SQLite file.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend.h"

namespace db {

// Case-insensitive ordering for the names of custom parameters ("DEFAULT COMPANY").
struct NoCaseLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

struct ConnectionParams {
    std::string server;
    std::string user;
    std::string password;
    std::map<std::string, std::string, NoCaseLess> custom;
};

// Which engine a server name selects.
Engine engineForServer(std::string_view server);

// The server name fit to show or log: a password in a URL or connection string is masked.
std::string describeServer(std::string_view server);

// Whether the database named by `params` would take a connection now (a PostgreSQL
// server answering, an SQLite file present). Opens no session and touches no
// Connection, so it may run on any thread.
bool databaseAnswers(const ConnectionParams& params);

class Connection {
  public:
    using SetupHook = std::function<void(Connection&)>;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }
    // Runs after every successful open; a hook that throws closes the connection
    // again and the error goes to the caller of open().
    void setSetupHook(SetupHook hook) { setupHook_ = std::move(hook); }
    // When set, open() creates a missing SQLite file (the database tool's init does);
    // otherwise a missing file is an error, so a typing mistake never makes an empty database.
    // On PostgreSQL it creates the missing database, when the login may.
    void setCreateIfMissing(bool create) { createIfMissing_ = create; }
    // Whether open() created a PostgreSQL database.
    bool createdDatabase() const { return createdDatabase_; }

    // Opens with the current parameters (closing first when open). Raises
    // DatabaseError naming the cause; nothing is created on failure.
    void open();
    void close();
    bool isOpen() const { return backend_ != nullptr; }
    Engine engine() const;

    void startTransaction(const TransactionOptions& options = {});
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // Runs one statement without parameters; returns the rows affected.
    std::int64_t execute(std::string_view sql);
    // Runs every statement of a script in order, stopping at the first error.
    void executeScript(std::string_view script);

    // The open session, or a new one when the last broke and no transaction is open
    // (a few tries, then ConnectionLost). The set-up hook runs again on the new one.
    Backend& backend();

    // Runs one translated statement. A read that finds the session broken outside a
    // transaction runs once more on a new session; anything else that breaks it
    // raises ConnectionLost (inside a transaction, the transaction is gone with it).
    ResultSet run(const ParsedSql& sql, const std::vector<BoundValue>& params);

    // Whether the last session broke and no new one could be opened yet.
    bool lost() const { return lost_; }
    // What broke it, as ConnectionLost raises it (the last failure to open again).
    ConnectionLost lossError() const;
    // A screen's log tells an outage once, not at every key: true when `failure` is not
    // what it was told last since the database was last reached (the first loss, or one
    // of another kind).
    bool noticeLoss(Failure failure);
    // True once after a session opened again following a loss raised to a caller.
    bool takeRecovery() { return std::exchange(recovered_, false); }
    // Tries to open a new session now, when the last one broke; true when one is open.
    bool reconnect();
    // Counts the sessions opened: a new number means what lived in the old session
    // (scratch lists, session settings) must be set up again.
    std::uint64_t session() const { return session_; }
    // Statements sent so far on this connection (each query, BEGIN, COMMIT and
    // ROLLBACK counts one), for measuring what a piece of work costs.
    std::uint64_t statements() const { return statements_; }
    // Exchanges with a server so far: a batch sent together counts one, a statement
    // prepared at its first use one more (a file counts none).
    std::uint64_t roundTrips() const { return roundTrips_; }
    // Told the text of every statement counted above as it goes out ("BEGIN", "COMMIT"
    // and "ROLLBACK" for a transaction's ends), to list what a piece of work sends.
    void setStatementTrace(std::function<void(std::string_view)> trace) {
        trace_ = std::move(trace);
    }

    // Runs the statements together, in one exchange with a server, starting and ending
    // a transaction around them when asked (see Batch). Each answer is checked in order:
    // the first failure raises as run(), startTransaction() or commit() would, nothing
    // after it runs, and `failedAt` (when given) tells which part it was (Backend's
    // runBatch). A commit that does not answer is never sent again. What
    // deferStatements() kept is the caller's to take and place in it.
    std::vector<ResultSet> runBatch(const Batch& batch, int* failedAt = nullptr);
    // Off, a batch goes one statement at a time even to a server (for comparing what
    // the pipeline saves); on by default.
    void setPipelining(bool on) { pipelining_ = on; }
    // Reads sent ahead in one exchange for work that asks for them one by one right
    // after (each in its own function): run() of the same text with the same values
    // takes its answer, once, instead of asking again (answers of earlier calls are
    // kept beside them). Whatever writes, or starts or
    // ends a transaction, forgets what is left, as forgetPrefetched() does; so does a
    // failure of the batch, leaving each read to ask and fail in its own place.
    void prefetch(std::vector<Statement> reads);
    void forgetPrefetched() { prefetched_.clear(); }
    // While on, statements are kept instead of run (an empty answer is returned) and
    // go out with the next batch, run or commit: for work that reads none of its
    // answers and may ride on the exchange that follows. rollback() forgets them.
    void deferStatements(bool on) { deferring_ = on; }
    // The statements kept so far, handed over to go out in a batch of the caller's.
    std::vector<Statement> takeDeferred() { return std::exchange(deferred_, {}); }

    // Runs about every 20 ms while a statement, a commit or a new session waits for the
    // database, with the time waited so far: a screen paints there and refuses what the
    // operator does meanwhile. The hook must not use this connection.
    void setWaitHook(std::function<void(int elapsedMs)> hook) { waiting_.hook = std::move(hook); }
    // Told of every wait that passed its deadline, with what did not answer.
    void setExpiredHook(std::function<void(const std::string&)> hook) {
        waiting_.expired = std::move(hook);
    }
    // How long a statement and a commit may wait for their answer; past it the statement
    // is cancelled, the session given up and ConnectionLost raised (the default 5 s and
    // 10 s suit a station; a tool running long scripts gives more).
    void setDeadlines(int statementMs, int commitMs) {
        waiting_.statementMs = statementMs;
        waiting_.commitMs = commitMs;
    }
    // How long a statement waits for another session's write lock on an SQLite file;
    // 0: the engine's default (15 s). Returns the previous value.
    int setLockWait(int ms) { return std::exchange(waiting_.lockMs, ms); }
    // Whether a statement or a new session is waiting for the database now (seen from
    // the wait hook's callers: what the operator does then must not reach the database).
    bool working() const { return working_ > 0; }
    // Proves the open session still reaches its database (a round trip on a server, the
    // file still at its path); a session that does not is given up. False when there is
    // no usable session after it. Never raises.
    bool ping();

    // The statement rewritten for this connection's engine. Rewrites are kept per
    // text: a station runs the same few dozen statements for every animal.
    const ParsedSql& translate(std::string_view sql);

  private:
    std::unordered_map<std::string, ParsedSql> translations_;
    ParsedSql untracked_;
    Engine translatedFor_ = Engine::Sqlite;
    ConnectionParams params_;
    SetupHook setupHook_;
    bool createIfMissing_ = false;
    bool createdDatabase_ = false;
    bool inTransaction_ = false;
    std::unique_ptr<Backend> backend_;
    std::uint64_t statements_ = 0;
    std::uint64_t roundTrips_ = 0;
    std::function<void(std::string_view)> trace_;
    bool deferring_ = false;
    bool pipelining_ = true;
    std::vector<Statement> deferred_;
    std::vector<std::pair<Statement, ResultSet>> prefetched_;
    std::optional<ResultSet> takePrefetched(const ParsedSql& sql,
                                            const std::vector<BoundValue>& params);
    void count(std::string_view text) {
        ++statements_;
        if (trace_) trace_(text);
    }
    bool lost_ = false;
    // The last failure that broke the session or kept a new one from opening: the
    // engine's words, the kind, its Portuguese reason and the file.
    std::string lastCause_;
    Failure lastFailure_ = Failure::Lost;
    std::string lastReason_;
    std::string lastFile_;
    std::optional<Failure> noticed_;
    bool raised_ = false;  // ConnectionLost raised since the database was last reached
    bool recovered_ = false;
    void noteCause(const std::exception& e);
    std::uint64_t session_ = 0;
    Waiting waiting_;
    int working_ = 0;
    // When the last try to open a new session failed: uses within a few seconds of it
    // fail at once instead of waiting for a server that was down a moment ago.
    std::int64_t lastFailedOpenMs_ = -1000000;
    // Opens the engine's session, off this thread when a screen waits for it.
    std::unique_ptr<Backend> openBackend(bool postgres);

    // Forgets a broken session; the next use opens a new one.
    void dropSession();
    // Forgets it and raises ConnectionLost.
    [[noreturn]] void lose(const std::exception& cause);
    [[noreturn]] void raiseLoss();
    // Runs `work` on the session. When the session breaks under it: once more on a new
    // session when `again` (work that cannot do anything twice), else ConnectionLost.
    template <typename Work>
    auto onSession(bool again, Work&& work) -> decltype(work(std::declval<Backend&>()));
};

// A transaction that rolls back unless committed: leaving the scope through an
// exception can never keep half of the work.
// A shorter wait for a file's write lock while it lives: work that may be given up (the
// station's state for the board) does not hold the operator while another process writes.
class LockWait {
  public:
    LockWait(Connection& connection, int ms)
        : connection_(connection), before_(connection.setLockWait(ms)) {}
    ~LockWait() { connection_.setLockWait(before_); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

  private:
    Connection& connection_;
    int before_;
};

class Transaction {
  public:
    explicit Transaction(Connection& connection, const TransactionOptions& options = {});
    // Starts it together with `first`, in one exchange, their answers in `results`; on
    // failure raises as Connection::runBatch with nothing left open.
    Transaction(Connection& connection, const TransactionOptions& options,
                std::vector<Statement> first, std::vector<ResultSet>& results,
                int* failedAt = nullptr);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // Commits together with `last`, in one exchange, `then` read right after the commit
    // in the same exchange and kept for whoever asks for them (Connection::prefetch).
    std::vector<ResultSet> commit(std::vector<Statement> last, int* failedAt = nullptr,
                                  std::vector<Statement> then = {});

  private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace db
