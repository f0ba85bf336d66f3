/*
 * Checks the RTPS metrics module. counters() returns one process-wide record of counters
 * registered in DEFAULT_REGISTRY with help texts, and refusals are counted per cause in both an
 * array and a registry series. reader_losses() sums some of the drop counters, and
 * OneCountPerCause limits counting inside a scope. Every counter is shared by the whole process
 * and by other tests, so each check compares differences against values read just before.
 */
#include "trellic/rtps/endpoints/metrics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "trellic/monitor/registry.hpp"

using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;
using trellic_rtps::metrics::counters;

TEST(RtpsMetrics, RegistersTheSeriesWithHelpTextsOnce) {
  const auto& record = counters();
  // The same address on a second call shows the record is built once.
  EXPECT_EQ(&record, &counters());
  const auto registry = DEFAULT_REGISTRY.get();
  struct Expected {
    const char* name;
    Labels labels;
    const char* help;
    const std::shared_ptr<trellic_monitor::counter::Counter>& series;
  };
  const Labels reliable = Labels().with("writer_kind", "reliable");
  // Several members share the samples_dropped family and differ only by their reason label, some
  // with writer_kind as well. For each name and label set, the registry must return the very
  // counter object held in the record.
  const Expected expected[] = {
      {"dds_rtps_heartbeats_sent_total", reliable, "Heartbeats gesendet (trellic-monitor-1.0 §2.2)",
       record.heartbeats_sent},
      {"dds_rtps_acknacks_received_total", reliable, "Acknacks empfangen (trellic-monitor-1.0 §2.2)",
       record.acknacks_received},
      {"dds_rtps_retransmits_total", reliable, "Retransmissions (trellic-monitor-1.0 §2.2)", record.retransmits},
      {"dds_rtps_fragmented_samples_total", reliable, "Fragmentierte Samples (trellic-monitor-1.0 §2.2)",
       record.fragmented_samples},
      {"dds_rtps_samples_dropped_total", Labels().with("writer_kind", "reliable").with("reason", "history_limit"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.samples_dropped},
      {"dds_rtps_unknown_submessages_total", Labels().with("vendor_id", "unknown"),
       "Unbekannte Submessage-Kinds (trellic-monitor-1.0 §2.2)", record.unknown_submessages},
      {"dds_rtps_samples_dropped_total", Labels().with("reason", "fragment_budget"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.fragments_over_budget},
      {"dds_rtps_samples_dropped_total", Labels().with("reason", "reader_channel_full"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.reader_channel_overflow},
      {"dds_rtps_samples_dropped_total", Labels().with("reason", "writer_ran_ahead"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.skipped_far_ahead},
      {"dds_rtps_samples_dropped_total", Labels().with("reason", "best_effort_skipped"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.skipped_best_effort},
      {"dds_rtps_samples_dropped_total", Labels().with("reason", "writer_left"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.lost_with_writer},
      {"dds_rtps_samples_dropped_total", Labels().with("writer_kind", "reliable").with("reason", "reader_given_up"),
       "Samples gedropped (trellic-monitor-1.0 §2.2)", record.given_up_for_reader},
      {"dds_rtps_followed_submessages_total", Labels().with("reason", "far_ahead"),
       "Abgelehnte Submessages eines Writers, der wirklich so weit vorauslief und dem dann gefolgt wurde "
       "(trellic-monitor-1.0 §2.2)",
       record.refused_then_followed},
  };
  // Refused submessages lose no sample: a series of their own, outside what readers lost.
  const char* refused_help =
      "Submessages abgelehnt, weit vor ihrem Writer von einer nicht angekuendigten Adresse (trellic-monitor-1.0 §2.2)";
  const Labels far_ahead = Labels().with("reason", "far_ahead");
  // far_ahead is const, so each with() returns a new label set and far_ahead stays reason-only for
  // all three entries.
  const Expected refused[] = {
      {"dds_rtps_refused_submessages_total", far_ahead.with("submessage", "HEARTBEAT"), refused_help,
       record.refused_far_heartbeats},
      {"dds_rtps_refused_submessages_total", far_ahead.with("submessage", "GAP"), refused_help, record.refused_far_gaps},
      {"dds_rtps_refused_submessages_total", far_ahead.with("submessage", "DATA"), refused_help, record.refused_far_data},
  };
  // The lock result is checked before it is dereferenced twice to reach the help table indexed by
  // family name.
  auto help = registry->help().lock();
  ASSERT_TRUE(help.has_value());
  const auto check = [&](const auto& list) {
    for (const auto& e : list) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(std::string((**help).at(e.name)), e.help);
      // Comparing raw pointers shows the registry hands back the same counter, not a second one
      // with an equal name.
      EXPECT_EQ(registry->counter(e.name, e.labels).get(), e.series.get());
    }
  };
  check(expected);
  check(refused);
  // The steps below show that reader_losses sums skipped_far_ahead, skipped_best_effort and
  // lost_with_writer, while refused_far_heartbeats and given_up_for_reader leave it unchanged, so
  // the total grows by 3 + 2 + 5 = 10.
  const std::uint64_t losses = trellic_rtps::metrics::reader_losses();
  record.refused_far_heartbeats->inc();
  EXPECT_EQ(trellic_rtps::metrics::reader_losses(), losses);
  // What a reader jumped over to follow its writer is lost.
  record.skipped_far_ahead->add(3);
  EXPECT_EQ(trellic_rtps::metrics::reader_losses(), losses + 3);
  // So is what a best-effort reader never saw and what left with its writer;
  // what a writer gave up is counted on the writer's side only.
  record.skipped_best_effort->add(2);
  record.lost_with_writer->add(5);
  record.given_up_for_reader->add(7);
  EXPECT_EQ(trellic_rtps::metrics::reader_losses(), losses + 10);
  // samples_dropped was labelled writer_kind before reason, yet reason comes first.
  EXPECT_EQ(record.samples_dropped->labels().pairs().front().first, "reason");  // sorted by key
}

// Each refusal cause is a series of its own unit's family, with the cause as
// its reason, so that datagrams, submessages, samples and announcements are
// never added up together.
TEST(RtpsMetrics, EachRefusalCauseCountsInTheSeriesOfItsUnit) {
  using trellic_rtps::metrics::Refusal;
  using trellic_rtps::metrics::RefusalUnit;
  // Maps each unit to its family name; the trailing empty string is only reached for a value
  // outside the five units.
  const auto family = [](RefusalUnit unit) -> const char* {
    switch (unit) {
      case RefusalUnit::kDatagram:
        return "dds_rtps_refused_datagrams_total";
      case RefusalUnit::kSubmessage:
        return "dds_rtps_refused_submessages_total";
      case RefusalUnit::kSample:
        return "dds_rtps_refused_samples_total";
      case RefusalUnit::kAnnouncement:
        return "dds_rtps_refused_announcements_total";
      case RefusalUnit::kParticipant:
        return "dds_rtps_refused_participants_total";
    }
    return "";
  };
  const auto registry = DEFAULT_REGISTRY.get();
  // The loop walks every cause index below kCount, so each cause needs a unit and a reason string
  // for its series to be found.
  for (std::size_t i = 0; i < static_cast<std::size_t>(Refusal::kCount); ++i) {
    const auto cause = static_cast<Refusal>(i);
    SCOPED_TRACE(std::string(trellic_rtps::metrics::refusal_reason(cause)));
    const auto series = registry->counter(
        family(trellic_rtps::metrics::refusal_unit(cause)),
        Labels().with("reason", std::string(trellic_rtps::metrics::refusal_reason(cause))));
    const std::uint64_t before = trellic_rtps::metrics::refusals()[i];
    trellic_rtps::metrics::count_refusal(cause, 2);
    EXPECT_EQ(trellic_rtps::metrics::refusals()[i], before + 2);
    // The series is expected at before + 2, where before came from the array, so this also checks
    // that both hold the same total.
    EXPECT_EQ(series->get(), before + 2);
  }
  // One cause per unit pins the mapping from cause to family.
  EXPECT_EQ(trellic_rtps::metrics::refusal_unit(Refusal::kNoSourceAddress), RefusalUnit::kDatagram);
  EXPECT_EQ(trellic_rtps::metrics::refusal_unit(Refusal::kStrangerAddress), RefusalUnit::kSubmessage);
  EXPECT_EQ(trellic_rtps::metrics::refusal_unit(Refusal::kUnknownWriter), RefusalUnit::kSample);
  EXPECT_EQ(trellic_rtps::metrics::refusal_unit(Refusal::kEndpointBound), RefusalUnit::kAnnouncement);
  EXPECT_EQ(trellic_rtps::metrics::refusal_unit(Refusal::kParticipantDisplaced), RefusalUnit::kParticipant);
}

// Inside one scope each cause and far-ahead series counts once, whatever the
// count asked; outside it, every time.
TEST(RtpsMetrics, OneScopeCountsEachCauseOnce) {
  using trellic_rtps::metrics::Refusal;
  // Reads the array entry for kStrangerAddress.
  const auto stranger = [] { return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(Refusal::kStrangerAddress)]; };
  auto& far = *counters().refused_far_gaps;
  const std::uint64_t stranger_before = stranger();
  const std::uint64_t far_before = far.get();
  {
    // While this guard is alive, the calls made for three readers add one to each counter in
    // total; leaving the block ends that limit.
    const trellic_rtps::metrics::OneCountPerCause once;
    for (int reader = 0; reader < 3; ++reader) {
      trellic_rtps::metrics::count_refusal(Refusal::kStrangerAddress);
      trellic_rtps::metrics::count_once_per_scope(far);
    }
  }
  EXPECT_EQ(stranger() - stranger_before, 1u);
  EXPECT_EQ(far.get() - far_before, 1u);
  // Outside a scope the same two calls count again, bringing each difference to 2.
  trellic_rtps::metrics::count_refusal(Refusal::kStrangerAddress);
  trellic_rtps::metrics::count_once_per_scope(far);
  EXPECT_EQ(stranger() - stranger_before, 2u);
  EXPECT_EQ(far.get() - far_before, 2u);
}
