#pragma once

// Small file helpers of the transfer tests: whole-file read and write, and test contents whose
// bytes differ from offset to offset (so a shifted or repeated block shows up).

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace zvtest {

/// size bytes that vary with the offset; another seed gives other contents of the same size.
inline std::string patternBytes(std::size_t size, int seed = 0) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
    return data;
}

/// The whole file, "" when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Replaces the file's contents by data.
inline void writeWholeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace zvtest
