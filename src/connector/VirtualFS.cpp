// Members of the translation archive, read under the store's mutex; not a view of the filesystem.

#include "connector/VirtualFS.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Glob.h>
#include <Poco/Logger.h>
#include <Poco/Zip/ZipStream.h>

#include <algorithm>
#include <stdexcept>

#include "common/ZVLog.h"

namespace Zarvex {

namespace {
constexpr std::size_t COPY_BLOCK = 8192;
// The archive is outside input and a member is inflated into memory whole: a catalogue is a few
// hundred KiB, so anything declaring more than this is refused before a byte is inflated.
constexpr Poco::UInt64 MAX_MEMBER_BYTES = 16u * 1024u * 1024u;
}  // namespace

VirtualFS::VirtualFS() = default;

VirtualFS::~VirtualFS() {
    Poco::Mutex::ScopedLock lock(mutex_);
    unload();
}

void VirtualFS::unload() {
    archivePath_.clear();
    archive_.reset();
    if (stream_) stream_->close();
    stream_.reset();
}

void VirtualFS::setArchive(const std::string& path) {
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!archivePath_.empty() && path == archivePath_) return;
    unload();

    bool exists = false;
    try {
        Poco::File file(path);
        exists = !path.empty() && file.exists() && file.isFile();
    } catch (const Poco::Exception&) {
        exists = false;
    }
    if (!exists) throw std::runtime_error("VFS Load Failed");

    // An unreadable file fails like a missing one, not with the file library's own exception.
    boost::shared_ptr<Poco::FileInputStream> stream;
    try {
        stream.reset(new Poco::FileInputStream(path, std::ios::in | std::ios::binary));
    } catch (const Poco::FileException&) {
        throw std::runtime_error("VFS Load Failed");
    }
    if (!stream->good()) throw std::runtime_error("VFS Load Failed");

    // A damaged archive raises the zip library's exception; nothing is kept loaded then.
    auto archive = boost::shared_ptr<Poco::Zip::ZipArchive>(new Poco::Zip::ZipArchive(*stream));
    if (!archive) throw std::runtime_error("VFS Load Failed");

    stream_ = stream;
    archive_ = archive;
    archivePath_ = path;
}

void VirtualFS::getArchiveMembers(std::list<std::string>& members, const std::string& pattern) {
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!archive_) return;
    Poco::Glob glob(pattern.empty() ? "*" : pattern);
    // The directory map is ordered by name, so the names come out ascending.
    for (auto it = archive_->fileInfoBegin(); it != archive_->fileInfoEnd(); ++it)
        if (glob.match(it->first)) members.push_back(it->first);
}

void VirtualFS::readFile(const std::string& name, std::ostringstream& stream, Poco::UInt32& size) {
    Poco::Mutex::ScopedLock lock(mutex_);
    if (!archive_ || !stream_) {
        Poco::Logger::get(ZVLoggers::VIRTUAL_FS)
            .error(std::string("readFile") + ": VFS is not loaded. Unable to read " + name);
        throw std::runtime_error("VFS Not Loaded");
    }
    auto header = archive_->findHeader(name);
    if (header == archive_->headerEnd()) throw std::runtime_error("VFS member not found: " + name);

    const Poco::UInt64 expected = header->second.getUncompressedSize();
    if (expected > MAX_MEMBER_BYTES) {
        Poco::Logger::get(ZVLoggers::VIRTUAL_FS)
            .error("readFile: " + name + " declares " + std::to_string(expected) + " bytes, more than the " +
                   std::to_string(MAX_MEMBER_BYTES) + " a member may hold");
        throw std::runtime_error("VFS member too large: " + name);
    }
    stream_->clear();
    Poco::Zip::ZipInputStream zin(*stream_, header->second, true);

    // Stop one byte past the recorded size: a member that inflates beyond it is refused without
    // being held in memory whole, and still reports the mismatch below.
    Poco::UInt64 written = 0;
    char buffer[COPY_BLOCK];
    while (written <= expected && zin) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<Poco::UInt64>(COPY_BLOCK, expected + 1 - written));
        zin.read(buffer, static_cast<std::streamsize>(want));
        const std::streamsize got = zin.gcount();
        if (got <= 0) break;
        stream.write(buffer, got);
        written += static_cast<Poco::UInt64>(got);
    }

    const std::size_t total = stream.str().size();
    size = static_cast<Poco::UInt32>(total);
    if (total != expected) {
        Poco::Logger::get(ZVLoggers::VIRTUAL_FS)
            .error("File: " + name + " size mismatch! Uncompressed :" + std::to_string(expected) +
                   "StreamSize: " + std::to_string(total));
        throw Poco::AssertionViolationException("size mismatch for " + name);
    }
}

}  // namespace Zarvex
