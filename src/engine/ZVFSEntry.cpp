#include "engine/ZVFSEntry.h"

#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <mutex>

namespace Zarvex {

namespace {
thread_local ZVError t_failure = ZVError::None;

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::function<Poco::Timestamp()>& clockOverride() {
    static std::function<Poco::Timestamp()> c;
    return c;
}
}  // namespace

void ZVFailure::set(ZVError error) {
    if (t_failure == ZVError::None) t_failure = error;
}
ZVError ZVFailure::take() {
    ZVError e = t_failure;
    t_failure = ZVError::None;
    return e;
}
void ZVFailure::clear() { t_failure = ZVError::None; }

std::shared_ptr<InPayload> InPayload::journalCopy() const {
    auto c = std::make_shared<InPayload>();
    c->op = op;
    c->path = path;
    c->toPath = toPath;
    c->skip = skip;
    c->size = size;
    c->offset = offset;
    c->serverDone = serverDone;
    return c;
}

bool ZVFSEntry::isWriteable() const {
    if (!record) return false;
    auto it = record->find(CANUPLOAD_KEY);
    return it == record->end() || it->second == "1";
}

bool ZVFSEntry::isFolder() const { return value(TYPE_KEY) == DIR_TYPE_VALUE; }

std::string ZVFSEntry::value(const std::string& key) const {
    if (!record) return "";
    auto it = record->find(key);
    return it == record->end() ? std::string() : it->second;
}

void ZVFSDirectory::addChild(const ZVFSEntryPtr& child, const std::string& name) {
    if (!name.empty()) byName_[name] = children_.size();
    children_.push_back(child);
    populated = true;
}

ZVFSEntryPtr ZVFSDirectory::child(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : children_[it->second];
}

void ZVFSDirectory::setChild(const std::string& name, const ZVFSEntryPtr& child) {
    auto it = byName_.find(name);
    if (it == byName_.end()) {
        byName_.emplace(name, children_.size());
        children_.push_back(child);
    } else {
        children_[it->second] = child;
    }
}

void ZVFSDirectory::removeChild(const std::string& name) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return;
    const std::size_t at = it->second;
    byName_.erase(it);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [key, position] : byName_)
        if (position > at) --position;
}

ZVFSEntryList ZVFSDirectory::takeChildren() {
    ZVFSEntryList gone;
    gone.swap(children_);
    byName_ = {};  // the buckets too, not only the nodes
    return gone;
}

bool ZVFSDirectory::isStale() const {
    if (!populated || !record) return true;
    const std::string name = value(NAME_KEY);
    if (now() - lastRefresh < STALE_AFTER_US) {
        ZVLog("isStale", LEVEL_DEBUG) << " : " << name << " %%%%%%%%%%% REUSE cache %%%%%%%%%%%" << std::endl;
        return false;
    }
    ZVLog("isStale", LEVEL_DEBUG) << " : " << name << " ############ REFRESH cache ##########" << std::endl;
    return true;
}

void ZVFSDirectory::setClockForTests(std::function<Poco::Timestamp()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex());
    clockOverride() = std::move(clock);
}

Poco::Timestamp ZVFSDirectory::now() {
    std::lock_guard<std::mutex> lock(clockMutex());
    return clockOverride() ? clockOverride()() : Poco::Timestamp();
}

}  // namespace Zarvex
