#pragma once

// FsDB is the settings database, not a database of files: settings rows (CONFIG), a short activity
// log (ACTIVITY) and the schema version (VERSION) in one SQLite file "zvd2.sq" in the data folder,
// optionally worked on in memory and written back on request.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/SqliteDB.h"

namespace Zarvex {

/// Shared by all threads; every database operation runs under the recursive mutex and absorbs
/// database errors (logged to "ZVCbfs" at error priority), returning its failure value. Settings
/// rows once read are answered from memory: checked against outside writes to the file whenever
/// the database is free, and served as last known while the activity log is being written.
class FsDB : public SqliteDB {
public:
    /// The process's database on StaticUtils::getDBPath(), made on first use. Any thread.
    static FsDB& instance();

    /// Opens the database at getDBPath() (prints " Failed opening DB at <path>" on failure).
    FsDB();
    /// The same on `path`; for tools and tests that need a database of their own.
    explicit FsDB(const std::string& path);
    ~FsDB() override = default;

    bool initDB() override;

    bool setVersionInfo(int id, const std::string& status, const std::string& notes);
    /// VERSIONID of the first VERSION row, -1 when none or on error.
    int getVersionInfo(std::string& status, std::string& notes);
    int doVersionUpdates();

    /// VALUE of the row, `defaultValue` when there is none or on error, "" for NULL.
    std::string getConfigValue(const std::string& key, const std::string& name, const std::string& defaultValue);
    bool doesConfigExist(const std::string& key, const std::string& name);
    /// Updates the row when it exists, else inserts it. False on a database error.
    bool setConfigValue(const std::string& key, const std::string& name, const std::string& value);

    bool addActivityMessage(const std::string& text, int type);
    /// The same for several messages in one transaction (one write to the disk, not one each).
    bool addActivityMessages(const std::vector<std::pair<std::string, int>>& messages);
    /// Adds "<time> : <message> # <type>" per row under its ID; `out` is not cleared.
    bool getActivities(std::map<int, std::string>& out);
    void clearActivities();

    /// Moves the database into memory; stays on the file when the copy fails.
    void switchToMemory();
    bool moveTablesToMemory(const std::string& path);
    /// In memory mode, writes the memory tables to a new copy beside the file and renames it over
    /// the file in one step; a failure leaves the file as it was. No-op in file mode.
    void syncTables();

    bool isInMemory() const { return inMemory_.load(); }
    const std::string& path() const { return path_; }

    /// Points of a write-back at which tests may stop the process.
    enum class WriteBackStage { Attached, ConfigCopied, CopyWritten, Renamed };
    using WriteBackHook = std::function<void(WriteBackStage)>;
    /// Called at each stage of every later write-back, under the mutex. For tests.
    void setWriteBackHook(WriteBackHook hook);

private:
    void open();
    void recoverLeftoverCopy();
    void stage(WriteBackStage s);

    /// Remembered CONFIG rows (nullopt: no such row). Reads are on every file operation's path
    /// and must not wait behind the activity log's writes to the disk; every write goes through
    /// setConfigValue, which keeps this in step.
    std::optional<std::optional<std::string>> cachedConfig(const std::string& key, const std::string& name);
    void rememberConfig(const std::string& key, const std::string& name, std::optional<std::string> value);
    void forgetConfig();
    /// Under mutex_: forgets the remembered rows when another connection wrote to the file since
    /// the last look (SQLite's data_version moves only for other connections' writes).
    void noticeOutsideWrites();
    /// Under mutex_: whether the file and its write-ahead log are as at the last look, and were
    /// already then too old for a later write to leave their times unchanged.
    bool filesUnchanged();

    const std::string path_;
    std::mutex configCacheMutex_;  // a leaf, taken with or without mutex_
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> configCache_;
    int dataVersion_ = -1;  // guarded by mutex_
    /// What the last look at data_version saw of the file and its log (guarded by mutex_);
    /// filesTrusted_ only when both were older than the margin at that look.
    struct FileMark {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const FileMark& o) const;
    };
    FileMark fileMark_, logMark_;
    long long markedAt_ = 0;  // wall clock, ns
    bool filesTrusted_ = false;
    std::atomic<bool> inMemory_{false};  // written under mutex_, read by syncTables before it
    WriteBackHook writeBackHook_;         // guarded by mutex_
};

}  // namespace Zarvex
