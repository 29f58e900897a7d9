#pragma once
// A session with its packet ids rewritten in another form: the session file
// takes any unique texts as ids, so a file may hold ids our own capture paths
// never give ("pkt-7", "packet-007", numbers beyond 64 bits, random or
// falling numbers, numbers that collide, uuids). Every place that names a packet follows the record's new
// id, so the session stays the same capture under other names. For the tests
// that compare such a session with its own-id twin, and the benchmarks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/capture_session.h"
#include "domain/transaction/pairing.h"

namespace quillon::testing {

enum class PacketIdForm : std::uint8_t {
  Own,            // as written: "packet-N"
  Prefix,         // "pkt-N"
  Underscore,     // "frame_N": no dash at all
  Plus,           // "packet-+N"
  Minus,          // "packet--N"
  LeadingZero,    // "packet-0N"
  Beyond1e15,     // "packet-" 10^15 + N
  Near2e63,       // just below 2^63
  Near2e64,       // just below 2^64
  Past64Bits,     // "packet-184467440737095516160N"
  RandomSparse,   // unique random numbers below 2^28, in no order
  FallingSparse,  // each record's number far below the one before it
  Colliding,      // "packet-0", "packet-00", "packet-000", "packet-1", "packet-01", ...: three ids a number
  Uuid,           // "3f2a9c1e-5b7d-4e21-9a0c-0000000001f4": random hex, no order
};

inline constexpr std::array<PacketIdForm, 14> kPacketIdForms{
    PacketIdForm::Own,          PacketIdForm::Prefix,        PacketIdForm::Underscore, PacketIdForm::Plus,
    PacketIdForm::Minus,        PacketIdForm::LeadingZero,   PacketIdForm::Beyond1e15, PacketIdForm::Near2e63,
    PacketIdForm::Near2e64,     PacketIdForm::Past64Bits,    PacketIdForm::RandomSparse,
    PacketIdForm::FallingSparse, PacketIdForm::Colliding,    PacketIdForm::Uuid};

inline std::string_view packet_id_form_name(PacketIdForm form) {
  static constexpr std::array<std::string_view, 14> kNames{
      "own",       "prefix",     "underscore", "plus",          "minus",          "leading-zero", "beyond-1e15",
      "near-2e63", "near-2e64", "past-64-bits", "random-sparse", "falling-sparse", "colliding",    "uuid"};
  return kNames[static_cast<std::size_t>(form)];
}

inline std::optional<PacketIdForm> packet_id_form_named(std::string_view name) {
  for (const PacketIdForm form : kPacketIdForms) {
    if (packet_id_form_name(form) == name) return form;
  }
  return std::nullopt;
}

// The ids of `count` records, in capture order.
inline std::vector<std::string> packet_ids_in_form(PacketIdForm form, std::size_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  const auto numbered = [&](auto number_of) {
    for (std::size_t i = 0; i < count; ++i) ids.push_back("packet-" + std::to_string(number_of(i)));
  };
  constexpr std::uint64_t kSparseLimit = std::uint64_t{1} << 28;
  switch (form) {
    case PacketIdForm::Own:
      numbered([](std::size_t i) { return i; });
      break;
    case PacketIdForm::Prefix:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("pkt-" + std::to_string(i));
      break;
    case PacketIdForm::Underscore:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("frame_" + std::to_string(i));
      break;
    case PacketIdForm::Plus:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("packet-+" + std::to_string(i));
      break;
    case PacketIdForm::Minus:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("packet--" + std::to_string(i));
      break;
    case PacketIdForm::LeadingZero:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("packet-0" + std::to_string(i));
      break;
    case PacketIdForm::Beyond1e15:
      numbered([](std::size_t i) { return 1'000'000'000'000'000ULL + i; });
      break;
    case PacketIdForm::Near2e63:
      numbered([count](std::size_t i) { return (std::uint64_t{1} << 63) - count + i; });
      break;
    case PacketIdForm::Near2e64:
      numbered([count](std::size_t i) { return ~std::uint64_t{0} - count + i; });
      break;
    case PacketIdForm::Past64Bits:
      for (std::size_t i = 0; i < count; ++i) ids.push_back("packet-184467440737095516160" + std::to_string(i));
      break;
    case PacketIdForm::RandomSparse: {
      std::unordered_set<std::uint64_t> taken;
      std::uint64_t state = 0x9E3779B97F4A7C15ULL;
      while (ids.size() < count) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::uint64_t number = state % kSparseLimit;
        if (taken.insert(number).second) ids.push_back("packet-" + std::to_string(number));
      }
      break;
    }
    case PacketIdForm::FallingSparse: {
      const std::uint64_t step = std::max<std::uint64_t>(kSparseLimit / (count + 1), 1);
      numbered([&](std::size_t i) { return (count - i) * step; });
      break;
    }
    case PacketIdForm::Colliding:
      for (std::size_t i = 0; i < count; ++i) {
        ids.push_back("packet-" + std::string(i % 3, '0') + std::to_string(i / 3));
      }
      break;
    case PacketIdForm::Uuid: {
      std::uint64_t state = 0x2545F4914F6CDD1DULL;
      const auto hex = [](std::uint64_t value, int digits) {
        std::string text(static_cast<std::size_t>(digits), '0');
        for (int d = digits - 1; d >= 0; --d, value >>= 4) {
          text[static_cast<std::size_t>(d)] = "0123456789abcdef"[value & 15];
        }
        return text;
      };
      for (std::size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The last group holds the record's index, scrambled, so that no two are alike.
        ids.push_back(hex(state >> 32, 8) + "-" + hex(state >> 16, 4) + "-4" + hex(state, 3) + "-" +
                      hex(0x8000 | ((state >> 52) & 0x3FFF), 4) + "-" + hex(i ^ 0x5DEECE66DULL, 12));
      }
      break;
    }
  }
  return ids;
}

// Renames the session's packets to `form`, record by record in capture
// order: the records, their payloads, the decoded events, descriptors,
// findings, timeline entries and bookmarks that name them; the rows are
// paired again. Ids naming no record of the session stay as they are.
inline void rename_packet_ids(CaptureSession& session, PacketIdForm form) {
  const std::vector<std::string> ids = packet_ids_in_form(form, session.records.size());
  std::unordered_map<std::string, std::string> renamed;
  renamed.reserve(ids.size());
  for (std::size_t i = 0; i < session.records.size(); ++i) {
    renamed.emplace(session.records[i].transfer.id.str(), ids[i]);
  }
  const auto rename = [&](auto& id) {
    const auto it = renamed.find(std::string(id));
    if (it != renamed.end()) id = it->second;
  };
  for (std::size_t i = 0; i < session.records.size(); ++i) session.records[i].transfer.id = ids[i];
  const auto rekey = [&](auto& map) {
    std::remove_cvref_t<decltype(map)> out;
    for (const auto& [id, value] : map) {
      const auto it = renamed.find(std::string(id));
      out.insert_or_assign(it != renamed.end() ? std::string_view(it->second) : std::string_view(id), value);
    }
    map = std::move(out);
  };
  rekey(session.payloads);
  rekey(session.usbmonIso);
  for (std::size_t i = 0; i < session.snapshot.decodedEvents.size(); ++i) {
    rename(session.snapshot.decodedEvents[i].packetId);
  }
  const auto rename_tree = [&](auto& self, UsbDescriptorNode& node) -> void {
    if (node.packetId) rename(*node.packetId);
    for (UsbDescriptorNode& child : node.children) self(self, child);
  };
  if (!session.snapshot.descriptors.empty()) {
    for (UsbDescriptorNode& node : session.snapshot.descriptors.edit()) rename_tree(rename_tree, node);
  }
  const auto rename_related = [&](std::vector<EvidenceRef>& related) {
    for (EvidenceRef& ref : related) rename(ref.id);
  };
  if (!session.snapshot.diagnostics.empty()) {
    for (Diagnostic& d : session.snapshot.diagnostics.edit()) rename_related(d.related);
  }
  if (!session.snapshot.timeline.empty()) {
    for (TimelineEvent& t : session.snapshot.timeline.edit()) rename_related(t.related);
  }
  for (SessionAnnotation& note : session.snapshot.annotations) rename(note.targetId);
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
}

}  // namespace quillon::testing
