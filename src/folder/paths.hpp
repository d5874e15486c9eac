#pragma once
// Pure policy for page-supplied relative paths: splitting and the name filters.
#include "core/result.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::folder {

inline constexpr std::array<std::string_view, 8> PROTECTED_NAMES = {
    ".git", ".vscode", ".idea", ".husky", ".github", ".devcontainer", ".config", ".ssh"};
inline constexpr std::array<std::string_view, 21> IGNORED_NAMES = {
    "node_modules", ".git",          ".next",       "dist",     "build",  "out",     ".venv",
    "venv",         "__pycache__",   ".cache",      "coverage", "target", ".idea",   ".vscode",
    ".turbo",       ".parcel-cache", ".svelte-kit", ".nuxt",    "vendor", ".gradle", ".DS_Store"};
inline constexpr std::array<std::string_view, 9> SECRET_DIRS = {
    ".ssh", ".aws", ".gnupg", ".kube", ".docker", ".azure", ".gcloud", "secrets", ".secrets"};

// Parts separated by "/"; error "bad path".
Result<std::vector<std::string>> split_relative(std::string_view text);

// Whether a file system could read `name` as the table entry `entry`: ASCII case
// folded, trailing dots and spaces dropped, or the entry's 8.3 short name ("GIT~1").
// Every table check of reading, writing and removing goes through it.
bool same_name_on_disk(std::string_view name, std::string_view entry);

bool is_reserved_name(std::string_view part);
bool is_secret_file(std::string_view name);
bool in_secret_dirs(std::string_view part);
// Whether the target may be written or removed.
bool may_write(const std::vector<std::string>& parts);

// Percent-decodes the x-path header; error "bad path".
Result<std::string> decode_path_header(std::string_view header);

} // namespace tovrin::folder
