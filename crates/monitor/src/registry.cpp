/*
 * Keeps counters, gauges and histograms in three hash tables keyed by name and labels, each behind
 * its own mutex, plus a help table. A lookup returns the shared series and creates it on first
 * use; snapshot copies current values one table at a time.
 */
#include "trellic/monitor/registry.hpp"

#include "trellic/monitor/histogram.hpp"

#include <random>

namespace trellic_monitor::registry {

namespace {

std::size_t random_seed() {
  static thread_local std::random_device device;
  // Combines two draws into one seed, so each table gets its own hashing.
  return (static_cast<std::size_t>(device()) << 32) ^ device();
}

template <typename Series>
SeriesTable<Series> seeded_table() {
  // Zero initial buckets; the hasher carries this table's seed.
  return SeriesTable<Series>(0, MetricKeyHash{random_seed()});
}

template <typename Series>
std::shared_ptr<Series> get_or_create(trellic_foundation::sync::Mutex<SeriesTable<Series>>& table,
                                      std::string_view name, Labels labels) {
  // The key holds its own copy of labels, so labels can still be moved into a new series below.
  MetricKey key{name, labels};
  auto guard = table.lock();
  // A poisoned table still returns a working series, but it is not stored, so each later call with
  // the same key gets a separate series and snapshot never sees any of them.
  if (!guard) return std::make_shared<Series>(name, std::move(labels));
  auto& map = **guard;
  // An existing series is shared, so every caller with the same name and labels updates the same
  // value.
  if (auto found = map.find(key); found != map.end()) return found->second;
  auto series = std::make_shared<Series>(name, std::move(labels));
  map.emplace(std::move(key), series);
  return series;
}

}  // namespace

Registry::Registry()
    : counters_(seeded_table<Counter>()),
      gauges_(seeded_table<Gauge>()),
      histograms_(seeded_table<LabeledHistogram>()) {}

std::shared_ptr<Counter> Registry::counter(std::string_view name, Labels labels) {
  return get_or_create(counters_, name, std::move(labels));
}

std::shared_ptr<Gauge> Registry::gauge(std::string_view name, Labels labels) {
  return get_or_create(gauges_, name, std::move(labels));
}

std::shared_ptr<LabeledHistogram> Registry::histogram(std::string_view name, Labels labels) {
  return get_or_create(histograms_, name, std::move(labels));
}

void Registry::set_help(std::string_view name, std::string_view help) {
  auto guard = help_.lock();
  if (!guard) return;
  (**guard)[name] = help;
}

RegistrySnapshot Registry::snapshot() {
  RegistrySnapshot snapshot;
  if (auto guard = counters_.lock()) {
    // Each value is read once under the table lock while updates continue, so values from
    // different series may come from slightly different moments.
    for (const auto& [key, series] : **guard) snapshot.counters.emplace_back(key, series->get());
  }
  if (auto guard = gauges_.lock()) {
    for (const auto& [key, series] : **guard) snapshot.gauges.emplace_back(key, series->get());
  }
  if (auto guard = histograms_.lock()) {
    // Each histogram's own lock nests inside the table lock; nothing takes
    // them the other way round.
    for (const auto& [key, series] : **guard) snapshot.histograms.emplace_back(key, series->snapshot());
  }
  if (auto guard = help_.lock()) {
    snapshot.help.assign((*guard)->begin(), (*guard)->end());
  }
  return snapshot;
}

std::shared_ptr<Registry> DefaultRegistrySlot::get() const {
  // A function-local static is initialised exactly once, thread-safely, and
  // (being a heap object that is never deleted) outlives every user.
  static auto* const slot = new std::shared_ptr<Registry>(std::make_shared<Registry>());
  return *slot;
}

}  // namespace trellic_monitor::registry
