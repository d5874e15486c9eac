#pragma once
#include <string>
#include <string_view>

namespace tovrin::agent {

// A page-given task name made safe as one path component: at most 60 code points,
// never empty ("Задача").
std::string clean_task_name(std::string_view name);

} // namespace tovrin::agent
