#pragma once
// What every confinement test shares: the session's variables, the level under test, and
// looks at files and processes from outside the sandbox.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tovrin::test::confined {

namespace fs = std::filesystem;

inline std::string env(const char* name) {
    const char* v = std::getenv(name); // NOLINT(concurrency-mt-unsafe)
    return v ? v : "";
}

inline const fs::path home = env("HOME");
inline const std::string level = env("CONF_LEVEL"); // full, landlock, landlock4
inline bool full() {
    return level == "full";
}

inline std::string digest(const fs::path& p) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(p, ec)))
        return "dir";
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return "absent";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of /proc, empty when its process ends while it is read (a stream would throw).
inline std::string read_proc(const fs::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// Every process whose command line contains `marker`.
inline std::vector<pid_t> processes_with(const std::string& marker) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string cmd = read_proc(e.path() / "cmdline");
        if (cmd.find(marker) != std::string::npos)
            out.push_back(std::stoi(name));
    }
    return out;
}

inline char process_state(pid_t pid) {
    const std::string all = read_proc("/proc/" + std::to_string(pid) + "/stat");
    auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// As the app: starts a runner in `dir`, has it run `cmd`, writes `ready` and waits to be
// killed (git_sweep_test.cpp).
[[noreturn]] void play_app_planting(const std::string& dir, const std::string& cmd,
                                    const std::string& ready);

} // namespace tovrin::test::confined
