/*
 * Turns how a PackageKit transaction ended, or how the D-Bus call to it failed, into a short
 * Russian phrase for the user. An error code outranks the exit value, and a code without a phrase
 * of its own still yields a general one. What PackageKit itself said is cut to one line and put in
 * brackets after the phrase.
 */
#include "update/packagekit_reason.hpp"

#include <array>

namespace tovrin::update {

namespace {

constexpr uint32_t exit_success = 1;
constexpr uint32_t exit_cancelled = 3;
constexpr uint32_t exit_killed = 6;
constexpr uint32_t exit_cancelled_priority = 9;

struct ErrorText {
    uint32_t code;
    const char* name; // PackageKit's own
    const char* text;
};

// Searched by code, so the order of the rows carries no meaning; a code missing here is reported
// by its number.
constexpr std::array<ErrorText, 12> error_texts = {{
    {48, "not-authorized", "установку не разрешили"},
    {17, "transaction-cancelled", "установку отменили"},
    {13, "dep-resolution-failed", "не получилось поставить пакеты, нужные Tovrin"},
    {26, "cannot-get-lock", "система уже устанавливает другие пакеты"},
    {67, "lock-required", "система уже устанавливает другие пакеты"},
    {46, "no-space-on-device", "на диске не хватает места"},
    {38, "invalid-package-file", "файл пакета повреждён"},
    {40, "package-corrupt", "файл пакета повреждён"},
    {45, "incompatible-architecture", "пакет не подходит к этой системе"},
    {35, "file-conflicts", "пакет конфликтует с установленными"},
    {36, "package-conflicts", "пакет конфликтует с установленными"},
    {29, "local-install-failed", "пакет не установился"},
}};

constexpr const char* installer_failed = "установщик сообщил об ошибке";

// The first line, without the closing dot the failure box adds itself.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // The loop handles mixed endings: "No space. \r\nRetry" becomes "No space". Text made of dots
    // alone ends up empty, which with_detail and the table lookup treat as no detail.
    while (!line.empty() && (line.back() == '.' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string with_detail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + " (PackageKit: " + detail + ")";
}

} // namespace

std::optional<std::string> packagekit_failure(const PackageKitOutcome& outcome) {
    // A success exit that came with an error code still counts as a failure.
    if (outcome.exit == exit_success && !outcome.error)
        return std::nullopt;
    if (outcome.error) {
        const std::string details = first_line(outcome.details);
        // Code 46 without details gives "на диске не хватает места (PackageKit:
        // no-space-on-device)"; with details, their first line takes the place of the name.
        for (const auto& e : error_texts)
            if (e.code == *outcome.error)
                return with_detail(e.text, details.empty() ? e.name : details);
        return with_detail(installer_failed,
                           details.empty() ? "код " + std::to_string(*outcome.error) : details);
    }
    if (outcome.exit == exit_cancelled || outcome.exit == exit_cancelled_priority)
        return "установку отменили";
    if (outcome.exit == exit_killed)
        return "установку прервали";
    // An outcome left at its default exit of 0 ends here too, so it is not taken for success.
    return with_detail(installer_failed, "exit " + std::to_string(outcome.exit));
}

std::string packagekit_bus_failure(const std::string& name, const std::string& message) {
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return "в системе нет установщика PackageKit";
    return with_detail("установщик PackageKit не ответил", first_line(message));
}

} // namespace tovrin::update
