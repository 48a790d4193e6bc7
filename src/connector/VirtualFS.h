#pragma once

// A zip archive presented as a read-only file store: the translation catalogues ship in one
// ("translationsdc.zip"). Despite the name it never reads the filesystem beyond that one archive
// file: every "file" it lists or reads is a member of the loaded archive.

#include <Poco/FileStream.h>
#include <Poco/Mutex.h>
#include <Poco/Zip/ZipArchive.h>

#include <boost/shared_ptr.hpp>

#include <list>
#include <sstream>
#include <string>

namespace Zarvex {

/// One loaded archive at a time; every member operation takes the instance's mutex, so one loaded
/// archive may be read from several threads. Failures are thrown as standard exceptions.
class VirtualFS {
public:
    /// Nothing loaded.
    VirtualFS();
    /// Closes the archive's file stream.
    ~VirtualFS();
    VirtualFS(const VirtualFS&) = delete;
    VirtualFS& operator=(const VirtualFS&) = delete;

    /// Loads the zip archive at path; the path already loaded is kept as it is. Throws
    /// std::runtime_error "VFS Load Failed" (or the zip library's exception for a damaged archive),
    /// after which nothing is loaded.
    void setArchive(const std::string& path);

    /// Appends, in ascending order, the names of the archive's members that match the glob pattern
    /// ("*" when empty). Appends nothing when no archive is loaded.
    void getArchiveMembers(std::list<std::string>& members, const std::string& pattern = "");

    /// Inflates the member named exactly name into stream and sets size to the stream's whole
    /// length. Throws "VFS Not Loaded", a runtime_error for a missing member or one declaring more
    /// than 16 MiB, or Poco::AssertionViolationException when the inflated size is not the
    /// recorded one (never inflating more than one byte past it).
    void readFile(const std::string& name, std::ostringstream& stream, Poco::UInt32& size);

private:
    void unload();

    std::string archivePath_;                          // empty while nothing is loaded
    boost::shared_ptr<Poco::Zip::ZipArchive> archive_;
    boost::shared_ptr<Poco::FileInputStream> stream_;  // open while the archive is loaded
    Poco::Mutex mutex_;                                // guards the three members above
};

}  // namespace Zarvex
