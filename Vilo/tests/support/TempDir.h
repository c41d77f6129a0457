// SPDX-License-Identifier: GPL-3.0-or-later
// A directory of its own for each test, removed afterwards, and whole-file reading and writing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vilo::testing {

// Gives each test its own directory and removes it with everything inside when the object is
// destroyed.
class TempDir {
public:
    // mkdtemp replaces the XXXXXX in place in the buffer, so on success pattern holds the created
    // path. On failure path_ stays empty and operator/ yields "/name".
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vilo-files-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    // Uses the error_code overload so a failed removal can't throw from the destructor.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that two objects never remove the same directory.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Creates any missing parent directories, then truncates. bytes.size() is written, so embedded NUL
// bytes are kept.
inline void WriteBytes(const std::string &path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing or unreadable file reads as an empty string rather than an error.
inline std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vilo::testing
