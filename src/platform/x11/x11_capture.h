// Screen capture on X11: the whole root window as an RGB picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/png_file.h"
#include "platform/x11/x11_connection.h"

namespace orbanel {

enum class CaptureMethod { shared_memory, plain };

// The current screen contents. Shared memory (MIT-SHM) avoids copying the picture through the
// socket and is tried first when the server offers it; `method` forces one way (for tests and
// the benchmark). Nothing when the screen cannot be read.
[[nodiscard]] std::optional<RgbImage> capture_root(X11Connection& x,
                                                   std::optional<CaptureMethod> method = std::nullopt);

// A screen picture as the server holds it, copied out of the server's reply: 32-bit pixels in
// host order whose channels sit under the visual's masks. Converting and encoding it is left to
// whoever writes it, away from the grab.
struct RawScreen {
  int width = 0;
  int height = 0;
  unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
  std::unique_ptr<std::uint32_t[]> pixels;  // width * height, row after row
};

[[nodiscard]] std::optional<RgbImage> to_rgb(const RawScreen& raw);

// Grabs the root window again and again through one shared-memory segment, made at the first
// grab and remade only when the screen changes size. Making and attaching a segment costs far
// more than the grab itself. Falls back to XGetImage when the server cannot share memory with
// us (a remote display). `x` must outlive the grabber.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(X11Connection& x);
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  [[nodiscard]] std::optional<RawScreen> grab();
  // Segments made so far (the benchmark and the tests watch that grabs reuse them).
  [[nodiscard]] int segments_made() const { return segments_made_; }

 private:
  class Segment;
  X11Connection& x_;
  std::unique_ptr<Segment> segment_;
  bool shared_memory_;
  int segments_made_ = 0;
};

}  // namespace orbanel
