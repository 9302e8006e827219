#include "shell/window/page_view.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>

#include "core/base/log.h"
#include "core/config/app_identity.h"
#include "shell/common/links.h"
#include "shell/common/stage_report.h"

namespace orbanel {
namespace {

const std::string kResourceRoot = std::string(APP_RESOURCE_PATH) + "/page";

struct ViewState {
  PageViewOptions options;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;  // owned by the window while built
  bool first_paint_reported = false;
};

ViewState& state() {
  static ViewState s;
  return s;
}

bool from_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(kPageOrigin);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer) {
  auto& s = state();
  if (!s.view || !from_our_page(s.view) || !s.options.on_message) return;
  JSCValue* value = webkit_javascript_result_get_js_value(js);
  gchar* text = jsc_value_to_json(value, 0);
  if (text) {
    s.options.on_message(text);
    g_free(text);
    return;
  }
  // A message JSON cannot write (a BigInt or a cycle among its arguments) still has its id: the
  // page hears that it could not be read instead of waiting for ever.
  jsc_context_clear_exception(jsc_value_get_context(value));
  if (!jsc_value_is_object(value)) return;
  JSCValue* id = jsc_value_object_get_property(value, "id");
  const double number = jsc_value_is_number(id) ? jsc_value_to_double(id) : 0;
  g_object_unref(id);
  if (!(number >= 1 && number <= 9007199254740991.0) ||
      number != static_cast<double>(static_cast<std::int64_t>(number)))
    return;
  s.options.on_message("{\"id\":" + std::to_string(static_cast<std::int64_t>(number)) + ",\"unreadable\":true}");
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = page_resource_path(webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = path.empty()
                      ? nullptr
                      : g_resources_lookup_data((kResourceRoot + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream,
                                                                     static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, page_mime_type(path).c_str());
  // Pages of a custom scheme have an opaque origin, so the page's module scripts and styles
  // (loaded with crossorigin) are cross-origin requests to WebKit; only this scheme ever loads.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Content-Type", page_mime_type(path).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // target="_blank" links leave for the desktop's handler; nothing else opens.
    if (link_may_open(target)) (void)open_link(std::string(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!target.starts_with(kPageOrigin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The page marks when its first round of today's data was asked for, when it arrived and when
// the rows it brought were painted ("orbanel:day-request", "-data", "-drawn"): "page-ready" is
// the last, "day-draw" the time from the request to the paint, "day-data" to the arrival. Nothing is reported while the
// page never gets there (the connection screen).
void report_page_ready(WebKitWebView* view) {
  static constexpr const char* kBody = R"(
    const mark = (name) => performance.getEntriesByName(name, 'mark')[0];
    await new Promise((resolve) => {
      if (mark('orbanel:day-drawn')) return resolve();
      const observer = new PerformanceObserver(() => {
        if (mark('orbanel:day-drawn')) { observer.disconnect(); resolve(); }
      });
      observer.observe({ type: 'mark' });
    });
    const request = mark('orbanel:day-request').startTime;
    return [mark('orbanel:day-drawn').startTime - request, mark('orbanel:day-data').startTime - request];)";
  webkit_web_view_call_async_javascript_function(
      view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                nullptr);
        report_stage("page-ready");
        if (value) {
          if (jsc_value_is_array(value)) {
            JSCValue* drawn = jsc_value_object_get_property_at_index(value, 0);
            JSCValue* data = jsc_value_object_get_property_at_index(value, 1);
            report_duration("day-draw", jsc_value_to_double(drawn));
            report_duration("day-data", jsc_value_to_double(data));
            g_object_unref(drawn);
            g_object_unref(data);
          }
          g_object_unref(value);
        }
      },
      nullptr);
}

void report_first_paint(WebKitWebView* view) {
  auto& s = state();
  if (!stage_report_enabled() || s.first_paint_reported) return;
  s.first_paint_reported = true;
  // Two animation frames after the load: the first frame of the page has been drawn by then.
  static constexpr const char* kBody =
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
  webkit_web_view_call_async_javascript_function(
      view, kBody, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer) { report_stage("first-paint"); }, nullptr);
  report_page_ready(view);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) report_stage("page-committed");
  if (event == WEBKIT_LOAD_FINISHED) {
    report_stage("page-loaded");
    report_first_paint(view);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  log_line("shell", std::string("the page failed to load (") + uri + "): " + error->message);
  return FALSE;
}

// The web engine's page process ended under the view (a crash, the system out of memory): the
// window would stay blank until reopened, so the page is loaded again. A page that brings its
// process down at once every time is given up after a few tries rather than reloaded forever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  constexpr int kMaxReloads = 5;
  constexpr gint64 kWindowUs = 60 * G_USEC_PER_SEC;
  static gint64 first_us = 0;
  static int reloads = 0;
  const gint64 now = g_get_monotonic_time();
  if (now - first_us > kWindowUs) {
    first_us = now;
    reloads = 0;
  }
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  if (++reloads > kMaxReloads) {
    log_line("shell", std::string("the page's web process ") + why + " again; not reloading");
    return;
  }
  log_line("shell", std::string("the page's web process ") + why + "; reloading the page");
  webkit_web_view_load_uri(view, "orbanel://app/index.html");
}

WebKitWebContext* make_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "orbanel", serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orbanel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orbanel");
  if (state().options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, APP_NAME);
          webkit_application_info_set_version(info, APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_PATCH);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(
              session, "create-web-view",
              G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* { return state().view; }), nullptr);
        }),
        nullptr);
  }
  return context;
}

}  // namespace

void page_view_configure(const PageViewOptions& options) { state().options = options; }

bool page_view_built() { return state().view != nullptr; }

void page_view_build(GtkWindow* window) {
  auto& s = state();
  if (s.view) return;
  if (!s.context) s.context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::orbanel", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "orbanel");
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE,
      // A dashboard needs no GPU compositing; without it the view also draws on displays
      // without working GL (virtual screens, remote sessions) and costs less memory.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager", content,
                                        "settings", settings, "is-controlled-by-automation", s.options.automation,
                                        nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background{0.039, 0.039, 0.059, 1.0};  // the page's own background, shown before it paints
  webkit_web_view_set_background_color(s.view, &background);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(s.view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(s.view));
  gtk_widget_show(GTK_WIDGET(s.view));
  report_stage("view-built");
  webkit_web_view_load_uri(s.view, "orbanel://app/index.html");
}

void page_view_free(GtkWindow* window) {
  auto& s = state();
  if (!s.view || s.options.automation) return;
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(s.view));  // the window held the only reference
  s.view = nullptr;
  g_clear_object(&s.context);
}

void page_view_run_script(std::string_view script) {
  auto& s = state();
  if (!s.view) return;
  webkit_web_view_evaluate_javascript(s.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string page_resource_path(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return {};
  std::string_view path = uri.substr(kPageOrigin.size());
  if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  if (path.empty()) path = "index.html";
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.find('%') != std::string_view::npos) return {};
    start = end + 1;
  }
  // append, not "x" + std::string: GCC 12 at -O3 warns falsely about the latter (-Wrestrict).
  return std::string("/").append(path);
}

std::string page_mime_type(std::string_view path) {
  static const std::map<std::string_view, std::string_view> kTypes{
      {"html", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},
      {"json", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"}};
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : std::string(it->second);
}

}  // namespace orbanel
