/*
 * Reads, stores and clears a single device token in the Secret Service through libsecret's
 * asynchronous password calls, all under one schema with a single "kind" attribute. Each public
 * call builds a shared Call with start_call. That arms a GLib timeout holding its own reference,
 * and gives libsecret a second heap reference as callback data. Whichever side comes first, the
 * timer or libsecret's callback, answers through answer(), which runs done once and removes a
 * pending timer. finish() then drops the callback's reference, so the Call lives until both sides
 * are gone.
 */
#include "shell/tracker/credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "core/base/result.h"
#include "core/config/app_identity.h"

namespace orbanel {
namespace {

// The name is a function-local static so the pointer stored in the schema stays valid for the
// whole run; the attribute list ends with a null-named entry.
const SecretSchema* token_schema() {
  static const std::string name = std::string(APP_ID) + ".DeviceToken";
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_NONE,
      {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}
// The attribute value that get, set and delete all match on; changing it in one call but not the
// others would make them miss each other's item.
constexpr const char* kKind = "device-token";

// One pending call: its cancellable, the timer that ends it, and the answer. The timer answers
// by itself: a prompt cancelled inside libsecret does not always call back.
struct Call {
  GCancellable* cancellable = g_cancellable_new();
  // Zero means no timer is pending; both answer() and the timer callback reset it so the source is
  // never removed twice.
  guint timer = 0;
  // Set only by the timer, so the error libsecret reports after the cancel reads as the time limit
  // rather than as a cancellation.
  bool timed_out = false;
  bool answered = false;
  std::chrono::milliseconds limit{};
  CredentialDone done;

  ~Call() { g_object_unref(cancellable); }
};
using CallRef = std::shared_ptr<Call>;

// The limit is truncated to whole seconds: 60000 ms reads "60 s", 1500 ms reads "1 s".
std::string time_limit_text(const Call& call) {
  return "credential store: no answer from the keyring within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(call.limit).count()) + " s (is it locked?)";
}

void answer(Call& call, Result<Json> result) {
  // The first answer wins; a later path still goes through finish() to release its reference, but
  // done runs no more.
  if (call.answered) return;
  call.answered = true;
  if (call.timer != 0) {
    // Removing the source also runs its destroy notify, which deletes the timer's CallRef.
    g_source_remove(call.timer);
    call.timer = 0;
  }
  call.done(std::move(result));
}

// Returns the user data for libsecret's callback: a reference that finish() releases.
gpointer start_call(CallRef& call, CredentialDone done, std::chrono::milliseconds limit) {
  // The caller's CallRef is filled in so it can hand libsecret the cancellable.
  call = std::make_shared<Call>();
  call->limit = limit;
  call->done = std::move(done);
  // The timer's data is a CallRef of its own, deleted by the destroy notify whether the source
  // fires or is removed in answer(), so the Call outlives either side.
  call->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
      +[](gpointer data) -> gboolean {
        Call& c = **static_cast<CallRef*>(data);
        c.timer = 0;
        c.timed_out = true;
        // Cancelling first lets libsecret drop its pending prompt; if its callback still comes, it
        // finds timed_out and answered set.
        g_cancellable_cancel(c.cancellable);
        answer(c, std::unexpected(time_limit_text(c)));
        return G_SOURCE_REMOVE;
      },
      new CallRef(call), +[](gpointer data) { delete static_cast<CallRef*>(data); });
  // The second reference, owned by libsecret's callback until finish() deletes it.
  return new CallRef(call);
}

std::string failure_text(const Call& call, GError* error) {
  if (call.timed_out) return time_limit_text(call);
  // The error may be null, as after a store that fails without a GError.
  return std::string("credential store: ") + (error ? error->message : "unknown error");
}

Call& call_of(gpointer data) { return **static_cast<CallRef*>(data); }

// Answers the call (unless the timer already did) and releases the callback's reference.
void finish(gpointer data, Result<Json> result) {
  // The CallRef is deleted even when answer() returns early because the timer already answered.
  std::unique_ptr<CallRef> ref(static_cast<CallRef*>(data));
  answer(**ref, std::move(result));
}

}  // namespace

void credential_get(CredentialDone done, std::chrono::milliseconds limit) {
  CallRef call;
  gpointer data = start_call(call, std::move(done), limit);
  secret_password_lookup(
      token_schema(), call->cancellable,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        gchar* token = secret_password_lookup_finish(result, &error);
        if (error) {
          auto text = failure_text(call_of(data), error);
          g_error_free(error);
          return finish(data, std::unexpected(text));
        }
        // The token is copied into the JSON string before libsecret's copy is freed.
        if (token) {
          Json answer = std::string(token);
          secret_password_free(token);
          return finish(data, answer);
        }
        // Nothing unlocked came back: tell "no token" apart from "a token behind a locked keyring",
        // or the page would ask for a token the user already gave.
        // The reference in `data` moves on to the search's callback.
        secret_password_search(
            token_schema(), SECRET_SEARCH_ALL, call_of(data).cancellable,
            +[](GObject*, GAsyncResult* r, gpointer d) {
              GError* err = nullptr;
              GList* found = secret_password_search_finish(r, &err);
              if (err) {
                auto text = failure_text(call_of(d), err);
                g_error_free(err);
                return finish(d, std::unexpected(text));
              }
              // Any item found here, after the lookup returned none, is read as one held behind a
              // locked keyring.
              bool present = found != nullptr;
              g_list_free_full(found, g_object_unref);
              if (present) return finish(d, std::unexpected(std::string("credential store: the keyring is locked")));
              // No item at all: null, the "no token stored" answer.
              finish(d, Json(nullptr));
            },
            data, "kind", kKind, nullptr);
      },
      data, "kind", kKind, nullptr);
}

void credential_set(const std::string& token, CredentialDone done, std::chrono::milliseconds limit) {
  CallRef call;
  gpointer data = start_call(call, std::move(done), limit);
  // The label names the item in keyring tools; the match still goes by the "kind" attribute only.
  const std::string label = std::string(APP_NAME) + " device token";
  secret_password_store(
      token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), call->cancellable,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        // A false result with no GError still answers an error, "unknown error", through
        // failure_text; g_clear_error accepts a null error.
        if (!secret_password_store_finish(result, &error)) {
          auto text = failure_text(call_of(data), error);
          g_clear_error(&error);
          return finish(data, std::unexpected(text));
        }
        finish(data, Json(nullptr));
      },
      data, "kind", kKind, nullptr);
}

void credential_delete(CredentialDone done, std::chrono::milliseconds limit) {
  CallRef call;
  gpointer data = start_call(call, std::move(done), limit);
  secret_password_clear(
      token_schema(), call->cancellable,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: nothing was stored
        if (error) {
          auto text = failure_text(call_of(data), error);
          g_error_free(error);
          return finish(data, std::unexpected(text));
        }
        // Clearing answers null whether or not anything was stored.
        finish(data, Json(nullptr));
      },
      data, "kind", kKind, nullptr);
}

}  // namespace orbanel
