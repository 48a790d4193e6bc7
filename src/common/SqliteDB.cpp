#include "common/SqliteDB.h"

#include <Poco/Logger.h>

#include "common/ZVLog.h"

namespace Zarvex {

bool SqliteDB::openDB(const std::string& file, const std::string& key) {
    Poco::Mutex::ScopedLock lock(mutex_);
    try {
        if (db_) db_->Close();
        db_ = std::make_shared<wxSQLite3Database>();
        db_->Open(file, key);
        return initDB();
    } catch (const wxSQLite3Exception& e) {
        Poco::Logger::get(ZVLoggers::ZVCBFS).error(e.GetMessage());
        return false;
    }
}

}  // namespace Zarvex
