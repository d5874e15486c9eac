// A runner that misbehaves on request, chosen by FAKE_RUNNER:
//   echo (default)  answers {"id","req":<request>,"env":{...}} at once
//   plain           writes a plain-text first line, then waits
//   noshell         hello without "shell", then like echo
//   reverse         answers requests in pairs, the second first
//   numeric         answers with a numeric "id"
//   die             exits on the first request without answering
//   badutf8         answers the first request with a line that is not UTF-8, then waits
//   silent          never answers
//   noread          never reads its input
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

using nlohmann::json;

namespace {
void out(const std::string& s) {
    std::cout << s << "\n" << std::flush;
}
json env_of(const char* name) {
    const char* v = std::getenv(name);
    return v ? json(v) : json(nullptr);
}
} // namespace

int main(int, char** argv) {
    std::string mode = std::getenv("FAKE_RUNNER") ? std::getenv("FAKE_RUNNER") : "echo";
    if (mode == "plain") {
        out("hello there");
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        ::pause();
    }
    out(mode == "noshell" ? R"({"x":1})" : R"({"shell":"fake-sh"})");
    if (mode == "noread")
        for (;;)
            ::pause();
    std::string line;
    json held;
    while (std::getline(std::cin, line)) {
        json req = json::parse(line);
        if (mode == "die")
            return 0;
        if (mode == "silent")
            continue;
        if (mode == "numeric") {
            out(R"({"id":5,"ok":true})");
            continue;
        }
        if (mode == "badutf8") {
            out("{\"id\":\"" + req["id"].get<std::string>() + "\",\"out\":\"\xff\"}");
            continue;
        }
        json answer{{"id", req["id"]},
                    {"req", req},
                    {"argv", {argv[1], argv[2]}},
                    {"env",
                     {{"PATH", env_of("PATH")},
                      {"TOVRIN_NO_UPDATE_CHECK", env_of("TOVRIN_NO_UPDATE_CHECK")},
                      {"TOVRIN_NO_AUTOUPDATE", env_of("TOVRIN_NO_AUTOUPDATE")},
                      {"TOVRIN_GIT_BASH_PATH", env_of("TOVRIN_GIT_BASH_PATH")},
                      {"TOVRIN_FFMPEG", env_of("TOVRIN_FFMPEG")},
                      {"TOVRIN_FONTS", env_of("TOVRIN_FONTS")},
                      {"http_proxy", env_of("http_proxy")},
                      {"HTTPS_PROXY", env_of("HTTPS_PROXY")},
                      {"no_proxy", env_of("no_proxy")}}}};
        char cwd[4096];
        answer["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
        if (mode == "reverse") {
            if (held.is_null()) {
                held = answer;
                continue;
            }
            out(answer.dump());
            out(held.dump());
            held = nullptr;
            continue;
        }
        out(answer.dump());
    }
    return 0;
}
