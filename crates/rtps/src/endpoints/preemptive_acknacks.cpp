#include "trellic/rtps/endpoints/preemptive_acknacks.hpp"

#include <algorithm>
#include <array>

namespace trellic_rtps::preemptive_acknacks {

namespace {

// Vendors whose writers answer only the ACKNACK that acknowledges nothing
// (vendor 1.15); the others (1.1, 1.16 and ours among them) answer the
// ordinary one, and 1.16 logs the other as malformed.
constexpr std::array<VendorId, 1> kAnswerOnlyAcknowledgingNothing{{{0x01, 0x0F}}};

}  // namespace

AckNackForm form_for(const VendorId& vendor) {
  const bool listed = std::find(kAnswerOnlyAcknowledgingNothing.begin(), kAnswerOnlyAcknowledgingNothing.end(),
                                vendor) != kAnswerOnlyAcknowledgingNothing.end();
  return listed ? AckNackForm::AcknowledgesNothing : AckNackForm::Ordinary;
}

bool PreemptiveSchedule::due(const PreemptiveAckNacks& config, RuntimeTime now) const {
  if (sent_ >= config.count || !last_at_) return false;
  return runtime_clock::elapsed_since(now, *last_at_) >= config.interval;
}

AckNackForm PreemptiveSchedule::note_sent(RuntimeTime now, const VendorId& vendor) {
  const bool first = sent_ == 0;
  ++sent_;
  last_at_ = now;
  return first ? AckNackForm::Ordinary : form_for(vendor);
}

}  // namespace trellic_rtps::preemptive_acknacks
