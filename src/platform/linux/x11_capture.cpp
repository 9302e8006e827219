#include "platform/linux/x11_capture.h"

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
    attached_ = XShmAttach(x.display(), &info_) && (XSync(x.display(), False), x.error_count() == errors) &&
                x.alive();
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

}  // namespace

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
