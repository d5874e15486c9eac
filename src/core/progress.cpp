/*
 * Carries the progress of a download from its ProgressReport to the process-wide sink, and builds
 * the Russian texts that describe it. A report takes the sink and a fresh id when it is created,
 * then forwards updates that bring a new value and are not too close together. Finishing drops the
 * sink and silences the report, so the destructor can call finish even after an explicit end.
 */
#include "core/progress.hpp"

#include <array>
#include <charconv>

namespace tovrin {

namespace {

// Each report reads this once, at its start; a sink set later does not take over reports already
// running.
std::atomic<ProgressSink*> current_sink{nullptr};
// Starts at 1, as 0 is the id_ of a report that never started.
std::atomic<uint64_t> next_id{1};

// One decimal with a comma, as Russian writes it.
std::string one_decimal(double value) {
    std::array<char, 32> buf{};
    const auto written =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1);
    std::string s(buf.data(), written.ptr);
    if (auto dot = s.find('.'); dot != std::string::npos)
        s[dot] = ',';
    return s;
}

} // namespace

void set_progress_sink(ProgressSink* sink) {
    current_sink.store(sink);
}

bool ProgressThrottle::due(Clock::time_point now) {
    // The first call passes because last_ is empty. A refused call leaves last_ alone: of calls at
    // 0, 60 and 120 ms, the first and third pass.
    if (last_ && now - *last_ < progress_interval)
        return false;
    last_ = now;
    return true;
}

ProgressReport::ProgressReport(const std::string& label) {
    if (label.empty())
        return;
    sink_ = current_sink.load();
    if (!sink_)
        return;
    id_ = next_id.fetch_add(1);
    sink_->started(id_, label);
}

ProgressReport::~ProgressReport() {
    finish("");
}

void ProgressReport::advance(uint64_t received, std::optional<uint64_t> total) {
    // The throttle is asked last, because its yes begins a new interval, which an unchanged value
    // must not use up. As reported_ begins at 0, an opening update of 0 is not sent.
    if (!sink_ || received == reported_ || !throttle_.due(ProgressThrottle::Clock::now()))
        return;
    reported_ = received;
    sink_->advanced(id_, received, total);
}

void ProgressReport::advance_percent(unsigned percent) {
    if (!sink_ || percent == reported_ || !throttle_.due(ProgressThrottle::Clock::now()))
        return;
    reported_ = percent;
    sink_->stepped(id_, percent);
}

void ProgressReport::finish(const std::string& error) {
    if (!sink_)
        return;
    sink_->finished(id_, error);
    sink_ = nullptr;
}

void ProgressReport::finish_saved(const std::filesystem::path& file) {
    if (!sink_)
        return;
    sink_->saved(id_, file);
    sink_ = nullptr;
}

std::string byte_size_text(uint64_t bytes) {
    static constexpr std::array<const char*, 3> units = {"КБ", "МБ", "ГБ"};
    if (bytes < 1024)
        return std::to_string(bytes) + " Б";
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes just give a larger number. 1536 bytes are divided
    // once, before the loop, and read "1,5 КБ".
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return one_decimal(value) + " " + units[unit];
}

std::string progress_text(const std::string& label, uint64_t received,
                          std::optional<uint64_t> total) {
    // A total of zero is treated as unknown, which also avoids dividing by it below.
    if (!total || *total == 0)
        return label + ": " + byte_size_text(received);
    // Receiving more than the announced total still shows 100 %. The share is rounded down: 2 of 3
    // bytes give 66.
    const uint64_t shown = std::min(received, *total);
    const auto percent = static_cast<unsigned>(shown * 100 / *total);
    return label + ": " + byte_size_text(shown) + " из " + byte_size_text(*total) + " (" +
           std::to_string(percent) + " %)";
}

std::string progress_percent_text(const std::string& label, unsigned percent) {
    return percent > 100 ? label : label + ": " + std::to_string(percent) + " %";
}

std::string progress_failure_text(const std::string& label, const std::string& error) {
    return label + " не удалась: " + error;
}

} // namespace tovrin
