// The SQLite wrapper's classes over the SQLite C interface; no wxWidgets is used here (see the header).

#include "common/wxSQLite3.h"

#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <utility>

// Texts for failures the wrapper reports in its own words. The first four go out with
// WXSQLITE_ERROR, the binding text with the code SQLite returned.
const char* const wxERRMSG_NODB = "No Database opened";
const char* const wxERRMSG_NOSTMT = "Statement not accessible";
const char* const wxERRMSG_INVALID_INDEX = "Invalid field index";
const char* const wxERRMSG_INVALID_QUERY = "Invalid scalar query";
const char* const wxERRMSG_BIND_STR = "Error binding string param";

namespace {

struct CodeName {
    int code;
    const char* name;
};

// The result codes the wrapper can name; the I/O error family as SQLite 3.6 defined it.
constexpr CodeName kCodeNames[] = {
    {SQLITE_OK, "SQLITE_OK"},
    {SQLITE_ERROR, "SQLITE_ERROR"},
    {SQLITE_INTERNAL, "SQLITE_INTERNAL"},
    {SQLITE_PERM, "SQLITE_PERM"},
    {SQLITE_ABORT, "SQLITE_ABORT"},
    {SQLITE_BUSY, "SQLITE_BUSY"},
    {SQLITE_LOCKED, "SQLITE_LOCKED"},
    {SQLITE_NOMEM, "SQLITE_NOMEM"},
    {SQLITE_READONLY, "SQLITE_READONLY"},
    {SQLITE_INTERRUPT, "SQLITE_INTERRUPT"},
    {SQLITE_IOERR, "SQLITE_IOERR"},
    {SQLITE_CORRUPT, "SQLITE_CORRUPT"},
    {SQLITE_NOTFOUND, "SQLITE_NOTFOUND"},
    {SQLITE_FULL, "SQLITE_FULL"},
    {SQLITE_CANTOPEN, "SQLITE_CANTOPEN"},
    {SQLITE_PROTOCOL, "SQLITE_PROTOCOL"},
    {SQLITE_EMPTY, "SQLITE_EMPTY"},
    {SQLITE_SCHEMA, "SQLITE_SCHEMA"},
    {SQLITE_TOOBIG, "SQLITE_TOOBIG"},
    {SQLITE_CONSTRAINT, "SQLITE_CONSTRAINT"},
    {SQLITE_MISMATCH, "SQLITE_MISMATCH"},
    {SQLITE_MISUSE, "SQLITE_MISUSE"},
    {SQLITE_NOLFS, "SQLITE_NOLFS"},
    {SQLITE_AUTH, "SQLITE_AUTH"},
    {SQLITE_FORMAT, "SQLITE_FORMAT"},
    {SQLITE_RANGE, "SQLITE_RANGE"},
    {SQLITE_NOTADB, "SQLITE_NOTADB"},
    {SQLITE_ROW, "SQLITE_ROW"},
    {SQLITE_DONE, "SQLITE_DONE"},
    {SQLITE_IOERR_READ, "SQLITE_IOERR_READ"},
    {SQLITE_IOERR_SHORT_READ, "SQLITE_IOERR_SHORT_READ"},
    {SQLITE_IOERR_WRITE, "SQLITE_IOERR_WRITE"},
    {SQLITE_IOERR_FSYNC, "SQLITE_IOERR_FSYNC"},
    {SQLITE_IOERR_DIR_FSYNC, "SQLITE_IOERR_DIR_FSYNC"},
    {SQLITE_IOERR_TRUNCATE, "SQLITE_IOERR_TRUNCATE"},
    {SQLITE_IOERR_FSTAT, "SQLITE_IOERR_FSTAT"},
    {SQLITE_IOERR_UNLOCK, "SQLITE_IOERR_UNLOCK"},
    {SQLITE_IOERR_RDLOCK, "SQLITE_IOERR_RDLOCK"},
    {SQLITE_IOERR_DELETE, "SQLITE_IOERR_DELETE"},
    {SQLITE_IOERR_BLOCKED, "SQLITE_IOERR_BLOCKED"},
    {SQLITE_IOERR_NOMEM, "SQLITE_IOERR_NOMEM"},
    {SQLITE_IOERR_ACCESS, "SQLITE_IOERR_ACCESS"},
    {SQLITE_IOERR_CHECKRESERVEDLOCK, "SQLITE_IOERR_CHECKRESERVEDLOCK"},
    {SQLITE_IOERR_LOCK, "SQLITE_IOERR_LOCK"},
    {WXSQLITE_ERROR, "WXSQLITE_ERROR"},
};
// An extended code is the primary code plus a detail number times 256: SQLITE_IOERR is 10, so READ
// is 10 + 1 * 256 = 266 and LOCK is 10 + 15 * 256 = 3850.
static_assert(SQLITE_IOERR_READ == 266 && SQLITE_IOERR_LOCK == 3850, "the I/O family spans 266..3850");

// Returns a copy, because SQLite's own text is overwritten by later calls on the connection and is
// gone once it closes.
std::string errmsg(sqlite3* db) {
    const char* text = sqlite3_errmsg(db);
    return text != nullptr ? text : "";
}

// Frees SQLite-allocated memory (sqlite3_exec's error text).
struct SqliteFree {
    void operator()(char* p) const { sqlite3_free(p); }
};

}  // namespace

// ---- wxSQLite3Exception ----

wxSQLite3Exception::wxSQLite3Exception(int errorCode, const std::string& errorMsg)
    : errorCode_(errorCode), errorMessage_(ErrorCodeAsString(errorCode) + "[]: " + errorMsg) {}

std::string wxSQLite3Exception::ErrorCodeAsString(int errorCode) {
    // Compares the whole code, not its low byte, so an extended code missing from the table is not
    // reduced to its primary one: 261, a form of SQLITE_BUSY (5 + 256), gives "UNKNOWN_ERROR".
    for (const CodeName& c : kCodeNames)
        if (c.code == errorCode) return c.name;
    return "UNKNOWN_ERROR";
}

// ---- wxSQLite3StatementBuffer ----

const char* wxSQLite3StatementBuffer::Format(const char* format, ...) {
    // Frees the previous text, so pointers returned by earlier calls end here and no argument may
    // point into that text.
    Clear();
    va_list va;
    va_start(va, format);
    // Knows SQLite's conversions besides those of printf: %q doubles single quotes, turning it's
    // into it''s. The memory is SQLite's and must go back through sqlite3_free.
    buffer_ = sqlite3_vmprintf(format, va);
    va_end(va);
    return buffer_;
}

void wxSQLite3StatementBuffer::Clear() {
    if (buffer_ != nullptr) {
        sqlite3_free(buffer_);
        buffer_ = nullptr;
    }
}

// ---- wxSQLite3Database ----

wxSQLite3Database::~wxSQLite3Database() {
    try {
        Close();
    } catch (...) {
    }
}

void wxSQLite3Database::Open(const std::string& fileName, const std::string& /*key*/) {
    int rc = sqlite3_open(fileName.c_str(), &db_);
    // From here on, failures on this connection carry extended codes, such as 266 for a failed
    // read instead of the bare 10.
    if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(db_, 1);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message lives in it,
        // so it is copied before Close frees the handle. With no handle, the general text for the
        // code has to do.
        const std::string text = db_ != nullptr ? errmsg(db_) : std::string(sqlite3_errstr(rc));
        Close();
        throw wxSQLite3Exception(rc, text);
    }
    CheckDatabase();
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

// Statements must be finalised first: sqlite3_close answers SQLITE_BUSY and keeps the connection
// open while any remain.
void wxSQLite3Database::Close() {
    if (db_ != nullptr) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void wxSQLite3Database::CheckDatabase() const {
    if (db_ == nullptr) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_NODB);
}

int wxSQLite3Database::ExecuteUpdate(const std::string& sql) {
    CheckDatabase();
    char* raw = nullptr;
    // Runs all statements in the text in order and stops at the first failure; those before it
    // stay in effect unless a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &raw);
    std::unique_ptr<char, SqliteFree> error(raw);
    if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, error ? error.get() : "");
    // Covers the latest INSERT, UPDATE or DELETE, not the sum over the text: two updates touching
    // 3 and then 2 rows give 2.
    return sqlite3_changes(db_);
}

int wxSQLite3Database::ExecuteUpdate(const wxSQLite3StatementBuffer& sql) {
    return ExecuteUpdate(std::string(static_cast<const char*>(sql)));
}

sqlite3_stmt* wxSQLite3Database::Prepare(const std::string& sql) {
    CheckDatabase();
    sqlite3_stmt* stmt = nullptr;
    // Compiles just the first statement; with a null tail pointer, whatever follows it is ignored
    // without an error.
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw wxSQLite3Exception(rc, errmsg(db_));
    }
    return stmt;
}

wxSQLite3Statement wxSQLite3Database::PrepareStatement(const std::string& sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    return wxSQLite3Statement(db_, stmt);
}

wxSQLite3ResultSet wxSQLite3Database::ExecuteQuery(const std::string& sql) {
    CheckDatabase();
    sqlite3_stmt* stmt = Prepare(sql);
    // The first step is taken here, so a query that fails at once throws before a result set
    // exists. The row reached is held for the first NextRow, and the final true hands the
    // statement to the result set to free.
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return wxSQLite3ResultSet(db_, stmt, true, true, true);
    if (rc == SQLITE_ROW) return wxSQLite3ResultSet(db_, stmt, false, true, true);
    const int frc = sqlite3_finalize(stmt);
    throw wxSQLite3Exception(frc, errmsg(db_));
}

wxSQLite3ResultSet wxSQLite3Database::ExecuteQuery(const wxSQLite3StatementBuffer& sql) {
    return ExecuteQuery(std::string(static_cast<const char*>(sql)));
}

int wxSQLite3Database::ExecuteScalar(const std::string& sql) {
    wxSQLite3ResultSet set = ExecuteQuery(sql);
    if (set.Eof() || set.GetColumnCount() < 1) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_INVALID_QUERY);
    // Goes through text, so NULL becomes "" and then 0, and 3.7 becomes 3.
    const int value = std::atoi(set.GetAsString(0).c_str());
    // Called openly so that a failure reaches the caller; the destructor would swallow it.
    set.Finalize();
    return value;
}

int wxSQLite3Database::ExecuteScalar(const wxSQLite3StatementBuffer& sql) {
    return ExecuteScalar(std::string(static_cast<const char*>(sql)));
}

bool wxSQLite3Database::TableExists(const std::string& table, const std::string& databaseName) {
    // SQLite binds values but not schema names, so databaseName becomes part of the statement text
    // while the table name is bound as parameter 1.
    const std::string sql =
        databaseName.empty()
            ? std::string("select count(*) from sqlite_master where type='table' and name like ?")
            : "select count(*) from " + databaseName + ".sqlite_master where type='table' and name like ?";
    CheckDatabase();
    wxSQLite3Statement stmt = PrepareStatement(sql);
    stmt.Bind(1, table);
    wxSQLite3ResultSet set = stmt.ExecuteQuery();
    // Needs no NextRow: ExecuteQuery has already stepped onto the one row that count(*) yields.
    const long count = std::atol(set.GetStdString(0).c_str());
    set.Finalize();
    stmt.Finalize();
    return count > 0;
}

// ---- wxSQLite3Statement ----

wxSQLite3Statement::wxSQLite3Statement(wxSQLite3Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

wxSQLite3Statement::~wxSQLite3Statement() {
    // Finalize can throw, and an exception leaving a destructor would end the program.
    try {
        Finalize();
    } catch (...) {
    }
}

void wxSQLite3Statement::CheckDatabase() const {
    if (db_ == nullptr) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_NODB);
}

void wxSQLite3Statement::CheckStmt() const {
    if (stmt_ == nullptr) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_NOSTMT);
}

void wxSQLite3Statement::Bind(int paramIndex, const std::string& value) {
    CheckStmt();
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so value may go away
    // before the query runs. Bind before ExecuteQuery: SQLite refuses to bind to a statement that
    // has been stepped and not reset.
    const int rc = sqlite3_bind_text(stmt_, paramIndex, value.c_str(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, wxERRMSG_BIND_STR);
}

wxSQLite3ResultSet wxSQLite3Statement::ExecuteQuery() {
    CheckDatabase();
    CheckStmt();
    const int rc = sqlite3_step(stmt_);
    // The final false means the result set only borrows the statement, so this object must outlive
    // it and remains the one that finalises.
    if (rc == SQLITE_DONE) return wxSQLite3ResultSet(db_, stmt_, true, true, false);
    if (rc == SQLITE_ROW) return wxSQLite3ResultSet(db_, stmt_, false, true, false);
    // Resetting returns the failed step's code again and leaves the statement with this object,
    // ready for another run.
    const int rrc = sqlite3_reset(stmt_);
    throw wxSQLite3Exception(rrc, errmsg(db_));
}

void wxSQLite3Statement::Finalize() {
    if (stmt_ == nullptr) return;
    const int rc = sqlite3_finalize(stmt_);
    // Cleared before the throw, so a later Finalize, such as the destructor's, cannot free the
    // statement twice.
    stmt_ = nullptr;
    if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, errmsg(db_));
}

// ---- wxSQLite3ResultSet ----

wxSQLite3ResultSet::wxSQLite3ResultSet(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool first, bool ownStmt)
    : db_(db), stmt_(stmt), eof_(eof), first_(first), cols_(sqlite3_column_count(stmt)), ownStmt_(ownStmt) {}

// The source gives up both statement and ownership, so just one of the two objects can finalise
// it.
wxSQLite3ResultSet::wxSQLite3ResultSet(wxSQLite3ResultSet&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      eof_(other.eof_),
      first_(other.first_),
      cols_(other.cols_),
      ownStmt_(std::exchange(other.ownStmt_, false)) {}

wxSQLite3ResultSet::~wxSQLite3ResultSet() {
    try {
        Finalize();
    } catch (...) {
    }
}

void wxSQLite3ResultSet::CheckStmt() const {
    if (stmt_ == nullptr) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_NOSTMT);
}

void wxSQLite3ResultSet::CheckIndex(int columnIndex) const {
    if (columnIndex < 0 || columnIndex >= cols_) throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_INVALID_INDEX);
}

bool wxSQLite3ResultSet::NextRow() {
    CheckStmt();
    // The row was already fetched when the set was created, so the first call only reports it. For
    // an empty result that means false without a step; stepping a finished statement would start
    // the query over.
    if (first_) {
        first_ = false;
        return !eof_;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        eof_ = true;
        return false;
    }
    // A borrowed statement stays with its wxSQLite3Statement, which finalises it; only reset it here.
    const int frc = ownStmt_ ? sqlite3_finalize(stmt_) : sqlite3_reset(stmt_);
    const std::string text = errmsg(db_);
    // Forgotten whether finalised or only reset, so the destructor does not free it again and
    // later reads throw "Statement not accessible".
    stmt_ = nullptr;
    throw wxSQLite3Exception(frc, text);
}

std::string wxSQLite3ResultSet::GetStdString(int columnIndex) {
    CheckStmt();
    CheckIndex(columnIndex);
    // NULL and empty text both come back as ""; GetColumnType tells them apart. The type is asked
    // first because it is undefined once sqlite3_column_text has converted the value.
    if (sqlite3_column_type(stmt_, columnIndex) == SQLITE_NULL) return "";
    const unsigned char* text = sqlite3_column_text(stmt_, columnIndex);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

std::string wxSQLite3ResultSet::GetStdString(const std::string& columnName) {
    return GetStdString(FindColumnIndex(columnName));
}

std::string wxSQLite3ResultSet::GetAsString(int columnIndex) { return GetStdString(columnIndex); }

int wxSQLite3ResultSet::GetInt(const std::string& columnName, int nullValue) {
    // Also does the checking: it throws for a missing statement or an unknown name, so the index
    // is valid below.
    const int index = FindColumnIndex(columnName);
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return nullValue;
    return sqlite3_column_int(stmt_, index);
}

int wxSQLite3ResultSet::GetColumnType(int columnIndex) {
    CheckStmt();
    CheckIndex(columnIndex);
    return sqlite3_column_type(stmt_, columnIndex);
}

int wxSQLite3ResultSet::FindColumnIndex(const std::string& columnName) {
    CheckStmt();
    if (!columnName.empty()) {
        for (int i = 0; i < cols_; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            // The match is exact, so "ID" does not find "id", and of two columns with the same
            // name the leftmost wins.
            if (name != nullptr && columnName == name) return i;
        }
    }
    throw wxSQLite3Exception(WXSQLITE_ERROR, wxERRMSG_INVALID_INDEX);
}

void wxSQLite3ResultSet::Finalize() {
    // A borrowed statement is left alone, and its pointer stays usable here until its owner
    // finalises it.
    if (!ownStmt_ || stmt_ == nullptr) return;
    const int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, errmsg(db_));
}
