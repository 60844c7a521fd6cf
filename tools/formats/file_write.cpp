/*
 * Writes bytes straight to a path, or into a temporary first that is then renamed over the target.
 */
#include "formats/file_write.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

bool file_write_bytes(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed
    // even after a failed write.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool file_replace_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return file_write_bytes(path.c_str(), bytes);
    std::string temporary = path + ".tmp";
    if (file_write_bytes(temporary.c_str(), bytes) && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // Saved because remove may overwrite errno.
    int reason = errno;
    std::remove(temporary.c_str());
    errno = reason;
    return false;
}
