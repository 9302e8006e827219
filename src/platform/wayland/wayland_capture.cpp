// Screen copies through the wlroots screencopy protocol into shared memory, one output at a
// time, converted to RGB and laid out by output position.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/wayland/wayland_state.h"

namespace orbanel {
namespace {

// A shared-memory file mapped into the process; unmapped and closed with the object.
class SharedMemory {
 public:
  explicit SharedMemory(std::size_t size) : size_(size) {
    fd_ = memfd_create("orbanel-screencopy", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
  }
  ~SharedMemory() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  [[nodiscard]] bool ok() const { return data_ != nullptr; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }

 private:
  std::size_t size_;
  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
};

// The byte order of one pixel in memory, for the formats compositors offer for copies.
struct PixelLayout {
  int r, g, b;
};
std::optional<PixelLayout> layout_of(std::uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888: return PixelLayout{2, 1, 0};  // little-endian words: B, G, R, X in memory
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888: return PixelLayout{0, 1, 2};
    default: return std::nullopt;
  }
}

struct FrameProgress {
  std::uint32_t version = 1;
  std::optional<std::uint32_t> format;
  std::uint32_t width = 0, height = 0, stride = 0;
  bool buffers_named = false;
  std::uint32_t flags = 0;
  bool ready = false, failed = false;
};

void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride) {
  auto* f = static_cast<FrameProgress*>(data);
  if (!f->format && layout_of(format)) {
    f->format = format;
    f->width = width;
    f->height = height;
    f->stride = stride;
  }
  // Before version 3 this one event is all the compositor says before the copy.
  if (f->version < ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION) f->buffers_named = true;
}
void on_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<FrameProgress*>(data)->flags = flags;
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<FrameProgress*>(data)->ready = true;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameProgress*>(data)->failed = true; }
void on_damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameProgress*>(data)->buffers_named = true; }

const zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer = on_buffer,
    .flags = on_flags,
    .ready = on_ready,
    .failed = on_failed,
    .damage = on_damage,
    .linux_dmabuf = on_dmabuf,
    .buffer_done = on_buffer_done,
};

struct OutputPicture {
  std::int32_t x, y;
  RgbImage image;
};

std::optional<RgbImage> copy_output(WaylandSession& session, WaylandSession::State& s, wl_output* output,
                                    WaylandSession::Deadline deadline) {
  FrameProgress progress;
  WlHandle<zwlr_screencopy_frame_v1> frame(zwlr_screencopy_manager_v1_capture_output(s.screencopy.get(), 0, output));
  progress.version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(frame.get()));
  zwlr_screencopy_frame_v1_add_listener(frame.get(), &frame_listener, &progress);
  if (!session.wait_until([&] { return progress.buffers_named || progress.failed; }, deadline)) return std::nullopt;
  if (progress.failed || !progress.format || progress.width == 0 || progress.height == 0 ||
      progress.stride < progress.width * 4 || progress.width > 1u << 15 || progress.height > 1u << 15 ||
      progress.stride > INT_MAX / progress.height) {
    return std::nullopt;
  }
  const std::size_t size = static_cast<std::size_t>(progress.stride) * progress.height;
  SharedMemory memory(size);
  if (!memory.ok()) return std::nullopt;
  WlHandle<wl_shm_pool> pool(wl_shm_create_pool(s.shm.get(), memory.fd(), static_cast<int32_t>(size)));
  WlHandle<wl_buffer> buffer(wl_shm_pool_create_buffer(pool.get(), 0, static_cast<int32_t>(progress.width),
                                                       static_cast<int32_t>(progress.height),
                                                       static_cast<int32_t>(progress.stride), *progress.format));
  zwlr_screencopy_frame_v1_copy(frame.get(), buffer.get());
  if (!session.wait_until([&] { return progress.ready || progress.failed; }, deadline) || progress.failed) {
    return std::nullopt;
  }

  const PixelLayout px = *layout_of(*progress.format);
  const bool flipped = (progress.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
  RgbImage image{static_cast<int>(progress.width), static_cast<int>(progress.height), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  std::uint8_t* out = image.pixels.data();
  for (int row = 0; row < image.height; ++row) {
    const std::uint8_t* in = memory.data() +
                             static_cast<std::size_t>(flipped ? image.height - 1 - row : row) * progress.stride;
    for (int col = 0; col < image.width; ++col, in += 4) {
      *out++ = in[px.r];
      *out++ = in[px.g];
      *out++ = in[px.b];
    }
  }
  return image;
}

}  // namespace

std::optional<RgbImage> WaylandSession::capture(Deadline deadline) {
  State& s = *state_;
  if (!alive() || !s.screencopy || !s.shm || s.outputs.empty()) return std::nullopt;
  // Events handled while a copy is waited for may remove outputs: go by the globals' names.
  std::vector<std::uint32_t> names;
  for (const auto& o : s.outputs) names.push_back(o->name);
  std::vector<OutputPicture> pictures;
  for (std::uint32_t name : names) {
    auto it = std::find_if(s.outputs.begin(), s.outputs.end(), [name](const auto& o) { return o->name == name; });
    if (it == s.outputs.end()) return std::nullopt;  // unplugged meanwhile: the layout changed
    const std::int32_t x = (*it)->x, y = (*it)->y;
    auto image = copy_output(*this, s, (*it)->proxy.get(), deadline);
    if (!image) return std::nullopt;
    pictures.push_back({x, y, std::move(*image)});
  }
  if (pictures.size() == 1) return std::move(pictures.front().image);

  // Several outputs: one picture over the box that holds them all, black where none is.
  std::int64_t left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const auto& p : pictures) {
    left = std::min<std::int64_t>(left, p.x);
    top = std::min<std::int64_t>(top, p.y);
    right = std::max<std::int64_t>(right, std::int64_t{p.x} + p.image.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{p.y} + p.image.height);
  }
  if (right - left > 1 << 16 || bottom - top > 1 << 16) return std::nullopt;
  RgbImage all{static_cast<int>(right - left), static_cast<int>(bottom - top), {}};
  all.pixels.assign(static_cast<std::size_t>(all.width) * all.height * 3, 0);
  for (const auto& p : pictures) {
    for (int row = 0; row < p.image.height; ++row) {
      const std::size_t target = (static_cast<std::size_t>(p.y - top + row) * all.width + (p.x - left)) * 3;
      std::memcpy(&all.pixels[target], &p.image.pixels[static_cast<std::size_t>(row) * p.image.width * 3],
                  static_cast<std::size_t>(p.image.width) * 3);
    }
  }
  return all;
}

}  // namespace orbanel
