/*
 * Maps permission kinds to their texts and back through one table, so the file, the prompt and the
 * panel row draw on the same entry.
 */
#include "permission/kinds.hpp"

namespace tovrin::permission {

namespace {

struct Names {
    Kind kind;
    std::string_view file, asks, row;
};

// Rows must stand in the order of the Kind enumerators, because `of` uses the enum value as the
// index: camera is 2 and takes the third row. A new kind needs its row at the matching place.
constexpr Names names[] = {
    {Kind::notifications, "notifications", "показывать уведомления", "Уведомления"},
    {Kind::geolocation, "geolocation", "определять ваше местоположение", "Местоположение"},
    {Kind::camera, "camera", "использовать камеру", "Камера"},
    {Kind::microphone, "microphone", "использовать микрофон", "Микрофон"},
    {Kind::camera_microphone, "camera-microphone", "использовать камеру и микрофон",
     "Камера и микрофон"},
    {Kind::clipboard_read, "clipboard-read", "читать буфер обмена", "Буфер обмена"},
};

const Names& of(Kind kind) {
    return names[static_cast<size_t>(kind)];
}

} // namespace

std::string_view file_name(Kind kind) {
    return of(kind).file;
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<Kind> kind_named(std::string_view name) {
    for (const auto& n : names)
        if (n.file == name)
            return n.kind;
    return std::nullopt;
}

std::string prompt_text(Kind kind) {
    return "Сервис Tovrin просит разрешение: " + std::string(of(kind).asks) + ".";
}

std::string_view row_name(Kind kind) {
    return of(kind).row;
}

std::string row_text(Kind kind, bool allowed) {
    return std::string(of(kind).row) + " — " + (allowed ? "разрешено" : "запрещено");
}

std::optional<Kind> media_kind(bool audio, bool video) {
    // Both must be tested first, or a request for sound and picture would be taken for the camera
    // alone.
    if (audio && video)
        return Kind::camera_microphone;
    if (video)
        return Kind::camera;
    if (audio)
        return Kind::microphone;
    return std::nullopt;
}

} // namespace tovrin::permission
