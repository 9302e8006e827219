// The credential store against a real gnome-keyring-daemon on a private session bus (started by
// desktop_session.sh --keyring).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/result.h"
#include "main_loop.h"
#include "shell/tracker/credential_store.h"
#include "support/files.h"

namespace orbanel {
namespace {

using Answer = Result<Json>;
using namespace std::chrono_literals;

template <class Start>
Answer call(Start start) {
  std::optional<Answer> got;
  start([&](Answer a) { got = std::move(a); });
  if (!test::spin_until([&] { return got.has_value(); }, 30s)) return std::unexpected(std::string("no answer"));
  return *got;
}

Answer get(std::chrono::milliseconds limit = kCredentialTimeLimit) {
  return call([&](CredentialDone d) { credential_get(std::move(d), limit); });
}
Answer set(const std::string& token) {
  return call([&](CredentialDone d) { credential_set(token, std::move(d)); });
}
Answer remove() {
  return call([&](CredentialDone d) { credential_delete(std::move(d)); });
}

bool any_file_contains(const std::filesystem::path& root, const std::string& needle) {
  std::error_code ec;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    if (test::read_file(entry.path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

class CredentialStore : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the private session bus of desktop_session.sh";
    ASSERT_TRUE(remove()) << "start from an empty store";
  }
};

TEST_F(CredentialStore, StoresReadsReplacesAndDeletesTheToken) {
  EXPECT_EQ(get().value(), nullptr) << "nothing stored yet";
  ASSERT_EQ(set("tok-first-7f3a").value(), nullptr);
  EXPECT_EQ(get().value(), "tok-first-7f3a");
  ASSERT_EQ(set("tok-second-91bc").value(), nullptr);
  EXPECT_EQ(get().value(), "tok-second-91bc") << "a second store replaces the first";
  ASSERT_EQ(remove().value(), nullptr);
  EXPECT_EQ(get().value(), nullptr);
  ASSERT_EQ(remove().value(), nullptr) << "deleting what is absent is fine";
}

TEST_F(CredentialStore, TokenNeverLandsInAPlainFile) {
  ASSERT_TRUE(set("tok-plain-check-55e1"));
  EXPECT_FALSE(any_file_contains(std::getenv("HOME"), "tok-plain-check-55e1"));
  if (auto* data = std::getenv("XDG_DATA_HOME")) {
    EXPECT_FALSE(any_file_contains(data, "tok-plain-check-55e1"));
  }
}

TEST_F(CredentialStore, LockedKeyringAnswersWithAnErrorInsteadOfWaiting) {
  ASSERT_TRUE(set("tok-locked-0c2d"));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  GList* collections = secret_service_get_collections(service);
  GList* locked = nullptr;
  secret_service_lock_sync(service, collections, nullptr, &locked, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(locked, nullptr) << "the keyring could not be locked";
  g_list_free_full(locked, g_object_unref);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  // Nobody answers the unlock prompt here; the call must come back on its own.
  auto started = std::chrono::steady_clock::now();
  auto answer = get(2s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer) << "a locked keyring gave " << answer->dump();
  EXPECT_NE(answer.error(), "no answer");
  EXPECT_TRUE(answer.error().starts_with("credential store: ")) << answer.error();
  EXPECT_LT(took, 10s);
}

// Runs after the test above, with the keyring still locked: this time a prompter takes the
// unlock dialog and never answers, which held a synchronous store call for 608 s once.
TEST_F(CredentialStore, UnansweredUnlockPromptEndsAtTheTimeLimit) {
  gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(HUNG_PROMPTER), nullptr};
  GPid prompter = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &prompter, &error))
      << error->message;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool owned = test::spin_until(
      [&] {
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.gnome.keyring.SystemPrompter"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, nullptr);
        gboolean has = FALSE;
        if (r) g_variant_get(r, "(b)", &has), g_variant_unref(r);
        return has == TRUE;
      },
      10s);
  g_object_unref(bus);
  if (!owned) {
    kill(prompter, SIGTERM);
    GTEST_SKIP() << "the prompter stand-in did not start";
  }

  auto started = std::chrono::steady_clock::now();
  auto answer = get(2s);
  auto took = std::chrono::steady_clock::now() - started;
  kill(prompter, SIGTERM);
  g_spawn_close_pid(prompter);
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error(), "credential store: no answer from the keyring within 2 s (is it locked?)");
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 8s);
}

}  // namespace
}  // namespace orbanel
