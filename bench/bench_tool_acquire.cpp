// Acquiring a 100 MiB tool bundle from a loopback server (download, digest, unpack)
// against curl -s URL | tee >(sha256sum) | tar xz in the same run.
#include "agent/acquire_tool.hpp"
#include "agent/download.hpp"
#include "core/json.hpp"
#include "http_server.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <cstring>
#include <random>

using namespace tovrin;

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
    double ours = bench::median_seconds(3, [&] {
        std::filesystem::remove(marker);
        if (!acquire_tool("ffmpeg"))
            std::puts("acquire_tool failed");
    });
    std::filesystem::create_directories(dir / "ref");
    std::string cmd = "bash -c 'cd " + (dir / "ref").string() +
                      " && curl -s http://localhost:3100/dl/tools/b.tar.gz | tee >(sha256sum "
                      ">/dev/null) | tar xz'";
    double ref = bench::median_seconds(3, [&] { (void)std::system(cmd.c_str()); });
    bench::report("acquire_tool 100 MiB bundle (vs curl|tar)", ours, ref, "s", "(target <= 1.2)");
}
