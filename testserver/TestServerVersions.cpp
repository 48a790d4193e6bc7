// The stand-in's version store: every commit over an existing file keeps the replaced bytes as a
// version, listed after the live file; versions can be downloaded, deleted and made live.

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "testserver/TestServerImpl.h"

namespace fs = std::filesystem;

namespace zvtest {

namespace {

std::string mtimeText(const fs::path& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? detail::timeText(st.st_mtime) : "";
}

bool readAll(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    bytes = out.str();
    return static_cast<bool>(in) || in.eof();
}

}  // namespace

std::optional<StoredVersion> TestServer::Impl::liveAsVersion(const Resolved& target, const std::string& user) const {
    std::error_code ec;
    if (target.isRoot() || !fs::is_regular_file(target.local, ec)) return std::nullopt;
    StoredVersion v;
    if (!readAll(target.local, v.bytes)) return std::nullopt;
    v.filename = target.parts.back();
    v.createdon = mtimeText(target.local);
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto creator = liveCreators_.find(target.serverPath);
    v.createdby = creator != liveCreators_.end() ? creator->second : user;
    return v;
}

void TestServer::Impl::keepVersion(const std::string& serverPath, StoredVersion version, const std::string& newCreator) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (version.fileid.empty()) version.fileid = "v" + std::to_string(nextVersionId_++);
    if (version.createdon.empty()) version.createdon = detail::timeText(std::time(nullptr));
    auto& list = versions_[serverPath];
    list.insert(list.begin(), std::move(version));
    if (!newCreator.empty()) liveCreators_[serverPath] = newCreator;
}

std::optional<Reply> TestServer::Impl::onVersionRequest(Call& c) {
    const std::string& p = c.req.path;
    if (p != "/core/getversions" && p != "/core/downloadversionedfile" && p != "/core/deleteversion" &&
        p != "/core/makeversionlive")
        return std::nullopt;
    if (c.user.empty()) return unauthorized();
    const bool download = p == "/core/downloadversionedfile";
    const std::string name = c.value("filename"), fileid = c.value("fileid");
    Resolved item = resolve(c.value("filepath") + "/" + name, c.user);
    if (!item.ok() && (p == "/core/getversions" || fileid == "live")) return refuse(item.error, download ? 403 : 200);
    if (!item.ok() || !fs::is_regular_file(item.local)) {
        // A kept version may be listed under a name of its own: find it by id within the folder.
        Resolved folder = resolve(c.value("filepath"), c.user);
        if (!folder.ok()) return refuse(folder.error, download ? 403 : 200);
        std::string found;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            for (const auto& [path, kept] : versions_)
                for (const StoredVersion& v : kept)
                    if (v.fileid == fileid && path.rfind(folder.serverPath + "/", 0) == 0 &&
                        path.find('/', folder.serverPath.size() + 1) == std::string::npos)
                        found = path;
        }
        if (!found.empty()) item = resolve(found, c.user);
    }
    if (!item.ok()) return refuse(item.error, download ? 403 : 200);
    std::error_code ec;
    const bool exists = !item.isRoot() && fs::is_regular_file(item.local, ec);
    if (!exists) return refuse("File not found", download ? 404 : 200);

    if (p == "/core/getversions") {
        std::vector<Fields> records;
        std::lock_guard<std::mutex> lock(stateMutex_);
        const auto& kept = versions_[item.serverPath];
        auto creator = liveCreators_.find(item.serverPath);
        records.push_back({{"versionnumber", std::to_string(kept.size() + 1)},
                           {"size", std::to_string(fs::file_size(item.local, ec))},
                           {"createdon", mtimeText(item.local)},
                           {"createdby", creator != liveCreators_.end() ? creator->second : c.user},
                           {"versionedon", mtimeText(item.local)},
                           {"filename", name},
                           {"fileid", "live"}});
        for (std::size_t i = 0; i < kept.size(); ++i)
            records.push_back({{"versionnumber", std::to_string(kept.size() - i)},
                               {"size", std::to_string(kept[i].bytes.size())},
                               {"createdon", kept[i].createdon},
                               {"createdby", kept[i].createdby},
                               {"versionedon", kept[i].createdon},
                               {"filename", kept[i].filename},
                               {"fileid", kept[i].fileid}});
        return xmlReply(recordsXml("versions", "version", records, {{{"total", std::to_string(records.size())}}}));
    }

    if (download && fileid == "live") {
        std::shared_ptr<const OpenFile> file = OpenFile::open(item.local);
        if (!file) return refuse("File not found", 404);
        Reply r;
        r.fileLength = file->size;
        r.file = std::move(file);
        r.contentType = "application/octet-stream";
        return r;
    }
    if (fileid == "live") return refuse("The live version cannot be deleted");

    std::lock_guard<std::mutex> fsLock(fsMutex_);
    StoredVersion chosen;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto& kept = versions_[item.serverPath];
        auto it = std::find_if(kept.begin(), kept.end(), [&](const StoredVersion& v) { return v.fileid == fileid; });
        if (it == kept.end()) return refuse("No such version", download ? 404 : 200);
        if (download) {
            Reply r;
            r.body = it->bytes;
            r.contentType = "application/octet-stream";
            return r;
        }
        chosen = *it;
        if (p == "/core/deleteversion") {
            kept.erase(it);
            return succeed("Version deleted");
        }
    }
    // Make live: the chosen bytes replace the live file, whose bytes are dropped, and the chosen
    // version leaves the history.
    std::string tmpName;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        tmpName = ".zvversion-" + randomHex(8) + ".part";
    }
    const fs::path tmp = item.local.parent_path() / tmpName;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(chosen.bytes.data(), static_cast<std::streamsize>(chosen.bytes.size()));
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return refuse("The version could not be stored");
        }
    }
    fs::rename(tmp, item.local, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        return refuse("The version could not be stored");
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto& kept = versions_[item.serverPath];
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const StoredVersion& v) { return v.fileid == fileid; }),
               kept.end());
    liveCreators_[item.serverPath] = chosen.createdby;
    return succeed("Version made live");
}

// ---- control API ----

std::vector<StoredVersion> TestServer::versions(const std::string& serverPath) const {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    auto it = impl_->versions_.find(r.serverPath);
    return it == impl_->versions_.end() ? std::vector<StoredVersion>{} : it->second;
}

std::string TestServer::addVersion(const std::string& serverPath, StoredVersion version) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    if (version.filename.empty() && !r.isRoot()) version.filename = r.parts.back();
    impl_->keepVersion(r.serverPath, version, "");
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    return impl_->versions_[r.serverPath].front().fileid;
}

void TestServer::setAccessDetail(const std::string& serverPath, const std::string& key, const std::string& value) {
    Resolved r = impl_->resolve(serverPath, "");
    if (!r.ok()) throw std::invalid_argument("zvtestserver: " + r.error);
    std::lock_guard<std::mutex> lock(impl_->stateMutex_);
    impl_->accessDetails_[r.serverPath][key] = value;
}

}  // namespace zvtest
