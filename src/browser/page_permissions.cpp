/*
 * Answers the permission requests of a web view from a store of kept answers, and asks the user
 * when there is none. Requests that need asking wait in a queue whose front is the one shown in
 * the bar; each answer settles the front and moves on to the next. A new page load denies what is
 * still waiting. Permission state queries and the context's initial notification permissions are
 * answered from the store too, without asking.
 */
#include "browser/page_permissions.hpp"

#include "core/log.hpp"
#include "navigation/policy.hpp"
#include "permission/asking.hpp"

#include <optional>

namespace tovrin::browser {

namespace {

using permission::Kind;

constexpr const char* allow_label = "Разрешить";
constexpr const char* deny_label = "Запретить";

// What a request asks for; nullopt for what stays refused (a screen share, pointer lock,
// media keys, storage access...). The device list is decided apart.
std::optional<Kind> kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return Kind::notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return Kind::geolocation;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return Kind::clipboard_read;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Screen sharing arrives as a user media request too, so it is sorted out before the
        // camera and microphone are looked at.
        if (webkit_user_media_permission_is_for_display_device(media))
            return std::nullopt;
        return permission::media_kind(webkit_user_media_permission_is_for_audio_device(media),
                                      webkit_user_media_permission_is_for_video_device(media));
    }
    return std::nullopt;
}

const char* type_name(WebKitPermissionRequest* request) {
    return G_OBJECT_TYPE_NAME(request);
}

void settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

// Lists the origins whose kept notification answer equals `allowed`; those with no answer appear
// in neither list. The caller frees the list and the origins in it.
GList* origins(const permission::Store& store, bool allowed) {
    GList* list = nullptr;
    for (const auto& [origin, kinds] : store.answers())
        if (auto it = kinds.find(Kind::notifications); it != kinds.end() && it->second == allowed)
            list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
}

void initialize_notifications(WebKitWebContext* web, const permission::Store& store) {
    GList* allowed = origins(store, true);
    GList* denied = origins(store, false);
    webkit_web_context_initialize_notification_permissions(web, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

} // namespace

PagePermissions::HeldRequest::HeldRequest(WebKitPermissionRequest* request)
    : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}

// A request dropped without an answer is denied, so the page is not left waiting. After settle()
// the reference is empty and nothing more is sent.
PagePermissions::HeldRequest::~HeldRequest() {
    if (request_)
        webkit_permission_request_deny(request_.get());
}

void PagePermissions::HeldRequest::settle(bool allowed) {
    // Takes the reference out first, so the destructor cannot deny a request that has just been
    // answered.
    const Ref<WebKitPermissionRequest> request = std::move(request_);
    browser::settle(request.get(), allowed);
}

PagePermissions::PagePermissions(WebKitWebView* view, permission::Store& store)
    : view_(view), store_(store),
      request_(desktop::connect<&PagePermissions::on_request>(view, "permission-request", this)),
      load_(desktop::connect<&PagePermissions::on_load_changed>(view, "load-changed", this)),
      query_(desktop::connect<&PagePermissions::on_query>(view, "query-permission-state", this)) {}

gboolean PagePermissions::on_request(WebKitWebView*, WebKitPermissionRequest* request) {
    decide(request);
    // The request counts as handled in every case, since decide() settles it at once or queues it.
    return TRUE;
}

void PagePermissions::decide(WebKitPermissionRequest* request) {
    const char* uri = webkit_web_view_get_uri(view_);
    auto origin = permission::asking_origin(uri ? uri : "");
    if (!origin) {
        log::info(std::string("refused ") + type_name(request) + " from " +
                  navigation::scheme_and_host(uri ? uri : ""));
        return webkit_permission_request_deny(request);
    }
    // The list of devices goes with an answer for the devices themselves.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // One kept "yes" among the three kinds is enough; a missing answer counts as "no", and the
        // user is not asked.
        const bool any_device = store_.answer(*origin, Kind::camera).value_or(false) ||
                                store_.answer(*origin, Kind::microphone).value_or(false) ||
                                store_.answer(*origin, Kind::camera_microphone).value_or(false);
        return settle(request, any_device);
    }
    auto kind = kind_of(request);
    if (!kind) {
        log::info(std::string("refused ") + type_name(request));
        return webkit_permission_request_deny(request);
    }
    // Kept refusals are answered here as well, so a page that was told "no" does not bring up the
    // bar again.
    if (auto known = store_.answer(*origin, *kind)) {
        log::info(std::string("the page asked for ") + std::string(permission::file_name(*kind)) +
                  ": answered as kept");
        return settle(request, *known);
    }
    log::info(std::string("the page asks for ") + std::string(permission::file_name(*kind)));
    queue_.push_back({HeldRequest(request), *origin, *kind});
    // A size of 1 means the queue was empty and no question was showing. Otherwise the bar belongs
    // to an earlier request, and answer() gets to this one in its turn.
    if (queue_.size() == 1)
        ask_next();
}

gboolean PagePermissions::on_query(WebKitWebView*, WebKitPermissionStateQuery* query) {
    auto kind = permission::kind_named(webkit_permission_state_query_get_name(query));
    if (!kind)
        return FALSE;
    const char* uri = webkit_web_view_get_uri(view_);
    auto origin = permission::asking_origin(uri ? uri : "");
    g_autofree gchar* asking =
        webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query));
    // Another origin (a frame) is never asked; the page's own state is what it was told.
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
    // The state tells "not asked yet" from "refused": no kept answer gives PROMPT, while a kept
    // "no" gives DENIED. A query from an origin other than the page's gets DENIED even where the
    // page itself was granted the permission.
    if (origin && asking && *origin == asking) {
        auto known = store_.answer(*origin, *kind);
        state = !known
                    ? WEBKIT_PERMISSION_STATE_PROMPT
                    : (*known ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
}

void PagePermissions::ask_next() {
    if (queue_.empty())
        return bar_.hide();
    const Pending& next = queue_.front();
    // An answer given to an earlier request in the queue settles this one too.
    if (auto known = store_.answer(next.origin, next.kind))
        return answer(*known, false);
    // The two buttons store their answer; closing the bar refuses this request only, so the next
    // one of the same kind asks again.
    bar_.show(permission::prompt_text(next.kind),
              {{allow_label, [this] { answer(true, true); }},
               {deny_label, [this] { answer(false, true); }}},
              [this] { answer(false, false); });
}

void PagePermissions::answer(bool allowed, bool remember) {
    // Moved out and popped before anything else, so that ask_next() sees the following request at
    // the front. The queue must not be empty here.
    Pending done = std::move(queue_.front());
    queue_.pop_front();
    if (remember)
        store_.remember(done.origin, done.kind, allowed);
    done.request.settle(allowed);
    ask_next();
}

void PagePermissions::refuse_all_pending() {
    queue_.clear(); // each denied as it goes
    bar_.hide();
}

void PagePermissions::on_load_changed(WebKitWebView*, WebKitLoadEvent event) {
    // The page that asked is going: its requests get "no" for this time.
    if (event == WEBKIT_LOAD_STARTED)
        refuse_all_pending();
}

void share_notification_answers(WebKitWebContext* web, const permission::Store& store) {
    // The context keeps the store's address, so the store must outlive the connection. The
    // const_cast only fits it into a gpointer; the handler reads it as const again.
    g_signal_connect(web, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* web, gpointer data) {
                         initialize_notifications(web,
                                                  *static_cast<const permission::Store*>(data));
                     }),
                     const_cast<permission::Store*>(&store));
}

} // namespace tovrin::browser
