// The thin SQLite layer: error naming, rows, NULLs, column lookup, table checks and quoting.

#include <gtest/gtest.h>

#include "common/wxSQLite3.h"
#include "support/SettingsTestEnv.h"

namespace {

// Gives each fixture test its own in-memory database with an empty CONFIG table, so rows written
// by one test never reach another. The tests send SQL through the database object and read back
// through result sets. Where the code or message of a failure matters, the exception is caught by
// hand, and a failure placed after the call reports a missing throw. The suites without the
// fixture need no table, or must start from a database that is not open.
class SqliteWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        db.Open(":memory:", "");
        db.ExecuteUpdate("CREATE TABLE CONFIG (KEY TEXT, NAME TEXT, VALUE TEXT);");
    }
    wxSQLite3Database db;
};

TEST(SqliteErrorNames, NamesKnownCodesAndOnlyThose) {
    // Codes above 255 are extended: the low byte is the primary code, so 266 is 10 + 1 * 256. One
    // without a name of its own, such as 4106 (10 + 16 * 256), gives UNKNOWN_ERROR and does not
    // fall back to the primary name.
    const std::pair<int, const char*> cases[] = {
        {0, "SQLITE_OK"},        {1, "SQLITE_ERROR"},       {5, "SQLITE_BUSY"},
        {19, "SQLITE_CONSTRAINT"}, {26, "SQLITE_NOTADB"},   {100, "SQLITE_ROW"},
        {101, "SQLITE_DONE"},     {266, "SQLITE_IOERR_READ"}, {3850, "SQLITE_IOERR_LOCK"},
        {1000, "WXSQLITE_ERROR"}, {27, "UNKNOWN_ERROR"},     {3338, "SQLITE_IOERR_ACCESS"},
        {4106, "UNKNOWN_ERROR"},  {-1, "UNKNOWN_ERROR"},     {2067, "UNKNOWN_ERROR"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(wxSQLite3Exception::ErrorCodeAsString(code), name) << "code " << code;
    EXPECT_EQ(wxSQLite3Exception(1, "boom").GetMessage(), "SQLITE_ERROR[]: boom");
}

TEST_F(SqliteWrapper, QueryWithoutRowsAndScalarOnIt) {
    wxSQLite3ResultSet rows = db.ExecuteQuery("select * from CONFIG;");
    EXPECT_FALSE(rows.NextRow());
    // No rows is a normal result for a query, but a scalar has nothing to return and throws the
    // wrapper's own code.
    try {
        db.ExecuteScalar("select VALUE from CONFIG;");
        FAIL() << "no exception";
    } catch (const wxSQLite3Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), 1000);
        EXPECT_EQ(e.GetMessage(), "WXSQLITE_ERROR[]: Invalid scalar query");
    }
    db.ExecuteUpdate("insert into CONFIG values ('config', 'n', '42abc');");
    // The column holds text, and the integer conversion keeps the leading digits only.
    EXPECT_EQ(db.ExecuteScalar("select VALUE from CONFIG;"), 42);
}

TEST_F(SqliteWrapper, NullColumnsAndExactColumnNames) {
    db.ExecuteUpdate("CREATE TABLE T1 (VALUE TEXT, NUM INTEGER);");
    db.ExecuteUpdate("insert into T1 values (NULL, NULL);");
    wxSQLite3ResultSet rows = db.ExecuteQuery("select * from T1;");
    ASSERT_TRUE(rows.NextRow());
    // NULL reads as an empty string, so only the column type tells the two apart; GetInt returns
    // the caller's default instead.
    EXPECT_EQ(rows.GetStdString("VALUE"), "");
    EXPECT_EQ(rows.GetStdString(0), "");
    EXPECT_EQ(rows.GetInt("NUM", 7), 7);
    EXPECT_EQ(rows.GetColumnType(0), SQLITE_NULL);
    // Lookup is case-sensitive, unlike column names in SQL: "value" does not find VALUE.
    for (const char* bad : {"value", "", "MISSING"}) {
        try {
            rows.FindColumnIndex(bad);
            ADD_FAILURE() << "found " << bad;
        } catch (const wxSQLite3Exception& e) {
            EXPECT_EQ(e.GetMessage(), "WXSQLITE_ERROR[]: Invalid field index");
        }
    }
    // Two columns make 0 and 1 the valid indexes.
    EXPECT_THROW(rows.GetStdString(2), wxSQLite3Exception);
    EXPECT_THROW(rows.GetStdString(-1), wxSQLite3Exception);
    EXPECT_FALSE(rows.NextRow());
}

TEST_F(SqliteWrapper, QuotedValuesRoundTrip) {
    wxSQLite3StatementBuffer sql;
    // %q doubles inner quotes but adds none around the value, so the template must supply them.
    EXPECT_STREQ(sql.Format("insert into CONFIG values ('config', 'name', '%q');", "O'Brien"),
                 "insert into CONFIG values ('config', 'name', 'O''Brien');");
    db.ExecuteUpdate(sql);
    sql.Format("select VALUE from CONFIG where VALUE='%q';", "O'Brien");
    wxSQLite3ResultSet rows = db.ExecuteQuery(sql);
    ASSERT_TRUE(rows.NextRow());
    EXPECT_EQ(rows.GetStdString(0), "O'Brien");
}

TEST_F(SqliteWrapper, TableExistsLooksInTheNamedSchemaWithLike) {
    zvtest::TempDir dir;
    const std::string file = dir / "other.sq";
    {
        wxSQLite3Database other;
        other.Open(file, "");
        other.ExecuteUpdate("CREATE TABLE VERSION (ID INTEGER);");
    }
    wxSQLite3StatementBuffer attach;
    attach.Format("ATTACH DATABASE '%q' AS T", file.c_str());
    db.ExecuteUpdate(attach);
    EXPECT_TRUE(db.TableExists("VERSION", "T"));
    EXPECT_TRUE(db.TableExists("version", "T"));
    // The underscore is a LIKE wildcard for one character, so a true result does not prove an
    // exact name.
    EXPECT_TRUE(db.TableExists("VERS_ON", "T"));
    EXPECT_FALSE(db.TableExists("CONFIG", "T"));
    // An empty schema name searches the main database, which has CONFIG but not the attached
    // VERSION.
    EXPECT_TRUE(db.TableExists("CONFIG", ""));
    EXPECT_FALSE(db.TableExists("VERSION", ""));
}

TEST(SqliteDatabase, ErrorsCarrySqliteCodesAndClosedDatabaseRefuses) {
    wxSQLite3Database db;
    try {
        db.ExecuteUpdate("select 1;");
        FAIL();
    } catch (const wxSQLite3Exception& e) {
        EXPECT_EQ(e.GetMessage(), "WXSQLITE_ERROR[]: No Database opened");
    }
    zvtest::TempDir dir;
    // SQLite can create a missing file but not its missing folders. The failed open leaves the
    // object closed and reusable, as the later open shows.
    EXPECT_THROW(db.Open(dir / "missing/folder/x.sq", ""), wxSQLite3Exception);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_THROW(db.ExecuteQuery("select 1;"), wxSQLite3Exception);

    db.Open(":memory:", "");
    try {
        db.ExecuteUpdate("select * from NOPE;");
        FAIL();
    } catch (const wxSQLite3Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), SQLITE_ERROR);
        EXPECT_EQ(e.GetMessage(), "SQLITE_ERROR[]: no such table: NOPE");
    }
    db.ExecuteUpdate("CREATE TABLE K (A TEXT PRIMARY KEY);");
    db.ExecuteUpdate("insert into K values ('a');");
    try {
        db.ExecuteUpdate("insert into K values ('a');");
        FAIL();
    } catch (const wxSQLite3Exception& e) {
        // Extended codes are on: the primary-key form of the constraint failure.
        EXPECT_EQ(e.GetErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    // Two inserts yield 1, so the result is not a total over the whole batch.
    EXPECT_EQ(db.ExecuteUpdate("insert into K values ('b'); insert into K values ('c');"), 1);
}

}  // namespace
