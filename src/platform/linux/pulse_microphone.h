// Whether any microphone is capturing, from the sound server (PulseAudio, or PipeWire's pulse
// server) through libpulse.
#pragma once

#include <chrono>
#include <memory>

namespace orbanel {

// One connection to the sound server, kept for the life of the object. The server pushes
// changes of sources and recording streams; the answer is recomputed on its own thread, so
// asking costs next to nothing and never waits on the server, except once, briefly, for the
// first answer of a new connection. Without a server the answer is false and a new connection
// is tried now and then.
class PulseMicrophone {
 public:
  PulseMicrophone();
  ~PulseMicrophone();
  PulseMicrophone(const PulseMicrophone&) = delete;
  PulseMicrophone& operator=(const PulseMicrophone&) = delete;

  // True when a source that is not the monitor of a sink is running or has an uncorked
  // recording stream.
  [[nodiscard]] bool in_use();

  // Longest wait of in_use() for the first answer of a connection.
  static constexpr std::chrono::milliseconds FIRST_ANSWER_WAIT{300};
  // Pause between attempts to reach a server that is not there.
  static constexpr std::chrono::seconds RETRY_AFTER{5};

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orbanel
