#pragma once
// Long downloads report through one process-wide sink: the shell shows them in a strip
// along the window's bottom edge, tests record them. Reports are throttled here, so a
// sink sees at most one `advanced` per download every `progress_interval`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin {

inline constexpr std::chrono::milliseconds progress_interval{100};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void started(uint64_t id, const std::string& label) = 0;
    // `total` is absent when the server gave no length.
    virtual void advanced(uint64_t id, uint64_t received, std::optional<uint64_t> total) = 0;
    // Work measured in percent rather than bytes; above 100 when the amount is unknown.
    virtual void stepped(uint64_t id, unsigned percent) { advanced(id, percent, 100); }
    // `error` is empty on success.
    virtual void finished(uint64_t id, const std::string& error) = 0;
    // A download the user may want to find: it ended well and lies at `file`. A sink
    // that shows no files takes it as a plain success.
    virtual void saved(uint64_t id, const std::filesystem::path&) { finished(id, ""); }
};

// nullptr turns reporting off. The sink must outlive every download that may report.
void set_progress_sink(ProgressSink* sink);

// Lets an update through when none passed within the interval.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    bool due(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_;
};

// One download's reports. Without a sink, or with an empty label, it does nothing.
// A report never finished explicitly ends as a success when destroyed.
class ProgressReport {
public:
    explicit ProgressReport(const std::string& label);
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    bool active() const { return sink_ != nullptr; }
    void advance(uint64_t received, std::optional<uint64_t> total);
    void advance_percent(unsigned percent);
    void finish(const std::string& error);
    // Ends as a success that leaves `file` for the user to find.
    void finish_saved(const std::filesystem::path& file);

private:
    ProgressSink* sink_ = nullptr;
    uint64_t id_ = 0;
    ProgressThrottle throttle_;
    uint64_t reported_ = 0;
};

// What the strip shows, in the language of the app's dialogs:
// "Загрузка агента Tovrin: 1,2 МБ из 3,4 МБ (35 %)", or "…: 1,2 МБ" without a total.
std::string progress_text(const std::string& label, uint64_t received,
                          std::optional<uint64_t> total);
// "Установка обновления Tovrin: 35 %", or the label alone when the share is unknown.
std::string progress_percent_text(const std::string& label, unsigned percent);
// "Загрузка агента Tovrin не удалась: <error>"
std::string progress_failure_text(const std::string& label, const std::string& error);
// "512 Б", "12,3 КБ", "1,2 МБ", "2,0 ГБ"
std::string byte_size_text(uint64_t bytes);

} // namespace tovrin
