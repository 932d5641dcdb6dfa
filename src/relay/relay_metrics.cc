/*
 * Renders the relay's figures as Prometheus text: gauges come from the snapshot passed to Text,
 * counters from the object's atomics. Each family is written as its HELP and TYPE lines followed
 * by one sample per label value, in a fixed order.
 */
#include "relay/relay_metrics.h"

namespace vqr::relay {
namespace {

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// A sample reads like vqr_relay_sent_bytes_total{port="http"} 512; without labels the braces are
// left out.
void Sample(std::string& out, const char* name, const std::string& labels, uint64_t value) {
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += " " + std::to_string(value) + "\n";
}

void Gauge(std::string& out, const char* name, const char* help, uint64_t value) {
  Family(out, name, "gauge", help);
  Sample(out, name, "", value);
}

}  // namespace

std::string RelayMetrics::Text(const Gauges& g) const {
  std::string out;
  Gauge(out, "vqr_relay_sessions", "Live sessions.", g.sessions);
  Gauge(out, "vqr_relay_participants", "Participants of the live sessions.", g.participants);
  Gauge(out, "vqr_relay_connections", "Open client connections, both ports.", g.connections);

  // Each label is picked by the counter's index, so this order must match the indexes the counters
  // are kept under.
  static constexpr const char* kPorts[kPortCount] = {"direct", "http"};
  Family(out, "vqr_relay_received_bytes_total", "counter", "Bytes received from clients.");
  for (int p = 0; p < kPortCount; ++p) {
    // Relaxed loads read each counter on its own, so the samples of one page need not come from
    // one moment.
    Sample(out, "vqr_relay_received_bytes_total", std::string("port=\"") + kPorts[p] + "\"",
           bytes_in_[p].load(std::memory_order_relaxed));
  }
  Family(out, "vqr_relay_sent_bytes_total", "counter", "Bytes sent to clients.");
  for (int p = 0; p < kPortCount; ++p) {
    Sample(out, "vqr_relay_sent_bytes_total", std::string("port=\"") + kPorts[p] + "\"",
           bytes_out_[p].load(std::memory_order_relaxed));
  }

  Gauge(out, "vqr_relay_backlog_bytes", "Bytes held for forwarding, charged to the budget.",
        g.backlog_bytes);
  Gauge(out, "vqr_relay_backlog_budget_bytes", "The relay-wide backlog budget.", g.backlog_limit);
  Family(out, "vqr_relay_backlog_shed_bytes_total", "counter",
         "Bytes dropped from backlogs of participants that do not read.");
  // The shed total comes from the snapshot but is written under a counter family.
  Sample(out, "vqr_relay_backlog_shed_bytes_total", "", g.backlog_shed_bytes);

  static constexpr const char* kRefusals[kRefusalCount] = {
      "join_failed",        "join_blocked", "unknown_caller", "create_throttled",
      "create_address_cap", "relay_full",   "value_quota"};
  Family(out, "vqr_relay_refusals_total", "counter", "Requests refused, by reason.");
  for (int r = 0; r < kRefusalCount; ++r) {
    Sample(out, "vqr_relay_refusals_total", std::string("reason=\"") + kRefusals[r] + "\"",
           refusals_[r].load(std::memory_order_relaxed));
  }
  // As with refusals, the guard names follow the index order of the block counters.
  static constexpr const char* kGuards[kGuardCount] = {"address_on_session", "address", "session",
                                                       "unknown_caller", "create"};
  Family(out, "vqr_relay_guard_blocks_total", "counter", "Back-off blocks started, by count.");
  for (int b = 0; b < kGuardCount; ++b) {
    Sample(out, "vqr_relay_guard_blocks_total", std::string("guard=\"") + kGuards[b] + "\"",
           blocks_[b].load(std::memory_order_relaxed));
  }

  // The values and fileboard figures close the page, each as a gauge with its limit beside it.
  Gauge(out, "vqr_relay_values", "Stored values.", g.values);
  Gauge(out, "vqr_relay_values_limit", "The most stored values.", g.values_limit);
  Gauge(out, "vqr_relay_fileboard_bytes", "Bytes on all fileboards.", g.fileboard_bytes);
  Gauge(out, "vqr_relay_fileboard_limit_bytes", "The relay-wide fileboard cap.", g.fileboard_limit);
  return out;
}

}  // namespace vqr::relay
