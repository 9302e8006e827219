#include "shell/credential_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace orbanel {
namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "com.vestrahold.tracker.DeviceToken",
      SECRET_SCHEMA_NONE,
      {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}
constexpr const char* kKind = "device-token";

// One pending call: its cancellable, the timer that cancels it, and the answer.
struct Call {
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  bool timed_out = false;
  std::chrono::milliseconds limit;
  CredentialDone done;

  ~Call() {
    if (timer != 0) g_source_remove(timer);
    g_object_unref(cancellable);
  }
};

Call* start_call(CredentialDone done, std::chrono::milliseconds limit) {
  auto* call = new Call{};
  call->limit = limit;
  call->done = std::move(done);
  call->timer = g_timeout_add(static_cast<guint>(limit.count()), +[](gpointer data) -> gboolean {
    auto* c = static_cast<Call*>(data);
    c->timer = 0;
    c->timed_out = true;
    g_cancellable_cancel(c->cancellable);
    return G_SOURCE_REMOVE;
  }, call);
  return call;
}

std::string failure_text(const Call& call, GError* error) {
  if (call.timed_out) {
    return "credential store: no answer from the keyring within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(call.limit).count()) +
           " s (is it locked?)";
  }
  return std::string("credential store: ") + (error ? error->message : "unknown error");
}

// Takes the call back from the callback's user data and answers it.
void finish(gpointer data, std::expected<Json, std::string> answer) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  call->done(std::move(answer));
}

}  // namespace

void credential_get(CredentialDone done, std::chrono::milliseconds limit) {
  Call* call = start_call(std::move(done), limit);
  secret_password_lookup(token_schema(), call->cancellable, +[](GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_finish(result, &error);
    if (error) {
      auto text = failure_text(*static_cast<Call*>(data), error);
      g_error_free(error);
      return finish(data, std::unexpected(text));
    }
    if (token) {
      Json answer = std::string(token);
      secret_password_free(token);
      return finish(data, answer);
    }
    // Nothing unlocked came back: tell "no token" apart from "a token behind a locked keyring",
    // or the page would ask for a token the user already gave.
    auto* c = static_cast<Call*>(data);
    secret_password_search(token_schema(), SECRET_SEARCH_ALL, c->cancellable, +[](GObject*, GAsyncResult* r, gpointer d) {
      GError* err = nullptr;
      GList* found = secret_password_search_finish(r, &err);
      if (err) {
        auto text = failure_text(*static_cast<Call*>(d), err);
        g_error_free(err);
        return finish(d, std::unexpected(text));
      }
      bool present = found != nullptr;
      g_list_free_full(found, g_object_unref);
      if (present) return finish(d, std::unexpected(std::string("credential store: the keyring is locked")));
      finish(d, Json(nullptr));
    }, c, "kind", kKind, nullptr);
  }, call, "kind", kKind, nullptr);
}

void credential_set(const std::string& token, CredentialDone done, std::chrono::milliseconds limit) {
  Call* call = start_call(std::move(done), limit);
  secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, "Orbanel Tracker device token", token.c_str(),
                        call->cancellable, +[](GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    if (!secret_password_store_finish(result, &error)) {
      auto text = failure_text(*static_cast<Call*>(data), error);
      g_clear_error(&error);
      return finish(data, std::unexpected(text));
    }
    finish(data, Json(nullptr));
  }, call, "kind", kKind, nullptr);
}

void credential_delete(CredentialDone done, std::chrono::milliseconds limit) {
  Call* call = start_call(std::move(done), limit);
  secret_password_clear(token_schema(), call->cancellable, +[](GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without error: nothing was stored
    if (error) {
      auto text = failure_text(*static_cast<Call*>(data), error);
      g_error_free(error);
      return finish(data, std::unexpected(text));
    }
    finish(data, Json(nullptr));
  }, call, "kind", kKind, nullptr);
}

}  // namespace orbanel
