#pragma once

// A thin object layer over the SQLite C interface with std::string arguments. Despite its name
// (kept because the settings code is written against it) it has nothing of wxWidgets: it needs only
// SQLite, so the base libraries stay free of the GUI toolkit. Every failure is thrown as
// wxSQLite3Exception; destructors swallow everything. No shared state, no locks: the
// settings database serialises all use under its own mutex.

#include <sqlite3.h>

#include <string>

/// The wrapper's own errors carry this code (named "WXSQLITE_ERROR").
inline constexpr int WXSQLITE_ERROR = 1000;

extern const char* const wxERRMSG_NODB;
extern const char* const wxERRMSG_NOSTMT;
extern const char* const wxERRMSG_INVALID_INDEX;
extern const char* const wxERRMSG_INVALID_QUERY;
extern const char* const wxERRMSG_BIND_STR;

/// The only error type; thrown by value, caught by reference. Message: "<code name>[]: <text>".
class wxSQLite3Exception {
public:
    wxSQLite3Exception(int errorCode, const std::string& errorMsg);
    virtual ~wxSQLite3Exception() = default;

    int GetErrorCode() const { return errorCode_; }
    const std::string& GetMessage() const { return errorMessage_; }

    /// Name of SQLite's result-code constant; "WXSQLITE_ERROR" for 1000, else "UNKNOWN_ERROR".
    static std::string ErrorCodeAsString(int errorCode);

private:
    int errorCode_;
    std::string errorMessage_;
};

/// SQL text formatted by SQLite's printf (%q doubles single quotes). Owns the text it made.
class wxSQLite3StatementBuffer {
public:
    wxSQLite3StatementBuffer() = default;
    ~wxSQLite3StatementBuffer() { Clear(); }
    wxSQLite3StatementBuffer(const wxSQLite3StatementBuffer&) = delete;
    wxSQLite3StatementBuffer& operator=(const wxSQLite3StatementBuffer&) = delete;

    /// Releases the previous text and returns the new one (valid until the next Format).
    const char* Format(const char* format, ...);
    operator const char*() const { return buffer_ != nullptr ? buffer_ : ""; }

private:
    void Clear();
    char* buffer_ = nullptr;
};

class wxSQLite3ResultSet;
class wxSQLite3Statement;

/// One connection, owned; closed after construction, after Close, a failed Open and destruction.
class wxSQLite3Database {
public:
    wxSQLite3Database() = default;
    virtual ~wxSQLite3Database();
    wxSQLite3Database(const wxSQLite3Database&) = delete;
    wxSQLite3Database& operator=(const wxSQLite3Database&) = delete;

    virtual void SetNeededCollation(const std::string&) {}

    /// Opens (creating when missing) the file; `key` must be empty (no encryption). Throws on failure
    /// and then holds no connection.
    void Open(const std::string& fileName, const std::string& key = std::string());
    bool IsOpen() const { return db_ != nullptr; }
    void Close();

    /// Runs one or more statements; the rows changed by the last.
    int ExecuteUpdate(const std::string& sql);
    int ExecuteUpdate(const wxSQLite3StatementBuffer& sql);
    wxSQLite3ResultSet ExecuteQuery(const std::string& sql);
    wxSQLite3ResultSet ExecuteQuery(const wxSQLite3StatementBuffer& sql);
    /// Column 0 of the first row as a C decimal integer; 1000 "Invalid scalar query" without one.
    int ExecuteScalar(const std::string& sql);
    int ExecuteScalar(const wxSQLite3StatementBuffer& sql);
    /// Whether `table` (matched with LIKE) is a table of `databaseName` ("" = main).
    bool TableExists(const std::string& table, const std::string& databaseName = std::string());

    /// The statement made from `sql`, owned by the caller through wxSQLite3Statement.
    sqlite3_stmt* Prepare(const std::string& sql);
    wxSQLite3Statement PrepareStatement(const std::string& sql);
    void CheckDatabase() const;
    /// The raw handle for SQLite calls the wrapper does not cover; borrowed, null while closed.
    sqlite3* GetHandle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = 60000;
};

/// One prepared statement (owned) on a borrowed connection. Moves, never copies.
class wxSQLite3Statement {
public:
    wxSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    wxSQLite3Statement(wxSQLite3Statement&& other) noexcept;
    wxSQLite3Statement(const wxSQLite3Statement&) = delete;
    wxSQLite3Statement& operator=(const wxSQLite3Statement&) = delete;
    virtual ~wxSQLite3Statement();

    /// Binds a text (copied by SQLite) to the 1-based parameter.
    void Bind(int paramIndex, const std::string& value);
    /// A result set that leaves the statement to this object.
    wxSQLite3ResultSet ExecuteQuery();
    void Finalize();
    void CheckDatabase() const;
    void CheckStmt() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

/// The rows of one query; owns its statement only when made by wxSQLite3Database::ExecuteQuery.
class wxSQLite3ResultSet {
public:
    wxSQLite3ResultSet(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool first, bool ownStmt);
    wxSQLite3ResultSet(wxSQLite3ResultSet&& other) noexcept;
    wxSQLite3ResultSet(const wxSQLite3ResultSet&) = delete;
    wxSQLite3ResultSet& operator=(const wxSQLite3ResultSet&) = delete;
    virtual ~wxSQLite3ResultSet();

    /// Moves to the next row (the first call stays on the row stepped to at creation).
    bool NextRow();
    bool Eof() const { return eof_; }
    int GetColumnCount() const { return cols_; }
    /// Column texts; NULL reads as "".
    std::string GetStdString(int columnIndex);
    std::string GetStdString(const std::string& columnName);
    std::string GetAsString(int columnIndex);
    /// The integer value, or `nullValue` for NULL.
    int GetInt(const std::string& columnName, int nullValue = 0);
    int GetColumnType(int columnIndex);
    /// First column with exactly this name; 1000 "Invalid field index" when none.
    int FindColumnIndex(const std::string& columnName);
    void Finalize();
    void CheckStmt() const;

private:
    void CheckIndex(int columnIndex) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool eof_;
    bool first_;
    int cols_;
    bool ownStmt_;
};
