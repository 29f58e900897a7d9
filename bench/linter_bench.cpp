// Protocol linter over one million paired transactions, as it runs on the GUI
// thread after every live batch: mostly clean bulk and interrupt traffic with
// a few stalls, a babble, a recovery request and slow interrupt rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/linter/protocol_linter.h"

namespace {

using namespace quillon;

constexpr std::size_t kRows = 1'000'000;

std::vector<TransactionRow> make_rows() {
  std::vector<TransactionRow> rows(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    TransactionRow& r = rows[i];
    r.seq = i + 1;
    r.txId = "tx-" + std::to_string(r.seq);
    r.primaryPacketId = "packet-" + std::to_string(2 * r.seq);
    r.deviceKey = "linux:1:7";
    r.status = 0;
    r.durationUs = 120 + i % 900;
    switch (i % 8) {
      case 0:
        r.transferType = UsbTransferType::Control;
        r.endpoint = 0x80;
        r.endpointLabel = "0x80 IN";
        r.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
        r.summary = "GET_DESCRIPTOR (Device \u00b7 18 B)";
        break;
      case 1:
      case 2:
        r.transferType = UsbTransferType::Interrupt;
        r.endpoint = 0x83;
        r.endpointLabel = "0x83 IN";
        r.summary = "Interrupt IN (8 B)";
        break;
      default:
        r.transferType = UsbTransferType::Bulk;
        r.endpoint = (i & 1) ? 0x81 : 0x02;
        r.endpointLabel = (i & 1) ? "0x81 IN" : "0x02 OUT";
        r.summary = "Bulk transfer (512 B)";
        break;
    }
    if (i % 50'000 == 7) r.status = -32;
    if (i % 90'001 == 1) r.durationUs = 15'000 + i % 7'000;
  }
  rows[400'000].status = -32;  // a control row
  rows[500'000].status = -75;
  rows[600'000].setup = UsbSetupPacket{0x02, 0x01, 0x0000, 0x0081, 0};
  // Errors as the session's verdict counts them: every failure here is one.
  for (TransactionRow& r : rows) r.isError = r.status && *r.status < 0;
  return rows;
}

void BM_LintMillionRows(benchmark::State& state) {
  const std::vector<TransactionRow> rows = make_rows();
  std::vector<UsbDescriptorNode> descriptors(1);
  descriptors[0].kind = "device-descriptor";
  descriptors[0].fields["Max Packet Size"] = "64";
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto result = lint_transactions(descriptors, rows);
    findings = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_LintMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
