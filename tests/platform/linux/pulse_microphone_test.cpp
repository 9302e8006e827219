// The microphone probe against a PulseAudio daemon of the test's own, with parecord as the
// recording client.
#include "platform/linux/pulse_microphone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop_session.h"

namespace orbanel {
namespace {

using namespace test;

// Points the probe (through $PULSE_SERVER) at one server for the test's duration.
class PulseServerEnv {
 public:
  explicit PulseServerEnv(const std::string& address) {
    if (const char* old = getenv("PULSE_SERVER")) old_ = old;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~PulseServerEnv() {
    if (old_) setenv("PULSE_SERVER", old_->c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }

 private:
  std::optional<std::string> old_;
};

class Microphone : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << "the test's PulseAudio daemon did not start"; }
  Child record_from(const std::string& device) {
    return Child({"parecord", "--server=" + server.address(), "--device=" + device, "--raw", "/dev/null"},
                 server.env());
  }
  PulseServer server;
};

TEST_F(Microphone, InUseWhileSomethingRecordsFromASource) {
  PulseServerEnv env(server.address());
  PulseMicrophone mic;
  EXPECT_FALSE(mic.in_use());
  {
    Child recorder = record_from("nullmic");
    EXPECT_TRUE(eventually([&] { return mic.in_use(); })) << "never saw the recording";
  }
  EXPECT_TRUE(eventually([&] { return !mic.in_use(); })) << "still in use after the recorder stopped";
}

TEST_F(Microphone, RecordingASinkMonitorIsNotAMicrophone) {
  PulseServerEnv env(server.address());
  PulseMicrophone mic;
  Child recorder = record_from("null.monitor");
  ASSERT_TRUE(eventually([&] { return server.recording_streams() == 1; })) << "the monitor recorder did not start";
  // Give the server's change notices time to arrive and be evaluated.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(mic.in_use());
}

TEST_F(Microphone, AServerThatGoesAwayMeansNoMicrophone) {
  PulseServerEnv env(server.address());
  PulseMicrophone mic;
  Child recorder = record_from("nullmic");
  ASSERT_TRUE(eventually([&] { return mic.in_use(); }));
  server.stop();
  EXPECT_TRUE(eventually([&] { return !mic.in_use(); }, 3s));
}

TEST(MicrophoneWithoutServer, AnswersFalseAtOnce) {
  ScratchDir dir;
  PulseServerEnv env("unix:" + (dir.path() / "no-such-socket").string());
  const auto start = std::chrono::steady_clock::now();
  PulseMicrophone mic;
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(mic.in_use());
  // One bounded wait at most for the first answer; the refused connection ends it early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, PulseMicrophone::FIRST_ANSWER_WAIT + 200ms);
}

}  // namespace
}  // namespace orbanel
