#include "apps/orventup/file_digest.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "firmware/srecord.h"
#include "pc/dos.h"

namespace {

// One read of the file: memory for the digest is this and nettle's own context.
constexpr size_t CHUNK_SIZE = 64 * 1024;

std::string dos_path_kept;
FileFacts facts_kept;

std::string hex_of(const uint8_t* bytes, size_t size) {
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

// The size and digest of what the descriptor holds, read to its end in chunks; false when a read
// fails.
bool digest_of(int fd, int64_t& size, std::string& sha256) {
    sha256_ctx context;
    sha256_init(&context);
    static uint8_t chunk[CHUNK_SIZE];
    size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        sha256_update(&context, static_cast<size_t>(n), chunk);
        size += n;
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    sha256 = hex_of(digest, sizeof digest);
    return true;
}

}  // namespace

FileFacts file_facts(const char* dos_path) {
    FileFacts facts;
    const std::string host = pc::dos_host_path(dos_path);
    if (host.empty()) return facts;
    std::error_code failed;
    facts.path = std::filesystem::absolute(host, failed).lexically_normal().string();
    if (failed) facts.path = host;
    const int fd = ::open(facts.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return facts;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > static_cast<off_t>(RECORD_FILE_MAX_BYTES)) {
            // The program's check refused it unread; the report does not read it either.
            facts.size = st.st_size;
        } else if (!digest_of(fd, facts.size, facts.sha256)) {
            facts.size = -1;
            facts.sha256.clear();
        }
    }
    ::close(fd);
    return facts;
}

void file_facts_keep(const char* dos_path) {
    dos_path_kept = dos_path;
    facts_kept = file_facts(dos_path);
}

FileFacts file_facts_of_pass(const char* dos_path) {
    const bool kept = !dos_path_kept.empty() && dos_path_kept == dos_path;
    FileFacts facts = kept ? facts_kept : file_facts(dos_path);
    dos_path_kept.clear();
    facts_kept = FileFacts{};
    return facts;
}
