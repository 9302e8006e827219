// The channel between the tracker and its window process: lines both ways over a socket,
// whatever their size, and an end told once.
#include "shell/common/line_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "main_loop.h"

namespace orbanel {
namespace {

using test::spin_until;

struct Pair {
  LineChannelHandle a, b;
  std::vector<std::string> a_lines, b_lines;
  int a_closed = 0, b_closed = 0;
};

std::unique_ptr<Pair> open_pair() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto p = std::make_unique<Pair>();
  auto* raw = p.get();
  p->a = line_channel_open(fds[0],
                           {[raw](std::string_view l) { raw->a_lines.emplace_back(l); }, [raw] { ++raw->a_closed; }});
  p->b = line_channel_open(fds[1],
                           {[raw](std::string_view l) { raw->b_lines.emplace_back(l); }, [raw] { ++raw->b_closed; }});
  return p;
}

TEST(LineChannel, CarriesLinesBothWaysWhateverTheirSize) {
  auto p = open_pair();
  const std::string big(3 * 1024 * 1024, 'x');  // far more than a socket buffer holds
  ASSERT_TRUE(line_channel_send(*p->a, "first"));
  ASSERT_TRUE(line_channel_send(*p->a, big));
  ASSERT_TRUE(line_channel_send(*p->a, ""));
  ASSERT_TRUE(line_channel_send(*p->b, "back"));
  EXPECT_GT(line_channel_backlog(*p->a), 0u) << "the send must not block until the peer reads";
  ASSERT_TRUE(spin_until([&] { return p->b_lines.size() == 3 && p->a_lines.size() == 1; }));
  EXPECT_EQ(p->b_lines[0], "first");
  EXPECT_EQ(p->b_lines[1].size(), big.size());
  EXPECT_EQ(p->b_lines[2], "");
  EXPECT_EQ(p->a_lines[0], "back");
  EXPECT_EQ(line_channel_backlog(*p->a), 0u);
  EXPECT_FALSE(line_channel_send(*p->a, "two\nlines")) << "a line may not hold a newline";
}

TEST(LineChannel, TellsOnceWhenThePeerGoesAndSendsNothingAfter) {
  auto p = open_pair();
  ASSERT_TRUE(line_channel_send(*p->b, "last words"));
  p->b.reset();
  ASSERT_TRUE(spin_until([&] { return p->a_closed == 1; }));
  EXPECT_EQ(p->a_lines, std::vector<std::string>{"last words"}) << "what was sent before the end still arrives";
  EXPECT_FALSE(line_channel_send(*p->a, "anyone?"));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(p->a_closed, 1);
}

TEST(LineChannel, MayBeDestroyedFromItsOwnCallbacks) {
  auto p = open_pair();
  auto* raw = p.get();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  p->a = line_channel_open(fds[0], {[raw](std::string_view) { raw->a.reset(); }, [] {}});
  p->b = line_channel_open(fds[1], {});
  ASSERT_TRUE(line_channel_send(*p->b, "one"));
  ASSERT_TRUE(line_channel_send(*p->b, "two"));
  ASSERT_TRUE(spin_until([&] { return !p->a; }));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);  // nothing touches the freed channel
}

}  // namespace
}  // namespace orbanel
