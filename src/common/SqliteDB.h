#pragma once

#include <Poco/Mutex.h>

#include <memory>
#include <string>

#include "common/wxSQLite3.h"

namespace Zarvex {

/// A database on one SQLite connection, replaced by a new connection object at every opening.
class SqliteDB {
public:
    SqliteDB() = default;
    virtual ~SqliteDB() = default;
    SqliteDB(const SqliteDB&) = delete;
    SqliteDB& operator=(const SqliteDB&) = delete;

    /// Creates or checks the schema on the current connection; true when it is usable.
    virtual bool initDB() = 0;

    /// Closes the current connection, opens `file` (key must be empty) and runs initDB. False on
    /// any error (logged to "ZVCbfs"): after a failed open the object holds no connection, after a
    /// failed initDB the connection stays open. Thread-safe.
    bool openDB(const std::string& file, const std::string& key);

protected:
    // Recursive, so an operation may call another. Guards db_ and every statement run on it.
    // No other lock of the program is taken while it is held.
    Poco::Mutex mutex_;
    std::shared_ptr<wxSQLite3Database> db_;
};

}  // namespace Zarvex
