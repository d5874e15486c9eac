#pragma once
// What the page may ask for, and how each kind is named in the bar, the panel and
// permissions.json. No GTK: the browser room and the panel both use it.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::permission {

enum class Kind {
    notifications,
    geolocation,
    camera,
    microphone,
    camera_microphone,
    clipboard_read
};

inline constexpr std::array<Kind, 6> all_kinds = {
    Kind::notifications, Kind::geolocation,       Kind::camera,
    Kind::microphone,    Kind::camera_microphone, Kind::clipboard_read};

// The member name in permissions.json.
std::string_view file_name(Kind kind);
std::optional<Kind> kind_named(std::string_view name);

// "Сервис Tovrin просит разрешение: показывать уведомления."
std::string prompt_text(Kind kind);
// The panel's row, "Уведомления — разрешено", and the name its button is heard by.
std::string_view row_name(Kind kind);
std::string row_text(Kind kind, bool allowed);

// A camera or microphone request; nullopt when it asks for neither (a screen share).
std::optional<Kind> media_kind(bool audio, bool video);

} // namespace tovrin::permission
