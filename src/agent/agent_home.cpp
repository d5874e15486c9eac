#include "agent/agent_home.hpp"

#include "agent/confinement.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

struct Identity {
    std::string name, email;
};

// `git config --global` as the user runs it: includes and the XDG file count.
Identity user_identity() {
    Identity id;
    auto git = platform::find_on_path("git");
    if (!git)
        return id;
    platform::SpawnOptions opts;
    opts.argv = {git->string(), "config", "--global", "--get-regexp", "^user\\.(name|email)$"};
    opts.pipe_stdout = true;
    auto child = platform::spawn(opts);
    if (!child)
        return id;
    std::string out;
    char buf[1024];
    for (ssize_t n; (n = ::read(child->stdout_fd.get(), buf, sizeof buf)) != 0;) {
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    platform::wait_exit(child->pid);
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string_view line(out.data() + at, (end == std::string::npos ? out.size() : end) - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.starts_with("user.name "))
            id.name = line.substr(10);
        else if (line.starts_with("user.email "))
            id.email = line.substr(11);
    }
    return id;
}

Result<void> private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(dir.string() + ": " + sys_error_text(ec.value()));
    if (::chmod(dir.c_str(), 0700) != 0)
        return fail(dir.string() + ": " + sys_error_text(errno));
    return {};
}

} // namespace

Result<AgentHome> prepare_agent_home() {
    auto cache = platform::cache_dir();
    if (!cache)
        return fail("no cache folder");
    AgentHome places{*cache / "agent-home", *cache / "agent-tmp"};
    for (const auto& dir : {places.home, places.tmp})
        TRY(private_dir(dir));
    const Identity id = user_identity();
    const fs::path gitconfig = places.home / ".gitconfig";
    const std::string text = identity_gitconfig(id.name, id.email);
    // The agent may have changed it: written whenever it differs, not at every start.
    if (auto now = platform::read_file(gitconfig); now && *now == text)
        return places;
    TRY(platform::write_file_atomic(gitconfig, places.home / ".gitconfig.tmp", text));
    return places;
}

} // namespace tovrin
