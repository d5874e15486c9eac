// Acquiring a 100 MiB tool bundle from a loopback server (download, digest, unpack)
// against curl -s URL | tee >(sha256sum) | tar xz in the same run; and the same
// acquisition with progress reported to a sink against none.
#include "agent/acquire_tool.hpp"
#include "agent/download.hpp"
#include "core/json.hpp"
#include "core/progress.hpp"
#include "http_server.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <atomic>
#include <cstring>
#include <random>

using namespace tovrin;
using namespace tovrin::agent;

namespace {

class CountingSink : public ProgressSink {
public:
    void started(uint64_t, const std::string&) override {}
    void advanced(uint64_t, uint64_t, std::optional<uint64_t>) override { ++updates; }
    void finished(uint64_t, const std::string&) override {}
    std::atomic<int> updates{0};
};

} // namespace

int main() {
    test::TempDir dir;
    std::mt19937_64 rng(1);
    std::string blob(100 << 20, '\0');
    for (size_t i = 0; i + 8 <= blob.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(&blob[i], &v, 8);
    }
    const std::string bundle = test::make_tar_gz({{"tool/blob.bin", blob}});
    blob.clear();
    test::HttpServer http(3100);
    http.serve(
        "/dl/tools/manifest.json",
        json{{"ffmpeg-linux-x64", {{"file", "b.tar.gz"}, {"sha256", sha256_hex(bundle)}}}}.dump());
    http.serve("/dl/tools/b.tar.gz", bundle);
    http.start();
    ::setenv("TOVRIN_DEV", "1", 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const auto marker = dir / "data" / "ru.tovrin.app" / "bin" / "ffmpeg" / ".ok";
    auto acquire = [&] {
        std::filesystem::remove(marker);
        if (!acquire_tool("ffmpeg"))
            std::puts("acquire_tool failed");
    };
    double ours = bench::median_seconds(3, acquire);

    // Runs alternate, each side first in turn, so that drift in the machine's load and the
    // cost of clearing the previous folder touch both sides alike.
    CountingSink sink;
    constexpr int pairs = 10;
    std::vector<double> with_progress, without;
    auto run = [&](bool on) {
        set_progress_sink(on ? &sink : nullptr);
        (on ? with_progress : without).push_back(bench::seconds(acquire));
        set_progress_sink(nullptr);
    };
    for (int i = 0; i < pairs; ++i) {
        run(i % 2 == 0);
        run(i % 2 != 0);
    }
    bench::report("acquire_tool 100 MiB, progress on (vs off)",
                  bench::percentile(with_progress, 0.5), bench::percentile(without, 0.5), "s",
                  "(target <= 1.02; " + std::to_string(sink.updates.load() / pairs) +
                      " updates a run)");

    std::filesystem::create_directories(dir / "ref");
    std::string cmd = "bash -c 'cd " + (dir / "ref").string() +
                      " && curl -s http://localhost:3100/dl/tools/b.tar.gz | tee >(sha256sum "
                      ">/dev/null) | tar xz'";
    double ref = bench::median_seconds(3, [&] { (void)std::system(cmd.c_str()); });
    bench::report("acquire_tool 100 MiB bundle (vs curl|tar)", ours, ref, "s", "(target <= 1.2)");
}
