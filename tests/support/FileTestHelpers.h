#pragma once

// File helpers every test folder shares: a throw-away folder, whole-file read and write, and test
// contents whose bytes differ from offset to offset (so a shifted or repeated block shows up).
// Header-only and free of GoogleTest, so the transfer bench uses them too.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace zvtest {

/// A fresh folder under the system's temporary folder, removed with everything in it on destruction
/// (links inside are removed, never followed). mode 0755 lets an unprivileged test user pass
/// through it, as the helper's tests need.
class TempDir {
public:
    explicit TempDir(mode_t mode = 0700) {
        std::string templ = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
        path_ = templ;
        if (mode != 0700 && ::chmod(templ.c_str(), mode) != 0)
            throw std::runtime_error("cannot set the temporary folder's mode");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    /// The path of `name` inside the folder, as text.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

/// size bytes that vary with the offset; another seed gives other contents of the same size.
inline std::string patternBytes(std::size_t size, int seed = 0) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
    return data;
}

/// n pseudo-random bytes, the same for the same seed.
inline std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

/// The names in a folder (none when it cannot be listed).
inline std::set<std::string> names(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

/// The whole file, "" when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces the file's contents by data, creating missing parent folders.
inline void writeWholeFile(const std::filesystem::path& path, const std::string& data) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace zvtest
