#include "connection.h"

#include <malloc.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "engines.h"
#include "platform/sys/system_error.h"

namespace db {

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

Engine engineForServer(std::string_view server) {
    if (server.starts_with("postgresql://") || server.starts_with("postgres://"))
        return Engine::Postgres;
    // A conninfo string is "key=value ..."; a file path never starts with a word and '='.
    std::size_t i = 0;
    while (i < server.size() &&
           (std::isalnum(static_cast<unsigned char>(server[i])) || server[i] == '_'))
        ++i;
    std::size_t j = i;
    while (j < server.size() && server[j] == ' ') ++j;
    if (i > 0 && j < server.size() && server[j] == '=') return Engine::Postgres;
    return Engine::Sqlite;
}

std::string describeServer(std::string_view server) {
    std::string s(server);
    if (s.starts_with("postgresql://") || s.starts_with("postgres://")) {
        const std::size_t scheme = s.find("://") + 3;
        const std::size_t at = s.find('@', scheme);
        const std::size_t colon = s.find(':', scheme);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            s.replace(colon + 1, at - colon - 1, "****");
        const std::size_t query = s.find("password=");
        if (query != std::string::npos && query > 0 &&
            (s[query - 1] == '?' || s[query - 1] == '&')) {
            const std::size_t end = s.find('&', query);
            s.replace(query + 9, (end == std::string::npos ? s.size() : end) - query - 9, "****");
        }
        return s;
    }
    if (engineForServer(s) != Engine::Postgres) return s;
    // key=value pairs; a value may be quoted with single quotes.
    std::size_t pos = 0;
    while ((pos = s.find("password", pos)) != std::string::npos) {
        std::size_t i = pos + 8;
        while (i < s.size() && s[i] == ' ') ++i;
        if ((pos == 0 || s[pos - 1] == ' ') && i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && s[i] == ' ') ++i;
            std::size_t end = i;
            if (end < s.size() && s[end] == '\'') {
                ++end;
                while (end < s.size() && s[end] != '\'') end += (s[end] == '\\') ? 2 : 1;
                end = std::min(end + 1, s.size());
            } else {
                while (end < s.size() && s[end] != ' ') ++end;
            }
            s.replace(i, end - i, "****");
        }
        pos = i;
    }
    return s;
}

namespace {

// Statements that sort or group build temporary trees of some hundred kilobytes and
// free them at once; with the C library's default the freed top of the heap goes back
// to the system after each one and comes back as page faults with the next, which
// cost a station more than the statements themselves. The process (this setting is
// the whole process's) keeps up to 16 MB of freed heap for reuse, and blocks of up to
// 4 MB come from the heap too, as fixing the trim limit stops the library moving that
// bound itself. Resident memory stays flat over a day, up to 16 MB above its least.
void keepFreedMemoryForReuse() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    });
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until `ready` (asked about every 20 ms, for up to that long) says so, or
// `limitMs` has passed (never when negative), running `hook` between the askings.
template <typename Ready>
void waitPainting(const std::function<void(int)>& hook, std::int64_t limitMs, Ready&& ready) {
    const std::int64_t start = nowMs();
    while (!ready() && (limitMs < 0 || nowMs() - start < limitMs))
        if (hook) hook(static_cast<int>(nowMs() - start));
}

// Marks the connection as waiting for its database while it lives.
struct Working {
    int& counter;
    explicit Working(int& c) : counter(c) { ++counter; }
    ~Working() { --counter; }
};

}  // namespace

Connection::Connection() = default;
Connection::~Connection() {
    close();
}

void Connection::open() {
    close();
    keepFreedMemoryForReuse();
    if (params_.server.empty()) throw DatabaseError("No database server was given");
    const bool postgres = engineForServer(params_.server) == Engine::Postgres;
    if (postgres && createIfMissing_)
        createdDatabase_ = createPostgresDatabaseIfMissing(params_) || createdDatabase_;
    std::unique_ptr<Backend> backend = openBackend(postgres);
    backend->waiting = &waiting_;
    backend->roundTrips = &roundTrips_;
    backend_ = std::move(backend);
    ++session_;
    if (setupHook_) {
        try {
            setupHook_(*this);
        } catch (...) {
            close();
            throw;
        }
    }
    lost_ = false;
    // Someone was told the database was gone: the end of it is news too.
    if (raised_ || noticed_) recovered_ = true;
    raised_ = false;
    noticed_.reset();
}

std::unique_ptr<Backend> Connection::openBackend(bool postgres) {
    if (!postgres) return openSqlite(params_.server, createIfMissing_);
    if (!waiting_.hook) return openPostgres(params_);
    // A server that does not answer keeps the opening waiting up to its connect time-out:
    // the screen paints meanwhile and the session comes over once it is made.
    const Working busy(working_);
    auto opening =
        std::async(std::launch::async, [params = params_] { return openPostgres(params); });
    waitPainting(waiting_.hook, -1, [&] {
        return opening.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    });
    return opening.get();
}

void Connection::close() {
    if (backend_ && inTransaction_) {
        try {
            backend_->rollback();
        } catch (const DatabaseError&) {
            // The session is going away; the server drops the transaction with it.
        }
    }
    inTransaction_ = false;
    backend_.reset();
}

namespace {

// The first line of an engine's message: enough to tell causes apart on screen.
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Statements that only read: run again on a new session, they cannot do anything twice.
bool readsOnly(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string word;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    return word == "SELECT" || word == "WITH";
}

}  // namespace

bool databaseAnswers(const ConnectionParams& params) {
    if (engineForServer(params.server) == Engine::Postgres) return postgresAnswers(params);
    std::error_code ec;
    return std::filesystem::exists(params.server, ec);
}

void Connection::dropSession() {
    // Whatever the session held (its transaction above all) is gone with it.
    inTransaction_ = false;
    backend_.reset();
    lost_ = true;
}

void Connection::noteCause(const std::exception& e) {
    lastCause_ = e.what();
    const auto* dbError = dynamic_cast<const DatabaseError*>(&e);
    lastFailure_ = dbError ? dbError->failure() : Failure::Other;
    lastReason_ = dbError ? dbError->reason() : std::string();
    lastFile_ = dbError ? dbError->file() : std::string();
}

void Connection::lose(const std::exception& cause) {
    dropSession();
    noteCause(cause);
    raiseLoss();
}

void Connection::raiseLoss() {
    raised_ = true;
    throw lossError();
}

ConnectionLost Connection::lossError() const {
    // A session that broke for a cause the engine alone names is a lost link.
    const bool unnamed = lastFailure_ == Failure::Other && lastReason_.empty();
    const Failure kind = unnamed ? Failure::Lost : lastFailure_;
    const std::string reason = lastReason_.empty() ? firstLine(lastCause_) : lastReason_;
    std::string line = describeFailure(DatabaseError(lastCause_, kind, reason, lastFile_));
    if (!reason.empty() && line.find(reason) == std::string::npos) line += " – " + reason;
    return {line, kind, reason, lastFile_};
}

bool Connection::noticeLoss(Failure failure) {
    if (noticed_ == failure) return false;
    noticed_ = failure;
    return true;
}

std::string describeFailure(const DatabaseError& error) {
    const std::string fileNote = error.file().empty() ? "" : " (" + error.file() + ")";
    switch (error.failure()) {
        case Failure::Lost:
            return kSemConexao;
        case Failure::NoAnswer:
            return kNaoResponde;
        case Failure::FileMissing:
            return kArquivoNaoEncontrado + fileNote;
        case Failure::FileReplaced:
            return kArquivoSubstituido + fileNote;
        case Failure::DiskFull:
            return kDiscoCheio;
        case Failure::Locked:
            return kBloqueado;
        case Failure::Other:
            break;
    }
    return error.reason().empty() ? "" : "Banco de dados: " + error.reason();
}

std::string describeError(const std::exception& error) {
    if (const auto* dbError = dynamic_cast<const DatabaseError*>(&error)) {
        // The connection's own line says its cause already.
        if (dynamic_cast<const ConnectionLost*>(dbError)) return dbError->what();
        std::string line = describeFailure(*dbError);
        if (line.empty()) return dbError->what();
        if (dbError->reason().empty() || line.find(dbError->reason()) != std::string::npos)
            return line;
        return line + " – " + dbError->reason();
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return sys::systemErrorText(*systemError);
    return error.what();
}

template <typename Work>
auto Connection::onSession(bool again, Work&& work) -> decltype(work(std::declval<Backend&>())) {
    const Working busy(working_);
    for (int attempt = 0;; ++attempt) {
        try {
            return work(backend());
        } catch (const ConnectionLost& e) {
            // A session that stopped answering is gone; whatever it held with it.
            if (!backend_ || !backend_->broken()) throw;
            lose(e);
        } catch (const DatabaseError& e) {
            if (!backend_ || !backend_->broken()) throw;
            if (!again || attempt > 0) lose(e);
            dropSession();
            noteCause(e);
        }
    }
}

bool Connection::reconnect() {
    if (backend_ && !backend_->broken()) return true;
    if (!lost_ && !backend_) return false;  // never opened, or closed on purpose
    const Working busy(working_);
    dropSession();
    // A few quick tries: the server that restarts answers within a second, and a
    // screen must not wait long for one that is still down (the next use tries again).
    constexpr int kTries = 2;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // A screen waiting here keeps painting through the pause too.
        if (attempt > 0)
            waitPainting(waiting_.hook, 300, [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            });
        try {
            open();
        } catch (const std::exception& e) {
            noteCause(e);
            lost_ = true;
            continue;
        }
        return true;
    }
    lastFailedOpenMs_ = nowMs();
    return false;
}

bool Connection::ping() {
    if (!backend_ || lost_) return false;
    if (inTransaction_) return true;  // the transaction's own statements tell
    try {
        onSession(false, [](Backend& b) { b.ping(); });
        return true;
    } catch (const DatabaseError&) {
        return backend_ != nullptr && !backend_->broken();
    }
}

const ParsedSql& Connection::translate(std::string_view sql) {
    const Engine e = engine();
    if (e != translatedFor_) {
        translations_.clear();
        translatedFor_ = e;
    }
    if (auto found = translations_.find(std::string(sql)); found != translations_.end())
        return found->second;
    // Texts built with values inside would fill the map without end: past the limit
    // they are rewritten every time.
    constexpr std::size_t kLimit = 1024;
    if (translations_.size() >= kLimit) return untracked_ = translateSql(sql, e);
    return translations_.emplace(std::string(sql), translateSql(sql, e)).first->second;
}

Backend& Connection::backend() {
    if ((!backend_ && lost_) || (backend_ && backend_->broken() && !inTransaction_)) {
        // The server was down a moment ago: each key must not wait for it again.
        constexpr std::int64_t kRetryGapMs = 3000;
        if (!backend_ && nowMs() - lastFailedOpenMs_ < kRetryGapMs) raiseLoss();
        if (!reconnect()) raiseLoss();
    }
    if (!backend_) throw DatabaseError("The database connection is not open");
    return *backend_;
}

void Connection::prefetch(std::vector<Statement> reads) {
    if (reads.empty()) return;
    try {
        std::vector<ResultSet> answers = runBatch({.statements = reads});
        for (std::size_t i = 0; i < reads.size(); ++i)
            prefetched_.emplace_back(std::move(reads[i]), std::move(answers[i]));
    } catch (const DatabaseError&) {
        // Each read runs again where it is asked for, and fails there as it would have.
    }
}

namespace {

bool sameValues(const std::vector<BoundValue>& a, const std::vector<BoundValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Value& x = a[i].value;
        const Value& y = b[i].value;
        if (a[i].type != b[i].type || x.kind() != y.kind()) return false;
        if (!x.isNull() && !(x == y)) return false;
    }
    return true;
}

}  // namespace

std::optional<ResultSet> Connection::takePrefetched(const ParsedSql& sql,
                                                    const std::vector<BoundValue>& params) {
    if (!readsOnly(sql.text)) {
        prefetched_.clear();
        return std::nullopt;
    }
    for (auto it = prefetched_.begin(); it != prefetched_.end(); ++it) {
        if (it->first.sql.text != sql.text || !sameValues(it->first.params, params)) continue;
        ResultSet answer = std::move(it->second);
        prefetched_.erase(it);
        return answer;
    }
    return std::nullopt;
}

ResultSet Connection::run(const ParsedSql& sql, const std::vector<BoundValue>& params) {
    if (!prefetched_.empty()) {
        if (std::optional<ResultSet> answer = takePrefetched(sql, params))
            return std::move(*answer);
    }
    if (deferring_) {
        deferred_.push_back({sql, params});
        return {};
    }
    if (!deferred_.empty()) {
        // What was kept goes first, in the same exchange.
        Batch batch{.statements = takeDeferred()};
        batch.statements.push_back({sql, params});
        return std::move(runBatch(batch).back());
    }
    count(sql.text);
    return onSession(!inTransaction_ && readsOnly(sql.text),
                     [&](Backend& b) { return b.run(sql, params); });
}

Engine Connection::engine() const {
    if (!backend_) return engineForServer(params_.server);
    return backend_->engine();
}

void Connection::startTransaction(const TransactionOptions& options) {
    prefetched_.clear();
    if (inTransaction_) throw DatabaseError("A transaction is already active");
    // Starting does nothing that a new session could do twice: a broken session gets
    // one more try on a new one.
    count("BEGIN");
    onSession(true, [&](Backend& b) { b.begin(options); });
    inTransaction_ = true;
}

void Connection::commit() {
    if (!inTransaction_) throw DatabaseError("No transaction is active");
    prefetched_.clear();
    if (!deferred_.empty()) {
        runBatch({.statements = takeDeferred(), .commit = true});
        return;
    }
    // Whatever the outcome, the engine has ended the transaction (a failed COMMIT
    // rolls back on both engines), so the flag must not stay set.
    inTransaction_ = false;
    // A session that broke under the transaction took it along: nothing to commit,
    // and a new session must not be opened to "commit" nothing.
    if (backend_ && backend_->broken()) {
        dropSession();
        raiseLoss();
    }
    // A commit is never sent again: it may or may not have reached the disk, and the
    // caller must look.
    count("COMMIT");
    try {
        onSession(false, [](Backend& b) { b.commit(); });
    } catch (const CommitInDoubt&) {
        throw;
    } catch (const ConnectionLost& e) {
        throw CommitInDoubt(e);
    }
}

void Connection::rollback() {
    deferred_.clear();
    prefetched_.clear();
    if (!inTransaction_) return;
    inTransaction_ = false;
    if (!backend_) return;
    count("ROLLBACK");
    try {
        backend_->rollback();
    } catch (const DatabaseError&) {
        // A broken session has dropped the transaction already; the next use opens a
        // new one.
        if (!backend_->broken()) throw;
        dropSession();
    }
}

std::vector<ResultSet> Backend::runBatch(const Batch& batch, int& failedAt) {
    failedAt = -1;
    if (batch.begin) begin(*batch.begin);
    std::vector<ResultSet> results;
    results.reserve(batch.statements.size());
    for (const Statement& s : batch.statements) {
        failedAt = static_cast<int>(results.size());
        results.push_back(run(s.sql, s.params));
    }
    failedAt = static_cast<int>(batch.statements.size());
    if (batch.commit) commit();
    try {
        for (const Statement& s : batch.then) results.push_back(run(s.sql, s.params));
    } catch (const DatabaseError&) {
        // What follows the commit only reads ahead: whoever asks for it reads it again.
    }
    return results;
}

std::vector<ResultSet> Connection::runBatch(const Batch& batch, int* failedAt) {
    bool writes = batch.begin || batch.commit;
    for (const Statement& st : batch.statements) writes = writes || !readsOnly(st.sql.text);
    if (writes) prefetched_.clear();
    if (batch.begin && inTransaction_) throw DatabaseError("A transaction is already active");
    if (batch.commit && !batch.begin && !inTransaction_)
        throw DatabaseError("No transaction is active");
    const bool wasIn = inTransaction_;
    if (batch.commit && !batch.begin) {
        // As commit(): the session that broke under the transaction took it along.
        inTransaction_ = false;
        if (backend_ && backend_->broken()) {
            dropSession();
            raiseLoss();
        }
    }
    if (batch.begin) count("BEGIN");
    bool reads = !inTransaction_ && !batch.commit;
    for (const Statement& st : batch.statements) {
        count(st.sql.text);
        reads = reads && readsOnly(st.sql.text);
    }
    if (batch.commit) count("COMMIT");
    for (const Statement& st : batch.then) count(st.sql.text);
    int failed = -1;
    auto failing = [&] {
        if (failedAt) *failedAt = failed;
        // Started and not ended: the failed transaction stays for the caller's rollback.
        const bool open =
            backend_ && failed >= 0 && failed < static_cast<int>(batch.statements.size());
        inTransaction_ = open && (wasIn || batch.begin);
    };
    try {
        // Like a lone read, a batch that only starts a transaction and reads may go
        // again on a new session; anything that writes or commits never does.
        std::vector<ResultSet> results = onSession(reads, [&](Backend& b) {
            return pipelining_ ? b.runBatch(batch, failed) : b.Backend::runBatch(batch, failed);
        });
        inTransaction_ = !batch.commit && (wasIn || batch.begin);
        // The reads that followed wait for whoever asks for them.
        for (std::size_t i = batch.statements.size(); i < results.size(); ++i)
            prefetched_.emplace_back(batch.then[i - batch.statements.size()],
                                     std::move(results[i]));
        results.resize(batch.statements.size());
        return results;
    } catch (const CommitInDoubt&) {
        failing();
        throw;
    } catch (const ConnectionLost& e) {
        failing();
        // Everything went out together: the commit may have been applied whichever
        // answer went missing.
        if (batch.commit) throw CommitInDoubt(e);
        throw;
    } catch (...) {
        failing();
        throw;
    }
}

std::int64_t Connection::execute(std::string_view sql) {
    const ParsedSql& parsed = translate(sql);
    if (!parsed.names.empty()) {
        throw DatabaseError("Statement has parameters; run it through a query: " +
                            parsed.names.front());
    }
    return run(parsed, {}).rowsAffected;
}

void Connection::executeScript(std::string_view script) {
    for (const std::string& statement : splitSqlScript(script)) {
        run(translateSql(statement, engine()), {});
    }
}

Transaction::Transaction(Connection& connection, const TransactionOptions& options)
    : connection_(connection) {
    connection_.startTransaction(options);
}

Transaction::Transaction(Connection& connection, const TransactionOptions& options,
                         std::vector<Statement> first, std::vector<ResultSet>& results,
                         int* failedAt)
    : connection_(connection) {
    Batch batch{.begin = &options, .statements = std::move(first)};
    try {
        results = connection_.runBatch(batch, failedAt);
    } catch (...) {
        try {
            connection_.rollback();
        } catch (...) {
            // The start's own failure is the one to report.
        }
        throw;
    }
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            connection_.rollback();
        } catch (...) {
            // A destructor must not throw; a failed rollback still ends the transaction.
        }
    }
}

void Transaction::commit() {
    done_ = true;
    connection_.commit();
}

std::vector<ResultSet> Transaction::commit(std::vector<Statement> last, int* failedAt,
                                           std::vector<Statement> then) {
    const Batch batch{.statements = std::move(last), .commit = true, .then = std::move(then)};
    std::vector<ResultSet> results = connection_.runBatch(batch, failedAt);
    done_ = true;
    return results;
}

}  // namespace db
