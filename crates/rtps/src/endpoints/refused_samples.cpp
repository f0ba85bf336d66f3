#include "trellic/rtps/endpoints/refused_samples.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/sequence_ranges.hpp"

namespace trellic_rtps::refused_samples {

namespace {

using sequence_ranges::SequenceRanges;
using trellic_foundation::checked::saturating_add;

// Refused numbers by writer, of one kind (proven or not), with what did not
// fit: never resolved, so never repaired. Each kind has its own bounds, so
// that unproven traffic, which anyone can send, takes no room from the
// proven.
struct Refusals {
  std::map<Guid, SequenceRanges> writers;
  std::uint64_t untracked = 0;

  std::uint64_t count() const {
    std::uint64_t total = untracked;
    for (const auto& [writer, numbers] : writers) total = saturating_add(total, numbers.count());
    return total;
  }
};

struct Ledger {
  std::mutex mutex;
  Refusals proven;
  Refusals unproven;
  std::uint64_t repaired = 0;
  // The address each unproven writer's first refused sample came from.
  std::map<Guid, std::optional<wire_types::Locator>> unproven_sources;
  // Writers that left, oldest first, with the number up to which each was
  // delivered or counted.
  std::vector<std::pair<Guid, SequenceNumber>> left;
  // Whether either kind holds a writer: deliveries look only then.
  std::atomic<bool> any{false};

  void update_any() { any.store(!proven.writers.empty() || !unproven.writers.empty(), std::memory_order_relaxed); }
};

Ledger& ledger() {
  static Ledger instance;
  return instance;
}

// Takes numbers first..last of the writer out of refusals; how many it took.
std::uint64_t take_out(Refusals& refusals, const Guid& writer, SequenceNumber first, SequenceNumber last) {
  const auto found = refusals.writers.find(writer);
  if (found == refusals.writers.end()) return 0;
  const std::uint64_t before = found->second.count();
  found->second.erase_range(first, last);
  const std::uint64_t taken = before - found->second.count();
  if (found->second.empty()) refusals.writers.erase(found);
  return taken;
}

// Takes numbers first..last out of the writer's refusals; the proven ones
// that a delivery took out count as repaired.
void resolve(const Guid& writer, SequenceNumber first, SequenceNumber last, bool delivered) {
  Ledger& l = ledger();
  if (!l.any.load(std::memory_order_relaxed)) return;
  const std::lock_guard lock(l.mutex);
  const std::uint64_t taken = take_out(l.proven, writer, first, last);
  if (delivered) l.repaired = saturating_add(l.repaired, taken);
  take_out(l.unproven, writer, first, last);
  if (!l.unproven.writers.contains(writer)) l.unproven_sources.erase(writer);
  l.update_any();
}

}  // namespace

void note_refused(const Guid& writer, SequenceNumber sn, bool proven,
                  const std::optional<wire_types::Locator>& source) {
  Ledger& l = ledger();
  const std::lock_guard lock(l.mutex);
  const auto gone = std::find_if(l.left.begin(), l.left.end(), [&](const auto& entry) { return entry.first == writer; });
  if (gone != l.left.end() && sn <= gone->second) return;
  Refusals& refusals = proven ? l.proven : l.unproven;
  auto found = refusals.writers.find(writer);
  if (found == refusals.writers.end()) {
    if (refusals.writers.size() >= kMaxWriters) {
      refusals.untracked = saturating_add<std::uint64_t>(refusals.untracked, 1);
      return;
    }
    found = refusals.writers.emplace(writer, SequenceRanges{}).first;
    if (!proven) l.unproven_sources.emplace(writer, source);
    l.any.store(true, std::memory_order_relaxed);
  }
  SequenceRanges& numbers = found->second;
  if (numbers.contains(sn)) return;
  // A number that would start a run past the bound is counted, not kept.
  const bool joins_a_run = (sn > std::numeric_limits<SequenceNumber>::min() && numbers.contains(sn - 1)) ||
                           (sn < std::numeric_limits<SequenceNumber>::max() && numbers.contains(sn + 1));
  if (!joins_a_run && numbers.run_count() >= kMaxRunsPerWriter) {
    refusals.untracked = saturating_add<std::uint64_t>(refusals.untracked, 1);
    return;
  }
  numbers.insert(sn);
}

void note_writer_known(const Guid& writer,
                       const std::function<bool(const std::optional<wire_types::Locator>&)>& own_address) {
  Ledger& l = ledger();
  if (!l.any.load(std::memory_order_relaxed)) return;
  const std::lock_guard lock(l.mutex);
  const auto unproven = l.unproven.writers.find(writer);
  if (unproven == l.unproven.writers.end()) return;
  const auto source = l.unproven_sources.find(writer);
  if (source == l.unproven_sources.end() || !own_address(source->second)) return;
  SequenceRanges numbers = std::move(unproven->second);
  l.unproven.writers.erase(unproven);
  l.unproven_sources.erase(source);
  auto proven = l.proven.writers.find(writer);
  if (proven == l.proven.writers.end()) {
    if (l.proven.writers.size() >= kMaxWriters) {
      l.proven.untracked = saturating_add(l.proven.untracked, numbers.count());
      return;
    }
    proven = l.proven.writers.emplace(writer, SequenceRanges{}).first;
  }
  SequenceRanges& kept = proven->second;
  for (auto at = numbers.first_present_from(std::numeric_limits<SequenceNumber>::min()); at;) {
    const SequenceNumber last = *numbers.run_end(*at);
    kept.insert_range(*at, last);
    if (last == std::numeric_limits<SequenceNumber>::max()) break;
    at = numbers.first_present_from(last + 1);
  }
  // Runs past the bound are counted, not kept, as note_refused does.
  const std::uint64_t before = kept.count();
  kept.keep_lowest_runs(kMaxRunsPerWriter);
  l.proven.untracked = saturating_add(l.proven.untracked, before - kept.count());
}

void note_delivered(const Guid& writer, SequenceNumber sn) { resolve(writer, sn, sn, true); }

void note_counted_lost(const Guid& writer, SequenceNumber first, SequenceNumber last) {
  resolve(writer, first, last, false);
}

void note_left(const Guid& writer, SequenceNumber through) {
  Ledger& l = ledger();
  const std::lock_guard lock(l.mutex);
  std::erase_if(l.left, [&](const auto& entry) { return entry.first == writer; });
  if (l.left.size() >= kMaxWriters) l.left.erase(l.left.begin());
  l.left.emplace_back(writer, through);
}

Outstanding outstanding() {
  Ledger& l = ledger();
  const std::lock_guard lock(l.mutex);
  Outstanding result{.unrepaired = l.proven.count(), .unproven = l.unproven.count(), .repaired = l.repaired};
  for (const auto& [writer, numbers] : l.proven.writers) result.writers.emplace_back(writer, numbers.count());
  std::stable_sort(result.writers.begin(), result.writers.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return result;
}

void forget_all() {
  Ledger& l = ledger();
  const std::lock_guard lock(l.mutex);
  l.proven = {};
  l.unproven = {};
  l.unproven_sources.clear();
  l.left.clear();
  l.repaired = 0;
  l.update_any();
}

}  // namespace trellic_rtps::refused_samples
