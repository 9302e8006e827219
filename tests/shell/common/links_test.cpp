// Which addresses the page may open outside the program.
#include "shell/common/links.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

TEST(Links, OnlyWebMailAndPhoneAddressesMayOpen) {
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {
      {"https://example.com/page?q=1", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+34600000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orbanel://app/index.html", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nx", false},
      {"mailto:", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& row : rows) EXPECT_EQ(link_may_open(row.url), row.allowed) << row.url;
}

TEST(Links, RefusedAddressIsNeverHandedOn) {
  auto r = open_link("file:///etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "open_link: only http, https, mailto and tel addresses open");
}

}  // namespace
}  // namespace orbanel
