// The back office's sessions with the chain's database: a few connections
// shared by the server's threads, each opened read-only by default
// (default_transaction_read_only) with a statement timeout of 2 s, so that
// nothing but the audit's own READ WRITE transaction can write, and no search
// holds a worker for long. A session whose statement fails is closed and
// opened again on its next use: a failed one may be in a broken transaction
// or cut off.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "central/database.h"

namespace talvorin {

class DatabaseSessions {
public:
    // Up to `count` sessions of the connection string `connection`.
    DatabaseSessions(std::string connection, size_t count);

    // Opens the first session: whether the database can be reached at all
    // (false with `error`, "intake at central:5432: why").
    bool Open(std::string& error);

    // One session for one request's statements, given back at its end.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;

        // Null when no session could be opened (see error()).
        Database* get() const { return database_.get(); }
        const std::string& error() const { return error_; }
        // The statement failed: the session is closed rather than given back.
        void Discard() { discard_ = true; }

    private:
        friend class DatabaseSessions;
        Lease(DatabaseSessions& owner, std::unique_ptr<Database> database, std::string error);
        DatabaseSessions* owner_;
        std::unique_ptr<Database> database_;
        std::string error_;
        bool discard_ = false;
    };

    // Waits for a free session, opening one where fewer than `count` are open.
    Lease Take();

    // The settings every session runs with.
    static const char* SessionSettings();

private:
    void Give(std::unique_ptr<Database> database, bool discard);
    std::unique_ptr<Database> Connect(std::string& error) const;

    const std::string connection_;
    const size_t count_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Database>> idle_;
    size_t open_ = 0;  // idle and leased
};

}  // namespace talvorin
