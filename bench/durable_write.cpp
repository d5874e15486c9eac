// The durable write by hand that folder_write is measured against: a temporary file in
// the target's folder, one write, fsync, rename, fsync of the folder. Prints the
// microseconds these take; reading the source is not timed. Usage: durable_write SRC DEST
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: durable_write SRC DEST\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    const std::filesystem::path dest = argv[2];
    const std::string tmp = (dest.parent_path() / ("." + dest.filename().string() + ".tmp"));
    const auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 &&
              ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    ok = ok && ::rename(tmp.c_str(), dest.c_str()) == 0;
    int dir = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    if (!ok) {
        std::perror("durable_write");
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(us));
}
