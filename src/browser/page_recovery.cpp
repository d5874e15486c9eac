/*
 * Two WebKit signals drive one alert bar. When the web process ends, the policy chooses between an
 * immediate reload and a bar offering one; when the process stops answering, a timer runs first
 * and the hung bar follows if nothing has changed by then. reload() is where the paths meet, and
 * it reports to the policy each time. hung_shown_ tells whether the bar holds the hung text, and
 * ending_hung_ carries the user's choice from that bar's button to the termination signal.
 */
#include "browser/page_recovery.hpp"

#include "core/log.hpp"

namespace tovrin::browser {

namespace {

constexpr const char* crashed_text = "Страница Tovrin перестала работать.";
constexpr const char* hung_text = "Страница Tovrin не отвечает.";
constexpr const char* reload_label = "Перезагрузить";
constexpr const char* wait_label = "Подождать";

const char* reason_name(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended";
    }
    return "ended";
}

} // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string start_url)
    : view_(view), start_url_(std::move(start_url)),
      terminated_(
          desktop::connect<&PageRecovery::on_terminated>(view, "web-process-terminated", this)),
      responsive_(desktop::connect<&PageRecovery::on_responsive>(
          view, "notify::is-web-process-responsive", this)) {}

PageRecovery::~PageRecovery() = default;

void PageRecovery::hide_bar() {
    bar_.hide();
    hung_shown_ = false;
}

void PageRecovery::reload() {
    hide_bar();
    policy_.reloaded(navigation::ReloadPolicy::Clock::now());
    // A process that died during the first load leaves no address to reload.
    if (webkit_web_view_get_uri(view_))
        webkit_web_view_reload(view_);
    else
        webkit_web_view_load_uri(view_, start_url_.c_str());
}

void PageRecovery::show_crashed() {
    // From here the bar is no longer about a hung page, so a later report that the process answers
    // must not hide it.
    hung_shown_ = false;
    bar_.show(crashed_text, {{reload_label, [this] { reload(); }}});
}

void PageRecovery::show_hung() {
    hung_shown_ = true;
    bar_.show(hung_text, {{wait_label,
                           [this] {
                               // Waiting starts a fresh countdown: if the page is still silent
                               // hung_seconds later, the bar returns.
                               hide_bar();
                               watch_hung();
                           }},
                          {reload_label, [this] {
                               hide_bar();
                               // Set before the process is ended, because on_terminated() reads it
                               // to tell this end from a crash; the reload happens there.
                               ending_hung_ = true;
                               webkit_web_view_terminate_web_process(view_);
                           }}});
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason) {
    stop_hung_timer();
    log::warning(std::string("the page's web process ") + reason_name(reason));
    // Ending a hung page is the user's own reload.
    if (ending_hung_) {
        ending_hung_ = false;
        return reload();
    }
    if (policy_.on_process_ended(navigation::ReloadPolicy::Clock::now()) ==
        navigation::AfterCrash::Reload)
        return reload();
    show_crashed();
}

void PageRecovery::on_responsive(GObject*, GParamSpec*) {
    if (webkit_web_view_get_is_web_process_responsive(view_)) {
        log::info("the page answers again");
        stop_hung_timer();
        if (hung_shown_)
            hide_bar();
        return;
    }
    log::info("the page stopped answering");
    watch_hung();
}

void PageRecovery::watch_hung() {
    // A countdown already running keeps its start, so repeated reports do not put the bar off.
    if (!hung_timer_)
        hung_timer_ = desktop::every_seconds<&PageRecovery::on_hung_timer>(hung_seconds, this);
}

gboolean PageRecovery::on_hung_timer() {
    // The return value below ends the source, so the handle only lets go of it. Left set, it would
    // keep watch_hung() from starting another countdown.
    hung_timer_.forget();
    if (!webkit_web_view_get_is_web_process_responsive(view_)) {
        log::warning("the page has not answered for a while");
        show_hung();
    }
    return G_SOURCE_REMOVE;
}

void PageRecovery::stop_hung_timer() {
    hung_timer_.remove();
}

} // namespace tovrin::browser
