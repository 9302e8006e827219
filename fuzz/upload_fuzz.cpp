// Feeds arbitrary bodies to the server's reading of an upload: the JSON reader, the wire form and
// the checks of each activity's figures. Input: the request body as it arrives.
// A body is refused whole with a reason, or judged activity by activity; then the answer counts
// what it read, every activity is either stored or refused with a reason, nothing stored has
// impossible figures, the answer can be written, and what was stored reads back the same when the
// tracker writes it out again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "activity_checks.h"

namespace {

using namespace orbanel;

void fail(const char* what) {
  std::fprintf(stderr, "upload_fuzz: %s\n", what);
  std::abort();
}

// Equal as the server stores them: a confidence it could not read is NaN on both sides.
bool same_activity(Activity a, Activity b) {
  if (std::isnan(a.confidence_score) && std::isnan(b.confidence_score)) a.confidence_score = b.confidence_score = 0;
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  auto upload = server::check_upload(body);
  if (!upload) {
    if (upload.error().empty()) fail("a body refused without a reason");
    return 0;
  }
  const SyncResponse& answer = upload->answer;
  if (answer.accepted != upload->accepted.size()) fail("accepted does not count the stored activities");
  if (std::size_t(answer.accepted) + answer.rejected.size() != answer.received) {
    fail("stored and refused do not add up to what was received");
  }
  for (const RejectedActivity& r : answer.rejected) {
    if (r.reason.empty()) fail("an activity refused without a reason");
  }
  for (const Activity& a : upload->accepted) {
    if (impossible_figures(a)) fail("an activity with impossible figures was stored");
  }
  (void)to_json(answer).dump();  // what the server sends back: throws on text it cannot write

  // The tracker's writer and the server's reader agree on everything stored.
  auto again = server::check_upload(body_text(make_payload("linux", upload->accepted)));
  if (!again) fail("the stored activities, written out again, are no batch");
  if (!again->answer.rejected.empty() || again->accepted.size() != upload->accepted.size()) {
    fail("the stored activities, written out again, are not all stored");
  }
  for (std::size_t i = 0; i < again->accepted.size(); ++i) {
    if (!same_activity(again->accepted[i], upload->accepted[i])) fail("an activity changed on its way back");
  }
  return 0;
}
