#include "platform/x11/x11_capture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <memory>

namespace orbanel {
namespace {

struct Channel {
  unsigned long mask;
  int shift;
  unsigned long max;
  std::uint8_t scale(unsigned long pixel) const {
    const unsigned long v = (pixel & mask) >> shift;
    return max == 255 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>(max ? v * 255 / max : 0);
  }
};

Channel channel(unsigned long mask) {
  const int shift = mask ? std::countr_zero(mask) : 0;
  return {mask, shift, mask >> shift};
}

// Converts a ZPixmap of a true-colour visual; 32-bit pixels in host order take the fast road,
// anything else goes through XGetPixel.
std::optional<RgbImage> to_rgb(XImage* img, const Visual* visual) {
  if (!img || !visual || visual->red_mask == 0) return std::nullopt;
  const Channel r = channel(visual->red_mask), g = channel(visual->green_mask), b = channel(visual->blue_mask);
  RgbImage out{img->width, img->height, {}};
  out.pixels.resize(static_cast<std::size_t>(img->width) * img->height * 3);
  const bool host_lsb = std::endian::native == std::endian::little;
  const bool fast = img->bits_per_pixel == 32 && (img->byte_order == LSBFirst) == host_lsb;
  std::uint8_t* dst = out.pixels.data();
  for (int y = 0; y < img->height; ++y) {
    const char* row = img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line;
    for (int x = 0; x < img->width; ++x) {
      unsigned long pixel;
      if (fast) {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        pixel = v;
      } else {
        pixel = XGetPixel(img, x, y);
      }
      *dst++ = r.scale(pixel);
      *dst++ = g.scale(pixel);
      *dst++ = b.scale(pixel);
    }
  }
  return out;
}

struct ImageDeleter {
  void operator()(XImage* img) const {
    if (img) XDestroyImage(img);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// One shared segment for one capture; the server and this process detach when it goes away.
class SharedImage {
 public:
  SharedImage(X11Connection& x, Visual* visual, int depth, int width, int height) : x_(x) {
    image_.reset(XShmCreateImage(x.display(), visual, depth, ZPixmap, nullptr, &info_, width, height));
    if (!image_) return;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    void* addr = shmat(info_.shmid, nullptr, 0);
    // Marked for removal at once: the segment disappears with its last user even if we crash.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1)) return;
    info_.shmaddr = image_->data = static_cast<char*>(addr);
    info_.readOnly = False;
    const unsigned long errors = x.error_count();
    // A remote server cannot reach the segment and answers with an error.
    attached_ = XShmAttach(x.display(), &info_) && (XSync(x.display(), False), x.error_count() == errors) && x.alive();
  }
  ~SharedImage() {
    if (attached_ && x_.alive()) {
      XShmDetach(x_.display(), &info_);
      XSync(x_.display(), False);
    }
    if (image_) image_->data = nullptr;  // not malloc'ed: XDestroyImage must not free it
    if (info_.shmaddr) shmdt(info_.shmaddr);
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  [[nodiscard]] bool attached() const { return attached_; }
  XImage* get(Window root) {
    if (!attached_) return nullptr;
    return XShmGetImage(x_.display(), root, image_.get(), 0, 0, AllPlanes) ? image_.get() : nullptr;
  }

 private:
  X11Connection& x_;
  XShmSegmentInfo info_{};
  ImagePtr image_;
  bool attached_ = false;
};

bool host_order_32(const XImage* img) {
  return img->bits_per_pixel == 32 && (img->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
}

// Copies the picture out of the segment (or reply), so that the next grab may overwrite it while
// this one is still being written.
RawScreen copy_raw(XImage* img, const Visual* visual) {
  RawScreen raw{img->width, img->height, visual->red_mask, visual->green_mask, visual->blue_mask, nullptr};
  const auto row_pixels = static_cast<std::size_t>(img->width);
  raw.pixels = std::make_unique_for_overwrite<std::uint32_t[]>(row_pixels * img->height);
  std::uint32_t* dst = raw.pixels.get();
  if (host_order_32(img)) {
    if (static_cast<std::size_t>(img->bytes_per_line) == row_pixels * 4) {
      std::memcpy(dst, img->data, row_pixels * 4 * img->height);
    } else {
      for (int y = 0; y < img->height; ++y, dst += row_pixels)
        std::memcpy(dst, img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line, row_pixels * 4);
    }
    return raw;
  }
  // Packed 24-bit or 16-bit servers: rare, and XGetPixel knows every layout.
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) *dst++ = static_cast<std::uint32_t>(XGetPixel(img, x, y));
  return raw;
}

}  // namespace

std::optional<RgbImage> to_rgb(const RawScreen& raw) {
  if (!raw.pixels || raw.width <= 0 || raw.height <= 0 || raw.red_mask == 0) return std::nullopt;
  const Channel r = channel(raw.red_mask), g = channel(raw.green_mask), b = channel(raw.blue_mask);
  const std::size_t count = static_cast<std::size_t>(raw.width) * raw.height;
  RgbImage out{raw.width, raw.height, {}};
  out.pixels.resize(count * 3);
  std::uint8_t* dst = out.pixels.data();
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long pixel = raw.pixels[i];
    *dst++ = r.scale(pixel);
    *dst++ = g.scale(pixel);
    *dst++ = b.scale(pixel);
  }
  return out;
}

class ScreenGrabber::Segment {
 public:
  Segment(X11Connection& x, Visual* visual, int depth, unsigned width, unsigned height)
      : image(x, visual, depth, static_cast<int>(width), static_cast<int>(height)), width(width), height(height) {}
  SharedImage image;
  unsigned width, height;
};

ScreenGrabber::ScreenGrabber(X11Connection& x) : x_(x) {
  std::lock_guard lock(x_.mutex);
  shared_memory_ = x_.alive() && XShmQueryExtension(x_.display());
}

ScreenGrabber::~ScreenGrabber() {
  std::lock_guard lock(x_.mutex);
  segment_.reset();
}

std::optional<RawScreen> ScreenGrabber::grab() {
  std::lock_guard lock(x_.mutex);
  if (!x_.alive()) return std::nullopt;
  Display* d = x_.display();
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  // The root window's size is the screen's size now: Xlib's own figures follow a resize only
  // when RandR events are read, which this connection never does.
  Window root_back = None;
  int at_x = 0, at_y = 0;
  unsigned width = 0, height = 0, border = 0, root_depth = 0;
  const unsigned long errors = x_.error_count();
  if (!XGetGeometry(d, x_.root(), &root_back, &at_x, &at_y, &width, &height, &border, &root_depth) ||
      x_.error_count() != errors || width == 0 || height == 0) {
    return std::nullopt;
  }
  XImage* img = nullptr;
  ImagePtr plain;
  if (shared_memory_) {
    if (!segment_ || segment_->width != width || segment_->height != height) {
      segment_.reset();
      segment_ = std::make_unique<Segment>(x_, visual, depth, width, height);
      ++segments_made_;
      // A server that cannot reach our memory never will: XGetImage from now on.
      if (!segment_->image.attached()) {
        segment_.reset();
        shared_memory_ = false;
      }
    }
    // A failed grab (the screen resized between the two requests) is dropped, not retried.
    if (segment_) {
      img = segment_->image.get(x_.root());
      if (!img) return std::nullopt;
    }
  }
  if (!img) {
    plain.reset(XGetImage(d, x_.root(), 0, 0, width, height, AllPlanes, ZPixmap));
    img = plain.get();
  }
  if (!img || !x_.alive() || visual->red_mask == 0) return std::nullopt;
  return copy_raw(img, visual);
}

std::optional<RgbImage> capture_root(X11Connection& x, std::optional<CaptureMethod> method) {
  std::lock_guard lock(x.mutex);
  if (!x.alive()) return std::nullopt;
  Display* d = x.display();
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen), width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
  if (method != CaptureMethod::plain && XShmQueryExtension(d)) {
    SharedImage shared(x, visual, depth, width, height);
    if (XImage* img = shared.get(x.root())) return to_rgb(img, visual);
    if (method == CaptureMethod::shared_memory) return std::nullopt;
  }
  if (method == CaptureMethod::shared_memory) return std::nullopt;
  ImagePtr img(XGetImage(d, x.root(), 0, 0, width, height, AllPlanes, ZPixmap));
  if (!img || !x.alive()) return std::nullopt;
  return to_rgb(img.get(), visual);
}

}  // namespace orbanel
