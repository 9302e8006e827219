// Reading minisign keys, signatures and their trusted comments.
#include "core/updater/minisign.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

TEST(Minisign, ReadsTrustedCommentFields) {
  struct Row {
    const char* name;
    const char* comment;
    const char* field;
    const char* value;
  };
  const Row rows[] = {
      {"tab separated, as minisign writes it", "timestamp:1\tfile:a.tar.gz\thashed", "file", "a.tar.gz"},
      {"space separated", "timestamp:1 file:a.tar.gz version:0.3.0", "version", "0.3.0"},
      {"a name that only starts the same", "filename:x file:y", "file", "y"},
      {"absent", "timestamp:1", "version", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trusted_comment_field(row.comment, row.field), row.value);
  }
}

TEST(Minisign, RefusesKeysAndSignaturesOfAnotherForm) {
  EXPECT_EQ(parse_minisign_key("not base64!").error(), "the public key is not Base64");
  EXPECT_EQ(parse_minisign_key(base64_encode("untrusted comment: x\nAAAA\n")).error(),
            "the public key is not a minisign public key");
  EXPECT_EQ(parse_minisign_signature("untrusted comment: x\nAAAA\n").error(),
            "the signature is not a minisign signature");
}

}  // namespace
}  // namespace orbanel
