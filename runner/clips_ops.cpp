// clips mode: probing and cutting media with ffmpeg, inside the folder only.
#include "ops.hpp"
#include "run_command.hpp"

#include "core/env.hpp"

#include <cstdlib>
#include <re2/re2.h>

namespace runner {

namespace fs = std::filesystem;

namespace {

// Looked up again for each request. An empty string stands for "not found", and probe and cut
// check for it before running anything.
std::string ffmpeg_path() {
    return configured_program("TOVRIN_FFMPEG", "ffmpeg").value_or("");
}

// A relative path that stays inside the folder.
std::optional<fs::path> inside(const Setup& setup, const json& req, const char* name) {
    if (!req.contains(name) || !req[name].is_string())
        return std::nullopt;
    fs::path rel = req[name].get<std::string>();
    if (rel.empty() || rel.is_absolute())
        return std::nullopt;
    // Compares whole path parts, not text: "a/../b" is refused although it would end up inside,
    // while "a..b" passes.
    for (const auto& part : rel)
        if (part == "..")
            return std::nullopt;
    return setup.root / rel;
}

// Turns a JSON time into an ffmpeg argument: the number 1.5 becomes "1.500000", and a string such
// as "00:01:30" goes through as it is. Other types, null included, give "", which cut reports as
// missing.
std::string seconds_text(const json& v) {
    if (v.is_number())
        return std::to_string(v.get<double>());
    if (v.is_string())
        return v.get<std::string>();
    return "";
}

json probe(const Setup& setup, const json& req) {
    auto input = inside(setup, req, "input");
    if (!input)
        return failure("probe: \"input\" must be a path inside the folder");
    std::string ffmpeg = ffmpeg_path();
    if (ffmpeg.empty())
        return failure("probe: ffmpeg not found");
    // Without an output file ffmpeg prints the input's details and exits with an error, so the
    // exit code is not checked here; finding the Duration line decides success.
    auto ran = run_command({ffmpeg, "-hide_banner", "-i", input->string()}, setup.root, 60000);
    if (!ran)
        return failure("probe: " + ran.error());
    int h = 0, m = 0;
    double s = 0;
    // "Duration: 00:01:02.50" gives h=0, m=1, s=2.5 and so 62.5 seconds. "Duration: N/A" does not
    // match, and ffmpeg's own text becomes the error.
    if (!RE2::PartialMatch(ran->out, R"(Duration: (\d+):(\d+):(\d+(?:\.\d+)?))", &h, &m, &s))
        return failure("probe: " + tovrin::lossy_utf8(ran->out));
    return json{{"ok", true}, {"out", "ok"}, {"duration", h * 3600 + m * 60 + s}};
}

json cut(const Setup& setup, const json& req) {
    auto input = inside(setup, req, "input");
    auto output = inside(setup, req, "output");
    if (!input || !output)
        return failure(R"(cut: "input" and "output" must be paths inside the folder)");
    std::string start = seconds_text(req.value("start", json())),
                end = seconds_text(req.value("end", json()));
    if (start.empty() || end.empty())
        return failure(R"(cut: "start" and "end" are required)");
    std::string ffmpeg = ffmpeg_path();
    if (ffmpeg.empty())
        return failure("cut: ffmpeg not found");
    std::error_code ec;
    // The error is dropped on purpose: if the folder is missing, ffmpeg fails to open the output
    // and its message becomes the answer.
    fs::create_directories(output->parent_path(), ec);
    // Placed before -i, both times are positions in the input, so 5 and 8 give a clip of three
    // seconds. -y overwrites an existing output instead of asking, and the last argument 0 sets no
    // time limit.
    auto ran = run_command({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-ss", start, "-to",
                            end, "-i", input->string(), output->string()},
                           setup.root, 0);
    if (!ran)
        return failure("cut: " + ran.error());
    bool ok = ran->code == 0;
    return json{{"ok", ok}, {"out", ok ? "ok" : tovrin::lossy_utf8(ran->out)}};
}

} // namespace

json clips_op(const Setup& setup, const json& req) {
    const std::string op = req.value("op", "");
    if (op == "ping")
        return json{{"ok", true}, {"out", "pong"}};
    if (op == "probe")
        return probe(setup, req);
    if (op == "cut")
        return cut(setup, req);
    return failure("unknown op: " + op);
}

} // namespace runner
