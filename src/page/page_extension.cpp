#include "page/page_extension.hpp"

#include "core/config.hpp"
#include "core/env.hpp"
#include "platform/unique_fd.hpp"
#include "webext/protocol.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char tovrin_webext_blob[];
extern "C" const char tovrin_webext_blob_end[];

namespace tovrin::page {

namespace {

constexpr const char* module_name = "tovrin-webext.so";

// The length is the distance between the two symbols, so the second must mark the byte just past
// the last one. The view points into the executable's own image and stays valid for the whole run.
std::string_view blob() {
    return {tovrin_webext_blob, static_cast<size_t>(tovrin_webext_blob_end - tovrin_webext_blob)};
}

std::string digest_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    // Keeps 16 of the 64 hex digits, that is the first 8 bytes of the digest: enough for a folder
    // name, while holds_blob compares the full contents.
    return {hex, 16};
}

// Reads errno itself, so call it straight after the failed call, before anything else can change
// it.
std::unexpected<std::string> os_fail(const std::string& what) {
    return fail(what + ": " + sys_error_text(errno));
}

// A folder of ours that only we can enter: made 0700 when missing, refused when it is a
// link or someone else's, tightened when it is ours but open to others.
Result<platform::UniqueFd> private_dir(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return os_fail(std::string("mkdir ") + name);
    platform::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return os_fail(std::string("open ") + name);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return os_fail("stat");
    if (st.st_uid != ::geteuid())
        return fail(std::string(name) + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return os_fail("chmod");
    return fd;
}

bool holds_blob(int dir) {
    platform::UniqueFd fd(::openat(dir, module_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    const auto want = blob();
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) != want.size())
        return false;
    std::string have(want.size(), '\0');
    size_t got = 0;
    while (got < have.size()) {
        ssize_t n = ::read(fd.get(), have.data() + got, have.size() - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return have == want;
}

// WebKit loads every module in the folder: nothing but ours may be there.
void remove_strays(int dir) {
    platform::UniqueFd copy(::dup(dir));
    DIR* d = copy ? ::fdopendir(copy.release()) : nullptr;
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) { // NOLINT(concurrency-mt-unsafe): our own stream
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && name != module_name)
            ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(d);
}

Result<void> write_blob(int dir) {
    const std::string tmp = std::string(module_name) + ".part" + std::to_string(::getpid());
    platform::UniqueFd fd(
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return os_fail("write extension");
    if (auto w = platform::write_all(fd.get(), blob()); !w)
        return w;
    fd.reset();
    if (::renameat(dir, tmp.c_str(), dir, module_name) != 0)
        return os_fail("rename extension");
    return {};
}

} // namespace

Result<std::string> install_page_extension() {
    if (sodium_init() < 0)
        return fail("libsodium");
    const std::string runtime = g_get_user_runtime_dir();
    platform::UniqueFd base(::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base)
        return os_fail(runtime);
    const std::string id(config::identifier);
    auto app = private_dir(base.get(), id.c_str());
    if (!app)
        return fail(app.error());
    const std::string leaf = "webext-" + digest_hex(blob());
    auto dir = private_dir(app->get(), leaf.c_str());
    if (!dir)
        return fail(dir.error());
    remove_strays(dir->get());
    if (!holds_blob(dir->get())) {
        auto written = write_blob(dir->get());
        // Another instance starting at the same time may have put it there first.
        if (!holds_blob(dir->get()))
            return fail(written ? "extension does not match" : written.error());
    }
    return runtime + "/" + id + "/" + leaf;
}

void use_page_extension(WebKitWebContext* web, const std::string& folder) {
    struct Setup {
        std::string folder;
    };
    // Read-only, so that a sandboxed web process can load it and change nothing there.
    webkit_web_context_add_path_to_sandbox(web, folder.c_str(), TRUE);
    // Owned by the signal connection: the destroy callback below deletes it when the handler goes
    // away, so the folder text outlives this call.
    auto* setup = new Setup{folder};
    g_signal_connect_data(
        web, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
            auto* s = static_cast<Setup*>(data);
            webkit_web_context_set_web_extensions_directory(context, s->folder.c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(
                context, g_variant_new(webext::init_format, dev_mode()));
        }),
        setup, [](gpointer data, GClosure*) { delete static_cast<Setup*>(data); },
        static_cast<GConnectFlags>(0));
}

} // namespace tovrin::page
