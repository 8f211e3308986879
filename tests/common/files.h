#pragma once
// Whole-file reads and writes for tests: bytes in, bytes out, no text-mode
// translation.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vq::test {

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Replaces the file with `bytes` (creating its folders) and gives it `mode`.
void write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace vq::test
