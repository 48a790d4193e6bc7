// The settings database's operations (FsDB holds settings, activities and the schema version; no
// file listings).

#include "common/FsDB.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/File.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/SingletonHolder.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

namespace Zarvex {
namespace {

// The C library sets up its time zone on the first local-time conversion, without a lock the
// threads' checker can see; the activity log's times (any engine thread) and the windows' dates
// (the GUI thread) could make that first set-up on two threads at once. Done here, before main,
// it happens before any thread starts.
const int g_timeZoneReady = (::tzset(), 0);

// Persistent schema: stored databases hold exactly these tables and this trigger.
const char* const kCreateConfig =
    "CREATE TABLE CONFIG \t\t\t\t\t\t\t\t\t (KEY TEXT, \t\t\t\t\t\t\t\t\t NAME TEXT, \t\t\t\t\t\t\t\t\t VALUE TEXT, "
    "\t\t\t\t\t\t\t\t\t PRIMARY KEY(KEY, NAME));";
const char* const kCreateActivity =
    "CREATE TABLE ACTIVITY \t\t\t\t\t\t\t\t\t (ID INTEGER PRIMARY KEY, \t\t\t\t\t\t\t\t\t TIMESTAMP TEXT, "
    "\t\t\t\t\t\t\t\t\t MESSAGE TEXT, \t\t\t\t\t\t\t\t\t TYPE INTEGER);";
const char* const kCreateVersion =
    "CREATE TABLE VERSION \t\t\t\t\t\t\t\t\t (VERSIONID INTEGER PRIMARY KEY, \t\t\t\t\t\t\t\t\t STATUS TEXT, "
    "\t\t\t\t\t\t\t\t\t NOTES TEXT);";
// Keeps the newest 100 activity rows: each insert drops the row 100 IDs older.
const char* const kCreateTrigger =
    "CREATE TRIGGER delete_tail AFTER INSERT ON ACTIVITY \t\t\t\t\tBEGIN \t\t\t\t\t\tDELETE FROM ACTIVITY WHERE "
    "ID%100=NEW.ID%100 AND ID!=NEW.id; \t\t\t\t\tEND;";
const char* const kDropActivity = "DROP TABLE IF EXISTS ACTIVITY ;";

const char* const kDeleteVersion = "DELETE FROM VERSION;";
const char* const kInsertVersion = "INSERT INTO VERSION (VERSIONID, STATUS, NOTES) VALUES (%d, '%q', '%q');";
const char* const kSelectVersion = "select * from VERSION;";

const char* const kSelectConfig = "select * from CONFIG where KEY='%q' and NAME='%q';";
const char* const kConfigExists = "select * from CONFIG where KEY='%q' \t\t\t\t\t\t  and NAME='%q';";
const char* const kUpdateConfig = "update CONFIG set VALUE='%q' \t\t\t\t\t\t  where KEY='%q' and NAME='%q';";
const char* const kInsertConfig = "insert into CONFIG (KEY, NAME, \t\t\t\t\t\t\t  VALUE) values ('%q', '%q', '%q');";

const char* const kPruneActivity =
    "DELETE FROM ACTIVITY WHERE ID NOT IN (SELECT  ID FROM ACTIVITY ORDER BY ID DESC LIMIT 200) ;";
const char* const kInsertActivity = "INSERT INTO ACTIVITY (TIMESTAMP, MESSAGE, TYPE) VALUES ('%q', '%q', '%d');";
const char* const kSelectActivities = "select * from ACTIVITY ORDER BY id DESC;";
const char* const kClearActivities = "DELETE FROM ACTIVITY;";

const char* const kAttach = "ATTACH DATABASE '%q' AS T";
const char* const kDetach = "DETACH DATABASE 'T'";
const char* const kConfigFromFile = "CREATE TABLE CONFIG AS \t\t\t\t\t\t\t\t\t SELECT * FROM T.CONFIG;";
const char* const kDropFileActivity = "DROP TABLE IF EXISTS T.ACTIVITY ;";
const char* const kVersionFromFile = "CREATE TABLE VERSION AS \t\t\t\t\t\t\t\t\t SELECT * FROM T.VERSION;";
const char* const kConfigToFile = "CREATE TABLE T.CONFIG AS \t\t\t\t\t\t\t  SELECT * FROM CONFIG;";
const char* const kActivityToFile = "CREATE TABLE T.ACTIVITY AS \t\t\t\t\t\t\t  SELECT * FROM ACTIVITY;";
const char* const kVersionToFile = "CREATE TABLE T.VERSION AS \t\t\t\t\t\t\t  SELECT * FROM VERSION;";

constexpr int kSchemaVersion = 1;
const std::string kTempSuffix = "_temp";

Poco::Logger& dbLog() { return Poco::Logger::get(ZVLoggers::ZVCBFS); }

bool fileExists(const std::string& path) {
    try {
        return Poco::File(path).exists();
    } catch (...) {
        return false;
    }
}

void removeIfExists(const std::string& path) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        dbLog().error("Could not remove " + path + ": " + std::strerror(errno));
}

// Open file descriptor, closed on every path.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Flushes a file (or a folder's entries) to the disk; the text of the failure, or "".
std::string syncToDisk(const std::string& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) return "open " + path + ": " + std::strerror(errno);
    if (::fsync(fd.get()) != 0) return "fsync " + path + ": " + std::strerror(errno);
    return "";
}

struct WriteBackError {
    std::string message;
};

}  // namespace

FsDB& FsDB::instance() {
    static Poco::SingletonHolder<FsDB> holder;
    return *holder.get();
}

FsDB::FsDB() : path_(StaticUtils::getDBPath()) { open(); }

FsDB::FsDB(const std::string& path) : path_(path) { open(); }

void FsDB::open() {
    recoverLeftoverCopy();
    // The file holds the client id in clear: it and its journals (which take its permissions)
    // are for the owner alone.
    if (!StaticUtils::makeFilePrivate(path_) && errno != ENOENT)
        dbLog().warning("Could not make " + path_ + " private: " + std::strerror(errno));
    if (!openDB(path_, "")) std::cout << " Failed opening DB at " + path_ + "\n";
}

// A write-back interrupted by an older build may have left only the "_temp" copy: bring it back
// rather than start with an empty database.
void FsDB::recoverLeftoverCopy() {
    const std::string temp = path_ + kTempSuffix;
    if (fileExists(path_) || !fileExists(temp)) return;
    try {
        // Opening rolls back a half-written copy through its journal, under the copy's own name.
        wxSQLite3Database copy;
        copy.Open(temp, "");
        copy.ExecuteScalar("select count(*) from sqlite_master;");
        copy.Close();
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
    }
    if (std::rename(temp.c_str(), path_.c_str()) == 0)
        dbLog().warning("Recovered the settings database from " + temp);
    else
        dbLog().error("Could not recover " + temp + ": " + std::strerror(errno));
}

bool FsDB::initDB() {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        if (!db_->TableExists("CONFIG", "")) db_->ExecuteUpdate(kCreateConfig);
        db_->ExecuteUpdate(kDropActivity);
        db_->ExecuteUpdate(kCreateActivity);
        db_->ExecuteUpdate(kCreateTrigger);
        if (!db_->TableExists("VERSION", "")) {
            db_->ExecuteUpdate(kCreateVersion);
            setVersionInfo(kSchemaVersion, "OK", "");
        }
        return doVersionUpdates() == kSchemaVersion;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

bool FsDB::setVersionInfo(int id, const std::string& status, const std::string& notes) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        db_->ExecuteUpdate(kDeleteVersion);
        wxSQLite3StatementBuffer sql;
        sql.Format(kInsertVersion, id, status.c_str(), notes.c_str());
        db_->ExecuteUpdate(sql);
        return true;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

int FsDB::getVersionInfo(std::string& status, std::string& notes) {
    Poco::Mutex::ScopedLock lock(mutex_);
    int id = -1;
    try {
        wxSQLite3ResultSet rows = db_->ExecuteQuery(kSelectVersion);
        if (rows.NextRow()) {
            id = rows.GetInt("VERSIONID", 0);
            status = rows.GetStdString("STATUS");
            notes = rows.GetStdString("NOTES");
        }
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
    }
    return id;
}

int FsDB::doVersionUpdates() {
    std::string status;
    std::string notes;
    // Version 1 is the only schema so far: nothing to upgrade.
    return getVersionInfo(status, notes);
}

std::optional<std::optional<std::string>> FsDB::cachedConfig(const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(configCacheMutex_);
    auto it = configCache_.find({key, name});
    if (it == configCache_.end()) return std::nullopt;
    return it->second;
}

void FsDB::rememberConfig(const std::string& key, const std::string& name, std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(configCacheMutex_);
    configCache_[{key, name}] = std::move(value);
}

void FsDB::forgetConfig() {
    std::lock_guard<std::mutex> lock(configCacheMutex_);
    configCache_.clear();
}

namespace {
// A file written within this span of a look may be written again without its times moving (the
// clock behind file times can be coarse); and however quiet the files look, the database itself
// is asked again after the second span.
constexpr long long kQuietNs = 100000000LL;
constexpr long long kRecheckNs = 1000000000LL;

long long nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }
}  // namespace

bool FsDB::FileMark::operator==(const FileMark& o) const {
    return present == o.present && device == o.device && inode == o.inode && size == o.size &&
           nanos(modified) == nanos(o.modified) && nanos(changed) == nanos(o.changed);
}

bool FsDB::filesUnchanged() {
    // The database in memory is this connection's alone; the query is cheap there anyway.
    if (inMemory_.load() || path_.empty()) return false;
    auto mark = [](const std::string& file) {
        FileMark m;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return m;
        m = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
        return m;
    };
    const FileMark file = mark(path_), log = mark(path_ + "-wal");
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (filesTrusted_ && file == fileMark_ && log == logMark_ && nanos(now) - markedAt_ < kRecheckNs) return true;
    // Another connection's write reaches the file or its log through a write call, which moves
    // their times or sizes: files that look as at this look and were quiet before it are unchanged.
    auto quiet = [&](const FileMark& m) {
        return !m.present || (nanos(now) - nanos(m.modified) > kQuietNs && nanos(now) - nanos(m.changed) > kQuietNs);
    };
    fileMark_ = file;
    logMark_ = log;
    markedAt_ = nanos(now);
    filesTrusted_ = file.present && quiet(file) && quiet(log);
    return false;
}

void FsDB::noticeOutsideWrites() {
    // The query takes the file's shared lock and reads its header: on every file operation's path
    // that is most of a settings read, so it runs only when the files may have changed.
    if (dataVersion_ >= 0 && filesUnchanged()) return;
    try {
        const int version = db_ ? db_->ExecuteScalar("PRAGMA data_version;") : -1;
        if (version != dataVersion_) forgetConfig();
        dataVersion_ = version;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        forgetConfig();
        dataVersion_ = -1;
    }
}

std::string FsDB::getConfigValue(const std::string& key, const std::string& name, const std::string& defaultValue) {
    if (!mutex_.tryLock()) {
        if (auto known = cachedConfig(key, name)) return known->value_or(defaultValue);
        mutex_.lock();
    }
    struct Unlock {
        Poco::Mutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{mutex_};
    noticeOutsideWrites();
    if (auto known = cachedConfig(key, name)) return known->value_or(defaultValue);
    try {
        wxSQLite3StatementBuffer sql;
        sql.Format(kSelectConfig, key.c_str(), name.c_str());
        wxSQLite3ResultSet rows = db_->ExecuteQuery(sql);
        if (rows.NextRow()) {
            std::string value = rows.GetStdString("VALUE");
            rememberConfig(key, name, value);
            return value;
        }
        rememberConfig(key, name, std::nullopt);
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());  // not remembered: the next read asks the database again
    }
    return defaultValue;
}

bool FsDB::doesConfigExist(const std::string& key, const std::string& name) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        wxSQLite3StatementBuffer sql;
        sql.Format(kConfigExists, key.c_str(), name.c_str());
        wxSQLite3ResultSet rows = db_->ExecuteQuery(sql);
        return rows.NextRow();
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

bool FsDB::setConfigValue(const std::string& key, const std::string& name, const std::string& value) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        wxSQLite3StatementBuffer sql;
        if (doesConfigExist(key, name))
            sql.Format(kUpdateConfig, value.c_str(), key.c_str(), name.c_str());
        else
            sql.Format(kInsertConfig, key.c_str(), name.c_str(), value.c_str());
        db_->ExecuteUpdate(sql);
        rememberConfig(key, name, value);
        return true;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        // The row may or may not hold the new value now: read it from the database next time.
        std::lock_guard<std::mutex> cache(configCacheMutex_);
        configCache_.erase({key, name});
        return false;
    }
}

bool FsDB::addActivityMessage(const std::string& text, int type) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        db_->ExecuteUpdate(kPruneActivity);
        // Persistent format of TIMESTAMP: local time, sortable.
        const std::string now = Poco::DateTimeFormatter::format(Poco::LocalDateTime(), Poco::DateTimeFormat::SORTABLE_FORMAT);
        wxSQLite3StatementBuffer sql;
        sql.Format(kInsertActivity, now.c_str(), text.c_str(), type);
        db_->ExecuteUpdate(sql);
        return true;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

bool FsDB::addActivityMessages(const std::vector<std::pair<std::string, int>>& messages) {
    if (messages.empty()) return true;
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        db_->ExecuteUpdate("BEGIN;");
        try {
            const std::string now =
                Poco::DateTimeFormatter::format(Poco::LocalDateTime(), Poco::DateTimeFormat::SORTABLE_FORMAT);
            for (const auto& [text, type] : messages) {
                wxSQLite3StatementBuffer sql;
                sql.Format(kInsertActivity, now.c_str(), text.c_str(), type);
                db_->ExecuteUpdate(sql);
            }
            db_->ExecuteUpdate(kPruneActivity);
            db_->ExecuteUpdate("COMMIT;");
        } catch (...) {
            db_->ExecuteUpdate("ROLLBACK;");
            throw;
        }
        return true;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

bool FsDB::getActivities(std::map<int, std::string>& out) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        const std::string format = getConfigValue("config", DATE_TIME_FORMAT, "%b %d, %Y %h:%M %A");
        wxSQLite3ResultSet rows = db_->ExecuteQuery(kSelectActivities);
        while (rows.NextRow()) {
            Poco::DateTime when;
            int tzd = 0;
            const std::string stamp = rows.GetStdString("TIMESTAMP");
            Poco::DateTime parsed;
            if (!stamp.empty() && Poco::DateTimeParser::tryParse("%Y-%m-%d %h:%M:%S", stamp, parsed, tzd)) when = parsed;
            out[rows.GetInt("ID", 0)] = Poco::DateTimeFormatter::format(when, format) + " : " +
                                        rows.GetStdString("MESSAGE") + " # " + std::to_string(rows.GetInt("TYPE", 0));
        }
        return true;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
        return false;
    }
}

void FsDB::clearActivities() {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        db_->ExecuteUpdate(kClearActivities);
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
    }
}

void FsDB::switchToMemory() {
    Poco::Mutex::ScopedLock lock(mutex_);
    forgetConfig();  // the rows are read again from wherever the database now lives
    dataVersion_ = -1;
    bool copied = false;
    try {
        if (db_) db_->Close();
        db_ = std::make_shared<wxSQLite3Database>();
        db_->Open(":memory:", "");
        copied = moveTablesToMemory(path_);
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
    }
    if (copied) {
        inMemory_.store(true);
        return;
    }
    if (!openDB(path_, "")) std::cout << " Failed opening DB at " + path_ + "\n";
}

bool FsDB::moveTablesToMemory(const std::string& path) {
    wxSQLite3StatementBuffer attach;
    attach.Format(kAttach, path.c_str());
    db_->ExecuteUpdate(attach);
    try {
        if (db_->TableExists("CONFIG", "T"))
            db_->ExecuteUpdate(kConfigFromFile);
        else
            db_->ExecuteUpdate(kCreateConfig);
        db_->ExecuteUpdate(kDropFileActivity);
        db_->ExecuteUpdate(kCreateActivity);
        db_->ExecuteUpdate(kCreateTrigger);
        if (db_->TableExists("VERSION", "T"))
            db_->ExecuteUpdate(kVersionFromFile);
        else
            db_->ExecuteUpdate(kCreateVersion);
        setVersionInfo(kSchemaVersion, "OK", "");
        dbLog().information("Copying tables from disk to memory...");
        if (doVersionUpdates() != kSchemaVersion) {
            db_->ExecuteUpdate(kDetach);
            return false;
        }
        db_->ExecuteUpdate(kDetach);
        dbLog().information("Done copying tables to memory.");
        return true;
    } catch (const wxSQLite3Exception&) {
        try {
            db_->ExecuteUpdate(kDetach);
        } catch (...) {
        }
        throw;
    }
}

void FsDB::setWriteBackHook(WriteBackHook hook) {
    Poco::Mutex::ScopedLock lock(mutex_);
    writeBackHook_ = std::move(hook);
}

void FsDB::stage(WriteBackStage s) {
    if (writeBackHook_) writeBackHook_(s);
}

void FsDB::syncTables() {
    if (!inMemory_.load()) return;
    Poco::Mutex::ScopedLock lock(mutex_);
    // The new copy is built beside the file and renamed over it in one step, so the file always
    // holds either the old or the new database, whatever interrupts us.
    const std::string temp = path_ + kTempSuffix;
    removeIfExists(temp);
    removeIfExists(temp + "-journal");
    dbLog().information("Copying tables from memory to disk...");
    bool attached = false;
    try {
        // Made private before the copy is written into it, so the file never holds the rows
        // readable to others, also not after the rename.
        if (!StaticUtils::makeFilePrivate(temp))
            throw WriteBackError{"cannot create " + temp + " for its owner alone: " + std::strerror(errno)};
        wxSQLite3StatementBuffer attach;
        attach.Format(kAttach, temp.c_str());
        db_->ExecuteUpdate(attach);
        attached = true;
        stage(WriteBackStage::Attached);
        db_->ExecuteUpdate(kConfigToFile);
        stage(WriteBackStage::ConfigCopied);
        db_->ExecuteUpdate(kActivityToFile);
        db_->ExecuteUpdate(kVersionToFile);
        db_->ExecuteUpdate(kDetach);
        attached = false;
        stage(WriteBackStage::CopyWritten);

        std::string error = syncToDisk(temp, O_RDONLY);
        if (!error.empty()) throw WriteBackError{error};
        if (std::rename(temp.c_str(), path_.c_str()) != 0)
            throw WriteBackError{"rename " + temp + ": " + std::strerror(errno)};
        stage(WriteBackStage::Renamed);
        error = syncToDisk(Poco::Path(path_).parent().toString(), O_RDONLY | O_DIRECTORY);
        if (!error.empty()) dbLog().warning(error);  // the rename is done; only its durability is in doubt
        dbLog().information("Done making changes to DB in disk.");
        return;
    } catch (const wxSQLite3Exception& e) {
        dbLog().error(e.GetMessage());
    } catch (const WriteBackError& e) {
        dbLog().error(e.message);
    }
    // The file was never touched: dropping the partial copy is the whole roll-back.
    if (attached) {
        try {
            db_->ExecuteUpdate(kDetach);
        } catch (const wxSQLite3Exception& e) {
            dbLog().error(e.GetMessage());
        }
    }
    removeIfExists(temp);
    removeIfExists(temp + "-journal");
    dbLog().information("Rolling back changes in database ...");
}

}  // namespace Zarvex
