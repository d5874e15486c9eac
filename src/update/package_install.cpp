/*
 * Downloads an update package, verifies its signature, writes it to the download directory and has
 * PackageKit install it while progress is reported. The steps run in that order and a failure ends
 * the sequence, so a package that does not verify is never written to disk.
 */
#include "update/package_install.hpp"

#include "agent/download.hpp"
#include "core/log.hpp"
#include "core/progress.hpp"
#include "platform/dirs.hpp"
#include "platform/fetch.hpp"
#include "update/minisign.hpp"
#include "update/packagekit.hpp"

#include <system_error>
#include <vector>

namespace tovrin::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* install_label = "Установка обновления Tovrin";

// Removes the files when it goes, so no path out of here leaves one behind.
struct RemovedAtEnd {
    std::vector<fs::path> files;
    ~RemovedAtEnd() {
        std::error_code ec;
        // The error_code overload does not throw on a file system error, which would end the
        // process in a destructor; a file that was never made is no error.
        for (const auto& f : files)
            fs::remove(f, ec);
    }
};

} // namespace

Result<void> install_package(const std::string& url, const std::string& signature,
                             const std::string& pubkey) {
    auto fetched = TRY(platform::fetch_from(url, "Загрузка обновления Tovrin"));
    log::info("package downloaded from " + fetched.url + ": " +
              std::to_string(fetched.body.size()) + " bytes");
    const std::string& bytes = fetched.body;
    TRY(minisign_verify(pubkey, signature, bytes));
    auto dir = TRY(agent::download_directory());
    const fs::path package = dir / "tovrin-update.deb";
    const fs::path partial = dir / "tovrin-update.deb.part";
    // Declared before the write, so a partial file from a failed write is removed too.
    RemovedAtEnd cleanup{{package, partial}};
    // PackageKit's daemon, not this user, opens the file.
    if (auto saved = platform::write_file_atomic(package, partial, bytes, 0644); !saved)
        return saved;
    ProgressReport report(install_label);
    auto installed = packagekit_install(
        package, [&report](unsigned percent) { report.advance_percent(percent); });
    report.finish(installed ? "" : installed.error());
    return installed;
}

} // namespace tovrin::update
