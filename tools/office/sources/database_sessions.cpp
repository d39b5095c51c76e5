// The shared sessions with the chain's database.
#include "sources/database_sessions.h"

namespace talvorin {

const char* DatabaseSessions::SessionSettings()
{
    // The threshold of pg_trgm's % below the least likeness of names, so that
    // the names it offers for ranking include all that reach it; <% (a short
    // word's trigrams) only where every one of them is there.
    return "SET default_transaction_read_only = on; SET statement_timeout = '2s';"
           " SET pg_trgm.similarity_threshold = 0.2; SET pg_trgm.word_similarity_threshold = 1;"
           " SET application_name = 'talvorin-office'";
}

DatabaseSessions::DatabaseSessions(std::string connection, size_t count)
    : connection_(std::move(connection)), count_(count == 0 ? 1 : count)
{
}

std::unique_ptr<Database> DatabaseSessions::Connect(std::string& error) const
{
    auto database = std::make_unique<Database>();
    if (!database->Connect(connection_) || !database->Run(SessionSettings())) {
        error = database->name() + ": " + database->error();
        return nullptr;
    }
    return database;
}

bool DatabaseSessions::Open(std::string& error)
{
    std::unique_ptr<Database> database = Connect(error);
    if (!database) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(database));
    ++open_;
    return true;
}

DatabaseSessions::Lease DatabaseSessions::Take()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return !idle_.empty() || open_ < count_; });
        if (!idle_.empty()) {
            std::unique_ptr<Database> database = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(database), {});
        }
        ++open_;  // this one's place, taken before connecting outside the lock
    }
    std::string error;
    std::unique_ptr<Database> database = Connect(error);
    if (!database) {
        const std::lock_guard<std::mutex> lock(mutex_);
        --open_;
        freed_.notify_one();
    }
    return Lease(*this, std::move(database), std::move(error));
}

void DatabaseSessions::Give(std::unique_ptr<Database> database, bool discard)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (discard) --open_;
    else idle_.push_back(std::move(database));
    freed_.notify_one();
}

DatabaseSessions::Lease::Lease(DatabaseSessions& owner, std::unique_ptr<Database> database, std::string error)
    : owner_(&owner), database_(std::move(database)), error_(std::move(error))
{
}

DatabaseSessions::Lease::Lease(Lease&& other) noexcept
    : owner_(other.owner_), database_(std::move(other.database_)), error_(std::move(other.error_)),
      discard_(other.discard_)
{
    other.owner_ = nullptr;
}

DatabaseSessions::Lease::~Lease()
{
    if (owner_ != nullptr && database_) owner_->Give(std::move(database_), discard_);
}

}  // namespace talvorin
